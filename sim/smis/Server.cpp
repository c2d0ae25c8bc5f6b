#include <smissim/Server.h>

#include <smissim/Admin.h>
#include <smissim/Provider.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace smissim {

namespace {

thread_local std::uint64_t tlConnection = 0;

// Counts accepted connections and tags the worker thread with the
// connection's id so that log entries say which connection carried them.
class CountingQueue : public httplib::TaskQueue {
public:
    CountingQueue(std::atomic<std::uint64_t>& counter, std::size_t threads)
        : counter_(counter), pool_(threads) {}
    void enqueue(std::function<void()> fn) override {
        std::uint64_t id = ++counter_;
        pool_.enqueue([fn = std::move(fn), id]() {
            tlConnection = id;
            fn();
            tlConnection = 0;
        });
    }
    void shutdown() override { pool_.shutdown(); }

private:
    std::atomic<std::uint64_t>& counter_;
    httplib::ThreadPool pool_;
};

int socketPort(int fd, bool peer) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len)
                  : getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    if (rc != 0) return -1;
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return -1;
}

// Shuts down the accepted TCP connections whose local port is `localPort`
// (and whose peer port is `peerPort`, when given). The worker that owns the
// socket then sees the connection end and closes it itself; the descriptor
// is never closed here, so it cannot be reused under the worker's feet.
void shutdownConnections(int localPort, int peerPort = -1) {
    DIR* d = opendir("/proc/self/fd");
    if (!d) return;
    std::vector<int> fds;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0') continue;
        if (fd == dirfd(d)) continue;
        fds.push_back(static_cast<int>(fd));
    }
    closedir(d);
    for (int fd : fds) {
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        if (socketPort(fd, false) != localPort) continue;
        int pp = socketPort(fd, true);
        if (pp < 0) continue;  // the listening socket
        if (peerPort >= 0 && pp != peerPort) continue;
        ::shutdown(fd, SHUT_RDWR);
    }
}

bool decodeBasic(const std::string& header, std::string& user, std::string& password) {
    std::size_t sp = header.find(' ');
    if (sp == std::string::npos || !equalNoCase(header.substr(0, sp), "Basic")) return false;
    std::string b64 = header.substr(sp + 1);
    while (!b64.empty() && (b64.back() == ' ' || b64.back() == '\t')) b64.pop_back();
    while (!b64.empty() && b64.front() == ' ') b64.erase(0, 1);
    if (b64.empty() || b64.size() % 4 != 0 || b64.size() > 4096) return false;
    std::string out(b64.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                            reinterpret_cast<const unsigned char*>(b64.data()),
                            static_cast<int>(b64.size()));
    if (n < 0) return false;
    std::size_t len = static_cast<std::size_t>(n);
    if (b64[b64.size() - 1] == '=') --len;
    if (b64[b64.size() - 2] == '=') --len;
    out.resize(len);
    std::size_t colon = out.find(':');
    if (colon == std::string::npos) return false;
    user = out.substr(0, colon);
    password = out.substr(colon + 1);
    return true;
}

bool sameSecret(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void challenge(httplib::Response& res) {
    res.status = 401;
    res.set_header("WWW-Authenticate", "Basic realm=\"smis-sim\"");
    res.set_content("", "text/plain");
}

}  // namespace

struct SimServer::Listener {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
};

SimServer::SimServer(ServerOptions options, std::shared_ptr<Provider> provider)
    : options_(std::move(options)), provider_(std::move(provider)) {
    if (!provider_) provider_ = std::make_shared<Provider>();
}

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

void SimServer::resetCounters() {
    connections_ = 0;
    requests_ = 0;
    cimRequests_ = 0;
}

bool SimServer::authorised(const httplib::Request& req) const {
    auto it = req.headers.find("Authorization");
    if (it == req.headers.end()) return false;
    std::string user, password;
    if (!decodeBasic(it->second, user, password)) return false;
    // Compare both halves so that a wrong user takes as long as a wrong password.
    bool okUser = sameSecret(user, options_.user);
    bool okPassword = sameSecret(password, options_.password);
    return okUser && okPassword;
}

void SimServer::waitDelay(std::chrono::milliseconds ms) {
    std::unique_lock<std::mutex> lock(delayMutex_);
    std::uint64_t gen = delayGeneration_;
    delayCv_.wait_for(lock, ms, [&] { return delayGeneration_ != gen; });
}

void SimServer::handleCim(const httplib::Request& req, httplib::Response& res) {
    ++requests_;
    LoggedRequest entry;
    entry.connection = tlConnection;
    entry.operation = req.get_header_value("CIMMethod");
    entry.object = Pegasus::CimXml::percentDecode(req.get_header_value("CIMObject"));

    HttpFault f = faults_.takeTransport();
    if (f.delay.count() > 0) waitDelay(f.delay);
    if (f.drop) {
        entry.httpStatus = 0;
        log_.append(std::move(entry));
        if (req.ssl) {
            int fd = SSL_get_fd(req.ssl);
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        } else {
            shutdownConnections(req.local_port, req.remote_port);
        }
        res.status = 500;
        return;
    }
    if (faults_.takeUnauthorized() || !authorised(req)) {
        challenge(res);
        entry.httpStatus = 401;
        log_.append(std::move(entry));
        return;
    }
    if (int status = faults_.takeHttpError()) {
        res.status = status;
        res.set_content("", "text/plain");
        entry.httpStatus = status;
        log_.append(std::move(entry));
        return;
    }

    CimHttpRequest in;
    in.body = req.body;
    in.cimOperation = req.get_header_value("CIMOperation");
    in.cimMethod = req.get_header_value("CIMMethod");
    in.cimObject = req.get_header_value("CIMObject");
    in.contentType = req.get_header_value("Content-Type");
    in.host = options_.host + ":" + std::to_string(port_);
    in.connection = tlConnection;
    CimHttpReply out = provider_->handle(in, faults_);
    if (out.dispatched) ++cimRequests_;

    res.status = out.status;
    if (!out.cimError.empty()) res.set_header("CIMError", out.cimError);
    if (out.status == 200) {
        res.set_header("CIMOperation", "MethodResponse");
        res.set_header("Content-Type", "application/xml; charset=\"utf-8\"");
        res.body = std::move(out.body);  // a large answer is not copied again
    } else {
        res.set_content(out.body, "text/plain");
    }
    out.log.connection = tlConnection;
    out.log.httpStatus = out.status;
    log_.append(std::move(out.log));
}

std::unique_ptr<SimServer::Listener> SimServer::makeCimListener() {
    auto l = std::make_unique<Listener>();
    if (tls()) {
        auto s = std::make_unique<httplib::SSLServer>(options_.tlsCert.c_str(),
                                                      options_.tlsKey.c_str());
        if (!s->is_valid())
            throw std::runtime_error("smis-sim: cannot load the TLS certificate or key");
        l->server = std::move(s);
    } else {
        l->server = std::make_unique<httplib::Server>();
    }
    auto& svr = *l->server;
    const std::size_t workers = static_cast<std::size_t>(std::max(1, options_.maxConnections));
    svr.new_task_queue = [this, workers] { return new CountingQueue(connections_, workers); };
    svr.set_payload_max_length(options_.maxBody);
    // Like a real CIMOM, keep a client's connection for as long as it sends
    // requests (the library's default closes it after five); counting
    // connections relies on it. Idle and slow connections are bounded so
    // that they cannot hold the workers.
    svr.set_keep_alive_max_count(std::numeric_limits<int>::max());
    svr.set_keep_alive_timeout(std::max(1, options_.idleSeconds));
    svr.set_read_timeout(std::max(1, options_.readSeconds), 0);
    svr.set_write_timeout(30, 0);
    // Every answer goes out at once (no wait for the delayed ACK).
    svr.set_tcp_nodelay(true);
    svr.Post("/cimom", [this](const httplib::Request& req, httplib::Response& res) {
        handleCim(req, res);
    });
    // DSP0200: the CIM endpoint takes POST (and M-POST) only.
    svr.Get("/cimom", [](const httplib::Request&, httplib::Response& res) {
        res.status = 405;
        res.set_header("Allow", "POST, M-POST");
        res.set_content("", "text/plain");
    });
    svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("", "text/plain");
    });
    return l;
}

std::unique_ptr<SimServer::Listener> SimServer::makeAdminListener() {
    auto l = std::make_unique<Listener>();
    if (tls()) {
        // The admin interface carries the same credentials: over TLS too when
        // the CIM port uses it, with the same certificate.
        auto s = std::make_unique<httplib::SSLServer>(options_.tlsCert.c_str(), options_.tlsKey.c_str());
        if (!s->is_valid()) throw std::runtime_error("smis-sim: cannot load the TLS certificate or key");
        l->server = std::move(s);
    } else {
        l->server = std::make_unique<httplib::Server>();
    }
    auto& svr = *l->server;
    svr.set_tcp_nodelay(true);
    svr.set_read_timeout(std::max(1, options_.readSeconds), 0);
    auto h = [this](const httplib::Request& req, httplib::Response& res) { handleAdmin(req, res); };
    svr.Get(R"(/admin/.*)", h);
    svr.Post(R"(/admin/.*)", h);
    svr.Delete(R"(/admin/.*)", h);
    svr.set_payload_max_length(1u << 20);
    return l;
}

void SimServer::startListener(Listener& l, int port) {
    bool ok;
    if (port == 0) {
        port = l.server->bind_to_any_port(options_.host);
        ok = port > 0;
    } else {
        ok = l.server->bind_to_port(options_.host, port);
    }
    if (!ok)
        throw std::runtime_error("smis-sim: cannot listen on " + options_.host + ":" +
                                 std::to_string(port));
    l.port = port;
    httplib::Server* svr = l.server.get();
    l.thread = std::thread([svr] { svr->listen_after_bind(); });
    // stop() only takes effect once the accept loop runs: wait for it so that
    // an early stop cannot be lost.
    while (!svr->is_running()) std::this_thread::yield();
}

void SimServer::releaseDelays() {
    {
        std::lock_guard<std::mutex> lock(delayMutex_);
        ++delayGeneration_;
    }
    delayCv_.notify_all();
}

void SimServer::stopListener(std::unique_ptr<Listener>& l) {
    if (!l) return;
    releaseDelays();
    l->server->stop();
    // Idle keep-alive connections would hold the workers until their time-out.
    shutdownConnections(l->port);
    if (l->thread.joinable()) l->thread.join();
    l.reset();
}

void SimServer::start() {
    std::lock_guard<std::mutex> lock(lifecycle_);
    if (cim_) return;
    if (options_.user.empty())
        throw std::runtime_error("smis-sim: a user name and password are required");
    if (options_.tlsCert.empty() != options_.tlsKey.empty())
        throw std::runtime_error("smis-sim: HTTPS needs both a certificate and a key");
    // A client that goes away while we write must not kill the process.
    struct sigaction old {};
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
        signal(SIGPIPE, SIG_IGN);

    auto cim = makeCimListener();
    startListener(*cim, options_.port);
    port_ = cim->port;
    cim_ = std::move(cim);
    if (options_.admin) {
        try {
            auto admin = makeAdminListener();
            startListener(*admin, options_.adminPort);
            adminPort_ = admin->port;
            admin_ = std::move(admin);
        } catch (...) {
            stopListener(cim_);
            throw;
        }
    }
    faults_.setRefuse(false);
}

void SimServer::stop() {
    // The admin listener goes first and outside the lock: its handlers may be
    // waiting for the lock themselves (refusing connections).
    std::unique_ptr<Listener> admin;
    {
        std::lock_guard<std::mutex> lock(lifecycle_);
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
        if (cim_ || port_ == 0) return;
        auto cim = makeCimListener();
        startListener(*cim, port_);
        cim_ = std::move(cim);
        faults_.setRefuse(false);
    }
}

void SimServer::handleAdmin(const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req)) {
        challenge(res);
        return;
    }
    AdminReply r = runAdmin(*this, req.method, req.path, req.body);
    res.status = r.status;
    res.set_content(r.body, "application/json");
}

}  // namespace smissim
