// The clone lifecycle of N snapshots on one simulated VMAX array, as the
// demo runs it for two: N sources the backup host sees through a masking
// view, N free clone targets in the host device group, the host
// configuration (SAN mode, virtual sleep) and the job. Shared by the
// integration test of the calls per snapshot and by bench/lifecycle_bench.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace omtest {

inline const char* const kCloneArray = "000197900123";
inline const char* const kCloneGroup = "OM_Protection_Group";

// The workflows in lifecycle order: the step, its entry point and the status
// every snapshot reaches with it (-1: reconcile keeps the status before).
struct CloneStep {
    const char* step;
    const char* entry;
    int status;
};
inline const std::vector<CloneStep>& cloneSteps() {
    static const std::vector<CloneStep> steps = {
        {"prepare", "prepareDevices", 1}, {"snap", "snapDevices", 5},         {"map", "mapSnaps", 12},
        {"unmap", "unmapSnaps", 14},      {"revert", "revertSnaps", 22},      {"reconcile", "reconcileSnaps", -1},
        {"delete", "deleteSnaps", 20}};
    return steps;
}

// Device names: sources from 1000, targets from 4000 (hexadecimal).
inline std::string cloneDevice(int base, int i) {
    char b[16];
    std::snprintf(b, sizeof b, "%04X", static_cast<unsigned>(base + i) & 0xFFFFFu);
    return b;
}
inline std::string cloneSource(int i) { return cloneDevice(0x1000, i); }
inline std::string cloneTarget(int i) { return cloneDevice(0x4000, i); }

// The host's name of source i: /dev/sdb, /dev/sdc ... /dev/sdz, /dev/sdaa ...
inline std::string cloneSourcePath(int i) {
    std::string letters;
    for (int n = i + 1; n >= 0; n = n / 26 - 1) letters.insert(letters.begin(), static_cast<char>('a' + n % 26));
    return "/dev/sd" + letters;
}

inline nlohmann::json cloneScenario(int n) {
    using nlohmann::json;
    json devices = json::array(), members = json::array(), sources = json::array();
    for (int i = 0; i < n; ++i) {
        devices.push_back({{"name", cloneSource(i)},
                           {"config", 1},
                           {"cylinders", 1000},
                           {"paths", {{{"director", 7}, {"port", 0}, {"lun", i + 1}, {"pdev", cloneSourcePath(i)}}}}});
        sources.push_back(cloneSource(i));
    }
    for (int i = 0; i < n; ++i) {
        devices.push_back({{"name", cloneTarget(i)}, {"config", 36}, {"cylinders", 1000}});
        members.push_back({{"device", cloneTarget(i)}, {"kind", "TGT"}});
    }
    json array = {
        {"symmId", kCloneArray},
        {"model", "VMAX-1SE"},
        {"microcode", "5876.229.145"},
        {"ports", {{{"director", 7}, {"port", 0}, {"flags", 0}, {"dirType", 1}, {"ident", "FA-7E"}}}},
        {"devices", devices},
        {"deviceGroups", {{{"name", kCloneGroup}, {"type", 4}, {"members", members}}}},
        {"storageGroups", {{{"name", "backup_host_sg"}, {"devices", sources}}}},
        {"portGroups", {{{"name", "backup_host_pg"}, {"ports", {{{"director", 7}, {"port", 0}, {"dirType", 1}}}}}}},
        {"initiatorGroups", {{{"name", "backup_host_ig"}, {"initiators", {"10000000c9a1b2c3"}}}}},
        {"maskingViews",
         {{{"name", "backup_host_mv"},
           {"storageGroup", "backup_host_sg"},
           {"portGroup", "backup_host_pg"},
           {"initiatorGroup", "backup_host_ig"}}}}};
    return {{"mode", "replace"},
            {"arrays", {array}},
            {"host", {{"hbas", {{{"wwn", "20000000c9a1b2c3"}, {"ports", {"10000000c9a1b2c3"}}}}}}}};
}

// The host configuration: SYMAPI home (library in shlib/, SAN state in
// symsim/), host log and catalogue in `work`, SAN mode, virtual sleep, and
// the host log level ("detail" or "production").
inline std::string cloneHostIni(const std::string& work, const std::string& home, const std::string& logLevel) {
    return "[EventManager]\nSYMAPI_HOME_DIR = " + home + "\nSYMAPI_LIB_NAME = libsymapi64.so\ndEVLOGDIR = " + work +
           "\n\n[OMSOHost]\nLogFile = " + work + "/host.log\nSnapCatalog = " + work +
           "/snapcatalog.db\nSanStateDir = " + home + "/symsim\nVirtualSleep = 1\nLogLevel = " + logLevel + "\n";
}

// The job: N clone snapshots of the sources, the array reached over SMI-S at
// the loopback port with the user and password given.
inline nlohmann::json cloneJob(int n, const std::string& hostIni, int smisPort, const std::string& user,
                               const std::string& password) {
    using nlohmann::json;
    const std::string info = std::string("{arrayId:") + kCloneArray + ",engineId:28,hostName:127.0.0.1,hostUserName:" +
                             user + ",hostPassword:" + password + "}";
    json snaps = json::array();
    for (int i = 0; i < n; ++i)
        snaps.push_back({{"name", "clone" + std::to_string(i)},
                         {"sourcePath", cloneSourcePath(i)},
                         {"engineType", 28},
                         {"controlHostId", 1},
                         {"smSnapId", 11 + i},
                         {"intValues", {{"33", 1}}},
                         {"snapConfig",
                          {{"SMCONFIG_NAME_HOST_DEVICE_GROUP", kCloneGroup},
                           {"SMCONFIG_NAME_SMIS_SERVER_PORT", smisPort}}},
                         {"arrays", {{kCloneArray, info}}}});
    return {{"hostConfig", hostIni}, {"jobId", 36}, {"snapshots", snaps}};
}

}  // namespace omtest
