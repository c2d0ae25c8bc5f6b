// The workers behind the entry points and the frame they share.
//
// Every worker runs through RunWorker: argument check, "Beginning", the host
// debug-break hook, the pass-through test, the body, release of the engine
// object, counting of the descriptors in the success status, "Ending". The
// bodies of the operations fill in only their own work.
#pragma once

#include <exception>
#include <functional>
#include <memory>

#include "engine/SnapEngineTypes.h"
#include "host/SnapInfo.h"

class OMSYMAPI;

// What one worker call is: its fixed values.
struct SymmWorkerSpec {
    const char* tag;       // log tag of every line of the call
    const char* marker;    // debug-break marker file
    _OMSYMAPIOpType op;    // pass-through test action
    int successStatus;     // status counted at the end; -1 = the body gives the result
};

// The call as a body sees it. The body keeps its engine object in `engine`;
// the frame destroys it before counting, whichever way the body ends.
struct SymmWorkerCall {
    const SymmWorkerSpec& spec;
    OMSO::SnapInfo** snaps;
    short count;
    OMSO::OMOSUtil* os;
    std::unique_ptr<OMSYMAPI> engine;

    OMSO::SnapInfo* first() const { return snaps[0]; }
};

// A body's outcome: count the descriptors in the success status, or return
// the given result without counting.
struct SymmBodyResult {
    bool count;
    int result;
    static SymmBodyResult Count() { return {true, 0}; }
    static SymmBodyResult Return(int r) { return {false, r}; }
};

using SymmWorkerBody = std::function<SymmBodyResult(SymmWorkerCall&)>;

// The frame. Returns 0 when every descriptor ended in the success status, 1
// when none did (or the arguments were unusable), 2 when some did; a body that
// returns its own result gives that. Exceptions of the body are not caught
// here (the entry points catch everything).
int RunWorker(const SymmWorkerSpec& spec, OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os,
              const SymmWorkerBody& body);

// Logs (2) "Unexpected exception: <what>" through the first descriptor when
// there is one; never throws.
void LogUnexpectedException(const char* tag, OMSO::SnapInfo** snaps, short count, const char* what) noexcept;

// Runs a worker as an entry point does: every exception is caught and
// logged (2) "Unexpected exception: %s" through the first descriptor, when
// there is one, and gives 1.
template <class Worker>
int GuardedWorker(const char* tag, OMSO::SnapInfo** snaps, short count, Worker worker) noexcept {
    try {
        return worker();
    } catch (const std::exception& e) {
        LogUnexpectedException(tag, snaps, count, e.what());
    } catch (...) {
        LogUnexpectedException(tag, snaps, count, "unknown exception");
    }
    return 1;
}

// 1 when the host configuration "~Hostmod" bSymmDebugPassThrough is exactly 1
// and the test action of `op` was applied to the batch ("Ending" logged); 0
// when the worker must do the real work.
int IsPassThroughTest(const char* tag, OMSO::SnapInfo** snaps, short count, _OMSYMAPIOpType op);

// The workers.
int symm_prepareDevicesWorker(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os,
                              _OMSYMAPIReplicationType eReplicationType);
int symm_prePostSnapDevicesWorker(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os,
                                  _OMSYMAPIReplicationType eReplicationType, bool bPre);
int symm_snapDevicesWorker(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os,
                           _OMSYMAPIReplicationType eReplicationType);
int symm_mapSnapsWorker(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os);
int symm_unmapSnapsWorker(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os);
int symm_deleteSnapsWorker(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os);
int symm_revertSnapsWorker(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os);
int symm_reconcileSnapsWorker(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os);
int symm_execSnapEngineOpWorker(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os);
