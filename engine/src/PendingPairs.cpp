// The write-ahead record of the copy pairs a prepare is about to make.
#include "engine/PendingPairs.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>
#include <utility>

#include "OMSYMAPIFunctions.h"
#include "OMSYMAPIUtils.h"
#include "engine/ActiveSnaps.h"
#include "engine/FailureText.h"
#include "host/SnapService.h"

namespace {

constexpr int kPendingService = 2;  // the snap service
const char kPendingTag[] = "OMSYMAPIUtils::PendingPairs";

bool NoService() { return std::getenv("SNAPTEST_LOCAL_MODE") != nullptr; }

std::string PairsText(const std::vector<PendingPair>& pairs) {
    std::string s;
    for (const PendingPair& p : pairs) s += p.sSource + "->" + p.sTarget + " ";
    return s;
}

// The request's first entry names the array.
SMActiveSnapInfo ArrayEntry(const std::string& sSymmId) {
    SMActiveSnapInfo e;
    e.setArrayName(sSymmId);
    e.setStatus(0);
    e.setFlags(0);
    return e;
}

bool ReadPendingPairs(OMSO::SnapInfo* first, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                      std::vector<PendingPair>& pairs) {
    if (NoService()) return true;
    SMActiveSnapInfoMsg msg;
    msg.getActiveSnapInfoList().push_back(ArrayEntry(sSymmId));
    OMMMSnapAPI api(kPendingService);
    if (!api.activeSnapOperation(static_cast<long long>(pOSUtil->getJobId()), SM_ACTIVE_SNAP_LIST_PENDING, msg) && msg.getErrCode() != 0) {
        first->log(2, kPendingTag, "Failed to read the copy pairs recorded for job [%lld] on array [%s]. Error [%d: %s]",
                   static_cast<long long>(pOSUtil->getJobId()), sSymmId.c_str(), static_cast<int>(msg.getErrCode()),
                   msg.getErrString().c_str());
        return false;
    }
    for (auto it = msg.getActiveSnapInfoListBegin(); it != msg.getActiveSnapInfoListEnd(); ++it) {
        if (it->getTargetDevice().empty()) continue;
        pairs.push_back({it->getSourceDevice(), it->getTargetDevice(), it->getSMSnapId(), it->getFlags()});
    }
    return true;
}

// A recorded snap pair is the killed or failed run's to end only in the
// state its creation leaves (created, or still being created): a pair read
// in any other state was activated since, by someone else (the run that
// recorded it never activates what it did not see through), and is left
// alone and dropped from the record; a pair the array no longer holds needs
// nothing. A pair whose state cannot be read stays recorded and the settle
// fails, naming it. The state is read where the library is (not through a
// proxy host, nor on the replica array of an SRDF source, where the
// deletion's own checks stand).
bool EndedByCreationOnly(OMSYMAPI& api, OMSO::SnapInfo* first, const PendingPair& p, std::vector<PendingPair>& kept,
                         std::string& sFailure) {
    if (api.RunsRemotely() || api.m_context.bUseSRDF) return true;
    _OMSYMAPISnapQueryInfo info;
    const unsigned long long nFailuresBefore = LastSymapiCallFailure().nCount;
    const OMSYMAPIERROR eQuery = api.QueryStatusSnap(p.sSource.c_str(), p.sTarget.c_str(), info);
    // No session between the two, or the target in a session of another
    // source: answers this read expects (nothing of this pair to end).
    const bool bNone = eQuery == 1 || (eQuery == 2 && (api.m_nLastError == SYMAPI_C_NO_SNAP_SESSION ||
                                                       api.m_nLastError == SYMAPI_C_TARGET_IN_OTHER_SESSION));
    if (bNone && SymapiCallFailedSince(nFailuresBefore) != nullptr) ForgetSymapiCallFailure();
    if (eQuery == OMSYMAPI_SUCCESS &&
        (info.eState == OMSYMAPI_SNAPSTATE_CREATED || info.eState == OMSYMAPI_SNAPSTATE_CREATE_IN_PROGRESS))
        return true;
    if (eQuery == OMSYMAPI_SUCCESS) {
        first->log(1, kPendingTag, "Recorded pair [%s->%s] is in state [%d], not the one its creation leaves: it was "
                   "activated since by another party and is left alone", p.sSource.c_str(), p.sTarget.c_str(),
                   static_cast<int>(info.eState));
    } else if (bNone) {
        first->log(1, kPendingTag, "Recorded pair [%s->%s] is not on the array: nothing to end", p.sSource.c_str(),
                   p.sTarget.c_str());
    } else {
        kept.push_back(p);
        if (sFailure.empty())
            sFailure = "Failed to read the state of the copy pair [" + p.sSource + "->" + p.sTarget +
                       "] an earlier run of this job recorded (error [" + std::to_string(api.m_nLastError) +
                       "]): it remains recorded";
        first->log(2, kPendingTag, "%s", sFailure.c_str());
    }
    return false;
}

}  // namespace

std::vector<PendingPair> PendingPairsOf(const _OMSYMAPICreateCopyParamsList& list, int nEngineType) {
    std::vector<PendingPair> pairs;
    for (const _OMSYMAPICreateCopyParams& e : list.paramsList)
        if (!e.sTargetDevName.empty())
            pairs.push_back({StdDevName(e.sSourceDevName), StdDevName(e.sTargetDevName), e.SMSnapId, nEngineType});
    return pairs;
}

bool RecordPendingPairs(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                        const std::vector<PendingPair>& pairs) {
    if (ppSnapInfo == nullptr || ppSnapInfo[0] == nullptr || pOSUtil == nullptr) return false;
    OMSO::SnapInfo* first = ppSnapInfo[0];
    if (NoService()) return true;
    SMActiveSnapInfoMsg msg;
    msg.getActiveSnapInfoList().push_back(ArrayEntry(sSymmId));
    for (const PendingPair& p : pairs) {
        SMActiveSnapInfo e = ArrayEntry(sSymmId);
        e.setSMSnapId(p.nSnapId);
        e.setSourceDevice(p.sSource);
        e.setTargetDevice(p.sTarget);
        e.setFlags(p.nEngineType);
        msg.getActiveSnapInfoList().push_back(e);
    }
    OMMMSnapAPI api(kPendingService);
    if (!api.activeSnapOperation(static_cast<long long>(pOSUtil->getJobId()), SM_ACTIVE_SNAP_RECORD_PENDING, msg) && msg.getErrCode() != 0) {
        first->log(2, kPendingTag, "Failed to record the copy pairs [%s] of job [%lld] on array [%s]. Error [%d: %s]",
                   PairsText(pairs).c_str(), static_cast<long long>(pOSUtil->getJobId()), sSymmId.c_str(),
                   static_cast<int>(msg.getErrCode()), msg.getErrString().c_str());
        return false;
    }
    first->log(0, kPendingTag, "Recorded copy pairs [%s] of job [%lld] on array [%s]", PairsText(pairs).c_str(),
               static_cast<long long>(pOSUtil->getJobId()), sSymmId.c_str());
    return true;
}

bool SettlePendingPairs(OMSYMAPI& api, OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil,
                        const std::string& sSymmId, int nEngineType, bool bRemote,
                        const _OMSYMAPICreateCopyParamsList* pBatch, std::vector<PendingPair>& kept,
                        std::string& sFailure) {
    kept.clear();
    if (ppSnapInfo == nullptr || ppSnapInfo[0] == nullptr || pOSUtil == nullptr) return true;
    OMSO::SnapInfo* first = ppSnapInfo[0];
    std::vector<PendingPair> read;
    if (!ReadPendingPairs(first, pOSUtil, sSymmId, read)) {
        sFailure = "Failed to read the copy pairs an earlier run of this job recorded on array [" + sSymmId + "]";
        return false;
    }
    // An activation record is dropped: after this prepare or delete no
    // earlier activation of the job is to be taken up.
    std::vector<PendingPair> recorded;
    for (const PendingPair& p : read)
        if ((p.nEngineType & kActivationRecord) == 0) recorded.push_back(p);
    if (read.empty()) return true;
    if (recorded.empty()) {
        if (RecordPendingPairs(ppSnapInfo, pOSUtil, sSymmId, recorded)) return true;
        sFailure = "Failed to clear the activation record of this job on array [" + sSymmId + "]";
        return false;
    }
    first->log(1, kPendingTag, "Copy pairs [%s] recorded by an earlier run of job [%lld] on array [%s] that did not see "
               "them through", PairsText(recorded).c_str(), static_cast<long long>(pOSUtil->getJobId()), sSymmId.c_str());

    // Targets a snapshot of the catalogue or another job holds are theirs.
    std::list<std::string> inUse;
    if (!GetActiveSnaps(ppSnapInfo, pOSUtil, static_cast<short>(nEngineType), sSymmId, inUse, bRemote, pBatch)) {
        sFailure = "Failed to fetch snapshot information for the copy pairs an earlier run of this job recorded";
        return false;
    }
    const std::set<std::string> held(inUse.begin(), inUse.end());
    const bool bSnap = api.m_context.eSnapshotType == OMSYMAPI_SNAPTYPE_SNAP;
    std::vector<PendingPair> ending;
    _OMSYMAPIDeleteCopyParamsList request;
    for (const PendingPair& p : recorded) {
        if (p.nEngineType != nEngineType) {
            kept.push_back(p);
        } else if (held.count(StdDevName(p.sTarget)) != 0) {
            first->log(1, kPendingTag, "Target [%s] of recorded pair [%s->%s] is held by a snapshot or another job: left "
                       "alone", p.sTarget.c_str(), p.sSource.c_str(), p.sTarget.c_str());
        } else if (!bSnap) {
            first->log(1, kPendingTag, "Recorded pair [%s->%s] is left for target selection to take up", p.sSource.c_str(),
                       p.sTarget.c_str());
        } else if (!EndedByCreationOnly(api, first, p, kept, sFailure)) {
            continue;
        } else {
            ending.push_back(p);
            _OMSYMAPIDeleteCopyParams element;
            element.nSnapInfoIndex = 0;
            element.sSymmId = api.m_context.sSymmId;
            element.sSourceDevName = p.sSource;
            element.sTargetDevName = p.sTarget;
            element.bTerminateSession = true;
            request.paramsList.push_back(element);
        }
    }
    bool bEnded = sFailure.empty();
    if (!ending.empty()) {
        // The deletion counts a pair that is gone, or whose target another
        // source now holds, as deleted: it touches no session but this pair's.
        if (api.DeleteCopy(request) == OMSYMAPI_SUCCESS) {
            first->log(1, kPendingTag, "Ended the copy sessions [%s] an earlier run of this job left on the array",
                       PairsText(ending).c_str());
        } else {
            bEnded = false;
            // A deletion the proxy host gave no answer to may have ended
            // them there: the pairs stay recorded either way.
            const bool bNoAnswer = api.RunsRemotely() && api.m_nLastError != 0;
            sFailure = (sFailure.empty() ? "" : sFailure + "; ") + "Failed to end the copy sessions [" + PairsText(ending) +
                       "] an earlier run of this job left on the array" +
                       (bNoAnswer ? NoAnswerClause(api.m_szErrorText, "they may have been ended there: they stay recorded")
                                  : ": they remain");
            first->log(2, kPendingTag, "%s", sFailure.c_str());
            kept.insert(kept.end(), ending.begin(), ending.end());
        }
    }
    if (!RecordPendingPairs(ppSnapInfo, pOSUtil, sSymmId, kept)) {
        if (bEnded) sFailure = "Failed to record the copy pairs an earlier run of this job left on array [" + sSymmId + "]";
        return false;
    }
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

}  // namespace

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
