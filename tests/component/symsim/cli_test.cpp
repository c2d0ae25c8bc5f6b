// symsim from the command line on a fresh state directory.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

namespace {

struct Result {
  int status;
  std::string out;
};

Result run(const std::string& args) {
  std::string cmd = std::string(SYMSIM_TOOL) + " " + args + " 2>&1";
  Result r{-1, ""};
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class SymsimCli : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/symsim-cli-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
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

  r = sim("show 000197900123 0abc");
  ASSERT_EQ(0, r.status) << r.out;
  auto dev = nlohmann::json::parse(r.out);
  EXPECT_EQ("00ABC", dev["name"]);
  EXPECT_EQ("prod_dg", dev["deviceGroup"]);
  r = sim("show 000197900123 host1_mv");
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_EQ("host1_sg", nlohmann::json::parse(r.out)["maskingView"]["storageGroup"]);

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
  ASSERT_EQ(0, sim("reset").status);
  EXPECT_EQ(0u, nlohmann::json::parse(sim("show").out)["arrays"].size());
}

TEST_F(SymsimCli, BadInputGivesClearErrors) {
  struct Case {
    std::string args;
    int status;
    const char* message;
  } cases[] = {
      {"", 2, "usage"},
      {"frobnicate", 2, "unknown command"},
      {"seed", 2, "one scenario file"},
      {"seed /nonexistent/x.json", 1, "cannot read scenario file"},
      {"show 999999999999", 1, "no array"},
      {"fault SymShow", 2, "function name and a code"},
      {"fault SymShow abc", 2, "code must be a number"},
      {"fault SymShow 5 --count 0", 2, "--count must be a number from 1"},
      {"fault SymShow 5 --bogus 1", 2, "unknown fault option"},
      {"fault NotAFunction 5", 1, "not a SYMAPI function name"},
      {"hold-lock -2", 2, "attempts must be a number"},
      {"journal --last", 2, "unknown journal option"},
  };
  for (const auto& c : cases) {
    Result r = c.args.empty() ? run("") : sim(c.args);
    EXPECT_EQ(c.status, r.status) << c.args << ": " << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.message)) << c.args << ": " << r.out;
  }
  std::string bad = dir_ + "/bad.json";
  FILE* f = std::fopen(bad.c_str(), "w");
  std::fputs("{\"arrays\": [ {\"symmId\": \"1\"} ]}", f);
  std::fclose(f);
  Result r = sim("seed '" + bad + "'");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("12 characters")) << r.out;
}

}  // namespace
