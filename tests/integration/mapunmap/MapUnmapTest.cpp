// The map and unmap entry points through snaphost, as a host runs them: each
// command a process of its own, on a simulated SAN seeded beforehand with
// targets already prepared and snapped (a copy pair per target, the unique
// identifier in metadata 0). The host layer reads the same SAN (SAN mode),
// and for the VMAX road smis-sim runs on the same state as the array's
// SMI-S provider. Every sleep is virtual.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "HostProcesses.h"
#include "SmisSimProcess.h"
#include "symsim/layout.h"

namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

const char kArray[] = "000197900123";   // VMAX
const char kOther[] = "000197900456";   // a second VMAX
const char kDmx[] = "000190300789";     // DMX
const char kHBA[] = "10000000c9a1b2c3"; // the host's port
const char kEsxInitiator[] = "10000000c9e5e5e1";
const char kSmisUser[] = "smis-admin";
const char kSmisPassword[] = "Map-Sm1s_Pw";

enum class Road { kVmax, kDmx };

json Pair(const char* source, const char* target, int state = 2) {
    return {{"source", source}, {"target", target}, {"type", 0}, {"state", state}};
}

// A VMAX array whose view shows host_sg on FA 7/0 to the host's port and
// the ESX server's initiator; 0AC0 is in the group from the start, the
// targets 0ABE and 0ABF are in no group.
json VmaxArray(const char* symmId) {
    return {{"symmId", symmId},
            {"model", "VMAX-1SE"},
            {"microcode", "5876.229.145"},
            {"ports", {{{"director", 7}, {"port", 0}, {"flags", 0}, {"dirType", 1}, {"ident", "FA-7E"}}}},
            {"devices", {{{"name", "0ABC"}}, {{"name", "0ABE"}}, {{"name", "0ABF"}}, {{"name", "0AC0"}}}},
            {"snapPairs", {Pair("0ABC", "0ABE"), Pair("0ABC", "0ABF")}},
            {"storageGroups", {{{"name", "host_sg"}, {"devices", {"0AC0"}}}}},
            {"portGroups", {{{"name", "host_pg"}, {"ports", {{{"director", 7}, {"port", 0}, {"dirType", 1}}}}}}},
            {"initiatorGroups", {{{"name", "host_ig"}, {"initiators", {kHBA, kEsxInitiator}}}}},
            {"maskingViews",
             {{{"name", "host_mv"}, {"storageGroup", "host_sg"}, {"portGroup", "host_pg"},
               {"initiatorGroup", "host_ig"}}}}};
}

// A DMX array: FA 7/0 (which the host's port logged in to) presents 0AC0.
json DmxArray() {
    return {{"symmId", kDmx},
            {"model", "DMX3-24"},
            {"microcode", "5771.100.80"},
            {"ports", {{{"director", 7}, {"port", 0}, {"flags", 256}, {"dirType", 1}, {"ident", "FA-7E"}}}},
            {"devices",
             {{{"name", "0ABC"}},
              {{"name", "0ABE"}},
              {{"name", "0ABF"}},
              {{"name", "0AC0"}, {"paths", {{{"director", 7}, {"port", 0}, {"lun", 0}}}}}}},
            {"snapPairs", {Pair("0ABC", "0ABE"), Pair("0ABC", "0ABF")}},
            {"masking", {{{"device", "0AC0"}, {"director", 7}, {"port", 0}, {"wwn", kHBA}}}},
            {"loginHistory", {{{"director", 7}, {"port", 0}, {"flags", 7}, {"wwn", kHBA}}}}};
}

json Scenario() {
    return {{"mode", "replace"},
            {"arrays", {VmaxArray(kArray), VmaxArray(kOther), DmxArray()}},
            {"host",
             {{"hbas", {{{"wwn", "20000000c9a1b2c3"}, {"ports", {kHBA}}}}},
              {"esxServers", {{{"id", "esx1"}, {"initiator", kEsxInitiator}}}}}}};
}

struct Outcome {
    int rc = -1;
    json out;
    std::string err;

    const json& snap(std::size_t i) const { return out["snapshots"][i]; }
    int status(std::size_t i) const { return snap(i)["status"].get<int>(); }
    int code(std::size_t i) const { return snap(i)["errorCode"].get<int>(); }
    std::string text(std::size_t i) const { return snap(i)["errorText"].get<std::string>(); }
    std::string path(std::size_t i) const { return snap(i)["mappedPath"].get<std::string>(); }
};

class MapUnmapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.path().empty());
        m_home = m_dir.path() + "/symapi";
        symsim::installLibrary(m_home, "libsymapi64.so");
        // The library's own default state directory: the host layer, symsim
        // and smis-sim are pointed at the same one.
        m_state = m_home + "/symsim";
        Seed(Scenario());
    }
    void TearDown() override {
        m_smis.Stop();
        // The SMI-S password travels in the job file only, never in a log.
        EXPECT_EQ(std::string::npos, Log().find(kSmisPassword));
    }

    void Seed(const json& scenario) {
        // A fresh SAN each time, the host's device nodes included.
        ASSERT_EQ(0, Symsim("reset").rc);
        const std::string file = m_dir.write("seed.json", scenario.dump());
        ASSERT_EQ(0, Symsim("seed " + file).rc);
    }
    omtest::Result Symsim(const std::string& args) {
        return omtest::run(SYMSIM_BIN, "--dir " + m_state + " " + args);
    }
    void StartSmis() {
        std::string error;
        ASSERT_TRUE(m_smis.Start(m_state, m_dir.path(), kSmisUser, kSmisPassword, error)) << error;
    }

    // The array information of the three arrays, as the host's database has it.
    json Arrays() const {
        const std::string smis = ",hostName:127.0.0.1,hostUserName:" + std::string(kSmisUser) +
                                 ",hostPassword:" + kSmisPassword + "}";
        return {{kArray, "{arrayId:" + std::string(kArray) + ",engineId:28" + smis},
                {kOther, "{arrayId:" + std::string(kOther) + ",engineId:28" + smis},
                {kDmx, "{arrayId:" + std::string(kDmx) + ",engineId:28}"}};
    }
    // A snapshot of the job: its unique identifier (null: none) in metadata 0.
    json Snap(const std::string& name, const char* id) const {
        json s = {{"name", name},
                  {"sourcePath", "/dev/sdb"},
                  {"engineType", 28},
                  {"arrays", Arrays()},
                  {"snapConfig", {{"SMCONFIG_NAME_SMIS_SERVER_PORT", m_smis.Port()}}}};
        if (id != nullptr) s["metadata"] = {{"0", id}};
        return s;
    }
    // The same on the ESX server esx1 (an empty id: the host gives none).
    json EsxSnap(const std::string& name, const char* id, const char* esxHostId = "esx1") const {
        json s = Snap(name, id);
        s["sourcePath"] = "{hmdtype:vmware,vmname:vm1}";
        s["esxHostId"] = esxHostId;
        return s;
    }

    std::string Job(const json& snapshots, const json& hostmod = json::object(), const json& host = json::object()) {
        json hostConfig = {{"EventManager",
                            {{"SYMAPI_HOME_DIR", m_home},
                             {"SYMAPI_LIB_NAME", "libsymapi64.so"},
                             {"dEVLOGDIR", m_dir.path()}}},
                           {"OMSOHost", {{"VirtualSleep", 1}, {"LogFile", LogPath()}, {"SanStateDir", m_state}}},
                           {"~Hostmod", hostmod}};
        for (auto it = host.begin(); it != host.end(); ++it) hostConfig["OMSOHost"][it.key()] = it.value();
        json job = {{"jobId", 5}, {"hostConfigValues", hostConfig}, {"snapshots", snapshots}};
        return m_dir.write("job" + std::to_string(++m_jobs) + ".json", job.dump(2));
    }

    // "snaphost run <entry>" with the job; the snapshots' state is kept
    // between runs of one test.
    Outcome Run(const std::string& entry, const std::string& job) {
        const omtest::Result r = omtest::run(SNAPHOST_BIN, "run " + entry + " --job " + job + " --json --state " +
                                                               m_dir.file("snaps.state") + " --plugin " + OMSO_PLUGIN);
        Outcome o;
        o.rc = r.rc;
        o.err = r.err;
        EXPECT_EQ("", omtest::failuresWithoutText(r.out)) << entry << "\n" << Lines();
        o.out = json::parse(r.out, nullptr, false);
        if (!o.out.is_object() || !o.out.contains("snapshots")) {
            ADD_FAILURE() << "no outcome from " << entry << ": " << r.out << r.err << "\n" << Lines();
            o.out = {{"snapshots", json::array()}};
        }
        return o;
    }
    using Snaps = std::vector<json>;
    Outcome Map(const Snaps& snaps, const json& hostmod = json::object(), const json& host = json::object()) {
        return Run("mapSnaps", Job(json(snaps), hostmod, host));
    }
    Outcome Unmap(const Snaps& snaps, const json& hostmod = json::object(), const json& host = json::object()) {
        return Run("unmapSnaps", Job(json(snaps), hostmod, host));
    }

    // "snaphost host <command>" on the same SAN, as a user runs it.
    std::string Host(const std::string& command) {
        const std::string job = Job(json::array());
        const omtest::Result r = omtest::run(SNAPHOST_BIN, "host " + command + " --job " + job);
        EXPECT_EQ(0, r.rc) << r.err;
        return r.out;
    }

    std::string LogPath() const { return m_dir.file("host.log"); }
    std::string Log() const {
        std::ifstream in(LogPath());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The workers' own lines, for failure messages.
    std::string Lines() const {
        std::istringstream in(Log());
        std::string line, out;
        while (std::getline(in, line))
            if (line.find("_symm:") != std::string::npos || line.find("ERROR") != std::string::npos) out += line + "\n";
        return out;
    }
    int LogCount(const std::string& text) const {
        const std::string log = Log();
        int n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    void ClearLogs() {
        std::ofstream(LogPath(), std::ios::trunc);
        // Clearing the journal would also drop the host's device nodes:
        // later reads skip what is there now instead.
        m_journalMark = LastSeq();
        if (m_smis.Running()) m_smis.ClearLog();
    }

    long long LastSeq() {
        const json j = json::parse(Symsim("journal --last 1").out, nullptr, false);
        return j.is_object() ? j.value("seq", 0LL) : 0;
    }
    // The library calls journalled since the logs were last cleared, by name.
    Strings Calls() {
        Strings names;
        std::istringstream lines(Symsim("journal").out);
        std::string line;
        while (std::getline(lines, line)) {
            const json j = json::parse(line, nullptr, false);
            if (j.is_object() && j.value("seq", 0LL) > m_journalMark) names.push_back(j.value("fn", ""));
        }
        return names;
    }
    int CallCount(const std::string& fn) {
        const Strings c = Calls();
        return static_cast<int>(std::count(c.begin(), c.end(), fn));
    }
    // The members of a storage group, as the array holds them.
    Strings Members(const char* symmId, const std::string& group) {
        const json doc = json::parse(Symsim(std::string("show --json ") + symmId).out, nullptr, false);
        if (doc.is_object() && doc.contains("storageGroups"))
            for (const auto& g : doc["storageGroups"])
                if (g.value("name", "") == group) return g["devices"].get<Strings>();
        return {"<no group " + group + ">"};
    }
    // The extrinsic methods smis-sim received, with their parameter names.
    Strings SmisMethods() {
        Strings out;
        for (const auto& call : m_smis.MethodCalls()) {
            std::string line = call.value("operation", "");
            for (const auto& p : call["params"]) line += " " + p.value("name", "");
            out.push_back(line);
        }
        return out;
    }
    int SmisRequests() {
        std::string out;
        if (m_smis.Ctl({"log"}, out) != 0) return -1;
        const json log = json::parse(out, nullptr, false);
        return log.is_object() && log.contains("requests") ? static_cast<int>(log["requests"].size()) : -1;
    }

    omtest::TempDir m_dir{"om-map"};
    std::string m_home, m_state;
    accesstest::SmisSimProcess m_smis;
    int m_jobs = 0;
    long long m_journalMark = 0;
};

// The simulated arrays name devices with five digits, as the library gives
// them to the prepare workflow.
std::string Id(const char* symmId, const char* target) { return std::string(symmId) + "-00ABC-" + target; }

// The road is the host value's choice, not the array's: a DMX array mapped
// without bSymmDisableAutoProvisioning goes the VMAX road and finds no
// masking view (the README's "Roads" says so).
TEST_F(MapUnmapTest, ADmxArrayWithoutTheSwitchFailsOnTheVmaxRoad) {
    Seed(Scenario());
    StartSmis();
    ClearLogs();
    Outcome map = Map({Snap("s0", Id(kDmx, "00ABE").c_str())});
    EXPECT_EQ(1, map.rc) << Lines();
    EXPECT_EQ(11, map.status(0));
    EXPECT_EQ(62009, map.code(0));
    EXPECT_EQ(0u, map.text(0).find("Failed to find Masking View for HBAs [")) << map.text(0);
    EXPECT_EQ(0, CallCount("SymConfigChangeDeviceMap"));
}

TEST_F(MapUnmapTest, BothRoadsMapAndUnmapThroughTheHost) {
    struct Case {
        Road road;
        const char* array;
    } cases[] = {{Road::kVmax, kArray}, {Road::kDmx, kDmx}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.array);
        Seed(Scenario());
        StartSmis();
        const std::string id = Id(c.array, "00ABE");
        const json hostmod = c.road == Road::kDmx ? json{{"bSymmDisableAutoProvisioning", 1}} : json::object();
        Host("rescan");
        const std::string before = Host("devices");
        ClearLogs();

        Outcome map = Map({Snap("s0", id.c_str())}, hostmod);
        ASSERT_EQ(0, map.rc) << map.err << Lines();
        EXPECT_EQ(12, map.status(0));
        EXPECT_EQ(0, map.code(0));
        const std::string node = map.path(0);
        ASSERT_EQ(0u, node.find("/dev/simsd")) << node;
        EXPECT_EQ(std::string::npos, before.find(node + " ")) << "a new entry: " << node << "\n" << before;
        EXPECT_NE(std::string::npos, Host("devices").find(node + "  vendor=EMC product=SYMMETRIX array=" +
                                                          std::string(c.array) + " device=ABE"));
        if (c.road == Road::kVmax) {
            EXPECT_EQ((Strings{"00AC0", "00ABE"}), Members(c.array, "host_sg"));
            const Strings methods = SmisMethods();
            ASSERT_EQ(1u, methods.size());
            EXPECT_EQ(0u, methods[0].find("AddMembers")) << methods[0];
        } else {
            EXPECT_EQ(1, CallCount("SymConfigChangeDeviceMap"));
            EXPECT_EQ(1, CallCount("SymDevMaskAccessAdd"));
            EXPECT_EQ(0, SmisRequests());
        }

        ClearLogs();
        Outcome unmap = Unmap({Snap("s0", id.c_str())}, hostmod);
        ASSERT_EQ(0, unmap.rc) << unmap.err << Lines();
        EXPECT_EQ(14, unmap.status(0));
        EXPECT_EQ(1, LogCount("Removing devices:")) << Lines();
        EXPECT_EQ(1, LogCount("OMSYMAPIUtils::refreshBus: [" + node + "]"));
        EXPECT_EQ(std::string::npos, Host("devices").find(node + " "));
        Host("rescan");
        EXPECT_EQ(std::string::npos, Host("devices").find(node + " ")) << "a later rescan does not bring it back";
        if (c.road == Road::kVmax) {
            EXPECT_EQ((Strings{"00AC0"}), Members(c.array, "host_sg"));
            const Strings methods = SmisMethods();
            ASSERT_FALSE(methods.empty());
            EXPECT_EQ(0u, methods[0].find("RemoveMembers")) << methods[0];
            EXPECT_NE(std::string::npos, methods[0].find("EMCUnMapElements")) << methods[0];
        } else {
            EXPECT_EQ(0, SmisRequests());
        }
        m_smis.Stop();
        std::remove(m_dir.file("snaps.state").c_str());
    }
}

// A DMX change committed before a later call failed is judged by the array:
// an unmask whose masking session fails to end is done (its masking record is
// gone); a map that fails after binding its device says that the binding
// stays, and after the binding's session guard failed to start the read
// session again no call is made on the handle it left.
TEST_F(MapUnmapTest, DmxChangesCommittedBeforeAFailedCallAreJudgedByTheArray) {
    struct Case {
        const char* name;
        const char* entry;
        const char* fn;
        int code;
        // The fault's position: the how-manieth call of fn (-1: the first
        // one after the binding's configuration session ended).
        int skip;
        int rc, status;
        const char* notCalled;  // a call the step must not make after the fault (null: none)
    } cases[] = {
        {"unmap, the masking session end", "unmapSnaps", "SymDevMaskSessionEnd", 90012, 0, 0, 14, nullptr},
        {"map, the mask after the binding", "mapSnaps", "SymDevMaskControl", 90011, 0, 1, 11, nullptr},
        {"map, the binding's session end", "mapSnaps", "SymConfigChangeSessionEnd", 90012, 0, 1, 11, nullptr},
        {"map, the read session after the binding", "mapSnaps", "SymInitV", 90011, -1, 1, 11, "SymDirPortShow"},
    };
    const json hostmod = {{"bSymmDisableAutoProvisioning", 1}};
    const std::string id = Id(kDmx, "00ABE");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool map = std::string(c.entry) == "mapSnaps";
        int skip = c.skip;
        if (skip < 0) {
            Seed(Scenario());
            ClearLogs();
            ASSERT_EQ(0, Map({Snap("s0", id.c_str())}, hostmod).rc) << Lines();
            const Strings calls = Calls();
            const auto end = std::find(calls.rbegin(), calls.rend(), "SymConfigChangeSessionEnd");
            ASSERT_NE(calls.rend(), end);
            skip = static_cast<int>(std::count(calls.begin(), end.base(), std::string(c.fn)));
            std::remove(m_dir.file("snaps.state").c_str());
        }
        Seed(Scenario());
        std::string node;
        if (!map) {
            Outcome mapped = Map({Snap("s0", id.c_str())}, hostmod);
            ASSERT_EQ(0, mapped.rc) << Lines();
            node = mapped.path(0);
        }
        ClearLogs();
        ASSERT_EQ(0, Symsim("fault " + std::string(c.fn) + " " + std::to_string(c.code) + " --skip " +
                         std::to_string(skip) + " --count 1")
                         .rc);
        const Outcome o = map ? Map({Snap("s0", id.c_str())}, hostmod) : Unmap({Snap("s0", id.c_str())}, hostmod);
        EXPECT_EQ(c.rc, o.rc) << Lines();
        EXPECT_EQ(c.status, o.status(0)) << o.text(0);
        const json doc = json::parse(Symsim(std::string("show --json ") + kDmx).out, nullptr, false);
        ASSERT_TRUE(doc.is_object());
        if (map) {
            // The binding is on the array and the text says it stays, with
            // the failed call and its code.
            bool bound = false;
            for (const auto& d : doc.value("devices", json::array()))
                if (d.value("name", "") == "00ABE") bound = !d.value("paths", json::array()).empty();
            EXPECT_TRUE(bound) << doc.dump();
            EXPECT_NE(std::string::npos, o.text(0).find("remains bound to director [7] port [0]"))
                << o.text(0);
            EXPECT_NE(std::string::npos, o.text(0).find(c.fn)) << o.text(0);
            EXPECT_NE(std::string::npos, o.text(0).find(std::to_string(c.code))) << o.text(0);
        } else {
            EXPECT_EQ(1, CallCount(c.fn)) << Lines();
            for (const auto& m : doc.value("masking", json::array())) EXPECT_NE("00ABE", m.value("device", "")) << m;
            EXPECT_EQ(std::string::npos, Host("devices").find(node + " "));
        }
        if (c.notCalled != nullptr) {
            // Nothing after the failed call (the skip-th of its name).
            const Strings calls = Calls();
            auto failed = calls.begin();
            for (int n = -1; failed != calls.end(); ++failed)
                if (*failed == c.fn && ++n == skip) break;
            ASSERT_NE(calls.end(), failed);
            EXPECT_EQ(calls.end(), std::find(failed, calls.end(), c.notCalled)) << Lines();
        }
        std::remove(m_dir.file("snaps.state").c_str());
    }
}

TEST_F(MapUnmapTest, VmaxUnmapKeepsTheDeviceMappedWhenConfiguredSo) {
    StartSmis();
    const std::string id = Id(kArray, "00ABE");
    ASSERT_EQ(0, Map({Snap("s0", id.c_str())}).rc) << Lines();
    ClearLogs();
    json snap = Snap("s0", id.c_str());
    snap["snapConfig"]["SMCONFIG_NAME_DO_NOT_UNMAP_DURING_UNMOUNT"] = 1;
    Outcome unmap = Unmap({snap});
    ASSERT_EQ(0, unmap.rc) << Lines();
    const Strings methods = SmisMethods();
    ASSERT_EQ(1u, methods.size());
    EXPECT_EQ(0u, methods[0].find("RemoveMembers")) << methods[0];
    EXPECT_EQ(std::string::npos, methods[0].find("EMCUnMapElements")) << methods[0];
}

TEST_F(MapUnmapTest, KnownPathsNeedNoEngine) {
    StartSmis();
    const std::string a = Id(kArray, "00ABE"), b = Id(kArray, "00ABF");
    Outcome first = Map({Snap("s0", a.c_str()), Snap("s1", b.c_str())});
    ASSERT_EQ(0, first.rc) << Lines();

    // Both verified: nothing reaches the array.
    ClearLogs();
    Outcome again = Map({Snap("s0", a.c_str()), Snap("s1", b.c_str())});
    EXPECT_EQ(0, again.rc);
    EXPECT_EQ(0, CallCount("SymInitV"));
    EXPECT_EQ(2, LogCount("Device path already found ["));
    EXPECT_NE(std::string::npos, Log().find("All device paths found"));

    // One path no longer shows its device (it shows s1's 0ABF): that
    // snapshot is mapped again like one never mapped and ends on a path
    // that shows its own device; it never keeps 12 on the stale path.
    Snaps snaps = {Snap("s0", a.c_str()), Snap("s1", b.c_str())};
    std::remove(m_dir.file("snaps.state").c_str());
    snaps[0]["status"] = 12;
    snaps[0]["mappedPath"] = first.path(1);  // shows 0ABF, not 0ABE
    snaps[1]["status"] = 12;
    snaps[1]["mappedPath"] = first.path(1);
    ClearLogs();
    Outcome mixed = Map(snaps);
    EXPECT_EQ(0, mixed.rc) << Lines();
    EXPECT_EQ(12, mixed.status(0));
    EXPECT_EQ(0, mixed.code(0));
    EXPECT_EQ("", mixed.text(0));
    EXPECT_NE(first.path(1), mixed.path(0)) << "the stale path is dropped";
    EXPECT_EQ(first.path(0), mixed.path(0));
    EXPECT_NE(std::string::npos, Host("devices").find(mixed.path(0) + "  vendor=EMC product=SYMMETRIX array=" +
                                                      std::string(kArray) + " device=ABE"));
    EXPECT_EQ(12, mixed.status(1));
    EXPECT_EQ(first.path(1), mixed.path(1));
    EXPECT_EQ(1, LogCount("Mapped path [" + first.path(1) + "] shows device [")) << Lines();
    EXPECT_EQ(1, LogCount(", not device [00ABE] of array [" + std::string(kArray) + "], mapping it again"));
    EXPECT_EQ(0, LogCount("Skip mapping as device [00ABE] is already visible"));
    EXPECT_EQ(1, LogCount("Mapping device [00ABE] to host"));
    EXPECT_EQ((Strings{"00AC0", "00ABE", "00ABF"}), Members(kArray, "host_sg"));

    // A path that shows nothing any more is stale too.
    snaps[0]["mappedPath"] = "/dev/simsd999";
    std::remove(m_dir.file("snaps.state").c_str());
    ClearLogs();
    Outcome gone = Map(snaps);
    EXPECT_EQ(0, gone.rc) << Lines();
    EXPECT_EQ(12, gone.status(0));
    EXPECT_EQ(first.path(0), gone.path(0));
    EXPECT_EQ(1, LogCount("Mapped path [/dev/simsd999] shows no device")) << Lines();
    EXPECT_EQ(12, gone.status(1));
}

TEST_F(MapUnmapTest, PartialAndMixedBatches) {
    StartSmis();
    const std::string good = Id(kArray, "00ABE"), other = Id(kOther, "00ABF");
    Outcome o = Map({Snap("bad", "not_an_identifier"), Snap("good", good.c_str())});
    EXPECT_EQ(2, o.rc) << Lines();
    EXPECT_EQ(11, o.status(0));
    EXPECT_EQ(62033, o.code(0));
    EXPECT_EQ("Failed to parse device identifier to get snap/mirror info", o.text(0));
    EXPECT_EQ(12, o.status(1));

    // A snapshot of another array than the engine's is presented nowhere.
    std::remove(m_dir.file("snaps.state").c_str());
    Seed(Scenario());
    ClearLogs();
    o = Map({Snap("good", good.c_str()), Snap("other", other.c_str())});
    EXPECT_EQ(2, o.rc) << Lines();
    EXPECT_EQ(12, o.status(0));
    EXPECT_EQ(11, o.status(1));
    EXPECT_EQ(62005, o.code(1));
    EXPECT_EQ("Snapshot [" + other + "] is on array [000197900456], not on the batch array [000197900123]",
              o.text(1));
    EXPECT_EQ((Strings{"00AC0"}), Members(kOther, "host_sg"));
    EXPECT_EQ(1u, SmisMethods().size());

    ClearLogs();
    o = Unmap({Snap("good", good.c_str()), Snap("other", other.c_str())});
    EXPECT_EQ(2, o.rc) << Lines();
    EXPECT_EQ(14, o.status(0));
    EXPECT_EQ(15, o.status(1));
    EXPECT_EQ(62005, o.code(1));
}

// On the DMX road a target name that is not a device number is refused
// before any array call: read loosely it would be device 0000 (or the low
// bits of a longer text), and the unmap would withdraw that device from
// another host.
TEST_F(MapUnmapTest, DmxNamesThatAreNoDeviceWithdrawNothing) {
    const char kOtherHost[] = "10000000c9d4e5f6";
    json scenario = Scenario();
    json& dmx = scenario["arrays"][2];
    dmx["devices"].push_back({{"name", "0000"}, {"paths", {{{"director", 7}, {"port", 0}, {"lun", 5}}}}});
    dmx["masking"].push_back({{"device", "0000"}, {"director", 7}, {"port", 0}, {"wwn", kOtherHost}});
    dmx["masking"].push_back({{"device", "0AC0"}, {"director", 7}, {"port", 0}, {"wwn", kOtherHost}});
    dmx["loginHistory"].push_back({{"director", 7}, {"port", 0}, {"flags", 7}, {"wwn", kOtherHost}});
    Seed(scenario);
    const std::string seenBefore = Symsim(std::string("visible ") + kOtherHost + " " + kHBA).out;
    ASSERT_NE(std::string::npos, seenBefore.find("00000")) << seenBefore;
    ASSERT_NE(std::string::npos, seenBefore.find("00AC0")) << seenBefore;
    const json dmxmod = {{"bSymmDisableAutoProvisioning", 1}};
    for (const char* target : {"ZZZ", "G0ABC", "100000AC0", "00000ABE"}) {
        SCOPED_TRACE(target);
        const std::string id = Id(kDmx, target);
        std::remove(m_dir.file("snaps.state").c_str());
        ClearLogs();
        Outcome u = Unmap({Snap("s0", id.c_str())}, dmxmod);
        EXPECT_EQ(1, u.rc) << Lines();
        EXPECT_EQ(15, u.status(0));
        // The road's own line; the worker's failure line and the status
        // carry the same text.
        const std::string refusal =
            "Device name [" + std::string(target) + "] is not 1 to 7 hexadecimal digits, device cannot be unmapped";
        EXPECT_LE(1, LogCount(refusal)) << Lines();
        EXPECT_NE(std::string::npos, u.text(0).find(refusal)) << u.text(0);
        EXPECT_EQ(0, CallCount("SymDevMaskAccessGet"));
        EXPECT_EQ(0, CallCount("SymDevMaskAccessRemove"));
        EXPECT_EQ(seenBefore, Symsim(std::string("visible ") + kOtherHost + " " + kHBA).out);

        std::remove(m_dir.file("snaps.state").c_str());
        ClearLogs();
        Outcome m = Map({Snap("s0", id.c_str())}, dmxmod);
        EXPECT_EQ(1, m.rc) << Lines();
        EXPECT_EQ(11, m.status(0));
        EXPECT_EQ(0, CallCount("SymDevMaskAccessAdd"));
        EXPECT_EQ(0, CallCount("SymConfigChangeDeviceMap"));
        EXPECT_EQ(seenBefore, Symsim(std::string("visible ") + kOtherHost + " " + kHBA).out);
    }
}

TEST_F(MapUnmapTest, TargetsAreWaitedForBeforeTheyAreShown) {
    StartSmis();
    const std::string a = Id(kArray, "00ABE"), b = Id(kArray, "00ABF");
    // A pair the array reports invalid is never presented.
    ASSERT_EQ(0, Symsim(std::string("set-pair ") + kArray + " 00ABC 00ABE 11").rc);
    Outcome o = Map({Snap("s0", a.c_str()), Snap("s1", b.c_str())});
    EXPECT_EQ(2, o.rc) << Lines();
    EXPECT_EQ(11, o.status(0));
    EXPECT_EQ(62101, o.code(0));
    EXPECT_EQ("SyncWaitTarget failed for [00ABC-00ABE]", o.text(0));
    EXPECT_EQ(12, o.status(1));
    EXPECT_EQ((Strings{"00AC0", "00ABF"}), Members(kArray, "host_sg"));

    // With smart clones the clone engine's snapshots are not waited for;
    // a snapshot of another engine type still is.
    std::remove(m_dir.file("snaps.state").c_str());
    Seed(Scenario());
    ASSERT_EQ(0, Symsim(std::string("set-pair ") + kArray + " 00ABC 00ABE 11").rc);
    ASSERT_EQ(0, Symsim(std::string("set-pair ") + kArray + " 00ABC 00ABF 11").rc);
    json other = Snap("s1", b.c_str());
    other["engineType"] = 5;
    ClearLogs();
    o = Map({Snap("s0", a.c_str()), other}, {{"bSymmSmartClone", 1}});
    EXPECT_EQ(12, o.status(0)) << Lines();
    EXPECT_EQ(11, o.status(1));
    EXPECT_EQ(62101, o.code(1));
    EXPECT_EQ(1, LogCount("Smart Clone config option is detected"));

    // A failed pair query does not fail the snapshot.
    std::remove(m_dir.file("snaps.state").c_str());
    Seed(Scenario());
    ASSERT_EQ(0, Symsim("fault SymBcvQuery 5 --count 1000").rc);
    ClearLogs();
    o = Map({Snap("s0", a.c_str())});
    EXPECT_EQ(0, o.rc) << Lines();
    EXPECT_EQ(12, o.status(0));
    EXPECT_LT(0, CallCount("SymBcvQuery"));
}

TEST_F(MapUnmapTest, SmartRevertCleansUpBeforeMapAndUnmap) {
    StartSmis();
    const std::string id = Id(kArray, "00ABE");
    struct Case {
        const char* skip;  // the option that skips the clean-up, or ""
        bool cleaned;
    } cases[] = {{"", true}, {"bSkipRestoreCleanupBeforeMap", false}, {"bSkipRestoreCleanupBeforeUnmap", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skip);
        json hostmod = {{"bSymmSmartRevert", 1}};
        if (*c.skip) hostmod[c.skip] = 1;
        const bool mapSkipped = std::string(c.skip) == "bSkipRestoreCleanupBeforeMap";
        const bool unmapSkipped = std::string(c.skip) == "bSkipRestoreCleanupBeforeUnmap";
        ClearLogs();
        ASSERT_EQ(0, Map({Snap("s0", id.c_str())}, hostmod).rc) << Lines();
        EXPECT_EQ(!mapSkipped, LogCount("OMSYMAPI::RestoreCleanupClone:") > 0) << Lines();
        ClearLogs();
        ASSERT_EQ(0, Unmap({Snap("s0", id.c_str())}, hostmod).rc) << Lines();
        EXPECT_EQ(!unmapSkipped, LogCount("OMSYMAPI::RestoreCleanupClone:") > 0) << Lines();
    }
    // Without smart revert nothing is cleaned up.
    ClearLogs();
    ASSERT_EQ(0, Map({Snap("s0", id.c_str())}).rc);
    EXPECT_EQ(0, LogCount("OMSYMAPI::RestoreCleanupClone:"));
}

TEST_F(MapUnmapTest, ConfigurationChangesDisabled) {
    StartSmis();
    const std::string id = Id(kArray, "00ABE");
    // Host value or the snapshot's own value: nothing is presented.
    json perSnap = Snap("s0", id.c_str());
    perSnap["snapConfig"]["SMCONFIG_NAME_DISABLE_CONFIG_CHANGE_MAP_UNMAP"] = 1;
    const struct {
        json snap;
        json hostmod;
    } ways[] = {{Snap("s0", id.c_str()), {{"nDisableConfigChange", 1}}}, {perSnap, json::object()}};
    for (const auto& w : ways) {
        std::remove(m_dir.file("snaps.state").c_str());
        ClearLogs();
        Outcome o = Map({w.snap}, w.hostmod);
        EXPECT_EQ(1, o.rc) << Lines();
        EXPECT_EQ(11, o.status(0));
        EXPECT_EQ(62009, o.code(0));
        EXPECT_TRUE(SmisMethods().empty());
        EXPECT_EQ((Strings{"00AC0"}), Members(kArray, "host_sg"));
    }
    EXPECT_NE(std::string::npos, Log().find("OMSYMAPIUtils::readSnapConfigOptions Read snap config "
                                            "[SMCONFIG_NAME_DISABLE_CONFIG_CHANGE_MAP_UNMAP = 1]"));

    // A target the host already sees is found in the array database.
    const std::string visible = Id(kArray, "00AC0");
    Host("rescan");
    for (const char* option : {"nDisableConfigChange", "bSymmUseSYMAPIDBForDiscovery"}) {
        SCOPED_TRACE(option);
        std::remove(m_dir.file("snaps.state").c_str());
        ClearLogs();
        Outcome o = Map({Snap("s0", visible.c_str())}, {{option, 1}});
        EXPECT_EQ(0, o.rc) << Lines();
        EXPECT_EQ(12, o.status(0));
        EXPECT_NE(std::string::npos, Log().find("Physical path found from SYMAPI DB for device [00AC0 -> " + o.path(0) + "]"))
            << Lines();
        EXPECT_EQ(std::string::npos, Log().find("Mapping device"));
    }

    // The unmap marks everything withdrawn without any array or host work.
    ClearLogs();
    Outcome u = Unmap({Snap("s0", id.c_str()), Snap("s1", "DUMMY")},
                      {{"nDisableConfigChange", 1}, {"bSymmSyncBeforeOMSOUnmapSnaps1", 1},
                       {"bSymmSyncBeforeOMSOUnmapSnaps2", 1}});
    EXPECT_EQ(0, u.rc);
    EXPECT_EQ(14, u.status(0));
    EXPECT_EQ(14, u.status(1));
    EXPECT_EQ(0, LogCount("Refreshing"));
    EXPECT_EQ(0, CallCount("SymSync"));
    EXPECT_TRUE(SmisMethods().empty());
}

TEST_F(MapUnmapTest, RescansUntilTheAttemptsAreSpent) {
    StartSmis();
    const std::string id = Id(kArray, "00ABE");
    struct Case {
        json hostmod;
        json host;
        int attempts;
        const char* sleep;  // the sleep before every attempt but the first
        const char* line;   // logged once per attempt
    } cases[] = {
        // The target is never presented, so it never shows up.
        {{{"nDisableConfigChange", 1}}, json::object(), 3, "Virtual sleep [10000 ms]", "Attempt ["},
        {{{"nDisableConfigChange", 1}, {"nSymmMountRetryAttempts", 0}}, json::object(), 1, "", "Attempt ["},
        // A failed device list spends an attempt.
        {{{"nSymmMountRetryAttempts", 2}, {"nSymmMountRetryWaitSecs", 4}}, {{"FailDeviceList", 1}}, 2,
         "Virtual sleep [4000 ms]", "Failed to receive host device list"},
        // Waits whose milliseconds do not fit 32 bits sleep the longest the
        // sleep takes, never a wrapped-around shorter time.
        {{{"nDisableConfigChange", 1}, {"nSymmMountRetryAttempts", 2}, {"nSymmMountRetryWaitSecs", 5000000}},
         json::object(), 2, "Virtual sleep [4294967295 ms]", "Attempt ["},
        {{{"nDisableConfigChange", 1}, {"nSymmMountRetryAttempts", 2}, {"nSymmMountRetryWaitSecs", 4294968}},
         json::object(), 2, "Virtual sleep [4294967295 ms]", "Attempt ["},
        {{{"nDisableConfigChange", 1}, {"nSymmMountRetryAttempts", 2}, {"nSymmMountRetryWaitSecs", 4294967}},
         json::object(), 2, "Virtual sleep [4294967000 ms]", "Attempt ["},
        {{{"nDisableConfigChange", 1}, {"nSymmMountRetryAttempts", 2}, {"nSymmMountRetryWaitSecs", -7}},
         json::object(), 2, "Virtual sleep [1000 ms]", "Attempt ["},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostmod.dump());
        std::remove(m_dir.file("snaps.state").c_str());
        ClearLogs();
        Outcome o = Map({Snap("s0", id.c_str())}, c.hostmod, c.host);
        EXPECT_EQ(1, o.rc);
        EXPECT_NE(12, o.status(0));
        EXPECT_EQ(c.attempts, LogCount("to mount devices")) << Lines();
        EXPECT_LE(c.attempts, LogCount(c.line));
        EXPECT_EQ(c.attempts - 1, LogCount("Virtual sleep [")) << Lines();
        if (*c.sleep) {
            EXPECT_EQ(c.attempts - 1, LogCount(c.sleep));
        }
    }
}

TEST_F(MapUnmapTest, EsxServer) {
    StartSmis();
    const std::string a = Id(kArray, "00ABE"), b = Id(kArray, "00ABF");
    Outcome o = Map({EsxSnap("s0", a.c_str()), EsxSnap("s1", b.c_str(), "")});
    EXPECT_EQ(2, o.rc) << Lines();
    EXPECT_EQ(12, o.status(0));
    EXPECT_NE(std::string::npos, Host("devices --esx esx1").find("device=ABE")) << Host("devices --esx esx1");
    EXPECT_EQ(11, o.status(1));
    EXPECT_EQ(62002, o.code(1));
    EXPECT_EQ("Failed to get host identifier for ESX Server.", o.text(1));

    ClearLogs();
    Outcome u = Unmap({EsxSnap("s0", a.c_str()), EsxSnap("s1", b.c_str(), "")});
    EXPECT_EQ(2, u.rc) << Lines();
    EXPECT_EQ(14, u.status(0));
    EXPECT_EQ(15, u.status(1));
    EXPECT_EQ(62002, u.code(1));
}

TEST_F(MapUnmapTest, EsxPresentationFailures) {
    StartSmis();
    struct Case {
        const char* array;
        const char* change;  // scenario path to change
        const char* initiator;
        int status;
        int code;
    } cases[] = {
        // The ESX server reaches no port of the DMX array: that road fails
        // without a code in the request header, which reads as "no error".
        {kDmx, "/arrays/2/loginHistory/0/wwn", kHBA, 11, 62009},
        // Only the local presentation fails: SAN transport is given up, the
        // ESX server still gets the device.
        {kArray, "/arrays/0/initiatorGroups/0/initiators", kEsxInitiator, 12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.array);
        json scenario = Scenario();
        const json::json_pointer at(c.change);
        scenario[at] = scenario[at].is_array() ? json::array({c.initiator}) : json(c.initiator);
        Seed(scenario);
        std::remove(m_dir.file("snaps.state").c_str());
        ClearLogs();
        const std::string id = Id(c.array, "00ABE");
        const json hostmod = c.array == kDmx ? json{{"bSymmDisableAutoProvisioning", 1}} : json::object();
        Outcome o = Map({EsxSnap("s0", id.c_str())}, hostmod);
        EXPECT_EQ(c.status, o.status(0)) << Lines();
        EXPECT_EQ(c.code, o.code(0));
        EXPECT_EQ(c.status == 12 ? 1 : 0, LogCount("Ignoring failure, SAN transport mode will not be used"));
        if (c.status == 12) {
            EXPECT_NE(std::string::npos, Host("devices --esx esx1").find("device=ABE"));
        }
    }
}

TEST_F(MapUnmapTest, UnmapBatches) {
    StartSmis();
    const std::string a = Id(kArray, "00ABE"), b = Id(kArray, "00ABF");
    json clone = Snap("clone", "DUMMY");
    clone["flags"] = 0x10000;

    // Only test clones: no engine object.
    ClearLogs();
    Outcome o = Unmap({clone});
    EXPECT_EQ(0, o.rc);
    EXPECT_EQ(14, o.status(0));
    EXPECT_EQ(0, CallCount("SymInitV"));

    // "DUMMY" without the test-clone flag does not parse; a test clone in a
    // mixed batch ends 14 with no array call of its own.
    ASSERT_EQ(0, Map({Snap("s0", a.c_str()), Snap("s1", b.c_str())}).rc) << Lines();
    ClearLogs();
    o = Unmap({Snap("s0", a.c_str()), clone, Snap("dummy", "DUMMY")});
    EXPECT_EQ(2, o.rc) << Lines();
    EXPECT_EQ(14, o.status(0));
    EXPECT_EQ(14, o.status(1));
    EXPECT_EQ(15, o.status(2));
    EXPECT_EQ(62033, o.code(2));
}

TEST_F(MapUnmapTest, UnmapRemovesASharedPathOnceAndRescansAfterFailures) {
    StartSmis();
    const std::string a = Id(kArray, "00ABE"), b = Id(kArray, "00ABF");
    Outcome m = Map({Snap("s0", a.c_str())});
    ASSERT_EQ(0, m.rc) << Lines();
    json s0 = Snap("s0", a.c_str()), s1 = Snap("s1", b.c_str());
    s1["status"] = 12;
    s1["mappedPath"] = m.path(0);
    ClearLogs();
    Outcome u = Unmap({s0, s1});
    EXPECT_EQ(0, u.rc) << Lines();
    EXPECT_EQ(1, LogCount("OMSYMAPIUtils::refreshBus: [" + m.path(0) + "]")) << Lines();

    // Every withdrawal refused: the rescan still runs, with nothing to remove.
    ASSERT_EQ(0, Symsim("fault SymStorGrpGet 5 --count 100").rc);
    ASSERT_EQ(0, Symsim("fault SymDevShow 5 --count 100").rc);
    ClearLogs();
    u = Unmap({Snap("s0", a.c_str()), Snap("s1", b.c_str())});
    EXPECT_EQ(1, u.rc) << Lines();
    EXPECT_EQ(15, u.status(0));
    EXPECT_EQ(62010, u.code(0));
    EXPECT_EQ(1, LogCount("Refreshing HBA adapters")) << Lines();
    EXPECT_EQ(0, LogCount("Removing devices:"));
}

TEST_F(MapUnmapTest, UnmapTriesInitiatorDetectionForEachSnapshot) {
    StartSmis();
    const std::string a = Id(kArray, "00ABE"), b = Id(kArray, "00ABF");
    Outcome u = Unmap({Snap("s0", a.c_str()), Snap("s1", b.c_str())}, json::object(), {{"FailInitiators", 1}});
    EXPECT_EQ(1, u.rc);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(0, u.status(i));
        EXPECT_EQ(62003, u.code(i));
        EXPECT_EQ("Failed to detect host initiators", u.text(i));
    }
    EXPECT_EQ(2, LogCount("omso_unmapSnaps_symm: Failed to detect host initiators")) << "tried for each";
}

}  // namespace

TEST_F(MapUnmapTest, EveryFailedPresentationSaysWhy) {
    // Each road fails one snapshot; its status carries a text that names the
    // cause, and the worker's failure line shows the same text.
    struct Case {
        const char* name;
        const char* entry;
        std::vector<std::string> smis;  // smis-sim ctl arguments armed before the call
        const char* symsimFault;        // symsim fault arguments (null: none)
        int status, code;
        std::vector<std::string> cause;  // parts of the error text
    } cases[] = {
        {"unmap refused by the provider", "unmapSnaps", {"result", "RemoveMembers", "return=4"}, nullptr, 15, 62010,
         {"Failed to remove device [00ABE] from Storage Group [host_sg]", "RemoveMembers returned 4"}},
        {"unmap job timed out", "unmapSnaps", {"result", "RemoveMembers", "job=never"}, nullptr, 15, 62010,
         {"Failed to remove device [00ABE] from Storage Group [host_sg]", "did not end within [3] polls"}},
        {"unmap unauthorized", "unmapSnaps", {"unauthorized", "100"}, nullptr, 15, 62010,
         {"Failed to remove device [00ABE] from Storage Group [host_sg]", "401"}},
        // The host's initiator group cannot be read: no advice to change the
        // views, and the failed call with its code.
        {"map with the initiator group unread", "mapSnaps", {}, "SymInitGrpGet 90011", 11, 62009,
         {"Failed to read the Masking Views of HBAs [", "SymInitGrpGet failed with error 90011"}},
        // The provider reports the job done without adding the member: the
        // target never shows on the host.
        {"map job done without the member", "mapSnaps", {"result", "AddMembers", "job=done", "job-param=string"},
         nullptr, 11, 62009,
         {"Device [00ABE] was presented to host [", "(initiators [" + std::string(kHBA) + "])",
          "not visible there after [3] rescan attempt(s)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Seed(Scenario());
        StartSmis();
        const std::string id = Id(kArray, "00ABE");
        if (std::string(c.entry) == "unmapSnaps") {
            ASSERT_EQ(0, Map({Snap("s0", id.c_str())}).rc) << Lines();
        }
        std::string out;
        if (!c.smis.empty()) {
            ASSERT_EQ(0, m_smis.Ctl(c.smis, out)) << out;
        }
        if (c.symsimFault != nullptr) {
            ASSERT_EQ(0, Symsim(std::string("fault ") + c.symsimFault).rc);
        }
        ClearLogs();
        const Outcome o = Run(c.entry, Job(json::array({Snap("s0", id.c_str())}), {{"OM_SMIS_JOB_MAX_POLLS", 3}}));
        EXPECT_EQ(1, o.rc) << Lines();
        ASSERT_EQ(1u, o.out["snapshots"].size());
        EXPECT_EQ(c.status, o.status(0)) << Lines();
        EXPECT_EQ(c.code, o.code(0));
        const std::string text = o.text(0);
        for (const auto& part : c.cause) EXPECT_NE(std::string::npos, text.find(part)) << text << "\n" << Lines();
        EXPECT_EQ(std::string::npos, text.find("Please")) << text;
        // The worker's line shows the step's text; the failed call named
        // beside it is the descriptor's.
        const std::string stepText = text.substr(0, text.find(" [SymInitGrpGet failed"));
        EXPECT_EQ(1, LogCount("Error [" + stepText + "]")) << Lines();
        if (std::string(c.entry) == "mapSnaps") {
            EXPECT_EQ((Strings{"00AC0"}), Members(kArray, "host_sg"));
        } else {
            EXPECT_EQ((Strings{"00AC0", "00ABE"}), Members(kArray, "host_sg"));
        }
        m_smis.Stop();
        std::remove(m_dir.file("snaps.state").c_str());
    }
}
