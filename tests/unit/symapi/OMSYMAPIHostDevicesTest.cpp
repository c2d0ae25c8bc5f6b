// Host device identification, array information and discovery: the inquiry
// decoder on canned devices and ESX descriptions, the failures of the device
// tree, the array-information lookups, device lists, initiators, done flags
// and the matching of new host devices to mapped snapshots.
#include "OMSYMAPIInquiry.h"
#include "OMSYMAPIUtils.h"

#include "host/HostLog.h"
#include "host/OMPlatformInfo.h"
#include "host/OmDeviceTree.h"
#include "host/SnapInfo.h"
#include "records/OMSYMAPIRecords.h"

#include <gtest/gtest.h>

#include "DeviceTexts.h"

#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace omsymapihost_devices_test {

namespace {

using Strings = std::vector<std::string>;

using namespace devicetexts;  // kArray, kSymm3, hexOf, symmDevice, esxText

// The device tree and the host configuration are static state shared by the whole process, so each
// test clears them on both sides. A device or setting left by an earlier test can't answer here,
// and nothing set here leaks into a later one, even after a failed ASSERT. The log capture is a
// member, so it starts afresh with each test object.
class HostDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        OmDeviceTree::reset();
        OMPlatformInfo::reset();
    }
    void TearDown() override {
        OmDeviceTree::reset();
        OMPlatformInfo::reset();
    }
    OMSO::LogCapture cap;
};

// ---------------------------------------------------------------------------
// Decoder

TEST_F(HostDevicesTest, SimulatedDeviceDecodesToVendorProductNameAndBothIds) {
    OmDeviceTree::setCannedDevice("/dev/simsd0", symmDevice("0ABC"));
    std::string vendor, product, dev;
    Strings ids;
    ASSERT_TRUE(getDeviceInfoBySCSIInquiry("/dev/simsd0", vendor, product, ids, dev));
    EXPECT_EQ("EMC     ", vendor);
    EXPECT_EQ("SYMMETRIX       ", product);
    // The device number comes back without its leading zero: "0ABC" is set on the device and "ABC"
    // is returned. Vendor and product, by contrast, keep their trailing padding blanks, so callers
    // that compare them must allow for the blanks.
    EXPECT_EQ("ABC", dev);
    // Order matters: the SYMM4 id comes first and the SYMM3 id second, and the lookups that take
    // this list try it from the front.
    EXPECT_EQ((Strings{kArray, kSymm3}), ids);
    EXPECT_TRUE(cap.contains("SYMM3 [600009700001] SYMM4 [000197800123] Microcode [35393737]"));
    EXPECT_TRUE(cap.contains("SCSI Inquiry on physical path [/dev/simsd0] - SymDev[ABC] SYMM4[000197800123] "
                             "SYMM3[600009700001] Product[SYMMETRIX       ] Vendor[EMC     ]"));
}

TEST_F(HostDevicesTest, EsxDescriptionGivesTwoOrThreeCandidates) {
    // A LUN UUID adds a third candidate after the two from the inquiry data. Here it yields the
    // same id as the first candidate and is still listed, so duplicates are not removed.
    struct Case {
        bool uuid;
        Strings ids;
    } cases[] = {{false, {kArray, kSymm3}}, {true, {kArray, kSymm3, kArray}}};
    for (const auto& c : cases) {
        std::string vendor, product, dev;
        Strings ids;
        ASSERT_TRUE(getDeviceInfoBySCSIInquiry(esxText("0A5F", c.uuid), vendor, product, ids, dev));
        EXPECT_EQ("A5F", dev);
        EXPECT_EQ("EMC     ", vendor);
        EXPECT_EQ(c.ids, ids);
    }
    EXPECT_TRUE(cap.contains("ARRAY-ID-FROM-LUN-UUID[000197800123]"));
}

TEST_F(HostDevicesTest, EsxDescriptionWithoutInquiryIsNoSymmetrixDevice) {
    // Vendor and product start as "x" and "y" so that the empty results below prove the decoder
    // clears them rather than leaving the caller's old values. A description with no inquiry data
    // still returns true, so a true result alone does not mean that a Symmetrix device was found.
    std::string vendor = "x", product = "y", dev;
    Strings ids;
    ASSERT_TRUE(getDeviceInfoBySCSIInquiry("{hmdtype:vmware,other:1}", vendor, product, ids, dev));
    EXPECT_EQ("", vendor);
    EXPECT_EQ("", product);
    EXPECT_EQ("0", dev);
    EXPECT_EQ((Strings{"000000000000", "000000000000"}), ids);

    // The refusal comes one level higher: getDeviceInfo checks the vendor and product that the
    // decoder returned, and turns this successful but empty decode into false with a line on the
    // snapshot.
    OMSO::HostSnapInfo snap("s");
    EXPECT_FALSE(getDeviceInfo(&snap, "{hmdtype:vmware,other:1}", dev, ids));
    EXPECT_TRUE(snap.logContains("does not belong to Symmetrix, found Vendor [], Product []"));
}

TEST_F(HostDevicesTest, OverlongEsxValueIsRefusedNotCut) {
    // One field at a time is made too long. For "lunuuid" the text keeps a valid inquiry and gets
    // a UUID of 4096 characters; for "standardinqury" the text built first is thrown away and
    // replaced by one with 4096 zeros. The key is spelled this way in the descriptions, so the
    // spelling must stay.
    for (const char* name : {"standardinqury", "lunuuid"}) {
        std::string text = "{hmdtype:vmware,standardinqury:" + hexOf(symmDevice("0ABC").standard);
        text += std::string(",") + (std::strcmp(name, "lunuuid") == 0 ? "lunuuid:" : "x:") + std::string(4096, 'a');
        if (std::strcmp(name, "standardinqury") == 0)
            text = "{hmdtype:vmware,standardinqury:" + std::string(4096, '0') + "}";
        else
            text += "}";
        std::string vendor, product, dev;
        Strings ids;
        EXPECT_FALSE(getDeviceInfoBySCSIInquiry(text, vendor, product, ids, dev)) << name;
        EXPECT_TRUE(cap.contains(std::string("Value of [") + name + "] is longer than 4095 characters")) << name;
    }
    // 4095 characters still fit.
    std::string text = "{hmdtype:vmware,standardinqury:" + hexOf(symmDevice("0ABC").standard) + ",lunuuid:" +
                       std::string(4095, '1') + "}";
    std::string vendor, product, dev;
    Strings ids;
    EXPECT_TRUE(getDeviceInfoBySCSIInquiry(text, vendor, product, ids, dev));
    // The UUID of exactly 4095 characters was accepted, which shows as a third candidate beside
    // the two from the inquiry.
    EXPECT_EQ(3u, ids.size());
}

// The setting has the form "old:new". Ids are compared with the old part in the order SYMM4,
// SYMM3, UUID, and the first match is replaced, after which the search ends. In the first row both
// ids are AAA, yet just SYMM4 becomes BBB. A setting that is empty or has no colon changes
// nothing.
TEST_F(HostDevicesTest, CorrectiveIdChangesAtMostOneId) {
    struct Case {
        std::string setting, symm3, symm4, uuid;
        Strings want;
    } cases[] = {
        {"AAA:BBB", "AAA", "AAA", "", {"BBB", "AAA"}},         // both match: only SYMM4
        {"AAA:BBB", "AAA", "CCC", "", {"CCC", "BBB"}},         // then SYMM3
        {"AAA:BBB", "CCC", "DDD", "AAA", {"DDD", "CCC", "BBB"}},
        {"AAABBB", "AAA", "AAA", "", {"AAA", "AAA"}},          // no ':'
        {"", "AAA", "AAA", "", {"AAA", "AAA"}},
    };
    for (const auto& c : cases) {
        InquiryResult r;
        r.symm3 = c.symm3;
        r.symm4 = c.symm4;
        // An empty UUID id is left out of the candidates, which is why most rows expect two
        // entries and the row with a UUID expects three.
        r.lunUuidId = c.uuid;
        applyCorrectiveArrayID(r, c.setting);
        EXPECT_EQ(c.want, inquiryCandidates(r)) << c.setting;
    }
    // Through the host configuration.
    OmDeviceTree::setCannedDevice("/dev/simsd1", symmDevice("10"));
    // The old part equals the SYMM4 id of the canned device, so 000197800123 becomes 000197800999
    // in the first place of the list while the SYMM3 id stays as decoded.
    OMPlatformInfo::setValue("~Hostmod", "sSymmCorrectiveArrayID", std::string(kArray) + ":000197800999");
    std::string vendor, product, dev;
    Strings ids;
    ASSERT_TRUE(getDeviceInfoBySCSIInquiry("/dev/simsd1", vendor, product, ids, dev));
    EXPECT_EQ((Strings{"000197800999", kSymm3}), ids);
}

TEST_F(HostDevicesTest, EveryFailureIsFalseWithItsLineNeverAnException) {
    // Each row breaks a different step for the same path: finding the device, getting its SCSI
    // interface, the standard inquiry and the VPD inquiry. Failures reported by a return value and
    // failures thrown as exceptions must both end in a false result and a log line.
    struct Case {
        const char* what;
        std::function<void()> setUp;
        const char* line;
    } cases[] = {
        {"no device", [] {}, "OmDeviceTree::getDevice exception caught :No device found at path '/dev/simsd9'"},
        {"tree throws", [] { OmDeviceTree::setLookupFault("/dev/simsd9", OMSO::DeviceLookupFault::Throw); },
         "OmDeviceTree::getDevice exception caught :Device tree cannot be read"},
        {"no SCSI", [] { auto d = symmDevice("1"); d.scsi = false; OmDeviceTree::setCannedDevice("/dev/simsd9", d); },
         "'/dev/simsd9' is not SCSI device"},
        {"send -1", [] { auto d = symmDevice("1"); d.failStandard = true; OmDeviceTree::setCannedDevice("/dev/simsd9", d); },
         "Fail to send scsi inquiry cdb, caught exception:Input/output error"},
        {"send throws", [] { auto d = symmDevice("1"); d.throwStandard = true; OmDeviceTree::setCannedDevice("/dev/simsd9", d); },
         "Fail to send scsi inquiry cdb, caught exception:SCSI pass-through failed"},
        {"VPD -1", [] { auto d = symmDevice("1"); d.failVpd = true; OmDeviceTree::setCannedDevice("/dev/simsd9", d); },
         "Fail to send scsi inquiry cdb, caught exception:Input/output error"},
        {"VPD throws", [] { auto d = symmDevice("1"); d.throwVpd = true; OmDeviceTree::setCannedDevice("/dev/simsd9", d); },
         "Fail to send scsi inquiry cdb, caught exception:SCSI pass-through failed"},
        {"dead node", [] { auto d = symmDevice("1"); d.dead = true; OmDeviceTree::setCannedDevice("/dev/simsd9", d); },
         "Fail to send scsi inquiry cdb, caught exception:No such device"},
    };
    for (const auto& c : cases) {
        // All rows use the same path, so the tree and the captured log are emptied first.
        // Otherwise a device from the row before could answer, or an old line with the same text
        // could satisfy the log check.
        OmDeviceTree::reset();
        cap.clear();
        c.setUp();
        OMSO::HostSnapInfo snap("s");
        std::string dev;
        Strings ids;
        // Starting from true makes the result meaningful: if the call threw, the assignment would
        // not happen and the false check below would fail as well.
        bool ok = true;
        EXPECT_NO_THROW(ok = getDeviceInfo(&snap, "/dev/simsd9", dev, ids)) << c.what;
        EXPECT_FALSE(ok) << c.what;
        EXPECT_TRUE(cap.contains("OMSYMAPIUtils::getDeviceInfoBySCSIInquiry", c.line)) << c.what << "\n" << cap.dump();
        EXPECT_TRUE(snap.logContains("Failed to get array information from device path [/dev/simsd9]")) << c.what;
        // Verification runs on the same broken path and must fail too, with its own line on the
        // snapshot, so a device that can't be read is not taken as a match.
        EXPECT_FALSE(verifyDeviceBySCSIInquiry(&snap, "/dev/simsd9", kArray, "1")) << c.what;
        EXPECT_TRUE(snap.logContains("Failed to verify device at path [/dev/simsd9] - SCSI Inquiry failed"));
    }
}

TEST_F(HostDevicesTest, OtherCdbsFail) {
    OmDeviceTree::setCannedDevice("/dev/simsd0", symmDevice("1"));
    CLuError err;
    auto dev = OmDeviceTree::getDevice("/dev/simsd0", &err);
    ASSERT_TRUE(dev);
    auto* scsi = dynamic_cast<OmDeviceScsiIface*>(dev->getInterface("OmDeviceScsiIface"));
    ASSERT_NE(nullptr, scsi);
    EXPECT_EQ(nullptr, dev->getInterface("OmDeviceOtherIface"));
    unsigned char buf[4096];
    // A READ(6) command, which is not an inquiry at all. The next one is an INQUIRY with the EVPD
    // bit set that asks for page 0x80, so the right opcode is not enough: the page must also be
    // one the simulated device answers.
    const unsigned char readCdb[6] = {0x08, 0, 0, 0, 1, 0};
    const unsigned char page80[6] = {0x12, 0x01, 0x80, 0, 0xFF, 0};
    // The error object starts as success, so the check after the first send shows that send filled
    // it in. The second send is judged by its return value, because the object already holds an
    // error by then.
    CLuError e = CLuError::Success();
    EXPECT_EQ(-1, scsi->send(readCdb, 6, buf, 4096, 0, 1, 0, 0, 10, e));
    EXPECT_TRUE(e.IsError());
    EXPECT_EQ(-1, scsi->send(page80, 6, buf, 4096, 0, 1, 0, 0, 10, e));
}

TEST_F(HostDevicesTest, DeviceSourceAnswersBehindCannedDevices) {
    // The source covers three outcomes: a device for one path, an exception for another, and
    // nullopt for the rest, which means that the path is unknown. It is asked when no canned
    // device is set for the path.
    OmDeviceTree::setDeviceSource([](const std::string& path) -> std::optional<OMSO::DeviceInquiry> {
        if (path == "/dev/simsd7") return symmDevice("7");
        if (path == "/dev/broken") throw std::runtime_error("state unreadable");
        return std::nullopt;
    });
    OmDeviceTree::setCannedDevice("/dev/simsd7", symmDevice("8"));  // canned wins
    std::string vendor, product, dev;
    Strings ids;
    ASSERT_TRUE(getDeviceInfoBySCSIInquiry("/dev/simsd7", vendor, product, ids, dev));
    EXPECT_EQ("8", dev);
    // Once the canned device is gone the same path falls through to the source, and the device
    // number changes from 8 to 7. The answer is therefore looked up on each inquiry and not kept
    // from the first.
    OmDeviceTree::removeCannedDevice("/dev/simsd7");
    ASSERT_TRUE(getDeviceInfoBySCSIInquiry("/dev/simsd7", vendor, product, ids, dev));
    EXPECT_EQ("7", dev);
    EXPECT_FALSE(getDeviceInfoBySCSIInquiry("/dev/other", vendor, product, ids, dev));
    // An exception from the source does not reach the caller. The result is false, as for an
    // unknown path, but the log line keeps the exception's text after the general message.
    EXPECT_FALSE(getDeviceInfoBySCSIInquiry("/dev/broken", vendor, product, ids, dev));
    EXPECT_TRUE(cap.contains("OmDeviceTree::getDevice exception caught :Device tree cannot be read: state unreadable"));
}

// The limits are four hex digits for a device number, so FFFF passes and 10000 does not, and
// twelve digits for an array id, so the seven-character id and the one ending in G are refused. A
// false result means the inquiry must not be used.
TEST_F(HostDevicesTest, BuilderRefusesWhatTheFieldsCannotHold) {
    OMSO::DeviceInquiry d;
    EXPECT_FALSE(OmDeviceTree::buildSymmetrixInquiry(kArray, "10000", "5977", d));
    EXPECT_FALSE(OmDeviceTree::buildSymmetrixInquiry("0001978", "1", "5977", d));
    EXPECT_FALSE(OmDeviceTree::buildSymmetrixInquiry("00019780012G", "1", "5977", d));
    EXPECT_TRUE(OmDeviceTree::buildSymmetrixInquiry(kArray, "FFFF", "5977", d));
}

TEST_F(HostDevicesTest, VerifyTable) {
    OmDeviceTree::setCannedDevice("/dev/simsd0", symmDevice("0A5F"));
    OmDeviceTree::setCannedDevice("/dev/sda", OmDeviceTree::buildOtherInquiry("ATA", "DISK"));
    auto other = OmDeviceTree::buildOtherInquiry("ACME", "SYMMETRIX");
    OmDeviceTree::setCannedDevice("/dev/sdz", other);
    // The rows show how the comparison works. Leading zeros in the expected device don't count, so
    // 00A5F matches A5F, and either of the two array ids is accepted. The last three rows fail in
    // turn on the array id, the device number and the product name, each with a line that says
    // what was found.
    struct Case {
        const char* path;
        std::string array, dev;
        bool ok;
        const char* line;
    } cases[] = {
        {"/dev/simsd0", kArray, "00A5F", true, "SCSI Inquiry verified device at path [/dev/simsd0] is [00A5F]"},
        {"/dev/simsd0", kSymm3, "A5F", true, "verified"},
        {"/dev/simsd0", "000197800999", "A5F", false, "Found SymmId [000197800123]"},
        {"/dev/simsd0", kArray, "A60", false, "Expected [A60] Found [EMC     , SYMMETRIX       , A5F]"},
        {"/dev/sda", kArray, "A5F", false, "Found Product Name [DISK            ]"},
    };
    for (const auto& c : cases) {
        OMSO::HostSnapInfo snap("s");
        EXPECT_EQ(c.ok, verifyDeviceBySCSIInquiry(&snap, c.path, c.array, c.dev)) << c.path << " " << c.dev;
        EXPECT_TRUE(snap.logContains(c.line)) << c.line;
    }
    // Another vendor with a SYMMETRIX product: fails getDeviceInfo, passes the product test of verify.
    OMSO::HostSnapInfo snap("s");
    std::string dev;
    Strings ids;
    EXPECT_FALSE(getDeviceInfo(&snap, "/dev/sdz", dev, ids));
    EXPECT_FALSE(verifyDeviceBySCSIInquiry(&snap, "/dev/sdz", kArray, "1"));
    EXPECT_TRUE(snap.logContains("Found SymmId [000000000000]"));
}

// ---------------------------------------------------------------------------
// Array information

class CountingSnap : public OMSO::HostSnapInfo {
public:
    using HostSnapInfo::HostSnapInfo;
    // Both overrides note the id and then pass the call on, so lookups behave as on the base
    // class. A null id is written as "(null)" because building a std::string from a null pointer
    // is undefined.
    int selectArray(const char* id) override {
        selected.push_back(id ? id : "(null)");
        return HostSnapInfo::selectArray(id);
    }
    int checkArrayInfoCache(const char* id) override {
        cacheAsked.push_back(id ? id : "(null)");
        return HostSnapInfo::checkArrayInfoCache(id);
    }
    Strings selected, cacheAsked;
};

TEST_F(HostDevicesTest, ArrayInfoFindsTheIdTheHostKnows) {
    CountingSnap snap("s");
    // Just the last candidate, the SYMM3 id, has information, while the second one is marked as
    // cached. With skip-cache on, that mark must have no effect: the search has to pass over the
    // empty id, fail on the second and succeed on the third, which is then returned as the found
    // id.
    snap.setArrayInfo(kSymm3, "{arrayId:600009700001,engineId:28,hostName:smis1,hostUserName:admin,hostPassword:s3cr3t!}");
    snap.setArrayCached(kArray, true);
    Strings ids{"", kArray, kSymm3};
    std::string found, host, user, pass;
    int engine = -1;
    ASSERT_TRUE(getArrayInfo(&snap, ids, found, engine, host, user, pass, true));
    EXPECT_EQ(kSymm3, found);
    EXPECT_EQ(28, engine);
    EXPECT_EQ("smis1", host);
    EXPECT_EQ("admin", user);
    EXPECT_EQ("s3cr3t!", pass);
    EXPECT_TRUE(snap.cacheAsked.empty());                          // skip-cache
    EXPECT_EQ((Strings{kArray, kSymm3}), snap.selected);           // empty never offered
    // The password is returned to the caller but must not show up in the log, so every captured
    // record is searched for part of it. A new log line that prints the raw array information
    // would fail here.
    for (const auto& r : cap.records()) EXPECT_EQ(std::string::npos, r.text.find("s3cr3t")) << r.text;

    // Without skip-cache the first candidate is asked in the cache.
    CountingSnap snap2("s");
    snap2.setArrayInfo(kArray, "{hostName:h}");
    snap2.setArrayCached(kArray, true);
    Strings ids2{kArray};
    // Set back to -1 so that the 0 expected below proves the engine id was written, and not left
    // over from the call before, when the information has no engineId.
    engine = -1;
    ASSERT_TRUE(getArrayInfo(&snap2, ids2, found, engine, host, user, pass, false));
    EXPECT_EQ((Strings{kArray}), snap2.cacheAsked);
    EXPECT_EQ(0, engine);  // no engineId
    EXPECT_TRUE(snap2.logContains("Array information found in cache for array ID [000197800123]"));
}

TEST_F(HostDevicesTest, ArrayInfoFailures) {
    CountingSnap snap("s");
    // An empty list is refused before the snapshot is asked anything, as the two empty call
    // records show.
    Strings none;
    std::string found, host = "keep", user, pass;
    int engine = 5;
    EXPECT_FALSE(getArrayInfo(&snap, none, found, engine, host, user, pass, false));
    EXPECT_TRUE(snap.logContains("No Array ID passed"));
    EXPECT_TRUE(snap.selected.empty());
    EXPECT_TRUE(snap.cacheAsked.empty());

    std::string id = "000197800555";
    // This overload takes a single id instead of a list. It logs the failure twice, once for the
    // list of ids and once for the single id. The caller's values survive a failed lookup: the
    // engine stays 5 and the host stays "keep".
    EXPECT_FALSE(getArrayInfo(&snap, id, engine, host, user, pass, false));
    EXPECT_TRUE(snap.logContains("Failed to set array information for array IDs [000197800555]"));
    EXPECT_TRUE(snap.logContains("Failed to get array information for array ID [000197800555]"));
    EXPECT_EQ(5, engine);
    EXPECT_EQ("keep", host);
}

// ---------------------------------------------------------------------------
// Discovery

// A utility with scripted answers.
class ScriptedOSUtil : public OMSO::OMOSUtil {
public:
    // Set this before any call that may reach getDeviceList: calling an empty std::function
    // throws. Scripts that expect a failure earlier leave it unset, so going on to the device list
    // by mistake would show up as an exception.
    std::function<int(int size, char* buf)> deviceList;
    std::string names, types;
    bool rescanOk = true;
    int deviceListCalls = 0, initiatorCalls = 0;
    std::vector<Strings> rescans;

    // Both arrays end with a null pointer instead of carrying a length, and these loops rely on
    // it. The "--" entry separates adapters from removed devices, so h1 and h2 with one removed
    // path are stored as h1, h2, --, path.
    bool rescanBus(const char*, const char* const* hbas, const char* const* removed) override {
        Strings v;
        for (int i = 0; hbas[i]; ++i) v.push_back(hbas[i]);
        v.push_back("--");
        for (int i = 0; removed[i]; ++i) v.push_back(removed[i]);
        rescans.push_back(v);
        return rescanOk;
    }
    // The result has three meanings: 0 says that the buffer is filled, a positive number is the
    // buffer size needed, and a negative number is an error.
    int getDeviceList(const char*, const char*, char sep, int size, char* buf) override {
        EXPECT_EQ('|', sep);
        ++deviceListCalls;
        return deviceList(size, buf);
    }
    bool detectInitiators(const char*, const char*, char* n, short* ns, char* t, short* ts, short* flag) override {
        ++initiatorCalls;
        *flag = 0;
        // A null name buffer is a request for sizes, so callers call twice. The name length
        // includes the closing null character, while the types are one byte per initiator with no
        // terminator. With no names the length is 0, which callers take as a failure even though
        // true is returned.
        if (!n) {
            *ns = static_cast<short>(names.empty() ? 0 : names.size() + 1);
            *ts = static_cast<short>(types.size());
            return true;
        }
        std::memcpy(n, names.c_str(), names.size() + 1);
        // The types can hold zero bytes, so they are copied by size; a string copy would stop at
        // the first initiator of type 0.
        std::memcpy(t, types.data(), types.size());
        return true;
    }
    bool detectEsxInitiator(const char*, const char*, char* buf, short* len, bool* flag) override {
        *flag = false;
        // Without names this reports a failure directly. The length set below leaves out the
        // closing null character that is copied, unlike the name length in detectInitiators.
        if (names.empty()) return false;
        std::memcpy(buf, names.c_str(), names.size() + 1);
        *len = static_cast<short>(names.size());
        return true;
    }
    int getJobId() override { return 1; }
    bool runRemoteOperation(const char*) override { return false; }
};

std::function<int(int, char*)> listOf(const std::string& text) {
    // The text is captured by value because the returned function outlives the argument. The size
    // test counts the closing null character: the list of 5000 x's followed by |y has 5002
    // characters and asks for 5003 bytes.
    return [text](int size, char* buf) {
        if (static_cast<int>(text.size()) + 1 > size) return static_cast<int>(text.size()) + 1;
        std::memcpy(buf, text.c_str(), text.size() + 1);
        return 0;
    };
}

TEST_F(HostDevicesTest, DeviceListSplitting) {
    const std::string esx1 = "{hmdtype:vmware,standardinqury:00,lunuuid:a|b}";
    const std::string esx2 = "{hmdtype:vmware,standardinqury:01}";
    // The rules for separators: an empty piece between two separators is kept, a trailing
    // separator adds no piece, and a separator inside braces does not split, so the "a|b" UUID of
    // the first ESX description stays whole.
    struct Case {
        std::string text;
        Strings want;
    } cases[] = {
        {"/dev/sda|/dev/sdb", {"/dev/sda", "/dev/sdb"}},
        {"a||b", {"a", "", "b"}},
        {"a|b|", {"a", "b"}},
        {"", {}},
        {esx1 + "|" + esx2, {esx1, esx2}},
        {std::string(5000, 'x') + "|y", {std::string(5000, 'x'), "y"}},  // re-request with the size asked
    };
    for (const auto& c : cases) {
        OMSO::HostSnapInfo snap("s");
        ScriptedOSUtil os;
        os.deviceList = listOf(c.text);
        // The old entry must vanish, even for the empty list: the output is replaced and not
        // appended to. An empty list counts as success and is merely logged.
        Strings out{"stale"};
        ASSERT_TRUE(getDeviceList(&snap, &os, nullptr, out));
        EXPECT_EQ(c.want, out) << c.text.substr(0, 40);
        if (c.want.empty()) {
            EXPECT_TRUE(snap.logContains("Device list is empty"));
        }
    }
}

TEST_F(HostDevicesTest, DeviceListReRequestsAndIsBounded) {
    OMSO::HostSnapInfo snap("s");
    ScriptedOSUtil os;
    // Any buffer below 8192 bytes is answered with the size wanted, so the first call fails and
    // the second, made with exactly that size, succeeds.
    os.deviceList = [](int size, char* buf) {
        if (size < 8192) return 8192;
        std::strcpy(buf, "a|b");
        return 0;
    };
    Strings out;
    ASSERT_TRUE(getDeviceList(&snap, &os, nullptr, out));
    EXPECT_EQ(2, os.deviceListCalls);
    EXPECT_TRUE(snap.logContains("Trying to get device list with buffer size [8192]"));
    EXPECT_EQ((Strings{"a", "b"}), out);

    // Always asking for more, and asking for too much: bounded.
    for (auto fn : std::vector<std::function<int(int, char*)>>{[](int size, char*) { return size + 1; },
                                                               [](int, char*) { return 0x7fffffff; }}) {
        OMSO::HostSnapInfo s2("s");
        ScriptedOSUtil os2;
        os2.deviceList = fn;
        EXPECT_FALSE(getDeviceList(&s2, &os2, nullptr, out));
        // This is an upper bound and not an exact count, since the two scripts need not stop for
        // the same reason: one asks for a single byte more each time, the other for the largest
        // int at once.
        EXPECT_LE(os2.deviceListCalls, OMSYMAPI_DEVICE_LIST_MAX_REQUESTS);
        EXPECT_TRUE(s2.logContains("Error retrieving device list"));
    }
    OMSO::HostSnapInfo s3("s");
    ScriptedOSUtil os3;
    os3.deviceList = [](int, char*) { return -1; };
    EXPECT_FALSE(getDeviceList(&s3, &os3, nullptr, out));
    EXPECT_TRUE(s3.logContains("Error retrieving device list"));
}

TEST_F(HostDevicesTest, InitiatorTypes) {
    // Names are paired with type bytes by position and returned in lower case. With bytes 0, 1, 0
    // the first and third names are kept; with a leading 1 the expected list is empty, although
    // later bytes are 0. Empty pieces use up no type byte, so "a,,b" needs just two. The explicit
    // lengths are needed because a literal would otherwise end at its first zero.
    struct Case {
        std::string names, types;
        Strings want;
    } cases[] = {
        {"10000000C9A1B2C3,iqn.x,10000000C9A1B2C4", std::string("\0\1\0", 3),
         {"10000000c9a1b2c3", "10000000c9a1b2c4"}},
        {"10000000C9A1B2C3,iqn.x,10000000C9A1B2C4", std::string("\1\0\0", 3), {}},
        {"a,,b", std::string("\0\0", 2), {"a", "b"}},             // empty pieces skipped
        {"a,b,c", std::string("\0", 1), {"a"}},                   // names without type bytes are not taken
        {"a,b", "", {}},
    };
    for (const auto& c : cases) {
        OMSO::HostSnapInfo snap("s");
        ScriptedOSUtil os;
        os.names = c.names;
        os.types = c.types;
        Strings out;
        EXPECT_TRUE(detectHBAList(&snap, &os, nullptr, kArray, out));
        EXPECT_EQ(c.want, out) << c.names;
    }
    OMSO::HostSnapInfo snap("s");
    ScriptedOSUtil os;
    Strings out;
    // No names at all is an error, whereas the rows above that filter out every name still return
    // true. Callers can thus tell a host without initiators from one whose initiators don't
    // qualify.
    EXPECT_FALSE(detectHBAList(&snap, &os, nullptr, kArray, out));
    EXPECT_TRUE(snap.logContains("Error detecting initiators"));
}

TEST_F(HostDevicesTest, DoneFlagsAndErrors) {
    {
        OMSO::HostSnapInfo snap("s");
        ScriptedOSUtil os;
        os.names = "A";
        os.types = std::string("\0", 1);
        os.deviceList = listOf("/dev/x");
        bool done = false;
        Strings inits, devs;
        ASSERT_TRUE(getHBAAndDeviceList(&snap, &os, kArray, done, inits, devs));
        EXPECT_TRUE(done);
        EXPECT_EQ((Strings{"a"}), inits);
        EXPECT_EQ((Strings{"/dev/x"}), devs);
        // With the done flag set, a repeated call must succeed without asking the utility again,
        // so the sum of both counters has to stay the same.
        int before = os.initiatorCalls + os.deviceListCalls;
        ASSERT_TRUE(getHBAAndDeviceList(&snap, &os, kArray, done, inits, devs));
        EXPECT_EQ(before, os.initiatorCalls + os.deviceListCalls);
    }
    {
        OMSO::HostSnapInfo snap("s");
        // A non-zero status is set first so that the 0 checked below proves that the failure
        // resets it. The done flag must stay false, since the initiators were not found.
        snap.setSnapStatus(7);
        ScriptedOSUtil os;  // no initiators
        bool done = false;
        Strings inits, devs;
        EXPECT_FALSE(getHBAAndDeviceList(&snap, &os, kArray, done, inits, devs));
        EXPECT_FALSE(done);
        EXPECT_EQ(0, snap.status());
        EXPECT_EQ(62003, snap.errorCode());
        EXPECT_EQ("Failed to detect host initiators", snap.errorText());
    }
    {
        OMSO::HostSnapInfo snap("s");
        ScriptedOSUtil os;
        os.names = "A";
        os.types = std::string("\0", 1);
        os.deviceList = [](int, char*) { return -1; };
        bool done = false;
        Strings inits, devs;
        EXPECT_FALSE(getHBAAndDeviceList(&snap, &os, kArray, done, inits, devs));
        EXPECT_TRUE(done);  // set before the device list
        EXPECT_EQ(62006, snap.errorCode());
        EXPECT_EQ("Failed to receive host device list", snap.errorText());
    }
    {
        OMSO::HostSnapInfo snap("s");
        // With no names, both ways of detecting initiators come up empty. The error recorded on
        // the snapshot is the ESX one, so that is what the user of this call sees.
        ScriptedOSUtil os;  // ESX initiator fails
        bool local = false, esx = false;
        std::string esxInit;
        Strings inits, devs;
        EXPECT_FALSE(getHBAAndDeviceListVMWare(&snap, &os, kArray, local, esx, "esx1", esxInit, inits, devs));
        EXPECT_EQ(62003, snap.errorCode());
        EXPECT_EQ("Failed to detect ESX initiator", snap.errorText());
    }
    {
        OMSO::HostSnapInfo snap("s");
        ScriptedOSUtil os;
        os.names = "iqn.esx";
        os.types = std::string("\1", 1);
        os.deviceList = [](int, char*) { return -1; };
        bool local = false, esx = false;
        std::string esxInit;
        Strings inits, devs;
        EXPECT_FALSE(getHBAAndDeviceListVMWare(&snap, &os, kArray, local, esx, "esx1", esxInit, inits, devs));
        // The ESX flag is already true although the device list failed, so it records that the
        // initiator was found and not that the whole call succeeded. The failure itself shows in
        // the false result and in code 62006.
        EXPECT_TRUE(esx);
        EXPECT_EQ(62006, snap.errorCode());
        EXPECT_EQ("Failed to receive ESX device list", snap.errorText());
        EXPECT_EQ(0, snap.status());
    }
    {
        OMSO::HostSnapInfo snap("s");
        ScriptedOSUtil os;
        os.names = "iqn.esx";
        os.types = std::string("\1", 1);
        // An empty device list is no failure here, unlike the -1 above. The single type byte is 1,
        // so no local initiator qualifies; the local flag is still set and the call succeeds with
        // an empty initiator list.
        os.deviceList = listOf("");
        bool local = false, esx = false;
        std::string esxInit;
        Strings inits, devs;
        EXPECT_TRUE(getHBAAndDeviceListVMWare(&snap, &os, kArray, local, esx, "esx1", esxInit, inits, devs));
        EXPECT_EQ("iqn.esx", esxInit);
        EXPECT_TRUE(local);
        EXPECT_TRUE(inits.empty());
    }
}

TEST_F(HostDevicesTest, RefreshBusPassesTerminatedArrays) {
    OMSO::HostSnapInfo snap("s");
    ScriptedOSUtil os;
    EXPECT_TRUE(refreshBus(&snap, &os, nullptr, {}, {}));
    EXPECT_TRUE(snap.logContains("Refreshing all HBA adapters on host"));
    os.rescanOk = false;
    // Both lists are handed over even though the utility is scripted to fail, and its false result
    // is passed back. The first call, with two empty lists, must still supply terminated arrays,
    // which is why it was recorded as a lone "--".
    EXPECT_FALSE(refreshBus(&snap, &os, nullptr, {"h1", "h2"}, {"/dev/simsd3"}));
    EXPECT_EQ((Strings{"--"}), os.rescans[0]);
    EXPECT_EQ((Strings{"h1", "h2", "--", "/dev/simsd3"}), os.rescans[1]);
    EXPECT_TRUE(snap.logContains("Removing devices:"));
    EXPECT_TRUE(snap.logContains("Error refreshing HBA adapters"));
}

TEST_F(HostDevicesTest, NewDevices) {
    EXPECT_TRUE(getNewDevices({"a", "b"}, {"a", "b"}).empty());
    EXPECT_TRUE(cap.contains("No new device found after refresh"));
    // The result follows the order of the second list and keeps repeats, and the comparison is
    // case-sensitive: c, C and c are three new devices. Entries that stand in both lists are
    // dropped wherever they are.
    EXPECT_EQ((Strings{"c", "C", "c"}), getNewDevices({"a", "b"}, {"a", "c", "C", "c", "b"}));
    EXPECT_TRUE(cap.contains("Found new device after refresh [C]"));
}

TEST_F(HostDevicesTest, DiscoveredDeviceIsRecordedOnTheFirstMatchingSnapshotOnly) {
    OmDeviceTree::setCannedDevice("/dev/simsd4", symmDevice("0A5F"));
    OmDeviceTree::setCannedDevice("/dev/sda", OmDeviceTree::buildOtherInquiry("ATA", "DISK"));
    OMSO::HostSnapInfo s0("s0"), s1("s1"), s2("s2");
    // Snapshots and mapped devices belong together by index, so the batch and the vector below
    // must have the same length and order.
    OMSO::SnapInfo* batch[] = {&s0, &s1, &s2};
    std::vector<_SymMappedDevices> mapped(3);
    mapped[0].sSymmId = kArray;
    mapped[0].sTargetDevName = "0B00";
    mapped[1].sSymmId = kArray;
    mapped[1].sTargetDevName = "00A5F";
    mapped[2].sSymmId = kArray;
    mapped[2].sTargetDevName = "A5F";
    // The first two paths, one missing and one from another vendor, are logged and skipped without
    // ending the search. The third reports A5F, which matches both 00A5F and A5F; the earlier
    // snapshot gets status 12 and the path, and the later one stays at 0. The messages go to the
    // first snapshot of the batch, even for a match on the second.
    discoverMappedDevices(batch, nullptr, {"/dev/missing", "/dev/sda", "/dev/simsd4"}, mapped, false);
    EXPECT_EQ(0, s0.status());
    EXPECT_EQ(12, s1.status());
    EXPECT_EQ("/dev/simsd4", s1.mappedPath());
    EXPECT_EQ(0, s2.status());
    EXPECT_TRUE(s0.logContains("SCSI Inquiry failed for host device [/dev/missing]"));
    EXPECT_TRUE(s0.logContains("Host device [/dev/sda] does not belong to Symmetrix"));
    EXPECT_TRUE(s0.logContains("Physical path found for device [00A5F -> /dev/simsd4]"));

    // All presented: stops at once.
    s0.setSnapStatus(12);
    s2.setSnapStatus(12);
    discoverMappedDevices(batch, nullptr, {"/dev/simsd4"}, mapped, true);
    EXPECT_TRUE(s0.logContains("Found device paths for all mapped devices"));
}

}  // namespace

}  // namespace omsymapihost_devices_test
