// The unmap workflow: withdraws each snapshot's target from every host, then
// has the host rescan and drop the paths of the withdrawn devices. Each
// descriptor ends with status 14, or 15 with an error (0 when the host's
// initiators could not be found). Test clones without a copy on the array
// are marked unmapped without array work.
#include <string>
#include <unordered_set>
#include <vector>

#include "OMSYMAPI.h"
#include "OMSYMAPIUtils.h"
#include "PresentationSteps.h"
#include "engine/BatchIdentifiers.h"
#include "engine/EngineConstruction.h"
#include "engine/FailureText.h"
#include "engine/SnapIdentifiers.h"
#include "records/OMSYMAPIRecords.h"

namespace {

using Strings = std::vector<std::string>;
using namespace presentation;

// A single bit (bit 16), tested with a mask because other flags may be set beside it.
constexpr int kTestCloneFlag = 0x10000;

// Both signs are required: a snapshot with the flag but a real identifier still gets the full
// array work.
bool IsTestClone(OMSO::SnapInfo* snap, const std::string& sId) {
    return (snap->getSnapFlags() & kTestCloneFlag) != 0 && sId == OMSO_DUMMY_UNIQUE_ID;
}

// Sets the status that UnmapSnapsBody counts at its end, and clears the error so that no old text
// stays beside a success.
void MarkUnmapped(OMSO::SnapInfo* snap) {
    snap->setSnapStatus(OMSO::SNAP_STATUS_UNMAPPED);
    snap->setSnapError(0, "");
}

// The status is a parameter because a failed initiator detection ends in a different status from
// the other failures.
void MarkFailed(OMSO::SnapInfo* snap, int nStatus, int nCode, const std::string& sText) {
    snap->setSnapStatus(nStatus);
    snap->setSnapError(nCode, sText.c_str());
}

// Reads the identifier and logs it with the flags, as every pass does.
std::string ReadLoggedId(const SymmWorkerCall& call, OMSO::SnapInfo* snap) {
    const std::string sId = ReadUniqueId(snap);
    call.first()->log(1, call.spec.tag, "SnapFlags [%d] Snap Unique Identifier metadata [%s] ", snap->getSnapFlags(),
                      sId.c_str());
    return sId;
}

void LogTestClone(const SymmWorkerCall& call, const std::string& sId) {
    call.first()->log(1, call.spec.tag,
                      "Test Clone - Unique identifier [%s] no cleanup required on array, marking unmap successful",
                      sId.c_str());
}

// What one run of UnmapSnapsBody carries from snapshot to snapshot: the kind of host, the
// initiators already detected, and the paths to drop in the rescan after the loop. vRemove keeps
// the order in which the paths were found, while removeListed keeps duplicates out of it; a path
// has to be added to both.
struct HostState {
    bool bEsx = false;
    bool bHostDetected = false;
    bool bEsxDetected = false;
    Strings vHBAs;
    std::string sEsxInitiator;
    std::string sEsxHostId;
    Strings vRemove;
    std::unordered_set<std::string> removeListed;  // the entries of vRemove
};

// Detects the initiators of this run once per kind; false (the snapshot
// marked 0/62003) when the detection failed.
bool DetectInitiators(const SymmWorkerCall& call, OMSO::SnapInfo* snap, HostState& host, const std::string& sSymmId) {
    OMSO::SnapInfo* first = call.first();
    if (host.bEsx && !host.bEsxDetected) {
        if (!detectHBAVMWare(snap, call.os, host.sEsxHostId.c_str(), sSymmId, host.sEsxInitiator)) {
            first->log(2, call.spec.tag, "Failed to detect ESX initiator");
            MarkFailed(snap, OMSO::SNAP_STATUS_CLEARED, OMSO_ERR_INITIATORS_NOT_FOUND, "Failed to detect ESX initiator");
            return false;
        }
        // Set only after a success, so a failed detection is tried again for the next snapshot.
        host.bEsxDetected = true;
        return true;
    }
    if (!host.bHostDetected) {
        if (!detectHBAList(first, call.os, nullptr, sSymmId, host.vHBAs)) {
            first->log(2, call.spec.tag, "Failed to detect host initiators");
            MarkFailed(snap, OMSO::SNAP_STATUS_CLEARED, OMSO_ERR_INITIATORS_NOT_FOUND,
                       "Failed to detect host initiators");
            return false;
        }
        host.bHostDetected = true;
    }
    return true;
}

}  // namespace

// Settles the test clones first, then builds one engine for the whole batch and withdraws the
// targets one by one. A snapshot that fails is marked and skipped without stopping the others. The
// host rescan runs once, after the loop, and the result comes from the statuses left on the
// descriptors: 0 for all unmapped, 1 for none, 2 for some.
SymmBodyResult UnmapSnapsBody(SymmWorkerCall& call) {
    OMSO::SnapInfo* first = call.first();
    const char* tag = call.spec.tag;

    int nTestClones = 0;
    for (short i = 0; i < call.count; ++i) {
        OMSO::SnapInfo* snap = call.snaps[i];
        const std::string sId = ReadLoggedId(call, snap);
        if (!IsTestClone(snap, sId)) continue;
        LogTestClone(call, sId);
        MarkUnmapped(snap);
        ++nTestClones;
    }
    // A batch of test clones alone ends here, before an engine is built, so it succeeds even when
    // the array cannot be reached.
    if (nTestClones == call.count) return SymmBodyResult::Return(0);

    HostState host;
    // host.bEsx is handed over to be filled in here; nothing later in the run changes it, and it
    // decides which detection and which rescan are used.
    call.engine = initializeOMSYMAPI(call.snaps, call.count, call.os, OMSO::SNAP_STATUS_UNMAP_FAILED, host.bEsx,
                                     OMSYMAPI_REPL_NONE, OMSYMAPI_REPL_MODE_SYNC);
    if (!call.engine) return SymmBodyResult::Return(1);
    OMSYMAPI& engine = *call.engine;

    // With the option at 1 the whole batch is reported as unmapped, though no device is withdrawn
    // and no rescan is run.
    if (HostOrSnapOption(call, "nDisableConfigChange", "SMCONFIG_NAME_DISABLE_CONFIG_CHANGE_MAP_UNMAP") == 1) {
        first->log(1, tag, "Disable Config Change option is enabled, so config change operations are being skipped");
        for (short i = 0; i < call.count; ++i) MarkUnmapped(call.snaps[i]);
        call.engine.reset();
        return SymmBodyResult::Return(0);
    }

    SyncDatabase(engine, OMSYMAPI_SYNCTYPE_NONE, "bSymmSyncBeforeOMSOUnmapSnaps1");
    const int nSkipCleanup = HostOption("bSkipRestoreCleanupBeforeUnmap", 0);
    // Array and engine type are read once and compared with every snapshot below, since the one
    // engine serves the whole batch.
    const std::string sBatchSymmId = BatchArrayOf(engine);
    const int nBatchEngineType = BatchEngineTypeOf(engine);

    std::string sUnmappedText;
    for (short i = 0; i < call.count; ++i) {
        OMSO::SnapInfo* snap = call.snaps[i];
        // Clears what an earlier operation left, so that an error found after the loop belongs to
        // this run.
        snap->setSnapError(0, "");
        const std::string sId = ReadLoggedId(call, snap);
        // The loop walks the whole batch again, so test clones come by a second time. They must
        // leave here, before their dummy identifier is read as a device pair.
        if (IsTestClone(snap, sId)) {
            LogTestClone(call, sId);
            MarkUnmapped(snap);
            continue;
        }
        BatchIdentifier id;
        id.nIndex = i;
        // The order matters: the first call fills id, and the other two checks read it. The ||
        // stops at the first failure, and only this snapshot is passed over.
        if (!ReadBatchIdentifier(first, tag, snap, OMSO::SNAP_STATUS_UNMAP_FAILED, id) ||
            !IsOnBatchArray(first, tag, snap, id, sBatchSymmId, OMSO::SNAP_STATUS_UNMAP_FAILED) ||
            !IsOfBatchEngine(first, tag, snap, id, nBatchEngineType, OMSO::SNAP_STATUS_UNMAP_FAILED))
            continue;
        const std::string& sSymmId = id.sSymmId;
        const std::string& sSource = id.sSrcDev;
        const std::string& sTarget = id.sTgtDev;
        // No result is looked at here: the unmap goes ahead whatever the clean-up did.
        CleanupRestore(call, engine, nSkipCleanup, sSource, sTarget);
        // Must come before DetectInitiators, which passes this host identifier to the ESX
        // detection.
        if (host.bEsx) {
            if (!ReadEsxHostId(snap, host.sEsxHostId)) {
                first->log(2, tag, "Failed to get host identifier.");
                MarkFailed(snap, OMSO::SNAP_STATUS_UNMAP_FAILED, OMSO_ERR_ESX_HOST_UNKNOWN,
                           "Failed to get host identifier for ESX Server.");
                continue;
            }
            first->log(0, tag, "ESX Host Identifier received [%s]", host.sEsxHostId.c_str());
        }
        if (!DetectInitiators(call, snap, host, sSymmId)) continue;

        _OMSYMAPIUnmapParams unmap;
        unmap.sTargetDevName = sTarget;
        const OMSYMAPIERROR eUnmap = engine.UnMapDeviceFromAllHosts(unmap);
        if (eUnmap != OMSYMAPI_SUCCESS) {
            const std::string sWhy = RemoteStepFailureText(engine, unmap.hdr.sErrorString, "UnMapDeviceFromAllHosts", eUnmap,
                                  "the device [" + sTarget + "] may have been unpresented there");
            first->log(2, tag, "Failed to unmap device [%s] Error [%s]", sTarget.c_str(), sWhy.c_str());
            MarkFailed(snap, OMSO::SNAP_STATUS_UNMAP_FAILED, OMSO_ERR_UNMAP_FAILED, sWhy);
            continue;
        }
        // The path is collected only after the device was withdrawn, so the rescan is not asked to
        // drop a path still in use by a failed unmap. insert().second is true only the first time:
        // two snapshots with the same path add one entry. A snapshot without a path still counts
        // as unmapped.
        const std::string sPath = ReadMappedPath(snap);
        if (!sPath.empty() && host.removeListed.insert(sPath).second) host.vRemove.push_back(sPath);
        MarkUnmapped(snap);
        sUnmappedText += sTarget + " ";
    }

    // One rescan serves all withdrawn devices. If it fails, that is only logged: the statuses and
    // the return value stay as the loop left them.
    if (!host.bEsx) {
        if (!refreshBus(first, call.os, nullptr, host.vHBAs, host.vRemove))
            first->log(2, tag, "Failed to refresh host initiators");
    } else if (!refreshBus(first, call.os, host.sEsxHostId.c_str(), host.vHBAs, host.vRemove)) {
        first->log(2, tag, "Failed to refresh ESX initiator");
    }
    SyncDatabase(engine, OMSYMAPI_SYNCTYPE_NONE, "bSymmSyncBeforeOMSOUnmapSnaps2");

    call.engine.reset();
    // Counts statuses rather than passes of the loop, so test clones are included although
    // sUnmappedText does not list them. With four snapshots, one test clone, two unmapped and one
    // failed, nDone is 3 and the result is 2.
    int nDone = 0;
    for (short i = 0; i < call.count; ++i)
        if (call.snaps[i]->getSnapStatus() == OMSO::SNAP_STATUS_UNMAPPED) ++nDone;
    if (nDone == call.count) {
        first->log(1, tag, "Successfully unmapped all devices [%s]", sUnmappedText.c_str());
        return SymmBodyResult::Return(0);
    }
    if (nDone == 0) {
        first->log(1, tag, "Failed to unmap all devices [%s]", sUnmappedText.c_str());
        return SymmBodyResult::Return(1);
    }
    first->log(1, tag, "Failed to unmap some devices");
    return SymmBodyResult::Return(2);
}
