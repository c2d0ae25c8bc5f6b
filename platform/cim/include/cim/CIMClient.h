// CIM client over HTTP and HTTPS (CIM-XML, DSP0200): one persistent
// connection per client, Basic authentication on every request, a time-out
// per request and verified TLS.
#pragma once

#include <cim/Model.h>

#include <memory>

namespace Pegasus {

// What the verification callback learns of the server certificate.
class SSLCertificateInfo {
public:
    SSLCertificateInfo(const String& subject, const String& issuer, Uint32 depth, const String& notBefore,
                       const String& notAfter, const String& serialNumber)
        : _subject(subject), _issuer(issuer), _depth(depth), _notBefore(notBefore), _notAfter(notAfter),
          _serial(serialNumber) {}
    const String& getSubjectName() const { return _subject; }
    const String& getIssuerName() const { return _issuer; }
    // 0 for the server's own certificate.
    Uint32 getErrorDepth() const { return _depth; }
    // The callback only sees certificates that passed verification.
    Sint32 getErrorCode() const { return 0; }
    const String& getNotBefore() const { return _notBefore; }
    const String& getNotAfter() const { return _notAfter; }
    const String& getSerialNumber() const { return _serial; }

private:
    String _subject, _issuer;
    Uint32 _depth;
    String _notBefore, _notAfter, _serial;
};

// Called once per TLS handshake with the server certificate, after the
// standard verification of its chain against the trust store and of the
// host name has succeeded. Returning false rejects the connection; the
// callback cannot accept a certificate that failed verification.
typedef Boolean (*SSLCertificateVerifyFunction)(SSLCertificateInfo& certInfo);

// TLS settings of an HTTPS connection. Verification of the certificate chain
// and of the host name is always on.
class SSLContext {
public:
    // trustStore: a PEM file of trusted CA certificates, or a directory of
    // hashed CA certificates; "" uses the system trust store.
    explicit SSLContext(const String& trustStore, SSLCertificateVerifyFunction verifyCert = nullptr,
                        const String& randomFile = String());
    const String& getTrustStore() const { return _trustStore; }
    SSLCertificateVerifyFunction getVerifyFunction() const { return _verify; }

private:
    String _trustStore;
    SSLCertificateVerifyFunction _verify;
};

// Failure reporting, in the terms the connection retry policy relies on:
//  - refused or unreachable server: CannotConnectException, "Connection failed: …"
//  - TLS or certificate failure: CannotConnectException without "Connection failed"
//  - HTTP status other than 200: CIMClientHTTPErrorException, "HTTP Error (401 Unauthorized)"
//  - no answer within the time-out: ConnectionTimeoutException, "… timed out …" (never "HTTP")
//  - CIM ERROR answer: CIMException with the server's status code and description
//  - answer that is not CIM-XML, lost or cut short: CIMClientResponseException or
//    CIMXmlParseException (neither "HTTP" nor "timed out")
//  - connect on a connected client: AlreadyConnectedException
//  - any operation before connect: NotConnectedException
// A request is never repeated by the client; only setting up the connection is.
class CIMClient {
public:
    CIMClient();
    ~CIMClient();
    CIMClient(const CIMClient&) = delete;
    CIMClient& operator=(const CIMClient&) = delete;

    // Connects over HTTP; the connection is made (and checked) now.
    void connect(const String& host, Uint32 portNumber, const String& userName, const String& password);
    // Connects over HTTPS with the given TLS settings.
    void connect(const String& host, Uint32 portNumber, const SSLContext& sslContext, const String& userName,
                 const String& password);
    void disconnect();
    Boolean isConnected() const;

    // Time-out of each call, in milliseconds (default 20000): sending the
    // request, the answer and its decoding together. 0 is refused (Exception).
    void setTimeout(Uint32 timeoutMilliseconds);
    Uint32 getTimeout() const;

    CIMInstance getInstance(const CIMNamespaceName& nameSpace, const CIMObjectPath& instanceName,
                            Boolean localOnly = true, Boolean includeQualifiers = false,
                            Boolean includeClassOrigin = false,
                            const CIMPropertyList& propertyList = CIMPropertyList());

    Array<CIMInstance> enumerateInstances(const CIMNamespaceName& nameSpace, const CIMName& className,
                                          Boolean deepInheritance = true, Boolean localOnly = true,
                                          Boolean includeQualifiers = false, Boolean includeClassOrigin = false,
                                          const CIMPropertyList& propertyList = CIMPropertyList());

    Array<CIMObjectPath> enumerateInstanceNames(const CIMNamespaceName& nameSpace, const CIMName& className);

    Array<CIMObject> associators(const CIMNamespaceName& nameSpace, const CIMObjectPath& objectName,
                                 const CIMName& assocClass = CIMName(), const CIMName& resultClass = CIMName(),
                                 const String& role = String::EMPTY, const String& resultRole = String::EMPTY,
                                 Boolean includeQualifiers = false, Boolean includeClassOrigin = false,
                                 const CIMPropertyList& propertyList = CIMPropertyList());

    Array<CIMObjectPath> associatorNames(const CIMNamespaceName& nameSpace, const CIMObjectPath& objectName,
                                         const CIMName& assocClass = CIMName(),
                                         const CIMName& resultClass = CIMName(),
                                         const String& role = String::EMPTY,
                                         const String& resultRole = String::EMPTY);

    Array<CIMObject> references(const CIMNamespaceName& nameSpace, const CIMObjectPath& objectName,
                                const CIMName& resultClass = CIMName(), const String& role = String::EMPTY,
                                Boolean includeQualifiers = false, Boolean includeClassOrigin = false,
                                const CIMPropertyList& propertyList = CIMPropertyList());

    Array<CIMObjectPath> referenceNames(const CIMNamespaceName& nameSpace, const CIMObjectPath& objectName,
                                        const CIMName& resultClass = CIMName(),
                                        const String& role = String::EMPTY);

    // The instance's path names the instance to change.
    void modifyInstance(const CIMNamespaceName& nameSpace, const CIMInstance& modifiedInstance,
                        Boolean includeQualifiers = true, const CIMPropertyList& propertyList = CIMPropertyList());

    void deleteInstance(const CIMNamespaceName& nameSpace, const CIMObjectPath& instanceName);

    // Extrinsic method on an instance (or on a class, for a path without
    // keys). outParameters is replaced by the method's output parameters;
    // the return value keeps the CIM type the server gave it.
    CIMValue invokeMethod(const CIMNamespaceName& nameSpace, const CIMObjectPath& instanceName,
                          const CIMName& methodName, const Array<CIMParamValue>& inParameters,
                          Array<CIMParamValue>& outParameters);

    struct Impl;

private:
    std::unique_ptr<Impl> _impl;
};

}  // namespace Pegasus
