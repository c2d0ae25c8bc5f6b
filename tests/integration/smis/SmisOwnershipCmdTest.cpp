// Whose an object is, as "snaphost smis cmd" decides it beside a second
// 3PAR array behind the same provider (3PAR-7000001, whose objects carry the
// first array's Name in their text) and beside a second system of the first
// array's Name under another class. Each command acts only on what the
// provider ties to the named system and sends the provider's own paths and
// spellings: refused with nothing sent, or sent with the array's own objects.
// The provider's state and its request log are checked, not only the
// answers.
#include <gtest/gtest.h>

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
                          {"masking/30-3par.json", scene}}) {}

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
// provider's, even with the array's own keys.
TEST_F(SmisSecondArrayCmdTest, APathOfAnotherHostOrNamespaceIsRefused) {
    const std::string own = VolumePath(kOwnVolume, kSystem);
    for (const std::string& path : {"//otherhost/root/tpd:" + own, "root/other:" + own,
                                    "//otherhost:5989/root/tpd:" + own})
        ExpectRefused(std::string("delvol ") + kSystem + " '" + path + "'");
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
