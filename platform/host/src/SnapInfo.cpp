/*
 * Keeps the state of one snapshot in memory and hands it out through getters that copy into caller
 * buffers and answer with result codes. Most text getters share copyOut, while both metadata
 * setters go through storeMetadata into one map that the string and blob getters read.
 * setSnapStatus, setSnapError and the log calls draw numbers from the same HostLog event counter,
 * so their relative order can be rebuilt. getArrayInfoText answers for the array that selectArray
 * chose.
 */
#include "host/SnapInfo.h"

#include <climits>
#include <cstring>

#include "host/EvDebug.h"

namespace OMSO {

namespace {

// Copies text into a caller buffer of *length bytes (see SnapInfo.h).
int copyOut(const std::string& text, char* buffer, short* length) {
    // On entry *length is the capacity including the terminating zero. The text "abc" with *length
    // 3 needs 4 bytes, so nothing is copied, *length becomes 4 and the answer is kTooSmall; a
    // retry with 4 succeeds and sets *length to 3.
    if (!buffer || !length || *length <= 0) return kBadArgument;
    std::size_t cap = static_cast<std::size_t>(*length);
    if (text.size() + 1 > cap) {
        // The reported size is capped at SHRT_MAX, because a larger one would not fit the caller's
        // short.
        std::size_t need = text.size() + 1;
        *length = static_cast<short>(need > SHRT_MAX ? SHRT_MAX : need);
        return kTooSmall;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *length = static_cast<short>(text.size());
    return kSnapOk;
}

}  // namespace

// Passing &len selects the overload that takes unsigned int*. A negative length must be refused
// first, since converted to unsigned it would pass for a huge capacity.
int SnapInfo::getMetadataBlob(int id, char* buffer, int* length) {
    if (!length || *length < 0) return kBadArgument;
    unsigned int len = static_cast<unsigned int>(*length);
    int rc = getMetadataBlob(id, buffer, &len);
    *length = len > static_cast<unsigned int>(INT_MAX) ? INT_MAX : static_cast<int>(len);
    return rc;
}

HostSnapInfo::HostSnapInfo() = default;
HostSnapInfo::HostSnapInfo(const std::string& snapName) : snapName_(snapName) {}
HostSnapInfo::~HostSnapInfo() = default;

int HostSnapInfo::getSnapName(char* buffer, short* length) {
    return copyOut(snapName_, buffer, length);
}

int HostSnapInfo::getArrayInfoText(char* buffer, short* length) {
    // With no array selected the search is skipped and the answer is kNotFound.
    auto it = selectedArray_.empty() ? arrayInfo_.end() : arrayInfo_.find(selectedArray_);
    if (it == arrayInfo_.end()) return kNotFound;
    return copyOut(it->second, buffer, length);
}

int HostSnapInfo::getEsxHostId(char* buffer, short* length) {
    if (esxHostId_.empty()) return kNotFound;
    return copyOut(esxHostId_, buffer, length);
}

void HostSnapInfo::addSnapFlags(int flags) {
    flags_ |= flags;
}

int HostSnapInfo::getSnapFlags() {
    return flags_;
}

int HostSnapInfo::getSnapStatus() {
    return status_;
}

void HostSnapInfo::noteWrite(bool status, int value) {
    // Dropping the oldest tenth in one go bounds the list without an erase on each later write.
    if (stateWrites_.size() >= kMaxKeptLines)
        stateWrites_.erase(stateWrites_.begin(), stateWrites_.begin() + kMaxKeptLines / 10);
    stateWrites_.push_back({HostLog::nextEvent(), status, value});
}

void HostSnapInfo::setSnapStatus(int status) {
    status_ = status;
    noteWrite(true, status);
}

int HostSnapInfo::getSourcePath(char* buffer, short* length) {
    if (sourcePath_.empty()) return kNotFound;
    return copyOut(sourcePath_, buffer, length);
}

int HostSnapInfo::getMappedPath(char* buffer, short* length) {
    // Unlike getSourcePath, an unset path is no error here: the caller gets kSnapOk and an empty
    // string.
    return copyOut(mappedPath_, buffer, length);
}

void HostSnapInfo::setMappedPath(const char* path) {
    mappedPath_ = path ? path : "";
}

int HostSnapInfo::getMetadata(int id, char* buffer, short* length) {
    auto it = metadata_.find(id);
    if (it == metadata_.end()) return kNotFound;
    return copyOut(it->second, buffer, length);
}

// Null text removes the entry, whereas empty text is stored and later found with length 0. Text
// above the limit is only logged, so a previous value under the same id stays in force.
void HostSnapInfo::storeMetadata(int id, const char* text, const char* op) {
    if (!text) {
        metadata_.erase(id);
        return;
    }
    std::size_t n = std::strlen(text);
    if (n > kMaxMetadataSize) {
        EvDebug(nullptr).DebugLvl(op, -1, "Metadata [%d] of %zu bytes refused (limit %zu)", id, n, kMaxMetadataSize);
        return;
    }
    metadata_[id] = std::string(text, n);
}

void HostSnapInfo::setMetadata(int id, const char* text) {
    storeMetadata(id, text, "HostSnapInfo::setMetadata");
}

void HostSnapInfo::setSnapError(int code, const char* text) {
    // Counts every call, even one that repeats the same code and text.
    ++errorWrites_;
    noteWrite(false, code);
    errorCode_ = code;
    errorText_ = text ? text : "";
}

void HostSnapInfo::log(int level, const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vlog(level, tag, fmt, ap);
    va_end(ap);
}

void HostSnapInfo::vlog(int level, const char* tag, const char* fmt, va_list args) {
    // This test comes first so that a filtered line costs no formatting and uses up no event
    // number.
    if (!HostLog::keepsSnapLine(level)) return;
    LogRecord r;
    r.source = "snap";
    r.snap = snapName_;
    r.level = level;
    r.tag = tag ? tag : "";
    r.text = HostLog::vformat(fmt, args);
    r.seq = HostLog::nextEvent();
    if (logLines_.size() >= kMaxKeptLines) logLines_.erase(logLines_.begin(), logLines_.begin() + kMaxKeptLines / 10);
    logLines_.push_back(r);
    HostLog::write(r);
}

int HostSnapInfo::getSnapEngineType() {
    return engineType_;
}

int HostSnapInfo::getSnapConfigInt(const char* name, int* value) {
    if (!name || !value) return kBadArgument;
    auto it = configInts_.find(name);
    if (it == configInts_.end()) return kNotFound;
    *value = it->second;
    return kSnapOk;
}

// Here *length counts characters without the terminating zero, so the buffer must hold *length + 1
// bytes. Too long a value is cut, not refused: "abcdef" with *length 4 gives "abcd", a zero at
// index 4 and kSnapOk.
int HostSnapInfo::getSnapConfigString(const char* name, char* buffer, int* length) {
    if (!name || !buffer || !length || *length < 0) return kBadArgument;
    auto it = configStrings_.find(name);
    if (it == configStrings_.end()) {
        *length = 0;
        return kNotFound;
    }
    std::size_t cap = static_cast<std::size_t>(*length);
    std::size_t n = it->second.size();
    if (n > cap) {
        EvDebug(nullptr).DebugLvl("HostSnapInfo::getSnapConfigString", -1,
                                  "Snap config [%s] of %zu characters cut to %zu", name, n, cap);
        n = cap;
    }
    std::memcpy(buffer, it->second.data(), n);
    buffer[n] = '\0';
    *length = static_cast<int>(n);
    return kSnapOk;
}

void HostSnapInfo::setMetadataBlob(int id, const char* text) {
    storeMetadata(id, text, "HostSnapInfo::setMetadataBlob");
}

int HostSnapInfo::getIntValue(int key, int* value) {
    if (!value) return kBadArgument;
    auto it = intValues_.find(key);
    if (it == intValues_.end()) return kNotFound;
    *value = it->second;
    return kSnapOk;
}

// A null buffer asks for the size only. The size returned leaves out the terminating zero and is
// accepted as *length in the following call, because a text exactly as long as *length still fits.
// When kTooSmall is returned, *length stays unchanged, so the caller has to ask for the size
// separately.
int HostSnapInfo::getMetadataBlob(int id, char* buffer, unsigned int* length) {
    if (!length) return kBadArgument;
    auto it = metadata_.find(id);
    if (!buffer) {
        if (it == metadata_.end()) {
            *length = 0;
            return kNotFound;
        }
        *length = static_cast<unsigned int>(std::min<std::size_t>(it->second.size(), UINT_MAX));
        return kSnapOk;
    }
    if (it == metadata_.end()) return kNotFound;
    const std::string& text = it->second;
    if (text.size() > *length) return kTooSmall;
    std::memcpy(buffer, text.data(), text.size());
    // The byte after the text: inside the given length, or the extra byte
    // the caller provides beyond it.
    buffer[text.size()] = '\0';
    *length = static_cast<unsigned int>(text.size());
    return kSnapOk;
}

int HostSnapInfo::getControlHostId() {
    return controlHostId_;
}

int HostSnapInfo::getSMSnapId() {
    return smSnapId_;
}

int HostSnapInfo::getReplicationType() {
    return replicationType_;
}

bool HostSnapInfo::isAsyncReplication() {
    return async_;
}

int HostSnapInfo::getSnapFlags2() {
    return flags2_;
}

int HostSnapInfo::selectArray(const char* arrayId) {
    if (!arrayId || !*arrayId) return kBadArgument;
    // An unknown array leaves the earlier selection in place; the log line lists the known ids,
    // joined as "A, B".
    if (arrayInfo_.find(arrayId) == arrayInfo_.end()) {
        std::string known;
        for (const auto& kv : arrayInfo_) known += (known.empty() ? "" : ", ") + kv.first;
        log(2, "HostSnapInfo::selectArray", "No array information for array ID [%s]; the host has it for [%s]", arrayId,
            known.c_str());
        return kNotFound;
    }
    selectedArray_ = arrayId;
    return kSnapOk;
}

int HostSnapInfo::checkArrayInfoCache(const char* arrayId) {
    if (!arrayId || !*arrayId) return kBadArgument;
    // Looks in arrayCache_, which setArrayCached maintains separately from arrayInfo_, so this
    // answer says nothing about whether selectArray would succeed.
    return arrayCache_.count(arrayId) ? kSnapOk : kNotFound;
}

void HostSnapInfo::setArrayCached(const std::string& arrayId, bool cached) {
    if (cached) arrayCache_.insert(arrayId);
    else arrayCache_.erase(arrayId);
}

// Returns a copy, with nullopt telling a missing entry from one stored as empty text.
std::optional<std::string> HostSnapInfo::metadata(int id) const {
    auto it = metadata_.find(id);
    if (it == metadata_.end()) return std::nullopt;
    return it->second;
}

// Sets the values directly: unlike setSnapStatus and setSnapError, it adds nothing to stateWrites_
// and does not raise errorWrites_.
void HostSnapInfo::setStatusAndError(int status, int code, const std::string& text) {
    status_ = status;
    errorCode_ = code;
    errorText_ = text;
}

// Searches only the lines still held, so text that was filtered by level or trimmed as oldest is
// not found.
bool HostSnapInfo::logContains(const std::string& textPart) const {
    for (const auto& r : logLines_)
        if (r.text.find(textPart) != std::string::npos) return true;
    return false;
}

}  // namespace OMSO
