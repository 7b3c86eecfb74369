// Checks on the reason the calling thread's last failed DIB operation left.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dib/dib.h"
#include "platform/testing.h"

namespace dib_reasons {

// The reason ForgetReason leaves: a blank DIB's size, which no failure under test gives.
inline constexpr UINT kForgottenCode = DIB_ERROR_ARGUMENT;
inline constexpr const char* kForgottenText = "a height of 0 rows";

// Fails an operation on purpose, so that a reason seen afterwards is one the next failure set.
inline void ForgetReason() {
    DibCreateBlank(1, 1, 0);
    ASSERT_STREQ(DibGetLastErrorText(), kForgottenText);
}

// The reason an operation gives when a platform call of its own fails: the allocations are out
// of memory, the file calls the file's, the resource lookup a bad argument (no such resource),
// a block or bitmap that the platform does not know a bad argument (the caller's handle is taken
// for no such object), a resource's size of 0 an image cut short; the rest (locks of its own blocks, contexts,
// bitmaps, palettes, captures, drawing) are failures of the platform.
inline UINT ReasonOfFailing(platform::testing::Call call) {
    using platform::testing::Call;
    switch (call) {
        case Call::GlobalAlloc:
        case Call::GlobalReAlloc:
        case Call::LocalAlloc: return DIB_ERROR_NO_MEMORY;
        case Call::OpenFile: return DIB_ERROR_OPEN;
        case Call::_llseek:
        case Call::_lread:
        case Call::_hread: return DIB_ERROR_READ;
        case Call::_lwrite:
        case Call::_hwrite:
        case Call::_lclose: return DIB_ERROR_WRITE;
        case Call::FindResource:
        case Call::GetObject:
        case Call::GlobalSize: return DIB_ERROR_ARGUMENT;
        case Call::SizeofResource: return DIB_ERROR_TRUNCATED;
        default: return DIB_ERROR_PLATFORM;
    }
}

// The last failure was `code`, with a text of its own.
inline void ExpectReason(UINT code) {
    EXPECT_EQ(DibGetLastError(), code) << DibGetLastErrorText();
    EXPECT_FALSE(DibGetLastError() == kForgottenCode && std::string(DibGetLastErrorText()) == kForgottenText)
        << "the failure left no reason of its own";
    EXPECT_STRNE(DibGetLastErrorText(), "") << "an empty text";
}

// The last failure was `code`, and its text holds `words`.
inline void ExpectReason(UINT code, const std::string& words) {
    ExpectReason(code);
    EXPECT_NE(std::string(DibGetLastErrorText()).find(words), std::string::npos)
        << "\"" << DibGetLastErrorText() << "\" lacks \"" << words << "\"";
}

}  // namespace dib_reasons
