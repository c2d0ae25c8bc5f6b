// The simulated SYMAPI library alone on arrays of growing size: the CPU time
// of one call of three kinds, on a VMAX of N devices (N = 64, 512, 4096 or
// --sizes=...), of which N/8 are in clone sessions already:
//   BM_DeviceQuery/N   SymDevShow of one device
//   BM_PairQuery/N     SymBcvQuery of one clone pair
//   BM_PairCreate/N    SymDevListBcvControl creating one clone pair (the
//                      pair is terminated again outside the measured time)
// Each call runs in this process through the library bound from
// <home>/shlib/libsymapi64.so, as the plug-in binds it, with a fresh state
// directory per size. The time reported is the calling thread's CPU time per
// call (manual time); after the runs the program prints, per call, the
// ratio of the largest size to the smallest (goal: at most 2), whether it
// met the goal, and exits 1 when one was missed (bench/Goals.h).
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "Goals.h"

#include "symapi/symapi.h"
#include "symsim/control.h"
#include "symsim/layout.h"

namespace {

using nlohmann::json;

constexpr const char* kArray = "000197900100";
constexpr uint64_t kCloneCreateFlags = 0x40000080;
constexpr int kActionCreate = 10, kActionTerminate = 12;

std::string deviceName(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "%05X", 0x100 + i);
    return b;
}

double threadCpuNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// One VMAX of n devices: the first half standard devices, the second half
// clone targets (BCVs); the first n/8 standards are in clone sessions with
// the first n/8 targets.
json scenario(int n) {
    json devices = json::array(), pairs = json::array();
    for (int i = 0; i < n; ++i)
        devices.push_back({{"name", deviceName(i)}, {"config", i < n / 2 ? 1 : 12}, {"cylinders", 1092}});
    for (int i = 0; i < n / 8; ++i)
        pairs.push_back({{"source", deviceName(i)},
                         {"target", deviceName(n / 2 + i)},
                         {"type", 0},
                         {"state", 2},
                         {"percent", 100}});
    return {{"arrays", json::array({{{"symmId", kArray}, {"devices", devices}, {"snapPairs", pairs}}})}};
}

// The library bound once per process, as the plug-in binds it.
struct Library {
    SymInitV_fn init = nullptr;
    SymExit_fn exit = nullptr;
    SymDevShow_fn devShow = nullptr;
    SymBcvQuery_fn query = nullptr;
    SymDevListBcvControl_fn control = nullptr;
    decltype(&symsim_set_dir) setDir = nullptr;
    decltype(&symsim_seed) seed = nullptr;
    decltype(&symsim_journal_clear) journalClear = nullptr;
    decltype(&symsim_last_error) lastError = nullptr;
    std::string home;

    Library() {
        home = (std::filesystem::temp_directory_path() / "omso-simscale-XXXXXX").string();
        if (!::mkdtemp(&home[0])) throw std::runtime_error("cannot make a work directory");
        const std::string path = symsim::installLibrary(home, "libsymapi64.so");
        void* h = ::dlopen(path.c_str(), RTLD_NOW);
        if (!h) throw std::runtime_error(::dlerror());
        auto bind = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(h, name));
            if (!slot) throw std::runtime_error(std::string("missing ") + name);
        };
        bind(init, "SymInitV");
        bind(exit, "SymExit");
        bind(devShow, "SymDevShow");
        bind(query, "SymBcvQuery");
        bind(control, "SymDevListBcvControl");
        bind(setDir, "symsim_set_dir");
        bind(seed, "symsim_seed");
        bind(journalClear, "symsim_journal_clear");
        bind(lastError, "symsim_last_error");
    }
    ~Library() {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }

    // A fresh state directory seeded with n devices, and a session on it.
    symapi_session_t open(int n) {
        const std::string dir = home + "/state-" + std::to_string(n);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        if (setDir(dir.c_str()) != 0 || seed(scenario(n).dump().c_str()) != 0)
            throw std::runtime_error(std::string("seeding failed: ") + lastError());
        symapi_init_record_t rec{};
        rec.version = SYMAPI_INIT_RECORD_VERSION;
        std::strcpy(rec.app_id, SYMAPI_INIT_APP_ID);
        symapi_session_t h = 0;
        if (init("", 1, &h, &rec, "Ombrel", SYMAPI_INTERFACE_VERSION) != 0)
            throw std::runtime_error("SymInitV failed");
        return h;
    }
};

Library& library() {
    static Library lib;
    return lib;
}

// Keeps the journal from growing without bound over many iterations: it is
// cleared outside the measured time every so many calls.
void trimJournal(benchmark::State& state, long& calls) {
    if (++calls % 20000 != 0) return;
    state.PauseTiming();
    library().journalClear();
    state.ResumeTiming();
}

void BM_DeviceQuery(benchmark::State& state) {
    Library& lib = library();
    const int n = static_cast<int>(state.range(0));
    symapi_session_t h = lib.open(n);
    const std::string dev = deviceName(n / 4);  // a standard device without a pair
    long calls = 0;
    for (auto _ : state) {
        const double t0 = threadCpuNs();
        symapi_dev_t* d = nullptr;
        if (lib.devShow(h, kArray, dev.c_str(), &d) != 0) state.SkipWithError("SymDevShow failed");
        state.SetIterationTime((threadCpuNs() - t0) / 1e9);
        trimJournal(state, calls);
    }
    lib.exit(h, 0);
}

void BM_PairQuery(benchmark::State& state) {
    Library& lib = library();
    const int n = static_cast<int>(state.range(0));
    symapi_session_t h = lib.open(n);
    const std::string src = deviceName(n / 16), tgt = deviceName(n / 2 + n / 16);
    const char* srcs[2] = {src.c_str(), nullptr};
    const char* tgts[2] = {tgt.c_str(), nullptr};
    long calls = 0;
    for (auto _ : state) {
        symapi_bcv_query_req_t req{};
        req.version = 0x65;
        req.symid = kArray;
        req.num_pairs = 1;
        req.src_names = srcs;
        req.tgt_names = tgts;
        symapi_bcv_query_result_t* res = nullptr;
        const double t0 = threadCpuNs();
        if (lib.query(h, SYMAPI_QUERY_CLONE, 1, &req, nullptr, &res, 0) != 0) state.SkipWithError("SymBcvQuery failed");
        state.SetIterationTime((threadCpuNs() - t0) / 1e9);
        trimJournal(state, calls);
    }
    lib.exit(h, 0);
}

void BM_PairCreate(benchmark::State& state) {
    Library& lib = library();
    const int n = static_cast<int>(state.range(0));
    symapi_session_t h = lib.open(n);
    // A standard and a target that are in no session yet.
    const std::string src = deviceName(n / 4), tgt = deviceName(n / 2 + n / 4);
    const char* srcs[2] = {src.c_str(), nullptr};
    const char* tgts[2] = {tgt.c_str(), nullptr};
    int32_t zero = 0;
    symapi_bcv_options_t o{};
    o.version = SYMAPI_REC_VERSION_67;
    o.extra = &zero;
    long calls = 0;
    for (auto _ : state) {
        const double t0 = threadCpuNs();
        if (lib.control(h, kArray, 1, srcs, tgts, kActionCreate, kCloneCreateFlags, &o) != 0)
            state.SkipWithError("creating the clone pair failed");
        state.SetIterationTime((threadCpuNs() - t0) / 1e9);
        if (lib.control(h, kArray, 1, srcs, tgts, kActionTerminate, 0, &o) != 0)
            state.SkipWithError("terminating the clone pair failed");
        trimJournal(state, calls);
    }
    lib.exit(h, 0);
}

std::vector<int64_t> g_sizes = {64, 512, 4096};

void sizes(benchmark::internal::Benchmark* b) {
    for (int64_t n : g_sizes) b->Arg(n);
    b->UseManualTime()->Unit(benchmark::kMicrosecond);
}

// Keeps the least CPU time per call of each benchmark and size over the
// repetitions, for the ratios printed at the end.
class Collect : public benchmark::ConsoleReporter {
 public:
    // Colours only on a terminal (a reporter of the program's own does not
    // follow --benchmark_color).
    Collect() : ConsoleReporter(bench::onTerminal(stdout) ? OO_Defaults : OO_Tabular) {}
    std::map<std::string, std::map<int64_t, double>> best;  // name -> N -> us
    // What the columns measure, before the table: Google Benchmark's own
    // header names them only "Time" and "CPU".
    bool ReportContext(const Context& context) override {
        const bool ok = ConsoleReporter::ReportContext(context);
        GetOutputStream()
            << "Columns: Time = the calling thread's CPU time of the measured call alone (what the goal reads);\n"
               "         CPU = the benchmark thread's CPU time of the whole iteration, the set-up and clean-up\n"
               "         outside the measured call included (PairCreate's terminate of the pair it made);\n"
               "         Iterations = the calls measured.\n";
        return ok;
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
            const std::string name = r.run_name.function_name;
            const auto slash = r.run_name.args.find('/');
            const int64_t n = std::atoll(r.run_name.args.substr(0, slash).c_str());
            const double us = r.GetAdjustedRealTime();
            auto& slot = best[name][n];
            slot = slot == 0 ? us : std::min(slot, us);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sizes=", 8) == 0) {
            g_sizes.clear();
            std::stringstream ss(argv[i] + 8);
            std::string item;
            while (std::getline(ss, item, ',')) {
                const long long v = std::atoll(item.c_str());
                if (v < 8 || v > 65536) {
                    std::fprintf(stderr, "sim_scale_bench: a size is a number of devices from 8 to 65536\n");
                    return 64;
                }
                g_sizes.push_back(v);
            }
            std::sort(g_sizes.begin(), g_sizes.end());
            continue;
        }
        rest.push_back(argv[i]);
    }
    benchmark::RegisterBenchmark("BM_DeviceQuery", BM_DeviceQuery)->Apply(sizes);
    benchmark::RegisterBenchmark("BM_PairQuery", BM_PairQuery)->Apply(sizes);
    benchmark::RegisterBenchmark("BM_PairCreate", BM_PairCreate)->Apply(sizes);
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::Goals goals;
    if (g_sizes.size() >= 2) {
        const int64_t small = g_sizes.front(), big = g_sizes.back();
        std::printf("\nCPU per call (the Time column: least over repetitions), us; ratio %lld/%lld (goal <= 2):\n",
                    static_cast<long long>(big), static_cast<long long>(small));
        for (const char* name : {"BM_DeviceQuery", "BM_PairQuery", "BM_PairCreate"}) {
            auto& m = reporter.best[name];
            std::printf("%-16s", name);
            for (int64_t s : g_sizes) std::printf("  %lld: %9.1f", static_cast<long long>(s), m[s]);
            const double ratio = m[small] > 0 ? m[big] / m[small] : 0;
            // No figure for a size (a failed run) misses the goal too.
            std::printf("  ratio %6.2f %s\n", ratio,
                        (ratio > 0 ? goals.atMost(ratio, 2) : goals.holds(false, "a figure at every size")).c_str());
        }
    }
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) == 3) std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    benchmark::Shutdown();
    return goals.finish();
}
