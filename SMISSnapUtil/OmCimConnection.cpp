/*
 * Keeps one CIM client connection to a provider and sends questions and changes over it. Reads run
 * through RunQuery, which sorts an exception with ClassifyFailure and lets ConnectionRetry
 * lengthen the time-out or reconnect before asking again. Changes are sent once, and are held back
 * by CheckNothingFailed when an earlier question has failed. Both report into shared failure
 * state, where the first failure stays the cause. Frame resets that state at the outermost level,
 * and Tolerated sets it aside and puts it back. ConnectCimom must have succeeded before a request,
 * since GetClient throws without a client.
 */
#include "OmCimConnection.h"

#include <atomic>

#include "OmSmisConfig.h"

#include <host/EvDebug.h>

#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

using namespace Pegasus;

namespace {

const char* const kLabel = OmCimConnection::kSourceLabel;

// Called by the CIM client for the provider's certificate, only after the
// chain and the host name have passed the TLS library's verification.
Boolean VerifySslCert(SSLCertificateInfo&) {
    EvDebug dbg(nullptr);
    dbg.DebugLvl("VerifySslCert", 2, "SSL certificate verified, plain encryption");
    return true;
}

// The decimal number at the start of the port text; 0 when there is none or
// it is no TCP port.
unsigned int PortNumber(const std::string& text) {
    // At most six digits are read, so the value stays below 1000000 and cannot overflow, while a
    // six-digit number is still seen to be too large. "5989/x" gives 5989, "65536" and "123456"
    // give 0, and text that starts with a letter gives 0.
    unsigned long value = 0;
    std::size_t i = 0;
    for (; i < text.size() && i < 6 && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
    if (i == 0 || value > 65535) return 0;
    return static_cast<unsigned int>(value);
}

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Leaves the connection lock on a way out that did not release it itself.
struct ConnLockGuard {
    // Set by ConnectCimom only after the lock has been entered, and cleared once it has been left,
    // so that the destructor neither leaves a lock that was not taken nor leaves it twice.
    bool held = false;
    ~ConnLockGuard() {
        if (held) OmCimConnection::m_ConnLock().leave();
    }
};

}  // namespace

namespace {
// Atomic, because connections may be constructed on several threads at once. fetch_add returns the
// value before the addition, so the first connection gets serial 1.
std::atomic<unsigned> g_nextConnectionSerial{1};
}

OmCimConnection::OmCimConnection() : m_Serial(g_nextConnectionSerial.fetch_add(1)) {}

OmCimConnection::~OmCimConnection() = default;

// One lock shared by all connections of the process, not one for each object. As a local static it
// is constructed at the first call, so it is ready even when used during the construction of other
// static objects.
OmCriticalSection& OmCimConnection::m_ConnLock() {
    static OmCriticalSection lock;
    return lock;
}

// The reference lasts only until m_Client is reset, which DisconnectCimom and a failed
// ConnectCimom do. Fetch it again after anything that may reconnect instead of keeping it.
CIMClient& OmCimConnection::GetClient() {
    if (!m_Client) throw NotConnectedException();
    return *m_Client;
}

namespace {

// The client time-out in milliseconds for a time-out in seconds; 0 or less
// would mean "no time-out" to some clients and is taken as the default.
Uint32 ClientTimeoutMs(short secs) {
    // The default replaces the value before the conversion to unsigned, where a negative number
    // would become a huge time-out. 30 seconds give 30000, and the largest short, 32767, gives
    // 32767000, which still fits in 32 bits.
    if (secs <= 0) secs = OM_CIMOM_DEFAULT_TIMEOUT_SECS;
    return static_cast<Uint32>(secs) * 1000u;
}

}  // namespace

// Returns 0 when connected and 1 otherwise; the exceptions of the attempt are caught here. A
// failed attempt drops the client, so that the next one starts with a new one. Only a failure
// marked by bRetry is tried again.
int OmCimConnection::ConnectCimom() {
    static const char kTag[] = "OmCimConnection::ConnectCimom";
    bool bRetry = false;
    int nAttempts = 0;

    for (;;) {
        bRetry = false;
        // Declared inside the loop so that each attempt starts without the lock, and so that
        // leaving the pass in any way gives it back. releaseLock does the same earlier on the
        // normal ways and is harmless when the lock is not held.
        ConnLockGuard lock;
        auto releaseLock = [&]() {
            if (!lock.held) return;
            m_ConnLock().leave();
            lock.held = false;
            DEBUG_TRACE_NORMAL(kTag, "Connection lock released");
        };
        const std::string host = m_Cimom.GetAddress();
        const std::string portText = m_Cimom.GetPort();
        const unsigned int port = PortNumber(portText);

        try {
            // Nothing has been touched yet: an incomplete set of parameters returns 1 with the
            // client and the connection state as they were, and without a retry.
            if (host.empty() || m_Cimom.GetUserName().empty() || m_Cimom.GetPassword().empty() ||
                m_Cimom.GetNameSpace().empty()) {
                DEBUG_TRACE(kTag, "Insufficient parameters for CIMOM connection \n");
                return 1;
            }
            if (!m_Client) {
                m_Client.reset(new CIMClient());
                // Setting up the connection is bounded too, so that a
                // stalled handshake cannot hold the connection lock for long.
                const Uint32 ms = ClientTimeoutMs(m_Cimom.GetTimeoutSecs());
                // Only ever lowers the client's own time-out while connecting. With a client
                // default of 20000 ms, a setting of 60 seconds leaves 20000 and a setting of 10
                // seconds makes it 10000.
                if (ms < m_Client->getTimeout()) m_Client->setTimeout(ms);
            }

            if (m_Cimom.GetUseSSL()) {
                // The lock is taken for https only, and a setting other than 0 turns it off. It
                // covers the building of the SSL context and the connect call, so that connections
                // of this process do these one after another.
                if (OmSmisConfig::GetNumber(OM_PEGASUS_DISABLE_CONNLOCK) == 0) {
                    DEBUG_TRACE_NORMAL(kTag, "Acquiring connection lock");
                    m_ConnLock().enter(true);
                    lock.held = true;
                    DEBUG_TRACE_NORMAL(kTag, "Connection lock acquired");
                }
                DEBUG_TRACE_NORMAL(kTag, " Trying connection over https port [%d]", static_cast<int>(port));
                std::string trustStore;
                OmSmisConfig::GetString(OM_SMIS_TRUST_STORE, trustStore);
                SSLContext context(String(trustStore), &VerifySslCert);
                m_Client->connect(String(host), port, context, String(m_Cimom.GetUserName()),
                                  String(m_Cimom.GetPassword()));
                releaseLock();
            } else {
                DEBUG_TRACE_NORMAL(kTag, " Trying connection over http port [%d]", static_cast<int>(port));
                m_Client->connect(String(host), port, String(m_Cimom.GetUserName()), String(m_Cimom.GetPassword()));
            }

            // From here on the configured time-out applies to the requests, even where it is
            // longer than the one that bounded the connecting. This is also where a value raised
            // by ConnectionRetry reaches the client.
            m_Client->setTimeout(ClientTimeoutMs(m_Cimom.GetTimeoutSecs()));
            DEBUG_TRACE_NORMAL(kTag, "%s %s:%d, timeout = %d\n", m_State == 2 ? "Reconnected" : "Connected", host.c_str(),
                               static_cast<int>(port), static_cast<int>(m_Cimom.GetTimeoutSecs()));
            m_Cimom.SetConnState(OM_CIM_CONNECTED);
            return 0;
        } catch (const CannotConnectException& e) {
            const std::string msg = e.getMessage().str();
            DEBUG_TRACE(kTag, "%s:%d: %s: Caught CIMClientConnectionException: %s", kLabel, __LINE__, host.c_str(),
                        msg.c_str());
            DEBUG_TRACE(kTag, "%s:%d: Cannot connect to CIMOM %s:%s", kLabel, __LINE__, host.c_str(), portText.c_str());
            // The retry is chosen by the message text: another reason for not connecting ends the
            // call at once. nAttempts counts only these failures.
            if (Contains(msg, "Connection failed")) {
                bRetry = true;
                ++nAttempts;
            }
        } catch (const AlreadyConnectedException&) {
            DEBUG_TRACE(kTag, "%s:%d  %s:%d : AlreadyConnectedException: Continuing ...", kLabel, __LINE__,
                        host.c_str(), static_cast<int>(port));
            m_Cimom.SetConnState(OM_CIM_CONNECTED);
            releaseLock();
            return 0;
        } catch (const CIMException& e) {
            // The provider's own answer: never an authentication failure,
            // whatever its text says.
            DEBUG_TRACE(kTag, "%s:%d  Caught CIMException: %s: %s\n", kLabel, __LINE__,
                        cimStatusCodeToString(e.getCode()).c_str(), e.getMessage().c_str());
        } catch (const Exception& e) {
            const std::string msg = e.getMessage().str();
            DEBUG_TRACE(kTag, "%s:%d Caught Exception: %s\n", kLabel, __LINE__, msg.c_str());
            // An HTTP 401 is recorded with its own error code so that refused credentials can be
            // told from an unreachable provider. It is not retried here, as bRetry stays false.
            if (ClassifyFailure(e) == OmCimFailure::Unauthorized) DEBUG_SET_ERROR(OM_SMIS_ERR_UNAUTHORIZED, msg.c_str());
        } catch (...) {
            DEBUG_TRACE(kTag, "Caught unknown Exception\n");
        }

        // The lock is given back before the client is destroyed, so that other connections need
        // not wait for the teardown.
        releaseLock();
        m_Client.reset();
        // The first attempt is not counted as a retry: with a maximum of 3, failures 1 to 3 go
        // round again and the fourth returns 1, which makes four attempts. There is no pause
        // between them.
        if (bRetry && nAttempts <= m_Cimom.GetMaxRetries()) continue;
        return 1;
    }
}

// Without a client there is nothing to close, and the call still marks the state disconnected and
// returns 0. When disconnecting throws, it returns 1 with the client and the state left as they
// are.
int OmCimConnection::DisconnectCimom() {
    static const char kTag[] = "OmCimConnection::DisconnectCimom";
    try {
        if (m_Client) {
            DEBUG_TRACE_NORMAL(kTag, "going to disconnect connection");
            m_Client->disconnect();
            m_Client.reset();
            DEBUG_TRACE_NORMAL(kTag, "Disconnected from %s:%s\n", m_Cimom.GetAddress().c_str(),
                               m_Cimom.GetPort().c_str());
        }
    } catch (...) {
        DEBUG_TRACE(kTag, "Caught unknown Exception\n");
        return 1;
    }
    m_Cimom.SetConnState(OM_CIM_DISCONNECTED);
    return 0;
}

void OmCimConnection::NoAnswer(const std::string& why) { Failed(OM_SMIS_ERR_NO_ANSWER, why); }

// Records that the outcome of something could not be read. m_OutcomeUnread is set only when this
// failure becomes the kept cause; after an earlier failure it is only traced.
void OmCimConnection::UnknownOutcome(const std::string& why) {
    // Must be read before Failed, which sets the very flag tested here; read afterwards, this
    // failure would look like an earlier one.
    const bool kept = m_FailedQuestion && GetErrorCode() != 0;
    Failed(OM_SMIS_ERR_NO_ANSWER, why);
    if (!kept) m_OutcomeUnread = true;
}

void OmCimConnection::Failed(int code, const std::string& why) {
    // The first failure is the cause: what failed after it (a question
    // asked with what the failed one left empty) is its consequence and
    // keeps neither the code nor the text.
    if (m_FailedQuestion && GetErrorCode() != 0) {
        DEBUG_TRACE("OmCimConnection::Failed", "After the failure kept (%s): %s", GetErrorText().c_str(), why.c_str());
        return;
    }
    // Reached for the first failure since the flag was last cleared, or when the flag is set but
    // no code is held. From here on CheckNothingFailed refuses further changes.
    DEBUG_SET_ERROR(code, why.c_str());
    SetErrorCause(code, why);
    m_FailedQuestion = true;
}

namespace {

// "<request> failed: CIM error N (NAME): message", or for another failure
// "<request> failed: message".
std::string RequestFailureText(const char* request, const Exception& e) {
    // For example, DeleteInstance answered with code 6 and the message "gone" gives
    // "DeleteInstance failed: CIM error 6 (CIM_ERR_NOT_FOUND): gone". With an empty message, or
    // one equal to the name, the text ends after the bracket.
    std::string why = std::string(request) + " failed: ";
    if (const auto* cim = dynamic_cast<const CIMException*>(&e)) {
        // A CIM error without a description of its own carries its code's
        // name as its message: the name is said once.
        const std::string name = cimStatusCodeToString(cim->getCode()).str(), message = e.getMessage().str();
        why += "CIM error " + std::to_string(cim->getCode()) + " (" + name + ")" +
               (message.empty() || message == name ? std::string() : ": " + message);
    } else
        why += e.getMessage().str().empty() ? std::string("no answer") : e.getMessage().str();
    return why;
}

}  // namespace

// Keeps the latest failed send, replacing the one before it, unlike Failed, which keeps the first.
// The code 0 marks a failure that was not a CIM error of the provider.
void OmCimConnection::KeepSendFailure(const char* request, const Exception& e) {
    m_SendFailure = RequestFailureText(request, e);
    const auto* cim = dynamic_cast<const CIMException*>(&e);
    m_SendFailureCode = cim != nullptr ? static_cast<int>(cim->getCode()) : 0;
    DEBUG_TRACE("OmCimConnection::Send", "%s", m_SendFailure.c_str());
}

// Sorts a failed change into refused by the provider, refused at login, or lost. A CIM error
// leaves m_FailedQuestion alone, so later changes may still be sent; the other two go through
// Failed and so hold them back.
void OmCimConnection::ChangeFailed(const char* request, const std::string& object, const Exception& e) {
    KeepSendFailure(request, e);
    // The provider's CIM error is its answer: the change was refused.
    if (dynamic_cast<const CIMException*>(&e) != nullptr) return;
    const std::string msg = e.getMessage().str().empty() ? std::string("no answer") : e.getMessage().str();
    std::string why;
    int code = OM_SMIS_ERR_NO_ANSWER;
    if (ClassifyFailure(e) == OmCimFailure::Unauthorized) {
        // Refused at the door: nothing was carried out.
        code = OM_SMIS_ERR_UNAUTHORIZED;
        why = std::string(request) + " on " + object + " refused: " + msg;
    } else {
        // Sent, and no answer came back: the provider may have done it.
        why = std::string(request) + " on " + object + ": the answer was lost (" + msg +
              "): the provider may have carried it out";
    }
    DEBUG_TRACE("OmCimConnection::Send", "%s", why.c_str());
    Failed(code, why);
    // True only when the change may have taken effect without an answer. A 401 leaves it false,
    // since the request was turned away before it was carried out.
    m_ChangeLost = code == OM_SMIS_ERR_NO_ANSWER;
}

void OmCimConnection::QuestionFailed(const char* question, const CIMException& e) {
    const std::string why = RequestFailureText(question, e);
    DEBUG_TRACE(question, "%s", why.c_str());
    // The provider answered with its CIM error: the failure is that error,
    // its code kept (a CIM error 0 would read as no failure: no answer).
    Failed(e.getCode() != 0 ? static_cast<int>(e.getCode()) : OM_SMIS_ERR_NO_ANSWER, why);
}

// Frames nest, and only the outermost one clears the failure state and the command cache. An inner
// frame therefore neither hides a failure of the outer one nor loses what has been cached. The
// error flag is cleared at every level, so that each frame sees the errors raised within it.
OmCimConnection::Frame::Frame(OmCimConnection& conn) : m_Conn(conn), m_SavedFlag(conn.GetErrorFlag()) {
    if (m_Conn.m_FrameDepth++ == 0) {
        m_Conn.m_FailedQuestion = false;
        m_Conn.m_ChangeLost = false;
        m_Conn.m_OutcomeUnread = false;
        m_Conn.m_SendFailure.clear();
        m_Conn.m_SendFailureCode = 0;
        m_Conn.m_CommandCache = CommandCache();
    }
    m_Conn.SetErrorFlag(false);
}

// The flag comes out set if it was set before the frame or became set inside it. The other failure
// fields are not cleared here: they can still be read after the frame, until the next outermost
// one begins.
OmCimConnection::Frame::~Frame() {
    --m_Conn.m_FrameDepth;
    m_Conn.SetErrorFlag(m_SavedFlag || m_Conn.GetErrorFlag());
}

// Lets questions fail without consequence for the surrounding frame. The failure flag, the error
// flag and the cause are saved here and restored by the destructor, so a change sent after this
// scope is not held back by a failure within it. m_ChangeLost, m_OutcomeUnread and the kept send
// failure are not saved: what is set inside stays set.
OmCimConnection::Tolerated::Tolerated(OmCimConnection& conn)
    : m_Conn(conn),
      m_Failed(conn.m_FailedQuestion),
      m_Flag(conn.GetErrorFlag()),
      m_Code(conn.GetErrorCode()),
      m_Text(conn.GetErrorText()) {
    // The tolerated questions are judged on their own: one that fails
    // inside is seen failed there, whatever failed before.
    m_Conn.m_FailedQuestion = false;
}

OmCimConnection::Tolerated::~Tolerated() {
    m_Conn.m_FailedQuestion = m_Failed;
    // The code 0 means that no cause was held at the start, so one recorded inside has to be
    // cleared rather than overwritten.
    if (m_Code != 0) m_Conn.SetErrorCause(m_Code, m_Text);
    else m_Conn.ClearErrorCause();
    m_Conn.SetErrorFlag(m_Flag);
}

// Guards a change against being decided from an answer that never came. It throws a plain
// Exception, not a CIMException, so that handlers do not take the refusal for an answer of the
// provider.
void OmCimConnection::CheckNothingFailed(const char* request) {
    if (!m_FailedQuestion) return;
    const std::string why = std::string(request) + " is not sent: a question failed before it (" +
                            (GetErrorText().empty() ? std::string("no cause kept") : GetErrorText()) + ")";
    DEBUG_TRACE("OmCimConnection::Send", "%s", why.c_str());
    throw Exception(String(why));
}

// Sends a method call once. There is no retry as in RunQuery, because a call whose answer was lost
// may already have been carried out, and sending it again could do it twice. The exception is
// passed on after ChangeFailed has recorded it.
CIMValue OmCimConnection::SendMethod(const CIMNamespaceName& nameSpace, const CIMObjectPath& target,
                                     const CIMName& method, const Array<CIMParamValue>& in,
                                     Array<CIMParamValue>& out) {
    const std::string name = method.getString().str();
    // Stands outside the try: a call that was held back must not reach ChangeFailed, which would
    // record it as sent with its answer lost.
    CheckNothingFailed(name.c_str());
    try {
        CIMValue value = GetClient().invokeMethod(nameSpace, target, method, in, out);
        // The output parameters may hold object paths, and their host names are collected for
        // ProviderHost.
        NoteHosts(out);
        return value;
    } catch (const Exception& e) {
        ChangeFailed(name.c_str(), target.toString().str(), e);
        throw;
    }
}

void OmCimConnection::SendModifyInstance(const CIMNamespaceName& nameSpace, const CIMInstance& instance,
                                         bool includeQualifiers, const CIMPropertyList& properties) {
    // Outside the try for the same reason as in SendMethod: a modification that was not sent must
    // not be recorded as lost.
    CheckNothingFailed("ModifyInstance");
    try {
        GetClient().modifyInstance(nameSpace, instance, includeQualifiers, properties);
    } catch (const Exception& e) {
        ChangeFailed("ModifyInstance", instance.getPath().toString().str(), e);
        throw;
    }
}

OmCimFailure OmCimConnection::ClassifyFailure(const Exception& e) {
    // A CIM error means that the provider was reached and answered, so it is neither an HTTP
    // failure nor a time-out, and ConnectionRetry gives up on it at once.
    if (dynamic_cast<const CIMException*>(&e) != nullptr) return OmCimFailure::Other;
    if (const auto* http = dynamic_cast<const CIMClientHTTPErrorException*>(&e))
        return http->getCode() == 401 ? OmCimFailure::Unauthorized : OmCimFailure::Http;
    if (dynamic_cast<const ConnectionTimeoutException*>(&e) != nullptr) return OmCimFailure::Timeout;
    return OmCimFailure::Other;
}

// Prepares another attempt after an HTTP failure or a time-out and returns true when the caller
// should ask again. nRetry belongs to the caller and counts the failures of one question. The
// longer time-out is stored in m_Cimom and so outlives that question.
bool OmCimConnection::ConnectionRetry(short& nRetry, OmCimFailure failure) {
    static const char kTag[] = "OmCimConnection::ConnectionRetry";
    try {
        const bool bFaultRetry = OmSmisConfig::GetNumber(OM_PEGASUS_FAULT_RETRY) != 0;
        bool bHttp = failure == OmCimFailure::Http || failure == OmCimFailure::Unauthorized;
        bool bTimeout = failure == OmCimFailure::Timeout;
        // Returns before anything is changed: for other failures the retry count, the connection
        // state and the time-out stay as they were.
        if (!bHttp && !bTimeout) return false;

        // ConnectCimom reads this value to write "Reconnected" instead of "Connected" in its
        // trace.
        m_State = 2;
        m_Cimom.SetConnState(OM_CIM_RECONNECTING);

        ++nRetry;
        // The count is raised before the test: with a maximum of 3, the first and second failures
        // are retried and the third returns false, so a question is sent at most three times.
        if (nRetry >= m_Cimom.GetMaxRetries()) {
            DEBUG_TRACE(kTag, "Max Retries Exceeded (%d secs)", static_cast<int>(m_Cimom.GetTimeoutSecs()));
            return false;
        }

        short timeout = m_Cimom.GetTimeoutSecs();
        if (bHttp) {
            // The time-out grows only while it is 179 seconds or less. An HTTP failure turns 60
            // into 65; time-outs turn 60 into 120 and then 240, where it stays. The largest result
            // is 179 * 2 = 358, well within a short.
            if (timeout <= 179) {
                timeout = static_cast<short>(timeout + 5);
                m_Cimom.SetTimeoutSecs(timeout);
                DEBUG_TRACE(kTag, "Http Retry %d: timeout = %d", static_cast<int>(nRetry), static_cast<int>(timeout));
            } else {
                DEBUG_TRACE(kTag, "Http Retry, timeout = %d: treat as timeout", static_cast<int>(timeout));
                bTimeout = true;
            }
        }
        if (bTimeout && timeout <= 179) {
            timeout = static_cast<short>(timeout * 2);
            m_Cimom.SetTimeoutSecs(timeout);
            DEBUG_TRACE(kTag, "Timeout Retry %d: timeout = %d", static_cast<int>(nRetry), static_cast<int>(timeout));
        }

        if (bFaultRetry) {
            // With fault retry on, m_FaultPeriod faults are retried on the existing connection
            // before one reconnects: with a period of 2, the third fault does. The client keeps
            // its old time-out until then. The count is a member and so runs on across questions.
            if (m_FaultCount != m_FaultPeriod) {
                ++m_FaultCount;
                return true;
            }
            m_Reconnect = true;
            DisconnectCimom();
            if (ConnectCimom() != 0) return false;
            // Reset only after a successful reconnect. After a failed one the count still equals
            // the period, so the next fault tries to reconnect again.
            m_FaultCount = 0;
            return true;
        }
        m_Reconnect = true;
        DisconnectCimom();
        return ConnectCimom() == 0;
    } catch (...) {
        DEBUG_TRACE(kTag, "Caught unknown Exception\n");
        return false;
    }
}

// Runs one question with its retries. The call may be invoked several times, so it must not use up
// what it captures. oneObject makes "not found" an answer, thrown without being recorded;
// associatorNames turns "not found" and "invalid class" into an empty result. Other failures are
// thrown, except a refused login without fault retry, which is recorded and returns an empty
// result.
template <class Result, class Call>
Result OmCimConnection::RunQuery(const char* tag, Call call, bool oneObject, bool associatorNames,
                                 const std::string& assocClass, const std::string& resultClass) {
    Result result;
    bool notThere = false;
    try {
        const CIMNamespaceName nameSpace(m_Cimom.GetNameSpace());
        short nRetry = 0;
        const bool bFaultRetry = OmSmisConfig::GetNumber(OM_PEGASUS_FAULT_RETRY) != 0;
        while (nRetry < m_Cimom.GetMaxRetries()) {
            // Fetched anew in each pass, because ConnectionRetry may have replaced the client and
            // a reference from the pass before would dangle.
            CIMClient& client = GetClient();
            try {
                result = call(client, nameSpace);
                NoteHosts(result);
                break;
            } catch (const Exception& e) {
                const std::string msg = e.getMessage().str();
                OmCimFailure failure = ClassifyFailure(e);
                const auto* cimError = dynamic_cast<const CIMException*>(&e);
                // Only the read of one named object answering "not found"
                // says that something is not there; any other CIM error
                // leaves the question unanswered.
                if (cimError != nullptr && !(oneObject && cimError->getCode() == CIM_ERR_NOT_FOUND))
                    QuestionFailed(tag, *cimError);
                if (associatorNames && cimError != nullptr &&
                    (cimError->getCode() == CIM_ERR_NOT_FOUND || cimError->getCode() == CIM_ERR_INVALID_CLASS)) {
                    // The empty list does not mean that nothing failed: QuestionFailed has already
                    // recorded the CIM error above, so a later change is held back unless the
                    // question was asked under Tolerated.
                    DEBUG_TRACE(tag, "Objects or Assns do not exist: %s, %s", assocClass.c_str(), resultClass.c_str());
                    return Result();
                }
                if (failure == OmCimFailure::Unauthorized) {
                    // Without fault retry a 401 ends the question at once, since the same
                    // credentials would be sent again. With it, the 401 goes on to
                    // ConnectionRetry, which treats it like another HTTP failure.
                    if (!bFaultRetry) {
                        Failed(OM_SMIS_ERR_UNAUTHORIZED, msg);
                        return Result();
                    }
                    DEBUG_TRACE(tag, "Unauthorized Exception [%s], continue with retry  as PEGASUS retry regkey present",
                                msg.c_str());
                }
                // Returns false at once for a CIM error, so the handling below sees such errors on
                // their first occurrence and the others only when no further retry is made.
                if (ConnectionRetry(nRetry, failure)) continue;
                // "Not found" on the read of one object is an answer, not a
                // failure: the caller takes it without a line.
                if (oneObject && cimError != nullptr && cimError->getCode() == CIM_ERR_NOT_FOUND) {
                    // Tells the outer handler, which the rethrown exception passes through, to
                    // write no trace line for this expected answer.
                    notThere = true;
                    throw;
                }
                DEBUG_TRACE(tag, "Client Timed out Exception %s", msg.c_str());
                // Anything but the provider's own CIM answer is no answer:
                // nothing read from this connection may stand for one.
                if (cimError == nullptr) NoAnswer(msg);
                throw;
            }
        }
    } catch (...) {
        if (!notThere) DEBUG_TRACE(tag, "%s:%d Caught unknown Exception\n", kLabel, __LINE__);
        throw;
    }
    return result;
}

CIMInstance OmCimConnection::GetInstance(CIMObjectPath instancePath) {
    return RunQuery<CIMInstance>(
        "OmCimConnection::GetInstance",
        [&](CIMClient& client, const CIMNamespaceName& ns) {
            // The three false values ask for inherited properties too and leave out qualifiers and
            // class origins. The null property list asks for all properties.
            return client.getInstance(ns, instancePath, false, false, false, CIMPropertyList());
        },
        true, false, std::string(), std::string());
}

CIMInstance OmCimConnection::GetInstanceWith(const CIMObjectPath& instancePath, bool localOnly, bool includeQualifiers,
                                             bool includeClassOrigin, const CIMPropertyList& propertyList) {
    return RunQuery<CIMInstance>(
        "OmCimConnection::GetInstance",
        [&](CIMClient& client, const CIMNamespaceName& ns) {
            return client.getInstance(ns, instancePath, localOnly, includeQualifiers, includeClassOrigin,
                                      propertyList);
        },
        true, false, std::string(), std::string());
}

Array<CIMInstance> OmCimConnection::GetInstances(String className, CIMPropertyList propertyList) {
    return RunQuery<Array<CIMInstance>>(
        "OmCimConnection::GetInstances",
        [&](CIMClient& client, const CIMNamespaceName& ns) {
            // The first flag, deep inheritance, makes instances of subclasses come with the
            // properties that the subclasses add, not only with those of the named class.
            return client.enumerateInstances(ns, CIMName(className), true, false, false, false, propertyList);
        },
        false, false, std::string(), std::string());
}

Array<CIMObjectPath> OmCimConnection::GetInstanceNames(String className) {
    return RunQuery<Array<CIMObjectPath>>(
        "OmCimConnection::GetInstanceNames",
        [&](CIMClient& client, const CIMNamespaceName& ns) {
            return client.enumerateInstanceNames(ns, CIMName(className));
        },
        false, false, std::string(), std::string());
}

// Common part of the two public forms. missingIsEmpty decides whether "not found" or "invalid
// class" gives an empty list or is thrown; the failure is recorded either way.
Array<CIMObjectPath> OmCimConnection::AssociatorNames(const CIMObjectPath& objectPath, const String& assocClass,
                                                      const String& resultClass, const String& role,
                                                      const String& resultRole, bool missingIsEmpty) {
    return RunQuery<Array<CIMObjectPath>>(
        "OmCimConnection::GetAssociatorNames",
        [&](CIMClient& client, const CIMNamespaceName& ns) {
            return client.associatorNames(ns, objectPath, CIMName(assocClass), CIMName(resultClass), role,
                                          resultRole);
        },
        false, missingIsEmpty, assocClass.str(), resultClass.str());
}

Array<CIMObjectPath> OmCimConnection::GetAssociatorNames(CIMObjectPath objectPath, String assocClass,
                                                         String resultClass, String role, String resultRole) {
    return AssociatorNames(objectPath, assocClass, resultClass, role, resultRole, true);
}

// For callers that must not take a missing object or class for "no associations". A refused login
// can still give an empty list, with its failure recorded.
Array<CIMObjectPath> OmCimConnection::GetAssociatorNamesOrThrow(CIMObjectPath objectPath, String assocClass,
                                                                String resultClass, String role, String resultRole) {
    return AssociatorNames(objectPath, assocClass, resultClass, role, resultRole, false);
}

// For questions whose answer the caller depends on: any CIM error is thrown, "not found" included,
// because both flags of RunQuery are false.
template <class Result, class Call>
Result OmCimConnection::RunNeededQuery(const char* tag, Call call, const std::string& resultClass) {
    // The provider answered, but not the question: nothing to decide from.
    // RunQuery has kept its CIM error as the failed question's cause.
    return RunQuery<Result>(tag, call, false, false, resultClass, std::string());
}

Array<CIMObjectPath> OmCimConnection::GetReferenceNames(const CIMObjectPath& objectPath, const String& resultClass,
                                                        const String& role) {
    return RunNeededQuery<Array<CIMObjectPath>>(
        "OmCimConnection::GetReferenceNames",
        [&](CIMClient& client, const CIMNamespaceName& ns) {
            return client.referenceNames(ns, objectPath, CIMName(resultClass), role);
        },
        resultClass.str());
}

Array<CIMObject> OmCimConnection::GetReferences(const CIMObjectPath& objectPath, const String& resultClass,
                                                const String& role) {
    return RunNeededQuery<Array<CIMObject>>(
        "OmCimConnection::GetReferences",
        [&](CIMClient& client, const CIMNamespaceName& ns) {
            return client.references(ns, objectPath, CIMName(resultClass), role, false, false, CIMPropertyList());
        },
        resultClass.str());
}

// Reports by return value instead of throwing: 0 when deleted, 1 otherwise. The inner handler
// records the failure while its type is known, and the outer ones turn it into 1. A deletion held
// back by CheckNothingFailed also returns 1, without being recorded as lost.
int OmCimConnection::DeleteInstance(const CIMNamespaceName& nameSpace, const CIMObjectPath& instancePath) {
    static const char kTag[] = "OmCimConnection::DeleteInstance";
    if (!m_Client) return 1;
    try {
        CheckNothingFailed("DeleteInstance");
        try {
            m_Client->deleteInstance(nameSpace, instancePath);
        } catch (const Exception& e) {
            ChangeFailed("DeleteInstance", instancePath.toString().str(), e);
            throw;
        }
        return 0;
    } catch (const CIMException& e) {
        DEBUG_TRACE(kTag, "%s: %d: Caught CIMException: %s: %s", kLabel, __LINE__,
                    cimStatusCodeToString(e.getCode()).c_str(), e.getMessage().c_str());
        return 1;
    } catch (const Exception& e) {
        DEBUG_TRACE(kTag, "%s: %d: Caught Exception: %s", kLabel, __LINE__, e.getMessage().c_str());
        return 1;
    } catch (...) {
        DEBUG_TRACE(kTag, "%s: %d: Caught unknown Exception", kLabel, __LINE__);
        return 1;
    }
}

// ---------------------------------------------------------------------------
// The provider's host

void OmCimConnection::ForgetHostsOfAnotherProvider() {
    // Address and port together identify the provider whose hosts are kept. When either changes,
    // both lists are emptied, so that names of one provider are never reported for another.
    const std::string of = m_Cimom.GetAddress() + " " + m_Cimom.GetPort();
    if (of == m_HostsOf) return;
    m_HostsOf = of;
    m_AnsweredHosts.clear();
    m_ResolvedAddresses.clear();
    m_AddressResolved = false;
}

OmProviderHost OmCimConnection::ProviderHost() {
    ForgetHostsOfAnotherProvider();
    if (!m_AddressResolved) {
        // Set before the lookup, so that a name that resolves to nothing is not looked up again at
        // each call. A change of address or port clears it.
        m_AddressResolved = true;
        std::string name, port;
        // The address may carry a port of its own, which is split off here because only the name
        // can be resolved. The result below still uses the port from m_Cimom.
        OmSplitHost(m_Cimom.GetAddress(), name, port);
        m_ResolvedAddresses = OmResolvedAddresses(name, kAnsweredHostsKept);
    }
    return OmProviderHost{m_Cimom.GetAddress(), m_Cimom.GetPort(), m_ResolvedAddresses, m_AnsweredHosts};
}

void OmCimConnection::NoteHost(const CIMObjectPath& path) {
    const std::string host = path.getHost().str();
    ForgetHostsOfAnotherProvider();
    // Comes after the check for another provider, so that a list filled by the former one is
    // emptied before its size is tested. Once the list is full, further names are dropped; paths
    // without a host add nothing.
    if (host.empty() || m_AnsweredHosts.size() >= kAnsweredHostsKept) return;
    for (const std::string& known : m_AnsweredHosts)
        if (known == host) return;
    // Names are compared exactly as text, so two spellings of one host, such as "Array1" and
    // "array1", take two places in the list.
    m_AnsweredHosts.push_back(host);
}

void OmCimConnection::NoteHosts(const Array<CIMInstance>& instances) {
    for (const CIMInstance& instance : instances) NoteHost(instance.getPath());
}

void OmCimConnection::NoteHosts(const Array<CIMObjectPath>& paths) {
    for (const CIMObjectPath& path : paths) NoteHost(path);
}

void OmCimConnection::NoteHosts(const Array<CIMObject>& objects) {
    for (const CIMObject& object : objects) NoteHost(object.getPath());
}

void OmCimConnection::NoteHosts(const Array<CIMParamValue>& values) {
    for (const CIMParamValue& value : values) {
        const CIMValue v = value.getValue();
        // Only references carry a path to note. The type is tested first because reading a value
        // of another type as an object path would throw.
        if (v.isNull() || v.getType() != CIMTYPE_REFERENCE) continue;
        if (!v.isArray()) {
            CIMObjectPath path;
            v.get(path);
            NoteHost(path);
            continue;
        }
        // An array value has to be read into an array; reading it into a single path would be a
        // type mismatch.
        Array<CIMObjectPath> paths;
        v.get(paths);
        NoteHosts(paths);
    }
}
