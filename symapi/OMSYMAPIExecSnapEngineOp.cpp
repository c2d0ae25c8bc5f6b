// OMSYMAPI: the server side of remote execution. A client host that has no
// array access of its own ships a front door's request record; this object,
// built to serve remote requests, reads the record, runs the same front door
// (which takes its local road here) and writes the record back with the
// outcome in its header.
#include <string>

#include "OMSYMAPI.h"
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

// The outcome of the operation written into the answer's header: success
// clears it; a failure keeps a code the operation set (anything but the
// client's preset -1 and 0) and a text already there (the client's "Default
// error" included), and fills in what is missing.
void WriteOutcome(_VMAXMsgHdr& hdr, int nResult, const char* szFailText) {
    if (nResult == 0) {
        hdr.nErrorCode = 0;
        hdr.sErrorString.clear();
        return;
    }
    if (hdr.nErrorCode == 0 || hdr.nErrorCode == -1) hdr.nErrorCode = nResult;
    if (hdr.sErrorString.empty()) hdr.sErrorString = szFailText;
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

    int nOutcome = 0;
    if (ePassed == Passed::ByReference) {
        nOutcome = operation(record);
    } else {
        Record copy = record;
        nOutcome = operation(copy);
    }
    WriteOutcome(record.hdr, nOutcome, szFailText);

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

    switch (static_cast<int>(eType)) {
        case OMSYMAPI_REQ_TYPE_MAP:
            ServeRecord<_OMSYMAPIMapParams>(api, codec, bVerbose, szRequest, sResponse, Passed::ByReference,
                                            "Failed to map Snap/Clone device",
                                            [&](_OMSYMAPIMapParams& r) { return MapDeviceToHost(r); });
            break;
        case OMSYMAPI_REQ_TYPE_UNMAP:
            ServeRecord<_OMSYMAPIUnmapParams>(api, codec, bVerbose, szRequest, sResponse, Passed::ByReference,
                                              "Failed to unmap Snap/Clone device",
                                              [&](_OMSYMAPIUnmapParams& r) { return UnMapDeviceFromAllHosts(r); });
            break;
        case OMSYMAPI_REQ_TYPE_SYNC:
            ServeRecord<_OMSYMAPISyncParams>(api, codec, bVerbose, szRequest, sResponse, Passed::ByReference,
                                             "Failed to sync SYMAPI DB",
                                             [&](_OMSYMAPISyncParams& r) { return Sync(r); });
            break;
        default:
            // 0 and 13 have no server operation, nor has anything outside the
            // request types.
            Log(1, kTag, "Received Unknown Request Type [%d]", static_cast<int>(eType));
            break;
    }
    return OMSYMAPI_SUCCESS;
}
