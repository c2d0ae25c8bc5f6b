// symm_execSnapEngineOp: the proxy host's side of a remote request. The engine
// object is built from the proxy's own array information and the engine
// context the client sent, marked as serving a remote request, so every
// front door it runs takes its local road.
#include "engine/SymmExecSnapEngineOp.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "OMSYMAPI.h"
#include "OMSYMAPIUtils.h"
#include "engine/EngineConstruction.h"
#include "records/OMSYMAPIEnumMap.h"

namespace {

const int kMetaRequest = 60;
const int kMetaType = 61;
const int kMetaContext = 91;

const std::size_t kArrayInfoSize = 4096;
const std::size_t kContextSize = 32767;
const std::size_t kTypeSize = 4;

// The name of a request type for the log: the table's own for 0..15.
const char* TypeName(int nType) {
    const char* szName = OMSYMAPIEnumName(RemoteReqTypeStrings, nType);
    return szName != nullptr ? szName : "OMSYMAPI_REQ_TYPE_UNKNOWN";
}

void MarkAll(SymmWorkerCall& call, int nCode, const char* szText) {
    for (short i = 0; i < call.count; ++i) {
        call.snaps[i]->setSnapStatus(OMSO::SNAP_STATUS_EXECUTE_FAILED);
        call.snaps[i]->setSnapError(nCode, szText);
    }
}

// Reads a metadata text into a zero-filled buffer of the given size offered
// whole; the last byte stays a terminator whatever the host writes. A text
// that does not fit reads as empty.
std::string ReadMetadata(OMSO::SnapInfo* snap, int nId, std::vector<char>& buffer) {
    std::fill(buffer.begin(), buffer.end(), '\0');
    short nLength = static_cast<short>(buffer.size());
    snap->getMetadata(nId, buffer.data(), &nLength);
    buffer.back() = '\0';
    return std::string(buffer.data());
}

}  // namespace

SymmBodyResult ExecSnapEngineOpBody(SymmWorkerCall& call) {
    OMSO::SnapInfo* first = call.first();
    const char* tag = call.spec.tag;

    char szArrayInfo[kArrayInfoSize] = {};
    short nInfoLength = static_cast<short>(sizeof szArrayInfo);
    if (first->getArrayInfoText(szArrayInfo, &nInfoLength) != 0) {
        first->log(2, tag, "Failed to get array info");
        MarkAll(call, OMSO_ERR_ARRAY_INFO, "Failed to get array info");
        return SymmBodyResult::Return(1);
    }
    szArrayInfo[sizeof szArrayInfo - 1] = '\0';
    const std::string sArrayInfo(szArrayInfo);

    _OMSOSymAPIInitParams params;
    std::string sEngineId;
    parseJSONString(sArrayInfo, "arrayId", params.sSymmId);
    parseJSONString(sArrayInfo, "engineId", sEngineId);
    parseJSONString(sArrayInfo, "hostName", params.sHostName);
    parseJSONString(sArrayInfo, "hostUserName", params.sHostUserName);
    // The password goes on to the engine object only; it is never logged.
    parseJSONString(sArrayInfo, "hostPassword", params.sHostPassword);
    params.nEngineId = static_cast<std::int32_t>(std::strtol(sEngineId.c_str(), nullptr, 10));
    params.nJobId = call.os != nullptr ? call.os->getJobId() : 0;
    params.bServingRemoteRequest = true;

    // The engine context carries the SMI-S password too: it is handed to the
    // engine object and never logged.
    std::vector<char> contextBuffer(kContextSize);
    const std::string sContext = ReadMetadata(first, kMetaContext, contextBuffer);
    std::fill(contextBuffer.begin(), contextBuffer.end(), '\0');

    call.engine = initOMSYMAPI(params, call.os, first, sContext.c_str());
    if (!call.engine) {
        first->log(2, tag, "Failed to initialize OMSYMAPI");
        MarkAll(call, OMSO_ERR_ENGINE_INIT, "Failed to initialize OMSYMAPI");
        return SymmBodyResult::Return(1);
    }

    // The type: base 10; missing or not a number reads as 0 (no operation).
    std::vector<char> typeBuffer(kTypeSize);
    const std::string sType = ReadMetadata(first, kMetaType, typeBuffer);
    const int nType = static_cast<int>(std::strtol(sType.c_str(), nullptr, 10));
    const char* szTypeName = TypeName(nType);

    unsigned int uiSize = 0;
    int nResult = first->getMetadataBlob(kMetaRequest, nullptr, &uiSize);
    if (uiSize == 0 || uiSize > OMSO_MAX_REMOTE_REQUEST) {
        first->log(2, tag, "Received invalid buffer size[%u] Result[%d]", uiSize, nResult);
        return SymmBodyResult::Return(1);
    }
    first->log(1, tag, "Calculated Buffer Size-[%u]", uiSize);
    std::vector<char> request(static_cast<std::size_t>(uiSize) + 1, '\0');
    unsigned int uiLength = uiSize;
    nResult = first->getMetadataBlob(kMetaRequest, request.data(), &uiLength);
    request.back() = '\0';
    const std::size_t nRequestLength = std::strlen(request.data());
    first->log(1, tag, "Received Response Buffer Size-[%u] ResCode-[%d]", static_cast<unsigned int>(nRequestLength),
               nResult);
    if (nResult != 0) {
        first->log(2, tag, "Failed to get buffer details-[%d]", nResult);
        return SymmBodyResult::Return(1);
    }

    first->log(1, tag, "Received remote execute request [%s]", szTypeName);
    std::string sAnswer;
    if (call.engine->ExecSnapEngineOp(request.data(), sAnswer, static_cast<_RemoteReqType>(nType)) != 0) {
        first->log(2, tag, "Failed to execute snap engine operation [%s]", szTypeName);
        return SymmBodyResult::Return(1);
    }
    first->log(0, tag, "ReqBuf-[%u] RespBuf-[%u]", static_cast<unsigned int>(nRequestLength),
               static_cast<unsigned int>(sAnswer.size()));
    first->setMetadataBlob(kMetaRequest, sAnswer.c_str());
    first->log(1, tag, "Completed remote execute request [%s]", szTypeName);
    return SymmBodyResult::Return(0);
}
