// The host layer in SAN mode on top of a presentation fixture: the device
// tree is fresh for each test, the host reads the fixture's simulated SAN,
// and a "snaphost" job file points a process of its own at the same SAN.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OMSYMAPIUtils.h"
#include "host/OMPlatformInfo.h"
#include "host/OmDeviceTree.h"

namespace accesstest {

template <class Base>
class SanHostTest : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        OmDeviceTree::reset();
        OMPlatformInfo::setValue("OMSOHost", "SanStateDir", this->m_sDir + "/state");
    }
    void TearDown() override {
        OmDeviceTree::reset();
        Base::TearDown();
    }

    std::vector<std::string> Devices() {
        std::vector<std::string> devices;
        EXPECT_TRUE(getDeviceList(this->m_pSnap.get(), &this->m_util, nullptr, devices));
        return devices;
    }

    // Writes the job file of "snaphost host <command>" on the same SAN and
    // returns its path, or "" when it cannot be written.
    std::string SanHostJob() {
        const std::string job = this->m_sDir + "/job.json";
        FILE* f = std::fopen(job.c_str(), "w");
        if (f == nullptr) return "";
        std::fprintf(f, R"({"hostConfigValues": {"OMSOHost": {"SanStateDir": "%s/state"}}, "snapshots": []})",
                     this->m_sDir.c_str());
        std::fclose(f);
        return job;
    }
};

}  // namespace accesstest
