// dibtool never loses a user's file in a batch or to a signal: a batch input whose output name
// was already written, or whose output would replace an input, is refused; SIGINT, SIGTERM and
// SIGHUP while an output is written leave the old file and no temporary, and exit 128 + N.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dibtool_support.h"
#include "support/test_files.h"

namespace {

using dibtool_test::BackgroundRun;
using dibtool_test::MakeBmp;
using dibtool_test::MakePicture;
using dibtool_test::RunDibtool;
using dibtool_test::RunOptions;

const std::vector<std::uint32_t> kTable = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

// Every name under `root`, folders with a trailing slash, hidden ones included: what a run left.
std::vector<std::string> Tree(const std::filesystem::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        names.push_back(std::filesystem::relative(entry.path(), root).string() +
                        (entry.is_directory() && !entry.is_symlink() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The user's files of every case: two folders with the same names in them, a folder of
// outputs and a link to the first folder. Each picture differs, so an output shows its source.
std::map<std::string, std::vector<std::uint8_t>> MakeUserFiles(const test_files::ScratchDir& scratch) {
    std::filesystem::create_directory(scratch.Path("x"));
    std::filesystem::create_directory(scratch.Path("y"));
    std::filesystem::create_directory(scratch.Path("out"));
    std::filesystem::create_directory_symlink("x", scratch.Path("alias"));
    test_files::WriteBytes(scratch.Path("x/a.bmp"), MakeBmp(MakePicture(33, 20, kTable), 8, kTable));
    test_files::WriteBytes(scratch.Path("y/a.bmp"), MakeBmp(MakePicture(7, 5, {}), 24, {}));
    test_files::WriteBytes(scratch.Path("y/b.bmp"), MakeBmp(MakePicture(9, 4, {}), 24, {}));
    test_files::WriteBytes(scratch.Path("png.bmp"), MakeBmp(MakePicture(12, 6, {}), 24, {}));
    EXPECT_EQ(RunDibtool({"convert", scratch.Path("png.bmp").string(), scratch.Path("x/a.png").string()}).exit_code, 0);
    std::filesystem::remove(scratch.Path("png.bmp"));
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const char* name : {"x/a.bmp", "x/a.png", "y/a.bmp", "y/b.bmp"}) {
        files[name] = test_files::ReadBytes(scratch.Path(name));
    }
    return files;
}

struct Clash {
    const char* name;
    std::vector<std::string> arguments;          // after "convert -o": the folder, then the inputs
    std::vector<std::string> options;            // before the folder, and for each input converted alone
    std::vector<std::string> errors;             // standard error, line by line
    std::map<std::string, std::string> outputs;  // each output written, and the input it is made from
};

// A batch's outputs are each the file a conversion of their input alone gives; an input refused
// is named with the other input, the others are converted, and every user's file stays.
TEST(DibtoolBatch, ACollisionIsRefusedNamingBothInputs) {
    const Clash cases[] = {
        {"the same name in two folders",
         {"out", "x/a.bmp", "y/a.bmp"},
         {},
         {"dibtool: y/a.bmp: not converted: its output out/a.bmp was written from x/a.bmp earlier in this batch",
          "dibtool: 1 of 2 files not converted"},
         {{"out/a.bmp", "x/a.bmp"}}},
        {"the others still converted",
         {"out", "x/a.bmp", "y/a.bmp", "y/b.bmp"},
         {},
         {"dibtool: y/a.bmp: not converted: its output out/a.bmp was written from x/a.bmp earlier in this batch",
          "dibtool: 1 of 3 files not converted"},
         {{"out/a.bmp", "x/a.bmp"}, {"out/b.bmp", "y/b.bmp"}}},
        {"one stem with two extensions",
         {"out", "x/a.bmp", "x/a.png"},
         {},
         {"dibtool: x/a.png: not converted: its output out/a.bmp was written from x/a.bmp earlier in this batch",
          "dibtool: 1 of 2 files not converted"},
         {{"out/a.bmp", "x/a.bmp"}}},
        {"one stem with two extensions, to PNG",
         {"out", "x/a.png", "x/a.bmp"},
         {"--to", "png"},
         {"dibtool: x/a.bmp: not converted: its output out/a.png was written from x/a.png earlier in this batch",
          "dibtool: 1 of 2 files not converted"},
         {{"out/a.png", "x/a.png"}}},
        {"one input twice",
         {"out", "y/b.bmp", "y/b.bmp"},
         {},
         {"dibtool: y/b.bmp: not converted: its output out/b.bmp was written from y/b.bmp earlier in this batch",
          "dibtool: 1 of 2 files not converted"},
         {{"out/b.bmp", "y/b.bmp"}}},
        {"an input that is its own output",
         {"x", "x/a.bmp"},
         {},
         {"dibtool: x/a.bmp: not converted: its output x/a.bmp is this input itself",
          "dibtool: 1 of 1 files not converted"},
         {}},
        {"an input that is its own output through a link",
         {"alias", "x/a.bmp"},
         {},
         {"dibtool: x/a.bmp: not converted: its output alias/a.bmp is this input itself",
          "dibtool: 1 of 1 files not converted"},
         {}},
        {"an output that is a later input",
         {"x", "y/a.bmp", "x/a.png"},
         {"--to", "png"},
         {"dibtool: y/a.bmp: not converted: its output x/a.png would replace x/a.png, an input of this batch",
          "dibtool: x/a.png: not converted: its output x/a.png is this input itself",
          "dibtool: 2 of 2 files not converted"},
         {}},
        {"an output that is an earlier input",
         {"x", "x/a.bmp", "y/a.bmp"},
         {},
         {"dibtool: x/a.bmp: not converted: its output x/a.bmp is this input itself",
          "dibtool: y/a.bmp: not converted: its output x/a.bmp would replace x/a.bmp, an input of this batch",
          "dibtool: 2 of 2 files not converted"},
         {}},
        {"no collision",
         {"out", "x/a.bmp", "y/b.bmp"},
         {"--to", "png"},
         {},
         {{"out/a.png", "x/a.bmp"}, {"out/b.png", "y/b.bmp"}}},
    };
    for (const Clash& clash : cases) {
        SCOPED_TRACE(clash.name);
        test_files::ScratchDir scratch;
        const auto userFiles = MakeUserFiles(scratch);
        const std::vector<std::string> before = Tree(scratch.Path(""));
        std::vector<std::string> arguments{"convert"};
        arguments.insert(arguments.end(), clash.options.begin(), clash.options.end());
        arguments.push_back("-o");
        arguments.insert(arguments.end(), clash.arguments.begin(), clash.arguments.end());
        const auto run = RunDibtool(arguments, RunOptions{{}, 0, scratch.Path("").string()});

        EXPECT_EQ(run.exit_code, clash.errors.empty() ? 0 : 1);
        std::string errors;
        for (const std::string& line : clash.errors) errors += line + "\n";
        EXPECT_EQ(run.err, errors);
        // Every user's file as it was; nothing beside the outputs, no temporary left.
        for (const auto& [name, bytes] : userFiles) {
            EXPECT_EQ(test_files::ReadBytes(scratch.Path(name)), bytes) << name;
        }
        std::vector<std::string> expected = before;
        for (const auto& output : clash.outputs) expected.push_back(output.first);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Tree(scratch.Path("")), expected);

        // Each output is the file that the conversion of its input alone makes.
        for (const auto& [output, input] : clash.outputs) {
            SCOPED_TRACE(output);
            test_files::ScratchDir alone;
            const std::string single = alone.Path(std::filesystem::path(output).filename().string()).string();
            std::vector<std::string> one{"convert"};
            one.insert(one.end(), clash.options.begin(), clash.options.end());
            one.push_back(scratch.Path(input).string());
            one.push_back(single);
            ASSERT_EQ(RunDibtool(one).exit_code, 0);
            const auto written = test_files::ReadBytes(scratch.Path(output));
            EXPECT_FALSE(written.empty());
            EXPECT_EQ(written, test_files::ReadBytes(single));
        }
    }
}

// A directory that cannot take the outputs is one error, before any input is read (a missing
// input would say so): not the same error once for each input.
TEST(DibtoolBatch, AnOutputDirectoryThatIsNotThereIsOneErrorBeforeAnyInput) {
    const std::pair<const char*, const char*> cases[] = {
        {"nodir", "dibtool: nodir: cannot write into the directory: No such file or directory\n"},
        {"x/a.bmp", "dibtool: x/a.bmp: is not a directory to write into\n"},
        {"x/a.bmp/sub", "dibtool: x/a.bmp/sub: cannot write into the directory: Not a directory\n"},
    };
    for (const auto& [directory, error] : cases) {
        SCOPED_TRACE(directory);
        test_files::ScratchDir scratch;
        MakeUserFiles(scratch);
        const std::vector<std::string> before = Tree(scratch.Path(""));
        std::vector<std::string> arguments{"convert", "-o", directory, "missing.bmp"};
        for (int i = 0; i < 50; ++i) arguments.push_back(i % 2 == 0 ? "x/a.bmp" : "y/b.bmp");
        const auto run = RunDibtool(arguments, RunOptions{{}, 0, scratch.Path("").string()});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, error);
        EXPECT_EQ(Tree(scratch.Path("")), before);
    }
}

// The hidden new files beside `target` (".NAME.XXXXXX").
std::vector<std::string> Temporaries(const std::filesystem::path& target) {
    std::vector<std::string> found;
    const std::string prefix = "." + target.filename().string() + ".";
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) found.push_back(name);
    }
    return found;
}

// Waits for the first write into a new file beside `target` in the folder `watch` watches; false
// when the run ended first or a minute passed.
bool WaitForFirstWrite(int watch, const std::filesystem::path& target, const BackgroundRun& run) {
    const std::string prefix = "." + target.filename().string() + ".";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    alignas(inotify_event) char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0) {
            if (!run.Running()) return false;
            continue;
        }
        const ssize_t got = read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; got > 0 && at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && std::string(event->name).rfind(prefix, 0) == 0) return true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return false;
}

// A signal while a large PNG is encoded and written: the handler removes the new file, the old
// one stays, and the exit code is 128 + N. A run that the signal reached only after its rename
// (the whole window is its encoding, a fraction of a second) proves nothing and is run again.
TEST(DibtoolSignals, ASignalWhileWritingLeavesTheOldFileAndNoTemporary) {
    test_files::ScratchDir scratch;
    const std::filesystem::path input = scratch.Path("big.bmp");
    const std::filesystem::path target = scratch.Path("old.png");
    test_files::WriteBytes(input, MakeBmp(MakePicture(3000, 2000, {}), 24, {}));
    test_files::ScratchDir alone;
    ASSERT_EQ(RunDibtool({"convert", input.string(), alone.Path("new.png").string()}).exit_code, 0);
    const std::vector<std::uint8_t> converted = test_files::ReadBytes(alone.Path("new.png"));
    const std::vector<std::uint8_t> old(100, 0x5A);

    const std::pair<int, const char*> kSignals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const auto& [number, name] : kSignals) {
        SCOPED_TRACE(name);
        bool reachedWhileWriting = false;
        for (int attempt = 0; attempt < 3 && !reachedWhileWriting; ++attempt) {
            test_files::WriteBytes(target, old);
            const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, scratch.Path("").c_str(), IN_MODIFY), 0);
            BackgroundRun run({"convert", input.string(), target.string()});
            const bool writing = WaitForFirstWrite(watch, target, run);
            close(watch);
            ASSERT_TRUE(writing) << "dibtool never wrote its new file";
            ASSERT_EQ(kill(run.Pid(), number), 0);
            const auto result = run.Wait();

            EXPECT_EQ(result.signal, 0);
            EXPECT_TRUE(result.exit_code == 128 + number || result.exit_code == 0) << result.exit_code;
            EXPECT_EQ(Temporaries(target), std::vector<std::string>{});
            const auto left = test_files::ReadBytes(target);
            reachedWhileWriting = left == old;
            if (reachedWhileWriting) {
                EXPECT_EQ(result.exit_code, 128 + number);
                EXPECT_EQ(result.err, "");
            } else {
                EXPECT_EQ(left, converted) << "neither the old file nor the new one";
            }
        }
        EXPECT_TRUE(reachedWhileWriting) << "three runs ended before the signal reached them";
    }
    EXPECT_EQ(Tree(scratch.Path("")), (std::vector<std::string>{"big.bmp", "old.png"}));
}

// A signal ignored when dibtool starts (nohup) stays ignored: the conversion goes on to its end.
TEST(DibtoolSignals, AnIgnoredHangUpStaysIgnored) {
    test_files::ScratchDir scratch;
    const std::filesystem::path input = scratch.Path("big.bmp");
    const std::filesystem::path target = scratch.Path("old.png");
    test_files::WriteBytes(input, MakeBmp(MakePicture(3000, 2000, {}), 24, {}));
    test_files::WriteBytes(target, std::vector<std::uint8_t>(100, 0x5A));
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, scratch.Path("").c_str(), IN_MODIFY), 0);
    BackgroundRun run({"convert", input.string(), target.string()}, RunOptions{{}, 0, {}, {SIGHUP}});
    const bool writing = WaitForFirstWrite(watch, target, run);
    close(watch);
    ASSERT_TRUE(writing);
    ASSERT_EQ(kill(run.Pid(), SIGHUP), 0);
    const auto result = run.Wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(Tree(scratch.Path("")), (std::vector<std::string>{"big.bmp", "old.png"}));
    EXPECT_NE(test_files::ReadBytes(target), std::vector<std::uint8_t>(100, 0x5A));
}

}  // namespace
