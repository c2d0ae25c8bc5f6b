// The snap service and its catalogue as the prepare workflow uses them:
// reservations per job, listings per array, database queries, and the fault
// knobs, within one process and across processes sharing one catalogue.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include <sqlite3.h>

#include "TestDir.h"
#include "host/HostLog.h"
#include "host/OMPlatformInfo.h"
#include "host/SnapCatalog.h"
#include "host/SnapService.h"

namespace {

const std::string kArray = "000197800123";

SMActiveSnapInfo entry(const std::string& array, const std::string& source, const std::string& target, int snapId) {
    SMActiveSnapInfo e;
    e.setSMSnapId(snapId);
    e.setArrayName(array);
    e.setSourceDevice(source);
    e.setTargetDevice(target);
    e.setStatus(0);
    e.setFlags(0);
    return e;
}

// Registers one target for a job as the prepare workflow does (operation
// argument 3, the message's own type 1); the entry's status, or -1 when the
// call failed.
int registerTarget(long long job, const std::string& array, const std::string& target, int snapId = 11) {
    OMMMSnapAPI api(2);
    SMActiveSnapInfoMsg msg;
    msg.setActiveSnapInfoList({entry(array, "0100", target, snapId)});
    msg.setJobId(job);
    msg.setOpType(SM_ACTIVE_SNAP_LIST);
    if (!api.activeSnapOperation(job, SM_ACTIVE_SNAP_REGISTER, msg)) return -1;
    return msg.getActiveSnapInfoList().at(0).getStatus();
}

std::vector<SMActiveSnapInfo> listArray(const std::string& array, bool* ok = nullptr) {
    OMMMSnapAPI api(2);
    SMActiveSnapInfoMsg msg;
    msg.setActiveSnapInfoList({entry(array, "", "", 0)});
    bool r = api.activeSnapOperation(1, SM_ACTIVE_SNAP_LIST, msg);
    if (ok) *ok = r;
    return msg.getActiveSnapInfoList();
}

// Runs body in a child process and returns its exit status.
template <typename F>
int inChild(F&& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int rc = 99;
        try {
            rc = body();
        } catch (...) {
        }
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SnapServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        OMPlatformInfo::reset();
        catalogPath = dir.file("snapcatalog.db");
        OMPlatformInfo::setValue("OMSOHost", "SnapCatalog", catalogPath);
    }
    void TearDown() override { OMPlatformInfo::reset(); }
    TestDir dir;
    std::string catalogPath;
};

TEST_F(SnapServiceTest, RegistrationTableOnOneCatalogue) {
    struct Step {
        const char* what;
        long long job;
        const char* target;
        int expect;
        bool releaseSevenFirst;
    } steps[] = {
        {"job 7 takes 0ABC", 7, "0ABC", 1, false},
        {"job 8 asks for the same target written abc", 8, "abc", 0, false},
        {"job 7 asks again", 7, "00abc", 1, false},
        {"job 8 after job 7 is released", 8, "ABC", 1, true},
        {"job 7 now finds it held", 7, "0ABC", 0, false},
    };
    for (const auto& s : steps) {
        if (s.releaseSevenFirst) {
            EXPECT_EQ(1, OMSO::SnapCatalog(catalogPath).release(7));
        }
        EXPECT_EQ(s.expect, registerTarget(s.job, kArray, s.target)) << s.what;
    }
    auto held = OMSO::SnapCatalog(catalogPath).reservations();
    ASSERT_EQ(1u, held.size());
    EXPECT_EQ("ABC", held[0].target);
    EXPECT_EQ(8, held[0].jobId);
    // The same device on another array is another target.
    EXPECT_EQ(1, registerTarget(7, "000197800999", "0ABC"));
}

// A registration is granted whole or not at all, each entry answered with its
// status and its own snapshot id: a job never holds part of what it asked for
// while another job holds the rest.
TEST_F(SnapServiceTest, ARegistrationIsGrantedWholeOrNotAtAll) {
    ASSERT_EQ(1, registerTarget(8, kArray, "0B00"));
    struct Case {
        const char* what;
        std::vector<std::string> targets;
        std::vector<int> expect;
    };
    const Case cases[] = {
        {"one target held by another job", {"0A00", "0B00", "0C00"}, {0, 0, 0}},
        {"every target free", {"0A00", "0C00", "0D00"}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        OMMMSnapAPI api(2);
        SMActiveSnapInfoMsg msg;
        std::vector<SMActiveSnapInfo> entries;
        for (std::size_t i = 0; i < c.targets.size(); ++i) {
            entries.push_back(entry(kArray, "010" + std::to_string(i), c.targets[i], 21 + static_cast<int>(i)));
        }
        msg.setActiveSnapInfoList(entries);
        ASSERT_TRUE(api.activeSnapOperation(7, SM_ACTIVE_SNAP_REGISTER, msg)) << c.what;
        EXPECT_EQ(0, msg.getErrCode()) << c.what;
        std::vector<int> statuses;
        std::vector<int> ids;
        for (auto it = msg.getActiveSnapInfoListBegin(); it != msg.getActiveSnapInfoListEnd(); ++it) {
            statuses.push_back(it->getStatus());
            ids.push_back(it->getSMSnapId());
        }
        EXPECT_EQ(c.expect, statuses) << c.what;
        EXPECT_EQ((std::vector<int>{21, 22, 23}), ids) << c.what;
        std::vector<std::string> held;
        for (const auto& r : OMSO::SnapCatalog(catalogPath).reservations()) {
            if (r.jobId == 7) held.push_back(r.target);
        }
        const std::vector<std::string> expectHeld =
            c.expect.front() == 1 ? std::vector<std::string>{"A00", "C00", "D00"} : std::vector<std::string>{};
        EXPECT_EQ(expectHeld, held) << c.what;
    }
}

TEST_F(SnapServiceTest, ATargetOfACatalogueSnapshotIsNeverGranted) {
    // Job 1 made its copy on 0304, released its reservation, and the
    // catalogue holds the snapshot: job 7's choice, made before, is refused
    // whoever held what; the same device on another array is free.
    OMSO::SnapCatalog catalog(catalogPath);
    catalog.addSnapshot(28, 1, kArray + "-100-304");
    catalog.addSnapshot(28, 1, "000197800999-100-0305");
    struct Case {
        const char* what;
        const std::string array;
        const char* target;
        int expect;
    } cases[] = {
        {"the stored target, as written", kArray, "304", 0},
        {"the stored target, other spelling", kArray, "00304", 0},
        {"another target", kArray, "0306", 1},
        {"the stored target of another array is not on this one", kArray, "0305", 1},
        {"the same device on the array that holds it", "000197800999", "305", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expect, registerTarget(7, c.array, c.target)) << c.what;
    catalog.removeSnapshot(1, kArray + "-100-304");
    EXPECT_EQ(1, registerTarget(7, kArray, "0304")) << "free again once the snapshot is gone";
}

TEST_F(SnapServiceTest, TwoProcessesNeverBothHoldOneTarget) {
    // Several rounds, each with children started together on one target.
    const int kChildren = 6;
    for (int round = 0; round < 4; ++round) {
        std::string target = "0" + std::to_string(round + 1) + "F0";
        int go[2];
        ASSERT_EQ(0, ::pipe(go));
        std::vector<pid_t> pids;
        for (int c = 0; c < kChildren; ++c) {
            pid_t pid = ::fork();
            if (pid == 0) {
                ::close(go[1]);
                char b;
                (void)::read(go[0], &b, 1);  // returns when the parent closes its end
                int status = registerTarget(100 + c, kArray, target);
                ::_exit(status < 0 ? 2 : status);
            }
            pids.push_back(pid);
        }
        ::close(go[0]);
        ::close(go[1]);
        int granted = 0;
        for (pid_t p : pids) {
            int status = 0;
            ::waitpid(p, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_NE(2, WEXITSTATUS(status)) << "a registration failed";
            granted += WEXITSTATUS(status);
        }
        EXPECT_EQ(1, granted) << "round " << round;
        auto held = OMSO::SnapCatalog(catalogPath).reservations(kArray);
        ASSERT_EQ(static_cast<std::size_t>(round + 1), held.size());
    }
}

TEST_F(SnapServiceTest, ListingNamesOnlyTheArrayOfTheFirstEntry) {
    ASSERT_EQ(1, registerTarget(7, kArray, "0A1", 31));
    ASSERT_EQ(1, registerTarget(8, kArray, "1F", 32));
    ASSERT_EQ(1, registerTarget(7, "000197800999", "0A2", 33));
    bool ok = false;
    auto listed = listArray(kArray, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(2u, listed.size());
    std::set<std::string> targets;
    for (const auto& e : listed) {
        EXPECT_EQ(kArray, e.getArrayName());
        EXPECT_EQ(1, e.getStatus());
        targets.insert(e.getTargetDevice());
    }
    EXPECT_EQ((std::set<std::string>{"A1", "1F"}), targets);
    EXPECT_TRUE(listArray("000197800555", &ok).empty());
    EXPECT_TRUE(ok);

    // A listing without an array, and operations other than 1, 3, 4 and 5,
    // fail with a code and a text.
    OMMMSnapAPI api(2);
    SMActiveSnapInfoMsg empty;
    EXPECT_FALSE(api.activeSnapOperation(1, SM_ACTIVE_SNAP_LIST, empty));
    EXPECT_NE(0, empty.getErrCode());
    for (int op : {0, 2, 6, 99}) {
        SMActiveSnapInfoMsg msg;
        msg.setActiveSnapInfoList({entry(kArray, "1", "2", 1)});
        EXPECT_FALSE(api.activeSnapOperation(7, static_cast<SMActiveSnapReqOpType>(op), msg)) << op;
        EXPECT_EQ(SM_ERR_UNSUPPORTED_OP, msg.getErrCode()) << op;
        EXPECT_FALSE(msg.getErrString().empty()) << op;
    }
}

TEST_F(SnapServiceTest, VolumeSnapsAnswerTheStoredIdentifiersOfEngineAndControlHost) {
    {
        OMSO::SnapCatalog cat(catalogPath);
        cat.addSnapshot(28, 1, kArray + "-0100-0A00");
        cat.addSnapshot(28, 1, kArray + "-0101-0A01");
        cat.addSnapshot(28, 2, kArray + "-0102-0A02");  // another control host
        cat.addSnapshot(29, 1, kArray + "-0103-0A03");  // another engine
        cat.addSnapshot(28, 1, kArray + "-0100-0A00");  // again: no duplicate
    }
    struct Case {
        int engine;
        std::vector<int> hosts;
        std::vector<std::string> expect;
    } cases[] = {
        {28, {1}, {kArray + "-0100-0A00", kArray + "-0101-0A01"}},
        {28, {2}, {kArray + "-0102-0A02"}},
        {28, {1, 2}, {kArray + "-0100-0A00", kArray + "-0101-0A01", kArray + "-0102-0A02"}},
        {29, {1}, {kArray + "-0103-0A03"}},
        {30, {1}, {}},
        {28, {3}, {}},
    };
    for (const auto& c : cases) {
        OMMMSnapAPI api(2);
        SMVolSnapInfo q;
        q.setSnapShotEngineId(c.engine);
        q.setRetrieveValidFlags(0x1800);
        for (int h : c.hosts) {
            SMControlHostInfo host;
            host.setControlHostId(h);
            q.addControlHost(host);
        }
        bool ok = api.getVolumeSnaps(q);
        std::vector<std::string> got;
        for (auto it = q.metaDataListBegin(); it != q.metaDataListEnd(); ++it) {
            EXPECT_EQ(0, it->getMetaDataType());
            EXPECT_EQ(2, it->getRefType());
            got.push_back(it->getMetaData());
        }
        EXPECT_EQ(c.expect, got) << "engine " << c.engine;
        EXPECT_EQ(!c.expect.empty(), ok);
        EXPECT_EQ(c.expect.empty() ? 60320 : 0, q.getErrorCode());
    }
}

TEST_F(SnapServiceTest, WithoutACatalogueEveryCallFailsWithACodeOtherThanEmpty) {
    OMPlatformInfo::removeValue("OMSOHost", "SnapCatalog");
    OMMMSnapAPI api(2);
    SMVolSnapInfo q;
    EXPECT_FALSE(api.getVolumeSnaps(q));
    EXPECT_NE(0, q.getErrorCode());
    EXPECT_NE(60320, q.getErrorCode());
    EXPECT_EQ(-1, registerTarget(7, kArray, "0A"));

    // A file that is not a catalogue is another failure, not "nothing stored".
    OMPlatformInfo::setValue("OMSOHost", "SnapCatalog", dir.write("junk.db", std::string(4096, 'x')));
    SMVolSnapInfo q2;
    EXPECT_FALSE(api.getVolumeSnaps(q2));
    EXPECT_NE(60320, q2.getErrorCode());
    EXPECT_NE(0, q2.getErrorCode());
}

TEST_F(SnapServiceTest, FaultKnobsSetInAnotherProcessActHere) {
    OMSO::SnapCatalog(catalogPath).addSnapshot(28, 1, kArray + "-0100-0E00");
    ASSERT_EQ(0, inChild([&] {
        OMSO::SnapCatalog cat(catalogPath);
        cat.setFault("getVolumeSnaps", 60999, "", 2);
        cat.setFault("op3", 61001, "registry offline", 1);
        return 0;
    }));
    auto query = [] {
        OMMMSnapAPI api(2);
        SMVolSnapInfo q;
        q.setSnapShotEngineId(28);
        SMControlHostInfo h;
        h.setControlHostId(1);
        q.addControlHost(h);
        bool ok = api.getVolumeSnaps(q);
        return ok ? 0 : q.getErrorCode();
    };
    EXPECT_EQ(60999, query());
    EXPECT_EQ(60999, query());
    EXPECT_EQ(0, query());

    OMMMSnapAPI api(2);
    SMActiveSnapInfoMsg msg;
    msg.setActiveSnapInfoList({entry(kArray, "0100", "0A00", 5)});
    EXPECT_FALSE(api.activeSnapOperation(7, SM_ACTIVE_SNAP_REGISTER, msg));
    EXPECT_EQ(61001, msg.getErrCode());
    EXPECT_EQ("registry offline", msg.getErrString());
    EXPECT_TRUE(OMSO::SnapCatalog(catalogPath).reservations().empty());
    EXPECT_EQ(1, registerTarget(7, kArray, "0A00"));

    // Refuse the next two registrations: every entry 0, the call succeeds,
    // and nothing is held for them. The count is used up across processes.
    OMSO::SnapCatalog(catalogPath).setFault("refuse", 0, "", 2);
    EXPECT_EQ(0, inChild([&] { return registerTarget(9, kArray, "0B00"); }));
    EXPECT_EQ(0, registerTarget(9, kArray, "0C00"));
    EXPECT_EQ(1, registerTarget(9, kArray, "0D00"));
    auto held = OMSO::SnapCatalog(catalogPath).reservations();
    ASSERT_EQ(2u, held.size());
    EXPECT_EQ("A00", held[0].target);
    EXPECT_EQ("D00", held[1].target);
    EXPECT_TRUE(OMSO::SnapCatalog(catalogPath).faults().empty());
}

// The pairs a job is about to make (operations 4 and 5): each record
// replaces the job's earlier one of that array and nothing else; an empty
// one clears it; the pairs come back normalised with their engine type.
TEST_F(SnapServiceTest, PendingPairsArePerJobAndArrayAndReplacedWhole) {
    auto record = [](long long job, const std::string& array, std::vector<SMActiveSnapInfo> pairs) {
        OMMMSnapAPI api(2);
        SMActiveSnapInfoMsg msg;
        pairs.insert(pairs.begin(), entry(array, "", "", 0));
        for (auto& p : pairs) p.setFlags(5);
        msg.setActiveSnapInfoList(pairs);
        return api.activeSnapOperation(job, SM_ACTIVE_SNAP_RECORD_PENDING, msg);
    };
    auto list = [](long long job, const std::string& array) {
        OMMMSnapAPI api(2);
        SMActiveSnapInfoMsg msg;
        msg.setActiveSnapInfoList({entry(array, "", "", 0)});
        EXPECT_TRUE(api.activeSnapOperation(job, SM_ACTIVE_SNAP_LIST_PENDING, msg));
        std::vector<std::string> out;
        for (const auto& e : msg.getActiveSnapInfoList())
            out.push_back(e.getArrayName() + ":" + e.getSourceDevice() + "->" + e.getTargetDevice() + ":" +
                          std::to_string(e.getSMSnapId()) + ":" + std::to_string(e.getFlags()) + ":" + e.getOwner());
        return out;
    };
    const std::string other = "000197800999";
    ASSERT_TRUE(record(7, kArray, {entry(kArray, "0100", "0400", 11), entry(kArray, "00101", "0401", 12)}));
    ASSERT_TRUE(record(7, other, {entry(other, "0100", "0300", 11)}));
    ASSERT_TRUE(record(8, kArray, {entry(kArray, "0102", "0402", 13)}));
    EXPECT_EQ((std::vector<std::string>{kArray + ":100->400:11:5:7", kArray + ":101->401:12:5:7"}), list(7, kArray));
    // A new record of job 7 on the array replaces its old one there only.
    ASSERT_TRUE(record(7, kArray, {entry(kArray, "0100", "0300", 11)}));
    EXPECT_EQ((std::vector<std::string>{kArray + ":100->300:11:5:7"}), list(7, kArray));
    EXPECT_EQ((std::vector<std::string>{other + ":100->300:11:5:7"}), list(7, other));
    EXPECT_EQ((std::vector<std::string>{kArray + ":102->402:13:5:8"}), list(8, kArray));
    // An empty record clears it.
    ASSERT_TRUE(record(7, kArray, {}));
    EXPECT_TRUE(list(7, kArray).empty());
    EXPECT_EQ(2u, OMSO::SnapCatalog(catalogPath).pending().size());
    // Releasing the job's reservations leaves its record.
    OMSO::SnapCatalog(catalogPath).release(7);
    EXPECT_EQ(1u, list(7, other).size());
    // A record without an array, or of pairs on two arrays, is refused whole.
    OMMMSnapAPI api(2);
    SMActiveSnapInfoMsg none;
    EXPECT_FALSE(api.activeSnapOperation(7, SM_ACTIVE_SNAP_RECORD_PENDING, none));
    EXPECT_EQ(SM_ERR_BAD_REQUEST, none.getErrCode());
    EXPECT_FALSE(record(7, other, {entry(kArray, "0100", "0300", 11)}));
    EXPECT_EQ(1u, list(7, other).size());
}

// A catalogue of schema version 1 (before the pending pairs) or 2 (pending
// pairs keyed by job, array and target alone) is taken on and keeps its
// snapshots, reservations and recorded pairs; after the upgrade a target's
// creation row and activation row are kept side by side.
TEST_F(SnapServiceTest, VersionOneCatalogueGetsThePendingPairs) {
    const std::string tables =
        "CREATE TABLE snapshots(engine_id INTEGER NOT NULL, control_host INTEGER NOT NULL, identifier TEXT NOT NULL,"
        " added TEXT NOT NULL, PRIMARY KEY(engine_id, control_host, identifier));"
        "CREATE TABLE reservations(array_id TEXT NOT NULL, target TEXT NOT NULL, job_id INTEGER NOT NULL,"
        " snap_id INTEGER NOT NULL, source TEXT NOT NULL, flags INTEGER NOT NULL, PRIMARY KEY(array_id, target));"
        "CREATE TABLE faults(name TEXT PRIMARY KEY, code INTEGER NOT NULL, text TEXT NOT NULL,"
        " remaining INTEGER NOT NULL);"
        "INSERT INTO snapshots VALUES(5, 1, '000197800123-100-400', '2026-01-01 00:00:00');"
        "INSERT INTO reservations VALUES('000197800123', '401', 8, 12, '101', 0);";
    const std::string v2 =
        "CREATE TABLE pending(job_id INTEGER NOT NULL, array_id TEXT NOT NULL, target TEXT NOT NULL,"
        " source TEXT NOT NULL, snap_id INTEGER NOT NULL, flags INTEGER NOT NULL,"
        " PRIMARY KEY(job_id, array_id, target));"
        "INSERT INTO pending VALUES(7, '000197800999', '402', '102', 13, 5);"
        "INSERT INTO pending VALUES(7, '000197800999', '403', '103', 14, 65536);";
    const std::string v3 =
        "CREATE TABLE pending(job_id INTEGER NOT NULL, array_id TEXT NOT NULL, target TEXT NOT NULL,"
        " source TEXT NOT NULL, snap_id INTEGER NOT NULL, flags INTEGER NOT NULL,"
        " PRIMARY KEY(job_id, array_id, target, flags));"
        "INSERT INTO pending VALUES(7, '000197800999', '402', '102', 13, 5);"
        "INSERT INTO pending VALUES(7, '000197800999', '403', '103', 14, 65536);";
    const struct {
        int version;
        std::string schema;
        std::size_t pendingBefore;
    } cases[] = {{1, tables, 0}, {2, tables + v2, 2}, {3, tables + v3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        std::filesystem::remove(catalogPath);
        sqlite3* db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(catalogPath.c_str(), &db));
        const std::string sql = c.schema + "PRAGMA user_version = " + std::to_string(c.version) + ";";
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
        sqlite3_close(db);
        OMSO::SnapCatalog cat(catalogPath);
        // The snapshot entry is kept whole, of an unknown owner: a job whose
        // own state names the identifier holds it, no other job does.
        const auto kept = cat.snapshots();
        ASSERT_EQ(1u, kept.size());
        EXPECT_EQ("000197800123-100-400", kept[0].identifier);
        EXPECT_EQ("2026-01-01 00:00:00", kept[0].added);
        EXPECT_EQ(5, kept[0].engineId);
        EXPECT_FALSE(kept[0].owner.has_value());
        EXPECT_EQ(1u, cat.reservations().size());
        const auto before = cat.pending(7);
        ASSERT_EQ(c.pendingBefore, before.size());
        if (c.pendingBefore != 0) {
            EXPECT_EQ("402", before[0].target);
            EXPECT_EQ(5, before[0].flags);
            EXPECT_EQ(65536, before[1].flags);
        }
        cat.recordPending(7, kArray,
                          {OMSO::CatalogReservation{kArray, "0400", "0100", 7, 11, 5},
                           OMSO::CatalogReservation{kArray, "0400", "0100", 7, 1700000000, 0x10000}});
        const auto rows = cat.pending(7, kArray);
        ASSERT_EQ(2u, rows.size());
        EXPECT_EQ(5, rows[0].flags);
        EXPECT_EQ(0x10000, rows[1].flags);
        EXPECT_EQ(1700000000, rows[1].snapId);
        // Opened again, the upgraded file is taken as it is.
        EXPECT_EQ(c.pendingBefore + 2, OMSO::SnapCatalog(catalogPath).pending().size());
    }
}

// Who holds a snapshot entry, the one rule for every step and removal: an
// entry naming its owner is that job's snapshot's alone; an entry of
// unknown owner is held by whoever's own record names the identifier. A
// removal takes only what the claim holds, in one transaction, and returns
// the others; a prepare's add makes the entry its own.
TEST_F(SnapServiceTest, OnlyTheHolderOfASnapshotEntryRemovesIt) {
    OMSO::SnapCatalog cat(catalogPath);
    const std::string owned = kArray + "-100-400", unknown = kArray + "-101-401";
    cat.addSnapshot(28, 1, owned, OMSO::SnapshotOwner{777, "s0"});
    cat.addSnapshot(28, 1, unknown);
    auto claim = [](std::optional<long long> job, std::optional<std::string> snapshot, bool names) {
        OMSO::SnapshotClaim c;
        c.jobId = job;
        c.snapshot = snapshot;
        c.namesIdentifier = names;
        return c;
    };
    const struct {
        const char* what;
        OMSO::SnapshotClaim claim;
        bool holdsOwned, holdsUnknown;
    } cases[] = {
        {"the owner's snapshot", claim(777, std::string("s0"), true), true, true},
        {"the owner's other snapshot", claim(777, std::string("s1"), true), false, true},
        {"another job naming it", claim(501, std::string("s0"), true), false, true},
        {"another job not naming it", claim(501, std::string("s0"), false), false, false},
        {"any snapshot of the owner", claim(777, std::nullopt, false), true, false},
        {"no job", claim(std::nullopt, std::nullopt, true), false, true},
    };
    const auto entries = cat.snapshots();
    ASSERT_EQ(2u, entries.size());
    const OMSO::CatalogSnapshot& ownedEntry = entries[entries[0].identifier == owned ? 0 : 1];
    const OMSO::CatalogSnapshot& unknownEntry = entries[entries[0].identifier == owned ? 1 : 0];
    EXPECT_EQ("job 777's snapshot s0", OMSO::ownerText(ownedEntry));
    EXPECT_EQ("an unknown job", OMSO::ownerText(unknownEntry));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.holdsOwned, OMSO::holdsEntry(c.claim, ownedEntry));
        EXPECT_EQ(c.holdsUnknown, OMSO::holdsEntry(c.claim, unknownEntry));
    }
    // Another job's removal leaves the entry and names its owner.
    OMSO::SnapshotRemoval r = cat.removeHeldSnapshot(claim(501, std::string("s0"), true), owned, 1);
    EXPECT_EQ(0, r.removed);
    ASSERT_EQ(1u, r.othersHeld.size());
    ASSERT_TRUE(r.othersHeld[0].owner.has_value());
    EXPECT_EQ(777, r.othersHeld[0].owner->jobId);
    EXPECT_EQ(2u, cat.snapshots().size());
    // A prepare of job 501 on the same sessions makes the entry its own.
    cat.addSnapshot(28, 1, owned, OMSO::SnapshotOwner{501, "s0"});
    ASSERT_EQ(1u, cat.snapshotsOf(owned).size());
    EXPECT_EQ(501, cat.snapshotsOf(owned)[0].owner->jobId);
    r = cat.removeHeldSnapshot(claim(501, std::string("s0"), true), owned, 1);
    EXPECT_EQ(1, r.removed);
    EXPECT_TRUE(r.othersHeld.empty());
    EXPECT_TRUE(cat.snapshotsOf(owned).empty());
    EXPECT_EQ(1, cat.removeHeldSnapshot(claim(501, std::string("s0"), true), unknown).removed);
    EXPECT_TRUE(cat.snapshots().empty());
}

TEST_F(SnapServiceTest, CatalogueRefusesOversizedTextsAndForeignSchemas) {
    OMSO::SnapCatalog cat(catalogPath);
    EXPECT_THROW(cat.addSnapshot(28, 1, std::string(2000, 'a')), OMSO::SnapCatalogError);
    EXPECT_THROW(cat.addSnapshot(28, 1, ""), OMSO::SnapCatalogError);
    EXPECT_EQ(-1, registerTarget(7, kArray, std::string(5000, '1')));

    // A catalogue of another schema version, or another application's
    // database (with or without a version of ours), is refused and left as
    // it was.
    const struct {
        const char* sql;
        const char* why;
    } foreign[] = {
        {"PRAGMA user_version = 9", "has schema version 9, expected 4"},
        {"CREATE TABLE accounts(id INTEGER)",
         "is not a snapshot catalogue: it is a database of another application (schema version 0 with tables of its "
         "own)"},
        {"CREATE TABLE snapshots(id INTEGER); PRAGMA user_version = 3",
         "is not a snapshot catalogue: it is a database of another application (schema version 3 without the tables "
         "reservations, faults)"},
    };
    for (const auto& c : foreign) {
        const std::string p = dir.file("foreign.db");
        std::filesystem::remove(p);
        sqlite3* db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(p.c_str(), &db));
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr));
        sqlite3_close(db);
        std::ifstream in(p, std::ios::binary);
        const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        try {
            OMSO::SnapCatalog taken(p);
            ADD_FAILURE() << c.sql << ": accepted";
        } catch (const OMSO::SnapCatalogError& e) {
            EXPECT_EQ("snapshot catalogue " + p + " " + c.why, e.what()) << c.sql;
        }
        std::ifstream again(p, std::ios::binary);
        EXPECT_EQ(before, std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()))
            << c.sql;
    }
}

TEST(SnapServiceRecordsTest, InitialValuesAndListCopies) {
    SMActiveSnapInfo e;
    EXPECT_EQ(0, e.getSMSnapId());
    EXPECT_EQ(0, e.getStatus());
    EXPECT_EQ(0, e.getFlags());
    EXPECT_TRUE(e.getArrayName().empty() && e.getSourceDevice().empty() && e.getTargetDevice().empty());
    SMActiveSnapInfoMsg msg;
    EXPECT_EQ(0, msg.getErrCode());
    EXPECT_EQ(0, msg.getJobId());
    EXPECT_TRUE(msg.getErrString().empty());
    msg.setActiveSnapInfoList({entry(kArray, "1", "2", 3), entry(kArray, "4", "5", 6)});
    msg.setActiveSnapInfoList({entry(kArray, "7", "8", 9)});
    ASSERT_EQ(1u, msg.getActiveSnapInfoList().size());
    EXPECT_EQ(9, msg.getActiveSnapInfoList()[0].getSMSnapId());
    msg.setActiveSnapInfoList(msg.getActiveSnapInfoList());
    EXPECT_EQ(1u, msg.getActiveSnapInfoList().size());
}

TEST(NormaliseDeviceNameTest, ReadsHexTheWayTheRegistryCompares) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"00a1", "A1"}, {"A1", "A1"}, {"0000", "0"}, {"", "0"}, {"xyz", "0"},
                 {" 0x1f", "1F"}, {"0ABCg", "ABC"}, {"FFFFF", "FFFFF"}};
    for (const auto& c : cases) EXPECT_EQ(c.out, OMSO::normaliseDeviceName(c.in)) << c.in;
}

// Every part of the host that takes an identifier apart reads it this way: a
// target may hold "-" (everything after the second one is the target).
TEST(SplitIdentifierTest, ArraySourceAndTargetByTheFirstTwoDashes) {
    struct Case {
        const char* id;
        bool ok;
        const char* array;
        const char* source;
        const char* target;
    } cases[] = {{"000197900555-200-400", true, "000197900555", "200", "400"},
                 {"000197900555-200-400-1", true, "000197900555", "200", "400-1"},
                 {"A--", true, "A", "", ""},
                 {"000197900555-200", false, "", "", ""},
                 {"", false, "", "", ""},
                 {"DUMMY", false, "", "", ""}};
    for (const auto& c : cases) {
        OMSO::IdentifierParts parts;
        EXPECT_EQ(c.ok, OMSO::splitIdentifier(c.id, parts)) << c.id;
        EXPECT_EQ(c.array, parts.array) << c.id;
        EXPECT_EQ(c.source, parts.source) << c.id;
        EXPECT_EQ(c.target, parts.target) << c.id;
    }
}

}  // namespace
