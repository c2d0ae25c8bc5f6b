#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestDir.h"
#include "host/EvDebug.h"
#include "host/HostLog.h"
#include "host/OMPlatformInfo.h"
#include "host/SnapInfo.h"

namespace {

void viaArgList(EvDebug& d, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    d.handleMsgEventDebug_NEW(4, "ScopeTag", 0, -1, 0, nullptr, fmt, ap);
    va_end(ap);
}

TEST(EvDebugTest, LinesAreCapturedWithLevelAndTag) {
    OMSO::LogCapture cap;
    EvDebug dbg(nullptr);
    dbg.DebugLvl("OMSYMAPIUtils::getNewDevices", 2, "Found new device after refresh [%s]", "/dev/sdd");
    dbg.Debug("WriteToFile", "Saving text to file [%s]", "/tmp/x.log");
    dbg.Error("WriteToFile", "Failed to open file [%s] Error [%s]", "/tmp/x.log", "denied");
    viaArgList(dbg, "[%s]", "Entering");
    auto r = cap.records();
    ASSERT_EQ(4u, r.size()) << cap.dump();
    EXPECT_EQ("debug", r[0].source);
    EXPECT_EQ(2, r[0].level);
    EXPECT_EQ("OMSYMAPIUtils::getNewDevices", r[0].tag);
    EXPECT_EQ("Found new device after refresh [/dev/sdd]", r[0].text);
    EXPECT_EQ(1, r[1].level);
    EXPECT_EQ(-1, r[2].level);
    EXPECT_EQ(4, r[3].level);
    EXPECT_EQ("[Entering]", r[3].text);
}

TEST(EvDebugTest, LinesGoToTheHostLogFile) {
    TestDir dir;
    OMPlatformInfo::setValue("EventManager", "dEVLOGDIR", dir.path() + "/");
    OMSO::HostLog::resetFile();
    EXPECT_EQ(dir.file("omsohost.log"), OMSO::HostLog::currentFile());
    EvEvent().DebugLvl("tag", -1, "two\nlines %d", 7);
    std::string text = TestDir::read(dir.file("omsohost.log"));
    EXPECT_NE(std::string::npos, text.find("ERROR")) << text;
    EXPECT_NE(std::string::npos, text.find("tag: two\\nlines 7\n")) << text;
    OMPlatformInfo::removeValue("EventManager", "dEVLOGDIR");
}

// The host log file holds host and user names: it is created 0640 whatever
// the umask allows beyond that, and a link planted at its path is not
// followed.
TEST(EvDebugTest, HostLogFileIsPrivateAndNeverFollowsALink) {
    TestDir dir;
    const mode_t oldMask = ::umask(0);
    OMSO::HostLog::setFile(dir.file("host.log"));
    EvEvent().DebugLvl("tag", 1, "first");
    ::umask(oldMask);
    struct stat st;
    ASSERT_EQ(0, ::stat(dir.file("host.log").c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);

    // A link planted where the log goes: nothing is written through it.
    const std::string target = dir.write("elsewhere", "untouched\n");
    ASSERT_EQ(0, ::symlink(target.c_str(), dir.file("linked.log").c_str()));
    OMSO::HostLog::setFile(dir.file("linked.log"));
    EvEvent().DebugLvl("tag", 1, "through the link");
    EXPECT_EQ("untouched\n", TestDir::read(target));

    // The same link planted after the file was opened is not followed either.
    ASSERT_EQ(0, ::unlink(dir.file("linked.log").c_str()));
    EvEvent().DebugLvl("tag", 1, "real file");
    EXPECT_NE(std::string::npos, TestDir::read(dir.file("linked.log")).find("real file"));
    ASSERT_EQ(0, ::rename(dir.file("linked.log").c_str(), dir.file("linked.log.1").c_str()));
    ASSERT_EQ(0, ::symlink(target.c_str(), dir.file("linked.log").c_str()));
    EvEvent().DebugLvl("tag", 1, "after the swap");
    EXPECT_EQ("untouched\n", TestDir::read(target));
    EXPECT_EQ(std::string::npos, TestDir::read(dir.file("linked.log.1")).find("after the swap"));
    OMSO::HostLog::resetFile();
}

// The file is kept open between lines and opened again when it is moved away
// (log rotation): later lines go to a new file at the path.
TEST(EvDebugTest, HostLogFileMovedAwayIsOpenedAgain) {
    TestDir dir;
    OMSO::HostLog::setFile(dir.file("host.log"));
    EvEvent().DebugLvl("tag", 1, "line one");
    EvEvent().DebugLvl("tag", 1, "line two");
    ASSERT_EQ(0, ::rename(dir.file("host.log").c_str(), dir.file("host.log.1").c_str()));
    EvEvent().DebugLvl("tag", 1, "line three");
    const std::string rotated = TestDir::read(dir.file("host.log.1"));
    const std::string current = TestDir::read(dir.file("host.log"));
    EXPECT_NE(std::string::npos, rotated.find("line one"));
    EXPECT_NE(std::string::npos, rotated.find("line two"));
    EXPECT_EQ(std::string::npos, rotated.find("line three"));
    EXPECT_NE(std::string::npos, current.find("line three")) << current;
    EXPECT_EQ(std::string::npos, current.find("line one"));
    OMSO::HostLog::resetFile();
}

TEST(EvDebugTest, DebugBreakRecordsCallsAndLogsOnlyWithMarker) {
    TestDir dir;
    OMSO::LogCapture cap;
    EvDebug::resetDebugBreakCalls();
    std::string marker = dir.file("SymmDebugSnap");
    EvEvent().debugBreak(marker.c_str(), nullptr, 0, 2, true);
    EXPECT_EQ(0u, cap.records().size());
    dir.write("SymmDebugSnap", "");
    EvEvent().debugBreak(marker.c_str(), "ReserveTargetRemote", 0, 2, true);
    auto calls = EvDebug::debugBreakCalls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("", calls[0].step);
    EXPECT_FALSE(calls[0].markerPresent);
    EXPECT_EQ("ReserveTargetRemote", calls[1].step);
    EXPECT_TRUE(calls[1].markerPresent);
    EXPECT_EQ(1u, cap.records().size());
    EXPECT_TRUE(cap.contains("ReserveTargetRemote"));
}

TEST(HostLogTest, VeryLongLinesAreCut) {
    OMSO::LogCapture cap;
    std::string big(OMSO::HostLog::kMaxLineLength + 10, 'y');
    EvDebug().Debug("t", "%s", big.c_str());
    ASSERT_EQ(1u, cap.records().size());
    EXPECT_EQ(OMSO::HostLog::kMaxLineLength + std::string("...[truncated]").size(), cap.records()[0].text.size());
}

// The production level drops the detail lines of both scales (descriptor
// level 0, debug level 1 and finer) and keeps the rest; no setting, "detail"
// or an unknown value keep everything. A change of the setting in-process is
// seen by the next line.
TEST(HostLogTest, ProductionLevelDropsDetailLinesOnly) {
    struct Case {
        const char* value;  // nullptr: not set
        std::vector<int> snapKept, debugKept;
    };
    const std::vector<Case> cases = {
        {nullptr, {0, 1, 2, -1}, {-1, 0, 1, 2, 4}},
        {"detail", {0, 1, 2, -1}, {-1, 0, 1, 2, 4}},
        {"production", {1, 2, -1}, {-1, 0}},
        {"PRODUCTION", {1, 2, -1}, {-1, 0}},
        {"verbose", {0, 1, 2, -1}, {-1, 0, 1, 2, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(not set)");
        if (c.value) OMPlatformInfo::setValue("OMSOHost", "LogLevel", c.value);
        else OMPlatformInfo::removeValue("OMSOHost", "LogLevel");
        OMSO::LogCapture cap;
        OMSO::HostSnapInfo snap("s1");
        for (int level : {0, 1, 2, -1}) snap.log(level, "SnapTag", "snap line %d", level);
        EvDebug dbg(nullptr);
        for (int level : {-1, 0, 1, 2, 4}) dbg.DebugLvl("DebugTag", level, "debug line %d", level);
        dbg.Debug("DebugTag", "plain debug");
        dbg.Error("DebugTag", "plain error");
        std::vector<int> snapKept, debugKept;
        for (const auto& r : cap.records()) {
            if (r.tag == "SnapTag") snapKept.push_back(r.level);
            if (r.tag == "DebugTag" && r.text.rfind("debug line", 0) == 0) debugKept.push_back(r.level);
        }
        EXPECT_EQ(c.snapKept, snapKept) << cap.dump();
        EXPECT_EQ(c.debugKept, debugKept) << cap.dump();
        EXPECT_EQ(c.debugKept.size() > 2, cap.contains("plain debug"));
        EXPECT_TRUE(cap.contains("plain error"));
        // What the descriptor keeps for the host follows the same rule.
        EXPECT_EQ(c.snapKept.size() == 4, snap.logContains("snap line 0"));
        EXPECT_TRUE(snap.logContains("snap line 2"));
        // An unknown value is reported.
        EXPECT_EQ(c.value && std::string(c.value) == "verbose", cap.contains("[OMSOHost/LogLevel] = [verbose]"));
    }
    OMPlatformInfo::removeValue("OMSOHost", "LogLevel");
}

}  // namespace
