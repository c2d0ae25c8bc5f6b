/*
 * Checks how records become line-based text and how that text is read back. Ordinary tests go
 * through Codec, which wraps an instantiated codec and hands text to and fro, while the wire tests
 * go through RecordingCodec, whose writer logs each primitive call before doing the real work. The
 * wire tests compare that log and the tag lines with hand-written lists, so a change in field
 * order, key or primitive type shows up even when a round trip would still succeed. The last group
 * feeds altered, cut or foreign text to the reader and expects an error code. Sample values come
 * from fill.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "RecordSamples.h"
#include "host/OMSOFx.h"
#include "records/OMSOFxOMSYMAPIMsgs.h"
#include "records/OMSYMAPIDump.h"

using OMSO::OMSOBuffer;
using OMSO::OMSOFx;
using OMSO::VMAX::OMSOFxOMSYMAPIMsgs;
using OMSO::VMAX::OMSOFxOMSYMAPIMsgsImpl;

namespace {

using Call = std::pair<std::string, std::string>;  // (primitive, key)
using Calls = std::vector<Call>;

// A value writer that records every primitive call and then does the work.
class RecordingFx : public OMSOFx {
public:
    using OMSOFx::readUInt64;
    using OMSOFx::setBuffer;
    using OMSOFx::writeUInt64;

    // Calls are kept in the order made, with writing and reading apart, so one serialize followed
    // by one deserialize can be compared with the same expected list.
    Calls writes, reads;

    // The call is logged before the base class runs, so a primitive that then fails is still in
    // the list. The same holds for the other overrides.
    int writeBool(const bool* v, const char* k, OMSOBuffer& o) override {
        writes.emplace_back("bool", k);
        return OMSOFx::writeBool(v, k, o);
    }
    int writeInt32(const std::int32_t* v, const char* k, OMSOBuffer& o) override {
        writes.emplace_back("int32", k);
        return OMSOFx::writeInt32(v, k, o);
    }
    int writeUInt32(const std::uint32_t* v, const char* k, OMSOBuffer& o) override {
        writes.emplace_back("uint32", k);
        return OMSOFx::writeUInt32(v, k, o);
    }
    // Enumerations and list counts arrive here too, which is why the expected lists show "uint64"
    // for keys such as eSnapshotType and HBAList___ARRAY___.
    int writeUInt64(const unsigned long* v, const char* k, OMSOBuffer& o) override {
        writes.emplace_back("uint64", k);
        return OMSOFx::writeUInt64(v, k, o);
    }
    int writeString(const char* v, const char* k, OMSOBuffer& o) override {
        writes.emplace_back("text", k);
        return OMSOFx::writeString(v, k, o);
    }
    int readBool(const char* k, OMSOBuffer& i, bool& d) override {
        reads.emplace_back("bool", k);
        return OMSOFx::readBool(k, i, d);
    }
    int readInt32(const char* k, OMSOBuffer& i, std::int32_t& d) override {
        reads.emplace_back("int32", k);
        return OMSOFx::readInt32(k, i, d);
    }
    int readUInt32(const char* k, OMSOBuffer& i, std::uint32_t& d) override {
        reads.emplace_back("uint32", k);
        return OMSOFx::readUInt32(k, i, d);
    }
    int readUInt64(const char* k, OMSOBuffer& i, unsigned long& d) override {
        reads.emplace_back("uint64", k);
        return OMSOFx::readUInt64(k, i, d);
    }
    int readString(const char* k, OMSOBuffer& i, std::string& d) override {
        reads.emplace_back("text", k);
        return OMSOFx::readString(k, i, d);
    }
};

// Owns one codec made by instantiate. No conversion buffer is set here; a test that wants named
// opening lines has to set one itself.
struct Codec {
    std::unique_ptr<OMSOFxOMSYMAPIMsgs> codec;
    Codec() {
        OMSOFxOMSYMAPIMsgs* c = nullptr;
        EXPECT_EQ(OMSOFxOMSYMAPIMsgs::instantiate(c, 0), 0);
        codec.reset(c);
    }
    // Serializing is expected to succeed, so the result code is checked here and only the text is
    // returned. With the default empty name the outer block gets its plain opening line.
    template <class T>
    std::string write(const T& rec, const char* name = "") {
        OMSOBuffer nameBuf(name), out;
        EXPECT_EQ(codec->serialize(rec, nameBuf, out), 0);
        return out.getBufferString();
    }
    // The result code is returned unchecked because many tests expect a particular failure. Fields
    // are read into rec as it stands, so a caller can preset values and see which ones were
    // overwritten.
    template <class T>
    int read(const std::string& text, T& rec) {
        OMSOBuffer in(text.c_str());
        return codec->deserialize(in, rec);
    }
};

// Keeps its own pointer to the writer it hands to the codec, so a test can look at the logged
// calls after serialize and deserialize have run.
struct RecordingCodec {
    RecordingFx* fx = new RecordingFx;
    OMSOFxOMSYMAPIMsgsImpl codec;
    RecordingCodec() { codec.setOMSOFxObject(fx); }
};

// ---------------------------------------------------------------------------

template <class T>
void roundTrip(const char* name) {
    // The type name is added to failure messages, since many record types share this body.
    SCOPED_TRACE(name);
    T rec;
    fill(rec, 3);
    Codec c;
    const std::string text = c.write(rec);
    T back;
    ASSERT_EQ(c.read(text, back), 0);
    EXPECT_TRUE(back == rec);
    // Reading consumed exactly the block.
    OMSOBuffer in(text.c_str());
    // Codec::read hides its buffer, so the text is read a second time through a local one whose
    // offset can be checked. An offset short of text.size() would mean the closing line was left
    // unread, which would put the next read from the same buffer out of step.
    T again;
    ASSERT_EQ(c.codec->deserialize(in, again), 0);
    EXPECT_EQ(in.getReadOffset(), text.size());
}

// The type list macro applies OM_RT to each type it lists, so a type added to that list is covered
// here without another edit. #T turns the type into the trace name.
TEST(Codec, EveryRecordTypeRoundTripsFieldForField) {
#define OM_RT(T) roundTrip<T>(#T);
    OMSYMAPI_MSG_RECORD_TYPES(OM_RT)
#undef OM_RT
}

// ---------------------------------------------------------------------------

Calls header() {
    // The nine calls made for the header block, in wire order. The six from bReserveField1 on also
    // appear by themselves at the end of other blocks.
    return {{"uint32", "uiMsgVersion"}, {"int32", "nErrorCode"}, {"text", "sErrorString"},
            {"bool", "bReserveField1"}, {"bool", "bReserveField2"}, {"int32", "nReserveField1"},
            {"int32", "nReserveField2"}, {"text", "sReserveField1"}, {"text", "sReserveField2"}};
}
// Skips the first three header calls, uiMsgVersion, nErrorCode and sErrorString, and keeps the six
// reserve fields. Inserting a field near the front of header() means changing this offset as well.
Calls reserve() {
    Calls h = header();
    return Calls(h.begin() + 3, h.end());
}
// Lets expected sequences be built from parts. The left side is taken by value, so appending to it
// leaves the caller's list as it was.
Calls operator+(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Keeps only lines that start with '<', in order. Field lines start with their key and drop out,
// which leaves the nesting of the blocks.
std::vector<std::string> tagLines(const std::string& text) {
    std::vector<std::string> tags;
    std::istringstream s(text);
    std::string line;
    while (std::getline(s, line)) {
        if (!line.empty() && line[0] == '<') {
            tags.push_back(line);
        }
    }
    return tags;
}

// Compares reads with the same list as writes: reading must ask for each key once per write, in
// the same order and with the same primitive. Block tags are not primitive calls, so they are
// checked separately through tagLines.
template <class T>
void expectWire(const T& rec, const Calls& calls, const std::vector<std::string>& tags) {
    RecordingCodec rc;
    OMSOBuffer name, out;
    ASSERT_EQ(rc.codec.serialize(rec, name, out), 0);
    EXPECT_EQ(rc.fx->writes, calls);
    EXPECT_EQ(tagLines(out.getBufferString()), tags);
    T back;
    OMSOBuffer in(out.getBufferString().c_str());
    ASSERT_EQ(rc.codec.deserialize(in, back), 0);
    EXPECT_EQ(rc.fx->reads, calls);
}

TEST(CodecWire, ContextPrimitivesKeysAndTags) {
    _OMSYMAPIContext c;
    c.sSMISPwd = "pw";
    expectWire(c,
               header() + Calls{{"uint64", "eSnapshotType"}, {"text", "sSymmId"},
                                {"text", "sSMISHost"}, {"text", "sSMISUser"},
                                {"text", "sSMISPwd"}, {"text", "sRemoteSymmId"},
                                {"bool", "bUseSRDF"}, {"bool", "bActivateBothSides"},
                                {"bool", "bForceCheckpointInSnapPhase"},
                                {"bool", "bPreventDGChanges"}, {"uint32", "uiSMISPort"},
                                {"bool", "bUseSSL"}},
               {"<OMSYMAPIContext>", "<VMAXMsgHdr>", "</VMAXMsgHdr>", "</OMSYMAPIContext>"});
}

// Two HBAs give one count call and then one text call per element. The two port groups match the
// resize to 2, and the nested path has its own HBAList with a count of 1. The two reserve groups
// at the end belong to the path and then to the outer record.
TEST(CodecWire, MapParamsWithNestedPathAndDirectorPorts) {
    _OMSYMAPIMapParams m;
    m.sTargetDevName = "0A1B";
    m.HBAList = {"h1", "h2"};
    m.path.dirPortList.resize(2);
    m.path.HBAList = {"h3"};
    const Calls port = {{"uint32", "uiDirNo"}, {"uint32", "uiPortNo"}, {"uint64", "dirType"}};
    expectWire(m,
               header() + Calls{{"text", "sTargetDevName"}, {"uint64", "HBAList___ARRAY___"},
                                {"text", "HBAList"}, {"text", "HBAList"},
                                {"text", "sPhysicalName"}, {"uint64", "dirPortList___ARRAY___"}} +
                   port + port + Calls{{"uint64", "HBAList___ARRAY___"}, {"text", "HBAList"}} +
                   reserve() + reserve(),
               {"<OMSYMAPIMapParams>", "<VMAXMsgHdr>", "</VMAXMsgHdr>", "<OMSYMAPIPath>",
                "<OMSYMAPIDirPortInfo>", "</OMSYMAPIDirPortInfo>", "<OMSYMAPIDirPortInfo>",
                "</OMSYMAPIDirPortInfo>", "</OMSYMAPIPath>", "</OMSYMAPIMapParams>"});
}

// This record has no header block, so the list starts directly with sDevName. Lists left empty
// still write their count, which is why several ___ARRAY___ keys stand without an element after
// them, while the two Snap flags give one count and two elements.
TEST(CodecWire, DevInfoWithPathsSpousesSrdfAndMeta) {
    _OMSYMAPIDevInfo d;
    d.paths.resize(1);
    d.spouseDevicesBCV = {"a"};
    d.spouseDeviceStatesBCV = {OMSYMAPI_BCVSTATE_SYNC};
    d.spouseDeviceStateFlagsSnap = {OMSYMAPI_SNAPSTATEFLAG_SNAP, OMSYMAPI_SNAPSTATEFLAG_VPSNAP};
    // The single path is default constructed, so both of its lists add a count and no elements.
    const Calls path = {{"text", "sPhysicalName"}, {"uint64", "dirPortList___ARRAY___"},
                        {"uint64", "HBAList___ARRAY___"}};
    // The order here is the wire order. One reserve group follows the path, one follows the RDF
    // fields with the RDFA block inside them, and the last two close the meta block and the device
    // itself.
    const Calls expected =
        Calls{{"text", "sDevName"}, {"text", "sSymDevWWN"}, {"text", "sGroupName"},
              {"text", "sLogicalDevName"}, {"uint64", "eDevConfig"}, {"uint32", "uiCylCount"},
              {"uint64", "eDevStatus"}, {"uint32", "uiScsiLun"}, {"uint64", "eLogicalDevType"},
              {"uint64", "paths___ARRAY___"}} +
        path + reserve() +
        Calls{{"uint64", "spouseDevicesBCV___ARRAY___"}, {"text", "spouseDevicesBCV"},
              {"uint64", "spouseDeviceGroupsBCV___ARRAY___"},
              {"uint64", "spouseDeviceStatesBCV___ARRAY___"}, {"uint64", "spouseDeviceStatesBCV"},
              {"uint64", "spouseDeviceStateFlagsBCV___ARRAY___"},
              {"uint64", "spouseDevicesSnap___ARRAY___"},
              {"uint64", "spouseDeviceGroupsSnap___ARRAY___"},
              {"uint64", "spouseDeviceStatesSnap___ARRAY___"},
              {"uint64", "spouseDeviceStateFlagsSnap___ARRAY___"},
              {"uint64", "spouseDeviceStateFlagsSnap"}, {"uint64", "spouseDeviceStateFlagsSnap"},
              {"text", "sRemoteSymmId"}, {"text", "sRemoteSymDevName"}, {"int32", "nRAGrpNO"},
              {"uint64", "eRDFType"}, {"uint64", "eRDFMode"}, {"uint64", "eRDFpairState"},
              {"uint32", "nSessionNumber"}, {"uint32", "nCycleNumber"},
              {"uint32", "nDevUncommittedTracks"}, {"uint32", "nR1ToR2LagTime"},
              {"uint32", "nAvgCycleTime"}, {"uint32", "nMinCycleTime"},
              {"uint32", "nDurationOfLastCycle"}, {"uint64", "eConsistencyProtection"},
              {"uint64", "eRDFAFlags"}} +
        reserve() +
        Calls{{"uint64", "eMetaType"}, {"uint64", "eMetaConfig"},
              {"uint32", "uiMetaHeadCapacityBlocks"}, {"uint32", "uiMetaHeadCapacityCylinders"},
              {"uint64", "ulMetaDevCapacity"}, {"uint32", "uiNumMetaMembers"},
              {"uint32", "uiStripeSize"}} +
        reserve() + reserve();
    expectWire(d, expected,
               {"<OMSYMAPIDevInfo>", "<OMSYMAPIPath>", "</OMSYMAPIPath>", "<OMSYMAPIRDFInfo>",
                "<OMSYMAPIRDFAInfo>", "</OMSYMAPIRDFAInfo>", "</OMSYMAPIRDFInfo>",
                "<OMSYMAPIMetaInfo>", "</OMSYMAPIMetaInfo>", "</OMSYMAPIDevInfo>"});
}

TEST(CodecWire, UnmapRequestIsLaidOutLineByLine) {
    _OMSYMAPIUnmapParams u;
    u.hdr.nErrorCode = -1;
    u.hdr.sErrorString = "Default error";
    u.sTargetDevName = "0A1B";
    Codec c;
    // Fixes the exact text, including line ends and the final newline. The version 1606231405 is
    // 0x5FBD256D, which the record holds without the test setting it. The reserve fields appear
    // twice, once inside the header block and once for the record itself.
    EXPECT_EQ(c.write(u),
              "<OMSYMAPIUnmapParams>\n<VMAXMsgHdr>\nuiMsgVersion=1606231405\nnErrorCode=-1\n"
              "sErrorString=Default error\nbReserveField1=0\nbReserveField2=0\nnReserveField1=0\n"
              "nReserveField2=0\nsReserveField1=\nsReserveField2=\n</VMAXMsgHdr>\n"
              "sTargetDevName=0A1B\nbReserveField1=0\nbReserveField2=0\nnReserveField1=0\n"
              "nReserveField2=0\nsReserveField1=\nsReserveField2=\n</OMSYMAPIUnmapParams>\n");
}

// ---------------------------------------------------------------------------

TEST(Codec, EnumerationMinusOneTravelsAsUnsigned32) {
    _OMSYMAPISyncParams p;
    p.eOMSyncType = static_cast<OMSYMAPISyncType>(-1);
    Codec c;
    const std::string text = c.write(p);
    // -1 as an unsigned 32-bit value is 2^32 - 1 = 4294967295; sign extension to 64 bits would
    // give a far larger number. The newlines on both sides make the search match the whole line.
    EXPECT_NE(text.find("\neOMSyncType=4294967295\n"), std::string::npos);
    _OMSYMAPISyncParams back;
    ASSERT_EQ(c.read(text, back), 0);
    EXPECT_EQ(back.eOMSyncType, -1);
}

TEST(Codec, EnumerationTakesTheLow32BitsOfAWiderValue) {
    _OMSYMAPISyncParams p;
    Codec c;
    std::string text = c.write(p);
    const std::string from = "\neOMSyncType=0\n";
    // The value 2^32 + 10 has 10 in its low 32 bits, and that is what the reader keeps without
    // reporting an error. If the searched line were absent, replace would throw, so the test
    // cannot pass on unaltered text.
    text.replace(text.find(from), from.size(), "\neOMSyncType=4294967306\n");  // 2^32 + 10
    _OMSYMAPISyncParams back;
    ASSERT_EQ(c.read(text, back), 0);
    EXPECT_EQ(back.eOMSyncType, 10);
}

TEST(Codec, HeaderVersionMismatchStopsRightAfterTheVersion) {
    // The expected version is 0x5FBD256D. One below gives 103 and one above gives 104. The ends of
    // the range show that the comparison is unsigned: 0xFFFFFFFF counts as newer, though as a
    // signed value it would be -1 and count as older.
    struct Case {
        std::uint32_t version;
        int result;
    } const cases[] = {{0x5FBD256C, 103}, {0x5FBD256E, 104}, {0, 103}, {0xFFFFFFFF, 104}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.version);
        _OMSYMAPISyncParams sent;
        fill(sent, 1);
        sent.hdr.uiMsgVersion = k.version;
        Codec c;
        const std::string text = c.write(sent);
        _OMSYMAPISyncParams back;
        // Values set beforehand show whether reading went on past the version; they must still be
        // there after the failure.
        back.eOMSyncType = OMSYMAPI_SYNCTYPE_BCV_DATA;
        back.sSyncRegKey = "untouched";
        OMSOBuffer in(text.c_str());
        EXPECT_EQ(c.codec->deserialize(in, back), k.result);
        EXPECT_EQ(back.hdr.uiMsgVersion, k.version);
        EXPECT_EQ(back.hdr.nErrorCode, 0);
        EXPECT_EQ(back.eOMSyncType, OMSYMAPI_SYNCTYPE_BCV_DATA);
        EXPECT_EQ(back.sSyncRegKey, "untouched");
        // The offset must be just past the version line, so nothing after it in the header or body
        // has been consumed.
        const std::string upTo = "uiMsgVersion=" + std::to_string(k.version) + "\n";
        EXPECT_EQ(in.getReadOffset(), text.find(upTo) + upTo.size());
    }
}

// Elements are appended one at a time, so a failure in the third leaves the first two in the list,
// and the element's own code, 103 or 104, is returned for the whole list. Callers must not take a
// non-empty list as a sign of success.
TEST(Codec, BadVersionInThirdElementKeepsTwoElements) {
    for (std::uint32_t bad : {0x5FBD256Cu, 0x5FBD256Eu}) {
        _OMSYMAPIDeleteCopyParamsList sent;
        fill(sent, 1);
        sent.paramsList[2].hdr.uiMsgVersion = bad;
        Codec c;
        _OMSYMAPIDeleteCopyParamsList back;
        EXPECT_EQ(c.read(c.write(sent), back), bad < OMSYMAPI_MSG_VERSION ? 103 : 104);
        ASSERT_EQ(back.paramsList.size(), 2u);
        EXPECT_TRUE(back.paramsList[1] == sent.paramsList[1]);
    }
}

// Reading appends to a list and does not clear it first. One element held plus three read gives 4,
// so sent element 2 ends up at index 3. A caller who reuses a record has to empty its lists before
// reading again.
TEST(Codec, ReadElementsFollowThoseAlreadyHeld) {
    _OMSYMAPISplitCopyParamsList sent;
    fill(sent, 1);
    Codec c;
    _OMSYMAPISplitCopyParamsList into;
    into.paramsList.resize(1);
    into.paramsList[0].sSourceDevName = "already";
    ASSERT_EQ(c.read(c.write(sent), into), 0);
    ASSERT_EQ(into.paramsList.size(), 4u);
    EXPECT_EQ(into.paramsList[0].sSourceDevName, "already");
    EXPECT_TRUE(into.paramsList[3] == sent.paramsList[2]);
}

TEST(Codec, NamedOpeningLineOnlyOnTheOuterBlock) {
    std::vector<char> conv(32767, '\0');
    Codec c;
    // The codec is given a raw pointer and a size, so conv is declared before the codec and
    // outlives it.
    c.codec->setConvBuffer(conv.data(), static_cast<std::int64_t>(conv.size()));
    _OMSYMAPIMapParams m;
    const auto tags = tagLines(c.write(m, "req"));
    ASSERT_GE(tags.size(), 3u);
    // Only the outermost block carries the request name. The nested header and path keep their
    // plain lines; index 2, skipped here, is the closing line of the header.
    EXPECT_EQ(tags[0], "<OMSYMAPIMapParams name=\"req\">");
    EXPECT_EQ(tags[1], "<VMAXMsgHdr>");
    EXPECT_EQ(tags[3], "<OMSYMAPIPath>");

    Codec noBuffer;  // conversion buffer never set: the plain line
    EXPECT_EQ(tagLines(noBuffer.write(m, "req"))[0], "<OMSYMAPIMapParams>");
}

TEST(Codec, NamedLineNeverOverrunsASmallConversionBuffer) {
    std::vector<char> conv(16 + 8, 'Z');  // 16 usable, 8 guard bytes
    Codec c;
    // The codec is told of 16 bytes although the vector has 24, so a write past the stated size
    // lands in the 'Z' bytes and is seen, without leaving the allocation.
    c.codec->setConvBuffer(conv.data(), 16);
    _OMSYMAPIUnmapParams u;
    const std::string text = c.write(u, "a-rather-long-request-name");
    for (size_t i = 16; i < conv.size(); ++i) {
        EXPECT_EQ(conv[i], 'Z');
    }
    // The first 15 characters of the opening line survive, which together with a terminating NUL
    // is exactly the 16 bytes given.
    EXPECT_EQ(text.compare(0, 15, "<OMSYMAPIUnmapP"), 0);
}

TEST(Codec, NulInsideATextCutsIt) {
    _OMSYMAPIUnmapParams u;
    // The length 11 counts 4 characters, the NUL and "hidden". Without it the string constructor
    // would itself stop at the NUL and the codec would have nothing to cut. Text reaches the
    // writer as a const char*, so what follows the NUL is lost.
    u.sTargetDevName = std::string("0A1B\0hidden", 11);
    Codec c;
    const std::string text = c.write(u);
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    _OMSYMAPIUnmapParams back;
    ASSERT_EQ(c.read(text, back), 0);
    EXPECT_EQ(back.sTargetDevName, "0A1B");
}

TEST(Codec, PasswordTravelsButIsNeverDumped) {
    _OMSYMAPIContext ctx;
    ctx.sSMISUser = "smis-admin";
    // The '=' and the newline are the characters that separate keys, values and lines in the text,
    // so this also shows that a value containing them comes back unchanged.
    ctx.sSMISPwd = "Pa55=word\n";
    Codec c;
    const std::string text = c.write(ctx);
    _OMSYMAPIContext back;
    ASSERT_EQ(c.read(text, back), 0);
    EXPECT_EQ(back.sSMISPwd, "Pa55=word\n");
    EXPECT_EQ(back.sSMISUser, "smis-admin");
    std::string dump;
    // The dump is made from the record that was read back, whose password and user were just shown
    // to be filled in. Their absence from the dump is therefore not due to empty fields.
    dumpContents(back, dump);
    EXPECT_EQ(dump.find("Pa55"), std::string::npos);
    EXPECT_EQ(dump.find("smis-admin"), std::string::npos);
}

TEST(Codec, InstantiateFailureLeavesThePointer) {
    // The switch is static and so shared by later tests. The checks use EXPECT, not ASSERT, so
    // that a failed check still reaches the line that turns it off.
    OMSOFx::setFailInstantiate(true);
    // This address is only compared, never dereferenced. A value other than null is needed to tell
    // an untouched pointer from one that was set to null.
    OMSOFxOMSYMAPIMsgs* sentinel = reinterpret_cast<OMSOFxOMSYMAPIMsgs*>(0x1);
    OMSOFxOMSYMAPIMsgs* out = sentinel;
    EXPECT_NE(OMSOFxOMSYMAPIMsgs::instantiate(out, 0), 0);
    EXPECT_EQ(out, sentinel);
    OMSOFx::setFailInstantiate(false);
}

TEST(Codec, CopiedCodecStartsWithoutWriterAndSaysSo) {
    RecordingCodec rc;
    // The source already has its writer set, yet the copy does not take it over. Both directions
    // must return an error until the copy is given a writer of its own.
    OMSOFxOMSYMAPIMsgsImpl copy(rc.codec);
    OMSOBuffer name, out;
    EXPECT_NE(copy.serialize(_OMSYMAPIUnmapParams(), name, out), 0);
    _OMSYMAPIUnmapParams u;
    OMSOBuffer in("<OMSYMAPIUnmapParams>\n");
    EXPECT_NE(copy.deserialize(in, u), 0);
}

// ---------------------------------------------------------------------------
// Untrusted input

TEST(CodecHostile, HugeListCountIsRefusedQuickly) {
    // The counts are 2^63, 2^64 - 1 and a million. The last would be a possible list size, but no
    // elements follow it in the text. Refusal must come before the list grows, hence the time
    // limit and the check that it is still empty.
    for (const char* count : {"9223372036854775808", "18446744073709551615", "1000000"}) {
        SCOPED_TRACE(count);
        _OMSYMAPICreateCopyParamsList sent;
        Codec c;
        std::string text = c.write(sent);
        const std::string from = "paramsList___ARRAY___=0\n";
        text.replace(text.find(from), from.size(), std::string("paramsList___ARRAY___=") + count + "\n");
        _OMSYMAPICreateCopyParamsList back;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(c.read(text, back), OMSOFX_MSGS_MALFORMED);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
        EXPECT_TRUE(back.paramsList.empty());
    }
}

TEST(CodecHostile, CountLargerThanTheElementsPresentFails) {
    _OMSYMAPIMapParams sent;
    sent.HBAList = {"a", "b"};
    Codec c;
    std::string text = c.write(sent);
    // Only the outer list has a count of 2; the path's own HBAList is empty. After "a" and "b" the
    // reader looks for a third element and meets the opening line of the path instead.
    const std::string from = "HBAList___ARRAY___=2\n";
    text.replace(text.find(from), from.size(), "HBAList___ARRAY___=3\n");
    _OMSYMAPIMapParams back;
    EXPECT_EQ(c.read(text, back), OMSOFX_MSGS_MALFORMED);
}

// Tries each proper prefix, from the empty text up to the one lacking only the final newline.
// Success on any of them would let a cut message pass as complete, with the remaining fields left
// at their defaults.
template <class T>
void everyTruncationFails(const char* name) {
    SCOPED_TRACE(name);
    T rec;
    fill(rec, 2);
    Codec c;
    const std::string text = c.write(rec);
    for (size_t cut = 0; cut < text.size(); ++cut) {
        T back;
        const int rc = c.read(text.substr(0, cut), back);
        ASSERT_NE(rc, 0) << "prefix of " << cut << " characters";
    }
}

TEST(CodecHostile, EveryTruncatedMessageIsAnError) {
    everyTruncationFails<_OMSYMAPIContext>("context");
    everyTruncationFails<_OMSYMAPIMapParams>("map");
    everyTruncationFails<_OMSYMAPIDeleteCopyParamsList>("delete list");
    everyTruncationFails<_OMSYMAPIDevInfo>("device");
    everyTruncationFails<_OMSYMAPICreateCopyParamsList>("create list");
}

TEST(CodecHostile, MisalignedOrForeignTextIsAnError) {
    Codec c;
    _OMSYMAPIContext ctx;
    const std::string good = c.write(ctx);
    // The plain opening line with its newline is 18 characters, so substr(18) leaves just the body
    // behind the named line. The last two entries keep the layout intact and change one value: 7
    // is no boolean, and -1 does not fit an unsigned field.
    const std::vector<std::string> bad = {
        "",
        "garbage",
        "<OMSYMAPIContext name=\"x\">\n" + good.substr(18),  // named line is not accepted
        good.substr(1),                                       // one character short in front
        "X" + good,                                           // one character too many
        c.write(_OMSYMAPIUnmapParams()),                      // another record type
        std::string(good).replace(good.find("bUseSRDF=0"), 10, "bUseSRDF=7"),
        std::string(good).replace(good.find("uiSMISPort=0"), 12, "uiSMISPort=-1"),
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        _OMSYMAPIContext back;
        // Only a nonzero result is required, because the entries fail at different points and need
        // not share one code.
        EXPECT_NE(c.read(bad[i], back), 0);
    }
}

}  // namespace
