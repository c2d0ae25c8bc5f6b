/*
 * Turns a scenario written in JSON into changes of the simulated SAN, and lets a controller look
 * at that SAN and steer it. A file goes through readScenarioFile to parseScenario, which checks
 * the keys against reference documents, converts the parts and normalizes them into a Scenario;
 * seed then hands it to applyScenario inside one store update. The controller keeps no SAN state
 * in these methods: they read it with store_.read() and change it in a function passed to
 * store_.update(). Bad input is reported as std::invalid_argument, with parser and conversion
 * exceptions translated into it.
 */
#include "simarray/control.h"

#include "simarray/copy.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "simarray/presentation.h"

namespace simarray {
namespace {

using nlohmann::json;

// A file of exactly this size is still accepted: readScenarioFile asks for one byte more and
// refuses only when that extra byte arrives.
constexpr std::streamsize kMaxScenarioBytes = 16 * 1024 * 1024;

// The parser's message without its "[json.exception.parse_error.N] " prefix
// ("parse error at line L, column C: ..."), cut short: it may quote the text.
std::string parseErrorText(const json::parse_error& e) {
  std::string msg = e.what();
  const size_t p = msg.find("] ");
  if (msg.rfind("[json.exception.", 0) == 0 && p != std::string::npos) msg.erase(0, p + 2);
  constexpr size_t kMaxMessage = 200;
  if (msg.size() > kMaxMessage) msg = msg.substr(0, kMaxMessage) + "...";
  return msg;
}

// Builds on the device's own JSON and adds what the rest of the array says about it. The group
// keys appear only for a grouped device, while the four lists are present even when empty.
json deviceView(const Array& a, const Device& d) {
  json j = d;
  const GroupMember* member = nullptr;
  if (const DeviceGroup* g = findDeviceGroupOf(a, d.name, &member)) {
    j["deviceGroup"] = g->name;
    j["logicalName"] = member ? member->logicalName : "";
  }
  json bcv = json::array(), snap = json::array(), mask = json::array(), sgs = json::array();
  for (const auto& p : a.bcvPairs)
    if (p.standard == d.name || p.bcv == d.name) bcv.push_back(p);
  for (const auto& p : a.snapPairs)
    if (p.source == d.name || p.target == d.name) snap.push_back(p);
  for (const auto& m : a.masking)
    if (m.device == d.name) mask.push_back(m);
  for (const auto& sg : a.storageGroups)
    for (const auto& n : sg.devices)
      if (n == d.name) sgs.push_back(sg.name);
  j["bcvPairs"] = bcv;
  j["snapPairs"] = snap;
  j["masking"] = mask;
  j["storageGroups"] = sgs;
  return j;
}

// Reference documents with one element in every list, against which the
// keys of a scenario are checked so that a misspelt key is an error rather
// than a silently missing part.
json arrayReference() {
  // checkKeys compares list elements with the first element of the reference list and skips a list
  // whose reference is empty. A list left empty here would therefore let misspelt keys inside its
  // elements through.
  Array a;
  Device d;
  d.paths.emplace_back();
  a.devices.push_back(d);
  a.savePools.emplace_back();
  a.bcvPairs.emplace_back();
  a.snapPairs.emplace_back();
  DeviceGroup g;
  g.members.emplace_back();
  a.deviceGroups.push_back(g);
  a.ports.emplace_back();
  a.masking.emplace_back();
  a.loginHistory.emplace_back();
  StorageGroup sg;
  sg.devices.emplace_back();
  sg.luns.emplace_back();
  a.storageGroups.push_back(sg);
  PortGroup pg;
  pg.ports.emplace_back();
  a.portGroups.push_back(pg);
  InitiatorGroup ig;
  ig.initiators.emplace_back();
  ig.childGroups.emplace_back();
  a.initiatorGroups.push_back(ig);
  a.maskingViews.emplace_back();
  a.deviceLocks.emplace_back();
  return a;
}

// Follows the same rule as arrayReference: each list gets one element so that the keys below it
// can be checked.
json hostReference() {
  Host h;
  HostHba hba;
  hba.ports.emplace_back();
  h.hbas.push_back(hba);
  h.iscsiNames.emplace_back();
  h.otherDevices.emplace_back();
  return h;
}

// Keys starting with "_" are comments.
void checkKeys(const json& input, const json& reference, const std::string& path) {
  // Descends only where input and reference have the same shape. A value of the wrong type is
  // passed over here and left to the conversion in parseScenario. The path grows on the way down,
  // giving for example "scenario.arrays[0].devices[2]" in the message.
  if (input.is_object() && reference.is_object()) {
    for (auto it = input.begin(); it != input.end(); ++it) {
      // The whole value under such a key is skipped, so a comment may hold any JSON.
      if (!it.key().empty() && it.key()[0] == '_') continue;
      auto ref = reference.find(it.key());
      if (ref == reference.end())
        throw std::invalid_argument("scenario: unknown key \"" + it.key() + "\" in " + path);
      checkKeys(it.value(), *ref, path + "." + it.key());
    }
  } else if (input.is_array() && reference.is_array() && !reference.empty()) {
    for (size_t i = 0; i < input.size(); ++i)
      checkKeys(input[i], reference[0], path + "[" + std::to_string(i) + "]");
  }
}

json scenarioReference() {
  // Only the keys and the nesting matter here, not the values. json::array is spelled out because
  // a bare brace list may be taken for something other than a one-element list.
  return {{"mode", "replace"},
          {"arrays", json::array({arrayReference()})},
          {"host", hostReference()},
          {"faults", json::array({json(Fault())})},
          {"dbLockHeldAttempts", 0}};
}

}  // namespace

// The list is built on the first call and lives until the program ends, so the reference may be
// kept. A function must be named here before checkFault accepts a fault for it.
const std::vector<std::string>& symapiFunctionNames() {
  static const std::vector<std::string> names = {
      "SymInitV", "SymExit", "SymHostEnvGet", "SymHostEnvSet", "SymDiscover", "SymSync",
      "SymHostDeviceScan", "SymDirPortShow", "SymSanPortsShow", "SymExtHostHbaGet",
      "SymDevMaskHbaGet", "SymDirPdevList", "SymDevShow", "SymDevMaskSessionStart",
      "SymDevMaskSessionEnd", "SymDevMaskAccessAdd", "SymDevMaskAccessRemove",
      "SymDevMaskLoginHistoryGet", "SymStringDevmaskLoghistRecFlags", "SymLdevListBcvControl",
      "SymDevListBcvControl", "SymDevLockAcquire", "SymDevLockRelease",
      "SymConfigChangeSessionStart", "SymConfigChangeSessionEnd", "SymConfigChangeDeviceCreate",
      "SymDevList", "SymDevFilterList", "SymBcvQuery", "SymInquiry", "SymInquiryAll",
      "SymConfigChangeControl", "SymConfigChangeDeviceMap", "SymConfigChangeDeviceUnmap",
      "SymShow", "SymDevControl", "SymDgCreate", "SymLdevAdd", "SymBcvDgAssociate",
      "SymVdevDgAssociate", "SymLdevRemove", "SymBcvDgDisassociate", "SymVdevDgDisassociate",
      "SymDevMaskAccessGet", "SymErrorSymbol", "SymPerror", "SymLdevRename", "SymDevMaskControl",
      "SymRemoteBcvDgAssociate", "SymRemoteBcvDgDisassociate", "SymLdevListRdfControl",
      "SymDgShow", "SymStringBcvAction", "SymStorGrpCreate", "SymStorGrpDelete",
      "SymStorGrpDevAdd", "SymStorGrpDevRemove", "SymStorGrpGet", "SymPortGrpCreate",
      "SymPortGrpDelete", "SymPortGrpPortAdd", "SymPortGrpPortRemove", "SymPortGrpGet",
      "SymInitGrpCreate", "SymInitGrpDelete", "SymInitGrpIdAdd", "SymInitGrpIdRemove",
      "SymInitGrpGet", "SymInitGrpDevGet", "SymDevMaskViewCreate", "SymDevMaskViewDelete",
      "SymDevMaskViewGet", "SymApiVersion"};
  return names;
}

bool isSymapiFunctionName(const std::string& name) {
  for (const auto& n : symapiFunctionNames())
    if (n == name) return true;
  return false;
}

// Checks a fault and rewrites its device to the canonical name in place, which is why it needs a
// fault it may change. An empty device passes and stays empty. The smallest valid numbers are skip
// 0 and count 1.
static void checkFault(Fault& f) {
  if (!isSymapiFunctionName(f.function))
    throw std::invalid_argument("fault: \"" + f.function + "\" is not a SYMAPI function name");
  if (f.skip < 0 || f.count < 1)
    throw std::invalid_argument("fault: skip must be 0 or more and count 1 or more");
  if (!f.device.empty()) {
    std::string c = canonicalDeviceName(f.device);
    if (c.empty()) throw std::invalid_argument("fault: \"" + f.device + "\" is not a device name");
    f.device = c;
  }
}

// Works in three steps: check the keys, convert the parts, then normalize and cross-check them. It
// touches no State, so a refused scenario has changed nothing yet.
Scenario parseScenario(const json& scenario) {
  if (!scenario.is_object()) throw std::invalid_argument("scenario must be a JSON object");
  Scenario sc;
  checkKeys(scenario, scenarioReference(), "scenario");
  try {
    std::string mode = "replace";
    if (scenario.contains("mode")) mode = scenario.at("mode").get<std::string>();
    if (mode != "replace" && mode != "merge")
      throw std::invalid_argument("scenario mode must be \"replace\" or \"merge\"");
    sc.merge = mode == "merge";
    if (scenario.contains("arrays")) {
      if (!scenario.at("arrays").is_array())
        throw std::invalid_argument("scenario \"arrays\" must be a list");
      for (const auto& a : scenario.at("arrays")) {
        if (!a.is_object()) throw std::invalid_argument("each array must be a JSON object");
        sc.arrays.push_back(a.get<Array>());
      }
    }
    if (scenario.contains("host")) {
      sc.host = scenario.at("host").get<Host>();
      sc.hasHost = true;
    }
    if (scenario.contains("faults")) sc.faults = scenario.at("faults").get<std::vector<Fault>>();
    if (scenario.contains("dbLockHeldAttempts"))
      sc.dbLockHeldAttempts = scenario.at("dbLockHeldAttempts").get<int>();
  } catch (const json::exception& e) {
    throw std::invalid_argument(std::string("scenario is malformed: ") + e.what());
  }
  // Duplicates are looked for after normalizeArray, on the symmId that applyScenario will use as
  // the map key. Without this check the later array would silently replace the earlier one.
  std::set<std::string> ids;
  for (auto& a : sc.arrays) {
    normalizeArray(a);
    seedPresentation(a);
    if (!ids.insert(a.symmId).second)
      throw std::invalid_argument("array " + a.symmId + " is defined twice");
  }
  if (sc.hasHost) normalizeHost(sc.host);
  for (auto& f : sc.faults) checkFault(f);
  // -1 passes as well: applyScenario takes a negative number to mean that the stored count stays
  // as it is.
  if (sc.dbLockHeldAttempts < -1) throw std::invalid_argument("dbLockHeldAttempts must be 0 or more");
  return sc;
}

Scenario readScenarioFile(const std::string& path) {
  // Only a regular file is read: a directory reads as nothing and a FIFO
  // would block.
  std::error_code ec;
  const auto type = std::filesystem::status(path, ec).type();
  if (type == std::filesystem::file_type::directory)
    throw std::invalid_argument("scenario file '" + path + "' is a directory");
  // When the status call itself failed, this test is passed over and the failed open below gives
  // the reason.
  if (!ec && type != std::filesystem::file_type::regular)
    throw std::invalid_argument("scenario file '" + path + "' is not a regular file");
  // Cleared so that an error left by some earlier call is not reported as the reason. The stream
  // need not set errno, hence the fallback to the status error.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int why = errno != 0 ? errno : (ec ? ec.value() : 0);
    throw std::invalid_argument("cannot read scenario file '" + path + "'" +
                                (why != 0 ? std::string(": ") + std::strerror(why) : std::string()));
  }
  // One byte larger than the limit, so that a file that is too long can be told from one that just
  // fits without asking for its size.
  std::string text(static_cast<size_t>(kMaxScenarioBytes) + 1, '\0');
  in.read(&text[0], kMaxScenarioBytes + 1);
  if (in.gcount() > kMaxScenarioBytes)
    throw std::invalid_argument("scenario file '" + path + "' is too large");
  // A file shorter than the buffer ends the read early, and gcount() still gives the bytes that
  // arrived. The unused rest must go, or the parser would meet the zero bytes after the document.
  text.resize(static_cast<size_t>(in.gcount()));
  json j;
  try {
    j = json::parse(text);
  } catch (const json::parse_error& e) {
    throw std::invalid_argument("scenario file '" + path + "' is not valid JSON: " + parseErrorText(e));
  }
  // What is wrong inside is said with the file it is in.
  try {
    return parseScenario(j);
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument("scenario file '" + path + "': " + e.what());
  }
}

// In replace mode the arrays and the host are dropped first; in merge mode an array with the same
// symmId is replaced whole and the others stay. The checks run on the combined SAN, so an
// exception comes after s has already been changed.
void applyScenario(State& s, const Scenario& sc) {
  if (!sc.merge) {
    s.arrays.clear();
    s.host = Host();
  }
  for (const auto& a : sc.arrays) s.arrays[a.symmId] = a;
  if (sc.hasHost) s.host = sc.host;
  // Each host device name stands for one path to one device.
  std::set<std::string> pdevs;
  // The set spans all arrays and the host, so a merged array can also clash with one that was
  // there before.
  auto claim = [&](const std::string& pdev, const std::string& where) {
    if (!pdevs.insert(pdev).second)
      throw std::invalid_argument("host device " + pdev + " is used twice (again at " + where + ")");
  };
  for (const auto& [id, a] : s.arrays)
    for (const auto& d : a.devices)
      for (const auto& p : d.paths)
        if (!p.pdev.empty()) claim(p.pdev, "array " + id + " device " + d.name);
  for (const auto& o : s.host.otherDevices) claim(o.pdev, "the host's other devices");
  // Device groups are unique across the SAN; remote members name other arrays.
  normalizeGroups(s);
  // Faults are appended to those already stored, in both modes.
  for (const auto& f : sc.faults) s.control.faults.push_back(f);
  if (sc.dbLockHeldAttempts >= 0) s.control.dbLockHeldAttempts = sc.dbLockHeldAttempts;
}

void Controller::seed(const Scenario& scenario) {
  store_.update([&](State& s, std::vector<json>&) { applyScenario(s, scenario); });
}

// An empty symmId gives a summary of the SAN, and an empty item gives the whole array. Otherwise
// the item is tried as a device, device group, storage group, port group, initiator group and
// masking view, in that order; the first match wins and hides a later one of the same name.
json Controller::show(const std::string& symmId, const std::string& item) const {
  State s = store_.read();
  if (symmId.empty()) {
    json arrays = json::array();
    for (const auto& [id, a] : s.arrays) {
      arrays.push_back({{"symmId", id},
                        {"model", a.model},
                        {"microcode", a.microcode},
                        {"devices", a.devices.size()},
                        {"deviceGroups", a.deviceGroups.size()},
                        {"maskingViews", a.maskingViews.size()}});
    }
    return {{"dir", store_.dir()}, {"arrays", arrays}, {"host", s.host}, {"control", s.control}};
  }
  const Array* a = s.findArray(symmId);
  if (!a) throw std::invalid_argument("no array " + symmId);
  if (item.empty()) return *a;
  if (const Device* d = findDevice(*a, item)) return deviceView(*a, *d);
  for (const auto& g : a->deviceGroups)
    if (g.name == item) return {{"deviceGroup", g}};
  if (const auto* g = findStorageGroup(*a, item)) return {{"storageGroup", *g}};
  if (const auto* g = findPortGroup(*a, item)) return {{"portGroup", *g}};
  if (const auto* g = findInitiatorGroup(*a, item)) return {{"initiatorGroup", *g}};
  if (const auto* g = findMaskingView(*a, item)) return {{"maskingView", *g}};
  throw std::invalid_argument("array " + symmId + " has no device, group or view \"" + item + "\"");
}

// Works on a copy because checkFault may rewrite the device name, and checks it before the update
// so that a bad fault never reaches the store.
void Controller::addFault(const Fault& fault) {
  Fault f = fault;
  checkFault(f);
  store_.update([&](State& s, std::vector<json>&) { s.control.faults.push_back(f); });
}

// Also sets the held lock attempts back to 0, so one call removes both kinds of injected trouble.
void Controller::clearFaults() {
  store_.update([&](State& s, std::vector<json>&) {
    s.control.faults.clear();
    s.control.dbLockHeldAttempts = 0;
  });
}

std::vector<Fault> Controller::faults() const { return store_.read().control.faults; }

// Replaces the stored count rather than adding to it; 0 ends the hold.
void Controller::holdDbLock(int attempts) {
  if (attempts < 0) throw std::invalid_argument("lock attempts must be 0 or more");
  store_.update([&](State& s, std::vector<json>&) { s.control.dbLockHeldAttempts = attempts; });
}

}  // namespace simarray
