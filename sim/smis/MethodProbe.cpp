/*
 * Counts the calls of each method under its lower-case name and can hold a call at its start. A
 * Call counts itself in when constructed, waits out the hold set by setHold, and counts itself out
 * when destroyed. One mutex guards the entries and the generation number, which reset raises to
 * wake held calls and to keep older ones out of the new counts.
 */
#include <smissim/MethodProbe.h>
#include <smissim/Repository.h>

#include <algorithm>

namespace smissim {

namespace {
const std::chrono::milliseconds kMaxHold(10000);
}

void MethodProbe::setHold(const std::string& method, std::chrono::milliseconds hold) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[lower(method)].hold = std::clamp(hold, std::chrono::milliseconds(0), kMaxHold);
}

MethodProbeStats MethodProbe::stats(const std::string& method) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(lower(method));
    return it == entries_.end() ? MethodProbeStats{} : it->second.stats;
}

void MethodProbe::reset() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++generation_;
        entries_.clear();
    }
    released_.notify_all();
}

MethodProbe::Call::Call(MethodProbe& probe, const std::string& method) : probe_(probe), key_(lower(method)) {
    std::unique_lock<std::mutex> lock(probe_.mutex_);
    generation_ = probe_.generation_;
    Entry& e = probe_.entries_[key_];
    ++e.stats.calls;
    ++e.stats.inFlight;
    e.stats.maxInFlight = std::max(e.stats.maxInFlight, e.stats.inFlight);
    const std::chrono::milliseconds hold = e.hold;
    if (hold.count() > 0) {
        const std::uint64_t g = generation_;
        // The wait releases the mutex, so other calls, stats and reset can run meanwhile. reset
        // clears the map, so e must not be touched after this point.
        probe_.released_.wait_for(lock, hold, [&] { return probe_.generation_ != g; });
    }
}

MethodProbe::Call::~Call() {
    std::lock_guard<std::mutex> lock(probe_.mutex_);
    if (probe_.generation_ != generation_) return;  // reset meanwhile: nothing of ours is counted
    auto it = probe_.entries_.find(key_);
    if (it != probe_.entries_.end() && it->second.stats.inFlight > 0) --it->second.stats.inFlight;
}

}  // namespace smissim
