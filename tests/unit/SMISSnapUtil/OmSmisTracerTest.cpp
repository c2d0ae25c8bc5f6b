/*
 * Checks the records OmSmisTracer leaves in the host log. Each test opens an OMSO::LogCapture
 * before it traces, then reads the records back and compares their text and, where it matters,
 * their level, source and tag. Attaching an OMSO::HostSnapInfo with SetSnapInfo turns the lines to
 * that descriptor, whose own log lines and error fields are then checked too. The last test has
 * several threads trace into one capture.
 */
#include "OmSmisTracer.h"

#include <host/HostLog.h>
#include <host/SnapInfo.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TextCase {
    std::string text;      // the argument of the format "%s"
    std::string expected;  // what reaches the log
};

TEST(OmSmisTracerTest, TextIsCutAndLosesOneTrailingNewline) {
    // 5000 characters come back as the first 4095. A lone newline still makes one record, with
    // empty text, and the conversions in the last row arrive as written because they are an
    // argument, not the format.
    const std::vector<TextCase> cases = {
        {std::string(5000, 'a'), std::string(4095, 'a')},
        {"x\n", "x"},
        {"x\n\n", "x\n"},
        {"", ""},
        {"\n", ""},
        {"%d %s %n", "%d %s %n"},
    };
    for (const TextCase& c : cases) {
        OMSO::LogCapture cap;
        OmSmisTracer tracer;
        tracer.DEBUG_TRACE("SMIS::Test", "%s", c.text.c_str());
        auto r = cap.records();
        ASSERT_EQ(1u, r.size()) << c.text.substr(0, 20);
        EXPECT_EQ(c.expected, r[0].text);
    }
}

TEST(OmSmisTracerTest, FormatArgumentsAreFormattedOnce) {
    OMSO::LogCapture cap;
    OmSmisTracer tracer;
    // The %s argument holds conversions of its own: a second formatting pass would look for
    // arguments that were never passed.
    tracer.DEBUG_TRACE_NORMAL("SMIS::Test", "value %d of [%s]", 7, "%d %s");
    ASSERT_EQ(1u, cap.records().size());
    EXPECT_EQ("value 7 of [%d %s]", cap.records()[0].text);
}

struct LevelCase {
    bool error;
    bool descriptor;
    std::string source;
    int level;
    std::string text;
};

TEST(OmSmisTracerTest, LinesGoToTheDescriptorOrTheHostDebugLog) {
    const std::vector<LevelCase> cases = {
        {true, true, "snap", 2, "F: T"},
        {false, true, "snap", 0, "F: T"},
        {true, false, "debug", -1, "T"},
        {false, false, "debug", 1, "T"},
    };
    for (const LevelCase& c : cases) {
        OMSO::HostSnapInfo snap("snap1");
        OMSO::LogCapture cap;
        OmSmisTracer tracer;
        if (c.descriptor) tracer.SetSnapInfo(&snap);
        if (c.error)
            tracer.DEBUG_TRACE("F", "T\n");
        else
            tracer.DEBUG_TRACE_NORMAL("F", "T");
        auto r = cap.records();
        ASSERT_EQ(1u, r.size()) << cap.dump();
        EXPECT_EQ(c.source, r[0].source);
        EXPECT_EQ(c.level, r[0].level);
        EXPECT_EQ("F", r[0].tag);
        EXPECT_EQ(c.text, r[0].text);
        EXPECT_EQ(c.descriptor ? 1u : 0u, snap.logLines().size());
    }
}

TEST(OmSmisTracerTest, SetErrorReachesOnlyAnAttachedDescriptor) {
    OMSO::HostSnapInfo snap("snap1");
    {
        OMSO::LogCapture cap;
        OmSmisTracer tracer;
        tracer.DEBUG_SET_ERROR(OM_SMIS_ERR_UNAUTHORIZED, "HTTP Error (401 Unauthorized)");
        EXPECT_EQ(0u, cap.records().size());
        EXPECT_FALSE(tracer.GetErrorFlag());
    }
    OMSO::LogCapture cap;
    OmSmisTracer tracer;
    tracer.SetSnapInfo(&snap);
    // The message ends in "%s", so it must reach the log and the descriptor as data, never as a
    // format.
    tracer.DEBUG_SET_ERROR(60555, "HTTP Error (401 Unauthorized) 100%s");
    auto r = cap.records();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(2, r[0].level);
    EXPECT_EQ("HTTP Error (401 Unauthorized) 100%s", r[0].text);
    EXPECT_EQ(60555, snap.errorCode());
    EXPECT_EQ("HTTP Error (401 Unauthorized) 100%s", snap.errorText());
    // Reporting the error leaves the flag to the callers.
    EXPECT_FALSE(tracer.GetErrorFlag());
}

TEST(OmSmisTracerTest, ConcurrentTracesNeverMix) {
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    OMSO::LogCapture cap;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            OmSmisTracer tracer;
            // Bodies run from 1000 characters (thread 0) to 3100 (thread 7), below the 4095 cut,
            // so the line index at the end survives.
            const std::string body(1000 + t * 300, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) tracer.DEBUG_TRACE("SMIS::Thread", "%d:%s:%d", t, body.c_str(), i);
        });
    }
    for (auto& th : threads) th.join();
    auto r = cap.records();
    ASSERT_EQ(static_cast<size_t>(kThreads * kLines), r.size());
    for (const auto& rec : r) {
        // One character is read as the thread number, so kThreads must not exceed 10.
        const int t = rec.text[0] - '0';
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        const std::string body(1000 + t * 300, static_cast<char>('a' + t));
        const std::string prefix = std::to_string(t) + ":" + body + ":";
        ASSERT_EQ(0u, rec.text.compare(0, prefix.size(), prefix)) << rec.text.substr(0, 40);
        ASSERT_EQ(std::string::npos, rec.text.find_first_not_of("0123456789", prefix.size()));
    }
}

}  // namespace
