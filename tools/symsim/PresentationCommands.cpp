// visible, locks and unlock: what the host's initiators see of the simulated
// arrays, and the device locks of an array.
#include <iomanip>
#include <iostream>
#include <memory>
#include <vector>

#include "Context.h"
#include "simarray/presentation.h"

namespace symsim {

namespace {

// Reports on which paths initiators see devices, shows the device locks of an array and drops one
// of them. The reports are built by the simarray library from the context's store and arrive as
// JSON; only the visible paths also have a table form, printed here. Each callback checks its
// arguments before it touches the store, so a usage error needs no state directory.
void printRows(std::ostream& out, const nlohmann::json& report) {
  const auto& rows = report["rows"];
  // An empty table would not say who was asked about, so the initiators of the report are named
  // instead.
  if (rows.empty()) {
    out << "no device is visible to";
    for (const auto& w : report["initiators"]) out << " " << w.get<std::string>();
    out << "\n";
    return;
  }
  // setw holds for the next item only, so each column sets its own width; the widths here and in
  // the row loop must stay equal for the columns to line up.
  out << std::left << std::setw(14) << "ARRAY" << std::setw(8) << "DEVICE" << std::setw(6) << "DIR"
      << std::setw(6) << "PORT" << std::setw(6) << "LUN" << std::setw(11) << "VIA"
      << "INITIATORS\n";
  for (const auto& r : rows) {
    std::string initiators;
    for (const auto& w : r["initiators"])
      initiators += (initiators.empty() ? "" : ",") + w.get<std::string>();
    // The initiators come last and without a width, as their comma-joined list can be of any
    // length.
    out << std::left << std::setw(14) << r["symmId"].get<std::string>() << std::setw(8)
        << r["device"].get<std::string>() << std::setw(6) << r["director"].get<uint32_t>()
        << std::setw(6) << r["port"].get<uint32_t>() << std::setw(6) << r["lun"].get<uint32_t>()
        << std::setw(11) << r["via"].get<std::string>() << initiators << "\n";
  }
}

struct VisibleArgs {
  std::vector<std::string> wwns;
  bool json = false;
};

}  // namespace

void addPresentationCommands(CLI::App& app, Context& ctx) {
  auto v = std::make_shared<VisibleArgs>();
  CLI::App* visible = app.add_subcommand(
      "visible", "the paths on which initiators see devices (default: the host's HBA ports)");
  visible->add_option("WWN", v->wwns, "initiator WWNs")->type_name("WWN");
  visible->add_flag("--json", v->json, "print the rows as JSON");
  collectExtras(visible);
  visible->callback([visible, v, &ctx] {
    throwIfExtras(visible);
    // An empty list of WWNs is passed on as it is and stands for the host's own HBA ports.
    nlohmann::json report = simarray::visibleReport(ctx.store(), v->wwns);
    if (v->json) std::cout << report.dump(2) << "\n";
    else printRows(std::cout, report);
  });

  auto array = std::make_shared<std::string>();
  CLI::App* locks = app.add_subcommand("locks", "the device locks of an array (JSON)");
  locks->add_option("ARRAY", *array, "the array id")->type_name("ID");
  collectExtras(locks);
  locks->callback([locks, array, &ctx] {
    // The array id is not marked required at the parser, so a missing one is caught here, with the
    // same message as a surplus one.
    if (array->empty() || !locks->remaining().empty()) throw UsageError("locks takes an array id");
    std::cout << simarray::locksReport(ctx.store(), *array).dump(2) << "\n";
  });

  // `first` is the array id and `second` the device name, both filled by the parser before the
  // callback runs.
  auto target = std::make_shared<std::pair<std::string, std::string>>();
  CLI::App* unlock = app.add_subcommand("unlock", "drop the lock of one device, whatever its id");
  unlock->add_option("ARRAY", target->first, "the array id")->type_name("ID");
  unlock->add_option("DEVICE", target->second, "the device name")->type_name("DEV");
  collectExtras(unlock);
  unlock->callback([unlock, target, &ctx] {
    if (target->first.empty() || target->second.empty() || !unlock->remaining().empty())
      throw UsageError("unlock takes an array id and a device name");
    simarray::unlockDevice(ctx.store(), target->first, target->second);
    // The device is confirmed under its canonical name, which may differ from the text typed.
    std::cout << "unlocked device " << simarray::canonicalDeviceName(target->second) << " of "
              << target->first << "\n";
  });
}

}  // namespace symsim
