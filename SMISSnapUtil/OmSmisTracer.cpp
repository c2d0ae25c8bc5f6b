/*
 * Turns printf-style trace calls into one finished line and sends it to the attached snapshot
 * descriptor or, without one, to the host debug log. Both public trace methods wrap their
 * arguments in a va_list and go through Trace, differing in the error flag alone, which picks the
 * level and exempts errors from the log-level filter.
 */
#include "OmSmisTracer.h"

#include <host/EvDebug.h>
#include <host/HostLog.h>
#include <host/SnapInfo.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

void OmSmisTracer::Trace(bool error, const char* tag, const char* fmt, va_list args) {
    // Each call formats into its own buffer, so concurrent traces cannot mix.
    // Lines the host's log level drops are not formatted.
    if (!error && !(m_pSnapInfo != nullptr ? OMSO::HostLog::keepsSnapLine(0) : OMSO::HostLog::keepsDebugLine(1)))
        return;
    char buffer[kTraceBufferSize];
    buffer[0] = '\0';
    if (fmt != nullptr) {
        int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
        if (n < 0) buffer[0] = '\0';
    }
    std::size_t len = std::strlen(buffer);
    // The length test also guards the index: with an empty text, len - 1 would wrap around to the
    // largest size_t.
    if (len > 0 && buffer[len - 1] == '\n') buffer[len - 1] = '\0';

    const char* safeTag = tag ? tag : "";
    if (m_pSnapInfo != nullptr) {
        m_pSnapInfo->log(error ? 2 : 0, safeTag, "%s: %s", safeTag, buffer);
    } else {
        EvDebug dbg(nullptr);
        dbg.DebugLvl(safeTag, error ? -1 : 1, "%s", buffer);
    }
}

void OmSmisTracer::DEBUG_TRACE(const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    Trace(true, tag, fmt, ap);
    va_end(ap);
}

void OmSmisTracer::DEBUG_TRACE_NORMAL(const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    Trace(false, tag, fmt, ap);
    va_end(ap);
}

void OmSmisTracer::DEBUG_SET_ERROR(int code, const char* text) {
    if (m_pSnapInfo == nullptr) return;
    const char* safeText = text ? text : "";
    m_pSnapInfo->log(2, "", "%s", safeText);
    m_pSnapInfo->setSnapError(code, safeText);
}
