// Presentation on the simulated arrays: masking and configuration-change
// sessions, device control and locks, VMAX groups and views with their
// bindings, and host visibility.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "simarray/control.h"
#include "simarray/presentation.h"
#include "symapi/symapi.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace presentation_test {

using namespace simarray;
using nlohmann::json;

namespace {

// rowTexts drops the first eight digits of an array id, so this array shows as 0789 in the
// expected rows and the other one as 0123.
constexpr const char* kDmx = "000190300789";
constexpr const char* kVmax = "000197900123";
// The three differ in the last digit alone. In the seed data kW1 has a masking record on the DMX,
// kW2 has login history on both arrays and no record, and kW3 appears nowhere, so any sight of kW3
// comes from what a test adds.
constexpr const char* kW1 = "10000000c9a1b2c3";
constexpr const char* kW2 = "10000000c9a1b2c4";
constexpr const char* kW3 = "10000000c9a1b2c5";

// The two ports are a contrasting pair. 3/0 has flags 256 and a masking record for kW1, while 4/0
// has flags 0 and a login by kW2; the visibility test expects the first to need a record and the
// second to show its device without one. 01A5 has no path, which leaves it free for the mapping
// and masking tests.
Array dmxArray() {
  json j = {{"symmId", kDmx},
            {"model", "DMX3-24"},
            {"ports",
             {{{"director", 3}, {"port", 0}, {"flags", 256}, {"dirType", 1}},
              {{"director", 4}, {"port", 0}, {"flags", 0}, {"dirType", 1}}}},
            {"devices",
             {{{"name", "01A3"}, {"paths", {{{"director", 3}, {"port", 0}, {"lun", 0}}}}},
              {{"name", "01A4"}, {"paths", {{{"director", 4}, {"port", 0}, {"lun", 2}}}}},
              {{"name", "01A5"}}}},
            {"masking", {{{"device", "01A3"}, {"director", 3}, {"port", 0}, {"wwn", kW1}}}},
            {"loginHistory", {{{"director", 4}, {"port", 0}, {"flags", 7}, {"wwn", kW2}}}}};
  // Loading from JSON is followed by the same two steps in the same order wherever these tests
  // build an array. The tests rely on them having run, because later lookups use both short names
  // such as 1A3 and the five-digit form 001A3.
  Array a = j.get<Array>();
  normalizeArray(a);
  seedPresentation(a);
  return a;
}

// Here the flags are the other way round from the DMX: 7/0, with flags 0, is the port kW2 has
// logged in to, and 8/1 has flags 256 and nothing bound. 0ABC holds LUN 1 on 7/0 so that a group
// which numbers its members 0, 1 runs into it when a view binds them there.
Array vmaxArray() {
  json j = {{"symmId", kVmax},
            {"model", "VMAX-1SE"},
            {"ports",
             {{{"director", 7}, {"port", 0}, {"flags", 0}, {"dirType", 1}},
              {{"director", 8}, {"port", 1}, {"flags", 256}, {"dirType", 1}}}},
            {"devices",
             {{{"name", "0ABC"}, {"paths", {{{"director", 7}, {"port", 0}, {"lun", 1}}}}},
              {{"name", "0ABD"}},
              {{"name", "0ABE"}},
              {{"name", "0ABF"}}}},
            {"loginHistory", {{{"director", 7}, {"port", 0}, {"flags", 7}, {"wwn", kW2}}}}};
  Array a = j.get<Array>();
  normalizeArray(a);
  seedPresentation(a);
  return a;
}

// Builds new arrays at each call, so a test may change its State freely without affecting the next
// one.
State twoArrays() {
  State s;
  s.arrays[kDmx] = dmxArray();
  s.arrays[kVmax] = vmaxArray();
  return s;
}

// The whole array as JSON. Comparing two of these catches a change in any field that is written
// out, which is how the refusal and abort tests show that nothing moved. An id that is not in the
// state throws from at().
json doc(const State& s, const char* id) { return json(s.arrays.at(id)); }

// Gives the LUNs of one device on one port, as text and in path order. An empty list means there
// is no binding there, and a device bound twice on the port would give two entries, so comparing
// with a one-element list also rules out duplicates. The device must exist, since the lookup
// result is dereferenced at once.
std::vector<std::string> lunsOf(const Array& a, const std::string& dev, uint32_t dir,
                                uint32_t port) {
  std::vector<std::string> out;
  for (const auto& p : findDevice(a, dev)->paths)
    if (p.director == dir && p.port == port) out.push_back(std::to_string(p.lun));
  return out;
}

// ---------------------------------------------------------------------------
// Masking sessions
// ---------------------------------------------------------------------------

TEST(MaskSessions, BadChangesAreRefusedAtTheCallAndNothingIsQueued) {
  State s = twoArrays();
  MaskSession ms;
  ASSERT_EQ(0, maskSessionStart(s, kDmx, ms));
  EXPECT_GT(ms.id, 0);
  // Each row has one thing wrong. The removal with a flag names the seeded record of kW1 on 3/0,
  // so the flag is the sole reason to refuse it; the last row has a valid device, port and WWN,
  // but kW2 has no record there.
  struct Case {
    const char* what;
    bool add;
    const char* dev;
    uint32_t dir, port;
    const char* wwn;
    uint32_t flags;
    int rc;
  } cases[] = {
      {"unknown device", true, "0FFF", 3, 0, kW2, 0, SYMAPI_C_DEVICE_NOT_FOUND},
      {"unknown port", true, "01A3", 9, 0, kW2, 0, SYMAPI_C_PORT_NOT_FOUND},
      {"flag other than 0 or 0x10", true, "01A3", 3, 0, kW2, 0x20, SYMAPI_C_INVALID_ARGUMENT},
      {"removal with a flag", false, "01A3", 3, 0, kW1, 0x10, SYMAPI_C_INVALID_ARGUMENT},
      {"zero WWN", true, "01A3", 3, 0, "0000000000000000", 0, SYMAPI_C_INVALID_ARGUMENT},
      {"removal of no record", false, "01A3", 3, 0, kW2, 0, SYMAPI_C_OBJECT_NOT_FOUND},
  };
  // All rows share one session, so a single look at the queue afterwards shows whether any refused
  // change slipped in.
  for (const auto& c : cases)
    EXPECT_EQ(c.rc, maskQueue(s, ms, c.add, c.dev, c.dir, c.port, c.wwn, c.flags)) << c.what;
  EXPECT_TRUE(ms.queue.empty());
  EXPECT_EQ(SYMAPI_C_SYMMETRIX_NOT_FOUND, maskSessionStart(s, "000000000000", ms));
}

TEST(MaskSessions, QueueCommitsInOrderAndARemovalMayNameAQueuedAdd) {
  State s = twoArrays();
  json before = doc(s, kDmx);
  MaskSession ms;
  ASSERT_EQ(0, maskSessionStart(s, kDmx, ms));
  // The short lower-case device name and the WWN with colons must come out of the commit as 001A5
  // and kW2, which the last checks read back.
  ASSERT_EQ(0, maskQueue(s, ms, true, "1a5", 3, 0, "10:00:00:00:C9:A1:B2:C4", 0x10));
  // This add exists to be taken back by the next call, whose record is found in the queue and not
  // in the array.
  ASSERT_EQ(0, maskQueue(s, ms, true, "01A4", 3, 0, kW3, 0));
  ASSERT_EQ(0, maskQueue(s, ms, false, "01A4", 3, 0, kW3, 0));  // the queued add
  ASSERT_EQ(0, maskQueue(s, ms, false, "01A3", 3, 0, kW1, 0));  // a committed record
  // The record of kW1 is still in the array, because nothing is committed yet. The refusal
  // therefore has to come from looking at the queue as well as at the committed records.
  EXPECT_EQ(SYMAPI_C_OBJECT_NOT_FOUND, maskQueue(s, ms, false, "01A3", 3, 0, kW1, 0))
      << "already queued for removal";
  EXPECT_EQ(before, doc(s, kDmx)) << "queueing changes nothing";
  ASSERT_EQ(0, maskCommit(s, ms));
  EXPECT_TRUE(ms.queue.empty());
  const auto& m = s.arrays.at(kDmx).masking;
  // One seeded record plus two adds minus two removals leaves one. The assertion stops the test
  // here on another count, before m[0] is read.
  ASSERT_EQ(1u, m.size());
  EXPECT_EQ("001A5", m[0].device);
  EXPECT_EQ(kW2, m[0].wwn);
  EXPECT_EQ(0x10u, m[0].flags);
}

// ---------------------------------------------------------------------------
// Configuration-change sessions
// ---------------------------------------------------------------------------

ConfigChange mapChange(const char* dev, uint32_t dir, uint32_t port, uint32_t lun) {
  ConfigChange c;
  c.kind = ConfigChange::Kind::Map;
  c.device = dev;
  c.director = dir;
  c.port = port;
  c.lun = lun;
  return c;
}

ConfigChange unmapChange(const char* dev, uint32_t dir, uint32_t port) {
  // An unmap is found by device, director and port. LUN 0 is a filler: the commit test unmaps 01A4
  // from 4/0 this way although it is bound there at LUN 2.
  ConfigChange c = mapChange(dev, dir, port, 0);
  c.kind = ConfigChange::Kind::Unmap;
  return c;
}

TEST(ConfigSessions, ActionsRunOnlyInTheirOrder) {
  State s = twoArrays();
  ConfigSession cs;
  ASSERT_EQ(0, configSessionStart(s, kDmx, cs));
  json r;
  // The rows run on one session and build on each other, so their order matters. A refused action
  // must leave the session where it was: COMMIT right after VALIDATE is refused, and the PREPARE
  // that follows still succeeds.
  struct Step {
    int32_t action;
    int rc;
  } steps[] = {
      {kCfgPrepare, SYMAPI_C_INVALID_STATE}, {kCfgCommit, SYMAPI_C_INVALID_STATE},
      {kCfgValidate, 0},                     {kCfgValidate, SYMAPI_C_INVALID_STATE},
      {kCfgCommit, SYMAPI_C_INVALID_STATE},  {kCfgPrepare, 0},
      {kCfgFinish, SYMAPI_C_INVALID_STATE},  {kCfgCommit, 0},
      {kCfgFinish, 0},                       {kCfgFinish, SYMAPI_C_INVALID_STATE},
      {7, SYMAPI_C_INVALID_ARGUMENT},        {0, SYMAPI_C_INVALID_ARGUMENT},
  };
  for (const auto& st : steps) EXPECT_EQ(st.rc, configControl(s, cs, st.action, r)) << st.action;
  // The session has been through FINISH by now, so a valid change is refused for the state alone.
  EXPECT_EQ(SYMAPI_C_INVALID_STATE, configRegister(s, cs, mapChange("01A5", 3, 0, 5)))
      << "changes are registered before VALIDATE";
}

TEST(ConfigSessions, CommitAppliesEverythingOrNothing) {
  State s = twoArrays();
  json before = doc(s, kDmx);
  ConfigSession cs;
  ASSERT_EQ(0, configSessionStart(s, kDmx, cs));
  // Unknown devices, unknown ports and LUN 4096 are caught at registration. A clash with an
  // existing binding is not; it appears at the commit below.
  EXPECT_EQ(SYMAPI_C_DEVICE_NOT_FOUND, configRegister(s, cs, mapChange("0FFF", 3, 0, 1)));
  EXPECT_EQ(SYMAPI_C_PORT_NOT_FOUND, configRegister(s, cs, mapChange("01A5", 5, 0, 1)));
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT, configRegister(s, cs, mapChange("01A5", 3, 0, 4096)));
  // The good map goes in first on purpose. If the commit applied changes one by one and stopped at
  // the clash, 01A5 would be left bound on 3/0 and the comparison with the snapshot would fail.
  ASSERT_EQ(0, configRegister(s, cs, mapChange("01A5", 3, 0, 1)));
  ASSERT_EQ(0, configRegister(s, cs, mapChange("01A5", 4, 0, 2)));  // 01A4 holds LUN 2 there
  json r;
  ASSERT_EQ(0, configControl(s, cs, kCfgValidate, r));
  ASSERT_EQ(0, configControl(s, cs, kCfgPrepare, r));
  EXPECT_EQ(SYMAPI_C_OBJECT_EXISTS, configControl(s, cs, kCfgCommit, r));
  EXPECT_EQ(before, doc(s, kDmx)) << "the first map is not applied either";
  // Abort also makes the session usable again after the failed commit: the registrations below go
  // to the same session, and registering is refused once VALIDATE has passed.
  ASSERT_EQ(0, configControl(s, cs, kCfgAbort, r));
  EXPECT_EQ(before, doc(s, kDmx));

  // An unmap of a binding that does not exist fails the commit the same way.
  ASSERT_EQ(0, configRegister(s, cs, mapChange("01A5", 3, 0, 1)));
  // 01A5 has no path on 4/0. As before, the failing change follows a good one, so that a partial
  // commit would show.
  ASSERT_EQ(0, configRegister(s, cs, unmapChange("01A5", 4, 0)));
  for (int32_t a : {kCfgValidate, kCfgPrepare}) ASSERT_EQ(0, configControl(s, cs, a, r));
  EXPECT_EQ(SYMAPI_C_OBJECT_NOT_FOUND, configControl(s, cs, kCfgCommit, r));
  EXPECT_EQ(before, doc(s, kDmx));
}

TEST(ConfigSessions, CommitMapsUnmapsCreatesAndAbortUndoesItWhileOpen) {
  State s = twoArrays();
  json before = doc(s, kDmx);
  ConfigSession cs;
  ASSERT_EQ(0, configSessionStart(s, kDmx, cs));
  // A creation names no device. The number is chosen at commit, and the two values set here are
  // read back from the new device.
  ConfigChange create;
  create.kind = ConfigChange::Kind::Create;
  create.config = 36;
  create.cylinders = 2184;
  ASSERT_EQ(0, configRegister(s, cs, mapChange("01A5", 3, 0, 1)));
  ASSERT_EQ(0, configRegister(s, cs, unmapChange("01A4", 4, 0)));
  ASSERT_EQ(0, configRegister(s, cs, create));
  json r;
  for (int32_t a : {kCfgValidate, kCfgPrepare, kCfgCommit, kCfgFinish})
    ASSERT_EQ(0, configControl(s, cs, a, r)) << a;
  const Array& a = s.arrays.at(kDmx);
  EXPECT_EQ(std::vector<std::string>{"1"}, lunsOf(a, "01A5", 3, 0));
  EXPECT_TRUE(findDevice(a, "01A4")->paths.empty());
  EXPECT_EQ(1u, a.masking.size()) << "masking records stay";
  // The seeded devices end at 01A5, so the new one must be 01A6. The commit reports it under its
  // five-digit name.
  const Device* made = findDevice(a, "01A6");
  ASSERT_NE(nullptr, made) << "next number after the highest";
  EXPECT_EQ(36u, made->config);
  EXPECT_EQ(2184u, made->cylinders);
  EXPECT_EQ(deviceWwn(kDmx, "001A6"), made->wwn);
  // r was passed to all four actions and is read after FINISH, so the list of created devices must
  // still be there by then.
  EXPECT_EQ(json::array({"001A6"}), r["created"]);

  // Abort is accepted even after COMMIT and FINISH. It has to undo the map, the unmap and the
  // creation together, which takes 001A6 out of the array again, so the pointer to it is not used
  // past this point.
  ASSERT_EQ(0, configControl(s, cs, kCfgAbort, r));
  EXPECT_EQ(before, doc(s, kDmx));
}

// ---------------------------------------------------------------------------
// Device control and locks
// ---------------------------------------------------------------------------

TEST(DeviceControl, StatusActionsChangeTheStatusOthersDoNot) {
  State s = twoArrays();
  // The rows run in sequence on one device, and the expected status carries over from row to row.
  // HOLD after NOT_READY leaves it not ready, UNHOLD and RESET leave it write-disabled, and
  // WRITE_ENABLE brings it back to ready. The refused codes 0 and 8 keep the last status.
  struct Step {
    int32_t action;
    int rc;
    uint32_t status;
  } steps[] = {
      {SYMAPI_DEVCTRL_NOT_READY, 0, SYMAPI_DEV_STATUS_NOT_READY},
      {SYMAPI_DEVCTRL_HOLD, 0, SYMAPI_DEV_STATUS_NOT_READY},
      {SYMAPI_DEVCTRL_READY, 0, SYMAPI_DEV_STATUS_READY},
      {SYMAPI_DEVCTRL_WRITE_DISABLE, 0, SYMAPI_DEV_STATUS_WRITE_DISABLED},
      {SYMAPI_DEVCTRL_UNHOLD, 0, SYMAPI_DEV_STATUS_WRITE_DISABLED},
      {SYMAPI_DEVCTRL_RESET, 0, SYMAPI_DEV_STATUS_WRITE_DISABLED},
      {SYMAPI_DEVCTRL_WRITE_ENABLE, 0, SYMAPI_DEV_STATUS_READY},
      {0, SYMAPI_C_INVALID_ARGUMENT, SYMAPI_DEV_STATUS_READY},
      {8, SYMAPI_C_INVALID_ARGUMENT, SYMAPI_DEV_STATUS_READY},
  };
  for (const auto& st : steps) {
    EXPECT_EQ(st.rc, deviceControl(s, kDmx, "1A3", st.action)) << st.action;
    EXPECT_EQ(st.status, findDevice(s.arrays.at(kDmx), "01A3")->status) << st.action;
  }
  EXPECT_EQ(SYMAPI_C_DEVICE_NOT_FOUND, deviceControl(s, kDmx, "0FFF", SYMAPI_DEVCTRL_READY));
}

TEST(DeviceLocks, AcquireReleaseTable) {
  State s = twoArrays();
  uint32_t first = 0, second = 0;
  // Locks take device numbers, not names: 0x1A3 is the device that the lock list shows as 001A3.
  ASSERT_EQ(0, lockAcquire(s, kDmx, {0x1A3, 0x1A4}, first));
  // Taken with both devices locked, so the refused calls are compared with that state and not with
  // the unlocked array.
  json locked = doc(s, kDmx);
  // Several rows mix a device that would pass with one that fails. Asking for 0x1A5 and 0x1A4 must
  // not lock the free 0x1A5, and releasing 0x1A3 together with the unlocked 0x1A5 must leave 0x1A3
  // locked.
  struct Case {
    const char* what;
    bool acquire;
    std::vector<uint32_t> devs;
    uint32_t id;
    int rc;
  } refused[] = {
      {"acquire of a held device", true, {0x1A5, 0x1A4}, 0, SYMAPI_C_DEVICE_LOCKED},
      {"acquire of an unknown device", true, {0xFFF}, 0, SYMAPI_C_DEVICE_NOT_FOUND},
      {"acquire naming a device twice", true, {0x1A5, 0x1A5}, 0, SYMAPI_C_INVALID_ARGUMENT},
      {"acquire of nothing", true, {}, 0, SYMAPI_C_INVALID_ARGUMENT},
      {"release with a wrong id", false, {0x1A3}, first + 1, SYMAPI_C_DEVICE_LOCKED},
      {"release of an unlocked device", false, {0x1A3, 0x1A5}, first, SYMAPI_C_INVALID_STATE},
  };
  for (const auto& c : refused) {
    // An acquire writes the new lock id to its last argument, while a release is given the id
    // there. A local copy serves both calls and leaves the table row unchanged.
    uint32_t id = c.id;
    int rc = c.acquire ? lockAcquire(s, kDmx, c.devs, id) : lockRelease(s, kDmx, c.devs, id);
    EXPECT_EQ(c.rc, rc) << c.what;
    EXPECT_EQ(locked, doc(s, kDmx)) << c.what;
  }
  // Part of a lock can be released: 0x1A3 stays under the first id while 0x1A4 is freed and then
  // taken under a second one.
  ASSERT_EQ(0, lockRelease(s, kDmx, {0x1A4}, first));
  ASSERT_EQ(0, lockAcquire(s, kDmx, {0x1A4}, second));
  EXPECT_NE(first, second);
  const auto& locks = s.arrays.at(kDmx).deviceLocks;
  ASSERT_EQ(2u, locks.size());
  EXPECT_EQ("001A3", locks[0].device);
  EXPECT_EQ(first, locks[0].lockId);
  EXPECT_EQ("001A4", locks[1].device);
  EXPECT_EQ(second, locks[1].lockId);
}

// ---------------------------------------------------------------------------
// VMAX groups, views and bindings
// ---------------------------------------------------------------------------

class VmaxGroups : public ::testing::Test {
 protected:
  // Leaves an empty storage group, an empty port group and an initiator group holding kW1, with no
  // view joining them. The tests choose the order of filling and joining, because LUNs and
  // bindings depend on it. A failed assertion here makes googletest skip the test body.
  void SetUp() override {
    s_ = twoArrays();
    ASSERT_EQ(0, groupCreate(s_, kVmax, GroupKind::Storage, "sg"));
    ASSERT_EQ(0, groupCreate(s_, kVmax, GroupKind::Port, "pg"));
    ASSERT_EQ(0, groupCreate(s_, kVmax, GroupKind::Initiator, "ig"));
    ASSERT_EQ(0, initiatorGroupIds(s_, kVmax, "ig", true, {kW1}));
  }
  // Looks the array up at each call, so a check reads what the last operation left.
  const Array& a() { return s_.arrays.at(kVmax); }
  // The LUN kept by the storage group itself, which can differ from the LUN bound on a port: in
  // the view test 0ABE has 1 in the group and 2 on 7/0. Use lunsOf for the port's side.
  uint32_t sgLun(const std::string& dev) {
    for (const auto& l : findStorageGroup(a(), "sg")->luns)
      if (l.device == canonicalDeviceName(dev)) return l.lun;
    // A googletest ASSERT needs a function that returns void, so a missing device is reported as a
    // failure and an unlikely LUN is returned to let the test go on.
    ADD_FAILURE() << dev << " has no LUN";
    return 9999;
  }
  State s_;
};

TEST_F(VmaxGroups, RefusalsChangeNothing) {
  // The groups are filled and joined by a view first, so that the duplicate, in-use and non-member
  // refusals have something to collide with. ig2 stays empty and outside the view.
  ASSERT_EQ(0, portGroupPorts(s_, kVmax, "pg", true, {{7, 0, 0}}));
  ASSERT_EQ(0, storageGroupDevices(s_, kVmax, "sg", true, {"0ABD"}));
  ASSERT_EQ(0, viewCreate(s_, kVmax, "mv", "sg", "pg", "ig"));
  ASSERT_EQ(0, groupCreate(s_, kVmax, GroupKind::Initiator, "ig2"));
  json before = doc(s_, kVmax);
  // The lists with two entries put the good one first: 0ABE is new and 0abd is already a member
  // under another spelling, and 8/1 is new while 7/0 is not. A call that added entries before
  // checking them all would leave the first behind. The calls are stored as functions so that the
  // array can be compared straight after each.
  struct Case {
    const char* what;
    std::function<int()> call;
    int rc;
  } cases[] = {
      {"duplicate group", [&] { return groupCreate(s_, kVmax, GroupKind::Storage, "sg"); },
       SYMAPI_C_OBJECT_EXISTS},
      {"empty name", [&] { return groupCreate(s_, kVmax, GroupKind::Port, ""); },
       SYMAPI_C_INVALID_ARGUMENT},
      {"over-long name",
       [&] { return groupCreate(s_, kVmax, GroupKind::Port, std::string(64, 'p')); },
       SYMAPI_C_INVALID_ARGUMENT},
      {"delete a group a view uses",
       [&] { return groupDelete(s_, kVmax, GroupKind::Port, "pg"); }, SYMAPI_C_INVALID_STATE},
      {"delete an unknown group",
       [&] { return groupDelete(s_, kVmax, GroupKind::Initiator, "nope"); },
       SYMAPI_C_INITGRP_NOT_FOUND},
      {"delete an unknown view", [&] { return groupDelete(s_, kVmax, GroupKind::View, "nope"); },
       SYMAPI_C_MASKVIEW_NOT_FOUND},
      {"duplicate device", [&] { return storageGroupDevices(s_, kVmax, "sg", true, {"0ABE", "0abd"}); },
       SYMAPI_C_OBJECT_EXISTS},
      {"unknown device", [&] { return storageGroupDevices(s_, kVmax, "sg", true, {"0FFF"}); },
       SYMAPI_C_DEVICE_NOT_FOUND},
      {"removal of a non-member",
       [&] { return storageGroupDevices(s_, kVmax, "sg", false, {"0ABE"}); },
       SYMAPI_C_STORGRP_DEV_NOT_FOUND},
      {"unknown port", [&] { return portGroupPorts(s_, kVmax, "pg", true, {{9, 9, 0}}); },
       SYMAPI_C_PORT_NOT_FOUND},
      {"duplicate port", [&] { return portGroupPorts(s_, kVmax, "pg", true, {{8, 1, 0}, {7, 0, 0}}); },
       SYMAPI_C_OBJECT_EXISTS},
      {"initiator in another group",
       [&] { return initiatorGroupIds(s_, kVmax, "ig2", true, {"10:00:00:00:C9:A1:B2:C3"}); },
       SYMAPI_C_OBJECT_EXISTS},
      {"bad WWN", [&] { return initiatorGroupIds(s_, kVmax, "ig2", true, {"12"}); },
       SYMAPI_C_INVALID_ARGUMENT},
      {"duplicate view", [&] { return viewCreate(s_, kVmax, "mv", "sg", "pg", "ig2"); },
       SYMAPI_C_OBJECT_EXISTS},
      {"view of an unknown group", [&] { return viewCreate(s_, kVmax, "mv2", "sg", "nope", "ig2"); },
       SYMAPI_C_PORTGRP_NOT_FOUND},
      {"unknown array", [&] { return groupCreate(s_, "000000000000", GroupKind::Storage, "x"); },
       SYMAPI_C_SYMMETRIX_NOT_FOUND},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.rc, c.call()) << c.what;
    EXPECT_EQ(before, doc(s_, kVmax)) << c.what;
  }
}

TEST_F(VmaxGroups, ChildInitiatorGroupCannotBeDeletedWhileItsParentNamesIt) {
  ASSERT_EQ(0, groupCreate(s_, kVmax, GroupKind::Initiator, "parent"));
  // The child link is written directly into the state. back() is the parent because groupCreate
  // appends and the parent was created last; creating another initiator group in between would
  // attach the child to the wrong one.
  s_.arrays.at(kVmax).initiatorGroups.back().childGroups.push_back("ig");
  EXPECT_EQ(SYMAPI_C_INVALID_STATE, groupDelete(s_, kVmax, GroupKind::Initiator, "ig"));
  EXPECT_EQ(0, groupDelete(s_, kVmax, GroupKind::Initiator, "parent"));
  // The same deletion that was refused now succeeds, since the parent is gone and no view uses the
  // group.
  EXPECT_EQ(0, groupDelete(s_, kVmax, GroupKind::Initiator, "ig"));
}

TEST_F(VmaxGroups, ViewBindsMembersAtTheirGroupLunAndLeavingKeepsTheBinding) {
  // 0ABC is bound at LUN 1 on 7/0 already; the others join an unconnected group.
  ASSERT_EQ(0, storageGroupDevices(s_, kVmax, "sg", true, {"0ABD", "0ABE"}));
  // With no view the group reaches no port, so its own LUNs are all that counts and 0ABE gets 1,
  // although 0ABC already has LUN 1 on 7/0. The clash is settled when the view binds it.
  EXPECT_EQ(0u, sgLun("0ABD"));
  EXPECT_EQ(1u, sgLun("0ABE"));
  EXPECT_TRUE(findDevice(a(), "0ABD")->paths.empty()) << "no view yet";

  ASSERT_EQ(0, portGroupPorts(s_, kVmax, "pg", true, {{7, 0, 0}}));
  ASSERT_EQ(0, viewCreate(s_, kVmax, "mv", "sg", "pg", "ig"));
  EXPECT_EQ(std::vector<std::string>{"0"}, lunsOf(a(), "0ABD", 7, 0));
  // LUN 1 is 0ABC's on 7/0: 0ABE takes the lowest free LUN of the port.
  EXPECT_EQ(std::vector<std::string>{"2"}, lunsOf(a(), "0ABE", 7, 0));
  // The new path takes its dirType from the port it is bound to, which was seeded with 1.
  EXPECT_EQ(1u, findDevice(a(), "0ABE")->paths[0].dirType);

  // A joining device skips LUNs of the group and of bindings on reached ports.
  ASSERT_EQ(0, storageGroupDevices(s_, kVmax, "sg", true, {"0ABF"}));
  EXPECT_EQ(3u, sgLun("0ABF")) << "0, 1 in the group, 1 and 2 bound on 7/0";
  EXPECT_EQ(std::vector<std::string>{"3"}, lunsOf(a(), "0ABF", 7, 0));

  // A port joining the port group binds every member there.
  ASSERT_EQ(0, portGroupPorts(s_, kVmax, "pg", true, {{8, 1, 0}}));
  // Nothing was bound on 8/1 before, so the members get their group LUNs there. 0ABE ends up at 1
  // on this port and at 2 on 7/0.
  EXPECT_EQ(std::vector<std::string>{"0"}, lunsOf(a(), "0ABD", 8, 1));
  EXPECT_EQ(std::vector<std::string>{"1"}, lunsOf(a(), "0ABE", 8, 1));
  EXPECT_EQ(std::vector<std::string>{"3"}, lunsOf(a(), "0ABF", 8, 1));

  ASSERT_EQ(0, storageGroupDevices(s_, kVmax, "sg", false, {"0ABD"}));
  EXPECT_EQ(2u, findDevice(a(), "0ABD")->paths.size()) << "leaving keeps the bindings";
  // Searches the live group and returns a pointer so that a missing entry compares equal to
  // nullptr. The return type is spelled out because the two returns have different types.
  EXPECT_EQ(nullptr, [&]() -> const MemberLun* {
    for (const auto& l : findStorageGroup(a(), "sg")->luns)
      if (l.device == "00ABD") return &l;
    return nullptr;
  }()) << "the LUN goes with the membership";
}

TEST(SeedPresentation, SeededGroupsGetLunsInMemberOrderAndViewsBind) {
  // The members are listed in the reverse of device order, and the one seeded LUN belongs to the
  // last member under the short name abc. Numbers in member order can thus be told from numbers in
  // device order.
  json j = {{"symmId", kVmax},
            {"ports", {{{"director", 7}, {"port", 0}, {"dirType", 1}}}},
            {"devices",
             {{{"name", "0ABC"}, {"paths", {{{"director", 7}, {"port", 0}, {"lun", 0}}}}},
              {{"name", "0ABD"}},
              {{"name", "0ABE"}}}},
            {"storageGroups",
             {{{"name", "sg"},
               {"devices", {"0ABE", "0ABD", "0ABC"}},
               {"luns", {{{"device", "abc"}, {"lun", 5}}}}}}},
            {"portGroups", {{{"name", "pg"}, {"ports", {{{"director", 7}, {"port", 0}}}}}}},
            {"initiatorGroups", {{{"name", "ig"}, {"initiators", {kW1}}}}},
            {"maskingViews",
             {{{"name", "mv"}, {"storageGroup", "sg"}, {"portGroup", "pg"}, {"initiatorGroup", "ig"}}}}};
  Array a = j.get<Array>();
  normalizeArray(a);
  seedPresentation(a);
  const auto& luns = a.storageGroups[0].luns;
  ASSERT_EQ(3u, luns.size());
  // 0ABE comes first and skips 0, which 0ABC holds on 7/0, so it gets 1; 0ABD gets 2; 0ABC keeps
  // its seeded 5. The binding of 0ABC stays at LUN 0 even though its group LUN is 5.
  EXPECT_EQ("00ABE", luns[0].device);
  EXPECT_EQ(1u, luns[0].lun) << "0 is bound to 0ABC on the view's port";
  EXPECT_EQ(2u, luns[1].lun);
  EXPECT_EQ(5u, luns[2].lun) << "a seeded LUN is kept";
  EXPECT_EQ(std::vector<std::string>{"0"}, lunsOf(a, "0ABC", 7, 0)) << "bound there already";
  EXPECT_EQ(std::vector<std::string>{"1"}, lunsOf(a, "0ABE", 7, 0));
  EXPECT_EQ(std::vector<std::string>{"2"}, lunsOf(a, "0ABD", 7, 0));

  // j still holds the original document, because seeding worked on the Array made from it. The
  // copy gives a LUN to 0AC0, which is not a member of the group, and seeding must throw and not
  // drop the entry.
  json bad = j;
  bad["storageGroups"][0]["luns"] = {{{"device", "0AC0"}, {"lun", 1}}};
  Array b = bad.get<Array>();
  normalizeArray(b);
  EXPECT_THROW(seedPresentation(b), std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Host visibility
// ---------------------------------------------------------------------------

std::vector<std::string> rowTexts(const std::vector<VisibleRow>& rows) {
  // Turns a row into text such as "0789 001A3 3/0 L0 masking", so that a mismatch is readable. The
  // initiators are left out and have to be checked on the row itself. An array id shorter than
  // eight characters makes substr throw.
  std::vector<std::string> out;
  for (const auto& r : rows)
    out.push_back(r.symmId.substr(8) + " " + r.device + " " + std::to_string(r.director) + "/" +
                  std::to_string(r.port) + " L" + std::to_string(r.lun) + " " + r.via);
  return out;
}

// Unmapping a device from one storage group drops its bindings on that
// group's view ports only where no other view still presents it.
TEST_F(VmaxGroups, UnbindKeepsABindingAnotherViewStillPresents) {
  // pg reaches 7/0, and pg2 reaches both 7/0 and 8/1. 0ABD is a member of both storage groups and
  // 0ABE of sg alone, so taking both out of sg must treat them differently on the shared port 7/0.
  ASSERT_EQ(0, portGroupPorts(s_, kVmax, "pg", true, {{7, 0, 0}}));
  ASSERT_EQ(0, groupCreate(s_, kVmax, GroupKind::Port, "pg2"));
  ASSERT_EQ(0, portGroupPorts(s_, kVmax, "pg2", true, {{7, 0, 0}, {8, 1, 0}}));
  ASSERT_EQ(0, groupCreate(s_, kVmax, GroupKind::Storage, "sg2"));
  ASSERT_EQ(0, groupCreate(s_, kVmax, GroupKind::Initiator, "ig2"));
  // kW3 is used because kW1 already belongs to ig, and an initiator may not join a second group.
  ASSERT_EQ(0, initiatorGroupIds(s_, kVmax, "ig2", true, {kW3}));
  ASSERT_EQ(0, storageGroupDevices(s_, kVmax, "sg", true, {"0ABD", "0ABE"}));
  ASSERT_EQ(0, storageGroupDevices(s_, kVmax, "sg2", true, {"0ABD"}));
  ASSERT_EQ(0, viewCreate(s_, kVmax, "mv", "sg", "pg", "ig"));
  ASSERT_EQ(0, viewCreate(s_, kVmax, "mv2", "sg2", "pg2", "ig2"));
  ASSERT_EQ(std::vector<std::string>{"0"}, lunsOf(a(), "0ABD", 7, 0));
  ASSERT_EQ(1u, lunsOf(a(), "0ABD", 8, 1).size());

  // Out of sg: mv2 still presents 0ABD on 7/0 (and 8/1); 0ABE loses 7/0.
  ASSERT_EQ(0, storageGroupDevices(s_, kVmax, "sg", false, {"0ABD", "0ABE"}));
  json removed = json::array();
  // Leaving the group does not touch the bindings, so dropping them is a separate call that names
  // the group the devices have left. The optional list receives the bindings that were really
  // removed: the one of 0ABE, and none for 0ABD.
  ASSERT_EQ(0, unbindViewPorts(s_, kVmax, "sg", {"0ABD", "0ABE"}, &removed));
  EXPECT_EQ(std::vector<std::string>{"0"}, lunsOf(a(), "0ABD", 7, 0));
  EXPECT_EQ(1u, lunsOf(a(), "0ABD", 8, 1).size());
  EXPECT_TRUE(findDevice(a(), "0ABE")->paths.empty());
  ASSERT_EQ(1u, removed.size());
  EXPECT_EQ("00ABE", removed[0]["device"]);
  const std::vector<std::string> stillSeen = {"0123 00ABD 7/0 L0 view", "0123 00ABD 8/1 L0 view"};
  EXPECT_EQ(stillSeen, rowTexts(visibleRows(s_, {kW3})));

  // Once no view presents it, the binding goes.
  ASSERT_EQ(0, storageGroupDevices(s_, kVmax, "sg2", false, {"0ABD"}));
  // This time the list of removed bindings is left out. mv2 was the last view presenting 0ABD, and
  // its port group covers 7/0 and 8/1, so both paths go.
  ASSERT_EQ(0, unbindViewPorts(s_, kVmax, "sg2", {"0ABD"}));
  EXPECT_TRUE(findDevice(a(), "0ABD")->paths.empty());
}

TEST(Visibility, RulesForAclPortsOpenPortsAndViews) {
  State s = twoArrays();
  Array& v = s.arrays.at(kVmax);
  ASSERT_EQ(0, groupCreate(s, kVmax, GroupKind::Storage, "sg"));
  ASSERT_EQ(0, groupCreate(s, kVmax, GroupKind::Port, "pg"));
  ASSERT_EQ(0, groupCreate(s, kVmax, GroupKind::Initiator, "ig"));
  ASSERT_EQ(0, groupCreate(s, kVmax, GroupKind::Initiator, "cluster"));
  // The view will be made on cluster, which has no initiators of its own. kW3 is in the child ig,
  // so it can see the device only if the lookup follows child groups. back() is cluster because it
  // was created last.
  v.initiatorGroups.back().childGroups.push_back("ig");
  ASSERT_EQ(0, initiatorGroupIds(s, kVmax, "ig", true, {kW3}));
  ASSERT_EQ(0, storageGroupDevices(s, kVmax, "sg", true, {"0ABD"}));
  ASSERT_EQ(0, portGroupPorts(s, kVmax, "pg", true, {{8, 1, 0}}));
  ASSERT_EQ(0, viewCreate(s, kVmax, "mv", "sg", "pg", "cluster"));

  // kW1 passes through its record on 3/0, kW2 through its login on 4/0, and kW3 through the view.
  // The third WWN has no record, no login and no group, so it sees nothing.
  struct Case {
    const char* what;
    std::vector<std::string> initiators;
    std::vector<std::string> rows;
  } cases[] = {
      {"ACL port with a masking record", {kW1}, {"0789 001A3 3/0 L0 masking"}},
      {"open DMX port with a login", {kW2}, {"0789 001A4 4/0 L2 open port"}},
      {"ACL port without a record, open VMAX port with a login", {"10:00:00:00:c9:a1:b2:c6"}, {}},
      {"view through a cascaded initiator group", {kW3}, {"0123 00ABD 8/1 L0 view"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rows, rowTexts(visibleRows(s, c.initiators))) << c.what;
  // kW2 has logged in to VMAX port 7/0 where 0ABC is bound: VMAX ports are never open.
  EXPECT_EQ(1u, visibleRows(s, {kW2}).size());

  // Direct initiator group, two initiators on one path: one row naming both.
  ASSERT_EQ(0, viewCreate(s, kVmax, "mv2", "sg", "pg", "ig"));
  // kW3 now reaches 0ABD on 8/1 through two views, mv by way of cluster and mv2 directly, and
  // still gets one row. The other row is the DMX device that kW1 sees through its masking record.
  auto rows = visibleRows(s, {kW3, kW1});
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ(kVmax, rows[1].symmId);
  EXPECT_EQ(std::vector<std::string>{kW3}, rows[1].initiators);

  // Removed from the storage group: no longer seen, still bound.
  ASSERT_EQ(0, storageGroupDevices(s, kVmax, "sg", false, {"0ABD"}));
  EXPECT_EQ(std::vector<std::string>{}, rowTexts(visibleRows(s, {kW3})));
  // The binding on 8/1 outlives the membership. The masking record below depends on it, since it
  // names a device on that port and gives no LUN.
  EXPECT_EQ(1u, findDevice(s.arrays.at(kVmax), "0ABD")->paths.size());

  // A committed masking record on the bound ACL port makes it visible again.
  MaskSession ms;
  ASSERT_EQ(0, maskSessionStart(s, kVmax, ms));
  ASSERT_EQ(0, maskQueue(s, ms, true, "0ABD", 8, 1, kW3, 0));
  EXPECT_TRUE(visibleRows(s, {kW3}).empty()) << "not committed";
  ASSERT_EQ(0, maskCommit(s, ms));
  EXPECT_EQ(std::vector<std::string>{"0123 00ABD 8/1 L0 masking"},
            rowTexts(visibleRows(s, {kW3})));

  // A malformed WWN throws; an empty result would look the same as an initiator that sees nothing.
  EXPECT_THROW(visibleRows(s, {"not-a-wwn"}), std::invalid_argument);
}

TEST(Visibility, LocalInitiatorsArePortWwnsOrTheHbaItself) {
  Host h;
  // The first entry gives its two port WWNs and not its own. The second has no ports, so its own
  // WWN stands in. The third adds nothing to the result: its one port WWN is already there from
  // the first.
  h.hbas.push_back({"20000000c9a1b2c3", {"10000000c9a1b2c3", "10000000c9a1b2c4"}, "", false});
  h.hbas.push_back({"20000000c9a1b2c5", {}, "", false});
  h.hbas.push_back({"20000000c9a1b2c6", {"10000000c9a1b2c3"}, "", true});
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ((std::vector<std::string>{"10000000c9a1b2c3", "10000000c9a1b2c4", "20000000c9a1b2c5"}),
            localInitiators(h));
}

}  // namespace

}  // namespace presentation_test
