// snaphost host devices|rescan|initiators on a host utility and device tree,
// and through the command line with a job file.
#include "HostCommands.h"
#include "SnapHost.h"

#include "host/OMPlatformInfo.h"
#include "host/OmDeviceTree.h"
#include "host/SnapInfo.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The device tree and the platform info are static state shared by the whole process, so both are
// cleared before and after each test. Without that, a device canned in one test would still answer
// inquiries in the next. The host utility needs no reset, since each test makes its own.
class HostCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        OmDeviceTree::reset();
        OMPlatformInfo::reset();
    }
    void TearDown() override {
        OmDeviceTree::reset();
        OMPlatformInfo::reset();
    }
};

TEST_F(HostCommandsTest, DevicesShowTheirInquirySummary) {
    OMSO::DeviceInquiry symm;
    // Stops the test on failure, because the inquiry built here is also copied for the dead
    // device. The id is given as 0ABC but expected in the output as ABC, without its leading zero.
    ASSERT_TRUE(OmDeviceTree::buildSymmetrixInquiry("000197800123", "0ABC", "5977", symm));
    OmDeviceTree::setCannedDevice("/dev/simsd0", symm);
    OmDeviceTree::setCannedDevice("/dev/sda", OmDeviceTree::buildOtherInquiry("ATA", "DISK"));
    // Carries the same inquiry data as the live device, so only the dead flag can turn its summary
    // into a failure line.
    OMSO::DeviceInquiry dead = symm;
    dead.dead = true;
    OmDeviceTree::setCannedDevice("/dev/simsd1", dead);
    OMSO::HostOSUtil os;
    // The utility supplies the names and the device tree their inquiries. /dev/gone is listed but
    // has no canned device, and neither it nor the dead one changes the exit status of 0.
    os.setDeviceList("", {"/dev/simsd0", "/dev/sda", "/dev/simsd1", "/dev/gone"});
    std::ostringstream out, err;
    EXPECT_EQ(0, snaphost::hostDevices(os, "", out, err));
    const std::string text = out.str();
    EXPECT_NE(std::string::npos, text.find("/dev/simsd0  vendor=EMC product=SYMMETRIX array=000197800123 device=ABC"))
        << text;
    // The newline in the expected text shows that the line ends after the product: a device that
    // is not a Symmetrix gets no array or device id.
    EXPECT_NE(std::string::npos, text.find("/dev/sda  vendor=ATA product=DISK\n")) << text;
    EXPECT_NE(std::string::npos, text.find("/dev/simsd1  inquiry failed: No such device")) << text;
    EXPECT_NE(std::string::npos, text.find("/dev/gone  no device")) << text;

    // Losing the whole list, unlike losing one device, fails the command, and the utility's own
    // reason follows the last colon.
    os.setDeviceListFails(true);
    std::ostringstream out2, err2;
    EXPECT_EQ(1, snaphost::hostDevices(os, "", out2, err2));
    EXPECT_EQ("snaphost: the host utility could not give the device list of this host: the device list is set to "
              "fail\n",
              err2.str());
}

TEST_F(HostCommandsTest, InitiatorsAndRescan) {
    OMSO::HostOSUtil os;
    os.setInitiators({{"10000000c9a1b2c3", 0}, {"iqn.1994-05.com.example:h1", 1}});
    os.setEsxInitiator("esx1", "iqn.esx1");
    std::ostringstream out, err;
    EXPECT_EQ(0, snaphost::hostInitiators(os, "", out, err));
    EXPECT_EQ("10000000c9a1b2c3  FC\niqn.1994-05.com.example:h1  iSCSI\n", out.str());
    // Naming an ESX server gives that server's initiator instead of the two set for this host.
    std::ostringstream esxOut;
    EXPECT_EQ(0, snaphost::hostInitiators(os, "esx1", esxOut, err));
    EXPECT_EQ("iqn.esx1  ESX\n", esxOut.str());
    std::ostringstream esxErr;
    EXPECT_EQ(1, snaphost::hostInitiators(os, "esx2", esxOut, esxErr));
    EXPECT_EQ("snaphost: no initiator for ESX server esx2: no initiator is set for ESX server esx2\n", esxErr.str());

    std::ostringstream r;
    EXPECT_EQ(0, snaphost::hostRescan(os, "", r, err));
    // The exit status alone would not show that the utility was asked to rescan, so its record of
    // calls is checked too.
    ASSERT_EQ(1u, os.rescanCalls().size());
    os.setRescanResult(false);
    std::ostringstream rescanErr;
    EXPECT_EQ(1, snaphost::hostRescan(os, "", r, rescanErr));
    EXPECT_EQ("snaphost: the rescan of this host failed: the rescan is set to fail\n", rescanErr.str());
}

TEST_F(HostCommandsTest, CommandLineWithAJobFile) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("om_hostcmd_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path job = dir / "job.json";
    // The stream is a temporary, destroyed at the end of this statement, so the job is flushed and
    // closed before the command line reads it.
    std::ofstream(job) << R"({"host": {"devices": ["/dev/sdq"],
                                  "initiators": [{"name": "10000000C9A1B2C4", "type": 0}]},
                         "snapshots": []})";
    std::ostringstream out, err;
    EXPECT_EQ(0, snaphost::snaphostMain({"host", "initiators", "--job", job.string()}, out, err)) << err.str();
    EXPECT_EQ("10000000C9A1B2C4  FC\n", out.str());
    std::ostringstream out2;
    EXPECT_EQ(0, snaphost::snaphostMain({"host", "devices", "--job", job.string()}, out2, err)) << err.str();
    EXPECT_NE(std::string::npos, out2.str().find("/dev/sdq  no device")) << out2.str();
    std::ostringstream out3, err3;
    // An unknown host command is a usage error even with a good job, and so is a known one without
    // a job.
    EXPECT_EQ(snaphost::kExitUsage, snaphost::snaphostMain({"host", "list", "--job", job.string()}, out3, err3));
    EXPECT_EQ(snaphost::kExitUsage, snaphost::snaphostMain({"host", "devices"}, out3, err3));
    fs::remove_all(dir);
}

}  // namespace
