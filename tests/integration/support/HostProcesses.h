// Helpers of the integration tests that drive the project's programs as a
// host does: each command a process of its own, files in a temporary
// directory, the simulated SAN seeded through symsim.
#pragma once

#include <string>
#include <vector>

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
