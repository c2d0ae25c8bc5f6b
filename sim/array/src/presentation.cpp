/*
 * Changes and reports which devices a simulated array shows to which initiators. Masking and
 * configuration sessions collect changes that take effect on commit, while groups, views, locks
 * and device status change at once. An edit that can add connections takes a snapshot with
 * connections() first, and bindNewConnections afterwards binds what the snapshot lacks. Visibility
 * is worked out on request from device paths, masking records, logins and views. The session,
 * lock, group and device calls return SYMAPI codes and check their input before changing state;
 * seeding, visibility queries and store operations throw std::invalid_argument instead.
 */
#include "simarray/presentation.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "symapi/symapi.h"

namespace simarray {
namespace {

using nlohmann::json;

// Inclusive limits: LUN 4095 is accepted and 4096 refused.
constexpr uint32_t kMaxLun = 4095;
constexpr uint32_t kMaxDeviceConfig = 50;
constexpr size_t kMaxNameLength = 63;

// One counter serves masking sessions, configuration sessions and locks. Ids run from 1 to
// INT32_MAX and then start again at 1, so the result is positive and 0 is not handed out.
int32_t nextId(State& s) {
  if (s.control.nextId == 0 || s.control.nextId > static_cast<uint32_t>(INT32_MAX))
    s.control.nextId = 1;
  return static_cast<int32_t>(s.control.nextId++);
}

/** Group and view names: 1 to 63 printable ASCII characters. */
bool validName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  // Bytes above 0x7F fail on either kind of platform: as negative values in the first test where
  // char is signed, in the second where it is unsigned.
  for (char c : name)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// A case-sensitive search in the model text. The answer decides whether login history makes
// bindings visible on ports without device-level access control.
bool isVmax(const Array& a) { return a.model.find("VMAX") != std::string::npos; }

// The LUN plays no part: a device bound to the port at some LUN counts as bound, which keeps
// bindNewConnections from adding a second binding there.
bool boundTo(const Device& d, uint32_t director, uint32_t port) {
  for (const auto& p : d.paths)
    if (p.director == director && p.port == port) return true;
  return false;
}

/** True when a device other than `except` is bound at `lun` on the port. */
bool lunUsed(const Array& a, uint32_t director, uint32_t port, uint32_t lun,
             const std::string& except) {
  for (const auto& d : a.devices) {
    // An empty `except` equals no canonical name, so every device is then examined; applyChange
    // uses this to count the device being mapped too.
    if (d.name == except) continue;
    for (const auto& p : d.paths)
      if (p.director == director && p.port == port && p.lun == lun) return true;
  }
  return false;
}

// Gaps are filled first: {0, 1, 3} gives 2, and an empty set gives 0.
uint32_t lowestFreeLun(const std::set<uint32_t>& used) {
  uint32_t lun = 0;
  while (used.count(lun)) ++lun;
  return lun;
}

// Null means that no LUN is recorded for the device; code that needs a number then takes 0.
const MemberLun* memberLun(const StorageGroup& sg, const std::string& device) {
  for (const auto& l : sg.luns)
    if (l.device == device) return &l;
  return nullptr;
}

/** Ports that the views of a storage group reach. */
std::vector<PortGroupPort> portsReached(const Array& a, const std::string& sgName) {
  // A port reached through two views appears twice, which does not matter to joinLun because it
  // collects LUNs in a set.
  std::vector<PortGroupPort> out;
  for (const auto& mv : a.maskingViews) {
    if (mv.storageGroup != sgName) continue;
    const PortGroup* pg = findPortGroup(a, mv.portGroup);
    if (!pg) continue;
    for (const auto& p : pg->ports) out.push_back(p);
  }
  return out;
}

/** The LUN a device joining a storage group gets. */
uint32_t joinLun(const Array& a, const StorageGroup& sg, const std::string& device) {
  // Avoids both the LUNs of the other members and those that other devices hold on the ports the
  // group's views reach. With members at 0 and 1 and a foreign device at 2 on such a port, the
  // newcomer gets 3. The device's own bindings are left out, so they do not push it to a higher
  // number.
  std::set<uint32_t> used;
  for (const auto& l : sg.luns)
    if (l.device != device) used.insert(l.lun);
  for (const auto& p : portsReached(a, sg.name))
    for (const auto& d : a.devices) {
      if (d.name == device) continue;
      for (const auto& dp : d.paths)
        if (dp.director == p.director && dp.port == p.port) used.insert(dp.lun);
    }
  return lowestFreeLun(used);
}

/** A device a view connects with a port, and the storage-group LUN it has there. */
struct Connection {
  // `dirType` is copied from the port group's entry and ends up in the binding made from this
  // connection.
  uint32_t dirType = 0;
  uint32_t lun = 0;
};
using ConnectionKey = std::tuple<std::string, uint32_t, uint32_t>;  // device, director, port

/** The connections the views make; with `only`, those of the devices listed
 *  there alone (canonical names), so that a call changing a few members of a
 *  large group looks at those members only. */
std::map<ConnectionKey, Connection> connections(const Array& a,
                                                const std::vector<std::string>* only = nullptr) {
  // The key holds device, director and port but no LUN, so two views that show a device on one
  // port at different LUNs make one connection. A view whose storage or port group cannot be found
  // contributes nothing. Initiator groups are not looked at: a connection exists no matter who may
  // use it.
  std::map<ConnectionKey, Connection> out;
  auto add = [&](const std::string& d, const MemberLun* l, const PortGroup& pg) {
    for (const auto& p : pg.ports) {
      Connection c;
      c.dirType = p.dirType;
      c.lun = l ? l->lun : 0;
      out.emplace(ConnectionKey{d, p.director, p.port}, c);  // the first view decides
    }
  };
  for (const auto& mv : a.maskingViews) {
    const StorageGroup* sg = findStorageGroup(a, mv.storageGroup);
    const PortGroup* pg = findPortGroup(a, mv.portGroup);
    if (!sg || !pg) continue;
    if (only) {
      // Membership is tested per view, since a listed device need not belong to the storage group
      // of each view.
      for (const auto& d : *only)
        if (std::find(sg->devices.begin(), sg->devices.end(), d) != sg->devices.end())
          add(d, memberLun(*sg, d), *pg);
      continue;
    }
    // Each member's LUN found once: a large group is not searched per member.
    std::map<std::string, const MemberLun*> luns;
    // emplace keeps the first entry for a device, which is the one memberLun would return.
    for (const auto& l : sg->luns) luns.emplace(l.device, &l);
    for (const auto& d : sg->devices) {
      auto it = luns.find(d);
      add(d, it == luns.end() ? nullptr : it->second, *pg);
    }
  }
  return out;
}

/** Binds every device that a view now connects with a port and that `before`
 *  did not connect, unless it is bound to that port already: at its
 *  storage-group LUN, or at the lowest free LUN of the port when another
 *  device holds that one there. With `only`, the devices listed there alone
 *  (`before` then holds their connections only). */
void bindNewConnections(Array& a, const std::map<ConnectionKey, Connection>& before,
                        const std::vector<std::string>* only = nullptr) {
  // The connections are a finished map of their own, so adding paths to the devices during the
  // loop does not disturb it. Devices are handled in name order, which decides who keeps a LUN
  // when two new ones want the same on a port.
  for (const auto& [key, c] : connections(a, only)) {
    if (before.count(key)) continue;
    const auto& [name, director, port] = key;
    Device* d = findDevice(a, name);
    // A device already on the port keeps its binding and its LUN, even where the storage group
    // records a different one.
    if (!d || boundTo(*d, director, port)) continue;
    uint32_t lun = c.lun;
    // Bindings added earlier in this loop count too. If the wanted LUN is 3 and the port already
    // carries 0 and 3, the device is bound at 1; the LUN recorded in the storage group stays 3.
    if (lunUsed(a, director, port, lun, d->name)) {
      std::set<uint32_t> used;
      for (const auto& other : a.devices)
        for (const auto& p : other.paths)
          if (p.director == director && p.port == port) used.insert(p.lun);
      lun = lowestFreeLun(used);
    }
    DevicePath path;
    path.director = director;
    path.port = port;
    path.lun = lun;
    path.dirType = c.dirType;
    d->paths.push_back(path);
  }
}

// Flags are not compared: an add that differs from a stored record only in its flags counts as
// already present, and a removal matches whatever flags the record has.
bool sameRecord(const MaskRecord& x, const MaskRecord& y) {
  return x.device == y.device && x.director == y.director && x.port == y.port && x.wwn == y.wwn;
}

// Applies one change to `a` and appends what undoCommit needs to reverse it. It may fail after
// earlier changes of the same list went in, so the caller passes a working copy and drops it on
// failure. `port` matters for Map alone, which takes the director type from it.
int applyChange(Array& a, const FrontEndPort* port, const ConfigChange& c,
                std::vector<ConfigUndo>& undo, json& result) {
  switch (c.kind) {
    case ConfigChange::Kind::Map: {
      Device* d = findDevice(a, c.device);
      if (!d || !port) return d ? SYMAPI_C_PORT_NOT_FOUND : SYMAPI_C_DEVICE_NOT_FOUND;
      // The device itself is not exempt: mapping it again at the same LUN of the same port is
      // refused, while another LUN there is accepted.
      if (lunUsed(a, c.director, c.port, c.lun, std::string())) {
        result["refused"] = {{"device", c.device}, {"director", c.director}, {"port", c.port},
                             {"lun", c.lun}, {"why", "LUN in use on the port"}};
        return SYMAPI_C_OBJECT_EXISTS;
      }
      DevicePath p;
      p.director = c.director;
      p.port = c.port;
      p.lun = c.lun;
      p.dirType = port->dirType;
      d->paths.push_back(p);
      undo.push_back({c.kind, d->name, p, d->paths.size() - 1});
      result["mapped"].push_back({{"device", d->name}, {"director", c.director},
                                  {"port", c.port}, {"lun", c.lun}});
      return SYMAPI_C_SUCCESS;
    }
    case ConfigChange::Kind::Unmap: {
      Device* d = findDevice(a, c.device);
      if (!d) return SYMAPI_C_DEVICE_NOT_FOUND;
      bool any = false;
      // Removes the device's bindings on the port at every LUN. The index stays put after an erase
      // because the next path moves into the gap. Each undo entry keeps the position at that
      // moment: with paths A, X, Y, B and X, Y on the port, both are recorded at 1, and undoing Y
      // first and X second restores A, X, Y, B.
      for (size_t i = 0; i < d->paths.size();) {
        if (d->paths[i].director == c.director && d->paths[i].port == c.port) {
          undo.push_back({c.kind, d->name, d->paths[i], i});
          result["unmapped"].push_back({{"device", d->name}, {"director", c.director},
                                        {"port", c.port}, {"lun", d->paths[i].lun}});
          d->paths.erase(d->paths.begin() + static_cast<std::ptrdiff_t>(i));
          any = true;
        } else {
          ++i;
        }
      }
      if (!any) {
        result["refused"] = {{"device", c.device}, {"director", c.director}, {"port", c.port},
                             {"why", "no such binding"}};
        return SYMAPI_C_OBJECT_NOT_FOUND;
      }
      return SYMAPI_C_SUCCESS;
    }
    case ConfigChange::Kind::Create: {
      // The new device gets the number after the highest one, so gaps are not filled: with 00001
      // and 0012A present it becomes 0012B. An array without devices starts at 00000.
      uint32_t highest = 0;
      bool anyDevice = false;
      for (const auto& d : a.devices) {
        uint32_t n = 0;
        if (parseDeviceNumber(d.name, n)) {
          highest = std::max(highest, n);
          anyDevice = true;
        }
      }
      // One more than 0xFFFFF would no longer fit into five digits, and canonicalDeviceName would
      // turn it into 00000.
      if (anyDevice && highest >= 0xFFFFF) return SYMAPI_C_INVALID_STATE;
      Device d;
      d.name = canonicalDeviceName(anyDevice ? highest + 1 : 0);
      d.config = c.config;
      d.cylinders = c.cylinders;
      d.wwn = deviceWwn(a.symmId, d.name);
      a.devices.push_back(d);
      undo.push_back({c.kind, d.name, DevicePath(), 0});
      result["created"].push_back(d.name);
      return SYMAPI_C_SUCCESS;
    }
  }
  return SYMAPI_C_INVALID_ARGUMENT;
}

// Covers the records that name a device: masking, storage groups, locks, both kinds of pairs and
// device groups. The device's own paths are not counted, since they disappear along with it.
bool deviceReferenced(const Array& a, const std::string& name) {
  for (const auto& m : a.masking)
    if (m.device == name) return true;
  for (const auto& sg : a.storageGroups)
    for (const auto& d : sg.devices)
      if (d == name) return true;
  for (const auto& l : a.deviceLocks)
    if (l.device == name) return true;
  for (const auto& p : a.bcvPairs)
    if (p.standard == name || p.bcv == name) return true;
  for (const auto& p : a.snapPairs)
    if (p.source == name || p.target == name) return true;
  return findDeviceGroupOf(a, name, nullptr) != nullptr;
}

// Goes from the newest entry to the oldest, because the positions stored for Unmap are right only
// when later steps have been reversed first. Devices that no longer exist are skipped. It can stop
// halfway with an error, so configControl runs it on a copy.
int undoCommit(Array& a, const std::vector<ConfigUndo>& undo) {
  for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
    Device* d = findDevice(a, it->device);
    switch (it->kind) {
      case ConfigChange::Kind::Map:
        if (!d) break;
        // The LUN is compared as well, so other bindings of the device on this port stay.
        // Searching from the back takes the latest match.
        for (size_t i = d->paths.size(); i-- > 0;) {
          const auto& p = d->paths[i];
          if (p.director == it->path.director && p.port == it->path.port &&
              p.lun == it->path.lun) {
            d->paths.erase(d->paths.begin() + static_cast<std::ptrdiff_t>(i));
            break;
          }
        }
        break;
      case ConfigChange::Kind::Unmap:
        if (!d) break;
        // The list may have become shorter since the commit; the position is then limited to its
        // end, so a stored index of 3 with one path left inserts at 1.
        d->paths.insert(d->paths.begin() +
                            static_cast<std::ptrdiff_t>(std::min(it->index, d->paths.size())),
                        it->path);
        break;
      case ConfigChange::Kind::Create:
        if (!d) break;
        // Removing a device that is still named elsewhere would leave records pointing at nothing,
        // so the undo is refused.
        if (deviceReferenced(a, d->name)) return SYMAPI_C_INVALID_STATE;
        a.devices.erase(a.devices.begin() + (d - a.devices.data()));
        break;
    }
  }
  return SYMAPI_C_SUCCESS;
}

// Create names no existing device or port and passes at once. For the other kinds the device is
// checked before the port, which decides the code returned when both are unknown.
int checkChangeTargets(const Array& a, const ConfigChange& c) {
  if (c.kind == ConfigChange::Kind::Create) return SYMAPI_C_SUCCESS;
  if (!findDevice(a, c.device)) return SYMAPI_C_DEVICE_NOT_FOUND;
  if (!findPort(a, c.director, c.port)) return SYMAPI_C_PORT_NOT_FOUND;
  return SYMAPI_C_SUCCESS;
}

// Appends the names in the order given. An empty list or a repeated number is an invalid argument,
// an unknown device has its own code. `rc` is written only on failure, so callers set it
// beforehand.
bool canonicalDevices(const Array& a, const std::vector<uint32_t>& numbers,
                      std::vector<std::string>& names, int& rc) {
  if (numbers.empty()) {
    rc = SYMAPI_C_INVALID_ARGUMENT;
    return false;
  }
  std::set<std::string> seen;
  for (uint32_t n : numbers) {
    // The range test has to come first: canonicalDeviceName drops the upper bits, and 0x100001
    // would pass for device 00001.
    if (n > 0xFFFFF || !findDevice(a, canonicalDeviceName(n))) {
      rc = SYMAPI_C_DEVICE_NOT_FOUND;
      return false;
    }
    std::string name = canonicalDeviceName(n);
    if (!seen.insert(name).second) {
      rc = SYMAPI_C_INVALID_ARGUMENT;
      return false;
    }
    names.push_back(name);
  }
  return true;
}

const DeviceLock* lockOf(const Array& a, const std::string& device) {
  for (const auto& l : a.deviceLocks)
    if (l.device == device) return &l;
  return nullptr;
}

int notFoundCode(GroupKind kind) {
  switch (kind) {
    case GroupKind::Storage: return SYMAPI_C_STORGRP_NOT_FOUND;
    case GroupKind::Port: return SYMAPI_C_PORTGRP_NOT_FOUND;
    case GroupKind::Initiator: return SYMAPI_C_INITGRP_NOT_FOUND;
    case GroupKind::View: return SYMAPI_C_MASKVIEW_NOT_FOUND;
  }
  return SYMAPI_C_OBJECT_NOT_FOUND;
}

bool groupExists(const Array& a, GroupKind kind, const std::string& name) {
  switch (kind) {
    case GroupKind::Storage: return findStorageGroup(a, name) != nullptr;
    case GroupKind::Port: return findPortGroup(a, name) != nullptr;
    case GroupKind::Initiator: return findInitiatorGroup(a, name) != nullptr;
    case GroupKind::View: return findMaskingView(a, name) != nullptr;
  }
  return false;
}

// Searches through the read-only vector and uses the non-const access for the matching element
// alone, as findDevice does for devices. The pointer must not be used after the list has grown or
// shrunk.
template <typename T>
T* findNamedMutable(TrackedVector<T>& items, const std::string& name) {
  const std::vector<T>& all = items.vec();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].name == name) return &items[i];
  return nullptr;
}

template <typename T>
void eraseNamed(TrackedVector<T>& list, const std::string& name) {
  std::vector<T>& items = list.mutableVec();
  items.erase(std::remove_if(items.begin(), items.end(),
                             [&](const T& i) { return i.name == name; }),
              items.end());
}

}  // namespace

// ---- DMX masking sessions ----------------------------------------------------

int maskSessionStart(State& s, const std::string& symmId, MaskSession& out) {
  // An unknown array leaves `out` as it was. Otherwise the session is reset completely, so a queue
  // left from earlier use is dropped.
  if (!s.findArray(symmId)) return SYMAPI_C_SYMMETRIX_NOT_FOUND;
  out = MaskSession();
  out.id = nextId(s);
  out.symmId = symmId;
  return SYMAPI_C_SUCCESS;
}

// Checks one masking change and puts it into the session's queue in canonical form. The state is
// only read here; the records change in maskCommit, which replays the queue.
int maskQueue(const State& s, MaskSession& session, bool add, const std::string& device,
              uint32_t director, uint32_t port, const std::string& wwn, uint32_t flags) {
  const Array* a = s.findArray(session.symmId);
  if (!a) return SYMAPI_C_SYMMETRIX_NOT_FOUND;
  const Device* d = findDevice(*a, device);
  if (!d) return SYMAPI_C_DEVICE_NOT_FOUND;
  if (!findPort(*a, director, port)) return SYMAPI_C_PORT_NOT_FOUND;
  std::string w = normalizeWwn(wwn);
  // Sixteen zeros are well-formed text and get through normalizeWwn, so they need a refusal of
  // their own.
  if (w.empty() || w == std::string(16, '0')) return SYMAPI_C_INVALID_ARGUMENT;
  // An add may carry no flag or the dynamic-LUN flag by itself; a removal must have none.
  if (add ? (flags != 0 && flags != SYMAPI_DEVMASK_FLAG_DYNAMIC_LUN) : flags != 0)
    return SYMAPI_C_INVALID_ARGUMENT;
  MaskChange change;
  change.add = add;
  change.record.device = d->name;
  change.record.director = director;
  change.record.port = port;
  change.record.wwn = w;
  change.record.flags = flags;
  // A removal must match something that exists by then. Removing a record added earlier in the
  // same queue is fine, while queuing the same removal twice fails the second time with
  // SYMAPI_C_OBJECT_NOT_FOUND. Adds are not tested this way, because repeating one has no effect
  // at commit.
  if (!add) {
    // The records as they would stand after the queue so far.
    std::vector<MaskRecord> effective = a->masking;
    for (const auto& q : session.queue) {
      auto it = std::find_if(effective.begin(), effective.end(),
                             [&](const MaskRecord& r) { return sameRecord(r, q.record); });
      if (q.add && it == effective.end()) effective.push_back(q.record);
      if (!q.add && it != effective.end()) effective.erase(it);
    }
    bool found = std::any_of(effective.begin(), effective.end(),
                             [&](const MaskRecord& r) { return sameRecord(r, change.record); });
    if (!found) return SYMAPI_C_OBJECT_NOT_FOUND;
  }
  session.queue.push_back(change);
  return SYMAPI_C_SUCCESS;
}

// Replays the queue in order, since an add and a removal of the same record give different results
// when swapped. The records may have changed after queuing, so an add that is already present and
// a removal that finds nothing are passed over without an error. The emptied session can be filled
// again.
int maskCommit(State& s, MaskSession& session) {
  Array* a = s.findArray(session.symmId);
  if (!a) return SYMAPI_C_SYMMETRIX_NOT_FOUND;
  for (const auto& q : session.queue) {
    auto it = std::find_if(a->masking.begin(), a->masking.end(),
                           [&](const MaskRecord& r) { return sameRecord(r, q.record); });
    if (q.add && it == a->masking.end()) a->masking.push_back(q.record);
    if (!q.add && it != a->masking.end()) a->masking.erase(it);
  }
  session.queue.clear();
  return SYMAPI_C_SUCCESS;
}

// ---- DMX configuration-change sessions ----------------------------------------

int configSessionStart(State& s, const std::string& symmId, ConfigSession& out) {
  if (!s.findArray(symmId)) return SYMAPI_C_SYMMETRIX_NOT_FOUND;
  out = ConfigSession();
  out.id = nextId(s);
  out.symmId = symmId;
  return SYMAPI_C_SUCCESS;
}

// Checks a change against the current state and stores it; the array itself is untouched. Map and
// Unmap need an existing device and port, Create a configuration within the limit and a cylinder
// count from 1 to INT32_MAX.
int configRegister(const State& s, ConfigSession& session, const ConfigChange& change) {
  const Array* a = s.findArray(session.symmId);
  if (!a) return SYMAPI_C_SYMMETRIX_NOT_FOUND;
  // Once validation has succeeded the list is closed, so what is committed is what was validated.
  // An abort sets lastAction back to 0 and opens it again.
  if (session.lastAction != 0) return SYMAPI_C_INVALID_STATE;
  // Works on a copy so that the device name can be stored in canonical form while the caller's
  // object stays unchanged.
  ConfigChange c = change;
  switch (c.kind) {
    case ConfigChange::Kind::Map:
    case ConfigChange::Kind::Unmap: {
      int rc = checkChangeTargets(*a, c);
      if (rc != SYMAPI_C_SUCCESS) return rc;
      c.device = canonicalDeviceName(c.device);
      if (c.kind == ConfigChange::Kind::Map && c.lun > kMaxLun) return SYMAPI_C_INVALID_ARGUMENT;
      break;
    }
    case ConfigChange::Kind::Create:
      if (c.config > kMaxDeviceConfig || c.cylinders == 0 || c.cylinders > INT32_MAX)
        return SYMAPI_C_INVALID_ARGUMENT;
      break;
  }
  session.changes.push_back(c);
  return SYMAPI_C_SUCCESS;
}

// Drives a session through its fixed steps. Query and abort are accepted at any point; the other
// actions must follow one another without gaps, starting with kCfgValidate. A step that fails
// leaves lastAction alone, so it can be tried again.
int configControl(State& s, ConfigSession& session, int32_t action, json& result) {
  Array* a = s.findArray(session.symmId);
  if (!a) return SYMAPI_C_SYMMETRIX_NOT_FOUND;
  if (action == kCfgQuery) {
    result["changes"] = session.changes.size();
    return SYMAPI_C_SUCCESS;
  }
  if (action == kCfgAbort) {
    // Before the commit there is nothing to reverse and the queued changes are simply dropped.
    // After it, the undo runs on a copy that replaces the array only if each entry could be
    // reversed; otherwise array and session stay as they are.
    if (!session.committed.empty()) {
      Array copy = *a;
      int rc = undoCommit(copy, session.committed);
      if (rc != SYMAPI_C_SUCCESS) return rc;
      *a = std::move(copy);
      result["undone"] = session.committed.size();
    }
    result["discarded"] = session.changes.size();
    session.changes.clear();
    session.committed.clear();
    session.lastAction = 0;
    return SYMAPI_C_SUCCESS;
  }
  if (action < kCfgValidate || action > kCfgFinish) return SYMAPI_C_INVALID_ARGUMENT;
  // The next step is the last successful one plus 1. After kCfgFinish that lies beyond the
  // accepted range, which leaves query and abort.
  int32_t expected = session.lastAction == 0 ? kCfgValidate : session.lastAction + 1;
  if (action != expected) return SYMAPI_C_INVALID_STATE;
  if (action == kCfgValidate) {
    // Tests that the targets still exist. Clashes such as a LUN in use show up at commit, when the
    // changes are applied one after another.
    for (const auto& c : session.changes) {
      int rc = checkChangeTargets(*a, c);
      if (rc != SYMAPI_C_SUCCESS) return rc;
    }
  } else if (action == kCfgCommit) {
    // Either all changes reach the array or none: they go into a copy, and the first failure
    // returns before it is moved over the original. The session keeps its changes in that case.
    Array copy = *a;
    std::vector<ConfigUndo> undo;
    for (const auto& c : session.changes) {
      int rc = applyChange(copy, findPort(copy, c.director, c.port), c, undo, result);
      if (rc != SYMAPI_C_SUCCESS) return rc;
    }
    *a = std::move(copy);
    // The undo list stays with the session so that a later abort can take back a commit.
    session.committed = std::move(undo);
    session.changes.clear();
  }
  session.lastAction = action;
  return SYMAPI_C_SUCCESS;
}

// ---- Device control and locks ---------------------------------------------------

int deviceControl(State& s, const std::string& symmId, const std::string& device,
                  int32_t action) {
  // Sets the status directly: ready and not ready apply whatever the status was before.
  Array* a = s.findArray(symmId);
  if (!a) return SYMAPI_C_SYMMETRIX_NOT_FOUND;
  Device* d = findDevice(*a, device);
  if (!d) return SYMAPI_C_DEVICE_NOT_FOUND;
  switch (action) {
    case SYMAPI_DEVCTRL_READY:
      d->status = SYMAPI_DEV_STATUS_READY;
      break;
    case SYMAPI_DEVCTRL_NOT_READY:
      d->status = SYMAPI_DEV_STATUS_NOT_READY;
      break;
    case SYMAPI_DEVCTRL_WRITE_ENABLE:
      // Lifts write protection and nothing else: a device that is not ready stays not ready.
      if (d->status == SYMAPI_DEV_STATUS_WRITE_DISABLED) d->status = SYMAPI_DEV_STATUS_READY;
      break;
    case SYMAPI_DEVCTRL_WRITE_DISABLE:
      d->status = SYMAPI_DEV_STATUS_WRITE_DISABLED;
      break;
    case SYMAPI_DEVCTRL_HOLD:
    case SYMAPI_DEVCTRL_UNHOLD:
    case SYMAPI_DEVCTRL_RESET:
      break;  // journalled only
    default:
      return SYMAPI_C_INVALID_ARGUMENT;
  }
  return SYMAPI_C_SUCCESS;
}

// Locks all the devices or none. One id covers the whole list, and it is drawn after the checks,
// so a refused call uses up no id. `lockId` is written on success alone.
int lockAcquire(State& s, const std::string& symmId, const std::vector<uint32_t>& devices,
                uint32_t& lockId) {
  Array* a = s.findArray(symmId);
  if (!a) return SYMAPI_C_SYMMETRIX_NOT_FOUND;
  std::vector<std::string> names;
  int rc = SYMAPI_C_SUCCESS;
  if (!canonicalDevices(*a, devices, names, rc)) return rc;
  for (const auto& n : names)
    if (lockOf(*a, n)) return SYMAPI_C_DEVICE_LOCKED;
  uint32_t id = static_cast<uint32_t>(nextId(s));
  for (const auto& n : names) a->deviceLocks.push_back({n, id});
  lockId = id;
  return SYMAPI_C_SUCCESS;
}

// All devices are checked before a lock is removed, so an error leaves every lock in place. A
// device without a lock and one locked under another id give different codes. The list may be a
// part of what the id covers; the rest stays locked.
int lockRelease(State& s, const std::string& symmId, const std::vector<uint32_t>& devices,
                uint32_t lockId) {
  Array* a = s.findArray(symmId);
  if (!a) return SYMAPI_C_SYMMETRIX_NOT_FOUND;
  std::vector<std::string> names;
  int rc = SYMAPI_C_SUCCESS;
  if (!canonicalDevices(*a, devices, names, rc)) return rc;
  for (const auto& n : names) {
    const DeviceLock* l = lockOf(*a, n);
    if (!l) return SYMAPI_C_INVALID_STATE;
    if (l->lockId != lockId) return SYMAPI_C_DEVICE_LOCKED;
  }
  auto& locks = a->deviceLocks;
  locks.erase(std::remove_if(locks.begin(), locks.end(),
                             [&](const DeviceLock& l) {
                               return std::find(names.begin(), names.end(), l.device) !=
                                      names.end();
                             }),
              locks.end());
  return SYMAPI_C_SUCCESS;
}

// ---- VMAX groups and views -----------------------------------------------------

int groupCreate(State& s, const std::string& symmId, GroupKind kind, const std::string& name) {
  Array* a = s.findArray(symmId);
  if (!a) return SYMAPI_C_SYMMETRIX_NOT_FOUND;
  // A view is refused as a kind because it needs three groups to refer to; viewCreate makes those.
  if (!validName(name) || kind == GroupKind::View) return SYMAPI_C_INVALID_ARGUMENT;
  if (groupExists(*a, kind, name)) return SYMAPI_C_OBJECT_EXISTS;
  switch (kind) {
    case GroupKind::Storage: a->storageGroups.push_back({name, {}, {}}); break;
    case GroupKind::Port: a->portGroups.push_back({name, {}}); break;
    case GroupKind::Initiator: a->initiatorGroups.push_back({name, {}, {}}); break;
    case GroupKind::View: break;
  }
  return SYMAPI_C_SUCCESS;
}

// A group that a view uses cannot be deleted, so the view has to go first. This keeps the group
// names inside views resolvable.
int groupDelete(State& s, const std::string& symmId, GroupKind kind, const std::string& name) {
  Array* a = s.findArray(symmId);
  if (!a) return SYMAPI_C_SYMMETRIX_NOT_FOUND;
  if (!validName(name)) return SYMAPI_C_INVALID_ARGUMENT;
  if (!groupExists(*a, kind, name)) return notFoundCode(kind);
  for (const auto& mv : a->maskingViews) {
    if ((kind == GroupKind::Storage && mv.storageGroup == name) ||
        (kind == GroupKind::Port && mv.portGroup == name) ||
        (kind == GroupKind::Initiator && mv.initiatorGroup == name))
      return SYMAPI_C_INVALID_STATE;
  }
  switch (kind) {
    case GroupKind::Storage: eraseNamed(a->storageGroups, name); break;
    case GroupKind::Port: eraseNamed(a->portGroups, name); break;
    case GroupKind::Initiator:
      // An initiator group can also be held by a parent group that lists it as a child.
      for (const auto& ig : a->initiatorGroups)
        for (const auto& c : ig.childGroups)
          if (c == name) return SYMAPI_C_INVALID_STATE;
      eraseNamed(a->initiatorGroups, name);
      break;
    // Takes away the view record alone; paths that were bound for it stay on the devices.
    case GroupKind::View: eraseNamed(a->maskingViews, name); break;
  }
  return SYMAPI_C_SUCCESS;
}

// Adds or removes members in one piece: the whole list is checked before the group changes, and a
// device named twice is refused like one that is already, or is not, a member. Added devices get a
// LUN and are bound on the ports the group's views reach. Removal drops membership and LUN but
// leaves the bindings, which unbindViewPorts can then take away.
int storageGroupDevices(State& s, const std::string& symmId, const std::string& group, bool add,
                        const std::vector<std::string>& devices) {
  Array* a = s.findArray(symmId);
  if (!a) return SYMAPI_C_SYMMETRIX_NOT_FOUND;
  if (!validName(group) || devices.empty()) return SYMAPI_C_INVALID_ARGUMENT;
  const StorageGroup* sg = findStorageGroup(*a, group);
  if (!sg) return SYMAPI_C_STORGRP_NOT_FOUND;
  std::vector<std::string> names;
  for (const auto& dev : devices) {
    const Device* d = findDevice(*a, dev);
    if (!d) return SYMAPI_C_DEVICE_NOT_FOUND;
    bool member = std::find(sg->devices.begin(), sg->devices.end(), d->name) != sg->devices.end();
    bool listed = std::find(names.begin(), names.end(), d->name) != names.end();
    if (add && (member || listed)) return SYMAPI_C_OBJECT_EXISTS;
    if (!add && (!member || listed)) return SYMAPI_C_STORGRP_DEV_NOT_FOUND;
    names.push_back(d->name);
  }
  // Only the devices named gain or lose connections.
  auto before = connections(*a, &names);
  StorageGroup* g = findNamedMutable(a->storageGroups, group);
  // LUNs are given one at a time and recorded at once, so each device sees those before it: two
  // devices joining an empty group without views get 0 and 1.
  for (const auto& n : names) {
    if (add) {
      uint32_t lun = joinLun(*a, *g, n);
      g->devices.push_back(n);
      g->luns.push_back({n, lun});
    } else {
      // The result of find can be erased without a test because the checks above established that
      // the device is a member.
      g->devices.erase(std::find(g->devices.begin(), g->devices.end(), n));
      g->luns.erase(std::remove_if(g->luns.begin(), g->luns.end(),
                                   [&](const MemberLun& l) { return l.device == n; }),
                    g->luns.end());
    }
  }
  // Removing members makes no new connections, so there is nothing to bind in that case.
  if (add) bindNewConnections(*a, before, &names);
  return SYMAPI_C_SUCCESS;
}

// Removes the bindings of the given devices on the ports that the group's views reach. The devices
// must have left the group beforehand, since a view that still holds them counts as presenting
// them, and the views must still exist, since the ports are taken from them. An empty device list
// is accepted and changes nothing.
int unbindViewPorts(State& s, const std::string& symmId, const std::string& group,
                    const std::vector<std::string>& devices, json* removed) {
  Array* a = s.findArray(symmId);
  if (!a) return SYMAPI_C_SYMMETRIX_NOT_FOUND;
  if (!validName(group)) return SYMAPI_C_INVALID_ARGUMENT;
  if (!findStorageGroup(*a, group)) return SYMAPI_C_STORGRP_NOT_FOUND;
  std::vector<std::string> names;
  for (const auto& dev : devices) {
    const Device* d = findDevice(*a, dev);
    if (!d) return SYMAPI_C_DEVICE_NOT_FOUND;
    names.push_back(d->name);
  }
  std::vector<PortGroupPort> ports;
  for (const auto& mv : a->maskingViews) {
    if (mv.storageGroup != group) continue;
    if (const PortGroup* pg = findPortGroup(*a, mv.portGroup))
      ports.insert(ports.end(), pg->ports.begin(), pg->ports.end());
  }
  // A binding another view still presents (the device in another of its
  // storage groups, shown through the same port) stays: the device is still
  // mapped there.
  const auto stillPresented = connections(*a, &names);
  for (const auto& n : names) {
    Device* d = findDevice(*a, n);
    // Matches director and port at whatever LUN. The predicate also writes the report;
    // std::remove_if calls it once per path, so each removed binding is listed once. `removed` may
    // be null when no report is wanted.
    auto onViewPort = [&](const DevicePath& p) {
      bool hit = std::any_of(ports.begin(), ports.end(), [&](const PortGroupPort& q) {
        return q.director == p.director && q.port == p.port;
      });
      hit = hit && !stillPresented.count(ConnectionKey{n, p.director, p.port});
      if (hit && removed)
        removed->push_back({{"device", n}, {"director", p.director}, {"port", p.port}, {"lun", p.lun}});
      return hit;
    };
    d->paths.erase(std::remove_if(d->paths.begin(), d->paths.end(), onViewPort), d->paths.end());
  }
  return SYMAPI_C_SUCCESS;
}

// Adds or removes ports after checking the whole list, by the same rules as storageGroupDevices.
// New ports bind the devices of each view that uses the group. Removing a port leaves the device
// paths as they are.
int portGroupPorts(State& s, const std::string& symmId, const std::string& group, bool add,
                   const std::vector<PortGroupPort>& ports) {
  Array* a = s.findArray(symmId);
  if (!a) return SYMAPI_C_SYMMETRIX_NOT_FOUND;
  if (!validName(group) || ports.empty()) return SYMAPI_C_INVALID_ARGUMENT;
  const PortGroup* pg = findPortGroup(*a, group);
  if (!pg) return SYMAPI_C_PORTGRP_NOT_FOUND;
  std::vector<PortGroupPort> list;
  auto same = [](const PortGroupPort& x, const PortGroupPort& y) {
    return x.director == y.director && x.port == y.port;
  };
  for (const auto& p : ports) {
    const FrontEndPort* fe = findPort(*a, p.director, p.port);
    if (!fe) return SYMAPI_C_PORT_NOT_FOUND;
    bool member = std::any_of(pg->ports.begin(), pg->ports.end(),
                              [&](const PortGroupPort& m) { return same(m, p); });
    bool listed = std::any_of(list.begin(), list.end(),
                              [&](const PortGroupPort& m) { return same(m, p); });
    if (add && (member || listed)) return SYMAPI_C_OBJECT_EXISTS;
    if (!add && (!member || listed)) return SYMAPI_C_PORTGRP_PORT_NOT_FOUND;
    // The director type comes from the array's own port record; the value in the caller's entry is
    // not used.
    list.push_back({p.director, p.port, fe->dirType});
  }
  // The snapshot covers the whole array, because a port group can serve several views and so touch
  // the devices of several storage groups.
  auto before = connections(*a);
  PortGroup* g = findNamedMutable(a->portGroups, group);
  for (const auto& p : list) {
    if (add) {
      g->ports.push_back(p);
    } else {
      g->ports.erase(std::remove_if(g->ports.begin(), g->ports.end(),
                                    [&](const PortGroupPort& m) { return same(m, p); }),
                     g->ports.end());
    }
  }
  if (add) bindNewConnections(*a, before);
  return SYMAPI_C_SUCCESS;
}

// Changes a group's own initiators after checking the whole list. WWNs are normalized first, so
// the same one written with and without colons counts as repeated. No paths are bound, because
// connections do not depend on initiators.
int initiatorGroupIds(State& s, const std::string& symmId, const std::string& group, bool add,
                      const std::vector<std::string>& wwns) {
  Array* a = s.findArray(symmId);
  if (!a) return SYMAPI_C_SYMMETRIX_NOT_FOUND;
  if (!validName(group) || wwns.empty()) return SYMAPI_C_INVALID_ARGUMENT;
  const InitiatorGroup* ig = findInitiatorGroup(*a, group);
  if (!ig) return SYMAPI_C_INITGRP_NOT_FOUND;
  std::vector<std::string> list;
  for (const auto& text : wwns) {
    std::string w = normalizeWwn(text);
    if (w.empty()) return SYMAPI_C_INVALID_ARGUMENT;
    bool listed = std::find(list.begin(), list.end(), w) != list.end();
    if (add) {
      // An initiator may be in one group at most, so an add looks through all groups of the array,
      // this one included. A removal looks at the named group alone and does not find initiators
      // held by its children.
      bool anywhere = false;
      for (const auto& other : a->initiatorGroups)
        anywhere = anywhere ||
                   std::find(other.initiators.begin(), other.initiators.end(), w) !=
                       other.initiators.end();
      if (anywhere || listed) return SYMAPI_C_OBJECT_EXISTS;
    } else {
      bool member = std::find(ig->initiators.begin(), ig->initiators.end(), w) !=
                    ig->initiators.end();
      if (!member || listed) return SYMAPI_C_INITGRP_ID_NOT_FOUND;
    }
    list.push_back(w);
  }
  InitiatorGroup* g = findNamedMutable(a->initiatorGroups, group);
  for (const auto& w : list) {
    if (add) g->initiators.push_back(w);
    else g->initiators.erase(std::find(g->initiators.begin(), g->initiators.end(), w));
  }
  return SYMAPI_C_SUCCESS;
}

// Needs a new view name and three existing groups; the groups are checked in the order storage,
// port, initiator, which decides the code when several are missing.
int viewCreate(State& s, const std::string& symmId, const std::string& view,
               const std::string& storageGroup, const std::string& portGroup,
               const std::string& initiatorGroup) {
  Array* a = s.findArray(symmId);
  if (!a) return SYMAPI_C_SYMMETRIX_NOT_FOUND;
  if (!validName(view) || !validName(storageGroup) || !validName(portGroup) ||
      !validName(initiatorGroup))
    return SYMAPI_C_INVALID_ARGUMENT;
  if (findMaskingView(*a, view)) return SYMAPI_C_OBJECT_EXISTS;
  if (!findStorageGroup(*a, storageGroup)) return SYMAPI_C_STORGRP_NOT_FOUND;
  if (!findPortGroup(*a, portGroup)) return SYMAPI_C_PORTGRP_NOT_FOUND;
  if (!findInitiatorGroup(*a, initiatorGroup)) return SYMAPI_C_INITGRP_NOT_FOUND;
  // Must be taken before the view is added. A device and port that another view already connects
  // are then in the snapshot, and no binding is made for them.
  auto before = connections(*a);
  a->maskingViews.push_back({view, storageGroup, portGroup, initiatorGroup});
  bindNewConnections(*a, before);
  return SYMAPI_C_SUCCESS;
}

// Completes the storage-group LUNs and device paths of an array that normalizeArray has already
// processed; member names are compared with canonical ones here. LUNs that were given are checked
// and kept, missing ones are assigned, and the views are bound at the end.
void seedPresentation(Array& a) {
  const std::string where = "array " + a.symmId;
  for (auto& sg : a.storageGroups) {
    std::set<std::string> given;
    for (auto& l : sg.luns) {
      std::string canon = canonicalDeviceName(l.device);
      if (canon.empty() || std::find(sg.devices.begin(), sg.devices.end(), canon) == sg.devices.end())
        throw std::invalid_argument(where + ": storage group " + sg.name + " gives a LUN to \"" +
                                    l.device + "\", which is not a member");
      // Tested on the canonical name, so "12a" and "0012A" count as two LUNs for one device.
      if (!given.insert(canon).second)
        throw std::invalid_argument(where + ": storage group " + sg.name + " gives device " +
                                    canon + " two LUNs");
      if (l.lun > kMaxLun)
        throw std::invalid_argument(where + ": storage group " + sg.name + " LUN " +
                                    std::to_string(l.lun) + " is above " + std::to_string(kMaxLun));
      l.device = canon;
    }
  }
  // Given LUNs are settled before missing ones are chosen, so an assigned LUN cannot take one
  // given further down the list. With members 00001 and 00002, LUN 0 given to 00002 and no views,
  // 00001 gets 1.
  for (auto& sg : a.storageGroups) {
    std::set<std::string> members;
    for (const auto& d : sg.devices) {
      if (!members.insert(d).second)
        throw std::invalid_argument(where + ": storage group " + sg.name + " holds device " + d +
                                    " twice");
      if (memberLun(sg, d)) continue;
      uint32_t lun = joinLun(a, sg, d);
      sg.luns.push_back({d, lun});
    }
    // Kept in member order.
    std::vector<MemberLun> ordered;
    // memberLun cannot return null here, because each member has a LUN by now. No entry is lost by
    // the reordering either, since each LUN belongs to exactly one member.
    for (const auto& d : sg.devices) ordered.push_back(*memberLun(sg, d));
    sg.luns = std::move(ordered);
  }
  // An empty snapshot makes every connection count as new; devices already bound to the port are
  // left alone.
  bindNewConnections(a, {});
}

// ---- Host visibility ------------------------------------------------------------

std::vector<std::string> localInitiators(const Host& host) {
  std::vector<std::string> out;
  auto add = [&](const std::string& w) {
    std::string n = normalizeWwn(w);
    if (!n.empty() && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  };
  for (const auto& hba : host.hbas) {
    if (hba.ports.empty()) add(hba.wwn);
    for (const auto& p : hba.ports) add(p);
  }
  return out;
}

// Lists the paths that at least one of the initiators can see. Initiators are normalized and
// repeated ones dropped; a malformed one throws before an array is examined. Rows come out ordered
// by array, device, director, port and LUN, the order of the map key.
std::vector<VisibleRow> visibleRows(const State& s, const std::vector<std::string>& initiators) {
  std::vector<std::string> ws;
  for (const auto& text : initiators) {
    std::string w = normalizeWwn(text);
    if (w.empty()) throw std::invalid_argument("\"" + text + "\" is not a WWN of 16 hex digits");
    if (std::find(ws.begin(), ws.end(), w) == ws.end()) ws.push_back(w);
  }
  using Key = std::tuple<std::string, std::string, uint32_t, uint32_t, uint32_t>;
  std::map<Key, VisibleRow> rows;
  // Adds an initiator to the row of a path and creates the row when needed. `via` is set on
  // creation and not changed later; bindings are examined before views, so a path found both ways
  // keeps "masking" or "open port".
  auto see = [&](const Array& a, const std::string& device, uint32_t director, uint32_t port,
                 uint32_t lun, const char* via, const std::string& w) {
    Key k{a.symmId, device, director, port, lun};
    auto it = rows.find(k);
    if (it == rows.end()) {
      VisibleRow r;
      r.symmId = a.symmId;
      r.device = device;
      r.director = director;
      r.port = port;
      r.lun = lun;
      r.via = via;
      it = rows.emplace(k, r).first;
    }
    auto& list = it->second.initiators;
    if (std::find(list.begin(), list.end(), w) == list.end()) list.push_back(w);
  };
  for (const auto& [id, a] : s.arrays) {
    // Bindings: masking on ports with device-level access control, logins on open DMX ports.
    for (const auto& d : a.devices) {
      for (const auto& p : d.paths) {
        const FrontEndPort* fe = findPort(a, p.director, p.port);
        // A port without a record counts as having no device-level access control.
        bool acl = fe && (fe->flags & SYMAPI_PORT_FLAG_ACL_DEVICE_LEVEL);
        for (const auto& w : ws) {
          if (acl) {
            for (const auto& m : a.masking)
              if (m.device == d.name && m.director == p.director && m.port == p.port &&
                  m.wwn == w)
                see(a, d.name, p.director, p.port, p.lun, "masking", w);
          } else if (!isVmax(a)) {
            // Without access control the port is open to whoever has logged in. This holds for
            // arrays that isVmax denies; on the others such a binding becomes visible through a
            // view. Repeated logins do no harm, since `see` lists an initiator once.
            for (const auto& l : a.loginHistory)
              if (l.director == p.director && l.port == p.port && l.wwn == w)
                see(a, d.name, p.director, p.port, p.lun, "open port", w);
          }
        }
      }
    }
    // Masking views.
    for (const auto& mv : a.maskingViews) {
      const StorageGroup* sg = findStorageGroup(a, mv.storageGroup);
      const PortGroup* pg = findPortGroup(a, mv.portGroup);
      const InitiatorGroup* ig = findInitiatorGroup(a, mv.initiatorGroup);
      if (!sg || !pg || !ig) continue;
      // Includes the initiators of child groups, so a view also serves hosts that are listed
      // further down the cascade.
      std::vector<std::string> members = initiatorsOf(a, *ig);
      for (const auto& w : ws) {
        if (std::find(members.begin(), members.end(), w) == members.end()) continue;
        for (const auto& dev : sg->devices) {
          const Device* d = findDevice(a, dev);
          if (!d) continue;
          for (const auto& p : pg->ports) {
            uint32_t lun = 0;
            bool bound = false;
            // The LUN of the device's first binding on the port wins over the one in the storage
            // group: bound at 7 with a group LUN of 2, the row shows 7. Without a binding the
            // group LUN is used, and 0 if none is recorded.
            for (const auto& dp : d->paths)
              if (!bound && dp.director == p.director && dp.port == p.port) {
                lun = dp.lun;
                bound = true;
              }
            if (!bound) {
              const MemberLun* l = memberLun(*sg, dev);
              lun = l ? l->lun : 0;
            }
            see(a, d->name, p.director, p.port, lun, "view", w);
          }
        }
      }
    }
  }
  std::vector<VisibleRow> out;
  for (auto& [k, r] : rows) out.push_back(std::move(r));
  return out;
}

// Answers for one path what visibleRows answers for all, without building rows. Both hold the same
// rules, so a change to one has to be made in the other. Malformed initiators throw even when the
// array or device is unknown; an empty list gives false.
bool pathVisible(const State& s, const std::string& symmId, const std::string& device,
                 uint32_t director, uint32_t port, uint32_t lun,
                 const std::vector<std::string>& initiators) {
  std::vector<std::string> ws;
  for (const auto& text : initiators) {
    std::string w = normalizeWwn(text);
    if (w.empty()) throw std::invalid_argument("\"" + text + "\" is not a WWN of 16 hex digits");
    if (std::find(ws.begin(), ws.end(), w) == ws.end()) ws.push_back(w);
  }
  const Array* a = s.findArray(symmId);
  const Device* d = a ? findDevice(*a, device) : nullptr;
  if (!d || ws.empty()) return false;
  // Bindings, as visibleRows finds them, on this path only.
  for (const auto& p : d->paths) {
    // The LUN has to match as well: a device bound to the port at another LUN is not visible on
    // this path.
    if (p.director != director || p.port != port || p.lun != lun) continue;
    const FrontEndPort* fe = findPort(*a, p.director, p.port);
    const bool acl = fe && (fe->flags & SYMAPI_PORT_FLAG_ACL_DEVICE_LEVEL);
    for (const auto& w : ws) {
      if (acl) {
        for (const auto& m : a->masking)
          if (m.device == d->name && m.director == p.director && m.port == p.port && m.wwn == w)
            return true;
      } else if (!isVmax(*a)) {
        for (const auto& l : a->loginHistory)
          if (l.director == p.director && l.port == p.port && l.wwn == w) return true;
      }
    }
  }
  // Masking views holding the device on this port.
  for (const auto& mv : a->maskingViews) {
    const StorageGroup* sg = findStorageGroup(*a, mv.storageGroup);
    const PortGroup* pg = findPortGroup(*a, mv.portGroup);
    const InitiatorGroup* ig = findInitiatorGroup(*a, mv.initiatorGroup);
    if (!sg || !pg || !ig) continue;
    const std::vector<std::string> members = initiatorsOf(*a, *ig);
    bool member = false;
    // One of the initiators in the view's group, or in its child groups, is enough.
    for (const auto& w : ws)
      member = member || std::find(members.begin(), members.end(), w) != members.end();
    if (!member) continue;
    for (const auto& dev : sg->devices) {
      if (canonicalDeviceName(dev) != d->name) continue;
      for (const auto& pp : pg->ports) {
        if (pp.director != director || pp.port != port) continue;
        uint32_t l = 0;
        bool bound = false;
        for (const auto& dp : d->paths)
          if (!bound && dp.director == pp.director && dp.port == pp.port) {
            l = dp.lun;
            bound = true;
          }
        if (!bound) {
          const MemberLun* ml = memberLun(*sg, dev);
          l = ml ? ml->lun : 0;
        }
        // The view shows the device at a single LUN per port, the one worked out above. If it
        // differs from the LUN asked for, the search goes on, because another view may match.
        if (l == lun) return true;
      }
    }
  }
  return false;
}

json toJson(const std::vector<VisibleRow>& rows) {
  // Starting from an explicit array makes an empty list print as [], where a default-constructed
  // value would be null.
  json out = json::array();
  for (const auto& r : rows)
    out.push_back({{"symmId", r.symmId},
                   {"device", r.device},
                   {"director", r.director},
                   {"port", r.port},
                   {"lun", r.lun},
                   {"via", r.via},
                   {"initiators", r.initiators}});
  return out;
}

// ---- Control operations on a store ----------------------------------------------

json visibleReport(const Store& store, const std::vector<std::string>& initiators) {
  State s = store.read();
  // An empty list stands for the host's own initiators, taken from the stored host entry.
  std::vector<std::string> ws = initiators.empty() ? localInitiators(s.host) : initiators;
  std::vector<VisibleRow> rows = visibleRows(s, ws);
  std::vector<std::string> normalized;
  // visibleRows has already thrown for malformed text, so each entry here is a normalized WWN.
  // Repeated ones stay in this list, though the rows treat them as one.
  for (const auto& w : ws) normalized.push_back(normalizeWwn(w));
  return {{"initiators", normalized}, {"rows", toJson(rows)}};
}

// An array without locks gives an empty list, an unknown array throws.
json locksReport(const Store& store, const std::string& symmId) {
  State s = store.read();
  const Array* a = s.findArray(symmId);
  if (!a) throw std::invalid_argument("no array " + symmId);
  json out = json::array();
  for (const auto& l : a->deviceLocks) out.push_back({{"device", l.device}, {"lockId", l.lockId}});
  return out;
}

// Removes a lock without asking for its id, unlike lockRelease. Only the named device is freed;
// others locked under the same id stay locked. An unknown array, an unknown device and a device
// that is not locked each throw with their own message.
void unlockDevice(Store& store, const std::string& symmId, const std::string& device) {
  store.update([&](State& s, std::vector<json>&) {
    Array* a = s.findArray(symmId);
    if (!a) throw std::invalid_argument("no array " + symmId);
    const Device* d = findDevice(*a, device);
    if (!d) throw std::invalid_argument("array " + symmId + " has no device \"" + device + "\"");
    auto& locks = a->deviceLocks;
    auto it = std::find_if(locks.begin(), locks.end(),
                           [&](const DeviceLock& l) { return l.device == d->name; });
    if (it == locks.end())
      throw std::invalid_argument("device " + d->name + " of array " + symmId + " is not locked");
    locks.erase(it);
  });
}

}  // namespace simarray
