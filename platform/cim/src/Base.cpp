/*
 * Implements the byte string of the library, the texts of its exceptions and the wording of CIM
 * status codes. String wraps a std::string and translates between its size_t positions and the
 * Uint32 positions of the public interface. Case-insensitive work goes through one ASCII folding
 * helper, so equality, ordering and lower-casing agree with each other. The exception constructors
 * build their whole message before the base class is initialised, and CIMException falls back on
 * the status code table when it gets no message.
 */
#include <cim/Base.h>

#include <cctype>
#include <cstring>

#include "Text.h"

namespace Pegasus {

const String String::EMPTY;

// A start equal to the length is still valid: in "abc", searching for "c" from 0 gives 2, and for
// empty text from 3 gives 3, while a start of 4 gives PEG_NOT_FOUND.
Uint32 String::find(const String& text, Uint32 pos) const {
    if (pos > _s.size()) return PEG_NOT_FOUND;
    size_t p = _s.find(text._s, pos);
    return p == std::string::npos ? PEG_NOT_FOUND : static_cast<Uint32>(p);
}

// npos is mapped explicitly and not just cast, so the result does not depend on how wide size_t
// is.
Uint32 String::find(char c) const {
    size_t p = _s.find(c);
    return p == std::string::npos ? PEG_NOT_FOUND : static_cast<Uint32>(p);
}

// An index equal to the length gives an empty string; only a larger one throws. The length is cut
// at the end, so (2, 10) on "abcd" gives "cd", and PEG_NOT_FOUND as length means the whole rest.
String String::subString(Uint32 index, Uint32 length) const {
    if (index > _s.size()) throw IndexOutOfBoundsException();
    return String(_s.substr(index, length == PEG_NOT_FOUND ? std::string::npos : length));
}

// The index equal to the length throws too, so the terminating NUL cannot be read through this
// operator.
char String::operator[](Uint32 i) const {
    if (i >= _s.size()) throw IndexOutOfBoundsException();
    return _s[i];
}

// Folds A to Z only and ignores the locale; bytes of multi-byte UTF-8 characters come back
// unchanged.
static inline unsigned char lowerAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool String::equalNoCase(const String& a, const String& b) {
    if (a._s.size() != b._s.size()) return false;
    for (size_t i = 0; i < a._s.size(); ++i)
        if (lowerAscii(static_cast<unsigned char>(a._s[i])) != lowerAscii(static_cast<unsigned char>(b._s[i])))
            return false;
    return true;
}

// Compares folded bytes as unsigned, so bytes from 0x80 up sort after ASCII. When one string is a
// prefix of the other the shorter comes first: "ab" against "ABC" gives -1. The result is 0
// exactly when equalNoCase is true.
int String::compareNoCase(const String& a, const String& b) {
    size_t n = std::min(a._s.size(), b._s.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = lowerAscii(static_cast<unsigned char>(a._s[i]));
        unsigned char y = lowerAscii(static_cast<unsigned char>(b._s[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a._s.size() == b._s.size()) return 0;
    return a._s.size() < b._s.size() ? -1 : 1;
}

String String::toLower() const {
    std::string r(_s);
    for (char& c : r) c = static_cast<char>(lowerAscii(static_cast<unsigned char>(c)));
    return String(std::move(r));
}

// Code 404 with reason "Not Found" and detail "x" gives "HTTP Error (404 Not Found): x"; with both
// texts empty only "HTTP Error (404)" remains.
static String httpMessage(Uint32 code, const String& reason, const String& detail) {
    std::string m = "HTTP Error (" + std::to_string(code);
    if (!reason.empty()) m += " " + reason.str();
    m += ")";
    if (!detail.empty()) m += ": " + detail.str();
    return String(m);
}

// Reason and detail pass through text::printable, with limits of 128 and 512, before they enter
// the message. The detail lives on only in the message, whereas the reason is also kept as a
// field.
CIMClientHTTPErrorException::CIMClientHTTPErrorException(Uint32 code, const String& reason, const String& detail)
    : Exception(httpMessage(code, String(text::printable(reason.str(), 128)), String(text::printable(detail.str(), 512)))),
      _code(code),
      _reason(text::printable(reason.str(), 128)) {}

// The switch has no default on purpose of flow: a value without a case drops out of it and reaches
// the generic text below.
String cimStatusCodeToString(CIMStatusCode code) {
    switch (code) {
    case CIM_ERR_SUCCESS: return "CIM_ERR_SUCCESS: Successful";
    case CIM_ERR_FAILED: return "CIM_ERR_FAILED: A general error occurred that is not covered by a more specific error code";
    case CIM_ERR_ACCESS_DENIED: return "CIM_ERR_ACCESS_DENIED: Access to a CIM resource was not available to the client";
    case CIM_ERR_INVALID_NAMESPACE: return "CIM_ERR_INVALID_NAMESPACE: The target namespace does not exist";
    case CIM_ERR_INVALID_PARAMETER: return "CIM_ERR_INVALID_PARAMETER: One or more parameter values passed to the method were invalid";
    case CIM_ERR_INVALID_CLASS: return "CIM_ERR_INVALID_CLASS: The specified class does not exist";
    case CIM_ERR_NOT_FOUND: return "CIM_ERR_NOT_FOUND: The requested object could not be found";
    case CIM_ERR_NOT_SUPPORTED: return "CIM_ERR_NOT_SUPPORTED: The requested operation is not supported";
    case CIM_ERR_CLASS_HAS_CHILDREN: return "CIM_ERR_CLASS_HAS_CHILDREN: Operation cannot be carried out on this class since it has subclasses";
    case CIM_ERR_CLASS_HAS_INSTANCES: return "CIM_ERR_CLASS_HAS_INSTANCES: Operation cannot be carried out on this class since it has instances";
    case CIM_ERR_INVALID_SUPERCLASS: return "CIM_ERR_INVALID_SUPERCLASS: Operation cannot be carried out since the specified superclass does not exist";
    case CIM_ERR_ALREADY_EXISTS: return "CIM_ERR_ALREADY_EXISTS: Operation cannot be carried out because an object already exists";
    case CIM_ERR_NO_SUCH_PROPERTY: return "CIM_ERR_NO_SUCH_PROPERTY: The specified property does not exist";
    case CIM_ERR_TYPE_MISMATCH: return "CIM_ERR_TYPE_MISMATCH: The value supplied is incompatible with the type";
    case CIM_ERR_QUERY_LANGUAGE_NOT_SUPPORTED: return "CIM_ERR_QUERY_LANGUAGE_NOT_SUPPORTED: The query language is not recognized or supported";
    case CIM_ERR_INVALID_QUERY: return "CIM_ERR_INVALID_QUERY: The query is not valid for the specified query language";
    case CIM_ERR_METHOD_NOT_AVAILABLE: return "CIM_ERR_METHOD_NOT_AVAILABLE: The extrinsic method could not be executed";
    case CIM_ERR_METHOD_NOT_FOUND: return "CIM_ERR_METHOD_NOT_FOUND: The specified extrinsic method does not exist";
    case CIM_ERR_NAMESPACE_NOT_EMPTY: return "CIM_ERR_NAMESPACE_NOT_EMPTY: The namespace is not empty";
    case CIM_ERR_INVALID_ENUMERATION_CONTEXT: return "CIM_ERR_INVALID_ENUMERATION_CONTEXT: The enumeration context is invalid";
    case CIM_ERR_INVALID_OPERATION_TIMEOUT: return "CIM_ERR_INVALID_OPERATION_TIMEOUT: The operation time-out value is not supported";
    case CIM_ERR_PULL_HAS_BEEN_ABANDONED: return "CIM_ERR_PULL_HAS_BEEN_ABANDONED: The pull operation has been abandoned";
    case CIM_ERR_PULL_CANNOT_BE_ABANDONED: return "CIM_ERR_PULL_CANNOT_BE_ABANDONED: The pull operation cannot be abandoned";
    case CIM_ERR_FILTERED_ENUMERATION_NOT_SUPPORTED: return "CIM_ERR_FILTERED_ENUMERATION_NOT_SUPPORTED: Filtered enumerations are not supported";
    case CIM_ERR_CONTINUATION_ON_ERROR_NOT_SUPPORTED: return "CIM_ERR_CONTINUATION_ON_ERROR_NOT_SUPPORTED: Continuation on error is not supported";
    case CIM_ERR_SERVER_LIMITS_EXCEEDED: return "CIM_ERR_SERVER_LIMITS_EXCEEDED: The server limits were exceeded";
    case CIM_ERR_SERVER_IS_SHUTTING_DOWN: return "CIM_ERR_SERVER_IS_SHUTTING_DOWN: The server is shutting down";
    }
    // A code of 200, for instance, gives "CIM_ERR_200: Unknown status code", so the number is not
    // lost.
    return String("CIM_ERR_" + std::to_string(static_cast<Uint32>(code)) + ": Unknown status code");
}

// A given message replaces the table text entirely; the code stays available as a field either
// way.
CIMException::CIMException(CIMStatusCode code, const String& message)
    : Exception(message.empty() ? cimStatusCodeToString(code) : message), _code(code) {}

}  // namespace Pegasus
