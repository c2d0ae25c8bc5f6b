// symsim visible, locks and unlock from the command line.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "../symsim/test_support.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace cli_test {

using nlohmann::json;

namespace {

using symsim_test::Result;

// The arguments go through a shell, so paths in them must already be quoted. Standard error is
// merged into the output, so a test that parses JSON also relies on the tool printing nothing
// else.
Result run(const std::string& args) { return symsim_test::runTool(SYMSIM_TOOL, args); }

// A DMX array with an access-controlled and an open port, a VMAX array with
// a direct and a cascaded view, and a device that has left its group.
const char* kScenario = R"({
  "arrays": [
    {"symmId": "000190300789", "model": "DMX3-24",
     "ports": [{"director": 3, "port": 0, "flags": 256}, {"director": 4, "port": 0, "flags": 0}],
     "devices": [{"name": "01A3", "paths": [{"director": 3, "port": 0, "lun": 0}]},
                 {"name": "01A4", "paths": [{"director": 3, "port": 0, "lun": 1}]},
                 {"name": "01A5", "paths": [{"director": 4, "port": 0, "lun": 2}]}],
     "masking": [{"device": "01A3", "director": 3, "port": 0, "wwn": "10000000c9a1b2c1"}],
     "loginHistory": [{"director": 4, "port": 0, "flags": 7, "wwn": "10000000c9a1b2c2"}],
     "deviceLocks": [{"device": "01A3", "lockId": 7}]},
    {"symmId": "000197900123", "model": "VMAX-1SE",
     "ports": [{"director": 7, "port": 0, "flags": 0}],
     "devices": [{"name": "0ABC"}, {"name": "0ABD"},
                 {"name": "0ABE", "paths": [{"director": 7, "port": 0, "lun": 9}]}],
     "loginHistory": [{"director": 7, "port": 0, "flags": 7, "wwn": "10000000c9a1b2c2"}],
     "storageGroups": [{"name": "sg1", "devices": ["0ABC"]}, {"name": "sg2", "devices": ["0ABD"]}],
     "portGroups": [{"name": "pg", "ports": [{"director": 7, "port": 0}]}],
     "initiatorGroups": [{"name": "ig", "initiators": ["10000000c9a1b2c3"]},
                         {"name": "cluster", "childGroups": ["ig"]},
                         {"name": "ig4", "initiators": ["10000000c9a1b2c4"]}],
     "maskingViews": [{"name": "direct", "storageGroup": "sg1", "portGroup": "pg", "initiatorGroup": "ig4"},
                      {"name": "cascaded", "storageGroup": "sg2", "portGroup": "pg", "initiatorGroup": "cluster"}]}
  ],
  "host": {"hbas": [{"wwn": "20000000c9a1b2c1", "ports": ["10000000c9a1b2c1"]},
                    {"wwn": "10000000c9a1b2c3"}]}
})";

// Gives each test a temporary directory holding the scenario file and a state directory. Each sim
// call is a new process, so what one command changes reaches the next only through that state
// directory.
class SymsimPresentationCli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "symsim-cli-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, which is why it gets the
    // string's own buffer and dir_ is copied afterwards.
    ASSERT_NE(nullptr, ::mkdtemp(tmpl.data()));
    dir_ = tmpl;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tool reads it.
    std::ofstream(dir_ + "/scenario.json") << kScenario;
    Result r = sim("seed '" + dir_ + "/scenario.json'");
    ASSERT_EQ(0, r.status) << r.out;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    // A failed removal is ignored and does not fail the test.
    if (std::system(cmd.c_str()) != 0) {
    }
  }
  // Puts the state directory ahead of the command, so sim("locks") runs the tool with --dir
  // '<dir_>/state' locks.
  Result sim(const std::string& args) { return run("--dir '" + dir_ + "/state' " + args); }
  std::string dir_;
};

// Flattens each row to one string, such as "001A5 4/0 L2 open port". The rows keep their order, so
// comparing the result also checks the order of the report.
std::vector<std::string> rowTexts(const json& report) {
  std::vector<std::string> out;
  for (const auto& r : report["rows"])
    out.push_back(r["device"].get<std::string>() + " " + std::to_string(r["director"].get<int>()) +
                  "/" + std::to_string(r["port"].get<int>()) + " L" +
                  std::to_string(r["lun"].get<int>()) + " " + r["via"].get<std::string>());
  return out;
}

// On port 3/0 both 01A3 and 01A4 have a path, but only 01A3 has a masking record, so one row is
// expected. The initiator ending in c2 is logged in at 4/0 and 7/0, yet only the DMX port shows it
// a device. The two views share port 7/0, with 0ABC expected at LUN 0 and 0ABD at LUN 1.
TEST_F(SymsimPresentationCli, VisibleFollowsEachRule) {
  struct Case {
    const char* what;
    const char* wwns;
    std::vector<std::string> rows;
  } cases[] = {
      {"ACL port: only the device with a masking record", "10000000c9a1b2c1",
       {"001A3 3/0 L0 masking"}},
      {"open DMX port with a login; a VMAX port is never open", "10000000c9a1b2c2",
       {"001A5 4/0 L2 open port"}},
      {"open port without a login", "10000000c9a1b2c9", {}},
      {"a view through a direct initiator group, at the group LUN", "10:00:00:00:C9:A1:B2:C4",
       {"00ABC 7/0 L0 view"}},
      {"a view through a cascaded initiator group; 0ABE left its group", "10000000c9a1b2c3",
       {"00ABD 7/0 L1 view"}},
  };
  for (const auto& c : cases) {
    Result r = sim(std::string("visible --json ") + c.wwns);
    // Stops before the parse, since the output of a failed run need not be JSON.
    ASSERT_EQ(0, r.status) << c.what << ": " << r.out;
    EXPECT_EQ(c.rows, rowTexts(json::parse(r.out))) << c.what;
  }

  // Without WWNs: the host's HBA ports, and an HBA without ports for itself.
  Result r = sim("visible");
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("ARRAY")) << r.out;
  // The match includes the column spacing, so a change of the table's widths breaks it.
  EXPECT_NE(std::string::npos, r.out.find("000190300789  001A3   3     0     0     masking"))
      << r.out;
  // This row comes from the HBA listed without ports, whose own WWN is in the child group of the
  // cascaded view.
  EXPECT_NE(std::string::npos, r.out.find("000197900123  00ABD   7     0     1     view"))
      << r.out;
  // 0ABE has a path on 7/0 at LUN 9 but is in no storage group, so it must stay hidden.
  EXPECT_EQ(std::string::npos, r.out.find("00ABE")) << r.out;

  // Seeing nothing is a success with a message, while a malformed WWN below exits with 1.
  r = sim("visible 10000000c9a1b2c9");
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("no device is visible to 10000000c9a1b2c9")) << r.out;
  EXPECT_EQ(1, sim("visible not-a-wwn").status);
}

TEST_F(SymsimPresentationCli, LocksAndUnlock) {
  Result r = sim("locks 000190300789");
  ASSERT_EQ(0, r.status) << r.out;
  // The scenario's 01A3 is reported with five digits.
  EXPECT_EQ(json::parse(R"([{"device": "001A3", "lockId": 7}])"), json::parse(r.out));
  // The device may be given in lower case and without leading zeros.
  r = sim("unlock 000190300789 1a3");
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("unlocked device 001A3 of 000190300789")) << r.out;
  EXPECT_EQ(json::array(), json::parse(sim("locks 000190300789").out));

  // Relies on the unlock above having removed the lock, so the same command is now refused.
  EXPECT_EQ(1, sim("unlock 000190300789 1a3").status) << "not locked";
  EXPECT_EQ(1, sim("unlock 000190300789 0FFF").status) << "no such device";
  EXPECT_EQ(1, sim("locks 000000000000").status) << "no such array";
  // A missing argument exits with 2, as opposed to 1 for a well-formed request that is refused.
  EXPECT_EQ(2, sim("unlock 000190300789").status);
  EXPECT_EQ(2, sim("locks").status);
}

}  // namespace

}  // namespace cli_test
