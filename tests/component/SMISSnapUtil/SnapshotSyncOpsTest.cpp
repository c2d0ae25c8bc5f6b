// The snapshot object's operations on an existing pair (restore,
// synchronization), its questions (copy-type support, the target's and the
// source's existence) and its sync-path and property lookups, on an
// in-process smis-sim: what they answer, what the provider's volumes then
// hold, and what they send (nothing when a check fails).
#include "OmSmisConfig.h"
#include "ReplicaPairTest.h"

#include <smissim/Faults.h>
#include <smissim/Fixtures.h>
#include <smissim/Jobs.h>

#include <nlohmann/json.hpp>

#include <host/OMPlatformInfo.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace snapshot_sync_ops_test {

using namespace Pegasus;
using OM_SMIS_SNAP::Snapshot;

namespace {

const char kSyncCluster[] = "0000020060C14A2C";
const char kSyncV16[] = "60050768018106A4A800000000000010";
const char kSync3Par[] = "3PAR-1400123";
const char kSync3ParSource[] = "60002AC0000000000000006500001234";

class SnapshotSyncTest : public smistest::ReplicaPairTest {
protected:
    SnapshotSyncTest() : ReplicaPairTest("sync-user", "Sync-Pw-8812") {}

    // A replica of the source made through the object (PrepareSnap,
    // SnapCreate); the object keeps its paths.
    void makeReplica(Snapshot& s, const std::string& ns, const std::string& system, const std::string& source, int op,
                     const std::string& name = "bk-snap") {
        attach(s, ns, system);
        snapInfoNamed(s, name, source, op);
        ASSERT_EQ(1, s.PrepareSnap()) << cap.dump();
        ASSERT_EQ(5, s.SnapCreate()) << cap.dump();
    }
    std::string lastOperation() { return server->log().operations().back(); }
};

TEST_F(SnapshotSyncTest, RestoreGivesTheSourceTheSnapshotsContentAgain) {
    struct Case {
        const char* ns;
        const char* system;
        const char* source;
    };
    for (const Case& c : {Case{"root/ibm", kSyncCluster, kSyncV16}, Case{"root/tpd", kSync3Par, kSync3ParSource}}) {
        SCOPED_TRACE(c.ns);
        options(0);
        Snapshot s;
        makeReplica(s, c.ns, c.system, c.source, 4);
        const std::string snapshotContent = content(c.ns, s.m_TargetDevPath);
        write(c.ns, s.m_SourceDevPath, "written after the snapshot");
        ASSERT_NE(snapshotContent, content(c.ns, s.m_SourceDevPath));

        s.m_SnapOp = 4;
        server->log().clear();
        EXPECT_EQ(23, s.SnapRestore(0)) << "a snapshot operation is no restore";
        EXPECT_EQ(0u, requests());

        s.m_SnapOp = 6;
        EXPECT_EQ(22, s.SnapRestore(0)) << cap.dump();
        EXPECT_EQ(22, s.m_Status);
        EXPECT_EQ(snapshotContent, content(c.ns, s.m_SourceDevPath));
        EXPECT_EQ("Operation:uint16:5", sentBy("ModifySynchronization").at(0));
        EXPECT_FALSE(s.m_Connection.HasClient());
    }
}

TEST_F(SnapshotSyncTest, SyncOpRunsTheOperationOnThePair) {
    options(0);
    Snapshot s;
    makeReplica(s, "root/ibm", kSyncCluster, kSyncV16, 5);
    write("root/ibm", s.m_SourceDevPath, "the source now");

    EXPECT_EQ(5, s.SnapSyncOp(4, false)) << cap.dump();
    EXPECT_EQ(5, s.m_Status);
    EXPECT_EQ("the source now", content("root/ibm", s.m_TargetDevPath));

    server->log().clear();
    EXPECT_EQ(6, s.SnapSyncOp(65535, false)) << "the provider refuses the operation";
    EXPECT_EQ("Operation:uint16:65535", sentBy("ModifySynchronization").at(0));

    options(1000);
    server->log().clear();
    EXPECT_EQ(5, s.SnapSyncOp(4, true));
    EXPECT_EQ("ModifySynchronization", lastOperation()) << "the job is not looked at";

    // The throw-away call goes first when asked for.
    options(0);
    OMPlatformInfo::setValue(OmSmisConfig::HostmodSection(), OM_PEGASUS_FAULT_RETRY, "1");
    server->log().clear();
    EXPECT_EQ(5, s.SnapSyncOp(4, false));
    std::vector<std::string> operations;
    for (const auto& r : calls())
        if (r.operation == "ModifySynchronization") operations.push_back(r.params.at(0).value);
    EXPECT_EQ((std::vector<std::string>{"55", "4"}), operations);
    OMPlatformInfo::reset();

    s.m_SnapOp = 6;
    server->log().clear();
    EXPECT_EQ(23, s.SnapSyncOp(4, false));
    EXPECT_EQ(23, s.m_Status);
    EXPECT_EQ(0u, requests());

    // A 3PAR pair's synchronization path rides along (and is not needed).
    Snapshot tpd;
    makeReplica(tpd, "root/tpd", kSync3Par, kSync3ParSource, 5);
    tpd.m_SyncPath = "the-3par-pair";
    EXPECT_EQ(5, tpd.SnapSyncOp(4, false)) << cap.dump();
    EXPECT_TRUE(cap.contains("Snapshot::SnapSyncOp", "[3PAR Sync path] the-3par-pair"));

    Snapshot refused;
    attach(refused, "root/ibm", kSyncCluster, true);
    refused.m_SnapOp = 5;
    refused.m_SourceDev = kSyncV16;
    refused.m_TargetDev = s.m_TargetDev;
    EXPECT_EQ(6, refused.SnapSyncOp(4, false));
    // The failure says why, like every operation's.
    EXPECT_EQ(3, refused.m_LastError);
    EXPECT_EQ("Snapshot::SnapSyncOp: Connection to CIMOM failed", refused.m_LastErrorMsg);
}

// A synchronization or restore whose job does not complete fails naming the
// job, how it ended and what the provider said of it; the pair is as it was.
TEST_F(SnapshotSyncTest, AFailedJobIsNamedWithItsCause) {
    options(0);
    Snapshot s;
    makeReplica(s, "root/ibm", kSyncCluster, kSyncV16, 5);
    const std::string before = content("root/ibm", s.m_TargetDevPath);
    write("root/ibm", s.m_SourceDevPath, "the source now");
    options(2);
    struct Case {
        const char* what;
        std::function<int()> run;
        int failure;
    } cases[] = {
        {"SnapSyncOp", [&] { return s.SnapSyncOp(4, false); }, 6},
        {"SnapRestore", [&] { s.m_SnapOp = 6; return s.SnapRestore(0); }, 23},
    };
    // A job completed by its JobState with an error status is a failure too.
    const std::pair<const char*, const char*> endings[] = {
        {"failed", "ended Exception (state 10): the pair is busy"},
        {"completedError", "ended Completed (state 7) with an error status (OperationalStatus 17,6, ErrorCode 4): "
                           "the pair is busy (error code 4)"}};
    for (const Case& c : cases) {
        for (const auto& [ending, says] : endings) {
            SCOPED_TRACE(std::string(c.what) + ", job " + ending);
            script({{"method", "ModifySynchronization"},
                    {"job", {{"ending", ending}, {"polls", 1}, {"errorDescription", "the pair is busy"}}}});
            EXPECT_EQ(c.failure, c.run());
            EXPECT_EQ(10, s.m_LastError) << s.m_LastErrorMsg;
            EXPECT_EQ(0u, s.m_LastErrorMsg.rfind(std::string("Snapshot::") + c.what + ": ModifySynchronization on ", 0))
                << s.m_LastErrorMsg;
            EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find(says)) << s.m_LastErrorMsg;
            EXPECT_EQ(before, content("root/ibm", s.m_TargetDevPath));
            EXPECT_EQ("the source now", content("root/ibm", s.m_SourceDevPath));
            provider->clearResults();
        }
    }
}

// A delete or detach of a pair whose relation shows its source being
// restored from the target (SyncState 10, or ProgressStatus 8 Restoring as
// a provider that shows the restore by CopyState 3 and ProgressStatus 8
// does, whatever its SyncState) takes nothing away: with no wait asked it
// refuses at once, naming the relation and the state, and sends nothing;
// asked to wait (the snap setting), it reads the relation again after each
// pause of host sleep and goes on once the restore has ended, or refuses
// when it is still under way after the wait. A relation that can not be
// read, or shows no SyncState that reads as a number, is never taken for
// one without a restore: refused at once, naming what could not be read,
// nothing sent, nothing waited for. On every vendor's simulated provider, a
// restore shows SyncState 10 until it ends (the simulator copies the
// content at once; the SAN-backed root/emc also shows CopyState 3 and
// ProgressStatus 8); the relation is set here as a restore whose end is
// still to come leaves it.
TEST_F(SnapshotSyncTest, ADeleteOrDetachWaitsForARestoreUnderWayOrRefuses) {
    struct Vendor {
        const char* ns;
        const char* system;
        const char* source;
        int op;
    };
    const Vendor vendors[] = {
        {"root/ibm", kSyncCluster, kSyncV16, 4},
        {"root/tpd", kSync3Par, kSync3ParSource, 4},
        {"root/LsiArray13", "60080e500023c7340000", "60080e500023c73400000e9a4e5c1a01", 4},
        {"root/eternus", "ET092DCU#4601234567", "600000E00D2A0000002A123400100000", 5},
        {"root/eva", "5000-1FE1-5000-A9F0", "600508B40010123400009000012300000", 4},
    };
    struct Operation {
        const char* name;
        std::function<int(Snapshot&)> run;
        const char* action;
    };
    const Operation operations[] = {{"SnapDelete", [](Snapshot& s) { return s.SnapDelete(); }, "deleted"},
                                    {"DetachSnap", [](Snapshot& s) { return s.DetachSnap(); }, "detached"}};
    struct Wait {
        const char* what;
        int seconds;        // the snap setting; -1 not set
        int endsAtSleep;    // the restore ends at that sleep; 0 never
        bool goesOn;
        std::vector<unsigned> sleeps;
        const char* says;
    };
    const Wait waits[] = {
        {"no wait asked", -1, 0, false, {}, "and no wait is asked"},
        {"the restore ends while waited for", 60, 2, true, {10000, 10000}, ""},
        {"the restore outlasts the wait", 25, 0, false, {10000, 10000, 5000}, "after waiting 25 seconds"},
    };
    // What the relation shows: a property set (a value) or taken away
    // (null); the read failing instead.
    using Props = std::vector<std::pair<const char*, std::optional<CIMValue>>>;
    struct Shows {
        const char* what;
        Props props;
        bool readFails;
        bool restoring;  // a restore under way (waited for); else refused at once, unread
        const char* says;
        std::size_t waitsRun;  // the first waits of the table run with it
    };
    const Shows relations[] = {
        {"SyncState 10", {}, false, true, "shows SyncState 10 (restore in progress)", 3},
        {"CopyState 3, ProgressStatus 8, SyncState 6",
         {{"SyncState", CIMValue(Uint16(6))}, {"CopyState", CIMValue(Uint16(3))}, {"ProgressStatus", CIMValue(Uint16(8))}},
         false, true, "shows ProgressStatus 8 (restoring) with SyncState 6", 2},
        {"ProgressStatus 8, no SyncState", {{"SyncState", std::nullopt}, {"ProgressStatus", CIMValue(Uint16(8))}}, false,
         true, "shows ProgressStatus 8 (restoring) and no SyncState", 1},
        {"no SyncState", {{"SyncState", std::nullopt}}, false, false, "shows no SyncState", 1},
        {"a SyncState that is no number", {{"SyncState", CIMValue(String("restoring"))}}, false, false,
         "shows a SyncState that is no number ('restoring')", 1},
        {"the relation can not be read", {}, true, false, "could not be read: whether the source", 1},
    };
    for (const Vendor& v : vendors)
        for (const Operation& o : operations)
            for (const Shows& shows : relations)
                for (std::size_t at = 0; at < shows.waitsRun; ++at) {
                    const Wait& w = waits[at];
                    SCOPED_TRACE(std::string(v.ns) + " " + o.name + ", " + shows.what + ", " + w.what);
                    options(0);
                    OMSO::HostSnapInfo host("snap");
                    if (w.seconds >= 0) host.setSnapConfigInt("SMCONFIG_NAME_SMIS_RESTORE_WAIT_SECS", w.seconds);
                    Snapshot s;
                    s.SetSnapInfo(&host);
                    makeReplica(s, v.ns, v.system, v.source, v.op);
                    const std::string targetName = property(v.ns, s.m_TargetDevPath, "Name");
                    const auto setState = [&](std::uint16_t state) {
                        provider->withRepository([&](smissim::Repository& repo) {
                            provider->replication().setSyncState(repo, CIMNamespaceName(v.ns), v.source, targetName,
                                                                 state, std::nullopt);
                        });
                    };
                    // The pair's relation in the repository: its properties
                    // set or taken away; its class.
                    const auto edit = [&](const Props& props) {
                        return provider->withRepository([&](smissim::Repository& repo) {
                            const CIMNamespaceName n(v.ns);
                            const std::string target = smissim::normalPath(CIMObjectPath(String(s.m_TargetDevPath)));
                            for (const CIMInstance* r : repo.instancesOf(n, CIMName("CIM_StorageSynchronized"))) {
                                const Uint32 synced = r->findProperty(CIMName("SyncedElement"));
                                if (synced == PEG_NOT_FOUND ||
                                    smissim::normalPath(r->getProperty(synced).getValue().getReference(0)) != target)
                                    continue;
                                CIMInstance* rel = repo.findInstance(n, r->getPath());
                                for (const auto& [name, value] : props) {
                                    const Uint32 found = rel->findProperty(CIMName(name));
                                    if (found != PEG_NOT_FOUND) rel->removeProperty(found);
                                    if (value) rel->addProperty(CIMProperty(CIMName(name), *value));
                                }
                                return rel->getClassName().getString().str();
                            }
                            return std::string();
                        });
                    };
                    setState(10);
                    const std::string relationClass = edit(shows.props);
                    ASSERT_FALSE(relationClass.empty());
                    int slept = 0;
                    OMSO::HostSleep::setHook([&](unsigned) {
                        if (++slept != w.endsAtSleep) return;
                        setState(6);
                        edit({{"ProgressStatus", CIMValue(Uint16(2))}});
                    });
                    clear();
                    if (shows.readFails) {
                        // The relation's last read before the refusal of a
                        // restore under way is the one that fails.
                        EXPECT_EQ(21, o.run(s));
                        int reads = 0;
                        for (const auto& r : server->log().entries())
                            reads += r.operation == "GetInstance" && r.object.find(relationClass) != std::string::npos;
                        ASSERT_GT(reads, 0);
                        clear();
                        server->faults().faultAt(reads, smissim::FaultKind::CimError, 1, "GetInstance", relationClass);
                    }
                    const int result = o.run(s);
                    server->faults().clear();
                    OMSO::HostSleep::setHook({});
                    std::vector<unsigned> sleeps;
                    for (const auto& c : OMSO::HostSleep::calls()) sleeps.push_back(c.milliseconds);
                    EXPECT_EQ(w.sleeps, sleeps);
                    if (w.goesOn) {
                        EXPECT_EQ(20, result) << s.m_LastErrorMsg << cap.dump();
                        EXPECT_FALSE(calls().empty()) << "sent once the restore ended";
                    } else {
                        EXPECT_EQ(21, result);
                        EXPECT_TRUE(calls().empty()) << "nothing sent while the restore is under way: " << methods().front();
                        EXPECT_EQ(shows.readFails ? 1 : 650009, s.m_LastError) << s.m_LastErrorMsg;
                        const std::string& text = s.m_LastErrorMsg;
                        EXPECT_EQ(0u, text.rfind(std::string("Snapshot::") + o.name + ": the pair's relation ", 0)) << text;
                        for (const std::string& part :
                             {std::string(shows.says), std::string(shows.restoring ? w.says : "is not known"),
                              "not " + std::string(o.action) + ", nothing sent"})
                            EXPECT_NE(std::string::npos, text.find(part)) << text;
                        EXPECT_EQ(targetName, property(v.ns, s.m_TargetDevPath, "Name")) << "the target is kept";
                    }
                }
}

// A synchronization or restore whose job vanished is done only when the
// pair's relation moved to the state the operation leads to: a pair already
// in that state before the request proves nothing, whatever the provider
// did, and the failure says the outcome is unknown (code 3), naming the
// method, the relation and its state. The volumes' contents show what the
// provider really did.
TEST_F(SnapshotSyncTest, AVanishedChangeIsProvedOnlyByAMove) {
    struct Case {
        const char* what;
        const char* ns;
        const char* system;
        const char* source;
        bool restore;   // SnapRestore, else SnapSyncOp(4) (a resync)
        int before;     // the pair's SyncState when the request is sent
        bool acts;      // the provider carries the change out before its job vanishes
        bool done;      // the operation reports success
    };
    const std::vector<Case> cases = {
        {"IBM SVC restore, nothing done, pair synchronized", "root/ibm", kSyncCluster, kSyncV16, true, 6, false, false},
        {"IBM SVC restore, done, pair synchronized", "root/ibm", kSyncCluster, kSyncV16, true, 6, true, false},
        {"3PAR restore, nothing done, pair synchronized", "root/tpd", kSync3Par, kSync3ParSource, true, 6, false, false},
        {"IBM SVC resync, nothing done, pair synchronized", "root/ibm", kSyncCluster, kSyncV16, false, 6, false, false},
        {"IBM SVC resync, nothing done, pair fractured", "root/ibm", kSyncCluster, kSyncV16, false, 13, false, false},
        {"IBM SVC resync, done, pair fractured", "root/ibm", kSyncCluster, kSyncV16, false, 13, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options(0);
        Snapshot s;
        makeReplica(s, c.ns, c.system, c.source, c.restore ? 4 : 5);
        const std::string snapshotContent = content(c.ns, s.m_TargetDevPath);
        write(c.ns, s.m_SourceDevPath, "the source now");
        const std::string targetName = property(c.ns, s.m_TargetDevPath, "Name");
        provider->withRepository([&](smissim::Repository& repo) {
            provider->replication().setSyncState(repo, CIMNamespaceName(c.ns), c.source, targetName,
                                                 static_cast<std::uint16_t>(c.before), std::nullopt);
        });
        nlohmann::json r = {{"method", "ModifySynchronization"}, {"job", {{"ending", "vanish"}, {"polls", 1}}}};
        if (c.acts) r["handler"] = true;
        script(r);
        int result = 0;
        if (c.restore) {
            s.m_SnapOp = 6;
            result = s.SnapRestore(0);
            EXPECT_EQ(c.done ? 22 : 23, result) << s.m_LastErrorMsg;
        } else {
            result = s.SnapSyncOp(4, false);
            EXPECT_EQ(c.done ? 5 : 6, result) << s.m_LastErrorMsg;
        }
        // What the provider really did.
        if (c.restore)
            EXPECT_EQ(c.acts ? snapshotContent : std::string("the source now"), content(c.ns, s.m_SourceDevPath));
        else
            EXPECT_EQ(c.acts ? std::string("the source now") : snapshotContent, content(c.ns, s.m_TargetDevPath));
        if (c.done) {
            EXPECT_EQ(0, s.m_LastError) << s.m_LastErrorMsg;
        } else if (c.before == 6) {
            // Already there before: unknown, naming the method, its relation and the state.
            EXPECT_EQ(3, s.m_LastError) << s.m_LastErrorMsg;
            EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find("ModifySynchronization (operation ")) << s.m_LastErrorMsg;
            EXPECT_NE(std::string::npos,
                      s.m_LastErrorMsg.find("shows SyncState 6, as it did before the request: outcome unknown"))
                << s.m_LastErrorMsg;
        } else {
            // Nothing moved: a failure naming the job's vanishing.
            EXPECT_NE(3, s.m_LastError) << s.m_LastErrorMsg;
            EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find("vanished and the change is not there"))
                << s.m_LastErrorMsg;
        }
        provider->clearResults();
    }
}

// A synchronization, restore, detach or deletion whose method answers a
// plain value (no job, no CIM error) fails with that answer named, and a
// code that is not "no answer"; the pair and the target are as they were.
TEST_F(SnapshotSyncTest, AMethodsPlainAnswerIsNamedAndIsNoMissingAnswer) {
    options(0);
    Snapshot s;
    makeReplica(s, "root/ibm", kSyncCluster, kSyncV16, 5);
    const std::string target = s.m_TargetDevPath;
    struct Case {
        const char* what;
        const char* method;
        std::function<int()> run;
        int failure;
    } cases[] = {
        {"SnapSyncOp", "ModifySynchronization", [&] { return s.SnapSyncOp(4, false); }, 6},
        {"SnapRestore", "ModifySynchronization", [&] { s.m_SnapOp = 6; return s.SnapRestore(0); }, 23},
        {"DetachSnap", "ModifySynchronization", [&] { return s.DetachSnap(); }, 21},
        {"SnapDelete", "ReturnToStoragePool", [&] { s.m_SnapOp = 5; return s.SnapDelete(); }, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int answer : {3, 5}) {
            SCOPED_TRACE(answer);
            script({{"method", c.method}, {"returnValue", answer}});
            EXPECT_EQ(c.failure, c.run()) << s.m_LastErrorMsg;
            EXPECT_NE(3, s.m_LastError) << s.m_LastErrorMsg;
            EXPECT_NE(0, s.m_LastError) << s.m_LastErrorMsg;
            EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find(std::string(c.method) + " on ")) << s.m_LastErrorMsg;
            EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find(" answered " + std::to_string(answer)))
                << s.m_LastErrorMsg;
            EXPECT_FALSE(property("root/ibm", target, "Name").empty()) << "the target is still there";
            provider->clearResults();
        }
    }
}

TEST_F(SnapshotSyncTest, IsSupportedFollowsTheCapabilities) {
    struct Case {
        Uint16 capability;
        int clone, snapshot;
    };
    for (const Case& c : {Case{8, 1, 0}, Case{6, 0, 1}}) {
        SCOPED_TRACE(c.capability);
        provider->withRepository([&](smissim::Repository& repo) {
            for (const CIMInstance* i :
                 repo.instancesOf(CIMNamespaceName("root/ibm"), CIMName("CIM_StorageReplicationCapabilities"))) {
                CIMInstance* w = const_cast<CIMInstance*>(i);
                const Uint32 at = w->findProperty(CIMName("SupportedSynchronizationType"));
                if (at != PEG_NOT_FOUND) w->removeProperty(at);
                w->addProperty(CIMProperty(CIMName("SupportedSynchronizationType"), CIMValue(c.capability)));
            }
        });
        Snapshot s;
        attach(s, "root/ibm", kSyncCluster);
        EXPECT_EQ(c.clone, s.IsSupported(static_cast<OMSO::SNAP_TYPE>(1)));
        EXPECT_EQ(c.snapshot, s.IsSupported(static_cast<OMSO::SNAP_TYPE>(2)));
    }
    Snapshot unconnected;
    attach(unconnected, "root/ibm", kSyncCluster, true);
    for (int type : {0, 3}) EXPECT_EQ(0, unconnected.IsSupported(static_cast<OMSO::SNAP_TYPE>(type))) << type;
    EXPECT_EQ(0, unconnected.m_LastError) << "no connection was tried";
}

TEST_F(SnapshotSyncTest, GetSnapStatusTellsAGoneTargetOnlyWhenTheProviderSaysSo) {
    struct Case {
        const char* what;
        std::function<void(Snapshot&)> change;
        int status;
    };
    const std::vector<Case> cases = {
        {"the target is there", [](Snapshot&) {}, 0},
        {"the target was deleted",
         [&](Snapshot& s) {
             provider->withRepository([&](smissim::Repository& repo) {
                 repo.deleteInstance(CIMNamespaceName("root/ibm"), CIMObjectPath(String(s.m_TargetDevPath)));
             });
         },
         24},
        {"another volume under the target's path",
         [&](Snapshot& s) {
             provider->withRepository([&](smissim::Repository& repo) {
                 provider->replication().recreate(repo, CIMNamespaceName("root/ibm"), s.m_TargetDevPath);
             });
         },
         24},
        {"a refused login", [&](Snapshot&) { server->faults().unauthorized(1000); }, 0},
        {"a refused connection", [&](Snapshot& s) { attach(s, "root/ibm", kSyncCluster, true); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options(0);
        Snapshot s;
        makeReplica(s, "root/ibm", kSyncCluster, kSyncV16, 4);
        c.change(s);
        EXPECT_EQ(c.status, s.GetSnapStatus());
        server->faults().clear();
    }
}

TEST_F(SnapshotSyncTest, CheckArrayExistenceTellsAMissingSourceFromAnUnknownArray) {
    struct Case {
        const char* what;
        const char* system;
        const char* source;
        bool refusedLogin;  // the provider refuses the login once the system is found
        int result;
    };
    const Case cases[] = {
        {"both there", kSyncCluster, kSyncV16, false, 0},
        {"no such volume", kSyncCluster, "60050768018106A4A8000000000000EE", false, 2},
        {"no such system", "NO-SUCH-SYSTEM", kSyncV16, false, 1},
        {"a refused login", kSyncCluster, kSyncV16, true, 1},
        {"a refused login, no such volume", kSyncCluster, "60050768018106A4A8000000000000EE", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Snapshot s;
        attach(s, "root/ibm", c.system);
        s.m_SourceDev = c.source;
        if (c.refusedLogin) s.SetCommandHook([&](const char*) { server->faults().unauthorized(1000); });
        EXPECT_EQ(c.result, s.CheckArrayExistence());
        server->faults().clear();
    }
    Snapshot unset;
    attach(unset, "root/ibm", kSyncCluster);
    server->log().clear();
    EXPECT_EQ(1, unset.CheckArrayExistence());
    EXPECT_EQ(0u, requests());
}

// The host a provider writes in its paths is that provider's own: an
// object pointed at another provider (another port) counts it no more.
TEST_F(SnapshotSyncTest, TheHostAProviderWroteIsNotAnotherProvidersOwn) {
    Snapshot s;
    attach(s, "root/ibm", kSyncCluster);
    snapInfo(s, kSyncV16, 4);
    ASSERT_EQ(1, s.PrepareSnap());
    const std::string written = "127.0.0.1:" + s.m_Connection.m_Cimom.GetPort();
    const OmProviderHost own = s.m_Connection.ProviderHost();
    ASSERT_EQ(std::vector<std::string>{written}, own.answered) << "the host its answers wrote";
    attach(s, "root/ibm", kSyncCluster, true);
    const OmProviderHost other = s.m_Connection.ProviderHost();
    EXPECT_NE(written, "127.0.0.1:" + other.port);
    EXPECT_TRUE(other.answered.empty());
    EXPECT_FALSE(OmIsProviderHost(written, other)) << "another provider's host";
}

TEST_F(SnapshotSyncTest, LookupsFillTheFieldsOnlyWhenTheyFindOnePair) {
    options(0);
    Snapshot a;
    makeReplica(a, "root/ibm", kSyncCluster, kSyncV16, 4, "bk-label-a");
    Snapshot b;
    makeReplica(b, "root/ibm", kSyncCluster, kSyncV16, 4, "bk-label-b");

    // From the source, by label.
    std::map<std::string, std::string> targets = {{"keep", "x"}};
    EXPECT_EQ(0, a.GetSyncPathFromSource(targets, false, "label-a"));
    EXPECT_EQ((std::map<std::string, std::string>{{"keep", "x"}, {a.m_TargetDev, a.m_TargetDevPath}}), targets);
    EXPECT_EQ(0, a.GetSyncPathFromSource(targets, false, "no-such-label"));
    EXPECT_EQ(2u, targets.size());
    Snapshot uuidOnly;
    attach(uuidOnly, "root/ibm", kSyncCluster);
    uuidOnly.m_SourceDev = kSyncV16;
    EXPECT_EQ(-1, uuidOnly.GetSyncPathFromSource(targets, false, ""));

    // From the target.
    Snapshot t;
    attach(t, "root/ibm", kSyncCluster);
    t.m_TargetDevPath = a.m_TargetDevPath;
    ASSERT_EQ(0, t.GetSyncPathFromTarget());
    EXPECT_FALSE(t.m_SyncPath.empty());
    EXPECT_EQ(normal(a.m_SourceDevPath), normal(t.m_SourceDevPath));
    EXPECT_EQ(kSyncV16, t.m_SourceDev);
    // The same target in a second relation, and a volume that is the source
    // of its only relation: -1, nothing written.
    const std::string second = makeVolume("root/ibm");
    const nlohmann::json relation = {
        {"namespace", "root/ibm"},
        {"instances",
         {{{"class", "IBMTSSVC_LocalStorageSynchronized"},
           {"properties",
            {{"SystemElement", {{"path", second}}}, {"SyncedElement", {{"path", a.m_TargetDevPath}}}, {"CopyType", 4}, {"SyncState", 6}}}}}}};
    smissim::loadFixtureText(*provider, relation.dump(), "second-relation");
    const std::string lone = makeVolume("root/ibm");
    const std::string loneTarget = makeVolume("root/ibm");
    std::string syncPath;
    std::vector<std::string> attachArgs = {kSyncCluster, "4", lone, loneTarget};
    SmisAction action;
    ASSERT_EQ(0, action.AttachModRep(connect("root/ibm"), attachArgs, syncPath));
    for (const std::string& volume : {a.m_TargetDevPath, lone}) {
        SCOPED_TRACE(volume);
        Snapshot u;
        attach(u, "root/ibm", kSyncCluster);
        u.m_TargetDevPath = volume;
        u.m_SyncPath = u.m_SourceDevPath = u.m_SourceDev = "unchanged";
        EXPECT_EQ(-1, u.GetSyncPathFromTarget());
        EXPECT_EQ("unchanged", u.m_SyncPath);
        EXPECT_EQ("unchanged", u.m_SourceDevPath);
        EXPECT_EQ("unchanged", u.m_SourceDev);
    }

    // From the target and its source.
    Snapshot noSource;
    attach(noSource, "root/ibm", kSyncCluster, true);
    noSource.m_TargetDevPath = b.m_TargetDevPath;
    EXPECT_EQ(-1, noSource.GetSyncPathFromTargetAndSource());
    EXPECT_EQ(650009, noSource.m_LastError) << "the fields are refused before a connection is tried (no 3)";
    ASSERT_EQ(0, b.GetSyncPathFromTargetAndSource());
    EXPECT_EQ(normal(b.m_TargetDevPath), normal(property("root/ibm", b.m_SyncPath, "SyncedElement")));

    // One property of the pair's association.
    provider->withRepository([&](smissim::Repository& repo) {
        CIMInstance* rel = repo.findInstance(CIMNamespaceName("root/ibm"), CIMObjectPath(String(b.m_SyncPath)));
        ASSERT_NE(nullptr, rel);
        rel->addProperty(CIMProperty(CIMName("Extent"), CIMValue(Uint32(5))));
    });
    EXPECT_EQ(0, b.SetSnapObjectProperty(b.m_SyncPath, "SyncState", "11"));
    EXPECT_EQ("11", b.GetSnapObjectProperty(b.m_SyncPath, "SyncState"));
    for (const char* notANumber : {"abc", "70006"}) {
        server->log().clear();
        EXPECT_EQ(-1, b.SetSnapObjectProperty(b.m_SyncPath, "SyncState", notANumber)) << notANumber;
        EXPECT_TRUE(cap.contains(std::string("The value [") + notANumber + "] for the property [SyncState]"));
        const auto ops = server->log().operations();
        EXPECT_EQ(0, std::count(ops.begin(), ops.end(), "ModifyInstance")) << notANumber;
    }
    EXPECT_EQ("11", b.GetSnapObjectProperty(b.m_SyncPath, "SyncState"));
    EXPECT_EQ(-1, b.SetSnapObjectProperty(b.m_SyncPath, "Extent", "7")) << "a uint32 is not written";
    EXPECT_TRUE(cap.contains("Snapshot::SetSnapObjectProperty", "Could not set the property [Extent]"));
    EXPECT_EQ("5", b.GetSnapObjectProperty(b.m_SyncPath, "Extent"));
    EXPECT_EQ(-1, b.SetSnapObjectProperty(b.m_SyncPath, "AdminPassword", "not-for-the-log"));
    EXPECT_TRUE(cap.contains("Could not set the property [AdminPassword]"));
    EXPECT_FALSE(cap.contains("not-for-the-log"));
    server->log().clear();
    EXPECT_EQ("", b.GetSnapObjectProperty(b.m_SyncPath, ""));
    EXPECT_EQ(0u, requests());
}

// The clone road of a host: a volume made by "createvol" attached to the
// source by their UUIDs, then resynchronized and found by the object.
TEST_F(SnapshotSyncTest, AClonePairMadeByAttachIsDrivenByTheObject) {
    options(0);
    OmCimConnection& conn = connect("root/ibm");
    const char kV30[] = "60050768018106A4A800000000000030";
    const std::string pool = provider->withRepository([](smissim::Repository& repo) {
        CIMObjectPath p = repo.instancesOf(CIMNamespaceName("root/ibm"), CIMName("CIM_StoragePool")).front()->getPath();
        p.setNameSpace(CIMNamespaceName("root/ibm"));
        return p.toString().str();
    });
    SmisAction action;
    std::vector<std::string> create = {kSyncCluster, "clone-of-30", pool, "1073741824", "null"};
    std::string made;
    ASSERT_EQ(0, action.CreateStorageVolume(conn, create, made)) << cap.dump();
    const std::string madeName = property("root/ibm", made, "Name");
    std::vector<std::string> attachArgs = {kSyncCluster, "5", kV30, madeName};
    std::string syncPath;
    ASSERT_EQ(0, action.AttachModRep(conn, attachArgs, syncPath)) << cap.dump();

    Snapshot s;
    attach(s, "root/ibm", kSyncCluster);
    s.m_SnapOp = 5;
    s.m_SourceDev = kV30;
    s.m_TargetDev = madeName;
    write("root/ibm", kV30, "clone source data");
    EXPECT_EQ(5, s.SnapSyncOp(4, false)) << cap.dump();
    EXPECT_EQ("clone source data", content("root/ibm", made));

    s.m_TargetDevPath = made;
    s.m_SourceDevPath = provider->withRepository([&](smissim::Repository& repo) {
        return smissim::namedVolume(repo, CIMNamespaceName("root/ibm"), kV30).getPath().toString().str();
    });
    ASSERT_EQ(0, s.GetSyncPathFromTargetAndSource());
    EXPECT_EQ(normal(syncPath), normal(s.m_SyncPath));
}

// The source is never a target: every operation on a target named as the
// source, or as the copy of another relation, is refused before anything is
// sent (650009, naming why); a creation whose answer names the source,
// another relation's copy or a volume the source has no relation to is no
// snapshot and records no target. The volumes stay as they were.
TEST_F(SnapshotSyncTest, TheSourceIsNeverATarget) {
    const char kOtherSource[] = "60050768018106A4A800000000000011";
    options(0);
    Snapshot ours, other;
    makeReplica(ours, "root/ibm", kSyncCluster, kSyncV16, 5);
    makeReplica(other, "root/ibm", kSyncCluster, kOtherSource, 5, "bk-other");
    const std::string sourcePath = ours.m_SourceDevPath;
    const std::string plain = makeVolume("root/ibm");
    write("root/ibm", sourcePath, "the source's content");
    write("root/ibm", other.m_TargetDevPath, "the other copy's content");

    struct Target {
        const char* what;
        std::string dev, path;
        const char* why;
    };
    const std::vector<Target> targets = {
        {"the source by UUID and path", kSyncV16, sourcePath, "it is the source volume"},
        {"the source by UUID", kSyncV16, "", "it is the source volume"},
        {"the source by path", property("root/ibm", sourcePath, "Name"), sourcePath, "it is the source volume"},
        {"another relation's copy", other.m_TargetDev, other.m_TargetDevPath,
         "the provider shows it as the copy of another volume"},
    };
    const std::vector<smistest::TargetOperation>& operations = smistest::TargetOperations();
    for (const smistest::TargetOperation& op : operations) {
        for (const Target& t : targets) {
            SCOPED_TRACE(std::string(op.name) + " on " + t.what);
            Snapshot s;
            attach(s, "root/ibm", kSyncCluster);
            s.m_SnapOp = op.snapOp;
            s.m_SourceDev = kSyncV16;
            s.m_SourceDevPath = sourcePath;
            s.m_TargetDev = t.dev;
            s.m_TargetDevPath = t.path;
            s.m_InitiatorPorts = "10000000C9A1B2C3";
            s.m_DeviceAccess = 2;
            server->log().clear();
            EXPECT_EQ(op.failed, op.run(s)) << cap.dump();
            EXPECT_EQ(650009, s.m_LastError) << s.m_LastErrorMsg;
            EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find("is not this snapshot's target: " + std::string(t.why)))
                << s.m_LastErrorMsg;
            EXPECT_TRUE(methods().empty()) << "nothing is sent";
        }
    }
    EXPECT_EQ("the source's content", content("root/ibm", sourcePath));
    EXPECT_EQ("the other copy's content", content("root/ibm", other.m_TargetDevPath));

    // A creation's answer naming such a volume as the new target.
    struct Answer {
        const char* what;
        std::string named;
        const char* why;
    };
    const std::vector<Answer> answers = {
        {"the source", sourcePath, "it is the source volume"},
        {"another relation's copy", other.m_TargetDevPath, "the provider shows it as the copy of another volume"},
        {"a volume the source has no relation to", plain, "the provider shows no relation from the source"},
        // A path the provider does not show is no target (not "no Name").
        {"a volume the provider does not show",
         "root/ibm:IBMTSSVC_StorageVolume.CreationClassName=\"IBMTSSVC_StorageVolume\",DeviceID=\"9999\","
         "SystemCreationClassName=\"IBMTSSVC_IOGroup\",SystemName=\"0000020060C14A2C:0\"",
         "but does not show it (not found)"},
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(std::string("SnapCreate answered ") + a.what);
        Snapshot s;
        attach(s, "root/ibm", kSyncCluster);
        snapInfoNamed(s, "bk-guard", kSyncV16, 5);
        ASSERT_EQ(1, s.PrepareSnap()) << cap.dump();
        provider->queueResult(smissim::scriptedResultFromJson(
            {{"method", "CreateReplica"},
             {"returnValue", 0},
             {"out", {{{"name", "TargetElement"}, {"type", "reference"}, {"value", a.named}}}}}));
        EXPECT_EQ(OM_SMIS_SNAP::SNAP_STATUS_CREATE_FAILED, s.SnapCreate());
        EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find(a.why)) << s.m_LastErrorMsg;
        EXPECT_TRUE(s.m_TargetDevPath.empty() && s.m_TargetDev.empty()) << "no target recorded";
        provider->clearResults();
    }
    // The clone road plans its volume like a source the planning scene
    // describes.
    const char kPlanned[] = "60050768018106A4A800000000000030";
    Snapshot probe;
    attach(probe, "root/ibm", kSyncCluster);
    snapInfoNamed(probe, "bk-probe", kPlanned, 5);
    ASSERT_EQ(1, probe.PrepareSnap()) << cap.dump();
    const std::vector<Answer> volumes = {
        {"the source", probe.m_SourceDevPath, "it is the source volume"},
        {"another relation's copy", other.m_TargetDevPath, "the provider shows it as the copy of another volume"},
    };
    for (const Answer& a : volumes) {
        SCOPED_TRACE(std::string("CreateCloneVolume answered ") + a.what);
        Snapshot s;
        attach(s, "root/ibm", kSyncCluster);
        snapInfoNamed(s, "bk-guard", kPlanned, 5);
        provider->queueResult(smissim::scriptedResultFromJson(
            {{"method", "CreateOrModifyElementFromStoragePool"},
             {"returnValue", 0},
             {"out", {{{"name", "TheElement"}, {"type", "reference"}, {"value", a.named}}}}}));
        EXPECT_EQ(0, s.CreateCloneVolume());
        EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find(a.why)) << s.m_LastErrorMsg;
        EXPECT_TRUE(s.m_TargetDevPath.empty() && s.m_TargetDev.empty()) << "no target recorded";
        provider->clearResults();
    }
    EXPECT_EQ("the source's content", content("root/ibm", sourcePath));
    EXPECT_EQ("the other copy's content", content("root/ibm", other.m_TargetDevPath));
}

// A retry reads before it acts: a DetachSnap whose answer was lost after the
// provider detached (outcome unknown), run again, finds no relation from the
// source to the target and is done ("already detached"), nothing sent; the
// target stays.
TEST_F(SnapshotSyncTest, ADetachRunAgainAfterALostAnswerReadsFirst) {
    struct Case {
        const char* ns;
        const char* system;
        const char* source;
        int detachCall;  // the ModifySynchronization that detaches (3PAR resynchronizes first)
    };
    for (const Case& c : {Case{"root/ibm", kSyncCluster, kSyncV16, 1}, Case{"root/tpd", kSync3Par, kSync3ParSource, 2}}) {
        SCOPED_TRACE(c.ns);
        options(0);
        Snapshot s;
        makeReplica(s, c.ns, c.system, c.source, 5);
        server->faults().faultAt(c.detachCall, smissim::FaultKind::Lost, 0, "ModifySynchronization");
        EXPECT_EQ(OM_SMIS_SNAP::SNAP_STATUS_DELETE_FAILED, s.DetachSnap()) << cap.dump();
        EXPECT_EQ(3, s.m_LastError) << s.m_LastErrorMsg;
        // The 3PAR resynchronization before the detach is named as done.
        EXPECT_EQ(c.detachCall == 2,
                  s.m_LastErrorMsg.find("the resynchronization sent before the detach was done") != std::string::npos)
            << s.m_LastErrorMsg;
        cap.clear();
        server->log().clear();
        EXPECT_EQ(OM_SMIS_SNAP::SNAP_STATUS_DELETED, s.DetachSnap()) << s.m_LastErrorMsg << cap.dump();
        EXPECT_TRUE(methods().empty()) << "nothing is sent";
        EXPECT_TRUE(cap.contains("Snapshot::DetachSnap", "already detached")) << cap.dump();
        EXPECT_FALSE(property(c.ns, s.m_TargetDevPath, "Name").empty()) << "the target stays";
    }
}

// A 3PAR detach resynchronizes first: when the detach's job then fails, the
// failure names the provider's words and that the target's content was
// replaced already.
TEST_F(SnapshotSyncTest, AFailedDetachNamesTheResyncDoneBeforeIt) {
    options(0);
    Snapshot s;
    makeReplica(s, "root/tpd", kSync3Par, kSync3ParSource, 5);
    for (const char* ending : {"failed", "completedError"}) {
        SCOPED_TRACE(ending);
        provider->queueResult(smissim::scriptedResultFromJson(
            {{"method", "ModifySynchronization"},
             {"after", 1},
             {"job", {{"ending", ending}, {"polls", 1}, {"errorCode", 5}, {"errorDescription", "pair busy"}}}}));
        EXPECT_EQ(OM_SMIS_SNAP::SNAP_STATUS_DELETE_FAILED, s.DetachSnap()) << cap.dump();
        EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find("pair busy (error code 5)")) << s.m_LastErrorMsg;
        EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find("the resynchronization sent before the detach was done"))
            << s.m_LastErrorMsg;
        provider->clearResults();
    }
}

}  // namespace

}  // namespace snapshot_sync_ops_test
