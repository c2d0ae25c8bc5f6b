// The device records of the array interface: names normalised through the
// number, array ids from system names, equality, and shared property records.
#include "ArrayAPIRecords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace array_apirecords_test {

namespace {

TEST(DeviceTest, NameIsTheNumberInFiveOrMoreUpperCaseHexDigits) {
    struct Case {
        std::string text;
        std::uint64_t id;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"1a2b", 0x1A2B, "01A2B"},
        {"0001A", 0x1A, "0001A"},
        {"0ABCD", 0xABCD, "0ABCD"},
        {"  0x0abce", 0xABCE, "0ABCE"},
        {"12345678", 0x12345678, "12345678"},
        {"ABCD-extra", 0xABCD, "0ABCD"},
        {"zz", 0, "00000"},
        {"", 0, "00000"},
        {"-1", 0xFFFFFFFF, "FFFFFFFF"},
        {"123456789abcdef01", 0xFFFFFFFF, "FFFFFFFF"},  // out of range: clamped, not undefined
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Device d;
        d.setName(c.text);
        EXPECT_EQ(c.id, d.getId());
        EXPECT_EQ(c.name, d.getName());
    }
    Device d;
    d.setId(0x1234ABCD);
    EXPECT_EQ("1234ABCD", d.getName());
}

TEST(DeviceTest, ArrayIdComesFromTheSystemName) {
    struct Case {
        std::string systemName;
        std::string array;
        std::string display;  // with the name 0ABCD
    };
    const std::vector<Case> cases = {
        {"SYMMETRIX-+-000197800123", "000197800123", "23:0ABCD"},
        {"SYMMETRIX+000197800123", "000197800123", "23:0ABCD"},
        {"SYMMETRIX-+-", "", ":0ABCD"},
        {"000197800123", "000197800123", "23:0ABCD"},
        {"SYMMETRIX+", "", ":0ABCD"},
        {"A+B+C", "B+C", "+C:0ABCD"},
        {"+7", "7", "7:0ABCD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.systemName);
        Device d;
        d.setArray(c.systemName);
        d.setName("0ABCD");
        EXPECT_EQ(c.array, d.getArray());
        EXPECT_STREQ(c.display.c_str(), d.str());
    }
}

TEST(DeviceTest, EqualityIsArrayAndNumberOnly) {
    Device a;
    a.setArray("SYMMETRIX-+-000197800123");
    a.setName("0ABCD");
    a.setLabel("one");
    Device b;
    b.setArray("000197800123");  // the bare id equals the provider's form
    b.setName("abcd");
    b.setLabel("two");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    b.setArray("000197800124");
    EXPECT_TRUE(a != b);
    b.setArray("000197800123");
    b.setName("0ABCE");
    EXPECT_FALSE(a == b);
}

TEST(DeviceTest, CopiesShareTheirPropertyRecordsUntilOneIsReplaced) {
    Device first;
    first.devProps.reset(new DevProps);
    Device copy(first);
    copy.devProps->caption = "shared";
    EXPECT_EQ("shared", first.devProps->caption);
    copy.devProps.reset(new DevProps);
    copy.devProps->caption = "own";
    EXPECT_EQ("shared", first.devProps->caption);
}

TEST(CopySessionsTest, HasSourceOnlyWhenBothEndsHaveANumber) {
    CopySessions sessions;
    EXPECT_FALSE(sessions.hasSource());
    sessions.sourceSession.target.setName("0ABCE");
    EXPECT_FALSE(sessions.hasSource());  // the source's number is 0
    sessions.sourceSession.source.setName("0ABCD");
    EXPECT_TRUE(sessions.hasSource());
}

}  // namespace

}  // namespace array_apirecords_test
