// What the snap and post-snap bodies share: the split request built from the
// batch's identifiers, and the marking of the batch.
#pragma once

#include <string>
#include <vector>

#include "OMSYMAPI.h"
#include "engine/BatchIdentifiers.h"
#include "engine/SymmWorkers.h"

struct SnapBatch {
    _OMSYMAPISplitCopyParamsList list;
    std::vector<short> indices;  // descriptor of each element, in list order
    std::string sText;           // the identifiers, each followed by a blank
};

// The replication of the batch as its first descriptor tells it, logged at
// level 0 as "Replication [..]" and "Async [..]".
struct BatchReplication {
    bool bReplicated;
    bool bAsync;
};
BatchReplication ReadBatchReplication(SymmWorkerCall& call);

// Reads the batch (unreadable identifiers and those of another array are
// marked 6 and left out). With bReadCycle, each element also takes the R1
// array, device and cycle number of metadata 90 when it is there and parses.
SnapBatch ReadSnapBatch(SymmWorkerCall& call, bool bReadCycle);

// Every descriptor of the call: 6 with 60001 and the request's error text.
void FailWholeBatch(SymmWorkerCall& call, const std::string& sErrorText);

// Why a step of the batch (szStep, the front door's name) failed with
// nResult: the request's own error text, or, when the engine left none, what
// is known (an answer with another number of elements, the result).
std::string BatchFailureText(const SnapBatch& batch, int nResult, const char* szStep);
// The same, but a request the proxy host gave no answer to says so and what
// it may have done there (sMayHave).
std::string BatchStepFailureText(const OMSYMAPI& engine, const SnapBatch& batch, int nResult, const char* szStep,
                                 const std::string& sMayHave);

// Every descriptor that has an element: 5 with its error cleared.
void MarkBatchCreated(SymmWorkerCall& call, const SnapBatch& batch);

// Whether a request the engine answered still has one element per
// descriptor (a remote answer may come back with another number).
bool BatchAnswerIntact(const SnapBatch& batch);

// Records the batch's pairs in the job's activation record before the split
// asks the array to activate them, and tells the request (its header)
// whether this job recorded exactly these pairs before an earlier
// activation it did not see through, and when. False, with the whole batch
// failed, when the record could not be written: nothing is activated then.
bool RecordBatchActivation(SymmWorkerCall& call, SnapBatch& batch);

// Before a both-sides activation: names in the request's header the copy
// pairs catalogued snapshots (of every control host) hold on any array and
// the targets reserved on the batch's array (nReserveField1 1,
// sReserveField1 "array:source:target " each, the source empty for a
// reservation), so that the activation can
// tell another snapshot's copy from a leftover and take a replica's copy
// only when a catalogued snapshot holds it. False, with the whole batch
// failed, when the catalogue could not be read. Without the host's snap
// service (SNAPTEST_LOCAL_MODE) it names none.
bool NameHeldCopies(SymmWorkerCall& call, SnapBatch& batch);

// After the split answered nResult: a failure whose answer arrived activated
// nothing and clears the record; a proxy answer that never arrived leaves it
// (the copies may be activated). Success leaves it to ClearBatchActivation,
// once nothing activated is left unreported.
void EndFailedBatchActivation(SymmWorkerCall& call, const SnapBatch& batch, int nResult);
void ClearBatchActivation(SymmWorkerCall& call, const SnapBatch& batch);

// Every descriptor of a batch whose copies the split took up as an earlier
// snap of this job activated them: its text and the log say when.
void NoteBatchTakenUp(SymmWorkerCall& call, const SnapBatch& batch);
