// The synchronized-set commands (IBM SVC FlashCopy consistency groups)
// against an in-process smis-sim on the shipped fixtures, a set of the same
// name on a second cluster, and the provider's set methods.
#include "ReplicationServiceTest.h"

#include <smissim/Fixtures.h>

#include <host/SnapInfo.h>

#include <gtest/gtest.h>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace smis_sync_sets_test {

using namespace Pegasus;

namespace {

const char kUser[] = "syncset-user";
const char kPassword[] = "SyncS3t-Pw-7";
const char kCluster[] = "0000020060C14A2C";
const char kIbmNs[] = "root/ibm";
const char kSetClass[] = "IBMTSSVC_FlashCopyStorageSynchronizedSet";

using Strings = std::vector<std::string>;

// A consistency group "cg1" of the second cluster.
const char kOtherClusterSet[] = R"({
  "namespace": "root/ibm",
  "instances": [
    {"class": "IBMTSSVC_FlashCopyStorageSynchronizedSet",
     "properties": {"InstanceID": "0000020060C14B3D:FCConsistGrp-1", "ElementName": "cg1"}}
  ]})";

class SmisSyncSetsTest : public smistest::ReplicationServiceTest {
protected:
    SmisSyncSetsTest() : ReplicationServiceTest(kUser, kPassword) {}

    void SetUp() override {
        ReplicationServiceTest::SetUp();
        smissim::loadFixtureText(*provider, kOtherClusterSet, "other cluster");
    }

    // The fixture's FC mapping vdisk16 → vdisk17: its path text.
    std::string mapping(OmCimConnection&) { return first(kIbmNs, "IBMTSSVC_LocalStorageSynchronized"); }
    std::size_t members() { return paths(kIbmNs, "CIM_MemberOfCollection").size(); }
    // The ElementNames and InstanceIDs of the sets.
    Strings sets() {
        Strings out;
        for (const std::string& p : paths(kIbmNs, kSetClass)) {
            const std::size_t at = p.find("InstanceID=\"");
            out.push_back(p.substr(at + 12, p.find('"', at + 12) - at - 12));
        }
        return out;
    }
    int create(OmCimConnection& conn, const std::string& name, std::string* setPath = nullptr) {
        SmisAction a;
        CreateSynchronizedSet_PARAMS p;
        p.SystemName = kCluster;
        p.SetName = name;
        p.SetPath = "untouched";
        p.CopyType = 4;
        const int result = a.CreateSynchronizedSet(conn, p);
        if (setPath != nullptr) *setPath = p.SetPath;
        return result;
    }
};

// Create answers the new set's path from its "Set" reference only (its
// name in any case, as CIM names compare): a "Set" text or a started job
// (4096) leaves SetPath alone; an answer naming "Set" twice (in two cases)
// is no answer: a failure, SetPath alone; a missing name sends nothing.
TEST_F(SmisSyncSetsTest, CreateTakesOnlyTheSetReference) {
    OmCimConnection& conn = use(kIbmNs);
    std::string setPath;
    ASSERT_EQ(0, create(conn, "cg1", &setPath)) << cap.dump();
    EXPECT_NE(std::string::npos, setPath.find("0000020060C14A2C:FCConsistGrp-")) << setPath;
    EXPECT_EQ((Strings{"0000020060C14B3D:FCConsistGrp-1", "0000020060C14A2C:FCConsistGrp-1"}), sets());
    const auto sent = callsOf("CreateSynchronizedSet");
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("string=cg1", shown(sent[0], "ElementName"));
    EXPECT_EQ("uint16=4", shown(sent[0], "CopyType"));

    const std::string other = "root/ibm:IBMTSSVC_FlashCopyStorageSynchronizedSet.InstanceID=\"x\"";
    const struct {
        nlohmann::json answer;
        std::string setPath;
        int result;  // -1: the answer's return value
    } answers[] = {
        {{{"method", "CreateSynchronizedSet"},
          {"returnValue", 0},
          {"out", {{{"name", "Set"}, {"type", "string"}, {"value", other}}}}},
         "untouched", -1},
        {{{"method", "CreateSynchronizedSet"},
          {"returnValue", 0},
          {"out", {{{"name", "set"}, {"type", "reference"}, {"value", other}}}}},
         other, -1},
        {{{"method", "CreateSynchronizedSet"},
          {"returnValue", 0},
          {"out", {{{"name", "Set"}, {"type", "string"}, {"value", other}}, {{"name", "set"}, {"type", "reference"}, {"value", other}}}}},
         "untouched", 1},
        {{{"method", "CreateSynchronizedSet"}, {"returnValue", 4096}, {"out", {{{"name", "Set"}, {"type", "reference"}, {"value", other}}}}},
         "untouched", -1},
    };
    for (const auto& a : answers) {
        clear();
        script(a.answer);
        const int expected = a.result >= 0 ? a.result : a.answer.at("returnValue").get<int>();
        EXPECT_EQ(expected, create(conn, "cg2", &setPath));
        EXPECT_EQ(a.setPath, setPath);
    }
    clear();
    EXPECT_EQ(650009, create(conn, "", &setPath));
    EXPECT_TRUE(server->log().entries().empty());
    EXPECT_TRUE(cap.contains("CreateSynchronizedSet : createsyncset: insufficient args specified, need:"));
}

// Modify adds a mapping to the set (0) and removes it (1); 1 without a
// mapping is refused with the adding line and nothing sent; another
// operation is sent without Synchronization.
TEST_F(SmisSyncSetsTest, ModifyAddsAndRemovesMappings) {
    OmCimConnection& conn = use(kIbmNs);
    const std::string fc = mapping(conn);
    ASSERT_EQ(0, create(conn, "cg1"));
    const std::size_t before = members();
    const struct {
        Pegasus::Uint16 operation;
        bool withMapping;
        int result;
        int membersAdded;
        const char* synchronization;  // shown parameter, nullptr: any reference
    } cases[] = {
        {0, true, 0, 1, nullptr}, {1, false, 650015, 1, "none"}, {2, true, 5, 1, "absent"}, {1, true, 0, 0, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        clear();
        SmisAction a;
        ModifySynchronizedSet_PARAMS p;
        p.SystemName = kCluster;
        p.SetName = "CG1";
        p.Operation = c.operation;
        if (c.withMapping) p.SyncPath = fc;
        EXPECT_EQ(c.result, a.ModifySynchronizedSet(conn, p)) << cap.dump();
        EXPECT_EQ(before + c.membersAdded, members());
        const auto sent = callsOf("ModifySynchronizedSet");
        if (std::string(c.synchronization ? c.synchronization : "") == "none") {
            EXPECT_TRUE(sent.empty());
            EXPECT_TRUE(cap.contains("FC Mapping parameter not found to add to Consistency Group"));
            continue;
        }
        ASSERT_EQ(1u, sent.size());
        EXPECT_NE(std::string::npos, shown(sent[0], "SynchronizedSet").find("0000020060C14A2C:FCConsistGrp-1"));
        if (c.synchronization) { EXPECT_EQ(c.synchronization, shown(sent[0], "Synchronization")); }
        else EXPECT_EQ(0u, shown(sent[0], "Synchronization").find("reference=")) << shown(sent[0], "Synchronization");
    }
}

// Another cluster's set (by path) or relation is never joined: not found,
// nothing sent.
TEST_F(SmisSyncSetsTest, ModifyTakesNoSetOrRelationOfAnotherCluster) {
    OmCimConnection& conn = use(kIbmNs);
    const std::string fc = mapping(conn);
    ASSERT_EQ(0, create(conn, "cg1"));
    std::string otherFc = fc;
    for (std::size_t at = otherFc.find(kCluster); at != std::string::npos; at = otherFc.find(kCluster, at + 1))
        otherFc.replace(at, std::string(kCluster).size(), "0000020060C14B3D");
    const struct {
        const char* what;
        std::string setPath, syncPath;
    } cases[] = {
        {"the other cluster's set", "IBMTSSVC_FlashCopyStorageSynchronizedSet.InstanceID=\"0000020060C14B3D:FCConsistGrp-1\"",
         fc},
        {"a relation of the other cluster's volumes", "", otherFc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        SmisAction a;
        ModifySynchronizedSet_PARAMS p;
        p.SystemName = kCluster;
        p.SetName = "cg1";
        p.SetPath = c.setPath;
        p.SyncPath = c.syncPath;
        p.Operation = 0;
        EXPECT_EQ(650015, a.ModifySynchronizedSet(conn, p)) << cap.dump();
        EXPECT_TRUE(callsOf("ModifySynchronizedSet").empty());
        EXPECT_TRUE(cap.contains("does not belong to system [0000020060C14A2C]")) << cap.dump();
    }
    EXPECT_EQ(0u, members());
}

// A set is found by its whole name among the named cluster's sets only:
// delete (forced) removes this cluster's "cg1" and never the other
// cluster's; a name no set of the cluster has is refused with nothing sent.
TEST_F(SmisSyncSetsTest, DeleteReachesOnlyTheNamedClustersSet) {
    OmCimConnection& conn = use(kIbmNs);
    const std::string fc = mapping(conn);
    ASSERT_EQ(0, create(conn, "cg1"));
    {
        SmisAction a;
        ModifySynchronizedSet_PARAMS add;
        add.SystemName = kCluster;
        add.SetName = "cg1";
        add.SyncPath = fc;
        ASSERT_EQ(0, a.ModifySynchronizedSet(conn, add)) << cap.dump();
    }
    const struct {
        const char* name;
        int result;
        Strings left;
    } cases[] = {{"cg", 650015, {"0000020060C14B3D:FCConsistGrp-1", "0000020060C14A2C:FCConsistGrp-1"}},
                 {"CG1", 0, {"0000020060C14B3D:FCConsistGrp-1"}},
                 {"cg1", 650015, {"0000020060C14B3D:FCConsistGrp-1"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        SmisAction a;
        DeleteSynchronizedSet_PARAMS p;
        p.SystemName = kCluster;
        p.SetName = c.name;
        EXPECT_EQ(c.result, a.DeleteSynchronizedSet(conn, p)) << cap.dump();
        const auto sent = callsOf("DeleteSynchronizedSet");
        EXPECT_EQ(c.result == 0 ? 1u : 0u, sent.size());
        if (!sent.empty()) { EXPECT_EQ("boolean=TRUE", shown(sent[0], "Force")); }
        EXPECT_EQ(c.left, sets());
    }
    EXPECT_EQ(0u, members());
}

// A cluster whose id holds the named one's: its set is not the named
// cluster's, though the named cluster has no set of that name.
TEST_F(SmisSyncSetsTest, ASetOfAClusterWhoseIdHoldsTheNamedOneIsNotReached) {
    smissim::loadFixtureText(*provider, R"({"namespace": "root/ibm", "instances": [
        {"class": "IBMTSSVC_FlashCopyStorageSynchronizedSet",
         "properties": {"InstanceID": "0000020060C14A2C7:FCConsistGrp-2", "ElementName": "cg2"}}]})",
                             "longer cluster id");
    OmCimConnection& conn = use(kIbmNs);
    SmisAction a;
    DeleteSynchronizedSet_PARAMS p;
    p.SystemName = kCluster;
    p.SetName = "cg2";
    EXPECT_EQ(650015, a.DeleteSynchronizedSet(conn, p)) << cap.dump();
    EXPECT_TRUE(callsOf("DeleteSynchronizedSet").empty());
    EXPECT_EQ((Strings{"0000020060C14B3D:FCConsistGrp-1", "0000020060C14A2C7:FCConsistGrp-2"}), sets());
}

// A failure answer: IBM SVC gets the "Error: %s" line and the attached
// descriptor's error; another vendor only the RetVal line. The result is
// the provider's value.
TEST_F(SmisSyncSetsTest, IbmFailuresReachTheDescriptor) {
    const struct {
        const char* ns;
        const char* system;
        bool ibm;
    } cases[] = {{kIbmNs, kCluster, true}, {"root/eternus", "ET092DCU#4601234567", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ns);
        OmCimConnection& conn = use(c.ns);
        script({{"method", "CreateSynchronizedSet"}, {"returnValue", 5}});
        OMSO::HostSnapInfo snap("snap1");
        SmisAction a;
        a.SetSnapInfo(&snap);
        CreateSynchronizedSet_PARAMS p;
        p.SystemName = c.system;
        p.SetName = "cg9";
        EXPECT_EQ(5, a.CreateSynchronizedSet(conn, p));
        EXPECT_TRUE(cap.contains("CreateSynchronizedSet : RetVal = 5 (0x5),  OutParams size = 0"));
        EXPECT_EQ(c.ibm, cap.contains("Error: Error code not found!"));
        EXPECT_EQ(c.ibm ? 5 : 0, snap.errorCode());
    }
}

}  // namespace

}  // namespace smis_sync_sets_test
