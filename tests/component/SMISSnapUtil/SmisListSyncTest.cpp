// ModifyListSynchronization and ModifyReplicaSynchronization against an
// in-process smis-sim: clone sessions of the simulated SAN behind root/emc,
// Eternus relations, the LSI family's relations, point-in-time views and
// consistency-group views; job watches run on the virtual host sleep.
#include "ReplicationServiceTest.h"

#include <smissim/EmcSanModel.h>
#include <smissim/Fixtures.h>
#include <smissim/PiTViews.h>

#include <simarray/control.h>
#include <simarray/model.h>
#include <simarray/store.h>

#include <gtest/gtest.h>

#include <filesystem>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace smis_list_sync_test {

using namespace Pegasus;

namespace {

const char kUser[] = "listsync-user";
const char kPassword[] = "L1stSync-Pw-4";
const char kArray[] = "000197900123";
const char kEternus[] = "ET092DCU#4601234567";
const char kEternusNs[] = "root/eternus";
const char kVol20[] = "600000E00D2A0000002A123400200000";
const char kVol21[] = "600000E00D2A0000002A123400210000";
const char kLsi[] = "60080e500023c7340000";
const char kLsiNs[] = "root/LsiArray13";
const char kData1[] = "60080e500023c73400000e9a4e5c1a01";
const char kData1Copy[] = "60080e500023c73400000e9a4e5c1a02";
const char kListMethod[] = "ModifyListSynchronization";
const char kReplicaMethod[] = "ModifyReplicaSynchronization";

using Strings = std::vector<std::string>;

// Two clone sessions (0A001 → 0A003, 0A002 → 0A004) on one array.
const char kSan[] = R"({"arrays": [{"symmId": "000197900123", "model": "VMAX-1SE",
  "devices": [{"name": "0A001"}, {"name": "0A002"}, {"name": "0A003"}, {"name": "0A004"}],
  "snapPairs": [{"source": "0A001", "target": "0A003", "type": 0, "state": 2, "percent": 100},
                {"source": "0A002", "target": "0A004", "type": 0, "state": 2, "percent": 100}]}]})";

class SmisListSyncTest : public smistest::ReplicationServiceTest {
protected:
    SmisListSyncTest() : ReplicationServiceTest(kUser, kPassword) {}

    void TearDown() override {
        san.reset();
        ReplicationServiceTest::TearDown();
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }

    // root/emc on the simulated SAN of kSan.
    void attachSan() {
        std::string t = (std::filesystem::temp_directory_path() / "om-listsync-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(t.data()));
        dir = t;
        store = std::make_unique<simarray::Store>(dir + "/state");
        simarray::Controller(*store).seed(nlohmann::json::parse(kSan));
        san = smissim::EmcSanModel::attach(*provider, store->dir());
    }
    Strings sessions() {
        Strings out;
        const simarray::State state = store->read();
        for (const auto& p : state.findArray(kArray)->snapPairs) out.push_back(p.source + ">" + p.target);
        return out;
    }
    static _ModListSyncParams list(const std::string& system, Pegasus::Uint16 operation,
                                   const std::vector<std::pair<std::string, std::string>>& pairs) {
        _ModListSyncParams p;
        p.SystemName = system;
        p.Operation = operation;
        for (const auto& [source, target] : pairs) {
            _ReplicationPair r;
            r.SourceVolume = source;
            r.TargetVolume = target;
            r.Extra = "carried";
            p.ReplicationPairs.push_back(r);
        }
        return p;
    }
    // A replica made through the provider: the target's path text.
    std::string replica(OmCimConnection& conn, const std::string& service, const char* copyType,
                        const std::string& source, const std::string& target) {
        SmisAction a;
        std::string result;
        Strings args = {service, "r", copyType, source, target};
        EXPECT_EQ(0, a.CreateElementReplica(conn, args, result)) << cap.dump();
        clear();
        return result;
    }
    std::string volume(const std::string& ns, const std::string& name) {
        for (const std::string& p : paths(ns, "CIM_StorageVolume"))
            if (p.find(name) != std::string::npos) return p;
        return std::string();
    }

    std::string dir;
    std::unique_ptr<simarray::Store> store;
    std::shared_ptr<smissim::EmcSanModel> san;
};

// EMC on the simulated SAN, pairs by DeviceID: detach (8) both sessions in
// one call, their relations in the pairs' order, WaitForCopyState 0 sent as
// a null value; the array's sessions are gone.
TEST_F(SmisListSyncTest, EmcDetachesEveryPairInOneCall) {
    attachSan();
    OmCimConnection& conn = use("root/emc");
    SmisAction a;
    _ModListSyncParams p = list(kArray, 8, {{"0A001", "0A003"}, {"0a002", "0A004"}});
    ASSERT_EQ(0, a.ModifyListSynchronization(conn, p, false)) << cap.dump();
    const auto sent = callsOf(kListMethod);
    ASSERT_EQ(1u, sent.size());
    const std::string relations = shown(sent[0], "Synchronization");
    EXPECT_EQ(0u, relations.find("reference[]=")) << relations;
    EXPECT_LT(relations.find("0A003"), relations.find("0A004")) << relations;
    EXPECT_EQ("uint16=null", shown(sent[0], "WaitForCopyState"));
    EXPECT_EQ("boolean=FALSE", shown(sent[0], "Force"));
    EXPECT_EQ("uint16=8", shown(sent[0], "Operation"));
    EXPECT_TRUE(sessions().empty());
    EXPECT_EQ("carried", p.ReplicationPairs[0].Extra);
}

// Nothing is sent unless every pair resolves: a volume unknown or empty in
// any pair, or a target whose session is another source's, leaves every
// session; no system or no pair is refused before any
// request.
TEST_F(SmisListSyncTest, NothingIsSentUnlessEveryPairResolves) {
    attachSan();
    const struct {
        std::string system;
        std::vector<std::pair<std::string, std::string>> pairs;
        int result;
        bool anyRequest;
    } cases[] = {
        {kArray, {{"0A001", "0A003"}, {"0A002", "0AFFF"}}, 650015, true},
        {kArray, {{"0A001", "0A003"}, {"", "0A004"}}, 650015, true},
        // A target named with another session's source.
        {kArray, {{"0A001", "0A003"}, {"0A001", "0A004"}}, 650015, true},
        {"", {{"0A001", "0A003"}}, 650009, false},
        {kArray, {}, 650009, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system + " " + std::to_string(c.pairs.size()));
        OmCimConnection& conn = use("root/emc");
        SmisAction a;
        _ModListSyncParams p = list(c.system, 8, c.pairs);
        EXPECT_EQ(c.result, a.ModifyListSynchronization(conn, p, false));
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(c.anyRequest, !server->log().entries().empty());
        EXPECT_EQ((Strings{"0A001>0A003", "0A002>0A004"}), sessions());
    }
    EXPECT_TRUE(cap.contains("ModifyListSynchronization: Insufficient params specified"));
}

// Jobs of both commands: not waited for with no-wait (no job read); a job
// that ends terminated gives 8; one still running when the watch of 60
// tries gives up gives its state, 4, not success.
TEST_F(SmisListSyncTest, JobsGiveTheirFinalState) {
    attachSan();
    const struct {
        nlohmann::json job;  // null: jobPolls 1 and no-wait
        int result;
        std::size_t sleeps;
    } cases[] = {
        {nullptr, 0, 0},
        {{{"ending", "terminated"}, {"polls", 1}}, 8, 0},
        {{{"ending", "never"}}, 650013, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.job.dump());
        OmCimConnection& conn = use("root/emc");
        const bool noWait = c.job.is_null();
        options([&](smissim::ProviderOptions& o) { o.jobPolls = noWait ? 1 : 0; });
        if (!noWait) script({{"method", kListMethod}, {"job", c.job}});
        SmisAction a;
        _ModListSyncParams p = list(kArray, 8, {{"0A001", "0A003"}});
        EXPECT_EQ(c.result, a.ModifyListSynchronization(conn, p, noWait)) << cap.dump();
        EXPECT_EQ(c.sleeps, OMSO::HostSleep::calls().size());
        if (noWait) { EXPECT_EQ(0u, requestsOf("GetInstance")); }
        else EXPECT_LT(0u, requestsOf("GetInstance"));
    }
}

// Outside EMC a WaitForCopyState of 0 is sent as 0; the LSI family's clone
// relation is the one the utility composes.
TEST_F(SmisListSyncTest, OtherVendorsSendWaitForCopyStateZero) {
    OmCimConnection& conn = use(kLsiNs);
    SmisAction a;
    _ModListSyncParams p = list(kLsi, 4, {{kData1, kData1Copy}});
    EXPECT_EQ(0, a.ModifyListSynchronization(conn, p, false)) << cap.dump();
    const auto sent = callsOf(kListMethod);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("uint16=0", shown(sent[0], "WaitForCopyState"));
    EXPECT_NE(std::string::npos, shown(sent[0], "Synchronization").find("LSISSI_VolumeCopySynchronized"));
}

// The force flag is "1" exactly; fewer than five entries is the usage.
TEST_F(SmisListSyncTest, ReplicaForceIsOneExactly) {
    OmCimConnection& conn = use(kEternusNs);
    replica(conn, first(kEternusNs, "FUJITSU_ReplicationService"), "5", kVol20, volume(kEternusNs, "0021"));
    const struct {
        Strings tail;
        const char* force;
    } cases[] = {{{}, "boolean=FALSE"}, {{"1"}, "boolean=TRUE"}, {{"true"}, "boolean=FALSE"}, {{"1 "}, "boolean=FALSE"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.force);
        clear();
        SmisAction a;
        Strings args = {kEternus, "4", kVol20, kVol21, "0"};
        args.insert(args.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(0, a.ModifyReplicaSynchronization(conn, args, false)) << cap.dump();
        const auto sent = callsOf(kReplicaMethod);
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(c.force, shown(sent[0], "Force"));
        EXPECT_EQ("uint16=0", shown(sent[0], "WaitForCopyState"));
        EXPECT_EQ("reference=null", shown(sent[0], "ReplicationSettingData"));
    }
    clear();
    SmisAction a;
    Strings shortOne = {kEternus, "4", kVol20, kVol21};
    EXPECT_EQ(650009, a.ModifyReplicaSynchronization(conn, shortOne, false));
    EXPECT_TRUE(server->log().entries().empty());
    EXPECT_TRUE(cap.contains("modsync: Insufficient params specified"));
    EXPECT_TRUE(cap.contains("    need: SystemName OpType SrcVol RepVol waitType"));
}

// Two ETERNUS arrays behind one provider, a Name on both: volumes named by
// Name are the named array's only, so a pair of the other array is not found
// and nothing is sent; the other array's relation stays.
TEST_F(SmisListSyncTest, ReplicaVolumesByNameAreTheNamedArraysOnly) {
    smissim::loadFixtureFile(*provider, std::string(SMIS_FIXTURES_DIR) + "/eternus/40-candidates.json");
    OmCimConnection& conn = use(kEternusNs);
    // ET092's 0111 and 0112 have the Names of ET103's 0500 and 0508.
    const char source[] = "600000E00D2B0000002B123405000000";
    const char target[] = "600000E00D2B0000002B123405080000";
    replica(conn, first(kEternusNs, "FUJITSU_ReplicationService"), "5", volume(kEternusNs, "4601234567##0111"),
            volume(kEternusNs, "4601234567##0112"));
    const std::size_t relations = paths(kEternusNs, "CIM_StorageSynchronized").size();
    SmisAction a;
    Strings args = {"ET103ACU#4612000001", "4", source, target, "0"};
    EXPECT_EQ(650015, a.ModifyReplicaSynchronization(conn, args, false)) << cap.dump();
    EXPECT_TRUE(cap.contains("RepVol: root/eternus:FUJITSU_StorageVolume.CreationClassName=\"FUJITSU_StorageVolume\","
                             "DeviceID=\"ET103ACU#4612000001##0508\""))
        << cap.dump();
    EXPECT_TRUE(callsOf(kReplicaMethod).empty());
    EXPECT_EQ(relations, paths(kEternusNs, "CIM_StorageSynchronized").size());

    // Named by its own array, the pair is found and synchronized.
    args[0] = kEternus;
    EXPECT_EQ(0, a.ModifyReplicaSynchronization(conn, args, false)) << cap.dump();
    EXPECT_EQ(1u, callsOf(kReplicaMethod).size());
}

// A relation is the pair's only when its ends are the given paths (system
// and keys): ET103's namesake of the source is another volume.
TEST_F(SmisListSyncTest, TheTargetsRelationJoinsTheGivenSourceByPathNotByName) {
    smissim::loadFixtureFile(*provider, std::string(SMIS_FIXTURES_DIR) + "/eternus/40-candidates.json");
    OmCimConnection& conn = use(kEternusNs);
    const std::string source = volume(kEternusNs, "4601234567##0111");
    const std::string target = volume(kEternusNs, "4601234567##0112");
    const std::string namesake = volume(kEternusNs, "4612000001##0500");
    ASSERT_FALSE(namesake.empty());
    replica(conn, first(kEternusNs, "FUJITSU_ReplicationService"), "5", source, target);
    OmCimUtil util;
    for (const auto& [given, found] : {std::pair<std::string, int>{namesake, -1}, {source, 0}}) {
        SCOPED_TRACE(given);
        clear();
        std::string sync = "untouched";
        EXPECT_EQ(found, util.GetSyncPathFromTargetAndSource(conn, target, given, sync));
        EXPECT_EQ(found != 0, sync == "untouched") << sync;
        EXPECT_EQ(found != 0, cap.contains("not the named source")) << cap.dump();
    }
}

// A detach whose job vanishes is read back from the relation: gone, the
// detach is done; still there, it failed (the job's state, 10).
TEST_F(SmisListSyncTest, AVanishedDetachJobIsReadBackFromTheRelation) {
    OmCimConnection& conn = use(kLsiNs);
    const std::string service = first(kLsiNs, "LSISSI_ReplicationService");
    for (const bool handled : {false, true}) {
        SCOPED_TRACE(handled ? "detached" : "not detached");
        const std::string view = replica(conn, service, "7", kData1, "");
        ASSERT_FALSE(view.empty());
        const std::size_t relations = paths(kLsiNs, "LSISSI_PiTViewSynchronized").size();
        script({{"method", kReplicaMethod}, {"handler", handled}, {"job", {{"ending", "vanish"}, {"polls", 1}}}});
        SmisAction a;
        Strings args = {kLsi, "2", kData1, view, "0"};
        EXPECT_EQ(handled ? 0 : 10, a.ModifyReplicaSynchronization(conn, args, false)) << cap.dump();
        EXPECT_EQ(handled ? relations - 1 : relations, paths(kLsiNs, "LSISSI_PiTViewSynchronized").size());
        EXPECT_EQ(!handled, cap.contains("vanished and the change is not there")) << cap.dump();
        clear();
    }
}

// A resync whose job vanishes proves itself only by the relation's move:
// from fractured (13) to synchronized, done; from synchronized already,
// unknown (the state is read before the request, never after it).
TEST_F(SmisListSyncTest, AVanishedResyncIsProvedOnlyByTheRelationsMove) {
    OmCimConnection& conn = use(kEternusNs);
    replica(conn, first(kEternusNs, "FUJITSU_ReplicationService"), "5", kVol20, volume(kEternusNs, "0021"));
    for (const int before : {13, 6}) {
        SCOPED_TRACE(before);
        provider->withRepository([&](smissim::Repository& repo) {
            provider->replication().setSyncState(repo, Pegasus::CIMNamespaceName(kEternusNs), kVol20, kVol21,
                                                 static_cast<std::uint16_t>(before), std::nullopt);
        });
        script({{"method", kReplicaMethod}, {"handler", true}, {"job", {{"ending", "vanish"}, {"polls", 1}}}});
        SmisAction a;
        Strings args = {kEternus, "4", kVol20, kVol21, "0"};
        EXPECT_EQ(before == 13 ? 0 : 10, a.ModifyReplicaSynchronization(conn, args, false)) << cap.dump();
        if (before == 6) {
            EXPECT_EQ(3, conn.GetErrorCode());
            EXPECT_NE(std::string::npos, conn.GetErrorText().find("as it did before the request: outcome unknown"))
                << conn.GetErrorText();
        }
        clear();
    }
}

// Eternus: a relation named by the generic class is sent by the vendor's.
TEST_F(SmisListSyncTest, EternusRelationTakesTheVendorClass) {
    OmCimConnection& conn = use(kEternusNs);
    replica(conn, first(kEternusNs, "FUJITSU_ReplicationService"), "5", kVol20, volume(kEternusNs, "0021"));
    options([](smissim::ProviderOptions& o) { o.fujitsuGenericRelations = true; });
    SmisAction a;
    Strings args = {kEternus, "4", kVol20, kVol21, "0"};
    EXPECT_EQ(0, a.ModifyReplicaSynchronization(conn, args, false)) << cap.dump();
    const auto sent = callsOf(kReplicaMethod);
    ASSERT_EQ(1u, sent.size());
    const std::string sync = shown(sent[0], "Synchronization");
    EXPECT_NE(std::string::npos, sync.find("FUJITSU_StorageSynchronized")) << sync;
    EXPECT_EQ(std::string::npos, sync.find("CIM_StorageSynchronized")) << sync;
    EXPECT_TRUE(cap.contains("Modified Sync path ["));
}

// The LSI family: a point-in-time view is synchronized through its own
// relation (ReplicationSettingData sent, the class is in mixed case), a view
// of a consistency group through the group view's relation; a clone pair
// without a view is refused with nothing sent.
TEST_F(SmisListSyncTest, LsiPointInTimeViewsAndConsistencyGroups) {
    OmCimConnection& conn = use(kLsiNs);
    const std::string service = first(kLsiNs, "LSISSI_ReplicationService");
    const std::string view1 = replica(conn, service, "7", kData1, "");
    const std::string view2 = replica(conn, service, "7", kData1, "");
    ASSERT_FALSE(view1.empty());

    SmisAction a;
    Strings args = {kLsi, "4", kData1, view1, "0"};
    EXPECT_EQ(0, a.ModifyReplicaSynchronization(conn, args, false)) << cap.dump();
    auto sent = callsOf(kReplicaMethod);
    ASSERT_EQ(1u, sent.size());
    EXPECT_NE(std::string::npos, shown(sent[0], "Synchronization").find("LSISSI_PiTViewSynchronized"));
    EXPECT_EQ("reference=null", shown(sent[0], "ReplicationSettingData"));
    // The view named with another source: its relation is not that pair's.
    clear();
    args = {kLsi, "2", kData1Copy, view1, "0"};
    EXPECT_EQ(650015, a.ModifyReplicaSynchronization(conn, args, false));
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(cap.contains("not the named source")) << cap.dump();

    provider->withRepository([&](smissim::Repository& repo) {
        smissim::makeConsistencyGroupPiTView(repo, CIMNamespaceName(kLsiNs), "LSISSI", "cg1",
                                             {CIMObjectPath(String(view1)), CIMObjectPath(String(view2))});
    });
    clear();
    args = {kLsi, "4", kData1, view2, "0"};
    EXPECT_EQ(0, a.ModifyReplicaSynchronization(conn, args, false)) << cap.dump();
    sent = callsOf(kReplicaMethod);
    ASSERT_EQ(1u, sent.size());
    EXPECT_NE(std::string::npos, shown(sent[0], "Synchronization").find("LSISSI_CGPiTViewSynchronized"));

    // A group's view named with another source: the group's relation is
    // not taken, nothing is sent and the views stay.
    clear();
    const std::size_t views = paths(kLsiNs, "LSISSI_PiTView").size();
    args = {kLsi, "2", kData1Copy, view2, "0"};
    EXPECT_EQ(650015, a.ModifyReplicaSynchronization(conn, args, false));
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(cap.contains("not the named source")) << cap.dump();
    EXPECT_EQ(views, paths(kLsiNs, "LSISSI_PiTView").size());

    clear();
    args = {kLsi, "4", kData1, kData1Copy, "0"};
    EXPECT_EQ(650015, a.ModifyReplicaSynchronization(conn, args, false));
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(cap.contains("ModifyReplicaSynchronization operation failed due to empty sync path"));
}

}  // namespace

}  // namespace smis_list_sync_test
