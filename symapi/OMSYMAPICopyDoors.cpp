// OMSYMAPI: the copy front doors. Each ships its request to the proxy host
// (RunsRemotely(), through OMSYMAPIRemoteRequest) or runs it here: a few
// preparation steps, then the engine of the context's snapshot type.
#include <string>
#include <utility>

#include "OMSYMAPIRemote.h"
#include "OMSYMAPIUtils.h"
#include "host/EvDebug.h"

namespace {

const char* const kReserveTag = "OMSYMAPI::ReserveTarget";
const char* const kCreateTag = "OMSYMAPI::CreateCopy";
const char* const kSplitTag = "OMSYMAPI::SplitCopy";
const char* const kDeleteTag = "OMSYMAPI::DeleteCopy";
const char* const kRestoreTag = "OMSYMAPI::RestoreCopy";
const char* const kCleanupTag = "OMSYMAPI::RestoreCleanup";
const char* const kSyncWaitTag = "OMSYMAPI::SyncWaitTarget";
const char* const kDebugMarker = "/tmp/SymmDebugOMSYMAPI";

// A source name of exactly this length is a device WWN to translate.
const std::size_t kDeviceWWNLength = 32;

void DebugStep(const char* szStep) { EvEvent().debugBreak(kDebugMarker, szStep, 0, 2, true); }

// The engines of one door, indexed by snapshot type: mirror, snap, clone,
// VP snap.
template <class Method>
using EngineTable = Method[4];

// Runs the engine of the context's snapshot type with the arguments. Another
// type logs "Unknown snapshot type" under szTag (nothing when szTag is null)
// and gives 1.
template <class Method, class... Args>
OMSYMAPIERROR Dispatch(OMSYMAPI& api, const char* szTag, const EngineTable<Method>& engines, Args&&... args) {
    const int nType = static_cast<int>(api.m_context.eSnapshotType);
    if (nType < OMSYMAPI_SNAPTYPE_MIRROR || nType > OMSYMAPI_SNAPTYPE_VPSNAP) {
        if (szTag != nullptr) {
            api.Log(2, szTag, "Unknown snapshot type [%d]", nType);
        }
        return OMSYMAPI_FAILURE;
    }
    return (api.*engines[nType])(std::forward<Args>(args)...);
}

using CreateEngine = OMSYMAPIERROR (OMSYMAPI::*)(_OMSYMAPICreateCopyParamsList&);
using SplitEngine = OMSYMAPIERROR (OMSYMAPI::*)(_OMSYMAPISplitCopyParamsList&);
using DeleteEngine = OMSYMAPIERROR (OMSYMAPI::*)(_OMSYMAPIDeleteCopyParamsList&);
using RestoreEngine = OMSYMAPIERROR (OMSYMAPI::*)(_OMSYMAPIRestoreCopyParamsList);
using CleanupEngine = OMSYMAPIERROR (OMSYMAPI::*)(_OMSYMAPIRestoreCleanupParamsList);

const EngineTable<CreateEngine> kReserveEngines = {&OMSYMAPI::ReserveTargetBCV, &OMSYMAPI::ReserveTargetSnap,
                                                   &OMSYMAPI::ReserveTargetClone, &OMSYMAPI::ReserveTargetVPSnap};
const EngineTable<CreateEngine> kCreateEngines = {&OMSYMAPI::CreateCopyBCV, &OMSYMAPI::CreateCopySnap,
                                                  &OMSYMAPI::CreateCopyClone, &OMSYMAPI::CreateCopyVPSnap};
const EngineTable<SplitEngine> kSplitEngines = {&OMSYMAPI::SplitCopyBCV, &OMSYMAPI::SplitCopySnap,
                                                &OMSYMAPI::SplitCopyClone, &OMSYMAPI::SplitCopyVPSnap};
const EngineTable<DeleteEngine> kDeleteEngines = {&OMSYMAPI::DeleteCopyBCV, &OMSYMAPI::DeleteCopySnap,
                                                  &OMSYMAPI::DeleteCopyClone, &OMSYMAPI::DeleteCopyVPSnap};
const EngineTable<RestoreEngine> kRestoreEngines = {&OMSYMAPI::RestoreCopyBCV, &OMSYMAPI::RestoreCopySnap,
                                                    &OMSYMAPI::RestoreCopyClone, &OMSYMAPI::RestoreCopyVPSnap};
const EngineTable<CleanupEngine> kCleanupEngines = {&OMSYMAPI::RestoreCleanupBCV, &OMSYMAPI::RestoreCleanupSnap,
                                                    &OMSYMAPI::RestoreCleanupClone,
                                                    &OMSYMAPI::RestoreCleanupVPSnap};

// The device word of a pair wait's failure line, per snapshot type.
const char* const kSyncWaitDeviceWords[4] = {"mirror", "snapshot", "clone", "VP Snap"};

}  // namespace

OMSYMAPIERROR OMSYMAPI::ReserveTarget(_OMSYMAPICreateCopyParamsList& request) {
    if (RunsRemotely()) {
        DebugStep("ReserveTargetRemote");
        // Reservation has no failure line of its own: it reports as creation.
        return OMSYMAPIRemoteRequest(*this, "CreateCopy", kReserveTag, request, OMSYMAPI_REQ_TYPE_RESERVE_TARGET);
    }
    DebugStep("ReserveTargetLocal");
    for (_OMSYMAPICreateCopyParams& element : request.paramsList) {
        if (element.sSourceDevName.size() != kDeviceWWNLength) {
            continue;
        }
        const std::string sWWN = element.sSourceDevName;
        std::string sDevName;
        const OMSYMAPIERROR eTranslated = DevWWNToDevName(sWWN, sDevName);
        if (eTranslated != OMSYMAPI_SUCCESS) {
            Log(2, kReserveTag, "Failed to get device properties for device [%s]", sWWN.c_str());
            return eTranslated;
        }
        Log(1, kReserveTag, "Device WWN [%s] translates to Symmetrix Device [%s] from Array ID [%s]", sWWN.c_str(),
            sDevName.c_str(), m_context.sSymmId.c_str());
        element.sSourceDevName = sDevName;
    }
    // Whatever the synchronisations give, the selection goes on.
    Sync(OMSYMAPI_SYNCTYPE_ALL_DATA, "bSymmSyncBeforePrepare1");
    Sync(OMSYMAPI_SYNCTYPE_UPDATE_PDEV, "bSymmSyncBeforePrepare2");
    return Dispatch(*this, kReserveTag, kReserveEngines, request);
}

OMSYMAPIERROR OMSYMAPI::CreateCopy(_OMSYMAPICreateCopyParamsList& request) {
    if (RunsRemotely()) {
        DebugStep("CreateCopyRemote");
        return OMSYMAPIRemoteRequest(*this, "CreateCopy", kCreateTag, request, OMSYMAPI_REQ_TYPE_PREPARE);
    }
    DebugStep("CreateCopyLocal");
    return Dispatch(*this, kCreateTag, kCreateEngines, request);
}

OMSYMAPIERROR OMSYMAPI::SplitCopy(_OMSYMAPISplitCopyParamsList& request) {
    if (RunsRemotely()) {
        DebugStep("SplitCopyRemote");
        return OMSYMAPIRemoteRequest(*this, "SplitCopy", kSplitTag, request, OMSYMAPI_REQ_TYPE_SNAP);
    }
    DebugStep("SplitCopyLocal");
    ClearFailureTrail();
    // With replication on both sides and a forced checkpoint, the R2 devices
    // must hold every write of their R1 cycle before the split.
    if (m_context.bUseSRDF && m_context.bActivateBothSides && m_context.bForceCheckpointInSnapPhase) {
        if (request.paramsList.empty()) {
            Log(2, kSplitTag, "No devices specified");
            return OMSYMAPIWithFailureReason(*this, request, OMSYMAPI_FAILURE);
        }
        if (RDFACheckpoint(request) != OMSYMAPI_SUCCESS) {
            Log(2, kSplitTag, "Failed to complete SRDF/A checkpoint");
            return OMSYMAPIWithFailureReason(*this, request, OMSYMAPI_FAILURE);
        }
    }
    return OMSYMAPIWithFailureReason(*this, request, Dispatch(*this, kSplitTag, kSplitEngines, request));
}

OMSYMAPIERROR OMSYMAPI::DeleteCopy(_OMSYMAPIDeleteCopyParamsList& request) {
    if (RunsRemotely()) {
        DebugStep("DeleteCopyRemote");
        return OMSYMAPIRemoteRequest(*this, "DeleteCopy", kDeleteTag, request, OMSYMAPI_REQ_TYPE_DELETE);
    }
    DebugStep("DeleteCopyLocal");
    return Dispatch(*this, kDeleteTag, kDeleteEngines, request);
}

OMSYMAPIERROR OMSYMAPI::DeleteCopy(_OMSYMAPIDeleteCopyParams element) {
    _OMSYMAPIDeleteCopyParamsList request;
    request.paramsList.push_back(std::move(element));
    return DeleteCopy(request);
}

OMSYMAPIERROR OMSYMAPI::RestoreCopy(_OMSYMAPIRestoreCopyParamsList request) {
    if (RunsRemotely()) {
        DebugStep("RestoreCopyRemote");
        const OMSYMAPIERROR eRemote =
            OMSYMAPIRemoteRequest(*this, "RestoreCopy", kRestoreTag, request, OMSYMAPI_REQ_TYPE_REVERT);
        // The proxy host says whether its restore went through before a
        // failure (the request holds the answer), and the answer's code is
        // its restore's result (the restore writes no header of its own),
        // so that the failure reads as a local one; a request that never
        // got its answer stays 1.
        m_bRestoreDone = eRemote != OMSYMAPI_SUCCESS && request.hdr.bReserveField1;
        if (eRemote != OMSYMAPI_SUCCESS && m_nLastError == 0 && request.hdr.nErrorCode > 0)
            return static_cast<OMSYMAPIERROR>(request.hdr.nErrorCode);
        return eRemote;
    }
    DebugStep("RestoreCopyLocal");
    int nCleanupAll = 0;
    GetRegInt(nullptr, "bSymmRestoreCleanupAll", &nCleanupAll);
    if (nCleanupAll > 0) {
        Log(1, kRestoreTag, "Reg key enabled to cleanup any existing stale restore session(s) for the source.");
        // A clean-up that fails does not hold the revert back.
        RestoreCleanupAll(request);
    }
    return Dispatch(*this, kRestoreTag, kRestoreEngines, request);
}

OMSYMAPIERROR OMSYMAPI::RestoreCleanup(_OMSYMAPIRestoreCleanupParamsList request) {
    if (RunsRemotely()) {
        DebugStep("RestoreCleanupRemote");
        return OMSYMAPIRemoteRequest(*this, "RestoreCleanup", kCleanupTag, request, OMSYMAPI_REQ_TYPE_REVERT_CLEANUP);
    }
    DebugStep("RestoreCleanupLocal");
    Sync(OMSYMAPI_SYNCTYPE_NONE, "bSymmSyncBeforeRestoreCleanup");
    return Dispatch(*this, kCleanupTag, kCleanupEngines, request);
}

OMSYMAPIERROR OMSYMAPI::SyncWaitTarget(_OMSYMAPISyncWaitParams pair) {
    if (RunsRemotely()) {
        DebugStep("SyncWaitTargetRemote");
        return OMSYMAPIRemoteRequest(*this, "SyncWaitTarget", kSyncWaitTag, pair, OMSYMAPI_REQ_TYPE_SYNCWAIT);
    }
    DebugStep("SyncWaitTargetLocal");
    Sync(OMSYMAPI_SYNCTYPE_NONE, "bSymmSyncBeforeSyncWaitTarget");

    const int nType = static_cast<int>(m_context.eSnapshotType);
    OMSYMAPIERROR eResult = OMSYMAPI_FAILURE;
    OMSYMAPIBCVState eMirrorState = static_cast<OMSYMAPIBCVState>(0);
    OMSYMAPISnapState eSnapState = static_cast<OMSYMAPISnapState>(0);
    switch (nType) {
        case OMSYMAPI_SNAPTYPE_MIRROR:
            eResult = SyncWaitBCV(pair.sSourceDevName, pair.sTargetDevName, eMirrorState);
            break;
        case OMSYMAPI_SNAPTYPE_SNAP:
            eResult = SyncWaitSnap(pair.sSourceDevName, pair.sTargetDevName, eSnapState);
            break;
        case OMSYMAPI_SNAPTYPE_CLONE:
            eResult = SyncWaitClone(pair.sSourceDevName, pair.sTargetDevName, eSnapState);
            break;
        case OMSYMAPI_SNAPTYPE_VPSNAP:
            eResult = SyncWaitVPSnap(pair.sSourceDevName, pair.sTargetDevName, eSnapState);
            break;
        default:
            return OMSYMAPI_FAILURE;
    }
    if (eResult != OMSYMAPI_SUCCESS) {
        _OMSYMAPIERRORInfo error = GetErrorMessage(eResult);
        Log(2, kSyncWaitTag, "Failed to poll for status of %s device [%s] Error [%s]", kSyncWaitDeviceWords[nType],
            pair.sTargetDevName.c_str(), error.c_str());
    }
    return eResult;
}
