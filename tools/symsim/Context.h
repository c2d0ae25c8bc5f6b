// What every symsim command shares: the state directory, the store and
// controller opened on it, and the exit status the command sets.
//
// Each group of commands lives in a source file of its own with a function
// that adds its subcommands to the program (addShowCommands and so on); the
// subcommand's callback does the work. main.cpp calls each of them once.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include <CLI/CLI.hpp>

#include "simarray/control.h"
#include "simarray/store.h"

namespace symsim {

// A bad command line: one line on standard error, exit status 2.
struct UsageError : std::runtime_error {
  explicit UsageError(const std::string& why, std::string where = "symsim --help lists the commands")
      : std::runtime_error(why), help(std::move(where)) {}
  std::string help;  // where the right usage is
};

class Context {
 public:
  std::string dir;       // --dir, or SYMSIM_DIR
  int status = 0;        // exit status of the command that ran
  bool creates = false;  // the command may make the state directory (seed, reset)

  // Throws the usage error for a missing --dir (and SYMSIM_DIR).
  void requireDir() const;

  // Opened on first use, so that --help needs no state directory. A
  // directory that is not there is refused unless the command creates.
  simarray::Store& store();
  simarray::Controller& controller();

 private:
  std::unique_ptr<simarray::Store> store_;
  std::unique_ptr<simarray::Controller> controller_;
};

// A number option or argument given as text: the whole text must be a
// decimal number, as snaphost reads them (leading zeros allowed, "010" is
// ten; a sign only when min is below 0), or with `hex` also 0x and
// hexadecimal digits (bit patterns: a pair's state and flags), within
// [min, max]; throws UsageError naming `what` and the bases it takes.
long long parseNumber(const std::string& text, const std::string& what, long long min, long long max,
                      bool hex = false);

// Makes unknown options and extra arguments of `cmd` an error of the form
// "unknown option 'X' (symsim CMD --help lists its options)" instead of the
// library's (checked by throwIfExtras).
void collectExtras(CLI::App* cmd);
void throwIfExtras(const CLI::App* cmd);

void addStateCommands(CLI::App& app, Context& ctx);    // seed, reset
void addShowCommands(CLI::App& app, Context& ctx);     // show
void addFaultCommands(CLI::App& app, Context& ctx);    // fault, hold-lock
void addJournalCommands(CLI::App& app, Context& ctx);  // journal
void addPresentationCommands(CLI::App& app, Context& ctx);  // visible, locks, unlock
void addCopyCommands(CLI::App& app, Context& ctx);     // pairs, terminate, set-pair, knob

}  // namespace symsim
