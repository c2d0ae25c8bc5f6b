#include "Failures.h"

#include "host/SnapCatalog.h"

#include <algorithm>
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
    "at attempt [",                // a try the plug-in makes again
    ", ignoring",                  // a failure just logged that the plug-in does without
    "Test-only switches",          // the host's warning of its test settings
};

// Texts of lines that say the plug-in does without the failure logged just
// before them.
constexpr const char* kIgnoresFailure[] = {"Ignoring failure", ", ignoring"};

bool ignoresFailure(const std::string& text) {
    for (const char* part : kIgnoresFailure)
        if (text.find(part) != std::string::npos) return true;
    return false;
}

bool isErrorLevel(int level) { return level == 2 || level == -1; }

// A line said again under the same heading (a connection tried once per
// snapshot) is shown once.
void addOnce(std::vector<std::string>& lines, const std::string& text) {
    if (std::find(lines.begin(), lines.end(), text) == lines.end()) lines.push_back(text);
}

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
    return OMSO::normaliseDeviceName(word) == OMSO::normaliseDeviceName(device);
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
    OMSO::IdentifierParts parts;
    OMSO::splitIdentifier(snap.identifier, parts);
    const std::string& source = parts.source;
    const std::string& target = parts.target;
    for (const auto& w : wordsOf(text)) {
        if (w == snap.name || w == snap.sourcePath || (!snap.mappedPath.empty() && w == snap.mappedPath) ||
            (!snap.identifier.empty() && w == snap.identifier))
            return true;
        if (sameDevice(w, source) || sameDevice(w, target)) return true;
    }
    return false;
}

std::vector<unsigned long long> failureWrites(const std::string& symbol,
                                              const std::vector<OMSO::HostSnapInfo::StateWrite>& writes,
                                              unsigned long long since) {
    const auto bad = failureStatus(symbol);
    std::vector<unsigned long long> out;
    for (const auto& w : writes)
        if (w.seq > since && (w.status ? bad && w.value == *bad : w.value != 0)) out.push_back(w.seq);
    return out;
}

CauseLines sortCauses(const std::vector<CallSnapshot>& snaps, const std::vector<OMSO::LogRecord>& hostLines,
                      bool callFailed) {
    CauseLines out;
    out.perSnapshot.resize(snaps.size());
    bool anyFailed = false;
    for (const auto& s : snaps) anyFailed = anyFailed || s.failed;
    if (!anyFailed && !callFailed) return out;

    // Every information- and error-level line of the call, in the order
    // logged; every failure write, in order (one on a snapshot that then
    // succeeded still says whose the lines before it were).
    struct Line {
        std::size_t from;
        const OMSO::LogRecord* r;
    };
    std::vector<Line> lines;
    for (std::size_t i = 0; i < snaps.size(); ++i)
        for (const auto& r : snaps[i].lines)
            if (r.level == 1 || isErrorLevel(r.level)) lines.push_back({i, &r});
    // The host debug log's error lines, through no descriptor: placed as
    // the first descriptor's are.
    for (const auto& r : hostLines)
        if (r.level == -1) lines.push_back({snaps.size(), &r});
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.r->seq < b.r->seq; });
    std::vector<std::pair<unsigned long long, std::size_t>> failures;
    for (std::size_t i = 0; i < snaps.size(); ++i)
        for (auto seq : snaps[i].failures) failures.push_back({seq, i});
    std::sort(failures.begin(), failures.end());
    auto firstFailureAfter = [&](unsigned long long seq) {
        return std::upper_bound(failures.begin(), failures.end(), std::make_pair(seq, snaps.size()));
    };

    std::vector<bool> cause(lines.size());
    for (std::size_t j = 0; j < lines.size(); ++j) {
        const auto& r = *lines[j].r;
        cause[j] = isErrorLevel(r.level) && isCauseLine(r.text);
        if (!isErrorLevel(r.level) || !ignoresFailure(r.text)) continue;
        for (std::size_t i = j; i-- > 0;) {
            const auto& e = *lines[i].r;
            if (!cause[i]) break;  // an information line, or another the plug-in went on from
            const auto next = firstFailureAfter(e.seq);
            if (next != failures.end() && next->first < r.seq) break;  // it failed something first
            cause[i] = false;
        }
    }

    std::vector<unsigned long long> causeSeqs;  // in order
    for (std::size_t k = 0; k < lines.size(); ++k)
        if (cause[k]) causeSeqs.push_back(lines[k].r->seq);

    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (!cause[k]) continue;
        const std::size_t from = lines[k].from;
        const std::string& text = lines[k].r->text;
        // The call says it failed on snapshots none of which shows it:
        // its causes are all the user has, and stand under the batch.
        if (!anyFailed) {
            addOnce(out.batch, text);
            continue;
        }
        if (from > 0 && from < snaps.size()) {
            if (snaps[from].failed) addOnce(out.perSnapshot[from], text);
            continue;
        }
        bool namesOne = false;
        for (std::size_t i = 0; i < snaps.size(); ++i) {
            if (!lineNames(text, snaps[i].names)) continue;
            namesOne = true;
            if (snaps[i].failed) addOnce(out.perSnapshot[i], text);
        }
        if (namesOne) continue;
        // A batch of one: the line can only be that snapshot's.
        if (snaps.size() == 1) {
            addOnce(out.perSnapshot[0], text);
            continue;
        }
        // The snapshots the call fails next: the failure writes from the
        // first after the line up to the next cause line.
        const auto first = firstFailureAfter(lines[k].r->seq);
        std::size_t owner = snaps.size();
        bool several = false;
        if (first != failures.end()) {
            const auto next = std::upper_bound(causeSeqs.begin(), causeSeqs.end(), first->first);
            const unsigned long long until = next == causeSeqs.end() ? ~0ULL : *next;
            owner = first->second;
            for (auto f = first; f != failures.end() && f->first < until; ++f) several = several || f->second != owner;
        }
        if (owner == snaps.size() || several) addOnce(out.batch, text);
        else if (snaps[owner].failed) addOnce(out.perSnapshot[owner], text);
    }
    return out;
}

}  // namespace snaphost
