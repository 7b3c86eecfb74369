// A fixture for tests over the public BMP suite beside the checkout: they skip, saying so, when
// it is not there.
#pragma once

#include <filesystem>

#include "support/platform_fixture.h"
#include "support/test_files.h"

class BmpSuiteTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        const auto shared = test_files::SharedDir();
        if (!shared) GTEST_SKIP() << "the BMP suite is not beside the checkout";
        suite_ = *shared / "bmpsuite";
    }
    std::filesystem::path suite_;
};
