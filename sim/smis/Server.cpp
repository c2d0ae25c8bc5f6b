/*
 * Serves CIM requests on one HTTP listener and, if enabled, administration on a second, both with
 * the same credentials. A CIM request passes path and method checks, then planned transport
 * faults, then the credential check, and then reaches the provider, whose reply is streamed
 * through a sink or moved into the response. lifecycle_ guards the listeners while they start,
 * stop or refuse connections, and delayMutex_ guards the generation number that wakes delayed
 * requests. A listener is stopped after those delays are released, so that sleeping handlers can
 * finish.
 */
#include <smissim/Server.h>

#include "HttpServer.h"

#include <smissim/Admin.h>
#include <smissim/Provider.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace smissim {

namespace {

// Reads "Basic dTpw" as user "u" and password "p". On false the two outputs are left as they were.
bool decodeBasic(const std::string& header, std::string& user, std::string& password) {
    std::size_t sp = header.find(' ');
    if (sp == std::string::npos || !equalNoCase(header.substr(0, sp), "Basic")) return false;
    std::string b64 = header.substr(sp + 1);
    while (!b64.empty() && (b64.back() == ' ' || b64.back() == '\t')) b64.pop_back();
    while (!b64.empty() && b64.front() == ' ') b64.erase(0, 1);
    // EVP_DecodeBlock works on whole groups of four characters, and the test for empty text also
    // makes the look at the last two characters below valid.
    if (b64.empty() || b64.size() % 4 != 0 || b64.size() > 4096) return false;
    std::string out(b64.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                            reinterpret_cast<const unsigned char*>(b64.data()),
                            static_cast<int>(b64.size()));
    if (n < 0) return false;
    std::size_t len = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts padding as decoded zero bytes: "dTo=" gives 3, and one '=' brings
    // that down to the 2 bytes of "u:".
    if (b64[b64.size() - 1] == '=') --len;
    if (b64[b64.size() - 2] == '=') --len;
    out.resize(len);
    // The first colon ends the user name, so a password may hold colons itself: "u:a:b" gives "u"
    // and "a:b".
    std::size_t colon = out.find(':');
    if (colon == std::string::npos) return false;
    user = out.substr(0, colon);
    password = out.substr(colon + 1);
    return true;
}

// The sizes must match before the memory compare, which reads a.size() bytes from both strings.
bool sameSecret(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}


void challenge(http::Response& res) {
    res.status = 401;
    res.headers.emplace_back("WWW-Authenticate", "Basic realm=\"smis-sim\"");
}

// DSP0200 M-POST: the Man header declares the CIM mapping and the prefix
// ("NN-") of the CIM headers. Empty when there is no such declaration.
std::string mpostPrefix(const http::Request& req) {
    const std::string& man = req.header("Man");
    if (man.find("http://www.dmtf.org/cim/mapping/http/v1.0") == std::string::npos) return std::string();
    std::size_t ns = man.find("ns=");
    if (ns == std::string::npos) return std::string();
    // Takes up to two digits after "ns=": "ns=07" gives "07-", while "ns=7" stops after one digit
    // and counts as no declaration.
    std::size_t b = ns + 3, e = b;
    while (e < man.size() && e - b < 2 && man[e] >= '0' && man[e] <= '9') ++e;
    if (e - b != 2) return std::string();
    return man.substr(b, 2) + "-";
}

// Hands the pieces of a large answer to the HTTP stream, starting the
// answer with the CIM headers on the first.
class StreamSink : public AnswerSink {
public:
    StreamSink(http::Stream& stream, http::Headers headers) : stream_(stream), headers_(std::move(headers)) {}
    void piece(std::string& text) override {
        // The 200 goes out with the first piece and not before, so a provider that fails earlier
        // can still answer with another status.
        if (!stream_.begun()) stream_.begin(200, headers_);
        stream_.piece(text);
    }
    void fail() override { stream_.abort(); }

private:
    http::Stream& stream_;
    http::Headers headers_;
};

}  // namespace

SimServer::SimServer(ServerOptions options, std::shared_ptr<Provider> provider)
    : options_(std::move(options)), provider_(std::move(provider)) {
    // Other methods use provider_ without a null check, so a missing one is replaced here.
    if (!provider_) provider_ = std::make_shared<Provider>();
}

// The listeners' handlers capture this, so they have to end before the members are destroyed.
SimServer::~SimServer() { stop(); }

std::string SimServer::url() const {
    return std::string(tls() ? "https://" : "http://") + options_.host + ":" + std::to_string(port_);
}

Counters SimServer::counters() const {
    Counters c;
    c.connections = connections_.load();
    c.requests = requests_.load();
    c.cimRequests = cimRequests_.load();
    return c;
}

// Connection ids come from connections_, so they start again at 1 after a reset.
void SimServer::resetCounters() {
    connections_ = 0;
    requests_ = 0;
    cimRequests_ = 0;
}

bool SimServer::authorised(const http::Request& req) const {
    const std::string& header = req.header("Authorization");
    if (header.empty()) return false;
    std::string user, password;
    if (!decodeBasic(header, user, password)) return false;
    // Compare both halves so that a wrong user takes as long as a wrong password.
    bool okUser = sameSecret(user, options_.user);
    bool okPassword = sameSecret(password, options_.password);
    return okUser && okPassword;
}

// Sleeps for the given time or until releaseDelays() raises the generation. Comparing with the
// number seen on entry ignores spurious wakeups, and an earlier release does not cut a later delay
// short.
void SimServer::waitDelay(std::chrono::milliseconds ms) {
    std::unique_lock<std::mutex> lock(delayMutex_);
    std::uint64_t gen = delayGeneration_;
    delayCv_.wait_for(lock, ms, [&] { return delayGeneration_ != gen; });
}

void SimServer::handleCim(const http::Request& req, http::Response& res, http::Stream& stream) {
    std::string path = req.target.substr(0, req.target.find('?'));
    if (path != "/cimom") {
        res.status = 404;
        return;
    }
    const bool mpost = req.method == "M-POST";
    if (req.method != "POST" && !mpost) {
        // DSP0200: the CIM endpoint takes POST (and M-POST) only.
        res.status = 405;
        res.headers.emplace_back("Allow", "POST, M-POST");
        return;
    }
    const std::string prefix = mpost ? mpostPrefix(req) : std::string();
    if (mpost && prefix.empty()) {
        // An M-POST that does not declare the CIM mapping is not a CIM request.
        res.status = 400;
        return;
    }
    auto cimHeader = [&](const char* name) -> const std::string& {
        // With the prefix "07-", CIMMethod is looked up as "07-CIMMethod" first and under its
        // plain name if that is absent.
        if (mpost && req.hasHeader(prefix + name)) return req.header(prefix + name);
        return req.header(name);
    };
    // M-POST answers carry Ext and the prefixed CIM headers.
    auto answerHeader = [&](http::Headers& h, const char* name, const std::string& value) {
        h.emplace_back(mpost ? prefix + name : std::string(name), value);
    };

    // Requests turned away above with 404, 405 or 400 are neither counted nor logged.
    ++requests_;
    // This entry serves the answers given before the provider is called; after that out.log is
    // logged instead, so a request gets one entry.
    LoggedRequest entry;
    entry.connection = req.connection;
    entry.operation = cimHeader("CIMMethod");
    entry.object = Pegasus::CimXml::percentDecode(cimHeader("CIMObject"));

    // Taken before the credential check, so a request with wrong credentials uses up a planned
    // fault too. A delay and a drop can both apply, the delay first.
    HttpFault f = faults_.takeTransport();
    if (f.delay.count() > 0) waitDelay(f.delay);
    if (f.drop) {
        entry.httpStatus = 0;
        entry.fault = faultText(FaultKind::Drop, 0);
        log_.append(std::move(entry));
        res.drop = true;
        return;
    }
    // The planned 401 is asked for first, so it is used up whether or not the credentials are
    // right. Returning here leaves planned HTTP errors for a later request.
    if (faults_.takeUnauthorized() || !authorised(req)) {
        challenge(res);
        entry.httpStatus = 401;
        log_.append(std::move(entry));
        return;
    }
    if (int status = faults_.takeHttpError()) {
        res.status = status;
        entry.httpStatus = status;
        entry.fault = faultText(FaultKind::HttpError, static_cast<std::uint32_t>(status));
        log_.append(std::move(entry));
        return;
    }

    // The headers of a successful answer are needed before the provider runs, because the sink may
    // start the stream during the call. The sink gets its own copy, leaving this one for an answer
    // sent whole.
    http::Headers ok;
    if (mpost) ok.emplace_back("Ext", "");
    answerHeader(ok, "CIMOperation", "MethodResponse");
    ok.emplace_back("Content-Type", "application/xml; charset=\"utf-8\"");
    StreamSink sink(stream, ok);

    CimHttpRequest in;
    in.body = req.body;
    in.cimOperation = cimHeader("CIMOperation");
    in.cimMethod = cimHeader("CIMMethod");
    in.cimObject = cimHeader("CIMObject");
    in.contentType = req.header("Content-Type");
    in.host = (options_.pathHost.empty() ? options_.host : options_.pathHost) + ":" + std::to_string(port_);
    in.connection = req.connection;
    // The sink lives on this stack frame, so the provider must be done with it when handle()
    // returns.
    in.sink = &sink;
    CimHttpReply out = provider_->handle(in, faults_);
    if (out.dispatched) ++cimRequests_;

    out.log.connection = req.connection;
    out.log.httpStatus = out.status;
    // The answer has already gone out through the stream, complete or cut short, so res is left
    // alone.
    if (out.streamed) {
        log_.append(std::move(out.log));
        return;
    }
    if (out.drop) {
        res.drop = true;
        res.kill = out.kill;
        log_.append(std::move(out.log));
        return;
    }
    res.status = out.status;
    if (mpost) res.headers.emplace_back("Ext", "");
    if (!out.cimError.empty()) answerHeader(res.headers, "CIMError", out.cimError);
    if (out.status == 200) {
        // Replaces the headers added above instead of joining them, so Ext is not sent twice for
        // M-POST.
        res.headers = std::move(ok);
        res.body = std::move(out.body);  // a large answer is not copied again
    }
    log_.append(std::move(out.log));
}

void SimServer::handleAdmin(const http::Request& req, http::Response& res) {
    std::string path = req.target.substr(0, req.target.find('?'));
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test.
    if (path.rfind("/admin/", 0) != 0) {
        res.status = 404;
        return;
    }
    if (req.method != "GET" && req.method != "POST" && req.method != "DELETE") {
        res.status = 405;
        res.headers.emplace_back("Allow", "GET, POST, DELETE");
        return;
    }
    // Planned faults are not consulted for admin requests, so a planned 401 or drop cannot block
    // the interface.
    if (!authorised(req)) {
        challenge(res);
        return;
    }
    AdminReply r = runAdmin(*this, req.method, path, req.body);
    res.status = r.status;
    res.headers.emplace_back("Content-Type", "application/json");
    res.body = std::move(r.body);
}

std::unique_ptr<http::Server> SimServer::makeListener(int port, bool admin) {
    http::Options o;
    o.host = options_.host;
    o.port = port;
    // The admin interface carries the same credentials: over TLS too when
    // the CIM port uses it, with the same certificate.
    o.tlsCert = options_.tlsCert;
    o.tlsKey = options_.tlsKey;
    o.maxConnections = options_.maxConnections;
    o.maxConnectionsPerClient = options_.maxConnectionsPerClient;
    o.idleSeconds = options_.idleSeconds;
    o.readSeconds = options_.readSeconds;
    o.writeSeconds = options_.writeSeconds;
    http::Handler h;
    if (admin) {
        // 1u << 20 is 1048576 bytes, or 1 MiB; the CIM port takes its limit from the options.
        o.maxBody = 1u << 20;
        h = [this](const http::Request& req, http::Response& res, http::Stream&) { handleAdmin(req, res); };
    } else {
        o.maxBody = options_.maxBody;
        o.nextConnectionId = [this] { return ++connections_; };
        h = [this](const http::Request& req, http::Response& res, http::Stream& s) { handleCim(req, res, s); };
    }
    auto l = std::make_unique<http::Server>(std::move(o), std::move(h));
    l->start();
    return l;
}

void SimServer::checkpoint(const std::string& name) { provider_->checkpoint(name); }

// An unknown name, or another failure in the provider, leaves faults, delays and log untouched. On
// success the request counters are still kept.
bool SimServer::rollback(const std::string& name) {
    if (!provider_->rollback(name)) return false;
    faults_.clear();
    releaseDelays();
    log_.clear();
    return true;
}

void SimServer::releaseDelays() {
    faults_.releaseHolds();
    {
        // The number changes under the mutex, so a waiter that has just tested it but is not yet
        // asleep cannot miss the wakeup.
        std::lock_guard<std::mutex> lock(delayMutex_);
        ++delayGeneration_;
    }
    delayCv_.notify_all();
}

// Delays are released first, or a handler in waitDelay() would sleep on while its listener stops.
// The reset leaves the pointer null, which start() and setRefuseConnections() read as not
// listening.
void SimServer::stopListener(std::unique_ptr<http::Server>& l) {
    if (!l) return;
    releaseDelays();
    l->stop();
    l.reset();
}

void SimServer::start() {
    std::lock_guard<std::mutex> lock(lifecycle_);
    if (cim_) return;
    if (options_.user.empty())
        throw std::runtime_error("smis-sim: a user name and password are required");
    // Both empty means plain HTTP and both set means HTTPS; one without the other is refused.
    if (options_.tlsCert.empty() != options_.tlsKey.empty())
        throw std::runtime_error("smis-sim: HTTPS needs both a certificate and a key");
    // A client that goes away while we write must not kill the process.
    struct sigaction old {};
    // The signal setting belongs to the whole process, so a handler installed by the embedding
    // program is kept and just the default action is replaced.
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
        signal(SIGPIPE, SIG_IGN);

    cim_ = makeListener(options_.port, false);
    port_ = cim_->port();
    if (options_.admin) {
        try {
            admin_ = makeListener(options_.adminPort, true);
            adminPort_ = admin_->port();
        } catch (...) {
            // Without the admin listener the start fails as a whole: the CIM listener is closed
            // again, so start() can be retried.
            stopListener(cim_);
            throw;
        }
    }
    faults_.setRefuse(false);
}

void SimServer::stop() {
    // The admin listener goes first and outside the lock: its handlers may be
    // waiting for the lock themselves (refusing connections).
    std::unique_ptr<http::Server> admin;
    {
        std::lock_guard<std::mutex> lock(lifecycle_);
        // The move leaves admin_ null, so of two concurrent calls one gets the listener and the
        // other finds nothing to stop.
        admin = std::move(admin_);
    }
    stopListener(admin);
    std::lock_guard<std::mutex> lock(lifecycle_);
    stopListener(cim_);
}

void SimServer::setRefuseConnections(bool on) {
    std::lock_guard<std::mutex> lock(lifecycle_);
    if (on) {
        if (!cim_) return;
        stopListener(cim_);
        faults_.setRefuse(true);
    } else {
        // Nothing to do when already listening, or when port_ is 0 and there is no earlier port to
        // reopen.
        if (cim_ || port_ == 0) return;
        // Reopens the port used before, so url() stays valid. If this throws, the refuse flag
        // stays set.
        cim_ = makeListener(port_, false);
        faults_.setRefuse(false);
    }
}

}  // namespace smissim
