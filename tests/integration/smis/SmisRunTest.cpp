// "snaphost smis run" as a host runs it: two smis-sim processes (IBM SVC in
// root/ibm, 3PAR in root/tpd) with the shipped fixtures and their vendor's
// masking scene (host A's ports are the job's host initiators), a job file
// naming them with the password in a file, and snaphost driving one
// snapshot object per snapshot, run after run, through the plug-in's
// exported engine. What the provider holds is read with `smis-sim ctl
// show`, what the array holds with `symsim`.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "HostProcesses.h"
#include "SmisCmdFixture.h"
#include "SmisSimProcess.h"
#include "StateStore.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace smis_run_test {

namespace {

using nlohmann::json;
using Ints = std::vector<int>;
using Strings = std::vector<std::string>;

const char kUser[] = "run-admin";
const char kPassword[] = "Run-Sm1s-Pw-7";
const char kCluster[] = "0000020060C14A2C";
const char kIbmSource[] = "60050768018106A4A800000000000030";  // vdisk30, DeviceID 30
const char kTpdSystem[] = "3PAR-1400123";
const char kTpdSource[] = "60002AC0000000000000006700001234";  // vv103: DeviceID = Name

// A provider process of its own, on a simulated SAN state of its own.
// A provider entry of a job: the provider on the loopback at PORT, its
// namespace, the test's user and a password file of the work directory.
json ProviderEntry(int port, const std::string& nameSpace, const std::string& passwordFile = "smis.pw") {
    return {{"address", "127.0.0.1"}, {"port", port}, {"namespace", nameSpace}, {"user", kUser},
            {"passwordFile", passwordFile}};
}

struct Provider {
    const char* name;       // in the job's "smisProviders"
    const char* nameSpace;
    const char* scene;      // masking scene loaded on top of the fixtures, if any
    accesstest::SmisSimProcess process;
    std::string state;
    const char* user = kUser;
};

class SmisRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.path().empty());
        m_passwordFile = m_dir.writePrivate("smis.pw", std::string(kPassword) + "\n");
        for (Provider* p : {&m_ibm, &m_tpd}) ASSERT_NO_FATAL_FAILURE(Start(*p));
    }
    void TearDown() override {
        m_ibm.process.Stop();
        m_tpd.process.Stop();
        // No file snaphost wrote holds the password (only its own file and
        // the providers' do).
        for (const auto& e : std::filesystem::recursive_directory_iterator(m_dir.path())) {
            const std::string name = e.path().filename().string();
            if (!e.is_regular_file() || name == "smis.pw" || name == "smis-sim.pw" || name == "ibm.pw") continue;
            EXPECT_EQ(std::string::npos, omtest::readFile(e.path().string()).find(kPassword)) << e.path();
        }
    }

    void Start(Provider& p) {
        p.state = m_dir.file(std::string("san-") + p.name);
        ASSERT_EQ(0, omtest::run(SYMSIM_BIN, "--dir " + p.state + " reset").rc);
        std::string error;
        ASSERT_TRUE(p.process.Start(p.state, m_dir.path(), p.user, kPassword, error)) << error;
        if (!p.scene) return;
        std::string out;
        ASSERT_EQ(0, p.process.Ctl({"load", std::string(SMIS_FIXTURES_DIR) + "/masking/" + p.scene}, out)) << out;
    }

    // A job with the two providers (and any more), the host's initiators
    // and the snapshots; host log in the work directory.
    std::string Job(const std::vector<json>& snapshots, json providers = json::object(),
                    const json& hostmod = json::object()) {
        for (Provider* p : {&m_ibm, &m_tpd})
            if (!providers.contains(p->name)) providers[p->name] = ProviderEntry(p->process.Port(), p->nameSpace);
        json job = {{"hostConfigValues",
                     {{"OMSOHost", {{"VirtualSleep", 1}, {"LogFile", m_dir.file("host.log")}}}, {"~Hostmod", hostmod}}},
                    {"host", {{"initiators", {{{"name", "10000000C9A1B2A1"}}, {{"name", "10000000C9A1B2A2"}}}}}},
                    {"smisProviders", providers},
                    {"snapshots", json(snapshots)}};
        return m_dir.write("job" + std::to_string(++m_jobs) + ".json", job.dump(2));
    }
    static json Snap(const std::string& name, const std::string& provider, const std::string& system,
                     const std::string& source, int op, json extra = json::object()) {
        json smis = {{"provider", provider}, {"systemName", system}, {"snapName", name + "-copy"},
                     {"snapOp", op},         {"sourceDev", source},  {"deviceAccess", 2}};
        smis.update(extra);
        return {{"name", name}, {"smis", smis}};
    }
    static json IbmSnap(const std::string& name, int op = 4, json extra = json::object()) {
        return Snap(name, "ibm", kCluster, kIbmSource, op, std::move(extra));
    }
    static json TpdSnap(const std::string& name) { return Snap(name, "tpd", kTpdSystem, kTpdSource, 4); }

    omtest::Result Run(const Strings& ops, const std::string& job, const Strings& extra = {}) {
        Strings args = {"smis", "run"};
        args.insert(args.end(), ops.begin(), ops.end());
        args.insert(args.end(), {"--job", job, "--plugin", OMSO_PLUGIN, "--json"});
        args.insert(args.end(), extra.begin(), extra.end());
        omtest::Result r = omtest::run(SNAPHOST_BIN, args);
        EXPECT_EQ(std::string::npos, (r.out + r.err).find(kPassword));
        return r;
    }
    // The outcome of a run that printed one.
    static json Outcome(const omtest::Result& r) {
        json j = json::parse(r.out, nullptr, false);
        EXPECT_TRUE(j.is_object()) << r.out << r.err;
        return j.is_object() ? j : json{{"snapshots", json::array()}};
    }
    static const json& SnapOf(const json& outcome, const std::string& name) {
        for (const auto& s : outcome["snapshots"])
            if (s["name"] == name) return s;
        static const json none = {{"outcomes", json::array()}, {"fields", json::object()}};
        ADD_FAILURE() << "no snapshot " << name << " in " << outcome.dump();
        return none;
    }
    static Ints Results(const json& outcome, const std::string& name) {
        Ints out;
        for (const auto& o : SnapOf(outcome, name)["outcomes"]) out.push_back(o["result"]);
        return out;
    }
    static Ints Codes(const json& outcome, const std::string& name) {
        Ints out;
        for (const auto& o : SnapOf(outcome, name)["outcomes"]) out.push_back(o["lastError"]);
        return out;
    }
    static std::string Field(const json& outcome, const std::string& name, const std::string& field) {
        return SnapOf(outcome, name)["fields"].value(field, std::string());
    }

    // `smis-sim ctl show NS`: its volume and relation lines.
    static Strings Show(Provider& p) {
        std::string out;
        EXPECT_EQ(0, p.process.Ctl({"show", p.nameSpace}, out)) << out;
        Strings lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The content the provider shows for the volume of that DeviceID.
    static std::string Content(Provider& p, const std::string& deviceId) {
        for (const auto& line : Show(p)) {
            if (line.rfind("volume " + deviceId + " ", 0) != 0) continue;
            const std::size_t at = line.find(" content=");
            return at == std::string::npos ? "" : line.substr(at + 9, line.find(' ', at + 9) - at - 9);
        }
        return "(no volume " + deviceId + ")";
    }
    static int Counted(Provider& p) {
        std::string out;
        p.process.Ctl({"counters"}, out);
        return json::parse(out, nullptr, false).value("cimRequests", -1);
    }
    std::string Log() const { return omtest::readFile(m_dir.file("host.log")); }

    // The lifecycle of a snapshot on each of the providers named by the
    // snapshots (name -> provider, DeviceID of its source), one run per step
    // on one state file, each step's results checked for every snapshot.
    void Lifecycle(const std::string& job, const std::map<std::string, std::pair<Provider*, std::string>>& snaps) {
        const struct Step {
            Strings ops;
            Ints results;
        } steps[] = {
            {{"IsSupported", "CheckArrayExistence"}, {1, 0}},
            {{"PrepareSnap"}, {1}},
            {{"SnapCreate"}, {5}},
            {{"MapSnap", "IsSnapMapped", "UnmapSnap", "IsSnapMapped"}, {0, 9, 0, 14}},
            {{"SnapRestore"}, {22}},
            // Written again after a restore: the relation still shows the
            // first restore's state, and the restore is made again.
            {{"SnapRestore"}, {22}},
            {{"SnapDelete", "GetSnapStatus"}, {20, 24}},
        };
        std::map<std::string, std::string> snapContent, targets;
        for (const Step& step : steps) {
            const std::string what = step.ops.front();
            SCOPED_TRACE(what);
            if (what == "SnapRestore") {
                // The source changes after the snapshot was taken.
                for (const auto& s : snaps) {
                    std::string out;
                    ASSERT_EQ(0, s.second.first->process.Ctl({"write", s.second.first->nameSpace, s.second.second,
                                                              "written-after-" + s.first}, out))
                        << out;
                }
            }
            const omtest::Result r = Run(step.ops, job);
            ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
            const json outcome = Outcome(r);
            for (const auto& s : snaps) {
                EXPECT_EQ(step.results, Results(outcome, s.first)) << s.first << "\n" << r.out;
                Provider& p = *s.second.first;
                const std::string& source = s.second.second;
                if (what == "SnapCreate") {
                    targets[s.first] = Field(outcome, s.first, "targetDev");
                    EXPECT_FALSE(targets[s.first].empty());
                    snapContent[s.first] = Content(p, source);
                }
                if (what == "SnapRestore") {
                    EXPECT_EQ(snapContent[s.first], Content(p, source)) << "content back";
                }
                if (what == "SnapDelete") {
                    for (const auto& line : Show(p)) {
                        EXPECT_EQ(std::string::npos, line.find(targets[s.first])) << line;
                    }
                }
            }
        }
        // Each snapshot had an object of its own.
        if (targets.size() == 2) {
            EXPECT_NE(targets.begin()->second, targets.rbegin()->second);
        }
    }

    omtest::TempDir m_dir{"smis-run"};
    Provider m_ibm{"ibm", "root/ibm", "20-ibm-svc.json", {}, {}};
    Provider m_tpd{"tpd", "root/tpd", "30-3par.json", {}, {}};
    std::string m_passwordFile;
    int m_jobs = 0;
};

// Two snapshots in one job, IBM SVC and 3PAR, each its own object on its own
// provider, run after run: what one run found, the next goes on from.
TEST_F(SmisRunTest, LifecycleOfTwoSnapshotsOnIbmSvcAnd3par) {
    const std::string job = Job({IbmSnap("db"), TpdSnap("logs")});
    Lifecycle(job, {{"db", {&m_ibm, "30"}}, {"logs", {&m_tpd, kTpdSource}}});
    EXPECT_EQ(std::string::npos, Log().find("Operation not available")) << Log();
}

// The same lifecycle with providers that answer every change through a job
// (watched to its end: mapping, unmapping, restore and deletion included).
TEST_F(SmisRunTest, LifecycleThroughProviderJobs) {
    for (Provider* p : {&m_ibm, &m_tpd}) {
        std::string out;
        ASSERT_EQ(0, p->process.Ctl({"options", "jobPolls=2"}, out)) << out;
    }
    const std::string job = Job({IbmSnap("db"), TpdSnap("logs")});
    Lifecycle(job, {{"db", {&m_ibm, "30"}}, {"logs", {&m_tpd, kTpdSource}}});
    EXPECT_NE(std::string::npos, Log().find("ExposePaths: Job started")) << "the mapping went through a job";
}

// The same lifecycle over HTTPS, the provider's CA as the trust store.
// The same lifecycle with providers that spell names in lower case
// ("deviceid", "syncstate", "job"): CIM names are case-insensitive, so each
// step reads what the provider holds (a snapshot's state, a mapping, the
// restored content, the deleted target), never "absent".
TEST_F(SmisRunTest, LifecycleWithNamesInLowerCase) {
    for (Provider* p : {&m_ibm, &m_tpd}) {
        std::string out;
        ASSERT_EQ(0, p->process.Ctl({"options", "lowerCaseNames=2", "jobPolls=1"}, out)) << out;
    }
    const std::string job = Job({IbmSnap("db"), TpdSnap("logs")});
    Lifecycle(job, {{"db", {&m_ibm, "30"}}, {"logs", {&m_tpd, kTpdSource}}});
}

TEST_F(SmisRunTest, LifecycleOverHttps) {
    ASSERT_TRUE(std::filesystem::create_directory(m_dir.file("certs")));
    ASSERT_EQ(0, omtest::run(SMIS_SIM_BIN, "--make-test-certs " + m_dir.file("certs")).rc);
    m_ibm.process.Stop();
    m_ibm.process.UseTls(m_dir.file("certs/server.pem"), m_dir.file("certs/server.key"), m_dir.file("certs/ca.pem"));
    ASSERT_NO_FATAL_FAILURE(Start(m_ibm));
    json providers = {{"ibm", ProviderEntry(m_ibm.process.Port(), "root/ibm")}};
    providers["ibm"]["ssl"] = true;
    const std::string job = Job({IbmSnap("db")}, providers, {{"OM_SMIS_TRUST_STORE", m_dir.file("certs/ca.pem")}});
    Lifecycle(job, {{"db", {&m_ibm, "30"}}});
}

// A clone made as a volume of its own, attached, resynchronized, detached
// and deleted: the source alone remains.
TEST_F(SmisRunTest, CloneRoadOnIbmSvcLeavesTheSourceAlone) {
    const Strings before = Show(m_ibm);
    const std::string job = Job({IbmSnap("clone", 5, {{"diskGroup", "mdiskgrp0"}, {"syncOp", 4}})});
    const omtest::Result r =
        Run({"CreateCloneVolume", "AttachCloneVolume", "SnapSyncOp", "DetachSnap", "SnapDelete"}, job);
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    const json outcome = Outcome(r);
    EXPECT_EQ((Ints{1, 1, 5, 20, 20}), Results(outcome, "clone")) << r.out;
    EXPECT_FALSE(SnapOf(outcome, "clone")["outcomes"][1]["syncPath"].get<std::string>().empty()) << "attached";
    EXPECT_EQ(before, Show(m_ibm));
}

// A provider job that fails is a failure that says why (the method, its
// relation, the job, how it ended and the provider's words), and the pair
// stays as it was.
TEST_F(SmisRunTest, AFailedProviderJobSaysWhy) {
    // The clone's copy is done at once: the reads of the checks before each
    // change do not move the pair on.
    std::string set;
    ASSERT_EQ(0, m_ibm.process.Ctl({"options", "copyPolls=0"}, set)) << set;
    const std::string job = Job({IbmSnap("clone", 5, {{"diskGroup", "mdiskgrp0"}, {"syncOp", 4}})});
    omtest::Result r = Run({"CreateCloneVolume", "AttachCloneVolume"}, job);
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    const Strings paired = Show(m_ibm);
    const struct {
        const char* op;
        int result;
    } cases[] = {{"SnapSyncOp", 6}, {"DetachSnap", 21}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        std::string out;
        ASSERT_EQ(0, m_ibm.process.Ctl({"result", "ModifySynchronization", "job=failed", "polls=1"}, out)) << out;
        r = Run({c.op}, job);
        EXPECT_EQ(1, r.rc) << r.out << r.err;
        const json outcome = Outcome(r);
        const json& o = SnapOf(outcome, "clone")["outcomes"][0];
        EXPECT_EQ(c.result, o["result"]) << r.out;
        EXPECT_EQ(10, o["lastError"]) << r.out;
        const std::string text = o.value("lastErrorMsg", "");
        EXPECT_EQ(0u, text.rfind(std::string("Snapshot::") + c.op + ": ModifySynchronization on ", 0)) << text;
        EXPECT_NE(std::string::npos, text.find(": its job ")) << text;
        EXPECT_NE(std::string::npos, text.find(" ended Exception (state 10)")) << text;
    }
    EXPECT_EQ(paired, Show(m_ibm));
}

// A failure names what is missing: a system the provider does not know,
// else the source; each text is one line.
TEST_F(SmisRunTest, AFailureNamesTheMissingSystemOrSource) {
    const char* noSource = "60050768018106A4A8000000000000EE";
    const std::string job = Job({Snap("nosystem", "ibm", "NOSUCHSYSTEM", kIbmSource, 5),
                                 Snap("nosource", "ibm", kCluster, noSource, 5)});
    const omtest::Result r = Run({"PrepareSnap", "CreateCloneVolume", "CheckArrayExistence"}, job);
    EXPECT_EQ(1, r.rc) << r.out << r.err;
    const json outcome = Outcome(r);
    const struct {
        const char* snap;
        Ints results;  // CheckArrayExistence: 1 system missing, 2 source missing
        Ints codes;
        Strings texts;
    } cases[] = {
        {"nosystem",
         {2, 0, 1},
         {60542, 650011, 0},
         {std::string("Snapshot::PrepareSnap: Can not find source volume ") + kIbmSource +
              ": storage system NOSUCHSYSTEM not found",
          "Snapshot::CreateCloneVolume: Failed to create new storage volume parameters: storage system NOSUCHSYSTEM "
          "not found",
          ""}},
        {"nosource",
         {2, 0, 2},
         {60542, 650011, 0},
         {std::string("Snapshot::PrepareSnap: Can not find source volume ") + noSource,
          "Snapshot::CreateCloneVolume: Failed to create new storage volume parameters", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.snap);
        EXPECT_EQ(c.results, Results(outcome, c.snap)) << r.out;
        EXPECT_EQ(c.codes, Codes(outcome, c.snap)) << r.out;
        Strings texts;
        for (const auto& o : SnapOf(outcome, c.snap)["outcomes"]) texts.push_back(o["lastErrorMsg"]);
        EXPECT_EQ(c.texts, texts) << r.out;
    }
}

TEST_F(SmisRunTest, SnapCreateNeedsAPrepareOfThisOrAnEarlierRun) {
    // A fresh state: nothing was prepared. The run is refused naming
    // PrepareSnap, before anything is sent or recorded.
    const std::string job = Job({IbmSnap("db")});
    m_ibm.process.ClearLog();
    omtest::Result r = Run({"SnapCreate"}, job);
    EXPECT_EQ(74, r.rc) << r.out << r.err;
    EXPECT_EQ(0u, r.err.find("snaphost: snapshot 'db' is not prepared (no operation has run on it), which SnapCreate "
                             "needs: run PrepareSnap first"))
        << r.err;
    EXPECT_TRUE(m_ibm.process.MethodCalls().empty());
    EXPECT_TRUE(snaphost::StateStore(job + ".state").loadSmisObject("db").empty()) << "no status recorded";
    // One run that prepares first goes on.
    r = Run({"PrepareSnap", "SnapCreate"}, job);
    EXPECT_EQ(0, r.rc) << r.out << r.err;

    // A state file of "snaphost run"'s making takes the objects too, and
    // stays readable by it.
    const std::string state = m_dir.file("shared.state");
    snaphost::StateStore{state};
    r = Run({"PrepareSnap"}, job, {"--state", state});
    ASSERT_EQ(0, r.rc) << r.out << r.err;
    r = Run({"SnapCreate"}, job, {"--state", state});
    ASSERT_EQ(0, r.rc) << r.out << r.err;
    EXPECT_EQ((Ints{5}), Results(Outcome(r), "db"));
    const omtest::Result shown = omtest::run(SNAPHOST_BIN, Strings{"show", "--job", job, "--state", state});
    EXPECT_EQ(0, shown.rc) << shown.err;
}

// A refused login is no answer: nothing changes, and the target is not
// taken for gone.
TEST_F(SmisRunTest, AWrongPasswordChangesNothing) {
    const std::string wrong = m_dir.writePrivate("wrong.pw", "not-the-password\n");
    json providers = {{"ibm", ProviderEntry(m_ibm.process.Port(), "root/ibm", "wrong.pw")}};
    const Strings before = Show(m_ibm);
    m_ibm.process.ClearLog();
    const std::string job =
        Job({IbmSnap("db", 4, {{"targetDev", "60050768018106A4A800000000000031"}})}, providers);
    const omtest::Result r = Run({"PrepareSnap", "GetSnapStatus", "IsSupported", "CheckArrayExistence"}, job);
    EXPECT_EQ(1, r.rc) << r.out << r.err;
    const json outcome = Outcome(r);
    EXPECT_EQ((Ints{2, 0, 0, 1}), Results(outcome, "db")) << r.out;
    EXPECT_EQ(60555, SnapOf(outcome, "db")["descriptor"]["errorCode"]) << r.out;
    // Each row the refusal stopped says so.
    EXPECT_EQ((Ints{60555, 60555, 60555, 60555}), Codes(outcome, "db")) << r.out;
    for (const auto& o : SnapOf(outcome, "db")["outcomes"]) {
        EXPECT_FALSE(o["success"].get<bool>()) << o.dump();
        EXPECT_NE(std::string::npos, o["lastErrorMsg"].get<std::string>().find("401")) << o.dump();
    }
    EXPECT_TRUE(m_ibm.process.MethodCalls().empty());
    EXPECT_EQ(before, Show(m_ibm));
}

// A view question the provider answered with a CIM error is no "no views":
// the target V1 of the IBM SVC masking scene is in host A's view VA and in
// host B's VB. With the error on the privileges' question the operations
// fail with a code and the error's text, and V1 stays in its views.
TEST_F(SmisRunTest, AFailedViewQuestionIsNeverReadAsNoViews) {
    const char kV1[] = "60000000000000000000000000000001";
    const std::string job = Job({IbmSnap("db", 4, {{"targetDev", kV1}})});
    auto views = [&]() {
        for (const auto& line : Show(m_ibm))
            if (line.rfind("volume 0000020060C14A2C#V1 ", 0) == 0) return line.substr(line.find(" views="));
        return std::string("(no V1)");
    };
    const std::string before = views();
    ASSERT_NE(std::string::npos, before.find("VA")) << before;
    ASSERT_NE(std::string::npos, before.find("VB")) << before;
    const struct Case {
        const char* op;
        int clean;   // the result without the failure (the run after the table)
        int failed;  // the result with it
    } cases[] = {{"IsSnapMapped", 9, 0}, {"UnmapSnap", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        std::string out;
        ASSERT_EQ(0, m_ibm.process.Ctl({"cim-error", "6", "operation=AssociatorNames", "class=CIM_AuthorizedPrivilege",
                                        "count=1"},
                                       out))
            << out;
        m_ibm.process.ClearLog();
        omtest::Result r = Run({c.op}, job);
        EXPECT_EQ(1, r.rc) << r.out << r.err;
        json outcome = Outcome(r);
        EXPECT_EQ(Ints{c.failed}, Results(outcome, "db")) << r.out;
        EXPECT_EQ(Ints{6}, Codes(outcome, "db")) << r.out;  // the provider's CIM error
        const std::string why = SnapOf(outcome, "db")["outcomes"][0].value("lastErrorMsg", std::string());
        EXPECT_NE(std::string::npos, why.find("CIM error 6")) << why;
        EXPECT_TRUE(m_ibm.process.MethodCalls().empty()) << r.out;
        EXPECT_EQ(before, views());
        ASSERT_EQ(0, m_ibm.process.Ctl({"results-clear"}, out)) << out;
    }
    // Without the failure: mapped to the host's ports, and the unmapping
    // takes V1 out of host A's view only.
    omtest::Result r = Run({"IsSnapMapped"}, job);
    EXPECT_EQ(Ints{9}, Results(Outcome(r), "db")) << r.out;
    r = Run({"UnmapSnap"}, job);
    EXPECT_EQ(Ints{0}, Results(Outcome(r), "db")) << r.out << Log();
    EXPECT_EQ(std::string::npos, views().find("VA")) << views();
    EXPECT_NE(std::string::npos, views().find("VB")) << views();
}

// With the provider stopped every operation gives its failure result, with
// the connection's error 3 (SnapSyncOp only logs it).
TEST_F(SmisRunTest, AStoppedProviderFailsEachOperationWithCode3) {
    // A target too, so that every operation's check passes.
    const std::string job =
        Job({IbmSnap("db", 5, {{"syncOp", 4}, {"targetDev", "60050768018106A4A800000000000031"}})});
    ASSERT_EQ(0, Run({"PrepareSnap"}, job).rc);
    m_ibm.process.Stop();
    // A failed creation names no target, so each runs alone: the job's
    // target comes back for the other operations.
    omtest::Result r;
    for (const auto& [op, result] : {std::pair<const char*, int>{"SnapCreate", 6}, {"CreateCloneVolume", 0}}) {
        r = Run({op}, job);
        EXPECT_EQ(1, r.rc) << r.out << r.err;
        EXPECT_EQ((Ints{result}), Results(Outcome(r), "db")) << r.out;
        EXPECT_EQ((Ints{3}), Codes(Outcome(r), "db")) << r.out;
    }
    const struct {
        const char* op;
        int result;
        int code;
    } cases[] = {
        {"SnapRestore", 23, 3},      {"MapSnap", 1, 3},
        {"UnmapSnap", 1, 3},         {"SnapDelete", 21, 3},       {"IsSupported", 0, 3},
        {"IsSnapMapped", 0, 3},      {"GetSnapStatus", 0, 3},     {"SnapSyncOp", 6, 3},
        {"AttachCloneVolume", 0, 3}, {"DetachSnap", 21, 3},
        {"CheckArrayExistence", 1, 3},   {"GetSyncPathFromSource", -1, 3}, {"GetSyncPathFromTarget", -1, 3},
        {"GetSnapObjectProperty", -1, 3}, {"SetSnapObjectProperty", -1, 3},
    };
    Strings ops;
    Ints results, codes;
    for (const auto& c : cases) {
        ops.push_back(c.op);
        results.push_back(c.result);
        codes.push_back(c.code);
    }
    r = Run(ops, job, {"--object-path", "IBMTSSVC_StorageVolume.DeviceID=\"30\"", "--property", "ElementName", "--value", "v"});
    EXPECT_EQ(1, r.rc) << r.out << r.err;
    const json outcome = Outcome(r);
    EXPECT_EQ(results, Results(outcome, "db")) << r.out;
    EXPECT_EQ(codes, Codes(outcome, "db")) << r.out;
}

// A target replaced under its path (a reused device number) and made
// another snapshot of the same source is neither restored from nor
// synchronized: nothing is sent, and no content changes.
TEST_F(SmisRunTest, AReplacedTargetIsNeitherRestoredFromNorSynchronized) {
    const std::string job = Job({IbmSnap("db", 4, {{"syncOp", 4}})});
    omtest::Result r = Run({"PrepareSnap", "SnapCreate"}, job);
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    const std::string target = Field(Outcome(r), "db", "targetDevPath");
    ASSERT_FALSE(target.empty()) << r.out;
    std::string out;
    ASSERT_EQ(0, m_ibm.process.Ctl({"recreate", "root/ibm", target}, out)) << out;
    const omtest::Result attached =
        omtest::run(SNAPHOST_BIN, Strings{"smis", "cmd", "atmodrep", kCluster, "4", kIbmSource, target, "--provider",
                                          "ibm", "--job", job, "--plugin", OMSO_PLUGIN});
    ASSERT_EQ("result 0", attached.out.substr(0, 8)) << attached.out << attached.err << Log();
    ASSERT_EQ(0, m_ibm.process.Ctl({"write", "root/ibm", "30", "source-now"}, out)) << out;
    ASSERT_EQ(0, m_ibm.process.Ctl({"write", "root/ibm", target, "other-snapshot"}, out)) << out;
    const Strings before = Show(m_ibm);
    m_ibm.process.ClearLog();

    r = Run({"SnapRestore", "SnapSyncOp", "GetSnapStatus"}, job);
    EXPECT_EQ((Ints{23, 6, 24}), Results(Outcome(r), "db")) << r.out << Log();
    EXPECT_TRUE(m_ibm.process.MethodCalls().empty());
    EXPECT_EQ(before, Show(m_ibm));
    EXPECT_NE(std::string::npos, Log().find("is gone or replaced: nothing restored from")) << Log();
}

// A target named in another form than the source (a Name and a path) is
// still the source, and another pair's copy is another pair's however it is
// named: every operation on it is refused (650009), nothing is sent, the
// volumes stay as they were.
TEST_F(SmisRunTest, ATargetNamedInAnotherFormIsComparedAsTheProvidersVolume) {
    const std::string ibmCopyOf16 =
        "root/ibm:IBMTSSVC_StorageVolume.CreationClassName=\"IBMTSSVC_StorageVolume\",DeviceID=\"17\","
        "SystemCreationClassName=\"IBMTSSVC_IOGroup\",SystemName=\"0000020060C14A2C:0\"";
    const std::string tpdCopyOf65 =
        "root/tpd:TPD_StorageVolume.CreationClassName=\"TPD_StorageVolume\",DeviceID=\"60002AC0000000000000006600001234\","
        "SystemCreationClassName=\"TPD_StorageSystem\",SystemName=\"3PAR-1400123\"";
    omtest::Result r = Run({"PrepareSnap"}, Job({IbmSnap("ibm-probe"), TpdSnap("tpd-probe")}));
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    const std::string ibmPath = Field(Outcome(r), "ibm-probe", "sourceDevPath");
    const std::string tpdPath = Field(Outcome(r), "tpd-probe", "sourceDevPath");
    ASSERT_FALSE(ibmPath.empty() || tpdPath.empty()) << r.out;
    // The path with its class and key names in lower case (CIM names are
    // case-insensitive), the values as they are.
    auto lowerNames = [](std::string path) {
        bool quoted = false;
        for (char& c : path) {
            if (c == '"') quoted = !quoted;
            if (!quoted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return path;
    };
    auto ibm = [&](const std::string& name, const std::string& source, const std::string& target) {
        return Snap(name, "ibm", kCluster, source, 5, {{"targetDev", target}, {"syncOp", 4}});
    };
    auto tpd = [&](const std::string& name, const std::string& source, const std::string& target) {
        return Snap(name, "tpd", kTpdSystem, source, 5, {{"targetDev", target}, {"syncOp", 4}});
    };
    const struct {
        json snap;
        const char* why;
    } rows[] = {
        {ibm("ibm-name-path", kIbmSource, ibmPath), "it is the source volume"},
        {ibm("ibm-path-name", ibmPath, kIbmSource), "it is the source volume"},
        {ibm("ibm-copy-name", kIbmSource, "60050768018106A4A800000000000011"), "the copy of another volume"},
        {ibm("ibm-copy-path", kIbmSource, ibmCopyOf16), "the copy of another volume"},
        {tpd("tpd-name-path", kTpdSource, tpdPath), "it is the source volume"},
        {tpd("tpd-path-name", tpdPath, kTpdSource), "it is the source volume"},
        {tpd("tpd-copy-name", kTpdSource, "60002AC0000000000000006600001234"), "the copy of another volume"},
        {tpd("tpd-copy-path", kTpdSource, tpdCopyOf65), "the copy of another volume"},
        {ibm("ibm-name-lower", kIbmSource, lowerNames(ibmPath)), "it is the source volume"},
        {tpd("tpd-name-lower", kTpdSource, lowerNames(tpdPath)), "it is the source volume"},
        {tpd("tpd-copy-lower", kTpdSource, lowerNames(tpdCopyOf65)), "the copy of another volume"},
    };
    std::vector<json> snaps;
    for (const auto& row : rows) snaps.push_back(row.snap);
    const std::string job = Job(snaps);
    const Strings ibmBefore = Show(m_ibm), tpdBefore = Show(m_tpd);
    m_ibm.process.ClearLog();
    m_tpd.process.ClearLog();
    r = Run({"DetachSnap", "SnapRestore", "SnapSyncOp", "SnapDelete"}, job);
    EXPECT_NE(0, r.rc);
    const json outcome = Outcome(r);
    for (const auto& row : rows) {
        const std::string name = row.snap["name"];
        SCOPED_TRACE(name);
        EXPECT_EQ((Ints{21, 23, 6, 21}), Results(outcome, name)) << r.out;
        EXPECT_EQ((Ints{650009, 650009, 650009, 650009}), Codes(outcome, name)) << r.out;
        for (const auto& o : SnapOf(outcome, name)["outcomes"])
            EXPECT_NE(std::string::npos, o["lastErrorMsg"].get<std::string>().find(row.why)) << o.dump();
    }
    EXPECT_TRUE(m_ibm.process.MethodCalls().empty());
    EXPECT_TRUE(m_tpd.process.MethodCalls().empty());
    EXPECT_EQ(ibmBefore, Show(m_ibm));
    EXPECT_EQ(tpdBefore, Show(m_tpd));
}

// One system Name shown by two systems of two classes: a volume named by
// its Name can not be looked up. That is a failure with the lookup's words,
// never "already gone" or "missing"; nothing is sent.
TEST_F(SmisRunTest, ANameOfTwoSystemsIsNeitherGoneNorMissing) {
    std::string out;
    ASSERT_EQ(0, m_tpd.process.Ctl({"twin", "root/tpd", kTpdSystem, "--class", "TPD_ArraySystem"}, out)) << out;
    const std::string target = "60002AC0000000000000006600001234";
    const std::string job =
        Job({Snap("twin", "tpd", kTpdSystem, "60002AC0000000000000006500001234", 5, {{"targetDev", target}})});
    const Strings before = Show(m_tpd);
    m_tpd.process.ClearLog();
    const omtest::Result r = Run({"SnapDelete", "CheckArrayExistence", "GetSnapStatus"}, job);
    const json outcome = Outcome(r);
    EXPECT_EQ((Ints{21, 1, 0}), Results(outcome, "twin")) << r.out << Log();
    const json& outcomes = SnapOf(outcome, "twin")["outcomes"];
    for (int i : {0, 1}) {
        EXPECT_EQ(650009, outcomes[i]["lastError"].get<int>()) << outcomes[i].dump();
        EXPECT_NE(std::string::npos,
                  outcomes[i]["lastErrorMsg"].get<std::string>().find("System name [3PAR-1400123] is ambiguous"))
            << outcomes[i].dump();
    }
    EXPECT_TRUE(m_tpd.process.MethodCalls().empty());
    EXPECT_EQ(before, Show(m_tpd));
}

// A snapshot made on one system, then its operations with the state file's
// target path naming the same volume on a twin of that system (same keys
// but the system's, same Name), with the UUID recorded and without: the
// target is found under its path, but on the other system: each operation
// that takes the path refuses with words (no success, nothing sent), never
// "deleted" or "gone". (A job naming another system than its kept object's
// is refused before that: AJobEditedAfterItsSnapshotIsRefusedBeforeAnythingIsSent.)
TEST_F(SmisRunTest, ATargetOnAnotherSystemThanTheJobsIsRefusedNeverGone) {
    const struct {
        const char* name;
        Provider* provider;
        const char* system;
        const char* source;
        const char* twin;
        const char* volume;  // a volume the twin holds a copy of, no relation's
    } cases[] = {
        {"tpd", &m_tpd, kTpdSystem, kTpdSource, "3PAR-1400999", "DeviceID=\"60002AC0000000000000006600001234\""},
        {"ibm", &m_ibm, kCluster, kIbmSource, "0000020060C14A99", "DeviceID=\"31\""},
    };
    const Strings ops = {"GetSnapStatus", "IsSnapMapped", "MapSnap",   "UnmapSnap",
                         "SnapRestore",   "SnapSyncOp",   "DetachSnap", "SnapDelete"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Provider& p = *c.provider;
        std::string out;
        ASSERT_EQ(0, p.process.Ctl({"twin", p.nameSpace, c.system, c.twin}, out)) << out;
        // The twin's copy of the volume: "<original path> -> <twin path>".
        std::string other;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t arrow = line.find(" -> ");
            if (arrow != std::string::npos && line.substr(0, arrow).find(c.volume) != std::string::npos &&
                line.find("StorageVolume.") != std::string::npos)
                other = line.substr(arrow + 4);
        }
        ASSERT_FALSE(other.empty()) << out;
        const std::string state = m_dir.file(std::string(c.name) + "-other.state");
        const std::string job = Job({Snap(c.name, c.name, c.system, c.source, 4)});
        omtest::Result r = Run({"PrepareSnap", "SnapCreate"}, job, {"--state", state});
        ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
        for (const bool uuid : {true, false}) {
            SCOPED_TRACE(uuid ? "with the UUID" : "path alone");
            {
                snaphost::StateStore kept(state);
                snaphost::SmisObjectFields fields = kept.loadSmisObject(c.name);
                fields["targetDevPath"] = other;
                if (!uuid) fields["targetDev"].clear();
                kept.saveSmisObjects({{c.name, fields}}, "by hand", 0);
            }
            const Strings before = Show(p);
            p.process.ClearLog();
            r = Run(ops, job, {"--state", state, "--sync-op", "8"});
            const json outcome = Outcome(r);
            const json& outcomes = SnapOf(outcome, c.name)["outcomes"];
            ASSERT_EQ(ops.size(), outcomes.size()) << r.out << r.err;
            for (const auto& o : outcomes) {
                EXPECT_FALSE(o["success"].get<bool>()) << o.dump();
                // (IsSnapMapped asks the system named for the volume: not
                // there, no answer.)
                if (o["operation"] == "IsSnapMapped") continue;
                const std::string text = o["lastErrorMsg"];
                EXPECT_NE(std::string::npos, text.find(std::string("is on the system ") + c.twin)) << o.dump();
                EXPECT_NE(std::string::npos, text.find(std::string(", not on ") + c.system)) << o.dump();
            }
            EXPECT_TRUE(p.process.MethodCalls().empty());
            EXPECT_EQ(before, Show(p));
        }
    }
}

// A job edited after its snapshot: its source, system, provider (another
// port) or namespace no longer those its kept object was made for. Each run of it
// is refused before anything is sent (74, the difference and the way out
// named), and the source the snapshot was taken of keeps what was written
// to it since. The job as it was then deletes the snapshot, and the edited
// job starts afresh (its prepare is not the kept one's).
TEST_F(SmisRunTest, AJobEditedAfterItsSnapshotIsRefusedBeforeAnythingIsSent) {
    const std::string job = m_dir.file("edited.json");
    auto write = [&](const json& snap, const json& providers = json::object()) {
        std::filesystem::copy_file(Job({snap}, providers), job, std::filesystem::copy_options::overwrite_existing);
    };
    write(IbmSnap("db"));
    omtest::Result r = Run({"PrepareSnap", "SnapCreate"}, job);
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    std::string out;
    ASSERT_EQ(0, m_ibm.process.Ctl({"write", "root/ibm", "30", "written-after"}, out)) << out;
    // Another provider: the same host on another port (the host by another
    // of its names, on its port, is the same provider and is taken).
    const int port = m_ibm.process.Port();
    const json moved = ProviderEntry(port + 1, "root/ibm");
    const struct {
        const char* field;
        json snap;
        json providers;
        std::string words;
    } rows[] = {
        {"source", IbmSnap("db", 4, {{"sourceDev", "60050768018106A4A800000000000031"}}), json::object(),
         std::string("the source ") + kIbmSource + " (the job now names 60050768018106A4A800000000000031)"},
        {"system", Snap("db", "ibm", "0000020060C14A99", kIbmSource, 4), json::object(),
         std::string("the system ") + kCluster + " (the job now names 0000020060C14A99)"},
        {"provider", IbmSnap("db"), {{"ibm", moved}},
         "the provider 127.0.0.1 port " + std::to_string(port) + " (the job now names 127.0.0.1 port " +
             std::to_string(port + 1) + ")"},
        {"namespace", IbmSnap("db"), {{"ibm", ProviderEntry(m_ibm.process.Port(), "root/ibm2")}},
         "the namespace root/ibm (the job now names root/ibm2)"},
    };
    const Strings before = Show(m_ibm);
    const int requests = Counted(m_ibm);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.field);
        write(row.snap, row.providers);
        r = Run({"SnapRestore", "SnapSyncOp", "SnapDelete"}, job, {"--sync-op", "8"});
        EXPECT_EQ(74, r.rc) << r.out << r.err;
        EXPECT_NE(std::string::npos, r.err.find(row.words)) << r.err;
        EXPECT_NE(std::string::npos, r.err.find("SnapDelete), or drop the kept object with --forget-object db"))
            << r.err;
        EXPECT_EQ(requests, Counted(m_ibm));
    }
    EXPECT_EQ(before, Show(m_ibm));
    EXPECT_EQ("written-after", Content(m_ibm, "30"));
    // The way out: the job as it was deletes its snapshot; the edited one
    // then prepares its own source.
    write(IbmSnap("db"));
    r = Run({"SnapDelete"}, job);
    EXPECT_EQ(0, r.rc) << r.out << r.err;
    write(rows[0].snap);
    r = Run({"PrepareSnap"}, job);
    EXPECT_EQ(0, r.rc) << r.out << r.err;
    EXPECT_EQ("60050768018106A4A800000000000031", Field(Outcome(r), "db", "sourceDev"));
    // A creation of it whose outcome is unknown (its run died after its
    // request) holds no target yet: the refusal of the job edited back
    // names that creation and the way out that settles it, which works.
    {
        snaphost::StateStore kept(job + ".state");
        snaphost::SmisObjectFields fields = kept.loadSmisObject("db");
        fields["creationName"] = "db-copy";
        fields["creationSource"] = "60050768018106A4A800000000000031";
        fields["creationSystem"] = kCluster;
        fields["creationBefore"] = "0";
        kept.saveSmisObjects({{"db", fields}}, "by hand", 0);
    }
    write(IbmSnap("db"));
    const int before2 = Counted(m_ibm);
    r = Run({"SnapDelete"}, job);
    EXPECT_EQ(74, r.rc) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.err.find("the record of an earlier creation of a volume named 'db-copy'")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Run SnapCreate with the job as it was")) << r.err;
    EXPECT_EQ(before2, Counted(m_ibm));
    write(rows[0].snap);
    r = Run({"SnapCreate"}, job);
    EXPECT_EQ(0, r.rc) << r.out << r.err;
}

// Two job files on one state file, each with a snapshot named "s1" (X of
// volume 30, Y of 31): after X's snapshot, every operation of Y, the
// changing ones and the questions, is refused before anything is sent,
// naming X's job; X's kept object and volumes stay as they were, and X's
// delete then deletes X's target.
TEST_F(SmisRunTest, TwoJobFilesOnOneStateFileNeverReadEachOthersObjects) {
    const std::string state = m_dir.file("shared.state");
    const std::string x = Job({IbmSnap("s1")});
    const std::string y = Job({IbmSnap("s1", 4, {{"sourceDev", "60050768018106A4A800000000000031"}})});
    omtest::Result r = Run({"PrepareSnap", "SnapCreate"}, x, {"--state", state});
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    const std::string target = Field(Outcome(r), "s1", "targetDev");
    const snaphost::SmisObjectFields kept = snaphost::StateStore(state).loadSmisObject("s1");
    const Strings before = Show(m_ibm);
    const int requests = Counted(m_ibm);
    const Strings runs[] = {
        {"PrepareSnap", "SnapCreate", "UnprepareSnap", "SnapRestore", "SnapSyncOp", "MapSnap", "UnmapSnap",
         "DetachSnap", "SnapDelete", "CreateCloneVolume", "AttachCloneVolume", "GetSyncPathFromTarget",
         "GetSyncPathFromTargetAndSource", "SetSnapObjectProperty"},
        {"IsSupported", "CheckArrayExistence", "GetSnapStatus", "IsSnapMapped", "GetSyncPathFromSource",
         "GetSnapObjectProperty"},
    };
    for (const Strings& ops : runs) {
        SCOPED_TRACE(ops.front());
        r = Run(ops, y, {"--state", state, "--sync-op", "8"});
        EXPECT_EQ(74, r.rc) << r.out << r.err;
        EXPECT_NE(std::string::npos, r.err.find("of the job " + std::filesystem::canonical(x).string() + ", not of this one"))
            << r.err;
        EXPECT_EQ(requests, Counted(m_ibm));
    }
    // Nor does Y drop X's object, X's job file being still there (not
    // moved): X's snapshot would be named by nothing. The refusals above
    // offer no --forget-object for it.
    EXPECT_EQ(std::string::npos, r.err.find("--forget-object")) << r.err;
    r = Run({"PrepareSnap"}, y, {"--state", state, "--forget-object", "s1"});
    EXPECT_EQ(74, r.rc) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.err.find("which is still there")) << r.err;
    EXPECT_EQ(requests, Counted(m_ibm));
    EXPECT_EQ(kept, snaphost::StateStore(state).loadSmisObject("s1"));
    EXPECT_EQ(before, Show(m_ibm));
    r = Run({"SnapDelete"}, x, {"--state", state});
    EXPECT_EQ(0, r.rc) << r.out << r.err;
    for (const auto& line : Show(m_ibm)) EXPECT_EQ(std::string::npos, line.find(target)) << line;
    // X's job file moved away: its object is one it left behind, which Y's
    // refusal names and --forget-object drops.
    std::filesystem::rename(x, x + ".moved");
    r = Run({"GetSnapStatus"}, y, {"--state", state});
    EXPECT_EQ(74, r.rc) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.err.find("if that job file was moved here, drop the kept object with "
                                            "--forget-object s1")) << r.err;
    r = Run({"PrepareSnap"}, y, {"--state", state, "--forget-object", "s1"});
    EXPECT_EQ(0, r.rc) << r.out << r.err;
}

// Two runs at once on one state file. A SnapCreate held at the provider
// (its first request delayed) holds the state file: a second SnapCreate
// started meanwhile, named by the state file's path or through a link to
// it, is refused at once (74, nothing sent): one volume, one "created", and
// the state file names it; a run through the link holds it as well. A question (CheckArrayExistence)
// held at the provider while another snapshot is made writes nothing back:
// the state file names the new target, not the one the question loaded.
// Run again one after the other, the prepare is refused while the object
// holds its target.
TEST_F(SmisRunTest, TwoRunsAtOnceOnOneStateFileMakeOneVolume) {
    const std::string job = Job({IbmSnap("db")});
    omtest::Result r = Run({"PrepareSnap"}, job);
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    auto volumes = [&] {
        int n = 0;
        for (const auto& line : Show(m_ibm)) n += line.rfind("volume ", 0) == 0 ? 1 : 0;
        return n;
    };
    const int volumesBefore = volumes();
    const std::string link = m_dir.file("state-link");
    std::filesystem::create_symlink(job + ".state", link);
    std::string out;
    // Starts a run held at its first request to the provider.
    auto held = [&](const Strings& ops) {
        EXPECT_EQ(0, m_ibm.process.Ctl({"counters-reset"}, out)) << out;
        EXPECT_EQ(0, m_ibm.process.Ctl({"delay", "60000", "1"}, out)) << out;
        std::future<omtest::Result> run = std::async(std::launch::async, [&, ops] { return Run(ops, job); });
        int requests = 0;
        for (int i = 0; i < 2000 && requests == 0; ++i) {
            EXPECT_EQ(0, m_ibm.process.Ctl({"counters"}, out)) << out;
            requests = json::parse(out).value("requests", 0);
            if (requests == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(1, requests);
        return run;
    };
    {
        std::future<omtest::Result> first = held({"SnapCreate"});
        // The same state file, named by its path and through a link to it.
        for (const Strings& state : {Strings{}, Strings{"--state", link}}) {
            const omtest::Result second = Run({"SnapCreate"}, job, state);
            EXPECT_EQ(74, second.rc) << second.out << second.err;
            EXPECT_NE(std::string::npos, second.err.find("is in use by another run")) << second.err;
        }
        ASSERT_EQ(0, m_ibm.process.Ctl({"counters"}, out)) << out;
        EXPECT_EQ(1, json::parse(out).value("requests", 0));
        ASSERT_EQ(0, m_ibm.process.Ctl({"faults-clear"}, out)) << out;
        r = first.get();
        EXPECT_EQ(0, r.rc) << r.out << r.err;
        EXPECT_EQ((Ints{5}), Results(Outcome(r), "db")) << r.out;
    }
    EXPECT_EQ(volumesBefore + 1, volumes());
    const std::string target = Field(Outcome(r), "db", "targetDev");
    EXPECT_EQ(target, snaphost::StateStore(job + ".state").loadSmisObject("db")["targetDev"]);
    // show says what the object holds, not only the plug-in's table.
    r = omtest::run(SNAPHOST_BIN, Strings{"show", "--job", job});
    EXPECT_NE(std::string::npos, r.out.find("SMI-S object db (smis run): status 5, target " + target + ", sync path"))
        << r.out;
    // The prepare and creation run again, one after the other: refused while
    // the object holds its target (the creation would forget it), nothing
    // sent; the way out it names, the delete, deletes that target.
    const int requests = Counted(m_ibm);
    r = Run({"PrepareSnap", "SnapCreate"}, job);
    EXPECT_EQ(74, r.rc) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.err.find("PrepareSnap would start another")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("snaphost smis run SnapDelete --job " + job + ")")) << r.err;
    EXPECT_EQ(requests, Counted(m_ibm));
    EXPECT_EQ(volumesBefore + 1, volumes());
    r = Run({"SnapDelete"}, job);
    EXPECT_EQ(0, r.rc) << r.out << r.err;
    EXPECT_EQ(volumesBefore, volumes());
    {
        std::future<omtest::Result> question = held({"CheckArrayExistence"});
        r = Run({"PrepareSnap", "SnapCreate"}, job, {"--state", link});
        EXPECT_EQ(0, r.rc) << r.out << r.err;
        ASSERT_EQ(0, m_ibm.process.Ctl({"faults-clear"}, out)) << out;
        const omtest::Result asked = question.get();
        EXPECT_EQ(0, asked.rc) << asked.out << asked.err;
    }
    EXPECT_EQ(volumesBefore + 1, volumes());
    const std::string second = Field(Outcome(r), "db", "targetDev");
    EXPECT_NE(target, second);
    EXPECT_EQ(second, snaphost::StateStore(job + ".state").loadSmisObject("db")["targetDev"]);
}

// A creating operation run again (same job, same state file) while the
// object holds what an earlier one made: nothing new is made. A creation
// is refused before anything is sent, naming the target the object holds
// and the ways out (its delete, --forget-object); an attach or a mapping
// already done is answered as done and sends nothing; a delete in the
// same run frees the object for the creation after it, unless it failed.
// The provider shows the volumes it showed. (A creation whose outcome was
// unknown is resolved by its run again: ACreationRecordedBefore... and
// ACloneCreationWhoseOutcome....)
TEST_F(SmisRunTest, ACreationRunAgainWhileTheObjectHoldsWhatItMadeMakesNothing) {
    std::string out;
    const auto volumes = [&]() {
        const Strings lines = Show(m_ibm);
        return static_cast<long>(
            std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("volume ", 0) == 0; }));
    };
    const auto made = [&]() {
        std::size_t n = 0;
        for (const auto& c : m_ibm.process.MethodCalls())
            n += c["operation"] == "CreateOrModifyElementFromStoragePool" || c["operation"] == "CreateReplica" ? 1 : 0;
        return n;
    };
    const struct {
        const char* name;
        int snapOp;
        Strings first, fault, again;
        int rc;
        Ints results;         // of the run again; none when refused before anything is sent
        const char* refusal;  // in the refusal's words
        std::size_t creations;
        long newVolumes;
    } rows[] = {
        {"clone volume again", 5, {"CreateCloneVolume"}, {}, {"CreateCloneVolume"}, 74, {},
         "CreateCloneVolume would make another", 0, 0},
        {"clone volume twice in one run", 5, {}, {}, {"CreateCloneVolume", "CreateCloneVolume"}, 74, {},
         "CreateCloneVolume would make another", 0, 0},
        {"snapshot target on a kept clone volume", 4, {"PrepareSnap", "CreateCloneVolume"}, {}, {"SnapCreate"}, 74,
         {}, "SnapCreate would make another", 0, 0},
        {"clone volume on a kept snapshot target", 4, {"PrepareSnap", "SnapCreate"}, {}, {"CreateCloneVolume"}, 74,
         {}, "CreateCloneVolume would make another", 0, 0},
        {"snapshot prepared and created again", 4, {"PrepareSnap", "SnapCreate"}, {}, {"PrepareSnap", "SnapCreate"},
         74, {}, "PrepareSnap would start another", 0, 0},
        {"snapshot created again", 4, {"PrepareSnap", "SnapCreate"}, {}, {"SnapCreate"}, 74, {},
         "SnapCreate would make another", 0, 0},
        {"clone attached again", 5, {"CreateCloneVolume", "AttachCloneVolume"}, {}, {"AttachCloneVolume"}, 0, {1},
         nullptr, 0, 0},
        {"target mapped again", 4, {"PrepareSnap", "SnapCreate", "MapSnap"}, {}, {"MapSnap"}, 0, {0}, nullptr, 0, 0},
        {"clone volume after a failed delete", 5, {"CreateCloneVolume"},
         {"result", "ReturnToStoragePool", "return=4"}, {"SnapDelete", "CreateCloneVolume"}, 1, {21, 0}, nullptr, 0, 0},
        {"clone volume after its delete", 5, {"CreateCloneVolume"}, {}, {"SnapDelete", "CreateCloneVolume"}, 0, {20, 1},
         nullptr, 1, 0},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "again" + std::to_string(++n);
        const std::string job = Job({IbmSnap(name, row.snapOp, {{"diskGroup", "mdiskgrp0"}})});
        omtest::Result r;
        if (!row.first.empty()) {
            r = Run(row.first, job);
            ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
        }
        const std::string held = snaphost::StateStore(job + ".state").loadSmisObject(name)["targetDevPath"];
        if (!row.fault.empty()) {
            ASSERT_EQ(0, m_ibm.process.Ctl(row.fault, out)) << out;
        }
        const long before = volumes();
        m_ibm.process.ClearLog();
        r = Run(row.again, job);
        ASSERT_EQ(0, m_ibm.process.Ctl({"faults-clear"}, out)) << out;
        EXPECT_EQ(row.rc, r.rc) << r.out << r.err << Log();
        EXPECT_EQ(row.creations, made()) << r.out;
        EXPECT_EQ(before + row.newVolumes, volumes()) << "no volume that nothing names";
        if (row.refusal != nullptr) {
            EXPECT_NE(std::string::npos, r.err.find(row.refusal)) << r.err;
            EXPECT_NE(std::string::npos, r.err.find("SnapDelete")) << "the way out: " << r.err;
            if (!held.empty()) {
                EXPECT_NE(std::string::npos, r.err.find(held)) << "the target held is named: " << r.err;
                EXPECT_NE(std::string::npos, r.err.find("--forget-object " + name)) << r.err;
            }
            EXPECT_TRUE(m_ibm.process.MethodCalls().empty()) << "nothing sent";
        } else {
            EXPECT_EQ(row.results, Results(Outcome(r), name)) << r.out;
        }
        // The object still names the target it held, or the one made after its delete.
        const std::string now = snaphost::StateStore(job + ".state").loadSmisObject(name)["targetDevPath"];
        if (row.creations == 0) EXPECT_EQ(held, now);
        else EXPECT_NE(held, now);
    }
}

// A creation whose job never ends: the watch gives up, and the failure
// has a real code (SnapCreate the give-up's 650013, CreateCloneVolume its
// own 650011) and the give-up's words ("did not end"), never -1 or a code's
// missing text.
TEST_F(SmisRunTest, ACreationWhoseJobNeverEndsFailsWithTheGiveUpsCodeAndWords) {
    const struct {
        const char* name;
        Strings prepare;
        const char* op;
        const char* method;
        json extra;
        int code;  // the give-up's, or the operation's own
    } cases[] = {
        {"snap", {"PrepareSnap"}, "SnapCreate", "CreateReplica", json::object(), 650013},
        {"clone", {}, "CreateCloneVolume", "CreateOrModifyElementFromStoragePool", json{{"diskGroup", "mdiskgrp0"}},
         650011},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        const std::string job = Job({IbmSnap(c.name, std::string(c.name) == "clone" ? 5 : 4, c.extra)});
        if (!c.prepare.empty()) {
            const omtest::Result r = Run(c.prepare, job);
            ASSERT_EQ(0, r.rc) << r.out << r.err;
        }
        std::string out;
        ASSERT_EQ(0, m_ibm.process.Ctl({"result", c.method, "job=never", "acts=no"}, out)) << out;
        const omtest::Result r = Run({c.op}, job);
        const json outcome = Outcome(r);
        ASSERT_FALSE(SnapOf(outcome, c.name)["outcomes"].empty()) << r.out << r.err;
        const json& o = SnapOf(outcome, c.name)["outcomes"][0];
        EXPECT_FALSE(o["success"].get<bool>()) << r.out;
        EXPECT_EQ(c.code, o["lastError"].get<int>()) << r.out;
        const std::string text = o["lastErrorMsg"].get<std::string>();
        EXPECT_NE(std::string::npos, text.find("did not end")) << text;
        EXPECT_EQ(std::string::npos, text.find("not found!")) << text;
        ASSERT_EQ(0, m_ibm.process.Ctl({"results-clear"}, out)) << out;
    }
}

// A second creation that fails leaves the object naming no target, so the
// earlier snapshot's target is not acted on in its name: the delete after it
// fails, sending nothing (the earlier target, deleted before, would answer
// 20, already gone). The earlier one is deleted first: a prepare is refused while the
// object holds it.
TEST_F(SmisRunTest, AFailedCreationForgetsTheEarlierTarget) {
    const std::string job = Job({IbmSnap("db")});
    omtest::Result r = Run({"PrepareSnap", "SnapCreate"}, job);
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    const std::string earlier = Field(Outcome(r), "db", "targetDev");
    ASSERT_FALSE(earlier.empty()) << r.out;
    r = Run({"SnapDelete"}, job);
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    std::string out;
    ASSERT_EQ(0, m_ibm.process.Ctl({"result", "CreateReplica", "return=5"}, out)) << out;
    m_ibm.process.ClearLog();
    r = Run({"PrepareSnap", "SnapCreate", "SnapDelete"}, job);
    json outcome = Outcome(r);
    EXPECT_EQ((Ints{1, 6, 21}), Results(outcome, "db")) << r.out;
    EXPECT_EQ("", Field(outcome, "db", "targetDev"));
    EXPECT_EQ("", Field(outcome, "db", "targetDevPath"));
    auto calls = m_ibm.process.MethodCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("CreateReplica", calls[0]["operation"]);
}

// A creation whose new target's Name cannot be read fails and names that
// target by its path alone, for cleanup.
TEST_F(SmisRunTest, ACreationWithoutItsTargetsNameFails) {
    const std::string job = Job({IbmSnap("db")});
    ASSERT_EQ(0, Run({"PrepareSnap"}, job).rc);
    std::string out;
    // (The first read of a volume is the source's, for its own path.)
    ASSERT_EQ(0, m_ibm.process.Ctl({"fault-at", "2", "cim=6", "operation=GetInstance", "class=IBMTSSVC_StorageVolume"},
                                   out))
        << out;
    const omtest::Result r = Run({"SnapCreate"}, job);
    const json outcome = Outcome(r);
    EXPECT_EQ((Ints{6}), Results(outcome, "db")) << r.out << Log();
    const std::string made = Field(outcome, "db", "targetDevPath");
    EXPECT_FALSE(made.empty()) << r.out;
    EXPECT_EQ("", Field(outcome, "db", "targetDev"));
    EXPECT_NE(0, SnapOf(outcome, "db")["outcomes"][0]["lastError"].get<int>()) << r.out;
    EXPECT_NE(std::string::npos, Log().find("could not be read: it is no snapshot; delete that volume by its path"))
        << Log();
    const std::size_t at = made.find("DeviceID=\"");
    ASSERT_NE(std::string::npos, at) << made;
    const std::string deviceId = made.substr(at + 10, made.find('"', at + 10) - at - 10);
    EXPECT_NE("(no volume " + deviceId + ")", Content(m_ibm, deviceId)) << "left on the array for cleanup";
}

// A clone target is acted on only as the volume its UUID names: replaced
// under its path, or known by its path alone, it is neither mapped, unmapped, detached,
// deleted, restored from nor synchronized; nothing is sent and the provider
// holds what it held.
TEST_F(SmisRunTest, ACloneTargetIsActedOnOnlyByTheUuidItWasMadeWith) {
    const std::string job = Job({IbmSnap("clone", 5, {{"diskGroup", "mdiskgrp0"}, {"syncOp", 4}})});
    omtest::Result r = Run({"CreateCloneVolume"}, job);
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    const std::string target = Field(Outcome(r), "clone", "targetDevPath");
    const std::string uuid = Field(Outcome(r), "clone", "targetDev");
    ASSERT_FALSE(target.empty() || uuid.empty()) << r.out;

    // A creation run again is refused while the object holds the clone:
    // nothing sent, the clone stays and stays named (the run again of a
    // creation: ACreationRunAgainWhileTheObjectHoldsWhatItMadeMakesNothing).
    std::string out;
    Strings before = Show(m_ibm);
    m_ibm.process.ClearLog();
    r = Run({"CreateCloneVolume", "SnapDelete"}, job);
    EXPECT_EQ(74, r.rc) << r.out << r.err;
    EXPECT_TRUE(m_ibm.process.MethodCalls().empty());
    EXPECT_EQ(before, Show(m_ibm)) << "the earlier clone stays";
    EXPECT_EQ(target, snaphost::StateStore(job + ".state").loadSmisObject("clone")["targetDevPath"]);
    json outcome;

    // The target replaced under its path; then the same path kept alone.
    ASSERT_EQ(0, m_ibm.process.Ctl({"recreate", "root/ibm", target}, out)) << out;
    const std::string pathOnly = m_dir.file("path-only.state");
    snaphost::StateStore(pathOnly).saveSmisObjects({{"clone", {{"targetDevPath", target}}}}, "by hand", 0);
    const std::string uuidKept = m_dir.file("uuid.state");
    snaphost::StateStore(uuidKept).saveSmisObjects({{"clone", {{"targetDevPath", target}, {"targetDev", uuid}}}},
                                                    "by hand", 0);
    const Strings ops = {"MapSnap", "UnmapSnap", "DetachSnap", "SnapDelete", "SnapRestore", "SnapSyncOp"};
    const struct {
        const char* what;
        std::string state;
        Ints results, codes;
    } cases[] = {
        {"replaced", uuidKept, {1, 1, 0, 20, 23, 6}, {650008, 650008, 650008, 0, 650008, 650008}},
        {"path alone", pathOnly, {1, 1, 21, 21, 23, 6}, {650009, 650009, 650009, 650009, 650009, 650009}},
    };
    before = Show(m_ibm);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_ibm.process.ClearLog();
        r = Run(ops, job, {"--state", c.state});
        outcome = Outcome(r);
        EXPECT_EQ(c.results, Results(outcome, "clone")) << r.out << Log();
        EXPECT_EQ(c.codes, Codes(outcome, "clone")) << r.out;
        EXPECT_TRUE(m_ibm.process.MethodCalls().empty());
        EXPECT_EQ(before, Show(m_ibm));
    }
}

// A snapshot whose CreateReplica answer is lost after the provider made it:
// the creation fails with 3, says the provider may have carried it out, and
// names the volume of the name it sent, which stays on the array; nothing
// is sent after the lost request.
TEST_F(SmisRunTest, ALostCreationAnswerNamesTheVolumeLeftBehind) {
    const std::string job = Job({TpdSnap("logs")});
    std::string out;
    ASSERT_EQ(0, m_tpd.process.Ctl({"fault-at", "1", "lost", "operation=CreateReplica"}, out)) << out;
    m_tpd.process.ClearLog();
    const Strings before = Show(m_tpd);
    const omtest::Result r = Run({"PrepareSnap", "SnapCreate"}, job);
    const json outcome = Outcome(r);
    ASSERT_EQ(2u, Results(outcome, "logs").size()) << r.out;
    EXPECT_EQ(6, Results(outcome, "logs")[1]) << r.out;
    EXPECT_EQ(3, Codes(outcome, "logs")[1]) << r.out;
    const std::string why = SnapOf(outcome, "logs")["outcomes"][1].value("lastErrorMsg", std::string());
    EXPECT_EQ(0u, why.find("Snapshot::SnapCreate: CreateReplica on ")) << why;
    EXPECT_NE(std::string::npos, why.find("the provider may have carried it out")) << why;
    EXPECT_NE(std::string::npos, why.find("a volume named 'logs-copy' is on the array now")) << why;
    EXPECT_NE(std::string::npos, why.find("TPD_StorageVolume.")) << why;
    const auto calls = m_tpd.process.MethodCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("CreateReplica", calls[0]["operation"]);
    EXPECT_NE(before, Show(m_tpd)) << "the volume made stays";
}

// The volume lines of `after` that `before` lacks, by their DeviceID.
Strings NewVolumeIds(const Strings& before, const Strings& after) {
    Strings ids;
    for (const std::string& line : after) {
        if (line.rfind("volume ", 0) != 0 || std::find(before.begin(), before.end(), line) != before.end()) continue;
        ids.push_back(line.substr(7, line.find(' ', 7) - 7));
    }
    return ids;
}

// A request the provider took with a job whose read then fails (its answer
// lost, the login refused): the operation fails with the read's code (3,
// 60555), says the provider may have carried the request out, and names its
// object: the new snapshot volume a creation left on the array, the target a
// deletion may have removed. Nothing is sent after the failed read.
TEST_F(SmisRunTest, AJobThatCanNotBeReadNamesWhatTheProviderMayHaveDone) {
    std::string out;
    ASSERT_EQ(0, m_tpd.process.Ctl({"options", "jobPolls=2"}, out)) << out;
    const struct {
        const char* fault;
        int code;
    } kinds[] = {{"lost", 3}, {"http=401", 60555}};
    int n = 0;
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.fault);
        const std::string name = "logs" + std::to_string(++n);
        const std::string job = Job({TpdSnap(name)});
        ASSERT_EQ(0, Run({"PrepareSnap"}, job).rc);
        const Strings jobRead = {"fault-at", "1", k.fault, "operation=GetInstance", "class=CIM_ConcreteJob"};

        // The creation: its new volume stays and is named.
        ASSERT_EQ(0, m_tpd.process.Ctl(jobRead, out)) << out;
        Strings before = Show(m_tpd);
        m_tpd.process.ClearLog();
        omtest::Result r = Run({"SnapCreate"}, job);
        json outcome = Outcome(r);
        EXPECT_EQ((Ints{6}), Results(outcome, name)) << r.out;
        EXPECT_EQ((Ints{k.code}), Codes(outcome, name)) << r.out;
        std::string why = SnapOf(outcome, name)["outcomes"][0].value("lastErrorMsg", std::string());
        EXPECT_NE(std::string::npos, why.find("the provider may have carried it out")) << why;
        const Strings made = NewVolumeIds(before, Show(m_tpd));
        ASSERT_EQ(1u, made.size()) << "the volume made stays";
        EXPECT_NE(std::string::npos, why.find("DeviceID=\"" + made[0] + "\"")) << why;
        EXPECT_EQ(1u, m_tpd.process.MethodCalls().size());

        // The deletion of a snapshot made without fault: its target is named
        // (a job of its own: this one's next creation names the volume the
        // failed one left and makes none).
        ASSERT_EQ(0, m_tpd.process.Ctl({"faults-clear"}, out)) << out;
        const std::string fresh = Job({TpdSnap(name)});
        r = Run({"PrepareSnap", "SnapCreate"}, fresh);
        ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
        const std::string target = Field(Outcome(r), name, "targetDevPath");
        ASSERT_FALSE(target.empty());
        ASSERT_EQ(0, m_tpd.process.Ctl(jobRead, out)) << out;
        m_tpd.process.ClearLog();
        r = Run({"SnapDelete"}, fresh);
        outcome = Outcome(r);
        EXPECT_EQ((Ints{21}), Results(outcome, name)) << r.out;
        EXPECT_EQ((Ints{k.code}), Codes(outcome, name)) << r.out;
        why = SnapOf(outcome, name)["outcomes"][0].value("lastErrorMsg", std::string());
        EXPECT_NE(std::string::npos, why.find("the provider may have carried it out")) << why;
        EXPECT_NE(std::string::npos, why.find(target.substr(target.find("DeviceID=")))) << why;
        EXPECT_EQ(1u, m_tpd.process.MethodCalls().size());
        ASSERT_EQ(0, m_tpd.process.Ctl({"faults-clear"}, out)) << out;
    }
}

// A clone volume's creation that did not succeed is recorded with the
// state: its next run reads the volumes of its name first. One the system
// did not show before the lost request is that run's: named, nothing sent,
// on every run while it is there (the record kept) until the user drops
// the record (--forget-creation, which names a snapshot of the job); an earlier
// generation of the name is not taken for it, and where the lost request
// made nothing the run again makes the volume. A read of the volumes that
// fails sends nothing and keeps the record. A record the state holds beyond
// its bounds is refused.
TEST_F(SmisRunTest, ACloneCreationWhoseOutcomeWasUnknownIsNotMadeTwice) {
    std::string out;
    auto creates = [&]() {
        std::size_t n = 0;
        for (const auto& c : m_ibm.process.MethodCalls())
            n += c["operation"] == "CreateOrModifyElementFromStoragePool" ? 1 : 0;
        return n;
    };
    const struct {
        const char* fault;
        bool made;  // the lost request made the volume
    } cases[] = {{"lost", true}, {"drop", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string job = Job({IbmSnap(std::string("clone-") + c.fault, 5, {{"diskGroup", "mdiskgrp0"}})});
        const std::string name = std::string("clone-") + c.fault;
        omtest::Result r = Run({"CreateCloneVolume"}, job);  // an earlier generation of the name
        ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
        const std::string earlier = Field(Outcome(r), name, "targetDevPath");
        ASSERT_EQ(0, m_ibm.process.Ctl({"fault-at", "1", c.fault, "operation=CreateOrModifyElementFromStoragePool"}, out))
            << out;
        // The object let go of that generation (which stays on the array).
        r = Run({"CreateCloneVolume"}, job, {"--forget-object", name});
        ASSERT_EQ((Ints{0}), Results(Outcome(r), name)) << r.out;
        ASSERT_EQ(0, m_ibm.process.Ctl({"faults-clear"}, out)) << out;
        const Strings before = Show(m_ibm);
        // The volumes of the name can not be read: nothing sent, the record kept.
        ASSERT_EQ(0, m_ibm.process.Ctl({"fault-at", "2", "http=401", "operation=EnumerateInstances",
                                        "class=CIM_StorageVolume"},
                                       out))
            << out;
        m_ibm.process.ClearLog();
        r = Run({"CreateCloneVolume"}, job);
        EXPECT_EQ((Ints{0}), Results(Outcome(r), name)) << r.out;
        EXPECT_EQ(0u, creates()) << "nothing sent without the read";
        ASSERT_EQ(0, m_ibm.process.Ctl({"faults-clear"}, out)) << out;
        m_ibm.process.ClearLog();
        r = Run({"CreateCloneVolume"}, job);
        const std::string why = SnapOf(Outcome(r), name)["outcomes"][0].value("lastErrorMsg", std::string());
        if (c.made) {
            EXPECT_EQ((Ints{0}), Results(Outcome(r), name)) << r.out;
            EXPECT_EQ(0u, creates()) << "nothing sent";
            EXPECT_EQ(before, Show(m_ibm));
            EXPECT_NE(std::string::npos, why.find("that run may have made it")) << why;
            EXPECT_EQ(std::string::npos, why.find(earlier)) << "the earlier generation is not named: " << why;
            r = Run({"CreateCloneVolume"}, job);
            EXPECT_EQ((Ints{0}), Results(Outcome(r), name)) << "still named, the record kept: " << r.out;
            EXPECT_EQ(0u, creates()) << "nothing sent on a run again either";
            EXPECT_NE("", Field(Outcome(r), name, "creationName")) << "the record kept";
            r = Run({"CreateCloneVolume"}, job, {"--forget-creation", "no-such-snapshot"});
            EXPECT_EQ(64, r.rc) << r.out << r.err;
            EXPECT_EQ(0u, creates());
            m_ibm.process.ClearLog();
            r = Run({"CreateCloneVolume"}, job, {"--forget-creation", name});  // the user's word: a new generation
        }
        EXPECT_EQ((Ints{1}), Results(Outcome(r), name)) << r.out;
        EXPECT_EQ(1u, creates());
    }
    const std::string job = Job({IbmSnap("clone-kept", 5, {{"diskGroup", "mdiskgrp0"}})});
    for (const auto& kept : std::vector<snaphost::SmisObjectFields>{
             {{"creationName", "clone-kept"}, {"creationSystem", kCluster}, {"creationBefore", "257"}},
             {{"creationName", "clone-kept"}, {"creationBefore", "0"}},
             {{"creationName", std::string(300 * 1024, 'n')}, {"creationSystem", kCluster}}}) {
        snaphost::StateStore(job + ".state").saveSmisObjects({{"clone-kept", kept}}, "by hand", 0);
        m_ibm.process.ClearLog();
        const omtest::Result r = Run({"CreateCloneVolume"}, job);
        EXPECT_NE(0, r.rc) << r.out;
        EXPECT_NE(std::string::npos, r.err.find(kept.at("creationName").size() > 1000 ? "out of bounds" : "creation")) << r.err;
        EXPECT_EQ(0u, creates());
    }
}

// A creation's record is in the state file before the creation is sent: a
// process killed just after sending it (the provider never carried it out)
// leaves a record the next run resolves by making the volume; where
// another has made a volume of that name since (another job of the same
// snapshot name), the next run can not tell it from this creation's: it
// names it and makes nothing, never taking it up or removing it, and so
// does every run after until the user drops the record
// (--forget-creation); a run then makes this creation's own. For the clone
// volume and the snapshot's target alike.
TEST_F(SmisRunTest, ACreationRecordedBeforeItWasSentIsResolvedByTheNextRun) {
    std::string out;
    const struct {
        const char* op;
        const char* method;
        int made;  // the operation's success result
    } rows[] = {{"CreateCloneVolume", "CreateOrModifyElementFromStoragePool", 1}, {"SnapCreate", "CreateReplica", 5}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.op);
        auto creates = [&]() {
            std::size_t n = 0;
            for (const auto& c : m_ibm.process.MethodCalls()) n += c["operation"] == row.method ? 1 : 0;
            return n;
        };
        const bool snap = std::string(row.op) == "SnapCreate";
        const std::string name = snap ? "rec-snap" : "rec-clone";
        const json spec = IbmSnap(name, snap ? 4 : 5, {{"diskGroup", "mdiskgrp0"}});
        const Strings ops = snap ? Strings{"PrepareSnap", row.op} : Strings{row.op};
        for (bool other : {false, true}) {
            SCOPED_TRACE(other ? "another made a volume of the name since" : "nothing made since");
            const std::string job = Job({spec});
            ASSERT_EQ(0, m_ibm.process.Ctl({"fault-at", "1", "kill-before", "operation=" + std::string(row.method)},
                                           out))
                << out;
            m_ibm.process.ClearLog();
            EXPECT_EQ(128 + 9, Run(ops, job).rc) << "killed having sent the creation";
            EXPECT_EQ(1u, creates());
            std::string shownOther;
            if (other) {
                omtest::Result r = Run(ops, Job({spec}));  // another job, the same snapshot name
                ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
                shownOther = Field(Outcome(r), name, "targetDevPath");
                ASSERT_FALSE(shownOther.empty());
            }
            const Strings before = Show(m_ibm);
            m_ibm.process.ClearLog();
            omtest::Result r = Run({row.op}, job);
            if (other) {
                const std::string why = SnapOf(Outcome(r), name)["outcomes"][0].value("lastErrorMsg", std::string());
                EXPECT_NE(std::string::npos, why.find(shownOther.substr(shownOther.find("DeviceID=")))) << why;
                EXPECT_NE(std::string::npos, why.find("or another made it since")) << why;
                EXPECT_NE(std::string::npos, why.find("the record of that run is kept")) << why;
                EXPECT_EQ(0u, creates()) << "nothing made";
                EXPECT_EQ(before, Show(m_ibm)) << "the other volume neither taken up nor removed";
                EXPECT_EQ("", Field(Outcome(r), name, "targetDevPath"));
                if (snap) {
                    ASSERT_EQ(0, Run({"PrepareSnap"}, job).rc);
                }
                r = Run({row.op}, job);
                EXPECT_EQ(0u, creates()) << "nothing made on a run again while the record is kept: " << r.out;
                EXPECT_NE(std::string::npos, SnapOf(Outcome(r), name)["outcomes"][0].value("lastErrorMsg", std::string())
                                                 .find("the record of that run is kept"))
                    << r.out;
                EXPECT_EQ(before, Show(m_ibm));
                if (snap) {
                    ASSERT_EQ(0, Run({"PrepareSnap"}, job).rc);
                }
                EXPECT_NE(std::string::npos, r.err.find(" --forget-creation " + name + "\n")) << r.err;
                m_ibm.process.ClearLog();
                r = Run({row.op}, job, {"--forget-creation", name});
            }
            EXPECT_EQ((Ints{row.made}), Results(Outcome(r), name)) << r.out << r.err;
            EXPECT_EQ(1u, creates()) << "the creation made once";
            EXPECT_EQ("", Field(Outcome(r), name, "creationName")) << "the record resolved";
        }
    }
}

// A clone's operations on IBM SVC whose request failed without the
// provider's answer give that failure's code, not their own (650011, 650012):
// a method's HTTP 503 or lost answer is no answer (3); a refused login while
// a relation is read is 60555, not the CIM error of a later read.
TEST_F(SmisRunTest, ACloneOperationWithoutAnAnswerGivesTheFailuresCode) {
    const std::string job = Job({IbmSnap("clone", 5, {{"diskGroup", "mdiskgrp0"}})});
    std::string out;
    const struct {
        Strings before;  // run without fault first
        const char* op;
        Strings fault;
        int result, code;
    } cases[] = {
        {{}, "CreateCloneVolume", {"fault-at", "1", "http=503", "operation=CreateOrModifyElementFromStoragePool"}, 0, 3},
        {{"CreateCloneVolume"}, "AttachCloneVolume", {"fault-at", "1", "lost", "operation=AttachReplica"}, 0, 3},
        {{"AttachCloneVolume"},
         "GetSyncPathFromTarget",
         {"fault-at", "1", "http=401", "operation=GetInstance", "class=IBMTSSVC_LocalStorageSynchronized"},
         -1,
         60555},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        if (!c.before.empty()) {
            ASSERT_EQ(0, m_ibm.process.Ctl({"faults-clear"}, out)) << out;
            const omtest::Result r = Run(c.before, job);
            ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
        }
        ASSERT_EQ(0, m_ibm.process.Ctl(c.fault, out)) << out;
        const omtest::Result r = Run({c.op}, job);
        const json outcome = Outcome(r);
        EXPECT_EQ((Ints{c.result}), Results(outcome, "clone")) << r.out;
        EXPECT_EQ((Ints{c.code}), Codes(outcome, "clone")) << r.out;
        const std::string why = SnapOf(outcome, "clone")["outcomes"][0].value("lastErrorMsg", std::string());
        EXPECT_EQ(std::string::npos, why.find("CIM error")) << why;
    }
}

// A job that vanishes before its end was read counts only when what it was
// to make is there: an attach whose job vanished without a relation fails,
// one whose relation the provider made succeeds.
TEST_F(SmisRunTest, AVanishedAttachJobIsReadBackFromTheRelation) {
    const std::string job = Job({IbmSnap("clone", 5, {{"diskGroup", "mdiskgrp0"}})});
    const omtest::Result made = Run({"CreateCloneVolume"}, job);
    ASSERT_EQ(0, made.rc) << made.out << made.err << Log();
    const std::string target = Field(Outcome(made), "clone", "targetDevPath");
    const struct {
        Strings script;
        bool related;
    } cases[] = {
        {{"result", "AttachReplica", "job=vanish", "polls=1"}, false},
        {{"result", "AttachReplica", "handler=yes", "job=vanish", "polls=1"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.related ? "made" : "not made");
        std::string out;
        ASSERT_EQ(0, m_ibm.process.Ctl(c.script, out)) << out;
        const Strings before = Show(m_ibm);
        const Strings attach = {"smis",     "cmd", "atmodrep", kCluster, "4",      kIbmSource, target,
                                "--provider", "ibm", "--job",    job,      "--plugin", OMSO_PLUGIN};
        const omtest::Result r = omtest::run(SNAPHOST_BIN, attach);
        EXPECT_EQ(c.related, r.out.rfind("result 0", 0) == 0) << r.out << r.err;
        const Strings after = Show(m_ibm);
        if (c.related) {
            EXPECT_NE(before, after) << "the relation is there";
        } else {
            EXPECT_EQ(before, after);
            EXPECT_NE(std::string::npos, Log().find("vanished and the pair's relation is not there")) << Log();
        }
    }
}

// A restore whose answer was lost is recorded; a restore of another road
// (SnapSyncOp) sent on the pair since ends that record, so that its
// CopyState Restored is never taken as the recorded restore's: the next
// SnapRestore after later writes restores them away.
TEST_F(SmisRunTest, ARestoreRecordEndsWithAnotherChangeOfThePair) {
    const std::string job = Job({TpdSnap("tpd")});
    omtest::Result r = Run({"PrepareSnap", "SnapCreate"}, job);
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    const std::string snap = Content(m_tpd, kTpdSource);
    std::string out;
    ASSERT_EQ(0, m_tpd.process.Ctl({"write", "root/tpd", kTpdSource, "written-1"}, out)) << out;
    ASSERT_EQ(0, m_tpd.process.Ctl({"fault-at", "1", "lost", "operation=ModifySynchronization"}, out)) << out;
    r = Run({"SnapRestore"}, job);
    ASSERT_EQ((Ints{23}), Results(Outcome(r), "tpd")) << r.out;
    r = Run({"SnapSyncOp"}, job, {"--sync-op", "5"});
    ASSERT_EQ((Ints{5}), Results(Outcome(r), "tpd")) << r.out;
    ASSERT_EQ(0, m_tpd.process.Ctl({"write", "root/tpd", kTpdSource, "written-2"}, out)) << out;
    r = Run({"SnapRestore"}, job);
    EXPECT_EQ((Ints{22}), Results(Outcome(r), "tpd")) << r.out;
    EXPECT_EQ(snap, Content(m_tpd, kTpdSource)) << "the later writes restored away\n" << Log();
}

// A restore whose outcome was unknown (its answer lost, or its job vanished
// after the provider restored), then writes to the source: the next
// SnapRestore is sent again and restores the snapshot's content (nothing
// taken as done by the CopyState Restored the earlier one left). A restore
// the provider then refuses on that restored pair fails saying so, when the
// earlier one was asked and that the writes since are not undone; nothing
// else (no resynchronization) is sent.
TEST_F(SmisRunTest, EveryRestoreAskedIsSentWhateverAnEarlierOneLeft) {
    const struct {
        const char* name;
        Provider* provider;
        const char* source;  // its DeviceID
        Strings fault;
    } cases[] = {
        {"tpd-lost", &m_tpd, kTpdSource, {"fault-at", "1", "lost", "operation=ModifySynchronization"}},
        {"tpd-vanish", &m_tpd, kTpdSource, {"result", "ModifySynchronization", "handler=yes", "job=vanish", "polls=1"}},
        {"ibm-lost", &m_ibm, "30", {"fault-at", "1", "lost", "operation=ModifySynchronization"}},
        {"ibm-vanish", &m_ibm, "30", {"result", "ModifySynchronization", "handler=yes", "job=vanish", "polls=1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Provider& p = *c.provider;
        const std::string job = Job({&p == &m_tpd ? TpdSnap(c.name) : IbmSnap(c.name)});
        omtest::Result r = Run({"PrepareSnap", "SnapCreate"}, job);
        ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
        const std::string snap = Content(p, c.source);
        std::string out;
        ASSERT_EQ(0, p.process.Ctl({"write", p.nameSpace, c.source, "written-1"}, out)) << out;
        ASSERT_EQ(0, p.process.Ctl(c.fault, out)) << out;
        r = Run({"SnapRestore"}, job);
        ASSERT_EQ((Ints{23}), Results(Outcome(r), c.name)) << r.out;
        ASSERT_EQ(snap, Content(p, c.source)) << "the provider restored";
        ASSERT_EQ(0, p.process.Ctl({"write", p.nameSpace, c.source, "written-2"}, out)) << out;
        p.process.ClearLog();
        r = Run({"SnapRestore"}, job);
        EXPECT_EQ((Ints{22}), Results(Outcome(r), c.name)) << r.out;
        EXPECT_EQ(snap, Content(p, c.source)) << "the later write restored away\n" << Log();
        Strings sent;
        for (const auto& call : p.process.MethodCalls()) sent.push_back(call.value("operation", ""));
        EXPECT_EQ((Strings{"ModifySynchronization"}), sent);

        // The provider refuses the next restore: named, nothing else sent.
        ASSERT_EQ(0, p.process.Ctl({"write", p.nameSpace, c.source, "written-3"}, out)) << out;
        ASSERT_EQ(0, p.process.Ctl({"result", "ModifySynchronization", "return=4"}, out)) << out;
        p.process.ClearLog();
        r = Run({"SnapRestore"}, job);
        EXPECT_EQ((Ints{23}), Results(Outcome(r), c.name)) << r.out;
        const std::string text = SnapOf(Outcome(r), c.name)["outcomes"][0]["lastErrorMsg"].get<std::string>();
        EXPECT_NE(std::string::npos, text.find("already shows restored (CopyState 18)")) << text;
        EXPECT_NE(std::string::npos, text.find("asked at 20")) << text;
        EXPECT_NE(std::string::npos, text.find("not undone")) << text;
        EXPECT_EQ(1u, p.process.MethodCalls().size());
        EXPECT_EQ("written-3", Content(p, c.source));
        ASSERT_EQ(0, p.process.Ctl({"results-clear"}, out)) << out;
    }
}

// A restore left under way (its request sent, its job not ended: the
// relation shows SyncState 10) stops a delete and a detach of the pair,
// and a SnapSyncOp other than a restore (detach, resync, stop): each
// refuses naming the state, and the provider's request log shows nothing
// sent. The wait the job asks for (the snapshot's snap setting)
// reaches the object: still restoring after it, refused; once the restore
// has ended, the delete goes on.
TEST_F(SmisRunTest, ADeleteOrDetachOfAPairStillRestoringIsRefusedOrWaitsAsAsked) {
    const struct {
        const char* name;
        Provider* provider;
        const char* source;  // the source's Name
    } cases[] = {{"ibm", &m_ibm, kIbmSource}, {"tpd", &m_tpd, kTpdSource}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Provider& p = *c.provider;
        const json snap = &p == &m_ibm ? IbmSnap(c.name) : TpdSnap(c.name);
        json waiting = snap;
        waiting["snapConfig"] = {{"SMCONFIG_NAME_SMIS_RESTORE_WAIT_SECS", 30}};
        const std::string job = Job({snap});
        const std::string waitingJob = Job({waiting});
        omtest::Result r = Run({"PrepareSnap", "SnapCreate"}, job);
        ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
        const std::string target = Field(Outcome(r), c.name, "targetDev");
        std::string out;
        ASSERT_EQ(0, p.process.Ctl({"result", "ModifySynchronization", "handler=yes", "job=never"}, out)) << out;
        r = Run({"SnapSyncOp"}, job, {"--sync-op", "5", "--no-wait"});
        ASSERT_EQ((Ints{5}), Results(Outcome(r), c.name)) << r.out << r.err;

        p.process.ClearLog();
        r = Run({"SnapDelete", "DetachSnap"}, job);
        EXPECT_EQ((Ints{21, 21}), Results(Outcome(r), c.name)) << r.out;
        const json refused = Outcome(r);
        for (const auto& o : SnapOf(refused, c.name)["outcomes"]) {
            const std::string text = o.value("lastErrorMsg", "");
            EXPECT_NE(std::string::npos, text.find("shows SyncState 10 (restore in progress)")) << text;
            EXPECT_NE(std::string::npos, text.find("nothing sent")) << text;
        }
        EXPECT_TRUE(p.process.MethodCalls().empty()) << r.out;
        // Ending or turning the pair through SnapSyncOp (detach, resync,
        // stop) is refused the same way; only a restore again is sent.
        for (const char* op : {"2", "4", "8"}) {
            SCOPED_TRACE(op);
            r = Run({"SnapSyncOp"}, job, {"--sync-op", op});
            EXPECT_EQ((Ints{6}), Results(Outcome(r), c.name)) << r.out;
            EXPECT_NE(std::string::npos, r.out.find("shows SyncState 10 (restore in progress)")) << r.out;
            EXPECT_TRUE(p.process.MethodCalls().empty()) << r.out;
        }

        // The job asks to wait: the waiting job's file takes the job's place.
        const std::string asWaiting = omtest::readFile(waitingJob);
        m_dir.write(std::filesystem::path(job).filename().string(), asWaiting);
        p.process.ClearLog();
        r = Run({"SnapDelete"}, job);
        EXPECT_EQ((Ints{21}), Results(Outcome(r), c.name)) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("after waiting 30 seconds")) << r.out;
        EXPECT_TRUE(p.process.MethodCalls().empty()) << r.out;

        ASSERT_EQ(0, p.process.Ctl({"sync-state", p.nameSpace, c.source, target, "6"}, out)) << out;
        r = Run({"SnapDelete"}, job);
        EXPECT_EQ((Ints{20}), Results(Outcome(r), c.name)) << r.out << Log();
        for (const auto& line : Show(p)) EXPECT_EQ(std::string::npos, line.find(target)) << line;
        ASSERT_EQ(0, p.process.Ctl({"results-clear"}, out)) << out;
    }
}

// An attach over a pair the provider shows attached as another kind (a
// snapshot when a clone is asked, a clone when a snapshot is) is sent (the
// provider converts or refuses), never "already attached"; the same kind
// again is attached already, nothing sent.
TEST_F(SmisRunTest, AnAttachOfAnotherKindIsSentNotAlreadyAttached) {
    const std::string job = Job({IbmSnap("probe")});
    const struct {
        const char* name;
        Provider* provider;
        const char* system;
        const char* source;
        const char* target;
        const char* first;
        const char* then;
    } cases[] = {
        {"ibm snapshot then clone", &m_ibm, kCluster, kIbmSource, "60050768018106A4A800000000000031", "4", "5"},
        {"ibm clone then snapshot", &m_ibm, kCluster, kIbmSource, "60050768018106A4A800000000000031", "5", "4"},
        // The fixture's snapshot pair (CopyType 4), shown synchronized: no first attach.
        {"3par snapshot then clone", &m_tpd, kTpdSystem, "60002AC0000000000000006500001234",
         "60002AC0000000000000006600001234", nullptr, "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Provider& p = *c.provider;
        std::string out;
        ASSERT_EQ(0, p.process.Ctl({"checkpoint"}, out)) << out;
        const auto attach = [&](const char* type) {
            const Strings args = {"smis", "cmd",     "atmodrep", c.system, type,       c.source, c.target,
                                  "--provider", p.name, "--job", job, "--plugin", OMSO_PLUGIN};
            return omtest::run(SNAPHOST_BIN, args);
        };
        omtest::Result r;
        if (c.first != nullptr) {
            r = attach(c.first);
            ASSERT_EQ(0u, r.out.rfind("result 0", 0)) << r.out << r.err;
        } else {
            ASSERT_EQ(0, p.process.Ctl({"sync-state", p.nameSpace, c.source, c.target, "6"}, out)) << out;
        }
        // The same kind again: attached already, nothing sent.
        p.process.ClearLog();
        r = attach(c.first != nullptr ? c.first : "4");
        EXPECT_EQ(0u, r.out.rfind("result 0", 0)) << r.out << r.err;
        EXPECT_TRUE(p.process.MethodCalls().empty()) << r.out;
        // Another kind: sent.
        p.process.ClearLog();
        r = attach(c.then);
        EXPECT_EQ(1u, p.process.MethodCalls().size()) << r.out << r.err;
        if (&p == &m_ibm) {
            // The provider takes the clone's background copy rate (50), or the snapshot's none.
            const std::string rate = std::string(c.then) == "5" ? "50" : "0";
            std::string dump;
            ASSERT_EQ(0, p.process.Ctl({"dump", "root/ibm"}, dump)) << dump;
            bool found = false;
            std::istringstream lines(dump);
            for (std::string line; std::getline(lines, line);)
                if (line.find("SyncedElement") != std::string::npos && line.find("DeviceID=\\\"31\\\"") != std::string::npos)
                    found = found || line.find("CopyRate=" + rate) != std::string::npos;
            EXPECT_TRUE(found) << dump;
        }
        ASSERT_EQ(0, p.process.Ctl({"rollback"}, out)) << out;
    }
}

// A lookup or an update whose question failed answers its failure with a
// code and the cause's text, on its row and to the host's descriptor; the
// provider is unchanged.
TEST_F(SmisRunTest, ALookupOrUpdateWhoseQuestionFailedSaysWhy) {
    const std::string job = Job({IbmSnap("clone", 5, {{"diskGroup", "mdiskgrp0"}})});
    omtest::Result r = Run({"CreateCloneVolume", "AttachCloneVolume", "GetSyncPathFromTarget"}, job);
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    ASSERT_EQ((Ints{1, 1, 0}), Results(Outcome(r), "clone")) << r.out;
    const std::string target = Field(Outcome(r), "clone", "targetDevPath");
    const struct {
        const char* op;
        Strings fault;
    } cases[] = {
        {"GetSyncPathFromTarget", {"cim-error", "1", "operation=ReferenceNames", "count=1"}},
        {"SetSnapObjectProperty", {"cim-error", "1", "operation=ModifyInstance", "count=1"}},
    };
    const Strings before = Show(m_ibm);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        std::string out;
        ASSERT_EQ(0, m_ibm.process.Ctl(c.fault, out)) << out;
        r = Run({c.op}, job, {"--object-path", target, "--property", "ElementName", "--value", "renamed"});
        const json outcome = Outcome(r);
        EXPECT_EQ((Ints{-1}), Results(outcome, "clone")) << r.out;
        const json& o = SnapOf(outcome, "clone")["outcomes"][0];
        EXPECT_NE(0, o["lastError"].get<int>()) << r.out;
        EXPECT_NE(std::string::npos, o["lastErrorMsg"].get<std::string>().find(std::string("Snapshot::") + c.op))
            << r.out;
        EXPECT_NE(0, SnapOf(outcome, "clone")["descriptor"]["errorCode"].get<int>()) << r.out;
    }
    EXPECT_EQ(before, Show(m_ibm));
}

// The IBM provider of the job with one try per question and the given
// time-out (a short one ends a question the provider holds at once).
json ImpatientIbm(int port, int timeoutSecs = 1) {
    json ibm = ProviderEntry(port, "root/ibm");
    ibm["timeoutSecs"] = timeoutSecs;
    ibm["maxRetries"] = 1;
    return {{"ibm", ibm}};
}

// A provider that takes the requests but never answers (stopped): each
// question times out, and no operation reads that as an answer. The target
// stays, nothing was sent but questions.
TEST_F(SmisRunTest, AQuestionThatTimedOutIsNoAnswer) {
    const std::string job = Job({IbmSnap("db", 4, {{"targetDev", "60050768018106A4A800000000000031"}})},
                                ImpatientIbm(m_ibm.process.Port()));
    const Strings before = Show(m_ibm);
    m_ibm.process.ClearLog();
    ASSERT_EQ(0, ::kill(m_ibm.process.Pid(), SIGSTOP));
    const omtest::Result r = Run({"GetSnapStatus", "SnapDelete", "MapSnap"}, job);
    ASSERT_EQ(0, ::kill(m_ibm.process.Pid(), SIGCONT));
    EXPECT_EQ(1, r.rc) << r.out << r.err;
    const json outcome = Outcome(r);
    EXPECT_EQ((Ints{0, 21, 1}), Results(outcome, "db")) << r.out;
    EXPECT_EQ((Ints{3, 3, 3}), Codes(outcome, "db")) << r.out;
    for (const auto& o : SnapOf(outcome, "db")["outcomes"]) {
        EXPECT_FALSE(o["success"].get<bool>()) << o.dump();
        EXPECT_NE(std::string::npos, o["lastErrorMsg"].get<std::string>().find("timed out")) << o.dump();
    }
    EXPECT_EQ(before, Show(m_ibm));
    EXPECT_TRUE(m_ibm.process.MethodCalls().empty());
}

// A provider that dies while a question is on its way: the question has no
// answer, the operation fails with code 3 and says why, and so does the
// next one.
TEST_F(SmisRunTest, AQuestionWhoseProviderDiedIsNoAnswer) {
    const std::string job = Job({IbmSnap("db", 4, {{"targetDev", "60050768018106A4A800000000000031"}})},
                                ImpatientIbm(m_ibm.process.Port(), 120));
    std::string out;
    ASSERT_EQ(0, m_ibm.process.Ctl({"counters-reset"}, out)) << out;
    ASSERT_EQ(0, m_ibm.process.Ctl({"delay", "60000", "1"}, out)) << out;
    std::future<omtest::Result> run =
        std::async(std::launch::async, [&] { return Run({"UnmapSnap", "SnapDelete"}, job); });
    // The first question has reached the provider (and is held there).
    int requests = 0;
    for (int i = 0; i < 2000 && requests == 0; ++i) {
        ASSERT_EQ(0, m_ibm.process.Ctl({"counters"}, out)) << out;
        requests = json::parse(out).value("requests", 0);
        if (requests == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(1, requests);
    EXPECT_TRUE(m_ibm.process.MethodCalls().empty());
    ASSERT_EQ(0, ::kill(m_ibm.process.Pid(), SIGKILL));
    const omtest::Result r = run.get();
    EXPECT_EQ(1, r.rc) << r.out << r.err;
    const json outcome = Outcome(r);
    EXPECT_EQ((Ints{1, 21}), Results(outcome, "db")) << r.out;
    EXPECT_EQ((Ints{3, 3}), Codes(outcome, "db")) << r.out;
    const json& ops = SnapOf(outcome, "db")["outcomes"];
    ASSERT_EQ(2u, ops.size());
    EXPECT_NE(std::string::npos, ops[0]["lastErrorMsg"].get<std::string>().find("Snapshot::UnmapSnap: ")) << r.out;
    EXPECT_NE(std::string::npos, ops[0]["lastErrorMsg"].get<std::string>().find("lost")) << r.out;
    // Refused, or reset while the process goes away.
    EXPECT_EQ(0u, ops[1]["lastErrorMsg"].get<std::string>().rfind("Snapshot::SnapDelete: ", 0)) << r.out;
}

// Usage and job-file faults: one line, the exit status that names them, and
// no request reaches a provider.
TEST_F(SmisRunTest, UsageAndJobFaultsSendNoRequest) {
    const std::string good = Job({IbmSnap("db")});
    json noFile = json::parse(std::ifstream(good));
    noFile["smisProviders"]["ibm"]["passwordFile"] = "missing.pw";
    json unknownField = json::parse(std::ifstream(good));
    unknownField["snapshots"][0]["smis"]["password"] = "x";
    json unknownProvider = json::parse(std::ifstream(good));
    unknownProvider["snapshots"][0]["smis"]["provider"] = "emc";
    json manyTries = json::parse(std::ifstream(good));
    manyTries["smisProviders"]["ibm"]["maxRetries"] = 101;
    // A state file whose kept object was changed by hand.
    const std::string badState = m_dir.file("bad.state");
    snaphost::StateStore(badState).saveSmisObjects({{"db", {{"status", "prepared"}}}}, "by hand", 0);
    struct Case {
        std::string what;
        Strings ops;
        std::string job;
        Strings extra;
        int rc;
        std::string err;
    };
    std::vector<Case> cases = {
        {"bad kept field", {"SnapCreate"}, good, {"--state", badState}, 74, "kept field 'status' must be a number"},
        {"unknown operation", {"PrepareSnap", "Backup"}, good, {}, 64, "unknown snapshot operation 'Backup'"},
        {"sync operation missing", {"SnapSyncOp"}, good, {}, 64, "needs the synchronization operation"},
        {"sync operation out of range", {"SnapSyncOp"}, good, {"--sync-op", "70000"}, 64, "--sync-op"},
        {"forgotten creation of no snapshot", {"CreateCloneVolume"}, good, {"--forget-creation", "no-such"}, 64,
         "--forget-creation names no snapshot of the job: 'no-such'"},
        {"forgotten object of no snapshot", {"SnapDelete"}, good, {"--forget-object", "no-such"}, 64,
         "--forget-object names no snapshot of the job: 'no-such'"},
        {"unknown provider", {"PrepareSnap"}, m_dir.write("p.json", unknownProvider.dump()), {}, 65, "no SMI-S provider 'emc'"},
        {"missing password file", {"PrepareSnap"}, m_dir.write("f.json", noFile.dump()), {}, 65, "cannot read password file"},
        {"unknown field", {"PrepareSnap"}, m_dir.write("u.json", unknownField.dump()), {}, 65, "unknown field 'password'"},
        {"too many tries", {"PrepareSnap"}, m_dir.write("t.json", manyTries.dump()), {}, 65, "must be 0..100"},
        {"malformed job", {"PrepareSnap"}, m_dir.write("m.json", "{\"snapshots\": [}"), {}, 65, "malformed JSON"},
        {"no adapter", {"PrepareSnap"}, good, {"--adapter", m_dir.file("none.so")}, 69, "cannot load the SMI-S adapter"},
    };
    // Password files that are none, hold none, or others can read.
    for (const auto& bad : smiscmdtest::MakeBadPasswordFiles(m_dir)) {
        json badFile = json::parse(std::ifstream(good));
        badFile["smisProviders"]["ibm"]["passwordFile"] = bad.name;
        cases.push_back({bad.name, {"PrepareSnap", "SnapCreate"}, m_dir.write("job-" + bad.name + ".json", badFile.dump()),
                         {}, 65, "SMI-S provider 'ibm': password file " + m_dir.file(bad.name) + " " + bad.why + "\n"});
    }
    const int before = Counted(m_ibm);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const omtest::Result r = Run(c.ops, c.job, c.extra);
        EXPECT_EQ(c.rc, r.rc) << r.out << r.err;
        EXPECT_EQ("", r.out);
        EXPECT_NE(std::string::npos, r.err.find(c.err)) << r.err;
        EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    }
    EXPECT_EQ(before, Counted(m_ibm));
}

// The README's "smis run" example as written: its job (written as the README
// writes it, with the provider's port where it says $port; the host log's
// place and the virtual clock are the test's) and its commands,
// on the shipped fixtures alone, then unmapped and deleted. The view the
// provider makes for the host's port on the map is found through that port
// again: mapped to this host, unmapped from it, nothing left behind.
TEST_F(SmisRunTest, ReadmeExampleMapsAndUnmapsOnTheShippedFixtures) {
    Provider plain{"readme", "root/ibm", nullptr, {}, {}, "admin"};
    ASSERT_NO_FATAL_FAILURE(Start(plain));
    // The README's section on "snaphost smis run": its job block and its
    // command lines.
    const std::string readme = omtest::readFile(PROJECT_README);
    const std::size_t section = readme.find("`snaphost smis run OP [OP...]");
    ASSERT_NE(std::string::npos, section);
    std::string jobText;
    Strings commands;
    {
        std::istringstream in(readme.substr(section));
        bool inJob = false;
        for (std::string line; std::getline(in, line) && line.rfind("OP is one of", 0) != 0;) {
            if (line.rfind("    ", 0) != 0) {
                inJob = false;
                continue;
            }
            if (line.rfind("    {", 0) == 0 && jobText.empty()) inJob = true;
            if (inJob) jobText += line + "\n";
            if (line.rfind("    build/bin/snaphost smis run ", 0) == 0)
                commands.push_back(line.substr(line.find("smis run ") + 9, line.find('#') - line.find("smis run ") - 9));
        }
    }
    const std::size_t port = jobText.find("$port");
    ASSERT_NE(std::string::npos, port) << jobText;
    jobText.replace(port, 5, std::to_string(plain.process.Port()));
    json job = json::parse(jobText, nullptr, false);
    ASSERT_TRUE(job.is_object()) << jobText;
    ASSERT_EQ(2u, commands.size());
    job["hostConfigValues"]["OMSOHost"] = {{"VirtualSleep", 1}, {"LogFile", m_dir.file("host.log")}};
    const std::string passwordFile =
        m_dir.write(job["smisProviders"]["ibm"]["passwordFile"].get<std::string>(), std::string(kPassword) + "\n");
    std::filesystem::permissions(passwordFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string jobFile = m_dir.write("job.json", job.dump(2));

    // The target's "views=" on the provider; "" while there is no target.
    std::string target;
    auto views = [&] {
        for (const auto& line : Show(plain))
            if (!target.empty() && line.rfind("volume ", 0) == 0 && line.find(" name=" + target + " ") != std::string::npos)
                return line.substr(line.find(" views=") + 7);
        return std::string();
    };
    const struct {
        std::string ops;
        Ints results;
        const char* views;  // the target's views afterwards
    } steps[] = {
        {commands[0], {1}, ""},
        {commands[1], {5, 0, 9}, "view-1"},
        {"UnmapSnap IsSnapMapped --job job.json", {0, 14}, "-"},
        {"SnapDelete --job job.json", {20}, ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.ops);
        Strings args = {"smis", "run"};
        std::istringstream words(step.ops);
        for (std::string w; words >> w;) args.push_back(w == "job.json" ? jobFile : w);
        args.insert(args.end(), {"--plugin", OMSO_PLUGIN});
        const omtest::Result r = omtest::run(SNAPHOST_BIN, args);
        EXPECT_EQ(0, r.rc) << r.out << r.err << Log();
        // Each OP's line: snapshot, OP, result, success, error, meaning.
        Ints results;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream cols(line);
            std::string snap, op;
            int result = 0;
            if (cols >> snap >> op >> result && snap == "db") results.push_back(result);
            if (line.rfind("    target: ", 0) == 0) target = line.substr(12);
        }
        EXPECT_EQ(step.results, results) << r.out;
        EXPECT_EQ(step.views, views()) << r.out << Log();
    }
    EXPECT_FALSE(target.empty());
    for (const auto& line : Show(plain)) EXPECT_EQ(std::string::npos, line.find(target)) << line;
}

// On the simulated SAN (root/emc over the array's state): a clone of a
// seeded VMAX device is a copy session of the array, and detaching ends it.
TEST_F(SmisRunTest, SanBackedEmcCloneIsACopySessionOfTheArray) {
    const std::string array = "000197900321";
    const std::string seed = m_dir.write(
        "seed.json", R"({"arrays": [{"symmId": ")" + array + R"(", "model": "VMAX-1SE", "devices": [{"name": "0ABCD"}]}]})");
    ASSERT_EQ(0, omtest::run(SYMSIM_BIN, "--dir " + m_ibm.state + " seed " + seed).rc);
    const omtest::Result dev = omtest::run(SYMSIM_BIN, "--dir " + m_ibm.state + " show " + array + " 0ABCD");
    ASSERT_EQ(0, dev.rc) << dev.err;
    std::string wwn = json::parse(dev.out).value("wwn", std::string());
    ASSERT_FALSE(wwn.empty()) << dev.out;
    for (char& c : wwn) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    json providers = {{"emc", ProviderEntry(m_ibm.process.Port(), "root/emc")}};
    const std::string job = Job({Snap("vmax", "emc", "SYMMETRIX-+-" + array, wwn, 5)}, providers);
    auto pairs = [&] { return omtest::run(SYMSIM_BIN, "--dir " + m_ibm.state + " pairs " + array).out; };
    omtest::Result r = Run({"PrepareSnap", "SnapCreate"}, job);
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    EXPECT_EQ((Ints{1, 5}), Results(Outcome(r), "vmax"));
    EXPECT_NE(std::string::npos, pairs().find("0ABCD")) << pairs();

    r = Run({"DetachSnap"}, job);
    EXPECT_EQ(0, r.rc) << r.out << r.err << Log();
    EXPECT_EQ((Ints{20}), Results(Outcome(r), "vmax"));
    EXPECT_EQ(std::string::npos, pairs().find("0ABCD")) << pairs();
}


// MapSnap's target ports (job field targetPorts) are the named array's own:
// on the simulated SAN with a second array, its port is refused with nothing
// sent and nothing changed; the array's own port maps.
TEST_F(SmisRunTest, MapSnapTakesOnlyTheArraysOwnTargetPorts) {
    const std::string array = "000197900321", other = "000197900322";
    json scenario = json::parse(omtest::readFile(std::string(SYMSIM_SCENARIOS_DIR) + "/masking-emc.json"));
    json second = scenario["arrays"][0];
    second["symmId"] = other;
    second["ports"][0]["wwn"] = "5000097300322418";
    scenario["arrays"].push_back(second);
    ASSERT_EQ(0, omtest::run(SYMSIM_BIN, "--dir " + m_ibm.state + " seed " + m_dir.write("san2.json", scenario.dump())).rc);
    const omtest::Result dev = omtest::run(SYMSIM_BIN, "--dir " + m_ibm.state + " show " + array + " 0B03");
    ASSERT_EQ(0, dev.rc) << dev.err;
    const std::string v3 = json::parse(dev.out).at("wwn").get<std::string>();
    // The target is never the source: the source is another device.
    const omtest::Result src = omtest::run(SYMSIM_BIN, "--dir " + m_ibm.state + " show " + array + " 0B02");
    ASSERT_EQ(0, src.rc) << src.err;
    const std::string v2 = json::parse(src.out).at("wwn").get<std::string>();
    json providers = {{"emc", ProviderEntry(m_ibm.process.Port(), "root/emc")}};
    auto san = [&] { return omtest::run(SYMSIM_BIN, "--dir " + m_ibm.state + " show " + array).out; };
    const std::string before = san();
    for (const auto& [port, mapped] : {std::make_pair("5000097300322418", false), std::make_pair("5000097300321418", true)}) {
        SCOPED_TRACE(port);
        m_ibm.process.ClearLog();
        const std::string job =
            Job({Snap("vmax", "emc", array, v2, 4, {{"targetDev", v3}, {"targetPorts", port}})}, providers);
        const omtest::Result r = Run({"MapSnap"}, job);
        EXPECT_EQ((Ints{mapped ? 0 : 1}), Results(Outcome(r), "vmax")) << r.out << r.err << Log();
        EXPECT_EQ(mapped ? 1u : 0u, m_ibm.process.MethodCalls().size());
        if (!mapped) {
            EXPECT_EQ(before, san());
        }
    }
}

}  // namespace

}  // namespace smis_run_test
