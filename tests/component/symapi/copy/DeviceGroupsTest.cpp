// Device groups: creating, adding and removing by device kind, renaming and
// reading a group, against the simulated library and its journal.
#include "CopyFixture.h"
#include "OMSYMAPIFunctions.h"

namespace accesstest {
namespace {

using nlohmann::json;

// Passed to CallsOf so that only group functions are compared; any other library call in the
// journal does not disturb the expected sequence.
const std::vector<std::string> kGroupCalls = {"SymDgCreate",          "SymLdevAdd",           "SymBcvDgAssociate",
                                              "SymVdevDgAssociate",   "SymLdevRemove",        "SymBcvDgDisassociate",
                                              "SymVdevDgDisassociate", "SymLdevRename",       "SymDgShow"};

class DeviceGroupsTest : public CopyTest {
protected:
    void SetUp() override {
        CopyTest::SetUp();
        // Runs without group management, so no host device group is configured for these tests.
        Init();
    }
    // The kind decides which library function is used: 0 goes to the SymLdev calls, 1 to the
    // SymBcvDg calls and 2 to the SymVdevDg calls. Anything else, such as 3, is refused.
    static _OMSYMAPIDeviceGroupControlInfo Member(const std::string& dev, const std::string& group, int kind) {
        _OMSYMAPIDeviceGroupControlInfo info;
        info.sDevName = dev;
        info.sDGName = group;
        info.nDevKind = kind;
        return info;
    }
};

TEST_F(DeviceGroupsTest, EveryCallPassesTheArgumentsTheLibraryExpects) {
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.CreateDeviceGroup("NewDG")) << AllLines(*m_pLog);
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.AddDeviceToDeviceGroup(Member("000A1", "NewDG", 0))) << AllLines(*m_pLog);
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.AddDeviceToDeviceGroup(Member("000D1", "NewDG", 1))) << AllLines(*m_pLog);
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.AddDeviceToDeviceGroup(Member("000C1", "NewDG", 2))) << AllLines(*m_pLog);
    // DEV001 is not passed in anywhere before: the add call carries only the device name, and the
    // first standard device of the group gets this logical name on joining. Adding another
    // standard device first would break this step.
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.RenameDevice("NewDG", "DEV001", "snapA")) << AllLines(*m_pLog);
    // The standard device is removed by its new logical name, while the BCV and the virtual device
    // below are removed by their device names.
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.RemoveDeviceFromDeviceGroup(Member("snapA", "NewDG", 0))) << AllLines(*m_pLog);
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.RemoveDeviceFromDeviceGroup(Member("000D1", "NewDG", 1))) << AllLines(*m_pLog);
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.RemoveDeviceFromDeviceGroup(Member("000C1", "NewDG", 2))) << AllLines(*m_pLog);

    // Additions name the array and removals do not, but removals carry force 1. The virtual
    // device's logical name is sent as null, which leaves its choice to the library.
    const json expected = {
        {{"fn", "SymDgCreate"}, {"args", {{"group", "NewDG"}, {"type", 0}, {"flags", 0}}}},
        {{"fn", "SymLdevAdd"},
         {"args", {{"symid", kArray}, {"group", "NewDG"}, {"listType", 2}, {"device", "000A1"}, {"flags", 0}}}},
        {{"fn", "SymBcvDgAssociate"},
         {"args", {{"symid", kArray}, {"group", "NewDG"}, {"listType", 2}, {"device", "000D1"}, {"flags", 0}}}},
        {{"fn", "SymVdevDgAssociate"},
         {"args",
          {{"symid", kArray}, {"ldevName", nullptr}, {"group", "NewDG"}, {"listType", 2}, {"device", "000C1"},
           {"flags", 0}, {"arg7", 0}, {"arg8", 0}}}},
        {{"fn", "SymLdevRename"}, {"args", {{"group", "NewDG"}, {"ldevName", "DEV001"}, {"newName", "snapA"}}}},
        {{"fn", "SymLdevRemove"}, {"args", {{"group", "NewDG"}, {"device", "snapA"}, {"force", 1}}}},
        {{"fn", "SymBcvDgDisassociate"},
         {"args", {{"group", "NewDG"}, {"listType", 2}, {"device", "000D1"}, {"force", 1}}}},
        {{"fn", "SymVdevDgDisassociate"},
         {"args", {{"group", "NewDG"}, {"listType", 2}, {"device", "000C1"}, {"force", 1}, {"flags", 0}}}}};
    const json journal = CallsOf(kGroupCalls);
    // The sizes must agree before the loop, which indexes both lists with the same counter.
    ASSERT_EQ(expected.size(), journal.size()) << journal.dump(1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Only name, arguments and return code are compared, so other fields of a journal line may
        // change freely.
        EXPECT_EQ(expected[i]["fn"], journal[i]["fn"]) << i;
        EXPECT_EQ(expected[i]["args"], journal[i]["args"]) << journal[i].dump();
        EXPECT_EQ(0, journal[i]["rc"]) << journal[i].dump();
    }
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::RenameDevice",
                                 "Successfully renamed device [DEV001] in group [NewDG] to [snapA]"));
    EXPECT_EQ(1u, m_pLog->count("Start SYMAPI - SymVdevDgAssociate()"));
    EXPECT_EQ(1u, m_pLog->count("End SYMAPI - SymBcvDgDisassociate()"));
}

TEST_F(DeviceGroupsTest, ExistingGroupCountsAsCreated) {
    // OtherDG comes from the seeded scenario, so the library refuses to create it and the access
    // object turns that refusal into success.
    EXPECT_EQ(OMSYMAPI_SUCCESS, m_api.CreateDeviceGroup("OtherDG"));
    const auto records = m_pLog->records();
    bool found = false;
    // The records are searched by hand because the level has to be checked together with the text.
    for (const auto& r : records) {
        if (r.text == "Device group with name [OtherDG] already exists") {
            found = true;
            EXPECT_EQ(2, r.level);
        }
    }
    EXPECT_TRUE(found) << AllLines(*m_pLog);
    // The library's own code stays readable even though the call reported success.
    EXPECT_EQ(6, m_api.m_nSymAPIErrCode);
}

TEST_F(DeviceGroupsTest, UnsupportedKindCallsNothing) {
    // The line announcing the change is written before the kind is checked, so it appears in the
    // log although nothing is sent to the library.
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.AddDeviceToDeviceGroup(Member("000A1", "OtherDG", 3)));
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.RemoveDeviceFromDeviceGroup(Member("000A0", "OtherDG", 3)));
    EXPECT_TRUE(m_pLog->contains("Adding device [000A1] to device group [OtherDG]"));
    EXPECT_TRUE(m_pLog->contains("Removing device [000A0] from device group [OtherDG]"));
    EXPECT_EQ(2u, m_pLog->count("Unsupported device type [3]"));
    EXPECT_TRUE(CallsOf(kGroupCalls).empty());
}

TEST_F(DeviceGroupsTest, FailedChangeKeepsTheLibraryCode) {
    // A device already in another group cannot join.
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.AddDeviceToDeviceGroup(Member("000A0", "HostDG", 0)));
    // The number itself is left open; what matters is that the logged line shows the same code the
    // object keeps.
    EXPECT_NE(0, m_api.m_nSymAPIErrCode);
    EXPECT_TRUE(m_pLog->contains("SYMAPI - SymLdevAdd() failed with error (" +
                                 std::to_string(m_api.m_nSymAPIErrCode) + ")"));
    // A library failure is recorded in m_nSymAPIErrCode only, and m_nLastError stays 0.
    EXPECT_EQ(0, m_api.m_nLastError);
}

TEST_F(DeviceGroupsTest, GroupPropertiesAndVerboseLines) {
    // The property lines checked below are verbose output, so the switch is set before the group
    // is read.
    m_api.m_snapConfig.bVerboseLogging = true;
    // The name contains a format specifier. If it were ever used as a format string, the text
    // would come out changed, so finding %s intact in the log shows it is treated as data.
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.CreateDeviceGroup("Pct%sDG"));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.AddDeviceToDeviceGroup(Member("000A1", "Pct%sDG", 0)));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.AddDeviceToDeviceGroup(Member("000C1", "Pct%sDG", 2)));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.AddDeviceToDeviceGroup(Member("000C2", "Pct%sDG", 2)));
    // Drops the lines of the preparation, so the negative checks below concern GetDeviceGroupInfo
    // alone.
    m_pLog->clear();

    _OMSYMAPIDGInfo info;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetDeviceGroupInfo("Pct%sDG", info)) << AllLines(*m_pLog);
    EXPECT_EQ("Pct%sDG", info.sDGName);
    EXPECT_EQ(kArray, info.sSymmId);
    // The group reports type 4 once it has members, although creating a group passes type 0.
    EXPECT_EQ(4, static_cast<int>(info.eDGType));
    // The lists hold device names and not the logical names given on joining.
    EXPECT_EQ(std::vector<std::string>({"000A1"}), info.stdDevsList);
    EXPECT_EQ(std::vector<std::string>({"000C1", "000C2"}), info.vdevList);
    EXPECT_TRUE(info.bcvDevsList.empty());

    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::GetDeviceGroupInfo",
                                 std::string("Properties of Device Group [Pct%sDG]  Symmetrix ID [") + kArray +
                                     "]   Type [4]   Flags [0] "))
        << AllLines(*m_pLog);
    // Each name is followed by a comma and a blank, the last one too, so one device reads "000A1,
    // ".
    EXPECT_TRUE(m_pLog->contains("  STD Devices [000A1, ]"));
    EXPECT_TRUE(m_pLog->contains("  VDEV Devices [000C1, 000C2, ]"));
    // A list without entries gets no line at all, instead of one with empty brackets.
    EXPECT_FALSE(m_pLog->contains("BCV Devices"));
    EXPECT_FALSE(m_pLog->contains("Remote"));
    EXPECT_EQ(0u, m_pLog->count("Start SYMAPI - SymDgShow()"));
}

TEST_F(DeviceGroupsTest, MissingGroupLeavesTheRecordAlone) {
    _OMSYMAPIDGInfo info;
    // Filled beforehand so that any write to the record, even clearing it, would be noticed after
    // the failed read.
    info.sDGName = "kept";
    info.stdDevsList.push_back("00001");
    EXPECT_EQ(OMSYMAPI_DG_NOT_FOUND, m_api.GetDeviceGroupInfo("NoSuchDG", info));
    EXPECT_EQ("kept", info.sDGName);
    EXPECT_EQ(1u, info.stdDevsList.size());
    EXPECT_TRUE(m_pLog->contains("SYMAPI - SymDgShow() failed with error (5)"));
    EXPECT_TRUE(m_pLog->contains("Device group [NoSuchDG] does not exist"));
}

// Takes the place of SymDgShow and reports success while handing back a null record.
int ShowWithoutRecord(symapi_session_t, const char*, symapi_dg_t** dg) {
    *dg = nullptr;
    return 0;
}

TEST_F(DeviceGroupsTest, AnswerWithoutRecordIsAFailureNotACrash) {
    // Swaps the address in the function set m_api uses, so the next group read calls the
    // replacement instead of the simulated library.
    m_api.m_pFunctionSet->SymDgShow.SetAddress(reinterpret_cast<void*>(&ShowWithoutRecord));
    _OMSYMAPIDGInfo info;
    // Return code 0 alone is not enough: the null record has to be caught before its fields are
    // read, and it counts as a plain failure, not a library one.
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.GetDeviceGroupInfo("OtherDG", info));
    EXPECT_TRUE(info.sDGName.empty());
    EXPECT_TRUE(m_pLog->contains("SYMAPI - SymDgShow() returned no group record"));
}

TEST_F(DeviceGroupsTest, SessionChecksComeFirst) {
    // A second object that never went through Init, unlike m_api. Each call has to report this
    // before it looks at its arguments, which name groups and devices that do not exist.
    OMSYMAPI fresh;
    _OMSYMAPIDGInfo info;
    EXPECT_EQ(OMSYMAPI_NOT_INITIALIZED, fresh.CreateDeviceGroup("G"));
    EXPECT_EQ(OMSYMAPI_NOT_INITIALIZED, fresh.GetDeviceGroupInfo("G", info));
    EXPECT_EQ(OMSYMAPI_NOT_INITIALIZED, fresh.RenameDevice("G", "A", "B"));
}

}  // namespace
}  // namespace accesstest
