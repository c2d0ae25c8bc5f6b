// Library names the simulator exports but does not carry out yet: each is
// journaled with its arguments, honours injected faults and otherwise answers
// SYMAPI_C_NOT_SUPPORTED_BY_SIMULATOR. Also the small text helpers.
//
// Built with SYMSIM_OMIT_TWO_NAMES, the library lacks SymHostEnvGet and
// SymApiVersion (the variant for testing a binding that misses names).
#include "sim_core.h"

using nlohmann::json;
using simarray::State;
using namespace symsim;

namespace {

// A null list becomes JSON null, so the journal tells a missing array from an empty one. A zero or
// negative n gives an empty array, and the cap of 4096 limits how far a wrong count makes the loop
// read.
json names(const char** list, int n) {
  json out = json::array();
  if (!list) return nullptr;
  for (int i = 0; i < n && i < 4096; ++i) out.push_back(argJson(list[i]));
  return out;
}

}  // namespace

#ifndef SYMSIM_OMIT_TWO_NAMES
// The value comes from the hostEnv table in the simulator's control state, not from the
// environment of the running process.
SYMSIM_EXPORT int SymHostEnvGet(symapi_session_t h, const char* name, char* value, int value_size) {
  SYMSIM_OWN_CPU();
  // Cleared before runCall, so the caller finds an empty string instead of old bytes when the call
  // ends without a value, as for an unknown name.
  if (value && value_size > 0) value[0] = '\0';
  return runCall("SymHostEnvGet", h, {{"name", argJson(name)}}, std::string(),
                 [&](State& s, Session&, json&) {
                   if (!name || !value || value_size <= 0) return SYMAPI_C_INVALID_ARGUMENT;
                   auto it = s.control.hostEnv.find(argText(name, 256));
                   if (it == s.control.hostEnv.end()) return SYMAPI_C_OBJECT_NOT_FOUND;
                   copyText(value, static_cast<size_t>(value_size), it->second);
                   return SYMAPI_C_SUCCESS;
                 });
}

// Takes no session and does not go through runCall; a null or empty buffer is its one failure.
SYMSIM_EXPORT int SymApiVersion(char* version, int version_size) {
  SYMSIM_OWN_CPU();
  if (!version || version_size <= 0) return SYMAPI_C_INVALID_ARGUMENT;
  copyText(version, static_cast<size_t>(version_size), "V7.6-SIM");
  return SYMAPI_C_SUCCESS;
}
#endif

SYMSIM_EXPORT const char* SymStringDevmaskLoghistRecFlags(uint32_t flags) {
  SYMSIM_OWN_CPU();
  static const char* texts[8] = {"NONE",
                                 "LOGGED_IN",
                                 "ON_FABRIC",
                                 "LOGGED_IN|ON_FABRIC",
                                 "ACTIVE",
                                 "LOGGED_IN|ACTIVE",
                                 "ON_FABRIC|ACTIVE",
                                 "LOGGED_IN|ON_FABRIC|ACTIVE"};
  // The low three bits index the table: bit 0 is LOGGED_IN, bit 1 ON_FABRIC, bit 2 ACTIVE, so 5
  // gives LOGGED_IN|ACTIVE. Higher bits are masked off, so 8 gives NONE and the index stays within
  // the eight texts.
  return texts[flags & 7u];
}

SYMSIM_EXPORT const char* SymStringBcvAction(int action) {
  SYMSIM_OWN_CPU();
  static const char* texts[] = {
      "BCV_ACTN_UNKNOWN", "BCV_ACTN_ESTABLISH", "BCV_ACTN_SPLIT",
      "BCV_ACTN_INCREMENTAL_ESTABLISH", "BCV_ACTN_RESTORE", "BCV_ACTN_INCREMENTAL_RESTORE",
      "BCV_ACTN_VERIFY", "BCV_ACTN_ATTACH", "BCV_ACTN_DETACH", "BCV_ACTN_CANCEL",
      "BCV_ACTN_SNAP_CREATE", "BCV_ACTN_SNAP_ACTIVATE", "BCV_ACTN_SNAP_TERMINATE",
      "BCV_ACTN_SNAP_RESTORE", "BCV_ACTN_SNAP_INCREMENTAL_RESTORE", "BCV_ACTN_SNAP_RECREATE",
      "BCV_ACTN_SNAP_SETMODE_COPY", "BCV_ACTN_SNAP_SETMODE_NOCOPY",
      "BCV_ACTN_SNAP_SETMODE_PRECOPY", "BCV_ACTN_SNAP_ESTABLISH",
      "BCV_ACTN_SNAP_INCREMENTAL_ESTABLISH", "BCV_ACTN_SNAP_SPLIT", "BCV_ACTN_SNAP_DUPLICATE",
      "BCV_ACTN_MAXINT"};
  // The position in the table is the action number, so the order of the texts matters. The bound
  // follows the table size: 23 gives BCV_ACTN_MAXINT, while 24 and -1 give BCV_ACTN_UNKNOWN.
  if (action < 0 || action >= static_cast<int>(sizeof texts / sizeof texts[0]))
    return "BCV_ACTN_UNKNOWN";
  return texts[action];
}

SYMSIM_EXPORT int SymSanPortsShow(symapi_session_t h, const char* symid, void** list, int* count,
                                  uint32_t flags) {
  SYMSIM_OWN_CPU();
  // Both outputs are reset first, so a caller that overlooks the refusal sees no list and a count
  // of zero.
  if (list) *list = nullptr;
  if (count) *count = 0;
  return runUnsupported("SymSanPortsShow", h, {{"symid", argJson(symid)}, {"flags", flags}});
}

// ---- SRDF control (nothing calls it) -----------------------------------------

SYMSIM_EXPORT int SymLdevListRdfControl(symapi_session_t h, const char* dg_name, int num_devs,
                                        const char** dev_names, int action, uint64_t flags, void*) {
  SYMSIM_OWN_CPU();
  return runUnsupported("SymLdevListRdfControl", h,
                        {{"group", argJson(dg_name)}, {"n", num_devs},
                         {"devices", names(dev_names, num_devs)}, {"action", action},
                         {"flags", flags}});
}
