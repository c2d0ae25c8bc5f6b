// OMSYMAPI: the map and unmap front doors, which ship the request to the
// proxy host or choose the local presentation road (VMAX storage groups of
// masking views, or DMX director-port binding and device masking), and the
// device visibility check through the SYMAPI database.
#include <string>
#include <vector>

#include "OMSYMAPIRemote.h"
#include "host/EvDebug.h"

namespace {

const char* const kMapTag = "OMSYMAPI::MapDeviceToHost";
const char* const kUnMapTag = "OMSYMAPI::UnMapDeviceFromAllHosts";
const char* const kVisibleTag = "OMSYMAPI::IsDeviceVisible";
const char* const kDebugMarker = "/tmp/SymmDebugOMSYMAPI";

}  // namespace

OMSYMAPIERROR OMSYMAPI::MapDeviceToHost(_OMSYMAPIMapParams& params) {
    if (!RunsRemotely()) {
        EvEvent().debugBreak(kDebugMarker, "MapDeviceToHostLocal", 0, 2, true);
        ClearFailureTrail();
        return OMSYMAPIWithFailureReason(
            *this, params, m_bAutoProvisioning ? VMAXMapDeviceToHost(params) : DMXMapDeviceToHost(params));
    }
    EvEvent().debugBreak(kDebugMarker, "MapDeviceToHostRemote", 0, 2, true);
    return OMSYMAPIRemoteRequest(*this, "MapDeviceToHost", kMapTag, params, OMSYMAPI_REQ_TYPE_MAP);
}

OMSYMAPIERROR OMSYMAPI::UnMapDeviceFromAllHosts(_OMSYMAPIUnmapParams& params) {
    if (!RunsRemotely()) {
        EvEvent().debugBreak(kDebugMarker, "UnMapDeviceFromAllHostsLocal", 0, 2, true);
        ClearFailureTrail();
        return OMSYMAPIWithFailureReason(*this, params,
                                         m_bAutoProvisioning ? VMAXUnMapDeviceFromAllHosts(params)
                                                             : DMXUnMapDeviceFromAllHosts(params));
    }
    EvEvent().debugBreak(kDebugMarker, "UnMapDeviceFromAllHostsRemote", 0, 2, true);
    return OMSYMAPIRemoteRequest(*this, "UnMapDeviceFromAllHosts", kUnMapTag, params, OMSYMAPI_REQ_TYPE_UNMAP);
}

OMSYMAPIERROR OMSYMAPI::IsDeviceVisible(const std::string& sDevName, _OMSYMAPIPath& path) {
    // The synchronisation is skipped unless the host configuration names a
    // sync type; whatever it gives, the check goes on.
    Sync(OMSYMAPI_SYNCTYPE_NONE, "bSymmSyncBeforeIsDeviceVisible");
    path.initialize();

    _OMSYMAPIDevInfo devInfo;
    const OMSYMAPIERROR eProps = GetDevPropsFromDevName(sDevName.c_str(), devInfo, false);
    if (eProps != OMSYMAPI_SUCCESS) {
        Log(2, kVisibleTag, "Failed to get device properties for device [%s]", sDevName.c_str());
        return eProps;
    }
    const _OMSYMAPIPath* pFound = nullptr;
    for (const _OMSYMAPIPath& candidate : devInfo.paths) {
        if (!candidate.sPhysicalName.empty()) {
            pFound = &candidate;
            break;
        }
    }
    if (pFound == nullptr) {
        Log(2, kVisibleTag, "Device [%s] is not visible to host", sDevName.c_str());
        return OMSYMAPI_SUCCESS;
    }
    path.sPhysicalName = pFound->sPhysicalName;
    Log(1, kVisibleTag, "Found device [%s] at host path [%s]", sDevName.c_str(), path.sPhysicalName.c_str());
    for (const _OMSYMAPIDirPortInfo& dirPort : pFound->dirPortList) {
        bool bKnown = false;
        for (const _OMSYMAPIDirPortInfo& known : path.dirPortList) {
            if (known.uiDirNo == dirPort.uiDirNo && known.uiPortNo == dirPort.uiPortNo) {
                bKnown = true;
                break;
            }
        }
        if (bKnown) {
            continue;
        }
        // Only the numbers are taken; the entry keeps the record's default
        // director type.
        _OMSYMAPIDirPortInfo entry;
        entry.uiDirNo = dirPort.uiDirNo;
        entry.uiPortNo = dirPort.uiPortNo;
        path.dirPortList.push_back(entry);
        Log(0, kVisibleTag, "Added dir-port [%d-%d] to device paths", static_cast<int>(entry.uiDirNo),
            static_cast<int>(entry.uiPortNo));
    }
    return OMSYMAPI_SUCCESS;
}
