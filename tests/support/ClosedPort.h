// A loopback TCP port known to be closed while the object lives: a socket
// is bound to it and never listens, so a connection to it is refused and no
// other program can take the port meanwhile (a port found free and let go
// again may be taken by the time it is tried).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace omtest {

class ClosedPort {
public:
    // An ephemeral port of the system's choice.
    ClosedPort() : ClosedPort(0) {}
    // The port given, when no one else holds it (see held()).
    explicit ClosedPort(int wanted) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        // A port just let go by a server may still have its connections in
        // TIME_WAIT: they do not keep this socket from holding it.
        const int reuse = 1;
        if (wanted != 0) ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<unsigned short>(wanted));
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        port_ = ntohs(a.sin_port);
    }
    ~ClosedPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    // False when the port could not be bound (another program holds it).
    bool held() const { return fd_ >= 0; }
    // The port; 0 when not held.
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace omtest
