// The snap call: activates the prepared copies of the batch and, for a source
// replicated asynchronously, records the R1 cycle number of every snapshot so
// that the post-snap call can wait for the replica side.
#include <string>
#include <vector>

#include "OMSYMAPI.h"
#include "SnapBatch.h"
#include "engine/EngineConstruction.h"
#include "engine/FailureText.h"
#include "engine/SnapEngineTypes.h"
#include "engine/SnapIdentifiers.h"
#include "engine/SnapWorkflows.h"

namespace {

// Writes metadata 90 on every descriptor of the batch. A text that does not
// fit its 63 characters is not cut (a cut cycle number would let the
// checkpoint pass too early): that snapshot fails instead.
void SaveCycleNumbers(SymmWorkerCall& call, const SnapBatch& batch, const std::string& sSymmId) {
    for (std::size_t i = 0; i < batch.indices.size(); ++i) {
        const _OMSYMAPISplitCopyParams& element = batch.list.paramsList[i];
        OMSO::SnapInfo* snap = call.snaps[batch.indices[i]];
        std::string sMetadata;
        if (!composeReplicationMetadata(sSymmId, element.sSourceDevName, static_cast<int>(element.nR1CycleNumber),
                                        sMetadata)) {
            call.first()->log(2, call.spec.tag, "Failed to save cycle number [%d] for R1 device [%s]",
                              static_cast<int>(element.nR1CycleNumber), element.sSourceDevName.c_str());
            snap->setSnapStatus(OMSO::SNAP_STATUS_SNAP_FAILED);
            snap->setSnapError(OMSO_ERR_ACTIVATE_FAILED, "Failed to save SRDF/A cycle number");
            continue;
        }
        snap->setMetadataBlob(OMSO_METADATA_REPLICATION, sMetadata.c_str());
        call.first()->log(0, call.spec.tag, "Saved cycle number [%d] for R1 device [%s]",
                          static_cast<int>(element.nR1CycleNumber), element.sSourceDevName.c_str());
    }
}

}  // namespace

// A snapshot the host hands in activated (status 5) was snapped by an
// earlier snap of this job: its copies are not activated again (the array
// would refuse, and the refusal would fail a good snapshot), its status
// stays and its message says so. The others go on as the batch; none left:
// nothing to do.
static std::vector<OMSO::SnapInfo*> NotSnappedYet(SymmWorkerCall& call) {
    std::vector<OMSO::SnapInfo*> rest;
    for (short i = 0; i < call.count; ++i) {
        OMSO::SnapInfo* snap = call.snaps[i];
        if (snap->getSnapStatus() != OMSO::SNAP_STATUS_ACTIVATED) {
            rest.push_back(snap);
            continue;
        }
        char szName[256] = {0};
        short nName = static_cast<short>(sizeof szName);
        if (snap->getSnapName(szName, &nName) != 0) szName[0] = '\0';
        call.first()->log(1, call.spec.tag,
                          "Snapshot [%s] was already snapped by this job (status 5): its copies are not activated "
                          "again and its status stays; a new point in time needs a delete and a new prepare",
                          szName);
        snap->setSnapError(0, "Already snapped by this job: its copies were not activated again (a new point in "
                              "time needs a delete and a new prepare)");
    }
    return rest;
}

SymmBodyResult SnapDevicesBody(SymmWorkerCall& call, _OMSYMAPIReplicationType eReplicationType) {
    const char* tag = call.spec.tag;
    // What the rest of the call acts on: the snapshots not snapped yet.
    std::vector<OMSO::SnapInfo*> rest = NotSnappedYet(call);
    if (rest.empty()) return SymmBodyResult::Count();
    call.snaps = rest.data();
    call.count = static_cast<short>(rest.size());
    OMSO::SnapInfo* first = call.first();
    const BatchReplication repl = ReadBatchReplication(call);
    const _OMSYMAPIReplicationType eType = repl.bReplicated && !repl.bAsync ? OMSYMAPI_REPL_ACTIVATE_BOTH : eReplicationType;
    const _OMSYMAPIReplicationMode eMode = repl.bAsync ? OMSYMAPI_REPL_MODE_ASYNC : OMSYMAPI_REPL_MODE_SYNC;

    bool bIsVMWare = false;
    call.engine = initializeOMSYMAPI(call.snaps, call.count, call.os, OMSO::SNAP_STATUS_SNAP_FAILED, bIsVMWare, eType,
                                     eMode);
    if (!call.engine) return SymmBodyResult::Return(1);

    SnapBatch batch = ReadSnapBatch(call, false);
    if (eType == OMSYMAPI_REPL_ACTIVATE_BOTH && !batch.list.paramsList.empty() &&
        !NameHeldCopies(call, batch))
        return SymmBodyResult::Count();
    if (!RecordBatchActivation(call, batch)) return SymmBodyResult::Count();
    // The engine refuses an empty request; the split still runs so that the
    // whole batch reports the engine's answer.
    const OMSYMAPIERROR eSplit = call.engine->SplitCopy(batch.list);
    EndFailedBatchActivation(call, batch, eSplit);
    if (eSplit != OMSYMAPI_SUCCESS || !BatchAnswerIntact(batch)) {
        // A split the proxy host gave no answer to may have activated the
        // copies there: the text says so in place of the preset header.
        const std::string sWhy = BatchStepFailureText(*call.engine, batch, eSplit, "SplitCopy",
                                                      "the copies [" + batch.sText + "] may have been activated there");
        first->log(2, tag, "Failed to create snapshot(s) [%s] Error [%s]", batch.sText.c_str(), sWhy.c_str());
        FailWholeBatch(call, sWhy);
        return SymmBodyResult::Count();
    }
    first->log(1, tag, "Successfully created snapshot(s) [%s]", batch.sText.c_str());

    if (repl.bAsync) {
        const OMSYMAPIERROR eCycle = call.engine->GetSRDFACycleNumber(batch.list);
        if (eCycle != OMSYMAPI_SUCCESS || !BatchAnswerIntact(batch)) {
            // The copies are activated by now: the text says so, their
            // activation record stays, and the snap run again takes them up
            // as they are (the activation reads them back and the record
            // names them) and reads the cycle numbers then.
            const std::string sWhy = BatchStepFailureText(*call.engine, batch, eCycle, "GetSRDFACycleNumber",
                                                          "where the cycle numbers are only read") +
                                     ": the copies [" + batch.sText +
                                     "] were already activated before the failure; the snap run again takes them up";
            first->log(2, tag, "Failed to get SRDF/A cycle number for devices [%s] Error [%s]", batch.sText.c_str(),
                       sWhy.c_str());
            FailWholeBatch(call, sWhy);
            return SymmBodyResult::Count();
        }
        ClearBatchActivation(call, batch);
        MarkBatchCreated(call, batch);
        NoteBatchTakenUp(call, batch);
        SaveCycleNumbers(call, batch, BatchArrayOf(*call.engine));
        return SymmBodyResult::Count();
    }
    ClearBatchActivation(call, batch);
    MarkBatchCreated(call, batch);
    NoteBatchTakenUp(call, batch);
    return SymmBodyResult::Count();
}
