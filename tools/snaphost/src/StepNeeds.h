// What an entry point needs of the host's files and of each snapshot,
// checked before the plug-in is loaded or called, so that a run that cannot
// go right says why before it writes anything.
#pragma once

#include <string>
#include <vector>

#include "JobFile.h"

namespace snaphost {

// The host log file of the applied configuration and, each unless "", the
// state file and the snapshot catalogue the command would use, looked at
// without creating or changing anything (host/HostFiles.h); throws
// StateError with the first file's reason. Every command that loads the
// plug-in calls it first: its log lines would otherwise be lost unsaid.
void checkHostFiles(const std::string& stateFile, const std::string& catalogue);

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

// A run that writes a state file needs a host configuration: the job's
// "hostConfig" (an INI file) or "hostConfigValues", or one named by
// OMSO_HOST_CONFIG (or set in-process). Without any it would run with no
// host log and the host's defaults; throws JobError naming the settings.
// `command`: what refuses ("run", "smis run").
void checkHostConfigGiven(const Job& job, const std::string& command);

// A refusal of "smis run" before anything is sent: an operation that acts
// on a prepared snapshot (SnapCreate) on one no operation has left a status
// on (the state file's kept `keptStatus` "" or 0) and that no earlier
// operation of the same run prepares. "" when the run may go on.
std::string smisStepRefusal(const std::vector<std::string>& operations, const std::string& snapshot,
                            const std::string& keptStatus);

}  // namespace snaphost
