// symm_reconcileSnaps: finds the snapshots whose copy session is gone.
#include <string>

#include "OMSYMAPI.h"
#include "OMSYMAPIUtils.h"
#include "engine/DescriptorText.h"
#include "engine/EngineConstruction.h"
#include "engine/SnapIdentifiers.h"
#include "engine/SymmRevertReconcile.h"

// Works through the batch one snapshot at a time, so a failure marks or skips that snapshot and
// the rest still run. Returns 0 when the array answered for every snapshot, 1 when it answered for
// none and 2 otherwise: with three snapshots and one failure, nChecked ends at 2 and the result is
// 2.
SymmBodyResult ReconcileSnapsBody(SymmWorkerCall& call) {
    OMSO::SnapInfo* first = call.first();
    const char* tag = call.spec.tag;
    int nChecked = 0;
    bool bSynced = false;

    for (short i = 0; i < call.count; ++i) {
        OMSO::SnapInfo* snap = call.snaps[i];
        std::string sId;
        ReadMetadataText<OMSO_UNIQUE_ID_BUFFER>(snap, OMSO_METADATA_UNIQUE_ID, sId, FailedRead::KeepText);
        // szId points into sId, so sId must not change for the rest of this pass.
        const char* szId = sId.c_str();
        first->log(0, tag, "Metadata received [%s]", szId);

        std::string sSymmId, sSrcDev, sTgtDev;
        if (!parseUniqueIdentifier(szId, sSymmId, sSrcDev, sTgtDev)) {
            first->log(2, tag, "Failed to get Symmetrix information from unique identifier [%s]", szId);
            snap->setSnapError(OMSO_ERR_UNIQUE_ID, "Failed to parse device identifier to get snap/mirror info");
            continue;
        }

        _OMSOSymAPIInitParams params;
        if (!getArrayInfo(snap, sSymmId, params.nEngineId, params.sHostName, params.sHostUserName,
                          params.sHostPassword, false)) {
            first->log(2, tag, "Failed to get array information for array ID [%s]", sSymmId.c_str());
            continue;
        }
        params.sSymmId = sSymmId;
        // Without a host utility object the job id is 0.
        params.nJobId = call.os != nullptr ? call.os->getJobId() : 0;
        params.eReplicationType = OMSYMAPI_REPL_NONE;
        params.eReplicationMode = OMSYMAPI_REPL_MODE_SYNC;

        // A new engine is built for each snapshot, because each identifier may name a different
        // array.
        call.engine = initOMSYMAPI(params, call.os, first, nullptr);
        if (!call.engine) {
            first->log(2, tag, "Failed to initialize SYMAPI");
            // params is read again after the call: its failure kind picks the error code.
            snap->setSnapError(params.nFailureKind == OMSO_FAILURE_KIND_SESSION ? OMSO_ERR_ENGINE_INIT_KIND2
                                                                                : OMSO_ERR_ENGINE_INIT,
                               "Failed to initialize SYMAPI");
            continue;
        }

        // One synchronisation per call, on the first object where it works.
        if (!bSynced) {
            _OMSYMAPISyncParams sync;
            sync.eOMSyncType = OMSYMAPI_SYNCTYPE_DISCOVER;
            sync.sSyncRegKey = "bSymmSyncBeforeRecon";
            bSynced = call.engine->Sync(sync) == 0;
        }

        _OMSYMAPIReconParams recon;
        recon.sSourceDevName = sSrcDev;
        recon.sTargetDevName = sTgtDev;
        std::string sWhy;
        const OMSYMAPIReconAnswer eAnswer = call.engine->ReconcilePair(recon, sWhy);
        // The engine is released before the answer is looked at; eAnswer and sWhy are local copies
        // and stay valid.
        call.engine.reset();
        // A snapshot the array could not be asked about (its proxy host did
        // not answer) keeps its status and is not counted as checked.
        if (eAnswer == OMSYMAPIReconAnswer::Unchecked) {
            first->log(2, tag, "Failed to reconcile snap [%s] Error [%s]", szId, sWhy.c_str());
            snap->setSnapError(OMSO_ERR_RECONCILE_FAILED, sWhy.c_str());
            continue;
        }
        // Only a pair that is gone changes the descriptor. With any other answer the snapshot
        // keeps its status and error, but still counts as checked.
        if (eAnswer == OMSYMAPIReconAnswer::Gone) {
            snap->setSnapStatus(OMSO::SNAP_STATUS_RECONCILED);
            snap->setSnapError(0, "");
        }
        ++nChecked;
    }

    // nChecked counts answers, not pairs found gone, so a batch whose sessions all still exist
    // also returns 0.
    if (nChecked == call.count) {
        first->log(1, tag, "Successfully reconciled all snaps");
        return SymmBodyResult::Return(0);
    }
    if (nChecked == 0) {
        first->log(1, tag, "Failed to reconcile all snaps");
        return SymmBodyResult::Return(1);
    }
    first->log(1, tag, "Failed to reconcile some snaps");
    return SymmBodyResult::Return(2);
}
