/*
 * Writes values to a text buffer and reads them back, one 'key=value' line for each value. The
 * write methods render the value and append a line through writeLine(); the read methods look at
 * the line at the buffer's read offset through peekLine(), parse its value and move the offset
 * past it. There is no search by key, so values must be read in the order in which they were
 * written. A read that fails leaves the offset and the destination unchanged, so the caller may
 * try another key or type on the same line.
 */
#include "host/OMSOFx.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/OMPlatformInfo.h"

namespace OMSO {

// ---- OMSOBuffer -----------------------------------------------------------

OMSOBuffer& OMSOBuffer::operator=(const char* text) {
    // A null text empties the buffer. The offset goes back to 0 because it belonged to the old
    // text.
    data_ = text ? text : "";
    readOffset_ = 0;
    return *this;
}

void OMSOBuffer::append(const char* text) {
    if (text) data_ += text;
}

void OMSOBuffer::append(const char* text, std::size_t len) {
    if (text && len) data_.append(text, len);
}

// Moves an offset past the end back to the end, where a read gives kNoData.
void OMSOBuffer::setReadOffset(std::size_t offset) {
    readOffset_ = offset > data_.size() ? data_.size() : offset;
}

void OMSOBuffer::clear() {
    data_.clear();
    readOffset_ = 0;
}

// ---- rendering ------------------------------------------------------------

namespace {

std::atomic<bool> g_failInstantiate{false};

// Escaping the line feed keeps a value on one line, and escaping '=' lets peekLine() find the end
// of the key: the key 'a=b' is written as 'a\=b'. A null text adds nothing.
void escapeInto(std::string& out, const char* text) {
    for (const char* p = text; p && *p; ++p) {
        switch (*p) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '=': out += "\\="; break;
            default: out += *p;
        }
    }
}

// valueIsText is false for numbers and bools, whose rendering has no character to escape.
int writeLine(const char* key, const std::string& renderedValue, OMSOBuffer& out, bool valueIsText) {
    std::string line;
    escapeInto(line, key ? key : "");
    line += '=';
    if (valueIsText) escapeInto(line, renderedValue.c_str());
    else line += renderedValue;
    line += '\n';
    out.append(line.data(), line.size());
    return OMSOFx::kOk;
}

// Reverses escapeInto(). A backslash at the end, or before a character that escapeInto() does not
// produce, makes the input malformed; out may then hold part of the text.
bool unescape(const std::string& in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= in.size()) return false;
        switch (in[i]) {
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case '=': out += '='; break;
            default: return false;
        }
    }
    return true;
}

// Reads the line at the read position. On success: value text (still
// escaped for text values) and the position after the line.
int peekLine(const char* key, const OMSOBuffer& in, std::string& rawValue, std::size_t& next) {
    if (!key) return OMSOFx::kBadArgument;
    const std::string& d = in.str();
    std::size_t pos = in.getReadOffset();
    if (pos >= d.size()) return OMSOFx::kNoData;
    // The first line feed is the real end of the line, since those inside a key or value are
    // written as a backslash and 'n'. A last line without one is malformed.
    std::size_t nl = d.find('\n', pos);
    if (nl == std::string::npos || nl - pos > OMSOFx::kMaxLine) return OMSOFx::kMalformed;
    // The key ends at the first '=' that is not escaped.
    std::size_t eq = std::string::npos;
    for (std::size_t i = pos; i < nl; ++i) {
        if (d[i] == '\\') {
            // Skips the escaped character as well, so in 'a\=b=1' the key ends at the second '='.
            ++i;
            continue;
        }
        if (d[i] == '=') {
            eq = i;
            break;
        }
    }
    if (eq == std::string::npos) return OMSOFx::kMalformed;
    std::string lineKey;
    if (!unescape(d.substr(pos, eq - pos), lineKey)) return OMSOFx::kMalformed;
    if (lineKey != key) return OMSOFx::kKeyMismatch;
    rawValue = d.substr(eq + 1, nl - eq - 1);
    next = nl + 1;
    return OMSOFx::kOk;
}

// Twenty digits are enough for the largest 64-bit value, 18446744073709551615; a longer text is
// refused, even if it only has leading zeros. max narrows the range to the caller's type.
bool parseUnsigned(const std::string& s, unsigned long long max, unsigned long long& out) {
    if (s.empty() || s.size() > 20) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v > max) return false;
    out = v;
    return true;
}

// Eleven characters hold the longest value, '-2147483648'. A '+' is refused, and so is a lone '-'.
bool parseSigned32(const std::string& s, std::int32_t& out) {
    if (s.empty() || s.size() > 11) return false;
    std::size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return false;
    for (std::size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

}  // namespace

// ---- OMSOFx ---------------------------------------------------------------

int OMSOFx::instantiate(OMSOFx*& out, int) {
    // Both ways of asking for a failure return 1 and leave out untouched; otherwise the caller
    // gets a new object and has to delete it.
    if (g_failInstantiate.load()) return 1;
    int fail = 0;
    OMPlatformInfo pi;
    if (pi.getRegInt("OMSOHost", "FailOMSOFxInstantiate", &fail) && fail == 1) return 1;
    out = new OMSOFx();
    return 0;
}

void OMSOFx::setFailInstantiate(bool fail) {
    g_failInstantiate.store(fail);
}

// Only stores the pointers and copies nothing. Each overload nulls the length pointer of the
// other, so at most one of the two is set.
int OMSOFx::setBuffer(char** buffer, long* length) {
    workBuffer_ = buffer;
    workLength_ = length;
    workLengthLL_ = nullptr;
    return kOk;
}

int OMSOFx::setBuffer(char** buffer, long long* length) {
    workBuffer_ = buffer;
    workLength_ = nullptr;
    workLengthLL_ = length;
    return kOk;
}

int OMSOFx::writeBool(const bool* value, const char* key, OMSOBuffer& out) {
    if (!value || !key) return kBadArgument;
    return writeLine(key, *value ? "1" : "0", out, false);
}

int OMSOFx::writeInt32(const std::int32_t* value, const char* key, OMSOBuffer& out) {
    if (!value || !key) return kBadArgument;
    return writeLine(key, std::to_string(*value), out, false);
}

int OMSOFx::writeUInt32(const std::uint32_t* value, const char* key, OMSOBuffer& out) {
    if (!value || !key) return kBadArgument;
    return writeLine(key, std::to_string(*value), out, false);
}

int OMSOFx::writeUInt64(const unsigned long* value, const char* key, OMSOBuffer& out) {
    if (!value || !key) return kBadArgument;
    return writeLine(key, std::to_string(*value), out, false);
}

int OMSOFx::writeUInt64(const unsigned long long* value, const char* key, OMSOBuffer& out) {
    if (!value) return kBadArgument;
    unsigned long v = static_cast<unsigned long>(*value);
    return writeUInt64(&v, key, out);
}

// A null value is written as an empty string, so a reader cannot tell the two apart; a null key is
// an error.
int OMSOFx::writeString(const char* value, const char* key, OMSOBuffer& out) {
    if (!key) return kBadArgument;
    return writeLine(key, value ? value : "", out, true);
}

int OMSOFx::readBool(const char* key, OMSOBuffer& in, bool& dest) {
    std::string raw;
    std::size_t next = 0;
    int rc = peekLine(key, in, raw, next);
    if (rc != kOk) return rc;
    if (raw != "0" && raw != "1") return kMalformed;
    dest = raw == "1";
    in.setReadOffset(next);
    return kOk;
}

int OMSOFx::readInt32(const char* key, OMSOBuffer& in, std::int32_t& dest) {
    std::string raw;
    std::size_t next = 0;
    int rc = peekLine(key, in, raw, next);
    if (rc != kOk) return rc;
    std::int32_t v = 0;
    if (!parseSigned32(raw, v)) return kMalformed;
    dest = v;
    in.setReadOffset(next);
    return kOk;
}

int OMSOFx::readUInt32(const char* key, OMSOBuffer& in, std::uint32_t& dest) {
    std::string raw;
    std::size_t next = 0;
    int rc = peekLine(key, in, raw, next);
    if (rc != kOk) return rc;
    unsigned long long v = 0;
    // The limit makes 4294967296 malformed instead of letting the cast below turn it into 0.
    if (!parseUnsigned(raw, std::numeric_limits<std::uint32_t>::max(), v)) return kMalformed;
    dest = static_cast<std::uint32_t>(v);
    in.setReadOffset(next);
    return kOk;
}

int OMSOFx::readUInt64(const char* key, OMSOBuffer& in, unsigned long& dest) {
    std::string raw;
    std::size_t next = 0;
    int rc = peekLine(key, in, raw, next);
    if (rc != kOk) return rc;
    unsigned long long v = 0;
    if (!parseUnsigned(raw, std::numeric_limits<unsigned long>::max(), v)) return kMalformed;
    dest = static_cast<unsigned long>(v);
    in.setReadOffset(next);
    return kOk;
}

int OMSOFx::readUInt64(const char* key, OMSOBuffer& in, unsigned long long& dest) {
    unsigned long v = 0;
    int rc = readUInt64(key, in, v);
    if (rc == kOk) dest = v;
    return rc;
}

int OMSOFx::readString(const char* key, OMSOBuffer& in, std::string& dest) {
    std::string raw;
    std::size_t next = 0;
    int rc = peekLine(key, in, raw, next);
    if (rc != kOk) return rc;
    std::string v;
    // Unescaped into a local and then swapped, since unescape() may leave part of the text behind
    // when it fails.
    if (!unescape(raw, v)) return kMalformed;
    dest.swap(v);
    in.setReadOffset(next);
    return kOk;
}

}  // namespace OMSO
