// The host log: every line written through a snapshot descriptor's log
// operation or through the host debug log (EvDebug) passes through here.
//
// Each line is
//   - appended to the host log file, when one is configured (see below), and
//   - handed to every live LogCapture, so that tests can read what was logged.
//
// Host log file: the value "LogFile" of section "OMSOHost" in the host
// configuration; otherwise "<dEVLOGDIR>/omsohost.log" when section
// "EventManager" names a log directory "dEVLOGDIR"; otherwise no file.
// HostLog::setFile overrides both in-process. The file is opened once and
// kept open; it is opened again when the path changes or the file at the path
// is no longer the open one (moved away or replaced). It is created with mode
// 0640 (it holds host and user names and, with verbose logging, whole
// requests), and a symbolic link or anything but a regular file at the path
// is never written through.
//
// Log level: the value "LogLevel" of section "OMSOHost". "detail" (the
// default) keeps every line. "production" drops detail lines before their
// format is expanded: descriptor-log lines at level 0 (descriptor scale: 0
// detail, 1 information, 2 and -1 error) and host debug-log lines at level 1
// and finer (debug scale: -1 error, 0 normal, 1 debug, 2..4 finer). Any other
// value is reported on the host log and taken as "detail". The setting is
// read again only when the host configuration has changed.
//
// Capturing in tests:
//
//   OMSO::LogCapture cap;              // captures from now until destroyed
//   ... run code ...
//   EXPECT_TRUE(cap.contains("Beginning omso_snapDevices_symm"));
//   EXPECT_EQ(1u, cap.count("SymShow() failed"));
//   for (const auto& r : cap.records()) { r.level; r.tag; r.text; r.source; }
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

namespace OMSO {

// One formatted log line.
struct LogRecord {
    std::string source;  // "debug" for the host debug log, "snap" for a descriptor log
    std::string snap;    // for "snap": the descriptor's snapshot name (may be empty)
    int level = 0;       // as passed: 0 detail, 1 information, 2 error, -1 error, 4 trace...
    std::string tag;     // function tag, e.g. "OMSYMAPI::Initialize"
    std::string text;    // the formatted message
    // The line's place among the lines of the process and the statuses and
    // errors its descriptors took (HostLog::nextEvent), set when written.
    unsigned long long seq = 0;
};

class HostLog {
public:
    // Longest message kept; longer messages are cut and end in "...[truncated]".
    static constexpr std::size_t kMaxLineLength = 1024 * 1024;

    // Writes one line to the file and to every live capture, with its seq
    // set when it has none. Thread-safe.
    static void write(const LogRecord& record);
    // The next place in the order of the process's log lines and descriptor
    // writes (from 1; HostSnapInfo::stateWrites).
    static unsigned long long nextEvent();

    // Overrides the log file ("" = no file); resetFile() returns to the
    // configured file.
    static void setFile(const std::string& path);
    static void resetFile();
    // The file lines currently go to ("" = none).
    static std::string currentFile();
    // Why lines could not be kept at `path` ("" when they could), looked at
    // without creating or changing anything: the host's file rule
    // (host/HostFiles.h) with every symbolic link refused, and a SQLite
    // database (a state file or catalogue named by mistake) is no log to
    // append to. A host checks its log file with it before it runs anything:
    // written to, such a path would lose every line without a word.
    static std::string fileProblem(const std::string& path);

    enum class Level { Detail, Production };
    // The configured log level (cheap: no configuration lookup while the
    // configuration is unchanged).
    static Level level();
    // Whether a line of the given level is written at the configured level:
    // a descriptor-log line, a host debug-log line.
    static bool keepsSnapLine(int level) { return level != 0 || HostLog::level() == Level::Detail; }
    static bool keepsDebugLine(int level) { return level <= 0 || HostLog::level() == Level::Detail; }

    // printf-style formatting used by every writer of the host log.
    static std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static std::string vformat(const char* fmt, va_list args);

    // Text of a level as written to the file: "ERROR", "INFO", "DETAIL", "DEBUGn".
    static const char* levelName(int level);
};

// Collects every line written to the host log while it is alive. Several
// captures may be alive at once; each sees every line.
class LogCapture {
public:
    LogCapture();
    // Keeps only the host debug log's error lines (level -1).
    struct DebugErrors {};
    explicit LogCapture(DebugErrors);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    // Lines whose text contains the substring.
    bool contains(const std::string& textPart) const;
    std::size_t count(const std::string& textPart) const;
    // Same, limited to lines of one tag.
    bool contains(const std::string& tag, const std::string& textPart) const;
    // All texts joined by newlines, for failure messages.
    std::string dump() const;
    void clear();

    // Internal: called by HostLog::write.
    void add(const LogRecord& record);

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace OMSO
