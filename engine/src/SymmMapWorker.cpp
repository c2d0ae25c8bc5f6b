// The map workflow: makes each snapshot's target visible to the host that
// reads it (or to an ESX server), finds its host path and proves by SCSI
// inquiry that the path shows the expected array device. Each descriptor
// ends with status 12 and its mapped path, or 11 with an error.
#include <unistd.h>

#include <string>
#include <vector>

#include "OMSYMAPI.h"
#include "OMSYMAPIUtils.h"
#include "PresentationSteps.h"
#include "RetryWait.h"
#include "engine/BatchIdentifiers.h"
#include "engine/EngineConstruction.h"
#include "engine/FailureText.h"
#include "engine/SnapIdentifiers.h"
#include "host/LuUtils.h"
#include "records/OMSYMAPIRecords.h"

namespace {

using Strings = std::vector<std::string>;
using namespace presentation;

constexpr int kCloneEngine = 28;
constexpr int kDefaultMountAttempts = 3;
constexpr int kDefaultMountWaitSecs = 10;

struct MapRun {
    SymmWorkerCall& call;
    OMSO::SnapInfo* first;
    const char* tag;
    std::vector<_SymMappedDevices> records;
    std::vector<BatchIdentifier> ids;
    std::vector<bool> parsed;   // the identifier parsed and the snapshot takes part
    std::vector<bool> waitFailed;
    // Where the presentation said the target now shows ("" when it was not
    // presented): the host and the initiators, for the text of a target
    // that never shows up there.
    std::vector<std::string> presentedTo;
    std::string sBatchSymmId;
    std::string sMappedText;

    explicit MapRun(SymmWorkerCall& c)
        : call(c), first(c.first()), tag(c.spec.tag), records(c.count), ids(c.count), parsed(c.count, false),
          waitFailed(c.count, false), presentedTo(c.count) {}

    int CountMapped() const {
        int n = 0;
        for (short i = 0; i < call.count; ++i)
            if (call.snaps[i]->getSnapStatus() == OMSO::SNAP_STATUS_MAPPED) ++n;
        return n;
    }
    void MarkFailed(short i, int nCode, const std::string& sText) {
        call.snaps[i]->setSnapStatus(OMSO::SNAP_STATUS_MAP_FAILED);
        call.snaps[i]->setSnapError(nCode, sText.c_str());
    }
};

// What a host path shows, for a text: "device [<dev>] of array [<id>]", or
// what else answers there.
std::string WhatPathShows(const std::string& sPath) {
    std::string sVendor, sProduct, sDevName;
    Strings vIds;
    if (sPath.empty()) return "no device";
    if (!getDeviceInfoBySCSIInquiry(sPath, sVendor, sProduct, vIds, sDevName)) return "no device (SCSI inquiry failed)";
    if (sDevName.empty()) return "a device of product [" + sProduct + "]";
    return "device [" + sDevName + "] of array [" + (vIds.empty() ? std::string() : vIds.front()) + "]";
}

// A descriptor that arrives mapped on a path that no longer shows its target
// (another snapshot's device took the path, or nothing answers there) is not
// mapped: the host would read another device's data. Its path is dropped and
// it goes through presentation and discovery again like one never mapped. It
// carries 11 and a text naming the path and what it shows until a new path
// is found.
void DropStalePath(MapRun& run, short i, const std::string& sPath, const std::string& sSymmId,
                   const std::string& sTarget) {
    std::string sText = "Mapped path [" + sPath + "] shows " + WhatPathShows(sPath) + ", not device [" + sTarget +
                        "] of array [" + sSymmId + "]";
    if (sText.size() > 1023) sText.resize(1023);
    run.first->log(2, run.tag, "%s, mapping it again", sText.c_str());
    run.call.snaps[i]->setMappedPath("");
    run.MarkFailed(i, OMSO_ERR_CONFIG_CHANGE_DISABLED, sText);
}

// Step 1: the identifiers, and the paths the host already knows. True when
// every snapshot already shows on a verified path.
bool IdentifyAndCheckKnownPaths(MapRun& run) {
    int nKnown = 0;
    for (short i = 0; i < run.call.count; ++i) {
        OMSO::SnapInfo* snap = run.call.snaps[i];
        snap->setSnapError(0, "");
        run.records[i].nSnapInfoIndex = i;
        BatchIdentifier& id = run.ids[i];
        id.nIndex = i;
        if (!ReadBatchIdentifier(run.first, run.tag, snap, OMSO::SNAP_STATUS_MAP_FAILED, id)) continue;
        const std::string& sSymmId = id.sSymmId;
        const std::string& sSource = id.sSrcDev;
        const std::string& sTarget = id.sTgtDev;
        run.parsed[i] = true;
        run.records[i].sSourceDevName = sSource;
        run.records[i].sTargetDevName = sTarget;
        run.records[i].sSymmId = sSymmId;
        run.sBatchSymmId = sSymmId;
        run.sMappedText += sTarget + " ";
        const std::string sPath = ReadMappedPath(snap);
        if (snap->getSnapStatus() != OMSO::SNAP_STATUS_MAPPED) continue;
        if (!sPath.empty() && verifyDeviceBySCSIInquiry(run.first, sPath, sSymmId, sTarget)) {
            run.first->log(1, run.tag, "Device path already found [%s]", sPath.c_str());
            ++nKnown;
            continue;
        }
        DropStalePath(run, i, sPath, sSymmId, sTarget);
    }
    if (nKnown != run.call.count) return false;
    run.first->log(1, run.tag, "All device paths found");
    return true;
}

// Leaves out every snapshot of another array or engine type than the
// engine's: the engine presents devices of its own array only, and waits for
// copies of its own technology.
void KeepBatchArrayOnly(MapRun& run, OMSYMAPI& engine) {
    const std::string& sBatchSymmId = BatchArrayOf(engine);
    const int nBatchEngineType = BatchEngineTypeOf(engine);
    for (short i = 0; i < run.call.count; ++i) {
        if (!run.parsed[i] || (IsOnBatchArray(run.first, run.tag, run.call.snaps[i], run.ids[i], sBatchSymmId,
                                              OMSO::SNAP_STATUS_MAP_FAILED) &&
                               IsOfBatchEngine(run.first, run.tag, run.call.snaps[i], run.ids[i], nBatchEngineType,
                                               OMSO::SNAP_STATUS_MAP_FAILED)))
            continue;
        run.parsed[i] = false;
        run.records[i] = _SymMappedDevices();
        run.records[i].nSnapInfoIndex = i;
    }
    run.sBatchSymmId = sBatchSymmId;
}

// Step 5: the copy of each target must be usable before it is shown.
void WaitAndCleanup(MapRun& run, OMSYMAPI& engine, int nSmartClone, int nSkipCleanup) {
    for (short i = 0; i < run.call.count; ++i) {
        if (!run.parsed[i]) continue;
        const _SymMappedDevices& rec = run.records[i];
        if (run.call.snaps[i]->getSnapEngineType() == kCloneEngine && nSmartClone == 1) {
            run.first->log(0, run.tag,
                           "Smart Clone config option is detected, continuing mount, not waiting for background "
                           "copy to finish");
        } else {
            _OMSYMAPISyncWaitParams wait;
            wait.sSourceDevName = rec.sSourceDevName;
            wait.sTargetDevName = rec.sTargetDevName;
            if (engine.SyncWaitTarget(wait) == 1) {
                run.first->log(2, run.tag, "SyncWaitTarget failed for [%s-%s], will skip mapping [%s]",
                               rec.sSourceDevName.c_str(), rec.sTargetDevName.c_str(), rec.sTargetDevName.c_str());
                run.MarkFailed(i, OMSO_ERR_MAP_FAILED,
                               "SyncWaitTarget failed for [" + rec.sSourceDevName + "-" + rec.sTargetDevName + "]");
                run.waitFailed[i] = true;
                continue;
            }
        }
        CleanupRestore(run.call, engine, nSkipCleanup, rec.sSourceDevName, rec.sTargetDevName);
    }
}

// Step 6: targets the array database already shows on a verified host path.
// True when every snapshot was found.
bool DiscoverFromDatabase(MapRun& run, OMSYMAPI& engine) {
    for (int pass = 1; pass <= 2; ++pass) {
        int nFound = 0;
        for (short i = 0; i < run.call.count; ++i) {
            if (!run.parsed[i]) continue;
            const std::string& sTarget = run.records[i].sTargetDevName;
            _OMSYMAPIPath path;
            if (engine.IsDeviceVisible(sTarget, path) != OMSYMAPI_SUCCESS || path.sPhysicalName.empty() ||
                !verifyDeviceBySCSIInquiry(run.first, path.sPhysicalName, run.sBatchSymmId, sTarget))
                continue;
            OMSO::SnapInfo* snap = run.call.snaps[i];
            snap->setMappedPath(path.sPhysicalName.c_str());
            snap->setSnapStatus(OMSO::SNAP_STATUS_MAPPED);
            snap->setSnapError(0, "");
            ++nFound;
            run.first->log(1, run.tag, "Physical path found from SYMAPI DB for device [%s -> %s]", sTarget.c_str(),
                           path.sPhysicalName.c_str());
        }
        if (nFound == run.call.count) {
            run.first->log(1, run.tag, "All device paths found");
            return true;
        }
        if (pass == 1) {
            run.first->log(1, run.tag, "Refreshing SYMAPI DB...");
            SyncDatabase(engine, OMSYMAPI_SYNCTYPE_DISCOVER, "bSymmSyncBeforeOMSOMapSnaps2");
        }
    }
    return false;
}

struct HostState {
    bool bEsx = false;
    bool bHostDetected = false;
    bool bEsxDetected = false;
    Strings vHBAs;
    Strings vBefore;
    Strings vAfter;
    Strings vRescan;
    std::string sEsxInitiator;
    std::string sEsxHostId;
};

void AddOnce(Strings& list, const std::string& s) {
    for (const auto& e : list)
        if (e == s) return;
    list.push_back(s);
}

std::string MapHostName() {
    char szName[256] = {};
    if (gethostname(szName, sizeof(szName) - 1) != 0) return "?";
    return szName;
}

// "host [<name>] (initiators [<wwn> ...])" or "ESX server [<id>]": where a
// presentation that succeeded shows the target.
std::string PresentedTo(const HostState& host, const Strings& vInitiators) {
    if (host.bEsx) return "ESX server [" + host.sEsxHostId + "]";
    std::string sText = "host [" + MapHostName() + "] (initiators [";
    for (std::size_t i = 0; i < vInitiators.size(); ++i) sText += (i ? " " : "") + vInitiators[i];
    return sText + "])";
}

// Step 7: presentation of each target not yet visible.
void Present(MapRun& run, OMSYMAPI& engine, HostState& host, int nDisableConfigChange) {
    for (short k = 0; k < run.call.count; ++k) {
        if (!run.parsed[k] || run.waitFailed[k]) continue;
        OMSO::SnapInfo* snap = run.call.snaps[k];
        const std::string& sTarget = run.records[k].sTargetDevName;
        if (snap->getSnapStatus() == OMSO::SNAP_STATUS_MAPPED) {
            run.first->log(0, run.tag, "Skip mapping as device [%s] is already visible on physical device path [%s]",
                           sTarget.c_str(), ReadMappedPath(snap).c_str());
            continue;
        }
        if (!host.bEsx) {
            if (!getHBAAndDeviceList(snap, run.call.os, run.sBatchSymmId, host.bHostDetected, host.vHBAs,
                                     host.vBefore))
                continue;
        } else {
            if (!ReadEsxHostId(snap, host.sEsxHostId)) {
                run.first->log(2, run.tag, "Failed to get host identifier.");
                run.MarkFailed(k, OMSO_ERR_ESX_HOST_UNKNOWN, "Failed to get host identifier for ESX Server.");
                continue;
            }
            run.first->log(0, run.tag, "ESX Host Identifier received [%s]", host.sEsxHostId.c_str());
            if (!getHBAAndDeviceListVMWare(snap, run.call.os, run.sBatchSymmId, host.bHostDetected, host.bEsxDetected,
                                           host.sEsxHostId.c_str(), host.sEsxInitiator, host.vHBAs, host.vBefore))
                continue;
        }
        if (nDisableConfigChange == 1) {
            run.first->log(2, run.tag, "Disable Config Change option is detected so device [%s] will not be mapped",
                           sTarget.c_str());
            if (!host.bEsx)
                for (const auto& hba : host.vHBAs) host.vRescan.push_back(hba);
            run.MarkFailed(k, OMSO_ERR_CONFIG_CHANGE_DISABLED,
                           "Failed to map snap/clone to host as config change is prevented");
            continue;
        }
        if (host.bEsx) {
            _OMSYMAPIMapParams esx;
            esx.sTargetDevName = sTarget;
            esx.HBAList = {host.sEsxInitiator};
            run.first->log(1, run.tag, "Mapping device [%s] to ESX", sTarget.c_str());
            if (engine.MapDeviceToHost(esx) != OMSYMAPI_SUCCESS) {
                run.first->log(2, run.tag, "Failed to map device [%s] to ESX. Error [%s]", sTarget.c_str(),
                               esx.hdr.sErrorString.c_str());
                // Code 0 means "no error": a failure never carries it.
                const int nCode = esx.hdr.nErrorCode != 0 ? esx.hdr.nErrorCode : OMSO_ERR_CONFIG_CHANGE_DISABLED;
                run.MarkFailed(k, nCode, esx.hdr.sErrorString);
                continue;
            }
            run.presentedTo[k] = PresentedTo(host, {});
        }
        _OMSYMAPIMapParams map;
        map.sTargetDevName = sTarget;
        map.HBAList = host.vHBAs;
        run.first->log(1, run.tag, "Mapping device [%s] to host", sTarget.c_str());
        const OMSYMAPIERROR eMap = engine.MapDeviceToHost(map);
        if (eMap == OMSYMAPI_SUCCESS) {
            if (!host.bEsx && !map.HBAList.empty()) AddOnce(host.vRescan, map.HBAList.front());
            if (!host.bEsx) run.presentedTo[k] = PresentedTo(host, map.HBAList);
            continue;
        }
        const std::string sWhy = RemoteStepFailureText(engine, map.hdr.sErrorString, "MapDeviceToHost", eMap,
                                                        "the device [" + sTarget + "] may have been presented there");
        run.first->log(2, run.tag, "Failed to map device [%s] to host. Error [%s]", sTarget.c_str(), sWhy.c_str());
        if (host.bEsx) {
            run.first->log(2, run.tag, "Ignoring failure, SAN transport mode will not be used");
        } else {
            run.MarkFailed(k, OMSO_ERR_CONFIG_CHANGE_DISABLED, sWhy);
        }
    }
}

// Step 8: rescans until every snapshot shows on the host, or the attempts
// are spent. Answers the attempts made.
int RescanAndDiscover(MapRun& run, OMSYMAPI& engine, HostState& host) {
    const char* szWhere = host.bEsx ? "ESX" : "host";
    if (run.CountMapped() == run.call.count) {
        run.first->log(1, run.tag, "All device paths found on %s", szWhere);
        return 0;
    }
    int nAttempts = kDefaultMountAttempts;
    int nWaitSecs = kDefaultMountWaitSecs;
    int nMade = 0;
    for (int attempt = 1; attempt <= nAttempts; ++attempt) {
        ++nMade;
        GetRegInt(nullptr, "nSymmMountRetryAttempts", &nAttempts);
        if (nAttempts < 1) nAttempts = 1;
        GetRegInt(nullptr, "nSymmMountRetryWaitSecs", &nWaitSecs);
        if (nWaitSecs < 1) nWaitSecs = 1;
        if (attempt > 1) LUSLEEP(RetryWaitMs(nWaitSecs));
        run.first->log(1, run.tag, "Attempt [%d of %d] to mount devices", attempt, nAttempts);
        if (!host.bEsx) {
            if (!refreshBus(run.first, run.call.os, nullptr, host.vRescan, {}))
                run.first->log(2, run.tag, "Failed to refresh initiator(s)");
        } else if (!refreshBus(run.first, run.call.os, host.sEsxHostId.c_str(), {host.sEsxInitiator}, {})) {
            run.first->log(2, run.tag, "Failed to refresh ESX initiator [%s]", host.sEsxInitiator.c_str());
        }
        SyncDatabase(engine, OMSYMAPI_SYNCTYPE_NONE, "bSymmSyncBeforeOMSOMapSnaps3");
        host.vAfter.clear();
        if (!getDeviceList(run.first, run.call.os, host.bEsx ? host.sEsxHostId.c_str() : nullptr, host.vAfter)) {
            run.first->log(2, run.tag, "Failed to receive %s device list", szWhere);
            continue;
        }
        const Strings vNew = getNewDevices(host.vBefore, host.vAfter);
        discoverMappedDevices(run.call.snaps, run.call.os, vNew.empty() ? host.vAfter : vNew, run.records, host.bEsx);
        if (run.CountMapped() == run.call.count) {
            run.first->log(1, run.tag, "All device paths found on %s", szWhere);
            return nMade;
        }
        host.vBefore.swap(host.vAfter);
        host.vAfter.clear();
    }
    return nMade;
}

// A target the array reported presented that no rescan showed is not
// mapped: it fails like any other presentation, with a text naming the
// device and the host, never with the status it arrived with and no error.
void FailTargetsNeverShown(MapRun& run, const HostState& host, int nAttempts) {
    for (short k = 0; k < run.call.count; ++k) {
        if (run.presentedTo[k].empty() || run.call.snaps[k]->getSnapStatus() == OMSO::SNAP_STATUS_MAPPED) continue;
        const std::string& sTarget = run.records[k].sTargetDevName;
        std::string sWhy = "Device [" + sTarget + "] was presented to " + run.presentedTo[k] +
                           " but is not visible there after [" + std::to_string(nAttempts) + "] rescan attempt(s)";
        if (sWhy.size() > 1023) sWhy.resize(1023);
        run.first->log(2, run.tag, "Failed to map device [%s] to %s. Error [%s]", sTarget.c_str(),
                       host.bEsx ? "ESX" : "host", sWhy.c_str());
        run.MarkFailed(k, OMSO_ERR_CONFIG_CHANGE_DISABLED, sWhy);
    }
}

}  // namespace

SymmBodyResult MapSnapsBody(SymmWorkerCall& call) {
    MapRun run(call);
    if (IdentifyAndCheckKnownPaths(run)) return SymmBodyResult::Return(0);

    HostState host;
    call.engine = initializeOMSYMAPI(call.snaps, call.count, call.os, OMSO::SNAP_STATUS_MAP_FAILED, host.bEsx,
                                     OMSYMAPI_REPL_NONE, OMSYMAPI_REPL_MODE_SYNC);
    if (!call.engine) return SymmBodyResult::Return(1);
    OMSYMAPI& engine = *call.engine;
    KeepBatchArrayOnly(run, engine);

    const int nDisableConfigChange =
        HostOrSnapOption(call, "nDisableConfigChange", "SMCONFIG_NAME_DISABLE_CONFIG_CHANGE_MAP_UNMAP");
    const int nUseDatabase = HostOption("bSymmUseSYMAPIDBForDiscovery", 0);
    const int nSmartClone = HostOrSnapOption(call, "bSymmSmartClone", "SMCONFIG_NAME_USE_SMART_CLONE_SYMM");
    const int nSkipCleanup = HostOption("bSkipRestoreCleanupBeforeMap", 0);

    SyncDatabase(engine, OMSYMAPI_SYNCTYPE_ALL_DATA, "bSymmSyncBeforeOMSOMapSnaps1");
    WaitAndCleanup(run, engine, nSmartClone, nSkipCleanup);

    if ((nDisableConfigChange == 1 || nUseDatabase == 1) && !engine.IsRemoteServerEnabled() &&
        DiscoverFromDatabase(run, engine)) {
        call.engine.reset();
        return SymmBodyResult::Return(0);
    }

    Present(run, engine, host, nDisableConfigChange);
    const int nAttempts = RescanAndDiscover(run, engine, host);
    FailTargetsNeverShown(run, host, nAttempts);

    call.engine.reset();
    const int nMapped = run.CountMapped();
    if (nMapped == call.count) {
        run.first->log(1, run.tag, "Successfully mapped devices [%s]", run.sMappedText.c_str());
        return SymmBodyResult::Return(0);
    }
    if (nMapped == 0) {
        run.first->log(1, run.tag, "Failed to map all devices [%s]", run.sMappedText.c_str());
        return SymmBodyResult::Return(1);
    }
    run.first->log(1, run.tag, "Failed to map some devices");
    return SymmBodyResult::Return(2);
}
