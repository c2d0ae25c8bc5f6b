// The job watcher against an in-process smis-sim, on a job instance of the
// IBM SVC namespace whose state this test scripts: each read of the job
// takes the next step of its script (the last step repeats), so every
// ending a provider can give is shown without waiting. Pauses go through
// the virtual host sleep.
#include "OmSmisJob.h"

#include <smissim/Fixtures.h>
#include <smissim/Provider.h>
#include <smissim/Server.h>

#include <host/HostLog.h>
#include <host/LuUtils.h>
#include <host/OMPlatformInfo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Pegasus;

namespace {

const char kUser[] = "job-user";
const char kPassword[] = "J0b-watch-Pw";
const char kJob[] = "IBMTSSVC_ConcreteJob.InstanceID=\"IBMTSSVC:Job-7\"";

using Strings = std::vector<std::string>;

// One read of the job.
struct Step {
    int state = 4;          // JobState; kNoState: the property is null
    int percent = 0;
    std::string status = "Running";
    bool vanish = false;    // the job is deleted before this read
    std::string errorDescription;
};
constexpr int kNoState = -1;

Step running(int percent) {
    Step s;
    s.percent = percent;
    return s;
}
Step ended(int state, const std::string& status, const std::string& error = "") {
    Step s;
    s.state = state;
    s.percent = 100;
    s.status = status;
    s.errorDescription = error;
    return s;
}
Step gone() {
    Step s;
    s.vanish = true;
    return s;
}
Step noState() {
    Step s;
    s.state = kNoState;
    return s;
}

class JobWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        OMPlatformInfo::reset();
        OMSO::HostSleep::setVirtual(true);
        OMSO::HostSleep::reset();
        provider = std::make_shared<smissim::Provider>();
        smissim::loadFixtureDir(*provider, SMIS_FIXTURES_DIR);
        provider->setBeforeOperation([this](smissim::Repository& repo, const CimXml::Request& rq) {
            if (rq.op != CimXml::Operation::GetInstance) return;
            if (rq.objectName.getClassName() != CIMName("IBMTSSVC_ConcreteJob") || script.empty()) return;
            const Step& step = script[std::min(reads, script.size() - 1)];
            ++reads;
            apply(repo, step);
        });
        smissim::ServerOptions o;
        o.user = kUser;
        o.password = kPassword;
        server = std::make_unique<smissim::SimServer>(o, provider);
        server->start();

        OmCimomParams p;
        p.m_Address = "127.0.0.1";
        p.m_Port = server->port();
        p.m_NameSpace = "root/ibm";
        p.m_UserName = kUser;
        p.m_Password = kPassword;
        conn.m_Cimom.SetCimom(p);
        ASSERT_EQ(0, conn.ConnectCimom());
    }

    void TearDown() override {
        conn.DisconnectCimom();
        if (server) server->stop();
        OMSO::HostSleep::clearOverride();
        OMPlatformInfo::reset();
    }

    // A fresh job, read by the script from now on.
    void start(std::vector<Step> steps) {
        provider->withRepository([](smissim::Repository& repo) {
            repo.deleteInstance("root/ibm", CIMObjectPath(kJob));
            CIMInstance job("IBMTSSVC_ConcreteJob");
            job.addProperty(CIMProperty("InstanceID", CIMValue(String("IBMTSSVC:Job-7"))));
            job.addProperty(CIMProperty("JobState", CIMValue(Uint16(4))));
            repo.addInstance("root/ibm", job);
        });
        script = std::move(steps);
        reads = 0;
        server->log().clear();
        OMSO::HostSleep::reset();
        cap.clear();
    }

    static void apply(smissim::Repository& repo, const Step& step) {
        if (step.vanish) {
            repo.deleteInstance("root/ibm", CIMObjectPath(kJob));
            return;
        }
        CIMInstance* job = repo.findInstance("root/ibm", CIMObjectPath(kJob));
        if (job == nullptr) return;
        auto set = [&](const char* name, const CIMValue& value) {
            const Uint32 at = job->findProperty(name);
            if (at != PEG_NOT_FOUND) job->getProperty(at).setValue(value);
        };
        CIMValue state(Uint16(0));
        if (step.state == kNoState)
            state.setNullValue(CIMTYPE_UINT16, false, 0);
        else
            state = CIMValue(static_cast<Uint16>(step.state));
        set("JobState", state);
        set("PercentComplete", CIMValue(static_cast<Uint16>(step.percent)));
        set("JobStatus", CIMValue(String(step.status)));
        if (!step.errorDescription.empty()) {
            set("Status", CIMValue(String("Error")));
            set("ErrorDescription", CIMValue(String(step.errorDescription)));
            Array<String> descriptions;
            descriptions.append("Job failed");
            set("StatusDescriptions", CIMValue(descriptions));
        }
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

    void failNext(CIMStatusCode code, int count = 1) {
        smissim::CimErrorRule rule;
        rule.code = code;
        rule.description = "injected";
        rule.operation = "GetInstance";
        rule.remaining = count;
        server->faults().addCimError(rule);
    }

    OMSO::LogCapture cap;
    std::shared_ptr<smissim::Provider> provider;
    std::unique_ptr<smissim::SimServer> server;
    OmCimConnection conn;
    OmSmisJob watcher;
    CIMObjectPath job{kJob};
    std::vector<Step> script;
    std::size_t reads = 0;
};

TEST_F(JobWatchTest, WatchEndsWithTheStateItLastRead) {
    const std::string maxTries = "-1|Max tries exceeded if its Running assuming, it will complete";
    struct Case {
        std::string what;
        std::vector<Step> script;
        int tries;
        int pause;
        int result;
        std::size_t reads;
        std::vector<unsigned int> sleeps;
        Strings watchLines;  // lines of SMIS::WatchJob
    };
    const std::vector<Case> cases = {
        {"completes during the first pause", {running(0), running(50), ended(7, "Done")}, 5, 10, 7, 4, {10000},
         {"-1|Try 0", "-1|ret 7"}},
        {"fails after two tries", {running(0), running(30), running(60), ended(10, "Failed", "disk failure")}, 5, 10,
         10, 6, {10000, 10000}, {"-1|Try 0", "-1|Try 1", "-1|ret 10"}},
        {"terminated", {running(0), ended(8, "Stopped", "terminated by user")}, 5, 1, 8, 4, {1000},
         {"-1|Try 0", "-1|ret 8"}},
        {"vanishes between tries", {running(0), running(10), gone()}, 5, 10, 7, 4, {10000}, {"-1|Try 0", "-1|ret 7"}},
        {"finished before the first pause", {ended(7, "Done")}, 5, 10, 7, 2, {}, {"-1|ret 7"}},
        {"never ends", {running(10)}, 3, 10, 4, 7, {10000, 10000, 10000},
         {"-1|Try 0", "-1|Try 1", "-1|Try 2", "-1|ret 4", maxTries}},
        {"reaches Exception in the last pause", {running(0), running(10), ended(10, "Failed", "late")}, 1, 10, 10, 3,
         {10000}, {"-1|Try 0", "-1|ret 10", maxTries}},
        {"no tries: one read, no pause", {running(20)}, 0, 10, 4, 1, {}, {"-1|ret 4", maxTries}},
        {"negative tries count as none", {running(20)}, -4, 10, 4, 1, {}, {"-1|ret 4", maxTries}},
        {"a negative pause sleeps nothing", {running(0), ended(7, "Done")}, 5, -10, 7, 4, {},
         {"-1|Try 0", "-1|ret 7"}},
        {"a pause past the sleep's range is capped", {running(0), ended(7, "Done")}, 5, INT_MAX, 7, 4, {2147484000u},
         {"-1|Try 0", "-1|ret 7"}},
        {"JobState missing: state 0, never finished", {noState()}, 2, 1, 0, 5, {1000, 1000},
         {"-1|Try 0", "-1|Try 1", "-1|ret 0", maxTries}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.script);
        EXPECT_EQ(c.result, watcher.WatchJob(job, conn, c.tries, c.pause));
        EXPECT_EQ(c.reads, jobReads());
        EXPECT_EQ(c.sleeps, sleeps());
        EXPECT_EQ(c.watchLines, lines("SMIS::WatchJob"));
        EXPECT_TRUE(lines("SMIS::GetJobInstance").empty());
    }
}

TEST_F(JobWatchTest, SummaryNamesTheStateAndShowsWhyAJobFailed) {
    struct Case {
        Step step;
        int state;
        int percent;  // -7: left as it was
        Strings summary;
    };
    const std::vector<Case> cases = {
        {running(40), 4, 40, {"1|Job-State 4: Running, 40 %   Running"}},
        {ended(7, "Done"), 7, 100, {"1|Job-State 7: Completed, 100 %   Done"}},
        {ended(10, "Failed", "disk failure"), 10, 100,
         {"1|Job-State 10: Exception, 100 %   Failed", "-1|\tStatus = Error, Job failed, disk failure"}},
        {ended(8, "Stopped"), 8, 100, {"1|Job-State 8: Terminated, 100 %   Stopped", "-1|\tStatus = , , "}},
        {ended(9, "Killed"), 9, 100, {"1|Job-State 9: Killed, 100 %   Killed"}},
        {noState(), 0, 0, {"1|Job-State 0: 0: Unknown state, 0 %   Running", "-1|\tStatus = , , "}},
        {ended(12, "Odd"), 12, 100, {"1|Job-State 12: 12: Unknown state, 100 %   Odd", "-1|\tStatus = , , "}},
        {gone(), 7, -7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary.empty() ? "gone" : c.summary[0]);
        start({c.step});
        int percent = -7;
        EXPECT_EQ(c.state, watcher.PrintJobSummary(job, conn, percent));
        EXPECT_EQ(c.percent, percent);
        EXPECT_EQ(c.summary, lines("SMIS::PrintJobSummary"));
    }
}

TEST_F(JobWatchTest, JobIsReadWithItsSixPropertiesInTheConnectionsNamespace) {
    start({running(0)});
    const CIMInstance inst = watcher.GetJobInstance(job, conn);
    EXPECT_EQ("IBMTSSVC_ConcreteJob", inst.getClassName().getString().str());
    EXPECT_EQ(PEG_NOT_FOUND, inst.findProperty("InstanceID"));
    EXPECT_NE(PEG_NOT_FOUND, inst.findProperty("JobState"));
    const auto entries = server->log().entries();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("root/ibm", entries[0].nameSpace);
    std::map<std::string, std::string> params;
    for (const auto& p : entries[0].params) params[p.name] = p.value;
    EXPECT_EQ("JobStatus,JobState,PercentComplete,Status,StatusDescriptions,ErrorDescription", params["PropertyList"]);
    EXPECT_EQ("FALSE", params["LocalOnly"]);
    EXPECT_EQ("FALSE", params["IncludeQualifiers"]);
    EXPECT_EQ("FALSE", params["IncludeClassOrigin"]);

    // Finished by the path alone: running, then gone.
    start({running(0), gone()});
    EXPECT_FALSE(watcher.IsJobDone(job, conn));
    EXPECT_TRUE(watcher.IsJobDone(job, conn));
    EXPECT_TRUE(watcher.GetJobInstance(job, conn).isUninitialized());
    EXPECT_TRUE(cap.records().empty());
}

TEST_F(JobWatchTest, OnlyNotFoundMeansGoneOtherFailuresReachTheCaller) {
    // The provider answers 6 (to the test and to the summary): the job is
    // gone, counted as completed, no line.
    start({running(0)});
    failNext(CIM_ERR_NOT_FOUND, 2);
    EXPECT_EQ(7, watcher.WatchJob(job, conn, 5, 10));
    EXPECT_TRUE(sleeps().empty());
    EXPECT_EQ(2u, jobReads());
    EXPECT_TRUE(lines("SMIS::GetJobInstance").empty());

    struct Case {
        std::string what;
        std::function<void()> fault;
        std::string line;  // part of the one GetJobInstance line
    };
    const std::vector<Case> cases = {
        {"HTTP 500", [this] { server->faults().failHttp(500, 1); }, "SMISSnapUtil/Job: "},
        {"access denied", [this] { failNext(CIM_ERR_ACCESS_DENIED); },
         ": Caught CIMException: CIM_ERR_ACCESS_DENIED: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start({running(0)});
        c.fault();
        EXPECT_ANY_THROW(watcher.WatchJob(job, conn, 5, 10));
        const Strings traced = lines("SMIS::GetJobInstance");
        ASSERT_EQ(1u, traced.size());
        EXPECT_EQ(0u, traced[0].find("-1|SMISSnapUtil/Job: ")) << traced[0];
        EXPECT_NE(std::string::npos, traced[0].find(c.line)) << traced[0];
        EXPECT_TRUE(sleeps().empty());
    }

    // Without a client the read fails at once with the same kind of line.
    OmCimConnection unconnected;
    cap.clear();
    EXPECT_THROW(watcher.IsJobDone(job, unconnected), NotConnectedException);
    EXPECT_EQ(1u, lines("SMIS::GetJobInstance").size());
}

}  // namespace
