// Host debug log (EvDebug) and host event object (EvEvent).
//
// Code that has no snapshot descriptor at hand logs here:
//
//   EvDebug dbg(NULL);
//   dbg.DebugLvl("OMSYMAPIUtils::getNewDevices", 2, "Found new device [%s]", dev);
//   dbg.Debug("WriteToFile", "Saving text to file [%s]", path);
//   dbg.Error("WriteToFile", "Failed to open file [%s]", path);
//
//   EvEvent().debugBreak("/tmp/SymmDebugSnap", "Step", 0, 2, true);
//
// Every line goes to the host log (host/HostLog.h) with source "debug", so
// tests capture it with OMSO::LogCapture.
//
// Levels are the host's debug levels: -1 error, 0 normal, 1 debug, 2..4 finer
// detail. Debug() writes at level 1, Error() at level -1.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

class EvDebug {
public:
    // The argument names a debug file instance of the real host; this host
    // writes everything to the host log, so it is only kept. NULL is usual.
    explicit EvDebug(const char* debugFile = nullptr);
    virtual ~EvDebug();

    void DebugLvl(const char* tag, int level, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
    void Debug(const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void Error(const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

    // The host's generic entry: level, tag, category (unused), event id
    // (unused), context (unused), an optional plain text written before the
    // formatted message, the format and its argument list.
    void handleMsgEventDebug_NEW(int level, const char* tag, unsigned int category, int eventId,
                                 long long context, const char* text, const char* fmt, va_list args);

    // Debugging hook keyed by a marker file. Every call is recorded (see
    // debugBreakCalls). Only when the marker file exists does it write one
    // line: "Debug break marker [<marker>] present at step [<step>]".
    // Returns 1 when the marker existed, else 0; the plug-in ignores it.
    int debugBreak(const char* markerFile, const char* stepName, int arg1, int arg2, bool arg3);

    struct DebugBreakCall {
        std::string marker;
        std::string step;  // "" when the step name was null
        bool markerPresent = false;
    };
    // Calls recorded since the last reset (process-wide, thread-safe).
    static std::vector<DebugBreakCall> debugBreakCalls();
    static void resetDebugBreakCalls();

private:
    std::string debugFile_;
};

// The host event object. The plug-in builds a temporary one to reach the
// debug hook and the debug log.
class EvEvent : public EvDebug {
public:
    EvEvent() : EvDebug(nullptr) {}
};
