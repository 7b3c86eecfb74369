// dibtool info of a PNG file: its IHDR, the chunks that say how to show it, and the list of
// its chunks, read chunk by chunk without decoding the image.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_description.h"
#include "notes.h"
#include "png_files.h"
#include "tool_error.h"

namespace dibtool {
namespace {

// The most of a chunk's data read to describe it: every chunk described fits (a palette takes
// 768 bytes; of a profile only its name is shown).
constexpr std::size_t kChunkDataRead = 1024;
// The PNG limit of 2^31 - 1 on a chunk's length. ReadChunks refuses a larger claim before it sizes
// a buffer or works out an offset from it.
constexpr std::uint32_t kLongestChunk = 0x7FFFFFFF;

// PNG integers have their high byte first: 00 00 01 00 gives 256. Each byte is widened to 32
// unsigned bits before its shift, since a first byte of 0x80 or more would otherwise reach the
// sign bit of an int.
std::uint32_t Read32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}
// Does not check that four bytes are there from `at`; callers test the size of the chunk's data
// first.
std::uint32_t Read32(const std::vector<std::uint8_t>& bytes, std::size_t at) { return Read32(bytes.data() + at); }

// `length` is what the chunk's header claims and may be far more than `data` holds. Sizes shown to
// the user come from `length`; code that indexes `data` must test data.size().
struct Chunk {
    std::string type;
    std::uint32_t length = 0;
    std::vector<std::uint8_t> data;  // its first kChunkDataRead bytes
};

// A run of chunks of one type, as the list shows them.
struct ChunkRun {
    std::string type;
    std::size_t count = 0;
};

// ReadChunks returns with exactly one of `ended`, `stopped` and `cut` set.
struct PngChunks {
    std::vector<ChunkRun> runs;
    // Empty when the walk met no such chunk before it ended, or when the input broke off inside
    // it.
    std::optional<Chunk> ihdr, plte, trns, phys, gama, chrm, srgb, iccp;
    bool ended = false;    // the IEND chunk was read
    bool stopped = false;  // a stream, left at its image data
    // Worded to follow "is cut short " in DescribePng's messages.
    std::string cut;       // where a file cut short ends, when it is
};

// The chunk type as a message can show it.
std::string Printable(const std::uint8_t* type) {
    std::string text;
    // A space counts as unprintable too. A replaced byte cannot turn an odd type into a known one,
    // because no type compared here contains '?'.
    for (int i = 0; i < 4; ++i) text += type[i] >= 0x21 && type[i] <= 0x7E ? static_cast<char>(type[i]) : '?';
    return text;
}

// Keeps the first chunk of each type that the description reads.
void Keep(PngChunks& chunks, const Chunk& chunk) {
    struct Slot {
        const char* type;
        std::optional<Chunk>* chunk;
    };
    // The slots point into `chunks`, so one loop both finds the type and stores the copy.
    const Slot slots[] = {{"IHDR", &chunks.ihdr}, {"PLTE", &chunks.plte}, {"tRNS", &chunks.trns},
                          {"pHYs", &chunks.phys}, {"gAMA", &chunks.gama}, {"cHRM", &chunks.chrm},
                          {"sRGB", &chunks.srgb}, {"iCCP", &chunks.iccp}};
    for (const Slot& slot : slots) {
        // The inner * reaches the optional itself, and a filled one is left alone, so a repeated
        // chunk does not replace the first.
        if (chunk.type == slot.type && !*slot.chunk) *slot.chunk = chunk;
    }
}

// Walks the chunks from behind the signature to IEND; a stream stops at its image data, which it
// does not read.
PngChunks ReadChunks(Input& input, const std::string& name) {
    PngChunks chunks;
    std::size_t at = kPngSignatureBytes;
    for (;;) {
        std::uint8_t head[8];
        const std::size_t got = input.ReadAt(at, sizeof head, head);
        if (got < sizeof head) {
            chunks.cut = got == 0 && at == kPngSignatureBytes ? "after its signature" : "inside a chunk's header";
            return chunks;
        }
        Chunk chunk;
        chunk.type = Printable(head + 4);
        chunk.length = Read32(head);
        if (chunk.length > kLongestChunk) {
            throw InputError(name, "is a damaged PNG file: its " + chunk.type + " chunk claims " +
                                       std::to_string(chunk.length) + " bytes");
        }
        // No run exists until the first chunk has been counted, so this test concerns that chunk
        // alone.
        if (chunks.runs.empty() && chunk.type != "IHDR") {
            throw InputError(name, "is a damaged PNG file: its first chunk is " + chunk.type + ", not IHDR");
        }
        // Only neighbours share a run: IDAT, IDAT, tEXt, IDAT makes three runs, with counts 2, 1
        // and 1. A new run starts at 0 because the next line counts its first chunk as well.
        if (chunks.runs.empty() || chunks.runs.back().type != chunk.type) chunks.runs.push_back({chunk.type, 0});
        ++chunks.runs.back().count;
        // Comes after the counting, so that the list still shows the IDAT the stream stopped at,
        // and before the read of its data.
        if (chunk.type == "IDAT" && input.IsStream()) {
            chunks.stopped = true;
            return chunks;
        }
        // A chunk of 5000 bytes has 1024 read here; the rest is passed over when `at` moves to
        // `end`.
        chunk.data.resize(std::min<std::size_t>(chunk.length, kChunkDataRead));
        const std::size_t data = input.ReadAt(at + sizeof head, chunk.data.size(), chunk.data.data());
        const std::optional<std::size_t> length = input.Length();
        // An IHDR at offset 8 with 13 bytes of data ends at 8 + 8 + 13 + 4 = 33, where the next
        // chunk's header starts.
        const std::size_t end = at + sizeof head + chunk.length + 4;  // the data and the CRC
        // The first 1024 bytes can be present while the rest of a long chunk is missing, so the
        // input's length is compared too when it is known.
        if (data < chunk.data.size() || (length && *length < end)) {
            chunks.cut = "inside its " + chunk.type + " chunk";
            return chunks;
        }
        // Reached only past the test for a cut, so a chunk found cut short appears in the runs but
        // is not described.
        Keep(chunks, chunk);
        if (chunk.type == "IEND") {
            chunks.ended = true;
            return chunks;
        }
        at = end;
    }
}

// Types 1 and 5 are not defined by PNG and take the default, as does anything above 6.
std::string ColourTypeName(int type) {
    switch (type) {
        case 0: return "grey";
        case 2: return "RGB";
        case 3: return "palette";
        case 4: return "grey with alpha";
        case 6: return "RGB with alpha";
        default: return "unknown (" + std::to_string(type) + ")";
    }
}

// The rendering intent of an sRGB chunk.
std::string IntentName(unsigned intent) {
    constexpr const char* kIntents[] = {"perceptual", "relative colorimetric", "saturation", "absolute colorimetric"};
    // The intent is a byte from the file, so it is checked before it indexes the table; 7 is shown
    // as "7".
    return intent < 4 ? kIntents[intent] : std::to_string(intent);
}

// A PNG's fixed-point number, in hundred-thousandths.
std::string FixedPoint(std::uint32_t value) { return JsonFraction(value / 100000.0); }

void AddTransparency(Description& description, const PngChunks& chunks, int colourType) {
    if (!chunks.trns) return;
    const std::uint32_t length = chunks.trns->length;
    // For a palette image tRNS holds one alpha byte an entry, so its length is the number of
    // entries. Otherwise it names a single colour, and the JSON value is true instead of a number.
    const std::string text = colourType == 3 ? std::to_string(length) + " palette entries with alpha (tRNS)"
                                             : "one colour is transparent (tRNS)";
    description.Add("transparency", "transparency", text, colourType == 3 ? std::to_string(length) : "true");
}

void AddResolution(Description& description, const PngChunks& chunks) {
    // pHYs is two four-byte numbers and a unit byte, 9 in all. A shorter one is treated like a
    // missing one, and the JSON still gets its key, as null.
    if (!chunks.phys || chunks.phys->data.size() < 9) {
        description.Add("resolution", "resolution", "none given", "null");
        return;
    }
    const std::uint32_t x = Read32(chunks.phys->data, 0);
    const std::uint32_t y = Read32(chunks.phys->data, 4);
    // Unit 1 is the metre; with any other value the two numbers are given as a ratio. For example,
    // 2835 pixels a metre is about 72 an inch.
    const bool metres = chunks.phys->data[8] == 1;
    const std::string json =
        metres
            ? "{\"x_pixels_per_metre\": " + std::to_string(x) + ", \"y_pixels_per_metre\": " + std::to_string(y) + "}"
            : "{\"x_aspect\": " + std::to_string(x) + ", \"y_aspect\": " + std::to_string(y) + "}";
    description.Add("resolution", "resolution",
                    metres ? ResolutionText(x, y)
                           : "no unit, an aspect of " + std::to_string(x) + " : " + std::to_string(y) + " (pHYs)",
                    json);
}

void AddColourSpace(Description& description, const PngChunks& chunks) {
    if (chunks.gama && chunks.gama->data.size() >= 4) {
        // A stored 45455 stands for a gamma of 0.45455.
        const std::string gamma = FixedPoint(Read32(chunks.gama->data, 0));
        description.Add("gamma", "gamma", gamma + " (gAMA)", gamma);
    }
    // sRGB takes precedence: an ICC profile is described only without a usable sRGB chunk. gAMA
    // and cHRM are reported independently of both.
    if (chunks.srgb && !chunks.srgb->data.empty()) {
        description.Add("colour_space", "colour space", "sRGB (sRGB), intent " + IntentName(chunks.srgb->data[0]),
                        JsonString("sRGB"));
        description.AddJson("intent", JsonString(IntentName(chunks.srgb->data[0])));
    } else if (chunks.iccp) {
        const auto& data = chunks.iccp->data;
        std::string profile;
        // The profile's name comes first in iCCP, at most 79 bytes closed by a zero, with
        // compressed data behind it. The bounds stop the loop when the zero is missing or the
        // chunk is short.
        for (std::size_t i = 0; i < data.size() && i < 79 && data[i] != 0; ++i) {
            profile += data[i] >= 0x20 && data[i] <= 0x7E ? static_cast<char>(data[i]) : '?';
        }
        description.Add("colour_space", "colour space",
                        "ICC profile '" + profile + "', " + std::to_string(chunks.iccp->length) + " bytes (iCCP)",
                        JsonString("ICC profile"));
        description.AddJson("profile", JsonString(profile));
    }
    if (chunks.chrm && chunks.chrm->data.size() >= 32) {
        const char* const names[] = {"white", "red", "green", "blue"};
        std::string text;
        std::string json = "{";
        for (std::size_t i = 0; i < 4; ++i) {
            // Eight four-byte numbers, x before y for each point: red's x is at byte 8 and its y
            // at 12, hence the 32 bytes required above.
            const std::string x = FixedPoint(Read32(chunks.chrm->data, 8 * i));
            const std::string y = FixedPoint(Read32(chunks.chrm->data, 8 * i + 4));
            const std::string separator = i == 0 ? "" : ", ";
            text += separator + names[i] + " (" + x + ", " + y + ")";
            json += separator + "\"" + names[i] + "\": [" + x + ", " + y + "]";
        }
        description.Add("chromaticities", "chromaticity", text + " (cHRM)", json + "}");
    }
}

void AddChunkList(Description& description, const PngChunks& chunks) {
    std::string text;
    std::string json = "[";
    for (const ChunkRun& run : chunks.runs) {
        const std::string separator = text.empty() ? "" : ", ";
        // Gives, for example, "IHDR, IDAT x 3, IEND".
        text += separator + run.type + (run.count > 1 ? " x " + std::to_string(run.count) : "");
        json += separator + "{\"type\": " + JsonString(run.type) + ", \"count\": " + std::to_string(run.count) + "}";
    }
    if (chunks.stopped) text += " (a stream is read no further than its image data)";
    description.Add("chunks", "chunks", text, json + "]");
}

}  // namespace

Description DescribePng(Input& input, const std::string& file, bool lenient) {
    const std::string name = InputName(file);
    const PngChunks chunks = ReadChunks(input, name);
    // IHDR has 13 bytes of data, and the fixed indices below, up to 12, rely on this test. It
    // precedes the lenient one, so --lenient cannot describe a file without a full IHDR.
    if (!chunks.ihdr || chunks.ihdr->data.size() < 13) {
        throw InputError(name, chunks.cut.empty() ? "is a damaged PNG file: its IHDR chunk is too short"
                                                  : "is cut short " + chunks.cut + ", before its IHDR ends");
    }
    if (!chunks.cut.empty()) {
        const std::string cut = "is cut short " + chunks.cut;
        if (!lenient) throw InputError(name, cut + " (--lenient describes the chunks before)");
        Note(name + ": " + cut + "; the chunks before are described");
    }
    const std::vector<std::uint8_t>& ihdr = chunks.ihdr->data;
    // Width and height fill bytes 0 to 7, the depth is byte 8, the colour type 9 and the interlace
    // method 12.
    const int colourType = ihdr[9];
    Description description;
    description.Add("format", "format", "PNG");
    description.AddNumber("width", "width", Read32(ihdr, 0));
    description.AddNumber("height", "height", Read32(ihdr, 4));
    description.AddNumber("bit_depth", "bit depth", ihdr[8], ihdr[8] == 1 ? " bit a sample" : " bits a sample");
    description.Add("colour_type", "colour type", ColourTypeName(colourType) + " (" + std::to_string(colourType) + ")",
                    JsonString(ColourTypeName(colourType)));
    description.AddJson("png_colour_type", std::to_string(colourType));
    description.Add("interlace", "interlace",
                    ihdr[12] == 1   ? "Adam7"
                    : ihdr[12] == 0 ? "none"
                                    : std::to_string(ihdr[12]));
    // Three bytes an entry, so 768 bytes are 256 colours. Not tied to colour type 3, since an RGB
    // image may carry a suggested palette.
    if (chunks.plte) description.AddNumber("colours", "colours", chunks.plte->length / 3, " in the palette (PLTE)");
    AddTransparency(description, chunks, colourType);
    AddResolution(description, chunks);
    AddColourSpace(description, chunks);
    AddChunkList(description, chunks);
    return description;
}

}  // namespace dibtool
