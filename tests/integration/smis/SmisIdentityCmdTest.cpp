// The identity rules as a host meets them, "snaphost smis run|cmd" against
// smis-sim: a masking view whose SystemName is its array's Name in another
// letter case is that array's view through a snapshot's whole life (HP EVA,
// IBM SVC, ETERNUS); a provider addressed by another name of its host than
// the one it writes in its paths works, a path naming another host is still
// refused; a volume that took a target's path under the target's Name in
// another letter case is never acted on as the target. The provider's state
// (`smis-sim ctl show`) and its request log are checked, not only answers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "StateStore.h"

#include "HostProcesses.h"
#include "SmisSimProcess.h"

namespace smis_identity_cmd_test {

namespace {

using nlohmann::json;
using Ints = std::vector<int>;
using Strings = std::vector<std::string>;

const char kUser[] = "ident-admin";
const char kPassword[] = "Ident-Sm1s-Pw-5";
const char kPortL[] = "10000000C9A1B2C7";  // host L: its one view is spelled in lower case

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A vendor's road: its provider, masking scene, array, the snapshot's source
// and operation, and the class names of host L's view and hardware ID.
struct Road {
    std::string name, nameSpace, scene, system, source;
    int snapOp;
    std::string prefix, systemClass, viewClass;  // viewClass "": the view lists its WWNs (HP EVA)
};

// Host L's scene: one view of the array whose SystemName is spelled as
// given, reached by host L's port (through a hardware ID and a privilege,
// or listed by the view itself).
json ViewScene(const Road& r, const std::string& spelling) {
    json instances = json::array();
    const std::string viewClass = r.viewClass.empty() ? "HPEVA_ViewProtocolController" : r.viewClass;
    json view = {{"CreationClassName", viewClass}, {"DeviceID", "VL"},           {"ElementName", "hostL"},
                 {"SystemCreationClassName", r.systemClass}, {"SystemName", spelling}};
    if (r.viewClass.empty()) view["WWNs"] = {{"type", "string[]"}, {"value", {kPortL}}};
    instances.push_back({{"class", viewClass}, {"id", "id-VL"}, {"properties", view}});
    if (!r.viewClass.empty()) {
        json hwid = {{"IDType", 2},
                     {"InstanceID", r.prefix + ":StorageHardwareID-" + r.system + "-" + kPortL},
                     {"StorageID", kPortL}};
        if (r.prefix == "IBMTSSVC") {
            hwid["portWWN"] = {{"type", "string[]"}, {"value", {kPortL}}};
            hwid["iSCSIName"] = {{"type", "string[]"}, {"value", json::array()}};
        }
        instances.push_back({{"class", r.prefix + "_StorageHardwareID"}, {"id", "id-HL"}, {"properties", hwid}});
        instances.push_back({{"class", "CIM_AuthorizedPrivilege"},
                             {"id", "id-PrL"},
                             {"properties",
                              {{"Activities", {5, 6}},
                               {"InstanceID", r.prefix + ":Privilege-" + r.system + "-PrL"},
                               {"PrivilegeGranted", true}}}});
        instances.push_back({{"class", "CIM_AuthorizedSubject"},
                             {"properties", {{"Privilege", {{"ref", "id-PrL"}}}, {"PrivilegedElement", {{"ref", "id-HL"}}}}}});
        instances.push_back({{"class", "CIM_AuthorizedTarget"},
                             {"properties", {{"Privilege", {{"ref", "id-PrL"}}}, {"TargetElement", {{"ref", "id-VL"}}}}}});
    }
    return {{"namespace", r.nameSpace}, {"instances", instances}};
}

class SmisIdentityCmdTest : public ::testing::Test {
protected:
    void TearDown() override { m_smis.Stop(); }

    void Start(const std::string& scene) {
        ASSERT_FALSE(m_dir.path().empty());
        m_dir.writePrivate("smis.pw", std::string(kPassword) + "\n");
        const std::string san = m_dir.file("san");
        ASSERT_EQ(0, omtest::run(SYMSIM_BIN, "--dir " + san + " reset").rc);
        std::string error, out;
        ASSERT_TRUE(m_smis.Start(san, m_dir.path(), kUser, kPassword, error)) << error;
        ASSERT_EQ(0, m_smis.Ctl({"load", std::string(SMIS_FIXTURES_DIR) + "/masking/" + scene}, out)) << out;
    }
    void Load(const json& scene) {
        std::string out;
        ASSERT_EQ(0, m_smis.Ctl({"load", m_dir.write("scene" + std::to_string(++m_files) + ".json", scene.dump())}, out))
            << out;
    }

    // A job of one snapshot on the provider at that address.
    std::string Job(const std::string& address, const std::string& nameSpace, const std::string& system,
                    const std::string& source, int op, const std::string& port) {
        const json job = {
            {"hostConfigValues", {{"OMSOHost", {{"VirtualSleep", 1}, {"LogFile", m_dir.file("host.log")}}}}},
            {"host", {{"initiators", {{{"name", port}}}}}},
            {"smisProviders",
             {{"p",
               {{"address", address}, {"port", m_smis.Port()}, {"namespace", nameSpace}, {"user", kUser},
                {"passwordFile", "smis.pw"}}}}},
            {"snapshots",
             {{{"name", "s"},
               {"smis",
                {{"provider", "p"}, {"systemName", system}, {"snapName", "s-copy"}, {"snapOp", op},
                 {"sourceDev", source}, {"deviceAccess", 2}}}}}}};
        return m_dir.write("job" + std::to_string(++m_files) + ".json", job.dump(2));
    }
    // "smis run OP" on the job's state file: its result, and the text of a failure.
    int Run(const std::string& job, const std::string& op, std::string* text = nullptr) {
        const omtest::Result r = omtest::run(
            SNAPHOST_BIN, Strings{"smis", "run", op, "--job", job, "--state", job + ".state", "--plugin", OMSO_PLUGIN,
                                  "--json"});
        const json j = json::parse(r.out, nullptr, false);
        if (!j.is_object() || !j.contains("snapshots")) {
            ADD_FAILURE() << op << ": " << r.out << r.err;
            return -999;
        }
        const json& o = j["snapshots"][0]["outcomes"][0];
        if (text != nullptr) *text = o.value("lastErrorMsg", "");
        if (op == "SnapCreate") m_target = o.value("targetDev", "");
        return o.value("result", -1);
    }
    // "smis cmd ARGS" with the job's provider: its result (the exit status
    // when none was printed).
    long long Cmd(const std::string& job, const Strings& args) {
        Strings all = {"smis", "cmd"};
        all.insert(all.end(), args.begin(), args.end());
        all.insert(all.end(), {"--provider", "p", "--job", job, "--plugin", OMSO_PLUGIN, "--json"});
        const omtest::Result r = omtest::run(SNAPHOST_BIN, all);
        const json j = json::parse(r.out, nullptr, false);
        return j.is_object() && j.contains("result") && j["result"].is_number_integer() ? j["result"].get<long long>()
                                                                                          : r.rc;
    }
    // A snapshot's life on the job, each step's answer checked.
    void Life(const std::string& job) {
        const std::pair<const char*, int> steps[] = {{"PrepareSnap", 1}, {"SnapCreate", 5},  {"MapSnap", 0},
                                                     {"IsSnapMapped", 9}, {"UnmapSnap", 0}, {"SnapDelete", 20}};
        for (const auto& [op, result] : steps) {
            std::string text;
            EXPECT_EQ(result, Run(job, op, &text)) << op << ": " << text;
        }
    }
    Strings Methods() {
        Strings out;
        for (const json& e : m_smis.MethodCalls()) out.push_back(e.value("operation", e.value("method", "?")));
        return out;
    }
    // The provider's "volume NAME ..." line of a volume, "" when none.
    std::string VolumeLine(const std::string& nameSpace, const std::string& deviceId) {
        std::string out;
        m_smis.Ctl({"show", nameSpace}, out);
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("volume " + deviceId + " ", 0) == 0) return line;
        return "";
    }

    omtest::TempDir m_dir{"smis-ident"};
    accesstest::SmisSimProcess m_smis;
    std::string m_target;
    int m_files = 0;
};

// A view spelled with the array's Name in lower case (no other array is
// spelled so) is the array's: the target is mapped into it, shown mapped,
// unmapped from it (HidePaths sent) and deleted; the same life through the
// view spelled as the array's Name is the control.
TEST_F(SmisIdentityCmdTest, AViewSpelledInLowerCaseIsItsArraysThroughTheWholeLife) {
    const std::vector<Road> roads = {
        {"HpEva", "root/eva", "60-hp-eva.json", "5000-1FE1-5000-A9F0", "600508B40010123400009000012300000", 4,
         "HPEVA", "HPEVA_StorageSystem", ""},
        {"IbmSvc", "root/ibm", "20-ibm-svc.json", "0000020060C14A2C", "60050768018106A4A800000000000030", 4,
         "IBMTSSVC", "IBMTSSVC_Cluster", "IBMTSSVC_ProtocolController"},
        {"Eternus", "root/eternus", "40-fujitsu.json", "ET092DCU#4601234567", "600000E00D2A0000002A123400100000", 5,
         "FUJITSU", "FUJITSU_StorageComputerSystem", "FUJITSU_AffinityGroupController"},
    };
    for (const Road& r : roads) {
        for (const std::string& spelling : {r.system, Lower(r.system)}) {
            SCOPED_TRACE(r.name + " view of [" + spelling + "]");
            ASSERT_NO_FATAL_FAILURE(Start(r.scene));
            ASSERT_NO_FATAL_FAILURE(Load(ViewScene(r, spelling)));
            const std::string job = Job("127.0.0.1", r.nameSpace, r.system, r.source, r.snapOp, kPortL);
            EXPECT_EQ(1, Run(job, "PrepareSnap"));
            ASSERT_EQ(5, Run(job, "SnapCreate"));
            EXPECT_EQ(0, Run(job, "MapSnap"));
            EXPECT_EQ(9, Run(job, "IsSnapMapped"));
            m_smis.ClearLog();
            EXPECT_EQ(0, Run(job, "UnmapSnap"));
            EXPECT_EQ(Strings{"HidePaths"}, Methods());
            EXPECT_EQ(14, Run(job, "IsSnapMapped"));
            std::string text;
            EXPECT_EQ(20, Run(job, "SnapDelete", &text)) << text;
            m_smis.Stop();
        }
    }
}

// A provider reached as localhost, which writes its paths with
// 127.0.0.1:PORT: the whole life works; a caller's path naming another host
// (or another port) is refused with nothing sent, one naming any alias of
// the provider's host is taken.
TEST_F(SmisIdentityCmdTest, AProviderIsReachedByEveryNameOfItsHost) {
    ASSERT_NO_FATAL_FAILURE(Start("30-3par.json"));
    const std::string t = "3PAR-1400123";
    const std::string job = Job("localhost", "root/tpd", t, "60002AC0000000000000006700001234", 4,
                                "10000000C9A1B2A1");
    Life(job);

    const std::string port = std::to_string(m_smis.Port());
    struct Case {
        std::string host;
        bool taken;
    } cases[] = {
        {"localhost:" + port, true}, {"127.0.0.1:" + port, true}, {"LocalHost", true},
        {"otherhost:" + port, false}, {"127.0.0.1:1", false},     {"127.0.0.2:" + port, false},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        m_smis.ClearLog();
        const std::string pool = "//" + c.host + "/root/tpd:TPD_StoragePool.InstanceID=\"TPD:CPG:cpg1\"";
        const long long result = Cmd(job, {"createvol", t, "n" + std::to_string(++made), pool, "1073741824"});
        EXPECT_EQ(c.taken, result == 0) << result;
        EXPECT_EQ(c.taken ? 1u : 0u, Methods().size());
    }
}

// A provider that writes its own host name in its paths (array-ctl.example,
// which resolves nowhere) while the job reaches it by 127.0.0.1: the paths it
// answered are its own, in this run and as kept from an earlier one; a path
// of another host is still refused with nothing sent.
TEST_F(SmisIdentityCmdTest, AProviderWritingItsOwnHostNameIsTakenAtItsWord) {
    m_smis.UseOptions({"--path-host", "array-ctl.example"});
    ASSERT_NO_FATAL_FAILURE(Start("30-3par.json"));
    const std::string t = "3PAR-1400123";
    const std::string job = Job("127.0.0.1", "root/tpd", t, "60002AC0000000000000006700001234", 4,
                                "10000000C9A1B2A1");
    Life(job);
    const std::string port = std::to_string(m_smis.Port());
    int made = 0;
    for (const auto& [host, taken] : std::vector<std::pair<std::string, bool>>{
             {"array-ctl.example:" + port, true}, {"otherhost:" + port, false}}) {
        SCOPED_TRACE(host);
        m_smis.ClearLog();
        const std::string pool = "//" + host + "/root/tpd:TPD_StoragePool.InstanceID=\"TPD:CPG:cpg1\"";
        EXPECT_EQ(taken, Cmd(job, {"createvol", t, "h" + std::to_string(++made), pool, "1073741824"}) == 0);
        EXPECT_EQ(taken ? 1u : 0u, Methods().size());
    }
}

// A target recorded under a path of another host (another provider's; a
// state kept with it) is not this provider's volume, whatever a volume of
// the same keys here shows: GetSnapStatus and SnapDelete refuse it with
// their words, nothing is sent, the volume stays; the provider's own host
// name (the control) is taken.
TEST_F(SmisIdentityCmdTest, ATargetRecordedUnderAnotherHostIsRefusedNeverGoneNorDeleted) {
    m_smis.UseOptions({"--path-host", "array-ctl.example"});
    ASSERT_NO_FATAL_FAILURE(Start("30-3par.json"));
    const std::string t = "3PAR-1400123";
    const std::string port = std::to_string(m_smis.Port());
    for (const auto& [host, taken] :
         std::vector<std::pair<std::string, bool>>{{"otherhost:" + port, false}, {"array-ctl.example:" + port, true}}) {
        SCOPED_TRACE(host);
        const std::string job = Job("127.0.0.1", "root/tpd", t, "60002AC0000000000000006700001234", 4,
                                    "10000000C9A1B2A1");
        EXPECT_EQ(1, Run(job, "PrepareSnap"));
        ASSERT_EQ(5, Run(job, "SnapCreate"));
        {
            snaphost::StateStore state(job + ".state");
            snaphost::SmisObjectFields kept = state.loadSmisObject("s");
            std::string& path = kept["targetDevPath"];
            ASSERT_FALSE(path.empty());
            const std::string bare = path.rfind("//", 0) == 0 ? path.substr(path.find('/', 2) + 1) : path;
            path = "//" + host + "/" + bare;
            state.saveSmisObjects({{"s", kept}}, "by hand", 0);
        }
        m_smis.ClearLog();
        std::string text;
        const int status = Run(job, "GetSnapStatus", &text);
        EXPECT_NE(24, status) << "not gone: " << text;
        if (!taken) {
            EXPECT_NE(std::string::npos, text.find("names another host or namespace")) << text;
        }
        EXPECT_EQ(taken ? 20 : 21, Run(job, "SnapDelete", &text)) << text;
        EXPECT_EQ(taken, !Methods().empty());
        EXPECT_EQ(taken, VolumeLine("root/tpd", m_target).empty());
    }
}

// A volume that took the target's path under the target's Name in another
// letter case is not the recorded target: SnapDelete refuses it with its
// words and sends nothing; the volume stays.
TEST_F(SmisIdentityCmdTest, AVolumeUnderTheTargetsPathWithItsNameInAnotherCaseIsNotTheTarget) {
    ASSERT_NO_FATAL_FAILURE(Start("30-3par.json"));
    const std::string t = "3PAR-1400123";
    const std::string job = Job("127.0.0.1", "root/tpd", t, "60002AC0000000000000006700001234", 4,
                                "10000000C9A1B2A1");
    EXPECT_EQ(1, Run(job, "PrepareSnap"));
    ASSERT_EQ(5, Run(job, "SnapCreate"));
    ASSERT_FALSE(m_target.empty());
    const std::string path = "root/tpd:TPD_StorageVolume.CreationClassName=\"TPD_StorageVolume\",DeviceID=\"" +
                             m_target + "\",SystemCreationClassName=\"TPD_StorageSystem\",SystemName=\"" + t + "\"";
    ASSERT_EQ(0, Cmd(job, {"delvol", t, path}));
    const json other = {{"namespace", "root/tpd"},
                        {"instances",
                         {{{"class", "TPD_StorageVolume"},
                           {"id", "other"},
                           {"properties",
                            {{"CreationClassName", "TPD_StorageVolume"}, {"DeviceID", m_target},
                             {"Name", Lower(m_target)}, {"ElementName", "other"},
                             {"SystemCreationClassName", "TPD_StorageSystem"}, {"SystemName", t}}}}}}};
    ASSERT_NO_FATAL_FAILURE(Load(other));
    m_smis.ClearLog();
    std::string text;
    EXPECT_EQ(21, Run(job, "SnapDelete", &text));
    EXPECT_NE(std::string::npos, text.find("in another letter case")) << text;
    EXPECT_TRUE(Methods().empty());
    EXPECT_NE("", VolumeLine("root/tpd", m_target));
}

}  // namespace

}  // namespace smis_identity_cmd_test
