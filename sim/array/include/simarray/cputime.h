// Thread CPU time spent inside a component's own calls, so that a program
// driving the simulators can tell their share of its CPU time from its own.
#pragma once

#include <time.h>

#include <atomic>

namespace simarray {

// CPU time of the calling thread, in nanoseconds (0 when the clock cannot be
// read).
inline unsigned long long threadCpuNs() {
    struct timespec ts;
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
    return static_cast<unsigned long long>(ts.tv_sec) * 1000000000ULL + static_cast<unsigned long long>(ts.tv_nsec);
}

// Adds the calling thread's CPU time from construction to destruction to
// `total`. `depth` is the owner's thread-local nesting count: a scope opened
// inside another on the same thread adds nothing, so nested calls count once.
class CpuScope {
public:
    CpuScope(std::atomic<unsigned long long>& total, int& depth) : total_(total), depth_(depth) {
        if (depth_++ == 0) start_ = threadCpuNs();
    }
    ~CpuScope() {
        if (--depth_ == 0) {
            const unsigned long long end = threadCpuNs();
            if (end > start_) total_.fetch_add(end - start_, std::memory_order_relaxed);
        }
    }
    CpuScope(const CpuScope&) = delete;
    CpuScope& operator=(const CpuScope&) = delete;

private:
    std::atomic<unsigned long long>& total_;
    int& depth_;
    unsigned long long start_ = 0;
};

}  // namespace simarray
