// OMSYMAPI: copy creation and activation of the four copy technologies
// (clone, mirror, snap, VP snap).
//
// Creation and activation are each written once over a table of
// technologies: the guard mode, the stages with their actions, flag words
// and texts. The named members only pick their row. The array is changed
// only through DevBCVControl (every step of one call shares the action and
// both flag words) and RenameDevice.
#include <algorithm>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "OMSYMAPI.h"
#include "OMSYMAPIFunctions.h"
#include "OMSYMAPISessionController.h"
#include "OMSYMAPIUtils.h"

namespace {

// SYMAPI pair-control flags the engines put into the two flag words.
const std::uint64_t kFlagRemote = 0x40;             // the pair lives on the SRDF partner
const std::uint64_t kFlagConsistent = 0x800000;     // consistent activation (ECA)
const std::uint64_t kFlagMirrorSplit = 0x800;       // mirror split without ECA
const std::uint64_t kFlagCloneCreate = 0x80;        // clone create
const std::uint64_t kFlagCloneCopy = 0x40000000;    // clone create and recreate
const std::uint64_t kFlagSnap = 0x01000000;         // snap create and activation
const std::uint64_t kFlagRestoreOnly = 0x08000000;  // VP snap terminate of a restore
const std::uint64_t kFlag2BothSides = 4;            // SYMAPI_BCVFLAG2_BOTH_SIDES
const std::uint64_t kFlag2VPSnap = 0x200;           // VP snap create

// ---- activation -------------------------------------------------------------

struct ActivationTechnology {
    const char* szTag;
    OMSYMAPISessionMode eGuard;
    const char* szEmptyLine;
    const char* szFirstLine;
    std::int32_t eAction;
    std::uint64_t ulBaseFlags;
    std::uint64_t ulFlagsWithoutECA;  // added when consistent activation is off
    bool bBothSidesConsistent;        // both sides also adds the ECA flag
    const char* szECALine;
    const char* szSuccessLine;
    const char* szFailureLine;
};

const ActivationTechnology kActivateClone = {
    "OMSYMAPI::SplitCopyClone", OMSYMAPI_SESSION_WRITE, "No devices specified",
    "Activate clone of source devices [%s]", OMSYMAPI_BCVACTION_SNAP_ACTIVATE, 0, 0, true,
    "Using Enginuity Consistency Assist (ECA) to activate clone [%s->%s] consistently",
    "Successfully activated clone of source devices [%s]", "Failed to activate clone of source devices [%s]"};

const ActivationTechnology kActivateMirror = {
    "OMSYMAPI::SplitCopyBCV", OMSYMAPI_SESSION_WRITE, "Nothing to snap, no devices specified",
    "Split BCV for source devices [%s]", OMSYMAPI_BCVACTION_SPLIT, 0, kFlagMirrorSplit, false,
    "Using Enginuity Consistency Assist (ECA) to split BCV [%s->%s] consistently",
    "Successfully split BCV for source devices [%s]", "Failed to split BCV for source devices [%s]"};

const ActivationTechnology kActivateSnap = {
    "OMSYMAPI::SplitCopySnap", OMSYMAPI_SESSION_READ, "Nothing to snap, no devices specified",
    "Split snap of source devices [%s]", OMSYMAPI_BCVACTION_SNAP_ACTIVATE, kFlagSnap, 0, true,
    "Using Enginuity Consistency Assist (ECA) to activate snap [%s->%s] consistently",
    "Successfully split snap of source devices [%s]", "Failed to split snap of source devices [%s]"};

const ActivationTechnology kActivateVPSnap = {
    "OMSYMAPI::SplitCopyVPSnap", OMSYMAPI_SESSION_WRITE, "No devices specified",
    "Activate VP Snap of source devices [%s]", OMSYMAPI_BCVACTION_SNAP_ACTIVATE, 0, 0, true,
    "Using Enginuity Consistency Assist (ECA) to activate VP Snap [%s->%s] consistently",
    "Successfully activated VP Snap of source devices [%s]", "Failed to activate VP Snap of source devices [%s]"};

// Every source name of the list, each followed by one blank.
template <class Element>
std::string SourceListText(const std::vector<Element>& elements) {
    std::string sText;
    for (const Element& element : elements) {
        sText += element.sSourceDevName + " ";
    }
    return sText;
}

// Answers 4 or 3 when no SYMAPI call may be made (the caller holds the
// session guard), and 1 with szEmptyLine for a request without pairs.
template <class Element>
OMSYMAPIERROR CheckRequest(OMSYMAPI& api, const char* szTag, const std::vector<Element>& elements,
                           const char* szEmptyLine) {
    const OMSYMAPIERROR eReady = api.CheckSymapiSession(szTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    if (elements.empty()) {
        api.Log(2, szTag, "%s", szEmptyLine);
        return OMSYMAPI_FAILURE;
    }
    return OMSYMAPI_SUCCESS;
}

// The reason of a refused activation in the request header, for the
// workflow to hand on: the failure line, and the library's code and symbol
// when a library call failed (result 2). The header's code is -1 (a proxy
// answers it as the operation's result).
void RecordActivationFailure(OMSYMAPI& api, const ActivationTechnology& tech, OMSYMAPIERROR eResult,
                             const std::string& sSources, _VMAXMsgHdr& hdr) {
    char szLine[OMSYMAPI::ERROR_TEXT_SIZE];
    std::snprintf(szLine, sizeof szLine, tech.szFailureLine, sSources.c_str());
    hdr.nErrorCode = -1;
    hdr.sErrorString = szLine;
    if (eResult == OMSYMAPI_SYMAPI_FAILURE) {
        const _OMSYMAPIERRORInfo error = api.GetErrorMessage(eResult);
        hdr.sErrorString += ". Error [" + std::to_string(error.nErrorCode) + ": " + error.sErrorMessage + "]";
    } else {
        hdr.sErrorString += ". Error [" + std::to_string(static_cast<int>(eResult)) + "]";
    }
}

// The state a pair reads back in once it is activated (a mirror: split).
bool ReadsActivated(OMSYMAPI& api, const ActivationTechnology& tech, const _OMSYMAPISplitCopyParams& pair,
                    int& nState) {
    const char* szSource = pair.sSourceDevName.c_str();
    const char* szTarget = pair.sTargetDevName.c_str();
    if (&tech == &kActivateMirror) {
        _OMSYMAPIBCVQueryInfo info;
        if (api.QueryStatusBCV(szSource, szTarget, info) != OMSYMAPI_SUCCESS) return false;
        nState = info.eState;
        return nState == OMSYMAPI_BCVSTATE_SPLIT || nState == OMSYMAPI_BCVSTATE_SPLIT_NO_INC ||
               nState == OMSYMAPI_BCVSTATE_SPLIT_IN_PROGRESS;
    }
    _OMSYMAPISnapQueryInfo info;
    const OMSYMAPIERROR eQuery = &tech == &kActivateSnap     ? api.QueryStatusSnap(szSource, szTarget, info)
                                 : &tech == &kActivateVPSnap ? api.QueryStatusVPSnap(szSource, szTarget, info)
                                                             : api.QueryStatusClone(szSource, szTarget, info);
    if (eQuery != OMSYMAPI_SUCCESS) return false;
    nState = info.eState;
    if (&tech == &kActivateClone)
        return nState == OMSYMAPI_SNAPSTATE_COPY_IN_PROGRESS || nState == OMSYMAPI_SNAPSTATE_COPIED;
    return nState == OMSYMAPI_SNAPSTATE_COPY_ON_WRITE;
}

// An activation refused as "not in a state that allows it" or "already in
// that state" whose pairs all read back activated was done before this
// request. The request's header says whether this job recorded exactly
// these pairs before an earlier activation it did not see through
// (bReserveField2, with the time of that record in sReserveField2): only
// then are the copies taken up as they are (the answer's nReserveField2 is
// 1), their point in time that earlier activation's. Otherwise the refusal
// stands, and its text names the pairs and that a new snapshot needs a
// delete and a new prepare: taking them up would report an old point in
// time as this snap's.
EarlierActivation ActivatedBefore(OMSYMAPI& api, const ActivationTechnology& tech,
                                  _OMSYMAPISplitCopyParamsList& list, std::string& sPairs) {
    if (JudgeEarlierActivation(api.m_nLastError, true, true) == EarlierActivation::kNotSo)
        return EarlierActivation::kNotSo;
    const KeptSymapiFailure refused(api.m_nSymAPIErrCode, api.m_nLastError);
    api.Log(1, tech.szTag, "The activation was answered [%d], reading the state of the pairs", api.m_nLastError);
    std::vector<int> states;
    bool bEvery = true;
    for (const _OMSYMAPISplitCopyParams& pair : list.paramsList) {
        int nState = 0;
        if (!ReadsActivated(api, tech, pair, nState)) {
            bEvery = false;
            break;
        }
        states.push_back(nState);
    }
    refused.PutBack();
    const EarlierActivation eJudged = JudgeEarlierActivation(api.m_nLastError, bEvery, list.hdr.bReserveField2);
    if (eJudged == EarlierActivation::kNotSo) return eJudged;
    for (std::size_t i = 0; i < list.paramsList.size(); ++i) {
        const _OMSYMAPISplitCopyParams& pair = list.paramsList[i];
        sPairs += pair.sSourceDevName + "->" + pair.sTargetDevName + " ";
        if (eJudged == EarlierActivation::kTakenUp) {
            api.Log(1, tech.szTag,
                    "Copy [%s->%s] was already activated by the earlier snap of this job at [%s] that failed after "
                    "its activation (state [%d]): taken up as it is, its point in time is that earlier activation's",
                    pair.sSourceDevName.c_str(), pair.sTargetDevName.c_str(), list.hdr.sReserveField2.c_str(),
                    states[i]);
        }
    }
    if (eJudged == EarlierActivation::kTakenUp) {
        list.hdr.nReserveField2 = 1;
        ForgetSymapiCallFailure();  // a refusal the array bears out
        return eJudged;
    }
    api.Log(2, tech.szTag,
            list.hdr.bReserveField1
                ? "Copies [%s] were found activated, though no snap of this job activated them: not taken up, a "
                  "delete and a new prepare are needed for a new snapshot"
                : "Copies [%s] were already activated by an earlier snap that this job did not record: not taken up, "
                  "a delete and a new prepare are needed for a new snapshot",
            sPairs.c_str());
    return eJudged;
}

// Whether a snap-family pair is in a state an activation takes (created,
// recreated, precopied).
bool Activatable(OMSYMAPISnapState eState) {
    return eState == OMSYMAPI_SNAPSTATE_CREATED || eState == OMSYMAPI_SNAPSTATE_RECREATED ||
           eState == OMSYMAPI_SNAPSTATE_PRECOPY;
}

// The snap-family pairs whose source the device is: its targets and states.
std::vector<std::pair<std::string, OMSYMAPISnapState>> SessionsOf(const _OMSYMAPIDevInfo& dev) {
    std::vector<std::pair<std::string, OMSYMAPISnapState>> out;
    const std::size_t n = std::min({dev.spouseDevicesSnap.size(), dev.spouseDeviceStatesSnap.size(),
                                    dev.spouseDeviceStateFlagsSnap.size()});
    for (std::size_t i = 0; i < n; ++i)
        if ((dev.spouseDeviceStateFlagsSnap[i] & OMSYMAPI_SNAPSTATEFLAG_TARGET) == 0)
            out.emplace_back(dev.spouseDevicesSnap[i], dev.spouseDeviceStatesSnap[i]);
    return out;
}

// A both-sides activation names only the sources: the library activates
// every pair of each source on its array and on its SRDF partner. Before
// it is asked, the pairs there are read: it goes ahead only when, on the
// source's array, no pair of a source but those the request names has a
// target a catalogued snapshot or a reservation holds (the request's header
// names them, NameHeldCopies), and, on the partner, the R2 has at most one
// pair, in a state the activation takes and held by a catalogued snapshot
// (the remote copy prepared for this snapshot). Otherwise it would activate
// another snapshot's copies, or a copy a remote prepare that did not finish
// left, or fail on a copy activated before: nothing is asked, and the text
// (in the request's header) names those pairs and what to do. False with
// the header filled; a failed read refuses too (the snap run again reads
// again).
// Whether the request's header names the pair (sTarget of sSource on
// sArray) among the copies catalogued snapshots or reservations hold
// ("array:source:target " each; an empty source: any); a request that names
// none (nReserveField1 not 1: a client of an earlier version) holds every
// pair.
// Whether a token of the header's list with the prefix ("" for a holder,
// "+" for a session the client's host left for reuse) names the pair.
bool NamedInHeader(const _VMAXMsgHdr& hdr, const char* szPrefix, const std::string& sArray, const std::string& sSource,
                   const std::string& sTarget) {
    const std::string& s = hdr.sReserveField1;
    const std::size_t nPrefix = std::strlen(szPrefix);
    for (std::size_t at = 0; at < s.size();) {
        std::size_t end = s.find(' ', at);
        if (end == std::string::npos) end = s.size();
        std::string token = s.substr(at, end - at);
        at = end + 1;
        if (token.compare(0, nPrefix, szPrefix) != 0 || (nPrefix == 0 && !token.empty() && token[0] == '+')) continue;
        token.erase(0, nPrefix);
        const std::size_t a = token.find(':');
        const std::size_t b = a == std::string::npos ? a : token.find(':', a + 1);
        if (b == std::string::npos) continue;
        if (a == sArray.size() && token.compare(0, a, sArray) == 0 &&
            (b == a + 1 || compareDevs(token.substr(a + 1, b - a - 1), sSource)) &&
            compareDevs(token.substr(b + 1), sTarget))
            return true;
    }
    return false;
}

bool Catalogued(const _VMAXMsgHdr& hdr, const std::string& sArray, const std::string& sSource,
                const std::string& sTarget) {
    return hdr.nReserveField1 != 1 || NamedInHeader(hdr, "", sArray, sSource, sTarget);
}

// Whether the client names the pair as a session its host left for reuse
// ("+array:source:target"): a precopied clone a delete left is activated
// with the sources' own copies, as nothing else holds it.
bool LeftByClientHost(const _VMAXMsgHdr& hdr, const std::string& sArray, const std::string& sSource,
                      const std::string& sTarget) {
    return hdr.nReserveField1 == 1 && NamedInHeader(hdr, "+", sArray, sSource, sTarget);
}

bool OnlyThisSnapsCopies(OMSYMAPI& api, const ActivationTechnology& tech, _OMSYMAPISplitCopyParamsList& list) {
    std::string sOthers, sRemote, sUncatalogued, sUnread, sReplicaArrays, sNotLeft;
    std::set<std::string> read;
    for (const _OMSYMAPISplitCopyParams& pair : list.paramsList) {
        if (!read.insert(pair.sSourceDevName).second) continue;
        _OMSYMAPIDevInfo source;
        if (api.GetDevPropsFromDevName(pair.sSourceDevName.c_str(), source, false) != OMSYMAPI_SUCCESS) {
            sUnread += pair.sSourceDevName + " ";
            continue;
        }
        for (const auto& session : SessionsOf(source)) {
            // (Named, not bound: a lambda below takes the target.)
            const std::string& sTarget = session.first;
            const auto eState = session.second;
            const bool bNamed = std::any_of(list.paramsList.begin(), list.paramsList.end(),
                                            [&](const _OMSYMAPISplitCopyParams& p) {
                                                return compareDevs(p.sSourceDevName, pair.sSourceDevName) &&
                                                       compareDevs(p.sTargetDevName, sTarget);
                                            });
            // Another pair counts when it is a created or recreated copy
            // the activation would take (this job's are all named, so it
            // is another host's or job's, or one a prepare that did not
            // finish left), when a catalogued snapshot or a reservation
            // holds its target, or when it is a precopied clone the
            // client's host did not leave (another host's or job's prepared
            // copy). A clone a delete of this host left is held by nothing
            // and taken as before; a request that names no holders (a
            // client of an earlier version) judges by the state alone.
            const bool bHeaderNames = list.hdr.nReserveField1 == 1;
            if (bNamed) continue;
            if (eState == OMSYMAPI_SNAPSTATE_CREATED || eState == OMSYMAPI_SNAPSTATE_RECREATED ||
                (bHeaderNames && Catalogued(list.hdr, api.m_context.sSymmId, pair.sSourceDevName, sTarget)))
                sOthers += pair.sSourceDevName + "->" + sTarget + " (state " + std::to_string(eState) + ") ";
            else if (bHeaderNames && eState == OMSYMAPI_SNAPSTATE_PRECOPY &&
                     !LeftByClientHost(list.hdr, api.m_context.sSymmId, pair.sSourceDevName, sTarget))
                sNotLeft += " [snaphost catalog adopt JOB --array " + api.m_context.sSymmId + " --source " +
                            pair.sSourceDevName + " --target " + sTarget + "]";
        }
        const _OMSYMAPIRDFInfo& rdf = source.rdfInfo;
        if (rdf.sRemoteSymmId.empty() || rdf.sRemoteSymDevName.empty()) continue;
        // The R2 is read on the partner's array.
        const std::string sKnownRemote = api.m_context.sRemoteSymmId;
        api.SetRemoteSymmId(rdf.sRemoteSymmId);
        _OMSYMAPIDevInfo replica;
        const OMSYMAPIERROR eRead = api.GetDevPropsFromDevName(rdf.sRemoteSymDevName.c_str(), replica, true);
        api.SetRemoteSymmId(sKnownRemote);
        if (eRead != OMSYMAPI_SUCCESS) {
            sUnread += rdf.sRemoteSymDevName + " (" + rdf.sRemoteSymmId + ") ";
            continue;
        }
        // A snap run again after one that activated both sides and failed
        // after it (this job recorded exactly these pairs) finds the
        // replica's copy activated: the activation then takes it up.
        const auto sessions = SessionsOf(replica);
        const bool bOne =
            sessions.size() == 1 && (Activatable(sessions.front().second) || list.hdr.bReserveField2);
        if (bOne && Catalogued(list.hdr, rdf.sRemoteSymmId, rdf.sRemoteSymDevName, sessions.front().first)) continue;
        if (bOne) {
            sUncatalogued += rdf.sRemoteSymDevName + "->" + sessions.front().first + " on array [" +
                             rdf.sRemoteSymmId + "] ";
            if (sReplicaArrays.find(rdf.sRemoteSymmId + " ") == std::string::npos)
                sReplicaArrays += rdf.sRemoteSymmId + " ";
            continue;
        }
        for (const auto& [sTarget, eState] : sessions)
            sRemote += rdf.sRemoteSymDevName + "->" + sTarget + " (state " + std::to_string(eState) + ") ";
        if (!sessions.empty()) sRemote += "on array [" + rdf.sRemoteSymmId + "] ";
    }
    if (sOthers.empty() && sRemote.empty() && sUncatalogued.empty() && sUnread.empty() && sNotLeft.empty())
        return true;
    std::string sWhy = "Activating both sides of the sources [" + SourceListText(list.paramsList) +
                       "] activates every copy of them on both arrays; nothing was activated: ";
    if (!sUnread.empty()) {
        sWhy += "the copies of the devices [" + sUnread + "] could not be read";
    } else {
        if (!sOthers.empty())
            sWhy += "the copies [" + sOthers + "] are not this snap's (another snapshot's, or left by a prepare that "
                    "did not finish)";
        if (!sRemote.empty())
            sWhy += std::string(sOthers.empty() ? "" : "; ") + "the replica holds the copies [" + sRemote +
                    "], not the one copy prepared for this snapshot (another snapshot's, one activated before, or "
                    "one a remote prepare that did not finish left)";
        if (!sUncatalogued.empty())
            sWhy += std::string(sOthers.empty() && sRemote.empty() ? "" : "; ") + "the replica's copies [" +
                    sUncatalogued +
                    "] are held by no catalogued snapshot (a remote prepare that did not finish left them): run that "
                    "job's prepareRemoteSnaps again, which ends them and prepares its copy anew, then this snap; "
                    "when that prepare says nothing shows that it made them (it ended between its creation and "
                    "its record), check that no other host or job did, run snaphost catalog claim JOB --array " +
                    sReplicaArrays + "with that job's id, and the prepare again";
        if (!sOthers.empty() || !sRemote.empty())
            sWhy += ". Snap or delete the other snapshots of these sources first; a copy no snapshot names is ended "
                    "by the prepare again or the delete of the job that made it";
        if (!sNotLeft.empty())
            sWhy += std::string(sOthers.empty() && sRemote.empty() && sUncatalogued.empty() ? "" : "; ") +
                    "precopied clones of the sources are neither this snap's nor sessions this host left (another "
                    "host's or job's prepared copy, or a session another host's delete left): once you have checked "
                    "that one is no host's or job's prepared copy, run" + sNotLeft +
                    " for it with this job's id and snap again (one another host's delete left: first drop it from "
                    "that host's record with [snaphost catalog forget JOB --array " + api.m_context.sSymmId +
                    " --target TARGET] there, or that host takes it up again)";
    }
    api.Log(2, tech.szTag, "%s", sWhy.c_str());
    list.hdr.nErrorCode = -1;
    list.hdr.sErrorString = sWhy;
    return false;
}

OMSYMAPIERROR Activate(OMSYMAPI& api, const ActivationTechnology& tech, _OMSYMAPISplitCopyParamsList& list) {
    const char* const szTag = tech.szTag;
    OMSYMAPISessionController guard(tech.eGuard, &api);
    const OMSYMAPIERROR eReady = CheckRequest(api, szTag, list.paramsList, tech.szEmptyLine);
    if (eReady != OMSYMAPI_SUCCESS) {
        list.hdr.nErrorCode = -1;
        list.hdr.sErrorString = eReady == OMSYMAPI_NOT_INITIALIZED ? "SYMAPI is not initialized"
                                : eReady == OMSYMAPI_SESSION_STALE ? "SYMAPI session handle is stale"
                                                                   : tech.szEmptyLine;
        return eReady;
    }
    const std::string sSources = SourceListText(list.paramsList);
    api.Log(1, szTag, tech.szFirstLine, sSources.c_str());

    const bool bRemote = api.m_context.bUseSRDF;
    const bool bConsistent = api.m_snapConfig.bConsistentActivate;
    const bool bBothSides = api.m_context.bActivateBothSides;
    std::vector<_OMSYMAPIDevBCVControlInfo> steps;
    steps.reserve(list.paramsList.size());
    for (const _OMSYMAPISplitCopyParams& pair : list.paramsList) {
        _OMSYMAPIDevBCVControlInfo step;
        step.sSourceDevName = pair.sSourceDevName;
        step.sTargetDevName = pair.sTargetDevName;
        step.eAction = tech.eAction;
        step.ulFlags = tech.ulBaseFlags | (bRemote ? kFlagRemote : 0);
        if (bConsistent) {
            step.ulFlags |= kFlagConsistent;
            api.Log(1, szTag, tech.szECALine, pair.sSourceDevName.c_str(), pair.sTargetDevName.c_str());
        } else {
            step.ulFlags |= tech.ulFlagsWithoutECA;
        }
        if (bBothSides) {
            step.ulFlags2 = kFlag2BothSides;
            if (tech.bBothSidesConsistent) {
                step.ulFlags |= kFlagConsistent;
            }
            api.Log(1, szTag, "Using flag SYMAPI_BCVFLAG2_BOTH_SIDES");
        }
        steps.push_back(step);
    }

    list.hdr.nReserveField2 = 0;
    // (A mirror split takes the BCV pairs of its sources, not read here.)
    if (bBothSides && &tech != &kActivateMirror && !OnlyThisSnapsCopies(api, tech, list)) return OMSYMAPI_FAILURE;
    const OMSYMAPIERROR eResult = api.DevBCVControl(steps);
    std::string sActivatedPairs;
    const EarlierActivation eEarlier = eResult != OMSYMAPI_SUCCESS ? ActivatedBefore(api, tech, list, sActivatedPairs)
                                                                   : EarlierActivation::kNotSo;
    if (eEarlier == EarlierActivation::kTakenUp) {
        api.Log(1, szTag, tech.szSuccessLine, sSources.c_str());
        return OMSYMAPI_SUCCESS;
    }
    if (eResult != OMSYMAPI_SUCCESS) {
        api.Log(2, szTag, tech.szFailureLine, sSources.c_str());
        RecordActivationFailure(api, tech, eResult, sSources, list.hdr);
        // The request's header says (bReserveField1) when no snap of this
        // job ever activated these copies: then they were not "activated by
        // an earlier snap" of it.
        if (eEarlier == EarlierActivation::kNeedsNewPrepare) {
            list.hdr.sErrorString +=
                ": the copies [" + sActivatedPairs +
                (list.hdr.bReserveField1 ? "] were found activated, though no snap of this job activated them"
                                         : "] were already activated by an earlier snap") +
                "; a delete and a new prepare are needed for a new snapshot";
        }
        return eResult;
    }
    api.Log(1, szTag, tech.szSuccessLine, sSources.c_str());
    return OMSYMAPI_SUCCESS;
}

// The list form on a list of one pair.
OMSYMAPIERROR ActivateOne(OMSYMAPI& api, const ActivationTechnology& tech, const _OMSYMAPISplitCopyParams& pair) {
    _OMSYMAPISplitCopyParamsList list;
    list.paramsList.push_back(pair);
    return Activate(api, tech, list);
}

// ---- creation ---------------------------------------------------------------

// What a creation stage does when its pair-control call fails.
enum StageFailure {
    kEndsCreation,     // log the failure line and return the result
    kIgnored,          // log the failure line and go on
    kToleratesSynced,  // go on when the library's code says the pairs are synced or syncing
};

enum StageKind { kControlStage, kMirrorWaitStage };

struct CreateStage {
    StageKind eKind;
    // Pairs of the stage; the others get the skip line (when there is one).
    bool (*pSelect)(const _OMSYMAPICreateCopyParams&);
    const char* szSkipLine;  // level 1, the source name
    std::int32_t eAction;
    std::uint64_t ulFlags;
    std::uint64_t ulFlags2;
    bool bRemoteFlag;  // 0x40 added when the pairs live on the SRDF partner
    StageFailure eFailure;
    const char* szSuccessLine;  // level 1, the pair list; null: none
    const char* szFailureLine;  // level 2
    bool bFailureNamesSources;  // the failure line names the source list, not the pair list
};

struct CreateTechnology {
    const char* szTag;
    const char* szEmptyLine;
    const char* szFirstLine;
    const CreateStage* pStages;
    int nStages;
    const char* szSkippedNameLine;
    const char* szFinalLine;  // level 1, the source list; null: none
    bool bMirrorPairs;        // the pairs are mirror pairs, else snap-family sessions
    // Sessions this call created are ended when the creation fails after
    // them (snap and VP snap: nothing else would ever end them; a clone or
    // mirror pair left behind is taken up by the next prepare of its
    // source). Flags of that terminate; kNoEnd: left as they are.
    std::uint64_t ulEndMadeFlags;
    // The failure's text when pairs this call made or changed stay on the
    // array after it failed (the pair list).
    const char* szLeftText;
};

const std::uint64_t kNoEnd = ~std::uint64_t(0);

bool EveryPair(const _OMSYMAPICreateCopyParams&) { return true; }
bool Fresh(const _OMSYMAPICreateCopyParams& p) { return p.eCopyDevSnapState == OMSYMAPI_SNAPSTATE_NA; }
bool CopiedOrSplit(const _OMSYMAPICreateCopyParams& p) {
    return p.eCopyDevSnapState == OMSYMAPI_SNAPSTATE_COPIED || p.eCopyDevSnapState == OMSYMAPI_SNAPSTATE_SPLIT;
}
bool Restored(const _OMSYMAPICreateCopyParams& p) { return p.eCopyDevSnapState == OMSYMAPI_SNAPSTATE_RESTORED; }
bool CopyOnAccess(const _OMSYMAPICreateCopyParams& p) {
    return p.eCopyDevSnapState == OMSYMAPI_SNAPSTATE_COPY_ON_ACCESS;
}
bool NotInSync(const _OMSYMAPICreateCopyParams& p) { return p.eCopyDevBCVState != OMSYMAPI_BCVSTATE_SYNC; }
bool FullEstablish(const _OMSYMAPICreateCopyParams& p) { return !p.bDiffMode; }
bool IncrementalEstablish(const _OMSYMAPICreateCopyParams& p) { return p.bDiffMode; }

const CreateStage kCloneStages[] = {
    {kControlStage, EveryPair, nullptr, OMSYMAPI_BCVACTION_ATTACH, 0, 0, true, kIgnored,
     "Attached clone of devices [%s]", "Failed to attach clone of devices [%s], ignoring", false},
    {kControlStage, Fresh, nullptr, OMSYMAPI_BCVACTION_SNAP_CREATE, kFlagCloneCopy | kFlagCloneCreate, 0, true,
     kEndsCreation, "Created clone of devices [%s]", "Failed to create clone of devices [%s]", false},
    {kControlStage, CopiedOrSplit, nullptr, OMSYMAPI_BCVACTION_SNAP_RECREATE, kFlagCloneCopy, 0, true,
     kEndsCreation, "Recreated clone of devices [%s]", "Failed to recreate clone of devices [%s]", false},
};

const CreateStage kMirrorStages[] = {
    {kControlStage, NotInSync, "Skipping attach for source device [%s], target is in SYNC state",
     OMSYMAPI_BCVACTION_ATTACH, 0, 0, true, kEndsCreation, "Created BCV for source devices [%s]",
     "Failed to create BCV for source devices [%s]", false},
    {kControlStage, FullEstablish, nullptr, OMSYMAPI_BCVACTION_ESTABLISH, 0, 0, true, kToleratesSynced,
     "Established BCV for source devices [%s]", "Failed to establish BCV for source devices [%s]", false},
    {kControlStage, IncrementalEstablish, nullptr, OMSYMAPI_BCVACTION_INCREMENTAL_ESTABLISH, 0, 0, true,
     kEndsCreation, "Incrementally established BCV for source devices [%s]",
     "Failed to incremental establish BCV for source devices [%s]", false},
    {kMirrorWaitStage, EveryPair, nullptr, 0, 0, 0, false, kEndsCreation, nullptr, nullptr, false},
};

const CreateStage kSnapStages[] = {
    {kControlStage, EveryPair, nullptr, OMSYMAPI_BCVACTION_SNAP_CREATE, kFlagSnap, 0, true, kEndsCreation, nullptr,
     "Failed to create snap of source devices [%s]", true},
};

const CreateStage kVPSnapStages[] = {
    // Ends a restore session only; it acts on the pair where it is, so
    // never with the remote flag.
    {kControlStage, Restored, nullptr, OMSYMAPI_BCVACTION_SNAP_TERMINATE, kFlagRestoreOnly, 0, false,
     kEndsCreation, nullptr, "Failed to terminate VP Snap restore session of devices [%s]", false},
    {kControlStage, CopyOnAccess, nullptr, OMSYMAPI_BCVACTION_SNAP_RECREATE, 0, 0, true, kEndsCreation,
     "Recreated VP Snap of devices [%s]", "Failed to recreate VP Snap of devices [%s]", false},
    {kControlStage, Fresh, nullptr, OMSYMAPI_BCVACTION_SNAP_CREATE, 0, kFlag2VPSnap, true, kEndsCreation,
     "Created VP Snap of devices [%s]", "Failed to create VP Snap of devices [%s]", false},
};

template <std::size_t N>
constexpr int CountOf(const CreateStage (&)[N]) {
    return static_cast<int>(N);
}

const CreateTechnology kCreateClone = {
    "OMSYMAPI::CreateCopyClone", "Nothing to clone, no devices specified",
    "Attempting to establish %s clones for source devices [%s]", kCloneStages, CountOf(kCloneStages),
    "Clone device [%s] was not renamed as snapshot name was not set",
    "Successfully created precopy clones of source devices [%s]", false, kNoEnd,
    "Failed to create copies: the clone sessions [%s] were created or recreated before the failure and are left "
    "for the next prepare of their sources to take up"};

const CreateTechnology kCreateMirror = {
    "OMSYMAPI::CreateCopyBCV", "Nothing to snap, no devices specified",
    "Attempting to establish %s clones for source devices [%s]", kMirrorStages, CountOf(kMirrorStages),
    "Snap device [%s] was not renamed as snapshot name was not set",
    "Successfully established BCV for source devices [%s]", true, kNoEnd,
    "Failed to create copies: the BCV pairs [%s] were attached or established before the failure and are left for "
    "the next prepare of their sources to take up"};

const CreateTechnology kCreateSnap = {
    "OMSYMAPI::CreateCopySnap", "Nothing to snap, no devices specified",
    "Attempting to establish %s snaps for source devices [%s]", kSnapStages, CountOf(kSnapStages),
    "Snap device [%s] was not renamed as snapshot name was not set",
    "Successfully created snap of source devices [%s]", false, kFlagSnap,
    "Failed to create copies: the snap sessions [%s] were created before the failure and remain on the array: "
    "ending them failed"};

const CreateTechnology kCreateVPSnap = {
    "OMSYMAPI::CreateCopyVPSnap", "Nothing to snap, no devices specified",
    "Attempting to establish %s VP snaps for source devices [%s]", kVPSnapStages, CountOf(kVPSnapStages),
    "Snap device [%s] was not renamed as snapshot name was not set", nullptr, false, 0,
    "Failed to create copies: the VP Snap sessions [%s] were created or changed before the failure and remain on "
    "the array"};

// Library codes of a rejected full establish whose pairs are synced or
// syncing already.
bool SyncedOrSyncing(int nCode) {
    switch (nCode) {
    case 76:
    case 77:
    case 184:
    case 194:
    case 311:
    case 312:
        return true;
    default:
        return false;
    }
}

// Runs every step of a refused batch on its own: a pair already synced or
// syncing is logged and passed over, any other refusal ends the stage.
OMSYMAPIERROR EstablishPairByPair(OMSYMAPI& api, const CreateTechnology& tech, const CreateStage& stage,
                                  const std::vector<_OMSYMAPIDevBCVControlInfo>& steps) {
    const char* const szTag = tech.szTag;
    for (const _OMSYMAPIDevBCVControlInfo& step : steps) {
        const std::string sPair = step.sSourceDevName + "->" + step.sTargetDevName + " ";
        const OMSYMAPIERROR eResult = api.DevBCVControl(std::vector<_OMSYMAPIDevBCVControlInfo>{step});
        if (eResult == OMSYMAPI_SUCCESS) {
            api.Log(1, szTag, stage.szSuccessLine, sPair.c_str());
            continue;
        }
        if (SyncedOrSyncing(api.m_nLastError)) {
            ForgetSymapiCallFailure();  // an answer taken as expected
            api.Log(2, szTag, "Did not establish [%s] - Devices already synced or sync in progress [%d]",
                    sPair.c_str(), static_cast<int>(eResult));
            continue;
        }
        api.Log(2, szTag, stage.szFailureLine, sPair.c_str());
        return eResult;
    }
    return OMSYMAPI_SUCCESS;
}

OMSYMAPIERROR RunControlStage(OMSYMAPI& api, const CreateTechnology& tech, const CreateStage& stage,
                              const std::vector<_OMSYMAPICreateCopyParams>& pairs, const std::string& sSources) {
    const char* const szTag = tech.szTag;
    std::vector<_OMSYMAPIDevBCVControlInfo> steps;
    std::string sPairs;
    for (const _OMSYMAPICreateCopyParams& pair : pairs) {
        if (!stage.pSelect(pair)) {
            if (stage.szSkipLine != nullptr) {
                api.Log(1, szTag, stage.szSkipLine, pair.sSourceDevName.c_str());
            }
            continue;
        }
        _OMSYMAPIDevBCVControlInfo step;
        step.sSourceDevName = pair.sSourceDevName;
        step.sTargetDevName = pair.sTargetDevName;
        step.eAction = stage.eAction;
        step.ulFlags = stage.ulFlags | ((stage.bRemoteFlag && api.m_context.bUseSRDF) ? kFlagRemote : 0);
        step.ulFlags2 = stage.ulFlags2;
        steps.push_back(step);
        sPairs += pair.sSourceDevName + "->" + pair.sTargetDevName + " ";
    }
    if (steps.empty()) {
        return OMSYMAPI_SUCCESS;
    }

    const OMSYMAPIERROR eResult = api.DevBCVControl(steps);
    const char* const szFailureText = stage.bFailureNamesSources ? sSources.c_str() : sPairs.c_str();
    if (eResult != OMSYMAPI_SUCCESS) {
        switch (stage.eFailure) {
        case kIgnored:
            api.Log(2, szTag, stage.szFailureLine, szFailureText);
            return OMSYMAPI_SUCCESS;
        case kToleratesSynced:
            api.Log(0, szTag, "m_nExtErrCode = %d, m_iLastSYMAPIRet = %d, ret = %d", api.m_nLastError,
                    api.m_nSymAPIErrCode, static_cast<int>(eResult));
            if (SyncedOrSyncing(api.m_nLastError)) {
                ForgetSymapiCallFailure();  // an answer taken as expected
                api.Log(2, szTag, "Did not establish [%s] - Devices already synced or sync in progress [%d]",
                        sPairs.c_str(), static_cast<int>(eResult));
                // The array refuses the whole call for one pair in that
                // state: the others are established one by one.
                return steps.size() > 1 ? EstablishPairByPair(api, tech, stage, steps) : OMSYMAPI_SUCCESS;
            }
            api.Log(2, szTag, stage.szFailureLine, szFailureText);
            return eResult;
        case kEndsCreation:
            api.Log(2, szTag, stage.szFailureLine, szFailureText);
            return eResult;
        }
    }
    if (stage.szSuccessLine != nullptr) {
        api.Log(1, szTag, stage.szSuccessLine, sPairs.c_str());
    }
    return OMSYMAPI_SUCCESS;
}

// Waits for every mirror pair to reach SYNC.
OMSYMAPIERROR WaitForMirrors(OMSYMAPI& api, const CreateTechnology& tech,
                             const std::vector<_OMSYMAPICreateCopyParams>& pairs) {
    for (const _OMSYMAPICreateCopyParams& pair : pairs) {
        const std::string& sSource = api.m_context.bUseSRDF ? pair.sRemoteSymDevName : pair.sSourceDevName;
        OMSYMAPIBCVState eState = OMSYMAPI_BCVSTATE_UNMAPPED;
        const OMSYMAPIERROR eWait = api.SyncWaitBCV(sSource, pair.sTargetDevName, eState);
        if (eWait != OMSYMAPI_SUCCESS) {
            api.Log(2, tech.szTag, "Failed to poll for the status of the snapshot device [%s]",
                    pair.sTargetDevName.c_str());
            return eWait;
        }
        if (eState != OMSYMAPI_BCVSTATE_SYNC) {
            api.Log(2, tech.szTag, "Synchronization failed between source device [%s] and snapshot [%s]",
                    pair.sSourceDevName.c_str(), pair.sTargetDevName.c_str());
            return OMSYMAPI_FAILURE;
        }
    }
    return OMSYMAPI_SUCCESS;
}

// True when the target's properties show a pair with the source of which
// the target is the target side.
bool PairExists(const CreateTechnology& tech, const _OMSYMAPIDevInfo& target, const std::string& sSource) {
    const std::vector<std::string>& spouses = tech.bMirrorPairs ? target.spouseDevicesBCV : target.spouseDevicesSnap;
    for (std::size_t i = 0; i < spouses.size(); ++i) {
        if (!compareDevs(spouses[i], sSource)) continue;
        const bool bTargetSide =
            tech.bMirrorPairs
                ? i < target.spouseDeviceStateFlagsBCV.size() &&
                      (target.spouseDeviceStateFlagsBCV[i] & OMSYMAPI_BCVSTATEFLAG_TARGET) != 0
                : i < target.spouseDeviceStateFlagsSnap.size() &&
                      (target.spouseDeviceStateFlagsSnap[i] & OMSYMAPI_SNAPSTATEFLAG_TARGET) != 0;
        if (bTargetSide) return true;
    }
    return false;
}

// Gives every target its snapshot name inside its device group, once every
// pair is known to exist on the array: a pair that a refused step left
// unmade fails the creation and no target is renamed. A target that cannot
// be read ends the stage; a refused rename is only logged.
OMSYMAPIERROR RenameTargets(OMSYMAPI& api, const CreateTechnology& tech,
                            const std::vector<_OMSYMAPICreateCopyParams>& pairs) {
    const char* const szTag = tech.szTag;
    std::vector<_OMSYMAPIDevInfo> targets(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const _OMSYMAPICreateCopyParams& pair = pairs[i];
        _OMSYMAPIDevInfo& devInfo = targets[i];
        const OMSYMAPIERROR eRead =
            api.GetDevPropsFromDevName(pair.sTargetDevName.c_str(), devInfo, api.m_context.bUseSRDF);
        if (eRead != OMSYMAPI_SUCCESS) {
            api.Log(2, szTag, "Failed to get device properties for device [%s]", pair.sTargetDevName.c_str());
            return eRead;
        }
        const std::string& sSource = api.m_context.bUseSRDF ? pair.sRemoteSymDevName : pair.sSourceDevName;
        if (!PairExists(tech, devInfo, sSource)) {
            api.Log(2, szTag, "No copy session exists between source device [%s] and target device [%s]",
                    sSource.c_str(), pair.sTargetDevName.c_str());
            return OMSYMAPI_FAILURE;
        }
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const _OMSYMAPICreateCopyParams& pair = pairs[i];
        const _OMSYMAPIDevInfo& devInfo = targets[i];
        if (pair.sSnapshotName.empty()) {
            api.Log(1, szTag, tech.szSkippedNameLine, pair.sTargetDevName.c_str());
            continue;
        }
        if (api.RenameDevice(devInfo.sGroupName.c_str(), devInfo.sLogicalDevName.c_str(),
                             pair.sSnapshotName.c_str()) != OMSYMAPI_SUCCESS) {
            api.Log(2, szTag, "Failed to rename device [%s] in group [%s] to [%s]", devInfo.sLogicalDevName.c_str(),
                    devInfo.sGroupName.c_str(), pair.sSnapshotName.c_str());
        }
    }
    return OMSYMAPI_SUCCESS;
}

// Ends the sessions a failed creation made (the pairs of its create stage),
// keeping the code of the call that failed the creation. False when the
// array refused the end: the sessions stay and the caller must say so.
bool EndMadeSessions(OMSYMAPI& api, const CreateTechnology& tech,
                     const std::vector<_OMSYMAPICreateCopyParams>& made) {
    const char* const szTag = tech.szTag;
    std::vector<_OMSYMAPIDevBCVControlInfo> steps;
    std::string sPairs;
    for (const _OMSYMAPICreateCopyParams& pair : made) {
        _OMSYMAPIDevBCVControlInfo step;
        step.sSourceDevName = pair.sSourceDevName;
        step.sTargetDevName = pair.sTargetDevName;
        step.eAction = OMSYMAPI_BCVACTION_SNAP_TERMINATE;
        step.ulFlags = tech.ulEndMadeFlags | (api.m_context.bUseSRDF ? kFlagRemote : 0);
        steps.push_back(step);
        sPairs += pair.sSourceDevName + "->" + pair.sTargetDevName + " ";
    }
    const KeptSymapiFailure kept(api.m_nSymAPIErrCode, api.m_nLastError);
    const bool bEnded = api.DevBCVControl(steps) == OMSYMAPI_SUCCESS;
    if (bEnded) {
        api.Log(1, szTag, "Ended the copy sessions [%s] this creation made before it failed", sPairs.c_str());
        kept.PutBack();
    } else {
        api.Log(2, szTag, "Failed to end the copy sessions [%s] this creation made before it failed", sPairs.c_str());
    }
    return bEnded;
}

// The pairs of the list a stage acts on.
std::vector<_OMSYMAPICreateCopyParams> StagePairs(const CreateStage& stage,
                                                  const std::vector<_OMSYMAPICreateCopyParams>& pairs) {
    std::vector<_OMSYMAPICreateCopyParams> selected;
    for (const _OMSYMAPICreateCopyParams& pair : pairs) {
        if (stage.pSelect(pair)) selected.push_back(pair);
    }
    return selected;
}

OMSYMAPIERROR Create(OMSYMAPI& api, const CreateTechnology& tech, _OMSYMAPICreateCopyParamsList& list) {
    const char* const szTag = tech.szTag;
    // A failed creation says, per element, what it left of the element's
    // pair (see OMSYMAPIGuardedEnd): the library changes nothing on a
    // refused pair control, so a pair of no stage that went through, or one
    // whose session was ended again, was not made by this call; one its
    // create stage made and that stays was made by it.
    for (_OMSYMAPICreateCopyParams& pair : list.paramsList) pair.nReserveField1 = OMSYMAPI_GUARDED_NOT_JUDGED;
    std::vector<_OMSYMAPICreateCopyParams> made;
    std::set<std::string> changed;
    const auto sayWhatIsLeft = [&list, &changed, &made](OMSYMAPIERROR eResult) {
        for (_OMSYMAPICreateCopyParams& pair : list.paramsList) {
            const bool bMade = std::any_of(made.begin(), made.end(), [&](const _OMSYMAPICreateCopyParams& m) {
                return m.sSourceDevName == pair.sSourceDevName && m.sTargetDevName == pair.sTargetDevName;
            });
            if (changed.count(pair.sSourceDevName) == 0)
                pair.nReserveField1 = OMSYMAPI_GUARDED_NO_SESSION;
            else if (bMade)
                pair.nReserveField1 = OMSYMAPI_GUARDED_CREATED;
        }
        return eResult;
    };
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, &api);
    const OMSYMAPIERROR eReady = CheckRequest(api, szTag, list.paramsList, tech.szEmptyLine);
    if (eReady != OMSYMAPI_SUCCESS) {
        return sayWhatIsLeft(eReady);
    }
    const std::string sSources = SourceListText(list.paramsList);
    api.Log(1, szTag, tech.szFirstLine, api.m_context.bUseSRDF ? "remote" : "local", sSources.c_str());

    // The pairs whose sessions this call created, and the sources of every
    // pair a stage changed (created, recreated, attached, established, a
    // restore ended), once their stage is done. A clone's attach, whose
    // failure is ignored, only prefers a target and is no change of a copy.
    // A failure after pairs were made or changed ends what can be ended and
    // says in the header what stays on the array.
    const auto failAfterMade = [&](OMSYMAPIERROR eResult) {
        if (!made.empty() && tech.ulEndMadeFlags != kNoEnd && EndMadeSessions(api, tech, made)) {
            for (const _OMSYMAPICreateCopyParams& pair : made) changed.erase(pair.sSourceDevName);
        }
        std::string sLeft;
        for (const _OMSYMAPICreateCopyParams& pair : list.paramsList) {
            if (changed.count(pair.sSourceDevName) != 0) sLeft += pair.sSourceDevName + "->" + pair.sTargetDevName + " ";
        }
        if (!sLeft.empty()) {
            char szText[OMSYMAPI::ERROR_TEXT_SIZE];
            std::snprintf(szText, sizeof szText, tech.szLeftText, sLeft.c_str());
            api.Log(2, szTag, "%s", szText);
            list.hdr.sErrorString = szText;
        }
        return sayWhatIsLeft(eResult);
    };
    for (int i = 0; i < tech.nStages; ++i) {
        const CreateStage& stage = tech.pStages[i];
        const OMSYMAPIERROR eResult = stage.eKind == kMirrorWaitStage
                                          ? WaitForMirrors(api, tech, list.paramsList)
                                          : RunControlStage(api, tech, stage, list.paramsList, sSources);
        if (eResult != OMSYMAPI_SUCCESS) {
            return failAfterMade(eResult);
        }
        if (stage.eKind != kControlStage || stage.eFailure == kIgnored) continue;
        const std::vector<_OMSYMAPICreateCopyParams> acted = StagePairs(stage, list.paramsList);
        for (const _OMSYMAPICreateCopyParams& pair : acted) changed.insert(pair.sSourceDevName);
        // A clone's or mirror's session this call attached, established or
        // recreated is its own as well (those are never ended here: the
        // list only says what the call made).
        if (stage.eAction == OMSYMAPI_BCVACTION_SNAP_CREATE || tech.ulEndMadeFlags == kNoEnd)
            made.insert(made.end(), acted.begin(), acted.end());
    }
    const OMSYMAPIERROR eRename = RenameTargets(api, tech, list.paramsList);
    if (eRename != OMSYMAPI_SUCCESS) {
        return failAfterMade(eRename);
    }
    if (tech.szFinalLine != nullptr) {
        api.Log(1, szTag, tech.szFinalLine, sSources.c_str());
    }
    return OMSYMAPI_SUCCESS;
}

}  // namespace

OMSYMAPIERROR OMSYMAPI::CreateCopyClone(_OMSYMAPICreateCopyParamsList& list) {
    return Create(*this, kCreateClone, list);
}

OMSYMAPIERROR OMSYMAPI::CreateCopyBCV(_OMSYMAPICreateCopyParamsList& list) {
    return Create(*this, kCreateMirror, list);
}

OMSYMAPIERROR OMSYMAPI::CreateCopySnap(_OMSYMAPICreateCopyParamsList& list) {
    return Create(*this, kCreateSnap, list);
}

OMSYMAPIERROR OMSYMAPI::CreateCopyVPSnap(_OMSYMAPICreateCopyParamsList& list) {
    return Create(*this, kCreateVPSnap, list);
}

OMSYMAPIERROR OMSYMAPI::SplitCopyClone(_OMSYMAPISplitCopyParamsList& list) {
    return Activate(*this, kActivateClone, list);
}

OMSYMAPIERROR OMSYMAPI::SplitCopyBCV(_OMSYMAPISplitCopyParamsList& list) {
    return Activate(*this, kActivateMirror, list);
}

OMSYMAPIERROR OMSYMAPI::SplitCopySnap(_OMSYMAPISplitCopyParamsList& list) {
    return Activate(*this, kActivateSnap, list);
}

OMSYMAPIERROR OMSYMAPI::SplitCopyVPSnap(_OMSYMAPISplitCopyParamsList& list) {
    return Activate(*this, kActivateVPSnap, list);
}

OMSYMAPIERROR OMSYMAPI::SplitCopyClone(_OMSYMAPISplitCopyParams& pair) {
    return ActivateOne(*this, kActivateClone, pair);
}

OMSYMAPIERROR OMSYMAPI::SplitCopyBCV(_OMSYMAPISplitCopyParams& pair) {
    return ActivateOne(*this, kActivateMirror, pair);
}

OMSYMAPIERROR OMSYMAPI::SplitCopySnap(_OMSYMAPISplitCopyParams& pair) {
    return ActivateOne(*this, kActivateSnap, pair);
}

OMSYMAPIERROR OMSYMAPI::SplitCopyVPSnap(_OMSYMAPISplitCopyParams& pair) {
    return ActivateOne(*this, kActivateVPSnap, pair);
}
