# bash completion for dibtool: commands, each command's options and their values, and files.
_dibtool() {
    local cur prev command word
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD - 1]}"
    command=""
    for word in "${COMP_WORDS[@]:1:COMP_CWORD - 1}"; do
        case "$word" in
            -*) ;;
            *) command="$word"; break ;;
        esac
    done

    case "$prev" in
        -b | --bits)
            if [ "$command" = convert ]; then
                mapfile -t COMPREPLY < <(compgen -W "1 4 8 16 24 32" -- "$cur")
            else
                mapfile -t COMPREPLY < <(compgen -W "1 4 8 24" -- "$cur")
            fi
            return ;;
        --png-level) mapfile -t COMPREPLY < <(compgen -W "0 1 2 3 4 5 6 7 8 9" -- "$cur"); return ;;
        --background) mapfile -t COMPREPLY < <(compgen -W "white black grey red green blue" -- "$cur"); return ;;
        -t | --to) mapfile -t COMPREPLY < <(compgen -W "bmp png ppm pam" -- "$cur"); return ;;
        -z | --zoom) mapfile -t COMPREPLY < <(compgen -W "1 2 3 4 6 8" -- "$cur"); return ;;
        -s | --size) return ;;
        -o | --output-directory) mapfile -t COMPREPLY < <(compgen -d -- "$cur"); return ;;
    esac

    local options files="bmp"
    case "$command" in
        "") mapfile -t COMPREPLY < <(compgen -W "info convert blank palette show help -q --quiet -h --help -V --version" -- "$cur")
            return ;;
        help) mapfile -t COMPREPLY < <(compgen -W "info convert blank palette show" -- "$cur"); return ;;
        info) options="-j --json -l --lenient"; files="bmp png pbm pgm ppm pnm pam" ;;
        convert) options="-t --to -o --output-directory -b --bits -r --rle -d --dither -p --palette-indices -l --lenient --png-level --background"
                 files="bmp png pbm pgm ppm pnm pam" ;;
        blank) options="-b --bits -s --size" ;;
        palette) options="-l --lenient"; files="bmp png pbm pgm ppm pnm pam" ;;
        show) options="-z --zoom -l --lenient --background"; files="bmp png pbm pgm ppm pnm pam" ;;
    esac
    if [[ "$cur" == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options -q --quiet -h --help" -- "$cur")
        return
    fi
    # Directories, and files with the extensions the command reads or writes.
    local extension
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    for extension in $files; do
        mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -X "!*.$extension" -- "$cur"
                                                      compgen -f -X "!*.${extension^^}" -- "$cur")
    done
}
complete -F _dibtool -o filenames dibtool
