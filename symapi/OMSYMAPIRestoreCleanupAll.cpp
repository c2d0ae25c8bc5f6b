// OMSYMAPI: clean-up of leftover restore sessions before a revert. Every pair
// in which a source of the revert is being restored or has been restored,
// whatever its target, goes to the restore clean-up engine of its technology,
// without waiting: restored pairs are ended, pairs still restoring reported.
#include <algorithm>
#include <cstddef>
#include <string>

#include "OMSYMAPI.h"

namespace {

const char* const kTag = "OMSYMAPI::RestoreCleanupAll";

// Session kinds in a snap spouse's state flags.
const int kSnapSessionFlag = OMSYMAPI_SNAPSTATEFLAG_SNAP;
const int kVPSnapSessionFlag = OMSYMAPI_SNAPSTATEFLAG_VPSNAP;

// One technology's clean-up request and its text for the log.
struct Found {
    _OMSYMAPIRestoreCleanupParamsList request;
    std::string sText;

    void Add(const std::string& sSource, const std::string& sSpouse) {
        _OMSYMAPIRestoreCleanupParams element;
        element.sSourceDevName = sSource;
        element.sTargetDevName = sSpouse;
        element.bWaitForRestoreCopy = false;
        request.paramsList.push_back(element);
        sText += sSource + "->" + sSpouse + " ";
    }
};

}  // namespace

OMSYMAPIERROR OMSYMAPI::RestoreCleanupAll(_OMSYMAPIRestoreCopyParamsList request) {
    Found mirror;
    Found snap;
    Found clone;
    Found vpSnap;

    for (const _OMSYMAPIRestoreCopyParams& element : request.paramsList) {
        const std::string& sSource = element.sSourceDevName;
        _OMSYMAPIDevInfo devInfo;
        if (GetDevPropsFromDevName(sSource.c_str(), devInfo, false) != OMSYMAPI_SUCCESS) {
            Log(2, kTag, "Failed to get device properties for device [%s]", sSource.c_str());
            continue;
        }

        // The spouse lists run in parallel; only entries every list has are read.
        const std::size_t nMirror = std::min(devInfo.spouseDevicesBCV.size(), devInfo.spouseDeviceStatesBCV.size());
        for (std::size_t i = 0; i < nMirror; ++i) {
            const OMSYMAPIBCVState eState = devInfo.spouseDeviceStatesBCV[i];
            if (eState == OMSYMAPI_BCVSTATE_RESTORE_IN_PROGRESS || eState == OMSYMAPI_BCVSTATE_RESTORED) {
                mirror.Add(sSource, devInfo.spouseDevicesBCV[i]);
            }
        }

        const std::size_t nSnap =
            std::min({devInfo.spouseDevicesSnap.size(), devInfo.spouseDeviceStatesSnap.size(),
                      devInfo.spouseDeviceStateFlagsSnap.size()});
        for (std::size_t i = 0; i < nSnap; ++i) {
            const OMSYMAPISnapState eState = devInfo.spouseDeviceStatesSnap[i];
            if (eState != OMSYMAPI_SNAPSTATE_RESTORED && eState != OMSYMAPI_SNAPSTATE_RESTORE_IN_PROGRESS) {
                continue;
            }
            const int nFlags = devInfo.spouseDeviceStateFlagsSnap[i];
            Found& found = (nFlags & kSnapSessionFlag) != 0     ? snap
                           : (nFlags & kVPSnapSessionFlag) != 0 ? vpSnap
                                                                : clone;
            found.Add(sSource, devInfo.spouseDevicesSnap[i]);
        }
    }

    // The engines' results do not stop the revert that follows.
    if (!mirror.request.paramsList.empty()) {
        Log(1, kTag, "Found TF BCV restore sessions [%s]", mirror.sText.c_str());
        RestoreCleanupBCV(mirror.request);
    }
    if (!snap.request.paramsList.empty()) {
        Log(1, kTag, "Found TF Snap restore sessions [%s]", snap.sText.c_str());
        RestoreCleanupSnap(snap.request);
    }
    if (!clone.request.paramsList.empty()) {
        Log(1, kTag, "Found TF Clone restore sessions [%s]", clone.sText.c_str());
        RestoreCleanupClone(clone.request);
    }
    if (!vpSnap.request.paramsList.empty()) {
        Log(1, kTag, "Found TF VP Snap restore sessions [%s]", vpSnap.sText.c_str());
        RestoreCleanupVPSnap(vpSnap.request);
    }
    return OMSYMAPI_SUCCESS;
}
