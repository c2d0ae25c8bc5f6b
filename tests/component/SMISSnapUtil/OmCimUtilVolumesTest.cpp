// Volumes by UUID (the cached and uncached lists, one cache per provider),
// the IBM SVC concise-volume road and the IBM SVC node by node id, against
// in-process smis-sim providers; the request log counts what each call sent.
#include "LookupHarness.h"

#include <smissim/Repository.h>

#include <atomic>
#include <thread>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace om_cim_util_volumes_test {

using namespace Pegasus;
using namespace lookuptest;

namespace {

const char kIbm[] = "root/ibm";
// The first cluster's id, without the ":0" that ends the SystemName of its volumes. The tests pass
// the bare id where a caller names a system, and append ":0" where they expect a volume's key.
const char kCluster[] = "0000020060C14A2C";
const char kCluster2[] = "0000020060C14B3D";
// Lookup results are checked together with the trace lines written under this tag, so rewording a
// trace message breaks these tests as surely as a wrong path does.
const char kTag[] = "SMIS::GetVolObjPathByUUID";

// The volume path a UUID lookup returns for an IBM SVC volume.
std::string ibmVolume(const std::string& deviceId, const std::string& systemName) {
    // Paths are compared as plain text, so the namespace prefix, the order of the keys and the
    // quoting must all match what the lookup returns, not just the key values.
    return std::string("root/ibm:IBMTSSVC_StorageVolume.CreationClassName=\"IBMTSSVC_StorageVolume\",DeviceID=\"") +
           deviceId + "\",SystemCreationClassName=\"IBMTSSVC_IOGroup\",SystemName=\"" + systemName + "\"";
}

// Gives a 32-digit UUID for n from 0 to 99: thirty fixed digits, then n padded to two. For
// example, uuid(11) ends in "0011". The hex letters are upper case, which matters because the
// lookup compares case.
std::string uuid(int n) {
    char b[40];
    std::snprintf(b, sizeof b, "60050768018106A4A8000000000000%02d", n);
    return b;
}

// A volume of root/ibm added behind the lookups' back.
std::string ibmVolumeFixture(const std::string& deviceId, const std::string& name) {
    // The system is fixed to the first cluster's ":0", so the path to expect for such a volume is
    // ibmVolume(deviceId, kCluster + ":0").
    return std::string(R"({"namespace": "root/ibm", "instances": [{"class": "IBMTSSVC_StorageVolume", "properties": {
        "CreationClassName": "IBMTSSVC_StorageVolume", "DeviceID": ")") +
           deviceId + R"(", "SystemCreationClassName": "IBMTSSVC_IOGroup", "SystemName": "0000020060C14A2C:0",
        "Name": ")" + name + R"("}}]})";
}

// True when another thread can take the lookup lock without waiting.
bool lockIsFree() {
    // The try is made on a second thread because a lock that lets its holder enter again would
    // look free to the thread that forgot to release it.
    std::atomic<bool> taken{false};
    std::thread t([&]() {
        if (OmCimUtil::m_CimUtilLock().enter(false)) {
            taken = true;
            // Given back at once by the thread that took it; otherwise the probe itself would
            // block every later lookup.
            OmCimUtil::m_CimUtilLock().leave();
        }
    });
    // Joined before the result is read: the thread writes to a local by reference, and destroying
    // a thread that is still joinable ends the process.
    t.join();
    return taken;
}

class VolumesTest : public LookupTest {};

// ---------------------------------------------------------------------------
// GetVolObjPathByUUID: the setting's three behaviours

TEST_F(VolumesTest, TheSettingDecidesHowOftenTheVolumesAreEnumerated) {
    // Seven is the number of volumes root/ibm holds at the start of a test. Adding a volume to the
    // shared fixture changes this count here and in the refresh test below.
    const Strings fetched = {"Class [CIM_StorageVolume] got 7 instances"};
    const Strings cachedStart = {"Found volume caching enabled, not going to fetch volumes if already cached",
                                 "Acquired CimUtil lock"};
    // One row per setting: the exact trace of a first lookup on an empty cache, then the trace and
    // the requests of the same lookup repeated. Empty secondRequests means the repeat was answered
    // from memory.
    struct Case {
        std::string setting;  // "" = absent
        Strings firstLines;
        Strings secondLines;
        Strings secondRequests;
    };
    // Absent and "0" behave alike: each call enumerates and no lock line is written. "1" and "-1"
    // both fill once under the lock and then reuse the list; they differ here only in the extra
    // lines "1" writes, and in the next test in what a miss does.
    const std::vector<Case> cases = {
        {"", fetched, fetched, {"EnumerateInstances"}},
        {"0", fetched, fetched, {"EnumerateInstances"}},
        {"1",
         {cachedStart[0], cachedStart[1], fetched[0], "Released CimUtil lock"},
         {cachedStart[0], cachedStart[1], "Not fetching volumes as already cached",
          "Found Class [CIM_StorageVolume] 7 instances in cache", "Released CimUtil lock"},
         {}},
        {"-1",
         {"Acquired CimUtil lock", fetched[0], "Released CimUtil lock"},
         {"Acquired CimUtil lock", "Found Class [CIM_StorageVolume] 7 instances in cache", "Released CimUtil lock"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("setting " + c.setting);
        // The cache outlives a single lookup, so each row must start empty. Without this, the "-1"
        // row would find the seven volumes cached by the "1" row and send no first request.
        OmCimUtil::ClearVolumeCache();
        setCaching(c.setting);
        OmCimConnection& conn = connect(kIbm);

        EXPECT_EQ(ibmVolume("17", std::string(kCluster) + ":0"), util.GetVolObjPathByUUID(conn, uuid(11), ""));
        EXPECT_EQ(c.firstLines, lines(kTag));
        // One enumeration asking for "Name" alone.
        const auto entries = sim->server->log().entries();
        ASSERT_EQ(1u, entries.size());
        EXPECT_EQ("EnumerateInstances", entries[0].operation);
        EXPECT_EQ("CIM_StorageVolume", entries[0].object);
        bool nameOnly = false;
        // The parameter may stand anywhere in the request, so all are looked at. The whole value
        // must equal "Name": a list with a second property in it would fail.
        for (const auto& p : entries[0].params) nameOnly = nameOnly || (p.name == "PropertyList" && p.value == "Name");
        EXPECT_TRUE(nameOnly);

        clear();
        EXPECT_EQ(ibmVolume("17", std::string(kCluster) + ":0"), util.GetVolObjPathByUUID(conn, uuid(11), ""));
        EXPECT_EQ(c.secondLines, lines(kTag));
        EXPECT_EQ(c.secondRequests, operations());
    }
}

// Follows one cache through a fill, a refresh after a miss, a miss under a negative setting and a
// return to the positive one. The steps build on each other: the list goes from 7 to 8 volumes and
// stays there while the provider reaches 9.
TEST_F(VolumesTest, AVolumeCreatedAfterTheFillIsFoundByOneRefreshOnlyWhenTheSettingIsPositive) {
    OmCimConnection& conn = connect(kIbm);
    setCaching("1");
    ASSERT_NE("", util.GetVolObjPathByUUID(conn, uuid(10), ""));  // fills the cache
    // Loaded straight into the provider after the fill, so the cached list still has seven volumes
    // while the provider has eight.
    sim->load(ibmVolumeFixture("20", uuid(20)));

    clear();
    EXPECT_EQ(ibmVolume("20", std::string(kCluster) + ":0"), util.GetVolObjPathByUUID(conn, uuid(20), ""));
    EXPECT_EQ(Strings({"EnumerateInstances"}), operations());
    // The order shows two separate holds of the lock: the cached list is fetched and the lock
    // released, the search misses, and the lock is taken again for the refresh. The refreshed list
    // is then searched once more.
    EXPECT_EQ(Strings({"Found volume caching enabled, not going to fetch volumes if already cached",
                       "Acquired CimUtil lock", "Not fetching volumes as already cached",
                       "Found Class [CIM_StorageVolume] 7 instances in cache", "Released CimUtil lock",
                       "Acquired CimUtil lock", "Class [CIM_StorageVolume] got 8 instances", "Released CimUtil lock",
                       "Volume UUID not found in the list, refreshed cached volume instances and going to check in "
                       "refreshed list",
                       "Found volume UUID [" + uuid(20) + "] in the refreshed cache list"}),
              lines(kTag));

    // A UUID that no volume has costs one refresh, never more.
    clear();
    EXPECT_EQ("", util.GetVolObjPathByUUID(conn, "no-such-uuid", ""));
    EXPECT_EQ(Strings({"EnumerateInstances"}), operations());

    // A negative setting keeps the list as it is: the next new volume stays unseen.
    sim->load(ibmVolumeFixture("21", uuid(21)));
    // The provider now has nine volumes, but the cached list keeps the eight of the last refresh,
    // as the trace below confirms.
    setCaching("-1");
    clear();
    EXPECT_EQ("", util.GetVolObjPathByUUID(conn, uuid(21), ""));
    EXPECT_EQ(Strings(), operations());
    EXPECT_EQ(Strings({"Acquired CimUtil lock", "Found Class [CIM_StorageVolume] 8 instances in cache",
                       "Released CimUtil lock"}),
              lines(kTag));

    // Switched back on, the list filled earlier is used again.
    setCaching("1");
    clear();
    // uuid(11) has been in the list since the first fill. Asking for uuid(21) here would miss and
    // cause a refresh, which would hide whether the old list was kept.
    EXPECT_EQ(ibmVolume("17", std::string(kCluster) + ":0"), util.GetVolObjPathByUUID(conn, uuid(11), ""));
    EXPECT_EQ(Strings(), operations());
}

TEST_F(VolumesTest, TheUuidMatchesExactlyAndTheSystemByItsKey) {
    const std::string a = std::string(kCluster) + ":0";
    const std::string b = std::string(kCluster2) + ":0";
    // The UUID is fixed to uuid(10) because the two rows that expect mismatch lines both ask for
    // it.
    auto mismatch = [&](const std::string& given, const std::string& actual) {
        return "For the given UUID [" + uuid(10) + "], System name given [" + given + "] but actual system name [" +
               actual + "]";
    };
    struct Case {
        std::string what;
        std::string uuid;
        std::string system;
        std::string expected;
        Strings mismatches;
    };
    // uuid(10) is the Name of two volumes, one on each cluster. Asked with kCluster2, the search
    // rejects the first cluster's volume with one line and returns the second's; with an unknown
    // system it rejects both, writes two lines and returns an empty path. The lower-case UUID
    // matches no Name, so no system is compared and no line is written.
    const std::vector<Case> cases = {
        {"an empty system takes the first volume of that Name", uuid(10), "", ibmVolume("16", a), {}},
        {"the cluster id matches '<cluster>:0'", uuid(11), kCluster, ibmVolume("17", a), {}},
        {"a match on another system is passed over with its line", uuid(10), kCluster2, ibmVolume("16", b),
         {mismatch(kCluster2, a)}},
        {"no system of that name", uuid(10), "0000020060C1FFFF", "",
         {mismatch("0000020060C1FFFF", a), mismatch("0000020060C1FFFF", b)}},
        {"the whole key matches too", uuid(11), a, ibmVolume("17", a), {}},
        {"letter case counts", "60050768018106a4a800000000000011", "", "", {}},
    };
    OmCimConnection& conn = connect(kIbm);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        EXPECT_EQ(c.expected, util.GetVolObjPathByUUID(conn, c.uuid, c.system));
        Strings seen;
        // Keeps only lines that begin with the mismatch text, since the others tell how the list
        // was obtained and not how a volume was chosen.
        for (const std::string& l : lines(kTag, 1))
            if (l.rfind("For the given UUID", 0) == 0) seen.push_back(l);
        EXPECT_EQ(c.mismatches, seen);
    }
}

TEST_F(VolumesTest, AFailedFillLeavesTheLockFreeAndTheNextCallFetchesAgain) {
    OmCimConnection& conn = connect(kIbm);
    setCaching("1");
    sim->failNext(CIM_ERR_FAILED, "EnumerateInstances");
    // The empty result also shows that a failed fill is not retried within the same call: the next
    // enumeration would have succeeded, as the second lookup below does.
    EXPECT_EQ("", util.GetVolObjPathByUUID(conn, uuid(11), ""));
    const Strings got = lines(kTag);
    // Must stop the test here if it fails: the lines below index from size() - 2, which would wrap
    // around for a shorter list.
    ASSERT_GE(got.size(), 2u);
    EXPECT_NE(std::string::npos, got[got.size() - 2].find("SMISSnapUtil/CimUtil: ")) << got[got.size() - 2];
    EXPECT_NE(std::string::npos, got[got.size() - 2].find("Caught CIMException: CIM_ERR_FAILED"));
    // The release comes after the caught exception's line, so the lock is given up on the failure
    // path too.
    EXPECT_EQ("Released CimUtil lock", got.back());
    EXPECT_TRUE(lockIsFree());

    clear();
    EXPECT_EQ(ibmVolume("17", std::string(kCluster) + ":0"), util.GetVolObjPathByUUID(conn, uuid(11), ""));
    EXPECT_EQ(Strings({"EnumerateInstances"}), operations());
    EXPECT_TRUE(lockIsFree());
}

// Two providers whose volumes have the same Names on other systems: each
// connection sees its own provider's list, and a refresh through one never
// replaces the other's.
TEST_F(VolumesTest, EachProviderHasACacheOfItsOwn) {
    // Both providers get the same DeviceIDs and Names and differ in SystemName alone, so a list
    // taken from the wrong cache shows up in the returned path.
    auto fixture = [](const std::string& system) {
        std::string instances;
        for (int i = 0; i < 3; ++i) {
            if (!instances.empty()) instances += ",";
            instances += R"({"class": "HPEVA_StorageVolume", "properties": {"CreationClassName": "HPEVA_StorageVolume",
                "DeviceID": "dev-)" + std::to_string(i) + R"(", "SystemCreationClassName": "HPEVA_StorageSystem",
                "SystemName": ")" + system + R"(", "Name": "SHARED-UUID-)" + std::to_string(i) + R"("}})";
        }
        return R"({"namespace": "root/eva", "instances": [)" + instances + "]}";
    };
    auto path = [](const std::string& system, int i) {
        return "root/eva:HPEVA_StorageVolume.CreationClassName=\"HPEVA_StorageVolume\",DeviceID=\"dev-" +
               std::to_string(i) + "\",SystemCreationClassName=\"HPEVA_StorageSystem\",SystemName=\"" + system + "\"";
    };
    sims.push_back(std::make_unique<Sim>(false));
    // The reference stays valid if the vector grows, because the vector holds a pointer to the Sim
    // and not the Sim itself.
    Sim& other = *sims.back();
    sim->load(fixture("EVA-A"));
    other.load(fixture("EVA-B"));
    setCaching("1");
    OmCimConnection& a = connect("root/eva");
    OmCimConnection& b = connect("root/eva", &other);

    EXPECT_EQ(path("EVA-A", 1), util.GetVolObjPathByUUID(a, "SHARED-UUID-1", ""));
    EXPECT_EQ(path("EVA-B", 1), util.GetVolObjPathByUUID(b, "SHARED-UUID-1", ""));
    EXPECT_EQ(path("EVA-B", 2), util.GetVolObjPathByUUID(b, "SHARED-UUID-2", "EVA-B"));
    EXPECT_EQ("", util.GetVolObjPathByUUID(b, "SHARED-UUID-9", ""));  // refreshes B's list only
    // One fill for the first provider; a fill and the refresh after the unknown UUID for the
    // second. The "SHARED-UUID-2" lookup added none.
    EXPECT_EQ(Strings({"EnumerateInstances"}), sim->operations());
    EXPECT_EQ(Strings({"EnumerateInstances", "EnumerateInstances"}), other.operations());

    clear();
    // Answered without a request, so the first provider's list survived the refresh made through
    // the other connection.
    EXPECT_EQ(path("EVA-A", 0), util.GetVolObjPathByUUID(a, "SHARED-UUID-0", "EVA-A"));
    EXPECT_EQ(Strings(), sim->operations());
    EXPECT_EQ(Strings(), other.operations());
}

// ---------------------------------------------------------------------------
// GetIBMSVCVolObjPathByUUID

TEST_F(VolumesTest, TheIbmRoadBuildsTheVolumePathFromTheConciseVolume) {
    const char* tag = "SMIS::GetIBMSVCVolObjPathByUUID";
    struct Case {
        std::string what;
        std::string uuid;
        std::string expected;
        Strings requests;
        std::string line;  // a line the call must write
    };
    const std::string a0 = std::string(kCluster) + ":0";
    // The volume's path is built from the names of the concise volumes and then checked with one
    // GetInstance. For uuid(13) the built SystemName ends in ":0" while the provider's volume has
    // ":1", so the read finds nothing and a second enumeration of names is searched by DeviceID.
    // That path comes back as enumerated, without the "root/ibm:" prefix. An empty UUID sends no
    // request.
    const std::vector<Case> cases = {
        {"Cluster with ':' is cut", uuid(10), ibmVolume("16", a0),
         {"EnumerateInstanceNames", "GetInstance"}, "Instance [" + ibmVolume("16", a0) + "] found"},
        {"Cluster without ':' is taken whole", uuid(12), ibmVolume("18", a0),
         {"EnumerateInstanceNames", "GetInstance"},
         "IBMTSSVC_StorageVolume object path constructed using IBMTSSVC_ConciseVolume [" + ibmVolume("18", a0) + "]"},
        {"a built path the provider lacks falls back to the DeviceID",
         uuid(13),
         "IBMTSSVC_StorageVolume.CreationClassName=\"IBMTSSVC_StorageVolume\",DeviceID=\"19\","
         "SystemCreationClassName=\"IBMTSSVC_IOGroup\",SystemName=\"0000020060C14A2C:1\"",
         {"EnumerateInstanceNames", "GetInstance", "EnumerateInstanceNames"},
         "Instance [" + ibmVolume("19", a0) + "] not found, fetch all object paths and compare"},
        {"unknown UUID", "60050768018106A4A8000000000000FF", "", {"EnumerateInstanceNames"},
         "Class IBMTSSVC_ConciseVolume: UUID 60050768018106A4A8000000000000FF not found"},
        {"empty UUID", "", "", {}, "Class IBMTSSVC_ConciseVolume: UUID  not found"},
    };
    OmCimConnection& conn = connect(kIbm);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        EXPECT_EQ(c.expected, util.GetIBMSVCVolObjPathByUUID(conn, c.uuid, ""));
        EXPECT_EQ(c.requests, operations());
        EXPECT_TRUE(cap.contains(tag, c.line)) << cap.dump();
        // Not finding a volume is an ordinary outcome here, so even the rows with an empty result
        // write nothing at level -1.
        EXPECT_TRUE(lines(tag, -1).empty());
    }

    // Any other failure of the read ends the lookup, traced.
    clear();
    sim->failNext(CIM_ERR_FAILED, "GetInstance");
    EXPECT_EQ("", util.GetIBMSVCVolObjPathByUUID(conn, uuid(10), ""));
    // The list ends at GetInstance: the search by DeviceID follows a volume that is not found, not
    // a read that failed.
    EXPECT_EQ(Strings({"EnumerateInstanceNames", "GetInstance"}), operations());
    ASSERT_EQ(1u, lines(tag, -1).size());
    EXPECT_NE(std::string::npos, lines(tag, -1)[0].find("Caught CIMException: CIM_ERR_FAILED"));
}

// ---------------------------------------------------------------------------
// GetPreferredNodeForIBMSVC

TEST_F(VolumesTest, ThePreferredNodeIsTheNamedClustersNodeWhoseIdFollowsTheColon) {
    const char* tag = "GetPreferredNodeForIBMSVC";
    auto scopeOf = [&](const char* cluster) {
        return util.ScopeOfSystemPath(
            CIMObjectPath(std::string("IBMTSSVC_Cluster.CreationClassName=\"IBMTSSVC_Cluster\",Name=\"") + cluster +
                          "\""),
            cluster);
    };
    // The output path starts as "untouched", so a row with result 0 also proves that the lookup
    // leaves the caller's string alone. Node ids are compared as text: "2" finds the node whose
    // Name ends in ":2", while "02" does not.
    struct Case {
        const char* cluster;
        std::string nodeId;
        int result;
        std::string path;
    };
    // The second cluster's node 3 is never the first cluster's; a node whose
    // Name names no cluster (svcnode3) is no cluster's without an association.
    const std::vector<Case> cases = {
        {kCluster, "2", 1, "IBMTSSVC_Node.Name=\"0000020060C14A2C:2\""},
        {kCluster, "02", 0, "untouched"},
        {kCluster, "3", 0, "untouched"},
        {kCluster2, "3", 1, "IBMTSSVC_Node.Name=\"0000020060C14B3D:3\""},
        {kCluster2, "2", 0, "untouched"},
    };
    OmCimConnection& conn = connect(kIbm);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cluster) + " " + c.nodeId);
        clear();
        std::string path = "untouched";
        EXPECT_EQ(c.result, util.GetPreferredNodeForIBMSVC(conn, scopeOf(c.cluster), c.nodeId, path));
        EXPECT_EQ(c.path, path);
        EXPECT_TRUE(lines(tag, -1).empty());
        // Both requests are sent for each row, whether or not a node matches.
        EXPECT_EQ(Strings({"EnumerateInstanceNames", "AssociatorNames"}), operations());
    }

    // A node the cluster shows as its component is its node; without a
    // node id after a ':' it is still none.
    sim->load(R"({"namespace": "root/ibm", "instances": [{"class": "CIM_SystemComponent", "properties": {
        "GroupComponent": {"path": "IBMTSSVC_Cluster.CreationClassName=\"IBMTSSVC_Cluster\",Name=\"0000020060C14A2C\""},
        "PartComponent": {"path": "IBMTSSVC_Node.Name=\"svcnode3\""}}}]})");
    clear();
    std::string shown = "untouched";
    EXPECT_EQ(0, util.GetPreferredNodeForIBMSVC(conn, scopeOf(kCluster), "3", shown));
    EXPECT_EQ(Strings({"Invalid path-[IBMTSSVC_Node.Name=\"svcnode3\"]. Expected the path to contain "
                       "'<SystemId>:<NodeId>'"}),
              lines(tag, -1));
    // Built before the fault is armed, so that the failing EnumerateInstanceNames can only be the
    // node lookup's own.
    const OmSystemScope scope = scopeOf(kCluster);

    // A failure gives 0 with the catch line.
    clear();
    sim->failNext(CIM_ERR_FAILED, "EnumerateInstanceNames");
    std::string path = "untouched";
    EXPECT_EQ(0, util.GetPreferredNodeForIBMSVC(conn, scope, "2", path));
    EXPECT_EQ("untouched", path);
    ASSERT_EQ(1u, lines(tag, -1).size());
    EXPECT_NE(std::string::npos, lines(tag, -1)[0].find("Caught CIMException"));

    // No nodes at all.
    sim->provider->withRepository([](smissim::Repository& r) {
        // Takes out every node, including svcnode3. An empty class is reported at level -1, unlike
        // the rows above, where nodes exist but none matches and nothing is written at that level.
        r.removeInstancesIf(kIbm, [](const CIMInstance& i) { return i.getClassName() == CIMName("IBMTSSVC_Node"); });
    });
    clear();
    EXPECT_EQ(0, util.GetPreferredNodeForIBMSVC(conn, scope, "1", path));
    EXPECT_EQ(Strings({"Empty list was returned for [IBMTSSVC_Node] class."}), lines(tag, -1));
}

}  // namespace

}  // namespace om_cim_util_volumes_test
