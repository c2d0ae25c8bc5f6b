// seed and reset: what the simulated SAN holds.
#include <filesystem>
#include <iostream>

#include "Context.h"

namespace symsim {

void addStateCommands(CLI::App& app, Context& ctx) {
  auto file = std::make_shared<std::string>();
  CLI::App* seed = app.add_subcommand("seed", "seed the simulated SAN from a scenario (JSON)");
  seed->add_option("FILE", *file, "the scenario file")->type_name("FILE");
  collectExtras(seed);
  seed->callback([seed, file, &ctx] {
    if (file->empty() || !seed->remaining().empty()) throw UsageError("seed takes one scenario file");
    ctx.requireDir();
    // A seed that fails makes and changes nothing: the scenario is read and
    // checked first, and where there is no SAN yet it is tried on an empty
    // one before the state directory is made.
    const simarray::Scenario scenario = simarray::readScenarioFile(*file);
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::path(ctx.dir) / "arrays", ec)) {
      simarray::State fresh;
      simarray::applyScenario(fresh, scenario);
    }
    ctx.creates = true;
    ctx.controller().seed(scenario);
    std::cout << "seeded " << ctx.store().read().arrays.size() << " array(s) from " << *file << "\n";
  });

  CLI::App* reset = app.add_subcommand("reset", "remove every array, the host, faults and the journal");
  collectExtras(reset);
  reset->callback([reset, &ctx] {
    if (!reset->remaining().empty()) throw UsageError("reset takes no arguments");
    ctx.creates = true;
    ctx.controller().reset();
    std::cout << "state reset\n";
  });
}

}  // namespace symsim
