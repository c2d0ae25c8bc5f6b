// The exported batch entry points. Each passes its arguments on to its worker
// and catches every exception: nothing crosses the C boundary.
#include "engine/SymmEntryPoints.h"

#include "engine/SymmWorkers.h"

extern "C" {

// The lambda holds its arguments by reference, which is enough as long as it runs before
// GuardedWorker returns. The prepare worker is shared with symm_prepareRemoteSnaps, and only the
// replication type differs.
OMSO_SYMM_EXPORT int symm_prepareDevices(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os) {
    return GuardedWorker("omso_prepareDevices_symm", snaps, count,
                   [&] { return symm_prepareDevicesWorker(snaps, count, os, OMSYMAPI_REPL_NONE); });
}

// Same worker as the local prepare. OMSYMAPI_REPL_REMOTE_PREPARE is what tells it that this is the
// remote one, so a change in that worker reaches both calls.
OMSO_SYMM_EXPORT int symm_prepareRemoteSnaps(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os) {
    return GuardedWorker("omso_prepareDevicesRemote_symm", snaps, count,
                   [&] { return symm_prepareDevicesWorker(snaps, count, os, OMSYMAPI_REPL_REMOTE_PREPARE); });
}

// Nothing is undone here: the call reports 0 and leaves every descriptor's status and error as
// they were.
OMSO_SYMM_EXPORT int symm_unprepareDevices(OMSO::SnapInfo**, short, OMSO::OMOSUtil*) { return 0; }

// Shares its worker with the post-snap calls. The last argument is the only thing that separates
// them, true here and false there.
OMSO_SYMM_EXPORT int symm_preSnapDevices(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os) {
    return GuardedWorker("omso_preSnapDevices_symm", snaps, count, [&] {
        return symm_prePostSnapDevicesWorker(snaps, count, os, OMSYMAPI_REPL_SNAP_PHASES, true);
    });
}

// OMSYMAPI_REPL_NONE is only the starting type. SnapDevicesBody turns it into
// OMSYMAPI_REPL_ACTIVATE_BOTH when the batch is replicated but not asynchronously, and it leaves
// out snapshots that already have status 5.
OMSO_SYMM_EXPORT int symm_snapDevices(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os) {
    return GuardedWorker("omso_snapDevices_symm", snaps, count,
                   [&] { return symm_snapDevicesWorker(snaps, count, os, OMSYMAPI_REPL_NONE); });
}

OMSO_SYMM_EXPORT int symm_postSnapDevices(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os) {
    return GuardedWorker("omso_postSnapDevices_symm", snaps, count, [&] {
        return symm_prePostSnapDevicesWorker(snaps, count, os, OMSYMAPI_REPL_SNAP_PHASES, false);
    });
}

// Does exactly what symm_postSnapDevices does, down to the name handed to GuardedWorker, so that
// name does not tell which of the two was called.
OMSO_SYMM_EXPORT int symm_createRemoteSnaps(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os) {
    return GuardedWorker("omso_postSnapDevices_symm", snaps, count, [&] {
        return symm_prePostSnapDevicesWorker(snaps, count, os, OMSYMAPI_REPL_SNAP_PHASES, false);
    });
}

// Answers 0 for any batch without looking at the descriptors, so the answer says nothing about a
// particular snapshot.
OMSO_SYMM_EXPORT int symm_isMapped(OMSO::SnapInfo**, short, OMSO::OMOSUtil*) { return 0; }

OMSO_SYMM_EXPORT int symm_mapSnaps(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os) {
    return GuardedWorker("omso_mapSnaps_symm", snaps, count, [&] { return symm_mapSnapsWorker(snaps, count, os); });
}

OMSO_SYMM_EXPORT int symm_unmapSnaps(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os) {
    return GuardedWorker("omso_unmapSnaps_symm", snaps, count, [&] { return symm_unmapSnapsWorker(snaps, count, os); });
}

OMSO_SYMM_EXPORT int symm_deleteSnaps(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os) {
    return GuardedWorker("omso_deleteSnaps_symm", snaps, count, [&] { return symm_deleteSnapsWorker(snaps, count, os); });
}

// The same worker and name as symm_deleteSnaps. Nothing passed on marks the batch as remote, so a
// difference between the two can only come from the descriptors themselves.
OMSO_SYMM_EXPORT int symm_deleteRemoteSnaps(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os) {
    return GuardedWorker("omso_deleteSnaps_symm", snaps, count, [&] { return symm_deleteSnapsWorker(snaps, count, os); });
}

OMSO_SYMM_EXPORT int symm_revertSnaps(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os) {
    return GuardedWorker("omso_revertSnaps_symm", snaps, count, [&] { return symm_revertSnapsWorker(snaps, count, os); });
}

OMSO_SYMM_EXPORT int symm_reconcileSnaps(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os) {
    return GuardedWorker("omso_reconcileSnaps_symm", snaps, count,
                   [&] { return symm_reconcileSnapsWorker(snaps, count, os); });
}

// Unlike the batch calls, ExecSnapEngineOpBody takes the request from the first descriptor alone
// and writes the answer over it under the same metadata number, so the request can't be read again
// after a success. The other descriptors are touched only to mark them failed when the array
// information or the engine object can't be had.
OMSO_SYMM_EXPORT int symm_execSnapEngineOp(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os) {
    return GuardedWorker("omso_execSnapEngineOp_symm", snaps, count,
                   [&] { return symm_execSnapEngineOpWorker(snaps, count, os); });
}

}  // extern "C"
