/*
 * Keeps a bounded in-memory history of set and reset requests: both methods pack their arguments
 * into a Call for record(), and calls() returns a copy taken under the same mutex_.
 */
#include "host/OMJobClient.h"

void OMJobClient::record(Call c) {
    std::lock_guard<std::mutex> lock(mutex_);
    // At the limit the oldest entry makes room, so the latest calls are kept.
    if (calls_.size() >= kMaxCalls) calls_.erase(calls_.begin());
    calls_.push_back(std::move(c));
}

void OMJobClient::setPendingCause(unsigned int cause, const JobList* jobs, bool notify, int msgType, long long arg1,
                                  long long arg2, long long arg3, long long arg4, bool flag1, bool flag2, bool flag3,
                                  bool flag4) {
    Call c;
    c.set = true;
    c.cause = cause;
    // A null list and an empty one both give jobCount 0; only this flag tells them apart.
    c.hasJobList = jobs != nullptr;
    c.jobCount = jobs ? jobs->size() : 0;
    c.notify = notify;
    c.msgType = msgType;
    c.args = {arg1, arg2, arg3, arg4};
    c.flags = {flag1, flag2, flag3, flag4};
    record(std::move(c));
}

void OMJobClient::resetPendingCause(const JobList* jobs, long long arg1, long long arg2) {
    Call c;
    c.hasJobList = jobs != nullptr;
    c.jobCount = jobs ? jobs->size() : 0;
    c.args = {arg1, arg2};
    record(std::move(c));
}

std::vector<OMJobClient::Call> OMJobClient::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

void OMJobClient::clearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}
