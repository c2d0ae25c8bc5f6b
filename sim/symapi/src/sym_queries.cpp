// The library's session-level and query calls on the simulated SAN: array and
// device records, host views (inquiry, HBAs, host devices, logins), front-end
// ports, DMX masking records and the VMAX group and view readers.
#include <algorithm>
#include <set>

#include "sim_core.h"
#include "simarray/copy.h"
#include "simarray/hostnodes.h"

using nlohmann::json;
using simarray::Array;
using simarray::Device;
using simarray::State;
using namespace symsim;

namespace {

// Bound on the length of names and chains read from caller records.
constexpr size_t kMaxChain = 4096;

// Returns null with rc set when the id is missing or unknown, and leaves rc untouched on success.
// Callers therefore start rc at SYMAPI_C_SUCCESS and return it as soon as the pointer is null.
const Array* lookupArray(State& s, const char* symid, int& rc) {
  if (!symid) {
    rc = SYMAPI_C_INVALID_ARGUMENT;
    return nullptr;
  }
  const Array* a = s.findArray(argText(symid, 64));
  if (!a) rc = SYMAPI_C_SYMMETRIX_NOT_FOUND;
  return a;
}

// The group that holds a device of array `a`: one of the array's own groups,
// else a group of another array that holds it as a remote member (RBCV,
// RVDEV, RTGT). The SYMAPI database names that group for the device as for
// any other member, whichever array the device is read on.
const simarray::DeviceGroup* groupHolding(const State& s, const Array& a, const std::string& dev,
                                          const simarray::GroupMember** member) {
  // The array's own groups come first, so a device that is both a local member here and a remote
  // member elsewhere is reported under the local group.
  if (const auto* g = simarray::findDeviceGroupOf(a, dev, member)) return g;
  for (const auto& [id, other] : s.arrays) {
    // The array's own groups were searched above, so a second look at them could find nothing new.
    if (id == a.symmId) continue;
    for (const auto& g : other.deviceGroups) {
      for (const auto& m : g.members) {
        // Both the device name and the array id must match, because device names are unique only
        // within one array. A member "00A1" of another array must not be taken for this array's
        // "00A1".
        if (m.device == dev && m.symmId == a.symmId) {
          if (member) *member = &m;
          return &g;
        }
      }
    }
  }
  // On a miss the member pointer is cleared, so a caller that passed one does not go on with an
  // old value.
  if (member) *member = nullptr;
  return nullptr;
}

// Gives an empty string for a device in no group, so the group name fields of the pair records can
// be filled without a test at each place.
std::string groupOf(const State& s, const Array& a, const std::string& dev) {
  const simarray::DeviceGroup* g = groupHolding(s, a, dev, nullptr);
  return g ? g->name : std::string();
}

// When the text does not parse, the whole field is zeroed, so a reader sees either the full WWN or
// all zero bytes and not a half-written value.
void fillWwn(uint8_t* out, size_t size, const std::string& text) {
  if (!simarray::parseWwn(text, out, size)) std::memset(out, 0, size);
}

// The host's device nodes, read before the call's store transaction (the
// node table's lock is never taken inside one). A table that cannot be read
// fails the call with a state error from inside the transaction.
struct NodeTableRead {
  // Filled by the constructor, and left empty when the read failed. In that case error holds the
  // reason, and names() refuses to hand the table out.
  simarray::NodeTable table;
  std::string error;
  NodeTableRead() {
    // Callers build this object before runCall, where an exception would leave the exported
    // function. The failure is therefore kept as text here and raised later by names().
    try {
      table = simarray::readNodeTable(stateDir());
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  // Call this inside the runCall body, because the StateError for a failed table read is thrown
  // here. Calls that fail earlier on their arguments return that code without the table error
  // coming up.
  simarray::LocalNodeNames names(const State& s) const {
    if (!error.empty()) throw simarray::StateError(error);
    return simarray::LocalNodeNames(table, s);
  }
};

// Paths carry the local host's node name for them ("" when it has none).
symapi_dev_t* makeDeviceRecord(Arena& arena, const State& s, const Array& a, const Device& d,
                               const simarray::LocalNodeNames& nodes) {
  // The record and everything hanging from it come from one arena. The pair counters, the flags
  // and the last link of each chain are not set before use, so this function relies on make
  // returning zeroed records.
  auto* r = arena.make<symapi_dev_t>();
  copyText(r->sym_dev_name, d.name);
  copyText(r->symid, a.symmId);
  const simarray::GroupMember* member = nullptr;
  // member is filled in along with the group, so the logical name comes from the same membership
  // that gave the group name. A device in no group leaves both fields empty.
  if (const auto* g = groupHolding(s, a, d.name, &member)) {
    copyText(r->dg_name, g->name);
    if (member) copyText(r->logical_name, member->logicalName);
  }
  fillWwn(r->wwn, sizeof r->wwn, d.wwn);
  r->dev_config = d.config;
  r->dev_status = d.status;
  r->cylinders = d.cylinders;
  r->scsi_lun = d.scsiLun;
  // Counts the path held in the record itself as well as those in the further_fa chain. With three
  // paths num_fa is 3, the first is in the record and the chain has two entries.
  r->num_fa = static_cast<uint32_t>(d.paths.size());
  // A device without paths keeps lun, director, dir_type, port and pdev_name as make left them, so
  // num_fa has to be read before these are trusted to mean a path.
  if (!d.paths.empty()) {
    const auto& p = d.paths.front();
    r->lun = p.lun;
    r->director = p.director;
    r->dir_type = p.dirType;
    r->port = p.port;
    copyText(r->pdev_name, nodes.name(a.symmId, d.name, p.director, p.port, p.lun));
  }
  // Points at the link that the next entry goes into, first the record's own field and then the
  // last entry's next. This keeps the stored order and needs no special case for the first entry.
  // The chains further down are built the same way.
  symapi_dev_fa_t** nextFa = &r->further_fa;
  // Starts at 1 because path 0 is already in the main record. With no paths or one path the loop
  // does not run and the chain stays empty.
  for (size_t i = 1; i < d.paths.size(); ++i) {
    const auto& p = d.paths[i];
    auto* fa = arena.make<symapi_dev_fa_t>();
    fa->director = p.director;
    fa->dir_type = p.dirType;
    fa->port = p.port;
    fa->lun = p.lun;
    copyText(fa->pdev_name, nodes.name(a.symmId, d.name, p.director, p.port, p.lun));
    *nextFa = fa;
    nextFa = &fa->next;
  }
  symapi_dev_pair_t** nextBcv = &r->bcv_pairs;
  for (const auto& p : a.bcvPairs) {
    // The device may be on either side of the pair. The entry names the standard first and the BCV
    // second whichever of them is being shown, so a reader must compare names to learn the
    // device's role.
    if (p.standard != d.name && p.bcv != d.name) continue;
    auto* e = arena.make<symapi_dev_pair_t>();
    copyText(e->dev_name1, p.standard);
    // Each side is looked up by itself, since the two devices of a pair may be in different groups
    // or in none.
    copyText(e->dg_name1, groupOf(s, a, p.standard));
    copyText(e->dev_name2, p.bcv);
    copyText(e->dg_name2, groupOf(s, a, p.bcv));
    e->pair_state = p.state;
    e->state_flags = p.flags;
    e->percent_copied = p.percent;
    *nextBcv = e;
    nextBcv = &e->next;
    ++r->num_bcv_pairs;
  }
  symapi_dev_pair_t** nextSnap = &r->snap_pairs;
  for (const auto& p : a.snapPairs) {
    // As with the BCV pairs, a device is listed as source or as target, and the source is the
    // first device of the entry in both cases.
    if (p.source != d.name && p.target != d.name) continue;
    auto* e = arena.make<symapi_dev_pair_t>();
    copyText(e->dev_name1, p.source);
    copyText(e->dg_name1, groupOf(s, a, p.source));
    copyText(e->dev_name2, p.target);
    copyText(e->dg_name2, groupOf(s, a, p.target));
    e->pair_state = p.state;
    // The session kind shows in the state flags too (0x10 snap, 0x100 VP
    // snap, neither for a clone), as readers of a device's pairs expect.
    e->state_flags = p.stateFlags | p.type;
    // Holds the session kind alone, while state_flags has it mixed with the state bits. A snap
    // with type 0x10 and stateFlags 0x1 gives state_flags 0x11 and pair_flags 0x10.
    e->pair_flags = p.type;
    e->percent_copied = p.percent;
    *nextSnap = e;
    nextSnap = &e->next;
    ++r->num_snap_pairs;
  }
  // A device that is not part of a metadevice keeps a null meta pointer, and readers can tell the
  // two cases apart by that.
  if (d.meta.present) {
    auto* m = arena.make<symapi_dev_meta_t>();
    m->meta_config = d.meta.config;
    m->head_capacity_blocks = d.meta.headBlocks;
    m->head_capacity_cyls = d.meta.headCylinders;
    m->num_members = d.meta.members;
    m->meta_capacity = d.meta.capacity;
    m->stripe_size = d.meta.stripeSize;
    // A head names itself here and a member names the head it belongs to, so the field leads to
    // the head from any device of the metadevice.
    copyText(m->head_dev_name, d.meta.head ? d.name : d.meta.headDevice);
    r->meta = m;
    // Set for the head alone. A member also has a meta record, so the presence of that record does
    // not show which device is the head.
    if (d.meta.head) r->flags |= SYMAPI_DEV_FLAG_META_HEAD;
  }
  // A device without SRDF keeps a null rdf pointer.
  if (d.srdf.present) {
    auto* f = arena.make<symapi_dev_rdf_t>();
    copyText(f->remote_symid, d.srdf.remoteSymmId);
    copyText(f->remote_dev_name, d.srdf.remoteDevice);
    f->ra_group = d.srdf.raGroup;
    f->rdf_type = d.srdf.type;
    f->rdf_mode = d.srdf.mode;
    f->pair_state = d.srdf.pairState;
    // The SRDF/A details hang below the SRDF record and are left null for a pair that has none. A
    // reader has to check rdf first and then rdfa.
    if (d.srdf.rdfa.present) {
      const auto& q = d.srdf.rdfa;
      auto* x = arena.make<symapi_dev_rdfa_t>();
      x->session_number = q.session;
      x->cycle_number = q.cycle;
      x->uncommitted_tracks = q.uncommittedTracks;
      x->r1_to_r2_lag_time = q.lagTime;
      x->avg_cycle_time = q.avgCycleTime;
      x->min_cycle_time = q.minCycleTime;
      x->last_cycle_duration = q.lastCycleDuration;
      x->consistency_protection = q.consistency;
      x->rdfa_flags = q.flags;
      f->rdfa = x;
    }
    r->rdf = f;
  }
  return r;
}

// What the host sees through SCSI inquiry: every device path for which the
// local host has a device node, on every array (arrays by id, devices by
// number, paths in order; a node whose path the host no longer sees answers
// inquiry status -1), then the host's devices of other storage.
struct InquiryEntry {
  // symid and device stay empty for devices of other storage, which is how SymDirPdevList leaves
  // those out. The strings are held by value, so an entry does not depend on the node name table
  // it was made from.
  std::string pdev, vendor, product, symid, device;
  uint32_t director = 0, port = 0;
  int32_t lun = 0, status = 0, inquiryStatus = 0;
};

std::vector<InquiryEntry> hostInquiry(const State& s, const simarray::LocalNodeNames& nodes) {
  std::vector<InquiryEntry> out;
  for (const auto& [id, a] : s.arrays) {
    // Sorts pointers rather than devices, because the state is const here and its stored order
    // must stay as it is.
    std::vector<const Device*> devs;
    for (const auto& d : a.devices) devs.push_back(&d);
    // This compares names as text, which agrees with the order by number as long as the names have
    // the same width and letter case.
    std::sort(devs.begin(), devs.end(),
              [](const Device* x, const Device* y) { return x->name < y->name; });
    for (const Device* d : devs) {
      for (const auto& p : d->paths) {
        const std::string node = nodes.name(id, d->name, p.director, p.port, p.lun);
        // An empty name means the host has no node for this path. A device with four paths and
        // nodes for two of them gives two entries.
        if (node.empty()) continue;
        InquiryEntry e;
        e.pdev = node;
        // The entry of a node that is no longer alive is kept and marked, so the host still lists
        // the node. For live nodes the status keeps its default of 0.
        if (!nodes.alive(node)) e.inquiryStatus = -1;
        e.vendor = "EMC";
        e.product = "SYMMETRIX";
        e.symid = id;
        e.device = d->name;
        e.director = p.director;
        e.port = p.port;
        e.lun = static_cast<int32_t>(p.lun);
        e.status = static_cast<int32_t>(d->status);
        out.push_back(e);
      }
    }
  }
  // These entries come after those of the arrays and take their inquiry status from the state,
  // without the check for a live node made above.
  for (const auto& o : s.host.otherDevices) {
    InquiryEntry e;
    e.pdev = o.pdev;
    e.vendor = o.vendor;
    e.product = o.product;
    e.director = o.director;
    e.port = o.port;
    e.lun = o.lun;
    e.status = o.status;
    e.inquiryStatus = o.inquiryStatus;
    out.push_back(e);
  }
  return out;
}

// Shared by SymInquiry and SymInquiryAll, so a path shows the same record whichever call reads it.
void fillInquiry(symapi_inquiry_t& r, const InquiryEntry& e) {
  copyText(r.pdev_name, e.pdev);
  r.inquiry_status = e.inquiryStatus;
  copyText(r.vendor_id, e.vendor);
  copyText(r.product_id, e.product);
  copyText(r.symid, e.symid);
  copyText(r.sym_dev_name, e.device);
  r.director = e.director;
  r.port = e.port;
  r.lun = e.lun;
  r.dev_status = e.status;
}

// The count and the names stay in step, and an empty list is given as count 0 with a null pointer.
symapi_name_array_t nameArray(Arena& arena, const std::vector<std::string>& names) {
  symapi_name_array_t arr{};
  arr.count = static_cast<int32_t>(names.size());
  arr.names = names.empty() ? nullptr : arena.texts(names);
  return arr;
}

// Builds the chain in the order of the list and returns null for an empty one.
symapi_ig_initiator_t* initiatorChain(Arena& arena, const std::vector<std::string>& wwns) {
  symapi_ig_initiator_t* first = nullptr;
  symapi_ig_initiator_t** next = &first;
  for (const auto& w : wwns) {
    auto* e = arena.make<symapi_ig_initiator_t>();
    e->kind = SYMAPI_INITIATOR_KIND_WWN;
    fillWwn(e->wwn, sizeof e->wwn, w);
    // The stored text is kept beside the bytes, so an initiator whose text does not parse has a
    // zero WWN but can still be recognised by its text.
    copyText(e->text1, w);
    *next = e;
    next = &e->next;
  }
  return first;
}

// The group and view readers below take an empty result to mean that no filter was given.
std::string filterText(const char* s) { return argText(s, 256); }

}  // namespace

// ---------------------------------------------------------------------------
// Host environment, discovery and synchronisation
// ---------------------------------------------------------------------------

SYMSIM_EXPORT int SymHostEnvSet(symapi_session_t h, const char* name, const char* value,
                                void* options) {
  SYMSIM_OWN_CPU();
  // options is an opaque pointer, so the arguments passed to runCall tell whether it was given and
  // not what it points to. The other calls treat such pointers in the same way.
  json args = {{"name", argJson(name)}, {"value", argJson(value)}, {"options", options != nullptr}};
  return runCall("SymHostEnvSet", h, args, std::string(), [&](State& s, Session&, json&) {
    // An empty value is accepted and stored, while a null value or an empty name is refused.
    if (!name || !*name || !value) return SYMAPI_C_INVALID_ARGUMENT;
    // Setting the same name again replaces the earlier value.
    s.control.hostEnv[argText(name, 256)] = argText(value, 1024);
    return SYMAPI_C_SUCCESS;
  });
}

SYMSIM_EXPORT int SymDiscover(symapi_session_t h, uint32_t flags) {
  SYMSIM_OWN_CPU();
  // A discovery observes every copy session of every array once.
  return runCall(
      "SymDiscover", h, {{"flags", flags}}, std::string(),
      [](State& s, Session&, json&) {
        // This works on the arrays held in the state and not on copies, so what an observation
        // changes is seen by later calls.
        for (auto& entry : s.arrays) simarray::observeArray(entry.second);
        return SYMAPI_C_SUCCESS;
      },
      CallKind::Change);
}

SYMSIM_EXPORT int SymSync(symapi_session_t h, const char* symid, int sync_type) {
  SYMSIM_OWN_CPU();
  json args = {{"symid", argJson(symid)}, {"syncType", sync_type}};
  return runCall(
      "SymSync", h, args, std::string(),
      [&](State& s, Session&, json&) {
        int rc = SYMAPI_C_SUCCESS;
        // The array is checked before the sync type, so an unknown id combined with a bad type
        // reports the array error.
        if (!lookupArray(s, symid, rc)) return rc;
        // Accepts 1 to 25 inclusive, so 0 and 26 are refused before anything is observed. Every
        // accepted type leads to the same observation below.
        if (sync_type < 1 || sync_type > 25) return SYMAPI_C_INVALID_ARGUMENT;
        // A synchronisation observes every copy session of the array once.
        simarray::observeArray(*s.findArray(argText(symid, 64)));
        return SYMAPI_C_SUCCESS;
      },
      CallKind::Change);
}

SYMSIM_EXPORT int SymHostDeviceScan(symapi_session_t h, uint32_t flags, uint32_t options) {
  SYMSIM_OWN_CPU();
  // There is nothing to refresh here, because the calls that show host devices read the node table
  // afresh each time they run.
  return runCall("SymHostDeviceScan", h, {{"flags", flags}, {"options", options}}, std::string(),
                 [](State&, Session&, json&) { return SYMAPI_C_SUCCESS; });
}

// ---------------------------------------------------------------------------
// Arrays and devices
// ---------------------------------------------------------------------------

SYMSIM_EXPORT int SymShow(symapi_session_t h, const char* symid, symapi_symm_info_t** info) {
  SYMSIM_OWN_CPU();
  // Cleared before runCall, so the caller finds null after any failure, including one that keeps
  // the body from running. The other calls with outputs clear them at the same point.
  if (info) *info = nullptr;
  return runCall("SymShow", h, {{"symid", argJson(symid)}}, std::string(),
                 [&](State& s, Session& session, json& result) {
                   int rc = SYMAPI_C_SUCCESS;
                   const Array* a = lookupArray(s, symid, rc);
                   if (!a) return rc;
                   // Comes after the array lookup, so a null output pointer together with an
                   // unknown array reports the array error. Most readers in this file keep that
                   // order.
                   if (!info) return SYMAPI_C_INVALID_ARGUMENT;
                   // Allocated in the session's arena, so the record belongs to the session and
                   // its lifetime follows that arena.
                   auto* r = session.arena.make<symapi_symm_info_t>();
                   copyText(r->symid, a->symmId);
                   copyText(r->model, a->model);
                   copyText(r->microcode_version, a->microcode);
                   r->vcm_state = a->vcmState;
                   r->num_devices = static_cast<uint32_t>(a->devices.size());
                   r->num_ports = static_cast<uint32_t>(a->ports.size());
                   *info = r;
                   result = {{"model", a->model}, {"microcode", a->microcode}};
                   return SYMAPI_C_SUCCESS;
                 });
}

SYMSIM_EXPORT int SymDevShow(symapi_session_t h, const char* symid, const char* dev_name,
                             symapi_dev_t** dev) {
  SYMSIM_OWN_CPU();
  if (dev) *dev = nullptr;
  // Read before runCall because the device name is also one of its arguments. A null dev_name is
  // refused later, inside the body.
  std::string name = argText(dev_name, 64);
  json args = {{"symid", argJson(symid)}, {"device", argJson(dev_name)}};
  const NodeTableRead nodes;
  return runCall(
      "SymDevShow", h, args, name,
      [&](State& s, Session& session, json& result) {
        int rc = SYMAPI_C_SUCCESS;
        if (!lookupArray(s, symid, rc)) return rc;
        // lookupArray gives a const array, while the observation and the cycle step below work on
        // the stored one. It is therefore fetched again by the same id, which was just found.
        Array* a = s.findArray(argText(symid, 64));
        if (!dev_name || !dev) return SYMAPI_C_INVALID_ARGUMENT;
        // From here on the stored d->name is used rather than the caller's text, so the later
        // steps all work with the name as the array has it.
        const Device* d = simarray::findDevice(*a, name);
        if (!d) return SYMAPI_C_DEVICE_NOT_FOUND;
        // The read observes the device's copy sessions once and shows them
        // after that; its SRDF/A cycle moves after it was shown.
        simarray::observeDevicePairs(*a, d->name);
        *dev = makeDeviceRecord(session.arena, s, *a, *d, nodes.names(s));
        // The record already holds copies of the cycle values, so this step does not alter what
        // the caller sees now. Moved above makeDeviceRecord, it would make the first read show a
        // cycle that had already advanced.
        simarray::advanceRdfaCycle(s, *a, d->name);
        result = {{"device", d->name}};
        return SYMAPI_C_SUCCESS;
      },
      CallKind::Change);
}

SYMSIM_EXPORT int SymDevList(symapi_session_t h, const char* symid, char*** dev_names, int* count) {
  SYMSIM_OWN_CPU();
  if (dev_names) *dev_names = nullptr;
  if (count) *count = 0;
  return runCall("SymDevList", h, {{"symid", argJson(symid)}}, std::string(),
                 [&](State& s, Session& session, json& result) {
                   int rc = SYMAPI_C_SUCCESS;
                   const Array* a = lookupArray(s, symid, rc);
                   if (!a) return rc;
                   if (!dev_names || !count) return SYMAPI_C_INVALID_ARGUMENT;
                   std::vector<std::string> names;
                   // The names are copied before sorting, so the result is in name order whatever
                   // the order of the devices in the state.
                   for (const auto& d : a->devices) names.push_back(d.name);
                   std::sort(names.begin(), names.end());
                   *dev_names = session.arena.texts(names);
                   *count = static_cast<int>(names.size());
                   result = {{"count", names.size()}};
                   return SYMAPI_C_SUCCESS;
                 });
}

// ---------------------------------------------------------------------------
// What the host sees
// ---------------------------------------------------------------------------

SYMSIM_EXPORT int SymInquiry(symapi_session_t h, const char* pdev_name, int what, int flags,
                             symapi_inquiry_t** rec) {
  SYMSIM_OWN_CPU();
  if (rec) *rec = nullptr;
  // what and flags are passed on with the call's arguments but do not change the answer. The same
  // holds for SymInquiryAll.
  json args = {{"pdev", argJson(pdev_name)}, {"what", what}, {"flags", flags}};
  const NodeTableRead nodes;
  return runCall("SymInquiry", h, args, std::string(), [&](State& s, Session& session, json&) {
    if (!pdev_name || !rec) return SYMAPI_C_INVALID_ARGUMENT;
    std::string pdev = argText(pdev_name, 256);
    // Builds the full host view and takes the first entry whose node name matches exactly. If two
    // paths had the same node name, the one earlier in hostInquiry's order would be shown.
    for (const auto& e : hostInquiry(s, nodes.names(s))) {
      if (e.pdev != pdev) continue;
      auto* r = session.arena.make<symapi_inquiry_t>();
      fillInquiry(*r, e);
      *rec = r;
      return SYMAPI_C_SUCCESS;
    }
    // A device that exists on an array but has no node on this host ends here too, since
    // hostInquiry leaves such paths out.
    return SYMAPI_C_PDEV_NOT_FOUND;
  });
}

SYMSIM_EXPORT int SymInquiryAll(symapi_session_t h, int what, int flags, symapi_inquiry_t** recs,
                                int* count) {
  SYMSIM_OWN_CPU();
  if (recs) *recs = nullptr;
  if (count) *count = 0;
  json args = {{"what", what}, {"flags", flags}};
  const NodeTableRead nodes;
  return runCall("SymInquiryAll", h, args, std::string(),
                 [&](State& s, Session& session, json& result) {
                   if (!recs || !count) return SYMAPI_C_INVALID_ARGUMENT;
                   auto entries = hostInquiry(s, nodes.names(s));
                   // The records form one block indexed by position and not a chain, so the caller
                   // has to go by count. A host that sees nothing gets count 0 and success, where
                   // SymInquiry would report an error.
                   auto* arr = session.arena.makeArray<symapi_inquiry_t>(entries.size());
                   for (size_t i = 0; i < entries.size(); ++i) fillInquiry(arr[i], entries[i]);
                   *recs = arr;
                   *count = static_cast<int>(entries.size());
                   result = {{"count", entries.size()}};
                   return SYMAPI_C_SUCCESS;
                 });
}

SYMSIM_EXPORT int SymExtHostHbaGet(symapi_session_t h, int what, symapi_ext_hba_t** list,
                                   int* count, uint32_t flags) {
  SYMSIM_OWN_CPU();
  if (list) *list = nullptr;
  if (count) *count = 0;
  json args = {{"what", what}, {"flags", flags}};
  return runCall("SymExtHostHbaGet", h, args, std::string(),
                 [&](State& s, Session& session, json& result) {
                   if (!list || !count) return SYMAPI_C_INVALID_ARGUMENT;
                   symapi_ext_hba_t** next = list;
                   for (const auto& hba : s.host.hbas) {
                     auto* e = session.arena.make<symapi_ext_hba_t>();
                     // An HBA without data still gets an entry, with its hba pointer left null,
                     // and it is included in count. Two HBAs, one of them without data, give count
                     // 2 and one null pointer.
                     if (!hba.noData) {
                       auto* data = session.arena.make<symapi_ext_hba_data_t>();
                       fillWwn(data->hba_wwn, sizeof data->hba_wwn, hba.wwn);
                       copyText(data->model, hba.model);
                       symapi_ext_hba_port_t** np = &data->ports;
                       // Ports are chained in stored order. An HBA without ports has an empty
                       // chain here and can be known by hba_wwn alone.
                       for (const auto& p : hba.ports) {
                         auto* port = session.arena.make<symapi_ext_hba_port_t>();
                         fillWwn(port->port_wwn, sizeof port->port_wwn, p);
                         *np = port;
                         np = &port->next;
                       }
                       e->hba = data;
                     }
                     *next = e;
                     next = &e->next;
                   }
                   *count = static_cast<int>(s.host.hbas.size());
                   result = {{"count", *count}};
                   return SYMAPI_C_SUCCESS;
                 });
}

SYMSIM_EXPORT int SymDevMaskHbaGet(symapi_session_t h, uint32_t flags, symapi_hba_t** list,
                                   int* count, uint32_t options) {
  SYMSIM_OWN_CPU();
  if (list) *list = nullptr;
  if (count) *count = 0;
  json args = {{"flags", flags}, {"options", options}};
  return runCall("SymDevMaskHbaGet", h, args, std::string(),
                 [&](State& s, Session& session, json& result) {
                   if (!list || !count) return SYMAPI_C_INVALID_ARGUMENT;
                   symapi_hba_t** next = list;
                   int n = 0;
                   // Appends one entry at the tail and counts it. next and n are captured by
                   // reference, so the HBA loop and the iSCSI loop extend the same chain and share
                   // one count.
                   auto add = [&](int type, const std::string& wwn, const std::string& name) {
                     auto* e = session.arena.make<symapi_hba_t>();
                     e->type = type;
                     // iSCSI entries pass an empty WWN and are known by name, so their WWN bytes
                     // are left as make gave them.
                     if (!wwn.empty()) fillWwn(e->wwn, sizeof e->wwn, wwn);
                     copyText(e->name, name);
                     *next = e;
                     next = &e->next;
                     ++n;
                   };
                   // One entry per HBA port the array can see; an HBA listed
                   // without ports is seen by its own WWN.
                   for (const auto& hba : s.host.hbas) {
                     // An HBA without data is left out here, while SymExtHostHbaGet lists it, so
                     // the two counts can differ for the same host.
                     if (hba.noData) continue;
                     if (hba.ports.empty()) add(SYMAPI_HBA_TYPE_WWN, hba.wwn, std::string());
                     for (const auto& p : hba.ports) add(SYMAPI_HBA_TYPE_WWN, p, std::string());
                   }
                   // iSCSI names follow all the WWN entries. One HBA with two ports, one with none
                   // and one iSCSI name give 2 + 1 + 1 = 4 entries.
                   for (const auto& name : s.host.iscsiNames)
                     add(SYMAPI_HBA_TYPE_ISCSI, std::string(), name);
                   *count = n;
                   result = {{"count", n}};
                   return SYMAPI_C_SUCCESS;
                 });
}

SYMSIM_EXPORT int SymDirPdevList(symapi_session_t h, const char* symid, int what,
                                 uint32_t director, uint32_t port, char*** pdev_names, int* count) {
  SYMSIM_OWN_CPU();
  if (pdev_names) *pdev_names = nullptr;
  if (count) *count = 0;
  json args = {{"symid", argJson(symid)}, {"what", what}, {"director", director}, {"port", port}};
  const NodeTableRead nodes;
  return runCall("SymDirPdevList", h, args, std::string(),
                 [&](State& s, Session& session, json& result) {
                   int rc = SYMAPI_C_SUCCESS;
                   const Array* a = lookupArray(s, symid, rc);
                   if (!a) return rc;
                   if (!pdev_names || !count) return SYMAPI_C_INVALID_ARGUMENT;
                   std::vector<std::string> names;
                   // Picks from the full host view, so names come in inquiry order and paths
                   // without a node are absent. Entries of other storage have no array id and
                   // cannot match. A device with two LUNs on the port can give two names, one for
                   // each path that has a node.
                   for (const auto& e : hostInquiry(s, nodes.names(s)))
                     if (e.symid == a->symmId && e.director == director && e.port == port)
                       names.push_back(e.pdev);
                   *pdev_names = session.arena.texts(names);
                   *count = static_cast<int>(names.size());
                   result = {{"count", names.size()}};
                   return SYMAPI_C_SUCCESS;
                 });
}

SYMSIM_EXPORT int SymDevMaskLoginHistoryGet(symapi_session_t h, uint32_t flags, const char* symid,
                                            uint32_t arg3, uint32_t arg4, uint32_t arg5,
                                            uint32_t director, uint32_t port, int logged_in_info,
                                            symapi_login_t** list, int* count, uint32_t options) {
  SYMSIM_OWN_CPU();
  if (list) *list = nullptr;
  if (count) *count = 0;
  // All the arguments are passed on here, but the selection below goes by array, director and port
  // alone.
  json args = {{"flags", flags},      {"symid", argJson(symid)}, {"arg3", arg3},
               {"arg4", arg4},        {"arg5", arg5},            {"director", director},
               {"port", port},        {"loggedInInfo", logged_in_info},
               {"options", options}};
  return runCall("SymDevMaskLoginHistoryGet", h, args, std::string(),
                 [&](State& s, Session& session, json& result) {
                   int rc = SYMAPI_C_SUCCESS;
                   const Array* a = lookupArray(s, symid, rc);
                   if (!a) return rc;
                   if (!list || !count) return SYMAPI_C_INVALID_ARGUMENT;
                   symapi_login_t** next = list;
                   int n = 0;
                   for (const auto& l : a->loginHistory) {
                     // Director and port are wildcards independently of each other. A given
                     // director with SYMAPI_ALL for the port returns the logins on all ports of
                     // that director.
                     if (director != SYMAPI_ALL && l.director != director) continue;
                     if (port != SYMAPI_ALL && l.port != port) continue;
                     auto* e = session.arena.make<symapi_login_t>();
                     e->director = static_cast<int32_t>(l.director);
                     e->port = static_cast<int32_t>(l.port);
                     e->flags = l.flags;
                     fillWwn(e->wwn, sizeof e->wwn, l.wwn);
                     *next = e;
                     next = &e->next;
                     ++n;
                   }
                   *count = n;
                   // No matching login is still a success, with count 0 and a null list.
                   result = {{"count", n}};
                   return SYMAPI_C_SUCCESS;
                 });
}

SYMSIM_EXPORT int SymDirPortShow(symapi_session_t h, const char* symid, uint32_t director,
                                 uint32_t port, symapi_dir_port_t** port_rec, uint32_t flags) {
  SYMSIM_OWN_CPU();
  if (port_rec) *port_rec = nullptr;
  json args = {{"symid", argJson(symid)}, {"director", director}, {"port", port}, {"flags", flags}};
  return runCall("SymDirPortShow", h, args, std::string(),
                 [&](State& s, Session& session, json& result) {
                   int rc = SYMAPI_C_SUCCESS;
                   const Array* a = lookupArray(s, symid, rc);
                   if (!a) return rc;
                   if (!port_rec) return SYMAPI_C_INVALID_ARGUMENT;
                   const auto* p = simarray::findPort(*a, director, port);
                   // An unknown director and port pair has its own code, so the caller can tell it
                   // from an unknown array.
                   if (!p) return SYMAPI_C_PORT_NOT_FOUND;
                   auto* r = session.arena.make<symapi_dir_port_t>();
                   r->director = p->director;
                   r->port = p->port;
                   copyText(r->ident, p->ident);
                   r->flags = p->flags;
                   r->dir_type = p->dirType;
                   // A port without a WWN keeps the bytes as make left them, and the parser is not
                   // called on an empty text.
                   if (!p->wwn.empty()) fillWwn(r->port_wwn, sizeof r->port_wwn, p->wwn);
                   // Devices bound to the port, each once however many LUNs it has there.
                   uint32_t n = 0;
                   for (const auto& d : a->devices)
                     for (const auto& dp : d.paths)
                       if (dp.director == director && dp.port == port) {
                         ++n;
                         // Leaves the path loop only. A device with LUNs 3 and 7 on this port adds
                         // 1 to the count, and the search goes on with the next device.
                         break;
                       }
                   r->num_devices = n;
                   *port_rec = r;
                   result = {{"flags", p->flags}};
                   return SYMAPI_C_SUCCESS;
                 });
}

// ---------------------------------------------------------------------------
// DMX masking records
// ---------------------------------------------------------------------------

SYMSIM_EXPORT int SymDevMaskAccessGet(symapi_session_t h, uint32_t flags, const char* symid,
                                      void* initiator, uint32_t arg4, void* arg5,
                                      uint32_t director, uint32_t port, int use_devs,
                                      symapi_dev_entry_t* devs, uint32_t arg10, int arg11,
                                      void* arg12, symapi_mask_list_t** list, void* reserved) {
  SYMSIM_OWN_CPU();
  if (list) *list = nullptr;
  // Device filter: the numbers of the device entries (bounded walk).
  std::vector<uint32_t> devNums;
  // The filter needs both the switch and a list. If either is absent, devNums stays empty and the
  // same test in the body lets the records of all devices through.
  if (use_devs && devs) {
    size_t n = 0;
    // The bound also ends a chain that links back to itself. At most 4096 entries are read, and
    // numbers further along play no part in the filter.
    for (const symapi_dev_entry_t* e = devs; e && n < kMaxChain; e = e->next, ++n)
      devNums.push_back(e->dev_num);
  }
  json devJson = json::array();
  // The arguments show the devices by canonical name, although the caller gave numbers.
  for (uint32_t n : devNums) devJson.push_back(simarray::canonicalDeviceName(n));
  json args = {{"flags", flags},     {"symid", argJson(symid)},   {"initiator", initiator != nullptr},
               {"arg4", arg4},       {"arg5", arg5 != nullptr},   {"director", director},
               {"port", port},       {"useDevs", use_devs},       {"devices", devJson},
               {"arg10", arg10},     {"arg11", arg11},            {"arg12", arg12 != nullptr},
               {"reserved", reserved != nullptr}};
  // runCall takes one device name, so it is given only when the filter holds exactly one device.
  // With none or several the name is empty.
  std::string device = devNums.size() == 1 ? simarray::canonicalDeviceName(devNums[0]) : "";
  return runCall("SymDevMaskAccessGet", h, args, device,
                 [&](State& s, Session& session, json& result) {
                   int rc = SYMAPI_C_SUCCESS;
                   const Array* a = lookupArray(s, symid, rc);
                   if (!a) return rc;
                   if (!list) return SYMAPI_C_INVALID_ARGUMENT;
                   // Matching records are gathered first as pointers into the array, so the count
                   // is known and an empty result is settled before anything is allocated.
                   std::vector<const simarray::MaskRecord*> recs;
                   for (const auto& m : a->masking) {
                     if (director != SYMAPI_ALL && m.director != director) continue;
                     if (port != SYMAPI_ALL && m.port != port) continue;
                     if (use_devs && devs) {
                       uint32_t num = 0;
                       simarray::parseDeviceNumber(m.device, num);
                       // The comparison is by number, because the caller's entries carry numbers
                       // while the stored record has the device as text.
                       if (std::find(devNums.begin(), devNums.end(), num) == devNums.end())
                         continue;
                     }
                     recs.push_back(&m);
                   }
                   // Set before the empty test, so a call that ends with SYMAPI_C_NO_MASK_RECORDS
                   // still reports a count of 0.
                   result = {{"count", recs.size()}};
                   if (recs.empty()) return SYMAPI_C_NO_MASK_RECORDS;
                   // Unlike the login list, the result has a header that carries the version and
                   // count, and the records hang from its first pointer.
                   auto* hdr = session.arena.make<symapi_mask_list_t>();
                   hdr->version = SYMAPI_REC_VERSION_65;
                   hdr->count = static_cast<int32_t>(recs.size());
                   symapi_mask_rec_t** next = &hdr->first;
                   for (const auto* m : recs) {
                     auto* r = session.arena.make<symapi_mask_rec_t>();
                     // The record gives the device twice, as a number parsed from the stored name
                     // here and as the name itself below.
                     simarray::parseDeviceNumber(m->device, r->dev_num);
                     r->director = static_cast<int32_t>(m->director);
                     r->port = static_cast<int32_t>(m->port);
                     fillWwn(r->wwn, sizeof r->wwn, m->wwn);
                     copyText(r->dev_name, m->device);
                     *next = r;
                     next = &r->next;
                   }
                   *list = hdr;
                   return SYMAPI_C_SUCCESS;
                 });
}

// ---------------------------------------------------------------------------
// VMAX groups and masking views
// ---------------------------------------------------------------------------

SYMSIM_EXPORT int SymStorGrpGet(symapi_session_t h, int version, const char* symid,
                                const char* sg_name, const char* dev_name, void* reserved,
                                symapi_stor_grp_t** list, void* options) {
  SYMSIM_OWN_CPU();
  if (list) *list = nullptr;
  std::string sgFilter = filterText(sg_name), devFilter = filterText(dev_name);
  json args = {{"version", version},       {"symid", argJson(symid)},
               {"sgName", argJson(sg_name)}, {"device", argJson(dev_name)},
               {"reserved", reserved != nullptr}, {"options", options != nullptr}};
  return runCall("SymStorGrpGet", h, args, devFilter, [&](State& s, Session& session, json& result) {
    int rc = SYMAPI_C_SUCCESS;
    const Array* a = lookupArray(s, symid, rc);
    if (!a) return rc;
    if (!list) return SYMAPI_C_INVALID_ARGUMENT;
    // Groups are searched by canonical name, so the caller's spelling is converted first. An empty
    // result for a filter that was given means the text names no device, and the loop then matches
    // no group.
    std::string devCanon = devFilter.empty() ? "" : simarray::canonicalDeviceName(devFilter);
    symapi_stor_grp_t** next = list;
    json names = json::array();
    for (const auto& sg : a->storageGroups) {
      // The name and device filters combine, so a group must pass both when both are given.
      if (!sgFilter.empty() && sg.name != sgFilter) continue;
      if (!devFilter.empty() &&
          (devCanon.empty() ||
           std::find(sg.devices.begin(), sg.devices.end(), devCanon) == sg.devices.end()))
        continue;
      std::vector<std::string> views;
      // The group does not hold its views. They are found by going through the array's views for
      // those that name it, and a group in no view gets count 0.
      for (const auto& mv : a->maskingViews)
        if (mv.storageGroup == sg.name) views.push_back(mv.name);
      auto* r = session.arena.make<symapi_stor_grp_t>();
      r->name = session.arena.text(sg.name);
      r->num_devices = static_cast<int32_t>(sg.devices.size());
      r->num_views = static_cast<int32_t>(views.size());
      copyText(r->text, a->symmId);
      // Built from the same list as num_devices, so the two counts agree. All devices of the group
      // are listed even when the call asked for one of them.
      r->devices = nameArray(session.arena, sg.devices);
      r->views = nameArray(session.arena, views);
      *next = r;
      next = &r->next;
      names.push_back(sg.name);
    }
    // The result is set before the empty check, so a call that finds nothing reports an empty
    // group list along with its error code.
    result = {{"groups", names}};
    // The code depends on whether a device filter was given and not on which filter failed. An
    // unknown group name given together with a device therefore ends as
    // SYMAPI_C_STORGRP_DEV_NOT_FOUND.
    if (names.empty())
      return devFilter.empty() ? SYMAPI_C_STORGRP_NOT_FOUND : SYMAPI_C_STORGRP_DEV_NOT_FOUND;
    return SYMAPI_C_SUCCESS;
  });
}

SYMSIM_EXPORT int SymPortGrpGet(symapi_session_t h, int version, const char* symid,
                                const char* pg_name, symapi_portgrp_get_t* filter, void* reserved,
                                symapi_port_grp_t** list, void* options) {
  SYMSIM_OWN_CPU();
  if (list) *list = nullptr;
  std::string pgFilter = filterText(pg_name);
  // Stays null without a filter, so the arguments show the difference between no filter and one
  // whose fields are zero.
  json f = nullptr;
  if (filter)
    f = {{"version", filter->version}, {"director", filter->director}, {"port", filter->port}};
  json args = {{"version", version},         {"symid", argJson(symid)},
               {"pgName", argJson(pg_name)},   {"filter", f},
               {"reserved", reserved != nullptr}, {"options", options != nullptr}};
  return runCall("SymPortGrpGet", h, args, std::string(),
                 [&](State& s, Session& session, json& result) {
                   int rc = SYMAPI_C_SUCCESS;
                   const Array* a = lookupArray(s, symid, rc);
                   if (!a) return rc;
                   if (!list) return SYMAPI_C_INVALID_ARGUMENT;
                   symapi_port_grp_t** next = list;
                   json names = json::array();
                   for (const auto& pg : a->portGroups) {
                     if (!pgFilter.empty() && pg.name != pgFilter) continue;
                     // Director and port must match on the same port of the group. A group with
                     // ports 1:0 and 2:1 does not pass a filter for 1:1. The values are compared
                     // as they are, with no wildcard.
                     if (filter) {
                       bool has = false;
                       for (const auto& p : pg.ports)
                         has = has || (static_cast<int32_t>(p.director) == filter->director &&
                                       static_cast<int32_t>(p.port) == filter->port);
                       if (!has) continue;
                     }
                     std::vector<std::string> views;
                     for (const auto& mv : a->maskingViews)
                       if (mv.portGroup == pg.name) views.push_back(mv.name);
                     auto* r = session.arena.make<symapi_port_grp_t>();
                     r->name = session.arena.text(pg.name);
                     r->num_ports = static_cast<int32_t>(pg.ports.size());
                     copyText(r->text, a->symmId);
                     symapi_pg_port_t** np = &r->ports;
                     // All ports of the group are returned, including those that the filter did
                     // not ask for.
                     for (const auto& p : pg.ports) {
                       auto* e = session.arena.make<symapi_pg_port_t>();
                       e->director = static_cast<int32_t>(p.director);
                       e->port = static_cast<int32_t>(p.port);
                       e->dir_type = static_cast<int32_t>(p.dirType);
                       *np = e;
                       np = &e->next;
                     }
                     r->views = nameArray(session.arena, views);
                     *next = r;
                     next = &r->next;
                     names.push_back(pg.name);
                   }
                   result = {{"groups", names}};
                   // As with storage groups, the code follows from the presence of the filter,
                   // even if it was the name that matched nothing.
                   if (names.empty())
                     return filter ? SYMAPI_C_PORTGRP_PORT_NOT_FOUND : SYMAPI_C_PORTGRP_NOT_FOUND;
                   return SYMAPI_C_SUCCESS;
                 });
}

SYMSIM_EXPORT int SymInitGrpGet(symapi_session_t h, int version, const char* symid,
                                const char* ig_name, symapi_initgrp_get_t* filter, void* reserved,
                                symapi_init_grp_t** list, void* options) {
  SYMSIM_OWN_CPU();
  if (list) *list = nullptr;
  std::string igFilter = filterText(ig_name);
  std::string wwnFilter;
  json f = nullptr;
  if (filter) {
    // Initiators are stored as text, so the filter's bytes are turned into hex text once, ahead of
    // the search. The comparison below is exact, so an initiator is found only if it is stored in
    // the form that hexText produces.
    wwnFilter = simarray::hexText(filter->wwn, sizeof filter->wwn);
    f = {{"version", filter->version}, {"kind", filter->kind}, {"wwn", wwnFilter}};
  }
  json args = {{"version", version},         {"symid", argJson(symid)},
               {"igName", argJson(ig_name)},   {"filter", f},
               {"reserved", reserved != nullptr}, {"options", options != nullptr}};
  return runCall("SymInitGrpGet", h, args, std::string(),
                 [&](State& s, Session& session, json& result) {
                   int rc = SYMAPI_C_SUCCESS;
                   const Array* a = lookupArray(s, symid, rc);
                   if (!a) return rc;
                   if (!list) return SYMAPI_C_INVALID_ARGUMENT;
                   symapi_init_grp_t** next = list;
                   json names = json::array();
                   for (const auto& ig : a->initiatorGroups) {
                     if (!igFilter.empty() && ig.name != igFilter) continue;
                     // Looks at the group's own initiators. A parent group does not match because
                     // of an initiator that only its child holds.
                     if (filter && std::find(ig.initiators.begin(), ig.initiators.end(),
                                             wwnFilter) == ig.initiators.end())
                       continue;
                     // Views naming the group, then views that reach it as
                     // the child of a cascaded group.
                     std::vector<std::string> direct, viaParent;
                     // Sorts the views into two lists. If view V1 names group A, and view V2 names
                     // group P which has A as a child, then reading A gives V1 in views and V2 in
                     // views2.
                     for (const auto& mv : a->maskingViews) {
                       if (mv.initiatorGroup == ig.name) {
                         direct.push_back(mv.name);
                         // A view that names the group directly is done here, so it cannot also
                         // turn up in the second list.
                         continue;
                       }
                       // The view may name a group that is not found on the array, hence the null
                       // check below. One level is followed, so a view on a parent's parent is not
                       // listed.
                       const auto* parent = simarray::findInitiatorGroup(*a, mv.initiatorGroup);
                       if (parent && std::find(parent->childGroups.begin(),
                                               parent->childGroups.end(),
                                               ig.name) != parent->childGroups.end())
                         viaParent.push_back(mv.name);
                     }
                     auto* r = session.arena.make<symapi_init_grp_t>();
                     r->name = session.arena.text(ig.name);
                     // Counts the group's own initiators, the same list that the chain below is
                     // built from.
                     r->num_initiators = static_cast<int32_t>(ig.initiators.size());
                     copyText(r->text, a->symmId);
                     r->initiators = initiatorChain(session.arena, ig.initiators);
                     r->views = nameArray(session.arena, direct);
                     r->views2 = nameArray(session.arena, viaParent);
                     *next = r;
                     next = &r->next;
                     names.push_back(ig.name);
                   }
                   result = {{"groups", names}};
                   if (names.empty())
                     return filter ? SYMAPI_C_INITGRP_ID_NOT_FOUND : SYMAPI_C_INITGRP_NOT_FOUND;
                   return SYMAPI_C_SUCCESS;
                 });
}

SYMSIM_EXPORT int SymDevMaskViewGet(symapi_session_t h, int version, const char* symid,
                                    const char* view_name, const char* ig_name, void* reserved,
                                    symapi_mask_view_t** list, void* options) {
  SYMSIM_OWN_CPU();
  if (list) *list = nullptr;
  std::string mvFilter = filterText(view_name), igFilter = filterText(ig_name);
  json args = {{"version", version},         {"symid", argJson(symid)},
               {"viewName", argJson(view_name)}, {"igName", argJson(ig_name)},
               {"reserved", reserved != nullptr}, {"options", options != nullptr}};
  return runCall("SymDevMaskViewGet", h, args, std::string(),
                 [&](State& s, Session& session, json& result) {
                   int rc = SYMAPI_C_SUCCESS;
                   const Array* a = lookupArray(s, symid, rc);
                   if (!a) return rc;
                   if (!list) return SYMAPI_C_INVALID_ARGUMENT;
                   symapi_mask_view_t** next = list;
                   json names = json::array();
                   for (const auto& mv : a->maskingViews) {
                     if (!mvFilter.empty() && mv.name != mvFilter) continue;
                     // Compares with the group that the view itself names. A view that reaches the
                     // wanted group through a parent is not returned here, though SymInitGrpGet
                     // lists it under views2.
                     if (!igFilter.empty() && mv.initiatorGroup != igFilter) continue;
                     auto* r = session.arena.make<symapi_mask_view_t>();
                     r->view_name = session.arena.text(mv.name);
                     r->ig_name = session.arena.text(mv.initiatorGroup);
                     r->pg_name = session.arena.text(mv.portGroup);
                     r->sg_name = session.arena.text(mv.storageGroup);
                     copyText(r->text, a->symmId);
                     // The chain comes from initiatorsOf and not from the group's own initiators
                     // field as in SymInitGrpGet. If the named group is not found, the view is
                     // still returned, with its ig_name set and no initiators.
                     if (const auto* ig = simarray::findInitiatorGroup(*a, mv.initiatorGroup))
                       r->initiators = initiatorChain(session.arena, simarray::initiatorsOf(*a, *ig));
                     // A storage group that is not found leaves the device chain empty, and the
                     // view is still listed with its sg_name.
                     if (const auto* sg = simarray::findStorageGroup(*a, mv.storageGroup)) {
                       symapi_name_entry_t** nn = &r->names;
                       for (const auto& d : sg->devices) {
                         auto* e = session.arena.make<symapi_name_entry_t>();
                         copyText(e->name, d);
                         *nn = e;
                         nn = &e->next;
                       }
                     }
                     *next = r;
                     next = &r->next;
                     names.push_back(mv.name);
                   }
                   result = {{"views", names}};
                   // One code serves both filters, so the caller cannot tell from it which one
                   // matched nothing.
                   if (names.empty()) return SYMAPI_C_MASKVIEW_NOT_FOUND;
                   return SYMAPI_C_SUCCESS;
                 });
}

SYMSIM_EXPORT int SymInitGrpDevGet(symapi_session_t h, int version, const char* symid,
                                   const char* ig_name, void* reserved,
                                   symapi_initgrp_devlist_t** devs, void* options) {
  SYMSIM_OWN_CPU();
  if (devs) *devs = nullptr;
  json args = {{"version", version},         {"symid", argJson(symid)},
               {"igName", argJson(ig_name)},   {"reserved", reserved != nullptr},
               {"options", options != nullptr}};
  return runCall("SymInitGrpDevGet", h, args, std::string(),
                 [&](State& s, Session& session, json& result) {
                   // symid is optional in this call, so lookupArray is not used and the required
                   // pointers are checked first.
                   if (!ig_name || !devs) return SYMAPI_C_INVALID_ARGUMENT;
                   std::string ig = argText(ig_name, 256);
                   std::string only = argText(symid, 64);
                   // The two lists run in parallel, with ids[i] being the array that holds device
                   // names[i]. They must be extended together, as the loop below does.
                   std::vector<std::string> names, ids;
                   // Records that the group exists, apart from whether it reaches any device. A
                   // group in no view is a success with count 0.
                   bool found = false;
                   // Without an array id every array is searched.
                   for (const auto& [id, a] : s.arrays) {
                     if (!only.empty() && id != only) continue;
                     // An array without the group is passed over and is not an error, since the
                     // group may be on another one.
                     if (!simarray::findInitiatorGroup(a, ig)) continue;
                     found = true;
                     // Made anew for each array, because the same device name on two arrays means
                     // two devices. Device 00A1 reached through two views of one array is listed
                     // once, and 00A1 on a second array adds another entry.
                     std::set<std::string> seen;
                     for (const auto& mv : a.maskingViews) {
                       const auto* parent = simarray::findInitiatorGroup(a, mv.initiatorGroup);
                       // A view counts if it names the group or names a parent that has the group
                       // as a direct child. These are the two cases that SymInitGrpGet returns as
                       // views and views2.
                       bool uses = mv.initiatorGroup == ig ||
                                   (parent && std::find(parent->childGroups.begin(),
                                                        parent->childGroups.end(),
                                                        ig) != parent->childGroups.end());
                       if (!uses) continue;
                       // A view whose storage group is not found adds no devices, and the search
                       // goes on with the next view.
                       if (const auto* sg = simarray::findStorageGroup(a, mv.storageGroup))
                         for (const auto& d : sg->devices)
                           if (seen.insert(d).second) {
                             names.push_back(d);
                             ids.push_back(id);
                           }
                     }
                   }
                   // Also the outcome for an array id that matches no array, since the loop then
                   // skips them all. The caller gets this code and not
                   // SYMAPI_C_SYMMETRIX_NOT_FOUND.
                   if (!found) return SYMAPI_C_OBJECT_NOT_FOUND;
                   auto* r = session.arena.make<symapi_initgrp_devlist_t>();
                   // One count covers both arrays below, because the two lists have the same
                   // length.
                   r->count = static_cast<int32_t>(names.size());
                   r->dev_names = session.arena.texts(names);
                   r->symids = session.arena.texts(ids);
                   *devs = r;
                   result = {{"count", names.size()}};
                   return SYMAPI_C_SUCCESS;
                 });
}
