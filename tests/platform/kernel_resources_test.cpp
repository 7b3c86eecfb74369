// Resources of a module instance: lookup by number and by name, loading, locking and release.
#include <array>

#include "platform/kernel.h"
#include "support/platform_fixture.h"

using platform::testing::Call;
using platform::testing::HandleKind;

namespace {

// Checks how the resources of a module instance are found, loaded, locked and released.
// FindResource turns a name and a type into an HRSRC, LoadResource turns that into a handle, and
// LockResource gives the bytes; GlobalUnlock and FreeResource undo the last two. The fixture makes
// a fresh instance of one static module for each test and destroys it afterwards. Repeated loads
// of one resource share a block and are counted, so the block lives until as many frees have been
// made.
constexpr std::array<BYTE, 3> kFirst = {1, 2, 3};
constexpr std::array<BYTE, 5> kSecond = {9, 8, 7, 6, 5};

// Each row gives the type first and then the name, either of them as a number or, where the string
// is set, as text: type 500 number 101, type RT_GROUP_ICON named APPICON, and type CUSTOM number
// 7. The first and last rows lie over the same bytes, which lets a test tell a block of its own
// from a view of the module's data.
constexpr platform::ResourceRecord kResources[] = {
    {500, nullptr, 101, nullptr, RES_PRELOAD | RES_PURE, kFirst},
    {RT_GROUP_ICON, nullptr, 0, "APPICON", RES_MOVEABLE | RES_PURE | RES_DISCARDABLE, kSecond},
    {0, "CUSTOM", 7, nullptr, RES_MOVEABLE, kFirst},
};
// ModuleOf gives back the address of this very record, so it has to outlive the instances made
// from it.
const platform::ModuleRecord kModule{"testmod", "test module", 0x030A, 1024, 8192, true, kResources, {}};

class ResourcesTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        instance_ = platform::CreateInstance(kModule);
        ASSERT_NE(instance_, 0);
    }
    // The instance goes before the base fixture is torn down, the reverse of SetUp.
    void TearDown() override {
        platform::DestroyInstance(instance_);
        PlatformTest::TearDown();
    }
    HINSTANCE instance_ = 0;
};

TEST_F(ResourcesTest, FindsByNumberByNameAndByNumberedString) {
    struct Case {
        LPCSTR name;
        LPCSTR type;
        DWORD size;  // 0: not found
    };
    // A number and its "#" string reach the same entry, and letters match in either case. The
    // whole name has to match, so "APPICONS" finds nothing, and "#10x" is not taken for the number
    // 10.
    const Case cases[] = {
        {MAKEINTRESOURCE(101), MAKEINTRESOURCE(500), 3},
        {"#101", "#500", 3},
        {"APPIcon", MAKEINTRESOURCE(RT_GROUP_ICON), 5},
        {"appicon", MAKEINTRESOURCE(RT_GROUP_ICON), 5},
        {MAKEINTRESOURCE(7), "custom", 3},
        {MAKEINTRESOURCE(102), MAKEINTRESOURCE(500), 0},
        {MAKEINTRESOURCE(101), MAKEINTRESOURCE(600), 0},
        {"APPICONS", MAKEINTRESOURCE(RT_GROUP_ICON), 0},
        {"#10x", MAKEINTRESOURCE(500), 0},
    };
    for (const Case& c : cases) {
        const HRSRC info = FindResource(instance_, c.name, c.type);
        // The expected size also says whether a handle is expected. For a miss, SizeofResource is
        // given the zero handle and must answer 0.
        EXPECT_EQ(info != 0, c.size != 0);
        EXPECT_EQ(SizeofResource(instance_, info), c.size);
    }
    EXPECT_EQ(FindResource(0, MAKEINTRESOURCE(101), MAKEINTRESOURCE(500)), 0) << "no such instance";
}

TEST_F(ResourcesTest, LoadLockUnlockAndFree) {
    const HRSRC info = FindResource(instance_, MAKEINTRESOURCE(101), MAKEINTRESOURCE(500));
    const HGLOBAL resource = LoadResource(instance_, info);
    ASSERT_NE(resource, 0);
    EXPECT_EQ(platform::testing::LiveHandles(HandleKind::Resource), 1u);
    const auto* bytes = static_cast<const BYTE*>(LockResource(resource));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[2], 3);
    // The global calls accept a resource handle too: GlobalSize gives its 3 bytes, and
    // GlobalUnlock below undoes LockResource.
    EXPECT_EQ(GlobalSize(resource), 3u);
    EXPECT_EQ(platform::testing::HeldLocks(HandleKind::Resource), 1u);
    EXPECT_FALSE(GlobalUnlock(resource));
    // FALSE is the answer for success here; FailuresGiveZero gets TRUE for a zero handle.
    EXPECT_FALSE(FreeResource(resource));
    EXPECT_EQ(LockResource(resource), nullptr) << "released";
}

// A loaded resource is a block of its own: writing to it is safe, and neither the module's
// bytes nor another resource over the same bytes change.
TEST_F(ResourcesTest, ALoadedResourceIsABlockOfItsOwn) {
    const HRSRC info = FindResource(instance_, MAKEINTRESOURCE(101), MAKEINTRESOURCE(500));
    const HGLOBAL resource = LoadResource(instance_, info);
    auto* bytes = static_cast<BYTE*>(GlobalLock(resource));
    ASSERT_NE(bytes, nullptr);
    bytes[0] = 0xEE;
    // This raises both the load count and the lock count of the block to 2. The handle is not kept
    // because it names the same block, which is why two unlocks and two frees of `resource`
    // follow.
    EXPECT_EQ(static_cast<const BYTE*>(LockResource(LoadResource(instance_, info)))[0], 0xEE)
        << "loading again gives the same block";
    EXPECT_EQ(kFirst[0], 1);

    // Another resource over the same kFirst bytes: its block still starts with 1, not with the
    // 0xEE written above.
    const HGLOBAL same = LoadResource(instance_, FindResource(instance_, MAKEINTRESOURCE(7), "CUSTOM"));
    EXPECT_EQ(static_cast<const BYTE*>(LockResource(same))[0], 1);
    GlobalUnlock(same);
    FreeResource(same);

    GlobalUnlock(resource);
    GlobalUnlock(resource);
    FreeResource(resource);
    EXPECT_EQ(GlobalSize(resource), 3u) << "still loaded once";
    FreeResource(resource);
    EXPECT_EQ(LockResource(resource), nullptr);
    const HGLOBAL again = LoadResource(instance_, info);
    EXPECT_EQ(static_cast<const BYTE*>(LockResource(again))[0], 1) << "a new load copies the module's bytes";
    GlobalUnlock(again);
    FreeResource(again);
}

TEST_F(ResourcesTest, FailuresGiveZero) {
    EXPECT_EQ(LoadResource(instance_, 0), 0);
    EXPECT_EQ(LockResource(0), nullptr);
    EXPECT_TRUE(FreeResource(0));

    const HRSRC info = FindResource(instance_, MAKEINTRESOURCE(101), MAKEINTRESOURCE(500));
    // The count so far plus one aims at the very next call, so the test need not know how many
    // came before it.
    platform::testing::FailCall(Call::LoadResource, platform::testing::CallCount(Call::LoadResource) + 1);
    EXPECT_EQ(LoadResource(instance_, info), 0);
    platform::testing::FailCall(Call::LockResource, platform::testing::CallCount(Call::LockResource) + 1);
    // The injection covered a single load, so this one goes through and the lock below has a real
    // handle to fail on.
    const HGLOBAL resource = LoadResource(instance_, info);
    EXPECT_EQ(LockResource(resource), nullptr);
    FreeResource(resource);
}

TEST_F(ResourcesTest, DestroyingTheInstanceReleasesWhatIsStillLoaded) {
    // A second instance of the same module, so the fixture's own is left for TearDown to destroy.
    const HINSTANCE other = platform::CreateInstance(kModule);
    const HGLOBAL resource = LoadResource(other, FindResource(other, "APPICON", MAKEINTRESOURCE(RT_GROUP_ICON)));
    ASSERT_NE(resource, 0);
    EXPECT_EQ(platform::ModuleOf(other), &kModule);
    platform::DestroyInstance(other);
    EXPECT_EQ(platform::ModuleOf(other), nullptr);
    // Nothing here called FreeResource; destroying the instance has released the block, and its
    // handle is now refused.
    EXPECT_EQ(LockResource(resource), nullptr);
}

}  // namespace
