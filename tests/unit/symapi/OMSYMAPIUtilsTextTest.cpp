// Text helpers of the SYMAPI access layer: JSON-like values, WWNs, device
// names and list joining.
#include "OMSYMAPIDevNameIndex.h"
#include "OMSYMAPIUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace omsymapiutils_text_test {

namespace {

struct JsonCase {
    const char* json;
    const char* name;
    bool found;
    const char* value;
};

class ParseJSONText : public ::testing::TestWithParam<JsonCase> {};

TEST_P(ParseJSONText, PicksTheRawValue) {
    const JsonCase& c = GetParam();
    std::string value = "untouched";
    EXPECT_EQ(c.found, parseJSONString(c.json, c.name, value));
    EXPECT_EQ(c.value, value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseJSONText,
    ::testing::Values(
        // the last item ends at '}', earlier ones at ','
        JsonCase{"{arrayId:X,engineId:28}", "engineId", true, "28"},
        JsonCase{"{arrayId:X,engineId:28}", "arrayId", true, "X"},
        JsonCase{"{arrayId:X,engineId:28}", "hostName", false, "untouched"},
        // quotes and blanks stay in the value
        JsonCase{"{\"arrayId\":\"000190101234\", \"x\":1}", "arrayId", true, "\"000190101234\""},
        JsonCase{"{\"a\": \"v w\" }", "a", true, " \"v w\" "},
        // a ',' right after the ':' is an empty value
        JsonCase{"{a:,b:2}", "a", true, ""},
        // the first occurrence wins, inside a longer name or an earlier value
        JsonCase{"{engineIdOld:5,engineId:28}", "engineId", true, "5"},
        JsonCase{"{x:engineId,engineId:28}", "engineId", false, "untouched"},
        // case-sensitive plain substring search
        JsonCase{"{EngineId:28}", "engineId", false, "untouched"},
        // malformed texts
        JsonCase{"{a 1, b 2}", "a", false, "untouched"},
        JsonCase{"{a:1", "a", false, "untouched"},
        JsonCase{"{a,b:2}", "a", false, "untouched"},
        JsonCase{"", "a", false, "untouched"},
        JsonCase{"{a:1}", "", false, "untouched"}));

TEST(ParseJSONText, RefusesAValueLongerThanItsWorkingBuffer) {
    const std::string fits(OMSYMAPI_JSON_MAX_VALUE, 'v');
    std::string value;
    ASSERT_TRUE(parseJSONString("{a:" + fits + "}", "a", value));
    EXPECT_EQ(fits, value);

    value = "untouched";
    EXPECT_FALSE(parseJSONString("{a:" + fits + "v}", "a", value));
    EXPECT_EQ("untouched", value);
}

TEST(ParseJSONBytes, CopiesTerminatedValueAndCountsItsBytes) {
    unsigned char buf[16];
    std::memset(buf, 'Z', sizeof(buf));
    EXPECT_EQ(2, parseJSONString("{engineId:28}", "engineId", buf, sizeof(buf)));
    EXPECT_STREQ("28", reinterpret_cast<const char*>(buf));

    unsigned char arr[8];
    std::memset(arr, 'Z', sizeof(arr));
    EXPECT_EQ(3, parseJSONString("{a:\"q\",b:1}", "a", arr));
    EXPECT_STREQ("\"q\"", reinterpret_cast<const char*>(arr));
}

TEST(ParseJSONBytes, NeverWritesPastTheDestination) {
    // A guard area after the destination must stay untouched when the value
    // does not fit with its terminator.
    unsigned char buf[12];
    std::memset(buf, 'G', sizeof(buf));
    const std::size_t room = 4;  // three characters and the terminator
    EXPECT_EQ(3, parseJSONString("{a:abc}", "a", buf, room));
    EXPECT_STREQ("abc", reinterpret_cast<const char*>(buf));

    std::memset(buf, 'G', sizeof(buf));
    EXPECT_EQ(-1, parseJSONString("{a:abcd}", "a", buf, room));
    for (unsigned char c : buf) EXPECT_EQ('G', c);
}

TEST(ParseJSONBytes, RefusesBadArgumentsAndMissingNames) {
    unsigned char buf[8] = {};
    EXPECT_EQ(-1, parseJSONString("{a:1}", "a", nullptr, 8));
    EXPECT_EQ(-1, parseJSONString("{a:1}", "a", buf, 0));
    EXPECT_EQ(-1, parseJSONString("{a:1}", "b", buf, sizeof(buf)));
    EXPECT_EQ(-1, parseJSONString("{a 1}", "a", buf, sizeof(buf)));
    EXPECT_EQ(-1, parseJSONString("{a:1", "a", buf, sizeof(buf)));
    EXPECT_EQ(0, buf[0]);
}

TEST(SecretNames, PasswordLikeNamesAreSecret) {
    for (const char* name : {"hostPassword", "PASSWORD", "sSMISPwd", "passwd", "clientSecret"}) {
        EXPECT_TRUE(IsSecretName(name)) << name;
    }
    for (const char* name : {"hostName", "arrayId", "standardinqury", "hostUser"}) {
        EXPECT_FALSE(IsSecretName(name)) << name;
    }
}

// ---------------------------------------------------------------------------

TEST(WWNText, BytesPrintAsLowerCaseDigitPairs) {
    const unsigned char dev[16] = {0x60, 0x00, 0x09, 0x70, 0x00, 0x01, 0x90, 0x10,
                                   0x12, 0x34, 0x53, 0x30, 0x30, 0x41, 0x42, 0xCD};
    EXPECT_EQ("600009700001901012345330304142cd", DeviceWWNToString(dev));
    const unsigned char wwn[8] = {0x50, 0x06, 0x04, 0x8A, 0xCC, 0xC8, 0x64, 0x18};
    EXPECT_EQ("5006048accc86418", WWNToString(wwn));
    EXPECT_EQ("", WWNToString(nullptr));
    EXPECT_EQ("", DeviceWWNToString(nullptr));
}

struct StringToWWNCase {
    const char* text;
    std::vector<unsigned char> bytes;  // empty: empty result
};

class StringToWWNTable : public ::testing::TestWithParam<StringToWWNCase> {};

TEST_P(StringToWWNTable, GivesRawBytes) {
    const std::string out = StringToWWN(GetParam().text);
    EXPECT_EQ(std::string(GetParam().bytes.begin(), GetParam().bytes.end()), out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StringToWWNTable,
    ::testing::Values(
        StringToWWNCase{"50:06:04:8a:cc:c8:64:18", {0x50, 0x06, 0x04, 0x8A, 0xCC, 0xC8, 0x64, 0x18}},
        StringToWWNCase{"5006048ACCC86418", {0x50, 0x06, 0x04, 0x8A, 0xCC, 0xC8, 0x64, 0x18}},
        // blanks are separators, as for the comparison
        StringToWWNCase{"5006048acc c86418", {0x50, 0x06, 0x04, 0x8A, 0xCC, 0xC8, 0x64, 0x18}},
        StringToWWNCase{" 50 06 04 8a cc c8 64 18", {0x50, 0x06, 0x04, 0x8A, 0xCC, 0xC8, 0x64, 0x18}},
        // short texts fill with zeros, long ones stop after 16 digits
        StringToWWNCase{"5006", {0x50, 0x06, 0, 0, 0, 0, 0, 0}},
        StringToWWNCase{"5006048accc86418ff", {0x50, 0x06, 0x04, 0x8A, 0xCC, 0xC8, 0x64, 0x18}},
        // bad digits count as 0
        StringToWWNCase{"zz06", {0x00, 0x06, 0, 0, 0, 0, 0, 0}},
        StringToWWNCase{"", {}}, StringToWWNCase{":::", {}}, StringToWWNCase{"  ", {}}));

struct CompareWWNCase {
    const char* a;
    const char* b;
    bool equal;
};

class CompareWWNTable : public ::testing::TestWithParam<CompareWWNCase> {};

TEST_P(CompareWWNTable, IgnoresColonsBlanksAndCase) {
    const CompareWWNCase& c = GetParam();
    EXPECT_EQ(c.equal, compareWWNs(c.a, c.b));
    EXPECT_EQ(c.equal, compareWWNs(c.b, c.a));
    // Texts that compare equal give the same initiator bytes.
    if (c.equal) {
        EXPECT_EQ(StringToWWN(c.a), StringToWWN(c.b));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompareWWNTable,
    ::testing::Values(CompareWWNCase{"50:06:04:8A:CC:C8:64:18", "5006048acc c86418", true},
                      CompareWWNCase{"5006048ACCC86418", "50:06:04:8a:cc:c8:64:18", true},
                      CompareWWNCase{"50 06 04 8a cc c8 64 18", "5006048ACCC86418", true},
                      CompareWWNCase{"50:06:04:8A:CC:C8:64:18", "5006048acc c86419", false},
                      CompareWWNCase{"5006048accc86418", "5006048accc8641", false},
                      CompareWWNCase{"", "", true}));

// ---------------------------------------------------------------------------

struct DevNameCase {
    const char* in;
    const char* std;
};

class StdDevNameTable : public ::testing::TestWithParam<DevNameCase> {};

TEST_P(StdDevNameTable, UpperCaseWithoutLeadingZeros) {
    EXPECT_EQ(GetParam().std, StdDevName(GetParam().in));
}

INSTANTIATE_TEST_SUITE_P(Table, StdDevNameTable,
                         ::testing::Values(DevNameCase{"00a1", "A1"}, DevNameCase{"0000", "0"},
                                           DevNameCase{"0ABC1", "ABC1"}, DevNameCase{"  1f2e", "1F2E"},
                                           DevNameCase{"0x0A1", "A1"}, DevNameCase{"12g4", "12"},
                                           DevNameCase{"xyz", "0"}, DevNameCase{"", "0"}));

struct CompareDevsCase {
    const char* a;
    const char* b;
    bool equal;
};

class CompareDevsTable : public ::testing::TestWithParam<CompareDevsCase> {};

TEST_P(CompareDevsTable, ComparesAsHexNumbers) {
    EXPECT_EQ(GetParam().equal, compareDevs(GetParam().a, GetParam().b));
}

// The index target selection looks devices up in finds exactly what the
// comparison finds, in both directions; as a set of chosen names it also
// holds the very texts added.
TEST_P(CompareDevsTable, IndexFindsWhatTheComparisonFinds) {
    const CompareDevsCase& c = GetParam();
    for (const auto& [sAdded, sAsked] : {std::make_pair(c.a, c.b), std::make_pair(c.b, c.a)}) {
        OMSYMAPIDevNameIndex index;
        index.Add("0FFF");
        index.Add(sAdded);
        const std::string* pFound = index.FindDevice(sAsked);
        EXPECT_EQ(c.equal, pFound != nullptr) << sAdded << " / " << sAsked;
        if (pFound != nullptr) {
            EXPECT_EQ(sAdded, *pFound);
        }
        EXPECT_EQ(c.equal || std::string(sAdded) == sAsked, index.Contains(sAsked)) << sAdded << " / " << sAsked;
    }
}

// Of several names of one device the first added is the one answered (it is
// the entry a skipped candidate's log line names).
TEST(DevNameIndex, FirstNameOfADeviceIsAnswered) {
    OMSYMAPIDevNameIndex index;
    for (const char* s : {"0A1", "00a1", "A1", "0000", ""}) index.Add(s);
    ASSERT_NE(nullptr, index.FindDevice("a1"));
    EXPECT_EQ("0A1", *index.FindDevice("a1"));
    EXPECT_EQ(nullptr, index.FindDevice("0000"));
    EXPECT_TRUE(index.Contains("0000"));
    EXPECT_TRUE(index.Contains(""));
    EXPECT_FALSE(index.Contains("0"));
    EXPECT_EQ(5u, index.Size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompareDevsTable,
    ::testing::Values(CompareDevsCase{"00A1", "a1", true}, CompareDevsCase{"00a1", "A1", true},
                      CompareDevsCase{"0ABC1", "abc1", true}, CompareDevsCase{"00A1", "00A2", false},
                      // device 0, no digits and overflow never compare equal
                      CompareDevsCase{"0000", "0000", false}, CompareDevsCase{"xyz", "xyz", false},
                      CompareDevsCase{"A1", "0", false},
                      CompareDevsCase{"FFFFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFFFF", false},
                      CompareDevsCase{"7FFFFFFFFFFFFFFF", "7FFFFFFFFFFFFFFF", false},
                      CompareDevsCase{"7FFFFFFFFFFFFFFE", "7FFFFFFFFFFFFFFE", true}));

// The number the library's device entries carry: a name reads only when it is
// 1 to 7 hexadecimal digits; anything else is refused rather than read as
// another device (0 for "ZZZ", the low bits of a longer text).
TEST(DevNameToNumber, ReadsOnlyWholeDeviceNames) {
    const std::vector<std::pair<const char*, std::uint32_t>> good = {
        {"0ABC", 2748u}, {"01A3", 419u}, {"0abc", 2748u}, {"0", 0u}, {"00100", 0x100u}, {"FFFFFFF", 0xFFFFFFFu}};
    for (const auto& c : good) {
        std::uint32_t n = 12345u;
        EXPECT_TRUE(DevNameToNumber(c.first, n)) << c.first;
        EXPECT_EQ(c.second, n) << c.first;
    }
    for (const char* bad : {"", "ZZZ", "G0ABC", "12g4", "xyz", "100000AC1", "00000ABC", " 0ABC", "0ABC ", "0x1F",
                            "-1", "1FFFFFFFF"}) {
        std::uint32_t n = 12345u;
        EXPECT_FALSE(DevNameToNumber(bad, n)) << bad;
        EXPECT_EQ(12345u, n) << bad;
    }
}

TEST(IsWWNText, SixteenHexDigitsWithOptionalSeparators) {
    for (const char* good : {"10000000c9123456", "10000000C9123456", "10:00:00:00:c9:12:34:56", "1000 0000 c912 3456"})
        EXPECT_TRUE(IsWWNText(good)) << good;
    for (const char* bad : {"", "not-a-wwn", "10000000c912345", "10000000c91234567", "10000000c9123456ab",
                            "10000000c912345g", "0x10000000c91234", "10-00-00-00-c9-12-34-56"})
        EXPECT_FALSE(IsWWNText(bad)) << bad;
}

TEST(ConcatStrings, JoinsWithSeparatorBetweenItemsOnly) {
    EXPECT_EQ("", concatStrings({}, ","));
    EXPECT_EQ("a", concatStrings({"a"}, ","));
    EXPECT_EQ("a, b, c", concatStrings({"a", "b", "c"}, ", "));
    EXPECT_EQ("ab", concatStrings({"a", "b"}, ""));
}

TEST(StringPlus, AppendsCharacters) {
    const std::string s = "abc";
    EXPECT_EQ("abcdef", s + "def");
    EXPECT_EQ("abc", s + "");
}

TEST(CurrTime, FormatsAsDottedDateAndTime) {
    std::string t;
    const std::string& r = GetCurrTime(t);
    EXPECT_EQ(&t, &r);
    ASSERT_EQ(19u, t.size()) << t;
    for (std::size_t i : {4u, 7u, 13u, 16u}) EXPECT_EQ('.', t[i]) << t;
    EXPECT_EQ('-', t[10]) << t;
}

}  // namespace

}  // namespace omsymapiutils_text_test
