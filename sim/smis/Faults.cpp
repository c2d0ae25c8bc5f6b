#include <smissim/Faults.h>

#include <cctype>

namespace smissim {

bool equalNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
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

void FaultPlan::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    bool refuse = s_.refuseConnections;
    s_ = FaultState{};
    s_.refuseConnections = refuse;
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

int FaultPlan::takeHttpError() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (s_.httpErrorRemaining <= 0 || s_.httpErrorStatus == 0) return 0;
    --s_.httpErrorRemaining;
    return s_.httpErrorStatus;
}

}  // namespace smissim
