#include "Failures.h"

#include <cctype>
#include <cstring>
#include <map>

namespace snaphost {

namespace {

struct Statuses {
    std::optional<int> ok, failed;
};

// By entry point: the statuses its workers write (revert and reconcile are
// their own workers; execSnapEngineOp marks only a failure).
const std::map<std::string, Statuses>& statusTable() {
    static const std::map<std::string, Statuses> table = {
        {"symm_prepareDevices", {1, 2}},      {"symm_prepareRemoteSnaps", {1, 2}},
        {"symm_snapDevices", {5, 6}},         {"symm_postSnapDevices", {5, 6}},
        {"symm_createRemoteSnaps", {5, 6}},   {"symm_mapSnaps", {12, 11}},
        {"symm_unmapSnaps", {14, 15}},        {"symm_deleteSnaps", {20, 21}},
        {"symm_deleteRemoteSnaps", {20, 21}}, {"symm_revertSnaps", {22, 23}},
        {"symm_execSnapEngineOp", {std::nullopt, 27}},
    };
    return table;
}

// Texts of error-level lines that report a step the plug-in went on from.
constexpr const char* kNotCauses[] = {
    "Looking up in DB now",        // the array cache missed; the database is read next
    "Ignoring failure",            // a step the plug-in does without
    ", mapping it again",          // a stale mapping is redone
    "Required buffer size",        // the size asked for before a second call
    "Snapshots currently active",  // what the array holds, for the log
    "No snapshots are currently active",
};

bool isHexWord(const std::string& w) {
    if (w.empty() || w.size() > 8) return false;
    for (char c : w)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Device names compare as hexadecimal numbers (0301 and 301 are one device);
// a word of fewer than three digits is no device name ("[1 of 3]").
bool sameDevice(const std::string& word, const std::string& device) {
    if (device.empty()) return false;
    if (!isHexWord(word) || !isHexWord(device)) return word == device;
    if (word.size() < 3) return false;
    return std::stoul(word, nullptr, 16) == std::stoul(device, nullptr, 16);
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::string w;
    auto flush = [&] {
        while (!w.empty() && std::strchr(".:", w.back())) w.pop_back();
        if (!w.empty()) words.push_back(w);
        w.clear();
    };
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) || std::strchr("[](){},;'\"=<>", c)) flush();
        else w += c;
    }
    flush();
    return words;
}

}  // namespace

std::optional<int> successStatus(const std::string& symbol) {
    auto it = statusTable().find(symbol);
    return it == statusTable().end() ? std::nullopt : it->second.ok;
}

std::optional<int> failureStatus(const std::string& symbol) {
    auto it = statusTable().find(symbol);
    return it == statusTable().end() ? std::nullopt : it->second.failed;
}

bool snapshotFailed(const std::string& symbol, int status, int errorCode, bool errorSetByCall) {
    if (symbol == "symm_unprepareDevices" || symbol == "symm_isMapped") return false;
    const auto ok = successStatus(symbol);
    if (ok && status == *ok) return false;
    const auto bad = failureStatus(symbol);
    if (bad && status == *bad) return true;
    return errorSetByCall && errorCode != 0;
}

int runExitStatus(int result, std::size_t failed, std::size_t count) {
    if (failed == 0) return result;
    return failed == count ? 1 : 2;
}

bool isCauseLine(const std::string& text) {
    for (const char* part : kNotCauses)
        if (text.find(part) != std::string::npos) return false;
    return true;
}

bool lineNames(const std::string& text, const SnapshotNames& snap) {
    std::string source, target;
    const auto first = snap.identifier.find('-');
    if (first != std::string::npos) {
        const auto second = snap.identifier.find('-', first + 1);
        if (second != std::string::npos) {
            source = snap.identifier.substr(first + 1, second - first - 1);
            target = snap.identifier.substr(second + 1);
        }
    }
    for (const auto& w : wordsOf(text)) {
        if (w == snap.name || w == snap.sourcePath || (!snap.mappedPath.empty() && w == snap.mappedPath) ||
            (!snap.identifier.empty() && w == snap.identifier))
            return true;
        if (sameDevice(w, source) || sameDevice(w, target)) return true;
    }
    return false;
}

CauseLines sortCauses(const std::vector<SnapshotNames>& snaps, const std::vector<bool>& failed,
                      const std::vector<std::vector<OMSO::LogRecord>>& logs, bool callFailed) {
    CauseLines out;
    out.perSnapshot.resize(snaps.size());
    bool anyFailed = false;
    for (bool f : failed) anyFailed = anyFailed || f;
    if (!anyFailed && !callFailed) return out;
    for (std::size_t from = 0; from < logs.size(); ++from) {
        for (const auto& r : logs[from]) {
            if ((r.level != 2 && r.level != -1) || !isCauseLine(r.text)) continue;
            // The call says it failed on snapshots none of which shows it:
            // its causes are all the user has, and stand under the batch.
            if (!anyFailed) {
                out.batch.push_back(r.text);
                continue;
            }
            if (from > 0) {
                if (failed[from]) out.perSnapshot[from].push_back(r.text);
                continue;
            }
            bool namesOne = false;
            for (std::size_t i = 0; i < snaps.size(); ++i) {
                if (!lineNames(r.text, snaps[i])) continue;
                namesOne = true;
                if (failed[i]) out.perSnapshot[i].push_back(r.text);
            }
            if (namesOne) continue;
            // A batch of one: the line can only be that snapshot's.
            if (snaps.size() == 1) out.perSnapshot[0].push_back(r.text);
            else out.batch.push_back(r.text);
        }
    }
    return out;
}

}  // namespace snaphost
