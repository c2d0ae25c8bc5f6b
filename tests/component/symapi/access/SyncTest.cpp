// Discovery and synchronisation of the SYMAPI database, host-configuration
// overrides per call site, and the host device rescan.
#include "AccessFixture.h"
#include "host/OMPlatformInfo.h"

namespace accesstest {
namespace {

// The object under test works locally against the simulated library. A test sets host values or
// faults, calls Sync or RefreshHostDevices, and then judges the outcome by the result, the
// journaled library calls and the log.
class SyncTest : public AccessTest {
protected:
    void SetUp() override {
        AccessTest::SetUp();
        Seed({{"arrays", {{{"symmId", kArray}}}}});
        m_pSnap = NewSnap();
        ASSERT_EQ(0, InitLocal(m_api, *m_pSnap, m_util));
        // Initialisation may leave journal entries and log lines of its own. They are dropped so
        // that the counts and texts in a test come from its own calls.
        ClearJournal();
        m_pLog->clear();
    }
    // The sync types SymSync received, in order.
    std::vector<int> SyncTypes() {
        std::vector<int> out;
        for (const auto& c : Calls("SymSync")) {
            // A missing type shows up as -100, which none of the cases uses. The array is checked
            // here too, so each test that asks for the types also verifies that the sync went to
            // the seeded array.
            out.push_back(c["args"].value("syncType", -100));
            EXPECT_EQ(kArray, c["args"].value("symid", ""));
        }
        return out;
    }
    std::unique_ptr<OMSO::HostSnapInfo> m_pSnap;
    OMSO::HostOSUtil m_util;
    OMSYMAPI m_api;
};

TEST_F(SyncTest, HostValueOverridesTheCallSiteDefault) {
    // A host value from 0 to 26 replaces the default, and one outside, such as 27 or -1, is
    // ignored so that the default 6 stays. A default outside the range, such as 30 or -4, is an
    // error instead. Type 0 skips the sync, and 26 runs SymDiscover and then SymSync with type 1.
    const struct {
        int nDefault;
        const char* szValue;  // null: no configuration value
        OMSYMAPIERROR eResult;
        std::vector<int> syncTypes;
        int nDiscovers;
        const char* szLine;
    } cases[] = {
        {26, "0", OMSYMAPI_SUCCESS, {}, 0, "Skipping Sync as sync type is [0]"},
        {0, nullptr, OMSYMAPI_SUCCESS, {}, 0, "Skipping Sync as sync type is [0]"},
        {6, nullptr, OMSYMAPI_SUCCESS, {6}, 0, "Sync type [SYMAPI_SYNCTYPE_DEV_STATUS]"},
        {6, "27", OMSYMAPI_SUCCESS, {6}, 0, "Sync type [SYMAPI_SYNCTYPE_DEV_STATUS]"},
        {6, "-1", OMSYMAPI_SUCCESS, {6}, 0, "Sync type [SYMAPI_SYNCTYPE_DEV_STATUS]"},
        {0, "16", OMSYMAPI_SUCCESS, {16}, 0, "Sync type [SYMAPI_SYNCTYPE_UPDATE_PDEV]"},
        {1, "25", OMSYMAPI_SUCCESS, {25}, 0, "Synced SYMAPI database"},
        {0, "26", OMSYMAPI_SUCCESS, {1}, 1, "Re-discovered SYMAPI database"},
        {30, nullptr, OMSYMAPI_FAILURE, {}, 0, "Invalid sync type [30]"},
        {-4, nullptr, OMSYMAPI_FAILURE, {}, 0, "Invalid sync type [-4]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("default ") + std::to_string(c.nDefault) + " value " +
                     (c.szValue ? c.szValue : "(none)"));
        if (c.szValue) {
            SetHostmod("bSymmSyncBeforeRecon", c.szValue);
        } else {
            // Host values outlive a row. Without the removal, the third row would still find the
            // "0" of the first and skip its sync instead of running type 6.
            OMPlatformInfo::removeValue("~Hostmod", "bSymmSyncBeforeRecon");
        }
        ClearJournal();
        m_pLog->clear();
        EXPECT_EQ(c.eResult,
                  m_api.Sync(static_cast<OMSYMAPISyncType>(c.nDefault), "bSymmSyncBeforeRecon"));
        EXPECT_EQ(c.syncTypes, SyncTypes());
        EXPECT_EQ(static_cast<size_t>(c.nDiscovers), Calls("SymDiscover").size());
        EXPECT_TRUE(m_pLog->contains(c.szLine)) << AllLines(*m_pLog);
    }
}

TEST_F(SyncTest, NullKeyMeansNoOverride) {
    // The value "0" would suppress the sync if this key were looked up, so type 2 reaching SymSync
    // proves that a null key reads no configuration.
    SetHostmod("bSymmSyncBeforeMap", "0");
    EXPECT_EQ(OMSYMAPI_SUCCESS, m_api.Sync(OMSYMAPI_SYNCTYPE_BCV_DATA, nullptr));
    EXPECT_EQ(std::vector<int>{2}, SyncTypes());
}

TEST_F(SyncTest, FailingDiscoveryStopsBeforeSymSync) {
    Fault("SymDiscover", 2102);
    // The result only says that the library failed. The library's own code, 2102 here, is kept in
    // m_nSymAPIErrCode.
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.Sync(OMSYMAPI_SYNCTYPE_DISCOVER, nullptr));
    EXPECT_TRUE(Calls("SymSync").empty());
    EXPECT_TRUE(m_pLog->contains("SYMAPI - SymDiscover() failed with error (2102)"));
    EXPECT_TRUE(m_pLog->contains("Discover failed with error [2102 : ")) << AllLines(*m_pLog);
    EXPECT_EQ(2102, m_api.m_nSymAPIErrCode);
}

TEST_F(SyncTest, FailingSymSyncGivesTwoAndKeepsTheCode) {
    Fault("SymSync", 2301);
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.Sync(OMSYMAPI_SYNCTYPE_ALL_DATA, nullptr));
    EXPECT_EQ(2301, m_api.m_nSymAPIErrCode);
    // Both the start and the end line are expected although the call between them fails.
    EXPECT_TRUE(m_pLog->contains("Start SYMAPI - SymSync()"));
    EXPECT_TRUE(m_pLog->contains("End SYMAPI - SymSync()"));
    EXPECT_TRUE(m_pLog->contains("SYMAPI - SymSync() failed with error (2301)"));
}

TEST_F(SyncTest, SyncRunsUnderOneWriteSession) {
    EXPECT_EQ(OMSYMAPI_SUCCESS, m_api.Sync(OMSYMAPI_SYNCTYPE_DISCOVER, nullptr));
    std::vector<int> modes;
    for (const auto& c : Calls("SymInitV")) modes.push_back(c["args"].value("accessMode", -1));
    // Sync and Discover each ask for a session, but a single SymInitV with access mode 1 is
    // journaled. The count of open sessions then shows that the inner guard's end did not leave
    // the outer session open.
    EXPECT_EQ(std::vector<int>{1}, modes) << "Discover's guard nests inside Sync's";
    EXPECT_EQ(0, OpenSessions());
}

TEST_F(SyncTest, HostDeviceScanNotSupportedCountsAsSuccess) {
    // The codes 4533 and 4534 are neighbours, which shows that exactly one code is excused and not
    // a range. The row without a fault stands first because no step in the loop removes a fault.
    const struct {
        int nFault;  // 0: none
        OMSYMAPIERROR eResult;
        const char* szLine;
    } cases[] = {
        {0, OMSYMAPI_SUCCESS, "Refreshed host devices"},
        {4533, OMSYMAPI_SUCCESS, "SYMAPI - SymHostDeviceScan() is not supported on this host"},
        {4534, OMSYMAPI_SYMAPI_FAILURE, "SYMAPI - SymHostDeviceScan() failed with error (4534)"},
    };
    for (const auto& c : cases) {
        m_pLog->clear();
        if (c.nFault != 0) Fault("SymHostDeviceScan", c.nFault);
        EXPECT_EQ(c.eResult, m_api.RefreshHostDevices()) << c.nFault;
        EXPECT_TRUE(m_pLog->contains(c.szLine)) << AllLines(*m_pLog);
    }
}

// The flag arguments the library is given: 0 for the discovery, 0 and 0 for
// the host scan, each on the open session.
TEST_F(SyncTest, DiscoveryAndHostScanPassZeroFlagsOnTheSession) {
    EXPECT_EQ(OMSYMAPI_SUCCESS, m_api.Sync(OMSYMAPI_SYNCTYPE_DISCOVER, nullptr));
    EXPECT_EQ(OMSYMAPI_SUCCESS, m_api.RefreshHostDevices());
    auto discovers = Calls("SymDiscover");
    ASSERT_EQ(1u, discovers.size());
    EXPECT_EQ(0, discovers[0]["args"].value("flags", -1));
    EXPECT_NE(0, discovers[0].value("handle", 0));
    auto scans = Calls("SymHostDeviceScan");
    ASSERT_EQ(1u, scans.size());
    EXPECT_EQ(0, scans[0]["args"].value("flags", -1));
    EXPECT_EQ(0, scans[0]["args"].value("options", -1));
    EXPECT_NE(0, scans[0].value("handle", 0));
    auto syncs = Calls("SymSync");
    ASSERT_EQ(1u, syncs.size());
    // The fallbacks differ, 0 and -1, so two calls journaled without a handle would not compare as
    // equal.
    EXPECT_EQ(discovers[0].value("handle", 0), syncs[0].value("handle", -1)) << "one session for both";
}

TEST_F(SyncTest, LocalFrontDoorSynchronisesAndAlwaysSucceeds) {
    _OMSYMAPISyncParams params;
    params.eOMSyncType = OMSYMAPI_SYNCTYPE_DEV_STATUS;
    params.sSyncRegKey = "bSymmSyncBkgrndSplit";
    EXPECT_EQ(OMSYMAPI_SUCCESS, m_api.Sync(params));
    EXPECT_EQ(std::vector<int>{6}, SyncTypes());

    // From here on only the log tells that the sync failed. The two-argument Sync reports the same
    // fault as OMSYMAPI_SYMAPI_FAILURE, while this overload, which takes the record, drops that
    // result.
    Fault("SymSync", 2301);
    EXPECT_EQ(OMSYMAPI_SUCCESS, m_api.Sync(params)) << "the caller goes on whatever the sync gives";
    EXPECT_TRUE(m_pLog->contains("SYMAPI - SymSync() failed with error (2301)"));
}

}  // namespace
}  // namespace accesstest
