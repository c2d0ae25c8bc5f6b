/*
 * Converts fault kinds to and from short text and keeps a mutex-guarded plan of faults to inject.
 * Setters write counters and rules into one shared FaultState; the take functions spend one unit
 * of a counter and tell the caller what to inject now. CIM error rules are queued in the order
 * they were added. Threads parked in hold() wake when a generation number moves, which both
 * releaseHolds() and clear() do.
 */
#include <smissim/Faults.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace smissim {

bool equalNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string faultText(FaultKind kind, std::uint32_t code) {
    switch (kind) {
    case FaultKind::Drop: return "drop";
    case FaultKind::Lost: return "lost";
    case FaultKind::Kill: return "kill";
    case FaultKind::KillBefore: return "kill-before";
    case FaultKind::Hold: return "hold";
    case FaultKind::HttpError: return "http=" + std::to_string(code);
    case FaultKind::CimError: break;
    }
    return "cim=" + std::to_string(code);
}

// Words are matched against faultText(), so both directions share one spelling. kind and code are
// written only once the text is accepted; a throw leaves them as they were. "http=503" gives
// HttpError with 503, while "http=200" fails the range check.
void parseFault(const std::string& text, FaultKind& kind, std::uint32_t& code) {
    for (FaultKind k : {FaultKind::Drop, FaultKind::Lost, FaultKind::Kill, FaultKind::KillBefore, FaultKind::Hold})
        if (text == faultText(k, 0)) {
            kind = k;
            code = 0;
            return;
        }
    const std::size_t eq = text.find('=');
    const std::string name = text.substr(0, eq == std::string::npos ? 0 : eq);
    const std::string number = eq == std::string::npos ? std::string() : text.substr(eq + 1);
    const bool http = name == "http";
    // Digits only, at most four: this keeps out the signs and blanks strtoul would accept, and the
    // conversion below cannot overflow.
    if ((!http && name != "cim") || number.empty() || number.size() > 4 ||
        number.find_first_not_of("0123456789") != std::string::npos)
        throw std::invalid_argument("a fault is drop, lost, kill, kill-before, hold, http=CODE or cim=CODE, not '" + text.substr(0, 64) + "'");
    const unsigned long n = std::strtoul(number.c_str(), nullptr, 10);
    if (http ? (n < 400 || n > 599) : (n < 1 || n > 1000))
        throw std::invalid_argument(http ? "an HTTP fault's status is 400..599" : "a CIM fault's code is 1..1000");
    kind = http ? FaultKind::HttpError : FaultKind::CimError;
    code = static_cast<std::uint32_t>(n);
}

void FaultPlan::failHttp(int status, int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    s_.httpErrorStatus = status;
    s_.httpErrorRemaining = count;
}

void FaultPlan::unauthorized(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    s_.unauthorizedRemaining = count;
}

void FaultPlan::delay(std::chrono::milliseconds ms, int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    s_.delay = ms;
    s_.delayRemaining = count;
}

void FaultPlan::drop(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    s_.dropRemaining = count;
}

void FaultPlan::addCimError(CimErrorRule rule) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (rule.remaining == 0) return;
    s_.cimErrors.push_back(std::move(rule));
}

// k is 1-based: k = 3 gives skip 2 and remaining 1, and 1 or less gives skip 0. No lock is taken
// here, because addCimError() takes it and one thread must not lock a std::mutex twice.
void FaultPlan::faultAt(int k, FaultKind kind, std::uint32_t code, std::string operation, std::string className,
                        std::string path) {
    CimErrorRule rule;
    rule.kind = kind;
    rule.code = code;
    rule.operation = std::move(operation);
    rule.className = std::move(className);
    rule.path = std::move(path);
    rule.skip = k > 1 ? k - 1 : 0;
    rule.remaining = 1;
    addCimError(std::move(rule));
}

void FaultPlan::clear() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // refuseConnections survives the reset; setRefuse() is what changes it.
        bool refuse = s_.refuseConnections;
        s_ = FaultState{};
        s_.refuseConnections = refuse;
        ++holdGeneration_;
    }
    released_.notify_all();
}

void FaultPlan::releaseHolds() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++holdGeneration_;
    }
    released_.notify_all();
}

void FaultPlan::hold(std::chrono::milliseconds most) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Noted under the lock, so an earlier release does not count and a later one is seen even if
    // the thread wakes late. wait_for gives up the mutex while it sleeps, leaving the other
    // methods usable.
    const std::uint64_t g = holdGeneration_;
    ++held_;
    released_.wait_for(lock, most, [&] { return holdGeneration_ != g; });
    --held_;
}

int FaultPlan::held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

FaultState FaultPlan::state() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return s_;
}

void FaultPlan::setRefuse(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    s_.refuseConnections = on;
}

HttpFault FaultPlan::takeTransport() {
    std::lock_guard<std::mutex> lock(mutex_);
    HttpFault f;
    // A delayRemaining of 2 delays two calls; a negative one is not counted down, so the delay
    // stays until it is changed. A negative dropRemaining drops nothing.
    if (s_.delayRemaining != 0 && s_.delay.count() > 0) {
        f.delay = s_.delay;
        if (s_.delayRemaining > 0) --s_.delayRemaining;
    }
    if (s_.dropRemaining > 0) {
        f.drop = true;
        --s_.dropRemaining;
    }
    return f;
}

bool FaultPlan::takeUnauthorized() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (s_.unauthorizedRemaining <= 0) return false;
    --s_.unauthorizedRemaining;
    return true;
}

// Returns 0 for no fault: after failHttp(503, 2), three calls give 503, 503 and 0.
int FaultPlan::takeHttpError() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (s_.httpErrorRemaining <= 0 || s_.httpErrorStatus == 0) return 0;
    --s_.httpErrorRemaining;
    return s_.httpErrorStatus;
}

}  // namespace smissim
