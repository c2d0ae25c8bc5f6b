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

json names(const char** list, int n) {
  json out = json::array();
  if (!list) return nullptr;
  for (int i = 0; i < n && i < 4096; ++i) out.push_back(argJson(list[i]));
  return out;
}

}  // namespace

#ifndef SYMSIM_OMIT_TWO_NAMES
SYMSIM_EXPORT int SymHostEnvGet(symapi_session_t h, const char* name, char* value, int value_size) {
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

SYMSIM_EXPORT int SymApiVersion(char* version, int version_size) {
  if (!version || version_size <= 0) return SYMAPI_C_INVALID_ARGUMENT;
  copyText(version, static_cast<size_t>(version_size), "V7.6-SIM");
  return SYMAPI_C_SUCCESS;
}
#endif

SYMSIM_EXPORT const char* SymStringDevmaskLoghistRecFlags(uint32_t flags) {
  static const char* texts[8] = {"NONE",
                                 "LOGGED_IN",
                                 "ON_FABRIC",
                                 "LOGGED_IN|ON_FABRIC",
                                 "ACTIVE",
                                 "LOGGED_IN|ACTIVE",
                                 "ON_FABRIC|ACTIVE",
                                 "LOGGED_IN|ON_FABRIC|ACTIVE"};
  return texts[flags & 7u];
}

SYMSIM_EXPORT const char* SymStringBcvAction(int action) {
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
  if (action < 0 || action >= static_cast<int>(sizeof texts / sizeof texts[0]))
    return "BCV_ACTN_UNKNOWN";
  return texts[action];
}

SYMSIM_EXPORT int SymSanPortsShow(symapi_session_t h, const char* symid, void** list, int* count,
                                  uint32_t flags) {
  if (list) *list = nullptr;
  if (count) *count = 0;
  return runUnsupported("SymSanPortsShow", h, {{"symid", argJson(symid)}, {"flags", flags}});
}

// ---- DMX masking sessions --------------------------------------------------

SYMSIM_EXPORT int SymDevMaskSessionStart(symapi_session_t h, const char* symid, uint32_t flags,
                                         uint32_t options, int* mask_session, void*) {
  return runUnsupported("SymDevMaskSessionStart", h,
                        {{"symid", argJson(symid)}, {"flags", flags}, {"options", options},
                         {"sessionOut", mask_session != nullptr}});
}

SYMSIM_EXPORT int SymDevMaskSessionEnd(symapi_session_t h, int mask_session, uint32_t flags,
                                       uint32_t options, void*) {
  return runUnsupported("SymDevMaskSessionEnd", h,
                        {{"maskSession", mask_session}, {"flags", flags}, {"options", options}});
}

static json maskChange(int mask_session, int num_initiators, symapi_initiator_t* initiator,
                       uint32_t director, uint32_t port, uint32_t flags, int num_devs,
                       symapi_dev_entry_t* devs) {
  json j = {{"maskSession", mask_session}, {"numInitiators", num_initiators},
            {"director", director},        {"port", port},
            {"flags", flags},              {"numDevs", num_devs}};
  if (initiator) {
    j["initiatorVersion"] = initiator->version;
    j["wwn"] = simarray::hexText(initiator->wwn, sizeof initiator->wwn);
  }
  if (devs) j["device"] = simarray::canonicalDeviceName(devs->dev_num);
  return j;
}

SYMSIM_EXPORT int SymDevMaskAccessAdd(symapi_session_t h, int mask_session, int num_initiators,
                                      symapi_initiator_t* initiator, uint32_t director,
                                      uint32_t port, uint32_t flags, int num_devs,
                                      symapi_dev_entry_t* devs, void*) {
  return runUnsupported("SymDevMaskAccessAdd", h,
                        maskChange(mask_session, num_initiators, initiator, director, port, flags,
                                   num_devs, devs));
}

SYMSIM_EXPORT int SymDevMaskAccessRemove(symapi_session_t h, int mask_session, int num_initiators,
                                         symapi_initiator_t* initiator, uint32_t director,
                                         uint32_t port, uint32_t flags, int num_devs,
                                         symapi_dev_entry_t* devs, void*) {
  return runUnsupported("SymDevMaskAccessRemove", h,
                        maskChange(mask_session, num_initiators, initiator, director, port, flags,
                                   num_devs, devs));
}

SYMSIM_EXPORT int SymDevMaskControl(symapi_session_t h, int mask_session, uint32_t flags,
                                    int action, uint32_t arg4, uint32_t arg5) {
  return runUnsupported("SymDevMaskControl", h,
                        {{"maskSession", mask_session}, {"flags", flags}, {"action", action},
                         {"arg4", arg4}, {"arg5", arg5}});
}

// ---- SRDF control (nothing calls it) -----------------------------------------

SYMSIM_EXPORT int SymLdevListRdfControl(symapi_session_t h, const char* dg_name, int num_devs,
                                        const char** dev_names, int action, uint64_t flags, void*) {
  return runUnsupported("SymLdevListRdfControl", h,
                        {{"group", argJson(dg_name)}, {"n", num_devs},
                         {"devices", names(dev_names, num_devs)}, {"action", action},
                         {"flags", flags}});
}

// ---- Configuration changes, device control and device locks -----------------

SYMSIM_EXPORT int SymConfigChangeSessionStart(symapi_session_t h, const char* symid, uint32_t flags,
                                              uint32_t kind, uint32_t count, int* cfg_session,
                                              uint32_t options) {
  return runUnsupported("SymConfigChangeSessionStart", h,
                        {{"symid", argJson(symid)}, {"flags", flags}, {"kind", kind},
                         {"count", count}, {"sessionOut", cfg_session != nullptr},
                         {"options", options}});
}

SYMSIM_EXPORT int SymConfigChangeSessionEnd(symapi_session_t h, int cfg_session, uint32_t flags) {
  return runUnsupported("SymConfigChangeSessionEnd", h,
                        {{"cfgSession", cfg_session}, {"flags", flags}});
}

SYMSIM_EXPORT int SymConfigChangeControl(symapi_session_t h, int cfg_session, int action, int count,
                                         symapi_cfgchg_control_t* control) {
  return runUnsupported("SymConfigChangeControl", h,
                        {{"cfgSession", cfg_session}, {"action", action}, {"count", count},
                         {"controlVersion", control ? json(control->version) : json(nullptr)}});
}

SYMSIM_EXPORT int SymConfigChangeDeviceMap(symapi_session_t h, int cfg_session,
                                           symapi_dev_map_t* rec, uint32_t flags, uint32_t options) {
  json r = nullptr;
  if (rec)
    r = {{"version", rec->version},   {"device", argText(rec->dev_name, 7)},
         {"director", rec->director}, {"port", rec->port},
         {"lun", rec->lun},           {"device2", argText(rec->dev_name2, 7)}};
  return runUnsupported("SymConfigChangeDeviceMap", h,
                        {{"cfgSession", cfg_session}, {"record", r}, {"flags", flags},
                         {"options", options}});
}

SYMSIM_EXPORT int SymConfigChangeDeviceUnmap(symapi_session_t h, int cfg_session,
                                             symapi_dev_unmap_t* rec, uint32_t flags,
                                             uint32_t options) {
  json r = nullptr;
  if (rec)
    r = {{"version", rec->version}, {"device", argText(rec->dev_name, 7)},
         {"director", rec->director}, {"port", rec->port}};
  return runUnsupported("SymConfigChangeDeviceUnmap", h,
                        {{"cfgSession", cfg_session}, {"record", r}, {"flags", flags},
                         {"options", options}});
}

SYMSIM_EXPORT int SymConfigChangeDeviceCreate(symapi_session_t h, int cfg_session,
                                              symapi_dev_create_t* rec, uint32_t flags,
                                              uint32_t options) {
  json r = nullptr;
  if (rec)
    r = {{"version", rec->version}, {"config", rec->dev_config}, {"cylinders", rec->cylinders}};
  return runUnsupported("SymConfigChangeDeviceCreate", h,
                        {{"cfgSession", cfg_session}, {"record", r}, {"flags", flags},
                         {"options", options}});
}

SYMSIM_EXPORT int SymDevControl(symapi_session_t h, const char* symid, const char* dev_name,
                                int action, int count, uint32_t arg5, uint32_t arg6,
                                uint32_t flags) {
  return runUnsupported("SymDevControl", h,
                        {{"symid", argJson(symid)}, {"device", argJson(dev_name)},
                         {"action", action}, {"count", count}, {"arg5", arg5}, {"arg6", arg6},
                         {"flags", flags}});
}

static json lockArgs(const char* symid, int lock_type, int num_ranges, symapi_dev_range_t* ranges) {
  json devs = json::array();
  int n = 0;
  for (const symapi_dev_range_t* r = ranges; r && n < 4096; r = r->next, ++n)
    devs.push_back(r->dev_num);
  return {{"symid", argJson(symid)}, {"lockType", lock_type}, {"n", num_ranges}, {"devices", devs}};
}

SYMSIM_EXPORT int SymDevLockAcquire(symapi_session_t h, const char* symid, int lock_type,
                                    int num_ranges, symapi_dev_range_t* ranges, uint32_t*,
                                    symapi_lock_options_t*) {
  return runUnsupported("SymDevLockAcquire", h, lockArgs(symid, lock_type, num_ranges, ranges));
}

SYMSIM_EXPORT int SymDevLockRelease(symapi_session_t h, const char* symid, int lock_type,
                                    int num_ranges, symapi_dev_range_t* ranges, uint32_t*,
                                    symapi_lock_options_t*) {
  return runUnsupported("SymDevLockRelease", h, lockArgs(symid, lock_type, num_ranges, ranges));
}

// ---- VMAX group and view changers -------------------------------------------

#define SYMSIM_NAMED_CHANGER(fn, key)                                                \
  SYMSIM_EXPORT int fn(symapi_session_t h, const char* symid, const char* name) {    \
    return runUnsupported(#fn, h, {{"symid", argJson(symid)}, {key, argJson(name)}}); \
  }

SYMSIM_NAMED_CHANGER(SymStorGrpCreate, "sgName")
SYMSIM_NAMED_CHANGER(SymStorGrpDelete, "sgName")
SYMSIM_NAMED_CHANGER(SymPortGrpCreate, "pgName")
SYMSIM_NAMED_CHANGER(SymPortGrpDelete, "pgName")
SYMSIM_NAMED_CHANGER(SymInitGrpCreate, "igName")
SYMSIM_NAMED_CHANGER(SymInitGrpDelete, "igName")
SYMSIM_NAMED_CHANGER(SymDevMaskViewDelete, "viewName")

#define SYMSIM_MEMBER_CHANGER(fn, key)                                                          \
  SYMSIM_EXPORT int fn(symapi_session_t h, const char* symid, const char* name, void*,          \
                       symapi_member_list_t* members, void*) {                                  \
    return runUnsupported(#fn, h,                                                               \
                          {{"symid", argJson(symid)}, {key, argJson(name)},                     \
                           {"count", members ? json(members->count) : json(nullptr)}});         \
  }

SYMSIM_MEMBER_CHANGER(SymStorGrpDevAdd, "sgName")
SYMSIM_MEMBER_CHANGER(SymStorGrpDevRemove, "sgName")
SYMSIM_MEMBER_CHANGER(SymPortGrpPortAdd, "pgName")
SYMSIM_MEMBER_CHANGER(SymPortGrpPortRemove, "pgName")
SYMSIM_MEMBER_CHANGER(SymInitGrpIdAdd, "igName")
SYMSIM_MEMBER_CHANGER(SymInitGrpIdRemove, "igName")

SYMSIM_EXPORT int SymDevMaskViewCreate(symapi_session_t h, const char* symid,
                                       const char* view_name, void*,
                                       symapi_mask_view_create_t* rec, void*) {
  json r = nullptr;
  if (rec)
    r = {{"version", rec->version}, {"igName", argJson(rec->ig_name)},
         {"pgName", argJson(rec->pg_name)}, {"sgName", argJson(rec->sg_name)}};
  return runUnsupported("SymDevMaskViewCreate", h,
                        {{"symid", argJson(symid)}, {"viewName", argJson(view_name)}, {"record", r}});
}
