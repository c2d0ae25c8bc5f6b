// The pre-snap and post-snap calls. Pre-snap has nothing to do, and neither
// has post-snap for a synchronously replicated source (the snap call split
// both sides). Otherwise post-snap splits the copies again; for asynchronous
// replication only once the replica side has passed the cycle numbers the
// snap call recorded.
#include <string>

#include "OMSYMAPI.h"
#include "SnapBatch.h"
#include "engine/EngineConstruction.h"
#include "engine/SnapEngineTypes.h"
#include "engine/SnapWorkflows.h"

// Carries one batch through a fixed sequence: open the engine, read the split request, wait for
// the checkpoint if asynchronous, record the coming activation, split, then clear the record and
// mark the descriptors. The same batch object goes to each engine call and brings back the header
// from which failure texts are built. Once the engine is open, a failed step fails the whole batch
// and the result is left to Count().
SymmBodyResult PrePostSnapDevicesBody(SymmWorkerCall& call, bool bPre) {
    const char* tag = call.spec.tag;
    OMSO::SnapInfo* first = call.first();
    const BatchReplication repl = ReadBatchReplication(call);
    if (bPre || (repl.bReplicated && !repl.bAsync)) {
        first->log(1, tag, "Nothing to do in %s", tag);
        return SymmBodyResult::Return(0);
    }

    // A replicated batch that gets this far is asynchronous, so the snap-phases type is only
    // paired with the asynchronous mode.
    const _OMSYMAPIReplicationType eType = repl.bReplicated ? OMSYMAPI_REPL_SNAP_PHASES : OMSYMAPI_REPL_NONE;
    const _OMSYMAPIReplicationMode eMode = repl.bAsync ? OMSYMAPI_REPL_MODE_ASYNC : OMSYMAPI_REPL_MODE_SYNC;
    bool bIsVMWare = false;
    call.engine = initializeOMSYMAPI(call.snaps, call.count, call.os, OMSO::SNAP_STATUS_SNAP_FAILED, bIsVMWare, eType,
                                     eMode);
    if (!call.engine) return SymmBodyResult::Return(1);

    SnapBatch batch = ReadSnapBatch(call, repl.bAsync);
    if (repl.bAsync) {
        const OMSYMAPIERROR eCheckpoint = call.engine->RDFACheckpoint(batch.list);
        // Success alone is not enough: the returned list must still match the indices in number,
        // so two elements for three indices fail the batch.
        if (eCheckpoint != OMSYMAPI_SUCCESS || !BatchAnswerIntact(batch)) {
            const std::string sWhy =
                BatchStepFailureText(*call.engine, batch, eCheckpoint, "RDFACheckpoint",
                                     "where the checkpoint only waits for the replica: nothing was activated");
            first->log(2, tag, "Failed to create snapshot(s) [%s] Error [%s]", batch.sText.c_str(), sWhy.c_str());
            FailWholeBatch(call, sWhy);
            return SymmBodyResult::Count();
        }
    }

    first->log(1, tag, "Calling %sCreate snapshots [%s]", "post", batch.sText.c_str());
    // Recorded before the split, so an interrupted activation leaves a trace; on false the batch
    // is already failed and logged.
    if (!RecordBatchActivation(call, batch)) return SymmBodyResult::Count();
    const OMSYMAPIERROR eSplit = call.engine->SplitCopy(batch.list);
    // Does nothing after an intact success; a failed split drops the record unless a remote answer
    // was lost.
    EndFailedBatchActivation(call, batch, eSplit);
    if (eSplit != OMSYMAPI_SUCCESS || !BatchAnswerIntact(batch)) {
        const std::string sWhy = BatchStepFailureText(*call.engine, batch, eSplit, "SplitCopy",
                                                      "the copies [" + batch.sText + "] may have been activated there");
        first->log(2, tag, "Failed to create snapshot(s) [%s] Error [%s]", batch.sText.c_str(), sWhy.c_str());
        FailWholeBatch(call, sWhy);
        return SymmBodyResult::Count();
    }
    first->log(1, tag, "Successfully %s-created snapshots [%s]", "post", batch.sText.c_str());
    ClearBatchActivation(call, batch);
    MarkBatchCreated(call, batch);
    // Must follow MarkBatchCreated, which empties the error text this call may fill.
    NoteBatchTakenUp(call, batch);
    return SymmBodyResult::Count();
}
