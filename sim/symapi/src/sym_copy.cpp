// Copy sessions through the simulated library: pair control, pair queries,
// the candidate filter and the device-group calls, on the model of
// simarray/copy.h. Records the caller hands in are checked as the plug-in
// fills them; anything else is refused with SYMAPI_C_INVALID_ARGUMENT and
// changes nothing. Answers live in the session's arena until SymExit.
#include <algorithm>

#include "sim_core.h"
#include "simarray/copy.h"
#include "symsim/control.h"

using nlohmann::json;
using simarray::State;
using namespace symsim;

namespace {

// Bounds every walk over a caller's name array. readNames and namesJson both check the count
// against it before touching an entry.
constexpr int kMaxNames = 4096;
// Byte bound that includes the terminator. strnlen stops here, so a length of 64 means no NUL was
// found within the bound and the name is refused; 63 is the longest that passes.
constexpr size_t kMaxName = 64;  // names and logical names are shorter

// Compares byte by byte, so it serves reserved fields of any element type. A length of 0 counts as
// all zero.
bool allZero(const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  return std::all_of(b, b + n, [](unsigned char c) { return c == 0; });
}

// A name array of n entries (1 to 4096), none of them null inside n, each a
// name of at most 63 characters.
bool readNames(const char* const* list, int n, std::vector<std::string>& out) {
  // The count is checked before the array is read. On a later refusal, out keeps the names before
  // the bad entry. With names A, null, C it holds just A, and the caller must go by the return
  // value, not by what out contains.
  if (!list || n < 1 || n > kMaxNames) return false;
  out.clear();
  for (int i = 0; i < n; ++i) {
    if (!list[i]) return false;
    size_t len = strnlen(list[i], kMaxName);
    if (len == 0 || len >= kMaxName) return false;
    out.emplace_back(list[i], len);
  }
  return true;
}

// Runs on raw arguments before they are checked, because the journal also shows refused calls. A
// null array becomes JSON null, and a count outside 1 to 4096 gives an empty array without reading
// a single entry.
json namesJson(const char* const* list, int n) {
  if (!list) return nullptr;
  json out = json::array();
  if (n < 1 || n > kMaxNames) return out;
  for (int i = 0; i < n; ++i) out.push_back(argJson(list[i]));
  return out;
}

// A text argument of 1 to 63 characters.
bool readName(const char* s, std::string& out) {
  // On failure out is left as it was, so callers that pass a fresh string still hold an empty one
  // after a refusal.
  if (!s) return false;
  size_t len = strnlen(s, kMaxName);
  if (len == 0 || len >= kMaxName) return false;
  out.assign(s, len);
  return true;
}

// The pair-control options record: version 0x67, the pointer at 8 to an int
// holding 0, a NUL-terminated pool name of at most 31 characters, flags2 at
// 80, zeros everywhere else.
bool readOptions(const symapi_bcv_options_t* o, std::string& pool, uint32_t& flags2) {
  // The null test has to come first, since the rest of the chain reads through the pointer. The
  // same holds on the next line, where extra is tested before the int behind it is read.
  if (!o || o->version != SYMAPI_REC_VERSION_67 || o->reserved1 != 0) return false;
  if (!o->extra || *o->extra != 0) return false;
  if (!allZero(o->reserved2, sizeof o->reserved2) || !allZero(o->reserved3, sizeof o->reserved3) ||
      !allZero(o->reserved4, sizeof o->reserved4))
    return false;
  // A length equal to the field size means the field has no terminator, which is refused. An empty
  // name is accepted and means no pool was given; both pair-control calls rely on that.
  size_t len = strnlen(o->pool_name, sizeof o->pool_name);
  if (len >= sizeof o->pool_name) return false;
  // Everything after the name must be zero too, so a short name written over an older, longer one
  // is refused when old characters are left behind its terminator.
  if (!allZero(o->pool_name + len, sizeof o->pool_name - len)) return false;
  // The outputs are written only once every check has passed, so a refused record never leaves a
  // pool or flags in the request.
  pool.assign(o->pool_name, len);
  flags2 = o->flags2;
  return true;
}

// Also runs before the record is checked. The pool name may still lack its terminator here, so its
// length is bounded by the field size.
json optionsJson(const symapi_bcv_options_t* o) {
  if (!o) return nullptr;
  return {{"version", o->version},
          {"flags2", o->flags2},
          {"pool", std::string(o->pool_name, strnlen(o->pool_name, sizeof o->pool_name))}};
}

json outcomeJson(const simarray::PairOutcome& p) {
  json out = {{"symid", p.symmId}, {"source", p.source}, {"target", p.target},
              {"kind", p.kind},    {"before", p.before}, {"after", p.after}};
  // The key is left out of the journal for pairs that have no remote part, rather than shown
  // empty.
  if (!p.remote.empty()) out["remote"] = p.remote;
  return out;
}

// Runs a checked pair-control request as a changing call.
int runControl(const char* fn, symapi_session_t h, json args, bool valid,
                const simarray::PairControlRequest& req) {
  // The first function names the devices a device-limited fault is matched against, and the second
  // does the work. Both hold req by reference, so it must stay alive in the calling export until
  // this returns. devicesNamed receives req even when valid is false, possibly only partly filled.
  return runCallOn(
      fn, h, std::move(args),
      [&](const State& s) { return simarray::devicesNamed(s, req); },
      [&](State& s, Session&, json& result) {
        // The refusal is answered from inside the body, not ahead of the call. That way a bad
        // request still goes through the session check, injected faults and the journal, and an
        // unknown handle is reported before a bad argument.
        if (!valid) return SYMAPI_C_INVALID_ARGUMENT;
        simarray::PairControlResult r = simarray::controlPairs(s, req);
        if (r.rc == SYMAPI_C_SUCCESS) {
          json pairs = json::array();
          for (const auto& p : r.pairs) pairs.push_back(outcomeJson(p));
          result = {{"pairs", pairs}};
        } else {
          result = {{"refused", r.refused}};
        }
        return r.rc;
      },
      CallKind::Change);
}

}  // namespace

// ---------------------------------------------------------------------------
// Pair control
// ---------------------------------------------------------------------------

SYMSIM_EXPORT int SymLdevListBcvControl(symapi_session_t h, const char* dg_name, int num_pairs,
                                        const char** src_names, int action, uint64_t flags,
                                        int list_type, const char** tgt_names,
                                        symapi_bcv_options_t* options) {
  SYMSIM_OWN_CPU();
  // Built from the raw arguments, ahead of any check, so the journal shows what the caller really
  // passed.
  json args = {{"group", argJson(dg_name)}, {"n", num_pairs},
               {"sources", namesJson(src_names, num_pairs)}, {"action", action},
               {"flags", flags}, {"listType", list_type},
               {"targets", namesJson(tgt_names, num_pairs)}, {"options", optionsJson(options)}};
  simarray::PairControlRequest req;
  req.groupForm = true;
  req.action = action;
  req.flags = flags;
  // The chain stops at the first failure, leaving the later request fields at their defaults. This
  // call takes list type 3, while the group membership calls further down take 2.
  bool valid = readName(dg_name, req.group) && list_type == 3 &&
               readNames(src_names, num_pairs, req.sources) &&
               readOptions(options, req.pool, req.flags2);
  // Targets are judged after the options because a null array is allowed only with the both-sides
  // bit, and flags2 is known only once readOptions has succeeded.
  if (valid) {
    // A null target array stands for every pair of each source, on both sides.
    if (!tgt_names) valid = (req.flags2 & simarray::kFlag2BothSides) != 0;
    else valid = readNames(tgt_names, num_pairs, req.targets);
    // Tells the model that the empty target list is deliberate. Two sources with null targets and
    // the both-sides bit give two sources, no targets and this flag set; without the bit the
    // request is refused.
    req.nullTargets = !tgt_names;
  }
  // A pool name makes sense only when a snap pair is created, so any other action that carries one
  // is refused instead of having the name ignored.
  if (valid && !req.pool.empty() && action != simarray::kActSnapCreate) valid = false;
  return runControl("SymLdevListBcvControl", h, std::move(args), valid, req);
}

SYMSIM_EXPORT int SymDevListBcvControl(symapi_session_t h, const char* symid, int num_pairs,
                                       const char** src_names, const char** tgt_names, int action,
                                       uint64_t flags, symapi_bcv_options_t* options) {
  SYMSIM_OWN_CPU();
  json args = {{"symid", argJson(symid)}, {"n", num_pairs},
               {"sources", namesJson(src_names, num_pairs)},
               {"targets", namesJson(tgt_names, num_pairs)}, {"action", action},
               {"flags", flags}, {"options", optionsJson(options)}};
  simarray::PairControlRequest req;
  req.action = action;
  req.flags = flags;
  // Unlike the group form, a target array is required here: readNames refuses a null one, so each
  // source comes with a target at the same index.
  bool valid = readName(symid, req.symmId) && readNames(src_names, num_pairs, req.sources) &&
               readNames(tgt_names, num_pairs, req.targets) &&
               readOptions(options, req.pool, req.flags2);
  if (valid && !req.pool.empty() && action != simarray::kActSnapCreate) valid = false;
  return runControl("SymDevListBcvControl", h, std::move(args), valid, req);
}

// ---------------------------------------------------------------------------
// Pair queries
// ---------------------------------------------------------------------------

namespace {

// Name array of exactly one name followed by a null.
bool readOneName(const char* const* list, std::string& out) {
  // The entries are tested in order, so an array that starts with null is refused before its
  // second slot is read. A second name where the closing null should be is refused as well.
  if (!list || !list[0] || list[1]) return false;
  return readName(list[0], out);
}

bool readQuery(const symapi_bcv_query_req_t* r, std::string& symid, std::string& src,
               std::string& tgt) {
  // Exactly one pair per request is supported, and the words the plug-in leaves at zero must be
  // zero. The three names are read only after the fixed fields have passed.
  if (!r || r->version != SYMAPI_REC_VERSION_65 || r->num_pairs != 1 || r->word56 != 0)
    return false;
  if (!allZero(r->reserved1, sizeof r->reserved1) || r->reserved2 != 0 ||
      !allZero(r->reserved3, sizeof r->reserved3) || r->reserved4 != 0 ||
      !allZero(r->reserved5, sizeof r->reserved5))
    return false;
  return readName(r->symid, symid) && readOneName(r->src_names, src) &&
         readOneName(r->tgt_names, tgt);
}

}  // namespace

SYMSIM_EXPORT int SymBcvQuery(symapi_session_t h, int kind, int num_requests,
                              symapi_bcv_query_req_t* request, void* reserved,
                              symapi_bcv_query_result_t** result, uint32_t flags) {
  SYMSIM_OWN_CPU();
  // Cleared before anything can fail, so a bad handle, an injected fault or a refusal leaves the
  // caller with null and not with a stale pointer.
  if (result) *result = nullptr;
  std::string symid, src, tgt;
  // The kind is not checked here; it goes to queryPair, whose code is returned as it is. The test
  // on result also lets the body store through that pointer without testing it again.
  bool valid = num_requests == 1 && !reserved && result && flags == 0 &&
               readQuery(request, symid, src, tgt);
  json req = nullptr;
  if (request)
    req = {{"version", request->version}, {"n", request->num_pairs},
           {"symid", valid ? json(symid) : json(nullptr)},
           {"source", valid ? json(src) : json(nullptr)},
           {"target", valid ? json(tgt) : json(nullptr)}};
  json args = {{"kind", kind}, {"n", num_requests}, {"request", req}, {"flags", flags}};
  return runCall(
      "SymBcvQuery", h, std::move(args), std::string(),
      [&](State& s, Session& session, json& out) {
        if (!valid) return SYMAPI_C_INVALID_ARGUMENT;
        simarray::PairView v;
        // queryPair gets a state it can modify, and the call runs as CallKind::Change, so what a
        // query alters is written back. With the default kind such changes would not be kept.
        int rc = simarray::queryPair(s, kind, symid, src, tgt, v);
        // Returns before anything is taken from the arena, so failed queries do not add to memory
        // that is held until SymExit.
        if (rc != SYMAPI_C_SUCCESS) return rc;
        // Arena memory comes zero-filled and no constructor runs. Fields not set below therefore
        // read as zero, and the two list pointers that do not apply stay null.
        auto* block = session.arena.make<symapi_bcv_query_result_t>();
        auto* lists = session.arena.make<symapi_bcv_query_lists_t>();
        block->version = SYMAPI_REC_VERSION_65;
        block->num_pairs = 1;
        copyText(block->symid, v.symmId);
        block->lists = lists;
        // Mirror pairs have their own record layout, while snap and clone pairs share one. A kind
        // that queryPair accepts and that is neither mirror nor snap ends up in the clone list.
        if (kind == simarray::kQueryMirror) {
          auto* m = session.arena.make<symapi_bcv_query_mirror_t>();
          copyText(m->std_name, v.source);
          copyText(m->bcv_name, v.target);
          copyText(m->symid, v.symmId);
          m->state = v.state;
          m->state_flags = v.stateFlags;
          m->percent_copied = v.percent;
          lists->mirror = m;
        } else {
          auto* p = session.arena.make<symapi_bcv_query_snap_t>();
          copyText(p->src_name, v.source);
          copyText(p->tgt_name, v.target);
          copyText(p->symid, v.symmId);
          copyText(p->pool_name, v.pool);
          p->state = v.state;
          p->state_flags = v.stateFlags;
          p->pair_flags = v.type;
          // Each list carries the percentage in its own place only.
          if (kind == simarray::kQuerySnap) {
            // With 40 percent copied, a snap query sets this field to 40 and leaves
            // clone_percent_copied at 0; a clone query does the reverse.
            p->snap_percent_copied = v.percent;
            lists->snap = p;
          } else {
            p->clone_percent_copied = v.percent;
            lists->clone = p;
          }
        }
        *result = block;
        // The journal shows slightly more than the caller gets: pollsLeft appears in none of the
        // records handed out, and the type is not part of the mirror record.
        out = {{"state", v.state}, {"flags", v.stateFlags}, {"type", v.type},
               {"percent", v.percent}, {"pollsLeft", v.pollsLeft}};
        return SYMAPI_C_SUCCESS;
      },
      CallKind::Change);
}

// ---------------------------------------------------------------------------
// Candidate filter
// ---------------------------------------------------------------------------

SYMSIM_EXPORT int SymDevFilterList(symapi_session_t h, uint32_t flags, symapi_dev_filter_t* filter,
                                   const char* symid, char*** dev_names, int* count) {
  SYMSIM_OWN_CPU();
  // Both outputs are reset first, so a caller that ignores the return code sees an empty list on
  // every failure.
  if (dev_names) *dev_names = nullptr;
  if (count) *count = 0;
  // Filter record 0x65 with at most one size condition {0x65, 1, 4, cylinders}
  // and exactly one of the two 0x400 words.
  int64_t cylinders = -1;
  // The null tests lead because the later terms read through filter. The size count and its
  // pointer must agree: 0 goes with null, 1 with a record. The last term is an exclusive or, so
  // selecting neither word fails, and so does selecting both.
  bool valid = flags == 0 && filter && dev_names && count && symid &&
               filter->version == SYMAPI_REC_VERSION_65 && filter->reserved1 == 0 &&
               filter->reserved2 == 0 && filter->reserved3 == 0 &&
               allZero(filter->reserved4, sizeof filter->reserved4) &&
               (filter->num_size_conds == 0 ? filter->size_cond == nullptr
                                            : filter->num_size_conds == 1 && filter->size_cond) &&
               (filter->snap_word == 0 || filter->snap_word == SYMAPI_FILTER_WORD_SELECT) &&
               (filter->other_word == 0 || filter->other_word == SYMAPI_FILTER_WORD_SELECT) &&
               ((filter->snap_word != 0) != (filter->other_word != 0));
  // The size record is read only when the filter itself passed. Without one, cylinders stays at -1
  // and goes to filterDevices like that. A record with wrong words is refused, yet its cylinder
  // count still shows in the journal.
  if (valid && filter->size_cond) {
    const symapi_filter_size_t& c = *filter->size_cond;
    valid = c.version == SYMAPI_REC_VERSION_65 && c.word1 == 1 && c.word2 == 4;
    cylinders = c.cylinders;
  }
  json f = nullptr;
  if (filter)
    f = {{"version", filter->version}, {"numSizeConds", filter->num_size_conds},
         {"cylinders", cylinders}, {"snapWord", filter->snap_word},
         {"otherWord", filter->other_word}};
  json args = {{"flags", flags}, {"filter", f}, {"symid", argJson(symid)}};
  return runCall("SymDevFilterList", h, std::move(args), std::string(),
                 [&](State& s, Session& session, json& result) {
                   if (!valid) return SYMAPI_C_INVALID_ARGUMENT;
                   // Only a null symid is refused as an invalid argument. An empty or unknown one
                   // simply matches no array and is answered with SYMAPI_C_SYMMETRIX_NOT_FOUND.
                   const simarray::Array* a = s.findArray(argText(symid, 64));
                   if (!a) return SYMAPI_C_SYMMETRIX_NOT_FOUND;
                   // The two words become plain booleans, of which exactly one is true. The names
                   // found are copied to the arena with a closing null that count leaves out:
                   // three devices give a count of 3 and four slots.
                   auto names = simarray::filterDevices(*a, cylinders, filter->snap_word != 0,
                                                        filter->other_word != 0);
                   // An empty answer is not a success.
                   if (names.empty()) return SYMAPI_C_DEVICE_NOT_FOUND;
                   *dev_names = session.arena.texts(names);
                   *count = static_cast<int>(names.size());
                   result = {{"devices", names}};
                   return SYMAPI_C_SUCCESS;
                 });
}

// ---------------------------------------------------------------------------
// Device groups
// ---------------------------------------------------------------------------

namespace {

// The device a group call names: the member it resolves to, else the name.
DeviceNames groupDevice(const std::string& group, const std::string& name) {
  // The returned function holds copies of both strings and looks the member up only when it is
  // handed the state. If the name NAME1 belongs to a member on device 0123, it answers NAME1 and
  // 0123, so a fault limited to either one applies. An unknown group gives just the name.
  return [group, name](const State& st) {
    std::vector<std::string> out{name};
    // DeviceNames hands over a const state, but findGroup takes a non-const one. Nothing may be
    // changed through this reference, as the lookup runs before the call itself.
    State& s = const_cast<State&>(st);
    simarray::GroupRef g = simarray::findGroup(s, group);
    if (g.group)
      for (const auto& m : g.group->members)
        if (m.logicalName == name) out.push_back(m.device);
    return out;
  };
}

int addCall(const char* fn, symapi_session_t h, json args, const char* symid,
            const char* dg_name, int list_type, const char* dev_name, bool argsValid,
            const std::string& kind, const char* ldev_name = nullptr) {
  // Shared by the four calls that add a member; they differ in the kind they pass and in which
  // extra words must be zero. A null ldev_name is allowed and leaves the logical name empty, but
  // one that is given must be readable, so an empty string is refused.
  std::string array, group, device, logical;
  bool valid = argsValid && list_type == 2 && readName(symid, array) &&
               readName(dg_name, group) && readName(dev_name, device) &&
               (!ldev_name || readName(ldev_name, logical));
  // An add names the device directly, so there is no member to resolve as in groupDevice. After a
  // refusal the name may still be empty.
  return runCallOn(
      fn, h, std::move(args), [&](const State&) { return std::vector<std::string>{device}; },
      [&](State& s, Session&, json& result) {
        if (!valid) return SYMAPI_C_INVALID_ARGUMENT;
        result = json::object();
        return simarray::addGroupMember(s, array, group, kind, device, logical, &result);
      },
      CallKind::Change);
}

int removeCall(const char* fn, symapi_session_t h, json args, const char* dg_name, int list_type,
               const char* dev_name, int force, bool argsValid,
               const std::vector<std::string>& kinds) {
  // Shared by the calls that remove a member. The list of kinds confines each of them to its own
  // sort of member, and groupDevice lets faults match the device behind a logical name.
  std::string group, name;
  bool valid = argsValid && list_type == 2 && (force == 0 || force == 1) &&
               readName(dg_name, group) && readName(dev_name, name);
  return runCallOn(
      fn, h, std::move(args), groupDevice(group, name),
      [&](State& s, Session&, json& result) {
        if (!valid) return SYMAPI_C_INVALID_ARGUMENT;
        return simarray::removeGroupMember(s, group, kinds, name, &result);
      },
      CallKind::Change);
}

// The journal arguments common to the add calls, taken raw. Calls with extra parameters append
// their own keys to the result.
json ldevArgs(const char* symid, const char* dg_name, int list_type, const char* dev_name,
              uint32_t flags) {
  return {{"symid", argJson(symid)}, {"group", argJson(dg_name)}, {"listType", list_type},
          {"device", argJson(dev_name)}, {"flags", flags}};
}

json removeArgs(const char* dg_name, int list_type, const char* dev_name, int force) {
  return {{"group", argJson(dg_name)}, {"listType", list_type}, {"device", argJson(dev_name)},
          {"force", force}};
}

symapi_name_array_t nameArray(Arena& arena, const std::vector<std::string>& names) {
  symapi_name_array_t a{};
  // The count leaves out the closing null that texts adds. An empty list gives a count of 0 and a
  // null pointer, so callers must go by the count before following names.
  a.count = static_cast<int32_t>(names.size());
  a.names = names.empty() ? nullptr : arena.texts(names);
  return a;
}

}  // namespace

SYMSIM_EXPORT int SymDgCreate(symapi_session_t h, const char* dg_name, int dg_type, uint32_t flags) {
  SYMSIM_OWN_CPU();
  std::string group;
  // Only groups of type 0 with no flags can be created; other values are refused before
  // createGroup sees the name.
  bool valid = dg_type == 0 && flags == 0 && readName(dg_name, group);
  return runCall("SymDgCreate", h, {{"group", argJson(dg_name)}, {"type", dg_type}, {"flags", flags}},
                 std::string(),
                 [&](State& s, Session&, json&) {
                   if (!valid) return SYMAPI_C_INVALID_ARGUMENT;
                   return simarray::createGroup(s, group);
                 },
                 CallKind::Change);
}

SYMSIM_EXPORT int SymDgShow(symapi_session_t h, const char* dg_name, symapi_dg_t** dg) {
  SYMSIM_OWN_CPU();
  if (dg) *dg = nullptr;
  // The name is only bounded here, not validated, so one that fits no group ends as
  // SYMAPI_C_DG_NOT_FOUND. SYMAPI_C_INVALID_ARGUMENT is kept for a null dg.
  std::string group = argText(dg_name, kMaxName);
  return runCall("SymDgShow", h, {{"group", argJson(dg_name)}}, std::string(),
                 [&](State& s, Session& session, json& result) {
                   if (!dg) return SYMAPI_C_INVALID_ARGUMENT;
                   simarray::GroupRef g = simarray::findGroup(s, group);
                   if (!g.group) return SYMAPI_C_DG_NOT_FOUND;
                   auto* r = session.arena.make<symapi_dg_t>();
                   copyText(r->name, g.group->name);
                   r->type = g.group->type;
                   // A group need not be tied to an array. In that case the id is returned as
                   // empty text, and journaled the same way below.
                   copyText(r->symid, g.array ? g.array->symmId : std::string());
                   r->flags = g.group->flags;
                   // This order must match groupKinds(), because one index walks both. A kind
                   // added there needs its list at the same position here; otherwise members land
                   // in the wrong list or the index runs past the seven entries.
                   symapi_name_array_t* lists[] = {&r->std_devs,        &r->bcv_devs,
                                                    &r->vdevs,           &r->tgt_devs,
                                                    &r->remote_bcv_devs, &r->remote_vdevs,
                                                    &r->remote_tgt_devs};
                   const auto& kinds = simarray::groupKinds();
                   for (size_t k = 0; k < kinds.size(); ++k) {
                     std::vector<std::string> names;
                     // Members keep their order within the group and are listed by device, not by
                     // logical name.
                     for (const auto& m : g.group->members)
                       if (m.kind == kinds[k]) names.push_back(m.device);
                     *lists[k] = nameArray(session.arena, names);
                     // Kinds without members are left out of the journal line, although the caller
                     // still gets an empty list for them.
                     if (!names.empty()) result[kinds[k]] = names;
                   }
                   result["symid"] = g.array ? g.array->symmId : std::string();
                   *dg = r;
                   return SYMAPI_C_SUCCESS;
                 });
}

SYMSIM_EXPORT int SymLdevAdd(symapi_session_t h, const char* symid, const char* dg_name,
                             int list_type, const char* dev_name, uint32_t flags) {
  SYMSIM_OWN_CPU();
  return addCall("SymLdevAdd", h, ldevArgs(symid, dg_name, list_type, dev_name, flags), symid,
                 dg_name, list_type, dev_name, flags == 0, "STD");
}

SYMSIM_EXPORT int SymBcvDgAssociate(symapi_session_t h, const char* symid, const char* dg_name,
                                    int list_type, const char* dev_name, uint32_t flags) {
  SYMSIM_OWN_CPU();
  return addCall("SymBcvDgAssociate", h, ldevArgs(symid, dg_name, list_type, dev_name, flags),
                 symid, dg_name, list_type, dev_name, flags == 0, "BCV");
}

SYMSIM_EXPORT int SymRemoteBcvDgAssociate(symapi_session_t h, const char* symid,
                                          const char* dg_name, int list_type, const char* dev_name,
                                          uint32_t flags) {
  SYMSIM_OWN_CPU();
  return addCall("SymRemoteBcvDgAssociate", h,
                 ldevArgs(symid, dg_name, list_type, dev_name, flags), symid, dg_name, list_type,
                 dev_name, flags == 0, "RBCV");
}

SYMSIM_EXPORT int SymVdevDgAssociate(symapi_session_t h, const char* symid, const char* ldev_name,
                                     const char* dg_name, int list_type, const char* dev_name,
                                     uint32_t flags, uint32_t arg7, uint32_t arg8) {
  SYMSIM_OWN_CPU();
  json args = ldevArgs(symid, dg_name, list_type, dev_name, flags);
  // These three exist only in this call, so they are added to the shared arguments. arg7 and arg8
  // must be zero, just like flags.
  args["ldevName"] = argJson(ldev_name);
  args["arg7"] = arg7;
  args["arg8"] = arg8;
  return addCall("SymVdevDgAssociate", h, std::move(args), symid, dg_name, list_type, dev_name,
                 flags == 0 && arg7 == 0 && arg8 == 0, "VDEV", ldev_name);
}

SYMSIM_EXPORT int SymLdevRemove(symapi_session_t h, const char* dg_name, const char* dev_name,
                                int force) {
  SYMSIM_OWN_CPU();
  // This call has no list type parameter, so the value removeCall expects is passed as a constant
  // and does not appear in the journal. It is also the one removal that covers two kinds.
  return removeCall("SymLdevRemove", h,
                    {{"group", argJson(dg_name)}, {"device", argJson(dev_name)}, {"force", force}},
                    dg_name, 2, dev_name, force, true, {"STD", "TGT"});
}

SYMSIM_EXPORT int SymBcvDgDisassociate(symapi_session_t h, const char* dg_name, int list_type,
                                       const char* dev_name, int force) {
  SYMSIM_OWN_CPU();
  return removeCall("SymBcvDgDisassociate", h, removeArgs(dg_name, list_type, dev_name, force),
                    dg_name, list_type, dev_name, force, true, {"BCV"});
}

SYMSIM_EXPORT int SymRemoteBcvDgDisassociate(symapi_session_t h, const char* dg_name,
                                             int list_type, const char* dev_name, int force) {
  SYMSIM_OWN_CPU();
  return removeCall("SymRemoteBcvDgDisassociate", h,
                    removeArgs(dg_name, list_type, dev_name, force), dg_name, list_type, dev_name,
                    force, true, {"RBCV"});
}

SYMSIM_EXPORT int SymVdevDgDisassociate(symapi_session_t h, const char* dg_name, int list_type,
                                        const char* dev_name, int force, uint32_t flags) {
  SYMSIM_OWN_CPU();
  json args = removeArgs(dg_name, list_type, dev_name, force);
  // Journaled in addition to the shared arguments; a value other than 0 makes removeCall refuse
  // the request.
  args["flags"] = flags;
  return removeCall("SymVdevDgDisassociate", h, std::move(args), dg_name, list_type, dev_name,
                    force, flags == 0, {"VDEV"});
}

SYMSIM_EXPORT int SymLdevRename(symapi_session_t h, const char* dg_name, const char* ldev_name,
                                const char* new_name) {
  SYMSIM_OWN_CPU();
  std::string group, name, newName;
  bool valid = readName(dg_name, group) && readName(ldev_name, name) && readName(new_name, newName);
  // Faults are matched against the member's current name and its device. The new name plays no
  // part in that.
  return runCallOn(
      "SymLdevRename", h,
      {{"group", argJson(dg_name)}, {"ldevName", argJson(ldev_name)}, {"newName", argJson(new_name)}},
      groupDevice(group, name),
      [&](State& s, Session&, json&) {
        if (!valid) return SYMAPI_C_INVALID_ARGUMENT;
        return simarray::renameGroupMember(s, group, name, newName);
      },
      CallKind::Change);
}

// ---------------------------------------------------------------------------
// Control API: sessions behind the plug-in's back and knobs
// ---------------------------------------------------------------------------

namespace {

// Changes the state without a session handle or the frame of runCall, so injected faults do not
// apply. stateDir can throw, which is why callers wrap this in the single-argument runControl that
// turns failures into -1 and a message.
void updateState(const std::function<void(State&)>& fn) {
  simarray::Store store(stateDir());
  store.update([&](State& s, std::vector<json>&) { fn(s); });
}

}  // namespace

SYMSIM_EXPORT int symsim_terminate_pair(const char* symid, const char* source, const char* target) {
  // The single argument selects runControl from sim_core.h, not the pair-control function of the
  // same name above.
  return runControl([&] {
    updateState([&](State& s) {
      simarray::terminatePair(s, argText(symid), argText(source), argText(target));
    });
  });
}

SYMSIM_EXPORT int symsim_set_pair_state(const char* symid, const char* source, const char* target,
                                        long long state, long long flags, const char* kind) {
  return runControl([&] {
    updateState([&](State& s) {
      simarray::setPairState(s, argText(symid), argText(source), argText(target), state, flags,
                             argText(kind));
    });
  });
}

SYMSIM_EXPORT int symsim_set_knob(const char* symid, const char* name, long long value) {
  return runControl([&] {
    updateState([&](State& s) { simarray::setKnob(s, argText(symid), argText(name), value); });
  });
}

SYMSIM_EXPORT char* symsim_pairs(const char* symid, const char* device) {
  char* out = nullptr;
  // The return code is not needed: out is assigned last, so a failure before that leaves it null,
  // and the caller finds the message through symsim_last_error.
  runControl([&] {
    simarray::Store store(stateDir());
    // Uses read and not update, so listing pairs leaves the stored state as it is. The text made
    // from the result belongs to the caller, who releases it with symsim_free.
    json j = simarray::listPairs(store.read(), argText(symid), argText(device));
    out = controlText(j.dump(2));
  });
  return out;
}
