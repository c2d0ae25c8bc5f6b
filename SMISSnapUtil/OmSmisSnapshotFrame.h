// The frame of the snapshot object's operations (RunConnected), for the
// source files that implement them. Not for callers of the object.
#pragma once

#include "OmSmisSnapshot.h"

#include <cim/Pegasus.h>

#include <cstddef>
#include <exception>

namespace OM_SMIS_SNAP {

// Buffer size of the short error texts (connection failures and most others).
constexpr std::size_t kSnapShortText = 128;

template <class Body>
int Snapshot::RunConnected(const char* tag, int failResult, Body&& body, bool reportConnectFailure) {
    const bool savedFlag = m_Connection.GetErrorFlag();
    m_Connection.SetErrorFlag(false);
    int result = failResult;
    if (m_Connection.ConnectCimom() != 0) {
        if (reportConnectFailure)
            setErrorMsg(SNAP_ERR_CONNECTION, Format(kSnapShortText, "%s: Connection to CIMOM failed", tag).c_str());
        else
            DEBUG_TRACE(tag, "Connection to CIMOM failed\n");
    } else {
        try {
            result = body();
        } catch (const Pegasus::Exception& e) {
            DEBUG_TRACE(tag, "Caught Exception: %s", e.getMessage().str().c_str());
            result = failResult;
        } catch (const std::exception& e) {
            DEBUG_TRACE(tag, "Caught exception: %s", e.what());
            result = failResult;
        } catch (...) {
            DEBUG_TRACE(tag, "Caught unknown Exception");
            result = failResult;
        }
        m_Connection.DisconnectCimom();
    }
    m_Connection.SetErrorFlag(savedFlag || m_Connection.GetErrorFlag());
    return result;
}

}  // namespace OM_SMIS_SNAP
