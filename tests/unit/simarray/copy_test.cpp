// Copy sessions of the model: seed checks of device groups, documents written
// before the copy-session fields, and the control operations symsim uses.
#include <gtest/gtest.h>

#include <stdexcept>

#include "simarray/control.h"
#include "simarray/copy.h"
#include "simarray/model.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace copy_test {

using namespace simarray;
using nlohmann::json;

namespace {

// Device 100 exists on both arrays, so a name alone does not identify a device. Device 200 is only
// on the first array and 700 only on the second, which lets a group on the first refer to a remote
// device.
json twoArrays(const json& groupsA, const json& groupsB) {
  return {{"arrays",
           {{{"symmId", "000197900100"},
             {"devices", {{{"name", "100"}}, {{"name", "200"}, {"config", 12}}}},
             {"deviceGroups", groupsA}},
            {{"symmId", "000197900200"},
             {"devices", {{{"name", "100"}}, {{"name", "700"}, {"config", 12}}}},
             {"deviceGroups", groupsB}}}}};
}

// Seeds a State in memory, without a Store. The groups are normalised only after all arrays are
// in, because a member may name a device of another array. The map key is read after
// normalizeArray.
State seeded(const json& scenario) {
  State s;
  for (auto a : scenario.at("arrays").get<std::vector<Array>>()) {
    normalizeArray(a);
    s.arrays[a.symmId] = a;
  }
  normalizeGroups(s);
  return s;
}

TEST(CopyGroups, SeedChecksGroupsAcrossTheSan) {
  json g = {{{"name", "dg"}, {"members", {{{"device", "100"}, {"kind", "STD"}},
                                          {{"device", "200"}, {"kind", "BCV"}},
                                          {{"device", "700"}, {"kind", "RBCV"},
                                           {"symmId", "000197900200"}}}}}};
  State s = seeded(twoArrays(g, json::array()));
  const auto& members = s.arrays.at("000197900100").deviceGroups.at(0).members;
  // Numbering runs separately for each kind: the third member is RBCV001, not RBCV003.
  EXPECT_EQ("DEV001", members[0].logicalName) << "generated when not seeded";
  EXPECT_EQ("BCV001", members[1].logicalName);
  EXPECT_EQ("RBCV001", members[2].logicalName);

  // Each entry breaks one rule. In "device in two groups", device 700 is a remote member on one
  // array and a local one on the other, yet must be recognised as the same device.
  struct Bad {
    const char* what;
    json a, b;
  } bad[] = {
      {"one name on two arrays", {{{"name", "dg"}}}, {{{"name", "dg"}}}},
      {"unknown kind", {{{"name", "dg"}, {"members", {{{"device", "100"}, {"kind", "XYZ"}}}}}},
       json::array()},
      {"remote device unknown",
       {{{"name", "dg"},
         {"members", {{{"device", "999"}, {"kind", "RBCV"}, {"symmId", "000197900200"}}}}}},
       json::array()},
      {"device in two groups",
       {{{"name", "dg"},
         {"members", {{{"device", "700"}, {"kind", "RBCV"}, {"symmId", "000197900200"}}}}}},
       {{{"name", "dg2"}, {"members", {{{"device", "700"}, {"kind", "BCV"}}}}}}},
      {"logical name twice",
       {{{"name", "dg"},
         {"members", {{{"device", "100"}, {"logicalName", "X"}},
                      {{"device", "200"}, {"kind", "BCV"}, {"logicalName", "X"}}}}}},
       json::array()},
  };
  for (const auto& b : bad) EXPECT_THROW(seeded(twoArrays(b.a, b.b)), std::invalid_argument) << b.what;
}

TEST(CopyModel, DocumentsWithoutTheCopyFieldsStillLoad) {
  // Neither normalizeArray nor normalizeGroups runs here, so the values checked are those the JSON
  // conversion gives to absent keys. pollsTotal stays 0 even though pollsLeft is 2.
  json old = {{"symmId", "000197900100"},
              {"knobs", {{"copyPolls", 2}}},
              {"bcvPairs", {{{"standard", "100"}, {"bcv", "200"}, {"state", 1}, {"pollsLeft", 2}}}},
              {"deviceGroups", {{{"name", "dg"}, {"members", {{{"device", "100"}}}}}}}};
  Array a = old.get<Array>();
  EXPECT_EQ(1, a.knobs.rdfaR1Step);
  EXPECT_EQ(1, a.knobs.rdfaR2Step);
  EXPECT_FALSE(a.knobs.rdfaR2Stuck);
  EXPECT_EQ(0, a.bcvPairs[0].pollsTotal);
  EXPECT_EQ("", a.deviceGroups[0].members[0].symmId);
  Host h = json::object().get<Host>();
  EXPECT_TRUE(h.deviceGroups.empty());
}

TEST(CopyControl, SetPairTerminateAndKnobs) {
  State s = seeded(twoArrays(json::array(), json::array()));
  const std::string id = "000197900100";
  // The state comes in as a 64-bit number and is kept in 32 bits, so 0xFFFFFFFF reads back as -1.
  // 1LL << 33 needs more than 32 bits and is refused below.
  setPairState(s, id, "100", "200", 0xFFFFFFFFLL, 2, "mirror");
  json listed = listPairs(s, id, "200");
  ASSERT_EQ(1u, listed.size());
  EXPECT_EQ(-1, listed[0]["state"]) << "a 32-bit state is kept bit for bit";
  EXPECT_EQ(2, listed[0]["flags"]);
  // The pair already exists, so each of these three calls is refused for its one bad argument: the
  // kind, the second device or the state.
  EXPECT_THROW(setPairState(s, id, "100", "200", 1, -1, "bogus"), std::invalid_argument);
  EXPECT_THROW(setPairState(s, id, "100", "999", 1, -1, "clone"), std::invalid_argument);
  EXPECT_THROW(setPairState(s, id, "100", "200", 1LL << 33, -1, "clone"), std::invalid_argument);
  // Order matters in a pair: 200 to 100 is a new entry beside 100 to 200, listed second, and each
  // has to be terminated separately.
  setPairState(s, id, "200", "100", 6, -1, "vpsnap");
  EXPECT_EQ("vpsnap", listPairs(s, id, "").at(1)["kind"]);
  terminatePair(s, id, "100", "200");
  terminatePair(s, id, "200", "100");
  EXPECT_TRUE(listPairs(s, id, "").empty());
  // Terminating a pair that is already gone is an error, not a silent success.
  EXPECT_THROW(terminatePair(s, id, "100", "200"), std::invalid_argument);
  EXPECT_THROW(listPairs(s, "000000000000", ""), std::invalid_argument);

  setKnob(s, id, "copyPolls", 7);
  // Knobs are set by name with a number, also the boolean ones: 1 turns rdfaR2Stuck on.
  setKnob(s, id, "rdfaR2Stuck", 1);
  EXPECT_EQ(7, s.arrays.at(id).knobs.copyPolls);
  EXPECT_TRUE(s.arrays.at(id).knobs.rdfaR2Stuck);
  EXPECT_THROW(setKnob(s, id, "copyPolls", -1), std::invalid_argument);
  EXPECT_THROW(setKnob(s, id, "nope", 1), std::invalid_argument);
}

}  // namespace

}  // namespace copy_test
