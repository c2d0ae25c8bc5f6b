// The replica-pair lookups and the volume given as a path or an identifier,
// against an in-process smis-sim: EMC volumes and relations from the
// simulated SAN (a VMAX source with three clones, a pair whose source is
// itself nobody's replica, a volume without relations), the other vendors'
// cases from the lookup fixtures. The request log shows what each call sent.
#include "LookupHarness.h"

#include <smissim/EmcSanModel.h>

#include <simarray/control.h>
#include <simarray/model.h>
#include <simarray/store.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace om_cim_util_replicas_test {

using namespace Pegasus;
using namespace lookuptest;

namespace {

// The namespace handed to connect for the cases on the simulated SAN. Expected paths spell it
// again as the prefix "root/emc:", so the two have to change together.
const char kEmc[] = "root/emc";
// The same digits stand in kScenario as symmId and at the end of SystemName in emcVolume. wwn()
// derives names from this constant, so a change in one place has to be made in the others too.
const char kVmax[] = "000197900123";

// Roles the tests rely on: 0ABCD has three targets, 0ABCE first and 0ABD0 last; 0ABD2 is a source
// whose target is 0ABD3; 0ABD4 and 0A001 are in no pair. 0A001 is there so that the shorter text
// "A001" can be tried against it. Another pair on 0ABCD would change the counts of 3 in the walks
// from a source.
const char* kScenario = R"({
  "arrays": [
    {"symmId": "000197900123", "model": "VMAX-1SE",
     "devices": [{"name": "0ABCD"}, {"name": "0ABCE"}, {"name": "0ABCF"}, {"name": "0ABD0"},
                 {"name": "0ABD2"}, {"name": "0ABD3"}, {"name": "0ABD4"}, {"name": "0A001"}],
     "snapPairs": [{"source": "0ABCD", "target": "0ABCE", "type": 0, "state": 2, "percent": 100},
                   {"source": "0ABCD", "target": "0ABCF", "type": 0, "state": 2, "percent": 100},
                   {"source": "0ABCD", "target": "0ABD0", "type": 0, "state": 2, "percent": 100},
                   {"source": "0ABD2", "target": "0ABD3", "type": 0, "state": 2, "percent": 100}]}
  ]
})";

// The keys stand in the order in which toString writes them, because results are compared with
// this text as a whole. No namespace is included; tests that expect one put it in front.
std::string emcVolume(const std::string& dev) {
    return "Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"" + dev +
           "\",SystemCreationClassName=\"Symm_StorageSystem\",SystemName=\"SYMMETRIX-+-000197900123\"";
}

// The name a simulated device is expected to report: the store's own WWN for it, in upper case.
// The character passes through unsigned char because toupper is undefined for negative values.
std::string wwn(const std::string& dev) {
    std::string w = simarray::deviceWwn(kVmax, dev);
    std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return w;
}

// The class name goes into both the path and CreationClassName, so a volume and a snapshot with
// the same id still differ. The id is the tail of the DeviceID: "03" gives
// 60080e500023c73400000e9a4e5c1a03.
std::string lsiVolume(const std::string& cls, const std::string& id) {
    return cls + ".CreationClassName=\"" + cls + "\",DeviceID=\"60080e500023c73400000e9a4e5c1a" + id +
           "\",SystemCreationClassName=\"LSISSI_StorageSystem\",SystemName=\"60080e500023c7340000\"";
}

// The argument is the seventh group of the DeviceID: "0200" gives
// 6005-08B4-0010-1234-0000-9000-0200-0000.
std::string evaVolume(const std::string& n) {
    return "HPEVA_StorageVolume.CreationClassName=\"HPEVA_StorageVolume\",DeviceID=\"6005-08B4-0010-1234-0000-9000-" +
           n + "-0000\",SystemCreationClassName=\"HPEVA_StorageSystem\",SystemName=\"5000-1FE1-5000-A9F0\"";
}

// GetSyncPathFromTarget has to log exactly this text, since its error lines are compared whole;
// for GetSyncPathFromTargetAndSource it is enough that the line contains it.
const char kAlreadyDeleted[] =
    "Returning empty sync path as It seems original sync path already deleted, the original target now being used as "
    "source for another synchronization operation";

// Gives each test its own seeded array in a temporary directory, attached to the provider that the
// base fixture set up. Tests therefore share no array state and may run in any order.
class ReplicasTest : public LookupTest {
protected:
    // The base set-up has to come first, because sim->provider is used below. The scenario is
    // seeded before the model is attached; the model is given the store's directory, so that
    // directory is what links the two.
    void SetUp() override {
        LookupTest::SetUp();
        std::string t = (std::filesystem::temp_directory_path() / "om-replicas-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in place, so it needs the string's own writable buffer.
        // stateDir is set only after this succeeds, so TearDown is not given the unfilled template
        // as a path to remove.
        ASSERT_NE(nullptr, mkdtemp(t.data()));
        stateDir = t;
        store = std::make_unique<simarray::Store>(stateDir + "/state");
        simarray::Controller(*store).seed(nlohmann::json::parse(kScenario));
        san = smissim::EmcSanModel::attach(*sim->provider, store->dir());
    }
    void TearDown() override {
        LookupTest::TearDown();
        std::error_code ec;
        // The overload with an error code does not throw on a file system error, so a failed
        // clean-up does not fail the test.
        std::filesystem::remove_all(stateDir, ec);
    }

    // The DeviceID of the volume a path text names ("" when none).
    static std::string dev(const std::string& text) {
        if (text.empty()) return "";
        return key(CIMObjectPath(String(text)), "DeviceID");
    }
    // The DeviceIDs of the two ends of a synchronization path text.
    static std::pair<std::string, std::string> ends(const std::string& syncText) {
        // Both ends are reference keys whose values are themselves path texts, so dev() parses a
        // second time. The first of the pair is the source, the second the replica. The braces
        // matter: with round brackets this line would declare a function.
        CIMObjectPath sync{String(syncText)};
        return {dev(key(sync, "SystemElement")), dev(key(sync, "SyncedElement"))};
    }

    // Members are destroyed in reverse order, so the fixture gives up its hold on the model before
    // the store goes.
    std::string stateDir;
    std::unique_ptr<simarray::Store> store;
    std::shared_ptr<smissim::EmcSanModel> san;
};

// ---------------------------------------------------------------------------
// GetVolumeObjectPath

TEST_F(ReplicasTest, AVolumeIsTakenAsAPathOrLookedUpByItsIdentifier) {
    const char* tag = "OmCimUtil::GetVolumeObjectPath";
    // The request and error lists are compared whole and in order, so an empty list also asserts
    // that nothing was sent or logged as an error.
    struct Case {
        std::string what;
        std::string ns;
        std::string system;
        std::string volume;
        // In these cases 7 goes with the EMC namespace and makes the lookup take a bare text as a
        // device number; 10 goes with the IBM one and makes it a UUID.
        unsigned vendor;
        // 1 means found and 0 not found. The walks further down use 0 for success, so the two
        // conventions must not be mixed.
        int result;
        std::string path;  // expected text of the out path ("untouched": left alone)
        Strings requests;
        Strings errors;
    };
    // The SystemName of the volume has a ":0" behind the system's name, while the lookup is given
    // the name without it.
    const std::string ibm17 =
        "root/ibm:IBMTSSVC_StorageVolume.CreationClassName=\"IBMTSSVC_StorageVolume\",DeviceID=\"17\","
        "SystemCreationClassName=\"IBMTSSVC_IOGroup\",SystemName=\"0000020060C14A2C:0\"";
    // 0ABFF is not in the scenario, so a well-formed path can still name nothing. "A001" is the
    // tail of the seeded 0A001: a search that accepted part of a DeviceID would find it, and the
    // expected 0 shows that it does not.
    const std::vector<Case> cases = {
        // A path is the named system's by its keys (the system is looked
        // up); what is answered is the provider's own path of the volume,
        // read once; a path the provider has no object of is none; another
        // system's path is none, without a read.
        {"a path of the system's is taken by its keys", kEmc, kVmax, emcVolume("0ABCD"), 7, 1,
         "root/emc:" + emcVolume("0ABCD"), {"EnumerateInstanceNames", "EnumerateInstances", "GetInstance"}, {}},
        {"a path of the system's the provider does not have", kEmc, kVmax, emcVolume("0ABFF"), 7, 0, "",
         {"EnumerateInstanceNames", "EnumerateInstances", "GetInstance"},
         {"Volume [" + emcVolume("0ABFF") + "] not found in system [000197900123]"}},
        {"a path of another system's volume", "root/ibm", "0000020060C14A2C", emcVolume("0ABFF"), 10, 0, "",
         {"EnumerateInstanceNames"},
         {"Volume [" + emcVolume("0ABFF") + "] does not belong to system [0000020060C14A2C]"}},
        // A part of the array's name: the provider's systems (Name,
        // ElementName) are read once to see that no system is named so whole.
        {"an EMC device number in any case", kEmc, kVmax, "0abcd", 7, 1, "root/emc:" + emcVolume("0ABCD"),
         {"EnumerateInstances", "EnumerateInstances"}, {}},
        {"an EMC number must equal the DeviceID", kEmc, kVmax, "A001", 7, 0, "",
         {"EnumerateInstances", "EnumerateInstances"}, {" Volume DeviceID [A001] not found"}},
        {"another vendor's UUID by Name", "root/ibm", "0000020060C14A2C", "60050768018106a4a800000000000011", 10, 1,
         ibm17, {"EnumerateInstances"}, {}},
        {"a UUID no volume of the system has", "root/ibm", "0000020060C14A2C", "no-such-uuid", 10, 0, "",
         {"EnumerateInstances"}, {" Volume Name [no-such-uuid] not found"}},
        {"an empty text", kEmc, kVmax, "", 7, 0, "untouched", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OmCimConnection& conn = connect(c.ns);
        // The marker class tells two kinds of failure apart. After a search without a hit the out
        // path is empty; for an empty volume text it still has this class.
        CIMObjectPath out("untouched.Key=\"1\"");
        const int result = util.GetVolumeObjectPath(conn, c.system, c.volume, out, c.vendor);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.path, c.path == "untouched" ? className(out) : out.toString().str());
        EXPECT_EQ(c.requests, operations());
        EXPECT_EQ(c.errors, lines(tag, -1));
        // The empty text leaves no log record at all, under any tag, which is more than the empty
        // error list above shows.
        if (c.volume.empty()) {
            EXPECT_TRUE(cap.records().empty());
        }
        // The first request tells how the text was taken: a path begins with
        // EnumerateInstanceNames, an identifier with EnumerateInstances. The empty text sends
        // nothing and is left out here as well.
        if (!c.requests.empty() && c.requests.front() != "EnumerateInstanceNames") {
            EXPECT_TRUE(cap.contains(tag, std::string("Supplied volume is not a object path, assuming [") +
                                              (c.vendor == 7 ? "DeviceNumber(DeviceID)" : "UUID(Name)") + "]"));
        }
        if (result == 1) {
            EXPECT_TRUE(cap.contains(tag, " Volume CIMObjectPath [" + out.toString().str() + "]"));
        }
    }

    // A failure of the search reaches the caller.
    OmCimConnection& conn = connect(kEmc);
    // The failure is armed after connect, just before the call. "0ABCD" is no path, so the lookup
    // goes straight to EnumerateInstances and meets it. The exception passes through, so a caller
    // can tell a failed search from the 0 of a volume that was not found.
    sim->failNext(CIM_ERR_FAILED, "EnumerateInstances");
    CIMObjectPath out;
    EXPECT_THROW(util.GetVolumeObjectPath(conn, kVmax, "0ABCD", out, 7), CIMException);
}

TEST_F(ReplicasTest, EmcVolumesAreFoundByTheirWwn) {
    OmCimConnection& conn = connect(kEmc);
    // The volume comes back the same whether the system argument is empty or the array's full
    // SystemName, and the returned text includes the namespace.
    EXPECT_EQ("root/emc:" + emcVolume("0ABCF"), util.GetVolObjPathByUUID(conn, wwn("0ABCF"), ""));
    EXPECT_EQ("root/emc:" + emcVolume("0ABCF"), util.GetVolObjPathByUUID(conn, wwn("0ABCF"), "SYMMETRIX-+-000197900123"));
}

// ---------------------------------------------------------------------------
// GetSyncPath

TEST_F(ReplicasTest, FixedAssociationsAreComposedWithoutARequest) {
    // For these volume classes the association's class is known without asking:
    // DCIM_StorageVolume, for example, gives DCIM_VolumeCopySynchronized. Since nothing is looked
    // up, a path with a single made-up key such as "a" will do.
    struct Case {
        std::string what;
        std::string source;
        std::string replica;
        std::string assocClass;
    };
    const std::vector<Case> cases = {
        {"3PAR, a pair without an association",
         "TPD_StorageVolume.CreationClassName=\"TPD_StorageVolume\",DeviceID=\"60002AC000000000000000C900001234\",SystemCreationClassName="
         "\"TPD_StorageSystem\",SystemName=\"3PAR-1400123\"",
         "TPD_StorageVolume.CreationClassName=\"TPD_StorageVolume\",DeviceID=\"60002AC000000000000000CA00001234\",SystemCreationClassName="
         "\"TPD_StorageSystem\",SystemName=\"3PAR-1400123\"",
         "TPD_StorageSynchronized"},
        {"IBM SVC",
         "IBMTSSVC_StorageVolume.CreationClassName=\"IBMTSSVC_StorageVolume\",DeviceID=\"16\","
         "SystemCreationClassName=\"IBMTSSVC_IOGroup\",SystemName=\"0000020060C14A2C:0\"",
         "IBMTSSVC_StorageVolume.CreationClassName=\"IBMTSSVC_StorageVolume\",DeviceID=\"17\","
         "SystemCreationClassName=\"IBMTSSVC_IOGroup\",SystemName=\"0000020060C14A2C:0\"",
         "IBMTSSVC_LocalStorageSynchronized"},
        {"LSI, a copy", lsiVolume("LSISSI_StorageVolume", "01"), lsiVolume("LSISSI_StorageVolume", "02"),
         "LSISSI_VolumeCopySynchronized"},
        {"Dell MD takes its own prefix", "DCIM_StorageVolume.DeviceID=\"a\"", "DCIM_StorageVolume.DeviceID=\"b\"",
         "DCIM_VolumeCopySynchronized"},
        {"NetApp takes its own prefix", "NETAPP_StorageVolume.DeviceID=\"a\"", "NETAPP_StorageVolume.DeviceID=\"b\"",
         "NETAPP_VolumeCopySynchronized"},
    };
    // One connection serves the cases of every vendor, because no request is sent that would need
    // a matching namespace.
    OmCimConnection& conn = connect("root/tpd");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CIMObjectPath sync =
            util.GetSyncPath(conn, "root/tpd", "ignored", CIMObjectPath(String(c.source)), CIMObjectPath(String(c.replica)));
        EXPECT_EQ(c.assocClass, className(sync));
        EXPECT_EQ("root/tpd", sync.getNameSpace().getString().str());
        // The ends are the given texts, compared whole: a volume passed without a namespace is
        // stored without one.
        EXPECT_EQ(c.source, key(sync, "SystemElement"));
        EXPECT_EQ(c.replica, key(sync, "SyncedElement"));
    }
    // Checked after the loop, so it covers the five calls together.
    EXPECT_EQ(Strings(), operations());
}

TEST_F(ReplicasTest, OtherPairsTakeTheOnlyAssociationOfTheReplica) {
    const char* tag = "SMIS::GetSyncPath";
    struct Case {
        std::string what;
        std::string ns;
        std::string source;
        std::string replica;
        // Two outcomes share the empty path and are told apart by the log: two associations give
        // an error line, none gives no error. Snapshots 05, 06 and 07 have one, two and no
        // associations.
        std::string expectedSource;  // DeviceID of the SystemElement, "" = empty path
        Strings errors;
    };
    // The LSI replicas here are of class LSISSI_SnapshotVolume, and that is why a request is made;
    // an LSISSI_StorageVolume replica gets a composed path in the test above.
    const std::vector<Case> cases = {
        {"LSI snapshot with one association", "root/LsiArray13", lsiVolume("LSISSI_StorageVolume", "03"),
         lsiVolume("LSISSI_SnapshotVolume", "05"), "60080e500023c73400000e9a4e5c1a03", {}},
        {"LSI snapshot with two", "root/LsiArray13", lsiVolume("LSISSI_StorageVolume", "03"),
         lsiVolume("LSISSI_SnapshotVolume", "06"), "", {"Error: Multiple sync paths reported"}},
        {"LSI snapshot with none", "root/LsiArray13", lsiVolume("LSISSI_StorageVolume", "03"),
         lsiVolume("LSISSI_SnapshotVolume", "07"), "", {}},
        {"EMC clone from the SAN", kEmc, emcVolume("0ABCD"), emcVolume("0ABCF"), "0ABCD", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OmCimConnection& conn = connect(c.ns);
        const CIMObjectPath sync =
            util.GetSyncPath(conn, c.ns, "", CIMObjectPath(String(c.source)), CIMObjectPath(String(c.replica)));
        EXPECT_EQ(Strings({"ReferenceNames"}), operations());
        EXPECT_EQ(c.errors, lines(tag, -1));
        if (c.expectedSource.empty()) {
            EXPECT_EQ("", sync.toString().str());
            EXPECT_TRUE(lines(tag, 1).empty());
            continue;
        }
        // The ends come from the provider's answer and not from the arguments, so DeviceIDs are
        // compared here and not whole texts.
        EXPECT_EQ(c.expectedSource, dev(key(sync, "SystemElement")));
        EXPECT_EQ(dev(c.replica), dev(key(sync, "SyncedElement")));
        EXPECT_EQ(Strings({"Sync Path " + sync.toString().str()}), lines(tag, 1));
    }
}

// The replica's only association counts only when it joins the named
// source to the named replica: else the empty path, one line naming both
// ends, and nothing more asked.
TEST_F(ReplicasTest, TheOnlyAssociationMustJoinTheNamedPair) {
    const char* tag = "SMIS::GetSyncPath";
    struct Case {
        std::string what;
        std::string ns;
        std::string source;
        std::string replica;
        std::string actualSource;  // DeviceID of the association's SystemElement
    };
    // In the reversed case the references of 0ABD2 are asked for. Its one association has 0ABD2
    // itself as the source, not the named 0ABD3, so it is refused although both volumes belong to
    // it.
    const std::vector<Case> cases = {
        {"EMC clone of another source", kEmc, emcVolume("0ABD2"), emcVolume("0ABCF"), "0ABCD"},
        {"EMC pair named the wrong way round", kEmc, emcVolume("0ABD3"), emcVolume("0ABD2"), "0ABD2"},
        {"LSI snapshot of another source", "root/LsiArray13", lsiVolume("LSISSI_StorageVolume", "01"),
         lsiVolume("LSISSI_SnapshotVolume", "05"), "60080e500023c73400000e9a4e5c1a03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OmCimConnection& conn = connect(c.ns);
        const CIMObjectPath sync =
            util.GetSyncPath(conn, c.ns, "", CIMObjectPath(String(c.source)), CIMObjectPath(String(c.replica)));
        EXPECT_EQ("", sync.toString().str());
        EXPECT_EQ(Strings({"ReferenceNames"}), operations());
        const Strings errors = lines(tag, -1);
        // This has to be an ASSERT, because errors[0] is read next and an empty list would be read
        // past its end.
        ASSERT_EQ(1u, errors.size());
        EXPECT_NE(std::string::npos, errors[0].find("joins source [")) << errors[0];
        EXPECT_NE(std::string::npos, errors[0].find("DeviceID=\"" + c.actualSource + "\"")) << errors[0];
        EXPECT_NE(std::string::npos, errors[0].find(dev(c.source))) << errors[0];
        EXPECT_TRUE(lines(tag, 1).empty());
    }
}

// ---------------------------------------------------------------------------
// The walks from a source

TEST_F(ReplicasTest, WalksFromASourceChooseAmongItsReplicas) {
    OmCimConnection& conn = connect(kEmc);
    const std::string source = emcVolume("0ABCD");

    std::string sync, target, name = "untouched";
    // With three replicas the walk settles on the first, 0ABCE. The name it returns is the
    // target's WWN, not its device number.
    EXPECT_EQ(0, util.GetSyncPathFromSource(conn, source, sync, target, name));
    EXPECT_EQ(std::make_pair(std::string("0ABCD"), std::string("0ABCE")), ends(sync));
    EXPECT_EQ("0ABCE", dev(target));
    EXPECT_EQ(wwn("0ABCE"), name);
    EXPECT_EQ(Strings({"Sync paths size [3] for source dev [" + wwn("0ABCD") + "]", "Sync Path [" + sync + "]"}),
              lines("SMIS::GetSyncPathFromSource"));
    // Two reads follow ReferenceNames although there are three replicas, so the walk does not go
    // on through the remaining ones.
    EXPECT_EQ(Strings({"GetInstance", "ReferenceNames", "GetInstance", "GetInstance"}), operations());

    // GetDelSyncPathFromSource: the first target whose ElementName holds the text.
    struct Del {
        std::string match;
        int result;
        std::string target;  // DeviceID in the outs
        std::string name;
        std::string last;  // the last line
    };
    // The empty text matches the first candidate, and "BCF" is found only in 0ABCF. With "zzz" the
    // result is -1, yet both out paths hold the last candidate tried, 0ABD0, and only the name is
    // left alone. A caller has to check the result before using the paths.
    const std::vector<Del> dels = {
        {"", 0, "0ABCE", wwn("0ABCE"), ""},
        {"BCF", 0, "0ABCF", wwn("0ABCF"), ""},
        {"zzz", -1, "0ABD0", "untouched", "No deleted state sync paths reported for source [" + wwn("0ABCD") + "]"},
    };
    for (const Del& d : dels) {
        SCOPED_TRACE("match " + d.match);
        clear();
        sync.clear();
        target.clear();
        name = "untouched";
        EXPECT_EQ(d.result, util.GetDelSyncPathFromSource(conn, source, sync, target, name, d.match));
        EXPECT_EQ(d.target, dev(target));
        EXPECT_EQ(d.target, ends(sync).second);
        EXPECT_EQ(d.name, name);
        // GetDelSyncPathFromSource logs under the tag of GetSyncPathFromSource, so its lines are
        // looked for there.
        const Strings got = lines("SMIS::GetSyncPathFromSource");
        if (d.result == 0) {
            EXPECT_TRUE(cap.contains("Match found, target device name [" + d.target + "]"));
            EXPECT_EQ("Sync Path [" + sync + "]", got.back());
        } else {
            // The count of 3 shows that every replica of the source was tried before the walk gave
            // up.
            EXPECT_EQ(3u, cap.count("Target Device Name [0AB"));
            EXPECT_EQ(d.last, got.back());
        }
    }

    // GetAllSyncPathFromSource: every target with the label, keyed by Name.
    std::map<std::string, std::string> targets;
    clear();
    // "0AB" occurs in the names of all three targets. The map goes from a target's WWN to its
    // path.
    EXPECT_EQ(0, util.GetAllSyncPathFromSource(conn, source, "0AB", targets));
    // The size is checked before the map is indexed below, because operator[] would add a missing
    // key and change it.
    EXPECT_EQ(3u, targets.size());
    EXPECT_EQ("0ABD0", dev(targets[wwn("0ABD0")]));
    EXPECT_EQ(Strings({"3 targets found with label [0AB]"}), lines("SMIS::GetAllSyncPathFromSource", -1));
    // The call adds to the map it is given, and the number it logs is the size of that map
    // afterwards: three entries already there plus the one match for 0ABCE make 4.
    std::map<std::string, std::string> three = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
    clear();
    EXPECT_EQ(0, util.GetAllSyncPathFromSource(conn, source, "0ABCE", three));
    EXPECT_EQ(4u, three.size());
    EXPECT_EQ(Strings({"4 targets found with label [0ABCE]"}), lines("SMIS::GetAllSyncPathFromSource", -1));
    clear();
    std::map<std::string, std::string> none = {{"kept", "x"}};
    // Replicas without the label still give 0 and leave the map as it was; a source without any
    // replica gives -1, as the last check of this test shows.
    EXPECT_EQ(0, util.GetAllSyncPathFromSource(conn, source, "no-such-label", none));
    EXPECT_EQ((std::map<std::string, std::string>{{"kept", "x"}}), none);

    // A volume without relations.
    clear();
    sync = target = name = "untouched";
    // Without relations the out texts stay as they were, unlike the unmatched "zzz" above, where
    // they hold the last candidate.
    EXPECT_EQ(-1, util.GetSyncPathFromSource(conn, emcVolume("0ABD4"), sync, target, name));
    EXPECT_EQ("untouched", sync);
    EXPECT_EQ("untouched", target);
    EXPECT_EQ(Strings({"No sync paths reported for source [" + wwn("0ABD4") + "]"}),
              lines("SMIS::GetSyncPathFromSource", -1));
    EXPECT_EQ(-1, util.GetAllSyncPathFromSource(conn, emcVolume("0ABD4"), "", none));
    EXPECT_EQ(1u, none.size());
}

// The copy type is compared as a number with the text the provider gives. A text that does not
// begin with a number counts as 0, while an empty one is skipped before any comparison.
TEST_F(ReplicasTest, ACopyTypeMatchesTheLeadingNumberOfANonEmptyText) {
    const char* tag = "SMIS::GetSyncPathFromSourceBySyncType";
    struct Case {
        std::string what;
        std::string ns;
        std::string source;
        int copyType;
        int result;
        std::string target;  // DeviceID of the out target path
        std::size_t misses;  // candidates passed over
    };
    // The three replicas of EVA volume 0200 show the rule. 0201 has a text without a number, so
    // type 0 takes it at once with no misses. Type 7 passes over two candidates and takes 0203.
    const std::vector<Case> cases = {
        {"EMC clones have CopyType 4", kEmc, emcVolume("0ABCD"), 4, 0, "0ABCE", 0},
        {"no EMC clone has CopyType 3", kEmc, emcVolume("0ABCD"), 3, -1, "", 3},
        {"0 matches a text without a number", "root/eva", evaVolume("0200"), 0, 0, "6005-08B4-0010-1234-0000-9000-0201-0000", 0},
        {"'' and 'Async' are passed over, '7' matches", "root/eva", evaVolume("0200"), 7, 0,
         "6005-08B4-0010-1234-0000-9000-0203-0000", 2},
        {"'' never matches, not even 0", "root/eva", evaVolume("0300"), 0, -1, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OmCimConnection& conn = connect(c.ns);
        std::string sync = "untouched", target = "untouched";
        EXPECT_EQ(c.result, util.GetSyncPathFromSourceBySyncType(conn, c.copyType, c.source, sync, target));
        // A single References request is all that is sent, however many candidates are compared.
        EXPECT_EQ(Strings({"References"}), operations());
        const Strings normal = lines(tag, 1);
        ASSERT_FALSE(normal.empty());
        // Each source that gives a match here has three relations. Where nothing matches, every
        // candidate is a miss, so the count equals the misses: 3 for 0ABCD with type 3, and 1 for
        // EVA volume 0300.
        EXPECT_EQ(0u, normal[0].find("Sync objects size [" + std::to_string(c.result == 0 ? 3 : c.misses) +
                                     "] for source dev [" + c.source + "]"));
        if (c.result == 0) {
            EXPECT_EQ(c.target, dev(target));
            EXPECT_EQ(c.target, ends(sync).second);
            // One line for the size, one for each miss and one for the match: type 7 on 0200 gives
            // 2 + 2 = 4 lines. Without a match the last of these falls away, hence misses + 1
            // below.
            EXPECT_EQ(c.misses + 2, normal.size());
        } else {
            EXPECT_EQ("untouched", sync);
            EXPECT_EQ("untouched", target);
            EXPECT_EQ(Strings({"No sync paths of copy type [" + std::to_string(c.copyType) + "] reported for source [" +
                               c.source + "]"}),
                      lines(tag, -1));
            EXPECT_EQ(c.misses + 1, normal.size());
        }
        // A candidate passed over is shown with its own path.
        for (std::size_t i = 1; i <= c.misses; ++i) {
            const std::string line = normal[i];
            EXPECT_EQ(0u, line.find("Sync Path [")) << line;
            EXPECT_EQ(std::string::npos, line.find("untouched")) << line;
        }
    }
}

TEST_F(ReplicasTest, TwoTargetsOfOneNameKeepTheLater) {
    OmCimConnection& conn = connect("root/eva");
    std::map<std::string, std::string> targets;
    // At least two targets carry the label and share one Name, which is the map key. The later one
    // overwrites the earlier, so a single entry is left and it leads to 0203.
    EXPECT_EQ(0, util.GetAllSyncPathFromSource(conn, evaVolume("0200"), "nightly", targets));
    ASSERT_EQ(1u, targets.size());
    EXPECT_EQ("6005-08B4-0010-1234-0000-9000-0203-0000", dev(targets["600508B40010123400009000020200000"]));
}

// ---------------------------------------------------------------------------
// The walks from a target

TEST_F(ReplicasTest, AReplicaLeadsToItsOnlySource) {
    struct Case {
        std::string what;
        std::string ns;
        std::string target;
        std::string givenSource;
        // Three results are possible: 0 for a source found, 1 for a target without relations, and
        // -1 for a relation that cannot be used or a failure.
        int fromTarget;         // GetSyncPathFromTarget
        int fromTargetAndSource;
        Strings errors;         // of GetSyncPathFromTarget
        Strings pairErrors;     // of GetSyncPathFromTargetAndSource
    };
    const std::string lsiTwo = lsiVolume("LSISSI_SnapshotVolume", "06");
    // 0ABD2 is refused as a target because its one relation has it as the source. For 0ABD3 the
    // methods differ: GetSyncPathFromTarget finds 0ABD2 and returns 0, while the call that also
    // names 0ABCD as the source returns -1.
    const std::vector<Case> cases = {
        {"a clone", kEmc, emcVolume("0ABCE"), emcVolume("0ABCD"), 0, 0, {}, {}},
        {"no relation", kEmc, emcVolume("0ABD4"), emcVolume("0ABCD"), 1, 1, {"No sync paths [" + wwn("0ABD4") + "]"},
         {"No sync paths [" + wwn("0ABD4") + "]"}},
        {"the given target is its relation's source", kEmc, emcVolume("0ABD2"), emcVolume("0ABCD"), -1, -1,
         {kAlreadyDeleted}, {kAlreadyDeleted}},
        {"the relation joins a third volume", kEmc, emcVolume("0ABD3"), emcVolume("0ABCD"), 0, -1, {},
         {"not the named source"}},
        {"two relations", "root/LsiArray13", lsiTwo, lsiVolume("LSISSI_StorageVolume", "03"), -1, -1,
         {"More than one sync path reported for target [60080e500023c73400000e9a4e5c1a06]"},
         {"More than one sync path reported for target [60080e500023c73400000e9a4e5c1a06]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OmCimConnection& conn = connect(c.ns);
        std::string sync = "untouched", source = "untouched", name = "untouched";
        EXPECT_EQ(c.fromTarget, util.GetSyncPathFromTarget(conn, c.target, sync, source, name));
        EXPECT_EQ(c.errors, lines("SMIS::GetSyncPathFromTarget", -1));
        if (c.fromTarget == 0) {
            EXPECT_EQ(dev(c.target), ends(sync).second);
            EXPECT_EQ(ends(sync).first, dev(source));
            // wwn() knows only devices of the simulated VMAX. That is enough here, since the LSI
            // case ends with -1 and does not come this way.
            EXPECT_EQ(wwn(dev(source)), name);
        } else {
            EXPECT_EQ("untouched", sync);
            EXPECT_EQ("untouched", source);
            EXPECT_EQ("untouched", name);
        }

        // The log and the out text are reset so that the second method is judged by its own lines
        // and its own result.
        clear();
        sync = "untouched";
        EXPECT_EQ(c.fromTargetAndSource, util.GetSyncPathFromTargetAndSource(conn, c.target, c.givenSource, sync));
        // Each error line holds its expected text.
        const Strings pairLines = lines("SMIS::GetSyncPathFromTargetAndSource", -1);
        // The sizes have to agree before the loop, which uses one index for both lists.
        ASSERT_EQ(c.pairErrors.size(), pairLines.size()) << testing::PrintToString(pairLines);
        for (std::size_t i = 0; i < pairLines.size(); ++i)
            EXPECT_NE(std::string::npos, pairLines[i].find(c.pairErrors[i])) << pairLines[i];
        if (c.fromTargetAndSource == 0) {
            EXPECT_EQ(std::make_pair(dev(c.givenSource), dev(c.target)), ends(sync));
        } else {
            EXPECT_EQ("untouched", sync);
        }
    }
}

// ---------------------------------------------------------------------------
// Failures: a start that is no path, a connection without a client

TEST_F(ReplicasTest, FailuresGiveMinusOneAfterTheCatchLines) {
    OmCimConnection& connected = connect(kEmc);
    OmCimConnection unconnected;
    // Only the namespace is set and no connect follows, so the object knows where it would ask but
    // has no client to ask with.
    unconnected.m_Cimom.SetCimom([] {
        OmCimomParams p;
        p.m_NameSpace = kEmc;
        return p;
    }());
    struct Conn {
        const char* what;
        OmCimConnection* conn;
        std::string start;
    };
    // The second start is a valid path, so what fails there is the missing client and not the
    // parsing.
    const Conn conns[] = {{"a start that is no path", &connected, "not an object path"},
                          {"no client", &unconnected, emcVolume("0ABCD")}};
    for (const Conn& k : conns) {
        SCOPED_TRACE(k.what);
        std::string a = "untouched", b = "untouched", c = "untouched";
        std::map<std::string, std::string> m;
        // The calls run in the order written, as a braced list guarantees. They share their out
        // texts and the map, so one check after the loop shows that none of the six wrote to them.
        const std::vector<std::pair<std::string, int>> results = {
            {"SMIS::GetSyncPathFromSource", util.GetSyncPathFromSource(*k.conn, k.start, a, b, c)},
            {"SMIS::GetSyncPathFromSource", util.GetDelSyncPathFromSource(*k.conn, k.start, a, b, c, "")},
            {"SMIS::GetSyncPathFromSourceBySyncType", util.GetSyncPathFromSourceBySyncType(*k.conn, 4, k.start, a, b)},
            {"SMIS::GetAllSyncPathFromSource", util.GetAllSyncPathFromSource(*k.conn, k.start, "", m)},
            {"SMIS::GetSyncPathFromTarget", util.GetSyncPathFromTarget(*k.conn, k.start, a, b, c)},
            {"SMIS::GetSyncPathFromTargetAndSource", util.GetSyncPathFromTargetAndSource(*k.conn, k.start, k.start, a)},
        };
        for (const auto& [tag, result] : results) {
            SCOPED_TRACE(tag);
            EXPECT_EQ(-1, result);
            EXPECT_TRUE(cap.contains(tag, "SMISSnapUtil/CimUtil: ")) << cap.dump();
        }
        EXPECT_EQ("untouched", a);
        EXPECT_EQ("untouched", b);
        EXPECT_EQ("untouched", c);
        EXPECT_TRUE(m.empty());
        // Without this the catch lines of the first round would satisfy the checks of the second.
        cap.clear();
    }
    // The start that is no path also reaches no request, although that connection works.
    EXPECT_EQ(Strings(), operations());

    // GetSyncPath asks the provider for an EMC pair: without a client, the empty path.
    const CIMObjectPath sync = util.GetSyncPath(unconnected, kEmc, "", CIMObjectPath(String(emcVolume("0ABCD"))),
                                                CIMObjectPath(String(emcVolume("0ABCE"))));
    EXPECT_EQ("", sync.toString().str());
    EXPECT_TRUE(cap.contains("SMIS::GetSyncPath", "Caught Exception")) << cap.dump();
}

}  // namespace

}  // namespace om_cim_util_replicas_test
