// Waiting on restored pairs, shared by the revert and restore clean-up
// engines: one pair's state through a technology's wait, the check that the
// wait ended in the restored state, and the pair-control step that closes a
// pair.
#ifndef OM_SYMAPI_ENGINES_OMSYMAPIRESTOREWAIT_H
#define OM_SYMAPI_ENGINES_OMSYMAPIRESTOREWAIT_H

#include <cstdint>
#include <string>

#include "OMSYMAPI.h"

namespace OMSYMAPIRestoreWait {

// One pair's state through a technology's query or wait.
using PairStateFn = OMSYMAPIERROR (*)(OMSYMAPI&, const std::string&, const std::string&, std::int32_t&);

// The clone, snap and VP snap waits as a PairStateFn.
template <OMSYMAPIERROR (OMSYMAPI::*Wait)(std::string, std::string, OMSYMAPISnapState&)>
OMSYMAPIERROR WaitSnapFamily(OMSYMAPI& api, const std::string& sSource, const std::string& sTarget,
                             std::int32_t& nState) {
    OMSYMAPISnapState eState = OMSYMAPI_SNAPSTATE_NA;
    const OMSYMAPIERROR eResult = (api.*Wait)(sSource, sTarget, eState);
    nState = eState;
    return eResult;
}

// The mirror wait as a PairStateFn.
inline OMSYMAPIERROR WaitMirror(OMSYMAPI& api, const std::string& sSource, const std::string& sTarget,
                                std::int32_t& nState) {
    OMSYMAPIBCVState eState = OMSYMAPI_BCVSTATE_INVALID;
    const OMSYMAPIERROR eResult = api.SyncWaitBCV(sSource, sTarget, eState);
    nState = eState;
    return eResult;
}

// Waits for the pair; a failed wait logs szWaitFailed (with the target) and
// returns the wait's code.
inline OMSYMAPIERROR WaitPair(OMSYMAPI& api, const char* szTag, PairStateFn wait, const char* szWaitFailed,
                              const std::string& sSource, const std::string& sTarget, std::int32_t& nState) {
    const OMSYMAPIERROR eWait = wait(api, sSource, sTarget, nState);
    if (eWait != OMSYMAPI_SUCCESS) {
        api.Log(2, szTag, szWaitFailed, sTarget.c_str());
    }
    return eWait;
}

// Waits for the pair and answers a failure unless the wait ended in
// nRestored; szWrongState takes the target and the state found.
inline OMSYMAPIERROR WaitRestored(OMSYMAPI& api, const char* szTag, PairStateFn wait, const char* szWaitFailed,
                                  std::int32_t nRestored, const char* szWrongState, const std::string& sSource,
                                  const std::string& sTarget, std::int32_t& nState) {
    const OMSYMAPIERROR eWait = WaitPair(api, szTag, wait, szWaitFailed, sSource, sTarget, nState);
    if (eWait != OMSYMAPI_SUCCESS) {
        return eWait;
    }
    if (nState != nRestored) {
        api.Log(2, szTag, szWrongState, sTarget.c_str(), static_cast<int>(nState));
        return OMSYMAPI_FAILURE;
    }
    return OMSYMAPI_SUCCESS;
}

// One pair-control step for the pair.
inline _OMSYMAPIDevBCVControlInfo PairStep(const std::string& sSource, const std::string& sTarget,
                                           std::int32_t eAction, std::uint64_t ulFlags) {
    _OMSYMAPIDevBCVControlInfo step;
    step.sSourceDevName = sSource;
    step.sTargetDevName = sTarget;
    step.eAction = eAction;
    step.ulFlags = ulFlags;
    return step;
}

}  // namespace OMSYMAPIRestoreWait

#endif
