// The frame every worker runs in, and the pass-through test.
#include "engine/SymmWorkers.h"

#include <memory>
#include <vector>

#include "CallNamingSnapInfo.h"

#include "OMSYMAPI.h"
#include "OMSYMAPIUtils.h"
#include "engine/DescriptorText.h"
#include "host/EvDebug.h"

namespace {

const char kPassThroughBanner[] = "<<< SYMMETRIX PASS THROUGH TEST >>>";

// Keep this in step with the cases of ApplyTestAction: an operation let through here without a
// case there would leave the descriptors untouched and still be reported as done.
bool HasTestAction(int op) { return op >= OMSYMAPI_OP_PREPARE && op <= OMSYMAPI_OP_EXEC && op != 4; }

// Imitates a successful operation by writing only to the descriptor; the array is not called.
// Operations without a status of their own just clear the error.
void ApplyTestAction(OMSO::SnapInfo* snap, _OMSYMAPIOpType op) {
    switch (op) {
        case OMSYMAPI_OP_PREPARE:
        case OMSYMAPI_OP_PREPARE_ALT:
            snap->setSnapStatus(OMSO::SNAP_STATUS_PREPARED);
            snap->setSnapError(0, "");
            snap->addSnapFlags(1);
            break;
        case OMSYMAPI_OP_PRESNAP:
        case OMSYMAPI_OP_POSTSNAP:
        case OMSYMAPI_OP_RECONCILE:
            snap->setSnapError(0, "");
            break;
        case OMSYMAPI_OP_SNAP:
            snap->setSnapStatus(OMSO::SNAP_STATUS_ACTIVATED);
            snap->setSnapError(0, "");
            break;
        // No device is presented in a test, so the source path stands in as the mapped path.
        case OMSYMAPI_OP_MAP: {
            std::string sPath;
            ReadDescriptorText([snap](char* b, short* n) { return snap->getSourcePath(b, n); }, sPath,
                               FailedRead::KeepText);
            snap->setMappedPath(sPath.c_str());
            snap->setSnapStatus(OMSO::SNAP_STATUS_MAPPED);
            snap->setSnapError(0, "");
            break;
        }
        case OMSYMAPI_OP_UNMAP:
            snap->setSnapStatus(OMSO::SNAP_STATUS_UNMAPPED);
            snap->setSnapError(0, "");
            break;
        case OMSYMAPI_OP_DELETE:
            snap->setSnapStatus(OMSO::SNAP_STATUS_DELETED);
            snap->setSnapError(0, "");
            break;
        case OMSYMAPI_OP_REVERT:
            snap->setSnapStatus(OMSO::SNAP_STATUS_REVERTED);
            snap->setSnapError(0, "");
            break;
        case OMSYMAPI_OP_EXEC:
            snap->setSnapStatus(OMSO::SNAP_STATUS_EXECUTED);
            snap->setSnapError(0, "");
            break;
    }
}

}  // namespace

// Returns 1 when the test answered for the operation and 0 when the caller has to do the real
// work. Only a setting of exactly 1 turns it on; a missing setting leaves the 0 set here.
int IsPassThroughTest(const char* tag, OMSO::SnapInfo** snaps, short count, _OMSYMAPIOpType op) {
    int nPassThrough = 0;
    GetRegInt(nullptr, "bSymmDebugPassThrough", &nPassThrough);
    if (nPassThrough != 1 || snaps == nullptr || count < 1 || snaps[0] == nullptr) return 0;
    OMSO::SnapInfo* first = snaps[0];
    first->log(1, tag, "%s", kPassThroughBanner);
    for (short i = 0; i < count; ++i) {
        // op is the same on every pass, so an unknown operation returns on the first one, before
        // any descriptor was changed, and the real body then runs.
        if (!HasTestAction(op)) {
            first->log(1, tag, "Unknown operation type [%d], skipping pass through", static_cast<int>(op));
            return 0;
        }
        if (snaps[i] != nullptr) ApplyTestAction(snaps[i], op);
    }
    first->log(1, tag, "Ending %s", tag);
    return 1;
}

// Checks the batch, gives the pass-through test its chance, then runs the body and turns its
// outcome into the return value. A refused batch returns 1 without reaching the body, so bodies
// may rely on a count of at least 1 and on non-null descriptors.
int RunWorker(const SymmWorkerSpec& spec, OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os,
              const SymmWorkerBody& body) {
    // A null batch or a count below 1 is an empty batch: nothing to log to.
    if (snaps == nullptr || count < 1 || snaps[0] == nullptr) return 1;
    OMSO::SnapInfo* first = snaps[0];
    // Every body walks the whole batch: a null descriptor further on is
    // refused before anything is done.
    for (short i = 1; i < count; ++i) {
        if (snaps[i] == nullptr) {
            first->log(2, spec.tag, "Invalid snapshot descriptor at index [%d]", static_cast<int>(i));
            return 1;
        }
    }
    first->log(1, spec.tag, "Beginning %s", spec.tag);
    EvEvent().debugBreak(spec.marker, nullptr, 0, 2, true);
    if (IsPassThroughTest(spec.tag, snaps, count, spec.op) == 1) return 0;

    // The body sees the descriptors through the frame's own view, which
    // names the SYMAPI call behind every failure it sets.
    const unsigned long long nFailuresBefore = LastSymapiCallFailure().nCount;
    // views owns the wrappers and viewed holds plain pointers to them, in the order of snaps. Both
    // must outlive the call object, which points into viewed.
    std::vector<std::unique_ptr<CallNamingSnapInfo>> views;
    std::vector<OMSO::SnapInfo*> viewed;
    views.reserve(static_cast<std::size_t>(count));
    for (short i = 0; i < count; ++i) {
        views.push_back(std::make_unique<CallNamingSnapInfo>(snaps[i], nFailuresBefore));
        viewed.push_back(views.back().get());
    }
    // The engine starts out null; a body that needs one puts it here.
    SymmWorkerCall call{spec, viewed.data(), count, os, nullptr};
    const SymmBodyResult outcome = body(call);
    // Covers bodies that return early with the engine still set: it is released while the views
    // exist and before the statuses are counted.
    call.engine.reset();

    int nResult = outcome.result;
    // Counting needs both the body's request and a success status in the spec; otherwise the
    // body's own result stands. For three snapshots, three successes give 0, none gives 1, and one
    // or two give 2.
    if (outcome.count && spec.successStatus >= 0) {
        int nDone = 0;
        for (short i = 0; i < count; ++i) {
            if (snaps[i]->getSnapStatus() == spec.successStatus) ++nDone;
        }
        nResult = nDone == count ? 0 : (nDone == 0 ? 1 : 2);
    }
    first->log(1, spec.tag, "Ending %s", spec.tag);
    return nResult;
}

// Being noexcept, it would end the process if an exception left it, so whatever the host's log
// throws is swallowed. A null text is logged as empty.
void LogUnexpectedException(const char* tag, OMSO::SnapInfo** snaps, short count, const char* what) noexcept {
    if (snaps == nullptr || count < 1 || snaps[0] == nullptr) return;
    try {
        snaps[0]->log(2, tag, "Unexpected exception: %s", what != nullptr ? what : "");
    } catch (...) {
        // The host's own log failed: there is nowhere left to report.
    }
}

