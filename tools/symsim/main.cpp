// symsim: command-line control of the simulated SAN.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "simarray/control.h"
#include "simarray/store.h"

namespace {

const char* kUsage =
    "usage: symsim [--dir DIR] COMMAND ...\n"
    "  seed FILE                       seed the simulated SAN from a scenario (JSON)\n"
    "  show [ARRAY [DEVICE|GROUP]]     print state as JSON\n"
    "  fault FUNCTION CODE [--skip K] [--count N] [--device DEV]\n"
    "                                  return CODE on calls of FUNCTION (after K calls, N times)\n"
    "  fault list | fault clear        list or remove the injected faults\n"
    "  hold-lock N                     the next N session starts find the database locked\n"
    "  journal [--clear] [--last N]    print (or clear) the call journal, one JSON line per call\n"
    "  reset                           remove every array, the host, faults and the journal\n"
    "The state directory is --dir or SYMSIM_DIR.\n";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

long long parseInt(const std::string& text, const std::string& what, long long min, long long max) {
  if (text.empty()) throw UsageError(what + " must be a number");
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || !end || *end != '\0' || v < min || v > max)
    throw UsageError(what + " must be a number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not \"" + text + "\"");
  return v;
}

int run(std::vector<std::string> args) {
  std::string dir = simarray::Store::dirFromEnvironment();
  if (args.size() >= 2 && args[0] == "--dir") {
    dir = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::cout << kUsage;
    return args.empty() ? 2 : 0;
  }
  if (dir.empty()) throw UsageError("no state directory: give --dir DIR or set SYMSIM_DIR");
  simarray::Store store(dir);
  simarray::Controller ctl(store);
  const std::string cmd = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());

  if (cmd == "seed") {
    if (rest.size() != 1) throw UsageError("seed takes one scenario file");
    ctl.seedFile(rest[0]);
    std::cout << "seeded " << store.read().arrays.size() << " array(s) from " << rest[0] << "\n";
    return 0;
  }
  if (cmd == "show") {
    if (rest.size() > 2) throw UsageError("show takes at most an array and a device or group");
    std::cout << ctl.show(rest.size() > 0 ? rest[0] : "", rest.size() > 1 ? rest[1] : "").dump(2)
              << "\n";
    return 0;
  }
  if (cmd == "fault") {
    if (rest.size() == 1 && rest[0] == "list") {
      nlohmann::json j = ctl.faults();
      std::cout << j.dump(2) << "\n";
      return 0;
    }
    if (rest.size() == 1 && rest[0] == "clear") {
      ctl.clearFaults();
      std::cout << "faults cleared\n";
      return 0;
    }
    if (rest.size() < 2) throw UsageError("fault needs a function name and a code");
    simarray::Fault f;
    f.function = rest[0];
    f.code = static_cast<int32_t>(parseInt(rest[1], "code", INT_MIN, INT_MAX));
    for (size_t i = 2; i < rest.size(); i += 2) {
      if (i + 1 >= rest.size()) throw UsageError("option " + rest[i] + " needs a value");
      if (rest[i] == "--skip") f.skip = static_cast<int32_t>(parseInt(rest[i + 1], "--skip", 0, INT_MAX));
      else if (rest[i] == "--count") f.count = static_cast<int32_t>(parseInt(rest[i + 1], "--count", 1, INT_MAX));
      else if (rest[i] == "--device") f.device = rest[i + 1];
      else throw UsageError("unknown fault option " + rest[i]);
    }
    ctl.addFault(f);
    std::cout << "fault added: " << f.function << " returns " << f.code << "\n";
    return 0;
  }
  if (cmd == "hold-lock") {
    if (rest.size() != 1) throw UsageError("hold-lock takes the number of attempts");
    ctl.holdDbLock(static_cast<int>(parseInt(rest[0], "attempts", 0, INT_MAX)));
    std::cout << "database lock held for " << rest[0] << " attempt(s)\n";
    return 0;
  }
  if (cmd == "journal") {
    size_t last = 0;
    bool clear = false;
    for (size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == "--clear") clear = true;
      else if (rest[i] == "--last" && i + 1 < rest.size())
        last = static_cast<size_t>(parseInt(rest[++i], "--last", 1, INT_MAX));
      else throw UsageError("unknown journal option " + rest[i]);
    }
    if (clear) {
      ctl.clearJournal();
      std::cout << "journal cleared\n";
      return 0;
    }
    for (const auto& line : ctl.journal(last)) std::cout << line.dump() << "\n";
    return 0;
  }
  if (cmd == "reset") {
    if (!rest.empty()) throw UsageError("reset takes no arguments");
    ctl.reset();
    std::cout << "state reset\n";
    return 0;
  }
  throw UsageError("unknown command \"" + cmd + "\"");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    std::cerr << "symsim: " << e.what() << "\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "symsim: " << e.what() << "\n";
    return 1;
  }
}
