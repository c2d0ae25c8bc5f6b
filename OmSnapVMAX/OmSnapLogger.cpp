/*
 * Formats printf-style messages into the host debug log and gathers error texts in a bounded
 * failure trail. The variadic entry points pack their arguments and pass them to printInternal,
 * which settles the level, adds an error to the trail and then writes the line. The trail has no
 * lock, so threads sharing one logger must serialise their calls.
 */
#include "OmSnapLogger.h"

#include <cstdio>

OmSnapLogger::OmSnapLogger(OMSO::SnapInfo* snapInfo) : m_pSnapInfo(snapInfo), m_Debug(nullptr) {}

OmSnapLogger::~OmSnapLogger() {
    m_pSnapInfo = nullptr;
}

void OmSnapLogger::printInternal(_OmSnapLogLevel level, const char* tag, const char* fmt, va_list args) {
    int mapped = static_cast<int>(level);
    // Folding comes before the error test, so a level of -2 is written as 0 and leaves no trail
    // entry.
    if (mapped < OM_SNAP_LOG_ERROR || mapped > OM_SNAP_LOG_DEBUG4) mapped = OM_SNAP_LOG_NORMAL;
    if (mapped == OM_SNAP_LOG_ERROR && m_sTrail.size() < kMaxTrail) {
        char line[kMaxTrail + 1];
        va_list copy;
        // vsnprintf consumes the list it reads, and the host handler still needs args afterwards.
        va_copy(copy, args);
        const int n = std::vsnprintf(line, sizeof line, fmt ? fmt : "", copy);
        va_end(copy);
        if (n > 0) noteFailure(line);
    }
    m_Debug.handleMsgEventDebug_NEW(mapped, tag, 0u, -1, 0LL, nullptr, fmt ? fmt : "", args);
}

void OmSnapLogger::noteFailure(const std::string& text) {
    if (text.empty() || m_sTrail.size() >= kMaxTrail) return;
    if (!m_sTrail.empty()) m_sTrail += "; ";
    m_sTrail += text;
    // A trail of 1000 characters plus "; " and a text of 50 makes 1052 and is cut to 1024; later
    // entries are then dropped.
    if (m_sTrail.size() > kMaxTrail) m_sTrail.resize(kMaxTrail);
}

void OmSnapLogger::print(const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    printInternal(OM_SNAP_LOG_NORMAL, tag, fmt, ap);
    va_end(ap);
}

void OmSnapLogger::printError(const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    printInternal(OM_SNAP_LOG_ERROR, tag, fmt, ap);
    va_end(ap);
}

void OmSnapLogger::printDebug(const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    printInternal(OM_SNAP_LOG_DEBUG, tag, fmt, ap);
    va_end(ap);
}

void OmSnapLogger::printDebug(_OmSnapLogLevel level, const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    printInternal(level, tag, fmt, ap);
    va_end(ap);
}

ScopeLogger::ScopeLogger(OmSnapLogger& logger, const char* tag) : m_pLogger(&logger), m_pTag(tag) {
    m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, m_pTag, "[Entering]");
}

ScopeLogger::~ScopeLogger() {
    // Runs while exceptions pass too: a failing log write must not end the process.
    try {
        m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, m_pTag, "[Leaving]");
    } catch (...) {
    }
}
