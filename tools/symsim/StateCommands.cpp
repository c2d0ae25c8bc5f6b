// seed and reset: what the simulated SAN holds.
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
    ctx.creates = true;
    ctx.controller().seedFile(*file);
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
