// The copy operations of the prepare workflow, through the engine object's
// front doors (locally, or on the proxy host when the context says so).
#include "PrepareCopyCalls.h"

#include "OMSYMAPIUtils.h"

namespace {

// Leaves a failure in the header when the front door did not.
int Failed(_OMSYMAPICreateCopyParamsList& list, int nResult, const char* szWhat) {
    if (list.hdr.nErrorCode == 0) list.hdr.nErrorCode = nResult;
    if (list.hdr.sErrorString.empty()) list.hdr.sErrorString = szWhat;
    return nResult;
}

// True when the device is the target side of a pair whose source is not
// sSource.
bool TargetOfAnotherSource(const _OMSYMAPIDevInfo& dev, const std::string& sSource) {
    for (std::size_t i = 0; i < dev.spouseDevicesSnap.size() && i < dev.spouseDeviceStateFlagsSnap.size(); ++i) {
        if ((dev.spouseDeviceStateFlagsSnap[i] & OMSYMAPI_SNAPSTATEFLAG_TARGET) != 0 &&
            !compareDevs(dev.spouseDevicesSnap[i], sSource)) {
            return true;
        }
    }
    for (std::size_t i = 0; i < dev.spouseDevicesBCV.size() && i < dev.spouseDeviceStateFlagsBCV.size(); ++i) {
        if ((dev.spouseDeviceStateFlagsBCV[i] & OMSYMAPI_BCVSTATEFLAG_TARGET) != 0 &&
            !compareDevs(dev.spouseDevicesBCV[i], sSource)) {
            return true;
        }
    }
    return false;
}

}  // namespace

int PrepareValidateSRDF(OMSYMAPI& api, _OMSYMAPICreateCopyParamsList& list) {
    const int nResult = api.ValidateSRDFConfiguration(list);
    return nResult == 0 ? 0 : Failed(list, nResult, "SRDF configuration check failed");
}

int PrepareReserveTargets(OMSYMAPI& api, _OMSYMAPICreateCopyParamsList& list) {
    const int nResult = api.ReserveTarget(list);
    // The selection on the array failed (the registry's refusal is another
    // text, given where the registration is made).
    return nResult == 0 ? 0 : Failed(list, nResult, "Failed to select target devices");
}

int PrepareCreateCopies(OMSYMAPI& api, _OMSYMAPICreateCopyParamsList& list) {
    const int nResult = api.CreateCopy(list);
    return nResult == 0 ? 0 : Failed(list, nResult, "Failed to create copies");
}

std::string PrepareReturnTargetsInUse(OMSYMAPI& api, _OMSYMAPICreateCopyParamsList& list) {
    const bool bRemote = api.m_context.bUseSRDF;
    std::string sGivenUp;
    for (_OMSYMAPICreateCopyParams& element : list.paramsList) {
        if (element.sTargetDevName.empty()) continue;
        _OMSYMAPIDevInfo target;
        if (api.GetDevPropsFromDevName(element.sTargetDevName.c_str(), target, bRemote) != OMSYMAPI_SUCCESS) {
            continue;
        }
        const std::string& sSource = bRemote ? element.sRemoteSymDevName : element.sSourceDevName;
        if (!TargetOfAnotherSource(target, sSource)) continue;
        sGivenUp += element.sTargetDevName + " ";
        ReturnToSelection(element);
    }
    return sGivenUp;
}

void ReturnToSelection(_OMSYMAPICreateCopyParams& element) {
    element.sTargetDevName.clear();
    element.bReserved = false;
    element.eCopyDevBCVState = static_cast<OMSYMAPIBCVState>(0);
    element.eCopyDevSnapState = static_cast<OMSYMAPISnapState>(0);
    element.bDiffMode = false;
}
