// Speed and memory of the CIM-XML client and of smis-sim on an enumeration
// of N storage volumes (22 set properties each), measured side by side and
// summed up as the ratios the client is held to:
//   1. end to end against smis-sim: wbemcli time / client time (goal >= 3)
//   2. client alone against a canned answer: instances per second (>= 50k)
//   3. decode time / bare pugixml parse and walk of the same bytes (<= 1.5)
//   4. peak memory of a call / answer size (<= 3)
//   5. smis-sim time to first byte / the client's decode time (<= 1)
// Every figure is the best of the repetitions (the machine may be shared).
// Each goal line says whether its goal was met; the exit status is 1 when
// one was missed (bench/Goals.h).
//
//   cim_bench [--sizes=1000,10000,100000] [google benchmark flags]
#include "BenchSupport.h"
#include "Goals.h"

#include <cim/CIMClient.h>
#include <cim/CimXml.h>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <fcntl.h>
#include <malloc.h>

#include <algorithm>
#include <cinttypes>
#include <iostream>
#include <map>
#include <mutex>

using namespace Pegasus;

namespace {

// The volume counts to measure; --sizes replaces them. Both the registration in main and the
// summary go through this list.
std::vector<size_t> g_sizes = {1000, 10000, 100000};

// Held while the helpers below look up or fill the maps. It is not recursive, so a helper must not
// call another locking helper while holding it.
std::mutex g_mutex;
// References returned by answer() stay valid while further sizes are added, because a std::map
// does not move its elements.
std::map<size_t, std::string> g_answers;
std::map<size_t, std::unique_ptr<bench::CannedServer>> g_canned;
// Declared before g_sims so that, at program exit too, the simulators are destroyed before the
// directories they were started on.
std::map<size_t, std::unique_ptr<bench::FixtureDir>> g_fixtures;
std::map<size_t, std::unique_ptr<bench::SimProcess>> g_sims;

const std::string& answer(size_t n) {
    std::lock_guard<std::mutex> l(g_mutex);
    auto it = g_answers.find(n);
    // Built on first use under the lock, so a second caller waits for the answer instead of
    // building it again.
    if (it == g_answers.end()) it = g_answers.emplace(n, bench::volumeAnswer(n)).first;
    return it->second;
}

int cannedPort(size_t n) {
    // Has to come before the lock, since answer() takes the same mutex.
    const std::string& a = answer(n);
    std::lock_guard<std::mutex> l(g_mutex);
    auto& s = g_canned[n];
    if (!s) s = std::make_unique<bench::CannedServer>(a);
    return s->port();
}

double simCpuSeconds(size_t n) {
    std::lock_guard<std::mutex> l(g_mutex);
    auto it = g_sims.find(n);
    // Gives 0 when no simulator runs for this size and starts none, unlike simPort.
    return it == g_sims.end() ? 0 : it->second->cpuSeconds();
}

int simPort(size_t n) {
    std::lock_guard<std::mutex> l(g_mutex);
    auto& s = g_sims[n];
    if (!s) {
        // The directory must be complete before the simulator starts, as it is told to load its
        // fixtures from there.
        g_fixtures[n] = std::make_unique<bench::FixtureDir>(n);
        s = std::make_unique<bench::SimProcess>(g_fixtures[n]->path);
    }
    return s->port();
}

bool tooLarge(benchmark::State& st, size_t n) {
    // Making the answer here also keeps that work out of the caller's timed loop.
    if (answer(n).size() <= CimXml::kMaxMessageBytes) return false;
    st.SkipWithError("the answer exceeds the client's 128 MiB cap");
    // After SkipWithError the loop body does not run. The caller has to return when this function
    // gives true.
    for (auto _ : st) {
    }
    return true;
}

Array<CIMInstance> enumerate(CIMClient& c) {
    // The flags are, in order, deep inheritance, local only, qualifiers and class origin, the same
    // values as in volumeRequest().
    return c.enumerateInstances(bench::nameSpace(), bench::volumeClass(), true, false, false, true);
}

// ---------------------------------------------------------------- decoding

void BM_Decode(benchmark::State& st) {
    size_t n = static_cast<size_t>(st.range(0));
    if (tooLarge(st, n)) return;
    const std::string& a = answer(n);
    std::vector<char> buf(a.size());
    for (auto _ : st) {
        st.PauseTiming();
        // Each pass decodes a fresh copy of the answer, made while the clock stands still, so the
        // passes start from the same bytes and the copying is not counted.
        std::memcpy(buf.data(), a.data(), a.size());
        st.ResumeTiming();
        // Held by pointer so that the result can be freed after the clock is stopped; the goal is
        // about decoding, not about tearing down.
        auto rs = std::make_unique<CimXml::Response>(
            CimXml::decodeResponse(buf.data(), buf.size(), CimXml::Operation::EnumerateInstances, "EnumerateInstances"));
        // Makes the result count as used, so that the compiler cannot drop the work.
        benchmark::DoNotOptimize(rs->instances.size());
        st.PauseTiming();
        rs.reset();
        st.ResumeTiming();
    }
    st.counters["bytes"] = static_cast<double>(a.size());
}

void BM_PugixmlParseWalk(benchmark::State& st) {
    size_t n = static_cast<size_t>(st.range(0));
    if (tooLarge(st, n)) return;
    const std::string& a = answer(n);
    std::vector<char> buf(a.size());
    for (auto _ : st) {
        st.PauseTiming();
        // The in-place parse writes into its buffer, so the text has to be restored before each
        // pass.
        std::memcpy(buf.data(), a.data(), a.size());
        auto doc = std::make_unique<pugi::xml_document>();
        st.ResumeTiming();
        // Naming the encoding spares pugixml the detection. The document's strings point into buf,
        // which therefore must outlive it.
        pugi::xml_parse_result r = doc->load_buffer_inplace(buf.data(), buf.size(), pugi::parse_default, pugi::encoding_utf8);
        if (!r) st.SkipWithError("pugixml refused the answer");
        // Visit every node and attribute and touch its name and value.
        uint64_t sum = 0;
        // A depth-first walk without recursion, so deep nesting needs no stack.
        pugi::xml_node node = doc->first_child();
        while (node) {
            // pugixml returns an empty string, not null, for a missing name or value, so the first
            // character can be read.
            sum += static_cast<unsigned char>(node.name()[0]) + static_cast<unsigned char>(node.value()[0]);
            for (pugi::xml_attribute at = node.first_attribute(); at; at = at.next_attribute())
                sum += static_cast<unsigned char>(at.name()[0]) + static_cast<unsigned char>(at.value()[0]);
            // Goes down first; from a leaf it climbs until a node has a next sibling. For a root
            // with children b and c the visits are root, b, c; the climb from c then runs past the
            // document to an empty node, which ends the walk.
            if (node.first_child()) {
                node = node.first_child();
            } else {
                while (node && !node.next_sibling()) node = node.parent();
                if (node) node = node.next_sibling();
            }
        }
        // Without a use of sum the compiler could leave the whole walk out.
        benchmark::DoNotOptimize(sum);
        st.PauseTiming();
        doc.reset();
        st.ResumeTiming();
    }
}

// ---------------------------------------------------------------- the client alone

void BM_ClientCannedAnswer(benchmark::State& st) {
    size_t n = static_cast<size_t>(st.range(0));
    if (tooLarge(st, n)) return;
    int port = cannedPort(n);
    CIMClient c;
    // Connected once outside the loop, so the time covers calls on an open client and not the
    // setting up, in contrast to BM_EndToEndClient.
    c.connect("127.0.0.1", static_cast<Uint32>(port), bench::user(), bench::password());
    for (auto _ : st) {
        Array<CIMInstance> r = enumerate(c);
        // Guards the figure: a short or partly decoded answer would otherwise look like a fast
        // one.
        if (r.size() != n) st.SkipWithError("wrong number of instances");
    }
    // The count is multiplied by the iterations and divided by the time: 10000 instances in 20
    // iterations within one second show as 200000 per second.
    st.counters["instances_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

// ---------------------------------------------------------------- end to end against smis-sim

void BM_EndToEndClient(benchmark::State& st) {
    size_t n = static_cast<size_t>(st.range(0));
    if (tooLarge(st, n)) return;
    // Starts the simulator, if this size has none yet, before the clock runs.
    int port = simPort(n);
    for (auto _ : st) {
        // A new client and connection for each pass, because wbemcli also starts from nothing on
        // each run; reusing one would favour this side of the ratio.
        CIMClient c;
        // Ten minutes in milliseconds, so that large sizes on a slow machine do not time out.
        c.setTimeout(600000);
        c.connect("127.0.0.1", static_cast<Uint32>(port), bench::user(), bench::password());
        Array<CIMInstance> r = enumerate(c);
        if (r.size() != n) st.SkipWithError("wrong number of instances");
        c.disconnect();
    }
}

void BM_EndToEndWbemcli(benchmark::State& st) {
    size_t n = static_cast<size_t>(st.range(0));
    // Checked before simPort, so a missing tool does not cost the start of a simulator.
    if (!bench::haveCommand("wbemcli")) {
        st.SkipWithError("wbemcli is not installed (package sblim-wbemcli)");
        for (auto _ : st) {
        }
        return;
    }
    int port = simPort(n);
    // wbemcli takes login, port, namespace and class in a single URL.
    std::string url = std::string("http://") + bench::user() + ":" + bench::password() + "@127.0.0.1:" +
                      std::to_string(port) + "/" + bench::nameSpace() + ":" + bench::volumeClass();
    for (auto _ : st) {
        // Covers the whole life of the child: starting it, the call, and printing the instances to
        // /dev/null.
        if (bench::runQuiet({"wbemcli", "ei", url}) != 0) st.SkipWithError("wbemcli failed");
    }
}

// The time from the end of the request to the first byte of the answer.
void BM_SimFirstByte(benchmark::State& st) {
    size_t n = static_cast<size_t>(st.range(0));
    // There is no size check as in the client benchmarks: the raw reader discards the body as it
    // arrives and has no cap.
    int port = simPort(n);
    std::string request = bench::rawVolumeRequest(port);
    // Read after the simulator is up, so the CPU time it spent loading its fixtures is not charged
    // to the requests.
    double cpu0 = simCpuSeconds(n);
    double whole = 0;
    for (auto _ : st) {
        int fd = bench::connectLoopback(port);
        bench::sendAll(fd, request.data(), request.size());
        // Taken after the last byte of the request has been handed to the kernel, so sending is
        // not part of the figure.
        auto t0 = std::chrono::steady_clock::now();
        std::string pending, head;
        size_t bytes = 0;
        // Starts equal to t0, so a failed read reports a time of zero rather than an undefined
        // one.
        std::chrono::steady_clock::time_point first = t0;
        if (!bench::readMessage(fd, pending, &head, &bytes, &first) || head.compare(0, 12, "HTTP/1.1 200") != 0)
            st.SkipWithError("smis-sim did not answer 200");
        // readMessage returns after the end of the body, so this adds the time up to the last
        // byte.
        whole += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ::close(fd);
        // Replaces the library's own timing with the wait for the first byte; it belongs with
        // UseManualTime at the registration in main.
        st.SetIterationTime(std::chrono::duration<double>(first - t0).count());
    }
    // The time to the last byte of the answer (read as it comes).
    st.counters["whole_answer_ms"] = whole * 1e3 / static_cast<double>(st.iterations());
    // The simulator's own CPU time per request (the whole answer), which the
    // load of a shared machine does not stretch.
    st.counters["sim_cpu_ms"] = (simCpuSeconds(n) - cpu0) * 1e3 / static_cast<double>(st.iterations());
}

// ---------------------------------------------------------------- results

struct Best {
    // seconds and cpu are separate minimums and may come from different repetitions.
    double seconds = 0;  // per iteration
    double cpu = 0;      // CPU seconds per iteration (of the benchmark thread)
    // Taken from the repetition with the lowest wall time, apart from sim_cpu_ms_best, which is a
    // minimum of its own.
    std::map<std::string, double> counters;
    // False until a first successful run is stored; until then the zeros above are no
    // measurements.
    bool ok = false;
};

// Prints the usual console table and, on the side, keeps the best figures of each benchmark for
// printSummary.
class Collector : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal (a reporter of the program's own does not
    // follow --benchmark_color).
    Collector() : ConsoleReporter(bench::onTerminal(stdout) ? OO_Defaults : OO_Tabular) {}
    // What the columns measure, before the table: Google Benchmark's own
    // header names them only "Time" and "CPU".
    bool ReportContext(const Context& context) override {
        // The base class prints its header first, so the explanation stands between it and the
        // table. Its result is passed on because false would stop the benchmarks.
        const bool ok = ConsoleReporter::ReportContext(context);
        GetOutputStream()
            << "Columns: Time = wall time of one iteration (BM_SimFirstByte: smis-sim's time from the end of the\n"
               "         request to the first byte of the answer); goals 1, 2, 3 and 5 of the summary read it.\n"
               "         CPU = CPU time of the benchmark thread alone: work another process does is not in it.\n"
               "         BM_EndToEndWbemcli's CPU is only starting and waiting for the wbemcli child (its Time\n"
               "         is the child's whole run, far more than its CPU); BM_EndToEndClient's and\n"
               "         BM_SimFirstByte's leave smis-sim's work out. The summary prints it beside goals 2, 3, 5.\n"
               "         Iterations = the calls measured; bytes = the answer's size; instances_per_s = N / CPU\n"
               "         (goal 2 reads N / Time); whole_answer_ms = wall time to the answer's last byte;\n"
               "         sim_cpu_ms = smis-sim's own CPU time per answer.\n";
        return ok;
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Leaves out the mean, median and similar rows that repetitions add, and failed runs.
            // A benchmark that only failed therefore gets no entry, and the summary treats it as
            // not measured.
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            // The adjusted time is in the unit of the run, and the multiplier brings it back to
            // seconds: 250 ms divided by 1000 is 0.25.
            double s = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            Best& b = best[r.benchmark_name()];
            // Repetitions of one benchmark: keep the fastest.
            std::string name = r.benchmark_name();
            double cpu = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            // The first run has to be stored as it is: a minimum taken against the initial zero
            // would stay zero.
            if (b.ok) {
                b.cpu = std::min(b.cpu, cpu);
                for (const auto& c : r.counters)
                    if (c.first == "sim_cpu_ms") b.counters["sim_cpu_ms_best"] = std::min(b.counters["sim_cpu_ms_best"], c.second.value);
            } else {
                b.cpu = cpu;
                for (const auto& c : r.counters)
                    if (c.first == "sim_cpu_ms") b.counters["sim_cpu_ms_best"] = c.second.value;
            }
            // Repetitions of 0.30, 0.25 and 0.28 s leave 0.25 s with the counters of that run. ok
            // is set here, after the branch above has tested it for this run.
            if (!b.ok || s < b.seconds) {
                b.seconds = s;
                for (const auto& c : r.counters) b.counters[c.first] = c.second.value;
                b.ok = true;
            }
        }
        // The table still gets all rows, including the aggregates and errors skipped above.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, Best> best;

    const Best* find(const std::string& prefix, size_t n) const {
        for (const auto& kv : best) {
            const std::string& k = kv.first;
            std::string want = prefix + "/" + std::to_string(n);
            // A name may go on after the size, as in "BM_SimFirstByte/1000/manual_time". Asking
            // for the end of the name or a '/' keeps size 1000 from matching "BM_Decode/10000".
            if (k.compare(0, want.size(), want) == 0 && (k.size() == want.size() || k[want.size()] == '/'))
                return &kv.second;
        }
        return nullptr;
    }
};

// Peak memory of one client call, in a fresh process with the default
// allocator settings: growth of the peak resident set over the resident set
// before the call, per answer byte.
int peakMemoryChild(int port, size_t n) {
    try {
        CIMClient c;
        c.connect("127.0.0.1", static_cast<Uint32>(port), bench::user(), bench::password());
        // Read after connecting, so that what the client needs for its set-up is not charged to
        // the call.
        long before = bench::statusKb("VmRSS");
        // Writing 5 resets the kernel's peak figure to the present size, so an earlier peak cannot
        // hide the one of the call. The temporary stream closes at the end of the statement, which
        // makes the write take effect before the call.
        std::ofstream("/proc/self/clear_refs") << "5";
        Array<CIMInstance> r = enumerate(c);
        // Read while r is still alive; the peak covers both the decoding and the finished result.
        long hwm = bench::statusKb("VmHWM");
        if (r.size() != n) return 1;
        // Standard output is the pipe to peakMemoryRatio, which parses this number.
        std::printf("%ld\n", hwm - before);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

double peakMemoryRatio(size_t n, long& peakKb) {
    // The canned server stays in this process, so its copy of the answer does not count towards
    // the child's memory.
    int port = cannedPort(n);
    int fds[2];
    if (pipe(fds) != 0) return -1;
    // Starts this same program again; main recognises the flag and runs peakMemoryChild instead of
    // the benchmarks.
    std::vector<std::string> args = {"/proc/self/exe", "--peak-memory-child=" + std::to_string(port) + "," + std::to_string(n)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's standard output becomes the write end of the pipe; the read end is closed there
    // as it has no use for it.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    pid_t pid;
    int rc = posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must give up its own write end, or the read loop below would never see the end of
    // the data.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    std::string out;
    char buf[64];
    ssize_t k;
    while ((k = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(k));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that failed, was killed or printed nothing gives -1, which the summary shows as not
    // measured.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) return -1;
    peakKb = std::atol(out.c_str());
    // For example 60000 KB of growth are 61440000 bytes; over an answer of 30720000 bytes that is
    // a ratio of 2.
    return static_cast<double>(peakKb) * 1024.0 / static_cast<double>(answer(n).size());
}

// Each call of atLeast or atMost both words the verdict and counts it, so it must be made once per
// goal and not at all for a figure that is missing.
void printSummary(const Collector& c, bench::Goals& goals) {
    // The cores it may use, not the machine's: a pinned run (taskset) says so.
    std::printf("\nCIM-XML client and smis-sim, best of the repetitions (%s, load average read at the end)\n",
                bench::coresText().c_str());
    for (size_t n : g_sizes) {
        double mb = static_cast<double>(answer(n).size()) / 1e6;
        std::printf("\nN = %zu volumes, answer %.1f MB\n", n, mb);
        if (answer(n).size() > CimXml::kMaxMessageBytes) {
            std::printf("  the answer exceeds the client's 128 MiB cap: client figures not applicable\n");
        }
        // find gives null for a benchmark that was filtered out or skipped with an error.
        const Best* e2eC = c.find("BM_EndToEndClient", n);
        const Best* e2eW = c.find("BM_EndToEndWbemcli", n);
        // Both sides are needed for a ratio: 1.2 s for wbemcli against 0.3 s for the client is
        // 4.00x and meets the goal of 3.
        if (e2eC && e2eW)
            std::printf("  1. end to end: wbemcli %.3f s, client %.3f s: client %.2fx faster %s\n",
                        e2eW->seconds, e2eC->seconds, e2eW->seconds / e2eC->seconds,
                        goals.atLeast(e2eW->seconds / e2eC->seconds, 3).c_str());
        else
            std::printf("  1. end to end: not measured\n");
        const Best* canned = c.find("BM_ClientCannedAnswer", n);
        // Wall time decides the goal: 10000 instances in 0.1 s are 100000 per second. The CPU
        // figure is shown beside it without being judged.
        if (canned)
            std::printf("  2. client alone (canned answer): %.3f s, %.0f instances/s %s; CPU time of the "
                        "client thread: %.3f s, %.0f instances/s\n",
                        canned->seconds, static_cast<double>(n) / canned->seconds,
                        goals.atLeast(static_cast<double>(n) / canned->seconds, 50000).c_str(), canned->cpu,
                        static_cast<double>(n) / canned->cpu);
        else
            std::printf("  2. client alone: not measured\n");
        const Best* dec = c.find("BM_Decode", n);
        const Best* pugi = c.find("BM_PugixmlParseWalk", n);
        if (dec && pugi)
            std::printf("  3. decode %.1f ms / pugixml parse+walk %.1f ms = %.2f %s; CPU time: %.1f / %.1f = %.2f\n",
                        dec->seconds * 1e3, pugi->seconds * 1e3, dec->seconds / pugi->seconds,
                        goals.atMost(dec->seconds / pugi->seconds, 1.5).c_str(), dec->cpu * 1e3, pugi->cpu * 1e3,
                        dec->cpu / pugi->cpu);
        else
            std::printf("  3. decode vs pugixml: not measured\n");
        long peakKb = 0;
        // Beyond the cap no child is started, and -1 leads to the line for a figure that was not
        // measured.
        double mem = answer(n).size() <= CimXml::kMaxMessageBytes ? peakMemoryRatio(n, peakKb) : -1;
        if (mem > 0)
            std::printf("  4. peak memory %.1f MB / answer %.1f MB = %.2f %s\n", peakKb * 1024.0 / 1e6, mb, mem,
                        goals.atMost(mem, 3).c_str());
        else
            std::printf("  4. peak memory: not measured\n");
        const Best* fb = c.find("BM_SimFirstByte", n);
        // -1 marks a run without the counter.
        double simCpu = fb && fb->counters.count("sim_cpu_ms_best") ? fb->counters.at("sim_cpu_ms_best") : -1;
        // The first byte can be measured for sizes where the decode was skipped; its time is then
        // shown alone and no goal is counted.
        if (fb && dec)
            std::printf("  5. smis-sim first byte %.1f ms / client decode %.1f ms = %.2f %s; smis-sim CPU per "
                        "whole answer %.1f ms / decode CPU %.1f ms = %.2f\n",
                        fb->seconds * 1e3, dec->seconds * 1e3, fb->seconds / dec->seconds,
                        goals.atMost(fb->seconds / dec->seconds, 1).c_str(), simCpu, dec->cpu * 1e3,
                        simCpu / (dec->cpu * 1e3));
        else if (fb)
            std::printf("  5. smis-sim first byte %.1f ms (no client decode to compare with)\n", fb->seconds * 1e3);
        else
            std::printf("  5. smis-sim first byte: not measured\n");
        if (fb && fb->counters.count("whole_answer_ms"))
            std::printf("     smis-sim whole answer, read as it comes: %.1f ms\n", fb->counters.at("whole_answer_ms"));
    }
    // Lets a reader judge how busy the machine was while the figures were taken.
    std::ifstream la("/proc/loadavg");
    std::string load;
    std::getline(la, load);
    std::printf("\nload average at the end: %s\n", load.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before the allocator settings below, because the child has to measure with the default
    // ones.
    if (argc == 2 && std::string(argv[1]).rfind("--peak-memory-child=", 0) == 0) {
        // 20 is the length of the flag with its '='. From "40123,10000" atoi stops at the comma
        // and gives the port; the part after it is the volume count.
        std::string v = std::string(argv[1]).substr(20);
        return peakMemoryChild(std::atoi(v.c_str()), std::stoul(v.substr(v.find(',') + 1)));
    }
    // Freed memory stays in the process, so that repetitions measure the
    // code rather than the kernel's handling of fresh pages (which varies
    // widely on virtual machines); it applies to every contender alike.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest the allocator takes
    // Free memory at the top of the heap goes back to the kernel only when it exceeds 1 GiB.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    std::vector<char*> args;
    bool reps = false;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        // Taken out of the arguments here because it is this program's own flag and not one of the
        // benchmark library.
        if (a.rfind("--sizes=", 0) == 0) {
            g_sizes.clear();
            std::stringstream ss(a.substr(8));
            std::string item;
            while (std::getline(ss, item, ',')) g_sizes.push_back(std::stoul(item));
            continue;
        }
        if (a.rfind("--benchmark_repetitions", 0) == 0) reps = true;
        args.push_back(argv[i]);
    }
    // A named variable because args keeps a pointer into it, which must stay valid through
    // Initialize.
    std::string repFlag = "--benchmark_repetitions=3";
    // Three repetitions give the best-of figures something to choose from; a count given on the
    // command line is left alone.
    if (!reps) args.push_back(&repFlag[0]);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());

    // Arg hands the size to the function as range(0), and it becomes the part of the name that
    // Collector::find looks for.
    for (size_t s : g_sizes) {
        auto size = static_cast<int64_t>(s);
        benchmark::RegisterBenchmark("BM_Decode", BM_Decode)->Arg(size)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_PugixmlParseWalk", BM_PugixmlParseWalk)->Arg(size)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_ClientCannedAnswer", BM_ClientCannedAnswer)->Arg(size)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_SimFirstByte", BM_SimFirstByte)->Arg(size)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_EndToEndClient", BM_EndToEndClient)->Arg(size)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_EndToEndWbemcli", BM_EndToEndWbemcli)->Arg(size)->Unit(benchmark::kMillisecond);
    }
    Collector collector;
    // Fills collector.best, which printSummary needs afterwards.
    benchmark::RunSpecifiedBenchmarks(&collector);
    bench::Goals goals;
    printSummary(collector, goals);
    // The simulators are stopped before g_fixtures removes the directories they were started on.
    g_sims.clear();
    g_canned.clear();
    g_fixtures.clear();
    benchmark::Shutdown();
    // Becomes the exit status: 1 when a measured goal was missed; goals without a figure do not
    // count.
    return goals.finish();
}
