// CIM-XML (DSP0200/DSP0201) codec for the operations the library speaks, in
// both directions: the client encodes requests and decodes responses, the
// simulated provider decodes requests and encodes responses.
#pragma once

#include <cim/Model.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Pegasus {
namespace CimXml {

enum class Operation {
    GetInstance,
    EnumerateInstances,
    EnumerateInstanceNames,
    Associators,
    AssociatorNames,
    References,
    ReferenceNames,
    ModifyInstance,
    DeleteInstance,
    InvokeMethod,  // extrinsic METHODCALL
    GetClass       // provider side: general-purpose clients fetch a class before calling its methods
};

// Intrinsic method name ("GetInstance", …); "" for InvokeMethod.
const char* operationName(Operation op);
// Intrinsic operation by name (case-insensitive); false when not in the subset.
bool operationFromName(const String& name, Operation& op);

// Limits on what the decoders accept from the other side.
constexpr size_t kMaxMessageBytes = 128u * 1024u * 1024u;
constexpr unsigned kMaxPathDepth = 16;  // references nested inside key bindings

// One request. Optional intrinsic parameters that are unset are left out of
// the message; a provider sees which ones the client sent.
struct Request {
    Operation op = Operation::GetInstance;
    String messageId = "1001";
    CIMNamespaceName nameSpace;

    // InstanceName (GetInstance, DeleteInstance), ObjectName (associations),
    // or the target of an extrinsic method (instance, or class when it has no
    // keys).
    CIMObjectPath objectName;
    // ClassName (EnumerateInstances, EnumerateInstanceNames, GetClass).
    CIMName className;

    std::optional<bool> localOnly;
    std::optional<bool> deepInheritance;
    std::optional<bool> includeQualifiers;
    std::optional<bool> includeClassOrigin;
    CIMPropertyList propertyList;  // null: parameter not sent

    // Association filters; a null name or empty role is not sent.
    CIMName assocClass;
    CIMName resultClass;
    String role;
    String resultRole;

    CIMInstance modifiedInstance;  // ModifyInstance; its path is the INSTANCENAME

    // Extrinsic method. On the provider side objectName then holds the class
    // and keys only; the namespace of the LOCALINSTANCEPATH/LOCALCLASSPATH
    // is in nameSpace.
    CIMName methodName;
    Array<CIMParamValue> inParameters;

    // CIMMethod header / IMETHODCALL or METHODCALL name.
    String wireMethodName() const;
};

// One response. isError selects the ERROR form.
struct Response {
    Operation op = Operation::GetInstance;
    String methodName;  // wire name of the method answered ("" = the intrinsic name)
    String messageId = "1001";
    // Encoder only: host and namespace written into full paths (OBJECTPATH,
    // VALUE.OBJECTWITHPATH) whose own host or namespace is empty.
    String host = "localhost";
    CIMNamespaceName nameSpace;

    bool isError = false;
    CIMStatusCode errorCode = CIM_ERR_FAILED;
    String errorDescription;

    Array<CIMInstance> instances;  // GetInstance (one), EnumerateInstances (with INSTANCENAME paths)
    Array<CIMObjectPath> names;    // EnumerateInstanceNames (INSTANCENAME), AssociatorNames/ReferenceNames (full paths)
    Array<CIMObject> objects;      // Associators/References (full paths)
    CIMClass classDef;             // GetClass (encoder only)

    bool hasReturnValue = false;
    CIMValue returnValue;                 // InvokeMethod; its type is the RETURNVALUE PARAMTYPE
    Array<CIMParamValue> outParameters;   // InvokeMethod
};

// --- Client side ---

// The request body (with XML declaration).
std::string encodeRequest(const Request& request);
// The CIMObject header value: the namespace for intrinsic methods, the
// object path ("ns:Class.key=\"v\"") for extrinsic ones, percent-encoded.
std::string cimObjectHeader(const Request& request);
// Decodes the body answering an operation named expectedMethod (the wire
// name). Throws CIMXmlParseException for malformed XML or a message that is
// not a well-formed answer to that operation, and CIMException for an ERROR
// answer. The buffer is parsed in place and modified.
// The text must be UTF-8 and hold only characters XML 1.0 allows (raw or
// as character references). With a deadline, decoding past it throws
// ConnectionTimeoutException. The first `checked` bytes may have been
// checked already as the answer arrived (see checkedLength); the decoder
// checks the rest.
Response decodeResponse(char* data, size_t size, Operation op, const String& expectedMethod);
Response decodeResponse(char* data, size_t size, Operation op, const String& expectedMethod,
                        const std::chrono::steady_clock::time_point* deadline, size_t checked = 0);
Response decodeResponse(const std::string& body, Operation op, const String& expectedMethod);

// --- Provider side ---

// A CIM, DTD or protocol version a message claims and this codec does not
// speak (CIMVERSION and DTDVERSION 2.x, PROTOCOLVERSION 1.x). cimError() is
// the DSP0200 CIMError header value of the refusal.
class UnsupportedVersionException : public CIMXmlParseException {
public:
    UnsupportedVersionException(const char* cimError, const std::string& what);
    const char* cimError() const { return _cimError; }

private:
    const char* _cimError;
};

// Decodes a request body. Throws CIMXmlParseException when the message is
// not well-formed CIM-XML (UnsupportedVersionException for a version it
// does not speak), CIMException(CIM_ERR_NOT_SUPPORTED) for an
// intrinsic method outside the subset and CIMException(CIM_ERR_INVALID_PARAMETER)
// for a missing, unknown or mistyped parameter.
Request decodeRequest(const std::string& body);
// The ERROR answer to a request: its operation, wire method name and
// message id, with the status code and description.
Response errorResponse(const Request& request, CIMStatusCode code, const String& description);
// Encodes a response body (with XML declaration), written once into a
// buffer reserved for it.
std::string encodeResponse(const Response& response);
// How an instance is shown in an answer: its properties, with their
// qualifiers and class origins or without.
struct InstanceView {
    bool includeQualifiers = true;
    bool includeClassOrigin = true;
    std::function<bool(const CIMProperty&)> select;  // the properties shown (empty: all)
};

// Writes an EnumerateInstances, Associators or References answer straight
// from the caller's instances (no copies of them, no Response) and hands the
// text on in pieces of about pieceBytes as it grows, so that a large answer
// can go out while it is written and is never held whole. The text equals
// encodeResponse's for the same instances. Throws Exception for a text
// CIM-XML cannot carry, and for an item the operation does not answer with;
// the writer is then of no further use.
class EnumerationWriter {
public:
    using Sink = std::function<void(std::string& piece)>;  // takes the text
    EnumerationWriter(const String& messageId, Sink sink, size_t pieceBytes = 128 * 1024,
                      Operation op = Operation::EnumerateInstances);
    ~EnumerationWriter();
    EnumerationWriter(const EnumerationWriter&) = delete;
    EnumerationWriter& operator=(const EnumerationWriter&) = delete;

    // EnumerateInstances: one VALUE.NAMEDINSTANCE, the path's INSTANCENAME
    // and the instance.
    void namedInstance(const CIMInstance& instance, const CIMObjectPath& path, const InstanceView& view);
    // Associators, References: one VALUE.OBJECTWITHPATH, the INSTANCEPATH of
    // path (which names its host and namespace) and the instance.
    void objectWithPath(const CIMInstance& instance, const CIMObjectPath& path, const InstanceView& view);
    // Ends the message; returns the text not handed on yet.
    std::string finish();
    // Bytes handed to the sink so far (0: finish() returns the whole answer).
    size_t handedOn() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// True when the body is a well-formed XML document (the checks of the
// decoders, without the CIM structure).
bool wellFormed(const std::string& body);

// Checks a text that arrives in pieces while each piece is fresh in the
// cache: given that data[0, checked) is UTF-8 made of characters XML allows,
// returns how far that holds now. It stops before a character the end of
// data cuts (the next piece completes it) and at the first fault (the
// decoder then reports it).
size_t checkedLength(const char* data, size_t size, size_t checked);

// Text checks for what a server echoes or logs: validText says whether text
// is UTF-8 made only of characters XML allows; printableText replaces what
// is not (and DEL) with '?' and cuts the text after maxBytes ("...").
bool validText(const std::string& text);
std::string printableText(const std::string& text, size_t maxBytes = std::string::npos);

// The media type of a CIM-XML message (DSP0200): "application/xml" or
// "text/xml", in any case, optionally with parameters ("; charset=utf-8").
// Anything else, an absent type included, is not CIM-XML.
bool isXmlMediaType(const std::string& contentType);

// Percent-encoding of header values (DSP0200 CIMObject): every byte other
// than letters, digits and "-._~/:,=" becomes %XX.
std::string percentEncode(const std::string& text);
std::string percentDecode(const std::string& text);

}  // namespace CimXml
}  // namespace Pegasus
