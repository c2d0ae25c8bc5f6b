// Printing of a batch's outcome: a table for people, JSON for programs.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "CpuMeter.h"
#include "StateStore.h"

namespace snaphost {

// The descriptor status values the plug-in writes, by name.
const char* statusName(int status);

// With cpu, the entry call's CPU figures: the table prints a line "CPU:
// entry thread ... ms, simulators ... ms", the JSON "entryThreadCpuNs",
// "simulatorCpuNs" (library plus SAN host), "simulatedLibraryCpuNs" (null
// when the loaded library has no counter) and "sanHostCpuNs".
// A run's outcome for its summary line: the entry point's result and how
// many of the snapshots the call failed on.
struct RunSummary {
    int result = 0;
    std::size_t failed = 0, count = 0;
};

// With run, the summary line "entry point: E   result: R (all succeeded)"
// or "... result: R — F of N snapshots failed" (JSON "result" and
// "failedSnapshots"); without it (show) the snapshots alone.
void printTable(std::ostream& out, const std::string& entry, const RunSummary* run,
                const std::vector<SnapshotState>& snaps, const CpuFigures* cpu = nullptr);
void printJson(std::ostream& out, const std::string& entry, const RunSummary* run,
               const std::vector<SnapshotState>& snaps, const CpuFigures* cpu = nullptr);

// The answer of symm_isSupported for one snapshot's source device.
struct SupportAnswer {
    std::string name, device;
    int engineType = 0;
    int result = 0;
    std::string text;
};

void printSupportTable(std::ostream& out, int result, const std::vector<SupportAnswer>& answers);
void printSupportJson(std::ostream& out, int result, const std::vector<SupportAnswer>& answers);

}  // namespace snaphost
