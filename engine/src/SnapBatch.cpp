// The split request of a snap or post-snap call, read from the batch.
#include "SnapBatch.h"

#include <algorithm>
#include <cstdlib>
#include <list>
#include <set>
#include <utility>

#include "engine/ActiveSnaps.h"
#include "engine/DescriptorText.h"
#include "engine/FailureText.h"
#include "engine/PendingPairs.h"
#include "engine/SnapEngineTypes.h"
#include "engine/SnapIdentifiers.h"

BatchReplication ReadBatchReplication(SymmWorkerCall& call) {
    BatchReplication r{call.first()->getReplicationType() != 0, call.first()->isAsyncReplication()};
    call.first()->log(0, call.spec.tag, "Replication [%s]", r.bReplicated ? "true" : "false");
    call.first()->log(0, call.spec.tag, "Async [%s]", r.bAsync ? "true" : "false");
    return r;
}

SnapBatch ReadSnapBatch(SymmWorkerCall& call, bool bReadCycle) {
    SnapBatch batch;
    const std::vector<BatchIdentifier> ids =
        ReadBatchIdentifiers(call.snaps, call.count, call.spec.tag, *call.engine, OMSO::SNAP_STATUS_SNAP_FAILED);
    for (const BatchIdentifier& id : ids) {
        _OMSYMAPISplitCopyParams element;
        element.sSourceDevName = id.sSrcDev;
        element.sTargetDevName = id.sTgtDev;
        if (bReadCycle) {
            std::string sMetadata;
            ReadMetadataText<OMSO_REPLICATION_METADATA_BUFFER>(call.snaps[id.nIndex], OMSO_METADATA_REPLICATION,
                                                               sMetadata, FailedRead::Empty);
            // Without usable metadata the element keeps empty R1 names and
            // cycle 0: the checkpoint then passes at once for it.
            std::string sR1SymmId, sR1Dev;
            unsigned int uiCycle = 0;
            if (parseReplicationMetadata(sMetadata.c_str(), sR1SymmId, sR1Dev, uiCycle)) {
                element.sR1SymmId = sR1SymmId;
                element.sR1DevName = sR1Dev;
                element.nR1CycleNumber = uiCycle;
            }
        }
        batch.list.paramsList.push_back(std::move(element));
        batch.indices.push_back(id.nIndex);
        batch.sText += id.sText + " ";
    }
    return batch;
}

void FailWholeBatch(SymmWorkerCall& call, const std::string& sErrorText) {
    for (short i = 0; i < call.count; ++i) {
        call.snaps[i]->setSnapStatus(OMSO::SNAP_STATUS_SNAP_FAILED);
        call.snaps[i]->setSnapError(OMSO_ERR_ACTIVATE_FAILED, sErrorText.c_str());
    }
}

void MarkBatchCreated(SymmWorkerCall& call, const SnapBatch& batch) {
    for (short index : batch.indices) {
        call.snaps[index]->setSnapStatus(OMSO::SNAP_STATUS_ACTIVATED);
        call.snaps[index]->setSnapError(0, "");
    }
}

bool BatchAnswerIntact(const SnapBatch& batch) { return batch.list.paramsList.size() == batch.indices.size(); }

std::string BatchFailureText(const SnapBatch& batch, int nResult, const char* szStep) {
    if (batch.list.hdr.sErrorString.empty() && !BatchAnswerIntact(batch))
        return std::string(szStep) + " answered for " + std::to_string(batch.list.paramsList.size()) +
               " device(s) instead of " + std::to_string(batch.indices.size());
    return StepFailureText(batch.list.hdr.sErrorString, szStep, nResult);
}

std::string BatchStepFailureText(const OMSYMAPI& engine, const SnapBatch& batch, int nResult, const char* szStep,
                                 const std::string& sMayHave) {
    if (engine.RunsRemotely() && engine.m_nLastError != 0)
        return RemoteStepFailureText(engine, batch.list.hdr.sErrorString, szStep, nResult, sMayHave);
    return BatchFailureText(batch, nResult, szStep);
}

namespace {

std::vector<PendingPair> BatchPairs(const SnapBatch& batch) {
    std::vector<PendingPair> pairs;
    for (const _OMSYMAPISplitCopyParams& e : batch.list.paramsList)
        pairs.push_back({StdDevName(e.sSourceDevName), StdDevName(e.sTargetDevName), 0, 0});
    return pairs;
}

bool TakenUp(const SnapBatch& batch) { return batch.list.hdr.nReserveField2 == 1; }

}  // namespace

bool RecordBatchActivation(SymmWorkerCall& call, SnapBatch& batch) {
    batch.list.hdr.bReserveField2 = false;
    batch.list.hdr.sReserveField2.clear();
    // Every descriptor of the batch is as its prepare left it: no snap of
    // this job has run on it (one that failed may have activated it), so
    // the activation never calls copies it finds activated this job's.
    batch.list.hdr.bReserveField1 =
        !batch.indices.empty() && std::all_of(batch.indices.begin(), batch.indices.end(), [&](short index) {
            return call.snaps[index]->getSnapStatus() == OMSO::SNAP_STATUS_PREPARED;
        });
    if (batch.list.paramsList.empty()) return true;
    ActivationRecord earlier;
    if (!RecordActivation(call.snaps, call.os, BatchArrayOf(*call.engine), BatchPairs(batch), earlier)) {
        const std::string sWhy = "Failed to record the copies [" + batch.sText +
                                 "] before their activation in the snapshot catalogue: nothing was activated";
        call.first()->log(2, call.spec.tag, "%s", sWhy.c_str());
        FailWholeBatch(call, sWhy);
        return false;
    }
    if (earlier.bNamesPairs) {
        batch.list.hdr.bReserveField2 = true;
        batch.list.hdr.sReserveField2 = RecordTimeText(earlier.nRecordedAt);
    }
    return true;
}

bool NameHeldCopies(SymmWorkerCall& call, SnapBatch& batch) {
    // Without the host's snap service nothing is known to hold a copy: the
    // request names none and the activation judges by the pairs alone.
    if (std::getenv("SNAPTEST_LOCAL_MODE") != nullptr) return true;
    std::vector<std::string> identifiers;
    std::list<std::string> inUse;
    const OMSYMAPI& engine = *call.engine;
    const short nEngine = static_cast<short>(BatchEngineTypeOf(engine));
    // Every control host's catalogue holds its copies (the remote job's
    // may be under another control host than this job's).
    if (!CataloguedIdentifiers(call.first(), nEngine, identifiers, true) ||
        !GetActiveSnaps(call.snaps, call.os, nEngine, BatchArrayOf(engine), inUse, false, nullptr)) {
        const std::string sWhy = "Failed to fetch snapshot information for the copies [" + batch.sText +
                                 "] before their activation on both sides: nothing was activated";
        call.first()->log(2, call.spec.tag, "%s", sWhy.c_str());
        FailWholeBatch(call, sWhy);
        return false;
    }
    const auto usable = [](const std::string& sName) { return sName.find_first_of(": ") == std::string::npos; };
    std::string sPairs;
    for (const std::string& sId : identifiers) {
        std::string sArray, sSource, sTarget;
        if (parseUniqueIdentifier(sId.c_str(), sArray, sSource, sTarget) && usable(sArray) && usable(sSource) &&
            usable(sTarget) && !sTarget.empty())
            sPairs += sArray + ":" + sSource + ":" + sTarget + " ";
    }
    // Targets reserved on the batch's array (by another job, or a run that
    // died holding them): their sources unnamed.
    for (const std::string& sTarget : inUse)
        if (usable(sTarget) && !sTarget.empty()) sPairs += BatchArrayOf(engine) + "::" + sTarget + " ";
    // The sessions this host left for reuse on the batch's array ("+"): the
    // only copies the request does not name that the activation may take.
    std::set<std::pair<std::string, std::string>> left;
    std::string sWhy;
    if (!ReadLeftSessions(call.first(), BatchArrayOf(engine), left, &sWhy)) {
        const std::string sText = "Failed to read the copy sessions this host left before the activation of [" +
                                  batch.sText + "] on both sides: nothing was activated: " + sWhy;
        call.first()->log(2, call.spec.tag, "%s", sText.c_str());
        FailWholeBatch(call, sText);
        return false;
    }
    for (const auto& [sSource, sTarget] : left)
        if (usable(sSource) && usable(sTarget)) sPairs += "+" + BatchArrayOf(engine) + ":" + sSource + ":" + sTarget + " ";
    batch.list.hdr.nReserveField1 = 1;
    batch.list.hdr.sReserveField1 = sPairs;
    return true;
}

void EndFailedBatchActivation(SymmWorkerCall& call, const SnapBatch& batch, int nResult) {
    if (nResult == OMSYMAPI_SUCCESS && BatchAnswerIntact(batch)) return;
    // A remote request whose answer never arrived keeps the header it was
    // sent with.
    const bool bAnswerLost = call.engine->RunsRemotely() && batch.list.hdr.nErrorCode == -1 &&
                             batch.list.hdr.sErrorString == "Default error";
    if (bAnswerLost) {
        call.first()->log(1, call.spec.tag, "The copies [%s] may have been activated: their record is kept",
                          batch.sText.c_str());
        return;
    }
    if (nResult != OMSYMAPI_SUCCESS) ClearBatchActivation(call, batch);
}

void ClearBatchActivation(SymmWorkerCall& call, const SnapBatch& batch) {
    if (batch.list.paramsList.empty()) return;
    if (!ClearActivation(call.snaps, call.os, BatchArrayOf(*call.engine)))
        call.first()->log(2, call.spec.tag, "Failed to clear the activation record of the copies [%s]",
                          batch.sText.c_str());
}

void NoteBatchTakenUp(SymmWorkerCall& call, const SnapBatch& batch) {
    if (!TakenUp(batch)) return;
    const std::string sText = "The copies [" + batch.sText + "] were activated by the earlier snap of this job at [" +
                              batch.list.hdr.sReserveField2 + "]: taken up, their point in time is that activation's";
    call.first()->log(1, call.spec.tag, "%s", sText.c_str());
    for (short index : batch.indices) call.snaps[index]->setSnapError(0, sText.c_str());
}
