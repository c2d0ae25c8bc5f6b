// A bare HTTP/1.1 peer for tests that need what a library client hides:
// pipelined requests, malformed heads, chosen source addresses, chunked
// answers. Every read is bounded by the socket's receive time-out.
#pragma once

#include <openssl/evp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <string>

namespace rawhttp {

// Connects to 127.0.0.1:port, from `source` when given (any 127.x address
// is local); -1 on failure.
inline int connectTo(int port, const char* source = nullptr, int timeoutSeconds = 10) {
    // The caller owns the returned descriptor: nothing in this header closes it after success, and
    // Reader only borrows it. Each failure path after this line closes it before giving -1.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    timeval tv{timeoutSeconds, 0};
    // The receive time-out is what bounds each recv in Reader::more(), so it must be set before
    // any reading. On Linux the send time-out also bounds connect() itself.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (source) {
        sockaddr_in s{};
        // The port stays zero from the initialiser, so the kernel picks a free one and only the
        // address is fixed.
        s.sin_family = AF_INET;
        inet_pton(AF_INET, source, &s.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&s), sizeof s) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool sendAll(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
        // send() may take only part of the data, hence the offset. MSG_NOSIGNAL makes a peer that
        // has closed show up as an error here rather than as a SIGPIPE that ends the test process.
        ssize_t k = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (k <= 0) return false;
        off += static_cast<size_t>(k);
    }
    return true;
}

inline std::string basic(const std::string& user, const std::string& password) {
    std::string in = user + ":" + password;
    // Base64 turns each started group of three bytes into four characters, and EVP_EncodeBlock
    // adds a NUL that its result does not count. For "a:b" that is 4 * 1 + 1 = 5 bytes of room and
    // n = 4, so the resize drops the NUL.
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                            reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    out.resize(static_cast<size_t>(n));
    return "Basic " + out;
}

struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    bool chunked = false;
    std::string header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

// Reads one answer from fd; `buf` keeps what arrived beyond it. False when
// the connection ends (or the time-out passes) before a whole answer.
class Reader {
public:
    explicit Reader(int fd) : fd_(fd) {}

    bool next(Reply& r) {
        r = Reply();
        size_t end;
        while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
            if (!more()) return false;
        std::string head = buf_.substr(0, end);
        // The head is cut off together with its blank line, so buf_ now starts at the body, or at
        // the next answer if there is no body.
        buf_.erase(0, end + 4);
        size_t nl = head.find("\r\n");
        std::string status = head.substr(0, nl);
        // Twelve characters are the least that hold a version and a code: in "HTTP/1.1 200" the
        // code sits at offsets 9 to 11.
        if (status.size() < 12 || status.compare(0, 5, "HTTP/") != 0) return false;
        r.status = std::stoi(status.substr(9, 3));
        size_t p = nl == std::string::npos ? head.size() : nl + 2;
        while (p < head.size()) {
            size_t e = head.find("\r\n", p);
            // The last header line has no CRLF left, as the cut was made before the blank line.
            // Taking the end of the head also moves p past it, which ends the loop.
            if (e == std::string::npos) e = head.size();
            std::string line = head.substr(p, e - p);
            size_t colon = line.find(':');
            std::string name = line.substr(0, colon);
            // Names are lowered on the way in because header() looks them up exactly as given.
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            r.headers[name] = value;
            p = e + 2;
        }
        // An interim 100 is handed back as a reply without a body; the caller calls next() again
        // for the final answer.
        if (r.status == 100) return true;
        if (r.header("transfer-encoding") == "chunked") {
            r.chunked = true;
            for (;;) {
                size_t e;
                while ((e = buf_.find("\r\n")) == std::string::npos)
                    if (!more()) return false;
                // The size is hexadecimal and parsing stops at the first other character, so
                // "1a;x=1" gives 26.
                size_t n = std::stoul(buf_.substr(0, e), nullptr, 16);
                // Waits for the size line, the data and the CRLF after it. For the last chunk,
                // "0\r\n\r\n", e is 1 and n is 0, so five bytes are needed and removed.
                while (buf_.size() < e + 2 + n + 2)
                    if (!more()) return false;
                r.body.append(buf_, e + 2, n);
                buf_.erase(0, e + 2 + n + 2);
                if (n == 0) return true;
            }
        }
        // Without a Content-Length the body is taken as empty and whatever follows stays in buf_
        // for the next call.
        size_t n = r.headers.count("content-length") ? std::stoul(r.header("content-length")) : 0;
        while (buf_.size() < n)
            if (!more()) return false;
        r.body = buf_.substr(0, n);
        buf_.erase(0, n);
        return true;
    }

    // True when the peer closes the connection (before the time-out) with
    // nothing more to read.
    bool closed() {
        while (buf_.empty())
            if (!more()) return eof_;
        return false;
    }

private:
    bool more() {
        char tmp[65536];
        ssize_t k = ::recv(fd_, tmp, sizeof tmp, 0);
        if (k <= 0) {
            // Separates an orderly close (0) from a time-out or error (-1), which is the
            // difference closed() reports.
            eof_ = k == 0;
            return false;
        }
        buf_.append(tmp, static_cast<size_t>(k));
        return true;
    }

    int fd_;
    std::string buf_;
    bool eof_ = false;
};

}  // namespace rawhttp
