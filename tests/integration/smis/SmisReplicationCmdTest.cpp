// The replication-service words of "snaphost smis cmd" as a host uses them:
// smis-sim runs as a process of its own with the shipped fixtures, a job
// file names its Eternus namespace as provider "eternus", snaphost runs one
// command per call, and "smis-sim ctl show" lists the relations left.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "SmisCmdFixture.h"

namespace {

const char kEternus[] = "ET092DCU#4601234567";
const char kService[] =
    "root/eternus:FUJITSU_ReplicationService.CreationClassName=\"FUJITSU_ReplicationService\",Name=\"ReplicationService\","
    "SystemCreationClassName=\"FUJITSU_StorageComputerSystem\",SystemName=\"ET092DCU#4601234567\"";
const char kVol20[] = "600000E00D2A0000002A123400200000";
const char kVol21[] = "600000E00D2A0000002A123400210000";

// Provider "eternus" (root/eternus).
class SmisReplicationCmdTest : public smiscmdtest::SmisCmdFixture {
protected:
    SmisReplicationCmdTest()
        : SmisCmdFixture({"smis-rep-cmd", "smis-rep-admin", "Rep-Sm1s-Pw", {{"eternus", "root/eternus"}}}) {}

    // The relations `smis-sim ctl show` lists, one a line.
    std::string Relations() {
        std::string relations;
        for (const std::string& line : smiscmdtest::ShownLines(Show("root/eternus"), "relation ")) relations += line + "\n";
        return relations;
    }

    // "rcreate" of a snapshot (copy type 4) of the named volume: its output's
    // two lines, the result and the new target's path.
    std::pair<std::string, std::string> CreateSnapshotOf(const std::string& volume, const std::string& name,
                                                         omtest::Result& r) {
        r = Smis(std::string("rcreate '") + kService + "' " + name + " 4 " + volume + " --provider eternus");
        std::istringstream lines(r.out);
        std::string result, path;
        std::getline(lines, result);
        std::getline(lines, path);
        return {result, path};
    }
};

// A snapshot (copy type 4) of a volume named by its Name: a new target and
// the relation, SyncType 7; then the pair resynchronized through the
// replication service.
TEST_F(SmisReplicationCmdTest, CreatesAnEternusElementReplicaAndResynchronizesIt) {
    EXPECT_EQ("", Relations());
    omtest::Result r;
    const auto [result, path] = CreateSnapshotOf(kVol20, "r1", r);
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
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

// A pair named with a source that is not the target's: the target's only
// relation is another pair's, so every command that would change it answers
// 650015, sends nothing, and the provider keeps relations and contents.
TEST_F(SmisReplicationCmdTest, ARelationOfAnotherSourceIsNeverChanged) {
    omtest::Result r;
    const auto [result, path] = CreateSnapshotOf(kVol20, "r1", r);
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    const std::size_t at = path.find("root/eternus:");
    ASSERT_NE(std::string::npos, at) << path;
    const std::string target = path.substr(at);
    std::string out;
    ASSERT_EQ(0, m_smis.Ctl({"write", "root/eternus", kVol20, "source-of-the-pair"}, out)) << out;
    ASSERT_EQ(0, m_smis.Ctl({"write", "root/eternus", kVol21, "another-volume"}, out)) << out;
    const std::string shown = Show("root/eternus");
    ASSERT_NE(std::string::npos, Relations().find("relation ET092DCU#4601234567##0020 -> ")) << shown;

    const std::string other = std::string(kEternus) + " ";
    const struct {
        const char* what;
        std::string args;
    } cases[] = {
        {"restore", "modsync " + other + "5 " + kVol21 + " '" + target + "'"},
        {"detach", "detachvol " + other + kVol21 + " '" + target + "'"},
        {"replica detach", "ModifyReplicaSynchronization " + other + "2 " + kVol21 + " '" + target + "' 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        r = Smis(c.args + " --provider eternus");
        EXPECT_EQ("result 650015\n", r.out) << r.err << Log();
        EXPECT_EQ(1u, m_smis.MethodCalls().size()) << "only the creation";
        EXPECT_EQ(shown, Show("root/eternus"));
    }
    EXPECT_NE(std::string::npos, Log().find("not the named source")) << Log();
}

// One volume named as both the source and the replica of a relation word
// (in two spellings too) is refused before anything is sent: never "already
// detached", never a change of a relation from a volume to itself.
TEST_F(SmisReplicationCmdTest, ASourceIsNeverItsOwnReplica) {
    omtest::Result r;
    const auto [result, path] = CreateSnapshotOf(kVol20, "r1", r);
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    std::string lower = kVol20;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string shown = Show("root/eternus");
    const std::string system = std::string(kEternus) + " ";
    for (const std::string& args :
         {"atmodrep " + system + "4 " + kVol20 + " " + kVol20, "atmodrep " + system + "4 " + kVol20 + " " + lower,
          "modsync " + system + "5 " + kVol20 + " " + lower, "detachvol " + system + kVol20 + " " + kVol20,
          "detachvol " + system + lower + " " + kVol20,
          "ModifyReplicaSynchronization " + system + "2 " + kVol20 + " " + lower + " 0"}) {
        SCOPED_TRACE(args);
        m_smis.ClearLog();
        r = Smis(args + " --provider eternus");
        EXPECT_EQ("result 650009\n", r.out) << r.err << Log();
        EXPECT_NE(std::string::npos, r.err.find("is named as its own replica")) << r.err;
        EXPECT_TRUE(m_smis.MethodCalls().empty());
        EXPECT_EQ(shown, Show("root/eternus"));
    }
}

}  // namespace
