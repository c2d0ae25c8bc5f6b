// The system name a host gives, as "snaphost smis cmd" takes it with two or
// more arrays behind one smis-sim process: a part of two arrays' names names
// neither (nothing sent), an ElementName names its array whole, and the
// ETERNUS candidate searches keep to the array named, whatever its letter
// case. The provider's state (`smis-sim ctl show`) and its request log are
// checked, not only the answers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "EternusScene.h"
#include "SmisCmdFixture.h"

namespace {

namespace scene = eternusscene;
using smiscmdtest::ShownLines;

std::string PoolPath(const std::string& cpg) {
    return "'root/tpd:TPD_StoragePool.InstanceID=\"TPD:CPG:" + cpg + "\"'";
}

// The "volume ..." lines of the provider's state.
std::vector<std::string> Volumes(const std::string& shown) { return ShownLines(shown, "volume "); }

// Provider "tpd" with the scene's arrays loaded beside the shipped one.
class SmisSystemNameCmdTest : public smiscmdtest::SmisCmdFixture {
protected:
    explicit SmisSystemNameCmdTest(const char* scene)
        : SmisCmdFixture({"smis-sysname-cmd", "smis-sysname-admin", "SysName-Pw", {{"tpd", "root/tpd"}}, "tpd",
                          {scene}}) {}

    // createvol on the system with the CPG's pool: the lines of the answer.
    std::vector<std::string> Create(const std::string& system, const std::string& name, const std::string& cpg) {
        const omtest::Result r = Smis("createvol " + system + " " + name + " " + PoolPath(cpg) + " 1073741824");
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The SystemName of the service the one method call went to.
    std::string CalledSystem() {
        const auto calls = m_smis.MethodCalls();
        if (calls.size() != 1) return "calls: " + std::to_string(calls.size());
        const std::string object = calls[0].dump();
        for (const char* system : {"3PAR-5500-B", "3PAR-5500", "3PAR-2200456", "3PAR-9900001", "3PAR-1400123"})
            if (object.find(std::string("SystemName=\\\"") + system + "\\\"") != std::string::npos) return system;
        return object;
    }
};

// Arrays 3PAR-5500-B (listed first) and 3PAR-5500: the first is no
// component of the second (the provider shows none), so "5500" is a part of
// two systems' names and is refused; the whole names reach their arrays.
class SmisPartOfANameCmdTest : public SmisSystemNameCmdTest {
protected:
    SmisPartOfANameCmdTest() : SmisSystemNameCmdTest("systems/31-3par-part-of-a-name.json") {}
};

TEST_F(SmisPartOfANameCmdTest, APartOfTwoArraysNamesIsRefusedWithNothingSent) {
    const std::vector<std::string> before = Volumes(Show("root/tpd"));
    EXPECT_EQ(std::vector<std::string>{"result 650015"}, Create("5500", "n1", "cpgB"));
    EXPECT_NE(std::string::npos, Log().find("System name [5500] is ambiguous, it is part of [3PAR-5500-B], [3PAR-5500]"))
        << Log();
    EXPECT_TRUE(m_smis.MethodCalls().empty());
    EXPECT_EQ(before, Volumes(Show("root/tpd")));

    // Each whole name, in any case, is its own array.
    for (const char* system : {"3par-5500", "3PAR-5500-b"}) {
        SCOPED_TRACE(system);
        m_smis.ClearLog();
        const std::string own = std::string(system) == "3par-5500" ? "3PAR-5500" : "3PAR-5500-B";
        const std::vector<std::string> answer = Create(system, "n2", own == "3PAR-5500" ? "cpg55" : "cpgB");
        ASSERT_EQ(2u, answer.size()) << Log();
        EXPECT_EQ("result 0", answer[0]);
        EXPECT_NE(std::string::npos, answer[1].find("SystemName=\"" + own + "\"")) << answer[1];
        EXPECT_EQ(own, CalledSystem());
    }
    EXPECT_EQ(before.size() + 2, Volumes(Show("root/tpd")).size());
}

// X 3PAR-2200456 and Y 3PAR-9900001, whose ElementName 3PAR-22 is a part of
// X's Name: 3PAR-22 names Y whole.
class SmisElementNameCmdTest : public SmisSystemNameCmdTest {
protected:
    SmisElementNameCmdTest() : SmisSystemNameCmdTest("systems/32-3par-element-name.json") {}
};

TEST_F(SmisElementNameCmdTest, AnArraysElementNameNamesItWhole) {
    const std::vector<std::string> answer = Create("3PAR-22", "y1", "cpgY");
    ASSERT_EQ(2u, answer.size()) << Log();
    EXPECT_EQ("result 0", answer[0]);
    EXPECT_NE(std::string::npos, answer[1].find("SystemName=\"3PAR-9900001\"")) << answer[1];
    EXPECT_EQ("3PAR-9900001", CalledSystem());
    const std::string shown = Show("root/tpd");
    for (const std::string& line : Volumes(shown)) EXPECT_EQ(std::string::npos, line.find("3PAR-2200456")) << line;
    // A part of X's Name that is no key of any system still names X.
    m_smis.ClearLog();
    const std::vector<std::string> x = Create("2200456", "x1", "cpgX");
    ASSERT_EQ(2u, x.size()) << Log();
    EXPECT_EQ("3PAR-2200456", CalledSystem());
}

// The ETERNUS population, and an array ET103ACU#46120000019 whose Name
// holds ET103ACU#4612000001's, with a free volume labelled KvorbX_1 whose
// Name an unlabelled volume of ET103 (##0998) shares, and ET103's source
// of that size and kind (##0997).
class SmisEternusSystemNameCmdTest : public smiscmdtest::SmisCmdFixture {
protected:
    SmisEternusSystemNameCmdTest()
        : SmisCmdFixture({"smis-sysname-eternus", "smis-sysname-admin", "SysName-Et-Pw", {{"eternus", scene::kNamespace}},
                          "eternus", {"eternus/40-candidates.json", "systems/40-fujitsu-holding-name.json"},
                          {{"~Hostmod", {{"ETERNUS_USE_VOLUME_LABEL", "KvorbX_"}}}}}) {}

    // The candidate lists of the source, one line per list.
    std::string Lists(const std::string& system, const std::string& source) {
        const omtest::Result r = Smis("getEligibleTargetLuns '" + system + "' " + source + " 5 ''");
        EXPECT_EQ(0, r.rc) << r.out << r.err;
        return r.out;
    }
};

// Label mode: the labelled volume of the other array is no candidate of
// ET103, and its namesake on ET103 is never chosen for it.
TEST_F(SmisEternusSystemNameCmdTest, ACandidateIsOfTheNamedArrayOnly) {
    const std::string own = "ET103ACU#4612000001##0998";
    const std::string shownBefore = Show(scene::kNamespace);
    const omtest::Result r =
        Smis(std::string("PrepareCreateElementReplica ") + scene::kSystem + " r1 5 600000E00D2B0000002B123409970000");
    EXPECT_EQ(std::string::npos, r.out.find(own)) << r.out;
    EXPECT_NE(0u, r.out.rfind("result 0\n", 0)) << r.out;
    EXPECT_TRUE(m_smis.MethodCalls().empty());
    EXPECT_EQ(shownBefore, Show(scene::kNamespace));
}

// The lists of a source do not depend on the letter case of the system
// name; a source given by Name is the named array's (ET092's namesake of
// std2, listed first, is not it: std2 is no candidate of itself).
TEST_F(SmisEternusSystemNameCmdTest, TheSearchKeepsToTheNamedArrayInAnyCase) {
    const std::string upper = Lists(scene::kSystem, scene::uid("lsrc"));
    EXPECT_NE(std::string::npos, upper.find(scene::uid("std1"))) << upper;
    // The other array's KvorbX_1 is no labelled candidate.
    EXPECT_NE(std::string::npos, upper.find("\nstandardLabelled\n")) << upper;
    std::string lower = scene::kSystem;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(upper, Lists(lower, scene::uid("lsrc")));

    const std::string ofStd2 = Lists(scene::kSystem, scene::uid("std2"));
    EXPECT_EQ(0u, ofStd2.rfind("result 0\n", 0)) << ofStd2;
    EXPECT_EQ(std::string::npos, ofStd2.find(scene::uid("std2"))) << ofStd2;
    EXPECT_NE(std::string::npos, ofStd2.find(scene::uid("std3"))) << ofStd2;
}

}  // namespace

namespace {

// The shipped HP EVA array 5000-1FE1-5000-A9F0 and a second one,
// 5000-1fe1-5000-a9f0, whose Name differs only in letter case (loaded
// after it), each with a volume of Name kEvaName.
class SmisLetterCaseCmdTest : public smiscmdtest::SmisCmdFixture {
protected:
    SmisLetterCaseCmdTest()
        : SmisCmdFixture({"smis-sysname-case", "smis-sysname-admin", "SysName-Case-Pw", {{"eva", "root/eva"}}, "eva",
                          {"systems/60-hp-eva-case.json"}}) {}

    static constexpr char kUpper[] = "5000-1FE1-5000-A9F0";
    static constexpr char kLower[] = "5000-1fe1-5000-a9f0";
    static constexpr char kEvaName[] = "600508B40010123400009000012300000";
    static std::string VolumeOf(const std::string& system, const std::string& device) {
        return "'root/eva:HPEVA_StorageVolume.CreationClassName=\"HPEVA_StorageVolume\",DeviceID=\"" + device +
               "\",SystemCreationClassName=\"HPEVA_StorageSystem\",SystemName=\"" + system + "\"'";
    }
};

// The key spelled as the name wins; the other spelling is another system,
// and a third spelling names neither: nothing of the other array is deleted.
TEST_F(SmisLetterCaseCmdTest, ASystemNameNamesTheSystemSpelledSo) {
    const std::string upperVolume = VolumeOf(kUpper, "6005-08B4-0010-1234-0000-9000-0123-0000");
    const std::string lowerVolume = VolumeOf(kLower, "6005-08B4-0010-1234-0000-9000-0456-0000");
    const std::vector<std::string> before = Volumes(Show("root/eva"));
    ASSERT_EQ(2u, before.size());
    struct Refused {
        std::string args, line;
    } refused[] = {
        {std::string(kUpper) + " " + lowerVolume, std::string("] does not belong to system [") + kUpper + "]"},
        {std::string(kLower) + " " + upperVolume, std::string("] does not belong to system [") + kLower + "]"},
        {std::string("5000-1Fe1-5000-A9f0 ") + kEvaName, "System name [5000-1Fe1-5000-A9f0] is ambiguous"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.args);
        m_smis.ClearLog();
        const omtest::Result answer = Smis("delvol " + r.args);
        EXPECT_NE("result 0\n", answer.out);
        EXPECT_NE(std::string::npos, Log().find(r.line)) << Log();
        EXPECT_TRUE(m_smis.MethodCalls().empty());
        EXPECT_EQ(before, Volumes(Show("root/eva")));
    }
    // Each spelling, by Name, deletes its own array's volume only.
    for (const char* system : {kLower, kUpper}) {
        SCOPED_TRACE(system);
        m_smis.ClearLog();
        EXPECT_EQ("result 0\n", Smis(std::string("delvol ") + system + " " + kEvaName).out) << Log();
        const auto calls = m_smis.MethodCalls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_NE(std::string::npos, calls[0].dump().find(std::string("SystemName=\\\"") + system + "\\\"")) << calls[0];
        const std::vector<std::string> left = Volumes(Show("root/eva"));
        for (const std::string& line : left) EXPECT_EQ(std::string::npos, line.find(system)) << line;
    }
    EXPECT_TRUE(Volumes(Show("root/eva")).empty());
}

// "smis run": a snapshot of the volume of that Name on the array spelled as
// the job's systemName is made from that array's volume, through its
// service.
TEST_F(SmisLetterCaseCmdTest, ASnapshotIsMadeOnTheSystemSpelledSo) {
    const nlohmann::json snap = {{"provider", "eva"}, {"systemName", kLower}, {"snapName", "case-copy"},
                                 {"deviceAccess", 2},  {"snapOp", 4},          {"sourceDev", kEvaName}};
    const nlohmann::json job = {
        {"hostConfigValues", {{"OMSOHost", {{"VirtualSleep", 1}, {"LogFile", m_dir.file("host.log")}}}}},
        {"smisProviders",
         {{"eva",
           {{"address", "127.0.0.1"},
            {"port", m_smis.Port()},
            {"namespace", "root/eva"},
            {"user", m_setup.user},
            {"passwordFile", "smis.pw"}}}}},
        {"snapshots", nlohmann::json::array({{{"name", "case"}, {"smis", snap}}})}};
    const std::string file = m_dir.write("run-case.json", job.dump(2));
    const omtest::Result r =
        omtest::run(SNAPHOST_BIN, "smis run PrepareSnap SnapCreate --job " + file + " --plugin " + OMSO_PLUGIN + " --json");
    const auto calls = m_smis.MethodCalls();
    ASSERT_EQ(1u, calls.size()) << r.out << r.err << Log();
    const std::string call = calls[0].dump();
    EXPECT_NE(std::string::npos, call.find(std::string("SystemName=\\\"") + kLower)) << call;
    EXPECT_EQ(std::string::npos, call.find(kUpper)) << call;
    EXPECT_EQ("CreateReplica", calls[0]["operation"]) << call;
}

}  // namespace

namespace {

// Every object argument a command takes is the named system's: given the
// other system's object (its path, an InstanceID or a Name only it has), the
// command refuses, sends nothing and changes nothing. The IBM SVC cluster
// beside its twin (`ctl twin`, listed first), and the 3PAR array beside
// 3PAR-140012 (which has no replication service).
struct ForeignArgument {
    std::string what;
    std::string args;  // "{T}" stands for the twin's name
};

class SmisForeignArgumentCmdTest : public smiscmdtest::SmisCmdFixture {
protected:
    SmisForeignArgumentCmdTest()
        : SmisCmdFixture({"smis-foreign-arg", "smis-foreign-admin", "Foreign-Arg-Pw",
                          {{"ibm", "root/ibm"}, {"tpd", "root/tpd"}, {"lsi", "root/LsiArray13"}},
                          "",
                          {"masking/20-ibm-svc.json", "systems/30-3par.json", "masking/50-lsi.json"}}) {}

    // Runs each row: not "result 0", no method sent, the namespace's state
    // as before.
    void ExpectRefused(const std::string& provider, const std::string& ns, const std::vector<ForeignArgument>& rows,
                       const std::string& twin) {
        const std::string before = Show(ns);
        for (const ForeignArgument& row : rows) {
            SCOPED_TRACE(row.what);
            m_smis.ClearLog();
            std::string args = row.args;
            for (std::size_t at = args.find("{T}"); at != std::string::npos; at = args.find("{T}"))
                args.replace(at, 3, twin);
            const omtest::Result r = Smis(args + " --provider " + provider);
            EXPECT_NE(0u, r.out.rfind("result 0", 0)) << r.out << Log();
            EXPECT_EQ(std::string::npos, twin.empty() ? std::string::npos : r.out.find(twin)) << r.out;
            EXPECT_TRUE(m_smis.MethodCalls().empty()) << args;
            EXPECT_EQ(before, Show(ns));
        }
    }
};

TEST_F(SmisForeignArgumentCmdTest, AnotherSystemsObjectIsNeverTaken) {
    std::string out;
    ASSERT_EQ(0, m_smis.Ctl({"twin", "root/ibm", smiscmdtest::kIbmSvcCluster}, out)) << out;
    const std::string cluster = smiscmdtest::kIbmSvcCluster;
    auto volume = [](const std::string& system, const char* id) {
        return "'root/ibm:IBMTSSVC_StorageVolume.CreationClassName=\"IBMTSSVC_StorageVolume\",DeviceID=\"" +
               std::string(id) + "\",SystemCreationClassName=\"IBMTSSVC_IOGroup\",SystemName=\"" + system + ":0\"'";
    };
    const std::string pool = "'root/ibm:IBMTSSVC_StoragePool.InstanceID=\"IBMTSSVC:StoragePool-" + cluster + "-0\"'";
    const std::string twinPool = "'root/ibm:IBMTSSVC_StoragePool.InstanceID=\"IBMTSSVC:StoragePool-{T}-0\"'";
    const std::string service =
        "'root/ibm:IBMTSSVC_StorageConfigurationService.CreationClassName=\"IBMTSSVC_StorageConfigurationService\","
        "Name=\"StorageConfigurationService\",SystemCreationClassName=\"IBMTSSVC_Cluster\",SystemName=\"" +
        cluster + "\"'";
    const std::string twinGoal = "'root/ibm:IBMTSSVC_StorageVolumeSetting.InstanceID=\"{T}:Standard\"'";
    const std::string twinGroup =
        "'root/ibm:IBMTSSVC_IOGroup.CreationClassName=\"IBMTSSVC_IOGroup\",Name=\"{T}:0\"'";
    const std::string twinNode = "'root/ibm:IBMTSSVC_Node.Name=\"{T}:1\"'";
    const std::string create = "createvol " + cluster + " c1 " + pool + " 1073741824 ";
    ExpectRefused("ibm", "root/ibm",
                  {
                      {"a relation of the twin's volumes",
                       "ModifyReplicaSynchronization " + cluster + " 2 " + volume("{T}", "16") + " " +
                           volume("{T}", "17") + " 0"},
                      {"modsync of the twin's volumes",
                       "modsync " + cluster + " 2 " + volume("{T}", "16") + " " + volume("{T}", "17") + " 0"},
                      {"createvol with the twin's goal", create + twinGoal},
                      {"createvol with the twin's IO group", create + "null 1 " + twinGroup},
                      {"createvol with the twin's node", create + "null 1 null " + twinNode},
                      {"CreateReplica from the twin's pool",
                       "CreateReplica " + service + " rep2 4 " + volume(cluster, "30") + " null " + twinPool},
                      {"CreateReplica of the twin's source", "CreateReplica " + service + " rep2 4 " + volume("{T}", "30")},
                      {"CreateReplica with the twin's goal",
                       "CreateReplica " + service + " rep2 4 " + volume(cluster, "30") + " " + twinGoal},
                      {"a replica planned with the twin's setting",
                       "PrepareCreateReplica " + cluster + " rep1 4 60050768018106A4A800000000000010 {T}:Standard"},
                      {"an aspect of the twin's source",
                       "CreateSynchronizationAspect SystemName=" + cluster + " Name=a1 SyncType=7 SourceElement=" +
                           volume("{T}", "30")},
                  },
                  cluster + "9");
    // The LSI family's view in a pool (copy type 7), and a service with
    // another system's name.
    const std::string lsi = "60080e500023c7340000";
    ASSERT_EQ(0, m_smis.Ctl({"twin", "root/LsiArray13", lsi}, out)) << out;
    auto lsiVolume = [](const std::string& system, const char* id) {
        return "'root/LsiArray13:LSISSI_StorageVolume.CreationClassName=\"LSISSI_StorageVolume\",DeviceID=\"" +
               std::string(id) + "\",SystemCreationClassName=\"LSISSI_StorageSystem\",SystemName=\"" + system + "\"'";
    };
    auto lsiService = [](const std::string& system) {
        return "'root/LsiArray13:LSISSI_ReplicationService.CreationClassName=\"LSISSI_ReplicationService\","
               "Name=\"ReplicationService\",SystemCreationClassName=\"LSISSI_StorageSystem\",SystemName=\"" +
               system + "\"'";
    };
    const std::string v01 = "60080e500023c73400000e9a4e5c1a01", v02 = "60080e500023c73400000e9a4e5c1a02";
    ExpectRefused("lsi", "root/LsiArray13",
                  {
                      {"a view allocated from the twin's pool",
                       "rcreate " + lsiService(lsi) + " view1 7 " + v01 + " " + lsiVolume(lsi, v02.c_str()) + " " + lsi +
                           " 'root/LsiArray13:LSISSI_StoragePool.InstanceID=\"{T}:pool0\"'"},
                      {"the twin's service beside the system's name",
                       "rcreate " + lsiService("{T}") + " view1 7 " + v01 + " " + lsiVolume(lsi, v02.c_str()) + " " + lsi},
                      {"a list of aspects of the twin's source",
                       "CreateListSynchronizationAspect SystemName=" + lsi + " Name=l1 SyncType=7 SourceElements=" +
                           lsiVolume("{T}", "60080e500023c73400000e9a4e5c1a09")},
                  },
                  lsi + "9");
    // A Name only the other array's volume has; the capabilities of an
    // array that has no replication service.
    ExpectRefused("tpd", "root/tpd",
                  {
                      {"lunmap of the other array's volume Name",
                       "lunmap 3PAR-1400123 60002AC0000000000000007700004567 null"},
                      {"capabilities of an array without replication", "chkcopysup 3PAR-140012 4"},
                      {"capabilities of an array without replication (clone)", "chkcopysup 3PAR-140012 5"},
                  },
                  "");
}

}  // namespace
