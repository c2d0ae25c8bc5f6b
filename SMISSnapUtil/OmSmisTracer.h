// Trace and error base of every SMI-S class.
//
// A trace line is formatted printf-style into a buffer of its own call
// (4096 bytes: at most 4095 characters are kept), one trailing newline is
// dropped, and the line goes either to the attached host snapshot descriptor
// ("<tag>: <text>" at level 2 for DEBUG_TRACE, 0 for DEBUG_TRACE_NORMAL) or,
// without one, to the host debug log under the tag (level -1 or 1). The
// finished text is always handed on as data under "%s", never as a format.
//
// DEBUG_SET_ERROR hands a code and a text to the attached descriptor (one
// log line at level 2, then its set-error operation) and does nothing
// without one. The error flag is set by the connection's queries when they
// record an HTTP 401 failure (code OM_SMIS_ERR_UNAUTHORIZED).
#pragma once

#include <cstdarg>
#include <cstddef>

namespace OMSO {
class SnapInfo;
}

// Error code of an HTTP 401 (authentication) failure.
constexpr int OM_SMIS_ERR_UNAUTHORIZED = 60555;

class OmSmisTracer {
public:
    // Longest text a trace line keeps (the buffer holds one more byte).
    static constexpr std::size_t kTraceBufferSize = 4096;

    OmSmisTracer() = default;

    void DEBUG_TRACE(const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void DEBUG_TRACE_NORMAL(const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void DEBUG_SET_ERROR(int code, const char* text);

    // The host snapshot descriptor to log to (not owned); null = host debug log.
    void SetSnapInfo(OMSO::SnapInfo* snapInfo) { m_pSnapInfo = snapInfo; }
    OMSO::SnapInfo* GetSnapInfo() const { return m_pSnapInfo; }

    // Set after an HTTP 401 failure was recorded as OM_SMIS_ERR_UNAUTHORIZED.
    bool GetErrorFlag() const { return m_bErrorFlag; }
    void SetErrorFlag(bool on) { m_bErrorFlag = on; }

private:
    void Trace(bool error, const char* tag, const char* fmt, va_list args);

    OMSO::SnapInfo* m_pSnapInfo = nullptr;
    bool m_bErrorFlag = false;
};
