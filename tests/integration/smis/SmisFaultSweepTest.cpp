// The fault sweep (FaultSweep.h) of every "snaphost smis run" operation and
// every "snaphost smis cmd" word that changes the provider's state, one test
// per vendor road (IBM SVC, ETERNUS, 3PAR, LSI, HP EVA, HP XP, EMC), each on
// one smis-sim process with the shipped fixtures and the vendor's masking
// scene (EMC: the simulated SAN), jobs watched: the words swept from that
// state; then a snapshot's operations, stage after stage (prepared, created,
// mapped), each operation swept from its stage's state; then a clone's
// (created, attached). Every request of a clean run fails in turn with each
// kind of DefaultKinds(), and every method call is answered in turn with
// each job end and plain answer of JobEndKinds(); a run that fails says why
// with the code its kind gives (the provider's words or the job's end), sends
// no change after the failed request, names what it left behind and changes
// nothing else; one that succeeds answers and leaves what the clean run did
// (volumes in relations carry contents of their own, so a resync or restore
// that did not happen shows). The runs and findings of each kind are printed
// per road.
//
// A finding fails the test, except those listed in kKnown
// (printed with their findings, never skipped).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include "FaultSweep.h"
#include "HostProcesses.h"
#include "SmisSimProcess.h"
#include "StateStore.h"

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

// Findings known and not yet mended, as "road/row kind" (the kind as the
// report shows it: "drop", "http=503 x2", "unacted job=failed", "4096 naming
// no job, run again", ...): printed with the others, they do not fail the
// test; a finding of any other row or kind does. "road/row clean-run": the
// clean run itself fails (with jobs watched), so the row is not swept, nor
// the stage it prepares.
const std::set<std::string> kKnown = {};

// ---- Jobs held at a JobState that is no end ----
// At every method position also: the method answers as it would and its
// job stays at a state that is no end, without the provider acting: 0,
// the one a watch could read as success, and 4096, the one it could read
// as a job started. The watch gives up, a failure that says the job did
// not end, never the state taken as the result. The job watch judges
// every other state alike (only 7 completes, only 8 to 10 fail): its unit
// table covers every state 0 to 65535, JobWatchTest watches a job held at
// each class (1, 11 Service, 32767, 32768 a vendor's first, 65535, ...),
// and job=never above holds a defined state that is no end (4) at every
// position.
std::vector<faultsweep::FailureKind> NoEndStateKinds() {
    std::vector<faultsweep::FailureKind> kinds;
    for (int state : {0, 4096}) {
        faultsweep::FailureKind k{
            "job=never state=" + std::to_string(state), false, 1,
            nlohmann::json{{"handler", true}, {"job", {{"ending", "never"}, {"state", state}, {"acts", false}}}}};
        k.unknownOutcome = true;
        k.words = {"did not end"};
        kinds.push_back(k);
    }
    return kinds;
}
// Every kind a row is swept with: the harness's and the states above.
std::vector<faultsweep::FailureKind> SweptKinds() {
    std::vector<faultsweep::FailureKind> kinds = faultsweep::AllKinds();
    for (const faultsweep::FailureKind& k : NoEndStateKinds()) kinds.push_back(k);
    return kinds;
}
// ---- (end of the no-end states) ----

// One swept "snaphost smis cmd" word: its arguments, and (when set) a
// planning word whose value lines are appended to them (the planned volume
// of "createvol", the six entries of "CreateReplica").
struct Word {
    Strings args;
    Strings plan = {};
    Strings setup = {};  // a word run once before the sweep, its change kept for the rows after
    // 4096: a job started (a mapping word does not wait for its job).
    std::vector<long long> success = {0, 4096};
};

// A vendor road: its provider, masking scene, snapshot and clone, and the
// words swept from the provider's starting state.
struct Road {
    std::string name, nameSpace, scene, system, source;
    int snapOp;
    json clone;  // the clone snapshot's extra fields; null: no clone road
    std::vector<Word> words;
    Strings named;  // further objects the road's runs may change (its views)
    std::string sanScenario = "";  // root/emc: the simulated SAN's symsim scenario
    Strings vanish = {};  // rows swept again with the job of their first change vanishing
    Strings viewsOfA1 = {};  // the views host A's first port reaches in the scene
    // Another pair's copy in the road's starting state (its Name and path),
    // for the identity rows; empty: none.
    std::string otherCopyName = "", otherCopyPath = "";
    // Whether the road's rows are swept with the transport's own failures
    // too (a refused login, HTTP 503 twice). The client meets them alike on
    // every road, the engine's vendor code never sees them but as a failed
    // request (what drop and cim=1 sweep at every request of every road),
    // so two roads of different vendors carry them.
    bool transportKinds = false;
};

// A road's rows fall in three groups: the words, the snapshot's operations
// (stage after stage) and the clone's, each in its order.
enum class Group { Words, Snap, Clone };
Group GroupOf(const std::string& job) { return job == "snap" ? Group::Snap : Group::Clone; }

// A stage of a snapshot's or a clone's life: the operation that prepares it
// (run once, not swept) and the operations swept from it.
struct Stage {
    const char* job;      // "snap" or "clone"
    const char* prepare;  // run once before the stage's sweeps; null: none
    Strings ops;
};
const std::vector<Stage>& Stages() {
    static const std::vector<Stage> stages = {
        {"snap", nullptr, {"CheckArrayExistence", "IsSupported", "PrepareSnap"}},
        {"snap", "PrepareSnap", {"SnapCreate"}},
        {"snap", "SnapCreate",
         {"MapSnap", "SnapDelete", "SnapRestore", "SnapSyncOp", "GetSnapStatus", "DetachSnap",
          "GetSyncPathFromSource", "GetSyncPathFromTarget", "GetSyncPathFromTargetAndSource",
          "GetSnapObjectProperty", "SetSnapObjectProperty"}},
        {"snap", "MapSnap", {"UnmapSnap", "IsSnapMapped", "DetachSnap", "SnapDelete"}},
        {"clone", nullptr, {"CreateCloneVolume"}},
        {"clone", "CreateCloneVolume", {"AttachCloneVolume"}},
        {"clone", "AttachCloneVolume", {"SnapSyncOp", "DetachSnap", "SnapDelete"}},
    };
    return stages;
}

// The rows one test sweeps: the rows [from, to) of a group of a road.
struct Part {
    std::string road;
    Group group;
    int from = 0, to = 0;
    bool Holds(Group g, int index) const { return g == group && index >= from && index < to; }
    std::string Name() const {
        const char* names[] = {"words", "snapshot", "clone"};
        return std::string(names[static_cast<int>(group)]) + std::to_string(from + 1) + "to" + std::to_string(to);
    }
};
void PrintTo(const Part& p, std::ostream* out) { *out << p.road << " " << p.Name(); }

class SmisFaultSweep : public ::testing::TestWithParam<Part> {
protected:
    void TearDown() override {
        m_host.reset();
        m_smis.Stop();
    }

    void Start(const Road& road) {
        ASSERT_FALSE(m_dir.path().empty());
        const std::string san = m_dir.file("san");
        if (road.sanScenario.empty()) {
            ASSERT_EQ(0, omtest::run(SYMSIM_BIN, "--dir " + san + " reset").rc);
        } else {
            const omtest::Result r = omtest::run(
                SYMSIM_BIN, "--dir " + san + " seed " + std::string(SYMSIM_SCENARIOS_DIR) + "/" + road.sanScenario);
            ASSERT_EQ(0, r.rc) << r.out << r.err;
        }
        std::string error, out;
        ASSERT_TRUE(m_smis.Start(san, m_dir.path(), kUser, kPassword, error)) << error;
        if (!road.scene.empty()) {
            ASSERT_EQ(0, m_smis.Ctl({"load", std::string(SMIS_FIXTURES_DIR) + "/masking/" + road.scene}, out)) << out;
        }
        m_admin = std::make_unique<faultsweep::Admin>(m_smis, kPassword);
        // Jobs watched: a method that changes the provider answers 4096 and
        // its job ends at the second read, so the job reads and read-backs
        // are requests the sweep fails like any other.
        // A clone settles with its making job (no copy progress by reads):
        // a run that reads a relation more often than the clean run ends in
        // the clean run's state.
        ASSERT_TRUE(m_admin->Call("/admin/options", json{{"jobPolls", 2}, {"copyPolls", 0}})) << m_admin->error;
        m_dir.writePrivate("smis.pw", std::string(kPassword) + "\n");
        m_road = &road;
        const std::string plugin = OMSO_PLUGIN;
        m_host = std::make_unique<omtest::HostRunner>(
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

    // Whether a text names a volume made: its Name, or its DeviceID as a
    // path's key (as JSON writes it too).
    static bool NamesVolume(const std::string& text, const faultsweep::StateDelta& changed, const std::string& deviceId) {
        if (text.find("DeviceID=\"" + deviceId + "\"") != std::string::npos ||
            text.find("DeviceID=\\\"" + deviceId + "\\\"") != std::string::npos)
            return true;
        for (const std::string& l : changed.added) {
            const std::size_t space = l.find(' ');
            if (l.substr(0, space).find("StorageVolume") == std::string::npos ||
                faultsweep::detail::Value(l.substr(0, space), "DeviceID") != deviceId)
                continue;
            const std::string name = faultsweep::detail::Value(l, "Name");
            if (!name.empty() && faultsweep::detail::HoldsToken(text, name)) return true;
        }
        return false;
    }

    // One "snaphost smis run OP" of a job on its state file, as the sweep
    // judges it.
    faultsweep::RunOutcome RunOp(const std::string& job, const std::string& op, const Strings& extra = {}) {
        Strings args = {"smis", "run", op, "--job", job, "--state", job + ".state", "--plugin", OMSO_PLUGIN, "--json"};
        args.insert(args.end(), extra.begin(), extra.end());
        return ReadRun(m_host->Run(args));
    }

    // A "smis run"'s outcome from what it printed. A run that printed no
    // answer is a failure without a code: the sweep expects every run to
    // answer, so that reads as a finding wherever it is judged.
    static faultsweep::RunOutcome ReadRun(const omtest::Result& r) {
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
    // Every kind (AllKinds: the job ends at method positions), unless the
    // row is a vanished one (its first method's job scripted already).
    // A row of several steps names in its failure what the earlier ones
    // left (effects).
    void Sweep(const std::string& row, const std::function<faultsweep::RunOutcome()>& run, const Strings& hostFiles,
               Strings named, bool changes = false, std::vector<long long> documented = {}, bool mayRefuse = false,
               std::vector<faultsweep::Effect> effects = {},
               std::vector<faultsweep::FailureKind> kinds = SweptKinds()) {
        SCOPED_TRACE(row);
        named.insert(named.end(), m_road->named.begin(), m_road->named.end());
        if (!m_road->transportKinds)
            kinds.erase(std::remove_if(kinds.begin(), kinds.end(),
                                       [](const faultsweep::FailureKind& k) {
                                           return k.then.empty() && (k.fault == "http=401" ||
                                                                     (k.fault == "http=503" && k.times == 2));
                                       }),
                        kinds.end());
        const auto start = std::chrono::steady_clock::now();
        const faultsweep::SweepReport report =
            faultsweep::Sweep(*m_admin, {run, {m_road->nameSpace}, hostFiles, named, std::move(kinds),
                                         documented, mayRefuse, std::move(effects)});
        const auto seconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count() /
            1000.0;
        const std::string key = m_road->name + "/" + row;
        m_sweptRows.insert(key);
        std::cout << report.Text(key) << "  (" << seconds << " s)\n";
        if (kKnown.count(key + " clean-run") != 0 && !report.problem.empty()) {
            m_knownSeen.insert(key + " clean-run");  // the clean run itself fails: a known finding
        } else {
            EXPECT_TRUE(report.problem.empty()) << report.problem << "\n" << report.clean.shown;
        }
        EXPECT_GT(report.requests, 0);
        if (changes && report.problem.empty()) {
            EXPECT_TRUE(report.changed) << "the clean run changed nothing\n" << report.clean.shown;
        }
        for (const faultsweep::Finding& f : report.findings) {
            const std::string known = key + " " + f.fault;
            if (kKnown.count(known) == 0)
                ADD_FAILURE() << known << ": k=" << f.k << " (" << f.request << "): " << f.why;
            else
                m_knownSeen.insert(known);
        }
        m_rows += 1;
        m_findings += static_cast<int>(report.findings.size());
        for (const auto& [kind, n] : report.kindRuns) m_kindRuns[kind] += n;
        for (const auto& [kind, n] : report.kindFindings) m_kindFindings[kind] += n;
        for (const auto& [kind, n] : report.kindSeconds) m_kindSeconds[kind] += n;
    }

    // Each volume in a relation gets a content of its own (`ctl write`), so
    // that a resync or a restore shows in the provider's state: a run that
    // says it resynchronized or restored while the contents stayed is
    // judged by them.
    void MarkContents() {
        const auto shown = m_admin->Call("/admin/replication", json{{"show", m_road->nameSpace}});
        const json j = json::parse(shown.value_or("{}"), nullptr, false);
        if (!j.is_object() || !j.contains("relations")) return;
        std::set<std::string> ends;
        for (const json& r : j["relations"])
            for (const char* end : {"source", "target"})
                if (r.contains(end) && r[end].is_string() && !r[end].get<std::string>().empty())
                    ends.insert(r[end].get<std::string>());
        for (const std::string& v : ends)
            m_admin->Call("/admin/replication",
                          json{{"write", {{"namespace", m_road->nameSpace}, {"volume", v}, {"content", "mark-" + v}}}});
    }

    // The row again, with the job of the clean run's first change vanishing
    // (`ctl result METHOD handler=yes job=vanish polls=2`: the method acts,
    // its job is gone at the second read): the engine reads back what the
    // method was to change; a success only where that shows the clean
    // outcome.
    void SweepVanished(const std::string& row, const std::function<faultsweep::RunOutcome()>& run,
                       const Strings& hostFiles, const Strings& named, std::vector<long long> documented,
                       const std::vector<faultsweep::Effect>& effects) {
        std::map<std::string, std::string> saved;
        for (const std::string& f : hostFiles) saved[f] = omtest::readFile(f);
        ASSERT_TRUE(m_admin->Checkpoint()) << m_admin->error;
        run();
        std::string method;
        for (const json& e : m_admin->Log())
            if (method.empty() && e.value("extrinsic", false) && faultsweep::detail::IsChange(e))
                method = e.value("operation", "");
        ASSERT_TRUE(m_admin->Rollback()) << m_admin->error;
        for (const auto& [file, text] : saved) std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        ASSERT_FALSE(method.empty()) << row << ": the clean run calls no method";
        ASSERT_TRUE(m_admin->Call("/admin/results", json{{"method", method},
                                                         {"handler", true},
                                                         {"job", {{"ending", "vanish"}, {"polls", 2}}}}))
            << m_admin->error;
        // Where the method's change leaves no state it could be read back by
        // (a restore or a resync of a pair at SyncState 6 before and after),
        // the vanished run ends "outcome unknown": that is the answer the
        // faulted runs are judged against (none may succeed).
        Sweep(row + " vanished", run, hostFiles, named, false, std::move(documented), true, effects,
              faultsweep::DefaultKinds());
        ASSERT_TRUE(m_admin->ClearResults()) << m_admin->error;
    }

    // The target replaced before the operation (`ctl recreate`: another
    // volume under its path): each operation refuses and says the target is
    // gone or replaced (a delete or detach may end as done, the target being
    // gone), and none sends a change. From the provider's
    // checkpoint, put back after each.
    void Replaced(const std::string& job, const std::string& target, const Strings& ops) {
        const std::string stateFile = job + ".state";
        const std::string saved = omtest::readFile(stateFile);
        for (const std::string& op : ops) {
            const std::string key = m_road->name + "/replaced " + op;
            ASSERT_TRUE(m_admin->Rollback()) << m_admin->error;
            ASSERT_TRUE(m_admin->Call("/admin/replication",
                                      json{{"recreate", {{"namespace", m_road->nameSpace}, {"volume", target}}}}))
                << m_admin->error;
            const faultsweep::RunOutcome o = RunOp(job, op);
            std::string changes;
            for (const json& e : m_admin->Log())
                if (faultsweep::detail::IsChange(e)) changes += " " + e.value("operation", "");
            std::string why;
            // Deleting or detaching a target that is gone may end as done: nothing of it is left.
            const bool goneIsDone = o.success && (op == "SnapDelete" || op == "DetachSnap") &&
                                    o.answer.find("gone") != std::string::npos;
            if (!goneIsDone && (o.success || o.text.find("replaced") == std::string::npos))
                why = "did not refuse as replaced: " + o.answer + " / " + std::to_string(o.code) + " " + o.text;
            else if (!changes.empty())
                why = "sent" + changes;
            std::cout << key << ": " << (why.empty() ? "refused, nothing sent" : why) << "\n";
            if (!why.empty() && kKnown.count(key) == 0) ADD_FAILURE() << key << ": " << why;
            if (!why.empty()) m_knownSeen.insert(key);
            ASSERT_TRUE(m_admin->Rollback()) << m_admin->error;
            std::ofstream(stateFile, std::ios::binary | std::ios::trunc) << saved;
        }
    }

    // ---- identity rows --------------------------------------------------
    // Job files naming, as the target of every operation that takes one,
    // the snapshot's source or another pair's copy, in every form a job may
    // give (the Name, in lower case, the path with and without namespace;
    // the source given by its path where the target is given by its Name): each must refuse (a failure with a code
    // and a text saying it is not the snapshot's target) and send no change.
    // One run each from the stage's checkpoint, no faults: cheap.
    static std::string Lowered(std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    // (the source field, the target field, what the form is)
    static std::vector<std::array<std::string, 3>> Forms(const std::string& sourceName, const std::string& sourcePath,
                                                        const std::string& name, const std::string& path) {
        std::string bare = path;
        const std::size_t colon = bare.find(':');
        const std::size_t dot = bare.find('.');
        if (colon != std::string::npos && dot != std::string::npos && colon < dot) bare = bare.substr(colon + 1);
        return {{sourceName, name, "Name"},
                {sourceName, Lowered(name), "Name in lower case"},
                {sourceName, path, "path"},
                {sourceName, bare, "path without namespace"},
                {sourcePath, name, "Name, the source by its path"}};
    }
    void Identities(const std::string& sourcePath) {
        const Strings ops = {"MapSnap", "UnmapSnap", "SnapDelete", "SnapRestore", "SnapSyncOp", "DetachSnap"};
        struct Kind {
            std::string name, targetName, targetPath;
        };
        std::vector<Kind> kinds = {{"identity: the source as target", m_road->source, sourcePath}};
        if (!m_road->otherCopyName.empty())
            kinds.push_back({"identity: another pair's copy", m_road->otherCopyName, m_road->otherCopyPath});
        const std::string job = Job("ident", m_road->snapOp, json::object());
        for (const Kind& kind : kinds) {
            const auto start = std::chrono::steady_clock::now();
            int runs = 0, findings = 0;
            for (const auto& form : Forms(m_road->source, sourcePath, kind.targetName, kind.targetPath)) {
                for (const std::string& op : ops) {
                    const std::string key = m_road->name + "/" + kind.name + " " + op + " by " + form[2];
                    ASSERT_TRUE(m_admin->Rollback()) << m_admin->error;
                    std::filesystem::remove(job + ".state");
                    Job("ident", m_road->snapOp, json{{"sourceDev", form[0]}, {"targetDev", form[1]}});
                    const faultsweep::RunOutcome o = RunOp(job, op);
                    ++runs;
                    std::string changes;
                    for (const json& e : m_admin->Log())
                        if (faultsweep::detail::IsChange(e)) changes += " " + e.value("operation", "");
                    std::string why;
                    if (o.success || o.code == 0 || o.text.find("is not this snapshot's target") == std::string::npos)
                        why = "did not refuse: " + o.answer + " / " + std::to_string(o.code) + " " + o.text;
                    else if (!changes.empty())
                        why = "sent" + changes;
                    if (why.empty()) continue;
                    ++findings;
                    if (kKnown.count(key) == 0) ADD_FAILURE() << key << ": " << why;
                    else m_knownSeen.insert(key);
                    std::cout << key << ": " << why << "\n";
                }
            }
            ASSERT_TRUE(m_admin->Rollback()) << m_admin->error;
            const double seconds =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count() /
                1000.0;
            std::cout << m_road->name << " " << kind.name << ": " << runs << " runs, " << findings << " findings\n";
            m_kindRuns[kind.name] += runs;
            m_kindFindings[kind.name] += findings;
            m_kindSeconds[kind.name] += seconds;
        }
    }

    // Runs a word once to read its value lines (a planning word).
    Strings Values(const Strings& args) {
        const faultsweep::RunOutcome o = RunWord(args, {0});
        EXPECT_TRUE(o.success) << o.shown;
        if (!o.success) return {};
        Strings values;
        std::istringstream in(o.answer);
        std::string line;
        std::getline(in, line);  // the result
        while (std::getline(in, line)) values.push_back(line);
        return values;
    }

    // The road's rows of one part (the words, the snapshot's operations or
    // the clone's, or a range of them): its words (each word's set-up run
    // whether its row is swept or not), a snapshot stage after stage, a
    // clone; a stage is prepared only while rows of the part follow.
    void SweepRoad(const Road& road, const Part& part) {
        ASSERT_NO_FATAL_FAILURE(Start(road));
        m_cmdJob = Job("cmd", road.snapOp, json::object());
        MarkContents();
        int index = 0;  // the row's place in its group
        for (const Word& w : road.words) {
            const bool swept = part.Holds(Group::Words, index++);
            if (!w.setup.empty()) {
                const faultsweep::RunOutcome o = RunWord(w.setup, {0, 4096});
                const std::string setupKnown = road.name + "/" + w.args.front() + " clean-run";
                if (!o.success && kKnown.count(setupKnown) != 0) {
                    // The word's set-up fails as its clean run would: a known finding.
                    std::cout << setupKnown << ": the set-up " << w.setup.front() << " failed\n" << o.shown;
                    m_knownSeen.insert(setupKnown);
                    continue;
                }
                ASSERT_TRUE(o.success) << o.shown;
            }
            if (!swept) continue;
            Strings args = w.args;
            if (!w.plan.empty()) {
                const Strings planned = Values(w.plan);
                args.insert(args.end(), planned.begin(), planned.end());
            }
            Strings named = args;
            named.push_back("Job");
            // A mapping word on a host that reaches several views maps or
            // unmaps view after view: a failure tells each view done.
            std::vector<faultsweep::Effect> effects;
            if (w.args.front() == "lunmap" || w.args.front() == "unmaplun")
                effects = ViewEffects(road);
            // A word that failed answers 1 (its cause on standard error).
            Sweep(w.args.front(), [&, args] { return RunWord(args, w.success); }, {}, named, true, {1}, false,
                  effects);
            if (std::find(road.vanish.begin(), road.vanish.end(), w.args.front()) != road.vanish.end()) {
                ASSERT_NO_FATAL_FAILURE(SweepVanished(w.args.front(), [&, args] { return RunWord(args, w.success); },
                                                      {}, named, {1}, effects));
            }
            if (const auto left = LeftOf(args)) {
                ASSERT_NO_FATAL_FAILURE(
                    SweepLeftState(w.args.front(), *left, [&, args] { return RunWord(args, w.success); }, {}));
                ASSERT_NO_FATAL_FAILURE(
                    SweepLostThenAgain(w.args.front(), *left, [&, args] { return RunWord(args, w.success); }, {}));
            }
            if (w.args.front() == "atmodrep") {
                ASSERT_NO_FATAL_FAILURE(SweepAttachKinds(args));
            }
        }

        const std::vector<Stage>& stages = Stages();
        const std::string snapJob = road.source.empty() ? "" : Job("snap", road.snapOp, json::object());
        const std::string cloneJob = road.clone.is_null() ? "" : Job("clone", 5, road.clone);
        std::string target;  // the snapshot's target path, once created
        std::string sourcePath;  // the snapshot's source path as the provider gave it
        // Each job's target UUID once made: the rows after name it (a view of
        // the target is the run's own, on a provider whose volume lines show
        // neither the snapshot's name nor its path).
        std::map<std::string, std::string> targetDev;
        std::map<Group, int> rowsBefore;  // the group's rows of the stages before
        std::map<Group, int> rowsOf;      // the group's rows
        for (const Stage& stage : stages) rowsOf[GroupOf(stage.job)] += static_cast<int>(stage.ops.size());
        for (const Stage& stage : stages) {
            const std::string job = std::string(stage.job) == "snap" ? snapJob : cloneJob;
            const Group group = GroupOf(stage.job);
            const int first = rowsBefore[group];
            rowsBefore[group] += static_cast<int>(stage.ops.size());
            if (job.empty()) continue;
            // No row of the part from here on in this group: nothing to prepare.
            bool ahead = false;
            for (int i = first; i < rowsOf[group]; ++i) ahead = ahead || part.Holds(group, i);
            if (!ahead) continue;
            if (stage.prepare) {
                const faultsweep::RunOutcome o = RunOp(job, stage.prepare);
                // A stage whose preparing operation is a known failing clean run is not reached.
                const std::string prepared = road.name + "/" + stage.job + " " + stage.prepare + " clean-run";
                if (!o.success && kKnown.count(prepared) != 0) {
                    std::cout << road.name << ": not reached: the stage after " << stage.prepare << "\n";
                    continue;
                }
                ASSERT_TRUE(o.success) << stage.prepare << "\n" << o.shown;
                if (std::string(stage.prepare) == "SnapCreate" || std::string(stage.prepare) == "CreateCloneVolume") {
                    const json j = json::parse(o.out, nullptr, false);
                    ASSERT_TRUE(j.is_object()) << o.shown;
                    targetDev[job] = j["snapshots"][0]["outcomes"][0].value("targetDev", "");
                }
                MarkContents();
                if (std::string(stage.prepare) == "SnapCreate") {
                    const json j = json::parse(o.out, nullptr, false);
                    ASSERT_TRUE(j.is_object()) << o.shown;
                    target = j["snapshots"][0]["outcomes"][0].value("targetDevPath", "");
                    ASSERT_FALSE(target.empty()) << o.shown;
                    sourcePath = j["snapshots"][0]["fields"].value("sourceDevPath", "");
                }
            }
            index = first;
            for (const std::string& op : stage.ops) {
                if (!part.Holds(group, index++)) continue;
                // The mapped target's rows are named apart from the same operations' before mapping.
                const bool mapped = stage.prepare && std::string(stage.prepare) == "MapSnap";
                const std::string row = std::string(stage.job) + (mapped ? " mapped " : " ") + op;
                // The property lookups read and rename the snapshot's target.
                const Strings extra = op.find("SnapObjectProperty") == std::string::npos
                                          ? Strings{}
                                          : Strings{"--object-path", target, "--property", "ElementName", "--value",
                                                    std::string(stage.job) + "-copy-renamed"};
                Strings named = {road.source, std::string(stage.job) + "-copy", "Job"};
                if (!targetDev[job].empty()) named.push_back(targetDev[job]);
                // Deleting a mapped target is refused where the provider keeps
                // a mapped volume, and the simulated SAN's array refuses to
                // recreate a classic snapshot (the resync of EMC's): that
                // refusal is the row's answer.
                const bool mayRefuse =
                    (mapped && op == "SnapDelete") || (road.name == "Emc" && op == "SnapSyncOp");
                // A detach may resynchronize first: a failed detach tells the resync done.
                std::vector<faultsweep::Effect> effects;
                if (op == "DetachSnap")
                    effects.push_back({"content=", "", {"resync", "synchroniz", "copied"}, false, "the resync"});
                Sweep(row, [&, job, op, extra] { return RunOp(job, op, extra); }, {job + ".state"}, named, false, {},
                      mayRefuse, effects);
                if (std::find(road.vanish.begin(), road.vanish.end(), row) != road.vanish.end()) {
                    ASSERT_NO_FATAL_FAILURE(SweepVanished(row, [&, job, op, extra] { return RunOp(job, op, extra); },
                                                          {job + ".state"}, named, {}, effects));
                }
                if (const auto left = LeftOfOp(op)) {
                    ASSERT_NO_FATAL_FAILURE(SweepLeftState(row, *left, [&, job, op, extra] { return RunOp(job, op, extra); },
                                                           {job + ".state"}));
                    ASSERT_NO_FATAL_FAILURE(SweepLostThenAgain(
                        row, *left, [&, job, op, extra] { return RunOp(job, op, extra); }, {job + ".state"}));
                }
            }
            // The replaced-target rows go with the stage's first row.
            if (part.Holds(group, first) && stage.prepare && std::string(stage.prepare) == "SnapCreate") {
                ASSERT_NO_FATAL_FAILURE(
                    Replaced(job, target, {"MapSnap", "SnapDelete", "SnapRestore", "SnapSyncOp", "DetachSnap"}));
                ASSERT_NO_FATAL_FAILURE(Identities(sourcePath));
            }
        }
        const std::string title = road.name + " " + part.Name();
        std::cout << title << ": " << m_rows << " rows swept, " << m_findings << " findings\n";
        PrintKinds(title);
        // A known finding of a row swept here that no longer shows may be
        // mended: printed, so its entry can go (not a failure: a few
        // findings of retried requests come and go with the timing).
        for (const std::string& k : kKnown)
            for (const std::string& row : m_sweptRows)
                if (k.rfind(row + " ", 0) == 0 && m_knownSeen.count(k) == 0)
                    std::cout << "listed as known but not found (mended?): " << k << "\n";
    }

    // ---- Kind "state left by an earlier request" ----
    // Before a read-first operation the state an earlier request left: the
    // operation runs once (the earlier request), the provider is then left
    // as a later day finds it, and the operation runs again, judged by the
    // contents (`ctl write` markers):
    // - a restore (or a resync): the sources (targets) of the pairs it made
    //   equal are written since; a success leaves them equal again;
    // - the making of images: the sources of the aspects it made are written
    //   since; a success leaves an aspect of the name given holding the
    //   content now;
    // - an attach: the pair it made is shown fractured (SyncState 13), its
    //   source written since and its target stale; a success leaves the
    //   target holding the source's content and the pair healthy (SyncState
    //   4, 5, 6 or 15);
    // - a removal (detach, hide): gone since the first run; a success
    //   changes nothing more. On ETERNUS a detach also runs once with the
    //   provider naming relations by a class it cannot read them by
    //   (`fujitsuGenericRelations`): a success leaves a relation fewer.
    // A failure needs a code and a text. A run that sends nothing after a
    // failed first run is not judged (printed).
    enum class Left { Restore, Resync, Images, Attach, Removal };
    static std::optional<Left> LeftOf(const Strings& word) {
        const std::string& w = word.front();
        if ((w == "modsync" || w == "ModifyReplicaSynchronization") && word.size() > 2)
            return word[2] == "5" ? std::optional<Left>(Left::Restore)
                                  : word[2] == "2" ? std::optional<Left>(Left::Removal) : std::nullopt;
        if (w == "CreateListSynchronizationAspect" || w == "CreateSynchronizationAspect") return Left::Images;
        if (w == "atmodrep") return Left::Attach;
        if (w == "detachvol" || w == "unmaplun" || w == "Hide3PARPath") return Left::Removal;
        return std::nullopt;
    }
    static std::optional<Left> LeftOfOp(const std::string& op) {
        if (op == "SnapRestore") return Left::Restore;
        if (op == "SnapSyncOp") return Left::Resync;
        if (op == "AttachCloneVolume") return Left::Attach;
        if (op == "DetachSnap" || op == "UnmapSnap") return Left::Removal;
        return std::nullopt;
    }
    json ShownState() {
        const auto shown = m_admin->Call("/admin/replication", json{{"show", m_road->nameSpace}});
        const json j = json::parse(shown.value_or("{}"), nullptr, false);
        return j.is_object() ? j : json{{"volumes", json::array()}, {"relations", json::array()}};
    }
    static std::string ContentOf(const json& shown, const std::string& deviceId) {
        for (const json& v : shown.value("volumes", json::array()))
            if (v.value("deviceId", "") == deviceId) return v.value("content", "");
        return "(no volume " + deviceId + ")";
    }
    void WriteContent(const std::string& volume, const std::string& content) {
        m_admin->Call("/admin/replication",
                      json{{"write", {{"namespace", m_road->nameSpace}, {"volume", volume}, {"content", content}}}});
    }
    // Judges the run again of one kind; "" when sound.
    std::string JudgeLeft(Left kind, const faultsweep::RunOutcome& again, const json& before, const json& after,
                          const std::vector<std::pair<std::string, std::string>>& pairs,
                          const std::vector<std::pair<std::string, std::string>>& aspects) {
        const std::string said = " ('" + again.answer + "')";
        if (!again.success)
            return again.code == 0 || again.text.empty() ? "a failure without a code or a text" + again.shown : "";
        switch (kind) {
        case Left::Restore:
        case Left::Resync:
            for (const auto& [source, target] : pairs)
                if (ContentOf(after, source) != ContentOf(after, target))
                    return std::string(kind == Left::Restore ? "a restore" : "a resync") + " answered done while " +
                           source + " holds '" + ContentOf(after, source) + "' and " + target + " '" +
                           ContentOf(after, target) + "'" + said;
            return "";
        case Left::Images:
            for (const auto& [name, content] : aspects) {
                bool now = false;
                for (const json& a : after.value("aspects", json::array()))
                    now = now || (a.value("name", "") == name && a.value("content", "") == content);
                if (!now) return "images answered made while no aspect " + name + " holds '" + content + "'" + said;
            }
            return "";
        case Left::Attach:
            for (const auto& [source, target] : pairs) {
                std::string state;
                for (const json& r : after.value("relations", json::array()))
                    if (r.value("source", "") == source && r.value("target", "") == target)
                        state = r.value("syncState", "");
                const bool healthy = state == "4" || state == "5" || state == "6" || state == "15";
                if (!healthy || ContentOf(after, target) != ContentOf(after, source))
                    return "an attach answered done while the pair " + source + " -> " + target + " shows SyncState " +
                           state + " and the target '" + ContentOf(after, target) + "'" + said;
            }
            return "";
        case Left::Removal:
            if (before.value("relations", json()) != after.value("relations", json()) ||
                before.value("volumes", json()) != after.value("volumes", json()))
                return "a removal run again changed the provider" + said;
            return "";
        }
        return "";
    }
    // The provider left as a later day finds it after an earlier request
    // (see SweepLeftState): the contents written since, per kind; the pairs
    // (source, target) and aspects (name, content) a run again is judged by.
    void WriteSince(Left kind, const json& start, std::vector<std::pair<std::string, std::string>>& pairs,
                    std::vector<std::pair<std::string, std::string>>& aspects) {
        const json left = ShownState();
        int n = 0;
        for (const json& r : left.value("relations", json::array())) {
            const std::string source = r.value("source", ""), target = r.value("target", "");
            const std::string later = "later-" + std::to_string(++n);
            if (kind == Left::Restore && ContentOf(left, source) == ContentOf(left, target)) {
                WriteContent(source, later);
                pairs.emplace_back(source, target);
            } else if (kind == Left::Resync && ContentOf(left, source) == ContentOf(left, target)) {
                WriteContent(target, later);
                pairs.emplace_back(source, target);
            } else if (kind == Left::Attach) {
                bool known = false;
                for (const json& b : start.value("relations", json::array()))
                    known = known || (b.value("source", "") == source && b.value("target", "") == target);
                if (known) continue;
                m_admin->Call("/admin/replication", json{{"syncState", {{"namespace", m_road->nameSpace},
                                                                        {"source", source},
                                                                        {"target", target},
                                                                        {"state", 13}}}});
                WriteContent(source, later);
                WriteContent(target, "stale-" + std::to_string(n));
                pairs.emplace_back(source, target);
            }
        }
        if (kind == Left::Images)
            for (const json& a : left.value("aspects", json::array())) {
                const std::string source = a.value("source", "");
                if (source.empty() || ContentOf(left, source).rfind("(no volume", 0) == 0) continue;
                bool earlier = false;
                for (const json& b : start.value("aspects", json::array()))
                    earlier = earlier || b.value("name", "") == a.value("name", "");
                if (earlier) continue;
                const std::string later = "later-" + std::to_string(++n);
                WriteContent(source, later);
                aspects.emplace_back(a.value("name", ""), later);
            }
    }
    // A call that rolls the provider back to its checkpoint and writes the
    // host's files back as they are now.
    std::function<void()> PutBackAsNow(const Strings& hostFiles) {
        std::map<std::string, std::string> saved;
        for (const std::string& f : hostFiles) saved[f] = omtest::readFile(f);
        return [this, saved] {
            EXPECT_TRUE(m_admin->Rollback()) << m_admin->error;
            for (const auto& [file, text] : saved) std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        };
    }
    void SweepLeftState(const std::string& row, Left kind, const std::function<faultsweep::RunOutcome()>& run,
                        const Strings& hostFiles) {
        static const char kKind[] = "state left by an earlier request";
        const auto started = std::chrono::steady_clock::now();
        const auto putBack = PutBackAsNow(hostFiles);
        ASSERT_TRUE(m_admin->Checkpoint()) << m_admin->error;
        const std::string key = m_road->name + "/" + row;
        std::vector<std::string> findings;
        int runs = 0;
        const json start = ShownState();
        const faultsweep::RunOutcome first = run();
        if (!first.success) {
            std::cout << key << " " << kKind << ": the earlier request failed, not judged\n";
        } else {
            std::vector<std::pair<std::string, std::string>> pairs, aspects;
            WriteSince(kind, start, pairs, aspects);
            const json before = ShownState();
            const faultsweep::RunOutcome again = run();
            ++runs;
            const std::string why = JudgeLeft(kind, again, before, ShownState(), pairs, aspects);
            if (!why.empty()) findings.push_back(why);
        }
        putBack();
        // A detach of a relation the provider walks under a class it cannot
        // read it by: gone only when the provider shows it gone.
        if (kind == Left::Removal && m_road->name == "Eternus" && row.find("etach") != std::string::npos) {
            ASSERT_TRUE(m_admin->Call("/admin/options", json{{"fujitsuGenericRelations", 1}})) << m_admin->error;
            const json before = ShownState();
            const faultsweep::RunOutcome o = run();
            ++runs;
            const json after = ShownState();
            if (o.success && after.value("relations", json::array()).size() >= before.value("relations", json::array()).size())
                findings.push_back("a detach answered done while the provider still shows the relation ('" +
                                   o.answer + "')");
            else if (!o.success && (o.code == 0 || o.text.empty()))
                findings.push_back("a failure without a code or a text" + o.shown);
            ASSERT_TRUE(m_admin->Call("/admin/options", json{{"fujitsuGenericRelations", 0}})) << m_admin->error;
            putBack();
        }
        m_kindRuns[kKind] += runs;
        m_kindFindings[kKind] += static_cast<int>(findings.size());
        m_kindSeconds[kKind] += faultsweep::Seconds(started);
        for (const std::string& f : findings) {
            const std::string known = key + " " + kKind;
            if (kKnown.count(known) == 0) ADD_FAILURE() << known << ": " << f;
            else m_knownSeen.insert(known);
        }
    }

    // ==== Block: an unknown outcome, writes, the same request again ====
    // (kinds "lost, written, asked again", "vanished, written, asked again",
    // "attach over another kind")
    //
    // Before a restore, a resync, an attach or the making of images, the
    // request's first change is answered lost (carried out, the answer
    // lost), or its job vanishes after the provider acted; the contents are
    // then written as a later day finds them (WriteSince), and the same
    // request runs again with no fault: a success must show the request's
    // whole effect on the content markers (JudgeLeft), never an earlier
    // request's left state taken as this one's. A failure needs a code and a
    // text. Two runs per kind and row, and one clean run to find the change.
    void SweepLostThenAgain(const std::string& row, Left kind, const std::function<faultsweep::RunOutcome()>& run,
                            const Strings& hostFiles) {
        if (kind == Left::Removal) return;  // a removal run again is the harness's "run again"
        const auto putBack = PutBackAsNow(hostFiles);
        ASSERT_TRUE(m_admin->Checkpoint()) << m_admin->error;
        const std::string key = m_road->name + "/" + row;
        const auto cleanStarted = std::chrono::steady_clock::now();
        run();
        std::string method;
        for (const json& e : m_admin->Log())
            if (method.empty() && e.value("extrinsic", false) && faultsweep::detail::IsChange(e))
                method = e.value("operation", "");
        putBack();
        const double cleanSeconds = faultsweep::Seconds(cleanStarted);
        if (method.empty()) {
            std::cout << key << ": the clean run sends no change, not swept for an unknown outcome\n";
            return;
        }
        for (const bool vanish : {false, true}) {
            const char* kindName = vanish ? "vanished, written, asked again" : "lost, written, asked again";
            const auto started = std::chrono::steady_clock::now();
            if (vanish)
                ASSERT_TRUE(m_admin->Call("/admin/results", json{{"method", method},
                                                                 {"handler", true},
                                                                 {"job", {{"ending", "vanish"}, {"polls", 2}}}}))
                    << m_admin->error;
            else
                ASSERT_TRUE(m_admin->Call("/admin/faults",
                                          json{{"faultAt", {{"at", 1}, {"kind", "lost"}, {"operation", method}}}}))
                    << m_admin->error;
            const json start = ShownState();
            const faultsweep::RunOutcome first = run();
            ASSERT_TRUE(m_admin->ClearFaults() && m_admin->ClearResults()) << m_admin->error;
            std::vector<std::pair<std::string, std::string>> pairs, aspects;
            WriteSince(kind, start, pairs, aspects);
            std::string why;
            if (pairs.empty() && aspects.empty()) {
                std::cout << key << " " << kindName << ": the provider shows nothing the request made, not judged ("
                          << (first.success ? "done" : "failed " + std::to_string(first.code)) << ")\n";
            } else {
                const json before = ShownState();
                const faultsweep::RunOutcome again = run();
                why = JudgeLeft(kind, again, before, ShownState(), pairs, aspects);
            }
            m_kindRuns[kindName] += 2;
            m_kindSeconds[kindName] += faultsweep::Seconds(started) + cleanSeconds / 2;
            if (!why.empty()) {
                m_kindFindings[kindName] += 1;
                const std::string known = key + " " + kindName;
                if (kKnown.count(known) == 0) ADD_FAILURE() << known << ": " << why;
                else m_knownSeen.insert(known);
            }
            putBack();
        }
    }

    // An "atmodrep" of every copy type over the pair made by an attach of
    // every other type (types whose requests differ): the second attach is sent (the provider converts
    // or refuses), never "already attached" with nothing sent on a pair of
    // another kind. A pair whose first attach fails is not judged
    // (printed). Two runs per ordered pair of copy types.
    void SweepAttachKinds(const Strings& word) {
        static const char kKind[] = "attach over another kind";
        const auto started = std::chrono::steady_clock::now();
        const std::string key = m_road->name + "/" + word.front();
        int runs = 0, findings = 0, judged = 0;
        ASSERT_TRUE(m_admin->Checkpoint()) << m_admin->error;
        // The copy types whose requests differ: on IBM SVC every type but a
        // clone (5) and a reverse mapping (6) is sent as a snapshot (4).
        const Strings types = m_road->name == "IbmSvc" ? Strings{"4", "5", "6"} : Strings{"2", "3", "4", "5"};
        for (const std::string& first : types)
            for (const std::string& then : types) {
                if (first == then) continue;
                Strings args = word;
                args[2] = first;
                const faultsweep::RunOutcome made = RunWord(args, {0});
                ++runs;
                if (made.success) {
                    args[2] = then;
                    EXPECT_TRUE(m_admin->ClearLog()) << m_admin->error;
                    const faultsweep::RunOutcome again = RunWord(args, {0});
                    ++runs;
                    ++judged;
                    std::string sent;
                    for (const json& e : m_admin->Log())
                        if (e.value("extrinsic", false) && faultsweep::detail::IsChange(e))
                            sent += " " + e.value("operation", "");
                    std::string why;
                    if (again.success && sent.empty())
                        why = "answered attached with nothing sent ('" + again.answer + "')";
                    else if (!again.success && (again.code == 0 || again.text.empty()))
                        why = "a failure without a code or a text" + again.shown;
                    if (!why.empty()) {
                        ++findings;
                        const std::string known = key + " " + kKind;
                        if (kKnown.count(known) == 0)
                            ADD_FAILURE() << known << " " << first << " then " << then << ": " << why;
                        else m_knownSeen.insert(known);
                    }
                }
                EXPECT_TRUE(m_admin->Rollback()) << m_admin->error;
            }
        std::cout << key << " " << kKind << ": " << judged << " pairs judged\n";
        m_kindRuns[kKind] += runs;
        m_kindFindings[kKind] += findings;
        m_kindSeconds[kKind] += faultsweep::Seconds(started);
    }
    // ==== End of the block ====

    // The views host A's first port reaches, when more than one: a mapping
    // word maps or unmaps view after view.
    static std::vector<faultsweep::Effect> ViewEffects(const Road& road) {
        std::vector<faultsweep::Effect> effects;
        for (const std::string& v : road.viewsOfA1)
            if (road.viewsOfA1.size() > 1)
                effects.push_back({"ProtocolControllerForUnit", v, {v}, true, "the view " + v});
        return effects;
    }

    omtest::TempDir m_dir{"smis-sweep"};
    accesstest::SmisSimProcess m_smis;
    std::unique_ptr<faultsweep::Admin> m_admin;
    // The runs, findings and time of each kind swept, a line each.
    void PrintKinds(const std::string& title) {
        for (const auto& [kind, n] : m_kindRuns)
            std::cout << title << " kind " << kind << ": " << n << " runs, " << m_kindFindings[kind]
                      << " findings, " << static_cast<int>(m_kindSeconds[kind] * 1000) << " ms\n";
    }

    std::unique_ptr<omtest::HostRunner> m_host;
    const Road* m_road = nullptr;
    std::string m_cmdJob;
    int m_rows = 0, m_findings = 0;
    std::map<std::string, int> m_kindRuns, m_kindFindings;  // by kind as shown
    std::map<std::string, double> m_kindSeconds;
    std::set<std::string> m_knownSeen;
    std::set<std::string> m_sweptRows;  // "road/row"
};

Road IbmSvcRoad() {
    const std::string c = "0000020060C14A2C";
    const std::string v10 = "60050768018106A4A800000000000010", v11 = "60050768018106A4A800000000000011",
                      v30 = "60050768018106A4A800000000000030", v31 = "60050768018106A4A800000000000031";
    const std::string mv1 = "60000000000000000000000000000001", mv3 = "60000000000000000000000000000003";
    Road road{"IbmSvc", "root/ibm", "20-ibm-svc.json", c, v30, 4,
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
    road.vanish = {"modsync", "snap SnapCreate", "snap SnapSyncOp"};
    road.viewsOfA1 = {"VA"};
    road.otherCopyName = v11;
    road.otherCopyPath = "root/ibm:IBMTSSVC_StorageVolume.CreationClassName=\"IBMTSSVC_StorageVolume\",DeviceID=\"17\","
                         "SystemCreationClassName=\"IBMTSSVC_IOGroup\",SystemName=\"" + c + ":0\"";
    road.transportKinds = true;
    return road;
}

Road EternusRoad() {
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
    Road road{"Eternus", "root/eternus", "40-fujitsu.json", e, v10, 5, json(),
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
    road.viewsOfA1 = {"VA", "VA2"};
    return road;
}

Road ThreeParRoad() {
    const std::string t = "3PAR-1400123";
    const std::string v65 = "60002AC0000000000000006500001234", v66 = "60002AC0000000000000006600001234",
                      v67 = "60002AC0000000000000006700001234";
    const std::string mv1 = "60002AC0000000000000000000000001", mv3 = "60002AC0000000000000000000000003";
    Road road{"ThreePar", "root/tpd", "30-3par.json", t, v67, 4, json{{"diskGroup", "cpg1"}},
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
    road.vanish = {"modsync", "snap SnapSyncOp"};
    road.viewsOfA1 = {"VA", "VAX"};
    road.otherCopyName = v66;
    road.otherCopyPath = "root/tpd:TPD_StorageVolume.CreationClassName=\"TPD_StorageVolume\",DeviceID=\"" + v66 +
                         "\",SystemCreationClassName=\"TPD_StorageSystem\",SystemName=\"" + t + "\"";
    road.transportKinds = true;
    return road;
}

Road LsiRoad() {
    const std::string l = "60080e500023c7340000";
    const std::string d1 = "60080e500023c73400000e9a4e5c1a01", d2 = "60080e500023c73400000e9a4e5c1a02",
                      d9 = "60080e500023c73400000e9a4e5c1a09";
    const std::string mv1 = l + "000000000001", mv3 = l + "000000000003";
    // No clone road: the engine plans no clone volume on this family
    // (CreateCloneVolume answers 650011, as on ETERNUS).
    Road road{"Lsi", "root/LsiArray13", "50-lsi.json", l, d1, 4, json(),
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
    road.vanish = {"modsync"};
    road.viewsOfA1 = {l + ":1", l + ":7777777777777777777777777777777777777777"};
    return road;
}

Road HpEvaRoad() {
    const std::string e = "5000-1FE1-5000-A9F0";
    const std::string v = "600508B40010123400009000012300000";
    const std::string mv1 = "60000000000000000000000000000001", mv3 = "60000000000000000000000000000003";
    // No clone road: the array makes no clone volume of a snapshot's source.
    Road road{"HpEva", "root/eva", "60-hp-eva.json", e, v, 4, json(),
                    {
                        {{"lunmap", e, mv3, kPortA1}},
                        {{"unmaplun", e, mv1, kPortA1}},
                        {{"CreateReplica"}, {"PrepareCreateReplica", e, "r1", "4", v}},
                    },
                    {"VA", "VB"}};
    return road;
}

Road HpXpRoad() {
    const std::string x = "HPXP-53036";
    const std::string mv1 = "60000000000000000000000000000001", mv3 = "60000000000000000000000000000003";
    // The mapping words only: the array runs no snapshot of its own here.
    Road road{"HpXp", "root/xp", "70-hp-xp.json", x, "", 4, json(),
                    {
                        {{"lunmap", x, mv3, kPortA1}},
                        {{"unmaplun", x, mv1, kPortA1}},
                    },
                    {"VA", "VB"}};
    road.viewsOfA1 = {"VA", "VA2"};
    return road;
}

// The simulated SAN's array in root/emc (host A's view VA holds V1 0B01, V3
// 0B03 is in no view).
Road EmcRoad() {
    const std::string m = "000197900321";
    const std::string v1 = "60000970000197900321533030423031", v3 = "60000970000197900321533030423033";
    const std::string v3Path = "root/emc:Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"00B03\","
                               "SystemCreationClassName=\"Symm_StorageSystem\",SystemName=\"SYMMETRIX-+-" + m + "\"";
    // No clone road: the simulated SAN makes no clone volume.
    Road road{"Emc", "root/emc", "", m, v3, 4, json(),
              {
                  {{"lunmap", m, v3, kPortA1, "null", "2"}},
                  {{"unmaplun", m, v1, kPortA1}},
                  {{"CreateReplica"}, {"PrepareCreateReplica", m, "r1", "4", v3}},
                  {{"delvol", m, v3Path}},
              },
              {"00B01", "00B03"}};
    road.sanScenario = "masking-emc.json";
    return road;
}

// The roads by name.
Road RoadNamed(const std::string& name) {
    const std::map<std::string, Road (*)()> roads = {
        {"IbmSvc", IbmSvcRoad}, {"Eternus", EternusRoad}, {"ThreePar", ThreeParRoad}, {"Lsi", LsiRoad},
        {"HpEva", HpEvaRoad},   {"HpXp", HpXpRoad},       {"Emc", EmcRoad}};
    return roads.at(name)();
}

// Each road's rows in parts of a few rows each (a group's rows in order): a
// test takes a small part of its time-out on two busy cores, and ctest runs
// the parts side by side. A part holds rows while their weight stays within
// kPartWeight: a row weighs 1, one swept again with its job vanishing and
// one of the long rows (the mappings: a dozen to two dozen requests, each
// failed in turn by every kind) 2. Each part prepares the stages its rows
// need.
const int kPartWeight = 2;
const std::set<std::string> kLongRows = {"lunmap",          "unmaplun",          "snap MapSnap",
                                         "snap mapped UnmapSnap", "snap mapped IsSnapMapped",
                                         "clone CreateCloneVolume"};
std::vector<Part> Parts() {
    std::vector<Part> parts;
    for (const char* name : {"IbmSvc", "Eternus", "ThreePar", "Lsi", "HpEva", "HpXp", "Emc"}) {
        const Road road = RoadNamed(name);
        auto weight = [&](const std::string& row) {
            return 1 + static_cast<int>(std::count(road.vanish.begin(), road.vanish.end(), row) +
                                        kLongRows.count(row));
        };
        std::map<Group, std::vector<int>> rows;  // each row's weight, by group
        for (const Word& w : road.words) rows[Group::Words].push_back(weight(w.args.front()));
        for (const Stage& stage : Stages()) {
            if (road.source.empty() || (std::string(stage.job) == "clone" && road.clone.is_null())) continue;
            const bool mapped = stage.prepare && std::string(stage.prepare) == "MapSnap";
            for (const std::string& op : stage.ops)
                rows[GroupOf(stage.job)].push_back(weight(std::string(stage.job) + (mapped ? " mapped " : " ") + op));
        }
        for (const auto& [group, weights] : rows) {
            int from = 0, load = 0;
            for (int i = 0; i < static_cast<int>(weights.size()); ++i) {
                if (i > from && load + weights[i] > kPartWeight) {
                    parts.push_back({name, group, from, i});
                    from = i;
                    load = 0;
                }
                load += weights[i];
            }
            parts.push_back({name, group, from, static_cast<int>(weights.size())});
        }
    }
    return parts;
}

TEST_P(SmisFaultSweep, Rows) { SweepRoad(RoadNamed(GetParam().road), GetParam()); }

INSTANTIATE_TEST_SUITE_P(Road, SmisFaultSweep, ::testing::ValuesIn(Parts()),
                         [](const ::testing::TestParamInfo<Part>& info) {
                             return info.param.road + "_" + info.param.Name();
                         });

// ---- Vanished jobs of requests naming several objects ----
// Each method that takes several objects, run with one of them already in
// the requested state (host A's view holds V1 already: "lunmap" of V1 and
// V3; V3 is in no view: "unmaplun" of V1 and V3; ETERNUS's collection
// mapping of both), its first change's job vanishing without the provider
// acting and after it acted. Without the provider acting the run must fail
// (the object already so proves nothing of the others); after it acted a
// success leaves the clean run's state, and a failure says the outcome is
// unknown. From the provider's checkpoint, put back after each run; the
// runs and findings printed per kind and road.
class SmisMultiObjectVanish : public SmisFaultSweep {
protected:
    // Rows whose clean run the provider refuses (printed, not swept):
    // ETERNUS answers 4 to hiding V1 and V3 from host A's second view
    // after "lunmap" mapped V3; so does HP EVA for its view VC (the array's
    // Name in lower case, listing host A's first port: the array's view),
    // which holds V1 and not V3.
    const std::set<std::string> kCleanRefusals = {"Eternus/unmaplun V1,V3", "HpEva/unmaplun V1,V3"};
    struct Row {
        std::string name;
        Strings args;
        Strings setup = {};  // run (clean) before the row, from the checkpoint
    };
    // The road's multi-object rows, from its mapping words (V3 the one
    // "lunmap" maps, V1 the one "unmaplun" takes out).
    static std::vector<Row> Rows(const Road& road) {
        std::string v1, v3;
        const Word* map = nullptr;
        for (const Word& w : road.words) {
            if (w.args.front() == "lunmap") v3 = w.args[2], map = &w;
            if (w.args.front() == "unmaplun") v1 = w.args[2];
        }
        std::vector<Row> rows;
        if (map == nullptr || v1.empty()) return rows;
        Strings lunmap = map->args;
        lunmap[2] = v1 + "," + v3;
        if (lunmap.size() > 5) lunmap[5] = lunmap[5] + "," + lunmap[5];  // a DevAccList entry per volume
        rows.push_back({"lunmap V1,V3", lunmap});
        for (const Word& w : road.words)
            if (w.args.front() == "ExposeLUsToCollections")
                rows.push_back({"ExposeLUsToCollections V1,V3",
                                {w.args[0], w.args[1], w.args[2], v1 + "," + w.args[3], w.args[4] + "," + w.args[4]}});
        // The provider refuses hiding a volume in no view: the unmapping
        // takes both from host A's view, V3 mapped first (the road's lunmap;
        // the last row: the state it leaves stays).
        rows.push_back({"unmaplun V1,V3", {"unmaplun", road.system, v1 + "," + v3, kPortA1}, map->args});
        return rows;
    }

    void SweepRows(const Road& road) {
        ASSERT_NO_FATAL_FAILURE(Start(road));
        m_cmdJob = Job("cmd", road.snapOp, json::object());
        for (const Word& w : road.words) {
            if (!w.setup.empty()) {
                ASSERT_TRUE(RunWord(w.setup, {0, 4096}).success) << w.setup.front();
            }
        }
        std::map<std::string, int> runs, findings;
        for (const Row& row : Rows(road)) {
            const std::string key = road.name + "/" + row.name;
            if (!row.setup.empty()) {
                ASSERT_TRUE(m_admin->Checkpoint()) << m_admin->error;
                ASSERT_TRUE(RunWord(row.setup, {0}).success) << key << ": " << row.setup.front();
            }
            ASSERT_TRUE(m_admin->Checkpoint()) << m_admin->error;
            ASSERT_TRUE(m_admin->ClearLog()) << m_admin->error;  // the set-ups' requests
            const faultsweep::RunOutcome clean = RunWord(row.args, {0});
            const std::string cleanState = faultsweep::detail::WithoutJobs(m_admin->Changes({road.nameSpace}));
            std::string method;
            for (const json& e : m_admin->Log())
                if (method.empty() && e.value("extrinsic", false) && faultsweep::detail::IsChange(e))
                    method = e.value("operation", "");
            ASSERT_TRUE(m_admin->Rollback()) << m_admin->error;
            if (!clean.success && kCleanRefusals.count(key) != 0) {
                std::cout << key << ": not swept, the clean run refuses (" << clean.code << ")\n";
                continue;
            }
            if (!clean.success || method.empty()) {
                ADD_FAILURE() << key << ": the clean run " << (clean.success ? "sends no change" : "fails") << "\n"
                              << clean.shown;
                continue;
            }
            for (bool acts : {false, true}) {
                const std::string kind = acts ? "vanished after acting" : "vanished without acting";
                ASSERT_TRUE(m_admin->Result(
                    {{"method", method}, {"handler", true}, {"job", {{"ending", "vanish"}, {"polls", 2}, {"acts", acts}}}}))
                    << m_admin->error;
                const faultsweep::RunOutcome got = RunWord(row.args, {0});
                const std::string state = faultsweep::detail::WithoutJobs(m_admin->Changes({road.nameSpace}));
                std::string why;
                if (got.success && !acts)
                    why = "a success where the provider did not act: " + got.answer;
                else if (got.success && state != cleanState)
                    why = "a success, but the provider's state is not the clean run's" +
                          faultsweep::detail::Difference(cleanState, state);
                else if (!got.success && (got.code == 0 || got.text.empty()))
                    why = "a failure without a code or a text: " + got.shown;
                else if (!got.success && !faultsweep::detail::HoldsWord(got.text, "vanish") &&
                         !faultsweep::detail::HoldsWord(got.text, "outcome unknown"))
                    why = "a failure that does not say the job vanished: " + got.text;
                runs[kind] += 1;
                std::cout << key << " " << kind << ": " << (got.success ? "done" : "failed " + std::to_string(got.code))
                          << (why.empty() ? "" : "; FINDING: " + why) << "\n";
                if (!why.empty()) {
                    std::string sent;
                    for (const json& e : m_admin->Log())
                        if (e.value("extrinsic", false)) sent += " " + e.value("operation", "");
                    why += " (methods sent:" + sent + "; scripted " + method + ")";
                    findings[kind] += 1;
                    ADD_FAILURE() << key << " " << kind << ": " << why << "\n" << got.shown;
                }
                ASSERT_TRUE(m_admin->ClearResults()) << m_admin->error;
                ASSERT_TRUE(m_admin->Rollback()) << m_admin->error;
            }
        }
        for (const auto& [kind, n] : runs)
            std::cout << road.name << " kind " << kind << ": " << n << " runs, " << findings[kind] << " findings\n";
    }
};

TEST_P(SmisMultiObjectVanish, Rows) { SweepRows(RoadNamed(GetParam().road)); }

INSTANTIATE_TEST_SUITE_P(Road, SmisMultiObjectVanish,
                         ::testing::Values(Part{"IbmSvc", Group::Words}, Part{"Eternus", Group::Words},
                                           Part{"ThreePar", Group::Words}, Part{"Lsi", Group::Words},
                                           Part{"HpEva", Group::Words}, Part{"HpXp", Group::Words},
                                           Part{"Emc", Group::Words}),
                         [](const ::testing::TestParamInfo<Part>& info) { return info.param.road; });
// ---- (end of the vanished multi-object jobs) ----

// ---- Host processes killed at a request of a creation ----
// Every operation of "smis run" that makes a volume or a relation on the
// provider (a snapshot's SnapCreate: its target and their relation; a
// clone's CreateCloneVolume: the clone volume; its AttachCloneVolume: the
// relation) is run from its stage's checkpoint with the host's process
// killed (SIGKILL) at each request of its clean run in turn: `fault-at K
// kill` (the provider carries request K out, the process dies before its
// answer) and, where request K may change the provider, `fault-at K
// kill-before` (the process dies having sent it, the provider does not
// carry it out: what the process wrote before sending is all that is left).
// The same operation then runs again on what the provider and the state
// file hold, as the host's next run would. Judged: the provider shows as
// many volumes and relations made as the clean run made (none twice, none
// lost), each volume made is named (DeviceID, Name or path) by the answer
// of the run again or by the fields it keeps in the state file, and a
// failure has a code and a text. The runs and findings are printed per
// kind and road.
class SmisKilledCreation : public SmisFaultSweep {
protected:
    // What a run made: the volumes and relations the provider shows that
    // it did not at the checkpoint (a volume by its DeviceID, a relation
    // as "SOURCE -> TARGET").
    struct Made {
        std::set<std::string> volumes, relations;
    };
    static Made MadeSince(const faultsweep::StateDelta& changed) {
        auto key = [](const std::string& line, bool& relation) {
            relation = line.rfind("relation ", 0) == 0;
            if (line.rfind("volume ", 0) == 0) return line.substr(7, line.find(' ', 7) - 7);
            if (!relation) return std::string();
            const std::size_t arrow = line.find(" -> ");
            return arrow == std::string::npos ? std::string() : line.substr(9, line.find(' ', arrow + 4) - 9);
        };
        std::set<std::string> before;
        bool relation = false;
        for (const std::string& l : changed.gone) before.insert(key(l, relation));
        Made made;
        for (const std::string& l : changed.added) {
            const std::string k = key(l, relation);
            if (k.empty() || before.count(k) != 0) continue;
            (relation ? made.relations : made.volumes).insert(k);
        }
        return made;
    }
    // One row: `op` of `job` from the provider's state now.
    void SweepRow(const std::string& row, const std::string& job, const std::string& op) {
        const std::string key = m_road->name + "/" + row;
        const std::string stateFile = job + ".state";
        const std::string saved = omtest::readFile(stateFile);
        auto putBack = [&] {
            EXPECT_TRUE(m_admin->Rollback()) << m_admin->error;
            std::ofstream(stateFile, std::ios::binary | std::ios::trunc) << saved;
        };
        const Strings args = {"smis", "run", op, "--job", job, "--state", stateFile, "--plugin", OMSO_PLUGIN, "--json"};
        ASSERT_TRUE(m_admin->Checkpoint()) << m_admin->error;
        ASSERT_TRUE(m_admin->ClearLog()) << m_admin->error;
        const faultsweep::RunOutcome clean = RunOp(job, op);
        ASSERT_TRUE(clean.success) << key << ": the clean run fails\n" << clean.shown;
        const json log = m_admin->Log();
        const Made cleanMade = MadeSince(faultsweep::detail::ParseChanges(m_admin->Changes({m_road->nameSpace})));
        ASSERT_FALSE(cleanMade.volumes.empty() && cleanMade.relations.empty()) << key << ": the clean run made nothing";
        putBack();
        for (int k = 1; k <= static_cast<int>(log.size()); ++k) {
            const bool change = faultsweep::detail::IsChange(log[static_cast<std::size_t>(k - 1)]);
            for (const std::string kind : {"kill", "kill-before"}) {
                if (kind == "kill-before" && !change) continue;
                const std::string shownKind = "SIGKILL " + std::string(kind == "kill" ? "after" : "before") +
                                              " a request of a creation, run again";
                const auto started = std::chrono::steady_clock::now();
                ASSERT_TRUE(m_admin->FaultAt(k, kind)) << m_admin->error;
                const omtest::Result killed = m_host->Run(args);
                ASSERT_TRUE(m_admin->ClearFaults()) << m_admin->error;
                const faultsweep::RunOutcome again = RunOp(job, op);
                const faultsweep::StateDelta changed =
                    faultsweep::detail::ParseChanges(m_admin->Changes({m_road->nameSpace}));
                const Made made = MadeSince(changed);
                std::string why;
                if (killed.rc != 128 + 9)
                    why = "the process was not killed (exit " + std::to_string(killed.rc) + "): " + killed.out +
                          killed.err;
                else if (made.volumes.size() != cleanMade.volumes.size() ||
                         made.relations.size() != cleanMade.relations.size())
                    why = "the provider shows " + std::to_string(made.volumes.size()) + " volumes and " +
                          std::to_string(made.relations.size()) + " relations made, the clean run made " +
                          std::to_string(cleanMade.volumes.size()) + " and " +
                          std::to_string(cleanMade.relations.size());
                else if (!again.success && (again.code == 0 || again.text.empty()))
                    why = "a failure without a code or a text";
                for (const std::string& v : made.volumes)
                    if (why.empty() && !NamesVolume(again.shown, changed, v))
                        why = "the volume " + v + " made is named neither by the answer nor by the state file";
                m_kindRuns[shownKind] += 1;
                m_kindSeconds[shownKind] += faultsweep::Seconds(started);
                if (!why.empty()) {
                    m_kindFindings[shownKind] += 1;
                    const std::string known = key + " " + shownKind;
                    if (kKnown.count(known) == 0)
                        ADD_FAILURE() << known << ": k=" << k << " ("
                                      << log[static_cast<std::size_t>(k - 1)].value("operation", "") << "): " << why
                                      << "\n" << again.shown;
                    else
                        m_knownSeen.insert(known);
                }
                putBack();
            }
        }
    }

    // The road's creations, each from the stage its clean run starts from:
    // SnapCreate after PrepareSnap; CreateCloneVolume, then
    // AttachCloneVolume after it.
    void SweepRoadCreations(const Road& road) {
        ASSERT_NO_FATAL_FAILURE(Start(road));
        const std::string snap = Job("snap", road.snapOp, json::object());
        ASSERT_TRUE(RunOp(snap, "PrepareSnap").success);
        ASSERT_NO_FATAL_FAILURE(SweepRow("snap SnapCreate", snap, "SnapCreate"));
        if (!road.clone.is_null()) {
            const std::string clone = Job("clone", 5, road.clone);
            ASSERT_NO_FATAL_FAILURE(SweepRow("clone CreateCloneVolume", clone, "CreateCloneVolume"));
            const faultsweep::RunOutcome made = RunOp(clone, "CreateCloneVolume");
            ASSERT_TRUE(made.success) << made.shown;
            ASSERT_NO_FATAL_FAILURE(SweepRow("clone AttachCloneVolume", clone, "AttachCloneVolume"));
        }
        PrintKinds(road.name);
    }
};

TEST_P(SmisKilledCreation, Rows) { SweepRoadCreations(RoadNamed(GetParam().road)); }

INSTANTIATE_TEST_SUITE_P(Road, SmisKilledCreation,
                         ::testing::Values(Part{"IbmSvc", Group::Snap}, Part{"Eternus", Group::Snap},
                                           Part{"ThreePar", Group::Snap}, Part{"Lsi", Group::Snap},
                                           Part{"HpEva", Group::Snap}, Part{"Emc", Group::Snap}),
                         [](const ::testing::TestParamInfo<Part>& info) { return info.param.road; });
// ---- (end of the host processes killed at a request of a creation) ----

// ---- Two runs at once on one state file ----
// Each operation of a snapshot's and a clone's life (kRows, from the stages
// of Stages(), the questions among them), run from its stage's checkpoint
// with the provider holding the run at each request k of its clean run in
// turn (`fault-at K hold`: request K waits, not yet run, until the faults
// are cleared); while it is held, on the same job and state file, the same
// operation runs (an operation that may change the object), a question
// runs (CheckArrayExistence: at the first request and wherever the held
// run's object changed since the last one) and, where the held run only
// asks, an operation that changes the object (the stage's next step). Then
// the held run goes on. Judged:
// - a second run that may change the object is refused (74, the state
//   file "in use by another run") and sends nothing;
// - a question answers, and writes no object back (the state file's
//   objects are as before it);
// - the held run that may change the object ends as its clean run did
//   (its answer, the provider's state, the object it keeps: nothing of
//   another object changed, no volume made twice, no "created" twice);
// - a held question writes nothing back over what the changing run kept
//   meanwhile (the state file's objects are as that run left them); it may
//   answer "no" (code 0, no text) to what that run changed;
// - every volume made is named by the state file's objects.
// The runs and findings are printed per kind and road.
class SmisTwoRunsAtOnce : public SmisFaultSweep {
protected:
    // The state file's objects by snapshot name (Text: as one text, for
    // "named by"). A field's time of day (a restore's "restoreAsked") reads "<time>":
    // two runs of one operation differ in it alone.
    static std::map<std::string, snaphost::SmisObjectFields> Objects(const std::string& stateFile,
                                                                     const Strings& names) {
        static const std::regex time("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}");
        std::map<std::string, snaphost::SmisObjectFields> all;
        snaphost::StateStore store(stateFile);
        for (const std::string& n : names) {
            all[n] = store.loadSmisObject(n);
            for (auto& [field, value] : all[n]) value = std::regex_replace(value, time, "<time>");
        }
        return all;
    }
    static std::string Text(const std::map<std::string, snaphost::SmisObjectFields>& objects) {
        std::string text;
        for (const auto& [name, fields] : objects)
            for (const auto& [field, value] : fields) text += name + "." + field + "=" + value + "\n";
        return text;
    }
    static std::string Shown(const faultsweep::RunOutcome& o) {
        return o.success ? "success: " + o.answer : std::to_string(o.code) + " " + o.text + " / " + o.answer;
    }

    // Waits until the provider holds a request (`ctl faults`: "held"); false
    // when the held run ended first or nothing was held in time.
    bool Held(std::future<omtest::Result>& first) {
        for (int i = 0; i < 20000; ++i) {
            const auto body = m_admin->Call("/admin/faults");
            const json j = json::parse(body.value_or("{}"), nullptr, false);
            if (j.is_object() && j.value("held", 0) > 0) return true;
            if (first.wait_for(std::chrono::microseconds(500)) == std::future_status::ready) return false;
        }
        return false;
    }

    // One row: `op` of `job` from the provider's state now; `writer`: the
    // operation that changes the object, run while a held question waits.
    void SweepRow(const std::string& row, const std::string& job, const std::string& op, const Strings& extra,
                  const std::string& writer, const Strings& objects) {
        const auto rowStarted = std::chrono::steady_clock::now();
        const std::string key = m_road->name + "/" + row;
        const std::string stateFile = job + ".state";
        const std::string saved = omtest::readFile(stateFile);
        const bool asking = Asking(op);
        auto putBack = [&] {
            EXPECT_TRUE(m_admin->Rollback()) << m_admin->error;
            std::ofstream(stateFile, std::ios::binary | std::ios::trunc) << saved;
        };
        auto args = [&](const std::string& o, const Strings& more) {
            Strings a = {"smis", "run", o, "--job", job, "--state", stateFile, "--plugin", OMSO_PLUGIN, "--json"};
            a.insert(a.end(), more.begin(), more.end());
            return a;
        };
        ASSERT_TRUE(m_admin->Checkpoint()) << m_admin->error;
        ASSERT_TRUE(m_admin->ClearLog()) << m_admin->error;
        const faultsweep::RunOutcome clean = RunOp(job, op, extra);
        const int n = static_cast<int>(m_admin->Log().size());
        const faultsweep::StateDelta cleanState =
            faultsweep::detail::ParseChanges(m_admin->Changes({m_road->nameSpace}));
        const auto cleanKept = Objects(stateFile, objects);
        putBack();
        ASSERT_GT(n, 0) << key << ": the clean run sends nothing\n" << clean.shown;
        const std::string kind = asking ? "a question held, another run meanwhile"
                                        : "a change held, another run meanwhile";
        std::map<std::string, snaphost::SmisObjectFields> asked;  // the objects when the last question ran
        int questions = 0;
        for (int k = 1; k <= n; ++k) {
            const auto started = std::chrono::steady_clock::now();
            std::string why;
            ASSERT_TRUE(m_admin->FaultAt(k, "hold")) << m_admin->error;
            const Strings firstArgs = args(op, extra);
            std::future<omtest::Result> first =
                std::async(std::launch::async, [this, firstArgs] { return m_held->Run(firstArgs); });
            if (!Held(first)) why = "the run was not held at request " + std::to_string(k);

            std::map<std::string, snaphost::SmisObjectFields> keptByWriter;
            bool wrote = false;
            if (why.empty()) {
                const std::size_t sent = m_admin->Log().size();  // the held run's requests before k
                if (!asking) {
                    const omtest::Result second = m_host->Run(args(op, extra));
                    if (second.rc != 74 || second.err.find("is in use by another run") == std::string::npos)
                        why = "the second " + op + " was not refused as the file is in use: exit " +
                              std::to_string(second.rc) + " " + second.out + second.err;
                    else if (m_admin->Log().size() != sent)
                        why = "the refused second " + op + " sent requests";
                }
                // A question at each state the held run's objects go
                // through (from its first request on, each time they
                // differ from the last question's), and where the held run
                // only asks.
                const auto before = Objects(stateFile, objects);
                if (asking || k == 1 || before != asked) {
                    asked = before;
                    const faultsweep::RunOutcome question = RunOp(job, "CheckArrayExistence");
                    if (why.empty() && !question.success)
                        why = "the question meanwhile did not answer: " + Shown(question);
                    else if (why.empty() && Objects(stateFile, objects) != before)
                        why = "the question meanwhile wrote an object back";
                    ++questions;
                }
                if (asking && why.empty() && !writer.empty()) {
                    const faultsweep::RunOutcome changed = RunOp(job, writer);
                    if (!changed.success)
                        why = "the " + writer + " meanwhile failed: " + Shown(changed);
                    keptByWriter = Objects(stateFile, objects);
                    wrote = true;
                }
            }
            EXPECT_TRUE(m_admin->ClearFaults()) << m_admin->error;
            const omtest::Result heldRun = first.get();
            faultsweep::RunOutcome o = ReadRun(heldRun);
            const faultsweep::StateDelta state =
                faultsweep::detail::ParseChanges(m_admin->Changes({m_road->nameSpace}));
            const auto kept = Objects(stateFile, objects);
            if (why.empty()) {
                if (!asking && (o.success != clean.success || o.answer != clean.answer))
                    why = "the held run ended otherwise than its clean run: " + Shown(o) + "; clean: " + Shown(clean);
                else if (!asking && (state.added != cleanState.added || state.gone != cleanState.gone))
                    why = "the provider's state after is not the clean run's";
                else if (!asking && kept != cleanKept)
                    why = "the state file keeps otherwise than after the clean run:\n" + Text(kept) + "clean:\n" +
                          Text(cleanKept);
                else if (asking && wrote && kept != keptByWriter)
                    why = "the held question wrote its stale object back over what " + writer + " kept:\n" +
                          Text(kept) + "the " + writer + " kept:\n" + Text(keptByWriter);
                // (A held question may answer "no" once the run meanwhile
                // changed what it asks about: code 0, no text.)
                else if (!asking && !o.success && (o.code == 0 || o.text.empty()))
                    why = "a failure without a code or a text: " + o.shown;
            }
            const std::string keptText = Text(kept);
            for (const std::string& volume : MadeVolumes(state))
                if (why.empty() && !NamesVolume(keptText, state, volume))
                    why = "the volume " + volume + " made is named by nothing in the state file";
            m_kindRuns[kind] += 1;
            m_kindSeconds[kind] += faultsweep::Seconds(started);
            if (!why.empty()) {
                m_kindFindings[kind] += 1;
                const std::string known = key + " " + kind;
                if (kKnown.count(known) == 0)
                    ADD_FAILURE() << known << ": k=" << k << ": " << why;
                else
                    m_knownSeen.insert(known);
            }
            putBack();
        }
        std::cout << key << ": " << n << " requests held in turn, " << questions << " questions meanwhile, " << static_cast<int>(faultsweep::Seconds(rowStarted) * 1000)
                  << " ms\n";
    }

    static bool Asking(const std::string& op) {
        for (const char* a : {"IsSupported", "CheckArrayExistence", "GetSnapStatus", "IsSnapMapped",
                              "GetSyncPathFromSource", "GetSnapObjectProperty"})
            if (op == a) return true;
        return false;
    }

    // The volumes the provider shows made since the checkpoint (by DeviceID).
    static std::set<std::string> MadeVolumes(const faultsweep::StateDelta& changed) {
        std::set<std::string> before, made;
        for (const std::string& l : changed.gone)
            if (l.rfind("volume ", 0) == 0) before.insert(l.substr(7, l.find(' ', 7) - 7));
        for (const std::string& l : changed.added)
            if (l.rfind("volume ", 0) == 0 && before.count(l.substr(7, l.find(' ', 7) - 7)) == 0)
                made.insert(l.substr(7, l.find(' ', 7) - 7));
        return made;
    }

    // The rows swept: each operation of the life once (the stage where it
    // is the job's next step), the questions a host asks on the way; the
    // lookups and property calls, and the clone's resync, detach and delete
    // (the snapshot's, on another relation), are left to the fault sweep.
    const std::set<std::string> kRows = {
        "snap CheckArrayExistence", "snap PrepareSnap",  "snap SnapCreate",  "snap MapSnap",
        "snap SnapRestore",         "snap SnapSyncOp",   "snap GetSnapStatus", "snap DetachSnap",
        "snap SnapDelete",          "snap mapped UnmapSnap", "snap mapped IsSnapMapped",
        "clone CreateCloneVolume",  "clone AttachCloneVolume"};
    // On the other road swept (cost): the creation, the delete and a
    // question held while the snapshot is deleted.
    const std::set<std::string> kOtherRoadRows = {"snap PrepareSnap", "snap SnapCreate", "snap GetSnapStatus",
                                                  "snap SnapDelete"};

    // The road's life, stage after stage (the snapshot's job and the
    // clone's, each with its state file).
    void SweepLife(const Road& road, Group group) {
        ASSERT_NO_FATAL_FAILURE(Start(road));
        const std::string plugin = OMSO_PLUGIN;
        m_held = std::make_unique<omtest::HostRunner>(
            SNAPHOST_BIN, Strings{plugin, plugin.substr(0, plugin.rfind('/') + 1) + "libsnaphost_smis.so"});
        const std::string snap = Job("snap", road.snapOp, json::object());
        const std::string clone = road.clone.is_null() ? "" : Job("clone", 5, road.clone);
        std::string target;
        for (const Stage& stage : Stages()) {
            const bool isSnap = std::string(stage.job) == "snap";
            const std::string job = isSnap ? snap : clone;
            if (job.empty() || GroupOf(stage.job) != group) continue;
            if (stage.prepare) {
                const faultsweep::RunOutcome o = RunOp(job, stage.prepare);
                ASSERT_TRUE(o.success) << stage.prepare << "\n" << o.shown;
                if (std::string(stage.prepare) == "SnapCreate") {
                    const json j = json::parse(o.out, nullptr, false);
                    ASSERT_TRUE(j.is_object()) << o.shown;
                    target = j["snapshots"][0]["outcomes"][0].value("targetDevPath", "");
                }
            }
            // The step that changes the object while a question of this
            // stage is held.
            const std::string next = !stage.prepare ? (isSnap ? "PrepareSnap" : "CreateCloneVolume")
                                     : std::string(stage.prepare) == "PrepareSnap" ? "SnapCreate"
                                     : std::string(stage.prepare) == "MapSnap"     ? "UnmapSnap"
                                                                                   : "SnapDelete";
            const bool mapped = stage.prepare && std::string(stage.prepare) == "MapSnap";
            for (const std::string& op : stage.ops) {
                const std::string row = std::string(stage.job) + (mapped ? " mapped " : " ") + op;
                if ((road.name == "IbmSvc" ? kRows : kOtherRoadRows).count(row) == 0) continue;
                const Strings extra = op.find("SnapObjectProperty") == std::string::npos
                                          ? Strings{}
                                          : Strings{"--object-path", target, "--property", "ElementName", "--value",
                                                    std::string(stage.job) + "-copy-renamed"};
                ASSERT_NO_FATAL_FAILURE(SweepRow(row, job, op, extra, next, {std::string(stage.job)}));
            }
        }
        PrintKinds(road.name + (group == Group::Snap ? " snapshot" : " clone"));
    }

    void TearDown() override {
        m_held.reset();
        SmisFaultSweep::TearDown();
    }

    std::unique_ptr<omtest::HostRunner> m_held;  // the held runs
};

TEST_P(SmisTwoRunsAtOnce, Life) { SweepLife(RoadNamed(GetParam().road), GetParam().group); }

INSTANTIATE_TEST_SUITE_P(Road, SmisTwoRunsAtOnce,
                         ::testing::Values(Part{"IbmSvc", Group::Snap}, Part{"IbmSvc", Group::Clone},
                                           Part{"Lsi", Group::Snap}),
                         [](const ::testing::TestParamInfo<Part>& info) {
                             return info.param.road + (info.param.group == Group::Snap ? "_snapshot" : "_clone");
                         });
// ---- (end of the two runs at once on one state file) ----

// ---- Identity spellings: views and collections in every spelling of their
// system, the provider addressed by every alias of its host ----
// A snapshot's life (PrepareSnap, SnapCreate, MapSnap, IsSnapMapped,
// UnmapSnap, IsSnapMapped, SnapDelete) on each road with a snapshot, run
// from the provider's checkpoint without faults:
// - kind "view spelled FORM": host L (one port, in no view of the road's
//   scene) reaches one view of the array, and (3PAR, LSI) is a host
//   collection of it, with the array's Name as FORM writes it in every
//   system key (SystemName, InstanceID pieces): as written, in lower case,
//   in upper case, mixed (every other letter in the other case; a form
//   spelled as an earlier one is left out). Each is the array's (no other array is spelled so);
// - kind "provider as ALIAS": the job's address is ALIAS (localhost,
//   127.0.0.1, the machine's host name where it resolves to 127.0.0.1),
//   while the provider writes its paths with 127.0.0.1:PORT.
// Each life must answer 1, 5, 0, 9, 0, 14, 20 and the provider must show the
// target in a view after MapSnap, in none after UnmapSnap, and gone after
// SnapDelete. A finding fails the test; the runs and findings are printed
// per kind and road.
class SmisIdentitySpellings : public SmisFaultSweep {
protected:
    static constexpr const char* kPortL = "10000000C9A1B2C7";

    enum class Model { Eva, HwId, HostCollection, Lsi };
    struct Spelled {
        Model model;
        std::string prefix, systemClass, viewClass, viewId;
    };
    static std::optional<Spelled> SpelledOf(const std::string& road) {
        if (road == "HpEva") return Spelled{Model::Eva, "HPEVA", "HPEVA_StorageSystem", "HPEVA_ViewProtocolController", "VL"};
        if (road == "IbmSvc")
            return Spelled{Model::HwId, "IBMTSSVC", "IBMTSSVC_Cluster", "IBMTSSVC_ProtocolController", "VL"};
        if (road == "Eternus")
            return Spelled{Model::HwId, "FUJITSU", "FUJITSU_StorageComputerSystem", "FUJITSU_AffinityGroupController",
                           "VL"};
        if (road == "ThreePar")
            return Spelled{Model::HostCollection, "TPD", "TPD_StorageSystem", "TPD_SCSIController", "VL"};
        if (road == "Lsi") return Spelled{Model::Lsi, "LSISSI", "LSISSI_StorageSystem", "LSISSI_SCSIProtocolController", ":9"};
        return std::nullopt;
    }
    static std::string Respelled(std::string text, const std::string& form) {
        bool other = true;  // "mixed": every other letter in the other case
        for (char& c : text) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (form == "in lower case") c = static_cast<char>(std::tolower(u));
            if (form == "in upper case") c = static_cast<char>(std::toupper(u));
            if (form == "mixed" && std::isalpha(u) && (other = !other))
                c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
        }
        return text;
    }

    // Host L's objects with the array's Name spelled so.
    json Scene(const Spelled& m, const std::string& system) const {
        json in = json::array();
        const std::string viewId = m.model == Model::Lsi ? system + ":9" : "VL";
        json view = {{"CreationClassName", m.viewClass}, {"DeviceID", viewId}, {"ElementName", "hostL"},
                     {"SystemCreationClassName", m.systemClass}, {"SystemName", system}};
        if (m.model == Model::Eva) view["WWNs"] = {{"type", "string[]"}, {"value", {kPortL}}};
        in.push_back({{"class", m.viewClass}, {"id", "id-VL"}, {"properties", view}});
        if (m.model == Model::Eva) return {{"namespace", m_road->nameSpace}, {"instances", in}};
        json hwid = {{"IDType", 2}, {"InstanceID", m.prefix + ":StorageHardwareID-" + system + "-" + kPortL},
                     {"StorageID", kPortL}};
        if (m.prefix == "IBMTSSVC") {
            hwid["portWWN"] = {{"type", "string[]"}, {"value", {kPortL}}};
            hwid["iSCSIName"] = {{"type", "string[]"}, {"value", json::array()}};
        }
        if (m.model == Model::Lsi) hwid["SystemName"] = system, hwid["HostID"] = "9";
        in.push_back({{"class", m.prefix + "_StorageHardwareID"}, {"id", "id-HL"}, {"properties", hwid}});
        std::string subject = "id-HL";
        if (m.model == Model::HostCollection || m.model == Model::Lsi) {
            const std::string cls = m.model == Model::Lsi ? "LSISSI_Host" : "TPD_StorageHardwareIDCollection";
            json host = {{"ElementName", "hostL"}, {"InstanceID", m.prefix + ":Host-" + system + "-HostL"}};
            if (m.model == Model::Lsi) host["SystemName"] = system;
            in.push_back({{"class", cls}, {"id", "id-CL"}, {"properties", host}});
            in.push_back({{"class", "CIM_MemberOfCollection"},
                          {"properties", {{"Collection", {{"ref", "id-CL"}}}, {"Member", {{"ref", "id-HL"}}}}}});
            if (m.model == Model::HostCollection) subject = "id-CL";
        }
        in.push_back({{"class", "CIM_AuthorizedPrivilege"},
                      {"id", "id-PrL"},
                      {"properties",
                       {{"Activities", {5, 6}}, {"InstanceID", m.prefix + ":Privilege-" + system + "-PrL"},
                        {"PrivilegeGranted", true}}}});
        in.push_back({{"class", "CIM_AuthorizedSubject"},
                      {"properties", {{"Privilege", {{"ref", "id-PrL"}}}, {"PrivilegedElement", {{"ref", subject}}}}}});
        in.push_back({{"class", "CIM_AuthorizedTarget"},
                      {"properties", {{"Privilege", {{"ref", "id-PrL"}}}, {"TargetElement", {{"ref", "id-VL"}}}}}});
        return {{"namespace", m_road->nameSpace}, {"instances", in}};
    }

    // A job of the road's snapshot on the provider at the address, for the port.
    std::string LifeJob(const std::string& name, const std::string& address, const std::string& port) {
        json smis = {{"provider", "p"},  {"systemName", m_road->system}, {"snapName", name + "-copy"},
                     {"snapOp", m_road->snapOp}, {"sourceDev", m_road->source}, {"deviceAccess", 2}};
        const json job = {
            {"hostConfigValues", {{"OMSOHost", {{"VirtualSleep", 1}, {"LogFile", m_dir.file("host.log")}}}}},
            {"host", {{"initiators", {{{"name", port}}}}}},
            {"smisProviders",
             {{"p",
               {{"address", address}, {"port", m_smis.Port()}, {"namespace", m_road->nameSpace}, {"user", kUser},
                {"passwordFile", "smis.pw"}}}}},
            {"snapshots", json::array({{{"name", name}, {"smis", smis}}})}};
        return m_dir.write(name + ".json", job.dump(2));
    }
    // The views field of the provider's line of the volume whose Name is
    // given ("gone" when the provider shows no such volume).
    std::string ViewsOf(const std::string& name) {
        std::string out;
        m_smis.Ctl({"show", m_road->nameSpace}, out);
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("volume ", 0) != 0 || line.find(" name=" + name + " ") == std::string::npos) continue;
            const std::size_t at = line.find(" views=");
            return at == std::string::npos ? "" : line.substr(at + 7, line.find(' ', at + 7) - at - 7);
        }
        return "gone";
    }

    // One life: the findings' words, "" when sound.
    std::string Life(const std::string& name, const std::string& address, const std::string& port,
                     const std::string& view) {
        const std::string job = LifeJob(name, address, port);
        std::filesystem::remove(job + ".state");
        const struct {
            const char* op;
            int result;
        } steps[] = {{"PrepareSnap", 1}, {"SnapCreate", 5}, {"MapSnap", 0},   {"IsSnapMapped", 9},
                     {"UnmapSnap", 0},   {"IsSnapMapped", 14}, {"SnapDelete", 20}};
        std::string target;
        for (const auto& step : steps) {
            const faultsweep::RunOutcome o = RunOp(job, step.op);
            const json j = json::parse(o.out, nullptr, false);
            int result = -1;
            if (j.is_object() && j.contains("snapshots")) {
                const json& out = j["snapshots"][0]["outcomes"][0];
                result = out.value("result", -1);
                if (std::string(step.op) == "SnapCreate") target = out.value("targetDev", "");
            }
            if (result != step.result)
                return std::string(step.op) + " answered " + std::to_string(result) + ", not " +
                       std::to_string(step.result) + ": " + o.text;
            const std::string op = step.op;
            const std::string views = op == "MapSnap" || op == "UnmapSnap" || op == "SnapDelete" ? ViewsOf(target) : "";
            if (op == "MapSnap" && views.find(view) == std::string::npos)
                return "after MapSnap the target shows views=" + views + ", not " + view;
            if (op == "UnmapSnap" && views != "-") return "after UnmapSnap the target shows views=" + views;
            if (op == "SnapDelete" && views != "gone") return "after SnapDelete the target is still there";
        }
        return "";
    }

    void Tally(const std::string& kind, const std::string& why, double seconds) {
        const std::string key = m_road->name + "/" + kind;
        std::cout << key << ": " << (why.empty() ? "sound" : "FINDING: " + why) << "  (" << seconds << " s)\n";
        if (!why.empty()) ADD_FAILURE() << key << ": " << why;
        m_kindRuns[kind] += 7;
        m_kindFindings[kind] += why.empty() ? 0 : 1;
        m_kindSeconds[kind] += seconds;
    }

    void SweepSpellings(const Road& road) {
        ASSERT_NO_FATAL_FAILURE(Start(road));
        ASSERT_TRUE(m_admin->Checkpoint()) << m_admin->error;
        auto timed = [](const std::function<std::string()>& f, double& seconds) {
            const auto start = std::chrono::steady_clock::now();
            const std::string why = f();
            seconds = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                          .count() / 1000.0;
            return why;
        };
        int n = 0;
        if (const auto m = SpelledOf(road.name)) {
            std::set<std::string> spelled;  // a form that spells as an earlier one is left out
            for (const char* form : {"as written", "in lower case", "in upper case", "mixed"}) {
                const std::string system = Respelled(road.system, form);
                if (!spelled.insert(system).second) continue;
                ASSERT_TRUE(m_admin->Rollback()) << m_admin->error;
                std::string out;
                ASSERT_EQ(0, m_smis.Ctl({"load", m_dir.write("spelled.json", Scene(*m, system).dump())}, out)) << out;
                double seconds = 0;
                const std::string why = timed(
                    [&] { return Life("spell" + std::to_string(++n), "127.0.0.1", kPortL, m->model == Model::Lsi ? system + ":9" : "VL"); },
                    seconds);
                Tally(std::string("view spelled ") + form, why, seconds);
            }
        }
        std::vector<std::string> aliases = {"localhost", "127.0.0.1"};
        char name[256] = {};
        if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            addrinfo* found = nullptr;
            if (getaddrinfo(name, nullptr, &hints, &found) == 0) {
                for (const addrinfo* a = found; a != nullptr; a = a->ai_next)
                    if (reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
                        aliases.push_back(name);
                        break;
                    }
                freeaddrinfo(found);
            }
        }
        for (const std::string& alias : aliases) {
            ASSERT_TRUE(m_admin->Rollback()) << m_admin->error;
            double seconds = 0;
            const std::string why =
                timed([&] { return Life("alias" + std::to_string(++n), alias, kPortA1, ""); }, seconds);
            Tally(alias == name ? "provider as the host name" : "provider as " + alias, why, seconds);
        }
        PrintKinds(road.name);
    }
};

TEST_P(SmisIdentitySpellings, Life) { SweepSpellings(RoadNamed(GetParam().road)); }

INSTANTIATE_TEST_SUITE_P(Road, SmisIdentitySpellings,
                         ::testing::Values(Part{"IbmSvc", Group::Snap}, Part{"Eternus", Group::Snap},
                                           Part{"ThreePar", Group::Snap}, Part{"Lsi", Group::Snap},
                                           Part{"HpEva", Group::Snap}),
                         [](const ::testing::TestParamInfo<Part>& info) { return info.param.road; });
// ---- (end of the identity spellings) ----

// A kind's run is judged on an earlier run of the same request only where
// the faults it adds lie past the last request that run made: the kinds of
// DefaultKinds() at request 3 against a run of each made kind that sent N
// requests.
TEST(FaultSweepSharedRun, OnlyWhereTheAddedFaultsNeverFire) {
    using faultsweep::detail::FaultsOf;
    using faultsweep::detail::SameRun;
    const auto kinds = faultsweep::DefaultKinds();
    auto kind = [&](const std::string& shown) {
        for (const faultsweep::FailureKind& k : kinds)
            if (k.Shown() == shown) return k;
        ADD_FAILURE() << "no kind " << shown;
        return faultsweep::FailureKind{};
    };
    const faultsweep::FailureKind job = faultsweep::JobEndKinds().front();
    struct Case {
        std::string made, next;
        std::size_t requests;
        bool same;
    };
    const std::vector<Case> cases = {
        {"http=503", "http=503 x2", 3, true},   // the run stopped at the 503: the second never fires
        {"http=503", "http=503 x2", 4, false},  // a request 4 was made: the second 503 answers it
        {"lost", "lost then drop", 3, true},
        {"lost", "lost then cim=1", 3, true},
        {"lost", "lost then drop", 5, false},
        {"drop", "lost then drop", 3, false},  // another first fault
        {"lost", "drop", 3, false},
        {"http=503 x2", "http=503", 3, false},  // fewer faults: never the same
        {"lost", "lost", 3, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.same, SameRun(FaultsOf(kind(c.made), 3), c.requests, FaultsOf(kind(c.next), 3)))
            << c.made << " (" << c.requests << " requests) as " << c.next;
    // A provider's answer is never another kind's run, nor one of them its.
    EXPECT_FALSE(SameRun(FaultsOf(job, 3), 2, FaultsOf(kind("lost then drop"), 3)));
    EXPECT_FALSE(SameRun(FaultsOf(kind("lost"), 3), 2, FaultsOf(job, 3)));
}

}  // namespace

}  // namespace smis_fault_sweep_test
