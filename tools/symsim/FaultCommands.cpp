// fault and hold-lock: injected failures of the simulated library.
#include <climits>
#include <iostream>

#include "Context.h"

namespace symsim {

namespace {

// Adds, lists and clears injected faults, and makes coming session starts find the database
// locked, all through the context's controller. Options are held as text, where an empty string
// means "not given", so the defaults of simarray::Fault stand unless an option replaces them. The
// fault command doubles as the parent of list and clear, and its own callback has to tell the two
// uses apart.
struct FaultArgs {
  std::string function, code, skip, count, device;
  bool kill = false, killParent = false;
};

}  // namespace

void addFaultCommands(CLI::App& app, Context& ctx) {
  auto a = std::make_shared<FaultArgs>();
  CLI::App* fault = app.add_subcommand(
      "fault", "return CODE on calls of FUNCTION (after K calls, N times); or list or clear the faults");
  // FUNCTION and CODE are not marked required here, because "fault list" and "fault clear" come
  // without them; the callback checks for them instead.
  fault->add_option("FUNCTION", a->function, "a library function name, e.g. SymShow");
  fault->add_option("CODE", a->code, "the return code the calls get (decimal)")->type_name("INT");
  fault->add_option("--skip", a->skip, "let the first K matching calls pass (default 0)")->type_name("K");
  fault->add_option("--count", a->count, "fail N calls (default 1)")->type_name("N");
  fault->add_option("--device", a->device, "only calls naming this device")->type_name("DEV");
  fault->add_flag("--kill", a->kill,
                  "make the call, then kill the calling process (SIGKILL) instead of failing it");
  fault->add_flag("--kill-parent", a->killParent,
                  "make the call, then kill the calling process's parent (SIGKILL) and go on")
      ->excludes("--kill");
  // None or one: none is the form that adds a fault, and list and clear cannot be combined in one
  // call.
  fault->require_subcommand(0, 1);
  collectExtras(fault);

  CLI::App* list = fault->add_subcommand("list", "list the injected faults (JSON)");
  list->callback([&ctx] {
    nlohmann::json j = ctx.controller().faults();
    std::cout << j.dump(2) << "\n";
  });
  CLI::App* clear = fault->add_subcommand("clear", "remove every injected fault and the held lock");
  clear->callback([&ctx] {
    ctx.controller().clearFaults();
    std::cout << "faults cleared\n";
  });

  // Runs after list or clear (a subcommand's callback runs first); adds a
  // fault only when neither was given.
  fault->callback([fault, a, &ctx] {
    if (!fault->get_subcommands().empty()) return;
    throwIfExtras(fault);
    if (a->function.empty() || a->code.empty()) throw UsageError("fault needs a function name and a code");
    simarray::Fault f;
    f.function = a->function;
    // The code may be negative, since the minimum is below 0, and the range is that of a 32-bit
    // int, so the cast loses nothing.
    f.code = static_cast<int32_t>(parseNumber(a->code, "code", INT_MIN, INT_MAX));
    if (!a->skip.empty()) f.skip = static_cast<int32_t>(parseNumber(a->skip, "--skip", 0, INT_MAX));
    // The minimum is 1, unlike --skip, which takes 0: a count of 0 is refused as a usage error.
    if (!a->count.empty()) f.count = static_cast<int32_t>(parseNumber(a->count, "--count", 1, INT_MAX));
    f.device = a->device;
    f.kill = a->kill;
    f.killParent = a->killParent;
    ctx.controller().addFault(f);
    // The parser lets --kill and --kill-parent not stand together, so one branch fits. Neither
    // kill message shows the code, though CODE must still be given.
    if (f.kill) std::cout << "fault added: " << f.function << " kills its process\n";
    else if (f.killParent) std::cout << "fault added: " << f.function << " kills its process's parent\n";
    else std::cout << "fault added: " << f.function << " returns " << f.code << "\n";
  });

  auto attempts = std::make_shared<std::string>();
  CLI::App* hold = app.add_subcommand("hold-lock", "the next N session starts find the database locked");
  hold->add_option("N", *attempts, "the number of session starts")->type_name("INT");
  collectExtras(hold);
  hold->callback([hold, attempts, &ctx] {
    // Missing and surplus arguments are tested together, so both give the same usage error.
    if (attempts->empty() || !hold->remaining().empty())
      throw UsageError("hold-lock takes the number of attempts");
    ctx.controller().holdDbLock(static_cast<int>(parseNumber(*attempts, "attempts", 0, INT_MAX)));
    std::cout << "database lock held for " << *attempts << " attempt(s)\n";
  });
}

}  // namespace symsim
