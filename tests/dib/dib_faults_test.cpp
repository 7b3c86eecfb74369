// Every allocation, resize, lock, read and open that can fail, failing in turn: each operation
// gives its failure result, leaks nothing and leaves no lock (the fixture checks).
#include <functional>
#include <string>

#include "dib/dib.h"
#include "dib_images.h"
#include "support/platform_fixture.h"
#include "support/test_files.h"

namespace {

using namespace dib_images;
using platform::testing::Call;

class DibFaultsTest : public PlatformTest {
protected:
    // Runs operation once cleanly to count its calls of each kind, then once per call with that
    // call failing. The operation gives a handle or flag (0 = failure) and frees what it got.
    // With keepsBitsOffset, DibBitsOffset must come through every failure unchanged.
    void Sweep(const std::vector<Call>& calls, const std::function<int()>& operation, bool keepsBitsOffset = true) {
        for (const Call call : calls) {
            platform::testing::ResetCalls();
            ASSERT_NE(operation(), 0) << "clean run";
            const unsigned count = platform::testing::CallCount(call);
            for (unsigned nth = 1; nth <= count; ++nth) {
                platform::testing::ResetCalls();
                platform::testing::FailCall(call, nth);
                DibBitsOffset = 777;
                EXPECT_EQ(operation(), 0) << platform::testing::CallName(call) << " #" << nth << " failing";
                if (keepsBitsOffset) {
                    EXPECT_EQ(DibBitsOffset, 777u) << platform::testing::CallName(call) << " #" << nth;
                }
            }
        }
    }
    int Consume(PackedDib dib) {
        GlobalFree(dib);
        return dib;
    }
    std::string Write(const Bytes& bytes) {
        const std::string path = dir_.Path("in.bmp").string();
        test_files::WriteBytes(path, bytes);
        return path;
    }
    test_files::ScratchDir dir_;
};

Bytes CoreFile() { return Image(CoreHeader(5, 3, 8), Pattern(768, 1), Pattern(24, 2), true); }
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
            _llseek(handle, 0, SEEK_FROM_START);
            return Consume(DibFromFile(DibFileFromHandle(handle)));
        });
        _lclose(handle);
    }
}

TEST_F(DibFaultsTest, ToFile) {
    const PackedDib dib = DibCreateBlank(8, 33, 7);
    ASSERT_NE(dib, 0);
    const std::string path = dir_.Path("out.bmp").string();
    Sweep({Call::GlobalLock, Call::OpenFile, Call::_lwrite, Call::_hwrite},
          [&] { return static_cast<int>(DibToFile(path.c_str(), dib)); });
    GlobalFree(dib);
}

TEST_F(DibFaultsTest, CreateBlank) {
    Sweep({Call::GlobalAlloc, Call::GlobalLock}, [&] { return Consume(DibCreateBlank(4, 10, 10)); });
}

}  // namespace
