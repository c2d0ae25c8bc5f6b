// The snapshot state file: a SQLite database that keeps, per snapshot name,
// the status, error, mapped path, flags and metadata the plug-in left, so
// that the next command continues with the same snapshots.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace snaphost {

struct StateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct SnapshotState {
    std::string name;
    int status = 0;
    int errorCode = 0;
    std::string errorText;
    std::string mappedPath;
    int flags = 0;
    std::map<int, std::string> metadata;
    // The id of the job whose run saved it; unknown in a file written
    // before the state file recorded it (taken on its next save).
    std::optional<long long> jobId;
    // What the job's run that saved it named as its source device and
    // engine type; unknown in a file written before the state file recorded
    // them (taken on its next save).
    std::optional<std::string> sourcePath;
    std::optional<int> engineType;
};

// The public fields a host keeps of one SMI-S snapshot object between
// commands ("snaphost smis run"), by field name; never a secret.
using SmisObjectFields = std::map<std::string, std::string>;

struct RunRecord {
    long long id = 0;
    std::string entry;
    int result = 0;
    std::string at;
};

class StateStore {
public:
    static constexpr int kSchemaVersion = 1;

    // Opens (creating when needed) the state file; throws StateError. Only
    // a new or empty file, or one with snaphost's schema, is taken: the
    // host's file rules apply (host/HostFiles.h): another application's
    // database, a symbolic link to nothing, a directory, a FIFO or device
    // and a path in no folder are refused and left as they are.
    //
    // A run that writes its snapshots back (`heldByRun`) holds the file
    // from here to its end: one such run at a time per state file, so that
    // no run writes back what it loaded while another run changed the
    // snapshots meanwhile. A second one is refused at once (StateError,
    // before anything is loaded or sent); readers (show, the questions)
    // take no hold and write no snapshot back.
    explicit StateStore(const std::string& path, bool heldByRun = false);
    // Why the state file at `path` would be refused ("" when it would be
    // taken), looked at without creating or changing anything.
    static std::string fileProblem(const std::string& path);
    ~StateStore();
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    std::optional<SnapshotState> load(const std::string& name);
    std::vector<SnapshotState> loadAll();
    // Saves the snapshots and records the run, all or nothing.
    void save(const std::vector<SnapshotState>& snaps, const std::string& entry, int result);
    std::vector<RunRecord> runs();

    // A run's result while its call is under way: recorded before the call
    // (beginRun), dropped when the run's outcome is saved (save, or
    // saveSmisObjects with an entry). A run that ended before it saved
    // (interrupted, killed) leaves it for show to report.
    static constexpr int kRunUnderWay = -2147483647 - 1;
    void beginRun(const std::string& entry);
    // The latest run left under way, if any.
    std::optional<RunRecord> underWay();

    // Bounds of a kept SMI-S object: fields, name and value length.
    static constexpr std::size_t kMaxSmisFields = 256;
    static constexpr std::size_t kMaxSmisFieldName = 64;
    static constexpr std::size_t kMaxSmisFieldValue = 64 * 1024;

    // The kept fields of a snapshot's SMI-S object; empty when none (also
    // in a state file that never held one). Throws StateError for an object
    // beyond the bounds.
    SmisObjectFields loadSmisObject(const std::string& name);
    // Replaces the kept fields of each named object and records the run,
    // all or nothing (an empty entry records no run: a creation's record
    // kept while its run goes on). The table is made on first use: a state
    // file of the same version without it is read as before.
    void saveSmisObjects(const std::vector<std::pair<std::string, SmisObjectFields>>& objects, const std::string& entry,
                         int result);

private:
    void exec(const char* sql);
    void checkSchema();
    void createTables();
    bool hasTable(const char* name);
    void insertRun(const std::string& entry, int result, const std::string& now);
    void holdForRun();
    std::string path_;
    sqlite3* db_ = nullptr;
    int held_ = -1;  // the descriptor holding the file for a run
};

}  // namespace snaphost
