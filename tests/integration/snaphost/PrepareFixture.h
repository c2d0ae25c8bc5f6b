// A seeded simulated SAN for the plug-in's workflows run through snaphost
// (PluginJobFixture.h): the host reading the library's SAN (SanStateDir) and
// one snapshot catalogue.
//
// The array kArray holds sources 0100 (/dev/sdb) and 0101 (/dev/sdc) and, in
// the host device group OM_Protection_Group, free targets: 0200, 0201
// (configuration 36), 0300, 0301 (BCV), 0400, 0401 (virtual devices).
// Selection takes the BCVs for clone, mirror and VP snap, the virtual
// devices for snap.
#pragma once

#include <string>
#include <vector>

#include "PluginJobFixture.h"
#include "host/SnapCatalog.h"

namespace preparetest {

using nlohmann::json;

inline const std::string kArray = "000190101234";
inline const std::string kOtherArray = "000190105678";
inline const char* const kGroup = "OM_Protection_Group";
// The SMI-S password of the array information: never in any log.
inline const std::string kPassword = "Pw%s%nX9";

using omtest::Result;

class SanJobTest : public omtest::PluginJobTest {
public:
    SanJobTest() : PluginJobTest("snaphost-prep") {}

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
    void Seed(const json& arrays, const json& host = json::object()) {
        json scenario = {{"mode", "replace"}, {"arrays", arrays}};
        if (!host.empty()) scenario["host"] = host;
        const std::string seed = dir_ + "/seed.json";
        std::ofstream(seed) << scenario.dump();
        const Result r = Symsim("seed " + seed);
        ASSERT_EQ(0, r.rc) << r.out << r.err;
    }
    // The descriptor with fields changed (null removes a field).
    static json With(json snapshot, const json& patch) {
        snapshot.merge_patch(patch);
        return snapshot;
    }
    // The host configuration reads the library's SAN and keeps one snapshot
    // catalogue, unless hostExtra says otherwise.
    json HostConfig(const json& hostmod, const json& hostExtra) const override {
        json omso = {{"SanStateDir", state_}, {"SnapCatalog", CatalogPath()}};
        for (auto it = hostExtra.begin(); it != hostExtra.end(); ++it) omso[it.key()] = it.value();
        return PluginJobTest::HostConfig(hostmod, omso);
    }
    // Runs an entry point on the job; the descriptors as snaphost reports them
    // (its standard error to `err` when given).
    json RunEntry(const std::string& entry, const std::string& job, int& rc, const std::string& extra = "",
                  std::string* err = nullptr) {
        const Result r = Snaphost("run " + entry + " --json --job " + job + " " + extra);
        rc = r.rc;
        if (err != nullptr) *err = r.err;
        json j = json::parse(r.out, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << r.out << r.err;
        return j.is_discarded() ? json::array() : j["snapshots"];
    }

    std::string CatalogPath() const { return dir_ + "/catalog.db"; }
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
};

}  // namespace preparetest
