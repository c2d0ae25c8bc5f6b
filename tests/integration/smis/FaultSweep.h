// The fault sweep of one run against smis-sim as a process: a clean run
// from a checkpoint of the provider's state records how many CIM requests
// it makes (N, from the request log), its outcome and the provider's state
// after (every instance of the swept namespaces and the replica model's
// volumes, relations and aspects, read as what changed since the
// checkpoint: StateDelta); then, for each k in 1..N and each failure
// kind, the provider is rolled back to the checkpoint (and the host's files
// to their contents then), request k fails (`fault-at k KIND`) and the run is
// judged: a success only where it answers what the clean run answered and
// the provider's state afterwards is the clean run's; any other run ends
// with a non-zero code and a text, and changes nothing outside the objects
// the run names. What breaks that is a finding.
//
// The provider is driven through its admin interface over one kept-alive
// HTTP connection (what `smis-sim ctl` sends), not a ctl process per step:
// a sweep makes thousands of such steps.
#pragma once

#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "HostRunner.h"
#include "SmisSimProcess.h"
#include "HostProcesses.h"
#include "ToolRun.h"

namespace faultsweep {

// How one run of the swept command ended.
struct RunOutcome {
    bool success = false;
    long long code = 0;  // the failure's code (0: none given)
    std::string text;    // the failure's text
    std::string answer;  // what a success answered (results, values): a faulted success must answer the same
    std::string shown;   // what the run printed, for a finding's report
    std::string out;     // of that, its standard output
};

// A failure kind: the `fault-at` KIND, whether it fails only questions
// (GetInstance, enumerations, association and reference questions), and how
// many matching requests in a row it fails (2: the request and its retry).
// Or a provider's answer at a method position (`result` set: a scripted
// result, `ctl result METHOD ...`, its fields but the method and `after`):
// a job's end or a plain return value; `fault` is then the kind's name.
struct FailureKind {
    std::string fault;
    bool questionsOnly = false;
    int times = 1;
    nlohmann::json result = nullptr;
    // The outcome is unknown to the run (a job that vanished, never ended,
    // ended without a state, or was not named): it may end with the
    // no-answer code 3; any other answer came and must not.
    bool unknownOutcome = false;
    // A failure's text holds one of these (without case): the provider's
    // words or the job's end.
    std::vector<std::string> words = {};
    long long value = 0;  // a plain return value: a failure whose code is it names it too
    // A second fault (a `fault-at` KIND) on the request after request k:
    // the request that follows a lost answer (a retry or a read-back) fails
    // too. Its code is as good as the first's.
    std::string then = {};
    bool IsResult() const { return !result.is_null(); }
    std::string Shown() const {
        return fault + (times > 1 ? " x" + std::to_string(times) : "") + (then.empty() ? "" : " then " + then);
    }
};

// At every request: a dropped connection (the request never ran), a lost
// answer (the provider carried the request out), CIM error 1, a refused
// login, HTTP 503 once (a question is retried: the run must end as the
// clean one) and twice; CIM error 6 on every question; a lost answer whose
// next request (the retry or the read-back that follows it) is dropped or
// answers CIM error 1.
inline std::vector<FailureKind> DefaultKinds() {
    FailureKind lostThenDrop{"lost"}, lostThenFailed{"lost"};
    lostThenDrop.then = "drop";
    lostThenFailed.then = "cim=1";
    return {{"drop"},      {"lost"},     {"cim=1"},    {"cim=6", true}, {"http=401"}, {"http=503"}, {"http=503", false, 2},
            lostThenDrop, lostThenFailed};
}

// At every method position, every end the provider can give a method: its
// job failed with a code and a description, killed, never ending, ending
// without a JobState, vanishing without the provider acting and after it
// acted (the job's second read answers 6), a plain return value 1, 4 or 5
// with no job, and 4096 naming no job (the method acting, its other
// out-parameters sent). "handler": the method answers and acts as it would,
// its job ends as scripted (failed, killed and "acts": false: without the
// change).
inline std::vector<FailureKind> JobEndKinds() {
    using nlohmann::json;
    auto job = [](bool handler, json script) {
        json r = {{"job", script}};
        if (handler) r["handler"] = true;
        return r;
    };
    auto plain = [](int value) {
        FailureKind k{"return=" + std::to_string(value), false, 1, json{{"returnValue", value}}};
        k.words = {std::to_string(value)};
        k.value = value;
        return k;
    };
    FailureKind failed{"job=failed", false, 1,
                       job(true, {{"ending", "failed"}, {"polls", 2}, {"errorCode", 33},
                                  {"errorDescription", "pool_exhausted"}})};
    failed.words = {"pool_exhausted"};
    FailureKind killed{"job=killed", false, 1, job(true, {{"ending", "killed"}, {"polls", 2}})};
    killed.words = {"killed", "state 9", "aborted"};
    FailureKind never{"job=never", false, 1, job(true, {{"ending", "never"}})};
    never.unknownOutcome = true;
    never.words = {"did not end", "not ended", "never ended"};
    FailureKind stateless{"job=noJobState", false, 1, job(true, {{"ending", "noJobState"}, {"polls", 2}})};
    stateless.unknownOutcome = true;
    stateless.words = {"JobState", "no state", "without a state", "outcome unknown"};
    // The method answers as it would (its out-parameters), its job vanishes without the change.
    FailureKind vanishBefore{"vanish before acting", false, 1,
                             job(true, {{"ending", "vanish"}, {"polls", 2}, {"acts", false}})};
    vanishBefore.unknownOutcome = true;
    vanishBefore.words = {"vanish", "outcome unknown", "gone", "not found"};
    FailureKind vanishAfter = vanishBefore;
    vanishAfter.fault = "vanish after acting";
    vanishAfter.result = job(true, {{"ending", "vanish"}, {"polls", 2}});
    // The method acts and answers 4096 with its other out-parameters, no "Job".
    FailureKind noJob{"4096 naming no job", false, 1, json{{"handler", true}, {"jobParameter", "none"}}};
    noJob.unknownOutcome = true;
    noJob.words = {"named none", "without naming the job", "names no job", "named no job"};
    // The job ends in JobState 7 (Completed) with OperationalStatus {17, 6}
    // (Completed, Error), its ErrorCode and ErrorDescription: a failure, the
    // method having answered as it would and the job ending without the change.
    FailureKind completedError{"job=completedError", false, 1,
                               job(true, {{"ending", "completedError"}, {"polls", 2}, {"errorCode", 5},
                                          {"errorDescription", "volume offline: copy not started"}})};
    completedError.words = {"volume offline"};
    // Without the provider acting: the answer is 4096 and "Job" alone (no
    // element, none of the method's other out-parameters), and the job
    // fails, is killed or never ends.
    FailureKind unactedFailed{"unacted job=failed", false, 1,
                              job(false, {{"ending", "failed"}, {"polls", 2}, {"errorCode", 33},
                                          {"errorDescription", "pool_offline"}})};
    unactedFailed.words = {"pool_offline"};
    FailureKind unactedKilled = killed;
    unactedKilled.fault = "unacted job=killed";
    unactedKilled.result = job(false, {{"ending", "killed"}, {"polls", 2}});
    FailureKind unactedNever = never;
    unactedNever.fault = "unacted job=never";
    unactedNever.result = job(false, {{"ending", "never"}});
    return {failed,    killed, never,          stateless,     vanishBefore,  vanishAfter, plain(1),
            plain(4),  plain(5), noJob,        completedError, unactedFailed, unactedKilled, unactedNever};
}

// The default kinds and, at method positions, the job ends.
inline std::vector<FailureKind> AllKinds() {
    std::vector<FailureKind> all = DefaultKinds();
    for (const FailureKind& k : JobEndKinds()) all.push_back(k);
    return all;
}

// What an earlier step of a run leaves on the provider, which a failure's
// text must tell: a state line the run changed (gone or new, the provider's
// job records left out) that holds `line` and, when set, `token` as a whole
// token (a view's mapping instance "ProtocolControllerForUnit" of view "VA";
// a volume line's "content=": a resync done) is told in the text by one of
// `words` (without case; with case and as a token where `exact`: a view's id).
struct Effect {
    std::string line, token;
    std::vector<std::string> words;
    bool exact = false;
    std::string what;  // for the report: "the view VA", "the resync"
};

struct Finding {
    int k = 0;
    std::string fault;
    std::string request;  // the k-th request's operation (and object)
    std::string why;
};

struct SweepReport {
    int requests = 0;  // N: the clean run's requests
    RunOutcome clean;
    bool changed = false;  // the clean run changed the provider's state
    int runs = 0;      // faulted runs judged (reruns after an unknown outcome among them)
    int shared = 0;    // of those, judged on an identical run's outcome (SameRun): not made again
    std::map<std::string, int> kindRuns, kindFindings;  // by kind as shown
    std::map<std::string, double> kindSeconds;           // the wall time of each kind's runs
    std::vector<Finding> findings;
    std::string problem;  // the sweep itself could not be made (set-up, clean run)

    std::string Text(const std::string& title) const {
        std::ostringstream out;
        out << title << ": " << requests << " requests, " << runs << " faulted runs ("
            << shared << " the same as another), " << findings.size()
            << " findings" << (problem.empty() ? "" : "; " + problem)
            << (problem.empty() && !clean.success ? "; the clean run refuses: " + std::to_string(clean.code) : "")
            << "\n";
        for (const Finding& f : findings)
            out << "  k=" << f.k << " " << f.fault << " (" << f.request << "): " << f.why << "\n";
        return out.str();
    }
};

// smis-sim's admin interface, as `smis-sim ctl` uses it.
class Admin {
public:
    Admin(const accesstest::SmisSimProcess& smis, const std::string& password)
        : m_client(std::make_unique<httplib::Client>("127.0.0.1", smis.AdminPort())) {
        m_client->set_basic_auth(smis.User(), password);
        m_client->set_keep_alive(true);
        m_client->set_tcp_nodelay(true);  // no delayed-ACK wait on each POST (its head and body go apart)
        m_client->set_read_timeout(120, 0);
    }
    // POST (a JSON body) or GET (none); the answer's body, or nothing when
    // the interface refused or could not be reached (the why in error).
    std::optional<std::string> Call(const std::string& path, const nlohmann::json& body = nullptr) {
        httplib::Result res = body.is_null() ? m_client->Get(path) : m_client->Post(path, body.dump(), "application/json");
        if (!res) {
            error = "admin interface unreachable (" + httplib::to_string(res.error()) + ")";
            return std::nullopt;
        }
        if (res->status != 200) {
            error = path + ": HTTP " + std::to_string(res->status) + " " + res->body;
            return std::nullopt;
        }
        return res->body;
    }
    bool Checkpoint() { return Call("/admin/checkpoint", nlohmann::json::object()).has_value(); }
    // Drops every queued scripted result.
    bool ClearResults() { return Clear("/admin/results"); }
    bool Rollback() { return Call("/admin/rollback", nlohmann::json::object()).has_value(); }
    // Disarms every fault (`ctl clear`): what a `fault-at` left unused.
    bool ClearFaults() { return Clear("/admin/faults"); }
    // Empties the request log.
    bool ClearLog() { return Clear("/admin/log"); }
    // `ctl result METHOD ...` (the result's fields as JSON).
    bool Result(const nlohmann::json& result) { return Call("/admin/results", result).has_value(); }
    // `fault-at K KIND`.
    bool FaultAt(int k, const std::string& kind) {
        return Call("/admin/faults", {{"faultAt", {{"at", k}, {"kind", kind}}}}).has_value();
    }
    // The request log, oldest first.
    nlohmann::json Log() {
        const auto body = Call("/admin/log");
        const nlohmann::json j = body ? nlohmann::json::parse(*body, nullptr, false) : nlohmann::json();
        return j.is_object() && j.contains("requests") ? j["requests"] : nlohmann::json::array();
    }
    // What changed in the namespaces since the checkpoint (`ctl changes NS`):
    // "- " and "+ " before the dump lines of the instances gone, made or
    // changed, "- show " and "+ show " before the show lines lost and
    // gained; the provider writes out only what differs.
    std::string Changes(const std::vector<std::string>& namespaces, const std::string& checkpoint = "") {
        std::string all;
        for (const std::string& ns : namespaces) {
            const auto text = Call("/admin/changes", {{"namespace", ns}, {"name", checkpoint}});
            all += text ? *text : "+ (no changes of " + ns + ": " + error + ")\n";
        }
        return all;
    }
    // What the namespaces hold: `ctl dump` (every instance) and `ctl show`
    // (the replica model: contents, relations, aspects) of each.
    std::string State(const std::vector<std::string>& namespaces) {
        std::string all;
        for (const std::string& ns : namespaces) {
            all += "[" + ns + "]\n" + Call("/admin/replication", {{"dump", ns}}).value_or("(no dump: " + error + ")\n");
            all += Call("/admin/replication", {{"show", ns}, {"text", true}}).value_or("(no show: " + error + ")\n");
        }
        return all;
    }
    std::string error;

private:
    bool Clear(const std::string& path) {
        httplib::Result res = m_client->Delete(path);
        if (!res || res->status != 200) {
            error = path + ": no clearing";
            return false;
        }
        return true;
    }
    std::unique_ptr<httplib::Client> m_client;
};

// The provider's state after a run, as what changed since the sweep's
// checkpoint (Admin::Changes): the lines of the checkpoint's state (`ctl
// dump` and `ctl show` of each namespace, as Admin::State writes them) that
// went, and those that came, as often as they did. Two states of the same
// checkpoint are the same when these are; the whole state is the
// checkpoint's lines with these applied (Full).
struct StateDelta {
    std::multiset<std::string> gone, added;
    std::vector<std::string> addedInOrder;  // the provider's order: instances first, then show lines
    bool empty() const { return gone.empty() && added.empty(); }
    friend bool operator==(const StateDelta& a, const StateDelta& b) { return a.gone == b.gone && a.added == b.added; }
    friend bool operator!=(const StateDelta& a, const StateDelta& b) { return !(a == b); }
};

namespace detail {

// A text says an object is on the array (not that it may be): "... is left
// on the array", "left there".
inline bool SaysLeft(const std::string& text) {
    std::string t = text;
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string phrase : {"left on the array", "left there"})
        for (std::size_t at = t.find(phrase); at != std::string::npos; at = t.find(phrase, at + 1))
            if (at < 7 || t.compare(at - 7, 7, "may be ") != 0) return true;
    return false;
}

// A text holds a name as a whole token (with case: a view "VA" is not the
// "va" of "value").
inline bool HoldsToken(const std::string& text, const std::string& name) {
    auto part = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (std::size_t at = text.find(name); !name.empty() && at != std::string::npos; at = text.find(name, at + 1))
        if ((at == 0 || !part(text[at - 1])) && (at + name.size() >= text.size() || !part(text[at + name.size()])))
            return true;
    return false;
}

// A text holds a word (without case); a number only as a whole number.
inline bool HoldsWord(const std::string& text, const std::string& word) {
    auto lower = [](std::string t) {
        for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    const std::string t = lower(text), w = lower(word);
    const bool number = !w.empty() && w.find_first_not_of("0123456789") == std::string::npos;
    for (std::size_t at = t.find(w); at != std::string::npos; at = t.find(w, at + 1)) {
        if (!number) return true;
        const bool before = at > 0 && std::isdigit(static_cast<unsigned char>(t[at - 1]));
        const bool after = at + w.size() < t.size() && std::isdigit(static_cast<unsigned char>(t[at + w.size()]));
        if (!before && !after) return true;
    }
    return false;
}

// The state of a changes text (Admin::Changes); a show line loses its
// "show " (the state text holds show lines as `ctl show` prints them).
inline StateDelta ParseChanges(const std::string& text) {
    StateDelta s;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 2) continue;
        std::string l = line.substr(2);
        if (l.rfind("show ", 0) == 0) l.erase(0, 5);
        if (line[0] == '-') {
            s.gone.insert(std::move(l));
        } else {
            s.added.insert(l);
            s.addedInOrder.push_back(std::move(l));
        }
    }
    // A line gone and come again (an instance changed where the dump does
    // not show it, one line of two alike) is no change.
    for (auto it = s.added.begin(); it != s.added.end();) {
        const auto at = s.gone.find(*it);
        if (at == s.gone.end()) {
            ++it;
            continue;
        }
        s.addedInOrder.erase(std::find(s.addedInOrder.begin(), s.addedInOrder.end(), *it));
        s.gone.erase(at);
        it = s.added.erase(it);
    }
    return s;
}

// The whole state text: the checkpoint's lines (base) less those gone,
// and those added after them.
inline std::string Full(const std::string& base, const StateDelta& s) {
    std::multiset<std::string> gone = s.gone;
    std::string out;
    std::istringstream in(base);
    for (std::string line; std::getline(in, line);) {
        const auto at = gone.find(line);
        if (at != gone.end()) gone.erase(at);
        else out += line + "\n";
    }
    for (const std::string& l : s.addedInOrder) out += l + "\n";
    return out;
}

// The first line that is not empty: a word's cause (its standard error
// shows the lines it logged after it, a retry's among them).
inline std::string CauseLine(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) return line;
    return std::string();
}

inline bool IsQuestion(const std::string& op) {
    return op == "GetInstance" || op == "EnumerateInstances" || op == "EnumerateInstanceNames" ||
           op == "Associators" || op == "AssociatorNames" || op == "References" || op == "ReferenceNames";
}

// A request that may change the provider: an intrinsic change, or a method
// that is not a read ("Get..." methods ask).
inline bool IsChange(const nlohmann::json& entry) {
    const std::string op = entry.value("operation", "");
    if (op == "ModifyInstance" || op == "DeleteInstance" || op == "CreateInstance" || op == "SetProperty") return true;
    return entry.value("extrinsic", false) && op.rfind("Get", 0) != 0;
}

// The failure code a kind leaves: a refused login 60555, no answer 3, a CIM
// error its own code (0: any).
inline long long ExpectedCode(const std::string& fault) {
    if (fault == "http=401") return 60555;
    if (fault == "drop" || fault == "lost" || fault.rfind("http=", 0) == 0) return 3;
    if (fault.rfind("cim=", 0) == 0) return std::stoll(fault.substr(4));
    return 0;
}

// A parenthesised part (12 characters or more) that one line of the text
// holds twice: a cause said twice. Each line is judged on its own: a word's
// standard error shows the error-level lines it logged, each of which may
// name the cause, before the line that says why it failed.
inline std::string CauseTwiceInLine(const std::string& text);
inline std::string CauseTwice(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (std::string part = CauseTwiceInLine(line); !part.empty()) return part;
    return "";
}
inline std::string CauseTwiceInLine(const std::string& text) {
    std::set<std::string> seen;
    for (std::size_t open = text.find('('); open != std::string::npos; open = text.find('(', open + 1)) {
        int depth = 0;
        std::size_t close = open;
        for (; close < text.size(); ++close) {
            if (text[close] == '(') ++depth;
            if (text[close] == ')' && --depth == 0) break;
        }
        if (close >= text.size()) continue;
        const std::string part = text.substr(open + 1, close - open - 1);
        if (part.size() >= 12 && !seen.insert(part).second) return part;
    }
    return "";
}

// The value of `key="..."` (a key of a path) or ` key=...` (a property of a
// dump line) in a line; "" when absent.
inline std::string Value(const std::string& line, const std::string& key) {
    // The key itself, not the end of a longer one (Name in CreationClassName).
    std::size_t at = line.find(key + "=\"");
    while (at != std::string::npos && at > 0 && std::isalnum(static_cast<unsigned char>(line[at - 1])))
        at = line.find(key + "=\"", at + 1);
    if (at != std::string::npos) {
        const std::size_t from = at + key.size() + 2, to = line.find('"', from);
        return to == std::string::npos ? "" : line.substr(from, to - from);
    }
    at = line.find(" " + key + "=");
    if (at == std::string::npos) return "";
    const std::size_t from = at + key.size() + 2, to = line.find(' ', from);
    return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

inline std::multiset<std::string> Lines(const std::string& text) {
    std::multiset<std::string> s;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) s.insert(line);
    return s;
}

// The lines of one text that the other lacks, a few of each side.
// The state without the provider's job records: after a job read answered
// "not found" the job is gone for the run, and its record (left running
// where nobody polls it) is no state the run made.
inline std::string WithoutJobs(const std::string& state) {
    std::istringstream in(state);
    std::string line, out;
    while (std::getline(in, line))
        if (line.find("ConcreteJob.") == std::string::npos) out += line + "\n";
    return out;
}
inline StateDelta WithoutJobs(const StateDelta& state) {
    StateDelta out;
    auto job = [](const std::string& line) { return line.find("ConcreteJob.") != std::string::npos; };
    for (const std::string& l : state.gone)
        if (!job(l)) out.gone.insert(l);
    for (const std::string& l : state.addedInOrder)
        if (!job(l)) out.added.insert(l), out.addedInOrder.push_back(l);
    return out;
}

inline std::string Difference(const std::string& want, const std::string& got) {
    const auto a = Lines(want), b = Lines(got);
    std::string out;
    int shown = 0;
    for (const auto& l : a)
        if (!b.count(l) && shown++ < 3) out += "\n      clean only: " + l.substr(0, 400);
    for (const auto& l : b)
        if (!a.count(l) && shown++ < 6) out += "\n      faulted only: " + l.substr(0, 400);
    return out;
}

// The lines changed from `before` to `after` that mention none of the named
// objects (a DeviceID, Name or key of each).
inline std::string ChangedOutside(const std::string& before, const std::string& after,
                                  const std::vector<std::string>& named) {
    const auto a = Lines(before), b = Lines(after);
    // An instance that names a named object (a volume the run made under
    // the name it was given) is named too, by its DeviceID or InstanceID,
    // and so are the instances that refer to it.
    // Both states are read: an instance the run removed names what it
    // referred to as well as one it made or kept.
    std::vector<std::string> all = named;
    std::multiset<std::string> both = a;
    both.insert(b.begin(), b.end());
    for (const std::string& line : both) {
        bool names = false;
        for (const std::string& n : named) names = names || (!n.empty() && line.find(n) != std::string::npos);
        if (!names) continue;
        for (const char* key : {"DeviceID=\"", "InstanceID=\""}) {
            const std::size_t at = line.find(key);
            if (at == std::string::npos) continue;
            const std::size_t from = at + std::string(key).size(), to = line.find('"', from);
            if (to != std::string::npos && to > from) all.push_back(line.substr(from, to - from));
        }
    }
    auto outside = [&](const std::string& line) {
        if (line.empty() || line.front() == '[') return false;
        for (const std::string& n : all) {
            if (n.empty()) continue;
            if (line.find(n) != std::string::npos) return false;
        }
        return true;
    };
    std::string out;
    int shown = 0;
    for (const auto& l : a)
        if (!b.count(l) && outside(l) && shown++ < 3) out += "\n      gone: " + l.substr(0, 400);
    for (const auto& l : b)
        if (!a.count(l) && outside(l) && shown++ < 6) out += "\n      new: " + l.substr(0, 400);
    return out;
}

// The volumes of `after` whose DeviceID `before` never mentions, each as
// its DeviceID, Name and ElementName.
inline std::vector<std::vector<std::string>> NewVolumes(const std::string& before, const std::string& after) {
    std::vector<std::vector<std::string>> out;
    std::set<std::string> seen;
    std::istringstream in(after);
    for (std::string line; std::getline(in, line);) {
        const std::size_t space = line.find(' ');
        if (line.substr(0, space).find("StorageVolume") == std::string::npos) continue;
        const std::string id = Value(line.substr(0, space), "DeviceID");
        if (id.empty() || before.find(id) != std::string::npos || !seen.insert(id).second) continue;
        out.push_back({id, Value(line, "Name"), Value(line, "ElementName")});
    }
    return out;
}

// The InstanceIDs of the point-in-time images (the aspect classes
// "<P>_PiT" and "<P>_ConsistencyGroupPiT") that `after` shows and `before`
// does not.
inline std::vector<std::string> NewAspects(const std::string& before, const std::string& after) {
    std::vector<std::string> out;
    std::istringstream in(after);
    for (std::string line; std::getline(in, line);) {
        const std::string path = line.substr(0, line.find(' '));
        if (path.find("_PiT.") == std::string::npos) continue;
        const std::string id = Value(path, "InstanceID");
        if (!id.empty() && before.find(id) == std::string::npos) out.push_back(id);
    }
    return out;
}

// The relations (`ctl show` lines "relation SOURCE -> TARGET ...") of
// `after` between ends `before` relates nowhere, as source and target.
inline std::vector<std::pair<std::string, std::string>> NewRelations(const std::string& before,
                                                                      const std::string& after) {
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(after);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("relation ", 0) != 0) continue;
        const std::size_t arrow = line.find(" -> "), end = line.find(' ', arrow == std::string::npos ? 0 : arrow + 4);
        if (arrow == std::string::npos || end == std::string::npos) continue;
        const std::string pair = line.substr(0, end + 1);
        if (before.find(pair) != std::string::npos) continue;
        out.emplace_back(line.substr(9, arrow - 9), line.substr(arrow + 4, end - arrow - 4));
    }
    return out;
}

// Whether a run's changes hold a volume or a relation it made: an instance
// of a volume class, or a `show` line of a volume or a relation, that came
// and was not there before (its path, its volume or its two ends not among
// the lines gone).
inline bool MadeVolumeOrRelation(const StateDelta& changed) {
    auto key = [](const std::string& line) {
        const std::size_t space = line.find(' ');
        if (line.rfind("volume ", 0) == 0) return line.substr(0, line.find(' ', space + 1));
        if (line.rfind("relation ", 0) == 0) {  // "relation SOURCE -> TARGET ..."
            const std::size_t arrow = line.find(" -> ");
            return arrow == std::string::npos ? line : line.substr(0, line.find(' ', arrow + 4));
        }
        const std::string path = line.substr(0, space);
        return path.find("StorageVolume.") != std::string::npos ? path : std::string();
    };
    std::set<std::string> before;
    for (const std::string& l : changed.gone) before.insert(key(l));
    for (const std::string& l : changed.added)
        if (const std::string k = key(l); !k.empty() && before.count(k) == 0) return true;
    return false;
}

// The first effect of an earlier step (Target::Effect) that the state
// shows and the text does not tell; "" when none.
inline std::string UntoldEffect(const std::vector<Effect>& effects, const StateDelta& changed, const std::string& text) {
    for (const Effect& e : effects) {
        bool shown = false;
        for (const auto* side : {&changed.gone, &changed.added})
            for (const std::string& l : *side)
                shown = shown || (l.find(e.line) != std::string::npos && (e.token.empty() || HoldsToken(l, e.token)));
        if (!shown) continue;
        bool told = false;
        for (const std::string& w : e.words) told = told || (e.exact ? HoldsToken(text, w) : HoldsWord(text, w));
        if (!told)
            return "a failure that does not tell " + e.what + " an earlier step did (the provider shows it): '" +
                   text + "'";
    }
    return "";
}

// The run again after an outcome unknown (`before`: the state the faulted
// run left; `clean`: the clean run's; `sent`: a change the run again sent,
// "" for none): a success leaves the clean run's state (the job records
// left out) and is no success where the clean run refused; a failure has a
// code and a text and changes nothing; where the provider shows the
// operation done, it read before it acted (it sent no change) or names the
// volume the operation made or removed; "" when sound.
inline std::string JudgeRerun(const RunOutcome& again, const StateDelta& after, const StateDelta& before,
                              const StateDelta& clean, bool refusal, const std::string& startText,
                              const std::string& sent) {
    const StateDelta now = WithoutJobs(after), done = WithoutJobs(clean);
    const bool changes = !done.empty();  // the clean run changes the provider
    const std::string shown = " (code " + std::to_string(again.code) + ", '" + again.text + "')";
    if (again.success) {
        if (refusal && !changes) return "a success run again where the clean run refused: '" + again.answer + "'";
        if (now != done)
            return "a success run again, but the provider's state is not the clean run's: '" + again.answer + "'" +
                   Difference(Full(startText, done), Full(startText, now));
        return "";
    }
    if (again.code == 0 || again.text.empty()) return "a failure run again without a code or a text" + shown;
    // A restore is sent again whatever the pair shows; one the provider
    // refuses because the pair shows restored says so (the earlier run's
    // restore, shown late by the simulated SAN, is no change of this one).
    if (again.text.find("already shows restored (CopyState 18)") != std::string::npos) return "";
    const std::string nowText = Full(startText, now);
    // Nothing is armed: a failure is a refusal, and a refusal changes nothing.
    // A run again that sent no change changed nothing either: a difference
    // is the earlier run's own change shown late (the simulated SAN's
    // namespace is brought up to date only by the next request).
    if (!sent.empty() && now != WithoutJobs(before))
        return "a failure run again that changed the provider" + shown +
               Difference(Full(startText, WithoutJobs(before)), nowText);
    if (!refusal && changes && now == done && !sent.empty()) {
        bool names = false;
        auto volumes = NewVolumes(startText, nowText);
        for (const auto& v : NewVolumes(nowText, startText)) volumes.push_back(v);
        for (const auto& v : volumes)
            for (const std::string& n : v) names = names || (!n.empty() && again.text.find(n) != std::string::npos);
        // Or the images it made (a refused making of images of names the
        // provider holds).
        for (const std::string& a : NewAspects(startText, nowText))
            names = names || again.text.find(a) != std::string::npos;
        if (!names) return "a refusal run again of what the provider shows done, after sending " + sent + shown;
    }
    return "";
}

// The faults a kind arms for request k, as (request, `fault-at` KIND):
// the request (and the next, for a kind that fails two) and the request
// after them for a second fault. A provider's answer arms none (its one
// entry, at no request, names the scripted result).
inline std::vector<std::pair<int, std::string>> FaultsOf(const FailureKind& kind, int k) {
    if (kind.IsResult()) return {{0, "result " + kind.result.dump()}};
    std::vector<std::pair<int, std::string>> out;
    for (int n = 0; n < kind.times; ++n) out.emplace_back(k + n, kind.fault);
    if (!kind.then.empty()) out.emplace_back(k + kind.times, kind.then);
    return out;
}

// Whether a run with `faults` is one already made with `made` that sent
// `requests` requests: the same faults first, and the others at requests
// after the last it sent (a fault armed there never fires, so the provider
// answers both alike: "http=503 x2" where the run stopped at the first
// 503; "lost then drop" where nothing followed the lost answer).
inline bool SameRun(const std::vector<std::pair<int, std::string>>& made, std::size_t requests,
                    const std::vector<std::pair<int, std::string>>& faults) {
    if (made.empty() || made.size() > faults.size() || made.front().first < 1) return false;
    for (std::size_t i = 0; i < faults.size(); ++i) {
        if (i < made.size() && faults[i] != made[i]) return false;
        if (i >= made.size() && faults[i].first <= static_cast<int>(requests)) return false;
    }
    return true;
}

}  // namespace detail

// One faulted run as the sweep judges it: the faults armed, what it got,
// the request log and what changed; and when its outcome was unknown, the
// run again and what that changed and sent.
struct MadeRun {
    std::vector<std::pair<int, std::string>> faults;
    RunOutcome got;
    nlohmann::json log;
    StateDelta state;
    RunOutcome again;
    StateDelta afterAgain;
    std::string sent;  // the first change the run again sent
};

inline double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// What a sweep sweeps: the run, the namespaces whose state is judged, the
// host's files put back before each run (a file that did not exist is
// removed) and the objects the run may change (their DeviceIDs, Names or
// keys: a failed run changes no line of the state that names none of them).
struct Target {
    std::function<RunOutcome()> run;
    std::vector<std::string> namespaces;
    std::vector<std::string> hostFiles;
    std::vector<std::string> named;
    std::vector<FailureKind> kinds = DefaultKinds();
    std::vector<long long> documented = {};  // failure codes the run documents besides a CIM error's own
    // The clean run may be a refusal (a failure with a code and a text that
    // changes nothing, e.g. deleting a mapped target) or an outcome unknown
    // (its text says so; the provider may have acted): it is then the answer
    // a faulted run is judged against; no faulted run may succeed.
    bool mayRefuse = false;
    std::vector<Effect> effects = {};  // what earlier steps leave, which a failure tells
};

// Sweeps the target from the provider's state now (the sweep leaves it so).
inline SweepReport Sweep(Admin& admin, const Target& t) {
    SweepReport report;
    if (!admin.Checkpoint()) {
        report.problem = "no checkpoint: " + admin.error;
        return report;
    }
    std::map<std::string, std::optional<std::string>> saved;
    for (const std::string& f : t.hostFiles)
        saved[f] = std::filesystem::exists(f) ? std::optional<std::string>(omtest::readFile(f)) : std::nullopt;
    auto restore = [&] {
        admin.Rollback();
        for (const auto& [file, text] : saved) {
            std::error_code ec;
            if (!text) std::filesystem::remove(file, ec);
            else std::ofstream(file, std::ios::binary | std::ios::trunc) << *text;
        }
    };

    // The checkpoint's whole state, read once; each run's state is what
    // changed since (the state check: Admin::Changes, the provider's
    // report of what changed since the checkpoint, not a dump of each
    // namespace), the checkpoint's state being no change.
    const std::string startText = admin.State(t.namespaces);
    const StateDelta startState;
    restore();
    report.clean = t.run();
    const nlohmann::json cleanLog = admin.Log();
    const StateDelta cleanState = detail::ParseChanges(admin.Changes(t.namespaces));
    report.requests = static_cast<int>(cleanLog.size());
    report.changed = cleanState != startState;
    // A refusal changes nothing but the provider's record of the job that
    // refused.
    // Or an outcome the run can not know (a change whose job vanished and
    // whose state can not prove it): the provider may have changed.
    const bool refusal = !report.clean.success && t.mayRefuse && report.clean.code != 0 &&
                         !report.clean.text.empty() &&
                         (detail::WithoutJobs(cleanState) == detail::WithoutJobs(startState) ||
                          report.clean.text.find("outcome unknown") != std::string::npos);
    if (!report.clean.success && !refusal) {
        report.problem = "the clean run failed (" + std::to_string(report.clean.code) + " " + report.clean.text + ")";
        restore();
        return report;
    }
    // The effects of the steps before request k: a step is a change the
    // clean run sends (the first whose parameters name the effect's token,
    // or the run's first change), and it is earlier when request k is the
    // next change or comes after it.
    std::vector<std::pair<std::size_t, Effect>> stepped;
    for (const Effect& e : t.effects) {
        std::size_t at = 0, next = 0;
        while (at < cleanLog.size() &&
               !(detail::IsChange(cleanLog[at]) &&
                 (e.token.empty() || detail::HoldsToken(cleanLog[at].value("params", nlohmann::json()).dump(), e.token))))
            ++at;
        for (next = at + 1; next < cleanLog.size() && !detail::IsChange(cleanLog[next]); ++next) {
        }
        if (next < cleanLog.size()) stepped.emplace_back(next, e);
    }
    auto earlierEffects = [&](int k) {
        std::vector<Effect> out;
        for (const auto& [next, e] : stepped)
            if (static_cast<std::size_t>(k - 1) >= next) out.push_back(e);
        return out;
    };
    for (int k = 1; k <= report.requests; ++k) {
        const nlohmann::json& request = cleanLog[static_cast<std::size_t>(k - 1)];
        const std::string op = request.value("operation", "");
        const bool question = detail::IsQuestion(op);
        const bool method = request.value("extrinsic", false);
        // The method's earlier calls: a scripted result lets them pass.
        int earlier = 0;
        for (int i = 0; i + 1 < k; ++i)
            earlier += cleanLog[static_cast<std::size_t>(i)].value("extrinsic", false) &&
                       cleanLog[static_cast<std::size_t>(i)].value("operation", "") == op;
        // The runs made at this request, by the faults they armed.
        std::vector<MadeRun> made;
        for (const FailureKind& kind : t.kinds) {
            if (kind.questionsOnly && !question) continue;
            if (kind.IsResult() && !method) continue;
            const std::vector<std::pair<int, std::string>> faults = detail::FaultsOf(kind, k);
            // A run of this request whose faults are these, less some at
            // requests it never made, is this run: what it got is judged for
            // this kind too.
            const MadeRun* same = nullptr;
            for (const MadeRun& m : made)
                if (!same && detail::SameRun(m.faults, m.log.size(), faults)) same = &m;
            MadeRun run;
            if (same) {
                run = *same;
                ++report.shared;
            } else {
                restore();
                bool armed = true;
                if (kind.IsResult()) {
                    nlohmann::json r = kind.result;
                    r["method"] = op;
                    if (earlier > 0) r["after"] = earlier;
                    armed = admin.Result(r);
                }
                for (const auto& [at, fault] : faults)
                    if (!kind.IsResult()) armed = armed && admin.FaultAt(at, fault);
                if (!armed) {
                    report.problem = "fault-at refused: " + admin.error;
                    restore();
                    return report;
                }
                const auto started = std::chrono::steady_clock::now();
                run.faults = faults;
                run.got = t.run();
                report.kindSeconds[kind.Shown()] += Seconds(started);
                run.log = admin.Log();
                // The state check: what the run changed since the checkpoint, as
                // the provider reports it (admin.Changes, `ctl changes NS`), not a
                // dump of each namespace. A new kind or variant gets a run's state
                // so and compares StateDeltas of the same checkpoint with ==.
                run.state = detail::ParseChanges(admin.Changes(t.namespaces));
            }
            const RunOutcome& got = run.got;
            ++report.runs;
            ++report.kindRuns[kind.Shown()];
            Finding f{k, kind.Shown(), op + " " + request.value("object", "").substr(0, 200), ""};
            const nlohmann::json& log = run.log;
            const StateDelta& state = run.state;
            // The whole texts, for the judgements that read more than what changed.
            auto full = [&](const StateDelta& s) { return detail::Full(startText, s); };
            // Request k, and the next when the kind fails two, are the ones
            // failed (marked in the log; a scripted result the checkpoint
            // holds, a vanished row's, is no mark of this kind's).
            auto marked = [&](const nlohmann::json& e) {
                const std::string mark = e.value("fault", "");
                return !mark.empty() && (kind.IsResult() || mark.rfind("result", 0) != 0);
            };
            std::size_t failed = 0;
            while (failed < log.size() && !marked(log[failed])) ++failed;
            std::size_t last = failed;  // the last request the kind failed
            while (last + 1 < log.size() && marked(log[last + 1])) ++last;
            // A question retried after HTTP 503 (the request repeated at once) must end as the clean run.
            const bool retried = kind.fault == "http=503" && kind.times == 1 && last + 1 < log.size() &&
                                 log[last + 1].value("operation", "") == op &&
                                 log[last + 1].value("object", "") == request.value("object", "");
            const long long want = detail::ExpectedCode(kind.fault);
            // A read of one object answering "not found" says the object is gone: the run goes on.
            const bool gone = kind.fault == "cim=6" && op == "GetInstance";
            std::string after;  // a change sent after the failed request
            for (std::size_t i = last + 1; i < log.size() && !gone; ++i) {
                const bool retry = i == last + 1 && log[i].value("operation", "") == op &&
                                   log[i].value("object", "") == request.value("object", "");
                if (!retry && detail::IsChange(log[i]))
                    after = log[i].value("operation", "") + " " + log[i].value("object", "").substr(0, 200);
                if (!after.empty()) break;
            }
            // A provider's answer: its job records differ from the clean
            // run's (a job left running, gone, ended otherwise).
            const bool answered = kind.IsResult();
            const bool sameState = answered ? detail::WithoutJobs(state) == detail::WithoutJobs(cleanState)
                                            : state == cleanState;
            // A word that does not watch its job answers 4096 (the job
            // started) and prints what the provider sent: true whatever the
            // job's end, or where no job was named.
            const bool startedOnly = answered && got.success && got.answer.rfind("4096", 0) == 0 &&
                                     report.clean.answer.rfind("4096", 0) == 0;
            bool holdsWord = kind.words.empty();
            for (const std::string& w : kind.words) holdsWord = holdsWord || detail::HoldsWord(got.text, w);
            holdsWord = holdsWord || (kind.value != 0 && got.code == kind.value);
            if (failed != static_cast<std::size_t>(k - 1) || failed >= log.size()) {
                f.why = "the run did not reach request " + std::to_string(k) + " as the clean run did";
            } else if (startedOnly) {
            } else if (gone && !got.success && got.code == 0 && got.text.empty()) {
                // A negative answer ("not supported") from the object said not
                // there: nothing may have changed.
                if (state != startState)
                    f.why = "a negative answer after a read answered \"not found\" that changed the provider" +
                            detail::Difference(startText, full(state));
            } else if (got.success && gone) {
                // The provider said the object is not there: the run may answer
                // so, but changes nothing or what the clean run changed.
                const StateDelta now = detail::WithoutJobs(state);
                if (now != detail::WithoutJobs(startState) && now != detail::WithoutJobs(cleanState))
                    f.why = "a success after a read answered \"not found\" that changed what the clean run did not" +
                            detail::Difference(full(cleanState), full(state));
            } else if (refusal && !got.success && got.code == report.clean.code &&
                       (got.text == report.clean.text ||
                        detail::CauseLine(got.text) == detail::CauseLine(report.clean.text)) &&
                       sameState) {
                // The clean run's refusal, as a success with the clean answer
                // would be (a failed request retried and answered).
            } else if (got.success && refusal) {
                f.why = "a success where the clean run refused (" + std::to_string(report.clean.code) + " " +
                        report.clean.text + ")";
            } else if (got.success) {
                if (got.answer != report.clean.answer)
                    f.why = "a success answering '" + got.answer + "', the clean run '" + report.clean.answer + "'";
                else if (!sameState)
                    f.why = std::string(answered ? "a success, but the provider's state does not show the operation done"
                                                 : "a success, but the state is not the clean run's") +
                            detail::Difference(full(answered ? detail::WithoutJobs(cleanState) : cleanState),
                                               full(answered ? detail::WithoutJobs(state) : state));
            } else if (retried) {
                f.why = "a failure after the retried request was answered (code " + std::to_string(got.code) +
                        ", text '" + got.text + "')";
            } else if (got.code == 0 || got.text.empty()) {
                f.why = "a failure without " + std::string(got.code == 0 ? "a code" : "a text") + " (code " +
                        std::to_string(got.code) + ", text '" + got.text + "')";
            } else if (answered && got.code == 3 && !kind.unknownOutcome) {
                f.why = "the no-answer code 3 where the provider answered (text '" + got.text + "')";
            } else if (answered && detail::HoldsWord(got.text, "a question to the SMI-S provider failed")) {
                // Every request was answered (a job read "not found" too): the
                // heading names what happened, not a failed question.
                f.why = "a failure headed as a failed question where the provider answered every request: '" +
                        got.text + "'";
            } else if (answered && !holdsWord) {
                std::string words;
                for (const std::string& w : kind.words) words += (words.empty() ? "'" : ", '") + w + "'";
                f.why = "a failure text without the provider's words or the job's end (" + words + "): code " +
                        std::to_string(got.code) + ", '" + got.text + "'";
            } else if (!gone && want != 0 && got.code != want &&
                       (kind.then.empty() || got.code != detail::ExpectedCode(kind.then)) &&
                       std::find(t.documented.begin(), t.documented.end(), got.code) == t.documented.end()) {
                f.why = "a failure with code " + std::to_string(got.code) + " where " + kind.fault + " gives " +
                        std::to_string(want) + " (text '" + got.text + "')";
            } else if (!after.empty()) {
                f.why = "a failure that sent a change after the failed request: " + after;
            } else if (const std::string twice = detail::CauseTwice(got.text); !twice.empty()) {
                f.why = "a failure text that says its cause twice: '" + got.text + "'";
            } else {
                // A volume the run made or removed and names in its text is
                // one it names: it may stay made or removed.
                std::vector<std::string> objects = t.named;
                const std::string stateText = full(state);
                auto newOrGone = detail::NewVolumes(startText, stateText);
                for (const auto& v : detail::NewVolumes(stateText, startText)) newOrGone.push_back(v);
                for (const auto& v : newOrGone) {
                    bool inText = false;
                    for (const std::string& n : v)
                        inText = inText || (!n.empty() && n != "(null)" && got.text.find(n) != std::string::npos);
                    if (inText) objects.push_back(v[0]);
                }
                const std::string outside = detail::ChangedOutside(startText, stateText, objects);
                if (!outside.empty()) f.why = "a failure that changed objects it does not name" + outside;
                // "Left on the array" only where the provider shows something the run made.
                if (f.why.empty() && detail::SaysLeft(got.text) && !detail::MadeVolumeOrRelation(state))
                    f.why = "a failure that says something is left on the array, while the provider shows nothing "
                            "the run made: '" + got.text + "'";
                // Each earlier step's effect still on the provider is told.
                if (f.why.empty()) f.why = detail::UntoldEffect(earlierEffects(k), detail::WithoutJobs(state), got.text);
                for (const auto& v : detail::NewVolumes(startText, stateText)) {
                    bool named = false;
                    for (const std::string& n : v) named = named || (!n.empty() && got.text.find(n) != std::string::npos);
                    if (!named && f.why.empty())
                        f.why = "a failure that left volume " + v[0] + " (" + v[1] + ") behind without naming it: '" +
                                got.text + "'";
                }
                // Under a provider's answer, a relation the run made and left
                // (one still being made) is named too, by its target.
                for (const auto& r : detail::NewRelations(startText, stateText))
                    if (answered && f.why.empty() && got.text.find(r.second) == std::string::npos)
                        f.why = "a failure that left the relation " + r.first + " -> " + r.second +
                                " behind without naming it: '" + got.text + "'";
            }
            if (!f.why.empty()) {
                report.findings.push_back(f);
                ++report.kindFindings[kind.Shown()];
            }
            // An outcome the run could not know: the same operation again,
            // on the provider as the run left it (its faults and scripted
            // results disarmed), must read before it acts and end done and
            // shown, or refuse naming why.
            if (!detail::HoldsWord(got.text, "outcome unknown")) {
                if (!same) made.push_back(std::move(run));
                continue;
            }
            const std::string rerunKind = kind.Shown() + ", run again";
            if (!same) {
                if (!admin.ClearFaults() || !admin.ClearResults() || !admin.ClearLog()) {
                    report.problem = "no clearing before a rerun: " + admin.error;
                    restore();
                    return report;
                }
                const auto againStarted = std::chrono::steady_clock::now();
                run.again = t.run();
                report.kindSeconds[rerunKind] += Seconds(againStarted);
                run.afterAgain = detail::ParseChanges(admin.Changes(t.namespaces));
                for (const nlohmann::json& e : admin.Log())
                    if (run.sent.empty() && detail::IsChange(e)) run.sent = e.value("operation", "");
            } else {
                ++report.shared;
            }
            ++report.runs;
            ++report.kindRuns[rerunKind];
            Finding r{k, rerunKind, f.request,
                      detail::JudgeRerun(run.again, run.afterAgain, state, cleanState, refusal, startText, run.sent)};
            if (!same) made.push_back(std::move(run));
            if (!r.why.empty()) {
                report.findings.push_back(r);
                ++report.kindFindings[rerunKind];
            }
        }
    }
    restore();
    return report;
}

}  // namespace faultsweep
