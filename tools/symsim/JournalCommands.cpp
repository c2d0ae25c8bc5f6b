// journal: the calls the simulated library answered, one JSON line each.
#include <climits>
#include <iostream>

#include "Context.h"

namespace symsim {

void addJournalCommands(CLI::App& app, Context& ctx) {
  auto last = std::make_shared<std::string>();
  auto clear = std::make_shared<bool>(false);
  CLI::App* journal =
      app.add_subcommand("journal", "print (or clear) the call journal, one JSON line per call");
  journal->add_flag("--clear", *clear, "clear the journal instead");
  journal->add_option("--last", *last, "print only the last N calls")->type_name("N");
  collectExtras(journal);
  journal->callback([journal, last, clear, &ctx] {
    throwIfExtras(journal);
    size_t n = last->empty() ? 0 : static_cast<size_t>(parseNumber(*last, "--last", 1, INT_MAX));
    if (*clear) {
      ctx.controller().clearJournal();
      std::cout << "journal cleared\n";
      return;
    }
    for (const auto& line : ctx.controller().journal(n)) std::cout << line.dump() << "\n";
  });
}

}  // namespace symsim
