#include "host/HostLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <strings.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "host/HostFiles.h"
#include "host/OMPlatformInfo.h"

namespace OMSO {

namespace {

std::mutex& logMutex() {
    static std::mutex m;
    return m;
}

// Guarded by logMutex().
std::vector<LogCapture*>& captures() {
    static std::vector<LogCapture*> c;
    return c;
}
bool g_fileOverridden = false;
std::string g_fileOverride;

// The open log file, guarded by logMutex(). It is opened once and kept; it is
// opened again when the configured path changes or the file at the path is
// no longer the one held open (moved away by log rotation, or replaced).
struct OpenLog {
    int fd = -1;
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
};
OpenLog g_open;

void closeLog() {
    if (g_open.fd >= 0) ::close(g_open.fd);
    g_open = OpenLog();
}

// The descriptor lines go to, or -1. The file holds host and user names and,
// with verbose logging, whole requests: it is created readable by owner and
// group only, and a symbolic link (or anything but a regular file) at its
// path is never written through. Caller holds logMutex().
int logFd(const std::string& path) {
    if (g_open.fd >= 0 && g_open.path == path) {
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && st.st_dev == g_open.dev && st.st_ino == g_open.ino) return g_open.fd;
    }
    closeLog();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                    0640);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    g_open.fd = fd;
    g_open.path = path;
    g_open.dev = st.st_dev;
    g_open.ino = st.st_ino;
    return fd;
}

// The configured file as last read, and the configuration generation it was
// read at (guarded by logMutex()).
unsigned long g_fileGeneration = 0;
std::string g_configuredFile;

std::string configuredFile() {
    const unsigned long generation = OMPlatformInfo::generation();
    {
        std::lock_guard<std::mutex> lock(logMutex());
        if (g_fileOverridden) return g_fileOverride;
        if (g_fileGeneration == generation) return g_configuredFile;
    }
    // A line written while the configuration is being read (for example a
    // complaint about a value) must not read the configuration again.
    thread_local bool reading = false;
    if (reading) return std::string();
    struct Guard { Guard() { reading = true; } ~Guard() { reading = false; } } guard;
    OMPlatformInfo pi;
    std::string file;
    std::string dir;
    if (pi.getString("OMSOHost", "LogFile", file)) {
    } else if (pi.getDirectory("EventManager", "dEVLOGDIR", dir)) {
        file = dir == "/" ? "/omsohost.log" : dir + "/omsohost.log";
    }
    std::lock_guard<std::mutex> lock(logMutex());
    g_fileGeneration = generation;
    g_configuredFile = file;
    return file;
}

// The log level as last read and the configuration generation it was read
// at. A reader that races a change stores the level with the generation it
// started from, so the next reader reads again.
std::atomic<unsigned long> g_levelGeneration{0};
std::atomic<int> g_level{static_cast<int>(HostLog::Level::Detail)};

std::string oneLine(const LogRecord& r) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tmv;
    localtime_r(&tv.tv_sec, &tmv);
    char ts[64];
    std::strftime(ts, sizeof ts, "%Y-%m-%d %H:%M:%S", &tmv);
    std::string line = HostLog::format("%s.%03ld [%d] %-7s %s%s%s%s: ", ts, static_cast<long>(tv.tv_usec / 1000),
                                       static_cast<int>(getpid()), HostLog::levelName(r.level),
                                       r.source == "snap" ? "{" : "", r.source == "snap" ? r.snap.c_str() : "",
                                       r.source == "snap" ? "} " : "", r.tag.c_str());
    // One record is one line in the file: embedded line ends are shown as \n.
    for (char c : r.text) {
        if (c == '\n') line += "\\n";
        else if (c == '\r') line += "\\r";
        else line += c;
    }
    line += '\n';
    return line;
}

}  // namespace

std::string HostLog::fileProblem(const std::string& path) {
    const std::string what = "host log file";
    std::string problem = hostFilePathProblem(what, path, true);
    if (!problem.empty()) return problem;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return "";
    static const char kSqlite[] = "SQLite format 3";  // with its NUL: the file's first 16 bytes
    char head[sizeof kSqlite] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    if (n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kSqlite, sizeof head) == 0)
        return what + " " + path + " is a SQLite database, not a log; refused";
    return "";
}

unsigned long long HostLog::nextEvent() {
    static std::atomic<unsigned long long> next{0};
    return ++next;
}

void HostLog::write(const LogRecord& record) {
    // The configuration is read outside the log lock: reading it may log.
    std::string file = configuredFile();
    // A configuration just read that turns on test-only switches is reported
    // before the first line written after it.
    const std::string warning = OMPlatformInfo::takeStartupWarning();
    if (!warning.empty()) {
        LogRecord w;
        w.source = "debug";
        w.level = -1;
        w.tag = "OMPlatformInfo";
        w.text = warning;
        write(w);
    }
    LogRecord stamped;
    const LogRecord* line = &record;
    if (record.seq == 0) {
        stamped = record;
        stamped.seq = nextEvent();
        line = &stamped;
    }
    std::lock_guard<std::mutex> lock(logMutex());
    for (LogCapture* c : captures()) c->add(*line);
    if (file.empty()) {
        closeLog();
        return;
    }
    int fd = logFd(file);
    if (fd >= 0) {
        std::string text = oneLine(*line);
        const char* p = text.data();
        size_t left = text.size();
        while (left > 0) {
            ssize_t n = ::write(fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            p += n;
            left -= static_cast<size_t>(n);
        }
    }
}

HostLog::Level HostLog::level() {
    const unsigned long generation = OMPlatformInfo::generation();
    if (g_levelGeneration.load(std::memory_order_acquire) == generation)
        return static_cast<Level>(g_level.load(std::memory_order_relaxed));
    Level level = Level::Detail;
    std::string text;
    bool bad = false;
    if (OMPlatformInfo().getString("OMSOHost", "LogLevel", text)) {
        if (::strcasecmp(text.c_str(), "production") == 0) level = Level::Production;
        else if (!text.empty() && ::strcasecmp(text.c_str(), "detail") != 0) bad = true;
    }
    g_level.store(static_cast<int>(level), std::memory_order_relaxed);
    const unsigned long before = g_levelGeneration.exchange(generation, std::memory_order_acq_rel);
    if (bad && before != generation) {
        LogRecord r;
        r.source = "debug";
        r.level = -1;
        r.tag = "HostLog";
        r.text = "Host configuration value [OMSOHost/LogLevel] = [" + text.substr(0, 64) +
                 "] is neither detail nor production; every line is logged";
        write(r);
    }
    return level;
}

void HostLog::setFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(logMutex());
    g_fileOverridden = true;
    g_fileOverride = path;
}

void HostLog::resetFile() {
    std::lock_guard<std::mutex> lock(logMutex());
    g_fileOverridden = false;
    g_fileOverride.clear();
}

std::string HostLog::currentFile() {
    return configuredFile();
}

std::string HostLog::vformat(const char* fmt, va_list args) {
    if (!fmt) return std::string();
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return std::string("[bad log format: ") + fmt + "]";
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    size_t want = std::min(static_cast<size_t>(n), kMaxLineLength);
    std::string out(want + 1, '\0');
    va_copy(copy, args);
    std::vsnprintf(&out[0], want + 1, fmt, copy);
    va_end(copy);
    out.resize(want);
    if (static_cast<size_t>(n) > kMaxLineLength) out += "...[truncated]";
    return out;
}

std::string HostLog::format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    return s;
}

const char* HostLog::levelName(int level) {
    switch (level) {
        case -1: return "ERROR";
        case 0: return "DETAIL";
        case 1: return "INFO";
        case 2: return "DEBUG2";
        case 3: return "DEBUG3";
        case 4: return "DEBUG4";
        default: return "OTHER";
    }
}

// ---------------------------------------------------------------------------

struct LogCapture::Impl {
    mutable std::mutex m;
    std::vector<LogRecord> records;
    bool debugErrorsOnly = false;
};

LogCapture::LogCapture() : impl_(new Impl) {
    std::lock_guard<std::mutex> lock(logMutex());
    captures().push_back(this);
}

LogCapture::LogCapture(DebugErrors) : LogCapture() {
    impl_->debugErrorsOnly = true;
}

LogCapture::~LogCapture() {
    {
        std::lock_guard<std::mutex> lock(logMutex());
        auto& c = captures();
        c.erase(std::remove(c.begin(), c.end(), this), c.end());
    }
    delete impl_;
}

void LogCapture::add(const LogRecord& record) {
    if (impl_->debugErrorsOnly && (record.source != "debug" || record.level != -1)) return;
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->records.push_back(record);
}

std::vector<LogRecord> LogCapture::records() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->records;
}

bool LogCapture::contains(const std::string& textPart) const {
    return count(textPart) > 0;
}

size_t LogCapture::count(const std::string& textPart) const {
    std::lock_guard<std::mutex> lock(impl_->m);
    size_t n = 0;
    for (const auto& r : impl_->records)
        if (r.text.find(textPart) != std::string::npos) ++n;
    return n;
}

bool LogCapture::contains(const std::string& tag, const std::string& textPart) const {
    std::lock_guard<std::mutex> lock(impl_->m);
    for (const auto& r : impl_->records)
        if (r.tag == tag && r.text.find(textPart) != std::string::npos) return true;
    return false;
}

std::string LogCapture::dump() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    std::string out;
    for (const auto& r : impl_->records) {
        out += "[" + std::to_string(r.level) + "] " + r.tag + ": " + r.text + "\n";
    }
    return out;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->records.clear();
}

}  // namespace OMSO
