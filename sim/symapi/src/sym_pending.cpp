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

// ---- Copy sessions ----------------------------------------------------------

SYMSIM_EXPORT int SymLdevListBcvControl(symapi_session_t h, const char* dg_name, int num_pairs,
                                        const char** src_names, int action, uint64_t flags,
                                        int list_type, const char** tgt_names,
                                        symapi_bcv_options_t* options) {
  return runUnsupported("SymLdevListBcvControl", h,
                        {{"group", argJson(dg_name)}, {"n", num_pairs},
                         {"sources", names(src_names, num_pairs)}, {"action", action},
                         {"flags", flags}, {"listType", list_type},
                         {"targets", names(tgt_names, num_pairs)},
                         {"flags2", options ? json(options->flags2) : json(nullptr)},
                         {"pool", options ? json(argText(options->pool_name, 31)) : json(nullptr)}});
}

SYMSIM_EXPORT int SymDevListBcvControl(symapi_session_t h, const char* symid, int num_pairs,
                                       const char** src_names, const char** tgt_names, int action,
                                       uint64_t flags, symapi_bcv_options_t* options) {
  return runUnsupported("SymDevListBcvControl", h,
                        {{"symid", argJson(symid)}, {"n", num_pairs},
                         {"sources", names(src_names, num_pairs)},
                         {"targets", names(tgt_names, num_pairs)}, {"action", action},
                         {"flags", flags},
                         {"flags2", options ? json(options->flags2) : json(nullptr)},
                         {"pool", options ? json(argText(options->pool_name, 31)) : json(nullptr)}});
}

SYMSIM_EXPORT int SymBcvQuery(symapi_session_t h, int kind, int num_requests,
                              symapi_bcv_query_req_t* request, void*,
                              symapi_bcv_query_result_t** result, uint32_t flags) {
  if (result) *result = nullptr;
  json req = nullptr;
  if (request)
    req = {{"symid", argJson(request->symid)},
           {"source", request->src_names ? argJson(request->src_names[0]) : json(nullptr)},
           {"target", request->tgt_names ? argJson(request->tgt_names[0]) : json(nullptr)}};
  return runUnsupported("SymBcvQuery", h,
                        {{"kind", kind}, {"n", num_requests}, {"request", req}, {"flags", flags}});
}

SYMSIM_EXPORT int SymDevFilterList(symapi_session_t h, uint32_t flags, symapi_dev_filter_t* filter,
                                   const char* symid, char*** dev_names, int* count) {
  if (dev_names) *dev_names = nullptr;
  if (count) *count = 0;
  return runUnsupported("SymDevFilterList", h,
                        {{"flags", flags}, {"filter", filter != nullptr}, {"symid", argJson(symid)}});
}

// ---- Device groups ----------------------------------------------------------

SYMSIM_EXPORT int SymDgCreate(symapi_session_t h, const char* dg_name, int dg_type, uint32_t flags) {
  return runUnsupported("SymDgCreate", h,
                        {{"group", argJson(dg_name)}, {"type", dg_type}, {"flags", flags}});
}

SYMSIM_EXPORT int SymDgShow(symapi_session_t h, const char* dg_name, symapi_dg_t** dg) {
  if (dg) *dg = nullptr;
  return runUnsupported("SymDgShow", h, {{"group", argJson(dg_name)}});
}

static json ldevArgs(const char* symid, const char* dg_name, int list_type, const char* dev_name,
                     uint32_t flags) {
  return {{"symid", argJson(symid)}, {"group", argJson(dg_name)}, {"listType", list_type},
          {"device", argJson(dev_name)}, {"flags", flags}};
}

SYMSIM_EXPORT int SymLdevAdd(symapi_session_t h, const char* symid, const char* dg_name,
                             int list_type, const char* dev_name, uint32_t flags) {
  return runUnsupported("SymLdevAdd", h, ldevArgs(symid, dg_name, list_type, dev_name, flags));
}

SYMSIM_EXPORT int SymBcvDgAssociate(symapi_session_t h, const char* symid, const char* dg_name,
                                    int list_type, const char* dev_name, uint32_t flags) {
  return runUnsupported("SymBcvDgAssociate", h, ldevArgs(symid, dg_name, list_type, dev_name, flags));
}

SYMSIM_EXPORT int SymRemoteBcvDgAssociate(symapi_session_t h, const char* symid,
                                          const char* dg_name, int list_type, const char* dev_name,
                                          uint32_t flags) {
  return runUnsupported("SymRemoteBcvDgAssociate", h,
                        ldevArgs(symid, dg_name, list_type, dev_name, flags));
}

SYMSIM_EXPORT int SymVdevDgAssociate(symapi_session_t h, const char* symid, const char* ldev_name,
                                     const char* dg_name, int list_type, const char* dev_name,
                                     uint32_t flags, uint32_t arg7, uint32_t arg8) {
  json args = ldevArgs(symid, dg_name, list_type, dev_name, flags);
  args["ldevName"] = argJson(ldev_name);
  args["arg7"] = arg7;
  args["arg8"] = arg8;
  return runUnsupported("SymVdevDgAssociate", h, args);
}

SYMSIM_EXPORT int SymLdevRemove(symapi_session_t h, const char* dg_name, const char* dev_name,
                                int force) {
  return runUnsupported("SymLdevRemove", h,
                        {{"group", argJson(dg_name)}, {"device", argJson(dev_name)}, {"force", force}});
}

SYMSIM_EXPORT int SymBcvDgDisassociate(symapi_session_t h, const char* dg_name, int list_type,
                                       const char* dev_name, int force) {
  return runUnsupported("SymBcvDgDisassociate", h,
                        {{"group", argJson(dg_name)}, {"listType", list_type},
                         {"device", argJson(dev_name)}, {"force", force}});
}

SYMSIM_EXPORT int SymRemoteBcvDgDisassociate(symapi_session_t h, const char* dg_name,
                                             int list_type, const char* dev_name, int force) {
  return runUnsupported("SymRemoteBcvDgDisassociate", h,
                        {{"group", argJson(dg_name)}, {"listType", list_type},
                         {"device", argJson(dev_name)}, {"force", force}});
}

SYMSIM_EXPORT int SymVdevDgDisassociate(symapi_session_t h, const char* dg_name, int list_type,
                                        const char* dev_name, int force, uint32_t flags) {
  return runUnsupported("SymVdevDgDisassociate", h,
                        {{"group", argJson(dg_name)}, {"listType", list_type},
                         {"device", argJson(dev_name)}, {"force", force}, {"flags", flags}});
}

SYMSIM_EXPORT int SymLdevRename(symapi_session_t h, const char* dg_name, const char* ldev_name,
                                const char* new_name) {
  return runUnsupported("SymLdevRename", h,
                        {{"group", argJson(dg_name)}, {"ldevName", argJson(ldev_name)},
                         {"newName", argJson(new_name)}});
}

SYMSIM_EXPORT int SymLdevListRdfControl(symapi_session_t h, const char* dg_name, int num_devs,
                                        const char** dev_names, int action, uint64_t flags, void*) {
  return runUnsupported("SymLdevListRdfControl", h,
                        {{"group", argJson(dg_name)}, {"n", num_devs},
                         {"devices", names(dev_names, num_devs)}, {"action", action},
                         {"flags", flags}});
}
