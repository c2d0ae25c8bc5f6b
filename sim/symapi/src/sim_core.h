// Inner working of the simulated SYMAPI library: sessions with their record
// memory, the state directory, and the frame every call runs in (session
// check, injected faults, journal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "simarray/model.h"
#include "simarray/store.h"
#include "symapi/symapi.h"

#include "simarray/cputime.h"

#define SYMSIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace symsim {

/** Memory for the records handed out on one session; released at SymExit. */
class Arena {
 public:
  void* allocate(size_t bytes) {
    blocks_.emplace_back(new char[bytes ? bytes : 1]());
    return blocks_.back().get();
  }
  template <typename T>
  T* make() {
    return static_cast<T*>(allocate(sizeof(T)));
  }
  template <typename T>
  T* makeArray(size_t n) {
    return static_cast<T*>(allocate(sizeof(T) * (n ? n : 1)));
  }
  char* text(const std::string& s) {
    char* p = static_cast<char*>(allocate(s.size() + 1));
    std::memcpy(p, s.data(), s.size());
    return p;
  }
  /** Array of `names.size()` text pointers followed by a null. */
  char** texts(const std::vector<std::string>& names) {
    char** arr = makeArray<char*>(names.size() + 1);
    for (size_t i = 0; i < names.size(); ++i) arr[i] = text(names[i]);
    return arr;
  }
  size_t blocks() const { return blocks_.size(); }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
};

/** Masking and configuration-change sessions a library session opened
 *  (sym_presentation.cpp); dropped, with what they did not commit, when the
 *  library session ends. */
struct PresentationSessions;

struct Session {
  symapi_session_t handle = 0;
  int accessMode = 0;
  int lockFd = -1;
  Arena arena;
  std::shared_ptr<PresentationSessions> presentation;
};

/** State directory in use; throws simarray::StateError when none can be found. */
std::string stateDir();

/** Body of a call: fills the out records from the state and returns the code.
 *  `result` receives what the journal line should show of the answer. */
using CallBody = std::function<int(simarray::State&, Session&, nlohmann::json& result)>;

/** Runs one library call on a session: answers SYMAPI_C_INVALID_HANDLE for an
 *  unknown handle, applies a matching fault instead of the body, journals
 *  the call with its arguments and code. */
enum class CallKind {
  Query,  ///< reads the SAN; only faults, counters and the journal are written
  Change  ///< may change arrays or the host; changed documents are written back
};
int runCall(const char* function, symapi_session_t handle, nlohmann::json args,
            const std::string& device, const CallBody& body, CallKind kind = CallKind::Query);

/** Devices a call names, read from the state before the call (a device-limited
 *  fault applies when it names any of them). */
using DeviceNames = std::function<std::vector<std::string>(const simarray::State&)>;
/** As runCall, for calls that name several devices. */
int runCallOn(const char* function, symapi_session_t handle, nlohmann::json args,
              const DeviceNames& devices, const CallBody& body, CallKind kind);

/** A call the simulator does not implement: journaled, faults apply, and
 *  otherwise SYMAPI_C_NOT_SUPPORTED_BY_SIMULATOR. */
int runUnsupported(const char* function, symapi_session_t handle, nlohmann::json args);

/** Runs a control-API operation: 0, or -1 with its message for symsim_last_error(). */
int runControl(const std::function<void()>& fn);
/** A text for the control API's callers, released with symsim_free. */
char* controlText(const std::string& text);

/** Copies text into a fixed field, cut to fit, always zero-terminated. */
inline void copyText(char* dst, size_t cap, const std::string& s) {
  if (cap == 0) return;
  size_t n = s.size() < cap - 1 ? s.size() : cap - 1;
  std::memcpy(dst, s.data(), n);
  dst[n] = '\0';
}
template <size_t N>
inline void copyText(char (&dst)[N], const std::string& s) {
  copyText(dst, N, s);
}

/** Text of a possibly null C string, bounded. */
std::string argText(const char* s, size_t max = 1024);
/** JSON value of a possibly null C string (null when absent). */
nlohmann::json argJson(const char* s);

/** Thread CPU time spent inside the library's exported SYMAPI calls, for
 *  symsim_own_cpu_ns; nested calls on one thread count once. */
std::atomic<unsigned long long>& ownCpuTotal();
int& ownCpuDepth();

}  // namespace symsim

/** Opens the CPU scope of an exported call (first statement of its body). */
#define SYMSIM_OWN_CPU() ::simarray::CpuScope symsimOwnCpu_(::symsim::ownCpuTotal(), ::symsim::ownCpuDepth())
