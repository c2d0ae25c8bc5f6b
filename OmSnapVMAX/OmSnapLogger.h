// Logger of the VMAX array interface and its scope tracer.
//
// OmSnapLogger writes printf-style lines to the host debug log at the levels
// of _OmSnapLogLevel (a level outside -1..4 is written as 0). The snapshot
// descriptor it is built with is kept but never written to.
//
// The logger also keeps the failure trail of its operations: every line it
// writes at error level, and the failures noted without a line of their own
// (noteFailure), in order, bounded. Whoever built the logger for one
// operation reads it to tell its own caller why the operation failed.
//
// ScopeLogger, declared first in a traced function, writes "[Entering]" when
// it is built and "[Leaving]" when it goes out of scope (also when an
// exception passes), both at level 4 under the function's tag.
#pragma once

#include <host/EvDebug.h>

#include <cstdarg>
#include <cstddef>
#include <string>

namespace OMSO {
class SnapInfo;
}

enum _OmSnapLogLevel : int {
    OM_SNAP_LOG_ERROR = -1,
    OM_SNAP_LOG_NORMAL = 0,
    OM_SNAP_LOG_DEBUG = 1,
    OM_SNAP_LOG_DEBUG2 = 2,
    OM_SNAP_LOG_DEBUG3 = 3,
    OM_SNAP_LOG_DEBUG4 = 4,  // the scope tracer's level
};

class OmSnapLogger {
public:
    explicit OmSnapLogger(OMSO::SnapInfo* snapInfo);
    ~OmSnapLogger();
    OmSnapLogger(const OmSnapLogger&) = delete;
    OmSnapLogger& operator=(const OmSnapLogger&) = delete;

    void print(const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void printError(const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void printDebug(const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void printDebug(_OmSnapLogLevel level, const char* tag, const char* fmt, ...)
        __attribute__((format(printf, 4, 5)));
    void printInternal(_OmSnapLogLevel level, const char* tag, const char* fmt, va_list args);

    OMSO::SnapInfo* getSnapInfo() const { return m_pSnapInfo; }

    // Adds a failure to the trail without writing a line.
    void noteFailure(const std::string& text);
    // The trail's entries joined by "; " (at most kMaxTrail characters are
    // kept; "" when nothing failed).
    const std::string& failureTrail() const { return m_sTrail; }
    void clearFailureTrail() { m_sTrail.clear(); }

    static constexpr std::size_t kMaxTrail = 1024;

private:
    OMSO::SnapInfo* m_pSnapInfo;
    EvDebug m_Debug;
    std::string m_sTrail;
};

class ScopeLogger {
public:
    // tag: a text that outlives the scope (a string literal).
    ScopeLogger(OmSnapLogger& logger, const char* tag);
    ~ScopeLogger();
    ScopeLogger(const ScopeLogger&) = delete;
    ScopeLogger& operator=(const ScopeLogger&) = delete;

private:
    OmSnapLogger* m_pLogger;
    const char* m_pTag;
};
