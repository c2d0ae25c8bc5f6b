// Loads the simulated SYMAPI library the way the plug-in does (dlopen of
// <home>/shlib/<name>) and binds the calls the tests use.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TempDir.h"
#include "symapi/symapi.h"
#include "symsim/control.h"
#include "symsim/layout.h"

namespace symsim_test {

using omtest::TempDir;

// Declares a null member whose type is the call's typedef and whose name is the call's own:
// SYMSIM_BIND(SymExit) gives SymExit_fn SymExit = nullptr; so tests write lib.SymExit(...). The
// semicolon is part of the macro, so the uses below carry none.
#define SYMSIM_BIND(name) name##_fn name = nullptr;

struct Library {
  // Set by the constructor before the first bind, which looks every symbol up through it.
  void* handle = nullptr;
  SYMSIM_BIND(SymInitV)
  SYMSIM_BIND(SymExit)
  SYMSIM_BIND(SymErrorSymbol)
  SYMSIM_BIND(SymPerror)
  SYMSIM_BIND(SymHostEnvSet)
  SYMSIM_BIND(SymHostEnvGet)
  SYMSIM_BIND(SymShow)
  SYMSIM_BIND(SymDevShow)
  SYMSIM_BIND(SymDevList)
  SYMSIM_BIND(SymSync)
  SYMSIM_BIND(SymDiscover)
  SYMSIM_BIND(SymHostDeviceScan)
  SYMSIM_BIND(SymInquiry)
  SYMSIM_BIND(SymInquiryAll)
  SYMSIM_BIND(SymExtHostHbaGet)
  SYMSIM_BIND(SymDevMaskHbaGet)
  SYMSIM_BIND(SymDirPdevList)
  SYMSIM_BIND(SymDevMaskLoginHistoryGet)
  SYMSIM_BIND(SymDirPortShow)
  SYMSIM_BIND(SymDevMaskAccessGet)
  SYMSIM_BIND(SymStorGrpGet)
  SYMSIM_BIND(SymPortGrpGet)
  SYMSIM_BIND(SymInitGrpGet)
  SYMSIM_BIND(SymDevMaskViewGet)
  SYMSIM_BIND(SymInitGrpDevGet)
  SYMSIM_BIND(SymDgShow)
  decltype(&symsim_set_dir) set_dir = nullptr;
  decltype(&symsim_seed) seed = nullptr;
  decltype(&symsim_seed_file) seed_file = nullptr;
  decltype(&symsim_fault) fault = nullptr;
  decltype(&symsim_hold_db_lock) hold_db_lock = nullptr;
  decltype(&symsim_lock_db) lock_db = nullptr;
  decltype(&symsim_unlock_db) unlock_db = nullptr;
  decltype(&symsim_journal) journal = nullptr;
  decltype(&symsim_journal_clear) journal_clear = nullptr;
  decltype(&symsim_show) show = nullptr;
  decltype(&symsim_free) free_text = nullptr;
  decltype(&symsim_open_sessions) open_sessions = nullptr;
  decltype(&symsim_last_error) last_error = nullptr;

  // Fills one slot from the loaded library. The signature comes solely from the slot's declared
  // type, since dlsym knows nothing of it. A missing symbol throws, so a fully constructed Library
  // has no null call. Derived fixtures also use it to fill members of their own.
  template <typename T>
  void bind(T& slot, const char* name) {
    slot = reinterpret_cast<T>(::dlsym(handle, name));
    if (!slot) throw std::runtime_error(std::string("missing ") + name);
  }

  /** Opens <home>/shlib/libsymapi64.so (a link to the built library). */
  explicit Library(const std::string& home) {
    std::string path = symsim::installLibrary(home, "libsymapi64.so");
    // RTLD_NOW resolves the library's undefined symbols here, so a bad build fails at the load and
    // not in the middle of a test.
    handle = ::dlopen(path.c_str(), RTLD_NOW);
    if (!handle) throw std::runtime_error(::dlerror());
// One token gives both the slot and the symbol string, so the two cannot drift apart. The control
// calls further down are bound by hand because their members drop the symsim_ prefix.
#define B(n) bind(n, #n);
    B(SymInitV) B(SymExit) B(SymErrorSymbol) B(SymPerror) B(SymHostEnvSet) B(SymHostEnvGet)
    B(SymShow) B(SymDevShow) B(SymDevList) B(SymSync) B(SymDiscover) B(SymHostDeviceScan)
    B(SymInquiry) B(SymInquiryAll) B(SymExtHostHbaGet) B(SymDevMaskHbaGet) B(SymDirPdevList)
    B(SymDevMaskLoginHistoryGet) B(SymDirPortShow) B(SymDevMaskAccessGet) B(SymStorGrpGet)
    B(SymPortGrpGet) B(SymInitGrpGet) B(SymDevMaskViewGet) B(SymInitGrpDevGet) B(SymDgShow)
#undef B
    bind(set_dir, "symsim_set_dir");
    bind(seed, "symsim_seed");
    bind(seed_file, "symsim_seed_file");
    bind(fault, "symsim_fault");
    bind(hold_db_lock, "symsim_hold_db_lock");
    bind(lock_db, "symsim_lock_db");
    bind(unlock_db, "symsim_unlock_db");
    bind(journal, "symsim_journal");
    bind(journal_clear, "symsim_journal_clear");
    bind(show, "symsim_show");
    bind(free_text, "symsim_free");
    bind(open_sessions, "symsim_open_sessions");
    bind(last_error, "symsim_last_error");
  }
  // The library stays loaded for the life of the process, as with the plug-in.
};

/** Opens a session of the library as the plug-in does (mode 0 reads);
 *  returns SymInitV's status, the handle in h. */
inline int initSession(Library& lib, symapi_session_t& h, int mode = 0) {
  // Zeroed first, so the fields not set below reach the library as zero.
  symapi_init_record_t init{};
  init.version = SYMAPI_INIT_RECORD_VERSION;
  std::strcpy(init.app_id, SYMAPI_INIT_APP_ID);
  return lib.SymInitV("", mode, &h, &init, "Ombrel", SYMAPI_INTERFACE_VERSION);
}

/** Base fixture: the library from a fresh <home>/shlib, a fresh state
 *  directory seeded with the example scenario. */
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = std::make_unique<Library>(home_.path());
    // The directory must be set before the seeding, so that the scenario lands in this test's own
    // state.
    ASSERT_EQ(0, lib_->set_dir((home_.path() + "/state").c_str())) << lib_->last_error();
    ASSERT_EQ(0, lib_->seed_file(SYMSIM_EXAMPLE_SCENARIO)) << lib_->last_error();
  }
  void TearDown() override {
    // A non-fatal check, so the directory is reset below even when a session was left open.
    EXPECT_EQ(0, lib_->open_sessions()) << "a test left a session open";
    // The library stays loaded after the fixture, so its directory setting is cleared before home_
    // goes away.
    lib_->set_dir(nullptr);
  }

  // A failed open is recorded without stopping the test, and the handle is returned as SymInitV
  // left it, 0 at the start.
  symapi_session_t open(int mode = 0) {
    symapi_session_t h = 0;
    int rc = initSession(*lib_, h, mode);
    EXPECT_EQ(0, rc) << lib_->SymErrorSymbol(rc);
    return h;
  }

  std::string journalText() {
    char* j = lib_->journal();
    // Copied before the library's text is given back through free_text; a null journal reads as an
    // empty string.
    std::string s = j ? j : "";
    lib_->free_text(j);
    return s;
  }

  // Declared before lib_, so it is destroyed after it.
  TempDir home_;
  std::unique_ptr<Library> lib_;
  // The ids of the two arrays the tests expect in the example scenario.
  static constexpr const char* kVmax = "000197900123";
  static constexpr const char* kDmx = "000190300789";
};

}  // namespace symsim_test
