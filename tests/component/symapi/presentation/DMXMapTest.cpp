// DMX map and unmap through the simulated library: which HBA and director
// port are chosen, when the device is bound and masked, what the request
// record receives, and how an unmap stops at its first failed removal.
#include <dlfcn.h>

#include "DMXFixture.h"
#include "OMSYMAPIUtils.h"
#include "symsim/control.h"

namespace accesstest {
namespace {

using nlohmann::json;
using DMXMapTest = DMXTest;

TEST_F(DMXMapTest, ChoosesHBAAndPortBindsAndMasksAsTheArrayRequires) {
    struct Case {
        const char* name;
        std::vector<std::string> hbas;
        std::vector<std::string> allow;
        const char* device;
        OMSYMAPIERROR expected;
        const char* dirPort;   // the port the device is presented on ("" when the map failed)
        int boundLun;          // LUN of a new binding, -1 when none is made
        const char* grantWWN;  // initiator of a new masking record, null when none is made
        const char* maskedHBA; // HBA text of the request's path
        const char* line;
    };
    const std::vector<Case> cases = {
        // Another host's HBA first, then this host's: LUNs 0, 1 and 3 are used on 7-0.
        {"allowed second", {kOtherWWN, kHostWWN}, {kHostWWN}, "0ABC", OMSYMAPI_SUCCESS, "7-0", 2, kHostWWN,
         kHostWWN, "Skipping HBA [10000000c9d4e5f6] not in AllowWWPN list"},
        // Written with separators the initiator stays whole and the right one is masked.
        {"separators", {"10:00:00:00:C9:A1:B2:C3"}, {}, "0ABC", OMSYMAPI_SUCCESS, "7-0", 2, kHostWWN,
         "10:00:00:00:C9:A1:B2:C3", "Successfully mapped Device [0ABC] to HBA [10:00:00:00:C9:A1:B2:C3]"},
        {"none allowed", {kOtherWWN}, {kHostWWN}, "0ABC", OMSYMAPI_FAILURE, "", -1, nullptr, nullptr,
         "No datapaths available from the host, device [0ABC] cannot be mapped"},
        {"unknown HBA", {"10000000c9000001"}, {}, "0ABC", OMSYMAPI_FAILURE, "", -1, nullptr, nullptr,
         "No datapaths available from the hardware, device [0ABC] cannot be mapped"},
        // Known on 10-0 and 2-1: the smaller key as text comes first.
        {"key order", {kOtherWWN}, {}, "0ABC", OMSYMAPI_SUCCESS, "10-0", 1, kOtherWWN, kOtherWWN,
         "Selected Symmetrix endpoint [Dir: '10' DirPort: '0'] to map device [0ABC]"},
        {"already bound", {kHostWWN}, {}, "0ABE", OMSYMAPI_SUCCESS, "7-0", -1, kHostWWN, kHostWWN,
         "Device [0ABE] is already bound to Director [7] and Port [0], skipping binding operation"},
        {"already masked", {kHostWWN}, {}, "0ABD", OMSYMAPI_SUCCESS, "7-0", -1, nullptr, kHostWWN,
         "Device [0ABD] is already masked to HBA [10000000c9a1b2c3], skipping masking operation"},
        {"open port", {kOpenWWN}, {}, "0ABC", OMSYMAPI_SUCCESS, "9-0", 1, nullptr, "",
         "Access control at device level is not enabled on the hardware, skipping masking operation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reseed(DMXScenario());
        m_api.m_snapConfig.vAllowWWPNs = c.allow;
        _OMSYMAPIMapParams params;
        params.sTargetDevName = c.device;
        params.HBAList = c.hbas;
        EXPECT_EQ(c.expected, m_api.DMXMapDeviceToHost(params));
        EXPECT_TRUE(m_pLog->contains("OMSYMAPI::DMXMapDeviceToHost", c.line)) << AllLines(*m_pLog);

        auto maps = Calls("SymConfigChangeDeviceMap");
        if (c.boundLun < 0) {
            EXPECT_TRUE(Calls("SymConfigChangeSessionStart").empty());
        } else {
            ASSERT_EQ(1u, maps.size());
            EXPECT_EQ(c.boundLun, maps[0]["args"]["record"]["lun"]);
            EXPECT_EQ(c.dirPort, std::to_string(maps[0]["args"]["record"]["director"].get<int>()) + "-" +
                                     std::to_string(maps[0]["args"]["record"]["port"].get<int>()));
        }
        auto grants = Calls("SymDevMaskAccessAdd");
        if (c.grantWWN == nullptr) {
            EXPECT_TRUE(grants.empty());
        } else {
            ASSERT_EQ(1u, grants.size());
            EXPECT_EQ(c.grantWWN, grants[0]["args"]["wwn"]);
            EXPECT_EQ(c.dirPort, std::to_string(grants[0]["args"]["director"].get<int>()) + "-" +
                                     std::to_string(grants[0]["args"]["port"].get<int>()));
        }
        if (c.expected != OMSYMAPI_SUCCESS) {
            EXPECT_TRUE(params.path.dirPortList.empty());
            EXPECT_TRUE(params.path.HBAList.empty());
            continue;
        }
        ASSERT_EQ(1u, params.path.dirPortList.size());
        EXPECT_EQ(c.dirPort, std::to_string(params.path.dirPortList[0].uiDirNo) + "-" +
                                 std::to_string(params.path.dirPortList[0].uiPortNo));
        EXPECT_EQ(std::vector<std::string>{c.maskedHBA}, params.path.HBAList);
        // The port record was read on the chosen port of the context's array.
        auto ports = Calls("SymDirPortShow");
        ASSERT_EQ(1u, ports.size());
        EXPECT_EQ(kArray, ports[0]["args"]["symid"]);
    }
}

TEST_F(DMXMapTest, MappedDeviceIsMaskedAndUnmapWithdrawsIt) {
    _OMSYMAPIMapParams params;
    params.sTargetDevName = "0ABC";
    params.HBAList = {kHostWWN};
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.DMXMapDeviceToHost(params)) << AllLines(*m_pLog);
    EXPECT_EQ(std::vector<std::string>{std::string(kHostWWN) + "@7-0"}, MaskRecords("0ABC"));
    bool bMasked = false;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.IsDeviceMasked("0ABC", bMasked));
    EXPECT_TRUE(bMasked);

    _OMSYMAPIUnmapParams unmap;
    unmap.sTargetDevName = "0ABC";
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.DMXUnMapDeviceFromAllHosts(unmap)) << AllLines(*m_pLog);
    EXPECT_TRUE(MaskRecords("0ABC").empty());
    EXPECT_TRUE(m_pLog->contains("Successfully unmasked device [0ABC] from all hosts"));
    // The binding stays.
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.IsDeviceMasked("0ABC", bMasked));
    EXPECT_FALSE(bMasked);
    _OMSYMAPIDevInfo devInfo;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetDevPropsFromDevName("0ABC", devInfo, false));
    ASSERT_EQ(1u, devInfo.paths.size());
}

// What the SAN model lets the host's initiator see of the device ("" when
// nothing): "<device> <director>-<port> LUN <lun> via <rule>".
std::vector<std::string> SeenBy(const std::string& wwn, const std::string& device) {
    auto visible = reinterpret_cast<decltype(&symsim_visible)>(::dlsym(RTLD_DEFAULT, "symsim_visible"));
    auto release = reinterpret_cast<decltype(&symsim_free)>(::dlsym(RTLD_DEFAULT, "symsim_free"));
    std::vector<std::string> out;
    if (visible == nullptr || release == nullptr) {
        ADD_FAILURE() << "control API not loaded";
        return out;
    }
    char* text = visible(wwn.c_str());
    if (text == nullptr) {
        ADD_FAILURE() << "symsim_visible failed";
        return out;
    }
    const json report = json::parse(text);
    release(text);
    for (const auto& row : report["rows"]) {
        if (row["device"] != device) continue;
        out.push_back(row["device"].get<std::string>() + " " + std::to_string(row["director"].get<int>()) + "-" +
                      std::to_string(row["port"].get<int>()) + " LUN " + std::to_string(row["lun"].get<int>()) +
                      " via " + row["via"].get<std::string>());
    }
    return out;
}

// The host's initiator, as the host layer reports it, is granted the device
// and the SAN then presents it to that initiator; the unmap withdraws it.
TEST_F(DMXMapTest, HostInitiatorSeesTheMappedDeviceUntilItIsUnmapped) {
    m_util.setInitiators({{"10:00:00:00:C9:A1:B2:C3", 0}});
    std::vector<std::string> initiators;
    ASSERT_TRUE(detectHBAList(m_pSnap.get(), &m_util, nullptr, kArray, initiators));
    ASSERT_EQ(1u, initiators.size());
    EXPECT_TRUE(SeenBy(kHostWWN, "00ABC").empty());

    _OMSYMAPIMapParams params;
    params.sTargetDevName = "0ABC";
    params.HBAList = initiators;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.DMXMapDeviceToHost(params)) << AllLines(*m_pLog);
    EXPECT_EQ(std::vector<std::string>{"00ABC 7-0 LUN 2 via masking"}, SeenBy(kHostWWN, "00ABC"));
    EXPECT_TRUE(SeenBy(kOtherWWN, "00ABC").empty());

    _OMSYMAPIUnmapParams unmap;
    unmap.sTargetDevName = "0ABC";
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.DMXUnMapDeviceFromAllHosts(unmap)) << AllLines(*m_pLog);
    EXPECT_TRUE(SeenBy(kHostWWN, "00ABC").empty());
}

TEST_F(DMXMapTest, UnmapStopsAtTheFirstFailedRemoval) {
    Fault("SymDevMaskAccessRemove", 4711, 1, 1);
    _OMSYMAPIUnmapParams unmap;
    unmap.sTargetDevName = "0AC1";
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.DMXUnMapDeviceFromAllHosts(unmap));
    EXPECT_EQ(2u, Calls("SymDevMaskAccessRemove").size());
    EXPECT_EQ((std::vector<std::string>{std::string(kOtherWWN) + "@8-1", "10000000c9888888@8-1"}),
              MaskRecords("0AC1"));
    EXPECT_TRUE(m_pLog->contains("Failed to unmask HBA port [10000000c9d4e5f6] from device [0AC1]"));
    EXPECT_FALSE(m_pLog->contains("Successfully unmasked device"));

    // Nothing to remove is a success.
    m_pLog->clear();
    unmap.sTargetDevName = "0ABC";
    EXPECT_EQ(OMSYMAPI_SUCCESS, m_api.DMXUnMapDeviceFromAllHosts(unmap));
    EXPECT_TRUE(m_pLog->contains("Successfully unmasked device [0ABC] from all hosts"));
}

TEST_F(DMXMapTest, FailuresOfTheStepsAreHandedOn) {
    struct Case {
        const char* fault;
        int skip;
        const char* line;
        bool bound;  // the binding made before the failure stays
    };
    // The library code of the failing call is handed on wherever it ran: a
    // failure inside the write guard of the binding or the masking keeps its
    // code when the guard gives the read session back.
    const std::vector<Case> cases = {
        {"SymDevMaskAccessGet", 0, "Failed to get front end directors and ports for the host", false},
        {"SymDevShow", 0, "Failed to get device properties for device [0ABC]", false},
        {"SymConfigChangeDeviceMap", 0, "Failed to bind the device [0ABC] to director [7] port [0]", false},
        {"SymDirPortShow", 0, "SYMAPI - SymDirPortShow() failed with error (4711)", true},
        {"SymDevMaskAccessAdd", 0, "Failed to mask device [0ABC] to HBA [10000000c9a1b2c3]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Reseed(DMXScenario());
        Fault(c.fault, 4711, 1, c.skip);
        _OMSYMAPIMapParams params;
        params.sTargetDevName = "0ABC";
        params.HBAList = {kHostWWN};
        EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.DMXMapDeviceToHost(params));
        EXPECT_EQ(4711, m_api.m_nSymAPIErrCode);
        EXPECT_TRUE(m_pLog->contains(c.line)) << AllLines(*m_pLog);
        EXPECT_TRUE(params.path.dirPortList.empty());
        _OMSYMAPIDevInfo devInfo;
        ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetDevPropsFromDevName("0ABC", devInfo, false));
        EXPECT_EQ(c.bound, !devInfo.paths.empty());
    }
}

// A name that is not a device number is refused with a line before any call:
// read loosely, "ZZZ" would be device 0000 and "100000AC1" device 0AC1, whose
// masking for other hosts an unmap would withdraw.
TEST_F(DMXMapTest, ANameThatIsNotADeviceIsRefusedBeforeAnyCall) {
    json scenario = DMXScenario();
    scenario["arrays"][0]["devices"].push_back({{"name", "0000"}});
    scenario["arrays"][0]["masking"].push_back(
        {{"device", "0000"}, {"director", 7}, {"port", 0}, {"wwn", kOtherWWN}});
    const std::vector<std::string> zeroBefore = {std::string(kOtherWWN) + "@7-0"};
    for (const char* name : {"", "ZZZ", "G0ABC", "100000AC1", "00000ABC", "0AC1 ", "-AC1"}) {
        SCOPED_TRACE(name);
        Reseed(scenario);
        const auto ac1Before = MaskRecords("0AC1");
        ClearJournal();

        _OMSYMAPIUnmapParams unmap;
        unmap.sTargetDevName = name;
        EXPECT_EQ(OMSYMAPI_FAILURE, m_api.DMXUnMapDeviceFromAllHosts(unmap));
        _OMSYMAPIMapParams params;
        params.sTargetDevName = name;
        params.HBAList = {kHostWWN};
        EXPECT_EQ(OMSYMAPI_FAILURE, m_api.DMXMapDeviceToHost(params));
        EXPECT_TRUE(Journal().empty()) << Journal().dump();
        const std::string line = "Device name [" + std::string(name) + "] is not 1 to 7 hexadecimal digits";
        EXPECT_TRUE(m_pLog->contains("OMSYMAPI::DMXUnMapDeviceFromAllHosts", line + ", device cannot be unmapped"))
            << AllLines(*m_pLog);
        EXPECT_TRUE(m_pLog->contains("OMSYMAPI::DMXMapDeviceToHost", line + ", device cannot be mapped"));
        EXPECT_FALSE(m_pLog->contains("Unmapping device ["));
        EXPECT_TRUE(params.path.dirPortList.empty());
        EXPECT_EQ(zeroBefore, MaskRecords("0000"));
        EXPECT_EQ(ac1Before, MaskRecords("0AC1"));
    }
}

TEST_F(DMXMapTest, DirectorPortsOfAnHBA) {
    std::set<std::string> keys = {"1-1"};
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.DMXFindDirPortsForHBA("10:00:00:00:C9:D4:E5:F6", keys));
    EXPECT_EQ((std::set<std::string>{"1-1", "10-0", "2-1", "8-1"}), keys);
    EXPECT_TRUE(m_pLog->contains("Found masking records for HBA WWN [10:00:00:00:C9:D4:E5:F6] Dir-Ports [1-1, 10-0, 2-1, 8-1, ]"));
    auto reads = Calls("SymDevMaskAccessGet");
    ASSERT_EQ(1u, reads.size());
    EXPECT_EQ(0, reads[0]["args"]["useDevs"]);
    EXPECT_EQ(0xFFFFFFFFu, reads[0]["args"]["director"]);

    // An array without any masking record knows the HBA nowhere.
    json empty = DMXScenario();
    empty["arrays"][0]["masking"] = json::array();
    Reseed(empty);
    keys.clear();
    EXPECT_EQ(OMSYMAPI_SUCCESS, m_api.DMXFindDirPortsForHBA(kHostWWN, keys));
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(0, m_api.m_nSymAPIErrCode);
}

}  // namespace
}  // namespace accesstest
