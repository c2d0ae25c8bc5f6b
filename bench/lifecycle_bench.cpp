// The clone lifecycle at batch sizes 8, 64 and 512 (or --sizes=...): for
// each size a fresh simulated VMAX SAN with N sources seen by the backup
// host and N free clone targets, smis-sim beside it on a loopback port of
// its choice, the host at the production log level with virtual sleep, and
// one job of N clone snapshots run through snaphost --json, one process per
// workflow: prepare, snap, map, unmap, revert, reconcile, delete.
//
// Per workflow and size it collects the SYMAPI calls (journal lines the
// workflow added, smis-sim's included), the entry call's thread CPU time and
// the simulators' share of it (as snaphost reports them), and prints:
//   - calls, calls per snapshot, and the affine fit calls = fixed + k * N
//     from the two smallest sizes; "linear" when every size is on that line
//     (the calls per snapshot beyond the fixed ones are equal at every size);
//   - plug-in CPU per snapshot = (entry thread - simulators) / N, and its
//     ratio largest size / smallest size (goal: at most 1.5);
//   - wall time per snapshot, and its ratio largest size / 64 (goal: at
//     most 1.5).
// Each goal says whether it was met; the exit status is 1 when a workflow
// failed or a goal was missed (bench/Goals.h).
// --repeat=R runs each size R times and keeps each workflow's least CPU.
// --steps=prepare,revert runs only those workflows, in lifecycle order (the
// others are skipped, so later workflows start from an earlier state; for
// profiling one). --keep keeps the work directories. It stops exactly the processes it
// started (smis-sim, by pid).
#include <sys/stat.h>
#include <unistd.h>

#include "Goals.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CloneLifecycle.h"
#include "SmisSimProcess.h"
#include "host/OmProcess.h"
#include "symsim/layout.h"

namespace {

using nlohmann::json;

struct Figures {
    long calls = -1;
    double entryNs = 0, simNs = 0;
    double wallNs = 0;  ///< the snaphost process, start to exit
    bool ok = true;
    std::string problem;
};

long journalLines(const std::string& state) {
    std::ifstream in(state + "/journal.jsonl");
    long n = 0;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) ++n;
    return n;
}

std::string randomPassword() {
    std::ifstream in("/dev/urandom", std::ios::binary);
    unsigned char b[16] = {};
    in.read(reinterpret_cast<char*>(b), sizeof b);
    std::string out;
    char h[3];
    for (unsigned char c : b) {
        std::snprintf(h, sizeof h, "%02x", c);
        out += h;
    }
    return out;
}

// One lifecycle of n snapshots: per workflow, its figures.
std::vector<Figures> runLifecycle(int n, bool keep, const std::vector<bool>& run) {
    std::vector<Figures> out(omtest::cloneSteps().size());
    std::string t = (std::filesystem::temp_directory_path() / "omso-lcbench-XXXXXX").string();
    if (!::mkdtemp(&t[0])) {
        std::cerr << "lifecycle_bench: cannot make a work directory\n";
        std::exit(2);
    }
    const std::string work = t, home = work + "/symapi", state = home + "/symsim";
    symsim::installLibrary(home, "libsymapi64.so");
    std::ofstream(work + "/scenario.json") << omtest::cloneScenario(n).dump();
    std::string o, e;
    if (OmProcess::system(std::string(SYMSIM_BIN) + " --dir " + state + " seed " + work + "/scenario.json", o, e,
                          600) != 0) {
        std::cerr << "lifecycle_bench: seeding failed: " << o << e << "\n";
        std::exit(1);
    }
    const std::string user = "bench-admin", password = randomPassword();
    accesstest::SmisSimProcess smis;
    std::string error;
    if (!smis.Start(state, work, user, password, error)) {
        std::cerr << "lifecycle_bench: smis-sim did not come up: " << error << "\n";
        std::exit(1);
    }
    const std::string ini = work + "/host.ini", job = work + "/job.json";
    std::ofstream(ini) << omtest::cloneHostIni(work, home, "production");
    std::ofstream(job) << omtest::cloneJob(n, ini, smis.Port(), user, password).dump(1);
    long seen = journalLines(state);
    for (std::size_t i = 0; i < omtest::cloneSteps().size(); ++i) {
        const auto& step = omtest::cloneSteps()[i];
        Figures& f = out[i];
        if (!run[i]) continue;
        const auto started = std::chrono::steady_clock::now();
        const int rc = OmProcess::system(std::string(SNAPHOST_BIN) + " run " + step.entry + " --json --job " + job +
                                             " --plugin " + OMSO_PLUGIN,
                                         o, e, 3600);
        f.wallNs = static_cast<double>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count());
        const long now = journalLines(state);
        f.calls = now - seen;
        seen = now;
        const json doc = json::parse(o, nullptr, false);
        if (rc != 0 || doc.is_discarded() || !doc.contains("entryThreadCpuNs")) {
            f.ok = false;
            f.problem = "exit " + std::to_string(rc) + ": " + e.substr(0, 300);
            continue;
        }
        f.entryNs = doc["entryThreadCpuNs"].get<double>();
        f.simNs = doc["simulatorCpuNs"].get<double>();
        int bad = 0;
        for (const auto& s : doc["snapshots"])
            if ((step.status >= 0 && s.value("status", -1) != step.status) || s.value("errorCode", -1) != 0) ++bad;
        if (bad > 0 || static_cast<int>(doc["snapshots"].size()) != n) {
            f.ok = false;
            f.problem = std::to_string(bad) + " snapshots without the step's status";
        }
    }
    smis.Stop();
    if (keep) {
        std::cout << "work directory of " << n << " snapshots kept: " << work << "\n";
    } else {
        std::error_code ec;
        std::filesystem::remove_all(work, ec);
    }
    return out;
}

std::vector<int> parseSizes(const std::string& text) {
    std::vector<int> sizes;
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ',')) {
        char* end = nullptr;
        const long v = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || v < 1 || v > 4096) {
            std::cerr << "lifecycle_bench: a size is a number of snapshots from 1 to 4096, not '" << item << "'\n";
            std::exit(64);
        }
        sizes.push_back(static_cast<int>(v));
    }
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    if (sizes.size() < 2) {
        std::cerr << "lifecycle_bench: give at least two sizes\n";
        std::exit(64);
    }
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    // The password file smis-sim reads and every work file: owner only.
    ::umask(077);
    std::vector<int> sizes = {8, 64, 512};
    int repeat = 1;
    bool keep = false;
    const auto& steps = omtest::cloneSteps();
    std::vector<bool> run(steps.size(), true);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--steps=", 0) == 0) {
            std::fill(run.begin(), run.end(), false);
            std::stringstream ss(a.substr(8));
            std::string item;
            while (std::getline(ss, item, ',')) {
                bool known = false;
                for (std::size_t s = 0; s < steps.size(); ++s)
                    if (item == steps[s].step) run[s] = known = true;
                if (!known) {
                    std::cerr << "lifecycle_bench: unknown step '" << item << "'\n";
                    return 64;
                }
            }
            continue;
        }
        if (a.rfind("--sizes=", 0) == 0) sizes = parseSizes(a.substr(8));
        else if (a.rfind("--repeat=", 0) == 0) repeat = std::max(1, std::min(20, std::atoi(a.c_str() + 9)));
        else if (a == "--keep") keep = true;
        else {
            std::cerr << "usage: lifecycle_bench [--sizes=8,64,512] [--repeat=R] [--steps=a,b] [--keep]\n";
            return 64;
        }
    }
    // figures[size index][step]
    std::vector<std::vector<Figures>> figures;
    for (int n : sizes) {
        std::vector<Figures> best;
        for (int r = 0; r < repeat; ++r) {
            std::cerr << "lifecycle_bench: " << n << " snapshots, run " << (r + 1) << " of " << repeat << "\n";
            std::vector<Figures> f = runLifecycle(n, keep, run);
            if (best.empty()) {
                best = f;
                continue;
            }
            for (std::size_t s = 0; s < f.size(); ++s) {
                if (!f[s].ok) best[s] = f[s];
                else if (best[s].ok && f[s].entryNs - f[s].simNs < best[s].entryNs - best[s].simNs) {
                    best[s].entryNs = f[s].entryNs;
                    best[s].simNs = f[s].simNs;
                }
                if (f[s].ok && best[s].ok) best[s].wallNs = std::min(best[s].wallNs, f[s].wallNs);
                if (f[s].calls != best[s].calls) best[s].problem += " calls differ between runs;";
            }
        }
        figures.push_back(best);
    }

    // What each column measures and which the goals read, before the table.
    std::printf(
        "\ncolumns: calls = the SYMAPI calls the workflow added to the journal (smis-sim's included; the\n"
        "           linear goal reads them); calls/snap = calls / N;\n"
        "         entry CPU ms = CPU time of the thread that made the entry call, the call alone (not wall\n"
        "           time: snaphost's entryThreadCpuNs); sim CPU ms = the simulators' share of it (the\n"
        "           simulated library and the SAN host, simulatorCpuNs);\n"
        "         plug-in CPU us/snap = (entry - sim) / N (the CPU goal reads its ratio, largest N to smallest);\n"
        "         wall ms = wall time of the snaphost process from start to exit; wall ms/snap = wall ms / N\n"
        "           (the wall goal reads its ratio, largest N to 64, or to the smallest N without 64)%s\n",
        repeat > 1 ? ";\n         CPU figures from the run of least plug-in CPU, wall times the least of the runs" : "");
    std::printf("\n%-10s %6s %8s %10s %13s %11s %20s %10s %13s\n", "workflow", "N", "calls", "calls/snap",
                "entry CPU ms", "sim CPU ms", "plug-in CPU us/snap", "wall ms", "wall ms/snap");
    // Wall time per snapshot is compared between the largest size and 64
    // (the smallest size when 64 is not run).
    std::size_t wallRef = 0;
    for (std::size_t k = 0; k + 1 < sizes.size(); ++k)
        if (sizes[k] == 64) wallRef = k;
    double totalWallBig = 0;
    bool allOk = true;
    bench::Goals goals;
    std::ostringstream summary;
    for (std::size_t s = 0; s < steps.size(); ++s) {
        if (!run[s]) continue;
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            const Figures& f = figures[k][s];
            const int n = sizes[k];
            std::printf("%-10s %6d %8ld %10.2f %13.2f %11.2f %20.1f %10.1f %13.3f%s%s\n", steps[s].step, n, f.calls,
                        static_cast<double>(f.calls) / n, f.entryNs / 1e6, f.simNs / 1e6,
                        (f.entryNs - f.simNs) / n / 1e3, f.wallNs / 1e6, f.wallNs / n / 1e6,
                        f.ok ? "" : "  FAILED: ", f.problem.c_str());
            if (!f.ok) allOk = false;
        }
        // calls = fixed + k * N through the two smallest sizes.
        const Figures &a = figures[0][s], &b = figures[1][s];
        const int na = sizes[0], nb = sizes[1];
        const double slope = static_cast<double>(b.calls - a.calls) / (nb - na);
        const double fixed = a.calls - slope * na;
        bool linear = true;
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            const double want = fixed + slope * sizes[k];
            if (static_cast<double>(figures[k][s].calls) != want) linear = false;
        }
        const Figures& big = figures.back()[s];
        const double perSmall = (a.entryNs - a.simNs) / na, perBig = (big.entryNs - big.simNs) / sizes.back();
        const double ratio = perSmall > 0 ? perBig / perSmall : 0;
        const Figures& ref = figures[wallRef][s];
        const double wallRatio =
            ref.wallNs > 0 ? (big.wallNs / sizes.back()) / (ref.wallNs / sizes[wallRef]) : 0;
        totalWallBig += big.wallNs;
        char line[400];
        std::snprintf(line, sizeof line,
                      "%-10s fixed %8.2f  per snapshot %8.2f  %s  CPU/snap %d:%d = %5.2f %s  wall/snap %d:%d = "
                      "%6.2f %s\n",
                      steps[s].step, fixed, slope, goals.holds(linear, "linear").c_str(), sizes.back(),
                      sizes.front(), ratio, goals.atMost(ratio, 1.5).c_str(), sizes.back(), sizes[wallRef],
                      wallRatio, goals.atMost(wallRatio, 1.5).c_str());
        summary << line;
    }
    std::printf("\nper workflow: calls = fixed + per snapshot * N (fit through N = %d and %d)\n%s", sizes[0],
                sizes[1], summary.str().c_str());
    std::printf("\nlinear: the calls per snapshot beyond the fixed calls are equal at every size\n");
    std::printf("wall time of the workflows run at %d: %.1f s\n", sizes.back(), totalWallBig / 1e9);
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) == 3) std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    if (!allOk) std::printf("a workflow FAILED (see above)\n");
    const int status = goals.finish();
    return allOk ? status : 1;
}
