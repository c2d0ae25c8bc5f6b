// OMSYMAPI: construction, teardown of the owned members, small accessors and
// logging through the call's descriptor.
#include "OMSYMAPI.h"

#include "host/HostLog.h"

#include "OMSYMAPILog.h"

#include "host/SnapInfo.h"

#include <cstdarg>
#include <cstring>

OMSYMAPI::OMSYMAPI()
    : m_bInitialized(false),
      m_pFunctionSet(OMSYMAPINoOwned<SYMAPI_FunctionSet_SYMAPI>()),
      m_pSession(OMSYMAPINoOwned<OMSYMAPISession>()),
      m_pSnapInfo(nullptr),
      m_szErrorText{},
      m_pOSUtil(nullptr),
      m_nJobId(0),
      m_pJobClient(nullptr),
      m_pMsgs(OMSYMAPINoOwned<OMSO::VMAX::OMSOFxOMSYMAPIMsgs>()),
      m_pConvBuf(),
      m_nLastError(0),
      m_nSymAPIErrCode(0),
      m_context(),
      m_snapConfig(),
      m_bAutoProvisioning(true),
      m_bServingRemote(false) {
    m_context.initialize();
    m_snapConfig.initialize();
}

OMSYMAPI::~OMSYMAPI() { DeInitialize(); }

int OMSYMAPI::DeInitialize() {
    m_bInitialized = false;
    // The session ends its SYMAPI session through the function table, so it
    // goes first.
    m_pSession.reset();
    m_pFunctionSet.reset();
    m_pSnapInfo = nullptr;
    m_pOSUtil = nullptr;
    m_pMsgs.reset();
    m_pConvBuf.reset();
    m_context.initialize();
    m_snapConfig.initialize();
    return 0;
}

std::string OMSYMAPI::GetRemoteSymmId() { return m_context.sRemoteSymmId; }

void OMSYMAPI::SetRemoteSymmId(const std::string& sRemoteSymmId) {
    m_context.sRemoteSymmId = sRemoteSymmId;
}

bool OMSYMAPI::IsRemoteServerEnabled() {
    return !m_snapConfig.sSymmRemoteMA.empty() || m_bServingRemote;
}

bool OMSYMAPI::IsSmartRevertEnabled() { return m_snapConfig.bSmartRevert; }

void OMSYMAPI::Log(int nLevel, const char* szTag, const char* szFormat, ...) const {
    const bool bFailure = nLevel >= 2 && m_sFailureTrail.size() < FAILURE_TRAIL_SIZE;
    // Lines the host's log level drops are not formatted (a detail line is
    // dropped on the descriptor and on the debug log alike).
    const bool bKept = OMSO::HostLog::keepsSnapLine(nLevel);
    if (!bKept && !bFailure) return;
    va_list args;
    va_start(args, szFormat);
    const std::string sText = OMSYMAPIFormatV(szFormat, args);
    va_end(args);
    if (bFailure && !sText.empty()) {
        if (!m_sFailureTrail.empty()) m_sFailureTrail += "; ";
        m_sFailureTrail += sText;
        if (m_sFailureTrail.size() > FAILURE_TRAIL_SIZE) m_sFailureTrail.resize(FAILURE_TRAIL_SIZE);
    }
    if (!bKept) return;
    if (m_pSnapInfo != nullptr) {
        m_pSnapInfo->log(nLevel, szTag, "%s", sText.c_str());
        return;
    }
    // Descriptor levels (0 detail, 1 information, 2 error) on the host debug
    // levels (2 detail, 0 normal, -1 error).
    const int nDebugLevel = nLevel >= 2 ? -1 : (nLevel == 1 ? 0 : 2);
    OMSYMAPIDebugLog(szTag, nDebugLevel, "%s", sText.c_str());
}
