// dibtool info of every format it reads: the fields it shares with ImageMagick's identify agree
// with it on other writers' files (the BMP suite, netpbm's PNG and netpbm writers); the fields
// only the header bytes tell (extra header bytes, gaps, calibration, chunks) as they are stored.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dibtool_support.h"
#include "support/test_files.h"

namespace {

using dibtool_test::Image;
using dibtool_test::MakeBmp;
using dibtool_test::MakePicture;
using dibtool_test::RunDibtool;

// Runs a shell command and returns its standard output. The exit status is dropped and a failed
// popen gives an empty string, so callers must judge by the text.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        // Appends by count and not as a C string, so zero bytes survive. A count of 0, at the end
        // or on an error, ends the loop.
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
        pclose(pipe);
    }
    return out;
}

// identify -verbose's "Name: value" lines, the first of each name.
std::map<std::string, std::string> Identify(const std::string& file) {
    std::map<std::string, std::string> fields;
    const std::string out = Output("identify -verbose '" + file + "' 2>/dev/null");
    for (std::size_t at = 0; at < out.size();) {
        // A last line without a newline gives npos, which is cut to the size of the text; the next
        // position is then past the end and stops the loop.
        const std::size_t end = std::min(out.find('\n', at), out.size());
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        const std::size_t start = line.find_first_not_of(' ');
        // The space is part of the separator, so names that hold a colon stay whole:
        // "png:IHDR.bit-depth-orig: 8" splits before the 8. Headings with nothing after their
        // colon do not match and are passed over.
        const std::size_t colon = line.find(": ");
        if (start == std::string::npos || colon == std::string::npos || colon < start) continue;
        // emplace does not overwrite, which keeps the first line of each name. Indentation is
        // dropped, so a nested field shares its key with an outer one of the same name.
        fields.emplace(line.substr(start, colon - start), line.substr(colon + 2));
    }
    return fields;
}

// The value of a top-level key of dibtool's one-object JSON array, as written.
std::string JsonValue(const std::string& json, const std::string& key) {
    // The search takes the first match in the text, at whatever depth, and needs exactly one space
    // after the colon. That lets ExpectSameResolution use it again on an inner object.
    const std::string quoted = "\"" + key + "\": ";
    const std::size_t at = json.find(quoted);
    // An empty string means the key is absent, since a string value would keep its quotes.
    // ExpectAgreement uses this to pass over PNGs without a gamma or an intent.
    if (at == std::string::npos) return "";
    std::size_t end = at + quoted.size();
    for (int depth = 0; end < json.size(); ++end) {
        const char c = json[end];
        // Jumps to the closing quote, so that commas and brackets inside a string do not count. c
        // still holds the quote, so the tests below do not fire for it.
        if (c == '"') end = json.find('"', end + 1);
        if (c == '{' || c == '[') ++depth;
        // A closing bracket at depth 0 belongs to the enclosing object and ends the value. For
        // {"a": 1, "b": 2}, the opening brace makes the depth 1, the inner comma is passed, the
        // closing brace brings it back to 0, and the next comma or bracket ends the value.
        if ((c == '}' || c == ']') && depth-- == 0) break;
        if (c == ',' && depth == 0) break;
    }
    return json.substr(at + quoted.size(), end - at - quoted.size());
}

// Takes off the outer quotes and leaves escapes as they are. Numbers, null and the empty string of
// an absent key pass through unchanged.
std::string Unquoted(const std::string& value) {
    return value.size() >= 2 && value.front() == '"' ? value.substr(1, value.size() - 2) : value;
}

// %g drops trailing zeros, so 1.0 becomes "1", as the aspect values are expected to appear in the
// JSON.
std::string JsonFraction(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// identify gives pixels a centimetre: "28.35x14.17".
void ExpectSameResolution(const std::string& json, const std::map<std::string, std::string>& identify) {
    const auto resolution = identify.find("Resolution");
    const std::string ours = JsonValue(json, "resolution");
    // When identify gives no resolution, dibtool may say null or show a stored zero. The comma in
    // the pattern makes sure that 0 is the whole number.
    if (resolution == identify.end()) {
        EXPECT_TRUE(ours == "null" || ours.find("\"x_pixels_per_metre\": 0,") != std::string::npos) << ours;
        return;
    }
    double x = 0;
    double y = 0;
    ASSERT_EQ(std::sscanf(resolution->second.c_str(), "%lfx%lf", &x, &y), 2) << resolution->second;
    // For aspect.png, made with '1 2 0', the expected object is {"x_aspect": 1, "y_aspect": 2}.
    if (identify.at("Units") == "Undefined") {  // a PNG's aspect without a unit
        EXPECT_EQ(ours, "{\"x_aspect\": " + JsonFraction(x) + ", \"y_aspect\": " + JsonFraction(y) + "}");
        return;
    }
    ASSERT_EQ(identify.at("Units"), "PixelsPerCentimeter");
    // A metre has 100 centimetres: 2835 pixels a metre must agree with 28.35. The tolerance is
    // just over the 0.005 that rounding to two decimals can cost.
    EXPECT_NEAR(std::stod(JsonValue(ours, "x_pixels_per_metre")) / 100, x, 0.006) << ours;
    EXPECT_NEAR(std::stod(JsonValue(ours, "y_pixels_per_metre")) / 100, y, 0.006) << ours;
}

// identify has one name for both run-length kinds. Other names come back unchanged, so an
// unexpected one fails the comparison and shows up in its message.
std::string IdentifyCompression(const std::string& ours) {
    if (ours == "BI_RGB") return "None";
    if (ours == "BI_RLE8" || ours == "BI_RLE4") return "RLE";
    return ours;
}

// The fields both tools show of a file, compared.
void ExpectAgreement(const std::string& file) {
    SCOPED_TRACE(file);
    const auto run = RunDibtool({"info", "--json", file});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string& json = run.out;
    const auto identify = Identify(file);
    // A failed ASSERT leaves this function but not the test that called it, so the files after
    // this one are still compared. It also guards the at() below, which would throw on a missing
    // field.
    ASSERT_TRUE(identify.count("Geometry")) << "identify cannot read it";
    std::string height = JsonValue(json, "height");
    // A BMP stored top row first has a negative height, while identify gives the size without a
    // sign: "-64" is compared as "64".
    if (height.front() == '-') height.erase(0, 1);
    EXPECT_EQ(identify.at("Geometry"), JsonValue(json, "width") + "x" + height + "+0+0");
    const std::string format = Unquoted(JsonValue(json, "format"));
    if (format == "BMP") {
        ExpectSameResolution(json, identify);
        // identify names no bit-field compression ("Undefined").
        const std::string compression = Unquoted(JsonValue(json, "compression"));
        // This prefix covers BI_RGB, BI_RLE8 and BI_RLE4 and leaves out BI_BITFIELDS.
        if (compression.starts_with("BI_R")) {
            EXPECT_EQ(identify.at("Compression"), IdentifyCompression(compression));
        }
        // The tools word their colour types differently, so what is compared is whether each one
        // mentions alpha.
        EXPECT_EQ(identify.at("Type").find("Alpha") != std::string::npos,
                  JsonValue(json, "colour_type").find("alpha") != std::string::npos);
        // Above 8 bits a colour table is at most a hint for display and the pixels do not index
        // it, so the counts are compared for indexed depths alone.
        if (std::stoi(JsonValue(json, "bit_count")) <= 8) {
            EXPECT_EQ(identify.at("Colormap entries"), JsonValue(json, "colours"));
        }
        // A linked profile holds a file name instead of profile data, so there is no embedded size
        // to compare.
        if (Unquoted(JsonValue(json, "profile")) == "embedded") {
            EXPECT_EQ(identify.at("Profile-icc"), JsonValue(json, "profile_size") + " bytes");
        }
    } else if (format == "PNG") {
        ExpectSameResolution(json, identify);
        EXPECT_EQ(identify.at("png:IHDR.bit-depth-orig"), JsonValue(json, "bit_depth"));
        EXPECT_EQ(identify.at("png:IHDR.color-type-orig"), JsonValue(json, "png_colour_type"));
        // identify follows the method number with a description, so the first character is enough:
        // 1 for Adam7, 0 for none.
        EXPECT_EQ(identify.at("png:IHDR.interlace_method").substr(0, 1),
                  Unquoted(JsonValue(json, "interlace")) == "Adam7" ? "1" : "0");
        if (!JsonValue(json, "gamma").empty()) {
            EXPECT_EQ(identify.at("Gamma"), JsonValue(json, "gamma"));
        }
        // identify names the sRGB chunk's intent as "intent=2 (Saturation Intent)".
        if (const std::string intent = Unquoted(JsonValue(json, "intent")); !intent.empty()) {
            // Takes the first word and capitalises it: "saturation" becomes "Saturation", and
            // "(Saturation " is then looked for in identify's text. Without a space, find gives
            // npos and the whole string is the word.
            std::string word = intent.substr(0, intent.find(' '));
            word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
            EXPECT_NE(identify.at("png:sRGB").find("(" + word + " "), std::string::npos) << identify.at("png:sRGB");
        }
    } else {
        // identify puts a description after the format's name; the first three letters are the
        // name itself, such as PPM or PAM.
        EXPECT_EQ(identify.at("Format").substr(0, 3), format);
        // identify gives the bits of a sample as "8-bit" or, for a maxval of 1000, "10/16-bit".
        const std::string depth = identify.at("Depth");
        // Cuts at the first slash or hyphen: "10/16-bit" gives 10, the bits that a maxval of 1000
        // needs, and "8-bit" gives 8.
        EXPECT_EQ(depth.substr(0, depth.find_first_of("/-")), JsonValue(json, "bits_per_sample"));
        EXPECT_EQ(identify.at("Type").find("Alpha") != std::string::npos,
                  JsonValue(json, "colour_type").find("alpha") != std::string::npos);
    }
}

// Gives each test its own scratch folder holding src.ppm, the picture from which the shell
// commands make their PNG and netpbm files.
class DibtoolInfo : public ::testing::Test {
protected:
    void SetUp() override {
        // Output drops the exit status, so the command echoes a word on success. A fatal failure
        // in SetUp keeps the test body from running.
        ASSERT_EQ(Output("command -v identify pnmtopng pamtopam pamstack >/dev/null && echo yes"), "yes\n")
            << "identify or netpbm is missing: scripts/dependencies.sh installs them";
        const Image picture = MakePicture(37, 11, {});
        // The size in this header must match the MakePicture call: 37 x 11 pixels of three bytes
        // are 1221 bytes, after a header of 13.
        std::string ppm = "P6\n37 11\n255\n";
        ppm.append(picture.rgb.begin(), picture.rgb.end());
        test_files::WriteBytes(Path("src.ppm"), std::vector<std::uint8_t>(ppm.begin(), ppm.end()));
    }
    std::string Path(const std::string& name) const { return scratch_.Path(name).string(); }
    // Runs a shell command in the scratch folder; whether it succeeded.
    bool Shell(const std::string& command) const {
        // The braces put the whole command behind the cd, so relative names stay in the scratch
        // folder, and silence all of its errors. "; }" is added after it, so a command must not
        // end in a semicolon. Of a pipeline, the shell reports the last program's status.
        return std::system(("cd '" + scratch_.Path("").string() + "' && { " + command + "; } 2>/dev/null").c_str()) ==
               0;
    }

private:
    test_files::ScratchDir scratch_;
};

TEST_F(DibtoolInfo, AgreesWithIdentifyWhereTheyOverlap) {
    const auto shared = test_files::SharedDir();
    // Without the suite this part is left out and the netpbm files below are still compared.
    if (shared) {
        for (const char* name :
             {"g/pal1.bmp",      "g/pal1wb.bmp",        "g/pal4.bmp",     "g/pal4rle.bmp",   "g/pal8.bmp",
              "g/pal8-0.bmp",    "g/pal8nonsquare.bmp", "g/pal8os2.bmp",  "g/pal8rle.bmp",   "g/pal8v4.bmp",
              "g/pal8v5.bmp",    "g/pal8w126.bmp",      "g/rgb16.bmp",    "g/rgb16-565.bmp", "g/rgb24.bmp",
              "g/rgb24pal.bmp",  "g/rgb32.bmp",         "g/rgb32bf.bmp",  "q/pal8offs.bmp",  "q/pal8os2v2.bmp",
              "q/rgb24prof.bmp", "q/rgb24lprof.bmp",    "q/rgb32h52.bmp", "q/rgba32h56.bmp"}) {
            ExpectAgreement((*shared / "bmpsuite" / name).string());
        }
    }
    // PNG of each colour type and depth, with and without pHYs, gAMA and interlacing, as netpbm
    // writes them; and the netpbm kinds.
    const std::vector<std::pair<std::string, std::string>> made = {
        {"rgb.png", "pnmtopng src.ppm > rgb.png"},
        {"phys.png", "pnmtopng -size '2835 1417 1' -gamma 0.45 -interlace src.ppm > phys.png"},
        {"aspect.png", "pnmtopng -size '1 2 0' src.ppm > aspect.png"},
        {"saturation.png", "pnmtopng -srgbintent=saturation src.ppm > saturation.png"},
        {"relative.png", "pnmtopng -srgbintent=relativecolorimetric src.ppm > relative.png"},
        {"grey.png", "ppmtopgm src.ppm | pnmtopng > grey.png"},
        {"rgb16.png", "pamdepth 65535 src.ppm | pnmtopng > rgb16.png"},
        {"palette.png", "pamdepth 3 src.ppm | pnmtopng > palette.png"},
        {"rgba.png", "ppmtopgm src.ppm > alpha.pgm && pnmtopng -alpha=alpha.pgm src.ppm > rgba.png"},
        {"raw.ppm", "cp src.ppm raw.ppm"},
        {"plain.ppm", "pnmtoplainpnm src.ppm > plain.ppm"},
        {"deep.ppm", "pamdepth 1000 src.ppm > deep.ppm"},
        {"grey.pgm", "ppmtopgm src.ppm > grey.pgm"},
        {"bw.pbm", "ppmtopgm src.ppm | pgmtopbm -threshold > bw.pbm"},
        {"bw.pam", "ppmtopgm src.ppm | pgmtopbm -threshold | pamtopam > bw.pam"},
        {"rgba.pam", "ppmtopgm src.ppm > alpha.pgm && pamstack -tupletype RGB_ALPHA src.ppm alpha.pgm > rgba.pam"},
    };
    for (const auto& [name, command] : made) {
        // Each command starts from src.ppm and makes its own alpha.pgm where it needs one, so
        // entries can be moved or removed freely. A command that fails ends the test here.
        ASSERT_TRUE(Shell(command)) << command;
        ExpectAgreement(Path(name));
    }
}

// Bytes a BMP layout has beyond its known fields, and a V4 header's calibration, as stored; the
// same fields in the JSON object.
TEST_F(DibtoolInfo, ShowsExtraHeaderBytesGapsAndCalibrationAsStored) {
    std::vector<std::uint8_t> bmp = MakeBmp(MakePicture(5, 3, {}), 24, {});
    // Stores a value low byte first, as BMP fields are: 3780 is 0x0EC4 and becomes C4 0E 00 00.
    const auto put32 = [](std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    // A 44-byte header (4 bytes no header kind holds), and 6 bytes before the bits.
    const std::vector<std::uint8_t> between = {0xAA, 0xAA, 0xAA, 0xAA, 0, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> odd = bmp;
    // Offset 54 is the end of the 14-byte file header and the 40-byte info header. The first 4
    // inserted bytes become part of the header, the other 6 the gap.
    odd.insert(odd.begin() + 54, between.begin(), between.end());
    // The header's own size field, which turns the four 0xAA bytes into header bytes.
    put32(odd, 14, 44);
    // The offset of the bits must move with the insertion: 14 + 44 + 6 = 64. The reported gap is
    // what lies between the header's end at 58 and this offset.
    put32(odd, 10, 54 + 10);
    // Horizontal and vertical resolution, given different values so that a swap would show. 3780 x
    // 0.0254 = 96.01 dpi, and 1890 gives 48.01.
    put32(odd, 38, 3780);
    put32(odd, 42, 1890);
    test_files::WriteBytes(Path("odd.bmp"), odd);
    const auto text = RunDibtool({"info", Path("odd.bmp")});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    for (const char* line :
         {"  header:       info (nonstandard size), 44 bytes\n",
          "  resolution:   3780 x 1890 pixels a metre (96.01 x 48.01 dpi)\n", "  extra header: 4 bytes\n",
          "  gap:          6 bytes between the colour table and the bits\n", "  colour type:  RGB\n"}) {
        EXPECT_NE(text.out.find(line), std::string::npos) << line << text.out;
    }
    const auto json = RunDibtool({"info", "--json", Path("odd.bmp")});
    EXPECT_EQ(JsonValue(json.out, "extra_header_bytes"), "4");
    EXPECT_EQ(JsonValue(json.out, "gap_before_bits"), "6");
    EXPECT_EQ(JsonValue(json.out, "resolution"), "{\"x_pixels_per_metre\": 3780, \"y_pixels_per_metre\": 1890}");

    const auto shared = test_files::SharedDir();
    // A plain return and not a skip: the checks on the handmade file have already run and count as
    // a pass.
    if (!shared) return;
    // The suite's V4 file is calibrated: sRGB's primaries and a gamma of 2.2.
    const auto v4 = RunDibtool({"info", "--json", (*shared / "bmpsuite/g/pal8v4.bmp").string()});
    ASSERT_EQ(v4.exit_code, 0) << v4.err;
    EXPECT_EQ(JsonValue(v4.out, "colour_space"), "\"calibrated RGB\"");
    // The header stores gammas as 16.16 fixed point, which cannot hold 2.2 exactly, so this also
    // checks that the value is rounded for display.
    EXPECT_EQ(JsonValue(v4.out, "gamma"), "{\"red\": 2.2, \"green\": 2.2, \"blue\": 2.2}");
    EXPECT_EQ(JsonValue(v4.out, "end_points"),
              "{\"red\": [0.64, 0.33, 0.03], \"green\": [0.3, 0.6, 0.1], \"blue\": [0.15, 0.06, 0.79]}");
    const auto v5 = RunDibtool({"info", (*shared / "bmpsuite/q/rgb24prof.bmp").string()});
    // The profile's offset counts from the info header, 14 bytes into the file, so the data starts
    // at byte 24734 of the file.
    EXPECT_NE(v5.out.find("  profile:      embedded, 3048 bytes at 24720 from the header's start\n"), std::string::npos)
        << v5.out;
    EXPECT_NE(v5.out.find("  intent:       images (perceptual)\n"), std::string::npos) << v5.out;
    // OS/2 2.x headers: 16 bytes (no resolution stored) and 64.
    const auto short16 = RunDibtool({"info", (*shared / "bmpsuite/q/pal8os2v2-16.bmp").string()});
    // A 16-byte header ends after the bit count, before the resolution fields, so the output must
    // say "not stored" and not show zeros.
    EXPECT_NE(short16.out.find("  header:       os2-v2, 16 bytes\n"), std::string::npos) << short16.out;
    EXPECT_NE(short16.out.find("  resolution:   not stored (a 16-byte header)\n"), std::string::npos) << short16.out;
    const auto full64 = RunDibtool({"info", (*shared / "bmpsuite/q/pal8os2v2.bmp").string()});
    EXPECT_NE(full64.out.find("  header:       os2-v2, 64 bytes\n"), std::string::npos) << full64.out;
    EXPECT_NE(full64.out.find("  extra header: 0 bytes\n"), std::string::npos) << full64.out;
}

// The bit-field masks behind a 40-byte header (three, or four for BI_ALPHABITFIELDS) or inside a
// larger one (the alpha mask from 56 bytes), as the suite's files store them.
TEST_F(DibtoolInfo, ShowsTheMasksWhereTheHeaderKeepsThem) {
    const auto shared = test_files::SharedDir();
    if (!shared) GTEST_SKIP() << "the BMP suite is not beside the checkout";
    const std::pair<const char*, const char*> cases[] = {
        {"g/rgb16-565.bmp", "red 0x0000f800, green 0x000007e0, blue 0x0000001f, alpha 0x00000000 (after the header)"},
        {"q/rgb16-231.bmp", "red 0x00000030, green 0x0000000e, blue 0x00000001, alpha 0x00000000 (after the header)"},
        {"q/rgba32abf.bmp", "red 0xff000000, green 0x0000ff00, blue 0x000000ff, alpha 0x00ff0000 (after the header)"},
        {"q/rgb32h52.bmp", "red 0xff000000, green 0x0000ff00, blue 0x000000ff, alpha 0x00000000 (in the header)"},
        {"q/rgba32h56.bmp", "red 0xff000000, green 0x0000ff00, blue 0x000000ff, alpha 0x00ff0000 (in the header)"},
    };
    for (const auto& [name, masks] : cases) {
        SCOPED_TRACE(name);
        const auto run = RunDibtool({"info", (*shared / "bmpsuite" / name).string()});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.out.find(std::string("  masks:        ") + masks + "\n"), std::string::npos) << run.out;
        // The expected colour type follows from the expected masks: an alpha mask other than zero
        // means alpha.
        const bool alpha = std::string(masks).find("alpha 0x00000000") == std::string::npos;
        // The newline is part of the search, since "RGB" alone would also match "RGB with alpha".
        EXPECT_NE(run.out.find(alpha ? "  colour type:  RGB with alpha\n" : "  colour type:  RGB\n"),
                  std::string::npos);
    }
    // On a stream too, whose head the reader would end before the masks behind the header.
    const std::string piped =
        Output("cat '" + (*shared / "bmpsuite/g/rgb16-565.bmp").string() + "' | " DIBTOOL_PATH " info -");
    EXPECT_NE(
        piped.find("  masks:        red 0x0000f800, green 0x000007e0, blue 0x0000001f, alpha 0x00000000 (after the "
                   "header)\n"),
        std::string::npos)
        << piped;
    // A BMP dibtool writes with alpha: the V5 header's masks, sRGB.
    ASSERT_TRUE(Shell("ppmtopgm src.ppm > alpha.pgm && pnmtopng -alpha=alpha.pgm src.ppm > rgba.png"));
    ASSERT_EQ(RunDibtool({"convert", Path("rgba.png"), Path("rgba.bmp")}).exit_code, 0);
    const auto json = RunDibtool({"info", "--json", Path("rgba.bmp")});
    // JSON has no hexadecimal numbers, so the masks are in decimal: 0x00FF0000, 0x0000FF00,
    // 0x000000FF and 0xFF000000.
    EXPECT_EQ(JsonValue(json.out, "masks"),
              "{\"red\": 16711680, \"green\": 65280, \"blue\": 255, \"alpha\": 4278190080}");
    EXPECT_EQ(JsonValue(json.out, "colour_space"), "\"sRGB\"");
}

// A PNG's chunks in order, runs counted; a stream read no further than its image data; a file
// cut short or damaged refused, or with --lenient described up to where it ends.
TEST_F(DibtoolInfo, ListsAPngsChunksAndRefusesADamagedOne) {
    ASSERT_TRUE(Shell("pnmtopng -size '2835 2835 1' -gamma 0.45 -text /dev/null src.ppm > a.png"));
    const auto run = RunDibtool({"info", Path("a.png")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("  chunks:       IHDR, gAMA, PLTE, pHYs, IDAT, IEND\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  gamma:        0.45 (gAMA)\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  resolution:   2835 x 2835 pixels a metre (72.01 x 72.01 dpi)\n"), std::string::npos);
    const std::string piped = Output("cat '" + Path("a.png") + "' | " DIBTOOL_PATH " info -");
    EXPECT_NE(
        piped.find("  chunks:       IHDR, gAMA, PLTE, pHYs, IDAT (a stream is read no further than its image data)\n"),
        std::string::npos)
        << piped;

    const std::vector<std::uint8_t> png = test_files::ReadBytes(Path("a.png"));
    // IEND is 12 bytes: length, type and CRC, four each. Losing the last two cuts into the CRC but
    // leaves the type readable, which is why the lenient run still lists IEND.
    std::vector<std::uint8_t> cut(png.begin(), png.end() - 2);
    test_files::WriteBytes(Path("cut.png"), cut);
    const auto strict = RunDibtool({"info", Path("cut.png")});
    EXPECT_EQ(strict.exit_code, 1);
    EXPECT_NE(strict.err.find(Path("cut.png") + ": is cut short inside its IEND chunk (--lenient describes"),
              std::string::npos)
        << strict.err;
    const auto lenient = RunDibtool({"info", "--lenient", Path("cut.png")});
    EXPECT_EQ(lenient.exit_code, 0) << lenient.err;
    EXPECT_NE(lenient.out.find("  chunks:       IHDR, gAMA, PLTE, pHYs, IDAT, IEND\n"), std::string::npos)
        << lenient.out;
    // The lenient run succeeds but must still report the damage on standard error.
    EXPECT_NE(lenient.err.find("the chunks before are described"), std::string::npos) << lenient.err;

    std::vector<std::uint8_t> first = png;
    // Byte 12 comes after the 8-byte signature and the 4-byte length, so the type reads XHDR.
    first[12] = 'X';  // IHDR's type
    test_files::WriteBytes(Path("first.png"), first);
    EXPECT_NE(RunDibtool({"info", Path("first.png")}).err.find("its first chunk is XHDR, not IHDR"), std::string::npos);
    std::vector<std::uint8_t> huge = png;
    // PNG lengths are big-endian, so this sets the top bit: 13 becomes 0x8000000D, or 2147483648 +
    // 13 = 2147483661, beyond the 2^31 - 1 that PNG allows.
    huge[8] = 0x80;  // IHDR's length
    test_files::WriteBytes(Path("huge.png"), huge);
    EXPECT_NE(RunDibtool({"info", Path("huge.png")}).err.find("its IHDR chunk claims 2147483661 bytes"),
              std::string::npos);
}

}  // namespace
