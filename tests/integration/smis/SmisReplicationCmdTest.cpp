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
const char kVol20Path[] =
    "root/eternus:FUJITSU_StorageVolume.CreationClassName=\"FUJITSU_StorageVolume\",DeviceID=\"ET092DCU#4601234567##0020\","
    "SystemCreationClassName=\"FUJITSU_StorageComputerSystem\",SystemName=\"ET092DCU#4601234567\"";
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
          "ModifyReplicaSynchronization " + system + "2 " + kVol20 + " " + lower + " 0",
          // A replica made onto its own source: by Name, and as Name and path.
          std::string("rcreate '") + kService + "' r2 4 " + kVol20 + " " + kVol20,
          std::string("rcreate '") + kService + "' r2 4 " + kVol20 + " '" + kVol20Path + "'"}) {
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

namespace {

// Changes run again on a state an earlier request left: providers "tpd"
// (root/tpd: vv101 -> vv101.snap at SyncState 13 in the fixtures), "lsi"
// (root/LsiArray13) and "eternus" (root/eternus) of one smis-sim process.
const char kLeftTpd[] = "3PAR-1400123";
const char kLeftV65[] = "60002AC0000000000000006500001234";
const char kLeftV66[] = "60002AC0000000000000006600001234";
const char kLeftLsi[] = "60080e500023c7340000";
const char kLeftD1[] = "60080e500023c73400000e9a4e5c1a01";
const char kLeftD9[] = "60080e500023c73400000e9a4e5c1a09";

class SmisStateLeftCmdTest : public smiscmdtest::SmisCmdFixture {
protected:
    SmisStateLeftCmdTest()
        : SmisCmdFixture({"smis-left-cmd", "smis-left-admin", "Left-Sm1s-Pw",
                          {{"tpd", "root/tpd"}, {"lsi", "root/LsiArray13"}, {"eternus", "root/eternus"}}}) {}

    void Write(const std::string& ns, const std::string& volume, const std::string& content) {
        std::string out;
        ASSERT_EQ(0, m_smis.Ctl({"write", ns, volume, content}, out)) << out;
    }
    // The content of the volume of that DeviceID, as `ctl show` lists it.
    std::string Content(const std::string& ns, const std::string& deviceId) {
        const std::string line = smiscmdtest::ShownLine(Show(ns), "volume " + deviceId + " ");
        const std::size_t at = line.find(" content=");
        return at == std::string::npos ? "(none)" : line.substr(at + 9, line.find(' ', at + 9) - at - 9);
    }
    std::size_t Calls(const std::string& method) {
        std::size_t n = 0;
        for (const auto& c : m_smis.MethodCalls()) n += c.value("operation", "") == method;
        return n;
    }
};

// A restore run again after the source was written: the relation shows
// CopyState Restored from the first restore, which proves nothing of the
// content now: the restore is sent again and the source takes the target's
// content again.
TEST_F(SmisStateLeftCmdTest, ARestoreIsSentWhateverTheRelationShows) {
    const std::string args = std::string("modsync ") + kLeftTpd + " 5 " + kLeftV65 + " " + kLeftV66 + " --provider tpd";
    Write("root/tpd", kLeftV66, "image-of-monday");
    for (const char* written : {"written-tuesday", "written-wednesday"}) {
        SCOPED_TRACE(written);
        Write("root/tpd", kLeftV65, written);
        const std::size_t before = Calls("ModifySynchronization");
        const omtest::Result r = Smis(args);
        EXPECT_EQ("result 0\n", r.out) << r.err << Log();
        EXPECT_EQ(before + 1, Calls("ModifySynchronization"));
        EXPECT_EQ("image-of-monday", Content("root/tpd", kLeftV65));
    }
    EXPECT_NE(std::string::npos, Show("root/tpd").find("relation")) << Show("root/tpd");
}

// An attach of a pair whose relation is shown idle, broken or fractured is
// sent (the pair is attached again: the target takes the source's
// content); at a state of a healthy attached pair it is done, nothing sent.
TEST_F(SmisStateLeftCmdTest, AnAttachIsDoneOnlyOnAHealthyAttachedPair) {
    const std::string args =
        std::string("atmodrep ") + kLeftTpd + " 4 " + kLeftV65 + " " + kLeftV66 + " --provider tpd";
    for (int state : {11, 12, 13, 6}) {
        SCOPED_TRACE("SyncState " + std::to_string(state));
        std::string out;
        ASSERT_EQ(0, m_smis.Ctl({"sync-state", "root/tpd", kLeftV65, kLeftV66, std::to_string(state)}, out)) << out;
        Write("root/tpd", kLeftV65, "source-at-" + std::to_string(state));
        Write("root/tpd", kLeftV66, "stale");
        const std::size_t before = Calls("AttachOrModifyReplica");
        const omtest::Result r = Smis(args);
        EXPECT_EQ(0u, r.out.rfind("result 0\n", 0)) << r.out << r.err << Log();
        const bool healthy = state == 6;
        EXPECT_EQ(before + (healthy ? 0 : 1), Calls("AttachOrModifyReplica"));
        EXPECT_EQ(healthy ? "stale" : "source-at-" + std::to_string(state), Content("root/tpd", kLeftV66));
    }
}

// Images of the same names made again after the sources were written: the
// request is sent; the aspects never answer for it with the first run's
// content (the provider here refuses a name it holds: a failure naming the
// aspects it holds).
TEST_F(SmisStateLeftCmdTest, ImagesOfTheSameNamesAreAskedForAgain) {
    const std::string args = std::string("CreateListSynchronizationAspect SystemName=") + kLeftLsi +
                             " Names=la|lb SyncType=7 SourceElements=" + kLeftD1 + "|" + kLeftD9 + " --provider lsi";
    Write("root/LsiArray13", kLeftD1, "d1-monday");
    omtest::Result r = Smis(args);
    ASSERT_EQ(0u, r.out.rfind("result 0\n", 0)) << r.out << r.err << Log();
    const std::string first = r.out;
    EXPECT_NE(std::string::npos, Show("root/LsiArray13").find("aspect la class=LSISSI_PiT source=" + std::string(kLeftD1) +
                                                            " content=d1-monday"))
        << Show("root/LsiArray13");
    Write("root/LsiArray13", kLeftD1, "d1-tuesday");
    r = Smis(args);
    EXPECT_EQ(2u, Calls("CreateListSynchronizationAspect")) << r.out << r.err << Log();
    if (r.out.rfind("result 0\n", 0) == 0) {
        EXPECT_NE(first, r.out);
        EXPECT_NE(std::string::npos, Show("root/LsiArray13").find("content=d1-tuesday")) << Show("root/LsiArray13");
    } else {
        // The refusal names the earlier aspects the provider holds.
        EXPECT_NE(0, r.rc);
        EXPECT_NE(std::string::npos, r.err.find("shows aspects of the names given already")) << r.err;
        EXPECT_NE(std::string::npos, r.err.find("PiT-")) << r.err;
    }
}

// A relation the provider walks under a class it cannot read by (ETERNUS
// naming it CIM_StorageSynchronized, a read of that path answering 6) is
// not gone: the detach is sent, and it is not "detached" while the provider
// still shows the relation.
TEST_F(SmisStateLeftCmdTest, ARelationWalkedUnderAPathThatCanNotBeReadIsNotGone) {
    omtest::Result r = Smis(std::string("rcreate '") + kService + "' r1 4 " + kVol20 + " --provider eternus");
    ASSERT_EQ(0u, r.out.rfind("result 0\n", 0)) << r.out << r.err << Log();
    std::istringstream lines(r.out);
    std::string result, path;
    std::getline(lines, result);
    std::getline(lines, path);
    const std::size_t at = path.find("root/eternus:");
    ASSERT_NE(std::string::npos, at) << path;
    std::string out;
    ASSERT_EQ(0, m_smis.Ctl({"options", "fujitsuGenericRelations=1"}, out)) << out;
    r = Smis(std::string("detachvol ") + kEternus + " " + kVol20 + " '" + path.substr(at) + "' --provider eternus");
    const bool shown = !smiscmdtest::ShownLines(Show("root/eternus"), "relation ").empty();
    EXPECT_EQ(1u, Calls("ModifySynchronization")) << r.out << r.err << Log();
    EXPECT_FALSE(shown && r.out == "result 0\n") << r.out << Show("root/eternus");
    EXPECT_EQ(std::string::npos, Log().find("already detached")) << Log();
}

}  // namespace
