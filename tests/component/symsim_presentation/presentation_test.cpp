// The simulated library's presentation calls as the plug-in makes them:
// masking sessions, configuration changes, device control and locks, the
// VMAX changers, and the visibility they produce, across processes.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include <nlohmann/json.hpp>

#include "../symsim/sim_library.h"
#include "../symsim/test_support.h"
#include "simarray/model.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace presentation_test {

using nlohmann::json;
using namespace symsim_test;

namespace {

// An initiator the tests can add to a new group, which a member of a seeded group could not be. It
// is written in lower case without colons because it is compared directly with what hexText
// returns.
constexpr const char* kW5 = "10000000c9a1b2c5";

// Runs fn in a forked copy of the test process, which inherits the loaded library and its bound
// calls, and returns fn's result as an exit status. Only the low eight bits of that result
// survive, so the callers return 0 or 1. An expectation that fails in the child does not reach the
// parent, so the child must report through its return value.
template <typename F>
int inChild(F fn) {
  pid_t pid = ::fork();
  // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent, so the
  // child neither runs the test program's cleanup nor repeats its output.
  if (pid == 0) ::_exit(fn());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives 255, so a crash cannot pass for the 0 the callers expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// Builds a valid masking initiator: the version the masking calls accept and the WWN as eight
// binary bytes, the rest zero.
symapi_initiator_t initiator(const char* wwn) {
  symapi_initiator_t r{};
  r.version = SYMAPI_REC_VERSION_66;
  simarray::parseWwn(wwn, r.wwn, sizeof r.wwn);
  return r;
}

// Builds the one form the masking calls accept, a single device with no next entry; a count of 2
// or a chained entry is refused. The number is the device name read as hexadecimal, so 0x1A3
// stands for 01A3.
symapi_dev_entry_t devEntry(uint32_t num) {
  symapi_dev_entry_t e{};
  e.dev_num = num;
  e.count = 1;
  return e;
}

// Builds a valid mapping of one device to one director, port and LUN. The name goes in twice and
// both copies must agree. The words set to SYMAPI_ALL are part of a valid record too: clearing
// word28 gets the record refused.
symapi_dev_map_t mapRecord(const char* dev, uint32_t dir, uint32_t port, uint32_t lun) {
  symapi_dev_map_t r{};
  r.version = SYMAPI_REC_VERSION_69;
  // The record starts zeroed and the last byte is left out of the copy, so the name always ends in
  // a zero.
  std::strncpy(r.dev_name, dev, sizeof r.dev_name - 1);
  r.director = dir;
  r.port = port;
  r.word20 = SYMAPI_ALL;
  r.lun = lun;
  r.word28 = SYMAPI_ALL;
  r.word32 = SYMAPI_ALL;
  std::strncpy(r.dev_name2, dev, sizeof r.dev_name2 - 1);
  r.word112 = SYMAPI_ALL;
  return r;
}

// Builds a valid request for one new device. The configuration is stored twice, and word32 must
// not be left at zero, which the library refuses.
symapi_dev_create_t createRecord(uint32_t config, uint32_t cylinders) {
  symapi_dev_create_t r{};
  r.version = SYMAPI_REC_VERSION_68;
  r.count = 1;
  r.dev_config = config;
  r.cylinders = cylinders;
  r.word16 = 1;
  r.dev_config2 = config;
  r.word32 = 0x40;
  return r;
}

// Adds the calls that change the arrays to the base fixture and keeps one session, h_, open for
// the whole test. The helpers below work through that session; a test that needs another owner or
// process opens its own.
class SimPresentation : public SimTest {
 protected:
  void SetUp() override {
    // The base goes first because it creates lib_ and seeds the state that everything below uses.
    SimTest::SetUp();
// Same idea as in Library, but the slots are members of this fixture, which is why each member
// must bear the exact name of its call.
#define B(n) lib_->bind(n, #n);
    B(SymDevMaskSessionStart) B(SymDevMaskSessionEnd) B(SymDevMaskAccessAdd)
    B(SymDevMaskAccessRemove) B(SymDevMaskControl) B(SymConfigChangeSessionStart)
    B(SymConfigChangeSessionEnd) B(SymConfigChangeControl) B(SymConfigChangeDeviceMap)
    B(SymConfigChangeDeviceUnmap) B(SymConfigChangeDeviceCreate) B(SymDevControl)
    B(SymDevLockAcquire) B(SymDevLockRelease) B(SymStorGrpCreate) B(SymStorGrpDelete)
    B(SymStorGrpDevAdd) B(SymStorGrpDevRemove) B(SymPortGrpCreate) B(SymPortGrpDelete)
    B(SymPortGrpPortAdd) B(SymPortGrpPortRemove) B(SymInitGrpCreate) B(SymInitGrpDelete)
    B(SymInitGrpIdAdd) B(SymInitGrpIdRemove) B(SymDevMaskViewCreate) B(SymDevMaskViewDelete)
#undef B
    lib_->bind(visible, "symsim_visible");
    lib_->bind(locks, "symsim_locks");
    lib_->bind(unlock, "symsim_unlock");
    // Mode 1 holds the database lock for writing until TearDown, so sessions opened beside this
    // one use mode 2.
    h_ = open(1);
  }
  void TearDown() override {
    // Must come before the base TearDown, which expects no open sessions.
    lib_->SymExit(h_, 0);
    SimTest::TearDown();
  }

  // Takes a snapshot of both arrays as JSON, so a test can compare the whole state before and
  // after a call. An array the library cannot show becomes a JSON null.
  json state() {
    json out;
    for (const char* id : {kVmax, kDmx}) {
      char* t = lib_->show(id, nullptr);
      out[id] = t ? json::parse(t) : json();
      lib_->free_text(t);
    }
    return out;
  }
  // Takes over a text returned by visible or locks: parses it, frees it through the library and
  // returns the value. A null text is recorded as a failure with the library's last error and
  // gives a JSON null.
  json controlJson(char* text) {
    EXPECT_NE(nullptr, text) << lib_->last_error();
    json j = text ? json::parse(text) : json();
    lib_->free_text(text);
    return j;
  }
  // Returns the journal entries of one call in journal order, so back() is the latest. The journal
  // is not cleared here, so calls made earlier in the same test are included.
  json journalLines(const std::string& fn) {
    json out = json::array();
    for (auto& line : json::parse(journalText()))
      if (line["fn"] == fn) out.push_back(line);
    return out;
  }

  // Reads masking records through h_. A null dev sends a device count of 0, which means no filter
  // by device; SYMAPI_ALL as director or port widens the search in the same way.
  int maskAccessGet(const char* symid, uint32_t dir, uint32_t port, symapi_dev_entry_t* dev,
                    symapi_mask_list_t** list) {
    return lib_->SymDevMaskAccessGet(h_, 0, symid, nullptr, 0, nullptr, dir, port, dev ? 1 : 0,
                                     dev, 0, 1, nullptr, list, nullptr);
  }
  // Sends one control step with a valid record. A change goes through by running actions 2, 3, 4
  // and 5 in that order; action 6 aborts and discards it.
  int control(int cs, int action) {
    symapi_cfgchg_control_t c{};
    c.version = SYMAPI_REC_VERSION_66;
    return SymConfigChangeControl(h_, cs, action, 1, &c);
  }
  // Opens a configuration session on the DMX array; tests that change the VMAX array start theirs
  // directly. A failed start is recorded but does not stop the test, and gives 0.
  int startConfig() {
    int cs = 0;
    EXPECT_EQ(0, SymConfigChangeSessionStart(h_, kDmx, 0, 2, 1, &cs, 0));
    return cs;
  }
  // Opens a masking session. Adds and removals made in it are only queued until SymDevMaskControl
  // refreshes the array.
  int startMask(const char* symid) {
    int ms = 0;
    EXPECT_EQ(0, SymDevMaskSessionStart(h_, symid, 0, 0, &ms, nullptr));
    return ms;
  }

  // These members have the names of the library's exports because SetUp binds each one by its own
  // name. They are null until then.
  SymDevMaskSessionStart_fn SymDevMaskSessionStart = nullptr;
  SymDevMaskSessionEnd_fn SymDevMaskSessionEnd = nullptr;
  SymDevMaskAccessAdd_fn SymDevMaskAccessAdd = nullptr;
  SymDevMaskAccessRemove_fn SymDevMaskAccessRemove = nullptr;
  SymDevMaskControl_fn SymDevMaskControl = nullptr;
  SymConfigChangeSessionStart_fn SymConfigChangeSessionStart = nullptr;
  SymConfigChangeSessionEnd_fn SymConfigChangeSessionEnd = nullptr;
  SymConfigChangeControl_fn SymConfigChangeControl = nullptr;
  SymConfigChangeDeviceMap_fn SymConfigChangeDeviceMap = nullptr;
  SymConfigChangeDeviceUnmap_fn SymConfigChangeDeviceUnmap = nullptr;
  SymConfigChangeDeviceCreate_fn SymConfigChangeDeviceCreate = nullptr;
  SymDevControl_fn SymDevControl = nullptr;
  SymDevLockAcquire_fn SymDevLockAcquire = nullptr;
  SymDevLockRelease_fn SymDevLockRelease = nullptr;
  SymStorGrpCreate_fn SymStorGrpCreate = nullptr;
  SymStorGrpDelete_fn SymStorGrpDelete = nullptr;
  SymStorGrpDevAdd_fn SymStorGrpDevAdd = nullptr;
  SymStorGrpDevRemove_fn SymStorGrpDevRemove = nullptr;
  SymPortGrpCreate_fn SymPortGrpCreate = nullptr;
  SymPortGrpDelete_fn SymPortGrpDelete = nullptr;
  SymPortGrpPortAdd_fn SymPortGrpPortAdd = nullptr;
  SymPortGrpPortRemove_fn SymPortGrpPortRemove = nullptr;
  SymInitGrpCreate_fn SymInitGrpCreate = nullptr;
  SymInitGrpDelete_fn SymInitGrpDelete = nullptr;
  SymInitGrpIdAdd_fn SymInitGrpIdAdd = nullptr;
  SymInitGrpIdRemove_fn SymInitGrpIdRemove = nullptr;
  SymDevMaskViewCreate_fn SymDevMaskViewCreate = nullptr;
  SymDevMaskViewDelete_fn SymDevMaskViewDelete = nullptr;
  // These three drop the symsim_ prefix, so SetUp binds them with the symbol spelled out.
  decltype(&symsim_visible) visible = nullptr;
  decltype(&symsim_locks) locks = nullptr;
  decltype(&symsim_unlock) unlock = nullptr;
  // The writing session, open from the end of SetUp to the start of TearDown.
  symapi_session_t h_ = 0;
};

// ---------------------------------------------------------------------------
// DMX masking
// ---------------------------------------------------------------------------

TEST_F(SimPresentation, MaskingCommittedByRefreshIsReadBackWithItsFieldsInPlace) {
  symapi_initiator_t ini = initiator(kW5);
  symapi_dev_entry_t dev = devEntry(0x1A3);
  symapi_mask_list_t* list = nullptr;

  // Without a refresh nothing reaches the array.
  int ms = startMask(kDmx);
  ASSERT_EQ(0, SymDevMaskAccessAdd(h_, ms, 1, &ini, 3, 0, 0x10, 1, &dev, nullptr));
  // Read while the masking session is still open, so a queued record must not be visible even to
  // the session that queued it.
  EXPECT_EQ(SYMAPI_C_NO_MASK_RECORDS, maskAccessGet(kDmx, 3, 0, &dev, &list));
  ASSERT_EQ(0, SymDevMaskSessionEnd(h_, ms, 0, 0, nullptr));
  EXPECT_EQ(SYMAPI_C_NO_MASK_RECORDS, maskAccessGet(kDmx, 3, 0, &dev, &list));

  ms = startMask(kDmx);
  ASSERT_EQ(0, SymDevMaskAccessAdd(h_, ms, 1, &ini, 3, 0, 0x10, 1, &dev, nullptr));
  // This refresh is what commits the queued record; the first round above differs only in leaving
  // it out.
  ASSERT_EQ(0, SymDevMaskControl(h_, ms, 0, 1, 0, 0));
  ASSERT_EQ(0, SymDevMaskSessionEnd(h_, ms, 0, 0, nullptr));
  // Reads the record twice, first by device at 3/0 and then with no device over all directors and
  // ports. Both must find exactly one, so the second read also shows that the array holds no other
  // masking record.
  for (auto* filter : {&dev, static_cast<symapi_dev_entry_t*>(nullptr)}) {
    uint32_t all = filter ? 3 : SYMAPI_ALL;
    ASSERT_EQ(0, maskAccessGet(kDmx, all, filter ? 0 : SYMAPI_ALL, filter, &list));
    ASSERT_NE(nullptr, list);
    // Raw byte offsets are used in place of struct members, so the test pins the binary layout:
    // the count at 4 and the first record's pointer at 8. In the record, the pointer at 0 is null
    // for a single entry, the director is at 16, the port at 20 and the WWN at 24.
    EXPECT_EQ(1u, u32At(list, 4));
    const void* rec = ptrAt(list, 8);
    ASSERT_NE(nullptr, rec);
    EXPECT_EQ(nullptr, ptrAt(rec, 0));
    EXPECT_EQ(3u, u32At(rec, 16));
    EXPECT_EQ(0u, u32At(rec, 20));
    EXPECT_EQ(kW5, simarray::hexText(static_cast<const uint8_t*>(rec) + 24, 8));
  }

  ms = startMask(kDmx);
  ASSERT_EQ(0, SymDevMaskAccessRemove(h_, ms, 1, &ini, 3, 0, 0, 1, &dev, nullptr));
  // A removal is queued like an add, so it needs a refresh as well.
  ASSERT_EQ(0, SymDevMaskControl(h_, ms, 0, 1, 0, 0));
  ASSERT_EQ(0, SymDevMaskSessionEnd(h_, ms, 0, 0, nullptr));
  EXPECT_EQ(SYMAPI_C_NO_MASK_RECORDS, maskAccessGet(kDmx, SYMAPI_ALL, SYMAPI_ALL, &dev, &list));
}

// Each case spoils one part of an otherwise valid add and expects the error from that very call,
// not from the later refresh. The final refresh then shows that no refused record was left in the
// queue.
TEST_F(SimPresentation, BadMaskingRecordsAreRefusedAtTheCall) {
  int ms = startMask(kDmx);
  // Valid in itself, so the case that chains it is refused for the chain alone.
  symapi_dev_entry_t second = devEntry(0x1A3);
  struct Case {
    const char* what;
    // Gets references to the records and counts of one pass, so a case can change just the
    // argument it is about.
    std::function<void(symapi_initiator_t&, symapi_dev_entry_t&, int&, int&, uint32_t&)> spoil;
    int rc;
  } cases[] = {
      {"initiator version", [](auto& i, auto&, auto&, auto&, auto&) { i.version = 0x65; },
       SYMAPI_C_VERSION_MISMATCH},
      {"two initiators", [](auto&, auto&, int& ni, auto&, auto&) { ni = 2; },
       SYMAPI_C_INVALID_ARGUMENT},
      {"two devices", [](auto&, auto&, auto&, int& nd, auto&) { nd = 2; },
       SYMAPI_C_INVALID_ARGUMENT},
      {"device count 2", [](auto&, auto& d, auto&, auto&, auto&) { d.count = 2; },
       SYMAPI_C_INVALID_ARGUMENT},
      {"a next device", [&](auto&, auto& d, auto&, auto&, auto&) { d.next = &second; },
       SYMAPI_C_INVALID_ARGUMENT},
      {"unknown device", [](auto&, auto& d, auto&, auto&, auto&) { d.dev_num = 0xFFF; },
       SYMAPI_C_DEVICE_NOT_FOUND},
      {"unknown port", [](auto&, auto&, auto&, auto&, uint32_t& dir) { dir = 9; },
       SYMAPI_C_PORT_NOT_FOUND},
      {"no WWN", [](auto& i, auto&, auto&, auto&, auto&) { std::memset(i.wwn, 0, 8); },
       SYMAPI_C_INVALID_ARGUMENT},
  };
  for (const auto& c : cases) {
    // Built afresh for each case, so one case's damage does not carry over to the next.
    symapi_initiator_t ini = initiator(kW5);
    symapi_dev_entry_t dev = devEntry(0x1A3);
    int ni = 1, nd = 1;
    uint32_t dir = 3;
    c.spoil(ini, dev, ni, nd, dir);
    EXPECT_EQ(c.rc, SymDevMaskAccessAdd(h_, ms, ni, &ini, dir, 0, 0, nd, &dev, nullptr)) << c.what;
  }
  symapi_initiator_t ini = initiator(kW5);
  symapi_dev_entry_t dev = devEntry(0x1A3);
  EXPECT_EQ(SYMAPI_C_OBJECT_NOT_FOUND,
            SymDevMaskAccessRemove(h_, ms, 1, &ini, 3, 0, 0, 1, &dev, nullptr))
      << "a removal names an existing or queued record";
  // A handle that no masking session has is reported as not found, as is one whose session has
  // ended, checked at the end of this test.
  EXPECT_EQ(SYMAPI_C_OBJECT_NOT_FOUND,
            SymDevMaskAccessAdd(h_, ms + 1000, 1, &ini, 3, 0, 0, 1, &dev, nullptr));
  // Action 1 is the refresh used throughout these tests; action 2 is refused.
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT, SymDevMaskControl(h_, ms, 0, 2, 0, 0));
  json before = state();
  ASSERT_EQ(0, SymDevMaskControl(h_, ms, 0, 1, 0, 0));
  // A refresh of an empty queue succeeds and leaves both arrays as they were.
  EXPECT_EQ(before, state()) << "nothing was queued";
  ASSERT_EQ(0, SymDevMaskSessionEnd(h_, ms, 0, 0, nullptr));
  EXPECT_EQ(SYMAPI_C_OBJECT_NOT_FOUND, SymDevMaskSessionEnd(h_, ms, 0, 0, nullptr));
}

// Checks what the journal keeps of an add. The session ends without a refresh, so the call is
// journalled although its record is discarded.
TEST_F(SimPresentation, JournalShowsTheDeviceNumberAndTheAddFlag) {
  int ms = startMask(kVmax);
  symapi_initiator_t ini = initiator(kW5);
  symapi_dev_entry_t dev = devEntry(0xABC);
  ASSERT_EQ(0, SymDevMaskAccessAdd(h_, ms, 1, &ini, 8, 1, 0x10, 1, &dev, nullptr));
  ASSERT_EQ(0, SymDevMaskSessionEnd(h_, ms, 0, 0, nullptr));
  json lines = journalLines("SymDevMaskAccessAdd");
  ASSERT_EQ(1u, lines.size());
  // The journal holds the number in decimal: 0xABC is 10*256 + 11*16 + 12 = 2748. In the same way
  // the flags 0x10 appear as 16.
  EXPECT_EQ(2748, lines[0]["args"]["devNum"]);
  EXPECT_EQ(16, lines[0]["args"]["flags"]);
  EXPECT_EQ(kW5, lines[0]["args"]["wwn"]);
  EXPECT_EQ(0x66, lines[0]["args"]["initiatorVersion"]);
}

TEST_F(SimPresentation, SessionsNotCommittedEndWithTheLibrarySession) {
  symapi_session_t other = open(2);  // no database lock: the fixture holds WRITE
  int ms = 0;
  ASSERT_EQ(0, SymDevMaskSessionStart(other, kDmx, 0, 0, &ms, nullptr));
  symapi_initiator_t ini = initiator(kW5);
  symapi_dev_entry_t dev = devEntry(0x1A3);
  // The handle is valid but was opened through other, so h_ cannot use it.
  EXPECT_EQ(SYMAPI_C_OBJECT_NOT_FOUND,
            SymDevMaskAccessAdd(h_, ms, 1, &ini, 3, 0, 0, 1, &dev, nullptr))
      << "a masking session belongs to the session that opened it";
  ASSERT_EQ(0, SymDevMaskAccessAdd(other, ms, 1, &ini, 3, 0, 0, 1, &dev, nullptr));
  // Ends the library session with its masking session still open and one record queued; that
  // record must vanish with it.
  ASSERT_EQ(0, lib_->SymExit(other, 0));
  symapi_mask_list_t* list = nullptr;
  EXPECT_EQ(SYMAPI_C_NO_MASK_RECORDS, maskAccessGet(kDmx, SYMAPI_ALL, SYMAPI_ALL, &dev, &list));
}

// ---------------------------------------------------------------------------
// Configuration changes
// ---------------------------------------------------------------------------

TEST_F(SimPresentation, MapCommittedThroughTheSeriesShowsAsABinding) {
  int cs = startConfig();
  symapi_dev_map_t rec = mapRecord("01A3", 3, 0, 0);
  // Only registers the mapping; the control steps that follow apply it.
  ASSERT_EQ(0, SymConfigChangeDeviceMap(h_, cs, &rec, 0, 0));
  for (int action : {2, 3, 4, 5}) ASSERT_EQ(0, control(cs, action)) << action;
  ASSERT_EQ(0, SymConfigChangeSessionEnd(h_, cs, 0));

  symapi_dev_t* d = nullptr;
  ASSERT_EQ(0, lib_->SymDevShow(h_, kDmx, "01A3", &d));
  // Read by byte offset to pin the record's layout: 204 holds the director, and 336 the pointer to
  // further addresses, which is null while the device has a single binding.
  EXPECT_EQ(0u, u32At(d, 200));
  EXPECT_EQ(3u, u32At(d, 204));
  EXPECT_EQ(0u, u32At(d, 220));
  EXPECT_EQ(nullptr, ptrAt(d, 336));

  // A second binding appears in the further-address chain.
  cs = startConfig();
  // The same device and port as before, now at LUN 7, so only the LUN tells the two bindings
  // apart.
  rec = mapRecord("01A3", 3, 0, 7);
  ASSERT_EQ(0, SymConfigChangeDeviceMap(h_, cs, &rec, 0, 0));
  for (int action : {2, 3, 4, 5}) ASSERT_EQ(0, control(cs, action));
  ASSERT_EQ(0, SymConfigChangeSessionEnd(h_, cs, 0));
  ASSERT_EQ(0, lib_->SymDevShow(h_, kDmx, "01A3", &d));
  // The first binding stays in the device record and the second hangs off this pointer, with the
  // director at 8 and the LUN at 32 of the entry.
  const void* fa = ptrAt(d, 336);
  ASSERT_NE(nullptr, fa);
  EXPECT_EQ(3u, u32At(fa, 8));
  EXPECT_EQ(0u, u32At(fa, 24));
  EXPECT_EQ(7u, u32At(fa, 32));

  symapi_dir_port_t* port = nullptr;
  // 01A3 now has LUNs 0 and 7 on this port, yet the count is 1, because devices are counted and
  // not addresses.
  ASSERT_EQ(0, lib_->SymDirPortShow(h_, kDmx, 3, 0, &port, 0));
  EXPECT_EQ(1u, port->num_devices) << "one device however many LUNs it has there";

  json lines = journalLines("SymConfigChangeDeviceMap");
  ASSERT_EQ(2u, lines.size());
  // The first of the two journalled calls, the one that mapped LUN 0.
  const json& r = lines[0]["args"]["record"];
  EXPECT_EQ(0x69, r["version"]);
  EXPECT_EQ("01A3", r["device"]);
  EXPECT_EQ("01A3", r["device2"]);
  EXPECT_EQ(0, r["lun"]);
  EXPECT_EQ(3, r["director"]);
  // The journal holds the word as an unsigned number, 4294967295, and not as -1.
  EXPECT_EQ(0xFFFFFFFFu, r["word112"]);
}

// Compares the whole state after a failed step, after an end without the full series, and after an
// abort that follows the full series. Each must leave both arrays as they were at the start.
TEST_F(SimPresentation, FailedOrUnfinishedTransactionsChangeNothing) {
  json before = state();
  symapi_dev_map_t rec = mapRecord("01A3", 3, 0, 0);

  // The third control call fails; ABORT then discards, the end keeps nothing.
  ASSERT_EQ(0, lib_->fault("SymConfigChangeControl", 4711, 2, 1, nullptr));
  int cs = startConfig();
  ASSERT_EQ(0, SymConfigChangeDeviceMap(h_, cs, &rec, 0, 0));
  EXPECT_EQ(0, control(cs, 2));
  EXPECT_EQ(0, control(cs, 3));
  EXPECT_EQ(4711, control(cs, 4));
  EXPECT_EQ(0, control(cs, 6));
  ASSERT_EQ(0, SymConfigChangeSessionEnd(h_, cs, 0));
  EXPECT_EQ(before, state());

  // An end without COMMIT.
  cs = startConfig();
  ASSERT_EQ(0, SymConfigChangeDeviceMap(h_, cs, &rec, 0, 0));
  EXPECT_EQ(0, control(cs, 2));
  EXPECT_EQ(0, control(cs, 3));
  // Ending the session after actions 2 and 3 alone drops the registered mapping.
  ASSERT_EQ(0, SymConfigChangeSessionEnd(h_, cs, 0));
  EXPECT_EQ(before, state());

  // ABORT after a commit undoes it while the session is open.
  cs = startConfig();
  ASSERT_EQ(0, SymConfigChangeDeviceMap(h_, cs, &rec, 0, 0));
  for (int action : {2, 3, 4, 5}) ASSERT_EQ(0, control(cs, action));
  // Makes sure the series did change something, or the comparison after the abort would prove
  // nothing.
  EXPECT_NE(before, state());
  EXPECT_EQ(0, control(cs, 6));
  EXPECT_EQ(before, state());
  ASSERT_EQ(0, SymConfigChangeSessionEnd(h_, cs, 0));

  // Out of order.
  cs = startConfig();
  // Action 4 is refused when 2 and 3 have not run. The session can still be ended normally.
  EXPECT_EQ(SYMAPI_C_INVALID_STATE, control(cs, 4));
  ASSERT_EQ(0, SymConfigChangeSessionEnd(h_, cs, 0));
}

TEST_F(SimPresentation, MapToAUsedLunFailsAtCommit) {
  // 0ABC holds LUN 3 on VMAX port 8/1.
  int cs = 0;
  ASSERT_EQ(0, SymConfigChangeSessionStart(h_, kVmax, 0, 2, 1, &cs, 0));
  symapi_dev_map_t rec = mapRecord("0ABD", 8, 1, 3);
  // The clash of LUNs is not noticed here: registering succeeds, and so do actions 2 and 3.
  ASSERT_EQ(0, SymConfigChangeDeviceMap(h_, cs, &rec, 0, 0));
  json before = state();
  EXPECT_EQ(0, control(cs, 2));
  EXPECT_EQ(0, control(cs, 3));
  // The clash surfaces at this step. The abort that follows is accepted, and the state stays as it
  // was.
  EXPECT_EQ(SYMAPI_C_OBJECT_EXISTS, control(cs, 4));
  EXPECT_EQ(0, control(cs, 6));
  ASSERT_EQ(0, SymConfigChangeSessionEnd(h_, cs, 0));
  EXPECT_EQ(before, state());
}

TEST_F(SimPresentation, CreateAddsADeviceAndUnmapRemovesABinding) {
  int cs = startConfig();
  // Both values are read back from the device record below.
  symapi_dev_create_t create = createRecord(36, 2184);
  ASSERT_EQ(0, SymConfigChangeDeviceCreate(h_, cs, &create, 0, 0));
  for (int action : {2, 3, 4, 5}) ASSERT_EQ(0, control(cs, action));
  ASSERT_EQ(0, SymConfigChangeSessionEnd(h_, cs, 0));
  symapi_dev_t* d = nullptr;
  // The request carries no name; the new device is expected under 01A4, the number after 01A3.
  ASSERT_EQ(0, lib_->SymDevShow(h_, kDmx, "01A4", &d));
  EXPECT_EQ(36u, d->dev_config);
  EXPECT_EQ(2184u, d->cylinders);

  // Unmap of 0ABC from 8/1 on the VMAX array: the masking record stays.
  ASSERT_EQ(0, SymConfigChangeSessionStart(h_, kVmax, 0, 2, 1, &cs, 0));
  symapi_dev_unmap_t unmap{};
  // An unmap record has version 66, whereas a map record has 69; each is refused with the other's
  // version.
  unmap.version = SYMAPI_REC_VERSION_66;
  std::strcpy(unmap.dev_name, "0ABC");
  unmap.director = 8;
  unmap.port = 1;
  ASSERT_EQ(0, SymConfigChangeDeviceUnmap(h_, cs, &unmap, 0, 0));
  for (int action : {2, 3, 4, 5}) ASSERT_EQ(0, control(cs, action));
  ASSERT_EQ(0, SymConfigChangeSessionEnd(h_, cs, 0));
  ASSERT_EQ(0, lib_->SymDevShow(h_, kVmax, "0ABC", &d));
  // 0ABC started with bindings on 7/0 and 8/1. With 8/1 gone, 7/0 is the device's main address and
  // nothing is left in the further-address chain.
  EXPECT_EQ(7u, d->director);
  EXPECT_EQ(nullptr, d->further_fa);
  symapi_dev_entry_t dev = devEntry(0xABC);
  symapi_mask_list_t* list = nullptr;
  // Mapping and masking are kept apart, so the record for 8/1 is still found after the device is
  // unmapped there.
  EXPECT_EQ(0, maskAccessGet(kVmax, 8, 1, &dev, &list));
}

// As with masking, each case breaks one rule and expects the refusal at the call. All the cases
// share one session, which must still be usable at the end.
TEST_F(SimPresentation, BadConfigurationRecordsAreRefusedAtTheCall) {
  int cs = startConfig();
  struct Case {
    const char* what;
    // Captures cs by reference and runs only in the loop below, after the whole table has been
    // built.
    std::function<int()> call;
    int rc;
  } cases[] = {
      {"map version", [&] { auto r = mapRecord("01A3", 3, 0, 0); r.version = 0x66;
                            return SymConfigChangeDeviceMap(h_, cs, &r, 0, 0); },
       SYMAPI_C_VERSION_MISMATCH},
      {"name without its zero", [&] { auto r = mapRecord("01A3", 3, 0, 0);
                                      // Fills the name with digits and leaves no room for the
                                      // closing zero.
                                      std::memset(r.dev_name, '1', 8);
                                      return SymConfigChangeDeviceMap(h_, cs, &r, 0, 0); },
       SYMAPI_C_INVALID_ARGUMENT},
      {"second name differs", [&] { auto r = mapRecord("01A3", 3, 0, 0);
                                    // Both names are well formed and only their disagreement is
                                    // wrong.
                                    std::strcpy(r.dev_name2, "01A4");
                                    return SymConfigChangeDeviceMap(h_, cs, &r, 0, 0); },
       SYMAPI_C_INVALID_ARGUMENT},
      {"word 28 not all ones", [&] { auto r = mapRecord("01A3", 3, 0, 0); r.word28 = 0;
                                     return SymConfigChangeDeviceMap(h_, cs, &r, 0, 0); },
       SYMAPI_C_INVALID_ARGUMENT},
      {"unknown device", [&] { auto r = mapRecord("0FFF", 3, 0, 0);
                               return SymConfigChangeDeviceMap(h_, cs, &r, 0, 0); },
       SYMAPI_C_DEVICE_NOT_FOUND},
      {"unmap version", [&] { symapi_dev_unmap_t u{}; u.version = 0x69;
                              std::strcpy(u.dev_name, "01A3");
                              return SymConfigChangeDeviceUnmap(h_, cs, &u, 0, 0); },
       SYMAPI_C_VERSION_MISMATCH},
      {"create word 32", [&] { auto r = createRecord(36, 10); r.word32 = 0;
                               return SymConfigChangeDeviceCreate(h_, cs, &r, 0, 0); },
       SYMAPI_C_INVALID_ARGUMENT},
      {"create configuration 51", [&] { auto r = createRecord(51, 10);
                                        return SymConfigChangeDeviceCreate(h_, cs, &r, 0, 0); },
       SYMAPI_C_INVALID_ARGUMENT},
      {"control version", [&] { symapi_cfgchg_control_t c{}; c.version = 0x65;
                                // Uses action 2, which is valid as a first step, so only the
                                // record's version can be the cause.
                                return SymConfigChangeControl(h_, cs, 2, 1, &c); },
       SYMAPI_C_VERSION_MISMATCH},
      {"control count", [&] { symapi_cfgchg_control_t c{}; c.version = 0x66;
                              return SymConfigChangeControl(h_, cs, 2, 2, &c); },
       SYMAPI_C_INVALID_ARGUMENT},
      {"unknown session", [&] { auto r = mapRecord("01A3", 3, 0, 0);
                                return SymConfigChangeDeviceMap(h_, cs + 1000, &r, 0, 0); },
       SYMAPI_C_OBJECT_NOT_FOUND},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rc, c.call()) << c.what;
  json before = state();
  // The full series starting from 2 still runs, so the refused control calls above did not move
  // the session on.
  for (int action : {2, 3, 4, 5}) ASSERT_EQ(0, control(cs, action));
  EXPECT_EQ(before, state()) << "nothing was registered";
  ASSERT_EQ(0, SymConfigChangeSessionEnd(h_, cs, 0));
}

// ---------------------------------------------------------------------------
// Device control and locks
// ---------------------------------------------------------------------------

TEST_F(SimPresentation, DeviceControlChangesTheReportedStatus) {
  // Takes effect at once, with no configuration session around it.
  ASSERT_EQ(0, SymDevControl(h_, kDmx, "01A3", SYMAPI_DEVCTRL_WRITE_DISABLE, 1, SYMAPI_ALL,
                             SYMAPI_ALL, 0));
  symapi_dev_t* d = nullptr;
  ASSERT_EQ(0, lib_->SymDevShow(h_, kDmx, "01A3", &d));
  EXPECT_EQ(static_cast<uint32_t>(SYMAPI_DEV_STATUS_WRITE_DISABLED), d->dev_status);
  ASSERT_EQ(0, SymDevControl(h_, kDmx, "01A3", SYMAPI_DEVCTRL_HOLD, 1, SYMAPI_ALL, SYMAPI_ALL, 0));
  json lines = journalLines("SymDevControl");
  // The journal holds both control calls by now, so the last line is the one for the hold.
  EXPECT_EQ(SYMAPI_DEVCTRL_HOLD, lines.back()["args"]["action"]);
  // Action 0 is not a valid action.
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT,
            SymDevControl(h_, kDmx, "01A3", 0, 1, SYMAPI_ALL, SYMAPI_ALL, 0));
}

// Follows the lock table through one life cycle: taking two devices under one id, conflicts in
// this process and another, release, a forced unlock, and malformed requests that must leave the
// table empty.
TEST_F(SimPresentation, LockTableAndASecondProcessSeesTheLock) {
  symapi_lock_options_t opts{SYMAPI_REC_VERSION_65, 0};
  // Declared first so that r1 can point to it. A call given r1 covers 0xABC and 0xABD, while one
  // given r2 covers 0xABD alone.
  symapi_dev_range_t r2{nullptr, 0xABD, 1};
  symapi_dev_range_t r1{&r2, 0xABC, 1};
  // The id is passed by reference because the library writes the new lock's id into it.
  auto acquire = [&](symapi_dev_range_t* first, int n, uint32_t& id) {
    return SymDevLockAcquire(h_, kVmax, SYMAPI_DEVLOCK_TYPE, n, first, &id, &opts);
  };
  // Takes the id by value, so the library gets the address of a copy and the caller's id stays as
  // it was.
  auto release = [&](symapi_dev_range_t* first, int n, uint32_t id) {
    return SymDevLockRelease(h_, kVmax, SYMAPI_DEVLOCK_TYPE, n, first, &id, &opts);
  };
  uint32_t id = 0, again = 0;
  ASSERT_EQ(0, acquire(&r1, 2, id));
  EXPECT_NE(0u, id);
  // The holder is this same session, so a held device is refused even to its owner.
  EXPECT_EQ(SYMAPI_C_DEVICE_LOCKED, acquire(&r2, 1, again)) << "a held device";
  // One wrong id refuses the whole chain, and both devices stay locked, as the next line checks.
  EXPECT_EQ(SYMAPI_C_DEVICE_LOCKED, release(&r1, 2, id + 1)) << "a wrong id";
  EXPECT_EQ(2u, controlJson(locks(kVmax)).size()) << "nothing was released";

  // Another process finds the devices locked and sees the lock.
  EXPECT_EQ(0, inChild([&] {
              symapi_session_t h = 0;
              // Mode 2 again, because the parent holds the writing lock while it waits for the
              // child. This open passes no init record.
              if (lib_->SymInitV("", 2, &h, nullptr, "Ombrel", SYMAPI_INTERFACE_VERSION) != 0)
                return 1;
              uint32_t other = 0;
              // 0xABD was locked by the parent, so the refusal here shows that the lock table is
              // shared between processes.
              int rc = SymDevLockAcquire(h, kVmax, SYMAPI_DEVLOCK_TYPE, 1, &r2, &other, &opts);
              lib_->SymExit(h, 0);
              return rc == SYMAPI_C_DEVICE_LOCKED ? 0 : 1;
            }));

  // The right id frees both devices in one call.
  ASSERT_EQ(0, release(&r1, 2, id));
  EXPECT_TRUE(controlJson(locks(kVmax)).empty());
  ASSERT_EQ(0, acquire(&r2, 1, again));
  // A new lock gets a different id, so an id kept from the released lock does not match it.
  EXPECT_NE(id, again);
  json held = controlJson(locks(kVmax));
  ASSERT_EQ(1u, held.size());
  EXPECT_EQ("00ABD", held[0]["device"]);
  EXPECT_EQ(again, held[0]["lockId"]);
  // This control call needs no lock id and takes the short lower-case name. A second try returns
  // -1 because nothing is locked any more.
  ASSERT_EQ(0, unlock(kVmax, "abd")) << lib_->last_error();
  EXPECT_TRUE(controlJson(locks(kVmax)).empty());
  EXPECT_EQ(-1, unlock(kVmax, "abd"));

  // Malformed requests.
  symapi_dev_range_t bad{nullptr, 0xABC, 2};
  symapi_lock_options_t badOpts{0x66, 0};
  // r2 has no next entry, so a count of 2 runs past the end of the chain; in the next check r1 has
  // two entries for a count of 1.
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT, acquire(&r2, 2, id)) << "chain shorter than n";
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT, acquire(&r1, 1, id)) << "chain longer than n";
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT, acquire(&bad, 1, id)) << "range count 2";
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT,
            SymDevLockAcquire(h_, kVmax, 8, 1, &r2, &id, &opts)) << "lock type";
  EXPECT_EQ(SYMAPI_C_VERSION_MISMATCH,
            SymDevLockAcquire(h_, kVmax, SYMAPI_DEVLOCK_TYPE, 1, &r2, &id, &badOpts));
  // None of the refused requests may leave a lock behind, not even on the devices they named
  // correctly.
  EXPECT_TRUE(controlJson(locks(kVmax)).empty());
}

// ---------------------------------------------------------------------------
// VMAX changers and visibility
// ---------------------------------------------------------------------------

TEST_F(SimPresentation, GroupsMembersAndAViewAreReadBackAndPresentDevices) {
  // The three groups start empty and get their members next; the view comes last because it refers
  // to all of them by name.
  ASSERT_EQ(0, SymStorGrpCreate(h_, kVmax, "new_sg"));
  ASSERT_EQ(0, SymPortGrpCreate(h_, kVmax, "new_pg"));
  ASSERT_EQ(0, SymInitGrpCreate(h_, kVmax, "new_ig"));
  // Built from the tail, so d1 can point to it: the chain adds 0ABD first and then 0AC0, and this
  // order decides their LUNs below.
  symapi_sg_dev_entry_t d2{};
  std::strcpy(d2.dev_name, "0AC0");
  symapi_sg_dev_entry_t d1{&d2, {}};
  std::strcpy(d1.dev_name, "0ABD");
  // The count must equal the length of the chain; a wrong count is tried further down.
  symapi_member_list_t devs{SYMAPI_REC_VERSION_65, 2, &d1};
  ASSERT_EQ(0, SymStorGrpDevAdd(h_, kVmax, "new_sg", nullptr, &devs, nullptr));
  symapi_port_entry_t port{nullptr, 8, 1};
  symapi_member_list_t ports{SYMAPI_REC_VERSION_65, 1, &port};
  ASSERT_EQ(0, SymPortGrpPortAdd(h_, kVmax, "new_pg", nullptr, &ports, nullptr));
  symapi_initiator_entry_t ini{};
  ini.kind = SYMAPI_INITIATOR_KIND_WWN;
  simarray::parseWwn(kW5, ini.wwn, 8);
  symapi_member_list_t inis{SYMAPI_REC_VERSION_65, 1, &ini};
  ASSERT_EQ(0, SymInitGrpIdAdd(h_, kVmax, "new_ig", nullptr, &inis, nullptr));
  // Arrays and not literals, because the view record is given modifiable character pointers.
  char sg[] = "new_sg", pg[] = "new_pg", ig[] = "new_ig";
  symapi_mask_view_create_t view{};
  view.version = SYMAPI_REC_VERSION_65;
  view.sg_name = sg;
  view.pg_name = pg;
  view.ig_name = ig;
  ASSERT_EQ(0, SymDevMaskViewCreate(h_, kVmax, "new_mv", nullptr, &view, nullptr));

  symapi_stor_grp_t* sgs = nullptr;
  ASSERT_EQ(0, lib_->SymStorGrpGet(h_, 1, kVmax, "new_sg", nullptr, nullptr, &sgs, nullptr));
  ASSERT_EQ(2, sgs->devices.count);
  // Names come back with five digits, 00ABD for the 0ABD passed in, and in the order they were
  // added.
  EXPECT_STREQ("00ABD", sgs->devices.names[0]);
  EXPECT_STREQ("00AC0", sgs->devices.names[1]);
  // The group itself lists the views that use it, which the view's creation must have filled in.
  ASSERT_EQ(1, sgs->views.count);
  EXPECT_STREQ("new_mv", sgs->views.names[0]);
  symapi_port_grp_t* pgs = nullptr;
  // Finds the group by a port it contains, with no name given. The null next pointer below shows
  // that no other group contains 8/1.
  symapi_portgrp_get_t filter{SYMAPI_REC_VERSION_65, 8, 1};
  ASSERT_EQ(0, lib_->SymPortGrpGet(h_, 1, kVmax, nullptr, &filter, nullptr, &pgs, nullptr));
  EXPECT_STREQ("new_pg", pgs->name);
  EXPECT_EQ(nullptr, pgs->next);
  symapi_init_grp_t* igs = nullptr;
  ASSERT_EQ(0, lib_->SymInitGrpGet(h_, 1, kVmax, "new_ig", nullptr, nullptr, &igs, nullptr));
  ASSERT_NE(nullptr, igs->initiators);
  EXPECT_EQ(kW5, simarray::hexText(igs->initiators->wwn, 8));
  ASSERT_EQ(1, igs->views.count);
  EXPECT_STREQ("new_mv", igs->views.names[0]);
  symapi_mask_view_t* mv = nullptr;
  ASSERT_EQ(0, lib_->SymDevMaskViewGet(h_, 1, kVmax, "new_mv", nullptr, nullptr, &mv, nullptr));
  EXPECT_STREQ("new_sg", mv->sg_name);
  EXPECT_STREQ("new_pg", mv->pg_name);
  EXPECT_STREQ("new_ig", mv->ig_name);

  // The view bound both devices to 8/1 at their group LUNs (0ABC holds 3 there).
  symapi_dev_t* d = nullptr;
  // No mapping was made by hand; creating the view bound the devices. 0ABD is first in the group
  // and so gets LUN 0.
  ASSERT_EQ(0, lib_->SymDevShow(h_, kVmax, "0ABD", &d));
  EXPECT_EQ(8u, d->director);
  EXPECT_EQ(1u, d->port);
  EXPECT_EQ(0u, d->lun);
  symapi_dir_port_t* fe = nullptr;
  ASSERT_EQ(0, lib_->SymDirPortShow(h_, kVmax, 8, 1, &fe, 0));
  // The three devices are 0ABC, which was there before, and the two the view brought in.
  EXPECT_EQ(3u, fe->num_devices);

  // Visibility is worked out for one initiator: it is in new_ig, the view joins that group to
  // new_sg over 8/1, and so both devices appear.
  json rows = controlJson(visible(kW5))["rows"];
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ(json({{"symmId", kVmax}, {"device", "00ABD"}, {"director", 8}, {"port", 1},
                  {"lun", 0}, {"via", "view"}, {"initiators", {kW5}}}),
            rows[0]);
  EXPECT_EQ("00AC0", rows[1]["device"]);
  // Second in the group, hence LUN 1.
  EXPECT_EQ(1, rows[1]["lun"]);

  // Refusals leave everything as it was.
  json before = state();
  EXPECT_EQ(SYMAPI_C_OBJECT_EXISTS, SymStorGrpCreate(h_, kVmax, "new_sg"));
  // A group that a view refers to cannot be deleted; the storage group on the next line is refused
  // for the same reason.
  EXPECT_EQ(SYMAPI_C_INVALID_STATE, SymPortGrpDelete(h_, kVmax, "new_pg"));
  EXPECT_EQ(SYMAPI_C_INVALID_STATE, SymStorGrpDelete(h_, kVmax, "new_sg"));
  EXPECT_EQ(SYMAPI_C_OBJECT_EXISTS, SymDevMaskViewCreate(h_, kVmax, "new_mv", nullptr, &view, nullptr));
  // Both devices in the list are members already.
  EXPECT_EQ(SYMAPI_C_OBJECT_EXISTS,
            SymStorGrpDevAdd(h_, kVmax, "new_sg", nullptr, &devs, nullptr));
  // inis points at ini, so overwriting the WWN changes the list used on the next line.
  simarray::parseWwn("10000000c9a1b2c3", ini.wwn, 8);
  EXPECT_EQ(SYMAPI_C_OBJECT_EXISTS, SymInitGrpIdAdd(h_, kVmax, "new_ig", nullptr, &inis, nullptr))
      << "the initiator belongs to host1_ig";
  EXPECT_EQ(SYMAPI_C_INITGRP_NOT_FOUND, SymInitGrpDelete(h_, kVmax, "nope"));
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT, SymStorGrpCreate(h_, kVmax, ""));
  // Three entries are announced but the chain holds two.
  symapi_member_list_t shortList{SYMAPI_REC_VERSION_65, 3, &d1};
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT,
            SymStorGrpDevRemove(h_, kVmax, "new_sg", nullptr, &shortList, nullptr));
  symapi_member_list_t badVersion{0x66, 1, &port};
  EXPECT_EQ(SYMAPI_C_VERSION_MISMATCH,
            SymPortGrpPortRemove(h_, kVmax, "new_pg", nullptr, &badVersion, nullptr));
  EXPECT_EQ(before, state());

  // Leaving the storage group hides the device and keeps its binding.
  d2.next = nullptr;
  // Starts at d2, so only 0AC0 leaves the group.
  symapi_member_list_t one{SYMAPI_REC_VERSION_65, 1, &d2};
  ASSERT_EQ(0, SymStorGrpDevRemove(h_, kVmax, "new_sg", nullptr, &one, nullptr));
  rows = controlJson(visible(kW5))["rows"];
  ASSERT_EQ(1u, rows.size());
  // 0AC0 is no longer visible, yet its device record below still shows the binding on director 8:
  // visibility follows the group, not the binding alone.
  EXPECT_EQ("00ABD", rows[0]["device"]);
  ASSERT_EQ(0, lib_->SymDevShow(h_, kVmax, "0AC0", &d));
  EXPECT_EQ(8u, d->director);

  // The view must go first, since the groups can be deleted only once no view refers to them.
  ASSERT_EQ(0, SymDevMaskViewDelete(h_, kVmax, "new_mv"));
  EXPECT_EQ(0, SymStorGrpDelete(h_, kVmax, "new_sg"));
  EXPECT_EQ(0, SymPortGrpDelete(h_, kVmax, "new_pg"));
  EXPECT_EQ(0, SymInitGrpDelete(h_, kVmax, "new_ig"));
}

TEST_F(SimPresentation, LocalHostSeesTheSeededPaths) {
  // With no WWN given, the report is made for the initiators of the scenario's host.
  json report = controlJson(visible(nullptr));
  EXPECT_EQ(json({"10000000c9a1b2c3", "10000000c9a1b2c4"}), report["initiators"]);
  std::vector<std::string> rows;
  for (const auto& r : report["rows"])
    rows.push_back(r["device"].get<std::string>() + " " + std::to_string(r["director"].get<int>()) +
                   "/" + std::to_string(r["port"].get<int>()) + " L" +
                   std::to_string(r["lun"].get<int>()) + " " + r["via"].get<std::string>());
  // The cascaded cluster view bound 0ABE to 7/0 when seeded, at its group LUN 0.
  EXPECT_EQ((std::vector<std::string>{"00ABC 7/0 L1 view", "00ABC 8/1 L3 masking",
                                      "00ABE 7/0 L0 view"}),
            rows);
  // A text that is not a WWN gives a null result and sets the last error.
  EXPECT_EQ(nullptr, visible("xyz"));
  EXPECT_NE(std::string(), lib_->last_error());
}

// ---------------------------------------------------------------------------
// Faults and other processes
// ---------------------------------------------------------------------------

TEST_F(SimPresentation, InjectedFaultOnEveryNewNameReturnsItsCodeAndChangesNothing) {
  // The three groups are in no view and hold no members, so the delete and add cases below could
  // succeed but for the injected fault.
  ASSERT_EQ(0, SymStorGrpCreate(h_, kVmax, "free_sg"));
  ASSERT_EQ(0, SymPortGrpCreate(h_, kVmax, "free_pg"));
  ASSERT_EQ(0, SymInitGrpCreate(h_, kVmax, "free_ig"));
  symapi_lock_options_t opts{SYMAPI_REC_VERSION_65, 0};
  symapi_dev_range_t range{nullptr, 0x1A3, 1};
  uint32_t lockId = 0;
  // Gives the release case a real lock to name.
  ASSERT_EQ(0, SymDevLockAcquire(h_, kDmx, SYMAPI_DEVLOCK_TYPE, 1, &range, &lockId, &opts));
  int ms = startMask(kDmx);
  int cs = startConfig();
  // Taken after the setup above, so the groups and the lock belong to the state that must not
  // change.
  json before = state();

  symapi_initiator_t ini = initiator(kW5);
  symapi_dev_entry_t dev = devEntry(0x1A3);
  symapi_dev_map_t map = mapRecord("01A3", 3, 0, 0);
  symapi_dev_unmap_t unmap{};
  unmap.version = SYMAPI_REC_VERSION_66;
  std::strcpy(unmap.dev_name, "01A3");
  unmap.director = 3;
  symapi_dev_create_t create = createRecord(36, 10);
  symapi_cfgchg_control_t ctl{};
  ctl.version = SYMAPI_REC_VERSION_66;
  // A device not locked by this test, for the acquire case; the release case uses range, which is
  // locked.
  symapi_dev_range_t other{nullptr, 0xABD, 1};
  // Used both ways: added to free_sg and removed from host1_sg. The port and the initiator below
  // are likewise added to a free group and removed from a seeded one.
  symapi_sg_dev_entry_t sgDev{};
  std::strcpy(sgDev.dev_name, "0ABC");
  symapi_member_list_t sgDevs{SYMAPI_REC_VERSION_65, 1, &sgDev};
  symapi_port_entry_t port{nullptr, 7, 0};
  symapi_member_list_t ports{SYMAPI_REC_VERSION_65, 1, &port};
  symapi_initiator_entry_t iniEntry{};
  iniEntry.kind = SYMAPI_INITIATOR_KIND_WWN;
  simarray::parseWwn("10000000c9a1b2c3", iniEntry.wwn, 8);
  symapi_member_list_t inis{SYMAPI_REC_VERSION_65, 1, &iniEntry};
  char sg[] = "free_sg", pg[] = "free_pg", ig[] = "free_ig";
  symapi_mask_view_create_t view{};
  view.version = SYMAPI_REC_VERSION_65;
  view.sg_name = sg;
  view.pg_name = pg;
  view.ig_name = ig;
  int out = 0;
  // A working copy of the held lock's id, which the release case passes on.
  uint32_t id = lockId;

  // Pairs the name under which a fault is armed with a call of that same function. A new changing
  // call should get a row here.
  struct Case {
    const char* fn;
    std::function<int()> call;
  } cases[] = {
      {"SymDevMaskSessionStart", [&] { return SymDevMaskSessionStart(h_, kDmx, 0, 0, &out, nullptr); }},
      {"SymDevMaskSessionEnd", [&] { return SymDevMaskSessionEnd(h_, ms, 0, 0, nullptr); }},
      {"SymDevMaskAccessAdd", [&] { return SymDevMaskAccessAdd(h_, ms, 1, &ini, 3, 0, 0, 1, &dev, nullptr); }},
      {"SymDevMaskAccessRemove", [&] { return SymDevMaskAccessRemove(h_, ms, 1, &ini, 3, 0, 0, 1, &dev, nullptr); }},
      {"SymDevMaskControl", [&] { return SymDevMaskControl(h_, ms, 0, 1, 0, 0); }},
      {"SymConfigChangeSessionStart", [&] { return SymConfigChangeSessionStart(h_, kDmx, 0, 2, 1, &out, 0); }},
      {"SymConfigChangeSessionEnd", [&] { return SymConfigChangeSessionEnd(h_, cs, 0); }},
      {"SymConfigChangeControl", [&] { return SymConfigChangeControl(h_, cs, 2, 1, &ctl); }},
      {"SymConfigChangeDeviceMap", [&] { return SymConfigChangeDeviceMap(h_, cs, &map, 0, 0); }},
      {"SymConfigChangeDeviceUnmap", [&] { return SymConfigChangeDeviceUnmap(h_, cs, &unmap, 0, 0); }},
      {"SymConfigChangeDeviceCreate", [&] { return SymConfigChangeDeviceCreate(h_, cs, &create, 0, 0); }},
      {"SymDevControl", [&] { return SymDevControl(h_, kDmx, "01A3", 2, 1, SYMAPI_ALL, SYMAPI_ALL, 0); }},
      {"SymDevLockAcquire", [&] { return SymDevLockAcquire(h_, kVmax, 9, 1, &other, &id, &opts); }},
      {"SymDevLockRelease", [&] { return SymDevLockRelease(h_, kDmx, 9, 1, &range, &id, &opts); }},
      {"SymStorGrpCreate", [&] { return SymStorGrpCreate(h_, kVmax, "x_sg"); }},
      {"SymStorGrpDelete", [&] { return SymStorGrpDelete(h_, kVmax, "free_sg"); }},
      {"SymStorGrpDevAdd", [&] { return SymStorGrpDevAdd(h_, kVmax, "free_sg", nullptr, &sgDevs, nullptr); }},
      {"SymStorGrpDevRemove", [&] { return SymStorGrpDevRemove(h_, kVmax, "host1_sg", nullptr, &sgDevs, nullptr); }},
      {"SymPortGrpCreate", [&] { return SymPortGrpCreate(h_, kVmax, "x_pg"); }},
      {"SymPortGrpDelete", [&] { return SymPortGrpDelete(h_, kVmax, "free_pg"); }},
      {"SymPortGrpPortAdd", [&] { return SymPortGrpPortAdd(h_, kVmax, "free_pg", nullptr, &ports, nullptr); }},
      {"SymPortGrpPortRemove", [&] { return SymPortGrpPortRemove(h_, kVmax, "host1_pg", nullptr, &ports, nullptr); }},
      {"SymInitGrpCreate", [&] { return SymInitGrpCreate(h_, kVmax, "x_ig"); }},
      {"SymInitGrpDelete", [&] { return SymInitGrpDelete(h_, kVmax, "free_ig"); }},
      {"SymInitGrpIdAdd", [&] { return SymInitGrpIdAdd(h_, kVmax, "free_ig", nullptr, &inis, nullptr); }},
      {"SymInitGrpIdRemove", [&] { return SymInitGrpIdRemove(h_, kVmax, "host1_ig", nullptr, &inis, nullptr); }},
      {"SymDevMaskViewCreate", [&] { return SymDevMaskViewCreate(h_, kVmax, "x_mv", nullptr, &view, nullptr); }},
      {"SymDevMaskViewDelete", [&] { return SymDevMaskViewDelete(h_, kVmax, "host1_mv"); }},
  };
  for (const auto& c : cases) {
    // Passes over no calls and fails one, so the fault is used up by the call on the next line and
    // does not reach later cases.
    ASSERT_EQ(0, lib_->fault(c.fn, 4711, 0, 1, nullptr)) << lib_->last_error();
    EXPECT_EQ(4711, c.call()) << c.fn;
    // Together with the code above, this shows that the fault acts before any change is made.
    EXPECT_EQ(before, state()) << c.fn;
    json lines = journalLines(c.fn);
    ASSERT_FALSE(lines.empty()) << c.fn;
    // Takes the last line because the setup has already journalled normal calls under some of
    // these names.
    EXPECT_EQ(true, lines.back()["result"]["injected"]) << c.fn;
  }
  // The sessions survived their failed ends and hold nothing.
  ASSERT_EQ(0, SymDevMaskControl(h_, ms, 0, 1, 0, 0));
  // Succeeds although the same call failed in the loop, so a faulted end leaves the session open.
  ASSERT_EQ(0, SymDevMaskSessionEnd(h_, ms, 0, 0, nullptr));
  // Starts again from 2: the faulted control call did not count as a step.
  for (int action : {2, 3, 4, 5}) ASSERT_EQ(0, control(cs, action));
  ASSERT_EQ(0, SymConfigChangeSessionEnd(h_, cs, 0));
  // Both sessions were committed, so a mapping or masking record queued by a faulted call would
  // show up here.
  EXPECT_EQ(before, state());
}

// Checks that a refused call leaves a readable journal even when its argument cannot be stored as
// text.
TEST_F(SimPresentation, NameThatIsNotTextIsRefusedAndStillJournalled) {
  // Bytes that are not UTF-8 must not turn a refusal into a state error.
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT, SymStorGrpCreate(h_, kVmax, "sg\xff\xfe"));
  // Reading the journal is part of the check: the JSON parser rejects malformed UTF-8, so the raw
  // bytes must not have been written into it.
  json lines = journalLines("SymStorGrpCreate");
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT, lines[0]["rc"]);
}

// The child does the whole masking sequence in a library session of its own, and the parent then
// reads the result through the session it opened before the fork.
TEST_F(SimPresentation, MaskingCommittedInAnotherProcessIsSeenHere) {
  EXPECT_EQ(0, inChild([&] {
              symapi_session_t h = 0;
              // Mode 2, because the parent's h_ still holds the writing lock.
              if (lib_->SymInitV("", 2, &h, nullptr, "Ombrel", SYMAPI_INTERFACE_VERSION) != 0)
                return 1;
              int ms = 0;
              symapi_initiator_t ini = initiator(kW5);
              symapi_dev_entry_t dev = devEntry(0x1A3);
              int rc = SymDevMaskSessionStart(h, kDmx, 0, 0, &ms, nullptr);
              // Each step runs only if the one before succeeded, and the first error is kept in
              // rc. The exit below runs either way, so the child closes its session.
              if (rc == 0) rc = SymDevMaskAccessAdd(h, ms, 1, &ini, 3, 0, 0, 1, &dev, nullptr);
              if (rc == 0) rc = SymDevMaskControl(h, ms, 0, 1, 0, 0);
              if (rc == 0) rc = SymDevMaskSessionEnd(h, ms, 0, 0, nullptr);
              lib_->SymExit(h, 0);
              return rc == 0 ? 0 : 1;
            }));
  symapi_dev_entry_t dev = devEntry(0x1A3);
  symapi_mask_list_t* list = nullptr;
  // The parent neither reopens its session nor asks for a refresh, so the library must pick up the
  // other process's commit at this read.
  ASSERT_EQ(0, maskAccessGet(kDmx, 3, 0, &dev, &list));
  EXPECT_EQ(kW5, simarray::hexText(list->first->wwn, 8));
}

}  // namespace

}  // namespace presentation_test
