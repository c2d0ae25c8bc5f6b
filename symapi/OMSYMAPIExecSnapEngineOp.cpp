// OMSYMAPI: the server side of remote execution. A client host that has no
// array access of its own ships a front door's request record; this object,
// built to serve remote requests, reads the record, runs the same front door
// (which takes its local road here) and writes the record back with the
// outcome in its header.
#include <string>

#include "OMSYMAPI.h"
#include "OMSYMAPIFunctions.h"
#include "host/EvDebug.h"
#include "host/OMSOFx.h"
#include "records/OMSOFxOMSYMAPIMsgs.h"
#include "records/OMSYMAPIDump.h"

namespace {

const char* const kTag = "OMSYMAPI::ExecSnapEngineOp";
const char* const kDebugMarker = "/tmp/SymmDebugOMSYMAPI";

// Whether the operation works on the received record itself (what it writes
// travels back) or on a copy (only the header travels back changed).
enum class Passed { ByReference, ByCopy };

// Names a record kind for the dispatch below.
template <class Record>
struct Kind {
    using type = Record;
};

// The outcome of the operation written into the answer's header: success
// clears it; a failure keeps a code the operation set (anything but -1 and
// 0) and the text it set (the header starts empty, as a local request's
// does, so that the operation's own reason fills it), and fills in what is
// missing. A failure also hands back the SYMAPI calls that failed since
// nFailuresBefore and whether a restore went through (OMSYMAPIRemote.h).
void WriteOutcome(OMSYMAPI& api, _VMAXMsgHdr& hdr, int nResult, const char* szFailText,
                  unsigned long long nFailuresBefore) {
    if (nResult == 0) {
        hdr.nErrorCode = 0;
        hdr.sErrorString.clear();
        return;
    }
    if (hdr.nErrorCode == 0 || hdr.nErrorCode == -1) hdr.nErrorCode = nResult;
    if (hdr.sErrorString.empty()) hdr.sErrorString = szFailText;
    hdr.sReserveField1 = SymapiFailuresText(nFailuresBefore);
    hdr.bReserveField1 = api.m_bRestoreDone;
}

// One request of one record kind: read, run, write back.
template <class Record, class Operation>
void ServeRecord(OMSYMAPI& api, OMSO::VMAX::OMSOFxOMSYMAPIMsgs& codec, bool bVerbose, const char* szRequest,
                 std::string& sResponse, Passed ePassed, const char* szFailText, Operation operation) {
    Record record;
    if (bVerbose) api.Log(0, kTag, "Received request [%s]", szRequest);

    OMSO::OMSOBuffer in(szRequest);
    if (bVerbose) api.Log(0, kTag, "BEGIN deserialize");
    int nResult = codec.deserialize(in, record);
    if (nResult != 0) {
        api.Log(2, kTag, "Failed to deserialize params. Error [%d]", nResult);
        return;
    }
    if (bVerbose) {
        api.Log(0, kTag, "END deserialize");
        std::string sDump;
        dumpContents(record, sDump);
        api.Log(0, kTag, "Structure after deserialize [%s]", sDump.c_str());
    }

    // The client's preset failure ("Default error") is not this operation's
    // reason: the operation starts from an empty header, as on the client.
    record.hdr.nErrorCode = 0;
    record.hdr.sErrorString.clear();
    api.m_bRestoreDone = false;
    const unsigned long long nFailuresBefore = LastSymapiCallFailure().nCount;
    int nOutcome = 0;
    if (ePassed == Passed::ByReference) {
        nOutcome = operation(record);
    } else {
        Record copy = record;
        nOutcome = operation(copy);
    }
    WriteOutcome(api, record.hdr, nOutcome, szFailText, nFailuresBefore);

    if (bVerbose) {
        std::string sDump;
        dumpContents(record, sDump);
        api.Log(0, kTag, "Structure before serialize [%s]", sDump.c_str());
        api.Log(0, kTag, "BEGIN serialize");
    }
    OMSO::OMSOBuffer name;
    OMSO::OMSOBuffer out;
    nResult = codec.serialize(record, name, out);
    if (bVerbose) api.Log(0, kTag, "END serialize");
    if (nResult != 0) {
        api.Log(2, kTag, "Failed to serialize params. Error [%d]", nResult);
        return;
    }
    // The answer is as long as it needs to be: a reservation or preparation
    // that chose many targets can answer far more than it was asked.
    sResponse = out.getBufferString();
    if (bVerbose) api.Log(0, kTag, "Sending response [%s]", sResponse.c_str());
}

}  // namespace

OMSYMAPIERROR OMSYMAPI::ExecSnapEngineOp(const char* szRequest, std::string& sResponse, _RemoteReqType eType) {
    EvEvent().debugBreak(kDebugMarker, "ExecSnapEngineOp", 0, 2, true);
    sResponse.clear();
    if (szRequest == nullptr) szRequest = "";

    // Only an object that holds the codec can read a request; one built for
    // serving always does (Initialize sets it up).
    if (m_pMsgs == nullptr) {
        Log(2, kTag, "SYMAPI is not initialized");
        return OMSYMAPI_SUCCESS;
    }
    OMSO::VMAX::OMSOFxOMSYMAPIMsgs& codec = *m_pMsgs;
    const bool bVerbose = m_snapConfig.bVerboseLogging;
    OMSYMAPI& api = *this;

    // Serves one record kind with its operation and failure text.
    auto serve = [&](auto tag, Passed ePassed, const char* szFailText, auto operation) {
        using Record = typename decltype(tag)::type;
        ServeRecord<Record>(api, codec, bVerbose, szRequest, sResponse, ePassed, szFailText, operation);
    };
    switch (static_cast<int>(eType)) {
        case OMSYMAPI_REQ_TYPE_PREPARE:
            serve(Kind<_OMSYMAPICreateCopyParamsList>(), Passed::ByReference, "Failed to prepare Snap/Clone device",
                  [&](_OMSYMAPICreateCopyParamsList& r) { return CreateCopy(r); });
            break;
        case OMSYMAPI_REQ_TYPE_SNAP:
            serve(Kind<_OMSYMAPISplitCopyParamsList>(), Passed::ByReference, "Failed to split Snap/Clone device",
                  [&](_OMSYMAPISplitCopyParamsList& r) { return SplitCopy(r); });
            break;
        case OMSYMAPI_REQ_TYPE_MAP:
            serve(Kind<_OMSYMAPIMapParams>(), Passed::ByReference, "Failed to map Snap/Clone device",
                  [&](_OMSYMAPIMapParams& r) { return MapDeviceToHost(r); });
            break;
        case OMSYMAPI_REQ_TYPE_UNMAP:
            serve(Kind<_OMSYMAPIUnmapParams>(), Passed::ByReference, "Failed to unmap Snap/Clone device",
                  [&](_OMSYMAPIUnmapParams& r) { return UnMapDeviceFromAllHosts(r); });
            break;
        case OMSYMAPI_REQ_TYPE_DELETE:
            serve(Kind<_OMSYMAPIDeleteCopyParamsList>(), Passed::ByReference, "Failed to delete Snap/Clone device",
                  [&](_OMSYMAPIDeleteCopyParamsList& r) { return DeleteCopy(r); });
            break;
        case OMSYMAPI_REQ_TYPE_REVERT:
            serve(Kind<_OMSYMAPIRestoreCopyParamsList>(), Passed::ByCopy, "Failed to restore Snap/Clone device",
                  [&](_OMSYMAPIRestoreCopyParamsList& r) { return RestoreCopy(r); });
            break;
        case OMSYMAPI_REQ_TYPE_RECON:
            // A session that is gone answers as a failure (1).
            serve(Kind<_OMSYMAPIReconParams>(), Passed::ByCopy, "Failed to reconcile snaps",
                  [&](_OMSYMAPIReconParams& r) { return Reconcile(r) ? 1 : 0; });
            break;
        case OMSYMAPI_REQ_TYPE_SYNCWAIT:
            serve(Kind<_OMSYMAPISyncWaitParams>(), Passed::ByCopy, "Failed to wait for clone to sync",
                  [&](_OMSYMAPISyncWaitParams& r) { return SyncWaitTarget(r); });
            break;
        case OMSYMAPI_REQ_TYPE_REVERT_CLEANUP:
            serve(Kind<_OMSYMAPIRestoreCleanupParamsList>(), Passed::ByCopy,
                  "Failed to restore cleanup Snap/Clone device",
                  [&](_OMSYMAPIRestoreCleanupParamsList& r) { return RestoreCleanup(r); });
            break;
        case OMSYMAPI_REQ_TYPE_SYNC:
            serve(Kind<_OMSYMAPISyncParams>(), Passed::ByReference, "Failed to sync SYMAPI DB",
                  [&](_OMSYMAPISyncParams& r) { return Sync(r); });
            break;
        case OMSYMAPI_REQ_TYPE_RESERVE_TARGET:
            serve(Kind<_OMSYMAPICreateCopyParamsList>(), Passed::ByReference, "Failed to prepare Snap/Clone device",
                  [&](_OMSYMAPICreateCopyParamsList& r) { return ReserveTarget(r); });
            break;
        case OMSYMAPI_REQ_TYPE_VAL_SRDF_CONFIG:
            serve(Kind<_OMSYMAPICreateCopyParamsList>(), Passed::ByReference, "Failed to validate SRDF configuration",
                  [&](_OMSYMAPICreateCopyParamsList& r) { return ValidateSRDFConfiguration(r); });
            break;
        case OMSYMAPI_REQ_TYPE_GET_CYCLE_NUM:
            serve(Kind<_OMSYMAPISplitCopyParamsList>(), Passed::ByReference, "Failed to get SRDF/A cycle number",
                  [&](_OMSYMAPISplitCopyParamsList& r) { return GetSRDFACycleNumber(r); });
            break;
        case OMSYMAPI_REQ_TYPE_RDFA_CHECKPOINT:
            serve(Kind<_OMSYMAPISplitCopyParamsList>(), Passed::ByReference, "Failed to run SRDF/A checkpoint",
                  [&](_OMSYMAPISplitCopyParamsList& r) { return RDFACheckpoint(r); });
            break;
        default:
            // 0 and 13 have no server operation, nor has anything outside the
            // request types.
            Log(1, kTag, "Received Unknown Request Type [%d]", static_cast<int>(eType));
            break;
    }
    return OMSYMAPI_SUCCESS;
}
