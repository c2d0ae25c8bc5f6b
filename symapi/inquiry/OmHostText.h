// Readers of the texts the host hands over, shared by the SYMAPI side and the
// SMI-S side so that the two cannot drift: the scan of flat JSON-like texts
// with its bounds, the rule that keeps secrets out of every log line,
// Symmetrix device names and leading decimal numbers. Nothing here logs.
#ifndef OM_INQUIRY_OMHOSTTEXT_H
#define OM_INQUIRY_OMHOSTTEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace omtext {

// ---------------------------------------------------------------------------
// Flat JSON-like texts: "name:value" items ending with ',' or '}'. The text
// is scanned as plain characters, not parsed.

enum class JsonFind {
    Found,
    Empty,        // the text or the name is empty
    NameMissing,  // the name does not occur in the text
    NoSeparator,  // no ':' after the name
    NoItemEnd,    // neither a ',' after the name nor a '}' after the ':'
    NoValue,      // the first ',' after the name stands before its ':'
};

// Where a value stands in its text: [begin, end).
struct JsonSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t length() const { return end - begin; }
};

// Finds the first occurrence of name anywhere in json (case-sensitive, so it
// also matches inside a longer name or a value), the first ':' after it, and
// the item's end: the first ',' from the name's occurrence on, or when there
// is none the first '}' after the ':'. The value is the raw text in between.
JsonFind findJSONValue(const std::string& json, const std::string& name, JsonSpan& span);

// The length of the value findJSONValue finds, or -1 when there is none.
long jsonValueLength(const std::string& json, const std::string& name);

// What a log line shows in place of a JSON text, which may hold a password:
// "<N characters>".
std::string jsonTextPlaceholder(const std::string& json);

// ---------------------------------------------------------------------------
// Secrets

// True when a name denotes a secret whose value must never be written to a
// log: it contains "password", "passwd", "pwd" or "secret" in any case.
bool isSecretName(const std::string& name);

// True when the span overlaps the value of a secret-looking item of the text
// (from the ':' after a secret word up to the end of its item).
bool overlapsSecretValue(const std::string& json, const JsonSpan& span);

// True when a value found for name at span may be logged: the name is no
// secret and the value lies in no secret item, whatever name found it.
bool isLoggableJSONValue(const std::string& json, const std::string& name, const JsonSpan& span);

// ---------------------------------------------------------------------------
// Numbers and device names

// The text read as strtoll reads it in base 16: leading white space, an
// optional sign, an optional 0x or 0X, hexadecimal digits up to the first
// other character. No digits give 0; a value beyond the signed 64-bit range
// gives the largest or smallest such value.
long long readHexNumber(const std::string& text);

// A Symmetrix device name read as readHexNumber does and written back in
// upper-case hexadecimal without leading zeros (the 64-bit two's complement
// of a negative value): "00a1" gives "A1", "0000" and "" give "0", "-1"
// gives sixteen F.
std::string stdDevName(const std::string& name);

// The leading decimal number of a text (after white space, an optional
// sign), clamped to the 32-bit range. False (value 0) when there are no
// digits.
bool parseLeadingInt32(const std::string& text, std::int32_t& value);

// The same as a plain number, 0 when there are no digits.
int leadingInt(const std::string& text);

}  // namespace omtext

// A copy of s followed by the characters of sz (none when sz is null);
// neither argument changes. A plain function, so that it is chosen over the
// standard library's template for these two argument types.
std::string operator+(const std::string& s, const char* sz);

#endif  // OM_INQUIRY_OMHOSTTEXT_H
