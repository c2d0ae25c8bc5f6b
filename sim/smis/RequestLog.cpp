#include <smissim/RequestLog.h>

namespace smissim {

void RequestLog::append(LoggedRequest entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entry.sequence = next_++;
    // A long-running provider keeps the newest entries only.
    if (entries_.size() >= kMaxEntries) entries_.erase(entries_.begin(), entries_.begin() + kMaxEntries / 10);
    entries_.push_back(std::move(entry));
}

std::vector<LoggedRequest> RequestLog::entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

std::vector<std::string> RequestLog::operations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> ops;
    ops.reserve(entries_.size());
    for (const auto& e : entries_) ops.push_back(e.operation);
    return ops;
}

void RequestLog::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

}  // namespace smissim
