// Sessions, the database lock, the call frame, error texts and the control
// API of the simulated SYMAPI library.
#include "sim_core.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>

#include "simarray/control.h"
#include "symsim/control.h"

using nlohmann::json;
using simarray::State;
using simarray::StateError;
using simarray::Store;

namespace symsim {
namespace {

// One mutex serialises the library's calls within the process. The blocking
// wait of a WRITE_WAIT session start happens outside it.
std::mutex g_mu;
// Guarded by g_mu. The map owns each session, and the pointer findSession returns stays usable
// only while g_mu is held, because SymExit erases the entry under the same mutex.
std::map<symapi_session_t, std::unique_ptr<Session>> g_sessions;
symapi_session_t g_nextHandle = 1;

// Guards only the override. It is separate from g_mu because stateDir() is also called while g_mu
// is held, for example from runCallOn, and std::mutex must not be locked twice by one thread.
std::mutex g_dirMu;
std::string g_dirOverride;

// Guards the explanation that SymPerror adds to SYMAPI_C_STATE_ERROR. The text is shared by the
// whole process, so a later failure on another thread replaces it.
std::mutex g_errMu;
std::string g_lastStateError;

// Guarded by g_mu. Each descriptor carries a lock taken with flock, and closing it is what gives
// the lock up.
std::map<int, int> g_heldLocks;  // control-API lock token -> fd
int g_nextToken = 1;

void noteStateError(const std::string& text) {
  std::lock_guard<std::mutex> lk(g_errMu);
  g_lastStateError = text;
}

// The environment wins. Otherwise dladdr on this very function tells which file the library was
// loaded from, and the directory is derived from that path: /tmp/h/shlib/libsymapi64.so gives
// libDir /tmp/h/shlib, which ends in /shlib, so the result is /tmp/h/symsim. A library lying
// elsewhere yields an empty string, which stateDir turns into an error.
std::string defaultDir() {
  std::string env = Store::dirFromEnvironment();
  if (!env.empty()) return env;
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&defaultDir), &info) && info.dli_fname) {
    std::string path = info.dli_fname;
    auto slash = path.rfind('/');
    if (slash != std::string::npos) {
      std::string libDir = path.substr(0, slash);
      const std::string shlib = "/shlib";
      // The size check must come first: with a shorter libDir the subtraction in the compare would
      // wrap around, since sizes are unsigned.
      if (libDir.size() >= shlib.size() &&
          libDir.compare(libDir.size() - shlib.size(), shlib.size(), shlib) == 0) {
        return libDir.substr(0, libDir.size() - shlib.size()) + "/symsim";
      }
    }
  }
  return std::string();
}

// A child made by fork() does not own its parent's sessions: its copies of
// the lock descriptors would otherwise keep the parent's database lock held
// after the parent ends the session.
void beforeFork() { g_mu.lock(); }
void afterForkParent() { g_mu.unlock(); }
// Runs in the child while it still holds g_mu from beforeFork, so the maps cannot be halfway
// through a change. The descriptors are closed and not unlocked: parent and child share the open
// file, so an explicit LOCK_UN here would drop the parent's lock, whereas a close leaves it in
// place as long as the parent has its own descriptor.
void afterForkChild() {
  for (auto& entry : g_sessions)
    if (entry.second->lockFd >= 0) ::close(entry.second->lockFd);
  g_sessions.clear();
  for (auto& held : g_heldLocks) ::close(held.second);
  g_heldLocks.clear();
  g_mu.unlock();
}
// The constant exists for its initialiser, which registers the handlers when the library's static
// objects are set up, before a session can be opened.
const int g_forkHandlers = ::pthread_atfork(beforeFork, afterForkParent, afterForkChild);

// The caller must hold g_mu. Null stands for an unknown or already ended handle.
Session* findSession(symapi_session_t h) {
  auto it = g_sessions.find(h);
  return it == g_sessions.end() ? nullptr : it->second.get();
}

// Takes the first fault that matches the call, counting down its skips and
// failures. Returns true with the code when the call is to fail; a kill
// fault instead sets `kill` (the process to kill once the call is made: this
// one or its parent) and lets the call be made.
bool takeFault(State& s, const std::string& function, const std::vector<std::string>& devices,
               int& code, pid_t& kill) {
  // Device names are brought to their canonical form because the fault's own name is compared
  // literally. Empty names are dropped, so a call without a device matches only faults that name
  // none.
  std::vector<std::string> canon;
  for (const auto& d : devices)
    if (!d.empty()) canon.push_back(simarray::canonicalDeviceName(d));
  auto& faults = s.control.faults;
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (it->function != function) continue;
    if (!it->device.empty() &&
        std::find(canon.begin(), canon.end(), it->device) == canon.end())
      continue;
    // A skipped call ends the search, so a later fault for the same function does not see it. With
    // skip 1 and count 2, the first matching call passes, the second and third return the code,
    // and the fault is erased on the third.
    if (it->skip > 0) {
      --it->skip;
      return false;
    }
    code = it->code;
    // The process ids are read at the moment the fault fires, so they are those of the calling
    // process and its parent at that time. When both flags are set, kill is preferred over
    // killParent.
    const pid_t killed = it->kill ? ::getpid() : it->killParent ? ::getppid() : 0;
    // Code and process id are copied out above because the erase invalidates `it`. A count of 1 or
    // less fires once.
    if (--it->count <= 0) faults.erase(it);
    if (killed > 0) {
      kill = killed;
      return false;
    }
    return true;
  }
  return false;
}

// A kill fault's end: SIGKILL to the process it named (0: none). This
// process, when named, never comes back.
void killAfterCall(pid_t pid) {
  if (pid <= 0) return;
  if (pid == ::getpid()) ::raise(SIGKILL);
  ::kill(pid, SIGKILL);
}

// Advances the sequence number held in the state, so it has to run inside a store transaction. A
// null result leaves the "result" key out altogether.
json journalLine(State& s, const char* function, symapi_session_t h, json args, int rc,
                 json result) {
  json line = {{"seq", ++s.control.journalSeq},
               {"pid", static_cast<int>(::getpid())},
               {"fn", function},
               {"handle", h},
               {"args", std::move(args)},
               {"rc", rc}};
  if (!result.is_null()) line["result"] = std::move(result);
  return line;
}

// Maps an access mode to a flock operation. Only mode 4 omits LOCK_NB and so blocks until the lock
// is free; the others fail at once with EWOULDBLOCK. A return of 0 tells SymInitV to open no lock
// file, which leaves the session's lockFd at -1.
int lockOp(int accessMode) {
  switch (accessMode) {
    case 0:  // READ
      return LOCK_SH | LOCK_NB;
    case 1:  // WRITE
    case 3:  // NOWRITE
      return LOCK_EX | LOCK_NB;
    case 4:  // WRITE_WAIT
      return LOCK_EX;
    default:  // NONE: no lock
      return 0;
  }
}

// The record's texts are fixed-size arrays that a caller may fill to the last byte, so strnlen
// bounds each read by the size of the field. A missing record becomes JSON null.
json initRecordJson(const symapi_init_record_t* r) {
  if (!r) return nullptr;
  auto field = [](const char* f, size_t n) { return std::string(f, strnlen(f, n)); };
  return {{"version", r->version},
          {"connMode", r->conn_mode},
          {"serverService", field(r->server_service, sizeof r->server_service)},
          {"localText1", field(r->local_text1, sizeof r->local_text1)},
          {"localText2", field(r->local_text2, sizeof r->local_text2)},
          {"localText3", field(r->local_text3, sizeof r->local_text3)},
          {"appId", field(r->app_id, sizeof r->app_id)}};
}

}  // namespace

// A function-local static is initialised on first use, so the counter is ready whatever order
// static objects are set up in.
std::atomic<unsigned long long>& ownCpuTotal() {
  static std::atomic<unsigned long long> total{0};
  return total;
}

// One depth per thread, because exported calls nest: SymExit carries SYMSIM_OWN_CPU and goes
// through runCallOn, which carries it again.
int& ownCpuDepth() {
  thread_local int depth = 0;
  return depth;
}

// Worked out anew on each call, so symsim_set_dir takes effect from the next call on. A session
// already open keeps its lock on the file of the directory it was started with.
std::string stateDir() {
  std::lock_guard<std::mutex> lk(g_dirMu);
  std::string dir = g_dirOverride.empty() ? defaultDir() : g_dirOverride;
  if (dir.empty())
    throw StateError("no simulator state directory: set SYMSIM_DIR or place the library in <home>/shlib");
  return dir;
}

// Reads at most `max` characters, so a text without a terminator inside that range is cut there.
// NULL becomes an empty string; argJson is the variant that keeps NULL distinct in the journal.
std::string argText(const char* s, size_t max) {
  if (!s) return std::string();
  return std::string(s, strnlen(s, max));
}

json argJson(const char* s) {
  if (!s) return nullptr;
  return argText(s);
}

// Wraps the one device name in the list that runCallOn expects. An empty name is fine: takeFault
// discards it.
int runCall(const char* function, symapi_session_t handle, json args, const std::string& device,
            const CallBody& body, CallKind kind) {
  return runCallOn(function, handle, std::move(args),
                   [&](const State&) { return std::vector<std::string>{device}; }, body, kind);
}

// The frame around a call: it finds the session, lets a fault answer in place of `body`, and
// journals the outcome in the same store transaction. g_mu is held throughout, so a body must not
// call an exported function that locks it, such as SymExit or symsim_open_sessions. Exceptions end
// here as SYMAPI_C_STATE_ERROR and do not reach the C caller.
int runCallOn(const char* function, symapi_session_t handle, json args,
              const DeviceNames& devices, const CallBody& body, CallKind kind) {
  SYMSIM_OWN_CPU();
  std::lock_guard<std::mutex> lk(g_mu);
  Session* session = findSession(handle);
  int rc = SYMAPI_C_SUCCESS;
  pid_t kill = 0;
  try {
    Store store(stateDir());
    auto transaction = [&](State& s, std::vector<json>& journal) {
      json result;
      int code = 0;
      // An unknown handle is tested first, so it neither uses up a fault nor evaluates `devices`.
      // Such a call is journalled all the same.
      if (!session) {
        rc = SYMAPI_C_INVALID_HANDLE;
      } else if (takeFault(s, function, devices(s), code, kill)) {
        rc = code;
        result = {{"injected", true}};
      } else {
        // Reached also when a kill fault matched: takeFault then returns false, the body runs
        // normally, and the signal is sent after the transaction.
        rc = body(s, *session, result);
      }
      journal.push_back(journalLine(s, function, handle, std::move(args), rc, std::move(result)));
    };
    // `kind` decides which store transaction is used; Change is the one for bodies that alter the
    // array state, while faults and the journal are handled the same way in both.
    if (kind == CallKind::Change) store.update(transaction);
    else store.updateControl(transaction);
  } catch (const std::exception& e) {
    noteStateError(e.what());
    rc = SYMAPI_C_STATE_ERROR;
  }
  // The call is made and committed: the process dies before its caller
  // sees the answer (or its parent dies and the process goes on).
  killAfterCall(kill);
  return rc;
}

// Still goes through the whole frame, so an unsupported call is journalled, can be given a fault,
// and reports an invalid handle before it reports the missing support.
int runUnsupported(const char* function, symapi_session_t handle, json args) {
  return runCall(function, handle, std::move(args), std::string(),
                 [](State&, Session&, json&) { return SYMAPI_C_NOT_SUPPORTED_BY_SIMULATOR; });
}

}  // namespace symsim

using namespace symsim;

// ---------------------------------------------------------------------------
// Sessions
// ---------------------------------------------------------------------------

SYMSIM_EXPORT int SymInitV(const char* text, int access_mode, symapi_session_t* handle,
                           symapi_init_record_t* init, const char* vendor, uint32_t version) {
  // Works in two stages. The arguments are checked and the database lock is taken without g_mu;
  // then, under g_mu, faults and the simulated lock holder are applied, the call is journalled and
  // the session is registered. The descriptor belongs to this function until the Session takes it
  // over, so each failure in between has to close it.
  SYMSIM_OWN_CPU();
  json args = {{"text", argJson(text)},
               {"accessMode", access_mode},
               {"vendor", argJson(vendor)},
               {"version", version},
               {"init", initRecordJson(init)}};
  int rc = SYMAPI_C_SUCCESS;
  if (!handle) rc = SYMAPI_C_INVALID_ARGUMENT;
  else if (access_mode < 0 || access_mode > 4) rc = SYMAPI_C_INVALID_ACCESS_MODE;
  else if (version != SYMAPI_INTERFACE_VERSION ||
           (init && init->version != SYMAPI_INIT_RECORD_VERSION))
    rc = SYMAPI_C_VERSION_MISMATCH;

  // The database lock, taken on a descriptor of the session's own so that
  // sessions of one process exclude each other as those of two processes do.
  int fd = -1;
  // Stays empty when the arguments were refused, in which case the second stage looks the
  // directory up itself so that the refused call is journalled too.
  std::string dir;
  if (rc == SYMAPI_C_SUCCESS) {
    try {
      dir = stateDir();
      Store store(dir);  // creates the directory
      int op = lockOp(access_mode);
      if (op != 0) {
        // g_mu must not be held here. In mode 4 the flock below can wait for a session of this
        // same process, and that session can end only through SymExit, which needs g_mu; holding
        // it would deadlock the two.
        fd = ::open(store.dbLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) throw StateError("cannot open the database lock file");
        int r;
        // A signal can interrupt a blocking flock with EINTR, which is no answer about the lock,
        // so the request is repeated.
        do {
          r = ::flock(fd, op);
        } while (r != 0 && errno == EINTR);
        if (r != 0) {
          ::close(fd);
          fd = -1;
          rc = (errno == EWOULDBLOCK) ? SYMAPI_C_DB_LOCKED : SYMAPI_C_STATE_ERROR;
        }
      }
    } catch (const std::exception& e) {
      noteStateError(e.what());
      rc = SYMAPI_C_STATE_ERROR;
    }
  }

  std::lock_guard<std::mutex> lk(g_mu);
  symapi_session_t newHandle = 0;
  pid_t kill = 0;
  try {
    if (dir.empty()) dir = stateDir();
    Store store(dir);
    store.updateControl([&](State& s, std::vector<json>& journal) {
      json result;
      int code = 0;
      // Faults and held attempts are looked at only once the real lock has been obtained, so a
      // call that was already refused uses up neither.
      if (rc == SYMAPI_C_SUCCESS) {
        // The device list is empty, so a fault limited to a device never matches SymInitV.
        if (takeFault(s, "SymInitV", {}, code, kill)) {
          rc = code;
          result = {{"injected", true}};
        } else if (s.control.dbLockHeldAttempts > 0) {
          if (access_mode == 4) {
            // A waiting session outlasts the other user.
            result = {{"waitedAttempts", s.control.dbLockHeldAttempts}};
            s.control.dbLockHeldAttempts = 0;
          } else {
            // With 2 held attempts, two calls in modes 0 to 3 are answered SYMAPI_C_DB_LOCKED and
            // the third succeeds, whereas a single mode 4 call sets the count to 0 and goes on.
            // The count applies even to a mode that takes no lock.
            --s.control.dbLockHeldAttempts;
            rc = SYMAPI_C_DB_LOCKED;
            result = {{"heldByAnotherUser", true}};
          }
        }
      }
      if (rc == SYMAPI_C_SUCCESS) {
        newHandle = g_nextHandle++;
        // Keeps 0 out of circulation after a wrap-around: 0 stands for "no handle" in the journal
        // line of this call.
        if (g_nextHandle == 0) g_nextHandle = 1;
        result["handle"] = newHandle;
      }
      // The line carries handle 0 because the call had none to begin with; the new handle appears
      // under "result".
      journal.push_back(journalLine(s, "SymInitV", 0, std::move(args), rc, std::move(result)));
    });
  } catch (const std::exception& e) {
    noteStateError(e.what());
    // An earlier failure keeps its own code, for example SYMAPI_C_DB_LOCKED, even if writing the
    // journal fails as well.
    if (rc == SYMAPI_C_SUCCESS) rc = SYMAPI_C_STATE_ERROR;
  }
  // Closing the descriptor also releases the database lock taken in the first stage, so a refused
  // start leaves nothing held.
  if (rc != SYMAPI_C_SUCCESS) {
    if (fd >= 0) ::close(fd);
    return rc;
  }
  // The session is registered only after the transaction has gone through, so a failed start
  // leaves no entry behind. g_mu has been held since the handle was drawn.
  auto session = std::make_unique<Session>();
  session->handle = newHandle;
  session->accessMode = access_mode;
  session->lockFd = fd;
  g_sessions[newHandle] = std::move(session);
  *handle = newHandle;
  killAfterCall(kill);
  return SYMAPI_C_SUCCESS;
}

// Runs in two steps, because runCall locks and releases g_mu itself and the mutex is not
// recursive. An injected fault code fails the call and leaves the session open with its database
// lock, so the caller can try again.
SYMSIM_EXPORT int SymExit(symapi_session_t h, uint32_t flags) {
  SYMSIM_OWN_CPU();
  int rc = runCall("SymExit", h, {{"flags", flags}}, std::string(),
                   [](State&, Session&, json&) { return SYMAPI_C_SUCCESS; });
  // A session also ends when its journal line cannot be written, so that a
  // broken state directory never keeps the database lock held.
  if (rc == SYMAPI_C_SUCCESS || rc == SYMAPI_C_STATE_ERROR) {
    std::lock_guard<std::mutex> lk(g_mu);
    // The lookup is repeated because g_mu was free for a moment and another thread may have ended
    // the same session; the erase then happens once.
    auto it = g_sessions.find(h);
    if (it != g_sessions.end()) {
      if (it->second->lockFd >= 0) ::close(it->second->lockFd);
      g_sessions.erase(it);
    }
  }
  return rc;
}

// ---------------------------------------------------------------------------
// Error texts
// ---------------------------------------------------------------------------

namespace {

// Symbol and text point to string literals, so SymErrorSymbol and SymPerror can hand them out
// without copying.
struct CodeText {
  int code;
  const char* symbol;
  const char* text;
};

const CodeText kCodes[] = {
    {SYMAPI_C_SUCCESS, "SYMAPI_C_SUCCESS", "The call succeeded"},
    {SYMAPI_C_DG_NOT_FOUND, "SYMAPI_C_DG_NOT_FOUND", "The device group does not exist"},
    {SYMAPI_C_DG_ALREADY_EXISTS, "SYMAPI_C_DG_ALREADY_EXISTS", "The device group already exists"},
    {SYMAPI_C_DB_LOCKED, "SYMAPI_C_DB_LOCKED",
     "The SYMAPI database is locked by another user"},
    {SYMAPI_C_ALREADY_IN_STATE, "SYMAPI_C_ALREADY_IN_STATE",
     "The device is already in the requested state"},
    {SYMAPI_C_CODE_195, "SYMAPI_C_CODE_195", "Simulated SYMAPI error 195"},
    {SYMAPI_C_CODE_214, "SYMAPI_C_CODE_214", "Simulated SYMAPI error 214"},
    {SYMAPI_C_CODE_282, "SYMAPI_C_CODE_282", "Simulated SYMAPI error 282"},
    {SYMAPI_C_CODE_328, "SYMAPI_C_CODE_328", "Simulated SYMAPI error 328"},
    {SYMAPI_C_CODE_329, "SYMAPI_C_CODE_329", "Simulated SYMAPI error 329"},
    {SYMAPI_C_CODE_3065, "SYMAPI_C_CODE_3065", "Simulated SYMAPI error 3065"},
    {SYMAPI_C_NO_MASK_RECORDS, "SYMAPI_C_NO_MASK_RECORDS", "No masking records were found"},
    {SYMAPI_C_NOT_SUPPORTED_ON_HOST, "SYMAPI_C_NOT_SUPPORTED_ON_HOST",
     "The operation is not supported on this host"},
    {SYMAPI_C_PORTGRP_NOT_FOUND, "SYMAPI_C_PORTGRP_NOT_FOUND", "No port group was found"},
    {SYMAPI_C_INITGRP_NOT_FOUND, "SYMAPI_C_INITGRP_NOT_FOUND", "No initiator group was found"},
    {SYMAPI_C_MASKVIEW_NOT_FOUND, "SYMAPI_C_MASKVIEW_NOT_FOUND", "No masking view was found"},
    {SYMAPI_C_PORTGRP_PORT_NOT_FOUND, "SYMAPI_C_PORTGRP_PORT_NOT_FOUND",
     "No port group holds the port"},
    {SYMAPI_C_INITGRP_ID_NOT_FOUND, "SYMAPI_C_INITGRP_ID_NOT_FOUND",
     "No initiator group holds the initiator"},
    {SYMAPI_C_STORGRP_NOT_FOUND, "SYMAPI_C_STORGRP_NOT_FOUND", "No storage group was found"},
    {SYMAPI_C_STORGRP_DEV_NOT_FOUND, "SYMAPI_C_STORGRP_DEV_NOT_FOUND",
     "No storage group holds the device"},
    {SYMAPI_C_INVALID_ARGUMENT, "SYMAPI_C_INVALID_ARGUMENT", "An argument is missing or invalid"},
    {SYMAPI_C_INVALID_HANDLE, "SYMAPI_C_INVALID_HANDLE", "No session is open with this handle"},
    {SYMAPI_C_SYMMETRIX_NOT_FOUND, "SYMAPI_C_SYMMETRIX_NOT_FOUND",
     "The Symmetrix array is not known"},
    {SYMAPI_C_DEVICE_NOT_FOUND, "SYMAPI_C_DEVICE_NOT_FOUND", "The device is not known"},
    {SYMAPI_C_PORT_NOT_FOUND, "SYMAPI_C_PORT_NOT_FOUND", "The director port is not known"},
    {SYMAPI_C_PDEV_NOT_FOUND, "SYMAPI_C_PDEV_NOT_FOUND", "The host device is not known"},
    {SYMAPI_C_OBJECT_NOT_FOUND, "SYMAPI_C_OBJECT_NOT_FOUND", "The object is not known"},
    {SYMAPI_C_OBJECT_EXISTS, "SYMAPI_C_OBJECT_EXISTS", "The object already exists"},
    {SYMAPI_C_INVALID_ACCESS_MODE, "SYMAPI_C_INVALID_ACCESS_MODE",
     "The session access mode is invalid"},
    {SYMAPI_C_VERSION_MISMATCH, "SYMAPI_C_VERSION_MISMATCH",
     "The interface or record version is not supported"},
    {SYMAPI_C_STATE_ERROR, "SYMAPI_C_STATE_ERROR",
     "The simulated array state could not be read or written"},
    {SYMAPI_C_DEVICE_LOCKED, "SYMAPI_C_DEVICE_LOCKED", "The device lock is held"},
    {SYMAPI_C_INVALID_STATE, "SYMAPI_C_INVALID_STATE",
     "The device or pair is not in a state that allows the operation"},
    {SYMAPI_C_NOT_SUPPORTED_BY_SIMULATOR, "SYMAPI_C_NOT_SUPPORTED_BY_SIMULATOR",
     "The operation is not supported by the simulator"},
};

// Null means the code has no entry, and the callers then build a numbered text instead.
const CodeText* findCode(int code) {
  for (const auto& c : kCodes)
    if (c.code == code) return &c;
  return nullptr;
}

// Texts for codes without an entry and state-error explanations, kept for
// the life of the process so the returned pointers stay valid. Each table is
// bounded like the simulator's other tables: once it holds kMaxInternedTexts
// texts, a text not yet in it is answered with `fallback` (a constant), and
// a text is cut at kMaxInternedLength characters. Codes and state errors
// have tables of their own, so that many unknown codes never hide the
// explanation of a state error.
constexpr size_t kMaxInternedTexts = 1024;
// The cut is made before the lookup, so two texts that differ only after character 512 share one
// entry.
constexpr size_t kMaxInternedLength = 512;

// `mu` guards the map. Entries are added and not removed, which is what keeps the pointers handed
// out valid.
struct TextTable {
  std::mutex mu;
  std::map<std::string, std::unique_ptr<std::string>> texts;
};
TextTable g_codeTexts;
TextTable g_stateErrorTexts;

// The lookup comes before the size check, so a text stored earlier is still found when the table
// is full. `fallback` is returned as it is and must therefore outlive the caller, as a string
// literal does.
const char* internedText(TextTable& table, std::string text, const char* fallback) {
  if (text.size() > kMaxInternedLength) text.resize(kMaxInternedLength);
  std::lock_guard<std::mutex> lk(table.mu);
  auto it = table.texts.find(text);
  if (it != table.texts.end()) return it->second->c_str();
  if (table.texts.size() >= kMaxInternedTexts) return fallback;
  auto& slot = table.texts[text];
  slot = std::make_unique<std::string>(std::move(text));
  return slot->c_str();
}

}  // namespace

// A code n without an entry gives "SIM_n", so -7 would read "SIM_-7". Once the table is full, new
// codes share "SIM_UNKNOWN".
SYMSIM_EXPORT const char* SymErrorSymbol(int code) {
  SYMSIM_OWN_CPU();
  if (const CodeText* c = findCode(code)) return c->symbol;
  return internedText(g_codeTexts, "SIM_" + std::to_string(code), "SIM_UNKNOWN");
}

// The handle is ignored: the explanation of a state error is the latest one in the process,
// whichever session caused it.
SYMSIM_EXPORT const char* SymPerror(symapi_session_t, int code) {
  SYMSIM_OWN_CPU();
  if (code == SYMAPI_C_STATE_ERROR) {
    std::lock_guard<std::mutex> lk(g_errMu);
    // The findCode results below are used without a null check, which relies on kCodes keeping its
    // entry for SYMAPI_C_STATE_ERROR.
    if (!g_lastStateError.empty())
      return internedText(g_stateErrorTexts, std::string(findCode(code)->text) + ": " + g_lastStateError,
                          findCode(code)->text);
  }
  if (const CodeText* c = findCode(code)) return c->text;
  return internedText(g_codeTexts, "Simulated SYMAPI error " + std::to_string(code), "Simulated SYMAPI error");
}

// ---------------------------------------------------------------------------
// Control API
// ---------------------------------------------------------------------------

namespace {

// One text per thread, so it needs no lock and a failure on one thread does not overwrite the
// message another is about to read.
thread_local std::string t_controlError;

// Turns exceptions into the C convention of 0 or -1 and keeps the message for symsim_last_error.
// The text is cleared first, so after a success it is empty. Functions that return a pointer or
// token ignore this result and signal failure by the initial value of their own variable, NULL or
// -1.
template <typename F>
int control(F&& f) {
  try {
    t_controlError.clear();
    f();
    return 0;
  } catch (const std::exception& e) {
    t_controlError = e.what();
    return -1;
  }
}

// Uses malloc because symsim_free releases the text with free; memory from new would not match.
char* dupText(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (!p) return nullptr;
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

}  // namespace

namespace symsim {
// Gives the library's other source files the two helpers above, which the unnamed namespace hides
// from them.
int runControl(const std::function<void()>& fn) { return control(fn); }
char* controlText(const std::string& text) { return dupText(text); }
}  // namespace symsim

SYMSIM_EXPORT int symsim_set_dir(const char* dir) {
  return control([&] {
    std::string d = dir ? std::string(dir) : std::string();
    // Done before the override is changed, so a directory that is refused leaves the previous one
    // in use.
    if (!d.empty()) Store store(d);  // checks and creates it
    std::lock_guard<std::mutex> lk(g_dirMu);
    g_dirOverride = d;
  });
}

SYMSIM_EXPORT int symsim_get_dir(char* buf, size_t len) {
  return control([&] {
    if (!buf || len == 0) throw std::invalid_argument("no buffer");
    copyText(buf, len, stateDir());
  });
}

// Clears the stored state only. Sessions open in this process stay in g_sessions and keep their
// database locks.
SYMSIM_EXPORT int symsim_reset(void) {
  return control([] { Store(stateDir()).reset(); });
}

SYMSIM_EXPORT int symsim_seed(const char* scenario_json) {
  return control([&] {
    if (!scenario_json) throw std::invalid_argument("no scenario");
    // The false argument makes the parser return a discarded value where it would otherwise throw,
    // so the caller gets the short message below.
    json j = json::parse(scenario_json, nullptr, false);
    if (j.is_discarded()) throw std::invalid_argument("scenario is not valid JSON");
    Store store(stateDir());
    simarray::Controller(store).seed(j);
  });
}

SYMSIM_EXPORT int symsim_seed_file(const char* path) {
  return control([&] {
    if (!path) throw std::invalid_argument("no scenario file");
    Store store(stateDir());
    simarray::Controller(store).seedFile(path);
  });
}

SYMSIM_EXPORT char* symsim_show(const char* symid, const char* item) {
  char* out = nullptr;
  control([&] {
    Store store(stateDir());
    json j = simarray::Controller(store).show(argText(symid), argText(item));
    out = dupText(j.dump(2));
  });
  return out;
}

SYMSIM_EXPORT int symsim_fault(const char* function, int code, int skip, int count,
                               const char* device) {
  return control([&] {
    simarray::Fault f;
    f.function = argText(function);
    f.code = code;
    f.skip = skip;
    f.count = count;
    // A NULL device becomes an empty string, which takeFault treats as no restriction.
    f.device = argText(device);
    Store store(stateDir());
    simarray::Controller(store).addFault(f);
  });
}

SYMSIM_EXPORT int symsim_clear_faults(void) {
  return control([] {
    Store store(stateDir());
    simarray::Controller(store).clearFaults();
  });
}

SYMSIM_EXPORT int symsim_hold_db_lock(int attempts) {
  return control([&] {
    Store store(stateDir());
    simarray::Controller(store).holdDbLock(attempts);
  });
}

// The lock is a real flock, so sessions meet it as they would another process's. A shared one
// still lets READ sessions start, while WRITE and NOWRITE get SYMAPI_C_DB_LOCKED and WRITE_WAIT
// blocks until symsim_unlock_db. The request itself does not wait: it fails if a session holds a
// conflicting lock.
SYMSIM_EXPORT int symsim_lock_db(int exclusive) {
  int token = -1;
  control([&] {
    Store store(stateDir());
    int fd = ::open(store.dbLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw StateError("cannot open the database lock file");
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      ::close(fd);
      throw StateError("the database lock is held by a session");
    }
    // Needed only for the token table; the lock itself was obtained without g_mu.
    std::lock_guard<std::mutex> lk(g_mu);
    token = g_nextToken++;
    g_heldLocks[token] = fd;
  });
  return token;
}

// Closing the descriptor releases the lock. A token works once, since its entry goes with it, and
// a second call with it fails.
SYMSIM_EXPORT int symsim_unlock_db(int token) {
  return control([&] {
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = g_heldLocks.find(token);
    if (it == g_heldLocks.end()) throw std::invalid_argument("no database lock with this token");
    ::close(it->second);
    g_heldLocks.erase(it);
  });
}

SYMSIM_EXPORT char* symsim_journal(void) {
  char* out = nullptr;
  control([&] {
    Store store(stateDir());
    json arr = json::array();
    for (auto& line : store.readJournal()) arr.push_back(std::move(line));
    out = dupText(arr.dump());
  });
  return out;
}

SYMSIM_EXPORT int symsim_journal_clear(void) {
  return control([] { Store(stateDir()).clearJournal(); });
}

// Counts this process's table, not the state directory, so sessions of other processes are not
// included, and a forked child starts at 0.
SYMSIM_EXPORT int symsim_open_sessions(void) {
  std::lock_guard<std::mutex> lk(g_mu);
  return static_cast<int>(g_sessions.size());
}

// Does not go through control(), so a successful call leaves an earlier error text in place.
SYMSIM_EXPORT int symsim_own_cpu_ns(unsigned long long* ns) {
  if (!ns) {
    t_controlError = "symsim_own_cpu_ns: no place for the answer";
    return -1;
  }
  *ns = ownCpuTotal().load(std::memory_order_relaxed);
  return 0;
}

// The pointer refers to the calling thread's own string: it is valid until the next control call
// on that thread and must not be passed to symsim_free.
SYMSIM_EXPORT const char* symsim_last_error(void) { return t_controlError.c_str(); }

// NULL is accepted, as free ignores it, so the result of a failed call can be passed on unchecked.
SYMSIM_EXPORT void symsim_free(char* text) { std::free(text); }

