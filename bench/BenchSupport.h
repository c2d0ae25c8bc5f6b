// Helpers of the CIM-XML benchmarks: a fixture of N storage volumes, the
// answer the provider gives for them, a canned-answer HTTP server, the
// smis-sim process and raw HTTP exchanges.
#pragma once

#include <smissim/Fixtures.h>
#include <smissim/Provider.h>

#include <cim/CimXml.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <strings.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; the spawn calls pass it on so that children
// inherit this environment.
extern char** environ;

namespace bench {

namespace fs = std::filesystem;

// SimProcess starts the simulator with this login and the clients connect with it, so both sides
// must take it from here.
inline const char* user() { return "bench"; }
inline const char* password() { return "bench-Pa55"; }
// volumeFixture, volumeAnswer and rawVolumeRequest also spell this namespace out in their texts; a
// change here has to be made there too.
inline const char* nameSpace() { return "root/emc"; }
inline const char* volumeClass() { return "Symm_StorageVolume"; }

// A fixture document with volumes first .. first+n-1, each with all 22
// properties the class has set, and the volume class when withClass.
inline std::string volumeFixture(size_t first, size_t n, bool withClass) {
    std::string s;
    // An estimate that avoids regrowing the string; a wrong guess costs a reallocation, not
    // correctness.
    s.reserve(n * 900 + 512);
    s += "{\"namespace\": \"root/emc\",\n";
    if (withClass)
        s += " \"classes\": [{\"name\": \"Symm_StorageVolume\", \"superclass\": \"CIM_StorageVolume\", "
             "\"properties\": {\"EMCWWN\": \"string\", \"DeviceName\": \"string\"}}],\n";
    s += " \"instances\": [\n";
    // One row has to fit in here with its terminator: snprintf cuts off what is beyond it, which
    // would leave broken JSON.
    char buf[1024];
    for (size_t i = first; i < first + n; ++i) {
        // The offset keeps the IDs five hex digits wide: volume 0 becomes 10000 and volume 99999
        // becomes 2869F. The width holds up to volume 983039 (FFFFF).
        unsigned id = static_cast<unsigned>(0x10000 + i);
        // The arguments follow the order of the format: five IDs, the two block counts, then two
        // more IDs. Volume 0 has 2097152 blocks of 512 bytes, which is 1 GiB, and each following
        // volume is 16 blocks larger, so sizes differ too.
        std::snprintf(buf, sizeof buf,
                      "%s{\"class\": \"Symm_StorageVolume\", \"properties\": {"
                      "\"InstanceID\": \"SYMMETRIX+000194900123+%05X\", \"Caption\": \"Symmetrix volume %05X\", "
                      "\"Description\": \"Thin device of array 000194900123\", \"ElementName\": \"%05X\", "
                      "\"Name\": \"6000097000019490012353303%07X\", \"OperationalStatus\": [2], "
                      "\"StatusDescriptions\": [\"OK\"], \"HealthState\": 5, \"EnabledState\": 2, "
                      "\"RequestedState\": 12, \"SystemCreationClassName\": \"Symm_StorageSystem\", "
                      "\"SystemName\": \"SYMMETRIX-+-000194900123\", \"CreationClassName\": \"Symm_StorageVolume\", "
                      "\"DeviceID\": \"%05X\", \"BlockSize\": 512, \"NumberOfBlocks\": %zu, "
                      "\"ConsumableBlocks\": %zu, \"Primordial\": false, \"NameFormat\": 2, \"NameNamespace\": 2, "
                      "\"EMCWWN\": \"6000097000019490012353303%07X\", \"DeviceName\": \"%05X\"}}\n",
                      i > first ? "," : "", id, id, id, id, id, static_cast<size_t>(2097152 + i * 16),
                      static_cast<size_t>(2097152 + i * 16), id, id);
        s += buf;
    }
    s += "]}\n";
    return s;
}

// A directory with the base CIM classes and the volume fixture.
struct FixtureDir {
    fs::path path;
    explicit FixtureDir(size_t n) {
        std::string t = (fs::temp_directory_path() / "cim-bench-XXXXXX").string();
        // mkdtemp writes the unique name over the X's, hence the writable string.
        if (!mkdtemp(&t[0])) throw std::runtime_error("mkdtemp failed");
        path = t;
        // The 00 prefix sorts before 50, so the base classes are loaded ahead of the volumes.
        fs::copy_file(fs::path(SMIS_FIXTURES_DIR) / "00-cim-schema.json", path / "00-cim-schema.json");
        // Files of at most 25 000 volumes (about 22 MB), within smis-sim's
        // limit per fixture file; they load in name order.
        const size_t perFile = 25000;
        // For n = 60000 this writes files of 25000, 25000 and 10000 volumes. The test on k lets n
        // = 0 still produce one file, which declares the class and has no instances; later files
        // leave the class out.
        for (size_t first = 0, k = 0; first < n || k == 0; first += perFile, ++k) {
            char name[32];
            // Three digits keep name order equal to number order up to file 999.
            std::snprintf(name, sizeof name, "50-volumes-%03zu.json", k);
            std::ofstream(path / name) << volumeFixture(first, std::min(perFile, n - first), k == 0);
        }
    }
    ~FixtureDir() {
        // The error_code form reports a failed removal without throwing, which a destructor must
        // not do.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The enumeration both clients make: every property, with class origins.
inline Pegasus::CimXml::Request volumeRequest() {
    Pegasus::CimXml::Request rq;
    rq.op = Pegasus::CimXml::Operation::EnumerateInstances;
    rq.nameSpace = Pegasus::CIMNamespaceName(nameSpace());
    rq.className = Pegasus::CIMName(volumeClass());
    // These flags have to agree with the arguments enumerate() passes in cim_bench.cpp, because
    // the canned answer is made from this request.
    rq.localOnly = false;
    rq.deepInheritance = true;
    rq.includeQualifiers = false;
    rq.includeClassOrigin = true;
    return rq;
}

// The answer the simulated provider gives to volumeRequest() for n volumes.
inline std::string volumeAnswer(size_t n) {
    // The provider runs inside this process and is handed the request as a struct, so no socket or
    // simulator process is involved. The fixture directory is needed for loading and is removed on
    // return.
    smissim::Provider provider;
    FixtureDir dir(n);
    smissim::loadFixtureDir(provider, dir.path.string());
    Pegasus::CimXml::Request rq = volumeRequest();
    smissim::CimHttpRequest in;
    in.body = Pegasus::CimXml::encodeRequest(rq);
    // The CIM fields repeat what rawVolumeRequest sends as HTTP headers, so both describe the same
    // call.
    in.cimOperation = "MethodCall";
    in.cimMethod = "EnumerateInstances";
    in.cimObject = "root/emc";
    in.contentType = "application/xml; charset=\"utf-8\"";
    in.host = "127.0.0.1:5988";
    smissim::FaultPlan faults;
    smissim::CimHttpReply out = provider.handle(in, faults);
    if (out.status != 200) throw std::runtime_error("the provider refused the enumeration");
    return out.body;
}

// Returns a listening socket, which the caller must close, and stores its port number in port.
inline int listenLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays zero, which asks the kernel to pick a free one; getsockname below reads back
    // which it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0)
        throw std::runtime_error("cannot listen on loopback");
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// Returns a connected socket that the caller must close; throws when nothing listens on the port.
inline int connectLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Sends small writes at once instead of letting them wait for an acknowledgement, which would
    // distort the timings.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot connect to loopback port " + std::to_string(port));
    }
    return fd;
}

inline bool sendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        // send may take part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
        // turns a peer that has hung up into an error return instead of a SIGPIPE that would end
        // the process.
        ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// Reads one HTTP message head and its body (Content-Length or chunked);
// false at EOF. bodyBytes gets the body's size.
inline bool readMessage(int fd, std::string& pending, std::string* head, size_t* bodyBytes,
                        std::chrono::steady_clock::time_point* firstByte = nullptr) {
    char buf[65536];
    // Appends what the socket has next to pending; false when the connection has ended or failed.
    auto more = [&]() {
        ssize_t k = ::recv(fd, buf, sizeof buf, 0);
        if (k <= 0) return false;
        pending.append(buf, static_cast<size_t>(k));
        return true;
    };
    size_t headEnd;
    bool first = true;
    // A head can arrive in pieces, or may already be in pending from an earlier call on this
    // connection, in which case nothing is received here.
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
        ssize_t k = ::recv(fd, buf, sizeof buf, 0);
        if (k <= 0) return false;
        // Stamped after the first receive of this call; the caller's value stays as it was when
        // pending already held the head.
        if (firstByte && first) *firstByte = std::chrono::steady_clock::now();
        first = false;
        pending.append(buf, static_cast<size_t>(k));
    }
    std::string h = pending.substr(0, headEnd + 4);
    size_t length = 0;
    bool chunked = false;
    // Each step lands just after a line feed, so the start line itself is skipped and the header
    // names are compared at the start of their lines.
    for (size_t p = 0; (p = h.find('\n', p)) != std::string::npos;) {
        ++p;
        if (strncasecmp(h.c_str() + p, "Content-Length:", 15) == 0) length = std::strtoull(h.c_str() + p + 15, nullptr, 10);
        if (strncasecmp(h.c_str() + p, "Transfer-Encoding: chunked", 26) == 0) chunked = true;
    }
    // What follows the blank line is body, and possibly the start of the next message.
    pending.erase(0, headEnd + 4);
    if (head) *head = h;
    if (chunked) {
        size_t total = 0;
        for (;;) {
            size_t e;
            while ((e = pending.find("\r\n")) == std::string::npos)
                if (!more()) return false;
            // The size is hexadecimal and the parse stops at the first other character: "1F4"
            // followed by CRLF is 500 bytes.
            size_t n = std::strtoull(pending.c_str(), nullptr, 16);
            pending.erase(0, e + 2);
            // The chunk's data and its CRLF; kept small: only what is left over stays.
            size_t skip = n + 2;
            // A chunk of 500 bytes drops 502 from the stream. The closing chunk of size 0 still
            // drops its 2, so that pending then starts at the next message.
            while (skip > 0) {
                if (pending.empty() && !more()) return false;
                size_t take = pending.size() < skip ? pending.size() : skip;
                pending.erase(0, take);
                skip -= take;
            }
            total += n;
            if (n == 0) break;
        }
        if (bodyBytes) *bodyBytes = total;
        return true;
    }
    // Takes out no more than this message's body, so that the bytes of a following message stay in
    // pending.
    size_t have = pending.size() < length ? pending.size() : length;
    size_t left = length - have;
    pending.erase(0, have);
    while (left > 0) {
        // The receive is limited to what is left of the body, so it cannot run into the next
        // message. The bytes are overwritten, not stored, which keeps memory flat for large
        // answers.
        ssize_t k = ::recv(fd, buf, left < sizeof buf ? left : sizeof buf, 0);
        if (k <= 0) return false;
        left -= static_cast<size_t>(k);
    }
    if (bodyBytes) *bodyBytes = length;
    return true;
}

// An HTTP server on loopback that answers every request with the same body.
class CannedServer {
public:
    explicit CannedServer(std::string body) : body_(std::move(body)) {
        // The socket, port and head must be ready before the thread starts, because run() and the
        // connection threads read them without a lock.
        fd_ = listenLoopback(port_);
        head_ = "HTTP/1.1 200 OK\r\nContent-Type: application/xml; charset=\"utf-8\"\r\nCIMOperation: MethodResponse\r\n"
                "Content-Length: " + std::to_string(body_.size()) + "\r\n\r\n";
        thread_ = std::thread([this] { run(); });
    }
    ~CannedServer() {
        // Set before the accept loop is woken, so that the loop finds it and ends.
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    void run() {
        while (!stop_) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            int one = 1;
            // Head and body go out in separate sends, so neither should be held back for the
            // other.
            setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // A thread per connection lets a client keep its connection open while another one is
            // served.
            std::thread([this, c] {
                std::string pending;
                // Answers request after request on one connection until the client hangs up. The
                // request's content is not looked at; pending carries early bytes of the next one
                // over.
                while (readMessage(c, pending, nullptr, nullptr)) {
                    if (!sendAll(c, head_.data(), head_.size()) || !sendAll(c, body_.data(), body_.size())) break;
                }
                ::close(c);
            }).detach();
        }
    }
    std::string body_, head_;
    int fd_ = -1;
    int port_ = 0;
    // Atomic because the destructor writes it while the accept thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// smis-sim as its own process, serving the fixture directory.
class SimProcess {
public:
    explicit SimProcess(const fs::path& fixtures) {
        // Lies in the fixture directory, so it disappears together with it.
        portFile_ = fixtures / "port";
        std::vector<std::string> args = {SMIS_SIM_BIN, "--user", user(), "--password", password(), "--fixtures",
                                         fixtures.string(), "--port-file", portFile_.string()};
        // argv points into the strings of args, which therefore must live until the spawn has
        // returned.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Only standard output is dropped; the simulator's error messages still reach the
        // terminal.
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, SMIS_SIM_BIN, &fa, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start smis-sim");
        posix_spawn_file_actions_destroy(&fa);
        // Waits for the port file for about a minute at least: 6000 rounds with a sleep of 10 ms.
        for (int i = 0; i < 6000 && port_ == 0; ++i) {
            std::ifstream f(portFile_);
            // A file that is missing or still empty fails the extraction, and the port goes back
            // to 0 for another try.
            if (!(f >> port_)) port_ = 0;
            if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            int status;
            // WNOHANG looks without waiting, so a simulator that dies while loading is reported at
            // once and not after the full wait.
            if (waitpid(pid_, &status, WNOHANG) == pid_) throw std::runtime_error("smis-sim ended early");
        }
        if (port_ == 0) throw std::runtime_error("smis-sim did not start");
    }
    ~SimProcess() {
        kill(pid_, SIGTERM);
        int status;
        // Waits for the end so that no zombie stays behind and the process no longer uses its
        // fixture directory.
        waitpid(pid_, &status, 0);
    }
    int port() const { return port_; }
    // CPU seconds the process has used so far (user and system).
    double cpuSeconds() const {
        std::ifstream f("/proc/" + std::to_string(pid_) + "/stat");
        std::string line;
        std::getline(f, line);
        // The command name stands in parentheses and may itself hold spaces or parentheses, so
        // fields are counted from the last ')'.
        size_t close = line.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        // The first field after the name is number 3 of the stat line; 14 and 15 are the user and
        // system time.
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        }
        // The times are in clock ticks: at 100 ticks a second, 250 ticks are 2.5 seconds, and
        // nothing finer than 10 ms shows.
        return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

private:
    pid_t pid_ = 0;
    int port_ = 0;
    fs::path portFile_;
};

inline std::string base64(const std::string& in) {
    static const char t[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Three bytes become four characters: "Man" gives "TWFu". Adding to i rather than subtracting
    // from the size avoids an unsigned wrap on inputs shorter than two bytes.
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                     static_cast<unsigned char>(in[i + 2]);
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += t[(v >> 6) & 63];
        out += t[v & 63];
    }
    // One byte left over gives two characters and two pads: "M" becomes "TQ==".
    if (i + 1 == in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        // Two bytes left over give three characters and one pad: "Ma" becomes "TWE=".
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += t[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// The whole HTTP request of volumeRequest().
inline std::string rawVolumeRequest(int port) {
    // Encoded first because the head needs its length.
    std::string body = Pegasus::CimXml::encodeRequest(volumeRequest());
    return "POST /cimom HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nContent-Type: application/xml; charset=\"utf-8\"\r\nCIMOperation: MethodCall\r\n"
           "CIMMethod: EnumerateInstances\r\nCIMObject: root/emc\r\nAuthorization: Basic " +
           base64(std::string(user()) + ":" + password()) + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Runs a command with stdout and stderr to /dev/null; its exit status.
inline int runQuiet(const std::vector<std::string>& args) {
    // A copy, because the spawn call wants writable char pointers. args must hold at least the
    // command name, which is used as argv[0].
    std::vector<std::string> a = args;
    std::vector<char*> argv;
    for (std::string& s : a) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // The form with p searches PATH, so plain command names work.
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // -1 stands for a command that could not be started and, below, for one ended by a signal;
    // real exit statuses are 0 to 255, so they cannot be mistaken for it.
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool haveCommand(const std::string& name) {
    // command is built into the shell, hence the detour through sh.
    return runQuiet({"sh", "-c", "command -v " + name}) == 0;
}

// Kilobytes of a /proc/self/status line (VmRSS, VmHWM).
inline long statusKb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    size_t n = std::strlen(key);
    // The ':' right after the key rules out lines whose name merely begins with it. atol skips the
    // blanks and stops before the unit; -1 means that no such line was found.
    while (std::getline(f, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
    return -1;
}

}  // namespace bench
