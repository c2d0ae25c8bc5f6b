// The read-only mapping operations as an administrator meets them: `symsim
// seed` of two VMAX arrays, `smis-sim --state-dir` as its own process, the
// interface asking it over loopback HTTP, and the request log and `symsim
// show` read back afterwards.
#include "ArrayAPI_SMIS.h"
#include "SanFixture.h"

#include "../smis/ToolRun.h"

#include <host/HostLog.h>
#include <host/LuUtils.h>
#include <host/OMPlatformInfo.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace array_apimapping_process_test {

namespace fs = std::filesystem;

namespace {

const char kUser[] = "admin-map";
// The test searches the captured log lines for this exact text, so it has to be something that
// would not turn up there by chance.
const char kPassword[] = "Pr0cess-Map-Pw";
// These ids have to agree with the seeded scenario, as the expected groups and mappings depend on
// them.
const char kA[] = "000197800123";
const char kB[] = "000197800456";
const char kW[] = "10000000C9A1B2C3";

// A file that cannot be opened gives an empty string, not an error.
std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test its own temporary directory and its own simulator process. The process and the
// symsim tool are pointed at the same state directory, so show() can be compared before and after
// the calls.
class ArrayApiMappingProcess : public ::testing::Test {
protected:
    void SetUp() override {
        OMPlatformInfo::reset();
        // This setting is static and would outlive the fixture, so TearDown clears it again.
        OMSO::HostSleep::setVirtual(true);
        std::string t = (fs::temp_directory_path() / "arrayapi-mapproc-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so dir may be set only after it has
        // succeeded.
        ASSERT_NE(nullptr, mkdtemp(t.data()));
        dir = t;
        state = (dir / "state").string();
        // The unnamed stream is destroyed at the end of the statement, which closes the file
        // before the tool reads it.
        std::ofstream(dir / "scenario.json") << arrayapitest::kTwoArraySan;
        ASSERT_EQ(0, simtest::runTool({SYMSIM_TOOL, "--dir", state, "seed", (dir / "scenario.json").string()},
                                      (dir / "seed.out").string()));
        std::ofstream(dir / "pw") << kPassword << "\n";
        const fs::path ports = dir / "ports";
        pid = simtest::startProgram({SMIS_SIM_BIN, "--user", kUser, "--password-file", (dir / "pw").string(),
                                     "--fixtures", SMIS_FIXTURES_DIR, "--state-dir", state, "--admin-port", "0",
                                     "--port-file", ports.string()},
                                    (dir / "sim.out").string());
        // The port numbers come from the file the process was told to write, so this has to follow
        // the start. A port still at 0 fails the set-up and shows the process's output.
        simtest::readPorts(ports.string(), port, adminPort);
        ASSERT_GT(port, 0) << readAll(dir / "sim.out");
    }

    void TearDown() override {
        // The process is stopped before its directory is removed. GoogleTest also runs TearDown
        // after a fatal failure in SetUp, so pid can still be -1 here.
        simtest::stopProgram(pid);
        std::error_code ec;
        fs::remove_all(dir, ec);
        OMSO::HostSleep::clearOverride();
        OMPlatformInfo::reset();
    }

    std::string tool(std::vector<std::string> args) {
        // A non-zero exit is recorded but does not stop the test. Every call names the same output
        // file, so the text is read back at once.
        EXPECT_EQ(0, simtest::runTool(args, (dir / "tool.out").string()));
        return readAll(dir / "tool.out");
    }
    std::string show() { return tool({SYMSIM_TOOL, "--dir", state, "show"}); }
    std::string requestLog() {
        return tool({SMIS_SIM_BIN, "ctl", "--admin-port", std::to_string(adminPort), "--user", kUser, "--password",
                     kPassword, "log"});
    }

    fs::path dir;
    std::string state;
    pid_t pid = -1;
    int port = 0, adminPort = 0;
};

TEST_F(ArrayApiMappingProcess, StorageGroupsAndMappingReadOnlyAgainstTheProcess) {
    // Taken before the interface connects, so that a change made by init would show up too.
    const std::string before = show();
    // Created before the interface, so that the password check at the end also covers the lines
    // logged by init.
    OMSO::LogCapture cap;
    OmSnapLogger logger(nullptr);
    ArrayAPI_SMIS api(logger);
    ArrayAPIInitParams p;
    p.sHost = "127.0.0.1";
    p.uiPort = static_cast<std::uint32_t>(port);
    p.sUser = kUser;
    p.sPassword = kPassword;
    ASSERT_TRUE(api.init(p)) << cap.dump();

    std::set<std::string> groups;
    EXPECT_TRUE(api.getStorageGroupsForHBA(kA, kW, groups)) << cap.dump();
    EXPECT_EQ(std::set<std::string>{"SG1"}, groups);
    // Emptied so that SG1 from the first array cannot remain in the second answer, whether or not
    // the call clears the set itself.
    groups.clear();
    EXPECT_TRUE(api.getStorageGroupsForHBA(kB, kW, groups)) << cap.dump();
    EXPECT_EQ(std::set<std::string>{"SGB"}, groups);

    // Despite its name the call is expected to change nothing: it answers whether the device is
    // already mapped to the HBA, and the checks on the request log and the state below hold it to
    // that.
    EXPECT_TRUE(api.mapDevice(kA, "0ABCD", kW)) << cap.dump();
    EXPECT_FALSE(api.mapDevice(kA, "0ABCE", kW));
    EXPECT_TRUE(cap.contains(std::string("Device [") + kA + ":0ABCE] is not mapped to HBA WWPN [" + kW + "]"));

    const std::string log = requestLog();
    // Shows that the log really holds requests; with an empty one the checks for absent methods
    // below would pass without proving anything.
    EXPECT_NE(std::string::npos, log.find("Associators")) << log;
    for (const char* method : {"AddMembers", "RemoveMembers", "CreateElementReplica", "ModifyReplicaSynchronization"})
        EXPECT_EQ(std::string::npos, log.find(method)) << log;
    EXPECT_EQ(before, show());
    for (const auto& r : cap.records()) EXPECT_EQ(std::string::npos, r.text.find(kPassword)) << r.text;
}

}  // namespace

}  // namespace array_apimapping_process_test
