// CIMOM connection parameters.
//
// OmCimom is what a connection works with (address, port text, namespace,
// credentials, SSL, state, time-out, retry budget); OmCimomParams is the
// caller's record from which OmCimom::SetCimom sets them, and
// OM_SMIS_SNAP::OmArrayParams adds the array's system name to it.
//
// Host configuration (section of OmSmisConfig):
//   OM_SMIS_CLIENT_TIMEOUT_IN_SEC  time-out in seconds when 300 or more (at
//                                  most 32767), else 300
//   OM_PEGASUS_FAULT_RETRY         non-zero: OmCimom's retry budget is 15, not 5
#pragma once

#include <string>

enum OM_CIM_CONNECTION_STATE : int {
    OM_CIM_CONNECTED = 0,
    OM_CIM_DISCONNECTED = 1,
    OM_CIM_RECONNECTING = 2,
};

// Defaults and limits of the parameters.
constexpr short OM_CIMOM_DEFAULT_TIMEOUT_SECS = 300;
constexpr short OM_CIMOM_MAX_TIMEOUT_SECS = 32767;
constexpr short OM_CIMOM_DEFAULT_MAX_RETRIES = 5;
constexpr short OM_CIMOM_FAULT_RETRY_MAX_RETRIES = 15;
constexpr int OM_CIMOM_DEFAULT_PORT = 5988;

// The configured client time-out: the value of OM_SMIS_CLIENT_TIMEOUT_IN_SEC
// when it is 300 or more (clamped to 32767), else 300.
short OmCimomConfiguredTimeoutSecs();

class OmCimomParams {
public:
    OmCimomParams();
    ~OmCimomParams();

    // Reads the configured time-out into m_TimeoutSecs.
    void GetTimeoutSecs();

    std::string m_Name;
    std::string m_Address;
    int m_Port = OM_CIMOM_DEFAULT_PORT;  // only 1..65535 is taken over by SetCimom
    std::string m_NameSpace;
    std::string m_UserName;
    std::string m_Password;
    short m_TimeoutSecs = OM_CIMOM_DEFAULT_TIMEOUT_SECS;
    short m_MaxRetries = OM_CIMOM_DEFAULT_MAX_RETRIES;
    bool m_UseSSL = false;
};

namespace OM_SMIS_SNAP {

class OmArrayParams : public OmCimomParams {
public:
    OmArrayParams() = default;
    ~OmArrayParams() = default;

    std::string m_SystemName;
};

}  // namespace OM_SMIS_SNAP

class OmCimom {
public:
    OmCimom();
    ~OmCimom();
    OmCimom(const OmCimom&) = default;
    OmCimom& operator=(const OmCimom&) = default;

    // Port "5988", version "1.3", state disconnected, no SSL, then the
    // configured retry budget and time-out; the texts keep their values.
    void InitCimom();

    // Takes over the caller's record: name, address, the port when it is
    // 1..65535, namespace, user, password (an empty text replaces), time-out
    // (0 or less becomes 300), retry budget (below 1 becomes 1, with a
    // line in the host debug log) and SSL flag. The version and the state
    // stay.
    void SetCimom(const OmCimomParams& params);

    std::string GetName() const { return m_Name; }
    std::string GetAddress() const { return m_Address; }
    std::string GetPort() const { return m_Port; }
    std::string GetNameSpace() const { return m_NameSpace; }
    std::string GetUserName() const { return m_UserName; }
    std::string GetPassword() const { return m_Password; }
    std::string GetVersion() const { return m_Version; }
    bool GetUseSSL() const { return m_UseSSL; }
    short GetTimeoutSecs() const { return m_TimeoutSecs; }
    short GetMaxRetries() const { return m_MaxRetries; }
    OM_CIM_CONNECTION_STATE GetConnState() const { return m_ConnState; }

    void SetConnState(OM_CIM_CONNECTION_STATE state) { m_ConnState = state; }
    // The retry policy lengthens the time-out in place.
    void SetTimeoutSecs(short secs) { m_TimeoutSecs = secs; }

private:
    std::string m_Name;
    std::string m_Address;
    std::string m_Port;
    std::string m_NameSpace;
    std::string m_UserName;
    std::string m_Password;
    std::string m_Version;
    bool m_UseSSL = false;
    OM_CIM_CONNECTION_STATE m_ConnState = OM_CIM_DISCONNECTED;
    short m_TimeoutSecs = OM_CIMOM_DEFAULT_TIMEOUT_SECS;
    short m_MaxRetries = OM_CIMOM_DEFAULT_MAX_RETRIES;
};
