// Construction of the per-call OMSYMAPI object.
#include "engine/EngineConstruction.h"

#include <cstdio>
#include <new>

#include "OMSYMAPI.h"
#include "OMSYMAPIInitParams.h"
#include "OMSYMAPIUtils.h"
#include "engine/DescriptorText.h"
#include "engine/SnapIdentifiers.h"

namespace {

// Opens an OMSYMAPI object for the array behind a group of snap entries, and maps engine ids to
// snapshot types and back. initializeOMSYMAPI checks the source type once, then walks the entries:
// an entry's metadata gives an array id, ArraySessionParams turns that into host and login
// details, and initOMSYMAPI builds the object from them. The first object that initializes is
// returned and later entries are not tried. Failures come back as null or false, with the reason
// carried in the params or written onto the entries as status and error.
void MarkAll(OMSO::SnapInfo** ppSnapInfo, short nCount, OMSO::SnapStatus eStatus, int nCode, const char* szText) {
    for (short i = 0; i < nCount; ++i) {
        ppSnapInfo[i]->setSnapStatus(eStatus);
        ppSnapInfo[i]->setSnapError(nCode, szText);
    }
}

}  // namespace

// On an unknown id nSnapshotType is left untouched, so callers must test the result before using
// it.
bool SnapshotTypeOfEngine(int nEngineId, int& nSnapshotType) {
    switch (nEngineId) {
        case 4: nSnapshotType = OMSYMAPI_SNAPTYPE_MIRROR; return true;
        case 5: nSnapshotType = OMSYMAPI_SNAPTYPE_SNAP; return true;
        case 28: nSnapshotType = OMSYMAPI_SNAPTYPE_CLONE; return true;
        case 47: nSnapshotType = OMSYMAPI_SNAPTYPE_VPSNAP; return true;
        default: return false;
    }
}

// Inverts SnapshotTypeOfEngine by trying the ids in turn, so OMSYMAPI_SNAPTYPE_CLONE gives 28. An
// engine added to the switch must be added to this list too, or its type yields 0, the answer for
// no match.
int EngineOfSnapshotType(int nSnapshotType) {
    for (int nEngineId : {4, 5, 28, 47}) {
        int nType = 0;
        if (SnapshotTypeOfEngine(nEngineId, nType) && nType == nSnapshotType) return nEngineId;
    }
    return 0;
}

std::unique_ptr<OMSYMAPI> initOMSYMAPI(_OMSOSymAPIInitParams& params, OMSO::OMOSUtil* pOSUtil,
                                       OMSO::SnapInfo* pSnapInfo, const char* szContext) {
    static const char kTag[] = "OMSYMAPIUtils::initOMSYMAPI";
    _OMSYMAPIInitParams init;
    init.nJobId = params.nJobId;
    init.pJobClient = params.pJobClient;
    init.bServingRemote = params.bServingRemoteRequest;
    init.pSnapInfo = pSnapInfo;
    init.pOSUtil = pOSUtil;

    _OMSYMAPIContext& ctx = init.context;
    ctx.sSymmId = params.sSymmId;
    ctx.sRemoteSymmId = params.sRemoteSymmId;
    // Both flags test the same field, so a prepare over the link and an activation of both sides
    // exclude each other; any other replication type leaves both false.
    ctx.bUseSRDF = params.eReplicationType == OMSYMAPI_REPL_REMOTE_PREPARE;
    ctx.bActivateBothSides = params.eReplicationType == OMSYMAPI_REPL_ACTIVATE_BOTH;
    ctx.bPreventDGChanges = params.eReplicationMode == OMSYMAPI_REPL_MODE_ASYNC;
    ctx.sSMISHost = params.sHostName;
    ctx.sSMISUser = params.sHostUserName;
    ctx.sSMISPwd = params.sHostPassword;

    int nSnapshotType = 0;
    // The engine is checked before anything is allocated. An id of 7 gives "Unsupported snap
    // engine type [7]" in sErrorString and a null result.
    if (!SnapshotTypeOfEngine(params.nEngineId, nSnapshotType)) {
        char szText[1024];
        std::snprintf(szText, sizeof szText, "Unsupported snap engine type [%d]", static_cast<int>(params.nEngineId));
        if (pSnapInfo != nullptr) pSnapInfo->log(2, kTag, "%s", szText);
        params.nFailureKind = init.nErrorCode;
        params.sErrorString = szText;
        return nullptr;
    }
    ctx.eSnapshotType = static_cast<OMSYMAPISnapType>(nSnapshotType);

    std::unique_ptr<OMSYMAPI> pApi;
    try {
        pApi.reset(new OMSYMAPI());
    } catch (const std::bad_alloc&) {
        if (pSnapInfo != nullptr) pSnapInfo->log(2, kTag, "Failed to create SYMAPI");
        params.nFailureKind = init.nErrorCode;
        params.sErrorString = "Failed to create SYMAPI";
        return nullptr;
    }
    // pApi already owns the object, so returning null here also destroys it. The failure kind is
    // read from init after the call, and initializeOMSYMAPI picks its error code by it.
    if (pApi->Initialize(init, szContext) != 0) {
        if (pSnapInfo != nullptr) pSnapInfo->log(2, kTag, "Failed to initialize SYMAPI");
        params.nFailureKind = init.nErrorCode;
        params.sErrorString = "Failed to initialize SYMAPI";
        return nullptr;
    }
    return pApi;
}

bool IsHMDTypeVMWare(OMSO::SnapInfo** ppSnapInfo, short nCount, OMSO::SnapStatus eFailStatus, bool& bIsVMWare) {
    static const char kTag[] = "OMSYMAPIUtils::IsHMDTypeVMWare";
    bIsVMWare = false;
    OMSO::SnapInfo* first = ppSnapInfo[0];
    std::string sPath;
    // Only the first entry's path is read, and its type stands for the whole group. A result of 1
    // alone counts as failure; after any other, the text is parsed.
    const int nRead = ReadDescriptorText([first](char* b, short* n) { return first->getSourcePath(b, n); }, sPath,
                                         FailedRead::KeepText);
    const char* szPath = sPath.c_str();
    if (nRead == 1) {
        first->log(2, kTag, "Failed to get source device path");
        MarkAll(ppSnapInfo, nCount, eFailStatus, OMSO_ERR_SOURCE_UNKNOWN,
                "Failed to get source device for snap operation");
        return false;
    }
    std::string sType;
    // A path without hmdtype, or with another value, is no failure: the method returns true with
    // bIsVMWare false.
    if (parseJSONString(szPath, "hmdtype", sType) && sType == "vmware") {
        first->log(0, kTag, "VMWare source device detected");
        bIsVMWare = true;
    }
    return true;
}

bool ArraySessionParams(OMSO::SnapInfo* pSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                        _OMSYMAPIReplicationType eReplicationType, _OMSYMAPIReplicationMode eReplicationMode,
                        _OMSOSymAPIInitParams& params) {
    std::string sArray = sSymmId;
    // The lookup works on a copy of the array id, so params.sSymmId below gets the id exactly as
    // the caller gave it.
    if (!getArrayInfo(pSnapInfo, sArray, params.nEngineId, params.sHostName, params.sHostUserName,
                      params.sHostPassword, false))
        return false;
    params.nJobId = pOSUtil != nullptr ? pOSUtil->getJobId() : 0;
    params.sSymmId = sSymmId;
    params.eReplicationType = eReplicationType;
    params.eReplicationMode = eReplicationMode;
    return true;
}

std::unique_ptr<OMSYMAPI> initializeOMSYMAPI(OMSO::SnapInfo** ppSnapInfo, short nCount, OMSO::OMOSUtil* pOSUtil,
                                             OMSO::SnapStatus eFailStatus, bool& bIsVMWare,
                                             _OMSYMAPIReplicationType eReplicationType,
                                             _OMSYMAPIReplicationMode eReplicationMode) {
    static const char kTag[] = "OMSYMAPIUtils::initializeOMSYMAPI";
    if (ppSnapInfo == nullptr || nCount < 1 || ppSnapInfo[0] == nullptr) return nullptr;
    OMSO::SnapInfo* first = ppSnapInfo[0];
    if (!IsHMDTypeVMWare(ppSnapInfo, nCount, eFailStatus, bIsVMWare)) return nullptr;

    for (short i = 0; i < nCount; ++i) {
        OMSO::SnapInfo* snap = ppSnapInfo[i];
        std::string sSymmId, sSrcDev, sTgtDev;
        if (!getSnapMetadata(snap, eFailStatus, sSymmId, sSrcDev, sTgtDev)) continue;

        _OMSOSymAPIInitParams params;
        // Failed array info marks this entry alone, while a failed initialization further down
        // marks the whole group.
        if (!ArraySessionParams(snap, pOSUtil, sSymmId, eReplicationType, eReplicationMode, params)) {
            first->log(2, kTag, "Failed to get array information for array ID [%s]", sSymmId.c_str());
            snap->setSnapStatus(eFailStatus);
            snap->setSnapError(OMSO_ERR_ARRAY_INFO, "Failed to get array info");
            continue;
        }

        // The first entry is passed whichever entry supplied the array, so messages of the session
        // setup gather there.
        std::unique_ptr<OMSYMAPI> pApi = initOMSYMAPI(params, pOSUtil, first, nullptr);
        if (pApi) return pApi;

        char szText[1024];
        std::snprintf(szText, sizeof szText, "Failed to initialize OMSYMAPI with error [%s]",
                      params.sErrorString.c_str());
        first->log(2, kTag, "%s", szText);
        MarkAll(ppSnapInfo, nCount, eFailStatus,
                params.nFailureKind == OMSO_FAILURE_KIND_SESSION ? OMSO_ERR_ENGINE_INIT_KIND2 : OMSO_ERR_ENGINE_INIT,
                szText);
    }
    first->log(2, kTag, "Failed to initialize OMSYMAPI for all devices");
    return nullptr;
}
