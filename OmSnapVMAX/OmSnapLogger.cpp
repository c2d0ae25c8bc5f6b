#include "OmSnapLogger.h"

OmSnapLogger::OmSnapLogger(OMSO::SnapInfo* snapInfo) : m_pSnapInfo(snapInfo), m_Debug(nullptr) {}

OmSnapLogger::~OmSnapLogger() {
    m_pSnapInfo = nullptr;
}

void OmSnapLogger::printInternal(_OmSnapLogLevel level, const char* tag, const char* fmt, va_list args) {
    int mapped = static_cast<int>(level);
    if (mapped < OM_SNAP_LOG_ERROR || mapped > OM_SNAP_LOG_DEBUG4) mapped = OM_SNAP_LOG_NORMAL;
    m_Debug.handleMsgEventDebug_NEW(mapped, tag, 0u, -1, 0LL, nullptr, fmt ? fmt : "", args);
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
