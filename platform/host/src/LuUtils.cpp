/*
 * Wraps a POSIX file descriptor, splits delimited text, tests for paths and carries out sleeps
 * that can be virtual. The file methods report a failure as a CLuError built from errno and the
 * code location, and leave the object usable for a later Open(). The sleep part shares the
 * variables under g_sleepMutex: LUSLEEP_InTeRnAl asks HostSleep::isVirtual() first, then either
 * blocks the thread or records the call and advances a virtual clock. The HostSleep functions
 * choose the mode, install a hook and read back what was recorded.
 */
#include "host/LuUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>

#include "host/HostLog.h"
#include "host/OMPlatformInfo.h"

// ---- CLuError -------------------------------------------------------------

CLuError::CLuError(Kind kind, int code, const std::string& message, const FXCodeLocation& where)
    : kind_(kind), code_(code), message_(message), where_(where) {
    // An error record always reads as an error, even with code 0.
    if (kind_ == kNone) kind_ = kErrNo;
}

// ---- CLuFile --------------------------------------------------------------

#define LU_FILE_LOC FXCodeLocation("host/CLuFile", __func__, __LINE__)

// A close error is lost here. A caller that must know about it calls Close() itself first.
CLuFile::~CLuFile() {
    Close();
}

// The object owns at most one descriptor, so one still held is closed first and the result of that
// close is dropped. If the new open then fails, the object stays closed. O_CLOEXEC is added to
// whatever flags the caller gives, so the descriptor does not leak into executed programs.
CLuError CLuFile::Open(const char* path, int flags, int mode) {
    if (!path || !*path) return FXErrorUtil::ErrorErrNo(LU_FILE_LOC, EINVAL, "No file path given");
    if (fd_ >= 0) Close();
    int fd = ::open(path, flags | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) {
        // Saved at once, since later library calls may change errno before the message is built.
        int e = errno;
        return FXErrorUtil::ErrorErrNo(LU_FILE_LOC, e, "Failed to open '%s': %s", path, std::strerror(e));
    }
    fd_ = fd;
    path_ = path;
    return CLuError::Success();
}

// Goes on until len bytes are out, because one write may take fewer. With len 10 and a first write
// of 6, done becomes 6 and the next call passes p + 6 and 4. On an error, written tells how many
// bytes went out before it.
CLuError CLuFile::Write(const void* data, std::size_t len, std::size_t* written) {
    if (written) *written = 0;
    if (fd_ < 0) return FXErrorUtil::ErrorErrNo(LU_FILE_LOC, EBADF, "File is not open");
    if (!data && len) return FXErrorUtil::ErrorErrNo(LU_FILE_LOC, EINVAL, "No data given");
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < len) {
        ssize_t n = ::write(fd_, p + done, len - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            if (written) *written = done;
            return FXErrorUtil::ErrorErrNo(LU_FILE_LOC, e, "Failed to write '%s': %s", path_.c_str(),
                                           std::strerror(e));
        }
        done += static_cast<std::size_t>(n);
    }
    if (written) *written = done;
    return CLuError::Success();
}

// Unlike Write(), this makes one successful read and may deliver fewer bytes than asked. Success
// with got at 0 for a nonzero len means end of file, so a caller needing an exact amount has to
// loop.
CLuError CLuFile::Read(void* data, std::size_t len, std::size_t* got) {
    if (got) *got = 0;
    if (fd_ < 0) return FXErrorUtil::ErrorErrNo(LU_FILE_LOC, EBADF, "File is not open");
    if (!data && len) return FXErrorUtil::ErrorErrNo(LU_FILE_LOC, EINVAL, "No buffer given");
    ssize_t n;
    do {
        n = ::read(fd_, data, len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        int e = errno;
        return FXErrorUtil::ErrorErrNo(LU_FILE_LOC, e, "Failed to read '%s': %s", path_.c_str(), std::strerror(e));
    }
    if (got) *got = static_cast<std::size_t>(n);
    return CLuError::Success();
}

// A length of -1 cuts the file at the current position; other negative values give EINVAL. The
// file position does not move: after Truncate(10) at position 100, a write without O_APPEND still
// lands at 100 and leaves a gap of zero bytes.
CLuError CLuFile::Truncate(long long length) {
    if (fd_ < 0) return FXErrorUtil::ErrorErrNo(LU_FILE_LOC, EBADF, "File is not open");
    off_t at = static_cast<off_t>(length);
    if (length == -1) {
        at = ::lseek(fd_, 0, SEEK_CUR);
        if (at < 0) return FXErrorUtil::FromErrNo(LU_FILE_LOC, errno);
    } else if (length < 0) {
        return FXErrorUtil::ErrorErrNo(LU_FILE_LOC, EINVAL, "Invalid truncate length %lld", length);
    }
    if (::ftruncate(fd_, at) != 0) {
        int e = errno;
        return FXErrorUtil::ErrorErrNo(LU_FILE_LOC, e, "Failed to truncate '%s': %s", path_.c_str(),
                                       std::strerror(e));
    }
    return CLuError::Success();
}

// The offset counts from the start of the file, never from the current position.
CLuError CLuFile::Seek(long long offset) {
    if (fd_ < 0) return FXErrorUtil::ErrorErrNo(LU_FILE_LOC, EBADF, "File is not open");
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return FXErrorUtil::FromErrNo(LU_FILE_LOC, errno);
    return CLuError::Success();
}

CLuError CLuFile::Close() {
    if (fd_ < 0) return CLuError::Success();
    int fd = fd_;
    // Cleared before the close, so a failed close still leaves the object closed and the same
    // descriptor number is not closed twice. By then the number may belong to another file.
    fd_ = -1;
    if (::close(fd) != 0) {
        int e = errno;
        return FXErrorUtil::ErrorErrNo(LU_FILE_LOC, e, "Failed to close '%s': %s", path_.c_str(), std::strerror(e));
    }
    return CLuError::Success();
}

// ---- CLuString ------------------------------------------------------------

namespace {

// Appends to out without clearing it and returns only the number added. With double quotes, a
// comma separator and keepEmpty off, the text a, "b,c" ,,d gives a then b,c then d and returns 3;
// with keepEmpty on, the empty item before d is kept too and it returns 4.
template <typename List>
int tokenizeInto(const std::string& s, List& out, char openQuote, char closeQuote, char escape, char separator,
                 bool keepEmpty) {
    int added = 0;
    std::string item;
    std::vector<bool> literal;  // per item character: quoted or escaped (never trimmed)
    bool quoted = false;        // inside quotes
    bool hadQuotes = false;     // the item used quotes: "" is an item even when empty
    auto put = [&](char c, bool lit) {
        item += c;
        literal.push_back(lit);
    };
    // Ends the current item: trims blanks at both ends, stores it if it qualifies and resets the
    // per-item state. Trimming stops at a literal character, so blanks that were quoted or escaped
    // survive.
    auto finish = [&]() {
        std::size_t b = 0, e = item.size();
        while (b < e && !literal[b] && (item[b] == ' ' || item[b] == '\t')) ++b;
        while (e > b && !literal[e - 1] && (item[e - 1] == ' ' || item[e - 1] == '\t')) --e;
        if (e > b || keepEmpty || hadQuotes) {
            out.push_back(item.substr(b, e - b));
            ++added;
        }
        item.clear();
        literal.clear();
        hadQuotes = false;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // Tested before the quote state, so an escape works inside quotes as well, and an escaped
        // separator or quote is plain text.
        if (escape != '\0' && c == escape) {
            if (i + 1 < s.size()) put(s[++i], true);
            else put(c, true);  // a trailing lone escape stays as it is
            continue;
        }
        // Separators inside quotes are text. A quote that is never closed therefore takes in the
        // rest of the input as one item.
        if (quoted) {
            if (c == closeQuote) quoted = false;
            else put(c, true);
            continue;
        }
        // A quote may open in the middle of an item: ab"c d" gives the single item abc d.
        if (openQuote != '\0' && c == openQuote) {
            quoted = true;
            hadQuotes = true;
            continue;
        }
        if (c == separator) {
            finish();
            continue;
        }
        put(c, false);
    }
    // The item after the last separator (a trailing separator leaves an
    // empty one, which keepEmpty decides about); an empty text has none.
    if (!s.empty()) finish();
    return added;
}

}  // namespace

int CLuString::Tokenize(std::vector<std::string>& out, char openQuote, char closeQuote, char escape, char separator,
                        bool keepEmpty) const {
    return tokenizeInto(s_, out, openQuote, closeQuote, escape, separator, keepEmpty);
}

int CLuString::Tokenize(std::list<std::string>& out, char openQuote, char closeQuote, char escape, char separator,
                        bool keepEmpty) const {
    return tokenizeInto(s_, out, openQuote, closeQuote, escape, separator, keepEmpty);
}

// ---- CLuPath --------------------------------------------------------------

bool CLuPath::Exists(const char* path) {
    // stat follows symbolic links, so a dangling link counts as missing, while a directory counts
    // as existing.
    if (!path || !*path) return false;
    struct stat st;
    return ::stat(path, &st) == 0;
}

// ---- sleeping -------------------------------------------------------------

namespace {

std::mutex g_sleepMutex;
int g_virtualOverride = -1;  // -1 = configuration decides
std::vector<OMSO::SleepCall> g_sleepCalls;
unsigned long long g_virtualNow = 0;
std::function<void(unsigned int)> g_sleepHook;
// Bounds the record in a long-running process; beyond it the oldest entry goes.
constexpr std::size_t kMaxSleepCalls = 1000000;

}  // namespace

// A virtual sleep advances the clock and logs before any real wait, and runs the hook last, so the
// hook already sees the new time.
void LUSLEEP_InTeRnAl(unsigned int milliseconds, const char* sourceFile, int line) {
    if (!OMSO::HostSleep::isVirtual()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    std::function<void(unsigned int)> hook;
    {
        std::lock_guard<std::mutex> lock(g_sleepMutex);
        if (g_sleepCalls.size() >= kMaxSleepCalls) g_sleepCalls.erase(g_sleepCalls.begin());
        g_sleepCalls.push_back(OMSO::SleepCall{milliseconds, sourceFile ? sourceFile : "", line});
        // Grows even when an old record was dropped, so the clock can exceed the sum of the
        // recorded calls.
        g_virtualNow += milliseconds;
        // Copied under the lock but called after its release, so a hook can use HostSleep or sleep
        // again without deadlocking on g_sleepMutex.
        hook = g_sleepHook;
    }
    // The virtual sleep shows in the host log, so that a test reading the log
    // of another process sees the waits it made.
    if (OMSO::HostLog::keepsDebugLine(4))
        OMSO::HostLog::write(OMSO::LogRecord{"debug", "", 4, "HostSleep", "Virtual sleep [" + std::to_string(milliseconds) + " ms]"});
    // Processes that wait on one another can be given a real share of the
    // time: N ms per virtual second (test only, bounded to one minute).
    int scale = 0;
    OMPlatformInfo pi;
    if (pi.getRegInt("OMSOHost", "VirtualSleepRealMsPerSec", &scale) && scale > 0) {
        // With a scale of 100, a sleep of 2500 ms waits 250 ms for real, while one of 5 ms rounds
        // down to 0 and does not wait. The product is formed in 64 bits so that it cannot wrap at
        // 32.
        const unsigned long long real = std::min<unsigned long long>(
            static_cast<unsigned long long>(milliseconds) * static_cast<unsigned long long>(scale) / 1000ULL, 60000ULL);
        if (real > 0) std::this_thread::sleep_for(std::chrono::milliseconds(real));
    }
    if (hook) hook(milliseconds);
}

namespace OMSO {

// Overrides the configuration in both directions: false forces real sleeps even where VirtualSleep
// is 1.
void HostSleep::setVirtual(bool on) {
    std::lock_guard<std::mutex> lock(g_sleepMutex);
    g_virtualOverride = on ? 1 : 0;
}

void HostSleep::clearOverride() {
    std::lock_guard<std::mutex> lock(g_sleepMutex);
    g_virtualOverride = -1;
}

// The override wins; without one, only a configured value of exactly 1 makes sleeps virtual, and a
// missing value means real ones.
bool HostSleep::isVirtual() {
    {
        std::lock_guard<std::mutex> lock(g_sleepMutex);
        if (g_virtualOverride >= 0) return g_virtualOverride == 1;
    }
    int v = 0;
    OMPlatformInfo pi;
    return pi.getRegInt("OMSOHost", "VirtualSleep", &v) && v == 1;
}

std::vector<SleepCall> HostSleep::calls() {
    std::lock_guard<std::mutex> lock(g_sleepMutex);
    return g_sleepCalls;
}

unsigned long long HostSleep::virtualNowMs() {
    std::lock_guard<std::mutex> lock(g_sleepMutex);
    return g_virtualNow;
}

// Clears the record and the clock only; the override and the hook stay in force.
void HostSleep::reset() {
    std::lock_guard<std::mutex> lock(g_sleepMutex);
    g_sleepCalls.clear();
    g_virtualNow = 0;
}

// An empty function removes the hook. A sleep in progress may already hold a copy of the old one
// and call it after this returns, so what that hook refers to must live long enough.
void HostSleep::setHook(std::function<void(unsigned int)> hook) {
    std::lock_guard<std::mutex> lock(g_sleepMutex);
    g_sleepHook = std::move(hook);
}

}  // namespace OMSO
