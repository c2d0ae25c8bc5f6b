// The library's presentation calls: DMX masking sessions, configuration-change
// sessions, device control and device locks, and the VMAX group and view
// changers. Records handed in are checked field by field and refused before
// anything changes; the array model does the rest (simarray/presentation.h).
#include <cstring>
#include <map>

#include "sim_core.h"
#include "simarray/presentation.h"

using nlohmann::json;
using simarray::State;
using namespace symsim;

namespace symsim {

// Open masking and configuration sessions of one Session, keyed by the id the array model
// assigned. The two kinds have separate maps, so an id of one kind is never found as the other,
// even if the numbers are equal.
struct PresentationSessions {
  std::map<int32_t, simarray::MaskSession> mask;
  std::map<int32_t, simarray::ConfigSession> config;
};

}  // namespace symsim

namespace {

// Bound on the chains read from caller records.
constexpr int32_t kMaxEntries = 4096;

// Creates the holder on first use, so a Session that makes no presentation call carries none.
// Reach the maps through this function, since session.presentation may still be null.
PresentationSessions& sessionsOf(Session& session) {
  if (!session.presentation) session.presentation = std::make_shared<PresentationSessions>();
  return *session.presentation;
}

// The pointer refers to the map's own entry. Inserting other sessions leaves it valid, but erasing
// this id ends it, so callers read what they need before they erase. An unknown id gives null,
// which the callers turn into SYMAPI_C_OBJECT_NOT_FOUND.
simarray::MaskSession* maskSession(Session& session, int32_t id) {
  auto& all = sessionsOf(session).mask;
  auto it = all.find(id);
  return it == all.end() ? nullptr : &it->second;
}

simarray::ConfigSession* configSession(Session& session, int32_t id) {
  auto& all = sessionsOf(session).config;
  auto it = all.find(id);
  return it == all.end() ? nullptr : &it->second;
}

/** A device-name field of a record: its text, with `ok` false when the text
 *  is empty or does not end inside the field. Bytes outside printable ASCII
 *  show as '?', so that the journal stays valid text. */
template <size_t N>
std::string nameField(const char (&field)[N], bool& ok) {
  // The field may lack a terminator, so the length is bounded by N. A result of N means no null
  // byte was found: eight characters in an 8-byte field fail, seven and a null pass.
  size_t n = strnlen(field, N);
  // The flag is only ever lowered here, never raised, so one flag started as true can cover
  // several fields in turn. The text is still returned on failure, for the journal.
  if (n == 0 || n == N) ok = false;
  std::string out(field, n);
  for (char& c : out)
    if (c < 0x20 || c > 0x7E) c = '?';
  return out;
}

/** Walks a chain of exactly `count` entries (each found through `next`, the
 *  last one's `next` null). False for any other shape. */
template <typename E>
bool walkChain(E* first, int32_t count, std::vector<E*>& out) {
  // Refusing counts outside 1 to kMaxEntries first keeps a wild count from driving the walk. On a
  // later failure `out` keeps the entries collected so far, so callers must go by the result and
  // not by the size of the vector.
  if (count < 1 || count > kMaxEntries) return false;
  E* e = first;
  for (int32_t i = 0; i < count; ++i) {
    if (!e) return false;
    out.push_back(e);
    e = e->next;
  }
  // After `count` steps the chain must be at its end. With count 2, a chain of three entries
  // leaves e at the third and fails here, while a chain of one fails earlier on the null inside
  // the loop.
  return e == nullptr;
}

/** Entries of a chain for the journal, at most kMaxEntries and never past a null. */
template <typename E, typename F>
json chainJson(E* first, F describe) {
  json out = json::array();
  int32_t n = 0;
  // The walk goes by the links and not by the caller's count, so the journal shows a chain as it
  // was passed even when its count is wrong. The counter ends the walk on a chain that loops back
  // on itself.
  for (E* e = first; e && n <= kMaxEntries; e = e->next, ++n) out.push_back(describe(*e));
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// DMX masking sessions
// ---------------------------------------------------------------------------

SYMSIM_EXPORT int SymDevMaskSessionStart(symapi_session_t h, const char* symid, uint32_t flags,
                                         uint32_t options, int* mask_session, void* reserved) {
  SYMSIM_OWN_CPU();
  // For the output and reserved pointers the journal records just whether they were given, not the
  // addresses, which would differ from run to run.
  json args = {{"symid", argJson(symid)}, {"flags", flags}, {"options", options},
               {"sessionOut", mask_session != nullptr}, {"reserved", reserved != nullptr}};
  return runCall("SymDevMaskSessionStart", h, args, std::string(),
                 [&](State& s, Session& session, json& result) {
                   if (!symid || !mask_session) return SYMAPI_C_INVALID_ARGUMENT;
                   // The session is built in a local first. If the array model refuses the start,
                   // neither the caller's id nor the session map is touched.
                   simarray::MaskSession ms;
                   int rc = simarray::maskSessionStart(s, argText(symid, 64), ms);
                   if (rc != SYMAPI_C_SUCCESS) return rc;
                   *mask_session = ms.id;
                   result = {{"maskSession", ms.id}};
                   // Stored under the id the model gave it, which is the number the caller must
                   // pass to the add, remove, control and end calls. ms is moved from here, so its
                   // id is put into the result beforehand.
                   sessionsOf(session).mask[ms.id] = std::move(ms);
                   return SYMAPI_C_SUCCESS;
                 });
}

SYMSIM_EXPORT int SymDevMaskSessionEnd(symapi_session_t h, int mask_session, uint32_t flags,
                                       uint32_t options, void* reserved) {
  SYMSIM_OWN_CPU();
  json args = {{"maskSession", mask_session}, {"flags", flags}, {"options", options},
               {"reserved", reserved != nullptr}};
  return runCall("SymDevMaskSessionEnd", h, args, std::string(),
                 [&](State&, Session& session, json& result) {
                   simarray::MaskSession* ms = maskSession(session, mask_session);
                   if (!ms) return SYMAPI_C_OBJECT_NOT_FOUND;
                   // Ending does not commit: changes still queued are discarded and just their
                   // number is reported. The count must be taken before the erase, which destroys
                   // the session ms points to.
                   result = {{"dropped", ms->queue.size()}};
                   sessionsOf(session).mask.erase(mask_session);
                   return SYMAPI_C_SUCCESS;
                 });
}

// Builds the journal arguments for adding and removing access. It runs before any check, so it
// tests each record pointer itself, and the fields of a null record are left out altogether.
static json maskChange(int mask_session, int num_initiators, const symapi_initiator_t* initiator,
                       uint32_t director, uint32_t port, uint32_t flags, int num_devs,
                       const symapi_dev_entry_t* devs) {
  json j = {{"maskSession", mask_session}, {"numInitiators", num_initiators},
            {"director", director},        {"port", port},
            {"flags", flags},              {"numDevs", num_devs}};
  if (initiator) {
    j["initiatorVersion"] = initiator->version;
    j["wwn"] = simarray::hexText(initiator->wwn, sizeof initiator->wwn);
  }
  if (devs) {
    j["devNum"] = devs->dev_num;
    j["device"] = simarray::canonicalDeviceName(devs->dev_num);
    j["devCount"] = devs->count;
    // Only one device entry is supported, so the journal notes whether a further one is linked and
    // does not follow the link.
    j["devNext"] = devs->next != nullptr;
  }
  return j;
}

// Common body of the add and remove calls, which differ in the journaled name and the `add` flag.
// It only queues the change in the masking session; SymDevMaskControl later hands the queue to the
// array model.
static int maskAccess(const char* function, bool add, symapi_session_t h, int mask_session,
                      int num_initiators, const symapi_initiator_t* initiator, uint32_t director,
                      uint32_t port, uint32_t flags, int num_devs, const symapi_dev_entry_t* devs) {
  // The device name is an argument of runCall and so is needed before the record is checked. It
  // stays empty for a null record or a number above 0xFFFFF, and the checks below refuse both
  // cases.
  std::string device = devs && devs->dev_num <= 0xFFFFF
                           ? simarray::canonicalDeviceName(devs->dev_num)
                           : std::string();
  return runCall(function, h,
                 maskChange(mask_session, num_initiators, initiator, director, port, flags,
                            num_devs, devs),
                 device, [&](State& s, Session& session, json& result) {
                   simarray::MaskSession* ms = maskSession(session, mask_session);
                   if (!ms) return SYMAPI_C_OBJECT_NOT_FOUND;
                   if (!initiator || !devs) return SYMAPI_C_INVALID_ARGUMENT;
                   // The version is tested before the other record checks, so a record of another
                   // version is reported as a mismatch and not as a bad argument.
                   if (initiator->version != SYMAPI_REC_VERSION_66)
                     return SYMAPI_C_VERSION_MISMATCH;
                   // Exactly one initiator and one device per call: both counts, the entry's own
                   // count and the null link must agree. A caller with three devices makes three
                   // calls on the same session, and their changes gather in its queue.
                   if (num_initiators != 1 || num_devs != 1 || devs->count != 1 || devs->next ||
                       devs->dev_num > 0xFFFFF)
                     return SYMAPI_C_INVALID_ARGUMENT;
                   int rc = simarray::maskQueue(s, *ms, add, device, director, port,
                                                simarray::hexText(initiator->wwn,
                                                                  sizeof initiator->wwn),
                                                flags);
                   // The number reported is the length of the queue after this call, not the
                   // number of changes this call made.
                   if (rc == SYMAPI_C_SUCCESS) result = {{"queued", ms->queue.size()}};
                   return rc;
                 });
}

SYMSIM_EXPORT int SymDevMaskAccessAdd(symapi_session_t h, int mask_session, int num_initiators,
                                      symapi_initiator_t* initiator, uint32_t director,
                                      uint32_t port, uint32_t flags, int num_devs,
                                      symapi_dev_entry_t* devs, void*) {
  SYMSIM_OWN_CPU();
  return maskAccess("SymDevMaskAccessAdd", true, h, mask_session, num_initiators, initiator,
                    director, port, flags, num_devs, devs);
}

SYMSIM_EXPORT int SymDevMaskAccessRemove(symapi_session_t h, int mask_session, int num_initiators,
                                         symapi_initiator_t* initiator, uint32_t director,
                                         uint32_t port, uint32_t flags, int num_devs,
                                         symapi_dev_entry_t* devs, void*) {
  SYMSIM_OWN_CPU();
  return maskAccess("SymDevMaskAccessRemove", false, h, mask_session, num_initiators, initiator,
                    director, port, flags, num_devs, devs);
}

// Commits what the add and remove calls have queued in the session. flags, arg4 and arg5 are
// journaled but do not affect the outcome here.
SYMSIM_EXPORT int SymDevMaskControl(symapi_session_t h, int mask_session, uint32_t flags,
                                    int action, uint32_t arg4, uint32_t arg5) {
  SYMSIM_OWN_CPU();
  json args = {{"maskSession", mask_session}, {"flags", flags}, {"action", action},
               {"arg4", arg4}, {"arg5", arg5}};
  return runCall(
      "SymDevMaskControl", h, args, std::string(),
      [&](State& s, Session& session, json& result) {
        simarray::MaskSession* ms = maskSession(session, mask_session);
        if (!ms) return SYMAPI_C_OBJECT_NOT_FOUND;
        if (action != 1) return SYMAPI_C_INVALID_ARGUMENT;  // 1: refresh the array
        // Read before the commit, which gets the session in modifiable form, so the result tells
        // how many changes were queued when the commit began. The session stays in the map
        // afterwards and must still be ended.
        size_t n = ms->queue.size();
        int rc = simarray::maskCommit(s, *ms);
        if (rc == SYMAPI_C_SUCCESS) result = {{"committed", n}};
        return rc;
      },
      CallKind::Change);
}

// ---------------------------------------------------------------------------
// Configuration-change sessions
// ---------------------------------------------------------------------------

SYMSIM_EXPORT int SymConfigChangeSessionStart(symapi_session_t h, const char* symid, uint32_t flags,
                                              uint32_t kind, uint32_t count, int* cfg_session,
                                              uint32_t options) {
  // flags, kind, count and options go to the journal only. Whether a session opens depends on the
  // two pointers and on the array model's answer for symid.
  SYMSIM_OWN_CPU();
  json args = {{"symid", argJson(symid)}, {"flags", flags}, {"kind", kind}, {"count", count},
               {"sessionOut", cfg_session != nullptr}, {"options", options}};
  return runCall("SymConfigChangeSessionStart", h, args, std::string(),
                 [&](State& s, Session& session, json& result) {
                   if (!symid || !cfg_session) return SYMAPI_C_INVALID_ARGUMENT;
                   // As with masking sessions, the new session stays local until the model accepts
                   // it, so a refused start leaves the caller's id and the map as they were.
                   simarray::ConfigSession cs;
                   int rc = simarray::configSessionStart(s, argText(symid, 64), cs);
                   if (rc != SYMAPI_C_SUCCESS) return rc;
                   *cfg_session = cs.id;
                   result = {{"cfgSession", cs.id}};
                   sessionsOf(session).config[cs.id] = std::move(cs);
                   return SYMAPI_C_SUCCESS;
                 });
}

SYMSIM_EXPORT int SymConfigChangeSessionEnd(symapi_session_t h, int cfg_session, uint32_t flags) {
  SYMSIM_OWN_CPU();
  return runCall("SymConfigChangeSessionEnd", h, {{"cfgSession", cfg_session}, {"flags", flags}},
                 std::string(), [&](State&, Session& session, json& result) {
                   simarray::ConfigSession* cs = configSession(session, cfg_session);
                   if (!cs) return SYMAPI_C_OBJECT_NOT_FOUND;
                   // Read before the erase, since cs points into the map. Committed changes are
                   // reported as kept; those registered but still in `changes` count as dropped,
                   // because ending a session does not commit them.
                   result = {{"lastAction", cs->lastAction},
                             {"kept", cs->committed.size()},
                             {"dropped", cs->changes.size()}};
                   sessionsOf(session).config.erase(cfg_session);
                   return SYMAPI_C_SUCCESS;
                 });
}

SYMSIM_EXPORT int SymConfigChangeControl(symapi_session_t h, int cfg_session, int action, int count,
                                         symapi_cfgchg_control_t* control) {
  SYMSIM_OWN_CPU();
  // Both branches are wrapped in json because the conditional needs one common type; a missing
  // control record is journaled as null.
  json args = {{"cfgSession", cfg_session}, {"action", action}, {"count", count},
               {"controlVersion", control ? json(control->version) : json(nullptr)}};
  return runCall(
      "SymConfigChangeControl", h, args, std::string(),
      [&](State& s, Session& session, json& result) {
        // The checks run from the outside in: the session, then the presence and count of the
        // record, then its version. The action is not judged here but passed to configControl,
        // which also fills in the result.
        simarray::ConfigSession* cs = configSession(session, cfg_session);
        if (!cs) return SYMAPI_C_OBJECT_NOT_FOUND;
        if (!control || count != 1) return SYMAPI_C_INVALID_ARGUMENT;
        if (control->version != SYMAPI_REC_VERSION_66) return SYMAPI_C_VERSION_MISMATCH;
        return simarray::configControl(s, *cs, action, result);
      },
      CallKind::Change);
}

// Common path of the map, unmap and create calls. Each caller journals its own record and supplies
// `decode`, which checks the record and fills in a ConfigChange. The session is looked up first,
// so a bad id gives SYMAPI_C_OBJECT_NOT_FOUND even if the record is bad too.
static int registerChange(const char* function, symapi_session_t h, int cfg_session, json args,
                          const std::string& device,
                          const std::function<int(simarray::ConfigChange&)>& decode) {
  return runCall(function, h, std::move(args), device,
                 [&](State& s, Session& session, json& result) {
                   simarray::ConfigSession* cs = configSession(session, cfg_session);
                   if (!cs) return SYMAPI_C_OBJECT_NOT_FOUND;
                   // decode fills a local change, which reaches the session only through
                   // configRegister. A record refused halfway therefore leaves nothing behind in
                   // the session.
                   simarray::ConfigChange change;
                   int rc = decode(change);
                   if (rc != SYMAPI_C_SUCCESS) return rc;
                   rc = simarray::configRegister(s, *cs, change);
                   // This is the number of changes now waiting in the session, so the second
                   // change accepted in a new session would normally report 2.
                   if (rc == SYMAPI_C_SUCCESS) result = {{"registered", cs->changes.size()}};
                   return rc;
                 });
}

SYMSIM_EXPORT int SymConfigChangeDeviceMap(symapi_session_t h, int cfg_session,
                                           symapi_dev_map_t* rec, uint32_t flags, uint32_t options) {
  SYMSIM_OWN_CPU();
  json r = nullptr;
  // Shared by both name fields: it ends up false if either is empty or unterminated. The failure
  // is not returned at once, because the call must first be journaled with the record as it came.
  bool ok = true;
  std::string name, name2;
  if (rec) {
    name = nameField(rec->dev_name, ok);
    name2 = nameField(rec->dev_name2, ok);
    r = {{"version", rec->version}, {"device", name},        {"director", rec->director},
         {"port", rec->port},       {"word20", rec->word20}, {"lun", rec->lun},
         {"word28", rec->word28},   {"word32", rec->word32}, {"device2", name2},
         {"word112", rec->word112}};
  }
  return registerChange(
      "SymConfigChangeDeviceMap", h, cfg_session,
      {{"cfgSession", cfg_session}, {"record", r}, {"flags", flags}, {"options", options}}, name,
      [&](simarray::ConfigChange& c) {
        if (!rec) return SYMAPI_C_INVALID_ARGUMENT;
        if (rec->version != SYMAPI_REC_VERSION_69) return SYMAPI_C_VERSION_MISMATCH;
        // The model has no place for these four words, so a value other than SYMAPI_ALL is refused
        // instead of being silently ignored.
        if (!ok || rec->word20 != SYMAPI_ALL || rec->word28 != SYMAPI_ALL ||
            rec->word32 != SYMAPI_ALL || rec->word112 != SYMAPI_ALL)
          return SYMAPI_C_INVALID_ARGUMENT;
        // The two names are compared in canonical form, so a difference that canonicalDeviceName
        // removes does not count. The test for empty is needed as well: two names that both came
        // out empty would otherwise compare as equal.
        std::string canon = simarray::canonicalDeviceName(name);
        if (canon.empty() || canon != simarray::canonicalDeviceName(name2))
          return SYMAPI_C_INVALID_ARGUMENT;
        c.kind = simarray::ConfigChange::Kind::Map;
        // The canonical name goes into the change, while the journal keeps the name as the caller
        // wrote it. Director, port and lun are copied without a check here; configRegister gets
        // them as they are.
        c.device = canon;
        c.director = rec->director;
        c.port = rec->port;
        c.lun = rec->lun;
        return SYMAPI_C_SUCCESS;
      });
}

SYMSIM_EXPORT int SymConfigChangeDeviceUnmap(symapi_session_t h, int cfg_session,
                                             symapi_dev_unmap_t* rec, uint32_t flags,
                                             uint32_t options) {
  SYMSIM_OWN_CPU();
  // r stays JSON null for a missing record, so the journal still shows the call, and decode then
  // refuses it.
  json r = nullptr;
  bool ok = true;
  std::string name;
  if (rec) {
    name = nameField(rec->dev_name, ok);
    r = {{"version", rec->version}, {"device", name}, {"director", rec->director},
         {"port", rec->port}};
  }
  return registerChange(
      "SymConfigChangeDeviceUnmap", h, cfg_session,
      {{"cfgSession", cfg_session}, {"record", r}, {"flags", flags}, {"options", options}}, name,
      [&](simarray::ConfigChange& c) {
        if (!rec) return SYMAPI_C_INVALID_ARGUMENT;
        // The unmap record has its own version, 66, where the map record needs 69 and the create
        // record 68. A change to one of them must not be carried over to the others.
        if (rec->version != SYMAPI_REC_VERSION_66) return SYMAPI_C_VERSION_MISMATCH;
        std::string canon = simarray::canonicalDeviceName(name);
        if (!ok || canon.empty()) return SYMAPI_C_INVALID_ARGUMENT;
        // An unmap names just the device, director and port. The change's lun is not set here and
        // keeps the value ConfigChange starts with, so it means nothing for this kind.
        c.kind = simarray::ConfigChange::Kind::Unmap;
        c.device = canon;
        c.director = rec->director;
        c.port = rec->port;
        return SYMAPI_C_SUCCESS;
      });
}

SYMSIM_EXPORT int SymConfigChangeDeviceCreate(symapi_session_t h, int cfg_session,
                                              symapi_dev_create_t* rec, uint32_t flags,
                                              uint32_t options) {
  SYMSIM_OWN_CPU();
  json r = nullptr;
  // The whole record is journaled, including the words that must hold fixed values, so a refusal
  // can be traced to the field that caused it.
  if (rec)
    r = {{"version", rec->version},     {"count", rec->count},
         {"config", rec->dev_config},   {"cylinders", rec->cylinders},
         {"word16", rec->word16},       {"config2", rec->dev_config2},
         {"word32", rec->word32}};
  return registerChange(
      "SymConfigChangeDeviceCreate", h, cfg_session,
      {{"cfgSession", cfg_session}, {"record", r}, {"flags", flags}, {"options", options}},
      std::string(), [&](simarray::ConfigChange& c) {
        if (!rec) return SYMAPI_C_INVALID_ARGUMENT;
        if (rec->version != SYMAPI_REC_VERSION_68) return SYMAPI_C_VERSION_MISMATCH;
        // One device per record, and both configuration fields must agree, since only one of them
        // is passed on. A caller that wants four devices registers four records; a count of 4 is
        // refused.
        if (rec->count != 1 || rec->word16 != 1 || rec->dev_config2 != rec->dev_config ||
            rec->word32 != 0x40)
          return SYMAPI_C_INVALID_ARGUMENT;
        c.kind = simarray::ConfigChange::Kind::Create;
        // The configuration and the number of cylinders are not checked for range here. They go to
        // configRegister as given.
        c.config = rec->dev_config;
        c.cylinders = rec->cylinders;
        return SYMAPI_C_SUCCESS;
      });
}

// ---------------------------------------------------------------------------
// Device control and device locks
// ---------------------------------------------------------------------------

SYMSIM_EXPORT int SymDevControl(symapi_session_t h, const char* symid, const char* dev_name,
                                int action, int count, uint32_t arg5, uint32_t arg6,
                                uint32_t flags) {
  // Acts at once on the array state, without a session to open or commit. count, arg5, arg6 and
  // flags are journaled but do not influence the action.
  SYMSIM_OWN_CPU();
  json args = {{"symid", argJson(symid)}, {"device", argJson(dev_name)}, {"action", action},
               {"count", count},          {"arg5", arg5},                {"arg6", arg6},
               {"flags", flags}};
  // Taken outside the callback because runCall needs the device name as an argument. The callback
  // uses the same text, so the journal and the model see the same name.
  std::string device = argText(dev_name, 64);
  return runCall(
      "SymDevControl", h, args, device,
      [&](State& s, Session&, json& result) {
        if (!symid || !dev_name) return SYMAPI_C_INVALID_ARGUMENT;
        std::string id = argText(symid, 64);
        int rc = simarray::deviceControl(s, id, device, action);
        // The status is read after the action and so shows the new state. The lookups are
        // dereferenced without a test, which relies on deviceControl succeeding only for an array
        // and a device that exist.
        if (rc == SYMAPI_C_SUCCESS)
          result = {{"status", simarray::findDevice(*s.findArray(id), device)->status}};
        return rc;
      },
      CallKind::Change);
}

// lock_id is input and output at once. This runs before the call's body, so the journal gets the
// value the caller passed in: the id to release, or on acquire whatever the variable held before.
static json lockArgs(const char* symid, int lock_type, int num_ranges, symapi_dev_range_t* ranges,
                     const uint32_t* lock_id, const symapi_lock_options_t* options) {
  json devs = chainJson(ranges, [](const symapi_dev_range_t& r) {
    return json{{"devNum", r.dev_num}, {"count", r.count}};
  });
  return {{"symid", argJson(symid)},
          {"lockType", lock_type},
          {"n", num_ranges},
          {"ranges", devs},
          {"lockIdIn", lock_id ? json(*lock_id) : json(nullptr)},
          {"optionsVersion", options ? json(options->version) : json(nullptr)}};
}

// Common body of acquire and release, which take the same records. All checks are shared, and the
// two part only at the call into the array model.
static int deviceLock(const char* function, bool acquire, symapi_session_t h, const char* symid,
                      int lock_type, int num_ranges, symapi_dev_range_t* ranges, uint32_t* lock_id,
                      symapi_lock_options_t* options) {
  std::vector<symapi_dev_range_t*> entries;
  // The chain is walked before runCall so that a lone device can be named. The outcome is kept in
  // `shaped` and judged in the callback, after the call's arguments have been collected.
  bool shaped = walkChain(ranges, num_ranges, entries);
  // A name is given only for a well-formed chain of one entry. With two entries no single device
  // fits, so the text stays empty, though the journal still lists both ranges.
  std::string device = shaped && entries.size() == 1 && entries[0]->dev_num <= 0xFFFFF
                           ? simarray::canonicalDeviceName(entries[0]->dev_num)
                           : std::string();
  return runCall(
      function, h, lockArgs(symid, lock_type, num_ranges, ranges, lock_id, options), device,
      [&](State& s, Session&, json& result) {
        if (!symid || !lock_id || !options) return SYMAPI_C_INVALID_ARGUMENT;
        if (options->version != SYMAPI_REC_VERSION_65) return SYMAPI_C_VERSION_MISMATCH;
        if (lock_type != SYMAPI_DEVLOCK_TYPE || !shaped) return SYMAPI_C_INVALID_ARGUMENT;
        std::vector<uint32_t> numbers;
        for (const auto* e : entries) {
          // Each range must cover exactly one device. Devices 0x10 and 0x11 are locked with two
          // linked entries of count 1; a single entry of count 2 is refused.
          if (e->count != 1) return SYMAPI_C_INVALID_ARGUMENT;
          numbers.push_back(e->dev_num);
        }
        std::string id = argText(symid, 64);
        if (acquire) {
          // Acquired into a local, so a refused request leaves the caller's *lock_id as it was.
          // All the numbers go to the model in one call and share one lock id.
          uint32_t lockId = 0;
          int rc = simarray::lockAcquire(s, id, numbers, lockId);
          if (rc != SYMAPI_C_SUCCESS) return rc;
          *lock_id = lockId;
          result = {{"lockId", lockId}};
          return SYMAPI_C_SUCCESS;
        }
        // Release needs the id handed out by the acquire call and passes it on with the devices.
        // The caller's variable is only read here, so it keeps the old id after the release.
        int rc = simarray::lockRelease(s, id, numbers, *lock_id);
        if (rc == SYMAPI_C_SUCCESS) result = {{"released", numbers.size()}};
        return rc;
      },
      CallKind::Change);
}

SYMSIM_EXPORT int SymDevLockAcquire(symapi_session_t h, const char* symid, int lock_type,
                                    int num_ranges, symapi_dev_range_t* ranges, uint32_t* lock_id,
                                    symapi_lock_options_t* options) {
  SYMSIM_OWN_CPU();
  return deviceLock("SymDevLockAcquire", true, h, symid, lock_type, num_ranges, ranges, lock_id,
                    options);
}

SYMSIM_EXPORT int SymDevLockRelease(symapi_session_t h, const char* symid, int lock_type,
                                    int num_ranges, symapi_dev_range_t* ranges, uint32_t* lock_id,
                                    symapi_lock_options_t* options) {
  SYMSIM_OWN_CPU();
  return deviceLock("SymDevLockRelease", false, h, symid, lock_type, num_ranges, ranges, lock_id,
                    options);
}

// ---------------------------------------------------------------------------
// VMAX group and view changers
// ---------------------------------------------------------------------------

static int namedChanger(const char* function, const char* key, symapi_session_t h,
                        const char* symid, const char* name, bool create,
                        simarray::GroupKind kind) {
  // Common body of the calls that need nothing but a name. `key` is the journal field for that
  // name, such as sgName, and `kind` selects the sort of group, so one function serves groups and
  // views alike.
  return runCall(
      function, h, {{"symid", argJson(symid)}, {key, argJson(name)}}, std::string(),
      [&](State& s, Session&, json&) {
        if (!symid || !name) return SYMAPI_C_INVALID_ARGUMENT;
        std::string id = argText(symid, 64), text = argText(name, 256);
        return create ? simarray::groupCreate(s, id, kind, text)
                      : simarray::groupDelete(s, id, kind, text);
      },
      CallKind::Change);
}

// Defines one exported function per use. #fn turns the function name into the journaled text, so
// the two cannot drift apart. `kind` is replaced after GroupKind::, so it must be a bare
// enumerator such as Storage.
#define SYMSIM_NAMED_CHANGER(fn, key, create, kind)                                \
  SYMSIM_EXPORT int fn(symapi_session_t h, const char* symid, const char* name) {  \
    SYMSIM_OWN_CPU();                                                              \
    return namedChanger(#fn, key, h, symid, name, create, simarray::GroupKind::kind); \
  }

// Views have just a delete entry in this list, because creating one takes a record with three
// group names and is written out as SymDevMaskViewCreate.
SYMSIM_NAMED_CHANGER(SymStorGrpCreate, "sgName", true, Storage)
SYMSIM_NAMED_CHANGER(SymStorGrpDelete, "sgName", false, Storage)
SYMSIM_NAMED_CHANGER(SymPortGrpCreate, "pgName", true, Port)
SYMSIM_NAMED_CHANGER(SymPortGrpDelete, "pgName", false, Port)
SYMSIM_NAMED_CHANGER(SymInitGrpCreate, "igName", true, Initiator)
SYMSIM_NAMED_CHANGER(SymInitGrpDelete, "igName", false, Initiator)
SYMSIM_NAMED_CHANGER(SymDevMaskViewDelete, "viewName", false, View)

/** Decoded member list: the header's numbers and the entries' description
 *  for the journal; `entries` only when the chain has exactly `count` entries. */
template <typename E, typename F>
static json memberArgs(const char* symid, const char* key, const char* name,
                       const symapi_member_list_t* members, std::vector<E*>& entries, bool& shaped,
                       F describe) {
  // A null member list leaves `list` as JSON null and `shaped` false. memberChange tests the
  // pointer first and reports the bad argument.
  json list = nullptr;
  shaped = false;
  if (members) {
    // The header does not tell the type of its entries; E alone decides how the memory is read.
    // Each caller must therefore use the entry type that belongs to its API call.
    E* first = static_cast<E*>(members->first);
    // Checked and journaled by two separate walks. With a count of 1 and two linked entries,
    // shaped is false while the journal shows both, which makes the mismatch visible.
    shaped = walkChain(first, members->count, entries);
    list = {{"version", members->version},
            {"count", members->count},
            {"entries", chainJson(first, describe)}};
  }
  return {{"symid", argJson(symid)}, {key, argJson(name)}, {"members", list}};
}

// Runs the checks shared by the three kinds of group and calls `apply` only when all have passed.
// `shaped` carries the verdict on the chain together with the caller's own tests of its entries.
static int memberChange(const char* function, symapi_session_t h, json args, const char* symid,
                        const char* name, const symapi_member_list_t* members, bool shaped,
                        const std::string& device,
                        const std::function<int(State&, const std::string&, const std::string&)>&
                            apply) {
  return runCall(
      function, h, std::move(args), device,
      [&](State& s, Session&, json&) {
        if (!symid || !name || !members) return SYMAPI_C_INVALID_ARGUMENT;
        // The version is tested before the shape, so a list of another version gives a mismatch
        // even though its chain may look wrong as well.
        if (members->version != SYMAPI_REC_VERSION_65) return SYMAPI_C_VERSION_MISMATCH;
        if (!shaped) return SYMAPI_C_INVALID_ARGUMENT;
        return apply(s, argText(symid, 64), argText(name, 256));
      },
      CallKind::Change);
}

static int storageGroupMembers(const char* function, bool add, symapi_session_t h,
                               const char* symid, const char* sg_name,
                               symapi_member_list_t* members) {
  std::vector<symapi_sg_dev_entry_t*> entries;
  bool shaped = false;
  json args = memberArgs(symid, "sgName", sg_name, members, entries, shaped,
                         [](const symapi_sg_dev_entry_t& e) {
                           // This flag is thrown away: here the name is only described for the
                           // journal. The loop below decodes it again and acts on the outcome.
                           bool ok = true;
                           return json(nameField(e.dev_name, ok));
                         });
  std::vector<std::string> devices;
  // Runs even if the chain was refused, over the entries collected up to then. That does no harm,
  // because memberChange does not call the model once shaped is false.
  for (const auto* e : entries) {
    bool ok = true;
    std::string n = nameField(e->dev_name, ok);
    // One bad name refuses the whole call, so a list of three devices with one empty name changes
    // nothing. The flag starts afresh for each entry, and shaped is never set back to true.
    if (!ok) shaped = false;
    devices.push_back(n);
  }
  return memberChange(function, h, args, symid, sg_name, members, shaped,
                      devices.size() == 1 ? devices[0] : std::string(),
                      [&](State& s, const std::string& id, const std::string& group) {
                        return simarray::storageGroupDevices(s, id, group, add, devices);
                      });
}

SYMSIM_EXPORT int SymStorGrpDevAdd(symapi_session_t h, const char* symid, const char* sg_name,
                                   void*, symapi_member_list_t* devs, void*) {
  SYMSIM_OWN_CPU();
  return storageGroupMembers("SymStorGrpDevAdd", true, h, symid, sg_name, devs);
}

SYMSIM_EXPORT int SymStorGrpDevRemove(symapi_session_t h, const char* symid, const char* sg_name,
                                      void*, symapi_member_list_t* devs, void*) {
  SYMSIM_OWN_CPU();
  return storageGroupMembers("SymStorGrpDevRemove", false, h, symid, sg_name, devs);
}

static int portGroupMembers(const char* function, bool add, symapi_session_t h, const char* symid,
                            const char* pg_name, symapi_member_list_t* members) {
  std::vector<symapi_port_entry_t*> entries;
  bool shaped = false;
  json args = memberArgs(symid, "pgName", pg_name, members, entries, shaped,
                         [](const symapi_port_entry_t& e) {
                           return json{{"director", e.director}, {"port", e.port}};
                         });
  std::vector<simarray::PortGroupPort> ports;
  for (const auto* e : entries) {
    // The record's numbers are signed but the model's are unsigned. Without this test a port of -1
    // would be cast to 4294967295 and passed on as a real number.
    if (e->director < 0 || e->port < 0) shaped = false;
    simarray::PortGroupPort p;
    p.director = static_cast<uint32_t>(e->director);
    p.port = static_cast<uint32_t>(e->port);
    ports.push_back(p);
  }
  // The device text is empty since a port change concerns no single device. `ports` keeps the
  // order of the chain and is passed to the model in one call.
  return memberChange(function, h, args, symid, pg_name, members, shaped, std::string(),
                      [&](State& s, const std::string& id, const std::string& group) {
                        return simarray::portGroupPorts(s, id, group, add, ports);
                      });
}

SYMSIM_EXPORT int SymPortGrpPortAdd(symapi_session_t h, const char* symid, const char* pg_name,
                                    void*, symapi_member_list_t* ports, void*) {
  SYMSIM_OWN_CPU();
  return portGroupMembers("SymPortGrpPortAdd", true, h, symid, pg_name, ports);
}

SYMSIM_EXPORT int SymPortGrpPortRemove(symapi_session_t h, const char* symid, const char* pg_name,
                                       void*, symapi_member_list_t* ports, void*) {
  SYMSIM_OWN_CPU();
  return portGroupMembers("SymPortGrpPortRemove", false, h, symid, pg_name, ports);
}

static int initiatorGroupMembers(const char* function, bool add, symapi_session_t h,
                                 const char* symid, const char* ig_name,
                                 symapi_member_list_t* members) {
  std::vector<symapi_initiator_entry_t*> entries;
  bool shaped = false;
  json args = memberArgs(symid, "igName", ig_name, members, entries, shaped,
                         [](const symapi_initiator_entry_t& e) {
                           return json{{"kind", e.kind},
                                       {"wwn", simarray::hexText(e.wwn, sizeof e.wwn)}};
                         });
  std::vector<std::string> wwns;
  for (const auto* e : entries) {
    // Only entries of the WWN kind are supported. Another kind refuses the whole list, although
    // its bytes are still journaled as hex together with the kind.
    if (e->kind != SYMAPI_INITIATOR_KIND_WWN) shaped = false;
    // The model gets the bytes as hex text made by hexText, the same form the masking calls hand
    // to maskQueue.
    wwns.push_back(simarray::hexText(e->wwn, sizeof e->wwn));
  }
  return memberChange(function, h, args, symid, ig_name, members, shaped, std::string(),
                      [&](State& s, const std::string& id, const std::string& group) {
                        return simarray::initiatorGroupIds(s, id, group, add, wwns);
                      });
}

SYMSIM_EXPORT int SymInitGrpIdAdd(symapi_session_t h, const char* symid, const char* ig_name,
                                  void*, symapi_member_list_t* initiators, void*) {
  SYMSIM_OWN_CPU();
  return initiatorGroupMembers("SymInitGrpIdAdd", true, h, symid, ig_name, initiators);
}

SYMSIM_EXPORT int SymInitGrpIdRemove(symapi_session_t h, const char* symid, const char* ig_name,
                                     void*, symapi_member_list_t* initiators, void*) {
  SYMSIM_OWN_CPU();
  return initiatorGroupMembers("SymInitGrpIdRemove", false, h, symid, ig_name, initiators);
}

SYMSIM_EXPORT int SymDevMaskViewCreate(symapi_session_t h, const char* symid,
                                       const char* view_name, void* reserved,
                                       symapi_mask_view_create_t* rec, void* options) {
  SYMSIM_OWN_CPU();
  // The record holds pointers to names, so the journal copies the texts through argJson.
  // `reserved` and `options` are noted only as given or not and have no effect on the view.
  json r = nullptr;
  if (rec)
    r = {{"version", rec->version}, {"sgName", argJson(rec->sg_name)},
         {"pgName", argJson(rec->pg_name)}, {"igName", argJson(rec->ig_name)}};
  json args = {{"symid", argJson(symid)}, {"viewName", argJson(view_name)}, {"record", r},
               {"reserved", reserved != nullptr}, {"options", options != nullptr}};
  return runCall(
      "SymDevMaskViewCreate", h, args, std::string(),
      [&](State& s, Session&, json&) {
        if (!symid || !view_name || !rec) return SYMAPI_C_INVALID_ARGUMENT;
        if (rec->version != SYMAPI_REC_VERSION_65) return SYMAPI_C_VERSION_MISMATCH;
        // A view joins one storage, one port and one initiator group, so all three names are
        // required. Whether those groups exist is not asked here; viewCreate gets the names as
        // text.
        if (!rec->sg_name || !rec->pg_name || !rec->ig_name) return SYMAPI_C_INVALID_ARGUMENT;
        return simarray::viewCreate(s, argText(symid, 64), argText(view_name, 256),
                                    argText(rec->sg_name, 256), argText(rec->pg_name, 256),
                                    argText(rec->ig_name, 256));
      },
      CallKind::Change);
}

// ---------------------------------------------------------------------------
// Control API
// ---------------------------------------------------------------------------

SYMSIM_EXPORT char* symsim_visible(const char* wwns) {
  char* out = nullptr;
  // `out` is set by the last step of the body, so the caller gets null if the report was not
  // completed. The result of runControl itself is not passed on.
  runControl([&] {
    std::vector<std::string> list;
    std::string text = argText(wwns, 64 * 1024), item;
    // The added space acts as a final separator, so the last item is stored without extra code
    // after the loop. For "a, b" the comma stores a, the space after it finds an empty item and
    // stores nothing, and the added space stores b.
    for (char c : text + " ") {
      if (c == ' ' || c == ',' || c == '\t' || c == '\n') {
        if (!item.empty()) list.push_back(item);
        item.clear();
      } else {
        item += c;
      }
    }
    // Opens the store from the state directory for this call alone, so the report needs no API
    // session handle.
    simarray::Store store(stateDir());
    out = controlText(simarray::visibleReport(store, list).dump(2));
  });
  return out;
}

SYMSIM_EXPORT char* symsim_locks(const char* symid) {
  char* out = nullptr;
  // Works like symsim_visible: the report is built as indented JSON text, and null comes back if
  // the body does not reach its end.
  runControl([&] {
    simarray::Store store(stateDir());
    out = controlText(simarray::locksReport(store, argText(symid, 64)).dump(2));
  });
  return out;
}

SYMSIM_EXPORT int symsim_unlock(const char* symid, const char* device) {
  // Takes neither a session nor a lock id, unlike SymDevLockRelease, so a test can clear a lock
  // whose id it does not hold. The result of runControl is the caller's only answer.
  return runControl([&] {
    simarray::Store store(stateDir());
    simarray::unlockDevice(store, argText(symid, 64), argText(device, 64));
  });
}
