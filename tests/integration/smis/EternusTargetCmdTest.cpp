// The ETERNUS target choice as a host asks for it: smis-sim runs as a
// process of its own with the shipped fixtures and the ETERNUS population
// loaded through `smis-sim ctl load`, a job file names it as provider
// "eternus" with volume selection enabled, and snaphost runs
// `smis cmd PrepareCreateElementReplica`.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "EternusScene.h"
#include "SmisCmdFixture.h"

namespace {

namespace scene = eternusscene;

// Provider "eternus" with the ETERNUS population loaded and volume
// selection enabled.
class EternusTargetCmdTest : public smiscmdtest::SmisCmdFixture {
protected:
    EternusTargetCmdTest()
        : SmisCmdFixture({"eternus-target-cmd", "smis-eternus-admin", "Eternus-Tgt-Pw", {{"eternus", scene::kNamespace}},
                          "", {"eternus/40-candidates.json"}, {{"~Hostmod", {{"ETERNUS_ENABLE_VOLUME_SELECTION", 1}}}}}) {}
};

// A forced RAID1 group for a clone of the standard source: the group's
// labelled standard volume, found among the candidates ("0"), nothing made.
TEST_F(EternusTargetCmdTest, ChoosesAVolumeOfTheForcedGroupForAClone) {
    omtest::Result r = Smis(std::string("PrepareCreateElementReplica ") + scene::kSystem + " r1 5 " +
                            scene::uid("src_std") + " RAID1 \"\" 1 --provider eternus");
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    std::istringstream lines(r.out);
    std::vector<std::string> entries;
    for (std::string line; std::getline(lines, line);) entries.push_back(line);
    ASSERT_EQ(8u, entries.size()) << r.out;
    EXPECT_EQ("result 0", entries[0]);
    EXPECT_NE(std::string::npos, entries[1].find("FUJITSU_ReplicationService")) << entries[1];
    EXPECT_EQ("r1", entries[2]);
    EXPECT_EQ("5", entries[3]);
    EXPECT_NE(std::string::npos, entries[4].find(scene::deviceId("src_std"))) << entries[4];
    EXPECT_EQ(scene::uid("KvorbD_std"), entries[5]);
    EXPECT_NE(std::string::npos, entries[6].find(scene::deviceId("KvorbD_std"))) << entries[6];
    EXPECT_EQ("0", entries[7]);
    EXPECT_TRUE(m_smis.MethodCalls().empty());

    // The chosen volume is in RAID1, as the provider shows it.
    std::string shown;
    ASSERT_EQ(0, m_smis.Ctl({"show", scene::kNamespace}, shown)) << shown;
    EXPECT_NE(std::string::npos,
              shown.find(scene::deviceId("KvorbD_std") + " name=" + scene::uid("KvorbD_std") + " pool=RAID1"))
        << shown;

    // Three entries: fewer than the usage line names, a usage error before
    // the provider is asked anything.
    r = Smis(std::string("PrepareCreateElementReplica ") + scene::kSystem + " r1 5 --provider eternus");
    EXPECT_EQ("", r.out);
    EXPECT_EQ(64, r.rc);
    EXPECT_NE(std::string::npos, r.err.find("snaphost: usage: PrepareCreateElementReplica SystemName ElementName "
                                            "CopyType SourceVolume"))
        << r.err;
}

}  // namespace
