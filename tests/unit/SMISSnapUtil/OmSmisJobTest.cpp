// The job watcher's parts that need no provider: the job handle among a
// method's output parameters, state names, the finished test and the pause.
#include "OmSmisJob.h"

#include <host/HostLog.h>
#include <host/LuUtils.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace Pegasus;

namespace {

const char kJob[] = "root/emc:SE_ConcreteJob.InstanceID=\"SYMMETRIX+000194900123+J1\"";
const char kElement[] = "root/emc:Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"0001A\","
                        "SystemCreationClassName=\"Symm_StorageSystem\",SystemName=\"SYMMETRIX-+-000194900123\"";

TEST(OmSmisJobHandle, OnlyAReferenceNamedJobExactly) {
    struct Case {
        std::string what;
        Array<CIMParamValue> out;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"none", {}, ""},
        {"Job as a string", {CIMParamValue("Job", CIMValue(String(kJob)))}, ""},
        {"job as a reference", {CIMParamValue("job", CIMValue(CIMObjectPath(kJob)))}, ""},
        {"Job after TheElement",
         {CIMParamValue("TheElement", CIMValue(CIMObjectPath(kElement))),
          CIMParamValue("Job", CIMValue(CIMObjectPath(kJob)))},
         kJob},
        {"the first of two",
         {CIMParamValue("Job", CIMValue(String("junk"))), CIMParamValue("Job", CIMValue(CIMObjectPath(kJob))),
          CIMParamValue("Job", CIMValue(CIMObjectPath(kElement)))},
         kJob},
    };
    OmSmisJob job;
    for (Case c : cases) {
        const CIMObjectPath found = job.GetJobHandle(c.out);
        EXPECT_EQ(c.expected, found.toString().str()) << c.what;
        EXPECT_EQ(c.expected.empty(), found.getClassName().getString().empty()) << c.what;
    }
}

TEST(OmSmisJobState, NamesAndFinishedStates) {
    struct Case {
        int state;
        std::string name;
        bool done;
    };
    const std::vector<Case> cases = {
        {2, "New", false},          {3, "Starting", false},      {4, "Running", false},
        {5, "Suspended", false},    {6, "Shutting Down", false}, {7, "Completed", true},
        {8, "Terminated", true},    {9, "Killed", true},         {10, "Exception", true},
        {11, "Service", false},     {12, "12: Unknown state", false}, {0, "0: Unknown state", false},
        {-3, "-3: Unknown state", false}, {INT_MIN, std::to_string(INT_MIN) + ": Unknown state", false},
    };
    OmSmisJob job;
    for (const Case& c : cases) {
        EXPECT_EQ(c.name, job.GetjobStateString(c.state)) << c.state;
        EXPECT_EQ(c.done, job.IsJobDone(c.state)) << c.state;
    }
}

TEST(OmSmisJobState, InstanceIsJudgedByTheLeadingNumberOfJobState) {
    struct Case {
        std::string what;
        CIMValue state;  // null: no JobState property
        bool done;
    };
    const std::vector<Case> cases = {
        {"completed", CIMValue(Uint16(7)), true},
        {"running", CIMValue(Uint16(4)), false},
        {"exception as text", CIMValue(String("10 (Exception)")), true},
        {"no JobState", CIMValue(), false},
        {"not a number", CIMValue(String("Completed")), false},
        {"past 32 bits", CIMValue(String("99999999999999999999")), false},
    };
    OmSmisJob job;
    for (const Case& c : cases) {
        CIMInstance inst("SE_ConcreteJob");
        inst.addProperty(CIMProperty("InstanceID", CIMValue(String("J1"))));
        if (!c.state.isNull()) inst.addProperty(CIMProperty("JobState", c.state));
        EXPECT_EQ(c.done, job.IsJobDone(inst)) << c.what;
    }
}

TEST(OmSmisJobSleep, PausesWholeSecondsThroughTheHostSleep) {
    struct Case {
        int ms;
        std::vector<unsigned int> slept;
    };
    const std::vector<Case> cases = {
        {1000, {1000}}, {1001, {2000}}, {1, {1000}}, {0, {}}, {-5, {}}, {INT_MIN, {}},
        {INT_MAX, {2147484000u}},  // the largest pause stays within the host sleep's range
    };
    OMSO::HostSleep::setVirtual(true);
    OmSmisJob job;
    for (const Case& c : cases) {
        OMSO::HostSleep::reset();
        job.GotoSleep(c.ms);
        std::vector<unsigned int> slept;
        for (const auto& call : OMSO::HostSleep::calls()) slept.push_back(call.milliseconds);
        EXPECT_EQ(c.slept, slept) << c.ms;
    }
    OMSO::HostSleep::clearOverride();
}

}  // namespace
