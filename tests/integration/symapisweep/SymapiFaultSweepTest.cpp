// The fault sweep of the plug-in's array road: every lifecycle step
// (prepare, snap, map, unmap, revert, reconcile, delete) of the clone, snap,
// VP snap and mirror types on a VMAX array (smis-sim beside it for the
// storage groups), and map and unmap of every type on a DMX array, run
// through snaphost as a host runs them, two sources in one batch.
//
// For each step the steps before it run clean, then the SAN, the host's
// catalogue and the job's state file are kept as a checkpoint. The step's
// clean run from there gives the SYMAPI calls it makes (the journal); then,
// for every call position and every code of the simulator's vocabulary that
// fits the call (state error, locked, not found at every call; the database
// lock at a session start; "already in that state", "no session" and "target
// in another session" at a pair control), the SAN is put back to the
// checkpoint, that one call fails (`fault FN CODE --skip K --count 1`) and
// the run is judged by the array:
//   - a success only when the array shows what the clean run's did;
//   - a failure names the failed call and its code, and, when the array was
//     changed before the failure, says what was already done;
//   - the run never waits for the database lock its own process holds;
//   - no device lock and no reservation is left behind;
//   - the clean step run again then works and leaves no copy session that
//     the catalogue does not name beyond what the clean run leaves;
//   - and the next step of the lifecycle works.
// Counts per step, type and verdict are printed. A finding fails the test,
// except those listed in kKnown (printed with the others). The kills (also
// on the proxy road), the double faults and the prepare again after a
// failed snap are in their own block at the end.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "FaultSweep.h"
#include "HostProcesses.h"
#include "HostRunner.h"
#include "SmisSimProcess.h"
#include "host/SnapCatalog.h"
#include "simarray/control.h"
#include "simarray/copy.h"
#include "simarray/store.h"
#include "symsim/layout.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace symapi_fault_sweep_test {

namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

const char kArray[] = "000190101234";
const char kGroup[] = "OM_Protection_Group";
const char kHostPort[] = "10000000c9a1b2c3";
const char kSmisUser[] = "sweep-admin";
const char kPassword[] = "Sw33p-Pw_x";

const Strings kSteps = {"prepareDevices", "snapDevices",    "mapSnaps",   "unmapSnaps",
                        "revertSnaps",    "reconcileSnaps", "deleteSnaps"};

// ---- the SRDF and proxy roads (their own rows, below the direct ones) ----
// The replica array of the SRDF rows and its R2 devices 1100, 1101 (the R1s
// 0100, 0101), with clone targets 1300, 1301.
const char kRemoteArray[] = "000190109999";
// The SRDF lifecycle: the local job's steps and the remote job's; an SRDF/A
// copy on the remote array is activated by createRemoteSnaps.
const Strings kSrdfSteps = {"prepareDevices", "prepareRemoteSnaps", "snapDevices", "deleteSnaps",
                            "deleteRemoteSnaps"};
const Strings kSrdfaSteps = {"prepareDevices", "prepareRemoteSnaps", "snapDevices", "createRemoteSnaps",
                             "deleteSnaps",    "deleteRemoteSnaps"};
const Strings& StepsOf(const std::string& road) {
    return road == "srdf" ? kSrdfSteps : road == "srdfa" ? kSrdfaSteps : kSteps;
}
bool RemoteJobStep(const std::string& step) { return step.find("Remote") != std::string::npos; }

// Findings known and not yet mended, as "FN CODE: verdict" (at every
// position of that call, in every row), "type/step FN CODE: verdict" or
// "type/step *: verdict" (at every call of the row):
// printed with the others, they do not fail the test.
const std::set<std::string> kKnown = {};

bool Known(const std::string& row, const std::string& fn, int code, const std::string& verdict) {
    const std::string name = fn + " " + std::to_string(code) + ": " + verdict;
    return kKnown.count(name) || kKnown.count(row + " " + name) || kKnown.count(row + " *: " + verdict);
}

struct Type {
    std::string name;
    int engineId;
    bool dmx;
    // "" the direct road; "proxy" through a proxy host; "srdf" and "srdfa"
    // a source replicated synchronously or asynchronously (SRDF/A), with a
    // local and a remote job.
    std::string road = "";
};

// A row: a type and a step, or one of `parts` parts of it (the call
// positions k with k % parts == part), so that no test runs long.
struct Row {
    Type type;
    std::string step;
    int part = 0, parts = 1;
    // Only the positions of these calls (empty: every call).
    Strings calls = {};
    // The state error alone at each position (the other codes swept where
    // the same calls are made on another row).
    bool stateErrorOnly = false;
    // Only the first and the last call of each name.
    bool endsOnly = false;
};
// "type/step", "type@road/step" off the direct road: how kKnown names a row.
std::string RowName(const Row& row) {
    return row.type.name + (row.type.road.empty() ? "" : "@" + row.type.road) + "/" + row.step;
}

// The codes failed at a call: the simulator's state error, device locked and
// device not found at every call, the database lock at a session start, and
// at a pair control "already in that state", "no session between the two"
// and "target in a session with another source".
std::vector<int> CodesFor(const std::string& fn, const std::string& road = "") {
    // Off the direct road the state error stands for the three (each of
    // them is swept on the direct road): a row there costs a third.
    std::vector<int> codes = {90011};
    if (road.empty()) codes.insert(codes.end(), {90012, 90004});
    if (fn == "SymInitV") codes.push_back(38);
    if (fn.find("BcvControl") != std::string::npos && road != "proxy") codes.insert(codes.end(), {194, 3508, 3509});
    return codes;
}

// Whether a text holds one of the words (without case).
bool HoldsAny(const std::string& text, const Strings& words) {
    for (const std::string& w : words)
        if (faultsweep::detail::HoldsWord(text, w)) return true;
    return false;
}

// Whether a row fails the calls of this name.
bool Swept(const Row& row, const std::string& fn) {
    return row.calls.empty() || std::find(row.calls.begin(), row.calls.end(), fn) != row.calls.end();
}

// Words by which a failure says that the array was changed before it.
const Strings kAlreadyDone = {"already", "was restored", "were restored", "was unmasked", "were unmasked",
                              "was made", "were made", "was done", "were done", "has been", "have been",
                              "committed", "remain", "left "};

struct Outcome {
    int rc = -1;
    json snaps = json::array();
    std::string err;
    bool success = false;
    std::string texts;  // the failed snapshots' texts, one a line
    std::string Shown() const {
        std::string s = "rc " + std::to_string(rc);
        for (const auto& x : snaps)
            s += "; status " + std::to_string(x.value("status", -1)) + " code " +
                 std::to_string(x.value("errorCode", 0)) + " '" + x.value("errorText", std::string()) + "'";
        return s;
    }
};

// A copy session: kind, source, target (kind "mirror" for a BCV pair).
using Session = std::tuple<std::string, std::string, std::string>;

class SymapiFaultSweep : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.path().empty());
        m_home = m_dir.file("symapi");
        symsim::installLibrary(m_home, "libsymapi64.so");
        m_state = m_home + "/symsim";
        fs::create_directories(m_state);
        m_store = std::make_unique<simarray::Store>(m_state);
        json scenario = Scenario(GetParam().type.dmx);
        if (Srdf()) AddReplica(scenario, GetParam().type.road == "srdfa");
        simarray::Controller(*m_store).seed(scenario);
        if (!GetParam().type.dmx) {
            fs::create_directories(m_dir.file("smis"));
            std::string error;
            ASSERT_TRUE(m_smis.Start(m_state, m_dir.file("smis"), kSmisUser, kPassword, error)) << error;
        }
        m_job = m_dir.write("job.json", JobDocument().dump(2));
        if (Srdf()) m_remoteJob = m_dir.write("remote.json", JobDocument(true).dump(2));
        // The plug-in and the library loaded once in the runner.
        m_host = std::make_unique<omtest::HostRunner>(SNAPHOST_BIN,
                                                      Strings{OMSO_PLUGIN, m_home + "/shlib/libsymapi64.so"});
    }
    void TearDown() override {
        m_host.reset();
        m_smis.Stop();
    }

    static json Device(const std::string& name, int config, const std::string& pdev = "") {
        json d = {{"name", name}, {"config", config}, {"cylinders", 1000}};
        if (!pdev.empty()) d["paths"] = json::array({{{"director", 7}, {"port", 0}, {"lun", 1}, {"pdev", pdev}}});
        return d;
    }
    // Sources 0100 (/dev/sdb), 0101 (/dev/sdc); targets in the host device
    // group: BCVs 0300, 0301 (clone, mirror, VP snap), virtual devices 0400,
    // 0401 (snap). VMAX: a masking view shows the sources to the host's
    // port; DMX: the port the host logged in to presents them.
    static json Scenario(bool dmx) {
        auto member = [](const char* d, const char* kind) { return json{{"device", d}, {"kind", kind}}; };
        json a = {{"symmId", kArray},
                  {"model", dmx ? "DMX3-24" : "VMAX-1SE"},
                  {"microcode", dmx ? "5771.100.80" : "5876.229.145"},
                  {"ports", json::array({{{"director", 7}, {"port", 0}, {"flags", dmx ? 256 : 0}, {"dirType", 1}}})},
                  {"devices",
                   {Device("0100", 1, "/dev/sdb"), Device("0101", 1, "/dev/sdc"), Device("0300", 12),
                    Device("0301", 12), Device("0400", 21), Device("0401", 21)}},
                  {"deviceGroups",
                   {{{"name", kGroup},
                     {"type", 4},
                     {"members", {member("0300", "BCV"), member("0301", "BCV"), member("0400", "VDEV"),
                                  member("0401", "VDEV")}}}}}};
        if (dmx) {
            a["masking"] = {{{"device", "0100"}, {"director", 7}, {"port", 0}, {"wwn", kHostPort}},
                            {{"device", "0101"}, {"director", 7}, {"port", 0}, {"wwn", kHostPort}}};
            a["loginHistory"] = {{{"director", 7}, {"port", 0}, {"flags", 7}, {"wwn", kHostPort}}};
        } else {
            a["storageGroups"] = {{{"name", "host_sg"}, {"devices", {"0100", "0101"}}}};
            a["portGroups"] = {{{"name", "host_pg"}, {"ports", {{{"director", 7}, {"port", 0}, {"dirType", 1}}}}}};
            a["initiatorGroups"] = {{{"name", "host_ig"}, {"initiators", {kHostPort}}}};
            a["maskingViews"] = {{{"name", "host_mv"},
                                  {"storageGroup", "host_sg"},
                                  {"portGroup", "host_pg"},
                                  {"initiatorGroup", "host_ig"}}};
        }
        return {{"mode", "replace"},
                {"arrays", json::array({a})},
                {"host", {{"hbas", {{{"wwn", "20000000c9a1b2c3"}, {"ports", {kHostPort}}}}}}}};
    }
    json Snapshot(const std::string& name, const std::string& path, int snapId) const {
        const int engine = GetParam().type.engineId;
        // A VMAX array's SMI-S provider (its storage groups) is smis-sim.
        const std::string smis = GetParam().type.dmx ? std::string()
                                                     : std::string(",hostName:127.0.0.1,hostUserName:") + kSmisUser +
                                                           ",hostPassword:" + kPassword;
        json s = {{"name", name},
                  {"sourcePath", path},
                  {"engineType", engine},
                  {"controlHostId", 1},
                  {"smSnapId", snapId},
                  {"intValues", {{"33", 1}}},
                  {"snapConfig", {{"SMCONFIG_NAME_HOST_DEVICE_GROUP", kGroup}}},
                  {"arrays", {{kArray, "{arrayId:" + std::string(kArray) + ",engineId:" + std::to_string(engine) +
                                           smis + "}"}}}};
        if (m_smis.Running()) s["snapConfig"]["SMCONFIG_NAME_SMIS_SERVER_PORT"] = m_smis.Port();
        if (Srdf()) {
            s["replicationType"] = 1;
            if (GetParam().type.road == "srdfa") s["asyncReplication"] = true;
        }
        if (GetParam().type.road == "proxy") s["snapConfig"]["SMCONFIG_NAME_REMOTE_SNAP_MA"] = "proxyA";
        return s;
    }
    json HostConfigValues(const std::string& home) const {
        const json omso = {{"VirtualSleep", 1},
                           {"LogFile", m_dir.file("host.log")},
                           {"SanStateDir", m_state},
                           {"SnapCatalog", m_dir.file("catalog.db")}};
        return {{"EventManager",
                 {{"SYMAPI_HOME_DIR", home}, {"SYMAPI_LIB_NAME", "libsymapi64.so"}, {"dEVLOGDIR", m_dir.path()}}},
                {"OMSOHost", omso},
                // The DMX road is the host's switch (the array's model is not read).
                {"~Hostmod", GetParam().type.dmx ? json{{"bSymmDisableAutoProvisioning", 1}} : json::object()}};
    }
    // The job; `remote`: the SRDF remote job, whose snapshots also have the
    // replica array's information. On the proxy road the client's SYMAPI
    // home is empty and proxy host "proxyA" serves the array with the
    // library (its log is the client's, so that its failed calls are read).
    json JobDocument(bool remote = false) const {
        json snaps = json::array({Snapshot("s0", "/dev/sdb", 11), Snapshot("s1", "/dev/sdc", 12)});
        if (remote)
            for (auto& x : snaps)
                x["arrays"][kRemoteArray] = "{arrayId:" + std::string(kRemoteArray) +
                                            ",engineId:" + std::to_string(GetParam().type.engineId) + "}";
        json job = {{"jobId", remote ? 6 : 5}, {"hostConfigValues", HostConfigValues(m_home)}, {"snapshots", snaps}};
        if (GetParam().type.road == "proxy") {
            const std::string empty = m_dir.file("client-home");
            fs::create_directories(empty);
            job["hostConfigValues"] = HostConfigValues(empty);
            json proxy = {{"jobId", 9},
                          {"hostConfigValues", HostConfigValues(m_home)},
                          {"arrays", {{kArray, snaps[0]["arrays"][kArray]}}},
                          {"serveArray", kArray}};
            if (m_smis.Running()) proxy["snapConfig"] = {{"SMCONFIG_NAME_SMIS_SERVER_PORT", m_smis.Port()}};
            job["proxies"] = {{"proxyA", m_dir.write("proxyA.json", proxy.dump(2))}};
        }
        return job;
    }
    bool Srdf() const { return GetParam().type.road == "srdf" || GetParam().type.road == "srdfa"; }
    // The sources 0100, 0101 replicated to 1100, 1101 of the replica array
    // (SRDF/A: mode 5 with an RDFA session whose R2 cycles follow the R1's),
    // clone targets 1300, 1301 there; the sources and the remote targets in
    // the host's device group.
    static void AddReplica(json& scenario, bool async) {
        json& local = scenario["arrays"][0];
        for (int i = 0; i < 2; ++i) {
            json srdf = {{"present", true}, {"remoteSymmId", kRemoteArray}, {"remoteDevice", i ? "1101" : "1100"},
                         {"raGroup", 3},    {"type", 0},                   {"mode", async ? 5 : 0},
                         {"pairState", async ? 111 : 102}};
            if (async) srdf["rdfa"] = {{"present", true}, {"cycle", 417}};
            local["devices"][i]["srdf"] = srdf;
        }
        for (const char* d : {"0100", "0101"})
            local["deviceGroups"][0]["members"].push_back({{"device", d}, {"kind", "STD"}});
        for (const char* d : {"1300", "1301"})
            local["deviceGroups"][0]["members"].push_back({{"device", d}, {"kind", "RBCV"}, {"symmId", kRemoteArray}});
        json r = {{"symmId", kRemoteArray}, {"model", "VMAX-1SE"}, {"microcode", "5876.229.145"}};
        for (int i = 0; i < 2; ++i) {
            json d = Device(i ? "1101" : "1100", 1);
            d["srdf"] = {{"present", true}, {"remoteSymmId", kArray}, {"remoteDevice", i ? "0101" : "0100"},
                         {"raGroup", 3},    {"type", 1},             {"mode", async ? 5 : 0},
                         {"pairState", async ? 111 : 102}};
            if (async) d["srdf"]["rdfa"] = {{"present", true}, {"cycle", 410}};
            r["devices"].push_back(d);
        }
        r["devices"].push_back(Device("1300", 12));
        r["devices"].push_back(Device("1301", 12));
        // Snap targets there too, for the snap type's remote rows.
        for (const char* d : {"1400", "1401"}) {
            r["devices"].push_back(Device(d, 21));
            local["deviceGroups"][0]["members"].push_back({{"device", d}, {"kind", "RVDEV"}, {"symmId", kRemoteArray}});
        }
        scenario["arrays"].push_back(r);
    }

    Outcome Run(const std::string& entry, bool keepReservations = false) {
        const bool remote = RemoteJobStep(entry);
        return RunJob(entry, remote ? m_remoteJob : m_job, remote ? "remote.state" : "job.state", keepReservations);
    }
    // A run of any job file, with its own state file (a name in the row's
    // folder); through m_proxyProgram when one is set.
    Outcome RunJob(const std::string& entry, const std::string& job, const std::string& state,
                   bool keepReservations = false) {
        const auto began = std::chrono::steady_clock::now();
        struct Count {
            double& seconds;
            std::chrono::steady_clock::time_point began;
            ~Count() { seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(); }
        } count{m_runSeconds, began};
        Strings args = {"run", entry, "--json", "--job", job, "--state", m_dir.file(state), "--plugin", OMSO_PLUGIN};
        if (keepReservations) args.push_back("--keep-reservations");
        if (!m_proxyProgram.empty()) args.insert(args.end(), {"--proxy-program", m_proxyProgram});
        ++m_runs;
        const omtest::Result r = m_host->Run(args);
        Outcome o;
        o.rc = r.rc;
        o.err = r.err;
        const json j = json::parse(r.out, nullptr, false);
        if (j.is_object() && j.contains("snapshots") && j["snapshots"].is_array()) o.snaps = j["snapshots"];
        o.success = r.rc == 0 && !o.snaps.empty();
        for (const auto& s : o.snaps) {
            if (s.value("errorCode", 0) == 0) continue;
            o.success = false;
            o.texts += s.value("errorText", std::string()) + "\n";
        }
        if (!o.success && o.texts.empty()) o.texts = r.err;
        return o;
    }

    // ---- the checkpoint: the SAN's files, the catalogue, the job's state ----
    // Files the checkpoint holds: everything under the state directory but
    // its lock files and a writer's temporary files, the catalogue and the
    // job's state file.
    std::vector<fs::path> KeptFiles() const {
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(m_state)) {
            if (!e.is_regular_file()) continue;
            const std::string name = e.path().filename().string();
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0) continue;
            if (name.find(".tmp.") != std::string::npos) continue;
            files.push_back(e.path());
        }
        for (const char* f :
             {"catalog.db", "catalog.db-journal", "catalog.db-wal", "catalog.db-shm", "job.state", "remote.state"})
            if (fs::exists(m_dir.file(f))) files.push_back(m_dir.file(f));
        return files;
    }
    void Checkpoint() {
        const fs::path keep = m_dir.file("checkpoint");
        fs::remove_all(keep);
        m_kept.clear();
        for (const fs::path& f : KeptFiles()) {
            const fs::path rel = fs::relative(f, m_dir.path());
            fs::create_directories((keep / rel).parent_path());
            fs::copy_file(f, keep / rel);
            m_kept.insert(rel.string());
        }
    }
    // Every kept file back (written aside and renamed over, so that every
    // process that read the SAN sees a new file), those made since removed.
    void Restore() {
        for (const fs::path& f : KeptFiles())
            if (!m_kept.count(fs::relative(f, m_dir.path()).string())) fs::remove(f);
        const fs::path keep = m_dir.file("checkpoint");
        for (const std::string& rel : m_kept) {
            const fs::path to = fs::path(m_dir.path()) / rel, aside = to.string() + ".restoring";
            fs::copy_file(keep / rel, aside, fs::copy_options::overwrite_existing);
            fs::rename(aside, to);
        }
        std::ofstream(m_dir.file("host.log"), std::ios::trunc);
    }

    // ---- what the array shows ----
    json Arrays() {
        json all = json::object();
        for (const auto& [id, a] : m_store->read().arrays) {
            json j = a;
            for (auto& p : j["snapPairs"]) p.erase("pollsLeft"), p.erase("percent");
            for (auto& p : j["bcvPairs"]) p.erase("pollsLeft"), p.erase("percent");
            // An SRDF/A cycle moves with every read of its device: no change
            // a step makes.
            for (auto& d : j["devices"])
                if (d.contains("srdf") && d["srdf"].contains("rdfa")) d["srdf"]["rdfa"].erase("cycle");
            all[id] = j;
        }
        return all;
    }
    std::set<Session> Sessions(const json& arrays) const {
        std::set<Session> out;
        for (const auto& [id, a] : arrays.items()) {
            for (const auto& p : a["snapPairs"]) {
                const unsigned type = p.value("type", 0u);
                out.insert({type == 0 ? "clone" : type == 0x10 ? "snap" : "vpsnap", p.value("source", ""),
                            p.value("target", "")});
            }
            for (const auto& p : a["bcvPairs"]) out.insert({"mirror", p.value("standard", ""), p.value("bcv", "")});
        }
        return out;
    }
    // The sessions that neither the checkpoint held nor a catalogued
    // snapshot names (by its target).
    std::set<Session> Uncatalogued(const json& arrays) {
        std::vector<OMSO::CatalogSnapshot> snaps;
        if (fs::exists(m_dir.file("catalog.db"))) snaps = OMSO::SnapCatalog(m_dir.file("catalog.db")).snapshots();
        std::set<Session> out;
        for (const Session& s : Sessions(arrays)) {
            if (m_startSessions.count(s)) continue;
            bool named = false;
            for (const auto& c : snaps) {
                const std::string& id = c.identifier;
                const std::string target = std::get<2>(s);
                named = named || (id.size() >= target.size() &&
                                  id.compare(id.size() - target.size(), target.size(), target) == 0);
            }
            if (!named) out.insert(s);
        }
        return out;
    }
    std::vector<json> Journal() { return m_store->readJournal(); }
    std::size_t Reservations() {
        if (!fs::exists(m_dir.file("catalog.db"))) return 0;
        return OMSO::SnapCatalog(m_dir.file("catalog.db")).reservations().size();
    }
    bool LocksHeld(const json& arrays) const {
        for (const auto& [id, a] : arrays.items())
            if (!a["deviceLocks"].empty()) return true;
        return false;
    }

    // ---- one row ----
    // What a row starts from: the state before its step (kept as the
    // checkpoint), the clean run's arrays and calls, and the next step.
    struct RowStart {
        std::string title, next;
        json start, cleanArrays;
        std::size_t cleanLeft = 0;
        std::vector<std::pair<std::string, int>> positions;  // each call, the how-manieth of its name
    };
    // The steps before the row's run clean, the checkpoint, the step's clean
    // run and then the next step's (each must work).
    void Begin(RowStart& r) {
        const Row& row = GetParam();
        r.title = row.type.name + (row.type.road.empty() ? "" : "@" + row.type.road) + "/" + row.step +
                  (row.parts > 1 ? " part " + std::to_string(row.part + 1) + "/" + std::to_string(row.parts) : "");
        const Strings& steps = StepsOf(row.type.road);
        const auto at = std::find(steps.begin(), steps.end(), row.step);
        ASSERT_NE(steps.end(), at);
        // DMX: map and unmap only (their next step: unmap, revert).
        for (auto s = steps.begin(); s != at; ++s) {
            if (row.type.dmx && *s != "prepareDevices" && *s != "snapDevices" && *s != "mapSnaps") continue;
            const Outcome o = Run(*s);
            ASSERT_TRUE(o.success) << *s << ": " << o.Shown() << "\n" << o.err;
        }
        r.next = at + 1 == steps.end() ? steps.front() : *(at + 1);
        m_store->clearJournal();
        m_startSessions = Sessions(Arrays());
        Checkpoint();
        r.start = Arrays();

        const Outcome clean = Run(row.step);
        ASSERT_TRUE(clean.success) << r.title << " clean: " << clean.Shown() << "\n"
                                   << omtest::readFile(m_dir.file("host.log"));
        r.cleanArrays = Arrays();
        r.cleanLeft = Uncatalogued(r.cleanArrays).size();
        std::map<std::string, int> seen;
        for (const json& line : Journal()) {
            if (line.contains("via")) continue;  // smis-sim's, not the plug-in's
            const std::string fn = line.value("fn", "");
            r.positions.push_back({fn, seen[fn]++});
        }
        ASSERT_FALSE(r.positions.empty());
        const Outcome nextClean = Run(r.next);
        ASSERT_TRUE(nextClean.success) << r.title << " then " << r.next << " clean: " << nextClean.Shown();
    }

    void Sweep() {
        const Row& row = GetParam();
        const auto began = std::chrono::steady_clock::now();
        RowStart r;
        Begin(r);
        if (HasFatalFailure()) return;
        const std::string& next = r.next;
        const json& start = r.start;
        const json& cleanArrays = r.cleanArrays;
        const std::size_t cleanLeft = r.cleanLeft;
        const auto& positions = r.positions;

        std::map<std::string, int> verdicts;
        std::vector<std::string> findings;
        int runs = 0, unexpected = 0;
        // The proxy road (a process more for every request) fails the
        // first and the last call of each name (the DMX map, of 90 calls,
        // the first only): the text the proxy hands back is the same
        // whatever the call. So do the rows that ask for it (endsOnly).
        std::map<std::string, int> lastOf;
        for (const auto& [fn, skip] : positions) lastOf[fn] = row.type.dmx && row.type.road == "proxy" ? 0 : skip;
        for (std::size_t k = row.part; k < positions.size(); k += row.parts) {
            const auto& [fn, skip] = positions[k];
            if ((row.type.road == "proxy" || row.endsOnly) && skip != 0 && skip != lastOf[fn]) continue;
            if (!Swept(row, fn)) continue;
            for (int code : row.stateErrorOnly ? std::vector<int>{90011} : CodesFor(fn, row.type.road)) {
                Restore();
                AddFault(fn, code, skip);
                const Outcome got = Run(row.step);
                ++runs;
                const std::string where = fn + " --skip " + std::to_string(skip) + " " + std::to_string(code);
                const std::string verdict = Judge(got, fn, code, start, cleanArrays, cleanLeft, next);
                ++verdicts[verdict];
                if (verdict != "held") {
                    const bool known = Known(RowName(row), fn, code, verdict);
                    findings.push_back((known ? "  (known) " : "  ") + where + ": " + verdict + " — " + got.Shown() +
                                       m_detail);
                    if (!known) ++unexpected;
                }
            }
        }
        // Prepare: a run that ends without releasing its reservations, as one
        // killed part way does (--keep-reservations), then the job's clean
        // prepare again must take them back and work. (Through a proxy the
        // proxy host reserves, and its kill rows kill it for real.)
        for (std::size_t k = row.part; row.step == "prepareDevices" && row.type.road != "proxy" && k < positions.size();
             k += row.parts) {
            const auto& [fn, skip] = positions[k];
            if (!Swept(row, fn)) continue;
            Restore();
            AddFault(fn, 90011, skip);
            const Outcome got = Run(row.step, true);
            if (got.success) continue;
            ++runs;
            const Outcome again = Run(row.step);
            const std::string verdict = again.success ? "held" : "retry fails after reservations kept";
            ++verdicts[verdict];
            if (verdict == "held") continue;
            const bool known = Known(RowName(row), fn, 90011, verdict);
            findings.push_back((known ? "  (known) " : "  ") + fn + " --skip " + std::to_string(skip) +
                               " 90011 kept: " + verdict + " — " + again.Shown());
            if (!known) ++unexpected;
        }
        Restore();
        Report(r, runs, verdicts, findings, unexpected, began);
    }

    // The row's line (its calls, runs, verdicts and times) and its findings;
    // a finding not known fails the test.
    void Report(const RowStart& r, int runs, const std::map<std::string, int>& verdicts,
                const std::vector<std::string>& findings, int unexpected,
                std::chrono::steady_clock::time_point began) {
        std::ostringstream out;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        out << "[sweep] " << r.title << ": " << r.positions.size() << " calls, " << runs << " faulted runs";
        for (const auto& [v, n] : verdicts) out << ", " << v << " " << n;
        out << " (" << seconds << " s, " << m_runSeconds << " s in " << m_runs << " snaphost runs; the steps after "
            << m_afterShared << " faulted runs judged as those after an earlier run that left the same state, the next "
            << "step after " << m_nextShared << " retries as after an earlier retry)\n";
        for (const std::string& f : findings) out << f << "\n";
        std::cout << out.str() << std::flush;
        EXPECT_EQ(0, unexpected) << r.title << ": findings, listed above";
    }

    // kill: the call is made, then the snaphost child kills itself (SIGKILL).
    void AddFault(const std::string& fn, int code, int skip, bool kill = false) {
        simarray::Fault fault;
        fault.function = fn;
        fault.code = code;
        fault.skip = skip;
        fault.count = 1;
        fault.kill = kill;
        simarray::Controller(*m_store).addFault(fault);
    }
    // The SYMAPI names the host log says failed ("SymX() failed").
    std::set<std::string> LoggedFailures() const {
        std::set<std::string> names;
        const std::string log = omtest::readFile(m_dir.file("host.log"));
        for (std::size_t at = log.find("() failed"); at != std::string::npos; at = log.find("() failed", at + 1)) {
            std::size_t from = at;
            while (from > 0 && std::isalnum(static_cast<unsigned char>(log[from - 1]))) --from;
            if (log.compare(from, 3, "Sym") == 0) names.insert(log.substr(from, at - from));
        }
        return names;
    }
    // The verdict on one faulted run ("held" when it holds in every respect),
    // with what the run did and what came after it in m_detail.
    // `also`: further faults of the run (a clean-up's), each of which a
    // failure must name too when it was injected.
    std::string Judge(const Outcome& got, const std::string& fn, int code, const json& start, const json& clean,
                      std::size_t cleanLeft, const std::string& next,
                      const std::vector<std::pair<std::string, int>>& also = {}) {
        m_detail.clear();
        const std::vector<json> journal = Journal();
        bool injected = false;
        int ownLock = 0;
        std::set<std::string> injectedCalls;
        for (const json& line : journal) {
            const bool faulted = line.contains("result") && line["result"].is_object() &&
                                 line["result"].value("injected", false);
            if (faulted) injectedCalls.insert(line.value("fn", ""));
            injected = injected || (faulted && line.value("fn", "") == fn);
            if (!faulted && line.value("fn", "") == "SymInitV" && line.value("rc", 0) == 38) ++ownLock;
        }
        const json arrays = Arrays();
        std::set<std::string> called;
        for (const json& line : journal) called.insert(line.value("fn", ""));
        std::string misnamed;
        for (const std::string& name : LoggedFailures())
            if (!called.count(name)) misnamed += " " + name;
        const std::string verdict = [&]() -> std::string {
            if (!injected) return "not reached";
            if (!misnamed.empty()) return "log names a call not made:" + misnamed;
            if (ownLock > 0) return "waited on its own lock";
            if (got.success) return Shown(got, arrays, clean) ? "" : "success the array does not show";
            // Each failed snapshot names the call and code, and says what
            // was done when the array changed for its devices.
            const Strings changes = ChangesFrom(start, arrays);
            for (std::size_t i = 0; i < got.snaps.size(); ++i) {
                const json& s = got.snaps[i];
                if (s.value("errorCode", 0) == 0) continue;
                const std::string text = s.value("errorText", std::string());
                if (!faultsweep::detail::HoldsWord(text, std::to_string(code)) || text.find(fn) == std::string::npos)
                    return "failure without its call and code";
                for (const auto& [alsoFn, alsoCode] : also)
                    if (injectedCalls.count(alsoFn) &&
                        (!faultsweep::detail::HoldsWord(text, std::to_string(alsoCode)) ||
                         text.find(alsoFn) == std::string::npos))
                        return "failure without its clean-up's call and code";
                if (ChangedForSnapshot(changes, i, s) && !HoldsAny(text, kAlreadyDone))
                    return "failure after a change, not saying so";
            }
            return "";
        }();
        if (!verdict.empty()) {
            m_detail = "\n      pairs after: " + SessionsText(arrays);
            m_detail += got.success ? Difference(clean, arrays) : Difference(start, arrays);
            return verdict;
        }
        if (LocksHeld(arrays)) return "device lock left";
        if (Reservations() != 0) return "reservation left";
        // What follows depends on nothing but what the run left (the SAN,
        // the catalogue, the job's state) and whether it succeeded: a run
        // that left the very state an earlier one left gets that one's
        // verdict, without running the steps after it again.
        const std::string key = (got.success ? "success\n" : "failure\n") + StateLeft();
        if (const auto was = m_after.find(key); was != m_after.end()) {
            // The key must tell apart every SAN a run can leave: arrays
            // that differ under one key would share a verdict not theirs.
            EXPECT_EQ(was->second.arrays, arrays) << "two runs that left different arrays share one verdict";
            ++m_afterShared;
            m_detail = was->second.detail;
            return was->second.verdict;
        }
        const std::string after = After(got, arrays, cleanLeft, next);
        m_after[key] = {after, m_detail, arrays};
        return after;
    }
    // After a failure the clean step again, then the next step.
    std::string After(const Outcome& got, const json& arrays, std::size_t cleanLeft, const std::string& next) {
        const Outcome again = got.success ? got : Run(GetParam().step);
        if (!again.success) {
            m_detail = "\n      again: " + again.Shown() + "\n      pairs after the faulted run: " + SessionsText(arrays);
            return "clean step fails after it";
        }
        const std::set<Session> left = Uncatalogued(Arrays());
        if (left.size() > cleanLeft) {
            m_detail = "\n      uncatalogued after the clean step: " + SessionsText(Arrays());
            return "session orphaned";
        }
        // The next step, too, depends on nothing but the state before it:
        // after a retry that left the state an earlier retry left, its
        // verdict is that one's.
        const std::string key = "next\n" + StateLeft();
        const json before = Arrays();
        if (const auto was = m_after.find(key); was != m_after.end()) {
            EXPECT_EQ(was->second.arrays, before) << "two retries that left different arrays share one verdict";
            ++m_nextShared;
            m_detail = was->second.detail;
            return was->second.verdict;
        }
        std::string verdict = "held";
        const Outcome then = Run(next);
        if (!then.success) {
            m_detail = "\n      " + next + ": " + then.Shown();
            verdict = "next step fails after it";
        }
        m_after[key] = {verdict, m_detail, before};
        return verdict;
    }
    // What a run left: the SAN as the simulator reads it (its arrays, host
    // and control documents; not the files, whose record of changes keeps
    // the faults armed before the run; not the control's counters, the
    // journal's sequence and the next session id, which count the calls
    // made and which no later call reads), and the catalogue's and the
    // job's state files by their rows (DatabaseRows), any other file there
    // by its name and bytes.
    std::string StateLeft() const {
        const simarray::State san = m_store->read();
        json control = san.control;
        control.erase("journalSeq");
        control.erase("nextId");
        std::string all = json{{"arrays", san.arrays}, {"host", san.host}, {"control", control}}.dump() + "\n";
        for (const fs::path& f : KeptFiles()) {
            if (f.string().rfind(m_state, 0) == 0) continue;
            const std::string name = f.filename().string();
            const bool database = name == "catalog.db" || name == "job.state" || name == "remote.state";
            const std::string text = database ? DatabaseRows(f.string()) : omtest::readFile(f.string());
            all += name + "\n" + std::to_string(text.size()) + "\n" + text;
        }
        return all;
    }
    // A database file's rows, table by table, each table's rows sorted:
    // what a later run reads of it. Not the file's bytes (every write
    // transaction changes them), not the columns that say when a row was
    // written ("added", "updated", "at") and not the job's log of runs,
    // which no run reads.
    // A file that is not there, cannot be read so, or has a journal beside
    // it (a writer died in a transaction) is told by its bytes.
    static std::string DatabaseRows(const std::string& path) {
        if (!fs::exists(path)) return "none";
        std::error_code ec;
        if (fs::exists(path + "-journal", ec) || fs::exists(path + "-wal", ec))
            return "bytes\n" + omtest::readFile(path) + omtest::readFile(path + "-journal") + omtest::readFile(path + "-wal");
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return "bytes\n" + omtest::readFile(path);
        }
        bool whole = true;
        auto rowsOf = [db, &whole](const std::string& sql) {
            std::vector<Strings> rows;
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
                whole = false;
                return rows;
            }
            while (sqlite3_step(st) == SQLITE_ROW) {
                Strings row;
                for (int c = 0; c < sqlite3_column_count(st); ++c) {
                    const std::string column = sqlite3_column_name(st, c);
                    if (column == "added" || column == "updated" || column == "at") continue;
                    const unsigned char* v = sqlite3_column_text(st, c);
                    row.push_back(column + "=" + (v ? reinterpret_cast<const char*>(v) : "NULL"));
                }
                rows.push_back(row);
            }
            sqlite3_finalize(st);
            return rows;
        };
        json all = json::object();
        for (const Strings& table : rowsOf("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
            const std::string name = table[0].substr(table[0].find('=') + 1);
            if (name == "runs" || name == "sqlite_sequence") continue;
            std::vector<Strings> rows = rowsOf("SELECT * FROM \"" + name + "\"");
            std::sort(rows.begin(), rows.end());
            all[name] = rows;
        }
        sqlite3_close(db);
        return whole ? all.dump() : "bytes\n" + omtest::readFile(path);
    }
    // The arrays without the names of the targets a run chose (a retried
    // choice may take another free target than the clean run did).
    // A clone's or snap's BCV pairing (the attach that prefers a target for
    // the next copy) is no part of what the step shows.
    static json WithoutTargets(json arrays, bool mirror) {
        for (auto& [id, a] : arrays.items()) {
            if (!mirror) a.erase("bcvPairs");
            for (auto& p : a["snapPairs"]) p.erase("target");
            for (auto& p : a["bcvPairs"]) p.erase("bcv");
            for (auto& g : a["deviceGroups"])
                for (auto& m : g["members"]) m.erase("logicalName");
            for (const char* list : {"snapPairs", "bcvPairs"})
                if (a.contains(list)) std::sort(a[list].begin(), a[list].end());
        }
        return arrays;
    }
    // A success is shown when the array holds what the clean run's did (but
    // for the targets chosen) and each snapshot's identifier names a target
    // in a session.
    bool Shown(const Outcome& got, const json& arrays, const json& clean) const {
        const bool mirror = GetParam().type.engineId == 4;  // on either array
        if (WithoutTargets(arrays, mirror) != WithoutTargets(clean, mirror)) return false;
        for (const auto& s : got.snaps) {
            const std::string id = s.contains("metadata") ? s["metadata"].value("0", std::string()) : "";
            if (id.empty()) continue;
            const std::string target = id.substr(id.rfind('-') + 1);
            bool held = false;
            for (const auto& [kind, source, t] : Sessions(arrays))
                held = held || OMSO::normaliseDeviceName(t) == OMSO::normaliseDeviceName(target);
            if (!held && !Sessions(clean).empty()) return false;
        }
        return true;
    }
    // A snapshot's devices (canonical names): its source (s0 0100, s1
    // 0101) and the target its identifier names.
    static Strings SnapshotDevices(std::size_t index, const json& snap) {
        Strings devices = {index == 0 ? "00100" : "00101"};
        const std::string id = snap.contains("metadata") ? snap["metadata"].value("0", std::string()) : "";
        if (!id.empty()) devices.push_back(simarray::canonicalDeviceName(id.substr(id.rfind('-') + 1)));
        return devices;
    }
    // What changed from one state of the arrays to another, one text for
    // each element of a list that went or came and each value that changed,
    // with the names of the objects it lies in (a device's, a group's):
    // elements of a list are matched by their name where they have one,
    // else by being equal, so that one element gone does not show as the
    // ones after it changed.
    static void Changes(const json& a, const json& b, const std::string& context, Strings& out) {
        if (a == b) return;
        if (a.is_object() && b.is_object()) {
            const std::string ctx =
                context + (a.contains("name") && a["name"].is_string() ? " \"" + a["name"].get<std::string>() + "\"" : "");
            std::set<std::string> keys;
            for (const auto& [k, v] : a.items()) keys.insert(k);
            for (const auto& [k, v] : b.items()) keys.insert(k);
            for (const std::string& k : keys)
                Changes(a.contains(k) ? a[k] : json(), b.contains(k) ? b[k] : json(), ctx, out);
            return;
        }
        if (a.is_array() && b.is_array()) {
            std::vector<json> gone(a.begin(), a.end()), came;
            for (const json& e : b) {
                const auto at = std::find(gone.begin(), gone.end(), e);
                if (at != gone.end()) gone.erase(at);
                else came.push_back(e);
            }
            auto nameOf = [](const json& e) {
                return e.is_object() && e.contains("name") && e["name"].is_string() ? e["name"].get<std::string>() : "";
            };
            for (const json& g : gone) {
                const std::string name = nameOf(g);
                const auto twin = std::find_if(came.begin(), came.end(),
                                               [&](const json& c) { return !name.empty() && nameOf(c) == name; });
                if (twin != came.end()) {
                    Changes(g, *twin, context, out);
                    came.erase(twin);
                } else {
                    out.push_back(context + " gone " + g.dump());
                }
            }
            for (const json& c : came) out.push_back(context + " came " + c.dump());
            return;
        }
        out.push_back(context + " " + a.dump() + " -> " + b.dump());
    }
    // What changed on the arrays since `start`, as Changes tells it (a
    // clone's or snap's BCV attach is no change of what it copies).
    Strings ChangesFrom(const json& start, const json& arrays) const {
        const bool mirror = GetParam().type.engineId == 4;  // on either array
        auto noAttach = [&](json a) {
            for (auto& [id, x] : a.items())
                if (!mirror) x.erase("bcvPairs");
            return a;
        };
        Strings changes;
        Changes(noAttach(start), noAttach(arrays), "", changes);
        return changes;
    }
    // Whether the changes touch the devices of a run's `index`-th snapshot:
    // its source, its target, and on the SRDF roads its R2.
    bool ChangedForSnapshot(const Strings& changes, std::size_t index, const json& snap) const {
        Strings devices = SnapshotDevices(index, snap);
        if (Srdf()) devices.push_back(index == 0 ? "01100" : "01101");
        return ChangedFor(changes, devices);
    }
    // Whether a change between two states touches one of the devices.
    static bool ChangedFor(const Strings& changes, const Strings& devices) {
        for (const std::string& c : changes)
            for (const std::string& d : devices)
                if (c.find("\"" + d + "\"") != std::string::npos) return true;
        return false;
    }
    // The fields in which two states of the arrays differ, briefly.
    static std::string Difference(const json& want, const json& got) {
        std::string out;
        for (const auto& op : json::diff(want, got)) {
            if (out.size() > 600) break;
            out += "\n      " + op.value("op", "") + " " + op.value("path", "") +
                   (op.contains("value") ? " " + op["value"].dump().substr(0, 160) : "");
        }
        return out;
    }
    std::string SessionsText(const json& arrays) const {
        std::string s;
        for (const auto& [kind, source, target] : Sessions(arrays))
            s += kind + " " + source + "->" + target + " ";
        return s.empty() ? "none" : s;
    }

    omtest::TempDir m_dir{"symapi-sweep"};
    std::string m_home, m_state, m_job, m_remoteJob, m_detail, m_proxyProgram;
    std::unique_ptr<simarray::Store> m_store;
    accesstest::SmisSimProcess m_smis;
    std::unique_ptr<omtest::HostRunner> m_host;
    std::set<std::string> m_kept;
    std::set<Session> m_startSessions;
    // The verdict (and its detail) of the steps after a faulted run, by the
    // state it left (StateLeft), and how often one was reused.
    struct SharedVerdict {
        std::string verdict, detail;
        json arrays;  // the arrays the run left
    };
    std::map<std::string, SharedVerdict> m_after;
    int m_afterShared = 0, m_nextShared = 0;
    double m_runSeconds = 0;  // spent in snaphost runs
    int m_runs = 0;
};

TEST_P(SymapiFaultSweep, EveryCallFailed) { Sweep(); }

std::vector<Row> Rows() {
    std::vector<Row> rows;
    // Prepare (50 to 70 calls, and the kept-reservations pass), the remote
    // prepare (70 calls) and the DMX map (90 calls) in two parts each.
    auto add = [&](const Type& t, const std::string& step) {
        const int parts = step == "prepareDevices" || step == "prepareRemoteSnaps" ||
                                  (t.dmx && step == "mapSnaps" && t.road.empty())
                              ? 2
                              : 1;
        for (int part = 0; part < parts; ++part) rows.push_back({t, step, part, parts});
    };
    for (const Type& t : {Type{"clone", 28, false}, Type{"snap", 5, false}, Type{"vpsnap", 47, false},
                          Type{"mirror", 4, false}})
        for (const std::string& step : kSteps) add(t, step);
    for (const char* step : {"mapSnaps", "unmapSnaps"}) add(Type{"dmxclone", 28, true}, step);
    // The SRDF roads: the remote job's steps and the local snap, synchronous
    // and asynchronous. The proxy road: the steps that change the array
    // after the first call (activation, binding, masking, restore), whose
    // failure must read as the direct road's.
    for (const char* step : {"prepareRemoteSnaps", "snapDevices", "deleteRemoteSnaps"})
        add(Type{"clone", 28, false, "srdf"}, step);
    for (const char* step : {"prepareRemoteSnaps", "snapDevices", "createRemoteSnaps", "deleteRemoteSnaps"})
        add(Type{"clone", 28, false, "srdfa"}, step);
    for (const char* step : {"snapDevices", "mapSnaps", "revertSnaps"}) add(Type{"clone", 28, false, "proxy"}, step);
    add(Type{"dmxclone", 28, true, "proxy"}, "mapSnaps");
    // Through the proxy also the steps whose failure leaves sessions made or
    // reserved (prepare) or a device withdrawn (unmap), and the delete.
    for (const char* step : {"prepareDevices", "unmapSnaps", "deleteSnaps"}) add(Type{"clone", 28, false, "proxy"}, step);
    // DMX, the snap, VP snap and mirror types: map and unmap (the DMX road
    // itself) with the state error at the first and the last call of each
    // name, the first device's and the second's (the clone's DMX rows fail
    // every call with every code: the same calls, but for the target's
    // kind); and prepare at the one call that differs from the VMAX
    // prepare's, the mask check of each target. Their snap, revert,
    // reconcile and delete make the VMAX rows' very calls.
    for (const Type& t : {Type{"dmxsnap", 5, true}, Type{"dmxvpsnap", 47, true}, Type{"dmxmirror", 4, true}}) {
        rows.push_back({t, "prepareDevices", 0, 1, {"SymDevMaskAccessGet"}});
        for (const char* step : {"mapSnaps", "unmapSnaps"}) rows.push_back({t, step, 0, 1, {}, true, true});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Road, SymapiFaultSweep, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             const Row& r = info.param;
                             return r.type.name + (r.type.road.empty() ? "" : "_" + r.type.road) + "_" + r.step +
                                    (r.parts > 1 ? "_" + std::to_string(r.part + 1) + "of" + std::to_string(r.parts) : "");
                         });


// ---- Kills and double faults ----------------------------------------------
// A real SIGKILL of the snaphost child right after each call of the step's
// clean run (the simulator makes the call, then the process kills itself),
// for prepare, snap, revert and delete of every type; then the step again
// must work, leave no reservation, no recorded pair no catalogued snapshot
// holds and no session the
// catalogue does not name beyond the clean run's, and the next step must
// work. Prepare and snap also run with two faults: each call of the clean
// run fails (90011), and then the first pair control after it (the
// clean-up's, else the first call after it) fails too; the failure must
// name both calls and codes and is judged as the sweep judges a faulted run.
// The kills of a snap after its activation are known: the retry of the
// activation is the activation's own mend (the step after its array change).
class SymapiCrashSweep : public SymapiFaultSweep {
protected:
    // The pairs the catalogue records as about to be made (every job's).
    std::size_t PendingRecorded() {
        if (!fs::exists(m_dir.file("catalog.db"))) return 0;
        return OMSO::SnapCatalog(m_dir.file("catalog.db")).pending().size();
    }
    // The recorded pairs that outlive a success wrongly: an activation's
    // (the snap that succeeded clears it), or a creation's whose target no
    // catalogued snapshot on its array names (a prepare keeps its own pairs
    // recorded until a catalogued snapshot holds them), or a session this
    // host left for reuse that the array no longer shows.
    std::size_t UnheldRecorded() {
        if (!fs::exists(m_dir.file("catalog.db"))) return 0;
        std::set<std::pair<std::string, std::string>> shown;
        for (const Session& s : Sessions(Arrays()))
            shown.insert({OMSO::normaliseDeviceName(std::get<1>(s)), OMSO::normaliseDeviceName(std::get<2>(s))});
        OMSO::SnapCatalog cat(m_dir.file("catalog.db"));
        std::set<std::pair<std::string, std::string>> held;
        for (const auto& c : cat.snapshots()) {
            const std::string& id = c.identifier;
            held.insert({id.substr(0, id.find('-')), OMSO::normaliseDeviceName(id.substr(id.rfind('-') + 1))});
        }
        std::size_t n = 0;
        for (const auto& r : cat.pending()) {
            if ((r.flags & OMSO::kPendingLeftRow) != 0) {
                if (!shown.count({r.source, r.target})) ++n;
            } else if ((r.flags & 0x10000) != 0 || !held.count({r.array, r.target})) {
                ++n;
            }
        }
        return n;
    }
    // Whether a failed run names the command that claims recorded pairs as
    // the job's ("[snaphost catalog claim JOB --array ID]"); then that
    // command is run on the catalogue, as the user would.
    bool Claimed(const Outcome& got, const json& arrays) {
        const std::string kClaim = "[snaphost catalog claim ";
        const std::size_t at = got.success ? std::string::npos : got.texts.find(kClaim);
        const std::size_t end = at == std::string::npos ? at : got.texts.find(']', at);
        if (end == std::string::npos) return false;
        const std::string args = got.texts.substr(at + 1, end - at - 1).substr(std::string("snaphost ").size());
        const omtest::Result r = omtest::run(SNAPHOST_BIN, args + " --catalog " + m_dir.file("catalog.db"));
        EXPECT_EQ(0, r.rc) << args << ": " << r.err << "\n" << SessionsText(arrays);
        return r.rc == 0;
    }
    // What a killed run left: the SAN as the simulator reads it, the
    // catalogue's rows (a killed run's write transactions change the file's
    // bytes but not always its rows) and the job's state file.
    std::string KilledStateLeft() {
        // (Not the control document: its counters tell runs apart by how
        // many calls they made.)
        const simarray::State san = m_store->read();
        json all = {{"arrays", san.arrays}, {"host", san.host}, {"faults", san.control.faults}};
        if (fs::exists(m_dir.file("catalog.db"))) {
            OMSO::SnapCatalog cat(m_dir.file("catalog.db"));
            for (const auto& c : cat.snapshots()) all["snapshots"].push_back(c.identifier);
            for (const auto& list : {cat.reservations(), cat.pending()})
                for (const auto& r : list)
                    all["pairs"].push_back({r.array, r.source, r.target, r.jobId, r.snapId, r.flags});
        }
        return all.dump() + "\n" + DatabaseRows(m_dir.file("job.state"));
    }
    // After a killed run: the step again, then the next step.
    std::string AfterKill(const RowStart& r) {
        m_detail.clear();
        const json arrays = Arrays();
        const std::string key = "killed\n" + KilledStateLeft();
        if (const auto was = m_after.find(key); was != m_after.end()) {
            EXPECT_EQ(was->second.arrays, arrays) << "two runs that left different arrays share one verdict";
            ++m_afterShared;
            m_detail = was->second.detail;
            return was->second.verdict;
        }
        const std::string verdict = [&]() -> std::string {
            Outcome again = Run(GetParam().step);
            // A run killed between its creation call and the mark that the
            // job made the pairs leaves them to the user: the step again
            // refuses, touching nothing, and names the command that claims
            // them. The user, who knows the job made them, runs it.
            const bool claimed = Claimed(again, arrays);
            if (claimed && Arrays() != arrays) return "a pair whose maker is unknown was touched";
            if (claimed) again = Run(GetParam().step);
            if (!again.success) {
                m_detail = "\n      again: " + again.Shown() + "\n      pairs after the kill: " + SessionsText(arrays);
                return "step fails again after a kill";
            }
            if (Reservations() != 0) return "reservation left";
            if (UnheldRecorded() != 0) return "a recorded pair no catalogued snapshot holds";
            if (LocksHeld(Arrays())) return "device lock left";
            if (Uncatalogued(Arrays()).size() > r.cleanLeft) {
                m_detail = "\n      uncatalogued after the step again: " + SessionsText(Arrays());
                return "session orphaned";
            }
            const Outcome then = Run(r.next);
            if (!then.success) {
                m_detail = "\n      " + r.next + ": " + then.Shown();
                return "next step fails after it";
            }
            return claimed ? "held, refused until claimed" : "held";
        }();
        m_after[key] = {verdict, m_detail, arrays};
        return verdict;
    }
    // A killed row's verdicts and findings (rowKey: how kKnown names the
    // row; detail: what a finding adds, the sweep's m_detail as the verdict
    // left it): a finding on the known list is marked, any other counts as
    // unexpected.
    struct KillTally {
        std::string rowKey;
        const std::string* detail;
        std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
        std::map<std::string, int> verdicts = {};
        std::vector<std::string> findings = {};
        int runs = 0, unexpected = 0;
        void Note(const std::string& where, const std::string& verdict, const Outcome& got) {
            ++verdicts[verdict];
            if (verdict.rfind("held", 0) == 0) return;
            const bool known = Known(rowKey, where.substr(0, where.find(' ')), 0, verdict);
            findings.push_back((known ? "  (known) " : "  ") + where + ": " + verdict + " — " + got.Shown() + *detail);
            if (!known) ++unexpected;
        }
    };
    // Starts a killed row: its clean run and positions (Begin), titled as
    // killed; false when the start failed.
    bool BeginKilled(RowStart& r) {
        Begin(r);
        if (HasFatalFailure()) return false;
        r.title += " killed";
        return true;
    }
    void Crash() {
        const Row& row = GetParam();
        KillTally t{RowName(row), &m_detail};
        RowStart r;
        if (!BeginKilled(r)) return;
        for (std::size_t k = row.part; k < r.positions.size(); k += row.parts) {
            const auto& [fn, skip] = r.positions[k];
            Restore();
            AddFault(fn, 0, skip, true);
            const Outcome got = Run(row.step);
            ++t.runs;
            if (got.rc != 128 + SIGKILL) {
                t.Note(fn + " --skip " + std::to_string(skip) + " kill", "not killed", got);
                continue;
            }
            t.Note(fn + " --skip " + std::to_string(skip) + " kill", AfterKill(r), got);
        }
        // Two faults: the call at the position, then the clean-up's.
        for (std::size_t k = row.part;
             (row.step == "prepareDevices" || row.step == "snapDevices") && k < r.positions.size(); k += row.parts) {
            const auto& [fn, skip] = r.positions[k];
            // The faulted run makes the clean run's calls up to the fault.
            // The second fault: from the first pair control on (sessions may
            // have been made), the next pair control (the clean-up's);
            // before it, the end of the failing session.
            std::map<std::string, int> before;
            for (std::size_t i = 0; i <= k; ++i) ++before[r.positions[i].first];
            const std::string fn2 = before["SymDevListBcvControl"] > 0 ? "SymDevListBcvControl" : "SymExit";
            // The first fault's entry takes the calls of its name up to its own.
            const int skip2 = fn2 == fn ? 0 : before[fn2];
            Restore();
            AddFault(fn, 90011, skip);
            AddFault(fn2, 90011, skip2);
            const Outcome got = Run(row.step);
            ++t.runs;
            // A second fault the run never reached must not fail the runs after it.
            simarray::Controller(*m_store).clearFaults();
            const std::string verdict = Judge(got, fn, 90011, r.start, r.cleanArrays, r.cleanLeft, r.next, {{fn2, 90011}});
            t.Note(fn + " --skip " + std::to_string(skip) + " 90011 then " + fn2 + " --skip " + std::to_string(skip2) +
                     " 90011",
                 verdict, got);
        }
        Restore();
        Report(r, t.runs, t.verdicts, t.findings, t.unexpected, t.began);
    }
};

TEST_P(SymapiCrashSweep, KilledAndTwiceFailed) { Crash(); }

std::vector<Row> CrashRows() {
    std::vector<Row> rows;
    for (const Type& t : {Type{"clone", 28, false}, Type{"snap", 5, false}, Type{"vpsnap", 47, false},
                          Type{"mirror", 4, false}})
        for (const char* step : {"prepareDevices", "snapDevices", "revertSnaps", "deleteSnaps"}) {
            const int parts = std::string(step) == "prepareDevices" ? 2 : 1;
            for (int part = 0; part < parts; ++part) rows.push_back({t, step, part, parts});
        }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Road, SymapiCrashSweep, ::testing::ValuesIn(CrashRows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             const Row& r = info.param;
                             return r.type.name + "_" + r.step +
                                    (r.parts > 1 ? "_" + std::to_string(r.part + 1) + "of" + std::to_string(r.parts) : "");
                         });

// ---- Kills on the proxy road ----------------------------------------------
// Through the proxy host (as examples/proxy; every step of the clone and
// snap types, prepare and snap of VP snap and mirror): the client, the host's snaphost
// run, is killed while the proxy serves each of the step's requests (right
// after the request's first call the proxy kills its parent and goes on:
// the request is served, its answer goes nowhere). While a request is
// served the client only waits for its answer, so a kill at any other call
// of the request leaves what this one leaves. Once the proxy has ended, the
// step again and the next step are judged as the local kill rows judge
// them. Prepare and snap also kill the proxy itself, right after each pair
// control (the calls that make, activate or end copies) and after the last
// call of each request (all done, the answer lost): the client's run must
// fail saying that no answer came from the proxy host and, where the array
// changed for a snapshot's devices, what was or may have been done there;
// then the step again and the next step. (At the other calls the proxy dies
// as the local kill rows' process does: the same plug-in code.)
class SymapiProxyCrashSweep : public SymapiCrashSweep {
protected:
    void SetUp() override {
        // A proxy whose client was killed is this process's to wait for.
        ASSERT_EQ(0, prctl(PR_SET_CHILD_SUBREAPER, 1));
        SymapiCrashSweep::SetUp();
    }
    void AddParentKill(const std::string& fn, int skip) {
        simarray::Fault fault;
        fault.function = fn;
        fault.skip = skip;
        fault.killParent = true;
        simarray::Controller(*m_store).addFault(fault);
    }
    // The process that made the call at a position (the plug-in's calls).
    int PidAt(const std::string& fn, int skip) {
        int seen = 0;
        for (const json& line : Journal())
            if (!line.contains("via") && line.value("fn", "") == fn && seen++ == skip) return line.value("pid", 0);
        return 0;
    }
    // Waits, at most a minute, for a process adopted by this one to end,
    // and reaps it.
    static bool Reap(pid_t pid) {
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) return errno == ESRCH;
        pollfd p{fd, POLLIN, 0};
        const bool ended = ::poll(&p, 1, 60000) == 1;
        ::close(fd);
        if (ended) ::waitpid(pid, nullptr, WNOHANG);
        return ended;
    }
    // A run whose proxy host was killed: a success only where the array
    // shows it; each failed snapshot says that no answer came from the proxy
    // host and, when the array changed for its devices, what was or may have
    // been done.
    std::string ProxyDeath(const Outcome& got, const RowStart& r) {
        m_detail.clear();
        const json arrays = Arrays();
        if (got.rc == 128 + SIGKILL) return "client killed with its proxy";
        if (got.success) return Shown(got, arrays, r.cleanArrays) ? "" : "success the array does not show";
        const Strings changes = ChangesFrom(r.start, arrays);
        for (std::size_t i = 0; i < got.snaps.size(); ++i) {
            const json& s = got.snaps[i];
            if (s.value("errorCode", 0) == 0) continue;
            const std::string text = s.value("errorText", std::string());
            if (text.find("no answer came from the proxy host") == std::string::npos)
                return "failure without the proxy's end";
            if (ChangedForSnapshot(changes, i, s) && !HoldsAny(text, kAlreadyDone) &&
                text.find("may have been") == std::string::npos) {
                m_detail = Difference(r.start, arrays);
                return "failure after a change, not saying so";
            }
        }
        return got.snaps.empty() ? "failure without its snapshots" : "";
    }
    void KillRoad() {
        const Row& row = GetParam();
        KillTally t{RowName(row), &m_detail};
        RowStart r;
        if (!BeginKilled(r)) return;
        // The proxy process that made each call of the clean run: a request's.
        std::vector<int> pids;
        for (const json& line : Journal())
            if (!line.contains("via") && pids.size() < r.positions.size()) pids.push_back(line.value("pid", 0));
        ASSERT_EQ(r.positions.size(), pids.size());
        const bool killProxy = row.step == "prepareDevices" || row.step == "snapDevices";
        for (std::size_t k = row.part; k < r.positions.size(); k += row.parts) {
            const auto& [fn, skip] = r.positions[k];
            const std::string at = fn + " --skip " + std::to_string(skip);
            const bool first = k == 0 || pids[k] != pids[k - 1];
            const bool last = k + 1 == pids.size() || pids[k + 1] != pids[k];
            if (first) {
                Restore();
                AddParentKill(fn, skip);
                const Outcome got = Run(row.step);
                ++t.runs;
                const int proxy = PidAt(fn, skip);
                if (proxy <= 0 || !Reap(proxy)) {
                    t.Note(at + " client killed", "proxy never ended", got);
                    continue;
                }
                t.Note(at + " client killed", got.rc == 128 + SIGKILL ? AfterKill(r) : "not killed", got);
            }
            if (!killProxy || (!last && fn != "SymDevListBcvControl")) continue;
            Restore();
            AddFault(fn, 0, skip, true);
            const Outcome got = Run(row.step);
            ++t.runs;
            const std::string verdict = ProxyDeath(got, r);
            t.Note(at + " proxy killed", verdict.empty() ? AfterKill(r) : verdict, got);
        }
        Restore();
        Report(r, t.runs, t.verdicts, t.findings, t.unexpected, t.began);
    }
};

TEST_P(SymapiProxyCrashSweep, ClientOrProxyKilled) { KillRoad(); }

std::vector<Row> ProxyCrashRows() {
    std::vector<Row> rows;
    const Type t{"clone", 28, false, "proxy"};
    // The snap type too (its prepare's pairs are settled by the record the
    // client writes ahead); the VP snap and mirror types where copies are
    // made or activated (a kill of the client in their revert or delete
    // leaves, as the clone's and snap's, a request served whole).
    for (const Type& u : {t, Type{"snap", 5, false, "proxy"}})
        for (const char* step : {"prepareDevices", "snapDevices", "revertSnaps", "deleteSnaps"}) rows.push_back({u, step});
    for (const Type& u : {Type{"vpsnap", 47, false, "proxy"}, Type{"mirror", 4, false, "proxy"}})
        for (const char* step : {"prepareDevices", "snapDevices"}) rows.push_back({u, step});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Road, SymapiProxyCrashSweep, ::testing::ValuesIn(ProxyCrashRows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             const Row& r = info.param;
                             return r.type.name + "_" + r.type.road + "_" + r.step +
                                    (r.parts > 1 ? "_" + std::to_string(r.part + 1) + "of" + std::to_string(r.parts) : "");
                         });

// ---- What the settle of a killed prepare's record may end -----------------
// A snap-type prepare killed right after its creation leaves its pairs
// recorded and Created, without the mark that the job made them. Before the
// next prepare, one of them is taken over: ended and made again by another
// party, activated (a copy someone uses). The prepare again touches neither
// and names the command that claims them; claimed (the user knows the job
// made the other), the settle ends the pair the killed run left and leaves
// the activated one on the array: it was not the plug-in's to end.
class SymapiSettleCase : public SymapiCrashSweep {};

TEST_P(SymapiSettleCase, SettleLeavesAPairActivatedSince) {
    AddFault("SymDevListBcvControl", 0, 0, true);
    const Outcome killed = Run("prepareDevices", true);
    ASSERT_EQ(128 + SIGKILL, killed.rc) << killed.Shown();
    simarray::Controller(*m_store).clearFaults();
    ASSERT_EQ(2u, PendingRecorded());
    m_store->update([](simarray::State& s, std::vector<json>&) {
        simarray::terminatePair(s, kArray, "0100", "0400");
        simarray::setPairState(s, kArray, "0100", "0400", 3, 0, "snap");  // CopyOnWrite
    });
    const json taken = Arrays();
    const Outcome refused = Run("prepareDevices");
    EXPECT_EQ(taken, Arrays()) << "a pair whose maker is unknown was touched: " << refused.Shown();
    ASSERT_TRUE(Claimed(refused, taken)) << refused.Shown();
    const Outcome again = Run("prepareDevices");
    const std::set<Session> now = Sessions(Arrays());
    const auto held = [&](const char* target) {
        return std::any_of(now.begin(), now.end(), [&](const Session& x) {
            return std::get<0>(x) == "snap" && std::get<2>(x).find(target) != std::string::npos;
        });
    };
    EXPECT_TRUE(held("400")) << "the settle ended a session activated since: " << SessionsText(Arrays());
    // The activated pair stays recorded (a delete of it drops it), no other.
    EXPECT_EQ(1u, UnheldRecorded()) << again.Shown();
    // The pair the killed run left on 0401 was ended (or taken again by this
    // prepare, which named it in an identifier).
    if (held("401")) {
        EXPECT_NE(std::string::npos, again.Shown().find("-401")) << SessionsText(Arrays());
    }
}

// The same kill on the SRDF road: a remote prepare's snap sessions are on
// the replica array (1100 -> 1400). The remote prepare again reads them
// there, leaves them and names the claim; claimed, it ends them there and
// works (it once tried to end them through the link by the local source's
// name, failed, and failed again at every retry).
class SymapiRemoteSettleCase : public SymapiCrashSweep {};

TEST_P(SymapiRemoteSettleCase, TheRemotePrepareAgainEndsWhatAKilledOneMadeOnTheReplica) {
    AddFault("SymLdevListBcvControl", 0, 0, true);  // the creation through the link
    const Outcome killed = Run("prepareRemoteSnaps", true);
    ASSERT_EQ(128 + SIGKILL, killed.rc) << killed.Shown();
    simarray::Controller(*m_store).clearFaults();
    ASSERT_EQ(2u, PendingRecorded()) << SessionsText(Arrays());
    const json left = Arrays();
    const Outcome refused = Run("prepareRemoteSnaps");
    EXPECT_EQ(left, Arrays()) << "a pair whose maker is unknown was touched: " << refused.Shown();
    ASSERT_TRUE(Claimed(refused, left)) << refused.Shown();
    const Outcome again = Run("prepareRemoteSnaps");
    EXPECT_TRUE(again.success) << again.Shown() << SessionsText(Arrays());
    EXPECT_EQ(0u, UnheldRecorded()) << again.Shown();
    // The replica holds the two sessions the catalogue names, no more.
    std::set<std::string> named;
    for (const auto& c : OMSO::SnapCatalog(m_dir.file("catalog.db")).snapshots())
        named.insert(OMSO::normaliseDeviceName(c.identifier.substr(c.identifier.rfind('-') + 1)));
    std::size_t replica = 0;
    for (const auto& [kind, source, target] : Sessions(Arrays())) {
        if (OMSO::normaliseDeviceName(source).find("11") != 0) continue;
        ++replica;
        EXPECT_TRUE(named.count(OMSO::normaliseDeviceName(target))) << SessionsText(Arrays());
    }
    EXPECT_EQ(2u, replica) << SessionsText(Arrays());
}

INSTANTIATE_TEST_SUITE_P(Road, SymapiSettleCase, ::testing::Values(Row{Type{"snap", 5, true}, "settle"}),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.type.name; });
INSTANTIATE_TEST_SUITE_P(Road, SymapiRemoteSettleCase, ::testing::Values(Row{Type{"snap", 5, true, "srdf"}, "settle"}),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.type.name + "_srdf"; });

// ==== SRDF roads: what a snap activates, a killed remote prepare, a proxy ====
// (Rows of their own; the two-host and two-job rows of the settle are above.)

// The sessions of the arrays as "kind source->target state" words: the
// states too, so that an activation shows.
std::set<std::string> PairStates(const json& arrays) {
    std::set<std::string> out;
    for (const auto& [id, a] : arrays.items()) {
        for (const auto& p : a["snapPairs"])
            out.insert(id + " " + p.value("source", "") + "->" + p.value("target", "") + " " +
                       std::to_string(p.value("state", -1)));
        for (const auto& p : a["bcvPairs"])
            out.insert(id + " mirror " + p.value("standard", "") + "->" + p.value("bcv", "") + " " +
                       std::to_string(p.value("state", -1)));
    }
    return out;
}

class SymapiSrdfRoadCase : public SymapiCrashSweep {
protected:
    static std::vector<std::string> Identifiers(const Outcome& o) {
        std::vector<std::string> ids;
        for (const auto& x : o.snaps)
            if (x.contains("metadata") && !x["metadata"].value("0", std::string()).empty())
                ids.push_back(x["metadata"].value("0", std::string()));
        return ids;
    }
    // A local job of its own on /dev/sdb only (id, SMSnapId), with its state
    // file "<name>.state".
    std::string OneSourceJob(const std::string& name, int jobId, int snapId) {
        json doc = JobDocument();
        doc["jobId"] = jobId;
        doc["snapshots"] = json::array({Snapshot("s0", "/dev/sdb", snapId)});
        return m_dir.write(name + ".json", doc.dump(2));
    }
    // The entries of the catalogue of the jobs other than `job`, and their
    // recorded pairs.
    std::string OthersCatalogue(int job) {
        std::string s;
        OMSO::SnapCatalog cat(m_dir.file("catalog.db"));
        for (const auto& c : cat.snapshots()) s += c.identifier + " ";
        for (const auto& r : cat.pending())
            if (r.jobId != job) s += r.array + ":" + r.source + "->" + r.target + " ";
        return s;
    }
};

// Two local jobs on one replicated source (snap type, both sides activated
// in one split): job X's snap may not activate job Y's prepared copy. It
// activates nothing while Y's copy is there, names it, and leaves Y's
// session and catalogue entry as they were; once Y is deleted, X's snap
// works. A copy found activated that no snap of its job ran on is not said
// to be an earlier snap's.
TEST_P(SymapiSrdfRoadCase, ASnapActivatesOnlyItsOwnJobsCopies) {
    const std::string x = OneSourceJob("x", 5, 11), y = OneSourceJob("y", 7, 21);
    ASSERT_TRUE(RunJob("prepareDevices", x, "x.state").success);
    ASSERT_TRUE(RunJob("prepareDevices", y, "y.state").success);
    const std::set<std::string> before = PairStates(Arrays());
    const std::string yCatalogue = OthersCatalogue(5);
    const Outcome xSnap = RunJob("snapDevices", x, "x.state");
    EXPECT_FALSE(xSnap.success) << xSnap.Shown();
    EXPECT_NE(std::string::npos, xSnap.texts.find("are not this snap's")) << xSnap.texts;
    EXPECT_EQ(before, PairStates(Arrays())) << "X's snap changed a session: " << SessionsText(Arrays());
    EXPECT_EQ(yCatalogue, OthersCatalogue(5));
    ASSERT_TRUE(RunJob("deleteSnaps", y, "y.state").success);
    const Outcome xAgain = RunJob("snapDevices", x, "x.state");
    EXPECT_TRUE(xAgain.success) << xAgain.Shown();
    ASSERT_TRUE(RunJob("deleteSnaps", x, "x.state").success);
    // Y prepared again; its copy activated by another party.
    const Outcome yPrepared = RunJob("prepareDevices", y, "y.state");
    ASSERT_TRUE(yPrepared.success) << yPrepared.Shown();
    // Y's copy (its identifier's target), activated: CopyOnWrite (3), a
    // clone Copied (2).
    const std::vector<std::string> ids = SymapiSrdfRoadCase::Identifiers(yPrepared);
    ASSERT_EQ(1u, ids.size()) << yPrepared.Shown();
    const std::string target = ids[0].substr(ids[0].rfind('-') + 1);
    m_store->update([&](simarray::State& st, std::vector<json>&) {
        const std::string& kind = GetParam().type.name;
        simarray::setPairState(st, kArray, "0100", target, kind == "clone" ? 2 : 3, 0, kind);
    });
    const Outcome ySnap = RunJob("snapDevices", y, "y.state");
    EXPECT_FALSE(ySnap.success) << ySnap.Shown();
    EXPECT_EQ(std::string::npos, ySnap.texts.find("by an earlier snap")) << ySnap.texts;
    EXPECT_NE(std::string::npos, ySnap.texts.find("no snap of this job activated them")) << ySnap.texts;
}

// The same on two hosts, each with its own catalogue: X's host knows
// nothing of Y's copy. Y's prepare makes a copy of its own (X's prepared
// one is no session Y's host left), X's snap activates no copy but the one
// X's prepare named; once X is deleted, Y's snap works. (A clone: Y's
// prepare makes no copy beside X's, see below.)
TEST_P(SymapiSrdfRoadCase, ASnapActivatesNoCopyOfAnotherHost) {
    const std::string x = OneSourceJob("x", 5, 11);
    json doc = json::parse(omtest::readFile(OneSourceJob("y", 5, 11)));
    doc["hostConfigValues"]["OMSOHost"]["SnapCatalog"] = m_dir.file("hostB.db");
    const std::string y = m_dir.write("y.json", doc.dump(2));
    const Outcome xPrepared = RunJob("prepareDevices", x, "x.state");
    ASSERT_TRUE(xPrepared.success) << xPrepared.Shown();
    const Outcome yPrepared = RunJob("prepareDevices", y, "y.state");
    if (GetParam().type.name == "clone") {
        // One clone per source snapped on both sides: Y's prepare makes none
        // beside X's (the hand-over of a session X left:
        // NoCopyBesideAnotherHostsLeftCloneOfABothSidesSource). A precopied
        // clone beside X's made elsewhere (paired by hand here) is refused
        // by X's snap, named with the adoption, until adopted.
        EXPECT_FALSE(yPrepared.success) << yPrepared.Shown();
        EXPECT_NE(std::string::npos, yPrepared.texts.find("a snap of both sides activates every copy")) << yPrepared.texts;
        const std::string xId = Identifiers(xPrepared).at(0);
        const std::string other = OMSO::normaliseDeviceName(xId.substr(xId.rfind('-') + 1)) == "300" ? "0301" : "0300";
        m_store->update([&](simarray::State& st, std::vector<json>&) {
            simarray::setPairState(st, kArray, "0100", other, 13, 0, "clone");
        });
        const std::set<std::string> before = PairStates(Arrays());
        Outcome xSnap = RunJob("snapDevices", x, "x.state");
        EXPECT_FALSE(xSnap.success) << xSnap.Shown();
        EXPECT_EQ(before, PairStates(Arrays()));
        const std::string kAdopt = "[snaphost catalog adopt JOB ";
        const std::size_t at = xSnap.texts.find(kAdopt);
        ASSERT_NE(std::string::npos, at) << xSnap.texts;
        EXPECT_NE(std::string::npos, xSnap.texts.find("[snaphost catalog forget JOB ")) << xSnap.texts;
        const std::string args = xSnap.texts.substr(at + kAdopt.size(), xSnap.texts.find(']', at) - at - kAdopt.size());
        const omtest::Result r =
            omtest::run(SNAPHOST_BIN, "catalog adopt 5 " + args + " --catalog " + m_dir.file("catalog.db"));
        ASSERT_EQ(0, r.rc) << r.err;
        xSnap = RunJob("snapDevices", x, "x.state");
        EXPECT_TRUE(xSnap.success) << xSnap.Shown();
        return;
    }
    ASSERT_TRUE(yPrepared.success) << yPrepared.Shown();
    const std::vector<std::string> ids = Identifiers(xPrepared);
    ASSERT_EQ(1u, ids.size()) << xPrepared.Shown();
    ASSERT_EQ(1u, Identifiers(yPrepared).size()) << yPrepared.Shown();
    EXPECT_NE(ids[0], Identifiers(yPrepared)[0]) << "Y's prepare took X's copy as its own";
    const std::string mine = OMSO::normaliseDeviceName(ids[0].substr(ids[0].rfind('-') + 1));
    const auto others = [&]() {
        std::set<std::string> out;
        for (const std::string& s : PairStates(Arrays())) {
            const std::size_t at = s.find("->") + 2;
            if (OMSO::normaliseDeviceName(s.substr(at, s.find(' ', at) - at)) != mine) out.insert(s);
        }
        return out;
    };
    const std::set<std::string> before = others();
    const Outcome xSnap = RunJob("snapDevices", x, "x.state");
    EXPECT_EQ(before, others()) << "X's snap changed another host's session: " << xSnap.Shown() << " "
                                << SessionsText(Arrays());
    if (xSnap.success) return;
    // Each refuses the other's copy until one of them is deleted.
    EXPECT_NE(std::string::npos, xSnap.texts.find("are not this snap's")) << xSnap.texts;
    ASSERT_TRUE(RunJob("deleteSnaps", x, "x.state").success);
    const Outcome ySnap = RunJob("snapDevices", y, "y.state");
    EXPECT_TRUE(ySnap.success) << ySnap.Shown();
}

// Host A snaps and deletes a clone of a replicated source (its session
// stays, activated); host B, with its own catalogue, prepares the source
// and snaps both sides. A both-sides snap activates every copy of the
// source, and a copy activated before fails it: B's prepare makes no copy
// beside A's session (that would leave B a snapshot no snap can take); it
// fails naming the session and the commands that hand it over, and once
// they are run (A forgets it, B adopts it) B prepares and snaps on it.
TEST_P(SymapiSrdfRoadCase, NoCopyBesideAnotherHostsLeftCloneOfABothSidesSource) {
    if (GetParam().type.name != "clone") GTEST_SKIP() << "the clone row shows it";
    const std::string x = OneSourceJob("x", 5, 11);
    json doc = json::parse(omtest::readFile(OneSourceJob("y", 5, 11)));
    doc["hostConfigValues"]["OMSOHost"]["SnapCatalog"] = m_dir.file("hostB.db");
    const std::string y = m_dir.write("y.json", doc.dump(2));
    for (const char* step : {"prepareDevices", "snapDevices", "deleteSnaps"})
        ASSERT_TRUE(RunJob(step, x, "x.state").success) << step;
    const std::set<std::string> left = PairStates(Arrays());
    Outcome yPrepared = RunJob("prepareDevices", y, "y.state");
    if (!yPrepared.success) {
        EXPECT_EQ(left, PairStates(Arrays())) << "a refused prepare changed the array";
        // The host commands the text names: a forget runs on the host that
        // left the session (A), an adoption on this one (B).
        int run = 0;
        for (std::size_t at = yPrepared.texts.find("[snaphost catalog "); at != std::string::npos;
             at = yPrepared.texts.find("[snaphost catalog ", at + 1)) {
            std::string args = yPrepared.texts.substr(at + 10, yPrepared.texts.find(']', at) - at - 10);
            // (JOB: the job A's pending rows name with the session, 5.)
            if (args.find(" JOB ") != std::string::npos) args.replace(args.find(" JOB "), 5, " 5 ");
            const bool adopt = args.rfind("catalog adopt", 0) == 0;
            const omtest::Result r =
                omtest::run(SNAPHOST_BIN, args + " --catalog " + m_dir.file(adopt ? "hostB.db" : "catalog.db"));
            ASSERT_EQ(0, r.rc) << args << ": " << r.err;
            ++run;
        }
        ASSERT_GT(run, 0) << yPrepared.Shown();
        yPrepared = RunJob("prepareDevices", y, "y.state");
        ASSERT_TRUE(yPrepared.success) << yPrepared.Shown();
    }
    const Outcome ySnap = RunJob("snapDevices", y, "y.state");
    EXPECT_TRUE(ySnap.success) << ySnap.Shown() << SessionsText(Arrays());
    // A's catalogue no longer names the session B took up.
    OMSO::SnapCatalog cat(m_dir.file("catalog.db"));
    for (const auto& r : cat.pending())
        EXPECT_FALSE((r.flags & OMSO::kPendingLeftRow) != 0 && ("000190101234-" + r.source + "-" + r.target) ==
                                                                   Identifiers(yPrepared).front())
            << "A still records B's copy as a session it left";
}

// The remote job's snapshots under another control host than the local
// job's: the snap takes the replica copy that catalogue holds.
TEST_P(SymapiSrdfRoadCase, TheReplicaCopyOfAnotherControlHostIsHeld) {
    json remote = JobDocument(true);
    for (auto& x : remote["snapshots"]) x["controlHostId"] = 2;
    m_remoteJob = m_dir.write("remote.json", remote.dump(2));
    for (const char* step : {"prepareDevices", "prepareRemoteSnaps", "snapDevices", "deleteSnaps", "deleteRemoteSnaps"}) {
        const Outcome o = Run(step);
        EXPECT_TRUE(o.success) << step << ": " << o.Shown() << SessionsText(Arrays());
    }
}

// The remote job's prepare killed at every call, then the lifecycle: the
// local snap activates no copy a catalogued snapshot does not hold (it
// fails naming it and that the remote prepare again comes first), the
// remote prepare again works, the snap then works, and after both deletes
// the arrays hold what a clean lifecycle leaves and nothing is recorded.
TEST_P(SymapiSrdfRoadCase, AKilledRemotePrepareBlocksNoLaterSnap) {
    KillTally t{RowName(GetParam()) + " killed", &m_detail, std::chrono::steady_clock::now(), {}, {}};
    RowStart r;
    if (!BeginKilled(r)) return;  // prepareDevices done; the clean remote prepare and snap run
    for (const char* step : {"deleteSnaps", "deleteRemoteSnaps"}) ASSERT_TRUE(Run(step).success) << step;
    const std::set<Session> cleanEnd = Sessions(Arrays());
    // The calls that make or end copies, and the last one (all done, its
    // state never written): at the others the killed run leaves what one of
    // these leaves.
    for (std::size_t k = 0; k < r.positions.size(); ++k) {
        const auto& [fn, skip] = r.positions[k];
        if (fn.find("BcvControl") == std::string::npos && k + 1 != r.positions.size()) continue;
        Restore();
        AddFault(fn, 0, skip, true);
        const Outcome killed = Run("prepareRemoteSnaps");
        ++t.runs;
        simarray::Controller(*m_store).clearFaults();
        const std::string at = fn + " --skip " + std::to_string(skip) + " kill";
        if (killed.rc != 128 + SIGKILL) {
            t.Note(at, "not killed", killed);
            continue;
        }
        const std::string verdict = [&]() -> std::string {
            m_detail.clear();
            const Outcome snap = Run("snapDevices");
            if (!snap.success && (snap.texts.find("prepareRemoteSnaps again") == std::string::npos ||
                                  snap.texts.find("snaphost catalog claim JOB --array 000190109999 ") ==
                                      std::string::npos)) {
                m_detail = "\n      snap: " + snap.Shown() + "\n      pairs: " + SessionsText(Arrays());
                return "snap fails without naming the copy and the remedy";
            }
            Outcome again = Run("prepareRemoteSnaps");
            // Killed between its creation call and the mark that the job
            // made the pairs: the remote prepare again refuses, touching
            // nothing, and names the command that claims them; the user, who
            // knows the job made them, runs it.
            const json left = Arrays();
            const bool claimed = Claimed(again, left);
            if (claimed && Arrays() != left) return "a pair whose maker is unknown was touched";
            if (claimed) again = Run("prepareRemoteSnaps");
            if (!again.success) {
                m_detail = "\n      again: " + again.Shown() + "\n      pairs: " + SessionsText(Arrays());
                return "remote prepare fails again";
            }
            if (!snap.success) {
                const Outcome snapAgain = Run("snapDevices");
                if (!snapAgain.success) {
                    m_detail = "\n      snap again: " + snapAgain.Shown();
                    return "snap fails after the remote prepare again";
                }
            }
            for (const char* step : {"deleteSnaps", "deleteRemoteSnaps"}) {
                const Outcome o = Run(step);
                if (!o.success) {
                    m_detail = "\n      " + std::string(step) + ": " + o.Shown();
                    return std::string(step) + " fails";
                }
            }
            if (Sessions(Arrays()) != cleanEnd) {
                m_detail = "\n      pairs: " + SessionsText(Arrays());
                return "sessions left";
            }
            if (UnheldRecorded() != 0) return "pairs left recorded";
            return claimed ? "held, refused until claimed" : "held";
        }();
        ++t.runs;
        t.Note(at, verdict, killed);
    }
    Restore();
    Report(r, t.runs, t.verdicts, t.findings, t.unexpected, t.began);
}

INSTANTIATE_TEST_SUITE_P(Road, SymapiSrdfRoadCase,
                         ::testing::Values(Row{Type{"snap", 5, false, "srdf"}, "prepareRemoteSnaps"},
                                           Row{Type{"vpsnap", 47, false, "srdf"}, "prepareRemoteSnaps"},
                                           Row{Type{"clone", 28, false, "srdf"}, "prepareRemoteSnaps"}),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.type.name + "_srdf"; });

// Two hosts, each with its own catalogue, prepare one source in turn. The
// array keeps no maker of a session, and the clone, VP snap and mirror
// target finders take up an existing copy of the source: the second host's
// prepare must make a copy of its own, not name the first's. Each host's
// lifecycle then changes no session or catalogue row of the other, and a
// clone or mirror session a host's own delete left is taken up again by
// that host alone.
class SymapiTwoHostsCase : public SymapiSrdfRoadCase {
protected:
    static std::string TargetOf(const Outcome& o) {
        const std::vector<std::string> ids = Identifiers(o);
        return ids.size() == 1 ? OMSO::normaliseDeviceName(ids[0].substr(ids[0].rfind('-') + 1)) : "";
    }
    // The array's pairs whose target is the device, as "state" lines.
    std::string PairsOf(const std::string& target) {
        std::string out;
        for (const std::string& s : PairStates(Arrays())) {
            const std::size_t at = s.find("->") + 2;
            if (OMSO::normaliseDeviceName(s.substr(at, s.find(' ', at) - at)) == target) out += s + "; ";
        }
        return out;
    }
    // A catalogue's snapshot entries and recorded pairs.
    std::string Rows(const std::string& catalog) {
        if (!fs::exists(catalog)) return "";
        OMSO::SnapCatalog cat(catalog);
        std::string out;
        for (const auto& c : cat.snapshots()) out += c.identifier + " ";
        for (const auto& r : cat.pending())
            out += r.source + "->" + r.target + ":" + std::to_string(r.jobId) + ":" + std::to_string(r.flags) + " ";
        return out;
    }
};

TEST_P(SymapiTwoHostsCase, NeitherHostTakesUpTheOthersCopy) {
    const std::string kind = GetParam().type.name;
    const std::string a = OneSourceJob("a", 5, 11);
    json doc = json::parse(omtest::readFile(OneSourceJob("b", 5, 11)));
    doc["hostConfigValues"]["OMSOHost"]["SnapCatalog"] = m_dir.file("hostB.db");
    const std::string b = m_dir.write("b.json", doc.dump(2));
    struct Host {
        std::string job, state, catalog, target;
    } hosts[2] = {{a, "a.state", m_dir.file("catalog.db"), ""}, {b, "b.state", m_dir.file("hostB.db"), ""}};

    for (Host& h : hosts) {
        const Outcome prepared = RunJob("prepareDevices", h.job, h.state);
        ASSERT_TRUE(prepared.success) << prepared.Shown() << SessionsText(Arrays());
        h.target = TargetOf(prepared);
        ASSERT_FALSE(h.target.empty()) << prepared.Shown();
    }
    ASSERT_NE(hosts[0].target, hosts[1].target) << "B's prepare took A's copy as its own: " << SessionsText(Arrays());
    // Each step of one host leaves the other's copy and catalogue as they are.
    for (const char* step : {"snapDevices", "deleteSnaps"})
        for (int i = 0; i < 2; ++i) {
            const Host& me = hosts[i];
            const Host& other = hosts[1 - i];
            const std::string pairs = PairsOf(other.target), rows = Rows(other.catalog);
            const Outcome o = RunJob(step, me.job, me.state);
            EXPECT_TRUE(o.success) << (i == 0 ? "A's " : "B's ") << step << ": " << o.Shown() << SessionsText(Arrays());
            EXPECT_EQ(pairs, PairsOf(other.target)) << step << " changed the other host's copy";
            EXPECT_EQ(rows, Rows(other.catalog)) << step << " changed the other host's catalogue";
        }
    // A clone's or mirror's session stays after its delete: the host that
    // left it takes it up again, the other does not.
    for (const Host& h : hosts) {
        const Outcome again = RunJob("prepareDevices", h.job, h.state);
        ASSERT_TRUE(again.success) << again.Shown() << SessionsText(Arrays());
        if (kind == "clone" || kind == "mirror") {
            EXPECT_EQ(h.target, TargetOf(again)) << "a host takes up the session its own delete left";
        }
    }
}

// A clone session left on the array with no record of this host (a delete
// of an earlier version, or a session paired by hand) is passed over: the
// prepare makes a copy on a free device; adopted, it is taken up.
TEST_P(SymapiTwoHostsCase, ASessionWithoutARecordIsTakenUpOnlyOnceAdopted) {
    if (GetParam().type.name != "clone") GTEST_SKIP() << "the clone row shows it";
    const std::string a = OneSourceJob("a", 5, 11);
    const Outcome first = RunJob("prepareDevices", a, "a.state");
    ASSERT_TRUE(first.success) << first.Shown();
    const std::string left = TargetOf(first);
    ASSERT_TRUE(RunJob("deleteSnaps", a, "a.state").success);
    OMSO::SnapCatalog(m_dir.file("catalog.db")).recordPending(5, kArray, {});
    const Outcome passedOver = RunJob("prepareDevices", a, "a.state");
    ASSERT_TRUE(passedOver.success) << passedOver.Shown();
    EXPECT_NE(left, TargetOf(passedOver)) << "a session no record of this host names was taken up";
    ASSERT_TRUE(RunJob("deleteSnaps", a, "a.state").success);
    // Only the adopted session is this host's now.
    OMSO::SnapCatalog(m_dir.file("catalog.db")).recordPending(5, kArray, {});
    const omtest::Result r = omtest::run(SNAPHOST_BIN, "catalog adopt 5 --array " + std::string(kArray) + " --source 100 --target " +
                                                           left + " --catalog " + m_dir.file("catalog.db"));
    ASSERT_EQ(0, r.rc) << r.err;
    EXPECT_NE(std::string::npos, Rows(m_dir.file("catalog.db")).find("100->" + left + ":5:" + std::to_string(OMSO::kPendingLeftRow)));
    const Outcome adopted = RunJob("prepareDevices", a, "a.state");
    ASSERT_TRUE(adopted.success) << adopted.Shown();
    EXPECT_EQ(left, TargetOf(adopted));
}

// A session one job's delete left is the host's: another job of the host
// (its own id, under control host 2) takes it up.
TEST_P(SymapiTwoHostsCase, ASessionOneJobLeftIsTakenUpByAnotherJobOfTheHost) {
    if (GetParam().type.name != "clone" && GetParam().type.name != "mirror") GTEST_SKIP() << "only these are left";
    const std::string x = OneSourceJob("x", 5, 11);
    json doc = json::parse(omtest::readFile(OneSourceJob("y", 7, 12)));
    for (auto& s : doc["snapshots"]) s["controlHostId"] = 2;
    const std::string y = m_dir.write("y.json", doc.dump(2));
    const Outcome made = RunJob("prepareDevices", x, "x.state");
    ASSERT_TRUE(made.success) << made.Shown();
    ASSERT_TRUE(RunJob("deleteSnaps", x, "x.state").success);
    const Outcome taken = RunJob("prepareDevices", y, "y.state");
    ASSERT_TRUE(taken.success) << taken.Shown();
    EXPECT_EQ(TargetOf(made), TargetOf(taken)) << SessionsText(Arrays());
}

// Host A's delete leaves the clone or mirror sessions of both sources; host
// B, with no free target, is refused naming them. The user hands them over
// as the refusal says (each bracketed command: a forget on A, where JOB is
// the job A's pending rows name with the session, an adoption on B); B
// prepares and snaps on them. A's next prepare must leave B's snapped
// copies as they are (it once took them up: the refusal named the
// adoption alone, and A still recorded them as sessions it left).
TEST_P(SymapiTwoHostsCase, AHandOverAsTheRefusalSaysLeavesTheTakerItsCopies) {
    if (GetParam().type.name != "clone" && GetParam().type.name != "mirror") GTEST_SKIP() << "only these are left";
    const std::string a = m_dir.write("a.json", JobDocument().dump(2));
    json doc = JobDocument();
    doc["hostConfigValues"]["OMSOHost"]["SnapCatalog"] = m_dir.file("hostB.db");
    const std::string b = m_dir.write("b.json", doc.dump(2));
    for (const char* step : {"prepareDevices", "snapDevices", "deleteSnaps"})
        ASSERT_TRUE(RunJob(step, a, "a.state").success) << step;
    const Outcome refused = RunJob("prepareDevices", b, "b.state");
    ASSERT_FALSE(refused.success) << refused.Shown();
    for (std::size_t at = refused.texts.find("[snaphost catalog "); at != std::string::npos;
         at = refused.texts.find("[snaphost catalog ", at + 1)) {
        std::string args = refused.texts.substr(at + 10, refused.texts.find(']', at) - at - 10);
        if (args.find(" JOB ") != std::string::npos) args.replace(args.find(" JOB "), 5, " 5 ");
        const bool here = args.rfind("catalog adopt", 0) == 0;
        const omtest::Result r =
            omtest::run(SNAPHOST_BIN, args + " --catalog " + m_dir.file(here ? "hostB.db" : "catalog.db"));
        ASSERT_EQ(0, r.rc) << args << ": " << r.err;
    }
    for (const char* step : {"prepareDevices", "snapDevices"}) {
        const Outcome o = RunJob(step, b, "b.state");
        ASSERT_TRUE(o.success) << step << ": " << o.Shown() << SessionsText(Arrays());
    }
    const std::set<std::string> bSnapped = PairStates(Arrays());
    const Outcome aAgain = RunJob("prepareDevices", a, "a.state");
    EXPECT_FALSE(aAgain.success) << "A took up B's snapped copies: " << aAgain.Shown();
    EXPECT_EQ(bSnapped, PairStates(Arrays())) << "A's prepare changed B's snapped copies";
}

// An end sent and not seen through proves nothing: host A's run killed
// right after its terminate (the delete's, or the settle's in a prepare
// again) leaves the record saying the end was sent; host B (a catalogue of
// its own) then prepares and snaps on the freed target, the very pair A's
// record names. A's delete again, or A's prepare again, must leave B's copy
// as it is: the delete refuses naming the pair and the claim, the prepare
// names the claim and the forget; once B's copy is gone A's delete is done,
// and after the forget A's prepare works.
TEST_P(SymapiTwoHostsCase, AnEndSentAndNotSeenThroughEndsNothingOfTheHostThatTookTheTarget) {
    const std::string kind = GetParam().type.name;
    if (kind != "snap" && kind != "vpsnap") GTEST_SKIP() << "only these end their sessions";
    const std::string a = OneSourceJob("a", 5, 11);
    json doc = json::parse(omtest::readFile(OneSourceJob("b", 5, 11)));
    doc["hostConfigValues"]["OMSOHost"]["SnapCatalog"] = m_dir.file("hostB.db");
    const std::string b = m_dir.write("b.json", doc.dump(2));
    OMSO::SnapCatalog catalogA(m_dir.file("catalog.db"));
    const auto killedAtTheEnd = [&](const char* step) {
        AddFault("SymDevListBcvControl", 0, 0, true);
        const Outcome o = RunJob(step, a, "a.state");
        simarray::Controller(*m_store).clearFaults();
        catalogA.release(5);  // the host reaps the run that died
        return o.rc == 128 + SIGKILL;
    };
    // B takes the freed target: its pair then, after its snap.
    const auto hostBTakes = [&](const std::string& target) {
        const Outcome o = RunJob("prepareDevices", b, "b.state");
        EXPECT_TRUE(o.success) << "B's prepare: " << o.Shown() << SessionsText(Arrays());
        EXPECT_EQ(target, TargetOf(o)) << "B chose another target: the scene shows nothing";
        EXPECT_TRUE(RunJob("snapDevices", b, "b.state").success);
        return PairsOf(target);
    };
    const std::string named = "snaphost catalog claim 5 --array " + std::string(kArray);

    // The delete killed past its terminate, then run again.
    const Outcome prepared = RunJob("prepareDevices", a, "a.state");
    ASSERT_TRUE(prepared.success) << prepared.Shown();
    const std::string target = TargetOf(prepared);
    ASSERT_TRUE(RunJob("snapDevices", a, "a.state").success);
    ASSERT_TRUE(killedAtTheEnd("deleteSnaps"));
    ASSERT_EQ("", PairsOf(target)) << "the kill came before the end";
    std::string bPair = hostBTakes(target);
    Outcome again = RunJob("deleteSnaps", a, "a.state");
    EXPECT_FALSE(again.success) << "A's delete again ended B's copy: " << again.Shown();
    EXPECT_NE(std::string::npos, again.texts.find("[" + named + "] (or one with --target " + target + ")"))
        << again.Shown();
    EXPECT_EQ(bPair, PairsOf(target)) << "A's delete again changed B's copy";
    ASSERT_TRUE(RunJob("deleteSnaps", b, "b.state").success);
    again = RunJob("deleteSnaps", a, "a.state");
    EXPECT_TRUE(again.success) << "the pair is gone: the delete is done. " << again.Shown();
    for (const auto& r : catalogA.pending(5))
        EXPECT_EQ(0, r.flags & OMSO::kPendingEndSent) << "the end stays recorded as sent after the delete";

    // A prepare whose host died before its catalogue, its settle killed past
    // its terminate, then run again.
    ASSERT_TRUE(RunJob("prepareDevices", a, "a.state").success);
    for (const auto& c : catalogA.snapshots()) catalogA.removeSnapshotEverywhere(c.identifier);
    ASSERT_TRUE(killedAtTheEnd("prepareDevices"));
    ASSERT_EQ("", PairsOf(target)) << "the kill came before the settle's end";
    bPair = hostBTakes(target);
    again = RunJob("prepareDevices", a, "a.state");
    EXPECT_FALSE(again.success) << "A's prepare again ended B's copy: " << again.Shown();
    EXPECT_EQ(bPair, PairsOf(target)) << "A's prepare again changed B's copy";
    const std::size_t at = again.texts.find("[snaphost catalog forget 5 --array ");
    ASSERT_NE(std::string::npos, at) << again.Shown();
    EXPECT_NE(std::string::npos, again.texts.find(named)) << again.Shown();
    // It is B's: the user forgets it on A, as the text says; A then prepares
    // a copy of its own, and B's stays.
    const std::string args = again.texts.substr(at + 10, again.texts.find(']', at) - at - 10);
    const omtest::Result r = omtest::run(SNAPHOST_BIN, args + " --catalog " + m_dir.file("catalog.db"));
    ASSERT_EQ(0, r.rc) << args << ": " << r.err;
    again = RunJob("prepareDevices", a, "a.state");
    EXPECT_TRUE(again.success) << again.Shown();
    EXPECT_NE(target, TargetOf(again));
    EXPECT_EQ(bPair, PairsOf(target));
    EXPECT_TRUE(RunJob("revertSnaps", b, "b.state").success) << "B's copy was lost";
}

// The hand-over a refusal names (forget on host A, then adopt on host B) is
// followed after A's prepare took its left sessions up again: the forget
// must refuse, naming A's snapshot and its delete, and change nothing; B,
// following the order the refusal gives, adopts nothing, and A's snapshot
// keeps its sessions alone.
TEST_P(SymapiTwoHostsCase, AHandOverAfterTheLeaverTookItsSessionsUpAgainIsRefused) {
    if (GetParam().type.name != "clone") GTEST_SKIP() << "the clone row shows it";
    const std::string a = m_dir.write("a.json", JobDocument().dump(2));
    json doc = JobDocument();
    doc["hostConfigValues"]["OMSOHost"]["SnapCatalog"] = m_dir.file("hostB.db");
    const std::string b = m_dir.write("b.json", doc.dump(2));
    for (const char* step : {"prepareDevices", "snapDevices", "deleteSnaps"})
        ASSERT_TRUE(RunJob(step, a, "a.state").success) << step;
    const Outcome refused = RunJob("prepareDevices", b, "b.state");
    ASSERT_FALSE(refused.success) << refused.Shown();
    EXPECT_NE(std::string::npos, refused.texts.find("only after that forget succeeded")) << refused.Shown();
    ASSERT_TRUE(RunJob("prepareDevices", a, "a.state").success) << "A takes its sessions up again";
    const std::string rowsA = Rows(m_dir.file("catalog.db"));
    int forgets = 0;
    for (std::size_t at = refused.texts.find("[snaphost catalog forget "); at != std::string::npos;
         at = refused.texts.find("[snaphost catalog forget ", at + 1), ++forgets) {
        std::string args = refused.texts.substr(at + 10, refused.texts.find(']', at) - at - 10);
        args.replace(args.find(" JOB "), 5, " 5 ");
        const omtest::Result r = omtest::run(SNAPHOST_BIN, args + " --catalog " + m_dir.file("catalog.db"));
        EXPECT_EQ(1, r.rc) << args << ": the forget dropped A's catalogued snapshot's pair: " << r.out;
        EXPECT_NE(std::string::npos, r.err.find("snapshot " + std::string(kArray) + "-")) << r.err;
        EXPECT_NE(std::string::npos, r.err.find("deleteSnaps")) << r.err;
    }
    EXPECT_LE(2, forgets) << refused.Shown();
    EXPECT_EQ(rowsA, Rows(m_dir.file("catalog.db"))) << "a refused forget changed A's catalogue";
    const Outcome bAgain = RunJob("prepareDevices", b, "b.state");
    EXPECT_FALSE(bAgain.success) << "B took up A's catalogued copies: " << bAgain.Shown();
}

INSTANTIATE_TEST_SUITE_P(Road, SymapiTwoHostsCase,
                         ::testing::Values(Row{Type{"clone", 28, false}, "twoHosts"},
                                           Row{Type{"vpsnap", 47, false}, "twoHosts"},
                                           Row{Type{"mirror", 4, false}, "twoHosts"},
                                           Row{Type{"snap", 5, false}, "twoHosts"}),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.type.name; });

// A delete whose end went through and whose host died before it recorded
// the delete (killed right after the entry point returned: the state file
// still says snapped and the catalogue holds the entry; or after the state
// file, before the catalogue): host B (a catalogue of its own) prepares and
// snaps on the freed target, the very pair A's snapshot names. A's delete
// again is done with nothing sent: B's copy, catalogue and content stay as
// they are, and A's catalogue and pending record are empty after it.
class SymapiDeleteSeenCase : public SymapiTwoHostsCase {};

TEST_P(SymapiDeleteSeenCase, ADeleteKilledAfterItsEndWasSeenEndsNothingOfTheHostThatTookTheTarget) {
    const std::string a = OneSourceJob("a", 5, 11);
    json doc = json::parse(omtest::readFile(OneSourceJob("b", 5, 11)));
    doc["hostConfigValues"]["OMSOHost"]["SnapCatalog"] = m_dir.file("hostB.db");
    const std::string b = m_dir.write("b.json", doc.dump(2));
    std::string target;
    // byHand: once B snapped, the user drops A's entry (catalog remove
    // --owner 5) and A's record (catalog forget 5): A's state still holds
    // the snapshot, and its steps still act on nothing of B's.
    const struct {
        const char* point;
        bool byHand;
    } scenes[] = {{"entry", false}, {"state", false}, {"entry", true}};
    for (const auto& [point, byHand] : scenes) {
        SCOPED_TRACE(std::string("killed at ") + point + (byHand ? ", entry and record dropped by hand" : ""));
        fs::remove(m_dir.file("a.state"));
        fs::remove(m_dir.file("b.state"));
        const Outcome prepared = RunJob("prepareDevices", a, "a.state");
        ASSERT_TRUE(prepared.success) << prepared.Shown();
        target = TargetOf(prepared);
        ASSERT_TRUE(RunJob("snapDevices", a, "a.state").success);
        // The killed delete runs as a process of its own (the runner's
        // environment names no kill point).
        ::setenv("SNAPHOST_KILL_AFTER_ENTRY", point, 1);
        Strings args = {"run", "deleteSnaps", "--json", "--job", a, "--state", m_dir.file("a.state"), "--plugin",
                        OMSO_PLUGIN};
        if (!m_proxyProgram.empty()) args.insert(args.end(), {"--proxy-program", m_proxyProgram});
        const omtest::Result killed = omtest::run(SNAPHOST_BIN, args);
        ::unsetenv("SNAPHOST_KILL_AFTER_ENTRY");
        ASSERT_EQ(128 + SIGKILL, killed.rc) << killed.out << killed.err;
        OMSO::SnapCatalog catalogA(m_dir.file("catalog.db"));
        catalogA.release(5);  // the host reaps the run that died
        ASSERT_EQ("", PairsOf(target)) << "the delete did not end its pair";
        ASSERT_FALSE(catalogA.snapshots().empty()) << "the kill came after the catalogue";

        const Outcome bPrepared = RunJob("prepareDevices", b, "b.state");
        ASSERT_TRUE(bPrepared.success) << bPrepared.Shown() << SessionsText(Arrays());
        ASSERT_EQ(target, TargetOf(bPrepared)) << "B chose another target: the scene shows nothing";
        ASSERT_TRUE(RunJob("snapDevices", b, "b.state").success);
        const std::string bPair = PairsOf(target), bRows = Rows(m_dir.file("hostB.db"));
        if (byHand) {
            const std::string db = m_dir.file("catalog.db");
            const omtest::Result removed = omtest::run(
                SNAPHOST_BIN, Strings{"catalog", "remove", Identifiers(prepared)[0], "--owner", "5",
                                      "--catalog", db});
            ASSERT_EQ(0, removed.rc) << removed.err;
            const omtest::Result forgot =
                omtest::run(SNAPHOST_BIN, Strings{"catalog", "forget", "5", "--array", kArray, "--catalog", db});
            EXPECT_EQ(0, forgot.rc) << forgot.err;
        }
        // A's revert (its state still says snapped when killed at entry)
        // restores nothing from B's copy.
        const Outcome reverted = RunJob("revertSnaps", a, "a.state");
        EXPECT_FALSE(reverted.success) << "A's revert after its delete: " << reverted.Shown();
        EXPECT_EQ(bPair, PairsOf(target)) << "A's revert used B's copy";
        // Nor does any other step of A act on the pair now at that place.
        for (const char* step : {"mapSnaps", "snapDevices"}) {
            const Outcome o = RunJob(step, a, "a.state");
            EXPECT_FALSE(o.success) << step << " of A after its delete: " << o.Shown();
            EXPECT_NE(std::string::npos, o.texts.find("nothing sent")) << step << ": " << o.texts;
            EXPECT_EQ(bPair, PairsOf(target)) << step << " of A changed B's copy";
        }
        const Outcome again = RunJob("deleteSnaps", a, "a.state");
        EXPECT_TRUE(again.success) << again.Shown();
        EXPECT_EQ(bPair, PairsOf(target)) << "A's delete again changed B's copy";
        EXPECT_EQ(bRows, Rows(m_dir.file("hostB.db"))) << "A's delete again changed B's catalogue";
        EXPECT_EQ("", Rows(m_dir.file("catalog.db"))) << "A's catalogue keeps its deleted snapshot";
        EXPECT_TRUE(RunJob("revertSnaps", b, "b.state").success) << "B's copy was lost";
        ASSERT_TRUE(RunJob("deleteSnaps", b, "b.state").success);
        EXPECT_EQ("", PairsOf(target));
    }
    // An ended row its host never dropped (a host that does not know it)
    // does not pass for the end of the pair the job's next prepare makes
    // again: that snapshot's delete ends its own pair.
    fs::remove(m_dir.file("a.state"));
    OMSO::CatalogReservation ended;
    ended.array = kArray;
    ended.source = "100";
    ended.target = target;
    ended.flags = GetParam().type.engineId | OMSO::kPendingEnded;
    OMSO::SnapCatalog(m_dir.file("catalog.db")).recordPending(5, kArray, {ended});
    const Outcome prepared = RunJob("prepareDevices", a, "a.state");
    ASSERT_TRUE(prepared.success) << prepared.Shown();
    ASSERT_EQ(target, TargetOf(prepared)) << "another pair: the scene shows nothing";
    for (const char* step : {"snapDevices", "deleteSnaps"}) ASSERT_TRUE(RunJob(step, a, "a.state").success) << step;
    EXPECT_EQ("", PairsOf(target)) << "the delete took the stale ended row for its own end";
    EXPECT_EQ("", Rows(m_dir.file("catalog.db")));
}

// Snap and VP snap end their sessions on delete; the snap through a proxy
// host too (the proxy ends the pair, the client's record keeps the end).
INSTANTIATE_TEST_SUITE_P(Road, SymapiDeleteSeenCase,
                         ::testing::Values(Row{Type{"snap", 5, false}, "twoHosts"},
                                           Row{Type{"vpsnap", 47, false}, "twoHosts"},
                                           Row{Type{"snap", 5, false, "proxy"}, "twoHosts"}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return info.param.type.name + (info.param.type.road.empty() ? "" : "_" + info.param.type.road);
                         });

// Who takes up a clone or mirror session a delete left: scenes of two hosts
// and of two jobs of one host on one source, interleaved.
class SymapiTakeUpCase : public SymapiTwoHostsCase {
protected:
    // A one-source job (id, control host) with its own catalogue file.
    std::string Job(const std::string& name, int jobId, int controlHost, const std::string& catalog) {
        json doc = json::parse(omtest::readFile(OneSourceJob(name, jobId, 11)));
        doc["snapshots"][0]["controlHostId"] = controlHost;
        doc["hostConfigValues"]["OMSOHost"]["SnapCatalog"] = catalog;
        return m_dir.write(name + ".json", doc.dump(2));
    }
    std::string Prepared(const std::string& job, const std::string& state) {
        const Outcome o = RunJob("prepareDevices", job, state);
        EXPECT_TRUE(o.success) << o.Shown() << SessionsText(Arrays());
        return TargetOf(o);
    }
    void Step(const char* step, const std::string& job, const std::string& state) {
        const Outcome o = RunJob(step, job, state);
        EXPECT_TRUE(o.success) << step << ": " << o.Shown() << SessionsText(Arrays());
    }
};

// Host A's delete leaves its session; the session is ended on the array
// (by hand) and host B makes and snaps a copy on the same target. A's next
// prepare must not take B's snapped copy as the session A left. Open: the
// array keeps no maker or instance of a session, and A's left row names
// the pair alone, so A recreates B's snapshot; disabled until a left row
// can tell its own session from a later one of the same pair.
TEST_P(SymapiTakeUpCase, DISABLED_ALeftRowOfAnEndedSessionTakesUpNoOtherHostsCopy) {
    if (GetParam().type.name == "vpsnap") GTEST_SKIP() << "a VP snap's delete leaves no session";
    const std::string a = Job("a", 5, 1, m_dir.file("catalog.db")), b = Job("b", 5, 1, m_dir.file("hostB.db"));
    const std::string left = Prepared(a, "a.state");
    Step("snapDevices", a, "a.state");
    Step("deleteSnaps", a, "a.state");
    ASSERT_FALSE(PairsOf(left).empty()) << "the delete left no session";
    m_store->update([&](simarray::State& st, std::vector<json>&) { simarray::terminatePair(st, kArray, "0100", left); });
    const std::string bTarget = Prepared(b, "b.state");
    if (bTarget != left) GTEST_SKIP() << "B chose another target";
    Step("snapDevices", b, "b.state");
    const std::string bPair = PairsOf(bTarget);
    const Outcome again = RunJob("prepareDevices", a, "a.state");
    EXPECT_NE(bTarget, TargetOf(again)) << "A took up B's snapped copy: " << again.Shown();
    EXPECT_EQ(bPair, PairsOf(bTarget)) << "A's prepare changed B's snapped copy";
}

// Two jobs of one host (control hosts 1 and 2) on one source, interleaved:
// neither prepares, snaps or deletes the other's snapped copy.
TEST_P(SymapiTakeUpCase, TwoJobsOfOneHostKeepTheirCopies) {
    const std::string x = Job("x", 5, 1, m_dir.file("catalog.db")), y = Job("y", 7, 2, m_dir.file("catalog.db"));
    Prepared(x, "x.state");
    Step("snapDevices", x, "x.state");
    Step("deleteSnaps", x, "x.state");
    // Y takes up X's left session (this host's; a VP snap's delete leaves
    // none), snaps it.
    const std::string yTarget = Prepared(y, "y.state");
    Step("snapDevices", y, "y.state");
    const std::string yPair = PairsOf(yTarget);
    // X prepares again: not on Y's snapped copy.
    const std::string xTarget = Prepared(x, "x.state");
    EXPECT_NE(yTarget, xTarget);
    EXPECT_EQ(yPair, PairsOf(yTarget)) << "X's prepare changed Y's snapped copy";
    Step("snapDevices", x, "x.state");
    EXPECT_EQ(yPair, PairsOf(yTarget)) << "X's snap changed Y's snapped copy";
    Step("revertSnaps", x, "x.state");
    EXPECT_EQ(yPair, PairsOf(yTarget)) << "X's revert changed Y's snapped copy";
    Step("deleteSnaps", x, "x.state");
    EXPECT_EQ(yPair, PairsOf(yTarget)) << "X's delete changed Y's snapped copy";
    // Y's delete, then host B with its own catalogue: neither left session is B's.
    Step("deleteSnaps", y, "y.state");
    if (GetParam().type.name == "vpsnap") return;  // its deletes leave no session
    const std::string b = Job("b", 5, 1, m_dir.file("hostB.db"));
    const Outcome bPrepared = RunJob("prepareDevices", b, "b.state");
    EXPECT_FALSE(bPrepared.success && (TargetOf(bPrepared) == xTarget || TargetOf(bPrepared) == yTarget))
        << "B took up a session host A left: " << bPrepared.Shown();
    // Both jobs prepare again on the host's left sessions.
    for (const auto& [job, state] : {std::pair{x, "x.state"}, std::pair{y, "y.state"}}) {
        const Outcome o = RunJob("prepareDevices", job, state);
        EXPECT_TRUE(o.success) << o.Shown() << SessionsText(Arrays());
    }
}

// Host B prepares, snaps, then deletes both sources on both targets; after
// each, host A's prepare of one source finds no target of its own: it
// fails, and leaves B's sessions and catalogue as they were.
TEST_P(SymapiTakeUpCase, NoFreeTargetTouchesNoOtherHostsCopy) {
    json doc = JobDocument();
    doc["hostConfigValues"]["OMSOHost"]["SnapCatalog"] = m_dir.file("hostB.db");
    const std::string b = m_dir.write("b.json", doc.dump(2));
    const std::string a = Job("a", 5, 1, m_dir.file("catalog.db"));
    for (const char* step : {"prepareDevices", "snapDevices", "deleteSnaps"}) {
        Step(step, b, "b.state");
        if (GetParam().type.name == "vpsnap" && step == std::string("deleteSnaps")) break;  // no session left
        const std::string states = [&] {
            std::string out;
            for (const std::string& x : PairStates(Arrays())) out += x + "; ";
            return out;
        }(), rows = Rows(m_dir.file("hostB.db"));
        const Outcome o = RunJob("prepareDevices", a, "a.state");
        std::string after;
        for (const std::string& x : PairStates(Arrays())) after += x + "; ";
        EXPECT_FALSE(o.success) << "after B's " << step << ": " << o.Shown();
        EXPECT_EQ(states, after) << "after B's " << step << ": A's prepare changed B's sessions: " << o.Shown();
        EXPECT_EQ(rows, Rows(m_dir.file("hostB.db")));
        if (o.success) Step("deleteSnaps", a, "a.state");
    }
}

// The host's catalogue fails its reads or writes of recorded pairs (the
// first N of them) in a delete that leaves its sessions, or in the prepare
// that takes them up: the step fails or works; either way the clean step
// again works, and the prepare after it takes up the sessions the delete
// left (no command needed: nothing but this host ever made them).
TEST_P(SymapiTakeUpCase, ACatalogueFaultAroundTheLeftRows) {
    if (!GetParam().type.road.empty()) GTEST_SKIP() << "the direct rows show it";
    for (const char* step : {"prepareDevices", "snapDevices"}) ASSERT_TRUE(Run(step).success) << step;
    const std::set<Session> snapped = Sessions(Arrays());
    Checkpoint();
    ASSERT_TRUE(Run("deleteSnaps").success);
    for (const char* faulted : {"deleteSnaps", "prepareDevices"})
        for (const char* op : {"op4", "op5", "op6"})
            for (int n = 1; n <= 4; ++n) {
                Restore();
                if (std::string(faulted) == "prepareDevices") {
                    ASSERT_TRUE(Run("deleteSnaps").success);
                }
                OMSO::SnapCatalog(m_dir.file("catalog.db")).setFault(op, 60321, "catalogue offline", n);
                const Outcome o = Run(faulted);
                OMSO::SnapCatalog(m_dir.file("catalog.db")).clearFaults();
                const std::string at = std::string(faulted) + " " + op + " x" + std::to_string(n) + ": ";
                if (!o.success) {
                    const Outcome again = Run(faulted);
                    EXPECT_TRUE(again.success) << at << "again: " << again.Shown();
                }
                if (std::string(faulted) == "deleteSnaps") {
                    const Outcome p = Run("prepareDevices");
                    EXPECT_TRUE(p.success) << at << "the prepare after it: " << p.Shown();
                }
                EXPECT_EQ(snapped, Sessions(Arrays())) << at << "a copy made beside the left sessions";
                const Outcome sn = Run("snapDevices");
                EXPECT_TRUE(sn.success) << at << "snap: " << sn.Shown();
                const Outcome d = Run("deleteSnaps");
                EXPECT_TRUE(d.success) << at << "delete: " << d.Shown();
            }
}

// A one-source prepare killed at each of its calls (a free target to
// spare): the prepare again either takes up the copy the killed run made
// or refuses naming the claim; it never makes a second copy beside one the
// job's record names.
TEST_P(SymapiTakeUpCase, AKilledPrepareLeavesNoSecondCopy) {
    if (!GetParam().type.road.empty()) GTEST_SKIP() << "the direct rows show it";
    m_job = Job("x", 5, 1, m_dir.file("catalog.db"));
    m_store->clearJournal();
    Checkpoint();
    ASSERT_TRUE(Run("prepareDevices").success);
    std::vector<std::pair<std::string, int>> positions;
    std::map<std::string, int> seen;
    for (const json& line : Journal())
        if (!line.contains("via")) positions.push_back({line.value("fn", ""), seen[line.value("fn", "")]++});
    for (const auto& [fn, skip] : positions) {
        Restore();
        AddFault(fn, 0, skip, true);
        const Outcome killed = Run("prepareDevices");
        simarray::Controller(*m_store).clearFaults();
        if (killed.rc != 128 + SIGKILL) continue;
        const std::string at = fn + " --skip " + std::to_string(skip) + ": ";
        const std::set<Session> left = Sessions(Arrays());
        Outcome again = Run("prepareDevices");
        if (Claimed(again, Arrays())) again = Run("prepareDevices");
        EXPECT_TRUE(again.success) << at << again.Shown();
        const auto targets = [](const std::set<Session>& all) {
            std::set<std::string> out;
            for (const Session& x : all) out.insert(std::get<2>(x));
            return out.size();
        };
        EXPECT_LE(targets(Sessions(Arrays())), std::max<std::size_t>(targets(left), 1u))
            << at << "a second copy beside the killed run's: " << SessionsText(Arrays()) << " | "
            << Rows(m_dir.file("catalog.db"));
    }
}

INSTANTIATE_TEST_SUITE_P(Road, SymapiTakeUpCase,
                         ::testing::Values(Row{Type{"clone", 28, false}, "takeUp"},
                                           Row{Type{"mirror", 4, false}, "takeUp"},
                                           Row{Type{"vpsnap", 47, false}, "takeUp"},
                                           Row{Type{"clone", 28, false, "proxy"}, "takeUp"},
                                           Row{Type{"mirror", 4, false, "proxy"}, "takeUp"}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return info.param.type.name + (info.param.type.road.empty() ? "" : "_" + info.param.type.road);
                         });

// The lifecycle twice on both SRDF sides and through a proxy host: the
// second round takes up the sessions the first round's deletes left.
class SymapiTwiceCase : public SymapiSrdfRoadCase {};

// Between the rounds, on every road, the deletes run again and a revert
// after the delete send nothing (through the proxy, to the replica): the
// deletes are "already deleted" and succeed, the revert fails saying so;
// no call reaches an array and its sessions stay.
TEST_P(SymapiTwiceCase, TheSecondRoundWorks) {
    const Strings& steps = StepsOf(GetParam().type.road);
    for (int round = 0; round < 2; ++round) {
        for (const std::string& step : steps) {
            const Outcome o = Run(step);
            EXPECT_TRUE(o.success) << "round " << round << " " << step << ": " << o.Shown() << SessionsText(Arrays());
        }
        if (round != 0) continue;
        const std::set<Session> left = Sessions(Arrays());
        m_store->clearJournal();
        for (const std::string& step : steps) {
            if (step.find("delete") != 0) continue;
            const Outcome again = Run(step);
            EXPECT_TRUE(again.success) << step << " again: " << again.Shown();
            EXPECT_NE(std::string::npos, again.err.find("already deleted")) << again.err;
        }
        const Outcome revert = Run("revertSnaps");
        EXPECT_EQ(1, revert.rc) << revert.Shown();
        EXPECT_NE(std::string::npos, revert.err.find("already deleted")) << revert.err;
        EXPECT_TRUE(Journal().empty()) << Journal().size() << " calls";
        EXPECT_EQ(left, Sessions(Arrays()));
    }
    EXPECT_EQ(0u, UnheldRecorded());
}

// Each delete of the lifecycle killed at each of its calls (after its
// sessions were left, before they were recorded as left, too): the delete
// again works, and the next round of the lifecycle works and ends with the
// sessions a clean lifecycle leaves.
TEST_P(SymapiTwiceCase, AKilledDeleteLeavesTheNextRoundItsSessions) {
    if (GetParam().type.road == "proxy") GTEST_SKIP() << "the proxy kill rows show it";
    const Strings& steps = StepsOf(GetParam().type.road);
    for (const std::string& killedStep : steps) {
        if (killedStep.rfind("delete", 0) != 0) continue;
        std::vector<std::pair<std::string, int>> positions;
        std::set<Session> cleanEnd;
        fs::remove(m_dir.file("catalog.db"));
        fs::remove(m_dir.file("job.state"));
        fs::remove(m_dir.file("remote.state"));
        json scenario = Scenario(false);
        if (Srdf()) AddReplica(scenario, GetParam().type.road == "srdfa");
        simarray::Controller(*m_store).seed(scenario);
        for (const std::string& step : steps) {
            if (step == killedStep) {
                m_store->clearJournal();
                Checkpoint();
            }
            ASSERT_TRUE(Run(step).success) << step;
            if (step == killedStep) {
                std::map<std::string, int> seen;
                for (const json& line : Journal())
                    if (!line.contains("via")) positions.push_back({line.value("fn", ""), seen[line.value("fn", "")]++});
            }
        }
        cleanEnd = Sessions(Arrays());
        for (const auto& [fn, skip] : positions) {
            Restore();
            AddFault(fn, 0, skip, true);
            const Outcome killed = Run(killedStep);
            simarray::Controller(*m_store).clearFaults();
            const std::string at = killedStep + " killed at " + fn + " --skip " + std::to_string(skip) + ": ";
            if (killed.rc != 128 + SIGKILL) continue;
            const Outcome again = Run(killedStep);
            EXPECT_TRUE(again.success) << at << "again: " << again.Shown();
            const auto rest = std::find(steps.begin(), steps.end(), killedStep) + 1;
            for (auto s = rest; s != steps.end(); ++s) EXPECT_TRUE(Run(*s).success) << at << *s;
            for (const std::string& step : steps) {
                const Outcome o = Run(step);
                EXPECT_TRUE(o.success) << at << "next round " << step << ": " << o.Shown() << SessionsText(Arrays());
            }
            EXPECT_EQ(cleanEnd, Sessions(Arrays())) << at << SessionsText(Arrays());
            EXPECT_EQ(0u, UnheldRecorded()) << at;
        }
    }
}

// A prepare deleted before any snap leaves a precopied clone (a mirror pair
// being established): the prepare again takes it up, and the lifecycle works.
TEST_P(SymapiTwiceCase, APreparedCopyDeletedUnsnappedIsTakenUpAgain) {
    const Strings& steps = StepsOf(GetParam().type.road);
    for (const std::string& step : steps)
        if (step.rfind("prepare", 0) == 0) {
            ASSERT_TRUE(Run(step).success) << step;
        }
    const std::set<Session> prepared = Sessions(Arrays());
    for (const std::string& step : steps)
        if (step.rfind("delete", 0) == 0) {
            ASSERT_TRUE(Run(step).success) << step;
        }
    for (int round = 0; round < 2; ++round)
        for (const std::string& step : steps) {
            const Outcome o = Run(step);
            EXPECT_TRUE(o.success) << "round " << round << " " << step << ": " << o.Shown() << SessionsText(Arrays());
        }
    EXPECT_EQ(prepared, Sessions(Arrays())) << SessionsText(Arrays());
    EXPECT_EQ(0u, UnheldRecorded());
}

// A one-source local prepare killed right after its clone creation call
// (a free target to spare): the prepare again makes no second copy beside
// the one the killed run may have made; it refuses, touching nothing, and
// names the claim. Claimed, the copy is taken up and both sides snap.
TEST_P(SymapiTwiceCase, AKilledOneSourcePrepareThenBothSides) {
    if (GetParam().type.road != "srdf") GTEST_SKIP() << "the SRDF row shows it";
    m_job = OneSourceJob("x", 5, 11);
    json remote = json::parse(omtest::readFile(m_remoteJob));
    remote["snapshots"].erase(1);
    m_remoteJob = m_dir.write("remote1.json", remote.dump(2));
    AddFault("SymDevListBcvControl", 0, 1, true);
    const Outcome killed = Run("prepareDevices");
    simarray::Controller(*m_store).clearFaults();
    ASSERT_EQ(128 + SIGKILL, killed.rc) << killed.Shown();
    const json left = Arrays();
    const Outcome refused = Run("prepareDevices");
    EXPECT_FALSE(refused.success) << refused.Shown() << SessionsText(Arrays());
    EXPECT_EQ(left, Arrays()) << SessionsText(Arrays());
    ASSERT_TRUE(Claimed(refused, left)) << refused.Shown();
    for (const char* step : {"prepareDevices", "prepareRemoteSnaps", "snapDevices", "deleteSnaps", "deleteRemoteSnaps"}) {
        const Outcome o = Run(step);
        EXPECT_TRUE(o.success) << step << ": " << o.Shown() << SessionsText(Arrays());
    }
    EXPECT_EQ(Sessions(left).size() + 2, Sessions(Arrays()).size()) << "one local, one remote copy: "
                                                                    << SessionsText(Arrays());
}

// Two hosts, one source, each with its local and remote job, the whole
// lifecycle in turn (A, then B): every step works, or fails naming the
// host commands that let it go on.
TEST_P(SymapiTwiceCase, TwoHostsOnOneReplicatedSource) {
    if (!Srdf()) GTEST_SKIP() << "the SRDF rows show it";
    struct Host {
        std::string local, remote, prefix, catalog;
    } hosts[2];
    for (int h = 0; h < 2; ++h) {
        hosts[h].prefix = h == 0 ? "a" : "b";
        hosts[h].catalog = m_dir.file(h == 0 ? "catalog.db" : "hostB.db");
        for (bool remote : {false, true}) {
            json doc = JobDocument(remote);
            doc["snapshots"].erase(1);
            doc["hostConfigValues"]["OMSOHost"]["SnapCatalog"] = hosts[h].catalog;
            (remote ? hosts[h].remote : hosts[h].local) =
                m_dir.write(hosts[h].prefix + (remote ? "r" : "") + ".json", doc.dump(2));
        }
    }
    for (int h = 0; h < 2; ++h)
        for (const std::string& step : StepsOf(GetParam().type.road)) {
            const Host& me = hosts[h];
            const bool remote = RemoteJobStep(step);
            const auto run = [&] {
                return RunJob(step, remote ? me.remote : me.local, me.prefix + (remote ? "r.state" : ".state"));
            };
            Outcome o = run();
            if (!o.success) {
                EXPECT_NE(std::string::npos, o.texts.find("[snaphost catalog ")) << me.prefix << " " << step << ": "
                                                                                  << o.Shown() << SessionsText(Arrays());
                for (std::size_t at = o.texts.find("[snaphost catalog "); at != std::string::npos;
                     at = o.texts.find("[snaphost catalog ", at + 1)) {
                    std::string args = o.texts.substr(at + 10, o.texts.find(']', at) - at - 10);
                    if (args.find(" JOB ") != std::string::npos) args.replace(args.find(" JOB "), 5, remote ? " 6 " : " 5 ");
                    const bool mine = args.rfind("catalog adopt", 0) == 0 || args.rfind("catalog claim", 0) == 0;
                    omtest::run(SNAPHOST_BIN, args + " --catalog " + (mine ? me.catalog : hosts[1 - h].catalog));
                }
                o = run();
                EXPECT_TRUE(o.success) << me.prefix << " " << step << " after the commands: " << o.Shown()
                                       << SessionsText(Arrays());
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Road, SymapiTwiceCase,
                         ::testing::Values(Row{Type{"clone", 28, false}, "twice"},
                                           Row{Type{"mirror", 4, false}, "twice"},
                                           Row{Type{"clone", 28, false, "srdf"}, "twice"},
                                           Row{Type{"clone", 28, false, "srdfa"}, "twice"},
                                           Row{Type{"clone", 28, false, "proxy"}, "twice"},
                                           Row{Type{"mirror", 4, false, "proxy"}, "twice"}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return info.param.type.name + (info.param.type.road.empty() ? "" : "_" + info.param.type.road);
                         });

// Both SRDF jobs through proxy host "proxyA" (SRDF/A, clone): the proxy
// serves every request, and one of them, in turn each request of the
// lifecycle, is served but its answer dropped. The step that sent it must
// fail saying that no answer came from the proxy host, never "Default
// error"; the step again and the rest of the lifecycle then work and leave
// what the clean lifecycle leaves.
class SymapiSrdfProxyCase : public SymapiSrdfRoadCase {
protected:
    void ThroughTheProxy() {
        const std::string empty = m_dir.file("client-home");
        fs::create_directories(empty);
        json proxy = {{"jobId", 9},
                      {"hostConfigValues", HostConfigValues(m_home)},
                      {"arrays", json::object()},
                      {"serveArray", kArray}};
        if (m_smis.Running()) proxy["snapConfig"] = {{"SMCONFIG_NAME_SMIS_SERVER_PORT", m_smis.Port()}};
        for (std::string* path : {&m_job, &m_remoteJob}) {
            json doc = json::parse(std::ifstream(*path));
            doc["hostConfigValues"] = HostConfigValues(empty);
            for (auto& x : doc["snapshots"]) {
                x["snapConfig"]["SMCONFIG_NAME_REMOTE_SNAP_MA"] = "proxyA";
                for (const auto& [id, text] : x["arrays"].items()) proxy["arrays"][id] = text;
            }
            doc["proxies"] = {{"proxyA", m_dir.file("proxyA.json")}};
            std::ofstream(*path) << doc.dump(2);
        }
        std::ofstream(m_dir.file("proxyA.json")) << proxy.dump(2);
        // The proxy program: counts the requests; the one whose number the
        // file "silent" holds is served, its answer dropped.
        m_proxyProgram = m_dir.file("proxy.sh");
        std::ofstream(m_proxyProgram) << "#!/bin/sh\nd='" << m_dir.path() << "'\n"
                                      << "n=$(( $(cat \"$d/count\" 2>/dev/null || echo 0) + 1 ))\n"
                                      << "echo $n > \"$d/count\"\n"
                                      << "if [ \"$n\" = \"$(cat \"$d/silent\" 2>/dev/null)\" ]; then\n"
                                      << "  '" << SNAPHOST_BIN << "' \"$@\" >/dev/null; exit 0\nfi\n"
                                      << "exec '" << SNAPHOST_BIN << "' \"$@\"\n";
        fs::permissions(m_proxyProgram, fs::perms::owner_all);
    }
    int Requests() {
        std::ifstream in(m_dir.file("count"));
        int n = 0;
        in >> n;
        return n;
    }
    void Silence(int request) {
        fs::remove(m_dir.file("count"));
        std::ofstream(m_dir.file("silent")) << request;
    }
};

TEST_P(SymapiSrdfProxyCase, EveryRequestWithoutAnAnswerSaysSo) {
    ThroughTheProxy();
    const Strings& steps = StepsOf(GetParam().type.road);
    m_store->clearJournal();
    Checkpoint();
    Silence(0);
    std::vector<int> lastOf;  // the last request of each step
    for (const std::string& step : steps) {
        const Outcome o = Run(step);
        ASSERT_TRUE(o.success) << "clean " << step << ": " << o.Shown() << "\n" << o.err;
        lastOf.push_back(Requests());
    }
    const std::set<Session> cleanEnd = Sessions(Arrays());
    const std::size_t cleanPending = PendingRecorded();
    std::map<std::string, int> verdicts;
    std::vector<std::string> findings;
    for (int request = 1; request <= lastOf.back(); ++request) {
        Restore();
        Silence(request);
        std::size_t k = 0;
        while (lastOf[k] < request) ++k;
        std::string verdict = "held", detail;
        for (std::size_t i = 0; i < steps.size() && verdict == "held"; ++i) {
            const Outcome o = Run(steps[i]);
            if (i != k) {
                if (!o.success) verdict = steps[i] + " fails", detail = o.Shown();
                continue;
            }
            if (o.success) continue;  // a request whose failure the step bears (a log line)
            if (o.texts.find("no answer came from the proxy host") == std::string::npos ||
                o.texts.find("Default error") != std::string::npos) {
                verdict = "failure without the proxy's end", detail = o.Shown();
                continue;
            }
            std::ofstream(m_dir.file("silent")) << 0;
            Outcome again = Run(steps[i]);
            // A creation whose answer never came leaves its pairs to the
            // user's claim: the user, who knows the job made them, runs it.
            if (!again.success && Claimed(again, Arrays())) again = Run(steps[i]);
            if (!again.success) verdict = steps[i] + " fails again", detail = again.Shown();
        }
        if (verdict == "held" && Sessions(Arrays()) != cleanEnd)
            verdict = "sessions left", detail = SessionsText(Arrays());
        if (verdict == "held" && PendingRecorded() != cleanPending) verdict = "pairs left recorded";
        ++verdicts[verdict];
        if (verdict != "held")
            findings.push_back("  request " + std::to_string(request) + " (" + steps[k] + "): " + verdict + " — " +
                               detail);
    }
    Restore();
    std::cout << "[sweep] " << RowName(GetParam()) << " proxy silent at each of " << lastOf.back()
              << " requests: held " << verdicts["held"] << " (" << m_runSeconds << " s in " << m_runs
              << " snaphost runs)\n";
    for (const std::string& f : findings) std::cout << f << "\n";
    EXPECT_TRUE(findings.empty()) << "findings, listed above";
}

INSTANTIATE_TEST_SUITE_P(Road, SymapiSrdfProxyCase,
                         ::testing::Values(Row{Type{"clone", 28, false, "srdfa"}, "lifecycle"}),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.type.name + "_srdfa"; });

// A proxy of an earlier version never reads the guard of a settle's
// deletion and ends the pair whatever its state. The remote prepare's
// creation is served but its answer lost (its pairs stay recorded); one of
// the copies is then activated by another party, and the user claims the
// pairs as the job's (nothing else shows who made them). The remote prepare
// again through that proxy may not count its answer ("not judged") as
// ended: it fails saying the proxy did not guard the end, and the pairs stay
// recorded; through a current proxy it then works.
class SymapiSrdfEarlierProxyCase : public SymapiSrdfProxyCase {
protected:
    void EarlierProxy(bool earlier) {
        json proxy = json::parse(std::ifstream(m_dir.file("proxyA.json")));
        proxy["ignoresDeleteGuard"] = earlier;
        std::ofstream(m_dir.file("proxyA.json")) << proxy.dump(2);
    }
};

TEST_P(SymapiSrdfEarlierProxyCase, APeerThatCannotGuardIsNotTrustedTo) {
    ThroughTheProxy();
    Silence(0);
    ASSERT_TRUE(Run("prepareDevices").success);
    AddFault("SymLdevListBcvControl", 0, 0, true);  // the proxy dies after the creation
    const Outcome lost = Run("prepareRemoteSnaps");
    simarray::Controller(*m_store).clearFaults();
    ASSERT_FALSE(lost.success) << lost.Shown();
    const std::size_t recorded = PendingRecorded();
    ASSERT_LT(0u, recorded) << SessionsText(Arrays());
    m_store->update([](simarray::State& st, std::vector<json>&) {
        simarray::setPairState(st, kRemoteArray, "1100", "1400", 3, 0, "snap");  // CopyOnWrite
    });
    // Killed between its creation and its mark: the prepare again leaves
    // the pairs and names the claim, which the user runs once checked.
    const json left = Arrays();
    const Outcome refused = Run("prepareRemoteSnaps");
    EXPECT_EQ(left, Arrays()) << "a pair whose maker is unknown was touched: " << refused.Shown();
    ASSERT_TRUE(Claimed(refused, left)) << refused.Shown();
    EarlierProxy(true);
    const Outcome earlier = Run("prepareRemoteSnaps");
    EXPECT_FALSE(earlier.success) << earlier.Shown();
    EXPECT_NE(std::string::npos, earlier.texts.find("did not guard the end of the copy pair")) << earlier.texts;
    // Every later prepare through that proxy fails the same way: the text
    // names the forget that clears the pair from the record.
    EXPECT_NE(std::string::npos, earlier.texts.find("[snaphost catalog forget ")) << earlier.texts;
    EXPECT_NE(std::string::npos, earlier.texts.find(" --target ")) << earlier.texts;
    EXPECT_EQ(recorded, PendingRecorded()) << "a pair the proxy did not judge left the record";
    EarlierProxy(false);
    const Outcome current = Run("prepareRemoteSnaps");
    EXPECT_TRUE(current.success) << current.Shown() << SessionsText(Arrays());
}

INSTANTIATE_TEST_SUITE_P(Road, SymapiSrdfEarlierProxyCase,
                         ::testing::Values(Row{Type{"snap", 5, false, "srdf"}, "settle"}),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.type.name + "_srdf"; });

// ---- A failed snap, then the host's prepare again without a delete --------
// Each cycle: prepare, a snap whose activation fails, the prepare again. That
// prepare either takes the earlier snapshots up (then the catalogue names
// only the identifiers it gave) or refuses, naming them and that a delete
// comes first (then the delete must remove them and the prepare work). Then
// a clean snap. Three cycles; after the last, the delete leaves no catalogue
// entry and no more sessions than a clean prepare, snap and delete leave.
class SymapiCycleSweep : public SymapiFaultSweep {
protected:
    std::vector<std::string> Catalogued() {
        std::vector<std::string> ids;
        if (!fs::exists(m_dir.file("catalog.db"))) return ids;
        for (const auto& c : OMSO::SnapCatalog(m_dir.file("catalog.db")).snapshots()) ids.push_back(c.identifier);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    static std::vector<std::string> Identifiers(const Outcome& o) {
        std::vector<std::string> ids;
        for (const auto& x : o.snaps)
            if (x.contains("metadata") && !x["metadata"].value("0", std::string()).empty())
                ids.push_back(x["metadata"].value("0", std::string()));
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    void Cycle() {
        for (const char* step : {"prepareDevices", "snapDevices", "deleteSnaps"})
            ASSERT_TRUE(Run(step).success) << "clean " << step;
        const std::size_t cleanLeft = Sessions(Arrays()).size();
        for (int cycle = 1; cycle <= 3; ++cycle) {
            const std::string at = "cycle " + std::to_string(cycle) + ": ";
            const Outcome prepared = Run("prepareDevices");
            ASSERT_TRUE(prepared.success) << at << "prepare: " << prepared.Shown();
            const std::vector<std::string> earlier = Identifiers(prepared);
            AddFault("SymDevListBcvControl", 90011, 0);
            const Outcome snapped = Run("snapDevices");
            ASSERT_FALSE(snapped.success) << at << "the faulted snap succeeded";
            simarray::Controller(*m_store).clearFaults();
            const Outcome again = Run("prepareDevices");
            if (again.success) {
                EXPECT_EQ(Identifiers(again), Catalogued())
                    << at << "the prepare again left the earlier snapshots catalogued; pairs: " << SessionsText(Arrays());
            } else {
                for (const std::string& id : earlier) {
                    EXPECT_NE(std::string::npos, again.texts.find(id)) << at << "the refusal does not name " << id;
                }
                EXPECT_TRUE(faultsweep::detail::HoldsWord(again.texts, "delete")) << at << again.texts;
                const Outcome deleted = Run("deleteSnaps");
                ASSERT_TRUE(deleted.success) << at << "delete: " << deleted.Shown();
                EXPECT_TRUE(Catalogued().empty()) << at << "the delete left catalogue entries";
                const Outcome fresh = Run("prepareDevices");
                ASSERT_TRUE(fresh.success) << at << "prepare after the delete: " << fresh.Shown();
            }
            const Outcome snap = Run("snapDevices");
            ASSERT_TRUE(snap.success) << at << "snap: " << snap.Shown();
            const Outcome deleted = Run("deleteSnaps");
            ASSERT_TRUE(deleted.success) << at << "delete: " << deleted.Shown();
            EXPECT_TRUE(Catalogued().empty()) << at << "catalogue entries after the delete";
            EXPECT_LE(Sessions(Arrays()).size(), cleanLeft) << at << "sessions left: " << SessionsText(Arrays());
        }
    }
};

TEST_P(SymapiCycleSweep, PrepareAgainAfterFailedSnap) { Cycle(); }

INSTANTIATE_TEST_SUITE_P(Road, SymapiCycleSweep,
                         ::testing::Values(Row{Type{"clone", 28, false}, "cycle"}, Row{Type{"snap", 5, false}, "cycle"},
                                           Row{Type{"vpsnap", 47, false}, "cycle"},
                                           Row{Type{"mirror", 4, false}, "cycle"}),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.type.name; });

// ==== Other hosts and jobs on the same array and sources ====================
// (A block of its own; the SRDF and proxy rows above are another's.)
// Host A (the sweep's job: job 5, control host 1, its catalogue) prepares
// the two sources and fails or dies between its record and its next run;
// then a neighbour prepares the same sources on the same array and gets the
// targets A's record names: another host (its own catalogue, the same job
// id) or another job of A's host (job 7 under control host 2, the same
// catalogue). A's prepare again may refuse or fail, but must change no
// session and no catalogue entry of the neighbour, and the neighbour's snap
// and delete must then work. Rows, "<neighbour>_<what A did>":
//   failed        its creation failed (90011): what it did not make leaves
//                 its record at once;
//   killedBefore  killed right after the call before its creation: its
//                 record names pairs it never made;
//   madeEndedSince (another job only) its prepare returned but its host
//                 died before its catalogue, and the sessions were ended
//                 since: the record marks the pairs made, the neighbour's
//                 catalogue (of another control host) holds them now.
class SymapiNeighbourCase : public SymapiCrashSweep {
protected:
    struct Party {
        std::string job, state, catalog;
        int controlHost;
    };
    Party Neighbour(bool otherHost) {
        json doc = JobDocument();
        const int controlHost = otherHost ? 1 : 2;
        doc["jobId"] = otherHost ? 5 : 7;
        for (auto& x : doc["snapshots"]) x["controlHostId"] = controlHost;
        const std::string catalog = m_dir.file(otherHost ? "hostB.db" : "catalog.db");
        doc["hostConfigValues"]["OMSOHost"]["SnapCatalog"] = catalog;
        return {m_dir.write("neighbour.json", doc.dump(2)), "neighbour.state", catalog, controlHost};
    }
    // The neighbour's catalogue entries (of its control host), each with
    // its pair as the array shows it (null when there is none).
    json Holdings(const Party& b) {
        json out = json::array();
        if (!fs::exists(b.catalog)) return out;
        const json arrays = Arrays();
        for (const auto& c : OMSO::SnapCatalog(b.catalog).snapshots(-1, {b.controlHost})) {
            const std::string& id = c.identifier;
            const std::size_t first = id.find('-'), last = id.rfind('-');
            const std::string source = OMSO::normaliseDeviceName(id.substr(first + 1, last - first - 1));
            const std::string target = OMSO::normaliseDeviceName(id.substr(last + 1));
            json pair = nullptr;
            for (const auto& p : arrays[kArray]["snapPairs"])
                if (OMSO::normaliseDeviceName(p.value("source", "")) == source &&
                    OMSO::normaliseDeviceName(p.value("target", "")) == target)
                    pair = p;
            out.push_back({{"id", id}, {"engine", c.engineId}, {"pair", pair}});
        }
        return out;
    }
    // The position of the call right before the prepare's creation, from a
    // clean run (the SAN then put back).
    std::pair<std::string, int> BeforeCreation() {
        m_store->clearJournal();
        Checkpoint();
        EXPECT_TRUE(Run("prepareDevices").success);
        std::pair<std::string, int> before;
        std::map<std::string, int> seen;
        for (const json& line : Journal()) {
            const std::string fn = line.value("fn", "");
            if (line.contains("via")) continue;
            if (fn == "SymDevListBcvControl") break;
            before = {fn, seen[fn]++};
        }
        Restore();
        return before;
    }
    void Scene() {
        const std::string& row = GetParam().step;
        const bool otherHost = row.rfind("host_", 0) == 0;
        const std::string what = row.substr(row.find('_') + 1);
        const Party b = Neighbour(otherHost);
        if (what == "killedBefore") {
            const auto [fn, skip] = BeforeCreation();
            ASSERT_FALSE(fn.empty());
            AddFault(fn, 0, skip, true);
        } else if (what == "failed") {
            AddFault("SymDevListBcvControl", 90011, 0);
        }
        const Outcome a = Run("prepareDevices");
        simarray::Controller(*m_store).clearFaults();
        ASSERT_EQ(what == "madeEndedSince", a.success) << a.Shown();
        OMSO::SnapCatalog catalogA(m_dir.file("catalog.db"));
        if (what == "madeEndedSince") {
            // The host died before its catalogue; the sessions were ended since.
            for (const auto& c : catalogA.snapshots()) catalogA.removeSnapshotEverywhere(c.identifier);
            m_store->update([](simarray::State& st, std::vector<json>&) {
                simarray::terminatePair(st, kArray, "0100", "0400");
                simarray::terminatePair(st, kArray, "0101", "0401");
            });
        }
        // The host reaps a run that died: its reservations are released.
        catalogA.release(5);
        // A failed creation's pairs leave the record at once; the others stay.
        ASSERT_EQ(what == "failed", PendingRecorded() == 0) << SessionsText(Arrays());
        const Outcome prepared = RunJob("prepareDevices", b.job, b.state);
        ASSERT_TRUE(prepared.success) << "the neighbour's prepare: " << prepared.Shown() << SessionsText(Arrays());
        const json held = Holdings(b);
        ASSERT_EQ(2u, held.size()) << held.dump();
        const Outcome again = Run("prepareDevices");
        EXPECT_EQ(held, Holdings(b)) << "A's prepare again changed the neighbour's snapshots: " << again.Shown()
                                     << "\n" << SessionsText(Arrays());
        EXPECT_TRUE(again.success || !again.texts.empty()) << again.Shown();
        for (const auto& x : again.success ? again.snaps : json::array())
            for (const auto& h : held)
                if (x.contains("metadata")) {
                    EXPECT_NE(h["id"], x["metadata"].value("0", std::string())) << "A names the neighbour's snapshot";
                }
        for (const char* step : {"snapDevices", "deleteSnaps"}) {
            const Outcome o = RunJob(step, b.job, b.state);
            EXPECT_TRUE(o.success) << "the neighbour's " << step << ": " << o.Shown() << SessionsText(Arrays());
        }
        std::cout << "[sweep] neighbour " << row << ": A again " << (again.success ? "prepared" : "refused: ")
                  << again.texts << " (" << m_runSeconds << " s in " << m_runs << " snaphost runs)\n";
    }
};

TEST_P(SymapiNeighbourCase, NeighboursSessionsAndCatalogueStayAsTheyAre) { Scene(); }

INSTANTIATE_TEST_SUITE_P(Road, SymapiNeighbourCase,
                         ::testing::Values(Row{Type{"snap", 5, false}, "host_failed"},
                                           Row{Type{"snap", 5, false}, "host_killedBefore"},
                                           Row{Type{"vpsnap", 47, false}, "host_killedBefore"},
                                           Row{Type{"snap", 5, false}, "job_failed"},
                                           Row{Type{"snap", 5, false}, "job_killedBefore"},
                                           Row{Type{"snap", 5, false}, "job_madeEndedSince"}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return info.param.type.name + "_" + info.param.step;
                         });

// A snapshot its host never catalogued (the host died after the prepare's
// state file, before its catalogue), then snapped: the prepare again refuses
// it (activated but not in the catalogue). Its delete is then killed right
// after each of its calls, fails once at its terminate, or the refused
// prepare's record write fails. Whatever is left: an activated session no
// catalogue names stays recorded, the prepare again refuses it (never takes
// other targets over it), and the delete again ends it and empties the record.
class SymapiRefusedDeleteSweep : public SymapiCrashSweep {
protected:
    // Activated sessions no catalogue names, as "source->target".
    Strings LeftActivated() {
        Strings out;
        const json arrays = Arrays();
        for (const auto& p : arrays[kArray]["snapPairs"])
            if (p.value("state", 0) != 6)
                out.push_back(OMSO::normaliseDeviceName(p.value("source", "")) + "->" +
                              OMSO::normaliseDeviceName(p.value("target", "")));
        return out;
    }
    std::set<std::string> RecordedPairs() {
        std::set<std::string> out;
        for (const auto& r : OMSO::SnapCatalog(m_dir.file("catalog.db")).pending(5))
            if ((r.flags & 0x10000) == 0) out.insert(r.source + "->" + r.target);
        return out;
    }
    // Refused as an uncatalogued snapshot, or, after a delete that died
    // between its record that the end is sent and the end, as a pair whose
    // end was sent and that shows again (nothing proves it the job's).
    static bool Refused(const Outcome& o) {
        return !o.success && (o.texts.find("was activated but is not in the snapshot catalogue") != std::string::npos ||
                              o.texts.find("whose end an earlier run of this job sent") != std::string::npos);
    }
    // After a delete that failed or died: the verdict.
    std::string AfterDelete() {
        const Strings left = LeftActivated();
        const std::set<std::string> recorded = RecordedPairs();
        for (const std::string& pair : left)
            if (!recorded.count(pair)) return "an activated session named by nothing";
        const Outcome again = Run("prepareDevices");
        if (!left.empty() && !Refused(again)) {
            m_detail = "\n      again: " + again.Shown();
            return "the prepare again did not refuse what is left";
        }
        if (left.empty() && again.success) return "held";
        // The delete again refuses such a pair too, naming the claim: the
        // user, who knows the job made it, runs it.
        Outcome deleted = Run("deleteSnaps");
        if (!deleted.success && Claimed(deleted, Arrays())) deleted = Run("deleteSnaps");
        if (!deleted.success) return "the delete again fails";
        if (!LeftActivated().empty() || !RecordedPairs().empty()) return "left after the delete again";
        return "held";
    }
    void Sweep() {
        const Row& row = GetParam();
        KillTally t{RowName(row), &m_detail};
        RowStart r;
        r.title = RowName(row) + " after a refusal";
        ASSERT_TRUE(Run("prepareDevices").success);
        OMSO::SnapCatalog catalog(m_dir.file("catalog.db"));
        for (const auto& c : catalog.snapshots()) catalog.removeSnapshotEverywhere(c.identifier);
        ASSERT_TRUE(Run("snapDevices").success);
        // The refused prepare whose record write fails leaves the pairs recorded.
        catalog.setFault("op4", 60321, "disk full", 1);
        const Outcome unwritten = Run("prepareDevices");
        catalog.clearFaults();
        EXPECT_FALSE(unwritten.success);
        EXPECT_EQ(2u, RecordedPairs().size()) << "after a failed record write: " << unwritten.Shown();
        ASSERT_TRUE(Refused(Run("prepareDevices")));
        m_store->clearJournal();
        Checkpoint();
        const Outcome clean = Run("deleteSnaps");
        ASSERT_TRUE(clean.success) << clean.Shown();
        ASSERT_TRUE(LeftActivated().empty() && RecordedPairs().empty()) << SessionsText(Arrays());
        std::map<std::string, int> seen;
        for (const json& line : Journal())
            if (!line.contains("via")) r.positions.push_back({line.value("fn", ""), seen[line.value("fn", "")]++});
        for (const auto& [fn, skip] : r.positions) {
            Restore();
            AddFault(fn, 0, skip, true);
            const Outcome got = Run("deleteSnaps");
            simarray::Controller(*m_store).clearFaults();
            ++t.runs;
            t.Note(fn + " --skip " + std::to_string(skip) + " kill",
                   got.rc == 128 + SIGKILL ? AfterDelete() : "not killed", got);
        }
        // The terminate fails once (the delete then ends the pairs one by
        // one), or twice (one by one too).
        for (int count : {1, 2}) {
            Restore();
            simarray::Fault fault;
            fault.function = "SymDevListBcvControl";
            fault.code = 90011;
            fault.count = count;
            simarray::Controller(*m_store).addFault(fault);
            const Outcome failed = Run("deleteSnaps");
            simarray::Controller(*m_store).clearFaults();
            ++t.runs;
            t.Note("SymDevListBcvControl --count " + std::to_string(count) + " 90011", AfterDelete(), failed);
        }
        Restore();
        Report(r, t.runs, t.verdicts, t.findings, t.unexpected, t.began);
    }
};

TEST_P(SymapiRefusedDeleteSweep, KilledAtEveryCall) { Sweep(); }

INSTANTIATE_TEST_SUITE_P(Road, SymapiRefusedDeleteSweep,
                         ::testing::Values(Row{Type{"snap", 5, false}, "deleteSnaps"},
                                           Row{Type{"vpsnap", 47, false}, "deleteSnaps"}),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.type.name; });


// ==== Every step of a job after its own delete ==============================
// (A block of its own.) Job A (the sweep's job; on the SRDF road its local
// and its remote job) prepares and snaps its two sources, then deletes:
// killed right after each call of its clean delete (through a proxy host:
// the client killed while the proxy serves each request), or completed.
// From what each left, then:
//   none  nothing else;
//   job   another job of A's host (ids 7 and 8, control host 2, A's
//         catalogue) prepares and snaps the same sources;
//   host  another host (its own catalogue, A's job ids) does.
// A refusal of the taker's prepare that names host commands is followed as
// it says (the forget on A's host, the adoption on the taker's only once
// the forget worked), and the prepare run again. Then every step of A runs:
// revert, map, unmap, snap, delete (on the SRDF road the remote delete too;
// off the direct road not map and unmap, whose check before anything is
// sent is the host's on every road). Each either works on A's own snapshot
// or fails; one whose every snapshot says nothing was sent made no call;
// and the taker's catalogue entries, recorded pairs, copy sessions (state
// included), target devices and their storage groups are as they were
// before the step. A failure
// that names host commands is followed as a user who checked whose the
// pairs are would (a claim or adoption only of a pair the taker does not
// hold, a forget only of one it holds), and the step judged again; with
// nothing else, A's delete then ends A's snapshot. Kills that leave the
// same state share their scenes; a taker that took nothing and ran no
// command leaves A the scene of nothing else, and the completed delete with
// nothing else is the twice rows' and the lifecycle test's.
class SymapiAfterDeleteSweep : public SymapiProxyCrashSweep {
protected:
    struct Taker {
        std::string kind;  // "none", "job", "host"
        std::string local, remote, catalog;
        long long jobId = 0, remoteJobId = 0;
        int controlHost = 1;
    };
    Taker MakeTaker(const std::string& kind) {
        Taker t;
        t.kind = kind;
        if (kind == "none") return t;
        const bool host = kind == "host";
        t.jobId = host ? 5 : 7;
        t.remoteJobId = host ? 6 : 8;
        t.controlHost = host ? 1 : 2;
        t.catalog = m_dir.file(host ? "hostB.db" : "catalog.db");
        for (bool remote : {false, true}) {
            if (remote && !Srdf()) continue;
            json doc = JobDocument(remote);
            doc["jobId"] = remote ? t.remoteJobId : t.jobId;
            for (auto& x : doc["snapshots"]) x["controlHostId"] = t.controlHost;
            doc["hostConfigValues"]["OMSOHost"]["SnapCatalog"] = t.catalog;
            (remote ? t.remote : t.local) = m_dir.write(remote ? "takerr.json" : "taker.json", doc.dump(2));
        }
        return t;
    }
    Outcome TakerRun(const Taker& t, const std::string& step) {
        const bool remote = RemoteJobStep(step);
        return RunJob(step, remote ? t.remote : t.local, remote ? "takerr.state" : "taker.state");
    }
    static std::string TargetKey(const std::string& array, const std::string& target) {
        return array + ":" + OMSO::normaliseDeviceName(target);
    }
    // The targets (array:device) the taker's catalogue entries and recorded
    // pairs name.
    std::set<std::string> TakerTargets(const Taker& t) {
        std::set<std::string> out;
        if (t.kind == "none" || !fs::exists(t.catalog)) return out;
        OMSO::SnapCatalog cat(t.catalog);
        for (const auto& c : cat.snapshots(-1, {t.controlHost}))
            if (!c.owner || c.owner->jobId == t.jobId || c.owner->jobId == t.remoteJobId)
                out.insert(TargetKey(c.identifier.substr(0, c.identifier.find('-')),
                                     c.identifier.substr(c.identifier.rfind('-') + 1)));
        for (const auto& r : cat.pending())
            if (r.jobId == t.jobId || r.jobId == t.remoteJobId) out.insert(TargetKey(r.array, r.target));
        return out;
    }
    // What the taker holds: its catalogue entries (with their owners) and
    // recorded pairs, and the array's pairs (state included), devices and
    // storage groups of the targets they name.
    json Holdings(const Taker& t) {
        json out = json::object();
        if (t.kind == "none" || !fs::exists(t.catalog)) return out;
        const std::set<std::string> targets = TakerTargets(t);
        OMSO::SnapCatalog cat(t.catalog);
        for (const auto& c : cat.snapshots(-1, {t.controlHost}))
            if (!c.owner || c.owner->jobId == t.jobId || c.owner->jobId == t.remoteJobId)
                out["entries"].push_back(c.identifier + " " + OMSO::ownerText(c));
        for (const auto& r : cat.pending())
            if (r.jobId == t.jobId || r.jobId == t.remoteJobId)
                out["pending"].push_back({r.array, r.source, r.target, r.jobId, r.snapId, r.flags});
        const bool mirror = GetParam().type.engineId == 4;
        const json arrays = Arrays();
        for (const auto& [id, a] : arrays.items()) {
            const auto held = [&](const json& device) { return targets.count(TargetKey(id, device.get<std::string>())); };
            for (const auto& p : a["snapPairs"])
                if (held(p["target"])) out["pairs"].push_back(p);
            for (const auto& p : mirror ? a["bcvPairs"] : json::array())
                if (held(p["bcv"])) out["pairs"].push_back(p);
            for (const auto& d : a["devices"])
                if (held(d["name"])) out["devices"].push_back(d);
            for (const auto& g : a.value("storageGroups", json::array()))
                for (const auto& d : g.value("devices", json::array()))
                    if (held(d)) out["groups"].push_back(g.value("name", "") + " " + d.get<std::string>());
        }
        return out;
    }
    // Runs the host commands a failed run's text names ("[snaphost catalog
    // ...]"), as a user who checked whose each pair is would: `mine` the
    // catalogue of the host that ran, `other` the catalogue of the host the
    // text sends a forget to ("there", JOB that host's job), `held` the
    // targets the taker holds. Forgets first; an adoption only once every
    // forget worked. True when a command ran.
    bool Follow(const std::string& text, const std::string& mine, const std::string& other, long long otherJob,
                const std::set<std::string>& held, bool takerRan, std::string& done) {
        std::vector<std::pair<std::string, std::string>> forgets, rest;  // args, catalogue
        std::set<std::string> named;  // each command once (a text names it for each snapshot)
        const std::string kOpen = "[snaphost catalog ";
        for (std::size_t at = text.find(kOpen); at != std::string::npos; at = text.find(kOpen, at + 1)) {
            std::string args = text.substr(at + 10, text.find(']', at) - at - 10);
            if (!named.insert(args).second) continue;
            const std::string verb = args.substr(8, args.find(' ', 8) - 8);
            if (verb != "forget" && verb != "adopt" && verb != "claim") continue;
            std::string array, target;
            if (const auto a = args.find("--array "); a != std::string::npos) array = args.substr(a + 8, args.find(' ', a + 8) - a - 8);
            if (const auto g = args.find("--target "); g != std::string::npos)
                target = args.substr(g + 9, args.find(' ', g + 9) - g - 9);
            const bool takers = !target.empty() && held.count(TargetKey(array, target));
            const bool forgetThere = verb == "forget" && takerRan;
            if (args.find(" JOB ") != std::string::npos) args.replace(args.find(" JOB "), 5, " " + std::to_string(otherJob) + " ");
            if (verb == "forget") {
                // The taker's forget is of the host that left the pairs; A's
                // only of a pair the taker holds.
                if (forgetThere || takers) forgets.push_back({args, forgetThere ? other : mine});
            } else if (!takers) {
                // A claim of every pair the job recorded: only when none is the taker's.
                bool anyHeld = false;
                if (verb == "claim" && target.empty() && fs::exists(mine))
                    for (const auto& r : OMSO::SnapCatalog(mine).pending())
                        anyHeld = anyHeld || held.count(TargetKey(r.array, r.target));
                if (!anyHeld) rest.push_back({args, mine});
            }
        }
        bool ran = false, forgotten = true;
        for (const auto& list : {forgets, rest})
            for (const auto& [args, catalog] : list) {
                if (!forgotten && args.rfind("catalog adopt", 0) == 0) continue;
                const omtest::Result r = omtest::run(SNAPHOST_BIN, args + " --catalog " + catalog);
                done += " [" + args + ": " + std::to_string(r.rc) + "]";
                ran = true;
                if (args.rfind("catalog forget", 0) == 0 && r.rc != 0) forgotten = false;
            }
        return ran;
    }
    // The taker prepares (both sides on the SRDF road) and snaps, following
    // the commands a refused prepare names once; what it said.
    std::string TakeUp(const Taker& t, bool& commandsRan) {
        std::string said;
        commandsRan = false;
        const Strings steps = Srdf() ? Strings{"prepareDevices", "prepareRemoteSnaps", "snapDevices"}
                                     : Strings{"prepareDevices", "snapDevices"};
        for (const std::string& step : steps) {
            Outcome o = TakerRun(t, step);
            const long long aJob = RemoteJobStep(step) ? 6 : 5;
            std::string done;
            if (!o.success &&
                Follow(o.texts, t.catalog, m_dir.file("catalog.db"), aJob, TakerTargets(t), true, done)) {
                commandsRan = true;
                o = TakerRun(t, step);
            }
            said += " " + step + (o.success ? " worked" : " failed") + done + ";";
            if (!o.success) break;
        }
        return said;
    }
    // The targets (array:device) A's snapshots in a run's answer name.
    static std::vector<std::string> NamedTargets(const Outcome& o) {
        std::vector<std::string> out;
        for (const auto& x : o.snaps) {
            const std::string id = x.contains("metadata") ? x["metadata"].value("0", std::string()) : "";
            out.push_back(id.find('-') == std::string::npos
                              ? ""
                              : TargetKey(id.substr(0, id.find('-')), id.substr(id.rfind('-') + 1)));
        }
        return out;
    }
    static std::size_t Count(const std::string& text, const std::string& word) {
        std::size_t n = 0;
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
        return n;
    }
    // A's step judged: the taker's holdings as before it, no success on a
    // target the taker holds (a delete's success acts on nothing), no call
    // after every snapshot said nothing was sent.
    std::string JudgeStep(const std::string& step, const Outcome& o, const Taker& t, const json& before,
                          const std::set<std::string>& held) {
        const json after = Holdings(t);
        if (after != before) {
            m_detail = Difference(before, after);
            return "the other's holdings changed";
        }
        if (step.rfind("delete", 0) != 0 && o.rc == 0) {
            const std::vector<std::string> named = NamedTargets(o);
            for (std::size_t i = 0; i < o.snaps.size(); ++i)
                if (o.snaps[i].value("errorCode", 0) == 0 && held.count(named[i])) return "success on the other's copy";
        }
        const std::size_t silent = Count(o.err + o.texts, "nothing sent") + Count(o.err + o.texts, "nothing was sent");
        if (!o.snaps.empty() && silent >= o.snaps.size()) {
            for (const json& line : Journal())
                if (!line.contains("via")) {
                    m_detail = "\n      " + line.dump().substr(0, 200);
                    return "said nothing was sent, called the array";
                }
        }
        return "held";
    }

    // Files aside under `folder` (the checkpoint's files) and back.
    std::set<std::string> KeepAs(const std::string& folder) {
        const fs::path keep = m_dir.file(folder);
        fs::remove_all(keep);
        std::set<std::string> kept;
        for (const fs::path& f : KeptFiles()) {
            const fs::path rel = fs::relative(f, m_dir.path());
            fs::create_directories((keep / rel).parent_path());
            fs::copy_file(f, keep / rel);
            kept.insert(rel.string());
        }
        return kept;
    }
    void PutBack(const std::string& folder, const std::set<std::string>& kept) {
        for (const fs::path& f : KeptFiles())
            if (!kept.count(fs::relative(f, m_dir.path()).string())) fs::remove(f);
        for (const char* f : {"hostB.db", "hostB.db-journal", "hostB.db-wal", "hostB.db-shm", "taker.state",
                              "takerr.state"})
            fs::remove(m_dir.file(f));
        for (const std::string& rel : kept) {
            const fs::path to = fs::path(m_dir.path()) / rel, aside = to.string() + ".restoring";
            fs::copy_file(fs::path(m_dir.file(folder)) / rel, aside, fs::copy_options::overwrite_existing);
            fs::rename(aside, to);
        }
        std::ofstream(m_dir.file("host.log"), std::ios::trunc);
    }

    void Sweep() {
        const Row& row = GetParam();
        KillTally tally{RowName(row), &m_detail};
        RowStart r;
        r.title = RowName(row) + " after its delete";
        const bool proxy = row.type.road == "proxy";
        const Strings deletes = Srdf() ? Strings{"deleteSnaps", "deleteRemoteSnaps"} : Strings{"deleteSnaps"};
        // Off the direct road the steps that change copies (map and unmap
        // are judged before anything is sent by the same host code on every
        // road, and the direct rows run them).
        const Strings steps = Srdf()    ? Strings{"revertSnaps", "snapDevices", "deleteSnaps", "deleteRemoteSnaps"}
                              : proxy ? Strings{"revertSnaps", "snapDevices", "deleteSnaps"}
                                      : Strings{"revertSnaps", "mapSnaps", "unmapSnaps", "snapDevices", "deleteSnaps"};
        for (const std::string& step : StepsOf(row.type.road)) {
            if (step.rfind("delete", 0) == 0) break;
            ASSERT_TRUE(Run(step).success) << step;
        }
        m_store->clearJournal();
        Checkpoint();
        // The kill positions: (delete, call, the how-manieth of its name);
        // through a proxy the first call of each request (the client killed
        // while it is served). An empty call: the delete completed.
        struct Kill {
            std::size_t del;
            std::string fn;
            int skip;
        };
        std::vector<Kill> kills;
        for (std::size_t d = 0; d < deletes.size(); ++d) {
            m_store->clearJournal();
            ASSERT_TRUE(Run(deletes[d]).success) << deletes[d];
            std::map<std::string, int> seen;
            int pid = 0;
            for (const json& line : Journal()) {
                if (line.contains("via")) continue;
                const std::string fn = line.value("fn", "");
                const int skip = seen[fn]++;
                if (proxy && line.value("pid", 0) == pid) continue;
                pid = line.value("pid", 0);
                kills.push_back({d, fn, skip});
                r.positions.push_back({fn, skip});
            }
        }
        kills.push_back({deletes.size(), "", 0});
        std::set<std::string> scenes;
        int shared = 0, tookNothing = 0;
        for (const Kill& k : kills) {
            Restore();
            for (std::size_t d = 0; d < k.del; ++d) ASSERT_TRUE(Run(deletes[d]).success) << deletes[d];
            const std::string at = k.fn.empty() ? "completed" : deletes[k.del] + " " + k.fn + " --skip " +
                                                                   std::to_string(k.skip) + " kill";
            if (!k.fn.empty()) {
                if (proxy) AddParentKill(k.fn, k.skip);
                else AddFault(k.fn, 0, k.skip, true);
                const Outcome killed = Run(deletes[k.del]);
                simarray::Controller(*m_store).clearFaults();
                if (proxy) {
                    const int pid = PidAt(k.fn, k.skip);
                    if (pid <= 0 || !Reap(pid)) {
                        tally.Note(at, "proxy never ended", killed);
                        continue;
                    }
                }
                if (killed.rc != 128 + SIGKILL) {
                    tally.Note(at, "not killed", killed);
                    continue;
                }
                // The host reaps the run that died: its reservations go.
                OMSO::SnapCatalog(m_dir.file("catalog.db")).release(deletes[k.del] == "deleteSnaps" ? 5 : 6);
            }
            if (!scenes.insert(StateLeft()).second) {
                ++shared;
                continue;
            }
            const std::set<std::string> left = KeepAs("afterDelete");
            for (const char* kind : {"none", "job", "host"}) {
                if (k.fn.empty() && std::string(kind) == "none") continue;
                PutBack("afterDelete", left);
                const Taker t = MakeTaker(kind);
                bool commandsRan = false;
                const std::string took = t.kind == "none" ? "" : TakeUp(t, commandsRan);
                const std::set<std::string> held = TakerTargets(t);
                if (t.kind != "none" && held.empty() && !commandsRan) {
                    ++tookNothing;
                    continue;
                }
                const std::string where = at + ", " + kind + ":" + took + " A's ";
                for (const std::string& step : steps) {
                    json before = Holdings(t);
                    m_store->clearJournal();
                    Outcome o = Run(step);
                    ++tally.runs;
                    m_detail.clear();
                    std::string verdict = JudgeStep(step, o, t, before, held);
                    std::string done;
                    if (verdict == "held" && !o.success &&
                        Follow(o.texts, m_dir.file("catalog.db"), m_dir.file("catalog.db"), 5, held, false, done)) {
                        before = Holdings(t);
                        m_store->clearJournal();
                        o = Run(step);
                        verdict = JudgeStep(step, o, t, before, held);
                        if (verdict == "held") verdict = "held, after the commands it named";
                    }
                    // With nothing else, A's delete ends A's snapshot.
                    if (verdict.rfind("held", 0) == 0 && t.kind == "none" && step.rfind("delete", 0) == 0 &&
                        !o.success) {
                        m_detail = "\n      " + o.texts;
                        verdict = "the delete again fails";
                    }
                    tally.Note(where + step + done, verdict, o);
                }
            }
        }
        Restore();
        std::cout << "[sweep] " << r.title << ": " << kills.size() << " ends of the delete, " << scenes.size()
                  << " scenes (" << shared << " shared), a taker took nothing in " << tookNothing << "\n";
        Report(r, tally.runs, tally.verdicts, tally.findings, tally.unexpected, tally.began);
    }
};

TEST_P(SymapiAfterDeleteSweep, EveryStepActsOnlyOnItsOwn) { Sweep(); }

INSTANTIATE_TEST_SUITE_P(Road, SymapiAfterDeleteSweep,
                         ::testing::Values(Row{Type{"clone", 28, false}, "afterDelete"},
                                           Row{Type{"snap", 5, false}, "afterDelete"},
                                           Row{Type{"vpsnap", 47, false}, "afterDelete"},
                                           Row{Type{"mirror", 4, false}, "afterDelete"},
                                           Row{Type{"clone", 28, false, "srdf"}, "afterDelete"},
                                           Row{Type{"snap", 5, false, "srdf"}, "afterDelete"},
                                           Row{Type{"clone", 28, false, "proxy"}, "afterDelete"},
                                           Row{Type{"snap", 5, false, "proxy"}, "afterDelete"}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return info.param.type.name + (info.param.type.road.empty() ? "" : "_" + info.param.type.road);
                         });

}  // namespace
}  // namespace symapi_fault_sweep_test
