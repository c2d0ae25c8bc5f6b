// Jobs and scripted method results of smis-sim over the wire: job endings
// polled by GetInstance in any namespace with a concrete job class, the
// per-method result queue through the API and the admin interface, and the
// answers checked against the DMTF DTD.
#include "SimHarness.h"
#include "SharedTestData.h"
#include "ToolRun.h"

#include <smissim/Admin.h>

#include <nlohmann/json.hpp>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace jobs_test {

using namespace Pegasus;
using CimXml::Operation;
using simtest::SimHarness;

namespace {

// The three paths below are the method targets, one for each namespace in the first test; the
// later tests use only this one.
const char* kCcs =
    "Symm_ControllerConfigurationService.CreationClassName=\"Symm_ControllerConfigurationService\","
    "Name=\"EMCControllerConfigurationService\",SystemCreationClassName=\"Symm_StorageSystem\","
    "SystemName=\"SYMMETRIX-+-000194900123\"";
const char* kCluster = "IBMTSSVC_Cluster.CreationClassName=\"IBMTSSVC_Cluster\",Name=\"0000020060C14A2C\"";
const char* k3par = "TPD_StorageSystem.CreationClassName=\"TPD_StorageSystem\",Name=\"3PAR-1400123\"";

// What one poll saw. When gone is set, the other fields keep their defaults, and hasState tells a
// job without a JobState property from one whose state is 0.
struct JobView {
    bool gone = false;
    bool hasState = false;
    Uint16 state = 0, percent = 0, errorCode = 0;
    std::vector<Uint16> status;
    std::string errorDescription;
};

class JobsTest : public SimHarness {
protected:
    // Sends no input parameters. A CIM error in the answer reaches the caller as a CIMException
    // from call().
    CimXml::Response invoke(const char* ns, const char* target, const char* method) {
        auto rq = request(Operation::InvokeMethod, ns);
        rq.objectName = CIMObjectPath(target);
        rq.methodName = method;
        return call(rq);
    }
    // The pointer refers into rs, so it must not be used after rs is reassigned or destroyed.
    // Returns null when no parameter has that name.
    static const CIMParamValue* out(const CimXml::Response& rs, const char* name) {
        for (const auto& p : rs.outParameters)
            if (p.getParameterName() == String(name)) return &p;
        return nullptr;
    }
    CIMObjectPath jobOf(const CimXml::Response& rs) {
        const CIMParamValue* job = out(rs, "Job");
        // A missing or wrongly typed Job fails the test without ending it. An absent one yields an
        // empty path; jobs returned as strings are not handled here but parsed by the test that
        // asks for them.
        EXPECT_TRUE(job && job->getValue().getType() == CIMTYPE_REFERENCE);
        return job ? job->getValue().getReference(0) : CIMObjectPath();
    }
    // One poll, as the job watcher reads a job (its property list).
    JobView poll(const char* ns, const CIMObjectPath& job) {
        auto rq = request(Operation::GetInstance, ns);
        rq.objectName = job;
        rq.propertyList = CIMPropertyList(Array<CIMName>{"JobStatus", "JobState", "PercentComplete", "Status",
                                                         "StatusDescriptions", "ErrorDescription",
                                                         "OperationalStatus", "ErrorCode"});
        // Each call sends a GetInstance, which counts as a poll and can move the job to its
        // ending, so the number of calls is part of what a test checks.
        JobView v;
        try {
            CIMInstance i = call(rq).instances[0];
            auto get = [&](const char* n) { return i.getProperty(i.findProperty(n)).getValue(); };
            // findProperty gives PEG_NOT_FOUND for an absent property, and getProperty throws on
            // that index. JobState is therefore looked up first, as a job may lack it; the other
            // properties read here must be present.
            v.hasState = i.findProperty("JobState") != PEG_NOT_FOUND;
            if (v.hasState) get("JobState").get(v.state);
            get("PercentComplete").get(v.percent);
            get("ErrorCode").get(v.errorCode);
            Array<Uint16> st;
            get("OperationalStatus").get(st);
            v.status.assign(st.begin(), st.end());
            String d;
            get("ErrorDescription").get(d);
            v.errorDescription = d.str();
        } catch (const CIMException& e) {
            // CIM_ERR_NOT_FOUND is the expected sign of a vanished job. Another code fails the
            // test, though the view is still returned as gone.
            EXPECT_EQ(CIM_ERR_NOT_FOUND, e.getCode());
            v.gone = true;
        }
        return v;
    }
};

TEST_F(JobsTest, EndingsArePolledByGetInstanceInAnyNamespaceWithAJobClass) {
    // The state expected once the job has ended, or for "never" while it keeps running; status is
    // compared with OperationalStatus.
    struct Case {
        const char* ending;
        bool gone;
        bool hasState;
        Uint16 state;
        std::vector<Uint16> status;
    };
    // "done" and "completedError" share state 7 and differ only in the second status value, 2
    // against 6. "noJobState" has to be judged by its status alone, since it offers no state.
    const Case cases[] = {
        {"done", false, true, 7, {17, 2}},     {"failed", false, true, 10, {17, 6}},
        {"terminated", false, true, 8, {17, 10}}, {"killed", false, true, 9, {17, 12}},
        {"never", false, true, 4, {2}},        {"vanish", true, false, 0, {}},
        {"noJobState", false, false, 0, {17, 2}}, {"completedError", false, true, 7, {17, 6}},
    };
    // root/emc declares SE_ConcreteJob, root/ibm IBMTSSVC_ConcreteJob, root/tpd
    // only the schema's CIM_ConcreteJob.
    const std::pair<const char*, const char*> spaces[] = {{"root/emc", kCcs}, {"root/ibm", kCluster}, {"root/tpd", k3par}};
    for (const auto& space : spaces) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(space.first) + " " + c.ending);
            // With two polls set, the first one finds the job running and the second finds it
            // ended. This test adds no handler for "Anything", so the queued result supplies the
            // whole answer.
            provider->queueResult(smissim::scriptedResultFromJson(
                {{"method", "Anything"},
                 {"job", {{"ending", c.ending}, {"polls", 2}, {"errorCode", 7}, {"errorDescription", "disk on fire"}}}}));
            auto rs = invoke(space.first, space.second, "Anything");
            Uint32 rc = 0;
            rs.returnValue.get(rc);
            // The script sets no returnValue, so 4096 is what a result with a job answers by
            // itself. The value has to be a uint32, as get() on another type throws.
            EXPECT_EQ(4096u, rc);
            CIMObjectPath job = jobOf(rs);
            EXPECT_EQ(std::string(space.first) == "root/emc"   ? "SE_ConcreteJob"
                      : std::string(space.first) == "root/ibm" ? "IBMTSSVC_ConcreteJob"
                                                               : "CIM_ConcreteJob",
                      job.getClassName().getString().str());

            JobView first = poll(space.first, job);
            // Even the "vanish" job must still be there at the first poll. The assertion is fatal
            // because the fields checked next would hold nothing but defaults.
            ASSERT_FALSE(first.gone);
            EXPECT_EQ(std::string(c.ending) != "noJobState", first.hasState);
            if (first.hasState) { EXPECT_EQ(4, first.state); }
            EXPECT_EQ(std::vector<Uint16>{2}, first.status);
            // One poll of two gives 1/2, or 50 percent; a job that never ends reports no progress.
            EXPECT_EQ(std::string(c.ending) == "never" ? 0 : 50, first.percent);

            JobView last = poll(space.first, job);
            EXPECT_EQ(c.gone, last.gone);
            // A vanished job has nothing further to compare.
            if (c.gone) continue;
            EXPECT_EQ(c.hasState, last.hasState);
            if (c.hasState) { EXPECT_EQ(c.state, last.state); }
            EXPECT_EQ(c.status, last.status);
            // Each script carries the error code and text, but they are checked only for the two
            // endings that report an error.
            if (std::string(c.ending) == "failed" || std::string(c.ending) == "completedError") {
                EXPECT_EQ(7, last.errorCode);
                EXPECT_EQ("disk on fire", last.errorDescription);
            }
            // A finished job stays as it ended.
            JobView again = poll(space.first, job);
            EXPECT_EQ(last.status, again.status);
        }
    }
}

TEST_F(JobsTest, ScriptedResultsAnswerInOrderAheadOfTheHandler) {
    int handled = 0;
    provider->addMethod("Symm_ControllerConfigurationService", "AddMembers", [&](smissim::MethodContext&) {
        ++handled;
        return smissim::MethodResult{};
    });
    using nlohmann::json;
    // The first six entries answer the six calls below in this order, so an entry moved or added
    // here must be matched there. The first spells the method in lower case and still has to
    // match, so names are compared without regard to case.
    const json queue = json::array({
        {{"method", "addmembers"}, {"returnValue", {{"type", "sint32"}, {"value", -3}}}},
        {{"method", "AddMembers"}, {"returnValue", {{"type", "string"}, {"value", "4096"}}}},
        {{"method", "AddMembers"}, {"returnValue", {{"type", "uint16"}, {"value", 1}}},
         {"out", {{{"name", "Size"}, {"type", "uint64"}, {"value", 512}}}}},
        {{"method", "AddMembers"}, {"job", {{"ending", "done"}}}, {"jobParameter", "string"}},
        {{"method", "AddMembers"}, {"returnValue", 4096}},
        {{"method", "AddMembers"}, {"cimError", {{"code", 7}, {"description", "scripted refusal"}}}},
        // Matches no call here: another class, another namespace.
        {{"method", "AddMembers"}, {"class", "Symm_StorageConfigurationService"}},
        {{"method", "AddMembers"}, {"namespace", "root/ibm"}},
    });
    auto admin = smissim::runAdmin(*server, "POST", "/admin/results", queue.dump());
    ASSERT_EQ(200, admin.status) << admin.body;
    // The answer lists the accepted entries, including the two that match no call in this test.
    EXPECT_EQ(8u, json::parse(admin.body)["results"].size());

    auto rs = invoke("root/emc", kCcs, "AddMembers");
    EXPECT_EQ(CIMTYPE_SINT32, rs.returnValue.getType());
    // The scripted type and the sign both have to survive the trip over the wire.
    EXPECT_EQ("-3", rs.returnValue.toString().str());
    rs = invoke("root/emc", kCcs, "AddMembers");
    EXPECT_EQ(CIMTYPE_STRING, rs.returnValue.getType());
    EXPECT_EQ("4096", rs.returnValue.toString().str());
    rs = invoke("root/emc", kCcs, "AddMembers");
    EXPECT_EQ(CIMTYPE_UINT16, rs.returnValue.getType());
    ASSERT_NE(nullptr, out(rs, "Size"));
    EXPECT_EQ(CIMTYPE_UINT64, out(rs, "Size")->getValue().getType());
    rs = invoke("root/emc", kCcs, "AddMembers");
    ASSERT_NE(nullptr, out(rs, "Job"));
    EXPECT_EQ(CIMTYPE_STRING, out(rs, "Job")->getValue().getType());
    // Here the job comes as a string that must parse as an object path. The script gives no poll
    // count, and the job is already in its final state at the first poll.
    EXPECT_EQ(7, poll("root/emc", CIMObjectPath(out(rs, "Job")->getValue().toString())).state);
    rs = invoke("root/emc", kCcs, "AddMembers");
    EXPECT_EQ("4096", rs.returnValue.toString().str());
    // A scripted return value of 4096 is only a number; without a "job" entry no job is started
    // and no Job parameter is added.
    EXPECT_EQ(nullptr, out(rs, "Job"));
    try {
        invoke("root/emc", kCcs, "AddMembers");
        ADD_FAILURE() << "no scripted CIM error";
    } catch (const CIMException& e) {
        // Code 7 in the script is CIM_ERR_NOT_SUPPORTED in the CIM standard, and the description
        // has to arrive unchanged.
        EXPECT_EQ(CIM_ERR_NOT_SUPPORTED, e.getCode());
        EXPECT_EQ("scripted refusal", e.getMessage().str());
    }
    // The six calls so far were all answered from the queue, so the handler must not have run
    // once.
    EXPECT_EQ(0, handled);
    // The queue holds only what matched nothing; the handler answers again.
    invoke("root/emc", kCcs, "AddMembers");
    EXPECT_EQ(1, handled);
    // Entries that match no call stay queued and do not hold up the handler. These are the two for
    // another class and another namespace, and the DELETE below clears them.
    EXPECT_EQ(2u, provider->queuedResults().size());
    EXPECT_EQ(200, smissim::runAdmin(*server, "DELETE", "/admin/results", "").status);
    EXPECT_TRUE(provider->queuedResults().empty());
}

TEST_F(JobsTest, BadScriptsAreRefusedWholeAndNothingIsQueued) {
    // Each body breaks a rule of the script format: a missing or empty method, a value out of
    // range (70000 exceeds the uint16 maximum of 65535), a reference as return value, an unknown
    // ending, option or key, a negative poll count, an unparsable path, or text that is not JSON.
    const char* bad[] = {
        R"({"returnValue": 1})",
        R"({"method": "M", "returnValue": {"type": "uint16", "value": 70000}})",
        R"({"method": "M", "returnValue": {"type": "reference", "value": "x"}})",
        R"({"method": "M", "job": {"ending": "eventually"}})",
        R"({"method": "M", "job": {"polls": -1}})",
        R"({"method": "M", "jobParameter": "maybe"})",
        R"({"method": "M", "surprise": true})",
        R"([{"method": "M"}, {"method": ""}])",
        R"({"method": "M", "out": [{"name": "O", "type": "reference", "value": "not a path"}]})",
        "not json",
    };
    for (const char* body : bad) {
        auto r = smissim::runAdmin(*server, "POST", "/admin/results", body);
        EXPECT_EQ(400, r.status) << body;
    }
    // One of the bodies is a list whose first entry is good and whose second is bad. An empty
    // queue shows that the good entry was not kept, so a list is checked in full before it is
    // queued.
    EXPECT_TRUE(provider->queuedResults().empty());
}

TEST_F(JobsTest, JobsAreBoundedByExpiringTheOldestEndedOne) {
    const CIMNamespaceName emc("root/emc");
    smissim::JobScript done, running;
    // "done" keeps the default script, whose job counts as ended without being polled, while
    // "running" never ends and so can never make room.
    running.ending = smissim::JobScript::Ending::Never;
    CIMObjectPath first = provider->startJob(emc, done);
    CIMObjectPath busy = provider->startJob(emc, running);
    // Counting starts at 2 because two jobs exist already, so the loop leaves exactly kMaxJobs in
    // the table.
    for (std::size_t i = 2; i < smissim::JobTable::kMaxJobs; ++i) provider->startJob(emc, running);
    auto exists = [&](const CIMObjectPath& p) {
        // Looks in the repository directly instead of sending a GetInstance, so the check does not
        // go through a client's poll.
        return provider->withRepository([&](smissim::Repository& r) { return r.findInstance(emc, p) != nullptr; });
    };
    // One job more than the limit: the table has to drop an ended job to take it, and "first" is
    // the only candidate.
    CIMObjectPath next = provider->startJob(emc, running);
    EXPECT_FALSE(exists(first));  // the one ended job made room
    EXPECT_TRUE(exists(busy));
    EXPECT_TRUE(exists(next));
    // Nothing has ended: no room, a clear failure.
    try {
        // The table is full again and now holds only jobs that never end, so the call must throw
        // and not evict a running one.
        provider->startJob(emc, running);
        ADD_FAILURE() << "no refusal";
    } catch (const CIMException& e) {
        EXPECT_EQ(CIM_ERR_FAILED, e.getCode());
    }
}

TEST_F(JobsTest, MethodAnswersAndJobsValidateAgainstTheDtd) {
    OM_REQUIRE_SHARED_TEST_DATA(simtest::dtdDir());
    if (!simtest::toolPresent("xmllint")) GTEST_SKIP() << "xmllint (libxml2-utils) is absent";
    simtest::TempDir dir;
    const std::string dtd = simtest::dtdDir() + "/DSP0203_2.3.1.dtd";
    // Checks the latest raw answer, so it has to run before the next request overwrites
    // lastResponse.
    auto valid = [&](const std::string& what) {
        std::string file = dir.file("answer.xml");
        // The temporary stream closes the file at the end of the statement, before xmllint reads
        // it.
        std::ofstream(file) << lastResponse;
        std::string log = dir.file("xmllint.out");
        EXPECT_EQ(0, simtest::runTool({"xmllint", "--noout", "--dtdvalid", dtd, file}, log))
            << what << "\n" << simtest::readFile(log) << "\n" << lastResponse;
    };
    // The two endings cover a job instance with a JobState property and one without.
    for (const char* ending : {"failed", "noJobState"}) {
        // The output parameter and the error description contain characters reserved in XML, so
        // both answers validate only if the server escapes them. With polls set to 1, a single
        // read already shows the ended job.
        provider->queueResult(smissim::scriptedResultFromJson(
            {{"method", "AddMembers"},
             {"out", {{{"name", "Note"}, {"type", "string"}, {"value", "a<b"}}}},
             {"job", {{"ending", ending}, {"polls", 1}, {"errorDescription", "x & \"y\""}}}}));
        CIMObjectPath job = jobOf(invoke("root/emc", kCcs, "AddMembers"));
        valid(std::string("method answer, ") + ending);
        // The returned view is not needed; the call is made for the raw answer it leaves in
        // lastResponse.
        poll("root/emc", job);
        valid(std::string("ended job, ") + ending);
    }
}

}  // namespace

}  // namespace jobs_test
