// The connection to one CIM object manager (SMI-S provider) and the one road
// of every SMI-S query.
//
// ConnectCimom connects the owned CIM client over HTTP or HTTPS with the
// parameters of m_Cimom (refused connections are tried again at once, up to
// the retry budget); HTTPS connects of the whole process are serialised by
// m_ConnLock() unless OM_PEGASUS_DISABLE_CONNLOCK is non-zero, and the
// provider's certificate is verified against the trust store named by
// OM_SMIS_TRUST_STORE (absent: the system store).
//
// Every question (reads, enumerations, association and reference
// questions) runs under one retry policy (ConnectionRetry): an HTTP
// failure lengthens the client time-out by 5 s, a time-out doubles it (each
// only while it is at most 179 s), and the connection is made again before
// the next try (with OM_PEGASUS_FAULT_RETRY non-zero, only at every fourth
// failure); the budget is m_Cimom's retry count. An HTTP 401 ends the query
// with an empty result and error 60555 (without OM_PEGASUS_FAULT_RETRY).
// Failures are told apart by their exception type: a CIM error answer is the
// provider's answer and never taken for an HTTP failure or a time-out.
// Retries follow each other without a pause.
//
// The reference question (GetReferenceNames, GetReferences) runs under the
// same policy; any failure of it, a CIM error included, is kept as the
// connection's cause (NoAnswer) before it is thrown.
//
// Job reads are questions like any other (GetInstanceWith). Requests that
// change the provider (SendMethod, SendModifyInstance, DeleteInstance) are
// sent once, without retry: a CIM error is the provider's answer (kept,
// SendFailure), a refused login is 60555, and any other failure after
// sending is a lost answer: code 3, a text naming the request and its object
// and saying that the provider may have carried it out. The client itself
// (GetClient()) throws Pegasus::NotConnectedException when there is none.
#pragma once

#include "OmCimom.h"
#include "OmCriticalSection.h"
#include "OmSmisTracer.h"
#include "OmProviderHost.h"

#include <cim/Pegasus.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// OmProviderHost and OmIsProviderHost: the provider-host rule
// (providerhost/OmProviderHost.h).

// How a failed request is treated by the retry policy.
enum class OmCimFailure {
    Other,         // not retried (CIM error answers, transport losses, ...)
    Http,          // HTTP status other than 200 and 401
    Unauthorized,  // HTTP 401
    Timeout,       // no answer within the client time-out
};

class OmCimConnection : public virtual OmSmisTracer {
public:
    OmCimConnection();
    // Releases a client that is still held.
    ~OmCimConnection();
    OmCimConnection(const OmCimConnection&) = delete;
    OmCimConnection& operator=(const OmCimConnection&) = delete;

    // 0 connected (or already connected), 1 failed.
    int ConnectCimom();
    // A question the provider did not answer (transport failure, time-out,
    // an answer lost or unreadable): reports OM_SMIS_ERR_NO_ANSWER with the
    // failure's text to the descriptor and raises the error flag with that
    // cause. Also for the requests sent straight through the client.
    void NoAnswer(const std::string& why);
    // A request's outcome the provider's answers cannot show (a job that
    // vanished without a read-back that tells, a job started and not
    // named): kept as NoAnswer is, and told apart by OutcomeUnread (every
    // question was answered).
    void UnknownOutcome(const std::string& why);
    // True when the cause kept in this frame is such an unknown outcome.
    bool OutcomeUnread() const { return m_OutcomeUnread; }
    // A question the provider answered with a CIM error. Only the read of
    // one named object answering "not found" (6) says the object is not
    // there; on every other question (an enumeration, an association or
    // reference question, a read failing otherwise) a CIM error is a failed
    // question: the cause (the CIM error's code and a text naming the
    // question and the error) is kept and the flag raised, as for no answer.
    void QuestionFailed(const char* question, const Pegasus::CIMException& e);
    // A request failed with this code and text: the failed-question mark,
    // the cause and the descriptor's error, unless a failure is already
    // kept in this frame (the first one is the cause).
    void Failed(int code, const std::string& why);
    // True when a question failed (no answer, a refused login or a CIM
    // error, see above) since the outermost frame began: a command or
    // operation that asked it must not act on what it read, and nothing is
    // sent to the provider any more (SendMethod refuses).
    bool HasFailedQuestion() const { return m_FailedQuestion; }
    // The frame of one command or snapshot operation: the error flag is
    // saved and cleared when it begins and ORed back when it ends, so that
    // the flag shows what failed in this frame. The outermost frame of a
    // connection also clears the failed-question mark when it begins;
    // frames inside it keep it, so a command called by another cannot send
    // what its caller may not.
    class Frame {
    public:
        explicit Frame(OmCimConnection& conn);
        ~Frame();
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;

    private:
        OmCimConnection& m_Conn;
        bool m_SavedFlag;
    };
    // A question whose failure the caller deliberately ignores (the warm-up
    // read of a faulty environment): inside, a question that fails is seen
    // failed (HasFailedQuestion) whatever failed before; after it, the
    // failed-question mark, the flag and the cause are as they were before.
    class Tolerated {
    public:
        explicit Tolerated(OmCimConnection& conn);
        ~Tolerated();
        Tolerated(const Tolerated&) = delete;
        Tolerated& operator=(const Tolerated&) = delete;

    private:
        OmCimConnection& m_Conn;
        bool m_Failed, m_Flag;
        int m_Code;
        std::string m_Text;
    };
    // The one road of the requests that change the provider (extrinsic
    // methods, instance changes): after a failed question in this frame
    // nothing is sent; the call throws a Pegasus::Exception naming the
    // request and the failure instead.
    Pegasus::CIMValue SendMethod(const Pegasus::CIMNamespaceName& nameSpace, const Pegasus::CIMObjectPath& target,
                                 const Pegasus::CIMName& method, const Pegasus::Array<Pegasus::CIMParamValue>& in,
                                 Pegasus::Array<Pegasus::CIMParamValue>& out);
    void SendModifyInstance(const Pegasus::CIMNamespaceName& nameSpace, const Pegasus::CIMInstance& instance,
                            bool includeQualifiers, const Pegasus::CIMPropertyList& properties);
    // Throws, as SendMethod does, when a question failed in this frame.
    void CheckNothingFailed(const char* request);
    // Why the last request that changes the provider (a method, an instance
    // change or deletion) failed in the outermost frame: its name and the
    // CIM error or transport failure; "" when none failed. The error flag is
    // left alone (a command may try another way and succeed), so that a
    // command's failure result can still say what the provider answered.
    const std::string& SendFailure() const { return m_SendFailure; }
    // The provider's CIM error code of that failure; 0 when none failed or
    // the failure was no CIM error.
    int SendFailureCode() const { return m_SendFailureCode; }
    // True when the cause kept on the connection is a request that changes
    // the provider whose answer was lost (the connection dropped or timed
    // out after it was sent): the provider may have carried it out.
    bool ChangeLost() const { return m_ChangeLost; }
    // 0 done, 1 when the client failed to disconnect.
    int DisconnectCimom();

    // What one command (the outermost frame) read once and asks no more:
    // the provider's computer systems and, per object path text, the
    // objects the provider associates with it. Emptied when the outermost
    // frame begins; nothing is kept outside a frame.
    struct CommandCache {
        bool systemsRead = false;
        Pegasus::Array<Pegasus::CIMInstance> systems;
        std::map<std::string, Pegasus::Array<Pegasus::CIMObjectPath>> ties;
        // Per name a command gave: the one system it names (empty when
        // none) and whether it names two.
        std::map<std::string, std::pair<Pegasus::CIMObjectPath, bool>> named;
    };
    // The cache, or nullptr outside a frame.
    CommandCache* GetCommandCache() { return m_FrameDepth > 0 ? &m_CommandCache : nullptr; }

    Pegasus::CIMInstance GetInstance(Pegasus::CIMObjectPath instancePath);
    Pegasus::Array<Pegasus::CIMInstance> GetInstances(Pegasus::String className,
                                                      Pegasus::CIMPropertyList propertyList);
    Pegasus::Array<Pegasus::CIMObjectPath> GetInstanceNames(Pegasus::String className);
    Pegasus::Array<Pegasus::CIMObjectPath> GetAssociatorNames(Pegasus::CIMObjectPath objectPath,
                                                              Pegasus::String assocClass,
                                                              Pegasus::String resultClass, Pegasus::String role,
                                                              Pegasus::String resultRole);
    // The same query for lookups whose empty answer means "none there" (the
    // masking views of a volume): a CIM error, 5 and 6 included, is thrown
    // to the caller instead of being answered as an empty list.
    Pegasus::Array<Pegasus::CIMObjectPath> GetAssociatorNamesOrThrow(Pegasus::CIMObjectPath objectPath,
                                                                     Pegasus::String assocClass,
                                                                     Pegasus::String resultClass,
                                                                     Pegasus::String role, Pegasus::String resultRole);
    // The read of one object with the client's own flags (qualifiers,
    // class origins, local properties only, a property list).
    Pegasus::CIMInstance GetInstanceWith(const Pegasus::CIMObjectPath& instancePath, bool localOnly,
                                         bool includeQualifiers, bool includeClassOrigin,
                                         const Pegasus::CIMPropertyList& propertyList);
    // The associations of the class that refer to the object (the
    // reference question, names or whole objects) under the retry policy.
    // Its answer is needed, so every failure, the provider's CIM error
    // included, is a failed question: kept on the connection as its cause
    // (NoAnswer: code and text) and thrown. A refused login (60555) answers
    // an empty list, as the other queries do.
    Pegasus::Array<Pegasus::CIMObjectPath> GetReferenceNames(const Pegasus::CIMObjectPath& objectPath,
                                                             const Pegasus::String& resultClass,
                                                             const Pegasus::String& role = Pegasus::String());
    Pegasus::Array<Pegasus::CIMObject> GetReferences(const Pegasus::CIMObjectPath& objectPath,
                                                     const Pegasus::String& resultClass,
                                                     const Pegasus::String& role = Pegasus::String());
    // 0 deleted, 1 failed or not connected; no retry.
    int DeleteInstance(const Pegasus::CIMNamespaceName& nameSpace, const Pegasus::CIMObjectPath& instancePath);

    // Decides whether the calling query may try again after a failure of
    // the given kind; counts the try in nRetry, lengthens the time-out and
    // reconnects as described above.
    bool ConnectionRetry(short& nRetry, OmCimFailure failure);

    // How the retry policy treats an exception of the CIM client.
    static OmCimFailure ClassifyFailure(const Pegasus::Exception& e);

    // The client, for requests outside the retry policy; throws
    // Pegasus::NotConnectedException when the connection has none.
    Pegasus::CIMClient& GetClient();
    bool HasClient() const { return m_Client != nullptr; }
    // A number the process gives each connection object when it is made
    // (1, 2, ...): how log lines name a connection, never by its address.
    unsigned GetSerial() const { return m_Serial; }

    // What names this provider's host on the connection (OmProviderHost):
    // the address is resolved once, when first needed; the hosts its
    // answers wrote are noted as they come (at most kAnsweredHostsKept).
    // Both are of the address and port they were gathered for: set another
    // (SetArrayInfo again) and they are gathered afresh.
    OmProviderHost ProviderHost();
    static constexpr std::size_t kAnsweredHostsKept = 16;

    // The process-wide lock around HTTPS connects.
    static OmCriticalSection& m_ConnLock();

    // Source label of the messages about caught exceptions.
    static constexpr const char* kSourceLabel = "SMISSnapUtil/OmCimConnection";

    OmCimom m_Cimom;
    bool m_Reconnect = false;  // set each time the retry policy reconnects
    short m_FaultCount = 0;    // failures since the last reconnect (OM_PEGASUS_FAULT_RETRY only)
    short m_FaultPeriod = 3;   // the count at which the next failure reconnects
    int m_State = 1;           // 1 from construction, 2 from the first retry on

private:
    // The associator-names query of both forms; missingIsEmpty answers a CIM
    // error 5 or 6 as an empty list (GetAssociatorNames), else it is thrown.
    Pegasus::Array<Pegasus::CIMObjectPath> AssociatorNames(const Pegasus::CIMObjectPath& objectPath,
                                                           const Pegasus::String& assocClass,
                                                           const Pegasus::String& resultClass,
                                                           const Pegasus::String& role,
                                                           const Pegasus::String& resultRole, bool missingIsEmpty);
    // A query whose every failure is a failed question (the reference
    // question): RunQuery, a CIM error kept as the cause too.
    template <class Result, class Call>
    Result RunNeededQuery(const char* tag, Call call, const std::string& resultClass);
    template <class Result, class Call>
    Result RunQuery(const char* tag, Call call, bool oneObject, bool associatorNames, const std::string& assocClass,
                    const std::string& resultClass);

    std::unique_ptr<Pegasus::CIMClient> m_Client;
    unsigned m_Serial;
    bool m_FailedQuestion = false;  // a question failed in the outermost frame
    std::string m_SendFailure;      // see SendFailure()
    void KeepSendFailure(const char* request, const Pegasus::Exception& e);
    // A request that changes the provider failed: kept (KeepSendFailure);
    // when it was no CIM answer it is also the connection's cause, marked
    // as a failed question so that nothing more is sent: a refused login
    // (HTTP 401) with OM_SMIS_ERR_UNAUTHORIZED, any other loss with
    // OM_SMIS_ERR_NO_ANSWER and a text naming the request and its object
    // and saying the provider may have carried it out.
    void ChangeFailed(const char* request, const std::string& object, const Pegasus::Exception& e);
    int m_SendFailureCode = 0;
    bool m_ChangeLost = false;
    bool m_OutcomeUnread = false;  // see OutcomeUnread()
    int m_FrameDepth = 0;
    CommandCache m_CommandCache;
    // The hosts of the paths the provider answered (ProviderHost), noted
    // for the address and port in m_HostsOf: an object pointed at another
    // provider counts none of the first one's as its own.
    std::vector<std::string> m_AnsweredHosts;
    std::string m_HostsOf;
    void ForgetHostsOfAnotherProvider();
    bool m_AddressResolved = false;
    std::vector<std::string> m_ResolvedAddresses;
    void NoteHost(const Pegasus::CIMObjectPath& path);
    void NoteHosts(const Pegasus::CIMInstance& instance) { NoteHost(instance.getPath()); }
    void NoteHosts(const Pegasus::Array<Pegasus::CIMInstance>& instances);
    void NoteHosts(const Pegasus::Array<Pegasus::CIMObjectPath>& paths);
    void NoteHosts(const Pegasus::Array<Pegasus::CIMObject>& objects);
    void NoteHosts(const Pegasus::Array<Pegasus::CIMParamValue>& values);
};
