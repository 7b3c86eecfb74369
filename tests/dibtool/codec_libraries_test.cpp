// The codecs' libraries that dibtool opens when a format needs them: each table holds working
// calls, and a library or a function the loader cannot find is an error that names it (exit 1).
#include "codec_libraries.h"

#include <gtest/gtest.h>

#include <string>

#include "jpeg_calls.h"
#include "tool_error.h"

namespace {

using dibtool::CodecLibrary;
using dibtool::ToolError;

// The error `make` throws, or an empty one with code 0 when it throws none.
template <typename Make>
ToolError ErrorOf(Make make) {
    try {
        make();
    } catch (const ToolError& error) {
        return error;
    }
    return ToolError(0, "");
}

TEST(CodecLibraries, AMissingLibraryIsAnErrorThatNamesItAndWhatNeedsIt) {
    const ToolError error = ErrorOf([] { CodecLibrary("liborx-absent-codec.so.0", "reading test images"); });
    EXPECT_EQ(error.Code(), dibtool::kExitBadInput);
    EXPECT_EQ(
        std::string(error.what()).rfind("cannot load liborx-absent-codec.so.0, which reading test images needs: ", 0),
        0u)
        << error.what();
}

TEST(CodecLibraries, AMissingFunctionIsAnErrorThatNamesIt) {
    const ToolError error = ErrorOf([] {
        const CodecLibrary library("libc.so.6", "reading test images");
        void (*function)() = nullptr;
        library.Bind(function, "orx_absent_function");
    });
    EXPECT_EQ(error.Code(), dibtool::kExitBadInput);
    EXPECT_STREQ(error.what(), "libc.so.6 has no orx_absent_function, which reading test images needs");
}

TEST(CodecLibraries, EachTableCallsItsLibrary) {
    EXPECT_EQ(dibtool::Deflate().libdeflate_crc32(0, "a", 1), 0xE8B7BE43u);
    png_structp png = dibtool::Png().png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    ASSERT_NE(png, nullptr);
    dibtool::Png().png_destroy_read_struct(&png, nullptr, nullptr);
    jpeg_error_mgr errors{};
    EXPECT_EQ(dibtool::Jpeg().jpeg_std_error(&errors), &errors);
}

TEST(CodecLibraries, EveryCallOfATableIsBoundOnce) {
    EXPECT_EQ(&dibtool::Png(), &dibtool::Png());
    EXPECT_EQ(&dibtool::Jpeg(), &dibtool::Jpeg());
    EXPECT_EQ(&dibtool::Deflate(), &dibtool::Deflate());
}

}  // namespace
