/*
 * Keeps snapshots, their metadata, SMI-S object fields and a list of runs in one SQLite file, over
 * a connection that lives as long as the store. Opening checks the path, takes the run's hold if
 * asked, then checks the schema or creates the tables. Each writer opens an immediate transaction,
 * works through prepared statements and commits, or rolls back and rethrows. A run calls beginRun
 * first, which commits a mark; a later save from the same holding store swaps that mark for the
 * outcome. Tables added on first write may be absent, so the loaders ask hasTable before they
 * query them.
 */
#include "StateStore.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/HostFiles.h"
#include "host/TimeText.h"

namespace snaphost {

namespace {

// Owns one prepared statement and finalizes it at the end of its scope, also when a step throws.
// Scopes are kept tight because sqlite3_close refuses to close a connection that still has
// unfinalized statements. A failed prepare leaves `s` null, so the throwing constructor leaks
// nothing.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt(sqlite3* db, const char* sql, const std::string& path) {
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
            throw StateError("state file " + path + ": " + sqlite3_errmsg(db));
    }
    ~Stmt() { sqlite3_finalize(s); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
};

// The text is fetched before its length, since sqlite3_column_bytes then counts the bytes of that
// same UTF-8 form. Taking the length from SQLite keeps embedded zero bytes; an SQL NULL becomes an
// empty string.
std::string colText(sqlite3_stmt* s, int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    int n = sqlite3_column_bytes(s, i);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(n)) : std::string();
}

// SQLITE_TRANSIENT makes SQLite take its own copy, so `v` need not outlive the call. Parameters
// count from 1, while the columns colText reads count from 0.
void bindText(sqlite3_stmt* s, int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

// One description shared by fileProblem, checkSchema and createTables, so that all three judge a
// file alike. It names just the tables createTables makes; those added on first write are left out
// because a valid file may lack them.
const OMSO::HostDatabaseSchema& stateSchema() {
    static const OMSO::HostDatabaseSchema schema{"a snaphost state file", StateStore::kSchemaVersion,
                                                 StateStore::kSchemaVersion, {"snapshots", "metadata", "runs"}};
    return schema;
}

}  // namespace

std::string StateStore::fileProblem(const std::string& path) {
    return OMSO::hostDatabaseFileProblem("state file", path, stateSchema());
}

StateStore::StateStore(const std::string& path, bool heldByRun) : path_(path) {
    // Said as such, not as the database library's "unable to open database
    // file", and never opened: a link to nothing would be created.
    const std::string problem = OMSO::hostFilePathProblem("state file", path);
    if (!problem.empty()) throw StateError(problem);
    // SQLite usually hands back a handle even when opening fails. The message belongs to that
    // handle, so it is copied before the close; a null handle means there was no memory for one.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw StateError("cannot open state file " + path + ": " + msg);
    }
    // The destructor does not run when the constructor throws: close the
    // database on every failure below.
    try {
        // The hold comes before the schema check, so a second run is refused before it reads the
        // database or creates tables. It comes after the database open because holdForRun opens
        // without O_CREAT and needs the file to exist.
        if (heldByRun) holdForRun();
        checkSchema();
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        if (held_ >= 0) ::close(held_);
        held_ = -1;
        throw;
    }
}

void StateStore::holdForRun() {
    // An exclusive flock on the file itself, apart from the database's own
    // record locks (which last a transaction only): released when this
    // store closes, or when the process ends however it ends. The
    // descriptor stays open until the database is closed (closing another
    // descriptor of the file would drop the database's locks). A link is
    // followed, as the database follows it: a run through a link to the
    // file and one by its path hold the one file.
    held_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (held_ < 0)
        throw StateError("cannot open state file " + path_ + " to hold it for this run: " + std::strerror(errno));
    int rc;
    // LOCK_NB makes a taken lock fail at once with EWOULDBLOCK instead of waiting for the other
    // run. Only an interrupted call is tried again.
    do rc = ::flock(held_, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) return;
    // errno is copied first, since building the message strings may change it. The descriptor
    // stays in `held_` on a throw, and the constructor's catch closes it.
    const int e = errno;
    if (e == EWOULDBLOCK)
        throw StateError("state file " + path_ +
                         " is in use by another run (one run at a time per state file): nothing was read or sent; "
                         "run again once that run has ended");
    throw StateError("cannot hold state file " + path_ + " for this run: " + std::strerror(e));
}

// Waits up to 10 seconds (10000 ms) for another connection's lock, refuses a foreign database,
// then reads user_version to decide whether the tables must still be made.
void StateStore::checkSchema() {
    sqlite3_busy_timeout(db_, 10000);
    // Another application's database is refused before anything is written.
    const std::string problem = OMSO::hostDatabaseProblem(db_, "state file", path_, stateSchema());
    if (!problem.empty()) throw StateError(problem);
    int version = 0;
    {
        Stmt st(db_, "PRAGMA user_version", path_);
        if (sqlite3_step(st.s) == SQLITE_ROW) version = sqlite3_column_int(st.s, 0);
    }
    // SQLite gives a new database user_version 0, so 0 means that the tables are not made yet. Any
    // other version reaching this point has passed the schema check above.
    if (version != 0) return;
    // IMMEDIATE takes the write lock now. If two processes both read version 0, the second waits
    // here, then finds version 1 in createTables and commits an empty transaction. BEGIN stands
    // outside the try because a failed one leaves nothing to roll back.
    exec("BEGIN IMMEDIATE");
    try {
        createTables();
        exec("COMMIT");
    } catch (...) {
        // Called directly rather than through exec, which would throw on a failed rollback and
        // hide the error being passed on.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Must run inside checkSchema's transaction: both checks are repeated under the write lock, where
// no other process can change the answer before the tables are made.
void StateStore::createTables() {
    // Another snaphost may have made it meanwhile, or another application
    // written to the empty file.
    const std::string problem = OMSO::hostDatabaseProblem(db_, "state file", path_, stateSchema());
    if (!problem.empty()) throw StateError(problem);
    {
        Stmt again(db_, "PRAGMA user_version", path_);
        if (sqlite3_step(again.s) == SQLITE_ROW && sqlite3_column_int(again.s, 0) == kSchemaVersion) return;
    }
    exec("CREATE TABLE snapshots(name TEXT PRIMARY KEY, status INTEGER NOT NULL,"
         " error_code INTEGER NOT NULL, error_text TEXT NOT NULL, mapped_path TEXT NOT NULL,"
         " flags INTEGER NOT NULL, updated TEXT NOT NULL)");
    exec("CREATE TABLE metadata(snapshot TEXT NOT NULL, id INTEGER NOT NULL,"
         " value TEXT NOT NULL, PRIMARY KEY(snapshot, id))");
    // AUTOINCREMENT never reuses an id, even after insertRun deletes rows, so ordering by id stays
    // the order in which runs were recorded.
    exec("CREATE TABLE runs(id INTEGER PRIMARY KEY AUTOINCREMENT, entry TEXT NOT NULL,"
         " result INTEGER NOT NULL, at TEXT NOT NULL)");
    // Written last and in the same transaction, so a rollback undoes the version with the tables.
    // The literal must equal kSchemaVersion, which the check above compares against.
    exec("PRAGMA user_version = 1");
}

// The hold is released last, so the next run cannot get the file before this connection is closed.
StateStore::~StateStore() {
    if (db_) sqlite3_close(db_);
    if (held_ >= 0) ::close(held_);
}

void StateStore::exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // The message is copied before sqlite3_free releases it; freeing a null `err` does
        // nothing.
        std::string msg = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        throw StateError("state file " + path_ + ": " + msg);
    }
}

// Gathers one snapshot from up to four tables. No row in snapshots gives nullopt; a missing side
// table or row just leaves jobId, or sourcePath and engineType, unset.
std::optional<SnapshotState> StateStore::load(const std::string& name) {
    Stmt st(db_, "SELECT status, error_code, error_text, mapped_path, flags FROM snapshots WHERE name = ?", path_);
    bindText(st.s, 1, name);
    if (sqlite3_step(st.s) != SQLITE_ROW) return std::nullopt;
    SnapshotState s;
    s.name = name;
    s.status = sqlite3_column_int(st.s, 0);
    s.errorCode = sqlite3_column_int(st.s, 1);
    s.errorText = colText(st.s, 2);
    s.mappedPath = colText(st.s, 3);
    s.flags = sqlite3_column_int(st.s, 4);
    Stmt md(db_, "SELECT id, value FROM metadata WHERE snapshot = ? ORDER BY id", path_);
    bindText(md.s, 1, name);
    while (sqlite3_step(md.s) == SQLITE_ROW) s.metadata[sqlite3_column_int(md.s, 0)] = colText(md.s, 1);
    // Asked first because preparing a query on a missing table fails, and Stmt would throw for a
    // file that is merely older.
    if (hasTable("snapshot_jobs")) {
        Stmt job(db_, "SELECT job_id FROM snapshot_jobs WHERE snapshot = ?", path_);
        bindText(job.s, 1, name);
        if (sqlite3_step(job.s) == SQLITE_ROW) s.jobId = sqlite3_column_int64(job.s, 0);
    }
    if (hasTable("snapshot_sources")) {
        Stmt src(db_, "SELECT source_path, engine_type FROM snapshot_sources WHERE snapshot = ?", path_);
        bindText(src.s, 1, name);
        if (sqlite3_step(src.s) == SQLITE_ROW) {
            s.sourcePath = colText(src.s, 0);
            s.engineType = sqlite3_column_int(src.s, 1);
        }
    }
    return s;
}

// Names are collected and their statement finalized before load runs its own queries. A name whose
// row is gone by then is skipped.
std::vector<SnapshotState> StateStore::loadAll() {
    std::vector<std::string> names;
    {
        Stmt st(db_, "SELECT name FROM snapshots ORDER BY name", path_);
        while (sqlite3_step(st.s) == SQLITE_ROW) names.push_back(colText(st.s, 0));
    }
    std::vector<SnapshotState> out;
    for (const auto& n : names)
        if (auto s = load(n)) out.push_back(*s);
    return out;
}

// Writes only the snapshots passed in; rows of other names stay as they are. All rows of one save
// share a single time text.
void StateStore::save(const std::vector<SnapshotState>& snaps, const std::string& entry, int result) {
    exec("BEGIN IMMEDIATE");
    try {
        std::string now = OMSO::localTimeText();
        // Made on first use: a file of the same version without it is read
        // as before, its snapshots of unknown job.
        exec("CREATE TABLE IF NOT EXISTS snapshot_jobs(snapshot TEXT PRIMARY KEY, job_id INTEGER NOT NULL)");
        exec("CREATE TABLE IF NOT EXISTS snapshot_sources(snapshot TEXT PRIMARY KEY, source_path TEXT NOT NULL,"
             " engine_type INTEGER NOT NULL)");
        for (const auto& s : snaps) {
            // Written only when both values are known. Otherwise an earlier row for this name
            // stays, and load goes on returning it; the same holds for jobId below.
            if (s.sourcePath && s.engineType) {
                Stmt src(db_, "INSERT OR REPLACE INTO snapshot_sources(snapshot, source_path, engine_type)"
                              " VALUES(?,?,?)", path_);
                bindText(src.s, 1, s.name);
                bindText(src.s, 2, *s.sourcePath);
                sqlite3_bind_int(src.s, 3, *s.engineType);
                if (sqlite3_step(src.s) != SQLITE_DONE) throw StateError("state file " + path_ + ": " + sqlite3_errmsg(db_));
            }
            if (s.jobId) {
                Stmt job(db_, "INSERT OR REPLACE INTO snapshot_jobs(snapshot, job_id) VALUES(?,?)", path_);
                bindText(job.s, 1, s.name);
                sqlite3_bind_int64(job.s, 2, *s.jobId);
                if (sqlite3_step(job.s) != SQLITE_DONE) throw StateError("state file " + path_ + ": " + sqlite3_errmsg(db_));
            }
            {
                Stmt st(db_,
                        "INSERT OR REPLACE INTO snapshots(name, status, error_code, error_text, mapped_path, flags,"
                        " updated) VALUES(?,?,?,?,?,?,?)",
                        path_);
                bindText(st.s, 1, s.name);
                sqlite3_bind_int(st.s, 2, s.status);
                sqlite3_bind_int(st.s, 3, s.errorCode);
                bindText(st.s, 4, s.errorText);
                bindText(st.s, 5, s.mappedPath);
                sqlite3_bind_int(st.s, 6, s.flags);
                bindText(st.s, 7, now);
                if (sqlite3_step(st.s) != SQLITE_DONE) throw StateError("state file " + path_ + ": " + sqlite3_errmsg(db_));
            }
            {
                // Old metadata goes first, so ids dropped from the map do not linger: with 0 and
                // 81 stored and only 0 in the map, 81 is gone afterwards. The plain INSERT below
                // then cannot collide, as map keys are unique.
                Stmt del(db_, "DELETE FROM metadata WHERE snapshot = ?", path_);
                bindText(del.s, 1, s.name);
                if (sqlite3_step(del.s) != SQLITE_DONE) throw StateError("state file " + path_ + ": " + sqlite3_errmsg(db_));
            }
            for (const auto& kv : s.metadata) {
                Stmt ins(db_, "INSERT INTO metadata(snapshot, id, value) VALUES(?,?,?)", path_);
                bindText(ins.s, 1, s.name);
                sqlite3_bind_int(ins.s, 2, kv.first);
                bindText(ins.s, 3, kv.second);
                if (sqlite3_step(ins.s) != SQLITE_DONE) throw StateError("state file " + path_ + ": " + sqlite3_errmsg(db_));
            }
        }
        insertRun(entry, result, now);
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Commits the mark on its own, before the run's call, so that it outlasts a killed process.
// insertRun deletes nothing for this result, so marks left by earlier runs remain beside it.
void StateStore::beginRun(const std::string& entry) {
    exec("BEGIN IMMEDIATE");
    try {
        insertRun(entry, kRunUnderWay, OMSO::localTimeText());
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::optional<RunRecord> StateStore::underWay() {
    Stmt st(db_, "SELECT id, entry, result, at FROM runs WHERE result = ? ORDER BY id DESC LIMIT 1", path_);
    sqlite3_bind_int(st.s, 1, kRunUnderWay);
    if (sqlite3_step(st.s) != SQLITE_ROW) return std::nullopt;
    RunRecord r;
    r.id = sqlite3_column_int64(st.s, 0);
    r.entry = colText(st.s, 1);
    r.result = sqlite3_column_int(st.s, 2);
    r.at = colText(st.s, 3);
    return r;
}

// The caller must have a transaction open, so that dropping the mark and adding the outcome land
// together. For example, beginRun adds row 5 as under way; a save with result 0 from the same
// holding store deletes row 5 and inserts row 6 with 0.
void StateStore::insertRun(const std::string& entry, int result, const std::string& now) {
    // The run's outcome replaces the mark that it was under way. Only a run
    // holding the file marks one: a run that only asked (holding nothing)
    // leaves a running writer's mark as it is.
    if (result != kRunUnderWay && held_ >= 0) {
        // Matches by result, not id, so marks left by earlier interrupted runs go too.
        Stmt done(db_, "DELETE FROM runs WHERE result = ?", path_);
        sqlite3_bind_int(done.s, 1, kRunUnderWay);
        if (sqlite3_step(done.s) != SQLITE_DONE) throw StateError("state file " + path_ + ": " + sqlite3_errmsg(db_));
    }
    Stmt run(db_, "INSERT INTO runs(entry, result, at) VALUES(?,?,?)", path_);
    bindText(run.s, 1, entry);
    sqlite3_bind_int(run.s, 2, result);
    bindText(run.s, 3, now);
    if (sqlite3_step(run.s) != SQLITE_DONE) throw StateError("state file " + path_ + ": " + sqlite3_errmsg(db_));
}

bool StateStore::hasTable(const char* name) {
    Stmt st(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?", path_);
    // SQLITE_STATIC skips the copy, which is allowed because `name` outlives this statement.
    sqlite3_bind_text(st.s, 1, name, -1, SQLITE_STATIC);
    return sqlite3_step(st.s) == SQLITE_ROW && sqlite3_column_int(st.s, 0) == 1;
}

SmisObjectFields StateStore::loadSmisObject(const std::string& name) {
    SmisObjectFields fields;
    if (!hasTable("smis_objects")) return fields;
    Stmt st(db_, "SELECT field, value FROM smis_objects WHERE snapshot = ? ORDER BY field", path_);
    bindText(st.s, 1, name);
    // The file may have been changed by hand: what goes to the plug-in is
    // bounded.
    while (sqlite3_step(st.s) == SQLITE_ROW) {
        // The count is tested before the insert, so 256 fields load and a 257th row throws.
        // Lengths are in bytes: a 64-byte name passes, a 65-byte one does not.
        if (fields.size() >= kMaxSmisFields || sqlite3_column_bytes(st.s, 0) > static_cast<int>(kMaxSmisFieldName) ||
            sqlite3_column_bytes(st.s, 1) > static_cast<int>(kMaxSmisFieldValue))
            throw StateError("state file " + path_ + ": the SMI-S object of snapshot '" + name +
                             "' holds a field out of bounds");
        fields[colText(st.s, 0)] = colText(st.s, 1);
    }
    return fields;
}

// Each object's rows are deleted and written anew, so an object with an empty field map ends with
// none kept. Objects not in the list are untouched.
void StateStore::saveSmisObjects(const std::vector<std::pair<std::string, SmisObjectFields>>& objects,
                                 const std::string& entry, int result) {
    exec("BEGIN IMMEDIATE");
    try {
        exec("CREATE TABLE IF NOT EXISTS smis_objects(snapshot TEXT NOT NULL, field TEXT NOT NULL,"
             " value TEXT NOT NULL, PRIMARY KEY(snapshot, field))");
        for (const auto& object : objects) {
            {
                Stmt del(db_, "DELETE FROM smis_objects WHERE snapshot = ?", path_);
                bindText(del.s, 1, object.first);
                if (sqlite3_step(del.s) != SQLITE_DONE) throw StateError("state file " + path_ + ": " + sqlite3_errmsg(db_));
            }
            for (const auto& kv : object.second) {
                Stmt ins(db_, "INSERT INTO smis_objects(snapshot, field, value) VALUES(?,?,?)", path_);
                bindText(ins.s, 1, object.first);
                bindText(ins.s, 2, kv.first);
                bindText(ins.s, 3, kv.second);
                if (sqlite3_step(ins.s) != SQLITE_DONE) throw StateError("state file " + path_ + ": " + sqlite3_errmsg(db_));
            }
        }
        // With an empty entry insertRun is not called, so the under-way mark stays until a later
        // save records the outcome.
        if (!entry.empty()) insertRun(entry, result, OMSO::localTimeText());
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Oldest first, including rows still marked under way, whose result is kRunUnderWay.
std::vector<RunRecord> StateStore::runs() {
    std::vector<RunRecord> out;
    Stmt st(db_, "SELECT id, entry, result, at FROM runs ORDER BY id", path_);
    while (sqlite3_step(st.s) == SQLITE_ROW) {
        RunRecord r;
        r.id = sqlite3_column_int64(st.s, 0);
        r.entry = colText(st.s, 1);
        r.result = sqlite3_column_int(st.s, 2);
        r.at = colText(st.s, 3);
        out.push_back(r);
    }
    return out;
}

}  // namespace snaphost
