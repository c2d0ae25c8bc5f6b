// The proxy road through snaphost: a client whose SYMAPI home holds no
// library names a proxy host in its snap configuration; every array
// operation (prepare's reservations and copy creation, map and unmap
// included) travels to "snaphost serve-remote" on the proxy's own host
// configuration, which calls symm_execSnapEngineOp on the same simulated SAN.
// Each step's statuses, identifiers, mapped paths and array state equal a
// local run's on the same seed; on the proxy road every SYMAPI call the
// simulated library journals comes from a proxy process, never the client;
// the remote exchange (metadata 91, 61, 60) never reaches the client's
// descriptors, and the SMI-S password no process argument, environment,
// state file, catalogue or log of either process.
//
// The VMAX map road needs an SMI-S provider: smis-sim runs beside the array
// on the same state, and the host (the client) sees the array through a
// masking view of its HBA.
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>

#include <fstream>
#include <set>
#include <sstream>

#include "PrepareFixture.h"
#include "SmisSimProcess.h"
#include "host/SnapCatalog.h"

namespace preparetest {
// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace proxy_road_test {
namespace {

const char* const kSmisUser = "smis-admin";
const char* const kHostPort = "10000000c9a1b2c3";  // the host's HBA port

class ProxyRoadTest : public SanJobTest {
protected:
    // A job whose array work runs on proxy host "proxyA" (proxy: true), or
    // here. The client's SYMAPI home is an empty folder on the proxy road;
    // the proxy has the array information of the first snapshot.
    // earlierProxy: the proxy serves as one of an earlier version, which
    // never read a deletion's guard flag.
    std::string RoadJob(const json& snapshots, bool proxy, bool earlierProxy = false) {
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
                             {"arrays", {{kArray, snapshots[0]["arrays"][kArray]}}},
                             {"serveArray", kArray}};
            if (earlierProxy) proxyJob["ignoresDeleteGuard"] = true;
            // The proxy reaches the SMI-S provider through its own settings.
            const json& config = snapshots[0]["snapConfig"];
            if (config.contains("SMCONFIG_NAME_SMIS_SERVER_PORT"))
                proxyJob["snapConfig"] = {
                    {"SMCONFIG_NAME_SMIS_SERVER_PORT", config["SMCONFIG_NAME_SMIS_SERVER_PORT"]}};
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
        std::string identifier, mappedPath, pairs, array;
    };

    // kArray with a masking view that shows storage group host_sg (the two
    // sources) on FA 7/0 to the host's HBA port kHostPort.
    static json PresentedArray() {
        json a = Array();
        a["ports"][0]["flags"] = 0;
        a["storageGroups"] = {{{"name", "host_sg"}, {"devices", {"0100", "0101"}}}};
        a["portGroups"] = {{{"name", "host_pg"}, {"ports", {{{"director", 7}, {"port", 0}, {"dirType", 1}}}}}};
        a["initiatorGroups"] = {{{"name", "host_ig"}, {"initiators", {kHostPort}}}};
        a["maskingViews"] = {
            {{"name", "host_mv"}, {"storageGroup", "host_sg"}, {"portGroup", "host_pg"}, {"initiatorGroup", "host_ig"}}};
        return a;
    }
    // The host's HBA, with the port the masking view names.
    static json HostPorts() { return {{"hbas", {{{"wwn", "20000000c9a1b2c3"}, {"ports", {kHostPort}}}}}}; }
    // A clone of /dev/sdb whose array's SMI-S provider is smis_.
    json PresentedSnapshot() const {
        json s = Snapshot("s0", "/dev/sdb");
        s["arrays"][kArray] = "{arrayId:" + kArray + ",engineId:28,hostName:127.0.0.1,hostUserName:" + kSmisUser +
                              ",hostPassword:" + kPassword + "}";
        s["snapConfig"]["SMCONFIG_NAME_SMIS_SERVER_PORT"] = smis_.Port();
        return s;
    }

    // A shell script that appends its own argument vector and environment
    // to argv.rec and env.rec, then becomes snaphost with its arguments: the
    // client runs through it, and it is the client's proxy program.
    std::string Recorder() {
        const std::string path = dir_ + "/record.sh";
        std::ofstream(path) << "#!/bin/sh\n"
                            << "tr '\\0' '\\n' < /proc/$$/cmdline >> '" << dir_ << "/argv.rec'\n"
                            << "tr '\\0' '\\n' < /proc/$$/environ >> '" << dir_ << "/env.rec'\n"
                            << "exec '" << SNAPHOST_BIN << "' \"$@\"\n";
        ::chmod(path.c_str(), 0700);
        return path;
    }
    json RunRecorded(const std::string& entry, const std::string& job, int& rc) {
        const std::string recorder = Recorder();
        Result r;
        r.rc = OmProcess::system(recorder + " run " + entry + " --json --job " + job + " --plugin " + OMSO_PLUGIN +
                                     " --proxy-program " + recorder,
                                 r.out, r.err, 120, false);
        rc = r.rc;
        EXPECT_EQ("", omtest::failuresWithoutText(r.out)) << entry;
        json j = json::parse(r.out, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << r.out << r.err;
        return j.is_discarded() ? json::array() : j["snapshots"];
    }
    long long LastSeq() {
        const json j = json::parse(Symsim("journal --last 1").out, nullptr, false);
        return j.is_object() ? j.value("seq", 0LL) : 0;
    }

    // prepare, snap, map, unmap, revert, reconcile and delete of one clone
    // source, every step on the road under test, the descriptors kept in
    // the job's state file between steps.
    std::vector<Step> FullLifecycle(bool proxy,
                                    const std::vector<const char*>& entries = {"prepareDevices", "snapDevices",
                                                                               "mapSnaps", "unmapSnaps", "revertSnaps",
                                                                               "reconcileSnaps", "deleteSnaps"}) {
        EXPECT_EQ(0, Symsim("reset").rc);
        Seed(json::array({PresentedArray()}), HostPorts());
        std::filesystem::remove(CatalogPath());
        std::filesystem::create_directories(dir_ + "/smis");
        std::string error;
        EXPECT_TRUE(smis_.Start(state_, dir_ + "/smis", kSmisUser, kPassword, error)) << error;
        ClearLog();
        const std::string job = RoadJob(json::array({PresentedSnapshot()}), proxy);
        std::vector<Step> steps;
        for (const char* entry : entries) {
            SCOPED_TRACE(entry);
            // Clearing the journal would drop the host's device nodes: the
            // step's calls are those numbered after the mark.
            const long long mark = LastSeq();
            const std::size_t logStart = Log().size();
            Step step{entry, -1, -1, "", "", "", ""};
            const json snaps = RunRecorded(entry, job, step.rc);
            if (snaps.size() == 1) {
                step.status = snaps[0]["status"];
                step.identifier = snaps[0]["metadata"].value("0", "");
                step.mappedPath = snaps[0].value("mappedPath", "");
            }
            step.pairs = Pairs();
            step.array = Symsim("show " + kArray).out;
            steps.push_back(step);
            ExpectClean(snaps);
            std::vector<json> journal;
            for (const auto& line : Journal())
                if (line.value("seq", 0LL) > mark) journal.push_back(line);
            EXPECT_FALSE(journal.empty());
            if (!proxy) continue;
            // Every call came from a process that served a remote request,
            // none from the client (which loaded no library).
            const std::string log = Log().substr(logStart);
            const std::set<int> client = PidsOf(log, "Not loading SYMAPI libraries");
            const std::set<int> served = PidsOf(log, "Received remote execute request");
            EXPECT_FALSE(client.empty()) << log;
            EXPECT_FALSE(served.empty()) << log;
            for (int pid : client) EXPECT_EQ(0u, served.count(pid));
            // (Storage-group changes are journalled by smis-sim, whose
            // caller is a proxy too: the client loaded no SMI-S work.)
            for (const auto& line : journal) {
                if (!line.contains("via")) {
                    EXPECT_EQ(1u, served.count(line.value("pid", -1))) << line.dump();
                }
            }
        }
        smis_.Stop();
        ExpectNoPasswordOutsideTheJobs();
        return steps;
    }

    // The password is in the job files (the host's array information) and
    // smis-sim's own files only: in no recorded argument vector or
    // environment, state file, catalogue, log or array state.
    void ExpectNoPasswordOutsideTheJobs() {
        std::size_t files = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) {
            if (!e.is_regular_file()) continue;
            const std::string path = e.path().string();
            const std::string name = e.path().filename().string();
            const bool jobFile = name == "proxyA.json" || (name.rfind("road", 0) == 0 && name.size() > 5 &&
                                                           name.compare(name.size() - 5, 5, ".json") == 0);
            if (jobFile || path.rfind(dir_ + "/smis/", 0) == 0) continue;
            std::ifstream in(path, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_EQ(std::string::npos, text.str().find(kPassword)) << path;
            ++files;
        }
        EXPECT_LT(5u, files);
    }

    accesstest::SmisSimProcess smis_;

    // The targets the catalogue's snapshots name on kArray (normalised).
    std::set<std::string> CataloguedTargets() {
        std::set<std::string> targets;
        for (const auto& c : Catalog().snapshots())
            if (c.identifier.rfind(kArray + "-", 0) == 0)
                targets.insert(OMSO::normaliseDeviceName(c.identifier.substr(c.identifier.rfind('-') + 1)));
        return targets;
    }
    // The copy sessions of kArray whose target no catalogued snapshot names,
    // and the recorded pairs whose target none names ("" when there is none).
    std::string Unheld() {
        const std::set<std::string> held = CataloguedTargets();
        std::string out;
        std::istringstream lines(Pairs());
        std::string kind, source, arrow, target;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            if (words >> kind >> source >> arrow >> target && arrow == "->" &&
                !held.count(OMSO::normaliseDeviceName(target)))
                out += "session " + line + "\n";
        }
        for (const auto& r : Catalog().pending())
            if (!held.count(r.target)) out += "recorded " + r.source + "->" + r.target + "\n";
        return out;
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
    ASSERT_EQ((std::vector<int>{1, 5, 12, 14, 22, 22, 20}), statuses) << Log();
    EXPECT_EQ(0u, local[2].mappedPath.find("/dev/simsd")) << local[2].mappedPath;
    // Map puts the target into the view's storage group, unmap takes it out.
    EXPECT_NE(std::string::npos, local[2].array.find("storage-group host_sg  devices 00100, 00101, 00300\n"))
        << local[2].array;
    EXPECT_NE(std::string::npos, local[3].array.find("storage-group host_sg  devices 00100, 00101\n"));
    EXPECT_NE(std::string::npos, local.back().pairs.find("clone 00100 -> 00300 state 14")) << local.back().pairs;

    std::filesystem::remove(dir_ + "/argv.rec");
    std::filesystem::remove(dir_ + "/env.rec");
    const std::vector<Step> remote = FullLifecycle(true);
    ASSERT_EQ(local.size(), remote.size());
    for (std::size_t i = 0; i < local.size(); ++i) {
        SCOPED_TRACE(local[i].entry);
        EXPECT_EQ(local[i].status, remote[i].status) << Log();
        EXPECT_EQ(local[i].rc, remote[i].rc);
        EXPECT_EQ(local[i].identifier, remote[i].identifier);
        EXPECT_EQ(local[i].mappedPath, remote[i].mappedPath);
        EXPECT_EQ(local[i].pairs, remote[i].pairs);
        EXPECT_EQ(local[i].array, remote[i].array);
    }
    // The recorder ran as the client and as each proxy (whose records the
    // password scan above covered).
    std::ifstream argvIn(dir_ + "/argv.rec");
    std::stringstream argv;
    argv << argvIn.rdbuf();
    EXPECT_NE(std::string::npos, argv.str().find("\nrun\nmapSnaps\n")) << argv.str();
    EXPECT_NE(std::string::npos, argv.str().find("\nserve-remote\n--job\n" + dir_ + "/proxyA.json\n"));
}

// Map and unmap through the proxy: the proxy host serves the map and unmap
// records (its VMAX road reaching smis-sim with the client's credentials)
// and the client takes the chosen path and the storage group's change from
// the answers. The whole lifecycle's comparison with the local road runs in
// the first round only; this road runs in both.
TEST_F(ProxyRoadTest, MapAndUnmapThroughTheProxy) {
    const std::vector<Step> steps = FullLifecycle(true, {"prepareDevices", "snapDevices", "mapSnaps", "unmapSnaps"});
    ASSERT_EQ(4u, steps.size());
    std::vector<int> statuses;
    for (const Step& s : steps) {
        statuses.push_back(s.status);
        EXPECT_EQ(0, s.rc) << s.entry;
        EXPECT_EQ(kArray + "-100-300", s.identifier) << s.entry;
    }
    EXPECT_EQ((std::vector<int>{1, 5, 12, 14}), statuses) << Log();
    EXPECT_EQ(0u, steps[2].mappedPath.find("/dev/simsd")) << steps[2].mappedPath;
    EXPECT_NE(std::string::npos, steps[2].array.find("storage-group host_sg  devices 00100, 00101, 00300\n"))
        << steps[2].array;
    EXPECT_NE(std::string::npos, steps[3].array.find("storage-group host_sg  devices 00100, 00101\n"));
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("Completed remote execute request [OMSYMAPI_REQ_TYPE_MAP]")) << log;
    EXPECT_NE(std::string::npos, log.find("Completed remote execute request [OMSYMAPI_REQ_TYPE_UNMAP]")) << log;
}

// A SYMAPI call that fails on the proxy host is named in the client's
// failure as on the direct road: the proxy hands its failed calls back in
// the answer's header and the client notes them.
TEST_F(ProxyRoadTest, ACallFailedOnTheProxyIsNamedInTheClientsFailure) {
    Seed(json::array({Array()}));
    std::filesystem::remove(CatalogPath());
    const std::string job = RoadJob(json::array({Snapshot("s0", "/dev/sdb")}), true);
    int rc = -1;
    const json prepared = RunEntry("prepareDevices", job, rc);
    ASSERT_EQ(0, rc) << prepared.dump();
    ASSERT_EQ(0, Symsim("fault SymDevListBcvControl 90011 --count 1").rc);
    const json snaps = RunEntry("snapDevices", job, rc);
    ASSERT_EQ(1u, snaps.size());
    const std::string text = snaps[0].value("errorText", "");
    EXPECT_NE(std::string::npos, text.find("SymDevListBcvControl failed with error 90011")) << text;
    EXPECT_NE(std::string::npos, text.find("Failed to activate clone")) << text;
    ExpectClean(snaps);
}

TEST_F(ProxyRoadTest, ProxyWithoutALibraryFailsEveryStepCleanly) {
    Seed(json::array({PresentedArray()}), HostPorts());
    const std::string emptyHome = dir_ + "/proxy-home";
    std::filesystem::create_directories(emptyHome);
    const json snapshot = With(Snapshot("s0", "/dev/sdb"), {{"metadata", {{"0", kArray + "-100-300"}}}});
    const std::string pairs = Pairs();
    // Each step fails where it first needs the array; reconcile has no
    // failure status, checks nothing and says so.
    const struct {
        const char* entry;
        int rc, status, error;
    } cases[] = {{"prepareDevices", 1, 0, 62008}, {"snapDevices", 1, 6, 60001}, {"mapSnaps", 1, 11, 62101},
                 {"unmapSnaps", 1, 15, 62010},    {"revertSnaps", 1, 23, 60005}, {"deleteSnaps", 1, 21, 60004},
                 {"reconcileSnaps", 1, 0, 60006}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const std::string job = RoadJob(json::array({snapshot}), true);
        // The proxy's SYMAPI home holds no library either.
        json proxyJob = json::parse(std::ifstream(dir_ + "/proxyA.json"));
        proxyJob["hostConfigValues"]["EventManager"]["SYMAPI_HOME_DIR"] = emptyHome;
        std::ofstream(dir_ + "/proxyA.json") << proxyJob.dump(2);

        int rc = -1;
        const json snaps = RunEntry(c.entry, job, rc);
        ASSERT_EQ(1u, snaps.size());
        EXPECT_EQ(c.rc, rc);
        EXPECT_EQ(c.status, snaps[0]["status"]) << snaps.dump();
        EXPECT_EQ(c.error, snaps[0]["errorCode"]) << snaps.dump();
        ExpectClean(snaps);
    }
    EXPECT_EQ(pairs, Pairs());
    EXPECT_NE(std::string::npos, Log().find("Initialize failed, failed to load SYMAPI library"));
}

// One failed call in a step reads the same through the proxy as on the
// direct road: its text names the call and its code, and says what the
// array already holds (a restore that went through). Each case runs the
// steps before it clean, then the step with the k-th call of its name
// failing `count` times (k counted back from the clean step's last call of
// that name when `fromEnd`), on each road from the same seed.
TEST_F(ProxyRoadTest, AFailedCallReadsTheSameOnBothRoads) {
    const std::vector<std::string> steps = {"prepareDevices", "snapDevices", "mapSnaps", "unmapSnaps", "revertSnaps"};
    const struct {
        const char* entry;
        const char* fn;
        int skip;
        bool fromEnd;
        int count;
        const char* says;  // what the text must hold beside the call
    } cases[] = {
        {"snapDevices", "SymDevListBcvControl", 0, false, 1, "Failed to activate clone"},
        {"mapSnaps", "SymInitGrpGet", 0, false, 1, "Masking View"},
        // The closing call after the restore, and its one retry.
        {"revertSnaps", "SymDevListBcvControl", 0, true, 2, "the sources were restored"},
    };
    std::filesystem::create_directories(dir_ + "/smis");
    std::string error;
    ASSERT_TRUE(smis_.Start(state_, dir_ + "/smis", kSmisUser, kPassword, error)) << error;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        std::string texts[2];
        for (const bool proxy : {false, true}) {
            SCOPED_TRACE(proxy ? "proxy" : "direct");
            ASSERT_EQ(0, Symsim("reset").rc);
            Seed(json::array({PresentedArray()}), HostPorts());
            std::filesystem::remove(CatalogPath());
            const std::string stateFile = dir_ + (proxy ? "/proxy.state" : "/direct.state");
            std::filesystem::remove(stateFile);
            const std::string job = RoadJob(json::array({PresentedSnapshot()}), proxy);
            json doc = json::parse(std::ifstream(job));
            doc["stateFile"] = stateFile;
            std::ofstream(job) << doc.dump(2);
            int rc = -1;
            for (const std::string& step : steps) {
                if (step == c.entry) break;
                const json done = RunEntry(step, job, rc);
                ASSERT_EQ(0, rc) << step << ": " << done.dump();
            }
            int skip = c.skip;
            if (c.fromEnd) {
                // The clean step's calls of that name, from a copy of the SAN.
                const std::string keep = dir_ + "/kept";
                std::filesystem::remove_all(keep);
                std::filesystem::copy(state_, keep, std::filesystem::copy_options::recursive);
                std::filesystem::remove(keep + ".state");
                std::filesystem::copy_file(stateFile, keep + ".state");
                const long long mark = LastSeq();
                RunEntry(c.entry, job, rc);
                ASSERT_EQ(0, rc);
                int n = 0;
                for (const auto& line : Journal())
                    if (line.value("seq", 0LL) > mark && line.value("fn", "") == c.fn) ++n;
                skip = n - 1 - c.skip;
                ASSERT_GE(skip, 0);
                for (const auto& e : std::filesystem::directory_iterator(keep))
                    std::filesystem::copy(e.path(), state_ + "/" + e.path().filename().string(),
                                          std::filesystem::copy_options::overwrite_existing |
                                              std::filesystem::copy_options::recursive);
                std::filesystem::copy_file(keep + ".state", stateFile,
                                           std::filesystem::copy_options::overwrite_existing);
            }
            ASSERT_EQ(0, Symsim(std::string("fault ") + c.fn + " 90011 --skip " + std::to_string(skip) +
                                " --count " + std::to_string(c.count))
                             .rc);
            const json snaps = RunEntry(c.entry, job, rc);
            ASSERT_EQ(1u, snaps.size());
            EXPECT_NE(0, snaps[0].value("errorCode", 0)) << snaps.dump();
            texts[proxy] = snaps[0].value("errorText", "");
            EXPECT_NE(std::string::npos, texts[proxy].find(std::string(c.fn) + " failed with error 90011"))
                << texts[proxy];
            EXPECT_NE(std::string::npos, texts[proxy].find(c.says)) << texts[proxy];
        }
        EXPECT_EQ(texts[0], texts[1]);
    }
    smis_.Stop();
}

// A proxy host that dies after serving the restore (its answer never comes
// back): the revert's failure says that the sources may have been restored.
TEST_F(ProxyRoadTest, ARevertWhoseProxyDiesAfterTheRestoreSaysTheSourcesMayBeRestored) {
    Seed(json::array({Array()}));
    std::filesystem::remove(CatalogPath());
    const std::string job = RoadJob(json::array({Snapshot("s0", "/dev/sdb")}), true);
    json doc = json::parse(std::ifstream(job));
    doc["stateFile"] = dir_ + "/dies.state";
    std::ofstream(job) << doc.dump(2);
    int rc = -1;
    for (const char* step : {"prepareDevices", "snapDevices"}) {
        const json done = RunEntry(step, job, rc);
        ASSERT_EQ(0, rc) << step << ": " << done.dump();
    }
    // The proxy program serves each request, then kills itself.
    const std::string dies = dir_ + "/dies.sh";
    std::ofstream(dies) << "#!/bin/sh\n'" << SNAPHOST_BIN << "' \"$@\"\nkill -9 $$\n";
    ::chmod(dies.c_str(), 0700);
    const json snaps = RunEntry("revertSnaps", job, rc, "--proxy-program " + dies);
    ASSERT_EQ(1u, snaps.size());
    EXPECT_EQ(60005, snaps[0].value("errorCode", 0)) << snaps.dump();
    const std::string text = snaps[0].value("errorText", "");
    EXPECT_NE(std::string::npos, text.find("no answer came from the proxy host")) << text;
    EXPECT_NE(std::string::npos, text.find("the sources may have been restored there")) << text;
    // Restored (8), or restored and split again (14) by the revert's close.
    const std::string pairs = Pairs();
    EXPECT_TRUE(pairs.find("clone 00100 -> 00300 state 8") != std::string::npos ||
                pairs.find("clone 00100 -> 00300 state 14") != std::string::npos)
        << pairs;
}

// A proxy host killed right after the array call that makes or activates the
// copies (its answer never comes back): the step's failure says that no
// answer came and what may have been done there, not the request's preset
// header; the step again works.
TEST_F(ProxyRoadTest, AStepWhoseProxyDiesAfterItsArrayChangeSaysWhatMayHaveBeenDone) {
    const struct {
        const char* step;
        const char* mayHave;
    } cases[] = {
        {"prepareDevices", "may have been made there"},
        {"snapDevices", "may have been activated there"},
    };
    Seed(json::array({Array()}));
    std::filesystem::remove(CatalogPath());
    const std::string job = RoadJob(json::array({Snapshot("s0", "/dev/sdb")}), true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        int rc = -1;
        ASSERT_EQ(0, Symsim("fault SymDevListBcvControl 0 --kill").rc);
        const json snaps = RunEntry(c.step, job, rc);
        ASSERT_EQ(1u, snaps.size());
        const std::string text = snaps[0].value("errorText", "");
        EXPECT_NE(std::string::npos, text.find("no answer came from the proxy host")) << text;
        EXPECT_NE(std::string::npos, text.find(c.mayHave)) << text;
        EXPECT_EQ(std::string::npos, text.find("Default error")) << text;
        ASSERT_EQ(0, Symsim("fault clear").rc);
        const json again = RunEntry(c.step, job, rc);
        EXPECT_EQ(0, rc) << again.dump() << Pairs();
    }
}

// Snap type: a prepare whose proxy host dies after the creation leaves its
// pairs recorded without the mark that this job made them: the prepare
// again leaves them alone and names the command that claims them. Claimed,
// the next prepare's settle, whose proxy dies after ending them, does not
// claim they remain; the prepare after that works and clears the record.
TEST_F(ProxyRoadTest, ASettleWhoseProxyDiesDoesNotClaimThePairsRemain) {
    Seed(json::array({Array()}));
    std::filesystem::remove(CatalogPath());
    const std::string job = RoadJob(json::array({Snapshot("s0", "/dev/sdb", 5)}), true);
    int rc = -1;
    ASSERT_EQ(0, Symsim("fault SymDevListBcvControl 0 --kill").rc);
    RunEntry("prepareDevices", job, rc);
    ASSERT_EQ(1u, OMSO::SnapCatalog(CatalogPath()).pending().size()) << Pairs();
    ASSERT_EQ(0, Symsim("fault clear").rc);
    const std::string made = Pairs();
    const json unproven = RunEntry("prepareDevices", job, rc);
    EXPECT_NE(0, rc);
    EXPECT_NE(std::string::npos, unproven.dump().find("snaphost catalog claim 5 --array " + kArray)) << unproven.dump();
    // Forgetting is for another's pairs: the text says the sessions stay.
    EXPECT_NE(std::string::npos, unproven.dump().find("their sessions stay on the array")) << unproven.dump();
    EXPECT_EQ(made, Pairs()) << "a pair whose maker is unknown was touched";
    ASSERT_EQ(0, omtest::run(SNAPHOST_BIN, "catalog claim 5 --array " + kArray + " --catalog " + CatalogPath()).rc);
    ASSERT_EQ(0, Symsim("fault SymDevListBcvControl 0 --kill").rc);
    const json settled = RunEntry("prepareDevices", job, rc);
    ASSERT_EQ(1u, settled.size());
    const std::string text = settled[0].value("errorText", "");
    EXPECT_NE(std::string::npos, text.find("no answer came from the proxy host")) << text;
    EXPECT_EQ(std::string::npos, text.find("they remain")) << text << "\n" << Pairs();
    ASSERT_EQ(0, Symsim("fault clear").rc);
    // The end went out and its answer did not come back: the record says it
    // was sent, and the pair at that place (not read through the proxy) is
    // no longer proven the job's. The prepare again refuses, touching
    // nothing, naming the claim; the user, who knows no other host made it,
    // runs it, and the prepare after that works.
    const std::string ended = Pairs();
    json again = RunEntry("prepareDevices", job, rc);
    EXPECT_NE(0, rc) << again.dump();
    EXPECT_NE(std::string::npos, again.dump().find("whose end an earlier run of this job sent")) << again.dump();
    EXPECT_EQ(ended, Pairs());
    ASSERT_EQ(0, omtest::run(SNAPHOST_BIN, "catalog claim 5 --array " + kArray + " --catalog " + CatalogPath()).rc);
    again = RunEntry("prepareDevices", job, rc);
    EXPECT_EQ(0, rc) << again.dump() << Pairs();
    // The prepare's own pairs stay recorded, held by its catalogued snapshot.
    EXPECT_EQ("", Unheld());
}

// The host killed after the plug-in's prepare returned and before it wrote
// its catalogue (snaphost's SNAPHOST_KILL_AFTER_ENTRY: before its state file
// too, or after it): the sessions made are named by no catalogued snapshot,
// but stay recorded. The prepare again works (the source is not blocked: a
// snap's Created sessions are ended, a clone's taken up), leaves no session
// and no recorded pair that a catalogued snapshot does not hold; a prepare
// of the job on fresh descriptors leaves the catalogued snapshots' sessions
// alone, and the snap works. Per road and type, two sources.
TEST_F(ProxyRoadTest, AHostKilledBeforeItsCatalogueLeavesNothingThePrepareAgainCannotReach) {
    const struct {
        bool proxy;
        int engine;
        const char* point;
    } rows[] = {{false, 5, "entry"}, {true, 5, "state"}, {false, 28, "state"}, {true, 28, "entry"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.proxy ? "proxy" : "direct") + " engine " + std::to_string(row.engine) + " " +
                     row.point);
        Seed(json::array({Array()}));
        std::filesystem::remove(CatalogPath());
        const std::string job = RoadJob(
            json::array({Snapshot("s0", "/dev/sdb", row.engine), Snapshot("s1", "/dev/sdc", row.engine, 12)}),
            row.proxy);
        ::setenv("SNAPHOST_KILL_AFTER_ENTRY", row.point, 1);
        const Result killed = Snaphost("run prepareDevices --json --job " + job);
        ::unsetenv("SNAPHOST_KILL_AFTER_ENTRY");
        ASSERT_EQ(128 + SIGKILL, killed.rc) << killed.out << killed.err;
        ASSERT_TRUE(Catalog().snapshots().empty());
        ASSERT_NE("", Unheld()) << Pairs();

        int rc = -1;
        const json again = RunEntry("prepareDevices", job, rc);
        ASSERT_EQ(0, rc) << again.dump() << Pairs();
        EXPECT_EQ(2u, Catalog().snapshots().size());
        EXPECT_EQ("", Unheld()) << Pairs();
        // The job prepared again on fresh descriptors (another state file),
        // its snapshots still catalogued: their pairs are the catalogue's,
        // and their sessions stay whatever that prepare gives.
        const std::string fresh = dir_ + "/fresh.state";
        std::filesystem::remove(fresh);
        const std::string prepared = Pairs();
        RunEntry("prepareDevices", job, rc, "--state " + fresh);
        std::istringstream kept(prepared);
        for (std::string line; std::getline(kept, line);)
            EXPECT_NE(std::string::npos, Pairs().find(line)) << "a catalogued snapshot's session changed: " << line;
        const json snapped = RunEntry("snapDevices", job, rc);
        EXPECT_EQ(0, rc) << snapped.dump() << Pairs();
        EXPECT_EQ("", Unheld()) << Pairs();
    }
}

// The host killed after its state file and before its catalogue, then the
// snap from the state file: the activated session is the job's snapshot,
// which no catalogue entry names. The job's prepare again (without a
// delete) refuses it, every time, as it refuses a catalogued one: preparing
// over it left its session to nothing, the source's snaps failing for good.
// The delete then ends it and leaves nothing recorded. Per road and for the
// types whose activated sessions target selection does not take up (snap,
// VP snap).
TEST_F(ProxyRoadTest, APrepareAgainRefusesAnActivatedSnapshotItsHostNeverCatalogued) {
    const struct {
        bool proxy;
        int engine;
    } rows[] = {{false, 5}, {true, 47}};
    for (const auto& [proxy, engine] : rows) {
        SCOPED_TRACE(std::string(proxy ? "proxy" : "direct") + " engine " + std::to_string(engine));
        Seed(json::array({Array()}));
        std::filesystem::remove(CatalogPath());
        std::filesystem::remove(dir_ + "/activated.state");
        const std::string job = RoadJob(json::array({Snapshot("s0", "/dev/sdb", engine)}), proxy);
        const std::string state = "--state " + dir_ + "/activated.state";
        ::setenv("SNAPHOST_KILL_AFTER_ENTRY", "state", 1);
        const Result killed = Snaphost("run prepareDevices --json --job " + job + " " + state);
        ::unsetenv("SNAPHOST_KILL_AFTER_ENTRY");
        ASSERT_EQ(128 + SIGKILL, killed.rc) << killed.out << killed.err;
        int rc = -1;
        const json snapped = RunEntry("snapDevices", job, rc, state);
        ASSERT_EQ(0, rc) << snapped.dump() << Pairs();
        const std::string activated = Pairs();
        for (int again = 0; again < 2; ++again) {
            const json refused = RunEntry("prepareDevices", job, rc, state);
            EXPECT_NE(0, rc) << refused.dump() << Pairs();
            EXPECT_NE(std::string::npos, refused.dump().find("was activated but is not in the snapshot catalogue"))
                << refused.dump();
            EXPECT_EQ(activated, Pairs());
        }
        const json deleted = RunEntry("deleteSnaps", job, rc, state);
        EXPECT_EQ(0, rc) << deleted.dump();
        EXPECT_EQ(std::string::npos, Pairs().find("->")) << Pairs();
        EXPECT_TRUE(Catalog().pending().empty());
    }
}

// The settle of a killed prepare's record ends its Created session, then
// the creation fails: the failure says the session was ended, which the
// array shows. When the record that the end is about to be sent cannot be
// written, nothing is ended and the failure says so. The prepare again
// works.
TEST_F(ProxyRoadTest, APrepareFailingAfterItsSettleSaysWhatTheSettleEnded) {
    const struct {
        const char* name;
        const char* catalogFault;  // the record write fails
        const char* symsimFault;   // the creation fails (after the settle's terminate)
        const char* said;
        bool ended;
    } rows[] = {
        // The record that the end is about to be sent cannot be written:
        // nothing is ended.
        {"record", "op4", nullptr,
         "are about to be sent: the snap service answered [60321: disk full]; nothing was ended, they remain", false},
        {"creation", nullptr, "fault SymDevListBcvControl 90011 --skip 1",
         "; before it, the copy sessions [100->400 ] an earlier run of this job left were ended", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Seed(json::array({Array()}));
        std::filesystem::remove(CatalogPath());
        const std::string job = RoadJob(json::array({Snapshot("s0", "/dev/sdb", 5)}), false);
        ::setenv("SNAPHOST_KILL_AFTER_ENTRY", "entry", 1);
        const Result killed = Snaphost("run prepareDevices --json --job " + job);
        ::unsetenv("SNAPHOST_KILL_AFTER_ENTRY");
        ASSERT_EQ(128 + SIGKILL, killed.rc) << killed.out << killed.err;
        ASSERT_NE(std::string::npos, Pairs().find("00100 -> 00400 state 6")) << Pairs();
        if (row.catalogFault != nullptr) Catalog().setFault(row.catalogFault, 60321, "disk full", 1);
        if (row.symsimFault != nullptr) {
            ASSERT_EQ(0, Symsim(row.symsimFault).rc);
        }
        int rc = -1;
        const json failed = RunEntry("prepareDevices", job, rc);
        ASSERT_EQ(0, Symsim("fault clear").rc);
        EXPECT_NE(0, rc);
        EXPECT_NE(std::string::npos, failed.dump().find(row.said)) << failed.dump();
        EXPECT_EQ(!row.ended, Pairs().find("00100 -> 00400 state 6") != std::string::npos) << Pairs();
        const json again = RunEntry("prepareDevices", job, rc);
        EXPECT_EQ(0, rc) << again.dump() << Pairs();
    }
}

// A recorded pair naming a device the array does not know (removed since):
// the settle cannot read its state (90004) but does not hold the job's
// prepare up for good; the pair stays recorded, untouched. Per road.
TEST_F(ProxyRoadTest, ARecordedPairOfAnUnknownDeviceDoesNotBlockThePrepare) {
    for (const bool proxy : {false, true}) {
        SCOPED_TRACE(proxy ? "proxy" : "direct");
        Seed(json::array({Array()}));
        std::filesystem::remove(CatalogPath());
        const std::string job = RoadJob(json::array({Snapshot("s0", "/dev/sdb", 5)}), proxy);
        OMSO::CatalogReservation gone;
        gone.array = kArray;
        gone.source = "100";
        gone.target = "0999";
        gone.snapId = 11;
        gone.flags = 5 | 0x20000;  // made by this job
        Catalog().recordPending(5, kArray, {gone});
        int rc = -1;
        const json prepared = RunEntry("prepareDevices", job, rc);
        EXPECT_EQ(0, rc) << prepared.dump() << Pairs();
        bool kept = false;
        for (const auto& r : Catalog().pending()) kept = kept || r.target == OMSO::normaliseDeviceName("0999");
        EXPECT_TRUE(kept);
    }
}

// Through the proxy: a snap-type prepare whose proxy dies after the creation
// leaves its pairs recorded (claimed by the user as this job's); one of them
// is then activated by another party (its catalogue entry gone, say). The
// settle of the prepare again reads its state on the proxy host and leaves it
// on the array: ending it would lose that copy's data. The other pair, still Created, is ended. A proxy of an
// earlier version never reads the guard and ends both whatever their state:
// its answer ("not judged") proves nothing, so the prepare again fails
// saying so and both pairs stay recorded.
TEST_F(ProxyRoadTest, TheSettleThroughTheProxyLeavesAPairActivatedSince) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "proxy of an earlier version" : "current proxy");
        Seed(json::array({Array()}));
        std::filesystem::remove(CatalogPath());
        ClearLog();
        const std::string job = RoadJob(
            json::array({Snapshot("s0", "/dev/sdb", 5), Snapshot("s1", "/dev/sdc", 5, 12)}), true, earlier);
        int rc = -1;
        ASSERT_EQ(0, Symsim("fault SymDevListBcvControl 0 --kill").rc);
        RunEntry("prepareDevices", job, rc);
        ASSERT_EQ(0, Symsim("fault clear").rc);
        ASSERT_EQ(2u, Catalog().pending().size()) << Pairs();
        ASSERT_EQ(0, omtest::run(SNAPHOST_BIN, "catalog claim 5 --array " + kArray + " --catalog " + CatalogPath()).rc);
        ASSERT_EQ(0, Symsim("set-pair " + kArray + " 0100 0400 3").rc);  // CopyOnWrite
        const json again = RunEntry("prepareDevices", job, rc);
        const std::string pairs = Pairs();
        if (!earlier) {
            EXPECT_NE(std::string::npos, pairs.find("snap 00100 -> 00400 state 3")) << pairs << again.dump();
            EXPECT_EQ(std::string::npos, Log().find("Successfully deleted snap sessions [100-400")) << Log();
            EXPECT_NE(std::string::npos, Log().find("Pair [100-400] is in state [3], not the one its creation leaves"))
                << Log();
            continue;
        }
        EXPECT_NE(0, rc) << again.dump();
        ASSERT_EQ(2u, again.size());
        const std::string text = again[0].value("errorText", "");
        EXPECT_NE(std::string::npos, text.find("did not guard the end of the copy pair [100->400]")) << text;
        EXPECT_NE(std::string::npos, text.find("[101->401]")) << text;
        EXPECT_EQ(2u, Catalog().pending().size()) << Pairs();
    }
}

TEST_F(ProxyRoadTest, ReconcileThroughAProxyThatNeverAnswersChecksNothing) {
    Seed(json::array({Array()}));
    // The proxy program reads no request and writes no answer: every remote
    // call is stopped after RemoteTimeoutMs.
    const std::string silent = dir_ + "/silent.sh";
    std::ofstream(silent) << "#!/bin/sh\nexec sleep 600\n";
    ::chmod(silent.c_str(), 0700);
    const json snapshots = json::array(
        {With(Snapshot("s0", "/dev/sdb"), {{"metadata", {{"0", kArray + "-100-300"}}}}),
         With(Snapshot("s1", "/dev/sdc", 28, 12), {{"metadata", {{"0", kArray + "-101-301"}}}})});
    const std::string job = RoadJob(snapshots, true);
    json doc = json::parse(std::ifstream(job));
    doc["hostConfigValues"]["OMSOHost"]["RemoteTimeoutMs"] = 100;
    std::ofstream(job) << doc.dump(2);

    Result r;
    r.rc = OmProcess::system(std::string(SNAPHOST_BIN) + " run reconcileSnaps --json --job " + job + " --plugin " +
                                 OMSO_PLUGIN + " --proxy-program " + silent,
                             r.out, r.err, 120, false);
    EXPECT_EQ(1, r.rc) << r.out << r.err;
    EXPECT_EQ("", omtest::failuresWithoutText(r.out));
    const json out = json::parse(r.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << r.out << r.err;
    ASSERT_EQ(2u, out["snapshots"].size());
    for (const auto& s : out["snapshots"]) {
        EXPECT_EQ(0, s["status"]) << s.dump();
        EXPECT_EQ(60006, s["errorCode"]) << s.dump();
        const std::string text = s["errorText"];
        EXPECT_NE(std::string::npos, text.find("through proxy host [proxyA]: Failed to remote execute")) << text;
    }
    const std::string log = Log();
    EXPECT_EQ(std::string::npos, log.find("Successfully reconciled all snaps")) << log;
    EXPECT_NE(std::string::npos, log.find("Failed to reconcile all snaps")) << log;
    EXPECT_NE(std::string::npos, log.find("did not answer within 100 ms")) << log;
}

}  // namespace
}  // namespace proxy_road_test
}  // namespace preparetest
