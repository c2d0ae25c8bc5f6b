// The fault sweep of one run against smis-sim as a process: a clean run
// from a checkpoint of the provider's state records how many CIM requests
// it makes (N, from the request log), its outcome and the provider's state
// after (every instance of the swept namespaces and the replica model's
// volumes, relations and aspects); then, for each k in 1..N and each failure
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

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// A failure kind: the `fault-at` KIND, and whether it fails only association
// questions (Associators, AssociatorNames, References, ReferenceNames).
struct FailureKind {
    std::string fault;
    bool associationsOnly = false;
};

// A dropped answer and CIM error 1 on every request, CIM error 6 on the
// association questions.
inline std::vector<FailureKind> DefaultKinds() { return {{"drop", false}, {"cim=1", false}, {"cim=6", true}}; }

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
    int runs = 0;      // faulted runs made
    std::vector<Finding> findings;
    std::string problem;  // the sweep itself could not be made (set-up, clean run)

    std::string Text(const std::string& title) const {
        std::ostringstream out;
        out << title << ": " << requests << " requests, " << runs << " faulted runs, " << findings.size()
            << " findings" << (problem.empty() ? "" : "; " + problem) << "\n";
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
    bool Rollback() { return Call("/admin/rollback", nlohmann::json::object()).has_value(); }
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
    std::unique_ptr<httplib::Client> m_client;
};

// One `snaphost repeat` process with the plug-in and the SMI-S adapter
// loaded once: each command line sent runs in a process forked from it, as
// a host's own `snaphost` process would, without the program's and its
// libraries' loading each time.
class HostRunner {
public:
    HostRunner(const std::string& snaphost, const std::vector<std::string>& preload) {
        int in[2], out[2];
        if (pipe(in) != 0) return;
        if (pipe(out) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        std::vector<std::string> args = {snaphost, "repeat"};
        for (const std::string& lib : preload) args.insert(args.end(), {"--preload", lib});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        if (posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        m_to = fdopen(in[1], "w");
        m_from = fdopen(out[0], "r");
    }
    ~HostRunner() {
        if (m_to) fclose(m_to);
        if (m_from) fclose(m_from);
        if (m_pid > 0) {
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    HostRunner(const HostRunner&) = delete;
    HostRunner& operator=(const HostRunner&) = delete;

    // Runs `snaphost args`; exit status -1 and a text when the runner is gone.
    omtest::Result Run(const std::vector<std::string>& args) {
        if (m_pid <= 0 || !m_to || !m_from) return {-1, "", "snaphost repeat did not start"};
        const std::string line = nlohmann::json(args).dump() + "\n";
        if (fwrite(line.data(), 1, line.size(), m_to) != line.size() || fflush(m_to) != 0)
            return {-1, "", "snaphost repeat took no command"};
        std::string answer;
        char buf[65536];
        while (fgets(buf, sizeof buf, m_from)) {
            answer += buf;
            if (!answer.empty() && answer.back() == '\n') break;
        }
        const nlohmann::json j = nlohmann::json::parse(answer, nullptr, false);
        if (!j.is_object()) return {-1, "", "snaphost repeat answered no result: " + answer.substr(0, 200)};
        return {j.value("rc", -1), j.value("out", ""), j.value("err", "")};
    }

private:
    pid_t m_pid = -1;
    FILE* m_to = nullptr;
    FILE* m_from = nullptr;
};

namespace detail {

inline bool IsAssociationQuestion(const std::string& op) {
    return op == "Associators" || op == "AssociatorNames" || op == "References" || op == "ReferenceNames";
}

inline std::multiset<std::string> Lines(const std::string& text) {
    std::multiset<std::string> s;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) s.insert(line);
    return s;
}

// The lines of one text that the other lacks, a few of each side.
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
    std::vector<std::string> all = named;
    for (const std::string& line : b) {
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

}  // namespace detail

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

    const std::string startState = admin.State(t.namespaces);
    restore();
    report.clean = t.run();
    const nlohmann::json cleanLog = admin.Log();
    const std::string cleanState = admin.State(t.namespaces);
    report.requests = static_cast<int>(cleanLog.size());
    report.changed = cleanState != startState;
    if (!report.clean.success) {
        report.problem = "the clean run failed (" + std::to_string(report.clean.code) + " " + report.clean.text + ")";
        restore();
        return report;
    }
    for (int k = 1; k <= report.requests; ++k) {
        const nlohmann::json& request = cleanLog[static_cast<std::size_t>(k - 1)];
        const std::string op = request.value("operation", "");
        for (const FailureKind& kind : t.kinds) {
            if (kind.associationsOnly && !detail::IsAssociationQuestion(op)) continue;
            restore();
            if (!admin.FaultAt(k, kind.fault)) {
                report.problem = "fault-at refused: " + admin.error;
                restore();
                return report;
            }
            const RunOutcome got = t.run();
            ++report.runs;
            Finding f{k, kind.fault, op + " " + request.value("object", "").substr(0, 200), ""};
            const nlohmann::json log = admin.Log();
            const std::string state = admin.State(t.namespaces);
            if (log.size() < static_cast<std::size_t>(k) ||
                log[static_cast<std::size_t>(k - 1)].value("fault", "") != kind.fault) {
                f.why = "the run did not reach request " + std::to_string(k) + " as the clean run did";
            } else if (got.success) {
                if (got.answer != report.clean.answer)
                    f.why = "a success answering '" + got.answer + "', the clean run '" + report.clean.answer + "'";
                else if (state != cleanState)
                    f.why = "a success, but the state is not the clean run's" + detail::Difference(cleanState, state);
            } else if (got.code == 0 || got.text.empty()) {
                f.why = "a failure without " + std::string(got.code == 0 ? "a code" : "a text") + " (code " +
                        std::to_string(got.code) + ", text '" + got.text + "')";
            } else {
                const std::string outside = detail::ChangedOutside(startState, state, t.named);
                if (!outside.empty()) f.why = "a failure that changed objects it does not name" + outside;
            }
            if (!f.why.empty()) report.findings.push_back(f);
        }
    }
    restore();
    return report;
}

}  // namespace faultsweep
