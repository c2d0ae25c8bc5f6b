// scripts/skipped-tests.sh, which scripts/test.sh runs after each suite, on
// what a real ctest run logged: every skipped test listed with its reason,
// nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HostProcesses.h"
#include "host/OmProcess.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace skipped_tests_script_test {

namespace {

// A test that prints what GoogleTest prints for a skipped test.
std::string skippingTest(const std::string& name, const std::string& reason) {
    return "add_test(" + name + " sh -c \"echo '[ RUN      ] " + name + "'; echo 'x_test.cpp:9: Skipped'; echo '" +
           reason + "'; echo '[  SKIPPED ] " + name + " (0 ms)'\")\n" + "set_tests_properties(" + name +
           " PROPERTIES SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\")\n";
}

int run(const std::vector<std::string>& argv, std::string& out, std::string& err) {
    OmProcess::Options o;
    o.timeoutMs = 60000;
    return OmProcess::run(argv, o, out, err);
}

TEST(SkippedTestsScript, ListsEachSkippedTestWithItsReasonAfterARealCtestRun) {
    omtest::TempDir tmp{"skipped-tests"};
    const std::string build = tmp.file("build");
    std::filesystem::create_directories(build);
    std::ofstream(build + "/CTestTestfile.cmake")
        << skippingTest("Cim.ReadsTheCases", "shared test data not found at /x/shared/testdata/cimxml")
        << "add_test(Cim.Passes true)\n"
        << "add_test(Cim.PrintsSkippedButPasses sh -c \"echo 'a: Skipped'\")\n"
        << skippingTest("Smis.NeedsXmllint", "xmllint (libxml2-utils) is absent");
    std::string out, err;
    ASSERT_EQ(0, run({"ctest", "--test-dir", build}, out, err)) << out << err;

    ASSERT_EQ(0, run({"bash", SKIPPED_TESTS_SCRIPT, build}, out, err)) << err;
    EXPECT_EQ("== 2 test(s) skipped:\n"
              "   Cim.ReadsTheCases: shared test data not found at /x/shared/testdata/cimxml\n"
              "   Smis.NeedsXmllint: xmllint (libxml2-utils) is absent\n",
              out);

    // Without a log: a clear error.
    EXPECT_EQ(2, run({"bash", SKIPPED_TESTS_SCRIPT, tmp.file("none")}, out, err));
    EXPECT_NE(std::string::npos, err.find("no ctest log at")) << err;
}

}  // namespace

}  // namespace skipped_tests_script_test
