// The job watcher against an in-process smis-sim on the provider's own jobs:
// jobs of scripted 4096 answers in the IBM SVC namespace (every ending the
// provider can give, each advanced by the watcher's reads, never by time),
// and the job of a real AddMembers on the simulated SAN in root/emc, whose
// array, service, group and volume the lookups find. Pauses go through the
// virtual host sleep.
#include "OmSmisJob.h"
#include "SimProvider.h"

#include <smissim/EmcSanModel.h>
#include <smissim/Fixtures.h>
#include <smissim/Provider.h>
#include <smissim/Server.h>

#include <simarray/control.h>
#include <simarray/model.h>
#include <simarray/store.h>

#include <host/HostLog.h>
#include <host/LuUtils.h>
#include <host/OMPlatformInfo.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace om_smis_job_test {

using namespace Pegasus;

namespace {

const char kUser[] = "job-user";
const char kPassword[] = "J0b-watch-Pw";

using Strings = std::vector<std::string>;

const char kCluster[] = "IBMTSSVC_Cluster.CreationClassName=\"IBMTSSVC_Cluster\",Name=\"0000020060C14A2C\"";

// A job script of the provider: {"ending": ..., "polls": N, ...}.
using Script = nlohmann::json;
Script ending(const char* name, int polls) {
    return Script{{"ending", name}, {"polls", polls}, {"errorCode", 7}, {"errorDescription", "disk on fire"}};
}

class JobWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        OMPlatformInfo::reset();
        OMSO::HostSleep::setVirtual(true);
        OMSO::HostSleep::reset();
        provider = std::make_shared<smissim::Provider>();
        smissim::loadFixtureDir(*provider, SMIS_FIXTURES_DIR);
        server = smistest::startServer(provider, kUser, kPassword);
        connect("root/ibm");
    }

    void TearDown() override {
        conn.DisconnectCimom();
        if (server) server->stop();
        for (const auto& r : cap.records()) EXPECT_EQ(std::string::npos, r.text.find(kPassword)) << r.text;
        OMSO::HostSleep::clearOverride();
        OMPlatformInfo::reset();
    }

    void connect(const std::string& ns) {
        conn.DisconnectCimom();
        conn.m_Cimom.SetCimom(smistest::cimomOf(*server, ns, kUser, kPassword));
        ASSERT_EQ(0, conn.ConnectCimom());
    }

    // A method of the cluster answers 4096 with a job of this script; the
    // job's handle as the watcher finds it among the output parameters.
    CIMObjectPath start(const Script& script) {
        provider->queueResult(smissim::scriptedResultFromJson({{"method", "ExpandVolume"}, {"job", script}}));
        Array<CIMParamValue> in;
        Array<CIMParamValue> out;
        CIMValue rv = conn.GetClient().invokeMethod(CIMNamespaceName("root/ibm"), CIMObjectPath(kCluster),
                                                    "ExpandVolume", in, out);
        EXPECT_EQ(4096u, watcher.GetRetVal(rv));
        server->log().clear();
        OMSO::HostSleep::reset();
        cap.clear();
        return watcher.GetJobHandle(out);
    }

    std::vector<unsigned int> sleeps() const {
        std::vector<unsigned int> out;
        for (const auto& c : OMSO::HostSleep::calls()) out.push_back(c.milliseconds);
        return out;
    }

    std::size_t jobReads() const {
        std::size_t n = 0;
        for (const std::string& op : server->log().operations()) n += op == "GetInstance";
        return n;
    }

    // "<level>|<text>" of one tag.
    Strings lines(const std::string& tag) const {
        Strings out;
        for (const auto& r : cap.records())
            if (r.tag == tag) out.push_back(std::to_string(r.level) + "|" + r.text);
        return out;
    }

    void failNext(CIMStatusCode code, int count = 1) { smistest::failNext(*server, code, "GetInstance", count); }

    OMSO::LogCapture cap;
    std::shared_ptr<smissim::Provider> provider;
    std::unique_ptr<smissim::SimServer> server;
    OmCimConnection conn;
    OmSmisJob watcher;
};

TEST_F(JobWatchTest, WatchEndsWithTheStateItLastRead) {
    // Each read of the job is one poll: the test before each pause and the
    // summary after it read the job, and a final summary follows the loop.
    const std::string maxTries = "-1|Max tries exceeded if its Running assuming, it will complete";
    struct Case {
        std::string what;
        Script script;
        int tries;
        int pause;
        int result;
        std::size_t reads;
        std::vector<unsigned int> sleeps;
        Strings watchLines;  // lines of SMIS::WatchJob
    };
    const std::vector<Case> cases = {
        {"completes at the second read", ending("done", 2), 5, 10, 7, 4, {10000}, {"1|Try 0", "-1|ret 7"}},
        {"fails at the third read", ending("failed", 3), 5, 10, 10, 4, {10000}, {"1|Try 0", "-1|ret 10"}},
        {"terminated at the first read", ending("terminated", 1), 5, 10, 8, 2, {}, {"-1|ret 8"}},
        // Gone at the summary after the pause: the watch ends there, the job
        // is not read again.
        {"vanishes between tries", ending("vanish", 2), 5, 10, 7, 2, {10000}, {"1|Try 0", "-1|ret 7"}},
        // Still running when the tries are spent: the watch gave up, a
        // failure of its own (never the state's number), its line naming
        // the job (appended below).
        {"never ends", ending("never", 0), 3, 10, 650013, 7, {10000, 10000, 10000},
         {"1|Try 0", "1|Try 1", "1|Try 2", "-1|ret 4", maxTries}},
        {"reaches Exception in the last pause", ending("failed", 3), 1, 10, 10, 3, {10000},
         {"1|Try 0", "-1|ret 10", maxTries}},
        {"no tries: one read, no pause", ending("never", 0), 0, 10, 650013, 1, {}, {"-1|ret 4", maxTries}},
        {"negative tries count as none", ending("never", 0), -4, 10, 650013, 1, {}, {"-1|ret 4", maxTries}},
        {"a negative pause sleeps nothing", ending("done", 2), 5, -10, 7, 4, {}, {"1|Try 0", "-1|ret 7"}},
        {"a pause past the sleep's range is capped", ending("done", 2), 5, INT_MAX, 7, 4, {2147484000u},
         {"1|Try 0", "-1|ret 7"}},
        {"JobState missing: a failed job at once", ending("noJobState", 1), 2, 1, 10, 1, {},
         {"-1|Job-State unreadable (JobState missing or no number): the job is taken as failed"}},
        // Completed by its JobState, failed by its OperationalStatus and
        // ErrorCode: a failed job.
        {"completed with an error status", ending("completedError", 2), 5, 10, 10, 4, {10000},
         {"1|Try 0", "-1|ret 7",
          "-1|Job ended Completed (state 7) with an error status (OperationalStatus 17,6, ErrorCode 7): disk on fire "
          "(error code 7)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CIMObjectPath job = start(c.script);
        ASSERT_EQ("IBMTSSVC_ConcreteJob", job.getClassName().getString().str());
        EXPECT_EQ(c.result, watcher.WatchJob(job, conn, c.tries, c.pause));
        EXPECT_EQ(c.reads, jobReads());
        EXPECT_EQ(c.sleeps, sleeps());
        Strings expected = c.watchLines;
        if (c.result == 650013) {
            const int tries = c.tries < 0 ? 0 : c.tries;
            expected.push_back("-1|Job " + job.toString().str() + " " + OmSmisJob::GaveUpText(4, tries, c.pause));
            EXPECT_EQ(OmSmisJob::GaveUpText(4, tries, c.pause), watcher.JobEndText());
        }
        EXPECT_EQ(expected, lines("SMIS::WatchJob"));
        EXPECT_TRUE(lines("SMIS::GetJobInstance").empty());
    }
}

// A job's end is judged by its JobState alone among the CIM_ConcreteJob
// states: a job the provider keeps at any other state (0, 1, New to
// Shutting Down, Service, a reserved or a vendor's number, 4096) is still
// under way, and when the tries are spent the watch gave up: 650013 with
// the job, its last state and how long it was watched, never the state as
// the result (0 read as success, 4096 as a job started). A job held at an
// end state ends the watch with it.
TEST_F(JobWatchTest, AWatchThatGivesUpIsAFailureOfItsOwnWhateverStateTheJobShows) {
    for (int state : {0, 1, 2, 3, 4, 5, 6, 11, 12, 4096, 32767, 32768, 65535, 7, 8, 9, 10}) {
        SCOPED_TRACE("JobState " + std::to_string(state));
        Script script = ending("never", 0);
        script["state"] = state;
        CIMObjectPath job = start(script);
        const int result = watcher.WatchJob(job, conn, 2, 10);
        if (state >= 7 && state <= 10) {
            EXPECT_EQ(state, result);
            EXPECT_EQ(std::string::npos, watcher.JobEndText().find("given up")) << watcher.JobEndText();
            continue;
        }
        EXPECT_EQ(650013, result);
        EXPECT_EQ(0u, watcher.JobEndText().rfind(OmSmisJob::GaveUpText(state, 2, 10), 0)) << watcher.JobEndText();
        // The watch with a read-back gives up the same way: a job still
        // under way is not a vanished one.
        job = start(script);
        EXPECT_EQ(650013, watcher.WatchJob(job, conn, 2, 10, "the change", [] { return true; }));
        EXPECT_EQ(0u, watcher.JobEndText().rfind(OmSmisJob::GaveUpText(state, 2, 10), 0)) << watcher.JobEndText();
    }
}

// A job that no path names is never asked about: the watch ends at once as
// a failed job whose end says the outcome is unknown; with a read-back, the
// connection keeps that as its cause (code 3).
TEST_F(JobWatchTest, AnEmptyJobPathIsNeverAskedAbout) {
    CIMObjectPath none;
    server->log().clear();
    EXPECT_EQ(10, watcher.WatchJob(none, conn, 5, 10));
    EXPECT_EQ("the provider started a job and named none: outcome unknown", watcher.JobEndText());
    EXPECT_EQ(10, watcher.WatchJob(none, conn, 5, 10, "the new volume", OmSmisJob::JobOutcome()));
    EXPECT_EQ(3, conn.GetErrorCode());
    EXPECT_EQ("the new volume: the provider started a job and named none: outcome unknown", conn.GetErrorText());
    EXPECT_TRUE(server->log().entries().empty());
    EXPECT_TRUE(sleeps().empty());
}

TEST_F(JobWatchTest, SummaryNamesTheStateAndShowsWhyAJobFailed) {
    struct Case {
        Script script;
        int state;
        int percent;  // -7: left as it was
        Strings summary;
    };
    const std::vector<Case> cases = {
        {ending("never", 0), 4, 0, {"1|Job-State 4: Running, 0 %   Running"}},
        {ending("done", 2), 4, 50, {"1|Job-State 4: Running, 50 %   Running"}},
        {ending("done", 1), 7, 100, {"1|Job-State 7: Completed, 100 %   Completed"}},
        {ending("failed", 1), 10, 0,
         {"1|Job-State 10: Exception, 0 %   Exception", "-1|\tStatus = Error, Completed,Error, disk on fire"}},
        {ending("terminated", 1), 8, 0,
         {"1|Job-State 8: Terminated, 0 %   Terminated", "-1|\tStatus = Stopped, Completed,Stopped, "}},
        {ending("killed", 1), 9, 0,
         {"1|Job-State 9: Killed, 0 %   Killed", "-1|\tStatus = Aborted, Completed,Aborted, "}},
        {ending("noJobState", 1), 0, 100,
         {"1|Job-State 0: 0: Unknown state, 100 %   Completed", "-1|\tStatus = OK, Completed,OK, "}},
        {ending("vanish", 1), 7, -7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.dump());
        CIMObjectPath job = start(c.script);
        int percent = -7;
        EXPECT_EQ(c.state, watcher.PrintJobSummary(job, conn, percent));
        EXPECT_EQ(c.percent, percent);
        EXPECT_EQ(c.summary, lines("SMIS::PrintJobSummary"));
    }
}

TEST_F(JobWatchTest, JobIsReadWithItsStatusPropertiesInTheConnectionsNamespace) {
    CIMObjectPath job = start(ending("vanish", 2));
    const CIMInstance inst = watcher.GetJobInstance(job, conn);
    EXPECT_EQ("IBMTSSVC_ConcreteJob", inst.getClassName().getString().str());
    EXPECT_NE(PEG_NOT_FOUND, inst.findProperty("JobState"));
    const auto entries = server->log().entries();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("root/ibm", entries[0].nameSpace);
    std::map<std::string, std::string> params;
    for (const auto& p : entries[0].params) params[p.name] = p.value;
    EXPECT_EQ(
        "JobStatus,JobState,PercentComplete,Status,StatusDescriptions,ErrorDescription,ErrorCode,OperationalStatus",
        params["PropertyList"]);
    EXPECT_EQ("FALSE", params["LocalOnly"]);
    EXPECT_EQ("FALSE", params["IncludeQualifiers"]);
    EXPECT_EQ("FALSE", params["IncludeClassOrigin"]);

    // Finished by the path alone: the second read finds it gone.
    EXPECT_TRUE(watcher.IsJobDone(job, conn));
    EXPECT_TRUE(watcher.GetJobInstance(job, conn).isUninitialized());
    EXPECT_TRUE(cap.records().empty());
}

// The one judgement of a job's end, over the fields a job can carry:
// JobState (shown or not, a number or not), OperationalStatus, ErrorCode,
// ErrorDescription, and the text the array interface's poll counts as done.
TEST(JobEndJudgement, DoneOnlyWhenEveryFieldSaysSo) {
    using V = OmSmisJob::JobVerdict;
    const char kAlready[] = "194 : \"The device is already in the requested state\"";
    struct Case {
        const char* what;
        int state;  // -1: not shown, -2: shown, no number
        std::vector<Uint16> op;
        int code;
        const char* description;
        const char* doneText;
        V verdict;
    };
    const std::vector<Case> cases = {
        {"nothing shown", -1, {}, 0, "", nullptr, V::Unknown},
        {"JobState no number", -2, {17, 2}, 0, "", nullptr, V::Unknown},
        {"JobState only: running", 4, {}, 0, "", nullptr, V::Running},
        {"JobState only: completed", 7, {}, 0, "", nullptr, V::Done},
        {"JobState only: exception", 10, {}, 0, "", nullptr, V::Failed},
        {"JobState only: terminated", 8, {}, 0, "", nullptr, V::Failed},
        {"JobState only: killed", 9, {}, 0, "", nullptr, V::Failed},
        {"JobState only: service", 11, {}, 0, "", nullptr, V::Running},
        // A JobState CIM_ConcreteJob does not define is no end, whatever the
        // OperationalStatus says.
        {"JobState 0", 0, {}, 0, "", nullptr, V::Running},
        {"JobState 0, OperationalStatus Completed, OK", 0, {17, 2}, 0, "", nullptr, V::Running},
        {"JobState 1", 1, {2}, 0, "", nullptr, V::Running},
        {"JobState 12", 12, {17, 2}, 0, "", nullptr, V::Running},
        {"JobState 4096", 4096, {2}, 0, "", nullptr, V::Running},
        {"JobState 32768, a vendor's", 32768, {17, 2}, 0, "", nullptr, V::Running},
        {"JobState 65535", 65535, {17, 6}, 5, "", nullptr, V::Running},
        {"completed, OK", 7, {17, 2}, 0, "", nullptr, V::Done},
        {"completed, OK not yet Completed", 7, {2}, 0, "", nullptr, V::Done},
        {"completed, Error", 7, {17, 6}, 5, "volume offline: copy not started", nullptr, V::Failed},
        {"completed, Error, no code", 7, {17, 6}, 0, "", nullptr, V::Failed},
        {"completed, Stopped", 7, {17, 10}, 0, "", nullptr, V::Failed},
        {"completed, Aborted", 7, {17, 14}, 0, "", nullptr, V::Failed},
        {"completed, Degraded", 7, {17, 3}, 0, "", nullptr, V::Failed},
        {"completed, OK, an error code", 7, {17, 2}, 5, "", nullptr, V::Failed},
        {"completed, JobState only, an error code", 7, {}, 9, "", nullptr, V::Failed},
        {"completed, words without a code", 7, {17, 2}, 0, "all fine", nullptr, V::Done},
        {"running, OperationalStatus Completed", 4, {17, 2}, 0, "", nullptr, V::Running},
        {"running, an error code", 4, {2}, 5, "", nullptr, V::Running},
        {"exception, OperationalStatus OK", 10, {17, 2}, 0, "", nullptr, V::Failed},
        {"OperationalStatus only: running", -1, {2}, 0, "", nullptr, V::Running},
        {"OperationalStatus only: completed, OK", -1, {17, 2}, 0, "", nullptr, V::Done},
        {"OperationalStatus only: completed, Error", -1, {17, 6}, 4, "", nullptr, V::Failed},
        {"OperationalStatus only: Completed alone", -1, {17}, 0, "", nullptr, V::Unknown},
        {"OperationalStatus only: an error code", -1, {17, 2}, 3, "", nullptr, V::Failed},
        {"already in the state: done", -1, {17, 6}, 194, kAlready, kAlready, V::Done},
        {"already in the state, JobState exception: done", 10, {17, 6}, 194, kAlready, kAlready, V::Done},
        {"already in the state, Stopped: failed", -1, {17, 10}, 194, kAlready, kAlready, V::Failed},
        {"other words with the exception's text given", -1, {17, 6}, 4, "disk on fire", kAlready, V::Failed},
        {"the exception's words without its text given", -1, {17, 6}, 194, kAlready, nullptr, V::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OmSmisJob::JobStatus status;
        status.hasState = c.state != -1;
        status.stateReadable = c.state >= 0;
        status.state = c.state >= 0 ? c.state : 0;
        status.operationalStatus = c.op;
        status.errorCode = c.code;
        status.errorDescription = c.description;
        EXPECT_EQ(c.verdict, OmSmisJob::JudgeJobEnd(status, c.doneText));
    }
    OmSmisJob::JobStatus failed;
    failed.errorCode = 5;
    failed.errorDescription = "volume offline: copy not started";
    failed.statusDescriptions = "Completed,Error";
    EXPECT_EQ("volume offline: copy not started (error code 5)", OmSmisJob::JobFailureWords(failed));
    failed.errorDescription.clear();
    EXPECT_EQ("Completed,Error (error code 5)", OmSmisJob::JobFailureWords(failed));
}

// The one rule of a change that reads first what it removes or makes, over
// every change × every state shown. A state an earlier request can leave
// (a relation gone or restored, aspects of the names given, a pair
// synchronized, fractured or idle) proves a change done only where that
// state is the change's whole effect: the object gone for a removal, the
// pair healthy and attached for an attach. A restore, a resync and the
// making of images are sent whatever is shown.
TEST(ReadFirstRule, OnlyAStateThatIsTheChangesWholeEffectProvesItDone) {
    using C = OmSmisJob::Change;
    using S = OmSmisJob::Shown;
    using B = OmSmisJob::BeforeChange;
    const std::vector<std::pair<C, const char*>> changes = {{C::Remove, "remove"},   {C::Attach, "attach"},
                                                            {C::Restore, "restore"}, {C::Resync, "resync"},
                                                            {C::Images, "images"}};
    const std::vector<std::pair<S, const char*>> states = {{S::Absent, "absent"},     {S::Made, "made"},
                                                           {S::Other, "other"},       {S::UnderWay, "under way"},
                                                           {S::Unread, "unread"},     {S::ReadFailed, "read failed"}};
    // Rows: the changes; columns: the states in the order above.
    const std::map<C, std::vector<B>> expected = {
        {C::Remove, {B::AlreadyDone, B::Send, B::Send, B::Send, B::Send, B::Fail}},
        {C::Attach, {B::Send, B::AlreadyDone, B::Send, B::UnderWay, B::Send, B::Fail}},
        {C::Restore, {B::Send, B::Send, B::Send, B::Send, B::Send, B::Fail}},  // CopyState Restored: sent
        {C::Resync, {B::Send, B::Send, B::Send, B::Send, B::Send, B::Fail}},
        {C::Images, {B::Send, B::Send, B::Send, B::Send, B::Send, B::Fail}},  // same-named aspects: sent
    };
    for (const auto& [change, changeName] : changes) {
        for (std::size_t i = 0; i < states.size(); ++i) {
            SCOPED_TRACE(std::string(changeName) + ", " + states[i].second);
            EXPECT_EQ(expected.at(change)[i], OmSmisJob::ReadFirst(change, states[i].first));
        }
    }
}

// A relation the provider shows, by its SyncState, and what each change
// does on it: still being made at 2 and 3; healthy and attached at 4, 5, 6
// and 15 (an attach is done there); at every other state (idle, broken,
// fractured, restoring, none shown, a vendor's own) an attach is sent. A
// detach is sent at every state, a restore and a resync too.
TEST(ReadFirstRule, ARelationAtEverySyncState) {
    using C = OmSmisJob::Change;
    using S = OmSmisJob::Shown;
    using B = OmSmisJob::BeforeChange;
    std::vector<int> states;
    for (int state = 0; state <= 20; ++state) states.push_back(state);
    states.push_back(32768);
    for (int state : states) {
        SCOPED_TRACE("SyncState " + std::to_string(state));
        const bool underWay = state == 2 || state == 3;
        const bool healthy = state == 4 || state == 5 || state == 6 || state == 15;
        const S shown = OmSmisJob::ShownAtSyncState(state);
        EXPECT_EQ(underWay ? S::UnderWay : healthy ? S::Made : S::Other, shown);
        EXPECT_EQ(underWay ? B::UnderWay : healthy ? B::AlreadyDone : B::Send, OmSmisJob::ReadFirst(C::Attach, shown));
        for (C change : {C::Remove, C::Restore, C::Resync, C::Images})
            EXPECT_EQ(B::Send, OmSmisJob::ReadFirst(change, shown));
    }
}

// A vanished job's made relation is read back by its own SyncState, the
// class's name in whatever case it is written (CIM names compare without
// case): one still being made (3) is no success, a synchronized one (6) is.
TEST_F(JobWatchTest, AMadeRelationIsReadAsARelationWhateverTheCaseOfItsClass) {
    auto volume = [](const char* id) {
        return std::string("IBMTSSVC_StorageVolume.CreationClassName=\"IBMTSSVC_StorageVolume\",DeviceID=\"") + id +
               "\",SystemCreationClassName=\"IBMTSSVC_IOGroup\",SystemName=\"0000020060C14A2C:0\"";
    };
    for (const char* cls : {"IBMTSSVC_LocalStorageSynchronized", "ibmtssvc_localstoragesynchronized",
                            "IBMTSSVC_LOCALSTORAGESYNCHRONIZED"}) {
        SCOPED_TRACE(cls);
        Array<CIMKeyBinding> keys;
        keys.append(CIMKeyBinding("SystemElement", volume("16"), CIMKeyBinding::REFERENCE));
        keys.append(CIMKeyBinding("SyncedElement", volume("17"), CIMKeyBinding::REFERENCE));
        const CIMObjectPath relation(String(), CIMNamespaceName(), cls, keys);
        for (const Uint16 state : {Uint16(3), Uint16(6)}) {
            provider->withRepository([&](smissim::Repository& repo) {
                provider->replication().setSyncState(repo, CIMNamespaceName("root/ibm"), "vdisk16", "vdisk17", state,
                                                     std::nullopt);
            });
            if (state == 3)
                EXPECT_THROW(watcher.ObjectOutcome(conn, relation)(), OmSmisJob::OutcomeUnknown);
            else
                EXPECT_TRUE(watcher.ObjectOutcome(conn, relation)());
        }
    }
}

TEST_F(JobWatchTest, OnlyNotFoundMeansGoneOtherFailuresReachTheCaller) {
    // The provider answers 6: the job is gone, counted as completed, no
    // line, and not read again (a read that finds it after all proves
    // nothing of what the provider did: the caller's read-back tells).
    CIMObjectPath job = start(ending("never", 0));
    failNext(CIM_ERR_NOT_FOUND, 1);
    EXPECT_EQ(7, watcher.WatchJob(job, conn, 5, 10));
    EXPECT_TRUE(sleeps().empty());
    EXPECT_EQ(1u, jobReads());
    EXPECT_TRUE(lines("SMIS::GetJobInstance").empty());

    struct Case {
        std::string what;
        std::function<void()> fault;
        std::string line;  // part of the one GetJobInstance line
    };
    const std::vector<Case> cases = {
        {"HTTP 500 past the retry budget", [this] { server->faults().failHttp(500, 50); }, ": Caught Exception: "},
        {"access denied", [this] { failNext(CIM_ERR_ACCESS_DENIED); },
         ": Caught CIMException: CIM_ERR_ACCESS_DENIED: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        job = start(ending("never", 0));
        c.fault();
        EXPECT_ANY_THROW(watcher.WatchJob(job, conn, 5, 10));
        const Strings traced = lines("SMIS::GetJobInstance");
        ASSERT_EQ(1u, traced.size());
        EXPECT_EQ(0u, traced[0].find("-1|SMISSnapUtil/Job: ")) << traced[0];
        EXPECT_NE(std::string::npos, traced[0].find(c.line)) << traced[0];
        EXPECT_TRUE(sleeps().empty());
        server->faults().clear();
    }

    // Without a client the read fails at once with the same kind of line.
    OmCimConnection unconnected;
    cap.clear();
    EXPECT_THROW(watcher.IsJobDone(job, unconnected), NotConnectedException);
    EXPECT_EQ(1u, lines("SMIS::GetJobInstance").size());
}

// A job read is a question of the connection: under its retry policy (an
// HTTP 503 once is read again and the watch ends as on a clean run), and a
// failure it cannot mend is kept as the connection's cause, never a job
// that ended without a word.
TEST_F(JobWatchTest, AJobReadIsAQuestionUnderTheRetryPolicy) {
    struct Case {
        std::string what;
        smissim::FaultKind kind;
        std::uint32_t code;
        int result;      // -1: the watch throws
        int cause;       // the connection's code afterwards
        const char* says;
    };
    const std::vector<Case> cases = {
        {"HTTP 503 once", smissim::FaultKind::HttpError, 503, 7, 0, ""},
        {"CIM error 1", smissim::FaultKind::CimError, 1, -1, 1, "CIM error 1"},
        {"dropped", smissim::FaultKind::Drop, 0, -1, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OmCimConnection::Frame frame(conn);
        conn.ClearErrorCause();
        CIMObjectPath job = start(ending("done", 2));
        server->faults().faultAt(2, c.kind, c.code, "GetInstance", "IBMTSSVC_ConcreteJob");
        if (c.result < 0) {
            EXPECT_ANY_THROW(watcher.WatchJob(job, conn, 5, 10));
            EXPECT_TRUE(conn.HasFailedQuestion());
        } else {
            EXPECT_EQ(c.result, watcher.WatchJob(job, conn, 5, 10));
            EXPECT_FALSE(conn.HasFailedQuestion());
        }
        EXPECT_EQ(c.cause, conn.GetErrorCode()) << conn.GetErrorText();
        EXPECT_NE(std::string::npos, conn.GetErrorText().find(c.says)) << conn.GetErrorText();
        server->faults().clear();
    }
}

// ---------------------------------------------------------------------------
// A storage-group change on the simulated SAN, found and followed as the
// SMI-S engine does it.

const char* kScenario = R"({"arrays": [
  {"symmId": "000197900123", "model": "VMAX-1SE",
   "devices": [{"name": "0ABCD"}, {"name": "0ABCE"}],
   "storageGroups": [{"name": "SG1", "devices": ["0ABCD"]}]}]})";

class SanJobTest : public JobWatchTest {
protected:
    void SetUp() override {
        JobWatchTest::SetUp();
        std::string dirTemplate = (std::filesystem::temp_directory_path() / "smisjob-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(dirTemplate.data()));
        dir = dirTemplate;
        store = std::make_unique<simarray::Store>(dir + "/state");
        simarray::Controller(*store).seed(nlohmann::json::parse(kScenario));
        san = smissim::EmcSanModel::attach(*provider, store->dir());
        smissim::ProviderOptions options = provider->options();
        options.jobPolls = 2;
        provider->setOptions(options);
        connect("root/emc");
    }
    void TearDown() override {
        JobWatchTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // AddMembers of the volume to SG1 through the array's controller service.
    Uint32 addMember(const std::string& device, Array<CIMParamValue>& out) {
        CIMObjectPath system = watcher.GetSystemObjPathByNameProp(conn, "000197900123");
        CIMObjectPath service = watcher.GetCtlrservicePath(conn, system);
        const Array<CIMObjectPath> volumes = watcher.GetSystemObjPathListByPropList(
            conn, "Symm_StorageVolume", "DeviceID", {device}, watcher.GetPropByObjPath(system, "Name"));
        String groupClass("SE_DeviceMaskingGroup");
        CIMObjectPath group = watcher.GetObjPathByPropName(conn, "000197900123", groupClass, "ElementName", "SG1", true);
        EXPECT_EQ(1u, volumes.size());
        EXPECT_FALSE(group.getClassName().isNull());
        Array<CIMParamValue> in;
        in.append(CIMParamValue("Members", CIMValue(volumes)));
        in.append(CIMParamValue("MaskingGroup", CIMValue(group)));
        CIMValue rv = conn.GetClient().invokeMethod(CIMNamespaceName("root/emc"), service, "AddMembers", in, out);
        server->log().clear();
        OMSO::HostSleep::reset();
        cap.clear();
        return watcher.GetRetVal(rv);
    }

    std::vector<std::string> sg1() const {
        const simarray::State state = store->read();
        return simarray::findStorageGroup(*state.findArray("000197900123"), "SG1")->devices;
    }

    std::string dir;
    std::unique_ptr<simarray::Store> store;
    std::shared_ptr<smissim::EmcSanModel> san;
};

TEST_F(SanJobTest, AddMembersJobIsWatchedToCompletionAndTheSanChangesThen) {
    Array<CIMParamValue> out;
    ASSERT_EQ(4096u, addMember("0ABCE", out));
    CIMObjectPath job = watcher.GetJobHandle(out);
    ASSERT_EQ("SE_ConcreteJob", job.getClassName().getString().str());
    EXPECT_EQ(std::vector<std::string>({"0ABCD"}), sg1());

    EXPECT_EQ(7, watcher.WatchJob(job, conn, 5, 10));
    EXPECT_EQ(4u, jobReads());
    EXPECT_EQ(std::vector<unsigned int>({10000}), sleeps());
    EXPECT_EQ(Strings({"1|Try 0", "-1|ret 7"}), lines("SMIS::WatchJob"));
    EXPECT_EQ(std::vector<std::string>({"0ABCD", "0ABCE"}), sg1());

    // The same member again: the job ends in an exception that says why.
    ASSERT_EQ(4096u, addMember("0ABCE", out));
    job = watcher.GetJobHandle(out);
    EXPECT_EQ(10, watcher.WatchJob(job, conn, 5, 10));
    bool why = false;
    for (const std::string& line : lines("SMIS::PrintJobSummary"))
        why = why || (line.rfind("-1|\tStatus = ", 0) == 0 && line.find("194") != std::string::npos);
    EXPECT_TRUE(why) << cap.dump();
    EXPECT_EQ(std::vector<std::string>({"0ABCD", "0ABCE"}), sg1());
}

}  // namespace

}  // namespace om_smis_job_test
