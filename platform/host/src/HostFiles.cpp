/*
 * Checks whether a path can serve as one of the host's files, and whether a database found there
 * is of the expected kind. The checks answer an empty string when nothing is wrong and a finished
 * message otherwise, so callers test for emptiness. hostDatabaseFileProblem chains them: first the
 * path, then, for a file with content, the schema through a read-only connection. Separately,
 * sharedHostFileProblem uses sameHostFile to keep a written file from doubling as another file of
 * the host.
 */
#include "host/HostFiles.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace OMSO {

namespace {

// Reached only once directories and regular files are ruled out, so the last text covers whatever
// kind is left.
const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "no regular file";
}

}  // namespace

std::string hostFilePathProblem(const std::string& what, const std::string& path, bool linksRefused) {
    const std::string head = what + " " + path;
    if (path.empty()) return what + ": no path given";
    struct stat st {};
    // lstat looks at the link itself, which stat would follow.
    if (::lstat(path.c_str(), &st) == 0) {
        const bool link = S_ISLNK(st.st_mode);
        // This stat overwrites st with the link's target, so the checks below judge the target: a
        // link to a FIFO is reported as "a symbolic link to a FIFO".
        if (link && ::stat(path.c_str(), &st) != 0) return head + " is a symbolic link to nothing; refused";
        if (link && linksRefused) return head + " is a symbolic link; refused: it is never written through one";
        if (S_ISDIR(st.st_mode)) return head + " is a directory; name a file in it";
        if (!S_ISREG(st.st_mode))
            return head + " is " + (link ? "a symbolic link to " : "") + kindOf(st.st_mode) +
                   ", not a regular file; refused";
        return "";
    }
    // Saved at once, because the filesystem calls below may change errno.
    const int error = errno;
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // An empty folder means a bare file name in the working directory, which needs no check.
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
        return head + ": there is no folder " + folder.string();
    // ENOENT with the folder in place is no problem: the file may still be created.
    if (error != ENOENT) return head + ": " + std::strerror(error);
    return "";
}

bool sameHostFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    // From the working directory first: a relative path of a file not made
    // yet would otherwise stay relative, and never meet its absolute path.
    std::error_code ea, eb;
    const std::filesystem::path ra = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ea), ea);
    const std::filesystem::path rb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, eb), eb);
    if (!ea && !eb && ra == rb) return true;
    // Different paths can still be one file, as with hard links; device and inode together tell.
    // Both files must exist for this.
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string sharedHostFileProblem(const std::vector<HostFileRole>& written, const std::vector<HostFileRole>& read) {
    auto clash = [](const HostFileRole& file, const HostFileRole& other) {
        return file.what + " " + file.path + " is the " + other.what + " " + other.path +
               "; refused: each file the host writes must be a file of its own, name another";
    };
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i].path.empty()) continue;
        // Starting at i + 1 compares each pair of written files once and never a file with itself.
        // Files that are only read are not compared with each other, so two of them may be the
        // same.
        for (std::size_t j = i + 1; j < written.size(); ++j)
            if (sameHostFile(written[i].path, written[j].path)) return clash(written[i], written[j]);
        for (const HostFileRole& other : read)
            if (sameHostFile(written[i].path, other.path)) return clash(written[i], other);
    }
    return "";
}

namespace {

// The host's own databases, told by their tables, with where each is
// named: a file given in the other's setting is said to be what it is.
std::string hostDatabaseKind(const std::string& tables, const std::string& expected) {
    static const struct {
        const char* kind;
        const char* named;
        const char* tables[3];
    } kKinds[] = {
        {"a snapshot catalogue", "the file [OMSOHost] SnapCatalog names, by default snapcatalog.db beside the state file",
         {"snapshots", "reservations", "faults"}},
        {"a snaphost state file", "the file a job's \"stateFile\" or --state names", {"snapshots", "metadata", "runs"}},
    };
    for (const auto& k : kKinds) {
        if (expected == k.kind) continue;
        bool every = true;
        // The newlines around the name make it match whole entries only: a table "runs_old" does
        // not count as "runs". All three tables are needed, since both kinds have "snapshots".
        for (const char* table : k.tables) every = every && tables.find("\n" + std::string(table) + "\n") != std::string::npos;
        if (every) return std::string("it is ") + k.kind + " (" + k.named + ")";
    }
    return "";
}

}  // namespace

// An empty database (version 0, no entries) passes. Otherwise the version must lie in the schema's
// range and each of its tables must be present.
std::string hostDatabaseProblem(sqlite3* db, const std::string& what, const std::string& path,
                                const HostDatabaseSchema& schema) {
    const std::string notOurs = what + " " + path + " is not " + schema.kind + ": ";
    // One statement, so one read of the file: another process may make the
    // database between two reads, and version 0 with its tables would read
    // as another application's.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT (SELECT user_version FROM pragma_user_version),"
                           " (SELECT count(*) FROM sqlite_master),"
                           " (SELECT group_concat(name, char(10)) FROM sqlite_master WHERE type = 'table')",
                           -1, &st, nullptr) != SQLITE_OK)
        return notOurs + sqlite3_errmsg(db);
    if (sqlite3_step(st) != SQLITE_ROW) {
        const std::string problem = notOurs + sqlite3_errmsg(db);
        sqlite3_finalize(st);
        return problem;
    }
    const int version = sqlite3_column_int(st, 0);
    const int entries = sqlite3_column_int(st, 1);
    const unsigned char* names = sqlite3_column_text(st, 2);
    // Copied before finalize, which ends the life of the column text. Without tables group_concat
    // gives NULL, hence the empty string; otherwise the list gets a newline at both ends, so the
    // first and last names match like the others.
    const std::string tables = names != nullptr ? "\n" + std::string(reinterpret_cast<const char*>(names)) + "\n" : "";
    sqlite3_finalize(st);
    // Asked before the version check, so that a catalogue given as a state file is named as such
    // instead of reported as a version mismatch.
    const std::string other = version == 0 ? "" : hostDatabaseKind(tables, schema.kind);
    if (!other.empty()) return notOurs + other;
    if (version == 0) {
        // Only an empty database becomes one of ours: one that holds
        // anything is not ours to alter.
        if (entries > 0)
            return notOurs + "it is a database of another application (schema version 0 with tables of its own)";
        return "";
    }
    // With firstVersion 1 and lastVersion 3, version 2 passes, while version 4 is refused with
    // "expected 3".
    if (version < schema.firstVersion || version > schema.lastVersion)
        return what + " " + path + " has schema version " + std::to_string(version) + ", expected " +
               std::to_string(schema.lastVersion);
    // Another application's database may carry a version number of ours too.
    std::string missing;
    for (const auto& table : schema.tables)
        if (tables.find("\n" + table + "\n") == std::string::npos) missing += (missing.empty() ? "" : ", ") + table;
    if (!missing.empty())
        return notOurs + "it is a database of another application (schema version " + std::to_string(version) +
               " without the tables " + missing + ")";
    return "";
}

std::string hostDatabaseFileProblem(const std::string& what, const std::string& path,
                                    const HostDatabaseSchema& schema) {
    std::string problem = hostFilePathProblem(what, path);
    if (!problem.empty()) return problem;
    struct stat st {};
    // A file that is missing or has no bytes yet holds no schema to check, so it passes.
    if (::stat(path.c_str(), &st) != 0 || st.st_size == 0) return "";
    sqlite3* db = nullptr;
    // Read-only, so the check neither creates nor alters the file.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        problem = "cannot open " + what + " " + path + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
        // A failed open usually still hands back a handle that must be closed; closing a null one
        // does nothing.
        sqlite3_close(db);
        return problem;
    }
    // Waits up to ten seconds for another process's lock before the query fails as busy.
    sqlite3_busy_timeout(db, 10000);
    problem = hostDatabaseProblem(db, what, path, schema);
    sqlite3_close(db);
    return problem;
}

}  // namespace OMSO
