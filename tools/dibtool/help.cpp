// dibtool's help texts: the overview and each command's own.
#include "help.h"

namespace dibtool {

// Holds the fixed help texts of dibtool and the lookup that picks one by command name. The general
// text is visible to other sources because the header declares it extern; a const pointer at
// namespace scope would otherwise stay local to this one. The per-command texts sit in an unnamed
// namespace and are reached only through CommandHelp. All of them are string literals, so a
// pointer handed out stays valid for the whole run and the caller has nothing to free. No option
// is parsed here: a changed option or limit has to be edited in its text by hand.
const char* const kUsage =
    "usage: dibtool [-q] COMMAND [OPTIONS] [ARGUMENTS]\n"
    "\n"
    "commands:\n"
    "  info FILE...            what the headers of each BMP, PNG or netpbm file say\n"
    "  convert IN OUT          BMP, PNG, PNM or PAM to BMP, PNG, PPM or PAM (by OUT's\n"
    "                          extension or --to)\n"
    "  convert -o DIR IN...    each input into DIR\n"
    "  blank OUT -b N -s WxH   a new bitmap, cleared to colour 0\n"
    "  palette FILE            the colour table: index, red, green, blue, #rrggbb\n"
    "  show FILE               a window that draws the bitmap until it is closed\n"
    "  help COMMAND            that command's options\n"
    "\n"
    "A FILE of - is standard input, an OUT of - standard output.\n"
    "\n"
    "options:\n"
    "  -q, --quiet             no notes on standard error\n"
    "  -h, --help              this text (after a command: that command's)\n"
    "  -V, --version           the version\n"
    "\n"
    "exit codes: 0 success, 1 a file that cannot be read or written, 2 bad usage;\n"
    "  128+N: convert or blank ended by signal N (SIGINT, SIGTERM, SIGHUP), old output kept\n"
    "\n"
    "The manual page has the whole of it: man dibtool.\n";

namespace {

// Its two switches are the ones in RunInfo's option table, `json` with key j and `lenient` with
// key l, neither taking a value. A switch added to that table needs its line here.
constexpr const char* kInfoHelp =
    "usage: dibtool info [--json] [--lenient] FILE...\n"
    "\n"
    "Prints what the headers of each file say, BMP, PNG or netpbm, known by its first bytes:\n"
    "its size, colour type and depth, resolution and colours; of a BMP file its header kind,\n"
    "compression, masks, colour space and profile, extra header bytes and the sizes the DIB\n"
    "module reads; of a PNG its chunks; of a netpbm file its maxval and tuple type. Every file\n"
    "that can be read is described; the others are named on standard error and the exit code\n"
    "is 1.\n"
    "\n"
    "  -j, --json              one JSON array of objects instead of text blocks\n"
    "  -l, --lenient           describe a file cut short as far as it goes\n";

// Descriptions start after 26 characters, and an option without a short letter is indented by six
// so that the long names line up. The line for --output-directory is too long for that column, so
// its description simply follows after two spaces. The pairing given for --rle, BI_RLE8 at 8 bits
// and BI_RLE4 at 4, is the one IndexedDib accepts.
constexpr const char* kConvertHelp =
    "usage: dibtool convert [OPTIONS] IN OUT\n"
    "       dibtool convert [OPTIONS] -o DIR IN...\n"
    "\n"
    "Reads a BMP, PNG, PBM, PGM, PPM or PAM file (known by its first bytes, whatever its name)\n"
    "and writes it as BMP, PNG, PPM (binary P6) or PAM (RGB_ALPHA with alpha), chosen by\n"
    "OUT's extension or --to.\n"
    "The output is written to a new file and renamed over OUT only when it is complete. With\n"
    "-o, each input becomes DIR/NAME.EXT (DIR must exist); a failure is reported and the others\n"
    "are still converted (exit code 1 when any failed). An input whose DIR/NAME.EXT the batch\n"
    "already wrote (one NAME in two folders, or with two extensions), or would replace one of\n"
    "the batch's inputs (itself included), is refused, naming the input it clashes with.\n"
    "\n"
    "  -t, --to FORMAT         bmp, png, ppm or pam: for OUT without an extension, - and -o\n"
    "  -o, --output-directory DIR  write each input's output into DIR\n"
    "  -b, --bits N            BMP output at 1, 4, 8, 16, 24 or 32 bits (default: the\n"
    "                          input's depth; 32, a V5 header with the alpha mask, for\n"
    "                          alpha; 16 is BI_RGB, 5 bits a channel);\n"
    "                          below 24, the input's colours when the depth holds them, else a\n"
    "                          palette chosen for the image\n"
    "  -d, --dither            spread each pixel's error over its neighbours (Floyd-Steinberg)\n"
    "                          when the colours must be reduced\n"
    "  -r, --rle               BMP output run-length encoded: BI_RLE8 at 8, BI_RLE4 at 4 bits\n"
    "  -p, --palette-indices   map the pixels through the input's palette (DIB_PAL_COLORS)\n"
    "  -l, --lenient           convert a file cut short with its missing bits zero\n"
    "      --png-level N       PNG compression, 0 (none) to 9 (smallest); without it, the\n"
    "                          compression that suits the picture, at about level 6's speed\n"
    "      --background COLOUR composite alpha over #rrggbb, #rgb or a colour name rather\n"
    "                          than keep it (32-bit BMP, PNG, PAM) or drop it with a note\n"
    "\n"
    "PNG output takes the smallest lossless form: palette (alpha in tRNS), grey, grey with\n"
    "alpha, RGB or RGBA, at 1, 2 or 4 bits where the colours fit; pHYs keeps the resolution.\n"
    "BMP to BMP keeps V4 and V5 headers' fields and colour profiles.\n";

// Square brackets mark what may be left out, so --bits and --size stand without them here. The
// depths are a shorter list than convert's, without 16 and 32.
constexpr const char* kBlankHelp =
    "usage: dibtool blank OUT --bits N --size WxH\n"
    "\n"
    "Writes a new BMP file of the depth and size, every pixel colour 0 (black).\n"
    "\n"
    "  -b, --bits N            1, 4, 8 or 24\n"
    "  -s, --size WxH          width and height, each 1 to 32767\n";

// Takes a single FILE, where info takes several.
constexpr const char* kPaletteHelp =
    "usage: dibtool palette [--lenient] FILE\n"
    "\n"
    "Prints the colour table as DibMakePalette makes it: index, red, green, blue and #rrggbb.\n"
    "\n"
    "  -l, --lenient           read a file cut short as if its missing bits were zero\n";

// By the zoom rule in this text, a picture 511 pixels wide still fits at zoom 64 (511 x 64 =
// 32704), while one 1000 wide is lowered to 32 (32000, as 33 would give 33000).
constexpr const char* kShowHelp =
    "usage: dibtool show [--zoom N] FILE\n"
    "\n"
    "Opens a window titled with the file's name that draws the bitmap (BMP, PNG or netpbm). A\n"
    "click in the window, the key q or Escape, or the window manager's close closes it.\n"
    "\n"
    "  -z, --zoom N            draw each pixel N x N (1 to 64; lowered, with a note, to the\n"
    "                          largest zoom at which the picture stays within 32767 pixels)\n"
    "  -l, --lenient           show a file cut short with its missing bits zero\n"
    "      --background COLOUR draw alpha composited over #rrggbb, #rgb or a colour name\n"
    "                          (else the colours are drawn as they are, with a note)\n";

}  // namespace

// Compares the whole name, case included, so neither an abbreviation nor "Info" finds a text. A
// new command needs its own constant above and a line here.
const char* CommandHelp(const std::string& command) {
    if (command == "info") return kInfoHelp;
    if (command == "convert") return kConvertHelp;
    if (command == "blank") return kBlankHelp;
    if (command == "palette") return kPaletteHelp;
    if (command == "show") return kShowHelp;
    // An empty name ends here, and so does "help", which kUsage lists but which has no text of its
    // own. A caller has to test for nullptr before it prints the result.
    return nullptr;
}

}  // namespace dibtool
