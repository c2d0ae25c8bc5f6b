// The replication-service words of "snaphost smis cmd" as a host uses them:
// smis-sim runs as a process of its own with the shipped fixtures, a job
// file names its Eternus namespace as provider "eternus", snaphost runs one
// command per call, and "smis-sim ctl show" lists the relations left.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "HostProcesses.h"
#include "SmisSimProcess.h"
#include "ToolRun.h"

namespace {

using nlohmann::json;

const char kUser[] = "smis-rep-admin";
const char kPassword[] = "Rep-Sm1s-Pw";
const char kEternus[] = "ET092DCU#4601234567";
const char kService[] =
    "root/eternus:FUJITSU_ReplicationService.CreationClassName=\"FUJITSU_ReplicationService\",Name=\"ReplicationService\","
    "SystemCreationClassName=\"FUJITSU_StorageComputerSystem\",SystemName=\"ET092DCU#4601234567\"";
const char kVol20[] = "600000E00D2A0000002A123400200000";
const char kVol21[] = "600000E00D2A0000002A123400210000";

class SmisReplicationCmdTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.path().empty());
        const std::string state = m_dir.path() + "/san";
        ASSERT_EQ(0, omtest::run(SYMSIM_BIN, "--dir " + state + " reset").rc);
        std::string error;
        ASSERT_TRUE(m_smis.Start(state, m_dir.path(), kUser, kPassword, error)) << error;
        m_dir.write("smis.pw", std::string(kPassword) + "\n");
        json provider = {{"address", "127.0.0.1"}, {"port", m_smis.Port()}, {"namespace", "root/eternus"},
                         {"user", kUser}, {"passwordFile", "smis.pw"}};
        json job = {{"hostConfigValues", {{"OMSOHost", {{"VirtualSleep", 1}, {"LogFile", m_dir.file("host.log")}}}}},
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
    std::string Relations() {
        std::string out;
        EXPECT_EQ(0, m_smis.Ctl({"show", "root/eternus"}, out)) << out;
        std::istringstream lines(out);
        std::string line, relations;
        while (std::getline(lines, line))
            if (line.rfind("relation ", 0) == 0) relations += line + "\n";
        return relations;
    }

    omtest::TempDir m_dir{"smis-rep-cmd"};
    accesstest::SmisSimProcess m_smis;
    std::string m_job;
};

// A snapshot (copy type 4) of a volume named by its Name: a new target and
// the relation, SyncType 7; then the pair resynchronized through the
// replication service.
TEST_F(SmisReplicationCmdTest, CreatesAnEternusElementReplicaAndResynchronizesIt) {
    EXPECT_EQ("", Relations());
    omtest::Result r = Smis(std::string("rcreate '") + kService + "' r1 4 " + kVol20 + " --provider eternus");
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    std::istringstream lines(r.out);
    std::string result, path;
    std::getline(lines, result);
    std::getline(lines, path);
    EXPECT_EQ("result 0", result);
    EXPECT_NE(std::string::npos, path.find("FUJITSU_StorageVolume")) << r.out;
    const std::string relations = Relations();
    EXPECT_NE(std::string::npos, relations.find("relation ET092DCU#4601234567##0020 -> ")) << relations;
    EXPECT_NE(std::string::npos, relations.find("class=FUJITSU_StorageSynchronized copyType=4 syncType=7")) << relations;
    auto calls = m_smis.MethodCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("CreateElementReplica", calls[0]["operation"]);

    // A source Name that only begins the volume's is no volume at all.
    r = Smis(std::string("rcreate '") + kService + "' r2 4 " + std::string(kVol21).substr(0, 24) + " --provider eternus");
    EXPECT_EQ("result 650015\n", r.out) << r.err;
    EXPECT_EQ(1u, m_smis.MethodCalls().size());

    const std::size_t at = path.find("root/eternus:");
    ASSERT_NE(std::string::npos, at) << path;
    r = Smis(std::string("ModifyReplicaSynchronization ") + kEternus + " 4 " + kVol20 + " '" + path.substr(at) +
             "' 0 --provider eternus");
    EXPECT_EQ(0, r.rc) << r.out << r.err << Log();
    EXPECT_EQ("result 0\n", r.out);
    calls = m_smis.MethodCalls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("ModifyReplicaSynchronization", calls[1]["operation"]);
}

}  // namespace
