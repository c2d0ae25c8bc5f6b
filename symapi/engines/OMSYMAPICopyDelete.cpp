// OMSYMAPI: copy deletion of the four copy technologies (clone, mirror,
// snap, VP snap) and the mirror split check.
//
// Clone, snap and VP snap deletion terminate the sessions of a batch in one
// pair-control call and are written once over a table of technologies; the
// mirror keeps its pairing and splits pair by pair. Every technology first
// checks each pair: one whose session is gone, or whose target now belongs
// to another source, was deleted outside the system and is no error. A
// guarded element (OMSYMAPIGuardedEnd) of clone, snap and VP snap is ended
// only in the state its creation leaves, read before anything else.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "OMSYMAPI.h"
#include "OMSYMAPIFunctions.h"
#include "OMSYMAPISessionController.h"

namespace {

// Library codes of a pair that is gone or taken by another source.
const int kNoSession = 3508;
const int kSessionTaken = 3509;
const int kNoMirror = 80;
const int kMirrorTaken = 87;

// How each pair is checked before deletion.
struct PairCheck {
    const char* szCheckLine;  // level 1 (source, target); null: none
    int nGoneCode;
    int nTakenCode;
    const char* szGoneLine;        // level 1 (source, target)
    const char* szTakenLine;       // level 1 (target, source)
    const char* szPollFailedLine;  // level 2 (source, target)
};

enum CheckResult { kPairPresent, kPairGoneOrTaken };

// Waits for the pair to settle. Gone or taken: its line, and the pair counts
// as deleted. Any other failure is logged and the pair is still handled.
CheckResult CheckPair(OMSYMAPI& api, const char* szTag, const PairCheck& check, const std::string& sSource,
                      const std::string& sTarget, const std::function<OMSYMAPIERROR()>& wait) {
    if (wait() == OMSYMAPI_SUCCESS) {
        return kPairPresent;
    }
    if (api.m_nLastError == check.nGoneCode) {
        api.Log(1, szTag, check.szGoneLine, sSource.c_str(), sTarget.c_str());
        return kPairGoneOrTaken;
    }
    if (api.m_nLastError == check.nTakenCode) {
        api.Log(1, szTag, check.szTakenLine, sTarget.c_str(), sSource.c_str());
        return kPairGoneOrTaken;
    }
    api.Log(2, szTag, check.szPollFailedLine, sSource.c_str(), sTarget.c_str());
    return kPairPresent;
}

// Raises bPickTargetsFromOtherDG for its lifetime, so that pair control
// neither creates the configured group nor moves devices into it; a flag
// that was set stays set.
class OtherGroupPick {
public:
    explicit OtherGroupPick(OMSYMAPI& api)
        : m_bFlag(api.m_snapConfig.bPickTargetsFromOtherDG), m_bWasSet(m_bFlag) {
        m_bFlag = true;
    }
    ~OtherGroupPick() { m_bFlag = m_bWasSet; }
    OtherGroupPick(const OtherGroupPick&) = delete;
    OtherGroupPick& operator=(const OtherGroupPick&) = delete;

private:
    bool& m_bFlag;
    bool m_bWasSet;
};

// ---- clone, snap, VP snap -----------------------------------------------------

using SnapWait = OMSYMAPIERROR (OMSYMAPI::*)(std::string, std::string, OMSYMAPISnapState&);
using SnapQuery = OMSYMAPIERROR (OMSYMAPI::*)(const char*, const char*, _OMSYMAPISnapQueryInfo&);

struct TerminateTechnology {
    const char* szTag;
    PairCheck check;
    SnapWait pWait;
    SnapQuery pQuery;  // the state read of a guarded element
    bool bReadsSmartClone;
    bool bReadsTerminateSession;  // the first element's flag decides for the batch
    const char* szKeptLine;       // level 1 (source, target): the session is kept
    std::uint64_t ulFlags;
    bool bNothingCollectedIsReported;  // the success line with an empty text
    const char* szAttemptLine;
    const char* szSuccessLine;
    const char* szBatchGoneLine;
    const char* szBatchTakenLine;
    bool bToleratedBatchReportsSuccess;  // the success line follows the gone or taken line
    const char* szFailureLine;           // level 2, the library's code
    bool bFailureGivesControlResult;     // else 1
};

const TerminateTechnology kDeleteClone = {
    "OMSYMAPI::DeleteCopyClone",
    {"Checking state of pair [%s-%s]", kNoSession, kSessionTaken,
     "No clone exists between [%s-%s], might be externally terminated",
     "Clone [%s] is paired with a different source device other than [%s]",
     "Failed to poll for status of clone pair [%s-%s], continue with delete operation"},
    &OMSYMAPI::SyncWaitClone,
    &OMSYMAPI::QueryStatusClone,
    true,
    true,
    "Successfully deleted clone between [%s-%s]",
    0,
    false,
    "Attempting batch delete clone pairs [%s]",
    "Successfully deleted clone sessions [%s]",
    "No clone session exists between one or more clone pairs, might be externally terminated",
    "One or more clones were externally paired with a different source device",
    true,
    "Failed to terminate one or more clone sessions - Error code [%d]",
    false};

const TerminateTechnology kDeleteSnap = {
    "OMSYMAPI::DeleteCopySnap",
    {"Checking state of pair [%s-%s]", kNoSession, kSessionTaken,
     "No snap exists between [%s-%s], might be externally terminated",
     "VDEV [%s] is paired with a different device other than [%s]",
     "Failed to poll for status of pair [%s-%s], continue with delete operation"},
    &OMSYMAPI::SyncWaitSnap,
    &OMSYMAPI::QueryStatusSnap,
    false,
    false,
    nullptr,
    0x1000000,
    false,
    "Attempting batch delete for snap pairs [%s]",
    "Successfully deleted snap sessions [%s]",
    "No snap exists between one or more snap pairs, might be externally terminated",
    "One or more VDEVs were externally paired with a different source device",
    true,
    "Failed to terminate one or more snap sessions - Error code [%d]",
    false};

const TerminateTechnology kDeleteVPSnap = {
    "OMSYMAPI::DeleteCopyVPSnap",
    {nullptr, kNoSession, kSessionTaken, "No snap exists between [%s-%s], might be externally terminated",
     "VDEV [%s] is paired with a different device other than [%s]",
     "Failed to poll for status of pair [%s-%s], continue with delete operation"},
    &OMSYMAPI::SyncWaitVPSnap,
    &OMSYMAPI::QueryStatusVPSnap,
    false,
    false,
    nullptr,
    0,
    true,
    "Attempting batch delete for VP snap pairs [%s]",
    "Successfully deleted VP snap sessions [%s]",
    "No VP Snap session exists between one or more pairs, might be externally terminated",
    "One or more VP Snaps were externally paired with a different source device",
    false,
    "Failed to terminate one or more VP Snap sessions - Error code [%d]",
    true};

// A guarded element's pair is ended only in the state its creation leaves:
// one read in any other state was activated since, by another party, and is
// left alone; one the array no longer holds needs nothing. The answers "no
// session" and "target in another session" are what this read expects, not
// failed calls of the step.
OMSYMAPIGuardedEnd JudgeGuardedPair(OMSYMAPI& api, const TerminateTechnology& tech, _OMSYMAPIDeleteCopyParams& pair) {
    const std::string& sSource = pair.sSourceDevName;
    const std::string& sTarget = pair.sTargetDevName;
    _OMSYMAPISnapQueryInfo info;
    const unsigned long long nFailuresBefore = LastSymapiCallFailure().nCount;
    const OMSYMAPIERROR eQuery = (api.*tech.pQuery)(sSource.c_str(), sTarget.c_str(), info);
    const bool bNone = eQuery == OMSYMAPI_FAILURE ||
                       (eQuery == OMSYMAPI_SYMAPI_FAILURE && (api.m_nLastError == SYMAPI_C_NO_SNAP_SESSION ||
                                                             api.m_nLastError == SYMAPI_C_TARGET_IN_OTHER_SESSION));
    if (bNone && SymapiCallFailedSince(nFailuresBefore) != nullptr) ForgetSymapiCallFailure();
    if (eQuery == OMSYMAPI_SUCCESS &&
        (info.eState == OMSYMAPI_SNAPSTATE_CREATED || info.eState == OMSYMAPI_SNAPSTATE_CREATE_IN_PROGRESS))
        return OMSYMAPI_GUARDED_CREATED;
    if (eQuery == OMSYMAPI_SUCCESS) {
        api.Log(1, tech.szTag, "Pair [%s-%s] is in state [%d], not the one its creation leaves: it was activated "
                "since by another party and is left alone", sSource.c_str(), sTarget.c_str(),
                static_cast<int>(info.eState));
        return OMSYMAPI_GUARDED_ACTIVATED;
    }
    if (bNone) {
        api.Log(1, tech.szTag, "Pair [%s-%s] is not on the array: nothing to end", sSource.c_str(), sTarget.c_str());
        return OMSYMAPI_GUARDED_NO_SESSION;
    }
    pair.nReserveField2 = api.m_nLastError;
    api.Log(2, tech.szTag, "Failed to read the state of pair [%s-%s] (error [%d]): it is left alone", sSource.c_str(),
            sTarget.c_str(), api.m_nLastError);
    return OMSYMAPI_GUARDED_UNREAD;
}

OMSYMAPIERROR TerminateFailed(OMSYMAPI& api, const TerminateTechnology& tech, OMSYMAPIERROR eResult) {
    api.Log(2, tech.szTag, tech.szFailureLine, api.m_nLastError);
    return tech.bFailureGivesControlResult ? eResult : OMSYMAPI_FAILURE;
}

// After a batch the library refused for a pair that is gone or taken: the
// library changes nothing on such a refusal, so every pair is terminated on
// its own; the ones gone or taken count as deleted.
OMSYMAPIERROR TerminateOneByOne(OMSYMAPI& api, const TerminateTechnology& tech,
                                const std::vector<_OMSYMAPIDevBCVControlInfo>& steps) {
    for (const _OMSYMAPIDevBCVControlInfo& step : steps) {
        const OMSYMAPIERROR eResult = api.DevBCVControl(step);
        if (eResult == OMSYMAPI_SUCCESS) {
            continue;
        }
        if (api.m_nLastError == tech.check.nGoneCode) {
            api.Log(1, tech.szTag, tech.check.szGoneLine, step.sSourceDevName.c_str(), step.sTargetDevName.c_str());
        } else if (api.m_nLastError == tech.check.nTakenCode) {
            api.Log(1, tech.szTag, tech.check.szTakenLine, step.sTargetDevName.c_str(), step.sSourceDevName.c_str());
        } else {
            return TerminateFailed(api, tech, eResult);
        }
    }
    return OMSYMAPI_SUCCESS;
}

OMSYMAPIERROR Terminate(OMSYMAPI& api, const TerminateTechnology& tech, _OMSYMAPIDeleteCopyParamsList& list) {
    const char* const szTag = tech.szTag;
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, &api);
    const OMSYMAPIERROR eReady = api.CheckSymapiSession(szTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }

    const bool bTerminate =
        !tech.bReadsTerminateSession || (!list.paramsList.empty() && list.paramsList.front().bTerminateSession);
    std::vector<_OMSYMAPIDevBCVControlInfo> steps;
    std::string sBatch;
    for (_OMSYMAPIDeleteCopyParams& pair : list.paramsList) {
        const std::string& sSource = pair.sSourceDevName;
        const std::string& sTarget = pair.sTargetDevName;
        if (pair.bReserveField1) {
            pair.nReserveField1 = JudgeGuardedPair(api, tech, pair);
            if (pair.nReserveField1 != OMSYMAPI_GUARDED_CREATED) {
                continue;
            }
        }
        if (tech.check.szCheckLine != nullptr) {
            api.Log(1, szTag, tech.check.szCheckLine, sSource.c_str(), sTarget.c_str());
        }
        if (tech.bReadsSmartClone && api.m_snapConfig.bSmartClone) {
            // The background copy is not waited for.
            api.Log(1, szTag,
                    "Smart Clone config option is detected, continuing to delete, not waiting for background copy "
                    "to finish");
        } else {
            OMSYMAPISnapState eState = OMSYMAPI_SNAPSTATE_UNMAPPED;
            const auto wait = [&]() { return (api.*tech.pWait)(sSource, sTarget, eState); };
            if (CheckPair(api, szTag, tech.check, sSource, sTarget, wait) == kPairGoneOrTaken) {
                continue;
            }
        }
        if (!bTerminate) {
            api.Log(1, szTag, tech.szKeptLine, sSource.c_str(), sTarget.c_str());
            continue;
        }
        _OMSYMAPIDevBCVControlInfo step;
        step.sSourceDevName = sSource;
        step.sTargetDevName = sTarget;
        step.eAction = OMSYMAPI_BCVACTION_SNAP_TERMINATE;
        step.ulFlags = tech.ulFlags;
        steps.push_back(step);
        sBatch += sSource + "-" + sTarget + " ";
    }

    if (steps.empty()) {
        if (tech.bNothingCollectedIsReported) {
            api.Log(1, szTag, tech.szSuccessLine, sBatch.c_str());
        }
        return OMSYMAPI_SUCCESS;
    }

    api.Log(1, szTag, tech.szAttemptLine, sBatch.c_str());
    OtherGroupPick pick(api);
    const OMSYMAPIERROR eResult = api.DevBCVControl(steps);
    if (eResult != OMSYMAPI_SUCCESS) {
        if (api.m_nLastError == tech.check.nGoneCode) {
            api.Log(1, szTag, "%s", tech.szBatchGoneLine);
        } else if (api.m_nLastError == tech.check.nTakenCode) {
            api.Log(1, szTag, "%s", tech.szBatchTakenLine);
        } else {
            return TerminateFailed(api, tech, eResult);
        }
        const OMSYMAPIERROR eOneByOne = TerminateOneByOne(api, tech, steps);
        if (eOneByOne != OMSYMAPI_SUCCESS || !tech.bToleratedBatchReportsSuccess) {
            return eOneByOne;
        }
    }
    api.Log(1, szTag, tech.szSuccessLine, sBatch.c_str());
    return OMSYMAPI_SUCCESS;
}

// The deletion technology of a snapshot type whose pairs are judged before
// their end: clone, snap, VP snap; null for the mirror.
const TerminateTechnology* GuardedTechnology(int nSnapshotType) {
    switch (nSnapshotType) {
    case OMSYMAPI_SNAPTYPE_CLONE:
        return &kDeleteClone;
    case OMSYMAPI_SNAPTYPE_SNAP:
        return &kDeleteSnap;
    case OMSYMAPI_SNAPTYPE_VPSNAP:
        return &kDeleteVPSnap;
    default:
        return nullptr;
    }
}

// ---- mirror -------------------------------------------------------------------

const char* const kMirrorTag = "OMSYMAPI::DeleteCopyBCV";

const PairCheck kMirrorCheck = {"Checking state of pair [%s-%s]",
                                kNoMirror,
                                kMirrorTaken,
                                "No mirror exists between [%s-%s], might be externally terminated",
                                "BCV [%s] is paired with a different source device other than [%s]",
                                "Failed to poll for status of mirror pair [%s-%s], continue with delete operation"};

}  // namespace

OMSYMAPIERROR OMSYMAPI::DeleteCopyClone(_OMSYMAPIDeleteCopyParamsList& list) {
    return Terminate(*this, kDeleteClone, list);
}

OMSYMAPIERROR OMSYMAPI::DeleteCopySnap(_OMSYMAPIDeleteCopyParamsList& list) {
    return Terminate(*this, kDeleteSnap, list);
}

OMSYMAPIERROR OMSYMAPI::DeleteCopyVPSnap(_OMSYMAPIDeleteCopyParamsList& list) {
    return Terminate(*this, kDeleteVPSnap, list);
}

OMSYMAPIGuardedEnd OMSYMAPI::ReadGuardedPair(_OMSYMAPIDeleteCopyParams& pair) {
    pair.nReserveField2 = 0;
    const TerminateTechnology* tech = GuardedTechnology(static_cast<int>(m_context.eSnapshotType));
    if (tech == nullptr || RunsRemotely() || m_context.bUseSRDF) return OMSYMAPI_GUARDED_UNREAD;
    return JudgeGuardedPair(*this, *tech, pair);
}

// The pairing is kept: each pair is split when its state asks for it.
OMSYMAPIERROR OMSYMAPI::DeleteCopyBCV(_OMSYMAPIDeleteCopyParamsList& list) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kMirrorTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    for (const _OMSYMAPIDeleteCopyParams& pair : list.paramsList) {
        const std::string& sSource = pair.sSourceDevName;
        const std::string& sTarget = pair.sTargetDevName;
        Log(1, kMirrorTag, kMirrorCheck.szCheckLine, sSource.c_str(), sTarget.c_str());
        // Stays -1 when the wait never reads a state.
        OMSYMAPIBCVState eState = OMSYMAPI_BCVSTATE_UNMAPPED;
        const auto wait = [&]() { return SyncWaitBCV(sSource, sTarget, eState); };
        if (CheckPair(*this, kMirrorTag, kMirrorCheck, sSource, sTarget, wait) == kPairGoneOrTaken) {
            continue;
        }
        if (IsSplitNeededBCV(eState)) {
            Log(1, kMirrorTag, "[%s-%s] should be split before deleting", sSource.c_str(), sTarget.c_str());
            _OMSYMAPISplitCopyParams split;
            split.sSourceDevName = sSource;
            split.sTargetDevName = sTarget;
            OMSYMAPIERROR eSplit = OMSYMAPI_SUCCESS;
            {
                OtherGroupPick pick(*this);
                eSplit = SplitCopyBCV(split);
            }
            if (eSplit != OMSYMAPI_SUCCESS) {
                Log(2, kMirrorTag, "Failed to split mirror [%s-%s]", sSource.c_str(), sTarget.c_str());
                return eSplit;
            }
        }
        Log(1, kMirrorTag, "Successfully deleted mirror between [%s-%s]", sSource.c_str(), sTarget.c_str());
    }
    return OMSYMAPI_SUCCESS;
}

bool OMSYMAPI::IsSplitNeededBCV(OMSYMAPIBCVState eState) {
    switch (eState) {
    case OMSYMAPI_BCVSTATE_SYNC_PENDING_SPLIT:
    case OMSYMAPI_BCVSTATE_SPLIT:
    case OMSYMAPI_BCVSTATE_SPLIT_NO_INC:
    case OMSYMAPI_BCVSTATE_SPLIT_BEFORE_SYNC:
        return false;
    default:
        // Also a state that could not be read (-1) or lies outside the
        // enumeration: splitting is the safe answer.
        return true;
    }
}
