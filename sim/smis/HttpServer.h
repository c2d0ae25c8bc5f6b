// smis-sim's HTTP/1.1 server (plain or TLS): one thread per connection up to
// a limit, a cap per client address, time bounds on idle connections, on the
// reading of each whole request and on writing, pipelined requests answered
// in order, and answers either whole (Content-Length) or written while they
// are produced (chunked). Private to the smis-sim library.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace smissim {
namespace http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;
    std::string target;       // as sent: "/cimom"
    int minorVersion = 1;     // HTTP/1.x
    Headers headers;
    std::string body;
    std::string peer;         // the client's address
    std::uint64_t connection = 0;

    // The value of the first header of that name (any case); "" when absent.
    const std::string& header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
};

// A whole answer; Content-Length is added.
struct Response {
    int status = 200;
    Headers headers;
    std::string body;
    bool drop = false;   // close the connection without answering
    bool kill = false;   // with drop: first kill the client's process (SIGKILL; a client on this host)
};

// An answer written while it is produced, in chunks. begin() sends the
// status and headers; each piece goes out at once as far as the socket takes
// it without waiting (the rest is queued and sent after the handler returns),
// so a producer holding a lock is never held up by a slow reader. The last
// chunk is sent when the handler returns, unless abort() was called: the
// connection is then cut, so that the client cannot take the incomplete
// answer for a whole one.
class Stream {
public:
    virtual ~Stream() = default;
    virtual void begin(int status, const Headers& headers) = 0;
    virtual void piece(std::string& text) = 0;  // takes the text (leaves it empty)
    virtual void abort() = 0;
    virtual bool begun() const = 0;
};

// Fills the response, or answers through the stream.
using Handler = std::function<void(const Request&, Response&, Stream&)>;

struct Options {
    std::string host = "127.0.0.1";
    int port = 0;                     // 0: an ephemeral port
    std::string tlsCert;              // PEM files; both set: TLS
    std::string tlsKey;
    int maxConnections = 64;          // served at once; more wait to be accepted
    int maxConnectionsPerClient = 32; // per client address; more are turned away (503)
    int idleSeconds = 5;              // wait for the next request on a connection
    int readSeconds = 5;              // whole request (head and body), and the TLS handshake
    int writeSeconds = 30;            // an answer that makes no progress for this long ends the connection
    std::size_t maxBody = 16u << 20;  // larger request bodies: 413
    std::function<std::uint64_t()> nextConnectionId;  // called once per served connection
};

// Limits on the request head.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;   // request line and headers: 431 beyond
constexpr std::size_t kMaxLineBytes = 8 * 1024;    // one line: 431 (414 for the request line)
constexpr std::size_t kMaxHeaders = 100;           // 431 beyond

class Server {
public:
    // Throws std::runtime_error when the TLS certificate or key cannot be loaded.
    Server(Options options, Handler handler);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds (SO_REUSEADDR) and starts accepting; throws std::runtime_error
    // when the address cannot be bound.
    void start();
    // Stops accepting, cuts every open connection and waits for their
    // threads. Idempotent.
    void stop();
    int port() const { return port_; }
    bool tls() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

// HTTP reason phrase of a status ("" for unknown ones).
const char* reasonPhrase(int status);

}  // namespace http
}  // namespace smissim
