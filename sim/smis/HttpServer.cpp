/*
 * Serves HTTP/1.0 and 1.1, plain or over TLS, with one accepting thread and one thread per
 * connection. start() binds a socket and launches the accept loop, which hands each accepted
 * socket to a thread that reads a request, calls the handler and sends a whole or a chunked
 * answer, for as long as the connection is kept. Bytes that arrive past one request stay in the
 * connection's buffer and begin the next. The connection list and its counts are shared under one
 * mutex, and a pipe wakes the accept loop when a connection ends or the server stops. stop() joins
 * the threads before it closes the pipe.
 */
#include "HttpServer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace smissim {
namespace http {

namespace {

using Clock = std::chrono::steady_clock;

// Folds ASCII letters by hand, so the result does not depend on the locale; bytes above 0x7f must
// match exactly.
bool eqNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool tokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61), and no byte other than a letter lands
    // between 'a' and 'z' that way.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    // strchr also finds the terminating zero of its string, so without the second test a zero byte
    // would pass as a token character.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

// An empty string is no token, which is what refuses a header line that starts with its colon.
bool isToken(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!tokenChar(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Whole milliseconds left, rounded up: 0 only once the deadline has passed.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    // 300 microseconds left become (300 + 999) / 1000 = 1 ms; rounded down they would be 0, which
    // wait() takes for a passed deadline.
    left = (left + 999) / 1000;
    // The one-hour cap keeps the value within an int. A later deadline still holds, because wait()
    // asks again after each poll that runs out.
    return left > 60 * 60 * 1000 ? 60 * 60 * 1000 : static_cast<int>(left);
}

enum class Io { Ok, Closed, TimedOut };

// One connection's socket, plain or TLS, non-blocking: every wait is bounded
// by a deadline, and shutting the socket down (stop) ends every wait.
class Channel {
public:
    // Takes over ssl, which the destructor frees, but not fd: serve() closes that itself once the
    // channel is gone.
    Channel(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
    ~Channel() {
        if (ssl_) SSL_free(ssl_);
    }
    bool tls() const { return ssl_ != nullptr; }
    int fd() const { return fd_; }

    bool handshake(Clock::time_point deadline) {
        for (;;) {
            // OpenSSL's error queue belongs to the thread and SSL_get_error looks into it, so an
            // entry left by an earlier call could turn a plain "want read" into a failure.
            ERR_clear_error();
            int rc = SSL_accept(ssl_);
            if (rc == 1) return true;
            int e = SSL_get_error(ssl_, rc);
            if (e == SSL_ERROR_WANT_READ) {
                if (!wait(POLLIN, deadline)) return false;
            } else if (e == SSL_ERROR_WANT_WRITE) {
                if (!wait(POLLOUT, deadline)) return false;
            } else {
                return false;
            }
        }
    }

    // Appends what arrives (at least one byte) to buf.
    Io read(std::string& buf, Clock::time_point deadline) {
        constexpr std::size_t kRead = 64 * 1024;
        std::size_t old = buf.size();
        // Grows the buffer so that the bytes land straight in it. Each way out must trim it again:
        // with 5 bytes held and 100 received it ends at 105, and on a close or time-out it is back
        // at 5.
        buf.resize(old + kRead);
        for (;;) {
            long n;
            short want = POLLIN;
            if (ssl_) {
                ERR_clear_error();
                int rc = SSL_read(ssl_, &buf[old], static_cast<int>(kRead));
                if (rc > 0) {
                    n = rc;
                } else {
                    int e = SSL_get_error(ssl_, rc);
                    if (e == SSL_ERROR_WANT_READ) {
                        n = -1;
                    } else if (e == SSL_ERROR_WANT_WRITE) {
                        n = -1;
                        // TLS may have to send protocol data before it can deliver any, so a read
                        // can end up waiting for the socket to become writable.
                        want = POLLOUT;
                    } else {
                        n = 0;  // closed, or broken: either way the end
                    }
                }
            } else {
                n = ::recv(fd_, &buf[old], kRead, 0);
                // A would-block or an interruption keeps n at -1 and leads to the wait below;
                // another error is folded into 0, the same as an orderly close.
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) n = 0;
            }
            if (n > 0) {
                buf.resize(old + static_cast<std::size_t>(n));
                return Io::Ok;
            }
            if (n == 0) {
                buf.resize(old);
                return Io::Closed;
            }
            if (!wait(want, deadline)) {
                buf.resize(old);
                // wait() fails both at the deadline and on a poll error, and timedOut_ tells them
                // apart.
                return timedOut_ ? Io::TimedOut : Io::Closed;
            }
        }
    }

    // Sends what the socket takes now; the bytes taken, 0 when it would
    // wait, -1 when the connection is broken.
    long trySend(const char* p, std::size_t n, short* want = nullptr) {
        // SSL_write has no defined behaviour for zero bytes, so an empty send stops here.
        if (n == 0) return 0;
        if (ssl_) {
            ERR_clear_error();
            // SSL_write takes an int, so one call offers at most 1 GiB; the count returned tells
            // the caller where to go on.
            int rc = SSL_write(ssl_, p, static_cast<int>(std::min<std::size_t>(n, 1u << 30)));
            if (rc > 0) return rc;
            int e = SSL_get_error(ssl_, rc);
            if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
                // Set only when TLS has to wait, since it may need to read before it can write.
                // For a plain socket the caller's own default stays in place.
                if (want) *want = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
                return 0;
            }
            return -1;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the whole process.
        long k = ::send(fd_, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k >= 0) return k;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
        return -1;
    }

    // Plain sockets: several buffers in one call (no copy, no small packets).
    long trySendv(const iovec* v, int count) {
        // sendmsg is used because writev has no place for the two flags. Like trySend it may take
        // only part, and the caller must work out how far it got.
        msghdr m{};
        m.msg_iov = const_cast<iovec*>(v);
        m.msg_iovlen = static_cast<std::size_t>(count);
        long k = ::sendmsg(fd_, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k >= 0) return k;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
        return -1;
    }

    // Sends everything; false when the peer takes nothing for `stall` or the
    // connection breaks.
    bool sendAll(const char* p, std::size_t n, std::chrono::seconds stall) {
        while (n > 0) {
            short want = POLLOUT;
            long k = trySend(p, n, &want);
            if (k < 0) return false;
            if (k == 0) {
                // The stall limit starts anew at each wait, so it bounds the time without progress
                // and not the whole transfer: a slow client that keeps reading is served to the
                // end.
                if (!wait(want, Clock::now() + stall)) return false;
                continue;
            }
            p += k;
            n -= static_cast<std::size_t>(k);
        }
        return true;
    }

    // True when the socket is ready (or hung up); false at the deadline
    // (timedOut_ set) or on an error.
    bool wait(short events, Clock::time_point deadline) {
        // Cleared on each call, so that read() sees the reason of this wait and not of an earlier
        // one.
        timedOut_ = false;
        for (;;) {
            pollfd p{fd_, events, 0};
            // Worked out afresh on each turn, so interruptions by signals do not lengthen the
            // wait.
            int ms = remainingMs(deadline);
            if (ms == 0) {
                timedOut_ = true;
                return false;
            }
            int rc = ::poll(&p, 1, ms);
            if (rc < 0 && errno == EINTR) continue;
            if (rc == 0) continue;  // the deadline decides, on the next turn
            if (rc < 0) return false;
            // A hang-up or error still lets the next call see what it means.
            return true;
        }
    }

    // After refusing a request whose rest may still be arriving: stop
    // sending, then read and drop what comes (for a short, bounded while),
    // so that closing does not reset the connection before the client has
    // read the refusal.
    void linger(std::chrono::milliseconds most) {
        if (ssl_) return;
        ::shutdown(fd_, SHUT_WR);
        auto until = Clock::now() + most;
        char scratch[16384];
        // Ends at 1 MiB dropped, at the client's end of stream or at `until`, whichever comes
        // first. The time is looked at only when nothing is there to read, so a client that sends
        // without pause is stopped by the byte count.
        for (std::size_t total = 0; total < (1u << 20);) {
            long k = ::recv(fd_, scratch, sizeof scratch, 0);
            if (k == 0) return;
            if (k > 0) {
                total += static_cast<std::size_t>(k);
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
            if (!wait(POLLIN, until)) return;
        }
    }

    // Tells a TLS client that the stream ended on purpose, so it can tell this from a connection
    // that was cut.
    void closeNotify() {
        if (!ssl_) return;
        ERR_clear_error();
        SSL_shutdown(ssl_);  // best effort: one try, no waiting
    }

private:
    int fd_;
    SSL* ssl_;
    bool timedOut_ = false;
};

std::string statusLine(int status) {
    std::string s = "HTTP/1.1 " + std::to_string(status) + " ";
    const char* r = reasonPhrase(status);
    // A status without a known phrase still gets a word: 299 gives "HTTP/1.1 299 Status".
    s += *r ? r : "Status";
    s += "\r\n";
    return s;
}

// Leaves the head open, without its closing empty line: the callers still add Content-Length or
// Transfer-Encoding and then end it themselves.
std::string head(int status, const Headers& headers, bool keep, int minor) {
    std::string h = statusLine(status);
    for (const auto& kv : headers) {
        h += kv.first;
        h += ": ";
        h += kv.second;
        h += "\r\n";
    }
    // HTTP/1.1 keeps connections by default, so only closing has to be said there; in HTTP/1.0 it
    // is the other way round and keeping must be stated.
    if (!keep) h += "Connection: close\r\n";
    else if (minor == 0) h += "Connection: keep-alive\r\n";
    return h;
}

// The chunked answer of one request (gathered and sent whole, with its
// length, to an HTTP/1.0 client).
class ChunkedStream : public Stream {
public:
    // Holds the channel by reference, so the channel must outlive the stream; converse() makes a
    // new stream for each request.
    ChunkedStream(Channel& ch, bool keep, int minor, std::chrono::seconds stall)
        : ch_(ch), keep_(keep), minor_(minor), stall_(stall) {}

    // Fixes status and headers for good: a second call is ignored, and from here on converse()
    // finishes this stream and does not send the Response.
    void begin(int status, const Headers& headers) override {
        if (begun_) return;
        begun_ = true;
        std::string h = head(status, headers, keep_, minor_);
        if (minor_ == 0) {
            // HTTP/1.0 has no chunks: the answer is gathered and sent whole.
            whole_ = true;
            wholeHead_ = std::move(h);
            return;
        }
        h += "Transfer-Encoding: chunked\r\n\r\n";
        queue_.push_back(std::move(h));
        pump();
    }
    // Moves the text out and hands it back empty, so the caller can refill the same string. An
    // empty piece is skipped because a chunk of size 0 would end the body.
    void piece(std::string& text) override {
        if (!begun_ || text.empty()) return;
        if (whole_) {
            wholeBytes_ += text.size();
            queue_.push_back(std::move(text));
            text.clear();
            return;
        }
        char size[24];
        // The chunk size goes out in hexadecimal: a piece of 300 bytes is announced as "12c".
        std::snprintf(size, sizeof size, "%zx\r\n", text.size());
        queue_.emplace_back(size);
        queue_.push_back(std::move(text));
        text.clear();
        queue_.emplace_back("\r\n");
        pump();
    }
    // Only sets a mark. finish() then returns false and the connection is closed without the last
    // chunk, which is how an HTTP/1.1 client can tell that the answer is incomplete.
    void abort() override { aborted_ = true; }
    bool begun() const override { return begun_; }
    bool aborted() const { return aborted_; }

    // The rest of the answer and its last chunk; false when the connection
    // must end (aborted, broken or stalled).
    bool finish() {
        if (aborted_ || broken_) return false;
        if (whole_) {
            // The length is known only now, so the head goes in front of the gathered pieces.
            queue_.push_front(wholeHead_ + "Content-Length: " + std::to_string(wholeBytes_) + "\r\n\r\n");
        } else {
            queue_.emplace_back("0\r\n\r\n");
        }
        while (!queue_.empty()) {
            const std::string& f = queue_.front();
            // pump() may already have sent part of the front string, so sending resumes at
            // offset_. Unlike pump() this waits for the socket, up to stall_ without progress.
            if (!ch_.sendAll(f.data() + offset_, f.size() - offset_, stall_)) return false;
            queue_.pop_front();
            offset_ = 0;
        }
        return true;
    }

private:
    // Sends what the socket takes without waiting.
    void pump() {
        // Runs until the queue is empty or the socket would wait. What is left stays queued for
        // the next piece or for finish(), so a slow client costs memory here and does not hold up
        // the handler.
        while (!queue_.empty() && !broken_) {
            long k;
            if (ch_.tls()) {
                const std::string& f = queue_.front();
                k = ch_.trySend(f.data() + offset_, f.size() - offset_);
            } else {
                // A plain socket takes up to eight strings in one call, so a chunk's size line,
                // data and line end can travel together; SSL_write takes a single buffer.
                iovec v[8];
                int n = 0;
                std::size_t off = offset_;
                // The offset belongs to the front string alone, hence the reset to 0 after the
                // first step.
                for (auto it = queue_.begin(); it != queue_.end() && n < 8; ++it, off = 0)
                    v[n++] = iovec{const_cast<char*>(it->data() + off), it->size() - off};
                k = ch_.trySendv(v, n);
            }
            if (k < 0) broken_ = true;
            if (k <= 0) return;
            std::size_t taken = static_cast<std::size_t>(k);
            // Turns the byte count back into a place in the queue. With strings of 5, 300 and 2
            // bytes and 105 taken, the first is popped, 100 remain, and offset_ becomes 100 within
            // the second.
            while (taken > 0) {
                std::size_t left = queue_.front().size() - offset_;
                if (taken < left) {
                    offset_ += taken;
                    break;
                }
                taken -= left;
                queue_.pop_front();
                offset_ = 0;
            }
        }
    }

    Channel& ch_;
    bool keep_;
    int minor_;
    std::chrono::seconds stall_;
    std::deque<std::string> queue_;
    std::size_t offset_ = 0;  // sent bytes of queue_.front()
    bool begun_ = false;
    bool aborted_ = false;
    // Set when a send in pump() fails; the handler may go on adding pieces, and finish() then
    // reports the failure.
    bool broken_ = false;
    bool whole_ = false;  // HTTP/1.0
    std::string wholeHead_;
    // Sum of the gathered pieces, which becomes the Content-Length.
    std::size_t wholeBytes_ = 0;
};

// Outcome of reading a request: served, the connection's end, or a status
// to refuse it with before closing.
constexpr int kEnd = -1;
// HTTP statuses are positive and kEnd is negative, so one int can carry the three kinds of
// outcome.
constexpr int kOk = 0;

// Cuts requests off the front of the connection's buffer. The buffer belongs to converse() and
// outlives each request, so whatever follows the current one is kept for the next read.
class RequestReader {
public:
    RequestReader(Channel& ch, std::string& in, std::size_t maxBody) : ch_(ch), in_(in), maxBody_(maxBody) {}

    // Reads the head and body of one request (its first byte is in the
    // buffer); kOk, kEnd (closed or out of time without a complete head:
    // timedOut says which) or an HTTP status.
    int read(Request& req, Clock::time_point deadline, bool& timedOut) {
        // One deadline covers head and body together; a client cannot gain time by sending its
        // bytes slowly.
        deadline_ = deadline;
        timedOut_ = false;
        int rc = readHead(req);
        if (rc == kOk) rc = readBody(req);
        timedOut = timedOut_;
        return rc;
    }

private:
    // Appends to in_ and may move its storage, so no view into the buffer may be held across a
    // call.
    bool more() {
        Io r = ch_.read(in_, deadline_);
        if (r == Io::TimedOut) timedOut_ = true;
        return r == Io::Ok;
    }

    int readHead(Request& req) {
        // Empty lines before a request are allowed (RFC 7230 3.5).
        std::size_t start = 0;
        // Bytes before this index have been searched already, so a head that arrives in many small
        // parts is not scanned from the start each time.
        std::size_t scan = 0;
        std::size_t end = std::string::npos;
        for (;;) {
            while (start < in_.size() && (in_[start] == '\r' || in_[start] == '\n')) ++start;
            if (start > 0) {
                in_.erase(0, start);
                scan = 0;
                start = 0;
            }
            // The head ends at an empty line.
            for (std::size_t i = std::max<std::size_t>(scan, 1); i < in_.size(); ++i) {
                if (in_[i] != '\n') continue;
                // Looks back from each line feed, so an end split over two reads is found: with CR
                // LF CR buffered, the LF that comes next completes it. Lines ended by a bare LF
                // are taken too.
                if (in_[i - 1] == '\n' || (i >= 2 && in_[i - 1] == '\r' && in_[i - 2] == '\n')) {
                    end = i + 1;
                    break;
                }
            }
            if (end != std::string::npos) break;
            scan = in_.size();
            // Stops a head that grows without an end. One that exceeds the limit but arrived
            // together with its end is caught after the loop.
            if (in_.size() > kMaxHeadBytes) return 431;
            if (!more()) return kEnd;
        }
        if (end > kMaxHeadBytes) return 431;
        // The lines are views into in_, so the buffer must stay untouched until the last one is
        // parsed; what is kept is copied into req.
        std::string_view h(in_.data(), end);
        std::vector<std::string_view> lines;
        std::size_t p = 0;
        while (p < h.size()) {
            std::size_t nl = h.find('\n', p);
            // A line feed is always found, since the head was cut right behind one.
            std::string_view line = h.substr(p, nl - p);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            p = nl + 1;
            if (line.empty()) break;
            lines.push_back(line);
        }
        if (lines.empty()) return 400;
        int rc = requestLine(lines[0], req);
        if (rc != kOk) return rc;
        // The request line does not count towards the header limit.
        if (lines.size() - 1 > kMaxHeaders) return 431;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            std::string_view line = lines[i];
            if (line.size() > kMaxLineBytes) return 431;
            // Folded lines are obsolete and refused (RFC 7230 3.2.4).
            if (line.front() == ' ' || line.front() == '\t') return 400;
            std::size_t colon = line.find(':');
            // The name must be a token right up to the colon, which also refuses a space between
            // name and colon.
            if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) return 400;
            std::string_view value = trimmed(line.substr(colon + 1));
            for (char c : value) {
                unsigned char u = static_cast<unsigned char>(c);
                // A tab is the one control character allowed inside a value; a stray carriage
                // return, for one, is refused.
                if ((u < 0x20 && u != '\t') || u == 0x7f) return 400;
            }
            req.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
        // Removes the head alone: the first byte of the body, or of the next request, is now at
        // the front of the buffer.
        in_.erase(0, end);
        return kOk;
    }

    int requestLine(std::string_view line, Request& req) {
        std::size_t a = line.find(' ');
        std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
        // Exactly two spaces must separate the three parts. A line without them that is also too
        // long answers 414, otherwise 400.
        if (b == std::string_view::npos || line.find(' ', b + 1) != std::string_view::npos) {
            return line.size() > kMaxLineBytes ? 414 : 400;
        }
        std::string_view method = line.substr(0, a), target = line.substr(a + 1, b - a - 1),
                         version = line.substr(b + 1);
        if (target.size() > kMaxLineBytes) return 414;
        if (!isToken(method) || target.empty()) return 400;
        for (char c : target)
            if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return 400;
        // The form is "HTTP/d.d" in eight characters, with the major digit at index 5 and the
        // minor at index 7.
        if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' ||
            version[5] < '0' || version[5] > '9' || version[7] < '0' || version[7] > '9')
            return 400;
        // A well-formed version with another major number answers 505, so "HTTP/2.0" does;
        // "HTTP/1.5" passes and is treated like 1.1.
        if (version[5] != '1') return 505;
        req.method = std::string(method);
        req.target = std::string(target);
        req.minorVersion = version[7] - '0';
        return kOk;
    }

    // Settles how the body is delimited from the headers before it waits for any of it, so a
    // refusal does not depend on the body arriving.
    int readBody(Request& req) {
        bool chunked = false;
        bool haveLength = false;
        unsigned long long length = 0;
        for (const auto& kv : req.headers) {
            if (eqNoCase(kv.first, "Transfer-Encoding")) {
                // Only the single coding "chunked" is known: "gzip, chunked" or a second
                // Transfer-Encoding field answers 501.
                if (!eqNoCase(kv.second, "chunked") || chunked) return 501;
                chunked = true;
            } else if (eqNoCase(kv.first, "Content-Length")) {
                // At most 18 digits, so the largest value, 999999999999999999, still fits 64 bits
                // and stoull cannot throw.
                if (kv.second.empty() || kv.second.size() > 18 ||
                    kv.second.find_first_not_of("0123456789") != std::string::npos)
                    return 400;
                unsigned long long n = std::stoull(kv.second);
                // A repeated Content-Length is accepted as long as the values agree.
                if (haveLength && n != length) return 400;
                haveLength = true;
                length = n;
            }
        }
        // Both at once is how requests are smuggled past proxies: refused.
        if (chunked && haveLength) return 400;
        if (chunked && req.minorVersion == 0) return 400;
        // Checked before "100 Continue" is sent, so a client that waits for it need not send an
        // oversized body at all.
        if (haveLength && length > maxBody_) return 413;
        const std::string& expect = req.header("Expect");
        bool expectContinue = false;
        if (!expect.empty()) {
            if (!eqNoCase(expect, "100-continue")) return 417;
            // No interim answer when the body is already here: with a length of 10 and 4 bytes
            // buffered it is sent, with all 10 it is not. An HTTP/1.0 client does not get one
            // either.
            if (req.minorVersion == 1 && (chunked || in_.size() < length)) expectContinue = true;
        }
        if (expectContinue) {
            // The client waits for this before it sends the body.
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            if (!ch_.sendAll(kContinue, sizeof kContinue - 1, std::chrono::seconds(5))) return kEnd;
        }
        if (chunked) return readChunked(req);
        // Without either header the length is 0: the body is empty and the bytes that follow
        // belong to the next request.
        std::size_t n = static_cast<std::size_t>(length);
        while (in_.size() < n)
            if (!more()) return kEnd;
        if (in_.size() == n) {
            // When the buffer holds exactly the body it is swapped in without a copy; otherwise
            // the surplus has to stay behind in in_.
            req.body.swap(in_);
            in_.clear();
        } else {
            req.body.assign(in_, 0, n);
            in_.erase(0, n);
        }
        return kOk;
    }

    // One line of the chunked coding (without its end); false at the end of
    // the connection or time.
    int line(std::string& out) {
        std::size_t scan = 0;
        for (;;) {
            std::size_t nl = in_.find('\n', scan);
            if (nl != std::string::npos) {
                if (nl > kMaxLineBytes) return 431;
                // Drops a carriage return before the line feed, so a line ended by a bare LF is
                // read as well.
                std::size_t len = nl > 0 && in_[nl - 1] == '\r' ? nl - 1 : nl;
                out.assign(in_, 0, len);
                in_.erase(0, nl + 1);
                return kOk;
            }
            if (in_.size() > kMaxLineBytes) return 431;
            scan = in_.size();
            if (!more()) return kEnd;
        }
    }

    int readChunked(Request& req) {
        std::string l;
        for (;;) {
            int rc = line(l);
            if (rc != kOk) return rc;
            // Anything from a semicolon on is a chunk extension and is ignored: "1A;x=1" gives the
            // size 26.
            std::string_view size = trimmed(std::string_view(l).substr(0, l.find(';')));
            // 15 hexadecimal digits are 60 bits, so the conversion below cannot overflow.
            if (size.empty() || size.size() > 15 ||
                size.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
                return 400;
            std::size_t n = std::stoull(std::string(size), nullptr, 16);
            // Compares with the room left instead of adding up: the body never exceeds maxBody_,
            // so the subtraction cannot wrap, while a sum with a huge n could.
            if (n > maxBody_ - req.body.size()) return 413;
            if (n == 0) break;
            // The chunk is taken only once its data and the CR LF behind it are complete, which
            // makes it n + 2 bytes.
            while (in_.size() < n + 2)
                if (!more()) return kEnd;
            if (in_[n] != '\r' || in_[n + 1] != '\n') return 400;
            req.body.append(in_, 0, n);
            in_.erase(0, n + 2);
        }
        // Trailer fields, up to an empty line, are read and ignored.
        std::size_t trailers = 0;
        for (;;) {
            int rc = line(l);
            if (rc != kOk) return rc;
            if (l.empty()) return kOk;
            // line() limits one line; this sum limits them together, so endless short trailer
            // fields come to an end.
            trailers += l.size();
            if (trailers > kMaxHeadBytes) return 431;
        }
    }

    Channel& ch_;
    std::string& in_;
    std::size_t maxBody_;
    Clock::time_point deadline_;
    bool timedOut_ = false;
};

// Reads the Connection field as a comma-separated list. "close" wins over "keep-alive" in any
// order, and without either word the connection is kept from HTTP/1.1 on.
bool keepAlive(const Request& req) {
    const std::string& c = req.header("Connection");
    bool close = false, keep = false;
    std::string_view v(c);
    while (!v.empty()) {
        std::size_t comma = v.find(',');
        std::string_view t = trimmed(v.substr(0, comma));
        if (eqNoCase(t, "close")) close = true;
        if (eqNoCase(t, "keep-alive")) keep = true;
        v = comma == std::string_view::npos ? std::string_view() : v.substr(comma + 1);
    }
    if (close) return false;
    return req.minorVersion >= 1 || keep;
}

// The TCP socket of /proc/net/tcp or tcp6 whose local end is `local` and
// remote end `remote` (the kernel writes each address word as the host
// reads the network-order bytes, the port as a number): its inode, 0 when
// none.
unsigned long socketInode(const char* table, const sockaddr_storage& local, const sockaddr_storage& remote) {
    auto words = [](const sockaddr_storage& a, std::uint32_t out[4], unsigned& port) {
        if (a.ss_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
            std::memcpy(out, &in->sin_addr, 4);
            port = ntohs(in->sin_port);
            return 1;
        }
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a);
        std::memcpy(out, &in6->sin6_addr, 16);
        port = ntohs(in6->sin6_port);
        return 4;
    };
    std::uint32_t l[4] = {}, r[4] = {};
    unsigned lport = 0, rport = 0;
    const int n = words(local, l, lport);
    words(remote, r, rport);
    auto same = [n](const std::string& text, const std::uint32_t* want, unsigned port) {
        const std::size_t colon = text.find(':');
        // Eight hexadecimal digits per word put the colon at 8 for IPv4 and 32 for IPv6; another
        // length is not the same kind of address.
        if (colon != static_cast<std::size_t>(8 * n)) return false;
        for (int i = 0; i < n; ++i)
            if (static_cast<std::uint32_t>(std::stoul(text.substr(8 * i, 8), nullptr, 16)) != want[i]) return false;
        return std::stoul(text.substr(colon + 1), nullptr, 16) == port;
    };
    FILE* f = std::fopen(table, "r");
    if (!f) return 0;
    unsigned long inode = 0;
    char line[512];
    if (!std::fgets(line, sizeof line, f)) line[0] = '\0';  // the heading
    while (inode == 0 && std::fgets(line, sizeof line, f)) {
        char a[64] = "", b[64] = "";
        unsigned long node = 0;
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
        if (std::sscanf(line, " %*s %63s %63s %*s %*s %*s %*s %*s %*s %lu", a, b, &node) != 3) continue;
        // stoul throws on text that is no number; such a row is skipped and the search goes on.
        try {
            if (same(a, l, lport) && same(b, r, rport)) inode = node;
        } catch (const std::exception&) {
        }
    }
    std::fclose(f);
    return inode;
}

// Kills (SIGKILL) every process of this host that holds the client's end of
// the connection on fd (a test's host process killed at a chosen request);
// how many were.
int killClientProcess(int fd) {
    sockaddr_storage mine{}, theirs{};
    socklen_t a = sizeof mine, b = sizeof theirs;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &a) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &b) != 0)
        return 0;
    // Their end is local there, ours remote.
    unsigned long inode =
        socketInode(theirs.ss_family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6", theirs, mine);
    if (inode == 0) return 0;
    // The links under /proc/<pid>/fd name a socket by its inode in this form, which ties the table
    // row to the processes that hold it.
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    int killed = 0;
    DIR* procs = opendir("/proc");
    if (!procs) return 0;
    while (dirent* p = readdir(procs)) {
        // atoi gives 0 for entries that are not process numbers, such as "self". This process is
        // left out too, since it may hold the client's end itself when both run in one process.
        const pid_t pid = static_cast<pid_t>(std::atoi(p->d_name));
        if (pid <= 0 || pid == getpid()) continue;
        const std::string fds = std::string("/proc/") + p->d_name + "/fd";
        DIR* d = opendir(fds.c_str());
        // A process whose descriptors cannot be listed, through lack of rights or because it has
        // just ended, is passed over.
        if (!d) continue;
        bool holds = false;
        while (dirent* e = readdir(d)) {
            char link[64];
            const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), link, sizeof link - 1);
            // readlink does not terminate its result, so the comparison goes by the length it
            // returned.
            if (n > 0 && wanted.compare(0, std::string::npos, link, static_cast<std::size_t>(n)) == 0) holds = true;
            if (holds) break;
        }
        closedir(d);
        if (holds && ::kill(pid, SIGKILL) == 0) ++killed;
    }
    closedir(procs);
    return killed;
}

// This text is the key of the per-address connection count and what the handler sees as the peer;
// it is empty for another address family.
std::string peerAddress(const sockaddr_storage& ss) {
    char buf[INET6_ADDRSTRLEN] = "";
    if (ss.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&ss)->sin_addr, buf, sizeof buf);
    else if (ss.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_addr, buf, sizeof buf);
    return buf;
}

}  // namespace

// Gives the first field of that name, or a shared empty string when there is none, so the caller
// needs no null test. The reference is valid as long as the request's headers are.
const std::string& Request::header(std::string_view name) const {
    static const std::string none;
    for (const auto& kv : headers)
        if (eqNoCase(kv.first, name)) return kv.second;
    return none;
}

// Tells a field that is present but empty from a missing one, which header() cannot.
bool Request::hasHeader(std::string_view name) const {
    for (const auto& kv : headers)
        if (eqNoCase(kv.first, name)) return true;
    return false;
}

// An unlisted status gives an empty string and not null; statusLine() relies on being able to read
// its first character.
const char* reasonPhrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 417: return "Expectation Failed";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "";
    }
}

// The mutex m guards conns, perPeer, active and the fd and done of each entry. `stopping` and
// `waiting` are atomic because connection threads touch them without the lock, and ctx does not
// change once the constructor is through.
struct Server::Impl {
    // Lives in a std::list because its thread keeps a reference to it: adding or removing other
    // entries, and splicing this one, leave its address unchanged.
    struct Conn {
        std::thread thread;
        int fd = -1;
        std::string peer;
        bool done = false;
        std::atomic<bool> waiting{true};  // between requests (or before the first)
    };

    Options o;
    Handler handler;
    SSL_CTX* ctx = nullptr;
    int listenFd = -1;
    // A non-blocking pipe, read end first: a byte written to it brings the accept loop out of its
    // poll.
    int wake[2] = {-1, -1};
    std::thread acceptor;
    std::atomic<bool> stopping{false};

    std::mutex m;
    std::list<Conn> conns;
    // Open connections per client address. An entry is erased when its count drops to 0, so the
    // map does not grow with each address ever seen.
    std::map<std::string, int> perPeer;
    // Counts connections whose socket is still open; conns can be longer, as it also holds
    // finished ones that are not joined yet.
    int active = 0;

    // Also frees the TLS context when the Server constructor throws, where ~Server does not run.
    // After stop() the descriptors are -1 and are skipped.
    ~Impl() {
        if (ctx) SSL_CTX_free(ctx);
        for (int fd : {listenFd, wake[0], wake[1]})
            if (fd >= 0) ::close(fd);
    }

    void signalWake() {
        char c = 1;
        ssize_t rc = ::write(wake[1], &c, 1);
        (void)rc;  // a full pipe already wakes the loop
    }

    void acceptLoop() {
        for (;;) {
            reap(false);
            if (stopping) return;
            bool full;
            {
                std::lock_guard<std::mutex> lock(m);
                full = active >= std::max(1, o.maxConnections);
            }
            // When full, the listening socket is polled for no events, so new clients wait in the
            // kernel's queue. The end of a connection writes to the pipe, and the next turn counts
            // again.
            pollfd p[2] = {{wake[0], POLLIN, 0}, {listenFd, static_cast<short>(full ? 0 : POLLIN), 0}};
            if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
            if (p[0].revents & POLLIN) {
                char buf[64];
                // Empties the pipe, so that several signals cost one turn. None is lost, as the
                // top of the loop looks at the state itself.
                while (::read(wake[0], buf, sizeof buf) > 0) {
                }
            }
            if (!full && (p[1].revents & POLLIN) && !acceptSome()) {
                // Out of descriptors or memory: the waiting connections
                // stay queued; try again shortly rather than spin.
                pollfd w{wake[0], POLLIN, 0};
                ::poll(&w, 1, 100);
            }
        }
    }

    // Accepts what is waiting; false when the system lacks the resources.
    bool acceptSome() {
        for (;;) {
            sockaddr_storage ss{};
            socklen_t len = sizeof ss;
            // The socket must be non-blocking, since Channel tries each operation first and does
            // its waiting in poll.
            int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            // Other errors, above all EAGAIN once nobody is waiting, return true: the loop goes
            // straight back to its poll.
            if (fd < 0)
                return !(errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM);
            int one = 1;
            // Every answer goes out at once (no wait for the delayed ACK).
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::string peer = peerAddress(ss);
            // Held until the thread has been stored in its entry. serve() starts by taking the
            // same lock, so it cannot run ahead of this.
            std::lock_guard<std::mutex> lock(m);
            int& mine = perPeer[peer];
            // Sockets are probed only once the plain count has reached the limit. With a limit of
            // 4 and 4 open, one of them already closed by its client, 4 - 1 = 3 lets the new one
            // in.
            if (mine >= std::max(1, o.maxConnectionsPerClient) &&
                mine - closedByPeer(peer) >= std::max(1, o.maxConnectionsPerClient)) {
                // One client address holds its share: this one is turned
                // away at once rather than left to wait behind it.
                if (!ctx) {
                    // Sent on plain connections only: a TLS client expects a handshake here and
                    // could not read it.
                    static const char kBusy[] =
                        "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
                    ssize_t rc = ::send(fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                    (void)rc;
                }
                ::close(fd);
                continue;
            }
            ++mine;
            ++active;
            conns.emplace_back();
            Conn& c = conns.back();
            c.fd = fd;
            c.peer = peer;
            std::uint64_t id = o.nextConnectionId ? o.nextConnectionId() : 0;
            try {
                c.thread = std::thread([this, &c, id] { serve(c, id, c.waiting); });
            } catch (const std::exception&) {
                // No thread to be had: this connection is closed unserved.
                conns.pop_back();
                // Undoes the counts made above, as serve() will not run for this connection.
                if (--mine <= 0) perPeer.erase(peer);
                --active;
                ::close(fd);
                return false;
            }
            if (active >= std::max(1, o.maxConnections)) return true;
        }
    }

    // Connections of the address that wait for a request although their
    // client has already closed them (as a client does after probing a
    // port): their threads are about to end and do not count against the
    // address's share. Called with the lock held.
    int closedByPeer(const std::string& peer) {
        int closed = 0;
        for (Conn& c : conns) {
            // A connection in the middle of a request still counts, even if its client is gone,
            // because its thread may be busy for some time.
            if (c.done || c.fd < 0 || c.peer != peer || !c.waiting) continue;
            // POLLRDHUP reports that the client has closed its sending side; the zero timeout
            // means the lock is not held for a wait.
            pollfd p{c.fd, POLLRDHUP, 0};
            if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) ++closed;
        }
        return closed;
    }

    // Joins the threads of finished connections (all of them at stop).
    void reap(bool all) {
        std::list<Conn> finished;
        {
            std::lock_guard<std::mutex> lock(m);
            for (auto it = conns.begin(); it != conns.end();) {
                // Taken before the splice, after which `it` would lead on through the other list.
                auto next = std::next(it);
                if (all || it->done) finished.splice(finished.end(), conns, it);
                it = next;
            }
        }
        // Joined without the lock, because a connection thread needs it to finish; holding it here
        // would block both for good.
        for (Conn& c : finished)
            if (c.thread.joinable()) c.thread.join();
    }

    void serve(Conn& c, std::uint64_t id, std::atomic<bool>& waiting) {
        int fd;
        std::string peer;
        {
            std::lock_guard<std::mutex> lock(m);
            fd = c.fd;
            peer = c.peer;
        }
        SSL* ssl = nullptr;
        if (ctx) {
            ssl = SSL_new(ctx);
            if (ssl) SSL_set_fd(ssl, fd);
        }
        // If no TLS object could be made, the connection is closed without an answer.
        if (!ctx || ssl) {
            Channel ch(fd, ssl);
            if (!ssl || ch.handshake(Clock::now() + std::chrono::seconds(std::max(1, o.readSeconds))))
                converse(ch, peer, id, waiting);
        }
        // The channel, and with it the TLS object, is gone by now. The descriptor is closed and
        // set to -1 under the lock, so stop() cannot shut down a number that has since been given
        // to another socket.
        std::lock_guard<std::mutex> lock(m);
        ::close(c.fd);
        c.fd = -1;
        --active;
        if (--perPeer[c.peer] <= 0) perPeer.erase(c.peer);
        c.done = true;
        // Lets the accept loop join this thread and, if it was full, accept again.
        signalWake();
    }

    // Asks the socket itself, which gives the real port when 0 was configured and the system chose
    // one.
    int localPort(int fd) {
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
        if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
        if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
        return 0;
    }

    bool sendWhole(Channel& ch, const Response& res, bool keep, int minor) {
        std::string h = head(res.status, res.headers, keep, minor);
        h += "Content-Length: ";
        h += std::to_string(res.body.size());
        h += "\r\n\r\n";
        const auto stall = std::chrono::seconds(std::max(1, o.writeSeconds));
        // Up to 64 KiB the body is copied behind the head so both leave in one send; for a larger
        // one the copy would cost more than a second call.
        if (res.body.size() <= 64 * 1024) {
            h += res.body;
            return ch.sendAll(h.data(), h.size(), stall);
        }
        return ch.sendAll(h.data(), h.size(), stall) && ch.sendAll(res.body.data(), res.body.size(), stall);
    }

    void converse(Channel& ch, const std::string& peer, std::uint64_t id, std::atomic<bool>& waiting) {
        std::string in;
        RequestReader reader(ch, in, o.maxBody);
        while (!stopping) {
            // Waiting for a request: the idle bound (a pipelined request is
            // already here). From its first byte, the whole request must
            // arrive within the read bound.
            if (in.empty()) {
                waiting = true;
                Io r = ch.read(in, Clock::now() + std::chrono::seconds(std::max(1, o.idleSeconds)));
                // An idle time-out or a close between requests ends the connection without an
                // answer, as no request is pending.
                if (r != Io::Ok) break;
            }
            waiting = false;
            Request req;
            req.peer = peer;
            req.connection = id;
            bool timedOut = false;
            int rc = reader.read(req, Clock::now() + std::chrono::seconds(std::max(1, o.readSeconds)), timedOut);
            // The client left in the middle of a request, so nobody is there to answer; a time-out
            // gets a 408 below.
            if (rc == kEnd && !timedOut) break;
            if (rc != kOk) {
                Response res;
                res.status = rc == kEnd ? 408 : rc;
                // A refusal always closes, because the buffer may stand anywhere inside the
                // refused request and the start of the next one is unknown.
                if (sendWhole(ch, res, false, 1)) ch.linger(std::chrono::milliseconds(1000));
                return;
            }
            const bool keep = keepAlive(req);
            Response res;
            ChunkedStream stream(ch, keep, req.minorVersion, std::chrono::seconds(std::max(1, o.writeSeconds)));
            try {
                handler(req, res, stream);
            } catch (...) {
                // Once a stream has begun its status is settled, so a failing handler can only cut
                // it. Otherwise a fresh Response replaces whatever the handler had half filled in.
                if (stream.begun()) stream.abort();
                res = Response();
                res.status = 500;
            }
            // A stream that has begun takes precedence: what the handler put into res is then
            // ignored.
            if (stream.begun()) {
                if (!stream.finish()) return;  // cut: the answer is incomplete
            } else if (res.drop) {
                // Must run while the connection is still open, as the client's process is found
                // through the two ends of this socket.
                if (res.kill) killClientProcess(ch.fd());
                return;
            } else if (!sendWhole(ch, res, keep, req.minorVersion)) {
                return;
            }
            if (!keep) break;
        }
        // Reached by an orderly end: idle, client gone, not kept, or stopping. The returns above
        // skip it, so a dropped or cut TLS connection ends without this notice.
        ch.closeNotify();
    }
};

Server::Server(Options options, Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->o = std::move(options);
    impl_->handler = std::move(handler);
    // An empty certificate path means plain HTTP. Certificate and key are loaded here, so a bad
    // file is reported before anything listens.
    if (!impl_->o.tlsCert.empty()) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx) throw std::runtime_error("smis-sim: cannot set up TLS");
        // Handed to impl_ at once, so that it is freed if one of the steps below throws.
        impl_->ctx = ctx;
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        // Partial writes let SSL_write report progress within a long buffer; the moving-buffer
        // mode allows a retry from another address, which OpenSSL would otherwise reject.
        SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        if (SSL_CTX_use_certificate_chain_file(ctx, impl_->o.tlsCert.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, impl_->o.tlsKey.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(ctx) != 1) {
            ERR_clear_error();
            throw std::runtime_error("smis-sim: cannot load the TLS certificate or key");
        }
    }
}

Server::~Server() { stop(); }

bool Server::tls() const { return impl_->ctx != nullptr; }

void Server::start() {
    Impl& d = *impl_;
    // A second call while listening does nothing; after stop() the server can be started again.
    if (d.listenFd >= 0) return;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    std::string service = std::to_string(d.o.port);
    // No host together with AI_PASSIVE yields the wildcard addresses.
    const char* host = d.o.host.empty() ? nullptr : d.o.host.c_str();
    const int looked = getaddrinfo(host, service.c_str(), &hints, &res);
    if (looked != 0 || !res)
        throw std::runtime_error("smis-sim: cannot listen on " + d.o.host + ":" + service + ": " +
                                 (looked != 0 ? gai_strerror(looked) : "no such address"));
    int fd = -1;
    int why = 0;  // errno of the last address tried
    // Takes the first address that can be bound and listened on, and just that one, even if the
    // host resolves to several.
    for (addrinfo* a = res; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = errno;
            continue;
        }
        int one = 1;
        // Allows a restart on the same port while old connections are still in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            // Saved before close, which may overwrite errno.
            why = errno;
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(res);
    if (fd < 0)
        throw std::runtime_error("smis-sim: cannot listen on " + d.o.host + ":" + service +
                                 (why != 0 ? std::string(": ") + std::strerror(why) : std::string()));
    if (::pipe2(d.wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        ::close(fd);
        throw std::runtime_error("smis-sim: cannot make a pipe");
    }
    // Set only after socket and pipe both exist: a start that throws before this leaves it at -1,
    // and stop() then has nothing to do.
    d.listenFd = fd;
    port_ = d.localPort(fd);
    d.stopping = false;
    d.acceptor = std::thread([&d] { d.acceptLoop(); });
}

void Server::stop() {
    Impl& d = *impl_;
    if (d.listenFd < 0) return;
    d.stopping = true;
    d.signalWake();
    // With the acceptor joined first, no connection can be added while the list below is walked
    // and emptied.
    if (d.acceptor.joinable()) d.acceptor.join();
    ::close(d.listenFd);
    d.listenFd = -1;
    {
        // Wakes every connection's wait; each thread then closes its socket.
        std::lock_guard<std::mutex> lock(d.m);
        for (auto& c : d.conns)
            if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
    }
    // Waits for each connection thread, and so also for a handler that is still at work: the
    // shutdown ends waits on the socket, not the handler's own.
    d.reap(true);
    // Closed last, because each connection thread writes to the pipe on its way out.
    for (int& fd : d.wake) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace http
}  // namespace smissim
