// Printing of a batch's outcome: a table for people, JSON for programs.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "StateStore.h"

namespace snaphost {

// The descriptor status values the plug-in writes, by name.
const char* statusName(int status);

void printTable(std::ostream& out, const std::string& entry, const int* result,
                const std::vector<SnapshotState>& snaps);
void printJson(std::ostream& out, const std::string& entry, const int* result,
               const std::vector<SnapshotState>& snaps);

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
