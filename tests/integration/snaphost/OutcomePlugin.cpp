// A stand-in plug-in exporting every batch entry point, for the host
// program's summary of a run: each entry point fails the snapshots whose
// integer value 99 is 1 and succeeds on the others, writing the statuses its
// real counterpart writes, and returns 0 whatever happened (as revert may),
// so that only the snapshots tell what failed. A snapshot whose value 99 is
// 2 is one the call could not act on and leaves untouched, as reconcile
// leaves one whose array it has no information for: the call then returns
// 2 (1 when it is every snapshot) and only its result tells. Value 99 = 3
// interrupts the call (SIGINT) once, 4 twice, as a user's Ctrl-C would,
// before it writes the success status. Its log lines go through the
// batch's first descriptor, as the real plug-in's do.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>

#include "host/SnapInfo.h"

namespace {

constexpr int kNone = -1;

std::string textOf(OMSO::SnapInfo* s, int id) {
    char buf[1024] = {0};
    short len = sizeof buf;
    return s->getMetadata(id, buf, &len) == 0 ? std::string(buf) : std::string();
}

// ok / failed: the statuses written (kNone: none); errorOnly: a failure sets
// only the error (reconcile, pre-snap).
int runBatch(OMSO::SnapInfo** snaps, short count, int ok, int failed) {
    if (!snaps || count <= 0 || !snaps[0]) return 1;
    OMSO::SnapInfo* log = snaps[0];
    bool any = false;
    short untouched = 0;
    for (short i = 0; i < count; ++i) {
        OMSO::SnapInfo* s = snaps[i];
        int fail = 0;
        if (s->getIntValue(99, &fail) != 0) fail = 0;
        if (fail == 2) {
            const std::string id = textOf(s, 0);
            log->log(2, "fixture", "Failed to get array information for array ID [%s]",
                     id.substr(0, id.find('-')).c_str());
            ++untouched;
            continue;
        }
        for (int n = fail == 3 ? 1 : fail == 4 ? 2 : 0; n > 0; --n) std::raise(SIGINT);
        if (fail != 1) {
            if (ok != kNone) s->setSnapStatus(ok);
            if (ok != kNone || failed != kNone) s->setSnapError(0, "");
            continue;
        }
        any = true;
        if (failed != kNone) s->setSnapStatus(failed);
        const std::string id = textOf(s, 0);
        const std::string target = id.substr(id.rfind('-') + 1);
        log->log(2, "fixture", "Failed to get array info from cache for array ID [%s]. Looking up in DB now.",
                 id.substr(0, id.find('-')).c_str());
        // The target without its leading zero, as the array names it.
        log->log(2, "fixture", "Failed to add device [%s] to storage group",
                 target.substr(std::min(target.size(), target.find_first_not_of('0'))).c_str());
        s->setSnapError(60001, "fixture step failed");
    }
    if (any) log->log(-1, "fixture", "Batch step failed");
    if (untouched > 0) return untouched == count ? 1 : 2;
    return 0;
}

}  // namespace

#define OUTCOME_ENTRY(name, ok, failed)                                                                  \
    extern "C" __attribute__((visibility("default"))) int name(OMSO::SnapInfo** snaps, short count, \
                                                               OMSO::OMOSUtil*) {                   \
        return runBatch(snaps, count, ok, failed);                                                     \
    }

OUTCOME_ENTRY(symm_prepareDevices, 1, 2)
OUTCOME_ENTRY(symm_prepareRemoteSnaps, 1, 2)
OUTCOME_ENTRY(symm_preSnapDevices, kNone, kNone)
OUTCOME_ENTRY(symm_snapDevices, 5, 6)
OUTCOME_ENTRY(symm_postSnapDevices, 5, 6)
OUTCOME_ENTRY(symm_createRemoteSnaps, 5, 6)
OUTCOME_ENTRY(symm_mapSnaps, 12, 11)
OUTCOME_ENTRY(symm_unmapSnaps, 14, 15)
OUTCOME_ENTRY(symm_deleteSnaps, 20, 21)
OUTCOME_ENTRY(symm_deleteRemoteSnaps, 20, 21)
OUTCOME_ENTRY(symm_revertSnaps, 22, 23)
OUTCOME_ENTRY(symm_reconcileSnaps, kNone, kNone)
OUTCOME_ENTRY(symm_execSnapEngineOp, kNone, 27)

// As the real ones: nothing touched, 0.
extern "C" __attribute__((visibility("default"))) int symm_unprepareDevices(OMSO::SnapInfo**, short, OMSO::OMOSUtil*) {
    return 0;
}
extern "C" __attribute__((visibility("default"))) int symm_isMapped(OMSO::SnapInfo**, short, OMSO::OMOSUtil*) {
    return 0;
}
