// Which snapshots of a run failed, the run's exit status, and the causes
// printed under each failed snapshot.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/HostLog.h"
#include "host/SnapInfo.h"

namespace snaphost {

// The status an entry point (its symbol, "symm_...") leaves on a snapshot it
// succeeded on, and the one it leaves on a snapshot it failed on; none for an
// entry point without one (pre-snap and reconcile have no success status
// they all reach; unprepare and isMapped touch nothing).
std::optional<int> successStatus(const std::string& symbol);
std::optional<int> failureStatus(const std::string& symbol);

// A snapshot the call failed on: it did not reach the entry point's success
// status and is in its failure status or got an error from the call (an
// error kept from before the call and left alone does not count). A status
// left as it was without an error is no failure: a worker with nothing to
// do for a snapshot (a post-snap of a source that is not replicated, the
// pass-through test of post-snap) leaves it so.
bool snapshotFailed(const std::string& symbol, int status, int errorCode, bool errorSetByCall);

// The exit status of a run: the entry point's result when no snapshot
// failed; otherwise 1 when every snapshot failed, 2 when some did, whatever
// the entry point returned (revert returns only 0 or 1, reconcile counts the
// snapshots it could check).
int runExitStatus(int result, std::size_t failed, std::size_t count);

// False for a line logged at the error level that reports a step the
// plug-in recovered from or only announces its next step ("Failed to get
// array info from cache ... Looking up in DB now."): not a cause.
bool isCauseLine(const std::string& text);

// What names a snapshot in a log line: its name, source and mapped paths,
// and the source and target devices of its identifier (metadata 0,
// "<array>-<source>-<target>"; devices compare as hexadecimal numbers).
struct SnapshotNames {
    std::string name, sourcePath, mappedPath, identifier;
};

// Whether the line names the snapshot: a word of the line (in brackets or
// not) is one of its names.
bool lineNames(const std::string& text, const SnapshotNames& snap);

// One snapshot of a call, as its cause lines are sorted: what names it,
// whether it failed, the lines logged through its descriptor (each with its
// place among the process's descriptor events, LogRecord::seq) and the
// places of the writes by which the call failed it (failureWrites).
struct CallSnapshot {
    SnapshotNames names;
    bool failed = false;
    std::vector<OMSO::LogRecord> lines;
    std::vector<unsigned long long> failures;
};

// The places of the writes after `since` by which the call failed a
// snapshot: the entry point's failure status, or an error other than 0.
std::vector<unsigned long long> failureWrites(const std::string& symbol,
                                              const std::vector<OMSO::HostSnapInfo::StateWrite>& writes,
                                              unsigned long long since);

// One failed snapshot's own lines and those of the whole batch.
struct CauseLines {
    std::vector<std::vector<std::string>> perSnapshot;  // index of the call's snapshots
    std::vector<std::string> batch;                      // lines of several snapshots, or after every failure
};

// Sorts the error-level cause lines a call logged among its failed
// snapshots, in the order they were logged. No cause: a line that says the
// plug-in went on (isCauseLine), and the error lines it ignores: those just
// before a line saying it ignores a failure ("..., ignoring"), back to an
// information-level line or a failure written in between. A line logged
// through a descriptor other than the batch's first (the plug-in's log goes
// through the first) is that snapshot's; a line of the first descriptor
// stands under each failed snapshot it names (one naming only snapshots
// that did not fail is left out); in a batch of one, under its snapshot;
// otherwise under the snapshot the call fails next: the failure writes
// after the line, up to the next cause line, are that snapshot's alone (left
// out when it did not fail in the end), or it stands under the batch (they
// fail several snapshots, or none follows).
// Lines of snapshots that did not fail are left out (they are in the host
// log). When no snapshot failed: none at all, unless the call itself says
// it failed (callFailed: its result is not 0, as reconcile's is for a
// snapshot it could not check without marking it); then every cause line
// stands under the batch.
// The host debug log's error lines of the call (hostLines: level -1; the
// connection to an SMI-S provider, a device inquiry) are placed as the
// first descriptor's. A text is shown once under one heading.
CauseLines sortCauses(const std::vector<CallSnapshot>& snaps, const std::vector<OMSO::LogRecord>& hostLines = {},
                      bool callFailed = false);

}  // namespace snaphost
