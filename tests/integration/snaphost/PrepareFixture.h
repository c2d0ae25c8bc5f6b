// A seeded simulated SAN for the plug-in's workflows run through snaphost:
// a SYMAPI home with the simulated library (its state under <home>/symsim),
// the host reading the same SAN (SanStateDir), one snapshot catalogue, the
// host log file the tests read, and the virtual clock.
//
// The array kArray holds sources 0100 (/dev/sdb) and 0101 (/dev/sdc) and, in
// the host device group OM_Protection_Group, free targets: 0200, 0201
// (configuration 36), 0300, 0301 (BCV), 0400, 0401 (virtual devices).
// Selection takes the BCVs for clone, mirror and VP snap, the virtual
// devices for snap.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/OmProcess.h"
#include "host/SnapCatalog.h"
#include "symsim/layout.h"

namespace preparetest {

using nlohmann::json;

inline const std::string kArray = "000190101234";
inline const std::string kOtherArray = "000190105678";
inline const char* const kGroup = "OM_Protection_Group";
// The SMI-S password of the array information: never in any log.
inline const std::string kPassword = "Pw%s%nX9";

struct Result {
    int rc;
    std::string out, err;
};

class SanJobTest : public ::testing::Test {
public:
    static json Device(const std::string& name, int config, const std::string& pdev = "") {
        json d = {{"name", name}, {"config", config}, {"cylinders", 1000}};
        if (!pdev.empty()) d["paths"] = json::array({{{"director", 7}, {"port", 0}, {"lun", 1}, {"pdev", pdev}}});
        return d;
    }
    static json Member(const std::string& device, const std::string& kind) {
        return {{"device", device}, {"kind", kind}};
    }
    // The array with its sources and targets; more devices and members may
    // be added before seeding.
    static json Array(const std::string& symmId = kArray) {
        return {{"symmId", symmId},
                {"model", "VMAX-1SE"},
                {"microcode", "5876.229.145"},
                {"ports", json::array({{{"director", 7}, {"port", 0}, {"flags", 256}, {"dirType", 1}}})},
                {"devices",
                 {Device("0100", 1, "/dev/sdb"), Device("0101", 1, "/dev/sdc"), Device("0200", 36),
                  Device("0201", 36), Device("0300", 12), Device("0301", 12), Device("0400", 21),
                  Device("0401", 21)}},
                {"deviceGroups",
                 {{{"name", kGroup},
                   {"type", 4},
                   {"members", {Member("0200", "TGT"), Member("0201", "TGT"), Member("0300", "BCV"),
                                Member("0301", "BCV"), Member("0400", "VDEV"), Member("0401", "VDEV")}}}}}};
    }
    // A descriptor of the job file: a source of kArray's engine.
    static json Snapshot(const std::string& name, const std::string& path, int engineId = 28, int snapId = 11) {
        const std::string info = "{arrayId:" + kArray + ",engineId:" + std::to_string(engineId) +
                                 ",hostName:smis1,hostUserName:admin,hostPassword:" + kPassword + "}";
        const std::string other = "{arrayId:" + kOtherArray + ",engineId:" + std::to_string(engineId) + "}";
        return {{"name", name},
                {"sourcePath", path},
                {"engineType", engineId},
                {"controlHostId", 1},
                {"smSnapId", snapId},
                {"intValues", {{"33", 1}}},
                {"snapConfig", {{"SMCONFIG_NAME_HOST_DEVICE_GROUP", kGroup}}},
                {"arrays", {{kArray, info}, {kOtherArray, other}}}};
    }

protected:
    void SetUp() override {
        std::string t = (std::filesystem::temp_directory_path() / "snaphost-prep-XXXXXX").string();
        ASSERT_NE(nullptr, ::mkdtemp(&t[0]));
        dir_ = t;
        home_ = dir_ + "/symapi";
        symsim::installLibrary(home_, "libsymapi64.so");
        state_ = home_ + "/symsim";
        std::filesystem::create_directories(state_);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    void Seed(const json& arrays, const json& host = json::object()) {
        json scenario = {{"mode", "replace"}, {"arrays", arrays}};
        if (!host.empty()) scenario["host"] = host;
        const std::string seed = dir_ + "/seed.json";
        std::ofstream(seed) << scenario.dump();
        const Result r = Symsim("seed " + seed);
        ASSERT_EQ(0, r.rc) << r.out << r.err;
    }
    Result Symsim(const std::string& args) {
        Result r;
        r.rc = OmProcess::system(std::string(SYMSIM_BIN) + " --dir " + state_ + " " + args, r.out, r.err, 60, false);
        return r;
    }

    // The descriptor with fields changed (null removes a field).
    static json With(json snapshot, const json& patch) {
        snapshot.merge_patch(patch);
        return snapshot;
    }
    json HostConfig(const json& hostmod, const json& hostExtra) const {
        json omso = {{"VirtualSleep", 1}, {"LogFile", LogPath()}, {"SanStateDir", state_}, {"SnapCatalog", CatalogPath()}};
        for (auto it = hostExtra.begin(); it != hostExtra.end(); ++it) omso[it.key()] = it.value();
        return {{"EventManager", {{"SYMAPI_HOME_DIR", home_}, {"SYMAPI_LIB_NAME", "libsymapi64.so"}, {"dEVLOGDIR", dir_}}},
                {"OMSOHost", omso},
                {"~Hostmod", hostmod}};
    }
    // Writes a job file and returns its path; its state file is beside it.
    std::string Job(const json& snapshots, const json& hostmod = json::object(), int jobId = 5,
                    const json& hostExtra = json::object()) {
        json job = {{"jobId", jobId}, {"hostConfigValues", HostConfig(hostmod, hostExtra)}, {"snapshots", snapshots}};
        const std::string path = dir_ + "/job" + std::to_string(++jobs_) + ".json";
        std::ofstream(path) << job.dump(2);
        return path;
    }
    // snaphost with the plug-in; "run" answers are JSON (--json).
    Result Snaphost(const std::string& args) {
        Result r;
        r.rc = OmProcess::system(std::string(SNAPHOST_BIN) + " " + args + " --plugin " + OMSO_PLUGIN, r.out, r.err,
                                 120, false);
        return r;
    }
    // Runs an entry point on the job; the descriptors as snaphost reports them.
    json RunEntry(const std::string& entry, const std::string& job, int& rc, const std::string& extra = "") {
        const Result r = Snaphost("run " + entry + " --json --job " + job + " " + extra);
        rc = r.rc;
        json j = json::parse(r.out, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << r.out << r.err;
        return j.is_discarded() ? json::array() : j["snapshots"];
    }

    std::string LogPath() const { return dir_ + "/host.log"; }
    std::string CatalogPath() const { return dir_ + "/catalog.db"; }
    std::string Log() const {
        std::ifstream in(LogPath());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void ClearLog() const { std::ofstream(LogPath(), std::ios::trunc); }
    std::size_t LogCount(const std::string& text) const {
        const std::string log = Log();
        std::size_t n = 0;
        for (std::size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
        return n;
    }
    OMSO::SnapCatalog Catalog() const { return OMSO::SnapCatalog(CatalogPath()); }

    // The simulated library's journal, and the functions called in it.
    std::vector<json> Journal() {
        std::vector<json> out;
        const Result r = Symsim("journal");
        std::istringstream lines(r.out);
        std::string line;
        while (std::getline(lines, line))
            if (!line.empty()) out.push_back(json::parse(line, nullptr, false));
        return out;
    }
    std::size_t Calls(const std::string& fn) {
        std::size_t n = 0;
        for (const auto& l : Journal())
            if (l.is_object() && l.value("fn", "").find(fn) != std::string::npos) ++n;
        return n;
    }
    // "kind source -> target state N" lines of the array's copy sessions.
    std::string Pairs(const std::string& array = kArray) { return Symsim("pairs " + array).out; }

    std::string dir_, home_, state_;
    int jobs_ = 0;
};

}  // namespace preparetest
