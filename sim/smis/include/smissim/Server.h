// The simulated SMI-S provider's HTTP(S) front: CIM-XML over POST /cimom with
// Basic authentication on every request, fault injection, request log and
// counters, and an optional admin listener for tests that run the provider
// as a separate process.
#pragma once

#include <smissim/Faults.h>
#include <smissim/RequestLog.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace smissim {

class Provider;

namespace http {
class Server;
class Stream;
struct Request;
struct Response;
}  // namespace http

struct ServerOptions {
    std::string host = "127.0.0.1";  // listen address
    // The host the provider writes in the paths it answers ("" : the listen
    // address), as a provider writes its own host name whatever a client
    // typed to reach it.
    std::string pathHost;
    int port = 0;                    // 0: an ephemeral port
    std::string tlsCert;             // PEM files; both set: HTTPS
    std::string tlsKey;
    std::string user;                // required; there are no built-in credentials
    std::string password;
    bool admin = false;              // also serve the admin interface (same credentials; TLS when the CIM port has it)
    int adminPort = 0;
    std::size_t maxBody = 16u << 20;  // larger request bodies are refused (413)
    // Connections served at once (one thread each); further ones wait to be
    // accepted until one ends.
    int maxConnections = 64;
    // Connections of one client address at once; further ones from that
    // address are answered 503 and closed, so that one client cannot take
    // every connection.
    int maxConnectionsPerClient = 32;
    // A keep-alive connection without a new request is closed after this.
    int idleSeconds = 5;
    // A request (head and body, from its first byte) or TLS handshake that
    // takes longer than this in all ends its connection.
    int readSeconds = 5;
    // An answer the client takes no bytes of for this long ends its connection.
    int writeSeconds = 30;
};

class SimServer {
public:
    SimServer(ServerOptions options, std::shared_ptr<Provider> provider);
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Binds and starts serving; throws std::runtime_error when the port cannot
    // be bound, the credentials are missing or the certificate cannot be loaded.
    void start();
    // Stops every listener and closes every open connection. Idempotent.
    void stop();

    int port() const { return port_; }
    int adminPort() const { return adminPort_; }
    bool tls() const { return !options_.tlsCert.empty(); }
    std::string url() const;

    Provider& provider() { return *provider_; }
    FaultPlan& faults() { return faults_; }
    RequestLog& log() { return log_; }
    Counters counters() const;
    void resetCounters();

    // Checkpoint and rollback of the provider's state (Provider::checkpoint);
    // a rollback also clears the armed faults (refusing connections stays as
    // it is) and the request log. false: no checkpoint was taken.
    void checkpoint(const std::string& name = std::string());
    bool rollback(const std::string& name = std::string());

    // Stops listening on the CIM port (connections are refused, open ones are
    // closed) or starts again on the same port.
    void setRefuseConnections(bool on);
    // Lets every request that waits out an injected delay go on at once.
    void releaseDelays();

private:
    std::unique_ptr<http::Server> makeListener(int port, bool admin);
    void stopListener(std::unique_ptr<http::Server>& l);
    bool authorised(const http::Request& req) const;
    void handleCim(const http::Request& req, http::Response& res, http::Stream& stream);
    void handleAdmin(const http::Request& req, http::Response& res);
    void waitDelay(std::chrono::milliseconds ms);

    ServerOptions options_;
    std::shared_ptr<Provider> provider_;
    FaultPlan faults_;
    RequestLog log_;
    std::atomic<std::uint64_t> connections_{0};
    std::atomic<std::uint64_t> requests_{0};
    std::atomic<std::uint64_t> cimRequests_{0};

    std::mutex lifecycle_;   // start/stop/refuse
    std::unique_ptr<http::Server> cim_;
    std::unique_ptr<http::Server> admin_;
    int port_ = 0;
    int adminPort_ = 0;

    std::mutex delayMutex_;
    std::condition_variable delayCv_;
    std::uint64_t delayGeneration_ = 0;   // bumped to release waiting delays
};

}  // namespace smissim
