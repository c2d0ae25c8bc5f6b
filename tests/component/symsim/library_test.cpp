// The simulated SYMAPI library as the plug-in uses it: bound by name from
// <home>/shlib, sessions under the database lock, device and group readers,
// faults and the journal.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "sim_library.h"
#include "test_support.h"
#include "simarray/control.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace library_test {

using nlohmann::json;
using namespace symsim_test;

namespace {

// ---------------------------------------------------------------------------
// Binding
// ---------------------------------------------------------------------------

TEST(SimBinding, FullLibraryExportsEveryBoundNameAndVariantLacksExactlyTwo) {
  // The missing list is compared as a whole vector, so the names must stand in the order in which
  // symapiFunctionNames() yields them. A name absent from the variant in a different order fails
  // the test too.
  TempDir home;
  struct Case {
    const char* which;
    std::vector<std::string> missing;
  } cases[] = {
      {symsim::kFullLibrary, {}},
      {symsim::kAlternateLibrary, {}},
      {symsim::kMissingTwoLibrary, {"SymHostEnvGet", "SymApiVersion"}},
  };
  // The size is pinned first because an emptied or shortened name table would let the loop below
  // pass for the full libraries while checking little or nothing.
  ASSERT_EQ(73u, simarray::symapiFunctionNames().size());
  int n = 0;
  for (const auto& c : cases) {
    // A separate home per library: each file is loaded as its own mapping.
    std::string sub = home.path() + "/h" + std::to_string(n++);
    std::string path = symsim::installLibrary(sub, "libsymapi64.so", c.which);
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call, and RTLD_LOCAL
    // keeps one copy's exports from satisfying lookups made for another.
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, h) << ::dlerror();
    std::vector<std::string> missing;
    for (const auto& name : simarray::symapiFunctionNames())
      if (!::dlsym(h, name.c_str())) missing.push_back(name);
    EXPECT_EQ(c.missing, missing) << c.which;
    // The simulator's own control export must be there in each file, including the variant that
    // lacks two SYMAPI names.
    EXPECT_NE(nullptr, ::dlsym(h, "symsim_seed")) << c.which;
  }
}

// ---------------------------------------------------------------------------
// Sessions and the database lock
// ---------------------------------------------------------------------------

// Runs `fn` in a child process and returns its exit status (the code it returns).
template <typename F>
int inChild(F fn) {
  // The child inherits the loaded library and its state through fork. It leaves by _exit, so
  // neither the test framework's clean-up nor stdio buffers copied from the parent run a second
  // time.
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(fn());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // An exit status carries only the low 8 bits, so `fn` must return small codes: 256 would arrive
  // as 0. A child ended by a signal reads as 255, which no caller here expects.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

class SimSessions : public SimTest {
 protected:
  // Tries one session from a second process and folds the outcome into an exit status: 38 when the
  // database lock refused it, 0 when it opened and was closed again, 1 for any other code. The
  // session is closed in the child, so a successful try leaves no lock behind for the next one.
  int childStart(int mode) {
    return inChild([&] {
      symapi_session_t h = 0;
      int rc = lib_->SymInitV("", mode, &h, nullptr, "Ombrel", SYMAPI_INTERFACE_VERSION);
      if (rc == 0) lib_->SymExit(h, 0);
      return rc == SYMAPI_C_DB_LOCKED ? 38 : rc == 0 ? 0 : 1;
    });
  }
};

TEST_F(SimSessions, WriteFromAnotherProcessIsLockedUntilTheReadSessionEnds) {
  // Mode 0 is READ, 1 is WRITE and 3 is NOWRITE. The parent keeps its session open over all three
  // tries, so the differing answers come from the mode asked for and not from a change of holder.
  symapi_session_t reader = open(0);
  EXPECT_EQ(0, childStart(0)) << "READ sessions share the lock";
  EXPECT_EQ(38, childStart(1)) << "WRITE while a READ session is open";
  EXPECT_EQ(38, childStart(3)) << "NOWRITE is exclusive too";
  ASSERT_EQ(0, lib_->SymExit(reader, 0));
  // The same mode that was just refused now succeeds, which shows that the open session was the
  // reason and that the refused tries left nothing locked.
  EXPECT_EQ(0, childStart(1));

  symapi_session_t writer = open(1);
  EXPECT_EQ(38, childStart(0)) << "READ while a WRITE session is open";
  ASSERT_EQ(0, lib_->SymExit(writer, 0));
}

TEST_F(SimSessions, LockIsReleasedWhenTheHoldingProcessExits) {
  // The child opens a WRITE session and exits without SymExit.
  EXPECT_EQ(0, inChild([&] {
              symapi_session_t h = 0;
              // The code of SymInitV becomes the child's exit status, so the expected 0 proves
              // that the child really held the WRITE session. Otherwise the open below would prove
              // nothing.
              return lib_->SymInitV("", 1, &h, nullptr, "Ombrel", SYMAPI_INTERFACE_VERSION);
            }));
  symapi_session_t h = open(1);
  EXPECT_EQ(0, lib_->SymExit(h, 0));
}

// In /proc/locks a blocked request is listed with "->" and the pid of the waiting process, so both
// on one line mean that this child is queued. If the file can't be read, the first getline fails
// and the answer is false.
bool childWaitsOnLock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  std::string line;
  // The spaces on both sides make the pid match as a whole field: looking for 123 does not hit a
  // line of process 1234.
  std::string pidText = " " + std::to_string(pid) + " ";
  while (std::getline(locks, line))
    if (line.find("->") != std::string::npos && line.find(pidText) != std::string::npos)
      return true;
  return false;
}

TEST_F(SimSessions, WriteWaitBlocksUntilTheHolderEndsThenSucceeds) {
  // The parent holds the lock, the child asks for it with the waiting mode 4 and reports through a
  // pipe. The parent lets go only after the kernel lists the child as queued; if it let go
  // earlier, the child might start on a free lock and pass without ever waiting.
  symapi_session_t writer = open(1);
  int pipeFd[2];
  ASSERT_EQ(0, ::pipe(pipeFd));
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFd[0]);
    symapi_session_t h = 0;
    int rc = lib_->SymInitV("", 4, &h, nullptr, "Ombrel", SYMAPI_INTERFACE_VERSION);
    char c = rc == 0 ? 'y' : 'n';
    // One byte carries the result. The child reports before it ends its session, so the parent's
    // read returns as soon as the lock was granted or refused.
    if (::write(pipeFd[1], &c, 1) != 1) ::_exit(2);
    if (rc == 0) lib_->SymExit(h, 0);
    ::_exit(0);
  }
  ::close(pipeFd[1]);
  // Wait (bounded) until the kernel shows the child queued on the lock.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool waiting = false;
  // Polling with a yield needs no guessed sleep time: the loop ends at the moment the child is
  // seen waiting, and the deadline keeps a child that never queues from hanging the test.
  while (!waiting && std::chrono::steady_clock::now() < deadline) {
    waiting = childWaitsOnLock(pid);
    if (!waiting) ::sched_yield();
  }
  // This is an EXPECT on purpose of the flow below: after a failure the test still releases the
  // lock, reads the child's answer and reaps it, so no blocked process is left.
  EXPECT_TRUE(waiting) << "the WRITE_WAIT session did not wait for the lock";
  ASSERT_EQ(0, lib_->SymExit(writer, 0));
  char c = 0;
  // The parent has closed its own write end, so if the child dies before writing, read returns 0
  // at end of file instead of blocking, and the assertion reports it.
  ASSERT_EQ(1, ::read(pipeFd[0], &c, 1));
  EXPECT_EQ('y', c);
  ::close(pipeFd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

TEST_F(SimSessions, HeldLockGivesExactlyNAnswersOf38) {
  // The hold is counted in answers, not in time: with 3, the starts numbered 0, 1 and 2 get 38
  // although no session is open, and the fourth start goes through.
  ASSERT_EQ(0, lib_->hold_db_lock(3));
  symapi_session_t h = 0;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(38, lib_->SymInitV("", 1, &h, nullptr, "Ombrel", SYMAPI_INTERFACE_VERSION)) << i;
  h = open(1);
  EXPECT_EQ(0, lib_->SymExit(h, 0));
}

TEST_F(SimSessions, LockHeldByAnotherUserInThisProcessAndNestedSessions) {
  // lock_db takes the lock apart from any session and returns a positive token, which unlock_db
  // needs to give it back.
  int token = lib_->lock_db(1);
  ASSERT_GT(token, 0) << lib_->last_error();
  symapi_session_t h = 0;
  // Even a READ start in the same process is refused, so the lock also separates holders inside
  // one process and not just between processes.
  EXPECT_EQ(38, lib_->SymInitV("", 0, &h, nullptr, "Ombrel", SYMAPI_INTERFACE_VERSION));
  ASSERT_EQ(0, lib_->unlock_db(token));
  // A guard ends its read session and starts a write session, then gives the
  // read session back: all within one process.
  symapi_session_t r = open(0);
  // Each session ends before the next one begins. An overlap of the write session with either read
  // session would meet the lock, as the cases with a second process show.
  ASSERT_EQ(0, lib_->SymExit(r, 0));
  symapi_session_t w = open(1);
  ASSERT_EQ(0, lib_->SymExit(w, 0));
  r = open(0);
  ASSERT_EQ(0, lib_->SymExit(r, 0));
}

TEST_F(SimSessions, BadStartsAndStaleHandles) {
  symapi_session_t h = 0;
  // Each of these three starts breaks one rule and gets its own code: an access mode outside the
  // known ones, an interface version that does not match, and no place to store the handle.
  EXPECT_EQ(SYMAPI_C_INVALID_ACCESS_MODE,
            lib_->SymInitV("", 5, &h, nullptr, "Ombrel", SYMAPI_INTERFACE_VERSION));
  EXPECT_EQ(SYMAPI_C_VERSION_MISMATCH, lib_->SymInitV("", 0, &h, nullptr, "Ombrel", 1));
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT,
            lib_->SymInitV("", 0, nullptr, nullptr, "Ombrel", SYMAPI_INTERFACE_VERSION));
  // The handle is used after its session has ended. Both a query and a second SymExit must
  // recognise it as stale instead of working on old data.
  symapi_session_t s = open(0);
  ASSERT_EQ(0, lib_->SymExit(s, 0));
  symapi_symm_info_t* info = nullptr;
  EXPECT_EQ(SYMAPI_C_INVALID_HANDLE, lib_->SymShow(s, kVmax, &info));
  EXPECT_EQ(SYMAPI_C_INVALID_HANDLE, lib_->SymExit(s, 0));
}

TEST_F(SimSessions, SymExitFailureIsInjectableAndKeepsTheSession) {
  // The third argument of fault is how many matching calls pass first and the fourth how many are
  // then hit, so 0 and 1 fail just the next SymExit. The last argument can narrow the fault to a
  // device.
  ASSERT_EQ(0, lib_->fault("SymExit", 77, 0, 1, nullptr));
  symapi_session_t h = open(1);
  EXPECT_EQ(77, lib_->SymExit(h, 0));
  // A failed SymExit must not drop the session: it still counts as open, and the repeated call on
  // the same handle ends it properly.
  EXPECT_EQ(1, lib_->open_sessions());
  EXPECT_EQ(0, lib_->SymExit(h, 0));
}

TEST_F(SimSessions, InitRecordIsJournaled) {
  // Clearing first lets the entries be checked by index: j[0] is the start and j[1] the end of
  // this one session.
  ASSERT_EQ(0, lib_->journal_clear());
  symapi_session_t h = 0;
  // The record is zeroed before its fields are filled, so the members not set here have a defined
  // value when the library reads them.
  symapi_init_record_t init{};
  init.version = SYMAPI_INIT_RECORD_VERSION;
  init.conn_mode = SYMAPI_INIT_CONN_REMOTE;
  std::strcpy(init.server_service, SYMAPI_INIT_SERVER_SERVICE);
  std::strcpy(init.app_id, SYMAPI_INIT_APP_ID);
  ASSERT_EQ(0, lib_->SymInitV("", 4, &h, &init, "Ombrel", SYMAPI_INTERFACE_VERSION));
  ASSERT_EQ(0, lib_->SymExit(h, 0));
  json j = json::parse(journalText());
  // Exactly two entries also means that neither clearing the journal nor reading its text adds an
  // entry of its own.
  ASSERT_EQ(2u, j.size());
  EXPECT_EQ("SymInitV", j[0]["fn"]);
  EXPECT_EQ(4, j[0]["args"]["accessMode"]);
  EXPECT_EQ("Ombrel", j[0]["args"]["vendor"]);
  EXPECT_EQ(2, j[0]["args"]["init"]["connMode"]);
  EXPECT_EQ("SYMAPI_SERVER", j[0]["args"]["init"]["serverService"]);
  EXPECT_EQ("Nimbra_Ent_2000", j[0]["args"]["init"]["appId"]);
  EXPECT_EQ("SymExit", j[1]["fn"]);
}

// ---------------------------------------------------------------------------
// Arrays and devices
// ---------------------------------------------------------------------------

class SimQueries : public SimTest {
 protected:
  // The base is set up first and torn down last, so the READ session opens and ends while the base
  // fixture is in place.
  void SetUp() override {
    SimTest::SetUp();
    h_ = open(0);
  }
  void TearDown() override {
    // Ending the session doubles as a check that the test left it usable. It is an EXPECT so that
    // the base tear-down runs even when it fails.
    EXPECT_EQ(0, lib_->SymExit(h_, 0));
    SimTest::TearDown();
  }
  // The READ session shared by the body of each test in this fixture. It stays open while some
  // tests run the seeding tool, whose changes are not held off by it.
  symapi_session_t h_ = 0;
};

TEST_F(SimQueries, SymShowGivesModelMicrocodeAndVcmState) {
  struct Case {
    const char* symid;
    const char* model;
    const char* microcode;
  } cases[] = {{kVmax, "VMAX-1SE", "5876.229.145"}, {kDmx, "DMX3-24", "5771.100.80"}};
  for (const auto& c : cases) {
    symapi_symm_info_t* info = nullptr;
    ASSERT_EQ(0, lib_->SymShow(h_, c.symid, &info));
    ASSERT_NE(nullptr, info);
    EXPECT_STREQ(c.model, info->model);
    EXPECT_STREQ(c.microcode, info->microcode_version);
    EXPECT_EQ(0u, info->vcm_state);
  }
  // The pointer is null going in, so finding it null afterwards shows that the failed call stored
  // no record in it.
  symapi_symm_info_t* info = nullptr;
  EXPECT_EQ(SYMAPI_C_SYMMETRIX_NOT_FOUND, lib_->SymShow(h_, "000000000000", &info));
  EXPECT_EQ(nullptr, info);
}

TEST_F(SimQueries, SymDevShowResolvesEverySpellingToTheSameDevice) {
  // Case and leading zeros don't matter in the device name given, while the record always carries
  // the five-digit upper-case form: "ABC" becomes "00ABC".
  for (const char* name : {"0abc", "ABC", "00ABC", "0ABC", "00abc"}) {
    symapi_dev_t* d = nullptr;
    ASSERT_EQ(0, lib_->SymDevShow(h_, kVmax, name, &d)) << name;
    EXPECT_STREQ("00ABC", d->sym_dev_name) << name;
  }
  symapi_dev_t* d = nullptr;
  // A well-formed name that the array lacks and a text that is no hexadecimal number get the same
  // code. An unknown array has its own code, even when the device name exists on another array.
  EXPECT_EQ(SYMAPI_C_DEVICE_NOT_FOUND, lib_->SymDevShow(h_, kVmax, "0FFF", &d));
  EXPECT_EQ(SYMAPI_C_DEVICE_NOT_FOUND, lib_->SymDevShow(h_, kVmax, "xyz", &d));
  EXPECT_EQ(SYMAPI_C_SYMMETRIX_NOT_FOUND, lib_->SymDevShow(h_, "999999999999", "0ABC", &d));
}

TEST_F(SimQueries, SymDevShowRecordHoldsPathsPairsWwnAndFixedOffsets) {
  symapi_dev_t* d = nullptr;
  ASSERT_EQ(0, lib_->SymDevShow(h_, kVmax, "ABC", &d));
  EXPECT_STREQ("prod_dg", d->dg_name);
  EXPECT_STREQ("DEV001", d->logical_name);
  EXPECT_EQ(1u, d->dev_config);
  EXPECT_EQ(1092u, d->cylinders);

  // Primary front-end address at the fixed offsets; further ones in the chain.
  EXPECT_EQ(1u, u32At(d, 200));
  EXPECT_EQ(7u, u32At(d, 204));
  EXPECT_EQ(0u, u32At(d, 220));
  EXPECT_STREQ("/dev/sdb", d->pdev_name);
  // The pointer at offset 336 leads to the first further address. Inside that entry, offset 0 is
  // read as the link, null here because the chain has one entry.
  const void* fa = ptrAt(d, 336);
  ASSERT_NE(nullptr, fa);
  // The values 8, 1 and 3 are the same ones that SymInquiry reports as director, port and lun of
  // /dev/sdc, so both views of the path have to be kept in step.
  EXPECT_EQ(8u, u32At(fa, 8));
  EXPECT_EQ(1u, u32At(fa, 24));
  EXPECT_EQ(3u, u32At(fa, 32));
  EXPECT_STREQ("/dev/sdc", static_cast<const symapi_dev_fa_t*>(fa)->pdev_name);
  EXPECT_EQ(nullptr, ptrAt(fa, 0));

  // The WWN decodes to the array (characters 8-19) and the device (22-31).
  std::string wwn = simarray::hexText(d->wwn, sizeof d->wwn);
  // The 16 bytes of the WWN give 32 hexadecimal characters, which the fixed positions used below
  // depend on.
  ASSERT_EQ(32u, wwn.size());
  EXPECT_EQ(kVmax, wwn.substr(8, 12));
  std::string name;
  for (int i = 0; i < 5; ++i)
    name += static_cast<char>(std::stoi(wwn.substr(22 + 2 * i, 2), nullptr, 16));
  EXPECT_EQ("00ABC", name);

  // The pair names source and target in fixed roles: dev_name1 is the device itself here, and
  // still 00ABC when the same pair is read from the BCV's side further down.
  ASSERT_NE(nullptr, d->bcv_pairs);
  EXPECT_STREQ("00ABC", d->bcv_pairs->dev_name1);
  EXPECT_STREQ("prod_dg", d->bcv_pairs->dg_name1);
  EXPECT_STREQ("00ABD", d->bcv_pairs->dev_name2);
  EXPECT_EQ(4, d->bcv_pairs->pair_state);
  EXPECT_EQ(nullptr, d->bcv_pairs->next);
  ASSERT_NE(nullptr, d->snap_pairs);
  EXPECT_STREQ("00ABE", d->snap_pairs->dev_name2);
  EXPECT_EQ(6, d->snap_pairs->pair_state);
  EXPECT_EQ(0x10u, d->snap_pairs->pair_flags);
  // A device without meta or SRDF data has null pointers there, not empty records, so a caller
  // must test them before use.
  EXPECT_EQ(nullptr, d->meta);
  EXPECT_EQ(nullptr, d->rdf);

  // The BCV sees the same pair from its side.
  symapi_dev_t* bcv = nullptr;
  ASSERT_EQ(0, lib_->SymDevShow(h_, kVmax, "abd", &bcv));
  ASSERT_NE(nullptr, bcv->bcv_pairs);
  EXPECT_STREQ("00ABC", bcv->bcv_pairs->dev_name1);
  // A device without a front-end path is told by zeros in the primary address together with an
  // empty chain.
  EXPECT_EQ(0u, bcv->director);
  EXPECT_EQ(0u, bcv->port);
  EXPECT_EQ(nullptr, bcv->further_fa);
}

TEST_F(SimQueries, SymDevShowCarriesMetaAndSrdfData) {
  symapi_dev_t* d = nullptr;
  ASSERT_EQ(0, lib_->SymDevShow(h_, kVmax, "AC0", &d));
  // The value is masked first because the flag word may hold other bits; only the meta head bit is
  // of interest here.
  EXPECT_EQ(SYMAPI_DEV_FLAG_META_HEAD, d->flags & SYMAPI_DEV_FLAG_META_HEAD);
  ASSERT_NE(nullptr, d->meta);
  EXPECT_EQ(1u, d->meta->meta_config);
  EXPECT_EQ(2096640u, d->meta->meta_capacity);
  EXPECT_EQ(2u, d->meta->num_members);
  ASSERT_NE(nullptr, d->rdf);
  EXPECT_STREQ("000197900456", d->rdf->remote_symid);
  EXPECT_STREQ("01AC0", d->rdf->remote_dev_name);
  EXPECT_EQ(3, d->rdf->ra_group);
  EXPECT_EQ(5u, d->rdf->rdf_mode);
  EXPECT_EQ(0x6Fu, d->rdf->pair_state);
  ASSERT_NE(nullptr, d->rdf->rdfa);
  EXPECT_EQ(417u, d->rdf->rdfa->cycle_number);
  // Unlike the masked test of the device flags above, this compares the whole word, so any
  // additional bit would fail it. The cast gives both sides the same unsigned type.
  EXPECT_EQ(static_cast<uint32_t>(SYMAPI_RDFA_FLAG_DEV_PACING_ENABLED), d->rdf->rdfa->rdfa_flags);
}

TEST_F(SimQueries, SymDevListNamesEveryDeviceOfTheArray) {
  char** names = nullptr;
  int count = 0;
  ASSERT_EQ(0, lib_->SymDevList(h_, kVmax, &names, &count));
  // The count is an ASSERT because the vector below is built from names + count; a wrong count
  // would have it read outside the list.
  ASSERT_EQ(6, count);
  std::vector<std::string> got(names, names + count);
  EXPECT_EQ((std::vector<std::string>{"00ABC", "00ABD", "00ABE", "00AC0", "00AC1", "00AC2"}),
            got);
  // The list has a null entry after the last name, so callers may walk it either by count or up to
  // the null.
  EXPECT_EQ(nullptr, names[count]);
}

TEST_F(SimQueries, HostViewsInquiryHbasPdevsLoginsAndPorts) {
  symapi_inquiry_t* all = nullptr;
  int count = 0;
  ASSERT_EQ(0, lib_->SymInquiryAll(h_, 3, 2, &all, &count));
  ASSERT_EQ(3, count);
  EXPECT_STREQ("/dev/sdb", all[0].pdev_name);
  EXPECT_STREQ(kVmax, all[0].symid);
  // A disk that belongs to no array is listed as well, with an empty array id, so a caller must
  // check symid before treating an entry as an array device.
  EXPECT_STREQ("/dev/sda", all[2].pdev_name);
  EXPECT_STREQ("", all[2].symid);

  symapi_inquiry_t* one = nullptr;
  ASSERT_EQ(0, lib_->SymInquiry(h_, "/dev/sdc", 3, 2, &one));
  EXPECT_EQ(8u, one->director);
  EXPECT_EQ(1u, one->port);
  EXPECT_EQ(3, one->lun);
  EXPECT_STREQ("EMC", one->vendor_id);
  EXPECT_EQ(SYMAPI_C_PDEV_NOT_FOUND, lib_->SymInquiry(h_, "/dev/nope", 3, 2, &one));

  symapi_ext_hba_t* hbas = nullptr;
  ASSERT_EQ(0, lib_->SymExtHostHbaGet(h_, 2, &hbas, &count, 0));
  ASSERT_NE(nullptr, hbas);
  ASSERT_NE(nullptr, hbas->hba);
  EXPECT_EQ("20000000c9a1b2c3", simarray::hexText(hbas->hba->hba_wwn, 8));
  ASSERT_NE(nullptr, hbas->hba->ports);
  EXPECT_EQ("10000000c9a1b2c3", simarray::hexText(hbas->hba->ports->port_wwn, 8));
  // The HBAs form a linked chain, and so do the ports under each one. Two HBAs are expected: the
  // second has no successor.
  ASSERT_NE(nullptr, hbas->next);
  EXPECT_EQ(nullptr, hbas->next->next);

  symapi_hba_t* mhbas = nullptr;
  ASSERT_EQ(0, lib_->SymDevMaskHbaGet(h_, 0, &mhbas, &count, 0));
  EXPECT_EQ(2, count);
  EXPECT_EQ(0, mhbas->type);
  EXPECT_EQ("10000000c9a1b2c3", simarray::hexText(mhbas->wwn, 8));

  char** pdevs = nullptr;
  ASSERT_EQ(0, lib_->SymDirPdevList(h_, kVmax, 2, 8, 1, &pdevs, &count));
  ASSERT_EQ(1, count);
  EXPECT_STREQ("/dev/sdc", pdevs[0]);
  // A port without devices is a success with count 0, whereas SymDirPortShow answers the same 9
  // and 9 with a not-found code. The count must therefore be checked before pdevs is read.
  ASSERT_EQ(0, lib_->SymDirPdevList(h_, kVmax, 2, 9, 9, &pdevs, &count));
  EXPECT_EQ(0, count);

  symapi_login_t* logins = nullptr;
  // SYMAPI_ALL in the director and port positions asks for the logins of every port, which gives
  // two records linked by next.
  ASSERT_EQ(0, lib_->SymDevMaskLoginHistoryGet(h_, 0, kVmax, 0, 0, 0, SYMAPI_ALL, SYMAPI_ALL, 1,
                                               &logins, &count, 0));
  ASSERT_EQ(2, count);
  EXPECT_EQ(7u, logins->flags);
  EXPECT_EQ(3u, logins->next->flags);

  symapi_dir_port_t* port = nullptr;
  ASSERT_EQ(0, lib_->SymDirPortShow(h_, kVmax, 8, 1, &port, 0));
  // Offset 40 is read directly to pin the record's layout. Port 8:1 has exactly this flag set and
  // port 7:0 has none, so the value follows the port asked for.
  EXPECT_EQ(SYMAPI_PORT_FLAG_ACL_DEVICE_LEVEL, u32At(port, 40));
  ASSERT_EQ(0, lib_->SymDirPortShow(h_, kVmax, 7, 0, &port, 0));
  EXPECT_EQ(0u, u32At(port, 40));
  EXPECT_EQ(SYMAPI_C_PORT_NOT_FOUND, lib_->SymDirPortShow(h_, kVmax, 9, 9, &port, 0));
}

TEST_F(SimQueries, MaskingRecordsByDeviceAndPortWithTheNoneCode) {
  symapi_dev_entry_t dev{};
  // The masking reader takes the device as a number and not as a name: 0xABC stands for 00ABC. The
  // count of 1 limits the entry to that single device.
  dev.dev_num = 0xABC;
  dev.count = 1;
  symapi_mask_list_t* list = nullptr;
  ASSERT_EQ(0, lib_->SymDevMaskAccessGet(h_, 0, kVmax, nullptr, 0, nullptr, SYMAPI_ALL,
                                         SYMAPI_ALL, 1, &dev, 0, 1, nullptr, &list, nullptr));
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(1, list->count);
  EXPECT_EQ(8, list->first->director);
  EXPECT_EQ(1, list->first->port);
  EXPECT_EQ("10000000c9a1b2c3", simarray::hexText(list->first->wwn, 8));
  // The device does have a masking record, but at director 8 port 1. Asking for director 7 port 0
  // thus gives the "no records" code and not an empty list with a success code.
  EXPECT_EQ(SYMAPI_C_NO_MASK_RECORDS,
            lib_->SymDevMaskAccessGet(h_, 0, kVmax, nullptr, 0, nullptr, 7, 0, 1, &dev, 0, 1,
                                      nullptr, &list, nullptr));
  // This device has no record at any port, so even the widest filter ends in the same code.
  dev.dev_num = 0xABD;
  EXPECT_EQ(SYMAPI_C_NO_MASK_RECORDS,
            lib_->SymDevMaskAccessGet(h_, 0, kVmax, nullptr, 0, nullptr, SYMAPI_ALL, SYMAPI_ALL,
                                      1, &dev, 0, 1, nullptr, &list, nullptr));
}

// ---------------------------------------------------------------------------
// VMAX groups and masking views
// ---------------------------------------------------------------------------

std::vector<std::string> namesOf(const symapi_name_array_t& a) {
  // Copies the names by count, in their order, so that a whole group can be compared in one
  // expectation that also catches extra or reordered names.
  std::vector<std::string> out;
  for (int i = 0; i < a.count; ++i) out.push_back(a.names[i]);
  return out;
}

TEST_F(SimQueries, StorageGroupReaderByNameDeviceAndTheNoneCodes) {
  symapi_stor_grp_t* sg = nullptr;
  // With name, device and filter all null the reader returns every storage group of the array,
  // chained by next.
  ASSERT_EQ(0, lib_->SymStorGrpGet(h_, 1, kVmax, nullptr, nullptr, nullptr, &sg, nullptr));
  ASSERT_NE(nullptr, sg);
  EXPECT_STREQ("host1_sg", sg->name);
  EXPECT_EQ(std::vector<std::string>{"00ABC"}, namesOf(sg->devices));
  EXPECT_EQ(std::vector<std::string>{"host1_mv"}, namesOf(sg->views));
  ASSERT_NE(nullptr, sg->next);
  EXPECT_STREQ("spare_sg", sg->next->name);

  // The device filter accepts the short lower-case spelling too and narrows the chain to the one
  // group that holds the device.
  ASSERT_EQ(0, lib_->SymStorGrpGet(h_, 1, kVmax, nullptr, "abc", nullptr, &sg, nullptr));
  EXPECT_STREQ("host1_sg", sg->name);
  EXPECT_EQ(nullptr, sg->next);

  // The code tells what was not found. An unknown group name gives one code; a device that is in
  // no group, or not in the existing group named, gives the other.
  struct Case {
    const char* sg;
    const char* dev;
    int rc;
  } cases[] = {
      {nullptr, "0ABD", SYMAPI_C_STORGRP_DEV_NOT_FOUND},
      {"nope_sg", nullptr, SYMAPI_C_STORGRP_NOT_FOUND},
      {"spare_sg", "0ABC", SYMAPI_C_STORGRP_DEV_NOT_FOUND},
  };
  for (const auto& c : cases) {
    // Resetting the pointer in each round keeps the record of an earlier call from hiding whether
    // the failing call stored something.
    sg = nullptr;
    EXPECT_EQ(c.rc, lib_->SymStorGrpGet(h_, 1, kVmax, c.sg, c.dev, nullptr, &sg, nullptr));
    EXPECT_EQ(nullptr, sg);
  }
  // An array without storage groups answers "not found" even when no filter is given, so callers
  // have to take this code as an empty result.
  EXPECT_EQ(SYMAPI_C_STORGRP_NOT_FOUND,
            lib_->SymStorGrpGet(h_, 1, kDmx, nullptr, nullptr, nullptr, &sg, nullptr));
}

TEST_F(SimQueries, PortGroupReaderWithPortFilter) {
  symapi_port_grp_t* pg = nullptr;
  // The initialiser sets the record version, then director 7 and port 0.
  symapi_portgrp_get_t filter{SYMAPI_REC_VERSION_65, 7, 0};
  ASSERT_EQ(0, lib_->SymPortGrpGet(h_, 1, kVmax, nullptr, &filter, nullptr, &pg, nullptr));
  EXPECT_STREQ("host1_pg", pg->name);
  ASSERT_NE(nullptr, pg->ports);
  EXPECT_EQ(7, pg->ports->director);
  EXPECT_EQ(1, pg->ports->dir_type);
  EXPECT_EQ((std::vector<std::string>{"host1_mv", "cluster_mv"}), namesOf(pg->views));
  // Port 8:1 exists on the array but is in no port group, which gives a different code from an
  // unknown group name.
  filter.director = 8;
  filter.port = 1;
  EXPECT_EQ(SYMAPI_C_PORTGRP_PORT_NOT_FOUND,
            lib_->SymPortGrpGet(h_, 1, kVmax, nullptr, &filter, nullptr, &pg, nullptr));
  EXPECT_EQ(SYMAPI_C_PORTGRP_NOT_FOUND,
            lib_->SymPortGrpGet(h_, 1, kVmax, "nope", nullptr, nullptr, &pg, nullptr));
}

TEST_F(SimQueries, InitiatorGroupReaderByWwnWithCascadedViews) {
  symapi_initgrp_get_t filter{};
  filter.version = SYMAPI_REC_VERSION_65;
  filter.kind = SYMAPI_INITIATOR_KIND_WWN;
  // The 16 hexadecimal digits must fill all 8 bytes of the filter, since the lookup goes by the
  // binary WWN.
  ASSERT_TRUE(simarray::parseWwn("10000000c9a1b2c3", filter.wwn, 8));
  symapi_init_grp_t* ig = nullptr;
  ASSERT_EQ(0, lib_->SymInitGrpGet(h_, 1, kVmax, nullptr, &filter, nullptr, &ig, nullptr));
  EXPECT_STREQ("host1_ig", ig->name);
  EXPECT_EQ(nullptr, ig->next);
  ASSERT_NE(nullptr, ig->initiators);
  EXPECT_EQ("10000000c9a1b2c3", simarray::hexText(ig->initiators->wwn, 8));
  // The two lists are kept apart: views names the view that uses this group, and views2 the view
  // that reaches it through a cascaded group. A caller wanting all views must read both.
  EXPECT_EQ(std::vector<std::string>{"host1_mv"}, namesOf(ig->views));
  EXPECT_EQ(std::vector<std::string>{"cluster_mv"}, namesOf(ig->views2));

  // The last digit differs by one, so this WWN is valid in form but belongs to no initiator group.
  ASSERT_TRUE(simarray::parseWwn("10000000c9a1b2c4", filter.wwn, 8));
  EXPECT_EQ(SYMAPI_C_INITGRP_ID_NOT_FOUND,
            lib_->SymInitGrpGet(h_, 1, kVmax, nullptr, &filter, nullptr, &ig, nullptr));
  EXPECT_EQ(SYMAPI_C_INITGRP_NOT_FOUND,
            lib_->SymInitGrpGet(h_, 1, kVmax, "nope", nullptr, nullptr, &ig, nullptr));
}

TEST_F(SimQueries, MaskingViewReaderByNameAndInitiatorGroup) {
  symapi_mask_view_t* mv = nullptr;
  ASSERT_EQ(0, lib_->SymDevMaskViewGet(h_, 1, kVmax, "host1_mv", nullptr, nullptr, &mv, nullptr));
  EXPECT_STREQ("host1_mv", mv->view_name);
  EXPECT_STREQ("host1_sg", mv->sg_name);
  EXPECT_STREQ("host1_pg", mv->pg_name);
  EXPECT_STREQ("host1_ig", mv->ig_name);
  ASSERT_NE(nullptr, mv->names);
  EXPECT_STREQ("00ABC", mv->names->name);
  // Filtering by initiator group instead of view name finds the view that uses it. The group has
  // its initiators by way of a group inside it, and the view must list them all the same.
  ASSERT_EQ(0, lib_->SymDevMaskViewGet(h_, 1, kVmax, nullptr, "cluster_ig", nullptr, &mv, nullptr));
  EXPECT_STREQ("cluster_mv", mv->view_name);
  ASSERT_NE(nullptr, mv->initiators) << "a cascaded group's initiators";
  EXPECT_EQ(SYMAPI_C_MASKVIEW_NOT_FOUND,
            lib_->SymDevMaskViewGet(h_, 1, kVmax, "nope", nullptr, nullptr, &mv, nullptr));
  EXPECT_EQ(SYMAPI_C_MASKVIEW_NOT_FOUND,
            lib_->SymDevMaskViewGet(h_, 1, kDmx, nullptr, nullptr, nullptr, &mv, nullptr));

  symapi_initgrp_devlist_t* devs = nullptr;
  // The array id is left null here, in contrast to the readers above; the group's name alone is
  // enough to find its devices.
  ASSERT_EQ(0, lib_->SymInitGrpDevGet(h_, 1, nullptr, "host1_ig", nullptr, &devs, nullptr));
  ASSERT_EQ(2, devs->count);
  EXPECT_STREQ("00ABC", devs->dev_names[0]);
  EXPECT_STREQ("00ABE", devs->dev_names[1]);
}

// ---------------------------------------------------------------------------
// Faults, journal, unsupported calls, shared state
// ---------------------------------------------------------------------------

TEST_F(SimQueries, InjectedCodeHitsOnlyTheSecondSymShowAndTheJournalShowsTheCalls) {
  // Skipping 1 call and hitting 1 makes the three SymShow calls below return 0, 4711 and 0. The
  // fault is set before the journal is cleared, so clearing must not remove it.
  ASSERT_EQ(0, lib_->fault("SymShow", 4711, 1, 1, nullptr));
  ASSERT_EQ(0, lib_->journal_clear());
  symapi_symm_info_t* info = nullptr;
  EXPECT_EQ(0, lib_->SymShow(h_, kVmax, &info));
  EXPECT_EQ(4711, lib_->SymShow(h_, kVmax, &info));
  EXPECT_EQ(0, lib_->SymShow(h_, kDmx, &info));
  symapi_dev_t* d = nullptr;
  EXPECT_EQ(0, lib_->SymDevShow(h_, kVmax, "0abc", &d));
  EXPECT_STREQ("SIM_4711", lib_->SymErrorSymbol(4711));

  json j = json::parse(journalText());
  // Four entries for three SymShow and one SymDevShow: the failed call is journalled with its code
  // like the others, while SymErrorSymbol leaves no entry.
  ASSERT_EQ(4u, j.size());
  EXPECT_EQ("SymShow", j[0]["fn"]);
  EXPECT_EQ(kVmax, j[0]["args"]["symid"]);
  EXPECT_EQ(0, j[0]["rc"]);
  EXPECT_EQ(4711, j[1]["rc"]);
  EXPECT_EQ(kDmx, j[2]["args"]["symid"]);
  EXPECT_EQ("SymDevShow", j[3]["fn"]);
  // The arguments keep the spelling the caller used, and the result holds the resolved name, so
  // the journal shows both.
  EXPECT_EQ("0abc", j[3]["args"]["device"]);
  EXPECT_EQ("00ABC", j[3]["result"]["device"]);
  EXPECT_LT(j[0]["seq"].get<int>(), j[3]["seq"].get<int>());
}

// Texts for unknown codes are kept for the life of the process, so their
// number is bounded: past the bound a new code is answered with a constant.
TEST_F(SimQueries, ErrorTextsOfUnknownCodesAreBounded) {
  // The pointer is kept to check after the flood of new codes that the text has neither moved nor
  // been released.
  const char* first = lib_->SymErrorSymbol(1999999);
  size_t own = 0, constant = 0;
  // With 3000 new codes the loop goes well past the limit of 1024 checked below. Symbols and texts
  // are examined separately, as either may fall back to its constant first.
  for (int code = 2000000; code < 2000000 + 3000; ++code) {
    const std::string symbol = lib_->SymErrorSymbol(code);
    const std::string text = lib_->SymPerror(h_, code);
    if (symbol == "SIM_" + std::to_string(code)) {
      ++own;
    } else {
      ++constant;
      EXPECT_EQ("SIM_UNKNOWN", symbol);
    }
    if (text != "Simulated SYMAPI error " + std::to_string(code)) {
      ++constant;
      EXPECT_EQ("Simulated SYMAPI error", text);
    }
  }
  EXPECT_GT(constant, 0u) << "the table stopped growing";
  EXPECT_LE(own, 1024u);
  // A text handed out before stays valid and is answered the same.
  EXPECT_STREQ("SIM_1999999", first);
  // Both sides are char pointers, so this compares addresses: the same stored text is handed out
  // again, not an equal copy.
  EXPECT_EQ(first, lib_->SymErrorSymbol(1999999));
  // Codes with a name of their own don't depend on the bounded table and still answer after it is
  // full.
  EXPECT_STREQ("SYMAPI_C_DB_LOCKED", lib_->SymErrorSymbol(38));
}

// ---------------------------------------------------------------------------
// A process killed inside a call
// ---------------------------------------------------------------------------

class SimCrash : public SimTest {
 protected:
  std::string stateDir() const { return home_.path() + "/state"; }

  // Every journal line, checked to be numbered 1, 2, 3... after the first.
  json expectJournalWithoutGaps() {
    // Parsing without exceptions turns a damaged journal into a failed expectation. Returning an
    // empty array afterwards lets the caller go on without touching invalid data.
    json j = json::parse(journalText(), nullptr, false);
    EXPECT_TRUE(j.is_array()) << "the journal reads";
    if (!j.is_array()) return json::array();
    // Starting at 1 compares each entry with its predecessor and also makes an empty or one-line
    // journal pass without underflow. The difference must be exactly 1, so a lost and a repeated
    // number both fail.
    for (size_t i = 1; i < j.size(); ++i)
      EXPECT_EQ(j[i - 1]["seq"].get<uint64_t>() + 1, j[i]["seq"].get<uint64_t>())
          << "line " << i << ": " << j[i - 1].dump() << " then " << j[i].dump();
    return j;
  }

  std::vector<std::string> temporaries() const {
    // Looks in the state directory and in its arrays subdirectory for names containing ".tmp.",
    // and returns full paths so that a failure message shows where the file lies. A directory that
    // can't be opened is skipped.
    std::vector<std::string> out;
    for (const std::string& dir : {stateDir(), stateDir() + "/arrays"}) {
      DIR* d = ::opendir(dir.c_str());
      if (!d) continue;
      while (dirent* e = ::readdir(d))
        if (std::strstr(e->d_name, ".tmp.")) out.push_back(dir + "/" + e->d_name);
      ::closedir(d);
    }
    return out;
  }

  // One call in this process after the crashes: it must continue the journal.
  void callOnce() {
    symapi_session_t h = open(0);
    symapi_symm_info_t* info = nullptr;
    EXPECT_EQ(0, lib_->SymShow(h, kVmax, &info));
    EXPECT_EQ(0, lib_->SymExit(h, 0));
  }

  // A seed file that gives the VMAX `devices` devices (one change).
  std::string seedFile(int devices) const {
    json devs = json::array();
    for (int i = 0; i < devices; ++i) {
      char name[16];
      // The names run from 01000 upwards, for 4096 devices up to 01FFF, so none collides with the
      // 00ABC to 00AC2 devices that the array starts with.
      std::snprintf(name, sizeof name, "%05X", 0x1000 + i);
      devs.push_back({{"name", name}, {"config", 1}, {"cylinders", 1092}});
    }
    // The count is part of the file name, so a large and a small seed can exist side by side.
    const std::string path = home_.path() + "/seed-" + std::to_string(devices) + ".json";
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // file is complete before a child process is started on it.
    std::ofstream(path) << json{{"mode", "merge"}, {"arrays", json::array({{{"symmId", kVmax}, {"devices", devs}}})}}
                               .dump();
    return path;
  }

  // The VMAX's device count as this process reads it (negative: unreadable).
  long deviceCount() {
    // The text belongs to the library's allocator and has to go back through free_text, which is
    // done as soon as it has been parsed.
    char* t = lib_->show(kVmax, nullptr);
    if (!t) return -1;
    json a = json::parse(t, nullptr, false);
    lib_->free_text(t);
    // The two negative values keep "no text at all" (-1) and "text that is not an object" (-2)
    // apart from any real device count.
    return a.is_object() ? static_cast<long>(a["devices"].size()) : -2;
  }

  // Starts `symsim seed file`, with SYMSIM_KILL_AT set when `killAt` is given.
  pid_t startSeed(const std::string& file, const char* killAt) const {
    // The path is built before the fork, so the child only has to pass it on to the new program.
    const std::string dir = stateDir();
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The variable is set in the child alone, so the kill point never applies to the calls of
      // the test process.
      if (killAt) ::setenv("SYMSIM_KILL_AT", killAt, 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(SYMSIM_TOOL, SYMSIM_TOOL, "--dir", dir.c_str(), "seed", file.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid;
  }

  // Seeds `file` killed at `killAt` (none: to its end); the wait status.
  int seedWaited(const std::string& file, const char* killAt) const {
    // The raw wait status is returned so that the callers can tell a kill from a normal exit. A
    // tool that can't be started shows up as exit code 127.
    const pid_t pid = startSeed(file, killAt);
    int status = 0;
    EXPECT_EQ(pid, ::waitpid(pid, &status, 0));
    return status;
  }
};

// The process dies at a fixed point of its call: after its journal line is
// written but before the state is, and after both.
TEST_F(SimCrash, KillAtEachPointOfACallLeavesTheJournalWithoutGapsOrRepeats) {
  ASSERT_EQ(0, lib_->journal_clear());
  // These calls put whole lines into the journal first, so the number of the killed call has a
  // predecessor to be checked against.
  callOnce();
  for (const char* point : {"journal", "saved"}) {
    SCOPED_TRACE(point);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setenv("SYMSIM_KILL_AT", point, 1);
      // The child is expected to die inside SymInitV. Reaching the exit below would give a normal
      // exit status, which the WIFSIGNALED check turns into a failure.
      symapi_session_t h = 0;
      lib_->SymInitV("", 0, &h, nullptr, "Ombrel", SYMAPI_INTERFACE_VERSION);
      ::_exit(3);  // not reached
    }
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child was killed inside its call";
    EXPECT_EQ(SIGKILL, WTERMSIG(status));
    // The following call comes before the check because it has to pick up the numbering after
    // whatever the dead process left.
    callOnce();
    json j = expectJournalWithoutGaps();
    // The killed call is journalled once, with its process.
    size_t killed = 0;
    // The comparison adds 0 or 1 per line. A sum of 0 would mean that the killed call was lost,
    // and 2 that it was written again afterwards.
    for (const auto& line : j) killed += line["pid"].get<int>() == pid;
    EXPECT_EQ(1u, killed) << j.dump();
  }
  EXPECT_EQ(0, lib_->open_sessions());
}

TEST_F(SimCrash, TemporaryFilesOfDeadProcessesAreRemoved) {
  // The child is reaped before its pid is used: an unreaped child would still occupy the pid and
  // could pass for a living process.
  const pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(dead, ::waitpid(dead, nullptr, 0));
  const std::string deadSuffix = ".tmp." + std::to_string(dead);
  const std::string liveSuffix = ".tmp." + std::to_string(::getpid());
  // Two files carry the dead pid, one in each directory that can hold such files, and one carries
  // the pid of this running process. Only the first two may be removed by the next call.
  for (const std::string& path : {stateDir() + "/control.json" + deadSuffix,
                                 stateDir() + "/arrays/" + kVmax + ".json" + deadSuffix,
                                 stateDir() + "/host.json" + liveSuffix})
    std::ofstream(path) << "{\"half\": ";
  callOnce();
  EXPECT_EQ(std::vector<std::string>{stateDir() + "/host.json" + liveSuffix}, temporaries())
      << "only the file of a living process is left";
  ::unlink((stateDir() + "/host.json" + liveSuffix).c_str());
}

// A writer killed inside its write(2) can leave the journal's last line cut
// short. Readers skip it, and the next call cuts it off and continues the
// numbering after the last whole line.
TEST_F(SimCrash, AJournalLineCutShortIsSkippedThenCutOff) {
  const std::string journal = stateDir() + "/journal.jsonl";
  // The line is cut at three depths. The last one already holds a readable number, 999, which must
  // not be taken for the end of the numbering.
  for (const char* torn : {"{", "{\"seq\":", "{\"seq\":999,\"call\":\"SymSh"}) {
    SCOPED_TRACE(torn);
    ASSERT_EQ(0, lib_->journal_clear());
    callOnce();
    const json one = expectJournalWithoutGaps();
    ASSERT_FALSE(one.empty());
    std::ofstream(journal, std::ios::app) << torn;
    // The entries are compared in full, so the cut text may neither add an entry nor change the
    // ones before it.
    EXPECT_EQ(one, expectJournalWithoutGaps()) << "the cut line is not read";
    callOnce();
    const json two = expectJournalWithoutGaps();
    // The same calls were made twice, so the journal must be exactly twice as long; a cut line
    // left in place would spoil the first new entry.
    ASSERT_EQ(2 * one.size(), two.size()) << two.dump();
    EXPECT_EQ(one.back()["seq"].get<uint64_t>() + 1, two[one.size()]["seq"].get<uint64_t>());
  }
}

// Processes that keep calling are killed at arbitrary moments, almost always
// inside a call. Whatever the moment, no call is missing from the journal
// and no temporary file is left.
TEST_F(SimCrash, KillNineAtArbitraryMomentsLeavesTheJournalWithoutGaps) {
  ASSERT_EQ(0, lib_->journal_clear());
  // The first call makes sure that the journal file exists, since its size is taken at the start
  // of each round.
  callOnce();
  const std::string journal = stateDir() + "/journal.jsonl";
  // A fixed start value gives the same sequence of waiting lengths in every run, though the moment
  // of each kill still depends on scheduling.
  unsigned seed = 12345;
  for (int round = 0; round < 40; ++round) {
    struct stat before {};
    ASSERT_EQ(0, ::stat(journal.c_str(), &before));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // This loop has no way out, so the child never returns into the test code; the kill below is
      // its only end.
      for (;;) {
        symapi_session_t h = 0;
        if (lib_->SymInitV("", 1, &h, nullptr, "Ombrel", SYMAPI_INTERFACE_VERSION) == 0) {
          symapi_dev_t* d = nullptr;
          lib_->SymDevShow(h, kVmax, "0ABC", &d);
          lib_->SymSync(h, kVmax, 1);
          lib_->SymExit(h, 0);
        }
      }
    }
    // Once the child has journalled a call, let it run a little longer (a
    // varying number of yields), then kill it.
    struct stat now {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      // Growth of the file is the sign that the child has journalled something, so the kill falls
      // among its calls and not in its start-up.
      if (::stat(journal.c_str(), &now) == 0 && now.st_size > before.st_size) break;
      ::sched_yield();
    }
    // One step of a linear congruential generator with unsigned wrap-around. The upper bits are
    // used because the low bits of such a generator repeat quickly; the result is 0 to 399 yields.
    seed = seed * 1103515245u + 12345u;
    for (unsigned i = 0, n = (seed >> 16) % 400; i < n; ++i) ::sched_yield();
    ASSERT_EQ(0, ::kill(pid, SIGKILL));
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  }
  callOnce();
  json j = expectJournalWithoutGaps();
  // Each of the 40 rounds is meant to add at least one line to those of the opening call, so a
  // smaller journal would mean that children were killed before doing any work.
  EXPECT_GT(j.size(), 40u);
  // front() is evaluated only when the expectation fails, which is when the list has an entry.
  EXPECT_TRUE(temporaries().empty()) << temporaries().front();
  EXPECT_EQ(0, lib_->open_sessions());
}

// A change killed with half of its log record written is not applied: the
// readers skip the cut record, and the next writer cuts it off and goes on.
// (A small array: the large seed's rounds below run in the first round only.)
TEST_F(SimCrash, AChangeKilledHalfWrittenIsNotApplied) {
  const std::string file = seedFile(64);
  const long before = deviceCount();
  ASSERT_EQ(6, before);
  const int killed = seedWaited(file, "half");
  ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
  // The count is read twice: here as a plain reader that finds the cut record, and again after
  // further calls have written to the same state.
  EXPECT_EQ(before, deviceCount()) << "a half-written change is not applied";
  callOnce();
  EXPECT_EQ(before, deviceCount());
  // The same file is seeded again without a kill point. Its devices replace the old ones, so the
  // count is 64 and not 6 + 64.
  const int seeded = seedWaited(file, nullptr);
  ASSERT_TRUE(WIFEXITED(seeded) && WEXITSTATUS(seeded) == 0) << seeded;
  EXPECT_EQ(64, deviceCount()) << "a writer after the killed one changes the state";
  callOnce();
  expectJournalWithoutGaps();
  EXPECT_TRUE(temporaries().empty()) << temporaries().front();
}

// `symsim seed` replacing an array by one of 4096 devices is one large
// change. Killed part way (half of its change written, or at arbitrary
// moments of seeds that alternate between a large and a small array), it
// leaves the array wholly as it was or wholly as seeded, and the next calls
// work on it.
TEST_F(SimCrash, LargeSeedKilledPartWayLeavesTheOldOrTheNewArray) {
  const std::string large = seedFile(4096), small = seedFile(5);
  auto devices = [&] { return deviceCount(); };
  const long before = devices();
  ASSERT_EQ(6, before);

  // Half of the change written.
  int status = seedWaited(large, "half");
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(before, devices()) << "a half-written change is not applied";
  callOnce();
  status = seedWaited(large, nullptr);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(4096, devices()) << "a writer after the killed one changes the state";
  pid_t pid = 0;

  // Killed at arbitrary moments.
  unsigned seed = 4711;
  // Holds the count last read successfully, which is what the next round must find if its seed had
  // no effect.
  long now = 4096;
  for (int round = 0; round < 6; ++round) {
    // Each round aims at the size the array does not have. If a kill came too early to change
    // anything, the next round tries the same direction again.
    const bool toLarge = now != 4096;
    pid = startSeed(toLarge ? large : small, nullptr);
    ASSERT_GT(pid, 0);
    seed = seed * 1103515245u + 12345u;
    // Up to 19999 yields spread the kills over the whole run of the tool. It may even have
    // finished by then, which is why the wait status is not examined in this loop.
    for (unsigned i = 0, n = (seed >> 16) % 20000; i < n; ++i) ::sched_yield();
    ::kill(pid, SIGKILL);
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    const long after = devices();
    // In a round towards the large array, the count may be the old one or 4096; any number between
    // them would be a partly applied change.
    EXPECT_TRUE(after == now || after == (toLarge ? 4096 : 5))
        << "round " << round << ": " << after << " devices, was " << now;
    // An unreadable array gives a negative count, already reported above, and must not become the
    // reference for the next round.
    if (after > 0) now = after;
    callOnce();
  }
  EXPECT_TRUE(temporaries().empty()) << temporaries().front();
}

TEST_F(SimQueries, DeviceFaultHitsOnlyThatDevice) {
  // The fault is limited to one device and to 2 hits. The call for 0ABD passes without using up a
  // hit, "ABC" and "0ABC" both match "00abc" and take one each, and the fourth call is clean.
  ASSERT_EQ(0, lib_->fault("SymDevShow", 99, 0, 2, "00abc"));
  symapi_dev_t* d = nullptr;
  EXPECT_EQ(0, lib_->SymDevShow(h_, kVmax, "0ABD", &d));
  EXPECT_EQ(99, lib_->SymDevShow(h_, kVmax, "ABC", &d));
  EXPECT_EQ(99, lib_->SymDevShow(h_, kVmax, "0ABC", &d));
  EXPECT_EQ(0, lib_->SymDevShow(h_, kVmax, "0ABC", &d));
}

TEST_F(SimQueries, SyncDiscoverScanAndHostEnvironment) {
  EXPECT_EQ(0, lib_->SymSync(h_, kVmax, 1));
  EXPECT_EQ(0, lib_->SymSync(h_, kVmax, 25));
  // 25 is the highest action accepted, so 26 checks the edge of the range.
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT, lib_->SymSync(h_, kVmax, 26));
  EXPECT_EQ(SYMAPI_C_SYMMETRIX_NOT_FOUND, lib_->SymSync(h_, "000000000001", 1));
  EXPECT_EQ(0, lib_->SymDiscover(h_, 0));
  ASSERT_EQ(0, lib_->fault("SymHostDeviceScan", SYMAPI_C_NOT_SUPPORTED_ON_HOST, 0, 1, nullptr));
  EXPECT_EQ(SYMAPI_C_NOT_SUPPORTED_ON_HOST, lib_->SymHostDeviceScan(h_, 0, 0));
  // The fault was set for a single hit, so the same call works again straight away.
  EXPECT_EQ(0, lib_->SymHostDeviceScan(h_, 0, 0));

  ASSERT_EQ(0, lib_->SymHostEnvSet(h_, "SYMCLI_CTL_ACCESS", "PARALLEL", nullptr));
  char value[32] = {};
  ASSERT_EQ(0, lib_->SymHostEnvGet(h_, "SYMCLI_CTL_ACCESS", value, sizeof value));
  EXPECT_STREQ("PARALLEL", value);
  ASSERT_EQ(0, lib_->fault("SymHostEnvSet", 13, 0, 1, nullptr));
  EXPECT_EQ(13, lib_->SymHostEnvSet(h_, "SYMCLI_CTL_ACCESS", "PARALLEL", nullptr));
}

TEST_F(SimQueries, CallsNotCarriedOutAnswerTheSimulatorCode) {
  // dlsym returns an untyped pointer, so the function is cast to its declared type before it can
  // be called with the right arguments.
  auto rdfControl =
      reinterpret_cast<SymLdevListRdfControl_fn>(::dlsym(lib_->handle, "SymLdevListRdfControl"));
  ASSERT_NE(nullptr, rdfControl);
  const char* devs[2] = {"DEV001", nullptr};
  EXPECT_EQ(SYMAPI_C_NOT_SUPPORTED_BY_SIMULATOR,
            rdfControl(h_, "prod_dg", 1, devs, 1, 0, nullptr));
  EXPECT_STREQ("SYMAPI_C_NOT_SUPPORTED_BY_SIMULATOR",
               lib_->SymErrorSymbol(SYMAPI_C_NOT_SUPPORTED_BY_SIMULATOR));
  EXPECT_STREQ("The operation is not supported by the simulator",
               lib_->SymPerror(h_, SYMAPI_C_NOT_SUPPORTED_BY_SIMULATOR));
  EXPECT_STREQ("SYMAPI_C_DB_LOCKED", lib_->SymErrorSymbol(38));
}

TEST_F(SimQueries, StateSeededByAnotherProcessIsSeenHere) {
  std::string scenario = home_.path() + "/other.json";
  // The device is seeded as "1" and looked up below as "00001", so names from a seed file are
  // resolved like those given in calls.
  std::ofstream(scenario) << R"({"mode":"merge","arrays":[{"symmId":"000197900999",
      "model":"VMAX 40K","microcode":"5876.1","devices":[{"name":"1"}]}]})";
  std::string dir = home_.path() + "/state";
  std::string cmd = std::string(SYMSIM_TOOL) + " --dir '" + dir + "' seed '" + scenario +
                    "' > /dev/null";
  // The tool runs as a separate process while this fixture's READ session is open, and must still
  // be able to change the state.
  ASSERT_EQ(0, std::system(cmd.c_str()));
  symapi_symm_info_t* info = nullptr;
  ASSERT_EQ(0, lib_->SymShow(h_, "000197900999", &info));
  EXPECT_STREQ("VMAX 40K", info->model);
  symapi_dev_t* d = nullptr;
  EXPECT_EQ(0, lib_->SymDevShow(h_, "000197900999", "00001", &d));
  EXPECT_EQ(0, lib_->SymShow(h_, kVmax, &info)) << "merge keeps the other arrays";

  // The calls made here are in the journal the tool reads.
  std::string out;
  // The tool prints the last two entries with the older one first, one JSON object to a line, so
  // the SymDevShow call comes before the final SymShow.
  FILE* p = ::popen((std::string(SYMSIM_TOOL) + " --dir '" + dir + "' journal --last 2").c_str(), "r");
  ASSERT_NE(nullptr, p);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ASSERT_EQ(0, ::pclose(p));
  std::stringstream lines(out);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ("SymDevShow", json::parse(first)["fn"]);
  EXPECT_EQ("SymShow", json::parse(second)["fn"]);
  EXPECT_EQ(kVmax, json::parse(second)["args"]["symid"]);
}

TEST_F(SimQueries, ChangesByAnotherProcessToAnArrayAlreadyReadAreSeen) {
  symapi_symm_info_t* info = nullptr;
  // Reading the array before the change matters: a copy kept in this process must be noticed as
  // outdated by the calls in the loop.
  ASSERT_EQ(0, lib_->SymShow(h_, kVmax, &info));
  EXPECT_STREQ("VMAX-1SE", info->model);
  std::string dir = home_.path() + "/state";
  // Two changes in a row show that the array is read anew each time and not just after the first
  // change.
  for (const char* model : {"VMAX 20K", "VMAX 40K"}) {
    std::string scenario = home_.path() + "/change.json";
    std::ofstream(scenario) << R"({"mode":"merge","arrays":[{"symmId":")" << kVmax
                            << R"(","model":")" << model << R"("}]})";
    std::string cmd = std::string(SYMSIM_TOOL) + " --dir '" + dir + "' seed '" + scenario +
                      "' > /dev/null";
    ASSERT_EQ(0, std::system(cmd.c_str()));
    ASSERT_EQ(0, lib_->SymShow(h_, kVmax, &info));
    EXPECT_STREQ(model, info->model);
  }
}

TEST_F(SimQueries, RecordsStayValidUntilTheSessionEnds) {
  symapi_dev_t* first = nullptr;
  ASSERT_EQ(0, lib_->SymDevShow(h_, kVmax, "ABC", &first));
  // Many further calls in the same session would overwrite the first record if the library reused
  // one buffer for its answers.
  for (int i = 0; i < 20; ++i) {
    symapi_dev_t* d = nullptr;
    ASSERT_EQ(0, lib_->SymDevShow(h_, kVmax, "ABD", &d));
  }
  EXPECT_STREQ("00ABC", first->sym_dev_name);
  EXPECT_STREQ("/dev/sdb", first->pdev_name);
}

TEST(SimState, SchemaVersionMismatchIsAClearError) {
  TempDir home;
  // The library is set up by hand, without the SimTest fixture, because this test wants a state
  // that no session can be opened on.
  Library lib(home.path());
  std::string dir = home.path() + "/state";
  ASSERT_EQ(0, lib.set_dir(dir.c_str()));
  // The schema version is put into the control file before the first session start, so that start
  // is the one that meets it.
  std::ofstream(dir + "/control.json") << R"({"schemaVersion": 99, "control": {}})";
  symapi_session_t h = 0;
  int rc = lib.SymInitV("", 0, &h, nullptr, "Ombrel", SYMAPI_INTERFACE_VERSION);
  EXPECT_EQ(SYMAPI_C_STATE_ERROR, rc);
  // The text is asked for with handle 0, as the failed start gave no session, and must name the
  // version that was found.
  EXPECT_NE(std::string::npos, std::string(lib.SymPerror(0, rc)).find("schema version 99"));
  EXPECT_EQ(0, lib.open_sessions());
  // Reading the state without a session must fail in the same way: no text is returned, and
  // last_error() gives the reason.
  char* shown = lib.show(nullptr, nullptr);
  EXPECT_EQ(nullptr, shown);
  EXPECT_NE(std::string::npos, std::string(lib.last_error()).find("schema version"));
  lib.set_dir(nullptr);
}

}  // namespace

}  // namespace library_test
