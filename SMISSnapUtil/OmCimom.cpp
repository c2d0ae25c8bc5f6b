#include "OmCimom.h"

#include "OmSmisConfig.h"

#include <host/EvDebug.h>

namespace {

// Overwrites a secret before its storage is given back.
void wipe(std::string& s) {
    s.assign(s.size(), '\0');
    s.clear();
}

}  // namespace

short OmCimomConfiguredTimeoutSecs() {
    const unsigned long value = OmSmisConfig::GetNumber(OM_SMIS_CLIENT_TIMEOUT_IN_SEC);
    if (value < static_cast<unsigned long>(OM_CIMOM_DEFAULT_TIMEOUT_SECS)) return OM_CIMOM_DEFAULT_TIMEOUT_SECS;
    if (value > static_cast<unsigned long>(OM_CIMOM_MAX_TIMEOUT_SECS)) return OM_CIMOM_MAX_TIMEOUT_SECS;
    return static_cast<short>(value);
}

// ---------------------------------------------------------------------------

OmCimomParams::OmCimomParams() {
    GetTimeoutSecs();
}

OmCimomParams::~OmCimomParams() {
    wipe(m_Password);
}

void OmCimomParams::GetTimeoutSecs() {
    m_TimeoutSecs = OmCimomConfiguredTimeoutSecs();
}

// ---------------------------------------------------------------------------

OmCimom::OmCimom() {
    InitCimom();
}

OmCimom::~OmCimom() {
    wipe(m_Password);
}

void OmCimom::InitCimom() {
    m_Port = "5988";
    m_Version = "1.3";
    m_TimeoutSecs = OM_CIMOM_DEFAULT_TIMEOUT_SECS;
    m_MaxRetries = OM_CIMOM_DEFAULT_MAX_RETRIES;
    m_ConnState = OM_CIM_DISCONNECTED;
    m_UseSSL = false;
    if (OmSmisConfig::GetNumber(OM_PEGASUS_FAULT_RETRY) != 0) m_MaxRetries = OM_CIMOM_FAULT_RETRY_MAX_RETRIES;
    m_TimeoutSecs = OmCimomConfiguredTimeoutSecs();
}

void OmCimom::SetCimom(const OmCimomParams& params) {
    m_Name = params.m_Name;
    m_Address = params.m_Address;
    // A port outside 1..65535 is no port: the previous one stays.
    if (params.m_Port > 0 && params.m_Port <= 65535) m_Port = std::to_string(params.m_Port);
    m_NameSpace = params.m_NameSpace;
    m_UserName = params.m_UserName;
    wipe(m_Password);
    m_Password = params.m_Password;
    // A time-out of 0 or less would reach the client as "no time-out".
    m_TimeoutSecs = params.m_TimeoutSecs > 0 ? params.m_TimeoutSecs : OM_CIMOM_DEFAULT_TIMEOUT_SECS;
    // The retry budget counts every try: below 1 no request would be sent,
    // and the empty result would read as "nothing there".
    m_MaxRetries = params.m_MaxRetries;
    if (m_MaxRetries < 1) {
        EvDebug dbg(nullptr);
        dbg.DebugLvl("OmCimom::SetCimom", -1, "Retry count %d is less than one try: 1 is used",
                     static_cast<int>(params.m_MaxRetries));
        m_MaxRetries = 1;
    }
    m_UseSSL = params.m_UseSSL;
}
