/*
 * Checks the in-memory snapshot object and host utility that stand behind the SnapInfo interface.
 * Setters seed a HostSnapInfo with texts, numbers and flags, and getters copy them into buffers
 * owned by the caller, with a length that goes in as capacity and comes out as size. HostOSUtil is
 * given a batch of snapshots and passes a remote operation's request and answer through the
 * metadata of the first one. It also answers device, initiator and rescan calls from seeded lists.
 * Because lengths are overwritten by the calls, the tests set them again before reusing them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/HostLog.h"
#include "host/SnapInfo.h"

namespace {

using OMSO::HostOSUtil;
using OMSO::HostSnapInfo;
using OMSO::SnapInfo;

// Reads a metadata text as the remote-execution code does: ask the size,
// then fetch into a zeroed buffer of size + 1.
std::string fetchBlob(SnapInfo& s, int id, int* rc = nullptr) {
    unsigned int size = 0;
    // A null buffer turns the call into a size query. The size it gives does not count a
    // terminator.
    int r = s.getMetadataBlob(id, nullptr, &size);
    if (r != 0) {
        if (rc) *rc = r;
        // A marker rather than an empty text, because an empty text can be stored and must stay
        // distinguishable from an absent one.
        return "<absent>";
    }
    // The extra zero byte ends the text, so the copy need not write a terminator. An empty text
    // gives a buffer of one zero byte.
    std::vector<char> buf(size + 1, '\0');
    // The length passed is the bare text size, without the spare byte, and the call must accept
    // that as enough.
    unsigned int len = size;
    r = s.getMetadataBlob(id, buf.data(), &len);
    if (rc) *rc = r;
    EXPECT_EQ(size, len);
    // Built from a C string, so the result ends at the first zero byte.
    return std::string(buf.data());
}

TEST(HostSnapInfoTest, MetadataSizeQueryThenCopy) {
    HostSnapInfo s("snap1");
    std::string text = "<OMSYMAPIMapParams>\nline=1\n</OMSYMAPIMapParams>\n";
    s.setMetadataBlob(60, text.c_str());
    unsigned int size = 0;
    EXPECT_EQ(0, s.getMetadataBlob(60, nullptr, &size));
    EXPECT_EQ(text.size(), size);
    EXPECT_EQ(text, fetchBlob(s, 60));

    // A buffer too small for the text changes nothing.
    std::vector<char> small(10, 'z');
    // The buffer really has 10 bytes, but the declared 5 is what counts. Unlike getSnapName, this
    // refusal leaves the length alone instead of reporting the size needed.
    unsigned int len = 5;
    EXPECT_EQ(OMSO::kTooSmall, s.getMetadataBlob(60, small.data(), &len));
    EXPECT_EQ(5u, len);
    EXPECT_EQ('z', small[0]);

    // The signed-length form gives the same answers.
    int ilen = 0;
    EXPECT_EQ(0, s.getMetadataBlob(60, nullptr, &ilen));
    EXPECT_EQ(static_cast<int>(text.size()), ilen);

    // Absent: not found and size 0.
    size = 99;
    // The 99 set before shows that absence writes a 0 into the size, rather than leaving it
    // untouched.
    EXPECT_NE(0, s.getMetadataBlob(61, nullptr, &size));
    EXPECT_EQ(0u, size);
}

TEST(HostSnapInfoTest, BlobAndPlainMetadataShareOneStore) {
    HostSnapInfo s;
    s.setMetadata(0, "000197800123-00A1-00B2");
    EXPECT_EQ("000197800123-00A1-00B2", fetchBlob(s, 0));

    s.setMetadataBlob(90, "000197800123-00A1-42");
    char buf[64] = {0};
    // The plain form takes its length as a short, while the blob form has unsigned and int
    // overloads.
    short len = sizeof buf;
    EXPECT_EQ(0, s.getMetadata(90, buf, &len));
    EXPECT_STREQ("000197800123-00A1-42", buf);
    // The length comes back as the 20 characters of the text, without its terminator.
    EXPECT_EQ(20, len);

    // A null text clears, through either operation.
    s.setMetadataBlob(0, nullptr);
    len = sizeof buf;
    EXPECT_NE(0, s.getMetadata(0, buf, &len));
    s.setMetadata(90, nullptr);
    int rc = 0;
    EXPECT_EQ("<absent>", fetchBlob(s, 90, &rc));
    EXPECT_NE(0, rc);
    // An empty text is stored, not cleared.
    s.setMetadata(7, "");
    EXPECT_EQ("", fetchBlob(s, 7));
    // Entries 0 and 90 were cleared, so the empty text under 7 is the one that remains and is
    // counted.
    EXPECT_EQ(1u, s.allMetadata().size());
}

TEST(HostSnapInfoTest, ShortBuffersAreRefusedWithoutWriting) {
    HostSnapInfo s("a-long-snapshot-name");
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    short len = sizeof buf;
    EXPECT_EQ(OMSO::kTooSmall, s.getSnapName(buf, &len));
    // The name has 20 characters, so 21 bytes are needed with the terminator, and the short buffer
    // keeps its fill.
    EXPECT_EQ(21, len);
    EXPECT_EQ('x', buf[0]);
    // Here a null buffer is an error, not a size query as it is for getMetadataBlob.
    EXPECT_EQ(OMSO::kBadArgument, s.getSnapName(nullptr, &len));
    // Failures of the source path and ESX host id read as 1.
    len = sizeof buf;
    EXPECT_EQ(1, s.getSourcePath(buf, &len));
    EXPECT_EQ(1, s.getEsxHostId(buf, &len));
}

TEST(HostSnapInfoTest, SnapConfigValuesAbsentAndPresent) {
    HostSnapInfo s;
    s.setSnapConfigInt("SMCONFIG_NAME_USE_SMART_CLONE_SYMM", 1);
    s.setSnapConfigString("SMCONFIG_NAME_HOST_DEVICE_GROUP", "dg1");
    int v = -1;
    EXPECT_NE(0, s.getSnapConfigInt("SMCONFIG_NAME_USE_SMART_REVERT", &v));
    // An absent number leaves the caller's default in place, so callers can preset one.
    EXPECT_EQ(-1, v);
    EXPECT_EQ(0, s.getSnapConfigInt("SMCONFIG_NAME_USE_SMART_CLONE_SYMM", &v));
    EXPECT_EQ(1, v);

    char buf[1024] = {0};
    // One less than the buffer, so its last zero byte stays outside what the call may fill.
    int len = 1023;
    EXPECT_NE(0, s.getSnapConfigString("SMCONFIG_NAME_REMOTE_SNAP_MA", buf, &len));
    EXPECT_STREQ("", buf);
    len = 1023;
    EXPECT_EQ(0, s.getSnapConfigString("SMCONFIG_NAME_HOST_DEVICE_GROUP", buf, &len));
    EXPECT_STREQ("dg1", buf);
    EXPECT_EQ(3, len);

    int src = 0;
    // Numbers stored under an integer key follow the same rule: non-zero until set, then 0 with
    // the value.
    EXPECT_NE(0, s.getIntValue(33, &src));
    s.setIntValue(33, 4);
    EXPECT_EQ(0, s.getIntValue(33, &src));
    EXPECT_EQ(4, src);
}

TEST(HostSnapInfoTest, ArraySelectionAndCache) {
    HostSnapInfo s;
    s.setArrayInfo("000197800123", "{arrayId:000197800123,engineId:28,hostName:smis1}");
    // The cached mark is set separately from the array's text and is what the cache check below is
    // asked about.
    s.setArrayCached("000197800123", true);
    char buf[4096] = {0};
    short len = sizeof buf;
    EXPECT_NE(0, s.getArrayInfoText(buf, &len));  // nothing selected yet
    EXPECT_NE(0, s.selectArray("000197800999"));
    EXPECT_NE(0, s.checkArrayInfoCache("000197800999"));
    // The cache check names its array, so it works before any array has been selected.
    EXPECT_EQ(0, s.checkArrayInfoCache("000197800123"));
    // Selection decides which array's text getArrayInfoText returns, and the refused selection
    // above did not count as one.
    EXPECT_EQ(0, s.selectArray("000197800123"));
    len = sizeof buf;
    EXPECT_EQ(0, s.getArrayInfoText(buf, &len));
    EXPECT_STREQ("{arrayId:000197800123,engineId:28,hostName:smis1}", buf);
}

TEST(HostSnapInfoTest, StatusFlagsAndErrors) {
    HostSnapInfo s;
    s.setSnapFlags(0x10000);
    // Adds to the flags already set instead of replacing them: 0x10000 and 1 give 0x10001.
    s.addSnapFlags(1);
    EXPECT_EQ(0x10001, s.getSnapFlags());
    s.setSnapStatus(12);
    EXPECT_EQ(12, s.getSnapStatus());
    s.setSnapError(62003, "Failed to detect host initiators");
    EXPECT_EQ(62003, s.errorCode());
    // Code 0 with an empty text clears the error recorded before.
    s.setSnapError(0, "");
    EXPECT_EQ(0, s.errorCode());
    EXPECT_EQ("", s.errorText());
    s.setMappedPath("/dev/sdc");
    char buf[32];
    short len = sizeof buf;
    EXPECT_EQ(0, s.getMappedPath(buf, &len));
    EXPECT_STREQ("/dev/sdc", buf);
}

TEST(HostSnapInfoTest, LogLinesAreFormattedKeptAndCaptured) {
    OMSO::LogCapture cap;
    HostSnapInfo s("snapA");
    s.log(1, "omso_snapDevices_symm", "Beginning %s", "omso_snapDevices_symm");
    s.log(2, "OMSYMAPI::Sync", "SYMAPI - %s failed with error (%d)", "SymSync()", 38);
    const char* percent = "100% done";
    // A text holding a percent sign goes in as an argument, not as the format, and must come out
    // unchanged.
    s.log(0, "tag", "%s", percent);
    ASSERT_EQ(3u, s.logLines().size());
    EXPECT_EQ(2, s.logLines()[1].level);
    EXPECT_EQ("OMSYMAPI::Sync", s.logLines()[1].tag);
    EXPECT_EQ("SYMAPI - SymSync() failed with error (38)", s.logLines()[1].text);
    EXPECT_EQ("100% done", s.logLines()[2].text);
    EXPECT_TRUE(cap.contains("omso_snapDevices_symm", "Beginning omso_snapDevices_symm"));
    // The same three lines are kept by the snapshot and seen by the capture, which also records
    // the snapshot's name.
    ASSERT_EQ(3u, cap.records().size());
    EXPECT_EQ("snap", cap.records()[0].source);
    EXPECT_EQ("snapA", cap.records()[0].snap);
}

TEST(HostOSUtilTest, RemoteOperationHandsMetadataToTheRunnerAndCopiesTheAnswerBack) {
    HostSnapInfo first("s0"), second("s1");
    // The batch is an array of pointers to snapshots that belong to the test, so changes made by
    // the operation show up in them directly.
    SnapInfo* batch[] = {&first, &second};
    HostOSUtil os;
    os.setBatch(batch, 2);
    first.setMetadataBlob(91, "<OMSYMAPIContext>\n...");
    first.setMetadataBlob(61, "3");
    first.setMetadataBlob(60, "request\nwith=lines\n");
    OMSO::RemoteRequest seen;
    os.setRemoteRunner([&](const OMSO::RemoteRequest& r, std::string& answer) {
        // Copied so that the fields can be checked after the call has returned.
        seen = r;
        answer = "answer\ntext";
        return true;
    });
    ASSERT_TRUE(os.runRemoteOperation("proxyhost"));
    EXPECT_EQ("proxyhost", seen.host);
    EXPECT_EQ("<OMSYMAPIContext>\n...", seen.context);
    EXPECT_EQ("3", seen.type);
    EXPECT_EQ("request\nwith=lines\n", seen.request);
    // The answer takes the place of the request under 60 in the first snapshot, and the second one
    // receives nothing.
    EXPECT_EQ("answer\ntext", first.metadata(60).value_or("<absent>"));
    EXPECT_FALSE(second.metadata(60).has_value());
}

TEST(HostOSUtilTest, RemoteOperationFailuresLeaveTheRequestInPlace) {
    HostSnapInfo first;
    SnapInfo* batch[] = {&first};
    HostOSUtil os;
    os.setBatch(batch, 1);
    first.setMetadataBlob(91, "ctx");
    first.setMetadataBlob(61, "3");
    // No request (metadata 60): refused before any runner is asked.
    int calls = 0;
    // Writes an answer and still reports failure, so the test can show that this "x" does not
    // replace the request.
    os.setRemoteRunner([&](const OMSO::RemoteRequest&, std::string& a) {
        ++calls;
        a = "x";
        return false;
    });
    EXPECT_FALSE(os.runRemoteOperation("proxy"));
    EXPECT_EQ(0, calls);
    first.setMetadataBlob(60, "req");
    EXPECT_FALSE(os.runRemoteOperation("proxy"));  // the runner reports failure
    EXPECT_EQ(1, calls);
    EXPECT_EQ("req", first.metadata(60).value_or(""));
    HostOSUtil noRunner;
    noRunner.setBatch(batch, 1);
    // The batch now holds a full request, so the missing runner is what makes this fail.
    EXPECT_FALSE(noRunner.runRemoteOperation("proxy"));
    // A missing host name is refused as well, even with a runner and a request in place.
    EXPECT_FALSE(os.runRemoteOperation(nullptr));
}

TEST(HostOSUtilTest, DeviceListReportsTheSizeNeeded) {
    HostOSUtil os;
    os.setDeviceList("", {"/dev/sda", "/dev/sdb"});
    char small[4];
    // Two names of 8 characters, one separator and a terminator make 18. A positive result is the
    // size needed, 0 means the list was copied, and a negative one is a failure.
    EXPECT_EQ(18, os.getDeviceList(nullptr, nullptr, '|', sizeof small, small));
    char buf[18];
    EXPECT_EQ(0, os.getDeviceList(nullptr, nullptr, '|', sizeof buf, buf));
    EXPECT_STREQ("/dev/sda|/dev/sdb", buf);
    os.setDeviceListFails(true);
    EXPECT_LT(os.getDeviceList(nullptr, nullptr, '|', sizeof buf, buf), 0);
}

TEST(HostOSUtilTest, InitiatorsSizesThenNamesAndTypes) {
    HostOSUtil os;
    os.setInitiators({{"10000000c9aabbcc", 0}, {"iqn.1998-01.com.x", 1}});
    // The flag starts at 5 to show that the call itself writes the 0.
    short ns = 0, ts = 0, flag = 5;
    // Null buffers ask for the two sizes, which then serve as the capacities of the second call.
    ASSERT_TRUE(os.detectInitiators(nullptr, "000197800123", nullptr, &ns, nullptr, &ts, &flag));
    EXPECT_EQ(0, flag);
    std::vector<char> names(ns), types(ts);
    ASSERT_TRUE(os.detectInitiators(nullptr, "000197800123", names.data(), &ns, types.data(), &ts, &flag));
    EXPECT_STREQ("10000000c9aabbcc,iqn.1998-01.com.x", names.data());
    // Types are raw byte values, not digits, in the same order as the comma-separated names.
    EXPECT_EQ(0, types[0]);
    EXPECT_EQ(1, types[1]);
}

TEST(HostOSUtilTest, RescanRecordsItsArgumentsAndRemovesDevices) {
    HostOSUtil os;
    os.setDeviceList("", {"/dev/sda", "/dev/sdc"});
    // Both lists end with a null pointer, which is not recorded as an entry: one name in gives one
    // name back.
    const char* hbas[] = {"10000000c9aabbcc", nullptr};
    const char* remove[] = {"/dev/sdc", nullptr};
    EXPECT_TRUE(os.rescanBus(nullptr, hbas, remove));
    ASSERT_EQ(1u, os.rescanCalls().size());
    EXPECT_EQ(std::vector<std::string>{"10000000c9aabbcc"}, os.rescanCalls()[0].hbas);
    char buf[64];
    // The removal acts on the seeded device list, so a later listing no longer contains /dev/sdc.
    EXPECT_EQ(0, os.getDeviceList(nullptr, nullptr, '|', sizeof buf, buf));
    EXPECT_STREQ("/dev/sda", buf);
}

}  // namespace
