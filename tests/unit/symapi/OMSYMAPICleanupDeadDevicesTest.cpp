// cleanupDeadDevices runs the multipath tool from the configured directory
// (taken as one path, whatever it holds) or from PATH, without a shell, and
// runs the save even when the check fails.
#include "OMSYMAPIUtils.h"

#include "host/HostLog.h"
#include "host/OMPlatformInfo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace omsymapicleanup_dead_devices_test {

namespace fs = std::filesystem;

namespace {

// A recording powermt: appends "<program>|<args>" to "calls" next to it and
// fails the check.
void writeTool(const fs::path& dir) {
    fs::create_directories(dir);
    const fs::path tool = dir / "powermt";
    std::ofstream(tool) << "#!/bin/sh\n"
                           "d=$(dirname \"$0\")\n"
                           "echo \"$0|$*\" >> \"$d/calls\"\n"
                           "[ \"$1\" = check ] && { echo 'check refused' >&2; exit 3; }\n"
                           "exit 0\n";
    ::chmod(tool.c_str(), 0755);
}

std::string readCalls(const fs::path& dir) {
    std::ifstream in(dir / "calls");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class CleanupDeadDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        OMPlatformInfo::reset();
        root = fs::temp_directory_path() / ("om_powermt_" + std::to_string(::getpid()));
        fs::remove_all(root);
        const char* p = std::getenv("PATH");
        savedPath = p ? p : "";
    }
    void TearDown() override {
        ::setenv("PATH", savedPath.c_str(), 1);
        OMPlatformInfo::reset();
        fs::remove_all(root);
    }
    fs::path root;
    std::string savedPath;
};

TEST_F(CleanupDeadDevicesTest, ConfiguredDirectoryIsOneProgramPath) {
    const fs::path dir = root / "Power Path;touch pwned";
    writeTool(dir);
    OMPlatformInfo::setValue("EventManager", "POWERPATH_INSTALL_DIR", dir.string());
    OMSO::LogCapture cap;
    cleanupDeadDevices();
    const std::string prog = (dir / "powermt").string();
    EXPECT_EQ(prog + "|check force class=symm\n" + prog + "|save\n", readCalls(dir));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_TRUE(cap.contains("OMSYMAPIUtils::CleanupDeadDevices",
                             "Command: '" + prog + " check force class=symm' failed with error: '3:check refused"));
    EXPECT_FALSE(cap.contains("save' failed"));
}

TEST_F(CleanupDeadDevicesTest, AbsentOrEmptyDirectoryUsesPath) {
    for (bool setEmpty : {false, true}) {
        fs::remove_all(root);
        const fs::path dir = root / "bin";
        writeTool(dir);
        ::setenv("PATH", (dir.string() + ":" + savedPath).c_str(), 1);
        OMPlatformInfo::reset();
        if (setEmpty) OMPlatformInfo::setValue("EventManager", "POWERPATH_INSTALL_DIR", "");
        cleanupDeadDevices();
        const std::string calls = readCalls(dir);
        EXPECT_NE(std::string::npos, calls.find("|check force class=symm\n")) << calls;
        EXPECT_NE(std::string::npos, calls.find("|save\n")) << calls;
        EXPECT_EQ(std::string::npos, calls.find("//powermt")) << calls;
    }
}

TEST_F(CleanupDeadDevicesTest, MissingToolIsLoggedForBothCommands) {
    OMPlatformInfo::setValue("EventManager", "POWERPATH_INSTALL_DIR", (root / "nowhere").string());
    OMSO::LogCapture cap;
    cleanupDeadDevices();
    EXPECT_EQ(2u, cap.count("failed with error"));
}

}  // namespace

}  // namespace omsymapicleanup_dead_devices_test
