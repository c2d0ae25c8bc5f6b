// The ETERNUS candidate words of "snaphost smis cmd" as a host uses them:
// smis-sim runs as a process of its own with the shipped fixtures, the
// ETERNUS population is loaded into it with `smis-sim ctl load`, a job file
// names it as provider "eternus" (root/eternus), and snaphost runs one
// command per call.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "EternusScene.h"
#include "SmisCmdFixture.h"

namespace {

namespace scene = eternusscene;

// Provider "eternus" with the ETERNUS population loaded.
class SmisEternusCmdTest : public smiscmdtest::SmisCmdFixture {
protected:
    SmisEternusCmdTest()
        : SmisCmdFixture({"smis-eternus-cmd", "smis-eternus-admin", "Et3-Sm1s-Pw", {{"eternus", scene::kNamespace}},
                          "eternus", {"eternus/40-candidates.json"}}) {}
};

TEST_F(SmisEternusCmdTest, ListsTheCloneCandidatesOfASource) {
    const omtest::Result r =
        Smis(std::string("getEligibleTargetLuns '") + scene::kSystem + "' " + scene::uid("lsrc") + " 5 ''");
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    const std::string expected = "result 0\n"
                                 "sdvLabelled\n"
                                 "sdv\n"
                                 "standardLabelled " + scene::uid("std1") + "\n" +
                                 "standard " + scene::uid("std2") + " " + scene::uid("std3") + " " +
                                 scene::uid("cfg1") + " " + scene::uid("ex1") + "\n" +
                                 "tpvLabelled " + scene::uid("tpv1") + "\n" +
                                 "tpv " + scene::uid("tpv2") + "\n" +
                                 "sourceIsTpv false\n";
    EXPECT_EQ(expected, r.out);
}

TEST_F(SmisEternusCmdTest, TellsAvailabilityAndThePairedTarget) {
    omtest::Result r = Smis(std::string("IsLunAvailable '") + scene::kSystem + "' " + scene::uid("relt"));
    EXPECT_EQ(2, r.rc) << r.out << r.err;
    EXPECT_EQ("result 1\n", r.out);
    r = Smis(std::string("IsLunAvailable '") + scene::kSystem + "' " + scene::uid("sdv1"));
    EXPECT_EQ(0, r.rc) << r.out << r.err;
    EXPECT_EQ("result 0\n", r.out);

    r = Smis(std::string("getEligibleTargetLunsMode2 '") + scene::kSystem + "' " + scene::uid("m1src") + " 4 ''");
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    std::istringstream lines(r.out);
    std::string result, name, path;
    std::getline(lines, result);
    std::getline(lines, name);
    std::getline(lines, path);
    EXPECT_EQ("result 0", result);
    EXPECT_EQ(scene::uid("m1b"), name);
    EXPECT_NE(std::string::npos, path.find(scene::deviceId("m1b"))) << path;
}

}  // namespace
