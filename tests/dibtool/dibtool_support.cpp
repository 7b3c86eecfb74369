// Helpers of the dibtool tests: running the built tool, reading pixels back (PPM, PNG, Pillow)
// and making small BMP files of our own.
#include "dibtool_support.h"

#include <fcntl.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>

#include "support/dib_rows.h"
#include "support/little_endian.h"
#include "support/test_files.h"

// Runs programs as child processes with their standard streams in scratch files, and moves
// pictures between files, pixel vectors and BMP bytes. A run has two halves: Start forks and
// execs, then Finish reaps the child and reads its output back, so the stream directory has to
// outlive both. Spawn does the two in one call, while BackgroundRun holds the process id and the
// directory between them. The readers deliver rows from the top with the channels in red, green,
// blue order, which lets DifferingPixels compare pictures from different decoders. MakePicture and
// MakeBmp choose table colours through the same nearest-colour search.
extern char** environ;

namespace dibtool_test {
namespace {

// A file that cannot be opened reads as an empty string, so a child that stopped before creating
// its output file gives empty text, not an error.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts a program with its standard input, output and error in files of `streams`.
int Start(const std::vector<std::string>& command, const RunOptions& options, const std::filesystem::path& streams) {
    // The path strings are built before the fork, so the child only has to call c_str() on them
    // and needs no allocation.
    const std::string inPath = (streams / "in").string();
    const std::string outPath = (streams / "out").string();
    const std::string errPath = (streams / "err").string();
    test_files::WriteBytes(inPath, options.input);
    // The pointers borrow the strings of `command`, which must stay unchanged until the fork has
    // given the child its own copy.
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The runner's environment with the options' entries in place of its own of their names, made
    // before the fork: the child may only make async-signal-safe calls.
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // An entry without '=' counts as a name as a whole, because find then returns npos. The
        // '=' added for the comparison keeps a name from matching a longer one: a given PATH_X=1
        // does not replace PATH.
        const std::string_view name = std::string_view(*entry).substr(0, std::string_view(*entry).find('='));
        const bool replaced =
            std::any_of(options.environment.begin(), options.environment.end(),
                        [&](const std::string& given) { return given.starts_with(std::string(name) + "="); });
        if (!replaced) envp.push_back(*entry);
    }
    for (const std::string& given : options.environment) envp.push_back(const_cast<char*>(given.c_str()));
    envp.push_back(nullptr);
    // A failed fork returns -1, which goes to the caller as it is; Finish and BackgroundRun do no
    // waiting or killing for such a value.
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        const auto redirect = [](const char* path, int descriptor, int flags) {
            const int opened = open(path, flags, 0644);
            // A failed setup step ends the child with 127, the same code as a failed exec, so the
            // caller sees it as an exit code.
            if (opened < 0 || dup2(opened, descriptor) < 0) _exit(127);
            close(opened);
        };
        redirect(inPath.c_str(), 0, O_RDONLY);
        redirect(outPath.c_str(), 1, O_WRONLY | O_CREAT | O_TRUNC);
        redirect(errPath.c_str(), 2, O_WRONLY | O_CREAT | O_TRUNC);
        // A runner started in the background by a shell ignores SIGINT, and its children with it.
        for (const int number : {SIGINT, SIGTERM, SIGHUP}) signal(number, SIG_DFL);
        // This comes after the defaults are restored, so a signal named in both lists ends up
        // ignored. An ignored signal stays ignored across exec.
        for (const int number : options.ignored) signal(number, SIG_IGN);
        // The signal mask is inherited through fork and exec; without the empty mask, a signal
        // blocked in the runner would stay pending in the program.
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        if (options.file_size_limit != 0) {
            // Standard output and error are regular files here, so the limit holds for them as
            // well as for files the program creates.
            const rlimit limit{options.file_size_limit, options.file_size_limit};
            signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        }
        // The directory changes only after the streams are open, so relative stream paths still
        // resolve from the runner's directory. A relative program path resolves from the new one,
        // and execve does not search PATH.
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(127);
        execve(argv[0], argv.data(), envp.data());
        // _exit skips the exit handlers and stdio buffers copied from the runner, which would
        // otherwise run or be flushed twice.
        _exit(127);
    }
    return pid;
}

// Waits for a program that Start started; -1 as the exit code when it did not exit.
RunResult Finish(int pid, const std::filesystem::path& streams) {
    RunResult result;
    if (pid > 0) {
        int status = 0;
        // A signal handled by the runner can interrupt the wait. Without the retry, status would
        // still be 0 and read as a normal exit with code 0.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
        // A child ended by SIGKILL gives signal 9 and leaves exit_code at -1.
        if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    }
    // The files are read only after the child has been reaped, when it can write no more to them.
    result.out = ReadText(streams / "out");
    result.err = ReadText(streams / "err");
    return result;
}

// Runs a program with its standard output and error sent to files; -1 when it did not exit.
RunResult Spawn(const std::vector<std::string>& command, const RunOptions& options = {}) {
    test_files::ScratchDir scratch;
    return Finish(Start(command, options, scratch.Path("")), scratch.Path(""));
}

std::vector<std::string> DibtoolCommand(const std::vector<std::string>& arguments) {
    // Every run must free every platform handle it made: the tests' dibtool exits with 3 otherwise.
    std::vector<std::string> command{DIBTOOL_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// Squared distance over the three low bytes; the top byte is ignored. 0x00FF0000 and 0x00FE0002
// give 1 + 0 + 4 = 5, and the largest result, 3 * 255 * 255 = 195075, fits easily.
std::uint32_t Distance(std::uint32_t a, std::uint32_t b) {
    std::uint32_t sum = 0;
    for (unsigned shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        sum += static_cast<std::uint32_t>(d * d);
    }
    return sum;
}

// The strict comparison keeps the lowest index on a tie. An empty table also gives 0, which is
// then no valid index, so a caller that looks the entry up must check for that first.
std::size_t NearestIndex(std::uint32_t colour, const std::vector<std::uint32_t>& table) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (Distance(colour, table[i]) < Distance(colour, table[best])) best = i;
    }
    return best;
}

using test_bytes::Put16;
using test_bytes::Put32;

}  // namespace

RunResult RunDibtool(const std::vector<std::string>& arguments, const RunOptions& options) {
    return Spawn(DibtoolCommand(arguments), options);
}

// streams_ is declared before pid_, so the directory exists when Start runs, and it is destroyed
// only after the destructor's body has waited.
BackgroundRun::BackgroundRun(const std::vector<std::string>& arguments, const RunOptions& options)
    : pid_(Start(DibtoolCommand(arguments), options, streams_.Path(""))) {}

BackgroundRun::~BackgroundRun() {
    // Without this check, kill would be given -1 after a finished Wait, which signals all
    // processes the runner may signal.
    if (pid_ <= 0) return;
    // SIGKILL cannot be ignored or caught, so the wait that follows ends even for a run started
    // with ignored signals.
    kill(pid_, SIGKILL);
    Wait();
}

bool BackgroundRun::Running() const {
    if (pid_ <= 0) return false;
    siginfo_t info{};
    // WNOHANG returns 0 with si_pid still 0 while the child runs. WNOWAIT leaves an ended child
    // uncollected, so Wait can still get its status.
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// pid_ becomes -1 before the wait, so the process is reaped once. A second call returns exit code
// -1 with the same output text.
RunResult BackgroundRun::Wait() { return Finish(std::exchange(pid_, -1), streams_.Path("")); }

std::optional<Image> ReadPixelFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic;
    Image image;
    if (magic == "P6") {
        int maxval = 0;
        in >> image.width >> image.height >> maxval;
        // maxval stays 0 when the header breaks off early, so this also rejects a header with
        // missing numbers.
        if (maxval != 255) return std::nullopt;
    } else if (magic == "P7") {
        std::string key;
        int depth = 0;
        // The header is read as pairs of a key and one word. If the file ends before ENDHDR the
        // loop stops too, and the stream check below rejects it.
        while (in >> key && key != "ENDHDR") {
            if (key == "WIDTH")
                in >> image.width;
            else if (key == "HEIGHT")
                in >> image.height;
            else if (key == "DEPTH")
                in >> depth;
            else
                in >> key;  // MAXVAL, TUPLTYPE values
        }
        if (depth != 3) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Exactly one byte is taken, since the first pixel bytes may themselves have white-space
    // values.
    in.get();  // the single white-space byte before the pixels
    if (!in || image.width <= 0 || image.height <= 0) return std::nullopt;
    image.rgb.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3);
    in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()));
    // A file with too few pixel bytes is refused; bytes after the last pixel are ignored.
    if (in.gcount() != static_cast<std::streamsize>(image.rgb.size())) return std::nullopt;
    return image;
}

namespace {

// Reads a PNG with libpng into `pixels` in its simplified API's `format`; false when it cannot.
bool ReadPngAs(const std::filesystem::path& path, png_uint_32 format, int& width, int& height,
               std::vector<std::uint8_t>& pixels) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    // The format must be set between the two libpng calls: beginning the read fills in the file's
    // own format, and both the buffer size and the conversion follow the one set here.
    png.format = format;
    width = static_cast<int>(png.width);
    height = static_cast<int>(png.height);
    pixels.resize(PNG_IMAGE_SIZE(png));
    // With no background given, removing an alpha channel composites onto the buffer's contents,
    // which are zero, so black, when the caller passes an empty vector. Stride 0 means rows
    // without padding.
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    return true;
}

}  // namespace

std::optional<Image> ReadPng(const std::filesystem::path& path) {
    Image image;
    if (!ReadPngAs(path, PNG_FORMAT_RGB, image.width, image.height, image.rgb)) return std::nullopt;
    return image;
}

std::optional<RgbaImage> ReadPngRgba(const std::filesystem::path& path) {
    RgbaImage image;
    if (!ReadPngAs(path, PNG_FORMAT_RGBA, image.width, image.height, image.rgba)) return std::nullopt;
    return image;
}

std::optional<Image> DecodeWithPillow(const std::filesystem::path& bmp, bool* failed) {
    if (failed != nullptr) *failed = false;
    test_files::ScratchDir scratch;
    const std::string ppm = scratch.Path("pillow.ppm").string();
    const RunResult run = Spawn({"/usr/bin/python3", DIBTOOL_TEST_DIR "/pillow_to_ppm.py", bmp.string(), ppm});
    if (run.exit_code == 3) return std::nullopt;  // no Pillow
    if (run.exit_code != 0) {
        // Any other exit code arrives here, as does -1 when the process was ended by a signal.
        if (failed != nullptr) *failed = true;
        return std::nullopt;
    }
    return ReadPixelFile(ppm);
}

std::size_t DifferingPixels(const Image& a, const Image& b) {
    const std::size_t pixels = a.rgb.size() / 3;
    // One more than the pixel count cannot be mistaken for a real result, and is not 0 even when
    // `a` is empty: a 2 by 2 `a` gives 5.
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return pixels + 1;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        if (std::memcmp(&a.rgb[3 * i], &b.rgb[3 * i], 3) != 0) ++differing;
    }
    return differing;
}

std::vector<std::uint8_t> MakeBmp(const Image& image, int bitCount, const std::vector<std::uint32_t>& table) {
    const auto width = static_cast<std::size_t>(image.width);
    const auto height = static_cast<std::size_t>(image.height);
    // The whole table becomes the palette, so it may hold at most 2 to the power of bitCount
    // entries; a larger index would spill into the bits of neighbouring pixels.
    const std::size_t colours = bitCount <= 8 ? table.size() : 0;
    const std::size_t stride = test_rows::DibRowLength(width, static_cast<std::uint64_t>(bitCount));
    // The pixels follow the 14-byte file header, the 40-byte info header and four bytes for each
    // palette entry: 62 for two colours.
    const auto offBits = static_cast<std::uint32_t>(14 + 40 + 4 * colours);
    std::vector<std::uint8_t> out{'B', 'M'};
    Put32(out, offBits + static_cast<std::uint32_t>(stride * height));
    Put32(out, 0);
    Put32(out, offBits);
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(image.width));
    // A positive height marks the rows as stored bottom-up, which the row loop below has to match.
    Put32(out, static_cast<std::uint32_t>(image.height));
    Put16(out, 1);
    Put16(out, static_cast<std::uint16_t>(bitCount));
    Put32(out, 0);
    Put32(out, static_cast<std::uint32_t>(stride * height));
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, static_cast<std::uint32_t>(colours));
    Put32(out, 0);
    for (std::size_t i = 0; i < colours; ++i) Put32(out, table[i]);  // 0x00RRGGBB is B, G, R, 0
    // The test comes before the decrement, so row 0 is still written and the unsigned counter ends
    // the loop without wrapping into it.
    for (std::size_t row = height; row-- > 0;) {
        // Starting from zero matters twice: indices are ORed in, and the padding bytes at the
        // row's end stay 0.
        std::vector<std::uint8_t> bits(stride, 0);
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* p = &image.rgb[(row * width + x) * 3];
            const std::uint32_t colour = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
            if (bitCount == 24) {
                bits[3 * x] = p[2];
                bits[3 * x + 1] = p[1];
                bits[3 * x + 2] = p[0];
                continue;
            }
            const std::size_t index = NearestIndex(colour, table);
            const std::size_t bitPosition = x * static_cast<std::size_t>(bitCount);
            // The leftmost pixel takes the highest bits of its byte. At 4 bits, x = 2 starts at
            // bit 8 and shifts by 4, and x = 3 starts at bit 12 and shifts by 0, both in byte 1.
            // At 1 bit, x = 10 lands in byte 1 with shift 5.
            const auto shift = static_cast<unsigned>(8 - bitCount - static_cast<int>(bitPosition % 8));
            bits[bitPosition / 8] = static_cast<std::uint8_t>(bits[bitPosition / 8] | (index << shift));
        }
        out.insert(out.end(), bits.begin(), bits.end());
    }
    return out;
}

Image MakePicture(int width, int height, const std::vector<std::uint32_t>& table) {
    Image image{width, height, {}};
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The generator steps for each pixel, also outside the noise area, and relies on
            // unsigned wrap-around. The fixed start value makes equal arguments give equal
            // pictures.
            noise = noise * 1103515245u + 12345u;
            std::uint32_t colour = 0;
            // The picture splits into vertical thirds: at width 9, columns 0 to 2 are flat, 3 to 5
            // gradient and 6 to 8 noise. At width 1 the only column is noise.
            if (x < width / 3) {
                colour = y < height / 2 ? 0x00FF0000 : 0x000000FF;  // flat areas
            } else if (x < 2 * width / 3) {
                // At width 90 the level climbs from 85 at x = 30 to 167 at x = 59, while blue
                // falls from 170 to 88.
                const auto level = static_cast<std::uint32_t>(255 * x / width);
                colour = (level << 16) | (level << 8) | (255 - level);  // a gradient
            } else {
                // The low byte is dropped because the low bits of such a generator repeat after
                // short periods.
                colour = (noise >> 8) & 0x00FFFFFF;  // noise
            }
            // Snapping to the table here means MakeBmp with the same table finds each colour at
            // distance 0 and stores it without loss.
            if (!table.empty()) colour = table[NearestIndex(colour, table)];
            image.rgb.push_back(static_cast<std::uint8_t>(colour >> 16));
            image.rgb.push_back(static_cast<std::uint8_t>(colour >> 8));
            image.rgb.push_back(static_cast<std::uint8_t>(colour));
        }
    }
    return image;
}

}  // namespace dibtool_test
