// Whose an object is, as "snaphost smis cmd" decides it beside a second
// 3PAR array behind the same provider (3PAR-7000001, whose objects carry the
// first array's Name in their text) and beside a second system of the first
// array's Name under another class. Each command acts only on what the
// provider ties to the named system and sends the provider's own paths and
// spellings: refused with nothing sent, or sent with the array's own objects.
// The provider's state and its request log are checked, not only the
// answers.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "SmisCmdFixture.h"

namespace {

using nlohmann::json;

constexpr char kSystem[] = "3PAR-1400123";
constexpr char kOwnVolume[] = "60002AC0000000000000006500001234";
constexpr char kPort[] = "10000000C9A1B2A1";

std::string VolumePath(const std::string& deviceId, const std::string& system,
                       const std::string& systemClass = "TPD_StorageSystem") {
    return "TPD_StorageVolume.CreationClassName=\"TPD_StorageVolume\",DeviceID=\"" + deviceId +
           "\",SystemCreationClassName=\"" + systemClass + "\",SystemName=\"" + system + "\"";
}

class SmisOwnershipCmdTest : public smiscmdtest::SmisCmdFixture {
protected:
    explicit SmisOwnershipCmdTest(const char* scene)
        : SmisCmdFixture({"smis-ownership", "smis-ownership-admin", "Ownership-Pw", {{"tpd", "root/tpd"}}, "tpd",
                          Scenes(scene)}) {}
    static std::vector<std::string> Scenes(const char* scene) {
        std::vector<std::string> scenes = {"masking/30-3par.json"};
        if (scene != nullptr) scenes.push_back(scene);
        return scenes;
    }

    // The command refused: not "result 0", no method sent, the state as
    // before.
    void ExpectRefused(const std::string& args) {
        SCOPED_TRACE(args);
        const std::string before = Show("root/tpd");
        m_smis.ClearLog();
        const omtest::Result r = Smis(args);
        EXPECT_NE(0u, r.out.rfind("result 0", 0)) << r.out << Log();
        EXPECT_TRUE(m_smis.MethodCalls().empty()) << m_smis.MethodCalls().front().dump();
        EXPECT_EQ(before, Show("root/tpd"));
    }
    // The one method call of a command, as text ("" when not one).
    std::string OneCall(const std::string& args) {
        SCOPED_TRACE(args);
        m_smis.ClearLog();
        const omtest::Result r = Smis(args);
        const auto calls = m_smis.MethodCalls();
        EXPECT_EQ(1u, calls.size()) << r.out << Log();
        return calls.size() == 1 ? calls[0].dump() : std::string();
    }
};

// ---------------------------------------------------------------------------
// The second array 3PAR-7000001.

class SmisSecondArrayCmdTest : public SmisOwnershipCmdTest {
protected:
    SmisSecondArrayCmdTest() : SmisOwnershipCmdTest("systems/33-3par-second-system.json") {}
    static constexpr char kTwin[] = "3PAR-7000001";
    static constexpr char kTwinVolume[] = "60002AC00000000000000070000ABCD";
    static constexpr char kOwnLower[] = "60002AC00000000000000070000abcd";
};

// Each argument that names an object only the second array has (by its own
// text naming the first array, by a key added to its path, by a collection
// name) is refused before anything is sent.
TEST_F(SmisSecondArrayCmdTest, ObjectsTiedToTheOtherArrayAreRefused) {
    const std::string theirs = VolumePath(kTwinVolume, kTwin);
    const std::string pool = "root/tpd:TPD_StoragePool.InstanceID=\"TPD:CPG:3PAR-1400123-copies\"";
    const std::string system = kSystem;
    for (const std::string& args : {
             // A hardware-ID collection only the other array has, alone and
             // beside the array's own.
             "ExposeLUsToCollections " + system + " twinonly " + kOwnVolume + " 2",
             "ExposeLUsToCollections " + system + " backuphost01,twinonly " + kOwnVolume + " 2,2",
             // The other array's collection named like this array.
             "ExposeLUsToCollections " + system + " " + system + " " + kOwnVolume + " 2",
             // The other array's CPG whose InstanceID holds this array's Name.
             "createvol " + system + " n1 '" + pool + "' 1073741824",
             // The other array's volume with a key added that names this
             // array, whatever its SystemName says.
             "delvol " + system + " 'root/tpd:" + theirs + ",Name=\"" + system + "\"'",
             "delvol " + system + " 'root/tpd:" + theirs + ",Cluster=\"" + system + "\"'",
             "delvol " + system + " 'root/tpd:" + theirs + ",InstanceID=\"x:" + system + "\"'",
             // A view only the other array has, beside the array's own.
             "unmaplun " + system + " 60002AC0000000000000000000000001 " + kPort + " null VA,VTWIN",
         })
        ExpectRefused(args);
}

// A path naming another host or another namespace names nothing of this
// provider's, even with the array's own keys: a volume, the system and view
// paths of Hide3PARPath, the service path of rcreate and CreateReplica.
// Given plainly, each is sent.
TEST_F(SmisSecondArrayCmdTest, APathOfAnotherHostOrNamespaceIsRefused) {
    const std::string system = kSystem, v1 = "60002AC0000000000000000000000001";
    const std::string systemPath = "TPD_StorageSystem.CreationClassName=\"TPD_StorageSystem\",Name=\"" + system + "\"";
    const std::string view = "TPD_SCSIController.CreationClassName=\"TPD_SCSIController\",DeviceID=\"VA\","
                             "SystemCreationClassName=\"TPD_StorageSystem\",SystemName=\"" + system + "\"";
    auto service = [&](const std::string& cls, const std::string& name) {
        return cls + ".CreationClassName=\"" + cls + "\",Name=\"" + name +
               "\",SystemCreationClassName=\"TPD_StorageSystem\",SystemName=\"" + system + "\"";
    };
    // Each command with its path argument written by the prefix.
    const std::vector<std::function<std::string(const std::string&)>> commands = {
        [&](const std::string& at) { return "delvol " + system + " '" + at + VolumePath(kOwnVolume, kSystem) + "'"; },
        [&](const std::string& at) {
            return "Hide3PARPath '" + at + systemPath + "' " + v1 + " 'root/tpd:" + view + "'";
        },
        [&](const std::string& at) {
            return "Hide3PARPath 'root/tpd:" + systemPath + "' " + v1 + " '" + at + view + "'";
        },
        [&](const std::string& at) {
            return "rcreate '" + at + service("TPD_ReplicationService", "ReplicationService") + "' r1 4 " + kOwnVolume;
        },
        [&](const std::string& at) {
            return "CreateReplica '" + at + service("TPD_StorageConfigurationService", "StorageConfigurationService") +
                   "' r2 4 " + kOwnVolume + " null";
        },
    };
    for (const auto& command : commands)
        for (const char* at : {"//otherhost/root/tpd:", "root/other:", "//otherhost:5989/root/tpd:"})
            ExpectRefused(command(at));
    // Given plainly (the mapped volume's deletion aside, refused whatever
    // its path), each is sent: one Hide3PARPath, rcreate, CreateReplica.
    for (std::size_t i = 2; i < commands.size(); ++i) EXPECT_NE("", OneCall(commands[i]("root/tpd:")));
    // The map words' ServicePath, given alone or beside the system's name.
    const std::string replication = service("TPD_ReplicationService", "ReplicationService");
    for (const char* at : {"//otherhost/root/tpd:", "root/other:"})
        for (const std::string& named : {std::string(), " SystemName=" + system}) {
            ExpectRefused("CreateListSynchronizationAspect 'ServicePath=" + std::string(at) + replication + "'" +
                          named + " Names=la SyncType=7 SourceElements=" + kOwnVolume);
            ExpectRefused("ModifyListSettingsDefineState 'ServicePath=" + std::string(at) + replication + "'" +
                          named + " Operation=4 targetSyncData=a1");
        }
}

// A service path is sent as the provider writes it: a key the service does
// not have names no service of the provider (nothing sent), and a key's
// value in another letter case is never sent as written (the provider's
// spelling, or nothing where the provider finds no such service).
TEST_F(SmisSecondArrayCmdTest, AServicePathIsSentAsTheProviderWritesIt) {
    const std::string system = kSystem;
    auto service = [&](const std::string& cls, const std::string& name, const std::string& extra) {
        return "root/tpd:" + cls + ".CreationClassName=\"" + cls + "\",Name=\"" + name +
               "\",SystemCreationClassName=\"TPD_StorageSystem\",SystemName=\"" + system + "\"" + extra;
    };
    struct Row {
        std::string cls, name, tail;
    };
    for (const Row& row : {Row{"TPD_ReplicationService", "ReplicationService", "' r1 4 " + std::string(kOwnVolume)},
                           Row{"TPD_StorageConfigurationService", "StorageConfigurationService",
                               "' r2 4 " + std::string(kOwnVolume) + " null"}}) {
        const std::string word = row.cls == "TPD_ReplicationService" ? "rcreate '" : "CreateReplica '";
        ExpectRefused(word + service(row.cls, row.name, ",Extra=\"x\"") + row.tail);
        std::string lower = row.name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        m_smis.ClearLog();
        const omtest::Result r = Smis(word + service(row.cls, lower, "") + row.tail);
        for (const auto& call : m_smis.MethodCalls()) {
            EXPECT_NE(std::string::npos, call.dump().find("\"" + row.name + "\"")) << call.dump();
            EXPECT_EQ(std::string::npos, call.dump().find("\"" + lower + "\"")) << r.out << call.dump();
        }
    }
}

// A Name given in another letter case is sent as the provider writes the
// array's volume, never as the other array's spelling.
TEST_F(SmisSecondArrayCmdTest, NamesAreSentInTheProvidersSpelling) {
    const std::string system = kSystem;
    for (const std::string& args : {"lunmap " + system + " " + kTwinVolume + " " + kPort,
                                    "ExposeLUsToCollections " + system + " backuphost01 " + kTwinVolume + " 2"}) {
        const std::string call = OneCall(args);
        EXPECT_NE(std::string::npos, call.find(kOwnLower)) << call;
        EXPECT_EQ(std::string::npos, call.find(kTwinVolume)) << call;
    }
    // Unmapped again by the other spelling: the array's own Name is sent.
    const std::string call = OneCall("unmaplun " + system + " " + kTwinVolume + " " + kPort);
    EXPECT_NE(std::string::npos, call.find(kOwnLower)) << call;
    EXPECT_EQ(std::string::npos, call.find(kTwinVolume)) << call;
}

// ---------------------------------------------------------------------------
// A second system of the Name 3PAR-1400123 under another class.

class SmisOneNameTwoSystemsCmdTest : public SmisOwnershipCmdTest {
protected:
    SmisOneNameTwoSystemsCmdTest() : SmisOwnershipCmdTest("systems/34-3par-one-name-two-classes.json") {}
};

// The other system of the Name made by the provider's twin (every object of
// the array copied under TPD_ArraySystem) and listed before the array: each
// word that finds its service or volumes by the name is refused, nothing of
// either system is sent.
class SmisOneNameClassFirstCmdTest : public SmisOwnershipCmdTest {
protected:
    SmisOneNameClassFirstCmdTest() : SmisOwnershipCmdTest(nullptr) {}
    void SetUp() override {
        SmisOwnershipCmdTest::SetUp();
        std::string out;
        ASSERT_EQ(0, m_smis.Ctl({"twin", "root/tpd", kSystem, "--class", "TPD_ArraySystem"}, out)) << out;
    }
};

TEST_F(SmisOneNameClassFirstCmdTest, ANameOfTwoSystemsNamesNeither) {
    const std::string system = kSystem, v65 = kOwnVolume, v66 = "60002AC0000000000000006600001234";
    for (const std::string& args :
         {"detachvol " + system + " " + v65 + " " + v66, "modsync " + system + " 2 " + v65 + " " + v66,
          "delvol " + system + " " + v65, "lunmap " + system + " " + v65 + " " + kPort,
          "CreateStorageVolParams " + system + " newA FC_r5 4 " + v65,
          "PrepareCreateReplica " + system + " r1 4 " + v65,
          "CreateStorageHardwareIDCollection " + system + " newHosts"}) {
        ExpectRefused(args);
        EXPECT_NE(std::string::npos, Log().find("System name [3PAR-1400123] is ambiguous, it names")) << Log();
    }
}

TEST_F(SmisOneNameTwoSystemsCmdTest, ANameOfTwoSystemsNamesNeither) {
    const std::string system = kSystem, other = "60002AC000000000000000B1B1B1B1B1";
    for (const std::string& args :
         {"delvol " + system + " 'root/tpd:" + VolumePath(other, system, "TPD_ArraySystem") + "'",
          "delvol " + system + " " + other, "lunmap " + system + " " + other + " " + kPort,
          "lunmap " + system + " " + kOwnVolume + " " + kPort}) {
        ExpectRefused(args);
        EXPECT_NE(std::string::npos, Log().find("System name [3PAR-1400123] is ambiguous, it names")) << Log();
    }
}

}  // namespace
