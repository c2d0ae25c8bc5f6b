// show: the state of the simulated SAN, an array or one of its devices,
// groups or views. An array is shown as a summary, one line per device,
// pair, group and view; --json (and the other forms) print the documents.
#include <cstdio>
#include <iostream>
#include <sstream>

#include "Context.h"

namespace symsim {

namespace {

// Prints the simulated state either as the JSON document the controller returns or, for a single
// array, as a summary with one line per object. For the summary the document is converted back to
// a simarray::Array, and printArray walks its lists, leaving each device to printDevice. Small
// helpers turn bit patterns into hexadecimal and put "-" where a value or list is empty, so that a
// label is not left without a value.
std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}

// `text` turns one item into a std::string; a plain character pointer would not do, since it is
// added to a literal. The separator depends on `out` being non-empty, so an item with empty text
// at the front would leave no trace; passing orDash as `text` avoids that by giving "-".
template <typename T, typename F>
std::string joined(const std::vector<T>& items, F text, const char* none = "-") {
  if (items.empty()) return none;
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + text(item);
  return out;
}

std::string orDash(const std::string& s) { return s.empty() ? "-" : s; }

// A path reads "director:port lun N", followed by the pdev when there is one: director 1, port 0,
// LUN 5 gives "1:0 lun 5". The meta and SRDF parts appear only for a device that has them.
void printDevice(std::ostream& out, const simarray::Device& d) {
  out << "device " << d.name << "  config " << d.config << "  status " << d.status << "  cylinders "
      << d.cylinders << "  wwn " << orDash(d.wwn) << "  paths "
      << joined(d.paths, [](const simarray::DevicePath& p) {
           return std::to_string(p.director) + ":" + std::to_string(p.port) + " lun " +
                  std::to_string(p.lun) + (p.pdev.empty() ? "" : " " + p.pdev);
         });
  // A head tells how many members it has, a member names its head, so either line leads to the
  // rest of the meta device.
  if (d.meta.present)
    out << "  meta " << (d.meta.head ? "head of " + std::to_string(d.meta.members) : "member of " + d.meta.headDevice);
  // Type 0 is shown as R1 and any other as R2; mode 5 is shown as async and any other as sync.
  if (d.srdf.present)
    out << "  srdf " << (d.srdf.type == 0 ? "R1" : "R2") << (d.srdf.mode == 5 ? " async" : " sync") << " with "
        << d.srdf.remoteSymmId << ":" << d.srdf.remoteDevice << " group " << d.srdf.raGroup << " state "
        << hex(d.srdf.pairState);
  out << "\n";
}

// The whole value is compared, not single bits, so a type of 0x110 is "other" rather than a snap
// or a vp-snap.
const char* snapType(uint32_t type) {
  switch (type) {
    case 0: return "clone";
    case 0x10: return "snap";
    case 0x100: return "vp-snap";
    default: return "other";
  }
}

// The readable summary of one array.
void printArray(std::ostream& out, const simarray::Array& a) {
  // Only a vcm state of 0 reads as enabled; another is shown by its number, for example "state 2".
  out << "array " << a.symmId << "  model " << a.model << "  microcode " << a.microcode << "  vcm "
      << (a.vcmState == 0 ? "enabled" : "state " + std::to_string(a.vcmState)) << "\n";
  for (const auto& d : a.devices) printDevice(out, d);
  // States are plain decimal numbers here, while the flags, being bits, are in hexadecimal.
  for (const auto& p : a.bcvPairs)
    out << "bcv-pair " << p.standard << " -> " << p.bcv << "  state " << p.state << "  flags " << hex(p.flags)
        << "  percent " << p.percent << "\n";
  for (const auto& p : a.snapPairs)
    out << "snap-pair " << p.source << " -> " << p.target << "  type " << snapType(p.type) << "  state "
        << p.state << "  percent " << p.percent << "  pool " << orDash(p.pool) << "\n";
  for (const auto& g : a.deviceGroups)
    out << "device-group " << g.name << "  type " << g.type << "  members "
        << joined(g.members, [](const simarray::GroupMember& m) {
             return m.device + " " + m.kind + (m.logicalName.empty() ? "" : " " + m.logicalName);
           })
        << "\n";
  for (const auto& g : a.storageGroups)
    out << "storage-group " << g.name << "  devices " << joined(g.devices, orDash) << "\n";
  for (const auto& g : a.portGroups)
    out << "port-group " << g.name << "  ports "
        << joined(g.ports, [](const simarray::PortGroupPort& p) {
             return std::to_string(p.director) + ":" + std::to_string(p.port);
           })
        << "\n";
  for (const auto& g : a.initiatorGroups) {
    out << "initiator-group " << g.name << "  initiators " << joined(g.initiators, orDash);
    // Child groups are left out when there are none, whereas an empty list of initiators still
    // shows as "-".
    if (!g.childGroups.empty()) out << "  groups " << joined(g.childGroups, orDash);
    out << "\n";
  }
  for (const auto& v : a.maskingViews)
    out << "masking-view " << v.name << "  storage-group " << v.storageGroup << "  port-group " << v.portGroup
        << "  initiator-group " << v.initiatorGroup << "\n";
}

struct ShowArgs {
  std::string array, item;
  bool json = false;
};

}  // namespace

void addShowCommands(CLI::App& app, Context& ctx) {
  auto a = std::make_shared<ShowArgs>();
  CLI::App* show = app.add_subcommand(
      "show",
      "print state: without ARRAY every array, the host and the control state (JSON); with ARRAY a "
      "summary of its devices, pairs, groups and views, one line each; with ITEM that device, group "
      "or view (JSON)");
  show->add_option("ARRAY", a->array, "an array id");
  show->add_option("ITEM", a->item, "a device, device group, storage, port or initiator group, or view");
  show->add_flag("--json", a->json, "print the array as its JSON document");
  collectExtras(show);
  show->callback([show, a, &ctx] {
    if (!show->remaining().empty()) throw UsageError("show takes at most an array and a device or group");
    // An argument not given is passed as an empty string: with both empty the document covers
    // every array, the host and the control state.
    nlohmann::json doc = ctx.controller().show(a->array, a->item);
    // The summary needs the document of one whole array, the only form that is converted to
    // simarray::Array. So "show A" prints the summary, while "show", "show A ITEM" and "show A
    // --json" print JSON.
    if (a->json || a->array.empty() || !a->item.empty())
      std::cout << doc.dump(2) << "\n";
    else
      printArray(std::cout, doc.get<simarray::Array>());
  });
}

}  // namespace symsim
