// pairs, terminate, set-pair and knob: the copy sessions of the simulated
// SAN, shown and changed behind the plug-in's back.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "Context.h"
#include "simarray/copy.h"

namespace symsim {

namespace {

// Lists, ends, forces and tunes the copy sessions of one array through four subcommands. The
// parser writes every argument as text into one CopyArgs, which the callbacks share through a
// shared_ptr, so it outlives the function that registers them. A callback first refuses surplus
// arguments, then turns texts into numbers, and only then opens the store through the context.
// Listing works on what the store reads; the three changing commands go through one helper that
// runs them inside the store's update, and print their confirmation after it returns.
struct CopyArgs {
  std::string array, device, source, target, state, flags, kind, name, value;
};

// Applies a change to the SAN under the store's lock.
void change(Context& ctx, const std::function<void(simarray::State&)>& fn) {
  // The second parameter of the update callback, a list of JSON values, is left untouched: fn gets
  // only the state, so nothing is added to that list by these commands.
  ctx.store().update([&](simarray::State& s, std::vector<nlohmann::json>&) { fn(s); });
}

// The longest result, "0xFFFFFFFF" with its terminator, takes 11 bytes, so the buffer of 16 cannot
// cut a 32-bit value short.
std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

}  // namespace

// A copy session's state with its name, as the library's states are named:
// "14 (Split)"; a number outside the kind's states is "(unknown)".
static std::string namedState(const std::string& kind, int32_t state) {
  // Both tables are indexed by the state number, so the order of the names is their meaning: 5 is
  // "Split" for a mirror, while a session reaches "Split" at 14 and reads 5 as "CreateInProg". A
  // name put in the middle would shift the ones after it.
  static const char* const kMirror[] = {"NeverEstablished", "SyncInProg",      "Synchronized",   "SplitInProg",
                                        "SyncPendingSplit", "Split",           "SplitNoIncremental",
                                        "RestoreInProg",    "Restored",        "SplitBeforeSync",
                                        "SplitBeforeRestore", "Invalid"};
  static const char* const kSession[] = {"NA",          "CopyInProg",      "Copied",      "CopyOnWrite",
                                         "Failed",      "CreateInProg",    "Created",     "CopyOnAccess",
                                         "Restored",    "TerminateInProg", "RestoreInProg", "Invalid",
                                         "Recreated",   "Precopy",         "Split"};
  // Only "mirror" picks the first table; every other kind is named from the session table.
  const bool mirror = kind == "mirror";
  const int32_t count = mirror ? int32_t(std::size(kMirror)) : int32_t(std::size(kSession));
  // The range is checked before the table is indexed, because set-pair accepts numbers that have
  // no name. State 12 of a mirror lies just past its 12 names and gives "12 (unknown)"; a negative
  // state does the same.
  const char* name = state >= 0 && state < count ? (mirror ? kMirror : kSession)[state] : "unknown";
  return std::to_string(state) + " (" + name + ")";
}

// The callbacks keep `ctx` by reference and run during the parse, so the context must live until
// the parse is over. Sharing one CopyArgs among the commands relies on one of them being used per
// run.
void addCopyCommands(CLI::App& app, Context& ctx) {
  auto a = std::make_shared<CopyArgs>();

  CLI::App* pairs = app.add_subcommand(
      "pairs", "list the copy sessions of an array (of one device): kind, state, flags, percent, polls left");
  pairs->add_option("ARRAY", a->array, "the array id")->required();
  pairs->add_option("DEVICE", a->device, "only the sessions of this device");
  auto asJson = std::make_shared<bool>(false);
  pairs->add_flag("--json", *asJson, "print the sessions as one JSON array");
  collectExtras(pairs);
  pairs->callback([pairs, a, asJson, &ctx] {
    throwIfExtras(pairs);
    nlohmann::json list = simarray::listPairs(ctx.store().read(), a->array, a->device);
    // JSON output returns before the readable texts, so "no copy sessions" never mixes into what a
    // script parses.
    if (*asJson) {
      std::cout << list.dump() << "\n";
      return;
    }
    if (list.empty()) std::cout << "no copy sessions\n";
    for (const auto& p : list) {
      std::cout << p["kind"].get<std::string>() << " " << p["source"].get<std::string>()
                << " -> " << p["target"].get<std::string>() << " state "
                << namedState(p["kind"].get<std::string>(), p["state"].get<int32_t>())
                << " flags " << hex(p["flags"].get<uint32_t>()) << " percent "
                << p["percent"].get<int32_t>() << " polls left " << p["pollsLeft"].get<int32_t>()
                << "\n";
    }
  });

  CLI::App* terminate = app.add_subcommand(
      "terminate", "end the session of any kind between SOURCE and TARGET behind the plug-in's back");
  terminate->add_option("ARRAY", a->array, "the array id")->required();
  terminate->add_option("SOURCE", a->source, "the source device")->required();
  terminate->add_option("TARGET", a->target, "the target device")->required();
  collectExtras(terminate);
  terminate->callback([terminate, a, &ctx] {
    throwIfExtras(terminate);
    // No kind is passed on, only the two devices, which is why the command's help speaks of a
    // session of any kind.
    change(ctx, [&](simarray::State& s) { simarray::terminatePair(s, a->array, a->source, a->target); });
    std::cout << "session " << a->source << " -> " << a->target << " ended\n";
  });

  CLI::App* setPair = app.add_subcommand(
      "set-pair", "put the pair SOURCE -> TARGET in STATE (any 32-bit value), creating it when needed");
  setPair->add_option("ARRAY", a->array, "the array id")->required();
  setPair->add_option("SOURCE", a->source, "the source (standard) device")->required();
  setPair->add_option("TARGET", a->target, "the target device")->required();
  setPair->add_option("STATE", a->state, "the pair state (decimal, or 0x and hexadecimal digits)")->required()->type_name("INT");
  setPair->add_option("--flags", a->flags, "the state flags, decimal or 0x hexadecimal (default: kept)")->type_name("F");
  setPair->add_option("--kind", a->kind, "mirror, clone, snap or vpsnap (default: the pair's)")
      ->type_name("KIND");
  collectExtras(setPair);
  setPair->callback([setPair, a, &ctx] {
    throwIfExtras(setPair);
    // The range spans the signed and the unsigned 32-bit numbers, so a bit pattern may be written
    // either way: 0xFFFFFFFF (4294967295) is within it, and so is -1. A long long holds both ends.
    long long state = parseNumber(a->state, "STATE", INT32_MIN, UINT32_MAX, true);
    // -1 stands for "not given". It lies outside the range --flags accepts, so an explicit 0 stays
    // distinct from keeping the pair's flags.
    long long flags = a->flags.empty() ? -1 : parseNumber(a->flags, "--flags", 0, UINT32_MAX, true);
    change(ctx, [&](simarray::State& s) {
      simarray::setPairState(s, a->array, a->source, a->target, state, flags, a->kind);
    });
    // The state is echoed as it was typed, so 0x5 is confirmed as "0x5", not as 5.
    std::cout << "pair " << a->source << " -> " << a->target << " in state " << a->state << "\n";
  });

  CLI::App* knob = app.add_subcommand(
      "knob", "set a knob of an array: copyPolls, restorePolls, bgSplitPolls, rdfaR1Step, rdfaR2Step, rdfaR2Stuck");
  knob->add_option("ARRAY", a->array, "the array id")->required();
  knob->add_option("NAME", a->name, "the knob")->required();
  knob->add_option("VALUE", a->value, "a number (0 or more); rdfaR2Stuck takes true or false too")
      ->required();
  collectExtras(knob);
  knob->callback([knob, a, &ctx] {
    throwIfExtras(knob);
    // The two words are turned into 1 and 0 first, since parseNumber would refuse them. Other text
    // must be a decimal number from 0 to INT_MAX; the hexadecimal form is not asked for here.
    long long value = a->value == "true" ? 1 : a->value == "false" ? 0
                                                : parseNumber(a->value, "VALUE", 0, INT_MAX);
    change(ctx, [&](simarray::State& s) { simarray::setKnob(s, a->array, a->name, value); });
    std::cout << "knob " << a->name << " of " << a->array << " set to " << a->value << "\n";
  });
}

}  // namespace symsim
