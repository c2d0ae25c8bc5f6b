// The frame of the snapshot object's operations (RunConnected), for the
// source files that implement them. Not for callers of the object.
#pragma once

#include "OmSmisSnapshot.h"

#include <cim/Pegasus.h>

#include <cstddef>
#include <exception>
#include <string>

namespace OM_SMIS_SNAP {

// Buffer size of the short error texts (connection failures and most others).
constexpr std::size_t kSnapShortText = 128;

template <class Body>
int Snapshot::RunConnected(const char* tag, int failResult, Body&& body, bool reportConnectFailure,
                           bool failureIsAnAnswer) {
    const bool savedFlag = m_Connection.GetErrorFlag();
    OmCimConnection::Frame questions(m_Connection);
    m_Connection.SetErrorFlag(false);
    m_Connection.ClearErrorCause();
    // The error of an earlier operation is not this one's.
    m_LastError = 0;
    m_LastErrorMsg.clear();
    int result = failResult;
    std::string failure;  // why the operation could not finish, when it could not
    if (m_Connection.ConnectCimom() != 0) {
        failure = "Connection to CIMOM failed";
        if (reportConnectFailure)
            setErrorMsg(SNAP_ERR_CONNECTION, Format(kSnapShortText, "%s: Connection to CIMOM failed", tag).c_str());
        else
            DEBUG_TRACE(tag, "Connection to CIMOM failed\n");
    } else {
        try {
            result = body();
        } catch (const Pegasus::Exception& e) {
            DEBUG_TRACE(tag, "Caught Exception: %s", e.getMessage().str().c_str());
            failure = e.getMessage().str().empty() ? "Caught Exception" : e.getMessage().str();
        } catch (const std::exception& e) {
            DEBUG_TRACE(tag, "Caught exception: %s", e.what());
            failure = *e.what() != '\0' ? e.what() : "Caught exception";
        } catch (...) {
            DEBUG_TRACE(tag, "Caught unknown Exception");
            failure = "unknown exception";
        }
        m_Connection.DisconnectCimom();
    }
    // A question without an answer, answered with a CIM error or refused
    // with the login leaves nothing to answer with; its cause is the reason
    // shown, whatever the operation made of its empty answers.
    const int cause = m_Connection.GetErrorCode();
    const bool refused = cause == OM_SMIS_ERR_UNAUTHORIZED;
    if (cause != 0 && failure.empty()) failure = m_Connection.GetErrorText();
    if (!failure.empty() && result != failResult) {
        DEBUG_TRACE(tag, "The provider did not answer: result %d is a failure", result);
        result = failResult;
    }
    // A failure the operation already gave with the refusal's code (what a
    // failed question leaves, setErrorMsg) keeps its own text.
    if (result == failResult && (m_LastError == 0 || (refused && m_LastError != cause)) &&
        (!failure.empty() || !failureIsAnAnswer)) {
        // The cause whole, once: the connection's, else what ended the
        // body, else the provider's answer to a request that changes it
        // (its CIM error code and text).
        std::string text = std::string(tag) + ": ";
        int code = cause != 0 ? cause : SNAP_ERR_CONNECTION;
        const std::string& refusedChange = m_Connection.SendFailure();
        if (cause != 0) text += m_Connection.GetErrorText();
        else if (!failure.empty()) text += failure;
        else if (!refusedChange.empty()) {
            text += refusedChange;
            if (m_Connection.SendFailureCode() != 0) code = m_Connection.SendFailureCode();
        } else text = std::string(tag) + ":SMIS API failure";
        setErrorMsg(code, text.c_str());
    }
    m_Connection.SetErrorFlag(savedFlag || m_Connection.GetErrorFlag());
    return result;
}

}  // namespace OM_SMIS_SNAP
