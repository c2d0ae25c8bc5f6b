// Request log and counters of the simulated SMI-S provider.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace smissim {

// One parameter of a logged request, in the order the request carried it.
struct LoggedParam {
    std::string name;
    std::string type;     // CIM type name ("string", "uint16", "reference", ...) or "" when untyped
    bool isArray = false;
    bool isNull = false;
    std::string value;    // text form of the value; arrays joined by ","
};

// One request that reached POST /cimom.
struct LoggedRequest {
    std::uint64_t sequence = 0;     // 1-based, in arrival order
    std::uint64_t connection = 0;   // 1-based id of the TCP connection that carried it
    std::string operation;          // intrinsic operation or extrinsic method name
    bool extrinsic = false;
    std::string nameSpace;
    std::string object;             // class name or object path text ("" when not decoded)
    std::vector<LoggedParam> params;
    int httpStatus = 200;
    int cimStatus = 0;              // 0: success, else the CIM status code sent back
    std::string fault;              // the injected fault that failed it ("drop", "lost",
                                    // "http=503", "cim=6"), "" when none did
};

struct Counters {
    std::uint64_t connections = 0;  // TCP connections accepted on the CIM port
    std::uint64_t requests = 0;     // HTTP requests received on the CIM port
    std::uint64_t cimRequests = 0;  // requests that were decoded and dispatched as CIM operations
};

class RequestLog {
public:
    static constexpr std::size_t kMaxEntries = 100000;
    static constexpr std::size_t kMaxBytes = 32u << 20;      // all entries together
    static constexpr std::size_t kMaxTextBytes = 64u << 10;  // one text ("..." marks a cut)

    // Appends an entry and gives it the next sequence number. Texts are kept
    // as valid UTF-8 (other bytes shown as '?') and cut after kMaxTextBytes;
    // the oldest entries go when the log holds kMaxEntries or kMaxBytes.
    void append(LoggedRequest entry);
    // Bytes the entries hold (roughly).
    std::size_t bytes() const;
    std::vector<LoggedRequest> entries() const;
    // Operation names in order, handy for assertions.
    std::vector<std::string> operations() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<LoggedRequest> entries_;
    std::size_t bytes_ = 0;
    std::uint64_t next_ = 1;
};

}  // namespace smissim
