/*
 * Exercises the host's utility classes: string splitting, file access, error records, sleeping,
 * the critical section and the exception type. File and formatting failures are checked through
 * returned error records, while OmException is thrown and caught. The sleep tests share
 * process-wide state, namely a configuration value, an override, a hook and a call record, so they
 * set what they rely on and undo it at the end. The other tests work on local objects and
 * temporary folders.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <list>
#include <thread>

#include "TestDir.h"
#include "host/FXError.h"
#include "host/LuUtils.h"
#include "host/OMPlatformInfo.h"
#include "host/OmCriticalSection.h"
#include "host/OmException.h"

namespace {

using Items = std::vector<std::string>;

// Blanks around an unquoted token are trimmed, those inside quotes stay. With keepEmpty false,
// "a,,b" gives two tokens, yet a quoted empty token survives: "\"\",z" gives "" and "z". An escape
// at the very end of the text stands for itself, and an unclosed quote runs to the end.
TEST(CLuStringTest, TokenizeTable) {
    struct Case {
        const char* text;
        bool keepEmpty;
        Items expect;
    } cases[] = {
        {"", false, {}},
        {"a", false, {"a"}},
        {"a,b,c", false, {"a", "b", "c"}},
        {" a , b ", false, {"a", "b"}},
        {"a,,b", false, {"a", "b"}},
        {"a,,b", true, {"a", "", "b"}},
        {",", false, {}},
        {",", true, {"", ""}},
        {"a,", false, {"a"}},
        {"\"a,b\",c", false, {"a,b", "c"}},
        {"\" x \",y", false, {" x ", "y"}},
        {"\"\",z", false, {"", "z"}},
        {"a\\,b,c", false, {"a,b", "c"}},
        {"\"q\\\"uote\"", false, {"q\"uote"}},
        {"back\\\\slash", false, {"back\\slash"}},
        {"end\\", false, {"end\\"}},
        {"\"open,never closed", false, {"open,never closed"}},
        {"10000000c9aabbcc,10000000C9AABBCD", false, {"10000000c9aabbcc", "10000000C9AABBCD"}},
    };
    for (const auto& c : cases) {
        Items got;
        // The characters passed are the two quote marks, the escape and the separator, in that
        // order.
        int n = CLuString(c.text).Tokenize(got, '"', '"', '\\', ',', c.keepEmpty);
        EXPECT_EQ(c.expect, got) << "text [" << c.text << "] keepEmpty " << c.keepEmpty;
        EXPECT_EQ(static_cast<int>(c.expect.size()), n) << c.text;
    }
}

// The result counts the tokens added by this call, 2, and not the size of the list, 3, since what
// the list already held is kept.
TEST(CLuStringTest, TokenizeAppendsToAList) {
    std::list<std::string> out{"kept"};
    EXPECT_EQ(2, CLuString("x,y").Tokenize(out, '"', '"', '\\', ',', false));
    EXPECT_EQ((std::list<std::string>{"kept", "x", "y"}), out);
    EXPECT_STREQ("", CLuString().c_str());
    EXPECT_STREQ("", CLuString(static_cast<const char*>(nullptr)).c_str());
}

TEST(CLuFileTest, OpenWriteTruncateClose) {
    TestDir dir;
    std::string path = dir.write("netcnfg", "old line that is long\nsecond line\n");
    CLuFile f;
    ASSERT_FALSE(f.Open(path.c_str(), 2, 0).IsError());
    // An array rather than a pointer, so that sizeof gives the text's length; the 1 taken off
    // keeps the terminating NUL out of the file.
    const char line[] = "SYMAPI_SERVER  -  TCPIP  -  host  2707  NONSECURE";
    ASSERT_FALSE(f.Write(line, sizeof line - 1).IsError());
    ASSERT_FALSE(f.Truncate(-1).IsError());
    ASSERT_FALSE(f.Close().IsError());
    EXPECT_EQ(line, TestDir::read(path));
    EXPECT_FALSE(f.Close().IsError());  // closing twice is harmless
}

TEST(CLuFileTest, FailuresComeAsErrorRecords) {
    TestDir dir;
    CLuFile f;
    // Mode 2 is read and write without creation, so a missing path fails with ENOENT instead of
    // making a file.
    CLuError e = f.Open(dir.file("missing/none").c_str(), 2, 0);
    EXPECT_TRUE(e.IsError());
    EXPECT_EQ(ENOENT, e.GetErrorCode());
    EXPECT_NE(std::string::npos, std::string(e.AsString()).find("missing/none"));
    // The failed open left no file behind f, so both calls must report an error. The same object
    // is then opened again below.
    EXPECT_TRUE(f.Write("x", 1).IsError());
    EXPECT_TRUE(f.Truncate(-1).IsError());
    // Create with the flags of the text-file writer (O_WRONLY|O_CREAT).
    std::string p = dir.file("new.log");
    // 0x1ff is octal 0777, the permissions asked for before the umask applies.
    ASSERT_FALSE(f.Open(p.c_str(), 0x41, 0x1ff).IsError());
    EXPECT_FALSE(f.Write("abc", 3).IsError());
    f.Close();
    EXPECT_EQ("abc", TestDir::read(p));
    EXPECT_TRUE(CLuPath::Exists(p));
    EXPECT_FALSE(CLuPath::Exists(dir.file("nothing")));
    EXPECT_FALSE(CLuPath::Exists(static_cast<const char*>(nullptr)));
}

TEST(FXErrorTest, ErrorRecordsCarryCodeMessageAndLocation) {
    CLuError e = FXErrorUtil::ErrorErrNo(FX_CODE_LOCATION("LuUtils/LuLibrary"), 14, "Failed to load module %s:%s",
                                         "/x/libsymapi64.so", "not found");
    EXPECT_TRUE(e.IsError());
    EXPECT_EQ(14, e.GetErrorCode());
    EXPECT_STREQ("Failed to load module /x/libsymapi64.so:not found", e.AsString());
    EXPECT_EQ("LuUtils/LuLibrary", e.GetLocation().File());
    CLuError w = FXErrorUtil::ErrorWin32(FXCodeLocation("u", "f", 3), 87, "Module handle is NULL");
    EXPECT_EQ(CLuError::kWin32, w.GetKind());
    EXPECT_FALSE(CLuError::Success().IsError());
    EXPECT_EQ("libsymapi64.so", FXString::Format("lib%s.so", "symapi64"));
    // Long enough to show that Format sizes its result to the text and does not cut it at a fixed
    // buffer.
    std::string longText(5000, 'x');
    EXPECT_EQ(5000u, FXString::Format("%s", longText.c_str()).size());
}

TEST(HostSleepTest, VirtualSleepIsRecordedNotSlept) {
    // An override would win over the configuration value set next, so it is dropped first; the
    // reset then starts the record and the virtual clock afresh.
    OMSO::HostSleep::clearOverride();
    OMPlatformInfo::setValue("OMSOHost", "VirtualSleep", "1");
    OMSO::HostSleep::reset();
    std::atomic<unsigned> hooked{0};
    OMSO::HostSleep::setHook([&](unsigned ms) { hooked += ms; });
    auto start = std::chrono::steady_clock::now();
    LUSLEEP_InTeRnAl(3600 * 1000, "OMSYMAPISession.cpp", 120);
    LUSLEEP(30000);
    auto took = std::chrono::steady_clock::now() - start;
    // The two sleeps add up to 3,600,000 + 30,000 = 3,630,000 ms, over an hour. Finishing within
    // five seconds shows that neither was really slept.
    EXPECT_LT(took, std::chrono::seconds(5));
    auto calls = OMSO::HostSleep::calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(3600u * 1000, calls[0].milliseconds);
    EXPECT_EQ("OMSYMAPISession.cpp", calls[0].file);
    EXPECT_EQ(120, calls[0].line);
    EXPECT_EQ(30000u, calls[1].milliseconds);
    EXPECT_EQ(3630000ull, OMSO::HostSleep::virtualNowMs());
    EXPECT_EQ(3630000u, hooked.load());
    // The hook refers to the local counter, so it must be gone before this test returns.
    OMSO::HostSleep::setHook(nullptr);
    OMSO::HostSleep::reset();
    EXPECT_TRUE(OMSO::HostSleep::calls().empty());
    OMPlatformInfo::removeValue("OMSOHost", "VirtualSleep");
}

// Clearing the override does not mean "not virtual": it hands the decision back to the
// configuration, which is why the value is removed at the start.
TEST(HostSleepTest, OverrideWinsOverConfiguration) {
    OMPlatformInfo::removeValue("OMSOHost", "VirtualSleep");
    EXPECT_FALSE(OMSO::HostSleep::isVirtual());
    OMSO::HostSleep::setVirtual(true);
    EXPECT_TRUE(OMSO::HostSleep::isVirtual());
    OMSO::HostSleep::clearOverride();
    EXPECT_FALSE(OMSO::HostSleep::isVirtual());
}

TEST(OmCriticalSectionHTest, RecursiveForItsThreadExclusiveForOthers) {
    OmCriticalSectionH cs;
    ASSERT_TRUE(cs.enter(true));
    ASSERT_TRUE(cs.enter(true));  // same thread again
    // Starts true, so that the false checked below must come from the other thread. That thread
    // passes false to be turned away at once; if it waited, join() would hang, as this thread
    // still holds the section.
    bool otherGot = true;
    std::thread([&] { otherGot = cs.enter(false); }).join();
    EXPECT_FALSE(otherGot);
    // One leave for each enter: the section is free for another thread after the second.
    cs.leave();
    cs.leave();
    std::thread([&] {
        otherGot = cs.enter(false);
        if (otherGot) cs.leave();
    }).join();
    EXPECT_TRUE(otherGot);
}

TEST(OmExceptionTest, CarriesMessageAndOrigin) {
    try {
        throw OmException("OmSnapUtils::inquiry", "no such device", "OmSnapVMAX/OmSnapUtils", 42, -1);
    } catch (const OmException& e) {
        EXPECT_STREQ("no such device", e.getMessage());
        EXPECT_EQ(42, e.getLine());
        // what() joins the source unit and the line as "unit:line".
        EXPECT_NE(std::string::npos, std::string(e.what()).find("OmSnapVMAX/OmSnapUtils:42"));
    }
}

}  // namespace
