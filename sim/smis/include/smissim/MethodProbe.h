// The provider's concurrency probe of extrinsic methods: per method name
// (without case) a hold time that every call spends before it takes the
// provider's lock, and the most calls of the method that were in flight at
// once. A test that holds a method a little while and then reads the most
// in flight sees whether its client lets calls overlap.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace smissim {

struct MethodProbeStats {
    std::uint32_t calls = 0;        // calls that entered
    std::uint32_t inFlight = 0;     // calls under way now
    std::uint32_t maxInFlight = 0;  // the most under way at once
};

class MethodProbe {
public:
    // Every later call of the method waits this long (outside the provider's
    // lock) before it runs; 0 ends the holding. Capped at 10 s.
    void setHold(const std::string& method, std::chrono::milliseconds hold);
    MethodProbeStats stats(const std::string& method) const;
    // Forgets every hold and count; calls under way are released at once.
    void reset();

    // One call of the method: counts it in flight and holds it while alive.
    class Call {
    public:
        Call(MethodProbe& probe, const std::string& method);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        MethodProbe& probe_;
        std::string key_;
        std::uint64_t generation_;
    };

private:
    struct Entry {
        std::chrono::milliseconds hold{0};
        MethodProbeStats stats;
    };
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::uint64_t generation_ = 0;
    std::map<std::string, Entry> entries_;
};

}  // namespace smissim
