// DMX map and unmap end to end on the simulated SAN, with the host layer in
// SAN mode: the host's initiator comes from the host layer, the rescan after
// the map gives the new path a device node whose inquiry names the array and
// device, and after the unmap a rescan that removes the node leaves the host
// without it, as "snaphost host devices" also reports.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "DMXFixture.h"
#include "OMSYMAPIInquiry.h"
#include "OMSYMAPIUtils.h"
#include "SanHostFixture.h"
#include "host/OMPlatformInfo.h"
#include "host/OmDeviceTree.h"
#include "host/OmProcess.h"

namespace accesstest {
namespace {

using Strings = std::vector<std::string>;

class DMXSanTest : public SanHostTest<DMXTest> {
protected:
    // What "snaphost host devices" prints for the same host.
    std::string SnapHostDevices() {
        const std::string job = SanHostJob();
        if (job.empty()) return "cannot write the job file";
        std::string out, err;
        const int rc = OmProcess::system(std::string(SNAPHOST_BIN) + " host devices --job " + job, out, err, 60, false);
        return rc == 0 ? out : "exit " + std::to_string(rc) + ": " + err;
    }
};

TEST_F(DMXSanTest, MappedDeviceGetsANodeAndLosesItAfterTheUnmap) {
    Strings initiators;
    ASSERT_TRUE(detectHBAList(m_pSnap.get(), &m_util, nullptr, kArray, initiators));
    ASSERT_EQ(Strings{kHostWWN}, initiators);
    // The host has found what the array already presents to it (0AC1 on 8-1).
    ASSERT_TRUE(refreshBus(m_pSnap.get(), &m_util, nullptr, initiators, {}));
    const Strings before = Devices();
    EXPECT_EQ(4u, before.size()) << testing::PrintToString(before);

    _OMSYMAPIMapParams params;
    params.sTargetDevName = "0ABC";
    params.HBAList = initiators;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.DMXMapDeviceToHost(params)) << AllLines(*m_pLog);
    ASSERT_TRUE(refreshBus(m_pSnap.get(), &m_util, nullptr, initiators, {}));
    const Strings added = getNewDevices(before, Devices());
    ASSERT_EQ(1u, added.size());
    const std::string node = added[0];
    EXPECT_EQ(0u, node.find("/dev/simsd")) << node;
    InquiryResult inquiry = decodeDeviceInquiry(node);
    ASSERT_TRUE(inquiry.ok()) << inquiry.message;
    EXPECT_EQ(kArray, inquiry.symm4);
    EXPECT_EQ("0ABC", inquiry.rawDeviceName);
    EXPECT_TRUE(verifyDeviceBySCSIInquiry(m_pSnap.get(), node, kArray, "0ABC"));

    bool bMasked = false;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.IsDeviceMasked("0ABC", bMasked));
    EXPECT_TRUE(bMasked);
    EXPECT_TRUE(m_pLog->contains("Device [0ABC] is masked - Physical device path [" + node + "]"));
    // The library names the node on the port the map chose.
    std::vector<std::string> onPort;
    _OMSYMAPIGetHostDevicesParams port;
    port.uiDirNo = 7;
    port.uiPortNo = 0;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetHostDevices(port, onPort));
    EXPECT_NE(onPort.end(), std::find(onPort.begin(), onPort.end(), node));
    EXPECT_NE(std::string::npos, SnapHostDevices().find(node + "  vendor=EMC product=SYMMETRIX array=" +
                                                        std::string(kArray) + " device=ABC"));

    _OMSYMAPIUnmapParams unmap;
    unmap.sTargetDevName = "0ABC";
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.DMXUnMapDeviceFromAllHosts(unmap)) << AllLines(*m_pLog);
    ASSERT_TRUE(refreshBus(m_pSnap.get(), &m_util, nullptr, initiators, {node}));
    EXPECT_EQ(before, Devices());
    EXPECT_EQ(std::string::npos, SnapHostDevices().find(node));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.IsDeviceMasked("0ABC", bMasked));
    EXPECT_FALSE(bMasked);
}

}  // namespace
}  // namespace accesstest
