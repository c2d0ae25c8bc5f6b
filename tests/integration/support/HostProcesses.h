// Helpers of the integration tests that drive the project's programs as a
// host does: each command a process of its own, files in a temporary
// directory, the simulated SAN seeded through symsim.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TempDir.h"
#include "host/OmProcess.h"

namespace omtest {

struct Result {
    int rc;
    std::string out, err;
};

/** Runs `program args` as a process of its own (no shell), at most 60 s. */
inline Result run(const std::string& program, const std::string& args) {
    Result r;
    r.rc = OmProcess::system(program + " " + args, r.out, r.err, 60, false);
    return r;
}

/** The snapshots of a snaphost outcome (`run --json`: the document or its
 *  "snapshots") that end with a failure status (2, 6, 11, 15, 21, 23, 27)
 *  and an empty error text, one line each; "" when there is none or the
 *  text is no such outcome. Every failure must say why. */
inline std::string failuresWithoutText(const std::string& snaphostJson) {
    const nlohmann::json doc = nlohmann::json::parse(snaphostJson, nullptr, false);
    const nlohmann::json snaps = doc.is_object() ? doc.value("snapshots", nlohmann::json()) : doc;
    if (!snaps.is_array()) return "";
    std::string out;
    for (const auto& s : snaps) {
        if (!s.is_object()) continue;
        const int status = s.value("status", 0);
        const bool failure = status == 2 || status == 6 || status == 11 || status == 15 || status == 21 ||
                             status == 23 || status == 27;
        if (failure && s.value("errorText", std::string()).empty()) out += s.dump() + "\n";
    }
    return out;
}

/** Runs `program` with exactly `args` (no splitting, no shell), at most
 *  60 s; `input`, when given, is its standard input. */
inline Result run(const std::string& program, const std::vector<std::string>& args,
                  const std::string* input = nullptr) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    OmProcess::Options o;
    o.timeoutMs = 60000;
    if (input) {
        o.hasInput = true;
        o.input = *input;
    }
    Result r;
    r.rc = OmProcess::run(argv, o, r.out, r.err);
    return r;
}

/** A symsim seed of one VMAX array (000197900123) holding `arrayDevices`
 *  (JSON objects), whose view shows host_sg on FA 7/0 to the host's HBA port
 *  and to the ESX server esx1; `members` are the storage group's devices
 *  (quoted names). `mode` "replace" also seeds the host's HBA and esx1;
 *  "merge" changes the array only. */
inline std::string viewScenario(const std::string& arrayDevices, const std::string& members,
                                const std::string& mode) {
    return R"({"mode": ")" + mode + R"(", "arrays": [{
      "symmId": "000197900123", "model": "VMAX-1SE", "microcode": "5876.229.145",
      "ports": [{"director": 7, "port": 0, "flags": 0, "ident": "FA-7E"}],
      "devices": [)" + arrayDevices + R"(],
      "storageGroups": [{"name": "host_sg", "devices": [)" + members + R"(]}],
      "portGroups": [{"name": "host_pg", "ports": [{"director": 7, "port": 0, "dirType": 1}]}],
      "initiatorGroups": [{"name": "host_ig", "initiators": ["10000000c9a1b2c3", "10000000c9e5e5e1"]}],
      "maskingViews": [{"name": "host_mv", "storageGroup": "host_sg", "portGroup": "host_pg",
                        "initiatorGroup": "host_ig"}]}]
      )" + (mode == "replace" ? R"(, "host": {"hbas": [{"wwn": "20000000c9a1b2c3", "ports": ["10000000c9a1b2c3"]}],
                "esxServers": [{"id": "esx1", "initiator": "10000000c9e5e5e1"}]})" : "") + "}";
}

}  // namespace omtest
