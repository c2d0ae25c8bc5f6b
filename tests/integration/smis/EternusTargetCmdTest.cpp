// The ETERNUS target choice as a host asks for it: smis-sim runs as a
// process of its own with the shipped fixtures and the ETERNUS population
// loaded through `smis-sim ctl load`, a job file names it as provider
// "eternus" with volume selection enabled, and snaphost runs
// `smis cmd PrepareCreateElementReplica`.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "EternusScene.h"
#include "HostProcesses.h"
#include "SmisSimProcess.h"
#include "ToolRun.h"

namespace {

using nlohmann::json;
namespace scene = eternusscene;

const char kUser[] = "smis-eternus-admin";
const char kPassword[] = "Eternus-Tgt-Pw";

class EternusTargetCmdTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.path().empty());
        const std::string state = m_dir.path() + "/san";
        ASSERT_EQ(0, omtest::run(SYMSIM_BIN, "--dir " + state + " reset").rc);
        std::string error;
        ASSERT_TRUE(m_smis.Start(state, m_dir.path(), kUser, kPassword, error)) << error;
        std::string out;
        ASSERT_EQ(0, m_smis.Ctl({"load", std::string(SMIS_FIXTURES_DIR) + "/eternus/40-candidates.json"}, out))
            << out;
        m_dir.write("smis.pw", std::string(kPassword) + "\n");
        json provider = {{"address", "127.0.0.1"}, {"port", m_smis.Port()}, {"namespace", scene::kNamespace},
                         {"user", kUser},          {"passwordFile", "smis.pw"}};
        json job = {{"hostConfigValues",
                     {{"OMSOHost", {{"VirtualSleep", 1}, {"LogFile", m_dir.file("host.log")}}},
                      {"~Hostmod", {{"ETERNUS_ENABLE_VOLUME_SELECTION", 1}}}}},
                    {"smisProviders", {{"eternus", provider}}}};
        m_job = m_dir.write("job.json", job.dump(2));
    }
    void TearDown() override {
        m_smis.Stop();
        EXPECT_EQ(std::string::npos, Log().find(kPassword));
    }

    omtest::Result Smis(const std::string& args) {
        omtest::Result r = omtest::run(SNAPHOST_BIN, "smis cmd " + args + " --job " + m_job + " --plugin " + OMSO_PLUGIN);
        EXPECT_EQ(std::string::npos, r.out.find(kPassword));
        EXPECT_EQ(std::string::npos, r.err.find(kPassword));
        return r;
    }

    std::string Log() const {
        std::ifstream f(m_dir.file("host.log"));
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    omtest::TempDir m_dir{"eternus-target-cmd"};
    accesstest::SmisSimProcess m_smis;
    std::string m_job;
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

    // Three entries: false (exit status 2, as for every false answer).
    r = Smis(std::string("PrepareCreateElementReplica ") + scene::kSystem + " r1 5 --provider eternus");
    EXPECT_EQ("result 1\n", r.out);
    EXPECT_EQ(2, r.rc);
}

}  // namespace
