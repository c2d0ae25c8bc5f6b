// One SYMAPI session of an OMSYMAPI object: opened with SymInitV under the
// SYMAPI database lock (retrying while another user holds it) and closed with
// SymExit, both through the bound function table.
#pragma once

#include <cstdint>
#include <string>

#include "records/OMSYMAPILocalRecords.h"
#include "records/OMSYMAPITypes.h"
#include "symapi/symapi.h"

namespace OMSO { class SnapInfo; }
class SYMAPI_FunctionSet_SYMAPI;

class OMSYMAPISession {
public:
    // Session states.
    // STATE_END_FAILED: SymExit refused the session, which the library still
    // holds for this process (with its database lock) under the old handle.
    enum : std::int32_t { STATE_NOT_STARTED = 0, STATE_ACTIVE = 1, STATE_FAILED = 2, STATE_END_FAILED = 3 };

    explicit OMSYMAPISession(_OMSYMAPISessionInfo& info);
    ~OMSYMAPISession();

    OMSYMAPISession(const OMSYMAPISession&) = delete;
    OMSYMAPISession& operator=(const OMSYMAPISession&) = delete;

    // 0, or 1 when the SYMAPI network configuration file could not be updated.
    int Initialize(_OMSYMAPISessionInfo& info);
    int DeInitialize();

    // 0 active, 1 invalid access mode or refused remote server name (the
    // session never connects remotely through an entry it did not write),
    // 2 SymInitV failed, 4 not initialised.
    int StartSession();
    // 0 ended, 1 not active, 2 SymExit failed, 4 not initialised.
    int TerminateSession(bool bUnused);

    // SymExit on the handle kept after a failed end: 0 when the session is
    // ended (or the library no longer knows the handle), else the code.
    int EndKeptSession();
    bool IsHandleValid() const;
    void SetAccessMode(OMSYMAPIAccessMode eMode);
    OMSYMAPIAccessMode GetAccessMode() const;
    const char* GetAccessModeText() const;
    symapi_session_t GetSessionHandle() const;
    int GetSymAPIErrCode() const { return m_nSymAPIErrCode; }
    _OMSYMAPIERRORInfo GetErrorMessage(int nError);

    // State, retry settings and netcnfg path, for diagnostics.
    std::int32_t GetState() const { return m_nState; }
    int GetRetryAttempts() const { return m_nRetryAttempts; }
    int GetRetryWaitSecs() const { return m_nRetryWaitSecs; }
    bool IsBlocking() const { return m_nBlocking != 0; }

    // Text of an access mode ("READ", "WRITE", "NONE", "NOWRITE",
    // "WRITE_WAIT", otherwise "Unknown").
    static const char* AccessModeText(int nMode);

    // Where the SYMAPI network configuration file lives: the host
    // configuration value "SYMAPI_NETCNFG_PATH" of "EventManager", or the
    // standard "/var/symapi/config/netcnfg".
    static std::string NetCnfgPath();

private:
    int UpdateNetCnfg();
    void LogRefusedServerName(const char* szTag);

    symapi_session_t* m_pHandle = nullptr;
    _OMSYMAPISessionInfo m_info;
    std::int32_t m_nState = STATE_NOT_STARTED;
    OMSO::SnapInfo* m_pLogger = nullptr;
    std::int32_t m_nSymAPIErrCode = 0;
    SYMAPI_FunctionSet_SYMAPI* m_pFunctions = nullptr;
    bool m_bInitialized = false;
    std::string m_sSymapiServer;
    bool m_bServerRefused = false;  // the remote server name was refused
    std::int32_t m_nRetryAttempts = 300;
    std::int32_t m_nRetryWaitSecs = 1;
    std::int32_t m_nBlocking = 0;
};
