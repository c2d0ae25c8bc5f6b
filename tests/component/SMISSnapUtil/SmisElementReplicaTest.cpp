// "rcreate": CreateElementReplica through a replication service, against an
// in-process smis-sim on the shipped fixtures (Eternus, the LSI family's
// point-in-time views), seen from the provider's request log, its replica
// model and the trace lines; job watches run on the virtual host sleep.
#include "ReplicationServiceTest.h"

#include <smissim/Fixtures.h>

#include <gtest/gtest.h>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace smis_element_replica_test {

using namespace Pegasus;

namespace {

const char kUser[] = "element-user";
const char kPassword[] = "Elem3nt-Pw-9";
const char kEternus[] = "ET092DCU#4601234567";
const char kEternusNs[] = "root/eternus";
const char kVol20[] = "600000E00D2A0000002A123400200000";  // vol0020
const char kVol21[] = "600000E00D2A0000002A123400210000";  // vol0021, same size
const char kLsi[] = "60080e500023c7340000";
const char kLsiNs[] = "root/LsiArray13";
const char kData1[] = "60080e500023c73400000e9a4e5c1a01";
const char kMethod[] = "CreateElementReplica";

using Strings = std::vector<std::string>;

class SmisElementReplicaTest : public smistest::ReplicationServiceTest {
protected:
    SmisElementReplicaTest() : ReplicationServiceTest(kUser, kPassword) {}

    std::string eternusService() { return first(kEternusNs, "FUJITSU_ReplicationService"); }
    std::string lsiService() { return first(kLsiNs, "LSISSI_ReplicationService"); }
    std::string volume(const std::string& ns, const std::string& name) {
        for (const std::string& p : paths(ns, "CIM_StorageVolume"))
            if (p.find(name) != std::string::npos) return p;
        return std::string();
    }
};

// Eternus: the copy type becomes the SyncType (4 → 7, 5 → 6, 8 → 32768);
// the SyncTypes themselves are refused before anything is sent. Four
// entries: no target, no system, no pool; the mode and wait-for state are 2
// and no setting goal is sent.
TEST_F(SmisElementReplicaTest, EternusCopyTypesBecomeSyncTypesOthersAreRefused) {
    const struct {
        const char* copyType;
        int result;
        const char* syncType;  // nullptr: nothing sent
    } cases[] = {{"4", 0, "7"}, {"5", 0, "6"}, {"8", 0, "32768"}, {"6", 5, nullptr}, {"7", 5, nullptr}, {"32768", 5, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copyType);
        OmCimConnection& conn = use(kEternusNs);
        SmisAction a;
        Strings args = {eternusService(), "r1", c.copyType, kVol20};
        std::string result = "untouched";
        EXPECT_EQ(c.result, a.CreateElementReplica(conn, args, result)) << cap.dump();
        const auto sent = callsOf(kMethod);
        if (c.syncType == nullptr) {
            EXPECT_TRUE(calls().empty());
            EXPECT_EQ("untouched", result);
            EXPECT_TRUE(cap.contains("CreateElementReplica: Validation Failed: Invalid Parameters"));
            continue;
        }
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(std::string("uint16=") + c.syncType, shown(sent[0], "SyncType"));
        EXPECT_EQ("uint16=2", shown(sent[0], "Mode"));
        EXPECT_EQ("uint16=2", shown(sent[0], "WaitForCopyState"));
        EXPECT_EQ("reference=null", shown(sent[0], "TargetSettingGoal"));
        EXPECT_EQ("reference=null", shown(sent[0], "TargetElement"));
        EXPECT_EQ("reference=null", shown(sent[0], "TargetPool"));
        EXPECT_EQ("string=r1", shown(sent[0], "ElementName"));
        EXPECT_NE(std::string::npos, result.find("FUJITSU_StorageVolume")) << result;
    }
    EXPECT_EQ(3u, relations(kEternusNs).size());
}

// The element name, the target and the service: an empty name is a null
// string; a target is sent as given and becomes the replica; a service
// text that is no path is the system's replication service, and a system
// without one ends the command with nothing sent.
TEST_F(SmisElementReplicaTest, NameTargetAndServiceFallback) {
    OmCimConnection& conn = use(kEternusNs);
    SmisAction a;
    std::string result;
    Strings args = {"not a service", "", "5", kVol20, volume(kEternusNs, "0021"), kEternus};
    ASSERT_EQ(0, a.CreateElementReplica(conn, args, result)) << cap.dump();
    const auto sent = callsOf(kMethod);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("string=null", shown(sent[0], "ElementName"));
    EXPECT_NE(std::string::npos, shown(sent[0], "TargetElement").find("0021")) << shown(sent[0], "TargetElement");
    EXPECT_NE(std::string::npos, sent[0].object.find("FUJITSU_ReplicationService"));
    EXPECT_TRUE(cap.contains("Supplied ServicePath is not a object path."));
    EXPECT_EQ(Strings{"ET092DCU#4601234567##0020 -> ET092DCU#4601234567##0021 FUJITSU_StorageSynchronized"},
              relations(kEternusNs));

    clear();
    args = {"not a service", "r2", "5", kVol20, "", "ET092DCU#9999999999"};
    EXPECT_EQ(650015, a.CreateElementReplica(conn, args, result));
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(cap.contains("Class CIM_ReplicationService for system ET092DCU#9999999999 not found"));
}

// A source or target path of another array (the ETERNUS population's
// ET103, whose volumes share ElementNames with the shipped array's) is not
// taken: the not-found result, a line naming the path, nothing sent, no new
// relation.
TEST_F(SmisElementReplicaTest, APathOfAnotherArrayIsNeitherSourceNorTarget) {
    smissim::loadFixtureFile(*provider, std::string(SMIS_FIXTURES_DIR) + "/eternus/40-candidates.json");
    OmCimConnection& conn = use(kEternusNs);
    const std::string other = volume(kEternusNs, "ET103ACU#4612000001##0500");
    ASSERT_NE("", other);
    const std::size_t relationsBefore = relations(kEternusNs).size();
    SmisAction a;
    std::string result;
    for (const Strings& args : {Strings{eternusService(), "r", "5", kVol20, other, kEternus},
                                Strings{eternusService(), "r", "5", other, volume(kEternusNs, "0021"), kEternus}}) {
        clear();
        Strings sent = args;
        EXPECT_EQ(650015, a.CreateElementReplica(conn, sent, result)) << cap.dump();
        EXPECT_TRUE(calls().empty());
        EXPECT_TRUE(cap.contains("does not belong to system [" + std::string(kEternus) + "]")) << cap.dump();
    }
    EXPECT_EQ(relationsBefore, relations(kEternusNs).size());
}

// A source named by its Name is a volume of the service's system whose
// whole Name matches, ignoring case: a Name that merely contains the text
// is another volume, never copied over the target.
TEST_F(SmisElementReplicaTest, SourceNameMustMatchWholly) {
    const struct {
        std::string name;
        int result;
    } cases[] = {{std::string(kVol20).substr(0, 28), 650015}, {"600000e00d2a0000002a123400200000", 0}, {"", 650015}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OmCimConnection& conn = use(kEternusNs);
        SmisAction a;
        std::string result;
        Strings args = {eternusService(), "r", "5", c.name};
        EXPECT_EQ(c.result, a.CreateElementReplica(conn, args, result)) << cap.dump();
        EXPECT_EQ(c.result == 0 ? 1u : 0u, callsOf(kMethod).size());
    }
}

// Answers and jobs: a failure value is handed back; a started job counts
// only when it completes (terminated, or still running when the watch of 60
// tries gives up: 1), and then no point-in-time view is looked for.
TEST_F(SmisElementReplicaTest, AnswersAndJobs) {
    const struct {
        const char* ns;
        nlohmann::json script;
        int result;
        std::size_t sleeps;
    } cases[] = {
        {kEternusNs, {{"method", kMethod}, {"returnValue", 4097}}, 4097, 0},
        {kEternusNs, {{"method", kMethod}, {"handler", true}, {"job", {{"ending", "done"}, {"polls", 2}}}}, 0, 1},
        {kLsiNs, {{"method", kMethod}, {"handler", true}, {"job", {{"ending", "terminated"}, {"polls", 1}}}}, 1, 0},
        {kEternusNs, {{"method", kMethod}, {"handler", true}, {"job", {{"ending", "never"}}}}, 1, 60},
        // A job started and named by none: nothing is asked about it.
        {kEternusNs, {{"method", kMethod}, {"returnValue", 4096}, {"jobParameter", "none"}}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script.dump());
        OmCimConnection& conn = use(c.ns);
        script(c.script);
        SmisAction a;
        std::string result = "untouched";
        const bool lsi = std::string(c.ns) == kLsiNs;
        Strings args = {lsi ? lsiService() : eternusService(), "r", lsi ? "8" : "5", lsi ? kData1 : kVol20};
        EXPECT_EQ(c.result, a.CreateElementReplica(conn, args, result)) << cap.dump();
        EXPECT_EQ(c.sleeps, OMSO::HostSleep::calls().size());
        EXPECT_EQ(0u, requestsOf("AssociatorNames"));
        if (c.result == 4097) { EXPECT_EQ("untouched", result); }
        else EXPECT_NE("untouched", result);
        for (const auto& r : server->log().entries())
            EXPECT_FALSE(r.operation == "GetInstance" && r.object.empty()) << "request " << r.sequence;
        if (c.script.value("jobParameter", "") == "none") {
            EXPECT_EQ(3, conn.GetErrorCode());
            EXPECT_NE(std::string::npos, conn.GetErrorText().find("the provider started a job and named none"))
                << conn.GetErrorText();
        }
    }
}

// A job onto a given target that never ends, ends without a JobState or is
// named by none: the job's end is the cause, and the relation the provider
// made and left is named (in JobFailure, on the error lines and, for the job
// named by none, in the connection's cause).
TEST_F(SmisElementReplicaTest, AnUnfinishedJobNamesTheRelationItLeft) {
    options([](smissim::ProviderOptions& o) { o.omitTheElement = true; });
    const struct {
        const char* what;
        nlohmann::json script;
        const char* says;
    } cases[] = {
        {"never ends", {{"method", kMethod}, {"handler", true}, {"job", {{"ending", "never"}}}},
         "did not end within its watch"},
        {"no JobState", {{"method", kMethod}, {"handler", true}, {"job", {{"ending", "noJobState"}, {"polls", 1}}}},
         "ended without a JobState"},
        {"named by none", {{"method", kMethod}, {"handler", true}, {"returnValue", 4096}, {"jobParameter", "none"}},
         "the provider started a job and named none: outcome unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        options([](smissim::ProviderOptions& o) { o.omitTheElement = true; });
        OmCimConnection& conn = use(kEternusNs);
        script(c.script);
        SmisAction a;
        std::string result;
        Strings args = {eternusService(), "r", "5", kVol20, volume(kEternusNs, "0021"), kEternus};
        EXPECT_EQ(1, a.CreateElementReplica(conn, args, result)) << cap.dump();
        EXPECT_EQ(0u, a.JobFailure().find("CreateElementReplica on ")) << a.JobFailure();
        EXPECT_NE(std::string::npos, a.JobFailure().find(c.says)) << a.JobFailure();
        EXPECT_NE(std::string::npos, a.JobFailure().find("; the relation ")) << a.JobFailure();
        EXPECT_NE(std::string::npos, a.JobFailure().find(") is left on the array")) << a.JobFailure();
        EXPECT_TRUE(cap.contains("is left on the array")) << cap.dump();
        if (c.script.value("jobParameter", "") == "none") {
            EXPECT_EQ(3, conn.GetErrorCode());
            EXPECT_NE(std::string::npos, conn.GetErrorText().find("; the relation ")) << conn.GetErrorText();
        }
    }
}

// The LSI family's snapshot (SyncType 7): mode 3, wait-for state 4, the pool
// sent; when the provider names no element, the view the job made is found
// through <prefix>_AffectedJobElement (prefix of the target's class). With
// no target the prefix is empty: "_PiTView" is asked and nothing found. A
// SyncType 6 sends mode 2, wait-for state 2 and no pool.
TEST_F(SmisElementReplicaTest, LsiPointInTimeViewFoundThroughTheJob) {
    options([](smissim::ProviderOptions& o) {
        o.omitTheElement = true;
        o.jobPolls = 1;
    });
    const std::string pool = first(kLsiNs, "LSISSI_StoragePool");
    const std::string target = volume(kLsiNs, "e9a4e5c1a02");
    {
        OmCimConnection& conn = use(kLsiNs);
        SmisAction a;
        std::string result;
        Strings args = {lsiService(), "view1", "7", kData1, target, kLsi, pool};
        ASSERT_EQ(0, a.CreateElementReplica(conn, args, result)) << cap.dump();
        const auto sent = callsOf(kMethod);
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ("uint16=3", shown(sent[0], "Mode"));
        EXPECT_EQ("uint16=4", shown(sent[0], "WaitForCopyState"));
        EXPECT_NE("reference=null", shown(sent[0], "TargetPool"));
        EXPECT_EQ(1u, associatorsThrough("AffectedJobElement"));
        const Strings views = paths(kLsiNs, "LSISSI_PiTView");
        ASSERT_EQ(1u, views.size());
        EXPECT_NE(std::string::npos, result.find(views[0])) << result;
        EXPECT_TRUE(cap.contains("resultPath = "));
    }
    {
        OmCimConnection& conn = use(kLsiNs);
        SmisAction a;
        std::string result;
        Strings args = {lsiService(), "view2", "7", kData1};
        EXPECT_EQ(0, a.CreateElementReplica(conn, args, result)) << cap.dump();
        EXPECT_EQ("", result);
        EXPECT_TRUE(cap.contains("Objects or Assns do not exist: _AffectedJobElement, _PiTView")) << cap.dump();
    }
    {
        OmCimConnection& conn = use(kLsiNs);
        SmisAction a;
        std::string result;
        Strings args = {lsiService(), "clone", "6", kData1, "", kLsi, pool};
        EXPECT_EQ(0, a.CreateElementReplica(conn, args, result)) << cap.dump();
        const auto sent = callsOf(kMethod);
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ("uint16=2", shown(sent[0], "Mode"));
        EXPECT_EQ("uint16=2", shown(sent[0], "WaitForCopyState"));
        EXPECT_EQ("reference=null", shown(sent[0], "TargetPool"));
    }
}

// An empty vector is refused before any request; the Eternus service of a
// system is found for the "rcreate" vector, and a short vector is refused.
TEST_F(SmisElementReplicaTest, EmptyVectorAndValidation) {
    OmCimConnection& conn = use(kEternusNs);
    SmisAction a;
    Strings none;
    std::string result;
    EXPECT_EQ(5, a.CreateElementReplica(conn, none, result));
    EXPECT_TRUE(server->log().entries().empty());

    CIMObjectPath service;
    Strings rcreate = {kEternus, "r", "4", kVol20};
    EXPECT_TRUE(a.ValidateCreateElementReplica(conn, rcreate, service));
    EXPECT_EQ("FUJITSU_ReplicationService", service.getClassName().getString().str());
    Strings other = {"ET092DCU#9999999999", "r", "4", kVol20};
    CIMObjectPath none2;
    EXPECT_FALSE(a.ValidateCreateElementReplica(conn, other, none2));
    Strings shortOne = {kEternus, "r", "4"};
    EXPECT_FALSE(a.ValidateCreateElementReplica(conn, shortOne, none2));
    EXPECT_TRUE(cap.contains("rcreate: insufficient params specified"));
    EXPECT_TRUE(none2.getClassName().getString().empty());
}

}  // namespace

}  // namespace smis_element_replica_test
