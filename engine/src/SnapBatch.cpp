// The split request of a snap or post-snap call, read from the batch.
#include "SnapBatch.h"

#include "engine/DescriptorText.h"
#include "engine/FailureText.h"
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
