// The scoped SYMAPI session guard, SYMAPI error translation and the
// message copy into a caller's buffer.
#include "OMSYMAPISessionController.h"

#include <cstring>

#include "OMSYMAPI.h"

OMSYMAPISessionController::OMSYMAPISessionController(OMSYMAPISessionMode eMode, OMSYMAPI* pSymapi)
    : m_eMode(eMode), m_pSymapi(pSymapi) {
    if (m_pSymapi == nullptr) {
        return;
    }
    // The results of starting and ending are not examined here: a session
    // that did not start leaves the access mode NONE and the handle invalid,
    // which the method's own check reports as a stale session.
    const OMSYMAPIAccessMode eCurrent = m_pSymapi->GetSessionAccessMode();
    if (m_eMode == OMSYMAPI_SESSION_WRITE) {
        if (eCurrent == OMSYMAPI_ACCMODE_NONE) {
            m_pSymapi->StartSession(OMSYMAPI_SESSION_WRITE);
            m_bStarted = true;
        } else if (eCurrent == OMSYMAPI_ACCMODE_READ) {
            m_pSymapi->TerminateSession();
            m_pSymapi->StartSession(OMSYMAPI_SESSION_WRITE);
            m_bStarted = true;
            m_bGiveBack = true;
        }
    } else if (eCurrent == OMSYMAPI_ACCMODE_NONE) {
        m_pSymapi->StartSession(OMSYMAPI_SESSION_READ);
        m_bStarted = true;
    }
}

OMSYMAPISessionController::~OMSYMAPISessionController() {
    if (m_pSymapi == nullptr) {
        return;
    }
    if (m_bStarted) {
        m_pSymapi->TerminateSession();
    }
    if (m_bGiveBack) {
        // Starting the read session again clears the library code; the code
        // of a call that failed under the write session is the one the
        // caller reports, so it is kept.
        const int nFailedCode = m_pSymapi->m_nSymAPIErrCode;
        m_pSymapi->StartSession(OMSYMAPI_SESSION_READ);
        if (nFailedCode != 0) {
            m_pSymapi->m_nSymAPIErrCode = nFailedCode;
        }
    }
}

int TranslateError(int nSymapiCode) {
    switch (nSymapiCode) {
        case 38: return 62036;
        case 195: return 62038;
        case 214: return 62039;
        case 282: return 62106;
        case 328: return 62103;
        case 329: return 62104;
        case 3065: return 62105;
        case 4533: return 62040;
        default: return nSymapiCode;
    }
}

void setErrorMessage(char const* szMessage, char* pBuffer, short nSize) {
    if (szMessage == nullptr || pBuffer == nullptr || nSize < 1) {
        return;
    }
    const std::size_t nMax = static_cast<std::size_t>(nSize) - 1;
    std::size_t nLen = 0;
    while (nLen < nMax && szMessage[nLen] != '\0') {
        ++nLen;
    }
    std::memcpy(pBuffer, szMessage, nLen);
    pBuffer[nLen] = '\0';
}
