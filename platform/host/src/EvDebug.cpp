/*
 * Turns printf-style debug calls into log records and answers whether a debug break applies at a
 * step. Levelled messages ask HostLog whether the level is kept before any formatting, so a
 * dropped line costs no text building. Each message then passes through emit, which fills the
 * record and writes it. Break calls are also kept in one process-wide list behind a mutex.
 */
#include "host/EvDebug.h"

#include <mutex>

#include "host/HostLog.h"
#include "host/LuUtils.h"

namespace {

std::mutex g_breakMutex;
std::vector<EvDebug::DebugBreakCall> g_breakCalls;
constexpr size_t kMaxBreakCalls = 100000;

void emit(int level, const char* tag, const std::string& text) {
    OMSO::LogRecord r;
    r.source = "debug";
    r.level = level;
    r.tag = tag ? tag : "";
    r.text = text;
    OMSO::HostLog::write(r);
}

}  // namespace

EvDebug::EvDebug(const char* debugFile) : debugFile_(debugFile ? debugFile : "") {}

EvDebug::~EvDebug() = default;

void EvDebug::DebugLvl(const char* tag, int level, const char* fmt, ...) {
    if (!OMSO::HostLog::keepsDebugLine(level)) return;
    va_list ap;
    va_start(ap, fmt);
    std::string text = OMSO::HostLog::vformat(fmt, ap);
    va_end(ap);
    emit(level, tag, text);
}

void EvDebug::Debug(const char* tag, const char* fmt, ...) {
    if (!OMSO::HostLog::keepsDebugLine(1)) return;
    va_list ap;
    va_start(ap, fmt);
    std::string text = OMSO::HostLog::vformat(fmt, ap);
    va_end(ap);
    emit(1, tag, text);
}

// Level -1 is passed on without asking keepsDebugLine, so the debug level does not filter errors
// here.
void EvDebug::Error(const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = OMSO::HostLog::vformat(fmt, ap);
    va_end(ap);
    emit(-1, tag, text);
}

// Only fmt is expanded; text goes in front as it stands, so a percent sign in it stays one.
void EvDebug::handleMsgEventDebug_NEW(int level, const char* tag, unsigned int, int, long long, const char* text,
                                      const char* fmt, va_list args) {
    if (!OMSO::HostLog::keepsDebugLine(level)) return;
    std::string out = text ? text : "";
    out += OMSO::HostLog::vformat(fmt, args);
    emit(level, tag, out);
}

int EvDebug::debugBreak(const char* markerFile, const char* stepName, int, int, bool) {
    DebugBreakCall call;
    call.marker = markerFile ? markerFile : "";
    call.step = stepName ? stepName : "";
    call.markerPresent = markerFile && *markerFile && CLuPath::Exists(markerFile);
    {
        std::lock_guard<std::mutex> lock(g_breakMutex);
        // At 100000 kept calls the oldest is dropped first, so the list never grows past that
        // number.
        if (g_breakCalls.size() >= kMaxBreakCalls) g_breakCalls.erase(g_breakCalls.begin());
        g_breakCalls.push_back(call);
    }
    // The call is on record by now even without a marker file; only the answer depends on the
    // file.
    if (!call.markerPresent) return 0;
    if (OMSO::HostLog::keepsDebugLine(1))
        emit(1, "EvDebug::debugBreak",
             OMSO::HostLog::format("Debug break marker [%s] present at step [%s]", call.marker.c_str(),
                                   call.step.c_str()));
    return 1;
}

std::vector<EvDebug::DebugBreakCall> EvDebug::debugBreakCalls() {
    std::lock_guard<std::mutex> lock(g_breakMutex);
    return g_breakCalls;
}

void EvDebug::resetDebugBreakCalls() {
    std::lock_guard<std::mutex> lock(g_breakMutex);
    g_breakCalls.clear();
}
