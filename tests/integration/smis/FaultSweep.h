// The fault sweep of one command against smis-sim as a process: a clean run
// from a checkpoint of the provider's state records how many CIM requests
// it makes (N, from the request log), its outcome and the provider's state
// after (`smis-sim ctl show` of the namespaces); then, for each k in 1..N and
// each failure kind, the provider is rolled back to the checkpoint (and the
// host's files to their contents then), request k fails (`ctl fault-at k
// KIND`) and the run is judged: a success only where it answers what the
// clean run answered and the provider's state afterwards is the clean run's;
// any other run ends with a non-zero code and a text. What breaks that is a finding; the caller decides what findings
// mean for its test.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "SmisSimProcess.h"
#include "ToolRun.h"

namespace faultsweep {

// How one run of the swept command ended.
struct RunOutcome {
    bool success = false;
    int code = 0;      // the failure's code (0: none given)
    std::string text;  // the failure's text
    std::string answer; // what a success answered (results, values): a faulted success must answer the same
    std::string shown; // what the run printed, for a finding's report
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

namespace detail {

inline bool IsAssociationQuestion(const std::string& op) {
    return op == "Associators" || op == "AssociatorNames" || op == "References" || op == "ReferenceNames";
}

inline nlohmann::json Log(accesstest::SmisSimProcess& smis) {
    std::string out;
    if (smis.Ctl({"log"}, out) != 0) return nlohmann::json::array();
    const nlohmann::json j = nlohmann::json::parse(out, nullptr, false);
    return j.is_object() && j.contains("requests") ? j["requests"] : nlohmann::json::array();
}

inline std::string State(accesstest::SmisSimProcess& smis, const std::vector<std::string>& namespaces) {
    std::string all;
    for (const std::string& ns : namespaces) {
        std::string out;
        smis.Ctl({"show", ns}, out);
        all += "[" + ns + "]\n" + out;
    }
    return all;
}

// The lines of one text that the other lacks, a few of each side.
inline std::string Difference(const std::string& want, const std::string& got) {
    auto lines = [](const std::string& text) {
        std::multiset<std::string> s;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) s.insert(line);
        return s;
    };
    const auto a = lines(want), b = lines(got);
    std::string out;
    int shown = 0;
    for (const auto& l : a)
        if (!b.count(l) && shown++ < 3) out += "\n      clean only: " + l;
    for (const auto& l : b)
        if (!a.count(l) && shown++ < 6) out += "\n      faulted only: " + l;
    return out;
}

}  // namespace detail

// Sweeps `run` from the provider's state now (the sweep leaves it so). The
// host's files (the job's state file) are put back before each run as they
// were at the start; a file that did not exist is removed.
inline SweepReport Sweep(accesstest::SmisSimProcess& smis, const std::vector<std::string>& namespaces,
                         const std::function<RunOutcome()>& run, const std::vector<std::string>& hostFiles,
                         const std::vector<FailureKind>& kinds = DefaultKinds()) {
    SweepReport report;
    std::string out;
    if (smis.Ctl({"checkpoint"}, out) != 0) {
        report.problem = "no checkpoint: " + out;
        return report;
    }
    std::map<std::string, std::optional<std::string>> saved;
    for (const std::string& f : hostFiles)
        saved[f] = std::filesystem::exists(f) ? std::optional<std::string>(omtest::readFile(f)) : std::nullopt;
    auto restore = [&] {
        std::string ignored;
        smis.Ctl({"rollback"}, ignored);
        for (const auto& [file, text] : saved) {
            std::error_code ec;
            if (!text) std::filesystem::remove(file, ec);
            else std::ofstream(file, std::ios::binary | std::ios::trunc) << *text;
        }
    };

    restore();
    report.clean = run();
    const nlohmann::json cleanLog = detail::Log(smis);
    const std::string cleanState = detail::State(smis, namespaces);
    report.requests = static_cast<int>(cleanLog.size());
    if (!report.clean.success) {
        report.problem = "the clean run failed (" + std::to_string(report.clean.code) + " " + report.clean.text + ")";
        restore();
        return report;
    }
    for (int k = 1; k <= report.requests; ++k) {
        const nlohmann::json& request = cleanLog[static_cast<std::size_t>(k - 1)];
        const std::string op = request.value("operation", "");
        for (const FailureKind& kind : kinds) {
            if (kind.associationsOnly && !detail::IsAssociationQuestion(op)) continue;
            restore();
            if (smis.Ctl({"fault-at", std::to_string(k), kind.fault}, out) != 0) {
                report.problem = "fault-at refused: " + out;
                restore();
                return report;
            }
            const RunOutcome got = run();
            ++report.runs;
            Finding f{k, kind.fault, op + " " + request.value("object", ""), ""};
            const nlohmann::json log = detail::Log(smis);
            if (log.size() < static_cast<std::size_t>(k) ||
                log[static_cast<std::size_t>(k - 1)].value("fault", "") != kind.fault) {
                f.why = "the run did not reach request " + std::to_string(k) + " as the clean run did";
            } else if (got.success) {
                const std::string state = detail::State(smis, namespaces);
                if (got.answer != report.clean.answer)
                    f.why = "a success answering '" + got.answer + "', the clean run '" + report.clean.answer + "'";
                else if (state != cleanState)
                    f.why = "a success, but the state is not the clean run's" + detail::Difference(cleanState, state);
            } else if (got.code == 0 || got.text.empty()) {
                f.why = "a failure without " + std::string(got.code == 0 ? "a code" : "a text") + " (code " +
                        std::to_string(got.code) + ", text '" + got.text + "')";
            }
            if (!f.why.empty()) report.findings.push_back(f);
        }
    }
    restore();
    return report;
}

}  // namespace faultsweep
