// journal: the calls the simulated library answered, one JSON line each.
#include <climits>
#include <iostream>
#include <vector>

#include "Context.h"

namespace symsim {

// Prints the call journal, all of it or a part, or clears it, or prints just the last call's
// number. All numbers are parsed before anything else, so a bad one stops even --clear. Clearing
// comes first, then --seq, then the filtered listing, and each of the first two returns early.
void addJournalCommands(CLI::App& app, Context& ctx) {
  auto last = std::make_shared<std::string>();
  auto since = std::make_shared<std::string>();
  auto clear = std::make_shared<bool>(false);
  auto seq = std::make_shared<bool>(false);
  CLI::App* journal =
      app.add_subcommand("journal", "print (or clear) the call journal, one JSON line per call");
  journal->add_flag("--clear", *clear,
                    "clear the journal instead (the host's device nodes are kept)");
  journal->add_option("--last", *last, "print only the last N calls")->type_name("N");
  journal->add_option("--since", *since, "print only the calls numbered after SEQ")
      ->type_name("SEQ");
  journal->add_flag("--seq", *seq, "print the number of the last call (0: none) instead");
  collectExtras(journal);
  journal->callback([journal, last, since, clear, seq, &ctx] {
    throwIfExtras(journal);
    // 0 means no limit; it cannot be typed, as --last starts at 1.
    size_t n = last->empty() ? 0 : static_cast<size_t>(parseNumber(*last, "--last", 1, INT_MAX));
    const long long after = since->empty() ? -1 : parseNumber(*since, "--since", 0, LLONG_MAX);
    if (*clear) {
      ctx.controller().clearJournal();
      std::cout << "journal cleared\n";
      return;
    }
    // With --since the journal is fetched without a limit, because --last then counts the calls
    // left after filtering.
    std::vector<nlohmann::json> lines = ctx.controller().journal(after < 0 ? n : 0);
    auto seqOf = [](const nlohmann::json& line) -> unsigned long long {
      // A line without an unsigned "seq" counts as 0, so --since always drops it.
      auto s = line.find("seq");
      return s != line.end() && s->is_number_unsigned() ? s->get<unsigned long long>() : 0;
    };
    if (*seq) {
      std::cout << (lines.empty() ? 0 : seqOf(lines.back())) << "\n";
      return;
    }
    if (after >= 0) {
      std::vector<nlohmann::json> kept;
      for (auto& line : lines)
        if (seqOf(line) > static_cast<unsigned long long>(after)) kept.push_back(std::move(line));
      // With calls 1 to 10, "--since 4 --last 3" keeps 5 to 10 and then erases the front, leaving
      // 8, 9 and 10.
      if (n && kept.size() > n) kept.erase(kept.begin(), kept.end() - static_cast<long>(n));
      lines = std::move(kept);
    }
    for (const auto& line : lines) std::cout << line.dump() << "\n";
  });
}

}  // namespace symsim
