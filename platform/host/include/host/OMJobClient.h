// The host job client: a job posts a pending cause (why it is waiting, for
// example on an array copy) and clears it again. This host records every
// call so that the waits that post them can be checked:
//
//   OMJobClient client;
//   client.setPendingCause(0x0600003F, nullptr, true, 300);
//   client.resetPendingCause(nullptr, 0, 0);
//   client.calls();  // two records, in order
//
// No entry point attaches a job client today; the copy engines' waits post
// through one only when they are given one.
#pragma once

#include <list>
#include <mutex>
#include <string>
#include <vector>

class OMJobClient {
public:
    // Ids of the jobs a cause applies to.
    using JobList = std::list<long long>;

    struct Call {
        bool set = false;           // true setPendingCause, false resetPendingCause
        unsigned int cause = 0;
        bool hasJobList = false;
        std::size_t jobCount = 0;
        bool notify = false;
        int msgType = 0;
        std::vector<long long> args;  // the remaining numeric arguments, in order
        std::vector<bool> flags;      // the remaining flags, in order
    };

    OMJobClient() = default;
    virtual ~OMJobClient() = default;

    // cause, the jobs it applies to (null = this job), whether to notify,
    // the message type, then four numbers and four flags the caller leaves
    // 0 and false.
    virtual void setPendingCause(unsigned int cause, const JobList* jobs, bool notify, int msgType,
                                 long long arg1 = 0, long long arg2 = 0, long long arg3 = 0, long long arg4 = 0,
                                 bool flag1 = false, bool flag2 = false, bool flag3 = false, bool flag4 = false);
    // The jobs (null = this job) and two numbers the caller leaves 0.
    virtual void resetPendingCause(const JobList* jobs, long long arg1 = 0, long long arg2 = 0);

    // Every call so far, oldest first (at most kMaxCalls are kept).
    std::vector<Call> calls() const;
    void clearCalls();
    static constexpr std::size_t kMaxCalls = 100000;

private:
    void record(Call c);
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};
