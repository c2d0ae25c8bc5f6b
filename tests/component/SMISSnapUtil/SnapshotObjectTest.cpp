// The snapshot object on an in-process smis-sim: its fields and setters,
// error reporting, the frame of its operations (field check, connection,
// nothing let out, disconnection), and the replica road PrepareSnap /
// SnapCreate on every vendor's shipped fixture, with the replica creation
// commands underneath, seen from the request log, the provider's
// repository and the trace lines. Job watches run on the virtual host sleep.
#include "OmSmisConfig.h"
#include "OmSmisSnapshot.h"
#include "ReplicaPairTest.h"

#include <smissim/EmcSanModel.h>
#include <smissim/Jobs.h>
#include <smissim/Replication.h>

#include <simarray/control.h>
#include <simarray/model.h>
#include <simarray/store.h>

#include <host/LuUtils.h>
#include <host/OMPlatformInfo.h>
#include <host/SnapInfo.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <smissim/Fixtures.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace snapshot_object_test {

using namespace Pegasus;
using OM_SMIS_SNAP::Snapshot;

namespace {

// These credentials go to the ReplicaPairTest constructor, so the tests here don't pass a user or
// password themselves.
const char kUser[] = "snap-user";
const char kPassword[] = "Sn4p-Pw-77";
// System name passed with root/ibm throughout. A test that loads a second IBM cluster uses this
// constant for the first one and checks that it does not turn up where the second was asked for.
const char kCluster[] = "0000020060C14A2C";
// Source volume of the root/ibm cases. The text holds capital letters, and one test relies on that
// to get a different spelling by lowering it. After the extra lookup fixture is loaded, both
// clusters have a volume with this identifier.
const char kV16[] = "60050768018106A4A800000000000010";

using Strings = std::vector<std::string>;

// Google Test builds a new fixture object for each TEST_F, so no test sees the replicas, faults or
// scripts of another through its members. Tests that loop over cases do share one provider, and
// either count relative to the round's start or rebuild the provider between rounds.
class SnapshotTest : public smistest::ReplicaPairTest {
protected:
    SnapshotTest() : ReplicaPairTest(kUser, kPassword) {}

    // Job polls only; the copy polls stay as the provider has them.
    void options(std::uint32_t jobPolls) {
        // Reads the options in force, changes one field and writes the whole set back, because a
        // freshly built ProviderOptions would also reset the fields that are not meant to change.
        smissim::ProviderOptions o = provider->options();
        o.jobPolls = jobPolls;
        provider->setOptions(o);
    }

    // Counts exact matches of the operation name in the server's log, so the result covers what
    // was logged since the last clear().
    std::size_t methodCalls(const char* method) {
        const Strings ops = server->log().operations();
        return static_cast<std::size_t>(std::count(ops.begin(), ops.end(), method));
    }
    // Scans the whole log, so the last match wins. The entry is copied to a static, which keeps
    // the pointer usable after the log is cleared, but the next matching call overwrites what an
    // earlier pointer shows. Without a match the answer is null.
    const smissim::LoggedRequest* lastCall(const char* method) {
        static smissim::LoggedRequest found;
        bool any = false;
        for (const auto& e : server->log().entries())
            if (e.operation == method) found = e, any = true;
        return any ? &found : nullptr;
    }
    // A parameter that was not sent gives null, while one sent without a value gives an entry with
    // isNull set. Tests that care about the difference check the pointer first. The pointer refers
    // into r and lives no longer than it.
    static const smissim::LoggedParam* param(const smissim::LoggedRequest& r, const char* name) {
        for (const auto& p : r.params)
            if (p.name == name) return &p;
        return nullptr;
    }
    // Looks in the provider's repository directly instead of through a CIM request, so the check
    // adds nothing to the request log and still works while logins are being refused.
    bool exists(const std::string& ns, const CIMObjectPath& p) {
        return provider->withRepository(
            [&](smissim::Repository& repo) { return repo.findInstance(CIMNamespaceName(ns), p) != nullptr; });
    }
    // Counts by the CIM base class, so that one helper serves all the vendors' namespaces. Tests
    // compare the count with one taken earlier and do not expect an absolute number, since
    // relations may already be there.
    std::size_t replicasOf(const std::string& ns) {
        return provider->withRepository([&](smissim::Repository& repo) {
            return repo.instancesOf(CIMNamespaceName(ns), CIMName("CIM_Synchronized")).size();
        });
    }
};

// The first half runs operations on an object that has an array but no snapshot information. The
// second half checks the setters by themselves, with no operation run.
TEST_F(SnapshotTest, NewObjectSendsNothingUntilItsFieldsAreSetAndSettersKeepWhatThePartsSay) {
    Snapshot s;
    attach(s, "root/ibm", kCluster);
    server->log().clear();
    // The answer 2 is also left in m_Status, so a caller that looks at the object later sees the
    // same failure.
    EXPECT_EQ(2, s.PrepareSnap());
    EXPECT_EQ(2, s.m_Status);
    EXPECT_EQ(6, s.SnapCreate());
    EXPECT_TRUE(cap.contains("Device not ready for snapshot"));
    EXPECT_EQ(0, s.UnprepareSnap());
    // One count after three operations: neither the two that fail nor UnprepareSnap, which answers
    // 0, has sent anything.
    EXPECT_EQ(0u, requests());

    struct PortCase {
        short port;
        std::string text;
    };
    // Port 0 and a negative port both become the text "5988", while a positive one is kept: 5989
    // gives "5989". A fresh object per case keeps one port from showing through in the next.
    for (const PortCase& c : {PortCase{0, "5988"}, PortCase{-1, "5988"}, PortCase{5989, "5989"}}) {
        Snapshot fresh;
        OM_SMIS_SNAP::OmArrayParams a;
        a.m_Port = c.port;
        a.m_SystemName = "sys";
        fresh.SetArrayInfo(a);
        EXPECT_EQ(c.text, fresh.m_Connection.m_Cimom.GetPort()) << c.port;
    }
    Snapshot named;
    OM_SMIS_SNAP::OmArrayParams a;
    a.m_SystemName = "array-1";
    named.SetArrayInfo(a);
    // The snapshot parameters leave their system name empty. SetSnapInfo then keeps "array-1" from
    // the array parameters, whereas SetArrayInfo below takes an empty name as it stands, so the
    // two setters treat an empty name differently.
    OM_SMIS_SNAP::OmSnapParams p;
    p.snapName = "n";
    named.SetSnapInfo(p);
    EXPECT_EQ("array-1", named.m_SystemName) << "an empty snapshot system name keeps it";
    a.m_SystemName = "";
    named.SetArrayInfo(a);
    EXPECT_EQ("", named.m_SystemName) << "an empty array system name empties it";
}

// An operation the object's fields do not allow fails before any request,
// and its failure says why: code 650009 and "<operation>: <why>".
TEST_F(SnapshotTest, AnOperationItsFieldsDoNotAllowFailsWithACodeAndAText) {
    struct Case {
        const char* op;
        std::function<int(Snapshot&)> run;
        int result;
        const char* why;
    };
    // Declared before the cases because the GetSyncPathFromSource lambda captures it by reference,
    // and it must outlive the loop that runs that lambda.
    std::map<std::string, std::string> targets;
    // Each operation has its own failure result, so a caller cannot test for one common value:
    // GetSnapStatus fails with 0, the value UnprepareSnap gives as its answer in the test above.
    // SnapCreate is also the one with a different reason, as it asks for a preparation first.
    const std::vector<Case> cases = {
        {"PrepareSnap", [](Snapshot& s) { return s.PrepareSnap(); }, 2, "Invalid Parameters"},
        {"SnapCreate", [](Snapshot& s) { return s.SnapCreate(); }, 6, "Device not ready for snapshot"},
        {"SnapRestore", [](Snapshot& s) { return s.SnapRestore(0); }, 23, "Invalid Parameters"},
        {"SnapSyncOp", [](Snapshot& s) { return s.SnapSyncOp(4, false); }, 23, "Invalid Parameters"},
        {"GetSnapStatus", [](Snapshot& s) { return s.GetSnapStatus(); }, 0, "Invalid Parameters"},
        {"CheckArrayExistence", [](Snapshot& s) { return s.CheckArrayExistence(); }, 1, "Invalid Parameters"},
        {"MapSnap", [](Snapshot& s) { return s.MapSnap(); }, 1, "Invalid Parameters"},
        {"SnapDelete", [](Snapshot& s) { return s.SnapDelete(); }, 21, "Invalid Parameters"},
        {"GetSyncPathFromSource",
         [&targets](Snapshot& s) { return s.GetSyncPathFromSource(targets, false, ""); }, -1, "Invalid Parameters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        Snapshot s;
        // The system name is empty and no snapshot information is set, so the operations lack
        // fields they need. The server is reachable all the same, which makes the zero requests
        // below a result of the field check and not of a lost connection.
        attach(s, "root/ibm", "");
        server->log().clear();
        EXPECT_EQ(c.result, c.run(s));
        EXPECT_EQ(650009, s.m_LastError);
        EXPECT_EQ(std::string("Snapshot::") + c.op + ": " + c.why, s.m_LastErrorMsg);
        EXPECT_EQ(0u, requests());
    }
}

TEST_F(SnapshotTest, SetErrorMsgLogsStoresAndSetsTheHostErrorOnlyThroughATable) {
    // No descriptor and no table are set here, so the message can reach just the trace and the
    // object's own two fields.
    Snapshot bare;
    bare.setErrorMsg(77, "boom");
    EXPECT_EQ(1u, cap.count("ErrorCode 77: ErrorMsg = boom"));
    EXPECT_EQ(77, bare.m_LastError);
    EXPECT_EQ("boom", bare.m_LastErrorMsg);

    // From the checks below, a row holds the vendor's code, the object's code, the host's code and
    // a text. The all-zero row ends the table. The row with vendor code 7 stands behind it on
    // purpose, to show that the search stops there.
    static const OM_SMIS_SNAP::OmSmisErrorRow kTable[] = {
        {5, 650002, 1001, "name exists"}, {6, 650004, 4, nullptr}, {0, 0, 0, nullptr}, {7, 650010, 1002, "hidden"}};
    struct Case {
        int code;
        int hostCode;  // 0: the host error stays unset
    };
    // Three outcomes: 650002 has a row and sets host code 1001; 650004 has a row with host code 4,
    // yet the host error stays unset; 650010 stands behind the end row and is not found. The
    // object's own code is set in all three cases.
    for (const Case& c : {Case{650002, 1001}, Case{650004, 0}, Case{650010, 0}}) {
        OMSO::HostSnapInfo host("snap");
        Snapshot s;
        s.SetSnapInfo(&host);
        s.SetErrorTable(kTable);
        s.setErrorMsg(c.code, "text");
        EXPECT_EQ(c.hostCode, host.errorCode()) << c.code;
        EXPECT_EQ(c.code, s.m_LastError);
    }
    Snapshot t;
    t.SetErrorTable(kTable);
    // The starting text shows that the lookup overwrites it: first with the row's text, then, for
    // the row whose text is null, with an empty string and not the text left from the call before.
    std::string message = "old";
    EXPECT_EQ(650002, t.GetVendorSmisErrorCode(5, &message));
    EXPECT_EQ("name exists", message);
    EXPECT_EQ(650004, t.GetVendorSmisErrorCode(6, &message));
    EXPECT_EQ("", message);
    EXPECT_EQ(-1, t.GetVendorSmisErrorCode(7, &message)) << "rows after the end row are not searched";
    // This object was never given a table, and the lookup answers -1 for that just as it does for
    // a code that is not in one.
    EXPECT_EQ(-1, bare.GetOmSmisErrorCode(650002));
}

TEST_F(SnapshotTest, PrepareCreateReplicaResolvesNamesIntoPaths) {
    OmCimConnection& conn = connect("root/ibm");
    SmisAction a;
    // The list starts with an entry so that a failure can be told from one that clears or extends
    // it: three parameters are too few, and "keep" must be all that is left. The fourth, the
    // source volume, is the least that succeeds in this file.
    Strings out{"keep"};
    EXPECT_FALSE(a.PrepareCreateReplica(conn, {kCluster, "n", "4"}, out));
    EXPECT_EQ(Strings{"keep"}, out);
    EXPECT_TRUE(cap.contains("create: insufficient params specified"));

    out.clear();
    std::string lower = kV16;
    // The volume must be found although its identifier is spelled in small letters here and in
    // capitals in the constant, so the comparison cannot depend on case.
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    ASSERT_TRUE(a.PrepareCreateReplica(conn, {kCluster, "n", "4", lower, "null"}, out));
    // Five names went in and six entries come out: position 0 is the configuration service, 3 the
    // source volume, 4 the setting and 5 the target pool. An entry that was not chosen is the word
    // "null", not an empty string, and CreateReplica is given the list in this order.
    ASSERT_EQ(6u, out.size());
    EXPECT_NE(std::string::npos, out[0].find("StorageConfigurationService"));
    EXPECT_NE(std::string::npos, out[3].find("IBMTSSVC_StorageVolume"));
    EXPECT_EQ("null", out[4]);

    out.clear();
    // Both an unknown volume and an unknown setting fail the whole preparation. The list was
    // cleared before, so its being empty after both calls shows that no half-filled result is
    // handed out.
    EXPECT_FALSE(a.PrepareCreateReplica(conn, {kCluster, "n", "4", "NO-SUCH-UUID"}, out));
    EXPECT_TRUE(cap.contains(" LUN UUID NO-SUCH-UUID not found"));
    EXPECT_FALSE(a.PrepareCreateReplica(conn, {kCluster, "n", "4", kV16, "no-such-setting"}, out));
    EXPECT_TRUE(out.empty());
}

TEST_F(SnapshotTest, CreateReplicaSendsTypedParametersAndJudgesItsJob) {
    OmCimConnection& conn = connect("root/ibm");
    SmisAction a;
    std::string target = "untouched";
    // An empty list is refused with 5 before anything is sent, and the caller's target string
    // keeps its old value.
    EXPECT_EQ(5, a.CreateReplica(conn, {}, target));
    EXPECT_EQ(0u, requests());
    EXPECT_EQ("untouched", target);

    Strings prepared;
    // The name is left empty on purpose: the request must then carry ElementName as a null
    // parameter, which the loop below checks.
    ASSERT_TRUE(a.PrepareCreateReplica(conn, {kCluster, "", "4", kV16}, prepared));
    struct Case {
        std::uint32_t jobPolls;  // 0: no job; huge: never ends within the watch
        std::int16_t opType;
        int result;
    };
    // A job that never ends within the watch: the give-up's code, 650013.
    for (const Case& c : {Case{0, 0, 0}, Case{2, 0, 0}, Case{1000, 25, 650013}}) {
        SCOPED_TRACE(c.jobPolls);
        options(c.jobPolls);
        a.SetOpType(c.opType);
        server->log().clear();
        target.clear();
        EXPECT_EQ(c.result, a.CreateReplica(conn, prepared, target));
        EXPECT_FALSE(target.empty());
        const smissim::LoggedRequest* r = lastCall("CreateReplica");
        ASSERT_NE(nullptr, r);
        ASSERT_NE(nullptr, param(*r, "ElementName"));
        EXPECT_TRUE(param(*r, "ElementName")->isNull);
        EXPECT_EQ("uint16", param(*r, "CopyType")->type);
        EXPECT_TRUE(param(*r, "TargetSettingGoal")->isNull);
        ASSERT_NE(nullptr, param(*r, "TargetPool"));
        // The pool is expected to be null for operation type 25 whatever was prepared, and for the
        // other types exactly when position 5 of the prepared list is the word "null".
        EXPECT_EQ(c.opType == 25 || prepared[5] == "null", param(*r, "TargetPool")->isNull);
    }
}

TEST_F(SnapshotTest, CopyTypeSupportIsAskedOfTheWholeNamespace) {
    OmCimConnection& conn = connect("root/ibm");
    SmisAction a;
    // Without a copy type the question is refused with 650009 and no request is sent. An unknown
    // system is a different failure, 650015.
    EXPECT_EQ(650009, a.IsCopyTypeSupported(conn, {kCluster}));
    EXPECT_EQ(0u, requests());
    EXPECT_EQ(650015, a.IsCopyTypeSupported(conn, {"NO-SUCH-SYSTEM", "4"}));
    EXPECT_EQ(0, a.IsCopyTypeSupported(conn, {kCluster, "4"}));
}

TEST_F(SnapshotTest, EveryVendorsSnapshotIsPreparedAndCreatedOnce) {
    struct Case {
        std::string ns, system, source;
        int op;
    };
    // The last number is the operation, 4 or 5, which the request carries as its copy type. The
    // IBM source is used twice in a row, so the second round starts with the first round's replica
    // already there.
    const std::vector<Case> cases = {
        {"root/ibm", kCluster, kV16, 4},
        {"root/ibm", kCluster, kV16, 5},
        {"root/tpd", "3PAR-1400123", "60002AC0000000000000006500001234", 4},
        {"root/eva", "5000-1FE1-5000-A9F0", "600508B40010123400009000012300000", 4},
        {"root/LsiArray13", "60080e500023c7340000", "60080e500023c73400000e9a4e5c1a01", 4},
        {"root/eternus", "ET092DCU#4601234567", "600000E00D2A0000002A123400100000", 5},
        {"root/emc", "SYMMETRIX-+-000194900123", "60000970000194900123533030303141", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ns + " op " + std::to_string(c.op));
        // With no job polls the creation is answered at once, so the replica count below can be
        // compared without waiting for a job.
        options(0);
        const std::size_t before = replicasOf(c.ns);
        Snapshot s;
        attach(s, c.ns, c.system);
        snapInfo(s, c.source, c.op);
        ASSERT_EQ(1, s.PrepareSnap());
        // Preparing twice must give the same answer as preparing once and must not spoil the
        // creation that follows.
        ASSERT_EQ(1, s.PrepareSnap()) << "a second preparation";
        EXPECT_FALSE(s.m_ServicePath.empty());
        ASSERT_EQ(5, s.SnapCreate());
        EXPECT_EQ(5, s.m_Status);
        EXPECT_FALSE(s.m_TargetDevPath.empty());
        EXPECT_FALSE(s.m_TargetDev.empty());
        EXPECT_EQ(before + 1, replicasOf(c.ns));
        // A preparation serves one creation. The second call answers 6, the result SnapCreate
        // gives when nothing was prepared, and does not make another replica.
        EXPECT_EQ(6, s.SnapCreate()) << "again";
        EXPECT_FALSE(s.m_Connection.HasClient()) << "disconnected";
    }
}

// On the simulated SAN (root/emc backed by the array's state): a clone and a
// snapshot of a seeded device become copy sessions of the array.
TEST_F(SnapshotTest, OnTheSimulatedSanTheReplicaIsACopySessionOfTheArray) {
    const char* array = "000197900321";
    std::string t = (std::filesystem::temp_directory_path() / "om-snapobj-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, which is why the path is built
    // in a modifiable string and copied to dir afterwards.
    ASSERT_NE(nullptr, mkdtemp(t.data()));
    const std::string dir = t;
    auto store = std::make_unique<simarray::Store>(dir + "/state");
    // The state is seeded before the model is attached to the store's directory, so the array and
    // its one device are there from the start.
    simarray::Controller(*store).seed(nlohmann::json::parse(
        R"({"arrays": [{"symmId": "000197900321", "model": "VMAX-1SE", "devices": [{"name": "0ABCD"}]}]})"));
    auto san = smissim::EmcSanModel::attach(*provider, store->dir());
    std::string wwn = simarray::deviceWwn(array, "0ABCD");
    std::transform(wwn.begin(), wwn.end(), wwn.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Reads the store anew on each call, so it shows what the creation left in the array's state
    // and not a copy from before.
    auto sessions = [&] {
        Strings out;
        const simarray::State state = store->read();
        const simarray::Array* a = state.findArray(array);
        for (const auto& p : a->snapPairs) out.push_back(p.source + " type " + std::to_string(p.type));
        return out;
    };
    Strings want;
    // Operation 5 must become a session of type 0 and operation 4 one of type 16. The expected
    // list grows with each round, so the second comparison also shows that the first session is
    // still there, ahead of the new one.
    for (const auto& [op, type] : {std::pair<int, int>{5, 0}, std::pair<int, int>{4, 16}}) {
        SCOPED_TRACE(op);
        Snapshot s;
        attach(s, "root/emc", std::string("SYMMETRIX-+-") + array);
        snapInfo(s, wwn, op);
        ASSERT_EQ(1, s.PrepareSnap()) << cap.dump();
        ASSERT_EQ(5, s.SnapCreate()) << cap.dump();
        EXPECT_FALSE(s.m_TargetDev.empty());
        want.push_back("0ABCD type " + std::to_string(type));
        EXPECT_EQ(want, sessions());
    }
    // The model is released before its directory is removed, so that it does not outlive the files
    // it works on. The error_code form of remove_all does not throw, so a failed cleanup does not
    // fail the test.
    san.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST_F(SnapshotTest, PrepareSnapFailsForAMissingStrictDiskGroupOrSource) {
    struct Case {
        std::string ns, system, source;
        int op;
        bool strict;
        int result;
        int code;
    };
    // Strict is combined with an empty disk group name. IBM, LSI and MD arrays then fail with
    // 60552 for operation 4. The EVA fails so for operation 5 but passes for 4, and 3PAR passes
    // for 4. The last case is not strict and has an unknown source, which gives 60542 instead, so
    // the two causes stay apart.
    const std::vector<Case> cases = {
        {"root/ibm", kCluster, kV16, 4, true, 2, 60552},
        {"root/eva", "5000-1FE1-5000-A9F0", "600508B40010123400009000012300000", 5, true, 2, 60552},
        {"root/eva", "5000-1FE1-5000-A9F0", "600508B40010123400009000012300000", 4, true, 1, 0},
        {"root/tpd", "3PAR-1400123", "60002AC0000000000000006500001234", 4, true, 1, 0},
        {"root/LsiArray13", "60080e500023c7340000", "60080e500023c73400000e9a4e5c1a01", 4, true, 2, 60552},
        {"root/DCIM/MDStorageArray13", "6782bcb00043a47b0000", "6782bcb00043a47b000003ee5329ab01", 4, true, 2, 60552},
        {"root/ibm", kCluster, "60050768018106A4A8000000000000EE", 4, false, 2, 60542},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ns + " " + c.source);
        Snapshot s;
        attach(s, c.ns, c.system);
        snapInfo(s, c.source, c.op, "", c.strict);
        EXPECT_EQ(c.result, s.PrepareSnap());
        EXPECT_EQ(c.code, s.m_LastError);
    }
}

// Two arrays behind one provider (the IBM SVC lookup fixtures' second
// cluster, the ETERNUS population's second array, a second 3PAR array): the
// source is looked up among the named array's volumes only.
TEST_F(SnapshotTest, PrepareSnapTakesItsSourceFromTheNamedArrayOnly) {
    const std::string fixtures = SMIS_FIXTURES_DIR;
    // The files are added to what the provider already holds, which puts a second array next to
    // the first in each of the three namespaces.
    for (const char* file : {"/lookups/20-ibm-svc.json", "/eternus/40-candidates.json", "/systems/30-3par.json"})
        smissim::loadFixtureFile(*provider, fixtures + file);
    struct Case {
        std::string ns, system, source;
        std::string owner;  // SystemName of the source found; "" none
    };
    // The last case has a system name that is the beginning of another: "3PAR-140012" against
    // "3PAR-1400123". Matching by prefix or containment would take the other array's volume, so
    // the expected owner is empty.
    const std::vector<Case> cases = {
        {"root/ibm", "0000020060C14B3D", kV16, "0000020060C14B3D:0"},  // a namesake of the first cluster's
        {"root/eternus", "ET103ACU#4612000001", "600000E00D2B0000002B123401010000", ""},  // only ET092 has it
        {"root/eternus", "ET103ACU#4612000001", "600000E00D2B0000002B123405000000", "ET103ACU#4612000001"},
        {"root/tpd", "3PAR-140012", "60002AC0000000000000006500001234", ""},  // of 3PAR-1400123
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system + " " + c.source);
        Snapshot s;
        attach(s, c.ns, c.system);
        snapInfo(s, c.source, 4);
        const int result = s.PrepareSnap();
        // When the preparation found no source the path stays a default one, and reading its
        // SystemName gives an empty string. That equals the empty owner of those cases, so one
        // comparison serves both outcomes.
        CIMObjectPath found;
        if (!s.m_SourceDevPath.empty()) found = CIMObjectPath(String(s.m_SourceDevPath));
        EXPECT_EQ(c.owner, OmCimUtil().GetPropByObjPath(found, "SystemName"));
        if (c.owner.empty()) {
            EXPECT_EQ(2, result);
            EXPECT_EQ(60542, s.m_LastError);
        } else {
            EXPECT_EQ(1, result) << s.m_LastError << " " << s.m_LastErrorMsg;
        }
    }
}

// A strict disk group is the named cluster's pool of that name, not the
// first cluster's namesake: the replica is asked of the second cluster's
// service with its pool, and no method request names the first cluster.
TEST_F(SnapshotTest, AStrictDiskGroupIsTheNamedClustersPool) {
    smissim::loadFixtureFile(*provider, std::string(SMIS_FIXTURES_DIR) + "/lookups/20-ibm-svc.json");
    const std::string second = "0000020060C14B3D";
    Snapshot s;
    attach(s, "root/ibm", second);
    snapInfo(s, kV16, 4, "mdiskgrp0", true);
    ASSERT_EQ(1, s.PrepareSnap()) << s.m_LastErrorMsg;
    // The preparation may read objects of both clusters, so its requests are dropped and the loop
    // looks at the creation alone.
    server->log().clear();
    ASSERT_EQ(5, s.SnapCreate()) << s.m_LastErrorMsg;
    std::size_t pools = 0;
    for (const auto& r : server->log().entries()) {
        // Skips everything but method calls: the rule is about what the provider is asked to do,
        // and a plain read may name either cluster.
        if (!r.extrinsic) continue;
        EXPECT_EQ(std::string::npos, r.object.find(kCluster)) << r.object;
        for (const auto& p : r.params) {
            EXPECT_EQ(std::string::npos, p.value.find(kCluster)) << p.name << " " << p.value;
            if (p.name != "TargetPool") continue;
            ++pools;
            EXPECT_NE(std::string::npos, p.value.find("StoragePool-" + second + "-0")) << p.value;
        }
    }
    // Without this count the test would pass if no TargetPool had been sent at all, since the
    // check on its value stands inside the loop.
    EXPECT_EQ(1u, pools);
}

TEST_F(SnapshotTest, FrameAnswersTheFailureResultWhenConnectingOrACalleeFails) {
    Snapshot refused;
    // The last argument makes the connection fail. The error code is then 3 and the text names the
    // operation, while the result is the same 2 that a failed field check gives.
    attach(refused, "root/ibm", kCluster, true);
    snapInfo(refused, kV16, 4);
    EXPECT_EQ(2, refused.PrepareSnap());
    EXPECT_EQ(3, refused.m_LastError);
    EXPECT_EQ("Snapshot::PrepareSnap: Connection to CIMOM failed", refused.m_LastErrorMsg);

    Snapshot s;
    attach(s, "root/ibm", kCluster);
    snapInfo(s, kV16, 4);
    // The hook throws while the operation is running. The exception must not come out of
    // PrepareSnap, which answers its usual failure 2 and still closes the connection.
    s.SetCommandHook([](const char*) { throw std::runtime_error("callee failed"); });
    EXPECT_EQ(2, s.PrepareSnap());
    EXPECT_FALSE(s.m_Connection.HasClient());
    s.SetCommandHook(nullptr);
    // The object must be usable again after the failure. The preparation also has to succeed here,
    // because an unprepared SnapCreate answers 6 as well and would hide what the next hook does.
    ASSERT_EQ(1, s.PrepareSnap());
    // Throws an int, which a handler for std::exception does not catch, so the operation has to
    // stop exceptions of other types too.
    s.SetCommandHook([](const char*) { throw 42; });
    EXPECT_EQ(6, s.SnapCreate());
    EXPECT_FALSE(s.m_Connection.HasClient());
}

}  // namespace

namespace {

TEST_F(SnapshotTest, HpEvaReplicaGoalCarriesTheAllocationPolicy) {
    const char kEvaSource[] = "600508B40010123400009000012300000";
    struct Case {
        const char* policy;     // HPEVA_SNAPSHOT_ALLOCATION_POLICY, null: absent
        const char* noSetting;  // HPEVA_NO_STORAGE_SETTING, null: absent
        const char* goalEnd;    // null: a null goal
    };
    // Without a policy the goal is FULLY_ALLOCATED, the same as with "1"; "0" gives ON_DEMAND.
    // With the no-setting switch on, no goal is sent.
    for (const Case& c : {Case{nullptr, nullptr, "FULLY_ALLOCATED"}, Case{"0", nullptr, "ON_DEMAND"},
                          Case{"1", nullptr, "FULLY_ALLOCATED"}, Case{nullptr, "1", nullptr}}) {
        SCOPED_TRACE(std::string(c.policy ? c.policy : "-") + "/" + (c.noSetting ? c.noSetting : "-"));
        // Each round needs a new provider, since a replica left from the round before would
        // already fix the policy and the goal would be null for the wrong reason. The settings are
        // written after this and before the connection is made.
        ProviderTest::TearDown();
        ProviderTest::SetUp();
        if (c.policy) OMPlatformInfo::setValue(OmSmisConfig::HostmodSection(), "HPEVA_SNAPSHOT_ALLOCATION_POLICY", c.policy);
        if (c.noSetting) OMPlatformInfo::setValue(OmSmisConfig::HostmodSection(), "HPEVA_NO_STORAGE_SETTING", c.noSetting);
        OmCimConnection& conn = connect("root/eva");
        SmisAction a;
        Strings prepared;
        ASSERT_TRUE(a.PrepareCreateReplica(conn, {"5000-1FE1-5000-A9F0", "s1", "4", kEvaSource}, prepared));
        std::string target;
        server->log().clear();
        ASSERT_EQ(0, a.CreateReplica(conn, prepared, target));
        const smissim::LoggedRequest* r = lastCall("CreateReplica");
        ASSERT_NE(nullptr, r);
        const smissim::LoggedParam* goal = param(*r, "TargetSettingGoal");
        ASSERT_NE(nullptr, goal);
        if (c.goalEnd == nullptr) {
            EXPECT_TRUE(goal->isNull);
            // With the switch on, the goal is not looked up and then dropped: the association that
            // leads to the settings is not followed at all.
            EXPECT_EQ(0u, associatorsThrough("ElementSettingData"));
        } else {
            EXPECT_NE(std::string::npos, goal->value.find(c.goalEnd)) << goal->value;
            // An earlier replica of the same kind fixes the policy: no goal.
            server->log().clear();
            ASSERT_EQ(0, a.CreateReplica(conn, prepared, target));
            EXPECT_TRUE(param(*lastCall("CreateReplica"), "TargetSettingGoal")->isNull);
        }
    }
}

}  // namespace

namespace {


TEST_F(SnapshotTest, CreateReplicaAnswersByTheMethodAndItsJob) {
    OmCimConnection& conn = connect("root/ibm");
    SmisAction a;
    OMSO::HostSnapInfo host("snap");
    a.SetSnapInfo(&host);
    Strings prepared;
    ASSERT_TRUE(a.PrepareCreateReplica(conn, {kCluster, "r", "4", kV16}, prepared));
    const std::string made = prepared[3];  // any volume path names the target
    struct Case {
        nlohmann::json script;
        int result;
        bool target;
    };
    // The scripted output parameter that names the target. The cases that carry it must report a
    // target even when the job fails, and those without it must report none, even when the method
    // answers 0.
    const nlohmann::json out = {{{"name", "TargetElement"}, {"type", "reference"}, {"value", made}}};
    // A job that is terminated gives 1 and one that never ends gives 650013. A plain return value
    // comes back as it is, 0 or 4, and a CIM error comes back as its code, 1. The result and the
    // target are therefore independent: neither can be inferred from the other.
    const std::vector<Case> cases = {
        {{{"method", "CreateReplica"}, {"job", {{"ending", "done"}, {"polls", 1}}}, {"out", out}}, 0, true},
        {{{"method", "CreateReplica"}, {"job", {{"ending", "terminated"}, {"polls", 1}}}, {"out", out}}, 1, true},
        {{{"method", "CreateReplica"}, {"job", {{"ending", "never"}}}, {"out", out}}, 650013, true},
        {{{"method", "CreateReplica"}, {"returnValue", 0}}, 0, false},
        {{{"method", "CreateReplica"}, {"returnValue", 4}}, 4, false},
        {{{"method", "CreateReplica"}, {"cimError", {{"code", 1}, {"description", "boom"}}}}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.dump());
        script(c.script);
        std::string target;
        EXPECT_EQ(c.result, a.CreateReplica(conn, prepared, target));
        EXPECT_EQ(c.target, !target.empty()) << target;
    }
    // One descriptor is used for the whole series, so this is what remains after the last case and
    // not the outcome of a single one.
    EXPECT_EQ(4, host.errorCode()) << "an IBM SVC failure reaches the descriptor";
    EXPECT_EQ("Error code not found!", host.errorText());
    // The descriptor is declared after the action and so is destroyed first. Taking it out here
    // keeps the action from holding a pointer to a dead object.
    a.SetSnapInfo(nullptr);
}

TEST_F(SnapshotTest, ANamedPoolIsTheOneOfThatNameBeforeOneThatContainsIt) {
    // Two pools of the HP EVA system, in either order.
    const char* pool10 = R"({"class": "HPEVA_StoragePool", "properties": {"InstanceID": "5000-1FE1-5000-A9F0:DG10", "ElementName": "Pool10"}})";
    // The keys DG10 and DG1x are chosen so that neither contains the other. With a key of DG1, the
    // search for it in the resulting path would also succeed on DG10 and prove nothing.
    const char* pool1 = R"({"class": "HPEVA_StoragePool", "properties": {"InstanceID": "5000-1FE1-5000-A9F0:DG1x", "ElementName": "Pool1"}})";
    // A first-match search would pass by luck in one order, so both are run, each on a rebuilt
    // provider that does not keep the pools of the other.
    for (bool tenFirst : {true, false}) {
        ProviderTest::TearDown();
        ProviderTest::SetUp();
        const std::string fixture = std::string(R"({"namespace": "root/eva", "instances": [)") +
                                    (tenFirst ? pool10 : pool1) + "," + (tenFirst ? pool1 : pool10) + "]}";
        smissim::loadFixtureText(*provider, fixture, "pools");
        OmCimConnection& conn = connect("root/eva");
        SmisAction a;
        // "Pool1" must give DG1x even when Pool10, which contains it, comes first. "pool1" gives
        // the same pool, so case does not matter. "Pool" equals neither name, and the first pool
        // that contains it is taken: DG10 or DG1x, depending on the order.
        struct Case {
            const char* name;
            const char* poolKey;
        };
        // Containment alone takes the first pool of the provider's order.
        for (const Case& c : {Case{"Pool1", "DG1x"}, Case{"Pool", tenFirst ? "DG10" : "DG1x"}, Case{"pool1", "DG1x"}}) {
            SCOPED_TRACE(std::string(c.name) + (tenFirst ? " Pool10 first" : " Pool1 first"));
            Strings out;
            ASSERT_TRUE(a.PrepareCreateReplica(
                conn, {"5000-1FE1-5000-A9F0", "s", "4", "600508B40010123400009000012300000", "null", c.name}, out));
            EXPECT_NE(std::string::npos, out[5].find(c.poolKey)) << out[5];
        }
    }
}

TEST_F(SnapshotTest, LsiFamilyReplicasCarryTheNamespaceAndAFailureLeavesTheLockFree) {
    OmCimConnection& conn = connect("root/LsiArray13");
    SmisAction a;
    Strings prepared;
    ASSERT_TRUE(a.PrepareCreateReplica(conn, {"60080e500023c7340000", "l", "4", "60080e500023c73400000e9a4e5c1a01"}, prepared));
    // Position 0 is the service path; for this family it has to carry the namespace along with the
    // object.
    EXPECT_NE(std::string::npos, prepared[0].find("root/LsiArray13")) << prepared[0];

    // The method fails with a CIM error, so the creation leaves by its failure path, which is
    // where a lock could be left held.
    script({{"method", "CreateReplica"}, {"cimError", {{"code", 1}, {"description", "boom"}}}});
    std::string target;
    EXPECT_EQ(1, a.CreateReplica(conn, prepared, target));
    // The lock is free again: another thread takes it at once.
    std::thread([] { OmCriticalSectionLock hold(&SmisAction::m_Lock()); }).join();
}

TEST_F(SnapshotTest, CopyTypeSupportFollowsTheSynchronizationTypeTable) {
    // Every replication capability of the IBM SVC namespace is given the
    // case's SupportedSynchronizationType (a uint16, or a string).
    struct Case {
        CIMValue capability;
        std::string copyType;
        int result;
    };
    // Values 6 and 7 both allow copy type 4, and 8 allows 5 but not 4. The value 12 does not allow
    // 6. The string "6" does not allow 4 although the number 6 does, so a capability of the wrong
    // type counts as no support and is not converted.
    const std::vector<Case> cases = {
        {CIMValue(Uint16(6)), "4", 0}, {CIMValue(Uint16(7)), "4", 0},  {CIMValue(Uint16(8)), "5", 0},
        {CIMValue(Uint16(8)), "4", 1}, {CIMValue(Uint16(12)), "6", 1}, {CIMValue(String("6")), "4", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capability.toString().str() + " for " + c.copyType);
        // The instances are changed in place in the repository, all of them, because the question
        // goes to the whole namespace and a single unchanged capability could still answer it.
        provider->withRepository([&](smissim::Repository& repo) {
            for (const CIMInstance* i :
                 repo.instancesOf(CIMNamespaceName("root/ibm"), CIMName("CIM_StorageReplicationCapabilities"))) {
                CIMInstance* w = const_cast<CIMInstance*>(i);
                // An existing property is removed first, as Pegasus refuses to add a second one of
                // the same name and the new value may have another type. The check for
                // PEG_NOT_FOUND matters because that value is not a valid index to remove.
                const Uint32 at = w->findProperty(CIMName("SupportedSynchronizationType"));
                if (at != PEG_NOT_FOUND) w->removeProperty(at);
                w->addProperty(CIMProperty(CIMName("SupportedSynchronizationType"), c.capability));
            }
        });
        OmCimConnection& conn = connect("root/ibm");
        SmisAction a;
        EXPECT_EQ(c.result, a.IsCopyTypeSupported(conn, {kCluster, c.copyType}));
    }
}

TEST_F(SnapshotTest, ARefusedLoginFailsThePreparationWithoutBlamingTheSource) {
    Snapshot s;
    attach(s, "root/ibm", kCluster);
    snapInfo(s, kV16, 4);
    // The fault stays in force for the rest of the test: the second snapshot below sets none of
    // its own and meets the same refusal.
    server->faults().unauthorized(1000);
    EXPECT_EQ(2, s.PrepareSnap());
    // 60542 is the code for a source that was not found. A refused login must not be reported as
    // that, since nothing is known about the volume.
    EXPECT_NE(60542, s.m_LastError);

    // Nor the disk group: the host keeps the refusal.
    OMSO::HostSnapInfo host("snap");
    Snapshot strict;
    strict.SetSnapInfo(&host);
    // The descriptor is given to the object and to its connection, as these are separate setters.
    // The refusal, 60555, has to end up in it.
    strict.m_Connection.SetSnapInfo(&host);
    attach(strict, "root/ibm", kCluster);
    snapInfo(strict, kV16, 5, "mdiskgrp0", true);
    EXPECT_EQ(2, strict.PrepareSnap());
    EXPECT_NE(60552, strict.m_LastError);
    EXPECT_EQ(60555, host.errorCode());
    EXPECT_EQ(0u, methodCalls("CreateReplica"));
}

// A refused login before the creation's method is that refusal, on the
// method as on the questions before it: 60555 to the object and the host,
// never "no answer" (3), and nothing is sent.
TEST_F(SnapshotTest, ARefusedLoginBeforeTheCreationIsThatRefusal) {
    OMSO::HostSnapInfo host("snap");
    Snapshot s;
    s.SetSnapInfo(&host);
    s.m_Connection.SetSnapInfo(&host);
    attach(s, "root/eva", "5000-1FE1-5000-A9F0");
    snapInfo(s, "600508B40010123400009000012300000", 4);
    // The preparation runs while logins still work, so the refusal set afterwards meets SnapCreate
    // alone.
    ASSERT_EQ(1, s.PrepareSnap());
    server->faults().unauthorized(1000);
    EXPECT_EQ(6, s.SnapCreate());
    EXPECT_EQ(60555, s.m_LastError) << s.m_LastErrorMsg;
    EXPECT_EQ(60555, host.errorCode());
    EXPECT_EQ(0u, methodCalls("CreateReplica"));
}

// A creation names only a target it made: a failed one forgets the earlier
// snapshot's target, and one whose new target's Name cannot be read keeps
// that target's path alone and fails.
TEST_F(SnapshotTest, SnapCreateNamesOnlyATargetItMadeWithItsName) {
    OMSO::HostSnapInfo host("snap");
    Snapshot s;
    s.SetSnapInfo(&host);
    s.m_Connection.SetSnapInfo(&host);
    attach(s, "root/ibm", kCluster);
    snapInfo(s, kV16, 4);
    ASSERT_EQ(1, s.PrepareSnap());
    ASSERT_EQ(5, s.SnapCreate());
    // Keeps the first target's path, because the object is about to forget it and the test must
    // still show that this volume was not touched.
    const std::string earlier = s.m_TargetDevPath;
    ASSERT_FALSE(s.m_TargetDev.empty());

    ASSERT_EQ(1, s.PrepareSnap());
    // The scripted 5 fails the method without making a replica. Both target fields must then be
    // empty; if they kept the earlier values, the SnapDelete below would remove a good snapshot.
    // Instead it answers 21 and the earlier volume still exists.
    script({{"method", "CreateReplica"}, {"returnValue", 5}});
    EXPECT_EQ(6, s.SnapCreate());
    EXPECT_EQ("", s.m_TargetDevPath);
    EXPECT_EQ("", s.m_TargetDev);
    EXPECT_EQ(21, s.SnapDelete()) << "nothing named, nothing deleted";
    EXPECT_TRUE(exists("root/ibm", CIMObjectPath(String(earlier))));

    // The login refused right after the provider made the target.
    ASSERT_EQ(1, s.PrepareSnap());
    // The hook runs when the provider is about to carry out CreateReplica, so that request has
    // already passed its login and completes. The requests after it are refused, which leaves a
    // replica made and its Name unreadable.
    provider->setBeforeOperation([&](smissim::Repository&, const CimXml::Request& r) {
        if (r.op == CimXml::Operation::InvokeMethod && r.methodName == CIMName("CreateReplica"))
            server->faults().unauthorized(1000);
    });
    const std::size_t relations = replicasOf("root/ibm");
    EXPECT_EQ(6, s.SnapCreate());
    // The hook and the fault are both taken away before the checks. What is compared next is what
    // the failed creation left behind in the provider and in the object.
    provider->setBeforeOperation(nullptr);
    server->faults().clear();
    EXPECT_EQ(relations + 1, replicasOf("root/ibm")) << "the provider made it";
    // The path is the one trace of the new volume that the caller gets, so it must be set, differ
    // from the earlier one and point to an existing instance, while the name stays empty.
    ASSERT_FALSE(s.m_TargetDevPath.empty());
    EXPECT_NE(earlier, s.m_TargetDevPath);
    EXPECT_TRUE(exists("root/ibm", CIMObjectPath(String(s.m_TargetDevPath))));
    EXPECT_EQ("", s.m_TargetDev);
    EXPECT_EQ(60555, s.m_LastError);
    EXPECT_EQ(60555, host.errorCode());
    EXPECT_TRUE(cap.contains("delete that volume by its path")) << cap.dump();
}

}  // namespace

namespace {

// Every end of the creation's job reaches SnapCreate's text (its code stays
// the operation's): the job's state and the provider's words and error
// code, a job that never ended or ended without a state with the new target
// it leaves named by its path, a plain answer named as the method's, and a
// job started but named by none, about which nothing is asked: its outcome
// is unknown (code 3). The provider's relations show what is left.
TEST_F(SnapshotTest, SnapCreateCarriesEveryEndOfItsJob) {
    struct Vendor {
        const char* ns;
        const char* system;
        const char* source;
    };
    // One way for the creation to end: the scripted answer, the pieces its message must contain,
    // and what must be left afterwards. The pieces are searched for one by one, so their order in
    // the text is not checked.
    struct End {
        const char* what;
        nlohmann::json result;  // "method" added
        std::vector<std::string> says;
        bool targetLeft;  // the new target is left on the provider, and named
        int code;         // 0: any code but 3 (no answer)
    };
    // "handler" lets the provider really carry out the creation behind the scripted answer;
    // without it just the answer is given. That is why the two cases with 4096 differ: the same
    // message and code 3, but a new replica exists and must be named in one of them.
    const std::vector<End> ends = {
        {"failed",
         {{"handler", true},
          {"job", {{"ending", "failed"}, {"polls", 1}, {"errorCode", 33}, {"errorDescription", "pool_exhausted"}}}},
         {"CreateReplica on ", "ended Exception (state 10): pool_exhausted (error code 33)"}, false, 0},
        {"killed", {{"handler", true}, {"job", {{"ending", "killed"}, {"polls", 1}}}}, {"ended Killed (state 9)"}, false, 0},
        {"never ends", {{"handler", true}, {"job", {{"ending", "never"}, {"polls", 0}}}},
         {"did not end within its watch (state 4, Running)", "may be left on the array"}, true, 0},
        {"no JobState", {{"handler", true}, {"job", {{"ending", "noJobState"}, {"polls", 1}}}},
         {"ended without a JobState", "may be left on the array"}, true, 0},
        {"a plain 5", {{"returnValue", 5}}, {"CreateReplica on ", " answered 5"}, false, 0},
        {"4096 naming no job", {{"returnValue", 4096}, {"jobParameter", "none"}},
         {"CreateReplica on ", "the provider started a job and named none: outcome unknown"}, false, 3},
        // The provider made the target behind a job it named by none: the
        // outcome stays unknown and the target is named.
        {"4096 naming no job, the provider acting", {{"handler", true}, {"returnValue", 4096}, {"jobParameter", "none"}},
         {"CreateReplica on ", "the provider started a job and named none: outcome unknown"}, true, 3},
    };
    for (const Vendor& v : {Vendor{"root/ibm", kCluster, kV16},
                            Vendor{"root/tpd", "3PAR-1400123", "60002AC0000000000000006500001234"},
                            Vendor{"root/eva", "5000-1FE1-5000-A9F0", "600508B40010123400009000012300000"},
                            Vendor{"root/LsiArray13", "60080e500023c7340000", "60080e500023c73400000e9a4e5c1a01"}}) {
        for (const End& e : ends) {
            SCOPED_TRACE(std::string(v.ns) + ", " + e.what);
            // Switches off the provider's ordinary jobs, so that the job seen in a round is the
            // one its script describes.
            options(0);
            Snapshot s;
            attach(s, v.ns, v.system);
            snapInfo(s, v.source, 4);
            ASSERT_EQ(1, s.PrepareSnap()) << cap.dump();
            const std::size_t replicas = replicasOf(v.ns);
            nlohmann::json r = e.result;
            r["method"] = "CreateReplica";
            script(r);
            server->log().clear();
            EXPECT_EQ(6, s.SnapCreate());
            // rfind with position 0 can match at the very start only, so this tests that the
            // message begins with the operation's name.
            EXPECT_EQ(0u, s.m_LastErrorMsg.rfind("Snapshot::SnapCreate: ", 0)) << s.m_LastErrorMsg;
            for (const std::string& part : e.says)
                EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find(part)) << s.m_LastErrorMsg;
            if (e.code != 0) EXPECT_EQ(e.code, s.m_LastError) << s.m_LastErrorMsg;
            else EXPECT_NE(3, s.m_LastError) << s.m_LastErrorMsg;
            // The expected count follows what is really left: a round whose target stays adds one
            // relation, the others add none. The text and the provider's state are thus checked
            // against each other.
            EXPECT_EQ(replicas + (e.targetLeft ? 1 : 0), replicasOf(v.ns));
            if (e.targetLeft) {
                ASSERT_FALSE(s.m_TargetDevPath.empty());
                EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find(s.m_TargetDevPath)) << s.m_LastErrorMsg;
            }
            // Nothing is ever asked about an empty path.
            for (const auto& req : server->log().entries()) {
                EXPECT_FALSE(req.operation == "GetInstance" && req.object.empty()) << "request " << req.sequence;
                EXPECT_NE(5, req.cimStatus) << req.operation << " " << req.object;
            }
            // A provider in its shipped state for the next end.
            TearDown();
            SetUp();
        }
    }
}

TEST_F(SnapshotTest, SnapCreateTranslatesFailuresRetriesWhenAskedAndReadsA3ParTargetFromItsPath) {
    // The row translates the provider's answer 4 to code 650002 and host code 1001. Its text is
    // null, so the wording expected below does not come from this table.
    static const OM_SMIS_SNAP::OmSmisErrorRow kTable[] = {{4, 650002, 1001, nullptr}, {0, 0, 0, nullptr}};
    OMSO::HostSnapInfo host("snap");
    Snapshot s;
    s.SetSnapInfo(&host);
    s.SetErrorTable(kTable);
    attach(s, "root/ibm", kCluster);
    snapInfo(s, kV16, 4);
    ASSERT_EQ(1, s.PrepareSnap());
    script({{"method", "CreateReplica"}, {"returnValue", 4}});
    EXPECT_EQ(6, s.SnapCreate());
    EXPECT_EQ(650002, s.m_LastError);
    EXPECT_EQ(1001, host.errorCode());
    // The row's text, then the provider's answer that gave it.
    EXPECT_EQ(0u, host.errorText().rfind("Snapshot::SnapCreate: Snap Failed, snapshot/clone name already exists: "
                                         "CreateReplica on ",
                                         0))
        << host.errorText();
    EXPECT_NE(std::string::npos, host.errorText().find(" answered 4")) << host.errorText();

    // The throw-away call goes first, with copy type 15.
    OMPlatformInfo::setValue(OmSmisConfig::HostmodSection(), OM_PEGASUS_FAULT_RETRY, "1");
    Snapshot t;
    attach(t, "root/tpd", "3PAR-1400123");
    snapInfo(t, "60002AC0000000000000006500001234", 4);
    ASSERT_EQ(1, t.PrepareSnap());
    server->log().clear();
    ASSERT_EQ(5, t.SnapCreate());
    std::vector<std::string> copyTypes;
    // Collected in the order of the log, so the comparison checks that "15" comes before the real
    // copy type "4" and that there are exactly two calls.
    for (const auto& e : server->log().entries())
        if (e.operation == "CreateReplica") copyTypes.push_back(param(e, "CopyType")->value);
    EXPECT_EQ(Strings({"15", "4"}), copyTypes);
    const Strings ops = server->log().operations();
    // The 3PAR target's UUID needs no request; the new target and the
    // source are read as the provider's objects, then the target's
    // relations (that it is the source's copy, no other's).
    ASSERT_GE(ops.size(), 4u);
    EXPECT_EQ(Strings({"CreateReplica", "GetInstance", "GetInstance", "ReferenceNames"}),
              Strings(ops.end() - 4, ops.end()));
    EXPECT_FALSE(t.m_TargetDev.empty());
}

}  // namespace

}  // namespace snapshot_object_test
