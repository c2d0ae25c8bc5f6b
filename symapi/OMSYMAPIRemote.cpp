// OMSYMAPI: the client half of remote execution — the codec and its
// conversion buffer, running one request on the proxy host through the
// first descriptor's metadata, and the remote road of the Sync front door.
#include "OMSYMAPIRemote.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "OMSYMAPIFunctions.h"
#include "host/EvDebug.h"
#include "host/SnapInfo.h"
#include "records/OMSYMAPIEnumMap.h"

namespace {

const char* const kOMSOFxTag = "OMSYMAPI::InitializeOMSOFx";
const char* const kRemoteTag = "OMSYMAPI::RemoteExecute";
const char* const kSyncTag = "OMSYMAPI::Sync";
const char* const kDebugMarker = "/tmp/SymmDebugOMSYMAPI";

// Metadata ids of one remote request on the first descriptor.
const int kMetaContext = 91;
const int kMetaType = 61;
const int kMetaRequest = 60;

// Longest answer accepted from the proxy host. The size comes from the host
// and is not trusted: anything larger is refused before allocating.
const std::size_t kMaxRemoteResponseSize = 64u * 1024u * 1024u;

}  // namespace

namespace OMSYMAPIRemoteDetail {

OMSYMAPIERROR TransportFailure(OMSYMAPI& api, const char* szOp, const char* szTag, int nCode,
                               const char* szText, int nLevel) {
    // The step that failed stays in the object's error text for the caller.
    std::snprintf(api.m_szErrorText, sizeof(api.m_szErrorText), "%s", szText);
    api.Log(nLevel, szTag, "%s failed. Error Code [%d], Error String [%s]", szOp, nCode, szText);
    return OMSYMAPI_FAILURE;
}

OMSYMAPIERROR RemoteFailure(OMSYMAPI& api, const char* szTag, const _VMAXMsgHdr& hdr, int nLevel) {
    // The calls that failed on the proxy host count as this step's, so that
    // its failure names them as the direct road's does.
    NoteSymapiFailuresText(hdr.sReserveField1);
    api.Log(nLevel, szTag, "Remote Execute failed. Error Code [%d], Error String [%s]", hdr.nErrorCode,
            hdr.sErrorString.c_str());
    return OMSYMAPI_FAILURE;
}

}  // namespace OMSYMAPIRemoteDetail

bool OMSYMAPI::RunsRemotely() const { return !m_snapConfig.sSymmRemoteMA.empty() && !m_bServingRemote; }

bool OMSYMAPI::InitializeOMSOFx() {
    if (m_pConvBuf != nullptr) {
        return true;
    }
    if (m_pMsgs == nullptr) {
        OMSO::VMAX::OMSOFxOMSYMAPIMsgs* pMsgs = nullptr;
        int nResult = 0;
        try {
            nResult = OMSO::VMAX::OMSOFxOMSYMAPIMsgs::instantiate(pMsgs, 0);
        } catch (const std::bad_alloc&) {
            nResult = OMSOFX_MSGS_INSTANTIATE_FAILED;
        }
        if (nResult != 0 || pMsgs == nullptr) {
            delete pMsgs;
            Log(2, kOMSOFxTag, "Error instantiating OMSOFxOMSYMAPIMsgs object. Error [%d]",
                nResult != 0 ? nResult : OMSOFX_MSGS_INSTANTIATE_FAILED);
            return false;
        }
        m_pMsgs = OMSYMAPIOwnedPtr<OMSO::VMAX::OMSOFxOMSYMAPIMsgs>(
            pMsgs, [](OMSO::VMAX::OMSOFxOMSYMAPIMsgs* p) { delete p; });
    }
    m_pConvBuf.reset(new (std::nothrow) char[CONV_BUF_SIZE]);
    if (m_pConvBuf == nullptr) {
        Log(1, kOMSOFxTag, "Failed to allocate memory for OMSOFx buffer");
        return false;
    }
    std::memset(m_pConvBuf.get(), 0, CONV_BUF_SIZE);
    char* const pBuffer = m_pConvBuf.get();
    const std::int64_t nSize = static_cast<std::int64_t>(CONV_BUF_SIZE);
    m_pMsgs->setConvBuffer(pBuffer, nSize);
    return true;
}

void OMSYMAPI::DeinitializeOMSOFx() {
    m_pMsgs.reset();
    m_pConvBuf.reset();
}

OMSYMAPIERROR OMSYMAPI::RemoteExecute(const std::string& sContext, const std::string& sRequest,
                                      std::string& sResponse, _RemoteReqType eType) {
    EvEvent().debugBreak(kDebugMarker, "RemoteExecute", 0, 2, true);

    const char* szTypeName = OMSYMAPIEnumName(RemoteReqTypeStrings, static_cast<long long>(eType));
    if (szTypeName == nullptr) {
        Log(2, kRemoteTag, "Invalid remote request type [%d]", static_cast<int>(eType));
        return OMSYMAPI_FAILURE;
    }
    if (m_pSnapInfo == nullptr || m_pOSUtil == nullptr) {
        Log(2, kRemoteTag, "No snapshot descriptor or host utility object to carry the remote request");
        return OMSYMAPI_FAILURE;
    }
    OMSO::SnapInfo* const pSnap = m_pSnapInfo;
    const bool bVerbose = m_snapConfig.bVerboseLogging;
    const char* const szProxy = m_snapConfig.sSymmRemoteMA.c_str();

    Log(1, kRemoteTag, "Sending remote execute request [%s] to [%s]", szTypeName, szProxy);

    // The engine context carries the SMI-S password: its text is never logged.
    if (bVerbose) {
        Log(0, "RemoteExecute", "Setting MetaData - Type [%d] ", kMetaContext);
    }
    pSnap->setMetadataBlob(kMetaContext, sContext.c_str());

    const std::string sType = std::to_string(static_cast<int>(eType));
    if (bVerbose) {
        Log(0, kRemoteTag, "Setting MetaData - Type [%d] MetaData [%s]", kMetaType, sType.c_str());
    }
    pSnap->setMetadataBlob(kMetaType, sType.c_str());

    if (bVerbose) {
        Log(0, kRemoteTag, "Setting MetaData - Type [%d] MetaData [%s]", kMetaRequest, sRequest.c_str());
    }
    pSnap->setMetadataBlob(kMetaRequest, sRequest.c_str());

    const bool bRan = m_pOSUtil->runRemoteOperation(szProxy);

    auto clearRequest = [pSnap]() {
        pSnap->setMetadataBlob(kMetaContext, nullptr);
        pSnap->setMetadataBlob(kMetaType, nullptr);
        pSnap->setMetadataBlob(kMetaRequest, nullptr);
    };

    unsigned int uiLength = 0;
    int nResult = pSnap->getMetadataBlob(kMetaRequest, nullptr, &uiLength);
    if (uiLength == 0) {
        Log(2, kRemoteTag, "Received invalid buffer size[%d] Result[%d]", 0, nResult);
        clearRequest();
        return OMSYMAPI_FAILURE;
    }
    // The size is the host's word: size the buffer in size_t and refuse what
    // no answer can be.
    const std::size_t nLength = static_cast<std::size_t>(uiLength);
    if (nLength > kMaxRemoteResponseSize) {
        Log(2, kRemoteTag, "Received invalid buffer size[%u] Result[%d]", uiLength, nResult);
        clearRequest();
        return OMSYMAPI_FAILURE;
    }
    Log(0, kRemoteTag, "Calculated Buffer Size-[%u]", uiLength);

    std::vector<char> buffer;
    try {
        buffer.assign(nLength + 1, '\0');
    } catch (const std::bad_alloc&) {
        Log(2, kRemoteTag, "Failed to allocate memory for response of size [%u]", uiLength);
        clearRequest();
        return OMSYMAPI_FAILURE;
    }
    nResult = pSnap->getMetadataBlob(kMetaRequest, buffer.data(), &uiLength);
    buffer[nLength] = '\0';  // whatever the host wrote, the text ends inside the buffer
    const std::size_t nTextLength = std::strlen(buffer.data());
    Log(0, kRemoteTag, "Received Response Buffer Size-[%u] ResCode-[%d]", static_cast<unsigned int>(nTextLength),
        nResult);
    if (nResult != 0) {
        Log(2, kRemoteTag, "Failed to get buffer details-[%d]", nResult);
        clearRequest();
        return OMSYMAPI_FAILURE;
    }
    if (bVerbose) {
        Log(0, kRemoteTag, "Received Response-[%u]-[%s]", static_cast<unsigned int>(nTextLength), buffer.data());
    }
    sResponse.assign(buffer.data(), nTextLength);

    clearRequest();
    Log(1, kRemoteTag, "Received remote execute response [%s] from [%s]", szTypeName, szProxy);
    return bRan ? OMSYMAPI_SUCCESS : OMSYMAPI_FAILURE;
}

OMSYMAPIERROR OMSYMAPI::Sync(_OMSYMAPISyncParams& params) {
    if (!RunsRemotely()) {
        EvEvent().debugBreak(kDebugMarker, "SyncLocal", 0, 2, true);
        // Whatever the synchronisation gives, the caller goes on.
        Sync(params.eOMSyncType, params.sSyncRegKey.empty() ? nullptr : params.sSyncRegKey.c_str());
        return OMSYMAPI_SUCCESS;
    }
    EvEvent().debugBreak(kDebugMarker, "SyncRemote", 0, 2, true);
    return OMSYMAPIRemoteRequest(*this, "Sync", kSyncTag, params, OMSYMAPI_REQ_TYPE_SYNC);
}
