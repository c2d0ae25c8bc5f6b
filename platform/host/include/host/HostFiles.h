// The rules for the files the host keeps itself: snaphost's state file, the
// snapshot catalogue and the host log. One path named in a configuration or
// on a command line can point anywhere; a typo must not make a file inside
// another application's data, write through a link to a device or FIFO, or
// alter another application's database. Each function answers "" when the
// file may be used and otherwise a one-line reason that starts with `what`
// and the path ("snapshot catalogue /x/cat.db is a directory; ...").
#pragma once

#include <string>
#include <vector>

struct sqlite3;

namespace OMSO {

// The path rule, looked at without opening or creating anything: a symbolic
// link to nothing (SQLite would create its target), a directory, a FIFO, a
// device or a socket (also behind a link), and a path whose folder does not
// exist are refused; nothing there yet, or a regular file, is taken. With
// `linksRefused`, any symbolic link is refused (the host log is never
// written through one).
std::string hostFilePathProblem(const std::string& what, const std::string& path, bool linksRefused = false);

// Whether two paths name one file: one path once resolved (every symbolic
// link, "." and ".." followed as far as the path exists; a relative path
// from the working directory), or, when both are there, one file (the same
// device and inode: a hard link, the same file mounted twice). An empty
// path names no file. Nothing is opened or made.
bool sameHostFile(const std::string& a, const std::string& b);

// A file a host command uses, by its role in a reason ("state file",
// "job file").
struct HostFileRole {
    std::string what;
    std::string path;
};

// The rule that no file the host writes (its log, state file, catalogue:
// `written`) is another file of the command, written or read (the job
// file, the host configuration, a password file: `read`): a log line
// appended to a job file, or a catalogue's tables made in a state file,
// would break the file the next command reads. "" when every written file
// is a file of its own; otherwise the first clash, "<what> <path> is the
// <other what> <other path>; ...". Roles with an empty path are skipped.
std::string sharedHostFileProblem(const std::vector<HostFileRole>& written, const std::vector<HostFileRole>& read);

// What a database of the host is: its name in a reason ("a snaphost state
// file"), the schema versions taken (an older one may be upgraded in place)
// and the tables every taken version holds.
struct HostDatabaseSchema {
    std::string kind;
    int firstVersion = 1;
    int lastVersion = 1;
    std::vector<std::string> tables;
};

// The schema rule on an open database, read without changing it: version 0
// with nothing in it is a new database the owner may make its own; version 0
// holding anything, a version outside the range, or a taken version without
// its tables is another application's (or a newer program's) and refused.
std::string hostDatabaseProblem(sqlite3* db, const std::string& what, const std::string& path,
                                const HostDatabaseSchema& schema);

// Both rules on the file at `path`, creating and changing nothing: the path
// rule, then, when a non-empty file is there, the schema rule on it opened
// read-only.
std::string hostDatabaseFileProblem(const std::string& what, const std::string& path, const HostDatabaseSchema& schema);

}  // namespace OMSO
