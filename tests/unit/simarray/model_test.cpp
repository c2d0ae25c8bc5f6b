// The simulated SAN model: device names, WWNs, seed validation and the state store.
#include <gtest/gtest.h>

#include "TempDir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <stdexcept>

#include "simarray/control.h"
#include "simarray/model.h"
#include "simarray/presentation.h"
#include "simarray/store.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace model_test {

using namespace simarray;
using nlohmann::json;

namespace {

using omtest::TempDir;

// A canonical name has five upper-case hex digits, and an empty result means the text is not a
// name. Leading zeros are dropped first, so the eight characters of "000001A3" give 001A3.
// "100000" is refused because its value exceeds FFFFF, and "000000001" because nine characters are
// too many, though its value is 1.
TEST(DeviceNames, HexNamesCompareAsNumbers) {
  struct Case {
    const char* text;
    const char* canonical;
  } cases[] = {
      {"0abc", "00ABC"}, {"ABC", "00ABC"}, {"00ABC", "00ABC"}, {"0", "00000"},
      {"FFFFF", "FFFFF"}, {"000001A3", "001A3"},
      {"", ""}, {"xyz", ""}, {"0AB C", ""}, {"100000", ""}, {"-1", ""}, {"000000001", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.canonical, canonicalDeviceName(std::string(c.text))) << c.text;
}

// The array id stands as plain digits from position 8 to 19. The device name fills the last ten
// digits as character codes, two digits each: 0, 0, A, B, C become 30 30 41 42 43.
TEST(DeviceNames, DeviceWwnCarriesArrayAndNameWhereTheDecoderLooks) {
  std::string wwn = deviceWwn("000197900123", "00ABC");
  ASSERT_EQ(32u, wwn.size());
  EXPECT_EQ("000197900123", wwn.substr(8, 12));
  EXPECT_EQ("3030414243", wwn.substr(22, 10));
  for (char c : wwn) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << wwn;
}

TEST(DeviceNames, WwnTextsParseWithSeparatorsAndEitherCase) {
  uint8_t b[8];
  EXPECT_TRUE(parseWwn("10:00:00:00:C9:A1:B2:C3", b, 8));
  // The bytes turned back into text give the normal form, lower case without separators.
  EXPECT_EQ("10000000c9a1b2c3", hexText(b, 8));
  // Eight bytes need exactly 16 hex digits: 15 and 18 are refused, as is the right length with a
  // "g" in it.
  EXPECT_FALSE(parseWwn("10000000c9a1b2c", b, 8));
  EXPECT_FALSE(parseWwn("10000000c9a1b2c3aa", b, 8));
  EXPECT_FALSE(parseWwn("10000000c9a1b2cg", b, 8));
}

// The names are left in non-canonical form on purpose of the tests: "abc" and "ABD" must come out
// of seeding as 00ABC and 00ABD.
json minimalArray() {
  return json::parse(R"({"symmId":"000197900123","devices":[{"name":"abc"},{"name":"ABD"}]})");
}

TEST(SeedValidation, BadScenariosAreRefusedWithAClearMessage) {
  // Each edit spoils one thing in a valid array. The message is only a fragment searched for in
  // the exception's text, so the wording around it may change.
  struct Case {
    const char* what;
    std::function<void(json&)> edit;
    const char* message;
  } cases[] = {
      {"short id", [](json& a) { a["symmId"] = "123"; }, "12 characters"},
      {"path in id", [](json& a) { a["symmId"] = "../../etc/xx"; }, "alphanumeric"},
      {"bad device", [](json& a) { a["devices"][0]["name"] = "G1"; }, "not a device name"},
      {"twice", [](json& a) { a["devices"][1]["name"] = "0ABC"; }, "defined twice"},
      {"long label", [](json& a) { a["devices"][0]["label"] = std::string(kMaxDeviceLabel + 1, 'l'); },
       "label is too long"},
      {"pair to nowhere",
       [](json& a) { a["bcvPairs"] = json::parse(R"([{"standard":"ABC","bcv":"FFF"}])"); },
       "unknown device"},
      {"bad wwn",
       [](json& a) { a["masking"] = json::parse(R"([{"device":"ABC","wwn":"12"}])"); },
       "WWN"},
      {"two groups",
       [](json& a) {
         // "ABC" and "0abc" are one device once normalised, so the check has to compare canonical
         // names to find it in both groups.
         a["deviceGroups"] = json::parse(
             R"([{"name":"a","members":[{"device":"ABC"}]},{"name":"b","members":[{"device":"0abc"}]}])");
       },
       "more than one device group"},
      {"view to nowhere",
       [](json& a) {
         a["maskingViews"] = json::parse(R"([{"name":"mv","storageGroup":"x"}])");
       },
       "unknown group"},
  };
  TempDir dir;
  Store store(dir.path());
  Controller ctl(store);
  // A valid scenario goes in first, so there is a stored state that a refused seed could damage;
  // it is checked after the loop.
  ctl.seed({{"arrays", json::array({minimalArray()})}});
  for (const auto& c : cases) {
    // A new array for each case keeps the edits from piling up.
    json a = minimalArray();
    c.edit(a);
    try {
      ctl.seed({{"arrays", json::array({a})}});
      // Reached only when seed() did not throw. An exception of another type is not caught here
      // and fails the test as well.
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(c.message)) << c.what << ": " << e.what();
    }
  }
  // A refused scenario changes nothing.
  State s = store.read();
  ASSERT_EQ(1u, s.arrays.size());
  EXPECT_EQ("00ABC", s.arrays.begin()->second.devices[0].name);
  // These fail on the form of the document: an id that is a number, a mode that does not exist,
  // and a list where an object is expected. Each must still surface as invalid_argument, not as an
  // exception of the JSON library.
  EXPECT_THROW(ctl.seed(json::parse(R"({"arrays":[{"symmId":5}]})")), std::invalid_argument);
  EXPECT_THROW(ctl.seed(json::parse(R"({"mode":"append"})")), std::invalid_argument);
  EXPECT_THROW(ctl.seed(json::array()), std::invalid_argument);
  // Misspelt keys are errors at any depth; keys starting with "_" are comments.
  for (const char* text :
       {R"({"array":[]})", R"({"arrays":[{"symmId":"000197900123","device":[]}]})",
        R"({"arrays":[{"symmId":"000197900123","devices":[{"name":"1","path":[]}]}]})",
        R"({"host":{"hbas":[{"wwn":"10000000c9a1b2c3","port":[]}]}})"}) {
    try {
      ctl.seed(json::parse(text));
      ADD_FAILURE() << text << " was accepted";
    } catch (const std::invalid_argument& e) {
      // The text is checked too, because the type alone would also fit a refusal for some other
      // reason.
      EXPECT_NE(std::string::npos, std::string(e.what()).find("unknown key")) << e.what();
    }
  }
  ctl.seed(json::parse(R"({"_about":"x","arrays":[{"_note":1,"symmId":"000197900123"}]})"));
  // ESX servers: an id of 1 to 63 printable characters given once, a WWN initiator.
  for (const char* esx : {R"([{"id":"","initiator":"10000000c9a1b2c3"}])",
                          R"([{"id":"esx 1","initiator":"10000000c9a1b2c3"}])",
                          R"([{"id":"esx1","initiator":"iqn.x"}])",
                          R"([{"id":"e","initiator":"10000000c9a1b2c3"},{"id":"e","initiator":"10000000c9a1b2c4"}])"}) {
    EXPECT_THROW(ctl.seed({{"host", {{"esxServers", json::parse(esx)}}}}), std::invalid_argument) << esx;
  }
  // The same kind of entry passes with a valid id and a WWN, which is stored in lower case without
  // colons.
  ctl.seed({{"host", {{"esxServers", json::parse(R"([{"id":"esx1","initiator":"10:00:00:00:C9:A1:B2:C3"}])")}}}});
  EXPECT_EQ("10000000c9a1b2c3", store.read().host.esxServers.at(0).initiator);
}

TEST(SeedValidation, SeedNormalisesNamesWwnsAndAddsTheDefaultPool) {
  TempDir dir;
  Store store(dir.path());
  Controller ctl(store);
  json a = minimalArray();
  a["initiatorGroups"] = json::parse(R"([{"name":"ig","initiators":["10:00:00:00:C9:A1:B2:C3"]}])");
  ctl.seed({{"arrays", json::array({a})}});
  // Kept in a named variable because got is a reference into it; a reference into a temporary
  // State would dangle.
  State state = store.read();
  const Array& got = state.arrays.at("000197900123");
  EXPECT_EQ("00ABD", got.devices[1].name);
  // The scenario gives no WWN for the device, so it is derived from the array id and the canonical
  // name, not from "ABD" as written.
  EXPECT_EQ(deviceWwn("000197900123", "00ABD"), got.devices[1].wwn);
  EXPECT_EQ("10000000c9a1b2c3", got.initiatorGroups[0].initiators[0]);
  EXPECT_EQ(std::vector<std::string>{"DEFAULT_POOL"}, got.savePools);
}

TEST(SeedValidation, AHostDeviceNameStandsForOnePath) {
  TempDir dir;
  Store store(dir.path());
  Controller ctl(store);
  json a = minimalArray();
  a["devices"][0]["paths"] = json::parse(R"([{"director":7,"port":0,"pdev":"/dev/sdb"}])");
  ctl.seed({{"arrays", json::array({a})}});
  json b = minimalArray();
  b["symmId"] = "000190300789";
  b["devices"][1]["paths"] = json::parse(R"([{"director":3,"port":0,"pdev":"/dev/sdb"}])");
  // Merge mode matters here: the first array stays in the state, so /dev/sdb of the new one
  // clashes with a path already stored, not with one in the same document.
  EXPECT_THROW(ctl.seed({{"mode", "merge"}, {"arrays", json::array({b})}}), std::invalid_argument);
  // Host devices outside the arrays share the same set of names, so this is a clash as well.
  EXPECT_THROW(ctl.seed({{"mode", "merge"},
                         {"host", json::parse(R"({"otherDevices":[{"pdev":"/dev/sdb"}]})")}}),
               std::invalid_argument);
  EXPECT_EQ(1u, store.read().arrays.size()) << "a refused merge changes nothing";
}

TEST(Store, ReplaceAndMergeSeedsAndPersistenceAcrossStores) {
  TempDir dir;
  {
    // This store is gone before the next one is made, so what the second store reads can only have
    // come from the directory.
    Store store(dir.path());
    Controller(store).seed({{"arrays", json::array({minimalArray()})}});
  }
  Store again(dir.path());
  Controller ctl(again);
  json other = minimalArray();
  other["symmId"] = "000190300789";
  // Merge adds to what is stored, giving two arrays. The next seed names no mode and replaces
  // everything, which leaves one.
  ctl.seed({{"mode", "merge"}, {"arrays", json::array({other})}});
  EXPECT_EQ(2u, again.read().arrays.size());
  ctl.seed({{"arrays", json::array({other})}});
  EXPECT_EQ(1u, again.read().arrays.size());
  EXPECT_EQ(1u, again.read().arrays.count("000190300789"));
  ctl.reset();
  EXPECT_TRUE(again.read().arrays.empty());
}

TEST(Store, SchemaMismatchAndBrokenDocumentsAreClearErrors) {
  // Each case puts one bad document into a new store directory: a wrong version, no version,
  // broken JSON, an array whose id differs from its file name, and a field of the wrong type.
  struct Case {
    const char* file;
    const char* text;
    const char* message;
  } cases[] = {
      {"control.json", R"({"schemaVersion":2,"control":{}})", "schema version 2"},
      {"host.json", R"({"host":{}})", "schema version (none)"},
      {"host.json", "{not json", "not valid JSON"},
      {"arrays/000197900123.json", R"({"schemaVersion":1,"array":{"symmId":"000190300789"}})",
       "holds array"},
      {"control.json", R"({"schemaVersion":1,"control":{"faults":7}})", "malformed"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Store store(dir.path());
    // An ofstream creates no directories, so arrays/ must exist once the Store is constructed. The
    // temporary stream closes at the end of the statement, which puts the text on disk before
    // read().
    std::ofstream(dir.path() + "/" + c.file) << c.text;
    try {
      store.read();
      ADD_FAILURE() << c.file << " " << c.text << " was accepted";
    } catch (const StateError& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(c.message)) << e.what();
    }
  }
}

TEST(Store, FailedUpdateWritesNothing) {
  TempDir dir;
  Store store(dir.path());
  Controller(store).seed({{"arrays", json::array({minimalArray()})}});
  // The callback changes both the state and the journal before it throws, so the test shows that
  // neither is written when an update does not finish.
  EXPECT_THROW(store.update([](State& s, std::vector<json>& journal) {
                 s.arrays.clear();
                 journal.push_back({{"fn", "x"}});
                 throw std::runtime_error("midway");
               }),
               std::runtime_error);
  EXPECT_EQ(1u, store.read().arrays.size());
  EXPECT_TRUE(store.readJournal().empty());
}

// A call's changes are written back from what it reached for writing: every
// way of reaching an array's lists must end up in the state another process
// reads, including ways that reach a list only as a whole.
// Applies the change to the store in dir from a forked process, as another
// program would; true when that process's update succeeded.
bool changedByAnotherProcess(const std::string& dir, const std::function<void(State&)>& change) {
  // After the fork the child has its own copy of memory, so nothing it changes can reach the
  // parent except through the files in dir.
  pid_t pid = ::fork();
  if (pid == 0) {
    // No exception may leave the child: it would unwind into the test runner, and two processes
    // would carry on with the tests. _exit also skips the exit handlers and buffered output
    // inherited from the parent.
    try {
      // The child opens a Store of its own instead of using the parent's, as a separate program
      // would have to.
      Store(dir).update([&](State& s, std::vector<json>&) { change(s); });
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal did not exit normally and counts as a failure too.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Each change is applied twice, to a State held in memory and by a forked process through the
// store, and the two results must be equal. The lambdas differ in how they reach the data, which
// is where a write-back that tracks access could miss something.
TEST(Store, EveryWayOfChangingAnArrayReachesAnotherProcess) {
  const std::string id = "000197900123";
  struct Case {
    const char* what;
    std::function<void(State&)> change;
  } cases[] = {
      {"element by index", [&](State& s) { s.findArray(id)->devices[1].status = 3; }},
      {"device found by name", [&](State& s) { findDevice(*s.findArray(id), "abd")->cylinders = 77; }},
      {"appended then changed through back()",
       [&](State& s) {
         // One update changes two lists, one grown and then edited through back(), the other
         // edited through front().
         Array& a = *s.findArray(id);
         a.snapPairs.push_back(SnapPair{});
         a.snapPairs.back().source = "00ABC";
         a.devices.front().status = 4;
       }},
      {"every element through iteration",
       [&](State& s) {
         for (auto& d : s.findArray(id)->devices) d.status = 1;
       }},
      {"erased, then an element of the shorter list changed",
       [&](State& s) {
         // After the erase, 00ABD has moved from index 1 to 0. A change noted by index alone would
         // end up on the wrong device.
         Array& a = *s.findArray(id);
         a.devices.erase(a.devices.begin());
         a.devices[0].status = 6;
       }},
      {"changed element, then the list assigned",
       [&](State& s) {
         // The assignment overrides the earlier edit: the list ends with the single device 00123,
         // and status 2 must not reappear.
         Array& a = *s.findArray(id);
         a.devices[0].status = 2;
         std::vector<Device> one(1);
         one[0].name = "00123";
         a.devices = one;
       }},
      {"array replaced by a changed copy",
       [&](State& s) {
         // A copy by value, since the array that findArray points to is destroyed by the erase
         // below.
         Array copy = *s.findArray(id);
         copy.devices[0].status = 9;
         s.arrays.erase(id);
         s.arrays.emplace(id, copy);
       }},
      {"list moved out and back",
       [&](State& s) {
         // While moved out, the list is changed outside the array, so the change can only be
         // noticed when the whole list is put back.
         Array& a = *s.findArray(id);
         auto devices = std::move(a.devices);
         devices[1].status = 8;
         a.devices = std::move(devices);
       }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Store store(dir.path());
    Controller(store).seed({{"arrays", json::array({minimalArray()})}});
    // This read also leaves the parent's store with the state from before the change, so the later
    // read has to take in what the child wrote.
    State expected = store.read();
    c.change(expected);
    // Written by another process; read here from what this one read before.
    ASSERT_TRUE(changedByAnotherProcess(dir.path(), c.change)) << c.what;
    const State seen = store.read();
    EXPECT_TRUE(seen.arrays == expected.arrays) << c.what << ": " << json(seen.arrays.at(id)).dump();
    // And by this process's own next call, which starts from its cache.
    store.update([&](State& s, std::vector<json>&) { s.findArray(id)->vcmState = 1; });
    expected.findArray(id)->vcmState = 1;
    EXPECT_TRUE(store.read().arrays == expected.arrays) << c.what;
  }
}

// A change of a storage group's members is logged as the members that came
// or left (the line does not grow with the group); what another process
// reads, and this one's next call, is the group as changed.
TEST(Store, AStorageGroupsMembersAreLoggedAsTheMembersThatCameOrLeft) {
  // The cases share one store and build on each other, so their order matters. The group starts as
  // 00ABC, grows to 00ABC, 00ABD, 00ABE, loses 00ABC, and ends as 00ABD and 00ABF.
  const std::string id = "000197900123";
  json array = minimalArray();
  array["devices"].push_back({{"name", "abe"}});
  array["devices"].push_back({{"name", "abf"}});
  array["storageGroups"] = json::array({{{"name", "sg"}, {"devices", json::array({"00ABC"})}}});
  struct Case {
    const char* what;
    std::function<void(State&)> change;
    const char* logged;     // in the change's log line
    const char* notLogged;  // a member the line must not name (empty: no check)
  } cases[] = {
      {"members appended",
       [&](State& s) { ASSERT_EQ(0, storageGroupDevices(s, id, "sg", true, {"00ABD", "00ABE"})); },
       "\"op\":\"members\"", "00ABC"},
      {"the first member left",
       [&](State& s) { ASSERT_EQ(0, storageGroupDevices(s, id, "sg", false, {"00ABC"})); },
       "\"op\":\"members\"", "00ABD"},
      {"a member left and another came",
       [&](State& s) {
         // Removing and adding within one update is logged with the op "el" instead of "members",
         // so no member is barred from that line.
         ASSERT_EQ(0, storageGroupDevices(s, id, "sg", false, {"00ABE"}));
         ASSERT_EQ(0, storageGroupDevices(s, id, "sg", true, {"00ABF"}));
       },
       "\"op\":\"el\"", ""},
  };
  TempDir dir;
  Store store(dir.path());
  Controller(store).seed({{"arrays", json::array({array})}});
  for (const auto& c : cases) {
    State expected = store.read();
    c.change(expected);
    ASSERT_TRUE(changedByAnotherProcess(dir.path(), c.change)) << c.what;
    // Read before this process makes its own update below, so the last line is still the one the
    // child wrote.
    std::ifstream log(dir.path() + "/state.log");
    std::string line, last;
    while (std::getline(log, line)) last = line;
    EXPECT_NE(std::string::npos, last.find(c.logged)) << c.what << ": " << last;
    // The guard is needed because find() with an empty text returns 0, not npos, and the check
    // would then fail every time.
    if (*c.notLogged) {
        EXPECT_EQ(std::string::npos, last.find(c.notLogged)) << c.what << ": " << last;
    }
    EXPECT_TRUE(store.read().arrays == expected.arrays) << c.what;
    // Adds 1 instead of setting a fixed value, so every round is a real change even though the
    // store is kept between cases.
    store.update([&](State& s, std::vector<json>&) { s.findArray(id)->vcmState += 1; });
    expected.findArray(id)->vcmState += 1;
    EXPECT_TRUE(store.read().arrays == expected.arrays) << c.what;
  }
}

TEST(Faults, UnknownFunctionsAndBadCountsAreRefused) {
  TempDir dir;
  Store store(dir.path());
  Controller ctl(store);
  // The fields are put right one at a time, so each refusal comes from the one that is still
  // wrong: the function name, then the count, then the device.
  Fault f;
  f.function = "SymShowX";
  EXPECT_THROW(ctl.addFault(f), std::invalid_argument);
  f.function = "SymShow";
  f.count = 0;
  EXPECT_THROW(ctl.addFault(f), std::invalid_argument);
  f.count = 1;
  f.device = "zz";
  EXPECT_THROW(ctl.addFault(f), std::invalid_argument);
  f.device = "abc";
  // The store has no arrays, so a fault may name a device that is not defined; only the form of
  // the name is checked, and it is stored as 00ABC. A list of one shows that the refused attempts
  // left nothing behind.
  ctl.addFault(f);
  ASSERT_EQ(1u, ctl.faults().size());
  EXPECT_EQ("00ABC", ctl.faults()[0].device);
  EXPECT_THROW(ctl.holdDbLock(-1), std::invalid_argument);
}

}  // namespace

}  // namespace model_test
