// The map-driven words of "snaphost smis cmd" as a host uses them: smis-sim
// runs as a process of its own with the shipped fixtures, a job file names
// its LSI namespace as provider "lsi", snaphost runs one command per call
// with KEY=VALUE arguments, and `smis-sim ctl show` tells what the provider
// holds afterwards.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "SmisCmdFixture.h"

namespace {

const char kAspectLsi[] = "60080e500023c7340000";
const char kAspectData1[] = "60080e500023c73400000e9a4e5c1a01";

// Provider "lsi" (root/LsiArray13).
class SmisAspectCmdTest : public smiscmdtest::SmisCmdFixture {
protected:
    SmisAspectCmdTest()
        : SmisCmdFixture({"smis-aspect-cmd", "smis-aspect-admin", "Asp-Sm1s-Pw", {{"lsi", "root/LsiArray13"}}, "lsi"}) {}

    std::string Show() { return SmisCmdFixture::Show("root/LsiArray13"); }
};

TEST_F(SmisAspectCmdTest, MakesAnAspectAndDeletesItThroughItsSettings) {
    omtest::Result r = Smis(std::string("CreateSynchronizationAspect SystemName=") + kAspectLsi +
                            " Name=a1 SyncType=7 SourceElement=" + kAspectData1);
    ASSERT_EQ(0, r.rc) << r.out << r.err;
    std::istringstream lines(r.out);
    std::string result, state;
    std::getline(lines, result);
    std::getline(lines, state);
    EXPECT_EQ("result 0", result);
    EXPECT_EQ(0u, state.rfind("SettingsState=", 0)) << r.out;
    EXPECT_NE(std::string::npos, Show().find("aspect a1 class=LSISSI_PiT source=" + std::string(kAspectData1))) << Show();
    ASSERT_EQ(1u, m_smis.MethodCalls().size());

    // A value holding "=" keeps it; the list's aspects are deleted.
    r = Smis(std::string("ModifyListSettingsDefineState SystemName=") + kAspectLsi + " Operation=4 targetSyncData=a1 ElementNames=x=y");
    EXPECT_EQ(0, r.rc) << r.out << r.err;
    EXPECT_EQ("result 0\n", r.out);
    EXPECT_EQ(std::string::npos, Show().find("aspect a1"));
    const auto calls = m_smis.MethodCalls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_NE(std::string::npos, calls[1].dump().find("x=y")) << calls[1].dump();
}

// An argument that is no KEY=VALUE, or a key given twice, is refused before
// the provider is asked anything; too few entries is the command's own result.
TEST_F(SmisAspectCmdTest, RefusesArgumentsThatAreNoMapEntries) {
    for (const std::string& args : {std::string("SystemName=") + kAspectLsi + " SyncType=7 Name", std::string("=x Name=a SyncType=7"),
                                    std::string("Name=a Name=b SyncType=7")}) {
        SCOPED_TRACE(args);
        const omtest::Result r = Smis("CreateSynchronizationAspect " + args);
        EXPECT_NE(0, r.rc);
        EXPECT_EQ(std::string::npos, r.out.find("result"));
        EXPECT_TRUE(r.err.find("KEY=VALUE") != std::string::npos || r.err.find("given twice") != std::string::npos)
            << r.err;
    }
    const omtest::Result r = Smis(std::string("CreateSynchronizationAspect SystemName=") + kAspectLsi + " SyncType=7");
    EXPECT_EQ("result 650009\n", r.out);
    EXPECT_TRUE(m_smis.MethodCalls().empty());
}

// Provider "eternus" (root/eternus) with the ETERNUS population: two arrays
// behind one provider.
class SmisTwoArrayAspectCmdTest : public smiscmdtest::SmisCmdFixture {
protected:
    SmisTwoArrayAspectCmdTest()
        : SmisCmdFixture({"smis-two-aspect-cmd", "smis-two-admin", "Two-Sm1s-Pw", {{"eternus", "root/eternus"}},
                          "eternus", {"eternus/40-candidates.json"}}) {}
};

// An aspect of one name on both arrays: the settings command deletes the
// named array's, and once that is gone it finds none, sending nothing.
TEST_F(SmisTwoArrayAspectCmdTest, AnAspectNameOfBothArraysActsOnTheNamedArrayOnly) {
    const std::string first = "ET092DCU#4601234567", second = "ET103ACU#4612000001";
    const std::string firstSource = "600000E00D2A0000002A123400200000", secondSource = "600000E00D2B0000002B123402000000";
    for (const auto& [system, source] : {std::pair{first, firstSource}, std::pair{second, secondSource}}) {
        const omtest::Result r =
            Smis("CreateSynchronizationAspect SystemName='" + system + "' Name=daily SyncType=7 SourceElement=" + source);
        ASSERT_EQ(0u, r.out.rfind("result 0\n", 0)) << r.out << r.err << Log();
    }
    const std::string firstAspect = "aspect daily class=FUJITSU_PiT source=" + first + "##0020 ";
    const std::string secondAspect = "aspect daily class=FUJITSU_PiT source=" + second + "##0200 ";
    ASSERT_NE(std::string::npos, Show("root/eternus").find(secondAspect)) << Show("root/eternus");

    const std::string command = "ModifyListSettingsDefineState SystemName='" + second + "' Operation=4 targetSyncData=daily";
    omtest::Result r = Smis(command);
    EXPECT_EQ("result 0\n", r.out) << r.err << Log();
    std::string shown = Show("root/eternus");
    EXPECT_NE(std::string::npos, shown.find(firstAspect)) << shown;
    EXPECT_EQ(std::string::npos, shown.find(secondAspect)) << shown;
    EXPECT_EQ(3u, m_smis.MethodCalls().size());

    r = Smis(command);
    EXPECT_EQ("result 650015\n", r.out) << r.err;
    EXPECT_NE(std::string::npos, Show("root/eternus").find(firstAspect));
    EXPECT_EQ(3u, m_smis.MethodCalls().size());
}

}  // namespace
