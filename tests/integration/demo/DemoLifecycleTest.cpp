// The demo's lifecycle script run as a user runs it, against this build: its
// exit status, the result and statuses it reports for each step, that it
// stops the provider it started, and that the provider's password stays out
// of every output, log and state file.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "HostProcesses.h"
#include "host/OmProcess.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace demo_lifecycle_test {

namespace {

// The lifecycle's steps in order, and the
// status both snapshots reach with each ("" keeps the one before).
const std::vector<std::pair<std::string, std::string>> kSteps = {
    {"prepare", "1"}, {"snap", "5"},        {"map", "12"},   {"unmap", "14"},
    {"revert", "22"},  {"reconcile", ""},    {"delete", "20"}};

struct Outcome {
    int rc = -1;
    std::string out, err;
};

class DemoLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_tmp.path().empty()); }

    Outcome Run(const std::map<std::string, std::string>& env) {
        OmProcess::Options o;
        o.timeoutMs = 540000;
        o.setEnv = {{"OM_BUILD_DIR", DEMO_BUILD_DIR}, {"TMPDIR", m_tmp.path()}};
        o.unsetEnv = {"DEMO_STEPS", "DEMO_KEEP"};
        for (const auto& kv : env) o.setEnv[kv.first] = kv.second;
        Outcome r;
        r.rc = OmProcess::run({"bash", DEMO_LIFECYCLE_SCRIPT}, o, r.out, r.err);
        return r;
    }
    // The work directories the script left in TMPDIR.
    std::vector<std::string> WorkDirs() const {
        std::vector<std::string> dirs;
        for (const auto& e : std::filesystem::directory_iterator(m_tmp.path())) dirs.push_back(e.path().string());
        return dirs;
    }
    static std::string Read(const std::string& path) { return omtest::readFile(path); }
    // The smis-sim process the script reports it started has ended.
    static void ExpectProviderGone(const std::string& out) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, std::regex("smis-sim: pid ([0-9]+)"))) << out;
        const pid_t pid = std::stoi(m[1]);
        EXPECT_NE(std::string::npos, out.find("smis-sim (pid " + m[1].str() + ") stopped")) << out;
        errno = 0;
        EXPECT_EQ(-1, ::kill(pid, 0));
        EXPECT_EQ(ESRCH, errno);
    }

    omtest::TempDir m_tmp{"demo-it"};
};

TEST_F(DemoLifecycleTest, RunsEachStepOnTwoSnapshotsAndStopsWhatItStarted) {
    std::string steps;
    for (const auto& s : kSteps) steps += (steps.empty() ? "" : " ") + s.first;
    const Outcome r = Run({{"DEMO_STEPS", steps}, {"DEMO_KEEP", "1"}});
    ASSERT_EQ(0, r.rc) << r.out << r.err;

    std::string previous;
    std::size_t at = 0;
    for (const auto& s : kSteps) {
        const std::string status = s.second.empty() ? previous : s.second;
        const std::string line =
            "demo: step " + s.first + " result 0 statuses db-data=" + status + " db-logs=" + status + "\n";
        const std::size_t found = r.out.find(line, at);
        EXPECT_NE(std::string::npos, found) << "missing in order: " << line << r.out;
        if (found != std::string::npos) at = found;
        previous = status;
    }
    EXPECT_NE(std::string::npos, r.out.find("demo: all " + std::to_string(kSteps.size()) + " steps succeeded"));
    // Prepare chose two distinct clone targets and printed them.
    std::smatch m;
    const std::regex chosen("db-data: the plug-in chose target (0*30[0-2]) for source 0*100\n"
                            "  db-logs: the plug-in chose target (0*30[0-2]) for source 0*101\n");
    ASSERT_TRUE(std::regex_search(r.out, m, chosen)) << r.out;
    EXPECT_NE(m[1], m[2]);
    // Statuses and session states are named beside their numbers; once
    // unmapped a snapshot shows no mapped path (the descriptor keeps its last
    // one, which the final listing says the host no longer has); delete leaves
    // the split clone sessions on the array for the next prepare.
    const char* shown[] = {
        "  db-data   12 mapped  0      /dev/simsd0  ",
        "  db-data   14 unmapped  0      -            ",
        "  db-logs   20 deleted  0      -            ",
        "  clone 00100 -> 00300 state 14 (Split) ",
        "clone sessions stay on the array (state 14 (Split)) for the next prepare of the same sources to reuse\n",
        "  db-data: MAPPED PATH /dev/simsd0 is what its last map left on the descriptor; the backup host no longer has it\n",
    };
    for (const char* text : shown) EXPECT_NE(std::string::npos, r.out.find(text)) << text << "\n" << r.out;
    ExpectProviderGone(r.out);

    // The password is in the provider's password file and the job only.
    const std::vector<std::string> dirs = WorkDirs();
    ASSERT_EQ(1u, dirs.size());
    const std::string password = Read(dirs[0] + "/smis.pw").substr(0, 32);
    ASSERT_EQ(32u, password.size());
    EXPECT_EQ(std::string::npos, (r.out + r.err).find(password));
    for (const auto& e : std::filesystem::recursive_directory_iterator(dirs[0])) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || name == "smis.pw" || name == "job.json") continue;
        EXPECT_EQ(std::string::npos, Read(e.path().string()).find(password)) << e.path();
    }
}

// A build whose simulated SYMAPI library cannot be loaded: prepare fails,
// the script says which step, shows what the step wrote to the host log
// and runs no further step.
TEST_F(DemoLifecycleTest, StopsAtAFailedStepAndShowsItsHostLogLines) {
    omtest::TempDir fake{"demo-build"};
    const std::string build = std::string(DEMO_BUILD_DIR);
    std::filesystem::create_directories(fake.file("bin"));
    std::filesystem::create_directories(fake.file("lib"));
    for (const char* b : {"snaphost", "symsim", "smis-sim"})
        std::filesystem::create_symlink(build + "/bin/" + b, fake.file("bin/") + b);
    std::filesystem::create_symlink(build + "/lib/libomso_symm.so", fake.file("lib/libomso_symm.so"));
    fake.write("lib/libsymapi64.so", "not a library\n");
    const Outcome r = Run({{"OM_BUILD_DIR", fake.path()}, {"DEMO_STEPS", "prepare snap"}});
    EXPECT_EQ(1, r.rc) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("demo: step prepare FAILED")) << r.out;
    // Each column as wide as its widest entry: the status never runs into the error.
    EXPECT_NE(std::string::npos, r.out.find("\n  db-data   2 prepare-failed  62031  -            -           Failed")) << r.out;
    const std::string excerpt = "-- what the step wrote to the host log about it (the last 20 lines at most)\n  ";
    const std::size_t at = r.out.find(excerpt);
    ASSERT_NE(std::string::npos, at) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Failed to initialize SYMAPI", at)) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("step snap")) << r.out;
    ExpectProviderGone(r.out);
    EXPECT_TRUE(WorkDirs().empty());
}

TEST_F(DemoLifecycleTest, RefusesBadSettingsBeforeStartingAnything) {
    const struct {
        std::map<std::string, std::string> env;
        const char* message;
    } cases[] = {
        {{{"DEMO_STEPS", "snap prepare"}}, "step 'prepare' out of order (order: prepare snap map unmap revert "
                                           "reconcile delete)"},
        // Each run starts on a new SAN: without prepare nothing can run.
        {{{"DEMO_STEPS", "snap delete"}},
         "demo: the steps 'snap delete' cannot run: each run starts on a new simulated SAN with no snapshot, so the "
         "steps begin with prepare (order: prepare snap map unmap revert reconcile delete; e.g. "
         "DEMO_STEPS=\"prepare snap delete\")\n"},
        {{{"DEMO_STEPS", "prepare backup"}}, "unknown step 'backup'"},
        {{{"DEMO_STEPS", " "}}, "no steps to run"},
        {{{"OM_BUILD_DIR", "/nonexistent/build"}},
         "demo: build tree '/nonexistent/build' not found: build the demo's programs first: "
         "BUILD_DIR=/nonexistent/build TARGETS=demo-programs scripts/build.sh (or scripts/build.sh for everything)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome r = Run(c.env);
        EXPECT_EQ(2, r.rc);
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
        EXPECT_EQ(std::string::npos, r.out.find("smis-sim")) << r.out;
        EXPECT_TRUE(WorkDirs().empty());
    }
}

}  // namespace

}  // namespace demo_lifecycle_test
