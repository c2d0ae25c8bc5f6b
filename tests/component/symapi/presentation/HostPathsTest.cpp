// The host's view through the library: inquiry, HBAs, data paths, the
// devices behind a port and the login history, against the simulated SAN.
#include <unistd.h>

#include "DMXFixture.h"

namespace accesstest {
namespace {

using nlohmann::json;
using HostPathsTest = DMXTest;

// The list comes back as the exact reverse of the library's answer, so callers must not take the
// first entry for the first device reported.
TEST_F(HostPathsTest, InquiryOfAllDevicesComesInReverseOrder) {
    std::vector<_OMSYMAPISCSIInquiryInfo> list;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.SCSIInquiry(list)) << AllLines(*m_pLog);
    // The library answers /dev/sdb, /dev/sdc, /dev/sda.
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ("/dev/sda", list[0].sDevName);
    EXPECT_EQ("/dev/sdc", list[1].sDevName);
    EXPECT_EQ("/dev/sdb", list[2].sDevName);
    // This device reports no array id, and its record is listed all the same with an empty one.
    EXPECT_EQ("", list[0].sSymmId);
    EXPECT_EQ(kArray, list[1].sSymmId);
    EXPECT_EQ(7u, list[1].uiDirNo);
    EXPECT_EQ(1, list[1].nLUN);
    auto all = Calls("SymInquiryAll");
    ASSERT_EQ(1u, all.size());
    EXPECT_EQ(3, all[0]["args"]["what"]);
    EXPECT_EQ(2, all[0]["args"]["flags"]);

    _OMSYMAPISCSIInquiryParams params;
    params.sDevName = "/dev/sdc";
    // The single-device form fills one record instead of a list.
    _OMSYMAPISCSIInquiryInfo one;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.SCSIInquiry(params, one));
    EXPECT_EQ(kArray, one.sSymmId);
    EXPECT_EQ(OMSYMAPI_DEVSTATUS_UNKNOWN_STATE, one.eDevStatus);
    EXPECT_TRUE(m_pLog->contains("SCSI Enquiry on device [/dev/sdc] fetched following information"));
    EXPECT_TRUE(m_pLog->contains("\tSymmetrix id           : [000197900123]"));

    params.sDevName = "/dev/nothing";
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.SCSIInquiry(params, one));
    EXPECT_TRUE(m_pLog->contains("SYMAPI - SymInquiry() failed with error ("));
}

// GetHostHBAsExt returns one record per adapter with its ports below it. GetHostHBAs applies the
// allow list and puts the port WWN in the HBA field as well.
TEST_F(HostPathsTest, HBAsThroughBothQueries) {
    json scenario = DMXScenario();
    // An adapter whose data cannot be read keeps its place in the list as a blank record, which is
    // why three entries are expected below.
    scenario["host"]["hbas"].push_back({{"wwn", "20000000c9000002"}, {"ports", json::array()}, {"noData", true}});
    scenario["host"]["hbas"].push_back({{"wwn", "20000000c9000003"}, {"ports", {"10000000c9000003"}}});
    Reseed(scenario);

    std::vector<_OMSYMAPIHBAInfo> ext;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetHostHBAsExt(ext));
    ASSERT_EQ(3u, ext.size());
    EXPECT_EQ("20000000c9a1b2c3", ext[0].sHBAWWN);
    ASSERT_EQ(1u, ext[0].portList.size());
    EXPECT_EQ(kHostWWN, ext[0].portList[0].sPortWWN);
    EXPECT_EQ("", ext[1].sHBAWWN);  // an entry without HBA data
    EXPECT_TRUE(ext[1].portList.empty());
    EXPECT_FALSE(m_pLog->contains("Start SYMAPI"));

    std::vector<_OMSYMAPIHBAInfo> hbas;
    // Written with colons while the scenario has plain digits, so the comparison must ignore the
    // separators.
    m_api.m_snapConfig.vAllowWWPNs = {"10:00:00:00:c9:00:00:03"};
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetHostHBAs(hbas));
    ASSERT_EQ(1u, hbas.size());
    // This is the port's WWN. The adapter's own, 20000000c9000003, does not appear in this query.
    EXPECT_EQ("10000000c9000003", hbas[0].sHBAWWN);
    EXPECT_TRUE(m_pLog->contains(
        "\tHBA WWN: [10000000c9a1b2c3] Port WWN: [10000000c9a1b2c3] - Skipping HBA not in AllowWWPN list"));

    hbas.clear();
    m_api.m_snapConfig.vAllowWWPNs = {"10000000c9ffffff"};
    // Adapters that are all filtered out give an empty success, whereas a host with no adapters at
    // all, tested next, is a failure.
    EXPECT_EQ(OMSYMAPI_SUCCESS, m_api.GetHostHBAs(hbas));
    EXPECT_TRUE(hbas.empty());

    json none = DMXScenario();
    none["host"]["hbas"] = json::array();
    Reseed(none);
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.GetHostHBAs(hbas));
    EXPECT_TRUE(m_pLog->contains("No HBA cards available on the host"));

    Fault("SymExtHostHbaGet", 4711);
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.GetHostHBAsExt(ext));
    EXPECT_TRUE(m_pLog->contains("SymExtHostHbaGet failed with error code [4711]"));
}

TEST_F(HostPathsTest, DataPathsOfTheContextArray) {
    _OMSYMAPIDataPathInfo paths;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetHostDataPaths(paths)) << AllLines(*m_pLog);
    // The key is director, dash, port, so director 7 with port 0 becomes "7-0".
    EXPECT_EQ(std::set<std::string>{"7-0"}, paths.dirPortSet);
    EXPECT_EQ(std::set<std::string>{std::string(kHostWWN) + "-" + kHostWWN}, paths.hostEndpointSet);
    // Two devices on 7-0: one key, one line.
    EXPECT_EQ(1u, m_pLog->count("\tAdded Dir-Port (7-0)"));

    // The SRDF partner presents nothing to this host.
    m_api.m_context.bUseSRDF = true;
    // A fresh object, because the first one still holds the local array's keys and the checks for
    // empty sets would fail.
    _OMSYMAPIDataPathInfo remote;
    // Finding no path counts as a failure here, unlike GetHostDevices, which returns success with
    // an empty list.
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.GetHostDataPaths(remote));
    EXPECT_TRUE(remote.dirPortSet.empty());
    EXPECT_TRUE(remote.hostEndpointSet.empty());
    // Zero-filled and passed one byte short, so the text ends in a null even if gethostname cuts a
    // long name without adding one.
    char szHost[256] = {};
    ASSERT_EQ(0, gethostname(szHost, sizeof(szHost) - 1));
    EXPECT_TRUE(m_pLog->contains("This host [" + std::string(szHost) + "] has no devices mapped from the Symmetrix [" +
                                 kRemoteArray + "]"))
        << AllLines(*m_pLog);
}

TEST_F(HostPathsTest, DevicesBehindAPort) {
    std::vector<std::string> devices;
    _OMSYMAPIGetHostDevicesParams params;
    params.uiDirNo = 7;
    params.uiPortNo = 0;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetHostDevices(params, devices));
    EXPECT_EQ((std::vector<std::string>{"/dev/sdb", "/dev/sdc"}), devices);
    // A blank follows each device name, which is why one stands before the closing bracket.
    EXPECT_TRUE(m_pLog->contains("Devices mapped to the host from director [7] and port [0] : [/dev/sdb /dev/sdc ]"));

    // Emptied so that the check below speaks for the second call alone.
    devices.clear();
    params.uiDirNo = 9;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetHostDevices(params, devices));
    EXPECT_TRUE(devices.empty());
    EXPECT_TRUE(m_pLog->contains("Devices mapped to the host from director [9] and port [0] : []"));
}

// The host may be given as plain digits, with separators, or as the WWN-WWN pair that
// hostEndpointSet uses. With loggedInOnly set, the path to 8-1 is dropped because its flags are
// 0x3, and 7-0 with 0x7 stays.
TEST_F(HostPathsTest, LoginHistoryPaths) {
    struct Case {
        const char* hostWWN;
        bool loggedInOnly;
        std::set<std::string> dirPorts;
    };
    const std::vector<Case> cases = {
        {kHostWWN, true, {"7-0"}},                        // flags 0x7 pass, 0x3 do not
        {"10:00:00:00:C9:A1:B2:C3", false, {"7-0", "8-1"}},  // separators and case ignored
        {"10000000c9a1b2c3-10000000c9a1b2c3", true, {"7-0"}},
        {"10000000c9000009", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostWWN);
        _OMSYMAPIDataPathInfo paths;
        ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetHostDataPathsFromLoginHistory(c.hostWWN, c.loggedInOnly, paths));
        EXPECT_EQ(c.dirPorts, paths.dirPortSet);
        // There is one endpoint however many ports were found: the second case has two ports and
        // still one endpoint. Without a path there is none.
        EXPECT_EQ(c.dirPorts.empty() ? 0u : 1u, paths.hostEndpointSet.size());
    }
    EXPECT_TRUE(m_pLog->contains("Skipping logged out path (WWPN [10000000c9a1b2c3] Dir-Port [8-1] Flags [3])"));

    m_pLog->clear();
    // The allow list now names another WWN, so the paths found for this host are skipped one by
    // one, and the call still succeeds with empty sets.
    m_api.m_snapConfig.vAllowWWPNs = {kOtherWWN};
    _OMSYMAPIDataPathInfo paths;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetHostDataPathsFromLoginHistory(kHostWWN, false, paths));
    EXPECT_TRUE(paths.dirPortSet.empty());
    EXPECT_TRUE(m_pLog->contains("Skipping path as WWPN not found in AllowWWPN list (WWPN [10000000c9a1b2c3]"));

    Fault("SymDevMaskLoginHistoryGet", 4711);
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.GetHostDataPathsFromLoginHistory(kOtherWWN, false, paths));
    // The failed read leaves the result, empty since the call before, without any ports.
    EXPECT_TRUE(paths.dirPortSet.empty());
    EXPECT_EQ(kArray, Calls("SymDevMaskLoginHistoryGet").at(0)["args"]["symid"]);
}

}  // namespace
}  // namespace accesstest
