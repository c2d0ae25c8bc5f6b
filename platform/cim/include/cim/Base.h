// Basic types of the CIM client library: scalar typedefs, String, Array,
// the exception hierarchy and the CIM status codes.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace Pegasus {

typedef bool Boolean;
typedef uint8_t Uint8;
typedef int8_t Sint8;
typedef uint16_t Uint16;
typedef int16_t Sint16;
typedef uint32_t Uint32;
typedef int32_t Sint32;
typedef uint64_t Uint64;
typedef int64_t Sint64;
typedef float Real32;
typedef double Real64;

// Result of the find operations when nothing matches.
constexpr Uint32 PEG_NOT_FOUND = static_cast<Uint32>(-1);

// NUL-terminated view of a String; converts to const char* for C interfaces
// (printf-style logging) and to std::string.
class CString {
public:
    explicit CString(std::string s) : _s(std::move(s)) {}
    operator const char*() const { return _s.c_str(); }
    const char* c_str() const { return _s.c_str(); }
    operator std::string() const { return _s; }
    const std::string& str() const { return _s; }

private:
    std::string _s;
};

// Text as the CIM API passes it around: a UTF-8 byte string.
class String {
public:
    static const String EMPTY;

    String() = default;
    String(const char* s) : _s(s ? s : "") {}
    String(const char* s, size_t n) : _s(s ? std::string(s, n) : std::string()) {}
    String(const std::string& s) : _s(s) {}
    String(std::string&& s) : _s(std::move(s)) {}

    Uint32 size() const { return static_cast<Uint32>(_s.size()); }
    bool empty() const { return _s.empty(); }
    void clear() { _s.clear(); }

    // Index of the first occurrence of text at or after pos, or PEG_NOT_FOUND.
    Uint32 find(const String& text, Uint32 pos = 0) const;
    Uint32 find(char c) const;
    String subString(Uint32 index, Uint32 length = PEG_NOT_FOUND) const;
    String& append(const String& s) { _s += s._s; return *this; }
    String& append(char c) { _s += c; return *this; }

    // Bounds-checked character access (IndexOutOfBoundsException).
    char operator[](Uint32 i) const;

    CString getCString() const { return CString(_s); }
    const std::string& str() const { return _s; }
    const char* c_str() const { return _s.c_str(); }

    static bool equal(const String& a, const String& b) { return a._s == b._s; }
    static bool equalNoCase(const String& a, const String& b);
    static int compareNoCase(const String& a, const String& b);
    // A lower-case copy (ASCII letters); the string itself is unchanged.
    [[nodiscard]] String toLower() const;

    String& operator+=(const String& s) { _s += s._s; return *this; }
    friend String operator+(const String& a, const String& b) { return String(a._s + b._s); }
    friend bool operator==(const String& a, const String& b) { return a._s == b._s; }
    friend bool operator!=(const String& a, const String& b) { return a._s != b._s; }
    friend bool operator<(const String& a, const String& b) { return a._s < b._s; }
    friend bool operator==(const String& a, const char* b) { return a._s == (b ? b : ""); }
    friend bool operator!=(const String& a, const char* b) { return !(a == b); }
    friend std::ostream& operator<<(std::ostream& os, const String& s) { return os << s._s; }

private:
    std::string _s;
};

// Base of every exception the CIM library throws.
class Exception : public std::exception {
public:
    explicit Exception(const String& message) : _message(message) {}
    virtual ~Exception() = default;
    const String& getMessage() const { return _message; }
    const char* what() const noexcept override { return _message.c_str(); }

protected:
    String _message;
};

// Array index or property index out of range.
class IndexOutOfBoundsException : public Exception {
public:
    IndexOutOfBoundsException() : Exception("index out of bounds") {}
    explicit IndexOutOfBoundsException(const String& m) : Exception(m) {}
};

// CIMValue::get with a type that is not the value's type.
class TypeMismatchException : public Exception {
public:
    TypeMismatchException() : Exception("type mismatch") {}
    explicit TypeMismatchException(const String& m) : Exception(m) {}
};

// Object-path text that does not parse; the message always holds "malformed".
class MalformedObjectNameException : public Exception {
public:
    explicit MalformedObjectNameException(const String& text)
        : Exception("malformed object name: " + text) {}
};

// A value given to the API that it cannot accept (bad name, bad number text).
class InvalidNameException : public Exception {
public:
    explicit InvalidNameException(const String& m) : Exception("invalid CIM name: " + m) {}
};

// A CIM-XML message (response on the client, request on the provider) that is
// not well-formed XML or not the structure the operation expects.
class CIMXmlParseException : public Exception {
public:
    explicit CIMXmlParseException(const String& m) : Exception("Invalid CIM-XML message: " + m) {}
};

// Client could not reach the CIM server. TCP refusals and unreachable hosts
// carry "Connection failed"; TLS and certificate failures do not.
class CannotConnectException : public Exception {
public:
    explicit CannotConnectException(const String& m) : Exception(m) {}
};

class AlreadyConnectedException : public Exception {
public:
    AlreadyConnectedException() : Exception("already connected") {}
};

class NotConnectedException : public Exception {
public:
    NotConnectedException() : Exception("not connected") {}
};

// No answer within the client time-out; message holds "timed out", never "HTTP".
class ConnectionTimeoutException : public Exception {
public:
    explicit ConnectionTimeoutException(const String& m) : Exception(m) {}
};

// HTTP status other than 200: "HTTP Error (401 Unauthorized)". The reason
// phrase comes from the server: control characters and bytes that are not
// UTF-8 are shown as '?', and it is cut after 128 bytes.
class CIMClientHTTPErrorException : public Exception {
public:
    CIMClientHTTPErrorException(Uint32 code, const String& reason, const String& detail = String());
    Uint32 getCode() const { return _code; }
    const String& getReasonPhrase() const { return _reason; }

private:
    Uint32 _code;
    String _reason;
};

// The transport failed after the connection was made (reset, truncated body,
// wrong content type). Holds neither "HTTP" nor "timed out".
class CIMClientResponseException : public Exception {
public:
    explicit CIMClientResponseException(const String& m) : Exception(m) {}
};

// CIM status codes. The type is fixed (32 bits) so that any code a server
// sends, known here or not, is a valid value and keeps its number.
enum CIMStatusCode : Uint32 {
    CIM_ERR_SUCCESS = 0,
    CIM_ERR_FAILED = 1,
    CIM_ERR_ACCESS_DENIED = 2,
    CIM_ERR_INVALID_NAMESPACE = 3,
    CIM_ERR_INVALID_PARAMETER = 4,
    CIM_ERR_INVALID_CLASS = 5,
    CIM_ERR_NOT_FOUND = 6,
    CIM_ERR_NOT_SUPPORTED = 7,
    CIM_ERR_CLASS_HAS_CHILDREN = 8,
    CIM_ERR_CLASS_HAS_INSTANCES = 9,
    CIM_ERR_INVALID_SUPERCLASS = 10,
    CIM_ERR_ALREADY_EXISTS = 11,
    CIM_ERR_NO_SUCH_PROPERTY = 12,
    CIM_ERR_TYPE_MISMATCH = 13,
    CIM_ERR_QUERY_LANGUAGE_NOT_SUPPORTED = 14,
    CIM_ERR_INVALID_QUERY = 15,
    CIM_ERR_METHOD_NOT_AVAILABLE = 16,
    CIM_ERR_METHOD_NOT_FOUND = 17,
    CIM_ERR_NAMESPACE_NOT_EMPTY = 20,
    CIM_ERR_INVALID_ENUMERATION_CONTEXT = 21,
    CIM_ERR_INVALID_OPERATION_TIMEOUT = 22,
    CIM_ERR_PULL_HAS_BEEN_ABANDONED = 23,
    CIM_ERR_PULL_CANNOT_BE_ABANDONED = 24,
    CIM_ERR_FILTERED_ENUMERATION_NOT_SUPPORTED = 25,
    CIM_ERR_CONTINUATION_ON_ERROR_NOT_SUPPORTED = 26,
    CIM_ERR_SERVER_LIMITS_EXCEEDED = 27,
    CIM_ERR_SERVER_IS_SHUTTING_DOWN = 28
};

// "CIM_ERR_NOT_FOUND: The requested object could not be found"; unknown codes
// give "CIM_ERR_<n>: Unknown status code".
String cimStatusCodeToString(CIMStatusCode code);

// A CIM ERROR from the server; the message is the server's description (or
// the status text when the server gave none).
class CIMException : public Exception {
public:
    CIMException(CIMStatusCode code, const String& message = String());
    CIMStatusCode getCode() const { return _code; }

private:
    CIMStatusCode _code;
};

// Vector with the bounds-checked access the CIM API promises.
template <class T>
class Array {
public:
    typedef T value_type;
    typedef typename std::vector<T>::const_iterator const_iterator;
    typedef typename std::vector<T>::iterator iterator;

    Array() = default;
    Array(std::initializer_list<T> l) : _v(l) {}
    explicit Array(std::vector<T> v) : _v(std::move(v)) {}
    Array(Uint32 n, const T& x) : _v(n, x) {}

    Uint32 size() const { return static_cast<Uint32>(_v.size()); }
    void append(const T& x) { _v.push_back(x); }
    void append(T&& x) { _v.push_back(std::move(x)); }
    void appendArray(const Array<T>& a) { _v.insert(_v.end(), a._v.begin(), a._v.end()); }
    void clear() { _v.clear(); }
    void reserveCapacity(Uint32 n) { _v.reserve(n); }
    void remove(Uint32 i) { check(i); _v.erase(_v.begin() + i); }
    void insert(Uint32 i, const T& x) {
        if (i > _v.size()) throw IndexOutOfBoundsException();
        _v.insert(_v.begin() + i, x);
    }

    T& operator[](Uint32 i) { check(i); return _v[i]; }
    const T& operator[](Uint32 i) const { check(i); return _v[i]; }

    iterator begin() { return _v.begin(); }
    iterator end() { return _v.end(); }
    const_iterator begin() const { return _v.begin(); }
    const_iterator end() const { return _v.end(); }
    const std::vector<T>& vec() const { return _v; }
    std::vector<T>& vec() { return _v; }

    friend bool operator==(const Array& a, const Array& b) { return a._v == b._v; }
    friend bool operator!=(const Array& a, const Array& b) { return a._v != b._v; }

private:
    void check(Uint32 i) const {
        if (i >= _v.size()) throw IndexOutOfBoundsException();
    }
    std::vector<T> _v;
};

// Boolean arrays hold real bool elements (not std::vector<bool> proxies), so
// that operator[] can hand out references like every other Array.
template <>
class Array<bool> {
public:
    typedef bool value_type;

    Array() = default;
    Array(std::initializer_list<bool> l) { for (bool b : l) _v.push_back(Elem{b}); }
    Array(Uint32 n, bool x) : _v(n, Elem{x}) {}

    Uint32 size() const { return static_cast<Uint32>(_v.size()); }
    void append(bool x) { _v.push_back(Elem{x}); }
    void appendArray(const Array<bool>& a) { _v.insert(_v.end(), a._v.begin(), a._v.end()); }
    void clear() { _v.clear(); }
    void reserveCapacity(Uint32 n) { _v.reserve(n); }
    void remove(Uint32 i) { check(i); _v.erase(_v.begin() + i); }

    bool& operator[](Uint32 i) { check(i); return _v[i].b; }
    const bool& operator[](Uint32 i) const { check(i); return _v[i].b; }

    friend bool operator==(const Array& a, const Array& b) {
        if (a._v.size() != b._v.size()) return false;
        for (size_t i = 0; i < a._v.size(); ++i)
            if (a._v[i].b != b._v[i].b) return false;
        return true;
    }
    friend bool operator!=(const Array& a, const Array& b) { return !(a == b); }

private:
    struct Elem { bool b; };
    void check(Uint32 i) const {
        if (i >= _v.size()) throw IndexOutOfBoundsException();
    }
    std::vector<Elem> _v;
};

}  // namespace Pegasus
