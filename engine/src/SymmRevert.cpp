// symm_revertSnaps: restores the sources of a batch from their copies.
#include <string>
#include <vector>

#include "OMSYMAPI.h"
#include "OMSYMAPIUtils.h"
#include "engine/BatchIdentifiers.h"
#include "engine/EngineConstruction.h"
#include "engine/FailureText.h"
#include "engine/PendingPairs.h"
#include "engine/SymmRevertReconcile.h"

SymmBodyResult RevertSnapsBody(SymmWorkerCall& call) {
    OMSO::SnapInfo* first = call.first();
    const char* tag = call.spec.tag;

    // Any value but 0 leaves the restore sessions of an earlier smart revert
    // alone.
    int nSkipRestoreCleanup = 0;
    GetRegInt(nullptr, "bSkipRestoreCleanupBeforeRestore", &nSkipRestoreCleanup);

    bool bIsVMWare = false;
    call.engine = initializeOMSYMAPI(call.snaps, call.count, call.os, OMSO::SNAP_STATUS_REVERT_FAILED, bIsVMWare,
                                     OMSYMAPI_REPL_NONE, OMSYMAPI_REPL_MODE_SYNC);
    if (!call.engine) return SymmBodyResult::Return(1);
    OMSYMAPI& api = *call.engine;

    const std::vector<BatchIdentifier> ids =
        ReadBatchIdentifiers(call.snaps, call.count, tag, api, OMSO::SNAP_STATUS_REVERT_FAILED);
    // A snapshot whose pair an earlier delete of this job ended, or sent the
    // end of, is gone (its host died before it recorded the delete): a pair
    // at that place now may be another host's or job's copy, and restoring
    // from it would put that copy's content on the source. Nothing of the
    // batch is restored. A record that cannot be read proves no such end
    // (logged): the revert goes on as it always did.
    std::string sEnded;
    for (const BatchIdentifier& id : ids) {
        std::vector<PendingPair> endsSent;
        if (!ReadEndsSent(call.snaps, call.os, id.sSymmId, endsSent)) continue;
        for (const PendingPair& p : endsSent)
            if (StdDevName(p.sSource) == StdDevName(id.sSrcDev) && StdDevName(p.sTarget) == StdDevName(id.sTgtDev))
                sEnded += (sEnded.empty() ? "" : "; ") + std::string("an earlier delete of this job ") +
                          (p.bEnded ? "ended" : "sent the end of") + " the copy pair [" + id.sSrcDev + "->" +
                          id.sTgtDev + "] of snapshot [" + id.sText + "]";
    }
    if (!sEnded.empty()) {
        const std::string sReason = "Failed to revert: " + sEnded + "; a pair at that place now is not proven this "
                                    "job's, so nothing was restored; run deleteSnaps again to finish the delete";
        first->log(2, tag, "%s", sReason.c_str());
        for (short i = 0; i < call.count; ++i) {
            call.snaps[i]->setSnapStatus(OMSO::SNAP_STATUS_REVERT_FAILED);
            call.snaps[i]->setSnapError(OMSO_ERR_REVERT_FAILED, sReason.c_str());
        }
        return SymmBodyResult::Return(1);
    }
    _OMSYMAPIRestoreCopyParamsList revert;
    for (const BatchIdentifier& id : ids) {
        _OMSYMAPIRestoreCopyParams element;
        element.sSourceDevName = id.sSrcDev;
        element.sTargetDevName = id.sTgtDev;
        element.bDiffMode = true;  // incremental restore
        revert.paramsList.push_back(element);
    }

    _OMSYMAPISyncParams sync;
    sync.eOMSyncType = OMSYMAPI_SYNCTYPE_DISCOVER;
    sync.sSyncRegKey = "bSymmSyncBeforegRevert";
    api.Sync(sync);

    const bool bSmartRevert = api.IsSmartRevertEnabled();
    first->log(0, tag, "nSkipRestoreCleanup [%d], IsSmartRevertEnabled [%d]", nSkipRestoreCleanup,
               bSmartRevert ? 1 : 0);
    if (nSkipRestoreCleanup == 0 && bSmartRevert) {
        _OMSYMAPIRestoreCleanupParamsList cleanup;
        for (const _OMSYMAPIRestoreCopyParams& element : revert.paramsList) {
            _OMSYMAPIRestoreCleanupParams pair;
            pair.sSourceDevName = element.sSourceDevName;
            pair.sTargetDevName = element.sTargetDevName;
            pair.bWaitForRestoreCopy = false;
            cleanup.paramsList.push_back(pair);
        }
        // A failed clean-up does not stop the revert.
        if (api.RestoreCleanup(cleanup) != 0) first->log(2, tag, "Failed to cleanup restore sessions");
    }

    api.m_bRestoreDone = false;
    const int nResult = api.RestoreCopy(revert);
    if (nResult == 0) {
        first->log(1, tag, "Successfully reverted device(s)");
        for (const BatchIdentifier& id : ids) {
            call.snaps[id.nIndex]->setSnapStatus(OMSO::SNAP_STATUS_REVERTED);
            call.snaps[id.nIndex]->setSnapError(0, "");
        }
        return SymmBodyResult::Return(0);
    }

    // The restore front door reports only its result: that is the reason.
    // A failure after the restore call went through leaves the sources
    // holding the copies' data: the text says so.
    std::string sReason = "RestoreCopy failed with error [" + std::to_string(nResult) + "]";
    if (api.m_bRestoreDone) sReason += ": the sources were restored, the step after the restore failed";
    // A request that got no answer from the proxy host may have been carried
    // out there all the same.
    else if (api.RunsRemotely() && api.m_nLastError != 0)
        sReason += NoAnswerClause(api.m_szErrorText, "the sources may have been restored there");
    first->log(2, tag, "Failed to revert snap/clone. Error [%s]", sReason.c_str());
    for (short i = 0; i < call.count; ++i) {
        call.snaps[i]->setSnapStatus(OMSO::SNAP_STATUS_REVERT_FAILED);
        call.snaps[i]->setSnapError(OMSO_ERR_REVERT_FAILED, sReason.c_str());
    }
    return SymmBodyResult::Return(1);
}
