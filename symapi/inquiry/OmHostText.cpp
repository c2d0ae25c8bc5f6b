/*
 * Finds values in flat name:value texts, decides which of them a log may show, and reads
 * hexadecimal and decimal numbers. The scan hands back positions instead of copies, so a span is
 * meaningful only with the text it was found in; the secret test takes that same text and span.
 * The number readers skip white space, take a sign and then digits, and clamp a value that is too
 * large instead of overflowing.
 */
#include "OmHostText.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <vector>

namespace omtext {

namespace {

// Kept in lower case, because they are searched for in lowered text.
const char* const kSecretWords[] = {"password", "passwd", "pwd", "secret"};

std::string lowered(const std::string& s) {
    std::string out(s);
    // The cast matters: std::tolower is undefined for a negative char. The length does not change,
    // so positions in the lowered copy also hold in the original, which overlapsSecretValue relies
    // on.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

JsonFind findJSONValue(const std::string& json, const std::string& name, JsonSpan& span) {
    if (json.empty() || name.empty()) return JsonFind::Empty;
    const std::size_t at = json.find(name);
    if (at == std::string::npos) return JsonFind::NameMissing;
    const std::size_t colon = json.find(':', at);
    if (colon == std::string::npos) return JsonFind::NoSeparator;
    const std::size_t begin = colon + 1;
    // Searched from the name and not from the ':', so that an item without a value is noticed: for
    // "a" in "a,b:1" the comma at 1 lies before begin at 4, giving NoValue instead of b's value.
    // In "a:,b:1" the comma is at begin itself, and the value is found with length 0.
    std::size_t end = json.find(',', at);
    if (end == std::string::npos) {
        // With no comma left this is the last item: for "b" in "{a:1,b:22}" begin is 7, end is 9
        // and the length 2.
        end = json.find('}', begin);
        if (end == std::string::npos) return JsonFind::NoItemEnd;
    } else if (end < begin) {
        return JsonFind::NoValue;
    }
    span.begin = begin;
    span.end = end;
    return JsonFind::Found;
}

long jsonValueLength(const std::string& json, const std::string& name) {
    JsonSpan span;
    if (findJSONValue(json, name, span) != JsonFind::Found) return -1;
    return static_cast<long>(span.length());
}

std::string jsonTextPlaceholder(const std::string& json) {
    return "<" + std::to_string(json.size()) + " characters>";
}

bool isSecretName(const std::string& name) {
    const std::string lower = lowered(name);
    for (const char* word : kSecretWords)
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

bool overlapsSecretValue(const std::string& json, const JsonSpan& span) {
    const std::string lower = lowered(json);
    // Every place a secret word starts, in text order; the ':' and the item
    // end that follow each are then found with cursors that only move on, so
    // the test stays linear in the text however many words it holds.
    std::vector<std::size_t> starts;
    for (const char* word : kSecretWords)
        for (std::size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1))
            starts.push_back(at);
    // The starts were gathered word by word, so they are not yet in text order, and the cursors
    // below never move back.
    std::sort(starts.begin(), starts.end());
    std::size_t colon = 0, end = 0;
    bool haveColon = false, haveEnd = false;
    for (std::size_t at : starts) {
        if (!haveColon || colon < at) {
            colon = lower.find(':', at);
            haveColon = true;
        }
        // Later starts lie further right, so they have no ':' after them either.
        if (colon == std::string::npos) return false;
        if (!haveEnd || end <= colon) {
            haveEnd = true;
            end = lower.find_first_of(",}", colon + 1);
            // A secret item that is never closed counts as running to the end of the text.
            if (end == std::string::npos) end = lower.size();
        }
        // Both ranges are half-open. In "{user:a,password:x}" the secret value is [17, 18): the
        // span of user, [6, 7), ends before it and passes, while the span [17, 18) is caught.
        if (span.begin < end && colon + 1 < span.end) return true;
    }
    return false;
}

bool isLoggableJSONValue(const std::string& json, const std::string& name, const JsonSpan& span) {
    // The name alone is not enough: "word" is no secret name, yet in "{password:x}" the scan finds
    // it inside "password" and returns the password's value. The span test catches that.
    return !isSecretName(name) && !overlapsSecretValue(json, span);
}

long long readHexNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // "0x" is a prefix only when a digit follows; otherwise the 0 is the number.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hexDigit(text[i + 2]) >= 0)
        i += 2;
    // Accumulated as a magnitude that stops growing past the range, so no
    // length of digits overflows.
    const unsigned long long limit =
        negative ? static_cast<unsigned long long>(LLONG_MAX) + 1ULL : static_cast<unsigned long long>(LLONG_MAX);
    unsigned long long magnitude = 0;
    bool over = false;
    for (; i < text.size(); ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0) break;
        if (!over) {
            // Asks whether magnitude * 16 + d would exceed the limit without computing it, as the
            // product itself could overflow. Once over is set, further digits are read but change
            // nothing.
            if (magnitude > (limit - static_cast<unsigned long long>(d)) / 16ULL) over = true;
            else magnitude = magnitude * 16ULL + static_cast<unsigned long long>(d);
        }
    }
    if (over) return negative ? LLONG_MIN : LLONG_MAX;
    // The magnitude of LLONG_MIN is one more than LLONG_MAX and has no positive signed form, so it
    // is returned directly instead of being negated.
    if (negative) return magnitude == static_cast<unsigned long long>(LLONG_MAX) + 1ULL
                             ? LLONG_MIN
                             : -static_cast<long long>(magnitude);
    return static_cast<long long>(magnitude);
}

std::string stdDevName(const std::string& name) {
    static const char kDigits[] = "0123456789ABCDEF";
    unsigned long long v = static_cast<unsigned long long>(readHexNumber(name));
    std::string out;
    // The body runs at least once, so zero gives "0" and not an empty text. Digits come out lowest
    // first and are put in front: "00a1" yields "1", then "A1".
    do {
        out.insert(out.begin(), kDigits[v & 0xFULL]);
        v >>= 4;
    } while (v != 0);
    return out;
}

bool parseLeadingInt32(const std::string& text, std::int32_t& value) {
    value = 0;
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t first = i;
    // A magnitude that stops growing once past the 32-bit range.
    const long long limit = negative ? -static_cast<long long>(INT32_MIN) : INT32_MAX;
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The test comes before the multiplication, so the magnitude passes the limit at most once
        // and stays far inside 64 bits. "99999999999" stops at 9999999999 and is clamped to
        // 2147483647 below.
        if (magnitude <= limit) magnitude = magnitude * 10 + (text[i] - '0');
    }
    // White space or a sign with no digit after it is not a number.
    if (i == first) return false;
    if (magnitude > limit) magnitude = limit;
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

int leadingInt(const std::string& text) {
    std::int32_t v = 0;
    // The answer can be ignored because value is set to 0 before anything is read.
    parseLeadingInt32(text, v);
    return static_cast<int>(v);
}

}  // namespace omtext

std::string operator+(const std::string& s, const char* sz) {
    std::string out(s);
    // Appending a null pointer is undefined, hence the test. Writing s + sz in this body would
    // call this same operator again without end.
    if (sz != nullptr) out.append(sz);
    return out;
}
