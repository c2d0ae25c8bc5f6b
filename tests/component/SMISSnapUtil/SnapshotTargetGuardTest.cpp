// The snapshot object's identity guard as a table: the source and the
// target, each named in every form a job may give (its Name, in another
// letter case, its path with and without namespace, the path recorded
// beside the Name), are compared as the provider's objects. A target that is the source, or another pair's
// copy, is refused whatever the forms (650009, nothing sent); the pair's own
// copy goes on. On an in-process smis-sim (IBM SVC and 3PAR).
#include "ReplicaPairTest.h"

#include <cctype>
#include <functional>
#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace snapshot_target_guard_test {

using namespace Pegasus;
using OM_SMIS_SNAP::Snapshot;

namespace {

class SnapshotTargetGuardTest : public smistest::ReplicaPairTest {
protected:
    SnapshotTargetGuardTest() : ReplicaPairTest("guard-user", "Guard-Pw-4471") {}

    void makeReplica(Snapshot& s, const std::string& ns, const std::string& system, const std::string& source,
                     const std::string& name) {
        attach(s, ns, system);
        snapInfoNamed(s, name, source, 5);
        ASSERT_EQ(1, s.PrepareSnap()) << cap.dump();
        ASSERT_EQ(5, s.SnapCreate()) << cap.dump();
    }
};

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// One volume as a job names it: the Dev field and the DevPath field.
struct Form {
    std::string what, dev, path;
};

// Every form of a volume of the provider's path (in namespace ns) and Name.
std::vector<Form> FormsOf(const std::string& ns, const std::string& path, const std::string& name) {
    CIMObjectPath p{String(path)};
    p.setHost(String());
    p.setNameSpace(CIMNamespaceName());
    const std::string bare = p.toString().str();
    p.setNameSpace(CIMNamespaceName(ns));
    const std::string full = p.toString().str();
    return {{"its Name", name, ""},
            {"its Name in lower case", Lower(name), ""},
            {"its path", full, ""},
            {"its path without namespace", bare, ""},
            {"its recorded path beside its Name", name, full}};
}

struct Road {
    const char* ns;
    const char* system;
    const char* source;
    const char* other;
};

TEST_F(SnapshotTargetGuardTest, TheGuardComparesObjectsInEveryForm) {
    const Road roads[] = {
        {"root/ibm", "0000020060C14A2C", "60050768018106A4A800000000000010", "60050768018106A4A800000000000011"},
        {"root/tpd", "3PAR-1400123", "60002AC0000000000000006500001234", "60002AC0000000000000006700001234"},
    };
    const std::vector<smistest::TargetOperation>& refused = smistest::TargetOperations();
    int rows = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.ns);
        options(0);
        Snapshot ours, other;
        makeReplica(ours, road.ns, road.system, road.source, "bk-guard");
        makeReplica(other, road.ns, road.system, road.other, "bk-other");
        write(road.ns, ours.m_SourceDevPath, "the source's content");
        write(road.ns, other.m_TargetDevPath, "the other copy's content");
        const std::vector<Form> sources = FormsOf(road.ns, ours.m_SourceDevPath, road.source);
        const std::string ownName = property(road.ns, ours.m_TargetDevPath, "Name");
        const std::string otherName = property(road.ns, other.m_TargetDevPath, "Name");
        struct Target {
            const char* what;
            std::vector<Form> forms;
            const char* why;  // nullptr: goes on
        };
        const std::vector<Target> targets = {
            {"the source", FormsOf(road.ns, ours.m_SourceDevPath, road.source), "it is the source volume"},
            {"another pair's copy", FormsOf(road.ns, other.m_TargetDevPath, otherName),
             "the provider shows it as the copy of another volume"},
            {"the pair's own copy", FormsOf(road.ns, ours.m_TargetDevPath, ownName), nullptr},
        };
        auto fill = [&](Snapshot& s, const Form& source, const Form& target, int snapOp) {
            attach(s, road.ns, road.system);
            s.m_SnapOp = snapOp;
            s.m_SourceDev = source.dev;
            s.m_SourceDevPath = source.path;
            s.m_TargetDev = target.dev;
            s.m_TargetDevPath = target.path;
            s.m_SyncPath = ours.m_SyncPath;
            s.m_InitiatorPorts = "10000000C9A1B2C3";
            s.m_DeviceAccess = 2;
        };
        for (const Form& source : sources) {
            for (const Target& t : targets) {
                for (const Form& target : t.forms) {
                    SCOPED_TRACE("source by " + source.what + ", target " + t.what + " by " + target.what);
                    ++rows;
                    if (t.why == nullptr) {
                        // The pair's own copy: the guard lets it through.
                        Snapshot s;
                        fill(s, source, target, 5);
                        EXPECT_EQ(OM_SMIS_SNAP::SNAP_STATUS_CREATED, s.SnapSyncOp(4, false))
                            << s.m_LastErrorMsg << cap.dump();
                        continue;
                    }
                    for (const smistest::TargetOperation& op : refused) {
                        SCOPED_TRACE(op.name);
                        Snapshot s;
                        fill(s, source, target, op.snapOp);
                        server->log().clear();
                        EXPECT_EQ(op.failed, op.run(s)) << cap.dump();
                        EXPECT_EQ(650009, s.m_LastError) << s.m_LastErrorMsg;
                        EXPECT_NE(std::string::npos,
                                  s.m_LastErrorMsg.find("is not this snapshot's target: " + std::string(t.why)))
                            << s.m_LastErrorMsg;
                        EXPECT_TRUE(methods().empty()) << "nothing is sent";
                    }
                }
            }
        }
        EXPECT_EQ("the source's content", content(road.ns, ours.m_SourceDevPath));
        EXPECT_EQ("the other copy's content", content(road.ns, other.m_TargetDevPath));
        EXPECT_FALSE(property(road.ns, other.m_TargetDevPath, "Name").empty()) << "the other pair's copy stays";
    }
    EXPECT_EQ(2 * 5 * 15, rows);
}

}  // namespace

}  // namespace snapshot_target_guard_test
