// The client half of remote execution: how a front door ships its request
// record and the engine context to the proxy host and reads the answer back.
//
// Every remotable front door follows one pattern:
//
//   OMSYMAPIERROR OMSYMAPI::Sync(_OMSYMAPISyncParams& params) {
//       if (!RunsRemotely()) {
//           EvEvent().debugBreak("/tmp/SymmDebugOMSYMAPI", "SyncLocal", 0, 2, true);
//           ... the local work ...
//       }
//       EvEvent().debugBreak("/tmp/SymmDebugOMSYMAPI", "SyncRemote", 0, 2, true);
//       return OMSYMAPIRemoteRequest(*this, "Sync", "OMSYMAPI::Sync", params, OMSYMAPI_REQ_TYPE_SYNC);
//   }
//
// OMSYMAPIRemoteRequest presets the record's header (-1, "Default error"),
// serialises the record and the engine context, runs them on the proxy host
// through RemoteExecute, reads the answer into a fresh record and, when it
// reads, replaces the request with it: the record then holds exactly the
// answer, nested records and lists included. It returns 0 when the proxy
// reported success in the answer's header, 1 otherwise; the record then holds
// the proxy's nErrorCode and sErrorString (or, when the answer never arrived
// or does not read, the request with the preset header). Transport failures
// keep their code in m_nLastError and the failed step's text ("Failed to
// remote execute", ...) in m_szErrorText.
//
// A failed answer's header also carries what the direct road keeps in the
// process and the object (a proxy of an older version leaves both empty, and
// the client then knows only the text):
//   - sReserveField1: the SYMAPI calls that failed on the proxy host, as
//     SymapiFailuresText writes them; RemoteFailure notes them here, so
//     that the step's failure names them as a local run's would;
//   - bReserveField1: a revert's restore went through before the failure
//     (m_bRestoreDone on the proxy host).
//
// szOp names the closing line of a transport failure and need not match the
// tag: ReserveTarget logs under its own tag but closes with the CreateCopy
// line. A door that takes its record by value passes its own copy, so the
// caller's record is never changed; the door reads the answer's header from
// that copy afterwards (Reconcile does).
#ifndef OM_SYMAPI_OMSYMAPIREMOTE_H
#define OM_SYMAPI_OMSYMAPIREMOTE_H

#include <string>
#include <utility>

#include "OMSYMAPI.h"
#include "host/OMSOFx.h"
#include "records/OMSOFxOMSYMAPIMsgs.h"
#include "records/OMSYMAPIDump.h"

namespace OMSYMAPIRemoteDetail {

// Closing line of a transport failure ("<Op> failed. Error Code ...") and 1.
OMSYMAPIERROR TransportFailure(OMSYMAPI& api, const char* szOp, const char* szTag, int nCode,
                               const char* szText, int nLevel = 1);
// Closing line of a failure the proxy reported in the answer's header and 1.
OMSYMAPIERROR RemoteFailure(OMSYMAPI& api, const char* szTag, const _VMAXMsgHdr& hdr, int nLevel = 1);

}  // namespace OMSYMAPIRemoteDetail

// nFailureLevel is the log level of the closing failure line (the front
// doors whose failure stops a workflow close at level 2).
template <class Record>
OMSYMAPIERROR OMSYMAPIRemoteRequest(OMSYMAPI& api, const char* szOp, const char* szTag, Record& record,
                                    _RemoteReqType eType, int nFailureLevel = 1) {
    using namespace OMSYMAPIRemoteDetail;
    api.m_nLastError = 0;
    // Only an initialised object has the codec and the host objects the
    // request travels with.
    if (!api.m_bInitialized || api.m_pMsgs == nullptr) {
        api.Log(2, szTag, "SYMAPI is not initialized");
        api.m_nLastError = OMSYMAPI_NOT_INITIALIZED;
        return TransportFailure(api, szOp, szTag, OMSYMAPI_NOT_INITIALIZED, "SYMAPI is not initialized",
                                nFailureLevel);
    }
    OMSO::OMSOBuffer nameBuffer;
    OMSO::OMSOBuffer requestBuffer;
    OMSO::OMSOBuffer contextBuffer;

    record.hdr.nErrorCode = -1;
    record.hdr.sErrorString = "Default error";

    if (api.m_snapConfig.bVerboseLogging) {
        std::string sDump;
        dumpContents(record, sDump);
        api.Log(0, szTag, "Structure before serialize [%s]", sDump.c_str());
    }

    int nResult = api.m_pMsgs->serialize(record, nameBuffer, requestBuffer);
    if (nResult != 0) {
        api.Log(2, szTag, "Failed to serialize params. Error [%d]", nResult);
        api.m_nLastError = nResult;
        return TransportFailure(api, szOp, szTag, nResult, "Failed to serialize params", nFailureLevel);
    }
    nResult = api.m_pMsgs->serialize(api.m_context, nameBuffer, contextBuffer);
    if (nResult != 0) {
        api.Log(2, szTag, "Failed to serialize engine config. Error [%d]", nResult);
        api.m_nLastError = nResult;
        return TransportFailure(api, szOp, szTag, nResult, "Failed to serialize engine config", nFailureLevel);
    }

    std::string sResponse;
    nResult = api.RemoteExecute(contextBuffer.getBufferString(), requestBuffer.getBufferString(), sResponse, eType);
    if (nResult != 0) {
        api.Log(2, szTag, "Failed to remote execute. Error [%d]", nResult);
        api.m_nLastError = nResult;
        return TransportFailure(api, szOp, szTag, nResult, "Failed to remote execute", nFailureLevel);
    }

    OMSO::OMSOBuffer responseBuffer;
    responseBuffer = sResponse.c_str();
    // The answer is read into a fresh record and then replaces the request
    // whole: initialize() leaves nested records (a map request's path) and
    // the reader appends to lists, so reading into the request itself would
    // keep the request's list items in front of the answer's.
    Record answer;
    nResult = api.m_pMsgs->deserialize(responseBuffer, answer);
    if (nResult != 0) {
        api.Log(2, szTag, "Failed to deserialize params. Error [%d]", nResult);
        api.m_nLastError = nResult;
        return TransportFailure(api, szOp, szTag, nResult, "Failed to deserialize params", nFailureLevel);
    }
    record = std::move(answer);

    if (api.m_snapConfig.bVerboseLogging) {
        std::string sDump;
        dumpContents(record, sDump);
        api.Log(0, szTag, "Structure after deserialize [%s]", sDump.c_str());
    }
    if (record.hdr.nErrorCode == 0) {
        return OMSYMAPI_SUCCESS;
    }
    api.Log(0, szTag, "Remote operation failed with Error [%d] [%s]", record.hdr.nErrorCode,
            record.hdr.sErrorString.c_str());
    return RemoteFailure(api, szTag, record.hdr, nFailureLevel);
}

#endif  // OM_SYMAPI_OMSYMAPIREMOTE_H
