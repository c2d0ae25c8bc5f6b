// What every test of the real plug-in through snaphost needs: a temporary
// directory with a SYMAPI home holding the simulated library (its state under
// <home>/symsim), job files carrying the host configuration, the host log
// file the tests read, and snaphost and symsim run as processes of their own.
// The test program defines SNAPHOST_BIN, SYMSIM_BIN and OMSO_PLUGIN.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "HostProcesses.h"
#include "symsim/layout.h"

namespace omtest {

class PluginJobTest : public ::testing::Test {
protected:
    using json = nlohmann::json;

    explicit PluginJobTest(const std::string& prefix = "snaphost") : tmp_(prefix) {}

    void SetUp() override {
        ASSERT_FALSE(tmp_.path().empty()) << "no temporary directory";
        dir_ = tmp_.path();
        home_ = dir_ + "/symapi";
        symsim::installLibrary(home_, "libsymapi64.so");
        state_ = home_ + "/symsim";
        std::filesystem::create_directories(state_);
    }

    // The host configuration of a job: the SYMAPI home, virtual sleep, the
    // log file, the "~Hostmod" values and more "OMSOHost" values.
    virtual json HostConfig(const json& hostmod, const json& hostExtra) const {
        json omso = {{"VirtualSleep", 1}, {"LogFile", LogPath()}};
        for (auto it = hostExtra.begin(); it != hostExtra.end(); ++it) omso[it.key()] = it.value();
        return {{"EventManager", {{"SYMAPI_HOME_DIR", home_}, {"SYMAPI_LIB_NAME", "libsymapi64.so"}, {"dEVLOGDIR", dir_}}},
                {"OMSOHost", omso},
                {"~Hostmod", hostmod}};
    }
    // Writes a job file (a new one each call) and returns its path.
    std::string Job(const json& snapshots, const json& hostmod = json::object(), int jobId = 5,
                    const json& hostExtra = json::object()) {
        json job = {{"jobId", jobId}, {"hostConfigValues", HostConfig(hostmod, hostExtra)}, {"snapshots", snapshots}};
        const std::string path = dir_ + "/job" + std::to_string(++jobs_) + ".json";
        std::ofstream(path) << job.dump(2);
        return path;
    }

    // snaphost with the plug-in. Every failure status it reports carries a
    // text.
    Result Snaphost(const std::string& args) {
        Result r;
        r.rc = OmProcess::system(std::string(SNAPHOST_BIN) + " " + args + " --plugin " + OMSO_PLUGIN, r.out, r.err,
                                 120, false);
        EXPECT_EQ("", failuresWithoutText(r.out)) << args;
        return r;
    }
    // symsim on the library's state.
    Result Symsim(const std::string& args) { return run(SYMSIM_BIN, "--dir " + state_ + " " + args); }

    std::string LogPath() const { return dir_ + "/host.log"; }
    std::string Log() const {
        std::ifstream in(LogPath());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void ClearLog() const { std::ofstream(LogPath(), std::ios::trunc); }
    // How often the text stands in the log.
    std::size_t LogCount(const std::string& text) const {
        const std::string log = Log();
        std::size_t n = 0;
        for (std::size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
        return n;
    }

    std::string dir_, home_, state_;
    int jobs_ = 0;

private:
    TempDir tmp_;
};

}  // namespace omtest
