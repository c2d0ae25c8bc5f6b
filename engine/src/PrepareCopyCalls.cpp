// The copy operations of the prepare workflow, through the engine object's
// front doors (locally, or on the proxy host when the context says so).
#include "PrepareCopyCalls.h"

namespace {

// Leaves a failure in the header when the front door did not.
int Failed(_OMSYMAPICreateCopyParamsList& list, int nResult, const char* szWhat) {
    if (list.hdr.nErrorCode == 0) list.hdr.nErrorCode = nResult;
    if (list.hdr.sErrorString.empty()) list.hdr.sErrorString = szWhat;
    return nResult;
}

}  // namespace

int PrepareValidateSRDF(OMSYMAPI& api, _OMSYMAPICreateCopyParamsList& list) {
    const int nResult = api.ValidateSRDFConfiguration(list);
    return nResult == 0 ? 0 : Failed(list, nResult, "SRDF configuration check failed");
}

int PrepareReserveTargets(OMSYMAPI& api, _OMSYMAPICreateCopyParamsList& list) {
    const int nResult = api.ReserveTarget(list);
    return nResult == 0 ? 0 : Failed(list, nResult, "Failed to reserve target devices");
}

int PrepareCreateCopies(OMSYMAPI& api, _OMSYMAPICreateCopyParamsList& list) {
    const int nResult = api.CreateCopy(list);
    return nResult == 0 ? 0 : Failed(list, nResult, "Failed to create copies");
}
