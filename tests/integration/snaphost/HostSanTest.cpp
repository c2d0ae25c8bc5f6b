// "snaphost host" in SAN mode, as a user tries it when a mapped device does
// not show up: the SAN is changed with symsim, then snaphost (each command a
// process of its own) rescans and lists the host's devices.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "HostProcesses.h"

namespace {

using omtest::Result;
using omtest::run;

// The host's view shows `devices` of the array's 0ABC and 0A5F.
std::string scenario(const std::string& devices, const std::string& mode) {
    return omtest::viewScenario(R"({"name": "0ABC"}, {"name": "0A5F"})", devices, mode);
}

TEST(SnapHostSanMode, SymsimChangeThenRescanShowsTheNewNode) {
    omtest::TempDir dir("snaphost-san");
    const std::string state = dir.path() + "/san";
    const std::string symsim = std::string(SYMSIM_BIN) + " --dir " + state;
    ASSERT_EQ(0, run(symsim, "seed " + dir.write("seed.json", scenario(R"("0ABC")", "replace"))).rc);
    const std::string job = dir.write("job.json", R"({"hostConfigValues": {"OMSOHost": {"SanStateDir": ")" + state +
                                                       R"("}}, "snapshots": []})");

    Result r = run(SNAPHOST_BIN, "host devices --job " + job);
    ASSERT_EQ(0, r.rc) << r.err;
    EXPECT_EQ("no devices\n", r.out);
    ASSERT_EQ(0, run(SNAPHOST_BIN, "host rescan --job " + job).rc);
    r = run(SNAPHOST_BIN, "host devices --job " + job);
    EXPECT_NE(std::string::npos, r.out.find("/dev/simsd0  vendor=EMC product=SYMMETRIX array=000197900123 device=ABC"))
        << r.out;

    // The array administrator adds a device to the host's storage group.
    ASSERT_EQ(0, run(symsim, "seed " + dir.write("add.json", scenario(R"("0ABC", "0A5F")", "merge"))).rc);
    r = run(SNAPHOST_BIN, "host devices --job " + job);
    EXPECT_EQ(std::string::npos, r.out.find("/dev/simsd1")) << "no node before the rescan";
    ASSERT_EQ(0, run(SNAPHOST_BIN, "host rescan --job " + job).rc);
    r = run(SNAPHOST_BIN, "host devices --job " + job);
    EXPECT_NE(std::string::npos, r.out.find("/dev/simsd1  vendor=EMC product=SYMMETRIX array=000197900123 device=A5F"))
        << r.out;

    // The ESX server: its initiator, and its list after its own rescan.
    r = run(SNAPHOST_BIN, "host initiators --esx esx1 --job " + job);
    EXPECT_EQ("10000000c9e5e5e1  ESX\n", r.out);
    ASSERT_EQ(0, run(SNAPHOST_BIN, "host rescan --esx esx1 --job " + job).rc);
    r = run(SNAPHOST_BIN, "host devices --esx esx1 --job " + job);
    EXPECT_NE(std::string::npos, r.out.find("array=000197900123 device=A5F lunuuid-array=000197900123")) << r.out;
}

// An ESX server the SAN does not know: each command says which and why.
TEST(SnapHostSanMode, AnUnknownEsxServerIsNamedWithTheReason) {
    omtest::TempDir dir("snaphost-san");
    const std::string state = dir.path() + "/san";
    ASSERT_EQ(0, run(std::string(SYMSIM_BIN) + " --dir " + state,
                     "seed " + dir.write("seed.json", scenario(R"("0ABC")", "replace")))
                     .rc);
    const std::string job = dir.write("job.json", R"({"hostConfigValues": {"OMSOHost": {"SanStateDir": ")" + state +
                                                       R"("}}, "snapshots": []})");
    struct Case {
        const char* action;
        const char* err;
    } cases[] = {
        {"devices", "snaphost: the host utility could not give the device list of ESX server esx9: no ESX server esx9\n"},
        {"rescan", "snaphost: the rescan of ESX server esx9 failed: no ESX server esx9\n"},
        {"initiators", "snaphost: no initiator for ESX server esx9: no ESX server esx9\n"},
    };
    for (const auto& c : cases) {
        Result r = run(SNAPHOST_BIN, std::string("host ") + c.action + " --esx esx9 --job " + job);
        EXPECT_EQ(1, r.rc) << c.action;
        EXPECT_EQ(c.err, r.err) << c.action;
    }
}

TEST(SnapHostSanMode, JobListsAndSanStateDirTogetherAreAJobError) {
    omtest::TempDir dir("snaphost-san");
    std::filesystem::create_directory(dir.path() + "/san");
    const std::string job = dir.write("job.json", R"({"hostConfigValues": {"OMSOHost": {"SanStateDir": ")" + dir.path() +
                                                       R"(/san"}}, "host": {"devices": ["/dev/sdb"]}, "snapshots": []})");
    Result r = run(SNAPHOST_BIN, "host devices --job " + job);
    EXPECT_EQ(65, r.rc);
    EXPECT_NE(std::string::npos, r.err.find("SanStateDir")) << r.err;
}

}  // namespace
