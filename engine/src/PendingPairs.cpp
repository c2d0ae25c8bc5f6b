// The write-ahead record of the copy pairs a prepare is about to make.
#include "engine/PendingPairs.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <utility>

#include "OMSYMAPIUtils.h"
#include "PrepareCopyCalls.h"
#include "engine/ActiveSnaps.h"
#include "engine/EngineConstruction.h"
#include "engine/FailureText.h"
#include "host/SnapService.h"

namespace {

constexpr int kPendingService = 2;  // the snap service
const char kPendingTag[] = "OMSYMAPIUtils::PendingPairs";

bool NoService() { return std::getenv("SNAPTEST_LOCAL_MODE") != nullptr; }

std::string PairsText(const std::vector<PendingPair>& pairs) { return PendingPairsText(pairs); }

// The request's first entry names the array.
SMActiveSnapInfo ArrayEntry(const std::string& sSymmId) {
    SMActiveSnapInfo e;
    e.setArrayName(sSymmId);
    e.setStatus(0);
    e.setFlags(0);
    return e;
}

// The snap service's answer to a failed request, for a failure text.
std::string ServiceAnswer(SMActiveSnapInfoMsg& msg) {
    return "the snap service answered [" + std::to_string(msg.getErrCode()) + ": " + msg.getErrString() + "]";
}

// Every job's record, for the rows that speak for the whole host.
constexpr long long kEveryJob = -1;

bool ReadJobPairs(OMSO::SnapInfo* first, long long llJobId, const std::string& sSymmId,
                  std::vector<PendingPair>& pairs, std::string* pWhy) {
    if (NoService()) return true;
    SMActiveSnapInfoMsg msg;
    msg.getActiveSnapInfoList().push_back(ArrayEntry(sSymmId));
    OMMMSnapAPI api(kPendingService);
    if (!api.activeSnapOperation(llJobId, SM_ACTIVE_SNAP_LIST_PENDING, msg) && msg.getErrCode() != 0) {
        first->log(2, kPendingTag, "Failed to read the copy pairs recorded for job [%lld] on array [%s]. Error [%d: %s]",
                   llJobId, sSymmId.c_str(), static_cast<int>(msg.getErrCode()), msg.getErrString().c_str());
        if (pWhy != nullptr) *pWhy = ServiceAnswer(msg);
        return false;
    }
    for (auto it = msg.getActiveSnapInfoListBegin(); it != msg.getActiveSnapInfoListEnd(); ++it) {
        if (it->getTargetDevice().empty()) continue;
        const int nFlags = it->getFlags();
        const bool bCreation = (nFlags & kActivationRecord) == 0;
        PendingPair p{it->getSourceDevice(), it->getTargetDevice(), it->getSMSnapId(),
                      bCreation ? nFlags & ~(kMadeMark | kLeftMark | kEndSentMark | kEndedMark) : nFlags,
                      bCreation && (nFlags & kMadeMark) != 0};
        p.bLeft = bCreation && (nFlags & kLeftMark) != 0;
        p.bEndSent = bCreation && (nFlags & kEndSentMark) != 0;
        p.bEnded = bCreation && (nFlags & kEndedMark) != 0;
        pairs.push_back(p);
    }
    return true;
}

// A job's own record needs a job id the catalogue does not read as "every
// job" (below 0): such a job would settle, and rewrite, every job's pairs.
bool OwnJobId(OMSO::SnapInfo* first, OMSO::OMOSUtil* pOSUtil, std::string* pWhy) {
    const long long llJobId = static_cast<long long>(pOSUtil->getJobId());
    if (llJobId >= 0) return true;
    const std::string sWhy = "the job id [" + std::to_string(llJobId) +
                             "] is below 0, which the host's catalogue reads as every job's";
    first->log(2, kPendingTag, "Failed to read or record the copy pairs of this job: %s", sWhy.c_str());
    if (pWhy != nullptr) *pWhy = sWhy;
    return false;
}

bool ReadPendingPairs(OMSO::SnapInfo* first, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                      std::vector<PendingPair>& pairs, std::string* pWhy = nullptr) {
    if (!NoService() && !OwnJobId(first, pOSUtil, pWhy)) return false;
    return ReadJobPairs(first, static_cast<long long>(pOSUtil->getJobId()), sSymmId, pairs, pWhy);
}

// The element of a settle's deletion answer for a pair (its device names
// read as numbers), null when there is none: the answer may come from a
// proxy host and is matched, never indexed.
const _OMSYMAPIDeleteCopyParams* AnswerFor(const _OMSYMAPIDeleteCopyParamsList& answer, const PendingPair& p) {
    for (const _OMSYMAPIDeleteCopyParams& e : answer.paramsList)
        if (StdDevName(e.sSourceDevName) == StdDevName(p.sSource) && StdDevName(e.sTargetDevName) == StdDevName(p.sTarget))
            return &e;
    return nullptr;
}

// The host commands that end or forget a recorded pair whose maker the
// settle cannot show, once the user has checked whose it is.
std::string ClaimText(long long llJobId, const std::string& sSymmId) {
    const std::string sArgs = std::to_string(llJobId) + " --array " + sSymmId;
    return "once you have checked that no other host or job made them, run [snaphost catalog claim " + sArgs +
           "] (or one with --target) so that this job's next prepare or delete ends them, or, when another host "
           "or job made them, [snaphost catalog forget " + sArgs + "] to drop them from this job's record (their "
           "sessions stay on the array, that host's or job's to end)";
}

}  // namespace

std::string PendingPairsText(const std::vector<PendingPair>& pairs) {
    std::string s;
    for (const PendingPair& p : pairs) s += p.sSource + "->" + p.sTarget + " ";
    return s;
}

std::vector<PendingPair> PendingPairsOf(const _OMSYMAPICreateCopyParamsList& list, int nEngineType, bool bRemote) {
    std::vector<PendingPair> pairs;
    for (const _OMSYMAPICreateCopyParams& e : list.paramsList) {
        const std::string& sSource = bRemote ? e.sRemoteSymDevName : e.sSourceDevName;
        if (!e.sTargetDevName.empty() && !sSource.empty())
            pairs.push_back({StdDevName(sSource), StdDevName(e.sTargetDevName), e.SMSnapId, nEngineType});
    }
    return pairs;
}

bool RecordPendingPairs(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                        const std::vector<PendingPair>& pairs, std::string* pWhy) {
    if (ppSnapInfo == nullptr || ppSnapInfo[0] == nullptr || pOSUtil == nullptr) return false;
    OMSO::SnapInfo* first = ppSnapInfo[0];
    if (NoService()) return true;
    if (!OwnJobId(first, pOSUtil, pWhy)) return false;
    SMActiveSnapInfoMsg msg;
    msg.getActiveSnapInfoList().push_back(ArrayEntry(sSymmId));
    for (const PendingPair& p : pairs) {
        SMActiveSnapInfo e = ArrayEntry(sSymmId);
        e.setSMSnapId(p.nSnapId);
        e.setSourceDevice(p.sSource);
        e.setTargetDevice(p.sTarget);
        e.setFlags(p.nEngineType | (p.bMade ? kMadeMark : 0) | (p.bLeft ? kLeftMark : 0) |
                   (p.bEndSent ? kEndSentMark : 0) | (p.bEnded ? kEndedMark : 0));
        msg.getActiveSnapInfoList().push_back(e);
    }
    OMMMSnapAPI api(kPendingService);
    if (!api.activeSnapOperation(static_cast<long long>(pOSUtil->getJobId()), SM_ACTIVE_SNAP_RECORD_PENDING, msg) && msg.getErrCode() != 0) {
        first->log(2, kPendingTag, "Failed to record the copy pairs [%s] of job [%lld] on array [%s]. Error [%d: %s]",
                   PairsText(pairs).c_str(), static_cast<long long>(pOSUtil->getJobId()), sSymmId.c_str(),
                   static_cast<int>(msg.getErrCode()), msg.getErrString().c_str());
        if (pWhy != nullptr) *pWhy = ServiceAnswer(msg);
        return false;
    }
    first->log(0, kPendingTag, "Recorded copy pairs [%s] of job [%lld] on array [%s]", PairsText(pairs).c_str(),
               static_cast<long long>(pOSUtil->getJobId()), sSymmId.c_str());
    return true;
}

bool SettlePendingPairs(OMSYMAPI& api, OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil,
                        const std::string& sSymmId, int nEngineType, std::vector<PendingPair>& kept,
                        std::string& sFailure, const std::function<OMSYMAPI*()>& pEnder,
                        std::vector<PendingPair>* pActivated, std::vector<PendingPair>* pEnded) {
    kept.clear();
    if (pActivated != nullptr) pActivated->clear();
    if (pEnded != nullptr) pEnded->clear();
    if (ppSnapInfo == nullptr || ppSnapInfo[0] == nullptr || pOSUtil == nullptr) return true;
    OMSO::SnapInfo* first = ppSnapInfo[0];
    std::vector<PendingPair> read;
    std::string sWhy;
    if (!ReadPendingPairs(first, pOSUtil, sSymmId, read, &sWhy)) {
        sFailure = "Failed to read the copy pairs an earlier run of this job recorded on array [" + sSymmId + "]: " + sWhy;
        return false;
    }
    // An activation record is dropped: after this prepare or delete no
    // earlier activation of the job is to be taken up.
    std::vector<PendingPair> recorded;
    for (const PendingPair& p : read)
        if ((p.nEngineType & kActivationRecord) == 0) recorded.push_back(p);
    if (read.empty()) return true;
    if (recorded.empty()) {
        if (RecordPendingPairs(ppSnapInfo, pOSUtil, sSymmId, recorded, &sWhy)) return true;
        sFailure = "Failed to clear the activation record of this job on array [" + sSymmId + "]: " + sWhy;
        return false;
    }
    first->log(1, kPendingTag, "Copy pairs [%s] recorded by job [%lld] on array [%s]", PairsText(recorded).c_str(),
               static_cast<long long>(pOSUtil->getJobId()), sSymmId.c_str());

    // Targets a snapshot of the catalogue (this job's too) or another job
    // holds are theirs: their pairs leave the record.
    std::set<std::string> held;
    if (!HeldTargets(ppSnapInfo, pOSUtil, static_cast<short>(nEngineType), sSymmId, held)) {
        sFailure = "Failed to fetch snapshot information for the copy pairs an earlier run of this job recorded";
        return false;
    }
    int nSnapshotType = 0;
    // Snap and VP snap pairs are ended (when still as their creation left
    // them): an activated one is no target selection's to take up.
    const bool bSnap = SnapshotTypeOfEngine(nEngineType, nSnapshotType) &&
                       (nSnapshotType == OMSYMAPI_SNAPTYPE_SNAP || nSnapshotType == OMSYMAPI_SNAPTYPE_VPSNAP);
    // Only a pair this job's own creation call is known to have made is
    // ended; one whose call's outcome is unknown may be another host's or
    // job's by now, and is only read.
    std::vector<PendingPair> ending, unproven;
    for (PendingPair p : recorded) {
        const bool bHeld = held.count(StdDevName(p.sTarget)) != 0;
        if (p.bEnded) {
            // Its end was seen through by a delete whose host has not
            // recorded it yet: no session, the host's to drop.
            kept.push_back(p);
        } else if (p.bEndSent) {
            // Its end was sent by a run that did not see it through: the
            // pair at that place, held or not, is no longer proven this
            // job's. It is read, never ended.
            unproven.push_back(p);
        } else if (p.bLeft && bHeld) {
            first->log(1, kPendingTag, "Target [%s] of the session [%s->%s] this host left is held by a snapshot or "
                       "another job: it leaves the record", p.sTarget.c_str(), p.sSource.c_str(), p.sTarget.c_str());
        } else if (p.bLeft || p.nEngineType != nEngineType) {
            kept.push_back(p);
        } else if (bHeld) {
            first->log(1, kPendingTag, "Target [%s] of recorded pair [%s->%s] is held by a snapshot or another job: it "
                       "leaves the record", p.sTarget.c_str(), p.sSource.c_str(), p.sTarget.c_str());
        } else if (!bSnap && p.bMade) {
            // This job's own clone or mirror pair: the session is this
            // host's to take up.
            first->log(1, kPendingTag, "Recorded pair [%s->%s] is left for target selection to take up", p.sSource.c_str(),
                       p.sTarget.c_str());
            p.bMade = false;
            p.bLeft = true;
            kept.push_back(p);
        } else if (!bSnap) {
            // Its maker is not shown: nothing takes it up, nothing ends it.
            first->log(1, kPendingTag, "Recorded pair [%s->%s] stays recorded and is taken up by nothing: nothing "
                       "shows that this job made it (another host or job may have made it since); once you have "
                       "checked that it is this job's, run [snaphost catalog claim %lld --array %s --target %s] so "
                       "that the next prepare of its source takes it up", p.sSource.c_str(), p.sTarget.c_str(),
                       static_cast<long long>(pOSUtil->getJobId()), sSymmId.c_str(), p.sTarget.c_str());
            kept.push_back(p);
        } else {
            (p.bMade ? ending : unproven).push_back(p);
        }
    }
    bool bEnded = true;
    std::vector<PendingPair> ended, sentBefore;
    // The engine of the array the record is on (an SRDF partner's own, not
    // the one that reaches it through the link, whose deletion names the
    // pairs by the local source).
    OMSYMAPI* pEnd = (ending.empty() && unproven.empty()) || !pEnder ? &api : pEnder();
    if (!ending.empty() && pEnd == nullptr) {
        bEnded = false;
        sFailure = "Failed to end the copy sessions [" + PairsText(ending) +
                   "] an earlier run of this job left on array [" + sSymmId +
                   "]: no session to that array could be opened; they remain";
        first->log(2, kPendingTag, "%s", sFailure.c_str());
        kept.insert(kept.end(), ending.begin(), ending.end());
    } else if (!ending.empty() && !RecordEndsSent(ppSnapInfo, pOSUtil, sSymmId, ending, nEngineType, sentBefore, &sWhy)) {
        // Nothing is ended unless the record says first that its end is
        // sent: a run that dies after the call must not leave a mark that
        // proves the pair now at that place this job's.
        bEnded = false;
        sFailure = "Failed to record that the ends of the copy sessions [" + PairsText(ending) +
                   "] an earlier run of this job left on array [" + sSymmId + "] are about to be sent: " + sWhy +
                   "; nothing was ended, they remain";
        first->log(2, kPendingTag, "%s", sFailure.c_str());
        kept.insert(kept.end(), ending.begin(), ending.end());
    } else if (!ending.empty()) {
        // The deletion reads each pair's state and ends only one its
        // creation left (on the proxy host too). Through the SRDF link the
        // state is not read: the deletion's own checks stand.
        _OMSYMAPIDeleteCopyParamsList request;
        for (const PendingPair& p : ending) {
            _OMSYMAPIDeleteCopyParams element;
            element.nSnapInfoIndex = 0;
            element.sSymmId = pEnd->m_context.sSymmId;
            element.sSourceDevName = p.sSource;
            element.sTargetDevName = p.sTarget;
            element.bTerminateSession = true;
            element.bReserveField1 = !pEnd->m_context.bUseSRDF;
            request.paramsList.push_back(element);
        }
        OMSYMAPI& end = *pEnd;
        // The deletion counts a pair that is gone, or whose target another
        // source now holds, as deleted: it touches no session but this pair's.
        if (end.DeleteCopy(request) == OMSYMAPI_SUCCESS) {
            for (const PendingPair& p : ending) {
                const _OMSYMAPIDeleteCopyParams* pAnswer = AnswerFor(request, p);
                const int nOutcome = pAnswer != nullptr ? pAnswer->nReserveField1 : -1;
                // Through the SRDF link the end is not guarded (not judged).
                if (nOutcome == OMSYMAPI_GUARDED_CREATED ||
                    (nOutcome == OMSYMAPI_GUARDED_NOT_JUDGED && end.m_context.bUseSRDF)) {
                    ended.push_back(p);
                } else if (nOutcome == OMSYMAPI_GUARDED_NOT_JUDGED) {
                    // Not judged: a proxy host that does not read the guard
                    // (an earlier version) ended the pair whatever its state,
                    // an activated copy too. Nothing proves what it ended:
                    // the pair stays recorded and the settle fails saying so.
                    kept.push_back(p);
                    bEnded = false;
                    sFailure += (sFailure.empty() ? "" : "; ") + std::string("The proxy host [") +
                                end.m_snapConfig.sSymmRemoteMA + "] did not guard the end of the copy pair [" +
                                p.sSource + "->" + p.sTarget + "] an earlier run of this job recorded (a proxy of an "
                                "earlier version ends a pair whatever its state): it may have ended it even if it was "
                                "activated since; the pair remains recorded until a proxy host that guards the end "
                                "finds it gone, or until [snaphost catalog forget " +
                                std::to_string(static_cast<long long>(pOSUtil->getJobId())) + " --array " + sSymmId +
                                " --target " + p.sTarget + "] drops it from this job's record once you have checked "
                                "that it is gone (or another host's or job's)";
                } else if (nOutcome == OMSYMAPI_GUARDED_ACTIVATED) {
                    // This job made it: activated since, it is a snapshot
                    // its host did not catalogue, recorded until a delete
                    // ends it.
                    first->log(1, kPendingTag, "Recorded pair [%s->%s] was activated since: it is left "
                               "alone and stays recorded", p.sSource.c_str(), p.sTarget.c_str());
                    kept.push_back(p);
                    if (pActivated != nullptr) pActivated->push_back(p);
                } else if (nOutcome == OMSYMAPI_GUARDED_NO_SESSION) {
                    first->log(1, kPendingTag, "Recorded pair [%s->%s] is not on the array: nothing to end",
                               p.sSource.c_str(), p.sTarget.c_str());
                } else if (nOutcome == OMSYMAPI_GUARDED_UNREAD &&
                           pAnswer->nReserveField2 == SYMAPI_C_DEVICE_NOT_FOUND) {
                    // The array knows no such device (removed since, or a
                    // name in a form it does not take): the pair stays
                    // recorded, but does not hold up the job for good.
                    kept.push_back(p);
                    first->log(2, kPendingTag, "Recorded pair [%s->%s] names a device the array does not know (error "
                               "[%d]): it remains recorded and is left alone", p.sSource.c_str(), p.sTarget.c_str(),
                               static_cast<int>(pAnswer->nReserveField2));
                } else {
                    // Its state could not be read, or the answer names no
                    // outcome for it: it stays recorded.
                    kept.push_back(p);
                    bEnded = false;
                    const std::string sCode = nOutcome == OMSYMAPI_GUARDED_UNREAD
                                                  ? " (error [" + std::to_string(pAnswer->nReserveField2) + "])"
                                                  : "";
                    sFailure += (sFailure.empty() ? "" : "; ") + std::string("Failed to read the state of the copy pair [") +
                                p.sSource + "->" + p.sTarget + "] an earlier run of this job recorded" + sCode +
                                ": it remains recorded";
                }
            }
            if (!ended.empty())
                first->log(1, kPendingTag, "Ended the copy sessions [%s] an earlier run of this job left on the array",
                           PairsText(ended).c_str());
            if (!bEnded) first->log(2, kPendingTag, "%s", sFailure.c_str());
        } else {
            bEnded = false;
            // A deletion the proxy host gave no answer to may have ended
            // them there: the pairs stay recorded either way.
            const bool bNoAnswer = end.RunsRemotely() && end.m_nLastError != 0;
            sFailure = "Failed to end the copy sessions [" + PairsText(ending) +
                       "] an earlier run of this job left on the array" +
                       (bNoAnswer ? NoAnswerClause(end.m_szErrorText, "they may have been ended there: they stay recorded")
                                  : ": they remain");
            first->log(2, kPendingTag, "%s", sFailure.c_str());
            // Without an answer the end may have gone through: the pairs stay
            // recorded with the end sent. Refused, they are as they were.
            for (PendingPair p : ending) {
                p.bEndSent = bNoAnswer;
                kept.push_back(p);
            }
        }
    }
    // A pair whose maker is unknown is read, never ended: gone, it leaves
    // the record; held by the array (or unread), it is left to the user.
    std::vector<PendingPair> left, leftSent;
    for (const PendingPair& p : unproven) {
        _OMSYMAPIDeleteCopyParams element;
        element.sSourceDevName = p.sSource;
        element.sTargetDevName = p.sTarget;
        const int nOutcome = pEnd != nullptr ? pEnd->ReadGuardedPair(element) : OMSYMAPI_GUARDED_UNREAD;
        if (nOutcome == OMSYMAPI_GUARDED_NO_SESSION) {
            first->log(1, kPendingTag, "Recorded pair [%s->%s] is not on the array: it leaves the record",
                       p.sSource.c_str(), p.sTarget.c_str());
            continue;
        }
        kept.push_back(p);
        if (nOutcome == OMSYMAPI_GUARDED_UNREAD && element.nReserveField2 == SYMAPI_C_DEVICE_NOT_FOUND) continue;
        (p.bEndSent ? leftSent : left).push_back(p);
    }
    // Pairs read on the array (or unread) that nothing shows are this job's:
    // left alone, recorded, and named with the way out.
    const auto leaveAlone = [&](const std::vector<PendingPair>& pairs, const std::string& sWhy) {
        if (pairs.empty()) return;
        bEnded = false;
        const std::string sText = "Copy pairs [" + PairsText(pairs) + "] " + sWhy + " they are left alone and stay "
                                  "recorded; " + ClaimText(static_cast<long long>(pOSUtil->getJobId()), sSymmId);
        first->log(2, kPendingTag, "%s", sText.c_str());
        sFailure += (sFailure.empty() ? "" : "; ") + sText;
    };
    leaveAlone(leftSent, "whose end an earlier run of this job sent on array [" + sSymmId +
                             "] without seeing it through are on the array or could not be read: the end may have "
                             "gone through and another host or job may have made them again since, so nothing shows "
                             "that they are this job's;");
    leaveAlone(left, "an earlier run of this job recorded on array [" + sSymmId +
                         "] are on the array or could not be read, and nothing shows that this job made them (the run "
                         "ended between its creation call and its mark; another host or job may have made them "
                         "since):");
    if (pEnded != nullptr) *pEnded = ended;
    // A failure says which of the pairs were ended before it.
    const std::string sEnded =
        ended.empty() ? "" : "; the copy sessions [" + PairsText(ended) + "] it left were ended";
    if (!RecordPendingPairs(ppSnapInfo, pOSUtil, sSymmId, kept, &sWhy)) {
        const std::string sText =
            "Failed to record the copy pairs an earlier run of this job left on array [" + sSymmId + "]: " + sWhy;
        sFailure = (bEnded ? sText : sFailure + "; " + sText) + sEnded;
        return false;
    }
    if (!bEnded) sFailure += sEnded;
    return bEnded;
}

namespace {

std::set<std::pair<std::string, std::string>> PairSet(const std::vector<PendingPair>& pairs) {
    std::set<std::pair<std::string, std::string>> set;
    for (const PendingPair& p : pairs) set.insert({StdDevName(p.sSource), StdDevName(p.sTarget)});
    return set;
}

// Writes the job's record on sSymmId: the creation pairs kept as they are,
// the activation pairs (flagged, with the time) after them.
bool WriteRecord(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                 const std::vector<PendingPair>& creation, const std::vector<PendingPair>& activation,
                 long long nRecordedAt) {
    std::vector<PendingPair> all = creation;
    for (PendingPair p : activation) {
        p.nSnapId = static_cast<int>(nRecordedAt);
        p.nEngineType = kActivationRecord;
        all.push_back(p);
    }
    return RecordPendingPairs(ppSnapInfo, pOSUtil, sSymmId, all);
}

bool ReadRecord(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                std::vector<PendingPair>& creation, std::vector<PendingPair>& activation) {
    if (ppSnapInfo == nullptr || ppSnapInfo[0] == nullptr || pOSUtil == nullptr) return false;
    std::vector<PendingPair> read;
    if (!ReadPendingPairs(ppSnapInfo[0], pOSUtil, sSymmId, read)) return false;
    for (const PendingPair& p : read) ((p.nEngineType & kActivationRecord) != 0 ? activation : creation).push_back(p);
    return true;
}

// Writes the job's record with each pair of `pairs` as one creation row of
// its own, flagged by `flag` (left, ended), in place of the creation rows
// that named it; the activation rows are written back as read.
bool RecordFlaggedRows(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                       std::vector<PendingPair> creation, const std::vector<PendingPair>& activation,
                       const std::set<std::pair<std::string, std::string>>& pairs, int nEngineType,
                       bool PendingPair::*flag) {
    creation.erase(std::remove_if(creation.begin(), creation.end(),
                                  [&](const PendingPair& p) {
                                      return pairs.count({StdDevName(p.sSource), StdDevName(p.sTarget)}) != 0;
                                  }),
                   creation.end());
    for (const auto& [sSource, sTarget] : pairs) {
        PendingPair p{sSource, sTarget, 0, nEngineType};
        p.*flag = true;
        creation.push_back(p);
    }
    creation.insert(creation.end(), activation.begin(), activation.end());
    return RecordPendingPairs(ppSnapInfo, pOSUtil, sSymmId, creation);
}

}  // namespace

bool LeaveRecordedPairs(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                        const std::vector<PendingPair>& pairs, int nEngineType) {
    if (pairs.empty() || NoService()) return true;
    std::vector<PendingPair> creation, activation;
    if (!ReadRecord(ppSnapInfo, pOSUtil, sSymmId, creation, activation)) return false;
    auto leaving = PairSet(pairs);
    // A pair another job's record on this host names is that job's (it took
    // the session up, or is about to make it): a left row of this job would
    // let this job's next prepare take it up from under it. Another job's
    // rows are every job's rows less this job's own, counted per pair.
    std::vector<PendingPair> everyJob;
    if (!ReadJobPairs(ppSnapInfo[0], kEveryJob, sSymmId, everyJob, nullptr)) return false;
    std::map<std::pair<std::string, std::string>, int> rows;
    // (A row of an ended pair names no session.)
    for (const PendingPair& p : everyJob)
        if (!p.bEnded) ++rows[{StdDevName(p.sSource), StdDevName(p.sTarget)}];
    for (const PendingPair& p : creation)
        if (!p.bEnded) --rows[{StdDevName(p.sSource), StdDevName(p.sTarget)}];
    for (const PendingPair& p : activation) --rows[{StdDevName(p.sSource), StdDevName(p.sTarget)}];
    for (auto it = leaving.begin(); it != leaving.end();) {
        if (rows[*it] > 0) {
            ppSnapInfo[0]->log(1, kPendingTag, "Copy session [%s->%s] is named by another job's record on this host: "
                               "it is that job's, and is not recorded as one this job left", it->first.c_str(),
                               it->second.c_str());
            it = leaving.erase(it);
        } else {
            ++it;
        }
    }
    return RecordFlaggedRows(ppSnapInfo, pOSUtil, sSymmId, std::move(creation), activation, leaving, nEngineType,
                             &PendingPair::bLeft);
}

bool ReadLeftSessions(OMSO::SnapInfo* first, const std::string& sSymmId,
                      std::set<std::pair<std::string, std::string>>& left, std::string* pWhy) {
    if (first == nullptr) return false;
    std::vector<PendingPair> read;
    if (!ReadJobPairs(first, kEveryJob, sSymmId, read, pWhy)) return false;
    for (const PendingPair& p : read)
        if (p.bLeft) left.insert({StdDevName(p.sSource), StdDevName(p.sTarget)});
    return true;
}

bool TakesUpUnprovenSession(const _OMSYMAPICreateCopyParams& element, bool bRemote,
                            const std::set<std::pair<std::string, std::string>>& left) {
    // Selection writes a copy state only when it takes up a spouse; a free
    // device gets 0 (a snap spouse keeps 0 too: its creation is always sent
    // and fails on an existing session).
    const bool bSpouse = element.eCopyDevSnapState != static_cast<OMSYMAPISnapState>(0) ||
                         element.eCopyDevBCVState != static_cast<OMSYMAPIBCVState>(0);
    if (!bSpouse || element.sTargetDevName.empty()) return false;
    const std::string& sSource = bRemote ? element.sRemoteSymDevName : element.sSourceDevName;
    return left.count({StdDevName(sSource), StdDevName(element.sTargetDevName)}) == 0;
}

bool PassOverUnprovenSessions(OMSO::SnapInfo* first, long long llJobId, const std::string& sSymmId, bool bRemote,
                              bool bPairsMayBeMade, _OMSYMAPICreateCopyParamsList& list,
                              std::vector<PendingPair>& passedOver, std::string& sWhy) {
    if (!bPairsMayBeMade || NoService()) return true;
    const std::set<std::pair<std::string, std::string>> none;
    bool bAny = false;
    for (const auto& e : list.paramsList) bAny = bAny || TakesUpUnprovenSession(e, bRemote, none);
    if (!bAny) return true;
    std::set<std::pair<std::string, std::string>> left;
    if (!ReadLeftSessions(first, sSymmId, left, &sWhy)) return false;
    for (auto& e : list.paramsList) {
        if (!TakesUpUnprovenSession(e, bRemote, left)) continue;
        const std::string& sSource = bRemote ? e.sRemoteSymDevName : e.sSourceDevName;
        first->log(1, kPendingTag, "Spouse device [%s] of source [%s] is passed over: nothing shows that this host "
                   "left its session for reuse (another host or job may have made it); [%s] records it as this "
                   "host's", e.sTargetDevName.c_str(), sSource.c_str(),
                   AdoptText(llJobId, sSymmId, StdDevName(sSource), StdDevName(e.sTargetDevName)).c_str());
        passedOver.push_back({StdDevName(sSource), StdDevName(e.sTargetDevName), e.SMSnapId});
        ReturnToSelection(e);
    }
    return true;
}

bool RecordedUnmarked(const std::vector<PendingPair>& earlier, const PendingPair& pair) {
    return std::any_of(earlier.begin(), earlier.end(), [&](const PendingPair& r) {
        return !r.bMade && !r.bLeft && !r.bEnded && StdDevName(r.sSource) == StdDevName(pair.sSource) &&
               StdDevName(r.sTarget) == StdDevName(pair.sTarget);
    });
}

std::string PassedOverText(long long llJobId, const std::string& sSymmId, const std::vector<PendingPair>& passedOver,
                           const std::vector<PendingPair>& earlier) {
    if (passedOver.empty()) return "";
    // A pair an earlier run of this job recorded before a creation whose
    // outcome it never learnt is claimed (all of them at once); any other
    // is adopted.
    std::vector<PendingPair> unmarked, other;
    for (const PendingPair& p : passedOver) {
        (RecordedUnmarked(earlier, p) ? unmarked : other).push_back(p);
    }
    std::string sText = "; the copy sessions [" + PendingPairsText(passedOver) +
                        "] on the array were not taken up: nothing shows that this host left them for reuse "
                        "(another host or job may have made them)";
    if (!unmarked.empty())
        sText += "; [" + PendingPairsText(unmarked) + "] this job recorded before a creation call whose end it did "
                 "not see: once you have checked that it made them, run [snaphost catalog claim " +
                 std::to_string(llJobId) + " --array " + sSymmId + "] and prepare again";
    if (!other.empty()) {
        std::string sAdopt;
        for (const PendingPair& p : other)
            sAdopt += (sAdopt.empty() ? "[" : ", [") + AdoptText(llJobId, sSymmId, p.sSource, p.sTarget) + "]";
        // A session handed over from the host whose delete left it leaves
        // that host's record first: that host takes up what its record
        // names, another host's snapped copy included. (Named before the
        // adoption, in the order they are run.)
        std::string sForget;
        for (const PendingPair& p : other)
            sForget += (sForget.empty() ? "[" : ", [") + std::string("snaphost catalog forget JOB --array ") + sSymmId +
                       " --target " + p.sTarget + "]";
        sText += "; once you have checked that one of [" + PendingPairsText(other) + "] is this host's (one another "
                 "host's delete left: first drop it from that host's record with " + sForget + " there, JOB the job "
                 "that [snaphost catalog pending] there names with it, or that host takes it up again; that forget "
                 "refuses while a snapshot of that host holds the pair, which is then that host's copy again and is "
                 "not to be adopted), run " + sAdopt + " for it, only after that forget succeeded, and prepare again";
    }
    return sText;
}

std::string AdoptText(long long llJobId, const std::string& sSymmId, const std::string& sSource,
                      const std::string& sTarget) {
    return "snaphost catalog adopt " + std::to_string(llJobId) + " --array " + sSymmId + " --source " + sSource +
           " --target " + sTarget;
}

bool SamePairs(const std::vector<PendingPair>& a, const std::vector<PendingPair>& b) {
    return !a.empty() && PairSet(a) == PairSet(b);
}

std::string RecordTimeText(long long nRecordedAt) {
    const std::time_t t = static_cast<std::time_t>(nRecordedAt);
    std::tm tm{};
    char szText[64] = "";
    if (gmtime_r(&t, &tm) == nullptr || std::strftime(szText, sizeof szText, "%Y-%m-%d %H:%M:%S UTC", &tm) == 0)
        return std::to_string(nRecordedAt);
    return szText;
}

bool RecordActivation(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                      const std::vector<PendingPair>& pairs, ActivationRecord& earlier) {
    earlier = ActivationRecord();
    if (ppSnapInfo == nullptr || ppSnapInfo[0] == nullptr || pOSUtil == nullptr) return false;
    if (NoService()) return true;
    std::vector<PendingPair> creation, activation;
    if (!ReadRecord(ppSnapInfo, pOSUtil, sSymmId, creation, activation)) return false;
    if (SamePairs(activation, pairs)) {
        earlier.bNamesPairs = true;
        earlier.nRecordedAt = activation.front().nSnapId;
        ppSnapInfo[0]->log(1, kPendingTag, "Copy pairs [%s] of job [%lld] on array [%s] were recorded before their "
                           "activation at [%s] by an earlier snap that did not see it through",
                           PairsText(pairs).c_str(), static_cast<long long>(pOSUtil->getJobId()), sSymmId.c_str(),
                           RecordTimeText(earlier.nRecordedAt).c_str());
        return true;
    }
    return WriteRecord(ppSnapInfo, pOSUtil, sSymmId, creation, pairs, static_cast<long long>(std::time(nullptr)));
}

bool ClearActivation(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId) {
    if (ppSnapInfo == nullptr || ppSnapInfo[0] == nullptr || pOSUtil == nullptr) return false;
    if (NoService()) return true;
    std::vector<PendingPair> creation, activation;
    if (!ReadRecord(ppSnapInfo, pOSUtil, sSymmId, creation, activation)) return false;
    if (activation.empty()) return true;
    return WriteRecord(ppSnapInfo, pOSUtil, sSymmId, creation, {}, 0);
}

bool DropRecordedPairs(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                       const std::vector<PendingPair>& pairs) {
    if (pairs.empty() || NoService()) return true;
    std::vector<PendingPair> creation, activation;
    if (!ReadRecord(ppSnapInfo, pOSUtil, sSymmId, creation, activation)) return false;
    const auto dropped = PairSet(pairs);
    const std::size_t nBefore = creation.size();
    creation.erase(std::remove_if(creation.begin(), creation.end(),
                                  [&](const PendingPair& p) {
                                      return dropped.count({StdDevName(p.sSource), StdDevName(p.sTarget)}) != 0;
                                  }),
                   creation.end());
    if (creation.size() == nBefore) return true;
    // The activation rows are written back as read (flags and time).
    creation.insert(creation.end(), activation.begin(), activation.end());
    return RecordPendingPairs(ppSnapInfo, pOSUtil, sSymmId, creation);
}

bool RecordEndsSent(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                    const std::vector<PendingPair>& pairs, int nEngineType, std::vector<PendingPair>& before,
                    std::string* pWhy) {
    before.clear();
    if (pairs.empty() || NoService()) return true;
    if (ppSnapInfo == nullptr || ppSnapInfo[0] == nullptr || pOSUtil == nullptr) return false;
    std::vector<PendingPair> read;
    if (!ReadPendingPairs(ppSnapInfo[0], pOSUtil, sSymmId, read, pWhy)) return false;
    const auto sending = PairSet(pairs);
    std::vector<PendingPair> record;
    for (const PendingPair& p : read) {
        const bool bCreation = (p.nEngineType & kActivationRecord) == 0;
        if (bCreation && sending.count({StdDevName(p.sSource), StdDevName(p.sTarget)}) != 0)
            before.push_back(p);
        else
            record.push_back(p);
    }
    for (const auto& [sSource, sTarget] : sending) {
        PendingPair p{sSource, sTarget, 0, nEngineType};
        p.bEndSent = true;
        record.push_back(p);
    }
    return RecordPendingPairs(ppSnapInfo, pOSUtil, sSymmId, record, pWhy);
}

bool RecordEndsRefused(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                       const std::vector<PendingPair>& pairs, const std::vector<PendingPair>& before) {
    if (pairs.empty() || NoService()) return true;
    std::vector<PendingPair> creation, activation;
    if (!ReadRecord(ppSnapInfo, pOSUtil, sSymmId, creation, activation)) return false;
    const auto refused = PairSet(pairs);
    const auto named = [&](const PendingPair& p) { return refused.count({StdDevName(p.sSource), StdDevName(p.sTarget)}) != 0; };
    creation.erase(std::remove_if(creation.begin(), creation.end(),
                                  [&](const PendingPair& p) { return p.bEndSent && named(p); }),
                   creation.end());
    for (const PendingPair& p : before)
        if (named(p)) creation.push_back(p);
    creation.insert(creation.end(), activation.begin(), activation.end());
    return RecordPendingPairs(ppSnapInfo, pOSUtil, sSymmId, creation);
}

bool ReadEndsSent(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                  std::vector<PendingPair>& endsSent) {
    endsSent.clear();
    if (NoService()) return true;
    std::vector<PendingPair> creation, activation;
    if (!ReadRecord(ppSnapInfo, pOSUtil, sSymmId, creation, activation)) return false;
    for (const PendingPair& p : creation)
        if (p.bEndSent || p.bEnded) endsSent.push_back(p);
    return true;
}

bool RecordPairsEnded(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                      const std::vector<PendingPair>& pairs, int nEngineType) {
    if (pairs.empty() || NoService()) return true;
    std::vector<PendingPair> creation, activation;
    if (!ReadRecord(ppSnapInfo, pOSUtil, sSymmId, creation, activation)) return false;
    return RecordFlaggedRows(ppSnapInfo, pOSUtil, sSymmId, std::move(creation), activation, PairSet(pairs), nEngineType,
                             &PendingPair::bEnded);
}
