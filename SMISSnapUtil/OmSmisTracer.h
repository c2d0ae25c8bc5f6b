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
// without one. The error flag is set by the connection's queries when a
// question got no answer that can be read: an HTTP 401 failure (code
// OM_SMIS_ERR_UNAUTHORIZED), or no answer at all, the transport failing or
// the time-out running out after the retries (OM_SMIS_ERR_NO_ANSWER). The
// code and the failure's text stay beside the flag (GetErrorCause).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace OMSO {
class SnapInfo;
}

// Error code of an HTTP 401 (authentication) failure.
constexpr int OM_SMIS_ERR_UNAUTHORIZED = 60555;
// Error code of a question the provider did not answer (transport failure,
// time-out): the code of a failed connection to the provider.
constexpr int OM_SMIS_ERR_NO_ANSWER = 3;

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

    // Set after an HTTP 401 failure was recorded as OM_SMIS_ERR_UNAUTHORIZED,
    // or a question got no answer (OM_SMIS_ERR_NO_ANSWER).
    bool GetErrorFlag() const { return m_bErrorFlag; }
    void SetErrorFlag(bool on) { m_bErrorFlag = on; }
    // Raises the flag and keeps why: the code and the failure's text.
    // The text is kept in a fixed buffer (cut to its size) so that the
    // classes built on this one stay trivially copyable and movable.
    void SetErrorCause(int code, const std::string& text) {
        m_bErrorFlag = true;
        m_ErrorCode = code;
        const std::size_t n = text.copy(m_ErrorText, sizeof(m_ErrorText) - 1);
        m_ErrorText[n] = '\0';
    }
    // The last cause kept (0 and "" when none); the flag is left alone.
    int GetErrorCode() const { return m_ErrorCode; }
    std::string GetErrorText() const { return m_ErrorText; }
    void ClearErrorCause() {
        m_ErrorCode = 0;
        m_ErrorText[0] = '\0';
    }

private:
    void Trace(bool error, const char* tag, const char* fmt, va_list args);

    OMSO::SnapInfo* m_pSnapInfo = nullptr;
    bool m_bErrorFlag = false;
    int m_ErrorCode = 0;
    char m_ErrorText[1024] = {};
};
