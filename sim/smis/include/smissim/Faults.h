// Fault injection of the simulated SMI-S provider. Counted faults are
// consumed one request at a time, in the order the requests arrive.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace smissim {

// A CIM error to answer instead of running an operation. Empty selectors
// match anything; `remaining` < 0 means "until cleared".
struct CimErrorRule {
    std::uint32_t code = 1;
    std::string description;
    std::string operation;   // intrinsic operation or method name, compared without case
    std::string className;   // target class (or a superclass of it), compared without case
    std::string path;        // object path, compared in normalised form
    int remaining = 1;
};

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
    // Clears every fault except refusing connections (the server owns that switch).
    void clear();

    FaultState state() const;
    void setRefuse(bool on);

    // Consumes the transport faults that apply to the next request. Delay and
    // drop are taken at once; 401 and HTTP errors are taken by their own calls
    // so that they apply in the documented order.
    HttpFault takeTransport();
    bool takeUnauthorized();
    int takeHttpError();

    // Finds (and consumes one use of) the first rule matching the request.
    // `isA(className, ruleClass)` tells whether a class is the rule's class or a subclass.
    template <class IsA, class SamePath>
    std::optional<CimErrorRule> takeCimError(const std::string& operation,
                                             const std::string& className,
                                             const std::string& pathText,
                                             IsA isA, SamePath samePath);

private:
    mutable std::mutex mutex_;
    FaultState s_;
};

bool equalNoCase(const std::string& a, const std::string& b);

template <class IsA, class SamePath>
std::optional<CimErrorRule> FaultPlan::takeCimError(const std::string& operation,
                                                    const std::string& className,
                                                    const std::string& pathText,
                                                    IsA isA, SamePath samePath) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = s_.cimErrors.begin(); it != s_.cimErrors.end(); ++it) {
        if (!it->operation.empty() && !equalNoCase(it->operation, operation)) continue;
        if (!it->className.empty() && (className.empty() || !isA(className, it->className)))
            continue;
        if (!it->path.empty() && (pathText.empty() || !samePath(pathText, it->path))) continue;
        CimErrorRule hit = *it;
        if (it->remaining > 0 && --it->remaining == 0) s_.cimErrors.erase(it);
        return hit;
    }
    return std::nullopt;
}

}  // namespace smissim
