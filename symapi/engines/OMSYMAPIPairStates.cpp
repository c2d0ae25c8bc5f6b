// OMSYMAPI: pair queries and state waits of the four copy technologies
// (clone, snap, VP snap, mirror).
//
// One query and one wait are written over a table of technologies: the query
// kind, the array asked, the answer list read, the state map, the texts and
// the class of every engine state. The named members only pick their row.
#include <cstdint>
#include <string>

#include "OMSYMAPI.h"
#include "OMSYMAPIFunctions.h"
#include "OMSYMAPISessionController.h"
#include "host/LuUtils.h"
#include "host/OMJobClient.h"
#include "records/OMSYMAPIEnumMap.h"

namespace {

// How a wait takes an engine state.
enum StateClass { kInvalid, kCopying, kReady, kNeverEstablished, kUnknown };

// Which list of the query answer holds the pair.
enum AnswerList { kMirrorList, kSnapList, kCloneList };

// The rows are filled by position, so a new field must be added at the same place in all four
// tables. The texts are printf formats with fixed arguments: szUnmappedLine takes the raw state,
// szFailedLine the source and target, szNotReadyLine the target, state and percentage, and the
// other wait lines the target and state.
struct PairTechnology {
    const char* szQueryTag;
    int nQueryKind;
    bool bMirror;  // array from bUseSRDF, detailed start line, mirror record
    AnswerList eList;
    const OMSYMAPIEnumMap* pMap;
    const char* szUnmappedLine;
    // nClasses must be the length of this table, because ClassOf checks only against that bound
    // before it indexes.
    const StateClass* pClasses;  // indexed by engine state
    int nClasses;
    // Wait lines.
    const char* szWaitTag;
    const char* szFailedLine;
    const char* szReadyLine;
    const char* szNotReadyLine;
    const char* szNeverLine;  // null: no such class
    const char* szInvalidLine;
    const char* szUnknownLine;
};

// Engine states 0..14 of clone, snap and VP snap sessions; only 13 (PRECOPY)
// differs: the snap wait keeps polling there.
const StateClass kCloneClasses[] = {kInvalid, kCopying, kReady,   kReady,   kInvalid, kCopying, kReady, kReady,
                                    kReady,   kCopying, kCopying, kInvalid, kReady,   kReady,   kReady};
// Entry 13 decides what the caller gets to see. A clone wait that meets 13 ends with success, so
// the clone revert can find the pair in PRECOPY and activate it; a snap wait pauses there and asks
// again.
const StateClass kSnapClasses[] = {kInvalid, kCopying, kReady,   kReady,   kInvalid, kCopying, kReady,  kReady,
                                   kReady,   kCopying, kCopying, kInvalid, kReady,   kCopying, kReady};
// Engine states 0..11 of mirror pairs.
const StateClass kMirrorClasses[] = {kInvalid, kNeverEstablished, kCopying, kReady, kCopying, kReady,
                                     kReady,   kReady,            kCopying, kReady, kReady,   kInvalid};

// N is deduced from the array itself, so a state added to a class table moves its bound along with
// it.
template <std::size_t N>
constexpr int CountOf(const StateClass (&)[N]) {
    return static_cast<int>(N);
}

const PairTechnology kClone = {
    "OMSYMAPI::QueryStatusClone", SYMAPI_QUERY_CLONE, false, kCloneList, OMSYMAPI_SnapStateMap,
    "Unsupported Clone state (%d) specified", kCloneClasses, CountOf(kCloneClasses),
    "OMSYMAPI::SyncWaitClone",
    "Failed to query clone status of source [%s] and target [%s]",
    "Clone status for device [%s] is [%d]. Clone is now ready, stop the polling",
    "Clone status for device [%s] is [%d]. Clone is still not ready[%d%% complete]",
    nullptr,
    "Clone status for device [%s] is [%d]. Clone entered into an invalid state",
    "Clone status for device [%s] is [%d]. Unknown clone status"};

// VP snaps are asked with the clone query kind and read from the clone list, with the clone
// classes too. Only the tags and texts differ from kClone, so a change to kCloneClasses changes
// both waits.
const PairTechnology kVPSnap = {
    "OMSYMAPI::QueryStatusVPSnap", SYMAPI_QUERY_CLONE, false, kCloneList, OMSYMAPI_SnapStateMap,
    "Unsupported VP Snap state (%d) specified", kCloneClasses, CountOf(kCloneClasses),
    "OMSYMAPI::SyncWaitVPSnap",
    "Failed to query VP Snap status of source [%s] and target [%s]",
    "VP Snap status for device [%s] is [%d]. VP Snap is now ready, stop the polling",
    "VP Snap status for device [%s] is [%d]. VP Snap is still not ready [%d%% complete]",
    nullptr,
    "VP Snap status for device [%s] is [%d]. VP Snap entered into an invalid state",
    "VP Snap status for device [%s] is [%d]. Unknown VP Snap status"};

// Snaps have their own query kind, answer list and class table, but share the state map with
// clones.
const PairTechnology kSnap = {
    "OMSYMAPI::QueryStatusSnap", SYMAPI_QUERY_SNAP, false, kSnapList, OMSYMAPI_SnapStateMap,
    "Unsupported Snap state (%d) specified", kSnapClasses, CountOf(kSnapClasses),
    "OMSYMAPI::SyncWaitSnap",
    "Failed to query snapshot status of source [%s] and target [%s]",
    "Snapshot status for device [%s] is [%d]. Snapshot is now ready, stop the polling",
    "Snapshot status for device [%s] is [%d]. Snapshot is still not ready [%d%% complete]",
    nullptr,
    "Snapshot status for device [%s] is [%d]. Snapshot entered into an invalid state",
    "Snapshot status for device [%s] is [%d]. Unknown snapshot status"};

// The wait texts say snapshot and match those of kSnap word for word, so in a log only the tag
// tells a mirror wait from a snap wait. This is the one row with a szNeverLine, as only
// kMirrorClasses uses kNeverEstablished.
const PairTechnology kMirror = {
    "OMSYMAPI::QueryStatusBCV", SYMAPI_QUERY_MIRROR, true, kMirrorList, OMSYMAPI_BCVStateMap,
    "Unsupported BCV state (%d) specified", kMirrorClasses, CountOf(kMirrorClasses),
    "OMSYMAPI::SyncWaitBCV",
    "Failed to query snapshot status of source [%s] and target [%s]",
    "Snapshot status for device [%s] is [%d]. Snapshot is now ready, stop the polling",
    "Snapshot status for device [%s] is [%d]. Snapshot is still not ready [%d%% complete]",
    "Snapshot status for device [%s] is [%d]. There was never a snapshot established with snapshot device",
    "Snapshot status for device [%s] is [%d]. Snapshot entered into an invalid state",
    "Snapshot status for device [%s] is [%d]. Unknown snapshot status"};

// What a query reads from the pair record.
struct PairReading {
    // Holds the engine state after mapping, not SYMAPI's own number; -1 means that the map had no
    // entry for it.
    std::int32_t eState = 0;
    // Filled from the mirror record only; it stays 0 for the other three technologies.
    std::int32_t nExtra = 0;
    std::int32_t nPercentCopied = 0;
};

// Pending cause a wait posts on the host job client while it polls.
const unsigned int kPendingCause = 0x0600003F;
const int kPendingMessageType = 300;

// Pauses between polls: raised by 1 s before each pause, up to 30 s.
const unsigned int kFirstPauseMs = 1000;
// The first pause is therefore 2 s, since 1000 becomes 2000 before the first sleep; then come 3 s,
// 4 s and so on.
const unsigned int kPauseStepMs = 1000;
// At 29000 the step is still taken and gives 30000; at 30000 the test fails and the pause stays
// there.
const unsigned int kLongestPauseBeforeStepMs = 29999;

// Turns a null device name into an empty string, so that neither the name arrays nor the %s of the
// log lines receive a null from the public queries.
const char* TextOf(const char* sz) { return sz != nullptr ? sz : ""; }

// Asks SYMAPI for one pair and reduces the answer to a PairReading. The single queries and each
// poll of a wait come through here. The reading is written only on success; on any failure the
// caller's copy keeps its old values.
OMSYMAPIERROR QueryPair(OMSYMAPI& api, const PairTechnology& tech, const char* szSourceDev, const char* szTargetDev,
                        PairReading& reading) {
    const char* const szTag = tech.szQueryTag;
    api.m_nLastError = 0;
    // Lives until this function returns, so the session check, the call and the reading of the
    // answer all happen under it. A wait opens a new one per poll and holds none of its own while
    // it sleeps.
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, &api);
    const OMSYMAPIERROR eReady = api.CheckSymapiSession(szTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }

    // Only a mirror query can go to the remote array; clone, snap and VP snap ask the local one
    // even when bUseSRDF is set. The reference points into the context, which keeps the symid
    // pointer below valid during the call.
    const std::string& sSymmId =
        (tech.bMirror && api.m_context.bUseSRDF) ? api.m_context.sRemoteSymmId : api.m_context.sSymmId;
    // The request stores pointers to these local arrays, so they have to outlive the SymBcvQuery
    // call.
    const char* sourceNames[2] = {TextOf(szSourceDev), nullptr};
    const char* targetNames[2] = {TextOf(szTargetDev), nullptr};
    symapi_bcv_query_req_t request{};
    request.version = SYMAPI_REC_VERSION_65;
    request.symid = sSymmId.c_str();
    request.num_pairs = 1;
    request.src_names = sourceNames;
    request.tgt_names = targetNames;
    request.word56 = 0;

    if (tech.bMirror) {
        api.Log(0, szTag, "Start SYMAPI - SymBcvQuery() - SymmId [%s] Devices [%s-%s]", sSymmId.c_str(),
                sourceNames[0], targetNames[0]);
    } else {
        api.LogSymapiStart(szTag, "SymBcvQuery");
    }
    // The answer belongs to the SYMAPI session; nothing here keeps or frees it.
    symapi_bcv_query_result_t* pResult = nullptr;
    const int nCode =
        api.m_pFunctionSet->SymBcvQuery(api.GetSessionHandle(), tech.nQueryKind, 1, &request, nullptr, &pResult, 0);
    // Stored on success as well, so the member shows the result of the latest query and not an
    // older failure.
    api.m_nSymAPIErrCode = nCode;
    api.LogSymapiEnd(szTag, "SymBcvQuery");
    if (nCode != SYMAPI_C_SUCCESS) {
        api.LogSymapiFailure(szTag, "SymBcvQuery", nCode);
        // The return value says only that SYMAPI failed; its own code reaches the caller through
        // this member.
        api.m_nLastError = nCode;
        return OMSYMAPI_SYMAPI_FAILURE;
    }

    std::int32_t nRawState = 0;
    PairReading read;
    // A successful call may still come without a result or without lists; both cases end in the
    // missing record branch below.
    const symapi_bcv_query_lists_t* pLists = pResult != nullptr ? pResult->lists : nullptr;
    bool bFound = false;
    if (pLists != nullptr) {
        // Only the first record of the list is read, which is enough because one pair was asked
        // for.
        if (tech.eList == kMirrorList && pLists->mirror != nullptr) {
            nRawState = pLists->mirror->state;
            read.nExtra = pLists->mirror->extra;
            read.nPercentCopied = pLists->mirror->percent_copied;
            bFound = true;
        } else if (tech.eList == kSnapList && pLists->snap != nullptr) {
            nRawState = pLists->snap->state;
            read.nPercentCopied = pLists->snap->snap_percent_copied;
            bFound = true;
        } else if (tech.eList == kCloneList && pLists->clone != nullptr) {
            nRawState = pLists->clone->state;
            read.nPercentCopied = pLists->clone->clone_percent_copied;
            bFound = true;
        }
    }
    if (!bFound) {
        api.Log(2, szTag, "SYMAPI - SymBcvQuery() returned no pair record");
        return OMSYMAPI_FAILURE;
    }
    // An unmapped state does not fail the query: the caller gets success with state -1. A wait
    // then turns it into a failure, because ClassOf answers kUnknown for -1.
    if (MapSYMToOMSYM(tech.pMap, nRawState, read.eState, false) != OMSYMAPI_SUCCESS) {
        api.Log(2, szTag, tech.szUnmappedLine, static_cast<int>(nRawState));
        read.eState = -1;
    }
    reading = read;
    return OMSYMAPI_SUCCESS;
}

// The range check covers both -1 and states beyond the table. With the 15 clone classes, 14 is
// looked up and 15 is kUnknown.
StateClass ClassOf(const PairTechnology& tech, std::int32_t eState) {
    if (eState < 0 || eState >= tech.nClasses) {
        return kUnknown;
    }
    return tech.pClasses[eState];
}

// Clears the job's pending cause on every way out of a wait.
class PendingCauseReset {
public:
    // Posts nothing itself; WaitPair sets the cause after a poll. A null client is accepted and
    // makes the object do nothing.
    explicit PendingCauseReset(OMJobClient* pClient) : m_pClient(pClient) {}
    // Also runs when the first poll ends the wait, before any cause was posted.
    ~PendingCauseReset() {
        if (m_pClient != nullptr) {
            m_pClient->resetPendingCause(nullptr, 0, 0);
        }
    }
    // A copy would reset the cause a second time, possibly while the wait is still polling.
    PendingCauseReset(const PendingCauseReset&) = delete;
    PendingCauseReset& operator=(const PendingCauseReset&) = delete;

private:
    // Borrowed from the API object and not deleted here.
    OMJobClient* m_pClient;
};

// Polls until the pair's state is classed kReady and hands that state back; eState is untouched on
// failure. A mirror pair read as 2 and then 3 gives one not-ready line, a 2 s pause, a second
// query and the result 3. Ready does not mean one particular state, so callers that need a certain
// one must compare it.
OMSYMAPIERROR WaitPair(OMSYMAPI& api, const PairTechnology& tech, const std::string& sSourceDev,
                       const std::string& sTargetDev, std::int32_t& eState) {
    const char* const szTag = tech.szWaitTag;
    const char* const szTarget = sTargetDev.c_str();
    PendingCauseReset reset(api.m_pJobClient);
    PairReading reading;
    unsigned int uiPauseMs = kFirstPauseMs;
    bool bReady = false;
    // No limit on the polls: a pair that keeps copying keeps the caller here.
    while (!bReady) {
        const OMSYMAPIERROR eQuery = QueryPair(api, tech, sSourceDev.c_str(), szTarget, reading);
        // A single failed query ends the wait; there is no retry.
        if (eQuery != OMSYMAPI_SUCCESS) {
            api.Log(2, szTag, tech.szFailedLine, sSourceDev.c_str(), szTarget);
            return eQuery;
        }
        const int nState = static_cast<int>(reading.eState);
        switch (ClassOf(tech, reading.eState)) {
        case kReady:
            api.Log(1, szTag, tech.szReadyLine, szTarget, nState);
            // The loop is left through its condition, after the rest of this pass has run.
            bReady = true;
            break;
        case kCopying:
            api.Log(1, szTag, tech.szNotReadyLine, szTarget, nState, static_cast<int>(reading.nPercentCopied));
            break;
        case kInvalid:
            api.Log(2, szTag, tech.szInvalidLine, szTarget, nState);
            return OMSYMAPI_FAILURE;
        case kNeverEstablished:
            api.Log(2, szTag, tech.szNeverLine != nullptr ? tech.szNeverLine : tech.szInvalidLine, szTarget, nState);
            return OMSYMAPI_FAILURE;
        case kUnknown:
            api.Log(2, szTag, tech.szUnknownLine, szTarget, nState);
            return OMSYMAPI_FAILURE;
        }
        // States that end the wait in failure have returned by now. The cause is posted again
        // after each further poll.
        if (api.m_pJobClient != nullptr) {
            api.m_pJobClient->setPendingCause(kPendingCause, nullptr, true, kPendingMessageType, 0, 0, 0, 0, false,
                                              false, false, false);
        }
        if (uiPauseMs <= kLongestPauseBeforeStepMs) {
            uiPauseMs += kPauseStepMs;
        }
        // The pause is skipped once the pair is ready, so the caller is not held up for a result
        // already known.
        if (!bReady) {
            LUSLEEP_InTeRnAl(uiPauseMs, __FILE__, __LINE__);
        }
    }
    eState = reading.eState;
    return OMSYMAPI_SUCCESS;
}

// A clone, snap or VP snap query into the answer record of the three.
OMSYMAPIERROR QuerySnapFamily(OMSYMAPI& api, const PairTechnology& tech, const char* szSourceDev,
                              const char* szTargetDev, _OMSYMAPISnapQueryInfo& info) {
    PairReading reading;
    const OMSYMAPIERROR eResult = QueryPair(api, tech, szSourceDev, szTargetDev, reading);
    // On failure the caller's record is left as it was.
    if (eResult == OMSYMAPI_SUCCESS) {
        info.eState = reading.eState;
        info.nPercentCopied = reading.nPercentCopied;
    }
    return eResult;
}

// A wait whose end state is handed back as the technology's state type.
template <class State>
OMSYMAPIERROR WaitForState(OMSYMAPI& api, const PairTechnology& tech, const std::string& sSourceDev,
                           const std::string& sTargetDev, State& eState) {
    std::int32_t nState = 0;
    const OMSYMAPIERROR eResult = WaitPair(api, tech, sSourceDev, sTargetDev, nState);
    if (eResult == OMSYMAPI_SUCCESS) {
        // Only a state classed kReady arrives here, so the cast never sees -1 or a number outside
        // the class table.
        eState = static_cast<State>(nState);
    }
    return eResult;
}

}  // namespace

OMSYMAPIERROR OMSYMAPI::QueryStatusClone(const char* szSourceDev, const char* szTargetDev,
                                         _OMSYMAPISnapQueryInfo& info) {
    return QuerySnapFamily(*this, kClone, szSourceDev, szTargetDev, info);
}

OMSYMAPIERROR OMSYMAPI::QueryStatusSnap(const char* szSourceDev, const char* szTargetDev,
                                        _OMSYMAPISnapQueryInfo& info) {
    return QuerySnapFamily(*this, kSnap, szSourceDev, szTargetDev, info);
}

OMSYMAPIERROR OMSYMAPI::QueryStatusVPSnap(const char* szSourceDev, const char* szTargetDev,
                                          _OMSYMAPISnapQueryInfo& info) {
    return QuerySnapFamily(*this, kVPSnap, szSourceDev, szTargetDev, info);
}

// Does not use QuerySnapFamily because the mirror answer has its own record type, with nExtra in
// addition.
OMSYMAPIERROR OMSYMAPI::QueryStatusBCV(const char* szSourceDev, const char* szTargetDev,
                                       _OMSYMAPIBCVQueryInfo& info) {
    PairReading reading;
    const OMSYMAPIERROR eResult = QueryPair(*this, kMirror, szSourceDev, szTargetDev, reading);
    if (eResult == OMSYMAPI_SUCCESS) {
        info.eState = reading.eState;
        info.nExtra = reading.nExtra;
        info.nPercentCopied = reading.nPercentCopied;
    }
    return eResult;
}

OMSYMAPIERROR OMSYMAPI::SyncWaitClone(std::string sSourceDev, std::string sTargetDev, OMSYMAPISnapState& eState) {
    return WaitForState(*this, kClone, sSourceDev, sTargetDev, eState);
}

OMSYMAPIERROR OMSYMAPI::SyncWaitSnap(std::string sSourceDev, std::string sTargetDev, OMSYMAPISnapState& eState) {
    return WaitForState(*this, kSnap, sSourceDev, sTargetDev, eState);
}

OMSYMAPIERROR OMSYMAPI::SyncWaitVPSnap(std::string sSourceDev, std::string sTargetDev, OMSYMAPISnapState& eState) {
    return WaitForState(*this, kVPSnap, sSourceDev, sTargetDev, eState);
}

// Success covers states 3, 5, 6, 7, 9 and 10, as kMirrorClasses marks them ready.
OMSYMAPIERROR OMSYMAPI::SyncWaitBCV(std::string sSourceDev, std::string sTargetDev, OMSYMAPIBCVState& eState) {
    return WaitForState(*this, kMirror, sSourceDev, sTargetDev, eState);
}
