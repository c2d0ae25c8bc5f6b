/*
 * Looks up, converts and validates the parts of a simulated array's state. Text forms are reduced
 * to one spelling: device names become five uppercase hex digits, WWNs lowercase hex without
 * separators. The finders then compare plain strings, so they depend on normalizeArray having
 * rewritten the stored names first; findDevice also converts the name it is given. normalizeArray
 * and normalizeHost work in place and throw std::invalid_argument at the first broken rule, which
 * can leave the object partly rewritten. The finders return pointers into the array's own lists,
 * or null.
 */
#include "simarray/model.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace simarray {

// The pointer refers to the entry held in the state, so a change made through it changes the state
// itself. An unknown id gives null and adds no entry, which operator[] on the map would do.
Array* State::findArray(const std::string& symmId) {
  auto it = arrays.find(symmId);
  return it == arrays.end() ? nullptr : &it->second;
}

const Array* State::findArray(const std::string& symmId) const {
  auto it = arrays.find(symmId);
  return it == arrays.end() ? nullptr : &it->second;
}

// Reads 1 to 8 hex digits in either case, without a prefix. Eight digits fill 32 bits exactly, so
// the value cannot overflow before the range test: "0000012a" gives 0x12A, while "100000" is one
// above the 20-bit limit and is refused. On failure `number` keeps its old value.
bool parseDeviceNumber(const std::string& text, uint32_t& number) {
  if (text.empty() || text.size() > 8) return false;
  uint32_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  if (value > 0xFFFFF) return false;
  number = value;
  return true;
}

// The mask keeps the result at five digits: 0x12A gives "0012A". A number above 0xFFFFF would turn
// into the name of another device, 0x100001 into "00001", so the range has to be tested before the
// call.
std::string canonicalDeviceName(uint32_t number) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%05X", number & 0xFFFFFu);
  return buf;
}

// An empty result means the text is not a device number; it cannot be mistaken for a name, which
// has five characters.
std::string canonicalDeviceName(const std::string& text) {
  uint32_t n = 0;
  if (!parseDeviceNumber(text, n)) return std::string();
  return canonicalDeviceName(n);
}

// Two lowercase digits per byte, high half first: the bytes 0x0A 0xF1 give "0af1".
std::string hexText(const uint8_t* bytes, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0xF];
  }
  return out;
}

// Builds 32 hex digits: 8 fixed, 12 from the array id, 2 fixed, and 10 that spell the five name
// characters as ASCII codes, so "0012A" ends the WWN with "3030313241". Both resize calls pad with
// '0' or cut, which keeps the total length constant for ids and names of other lengths.
std::string deviceWwn(const std::string& symmId, const std::string& canonicalName) {
  std::string id;
  for (char c : symmId) id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  id.resize(12, '0');
  std::string name = canonicalName;
  name.resize(5, '0');
  return "60000970" + id + "53" +
         hexText(reinterpret_cast<const uint8_t*>(name.data()), name.size());
}

// Colons and dashes are skipped wherever they stand, and exactly two digits per byte must remain:
// with size 2, "0a:1B" gives 0x0A 0x1B and "0a1" fails. `out` is written after the last test, so a
// refused text leaves it untouched.
bool parseWwn(const std::string& text, uint8_t* out, size_t size) {
  std::string digits;
  for (char c : text) {
    if (c == ':' || c == '-') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (digits.size() != size * 2) return false;
  for (size_t i = 0; i < size; ++i) {
    out[i] = static_cast<uint8_t>(std::stoul(digits.substr(i * 2, 2), nullptr, 16));
  }
  return true;
}

// Parsing and printing again removes separators and upper case: with bytes = 2, "0A-1B" becomes
// "0a1b". Malformed text gives an empty string, which the callers test for.
std::string normalizeWwn(const std::string& text, size_t bytes) {
  std::vector<uint8_t> raw(bytes);
  if (!parseWwn(text, raw.data(), bytes)) return std::string();
  return hexText(raw.data(), bytes);
}

// The name is converted before the search, so "12a" finds device "0012A". Stored names are
// compared as they stand and must be canonical already.
const Device* findDevice(const Array& array, const std::string& name) {
  std::string canon = canonicalDeviceName(name);
  if (canon.empty()) return nullptr;
  for (const auto& d : array.devices)
    if (d.name == canon) return &d;
  return nullptr;
}

// Searches without marking the list, then marks only the device found.
Device* findDevice(Array& array, const std::string& name) {
  // The cast selects the const overload; without it this function would call itself without end.
  const Device* d = findDevice(static_cast<const Array&>(array), name);
  if (!d) return nullptr;
  return &array.devices[static_cast<size_t>(d - array.devices.vec().data())];
}

const FrontEndPort* findPort(const Array& array, uint32_t director, uint32_t port) {
  for (const auto& p : array.ports)
    if (p.director == director && p.port == port) return &p;
  return nullptr;
}

// An empty member symmId means the array being searched. The first matching group wins, and
// `canonicalName` is compared without conversion. `member` may be null; otherwise it is set in
// both outcomes, to null when no group holds the device.
const DeviceGroup* findDeviceGroupOf(const Array& array, const std::string& canonicalName,
                                     const GroupMember** member) {
  for (const auto& g : array.deviceGroups) {
    for (const auto& m : g.members) {
      if (m.device == canonicalName && (m.symmId.empty() || m.symmId == array.symmId)) {
        if (member) *member = &m;
        return &g;
      }
    }
  }
  if (member) *member = nullptr;
  return nullptr;
}

// Names are compared exactly, case included. Stopping at the first match is enough because
// checkUniqueNames refuses lists with a repeated name.
template <typename T>
static const T* findNamed(const TrackedVector<T>& items, const std::string& name) {
  for (const auto& i : items)
    if (i.name == name) return &i;
  return nullptr;
}

const StorageGroup* findStorageGroup(const Array& a, const std::string& n) {
  return findNamed(a.storageGroups, n);
}
const PortGroup* findPortGroup(const Array& a, const std::string& n) {
  return findNamed(a.portGroups, n);
}
const InitiatorGroup* findInitiatorGroup(const Array& a, const std::string& n) {
  return findNamed(a.initiatorGroups, n);
}
const MaskingView* findMaskingView(const Array& a, const std::string& n) {
  return findNamed(a.maskingViews, n);
}

// Walks depth first and keeps the order of first appearance: a group holding w1 with a child
// holding w1 and w2 yields w1, w2. `seenGroups` also covers a child reached through two parents,
// which is expanded once. A child name that matches no group is passed over.
static void collectInitiators(const Array& array, const InitiatorGroup& group,
                              std::set<std::string>& seenGroups, std::vector<std::string>& out) {
  if (!seenGroups.insert(group.name).second) return;  // cascades may not loop
  for (const auto& w : group.initiators) {
    bool known = false;
    for (const auto& o : out) known = known || o == w;
    if (!known) out.push_back(w);
  }
  for (const auto& child : group.childGroups) {
    if (const InitiatorGroup* c = findInitiatorGroup(array, child))
      collectInitiators(array, *c, seenGroups, out);
  }
}

std::vector<std::string> initiatorsOf(const Array& array, const InitiatorGroup& group) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  collectInitiators(array, group, seen, out);
  return out;
}

// ---- Validation -------------------------------------------------------------

static std::string canonOrThrow(const std::string& what, const std::string& name) {
  std::string canon = canonicalDeviceName(name);
  if (canon.empty())
    throw std::invalid_argument(what + ": \"" + name + "\" is not a device name (1 to 5 hex digits)");
  return canon;
}

// An empty WWN fails here as well, so fields that may stay empty are tested by the caller before
// the call.
static std::string wwnOrThrow(const std::string& what, const std::string& wwn) {
  std::string norm = normalizeWwn(wwn);
  if (norm.empty())
    throw std::invalid_argument(what + ": \"" + wwn + "\" is not a WWN of 16 hex digits");
  return norm;
}

// The length is tested before the duplicate check, so an over-long name is reported as such and is
// not repeated in the message.
template <typename T>
static void checkUniqueNames(const std::string& what, const TrackedVector<T>& items) {
  std::set<std::string> names;
  for (const auto& i : items) {
    if (i.name.empty() || i.name.size() >= 64)
      throw std::invalid_argument(what + " name must have 1 to 63 characters");
    if (!names.insert(i.name).second)
      throw std::invalid_argument(what + " \"" + i.name + "\" is defined twice");
  }
}

// Order matters: the device loop comes first because the records after it are checked against the
// names it collects. The array id is checked before that, since derived device WWNs contain it.
void normalizeArray(Array& a) {
  if (a.symmId.size() != 12)
    throw std::invalid_argument("array id \"" + a.symmId + "\" must have 12 characters");
  for (char c : a.symmId)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      throw std::invalid_argument("array id \"" + a.symmId + "\" must be alphanumeric");
  if (a.model.size() >= 32 || a.microcode.size() >= 32)
    throw std::invalid_argument("array " + a.symmId + ": model and microcode texts are limited to 31 characters");
  const std::string where = "array " + a.symmId;

  std::set<std::string> devNames;
  for (auto& d : a.devices) {
    // The name is converted before the duplicate test, so "12a" and "0012A" count as the same
    // device, and before deviceWwn, which encodes the canonical form.
    d.name = canonOrThrow(where + " device", d.name);
    if (!devNames.insert(d.name).second)
      throw std::invalid_argument(where + ": device " + d.name + " is defined twice");
    if (d.wwn.empty()) {
      d.wwn = deviceWwn(a.symmId, d.name);
    } else {
      std::string w = normalizeWwn(d.wwn, 16);
      if (w.empty())
        throw std::invalid_argument(where + ": device " + d.name + " WWN must have 32 hex digits");
      d.wwn = w;
    }
    if (d.label.size() > kMaxDeviceLabel)
      throw std::invalid_argument(where + ": device " + d.name + " label is too long");
    for (const auto& p : d.paths)
      if (p.pdev.size() >= 64)
        throw std::invalid_argument(where + ": device " + d.name + " host device name is too long");
    // The head is converted but not looked up; `devNames` still lacks the devices that follow in
    // the list.
    if (d.meta.present && !d.meta.headDevice.empty())
      d.meta.headDevice = canonOrThrow(where + " meta head", d.meta.headDevice);
    if (d.srdf.present) {
      if (d.srdf.remoteSymmId.size() >= 16)
        throw std::invalid_argument(where + ": device " + d.name + " remote array id is too long");
      // The partner belongs to the array named by remoteSymmId, so it is converted without a
      // search among this array's devices.
      d.srdf.remoteDevice = canonOrThrow(where + " SRDF partner", d.srdf.remoteDevice);
    }
  }
  // Rewrites the referenced name in place, then requires that the device exists. It may run only
  // after the device loop, when `devNames` is complete.
  auto known = [&](const std::string& what, std::string& name) {
    name = canonOrThrow(where + " " + what, name);
    if (!devNames.count(name))
      throw std::invalid_argument(where + ": " + what + " names unknown device " + name);
  };
  for (auto& p : a.bcvPairs) {
    known("BCV pair", p.standard);
    known("BCV pair", p.bcv);
  }
  for (auto& p : a.snapPairs) {
    known("snap pair", p.source);
    known("snap pair", p.target);
  }
  checkUniqueNames(where + " device group", a.deviceGroups);
  // One set spans the groups of the array, so a local device listed twice is refused whether the
  // second entry is in the same group or in another.
  std::set<std::string> grouped;
  for (auto& g : a.deviceGroups) {
    for (auto& m : g.members) {
      if (!m.symmId.empty() && m.symmId != a.symmId) {
        // A remote member lies on another array; checked once all arrays are known.
        m.device = canonOrThrow(where + " device group " + g.name, m.device);
        continue;
      }
      // A member that spells out this array's own id is stored like one without an id, so local
      // members have a single form.
      m.symmId.clear();
      known("device group " + g.name, m.device);
      if (!grouped.insert(m.device).second)
        throw std::invalid_argument(where + ": device " + m.device + " is in more than one device group");
      if (m.logicalName.size() >= 64)
        throw std::invalid_argument(where + ": logical name is too long");
    }
  }
  for (auto& m : a.masking) {
    known("masking record", m.device);
    m.wwn = wwnOrThrow(where + " masking record", m.wwn);
  }
  for (auto& l : a.loginHistory) l.wwn = wwnOrThrow(where + " login entry", l.wwn);
  for (auto& p : a.ports) {
    // A port may go without a WWN and then keeps the empty text; masking and login entries must
    // have one.
    if (!p.wwn.empty()) p.wwn = wwnOrThrow(where + " port", p.wwn);
    if (p.ident.size() >= 32) throw std::invalid_argument(where + ": port ident is too long");
  }
  checkUniqueNames(where + " storage group", a.storageGroups);
  for (auto& sg : a.storageGroups)
    for (auto& d : sg.devices) known("storage group " + sg.name, d);
  checkUniqueNames(where + " port group", a.portGroups);
  checkUniqueNames(where + " initiator group", a.initiatorGroups);
  // Child groups must exist, but a cycle among them is accepted here; collectInitiators ends it
  // when it expands the groups.
  for (auto& ig : a.initiatorGroups) {
    for (auto& w : ig.initiators) w = wwnOrThrow(where + " initiator group " + ig.name, w);
    for (auto& c : ig.childGroups)
      if (!findInitiatorGroup(a, c))
        throw std::invalid_argument(where + ": initiator group " + ig.name + " names unknown child group " + c);
  }
  checkUniqueNames(where + " masking view", a.maskingViews);
  for (auto& mv : a.maskingViews) {
    if (!findStorageGroup(a, mv.storageGroup) || !findPortGroup(a, mv.portGroup) ||
        !findInitiatorGroup(a, mv.initiatorGroup))
      throw std::invalid_argument(where + ": masking view " + mv.name + " names an unknown group");
  }
  for (auto& l : a.deviceLocks) known("device lock", l.device);
  // The pool list ends up containing DEFAULT_POOL. It goes to the front when missing, so a list
  // with P1 becomes DEFAULT_POOL, P1; when present it keeps its place.
  bool hasDefault = false;
  for (const auto& p : a.savePools) hasDefault = hasDefault || p == "DEFAULT_POOL";
  if (!hasDefault) a.savePools.insert(a.savePools.begin(), "DEFAULT_POOL");
}

// The WWN of an HBA may be empty only when noData is set; a WWN that is given must be well formed
// in either case.
void normalizeHost(Host& h) {
  for (auto& hba : h.hbas) {
    if (!hba.noData || !hba.wwn.empty()) hba.wwn = wwnOrThrow("host HBA", hba.wwn);
    for (auto& p : hba.ports) p = wwnOrThrow("host HBA port", p);
  }
  for (const auto& d : h.otherDevices)
    if (d.pdev.empty() || d.pdev.size() >= 64)
      throw std::invalid_argument("host device name must have 1 to 63 characters");
  for (const auto& n : h.iscsiNames)
    if (n.size() >= 64) throw std::invalid_argument("host iSCSI name is too long");
  // The id is checked before it is used in the messages that follow. Accepted characters are '!'
  // to '~', so blanks, control characters and non-ASCII bytes are refused.
  std::set<std::string> esxIds;
  for (auto& e : h.esxServers) {
    if (e.id.empty() || e.id.size() >= 64 ||
        std::any_of(e.id.begin(), e.id.end(), [](char c) { return c <= ' ' || c > '~'; }))
      throw std::invalid_argument("ESX server id must have 1 to 63 printable characters without blanks");
    if (!esxIds.insert(e.id).second) throw std::invalid_argument("ESX server " + e.id + " is given twice");
    e.initiator = wwnOrThrow("ESX server " + e.id + " initiator", e.initiator);
  }
}

}  // namespace simarray
