// The read-only mapping operations as an administrator meets them: `symsim
// seed` of two VMAX arrays, `smis-sim --state-dir` as its own process, the
// interface asking it over loopback HTTP, and the request log and `symsim
// show` read back afterwards.
#include "ArrayAPI_SMIS.h"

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

namespace fs = std::filesystem;

namespace {

const char kUser[] = "admin-map";
const char kPassword[] = "Pr0cess-Map-Pw";
const char kA[] = "000197800123";
const char kB[] = "000197800456";
const char kW[] = "10000000C9A1B2C3";

const char* kScenario = R"({"arrays": [
  {"symmId": "000197800123", "model": "VMAX-1SE",
   "ports": [{"director": 7, "port": 0, "ident": "FA-7E"}],
   "devices": [{"name": "0ABCD"}, {"name": "0ABCE"}],
   "storageGroups": [{"name": "SG1", "devices": ["0ABCD"]}],
   "portGroups": [{"name": "PG1", "ports": [{"director": 7, "port": 0}]}],
   "initiatorGroups": [{"name": "IG1", "initiators": ["10000000c9a1b2c3"]}],
   "maskingViews": [{"name": "MV1", "storageGroup": "SG1", "portGroup": "PG1", "initiatorGroup": "IG1"}]},
  {"symmId": "000197800456", "model": "VMAX-1SE",
   "ports": [{"director": 8, "port": 0, "ident": "FA-8E"}],
   "devices": [{"name": "0BCD0"}],
   "storageGroups": [{"name": "SGB", "devices": ["0BCD0"]}],
   "portGroups": [{"name": "PGB", "ports": [{"director": 8, "port": 0}]}],
   "initiatorGroups": [{"name": "IG2", "initiators": ["10000000c9a1b2c3"]}],
   "maskingViews": [{"name": "MVB", "storageGroup": "SGB", "portGroup": "PGB", "initiatorGroup": "IG2"}]}]})";

std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ArrayApiMappingProcess : public ::testing::Test {
protected:
    void SetUp() override {
        OMPlatformInfo::reset();
        OMSO::HostSleep::setVirtual(true);
        char t[] = "/tmp/arrayapi-mapproc-XXXXXX";
        dir = mkdtemp(t);
        state = (dir / "state").string();
        std::ofstream(dir / "scenario.json") << kScenario;
        ASSERT_EQ(0, simtest::runTool({SYMSIM_TOOL, "--dir", state, "seed", (dir / "scenario.json").string()},
                                      (dir / "seed.out").string()));
        std::ofstream(dir / "pw") << kPassword << "\n";
        const fs::path ports = dir / "ports";
        pid = fork();
        if (pid == 0) {
            FILE* f = std::freopen((dir / "sim.out").c_str(), "w", stdout);
            (void)f;
            std::vector<std::string> args = {SMIS_SIM_BIN, "--user", kUser, "--password-file", (dir / "pw").string(),
                                             "--fixtures", SMIS_FIXTURES_DIR, "--state-dir", state,
                                             "--admin-port", "0", "--port-file", ports.string()};
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // Waits for the process to publish its ports (not a timed wait of the test).
        for (int i = 0; i < 1000 && !fs::exists(ports); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream(ports) >> port >> adminPort;
        ASSERT_GT(port, 0) << readAll(dir / "sim.out");
    }

    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int st = 0;
            waitpid(pid, &st, 0);
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
        OMSO::HostSleep::clearOverride();
        OMPlatformInfo::reset();
    }

    std::string tool(std::vector<std::string> args) {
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
    const std::string before = show();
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
    groups.clear();
    EXPECT_TRUE(api.getStorageGroupsForHBA(kB, kW, groups)) << cap.dump();
    EXPECT_EQ(std::set<std::string>{"SGB"}, groups);

    EXPECT_TRUE(api.mapDevice(kA, "0ABCD", kW)) << cap.dump();
    EXPECT_FALSE(api.mapDevice(kA, "0ABCE", kW));
    EXPECT_TRUE(cap.contains(std::string("Device [") + kA + ":0ABCE] is not mapped to HBA WWPN [" + kW + "]"));

    const std::string log = requestLog();
    EXPECT_NE(std::string::npos, log.find("Associators")) << log;
    for (const char* method : {"AddMembers", "RemoveMembers", "CreateElementReplica", "ModifyReplicaSynchronization"})
        EXPECT_EQ(std::string::npos, log.find(method)) << log;
    EXPECT_EQ(before, show());
    for (const auto& r : cap.records()) EXPECT_EQ(std::string::npos, r.text.find(kPassword)) << r.text;
}

}  // namespace
