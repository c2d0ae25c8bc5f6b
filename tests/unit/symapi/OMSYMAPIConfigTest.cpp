// The SYMAPI access object: construction, accessors, the snap configuration
// read from the descriptor and the host-agent values, and the allow lists.
#include "OMSYMAPI.h"
#include "OMSYMAPIUtils.h"

#include "host/HostLog.h"
#include "host/OMPlatformInfo.h"
#include "host/SnapInfo.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace omsymapiconfig_test {

namespace {

// Values given to OMPlatformInfo outlive a test, since they are set through static calls and not
// on an object. The fixture resets them on both sides of each test, so a host-agent value left by
// an earlier test cannot override the engine settings of the next, and nothing leaks into tests
// that do not use this fixture.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override { OMPlatformInfo::reset(); }
    void TearDown() override { OMPlatformInfo::reset(); }

    // Puts a value in the "~Hostmod" section, where UpdateConfig looks for the host-agent values.
    // It takes effect at the next update() call; an object that has already been updated keeps
    // what it read.
    static void hostmod(const std::string& name, const std::string& value) {
        OMPlatformInfo::setValue("~Hostmod", name, value);
    }
    // Runs UpdateConfig as initialisation does, with the descriptor as logger.
    int update(OMSYMAPI& api, OMSO::HostSnapInfo& snap) {
        // The descriptor must be attached before the call: log lines of the object go to it, and
        // the tests look for them with snap.logContains. Without it they go to the debug log
        // instead, as the last test in this file shows.
        api.m_pSnapInfo = &snap;
        std::string host = "smis.example", user = "admin", pwd = kPassword;
        // The result is 0 when the whole configuration was read and 1 when a list could not be
        // parsed. Tests that go on to look at the configuration therefore assert 0 first.
        return api.UpdateConfig(&snap, host, user, pwd);
    }
    // A distinctive text, so that finding it in a log line can only mean that the password was
    // written there.
    static constexpr const char* kPassword = "Pa55-Very-Secret";
};

// The starting state that the other tests build on. Automatic provisioning is the one switch
// checked here that starts on, and the SMI-S port in the context stays 0 until UpdateConfig fills
// it with the configured or standard port.
TEST(OMSYMAPIObject, NewObjectIsEmpty) {
    OMSYMAPI api;
    EXPECT_FALSE(api.m_bInitialized);
    EXPECT_TRUE(api.m_bAutoProvisioning);
    EXPECT_FALSE(api.m_bServingRemote);
    EXPECT_EQ(nullptr, api.m_pFunctionSet);
    EXPECT_EQ(nullptr, api.m_pSession);
    EXPECT_EQ(nullptr, api.m_pMsgs);
    EXPECT_EQ(nullptr, api.m_pConvBuf);
    EXPECT_EQ(nullptr, api.m_pSnapInfo);
    EXPECT_EQ(nullptr, api.m_pOSUtil);
    EXPECT_EQ(nullptr, api.m_pJobClient);
    EXPECT_EQ(0, api.m_nJobId);
    EXPECT_EQ(0, api.m_nLastError);
    EXPECT_EQ(0, api.m_nSymAPIErrCode);
    // The size is asserted first, as the loop below covers whatever length the array has. The loop
    // uses ASSERT so that a buffer that is not cleared stops at its first wrong character instead
    // of reporting up to 4096 failures.
    ASSERT_EQ(4096u, sizeof(api.m_szErrorText));
    for (char c : api.m_szErrorText) ASSERT_EQ('\0', c);
    EXPECT_TRUE(api.m_snapConfig.sDeviceGroupName.empty());
    EXPECT_EQ(0u, api.m_context.uiSMISPort);
}

// A remote server counts as enabled for either of two reasons: the serving flag, or a remote host
// name in the snap configuration.
TEST(OMSYMAPIObject, RemoteServerAndSmartRevertQueries) {
    OMSYMAPI api;
    EXPECT_FALSE(api.IsRemoteServerEnabled());
    api.m_bServingRemote = true;
    EXPECT_TRUE(api.IsRemoteServerEnabled());
    // The flag is cleared again before the name is set, so that the next check passes on the name
    // alone.
    api.m_bServingRemote = false;
    api.m_snapConfig.sSymmRemoteMA = "proxyhost";
    EXPECT_TRUE(api.IsRemoteServerEnabled());

    EXPECT_FALSE(api.IsSmartRevertEnabled());
    api.m_snapConfig.bSmartRevert = true;
    EXPECT_TRUE(api.IsSmartRevertEnabled());

    EXPECT_EQ("", api.GetRemoteSymmId());
    api.SetRemoteSymmId("000190105678");
    EXPECT_EQ("000190105678", api.GetRemoteSymmId());
    EXPECT_EQ("000190105678", api.m_context.sRemoteSymmId);
}

// Fields are first moved away from their starting values, so that a reset can be told from a field
// never touched. The snapshot type survives while the array id beside it in the same context is
// cleared, so the context is not simply replaced by a new one. The second call runs with the
// pointers already null and must still return 0.
TEST(OMSYMAPIObject, DeInitializeReleasesAndMayRunTwice) {
    OMSYMAPI api;
    OMSO::HostSnapInfo snap;
    api.m_pSnapInfo = &snap;
    api.m_bInitialized = true;
    api.m_pConvBuf.reset(new char[OMSYMAPI::CONV_BUF_SIZE]);
    api.m_context.eSnapshotType = OMSYMAPI_SNAPTYPE_CLONE;
    api.m_context.sSymmId = "000190101234";
    api.m_snapConfig.bSmartClone = true;
    api.m_bAutoProvisioning = false;

    EXPECT_EQ(0, api.DeInitialize());
    EXPECT_FALSE(api.m_bInitialized);
    EXPECT_EQ(nullptr, api.m_pConvBuf);
    EXPECT_EQ(nullptr, api.m_pSnapInfo);
    EXPECT_TRUE(api.m_context.sSymmId.empty());
    EXPECT_EQ(OMSYMAPI_SNAPTYPE_CLONE, api.m_context.eSnapshotType);
    EXPECT_FALSE(api.m_snapConfig.bSmartClone);
    // A new object starts with true here, so an object used again after DeInitialize does not
    // behave like a new one: it keeps the earlier choice until something sets it.
    EXPECT_FALSE(api.m_bAutoProvisioning);  // left as it is
    EXPECT_EQ(0, api.DeInitialize());
}

// ---------------------------------------------------------------------------
// readSnapConfigs

using SnapConfigsTest = ConfigTest;

TEST_F(SnapConfigsTest, DescriptorWithoutSettingsGivesDefaults) {
    OMSO::HostSnapInfo snap;
    OMSYMAPI api;
    ASSERT_EQ(0, update(api, snap));
    const _OMSYMAPISnapConfig& c = api.m_snapConfig;
    EXPECT_EQ("OM_Protection_Group", c.sDeviceGroupName);
    // This default is true because the setting behind it works the other way round:
    // SMCONFIG_NAME_MOVE_DEVICES_TO_HOST_DEVICE_GROUP switches the field off when it is 1, and an
    // unset value is not 1.
    EXPECT_TRUE(c.bPickTargetsFromOtherDG);
    EXPECT_FALSE(c.bPickTargetsUngrouped);
    EXPECT_FALSE(c.bPickTargetsFromSourceDG);
    EXPECT_FALSE(c.bDisableConfigChange);
    EXPECT_FALSE(c.bSkipUnmapDuringUnmount);
    EXPECT_FALSE(c.bConsistentActivate);
    EXPECT_FALSE(c.bSmartClone);
    EXPECT_FALSE(c.bSmartRevert);
    EXPECT_FALSE(c.bVerboseLogging);
    EXPECT_FALSE(c.bParallelAccessToDB);
    EXPECT_FALSE(c.bUseSSL);
    EXPECT_TRUE(c.vAllowWWPNs.empty());
    EXPECT_TRUE(c.vAllowMaskingViews.empty());
    EXPECT_TRUE(c.sSymmRemoteMA.empty());
    EXPECT_TRUE(c.sSaveDevicePool.empty());
    EXPECT_EQ(5988u, c.uiSMISPort);
    EXPECT_EQ(5988u, api.m_context.uiSMISPort);
    EXPECT_TRUE(api.m_bAutoProvisioning);
    // An empty allow list means no restriction, so any name passes. This is why a list text that
    // yields no items has to be reported as an error further down: left unnoticed, it would turn a
    // restriction into permission for everything.
    EXPECT_TRUE(api.IsAllowedWWPN("5006048accc86418"));
    EXPECT_TRUE(api.IsAllowedMaskingView("any"));
    EXPECT_TRUE(snap.logContains("Using default Device Group [OM_Protection_Group] for snap operations"));
    EXPECT_TRUE(snap.logContains("Target device selection will be limited to Device Group [OM_Protection_Group]"));
    // one line with -1 for each of the ten integer names
    EXPECT_TRUE(snap.logContains(
        "OMSYMAPIUtils::readSnapConfigOptions Read snap config [SMCONFIG_NAME_SMIS_SERVER_PORT = -1]"));
    std::size_t n = 0;
    // The comparison yields a bool that adds 1 for a line with " = -1]" and 0 for others. An
    // integer name that is not set reads as -1 and is logged, so the total counts the names that
    // were asked for; a new integer setting changes the number expected below.
    for (const auto& l : snap.logLines()) n += l.text.find(" = -1]") != std::string::npos;
    EXPECT_EQ(10u, n);
}

// One row of the port table. The two markers for "not set" differ because 0 is a meaningful value
// for the secure switch, while for the port it is free to serve as the marker.
struct PortCase {
    int port;    // 0 = not set
    int secure;  // -1 = not set
    unsigned expected;
};

class SnapConfigsPort : public ConfigTest, public ::testing::WithParamInterface<PortCase> {};

// A port above 0 is taken as it is, whatever the secure switch says: 15988 stays 15988 with the
// switch at 0 or 1. Otherwise the switch picks the standard port, 5989 when it is exactly 1 and
// 5988 for anything else. So port -5 with secure 1 gives 5989, and no port with secure 2 gives
// 5988.
TEST_P(SnapConfigsPort, PortFollowsSecureConnection) {
    OMSO::HostSnapInfo snap;
    // A 0 in the row leaves the setting out altogether, so these rows test a missing port and not
    // a stored 0.
    if (GetParam().port != 0) snap.setSnapConfigInt("SMCONFIG_NAME_SMIS_SERVER_PORT", GetParam().port);
    if (GetParam().secure >= 0)
        snap.setSnapConfigInt("SMCONFIG_NAME_USE_SECURE_CONNECTION_TO_SMIS_SERVER", GetParam().secure);
    _OMSYMAPISnapConfig c;
    readSnapConfigs(&snap, c);
    EXPECT_EQ(GetParam().expected, c.uiSMISPort);
    EXPECT_EQ(GetParam().secure == 1, c.bUseSSL);
}

INSTANTIATE_TEST_SUITE_P(Table, SnapConfigsPort,
                         ::testing::Values(PortCase{0, -1, 5988}, PortCase{0, 1, 5989}, PortCase{0, 2, 5988},
                                           PortCase{-5, 1, 5989}, PortCase{-5, 0, 5988},
                                           PortCase{15988, 1, 15988}, PortCase{15988, 0, 15988}));

struct FlagCase {
    const char* name;
    int value;
    // A pointer to member, so that one test body can check a different field of the configuration
    // for each row.
    bool _OMSYMAPISnapConfig::*field;
    bool expected;
};

class SnapConfigsFlags : public ConfigTest, public ::testing::WithParamInterface<FlagCase> {};

// A switch counts as set when its value is exactly 1; 2 and -1 are treated like 0. For the
// device-group move setting the same test is inverted, so 1 gives false while 0 and 2 give true.
TEST_P(SnapConfigsFlags, OnlyOneSwitchesOn) {
    OMSO::HostSnapInfo snap;
    snap.setSnapConfigInt(GetParam().name, GetParam().value);
    _OMSYMAPISnapConfig c;
    readSnapConfigs(&snap, c);
    EXPECT_EQ(GetParam().expected, c.*(GetParam().field)) << GetParam().name << "=" << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SnapConfigsFlags,
    ::testing::Values(
        FlagCase{"SMCONFIG_NAME_MOVE_DEVICES_TO_HOST_DEVICE_GROUP", 1, &_OMSYMAPISnapConfig::bPickTargetsFromOtherDG, false},
        FlagCase{"SMCONFIG_NAME_MOVE_DEVICES_TO_HOST_DEVICE_GROUP", 0, &_OMSYMAPISnapConfig::bPickTargetsFromOtherDG, true},
        FlagCase{"SMCONFIG_NAME_MOVE_DEVICES_TO_HOST_DEVICE_GROUP", 2, &_OMSYMAPISnapConfig::bPickTargetsFromOtherDG, true},
        FlagCase{"SMCONFIG_NAME_USE_UNGROUPED_DEVICES", 1, &_OMSYMAPISnapConfig::bPickTargetsUngrouped, true},
        FlagCase{"SMCONFIG_NAME_USE_UNGROUPED_DEVICES", 2, &_OMSYMAPISnapConfig::bPickTargetsUngrouped, false},
        FlagCase{"SMCONFIG_NAME_USE_SOURCE_HOST_DEVICE_GROUP", 1, &_OMSYMAPISnapConfig::bPickTargetsFromSourceDG, true},
        FlagCase{"SMCONFIG_NAME_USE_SMART_CLONE_SYMM", 1, &_OMSYMAPISnapConfig::bSmartClone, true},
        FlagCase{"SMCONFIG_NAME_USE_SMART_REVERT", 1, &_OMSYMAPISnapConfig::bSmartRevert, true},
        FlagCase{"SMCONFIG_NAME_USE_ENGINUITY_CONSISTENCY_ASSIST", 1, &_OMSYMAPISnapConfig::bConsistentActivate, true},
        FlagCase{"SMCONFIG_NAME_DISABLE_CONFIG_CHANGE_MAP_UNMAP", 1, &_OMSYMAPISnapConfig::bDisableConfigChange, true},
        FlagCase{"SMCONFIG_NAME_DO_NOT_UNMAP_DURING_UNMOUNT", 1, &_OMSYMAPISnapConfig::bSkipUnmapDuringUnmount, true},
        FlagCase{"SMCONFIG_NAME_DO_NOT_UNMAP_DURING_UNMOUNT", -1, &_OMSYMAPISnapConfig::bSkipUnmapDuringUnmount, false}));

TEST_F(SnapConfigsTest, TextsAndListsAreTakenAsRead) {
    OMSO::HostSnapInfo snap;
    snap.setSnapConfigString("SMCONFIG_NAME_HOST_DEVICE_GROUP", "DG1");
    snap.setSnapConfigString("SMCONFIG_NAME_SAVE_DEVICE_POOL", "pool");
    snap.setSnapConfigString("SMCONFIG_NAME_REMOTE_SNAP_MA", "proxy1");
    // The items keep the spelling they were given, colons included. Differences in spelling are
    // dealt with when IsAllowedWWPN compares, not when the list is read.
    snap.setSnapConfigString("SMCONFIG_NAME_WWPNS_TO_USE", "50:06:04:8a:cc:c8:64:18,5006048accc86419");
    // Quotes protect a comma inside a name: the text splits into MV,1 and MV2, and the quotes
    // themselves are dropped.
    snap.setSnapConfigString("SMCONFIG_NAME_MASKING_VIEWS_TO_USE", "\"MV,1\",MV2");
    snap.setSnapConfigInt("SMCONFIG_NAME_USE_SMART_CLONE_SYMM", 0);
    OMSYMAPI api;
    ASSERT_EQ(0, update(api, snap));
    const _OMSYMAPISnapConfig& c = api.m_snapConfig;
    EXPECT_EQ("DG1", c.sDeviceGroupName);
    EXPECT_EQ("pool", c.sSaveDevicePool);
    EXPECT_EQ("proxy1", c.sSymmRemoteMA);
    EXPECT_EQ((std::vector<std::string>{"50:06:04:8a:cc:c8:64:18", "5006048accc86419"}), c.vAllowWWPNs);
    EXPECT_EQ((std::vector<std::string>{"MV,1", "MV2"}), c.vAllowMaskingViews);
    EXPECT_TRUE(snap.logContains("Using specified Device Group [DG1] for snap operations"));
    EXPECT_TRUE(snap.logContains("Read snap config [SMCONFIG_NAME_HOST_DEVICE_GROUP = 'DG1']"));
    // a value of 0 is not logged
    EXPECT_FALSE(snap.logContains("SMCONFIG_NAME_USE_SMART_CLONE_SYMM"));
    EXPECT_TRUE(api.IsRemoteServerEnabled());
}

TEST_F(SnapConfigsTest, LongTextIsReadWholeUpTo1023Characters) {
    OMSO::HostSnapInfo snap;
    const std::string pool(1023, 'p');
    snap.setSnapConfigString("SMCONFIG_NAME_HOST_DEVICE_GROUP", "short");
    snap.setSnapConfigString("SMCONFIG_NAME_SAVE_DEVICE_POOL", pool);
    // This text has 1027 characters, so the last four, "tail", are cut and the result equals the
    // 1023-character text. The cut raises no error, and a longer name would silently become a
    // different one.
    snap.setSnapConfigString("SMCONFIG_NAME_REMOTE_SNAP_MA", pool + "tail");
    _OMSYMAPISnapConfig c;
    readSnapConfigs(&snap, c);
    EXPECT_EQ(pool, c.sSaveDevicePool);
    EXPECT_EQ(pool, c.sSymmRemoteMA);
}

// Both texts contain a separator but no item, which is a failure and not an empty list. Reading
// does not stop at the first bad list: the second is also parsed and logged, and the port is still
// worked out. A caller that gets false therefore holds a configuration that is filled in but lacks
// its restrictions.
TEST_F(SnapConfigsTest, UnparsableListIsLoggedAndLeftEmpty) {
    OMSO::HostSnapInfo snap;
    snap.setSnapConfigString("SMCONFIG_NAME_WWPNS_TO_USE", ",");
    snap.setSnapConfigString("SMCONFIG_NAME_MASKING_VIEWS_TO_USE", " , ");
    OMSO::LogCapture cap;
    _OMSYMAPISnapConfig c;
    EXPECT_FALSE(readSnapConfigs(&snap, c)) << "a restriction without items is an error";
    EXPECT_TRUE(snap.logContains("Failed to parse snap config AllowWWPNs [,]"));
    EXPECT_TRUE(c.vAllowWWPNs.empty());
    EXPECT_TRUE(c.vAllowMaskingViews.empty());
    EXPECT_TRUE(cap.contains("OMSYMAPIUtils::readSnapConfigs", "Failed to parse snap config AllowWWPNs [,]"));
    EXPECT_TRUE(cap.contains("Failed to parse snap config AllowMaskingViews [ , ]"));
    EXPECT_EQ(5988u, c.uiSMISPort);  // reading went on
}

TEST_F(SnapConfigsTest, UnparsableListFailsTheConfigurationRead) {
    // Each name is tried alone with a new descriptor and object, so that either list is shown to
    // fail the update without help from the other.
    for (const char* name : {"SMCONFIG_NAME_WWPNS_TO_USE", "SMCONFIG_NAME_MASKING_VIEWS_TO_USE"}) {
        SCOPED_TRACE(name);
        OMSO::HostSnapInfo snap;
        snap.setSnapConfigString(name, ",");
        OMSYMAPI api;
        EXPECT_EQ(1, update(api, snap));
        EXPECT_TRUE(snap.logContains("Failed to read one or more snap config values"));
    }
}

// Without a descriptor nothing is read, but the defaults still hold: device
// groups are not changed and the SMI-S port is the standard one.
TEST_F(SnapConfigsTest, NoDescriptorStillGivesTheDefaults) {
    _OMSYMAPISnapConfig c;
    // Set away from the standard port on purpose: the 5988 expected below must then come from
    // readSnapConfigs and not from the constructor.
    c.uiSMISPort = 0;
    EXPECT_TRUE(readSnapConfigs(nullptr, c));
    EXPECT_TRUE(c.bPickTargetsFromOtherDG);
    EXPECT_EQ(5988u, c.uiSMISPort);
    EXPECT_FALSE(c.bUseSSL);
    EXPECT_TRUE(c.vAllowWWPNs.empty());
}

// ---------------------------------------------------------------------------
// UpdateConfig: host-agent values over engine settings over defaults

struct PrecedenceCase {
    // One row sets up to two sources for the same field. A null name or value leaves that source
    // out, which is different from giving it 0.
    const char* engineName;  // nullptr: no engine setting
    int engineValue;
    const char* hostName;
    const char* hostValue;  // nullptr: no host-agent value
    bool _OMSYMAPISnapConfig::*field;
    bool expected;
};

class UpdateConfigPrecedence : public ConfigTest, public ::testing::WithParamInterface<PrecedenceCase> {};

// The engine setting is read first and a host-agent value, when present, replaces it in either
// direction. With the smart clone setting at 1, a host-agent "0" ends in false, while an absent
// one leaves true.
TEST_P(UpdateConfigPrecedence, HostAgentValueWins) {
    const PrecedenceCase& p = GetParam();
    OMSO::HostSnapInfo snap;
    if (p.engineName) snap.setSnapConfigInt(p.engineName, p.engineValue);
    if (p.hostValue) hostmod(p.hostName, p.hostValue);
    OMSYMAPI api;
    ASSERT_EQ(0, update(api, snap));
    EXPECT_EQ(p.expected, api.m_snapConfig.*(p.field));
}

// Shortens the member pointers in the table. It is undefined right after, because a macro ignores
// namespaces and would reach into other sources of the same translation unit.
#define ROW(field) &_OMSYMAPISnapConfig::field
// A host-agent value that is present but not 1 also overrides: smart revert with engine 1 and
// host-agent "2" ends in false. The two sources for bPickTargetsFromOtherDG have opposite senses.
// Engine value 1 gives false, but nDisableUseOfDG gives true for "1" and false for "0", so the
// value cannot be carried over from one to the other.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateConfigPrecedence,
    ::testing::Values(
        // smart clone: engine on, host-agent 0 turns it off; absent keeps it
        PrecedenceCase{"SMCONFIG_NAME_USE_SMART_CLONE_SYMM", 1, "bSymmSmartClone", "0", ROW(bSmartClone), false},
        PrecedenceCase{"SMCONFIG_NAME_USE_SMART_CLONE_SYMM", 1, "bSymmSmartClone", nullptr, ROW(bSmartClone), true},
        PrecedenceCase{nullptr, 0, "bSymmSmartClone", "1", ROW(bSmartClone), true},
        PrecedenceCase{"SMCONFIG_NAME_USE_SMART_REVERT", 0, "bSymmSmartRevert", "1", ROW(bSmartRevert), true},
        PrecedenceCase{"SMCONFIG_NAME_USE_SMART_REVERT", 1, "bSymmSmartRevert", "2", ROW(bSmartRevert), false},
        PrecedenceCase{"SMCONFIG_NAME_DISABLE_CONFIG_CHANGE_MAP_UNMAP", 1, "nDisableConfigChange", "0", ROW(bDisableConfigChange), false},
        PrecedenceCase{"SMCONFIG_NAME_USE_SOURCE_HOST_DEVICE_GROUP", 0, "nDisableDGChange", "1", ROW(bPickTargetsFromSourceDG), true},
        PrecedenceCase{"SMCONFIG_NAME_MOVE_DEVICES_TO_HOST_DEVICE_GROUP", 0, "nDisableUseOfDG", "0", ROW(bPickTargetsFromOtherDG), false},
        PrecedenceCase{"SMCONFIG_NAME_MOVE_DEVICES_TO_HOST_DEVICE_GROUP", 1, "nDisableUseOfDG", "1", ROW(bPickTargetsFromOtherDG), true},
        PrecedenceCase{"SMCONFIG_NAME_DO_NOT_UNMAP_DURING_UNMOUNT", 1, "bSkipUnmapDevice", "0", ROW(bSkipUnmapDuringUnmount), false},
        PrecedenceCase{"SMCONFIG_NAME_USE_ENGINUITY_CONSISTENCY_ASSIST", 0, "bConsistentActivate", "1", ROW(bConsistentActivate), true},
        PrecedenceCase{nullptr, 0, "bSymmVerboseLogging", "1", ROW(bVerboseLogging), true},
        PrecedenceCase{nullptr, 0, "bSymmDBParallelAccess", "1", ROW(bParallelAccessToDB), true}));
#undef ROW

// Plain texts and lists treat an empty host-agent value differently. For the pool, empty is a
// value and wipes the engine's name; for the WWPN list, empty means nothing to say and the
// engine's item stays. Clearing the list there would lift the restriction.
TEST_F(ConfigTest, TextValuesOverrideOrKeepEngineSettings) {
    OMSO::HostSnapInfo snap;
    snap.setSnapConfigString("SMCONFIG_NAME_SAVE_DEVICE_POOL", "enginePool");
    snap.setSnapConfigString("SMCONFIG_NAME_WWPNS_TO_USE", "5006048accc86418");
    snap.setSnapConfigString("SMCONFIG_NAME_MASKING_VIEWS_TO_USE", "MV_Engine");
    hostmod("sSaveDevicePool", "");              // an empty text also replaces
    hostmod("sSymmAllowWWPNs", "");               // an empty list text keeps the list
    hostmod("sSymmAllowMaskingViews", "MV_A,MV_B");  // a list text replaces the list
    OMSYMAPI api;
    ASSERT_EQ(0, update(api, snap));
    EXPECT_EQ("", api.m_snapConfig.sSaveDevicePool);
    EXPECT_EQ(std::vector<std::string>{"5006048accc86418"}, api.m_snapConfig.vAllowWWPNs);
    EXPECT_EQ((std::vector<std::string>{"MV_A", "MV_B"}), api.m_snapConfig.vAllowMaskingViews);
}

// Three sources act on one field in a fixed order. The engine value 1 would give false, the
// prevention flag in the context then forces true, and the host-agent value is applied last. With
// nDisableUseOfDG at "0" the result is false again, even though the flag is still set.
TEST_F(ConfigTest, PreventedDeviceGroupChanges) {
    OMSO::HostSnapInfo snap;
    snap.setSnapConfigInt("SMCONFIG_NAME_MOVE_DEVICES_TO_HOST_DEVICE_GROUP", 1);
    {
        OMSYMAPI api;
        api.m_context.bPreventDGChanges = true;
        ASSERT_EQ(0, update(api, snap));
        EXPECT_TRUE(api.m_snapConfig.bPickTargetsFromOtherDG);
        EXPECT_TRUE(snap.logContains("Device group changes are prevented"));
    }
    {
        // the host-agent value is read afterwards and clears it again
        hostmod("nDisableUseOfDG", "0");
        OMSYMAPI api;
        api.m_context.bPreventDGChanges = true;
        ASSERT_EQ(0, update(api, snap));
        EXPECT_FALSE(api.m_snapConfig.bPickTargetsFromOtherDG);
    }
}

TEST_F(ConfigTest, ContextTakesSMISSettingsAndCheckpointSwitch) {
    OMSO::HostSnapInfo snap;
    // No port is set, so the 5989 expected in the context shows that the port worked out from the
    // secure switch is carried over together with the SSL flag.
    snap.setSnapConfigInt("SMCONFIG_NAME_USE_SECURE_CONNECTION_TO_SMIS_SERVER", 1);
    hostmod("bSymmForceCheckpointInSnapPhase", "1");
    OMSYMAPI api;
    ASSERT_EQ(0, update(api, snap));
    EXPECT_EQ("smis.example", api.m_context.sSMISHost);
    EXPECT_EQ("admin", api.m_context.sSMISUser);
    EXPECT_EQ(kPassword, api.m_context.sSMISPwd);
    EXPECT_EQ(5989u, api.m_context.uiSMISPort);
    EXPECT_TRUE(api.m_context.bUseSSL);
    EXPECT_TRUE(api.m_context.bForceCheckpointInSnapPhase);
}

TEST_F(ConfigTest, AutoProvisioningOnlyOffWithOne) {
    // The map runs in key order, "0", "1", "2", and not as written. That does not matter, because
    // each pass overwrites the host-agent value and uses a new object, which starts with
    // provisioning on.
    for (const auto& [value, expected] : std::map<std::string, bool>{{"2", true}, {"0", true}, {"1", false}}) {
        hostmod("bSymmDisableAutoProvisioning", value);
        OMSO::HostSnapInfo snap;
        OMSYMAPI api;
        ASSERT_EQ(0, update(api, snap));
        EXPECT_EQ(expected, api.m_bAutoProvisioning) << value;
        // Compares two truth values, so the log line must appear when provisioning is switched off
        // and must be absent when it stays on.
        EXPECT_EQ(!expected, snap.logContains("AutoProvisioning disabled")) << value;
    }
}

// A failed update leaves the object partly configured: the pool name is already taken over, but
// the update returns before it reads the device type lists. After a result of 1 the configuration
// must not be taken as either the old or the complete new one.
TEST_F(ConfigTest, UnparsableAllowListFailsTheUpdate) {
    hostmod("sSymmAllowWWPNs", ",");
    hostmod("sSaveDevicePool", "p");
    hostmod("sAllowBCVTargetDeviceType", "4");
    OMSO::HostSnapInfo snap;
    OMSYMAPI api;
    EXPECT_EQ(1, update(api, snap));
    EXPECT_TRUE(snap.logContains("Failed to parse registry key value [,]"));
    EXPECT_TRUE(snap.logContains("Failed to read one or more registry key values"));
    EXPECT_EQ("p", api.m_snapConfig.sSaveDevicePool);
    EXPECT_TRUE(api.m_snapConfig.m_vAllowBCVTargetDeviceType.empty());  // not reached
}

TEST_F(ConfigTest, DeviceTypeListsTakeNumbersOnly) {
    hostmod("sAllowBCVTargetDeviceType", "4, 6");
    // Here an empty text clears the list, unlike the WWPN list, where it keeps the items. The 5
    // put in before the update makes the clearing visible.
    hostmod("sAllowSnapTargetDeviceType", "");
    // Items are judged one by one: 7 and 12 are kept, the two that are not numbers are logged as
    // errors, and the empty item adds nothing. The update still returns 0, whereas a WWPN list
    // without items fails it.
    hostmod("sAllowCloneTargetDeviceType", "7,abc,,x9,12");
    // The quotes are removed before the number is read, so the first item gives 3. The second has
    // only digits but does not fit a 32-bit integer, so it is refused and not cut down to some
    // other number.
    hostmod("sAllowVPSnapTargetDeviceType", "\"3\",99999999999");
    OMSO::HostSnapInfo snap;
    OMSYMAPI api;
    api.m_snapConfig.m_vAllowSnapTargetDeviceType.push_back(static_cast<
        decltype(api.m_snapConfig.m_vAllowSnapTargetDeviceType)::value_type>(5));
    ASSERT_EQ(0, update(api, snap));
    // Turns the elements of any of the four lists into int, so that they can be compared with
    // plain numbers whatever their own type is.
    auto ints = [](const auto& list) {
        std::vector<int> out;
        for (auto v : list) out.push_back(static_cast<int>(v));
        return out;
    };
    EXPECT_EQ((std::vector<int>{4, 6}), ints(api.m_snapConfig.m_vAllowBCVTargetDeviceType));
    EXPECT_TRUE(api.m_snapConfig.m_vAllowSnapTargetDeviceType.empty());
    // "abc" and "x9" are refused, not taken as configuration 0
    EXPECT_EQ((std::vector<int>{7, 12}), ints(api.m_snapConfig.m_vAllowCloneTargetDeviceType));
    EXPECT_EQ((std::vector<int>{3}), ints(api.m_snapConfig.m_vAllowVPSnapTargetDeviceType));
    // Each number in the line is followed by a comma and a blank, the last one too, so an empty
    // list shows as bare brackets.
    EXPECT_TRUE(snap.logContains("New device types found [4, 6, ]"));
    EXPECT_TRUE(snap.logContains("New device types found []"));
    EXPECT_TRUE(snap.logContains("Error parsing value of registry key [Hostmod/sAllowCloneTargetDeviceType]"));
    EXPECT_TRUE(snap.logContains("Error parsing value of registry key [Hostmod/sAllowVPSnapTargetDeviceType]"));
}

// Verbose logging and the two allow-list queries are there to produce more lines to search. That
// the password really reaches the object is checked in the test of the context settings, so its
// absence here is not because it was dropped.
TEST_F(ConfigTest, NoPasswordInAnyLogLine) {
    hostmod("bSymmVerboseLogging", "1");
    hostmod("sSymmAllowWWPNs", "5006048accc86418");
    OMSO::HostSnapInfo snap;
    snap.setSnapConfigString("SMCONFIG_NAME_HOST_DEVICE_GROUP", "DG");
    OMSO::LogCapture cap;
    OMSYMAPI api;
    ASSERT_EQ(0, update(api, snap));
    api.IsAllowedWWPN("5006048accc86418");
    api.IsAllowedMaskingView("MV");
    // Guards the search below: with nothing captured, it would pass without having looked at a
    // single line.
    ASSERT_FALSE(cap.records().empty());
    EXPECT_FALSE(cap.contains(kPassword)) << cap.dump();
    // The descriptor keeps its own log lines, so they are searched as well as the captured
    // records.
    for (const auto& l : snap.logLines()) EXPECT_EQ(std::string::npos, l.text.find(kPassword));
}

// ---------------------------------------------------------------------------
// Allow lists

TEST_F(ConfigTest, AllowedWWPNIgnoresColonsBlanksAndCase) {
    OMSYMAPI api;
    OMSO::HostSnapInfo snap;
    api.m_pSnapInfo = &snap;
    // The matching entry comes second, so the search has to go past the first. Both sides are
    // brought to one form before comparing: the entry and the query 5006048acc c86418 both become
    // 5006048accc86418. The log line still quotes the query as it was given.
    api.m_snapConfig.vAllowWWPNs = {"10:00:00:00:c9:00:00:01", "50:06:04:8A:CC:C8:64:18"};
    EXPECT_TRUE(api.IsAllowedWWPN("5006048acc c86418"));
    EXPECT_TRUE(api.IsAllowedWWPN("5006048ACCC86418"));
    EXPECT_FALSE(api.IsAllowedWWPN("5006048acc c86419"));
    EXPECT_TRUE(snap.logContains("WWPN [5006048acc c86418] found in AllowWWPN list"));
    EXPECT_TRUE(snap.logContains("WWPN [5006048acc c86419] not found in AllowWWPN list"));
}

TEST_F(ConfigTest, AllowedMaskingViewIsCaseSensitive) {
    OMSYMAPI api;
    OMSO::HostSnapInfo snap;
    api.m_pSnapInfo = &snap;
    api.m_snapConfig.vAllowMaskingViews = {"MV_Host1"};
    EXPECT_TRUE(api.IsAllowedMaskingView("MV_Host1"));
    EXPECT_FALSE(api.IsAllowedMaskingView("mv_host1"));
    // A name that is only the beginning of an allowed one does not match; the whole name must be
    // equal, letter case included.
    EXPECT_FALSE(api.IsAllowedMaskingView("MV_Host"));
    EXPECT_TRUE(snap.logContains("Masking View [MV_Host1] found in AllowMaskingViews list"));
    EXPECT_TRUE(snap.logContains("Masking View [mv_host1] not found in AllowMaskingViews list"));
}

TEST(OMSYMAPILog, WithoutDescriptorLinesGoToTheDebugLog) {
    OMSO::LogCapture cap;
    OMSYMAPI api;
    api.m_snapConfig.vAllowMaskingViews = {"MV"};
    // The name is made of printf conversions and must come out in the log unchanged. If it were
    // used as the format itself, the conversions would read arguments that were never passed, and
    // %n would write to memory.
    EXPECT_FALSE(api.IsAllowedMaskingView("%s%s%n"));
    EXPECT_TRUE(cap.contains("OMSYMAPI::IsAllowedMaskingView", "Masking View [%s%s%n] not found"));
}

}  // namespace

}  // namespace omsymapiconfig_test
