// The copy operations of the prepare workflow, on the engine object's
// technology.
#include "PrepareCopyCalls.h"

#include <cstring>

namespace {

// Leaves a failure in the header when the engine did not.
int Failed(_OMSYMAPICreateCopyParamsList& list, int nResult, const char* szWhat) {
    if (list.hdr.nErrorCode == 0) list.hdr.nErrorCode = nResult;
    if (list.hdr.sErrorString.empty()) list.hdr.sErrorString = szWhat;
    return nResult;
}

}  // namespace

int PrepareValidateSRDF(OMSYMAPI& /*api*/, _OMSYMAPICreateCopyParamsList& list) {
    return Failed(list, 1, "SRDF configuration check not available in this build");
}

int PrepareReserveTargets(OMSYMAPI& api, _OMSYMAPICreateCopyParamsList& list) {
    const int nResult = api.ReserveTargetGeneric(list, api.m_context.eSnapshotType);
    return nResult == 0 ? 0 : Failed(list, nResult, "Failed to reserve target devices");
}

int PrepareCreateCopies(OMSYMAPI& api, _OMSYMAPICreateCopyParamsList& list) {
    int nResult = 1;
    switch (api.m_context.eSnapshotType) {
        case OMSYMAPI_SNAPTYPE_MIRROR: nResult = api.CreateCopyBCV(list); break;
        case OMSYMAPI_SNAPTYPE_SNAP: nResult = api.CreateCopySnap(list); break;
        case OMSYMAPI_SNAPTYPE_CLONE: nResult = api.CreateCopyClone(list); break;
        case OMSYMAPI_SNAPTYPE_VPSNAP: nResult = api.CreateCopyVPSnap(list); break;
        default: break;
    }
    return nResult == 0 ? 0 : Failed(list, nResult, "Failed to create copies");
}
