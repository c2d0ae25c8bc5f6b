// The snap utilities of the SMI-S side on the simulated SAN, as a host sees
// it in SAN mode ([OMSOHost] SanStateDir): a device added to the storage
// group of the host's view with symsim shows up after a rescan as a new node,
// which the utilities identify as `snaphost host devices` does, and whose
// ESX description gives the same ids without opening a device.
#include "OmSnapUtils.h"

#include <host/HostLog.h>
#include <host/OMPlatformInfo.h>
#include <host/OmDeviceTree.h>
#include <host/SnapInfo.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "HostProcesses.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace snap_utils_san_test {

namespace {

const char kArray[] = "000197900123";

using omtest::Result;
using omtest::run;

// The host's view (and esx1's) shows `devices` of the array's 0ABC.
std::string scenario(const std::string& devices, const std::string& mode) {
    return omtest::viewScenario(R"({"name": "0ABC"})", devices, mode);
}

std::string hexOf(const unsigned char* p, std::size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// Bytes 8-13 of the node's Device Identification page, read straight from the tree.
std::string pageSymm3(const std::string& path) {
    CLuError err;
    SP<OmDevice> dev = OmDeviceTree::getDevice(path, &err);
    if (!dev) return "no device";
    auto* scsi = static_cast<OmDeviceScsiIface*>(dev->getInterface("OmDeviceScsiIface"));
    const unsigned char cdb[6] = {0x12, 0x01, 0x83, 0x00, 0xFF, 0x00};
    unsigned char buf[4096] = {};
    CLuError e = CLuError::Success();
    if (!scsi || scsi->send(cdb, 6, buf, sizeof buf, 0, 1, 0, 0, 10, e) < 14) return "no page";
    return hexOf(buf + 8, 6);
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (!s.empty()) {
        std::size_t p = s.find(sep, at);
        out.push_back(s.substr(at, p == std::string::npos ? std::string::npos : p - at));
        if (p == std::string::npos) break;
        at = p + 1;
    }
    return out;
}

class SnapUtilsSan : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        state_ = dir_.path() + "/san";
        symsim_ = std::string(SYMSIM_BIN) + " --dir " + state_;
        job_ = dir_.write("job.json", R"({"hostConfigValues": {"OMSOHost": {"SanStateDir": ")" + state_ +
                                          R"(", "VirtualSleep": "1"}}, "snapshots": []})");
        OMPlatformInfo::reset();
        OmDeviceTree::reset();
        OMPlatformInfo::setValue("OMSOHost", "SanStateDir", state_);
        OMPlatformInfo::setValue("OMSOHost", "VirtualSleep", "1");
        OMPlatformInfo::setValue("~Hostmod", "sSymmCorrectiveArrayID", "");
    }
    void TearDown() override {
        OMPlatformInfo::reset();
        OmDeviceTree::reset();
    }

    omtest::TempDir dir_{"snapvmax-san"};
    std::string state_, symsim_, job_;
    OMSO::LogCapture cap_;
    OmSnapLogger logger_{nullptr};
    OmSnapUtils utils_{logger_};
};

TEST_F(SnapUtilsSan, DeviceAddedToTheViewIsIdentifiedOnItsNewNode) {
    // The array is seeded with an empty storage group; the administrator adds 0ABC.
    ASSERT_EQ(0, run(symsim_, "seed " + dir_.write("seed.json", scenario("", "replace"))).rc);
    ASSERT_EQ(0, run(symsim_, "seed " + dir_.write("add.json", scenario(R"("0ABC")", "merge"))).rc);
    Result r = run(SNAPHOST_BIN, "host rescan --job " + job_);
    ASSERT_EQ(0, r.rc) << r.err;

    std::string dev, symm3, symm4, lun = "kept", vendor, product;
    ASSERT_TRUE(utils_.getDeviceInfoBySCSIInquiry("/dev/simsd0", dev, symm3, symm4, lun, vendor, product))
        << cap_.dump();
    EXPECT_EQ("EMC     ", vendor);
    EXPECT_EQ("SYMMETRIX       ", product);
    EXPECT_EQ("ABC", dev);
    EXPECT_EQ(kArray, symm4);
    EXPECT_EQ(pageSymm3("/dev/simsd0"), symm3);
    EXPECT_EQ("kept", lun);

    // What a user sees first when a device does not show up: the same node and ids.
    r = run(SNAPHOST_BIN, "host devices --job " + job_);
    ASSERT_EQ(0, r.rc) << r.err;
    EXPECT_NE(std::string::npos,
              r.out.find("/dev/simsd0  vendor=EMC product=SYMMETRIX array=" + symm4 + " device=" + dev))
        << r.out;

    // The host's information about the array behind the node.
    OMSO::HostSnapInfo snap("s");
    snap.setArrayInfo(kArray, "{engineId:5,hostName:smis1,hostPassword:Zq9-pw}");
    std::string foundDev, arrayId, info;
    ASSERT_TRUE(utils_.getArrayAndDeviceInformation(&snap, "/dev/simsd0", foundDev, arrayId, info, false, false))
        << cap_.dump();
    EXPECT_EQ("ABC", foundDev);
    EXPECT_EQ(kArray, arrayId);
    EXPECT_EQ("{engineId:5,hostName:smis1,hostPassword:Zq9-pw}", info);
    EXPECT_EQ(5, utils_.getEngineType(info));
    EXPECT_FALSE(cap_.contains("Zq9-pw"));

    // The ESX server sees the device too: its description gives the same ids
    // and the LUN-UUID id, and no device is looked up for it.
    OMSO::HostOSUtil os;
    const char* none[] = {nullptr};
    ASSERT_TRUE(os.rescanBus("esx1", none, none));
    std::vector<char> buf(65536);
    ASSERT_EQ(0, os.getDeviceList("esx1", "EMC", '|', static_cast<int>(buf.size()), buf.data()));
    const std::vector<std::string> esx = split(buf.data(), '|');
    ASSERT_EQ(1u, esx.size()) << buf.data();
    OmDeviceTree::setLookupFault(esx[0], OMSO::DeviceLookupFault::Throw);
    std::string esxDev, esxSymm3, esxSymm4, esxLun, esxVendor, esxProduct;
    ASSERT_TRUE(utils_.getDeviceInfoBySCSIInquiry(esx[0], esxDev, esxSymm3, esxSymm4, esxLun, esxVendor, esxProduct))
        << cap_.dump();
    EXPECT_EQ(dev, esxDev);
    EXPECT_EQ(symm4, esxSymm4);
    EXPECT_EQ(symm3, esxSymm3);
    EXPECT_EQ(kArray, esxLun);
    EXPECT_EQ(vendor, esxVendor);
    EXPECT_EQ(product, esxProduct);
    EXPECT_FALSE(cap_.contains("OmDeviceTree::getDevice exception caught"));
}

}  // namespace

}  // namespace snap_utils_san_test
