// The clone lifecycle (prepare, snap, map, unmap, revert, reconcile, delete)
// through snaphost for batches of 1, 2 and 3 snapshots on a fresh simulated
// VMAX SAN each, smis-sim beside it: each workflow's SYMAPI calls (the
// journal's lines, smis-sim's included) grow by the same number for every
// snapshot added, and snaphost reports the entry call's CPU time with the
// simulators' share of it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CloneLifecycle.h"
#include "HostProcesses.h"
#include "SmisSimProcess.h"
#include "symsim/layout.h"

namespace {

using nlohmann::json;

const char kUser[] = "bench-admin";
const char kPassword[] = "Lc-Sm1s_Pw";

// Per step: the journal lines it added, by function.
using StepCalls = std::map<std::string, long>;

class CallsPerSnapshotTest : public ::testing::Test {
protected:
    // Runs the whole lifecycle on n snapshots; per step, the calls it made.
    std::vector<StepCalls> Lifecycle(int n, std::vector<json>& outputs) {
        std::vector<StepCalls> calls;
        omtest::TempDir dir("lifecycle-calls");
        EXPECT_FALSE(dir.path().empty());
        const std::string home = dir.path() + "/symapi";
        symsim::installLibrary(home, "libsymapi64.so");
        const std::string state = home + "/symsim";
        const std::string seed = dir.write("scenario.json", omtest::cloneScenario(n).dump());
        omtest::Result r = omtest::run(SYMSIM_BIN, "--dir " + state + " seed " + seed);
        EXPECT_EQ(0, r.rc) << r.out << r.err;
        accesstest::SmisSimProcess smis;
        std::string error;
        EXPECT_TRUE(smis.Start(state, dir.path(), kUser, kPassword, error)) << error;
        const std::string ini = dir.write("host.ini", omtest::cloneHostIni(dir.path(), home, "production"));
        const std::string job = dir.write("job.json", omtest::cloneJob(n, ini, smis.Port(), kUser, kPassword).dump(2));
        std::size_t seen = JournalLines(state).size();
        for (const auto& step : omtest::cloneSteps()) {
            SCOPED_TRACE(std::string(step.step) + " of " + std::to_string(n));
            r = omtest::run(SNAPHOST_BIN, std::string("run ") + step.entry + " --json --job " + job + " --plugin " +
                                              OMSO_PLUGIN);
            EXPECT_EQ(0, r.rc) << r.out << r.err;
            EXPECT_EQ("", omtest::failuresWithoutText(r.out));
            json out = json::parse(r.out, nullptr, false);
            EXPECT_FALSE(out.is_discarded()) << r.out << r.err;
            if (out.is_discarded()) out = json::object();
            for (const auto& s : out.value("snapshots", json::array())) {
                if (step.status >= 0) {
                    EXPECT_EQ(step.status, s.value("status", -1)) << s.dump();
                }
                EXPECT_EQ(0, s.value("errorCode", -1)) << s.dump();
            }
            outputs.push_back(out);
            const std::vector<std::string> lines = JournalLines(state);
            StepCalls c;
            for (std::size_t i = seen; i < lines.size(); ++i) {
                const json line = json::parse(lines[i], nullptr, false);
                ++c[line.is_object() ? line.value("fn", "?") : "?"];
            }
            seen = lines.size();
            calls.push_back(c);
        }
        smis.Stop();
        return calls;
    }

    static std::vector<std::string> JournalLines(const std::string& state) {
        std::vector<std::string> lines;
        std::ifstream in(state + "/journal.jsonl");
        std::string line;
        while (std::getline(in, line))
            if (!line.empty()) lines.push_back(line);
        return lines;
    }
    static long Total(const StepCalls& c) {
        long n = 0;
        for (const auto& kv : c) n += kv.second;
        return n;
    }
    // "fn: a, b, c" for every function whose calls differ between the sizes.
    static std::string Breakdown(const StepCalls& c1, const StepCalls& c2, const StepCalls& c3) {
        std::map<std::string, std::vector<long>> all;
        for (const auto* c : {&c1, &c2, &c3})
            for (const auto& kv : *c) all[kv.first];
        std::ostringstream os;
        for (auto& kv : all) {
            const long a = c1.count(kv.first) ? c1.at(kv.first) : 0;
            const long b = c2.count(kv.first) ? c2.at(kv.first) : 0;
            const long d = c3.count(kv.first) ? c3.at(kv.first) : 0;
            if (d - b != b - a) os << "  " << kv.first << ": " << a << ", " << b << ", " << d << "\n";
        }
        return os.str();
    }
};

TEST_F(CallsPerSnapshotTest, EachWorkflowsCallsGrowByTheSameNumberPerSnapshot) {
    std::vector<std::vector<StepCalls>> bySize;
    std::vector<json> outputs;
    for (int n : {1, 2, 3}) {
        bySize.push_back(Lifecycle(n, outputs));
        if (HasFailure()) return;
    }
    const auto& steps = omtest::cloneSteps();
    for (std::size_t s = 0; s < steps.size(); ++s) {
        const StepCalls &c1 = bySize[0][s], &c2 = bySize[1][s], &c3 = bySize[2][s];
        EXPECT_GT(Total(c1), 0) << steps[s].step;
        EXPECT_EQ(Total(c3) - Total(c2), Total(c2) - Total(c1))
            << steps[s].step << ": calls for 1, 2, 3 snapshots " << Total(c1) << ", " << Total(c2) << ", "
            << Total(c3) << "; functions that are not linear:\n"
            << Breakdown(c1, c2, c3);
    }
    // Each entry call's CPU time, the simulators' share within it.
    for (const auto& out : outputs) {
        ASSERT_TRUE(out.contains("entryThreadCpuNs")) << out.dump();
        const auto entry = out["entryThreadCpuNs"].get<unsigned long long>();
        const auto simulators = out["simulatorCpuNs"].get<unsigned long long>();
        EXPECT_GT(entry, 0u) << out.dump();
        EXPECT_GT(out["simulatedLibraryCpuNs"].get<unsigned long long>(), 0u) << out.dump();
        EXPECT_LE(simulators, entry) << out.dump();
    }
}

}  // namespace
