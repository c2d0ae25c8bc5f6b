// The delete call: ends the copy sessions of the batch array by array (in
// ascending order of array id), each array with an engine object of its own.
// A batch request per array is tried first; when it cannot be used or fails,
// every session of that array is deleted on its own.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "OMSYMAPI.h"
#include "OMSYMAPIUtils.h"
#include "engine/BatchIdentifiers.h"
#include "engine/DescriptorText.h"
#include "engine/EngineConstruction.h"
#include "engine/FailureText.h"
#include "engine/PendingPairs.h"
#include "engine/SnapEngineTypes.h"
#include "engine/SnapIdentifiers.h"
#include "engine/SnapWorkflows.h"

namespace {

// Flag of a test clone; with a real identifier the session is terminated.
constexpr int kTestCloneFlag = 0x10000;

struct ArrayWork {
    _OMSYMAPIDeleteCopyParamsList deletes;
    _OMSYMAPIRestoreCleanupParamsList cleanups;
};

// A request element for descriptor i's pair on the array.
template <class Element>
Element PairElement(short i, const std::string& sSymmId, const std::string& sSrcDev, const std::string& sTgtDev) {
    Element e;
    e.nSnapInfoIndex = i;
    e.sSymmId = sSymmId;
    e.sSourceDevName = sSrcDev;
    e.sTargetDevName = sTgtDev;
    return e;
}

void MarkDeleted(OMSO::SnapInfo* snap) {
    snap->setSnapStatus(OMSO::SNAP_STATUS_DELETED);
    snap->setSnapError(0, "");
}

void MarkArrayFailed(SymmWorkerCall& call, const ArrayWork& work, int nCode, const char* szText) {
    for (const _OMSYMAPIDeleteCopyParams& element : work.deletes.paramsList) {
        OMSO::SnapInfo* snap = call.snaps[element.nSnapInfoIndex];
        snap->setSnapStatus(OMSO::SNAP_STATUS_DELETE_FAILED);
        snap->setSnapError(nCode, szText);
    }
}

// Sorts the batch into the work of each array; descriptors with nothing to
// delete on an array are marked here.
std::map<std::string, ArrayWork> ClassifyBatch(SymmWorkerCall& call, std::string& sSessions) {
    const char* tag = call.spec.tag;
    OMSO::SnapInfo* first = call.first();
    std::map<std::string, ArrayWork> work;
    for (short i = 0; i < call.count; ++i) {
        OMSO::SnapInfo* snap = call.snaps[i];
        std::string sId;
        const int nRead =
            ReadMetadataText<OMSO_UNIQUE_ID_BUFFER>(snap, OMSO_METADATA_UNIQUE_ID, sId, FailedRead::KeepText);
        const char* szId = sId.c_str();
        if (nRead != 0) {
            first->log(2, tag, "Failed to get unique identifier from metadata");
            snap->setSnapStatus(OMSO::SNAP_STATUS_DELETE_FAILED);
            snap->setSnapError(OMSO_ERR_UNIQUE_ID, "Failed to get unique identifier metadata");
            continue;
        }
        if (szId[0] == '\0') {
            first->log(1, tag,
                       "Unique identifier is empty so no cleanup required on array, marking delete successful");
            MarkDeleted(snap);
            continue;
        }
        const bool bTestClone = (snap->getSnapFlags() & kTestCloneFlag) != 0;
        if (bTestClone && sId == OMSO_DUMMY_UNIQUE_ID) {
            first->log(1, tag,
                       "Test Clone - Unique identifier [%s] no cleanup required on array, marking delete successful",
                       szId);
            MarkDeleted(snap);
            continue;
        }
        std::string sSymmId, sSrcDev, sTgtDev;
        if (!parseUniqueIdentifier(szId, sSymmId, sSrcDev, sTgtDev)) {
            first->log(2, tag, "Failed to get Symmetrix information from unique identifier [%s]", szId);
            snap->setSnapStatus(OMSO::SNAP_STATUS_DELETE_FAILED);
            snap->setSnapError(OMSO_ERR_UNIQUE_ID, "Failed to get unique identifier metadata");
            continue;
        }
        ArrayWork& array = work[sSymmId];
        auto del = PairElement<_OMSYMAPIDeleteCopyParams>(i, sSymmId, sSrcDev, sTgtDev);
        del.bTerminateSession = bTestClone;
        array.deletes.paramsList.push_back(del);
        auto cleanup = PairElement<_OMSYMAPIRestoreCleanupParams>(i, sSymmId, sSrcDev, sTgtDev);
        cleanup.bWaitForRestoreCopy = true;
        array.cleanups.paramsList.push_back(cleanup);
        sSessions += sSymmId + "-" + sSrcDev + "-" + sTgtDev + " ";
    }
    return work;
}

std::unique_ptr<OMSYMAPI> BuildArrayEngine(SymmWorkerCall& call, const std::string& sSymmId, ArrayWork& work) {
    OMSO::SnapInfo* first = call.first();
    OMSO::SnapInfo* arraySnap = call.snaps[work.deletes.paramsList.front().nSnapInfoIndex];
    _OMSOSymAPIInitParams params;
    if (!ArraySessionParams(arraySnap, call.os, sSymmId, OMSYMAPI_REPL_NONE, OMSYMAPI_REPL_MODE_SYNC, params)) {
        first->log(2, call.spec.tag, "Failed to get array information for array ID [%s]", sSymmId.c_str());
        MarkArrayFailed(call, work, OMSO_ERR_ARRAY_INFO, "Failed to get array info");
        return nullptr;
    }
    std::unique_ptr<OMSYMAPI> api = initOMSYMAPI(params, call.os, arraySnap, nullptr);
    if (!api) {
        first->log(2, call.spec.tag, "Failed to initialize SYMAPI");
        MarkArrayFailed(call, work,
                        params.nFailureKind == OMSO_FAILURE_KIND_SESSION ? OMSO_ERR_ENGINE_INIT_KIND2
                                                                         : OMSO_ERR_ENGINE_INIT,
                        "Failed to initialize SYMAPI");
    }
    return api;
}

// Leaves out the sessions whose descriptor's engine type is not the engine
// object's: its technology would not delete them. False when none is left.
bool KeepBatchEngineOnly(SymmWorkerCall& call, const OMSYMAPI& api, ArrayWork& work) {
    const int nBatchEngineType = BatchEngineTypeOf(api);
    std::set<short> refused;
    for (const auto& element : work.deletes.paramsList) {
        BatchIdentifier id;
        id.nIndex = static_cast<short>(element.nSnapInfoIndex);
        id.sSymmId = element.sSymmId;
        id.sText = element.sSymmId + "-" + element.sSourceDevName + "-" + element.sTargetDevName;
        if (!IsOfBatchEngine(call.first(), call.spec.tag, call.snaps[id.nIndex], id, nBatchEngineType,
                             OMSO::SNAP_STATUS_DELETE_FAILED))
            refused.insert(id.nIndex);
    }
    if (refused.empty()) return true;
    auto isRefused = [&](const auto& element) { return refused.count(static_cast<short>(element.nSnapInfoIndex)) != 0; };
    auto& deletes = work.deletes.paramsList;
    deletes.erase(std::remove_if(deletes.begin(), deletes.end(), isRefused), deletes.end());
    auto& cleanups = work.cleanups.paramsList;
    cleanups.erase(std::remove_if(cleanups.begin(), cleanups.end(), isRefused), cleanups.end());
    return !deletes.empty();
}

// The pairs the deletion ended are recorded as ended (their rows replaced),
// only now: a delete that fails or dies before leaves them recorded as they
// were (an activated snapshot its host never catalogued is named by nothing
// else). The ended rows stay until the host has recorded the delete: a
// delete run again before that (the host died after the end) finds them and
// sends nothing, whatever pair another host or job has made there since.
// A clone session (not a test clone's) and a mirror pair stay on the array
// after their delete: they are recorded instead as sessions this host left,
// the only ones a later prepare of their source takes up.
void ForgetEnded(SymmWorkerCall& call, OMSYMAPI& api, const std::vector<_OMSYMAPIDeleteCopyParams>& elements) {
    const int nEngineType = BatchEngineTypeOf(api);
    int nSnapshotType = 0;
    const bool bLeaves = SnapshotTypeOfEngine(nEngineType, nSnapshotType) &&
                         (nSnapshotType == OMSYMAPI_SNAPTYPE_CLONE || nSnapshotType == OMSYMAPI_SNAPTYPE_MIRROR);
    std::vector<PendingPair> ended, left;
    for (const auto& element : elements)
        (bLeaves && !element.bTerminateSession ? left : ended)
            .push_back({StdDevName(element.sSourceDevName), StdDevName(element.sTargetDevName)});
    if (!RecordPairsEnded(call.snaps, call.os, api.m_context.sSymmId, ended, nEngineType))
        call.first()->log(2, call.spec.tag, "Failed to record the copy pairs [%s] as ended in this job's record: "
                          "their rows say that their end was sent", PendingPairsText(ended).c_str());
    if (!LeaveRecordedPairs(call.snaps, call.os, api.m_context.sSymmId, left, nEngineType)) {
        std::string sAdopt;
        for (const PendingPair& p : left)
            sAdopt += "[" + AdoptText(static_cast<long long>(call.os->getJobId()), api.m_context.sSymmId, p.sSource,
                                      p.sTarget) + "] ";
        call.first()->log(2, call.spec.tag, "Failed to record the copy sessions [%s] this delete left on the array "
                          "for the next prepare of their sources: a prepare takes them up only once recorded, with "
                          "%s", PendingPairsText(left).c_str(), sAdopt.c_str());
    }
}

bool SamePair(const PendingPair& p, const _OMSYMAPIDeleteCopyParams& element) {
    return StdDevName(p.sSource) == StdDevName(element.sSourceDevName) &&
           StdDevName(p.sTarget) == StdDevName(element.sTargetDevName);
}

// Whether the deletion of the element ends its session (a terminate): snap
// and VP snap always, a clone only for a test clone; a mirror never.
bool EndsSession(const OMSYMAPI& api, const _OMSYMAPIDeleteCopyParams& element) {
    int nSnapshotType = 0;
    if (!SnapshotTypeOfEngine(BatchEngineTypeOf(api), nSnapshotType)) return true;
    if (nSnapshotType == OMSYMAPI_SNAPTYPE_MIRROR) return false;
    return nSnapshotType != OMSYMAPI_SNAPTYPE_CLONE || element.bTerminateSession;
}

void FailDelete(SymmWorkerCall& call, const _OMSYMAPIDeleteCopyParams& element, const std::string& sText) {
    call.first()->log(2, call.spec.tag, "%s", sText.c_str());
    OMSO::SnapInfo* snap = call.snaps[element.nSnapInfoIndex];
    snap->setSnapStatus(OMSO::SNAP_STATUS_DELETE_FAILED);
    snap->setSnapError(OMSO_ERR_DELETE_FAILED, sText.c_str());
}

// Snapshots whose end an earlier delete of the job sent (the record says
// so): one whose end that delete saw through is deleted, nothing sent,
// whatever pair is at that place now (its host died before it recorded the
// delete; a pair there now is another host's or job's); of one whose end was
// not seen through, a pair gone is deleted, nothing sent, and a pair the
// settle found on the array again (or could not read) is no longer proven
// this job's and is refused, naming it. All leave the work.
void JudgeEndsSent(SymmWorkerCall& call, OMSYMAPI& api, ArrayWork& work, const std::vector<PendingPair>& endsSent,
                   const std::vector<PendingPair>& kept) {
    const std::string& sSymmId = api.m_context.sSymmId;
    auto& deletes = work.deletes.paramsList;
    std::set<short> judged;
    for (const auto& element : deletes) {
        const auto sent = std::find_if(endsSent.begin(), endsSent.end(),
                                       [&](const PendingPair& p) { return SamePair(p, element); });
        if (sent == endsSent.end()) continue;
        judged.insert(static_cast<short>(element.nSnapInfoIndex));
        const std::string sPair = element.sSourceDevName + "->" + element.sTargetDevName;
        if (sent->bEnded) {
            call.first()->log(1, call.spec.tag, "The end of copy pair [%s] was seen through by an earlier delete of "
                              "this job: the snapshot is deleted, nothing is sent (a pair at that place now is not "
                              "this job's)", sPair.c_str());
            MarkDeleted(call.snaps[element.nSnapInfoIndex]);
            continue;
        }
        const bool bShown =
            std::any_of(kept.begin(), kept.end(), [&](const PendingPair& p) { return SamePair(p, element); });
        if (!bShown) {
            call.first()->log(1, call.spec.tag, "The end of copy pair [%s] was sent by an earlier delete of this job "
                              "and the pair is gone: the snapshot is deleted, nothing is sent", sPair.c_str());
            MarkDeleted(call.snaps[element.nSnapInfoIndex]);
            continue;
        }
        const long long llJobId = static_cast<long long>(call.os->getJobId());
        FailDelete(call, element,
                   "Failed to delete snap/clone session [" + element.sSourceDevName + "-" + element.sTargetDevName +
                       "]: an earlier delete of this job sent the end of its copy pair [" + sPair + "] on array [" +
                       sSymmId + "] without seeing it through, and the pair is on the array again or could not be "
                       "read: another host or job may have made it on the freed target since, so it is not ended on "
                       "this job's word. Once you have checked that it is this job's (the earlier delete died before "
                       "its end reached the array), run [snaphost catalog claim " + std::to_string(llJobId) +
                       " --array " + sSymmId + "] (or one with --target " + StdDevName(element.sTargetDevName) +
                       ") and delete again; if it is another host's or job's, this snapshot's own pair is gone and "
                       "the copy there is its maker's: this delete counts the snapshot deleted once that pair is "
                       "gone, or at once after [snaphost catalog forget " + std::to_string(llJobId) + " --array " +
                       sSymmId + " --target " + StdDevName(element.sTargetDevName) +
                       "] records that its end went through");
    }
    if (judged.empty()) return;
    auto isJudged = [&](const auto& element) { return judged.count(static_cast<short>(element.nSnapInfoIndex)) != 0; };
    deletes.erase(std::remove_if(deletes.begin(), deletes.end(), isJudged), deletes.end());
    auto& cleanups = work.cleanups.paramsList;
    cleanups.erase(std::remove_if(cleanups.begin(), cleanups.end(), isJudged), cleanups.end());
}

// After a deletion that did not go through: with no answer from the proxy
// host the end may have been made there, and the record keeps saying it was
// sent; refused, the pairs are as they were, and so are their rows.
void EndsNotSeen(SymmWorkerCall& call, OMSYMAPI& api, const std::vector<_OMSYMAPIDeleteCopyParams>& elements,
                 const std::vector<PendingPair>& before) {
    if (api.RunsRemotely() && api.m_nLastError != 0) return;
    std::vector<PendingPair> pairs;
    for (const auto& element : elements)
        if (EndsSession(api, element))
            pairs.push_back({StdDevName(element.sSourceDevName), StdDevName(element.sTargetDevName)});
    if (!RecordEndsRefused(call.snaps, call.os, api.m_context.sSymmId, pairs, before))
        call.first()->log(2, call.spec.tag, "Failed to record that the ends of the copy pairs [%s] were refused: "
                          "they stay recorded with their end sent", PendingPairsText(pairs).c_str());
}

void DeleteOnArray(SymmWorkerCall& call, OMSYMAPI& api, ArrayWork& work, const std::string& sSessions) {
    const char* tag = call.spec.tag;
    OMSO::SnapInfo* first = call.first();
    const std::string& sSymmId = api.m_context.sSymmId;

    // What an earlier run of this job's delete sent and did not see through
    // decides over its snapshots: read before the settle, which reads those
    // pairs' state.
    std::vector<PendingPair> endsSent;
    if (!ReadEndsSent(call.snaps, call.os, sSymmId, endsSent)) {
        for (const auto& element : work.deletes.paramsList)
            FailDelete(call, element, "Failed to delete snap/clone session [" + element.sSourceDevName + "-" +
                                          element.sTargetDevName + "]: the copy pairs this job recorded on array [" +
                                          sSymmId + "] could not be read; nothing was ended");
        return;
    }

    // Copy pairs an earlier prepare of the job recorded on this array and
    // did not see through are settled first; a failure there is logged and
    // the delete of the named snapshots goes on.
    {
        std::vector<PendingPair> kept;
        std::string sFailure;
        if (!SettlePendingPairs(api, call.snaps, call.os, sSymmId, BatchEngineTypeOf(api), kept, sFailure))
            first->log(2, tag, "%s", sFailure.c_str());
        JudgeEndsSent(call, api, work, endsSent, kept);
        if (work.deletes.paramsList.empty()) return;
    }

    // The record says that the ends are sent before they are: a delete
    // that dies after its terminate leaves no mark that proves the pair now
    // at that place this job's.
    std::vector<PendingPair> sending, sentBefore;
    for (const auto& element : work.deletes.paramsList)
        if (EndsSession(api, element))
            sending.push_back({StdDevName(element.sSourceDevName), StdDevName(element.sTargetDevName)});
    {
        std::string sWhy;
        if (!RecordEndsSent(call.snaps, call.os, sSymmId, sending, BatchEngineTypeOf(api), sentBefore, &sWhy)) {
            for (const auto& element : work.deletes.paramsList)
                FailDelete(call, element, "Failed to delete snap/clone session [" + element.sSourceDevName + "-" +
                                              element.sTargetDevName + "]: failed to record on array [" + sSymmId +
                                              "] that its end is about to be sent: " + sWhy + "; nothing was ended");
            return;
        }
    }

    int nSkipCleanup = 0;
    GetRegInt(nullptr, "bSkipRestoreCleanupBeforeDelete", &nSkipCleanup);
    const bool bSmartRevert = api.IsSmartRevertEnabled();
    first->log(0, tag, "nSkipRestoreCleanup [%d], IsSmartRevertEnabled [%d]", nSkipCleanup, bSmartRevert ? 1 : 0);
    if (nSkipCleanup == 0 && bSmartRevert && api.RestoreCleanup(work.cleanups) != OMSYMAPI_SUCCESS)
        first->log(2, tag, "Failed to cleanup restore sessions");

    const auto& elements = work.deletes.paramsList;
    bool bBatch = true;
    for (const auto& element : elements) bBatch = bBatch && element.bTerminateSession == elements.front().bTerminateSession;
    first->log(1, tag, "Batch deleting snap/clone sessions [%s]", sSessions.c_str());
    if (bBatch) {
        // The request is the engine's to change (a remote answer replaces
        // it): the descriptors are marked from a copy of it.
        _OMSYMAPIDeleteCopyParamsList request = work.deletes;
        const int nResult = api.DeleteCopy(request);
        if (nResult == OMSYMAPI_SUCCESS) {
            for (const auto& element : elements) MarkDeleted(call.snaps[element.nSnapInfoIndex]);
            first->log(1, tag, "Successfully deleted snap/clone sessions [%s]", sSessions.c_str());
            ForgetEnded(call, api, elements);
            return;
        }
        first->log(2, tag, "Batch delete failed for snap/clone sessions [%s] with error [%d]", sSessions.c_str(),
                   nResult);
    }

    first->log(1, tag, "Deleting snaps sequentially");
    for (const auto& element : elements) {
        OMSO::SnapInfo* snap = call.snaps[element.nSnapInfoIndex];
        const int nResult = api.DeleteCopy(element);
        if (nResult == OMSYMAPI_SUCCESS) {
            MarkDeleted(snap);
            first->log(1, tag, "Successfully deleted snap/clone session [%s-%s]", element.sSourceDevName.c_str(),
                       element.sTargetDevName.c_str());
            ForgetEnded(call, api, {element});
            continue;
        }
        // The device names come from a parsed identifier (at most 1023
        // characters together): the text is cut, never overrun.
        char szText[1200];
        std::snprintf(szText, sizeof szText, "Failed to delete a snap/clone session [%s-%s] Error [%d]",
                      element.sSourceDevName.c_str(), element.sTargetDevName.c_str(), nResult);
        // A deletion the proxy host gave no answer to may have ended the
        // session there.
        const std::string sText = RemoteStepFailureText(
            api, szText, "DeleteCopy", nResult,
            "the session [" + element.sSourceDevName + "-" + element.sTargetDevName + "] may have been ended there");
        const std::string sWhy = sText == szText ? sText : std::string(szText) + ": " + sText;
        EndsNotSeen(call, api, {element}, sentBefore);
        first->log(2, tag, "%s", sWhy.c_str());
        snap->setSnapStatus(OMSO::SNAP_STATUS_DELETE_FAILED);
        snap->setSnapError(OMSO_ERR_DELETE_FAILED, sWhy.c_str());
    }
}

}  // namespace

SymmBodyResult DeleteSnapsBody(SymmWorkerCall& call) {
    const char* tag = call.spec.tag;
    OMSO::SnapInfo* first = call.first();
    std::string sSessions;
    std::map<std::string, ArrayWork> work = ClassifyBatch(call, sSessions);
    if (work.empty()) first->log(1, tag, "No snaps to delete");

    for (auto& [sSymmId, array] : work) {
        call.engine = BuildArrayEngine(call, sSymmId, array);
        if (!call.engine) continue;
        if (!KeepBatchEngineOnly(call, *call.engine, array)) {
            call.engine.reset();
            continue;
        }
        DeleteOnArray(call, *call.engine, array, sSessions);
        call.engine.reset();
    }

    int nDeleted = 0;
    for (short i = 0; i < call.count; ++i)
        if (call.snaps[i]->getSnapStatus() == OMSO::SNAP_STATUS_DELETED) ++nDeleted;
    if (nDeleted == call.count) {
        first->log(1, tag, "Successfully deleted all devices");
        return SymmBodyResult::Return(0);
    }
    if (nDeleted == 0) {
        first->log(1, tag, "Failed to delete all devices");
        return SymmBodyResult::Return(1);
    }
    first->log(1, tag, "Failed to delete some devices");
    return SymmBodyResult::Return(2);
}
