// The host program's work: build the descriptor batch from a job file and
// the state file, call one entry point of the plug-in, keep the outcome.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "CpuMeter.h"
#include "JobFile.h"
#include "Report.h"
#include "StateStore.h"
#include "host/HostLog.h"
#include "host/SnapInfo.h"

namespace snaphost {

// The descriptors and utility object of one batch.
struct Batch {
    std::vector<std::unique_ptr<OMSO::HostSnapInfo>> snaps;
    std::vector<OMSO::SnapInfo*> pointers;
    OMSO::HostOSUtil os;
};

// Applies the job's host configuration (file, then values); throws JobError.
void applyHostConfig(const Job& job);
// Builds the batch from the job, continuing from the state file's snapshots.
void buildBatch(const Job& job, StateStore* state, Batch& batch);
SnapshotState stateOf(const OMSO::HostSnapInfo& s);

struct RunOutcome {
    std::string entry;  // symbol called
    int result = 0;     // what the entry point returned
    std::size_t failed = 0;  // snapshots the call failed on (snapshotFailed)
    // The run's exit status (runExitStatus): the result, or 1 / 2 when
    // every / some snapshot failed.
    int exitStatus = 0;
    std::vector<SnapshotState> snaps;
    CpuFigures cpu;  // of the entry call alone
    // Why snapshots failed, "<snapshot>: <line>" each: per failed snapshot
    // its status and error, the cause lines of the call that belong to it
    // (sortCauses) and, when it was not identified (62005), its source
    // device's inquiry summary; then "the batch: <line>" for lines that name
    // no snapshot.
    std::vector<std::string> causes;
    // An interrupt during the call (SIGINT, SIGTERM; 0: none): the call was
    // let finish and its outcome kept; the line says so and what to do next.
    int interrupted = 0;
    std::string interruptedLine;
};

// The host services a run gives its batch: the snapshot catalogue
// ([OMSOHost] SnapCatalog, default snapcatalog.db beside the state file) and
// the proxy runner for the job's proxies (plug-in passed on to serve-remote).
// Call after applyHostConfig.
// program: the snaphost program the proxy runner starts ("" = this one).
void installHostServices(const Job& job, Batch& batch, const std::string& pluginPath, const std::string& stateFile,
                         const std::string& program = "");

// Metadata never written to the state file: the remote request (91 engine
// context with the SMI-S password, 61 type, 60 request or answer).
bool isTransientMetadata(int id);

// Runs one batch entry point; throws JobError, PluginError or StateError.
// After a prepare or delete entry point the snapshot catalogue follows the
// statuses; the job's reservations are released at the end unless
// keepReservations. proxyProgram: the program started for a proxy host's
// request ("" = this snaphost), see installHostServices.
RunOutcome runEntry(const Job& job, const std::string& pluginPath, const std::string& entryName,
                    const std::string& stateFile, bool keepReservations = false,
                    const std::string& proxyProgram = "");

// Asks symm_isSupported about each snapshot's source path (snap type = its
// engine type, its descriptor as context, a 1024-byte text buffer). The
// result is 0 when every device is supported, 1 when none is (or there are
// no snapshots), 2 when some are. Nothing is written to the state file.
struct SupportOutcome {
    int result = 1;
    std::vector<SupportAnswer> answers;
};
SupportOutcome runIsSupported(const Job& job, const std::string& pluginPath, const std::string& stateFile);

// The command line: snaphost version|run|show ...; returns the exit status.
int snaphostMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Exit statuses of errors (a run otherwise exits with RunOutcome::exitStatus).
constexpr int kExitUsage = 64;
constexpr int kExitJob = 65;
constexpr int kExitPlugin = 69;
constexpr int kExitState = 74;

// Inside a catch (...) of a run: one line on err for the exception being
// handled and its exit status (a job error 65, a plug-in or adapter error
// 69, a state error and anything else 74).
int reportRunError(std::ostream& err);

}  // namespace snaphost
