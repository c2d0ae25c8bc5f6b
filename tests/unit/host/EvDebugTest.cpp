#include <gtest/gtest.h>

#include "TestDir.h"
#include "host/EvDebug.h"
#include "host/HostLog.h"
#include "host/OMPlatformInfo.h"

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

}  // namespace
