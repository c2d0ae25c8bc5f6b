// OMSYMAPI: starting and ending the object's SYMAPI session, its access mode,
// error texts and the checks every SYMAPI-calling method makes first.
#include <string>

#include "OMSYMAPI.h"
#include "OMSYMAPIFunctions.h"
#include "OMSYMAPISession.h"
#include "OMSYMAPISessionController.h"

int OMSYMAPI::StartSession(OMSYMAPISessionMode eMode) {
    m_nSymAPIErrCode = 0;
    if (m_pSession == nullptr) {
        return 1;
    }
    m_pSession->SetAccessMode(eMode == OMSYMAPI_SESSION_WRITE ? OMSYMAPI_ACCMODE_WRITE : OMSYMAPI_ACCMODE_READ);
    if (m_pSession->StartSession() != 0) {
        m_nSymAPIErrCode = m_pSession->GetSymAPIErrCode();
        m_pSession->SetAccessMode(OMSYMAPI_ACCMODE_NONE);
    }
    return 0;
}

int OMSYMAPI::TerminateSession() {
    if (m_pSession != nullptr && m_pSession->IsHandleValid()) {
        return m_pSession->TerminateSession(false);
    }
    return 0;
}

OMSYMAPIAccessMode OMSYMAPI::GetSessionAccessMode() {
    if (m_pSession == nullptr) {
        return OMSYMAPI_ACCMODE_NONE;
    }
    return m_pSession->GetAccessMode();
}

_OMSYMAPIERRORInfo OMSYMAPI::GetErrorMessage(int nError) {
    // The text is asked for after the failing call's own guard has ended the
    // session, so the guard here may start one, and starting clears the code.
    // The code asked about is the one from before that start.
    const int nLastCode = m_nSymAPIErrCode;
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    m_nSymAPIErrCode = nLastCode;
    if (!m_bInitialized) {
        Log(2, "OMSYMAPI::GetErrorMessage", "SYMAPI is not initialized");
        return _OMSYMAPIERRORInfo(nError, "Internal error");
    }
    if (nError != OMSYMAPI_SYMAPI_FAILURE) {
        return _OMSYMAPIERRORInfo(nError, "Internal error");
    }
    // An object without a bound table (a client whose work runs on the
    // remote proxy host) has no SYMAPI to ask for the text.
    if (m_pFunctionSet == nullptr || !m_pFunctionSet->IsLoaded()) {
        return _OMSYMAPIERRORInfo(m_nSymAPIErrCode, "SYMAPI call failed");
    }
    const char* szSymbol = m_pFunctionSet->SymErrorSymbol(m_nSymAPIErrCode);
    std::string sMessage = szSymbol != nullptr ? szSymbol : "";
    if (m_pSession != nullptr && m_pSession->IsHandleValid()) {
        const char* szExplanation = m_pFunctionSet->SymPerror(m_pSession->GetSessionHandle(), m_nSymAPIErrCode);
        sMessage += "[";
        sMessage += szExplanation != nullptr ? szExplanation : "";
        sMessage += "]";
    }
    return _OMSYMAPIERRORInfo(m_nSymAPIErrCode, sMessage.c_str());
}

OMSYMAPIERROR OMSYMAPI::CheckSymapiSession(const char* szTag) {
    if (!m_bInitialized) {
        Log(2, szTag, "SYMAPI is not initialized");
        return OMSYMAPI_NOT_INITIALIZED;
    }
    if (m_pSession == nullptr || !m_pSession->IsHandleValid()) {
        Log(2, szTag, "SYMAPI session handle is stale");
        return OMSYMAPI_SESSION_STALE;
    }
    return OMSYMAPI_SUCCESS;
}

symapi_session_t OMSYMAPI::GetSessionHandle() const {
    return m_pSession != nullptr ? m_pSession->GetSessionHandle() : 0;
}

void OMSYMAPI::LogSymapiStart(const char* szTag, const char* szFunction) {
    Log(0, szTag, "Start SYMAPI - %s()", szFunction);
}

void OMSYMAPI::LogSymapiEnd(const char* szTag, const char* szFunction) {
    Log(0, szTag, "End SYMAPI - %s()", szFunction);
}

void OMSYMAPI::LogSymapiFailure(const char* szTag, const char* szFunction, int nCode) {
    Log(2, szTag, "SYMAPI - %s() failed with error (%d)", szFunction, nCode);
}
