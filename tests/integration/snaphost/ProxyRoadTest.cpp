// The proxy road through snaphost: a client whose SYMAPI home holds no
// library names a proxy host in its snap configuration; every array
// operation (prepare's reservations and copy creation included) travels to
// "snaphost serve-remote" on the proxy's own host configuration, which calls
// symm_execSnapEngineOp on the same simulated SAN. Each step's statuses,
// identifiers and copy sessions equal a local run's on the same seed; on the
// proxy road every SYMAPI call the simulated library journals comes from a
// proxy process, never the client; the remote exchange (metadata 91, 61, 60)
// never reaches the client's descriptors and the SMI-S password no state
// file, log or journalled call argument.
//
// Presentation (map/unmap) is not run here: it needs host ports, a host
// device view and, for VMAX, an SMI-S provider seeded beside the array.
#include <fstream>
#include <set>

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

    // On the road under test: prepare, revert, reconcile, and reconcile
    // after the session ended behind the host's back.
    Outcome Lifecycle(bool proxy) {
        Outcome o;
        Seed(json::array({Array()}));
        std::filesystem::remove(CatalogPath());
        int rc = -1;
        json snaps = RunEntry("prepareDevices", RoadJob(json::array({Snapshot("s0", "/dev/sdb")}), proxy), rc,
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

    // The process ids of the log lines holding text.
    static std::set<int> PidsOf(const std::string& log, const std::string& text) {
        std::set<int> pids;
        std::istringstream lines(log);
        std::string line;
        while (std::getline(lines, line)) {
            const std::size_t open = line.find(" [");
            if (line.find(text) == std::string::npos || open == std::string::npos) continue;
            pids.insert(std::atoi(line.c_str() + open + 2));
        }
        return pids;
    }

    struct Step {
        std::string entry;
        int status, rc;
        std::string identifier, pairs;
    };

    // prepare, snap, revert, reconcile and delete of one clone source, every
    // step on the road under test, the descriptors kept in the job's state
    // file between steps.
    std::vector<Step> FullLifecycle(bool proxy) {
        Seed(json::array({Array()}));
        std::filesystem::remove(CatalogPath());
        ClearLog();
        const std::string job = RoadJob(json::array({Snapshot("s0", "/dev/sdb")}), proxy);
        std::vector<Step> steps;
        for (const char* entry : {"prepareDevices", "snapDevices", "revertSnaps", "reconcileSnaps", "deleteSnaps"}) {
            SCOPED_TRACE(entry);
            Symsim("journal --clear");
            const std::size_t logStart = Log().size();
            Step step{entry, -1, -1, "", ""};
            const json snaps = RunEntry(entry, job, step.rc);
            if (snaps.size() == 1) {
                step.status = snaps[0]["status"];
                step.identifier = snaps[0]["metadata"].value("0", "");
            }
            step.pairs = Pairs();
            steps.push_back(step);
            ExpectClean(snaps);
            std::ifstream stateIn(job + ".state");
            std::stringstream state;
            state << stateIn.rdbuf();
            EXPECT_FALSE(state.str().empty());
            EXPECT_EQ(std::string::npos, state.str().find(kPassword));
            const std::vector<json> journal = Journal();
            EXPECT_FALSE(journal.empty());
            for (const auto& line : journal) EXPECT_EQ(std::string::npos, line.dump().find(kPassword));
            if (!proxy) continue;
            // Every call came from a process that served a remote request,
            // none from the client (which loaded no library).
            const std::string log = Log().substr(logStart);
            const std::set<int> client = PidsOf(log, "Not loading SYMAPI libraries");
            const std::set<int> served = PidsOf(log, "Received remote execute request");
            EXPECT_FALSE(client.empty()) << log;
            EXPECT_FALSE(served.empty()) << log;
            for (int pid : client) EXPECT_EQ(0u, served.count(pid));
            for (const auto& line : journal) EXPECT_EQ(1u, served.count(line.value("pid", -1))) << line.dump();
        }
        return steps;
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
    // The client never loaded a library: every array call came from a proxy.
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("Not loading SYMAPI libraries")) << log;
    EXPECT_NE(std::string::npos, log.find("Completed remote execute request [OMSYMAPI_REQ_TYPE_REVERT]")) << log;
    EXPECT_NE(std::string::npos, log.find("Completed remote execute request [OMSYMAPI_REQ_TYPE_RECON]"));
    EXPECT_EQ(std::string::npos, log.find(kPassword));
}

TEST_F(ProxyRoadTest, WholeCloneLifecycleThroughTheProxyEqualsTheLocalOne) {
    const std::vector<Step> local = FullLifecycle(false);
    std::vector<int> statuses;
    for (const Step& s : local) {
        statuses.push_back(s.status);
        EXPECT_EQ(0, s.rc) << s.entry;
        EXPECT_EQ(kArray + "-100-300", s.identifier) << s.entry;
    }
    ASSERT_EQ((std::vector<int>{1, 5, 22, 22, 20}), statuses) << Log();
    EXPECT_NE(std::string::npos, local.back().pairs.find("clone 00100 -> 00300 state 14")) << local.back().pairs;

    const std::vector<Step> remote = FullLifecycle(true);
    ASSERT_EQ(local.size(), remote.size());
    for (std::size_t i = 0; i < local.size(); ++i) {
        SCOPED_TRACE(local[i].entry);
        EXPECT_EQ(local[i].status, remote[i].status) << Log();
        EXPECT_EQ(local[i].rc, remote[i].rc);
        EXPECT_EQ(local[i].identifier, remote[i].identifier);
        EXPECT_EQ(local[i].pairs, remote[i].pairs);
    }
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
