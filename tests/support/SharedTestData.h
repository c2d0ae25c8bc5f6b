// The test data that lies beside the checkout rather than in it (the CIM-XML
// reference cases and the DMTF DTDs in ../shared/testdata/cimxml). A clone
// without it still passes: the tests that read it are skipped, each naming
// the directory it expected. Under CI its absence stops the configure step.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace omtest {

inline bool sharedTestDataPresent(const std::string& dir) {
    std::error_code ec;
    return std::filesystem::is_directory(dir, ec);
}

}  // namespace omtest

// Skips the current test when the shared test data directory `dir` is missing.
#define OM_REQUIRE_SHARED_TEST_DATA(dir)                                                      \
    do {                                                                                      \
        const std::string omSharedDir_ = (dir);                                               \
        if (!omtest::sharedTestDataPresent(omSharedDir_))                                     \
            GTEST_SKIP() << "shared test data not found at " << omSharedDir_                  \
                         << " (lay the shared tree beside the checkout or set OM_CIMXML_TESTDATA)"; \
    } while (0)
