// Configuration-change transactions, the LUN choice of a binding, device
// control and device locks through the simulated library.
#include "DMXFixture.h"

namespace accesstest {
namespace {

using nlohmann::json;
using ConfigChangeTest = DMXTest;

_OMSYMAPIBindingInfo Binding(const char* dev, std::uint32_t dir, std::uint32_t port) {
    _OMSYMAPIBindingInfo b;
    b.sDevName = dev;
    b.uiDirNo = dir;
    b.uiPortNo = port;
    return b;
}

// The LUN chosen is the smallest number from 0 upwards that no device uses on that port. Gaps are
// filled first: 0, 1 and 3 give 2, while 1 and 2 give 0. A number used twice, as in 0, 0, 1, must
// not shift the result, which is again 2.
TEST_F(ConfigChangeTest, BindingTakesTheLowestFreeLun) {
    struct Case {
        std::vector<int> used;  // LUNs of devices bound to 8-0
        int lun;
    };
    const std::vector<Case> cases = {{{0, 1, 3}, 2}, {{}, 0}, {{1, 2}, 0}, {{0, 0, 1}, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.used));
        json scenario = DMXScenario();
        json& array = scenario["arrays"][0];
        array["ports"].push_back({{"director", 8}, {"port", 0}, {"flags", 256}, {"dirType", 1}});
        int n = 0;
        for (int lun : c.used) {
            // Yields 0B00, 0B01 and so on, one device for each used LUN. The single digit appended
            // keeps the names at four characters for up to ten devices.
            const std::string name = "0B0" + std::to_string(n++);
            array["devices"].push_back(
                {{"name", name}, {"paths", {{{"director", 8}, {"port", 0}, {"lun", lun}}}}});
        }
        Reseed(scenario);
        ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.BindDevice(Binding("0ABC", 8, 0))) << AllLines(*m_pLog);
        // The log alone would not prove the choice, so the LUN is also read from the record that
        // reached the library.
        auto maps = Calls("SymConfigChangeDeviceMap");
        ASSERT_EQ(1u, maps.size());
        EXPECT_EQ(c.lun, maps[0]["args"]["record"]["lun"]);
        EXPECT_TRUE(m_pLog->contains("Selected LUN [" + std::to_string(c.lun) + "] for the binding operation"));
        EXPECT_TRUE(m_pLog->contains("Successfully binded device [0ABC] to Director [8] port [0]"));
    }
}

// The added device has two paths on director 0, port 0. LUN 5, its first, is left out and LUN 6,
// its second, is reported.
TEST_F(ConfigChangeTest, PrimaryAddressAtDirectorZeroPortZeroDoesNotCount) {
    json scenario = DMXScenario();
    scenario["arrays"][0]["devices"].push_back(
        {{"name", "0B00"},
         {"paths", {{{"director", 0}, {"port", 0}, {"lun", 5}}, {{"director", 0}, {"port", 0}, {"lun", 6}}}}});
    Reseed(scenario);
    // GetUsedLuns appends to the vector it is given: the 99 stays in front. A caller that reuses a
    // vector has to clear it, as done before the next query.
    std::vector<std::uint32_t> luns = {99};
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetUsedLuns(0, 0, luns));
    EXPECT_EQ((std::vector<std::uint32_t>{99, 6}), luns);
    luns.clear();
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetUsedLuns(7, 0, luns));
    EXPECT_EQ((std::vector<std::uint32_t>{3, 1, 0}), luns);  // last device first

    // The first SymDevShow passes and the second fails. With an incomplete list a used LUN could
    // look free, so BindDevice has to give up before it opens a session.
    Fault("SymDevShow", 4711, 1, 1);
    luns.clear();
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.BindDevice(Binding("0ABC", 7, 0)));
    EXPECT_TRUE(Calls("SymConfigChangeSessionStart").empty());
    EXPECT_TRUE(m_pLog->contains("SYMAPI - SymDevShow() failed with error (4711)"));
}

// Whatever goes wrong after a session has started, it must be ended exactly once. Library actions
// 2, 3, 4 and 5 make up the full run, and 6 is the abort sent when one of them fails.
TEST_F(ConfigChangeTest, TransactionRunsTheActionsAndEndsTheSessionOnce) {
    struct Case {
        const char* name;
        const char* fault;
        // Number of calls that pass before the failing ones begin. With skip 2 and count 1,
        // actions 2 and 3 succeed, 4 fails, and the abort, 6, goes through. With skip 0 and count
        // 2, action 2 fails and so does the abort.
        int skip;
        int count;
        OMSYMAPIERROR expected;
        std::vector<int> actions;  // library actions journalled
        int errCode;
        // The log gives the engine's own action number, which is two below the library's: the
        // failing library action 4 appears as [2] and the abort, 6, as [4].
        const char* line;
    };
    const std::vector<Case> cases = {
        {"clean", nullptr, 0, 0, OMSYMAPI_SUCCESS, {2, 3, 4, 5}, 0,
         "Successfully binded device [0ABC] to Director [7] port [0]"},
        {"action 2 fails", "SymConfigChangeControl", 2, 1, OMSYMAPI_SYMAPI_FAILURE, {2, 3, 4, 6}, 4711,
         "Failed to perform action [2] on Device configuration change session task"},
        {"abort fails too", "SymConfigChangeControl", 0, 2, OMSYMAPI_SYMAPI_FAILURE, {2, 6}, 4711,
         "Failed to perform action [4] on Device configuration change session task"},
        {"change fails", "SymConfigChangeDeviceMap", 0, 1, OMSYMAPI_SYMAPI_FAILURE, {}, 4711,
         "SYMAPI - SymConfigChangeDeviceMap() failed with error (4711)"},
        {"end fails", "SymConfigChangeSessionEnd", 0, 1, OMSYMAPI_SYMAPI_FAILURE, {2, 3, 4, 5}, 4711,
         "Failed to terminate a Device configuration change session"},
        {"start fails", "SymConfigChangeSessionStart", 0, 1, OMSYMAPI_SYMAPI_FAILURE, {}, 4711,
         "Failed to start a Device configuration change session"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reseed(DMXScenario());
        if (c.fault != nullptr) Fault(c.fault, 4711, c.count, c.skip);
        EXPECT_EQ(c.expected, m_api.BindDevice(Binding("0ABC", 7, 0)));
        EXPECT_EQ(c.actions, ControlActions());
        EXPECT_EQ(c.errCode, m_api.m_nSymAPIErrCode);
        // Only a session that never started has nothing to end.
        EXPECT_EQ(std::string(c.name) == "start fails" ? 0u : 1u, Calls("SymConfigChangeSessionEnd").size());
        EXPECT_TRUE(m_pLog->contains("OMSYMAPI::BindDevice", c.line)) << AllLines(*m_pLog);
        EXPECT_EQ(c.expected == OMSYMAPI_SUCCESS, m_pLog->contains("Successfully binded"));
        // A session the array did not see through leaves the device unbound.
        _OMSYMAPIDevInfo devInfo;
        ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetDevPropsFromDevName("0ABC", devInfo, false));
        // When just the end call fails, all four actions have already run, so the device is bound
        // although BindDevice reports a failure.
        EXPECT_EQ(c.expected == OMSYMAPI_SUCCESS || std::string(c.name) == "end fails", !devInfo.paths.empty());
    }
}

TEST_F(ConfigChangeTest, RecordsReachTheLibraryAsBuilt) {
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.BindDevice(Binding("0ABC", 7, 0)));
    auto map = Calls("SymConfigChangeDeviceMap").at(0)["args"];
    // The whole record is compared, so an additional field fails the test as well as a wrong
    // value. LUN 2 is the lowest one free, as 0, 1 and 3 are in use on this port.
    EXPECT_EQ((json{{"version", 0x69}, {"device", "0ABC"}, {"director", 7}, {"port", 0}, {"word20", 0xFFFFFFFFu},
                    {"lun", 2}, {"word28", 0xFFFFFFFFu}, {"word32", 0xFFFFFFFFu}, {"device2", "0ABC"},
                    {"word112", 0xFFFFFFFFu}}),
              map["record"]);
    auto start = Calls("SymConfigChangeSessionStart").at(0)["args"];
    EXPECT_EQ(kArray, start["symid"]);
    EXPECT_EQ(2, start["kind"]);
    EXPECT_EQ(1, start["count"]);

    ClearJournal();
    // Relies on the binding made above. The journal is cleared before each operation so that at(0)
    // finds the record of that operation.
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.UnBindDevice(Binding("0ABC", 7, 0))) << AllLines(*m_pLog);
    EXPECT_EQ((json{{"version", 0x66}, {"device", "0ABC"}, {"director", 7}, {"port", 0}}),
              Calls("SymConfigChangeDeviceUnmap").at(0)["args"]["record"]);
    EXPECT_TRUE(m_pLog->contains("Successfully un-binded device [0ABC] to Director [7] port [0]"));

    ClearJournal();
    _OMSYMAPIDevInfo devInfo;
    devInfo.eDevConfig = static_cast<OMSYMAPIDeviceConfig>(12);
    devInfo.uiCylCount = 1092;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.CreateDevice(devInfo)) << AllLines(*m_pLog);
    auto create = Calls("SymConfigChangeDeviceCreate").at(0);
    EXPECT_EQ((json{{"version", 0x68}, {"count", 1}, {"config", 12}, {"cylinders", 1092}, {"word16", 1},
                    {"config2", 12}, {"word32", 0x40}}),
              create["args"]["record"]);
    EXPECT_EQ((std::vector<int>{2, 3, 4, 5}), ControlActions());
}

// Bad values have to be caught before the library is reached, because a refusal halfway would
// leave a session or a lock behind.
TEST_F(ConfigChangeTest, UnsupportedValuesAndNamesAreRefusedWithoutACall) {
    _OMSYMAPISnapConfigChangeControlParams control;
    control.nSessionId = 1;
    control.eAction = 5;
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.ConfigChangeControl(control));
    EXPECT_TRUE(m_pLog->contains("Unsupported action (5) specified."));

    _OMSYMAPIDevControlInfo devControl;
    devControl.sDevName = "0ABC";
    devControl.eControlAction = 7;
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.DevControl(devControl));
    EXPECT_TRUE(m_pLog->contains("Unsupported Device status (7) specified."));

    _OMSYMAPIDevInfo devInfo;
    devInfo.eDevConfig = static_cast<OMSYMAPIDeviceConfig>(51);
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.CreateDevice(devInfo));
    EXPECT_TRUE(m_pLog->contains("Unsupported device configuration (51) specified."));

    _OMSYMAPIDeviceLockInfo lock;
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.AcquireDeviceLock(lock));
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.ReleaseDeviceLock(lock));
    EXPECT_TRUE(m_pLog->contains("No devices given to lock"));
    EXPECT_TRUE(m_pLog->contains("No devices given to unlock"));
    // The journal was not cleared at the start of this test, so the loop looks for the five
    // functions by name instead of expecting an empty journal.
    for (const auto& line : Journal()) {
        EXPECT_NE("SymConfigChangeControl", line["fn"]);
        EXPECT_NE("SymDevControl", line["fn"]);
        EXPECT_NE("SymConfigChangeSessionStart", line["fn"]);
        EXPECT_NE("SymDevLockAcquire", line["fn"]);
        EXPECT_NE("SymDevLockRelease", line["fn"]);
    }

    // Names that do not fit the records' 8-byte fields: no session at all.
    ClearJournal();
    // Eight characters fill the field and leave no room for the terminating zero, hence the limit
    // of seven. The empty name below is refused too.
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.BindDevice(Binding("00000ABC", 7, 0)));
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.UnBindDevice(Binding("00000ABC", 7, 0)));
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.BindDevice(Binding("", 7, 0)));
    EXPECT_TRUE(Journal().empty());
    // One line from the bind and one from the unbind; the empty name logs a different text.
    EXPECT_EQ(2u, m_pLog->count("Device name [00000ABC] must have 1 to 7 characters"));
}

TEST_F(ConfigChangeTest, DeviceControlMapsTheAction) {
    _OMSYMAPIDevControlInfo devControl;
    devControl.sDevName = "0ABC";
    devControl.eControlAction = 1;  // not ready
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.DevControl(devControl)) << AllLines(*m_pLog);
    auto call = Calls("SymDevControl").at(0)["args"];
    // The engine's action 1 reaches the library as 2, while the log line keeps the caller's
    // number.
    EXPECT_EQ(2, call["action"]);
    EXPECT_EQ(1, call["count"]);
    EXPECT_EQ(0xFFFFFFFFu, call["arg5"]);
    EXPECT_EQ(kArray, call["symid"]);
    EXPECT_TRUE(m_pLog->contains("Control action [1] on device [0ABC] successful"));
    _OMSYMAPIDevInfo devInfo;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetDevPropsFromDevName("0ABC", devInfo, false));
    EXPECT_EQ(OMSYMAPI_DEVSTATUS_NOT_READY, devInfo.eDevStatus);
}

TEST_F(ConfigChangeTest, AcquiredLockIdReleasesTheDevices) {
    _OMSYMAPIDeviceLockInfo lock;
    lock.devNumList = {0xABC, 0xABD};
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.AcquireDeviceLock(lock)) << AllLines(*m_pLog);
    auto acquire = Calls("SymDevLockAcquire").at(0);
    // 0xABC and 0xABD are 2748 and 2749. Though adjacent, they are sent as two ranges of one
    // device each, not as one range of two.
    EXPECT_EQ((json{{{"devNum", 2748}, {"count", 1}}, {{"devNum", 2749}, {"count", 1}}}), acquire["args"]["ranges"]);
    EXPECT_EQ(9, acquire["args"]["lockType"]);
    EXPECT_EQ(0x65, acquire["args"]["optionsVersion"]);
    // The library's lock id is written back into the caller's structure, which must be kept, since
    // ReleaseDeviceLock takes the id from it.
    EXPECT_EQ(acquire["result"]["lockId"], lock.nLockId);
    EXPECT_NE(0, lock.nLockId);
    EXPECT_TRUE(m_pLog->contains("Acuired device lock [" + std::to_string(lock.nLockId) + "] on devices [2748 2749 ]"));

    // Held: a second acquire is refused.
    _OMSYMAPIDeviceLockInfo again;
    // Overlaps the held lock in one device only, which is enough for a refusal.
    again.devNumList = {0xABD};
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.AcquireDeviceLock(again));

    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.ReleaseDeviceLock(lock)) << AllLines(*m_pLog);
    EXPECT_EQ(lock.nLockId, Calls("SymDevLockRelease").at(0)["args"]["lockIdIn"]);
    EXPECT_TRUE(m_pLog->contains("Released device lock [" + std::to_string(lock.nLockId) + "]"));
    // The request refused before now succeeds, which shows that the release really freed the
    // device on the array.
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.AcquireDeviceLock(again));
}

}  // namespace
}  // namespace accesstest
