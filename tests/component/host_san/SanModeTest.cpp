// The host layer in SAN mode: with [OMSOHost] SanStateDir naming the
// simulated SAN's state, HostOSUtil's device lists, initiators and rescans
// and the device tree's nodes come from that SAN, and the simulated library
// reports the same node names.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../symsim/sim_library.h"
#include "OMSYMAPIInquiry.h"
#include "OMSYMAPIUtils.h"
#include "host/OMPlatformInfo.h"
#include "host/OmDeviceTree.h"
#include "host/SanHost.h"
#include "host/SnapInfo.h"
#include "records/OMSYMAPIRecords.h"
#include "simarray/hostnodes.h"
#include "simarray/presentation.h"
#include "simarray/store.h"

using namespace symsim_test;
using Strings = std::vector<std::string>;

namespace {

// The example scenario's local host sees 0ABC through two seeded paths
// (/dev/sdb on FA 7/0 by its view, /dev/sdc on 8/1 by masking), and 0ABE
// through the cluster view on 7/0 without a node yet; /dev/sda is a disk of
// other storage.
class SanMode : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        dir_ = home_.path() + "/state";
        OMPlatformInfo::reset();
        OmDeviceTree::reset();
        OMPlatformInfo::setValue("OMSOHost", "SanStateDir", dir_);
    }
    void TearDown() override {
        OMPlatformInfo::reset();
        OmDeviceTree::reset();
        SimTest::TearDown();
    }

    Strings deviceList(const char* host = nullptr) {
        std::vector<char> buf(65536);
        int rc = os_.getDeviceList(host, host ? "EMC" : nullptr, '|', static_cast<int>(buf.size()), buf.data());
        EXPECT_EQ(0, rc);
        Strings out;
        std::string s = rc == 0 ? buf.data() : "";
        for (std::size_t at = 0; !s.empty() && at <= s.size();) {
            std::size_t bar = s.find('|', at);
            out.push_back(s.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
            if (bar == std::string::npos) break;
            at = bar + 1;
        }
        return out;
    }

    bool rescan(const Strings& hbas = {}, const Strings& remove = {}) {
        std::vector<const char*> h, r;
        for (const auto& s : hbas) h.push_back(s.c_str());
        for (const auto& s : remove) r.push_back(s.c_str());
        h.push_back(nullptr);
        r.push_back(nullptr);
        return os_.rescanBus(nullptr, h.data(), r.data());
    }

    // The library's answers for a host device name.
    std::string devShowPdev(const char* device, uint32_t director) {
        symapi_session_t h = open();
        symapi_dev_t* d = nullptr;
        std::string pdev = "?";
        if (lib_->SymDevShow(h, kVmax, device, &d) == 0 && d) {
            if (d->director == director) pdev = d->pdev_name;
            for (const symapi_dev_fa_t* fa = d->further_fa; fa; fa = fa->next)
                if (fa->director == director) pdev = fa->pdev_name;
        }
        lib_->SymExit(h, 0);
        return pdev;
    }
    int inquiry(const std::string& pdev, symapi_inquiry_t& out) {
        symapi_session_t h = open();
        symapi_inquiry_t* r = nullptr;
        int rc = lib_->SymInquiry(h, pdev.c_str(), 0, 0, &r);
        if (rc == 0 && r) out = *r;
        lib_->SymExit(h, 0);
        return rc;
    }
    Strings pdevsOnPort(uint32_t director, uint32_t port) {
        symapi_session_t h = open();
        char** names = nullptr;
        int count = 0;
        Strings out;
        if (lib_->SymDirPdevList(h, kVmax, 0, director, port, &names, &count) == 0)
            for (int i = 0; i < count; ++i) out.push_back(names[i]);
        lib_->SymExit(h, 0);
        return out;
    }

    void changeSan(const std::function<int(simarray::State&)>& fn) {
        simarray::Store(dir_).update([&](simarray::State& s, std::vector<nlohmann::json>&) { ASSERT_EQ(0, fn(s)); });
    }

    std::string dir_;
    OMSO::HostOSUtil os_;
};

TEST_F(SanMode, RescanMakesNodesThatTheTreeAndTheLibraryShow) {
    EXPECT_EQ((Strings{"/dev/sdb", "/dev/sdc", "/dev/sda"}), deviceList());
    EXPECT_FALSE(OmDeviceTree::getDevice("/dev/simsd0", nullptr));

    ASSERT_TRUE(rescan());
    EXPECT_EQ((Strings{"/dev/sdb", "/dev/sdc", "/dev/simsd0", "/dev/sda"}), deviceList());

    // The node answers the inquiry bytes of the device behind it.
    InquiryResult r = decodeDeviceInquiry("/dev/simsd0");
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ("EMC     ", r.vendor);
    EXPECT_EQ("SYMMETRIX       ", r.product);
    EXPECT_EQ("0ABE", r.rawDeviceName);
    EXPECT_EQ(kVmax, r.symm4);
    InquiryResult other = decodeDeviceInquiry("/dev/sda");
    ASSERT_TRUE(other.ok());
    EXPECT_EQ("ATA     ", other.vendor);

    // The library names the same node.
    EXPECT_EQ("/dev/simsd0", devShowPdev("0ABE", 7));
    EXPECT_EQ("/dev/sdb", devShowPdev("0ABC", 7));
    symapi_inquiry_t inq{};
    ASSERT_EQ(0, inquiry("/dev/simsd0", inq));
    EXPECT_STREQ("00ABE", inq.sym_dev_name);
    EXPECT_EQ(0, inq.inquiry_status);
    EXPECT_EQ((Strings{"/dev/sdb", "/dev/simsd0"}), pdevsOnPort(7, 0));

    // A second rescan finds nothing new.
    ASSERT_TRUE(rescan());
    EXPECT_EQ(4u, deviceList().size());
}

TEST_F(SanMode, NodesStayUntilRemovedAndNumbersAreNeverReused) {
    ASSERT_TRUE(rescan());
    // The path goes away: the node stays, its inquiry fails, the library
    // reports it with inquiry status -1.
    changeSan([](simarray::State& s) { return simarray::storageGroupDevices(s, kVmax, "spare_sg", false, {"0ABE"}); });
    ASSERT_TRUE(rescan());
    EXPECT_EQ((Strings{"/dev/sdb", "/dev/sdc", "/dev/simsd0", "/dev/sda"}), deviceList());
    InquiryResult dead = decodeDeviceInquiry("/dev/simsd0");
    EXPECT_EQ(InquiryFailure::StandardFailed, dead.failure);
    symapi_inquiry_t inq{};
    ASSERT_EQ(0, inquiry("/dev/simsd0", inq));
    EXPECT_EQ(-1, inq.inquiry_status);

    // Removed by a rescan: gone from the list, the tree and the library. A
    // removed node whose path is still seen comes back under a new number
    // (the seeded name is not taken again).
    ASSERT_TRUE(rescan({}, {"/dev/simsd0", "/dev/sdc"}));
    EXPECT_EQ((Strings{"/dev/sdb", "/dev/simsd1", "/dev/sda"}), deviceList());
    EXPECT_FALSE(OmDeviceTree::getDevice("/dev/simsd0", nullptr));
    EXPECT_FALSE(OmDeviceTree::getDevice("/dev/sdc", nullptr));
    EXPECT_EQ("/dev/simsd1", devShowPdev("0ABC", 8));
    EXPECT_NE(0, inquiry("/dev/simsd0", inq));

    // Back in the group: a new node with a new number.
    changeSan([](simarray::State& s) { return simarray::storageGroupDevices(s, kVmax, "spare_sg", true, {"0ABE"}); });
    ASSERT_TRUE(rescan());
    EXPECT_EQ((Strings{"/dev/sdb", "/dev/simsd1", "/dev/simsd2", "/dev/sda"}), deviceList());
    EXPECT_EQ("/dev/simsd2", devShowPdev("0ABE", 7));
}

TEST_F(SanMode, RescanOfNamedAdaptersOnly) {
    // 0ABE is seen only by 10000000c9a1b2c3 (HBA 20000000c9a1b2c3).
    ASSERT_TRUE(rescan({"10000000c9a1b2c4"}));
    EXPECT_EQ(3u, deviceList().size());
    ASSERT_TRUE(rescan({"20000000c9a1b2c3"}));
    EXPECT_EQ(4u, deviceList().size());
    // An adapter the host does not have fails the rescan and changes nothing.
    EXPECT_FALSE(rescan({"10000000c9ffffff"}));
    EXPECT_FALSE(rescan({"10000000c9a1b2c3", "not-an-adapter"}));
    EXPECT_EQ(4u, deviceList().size());
}

TEST_F(SanMode, DevicesAboveFFFFAreNotPresented) {
    changeSan([](simarray::State& s) {
        simarray::Array* a = s.findArray(kVmax);
        simarray::Device d;
        d.name = "1ABCD";
        d.wwn = simarray::deviceWwn(kVmax, d.name);
        a->devices.push_back(d);
        return simarray::storageGroupDevices(s, kVmax, "host1_sg", true, {"1ABCD"});
    });
    OMSO::SanHost::RescanReport r = OMSO::SanHost(dir_).rescan("", {}, {});
    EXPECT_EQ((Strings{"/dev/simsd0"}), r.added);  // 0ABE only
    ASSERT_EQ(1u, r.notPresented.size());
    EXPECT_NE(std::string::npos, r.notPresented[0].find("1ABCD")) << r.notPresented[0];
    EXPECT_EQ("", devShowPdev("1ABCD", 7));
}

TEST_F(SanMode, InitiatorsComeFromTheSanHost) {
    changeSan([](simarray::State& s) {
        s.host.iscsiNames = {"iqn.1994-05.com.example:h1"};
        return 0;
    });
    short namesSize = 256, typesSize = 8, flag = 1;
    char names[256] = {0}, types[8] = {0};
    ASSERT_TRUE(os_.detectInitiators(nullptr, kVmax, names, &namesSize, types, &typesSize, &flag));
    EXPECT_STREQ("10000000c9a1b2c3,10000000c9a1b2c4,iqn.1994-05.com.example:h1", names);
    ASSERT_EQ(3, typesSize);
    EXPECT_EQ(0, std::memcmp(types, "\0\0\1", 3));
    EXPECT_EQ(0, flag);
}

TEST_F(SanMode, UnreadableStateFailsEveryOperation) {
    OMPlatformInfo::setValue("OMSOHost", "SanStateDir", home_.path() + "/no-such-dir");
    EXPECT_LT(os_.getDeviceList(nullptr, nullptr, '|', 100, std::vector<char>(100).data()), 0);
    EXPECT_FALSE(rescan());
    short n = 0, t = 0, flag = 0;
    EXPECT_FALSE(os_.detectInitiators(nullptr, "", nullptr, &n, nullptr, &t, &flag));
    EXPECT_THROW(OmDeviceTree::getDevice("/dev/sdb", nullptr), std::exception);

    OMPlatformInfo::setValue("OMSOHost", "SanStateDir", dir_);
    {
        std::ofstream(dir_ + "/hostnodes.json") << "{\"schemaVersion\": 99, \"nodes\": {}}";
    }
    EXPECT_FALSE(rescan());
    symapi_inquiry_t inq{};
    EXPECT_EQ(SYMAPI_C_STATE_ERROR, inquiry("/dev/sdb", inq));
}

TEST_F(SanMode, WithoutSanStateDirTheTreeIsEmptyAndTheListsAreTheJobs) {
    OMPlatformInfo::removeValue("OMSOHost", "SanStateDir");
    EXPECT_FALSE(OmDeviceTree::getDevice("/dev/sdb", nullptr));
    os_.setDeviceList("", {"/dev/job1"});
    EXPECT_EQ((Strings{"/dev/job1"}), deviceList());
    ASSERT_TRUE(rescan());
    // The library keeps the seeded names.
    EXPECT_EQ("/dev/sdb", devShowPdev("0ABC", 7));
}

// A new device masked to the host through its storage group is found by the
// rescan, picked out as the one new device and matched to the snapshot that
// mapped it.
TEST_F(SanMode, DeviceAddedToTheViewsStorageGroupIsDiscovered) {
    ASSERT_TRUE(rescan());
    changeSan([](simarray::State& s) {
        simarray::Array* a = s.findArray(kVmax);
        simarray::Device d;
        d.name = "00A5F";
        d.wwn = simarray::deviceWwn(kVmax, d.name);
        a->devices.push_back(d);
        return simarray::storageGroupDevices(s, kVmax, "host1_sg", true, {"0A5F"});
    });
    OMSO::HostSnapInfo s0("s0"), s1("s1");
    OMSO::SnapInfo* batch[] = {&s0, &s1};
    os_.setBatch(batch, 2);
    Strings before, after;
    ASSERT_TRUE(getDeviceList(&s0, &os_, nullptr, before));
    ASSERT_TRUE(refreshBus(&s0, &os_, nullptr, {}, {}));
    ASSERT_TRUE(getDeviceList(&s0, &os_, nullptr, after));
    const Strings fresh = getNewDevices(before, after);
    ASSERT_EQ((Strings{"/dev/simsd1"}), fresh);

    std::vector<_SymMappedDevices> mapped(2);
    mapped[0].sSymmId = kVmax;
    mapped[0].sTargetDevName = "0B00";
    mapped[1].sSymmId = kVmax;
    mapped[1].sTargetDevName = "A5F";
    discoverMappedDevices(batch, &os_, fresh, mapped, false);
    EXPECT_EQ(0, s0.status());
    EXPECT_EQ("", s0.mappedPath());
    EXPECT_EQ(12, s1.status());
    EXPECT_EQ("/dev/simsd1", s1.mappedPath());

    EXPECT_TRUE(verifyDeviceBySCSIInquiry(&s1, "/dev/simsd1", kVmax, "00A5F"));
    EXPECT_FALSE(verifyDeviceBySCSIInquiry(&s1, "/dev/simsd1", kVmax, "0A60"));
    EXPECT_EQ("/dev/simsd1", devShowPdev("0A5F", 7));
}

// An ESX server in the SAN's host document: its initiator, its rescan and
// its device list, whose entries decode to the device the local node shows.
TEST_F(SanMode, EsxServerSeesItsOwnPathsAndItsListDecodesToTheDevice) {
    const char* kEsxWwn = "10000000c9e5e5e1";
    changeSan([&](simarray::State& s) {
        s.host.esxServers = {{"esx1", kEsxWwn}};
        return simarray::initiatorGroupIds(s, kVmax, "host1_ig", true, {kEsxWwn});
    });
    char buf[64] = {0};
    short len = sizeof buf;
    bool flag = true;
    ASSERT_TRUE(os_.detectEsxInitiator("esx1", kVmax, buf, &len, &flag));
    EXPECT_STREQ(kEsxWwn, buf);
    EXPECT_FALSE(flag);
    len = sizeof buf;
    EXPECT_FALSE(os_.detectEsxInitiator("esx2", kVmax, buf, &len, &flag));

    EXPECT_TRUE(deviceList("esx1").empty());
    const char* none[] = {nullptr};
    EXPECT_FALSE(os_.rescanBus("esx2", none, none));
    ASSERT_TRUE(os_.rescanBus("esx1", none, none));
    // host1_ig reaches 0ABC (host1_mv) and, as cluster_ig's child, 0ABE.
    const Strings esx = deviceList("esx1");
    ASSERT_EQ(2u, esx.size());
    EXPECT_EQ(0u, esx[0].find("{hmdtype:vmware,standardinqury:"));
    EXPECT_EQ(std::string::npos, esx[0].find(' '));
    // The local host's list is not changed by the ESX server's rescan.
    EXPECT_EQ(3u, deviceList().size());

    InquiryResult viaEsx = decodeDeviceInquiry(esx[0]);
    InquiryResult viaNode = decodeDeviceInquiry("/dev/sdb");
    ASSERT_TRUE(viaEsx.ok() && viaNode.ok());
    EXPECT_TRUE(viaEsx.vmware);
    EXPECT_EQ(viaNode.rawDeviceName, viaEsx.rawDeviceName);
    EXPECT_EQ(viaNode.symm4, viaEsx.symm4);
    EXPECT_EQ(viaNode.symm3, viaEsx.symm3);
    EXPECT_EQ(kVmax, viaEsx.lunUuidId);
    EXPECT_EQ("0ABC", viaEsx.rawDeviceName);
}

TEST_F(SanMode, FaultSwitchesFailTheirOperationInBothModes) {
    struct Op {
        const char* fault;
        std::function<bool(OMSO::HostOSUtil&)> run;
    };
    const Op ops[] = {
        {"FailDeviceList", [](OMSO::HostOSUtil& os) {
             std::vector<char> b(4096);
             return os.getDeviceList(nullptr, nullptr, '|', 4096, b.data()) == 0;
         }},
        {"FailRescan", [](OMSO::HostOSUtil& os) {
             const char* none[] = {nullptr};
             return os.rescanBus(nullptr, none, none);
         }},
        {"FailInitiators", [](OMSO::HostOSUtil& os) {
             short n = 0, t = 0, f = 0;
             return os.detectInitiators(nullptr, "", nullptr, &n, nullptr, &t, &f);
         }},
    };
    for (bool san : {true, false}) {
        if (!san) OMPlatformInfo::removeValue("OMSOHost", "SanStateDir");
        for (const Op& on : ops) {
            OMPlatformInfo::setValue("OMSOHost", on.fault, "1");
            for (const Op& op : ops) {
                OMSO::HostOSUtil os;
                EXPECT_EQ(&op != &on, op.run(os)) << on.fault << " on, san " << san;
            }
            OMPlatformInfo::removeValue("OMSOHost", on.fault);
        }
    }
    // ESX initiators fail with the initiators.
    OMPlatformInfo::setValue("OMSOHost", "FailInitiators", "1");
    OMSO::HostOSUtil os;
    os.setEsxInitiator("esx1", "10000000c9e5e5e1");
    char buf[64];
    short len = sizeof buf;
    bool flag = false;
    EXPECT_FALSE(os.detectEsxInitiator("esx1", "", buf, &len, &flag));
}

TEST(SanModeLibrary, HostLibraryExportsNoneOfTheSanModel) {
    void* h = ::dlopen(OM_HOST_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, h) << "the test links the host library";
    // The library exports its own SAN-mode class, but no symbol of the model.
    EXPECT_NE(nullptr, ::dlsym(h, "_ZN4OMSO7SanHost13configuredDirB5cxx11Ev"));
    for (const char* name : {"_ZN8simarray13readNodeTableERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
                             "_ZN8simarray15localInitiatorsERKNS_4HostE"})
        EXPECT_EQ(nullptr, ::dlsym(h, name)) << name;
    ::dlclose(h);
}

}  // namespace
