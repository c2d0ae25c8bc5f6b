#include <cim/Model.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace Pegasus {

// ---------------------------------------------------------------- names

static bool isIdentStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (static_cast<unsigned char>(c) >= 0x80);
}
static bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

bool CIMName::legal(const String& s) {
    const std::string& t = s.str();
    if (t.empty() || !isIdentStart(t[0])) return false;
    for (char c : t)
        if (!isIdentChar(c)) return false;
    return true;
}

CIMNamespaceName::CIMNamespaceName(const String& s) {
    const std::string& t = s.str();
    size_t b = t.find_first_not_of('/');
    if (b == std::string::npos) return;
    size_t e = t.find_last_not_of('/');
    _s = String(t.substr(b, e - b + 1));
}

static const char* const kTypeNames[] = {"boolean", "uint8",  "sint8",  "uint16",   "sint16",    "uint32",
                                         "sint32",  "uint64", "sint64", "real32",   "real64",    "char16",
                                         "string",  "datetime", "reference", "object", "instance"};

const char* cimTypeToString(CIMType type) {
    int t = static_cast<int>(type);
    if (t < 0 || t > CIMTYPE_INSTANCE) return "unknown";
    return kTypeNames[t];
}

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

static bool parseSigned(const std::string& t, Sint64& out);
static bool parseUnsigned(const std::string& t, Uint64& out);

static String canonicalReference(const String& text) {
    try {
        return CIMObjectPath(text).toString();
    } catch (const Exception&) {
        return text;
    }
}

CIMKeyBinding::CIMKeyBinding(const CIMName& name, const String& value, Type type)
    : _name(name), _value(type == REFERENCE ? canonicalReference(value) : value), _type(type) {}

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
    _value = value.toString();
}

bool operator==(const CIMKeyBinding& a, const CIMKeyBinding& b) {
    if (!(a._name == b._name) || a._type != b._type) return false;
    switch (a._type) {
    case CIMKeyBinding::BOOLEAN: return String::equalNoCase(a._value, b._value);
    case CIMKeyBinding::NUMERIC: {
        Sint64 x, y;
        Uint64 ux, uy;
        if (parseSigned(a._value.str(), x) && parseSigned(b._value.str(), y)) return x == y;
        if (parseUnsigned(a._value.str(), ux) && parseUnsigned(b._value.str(), uy)) return ux == uy;
        return a._value == b._value;
    }
    case CIMKeyBinding::REFERENCE:
        return canonicalReference(a._value) == canonicalReference(b._value);
    default: return a._value == b._value;
    }
}

// ---------------------------------------------------------------- object paths

namespace {

[[noreturn]] void malformed(const std::string& text, const char* why) {
    std::string shown = text.size() > 512 ? text.substr(0, 512) + "..." : text;
    throw MalformedObjectNameException(String(shown + " (" + why + ")"));
}

bool legalNamespace(const std::string& ns) {
    if (ns.empty()) return false;
    for (char c : ns)
        if (!isIdentChar(c) && c != '/') return false;
    return true;
}

void sortKeys(Array<CIMKeyBinding>& keys) {
    std::stable_sort(keys.vec().begin(), keys.vec().end(), [](const CIMKeyBinding& a, const CIMKeyBinding& b) {
        return String::compareNoCase(a.getName().getString(), b.getName().getString()) < 0;
    });
}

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

bool isNumericLiteral(const std::string& t) {
    Sint64 s;
    Uint64 u;
    if (parseSigned(t, s) || parseUnsigned(t, u)) return true;
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    std::strtod(t.c_str(), &end);
    return end && *end == '\0' && errno == 0 && (std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-' || t[0] == '+' || t[0] == '.');
}

void parsePathText(const std::string& t, CIMObjectPath& out, unsigned depth);

bool looksLikeReference(const std::string& v, unsigned depth, std::string& canonical) {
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

void parsePathText(const std::string& t, CIMObjectPath& out, unsigned depth) {
    out.clear();
    if (t.empty()) return;
    size_t p = 0;
    std::string host;
    if (t.compare(0, 2, "//") == 0) {
        size_t end = t.find('/', 2);
        if (end == std::string::npos) malformed(t, "host without namespace or class");
        host = t.substr(2, end - 2);
        if (host.empty()) malformed(t, "empty host");
        for (char c : host)
            if (c == '"' || c == '=' || c == ',' || c == ' ') malformed(t, "bad host");
        p = end + 1;
    }
    size_t dot = t.find('.', p);
    std::string head = t.substr(p, dot == std::string::npos ? std::string::npos : dot - p);
    std::string ns, cls;
    size_t colon = head.find(':');
    if (colon != std::string::npos) {
        ns = head.substr(0, colon);
        cls = head.substr(colon + 1);
        if (!legalNamespace(ns)) malformed(t, "bad namespace");
    } else {
        cls = head;
    }
    if (!CIMName::legal(cls)) malformed(t, "class name is not a CIM identifier");
    Array<CIMKeyBinding> keys;
    if (dot == std::string::npos) {
        if (ns.empty()) malformed(t, "no key bindings");
    } else {
        size_t i = dot + 1;
        for (;;) {
            size_t eq = t.find('=', i);
            if (eq == std::string::npos) malformed(t, "key binding without '='");
            std::string name = t.substr(i, eq - i);
            if (!CIMName::legal(name)) malformed(t, "key name is not a CIM identifier");
            for (const CIMKeyBinding& k : keys)
                if (String::equalNoCase(k.getName().getString(), name)) malformed(t, "duplicate key");
            i = eq + 1;
            if (i < t.size() && t[i] == '"') {
                std::string v;
                ++i;
                bool closed = false;
                while (i < t.size()) {
                    char c = t[i++];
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
                if (looksLikeReference(v, depth, canonical)) {
                    CIMKeyBinding kb;
                    kb.setName(CIMName(name));
                    kb.setType(CIMKeyBinding::REFERENCE);
                    kb.setValue(String(canonical));
                    keys.append(kb);
                } else {
                    keys.append(CIMKeyBinding(CIMName(name), String(v), CIMKeyBinding::STRING));
                }
            } else {
                size_t end = t.find(',', i);
                std::string v = t.substr(i, end == std::string::npos ? std::string::npos : end - i);
                if (v.empty()) malformed(t, "empty key value");
                if (String::equalNoCase(String(v), "TRUE") || String::equalNoCase(String(v), "FALSE")) {
                    keys.append(CIMKeyBinding(CIMName(name), String(v).toLower() == "true" ? "TRUE" : "FALSE",
                                              CIMKeyBinding::BOOLEAN));
                } else if (isNumericLiteral(v)) {
                    keys.append(CIMKeyBinding(CIMName(name), String(v), CIMKeyBinding::NUMERIC));
                } else {
                    malformed(t, "unquoted key value is neither boolean nor number");
                }
                i = end == std::string::npos ? t.size() : end;
            }
            if (i >= t.size()) break;
            if (t[i] != ',') malformed(t, "expected ',' between key bindings");
            ++i;
            if (i >= t.size()) malformed(t, "trailing ','");
        }
    }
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

void CIMObjectPath::setKeyBindings(const Array<CIMKeyBinding>& keys) {
    _keys = keys;
    sortKeys(_keys);
}

String CIMObjectPath::toString() const {
    if (_class.isNull()) return String();
    std::string r;
    if (!_host.empty()) r += "//" + _host.str() + "/";
    if (!_ns.isNull()) r += _ns.getString().str() + ":";
    r += _class.getString().str();
    for (Uint32 i = 0; i < _keys.size(); ++i) {
        const CIMKeyBinding& k = _keys[i];
        r += i == 0 ? '.' : ',';
        r += k.getName().getString().str();
        r += '=';
        switch (k.getType()) {
        case CIMKeyBinding::STRING:
        case CIMKeyBinding::REFERENCE: r += quote(k.getValue().str()); break;
        case CIMKeyBinding::BOOLEAN: r += String::equalNoCase(k.getValue(), "true") ? "TRUE" : "FALSE"; break;
        case CIMKeyBinding::NUMERIC: r += k.getValue().str(); break;
        }
    }
    return String(std::move(r));
}

bool CIMObjectPath::identical(const CIMObjectPath& o) const {
    if (!String::equalNoCase(_host, o._host) || !(_ns == o._ns) || !(_class == o._class)) return false;
    if (_keys.size() != o._keys.size()) return false;
    for (Uint32 i = 0; i < _keys.size(); ++i)
        if (!(_keys[i] == o._keys[i])) return false;
    return true;
}

// ---------------------------------------------------------------- numbers

namespace {

std::string trim(const std::string& t) {
    size_t b = t.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = t.find_last_not_of(" \t\r\n");
    return t.substr(b, e - b + 1);
}

}  // namespace

static bool parseUnsigned(const std::string& t, Uint64& out) {
    size_t i = 0;
    if (i < t.size() && t[i] == '+') ++i;
    if (i >= t.size()) return false;
    int base = 10;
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
        if (v > (std::numeric_limits<Uint64>::max() - d) / static_cast<Uint64>(base)) return false;
        v = v * static_cast<Uint64>(base) + d;
    }
    out = v;
    return true;
}

static bool parseSigned(const std::string& t, Sint64& out) {
    if (t.empty()) return false;
    bool neg = t[0] == '-';
    Uint64 u;
    if (!parseUnsigned(neg ? t.substr(1) : t, u)) return false;
    if (neg && !t.empty() && t.size() > 1 && t[1] == '+') return false;
    if (neg) {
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

Uint64 umax(CIMType t) {
    switch (t) {
    case CIMTYPE_BOOLEAN: return 1;
    case CIMTYPE_UINT8: return 0xFF;
    case CIMTYPE_UINT16: return 0xFFFF;
    case CIMTYPE_UINT32: return 0xFFFFFFFFull;
    default: return std::numeric_limits<Uint64>::max();
    }
}

void srange(CIMType t, Sint64& lo, Sint64& hi) {
    switch (t) {
    case CIMTYPE_SINT8: lo = -128; hi = 127; break;
    case CIMTYPE_SINT16: lo = -32768; hi = 32767; break;
    case CIMTYPE_SINT32: lo = std::numeric_limits<Sint32>::min(); hi = std::numeric_limits<Sint32>::max(); break;
    default: lo = std::numeric_limits<Sint64>::min(); hi = std::numeric_limits<Sint64>::max(); break;
    }
}

std::string realText(CIMType t, Real64 v) {
    char buf[64];
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    std::snprintf(buf, sizeof buf, t == CIMTYPE_REAL32 ? "%.9g" : "%.17g", v);
    return buf;
}
}  // namespace

struct CIMValue::Rep {
    CIMType type = CIMTYPE_BOOLEAN;
    bool isArray = false;
    bool isNull = true;
    std::vector<Uint64> u;
    std::vector<Sint64> s;
    std::vector<Real64> r;
    std::vector<String> t;
    std::vector<CIMObjectPath> p;

    void reset(CIMType ty, bool arr) {
        type = ty;
        isArray = arr;
        isNull = false;
        u.clear();
        s.clear();
        r.clear();
        t.clear();
        p.clear();
    }
    size_t count() const {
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

CIMValue::CIMValue() : _rep(new Rep) {}
CIMValue::CIMValue(const CIMValue& o) : _rep(new Rep(*o._rep)) {}
CIMValue::CIMValue(CIMValue&& o) noexcept : _rep(std::move(o._rep)) {}
CIMValue& CIMValue::operator=(const CIMValue& o) {
    if (this != &o) _rep.reset(new Rep(*o._rep));
    return *this;
}
CIMValue& CIMValue::operator=(CIMValue&& o) noexcept {
    _rep = std::move(o._rep);
    return *this;
}
CIMValue::~CIMValue() = default;

#define OM_CIM_SCALAR_U(T, TY) \
    CIMValue::CIMValue(T x) : _rep(new Rep) { _rep->reset(TY, false); _rep->u.push_back(static_cast<Uint64>(x)); }
#define OM_CIM_SCALAR_S(T, TY) \
    CIMValue::CIMValue(T x) : _rep(new Rep) { _rep->reset(TY, false); _rep->s.push_back(static_cast<Sint64>(x)); }
#define OM_CIM_SCALAR_R(T, TY) \
    CIMValue::CIMValue(T x) : _rep(new Rep) { _rep->reset(TY, false); _rep->r.push_back(static_cast<Real64>(x)); }
#define OM_CIM_ARRAY_U(T, TY)                                                        \
    CIMValue::CIMValue(const Array<T>& x) : _rep(new Rep) {                          \
        _rep->reset(TY, true);                                                       \
        for (Uint32 i = 0; i < x.size(); ++i) _rep->u.push_back(static_cast<Uint64>(x[i])); \
    }
#define OM_CIM_ARRAY_S(T, TY)                                                        \
    CIMValue::CIMValue(const Array<T>& x) : _rep(new Rep) {                          \
        _rep->reset(TY, true);                                                       \
        for (Uint32 i = 0; i < x.size(); ++i) _rep->s.push_back(static_cast<Sint64>(x[i])); \
    }
#define OM_CIM_ARRAY_R(T, TY)                                                        \
    CIMValue::CIMValue(const Array<T>& x) : _rep(new Rep) {                          \
        _rep->reset(TY, true);                                                       \
        for (Uint32 i = 0; i < x.size(); ++i) _rep->r.push_back(static_cast<Real64>(x[i])); \
    }

OM_CIM_SCALAR_U(Boolean, CIMTYPE_BOOLEAN)
OM_CIM_SCALAR_U(Uint8, CIMTYPE_UINT8)
OM_CIM_SCALAR_U(Uint16, CIMTYPE_UINT16)
OM_CIM_SCALAR_U(Uint32, CIMTYPE_UINT32)
OM_CIM_SCALAR_U(Uint64, CIMTYPE_UINT64)
OM_CIM_SCALAR_S(Sint8, CIMTYPE_SINT8)
OM_CIM_SCALAR_S(Sint16, CIMTYPE_SINT16)
OM_CIM_SCALAR_S(Sint32, CIMTYPE_SINT32)
OM_CIM_SCALAR_S(Sint64, CIMTYPE_SINT64)
OM_CIM_SCALAR_R(Real32, CIMTYPE_REAL32)
OM_CIM_SCALAR_R(Real64, CIMTYPE_REAL64)
OM_CIM_ARRAY_U(Boolean, CIMTYPE_BOOLEAN)
OM_CIM_ARRAY_U(Uint8, CIMTYPE_UINT8)
OM_CIM_ARRAY_U(Uint16, CIMTYPE_UINT16)
OM_CIM_ARRAY_U(Uint32, CIMTYPE_UINT32)
OM_CIM_ARRAY_U(Uint64, CIMTYPE_UINT64)
OM_CIM_ARRAY_S(Sint8, CIMTYPE_SINT8)
OM_CIM_ARRAY_S(Sint16, CIMTYPE_SINT16)
OM_CIM_ARRAY_S(Sint32, CIMTYPE_SINT32)
OM_CIM_ARRAY_S(Sint64, CIMTYPE_SINT64)
OM_CIM_ARRAY_R(Real32, CIMTYPE_REAL32)
OM_CIM_ARRAY_R(Real64, CIMTYPE_REAL64)

CIMValue::CIMValue(const String& x) : _rep(new Rep) {
    _rep->reset(CIMTYPE_STRING, false);
    _rep->t.push_back(x);
}
CIMValue::CIMValue(const char* x) : CIMValue(String(x)) {}
CIMValue::CIMValue(const CIMObjectPath& x) : _rep(new Rep) {
    _rep->reset(CIMTYPE_REFERENCE, false);
    _rep->p.push_back(x);
}
CIMValue::CIMValue(const Array<String>& x) : _rep(new Rep) {
    _rep->reset(CIMTYPE_STRING, true);
    _rep->t.assign(x.begin(), x.end());
}
CIMValue::CIMValue(const Array<CIMObjectPath>& x) : _rep(new Rep) {
    _rep->reset(CIMTYPE_REFERENCE, true);
    _rep->p.assign(x.begin(), x.end());
}
CIMValue::CIMValue(CIMType type, Boolean isArray, Uint32 arraySize) : _rep(new Rep) {
    setNullValue(type, isArray, arraySize);
}

CIMType CIMValue::getType() const { return _rep->type; }
Boolean CIMValue::isArray() const { return _rep->isArray; }
Boolean CIMValue::isNull() const { return _rep->isNull; }
Uint32 CIMValue::getArraySize() const {
    if (_rep->isNull) return 0;
    return _rep->isArray ? static_cast<Uint32>(_rep->count()) : 1;
}

void CIMValue::setNullValue(CIMType type, Boolean isArray, Uint32) {
    _rep->reset(type, isArray);
    _rep->isNull = true;
}

namespace {
[[noreturn]] void mismatch(CIMType have, bool haveArray, const char* want, bool wantArray) {
    std::string m = std::string("type mismatch: value is ") + cimTypeToString(have) + (haveArray ? "[]" : "") +
                    ", requested " + want + (wantArray ? "[]" : "");
    throw TypeMismatchException(String(m));
}
}  // namespace

#define OM_CIM_GET_U(T, TY)                                                              \
    void CIMValue::get(T& x) const {                                                     \
        if (_rep->type != TY || _rep->isArray) mismatch(_rep->type, _rep->isArray, cimTypeToString(TY), false); \
        if (!_rep->isNull) x = static_cast<T>(_rep->u[0]);                               \
    }                                                                                    \
    void CIMValue::get(Array<T>& x) const {                                              \
        if (_rep->type != TY || !_rep->isArray) mismatch(_rep->type, _rep->isArray, cimTypeToString(TY), true); \
        if (_rep->isNull) return;                                                        \
        Array<T> r;                                                                      \
        for (Uint64 v : _rep->u) r.append(static_cast<T>(v));                            \
        x = r;                                                                           \
    }
#define OM_CIM_GET_S(T, TY)                                                              \
    void CIMValue::get(T& x) const {                                                     \
        if (_rep->type != TY || _rep->isArray) mismatch(_rep->type, _rep->isArray, cimTypeToString(TY), false); \
        if (!_rep->isNull) x = static_cast<T>(_rep->s[0]);                               \
    }                                                                                    \
    void CIMValue::get(Array<T>& x) const {                                              \
        if (_rep->type != TY || !_rep->isArray) mismatch(_rep->type, _rep->isArray, cimTypeToString(TY), true); \
        if (_rep->isNull) return;                                                        \
        Array<T> r;                                                                      \
        for (Sint64 v : _rep->s) r.append(static_cast<T>(v));                            \
        x = r;                                                                           \
    }
#define OM_CIM_GET_R(T, TY)                                                              \
    void CIMValue::get(T& x) const {                                                     \
        if (_rep->type != TY || _rep->isArray) mismatch(_rep->type, _rep->isArray, cimTypeToString(TY), false); \
        if (!_rep->isNull) x = static_cast<T>(_rep->r[0]);                               \
    }                                                                                    \
    void CIMValue::get(Array<T>& x) const {                                              \
        if (_rep->type != TY || !_rep->isArray) mismatch(_rep->type, _rep->isArray, cimTypeToString(TY), true); \
        if (_rep->isNull) return;                                                        \
        Array<T> r;                                                                      \
        for (Real64 v : _rep->r) r.append(static_cast<T>(v));                            \
        x = r;                                                                           \
    }

OM_CIM_GET_U(Boolean, CIMTYPE_BOOLEAN)
OM_CIM_GET_U(Uint8, CIMTYPE_UINT8)
OM_CIM_GET_U(Uint16, CIMTYPE_UINT16)
OM_CIM_GET_U(Uint32, CIMTYPE_UINT32)
OM_CIM_GET_U(Uint64, CIMTYPE_UINT64)
OM_CIM_GET_S(Sint8, CIMTYPE_SINT8)
OM_CIM_GET_S(Sint16, CIMTYPE_SINT16)
OM_CIM_GET_S(Sint32, CIMTYPE_SINT32)
OM_CIM_GET_S(Sint64, CIMTYPE_SINT64)
OM_CIM_GET_R(Real32, CIMTYPE_REAL32)
OM_CIM_GET_R(Real64, CIMTYPE_REAL64)

void CIMValue::get(String& x) const {
    if (categoryOf(_rep->type) != Cat::T || _rep->isArray) mismatch(_rep->type, _rep->isArray, "string", false);
    if (!_rep->isNull) x = _rep->t[0];
}
void CIMValue::get(Array<String>& x) const {
    if (categoryOf(_rep->type) != Cat::T || !_rep->isArray) mismatch(_rep->type, _rep->isArray, "string", true);
    if (!_rep->isNull) x = Array<String>(_rep->t);
}
void CIMValue::get(CIMObjectPath& x) const {
    if (_rep->type != CIMTYPE_REFERENCE || _rep->isArray) mismatch(_rep->type, _rep->isArray, "reference", false);
    if (!_rep->isNull) x = _rep->p[0];
}
void CIMValue::get(Array<CIMObjectPath>& x) const {
    if (_rep->type != CIMTYPE_REFERENCE || !_rep->isArray) mismatch(_rep->type, _rep->isArray, "reference", true);
    if (!_rep->isNull) x = Array<CIMObjectPath>(_rep->p);
}

String CIMValue::elementText(Uint32 i) const {
    if (_rep->isNull || i >= _rep->count()) throw IndexOutOfBoundsException();
    switch (categoryOf(_rep->type)) {
    case Cat::U:
        if (_rep->type == CIMTYPE_BOOLEAN) return _rep->u[i] ? "TRUE" : "FALSE";
        return String(std::to_string(_rep->u[i]));
    case Cat::S: return String(std::to_string(_rep->s[i]));
    case Cat::R: return String(realText(_rep->type, _rep->r[i]));
    case Cat::T: return _rep->t[i];
    case Cat::P: return _rep->p[i].toString();
    }
    return String();
}

CIMObjectPath CIMValue::getReference(Uint32 i) const {
    if (_rep->type != CIMTYPE_REFERENCE) mismatch(_rep->type, _rep->isArray, "reference", _rep->isArray);
    if (_rep->isNull || i >= _rep->p.size()) throw IndexOutOfBoundsException();
    return _rep->p[i];
}

String CIMValue::toString() const {
    if (_rep->isNull) return String();
    std::string r;
    size_t n = _rep->count();
    for (size_t i = 0; i < n; ++i) {
        if (i) r += ',';
        r += elementText(static_cast<Uint32>(i)).str();
    }
    return String(std::move(r));
}

namespace {
bool parseOne(CIMType type, const std::string& raw, CIMValue::Rep& rep) {
    switch (categoryOf(type)) {
    case Cat::U: {
        std::string t = trim(raw);
        if (type == CIMTYPE_BOOLEAN) {
            if (String::equalNoCase(String(t), "true")) rep.u.push_back(1);
            else if (String::equalNoCase(String(t), "false")) rep.u.push_back(0);
            else return false;
            return true;
        }
        Uint64 v;
        if (!parseUnsigned(t, v) || v > umax(type)) return false;
        rep.u.push_back(v);
        return true;
    }
    case Cat::S: {
        std::string t = trim(raw);
        Sint64 v, lo, hi;
        if (!parseSigned(t, v)) return false;
        srange(type, lo, hi);
        if (v < lo || v > hi) return false;
        rep.s.push_back(v);
        return true;
    }
    case Cat::R: {
        std::string t = trim(raw);
        if (t.empty()) return false;
        if (t == "NaN") { rep.r.push_back(std::numeric_limits<Real64>::quiet_NaN()); return true; }
        if (t == "INF") { rep.r.push_back(std::numeric_limits<Real64>::infinity()); return true; }
        if (t == "-INF") { rep.r.push_back(-std::numeric_limits<Real64>::infinity()); return true; }
        char* end = nullptr;
        errno = 0;
        double d = std::strtod(t.c_str(), &end);
        if (!end || *end != '\0' || errno == ERANGE) return false;
        if (std::isnan(d) || std::isinf(d)) return false;
        if (type == CIMTYPE_REAL32) {
            if (std::fabs(d) > std::numeric_limits<Real32>::max()) return false;
            d = static_cast<Real64>(static_cast<Real32>(d));
        }
        rep.r.push_back(d);
        return true;
    }
    case Cat::T: rep.t.push_back(String(raw)); return true;
    case Cat::P:
        try {
            rep.p.push_back(CIMObjectPath(String(raw)));
            return true;
        } catch (const Exception&) {
            return false;
        }
    }
    return false;
}
}  // namespace

bool CIMValue::parseElement(CIMType type, const String& text, CIMValue& out) {
    CIMValue v;
    v._rep->reset(type, false);
    if (!parseOne(type, text.str(), *v._rep)) return false;
    out = std::move(v);
    return true;
}

bool CIMValue::parseArray(CIMType type, const Array<String>& texts, CIMValue& out) {
    CIMValue v;
    v._rep->reset(type, true);
    for (const String& t : texts)
        if (!parseOne(type, t.str(), *v._rep)) return false;
    out = std::move(v);
    return true;
}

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

bool CIMValue::equal(const CIMValue& o) const {
    const Rep& a = *_rep;
    const Rep& b = *o._rep;
    if (a.type != b.type || a.isArray != b.isArray || a.isNull != b.isNull) return false;
    if (a.isNull) return true;
    if (a.u != b.u || a.s != b.s || a.t != b.t || a.p != b.p) return false;
    if (a.r.size() != b.r.size()) return false;
    for (size_t i = 0; i < a.r.size(); ++i)
        if (!(a.r[i] == b.r[i] || (std::isnan(a.r[i]) && std::isnan(b.r[i])))) return false;
    return true;
}

// ---------------------------------------------------------------- flavors, qualifiers, properties, instances

String CIMFlavor::toString() const {
    static const struct { Uint32 bit; const char* name; } names[] = {
        {OVERRIDABLE, "OVERRIDABLE"}, {TOSUBCLASS, "TOSUBCLASS"}, {TOINSTANCE, "TOINSTANCE"},
        {TRANSLATABLE, "TRANSLATABLE"}, {DISABLEOVERRIDE, "DISABLEOVERRIDE"}, {RESTRICTED, "RESTRICTED"}};
    std::string r;
    for (const auto& n : names) {
        if (_bits & n.bit) {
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

Uint32 CIMProperty::findQualifier(const CIMName& name) const {
    for (Uint32 i = 0; i < _qualifiers.size(); ++i)
        if (_qualifiers[i].getName() == name) return i;
    return PEG_NOT_FOUND;
}

bool operator==(const CIMProperty& a, const CIMProperty& b) {
    return a._name == b._name && a._value == b._value && a._arraySize == b._arraySize && a._refClass == b._refClass &&
           a._classOrigin == b._classOrigin && a._propagated == b._propagated && a._qualifiers == b._qualifiers;
}

Uint32 CIMInstance::findProperty(const CIMName& name) const {
    for (Uint32 i = 0; i < _properties.size(); ++i)
        if (_properties[i].getName().getString() == name.getString()) return i;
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
