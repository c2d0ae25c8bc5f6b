// The copy operations of the snap, post-snap and delete bodies, on the engine
// object's technology.
#include "SnapCopyCalls.h"

// Picks the engine call by the technology in the engine's context. The list goes by reference, so
// what the engine writes into its header and elements is there for the caller's checks after the
// return. An unlisted technology fails without touching the list, so its header says nothing new
// about the failure.
int SplitCopies(OMSYMAPI& api, _OMSYMAPISplitCopyParamsList& list) {
    switch (api.m_context.eSnapshotType) {
        case OMSYMAPI_SNAPTYPE_MIRROR: return api.SplitCopyBCV(list);
        case OMSYMAPI_SNAPTYPE_SNAP: return api.SplitCopySnap(list);
        case OMSYMAPI_SNAPTYPE_CLONE: return api.SplitCopyClone(list);
        case OMSYMAPI_SNAPTYPE_VPSNAP: return api.SplitCopyVPSnap(list);
        default: return OMSYMAPI_FAILURE;
    }
}

int ReadCycleNumbers(OMSYMAPI& /*api*/, _OMSYMAPISplitCopyParamsList& list) {
    list.hdr.sErrorString = "SRDF/A cycle numbers not available in this build";
    return OMSYMAPI_FAILURE;
}

int WaitForCheckpoint(OMSYMAPI& /*api*/, _OMSYMAPISplitCopyParamsList& list) {
    list.hdr.sErrorString = "SRDF/A checkpoint not available in this build";
    return OMSYMAPI_FAILURE;
}

// Uses the same choice as SplitCopies, so the engine object has to carry the technology the copies
// were made with.
int DeleteCopies(OMSYMAPI& api, _OMSYMAPIDeleteCopyParamsList& list) {
    switch (api.m_context.eSnapshotType) {
        case OMSYMAPI_SNAPTYPE_MIRROR: return api.DeleteCopyBCV(list);
        case OMSYMAPI_SNAPTYPE_SNAP: return api.DeleteCopySnap(list);
        case OMSYMAPI_SNAPTYPE_CLONE: return api.DeleteCopyClone(list);
        case OMSYMAPI_SNAPTYPE_VPSNAP: return api.DeleteCopyVPSnap(list);
        default: return OMSYMAPI_FAILURE;
    }
}

// Wraps a copy of the element in a request of its own. That request ends with the call, so any
// error text the engine leaves in it is lost and only the result code reaches the caller.
int DeleteOneCopy(OMSYMAPI& api, const _OMSYMAPIDeleteCopyParams& element) {
    _OMSYMAPIDeleteCopyParamsList list;
    list.paramsList.push_back(element);
    return DeleteCopies(api, list);
}

// The request is const here, so the result code is the only answer.
int CleanupRestores(OMSYMAPI& api, const _OMSYMAPIRestoreCleanupParamsList& list) {
    switch (api.m_context.eSnapshotType) {
        case OMSYMAPI_SNAPTYPE_MIRROR: return api.RestoreCleanupBCV(list);
        case OMSYMAPI_SNAPTYPE_SNAP: return api.RestoreCleanupSnap(list);
        case OMSYMAPI_SNAPTYPE_CLONE: return api.RestoreCleanupClone(list);
        case OMSYMAPI_SNAPTYPE_VPSNAP: return api.RestoreCleanupVPSnap(list);
        default: return OMSYMAPI_FAILURE;
    }
}
