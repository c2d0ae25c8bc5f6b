/*
 * Turns a run's outcome, the snapshots' states and the answers to support questions into an
 * aligned text table or a JSON document on the caller's stream. The table printers first gather
 * the rows as text, header included, then measure the columns and only then print, because a width
 * is known only once the last row has been seen. Texts of snapshots and answers are escaped and
 * cut for the table, while the JSON gets them whole. Nothing is kept between calls.
 */
#include "Report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iomanip>

#include <nlohmann/json.hpp>

#include "Shown.h"

namespace snaphost {

// Both printers show the number beside this name, so statuses without a case of their own, such as
// 3 and 4, can still be told apart although both read "other".
const char* statusName(int status) {
    switch (status) {
        case 0: return "cleared";
        case 1: return "prepared";
        case 2: return "prepare-failed";
        case 5: return "activated";
        case 6: return "snapshot-failed";
        case 11: return "map-failed";
        case 12: return "mapped";
        case 14: return "unmapped";
        case 15: return "unmap-failed";
        case 20: return "deleted";
        case 21: return "delete-failed";
        case 22: return "reverted";
        case 23: return "revert-failed";
        case 24: return "reconciled";
        case 26: return "executed";
        case 27: return "execution-failed";
        default: return "other";
    }
}

namespace {

// One table cell: control characters shown escaped, long texts cut.
std::string cell(const std::string& s, std::size_t max = 60) { return shown(s, max); }

const char* resultText(int r) {
    switch (r) {
        case 0: return "all succeeded";
        case 1: return "none succeeded";
        case 2: return "some succeeded";
        default: return "unexpected result";
    }
}

// Three decimals keep whole microseconds: 1500000 ns becomes "1.500 ms".
std::string millis(unsigned long long ns) {
    char b[64];
    std::snprintf(b, sizeof b, "%.3f ms", static_cast<double>(ns) / 1e6);
    return b;
}

}  // namespace

void printTable(std::ostream& out, const std::string& entry, const RunSummary* run,
                const std::vector<SnapshotState>& snaps, const CpuFigures* cpu) {
    // Without an entry name the summary line is dropped even when run is given; printJson writes
    // the result whenever run is given.
    if (!entry.empty()) {
        out << "entry point: " << entry;
        // The result is put into words only when no snapshot failed. Otherwise the counts take
        // their place, as in "1 of 3 snapshots failed".
        if (run && run->failed == 0) out << "   result: " << run->result << " (" << resultText(run->result) << ")";
        else if (run)
            out << "   result: " << run->result << " \u2014 " << run->failed << " of " << run->count
                << (run->count == 1 ? " snapshot" : " snapshots") << " failed";
        out << "\n";
    }
    if (cpu) {
        out << "CPU: entry thread " << millis(cpu->entryThreadNs) << ", simulators " << millis(cpu->simulatorNs())
            << " (library " << (cpu->libraryNs ? millis(*cpu->libraryNs) : std::string("n/a")) << ", SAN host "
            << millis(cpu->sanHostNs) << ")\n";
    }
    struct Row {
        std::string c[6];
    };
    std::vector<Row> rows;
    rows.push_back({{"SNAPSHOT", "STATUS", "ERROR", "MESSAGE", "MAPPED PATH", "METADATA"}});
    for (const auto& s : snaps) {
        std::string md;
        // Gives "1=a; 2=b" for two pairs. The cut at 40 applies to each value, not to the joined
        // text, so many pairs make a long line.
        for (const auto& kv : s.metadata) md += (md.empty() ? "" : "; ") + std::to_string(kv.first) + "=" + cell(kv.second, 40);
        rows.push_back({{cell(s.name, 40), std::to_string(s.status) + " " + statusName(s.status),
                         std::to_string(s.errorCode), cell(s.errorText), cell(s.mappedPath), md}});
    }
    // The last column is not measured: nothing follows it, so it needs no padding. The header
    // counts as a row, so "MAPPED PATH" (11) makes its column at least 13 wide with the gap of
    // two.
    std::size_t w[6] = {0};
    for (const auto& r : rows)
        for (int i = 0; i < 5; ++i) w[i] = std::max(w[i], r.c[i].size());
    for (const auto& r : rows) {
        // setw holds for one output only and is set again for each cell; std::left stays set on
        // the caller's stream.
        for (int i = 0; i < 5; ++i) out << std::left << std::setw(static_cast<int>(w[i] + 2)) << r.c[i];
        out << r.c[5] << "\n";
    }
}

void printJson(std::ostream& out, const std::string& entry, const RunSummary* run,
               const std::vector<SnapshotState>& snaps, const CpuFigures* cpu) {
    nlohmann::json doc;
    if (!entry.empty()) doc["entry"] = entry;
    if (run) {
        doc["result"] = run->result;
        doc["failedSnapshots"] = run->failed;
    }
    if (cpu) {
        doc["entryThreadCpuNs"] = cpu->entryThreadNs;
        doc["simulatorCpuNs"] = cpu->simulatorNs();
        // Both arms are made json values because a conditional expression needs one common type.
        doc["simulatedLibraryCpuNs"] = cpu->libraryNs ? nlohmann::json(*cpu->libraryNs) : nlohmann::json(nullptr);
        doc["sanHostCpuNs"] = cpu->sanHostNs;
    }
    // Set before the loop so that an empty list prints as [] and not as null; each snapshot's
    // metadata starts as an object for the same reason.
    doc["snapshots"] = nlohmann::json::array();
    for (const auto& s : snaps) {
        nlohmann::json j;
        j["name"] = s.name;
        j["status"] = s.status;
        j["statusName"] = statusName(s.status);
        j["errorCode"] = s.errorCode;
        j["errorText"] = s.errorText;
        j["mappedPath"] = s.mappedPath;
        j["flags"] = s.flags;
        j["metadata"] = nlohmann::json::object();
        for (const auto& kv : s.metadata) j["metadata"][std::to_string(kv.first)] = kv.second;
        doc["snapshots"].push_back(j);
    }
    // Texts from the plug-in need not be valid UTF-8: replace what is not.
    out << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

namespace {

const char* supportText(int r) {
    switch (r) {
        case 0: return "all supported";
        case 1: return "none supported";
        case 2: return "some supported";
        default: return "unexpected result";
    }
}

}  // namespace

void printSupportTable(std::ostream& out, int result, const std::vector<SupportAnswer>& answers) {
    out << "entry point: symm_isSupported   result: " << result << " (" << supportText(result) << ")\n";
    std::vector<std::array<std::string, 5>> rows;
    rows.push_back({"SNAPSHOT", "DEVICE", "SNAP TYPE", "RESULT", "MESSAGE"});
    // The message may take 1100 characters, against the usual 60, because as the last column it
    // widens no other.
    for (const auto& a : answers)
        rows.push_back({cell(a.name, 40), cell(a.device), std::to_string(a.engineType), std::to_string(a.result),
                        cell(a.text, 1100)});
    std::size_t w[4] = {0};
    for (const auto& r : rows)
        for (int i = 0; i < 4; ++i) w[i] = std::max(w[i], r[i].size());
    for (const auto& r : rows) {
        for (int i = 0; i < 4; ++i) out << std::left << std::setw(static_cast<int>(w[i] + 2)) << r[i];
        out << r[4] << "\n";
    }
}

void printSupportJson(std::ostream& out, int result, const std::vector<SupportAnswer>& answers) {
    nlohmann::json doc;
    doc["entry"] = "symm_isSupported";
    doc["result"] = result;
    doc["snapshots"] = nlohmann::json::array();
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
    // an array of arrays.
    for (const auto& a : answers)
        doc["snapshots"].push_back(
            {{"name", a.name}, {"device", a.device}, {"snapType", a.engineType}, {"result", a.result}, {"text", a.text}});
    out << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

}  // namespace snaphost
