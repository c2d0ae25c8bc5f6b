// OMSYMAPI: revert of the four copy technologies. The point-in-time copy is
// written back over its source in three phases: a pre-check per pair (its own
// per technology), one restore call for every pair, then either a return at
// once with the restore left to the array (smart revert; the pairs are saved
// to a file for the operator) or a wait for the restored state and one
// closing call for every pair (split, or terminate the restore session).
//
// The restore and closing phases are written once over a table of
// technologies; the engines differ in their pre-check and restore step.
#include <cstdint>
#include <string>
#include <vector>

#include "OMSYMAPI.h"
#include "OMSYMAPIFunctions.h"
#include "OMSYMAPIRestoreWait.h"
#include "OMSYMAPISessionController.h"
#include "OMSYMAPIUtils.h"

namespace {

// SYMAPI's answer to a restore of pairs that are restored already.
const int kAlreadyRestored = SYMAPI_C_ALREADY_IN_STATE;

using OMSYMAPIRestoreWait::PairStep;
using OMSYMAPIRestoreWait::WaitMirror;
using OMSYMAPIRestoreWait::WaitPair;
using OMSYMAPIRestoreWait::WaitSnapFamily;
using WaitFn = OMSYMAPIRestoreWait::PairStateFn;

struct RevertTechnology {
    const char* szTag;
    const char* szStart;
    const char* szRestoreFailed;
    bool bSmartRevert;          // the technology honours bSmartRevert
    const char* szManualLine;   // instruction logged with the pair list
    WaitFn wait;
    const char* szWaitFailed;
    std::int32_t nRestored;
    const char* szWrongState;   // (target, state)
    const char* szBeforeClose;
    std::int32_t eCloseAction;
    std::uint64_t ulCloseFlags;
    const char* szClosed;
    const char* szCloseFailed;
    // The data is restored once the restore completed: a failed closing
    // terminate leaves the result 0 for snap and VP snap.
    bool bCloseFailureKeepsSuccess;
};

const RevertTechnology kClone = {
    "OMSYMAPI::RestoreCopyClone",
    "Revert clones",
    "Failed to revert from clones",
    true,
    "Please manually Split pairs after restore is complete [\n%s]",
    WaitSnapFamily<&OMSYMAPI::SyncWaitClone>,
    "Failed to poll for the status of the clone device [%s]",
    OMSYMAPI_SNAPSTATE_RESTORED,
    "Clone device [%s] not in the right state after revert, revert failed",
    "Successfully reverted clones, now splitting clones",
    OMSYMAPI_BCVACTION_SNAP_SPLIT,
    0,
    "Successfully split clones, clone revert complete",
    "Failed to split clones",
    false};

const RevertTechnology kMirror = {
    "OMSYMAPI::RestoreCopyBCV",
    "Revert BCVs",
    "Failed to revert from BCVs",
    true,
    "Please manually Split pairs after restore is complete [\n%s]",
    WaitMirror,
    "Failed to poll for the status of the snapshot device [%s]",
    OMSYMAPI_BCVSTATE_RESTORED,
    "Snapshot device [%s] not in the right state after revert, revert failed",
    "Devices are reverted successfully, now splitting BCVs",
    OMSYMAPI_BCVACTION_SPLIT,
    0x10000,
    "Successfully split BCVs, BCV revert complete",
    "Failed to split BCVs",
    false};

const RevertTechnology kSnap = {
    "OMSYMAPI::RestoreCopySnap",
    "Revert snaps",
    "Failed to revert from snaps",
    true,
    "Please manually Terminate Restore Session after restore is complete [\n%s]",
    WaitSnapFamily<&OMSYMAPI::SyncWaitSnap>,
    "Failed to poll for the status of the snapshot device [%s]",
    OMSYMAPI_SNAPSTATE_RESTORED,
    "Snapshot device [%s] not in the right state [%d] after revert, revert failed",
    "Successfully reverted snaps, now terminating sessions",
    OMSYMAPI_BCVACTION_SNAP_TERMINATE,
    0x9000000,
    "Successfully terminated snap restore sessions, snap revert complete",
    "Failed to terminate snap restore sessions",
    true};

const RevertTechnology kVPSnap = {
    "OMSYMAPI::RestoreCopyVPSnap",
    "Revert VP Snaps",
    "Failed to revert from VP Snap",
    false,
    "",
    WaitSnapFamily<&OMSYMAPI::SyncWaitVPSnap>,
    "Failed to poll for the status of the VP Snap [%s]",
    OMSYMAPI_SNAPSTATE_RESTORED,
    "VP Snap device [%s] not in the right state after revert, revert failed",
    "Successfully reverted VP Snaps, now terminating restore sessions",
    OMSYMAPI_BCVACTION_SNAP_TERMINATE,
    0x8000000,
    "Successfully terminated VP snap restore session, VP snap revert complete",
    "Failed to terminate VP snap restore sessions",
    true};

// Opens the engine's read guard for the whole call and answers 4 or 3 when
// no SYMAPI call may be made; once ready, logs the technology's first line.
class EngineSession {
public:
    EngineSession(OMSYMAPI& api, const RevertTechnology& tech)
        : m_guard(OMSYMAPI_SESSION_READ, &api), m_eReady(api.CheckSymapiSession(tech.szTag)) {
        if (m_eReady == OMSYMAPI_SUCCESS) {
            api.Log(1, tech.szTag, "%s", tech.szStart);
        }
    }
    OMSYMAPIERROR Ready() const { return m_eReady; }

private:
    OMSYMAPISessionController m_guard;
    OMSYMAPIERROR m_eReady;
};

// The operator's record of the pairs a smart revert left: "source target"
// and a line feed per pair, in request order.
std::string PairFileText(const std::vector<_OMSYMAPIRestoreCopyParams>& elements) {
    std::string sText;
    for (const _OMSYMAPIRestoreCopyParams& element : elements) {
        sText += element.sSourceDevName + " " + element.sTargetDevName + "\n";
    }
    return sText;
}

// Waits for every pair in request order; the first that fails or does not
// end restored ends the wait with its code.
OMSYMAPIERROR WaitEveryPairRestored(OMSYMAPI& api, const RevertTechnology& tech,
                                    const std::vector<_OMSYMAPIRestoreCopyParams>& elements) {
    for (const _OMSYMAPIRestoreCopyParams& element : elements) {
        std::int32_t nState = 0;
        const OMSYMAPIERROR eWait =
            OMSYMAPIRestoreWait::WaitRestored(api, tech.szTag, tech.wait, tech.szWaitFailed, tech.nRestored,
                                              tech.szWrongState, element.sSourceDevName, element.sTargetDevName, nState);
        if (eWait != OMSYMAPI_SUCCESS) {
            return eWait;
        }
    }
    return OMSYMAPI_SUCCESS;
}

// Restores every pair in one call, then hands the restore to the array
// (smart revert) or waits for it and closes every pair in one more call.
// Each element's restore action comes from RestoreAction; the flags are the
// same for every pair.
template <class RestoreAction>
OMSYMAPIERROR RestoreAndClose(OMSYMAPI& api, const RevertTechnology& tech,
                              const std::vector<_OMSYMAPIRestoreCopyParams>& elements, RestoreAction restoreAction,
                              std::uint64_t ulRestoreFlags) {
    const char* const szTag = tech.szTag;
    std::vector<_OMSYMAPIDevBCVControlInfo> steps;
    for (const _OMSYMAPIRestoreCopyParams& element : elements) {
        steps.push_back(
            PairStep(element.sSourceDevName, element.sTargetDevName, restoreAction(element), ulRestoreFlags));
    }
    api.m_bRestoreDone = false;
    const OMSYMAPIERROR eRestore = api.DevBCVControl(steps);
    bool bWaited = false;
    if (eRestore != OMSYMAPI_SUCCESS) {
        // Pair control leaves SYMAPI's code in m_nLastError (the session code
        // is cleared when its write guard hands the session back).
        if (api.m_nLastError != kAlreadyRestored) {
            api.Log(2, szTag, "%s", tech.szRestoreFailed);
            return eRestore;
        }
        // "Already in that state" is taken only when the pairs read back
        // show the restore; otherwise the refused call is the failure.
        api.Log(1, szTag, "The restore was answered [%d], reading the state of the pairs", kAlreadyRestored);
        const OMSYMAPIERROR eShown = WaitEveryPairRestored(api, tech, elements);
        if (eShown != OMSYMAPI_SUCCESS) {
            api.Log(2, szTag, "%s: the pairs are not shown restored", tech.szRestoreFailed);
            return eShown;
        }
        ForgetSymapiCallFailure();  // an answer the array bears out
        api.Log(1, szTag, "Source devices are already reverted");
        bWaited = true;
    }
    api.m_bRestoreDone = true;

    if (tech.bSmartRevert && api.m_snapConfig.bSmartRevert) {
        api.Log(1, szTag, "Smart Revert is enabled, copy will complete in background");
        const std::string sPairs = PairFileText(elements);
        api.Log(1, szTag, tech.szManualLine, sPairs.c_str());
        std::string sPath;
        if (WriteToFile(sPairs, sPath)) {
            api.Log(1, szTag, "Pairs are saved to file [%s]", sPath.c_str());
        } else {
            api.Log(2, szTag, "Failed to save pairs to file");
        }
        return OMSYMAPI_SUCCESS;
    }

    if (!bWaited) {
        api.Log(1, szTag, "Waiting for revert operation to complete");
        const OMSYMAPIERROR eWait = WaitEveryPairRestored(api, tech, elements);
        if (eWait != OMSYMAPI_SUCCESS) {
            return eWait;
        }
    }

    api.Log(1, szTag, "%s", tech.szBeforeClose);
    steps.clear();
    for (const _OMSYMAPIRestoreCopyParams& element : elements) {
        steps.push_back(PairStep(element.sSourceDevName, element.sTargetDevName, tech.eCloseAction, tech.ulCloseFlags));
    }
    OMSYMAPIERROR eClose = api.DevBCVControl(steps);
    if (eClose != OMSYMAPI_SUCCESS) {
        // The restore is done: a closing call that failed once (a session
        // that would not start, a busy array) is made once more, so that the
        // pairs are left as a finished revert leaves them.
        api.Log(2, szTag, "%s, trying once more", tech.szCloseFailed);
        eClose = api.DevBCVControl(steps);
    }
    if (eClose != OMSYMAPI_SUCCESS) {
        api.Log(2, szTag, "%s", tech.szCloseFailed);
        return tech.bCloseFailureKeepsSuccess ? OMSYMAPI_SUCCESS : eClose;
    }
    api.Log(1, szTag, "%s", tech.szClosed);
    return OMSYMAPI_SUCCESS;
}

std::int32_t CloneRestoreAction(const _OMSYMAPIRestoreCopyParams& element) {
    return element.bDiffMode ? OMSYMAPI_BCVACTION_SNAP_INCREMENTAL_RESTORE : OMSYMAPI_BCVACTION_SNAP_RESTORE;
}

std::int32_t MirrorRestoreAction(const _OMSYMAPIRestoreCopyParams& element) {
    return element.bDiffMode ? OMSYMAPI_BCVACTION_INCREMENTAL_RESTORE : OMSYMAPI_BCVACTION_RESTORE;
}

// A pair as the single-pair activation and split take it.
_OMSYMAPISplitCopyParams SplitRequest(const _OMSYMAPIRestoreCopyParams& element) {
    _OMSYMAPISplitCopyParams pair;
    pair.sSourceDevName = element.sSourceDevName;
    pair.sTargetDevName = element.sTargetDevName;
    return pair;
}

// Restore flags of the mirror engine; the remote bit asks the array to carry
// the restore of an R1 over to its R2.
const std::uint64_t kMirrorRestoreFlags = 0x10001;
const std::uint64_t kRemoteRestoreFlag = 0x200;

// A failed pre-check poll of the snap and mirror engines.
const char* const kSnapshotPollFailed = "Failed to poll for the status of the snapshot device [%s]";

// The pre-check of the snap and mirror engines: waits for every pair in
// request order and hands its state to check; the first failed wait or
// check ends the pass with its code.
template <class Check>
OMSYMAPIERROR CheckPolledPairs(OMSYMAPI& api, const RevertTechnology& tech,
                               const std::vector<_OMSYMAPIRestoreCopyParams>& elements, Check check) {
    for (const _OMSYMAPIRestoreCopyParams& element : elements) {
        std::int32_t nState = 0;
        const OMSYMAPIERROR eWait = WaitPair(api, tech.szTag, tech.wait, kSnapshotPollFailed, element.sSourceDevName,
                                             element.sTargetDevName, nState);
        if (eWait != OMSYMAPI_SUCCESS) {
            return eWait;
        }
        const OMSYMAPIERROR eCheck = check(element, nState);
        if (eCheck != OMSYMAPI_SUCCESS) {
            return eCheck;
        }
    }
    return OMSYMAPI_SUCCESS;
}

std::int32_t SnapRestoreAction(const _OMSYMAPIRestoreCopyParams& element) {
    return element.bDiffMode ? OMSYMAPI_BCVACTION_SNAP_INCREMENTAL_RESTORE : OMSYMAPI_BCVACTION_SNAP_RESTORE;
}

}  // namespace

OMSYMAPIERROR OMSYMAPI::RestoreCopySnap(_OMSYMAPIRestoreCopyParamsList request) {
    const RevertTechnology& tech = kSnap;
    EngineSession session(*this, tech);
    if (session.Ready() != OMSYMAPI_SUCCESS) {
        return session.Ready();
    }

    // Only an activated snap (or one restored already) can be restored.
    const OMSYMAPIERROR eCheck = CheckPolledPairs(
        *this, tech, request.paramsList,
        [this, szTag = tech.szTag](const _OMSYMAPIRestoreCopyParams& element, std::int32_t nState) -> OMSYMAPIERROR {
            const char* const szTarget = element.sTargetDevName.c_str();
            switch (nState) {
            case OMSYMAPI_SNAPSTATE_COPIED:
            case OMSYMAPI_SNAPSTATE_COPY_ON_WRITE:
            case OMSYMAPI_SNAPSTATE_COPY_ON_ACCESS:
            case OMSYMAPI_SNAPSTATE_RESTORED:
            case OMSYMAPI_SNAPSTATE_SPLIT:
                Log(1, szTag, "Snapshot device [%s] is in the right state [%d] for revert to work", szTarget,
                    static_cast<int>(nState));
                return OMSYMAPI_SUCCESS;
            default:
                Log(2, szTag, "Snapshot device [%s] not in the right state [%d] for revert to work", szTarget,
                    static_cast<int>(nState));
                return OMSYMAPI_FAILURE;
            }
        });
    if (eCheck != OMSYMAPI_SUCCESS) {
        return eCheck;
    }
    return RestoreAndClose(*this, tech, request.paramsList, SnapRestoreAction, 0x1000001);
}

OMSYMAPIERROR OMSYMAPI::RestoreCopyVPSnap(_OMSYMAPIRestoreCopyParamsList request) {
    const RevertTechnology& tech = kVPSnap;
    EngineSession session(*this, tech);
    if (session.Ready() != OMSYMAPI_SUCCESS) {
        return session.Ready();
    }
    // No pre-check; always incremental, whatever bDiffMode says.
    return RestoreAndClose(
        *this, tech, request.paramsList,
        [](const _OMSYMAPIRestoreCopyParams&) -> std::int32_t { return OMSYMAPI_BCVACTION_SNAP_INCREMENTAL_RESTORE; },
        0x1);
}

OMSYMAPIERROR OMSYMAPI::RestoreCopyClone(_OMSYMAPIRestoreCopyParamsList request) {
    const RevertTechnology& tech = kClone;
    EngineSession session(*this, tech);
    if (session.Ready() != OMSYMAPI_SUCCESS) {
        return session.Ready();
    }

    // A clone never activated is activated on its own first.
    for (const _OMSYMAPIRestoreCopyParams& element : request.paramsList) {
        const char* const szSource = element.sSourceDevName.c_str();
        const char* const szTarget = element.sTargetDevName.c_str();
        std::int32_t nState = 0;
        if (m_snapConfig.bSmartClone) {
            Log(1, tech.szTag,
                "Smart Clone config options is detected, continuing to revert, not waiting for background copy to "
                "finish");
            _OMSYMAPISnapQueryInfo info;
            const OMSYMAPIERROR eQuery = QueryStatusClone(szSource, szTarget, info);
            if (eQuery != OMSYMAPI_SUCCESS) {
                Log(2, tech.szTag, "Failed to query clone status of source [%s] and target [%s]", szSource, szTarget);
                return eQuery;
            }
            nState = info.eState;
        } else {
            const OMSYMAPIERROR eWait =
                WaitPair(*this, tech.szTag, tech.wait, "Failed to poll for the status of clone device [%s]",
                         element.sSourceDevName, element.sTargetDevName, nState);
            if (eWait != OMSYMAPI_SUCCESS) {
                return eWait;
            }
        }
        if (nState == OMSYMAPI_SNAPSTATE_PRECOPY || nState == OMSYMAPI_SNAPSTATE_CREATED) {
            Log(1, tech.szTag, "[%s] and [%s] should be activated before revert, current state is [%d]", szSource,
                szTarget, static_cast<int>(nState));
            _OMSYMAPISplitCopyParams pair = SplitRequest(element);
            const OMSYMAPIERROR eActivate = SplitCopyClone(pair);
            if (eActivate != OMSYMAPI_SUCCESS) {
                Log(2, tech.szTag, "Failed to activate clone between source [%s] and target [%s]", szSource,
                    szTarget);
                return eActivate;
            }
        }
    }
    return RestoreAndClose(*this, tech, request.paramsList, CloneRestoreAction, 0x1);
}

OMSYMAPIERROR OMSYMAPI::RestoreCopyBCV(_OMSYMAPIRestoreCopyParamsList request) {
    const RevertTechnology& tech = kMirror;
    EngineSession session(*this, tech);
    if (session.Ready() != OMSYMAPI_SUCCESS) {
        return session.Ready();
    }

    // A pair still synchronised (or restored) is split on its own first.
    const OMSYMAPIERROR eCheck = CheckPolledPairs(
        *this, tech, request.paramsList,
        [this, szTag = tech.szTag](const _OMSYMAPIRestoreCopyParams& element, std::int32_t nState) -> OMSYMAPIERROR {
            if (!IsSplitNeededBCV(static_cast<OMSYMAPIBCVState>(nState))) {
                return OMSYMAPI_SUCCESS;
            }
            const char* const szSource = element.sSourceDevName.c_str();
            const char* const szTarget = element.sTargetDevName.c_str();
            Log(1, szTag, "[%s] and [%s] should be split before revert", szSource, szTarget);
            _OMSYMAPISplitCopyParams pair = SplitRequest(element);
            const OMSYMAPIERROR eSplit = SplitCopyBCV(pair);
            if (eSplit != OMSYMAPI_SUCCESS) {
                Log(2, szTag, "Failed to split a snapshot between source [%s] and target [%s]", szSource,
                    szTarget);
            }
            return eSplit;
        });
    if (eCheck != OMSYMAPI_SUCCESS) {
        return eCheck;
    }

    // Decided once, by the first source: an R1 with a remote partner has its
    // restore carried over to the R2.
    std::uint64_t ulFlags = kMirrorRestoreFlags;
    if (!request.paramsList.empty()) {
        const std::string& sFirst = request.paramsList.front().sSourceDevName;
        _OMSYMAPIDevInfo devInfo;
        if (GetDevPropsFromDevName(sFirst.c_str(), devInfo, false) != OMSYMAPI_SUCCESS) {
            Log(2, tech.szTag, "Failed to get device properties for device [%s]", sFirst.c_str());
        } else if (devInfo.rdfInfo.eRDFType == 0 && !devInfo.rdfInfo.sRemoteSymmId.empty() &&
                   !devInfo.rdfInfo.sRemoteSymDevName.empty()) {
            Log(1, tech.szTag, "Using remote flag for restore operation");
            ulFlags |= kRemoteRestoreFlag;
        }
    }
    return RestoreAndClose(*this, tech, request.paramsList, MirrorRestoreAction, ulFlags);
}
