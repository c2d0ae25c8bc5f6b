// "snaphost host" in SAN mode, as a user tries it when a mapped device does
// not show up: the SAN is changed with symsim, then snaphost (each command a
// process of its own) rescans and lists the host's devices.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/OmProcess.h"

namespace {

class TempDir {
public:
    TempDir() {
        std::string t = (std::filesystem::temp_directory_path() / "snaphost-san-XXXXXX").string();
        path_ = ::mkdtemp(&t[0]) ? t : "";
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string write(const std::string& name, const std::string& content) const {
        std::ofstream(path_ + "/" + name) << content;
        return path_ + "/" + name;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct Result {
    int rc;
    std::string out, err;
};

Result run(const std::string& program, const std::string& args) {
    Result r;
    r.rc = OmProcess::system(program + " " + args, r.out, r.err, 60, false);
    return r;
}

// One VMAX array whose view shows host_sg on FA 7/0 to the host's HBA port;
// `devices` are the storage group's members.
std::string scenario(const std::string& devices, const std::string& mode) {
    return R"({"mode": ")" + mode + R"(", "arrays": [{
      "symmId": "000197900123", "model": "VMAX-1SE", "microcode": "5876.229.145",
      "ports": [{"director": 7, "port": 0, "flags": 0, "ident": "FA-7E"}],
      "devices": [{"name": "0ABC"}, {"name": "0A5F"}],
      "storageGroups": [{"name": "host_sg", "devices": [)" + devices + R"(]}],
      "portGroups": [{"name": "host_pg", "ports": [{"director": 7, "port": 0, "dirType": 1}]}],
      "initiatorGroups": [{"name": "host_ig", "initiators": ["10000000c9a1b2c3", "10000000c9e5e5e1"]}],
      "maskingViews": [{"name": "host_mv", "storageGroup": "host_sg", "portGroup": "host_pg",
                        "initiatorGroup": "host_ig"}]}]
      )" + (mode == "replace" ? R"(, "host": {"hbas": [{"wwn": "20000000c9a1b2c3", "ports": ["10000000c9a1b2c3"]}],
                "esxServers": [{"id": "esx1", "initiator": "10000000c9e5e5e1"}]})" : "") + "}";
}

TEST(SnapHostSanMode, SymsimChangeThenRescanShowsTheNewNode) {
    TempDir dir;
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

TEST(SnapHostSanMode, JobListsAndSanStateDirTogetherAreAJobError) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() + "/san");
    const std::string job = dir.write("job.json", R"({"hostConfigValues": {"OMSOHost": {"SanStateDir": ")" + dir.path() +
                                                       R"(/san"}}, "host": {"devices": ["/dev/sdb"]}, "snapshots": []})");
    Result r = run(SNAPHOST_BIN, "host devices --job " + job);
    EXPECT_EQ(65, r.rc);
    EXPECT_NE(std::string::npos, r.err.find("SanStateDir")) << r.err;
}

}  // namespace
