// The demo's second part (scripts/demo/smis.sh) run as a user runs it,
// against this build: its exit status, each step's results on both
// providers in order, that it stops the two providers it started (also
// after a failed step), and that the providers' password stays out of
// every output and file but its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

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
namespace demo_smis_test {

namespace {

namespace fs = std::filesystem;

// Each step's operations and the results they answer, per provider.
const std::vector<std::string> kSteps = {
    "IsSupported CheckArrayExistence -> 1 0", "PrepareSnap SnapCreate -> 1 5", "MapSnap IsSnapMapped -> 0 9",
    "UnmapSnap IsSnapMapped -> 0 14",         "SnapRestore -> 22",             "SnapDelete -> 20",
    "GetSnapStatus -> 24"};

struct Outcome {
    int rc = -1;
    std::string out, err;
};

class DemoSmisTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_tmp.path().empty()); }

    Outcome Run(const std::string& buildDir, bool keep) {
        OmProcess::Options o;
        o.timeoutMs = 540000;
        o.setEnv = {{"OM_BUILD_DIR", buildDir}, {"TMPDIR", m_tmp.path()}, {"DEMO_KEEP", keep ? "1" : "0"}};
        Outcome r;
        r.rc = OmProcess::run({"bash", DEMO_SMIS_SCRIPT}, o, r.out, r.err);
        return r;
    }
    std::vector<std::string> WorkDirs() const {
        std::vector<std::string> dirs;
        for (const auto& e : fs::directory_iterator(m_tmp.path()))
            if (e.path().filename().string().rfind("omso-demo-smis-", 0) == 0) dirs.push_back(e.path().string());
        return dirs;
    }
    static std::string Read(const std::string& path) { return omtest::readFile(path); }
    // Both providers the script reports it started have ended.
    static void ExpectProvidersGone(const std::string& out) {
        for (const char* p : {"ibm", "tpd"}) {
            std::smatch m;
            ASSERT_TRUE(std::regex_search(out, m, std::regex(std::string("smis-sim ") + p + ": pid ([0-9]+)"))) << out;
            EXPECT_NE(std::string::npos, out.find(std::string("smis-sim ") + p + " (pid " + m[1].str() + ") stopped"))
                << out;
            errno = 0;
            EXPECT_EQ(-1, ::kill(std::stoi(m[1]), 0));
            EXPECT_EQ(ESRCH, errno);
        }
    }

    omtest::TempDir m_tmp{"demo-smis-it"};
};

TEST_F(DemoSmisTest, RunsTheLifecycleOnBothProvidersAndStopsWhatItStarted) {
    const Outcome r = Run(DEMO_BUILD_DIR, true);
    ASSERT_EQ(0, r.rc) << r.out << r.err;
    std::size_t at = 0;
    for (const char* p : {"ibm", "tpd"}) {
        for (const auto& step : kSteps) {
            const std::string line = std::string("demo: ") + p + " " + step + "\n";
            const std::size_t found = r.out.find(line, at);
            EXPECT_NE(std::string::npos, found) << "missing in order: " << line << r.out;
            if (found != std::string::npos) at = found;
        }
    }
    EXPECT_NE(std::string::npos, r.out.find("demo: part two: all 7 steps succeeded on IBM SVC and 3PAR")) << r.out;
    // The restore brought the snapshot's content back, as the provider shows it.
    EXPECT_NE(std::string::npos, r.out.find("source content after the restore: 40@0 (at the snapshot: 40@0)")) << r.out;
    // What the object and the provider hold, states named beside their
    // numbers: after SnapDelete the object's status is told as the field the
    // delete leaves, and while the relation exists its path is shown.
    const std::size_t deleted = r.out.find("demo: ibm SnapDelete -> 20\n");
    ASSERT_NE(std::string::npos, deleted) << r.out;
    const std::string before = r.out.substr(0, deleted);
    EXPECT_EQ(std::string::npos, r.out.find("): status 22, target")) << r.out;
    EXPECT_NE(std::string::npos, before.rfind("  m_Status 22 (restored)\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("  m_Status 0 (none yet)\n    (set only by PrepareSnap, SnapCreate, SnapRestore "
                                            "and SnapSyncOp;\n     the other operations answer their result and leave it)\n"))
        << r.out;
    EXPECT_NE(std::string::npos, r.out.find(" syncType=7 syncState=6 (Synchronized)\n")) << r.out;
    // A long path is shown whole once, a key a line, then by its short id.
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex("  the relation's path \\(GetSyncPathFromTargetAndSource\\), R2 from here on:\n"
                          "    //127\\.0\\.0\\.1:[0-9]+/root/tpd:TPD_StorageSynchronized\n      SyncedElement =\n"
                          "        root/tpd:TPD_StorageVolume\n")))
        << r.out;
    EXPECT_NE(std::string::npos, r.out.find("  the relation's path (GetSyncPathFromTargetAndSource): R2, as shown before\n"))
        << r.out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 160u) << line;
    ExpectProvidersGone(r.out);

    const std::vector<std::string> dirs = WorkDirs();
    ASSERT_EQ(1u, dirs.size());
    EXPECT_EQ(0600u, static_cast<unsigned>(fs::status(dirs[0] + "/smis.pw").permissions() & fs::perms::all));
    const std::string password = Read(dirs[0] + "/smis.pw").substr(0, 32);
    ASSERT_EQ(32u, password.size());
    EXPECT_EQ(std::string::npos, (r.out + r.err).find(password));
    for (const auto& e : fs::recursive_directory_iterator(dirs[0])) {
        if (!e.is_regular_file() || e.path().filename() == "smis.pw") continue;
        EXPECT_EQ(std::string::npos, Read(e.path().string()).find(password)) << e.path();
    }
}

// A build whose SMI-S adapter cannot be loaded: the first step fails, the
// script says so, exits 1 and stops both providers.
TEST_F(DemoSmisTest, StopsAtAFailedStepAndStopsBothProviders) {
    const std::string fake = m_tmp.file("build");
    fs::create_directories(fake + "/bin");
    fs::create_directories(fake + "/lib");
    for (const char* b : {"snaphost", "smis-sim"}) fs::create_symlink(std::string(DEMO_BUILD_DIR) + "/bin/" + b, fake + "/bin/" + b);
    fs::create_symlink(std::string(DEMO_BUILD_DIR) + "/lib/libomso_symm.so", fake + "/lib/libomso_symm.so");
    std::ofstream(fake + "/lib/libsnaphost_smis.so") << "not a library\n";
    const Outcome r = Run(fake, false);
    EXPECT_EQ(1, r.rc) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("demo: ibm step IsSupported CheckArrayExistence FAILED")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("cannot load the SMI-S adapter")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("step 2 of")) << r.out;
    ExpectProvidersGone(r.out);
    EXPECT_TRUE(WorkDirs().empty());
}

TEST_F(DemoSmisTest, RefusesAMissingBuildBeforeStartingAnything) {
    const Outcome r = Run("/nonexistent/build", false);
    EXPECT_EQ(2, r.rc);
    EXPECT_NE(std::string::npos, r.err.find("build tree '/nonexistent/build' not found")) << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("smis-sim")) << r.out;
    EXPECT_TRUE(WorkDirs().empty());
}

}  // namespace

}  // namespace demo_smis_test
