// The workers: each runs its operation's body in the shared frame. The
// operations whose workflow this build does not have answer through
// NotAvailableBody.
#include "engine/SymmWorkers.h"

#include "engine/SnapWorkflows.h"
#include "engine/SymmPrepare.h"

namespace {

// Each spec holds the tag for the log lines, the marker for the debug break, the operation the
// pass-through test imitates, and the status that RunWorker counts as success.
const SymmWorkerSpec kPrepare{"omso_prepareDevices_symm", "/tmp/SymmDebugPrepare", OMSYMAPI_OP_PREPARE,
                              OMSO::SNAP_STATUS_PREPARED};
// Differs from kPrepare only in its tag, so the log shows which kind of prepare ran.
const SymmWorkerSpec kPrepareRemote{"omso_prepareDevicesRemote_symm", "/tmp/SymmDebugPrepare", OMSYMAPI_OP_PREPARE,
                                    OMSO::SNAP_STATUS_PREPARED};
// A success status of -1 switches the counting in RunWorker off: the result is then whatever the
// body returns.
const SymmWorkerSpec kPreSnap{"omso_preSnapDevices_symm", "/tmp/SymmDebugPreSnap", OMSYMAPI_OP_PRESNAP, -1};
// Has a status to count, unlike kPreSnap, and it is the same one kSnap uses.
const SymmWorkerSpec kPostSnap{"omso_postSnapDevices_symm", "/tmp/SymmDebugPostSnap", OMSYMAPI_OP_POSTSNAP,
                               OMSO::SNAP_STATUS_ACTIVATED};
const SymmWorkerSpec kSnap{"omso_snapDevices_symm", "/tmp/SymmDebugSnap", OMSYMAPI_OP_SNAP,
                           OMSO::SNAP_STATUS_ACTIVATED};
const SymmWorkerSpec kMap{"omso_mapSnaps_symm", "/tmp/SymmDebugMap", OMSYMAPI_OP_MAP, OMSO::SNAP_STATUS_MAPPED};
const SymmWorkerSpec kUnmap{"omso_unmapSnaps_symm", "/tmp/SymmDebugUnmap", OMSYMAPI_OP_UNMAP,
                            OMSO::SNAP_STATUS_UNMAPPED};
const SymmWorkerSpec kDelete{"omso_deleteSnaps_symm", "/tmp/SymmDebugDelete", OMSYMAPI_OP_DELETE,
                             OMSO::SNAP_STATUS_DELETED};
const SymmWorkerSpec kRevert{"omso_revertSnaps_symm", "/tmp/SymmDebugRevert", OMSYMAPI_OP_REVERT, -1};
const SymmWorkerSpec kReconcile{"omso_reconcileSnaps_symm", "/tmp/SymmDebugReconcile", OMSYMAPI_OP_RECONCILE, -1};
const SymmWorkerSpec kExec{"omso_execSnapEngineOp_symm", "/tmp/SymmDebugExecSnapOp", OMSYMAPI_OP_EXEC, -1};

}  // namespace

// The replication type picks the spec and is also captured for the body, because RunWorker hands a
// body nothing but the call.
int symm_prepareDevicesWorker(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os,
                              _OMSYMAPIReplicationType eReplicationType) {
    const SymmWorkerSpec& spec = eReplicationType == OMSYMAPI_REPL_REMOTE_PREPARE ? kPrepareRemote : kPrepare;
    return RunWorker(spec, snaps, count, os,
                     [eReplicationType](SymmWorkerCall& call) { return PrepareDevicesBody(call, eReplicationType); });
}

// bPre does two jobs that must agree: it selects the spec and tells the shared body which half to
// run. The replication type is not used.
int symm_prePostSnapDevicesWorker(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os,
                                  _OMSYMAPIReplicationType /*eReplicationType*/, bool bPre) {
    return RunWorker(bPre ? kPreSnap : kPostSnap, snaps, count, os,
                     [bPre](SymmWorkerCall& call) { return PrePostSnapDevicesBody(call, bPre); });
}

// The type goes only to the body; one spec serves all types.
int symm_snapDevicesWorker(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os,
                           _OMSYMAPIReplicationType eReplicationType) {
    return RunWorker(kSnap, snaps, count, os,
                     [eReplicationType](SymmWorkerCall& call) { return SnapDevicesBody(call, eReplicationType); });
}

// The frame still runs around NotAvailableBody: an empty batch returns 1, and in pass-through mode
// the snapshots are marked mapped and the result is 0.
int symm_mapSnapsWorker(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os) {
    return RunWorker(kMap, snaps, count, os, NotAvailableBody);
}

int symm_unmapSnapsWorker(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os) {
    return RunWorker(kUnmap, snaps, count, os, NotAvailableBody);
}

// The body needs nothing beyond the call, so it is passed directly, without a lambda.
int symm_deleteSnapsWorker(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os) {
    return RunWorker(kDelete, snaps, count, os, DeleteSnapsBody);
}

// kRevert has no status to count, so outside pass-through mode the result of NotAvailableBody is
// returned as it is.
int symm_revertSnapsWorker(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os) {
    return RunWorker(kRevert, snaps, count, os, NotAvailableBody);
}

int symm_reconcileSnapsWorker(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os) {
    return RunWorker(kReconcile, snaps, count, os, NotAvailableBody);
}

int symm_execSnapEngineOpWorker(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os) {
    return RunWorker(kExec, snaps, count, os, NotAvailableBody);
}
