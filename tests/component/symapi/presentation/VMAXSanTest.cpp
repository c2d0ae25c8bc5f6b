// VMAX map and unmap end to end through the front doors, with the host layer
// in SAN mode: the map adds the device to the view's storage group over
// smis-sim, `snaphost host rescan` (a process of its own, as a user would
// try it) gives it a device node that `snaphost host devices` lists with its
// inquiry summary and IsDeviceVisible names; the unmap takes it out of the
// group and unmaps it, so the node's inquiry fails and a rescan that removes
// it drops the node.
#include <algorithm>

#include "OMSYMAPIInquiry.h"
#include "OMSYMAPIUtils.h"
#include "SanHostFixture.h"
#include "VMAXFixture.h"
#include "host/OMPlatformInfo.h"
#include "host/OmDeviceTree.h"
#include "host/OmProcess.h"

namespace accesstest {
namespace {

using Strings = std::vector<std::string>;

class VMAXSanTest : public SanHostTest<VMAXTest> {
protected:
    // "snaphost host <command>" on the same SAN, as a user runs it.
    std::string SnapHost(const std::string& command) {
        const std::string job = SanHostJob();
        if (job.empty()) return "cannot write the job file";
        std::string out, err;
        const int rc = OmProcess::run({SNAPHOST_BIN, "host", command, "--job", job}, out, err, 60, false);
        return rc == 0 ? out : "exit " + std::to_string(rc) + ": " + err;
    }
};

TEST_F(VMAXSanTest, MappedDeviceAppearsOnTheHostAndGoesAfterTheUnmap) {
    Strings initiators;
    ASSERT_TRUE(detectHBAList(m_pSnap.get(), &m_util, nullptr, kArray, initiators));
    ASSERT_EQ(Strings{kHBA1}, initiators);
    // The host has found what its views already show it.
    ASSERT_TRUE(refreshBus(m_pSnap.get(), &m_util, nullptr, initiators, {}));
    const Strings before = Devices();

    _OMSYMAPIMapParams map;
    map.sTargetDevName = "00ABC";
    map.HBAList = initiators;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.MapDeviceToHost(map)) << AllLines(*m_pLog);
    EXPECT_EQ(Strings{kHBA1}, map.HBAList);
    EXPECT_EQ((Strings{"00AC0", "00ABC"}), Members("sg_a"));

    // A new user's way to look: rescan, then list.
    const std::string rescanned = SnapHost("rescan");
    ASSERT_EQ(std::string::npos, rescanned.rfind("exit ", 0)) << rescanned;
    const std::string listed = SnapHost("devices");
    const Strings added = getNewDevices(before, Devices());
    ASSERT_EQ(1u, added.size()) << listed;
    const std::string node = added[0];
    EXPECT_NE(std::string::npos,
              listed.find(node + "  vendor=EMC product=SYMMETRIX array=" + std::string(kArray) + " device=ABC"))
        << listed;
    InquiryResult inquiry = decodeDeviceInquiry(node);
    ASSERT_TRUE(inquiry.ok()) << inquiry.message;
    EXPECT_EQ(kArray, inquiry.symm4);

    _OMSYMAPIPath path;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.IsDeviceVisible("00ABC", path)) << AllLines(*m_pLog);
    EXPECT_EQ(node, path.sPhysicalName);
    ASSERT_EQ(1u, path.dirPortList.size());
    EXPECT_EQ(7u, path.dirPortList[0].uiDirNo);

    _OMSYMAPIUnmapParams unmap;
    unmap.sTargetDevName = "00ABC";
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.UnMapDeviceFromAllHosts(unmap)) << AllLines(*m_pLog);
    EXPECT_EQ((Strings{"00AC0"}), Members("sg_a"));
    EXPECT_FALSE(decodeDeviceInquiry(node).ok()) << "the host no longer reaches the device";
    ASSERT_TRUE(refreshBus(m_pSnap.get(), &m_util, nullptr, initiators, {node}));
    EXPECT_EQ(before, Devices());
    EXPECT_EQ(std::string::npos, SnapHost("devices").find(node));
}

}  // namespace
}  // namespace accesstest
