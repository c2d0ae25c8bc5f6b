// Snap utilities of the SMI-S side: settings, the JSON scan with its bounds
// and the secret rule, device names, descriptor texts, and the identification
// of host devices by SCSI inquiry on canned devices with the array-information
// lookup.
#include "OmSnapUtils.h"

#include "OMSYMAPIUtils.h"  // the SYMAPI side's functions, to compare with

#include <host/HostLog.h>
#include <host/OMPlatformInfo.h>
#include <host/OmDeviceTree.h>
#include <host/SnapInfo.h>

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
namespace om_snap_utils_test {

namespace {

using Strings = std::vector<std::string>;

using namespace devicetexts;  // kArray, kSymm3, hexOf, symmDevice, esxText

// This text occurs nowhere else in the test data, so finding it in a log line always means that
// the value itself was logged.
const char kPassword[] = "Zq9-hidden-7";

// One captured line reduced to what the tests compare; the tag has been used for the selection by
// then.
struct Line {
    int level;
    std::string text;
};

// Runs the utilities against a canned device tree and canned settings while the log is captured.
// Both stores are static, so they are reset before and after each test to keep one test's devices
// and settings out of the next.
class OmSnapUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        OmDeviceTree::reset();
        OMPlatformInfo::reset();
        // Set after the reset, so that the reset cannot undo it.
        OMPlatformInfo::setValue("OMSOHost", "VirtualSleep", "1");
    }
    void TearDown() override {
        OmDeviceTree::reset();
        OMPlatformInfo::reset();
    }
    // The lines of one tag, without the scope tracer's.
    std::vector<Line> linesOf(const std::string& tag) const {
        // Tags must match exactly. Without the scope tracer's two lines, a test can count a
        // function's own messages and address them by index.
        std::vector<Line> out;
        for (const auto& r : cap.records())
            if (r.tag == tag && r.text != "[Entering]" && r.text != "[Leaving]") out.push_back({r.level, r.text});
        return out;
    }
    // Level and whole text must both be equal; a line that merely contains the text does not
    // count.
    bool hasLine(const std::string& tag, int level, const std::string& text) const {
        for (const auto& l : linesOf(tag))
            if (l.level == level && l.text == text) return true;
        return false;
    }

    // The logger and the utilities built from it come after the capture, so nothing they log is
    // missed.
    OMSO::LogCapture cap;
    OmSnapLogger logger{nullptr};
    OmSnapUtils utils{logger};
};

// The text form and the byte form of the JSON scan log under this same tag.
const char kJSONTag[] = "OmSnapUtils::parseJSONString";
const char kInquiryTag[] = "OmSnapUtils::getDeviceInfoBySCSIInquiry";
const char kArrayTag[] = "OmSnapUtils::getArrayAndDeviceInformation";

// ---------------------------------------------------------------------------
// Settings

TEST_F(OmSnapUtilsTest, RegIntReadsTheHostAgentSectionOrItsSubSection) {
    // The same key in the section and in a sub-section has two values, so the result shows which
    // one was read. There is no way back up: "inst2" lacks the key and is reported as not found
    // although the parent section has 7.
    OMPlatformInfo::setValue("~Hostmod", "nRetries", "7");
    OMPlatformInfo::setValue("~Hostmod/inst1", "nRetries", "9");
    struct Case {
        const char* sub;
        bool found;
        int value;
        Line line;
    } cases[] = {
        {nullptr, true, 7, {1, "Registry key found [~Hostmod/nRetries] = [7]"}},
        {"inst1", true, 9, {1, "Registry key found [~Hostmod/inst1/nRetries] = [9]"}},
        {"inst2", false, -5, {4, "Registry key not found [~Hostmod/inst2/nRetries]"}},
    };
    for (const auto& c : cases) {
        cap.clear();
        // A miss must leave the output alone, so a caller can put its default there first: -5 is
        // still -5 after the "inst2" case.
        int value = -5;  // the caller's preset
        EXPECT_EQ(c.found, utils.getRegInt(c.sub, "nRetries", &value)) << c.line.text;
        EXPECT_EQ(c.value, value) << c.line.text;
        EXPECT_TRUE(hasLine("OmSnapUtils::getRegInt", c.line.level, c.line.text)) << cap.dump();
    }
    // The capture was last cleared for the third case, so this counts one call: one scope entry
    // for one read.
    EXPECT_EQ(1u, cap.count("[Entering]"));
}

// A secret name changes the log line and not the result: the caller gets the full value, while the
// line ends after the key's name, without "= [...]".
TEST_F(OmSnapUtilsTest, RegStrOfASecretNameLogsNoValue) {
    OMPlatformInfo::setValue("~Hostmod", "sSymmCorrectiveArrayID", "A:B");
    OMPlatformInfo::setValue("~Hostmod", "sSMISPassword", kPassword);
    std::string value;
    ASSERT_TRUE(utils.getRegStr(nullptr, "sSymmCorrectiveArrayID", value));
    EXPECT_EQ("A:B", value);
    ASSERT_TRUE(utils.getRegStr(nullptr, "sSMISPassword", value));
    EXPECT_EQ(kPassword, value);
    EXPECT_FALSE(utils.getRegStr(nullptr, "sMissing", value));
    // Compared in full and in order, so an additional line that shows the value would fail the
    // size check as well.
    const std::vector<Line> want = {{1, "Registry key found [~Hostmod/sSymmCorrectiveArrayID] = [A:B]"},
                                    {1, "Registry key found [~Hostmod/sSMISPassword]"},
                                    {4, "Registry key not found [~Hostmod/sMissing]"}};
    const auto got = linesOf("OmSnapUtils::getRegStr");
    ASSERT_EQ(want.size(), got.size()) << cap.dump();
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(want[i].level, got[i].level);
        EXPECT_EQ(want[i].text, got[i].text);
    }
    EXPECT_FALSE(cap.contains(kPassword));
}

// ---------------------------------------------------------------------------
// JSON-like texts

TEST_F(OmSnapUtilsTest, JSONScanTable) {
    // The scan takes the first place where the name occurs, even inside a longer name: "host" in
    // {hostName:h1,host:h2} lands in "hostName" and gives "h1". The value runs from the next ':'
    // to the ',' or '}' and keeps its quotes. Messages give the JSON text only as a length.
    struct Case {
        std::string json, name;
        std::optional<std::string> value;  // nullopt: not found
        const char* line;                   // the level-4 line of a miss
    } cases[] = {
        {"{\"engineId\":5,\"hostName\":\"h\"}", "engineId", "5", nullptr},
        {"{\"engineId\":\"5\",\"hostName\":\"h\"}", "engineId", "\"5\"", nullptr},
        {"{hostName:h1,host:h2}", "host", "h1", nullptr},          // matches inside hostName
        {"{a:1,b:2}", "b", "2", nullptr},                          // the last item ends at '}'
        {"{a,b:2}", "a", std::nullopt, "No value found for name [a]"},
        {"{a:,b:2}", "a", "", nullptr},                            // ':' then ','
        {"{a:1}", "c", std::nullopt, "Name [c] not found in JSON string [<5 characters>]"},
        {"{a 1}", "a", std::nullopt, "Name-value separator character not found"},
        {"{a:1", "a", std::nullopt, nullptr},                      // no item end
        {"", "a", std::nullopt, "Either JSON string or search name is empty. JSON string [<0 characters>] Name [a]"},
    };
    for (const auto& c : cases) {
        cap.clear();
        // On a miss the loop does not look at this value; that a refused value leaves it alone is
        // checked in the next test.
        std::string value = "preset";
        EXPECT_EQ(c.value.has_value(), utils.parseJSONString(c.json, c.name, value)) << c.json;
        if (c.value) {
            EXPECT_EQ(*c.value, value) << c.json;
        }
        if (c.line) {
            EXPECT_TRUE(hasLine(kJSONTag, 4, c.line)) << cap.dump();
        }
        // An empty value counts as found, but no line is demanded for it.
        if (c.value && !c.value->empty()) {
            EXPECT_TRUE(hasLine(kJSONTag, 4, "JSON value found [" + c.name + " = " + *c.value + "]")) << cap.dump();
        }

        // The byte form finds the same, as a length.
        unsigned char buf[64] = {};
        // The byte form returns the length without the terminating zero, and -1 for a miss. So 0
        // is a hit with an empty value, as for "a" in {a:,b:2}, and callers must test for -1 and
        // not for 0.
        const int n = utils.parseJSONString(c.json, c.name, buf, sizeof buf);
        EXPECT_EQ(c.value ? static_cast<int>(c.value->size()) : -1, n) << c.json;
        if (c.value) {
            EXPECT_EQ(*c.value, std::string(reinterpret_cast<const char*>(buf))) << c.json;
        }
    }
    cap.clear();
    unsigned char buf[8] = {};
    // The item has neither ',' nor '}' after it, so its end is unknown and the value is refused
    // instead of being read to the end of the text.
    EXPECT_EQ(-1, utils.parseJSONString("{a:1", "a", buf, sizeof buf));
    EXPECT_TRUE(hasLine(kJSONTag, 4, "Item separator charactor is not found"));
    // A missing buffer is refused with the same kind of line as other bad arguments, again with
    // the length in place of the text.
    EXPECT_EQ(-1, utils.parseJSONString("{a:1}", "a", nullptr, 8));
    EXPECT_TRUE(hasLine(kJSONTag, 4, "Invalid parameters passed - JSON string [<5 characters>] Name [a]"));

    // The value is read as a number only when it begins with one: the quoted "5" keeps its quote
    // and gives 0, and a missing name gives 0 too. A caller cannot tell these cases apart by the
    // result.
    EXPECT_EQ(5, utils.getEngineType("{\"engineId\":5,\"x\":1}"));
    EXPECT_EQ(0, utils.getEngineType("{\"engineId\":\"5\",\"x\":1}"));
    EXPECT_EQ(0, utils.getEngineType("{x:1}"));
    // The twenty digits exceed an int, so the result stops at the largest int.
    EXPECT_EQ(2147483647, utils.getEngineType("{engineId:99999999999999999999}"));  // clamped, no overflow
}

TEST_F(OmSnapUtilsTest, ValuesThatDoNotFitAreRefusedNothingWritten) {
    const std::string json = "{id:" + std::string(20, 'v') + "}";
    unsigned char buf[8];
    // The pattern differs from a zero and from the letter 'v', so a partial copy or an early
    // terminator would show.
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(-1, utils.parseJSONString(json, "id", buf, sizeof buf));
    for (unsigned char b : buf) EXPECT_EQ(0xEE, b);
    // A buffer of 8 has room for 7 characters, since the terminating zero needs one; the 20
    // characters are refused whole and not cut.
    EXPECT_TRUE(cap.contains("Value of name [id] does not fit the buffer (20 bytes, room for 7)"));
    // Seven characters and the terminating zero fit exactly.
    EXPECT_EQ(7, utils.parseJSONString("{id:1234567}", "id", buf, sizeof buf));
    EXPECT_STREQ("1234567", reinterpret_cast<const char*>(buf));

    // The text form takes at most 1023 characters.
    std::string value;
    EXPECT_TRUE(utils.parseJSONString("{id:" + std::string(1023, 'v') + "}", "id", value));
    EXPECT_EQ(1023u, value.size());
    // One character more than the accepted 1023 is refused, and the caller's earlier text
    // survives.
    value = "kept";
    EXPECT_FALSE(utils.parseJSONString("{id:" + std::string(1024, 'v') + "}", "id", value));
    EXPECT_EQ("kept", value);
}

// The log must be judged by the item that the scan really hit, not by the name that was asked for,
// because a harmless name can land in a secret item.
TEST_F(OmSnapUtilsTest, NeitherThePasswordNorTheJSONTextReachesTheLog) {
    const std::string json =
        std::string("{\"hostName\":\"h1\",\"hostPassword\":\"") + kPassword + "\",\"hostUserName\":\"admin\"}";
    std::string value;
    EXPECT_EQ(0, utils.getEngineType(json));  // no engineId
    ASSERT_TRUE(utils.parseJSONString(json, "hostPassword", value));
    EXPECT_EQ(std::string("\"") + kPassword + "\"", value);
    // The name lands inside "hostPassword", so this is a hit although no item is called just
    // "Password".
    ASSERT_TRUE(utils.parseJSONString(json, "Password", value));  // a secret name of its own
    // "host" first lands inside "hostName"; with that item gone it lands in the password's item.
    const std::string noName = std::string("{\"hostPassword\":\"") + kPassword + "\",\"x\":1}";
    ASSERT_TRUE(utils.parseJSONString(noName, "host", value));
    EXPECT_EQ(std::string("\"") + kPassword + "\"", value);
    unsigned char buf[64] = {};
    // Greater than 0 means the value was found and copied; the same masking must hold for the byte
    // form.
    EXPECT_GT(utils.parseJSONString(noName, "host", buf, sizeof buf), 0);
    EXPECT_GT(utils.parseJSONString(json, "Pass", buf, sizeof buf), 0);
    // An empty name is refused by both forms; it would otherwise match at the very start of the
    // text.
    EXPECT_FALSE(utils.parseJSONString(json, "", value));
    EXPECT_EQ(-1, utils.parseJSONString(json, "", buf, sizeof buf));
    EXPECT_FALSE(utils.parseJSONString(json, "missing", value));

    // The harmless value next to it is still logged.
    ASSERT_TRUE(utils.parseJSONString(json, "hostUserName", value));
    EXPECT_TRUE(hasLine(kJSONTag, 4, "JSON value found [hostUserName = \"admin\"]"));
    // Goes through the records of all tags, so a leak from a helper with another tag is found too.
    for (const auto& r : cap.records()) {
        EXPECT_EQ(std::string::npos, r.text.find(kPassword)) << r.text;
        EXPECT_EQ(std::string::npos, r.text.find("hostName")) << r.text;  // no piece of the JSON text
    }
}

// ---------------------------------------------------------------------------
// Device names and descriptor texts

TEST_F(OmSnapUtilsTest, StdDevNameIsTheSymapiSidesReading) {
    // The text is read as a signed 64-bit hex number and written back in upper case without
    // leading zeros. Blanks, a sign and "0x" are accepted, and reading stops at the first other
    // character: "+12g" gives 12. "-1" comes out as sixteen F. Twenty digits are too many, so they
    // end at 7FFFFFFFFFFFFFFF, or with a minus at 8000000000000000.
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"0000", "0"}, {"1fff", "1FFF"}, {"00A1", "A1"}, {"0a1b", "A1B"}, {"", "0"}, {"zz", "0"},
        {"-1", "FFFFFFFFFFFFFFFF"}, {"  0x1f", "1F"}, {"0x", "0"}, {"+12g", "12"},
        {"7FFFFFFFFFFFFFFF", "7FFFFFFFFFFFFFFF"}, {"123456789ABCDEF01234", "7FFFFFFFFFFFFFFF"},
        {"-8000000000000000", "8000000000000000"}, {"-123456789ABCDEF01234", "8000000000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.want, utils.StdDevName(c.in)) << c.in;
        // The leading :: picks the free function of the SYMAPI side. Both must agree, since names
        // made by one side are compared with names made by the other.
        EXPECT_EQ(::StdDevName(c.in), utils.StdDevName(c.in)) << c.in;
    }
}

TEST_F(OmSnapUtilsTest, DescriptorTexts) {
    OMSO::HostSnapInfo snap("7d3e-uuid");
    snap.setSourcePath("/dev/simsd4");
    // The only metadata stored: the reads of other types below must find nothing.
    snap.setMetadata(81, "000197800123:6000");
    std::string text = "untouched";
    EXPECT_EQ("/dev/simsd4", utils.getSourceDevice(&snap));
    // The id comes back as the return value; the text passed as second argument keeps its content,
    // as the next check shows.
    EXPECT_EQ("7d3e-uuid", utils.getSnapUUID(&snap, text));
    EXPECT_EQ("untouched", text);
    EXPECT_EQ("000197800123:6000", utils.getMetadata(&snap, 81));
    // A missing type gives an empty text and an error line, not an exception.
    EXPECT_EQ("", utils.getMetadata(&snap, 82));
    EXPECT_TRUE(hasLine("OmSnapUtils::getMetadata", -1, "Metadata of type [82] not found"));
    // 65617 is not cut down to 81.
    EXPECT_EQ("", utils.getMetadata(&snap, 65536u + 81u));
    // 65617 is 65536 + 81, so its low 16 bits are 81. Narrowing the type to 16 bits would find the
    // stored entry by mistake.
    EXPECT_TRUE(hasLine("OmSnapUtils::getMetadata", -1, "Metadata of type [65617] not found"));
}

// ---------------------------------------------------------------------------
// Identification by SCSI inquiry

struct Inquiry {
    // Starts as false, so a result that was never assigned counts as a failure.
    bool ok = false;
    std::string dev, symm3, symm4, lun, vendor, product;
};

// Packs the many output parameters of one inquiry into a value that the tests can compare.
Inquiry inquire(OmSnapUtils& utils, const std::string& source, const std::string& lunIn = "") {
    Inquiry q;
    // The outputs start with an old text, so a function that forgets to set or clear one is
    // noticed. The LUN id is an input as well and therefore comes from the caller.
    q.dev = q.symm3 = q.symm4 = "old";
    q.lun = lunIn;
    q.ok = utils.getDeviceInfoBySCSIInquiry(source, q.dev, q.symm3, q.symm4, q.lun, q.vendor, q.product);
    return q;
}

TEST_F(OmSnapUtilsTest, DeviceRoadReadsBothPagesAndLogsTheirDumps) {
    // The device carries the number as "0ABC"; the result below is "ABC", without the leading
    // zero, like StdDevName gives it.
    OmDeviceTree::setCannedDevice("/dev/simsd0", symmDevice("0ABC"));
    Inquiry q = inquire(utils, "/dev/simsd0", "given");
    ASSERT_TRUE(q.ok) << cap.dump();
    EXPECT_EQ("ABC", q.dev);
    EXPECT_EQ(kArray, q.symm4);
    EXPECT_EQ(kSymm3, q.symm3);
    EXPECT_EQ("given", q.lun);  // left as given on the device road
    // Vendor and product keep the blanks that fill their fixed fields of 8 and 16 characters, so a
    // comparison with a short name must allow for them.
    EXPECT_EQ("EMC     ", q.vendor);
    EXPECT_EQ("SYMMETRIX       ", q.product);

    const auto lines = linesOf(kInquiryTag);
    // A heading, 8 dump lines, the id line, a second heading, 8 dump lines and the summary: 20
    // lines. The dumps therefore start at index 1 and index 11.
    ASSERT_EQ(1u + 8u + 1u + 1u + 8u + 1u, lines.size()) << cap.dump();
    // Each dump: the first 512 bytes of the data, 64 bytes to a line.
    auto dumpOf = [](std::vector<unsigned char> data) {
        // Brings the data to exactly 512 bytes: shorter data is filled up with zeros, longer data
        // is cut.
        data.resize(512);
        return hexOf(data);
    };
    const std::string standard = dumpOf(symmDevice("0ABC").standard), page = dumpOf(symmDevice("0ABC").vpd83);
    EXPECT_EQ("SCSI Inquiry data (Basic) HEX (first 1024 bytes only)", lines[0].text);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(4, lines[1 + i].level);
        // 64 bytes are 128 hex digits, so line i starts at digit i * 128, and 512 bytes fill 8
        // lines.
        EXPECT_EQ(standard.substr(i * 128, 128), lines[1 + i].text);
        EXPECT_EQ(page.substr(i * 128, 128), lines[11 + i].text);
    }
    EXPECT_EQ("SYMM3 [600009700001] SYMM4 [000197800123] Microcode [35393737]", lines[9].text);
    EXPECT_EQ("SCSI Inquiry data (Page 80) HEX (first 1024 bytes only)", lines[10].text);
    EXPECT_EQ(3, lines.back().level);
    EXPECT_EQ("SCSI Inquiry on physical path [/dev/simsd0] - SymDev[ABC] SYMM4[000197800123] SYMM3[600009700001] "
              "ARRAY-ID-FROM-LUN-UUID[given] Product[SYMMETRIX       ] Vendor[EMC     ]",
              lines.back().text);

    cap.clear();
    // Without a LUN id the summary leaves out the whole ARRAY-ID-FROM-LUN-UUID part instead of
    // showing it empty.
    ASSERT_TRUE(inquire(utils, "/dev/simsd0").ok);
    EXPECT_TRUE(hasLine(kInquiryTag, 3,
                        "SCSI Inquiry on physical path [/dev/simsd0] - SymDev[ABC] SYMM4[000197800123] "
                        "SYMM3[600009700001] Product[SYMMETRIX       ] Vendor[EMC     ]"));
}

TEST_F(OmSnapUtilsTest, VMwareRoadReadsTheTextAndOpensNoDevice) {
    std::vector<std::string> asked;
    // Answers each device lookup with "no device" and notes the path, so an attempt to open a
    // device shows in the list.
    OmDeviceTree::setDeviceSource([&asked](const std::string& path) -> std::optional<OMSO::DeviceInquiry> {
        asked.push_back(path);
        return std::nullopt;
    });
    Inquiry q = inquire(utils, esxText("0ABC", true));
    ASSERT_TRUE(q.ok) << cap.dump();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ("ABC", q.dev);
    EXPECT_EQ(kArray, q.symm4);
    EXPECT_EQ(kSymm3, q.symm3);
    // Unlike on the device road, the LUN id is an output here, taken from the "lunuuid" item of
    // the text.
    EXPECT_EQ(kArray, q.lun);
    EXPECT_EQ("EMC     ", q.vendor);
    const auto lines = linesOf(kInquiryTag);
    ASSERT_EQ(2u, lines.size()) << cap.dump();  // no dumps, no SYMM3 line
    EXPECT_EQ("SCSI Inquiry data (Basic) HEX (first 1024 bytes only)", lines[0].text);
    EXPECT_NE(std::string::npos, lines[1].text.find("ARRAY-ID-FROM-LUN-UUID[000197800123]"));

    // Without "standardinqury" and "lunuuid": true, nothing to identify.
    q = inquire(utils, "{hmdtype:vmware,other:1}", "given");
    // Success alone does not mean that a device was identified: the number is "0", both array ids
    // are twelve zeros, and the given LUN id has been emptied.
    ASSERT_TRUE(q.ok);
    EXPECT_EQ("0", q.dev);
    EXPECT_EQ("000000000000", q.symm3);
    EXPECT_EQ("000000000000", q.symm4);
    EXPECT_EQ("", q.lun);
    EXPECT_EQ("", q.product);

    // A quoted "vmware" is no VMware text: the text is taken as a path.
    q = inquire(utils, "{hmdtype:\"vmware\"}");
    EXPECT_FALSE(q.ok);
    // The first lookup of this test happens here; the two texts before it were read without the
    // device tree.
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ("{hmdtype:\"vmware\"}", asked[0]);

    // A value longer than the 4095 characters the buffer takes fails the inquiry.
    q = inquire(utils, "{hmdtype:vmware,standardinqury:" + std::string(4096, '0') + "}");
    // 4096 characters are one more than fit, and the inquiry is given up as a whole instead of
    // working on a cut value.
    EXPECT_FALSE(q.ok);
    EXPECT_TRUE(cap.contains("Value of [standardinqury] is longer than 4095 characters, inquiry refused"));
}

// Breaks the inquiry at each stage in turn: finding the device, the check for SCSI, the standard
// page and the second page. The caller must see the same result each time: false, empty array ids
// and an error line.
TEST_F(OmSnapUtilsTest, FailuresAreFalseWithTheirLinesNeverAnException) {
    auto failing = [](std::function<void(OMSO::DeviceInquiry&)> change) {
        // The returned function runs later, after failing() has ended, so it must hold its own
        // copy of change.
        return [change] {
            auto d = symmDevice("1");
            change(d);
            OmDeviceTree::setCannedDevice("/dev/simsd9", d);
        };
    };
    struct Case {
        const char* what;
        std::function<void()> setUp;
        // The beginning of the expected error line; the rest of the line is not compared.
        const char* line;
    } cases[] = {
        {"no device", [] {}, "OmDeviceTree::getDevice exception caught :No device found at path '/dev/simsd9'"},
        {"tree throws", [] { OmDeviceTree::setLookupFault("/dev/simsd9", OMSO::DeviceLookupFault::Throw); },
         "OmDeviceTree::getDevice exception caught :Device tree cannot be read"},
        {"no SCSI", failing([](OMSO::DeviceInquiry& d) { d.scsi = false; }), "'/dev/simsd9' is not SCSI device"},
        {"send -1", failing([](OMSO::DeviceInquiry& d) { d.failStandard = true; }),
         "Fail to send scsi inquiry cdb, caught exception:Input/output error on '/dev/simsd9'"},
        {"send throws", failing([](OMSO::DeviceInquiry& d) { d.throwStandard = true; }),
         "Fail to send scsi inquiry cdb, caught exception:SCSI pass-through failed on '/dev/simsd9'"},
        {"page -1", failing([](OMSO::DeviceInquiry& d) { d.failVpd = true; }),
         "Fail to send scsi inquiry cdb, caught exception: Input/output error on '/dev/simsd9'"},
        {"page throws", failing([](OMSO::DeviceInquiry& d) { d.throwVpd = true; }),
         "Fail to send scsi inquiry cdb, caught exception: SCSI pass-through failed on '/dev/simsd9'"},
    };
    for (const auto& c : cases) {
        // Removes the canned device or fault of the previous case, which would otherwise answer
        // for the same path.
        OmDeviceTree::reset();
        cap.clear();
        c.setUp();
        Inquiry q;
        EXPECT_NO_THROW(q = inquire(utils, "/dev/simsd9")) << c.what;
        EXPECT_FALSE(q.ok) << c.what;
        // inquire() preset both ids to "old", so empty means they were cleared. This holds even
        // when the second page fails, after the standard page has been read.
        EXPECT_EQ("", q.symm3) << c.what;
        EXPECT_EQ("", q.symm4) << c.what;
        bool found = false;
        // rfind with position 0 tests only the beginning of the line, so this is a prefix match at
        // level -1.
        for (const auto& l : linesOf(kInquiryTag))
            found = found || (l.level == -1 && l.text.rfind(c.line, 0) == 0);
        EXPECT_TRUE(found) << c.what << "\n" << cap.dump();
        // Equal counts show that the scope was left properly on this way out.
        EXPECT_EQ(cap.count("[Entering]"), cap.count("[Leaving]")) << c.what;

        // And the array lookup stops there with its own line.
        OMSO::HostSnapInfo snap("s");
        std::string dev, id, info;
        // Neither the cache nor the inquiry is skipped, so this call runs the same failing inquiry
        // again by itself.
        EXPECT_FALSE(utils.getArrayAndDeviceInformation(&snap, "/dev/simsd9", dev, id, info, false, false));
        EXPECT_TRUE(hasLine(kArrayTag, -1, "Failed to get array information from device path [/dev/simsd9]"));
    }
}

// The setting has the form "old:new". The ids are compared with the old one, and the first that
// matches takes the new one; without a colon nothing is replaced. In the last case SYMM4 and the
// LUN-UUID id both match, and only SYMM4 becomes 000197800999.
TEST_F(OmSnapUtilsTest, CorrectiveIdReplacesTheFirstMatchOnly) {
    OmDeviceTree::setCannedDevice("/dev/simsd1", symmDevice("10"));
    // The canned device reports SYMM3 600009700001 and SYMM4 000197800123;
    // the ESX text the same plus the LUN-UUID id 000197800123.
    struct Case {
        std::string setting, source;
        std::string symm3, symm4, lun;
    } cases[] = {
        {std::string(kArray) + ":000197800999", "/dev/simsd1", kSymm3, "000197800999", ""},
        {std::string(kSymm3) + ":600009700999", "/dev/simsd1", "600009700999", kArray, ""},
        {"AAAA:BBBB", "/dev/simsd1", kSymm3, kArray, ""},
        {std::string(kArray) + "000197800999", "/dev/simsd1", kSymm3, kArray, ""},  // no ':'
        {std::string(kArray) + ":000197800999", esxText("10", true), kSymm3, "000197800999", kArray},
    };
    for (const auto& c : cases) {
        // The setting is read anew at each inquiry, so a changed value takes effect without a new
        // OmSnapUtils.
        OMPlatformInfo::setValue("~Hostmod", "sSymmCorrectiveArrayID", c.setting);
        Inquiry q = inquire(utils, c.source);
        ASSERT_TRUE(q.ok) << c.setting;
        EXPECT_EQ(c.symm3, q.symm3) << c.setting;
        EXPECT_EQ(c.symm4, q.symm4) << c.setting;
        EXPECT_EQ(c.lun, q.lun) << c.setting;
    }
    // Only the LUN-UUID id matches: it is the one replaced.
    const std::string other = "000197800555";
    // The inquiry data now reports 000197800555, while the LUN-UUID digits still contain
    // 000197800123, so the two ids can be told apart.
    OMPlatformInfo::setValue("~Hostmod", "sSymmCorrectiveArrayID", "000197800123:000197800777");
    std::string text = "{hmdtype:vmware,standardinqury:" + hexOf(symmDevice("10", other).standard) +
                       ",lunuuid:020000000060000970000197800123530053594d4d4554}";
    Inquiry q = inquire(utils, text);
    ASSERT_TRUE(q.ok);
    EXPECT_EQ(other, q.symm4);
    EXPECT_EQ("000197800777", q.lun);
}

// ---------------------------------------------------------------------------
// Array information

// Records the array-database calls and can fail the information read.
class RecordingSnap : public OMSO::HostSnapInfo {
public:
    using HostSnapInfo::HostSnapInfo;
    // Notes the call and then lets the base class answer, so recording does not change the result.
    // The prefix in the list tells cache lookups from database lookups.
    int checkArrayInfoCache(const char* id) override {
        calls.push_back(std::string("cache:") + id);
        return HostSnapInfo::checkArrayInfoCache(id);
    }
    int selectArray(const char* id) override {
        calls.push_back(std::string("db:") + id);
        return HostSnapInfo::selectArray(id);
    }
    // With failInfo set the buffer and length are left alone and the base class is not asked; the
    // call is still recorded.
    int getArrayInfoText(char* buffer, short* length) override {
        calls.push_back("info");
        return failInfo ? OMSO::kNotFound : HostSnapInfo::getArrayInfoText(buffer, length);
    }
    // In call order, so a comparison also proves which source was asked first and that no further
    // one was asked.
    Strings calls;
    bool failInfo = false;
};

TEST_F(OmSnapUtilsTest, ArrayInformationFromCacheOrDatabase) {
    OmDeviceTree::setCannedDevice("/dev/simsd0", symmDevice("0ABC"));
    // A disk of another vendor: its inquiry succeeds, but the product name ends the lookup before
    // any array call.
    OmDeviceTree::setCannedDevice("/dev/sda", OmDeviceTree::buildOtherInquiry("ATA", "DISK"));
    const std::string info = std::string("{engineId:5,hostName:h,hostPassword:") + kPassword + "}";
    // A given array id is looked up first, in the cache unless that is skipped, then in the
    // database; an inquiry can supply ids to try after it. With 000197800999 given and the cache
    // skipped, "db:000197800999" misses, then the device's SYMM4 000197800123 hits and its
    // information is read.
    struct Case {
        const char* what;
        std::string mount, arrayIn, infoIn;
        // The first two are arguments of the call; cached and failInfo prepare the descriptor.
        bool skipCache, skipInquiry, cached, failInfo;
        bool ok;
        std::string arrayOut, infoOut;
        // The expected calls in order. A cache hit with the text already filled needs no "info"
        // call.
        Strings calls;
        Line line;
    } cases[] = {
        {"found by SYMM4", "/dev/simsd0", "", "", false, false, false, false, true, kArray, info,
         {"db:" + std::string(kArray), "info"}, {1, "Array information received from DB for array ID [000197800123]"}},
        {"cache hit, text filled", "", kArray, "filled", false, true, true, false, true, kArray, "filled",
         {"cache:" + std::string(kArray)}, {1, "Array information received from cache for array ID [000197800123]"}},
        {"cache miss", "", kArray, "", false, true, false, false, true, kArray, info,
         {"cache:" + std::string(kArray), "db:" + std::string(kArray), "info"},
         {-1, "Failed to get array info from cache for array ID [000197800123]. Looking up in DB now."}},
        {"skip cache, unknown id", "/dev/simsd0", "000197800999", "", true, false, true, false, true, kArray, info,
         {"db:000197800999", "db:" + std::string(kArray), "info"}, {1, "Looking up array ID in DB"}},
        {"skip inquiry, no id", "", "", "", false, true, false, false, false, "", "", {"db:", "db:"},
         {-1, "Failed to set array information for array ID SYMM3[] SYMM4[] ARRAY-ID-FROM-LUN-UUID[]"}},
        {"information read fails", "/dev/simsd0", "", "", false, false, false, true, false, kArray, "",
         {"db:" + std::string(kArray), "info"}, {-1, "Failed to get array information for array ID [000197800123]"}},
        {"not Symmetrix", "/dev/sda", "", "", false, false, false, false, false, "", "", {},
         {-1, "Device [/dev/sda] does not belong to Symmetrix, found product name [DISK            ]"}},
    };
    // Each case has its own descriptor, so recorded calls and cache marks do not carry over.
    for (const auto& c : cases) {
        cap.clear();
        RecordingSnap snap("s");
        snap.setArrayInfo(kArray, info);
        snap.setArrayCached(kArray, c.cached);
        snap.failInfo = c.failInfo;
        std::string dev, arrayId = c.arrayIn, text = c.infoIn;
        EXPECT_EQ(c.ok, utils.getArrayAndDeviceInformation(&snap, c.mount, dev, arrayId, text, c.skipCache,
                                                           c.skipInquiry))
            << c.what << "\n" << cap.dump();
        // The id is an input and an output: when another id was the one found, it replaces the
        // given one.
        EXPECT_EQ(c.arrayOut, arrayId) << c.what;
        EXPECT_EQ(c.infoOut, text) << c.what;
        EXPECT_EQ(c.calls, snap.calls) << c.what;
        EXPECT_TRUE(hasLine(kArrayTag, c.line.level, c.line.text)) << c.what << "\n" << cap.dump();
        // The device number comes from the inquiry, so it is checked only where one ran on the
        // canned Symmetrix device.
        if (!c.skipInquiry && c.mount == "/dev/simsd0") {
            EXPECT_EQ("ABC", dev) << c.what;
        }
        // The array information contains the password and is handed to the caller in full, yet no
        // log line may repeat it.
        EXPECT_FALSE(cap.contains(kPassword)) << c.what;
    }
}

}  // namespace

}  // namespace om_snap_utils_test
