// A test fixture that fails a test which leaves platform handles or locks behind.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>

#include "platform/testing.h"

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    std::array<std::size_t, platform::testing::kHandleKindCount> handles_{};
    std::array<std::size_t, platform::testing::kHandleKindCount> locks_{};
};
