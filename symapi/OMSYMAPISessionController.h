// The scoped SYMAPI session guard and the SYMAPI call conventions.
//
// Every OMSYMAPI method that calls SYMAPI opens a guard as its first
// statement: read for queries, write for changes. Guards nest:
//
//   asked  current access mode   on opening                      on closing
//   read   NONE                  start a read session            end it
//   read   READ/WRITE/NOWRITE/WW use the open session            nothing
//   write  NONE                  start a write session           end it
//   write  READ                  end the read session, start a   end it, start the
//                                write session                   read session again
//   write  WRITE/NOWRITE/WW      use the open session            nothing
//
// Shape of a SYMAPI-calling method:
//
//   OMSYMAPIERROR OMSYMAPI::GetSymmInfo(_OMSYMAPISymmInfo& info) {
//       OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
//       OMSYMAPIERROR eReady = CheckSymapiSession(kTag);   // 4 or 3, logged
//       if (eReady != OMSYMAPI_SUCCESS) return eReady;
//       LogSymapiStart(kTag, "SymShow");
//       m_nSymAPIErrCode = m_pFunctionSet->SymShow(GetSessionHandle(), ...);
//       LogSymapiEnd(kTag, "SymShow");
//       if (m_nSymAPIErrCode != 0) {
//           LogSymapiFailure(kTag, "SymShow", m_nSymAPIErrCode);
//           return OMSYMAPI_SYMAPI_FAILURE;
//       }
//       ...
//   }
#pragma once

#include <cstdint>

#include "records/OMSYMAPITypes.h"

class OMSYMAPI;

// What a guard asks for.
enum OMSYMAPISessionMode : std::int32_t {
    OMSYMAPI_SESSION_READ = 0,
    OMSYMAPI_SESSION_WRITE = 1
};

class OMSYMAPISessionController {
public:
    OMSYMAPISessionController(OMSYMAPISessionMode eMode, OMSYMAPI* pSymapi);
    ~OMSYMAPISessionController();

    OMSYMAPISessionController(const OMSYMAPISessionController&) = delete;
    OMSYMAPISessionController& operator=(const OMSYMAPISessionController&) = delete;

    bool Started() const { return m_bStarted; }
    bool GivesBack() const { return m_bGiveBack; }

private:
    OMSYMAPISessionMode m_eMode;
    OMSYMAPI* m_pSymapi;
    bool m_bStarted = false;
    bool m_bGiveBack = false;
};

// Host error code for a SYMAPI return code (38 gives 62036, ...); any other
// code is returned unchanged.
int TranslateError(int nSymapiCode);

// Copies at most nSize - 1 characters of the message into the buffer and
// always terminates it; does nothing without a message, a buffer or room.
void setErrorMessage(char const* szMessage, char* pBuffer, short nSize);
