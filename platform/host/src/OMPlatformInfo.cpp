/*
 * Keeps the host configuration as a process-wide map of section to name to text and answers typed
 * lookups from it. The first lookup reads the INI file named by OMSO_HOST_CONFIG, if there is one;
 * loadFile() puts another file in place of the whole store, and setValue() and removeValue()
 * change single values. Values stay text and are parsed on request, so a bad number is reported
 * when it is asked for, not when the file is read. One mutex guards the store, and a counter lets
 * readers see that what they cached is stale.
 */
#include "host/OMPlatformInfo.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include "host/EvDebug.h"
#include "host/HostLog.h"

namespace {

using Store = std::map<std::string, std::map<std::string, std::string>>;

// Guards g_store and g_loaded as well as the warning. It is not recursive, so code that holds it
// must not call lookup() or write to the host log, which reads this configuration.
std::mutex g_mutex;
Store g_store;
bool g_loaded = false;  // the environment's file was read (or there is none)
std::string g_startupWarning;  // to be logged once, guarded by g_mutex
// Counts changes of the store, so that readers may cache what they derive
// from it and see a change without a lookup per use.
std::atomic<unsigned long> g_generation{1};

// Called with g_mutex held, after the store was altered: a reader that sees the new number then
// waits for the mutex and finds the new values.
void changed() { g_generation.fetch_add(1, std::memory_order_acq_rel); }

// A text of blanks only gives an empty string. The carriage return is in the set for files with CR
// LF line ends; getline() has already removed the line feed.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Fills out line by line and stops at the first error, so after a failure out may hold part of the
// file. Callers pass a scratch store and swap it in only on success.
bool parseIni(const std::string& path, Store& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read host configuration file '" + path + "': " + std::strerror(errno);
        return false;
    }
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0 || static_cast<std::size_t>(size) > OMPlatformInfo::kMaxFileSize) {
        error = "host configuration file '" + path + "' is larger than " +
                std::to_string(OMPlatformInfo::kMaxFileSize) + " bytes";
        return false;
    }
    in.seekg(0, std::ios::beg);
    std::string content(static_cast<std::size_t>(size), '\0');
    in.read(&content[0], size);
    if (content.find('\0') != std::string::npos) {
        error = "host configuration file '" + path + "' holds a NUL character";
        return false;
    }
    std::istringstream lines(content);
    std::string line, section;
    bool haveSection = false;
    int lineNo = 0;
    while (std::getline(lines, line)) {
        ++lineNo;
        std::string where = path + ":" + std::to_string(lineNo) + ": ";
        if (line.size() > OMPlatformInfo::kMaxLineLength) {
            error = where + "line longer than " + std::to_string(OMPlatformInfo::kMaxLineLength) + " characters";
            return false;
        }
        std::string t = trim(line);
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        if (t[0] == '[') {
            if (t.back() != ']' || t.size() < 3) {
                error = where + "malformed section header '" + t + "'";
                return false;
            }
            section = trim(t.substr(1, t.size() - 2));
            if (section.empty()) {
                error = where + "empty section name";
                return false;
            }
            haveSection = true;
            continue;
        }
        // The first '=' divides the line, so 'a = b = c' gives the name 'a' and the value 'b = c'.
        size_t eq = t.find('=');
        if (eq == std::string::npos) {
            error = where + "expected 'name = value', got '" + t + "'";
            return false;
        }
        if (!haveSection) {
            error = where + "value outside of any [section]";
            return false;
        }
        std::string name = trim(t.substr(0, eq));
        if (name.empty()) {
            error = where + "empty value name";
            return false;
        }
        // An empty value is kept and counts as present. A name given twice in a section keeps its
        // last value, and a section header that comes again adds to the earlier section.
        out[section][name] = trim(t.substr(eq + 1));
    }
    return true;
}

std::string testSwitchWarning(const Store& store);

// Caller holds g_mutex.
void ensureLoaded() {
    if (g_loaded) return;
    // Set before the file is read, so a missing or malformed file is reported once and not on each
    // lookup; only reset() clears it.
    g_loaded = true;
    const char* path = std::getenv("OMSO_HOST_CONFIG");
    if (!path || !*path) return;
    Store fresh;
    std::string error;
    if (!parseIni(path, fresh, error)) {
        // The host log cannot be used here (it reads this configuration).
        std::fprintf(stderr, "omsohost: %s; host configuration left empty\n", error.c_str());
        return;
    }
    // In-process values set before the first lookup win over the file.
    for (auto& sec : g_store)
        for (auto& kv : sec.second) fresh[sec.first][kv.first] = kv.second;
    g_store.swap(fresh);
    changed();
    // Logged with the next host log line: the host log reads this
    // configuration, so it cannot be written from here.
    g_startupWarning = testSwitchWarning(g_store);
}

// Copies the text out under the lock, so the caller can parse it and complain after the lock is
// released. value is untouched when nothing is found.
bool lookup(const char* section, const char* name, std::string& value) {
    if (!section || !name) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    ensureLoaded();
    auto s = g_store.find(section);
    if (s == g_store.end()) return false;
    auto v = s->second.find(name);
    if (v == s->second.end()) return false;
    value = v->second;
    return true;
}

// Host numbers are decimal: digits only, leading zeros allowed ("010" is
// ten), a sign only where the value is signed. Octal and hexadecimal forms
// are not numbers here: "0x10" or "08" read as not a number.
bool allDigits(const char* p) {
    if (*p == '\0') return false;
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

// allDigits() runs first because strtoll() alone would skip leading blanks. One sign is left out
// of that check, so '-5' passes and '+-5' does not; a number beyond long long sets errno and is
// refused.
bool parseSigned(const std::string& text, long long& out) {
    const char* digits = text.c_str();
    if (*digits == '+' || *digits == '-') ++digits;
    if (!allDigits(digits)) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    out = v;
    return true;
}

// Takes no sign at all: strtoul() would accept '-1' and turn it into the largest unsigned long.
bool parseUnsigned(const std::string& text, unsigned long& out) {
    if (!allDigits(text.c_str())) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    out = v;
    return true;
}

// The warning for a configuration that turns on a test-only switch of this
// host layer; empty when none is on.
std::string testSwitchWarning(const Store& store) {
    auto sec = store.find("OMSOHost");
    if (sec == store.end()) return std::string();
    std::string on;
    for (const char* name : {"VirtualSleep", "FailOMSOFxInstantiate", "FailDeviceList", "FailRescan", "FailInitiators",
                             "VirtualSleepRealMsPerSec"}) {
        // A switch that is absent or not a number is not listed. 'VirtualSleep = 2' is left out
        // too, while a sleep scale of 2 is listed.
        auto v = sec->second.find(name);
        long long n = 0;
        // The switches are on at 1; the sleep scale at any positive value.
        const bool scale = std::strcmp(name, "VirtualSleepRealMsPerSec") == 0;
        if (v != sec->second.end() && parseSigned(v->second, n) && (scale ? n > 0 : n == 1)) {
            on += on.empty() ? "" : ", ";
            on += name;
            on += " = " + std::to_string(n);
        }
    }
    if (on.empty()) return std::string();
    return "Test-only switches of the host layer are on in [OMSOHost]: " + on +
           "; they change how the host behaves and are not for production use";
}

void complain(const char* section, const char* name, const std::string& value, const char* what) {
    EvDebug(nullptr).DebugLvl("OMPlatformInfo", -1, "Host configuration value [%s/%s] = [%s] is not %s; ignored",
                              section, name, value.c_str(), what);
}

}  // namespace

// Leaves *value alone when it returns false, so a default set by the caller survives. '2147483647'
// is taken, '2147483648' is reported and ignored.
bool OMPlatformInfo::getRegInt(const char* section, const char* name, int* value) {
    std::string text;
    if (!value || !lookup(section, name, text)) return false;
    long long v = 0;
    if (!parseSigned(text, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        complain(section, name, text, "a decimal 32-bit integer");
        return false;
    }
    *value = static_cast<int>(v);
    return true;
}

int OMPlatformInfo::getString(const char* section, const char* name, std::string& value) {
    std::string text;
    if (!lookup(section, name, text)) return 0;
    value = text;
    return 1;
}

// On entry *length is the size of the buffer; on success it becomes the text length without the
// NUL. If the buffer is too small it becomes the size needed, NUL included: 'abc' with a buffer of
// 3 gives 4, a return of 0 and an unwritten buffer.
int OMPlatformInfo::getString(const char* section, const char* name, char* buffer, int* length) {
    std::string text;
    if (!buffer || !length || *length <= 0 || !lookup(section, name, text)) return 0;
    if (text.size() + 1 > static_cast<std::size_t>(*length)) {
        EvDebug(nullptr).DebugLvl("OMPlatformInfo", -1,
                                  "Host configuration value [%s/%s] needs %zu bytes, the buffer has %d", section,
                                  name, text.size() + 1, *length);
        *length = static_cast<int>(std::min<std::size_t>(text.size() + 1, std::numeric_limits<int>::max()));
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *length = static_cast<int>(text.size());
    return 1;
}

int OMPlatformInfo::getNumber(const char* section, const char* name, unsigned long* value) {
    std::string text;
    if (!value || !lookup(section, name, text)) return 0;
    unsigned long v = 0;
    if (!parseUnsigned(text, v)) {
        complain(section, name, text, "an unsigned decimal number");
        return 0;
    }
    *value = v;
    return 1;
}

int OMPlatformInfo::getNumber(const char* section, const char* name, unsigned int* value) {
    if (!value) return 0;
    unsigned long v = 0;
    int found = getNumber(section, name, &v);
    if (found) *value = static_cast<unsigned int>(v & 0xFFFFFFFFul);
    return found;
}

std::string OMPlatformInfo::getSectionName(const char* base, const char* sub) {
    std::string s = "~";
    s += base ? base : "";
    if (sub && *sub) {
        s += "/";
        s += sub;
    }
    return s;
}

// An empty value counts as missing. Trailing slashes are dropped, so '/data//' gives '/data', but
// a lone '/' stays as it is.
bool OMPlatformInfo::getDirectory(const char* section, const char* name, std::string& directory) {
    std::string text;
    if (!lookup(section, name, text) || text.empty()) return false;
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    directory = text;
    return true;
}

// Replaces the whole store, values from setValue() included, unlike the first load, where those
// win. On an error the old configuration stays in force.
bool OMPlatformInfo::loadFile(const std::string& path, std::string* error) {
    Store fresh;
    std::string err;
    if (!parseIni(path, fresh, err)) {
        if (error) *error = err;
        return false;
    }
    // The warning is logged with the next host log line, not now: a caller
    // that reads the configuration and then refuses to act writes nothing.
    std::string warning = testSwitchWarning(fresh);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_store.swap(fresh);
    // Keeps a later lookup from reading the environment's file over this one.
    g_loaded = true;
    g_startupWarning = warning;
    changed();
    return true;
}

std::string OMPlatformInfo::takeStartupWarning() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string warning;
    warning.swap(g_startupWarning);
    return warning;
}

// Does not load the file first; a value set before the first lookup is merged over the file by
// ensureLoaded().
void OMPlatformInfo::setValue(const std::string& section, const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_store[section][name] = value;
    changed();
}

void OMPlatformInfo::removeValue(const std::string& section, const std::string& name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Loads first, because a value removed before the file is read would come back with it.
    ensureLoaded();
    auto s = g_store.find(section);
    if (s != g_store.end()) s->second.erase(name);
    changed();
}

// Returns to the state at start, so the next lookup reads the environment's file again. The
// generation goes on rising, since setting it back could make a stale cache look current.
void OMPlatformInfo::reset() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_store.clear();
    g_loaded = false;
    g_startupWarning.clear();
    changed();
}

// Takes no lock and does not load the file, so the first lookup can still raise the number.
unsigned long OMPlatformInfo::generation() {
    return g_generation.load(std::memory_order_acquire);
}

std::map<std::string, std::map<std::string, std::string>> OMPlatformInfo::snapshot() {
    std::lock_guard<std::mutex> lock(g_mutex);
    ensureLoaded();
    return g_store;
}
