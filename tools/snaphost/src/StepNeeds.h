// What an entry point needs of the host's files and of each snapshot,
// checked before the plug-in is loaded or called, so that a run that cannot
// go right says why before it writes anything.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "JobFile.h"
#include "StateStore.h"
#include "host/SnapCatalog.h"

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

// Whether the entry point is a prepare (the local or the remote job's).
bool isPrepare(const std::string& symbol);

// The prepare and the delete of the job a step belongs to: the SRDF remote
// job's (prepareRemoteSnaps, deleteRemoteSnaps) for its steps, else the
// local job's. What a refusal names as the way out.
std::string prepareStepFor(const std::string& symbol);
std::string deleteStepFor(const std::string& symbol);

// The line said under a snapshot that such a step did not send because it
// holds no identifier (`sent` false), or that failed in it with an empty
// one, with the status and error it had before the call.
std::string notPreparedLine(const std::string& symbol, int status, int errorCode, const std::string& errorText,
                            bool sent = false);

// A snapshot as the host keeps it before a step: its name, status, error
// and identifier (metadata 0; none when it has no metadata 0).
struct KeptSnapshot {
    std::string name;
    int status = 0;
    int errorCode = 0;
    std::string errorText;
    std::optional<std::string> identifier;
};

// What a step does with one snapshot before anything is sent.
struct StepVerdict {
    bool send = true;     // hand it to the plug-in
    bool failed = false;  // not sent, and a failure of the run
    std::string line;     // said under it on standard error ("" none)
};

// Whether a step after prepare (actsOnIdentifier) acts on the snapshot: it
// acts only while the job holds it. Not sent, with a line naming the next
// command: a snapshot without metadata 0 ("never prepared"; an empty one is
// sent: the plug-in knows it holds nothing on an array); one a delete
// ended (status 20: "already deleted", also when the catalogue still lists
// this very snapshot's entry; for a delete run again no failure: nothing is
// ended again, and only that own entry goes, by updateCatalog); one whose identifier's
// catalogue entry (`entries`, every entry of the identifier) another job
// holds (OMSO::holdsEntry with the snapshot's claim: "held by job N's
// snapshot S"); a step other than a delete on a snapshot whose pair's end an
// earlier run of the job sent without seeing it through (`endSentPair`, the
// pair "source->target" the job's record marks so; "" none: the pair at
// that place may be another host's or job's since, and the delete again
// judges it); a revert of a snapshot prepared and never snapped (status 1:
// "never snapped"). The steps that act on no identifier send every
// snapshot, and so does a prepare, but for one a delete ended whose own
// catalogue entry (naming this job and snapshot) is still listed: a delete
// that ended before it kept the catalogue left it, and the delete run again
// removes it; a new snapshot would leave it to nothing.
StepVerdict stepVerdict(const std::string& symbol, const KeptSnapshot& s, const OMSO::SnapshotClaim& claim,
                        const std::vector<OMSO::CatalogSnapshot>& entries, const std::string& endSentPair = "");

// A snapshot the state file keeps is the job's that saved it: while it
// holds something (an identifier a delete has not ended), a run of a job
// with another id is refused before anything is sent (its id was edited,
// or another job shares the snapshot's name and the state file). Throws
// StateError naming the job id it was saved by and the ways out. Likewise
// a run of the job whose snapshot now names another source device or
// engine type than the run that saved it (its step would act on the copy of
// a device the job no longer names: a revert would overwrite it), naming
// the fields as they were. A kept snapshot of unknown job or source (a file
// written before the state file recorded them), or one that holds nothing,
// is taken. A snapshot a delete ended holds nothing, unless
// `ownEntryListed` (by index) says its own catalogue entry (naming the job
// and snapshot that saved it) is still listed: a delete that ended before
// it kept the catalogue left it, and only that job's delete run again
// removes it.
void checkKeptJob(const Job& job, const std::string& statePath, const std::vector<std::optional<SnapshotState>>& kept,
                  const std::vector<bool>& ownEntryListed = {});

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
