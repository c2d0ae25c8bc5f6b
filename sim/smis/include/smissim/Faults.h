// Fault injection of the simulated SMI-S provider. Counted faults are
// consumed one request at a time, in the order the requests arrive.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace smissim {

// How a rule fails the decoded CIM request it takes.
enum class FaultKind {
    CimError,   // a CIM error answer with status `code`
    HttpError,  // HTTP status `code`, no CIM answer
    Drop,       // the connection closed without an answer (the request is not run)
    Lost,       // the request is run, then the connection closes without an answer
    Kill,       // the request is run, then the client's process is killed (SIGKILL)
    KillBefore, // the client's process is killed (SIGKILL), the request not run
    Hold        // the request waits until the faults are cleared, then runs as any other
};

// A fault of a decoded CIM request, taken instead of running it. Empty
// selectors match anything. The first `skip` matching requests pass (each
// rule counts every matching request, also one another rule fails), then
// the rule fails `remaining` of them (< 0: every one until cleared).
struct CimErrorRule {
    FaultKind kind = FaultKind::CimError;
    std::uint32_t code = 1;  // CIM status, or HTTP status for HttpError
    std::string description;
    std::string operation;   // intrinsic operation or method name, compared without case
    std::string className;   // target class (or a superclass of it), compared without case
    std::string path;        // object path, compared in normalised form
    int skip = 0;
    int remaining = 1;
};

// How the request log marks a request a fault failed: "drop", "lost",
// "kill", "kill-before", "http=503", "cim=6". parseFault reads that form back into a rule's kind and code;
// std::invalid_argument for another text or a code out of range (HTTP
// 400..599, CIM 1..1000).
std::string faultText(FaultKind kind, std::uint32_t code);
void parseFault(const std::string& text, FaultKind& kind, std::uint32_t& code);

// What the transport must do with one request before it is processed.
struct HttpFault {
    std::chrono::milliseconds delay{0};
    bool drop = false;             // close the connection without an answer
    bool unauthorized = false;     // answer 401 whatever the credentials
    int status = 0;                // answer this HTTP status (500, 503, ...) when not 0
};

struct FaultState {
    bool refuseConnections = false;
    int httpErrorStatus = 0;
    int httpErrorRemaining = 0;
    int unauthorizedRemaining = 0;
    std::chrono::milliseconds delay{0};
    int delayRemaining = 0;        // < 0: every request
    int dropRemaining = 0;
    std::vector<CimErrorRule> cimErrors;
};

class FaultPlan {
public:
    void failHttp(int status, int count);
    void unauthorized(int count);
    // count < 0: every request until cleared.
    void delay(std::chrono::milliseconds ms, int count);
    void drop(int count);
    void addCimError(CimErrorRule rule);
    // The k-th (k >= 1) decoded CIM request from now that matches the
    // selectors fails once with `kind`; several may be armed at once (two on
    // one request: the one armed first takes it, the other the next).
    void faultAt(int k, FaultKind kind, std::uint32_t code, std::string operation = {},
                 std::string className = {}, std::string path = {});
    // Clears every fault except refusing connections (the server owns that switch);
    // releases the requests held.
    void clear();
    // A request a `Hold` rule took waits here until clear() (or stop) releases
    // it, at most `most`; held() tells how many wait now.
    void hold(std::chrono::milliseconds most);
    int held() const;
    void releaseHolds();

    FaultState state() const;
    void setRefuse(bool on);

    // Consumes the transport faults that apply to the next request. Delay and
    // drop are taken at once; 401 and HTTP errors are taken by their own calls
    // so that they apply in the documented order.
    HttpFault takeTransport();
    bool takeUnauthorized();
    int takeHttpError();

    // Counts the request against every rule it matches and takes (one use
    // of) the first matching rule with nothing left to skip.
    // `isA(className, ruleClass)` tells whether a class is the rule's class or a subclass.
    template <class IsA, class SamePath>
    std::optional<CimErrorRule> takeRequestFault(const std::string& operation,
                                             const std::string& className,
                                             const std::string& pathText,
                                             IsA isA, SamePath samePath);

private:
    mutable std::mutex mutex_;
    FaultState s_;
    std::condition_variable released_;
    std::uint64_t holdGeneration_ = 0;
    int held_ = 0;
};

bool equalNoCase(const std::string& a, const std::string& b);

template <class IsA, class SamePath>
std::optional<CimErrorRule> FaultPlan::takeRequestFault(const std::string& operation,
                                                        const std::string& className,
                                                        const std::string& pathText,
                                                        IsA isA, SamePath samePath) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<CimErrorRule> hit;
    for (auto it = s_.cimErrors.begin(); it != s_.cimErrors.end();) {
        const bool match =
            (it->operation.empty() || equalNoCase(it->operation, operation)) &&
            (it->className.empty() || (!className.empty() && isA(className, it->className))) &&
            (it->path.empty() || (!pathText.empty() && samePath(pathText, it->path)));
        if (match && it->skip > 0) {
            --it->skip;
        } else if (match && !hit) {
            hit = *it;
            if (it->remaining > 0 && --it->remaining == 0) {
                it = s_.cimErrors.erase(it);
                continue;
            }
        }
        ++it;
    }
    return hit;
}

}  // namespace smissim
