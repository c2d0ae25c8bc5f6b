// Where "snaphost run" prints the causes of a batch of two clone snapshots
// whose second names a device the host does not have (/dev/sdz), through
// every step of the lifecycle on a simulated VMAX SAN with smis-sim beside
// it: the failed snapshot's own cause stands under its name, never under
// "the batch", and the failures the plug-in went on from on the other
// snapshot (an attach it ignores, an array cache miss it looks up) are no
// cause at all.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "ClosedPort.h"
#include "CloneLifecycle.h"
#include "HostProcesses.h"
#include "SmisSimProcess.h"
#include "symsim/layout.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace failed_causes_test {
namespace {

const char kUser[] = "causes-admin";
const char kPassword[] = "Cs-Sm1s_Pw";

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The simulated library under `home` and a VMAX array of two clone sources
// seeded in `state`.
void SeedSan(omtest::TempDir& dir, const std::string& home, const std::string& state) {
    symsim::installLibrary(home, "libsymapi64.so");
    const std::string seed = dir.write("scenario.json", omtest::cloneScenario(2).dump());
    const omtest::Result r = omtest::run(SYMSIM_BIN, "--dir " + state + " seed " + seed);
    ASSERT_EQ(0, r.rc) << r.out << r.err;
}

TEST(FailedSnapshotCauses, EachCauseStandsUnderItsSnapshotAtEveryStep) {
    omtest::TempDir dir("failed-causes");
    const std::string home = dir.path() + "/symapi";
    const std::string state = home + "/symsim";
    ASSERT_NO_FATAL_FAILURE(SeedSan(dir, home, state));
    omtest::Result r;
    accesstest::SmisSimProcess smis;
    std::string error;
    ASSERT_TRUE(smis.Start(state, dir.path(), kUser, kPassword, error)) << error;
    const std::string ini = dir.write("host.ini", omtest::cloneHostIni(dir.path(), home, "production"));
    nlohmann::json job = omtest::cloneJob(2, ini, smis.Port(), kUser, kPassword);
    job["snapshots"][1]["sourcePath"] = "/dev/sdz";
    const std::string jobFile = dir.write("job.json", job.dump(2));

    // Per step: the failed snapshot's status line and own cause, and the
    // failure the plug-in went on from that the host log shows on clone0.
    // After its failed prepare, clone1 holds no identifier: no step sends
    // it, and each says so under the status it keeps.
    const std::string prepareFailed = "status 2 prepare-failed, error 62005: Failed to get device info";
    auto notSent = [](const std::string& step) {
        return "never prepared: it holds no snapshot identifier (metadata 0) for " + step +
               " to act on (status 2 prepare-failed, error 62005: Failed to get device info); nothing sent; run "
               "prepareDevices on it first";
    };
    const std::string cacheMiss = "{clone0} OMSYMAPIUtils::getArrayInfoFromDB: Failed to get array info from cache";
    struct Step {
        const char* entry;
        std::string head, cause, wentOn;
    } steps[] = {
        {"prepareDevices", prepareFailed, "Failed to get device information for device [/dev/sdz]",
         "{clone0} OMSYMAPI::DevBCVControl: SYMAPI - SymDevListBcvControl() failed with error (90013)"},
        {"snapDevices", prepareFailed, notSent("snapDevices"), cacheMiss},
        {"mapSnaps", prepareFailed, notSent("mapSnaps"), cacheMiss},
        {"unmapSnaps", prepareFailed, notSent("unmapSnaps"), cacheMiss},
        {"revertSnaps", prepareFailed, notSent("revertSnaps"), cacheMiss},
        {"reconcileSnaps", prepareFailed, notSent("reconcileSnaps"), cacheMiss},
        {"deleteSnaps", prepareFailed, notSent("deleteSnaps"), cacheMiss},
    };
    std::size_t logSize = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.entry);
        r = omtest::run(SNAPHOST_BIN, std::string("run ") + s.entry + " --job " + jobFile + " --plugin " + OMSO_PLUGIN);
        EXPECT_EQ(2, r.rc) << r.out << r.err;
        const std::string log = readFile(dir.path() + "/host.log");
        const std::string stepLog = log.substr(std::min(logSize, log.size()));
        logSize = log.size();
        EXPECT_NE(std::string::npos, stepLog.find(s.wentOn)) << stepLog;
        // The failed snapshot's status, then its own cause; nothing under
        // clone0 or the batch.
        const std::string head = "snaphost: clone1: " + s.head + "\n";
        const std::string cause = "snaphost: clone1: " + s.cause + "\n";
        EXPECT_EQ(0u, r.err.find(head)) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(cause, head.size())) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find("snaphost: the batch:")) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find("snaphost: clone0:")) << r.err;
    }
    smis.Stop();
}

// The provider is down (its port refuses connections): each snapshot's map
// failure names the provider's address and port and the refusal, which the
// plug-in logs only through the host debug log.
TEST(FailedSnapshotCauses, AProviderDownIsNamedWithItsAddressAndTheRefusal) {
    omtest::TempDir dir("provider-down");
    const std::string home = dir.path() + "/symapi";
    const std::string state = home + "/symsim";
    ASSERT_NO_FATAL_FAILURE(SeedSan(dir, home, state));
    omtest::Result r;
    omtest::ClosedPort closed;
    ASSERT_GT(closed.port(), 0);
    const std::string ini = dir.write("host.ini", omtest::cloneHostIni(dir.path(), home, "production"));
    const std::string job =
        dir.write("job.json", omtest::cloneJob(2, ini, closed.port(), kUser, kPassword).dump(2));
    for (const char* entry : {"prepareDevices", "snapDevices"}) {
        r = omtest::run(SNAPHOST_BIN, std::string("run ") + entry + " --job " + job + " --plugin " + OMSO_PLUGIN);
        ASSERT_EQ(0, r.rc) << entry << "\n" << r.out << r.err;
    }
    r = omtest::run(SNAPHOST_BIN, std::string("run mapSnaps --job ") + job + " --plugin " + OMSO_PLUGIN);
    EXPECT_EQ(1, r.rc) << r.out << r.err;
    const std::string refused = "cannot connect to CIM server 127.0.0.1:" + std::to_string(closed.port()) + " (";
    for (const char* snap : {"clone0", "clone1"}) {
        const std::string head = std::string("snaphost: ") + snap + ": status 11 map-failed";
        const auto at = r.err.find(head);
        ASSERT_NE(std::string::npos, at) << r.err;
        const auto line = r.err.find(std::string("snaphost: ") + snap + ": ", at + head.size());
        ASSERT_NE(std::string::npos, line) << r.err;
        // Right under its status: the refusal with the address and port.
        const std::string next = r.err.substr(line, r.err.find('\n', line) - line);
        EXPECT_NE(std::string::npos, next.find(refused)) << next;
        EXPECT_NE(std::string::npos, next.find("Couldn't connect to server")) << next;
    }
}

}  // namespace

}  // namespace failed_causes_test
