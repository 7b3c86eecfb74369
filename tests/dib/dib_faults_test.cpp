// Every allocation, resize, lock, read and open that can fail, failing in turn: each operation
// gives its failure result and the reason of that call, leaks nothing and leaves no lock (the
// fixture checks); and each refusal of bad input gives its own reason, on its own thread.
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <thread>

#include "dib/dib.h"
#include "dib_images.h"
#include "dib_reasons.h"
#include "support/platform_fixture.h"
#include "support/test_files.h"

namespace {

using namespace dib_images;
using platform::testing::Call;

// Puts one operation at a time through a failure and checks the value it returns together with the
// reason it records. Sweep makes the platform's own calls fail by number, while ExpectRefusals
// feeds bad input taken from a table of Refusal entries. Both clear the recorded reason just
// before the run, because a success leaves an older reason in place and a stale one could
// otherwise satisfy the check. Handles come back as plain numbers, so 0 is the common sign of
// failure for blocks and flags alike. Images and files are prepared outside the swept operation,
// so that making them is not counted among its calls.
class DibFaultsTest : public PlatformTest {
protected:
    // Runs operation once cleanly to count its calls of each kind, then once per call with that
    // call failing. The operation gives a handle or flag (0 = failure) and frees what it got.
    // With keepsBitsOffset, DibBitsOffset must come through every failure unchanged. `reasons`
    // names the calls whose failure gives another reason than dib_reasons::ReasonOfFailing.
    void Sweep(const std::vector<Call>& calls, const std::function<int()>& operation, bool keepsBitsOffset = true,
               const std::map<Call, UINT>& reasons = {}) {
        // One clean run and then one run per counted call: an operation that locks three times
        // runs four times for GlobalLock. The operation must therefore be repeatable and leave
        // nothing behind that changes the next run. A kind it does not call has count 0 and adds
        // no failing run.
        for (const Call call : calls) {
            platform::testing::ResetCalls();
            // A fatal assertion returns from Sweep alone, so the calling test still goes on to its
            // own cleanup.
            ASSERT_NE(operation(), 0) << "clean run";
            const unsigned count = platform::testing::CallCount(call);
            for (unsigned nth = 1; nth <= count; ++nth) {
                // Counting starts afresh here, so that nth is a position within this run and not
                // within all runs so far.
                platform::testing::ResetCalls();
                SCOPED_TRACE(std::string(platform::testing::CallName(call)) + " #" + std::to_string(nth) + " failing");
                dib_reasons::ForgetReason();
                platform::testing::FailCall(call, nth);
                // Set after the clean run, which may have stored a real offset. An operation that
                // writes the offset before it fails shows up as a value other than 777.
                DibBitsOffset = 777;
                EXPECT_EQ(operation(), 0);
                const auto own = reasons.find(call);
                dib_reasons::ExpectReason(own != reasons.end() ? own->second : dib_reasons::ReasonOfFailing(call));
                if (keepsBitsOffset) {
                    EXPECT_EQ(DibBitsOffset, 777u) << platform::testing::CallName(call) << " #" << nth;
                }
            }
        }
    }
    // Turns a block into the flag Sweep wants. The argument is a copy of the handle, so its value
    // can still be returned after the free, where it serves as a number and no longer as a block.
    // In the failing runs it is 0 that is passed through.
    int Consume(PackedDib dib) {
        GlobalFree(dib);
        return dib;
    }
    // The name is the same on each call, so a path from an earlier call names the newer bytes. A
    // test that needs two files at once must write the other under a name of its own.
    std::string Write(const Bytes& bytes) {
        const std::string path = dir_.Path("in.bmp").string();
        test_files::WriteBytes(path, bytes);
        return path;
    }
    test_files::ScratchDir dir_;
};

// Five pixels at 8 bits are padded to rows of 8 bytes, so three rows take 24 bytes. The table is
// 256 colours of 3 bytes, 768 in all.
Bytes CoreFile() { return Image(CoreHeader(5, 3, 8), Pattern(768, 1), Pattern(24, 2), true); }
// Has what the core file lacks: 24 header bytes past the usual 40, a short table of 20 colours (80
// bytes) and 9 unused bytes before the bits. With the file header that makes 14 + 64 + 80 + 9 + 24
// = 191 bytes.
Bytes WideFile() {
    return Image(InfoHeader({.size = 64, .width = 5, .height = 3, .bitCount = 8, .clrUsed = 20}), Pattern(80, 3),
                 Pattern(24, 4), true, 9);
}

TEST_F(DibFaultsTest, ReadHeaderFromMemory) {
    for (const Bytes& image : {CoreFile(), WideFile()}) {
        Sweep({Call::GlobalAlloc, Call::GlobalLock}, [&] { return Consume(DibReadHeaderFromMemory(image.data())); });
    }
}

TEST_F(DibFaultsTest, FromResource) {
    const Bytes image = WideFile();
    // The record holds a view of image and not a copy, so image must live until the instance is
    // destroyed. It gives the type 500 before the name 1, while DibFromResource takes the name
    // first.
    const platform::ResourceRecord records[] = {{500, nullptr, 1, nullptr, 0, std::span<const BYTE>(image)}};
    const platform::ModuleRecord module{"faults", "", 0x030A, 0, 0, true, records, {}};
    const HINSTANCE instance = platform::CreateInstance(module);
    ASSERT_NE(instance, 0);
    // A failure behind the header reader finds DibBitsOffset already set by it.
    Sweep(
        {Call::GlobalAlloc, Call::GlobalReAlloc, Call::GlobalLock, Call::FindResource, Call::LoadResource,
         Call::LockResource},
        [&] { return Consume(DibFromResource(instance, MAKEINTRESOURCE(1), MAKEINTRESOURCE(500))); }, false);
    platform::DestroyInstance(instance);
}

TEST_F(DibFaultsTest, FromFileByNameAndByHandle) {
    // _llseek has to stay last, because the list for the handle below is made by dropping the
    // final element.
    const std::vector<Call> calls = {Call::GlobalAlloc, Call::GlobalReAlloc, Call::GlobalLock, Call::_lread,
                                     Call::_hread,      Call::OpenFile,      Call::_llseek};
    for (const Bytes& file : {CoreFile(), WideFile()}) {
        const std::string path = Write(file);
        Sweep(calls, [&] { return Consume(DibFromFile(path.c_str())); });
        OFSTRUCT info;
        const HFILE handle = OpenFile(path.c_str(), &info, OF_READ);
        ASSERT_NE(handle, HFILE_ERROR);
        // The sweep repositions the handle itself, so its own seeks are not failed here.
        const std::vector<Call> handleCalls(calls.begin(), calls.end() - 1);
        Sweep(handleCalls, [&] {
            // A run leaves the handle wherever its reading stopped. Without the rewind the next
            // run would start in the middle of the file and fail for a reason of its own.
            _llseek(handle, 0, SEEK_FROM_START);
            return Consume(DibFromFile(DibFileFromHandle(handle)));
        });
        _lclose(handle);
    }
}

TEST_F(DibFaultsTest, ToFile) {
    // One block serves all the runs and is freed once after them, since the operation's result
    // here is a flag and not a block for Consume. A width of 33 at 8 bits gives rows of 36 bytes,
    // so padding is written too.
    const PackedDib dib = DibCreateBlank(8, 33, 7);
    ASSERT_NE(dib, 0);
    const std::string path = dir_.Path("out.bmp").string();
    // The lock is of the caller's block, which the operation takes for no such block.
    Sweep({Call::GlobalLock, Call::OpenFile, Call::_lwrite, Call::_hwrite, Call::_lclose},
          [&] { return static_cast<int>(DibToFile(path.c_str(), dib)); }, true,
          {{Call::GlobalLock, DIB_ERROR_ARGUMENT}});
    GlobalFree(dib);
}

TEST_F(DibFaultsTest, CreateBlank) {
    Sweep({Call::GlobalAlloc, Call::GlobalLock}, [&] { return Consume(DibCreateBlank(4, 10, 10)); });
}

// One refusal of bad input, and the reason it gives.
struct Refusal {
    std::string what;
    // Run after the whole table has been built, so whatever it captures by reference must still be
    // alive then.
    std::function<int()> run;  // the operation's result; a result that is not 0 is freed
    UINT code;
    std::string words;  // part of the text
};

// A 40-byte header behind a file header, and as much of a colour table as the image holds.
Bytes HeaderImage(const Info& info) { return Image(InfoHeader(info), Quads(2, 1), {}, true); }

// The header reader over memory, given the whole image's length.
std::function<int()> ReadingMemory(Bytes image) {
    // The closure keeps its own copy of the image, because the temporaries passed in are gone by
    // the time the table is run.
    return
        [image] { return static_cast<int>(DibReadHeaderFromMemory(image.data(), static_cast<DWORD>(image.size()))); };
}

void ExpectRefusals(const std::vector<Refusal>& refusals) {
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        dib_reasons::ForgetReason();
        const int result = refusal.run();
        // Not a fatal check: an unexpected block is freed below and the remaining refusals still
        // get their turn.
        EXPECT_EQ(result, 0);
        if (result != 0) GlobalFree(static_cast<HGLOBAL>(result));
        dib_reasons::ExpectReason(refusal.code, refusal.words);
    }
}

TEST_F(DibFaultsTest, EachRefusalOfTheReadersGivesItsReason) {
    const Bytes picture = WideFile();
    // The cuts are counted from the front: 14 + 50 bytes stop 14 short of the 64-byte header, and
    // 14 + 64 + 8 leave 2 of the 20 colours. The images from HeaderImage hold just 2 colours,
    // where 8 bits with biClrUsed 0 mean 256. They still expect codes other than
    // DIB_ERROR_TRUNCATED, so the header's fields must be judged before the length of the table.
    ExpectRefusals({
        {"null image", [] { return static_cast<int>(DibReadHeaderFromMemory(nullptr, 100)); }, DIB_ERROR_ARGUMENT,
         "a null image"},
        {"header of 20 bytes", ReadingMemory(HeaderImage({.size = 20})), DIB_ERROR_NOT_DIB, "a header of 20 bytes"},
        {"cut inside the header", ReadingMemory(Slice(picture, 0, 30)), DIB_ERROR_TRUNCATED,
         "the image ends inside its headers"},
        {"cut inside the extra header bytes", ReadingMemory(Slice(picture, 0, 14 + 50)), DIB_ERROR_TRUNCATED,
         "extra header bytes"},
        {"cut inside the colour table", ReadingMemory(Slice(picture, 0, 14 + 64 + 8)), DIB_ERROR_TRUNCATED,
         "colour table"},
        {"row too wide", ReadingMemory(HeaderImage({.width = 70000})), DIB_ERROR_TOO_LARGE,
         "a row of 70000 pixels at 8 bits"},
        {"too high", ReadingMemory(HeaderImage({.height = 40000})), DIB_ERROR_TOO_LARGE, "40000 rows"},
        {"too many colours for 64 KB", ReadingMemory(HeaderImage({.clrUsed = 20000})), DIB_ERROR_TOO_LARGE, "64 KB"},
        {"top-down run-length bits",
         ReadingMemory(HeaderImage({.height = -5, .compression = BI_RLE8, .sizeImage = 16})), DIB_ERROR_UNSUPPORTED,
         "top-down"},
        {"no width", ReadingMemory(HeaderImage({.width = 0})), DIB_ERROR_DAMAGED, "a width of 0 pixels"},
        {"no height", ReadingMemory(HeaderImage({.height = 0})), DIB_ERROR_DAMAGED, "a height of 0 rows"},
        {"colour count past 16 bits", ReadingMemory(HeaderImage({.clrUsed = 70000})), DIB_ERROR_DAMAGED,
         "biClrUsed 70000"},
    });
}

TEST_F(DibFaultsTest, EachRefusalOfAFileGivesItsReasonWithTheHostsWords) {
    const std::string missing = dir_.Path("missing.bmp").string();
    // The empty name gives the directory itself. The host lets it be opened for reading and
    // refuses the read, which is why the case below expects DIB_ERROR_READ and not DIB_ERROR_OPEN.
    const std::string directory = dir_.Path("").string();
    const std::string shortFile = Write(Slice(WideFile(), 0, 10));
    const std::string wide = dir_.Path("wide.bmp").string();
    // Written under its own name, because shortFile already occupies the one that Write uses and
    // both must exist when the table runs.
    test_files::WriteBytes(wide, HeaderImage({.width = 70000}));
    ExpectRefusals({
        {"a missing file", [&] { return static_cast<int>(DibFromFile(missing.c_str())); }, DIB_ERROR_OPEN,
         "cannot open " + missing + ": No such file or directory"},
        {"a directory", [&] { return static_cast<int>(DibFromFile(directory.c_str())); }, DIB_ERROR_READ,
         directory + ": cannot read the file: Is a directory"},
        {"a file of 10 bytes", [&] { return static_cast<int>(DibFromFile(shortFile.c_str())); }, DIB_ERROR_TRUNCATED,
         shortFile + ": the file ends inside its headers"},
        {"a header outside the limits", [&] { return static_cast<int>(DibFromFile(wide.c_str())); },
         DIB_ERROR_TOO_LARGE, wide + ": a row of 70000 pixels"},
        {"HFILE_ERROR to DibFromFile", [] { return static_cast<int>(DibFromFile(DibFileFromHandle(HFILE_ERROR))); },
         DIB_ERROR_ARGUMENT, "HFILE_ERROR"},
        {"HFILE_ERROR to DibReadHeaderFromFile", [] { return static_cast<int>(DibReadHeaderFromFile(HFILE_ERROR)); },
         DIB_ERROR_ARGUMENT, "HFILE_ERROR"},
    });
}

TEST_F(DibFaultsTest, EachRefusalOfAResourceGivesItsReason) {
    const Bytes image = WideFile();
    // Just the last byte of the bits is missing, 190 of 191 bytes. Headers and table are complete,
    // so the refusal has to come from the check of the bits.
    const Bytes cut = Slice(image, 0, image.size() - 1);
    const platform::ResourceRecord records[] = {{500, nullptr, 1, nullptr, 0, std::span<const BYTE>(cut)}};
    const platform::ModuleRecord module{"reasons", "", 0x030A, 0, 0, true, records, {}};
    const HINSTANCE instance = platform::CreateInstance(module);
    ASSERT_NE(instance, 0);
    ExpectRefusals({
        {"no such resource",
         [&] { return static_cast<int>(DibFromResource(instance, MAKEINTRESOURCE(2), MAKEINTRESOURCE(500))); },
         DIB_ERROR_ARGUMENT, "no resource"},
        {"bits cut short",
         [&] { return static_cast<int>(DibFromResource(instance, MAKEINTRESOURCE(1), MAKEINTRESOURCE(500))); },
         DIB_ERROR_TRUNCATED, "the resource ends inside its bits"},
    });
    platform::DestroyInstance(instance);
}

TEST_F(DibFaultsTest, EachRefusalOfTheWriterAndTheMakerGivesItsReason) {
    const PackedDib dib = DibCreateBlank(8, 33, 7);
    ASSERT_NE(dib, 0);
    // A header that claims a row more than the block holds.
    Bytes shortBlock = BytesOf(dib);
    // Byte 8 is the low byte of biHeight. Changing 7 to 8 claims one more row of 36 bytes while
    // the block keeps its size.
    shortBlock[8] = 8;
    const PackedDib claimsMore = BlockOf(shortBlock);
    const PackedDib freed = DibCreateBlank(1, 1, 1);
    // Freed after the other two blocks are made, so neither of them can have been given this
    // handle value again.
    GlobalFree(freed);
    const std::string noDirectory = dir_.Path("no/such/out.bmp").string();
    // The last two sizes fall on either side of 2 GB. 32767 rows of 131068 bytes are about 4.29
    // billion bytes, while 20000 rows of 60000 bytes are 1.2 billion: below 2 GB, but above the
    // 536870912 bytes of 512 MiB. Each thus reaches its own limit.
    std::vector<Refusal> refusals = {
        {"no block", [] { return static_cast<int>(DibToFile("unused.bmp", 0)); }, DIB_ERROR_ARGUMENT, "no block (0)"},
        {"a freed block", [&] { return static_cast<int>(DibToFile("unused.bmp", freed)); }, DIB_ERROR_ARGUMENT,
         "cannot be locked"},
        {"a block shorter than its header says", [&] { return static_cast<int>(DibToFile("unused.bmp", claimsMore)); },
         DIB_ERROR_DAMAGED, "holds less than its header describes"},
        {"a directory that is not there", [&] { return static_cast<int>(DibToFile(noDirectory.c_str(), dib)); },
         DIB_ERROR_OPEN, "cannot create " + noDirectory + ": No such file or directory"},
        {"HFILE_ERROR", [&] { return static_cast<int>(DibToFile(DibFileFromHandle(HFILE_ERROR), dib)); },
         DIB_ERROR_ARGUMENT, "HFILE_ERROR"},
        {"a blank DIB without width", [] { return static_cast<int>(DibCreateBlank(8, 0, 5)); }, DIB_ERROR_ARGUMENT,
         "a width of 0 pixels"},
        {"a top-down blank DIB", [] { return static_cast<int>(DibCreateBlank(8, 10, -3)); }, DIB_ERROR_UNSUPPORTED,
         "top-down"},
        {"a blank DIB past 2 GB", [] { return static_cast<int>(DibCreateBlank(32, 32767, 32767)); },
         DIB_ERROR_TOO_LARGE, "pass the 2 GB"},
        {"a blank DIB past GlobalAlloc's blocks", [] { return static_cast<int>(DibCreateBlank(24, 20000, 20000)); },
         DIB_ERROR_TOO_LARGE, "passes the 512 MiB"},
    };
    struct stat full {};
    // On Linux a write to this device fails as if the disk were full. The case is added only where
    // the device exists, so other hosts run the rest of the table.
    if (::stat("/dev/full", &full) == 0) {
        refusals.push_back({"a full disk", [&] { return static_cast<int>(DibToFile("/dev/full", dib)); },
                            DIB_ERROR_WRITE, "cannot write /dev/full: No space left on device"});
    }
    // Has to come before the frees, because the entries refer to dib and claimsMore.
    ExpectRefusals(refusals);
    GlobalFree(claimsMore);
    GlobalFree(dib);
}

TEST_F(DibFaultsTest, ASuccessLeavesTheReasonAndEachThreadHasItsOwn) {
    EXPECT_EQ(DibFromFile(dir_.Path("missing.bmp").string().c_str()), 0);
    // Kept as a copy, so the later comparisons would notice if the text itself had been changed by
    // the success or by the other thread.
    const std::string reason = DibGetLastErrorText();
    const PackedDib dib = DibCreateBlank(8, 3, 3);
    ASSERT_NE(dib, 0);
    EXPECT_EQ(DibGetLastError(), DIB_ERROR_OPEN) << "after a success";
    EXPECT_EQ(DibGetLastErrorText(), reason);

    UINT fresh = 1;
    std::string freshText;
    UINT other = 0;
    // The thread just collects values, and join makes them readable here without a lock. It looks
    // before it fails, to show that it does not inherit this thread's reason, and again
    // afterwards, to show that it records its own.
    std::thread thread([&] {
        fresh = DibGetLastError();
        freshText = DibGetLastErrorText();
        DibToFile("unused.bmp", 0);
        other = DibGetLastError();
    });
    thread.join();
    EXPECT_EQ(fresh, DIB_ERROR_NONE);
    EXPECT_EQ(freshText, "no failure");
    EXPECT_EQ(other, DIB_ERROR_ARGUMENT);
    EXPECT_EQ(DibGetLastError(), DIB_ERROR_OPEN) << "another thread's failure";
    EXPECT_EQ(DibGetLastErrorText(), reason);
    GlobalFree(dib);
}

}  // namespace
