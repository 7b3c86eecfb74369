# cmake -P script: the program answers -h, --help and --version from its start-up code, before the
# platform starts: exit 0, the text on standard output, nothing on standard error (a platform
# that started would say which backend it fell back to) and no screen saved.
set(screen "${WORK_DIR}/screen.bmp")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(ENV{P16_BACKEND} "sdl2,headless")
set(ENV{P16_AUDIO} "fast")
set(ENV{P16_SAVE_SCREEN} "${screen}")
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})

# arguments => what standard output begins with
foreach(case "--help => usage: orx_5721 " "-h => usage: orx_5721 " "--version => orx_5721 ${VERSION}\n"
             "ignored --version => orx_5721 ${VERSION}\n" "--help --version => usage: orx_5721 ")
    string(FIND "${case}" " => " split)
    string(SUBSTRING "${case}" 0 ${split} arguments)
    math(EXPR split "${split} + 4")
    string(SUBSTRING "${case}" ${split} -1 expected)
    separate_arguments(arguments UNIX_COMMAND "${arguments}")
    execute_process(COMMAND "${PROGRAM}" ${arguments} RESULT_VARIABLE result OUTPUT_VARIABLE output
                    ERROR_VARIABLE errors)
    string(FIND "${output}" "${expected}" at)
    if(NOT result EQUAL 0 OR NOT at EQUAL 0 OR NOT errors STREQUAL "" OR EXISTS "${screen}")
        message(FATAL_ERROR "orx_5721 ${arguments}: exit ${result}, output:\n${output}\nerrors:\n${errors}")
    endif()
endforeach()
