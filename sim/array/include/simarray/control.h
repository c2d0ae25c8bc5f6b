// Control operations on the simulated SAN: seeding from a scenario, showing
// state, faults, the held database lock and the call journal. Used by the
// exported control API of the simulated library and by the symsim tool.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "simarray/model.h"
#include "simarray/store.h"

namespace simarray {

/** Names of the 73 library functions, in the order the plug-in binds them. */
const std::vector<std::string>& symapiFunctionNames();
bool isSymapiFunctionName(const std::string& name);

/** A scenario document read and checked on its own, before any state is
 *  touched: {"mode": "replace"|"merge", "arrays": [Array...], "host": Host,
 *  "faults": [Fault...], "dbLockHeldAttempts": N}. */
struct Scenario {
  bool merge = false;
  std::vector<Array> arrays;  // normalized
  bool hasHost = false;
  Host host;
  std::vector<Fault> faults;
  int dbLockHeldAttempts = -1;  // -1: left as it is
};

/** Checks a scenario document. Throws std::invalid_argument for a bad one. */
Scenario parseScenario(const nlohmann::json& scenario);

/** Reads a scenario file (bounded size) and checks it. Throws
 *  std::invalid_argument for a file that cannot be read, is too large, is
 *  not JSON (the message names line and column) or is a bad scenario. */
Scenario readScenarioFile(const std::string& path);

/** Seeds `s` from `scenario`: "replace" drops every array and the host
 *  first; "merge" replaces only the arrays named (and the host when given).
 *  Checks what depends on the whole SAN (host device names, device groups);
 *  throws std::invalid_argument then, with `s` changed part way. */
void applyScenario(State& s, const Scenario& scenario);

class Controller {
 public:
  explicit Controller(Store& store) : store_(store) {}

  /** Seeds from a scenario document or a checked scenario (applyScenario in
   *  one transaction). Throws std::invalid_argument for a bad scenario;
   *  nothing is changed then. */
  void seed(const nlohmann::json& scenario) { seed(parseScenario(scenario)); }
  void seed(const Scenario& scenario);
  /** Reads and seeds a scenario file (readScenarioFile). */
  void seedFile(const std::string& path) { seed(readScenarioFile(path)); }

  /** No array: a summary of every array, the host and the control state.
   *  An array: its whole document. An array and an item: the device of that
   *  name (with what refers to it) or the group or view of that name.
   *  Throws std::invalid_argument for an unknown array or item. */
  nlohmann::json show(const std::string& symmId = std::string(),
                      const std::string& item = std::string()) const;

  /** Adds a fault; throws std::invalid_argument for an unknown function or bad numbers. */
  void addFault(const Fault& fault);
  void clearFaults();
  std::vector<Fault> faults() const;

  /** The next `attempts` SymInitV calls find the database locked by another user. */
  void holdDbLock(int attempts);

  std::vector<nlohmann::json> journal(size_t limit = 0) const { return store_.readJournal(limit); }
  void clearJournal() { store_.clearJournal(); }
  void reset() { store_.reset(); }

 private:
  Store& store_;
};

}  // namespace simarray
