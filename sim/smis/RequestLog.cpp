#include <smissim/RequestLog.h>

#include <cim/CimXml.h>

namespace smissim {

namespace {

// What the log keeps of a text: valid UTF-8 (anything else shown as '?'),
// at most kMaxTextBytes.
std::string keep(const std::string& s) { return Pegasus::CimXml::printableText(s, RequestLog::kMaxTextBytes); }

std::size_t bytesOf(const LoggedRequest& e) {
    std::size_t n = sizeof e + e.operation.size() + e.nameSpace.size() + e.object.size() + e.fault.size();
    for (const auto& p : e.params) n += sizeof p + p.name.size() + p.type.size() + p.value.size();
    return n;
}

}  // namespace

void RequestLog::append(LoggedRequest entry) {
    entry.operation = keep(entry.operation);
    entry.nameSpace = keep(entry.nameSpace);
    entry.object = keep(entry.object);
    for (auto& p : entry.params) {
        p.name = keep(p.name);
        p.type = keep(p.type);
        p.value = keep(p.value);
    }
    std::size_t size = bytesOf(entry);
    std::lock_guard<std::mutex> lock(mutex_);
    entry.sequence = next_++;
    // A long-running provider keeps the newest entries only, within a bound
    // on their number and on the bytes they hold.
    std::size_t drop = 0;
    while (drop < entries_.size() &&
           (entries_.size() - drop >= kMaxEntries || bytes_ + size > kMaxBytes)) {
        bytes_ -= bytesOf(entries_[drop]);
        ++drop;
    }
    if (drop > 0) entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(drop));
    bytes_ += size;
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

std::size_t RequestLog::bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

void RequestLog::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    bytes_ = 0;
}

}  // namespace smissim
