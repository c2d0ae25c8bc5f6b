/*
 * Checks the parsers and composers of the dash-separated identifiers, the reading of a device WWN,
 * and getSnapMetadata, which reads metadata 0 of a descriptor and splits it. Parsers must leave
 * their outputs alone on failure, which the tests see by presetting them to "keep". Composers must
 * refuse parts that would not parse back or would exceed the length limit. Refusals by
 * getSnapMetadata are read back from the status and error of the descriptor, those of some parsers
 * from the captured log.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "OMSYMAPIUtils.h"
#include "engine/SnapEngineTypes.h"
#include "engine/SnapIdentifiers.h"
#include "host/HostLog.h"
#include "host/SnapInfo.h"

namespace {

// The text is split at the first two dashes and the remainder belongs to the target, so "1F2E-77"
// stays whole. Empty parts are accepted, as "--" shows; fewer than two dashes are not.
TEST(SnapIdentifiersTest, UniqueIdentifiers) {
    struct Case {
        const char* text;
        bool ok;
        const char *array, *source, *target;
    } cases[] = {
        {"000190101234-0ABC-1F2E", true, "000190101234", "0ABC", "1F2E"},
        {"000190101234-0ABC-1F2E-77", true, "000190101234", "0ABC", "1F2E-77"},
        {"--", true, "", "", ""},
        {"000190101234-0ABC", false, "", "", ""},
        {"DUMMY", false, "", "", ""},
        {"", false, "", "", ""},
        {nullptr, false, "", "", ""},
    };
    for (const auto& c : cases) {
        std::string a = "keep", s = "keep", t = "keep";
        EXPECT_EQ(c.ok, parseUniqueIdentifier(c.text, a, s, t)) << (c.text ? c.text : "(null)");
        EXPECT_EQ(c.ok ? c.array : "keep", a);
        EXPECT_EQ(c.ok ? c.source : "keep", s);
        EXPECT_EQ(c.ok ? c.target : "keep", t);
    }
}

// Only the first dash separates here, so the device part may contain more of them: "0ABC-X".
TEST(SnapIdentifiersTest, PrimaryDeviceIdentifiers) {
    std::string a = "keep", d = "keep";
    EXPECT_TRUE(parsePrimaryDeviceIdentifier("000190101234-0ABC-X", a, d));
    EXPECT_EQ("000190101234", a);
    EXPECT_EQ("0ABC-X", d);
    a = d = "keep";
    OMSO::LogCapture log;
    EXPECT_FALSE(parsePrimaryDeviceIdentifier("000190101234", a, d));
    EXPECT_FALSE(parsePrimaryDeviceIdentifier(nullptr, a, d));
    EXPECT_EQ("keep", a);
    EXPECT_TRUE(log.contains("Invalid primary device identifier [000190101234]"));
    EXPECT_TRUE(log.contains("Device identifier is NULL"));
}

// The cycle is read as a leading number: blanks and a sign are allowed, trailing text is ignored,
// and no digits give 0. Negative values wrap to 32 bits, so -1 becomes 4294967295. Accepted values
// run from -2147483648 to 4294967295; one step beyond either end is refused.
TEST(SnapIdentifiersTest, ReplicationMetadataCycles) {
    struct Case {
        const char* text;
        bool ok;
        unsigned int cycle;
    } cases[] = {
        {"000190101234-0ABC-42", true, 42},
        {"000190101234-0ABC-", true, 0},
        {"000190101234-0ABC-12abc", true, 12},
        {"000190101234-0ABC- +7", true, 7},
        {"000190101234-0ABC--1", true, 4294967295u},
        {"000190101234-0ABC-4294967295", true, 4294967295u},
        {"000190101234-0ABC--2147483648", true, 2147483648u},
        {"000190101234-0ABC-4294967296", false, 0},
        {"000190101234-0ABC-99999999999999999999999", false, 0},
        {"000190101234-0ABC--2147483649", false, 0},
        {"000190101234-0ABC", false, 0},
    };
    OMSO::LogCapture log;
    for (const auto& c : cases) {
        std::string a = "keep", d = "keep";
        // 99 is not the cycle of any case, so finding it afterwards proves a failed parse did not
        // write.
        unsigned int cycle = 99;
        EXPECT_EQ(c.ok, parseReplicationMetadata(c.text, a, d, cycle)) << c.text;
        EXPECT_EQ(c.ok ? c.cycle : 99u, cycle) << c.text;
        EXPECT_EQ(c.ok ? "000190101234" : "keep", a);
        if (!c.ok) {
            EXPECT_TRUE(log.contains(std::string("Invalid device identifier [") + c.text + "]"));
        }
    }
    std::string a, d;
    unsigned int cycle = 0;
    EXPECT_FALSE(parseReplicationMetadata(nullptr, a, d, cycle));
    EXPECT_TRUE(log.contains("Metadata is NULL"));
}

// Exactly 32 digits are required; 31, 33 and 34 are refused. In the good one, the 12 digits after
// the first eight are the array. The last ten, 3030414243, are the character codes of "00ABC" in
// hexadecimal.
TEST(SnapIdentifiersTest, WWNsOfTheWrongLengthAreRefused) {
    OMSO::HostSnapInfo snap;
    std::string a = "keep", d = "keep";
    EXPECT_FALSE(parseDeviceWWN(&snap, "6000097000019010123453303041424331", a, d));
    EXPECT_FALSE(parseDeviceWWN(&snap, std::string(31, '0'), a, d));
    EXPECT_FALSE(parseDeviceWWN(&snap, std::string(33, '0'), a, d));
    EXPECT_EQ("keep", a);
    EXPECT_TRUE(parseDeviceWWN(&snap, "60000970000190101234533030414243", a, d));
    EXPECT_EQ("000190101234", a);
    EXPECT_EQ("00ABC", d);
}

TEST(SnapIdentifiersTest, ComposersRefuseWhatWouldNotParseBack) {
    std::string out = "keep";
    EXPECT_TRUE(composeUniqueIdentifier("000190101234", "0ABC", "1F2E", out));
    EXPECT_EQ("000190101234-0ABC-1F2E", out);
    std::string a, s, t;
    ASSERT_TRUE(parseUniqueIdentifier(out.c_str(), a, s, t));
    EXPECT_EQ("1F2E", t);

    EXPECT_TRUE(composePrimaryDeviceIdentifier("000190101234", "0ABC", out));
    EXPECT_EQ("000190101234-0ABC", out);
    // A negative cycle puts two dashes in a row. That is still readable, because the parser takes
    // everything after the second dash as the number.
    EXPECT_TRUE(composeReplicationMetadata("000190101234", "0ABC", -3, out));
    EXPECT_EQ("000190101234-0ABC--3", out);

    // Longest accepted and first refused lengths: 1023/1023/63 characters.
    const std::string t1009(1023 - 14, 'T');
    EXPECT_TRUE(composeUniqueIdentifier("000190101234", "", t1009, out));
    EXPECT_EQ(1023u, out.size());
    out = "keep";
    EXPECT_FALSE(composeUniqueIdentifier("000190101234", "", t1009 + "T", out));
    // "A-" and 1021 characters make 1023.
    EXPECT_TRUE(composePrimaryDeviceIdentifier("A", std::string(1021, 'D'), out));
    EXPECT_FALSE(composePrimaryDeviceIdentifier("A", std::string(1022, 'D'), out));
    // "A-", 59 characters and "-7" make 63; the replication metadata has a much lower limit than
    // the other two.
    EXPECT_TRUE(composeReplicationMetadata("A", std::string(59, 'D'), 7, out));
    EXPECT_EQ(63u, out.size());
    out = "keep";
    EXPECT_FALSE(composeReplicationMetadata("A", std::string(60, 'D'), 7, out));
    // A dash inside the array or source would move the split: "0001-90" would come back as array
    // "0001" and source "90".
    EXPECT_FALSE(composeUniqueIdentifier("0001-90", "0ABC", "1", out));
    EXPECT_FALSE(composeUniqueIdentifier("000190101234", "0A-BC", "1", out));
    EXPECT_FALSE(composeReplicationMetadata("000190101234", "0A-BC", 1, out));
    EXPECT_EQ("keep", out);
}

// A host that fills the whole metadata buffer, terminator included.
class FillingSnapInfo : public OMSO::HostSnapInfo {
public:
    // Writes as many dashes as the caller says the buffer holds and reports success, leaving no
    // terminator. Other ids keep the normal behaviour.
    int getMetadata(int id, char* buffer, short* length) override {
        if (id != 0) return HostSnapInfo::getMetadata(id, buffer, length);
        std::memset(buffer, '-', static_cast<std::size_t>(*length));
        return 0;
    }
};

TEST(SnapIdentifiersTest, SnapMetadataReadsWithinItsBuffer) {
    OMSO::HostSnapInfo snap;
    std::string a, s, t;
    snap.setMetadata(0, "000190101234-0ABC-1F2E");
    EXPECT_TRUE(getSnapMetadata(&snap, OMSO::SNAP_STATUS_SNAP_FAILED, a, s, t));
    EXPECT_EQ("1F2E", t);

    struct Case {
        const char* metadata;  // null: none
        const char* error;
    } cases[] = {
        {nullptr, "Failed to get unique identifier metadata"},
        {"", "Failed to parse device identifier to get snap/mirror info"},
        {"DUMMY", "Failed to parse device identifier to get snap/mirror info"},
    };
    // Missing metadata and unreadable metadata share the status and the error code; only the text
    // tells them apart.
    for (const auto& c : cases) {
        OMSO::HostSnapInfo bad;
        if (c.metadata) bad.setMetadata(0, c.metadata);
        EXPECT_FALSE(getSnapMetadata(&bad, OMSO::SNAP_STATUS_UNMAP_FAILED, a, s, t));
        EXPECT_EQ(15, bad.status());
        EXPECT_EQ(OMSO_ERR_UNIQUE_ID, bad.errorCode());
        EXPECT_EQ(c.error, bad.errorText());
    }

    FillingSnapInfo full;
    // One byte must stay for the terminator, so 1023 dashes are read. The first two act as
    // separators, which leaves array and source empty and 1021 dashes as target.
    EXPECT_TRUE(getSnapMetadata(&full, OMSO::SNAP_STATUS_SNAP_FAILED, a, s, t));
    EXPECT_EQ("", a);
    EXPECT_EQ(1023u - 2, t.size());
}

}  // namespace
