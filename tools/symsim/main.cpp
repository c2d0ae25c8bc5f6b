// symsim: command-line control of the simulated SAN.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "Context.h"
#include "DecimalNumber.h"
#include "UnknownOption.h"

namespace symsim {

void Context::requireDir() const {
  if (dir.empty()) throw UsageError("no state directory: give --dir DIR or set SYMSIM_DIR");
}

// Opens the store on first use and keeps it for later calls, so creates must be set before the
// first call; setting it afterwards has no effect. Seed and reset set it to pass the directory
// check below, while a command that leaves it false is refused when the directory does not exist.
simarray::Store& Context::store() {
  if (!store_) {
    requireDir();
    std::error_code ec;
    // With ec passed, a path that cannot be examined counts as no directory instead of throwing a
    // filesystem error.
    if (!creates && !std::filesystem::is_directory(dir, ec))
      throw std::runtime_error("no simulated SAN in " + dir + " (symsim seed FILE makes one)");
    store_ = std::make_unique<simarray::Store>(dir);
  }
  return *store_;
}

simarray::Controller& Context::controller() {
  if (!controller_) controller_ = std::make_unique<simarray::Controller>(store());
  return *controller_;
}

// Returns text as a number within min and max, both inclusive, or throws UsageError quoting the
// text as typed. With hex true, "0x1F" gives 31; a bare "0x" is too short for the prefix test and
// is handled as decimal.
long long parseNumber(const std::string& text, const std::string& what, long long min, long long max, bool hex) {
  const std::string bases = hex ? "decimal, or 0x and hexadecimal digits" : "decimal";
  std::string digits = text;
  const bool isHex = hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (isHex) digits = text.substr(2);
  // The digit check keeps strtoll from accepting a sign or space after the prefix, as in "0x-5".
  // Sixteen digits can still overflow: 0x8000000000000000 sets errno and is refused below.
  const bool valid = isHex ? digits.size() <= 16 && digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos
                           : omcli::normalizeDecimal(digits, min < 0);
  // strtoll sets errno on overflow but does not clear it on success, so an old value would reject
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = valid ? std::strtoll(digits.c_str(), &end, isHex ? 16 : 10) : 0;
  if (!valid || errno != 0 || !end || *end != '\0' || v < min || v > max)
    throw UsageError(what + " must be a number from " + std::to_string(min) + " to " + std::to_string(max) + " (" +
                     bases + "), not \"" + text + "\"");
  return v;
}

// Leftover words no longer fail the parse, so the command's callback runs and must check
// remaining() itself.
void collectExtras(CLI::App* cmd) { cmd->allow_extras(); }

void throwIfExtras(const CLI::App* cmd) {
  std::vector<std::string> extra = cmd->remaining();
  if (extra.empty()) return;
  const std::string path = omcli::commandPath(cmd);
  const std::string& first = extra.front();
  // A dash followed by digits alone is a negative number, not an option: "-5" is an unexpected
  // argument, while "--foo=3" is reported as unknown option '--foo'.
  if (first.size() >= 2 && first[0] == '-' && first.find_first_not_of("0123456789", 1) != std::string::npos)
    throw UsageError("unknown option '" + first.substr(0, first.find('=')) + "'", path + " --help lists its options");
  throw UsageError("unexpected argument '" + first + "'", path + " --help shows its arguments");
}

namespace {

// The program, its global options and every command group.
void defineCommandLine(CLI::App& app, Context& ctx) {
  app.description("Seeds, shows and changes the simulated SAN, injects faults and reads the call journal.");
  app.footer(
      "The state directory is --dir or SYMSIM_DIR. Numbers are decimal (010 is ten); set-pair's STATE and --flags\n"
      "also take 0x and hexadecimal digits. Device names (0ABC, 010) are the array's hexadecimal device numbers.\n"
      "Exit status: 0 done, 1 refused, 2 usage.");
  app.require_subcommand(1);
  app.add_option("--dir", ctx.dir, "the state directory of the simulated SAN")->type_name("DIR");
  addStateCommands(app, ctx);
  addShowCommands(app, ctx);
  addFaultCommands(app, ctx);
  addJournalCommands(app, ctx);
  addPresentationCommands(app, ctx);
  addCopyCommands(app, ctx);
}

int run(int argc, char** argv) {
  Context ctx;
  // Set before parsing, so that a --dir on the command line replaces it.
  ctx.dir = simarray::Store::dirFromEnvironment();
  CLI::App app{"", "symsim"};
  defineCommandLine(app, ctx);
  if (argc < 2) {
    std::cout << app.help();
    return 2;
  }
  try {
    app.parse(argc, argv);  // the chosen command runs in its callback
  } catch (const CLI::CallForHelp&) {
    // CallForHelp is itself a ParseError, so it has to be caught first or a help request would end
    // as a usage error.
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    const omcli::UnknownOption u = omcli::findUnknownOption(app, std::vector<std::string>(argv + 1, argv + argc));
    if (!u.name.empty()) throw UsageError("unknown option '" + u.name + "'", u.path + " --help lists its options");
    // A word that is not a command is left over on the program itself.
    std::vector<std::string> rest = app.remaining();
    if (app.get_subcommands().empty() && !rest.empty() && rest.front().rfind("-", 0) != 0)
      throw UsageError("unknown command \"" + rest.front() + "\"");
    throw UsageError(e.what());
  }
  return ctx.status;
}

}  // namespace
}  // namespace symsim

int main(int argc, char** argv) {
  try {
    return symsim::run(argc, argv);
  } catch (const symsim::UsageError& e) {
    std::cerr << "symsim: " << e.what() << " (" << e.help << ")\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "symsim: " << e.what() << "\n";
    return 1;
  }
}
