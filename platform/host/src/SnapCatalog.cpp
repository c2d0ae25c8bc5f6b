/*
 * Keeps a snapshot catalogue in one SQLite file: the snapshots and their owners, the target
 * devices reserved by jobs, the device pairs recorded as pending, and fault knobs that take effect
 * a set number of times. Opening it checks the schema and creates or upgrades the tables before
 * the object can be used. Each change runs in one write transaction, so that no other process can
 * slip between a check and the write that rests on it. Reservations and pending pairs store device
 * names in one normalised hex form, which makes equal devices compare equal.
 */
#include "host/SnapCatalog.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

#include "host/HostFiles.h"
#include "host/OMPlatformInfo.h"
#include "host/TimeText.h"

namespace OMSO {

namespace {

// Owns one prepared statement and finalizes it on scope exit, including when an exception passes
// through. Callers test ok() before binding. Parameters count from 1 but columns from 0, as SQLite
// has it.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) {
        // A failed prepare leaves a null handle, which sqlite3_finalize accepts, so the destructor
        // needs no test.
        if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK) s_ = nullptr;
    }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    bool ok() const { return s_ != nullptr; }
    sqlite3_stmt* get() const { return s_; }
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary such as the result of
    // normaliseDeviceName may be bound.
    void text(int i, const std::string& v) { sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT); }
    void integer(int i, long long v) { sqlite3_bind_int64(s_, i, v); }
    int step() { return sqlite3_step(s_); }
    // A NULL column reads as an empty string; where the difference matters, as in snapshotRow, the
    // column type is tested. The text is fetched before its length because sqlite3_column_bytes
    // then reports the size of that same UTF-8 form.
    std::string col(int i) const {
        const unsigned char* t = sqlite3_column_text(s_, i);
        int n = sqlite3_column_bytes(s_, i);
        return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(n)) : std::string();
    }
    long long colInt(int i) const { return sqlite3_column_int64(s_, i); }

private:
    sqlite3_stmt* s_ = nullptr;
};

// The limit applies to bytes, as size() counts them. Called before a transaction starts, so bad
// input never takes the write lock.
void checkText(const std::string& what, const std::string& v) {
    if (v.size() > SnapCatalog::kMaxTextLength)
        throw SnapCatalogError(what + " longer than " + std::to_string(SnapCatalog::kMaxTextLength) + " characters");
    if (v.find('\0') != std::string::npos) throw SnapCatalogError(what + " holds a NUL character");
}

// Runs a write transaction; rolls back on any exception.
template <typename F>
auto writeTransaction(sqlite3* db, F&& body) -> decltype(body()) {
    char* err = nullptr;
    // IMMEDIATE takes the write lock at the start, so what the body reads cannot be changed by
    // another writer before it commits. The wait for the lock is bounded by the busy timeout.
    // Transactions do not nest: a body must not call a method that starts its own.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, &err) != SQLITE_OK) {
        // The message is copied before sqlite3_free releases it.
        std::string msg = err ? err : sqlite3_errmsg(db);
        sqlite3_free(err);
        throw SnapCatalogError("cannot start a write transaction: " + msg);
    }
    try {
        // The result is kept until after the commit, so the body must return a value; bodies with
        // nothing to report return 0. An early return from the body still commits.
        auto result = body();
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : sqlite3_errmsg(db);
            sqlite3_free(err);
            throw SnapCatalogError("cannot commit: " + msg);
        }
        return result;
    } catch (...) {
        // Also reached when COMMIT fails. The rollback's own result is ignored so that the first
        // error is the one passed on; its text was already copied into the exception.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// The rows of a query of array, target, source, job, snapshot id and flags
// (reservations and pending pairs); false when the query failed.
bool readPairs(Stmt& st, std::vector<CatalogReservation>& out) {
    // The last code is kept after the loop: SQLITE_DONE means all rows were read, anything else
    // that the list is cut short.
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        CatalogReservation r;
        r.array = st.col(0);
        r.target = st.col(1);
        r.source = st.col(2);
        r.jobId = st.colInt(3);
        r.snapId = static_cast<int>(st.colInt(4));
        r.flags = static_cast<int>(st.colInt(5));
        out.push_back(std::move(r));
    }
    return rc == SQLITE_DONE;
}

// A query of snapshot entries (snapshotRow reads its rows).
constexpr const char* kSnapshotColumns =
    "SELECT engine_id, control_host, identifier, added, owner_job, owner_snapshot FROM snapshots";

// The column numbers follow kSnapshotColumns, so the two must change together.
CatalogSnapshot snapshotRow(const Stmt& st) {
    CatalogSnapshot s;
    s.engineId = static_cast<int>(st.colInt(0));
    s.controlHostId = static_cast<int>(st.colInt(1));
    s.identifier = st.col(2);
    s.added = st.col(3);
    // A NULL owner_job means the owner is unknown, which is not the same as job 0.
    if (sqlite3_column_type(st.get(), 4) != SQLITE_NULL) s.owner = SnapshotOwner{st.colInt(4), st.col(5)};
    return s;
}

// Every version taken (1 to 3 are upgraded in place) holds these tables.
const HostDatabaseSchema& catalogueSchema() {
    // The pending table is not in this list because a version 1 catalogue lacks it and must still
    // be accepted for upgrade.
    static const HostDatabaseSchema schema{"a snapshot catalogue", 1, SnapCatalog::kSchemaVersion,
                                           {"snapshots", "reservations", "faults"}};
    return schema;
}

}  // namespace

// Decides whether a claim covers an entry. With a known owner the job must match, and the snapshot
// too if the claim gives one: for an entry of job 7's snapshot "a", job 7 alone holds it, job 7
// with "b" does not, nor does a claim without a job. With no known owner, namesIdentifier alone
// decides.
bool holdsEntry(const SnapshotClaim& claim, const CatalogSnapshot& entry) {
    if (!entry.owner) return claim.namesIdentifier;
    return claim.jobId && *claim.jobId == entry.owner->jobId &&
           (!claim.snapshot || *claim.snapshot == entry.owner->snapshot);
}

std::string ownerText(const CatalogSnapshot& entry) {
    if (!entry.owner) return "an unknown job";
    return "job " + std::to_string(entry.owner->jobId) + "'s snapshot " + entry.owner->snapshot;
}

// Reads the name as hex and prints it without leading zeros and in upper case, so "00a1" and "A1"
// both become "A1". Stored targets and the targets in snapshot identifiers must both pass through
// here, or reserve would miss a match.
std::string normaliseDeviceName(const std::string& name) {
    long v = std::strtol(name.c_str(), nullptr, 16);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lX", static_cast<unsigned long>(v));
    return buf;
}

// Splits array-source-target at the first two dashes: "0123-0A1-0B2" gives array "0123", source
// "0A1" and target "0B2". Further dashes stay in the target. With fewer than two it returns false
// and leaves parts untouched.
bool splitIdentifier(const std::string& identifier, IdentifierParts& parts) {
    const std::size_t first = identifier.find('-');
    const std::size_t second = first == std::string::npos ? first : identifier.find('-', first + 1);
    if (second == std::string::npos) return false;
    parts.array = identifier.substr(0, first);
    parts.source = identifier.substr(first + 1, second - first - 1);
    parts.target = identifier.substr(second + 1);
    return true;
}

SnapCatalog::SnapCatalog(const std::string& path) : path_(path) {
    if (path.empty()) throw SnapCatalogError("no snapshot catalogue configured ([OMSOHost] SnapCatalog)");
    const std::string problem = hostFilePathProblem("snapshot catalogue", path);
    if (!problem.empty()) throw SnapCatalogError(problem);
    // NOMUTEX leaves out SQLite's own locking of the connection, so one object must not be used by
    // two threads at the same time.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open usually still returns a handle, which holds the message and has to be
        // closed; it is null only when memory ran out.
        std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw SnapCatalogError("cannot open snapshot catalogue " + path + ": " + msg);
    }
    try {
        // Writers wait for each other rather than fail at once.
        sqlite3_busy_timeout(db_, 30000);
        checkSchema();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the handle is
        // closed here.
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

SnapCatalog::~SnapCatalog() {
    if (db_) sqlite3_close(db_);
}

std::string SnapCatalog::fileProblem(const std::string& path) {
    return hostDatabaseFileProblem("snapshot catalogue", path, catalogueSchema());
}

std::string SnapCatalog::configuredPath() {
    std::string p;
    OMPlatformInfo().getString("OMSOHost", "SnapCatalog", p);
    return p;
}

// Always throws. It reads the connection's latest error, so call it right after the failing SQLite
// call, before another call on db_ replaces the message.
void SnapCatalog::fail(const std::string& what) {
    throw SnapCatalogError("snapshot catalogue " + path_ + ": " + what + ": " + sqlite3_errmsg(db_));
}

// For fixed SQL without parameters. It starts no transaction of its own, so inside
// writeTransaction it is part of that one.
void SnapCatalog::exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        throw SnapCatalogError("snapshot catalogue " + path_ + ": " + msg);
    }
}

// Brings the file to kSchemaVersion, or throws. A current file is recognised by reading alone, so
// ordinary opens do not take the write lock. A new, empty file reports version 0 and gets all the
// tables.
void SnapCatalog::checkSchema() {
    // Another application's database is refused before anything is written.
    const std::string problem = hostDatabaseProblem(db_, "snapshot catalogue", path_, catalogueSchema());
    if (!problem.empty()) throw SnapCatalogError(problem);
    int version = -1;
    {
        // The inner block finalizes the statement before the upgrade begins.
        Stmt st(db_, "PRAGMA user_version");
        if (!st.ok() || st.step() != SQLITE_ROW) fail("not a snapshot catalogue");
        version = static_cast<int>(st.colInt(0));
    }
    if (version == kSchemaVersion) return;
    // Version 1 lacks the pending pairs: they are added. Version 2 keys them
    // by job, array and target alone, so that a creation row and an
    // activation row of one target replace each other: its rows move to the
    // table keyed with the flags too (none of them collides there).
    // Versions before 4 keep no owner of a snapshot entry: the columns are
    // added, empty.
    writeTransaction(db_, [&] {
        // Another process may have created or upgraded it meanwhile, or
        // another application written to the empty file.
        const std::string meanwhile = hostDatabaseProblem(db_, "snapshot catalogue", path_, catalogueSchema());
        if (!meanwhile.empty()) throw SnapCatalogError(meanwhile);
        // The version is read again under the write lock: of two processes opening an old file
        // together, the second finds the first one's upgrade done and leaves.
        int now = version;
        {
            Stmt again(db_, "PRAGMA user_version");
            if (again.ok() && again.step() == SQLITE_ROW) now = static_cast<int>(again.colInt(0));
        }
        if (now == kSchemaVersion) return 0;
        // On an older file this does nothing, since the table exists; that is why the owner
        // columns are added separately below. A new file gets them here and skips the ALTER steps.
        exec("CREATE TABLE IF NOT EXISTS snapshots(engine_id INTEGER NOT NULL, control_host INTEGER NOT NULL,"
             " identifier TEXT NOT NULL, added TEXT NOT NULL, owner_job INTEGER, owner_snapshot TEXT,"
             " PRIMARY KEY(engine_id, control_host, identifier))");
        // Versions 1 to 3 keep no owner: their entries stay, of unknown owner
        // (NULL), and are held as every entry was then (holdsEntry).
        if (now >= 1 && now < 4) {
            exec("ALTER TABLE snapshots ADD COLUMN owner_job INTEGER");
            exec("ALTER TABLE snapshots ADD COLUMN owner_snapshot TEXT");
        }
        exec("CREATE TABLE IF NOT EXISTS reservations(array_id TEXT NOT NULL, target TEXT NOT NULL,"
             " job_id INTEGER NOT NULL, snap_id INTEGER NOT NULL, source TEXT NOT NULL, flags INTEGER NOT NULL,"
             " PRIMARY KEY(array_id, target))");
        exec("CREATE TABLE IF NOT EXISTS faults(name TEXT PRIMARY KEY, code INTEGER NOT NULL, text TEXT NOT NULL,"
             " remaining INTEGER NOT NULL)");
        // The old table must be moved aside first, otherwise CREATE TABLE IF NOT EXISTS would find
        // it and keep the old key.
        if (now == 2) exec("ALTER TABLE pending RENAME TO pending_v2");
        exec("CREATE TABLE IF NOT EXISTS pending(job_id INTEGER NOT NULL, array_id TEXT NOT NULL,"
             " target TEXT NOT NULL, source TEXT NOT NULL, snap_id INTEGER NOT NULL, flags INTEGER NOT NULL,"
             " PRIMARY KEY(job_id, array_id, target, flags))");
        if (now == 2) {
            exec("INSERT INTO pending(job_id, array_id, target, source, snap_id, flags)"
                 " SELECT job_id, array_id, target, source, snap_id, flags FROM pending_v2");
            exec("DROP TABLE pending_v2");
        }
        // The version is part of the database file and commits with the tables, so a failed
        // upgrade leaves the old number and is tried again at the next open. This number has to
        // move together with kSchemaVersion.
        exec("PRAGMA user_version = 4");
        return 0;
    });
}

// Adds an entry without an owner. If the same engine, control host and identifier are already
// there, IGNORE keeps the existing row with its time and owner.
void SnapCatalog::addSnapshot(int engineId, int controlHostId, const std::string& identifier) {
    checkText("identifier", identifier);
    if (identifier.empty()) throw SnapCatalogError("empty snapshot identifier");
    writeTransaction(db_, [&] {
        Stmt st(db_, "INSERT OR IGNORE INTO snapshots(engine_id, control_host, identifier, added) VALUES(?,?,?,?)");
        if (!st.ok()) fail("add");
        st.integer(1, engineId);
        st.integer(2, controlHostId);
        st.text(3, identifier);
        st.text(4, localTimeText());
        if (st.step() != SQLITE_DONE) fail("add");
        return 0;
    });
}

// Unlike the form without an owner, this replaces an existing row of the same key, so both its
// time and its owner become the new ones.
void SnapCatalog::addSnapshot(int engineId, int controlHostId, const std::string& identifier,
                              const SnapshotOwner& owner) {
    checkText("identifier", identifier);
    checkText("snapshot name", owner.snapshot);
    if (identifier.empty()) throw SnapCatalogError("empty snapshot identifier");
    writeTransaction(db_, [&] {
        Stmt st(db_, "INSERT OR REPLACE INTO snapshots(engine_id, control_host, identifier, added, owner_job,"
                     " owner_snapshot) VALUES(?,?,?,?,?,?)");
        if (!st.ok()) fail("add");
        st.integer(1, engineId);
        st.integer(2, controlHostId);
        st.text(3, identifier);
        st.text(4, localTimeText());
        st.integer(5, owner.jobId);
        st.text(6, owner.snapshot);
        if (st.step() != SQLITE_DONE) fail("add");
        return 0;
    });
}

// Removes the matching entries that the claim holds and returns the rest in othersHeld, so that
// the caller can tell whose they are. A negative controlHostId or engineId matches any. Deciding
// and deleting share one transaction, so an entry cannot change owner in between.
SnapshotRemoval SnapCatalog::removeHeldSnapshot(const SnapshotClaim& claim, const std::string& identifier,
                                                int controlHostId, int engineId) {
    return writeTransaction(db_, [&] {
        SnapshotRemoval out;
        std::vector<CatalogSnapshot> held;
        {
            // Numbered parameters let each value be bound once though the condition uses it twice.
            Stmt q(db_, (std::string(kSnapshotColumns) +
                         " WHERE identifier = ?1 AND (?2 < 0 OR control_host = ?2) AND (?3 < 0 OR engine_id = ?3)")
                            .c_str());
            if (!q.ok()) fail("remove");
            q.text(1, identifier);
            q.integer(2, controlHostId);
            q.integer(3, engineId);
            int rc;
            while ((rc = q.step()) == SQLITE_ROW) {
                // Entries are collected first and deleted later, so the query is finished before
                // the table changes under it.
                CatalogSnapshot e = snapshotRow(q);
                (holdsEntry(claim, e) ? held : out.othersHeld).push_back(std::move(e));
            }
            if (rc != SQLITE_DONE) fail("remove");
        }
        for (const auto& e : held) {
            // The full primary key is given, so each pass deletes that one row and not another
            // host's entry of the same identifier.
            Stmt del(db_, "DELETE FROM snapshots WHERE engine_id = ? AND control_host = ? AND identifier = ?");
            if (!del.ok()) fail("remove");
            del.integer(1, e.engineId);
            del.integer(2, e.controlHostId);
            del.text(3, e.identifier);
            if (del.step() != SQLITE_DONE) fail("remove");
            out.removed += sqlite3_changes(db_);
        }
        return out;
    });
}

// Lists the entries of one identifier over all engines and control hosts, whoever owns them.
std::vector<CatalogSnapshot> SnapCatalog::snapshotsOf(const std::string& identifier) {
    std::vector<CatalogSnapshot> out;
    Stmt st(db_, (std::string(kSnapshotColumns) + " WHERE identifier = ? ORDER BY engine_id, control_host").c_str());
    if (!st.ok()) fail("list");
    st.text(1, identifier);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) out.push_back(snapshotRow(st));
    if (rc != SQLITE_DONE) fail("list");
    return out;
}

// Deletes without looking at the owner; removeHeldSnapshot is the one that checks it. A negative
// engineId matches any engine. Returns the number of rows deleted, 0 when there was no such entry.
int SnapCatalog::removeSnapshot(int controlHostId, const std::string& identifier, int engineId) {
    return writeTransaction(db_, [&] {
        Stmt st(db_, engineId < 0 ? "DELETE FROM snapshots WHERE control_host = ? AND identifier = ?"
                                  : "DELETE FROM snapshots WHERE control_host = ? AND identifier = ? AND engine_id = ?");
        if (!st.ok()) fail("remove");
        st.integer(1, controlHostId);
        st.text(2, identifier);
        // The shorter statement has no third parameter to bind.
        if (engineId >= 0) st.integer(3, engineId);
        if (st.step() != SQLITE_DONE) fail("remove");
        return sqlite3_changes(db_);
    });
}

// Deletes the identifier for all engines and control hosts, again regardless of owner, and returns
// how many rows went.
int SnapCatalog::removeSnapshotEverywhere(const std::string& identifier) {
    return writeTransaction(db_, [&] {
        Stmt st(db_, "DELETE FROM snapshots WHERE identifier = ?");
        if (!st.ok()) fail("remove");
        st.text(1, identifier);
        if (st.step() != SQLITE_DONE) fail("remove");
        return sqlite3_changes(db_);
    });
}

// A negative engineId lists all engines and an empty controlHosts all hosts. The host filter is
// applied here rather than in SQL because the set can have any size.
std::vector<CatalogSnapshot> SnapCatalog::snapshots(int engineId, const std::set<int>& controlHosts) {
    std::vector<CatalogSnapshot> out;
    Stmt st(db_, (std::string(kSnapshotColumns) +
                  " WHERE (?1 < 0 OR engine_id = ?1) ORDER BY engine_id, control_host, identifier")
                     .c_str());
    if (!st.ok()) fail("list");
    st.integer(1, engineId);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        CatalogSnapshot s = snapshotRow(st);
        if (!controlHosts.empty() && !controlHosts.count(s.controlHostId)) continue;
        out.push_back(std::move(s));
    }
    if (rc != SQLITE_DONE) fail("list");
    return out;
}

// Answers one status per entry, in order: 1 granted, 0 refused. A refusal is a normal result, not
// an exception. With A1 free and B2 held by another job, a request for both gives {0, 0}; under
// the "partial" knob it gives {1, 0}. A job may reserve its own target again, which updates the
// row.
std::vector<int> SnapCatalog::reserve(long long jobId, const std::vector<CatalogReservation>& entries) {
    if (entries.size() > kMaxEntries)
        throw SnapCatalogError("more than " + std::to_string(kMaxEntries) + " entries in one registration");
    for (const auto& e : entries) {
        checkText("array name", e.array);
        checkText("target device", e.target);
        checkText("source device", e.source);
    }
    return writeTransaction(db_, [&] {
        std::vector<int> statuses(entries.size(), 0);
        // Returning here commits, so this use of the knob stays counted although nothing was
        // granted.
        if (takeFaultLocked("refuse")) return statuses;
        // Targets of the snapshots the catalogue holds are in use, whoever
        // holds (or held) a reservation: a choice made from an older list is
        // refused here, in the same transaction as the grant.
        std::set<std::pair<std::string, std::string>> inUse;
        {
            Stmt q(db_, "SELECT identifier FROM snapshots");
            if (!q.ok()) fail("reserve");
            int rc;
            while ((rc = q.step()) == SQLITE_ROW) {
                IdentifierParts id;
                // An identifier of another form names no target and so blocks none.
                if (!splitIdentifier(q.col(0), id)) continue;
                inUse.emplace(id.array, normaliseDeviceName(id.target));
            }
            if (rc != SQLITE_DONE) fail("reserve");
        }
        // One registration is granted whole or not at all. A job that held
        // part of what it needs while waiting for the rest could keep another
        // job, holding the other part, from ever completing: both would fail
        // with targets left free between them. The "partial" knob answers
        // entry by entry instead, as a registry that grants what is free.
        const bool partial = takeFaultLocked("partial").has_value();
        std::vector<std::string> targets;
        std::vector<bool> refused(entries.size(), false);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            targets.push_back(normaliseDeviceName(e.target));
            // A snapshot of the catalogue uses the target.
            bool taken = inUse.count({e.array, targets[i]}) != 0;
            if (!taken) {
                Stmt q(db_, "SELECT job_id FROM reservations WHERE array_id = ? AND target = ?");
                if (!q.ok()) fail("reserve");
                q.text(1, e.array);
                q.text(2, targets[i]);
                const int rc = q.step();
                if (rc == SQLITE_ROW) {
                    taken = q.colInt(0) != jobId;  // held by another job
                } else if (rc != SQLITE_DONE) {
                    fail("reserve");
                }
            }
            // No reservation has been written yet at this point, so leaving early grants nothing.
            if (taken && !partial) return statuses;
            refused[i] = taken;
        }
        // Writing starts only after all entries were checked. REPLACE can only hit a row of this
        // same job, as rows of other jobs were marked refused above. If one call names a target
        // twice, the later entry's row remains and both report 1.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (refused[i]) continue;
            const auto& e = entries[i];
            Stmt ins(db_, "INSERT OR REPLACE INTO reservations(array_id, target, job_id, snap_id, source, flags)"
                          " VALUES(?,?,?,?,?,?)");
            if (!ins.ok()) fail("reserve");
            ins.text(1, e.array);
            ins.text(2, targets[i]);
            ins.integer(3, jobId);
            ins.integer(4, e.snapId);
            ins.text(5, normaliseDeviceName(e.source));
            ins.integer(6, e.flags);
            if (ins.step() != SQLITE_DONE) fail("reserve");
            statuses[i] = 1;
        }
        return statuses;
    });
}

// An empty array name lists the reservations of all arrays.
std::vector<CatalogReservation> SnapCatalog::reservations(const std::string& array) {
    std::vector<CatalogReservation> out;
    Stmt st(db_, "SELECT array_id, target, source, job_id, snap_id, flags FROM reservations"
                 " WHERE (?1 = '' OR array_id = ?1) ORDER BY array_id, target");
    if (!st.ok()) fail("reservations");
    st.text(1, array);
    if (!readPairs(st, out)) fail("reservations");
    return out;
}

// Frees all targets the job reserved, on all arrays, and returns their number; 0 means it held
// none. Its pending pairs are left alone.
int SnapCatalog::release(long long jobId) {
    return writeTransaction(db_, [&] {
        Stmt st(db_, "DELETE FROM reservations WHERE job_id = ?");
        if (!st.ok()) fail("release");
        st.integer(1, jobId);
        if (st.step() != SQLITE_DONE) fail("release");
        return sqlite3_changes(db_);
    });
}

// Replaces the job's whole record for this array, so an empty list clears it. Job and array come
// from the arguments; the same fields inside the pairs are not used.
void SnapCatalog::recordPending(long long jobId, const std::string& array,
                                const std::vector<CatalogReservation>& pairs) {
    if (pairs.size() > kMaxEntries)
        throw SnapCatalogError("more than " + std::to_string(kMaxEntries) + " pairs in one record");
    checkText("array name", array);
    for (const auto& e : pairs) {
        checkText("target device", e.target);
        checkText("source device", e.source);
    }
    writeTransaction(db_, [&] {
        // Delete and inserts share the transaction, so a reader sees the old record or the new
        // one, never a mixture.
        Stmt del(db_, "DELETE FROM pending WHERE job_id = ? AND array_id = ?");
        if (!del.ok()) fail("record");
        del.integer(1, jobId);
        del.text(2, array);
        if (del.step() != SQLITE_DONE) fail("record");
        for (const auto& e : pairs) {
            // Flags are part of the key: one target may appear with different flags, but a repeat
            // with the same flags replaces the earlier pair.
            Stmt ins(db_, "INSERT OR REPLACE INTO pending(job_id, array_id, target, source, snap_id, flags)"
                          " VALUES(?,?,?,?,?,?)");
            if (!ins.ok()) fail("record");
            ins.integer(1, jobId);
            ins.text(2, array);
            ins.text(3, normaliseDeviceName(e.target));
            ins.text(4, normaliseDeviceName(e.source));
            ins.integer(5, e.snapId);
            ins.integer(6, e.flags);
            if (ins.step() != SQLITE_DONE) fail("record");
        }
        return 0;
    });
}

// A negative jobId matches all jobs and an empty array all arrays.
std::vector<CatalogReservation> SnapCatalog::pending(long long jobId, const std::string& array) {
    std::vector<CatalogReservation> out;
    Stmt st(db_, "SELECT array_id, target, source, job_id, snap_id, flags FROM pending"
                 " WHERE (?1 < 0 OR job_id = ?1) AND (?2 = '' OR array_id = ?2) ORDER BY job_id, array_id, target, flags");
    if (!st.ok()) fail("pending");
    st.integer(1, jobId);
    st.text(2, array);
    if (!readPairs(st, out)) fail("pending");
    return out;
}

// Arms the named knob for count uses, replacing an earlier setting. A count of 0 or less removes
// it, and then only the name is bound.
void SnapCatalog::setFault(const std::string& name, int code, const std::string& text, int count) {
    checkText("fault name", name);
    checkText("fault text", text);
    writeTransaction(db_, [&] {
        Stmt st(db_, count > 0 ? "INSERT OR REPLACE INTO faults(name, code, text, remaining) VALUES(?,?,?,?)"
                               : "DELETE FROM faults WHERE name = ?");
        if (!st.ok()) fail("fault");
        st.text(1, name);
        if (count > 0) {
            st.integer(2, code);
            st.text(3, text);
            st.integer(4, count);
        }
        if (st.step() != SQLITE_DONE) fail("fault");
        return 0;
    });
}

// Uses up one count of a knob and returns it, or nothing if it is not set. It opens no
// transaction, so call it inside writeTransaction; otherwise two processes could both take the
// last use.
std::optional<CatalogFault> SnapCatalog::takeFaultLocked(const std::string& name) {
    Stmt q(db_, "SELECT code, text, remaining FROM faults WHERE name = ? AND remaining > 0");
    if (!q.ok()) fail("fault");
    q.text(1, name);
    int rc = q.step();
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) fail("fault");
    CatalogFault f;
    f.name = name;
    f.code = static_cast<int>(q.colInt(0));
    f.text = q.col(1);
    // Holds the uses left after this one. A knob set with count 2 returns 1 the first time and is
    // updated; the second time it returns 0 and its row is deleted.
    f.remaining = static_cast<int>(q.colInt(2)) - 1;
    Stmt u(db_, f.remaining > 0 ? "UPDATE faults SET remaining = remaining - 1 WHERE name = ?"
                                : "DELETE FROM faults WHERE name = ?");
    if (!u.ok()) fail("fault");
    u.text(1, name);
    if (u.step() != SQLITE_DONE) fail("fault");
    return f;
}

std::optional<CatalogFault> SnapCatalog::takeFault(const std::string& name) {
    // A read first: most calls find no knob and need no write transaction.
    {
        Stmt q(db_, "SELECT 1 FROM faults WHERE name = ? AND remaining > 0");
        if (!q.ok()) fail("fault");
        q.text(1, name);
        if (q.step() != SQLITE_ROW) return std::nullopt;
    }
    // Another process may have used the knob up since the read above, so takeFaultLocked looks
    // again under the write lock and may still return nothing.
    return writeTransaction(db_, [&] { return takeFaultLocked(name); });
}

// Lists the knobs with the uses they have left, without spending any.
std::vector<CatalogFault> SnapCatalog::faults() {
    std::vector<CatalogFault> out;
    Stmt st(db_, "SELECT name, code, text, remaining FROM faults ORDER BY name");
    if (!st.ok()) fail("faults");
    while (st.step() == SQLITE_ROW) {
        CatalogFault f;
        f.name = st.col(0);
        f.code = static_cast<int>(st.colInt(1));
        f.text = st.col(2);
        f.remaining = static_cast<int>(st.colInt(3));
        out.push_back(std::move(f));
    }
    return out;
}

void SnapCatalog::clearFaults() {
    writeTransaction(db_, [&] {
        exec("DELETE FROM faults");
        return 0;
    });
}

}  // namespace OMSO
