// dibtool's command line: help and version, every error with its message and exit code, and
// what info, palette and blank print and write.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "dibtool_support.h"
#include "support/test_files.h"

namespace {

using dibtool_test::Image;
using dibtool_test::MakeBmp;
using dibtool_test::ReadPixelFile;
using dibtool_test::RunDibtool;

// Runs dibtool as a separate command for each check and compares its exit code, standard output,
// standard error and written files with literal expectations. GoogleTest builds the fixture anew
// for each test, so SetUp fills a scratch folder with small inputs first, and the tests then name
// files in it through Path(). The error table instead writes '@name', which Expand() turns into a
// path under Dir(). Expected numbers such as offsets and row lengths follow from the sizes of the
// pictures made here, so a changed input means changed literals further down. Where a later step
// needs an earlier run's result, that run is checked with ASSERT, which ends the test on failure.
class DibtoolCli : public ::testing::Test {
protected:
    // The contents below are tied to literals in the tests: the exact info and palette output, and
    // the byte counts inside error messages. The 45 zero bytes of the picture are 5 x 3 pixels of
    // 3 bytes, so the picture is wholly black, a colour that the 4-bit file's table holds as entry
    // 0.
    void SetUp() override {
        // A 4-bit file of 3 colours and a 24-bit one, 5 x 3 pixels.
        const Image picture{5, 3, std::vector<std::uint8_t>(45, 0)};
        // Three colours where 4 bits allow sixteen, so the stored count matters: the table takes 3
        // x 4 = 12 bytes and not 64, and the bits start at 14 + 40 + 12 = 66 in the file.
        test_files::WriteBytes(Path("four.bmp"), MakeBmp(picture, 4, {0x000000, 0x102030, 0xFFFFFF}));
        // No colour table, which the palette and --palette-indices error cases rely on. It also
        // serves as the input whose depth rules out --rle.
        test_files::WriteBytes(Path("true.bmp"), MakeBmp(picture, 24, {}));
        // Has the BMP signature but stops after 5 bytes, so the expected complaint is about the
        // headers and gives that count.
        test_files::WriteBytes(Path("junk.bmp"), {'B', 'M', 1, 2, 3});
        // The first bytes of other formats, given where BMP is read.
        test_files::WriteBytes(Path("photo.png"), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13});
        // This and the next three hold just enough leading bytes for the format to be named in the
        // message; none of them holds a whole image.
        test_files::WriteBytes(Path("photo.jpg"), {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0});
        test_files::WriteBytes(Path("anim.gif"), {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0});
        test_files::WriteBytes(Path("scan.tif"), {'I', 'I', '*', 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        test_files::WriteBytes(Path("web.webp"), {'R', 'I', 'F', 'F', 6, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P'});
        // Named .bmp but plain text, so the name cannot decide the format. It is 14 bytes long, as
        // long as a BMP file header, and the expected message is about the unknown format, not
        // about a short file.
        test_files::WriteBytes(Path("text.bmp"), {'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', '\n', 0});
    }
    // Gives a string and not a path, because the argument lists and expected texts are built from
    // strings.
    std::string Path(const std::string& name) const { return scratch_.Path(name).string(); }
    // The scratch folder without a trailing slash: parent_path() of a path that ends in a slash
    // just drops the slash. Expand() adds its own '/', so "@four.bmp" becomes the same text as
    // Path("four.bmp"), which matters where messages are compared.
    std::string Dir() const { return scratch_.Path("").parent_path().string(); }

private:
    // Belongs to the fixture object, so files written by one test, such as b.bmp or o.bmp, are not
    // there for the next.
    test_files::ScratchDir scratch_;
};

TEST_F(DibtoolCli, HelpAndVersionGoToStandardOutput) {
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}, {"-q", "--help"}}) {
        const auto run = RunDibtool(arguments);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_NE(run.out.find("usage: dibtool [-q] COMMAND"), std::string::npos);
        EXPECT_NE(run.out.find("man dibtool"), std::string::npos);
        // Help that was asked for is a success: nothing may go to standard error, unlike the usage
        // text printed with exit code 2 when no command is given.
        EXPECT_EQ(run.err, "");
    }
    // Each command's own help, by either form, after another option too.
    for (const std::string command : {"info", "convert", "blank", "palette", "show"}) {
        SCOPED_TRACE(command);
        // This output is the reference for the two option forms below, which must give the same
        // text to the byte.
        const auto asked = RunDibtool({"help", command});
        EXPECT_EQ(asked.exit_code, 0);
        // rfind with position 0 can match at the very start only, so this is a "starts with" test.
        // The space after the command keeps a longer word from passing as the command's name.
        EXPECT_EQ(asked.out.rfind("usage: dibtool " + command + " ", 0), 0u) << asked.out;
        for (const char* option : {"--help", "-h"}) {
            const auto run = RunDibtool({command, "-q", option});
            EXPECT_EQ(run.exit_code, 0);
            EXPECT_EQ(run.out, asked.out);
        }
    }
    for (const char* option : {"--version", "-V"}) {
        const auto version = RunDibtool({option});
        EXPECT_EQ(version.exit_code, 0);
        EXPECT_EQ(version.out.rfind("dibtool ", 0), 0u) << version.out;
    }
}

// Options go before, between or after the operands; a value joined by '=' or given apart, long
// or short; after "--" everything is a file, even a name that starts with '-'.
TEST_F(DibtoolCli, OptionsParseAsGetoptLongDoes) {
    // Four spellings of one request. In "-rb 8" the r takes no value, so b can follow it in the
    // same argument and takes its value from the next one.
    for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
             {"--bits=8", "--rle"}, {"--bits", "8", "--rle"}, {"-b8", "-r"}, {"-rb", "8"}}) {
        std::vector<std::string> arguments{"convert"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(Path("four.bmp"));
        arguments.push_back(Path("o.bmp"));
        const auto run = RunDibtool(arguments);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // The input has 4 bits, so the result shows both options at work: 8 proves that the value
        // of --bits was read, and BI_RLE8 that --rle was. The value 8 must not have been taken for
        // a file name either, or the operands would not fit.
        EXPECT_NE(RunDibtool({"info", "-j", Path("o.bmp")}).out.find("\"bit_count\": 8, \"compression\": \"BI_RLE8\""),
                  std::string::npos);
    }
    // A copy of a valid file, so that the name alone is what the run below puts to the test.
    test_files::WriteBytes(Path("-dash.bmp"), test_files::ReadBytes(Path("four.bmp")));
    const std::string here = std::filesystem::current_path();
    // The argument itself must begin with '-', which a full path would not, so the run has to
    // start inside the scratch folder. The working directory belongs to the whole process, hence
    // it is put back straight after the run and before the checks.
    std::filesystem::current_path(Dir());
    const auto dashed = RunDibtool({"info", "--json", "--", "-dash.bmp"});
    std::filesystem::current_path(here);
    EXPECT_EQ(dashed.exit_code, 0) << dashed.err;
    // The file is reported as it was given, without a folder added.
    EXPECT_NE(dashed.out.find("\"file\": \"-dash.bmp\""), std::string::npos) << dashed.out;
}

// One run of dibtool and how it must fail. In the table, exit code 2 goes with a command line that
// cannot be carried out as given, and 1 with a file, folder or display that stands in the way.
struct ErrorCase {
    std::vector<std::string> arguments;  // "@name" stands for the fixture's file of that name
    int exit_code;
    std::string message;  // a part of standard error, "@name" likewise
};

// Replaces each '@' and the letters, digits and dots after it with a path under `dir`. In
// "@nodir/out.bmp" the name ends at the slash: "@nodir" becomes dir + "/nodir", and "/out.bmp"
// stays behind it, which gives the right path. A lone "@" becomes dir + "/", the folder itself.
std::string Expand(const std::string& text, const std::string& dir) {
    std::string out = text;
    for (std::size_t at = out.find('@'); at != std::string::npos; at = out.find('@', at)) {
        // The scan stops at the first other character, such as the ':' after a file name in a
        // message. The cast is needed because isalnum is undefined for negative char values.
        std::size_t end = at + 1;
        while (end < out.size() && (std::isalnum(static_cast<unsigned char>(out[end])) || out[end] == '.')) ++end;
        const std::string path = dir + "/" + out.substr(at + 1, end - at - 1);
        out.replace(at, end - at, path);
        // Continues after the inserted path, so an '@' inside `dir` is not expanded again, which
        // would otherwise never end.
        at += path.size();
    }
    return out;
}

// Runs each row in the same scratch folder and looks for the message as a part of standard error,
// so a row may give just the telling words. A new row should name outputs that no other row needs
// to be absent or present.
TEST_F(DibtoolCli, EveryErrorNamesWhatIsWrongWithItsExitCode) {
    // The size in the 32767 x 32767 row comes from padded rows: 32767 x 3 = 98301 bytes, rounded
    // up to 98304, times 32767 rows is 3221127168. Each side alone is within the limit of 32767,
    // so it is the product that is refused.
    const std::vector<ErrorCase> cases = {
        {{}, 2, "usage: dibtool"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{"--frobnicate"}, 2, "unknown option --frobnicate"},
        {{"help", "frobnicate"}, 2, "help: no command 'frobnicate'"},
        {{"info"}, 2, "info: no file given"},
        {{"info", "--yaml", "@four.bmp"}, 2, "info: unknown option --yaml"},
        {{"info", "-y", "@four.bmp"}, 2, "info: unknown option -y"},
        {{"info", "@missing.bmp"}, 1, "@missing.bmp: cannot open the file for reading: No such file or directory"},
        {{"info", "@junk.bmp"}, 1, "@junk.bmp: ends after 5 bytes, inside its headers"},
        {{"info", "@four.bmp", "@junk.bmp"}, 1, "@junk.bmp: ends after 5 bytes"},
        {{"info", "@"}, 1, ": is a directory, not a regular file"},
        {{"info", "@photo.png"}, 1, "@photo.png: is cut short inside a chunk's header, before its IHDR ends"},
        {{"info", "@photo.jpg"}, 1, "@photo.jpg: is a JPEG file, not a BMP file"},
        {{"palette", "@photo.jpg"}, 1, "@photo.jpg: is a JPEG file, not a BMP file"},
        {{"convert", "@anim.gif", "@out.bmp"}, 1, "@anim.gif: is a GIF file, not a BMP file"},
        {{"convert", "@photo.jpg", "@out.png"}, 1, "@photo.jpg: is a JPEG file, not a BMP file"},
        {{"convert", "@scan.tif", "@out.png"}, 1, "@scan.tif: is a TIFF file, not a BMP file"},
        {{"convert", "@web.webp", "@out.png"}, 1, "@web.webp: is a WebP file, not a BMP file"},
        {{"convert", "@text.bmp", "@out.png"}, 1, "@text.bmp: is in an unknown format: neither a BMP file nor a DIB"},
        {{"convert", "@photo.png", "@out.bmp"}, 1, "@photo.png: is cut short after 12 bytes, before its pixels"},
        {{"convert", "@four.bmp"}, 2, "convert: give one input and one output file"},
        {{"convert", "@four.bmp", "@out.gif"}, 2, "name the format with an extension (.bmp, .png, .ppm, .pam) or --to"},
        {{"convert", "@four.bmp", "-"}, 2, "name the format with an extension"},
        {{"convert", "@four.bmp", "@out.png", "--to", "ppm"}, 2, "ends in .png but --to asks for ppm"},
        {{"convert", "@four.bmp", "@out", "--to", "gif"}, 2, "--to takes bmp, png, ppm or pam, not 'gif'"},
        {{"convert", "@four.bmp", "@out.bmp", "--bits"}, 2, "convert: --bits needs a value"},
        {{"convert", "@four.bmp", "@out.bmp", "-b"}, 2, "convert: -b needs a value"},
        {{"convert", "@four.bmp", "@out.bmp", "--bits", "12"}, 2, "--bits takes 1, 4, 8, 16, 24 or 32, not '12'"},
        {{"show", "@four.bmp", "--background", "mauve"}, 2, "show: --background takes #rrggbb, #rgb or black"},
        {{"convert", "@four.bmp", "@out.bmp", "--bits", "24", "--rle"}, 2, "--rle needs 4 or 8 bits"},
        {{"convert", "@four.bmp", "@out.bmp", "--bits", "1", "--rle"}, 2, "--rle needs 4 or 8 bits"},
        {{"convert", "@true.bmp", "@out.bmp", "--rle"}, 2, "--rle needs 4 or 8 bits (BI_RLE4, BI_RLE8), not 24"},
        {{"convert", "@four.bmp", "@out.ppm", "--rle"}, 2, "apply to .bmp output only"},
        {{"convert", "@four.bmp", "@out.png", "--bits", "8"}, 2, "apply to .bmp output only"},
        {{"convert", "@four.bmp", "@out.bmp", "--frobnicate"}, 2, "convert: unknown option --frobnicate"},
        {{"convert", "-o", "@", "-"}, 2, "-o DIR converts named files, not standard input"},
        {{"convert", "@four.bmp", "@out.ppm", "--dither"}, 2, "apply to .bmp output only"},
        {{"convert", "@missing.bmp", "@out.bmp"}, 1, "@missing.bmp: cannot open the file for reading"},
        {{"convert", "@junk.bmp", "@out.ppm"}, 1, "@junk.bmp: ends after 5 bytes"},
        {{"convert", "@true.bmp", "@out.bmp", "--palette-indices"}, 1, "@true.bmp: has no colour table"},
        {{"convert", "@four.bmp", "@nodir/out.bmp"}, 1, "@nodir/out.bmp: cannot create the file: No such file"},
        {{"convert", "@four.bmp", "@nodir/out.ppm"}, 1, "@nodir/out.ppm: cannot create the file: No such file"},
        {{"convert", "@four.bmp", "@", "--to", "bmp"}, 1, "is a directory, not a regular file"},
        {{"blank", "@b.bmp", "--size", "4x4"}, 2, "blank: --bits is required"},
        {{"blank", "@b.bmp", "--bits", "8"}, 2, "blank: --size is required"},
        {{"blank", "--bits", "8", "--size", "4x4"}, 2, "blank: no output file given"},
        {{"blank", "@b.bmp", "--bits", "8", "--size", "4"}, 2, "--size takes WIDTHxHEIGHT, not '4'"},
        {{"blank", "@b.bmp", "--bits", "8", "--size", "0x4"}, 2, "--size width takes a whole number from 1 to 32767"},
        {{"blank", "@b.bmp", "--bits", "8", "--size", "4x40000"}, 2, "--size height takes a whole number"},
        {{"blank", "@b.bmp", "--bits", "24", "--size", "32767x32767"},
         2,
         "blank: 32767 x 32767 pixels at 24 bits take 3221127168 bytes, past the 2 GB a DIB may hold"},
        {{"blank", "@nodir/b.bmp", "--bits", "8", "--size", "4x4"}, 1, "@nodir/b.bmp: cannot create the file"},
        {{"palette"}, 2, "palette: give one file"},
        {{"palette", "@true.bmp"}, 1, "@true.bmp: has no colour table"},
        {{"palette", "@junk.bmp"}, 1, "@junk.bmp: ends after 5 bytes"},
        {{"show"}, 2, "show: give one file"},
        {{"show", "@four.bmp", "--zoom", "0"}, 2, "--zoom takes a whole number from 1 to"},
        {{"show", "@missing.bmp"}, 1, "@missing.bmp: cannot open the file for reading"},
        {{"show", "@four.bmp", "--zoom", "2"}, 1, "show: no display to show a window on (the platform runs headless)"},
    };
    const std::string dir = Dir();
    for (const ErrorCase& error : cases) {
        std::vector<std::string> arguments;
        std::string label;
        for (const std::string& argument : error.arguments) {
            arguments.push_back(Expand(argument, dir));
            // Uses the unexpanded arguments, so a failure is labelled with the row as written in
            // the table and not with a scratch path.
            label += " " + argument;
        }
        SCOPED_TRACE(label);
        const auto run = RunDibtool(arguments);
        EXPECT_EQ(run.exit_code, error.exit_code);
        EXPECT_NE(run.err.find(Expand(error.message, dir)), std::string::npos) << run.err;
        // The hint is expected for usage errors, except for the row without arguments, where the
        // usage text itself is the message.
        if (error.exit_code == 2 && !arguments.empty()) {
            EXPECT_NE(run.err.find("Try 'dibtool "), std::string::npos);
        }
    }
    // Many rows name out.bmp as their output, some failing on their options and some on their
    // input. One check after the loop shows that none of them left it behind.
    EXPECT_FALSE(std::filesystem::exists(Path("out.bmp")));
}

TEST_F(DibtoolCli, InfoDescribesTheHeaderAsRead) {
    const auto run = RunDibtool({"info", Path("four.bmp")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Compared whole, so a changed label, order or space fails. A row is 5 x 4 = 20 bits, padded
    // to 4 bytes, and three rows take 12. The bits offset counts from the info header, 40 + 3 x 4
    // = 52, while "bits at 66" counts from the start of the file, 14 bytes more. The block is 52 +
    // 12 = 64 bytes, and 2835 pixels a metre x 0.0254 is 72.01 dpi.
    EXPECT_EQ(run.out, Path("four.bmp") +
                           "\n"
                           "  format:       BMP\n"
                           "  file header:  present, bits at 66\n"
                           "  header:       info, 40 bytes\n"
                           "  width:        5\n"
                           "  height:       3\n"
                           "  bit count:    4\n"
                           "  compression:  BI_RGB\n"
                           "  row length:   4 bytes\n"
                           "  colours:      3\n"
                           "  image size:   12 bytes\n"
                           "  bits offset:  52\n"
                           "  block size:   64 bytes\n"
                           "  colour type:  palette\n"
                           "  resolution:   2835 x 2835 pixels a metre (72.01 x 72.01 dpi)\n"
                           "  colours used: 3\n"
                           "  important:    0 (all)\n"
                           "  extra header: 0 bytes\n"
                           "  gap:          0 bytes between the colour table and the bits\n");
    // Two files in one run must give one array, with an object for each in the order of the
    // arguments.
    const auto json = RunDibtool({"info", "--json", Path("four.bmp"), Path("true.bmp")});
    ASSERT_EQ(json.exit_code, 0);
    // For the 24-bit file a row is 5 x 3 = 15 bytes, padded to 16, so the image takes 48. Without
    // a colour table the bits follow the header at 40, or 54 in the file, and the block is 40 + 48
    // = 88 bytes.
    EXPECT_EQ(json.out,
              "[\n  {\"file\": \"" + Path("four.bmp") +
                  "\", \"format\": \"BMP\", \"file_header\": true, \"file_bits_offset\": 66, "
                  "\"header_kind\": \"info\", \"header_size\": 40, \"width\": 5, \"height\": 3, \"bit_count\": 4, "
                  "\"compression\": \"BI_RGB\", \"row_length\": 4, \"colours\": 3, \"image_size\": 12, "
                  "\"bits_offset\": 52, \"block_size\": 64, \"colour_type\": \"palette\", \"resolution\": "
                  "{\"x_pixels_per_metre\": 2835, \"y_pixels_per_metre\": 2835}, \"colours_used\": 3, "
                  "\"important_colours\": 0, \"extra_header_bytes\": 0, \"gap_before_bits\": 0},\n"
                  "  {\"file\": \"" +
                  Path("true.bmp") +
                  "\", \"format\": \"BMP\", \"file_header\": true, \"file_bits_offset\": 54, "
                  "\"header_kind\": \"info\", \"header_size\": 40, \"width\": 5, \"height\": 3, \"bit_count\": 24, "
                  "\"compression\": \"BI_RGB\", \"row_length\": 16, \"colours\": 0, \"image_size\": 48, "
                  "\"bits_offset\": 40, \"block_size\": 88, \"colour_type\": \"RGB\", \"resolution\": "
                  "{\"x_pixels_per_metre\": 2835, \"y_pixels_per_metre\": 2835}, \"colours_used\": 0, "
                  "\"important_colours\": 0, \"extra_header_bytes\": 0, \"gap_before_bits\": 0}\n]\n");
}

// A file without the 14-byte file header, and a core header: what the module converts is still
// reported as it was stored.
TEST_F(DibtoolCli, InfoReportsAMissingFileHeaderAndACoreHeader) {
    // The data begins with the header's own size, 12, as a little-endian number, where a file
    // header would have had 'BM'. Width, height, planes and bit count follow as 16-bit numbers,
    // and the colours take three bytes each, not four.
    std::vector<std::uint8_t> core = {12, 0, 0, 0,   2,   0,  8, 0, 1, 0, 1, 0,  // 2 x 8, 1 bit
                                      0,  0, 0, 255, 255, 255};                  // two triples
    // Two pixels of 1 bit are padded to a row of 4 bytes, so the whole is 12 + 6 + 32 = 50 bytes.
    core.resize(core.size() + 8 * 4, 0x40);                                      // eight rows
    test_files::WriteBytes(Path("core.bmp"), core);
    const auto run = RunDibtool({"info", Path("core.bmp")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Both lines are searched for as one text, so they must stand next to each other, and "absent"
    // must not be followed by a bits position.
    EXPECT_NE(run.out.find("  file header:  absent\n  header:       core, 12 bytes\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  colours:      2\n"), std::string::npos);
    // A core header stores no resolution nor colours used.
    EXPECT_NE(run.out.find("  resolution:   not stored (a 12-byte header)\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("colours used"), std::string::npos) << run.out;
}

// The entry 0x102030 has three different parts, so it shows the order of the colours: red 16,
// green 32, blue 48. BMP stores blue first, and a swapped reading would print 48 32 16. Three
// lines, not sixteen, show that the stored count is followed.
TEST_F(DibtoolCli, PalettePrintsOneEntryALine) {
    const auto run = RunDibtool({"palette", Path("four.bmp")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out,
              "  0   0   0   0 #000000\n"
              "  1  16  32  48 #102030\n"
              "  2 255 255 255 #ffffff\n");
}

TEST_F(DibtoolCli, BlankWritesAWholeBitmapOfColourZero) {
    // Ten pixels at 4 bits take 5 bytes, padded to 8, which is the row length in the sum below.
    const auto run = RunDibtool({"blank", Path("b.bmp"), "--bits", "4", "--size", "10x10"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // 14 + 40 + 16 colours x 4 + 10 rows x 8 bytes.
    EXPECT_EQ(test_files::ReadBytes(Path("b.bmp")).size(), 198u);
    const auto info = RunDibtool({"info", "--json", Path("b.bmp")});
    EXPECT_NE(info.out.find("\"width\": 10, \"height\": 10, \"bit_count\": 4"), std::string::npos) << info.out;
    ASSERT_EQ(RunDibtool({"convert", Path("b.bmp"), Path("b.ppm")}).exit_code, 0);
    // Read back through a PPM, so the check covers the colours that the indices lead to. 300 zero
    // bytes are 10 x 10 black pixels.
    const auto pixels = ReadPixelFile(Path("b.ppm"));
    ASSERT_TRUE(pixels);
    EXPECT_EQ(*pixels, (Image{10, 10, std::vector<std::uint8_t>(300, 0)}));
    const auto palette = RunDibtool({"palette", Path("b.bmp")});
    // The bits use index 0 alone, so the pixels say nothing about the other colours. The last
    // entry, 15, being white shows that the table goes on to its end.
    EXPECT_NE(palette.out.find(" 15 255 255 255 #ffffff\n"), std::string::npos) << palette.out;
}

// Rows past 8188 bytes: 3001 pixels at 24 bits are 9004 bytes a row.
TEST_F(DibtoolCli, EveryCommandTakesWideRows) {
    // A row holds 3001 x 3 = 9003 bytes of pixels and one byte of padding, so the stored row and
    // the pixel data differ in length.
    const Image picture = dibtool_test::MakePicture(3001, 3, {});
    test_files::WriteBytes(Path("wide.bmp"), MakeBmp(picture, 24, {}));
    const auto info = RunDibtool({"info", Path("wide.bmp")});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("  row length:   9004 bytes\n"), std::string::npos) << info.out;
    EXPECT_NE(RunDibtool({"info", "--json", Path("wide.bmp")}).out.find("\"row_length\": 9004,"), std::string::npos);

    ASSERT_EQ(RunDibtool({"convert", Path("wide.bmp"), Path("wide.ppm")}).exit_code, 0);
    // The picture must come back unchanged, which it would not if the padding byte of each row
    // were carried into the PPM.
    EXPECT_EQ(ReadPixelFile(Path("wide.ppm")), picture);
    // Going from 24 to 8 bits may change colours, so the pixels are not compared from here on,
    // just the exit codes and the row length.
    const auto rle = RunDibtool({"convert", Path("wide.bmp"), Path("wide8.bmp"), "--bits", "8", "--rle"});
    ASSERT_EQ(rle.exit_code, 0) << rle.err;
    // 3001 bytes padded to 3004: the length of an unpacked row, reported although the file is
    // compressed.
    EXPECT_NE(RunDibtool({"info", Path("wide8.bmp")}).out.find("  row length:   3004 bytes\n"), std::string::npos);
    EXPECT_EQ(RunDibtool({"palette", Path("wide8.bmp")}).exit_code, 0);
    // Reads the compressed wide rows back, which the info and palette runs above do not show.
    ASSERT_EQ(RunDibtool({"convert", Path("wide8.bmp"), Path("wide24.bmp"), "--bits", "24"}).exit_code, 0);

    ASSERT_EQ(RunDibtool({"blank", Path("b.bmp"), "--bits", "24", "--size", "3001x2"}).exit_code, 0);
    // 14 + 40 bytes of headers, no colour table at 24 bits, and two padded rows: 18062 bytes.
    EXPECT_EQ(test_files::ReadBytes(Path("b.bmp")).size(), 54u + 2 * 9004);
}

}  // namespace
