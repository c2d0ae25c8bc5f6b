// symsim from the command line on a fresh state directory.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace cli_test {

namespace {

using symsim_test::Result;

// Runs the tool without a state directory. The arguments are one string, so callers put their own
// quotes round paths.
Result run(const std::string& args) { return symsim_test::runTool(SYMSIM_TOOL, args); }

// Each test gets a temporary directory of its own. The simulated SAN goes in its "state"
// subdirectory, which SetUp leaves unmade so that the tool has to create it; scenario files that a
// test writes lie beside it.
class SymsimCli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "symsim-cli-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so tmpl is the real path when it is copied to
    // dir_.
    ASSERT_NE(nullptr, ::mkdtemp(tmpl.data()));
    dir_ = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    // The result is looked at but not acted on: a failed removal does not fail the test.
    if (std::system(cmd.c_str()) != 0) {
    }
  }
  // --dir is an option of the program, so it stands before the subcommand. Tests that need another
  // directory, or none, call run instead.
  Result sim(const std::string& args) { return run("--dir '" + dir_ + "/state' " + args); }
  std::string dir_;
};

TEST_F(SymsimCli, SeedShowFaultAndJournalWorkOnAFreshDirectory) {
  Result r = sim(std::string("seed '") + SYMSIM_EXAMPLE_SCENARIO + "'");
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("seeded 3 array(s)"));

  r = sim("show");
  ASSERT_EQ(0, r.status) << r.out;
  auto summary = nlohmann::json::parse(r.out);
  EXPECT_EQ(3u, summary["arrays"].size());

  // A device may be given in lower case and without its leading zero: 0abc is answered as 00ABC,
  // the five-digit name.
  r = sim("show 000197900123 0abc");
  ASSERT_EQ(0, r.status) << r.out;
  auto dev = nlohmann::json::parse(r.out);
  EXPECT_EQ("00ABC", dev["name"]);
  EXPECT_EQ("prod_dg", dev["deviceGroup"]);
  // The second argument of show also takes the name of a masking view.
  r = sim("show 000197900123 host1_mv");
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_EQ("host1_sg", nlohmann::json::parse(r.out)["maskingView"]["storageGroup"]);

  // The filter is stored under the device's full name, so 0abc is listed as 00ABC below.
  r = sim("fault SymShow 4711 --skip 1 --count 2 --device 0abc");
  ASSERT_EQ(0, r.status) << r.out;
  r = sim("fault list");
  ASSERT_EQ(0, r.status) << r.out;
  auto faults = nlohmann::json::parse(r.out);
  ASSERT_EQ(1u, faults.size());
  EXPECT_EQ(1, faults[0]["skip"]);
  EXPECT_EQ(2, faults[0]["count"]);
  EXPECT_EQ("00ABC", faults[0]["device"]);
  ASSERT_EQ(0, sim("fault clear").status);
  EXPECT_EQ("[]\n", sim("fault list").out);

  ASSERT_EQ(0, sim("hold-lock 3").status);
  r = sim("journal");
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_EQ("", r.out) << "no library call was made";
  ASSERT_EQ(0, sim("journal --clear").status);
  // After a reset the SAN still exists but holds no arrays, so show succeeds with an empty list. A
  // directory without a SAN is an error instead, as the next test checks.
  ASSERT_EQ(0, sim("reset").status);
  EXPECT_EQ(0u, nlohmann::json::parse(sim("show").out)["arrays"].size());
}

TEST_F(SymsimCli, BadInputGivesClearErrors) {
  ASSERT_EQ(0, sim("reset").status);  // a SAN to refuse things on
  // A SAN directory that is not there is made by seed (and reset) only.
  const std::string none = "--dir '" + dir_ + "/none' ";
  // A scenario whose fault is inside: said with its file.
  const std::string list = dir_ + "/list.json";
  // The unnamed stream is closed at the end of the statement, so the text is on disk before the
  // tool reads the file. The content is valid JSON but an array, where a scenario must be an
  // object.
  std::ofstream(list) << "[1]";
  // Status 2 stands for a command line that cannot be understood, such as a missing argument, an
  // unknown option or a malformed number. Status 1 is for a well-formed command that is refused
  // when it runs, such as an unknown array or an unreadable file. The message is a part of the
  // expected output.
  struct Case {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {none + "show", 1, "no simulated SAN in"},
      {none + "show 000197900123", 1, "no simulated SAN in"},
      {none + "journal", 1, "no simulated SAN in"},
      {none + "fault list", 1, "no simulated SAN in"},
      {none + "visible", 1, "no simulated SAN in"},
      {none + "pairs 000197900123", 1, "no simulated SAN in"},
      {none + "hold-lock 1", 1, "no simulated SAN in"},
      {"", 2, "usage"},
      {"frobnicate", 2, "unknown command"},
      {"seed", 2, "one scenario file"},
      {"seed /nonexistent/x.json", 1, "cannot read scenario file"},
      {"seed " + list, 1, "scenario file '" + list + "': scenario must be a JSON object"},
      {"show 999999999999", 1, "no array"},
      {"fault SymShow", 2, "function name and a code"},
      {"fault SymShow abc", 2, "code must be a number"},
      {"fault SymShow 5 --count 0", 2, "--count must be a number from 1"},
      {"fault SymShow 5 --bogus 1", 2, "unknown option '--bogus' (symsim fault --help lists its options)"},
      {"fault NotAFunction 5", 1, "not a SYMAPI function name"},
      {"hold-lock -2", 2, "attempts must be a number"},
      {"journal --last", 2, "--last"},
      {"journal --last 0", 2, "--last must be a number from 1"},
      {"journal --bogus", 2, "unknown option '--bogus' (symsim journal --help lists its options)"},
      {"--dri x pairs 1", 2, "unknown option '--dri' (symsim --help lists its options)"},
      {"reset now", 2, "reset takes no arguments"},
      {"show 000197900123 0abc extra", 2, "at most an array"},
      {"--dir", 2, "--dir"},
  };
  for (const auto& c : cases) {
    // Rows that are empty or start with a dash are complete command lines, some with their own
    // --dir, so they run as they stand. The others get this test's state directory in front.
    Result r = c.args.empty() || c.args[0] == '-' ? run(c.args) : sim(c.args);
    EXPECT_EQ(c.status, r.status) << c.args << ": " << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.message)) << c.args << ": " << r.out;
    // An error is one line (the bare program prints its usage instead).
    if (!c.args.empty()) {
      EXPECT_EQ(1, std::count(r.out.begin(), r.out.end(), '\n')) << c.args << ": " << r.out;
    }
  }
  // Checked after all rows have run: none of the commands refused on the absent directory may have
  // made it.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/none"));
  std::string bad = dir_ + "/bad.json";
  FILE* f = std::fopen(bad.c_str(), "w");
  // Parses as JSON and has the right shape, but the array id is 1 character long where 12 are
  // required, so the refusal comes from checking the content.
  std::fputs("{\"arrays\": [ {\"symmId\": \"1\"} ]}", f);
  std::fclose(f);
  Result r = sim("seed '" + bad + "'");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("12 characters")) << r.out;
}

// A seed that fails makes no state directory and leaves a SAN as it was; a
// file that is not JSON is refused with the line and column of the fault.
TEST_F(SymsimCli, AFailedSeedMakesAndChangesNothing) {
  // Returns the path, so that the table below can write a file and name it in one expression. The
  // stream is a temporary and is closed before the return.
  auto write = [this](const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  };
  // This device and the port below go unchanged into both arrays of twice.json. The arrays differ
  // only in their ids, ending in 771 and 772, so /dev/sdq is claimed by two devices.
  const std::string device = R"({"name": "0ABC", "config": 1, "cylinders": 1092,
                                 "paths": [{"director": 7, "port": 0, "lun": 1, "pdev": "/dev/sdq"}]})";
  const std::string port = R"({"director": 7, "port": 0, "flags": 0, "ident": "FA-7E", "wwn": "5000097300123418"})";
  struct Case {
    std::string file;
    std::string message;
  } cases[] = {
      {dir_ + "/missing.json", "cannot read scenario file '" + dir_ + "/missing.json': No such file or directory\n"},
      {dir_, "scenario file '" + dir_ + "' is a directory\n"},
      {write("comment.json", "{\n  \"arrays\": [\n    // the first array\n  ]\n}\n"),
       "is not valid JSON: parse error at line 3, column 5"},
      {write("cut.json", "{\"mode\": \"replace\",\n \"arrays\": [\n"), "is not valid JSON: parse error at line 3, column 1"},
      {write("unknown.json", R"({"array": []})"), "unknown key \"array\""},
      // Checked only against the whole SAN the seed makes.
      {write("twice.json", R"({"arrays": [{"symmId": "000197900771", "ports": [)" + port + R"(], "devices": [)" +
                               device + R"(]}, {"symmId": "000197900772", "ports": [)" + port +
                               R"(], "devices": [)" + device + "]}]}"),
       "host device /dev/sdq is used twice"},
  };
  ASSERT_EQ(0, sim(std::string("seed '") + SYMSIM_EXAMPLE_SCENARIO + "'").status);
  // One text made of the summary of all arrays and the full JSON of one array; comparing it before
  // and after shows whether a failed seed left a trace.
  auto state = [this] { return sim("show").out + sim("show 000197900123 --json").out; };
  const std::string before = state();
  const std::string fresh = dir_ + "/fresh";
  for (const auto& c : cases) {
    // Each bad file is tried on a directory that does not exist and on one that holds a SAN, and
    // the error must be the same.
    for (const std::string& where : {fresh, dir_ + "/state"}) {
      Result r = run("--dir '" + where + "' seed '" + c.file + "'");
      EXPECT_EQ(1, r.status) << c.file << ": " << r.out;
      EXPECT_NE(std::string::npos, r.out.find(c.message)) << c.file << ": " << r.out;
      EXPECT_EQ(1, std::count(r.out.begin(), r.out.end(), '\n')) << c.file << ": " << r.out;
    }
    // Looked at after each file, so that a directory made by mistake is reported with the file
    // that caused it.
    EXPECT_FALSE(std::filesystem::exists(fresh)) << c.file;
  }
  EXPECT_EQ(before, state()) << "a failed seed changed the SAN";
  EXPECT_EQ(1, run("--dir '" + fresh + "' show").status) << "no SAN to show";
}

// The scenario block of sim/README.md seeds as it is written there.
TEST_F(SymsimCli, TheReadmeScenarioSeedsAsWritten) {
  std::ifstream in(SYMSIM_README);
  // A stream that did not open would give an empty text and a misleading message about a missing
  // json block.
  ASSERT_TRUE(in) << SYMSIM_README;
  // The extra parentheses round the first iterator are needed: without them the line would declare
  // a function instead of reading the file.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t start = text.find("```json\n");
  ASSERT_NE(std::string::npos, start) << "no json block in " << SYMSIM_README;
  // The opening fence with its newline is 8 characters long, so the block's text starts at start +
  // 8. The search begins there to find the fence that closes this block. With start at 100 and end
  // at 150, the text is the 42 characters from 108 on.
  const size_t end = text.find("```\n", start + 8);
  ASSERT_NE(std::string::npos, end);
  const std::string file = dir_ + "/readme.json";
  std::ofstream(file) << text.substr(start + 8, end - start - 8);
  Result r = sim("seed '" + file + "'");
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("seeded 2 array(s)")) << r.out;
  r = sim("show 000197900123");
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("srdf R1 async with 000197900456:01AC0")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("masking-view mv  storage-group sg")) << r.out;
}

TEST_F(SymsimCli, ShowArrayIsASummaryAndJsonOnRequest) {
  ASSERT_EQ(0, sim(std::string("seed '") + SYMSIM_EXAMPLE_SCENARIO + "'").status);
  Result r = sim("show 000197900123");
  ASSERT_EQ(0, r.status) << r.out;
  // One line each for the array, its 6 devices, 4 pairs, 2 device groups,
  // 2 storage groups, 1 port group, 2 initiator groups and 2 views.
  EXPECT_EQ(20, std::count(r.out.begin(), r.out.end(), '\n')) << r.out;
  // A leading newline ties the text to the start of an output line and a trailing one to its end,
  // so those entries cannot match in the middle of a longer line. The array line has no leading
  // newline because it comes first.
  for (const char* line : {"array 000197900123  model VMAX-1SE",
                           "\ndevice 00ABC  config 1",
                           "paths 7:0 lun 1 /dev/sdb, 8:1 lun 3 /dev/sdc\n",
                           "srdf R1 async with 000197900456:01AC0",
                           "\nbcv-pair 00ABC -> 00ABD  state 4",
                           "\nsnap-pair 00ABC -> 00ABE  type snap  state 6",
                           "\ndevice-group prod_dg  type 4  members 00ABC STD DEV001, 00ABD BCV BCV001, "
                           "00ABE VDEV VDEV001, 00AC1 BCV BCV002\n",
                           "\nstorage-group spare_sg  devices 00ABE\n",
                           "\nport-group host1_pg  ports 7:0\n",
                           "\ninitiator-group cluster_ig  initiators -  groups host1_ig\n",
                           "\nmasking-view host1_mv  storage-group host1_sg  port-group host1_pg  "
                           "initiator-group host1_ig\n"})
    EXPECT_NE(std::string::npos, r.out.find(line)) << line << "\n" << r.out;

  r = sim("show 000197900123 --json");
  ASSERT_EQ(0, r.status) << r.out;
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ("000197900123", doc["symmId"]);
  EXPECT_EQ(6u, doc["devices"].size());
  EXPECT_EQ("host1_mv", doc["maskingViews"][0]["name"]);
  // Without an array, and for a single device, show prints JSON even without the option. Giving
  // --json there must be accepted and leave the result usable, also when it stands before the
  // arguments.
  EXPECT_EQ(3u, nlohmann::json::parse(sim("show --json").out)["arrays"].size());
  EXPECT_EQ("00ABC", nlohmann::json::parse(sim("show --json 000197900123 0abc").out)["name"]);
}

TEST_F(SymsimCli, HelpForTheProgramAndEachCommand) {
  // The usage text names the command, so "fault list --help" has to reach the help of the nested
  // command and not stop at that of fault.
  struct Case {
    std::string args;
    const char* usage;
  } cases[] = {
      {"--help", "Usage: symsim [OPTIONS] SUBCOMMAND"},
      {"-h", "Usage: symsim [OPTIONS] SUBCOMMAND"},
      {"seed --help", "Usage: symsim seed"},
      {"show --help", "Usage: symsim show"},
      {"fault --help", "Usage: symsim fault"},
      {"fault list --help", "Usage: symsim fault list"},
      {"hold-lock --help", "Usage: symsim hold-lock"},
      {"journal --help", "Usage: symsim journal"},
      {"reset --help", "Usage: symsim reset"},
      {"pairs --help", "Usage: symsim pairs"},
      {"terminate --help", "Usage: symsim terminate"},
      {"set-pair --help", "Usage: symsim set-pair"},
      {"knob --help", "Usage: symsim knob"},
  };
  for (const auto& c : cases) {
    Result r = run(c.args);  // no state directory needed
    // Help that was asked for ends with status 0, whereas the bare program prints its usage with
    // status 2.
    EXPECT_EQ(0, r.status) << c.args << ": " << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.usage)) << c.args << ": " << r.out;
  }
  EXPECT_NE(std::string::npos, run("--help").out.find("journal")) << "the commands are listed";
}

// Numbers are read as snaphost reads them: decimal, "010" is ten, never
// octal; 0x is refused except where a bit pattern is given (a pair's state
// and flags). A device name such as 010 stays the array's hexadecimal name.
TEST_F(SymsimCli, NumbersAreDecimalAndDeviceNamesHexadecimal) {
  ASSERT_EQ(0, sim(std::string("seed '") + SYMSIM_EXAMPLE_SCENARIO + "'").status);
  const std::string arr = "000197900123";
  // The rows run in order on one SAN, and the checks after the loop rely on what the accepted ones
  // left behind.
  struct Case {
    std::string args;
    int status;
    std::string out;  // a part of the output
  } cases[] = {
      {"fault SymDevShow 010 --count 0x2", 2,
       "--count must be a number from 1 to 2147483647 (decimal), not \"0x2\" (symsim --help lists the commands)"},
      {"fault SymDevShow 0x10", 2, "code must be a number from -2147483648 to 2147483647 (decimal), not \"0x10\""},
      {"fault SymDevShow 010 --count 02 --skip 010 --device 010", 0, "fault added: SymDevShow returns 10\n"},
      {"fault SymShow -007", 0, "fault added: SymShow returns -7\n"},
      {"fault SymShow 5 --count -1", 2, "--count must be a number from 1"},
      {"journal --last 0x1", 2, "--last must be a number from 1 to 2147483647 (decimal)"},
      {"journal --since 010", 0, ""},
      {"knob " + arr + " copyPolls 010", 0, "knob copyPolls of " + arr + " set to 010\n"},
      {"knob " + arr + " copyPolls 0x3", 2, "VALUE must be a number from 0 to 2147483647 (decimal)"},
      {"set-pair " + arr + " 0abc 0ac2 010 --flags 010 --kind clone", 0, "in state 010"},
      {"set-pair " + arr + " 0abc 0ac2 0xg", 2, "STATE must be a number from -2147483648 to 4294967295 (decimal, or 0x"},
  };
  for (const auto& c : cases) {
    const Result r = sim(c.args);
    EXPECT_EQ(c.status, r.status) << c.args << ": " << r.out;
    // An empty expected text is found in whatever is printed, so such a row tests the status
    // alone.
    EXPECT_NE(std::string::npos, r.out.find(c.out)) << c.args << ": " << r.out;
  }
  const auto faults = nlohmann::json::parse(sim("fault list").out);
  // Of the five fault rows only those with code 010 and -007 are accepted. A third entry would
  // mean that a refused command had still stored its fault.
  ASSERT_EQ(2u, faults.size()) << faults.dump();
  EXPECT_EQ(10, faults[0]["code"]) << faults.dump();
  EXPECT_EQ(2, faults[0]["count"]) << faults.dump();
  EXPECT_EQ(10, faults[0]["skip"]) << faults.dump();
  EXPECT_EQ("00010", faults[0]["device"]) << faults.dump();  // device 0x10, as the array names it
  // The command echoes 010 as it was typed, but the stored value is the number 10.
  EXPECT_EQ(10, nlohmann::json::parse(sim("show --json " + arr).out)["knobs"]["copyPolls"]);
  // Decimal 10 as state and flags; the hexadecimal form still takes bit patterns.
  const std::string pairs = sim("pairs " + arr + " 0ac2").out;
  // Flags are printed in hexadecimal, so ten shows as 0xA. Read as octal, 010 would give state 8
  // and flags 0x8; read as hexadecimal, 16 and 0x10.
  EXPECT_NE(std::string::npos, pairs.find("clone 00ABC -> 00AC2 state 10 (RestoreInProg) flags 0xA ")) << pairs;
}

TEST_F(SymsimCli, CopySessionsAreShownAndChangedBehindThePluginsBack) {
  ASSERT_EQ(0, sim(std::string("seed '") + SYMSIM_EXAMPLE_SCENARIO + "'").status);
  const std::string arr = "000197900123";
  Result r = sim("pairs " + arr + " 0abc");
  ASSERT_EQ(0, r.status) << r.out;
  // One line per session: device 00ABC is the source of a mirror, a snap, a clone and a vpsnap.
  EXPECT_EQ(4, std::count(r.out.begin(), r.out.end(), '\n')) << r.out;
  // Each state with its name, mirror states and session states apart.
  for (const char* line : {"mirror 00ABC -> 00ABD state 4 (SyncPendingSplit) flags 0x0 percent 100 polls left 0\n",
                           "snap 00ABC -> 00ABE state 6 (Created) ", "clone 00ABC -> 00AC1 state 2 (Copied) ",
                           "vpsnap 00ABC -> 00AC2 state 3 (CopyOnWrite) "})
    EXPECT_NE(std::string::npos, r.out.find(line)) << line << "\n" << r.out;

  // Any 32-bit state, a kind and flags; then the session ends behind the plug-in's back.
  r = sim("set-pair " + arr + " 0abc 0ac2 0xFFFFFFFF --flags 0x80 --kind clone");
  ASSERT_EQ(0, r.status) << r.out;
  r = sim("pairs " + arr + " 0ac2");
  EXPECT_NE(std::string::npos, r.out.find("clone 00ABC -> 00AC2 state -1 (unknown) flags 0x80")) << r.out;
  EXPECT_EQ(0, sim("terminate " + arr + " 0abc 0ac2").status);
  // With its only session ended, the device is still known: the command succeeds and says there
  // are none, where an unknown device is an error.
  EXPECT_EQ("no copy sessions\n", sim("pairs " + arr + " 0ac2").out);

  ASSERT_EQ(0, sim("knob " + arr + " copyPolls 3").status);
  // A knob that is a switch takes "true" and is shown as a JSON boolean, while a counting knob
  // stays a number. The table below checks that a switch refuses 2.
  ASSERT_EQ(0, sim("knob " + arr + " rdfaR2Stuck true").status);
  auto doc = nlohmann::json::parse(sim("show --json " + arr).out);
  EXPECT_EQ(3, doc["knobs"]["copyPolls"]);
  EXPECT_EQ(true, doc["knobs"]["rdfaR2Stuck"]);

  // Some rows depend on earlier state. The session to 00AC2 was ended above, so ending it again is
  // refused. 00ABD is already the mirror of 00ABC, so 00ABE cannot take it. 0x1FFFFFFFF needs 33
  // bits and falls outside the range for a state.
  struct Case {
    std::string args;
    int status;
    const char* message;
  } cases[] = {
      {"pairs 999999999999", 1, "no array"},
      {"pairs " + arr + " 0FFFF", 1, "has no device"},
      {"terminate " + arr + " 0abc 0ac2", 1, "no session between 00ABC and 00AC2"},
      {"terminate " + arr + " 0abc", 2, "TARGET"},
      {"set-pair " + arr + " 0abc 0abd 5 --kind disk", 1, "kind must be mirror, clone, snap or vpsnap"},
      {"set-pair " + arr + " 0abc 0abd five", 2, "STATE must be a number"},
      {"set-pair " + arr + " 0abc 0abd 0x1FFFFFFFF", 2, "STATE must be a number"},
      {"set-pair " + arr + " 0abe 0abd 2 --kind mirror", 1, "paired with another standard device"},
      {"knob " + arr + " copyPolls -1", 2, "VALUE must be a number"},
      {"knob " + arr + " copyPoll 1", 1, "unknown knob"},
      {"knob " + arr + " rdfaR2Stuck 2", 1, "rdfaR2Stuck must be 0 or 1"},
  };
  for (const auto& c : cases) {
    Result e = sim(c.args);
    EXPECT_EQ(c.status, e.status) << c.args << ": " << e.out;
    EXPECT_NE(std::string::npos, e.out.find(c.message)) << c.args << ": " << e.out;
    EXPECT_EQ(1, std::count(e.out.begin(), e.out.end(), '\n')) << c.args << ": " << e.out;
  }
}

// What scripts and tests read between the steps of a workflow: the journal's
// last number, the calls after a number, the sessions as JSON; and clearing
// the journal keeps the host's device-node table (node numbers are never
// used twice).
TEST_F(SymsimCli, JournalSinceAndPairsAsJsonForScripts) {
  ASSERT_EQ(0, sim(std::string("seed '") + SYMSIM_EXAMPLE_SCENARIO + "'").status);
  const std::string state = dir_ + "/state";
  {
    // The journal is written by hand because the tool's own commands add no lines to it. The inner
    // block closes the stream, so all three lines are on disk before the first command reads them.
    std::ofstream journal(state + "/journal.jsonl");
    for (int seq = 1; seq <= 3; ++seq)
      journal << nlohmann::json{{"seq", seq}, {"fn", "SymShow"}, {"rc", 0}}.dump() << "\n";
  }
  // Kept as text, so that the comparison at the end is exact: clearing must not even rewrite the
  // file in another layout.
  const std::string nodes = R"({"schemaVersion": 1, "nodes": {"nextNode": 7}})";
  std::ofstream(state + "/hostnodes.json") << nodes;
  // Reduces printed journal lines to their sequence numbers. Empty output gives an empty vector,
  // which is what rows with no matching calls expect.
  auto seqs = [](const std::string& out) {
    std::vector<int> v;
    std::stringstream ss(out);
    std::string line;
    while (std::getline(ss, line)) v.push_back(nlohmann::json::parse(line)["seq"].get<int>());
    return v;
  };
  // Order matters: the rows after --clear see an empty journal, whose last number is 0. When both
  // options are given, --since 1 leaves 2 and 3, and --last 1 then keeps only 3.
  struct Case {
    std::string args;
    int status;
    std::string out;              // whole output, when `seqs` is empty
    std::vector<int> lines;       // numbers of the journal lines printed
  } cases[] = {
      {"journal --seq", 0, "3\n", {}},
      {"journal --since 1", 0, "", {2, 3}},
      {"journal --since 0", 0, "", {1, 2, 3}},
      {"journal --since 3", 0, "", {}},
      {"journal --since 1 --last 1", 0, "", {3}},
      {"journal --since -1", 2, "--since must be a number from 0", {}},
      {"journal --since x", 2, "--since must be a number from 0", {}},
      {"journal --clear", 0, "journal cleared\n", {}},
      {"journal --seq", 0, "0\n", {}},
      {"journal --since 0", 0, "", {}},
  };
  for (const auto& c : cases) {
    Result r = sim(c.args);
    EXPECT_EQ(c.status, r.status) << c.args << ": " << r.out;
    // Errors are matched by a part of their text, while a success with expected text must match it
    // exactly. The remaining rows, successes without text, are compared by sequence numbers.
    if (c.status != 0 || !c.out.empty()) {
      EXPECT_NE(std::string::npos, r.out.find(c.out)) << c.args << ": " << r.out;
      if (c.status == 0) {
        EXPECT_EQ(c.out, r.out) << c.args;
      }
    } else {
      EXPECT_EQ(c.lines, seqs(r.out)) << c.args << ": " << r.out;
    }
  }
  std::ifstream in(state + "/hostnodes.json");
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(nodes, kept) << "clearing the journal leaves the device-node table alone";

  // The sessions as JSON, one object per line of the plain listing.
  const std::string arr = "000197900123";
  Result plain = sim("pairs " + arr + " 0abc");
  Result r = sim("pairs " + arr + " 0abc --json");
  ASSERT_EQ(0, r.status) << r.out;
  // With exceptions turned off, text that is not JSON gives a discarded value. That is no array,
  // so the next check fails and shows the output instead of throwing.
  const auto list = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(list.is_array()) << r.out;
  EXPECT_EQ(static_cast<size_t>(std::count(plain.out.begin(), plain.out.end(), '\n')), list.size());
  // Must be fatal: indexing a constant JSON array beyond its end is undefined, and the checks
  // below read its first element.
  ASSERT_FALSE(list.empty());
  EXPECT_EQ("mirror", list[0]["kind"]);
  EXPECT_EQ("00ABD", list[0]["target"]);
  EXPECT_EQ(4, list[0]["state"]);
  // With --json a device without sessions gives an empty array, so a script can parse the answer;
  // the plain form prints a sentence instead.
  EXPECT_EQ("[]\n", sim("pairs " + arr + " 0ac0 --json").out);
}

}  // namespace

}  // namespace cli_test
