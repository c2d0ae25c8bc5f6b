// Shared pieces of the array-interface tests on a simulated SAN: a scratch
// directory, the two-array SAN the mapping tests seed, and a fixture base
// that seeds a store under <dir>/state and loads a provider with the smis-sim
// fixture files, with the host settings cleared and the host sleep virtual.
#pragma once

#include "TempDir.h"
#include <smissim/Fixtures.h>
#include <smissim/Provider.h>

#include <simarray/control.h>
#include <simarray/store.h>

#include <host/LuUtils.h>
#include <host/OMPlatformInfo.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace arrayapitest {

// Two VMAX arrays: A (000197800123) with MV1 joining SG1 (0ABCD) and IG1 (the
// HBA 10000000c9a1b2c3) and 0ABCE in no group; B (000197800456) with MVB
// joining SGB (0BCD0) and IG2 (the same HBA).
constexpr const char* kTwoArraySan = R"({"arrays": [
  {"symmId": "000197800123", "model": "VMAX-1SE",
   "ports": [{"director": 7, "port": 0, "ident": "FA-7E"}],
   "devices": [{"name": "0ABCD"}, {"name": "0ABCE"}],
   "storageGroups": [{"name": "SG1", "devices": ["0ABCD"]}],
   "portGroups": [{"name": "PG1", "ports": [{"director": 7, "port": 0}]}],
   "initiatorGroups": [{"name": "IG1", "initiators": ["10000000c9a1b2c3"]}],
   "maskingViews": [{"name": "MV1", "storageGroup": "SG1", "portGroup": "PG1", "initiatorGroup": "IG1"}]},
  {"symmId": "000197800456", "model": "VMAX-1SE",
   "ports": [{"director": 8, "port": 0, "ident": "FA-8E"}],
   "devices": [{"name": "0BCD0"}],
   "storageGroups": [{"name": "SGB", "devices": ["0BCD0"]}],
   "portGroups": [{"name": "PGB", "ports": [{"director": 8, "port": 0}]}],
   "initiatorGroups": [{"name": "IG2", "initiators": ["10000000c9a1b2c3"]}],
   "maskingViews": [{"name": "MVB", "storageGroup": "SGB", "portGroup": "PGB", "initiatorGroup": "IG2"}]}]})";

using omtest::TempDir;

class SeededSanTest : public ::testing::Test {
protected:
    explicit SeededSanTest(const std::string& prefix) : dir(prefix) {}

    // Clears the host settings, makes the host sleep virtual, seeds the store
    // with the scenario and loads a fresh provider with the fixture files.
    void seedSan(const nlohmann::json& scenario) {
        OMPlatformInfo::reset();
        OMSO::HostSleep::setVirtual(true);
        OMSO::HostSleep::reset();
        store = std::make_unique<simarray::Store>(dir.file("state"));
        simarray::Controller(*store).seed(scenario);
        provider = std::make_shared<smissim::Provider>();
        smissim::loadFixtureDir(*provider, SMIS_FIXTURES_DIR);
    }

    // Puts the host settings and sleep back as they were.
    void restoreHost() {
        OMSO::HostSleep::clearOverride();
        OMPlatformInfo::reset();
    }

    TempDir dir;
    std::unique_ptr<simarray::Store> store;
    std::shared_ptr<smissim::Provider> provider;
};

}  // namespace arrayapitest
