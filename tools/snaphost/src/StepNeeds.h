// What an entry point needs of the host's files and of each snapshot,
// checked before the plug-in is loaded or called, so that a run that cannot
// go right says why before it writes anything.
#pragma once

#include <string>

#include "JobFile.h"

namespace snaphost {

// The host log file of the applied configuration and, each unless "", the
// state file and the snapshot catalogue the command would use, looked at
// without creating or changing anything (host/HostFiles.h); throws
// StateError with the first file's reason. Every command that loads the
// plug-in calls it first: its log lines would otherwise be lost unsaid.
// First of all, none of those files may be another of them or a file the
// job names (hostFileIdentityProblem).
void checkHostFiles(const Job& job, const std::string& stateFile, const std::string& catalogue);

// Why the host log file of the applied configuration, the state file or the
// catalogue (each unless "") is not a file of its own: the same file (by
// resolved path or by identity, host/HostFiles.h) as another of them, the
// job file, its host configuration, an SMI-S provider's password file or a
// proxy host's job file; "" when none is.
std::string hostFileIdentityProblem(const Job& job, const std::string& stateFile, const std::string& catalogue);

// The job fields an entry point (its symbol, "symm_...", or
// "symm_isSupported") reads of every snapshot: prepare identifies each
// snapshot's source device by its "sourcePath" (unless a test clone or a
// VPLEX back-end names the source), isSupported asks about it. Throws
// JobError naming the snapshot and the field.
void checkStepFields(const std::string& symbol, const Job& job);

// Whether the entry point acts on the snapshot identifier a prepare leaves
// (metadata 0): every step after prepare.
bool actsOnIdentifier(const std::string& symbol);

// The line said under a snapshot that failed in such a step and held no
// identifier before the call, with the status and error it had then.
std::string notPreparedLine(const std::string& symbol, int status, int errorCode, const std::string& errorText);

}  // namespace snaphost
