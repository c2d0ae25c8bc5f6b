// Snap, pre-snap, post-snap and delete through snaphost, as a host runs them
// (the whole road of each technology, with prepare, is LifecycleTest.cpp):
// each call a process of its own on a seeded simulated SAN (two VMAX arrays,
// A and B), the descriptors kept between calls in the state file, the array's
// side read back from the simulator's journal and pairs.
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PluginJobFixture.h"
#include "host/SnapCatalog.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace snap_delete_test {

namespace {

// A descriptor's failure text without the failed SYMAPI call named beside
// it (" [<Call> failed with error <code>]"): the step's own text.
std::string StepText(const std::string& text) {
    const std::size_t at = text.rfind(" [Sym");
    return at != std::string::npos && text.find(" failed with error ", at) != std::string::npos ? text.substr(0, at)
                                                                                                : text;
}

using nlohmann::json;

const char kA[] = "000197900123";
const char kB[] = "000197900456";

std::string Dev(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "%05X", static_cast<unsigned>(n) & 0xFFFFFu);
    return name;
}

// Devices of both arrays: sources 00100..00102, clone targets 00110..,
// BCVs 00120.., snap VDEVs 00130.., VP snap targets 00140..
json Devices() {
    json devices = json::array();
    for (int i = 0; i < 3; ++i) {
        auto dev = [&](int base, int config) {
            const std::string name = Dev(base + i);
            devices.push_back({{"name", name}, {"config", config}, {"cylinders", 1000}});
        };
        dev(0x100, 1);
        dev(0x110, 1);
        dev(0x120, 12);
        dev(0x130, 21);
        dev(0x140, 36);
    }
    return devices;
}

struct Technology {
    const char* name;
    int engine;        // host snap engine type
    int targetBase;    // first target device
    const char* kind;  // the simulator's pair kind
};
const Technology kClone{"clone", 28, 0x110, "clone"};
const Technology kSnap{"snap", 5, 0x130, "snap"};

// A prepared pair of the technology between source 00100+i and its target.
void AddPreparedPair(json& array, const Technology& t, int i) {
    const std::string source = Dev(0x100 + i), target = Dev(t.targetBase + i);
    if (std::string(t.kind) == "mirror") {
        array["bcvPairs"].push_back({{"standard", source}, {"bcv", target}, {"state", 2}});
        return;
    }
    const int type = std::string(t.kind) == "clone" ? 0 : (std::string(t.kind) == "snap" ? 0x10 : 0x100);
    array["snapPairs"].push_back({{"source", source}, {"target", target}, {"type", type}, {"state", 6}});
}

json Array(const char* id) {
    return {{"symmId", id},     {"model", "VMAX-1SE"}, {"microcode", "5876.229.145"},
            {"devices", Devices()}, {"bcvPairs", json::array()}, {"snapPairs", json::array()}};
}

class SnapDeleteTest : public omtest::PluginJobTest {
protected:
    SnapDeleteTest() : PluginJobTest("snaphost-sd") {}

    void SetUp() override {
        PluginJobTest::SetUp();
        scenario_ = {{"mode", "replace"}, {"arrays", {Array(kA), Array(kB)}}};
    }

    json& ArrayA() { return scenario_["arrays"][0]; }
    json& ArrayB() { return scenario_["arrays"][1]; }
    // 00100 of A replicates asynchronously (SRDF/A) to 00100 of B: A's R1
    // cycle is 417, B's R2 cycle 410.
    void ReplicateAsynchronously() {
        ArrayA()["devices"][0]["srdf"] = {{"present", true}, {"remoteSymmId", kB}, {"remoteDevice", "00100"},
                                          {"raGroup", 3},    {"type", 0},          {"mode", 5},
                                          {"pairState", 111}, {"rdfa", {{"present", true}, {"cycle", 417}}}};
        ArrayB()["devices"][0]["srdf"] = {{"present", true}, {"remoteSymmId", kA}, {"remoteDevice", "00100"},
                                          {"raGroup", 3},    {"type", 1},          {"mode", 5},
                                          {"pairState", 111}, {"rdfa", {{"present", true}, {"cycle", 410}}}};
    }

    void Seed() {
        const std::string path = dir_ + "/scenario.json";
        std::ofstream(path) << scenario_.dump();
        Symsim("seed " + path);
        Symsim("journal --clear");
    }
    // symsim's output; it must succeed.
    std::string Symsim(const std::string& args) {
        const omtest::Result r = PluginJobTest::Symsim(args);
        EXPECT_EQ(0, r.rc) << args << ": " << r.out << r.err;
        return r.out;
    }

    // A descriptor of a snapshot of source 00100+i with its identifier (null:
    // none), the array information of both arrays for the engine type.
    static json Snapshot(const std::string& name, const char* id, int engine) {
        json s = {{"name", name}, {"sourcePath", "/dev/sdb"}, {"engineType", engine}, {"controlHostId", 1}};
        if (id != nullptr) s["metadata"] = {{"0", id}};
        s["arrays"] = json::object();
        for (const char* a : {kA, kB})
            s["arrays"][a] = std::string("{arrayId:") + a + ",engineId:" + std::to_string(engine) + "}";
        return s;
    }
    static std::string Id(const char* array, int source, int target) {
        return std::string(array) + "-" + Dev(source) + "-" + Dev(target);
    }
    // The prepared batch of a technology on array A, sources 00100..
    json Batch(const Technology& t, int n) {
        json snaps = json::array();
        for (int i = 0; i < n; ++i) {
            AddPreparedPair(ArrayA(), t, i);
            snaps.push_back(Snapshot("snap" + std::to_string(i), Id(kA, 0x100 + i, t.targetBase + i).c_str(), t.engine));
        }
        return snaps;
    }

    // Runs the entry point on the descriptors (their state kept in the state
    // file `state` between runs); the outcome as snaphost prints it.
    json Run(const std::string& entry, const json& snapshots, const json& hostmod = json::object(),
             const std::string& state = "job") {
        const std::string path = Job(snapshots, hostmod);
        ClearLog();
        const omtest::Result r =
            Snaphost("run " + entry + " --json --job " + path + " --state " + dir_ + "/" + state + ".state");
        json j;
        try {
            j = json::parse(r.out);
        } catch (const std::exception&) {
            ADD_FAILURE() << entry << " rc " << r.rc << ": " << r.out << r.err;
            return json{{"result", -1}, {"snapshots", json::array()}};
        }
        EXPECT_EQ(j["result"], r.rc) << r.err;
        return j;
    }

    bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
    // The write-ahead record of the job in the catalogue snaphost keeps
    // next to the state files.
    std::vector<OMSO::CatalogReservation> Pending() const {
        return OMSO::SnapCatalog(dir_ + "/snapcatalog.db").pending();
    }

    std::vector<json> Journal(const std::string& fn = "") {
        std::vector<json> lines;
        std::istringstream in(Symsim("journal"));
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty()) continue;
            json j = json::parse(line);
            if (fn.empty() || j.value("fn", "") == fn) lines.push_back(j);
        }
        return lines;
    }
    // The pair-control calls: action, flags, flags2 and the sources.
    std::vector<json> ControlCalls() {
        std::vector<json> calls;
        for (const auto& line : Journal()) {
            const std::string fn = line.value("fn", "");
            if (fn == "SymDevListBcvControl" || fn == "SymLdevListBcvControl") calls.push_back(line);
        }
        return calls;
    }
    static unsigned long long Flags2(const json& call) {
        const json& o = call["args"]["options"];
        return o.is_object() ? o.value("flags2", 0ULL) : 0ULL;
    }
    // The state of the pair of the kind between the devices, -1 when gone.
    long long PairState(const char* array, const std::string& source, const std::string& target,
                        const std::string& kind) {
        const json doc = json::parse(Symsim(std::string("show ") + array + " --json"));
        if (kind == "mirror") {
            for (const auto& p : doc.value("bcvPairs", json::array()))
                if (p.value("standard", "") == source && p.value("bcv", "") == target) return p.value("state", -1LL);
            return -1;
        }
        const unsigned type = kind == "clone" ? 0 : (kind == "snap" ? 0x10 : 0x100);
        for (const auto& p : doc.value("snapPairs", json::array()))
            if (p.value("source", "") == source && p.value("target", "") == target && p.value("type", 0u) == type)
                return p.value("state", -1LL);
        return -1;
    }

    static void ExpectStatuses(const json& out, const std::vector<int>& statuses, const std::vector<int>& errors) {
        ASSERT_EQ(statuses.size(), out["snapshots"].size());
        for (std::size_t i = 0; i < statuses.size(); ++i) {
            EXPECT_EQ(statuses[i], out["snapshots"][i]["status"]) << i << " " << out.dump();
            EXPECT_EQ(errors[i], out["snapshots"][i]["errorCode"]) << i << " " << out.dump();
        }
    }

    json scenario_;
};

// ---------------------------------------------------------------------------
// Snap

TEST_F(SnapDeleteTest, SnapBatchLeavesOutWhatItCannotSplit) {
    const std::string kOther = Id(kB, 0x100, 0x110);
    struct Case {
        const char* name;
        std::vector<const char*> ids;  // identifiers of the batch ("" none, "x" unparseable)
        bool splitFault;
        int result;
        std::vector<int> statuses, errors;
        std::size_t splitPairs;  // pairs of the activation (0: none made)
    } cases[] = {
        {"second unreadable", {"0", "x", "2"}, false, 2, {5, 6, 5}, {0, 62033, 0}, 2},
        // No engine object can be built: nothing reaches the array (the
        // second, never prepared, is not sent: it keeps its status).
        {"all unreadable", {"x", "", "x"}, false, 1, {6, 0, 6}, {62033, 0, 62033}, 0},
        {"split refused", {"0", "1", "2"}, true, 1, {6, 6, 6}, {60001, 60001, 60001}, 3},
        {"other array", {"0", "B", "2"}, false, 2, {5, 6, 5}, {0, 62005, 0}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scenario_ = {{"mode", "replace"}, {"arrays", {Array(kA), Array(kB)}}};
        json snaps = Batch(kClone, 3);
        AddPreparedPair(ArrayB(), kClone, 0);
        if (c.splitFault) scenario_["faults"] = {{{"function", "SymDevListBcvControl"}, {"code", 4711}, {"count", 1}}};
        Seed();
        for (std::size_t i = 0; i < 3; ++i) {
            const std::string id = c.ids[i];
            if (id == "x") snaps[i]["metadata"]["0"] = "not an identifier";
            else if (id == "") snaps[i].erase("metadata");
            else if (id == "B") snaps[i]["metadata"]["0"] = kOther;
        }
        json out = Run("snapDevices", snaps, json::object(), std::string("batch") + std::to_string(&c - cases));
        EXPECT_EQ(c.result, out["result"]);
        ExpectStatuses(out, c.statuses, c.errors);
        const auto calls = ControlCalls();
        if (c.splitPairs == 0) {
            EXPECT_TRUE(Journal().empty());
        } else {
            ASSERT_EQ(1u, calls.size());
            EXPECT_EQ(c.splitPairs, calls[0]["args"]["sources"].size());
        }
        if (c.splitFault) {
            // Every descriptor carries the request's error text, as logged.
            const std::string text = out["snapshots"][0]["errorText"];
            for (const auto& snap : out["snapshots"]) EXPECT_EQ(text, snap["errorText"]);
            EXPECT_TRUE(Logged("Failed to create snapshot(s) [" + Id(kA, 0x100, 0x110) + " " + Id(kA, 0x101, 0x111) +
                               " " + Id(kA, 0x102, 0x112) + " ] Error [" + StepText(text) + "]"))
                << Log();
        }
        if (std::string(c.name) == "other array") {
            EXPECT_EQ("Snapshot [" + kOther + "] is on array [" + kB + "], not on the batch array [" + kA + "]",
                      out["snapshots"][1]["errorText"]);
            EXPECT_EQ(6, PairState(kB, "00100", "00110", "clone"));
        }
    }
}

// A batch whose descriptors name different engine types in their array
// information: the engine object works with one technology, so a descriptor
// of another type is left out (62005, both types named) and its copy on the
// array is not touched, in snap and in delete alike.
TEST_F(SnapDeleteTest, AnotherEngineTypeIsLeftOutOfTheBatch) {
    AddPreparedPair(ArrayA(), kClone, 0);
    AddPreparedPair(ArrayA(), kSnap, 1);
    Seed();
    const std::string clone = Id(kA, 0x100, 0x110), snap = Id(kA, 0x101, 0x131);
    const json snaps = {Snapshot("clone", clone.c_str(), 28), Snapshot("snap", snap.c_str(), 5)};
    const std::string snapText = "Snapshot [" + snap + "] is of engine type [5], not of the batch engine type [28]";

    json out = Run("snapDevices", snaps);
    EXPECT_EQ(2, out["result"]);
    ExpectStatuses(out, {5, 6}, {0, 62005});
    EXPECT_EQ(snapText, out["snapshots"][1]["errorText"]);
    auto calls = ControlCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(json::array({"00100"}), calls[0]["args"]["sources"]);
    EXPECT_EQ(6, PairState(kA, "00101", "00131", "snap")) << "the snap session is left as it was";
    EXPECT_TRUE(Logged(snapText));

    Symsim("journal --clear");
    out = Run("deleteSnaps", snaps);
    EXPECT_EQ(2, out["result"]);
    ExpectStatuses(out, {20, 21}, {0, 62005});
    EXPECT_EQ(snapText, out["snapshots"][1]["errorText"]);
    for (const auto& call : ControlCalls()) EXPECT_EQ(json::array({"00100"}), call["args"]["sources"]);
    EXPECT_EQ(6, PairState(kA, "00101", "00131", "snap")) << "not deleted with the clone technology";

    // The snap first: the batch is a snap batch, and the clone is left out.
    Symsim("journal --clear");
    out = Run("deleteSnaps", json::array({snaps[1], snaps[0]}), json::object(), "reversed");
    EXPECT_EQ(2, out["result"]);
    ExpectStatuses(out, {20, 21}, {0, 62005});
    EXPECT_EQ("Snapshot [" + clone + "] is of engine type [28], not of the batch engine type [5]",
              out["snapshots"][1]["errorText"]);
    EXPECT_EQ(-1, PairState(kA, "00101", "00131", "snap"));
}

TEST_F(SnapDeleteTest, ReplicationDecidesWhatEachPhaseDoes) {
    // Source 00100 of A is replicated synchronously to 00100 of B.
    ArrayA()["devices"][0]["srdf"] = {{"present", true}, {"remoteSymmId", kB}, {"remoteDevice", "00100"},
                                      {"raGroup", 3},    {"type", 0},          {"mode", 0},
                                      {"pairState", 102}};
    ArrayB()["devices"][0]["srdf"] = {{"present", true}, {"remoteSymmId", kA}, {"remoteDevice", "00100"},
                                      {"raGroup", 3},    {"type", 1},          {"mode", 0},
                                      {"pairState", 102}};
    json snaps = Batch(kClone, 1);
    AddPreparedPair(ArrayB(), kClone, 0);
    // B's copy is the remote job's catalogued snapshot: a both-sides
    // activation takes a replica copy only then.
    OMSO::SnapCatalog(dir_ + "/snapcatalog.db")
        .addSnapshot(kClone.engine, 1, std::string(kB) + "-00100-" + Dev(kClone.targetBase));
    // A both-sides activation names the pairs through the configured group.
    ArrayA()["deviceGroups"] = {{{"name", "OM_Protection_Group"},
                                 {"type", 4},
                                 {"members", {{{"device", "00100"}, {"kind", "STD"}},
                                              {{"device", "00110"}, {"kind", "TGT"}}}}}};
    const json base = scenario_;
    json sync = snaps;
    sync[0]["replicationType"] = 2;

    struct Case {
        const char* entry;
        json snaps;
        int result;
        int status;
        std::size_t splits;
        unsigned long long flags2;
        const char* line;
    } cases[] = {
        {"preSnapDevices", sync, 0, 0, 0, 0, "Nothing to do in omso_preSnapDevices_symm"},
        {"preSnapDevices", snaps, 0, 0, 0, 0, "Nothing to do in omso_preSnapDevices_symm"},
        {"postSnapDevices", sync, 0, 0, 0, 0, "Nothing to do in omso_postSnapDevices_symm"},
        {"snapDevices", sync, 0, 5, 1, 4, "Successfully created snapshot(s) [000197900123-00100-00110 ]"},
        {"postSnapDevices", snaps, 0, 5, 1, 0, "Successfully post-created snapshots [000197900123-00100-00110 ]"},
        {"createRemoteSnaps", snaps, 0, 5, 1, 0, "Successfully post-created snapshots [000197900123-00100-00110 ]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        scenario_ = base;
        Seed();
        json out = Run(c.entry, c.snaps, json::object(), std::string("repl") + std::to_string(&c - cases));
        EXPECT_EQ(c.result, out["result"]);
        EXPECT_EQ(c.status, out["snapshots"][0]["status"]);
        const auto calls = ControlCalls();
        ASSERT_EQ(c.splits, calls.size());
        if (c.splits == 1) {
            EXPECT_EQ(c.flags2, Flags2(calls[0]) & 4);
        } else {
            EXPECT_TRUE(Journal().empty());
        }
        EXPECT_TRUE(Logged(c.line)) << Log();
    }
    // The remote-snapshot entry point runs as post-snap, tag and marker.
    EXPECT_TRUE(Logged("Beginning omso_postSnapDevices_symm"));
}

TEST_F(SnapDeleteTest, AsynchronousReplicationKeepsTheCycleBetweenSnapAndPostSnap) {
    // 00100 of A replicates asynchronously to 00100 of B; each has a
    // prepared clone, A's for the snap and B's for the post-snap.
    ReplicateAsynchronously();
    json local = Batch(kClone, 1);
    AddPreparedPair(ArrayB(), kClone, 0);
    local[0]["replicationType"] = 2;
    local[0]["asyncReplication"] = true;
    json remote = local;
    remote[0]["metadata"]["0"] = Id(kB, 0x100, 0x110);
    const json base = scenario_;
    Seed();

    // Snap records the R1 cycle it read.
    json out = Run("snapDevices", local, json::object(), "async-snap");
    EXPECT_EQ(0, out["result"]);
    ExpectStatuses(out, {5}, {0});
    // The R1 cycle moves with every read of the device: the one recorded is
    // the one the cycle read saw, at or past the seeded 417.
    const std::string recorded = out["snapshots"][0]["metadata"].value("90", "");
    const std::string prefix = "000197900123-00100-";
    ASSERT_EQ(0u, recorded.find(prefix)) << recorded;
    const std::string cycle = recorded.substr(prefix.size());
    EXPECT_GE(std::stoul(cycle), 417u);
    EXPECT_TRUE(Logged("R1 device [00100] is at cycle number [" + cycle + "]")) << Log();
    EXPECT_TRUE(Logged("Saved cycle number [" + cycle + "] for R1 device [00100]")) << Log();

    // Post-snap on the replica waits until B's cycle reaches it, then splits.
    remote[0]["metadata"]["90"] = out["snapshots"][0]["metadata"]["90"];
    Symsim("journal --clear");
    out = Run("postSnapDevices", remote, json::object(), "async-post");
    EXPECT_EQ(0, out["result"]);
    ExpectStatuses(out, {5}, {0});
    std::size_t r2Reads = 0;
    for (const auto& line : Journal("SymDevShow"))
        if (line["args"].value("symid", "") == kB && line["args"].value("device", "") == "00100") ++r2Reads;
    // From 410, one cycle per read and attempt, 500 ms of host sleep between
    // attempts.
    const std::size_t attempts = std::stoul(cycle) - 410 + 1;
    EXPECT_LE(attempts, r2Reads);
    EXPECT_EQ(attempts, LogCount("Checkpoint attempt ["));
    EXPECT_EQ(attempts - 1, LogCount("Virtual sleep [500 ms]"));
    EXPECT_TRUE(Logged("Checkpoint complete for R1 device [00100], reached R2 Cycle Number [" + cycle + "]"))
        << Log();
    auto calls = ControlCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(kB, calls[0]["args"].value("symid", ""));

    const char* const kRecorded = "000197900123-00100-417";
    const std::string kTooLong = "000197900123-00100-" + std::string(45, '4');
    struct Case {
        const char* name;
        bool stuck;       // the R2 cycle does not move
        const char* metadata90;  // of the descriptor (null: none)
        bool r1Sync;      // the R1 link is not asynchronous (the cycle cannot be read)
        const char* entry;
        int status, error;
        std::size_t splits;
    } cases[] = {
        {"stuck", true, kRecorded, false, "postSnapDevices", 6, 60001, 0},
        // Without a usable cycle the checkpoint waits for cycle 0.
        {"no metadata 90", true, nullptr, false, "postSnapDevices", 5, 0, 1},
        {"metadata 90 filling the buffer", true, kTooLong.c_str(), false, "postSnapDevices", 5, 0, 1},
        {"cycle unreadable", false, nullptr, true, "snapDevices", 6, 60001, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scenario_ = base;
        if (c.stuck) ArrayB()["knobs"] = {{"rdfaR2Stuck", true}};
        if (c.r1Sync) ArrayA()["devices"][0]["srdf"]["mode"] = 0;
        Seed();
        json snaps = std::string(c.entry) == "snapDevices" ? local : remote;
        if (c.metadata90 == nullptr) snaps[0]["metadata"].erase("90");
        else snaps[0]["metadata"]["90"] = c.metadata90;
        out = Run(c.entry, snaps, {{"nSymmMountRetryAttempts", 3}}, std::string("async-") + std::to_string(&c - cases));
        ExpectStatuses(out, {c.status}, {c.error});
        EXPECT_EQ(c.splits, ControlCalls().size());
        if (std::string(c.entry) == "snapDevices") {
            EXPECT_FALSE(out["snapshots"][0]["metadata"].contains("90"));
            EXPECT_TRUE(Logged("Failed to get SRDF/A cycle number for devices [")) << Log();
        }
    }
}

TEST_F(SnapDeleteTest, AsynchronousSnapFailingAfterItsActivationSaysSoAndItsRetryTakesTheCopyUp) {
    // 00100 of A replicates asynchronously to 00100 of B; A has a prepared
    // clone. The snap's first call after its activation fails (the session
    // of the cycle read, the R1 read): the copy is activated by then.
    ReplicateAsynchronously();
    json local = Batch(kClone, 1);
    local[0]["replicationType"] = 2;
    local[0]["asyncReplication"] = true;
    const json base = scenario_;
    Seed();
    json out = Run("snapDevices", local, json::object(), "clean");
    ASSERT_EQ(0, out["result"]) << out.dump();
    // The calls of each name the clean snap made before and after its
    // activation.
    std::map<std::string, int> before, after;
    bool activated = false;
    for (const json& line : Journal()) {
        const std::string fn = line.value("fn", "");
        if (fn == "SymDevListBcvControl") activated = true;
        ++(activated ? after : before)[fn];
    }
    ASSERT_TRUE(activated);
    for (const std::string fn : {"SymInitV", "SymDevShow"}) {
        SCOPED_TRACE(fn);
        ASSERT_GT(after[fn], 0);
        scenario_ = base;
        scenario_["faults"] = {{{"function", fn}, {"code", 90011}, {"skip", before[fn]}, {"count", 1}}};
        Seed();
        out = Run("snapDevices", local, json::object(), "faulted-" + fn);
        ExpectStatuses(out, {6}, {60001});
        const std::string text = out["snapshots"][0].value("errorText", "");
        EXPECT_NE(std::string::npos, text.find("were already activated before the failure")) << text;
        EXPECT_NE(std::string::npos, text.find(fn + " failed with error 90011")) << text;
        EXPECT_EQ(2, PairState(kA, "00100", "00110", "clone")) << "activated before the failure";
        const auto left = Pending();
        ASSERT_EQ(1u, left.size()) << "the record of the activation stays after a failure after it";
        EXPECT_EQ("110", left[0].target);
        EXPECT_NE(0, left[0].flags & 0x10000);

        // The snap again takes the activated copy up and records the cycle.
        out = Run("snapDevices", local, json::object(), "faulted-" + fn);
        EXPECT_EQ(0, out["result"]) << out.dump() << Log();
        ExpectStatuses(out, {5}, {0});
        EXPECT_EQ(0u, out["snapshots"][0]["metadata"].value("90", "").find("000197900123-00100-")) << out.dump();
        EXPECT_TRUE(Logged("Copy [00100->00110] was already activated by the earlier snap of this job at [")) << Log();
        EXPECT_NE(std::string::npos, out["snapshots"][0].value("errorText", "").find(
                                         "were activated by the earlier snap of this job at ["))
            << out.dump();
        EXPECT_TRUE(Pending().empty()) << "the record is cleared once the snap succeeded";
    }

    // A delete instead of the retry ends the copy and drops the record.
    scenario_ = base;
    scenario_["faults"] = {{{"function", "SymDevShow"}, {"code", 90011}, {"skip", before["SymDevShow"]}, {"count", 1}}};
    Seed();
    out = Run("snapDevices", local, json::object(), "deleted");
    ExpectStatuses(out, {6}, {60001});
    ASSERT_EQ(1u, Pending().size());
    out = Run("deleteSnaps", local, json::object(), "deleted");
    EXPECT_EQ(0, out["result"]) << out.dump() << Log();
    // The delete drops the activation record; the clone session it leaves
    // on the array stays recorded as one this host left for reuse.
    const auto rows = Pending();
    ASSERT_EQ(1u, rows.size()) << "the delete drops the activation record";
    EXPECT_EQ(OMSO::kPendingLeftRow, rows[0].flags & (OMSO::kPendingLeftRow | OMSO::kPendingActivationRow));
    EXPECT_EQ("110", rows[0].target);
}

TEST_F(SnapDeleteTest, SnapRepeatedWithoutAPrepareFailsNamingADeleteAndANewPrepare) {
    // A snap that succeeded, then the same snap again without a prepare.
    // Where the host's state says this job snapped it (status 5), nothing is
    // asked and the snapshot stays activated, its message saying so.
    // Otherwise (a state that does not know that snap) the array refuses
    // the activation of copies already activated, and they read back
    // activated, but no activation of this job is recorded for them: taking
    // them up would report yesterday's point in time as new.
    for (const Technology& t : {kClone, kSnap}) {
        SCOPED_TRACE(t.name);
        SetUp();
        const json snaps = Batch(t, 1);
        Seed();
        json out = Run("snapDevices", snaps, json::object(), t.name);
        ASSERT_EQ(0, out["result"]) << out.dump() << Log();
        EXPECT_TRUE(Pending().empty()) << "the record is cleared once the snap succeeded";
        out = Run("snapDevices", snaps, json::object(), t.name);
        EXPECT_EQ(0, out["result"]) << out.dump() << Log();
        ExpectStatuses(out, {5}, {0});
        EXPECT_EQ(0u, out["snapshots"][0].value("errorText", "").find("Already snapped by this job")) << out.dump();
        EXPECT_FALSE(Logged("were already activated")) << Log();
        for (int run = 0; run < 2; ++run) {
            out = Run("snapDevices", snaps, json::object(), std::string(t.name) + "-unrecorded");
            ExpectStatuses(out, {6}, {60001});
            const std::string text = out["snapshots"][0].value("errorText", "");
            EXPECT_NE(std::string::npos,
                      text.find("the copies [00100->" + Dev(t.targetBase) +
                                " ] were already activated by an earlier snap; a delete and a new prepare are needed "
                                "for a new snapshot"))
                << text;
            EXPECT_FALSE(Logged("taken up as it is")) << Log();
            EXPECT_TRUE(Pending().empty()) << "a refused activation leaves no record to take up";
        }
    }
}

TEST_F(SnapDeleteTest, EveryFailedActivationSaysWhy) {
    // 00100 of A replicates asynchronously to 00100 of B, whose R2 cycle
    // stays below the recorded one when stuck; each array has a prepared clone.
    ReplicateAsynchronously();
    const json plain = Batch(kClone, 1);
    AddPreparedPair(ArrayB(), kClone, 0);
    json async = plain;
    async[0]["replicationType"] = 2;
    async[0]["asyncReplication"] = true;
    json replica = async;
    replica[0]["metadata"]["0"] = Id(kB, 0x100, 0x110);
    replica[0]["metadata"]["90"] = "000197900123-00100-417";
    const json base = scenario_;

    const std::string kRefused = "Failed to activate clone of source devices [00100 ]. Error [90007";
    const std::string kTimeout = "Failed to complete checkpoint due to timeout for source devices [00100 ]";
    struct Case {
        const char* name;
        const char* entry;
        json snaps;
        bool refuse;  // the library answers 90007 to the activation
        bool stuck;   // the R2 cycle does not move
        bool r1Sync;  // the R1 link is synchronous: its cycle cannot be read
        std::string cause;
    } cases[] = {
        {"snap refused", "snapDevices", plain, true, false, false, kRefused},
        {"asynchronous snap refused", "snapDevices", async, true, false, false, kRefused},
        {"cycle unreadable", "snapDevices", async, false, false, true,
         "RDF mode of pair [00100-00100] is not asynchronous [0]"},
        {"post-snap refused", "postSnapDevices", plain, true, false, false, kRefused},
        {"post-snap checkpoint timed out", "postSnapDevices", replica, false, true, false, kTimeout},
        {"remote snaps refused", "createRemoteSnaps", plain, true, false, false, kRefused},
        {"remote snaps checkpoint timed out", "createRemoteSnaps", replica, false, true, false, kTimeout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scenario_ = base;
        if (c.refuse) scenario_["faults"] = {{{"function", "SymDevListBcvControl"}, {"code", 90007}, {"count", 1}}};
        if (c.stuck) ArrayB()["knobs"] = {{"rdfaR2Stuck", true}};
        if (c.r1Sync) ArrayA()["devices"][0]["srdf"]["mode"] = 0;
        Seed();
        const json out = Run(c.entry, c.snaps, {{"nSymmMountRetryAttempts", 3}},
                             std::string("why-") + std::to_string(&c - cases));
        EXPECT_EQ(1, out["result"]);
        ExpectStatuses(out, {6}, {60001});
        const std::string text = out["snapshots"][0].value("errorText", "");
        EXPECT_NE(std::string::npos, text.find(c.cause)) << text << "\n" << Log();
        // The worker's failure line carries the same text (the failed call
        // is named beside it on the descriptors only).
        EXPECT_TRUE(Logged("] Error [" + StepText(text) + "]")) << Log();
    }
}

// ---------------------------------------------------------------------------
// Delete

TEST_F(SnapDeleteTest, DeleteClassifiesWhatHasNothingOnTheArray) {
    Seed();
    struct Case {
        const char* id;  // null: no metadata 0
        int flags;
        int status;
        int error;
        const char* text;
    } cases[] = {
        // Never prepared: not sent, its status and error kept.
        {nullptr, 0, 0, 1, "old"},
        {"", 0, 20, 0, ""},
        {"DUMMY", 0x10000, 20, 0, ""},
        {"DUMMY", 0, 21, 62033, "Failed to get unique identifier metadata"},
        {"unparseable", 0, 21, 62033, "Failed to get unique identifier metadata"},
    };
    json snaps = json::array();
    for (const auto& c : cases) {
        json s = Snapshot("s" + std::to_string(snaps.size()), c.id, 28);
        s["flags"] = c.flags;
        s["errorCode"] = 1;
        s["errorText"] = "old";
        snaps.push_back(s);
    }
    for (const char* entry : {"deleteSnaps", "deleteRemoteSnaps"}) {
        SCOPED_TRACE(entry);
        json out = Run(entry, snaps, json::object(), entry);
        EXPECT_EQ(2, out["result"]);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(cases[i].status, out["snapshots"][i]["status"]) << i;
            EXPECT_EQ(cases[i].error, out["snapshots"][i]["errorCode"]) << i;
            EXPECT_EQ(cases[i].text, out["snapshots"][i]["errorText"]) << i;
        }
        EXPECT_TRUE(Logged("No snaps to delete"));
        EXPECT_TRUE(Logged("Beginning omso_deleteSnaps_symm"));
        EXPECT_TRUE(Logged("Failed to delete some devices"));
        EXPECT_TRUE(Journal().empty());
    }
}

TEST_F(SnapDeleteTest, DeleteWorksArrayByArrayInAscendingOrder) {
    // Snapshots on B first in the batch, then on A.
    AddPreparedPair(ArrayA(), kSnap, 0);
    AddPreparedPair(ArrayB(), kSnap, 1);
    Seed();
    json snaps = {Snapshot("b", Id(kB, 0x101, 0x131).c_str(), 5), Snapshot("a", Id(kA, 0x100, 0x130).c_str(), 5)};

    json out = Run("deleteSnaps", snaps);
    EXPECT_EQ(0, out["result"]);
    ExpectStatuses(out, {20, 20}, {0, 0});
    const auto calls = ControlCalls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("00100", calls[0]["args"]["sources"][0]);
    EXPECT_EQ("00101", calls[1]["args"]["sources"][0]);
    // Each array has its own engine object, and with it its own session.
    EXPECT_NE(calls[0].value("handle", 0), calls[1].value("handle", 0));
    // The batch lines carry the sessions of the whole batch.
    EXPECT_EQ(2u, LogCount("Batch deleting snap/clone sessions [" + Id(kB, 0x101, 0x131) + " " + Id(kA, 0x100, 0x130) +
                        " ]"));

    // B unknown to the host: its snapshot fails, A's is still deleted.
    scenario_ = {{"mode", "replace"}, {"arrays", {Array(kA), Array(kB)}}};
    AddPreparedPair(ArrayA(), kSnap, 0);
    AddPreparedPair(ArrayB(), kSnap, 1);
    Seed();
    snaps[0]["arrays"].erase(kB);
    snaps[1]["arrays"].erase(kB);
    out = Run("deleteSnaps", snaps, json::object(), "unknown");
    EXPECT_EQ(2, out["result"]);
    ExpectStatuses(out, {21, 20}, {62005, 0});
    EXPECT_EQ("Failed to get array info", out["snapshots"][0]["errorText"]);
    EXPECT_EQ(-1, PairState(kA, "00100", "00130", "snap"));
    EXPECT_EQ(6, PairState(kB, "00101", "00131", "snap"));
}

TEST_F(SnapDeleteTest, DeleteFallsBackToOneByOne) {
    // A test clone with a real identifier terminates its session; next to an
    // ordinary snapshot the array's list cannot go as one batch.
    json snaps = Batch(kSnap, 3);
    Seed();
    json mixed = snaps;
    mixed[1]["flags"] = 0x10000;
    json out = Run("deleteSnaps", mixed, json::object(), "mixed");
    EXPECT_EQ(0, out["result"]);
    ExpectStatuses(out, {20, 20, 20}, {0, 0, 0});
    auto calls = ControlCalls();
    ASSERT_EQ(3u, calls.size());
    for (const auto& call : calls) EXPECT_EQ(1u, call["args"]["sources"].size());
    EXPECT_TRUE(Logged("Deleting snaps sequentially"));
    EXPECT_FALSE(Logged("Batch delete failed"));

    // One pair keeps being refused: the batch fails and changes nothing, then
    // the others are deleted one by one.
    scenario_ = {{"mode", "replace"}, {"arrays", {Array(kA), Array(kB)}}};
    snaps = Batch(kSnap, 3);
    scenario_["faults"] = {{{"function", "SymDevListBcvControl"}, {"code", 4711}, {"count", 100}, {"device", "00131"}}};
    Seed();
    out = Run("deleteSnaps", snaps, json::object(), "refused");
    EXPECT_EQ(2, out["result"]);
    ExpectStatuses(out, {20, 21, 20}, {0, 60004, 0});
    const std::string text = out["snapshots"][1]["errorText"];
    EXPECT_EQ(0u, text.find("Failed to delete a snap/clone session [00101-00131] Error [")) << text;
    calls = ControlCalls();
    ASSERT_EQ(4u, calls.size());
    EXPECT_EQ(3u, calls[0]["args"]["sources"].size());
    EXPECT_TRUE(Logged("Batch delete failed for snap/clone sessions ["));
    EXPECT_EQ(6, PairState(kA, "00101", "00131", "snap"));
    EXPECT_EQ(-1, PairState(kA, "00100", "00130", "snap"));
}

TEST_F(SnapDeleteTest, SmartRevertCleansUpRestoresBeforeTheDelete) {
    json snaps = Batch(kClone, 1);
    snaps[0]["snapConfig"] = {{"SMCONFIG_NAME_USE_SMART_REVERT", 1}};
    // A restore left running on the pair: the clean-up waits for it.
    scenario_["arrays"][0]["snapPairs"][0]["state"] = 10;
    scenario_["arrays"][0]["snapPairs"][0]["pollsLeft"] = 2;
    scenario_["arrays"][0]["snapPairs"][0]["pollsTotal"] = 2;
    const json base = scenario_;
    struct Case {
        int skip;
        bool cleaned;
    } cases[] = {{0, true}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skip);
        scenario_ = base;
        Seed();
        json out = Run("deleteSnaps", snaps, {{"bSkipRestoreCleanupBeforeDelete", c.skip}},
                       "smart" + std::to_string(c.skip));
        EXPECT_TRUE(Logged("nSkipRestoreCleanup [" + std::to_string(c.skip) + "], IsSmartRevertEnabled [1]"))
            << Log();
        // A clone's restore ends with a split of the session (action 21).
        bool restoreEnded = false;
        for (const auto& call : ControlCalls())
            if (call["args"].value("action", -1) == 21) restoreEnded = true;
        EXPECT_EQ(c.cleaned, restoreEnded);
        EXPECT_EQ(c.cleaned, Logged("Waiting for restore copy to complete for [00100->00110]")) << Log();
        EXPECT_EQ(c.cleaned, Logged("Successfully terminated clone restore sessions [00100->00110 ]")) << Log();
        EXPECT_EQ(0, out["result"]);
    }
}

}  // namespace

}  // namespace snap_delete_test
