// The fault sweep (FaultSweep.h) of every "snaphost smis run" operation and
// every "snaphost smis cmd" word that changes the provider's state, one test
// per vendor road (IBM SVC, ETERNUS, 3PAR, LSI), each on one smis-sim
// process with the shipped fixtures and the vendor's masking scene: the
// words swept from that state; then a snapshot's operations, stage after
// stage (prepared, created, mapped), each operation swept from its stage's
// state; then a clone's (created, attached). Every request of a clean run
// fails in turn (a lost answer, CIM error 1, CIM error 6 on an association
// question); a run that fails says why and changes nothing but the objects
// it names, one that succeeds answers and leaves what the clean run did.
//
// A finding fails the test, except those of the rows listed in kKnown
// (printed with their findings, never skipped).
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FaultSweep.h"
#include "HostProcesses.h"
#include "SmisSimProcess.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace smis_fault_sweep_test {

namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

const char kUser[] = "sweep-admin";
const char kPassword[] = "Sweep-Sm1s-Pw-3";
const char kPortA1[] = "10000000C9A1B2A1";  // host A's ports in the masking scenes
const char kPortA2[] = "10000000C9A1B2A2";

// Rows ("road/row") whose findings are known and not yet mended: their
// findings are printed, and do not fail the test.
const std::set<std::string> kKnown = {};

// One swept "snaphost smis cmd" word: its arguments, and (when set) a
// planning word whose value lines are appended to them (the planned volume
// of "createvol", the six entries of "CreateReplica").
struct Word {
    Strings args;
    Strings plan = {};
    Strings setup = {};  // a word run once before the sweep, its change kept for the rows after
    std::vector<long long> success = {0};
};

// A vendor road: its provider, masking scene, snapshot and clone, and the
// words swept from the provider's starting state.
struct Road {
    std::string name, nameSpace, scene, system, source;
    int snapOp;
    json clone;  // the clone snapshot's extra fields; null: no clone road
    std::vector<Word> words;
    Strings named;  // further objects the road's runs may change (its views)
};

class SmisFaultSweep : public ::testing::Test {
protected:
    void TearDown() override {
        m_host.reset();
        m_smis.Stop();
    }

    void Start(const Road& road) {
        ASSERT_FALSE(m_dir.path().empty());
        const std::string san = m_dir.file("san");
        ASSERT_EQ(0, omtest::run(SYMSIM_BIN, "--dir " + san + " reset").rc);
        std::string error, out;
        ASSERT_TRUE(m_smis.Start(san, m_dir.path(), kUser, kPassword, error)) << error;
        ASSERT_EQ(0, m_smis.Ctl({"load", std::string(SMIS_FIXTURES_DIR) + "/masking/" + road.scene}, out)) << out;
        m_admin = std::make_unique<faultsweep::Admin>(m_smis, kPassword);
        m_dir.writePrivate("smis.pw", std::string(kPassword) + "\n");
        m_road = &road;
        const std::string plugin = OMSO_PLUGIN;
        m_host = std::make_unique<faultsweep::HostRunner>(
            SNAPHOST_BIN, Strings{plugin, plugin.substr(0, plugin.rfind('/') + 1) + "libsnaphost_smis.so"});
    }

    // A job with one snapshot of the road's source (and its own state file).
    std::string Job(const std::string& name, int op, const json& extra) {
        json smis = {{"provider", "p"},  {"systemName", m_road->system}, {"snapName", name + "-copy"},
                     {"snapOp", op},     {"sourceDev", m_road->source},  {"deviceAccess", 2},
                     {"syncOp", 4}};
        smis.update(extra);
        const json job = {
            {"hostConfigValues", {{"OMSOHost", {{"VirtualSleep", 1}, {"LogFile", m_dir.file("host.log")}}}}},
            {"host", {{"initiators", {{{"name", kPortA1}}, {{"name", kPortA2}}}}}},
            {"smisProviders",
             {{"p",
               {{"address", "127.0.0.1"}, {"port", m_smis.Port()}, {"namespace", m_road->nameSpace}, {"user", kUser},
                {"passwordFile", "smis.pw"}}}}},
            {"snapshots", json::array({{{"name", name}, {"smis", smis}}})}};
        return m_dir.write(name + ".json", job.dump(2));
    }

    // One "snaphost smis run OP" of a job on its state file, as the sweep
    // judges it.
    faultsweep::RunOutcome RunOp(const std::string& job, const std::string& op, const Strings& extra = {}) {
        Strings args = {"smis", "run", op, "--job", job, "--state", job + ".state", "--plugin", OMSO_PLUGIN, "--json"};
        args.insert(args.end(), extra.begin(), extra.end());
        const omtest::Result r = m_host->Run(args);
        faultsweep::RunOutcome o;
        o.shown = r.out + r.err;
        o.out = r.out;
        const json j = json::parse(r.out, nullptr, false);
        if (!j.is_object() || !j.contains("snapshots")) {
            o.text = r.err;
            return o;
        }
        o.success = r.rc == 0;
        for (const auto& s : j["snapshots"])
            for (const auto& out : s["outcomes"]) {
                o.answer += out.value("operation", "") + " " + std::to_string(out.value("result", -1)) + " " +
                            out.value("meaning", "");
                for (const auto& v : out.value("values", json::array())) o.answer += " " + v.dump();
                if (out.value("success", false)) continue;
                o.code = out.value("lastError", 0LL);
                o.text = out.value("lastErrorMsg", "");
                o.success = false;
            }
        return o;
    }

    // One "snaphost smis cmd ARGS" on the road's provider: a success is one
    // of the word's success results; a failure's code is its result (or the
    // exit status when none was printed), its text what it said on standard
    // error.
    faultsweep::RunOutcome RunWord(const Strings& args, const std::vector<long long>& success) {
        Strings all = {"smis", "cmd"};
        all.insert(all.end(), args.begin(), args.end());
        all.insert(all.end(), {"--provider", "p", "--job", m_cmdJob, "--plugin", OMSO_PLUGIN, "--json"});
        const omtest::Result r = m_host->Run(all);
        faultsweep::RunOutcome o;
        o.shown = r.out + r.err;
        o.out = r.out;
        const json j = json::parse(r.out, nullptr, false);
        o.text = r.err;
        if (!j.is_object() || !j.contains("result") || !j["result"].is_number_integer()) {
            o.code = r.rc;
            return o;
        }
        const long long result = j["result"].get<long long>();
        o.answer = std::to_string(result);
        for (const auto& v : j.value("values", json::array())) o.answer += "\n" + v.get<std::string>();
        o.success = false;
        for (long long s : success) o.success = o.success || s == result;
        o.code = o.success ? 0 : (result != 0 ? result : r.rc);
        return o;
    }

    // Sweeps one run; its findings fail the test unless the row is known.
    void Sweep(const std::string& row, const std::function<faultsweep::RunOutcome()>& run, const Strings& hostFiles,
               Strings named, bool changes = false) {
        SCOPED_TRACE(row);
        named.insert(named.end(), m_road->named.begin(), m_road->named.end());
        const auto start = std::chrono::steady_clock::now();
        const faultsweep::SweepReport report =
            faultsweep::Sweep(*m_admin, {run, {m_road->nameSpace}, hostFiles, named});
        const auto seconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count() /
            1000.0;
        const std::string key = m_road->name + "/" + row;
        const bool known = kKnown.count(key) != 0;
        std::cout << report.Text(key + (known ? " [known]" : "")) << "  (" << seconds << " s)\n";
        EXPECT_TRUE(report.problem.empty()) << report.problem << "\n" << report.clean.shown;
        EXPECT_GT(report.requests, 0);
        if (changes) {
            EXPECT_TRUE(report.changed) << "the clean run changed nothing\n" << report.clean.shown;
        }
        if (!known) {
            EXPECT_TRUE(report.findings.empty()) << report.Text(key);
        }
        m_rows += 1;
        m_findings += static_cast<int>(report.findings.size());
    }

    // Runs a word once to read its value lines (a planning word).
    Strings Values(const Strings& args) {
        const faultsweep::RunOutcome o = RunWord(args, {0});
        EXPECT_TRUE(o.success) << o.shown;
        Strings values;
        std::istringstream in(o.answer);
        std::string line;
        std::getline(in, line);  // the result
        while (std::getline(in, line)) values.push_back(line);
        return values;
    }

    // The road: its words, a snapshot stage after stage, a clone.
    void SweepRoad(const Road& road) {
        std::string known;
        for (const std::string& k : kKnown)
            if (k.rfind(road.name + "/", 0) == 0) known += " " + k;
        std::cout << road.name << ": rows with known findings:" << (known.empty() ? " none" : known) << "\n";
        ASSERT_NO_FATAL_FAILURE(Start(road));
        m_cmdJob = Job("cmd", road.snapOp, json::object());
        for (const Word& w : road.words) {
            if (!w.setup.empty()) {
                const faultsweep::RunOutcome o = RunWord(w.setup, {0});
                ASSERT_TRUE(o.success) << o.shown;
            }
            Strings args = w.args;
            if (!w.plan.empty()) {
                const Strings planned = Values(w.plan);
                args.insert(args.end(), planned.begin(), planned.end());
            }
            Strings named = args;
            named.push_back("Job");
            Sweep(w.args.front(), [&, args] { return RunWord(args, w.success); }, {}, named, true);
        }

        const struct Stage {
            const char* job;       // "snap" or "clone"
            const char* prepare;   // run once before the stage's sweeps; null: none
            Strings ops;
        } stages[] = {
            {"snap", nullptr, {"CheckArrayExistence", "IsSupported", "PrepareSnap"}},
            {"snap", "PrepareSnap", {"SnapCreate"}},
            {"snap", "SnapCreate",
             {"MapSnap", "SnapDelete", "SnapRestore", "SnapSyncOp", "GetSnapStatus", "DetachSnap",
              "GetSyncPathFromSource", "GetSyncPathFromTarget", "GetSyncPathFromTargetAndSource",
              "GetSnapObjectProperty", "SetSnapObjectProperty"}},
            {"snap", "MapSnap", {"UnmapSnap", "IsSnapMapped"}},
            {"clone", nullptr, {"CreateCloneVolume"}},
            {"clone", "CreateCloneVolume", {"AttachCloneVolume"}},
            {"clone", "AttachCloneVolume", {"SnapSyncOp", "DetachSnap", "SnapDelete"}},
        };
        const std::string snapJob = Job("snap", road.snapOp, json::object());
        const std::string cloneJob = road.clone.is_null() ? "" : Job("clone", 5, road.clone);
        std::string target;  // the snapshot's target path, once created
        for (const Stage& stage : stages) {
            const std::string job = std::string(stage.job) == "snap" ? snapJob : cloneJob;
            if (job.empty()) continue;
            if (stage.prepare) {
                const faultsweep::RunOutcome o = RunOp(job, stage.prepare);
                ASSERT_TRUE(o.success) << stage.prepare << "\n" << o.shown;
                if (std::string(stage.prepare) == "SnapCreate") {
                    const json j = json::parse(o.out, nullptr, false);
                    ASSERT_TRUE(j.is_object()) << o.shown;
                    target = j["snapshots"][0]["outcomes"][0].value("targetDevPath", "");
                    ASSERT_FALSE(target.empty()) << o.shown;
                }
            }
            for (const std::string& op : stage.ops) {
                const std::string row = std::string(stage.job) + " " + op;
                // The property lookups read and rename the snapshot's target.
                const Strings extra = op.find("SnapObjectProperty") == std::string::npos
                                          ? Strings{}
                                          : Strings{"--object-path", target, "--property", "ElementName", "--value",
                                                    std::string(stage.job) + "-copy-renamed"};
                Sweep(row, [&, job, op, extra] { return RunOp(job, op, extra); }, {job + ".state"},
                      {road.source, std::string(stage.job) + "-copy", "Job"});
            }
        }
        std::cout << road.name << ": " << m_rows << " rows swept, " << m_findings << " findings\n";
    }

    omtest::TempDir m_dir{"smis-sweep"};
    accesstest::SmisSimProcess m_smis;
    std::unique_ptr<faultsweep::Admin> m_admin;
    std::unique_ptr<faultsweep::HostRunner> m_host;
    const Road* m_road = nullptr;
    std::string m_cmdJob;
    int m_rows = 0, m_findings = 0;
};

TEST_F(SmisFaultSweep, IbmSvc) {
    const std::string c = "0000020060C14A2C";
    const std::string v10 = "60050768018106A4A800000000000010", v11 = "60050768018106A4A800000000000011",
                      v30 = "60050768018106A4A800000000000030", v31 = "60050768018106A4A800000000000031";
    const std::string mv1 = "60000000000000000000000000000001", mv3 = "60000000000000000000000000000003";
    const Road road{"IbmSvc", "root/ibm", "20-ibm-svc.json", c, v30, 4,
                    json{{"diskGroup", "mdiskgrp0"}},
                    {
                        {{"lunmap", c, mv3, kPortA1}},
                        {{"unmaplun", c, mv1, kPortA1}},
                        {{"detachvol", c, v10, v11}},
                        {{"modsync", c, "5", v10, v11}},
                        {{"ModifyReplicaSynchronization", c, "5", v10, v11, "0"}},
                        {{"atmodrep", c, "5", v30, v31}},
                        {{"delvol", c, v31}},
                        {{"createvol"}, {"CreateStorageVolParams", c, "t1", "null", "5", v30}},
                        {{"CreateReplica"}, {"PrepareCreateReplica", c, "r1", "4", v30}},
                        {{"AddPortsToHardwareIDCollection", c, "backuphost01", "10000000C9A1B2F1"}},
                        {{"CreateStorageHardwareIDCollection", c, "hostG"}},
                    },
                    {"VA", "VB"}};
    SweepRoad(road);
}

TEST_F(SmisFaultSweep, Eternus) {
    const std::string e = "ET092DCU#4601234567";
    const std::string v10 = "600000E00D2A0000002A123400100000", v20 = "600000E00D2A0000002A123400200000",
                      v21 = "600000E00D2A0000002A123400210000";
    const std::string mv1 = "60000000000000000000000000000001", mv3 = "60000000000000000000000000000003";
    const std::string service =
        "root/eternus:FUJITSU_ReplicationService.CreationClassName=\"FUJITSU_ReplicationService\",Name="
        "\"ReplicationService\",SystemCreationClassName=\"FUJITSU_StorageComputerSystem\",SystemName=\"" +
        e + "\"";
    // No clone road: the engine plans no clone volume on ETERNUS
    // (CreateCloneVolume answers 650011 without a request that changes
    // anything); its clones are element replicas ("rcreate").
    const Road road{"Eternus", "root/eternus", "40-fujitsu.json", e, v10, 5, json(),
                    {
                        {{"lunmap", e, mv3, kPortA1}},
                        {{"unmaplun", e, mv1, kPortA1}},
                        {{"rcreate", service, "r1", "4", v20}},
                        {{"atmodrep", e, "5", v20, v21}},
                        {{"delvol", e, v21}},
                        {{"CreateReplica"}, {"PrepareCreateReplica", e, "r1", "5", v20}},
                        {{"ExposeLUsToCollections", e, "hostA", mv3, "2"},
                         {},
                         {"AddPortsToHardwareIDCollection", e, "hostA", kPortA1}},
                    },
                    {"VA", "VB"}};
    SweepRoad(road);
}

TEST_F(SmisFaultSweep, ThreePar) {
    const std::string t = "3PAR-1400123";
    const std::string v65 = "60002AC0000000000000006500001234", v66 = "60002AC0000000000000006600001234",
                      v67 = "60002AC0000000000000006700001234";
    const std::string mv1 = "60002AC0000000000000000000000001", mv3 = "60002AC0000000000000000000000003";
    const Road road{"ThreePar", "root/tpd", "30-3par.json", t, v67, 4, json{{"diskGroup", "cpg1"}},
                    {
                        {{"lunmap", t, mv3, kPortA1}},
                        {{"unmaplun", t, mv1, kPortA1}},
                        {{"detachvol", t, v65, v66}},
                        {{"createvol", t, "c1", "root/tpd:TPD_StoragePool.InstanceID=\"TPD:CPG:FC_r5\"", "1073741824",
                          "null", "1"}},
                        {{"Hide3PARPath", "TPD_StorageSystem.CreationClassName=\"TPD_StorageSystem\",Name=\"" + t + "\"",
                          mv1,
                          "TPD_SCSIController.CreationClassName=\"TPD_SCSIController\",DeviceID=\"VA\","
                          "SystemCreationClassName=\"TPD_StorageSystem\",SystemName=\"" + t + "\""}},
                        {{"modsync", t, "5", v65, v66}},
                        {{"ModifyReplicaSynchronization", t, "5", v65, v66, "0"}},
                        {{"delvol", t, v66}},
                        {{"CreateReplica"}, {"PrepareCreateReplica", t, "r1", "4", v67}},
                    },
                    {"VA", "VB"}};
    SweepRoad(road);
}

TEST_F(SmisFaultSweep, Lsi) {
    const std::string l = "60080e500023c7340000";
    const std::string d1 = "60080e500023c73400000e9a4e5c1a01", d2 = "60080e500023c73400000e9a4e5c1a02",
                      d9 = "60080e500023c73400000e9a4e5c1a09";
    const std::string mv1 = l + "000000000001", mv3 = l + "000000000003";
    // No clone road: the engine plans no clone volume on this family
    // (CreateCloneVolume answers 650011, as on ETERNUS).
    const Road road{"Lsi", "root/LsiArray13", "50-lsi.json", l, d1, 4, json(),
                    {
                        {{"lunmap", l, mv3, kPortA1}},
                        {{"unmaplun", l, mv1, kPortA1}},
                        {{"detachvol", l, d1, d2}},
                        {{"modsync", l, "5", d1, d2}},
                        {{"CreateSynchronizationAspect", "SystemName=" + l, "Name=a1", "SyncType=7",
                          "SourceElement=" + d9}},
                        {{"CreateListSynchronizationAspect", "SystemName=" + l, "Names=la|lb", "SyncType=7",
                          "SourceElements=" + d1 + "|" + d9}},
                        {{"CreateReplica"}, {"PrepareCreateReplica", l, "r1", "4", d9}},
                        {{"ModifySettingDefineState", "SystemName=" + l, "Operation=4", "sourceElement=data1",
                          "targetSyncData=a1"},
                         {},
                         {"CreateSynchronizationAspect", "SystemName=" + l, "Name=a1", "SyncType=7",
                          "SourceElement=" + d1}},
                        {{"ModifyListSettingsDefineState", "SystemName=" + l, "Operation=4", "targetSyncData=a1"}},
                    },
                    {l + ":1", l + ":2"}};
    SweepRoad(road);
}

}  // namespace

}  // namespace smis_fault_sweep_test
