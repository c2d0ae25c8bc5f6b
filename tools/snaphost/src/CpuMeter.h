// CPU figures of one entry call: the CPU time of the thread that makes the
// call, and the part of it the simulators spent in their own calls (the
// simulated SYMAPI library the plug-in loaded, and the host layer's SAN
// mode), so that the plug-in's own share is the difference.
#pragma once

#include <optional>

namespace snaphost {

struct CpuFigures {
    unsigned long long entryThreadNs = 0;
    // Growth of the simulated library's counter across the call; none when no
    // loaded object offers the counter (a real SYMAPI library).
    std::optional<unsigned long long> libraryNs;
    // Growth of the host layer's SAN-mode counter across the call.
    unsigned long long sanHostNs = 0;
    // The simulators' total: library (0 when none) plus SAN host.
    unsigned long long simulatorNs() const { return libraryNs.value_or(0) + sanHostNs; }
};

// Reads the counters before the call and, by finish(), after it.
class CpuMeter {
public:
    CpuMeter();
    CpuFigures finish() const;

    // The sum of the own-CPU counters of every loaded object that exports
    // symsim_own_cpu_ns; none when no object does.
    static std::optional<unsigned long long> libraryCounter();

private:
    unsigned long long thread0_ = 0;
    std::optional<unsigned long long> library0_;
    unsigned long long san0_ = 0;
};

}  // namespace snaphost
