// OMSYMAPI: restore clean-up of the four copy technologies. A revert that
// left its restores running on the array (smart revert) leaves clone and
// mirror pairs unsplit and snap and VP snap restore sessions open; these
// engines end them the way the revert itself would have, in one pair-control
// call per request.
//
// One procedure serves the four technologies over a table: the query and the
// wait, the two states that mean "restore in progress" and "restored", the
// closing action with its flags, and the texts.
#include <cstdint>
#include <string>
#include <vector>

#include "OMSYMAPI.h"
#include "OMSYMAPIRestoreWait.h"
#include "OMSYMAPISessionController.h"

namespace {

using OMSYMAPIRestoreWait::WaitMirror;
using OMSYMAPIRestoreWait::WaitSnapFamily;
// One pair's state through the technology's query or wait.
using QueryFn = OMSYMAPIRestoreWait::PairStateFn;

// Filled by position, like the log formats it carries: szChecking, szTerminating and szTerminated
// take the pair list, szQueryFailed the source and target, szWaitFailed the target, szWrongState
// the target and state. szNothing and szTerminateFailed take nothing.
struct CleanupTechnology {
    const char* szTag;
    QueryFn query;
    QueryFn wait;
    std::int32_t nRestoreInProgress;
    std::int32_t nRestored;
    std::int32_t eCloseAction;
    std::uint64_t ulCloseFlags;
    const char* szChecking;
    const char* szQueryFailed;
    const char* szWaitFailed;
    const char* szWrongState;
    const char* szNothing;
    const char* szTerminating;
    const char* szTerminated;
    const char* szTerminateFailed;
};

// Taking the member function as a template argument yields a plain function per technology, which
// fits the QueryFn column and hides the query's own record type.
template <OMSYMAPIERROR (OMSYMAPI::*Query)(const char*, const char*, _OMSYMAPISnapQueryInfo&)>
OMSYMAPIERROR QuerySnapFamily(OMSYMAPI& api, const std::string& sSource, const std::string& sTarget,
                              std::int32_t& nState) {
    _OMSYMAPISnapQueryInfo info;
    const OMSYMAPIERROR eResult = (api.*Query)(sSource.c_str(), sTarget.c_str(), info);
    nState = info.eState;
    return eResult;
}

// Written separately because the mirror query fills a different record type from the other three.
OMSYMAPIERROR QueryMirror(OMSYMAPI& api, const std::string& sSource, const std::string& sTarget,
                          std::int32_t& nState) {
    _OMSYMAPIBCVQueryInfo info;
    const OMSYMAPIERROR eResult = api.QueryStatusBCV(sSource.c_str(), sTarget.c_str(), info);
    nState = info.eState;
    return eResult;
}

// A clone is closed by a split without flags. In all four tables the closing action and flags
// equal those of the revert's table for the same technology, so the two places must be changed
// together.
const CleanupTechnology kClone = {
    "OMSYMAPI::RestoreCleanupClone",
    QuerySnapFamily<&OMSYMAPI::QueryStatusClone>,
    WaitSnapFamily<&OMSYMAPI::SyncWaitClone>,
    OMSYMAPI_SNAPSTATE_RESTORE_IN_PROGRESS,
    OMSYMAPI_SNAPSTATE_RESTORED,
    OMSYMAPI_BCVACTION_SNAP_SPLIT,
    0,
    "Checking clone restore sessions [%s]",
    "Failed to query clone status of source [%s] and target [%s]",
    "Failed to poll for the status of the clone device [%s]",
    "Clone device [%s] not in the right state after revert, found state [%d]",
    "No clone restore sessions to terminate",
    "Terminating clone restore sessions [%s]",
    "Successfully terminated clone restore sessions [%s]",
    "Failed to terminate clone restore sessions"};

const CleanupTechnology kMirror = {
    "OMSYMAPI::RestoreCleanupBCV",
    QueryMirror,
    WaitMirror,
    OMSYMAPI_BCVSTATE_RESTORE_IN_PROGRESS,
    OMSYMAPI_BCVSTATE_RESTORED,
    OMSYMAPI_BCVACTION_SPLIT,
    0x10000,
    "Checking mirror restore sessions [%s]",
    "Failed to query mirror status of source [%s] and target [%s]",
    "Failed to poll for the status of the mirror device [%s]",
    "Mirror device [%s] not in the right state after revert, found state [%d]",
    "No mirror restore sessions to terminate",
    "Terminating mirror restore sessions [%s]",
    "Successfully terminated mirror restore sessions [%s]",
    "Failed to terminate mirror restore sessions"};

// Closes with the same terminate action as VP snap, but the flags differ: 0x9000000 here has the
// bit 0x1000000 that 0x8000000 lacks.
const CleanupTechnology kSnap = {
    "OMSYMAPI::RestoreCleanupSnap",
    QuerySnapFamily<&OMSYMAPI::QueryStatusSnap>,
    WaitSnapFamily<&OMSYMAPI::SyncWaitSnap>,
    OMSYMAPI_SNAPSTATE_RESTORE_IN_PROGRESS,
    OMSYMAPI_SNAPSTATE_RESTORED,
    OMSYMAPI_BCVACTION_SNAP_TERMINATE,
    0x9000000,
    "Checking snap restore sessions [%s]",
    "Failed to query snap status of source [%s] and target [%s]",
    "Failed to poll for the status of the snap device [%s]",
    "Snap device [%s] not in the right state after revert, found state [%d]",
    "No snap restore sessions to terminate",
    "Terminating snap restore sessions [%s]",
    "Successfully terminated snap restore sessions [%s]",
    "Failed to terminate snap restore sessions"};

const CleanupTechnology kVPSnap = {
    "OMSYMAPI::RestoreCleanupVPSnap",
    QuerySnapFamily<&OMSYMAPI::QueryStatusVPSnap>,
    WaitSnapFamily<&OMSYMAPI::SyncWaitVPSnap>,
    OMSYMAPI_SNAPSTATE_RESTORE_IN_PROGRESS,
    OMSYMAPI_SNAPSTATE_RESTORED,
    OMSYMAPI_BCVACTION_SNAP_TERMINATE,
    0x8000000,
    "Checking VP Snap restore sessions [%s]",
    "Failed to query VP Snap status of source [%s] and target [%s]",
    "Failed to poll for the status of the VP Snap device [%s]",
    "VP Snap device [%s] not in the right state after revert, found state [%d]",
    "No VP Snap restore sessions to terminate",
    "Terminating VP Snap restore sessions [%s]",
    "Successfully terminated VP Snap restore sessions [%s]",
    "Failed to terminate VP Snap restore sessions"};

// Sorts the pairs by state, collects the restored ones and closes them in one call. With one pair
// restored, one still restoring without bWaitForRestoreCopy and one in another state, only the
// first is closed and the result is success.
OMSYMAPIERROR CleanupRestores(OMSYMAPI& api, const CleanupTechnology& tech,
                              const std::vector<_OMSYMAPIRestoreCleanupParams>& elements) {
    const char* const szTag = tech.szTag;
    // Held for the whole call, including any waits for a restore copy, which can last as long as
    // the copy does.
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, &api);
    const OMSYMAPIERROR eReady = api.CheckSymapiSession(szTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }

    std::string sChecking;
    for (const _OMSYMAPIRestoreCleanupParams& element : elements) {
        sChecking += element.sSourceDevName + "->" + element.sTargetDevName + " ";
    }
    api.Log(0, szTag, tech.szChecking, sChecking.c_str());

    std::vector<_OMSYMAPIDevBCVControlInfo> steps;
    std::string sTerminating;
    for (const _OMSYMAPIRestoreCleanupParams& element : elements) {
        const char* const szSource = element.sSourceDevName.c_str();
        const char* const szTarget = element.sTargetDevName.c_str();
        std::int32_t nState = 0;
        OMSYMAPIERROR eResult = tech.query(api, element.sSourceDevName, element.sTargetDevName, nState);
        // Closing comes after this loop, so a failure here returns before any pair is closed,
        // including restored ones already collected.
        if (eResult != OMSYMAPI_SUCCESS) {
            api.Log(2, szTag, tech.szQueryFailed, szSource, szTarget);
            return eResult;
        }
        if (nState == tech.nRestoreInProgress) {
            // Not an error: the pair is left out and the call can still succeed. A caller that
            // needs it closed has to ask again later or set the wait flag.
            if (!element.bWaitForRestoreCopy) {
                api.Log(1, szTag, "Restore copy in progress for [%s->%s], cannot terminate restore session", szSource,
                        szTarget);
                continue;
            }
            api.Log(1, szTag, "Waiting for restore copy to complete for [%s->%s]", szSource, szTarget);
            // The technology's wait ends on any ready state, so WaitRestored also checks for the
            // restored one. On success nState equals nRestored and the pair passes the test below.
            eResult = OMSYMAPIRestoreWait::WaitRestored(api, szTag, tech.wait, tech.szWaitFailed, tech.nRestored,
                                                        tech.szWrongState, element.sSourceDevName,
                                                        element.sTargetDevName, nState);
            if (eResult != OMSYMAPI_SUCCESS) {
                return eResult;
            }
        }
        // A pair in neither restore state has no restore to close here. It is passed over without
        // a log line and does not fail the request.
        if (nState != tech.nRestored) {
            continue;
        }
        // steps and sTerminating grow together, so the logged list names exactly the pairs sent to
        // the closing call.
        steps.push_back(OMSYMAPIRestoreWait::PairStep(element.sSourceDevName, element.sTargetDevName,
                                                      tech.eCloseAction, tech.ulCloseFlags));
        sTerminating += element.sSourceDevName + "->" + element.sTargetDevName + " ";
    }

    // Reached for an empty request too, and also when every pair was skipped; neither counts as a
    // failure, and pair control is not called.
    if (steps.empty()) {
        api.Log(0, szTag, "%s", tech.szNothing);
        return OMSYMAPI_SUCCESS;
    }
    api.Log(0, szTag, tech.szTerminating, sTerminating.c_str());
    // Made once, without the second attempt the revert makes. A failure is returned for snap and
    // VP snap as well, whereas the revert answers success when only its terminate failed.
    const OMSYMAPIERROR eClose = api.DevBCVControl(steps);
    if (eClose != OMSYMAPI_SUCCESS) {
        api.Log(2, szTag, "%s", tech.szTerminateFailed);
        return eClose;
    }
    api.Log(1, szTag, tech.szTerminated, sTerminating.c_str());
    return OMSYMAPI_SUCCESS;
}

}  // namespace

// The request is taken by value, so the references CleanupRestores holds to its elements stay
// valid throughout the waits.
OMSYMAPIERROR OMSYMAPI::RestoreCleanupClone(_OMSYMAPIRestoreCleanupParamsList request) {
    return CleanupRestores(*this, kClone, request.paramsList);
}

OMSYMAPIERROR OMSYMAPI::RestoreCleanupBCV(_OMSYMAPIRestoreCleanupParamsList request) {
    return CleanupRestores(*this, kMirror, request.paramsList);
}

OMSYMAPIERROR OMSYMAPI::RestoreCleanupSnap(_OMSYMAPIRestoreCleanupParamsList request) {
    return CleanupRestores(*this, kSnap, request.paramsList);
}

// The VP snap revert does not honour bSmartRevert, but it answers success even if its terminate
// failed twice, so a restore session can still be left for this call to end.
OMSYMAPIERROR OMSYMAPI::RestoreCleanupVPSnap(_OMSYMAPIRestoreCleanupParamsList request) {
    return CleanupRestores(*this, kVPSnap, request.paramsList);
}
