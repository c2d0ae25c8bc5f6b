// The proxy road through snaphost: a client whose SYMAPI home holds no
// library names a proxy host in its snap configuration; every array
// operation travels to "snaphost serve-remote" on the proxy's own host
// configuration, which calls symm_execSnapEngineOp on the same simulated SAN.
// The outcome equals a local run's on the same seed.
#include <fstream>

#include "PrepareFixture.h"

namespace preparetest {
namespace {

class ProxyRoadTest : public SanJobTest {
protected:
    // A job whose array work runs on proxy host "proxyA" (proxy: true), or
    // here. The client's SYMAPI home is an empty folder on the proxy road.
    std::string RoadJob(const json& snapshots, bool proxy) {
        json hostConfig = HostConfig(json::object(), json::object());
        json snaps = snapshots;
        json job = {{"jobId", 5}, {"snapshots", snaps}};
        if (proxy) {
            const std::string emptyHome = dir_ + "/client-home";
            std::filesystem::create_directories(emptyHome);
            hostConfig["EventManager"]["SYMAPI_HOME_DIR"] = emptyHome;
            for (auto& s : job["snapshots"]) s["snapConfig"]["SMCONFIG_NAME_REMOTE_SNAP_MA"] = "proxyA";
            json proxyJob = {{"jobId", 9},
                             {"hostConfigValues", HostConfig(json::object(), json::object())},
                             {"arrays", {{kArray, "{arrayId:" + kArray + ",engineId:28,hostName:smis1,"
                                                  "hostUserName:admin,hostPassword:" + kPassword + "}"}}},
                             {"serveArray", kArray}};
            std::ofstream(dir_ + "/proxyA.json") << proxyJob.dump(2);
            job["proxies"] = {{"proxyA", dir_ + "/proxyA.json"}};
        }
        job["hostConfigValues"] = hostConfig;
        const std::string path = dir_ + "/road" + std::to_string(++jobs_) + ".json";
        std::ofstream(path) << job.dump(2);
        return path;
    }

    struct Outcome {
        std::vector<int> statuses;
        std::string identifier;
        std::string pairsAfterPrepare, pairsAfterTerminate;
    };

    // prepare (here: the prepare workflow reaches the array outside the
    // front doors), then on the road under test revert, reconcile, and
    // reconcile after the session ended behind the host's back.
    Outcome Lifecycle(bool proxy) {
        Outcome o;
        Seed(json::array({Array()}));
        std::filesystem::remove(CatalogPath());
        int rc = -1;
        json snaps = RunEntry("prepareDevices", RoadJob(json::array({Snapshot("s0", "/dev/sdb")}), false), rc,
                              "--keep-reservations");
        o.statuses.push_back(snaps.empty() ? -1 : snaps[0]["status"].get<int>());
        if (snaps.empty()) return o;
        o.identifier = snaps[0]["metadata"].value("0", "");
        o.pairsAfterPrepare = Pairs();
        ExpectClean(snaps);

        const json prepared = With(Snapshot("s0", "/dev/sdb"), {{"metadata", {{"0", o.identifier}}}});
        for (const char* entry : {"revertSnaps", "reconcileSnaps"}) {
            snaps = RunEntry(entry, RoadJob(json::array({prepared}), proxy), rc);
            o.statuses.push_back(snaps.empty() ? -1 : snaps[0]["status"].get<int>());
            o.statuses.push_back(rc);
            ExpectClean(snaps);
        }
        const std::string target = o.identifier.substr(o.identifier.rfind('-') + 1);
        EXPECT_EQ(0, Symsim("terminate " + kArray + " 0100 " + target).rc);
        o.pairsAfterTerminate = Pairs();
        snaps = RunEntry("reconcileSnaps", RoadJob(json::array({prepared}), proxy), rc);
        o.statuses.push_back(snaps.empty() ? -1 : snaps[0]["status"].get<int>());
        o.statuses.push_back(rc);
        ExpectClean(snaps);
        return o;
    }

    // The remote exchange is gone from the client's descriptors and the
    // password from every log.
    void ExpectClean(const json& snaps) {
        for (const auto& s : snaps)
            for (const char* id : {"60", "61", "91"}) EXPECT_FALSE(s["metadata"].contains(id)) << id << s.dump();
        EXPECT_EQ(std::string::npos, Log().find(kPassword));
    }
};

TEST_F(ProxyRoadTest, LifecycleThroughTheProxyEqualsTheLocalOne) {
    const Outcome local = Lifecycle(false);
    ASSERT_EQ((std::vector<int>{1, 22, 0, 0, 0, 24, 0}), local.statuses) << Log();

    ClearLog();
    const Outcome remote = Lifecycle(true);
    EXPECT_EQ(local.statuses, remote.statuses) << Log();
    EXPECT_EQ(local.identifier, remote.identifier);
    EXPECT_EQ(local.pairsAfterPrepare, remote.pairsAfterPrepare);
    EXPECT_EQ(local.pairsAfterTerminate, remote.pairsAfterTerminate);
    // Past the prepare the client never loaded a library: every array call
    // came from a proxy.
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("Not loading SYMAPI libraries")) << log;
    EXPECT_NE(std::string::npos, log.find("Completed remote execute request [OMSYMAPI_REQ_TYPE_REVERT]")) << log;
    EXPECT_NE(std::string::npos, log.find("Completed remote execute request [OMSYMAPI_REQ_TYPE_RECON]"));
    EXPECT_EQ(std::string::npos, log.find(kPassword));
}

TEST_F(ProxyRoadTest, ProxyWithoutALibraryFailsEveryStepCleanly) {
    Seed(json::array({Array()}));
    const std::string emptyHome = dir_ + "/proxy-home";
    std::filesystem::create_directories(emptyHome);
    const std::string job = RoadJob(json::array({With(Snapshot("s0", "/dev/sdb"),
                                                      {{"metadata", {{"0", kArray + "-100-300"}}}})}),
                                    true);
    // The proxy's SYMAPI home holds no library either.
    json proxyJob = json::parse(std::ifstream(dir_ + "/proxyA.json"));
    proxyJob["hostConfigValues"]["EventManager"]["SYMAPI_HOME_DIR"] = emptyHome;
    std::ofstream(dir_ + "/proxyA.json") << proxyJob.dump(2);

    int rc = -1;
    json snaps = RunEntry("revertSnaps", job, rc);
    EXPECT_EQ(1, rc);
    ASSERT_EQ(1u, snaps.size());
    EXPECT_EQ(23, snaps[0]["status"]);
    snaps = RunEntry("reconcileSnaps", job, rc);
    EXPECT_EQ(0, rc);
    EXPECT_NE(24, snaps[0]["status"]);
    ExpectClean(snaps);
}

}  // namespace
}  // namespace preparetest
