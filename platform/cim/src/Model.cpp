/*
 * Implements the data model for CIM names, object paths with key bindings, typed values, and the
 * properties and instances that hold them. parsePathText turns path text into a CIMObjectPath and
 * sorts its keys by name, so that identical can compare two paths key by key. A reference key
 * stores the text of another path, so comparing or parsing keys can recurse into paths. A CIMValue
 * keeps a single number or text inline and puts arrays and references in a shared Rep, in the
 * vector that categoryOf selects. CIMValueAccess and the cimvalue functions write those private
 * members directly for the codec, setting the type first and the content after it.
 */
#include <cim/Model.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_set>

#include "Text.h"
#include "ValueCodec.h"

namespace Pegasus {

// ---------------------------------------------------------------- names

namespace {

bool asciiIdentStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool asciiIdentChar(unsigned char c) { return asciiIdentStart(c) || (c >= '0' && c <= '9'); }

// Length of the identifier character at p (0: not one). Non-ASCII characters
// must be UTF-8 for a code point in U+0080..U+FFEF (DSP0004).
size_t identChar(const unsigned char* p, size_t n, bool first) {
    // Reads the first byte at once, so the caller must have at least one byte left. Digits are
    // refused in first position only: "A1" passes and "1A" does not.
    if (*p < 0x80) return (first ? asciiIdentStart(*p) : asciiIdentChar(*p)) ? 1 : 0;
    uint32_t cp;
    size_t len = text::decodeUtf8(p, n, cp);
    // A length of 0 marks bytes that did not decode. Plain ASCII was settled above, so a
    // multi-byte sequence that decodes below 0x80 is refused instead of passing as a second
    // spelling of an ASCII character.
    if (len == 0 || cp < 0x80 || cp > 0xFFEF) return 0;
    return len;
}

}  // namespace

// Walks the text one whole character at a time, because a character may take several bytes; only
// the one at offset 0 is held to the stricter rule for a first character. Empty text is not a
// legal name.
bool CIMName::legal(const char* s, size_t n) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    if (n == 0) return false;
    size_t i = 0;
    while (i < n) {
        size_t len = identChar(p + i, n - i, i == 0);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

bool CIMName::legal(const String& s) { return legal(s.str().data(), s.str().size()); }

// Empty text leaves the name as it was constructed, without a Rep. The new Rep starts with a count
// of 1 and overwrites the pointer without releasing an earlier one, so call this only on a name
// that holds none, as the constructors do. Legality is not checked here; parsePathText calls legal
// itself before it builds a name.
void CIMName::assign(std::string&& s) {
    if (s.empty()) return;
    _rep = new Rep{{1}, String(std::move(s))};
}

CIMName::CIMName(const String& s) { assign(std::string(s.str())); }
// A null pointer is treated as empty text.
CIMName::CIMName(const char* s) { assign(std::string(s ? s : "")); }
CIMName::CIMName(const std::string& s) { assign(std::string(s)); }

// Strips slashes at both ends and keeps those in between: in "/root/cimv2/" b is 1 and e is 10, so
// the 10 characters "root/cimv2" are kept. Text that is empty or holds nothing but slashes leaves
// the namespace unset.
CIMNamespaceName::CIMNamespaceName(const String& s) {
    const std::string& t = s.str();
    size_t b = t.find_first_not_of('/');
    if (b == std::string::npos) return;
    size_t e = t.find_last_not_of('/');
    _s = String(t.substr(b, e - b + 1));
}

// Indexed by the numeric value of CIMType, in both directions, so the order of the names must
// follow the enum and the last entry must be CIMTYPE_INSTANCE.
static const char* const kTypeNames[] = {"boolean", "uint8",  "sint8",  "uint16",   "sint16",    "uint32",
                                         "sint32",  "uint64", "sint64", "real32",   "real64",    "char16",
                                         "string",  "datetime", "reference", "object", "instance"};

const char* cimTypeToString(CIMType type) {
    int t = static_cast<int>(type);
    // Callers cast stored integers to CIMType, so a value outside the table gets a fixed word
    // instead of an out-of-bounds read.
    if (t < 0 || t > CIMTYPE_INSTANCE) return "unknown";
    return kTypeNames[t];
}

// The match ignores case, and type is written only when a name matches; on false the caller's
// variable keeps its old value.
bool cimTypeFromString(const String& name, CIMType& type) {
    for (int i = 0; i <= CIMTYPE_INSTANCE; ++i) {
        if (String::equalNoCase(name, kTypeNames[i])) {
            type = static_cast<CIMType>(i);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- key bindings

static bool parseSigned(std::string_view t, Sint64& out);
// Both integer parsers are declared ahead because key comparison and isNumericLiteral use them
// before their definitions in the numbers section.
static bool parseUnsigned(std::string_view t, Uint64& out);

// Parsing and printing again gives one spelling for paths that differ in key order or in needless
// escapes. Text that does not parse is returned as it came, so building a reference key from it
// does not fail with an Exception.
static String canonicalReference(const String& text) {
    try {
        return CIMObjectPath(text).toString();
    } catch (const Exception&) {
        return text;
    }
}

CIMKeyBinding::CIMKeyBinding(const CIMName& name, const String& value, Type type)
    : _name(name), _value(type == REFERENCE ? canonicalReference(value) : value), _type(type) {}

// Maps the value's type onto the four key types. All integer and real types fall through to
// NUMERIC, while char16 and datetime are kept as strings. Arrays and embedded objects throw, since
// a key holds one simple value.
CIMKeyBinding::CIMKeyBinding(const CIMName& name, const CIMValue& value) : _name(name) {
    if (value.isArray()) throw TypeMismatchException("a key cannot hold an array");
    switch (value.getType()) {
    case CIMTYPE_BOOLEAN: _type = BOOLEAN; break;
    case CIMTYPE_STRING:
    case CIMTYPE_CHAR16:
    case CIMTYPE_DATETIME: _type = STRING; break;
    case CIMTYPE_REFERENCE: _type = REFERENCE; break;
    case CIMTYPE_OBJECT:
    case CIMTYPE_INSTANCE: throw TypeMismatchException("a key cannot hold an embedded object");
    default: _type = NUMERIC; break;
    }
    // A null value yields empty text here, with the key type still taken from the value's declared
    // type.
    _value = value.toString();
}

// Names and key types must match first; the type then decides how the two texts are compared,
// because one value can have several spellings.
bool operator==(const CIMKeyBinding& a, const CIMKeyBinding& b) {
    if (!(a._name == b._name) || a._type != b._type) return false;
    switch (a._type) {
    case CIMKeyBinding::BOOLEAN: return String::equalNoCase(a._value, b._value);
    case CIMKeyBinding::NUMERIC: {
        Sint64 x, y;
        Uint64 ux, uy;
        // Compares as integers where both sides fit the same 64-bit type, so "10", "+10" and "0xA"
        // are equal. The unsigned attempt serves values above the signed maximum. Anything else,
        // such as a number with a decimal point, is compared as text, so "1.0" and "1" differ.
        if (parseSigned(a._value.str(), x) && parseSigned(b._value.str(), y)) return x == y;
        if (parseUnsigned(a._value.str(), ux) && parseUnsigned(b._value.str(), uy)) return ux == uy;
        return a._value == b._value;
    }
    case CIMKeyBinding::REFERENCE: {
        // The objects named are compared, not the texts: a path whose class
        // or key names are spelled in another case names the same object.
        try {
            return CIMObjectPath(a._value).identical(CIMObjectPath(b._value));
        } catch (const Exception&) {
            // Reached when one of the texts is not a valid path; canonicalReference then hands
            // that text back unchanged, and the comparison comes down to the strings.
            return canonicalReference(a._value) == canonicalReference(b._value);
        }
    }
    default: return a._value == b._value;
    }
}

// ---------------------------------------------------------------- object paths

namespace {

// Cuts the quoted input to 512 bytes so that a huge path does not produce an equally huge message.
// Since this does not return, the parser needs no error path after each call.
[[noreturn]] void malformed(const std::string& text, const char* why) {
    std::string shown = text.size() > 512 ? text.substr(0, 512) + "..." : text;
    throw MalformedObjectNameException(String(shown + " (" + why + ")"));
}

// Checks characters only: slashes may stand anywhere, and a segment may begin with a digit because
// identChar is called with first set to false. An empty namespace is refused.
bool legalNamespace(const std::string& ns) {
    if (ns.empty()) return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(ns.data());
    size_t i = 0;
    while (i < ns.size()) {
        if (p[i] == '/') {
            ++i;
            continue;
        }
        size_t len = identChar(p + i, ns.size() - i, false);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// Keys sorted by name: equal names are neighbours (a linear check).
bool hasDuplicateKey(const Array<CIMKeyBinding>& sorted) {
    // Starting at 1 lets each key look back at its neighbour, and an empty or single-key list
    // skips the loop.
    for (Uint32 i = 1; i < sorted.size(); ++i)
        if (String::equalNoCase(sorted.vec()[i - 1].getName().getString(), sorted.vec()[i].getName().getString()))
            return true;
    return false;
}

// Puts the keys in the order that hasDuplicateKey and CIMObjectPath::identical depend on. Names
// are compared without regard to case, so a different spelling does not move a key.
void sortKeys(Array<CIMKeyBinding>& keys) {
    auto less = [](const CIMKeyBinding& a, const CIMKeyBinding& b) {
        return String::compareNoCase(a.getName().getString(), b.getName().getString()) < 0;
    };
    // Lists that are already in order, including empty ones, are left alone after one linear pass.
    if (std::is_sorted(keys.vec().begin(), keys.vec().end(), less)) return;
    // The sort is stable, so keys with equal names keep the order they were given in. This matters
    // for setKeyBindings, which does not refuse duplicates.
    std::stable_sort(keys.vec().begin(), keys.vec().end(), [](const CIMKeyBinding& a, const CIMKeyBinding& b) {
        return String::compareNoCase(a.getName().getString(), b.getName().getString()) < 0;
    });
}

// Puts a backslash before each quote and each backslash, the two characters with a meaning inside
// a quoted key value. The parser undoes this by taking whatever follows a backslash literally, so
// a value survives printing and parsing.
std::string quote(const std::string& v) {
    std::string r;
    r.reserve(v.size() + 2);
    r += '"';
    for (char c : v) {
        if (c == '"' || c == '\\') r += '\\';
        r += c;
    }
    r += '"';
    return r;
}

// Tries the integer forms first, hexadecimal included, and leaves fractions, exponents and
// integers too large for 64 bits to strtod.
bool isNumericLiteral(const std::string& t) {
    Sint64 s;
    Uint64 u;
    if (parseSigned(t, s) || parseUnsigned(t, u)) return true;
    if (t.empty()) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left from an
    // earlier call would make a good number look bad.
    errno = 0;
    std::strtod(t.c_str(), &end);
    // The whole text must have been consumed. The test on the first character is needed because
    // strtod also skips leading blanks and accepts words: it keeps out " 5" and "inf".
    return end && *end == '\0' && errno == 0 && (std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-' || t[0] == '+' || t[0] == '.');
}

// Declared ahead because it and looksLikeReference call each other for paths nested in quoted key
// values.
void parsePathText(const std::string& t, CIMObjectPath& out, unsigned depth);

// Decides whether a quoted key value is itself an object path by trying to parse it. The canonical
// text is written only on success; a parse error just means that the value is an ordinary string.
bool looksLikeReference(const std::string& v, unsigned depth, std::string& canonical) {
    // Bounds the recursion. The outermost path has depth 0 and each nested one adds 1, so a quoted
    // value found inside a path at depth 16 stays a string, whatever it contains.
    if (depth >= 16) return false;
    // Cheap filter before a full parse: a path has a '.' then '='.
    size_t dot = v.find('.');
    if (dot == std::string::npos || v.find('=', dot) == std::string::npos) return false;
    try {
        CIMObjectPath p;
        parsePathText(v, p, depth + 1);
        if (p.getKeyBindings().size() == 0) return false;
        canonical = p.toString().str();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// Reads [//host/][namespace:]class[.key=value,...] from left to right and throws through malformed
// at the first error. Empty text gives an empty path. The output is cleared first and filled only
// at the very end, so after a failure it is empty, not half set.
void parsePathText(const std::string& t, CIMObjectPath& out, unsigned depth) {
    out.clear();
    if (t.empty()) return;
    size_t p = 0;
    std::string host;
    // The host ends at the first slash after the two leading ones. It is cut off before the search
    // for '.' below, since a host name may contain dots of its own.
    if (t.compare(0, 2, "//") == 0) {
        size_t end = t.find('/', 2);
        if (end == std::string::npos) malformed(t, "host without namespace or class");
        host = t.substr(2, end - 2);
        if (host.empty()) malformed(t, "empty host");
        for (char c : host)
            if (c == '"' || c == '=' || c == ',' || c == ' ') malformed(t, "bad host");
        p = end + 1;
    }
    // The first dot ends the class name. Neither a namespace nor a class name may contain one, so
    // dots inside key values come later and cannot be mistaken for it.
    size_t dot = t.find('.', p);
    std::string head = t.substr(p, dot == std::string::npos ? std::string::npos : dot - p);
    std::string ns, cls;
    size_t colon = head.find(':');
    if (colon != std::string::npos) {
        ns = head.substr(0, colon);
        cls = head.substr(colon + 1);
        // A colon with nothing before it fails here, because legalNamespace refuses empty text;
        // leaving out the namespace means leaving out the colon too.
        if (!legalNamespace(ns)) malformed(t, "bad namespace");
    } else {
        cls = head;
    }
    if (!CIMName::legal(cls.data(), cls.size())) malformed(t, "class name is not a CIM identifier");
    Array<CIMKeyBinding> keys;
    // Without keys the path can only name a class, and that is accepted only with a namespace:
    // "root:X" passes and a bare "X" is refused.
    if (dot == std::string::npos) {
        if (ns.empty()) malformed(t, "no key bindings");
    } else {
        size_t i = dot + 1;
        // Each turn reads one binding and leaves i either at the end of the text or on the
        // character after the value, where a comma must stand.
        for (;;) {
            size_t eq = t.find('=', i);
            if (eq == std::string::npos) malformed(t, "key binding without '='");
            std::string name = t.substr(i, eq - i);
            if (!CIMName::legal(name.data(), name.size())) malformed(t, "key name is not a CIM identifier");
            i = eq + 1;
            if (i < t.size() && t[i] == '"') {
                std::string v;
                ++i;
                bool closed = false;
                while (i < t.size()) {
                    char c = t[i++];
                    // The character after a backslash is taken literally, so an escaped quote does
                    // not end the value. A backslash as the last character leaves the loop with
                    // closed still false and is reported as unterminated.
                    if (c == '\\') {
                        if (i >= t.size()) break;
                        v += t[i++];
                    } else if (c == '"') {
                        closed = true;
                        break;
                    } else {
                        v += c;
                    }
                }
                if (!closed) malformed(t, "unterminated quoted value");
                std::string canonical;
                // The text does not mark references, so the type is found by trial. In X.A="Y.B=1"
                // the value has a dot at offset 1 and an equals sign at 3, parses as class Y with
                // key B, and becomes a REFERENCE; "hello" fails the quick filter and stays a
                // STRING.
                if (looksLikeReference(v, depth, canonical)) {
                    // Built through the setters because the three-argument constructor would run
                    // canonicalReference and parse the already canonical text a second time,
                    // starting again from depth 0.
                    CIMKeyBinding kb;
                    kb.setName(CIMName(name));
                    kb.setType(CIMKeyBinding::REFERENCE);
                    kb.setValue(String(canonical));
                    keys.append(kb);
                } else {
                    keys.append(CIMKeyBinding(CIMName(name), String(v), CIMKeyBinding::STRING));
                }
            } else {
                // An unquoted value runs to the next comma or to the end. It is not trimmed, so a
                // blank before a number makes it invalid.
                size_t end = t.find(',', i);
                std::string v = t.substr(i, end == std::string::npos ? std::string::npos : end - i);
                if (v.empty()) malformed(t, "empty key value");
                // Either spelling is accepted in any case and stored as upper-case TRUE or FALSE.
                if (String::equalNoCase(String(v), "TRUE") || String::equalNoCase(String(v), "FALSE")) {
                    keys.append(CIMKeyBinding(CIMName(name), String(v).toLower() == "true" ? "TRUE" : "FALSE",
                                              CIMKeyBinding::BOOLEAN));
                } else if (isNumericLiteral(v)) {
                    keys.append(CIMKeyBinding(CIMName(name), String(v), CIMKeyBinding::NUMERIC));
                } else {
                    malformed(t, "unquoted key value is neither boolean nor number");
                }
                // Leaves i on the comma or at the end, the same position the quoted branch reaches
                // after its closing quote, so the checks below serve both.
                i = end == std::string::npos ? t.size() : end;
            }
            if (i >= t.size()) break;
            if (t[i] != ',') malformed(t, "expected ',' between key bindings");
            ++i;
            // Without this check a final comma would start another turn with no text left, and the
            // error would speak of a missing '=' instead.
            if (i >= t.size()) malformed(t, "trailing ','");
        }
    }
    // Sorting has to come before the duplicate check, which looks only at neighbours.
    sortKeys(keys);
    if (hasDuplicateKey(keys)) malformed(t, "duplicate key");
    out.setHost(String(host));
    out.setNameSpace(CIMNamespaceName(String(ns)));
    out.setClassName(CIMName(String(cls)));
    out.setKeyBindings(keys);
}

}  // namespace

CIMObjectPath::CIMObjectPath(const String& text) { set(text); }

CIMObjectPath::CIMObjectPath(const String& host, const CIMNamespaceName& ns, const CIMName& className,
                             const Array<CIMKeyBinding>& keys)
    : _host(host), _ns(ns), _class(className) {
    setKeyBindings(keys);
}

// Parses into a temporary first, so that if the text is malformed and the parser throws, this path
// keeps its former content.
void CIMObjectPath::set(const String& text) {
    CIMObjectPath p;
    parsePathText(text.str(), p, 0);
    *this = p;
}

void CIMObjectPath::clear() {
    _host.clear();
    _ns = CIMNamespaceName();
    _class = CIMName();
    _keys.clear();
}

// Sorts the stored copy, which keeps the key order that identical needs. Duplicate names are not
// refused here, unlike in parsePathText.
void CIMObjectPath::setKeyBindings(const Array<CIMKeyBinding>& keys) {
    _keys = keys;
    sortKeys(_keys);
}

void CIMObjectPath::setKeyBindings(Array<CIMKeyBinding>&& keys) {
    _keys = std::move(keys);
    sortKeys(_keys);
}

// Writes the form that parsePathText reads, with keys in sorted order. A path without a class
// gives empty text, even if a host, namespace or keys are set.
String CIMObjectPath::toString() const {
    if (_class.isNull()) return String();
    std::string r;
    if (!_host.empty()) r += "//" + _host.str() + "/";
    if (!_ns.isNull()) r += _ns.getString().str() + ":";
    r += _class.getString().str();
    for (Uint32 i = 0; i < _keys.size(); ++i) {
        const CIMKeyBinding& k = _keys[i];
        // The first key is introduced by a dot and the later ones by commas, as in X.A=1,B="q".
        r += i == 0 ? '.' : ',';
        r += k.getName().getString().str();
        r += '=';
        switch (k.getType()) {
        case CIMKeyBinding::STRING:
        case CIMKeyBinding::REFERENCE: r += quote(k.getValue().str()); break;
        // Text other than "true", compared without regard to case, prints as FALSE.
        case CIMKeyBinding::BOOLEAN: r += String::equalNoCase(k.getValue(), "true") ? "TRUE" : "FALSE"; break;
        case CIMKeyBinding::NUMERIC: r += k.getValue().str(); break;
        }
    }
    return String(std::move(r));
}

Uint32 CIMObjectPath::findKeyBinding(const CIMName& name) const {
    for (Uint32 i = 0; i < _keys.size(); ++i)
        if (_keys[i].getName() == name) return i;
    return PEG_NOT_FOUND;
}

// Host, namespace, class and number of keys are compared first. The keys are then matched by
// position, which works because both lists are sorted by name; X.A=1,B=2 and X.B=2,A=1 are
// therefore identical. A reference key leads back here through the key comparison.
bool CIMObjectPath::identical(const CIMObjectPath& o) const {
    if (!String::equalNoCase(_host, o._host) || !(_ns == o._ns) || !(_class == o._class)) return false;
    if (_keys.size() != o._keys.size()) return false;
    for (Uint32 i = 0; i < _keys.size(); ++i)
        if (!(_keys[i] == o._keys[i])) return false;
    return true;
}

// ---------------------------------------------------------------- numbers

namespace {

// Returns a view into the caller's text without copying, so it must not outlive that text. Text
// that is all blanks gives an empty view.
std::string_view trimView(std::string_view t) {
    size_t b = t.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return std::string_view();
    size_t e = t.find_last_not_of(" \t\r\n");
    return t.substr(b, e - b + 1);
}

}  // namespace

// Accepts an optional plus sign, then decimal digits or 0x with hexadecimal digits. Every
// character must belong to the number, so blanks have to be trimmed beforehand, and out is written
// only on success.
static bool parseUnsigned(std::string_view t, Uint64& out) {
    size_t i = 0;
    if (i < t.size() && t[i] == '+') ++i;
    if (i >= t.size()) return false;
    int base = 10;
    // At least one character must follow the prefix for it to count. A bare "0x" is therefore read
    // as decimal and fails on the 'x'.
    if (t.size() - i > 2 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    Uint64 v = 0;
    for (; i < t.size(); ++i) {
        char c = t[i];
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        // Tests before multiplying, since unsigned arithmetic would wrap silently. With
        // 1844674407370955161 read so far, a next digit 5 gives exactly the 64-bit maximum and
        // passes, while for 6 the limit drops to 1844674407370955160 and the number is refused.
        if (v > (std::numeric_limits<Uint64>::max() - d) / static_cast<Uint64>(base)) return false;
        v = v * static_cast<Uint64>(base) + d;
    }
    out = v;
    return true;
}

// Takes off a minus sign, lets parseUnsigned read the magnitude, then checks the signed range.
// Hexadecimal therefore works with a sign too: "-0x10" gives -16.
static bool parseSigned(std::string_view t, Sint64& out) {
    if (t.empty()) return false;
    bool neg = t[0] == '-';
    // parseUnsigned accepts a leading plus, so "-+5" would otherwise pass as -5.
    if (neg && t.size() > 1 && t[1] == '+') return false;
    Uint64 u;
    if (!parseUnsigned(neg ? t.substr(1) : t, u)) return false;
    if (neg) {
        // The negative side reaches one further than the positive. The magnitude
        // 9223372036854775808 is valid only with a minus sign and is mapped straight to the
        // minimum, because it does not fit in Sint64 before negation.
        if (u > static_cast<Uint64>(std::numeric_limits<Sint64>::max()) + 1) return false;
        out = u == static_cast<Uint64>(std::numeric_limits<Sint64>::max()) + 1 ? std::numeric_limits<Sint64>::min()
                                                                                  : -static_cast<Sint64>(u);
    } else {
        if (u > static_cast<Uint64>(std::numeric_limits<Sint64>::max())) return false;
        out = static_cast<Sint64>(u);
    }
    return true;
}

// ---------------------------------------------------------------- values

namespace {
enum class Cat { U, S, R, T, P };

// Selects the member of _num or the vector of Rep that holds a type; code that stores and code
// that reads must both go by this choice. Booleans share the unsigned storage, and everything not
// listed, such as string, char16, datetime and the embedded object types, is held as text.
Cat categoryOf(CIMType t) {
    switch (t) {
    case CIMTYPE_BOOLEAN:
    case CIMTYPE_UINT8:
    case CIMTYPE_UINT16:
    case CIMTYPE_UINT32:
    case CIMTYPE_UINT64: return Cat::U;
    case CIMTYPE_SINT8:
    case CIMTYPE_SINT16:
    case CIMTYPE_SINT32:
    case CIMTYPE_SINT64: return Cat::S;
    case CIMTYPE_REAL32:
    case CIMTYPE_REAL64: return Cat::R;
    case CIMTYPE_REFERENCE: return Cat::P;
    default: return Cat::T;
    }
}

// Upper bound checked after parsing into 64 bits, so that "256" is refused for uint8 instead of
// being cut to 0.
Uint64 umax(CIMType t) {
    switch (t) {
    case CIMTYPE_BOOLEAN: return 1;
    case CIMTYPE_UINT8: return 0xFF;
    case CIMTYPE_UINT16: return 0xFFFF;
    case CIMTYPE_UINT32: return 0xFFFFFFFFull;
    default: return std::numeric_limits<Uint64>::max();
    }
}

// Inclusive bounds for a signed type; any type other than the three narrow ones gets the full
// 64-bit range.
void srange(CIMType t, Sint64& lo, Sint64& hi) {
    switch (t) {
    case CIMTYPE_SINT8: lo = -128; hi = 127; break;
    case CIMTYPE_SINT16: lo = -32768; hi = 32767; break;
    case CIMTYPE_SINT32: lo = std::numeric_limits<Sint32>::min(); hi = std::numeric_limits<Sint32>::max(); break;
    default: lo = std::numeric_limits<Sint64>::min(); hi = std::numeric_limits<Sint64>::max(); break;
    }
}

// The shortest text that reads back to the same real32 or real64.
std::string realText(CIMType t, Real64 v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    char buf[64];
    // A real32 is stored widened to a double and must be narrowed again before printing. The float
    // nearest 0.1 would otherwise print as 0.10000000149011612 instead of 0.1.
    std::to_chars_result r = t == CIMTYPE_REAL32 ? std::to_chars(buf, buf + sizeof buf, static_cast<Real32>(v))
                                                 : std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// A real literal: decimal or exponent form with an optional sign, NaN, INF
// or -INF. A real32 is read as a float directly (no double rounding); values
// too small for the type read as zero, values too large are refused.
bool parseReal(CIMType type, std::string_view t, Real64& out) {
    if (t.empty()) return false;
    if (t == "NaN") { out = std::numeric_limits<Real64>::quiet_NaN(); return true; }
    if (t == "INF") { out = std::numeric_limits<Real64>::infinity(); return true; }
    if (t == "-INF") { out = -std::numeric_limits<Real64>::infinity(); return true; }
    std::string_view body = t;
    // from_chars does not accept a leading plus, so it is removed here. The check that follows
    // stops "+-1" from passing as -1.
    if (body[0] == '+') {
        body.remove_prefix(1);
        if (body.empty() || body[0] == '-') return false;
    }
    // Steps over a minus sign to find the first character of the number itself; a sign with
    // nothing after it is refused.
    size_t digitsAt = (!body.empty() && body[0] == '-') ? 1 : 0;
    if (digitsAt >= body.size()) return false;
    char c0 = body[digitsAt];
    if (!((c0 >= '0' && c0 <= '9') || c0 == '.')) return false;  // no "inf", "nan", hex forms
    const char* b = body.data();
    const char* e = b + body.size();
    if (type == CIMTYPE_REAL32) {
        Real32 f = 0;
        std::from_chars_result r = std::from_chars(b, e, f);
        if (r.ptr != e) return false;
        if (r.ec == std::errc::result_out_of_range) {
            double d = 0;
            std::from_chars_result rd = std::from_chars(b, e, d);
            if (rd.ptr != e || (rd.ec == std::errc() && std::fabs(d) >= 1.0)) return false;
            f = body[0] == '-' ? -0.0f : 0.0f;
        } else if (r.ec != std::errc()) {
            return false;
        }
        if (std::isinf(f) || std::isnan(f)) return false;
        out = static_cast<Real64>(f);
        return true;
    }
    Real64 d = 0;
    std::from_chars_result r = std::from_chars(b, e, d);
    // The whole text must have been used, which refuses trailing characters such as the x in
    // "1.5x".
    if (r.ptr != e) return false;
    if (r.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is refused.
        long double ld = std::strtold(std::string(body).c_str(), nullptr);
        // from_chars reports too large and too small with the same error, so the magnitude tells
        // them apart: 1e-400 lies below 1 and becomes zero with its sign kept, while 1e400 is
        // refused.
        if (std::fabs(ld) >= 1.0L) return false;
        d = body[0] == '-' ? -0.0 : 0.0;
    } else if (r.ec != std::errc()) {
        return false;
    }
    if (std::isinf(d) || std::isnan(d)) return false;
    out = d;
    return true;
}
}  // namespace

// Storage for arrays and for references, including a single reference. Only the vector matching
// the value's category is filled and the others stay empty, so the type is needed to tell which
// one counts.
struct CIMValue::Rep {
    std::vector<Uint64> u;
    std::vector<Sint64> s;
    std::vector<Real64> r;
    std::vector<String> t;
    std::vector<CIMObjectPath> p;

    size_t count(CIMType type) const {
        switch (categoryOf(type)) {
        case Cat::U: return u.size();
        case Cat::S: return s.size();
        case Cat::R: return r.size();
        case Cat::T: return t.size();
        case Cat::P: return p.size();
        }
        return 0;
    }
};

// Builds values for the codec without the public constructors' copies.
struct CIMValueAccess {
    // Resets everything left from an earlier value, including a Rep, and marks the value as not
    // null. The caller stores the content afterwards; the order matters, since this call wipes it.
    static void setScalarType(CIMValue& v, CIMType t) {
        v._type = static_cast<Uint8>(t);
        v._isArray = false;
        v._isNull = false;
        v._rep.reset();
        v._text.clear();
        v._num.u = 0;
    }
    // Gives the value a new, empty Rep instead of clearing the old one, which copies of the value
    // may still share. The returned reference stays good after the pointer is moved into the
    // value, because the Rep itself does not move.
    static CIMValue::Rep& setArray(CIMValue& v, CIMType t) {
        auto rep = std::make_shared<CIMValue::Rep>();
        CIMValue::Rep& r = *rep;
        v._type = static_cast<Uint8>(t);
        v._isArray = true;
        v._isNull = false;
        v._text.clear();
        v._num.u = 0;
        v._rep = std::move(rep);
        return r;
    }
    // A single reference is kept as element 0 of an otherwise array-like Rep. The caller must
    // append exactly one path, as the scalar readers take p[0] without checking the size.
    static CIMValue::Rep& setReference(CIMValue& v) {
        CIMValue::Rep& r = setArray(v, CIMTYPE_REFERENCE);
        v._isArray = false;
        return r;
    }
    static void setText(CIMValue& v, CIMType t, String&& s) {
        setScalarType(v, t);
        v._text = std::move(s);
    }
    static CIMType type(const CIMValue& v) { return static_cast<CIMType>(v._type); }
    static const CIMValue::Rep* rep(const CIMValue& v) { return v._rep.get(); }
    static const String& text(const CIMValue& v) { return v._text; }
    static Uint64 u(const CIMValue& v) { return v._num.u; }
    static Sint64 s(const CIMValue& v) { return v._num.s; }
    static Real64 r(const CIMValue& v) { return v._num.r; }
    static void setU(CIMValue& v, Uint64 x) { v._num.u = x; }
    static void setS(CIMValue& v, Sint64 x) { v._num.s = x; }
    static void setR(CIMValue& v, Real64 x) { v._num.r = x; }
    // Stores the text as given, without the canonicalReference step that the constructor applies
    // to reference keys.
    static void setKeyValue(CIMKeyBinding& k, String&& s) { k._value = std::move(s); }
    static void reserve(CIMInstance& i, Uint32 n) { i._properties.reserveCapacity(n); }
    static void append(CIMInstance& i, CIMProperty&& p) { i._properties.append(std::move(p)); }
    static void setValue(CIMProperty& p, CIMValue&& v) { p._value = std::move(v); }
    static void setPath(CIMInstance& i, CIMObjectPath&& path) { i._path = std::move(path); }
    static CIMObject object(CIMInstance&& i) {
        CIMObject o;
        o._inst = std::move(i);
        return o;
    }
};

namespace {
using VA = CIMValueAccess;

// One element of the given type from its text: into the scalar when rep is
// null, else appended to rep's vector. False when the text is not a valid
// literal of the type (range included).
bool parseInto(CIMType type, std::string_view raw, CIMValue& scalar, CIMValue::Rep* rep) {
    switch (categoryOf(type)) {
    case Cat::U: {
        std::string_view t = trimView(raw);
        Uint64 v;
        if (type == CIMTYPE_BOOLEAN) {
            // Setting bit 0x20 turns an ASCII capital into its small letter, so "TRUE" and "True"
            // both match. The length is compared first, which keeps the index within the text.
            auto is = [&](const char* word) {
                size_t n = std::strlen(word);
                if (t.size() != n) return false;
                for (size_t i = 0; i < n; ++i)
                    if ((t[i] | 0x20) != word[i]) return false;
                return true;
            };
            if (is("true")) v = 1;
            else if (is("false")) v = 0;
            else return false;
        } else if (!parseUnsigned(t, v) || v > umax(type)) {
            return false;
        }
        if (rep) rep->u.push_back(v);
        else VA::setU(scalar, v);
        return true;
    }
    case Cat::S: {
        std::string_view t = trimView(raw);
        Sint64 v, lo, hi;
        if (!parseSigned(t, v)) return false;
        srange(type, lo, hi);
        // The value was read at full 64-bit width, so the narrower type's range is applied here:
        // "200" parses but is refused for sint8, whose upper bound is 127.
        if (v < lo || v > hi) return false;
        if (rep) rep->s.push_back(v);
        else VA::setS(scalar, v);
        return true;
    }
    case Cat::R: {
        Real64 d;
        if (!parseReal(type, trimView(raw), d)) return false;
        if (rep) rep->r.push_back(d);
        else VA::setR(scalar, d);
        return true;
    }
    case Cat::T:
        // Text is taken as it stands, without the trimming applied to numbers and booleans,
        // because blanks belong to the value.
        if (rep) rep->t.push_back(String(raw.data(), raw.size()));
        else VA::setText(scalar, type, String(raw.data(), raw.size()));
        return true;
    case Cat::P:
        // The path parser reports errors by throwing; they become false here, so that every
        // category fails in the same way.
        try {
            CIMObjectPath p(String(raw.data(), raw.size()));
            if (rep) rep->p.push_back(std::move(p));
            else VA::setReference(scalar).p.push_back(std::move(p));
            return true;
        } catch (const Exception&) {
            return false;
        }
    }
    return false;
}

// Gives equal something to compare against when a value has no Rep. It is created once, on first
// use, and is never changed.
const CIMValue::Rep& emptyRep() {
    static const CIMValue::Rep empty;
    return empty;
}
}  // namespace

CIMValue::CIMValue() = default;
// Copies share one Rep through its shared pointer, so copying a large array is cheap. For that
// reason a Rep should be filled only while its value is being built, before it is copied.
CIMValue::CIMValue(const CIMValue&) = default;
CIMValue::CIMValue(CIMValue&&) noexcept = default;
CIMValue& CIMValue::operator=(const CIMValue&) = default;
CIMValue& CIMValue::operator=(CIMValue&&) noexcept = default;
CIMValue::~CIMValue() = default;

// setScalarType has to run before the assignment because it zeroes _num. FIELD must be the member
// that categoryOf implies for TY, or the value would be read back through the wrong one.
#define OM_CIM_SCALAR(T, TY, FIELD)                 \
    CIMValue::CIMValue(T x) {                       \
        VA::setScalarType(*this, TY);               \
        _num.FIELD = x;                             \
    }
// Widens each element to the 64-bit type of its category, so that one vector serves all widths.
#define OM_CIM_ARRAY(T, TY, VEC, CAST)                                             \
    CIMValue::CIMValue(const Array<T>& x) {                                        \
        Rep& r = VA::setArray(*this, TY);                                          \
        r.VEC.reserve(x.size());                                                   \
        for (Uint32 i = 0; i < x.size(); ++i) r.VEC.push_back(static_cast<CAST>(x[i])); \
    }

OM_CIM_SCALAR(Boolean, CIMTYPE_BOOLEAN, u)
OM_CIM_SCALAR(Uint8, CIMTYPE_UINT8, u)
OM_CIM_SCALAR(Uint16, CIMTYPE_UINT16, u)
OM_CIM_SCALAR(Uint32, CIMTYPE_UINT32, u)
OM_CIM_SCALAR(Uint64, CIMTYPE_UINT64, u)
OM_CIM_SCALAR(Sint8, CIMTYPE_SINT8, s)
OM_CIM_SCALAR(Sint16, CIMTYPE_SINT16, s)
OM_CIM_SCALAR(Sint32, CIMTYPE_SINT32, s)
OM_CIM_SCALAR(Sint64, CIMTYPE_SINT64, s)
OM_CIM_SCALAR(Real32, CIMTYPE_REAL32, r)
OM_CIM_SCALAR(Real64, CIMTYPE_REAL64, r)
OM_CIM_ARRAY(Boolean, CIMTYPE_BOOLEAN, u, Uint64)
OM_CIM_ARRAY(Uint8, CIMTYPE_UINT8, u, Uint64)
OM_CIM_ARRAY(Uint16, CIMTYPE_UINT16, u, Uint64)
OM_CIM_ARRAY(Uint32, CIMTYPE_UINT32, u, Uint64)
OM_CIM_ARRAY(Uint64, CIMTYPE_UINT64, u, Uint64)
OM_CIM_ARRAY(Sint8, CIMTYPE_SINT8, s, Sint64)
OM_CIM_ARRAY(Sint16, CIMTYPE_SINT16, s, Sint64)
OM_CIM_ARRAY(Sint32, CIMTYPE_SINT32, s, Sint64)
OM_CIM_ARRAY(Sint64, CIMTYPE_SINT64, s, Sint64)
OM_CIM_ARRAY(Real32, CIMTYPE_REAL32, r, Real64)
OM_CIM_ARRAY(Real64, CIMTYPE_REAL64, r, Real64)

CIMValue::CIMValue(const String& x) { VA::setText(*this, CIMTYPE_STRING, String(x)); }
CIMValue::CIMValue(const char* x) : CIMValue(String(x)) {}
CIMValue::CIMValue(const CIMObjectPath& x) { VA::setReference(*this).p.push_back(x); }
CIMValue::CIMValue(const Array<String>& x) { VA::setArray(*this, CIMTYPE_STRING).t.assign(x.begin(), x.end()); }
CIMValue::CIMValue(const Array<CIMObjectPath>& x) {
    VA::setArray(*this, CIMTYPE_REFERENCE).p.assign(x.begin(), x.end());
}
// Makes a typed null; the size is passed on, but setNullValue does not use it.
CIMValue::CIMValue(CIMType type, Boolean isArray, Uint32 arraySize) { setNullValue(type, isArray, arraySize); }

CIMType CIMValue::getType() const { return static_cast<CIMType>(_type); }
Boolean CIMValue::isArray() const { return _isArray; }
Boolean CIMValue::isNull() const { return _isNull; }
// A null value counts as 0 elements and a scalar as 1. The null test comes first because a null
// array has no Rep to ask.
Uint32 CIMValue::getArraySize() const {
    if (_isNull) return 0;
    return _isArray ? static_cast<Uint32>(_rep->count(getType())) : 1;
}

// A null still remembers its type and whether it is an array, and both take part in get and equal.
void CIMValue::setNullValue(CIMType type, Boolean isArray, Uint32) {
    _type = static_cast<Uint8>(type);
    _isArray = isArray;
    _isNull = true;
    _num.u = 0;
    _text.clear();
    _rep.reset();
}

namespace {
[[noreturn]] void mismatch(CIMType have, bool haveArray, const char* want, bool wantArray) {
    std::string m = std::string("type mismatch: value is ") + cimTypeToString(have) + (haveArray ? "[]" : "") +
                    ", requested " + want + (wantArray ? "[]" : "");
    throw TypeMismatchException(String(m));
}
}  // namespace

// The type and array form must match exactly, with no conversion, so reading a uint8 as Uint32
// throws. A null passes the type check but leaves x untouched; callers that need to notice it
// should ask isNull. Arrays are built aside and then moved into x.
#define OM_CIM_GET(T, TY, FIELD, VEC)                                                          \
    void CIMValue::get(T& x) const {                                                           \
        if (_type != TY || _isArray) mismatch(getType(), _isArray, cimTypeToString(TY), false); \
        if (!_isNull) x = static_cast<T>(_num.FIELD);                                          \
    }                                                                                          \
    void CIMValue::get(Array<T>& x) const {                                                    \
        if (_type != TY || !_isArray) mismatch(getType(), _isArray, cimTypeToString(TY), true); \
        if (_isNull) return;                                                                   \
        Array<T> r;                                                                            \
        r.reserveCapacity(static_cast<Uint32>(_rep->VEC.size()));                              \
        for (auto v : _rep->VEC) r.append(static_cast<T>(v));                                 \
        x = std::move(r);                                                                      \
    }

OM_CIM_GET(Boolean, CIMTYPE_BOOLEAN, u, u)
OM_CIM_GET(Uint8, CIMTYPE_UINT8, u, u)
OM_CIM_GET(Uint16, CIMTYPE_UINT16, u, u)
OM_CIM_GET(Uint32, CIMTYPE_UINT32, u, u)
OM_CIM_GET(Uint64, CIMTYPE_UINT64, u, u)
OM_CIM_GET(Sint8, CIMTYPE_SINT8, s, s)
OM_CIM_GET(Sint16, CIMTYPE_SINT16, s, s)
OM_CIM_GET(Sint32, CIMTYPE_SINT32, s, s)
OM_CIM_GET(Sint64, CIMTYPE_SINT64, s, s)
OM_CIM_GET(Real32, CIMTYPE_REAL32, r, r)
OM_CIM_GET(Real64, CIMTYPE_REAL64, r, r)

void CIMValue::get(String& x) const {
    // Tests the category instead of one type, so datetime, char16 and the other types stored as
    // text can be read as a String too.
    if (categoryOf(getType()) != Cat::T || _isArray) mismatch(getType(), _isArray, "string", false);
    if (!_isNull) x = _text;
}
void CIMValue::get(Array<String>& x) const {
    if (categoryOf(getType()) != Cat::T || !_isArray) mismatch(getType(), _isArray, "string", true);
    if (!_isNull) x = Array<String>(_rep->t);
}
void CIMValue::get(CIMObjectPath& x) const {
    if (_type != CIMTYPE_REFERENCE || _isArray) mismatch(getType(), _isArray, "reference", false);
    if (!_isNull) x = _rep->p[0];
}
void CIMValue::get(Array<CIMObjectPath>& x) const {
    if (_type != CIMTYPE_REFERENCE || !_isArray) mismatch(getType(), _isArray, "reference", true);
    if (!_isNull) x = Array<CIMObjectPath>(_rep->p);
}

// Gives the text of one element; a scalar has just index 0. A null value or an index past the end
// throws, which makes the unchecked vector accesses below valid.
String CIMValue::elementText(Uint32 i) const {
    if (_isNull || i >= getArraySize()) throw IndexOutOfBoundsException();
    const CIMType t = getType();
    if (!_isArray) {
        switch (categoryOf(t)) {
        case Cat::U:
            if (t == CIMTYPE_BOOLEAN) return _num.u ? "TRUE" : "FALSE";
            return String(std::to_string(_num.u));
        case Cat::S: return String(std::to_string(_num.s));
        case Cat::R: return String(realText(t, _num.r));
        case Cat::T: return _text;
        case Cat::P: return _rep->p[0].toString();
        }
        return String();
    }
    switch (categoryOf(t)) {
    case Cat::U:
        if (t == CIMTYPE_BOOLEAN) return _rep->u[i] ? "TRUE" : "FALSE";
        return String(std::to_string(_rep->u[i]));
    case Cat::S: return String(std::to_string(_rep->s[i]));
    case Cat::R: return String(realText(t, _rep->r[i]));
    case Cat::T: return _rep->t[i];
    case Cat::P: return _rep->p[i].toString();
    }
    return String();
}

// Works for a single reference as well as for an array, since both keep their paths in the same
// vector. The null test must come before the size test, as a null value has no Rep.
CIMObjectPath CIMValue::getReference(Uint32 i) const {
    if (_type != CIMTYPE_REFERENCE) mismatch(getType(), _isArray, "reference", _isArray);
    if (_isNull || i >= _rep->p.size()) throw IndexOutOfBoundsException();
    return _rep->p[i];
}

// Joins array elements with bare commas, adding no quotes. A null value and an empty array both
// give empty text, so isNull is needed to tell them apart.
String CIMValue::toString() const {
    if (_isNull) return String();
    if (!_isArray) return elementText(0);
    std::string r;
    size_t n = getArraySize();
    for (size_t i = 0; i < n; ++i) {
        if (i) r += ',';
        r += elementText(static_cast<Uint32>(i)).str();
    }
    return String(std::move(r));
}

// Parses into a local value so that out changes only on success.
bool CIMValue::parseElement(CIMType type, const String& text, CIMValue& out) {
    CIMValue v;
    VA::setScalarType(v, type);
    if (!parseInto(type, text.str(), v, nullptr)) return false;
    out = std::move(v);
    return true;
}

// One bad element fails the whole array and leaves out as it was. An empty list gives an empty
// array, which is not null.
bool CIMValue::parseArray(CIMType type, const Array<String>& texts, CIMValue& out) {
    CIMValue v;
    CIMValue::Rep& rep = VA::setArray(v, type);
    for (const String& t : texts)
        if (!parseInto(type, t.str(), v, &rep)) return false;
    out = std::move(v);
    return true;
}

// The throwing form of parseElement, for callers that treat a bad literal as an error.
CIMValue CIMValue::fromText(CIMType type, const String& text) {
    CIMValue v;
    if (!parseElement(type, text, v)) throw TypeMismatchException("not a " + String(cimTypeToString(type)) + " literal");
    return v;
}

CIMValue CIMValue::fromTextArray(CIMType type, const Array<String>& texts) {
    CIMValue v;
    if (!parseArray(type, texts, v)) throw TypeMismatchException("not a " + String(cimTypeToString(type)) + " literal");
    return v;
}

// Type, array form and nullness must agree first, so a uint8 5 and a uint16 5 are different, while
// two nulls of the same type and form are equal.
bool CIMValue::equal(const CIMValue& o) const {
    if (_type != o._type || _isArray != o._isArray || _isNull != o._isNull) return false;
    if (_isNull) return true;
    const CIMType t = getType();
    if (!_isArray) {
        switch (categoryOf(t)) {
        case Cat::U: return _num.u == o._num.u;
        case Cat::S: return _num.s == o._num.s;
        // NaN does not equal itself under ==, so a pair of NaNs is matched explicitly; without
        // this a value holding NaN would differ from its own copy.
        case Cat::R: return _num.r == o._num.r || (std::isnan(_num.r) && std::isnan(o._num.r));
        case Cat::T: return _text == o._text;
        case Cat::P: return _rep->p == o._rep->p;
        }
        return false;
    }
    const Rep& a = _rep ? *_rep : emptyRep();
    const Rep& b = o._rep ? *o._rep : emptyRep();
    // All vectors but the one in use are empty on both sides, so comparing them costs little and
    // needs no switch on the type. The reals are left to the loop below because of NaN.
    if (a.u != b.u || a.s != b.s || a.t != b.t || a.p != b.p) return false;
    if (a.r.size() != b.r.size()) return false;
    for (size_t i = 0; i < a.r.size(); ++i)
        if (!(a.r[i] == b.r[i] || (std::isnan(a.r[i]) && std::isnan(b.r[i])))) return false;
    return true;
}

// ---------------------------------------------------------------- codec access

namespace cimvalue {

// Writes straight into out to avoid a temporary. After a false result out already has the new type
// and is not null, so the caller must discard it; parseElement is the form that leaves out alone.
bool parseScalar(CIMType type, std::string_view text, CIMValue& out) {
    VA::setScalarType(out, type);
    return parseInto(type, text, out, nullptr);
}

// First step in building an array: reserve room, then pass the returned pointer to appendElement
// or appendReference. The pointer is owned by the value and lives only as long as some value holds
// that Rep.
CIMValue::Rep* startArray(CIMType type, CIMValue& out, size_t reserve) {
    CIMValue::Rep& r = VA::setArray(out, type);
    switch (categoryOf(type)) {
    case Cat::U: r.u.reserve(reserve); break;
    case Cat::S: r.s.reserve(reserve); break;
    case Cat::R: r.r.reserve(reserve); break;
    case Cat::T: r.t.reserve(reserve); break;
    case Cat::P: r.p.reserve(reserve); break;
    }
    return &r;
}

// Pass the pointer from startArray with the same type. With a null pointer the element would be
// stored as a scalar in the value instead.
bool appendElement(CIMType type, std::string_view text, CIMValue& array, CIMValue::Rep* rep) {
    return parseInto(type, text, array, rep);
}

void appendReference(CIMValue::Rep* rep, CIMObjectPath&& p) { rep->p.push_back(std::move(p)); }

void setReference(CIMValue& out, CIMObjectPath&& p) { VA::setReference(out).p.push_back(std::move(p)); }

void setText(CIMValue& out, CIMType type, String&& text) { VA::setText(out, type, std::move(text)); }

// Lends a pointer to the text inside the value so that it can be read without a copy. It is null
// for nulls, arrays and types not stored as text, and it must not be used once the value is
// changed or destroyed.
const String* scalarText(const CIMValue& v) {
    if (v.isNull() || v.isArray() || categoryOf(v.getType()) != Cat::T) return nullptr;
    return &VA::text(v);
}

void setKeyValue(CIMKeyBinding& key, String&& value) { VA::setKeyValue(key, std::move(value)); }
void reserveProperties(CIMInstance& inst, Uint32 n) { VA::reserve(inst, n); }
void appendProperty(CIMInstance& inst, CIMProperty&& p) { VA::append(inst, std::move(p)); }
void setValue(CIMProperty& p, CIMValue&& v) { VA::setValue(p, std::move(v)); }
void setPath(CIMInstance& inst, CIMObjectPath&& path) { VA::setPath(inst, std::move(path)); }
CIMObject makeObject(CIMInstance&& inst) { return VA::object(std::move(inst)); }

}  // namespace cimvalue

// ---------------------------------------------------------------- flavors, qualifiers, properties, instances

String CIMFlavor::toString() const {
    // The table order fixes the order in the output, whatever the numeric values of the bits.
    static const struct { Uint32 bit; const char* name; } names[] = {
        {OVERRIDABLE, "OVERRIDABLE"}, {TOSUBCLASS, "TOSUBCLASS"}, {TOINSTANCE, "TOINSTANCE"},
        {TRANSLATABLE, "TRANSLATABLE"}, {DISABLEOVERRIDE, "DISABLEOVERRIDE"}, {RESTRICTED, "RESTRICTED"}};
    std::string r;
    for (const auto& n : names) {
        if (_bits & n.bit) {
            // The space goes before each name but the first, so there is none at either end; with
            // no known bit set the result is empty.
            if (!r.empty()) r += ' ';
            r += n.name;
        }
    }
    return String(r);
}

bool operator==(const CIMQualifier& a, const CIMQualifier& b) {
    return a._name == b._name && a._value == b._value && a._flavor == b._flavor && a._propagated == b._propagated;
}

CIMProperty::CIMProperty(const CIMName& name, const CIMValue& value, Uint32 arraySize,
                         const CIMName& referenceClassName, const CIMName& classOrigin, Boolean propagated)
    : _name(name), _value(value), _arraySize(arraySize), _refClass(referenceClassName),
      _classOrigin(classOrigin), _propagated(propagated) {}

// Linear search that returns the first match, or PEG_NOT_FOUND, which must be checked before the
// result is used as an index.
Uint32 CIMProperty::findQualifier(const CIMName& name) const {
    for (Uint32 i = 0; i < _qualifiers.size(); ++i)
        if (_qualifiers[i].getName() == name) return i;
    return PEG_NOT_FOUND;
}

// Every part counts, including the class origin, the propagated flag and the qualifiers, so two
// properties with the same name and value can still be unequal.
bool operator==(const CIMProperty& a, const CIMProperty& b) {
    return a._name == b._name && a._value == b._value && a._arraySize == b._arraySize && a._refClass == b._refClass &&
           a._classOrigin == b._classOrigin && a._propagated == b._propagated && a._qualifiers == b._qualifiers;
}

Uint32 CIMInstance::findProperty(const CIMName& name) const {
    for (Uint32 i = 0; i < _properties.size(); ++i)
        if (_properties[i].getName() == name) return i;
    return PEG_NOT_FOUND;
}

Uint32 CIMInstance::findQualifier(const CIMName& name) const {
    for (Uint32 i = 0; i < _qualifiers.size(); ++i)
        if (_qualifiers[i].getName() == name) return i;
    return PEG_NOT_FOUND;
}

bool operator==(const CIMInstance& a, const CIMInstance& b) {
    return a._class == b._class && a._path == b._path && a._properties == b._properties &&
           a._qualifiers == b._qualifiers;
}

}  // namespace Pegasus
