/*
 * Checks how host configuration values are stored, parsed and read back by section and name. A
 * value reaches the store from the file named by OMSO_HOST_CONFIG, from an explicit loadFile, or
 * from setValue, and typed getters on an OMPlatformInfo object then convert its text. The store is
 * reached through static functions and shared between objects, so an object made later sees what
 * was set earlier. Both the store and the environment outlive a single test, which is why the
 * fixture clears them around each one. Most checks fill an output with a marker first, so that a
 * refused read can be told from one that wrote something.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "TestDir.h"
#include "host/EvDebug.h"
#include "host/HostLog.h"
#include "host/OMPlatformInfo.h"

namespace {

// Gives each test an empty store, no configured file and a directory of its own for the files it
// writes.
class PlatformInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("OMSO_HOST_CONFIG");
        // Unsetting the variable alone would leave loaded values behind, and a reset alone would
        // let a later read take the named file again, so both are done.
        OMPlatformInfo::reset();
    }
    void TearDown() override {
        ::unsetenv("OMSO_HOST_CONFIG");
        OMPlatformInfo::reset();
    }
    TestDir dir;
};

// The getters report absence in two ways, false or 0 depending on the return type, and in both
// cases the caller's default must survive.
TEST_F(PlatformInfoTest, AbsentValuesLeaveEveryOutputUntouched) {
    OMPlatformInfo pi;
    int i = -1;
    std::string s = "preset";
    char buf[16] = "keep";
    // The length goes in as the buffer's capacity. An absent value must leave it at 16, not turn
    // it into 0.
    int len = sizeof buf;
    unsigned long ul = 77;
    unsigned int ui = 78;
    std::string d = "dir";
    EXPECT_FALSE(pi.getRegInt("~Hostmod", "nMissing", &i));
    EXPECT_EQ(0, pi.getString("~Hostmod", "sMissing", s));
    EXPECT_EQ(0, pi.getString("~Hostmod", "sMissing", buf, &len));
    EXPECT_EQ(0, pi.getNumber("Hostmod", "OM_MISSING", &ul));
    EXPECT_EQ(0, pi.getNumber("Hostmod", "OM_MISSING", &ui));
    EXPECT_FALSE(pi.getDirectory("EventManager", "dEVLOGDIR", d));
    EXPECT_EQ(-1, i);
    EXPECT_EQ("preset", s);
    EXPECT_STREQ("keep", buf);
    EXPECT_EQ(int(sizeof buf), len);
    EXPECT_EQ(77ul, ul);
    EXPECT_EQ(78u, ui);
    EXPECT_EQ("dir", d);
}

TEST_F(PlatformInfoTest, PresentValuesAreReadFromTheConfigurationFile) {
    std::string path = dir.write("host.ini",
                                 "# host configuration\n"
                                 "[~Hostmod]\n"
                                 "  nSymmRetry = 12  \n"
                                 "nZero=0\n"
                                 "nHex = 0x10\n"
                                 "sEmpty =\n"
                                 "sText = a = b ; c\n"
                                 "[~Hostmod/inst1]\n"
                                 "nSymmRetry = 3\n"
                                 "; another comment\n"
                                 "[EventManager]\n"
                                 "dEVLOGDIR = /var/log/omso/\n"
                                 "[Hostmod]\n"
                                 "OM_BIG = 4294967298\n");
    ::setenv("OMSO_HOST_CONFIG", path.c_str(), 1);
    // The variable is set before this object's first read, which is what makes the file's values
    // visible here.
    OMPlatformInfo pi;
    int i = -1;
    EXPECT_TRUE(pi.getRegInt("~Hostmod", "nSymmRetry", &i));
    EXPECT_EQ(12, i);
    EXPECT_TRUE(pi.getRegInt("~Hostmod", "nZero", &i));
    EXPECT_EQ(0, i);  // present with 0 is not absent
    // Put back to -1 because the previous read left 0, which could not be told from a refused
    // value stored as 0.
    i = -1;
    EXPECT_FALSE(pi.getRegInt("~Hostmod", "nHex", &i));  // host numbers are decimal
    EXPECT_EQ(-1, i);
    // The instance section "~Hostmod/inst1" is separate from "~Hostmod": the same name gives 3
    // here and 12 above.
    EXPECT_TRUE(pi.getRegInt(pi.getSectionName("Hostmod", "inst1").c_str(), "nSymmRetry", &i));
    EXPECT_EQ(3, i);

    std::string s = "preset";
    // A name with nothing after the "=" is present: the call returns non-zero and replaces
    // "preset" with an empty text.
    EXPECT_NE(0, pi.getString("~Hostmod", "sEmpty", s));
    EXPECT_EQ("", s);
    // The line is split at its first "=" and the blanks around the value are dropped. A later "="
    // or ";" belongs to the value, as ";" opens a comment at the start of a line but not here.
    EXPECT_NE(0, pi.getString("~Hostmod", "sText", s));
    EXPECT_EQ("a = b ; c", s);

    std::string d;
    // The directory reader drops the trailing slash, so "/var/log/omso/" in the file comes back as
    // "/var/log/omso".
    EXPECT_TRUE(pi.getDirectory("EventManager", "dEVLOGDIR", d));
    EXPECT_EQ("/var/log/omso", d);

    // The 32-bit reader keeps the low 32 bits of the 64-bit value.
    unsigned long ul = 0;
    unsigned int ui = 0;
    // 4294967298 is 2^32 + 2, so the unsigned int overload below yields 2. The full value needs an
    // unsigned long of 64 bits.
    EXPECT_NE(0, pi.getNumber("Hostmod", "OM_BIG", &ul));
    EXPECT_EQ(4294967298ul, ul);
    EXPECT_NE(0, pi.getNumber("Hostmod", "OM_BIG", &ui));
    EXPECT_EQ(2u, ui);
}

TEST_F(PlatformInfoTest, SectionNameOfHostmod) {
    OMPlatformInfo pi;
    EXPECT_EQ("~Hostmod", pi.getSectionName("Hostmod"));
    // An empty instance counts as no instance, so no trailing slash is added to the section name.
    EXPECT_EQ("~Hostmod", pi.getSectionName("Hostmod", ""));
    EXPECT_EQ("~Hostmod/inst1", pi.getSectionName("Hostmod", "inst1"));
}

TEST_F(PlatformInfoTest, BufferFormNeedsRoomForTextAndTerminator) {
    OMPlatformInfo::setValue("EventManager", "POWERPATH_INSTALL_DIR", "/opt/pp");
    OMPlatformInfo pi;
    // "/opt/pp" has 7 characters and needs 8 bytes with its terminator, so this buffer is exactly
    // one byte short.
    char small[7];
    // The fill shows that a refused call does not leave a truncated text behind.
    std::memset(small, 'x', sizeof small);
    int len = sizeof small;
    EXPECT_EQ(0, pi.getString("EventManager", "POWERPATH_INSTALL_DIR", small, &len));
    EXPECT_EQ(8, len);  // size needed
    EXPECT_EQ('x', small[0]);
    char big[8];
    // The length is both input and output, so it is set to the capacity again before the next
    // call.
    len = sizeof big;
    EXPECT_NE(0, pi.getString("EventManager", "POWERPATH_INSTALL_DIR", big, &len));
    EXPECT_STREQ("/opt/pp", big);
    // On success the length excludes the terminator, 7, whereas the refusal above reported 8 with
    // it.
    EXPECT_EQ(7, len);
}

TEST_F(PlatformInfoTest, ValueThatIsNotANumberReadsAsAbsentAndIsLogged) {
    // Created before the read, so that the line logged during the conversion is captured.
    OMSO::LogCapture cap;
    OMPlatformInfo::setValue("~Hostmod", "nBad", "12abc");
    OMPlatformInfo pi;
    int i = -1;
    EXPECT_FALSE(pi.getRegInt("~Hostmod", "nBad", &i));
    EXPECT_EQ(-1, i);
    EXPECT_TRUE(cap.contains("nBad")) << cap.dump();
}

// Host numbers are decimal whatever their leading zeros: "010" is ten, not
// eight, and "08" is eight, not absent.
TEST_F(PlatformInfoTest, NumbersAreDecimalWithLeadingZerosAllowed) {
    // The two readers have separate columns because they accept different texts. The int reader
    // takes a sign and stops at the int range, so 2147483648 is absent for it yet fits the
    // unsigned reader. The unsigned reader refuses a sign, even in "+7". The lowest int is written
    // as -2147483647 - 1 because 2147483648 is not an int literal.
    const struct {
        const char* text;
        bool intFound;
        int intValue;
        bool unsignedFound;
        unsigned long unsignedValue;
    } cases[] = {
        {"010", true, 10, true, 10},
        {"08", true, 8, true, 8},
        {"0300", true, 300, true, 300},
        {"0009", true, 9, true, 9},
        {"0", true, 0, true, 0},
        {"-010", true, -10, false, 0},
        {"+7", true, 7, false, 0},
        {"-2147483648", true, -2147483647 - 1, false, 0},
        {"2147483647", true, 2147483647, true, 2147483647ul},
        {"2147483648", false, 0, true, 2147483648ul},
        {"4294967295", false, 0, true, 4294967295ul},
        {"0x10", false, 0, false, 0},
        {"0X1F", false, 0, false, 0},
        {"1e3", false, 0, false, 0},
        {"12abc", false, 0, false, 0},
        {"1 2", false, 0, false, 0},
        {"-", false, 0, false, 0},
        {"+", false, 0, false, 0},
        {"--1", false, 0, false, 0},
        {"", false, 0, false, 0},
        {"99999999999999999999999", false, 0, false, 0},
    };
    OMPlatformInfo pi;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("value [") + c.text + "]");
        OMPlatformInfo::setValue("~Hostmod", "n", c.text);
        // This marker and the one below occur nowhere in the table, so an untouched output cannot
        // pass for a parsed 0.
        int i = -12345;
        EXPECT_EQ(c.intFound, pi.getRegInt("~Hostmod", "n", &i));
        EXPECT_EQ(c.intFound ? c.intValue : -12345, i);
        unsigned long ul = 12345;
        // This overload returns a number, so it is compared with 0 before being matched with the
        // bool column.
        EXPECT_EQ(c.unsignedFound, pi.getNumber("~Hostmod", "n", &ul) != 0);
        EXPECT_EQ(c.unsignedFound ? c.unsignedValue : 12345ul, ul);
    }
}

// The test-only switches of [OMSOHost] stay readable, but a configuration
// file that turns one on is reported with one warning line.
TEST_F(PlatformInfoTest, TestOnlySwitchesInAFileAreWarnedAboutOnce) {
    // The expected text holds the parsed number, so "01" is reported as 1. Two switches that are
    // on share one line, separated by a comma. A switch set to 0, or the same name in another
    // section, gives no warning.
    const struct {
        const char* content;
        const char* expected;  // nullptr: no warning
    } cases[] = {
        {"[OMSOHost]\nVirtualSleep = 1\n", "VirtualSleep = 1;"},
        {"[OMSOHost]\nFailOMSOFxInstantiate = 01\n", "FailOMSOFxInstantiate = 1;"},
        {"[OMSOHost]\nVirtualSleep = 1\nFailOMSOFxInstantiate = 1\n", "VirtualSleep = 1, FailOMSOFxInstantiate = 1;"},
        {"[OMSOHost]\nVirtualSleep = 0\nLogFile = /dev/null\n", nullptr},
        {"[~Hostmod]\nVirtualSleep = 1\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const std::string path = dir.write("host.ini", c.content);
        // Each content is loaded both ways, since the warning must not depend on how the file was
        // found.
        for (bool viaEnvironment : {false, true}) {
            SCOPED_TRACE(viaEnvironment ? "environment" : "loadFile");
            // Drops what the previous round loaded, and comes before the capture so that the
            // capture starts with this round.
            OMPlatformInfo::reset();
            OMSO::LogCapture cap;
            if (viaEnvironment) {
                ::setenv("OMSO_HOST_CONFIG", path.c_str(), 1);
                int v = 0;
                // The value itself is not checked here; the read is what brings in the file named
                // by the variable.
                OMPlatformInfo().getRegInt("OMSOHost", "VirtualSleep", &v);
            } else {
                ::unsetenv("OMSO_HOST_CONFIG");
                ASSERT_TRUE(OMPlatformInfo::loadFile(path));
            }
            // Two ordinary lines follow the load, so a warning repeated with each logged line
            // would raise the count above 1.
            EvEvent().DebugLvl("tag", 1, "first line");
            EvEvent().DebugLvl("tag", 1, "second line");
            const size_t n = cap.count("Test-only switches of the host layer are on in [OMSOHost]");
            if (c.expected == nullptr) {
                EXPECT_EQ(0u, n) << cap.dump();
                // Moves on to the other way of loading the same content, not to the next case.
                continue;
            }
            EXPECT_EQ(1u, n) << cap.dump();
            EXPECT_TRUE(cap.contains(c.expected)) << cap.dump();
            // The warning comes before the lines logged after the read.
            ASSERT_FALSE(cap.records().empty());
            EXPECT_EQ("OMPlatformInfo", cap.records().front().tag);
            EXPECT_EQ(-1, cap.records().front().level);
        }
    }
    // The switches still work.
    OMPlatformInfo::reset();
    ASSERT_TRUE(OMPlatformInfo::loadFile(dir.write("host.ini", "[OMSOHost]\nVirtualSleep = 1\n")));
    int v = 0;
    EXPECT_TRUE(OMPlatformInfo().getRegInt("OMSOHost", "VirtualSleep", &v));
    EXPECT_EQ(1, v);
}

TEST_F(PlatformInfoTest, InProcessValuesOverrideTheFileAndResetForgetsThem) {
    std::string path = dir.write("host.ini", "[~Hostmod]\nnA = 1\nnB = 2\n");
    ::setenv("OMSO_HOST_CONFIG", path.c_str(), 1);
    // Set before the first read, yet it still wins: the file's 1 for nA must not overwrite the 5
    // when the file is taken in.
    OMPlatformInfo::setValue("~Hostmod", "nA", "5");
    OMPlatformInfo pi;
    int a = 0, b = 0;
    EXPECT_TRUE(pi.getRegInt("~Hostmod", "nA", &a));
    EXPECT_TRUE(pi.getRegInt("~Hostmod", "nB", &b));
    EXPECT_EQ(5, a);
    EXPECT_EQ(2, b);
    // Removal also hides a value that came from the file, and the next read does not bring it
    // back.
    OMPlatformInfo::removeValue("~Hostmod", "nB");
    b = -1;
    EXPECT_FALSE(pi.getRegInt("~Hostmod", "nB", &b));
    // Reset forgets the override, while the variable still names the file, so nA falls back from 5
    // to the file's 1.
    OMPlatformInfo::reset();
    EXPECT_TRUE(pi.getRegInt("~Hostmod", "nA", &a));
    EXPECT_EQ(1, a);
}

TEST_F(PlatformInfoTest, MalformedFilesAreRefusedWithTheirLine) {
    struct Case {
        const char* content;
        const char* expect;
    } cases[] = {
        {"nA = 1\n", "outside of any [section]"},
        {"[~Hostmod\nnA = 1\n", ":1: malformed section header"},
        {"[~Hostmod]\njust text\n", ":2: expected 'name = value'"},
        {"[~Hostmod]\n = 3\n", ":2: empty value name"},
        {"[]\n", "malformed section header"},
    };
    // Stored before the refused loads, so the last check can show that none of them disturbed it.
    OMPlatformInfo::setValue("~Hostmod", "nKeep", "9");
    for (const auto& c : cases) {
        std::string path = dir.write("bad.ini", c.content);
        std::string error;
        EXPECT_FALSE(OMPlatformInfo::loadFile(path, &error)) << c.content;
        EXPECT_NE(std::string::npos, error.find(c.expect)) << error;
    }
    std::string error;
    EXPECT_FALSE(OMPlatformInfo::loadFile(dir.file("missing.ini"), &error));
    EXPECT_NE(std::string::npos, error.find("cannot read")) << error;
    // The value alone is one character over the limit, so the line is too long however its name
    // and "=" are counted.
    std::string big = "[S]\nv = " + std::string(OMPlatformInfo::kMaxLineLength + 1, 'x') + "\n";
    EXPECT_FALSE(OMPlatformInfo::loadFile(dir.write("long.ini", big), &error));
    // A refused file leaves the store as it was.
    int keep = 0;
    EXPECT_TRUE(OMPlatformInfo().getRegInt("~Hostmod", "nKeep", &keep));
    EXPECT_EQ(9, keep);
}

}  // namespace
