/*
 * Checks the key=value text format that OMSOFx writes to and reads from an OMSOBuffer. Each write
 * appends one newline-ended entry, and each read expects its key at the buffer's read offset, then
 * moves the offset past the entry. Reads must therefore follow the order of the writes, and a
 * failed read leaves both offset and destination as they were. Instantiation can be made to fail
 * through process-wide switches, which have to be cleared again for the tests that follow.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "host/OMPlatformInfo.h"
#include "host/OMSOFx.h"

namespace {

using OMSO::OMSOBuffer;
using OMSO::OMSOFx;

// Takes ownership of the raw pointer that instantiate hands out. The check is EXPECT because a
// fatal ASSERT cannot be used in a function that returns a value.
std::unique_ptr<OMSOFx> makeFx() {
    OMSOFx* fx = nullptr;
    EXPECT_EQ(0, OMSOFx::instantiate(fx, 0));
    return std::unique_ptr<OMSOFx>(fx);
}

TEST(OMSOFxTest, EveryPrimitiveRoundTrips) {
    auto fx = makeFx();
    const bool bt = true, bf = false;
    const std::int32_t i32[] = {0, -1, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    const std::uint32_t u32[] = {0, 0x5FBD256D, std::numeric_limits<std::uint32_t>::max()};
    const unsigned long u64[] = {0, 4294967295ul, std::numeric_limits<unsigned long>::max()};
    // Newlines and backslashes would break a line-based format unless escaped. "\\n literal", a
    // backslash followed by the letter n, must not come back as a newline, and a text ending in a
    // backslash must not swallow the end of its line.
    const char* texts[] = {"", "plain", "a\nb", "key=value", "back\\slash", "\\n literal", "=", "\\", "\r\n",
                           "trailing\\", "x=\\=y\n\n", "ünïcode", "  blanks  "};
    OMSOBuffer out;
    fx->writeBool(&bt, "bT", out);
    fx->writeBool(&bf, "bF", out);
    for (auto& v : i32) fx->writeInt32(&v, "nVal", out);
    for (auto& v : u32) fx->writeUInt32(&v, "uiVal", out);
    for (auto& v : u64) fx->writeUInt64(&v, "eVal", out);
    for (auto* t : texts) fx->writeString(t, "sVal", out);
    // Something that is not an entry, to show below that the last read stops right behind its own
    // newline.
    out.append("</End>\n");

    OMSOBuffer in;
    in = out.getData();
    bool b = false;
    EXPECT_EQ(0, fx->readBool("bT", in, b));
    EXPECT_TRUE(b);
    EXPECT_EQ(0, fx->readBool("bF", in, b));
    EXPECT_FALSE(b);
    for (auto& v : i32) {
        // A value that is in none of the tables, so a read that reports success without storing
        // anything is noticed.
        std::int32_t got = 12345;
        EXPECT_EQ(0, fx->readInt32("nVal", in, got));
        EXPECT_EQ(v, got);
    }
    for (auto& v : u32) {
        std::uint32_t got = 12345;
        EXPECT_EQ(0, fx->readUInt32("uiVal", in, got));
        EXPECT_EQ(v, got);
    }
    for (auto& v : u64) {
        unsigned long got = 12345;
        EXPECT_EQ(0, fx->readUInt64("eVal", in, got));
        EXPECT_EQ(v, got);
    }
    for (auto* t : texts) {
        std::string got = "junk";
        EXPECT_EQ(0, fx->readString("sVal", in, got));
        EXPECT_EQ(t, got);
    }
    // After the last value the read position stands exactly at what follows.
    EXPECT_EQ(0, std::strncmp(in.getData() + in.getReadOffset(), "</End>\n", 7));
}

// Keys need escaping as well: an unescaped "=" in "a=b" would end the key early, and a newline
// would split the entry. An empty key is allowed.
TEST(OMSOFxTest, AwkwardKeysRoundTrip) {
    auto fx = makeFx();
    OMSOBuffer buf;
    const char* keys[] = {"a=b", "line\nbreak", "back\\", ""};
    for (auto* k : keys) fx->writeString("v", k, buf);
    buf.setReadOffset(0);
    for (auto* k : keys) {
        std::string v;
        EXPECT_EQ(0, fx->readString(k, buf, v)) << k;
        EXPECT_EQ("v", v);
    }
}

TEST(OMSOFxTest, MismatchedKeyLeavesDestinationAndPositionAlone) {
    auto fx = makeFx();
    OMSOBuffer buf;
    std::int32_t n = 42;
    fx->writeInt32(&n, "nErrorCode", buf);
    fx->writeString("text", "sErrorString", buf);
    buf.setReadOffset(0);

    std::string s = "untouched";
    // The second entry exists, but a read does not search ahead: it compares its key with the
    // entry at the offset, here nErrorCode.
    EXPECT_EQ(OMSOFx::kKeyMismatch, fx->readString("sErrorString", buf, s));
    EXPECT_EQ("untouched", s);
    EXPECT_EQ(0u, buf.getReadOffset());
    // A key that is a prefix of the stored key does not match either.
    std::int32_t d = 7;
    EXPECT_EQ(OMSOFx::kKeyMismatch, fx->readInt32("nError", buf, d));
    EXPECT_EQ(7, d);
    EXPECT_EQ(0u, buf.getReadOffset());
    // The matching read still works from the same place.
    EXPECT_EQ(0, fx->readInt32("nErrorCode", buf, d));
    EXPECT_EQ(42, d);
}

// The numbers lie one step outside their type: 2147483648 is the int32 maximum plus one,
// 4294967296 is 2^32 and 18446744073709551616 is 2^64. A bool accepts neither 2 nor "true", an
// unsigned value no minus sign, and a string no unknown escape and no missing newline.
TEST(OMSOFxTest, MalformedOrOutOfRangeValuesAreRefusedWithoutEffect) {
    auto fx = makeFx();
    struct Case {
        const char* text;
        int kind;  // 0 bool, 1 int32, 2 uint32, 3 uint64, 4 string
    } cases[] = {
        {"k=2\n", 0},          {"k=true\n", 0},          {"k=2147483648\n", 1}, {"k=-\n", 1},
        {"k=12x\n", 1},        {"k=-1\n", 2},            {"k=4294967296\n", 2}, {"k=18446744073709551616\n", 3},
        {"k=\n", 3},           {"k=bad\\escape\n", 4},   {"k=no newline", 4},   {"k no equals\n", 4},
        {"", 4},
    };
    for (const auto& c : cases) {
        OMSOBuffer in(c.text);
        bool b = true;
        std::int32_t i = 5;
        std::uint32_t u = 6;
        unsigned long l = 7;
        std::string s = "keep";
        int rc = 0;
        switch (c.kind) {
            case 0: rc = fx->readBool("k", in, b); break;
            case 1: rc = fx->readInt32("k", in, i); break;
            case 2: rc = fx->readUInt32("k", in, u); break;
            case 3: rc = fx->readUInt64("k", in, l); break;
            default: rc = fx->readString("k", in, s); break;
        }
        EXPECT_NE(0, rc) << c.text;
        EXPECT_EQ(0u, in.getReadOffset()) << c.text;
        // One read runs per case, but all five destinations are compared, as the others trivially
        // keep their values.
        EXPECT_TRUE(b && i == 5 && u == 6 && l == 7 && s == "keep") << c.text;
    }
}

TEST(OMSOFxTest, BlocksWithTagLinesSkippedByLength) {
    // The way the message codec uses the writer: tag lines written by the
    // caller and skipped by their length when reading.
    auto fx = makeFx();
    OMSOBuffer out;
    out.append("<VMAXMsgHdr>\n");
    std::uint32_t ver = 0x5FBD256D;
    fx->writeUInt32(&ver, "uiMsgVersion", out);
    fx->writeString("Default error", "sErrorString", out);
    out.append("</VMAXMsgHdr>\n");
    unsigned long long count = 2;
    fx->writeUInt64(&count, "HBAList___ARRAY___", out);

    OMSOBuffer in;
    in = out.getBufferString().c_str();
    // 13 is the length of the opening tag line with its newline, and the 14 further down that of
    // the closing one. A wrong skip would leave the offset inside a line, and the next key would
    // not match.
    in.setReadOffset(in.getReadOffset() + 13);
    std::uint32_t v = 0;
    std::string e;
    EXPECT_EQ(0, fx->readUInt32("uiMsgVersion", in, v));
    EXPECT_EQ(0, fx->readString("sErrorString", in, e));
    in.setReadOffset(in.getReadOffset() + 14);
    unsigned long long c = 0;
    EXPECT_EQ(0, fx->readUInt64("HBAList___ARRAY___", in, c));
    EXPECT_EQ(0x5FBD256Du, v);
    EXPECT_EQ("Default error", e);
    EXPECT_EQ(2u, c);
    EXPECT_EQ(in.getLength(), in.getReadOffset());
    // At the end of the buffer the answer is kNoData, so a caller can tell a finished buffer from
    // a wrong key.
    EXPECT_EQ(OMSOFx::kNoData, fx->readUInt64("HBAList___ARRAY___", in, c));
}

TEST(OMSOFxTest, InstantiateCanBeMadeToFail) {
    // A marker that is never dereferenced: it shows that a failed instantiate does not write to
    // the pointer.
    OMSOFx* fx = reinterpret_cast<OMSOFx*>(0x1);
    OMSOFx::setFailInstantiate(true);
    EXPECT_NE(0, OMSOFx::instantiate(fx, 0));
    EXPECT_EQ(reinterpret_cast<OMSOFx*>(0x1), fx);
    // The switch is cleared before the configuration value is tried, so that the second failure
    // comes from that value alone.
    OMSOFx::setFailInstantiate(false);

    OMPlatformInfo::setValue("OMSOHost", "FailOMSOFxInstantiate", "1");
    EXPECT_NE(0, OMSOFx::instantiate(fx, 0));
    OMPlatformInfo::removeValue("OMSOHost", "FailOMSOFxInstantiate");

    fx = nullptr;
    ASSERT_EQ(0, OMSOFx::instantiate(fx, 0));
    ASSERT_NE(nullptr, fx);
    char* work = nullptr;
    long long workLen = 0;
    EXPECT_EQ(0, fx->setBuffer(&work, &workLen));
    delete fx;
}

// Appending null adds nothing, while assigning null empties the buffer. Assigning new text also
// rewinds: the offset stands at 3 before "xy" is assigned and at 0 after it.
TEST(OMSOBufferTest, AssignmentAppendAndReadOffset) {
    OMSOBuffer b;
    EXPECT_EQ(0u, b.getLength());
    EXPECT_STREQ("", b.getData());
    b.append("abc");
    b.append(nullptr);
    b.setReadOffset(2);
    EXPECT_EQ(2u, b.getReadOffset());
    b.setReadOffset(100);  // past the end stands at the end
    EXPECT_EQ(3u, b.getReadOffset());
    b = "xy";
    EXPECT_EQ("xy", b.getBufferString());
    EXPECT_EQ(0u, b.getReadOffset());
    b = nullptr;
    EXPECT_EQ(0u, b.getLength());
}

}  // namespace
