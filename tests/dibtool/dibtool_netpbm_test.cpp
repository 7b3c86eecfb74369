// dibtool and netpbm: PBM, PGM, PPM and PAM files of every kind, made by netpbm's own writers,
// read to the pixels netpbm reads in them, whatever their names, in a pipe too; damaged headers
// and files cut short refused with their reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dibtool_support.h"
#include "support/test_files.h"

namespace {

using dibtool_test::Image;
using dibtool_test::MakePicture;
using dibtool_test::ReadPixelFile;
using dibtool_test::RunDibtool;
using dibtool_test::RunOptions;
using namespace std::string_literals;

// Runs a shell command in `dir`; its exit status.
int Shell(const std::filesystem::path& dir, const std::string& command) {
    // The braces put a whole pipeline or && list behind the cd, so relative names such as src.ppm
    // resolve in the scratch directory. Their 2>/dev/null silences netpbm's chatter, but a command
    // inside may still send its own stderr elsewhere, as the stream test does with 2> err.txt. The
    // command must not end in a semicolon, since one is added here.
    const std::string line = "cd '" + dir.string() + "' && { " + command + "; } 2>/dev/null";
    const int status = std::system(line.c_str());
    // For a pipeline the shell reports the status of its last command, so the tests put the
    // command whose status matters at the end. A shell ended by a signal, or one that could not be
    // started, gives -1, which matches neither the 0 nor the 1 that callers expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Builds a raw PPM in memory: for the 37 x 11 picture, the 13 header bytes "P6\n37 11\n255\n" and
// 37 * 11 * 3 = 1221 bytes of samples, 1234 in all. The pipeline test compares whole files with
// this one, so the header's line breaks and single spaces count too.
std::vector<std::uint8_t> PpmBytes(const Image& image) {
    const std::string header = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), image.rgb.begin(), image.rgb.end());
    return bytes;
}

// Takes the depth out of the JSON text by searching for its key rather than parsing it.
int BitCountOf(const std::string& bmp) {
    const std::string out = RunDibtool({"info", "--json", bmp}).out;
    // The key is matched with its quotes, colon and one space, 13 characters, which is the step to
    // the number below. std::stoi stops at the first character that is no digit, so what follows
    // the number does no harm. Without the key the result is -1, which equals no depth a Kind asks
    // for.
    const std::size_t at = out.find("\"bit_count\": ");
    return at == std::string::npos ? -1 : std::stoi(out.substr(at + 13));
}

// Gives a test its own scratch directory holding one picture in three forms: src.ppm in colour,
// grey.pgm and bw.pbm. GoogleTest builds a new fixture object for each test, so files left by one
// test are not seen by the next. Within a test, names such as in.file and out.bmp are reused from
// case to case.
class DibtoolNetpbm : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a machine without netpbm
        // reports this message instead of a string of failed commands.
        ASSERT_EQ(Shell(Dir(), "command -v pamtopam pamstack pnmtopng >/dev/null"), 0)
            << "netpbm is missing: scripts/dependencies.sh installs it";
        // 37 x 11: rows of 111 bytes and, packed at 1 bit, 5 bytes; neither a multiple of 4.
        test_files::WriteBytes(Path("src.ppm"), PpmBytes(MakePicture(37, 11, {})));
        // The three files derive from one another in this order, so they have the same size and
        // can be stacked as colour and alpha planes. -threshold makes each pixel black or white by
        // its own level instead of dithering it.
        ASSERT_EQ(Shell(Dir(), "ppmtopgm src.ppm > grey.pgm && pgmtopbm -threshold grey.pgm > bw.pbm"), 0);
    }
    std::filesystem::path Dir() const { return scratch_.Path(""); }
    std::string Path(const std::string& name) const { return scratch_.Path(name).string(); }

private:
    test_files::ScratchDir scratch_;
};

// One input format: how to make it and what must come of it. The magic is checked against the file
// actually written, so a netpbm tool that chose another format would fail the case rather than
// test the wrong reader. P1 to P3 are the plain forms, P4 to P6 the raw ones and P7 is PAM.
struct Kind {
    const char* name;
    const char* make;  // a shell command that writes in.file, from src.ppm, grey.pgm and bw.pbm
    const char* magic;
    int bits;  // the DIB depth it becomes
};

// Every kind as netpbm writes it, and the pixels netpbm reads in it (the samples brought to a
// maxval of 255 as pamdepth rounds them) are the pixels dibtool reads: by content whatever the
// name, from a file, a misnamed file and standard input. Alpha is kept, as for PNG input: in a
// 32-bit BMP and in PNG output, where netpbm reads back the alpha plane of the input.
TEST_F(DibtoolNetpbm, EveryKindReadsToThePixelsNetpbmReads) {
    // The depth follows the number of grey levels: maxval 1 gives 1 bit, maxval 3 and 15 give 4
    // bits, and 300 and 65535 are brought down to 8. Colour takes 24 bits and alpha 32, even where
    // the colours are grey or black and white. A maxval above 255 means two bytes a sample in the
    // raw forms, so 300 and 1000 test that reading with values that also need rounding.
    const Kind kinds[] = {
        {"raw PPM", "cp src.ppm in.file", "P6", 24},
        {"plain PPM", "pnmtoplainpnm src.ppm > in.file", "P3", 24},
        {"raw PPM, maxval 65535", "pamdepth 65535 src.ppm > in.file", "P6", 24},
        {"raw PPM, maxval 1000", "pamdepth 1000 src.ppm > in.file", "P6", 24},
        {"plain PPM, maxval 65535", "pamdepth 65535 src.ppm | pnmtoplainpnm > in.file", "P3", 24},
        {"plain PPM, maxval 7", "pamdepth 7 src.ppm | pnmtoplainpnm > in.file", "P3", 24},
        {"raw PGM", "cp grey.pgm in.file", "P5", 8},
        {"plain PGM", "pnmtoplainpnm grey.pgm > in.file", "P2", 8},
        {"raw PGM, maxval 65535", "pamdepth 65535 grey.pgm > in.file", "P5", 8},
        {"raw PGM, maxval 300", "pamdepth 300 grey.pgm > in.file", "P5", 8},
        {"raw PGM, maxval 15", "pamdepth 15 grey.pgm > in.file", "P5", 4},
        {"raw PGM, maxval 3", "pamdepth 3 grey.pgm > in.file", "P5", 4},
        {"raw PGM, maxval 1", "pamdepth 1 grey.pgm > in.file", "P5", 1},
        {"raw PBM", "cp bw.pbm in.file", "P4", 1},
        {"plain PBM", "pnmtoplainpnm bw.pbm > in.file", "P1", 1},
        {"PAM RGB", "pamtopam < src.ppm > in.file", "P7", 24},
        {"PAM RGB, maxval 65535", "pamdepth 65535 src.ppm | pamtopam > in.file", "P7", 24},
        {"PAM GRAYSCALE", "pamtopam < grey.pgm > in.file", "P7", 8},
        {"PAM GRAYSCALE, maxval 65535", "pamdepth 65535 grey.pgm | pamtopam > in.file", "P7", 8},
        {"PAM BLACKANDWHITE", "pamtopam < bw.pbm > in.file", "P7", 1},
        {"PAM RGB_ALPHA", "pamstack -tupletype RGB_ALPHA src.ppm grey.pgm > in.file", "P7", 32},
        {"PAM RGB_ALPHA, maxval 65535",
         "pamdepth 65535 src.ppm > a && pamdepth 65535 grey.pgm > b && pamstack -tupletype RGB_ALPHA a b > in.file",
         "P7", 32},
        {"PAM GRAYSCALE_ALPHA", "pamstack -tupletype GRAYSCALE_ALPHA grey.pgm grey.pgm > in.file", "P7", 32},
        {"PAM BLACKANDWHITE_ALPHA", "pamtopam < bw.pbm > a && pamstack -tupletype BLACKANDWHITE_ALPHA a a > in.file",
         "P7", 32},
        {"pngtopam -alphapam of an RGBA PNG",
         "pnmtopng -alpha=grey.pgm src.ppm > a.png && pngtopam -alphapam a.png > in.file", "P7", 32},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_EQ(Shell(Dir(), kind.make), 0);
        // Must hold before the magic is compared: the iterator range below takes the first two
        // bytes without a check of its own.
        ASSERT_EQ(test_files::ReadBytes(Path("in.file")).size() > 2, true);
        const std::vector<std::uint8_t> bytes = test_files::ReadBytes(Path("in.file"));
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), kind.magic);
        // netpbm alone makes the reference. ppmtoppm comes last to turn grey and black-and-white
        // pictures into colour, so the expected file has three samples a pixel, like the PPM
        // dibtool writes.
        ASSERT_EQ(Shell(Dir(), "pamtopnm in.file | pamdepth 255 | ppmtoppm > expected.ppm"), 0);
        const auto expected = ReadPixelFile(Path("expected.ppm"));
        ASSERT_TRUE(expected);

        // Two of the three names claim another format than the content has. The copies from the
        // previous kind are still there, and copy_file would throw on them without
        // overwrite_existing.
        for (const char* name : {"in.pnm", "in.bmp", "in.png"}) {
            std::filesystem::copy_file(Path("in.file"), Path(name), std::filesystem::copy_options::overwrite_existing);
            const auto run = RunDibtool({"convert", Path(name), Path("out.ppm")});
            ASSERT_EQ(run.exit_code, 0) << name << ": " << run.err;
            EXPECT_EQ(ReadPixelFile(Path("out.ppm")), expected) << name;
        }
        // Standard input has no name to go by, so here the content alone must tell the format. The
        // BMP written is then read back: its pixels must equal the same reference, which shows
        // that the smaller depths, with their palettes, lose no level.
        const auto piped = RunDibtool({"convert", "-", Path("out.bmp")}, RunOptions{bytes});
        ASSERT_EQ(piped.exit_code, 0) << piped.err;
        EXPECT_EQ(BitCountOf(Path("out.bmp")), kind.bits);
        ASSERT_EQ(RunDibtool({"convert", Path("out.bmp"), Path("back.ppm")}).exit_code, 0);
        EXPECT_EQ(ReadPixelFile(Path("back.ppm")), expected);
        // What follows concerns alpha, which only the 32-bit kinds have. It reads in.pnm, the copy
        // of in.file made in the loop above.
        if (kind.bits != 32) continue;
        ASSERT_EQ(RunDibtool({"convert", Path("in.pnm"), Path("out.png")}).exit_code, 0);
        // Compares the alpha plane of the PNG with that of the input, both at maxval 255. Alpha is
        // the last plane and pamchannel counts from 0, so the plane is DEPTH - 1: 3 for RGB_ALPHA
        // and 1 for the grey kinds. sed goes on through the pixel bytes as well, and head -1 keeps
        // just the header's line.
        ASSERT_EQ(Shell(Dir(),
                        "pngtopam -alpha out.png | ppmtopgm | pamdepth 255 | pamtopnm > got.pgm && pamchannel "
                        "-infile=in.file -tupletype=GRAYSCALE "
                        "$(($(sed -n 's/^DEPTH //p' in.file | head -1) - 1)) | pamdepth 255 | pamtopnm > want.pgm"),
                  0);
        EXPECT_EQ(test_files::ReadBytes(Path("got.pgm")), test_files::ReadBytes(Path("want.pgm")));
    }
}

// One input for PAM output with the picture expected from it. The command is a std::string, as
// some rows build the path of dibtool into it, and options are passed to the conversion under
// test; most rows leave them empty.
struct PamOutput {
    const char* name;
    std::string make;  // a shell command that writes in.file and want.png, the picture it holds
    const char* tuple_type;
    int depth;
    std::vector<std::string> options = {};
};

// PAM output keeps alpha, as RGB_ALPHA whatever the input's colours: netpbm reads in it the
// input's pixels and alpha, and so does dibtool, back into a PNG. A picture without alpha, or
// with alpha that is opaque throughout, is RGB, and so is one whose alpha --background composites.
TEST_F(DibtoolNetpbm, PamOutputKeepsAlphaAsNetpbmReadsIt) {
    const std::string dibtool = DIBTOOL_PATH;
    // In the opaque row, pgmmake 1 gives a white plane of the picture's size, so alpha is at its
    // maximum everywhere and want.png is made without any. The BMP row needs --to bmp because
    // in.file has no extension. The --background row has dibtool write want.png too, so it shows
    // that PAM and PNG output composite alike; the colour is quoted because a bare # starts a
    // comment in the shell.
    const PamOutput outputs[] = {
        {"RGBA PNG", "pnmtopng -alpha=grey.pgm src.ppm > want.png && cp want.png in.file", "RGB_ALPHA", 4},
        {"grey and alpha PNG", "pnmtopng -alpha=grey.pgm grey.pgm > want.png && cp want.png in.file", "RGB_ALPHA", 4},
        {"PAM RGB_ALPHA", "pamstack -tupletype RGB_ALPHA src.ppm grey.pgm > in.file && pamtopng in.file > want.png",
         "RGB_ALPHA", 4},
        {"32-bit BMP with alpha",
         "pnmtopng -alpha=grey.pgm src.ppm > want.png && '" + dibtool + "' convert want.png in.file --to bmp",
         "RGB_ALPHA", 4},
        {"PAM RGB_ALPHA, opaque throughout",
         "pgmmake 1 37 11 > opaque.pgm && pamstack -tupletype RGB_ALPHA src.ppm opaque.pgm > in.file && "
         "pnmtopng src.ppm > want.png",
         "RGB", 3},
        {"RGB PNG", "pnmtopng src.ppm > want.png && cp want.png in.file", "RGB", 3},
        {"RGBA PNG over --background",
         "pnmtopng -alpha=grey.pgm src.ppm > in.file && '" + dibtool + "' convert in.file want.png --background '#3a7'",
         "RGB",
         3,
         {"--background", "#3a7"}},
    };
    for (const PamOutput& output : outputs) {
        SCOPED_TRACE(output.name);
        ASSERT_EQ(Shell(Dir(), output.make), 0);
        std::vector<std::string> arguments{"convert", Path("in.file"), Path("out.pam")};
        arguments.insert(arguments.end(), output.options.begin(), output.options.end());
        const auto run = RunDibtool(arguments);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // Success has to be silent too: a warning on standard error fails the case.
        EXPECT_EQ(run.err, "");

        ASSERT_EQ(Shell(Dir(), "pamfile out.pam > described.txt"), 0);
        // The whole description is compared, so size, depth, maxval and tuple type are fixed at
        // once. The RGBA PNG, for example, must give "37 by 11 by 4 maxval 255" and RGB_ALPHA. The
        // name stands there without a directory because Shell runs pamfile inside the scratch
        // directory.
        const std::vector<std::uint8_t> described = test_files::ReadBytes(Path("described.txt"));
        EXPECT_EQ(std::string(described.begin(), described.end()),
                  "out.pam:\tPAM, 37 by 11 by "s + std::to_string(output.depth) +
                      " maxval 255\n    Tuple type: " + output.tuple_type + "\n");
        const auto want = dibtool_test::ReadPngRgba(Path("want.png"));
        ASSERT_TRUE(want);
        // The PAM is checked by two readers, first netpbm's and then dibtool's own, so an error
        // that dibtool made alike in writing and reading would still show in the first. Comparing
        // as RGBA lets a grey and alpha want.png equal an output that stores its grey as RGB.
        ASSERT_EQ(Shell(Dir(), "pamtopng out.pam > netpbm.png"), 0);
        EXPECT_EQ(dibtool_test::ReadPngRgba(Path("netpbm.png")), want);
        ASSERT_EQ(RunDibtool({"convert", Path("out.pam"), Path("back.png")}).exit_code, 0);
        EXPECT_EQ(dibtool_test::ReadPngRgba(Path("back.png")), want);
    }
}

// The pipeline users run: netpbm's output on a pipe straight into dibtool, and dibtool's PPM and
// PAM output straight into netpbm.
TEST_F(DibtoolNetpbm, DibtoolStandsInANetpbmPipeline) {
    const std::string dibtool = DIBTOOL_PATH;
    ASSERT_EQ(Shell(Dir(), "pnmtopng src.ppm > src.png"), 0);
    ASSERT_EQ(Shell(Dir(), "pngtopnm src.png | '" + dibtool + "' convert - out.bmp"), 0);
    // Standard output has no extension to choose a format by, so --to names it.
    ASSERT_EQ(Shell(Dir(), "'" + dibtool + "' convert out.bmp - --to pam | pamtopnm > back.ppm"), 0);
    // Byte for byte, header included: the way through PNG, BMP and PAM has to end in the very file
    // it began with.
    EXPECT_EQ(test_files::ReadBytes(Path("back.ppm")), test_files::ReadBytes(Path("src.ppm")));
    // Going to maxval 1000 and back must restore each level, as 1000 steps are finer than 255. A
    // level of 100 becomes 392 (392.16 rounded), and 392 * 255 / 1000 = 99.96 rounds to 100 again.
    ASSERT_EQ(Shell(Dir(), "pamdepth 1000 src.ppm | '" + dibtool + "' convert - - --to ppm > again.ppm"), 0);
    EXPECT_EQ(ReadPixelFile(Path("again.ppm")), ReadPixelFile(Path("src.ppm")));
    // grey.pgm has maxval 255, so its palette is listed as 256 lines. grep -x demands the whole
    // line, so 2560 would not pass, and as the last command it gives the pipeline its status.
    ASSERT_EQ(Shell(Dir(), "'" + dibtool + "' palette grey.pgm | wc -l | grep -qx 256"), 0);
}

// A stream is read no further than its image: a plain one that goes on in whitespace, and a raw
// one with more than 1 MiB behind its pixels, are refused once past what an image of their size
// may take, without reading them to their end.
TEST_F(DibtoolNetpbm, AStreamThatGoesOnIsRefused) {
    const std::string dibtool = DIBTOOL_PATH;
    // Both headers take 11 bytes. The plain limit is 11 + 12 * 1 sample + 1048576 = 1048599; the
    // raw image is 11 + 1 = 12 bytes long, and the 1 MiB behind it is allowed on top. yes never
    // ends by itself, so each stream is endless: spaces in the first, since tr takes out the line
    // breaks, and lines of y in the second.
    const std::pair<const char*, const char*> cases[] = {
        {"printf 'P2\\n1 1\\n255\\n'; yes ' ' | tr -d '\\n'",
         "dibtool: standard input: goes on past the 1048599 bytes a plain PGM of its size may take (12 a sample and "
         "1 MiB)"},
        {"printf 'P5\\n1 1\\n255\\n\\001'; yes",
         "dibtool: standard input: goes on past the 12 bytes its header "
         "describes (a stream may end at most 1 MiB behind its pixels)"},
    };
    for (const auto& [stream, message] : cases) {
        SCOPED_TRACE(stream);
        // The braces join the output of printf and yes into one stream. yes stops only when
        // dibtool exits and the pipe breaks, so a dibtool that read on to the end would hang the
        // test. The status is dibtool's, as the last command of the pipeline.
        EXPECT_EQ(Shell(Dir(), "{ " + std::string(stream) + "; } | '" + dibtool + "' convert - out.bmp 2> err.txt"), 1);
        const std::vector<std::uint8_t> err = test_files::ReadBytes(Path("err.txt"));
        EXPECT_EQ(std::string(err.begin(), err.end()), std::string(message) + "\n");
        EXPECT_FALSE(std::filesystem::exists(Path("out.bmp")));
    }
}

// A damaged file given as literal bytes, and the reason expected for it. Bytes holding a NUL need
// the s suffix on their literal, or the string would end at the first one.
struct Refusal {
    const char* name;
    std::string bytes;
    std::string message;  // a part of standard error, behind "dibtool: FILE: "
    std::vector<std::string> options = {};
};

std::string Repeated(char c, std::size_t count) { return std::string(count, c); }

TEST_F(DibtoolNetpbm, DamagedHeadersAndPixelsAreRefusedWithTheirReason) {
    const std::string pam = "P7\nWIDTH 2\nHEIGHT 1\n";
    // The numbers in the messages come from the bytes: \x03\xe9 is 3 * 256 + 233 = 1001, one past
    // its maxval, and "2 1" in colour needs 6 bytes, of which abc leaves 3 missing. A width of
    // twenty digits is reported as 1073741824, 2 to the power of 30. At 24 bits a row of 32767
    // pixels takes 98301 bytes, padded to 98304, and 32767 rows make 3221127168. The last two
    // files end right behind their headers, so --lenient is there to let the size decide rather
    // than the missing pixels.
    const Refusal refusals[] = {
        {"no size", "P6\n", "is a damaged PPM file: it ends before its width"},
        {"no maxval", "P5\n2 2", "is a damaged PGM file: it ends before its maxval"},
        {"a letter for a number", "P5\n2 x\n255\n", "is a damaged PGM file: its height is not a number"},
        {"no space before the pixels", "P5\n1 1\n255", "is a damaged PGM file: it ends inside its header"},
        {"a width of 0", "P6\n0 5\n255\n", "is a damaged PPM file: its size is 0 x 5 pixels"},
        {"maxval 0", "P6\n1 1\n0\n\0\0\0"s, "is a damaged PPM file: its maxval is 0 (1 to 65535 are)"},
        {"maxval 65536", "P5\n1 1\n65536\n\0\0"s, "is a damaged PGM file: its maxval is 65536 (1 to 65535 are)"},
        {"a width past every integer", "P6\n99999999999999999999 5\n255\n",
         "is a PPM of 1073741824 x 5 pixels; a DIB has at most 32767 a side"},
        {"a side past 32767", "P4\n2 32768\n", "is a PBM of 2 x 32768 pixels; a DIB has at most 32767 a side"},
        {"a comment past 64 KiB", "P6\n#" + Repeated('x', 70000) + "\n1 1\n255\n\0\0\0"s,
         "is a damaged PPM file: its header goes on past 64 KiB"},
        {"a raw file cut short", "P6\n2 1\n255\nabc",
         "is cut short: 3 of its 6 bytes of pixels are missing (--lenient reads them as zero)"},
        {"a plain file cut short", "P2\n2 2\n9\n1 2 3",
         "is cut short: 1 of its 4 samples of pixels are missing (--lenient reads them as zero)"},
        {"a plain sample past maxval", "P2\n2 1\n9\n3 12\n",
         "is a damaged PGM file: a sample of 12 is past its maxval of 9"},
        {"a raw sample past maxval", "P5\n2 1\n9\n\x03\x0c",
         "is a damaged PGM file: a sample of 12 is past its maxval of 9"},
        {"a 16-bit sample past maxval", "P5\n1 1\n1000\n\x03\xe9",
         "is a damaged PGM file: a sample of 1001 is past its maxval of 1000"},
        {"a plain PBM digit of 2", "P1\n3 1\n0 2 1\n", "is a damaged PBM file: a PBM's pixels are 0 and 1, not 2"},
        {"a letter among plain samples", "P3\n1 1\n255\n1 2 z\n",
         "is a damaged PPM file: 'z' stands where a sample should"},
        {"P7 not alone on its line", "P7 332\n", "is a damaged PAM file: 'P7' is not alone on its line"},
        {"a PAM without HEIGHT", "P7\nWIDTH 2\nDEPTH 1\nMAXVAL 255\nENDHDR\n",
         "is a damaged PAM file: its header has no HEIGHT"},
        {"a PAM line it does not know", pam + "DEPTH 1\nMAXVAL 255\nCOLOR red\nENDHDR\n",
         "is a damaged PAM file: its header has a line 'COLOR red', which PAM does not know"},
        {"a PAM of CMYK", pam + "DEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n",
         "is a PAM file of tuple type 'CMYK', which is no image dibtool reads"},
        {"an RGB PAM of depth 2", pam + "DEPTH 2\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
         "is a damaged PAM file: TUPLTYPE RGB takes a DEPTH of 3, not 2"},
        {"a BLACKANDWHITE PAM of maxval 255", pam + "DEPTH 1\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE\nENDHDR\n",
         "is a damaged PAM file: TUPLTYPE BLACKANDWHITE takes a MAXVAL of 1, not 255"},
        {"a PAM of depth 5 without a type", pam + "DEPTH 5\nMAXVAL 255\nENDHDR\n",
         "is a damaged PAM file: a depth of 5 without a TUPLTYPE is no image (1 to 4 is)"},
        {"a PAM number that is not one", pam + "DEPTH 1\nMAXVAL 2x5\nENDHDR\n",
         "is a damaged PAM file: its MAXVAL is not a number: '2x5'"},
        {"a PAM cut short in its header", pam + "DEPTH 1\nMAX", "is a damaged PAM file: it ends inside its header"},
        {"past 2 GB with --lenient",
         "P6\n32767 32767\n255\n",
         "32767 x 32767 pixels at 24 bits take 3221127168 bytes, past the 2 GB a DIB may hold",
         {"--lenient"}},
        {"past the memory a block takes, with --lenient",
         "P5\n32767 32767\n255\n",
         "not enough memory for its bits",
         {"--lenient"}},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        test_files::WriteBytes(Path("bad.pnm"), std::vector<std::uint8_t>(refusal.bytes.begin(), refusal.bytes.end()));
        std::vector<std::string> arguments{"convert", Path("bad.pnm"), Path("out.bmp")};
        arguments.insert(arguments.end(), refusal.options.begin(), refusal.options.end());
        const auto run = RunDibtool(arguments);
        EXPECT_EQ(run.exit_code, 1);
        // The message is searched for together with its "dibtool: FILE: " prefix, so it has to
        // stand directly behind the file's name; text may follow it.
        EXPECT_NE(run.err.find("dibtool: " + Path("bad.pnm") + ": " + refusal.message), std::string::npos) << run.err;
        // A refusal must leave no output file behind. No row may create out.bmp, so one left by an
        // earlier row fails the later ones as well.
        EXPECT_FALSE(std::filesystem::exists(Path("out.bmp")));
    }
}

// Every kind cut at every length through its header and at points in its pixels, and with each
// header byte changed: convert and info exit with 0 or 1, never a crash, and name the reason of
// a failure.
TEST_F(DibtoolNetpbm, CutAndDamagedFilesNeverCrashIt) {
    // Four ways through the readers: two bytes a sample in a PAM, numbers as text, grey with
    // alpha, and packed bits.
    const char* const makers[] = {"pamdepth 65535 src.ppm | pamtopam > in.file", "pnmtoplainpnm src.ppm > in.file",
                                  "pamstack -tupletype GRAYSCALE_ALPHA grey.pgm grey.pgm > in.file",
                                  "cp bw.pbm in.file"};
    for (const char* make : makers) {
        SCOPED_TRACE(make);
        ASSERT_EQ(Shell(Dir(), make), 0);
        const std::vector<std::uint8_t> whole = test_files::ReadBytes(Path("in.file"));
        std::vector<std::vector<std::uint8_t>> damaged;
        // Lengths 0 to 31, beginning with the empty file. The black-and-white file is the shortest
        // at 64 bytes, 9 of header and 11 rows of 5, so its cuts reach into the pixels here
        // already.
        for (std::size_t cut = 0; cut < std::min<std::size_t>(whole.size(), 32); ++cut) {
            damaged.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        }
        // A third, a half, and all but the last byte: for the 64-byte file 21, 32 and 63 bytes.
        for (const std::size_t cut : {whole.size() / 3, whole.size() / 2, whole.size() - 1}) {
            damaged.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        }
        // A digit makes a number larger, another byte breaks the syntax.
        for (std::size_t at = 0; at < std::min<std::size_t>(whole.size(), 28); ++at) {
            // Works on a fresh copy, so a damaged file differs from the whole one in a single
            // byte. Even positions get the digit and odd ones 0xFF; position 0 turns the P of the
            // magic into a 9.
            damaged.push_back(whole);
            damaged.back()[at] = at % 2 == 0 ? '9' : 0xFF;
        }
        for (const std::vector<std::uint8_t>& bytes : damaged) {
            test_files::WriteBytes(Path("bad.pnm"), bytes);
            // --lenient lets a cut file go on into the pixel decoding instead of stopping at the
            // refusal, and info exercises the reading without a conversion.
            for (const std::vector<std::string>& arguments :
                 {std::vector<std::string>{"convert", "--lenient", Path("bad.pnm"), Path("out.png")},
                  {"info", "--json", Path("bad.pnm")}}) {
                const auto run = RunDibtool(arguments);
                // Checked before the exit code, so that a crash is reported as one, with the
                // command and the length of the file that caused it.
                ASSERT_EQ(run.signal, 0) << arguments[0] << " on " << bytes.size() << " bytes";
                ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 1) << arguments[0] << " gave " << run.exit_code;
                if (run.exit_code == 1) {
                    // rfind from position 0 can match only at the very start, so the error output
                    // must begin with the program's name.
                    EXPECT_EQ(run.err.rfind("dibtool: ", 0), 0u) << run.err;
                }
            }
        }
    }
}

// With --lenient a file cut short gives the pixels it holds and zero for the others, from the
// sample where it ends, and says so.
TEST_F(DibtoolNetpbm, LenientReadsTheSamplesThereAndZeroForTheRest) {
    // The raw PPM holds 14 of 18 bytes: four whole pixels and two samples of the fifth. That pixel
    // is expected as zero throughout, so six samples are zero though the note counts 4 missing
    // bytes. In the PGM each grey value fills three colours. In the PBM 0xa0 starts with the bits
    // 1 0 1, black, white, black; the missing second row is expected black, although a 0 bit in a
    // PBM means white, so zero refers to the pixel and not to the stored bit.
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::uint8_t> rgb;  // 3 x 2 pixels
        std::string note;
    } cases[] = {
        {"raw PPM",
         "P6\n3 2\n255\n\x10\x20\x30\x40\x50\x60\x70\x80\x90\xa0\xb0\xc0\xd0\xe0",
         {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xa0, 0xb0, 0xc0, 0, 0, 0, 0, 0, 0},
         "is cut short: 4 of its 18 bytes of pixels are missing; the missing pixels are zero"},
        {"plain PGM",
         "P2\n3 2\n255\n1 2 3 4",
         {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 0, 0, 0, 0, 0, 0},
         "is cut short: 2 of its 6 samples of pixels are missing; the missing pixels are zero"},
        {"raw PBM",
         "P4\n3 2\n\xa0",
         {0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "is cut short: 1 of its 2 bytes of pixels are missing; the missing pixels are zero"},
    };
    for (const auto& lenient : cases) {
        SCOPED_TRACE(lenient.name);
        test_files::WriteBytes(Path("cut.pnm"), std::vector<std::uint8_t>(lenient.bytes.begin(), lenient.bytes.end()));
        const auto run = RunDibtool({"convert", "--lenient", Path("cut.pnm"), Path("out.ppm")});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // Equality rather than a search: the note has to be the only thing on standard error,
        // though the run succeeds.
        EXPECT_EQ(run.err, "dibtool: " + Path("cut.pnm") + ": " + lenient.note + "\n");
        EXPECT_EQ(ReadPixelFile(Path("out.ppm")), (Image{3, 2, lenient.rgb}));
    }
}

}  // namespace
