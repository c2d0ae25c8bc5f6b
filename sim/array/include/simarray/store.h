// Persistent state of the simulated SAN under one directory:
//   arrays/<symmId>.json   one versioned document per array
//   host.json              the host: HBAs, iSCSI names, devices of other storage
//   control.json           faults, the held-lock knob, host environment settings
//   state.log              the changes made since those documents were written,
//                          one line per transaction
//   journal.jsonl          one JSON line per library call
//   state.lock             flock guarding all of the above
//   symapi_db.lock         the emulated SYMAPI database lock (separate)
// A transaction appends one line to the log with only what it changed, under
// an exclusive lock; readers take a shared lock. A line counts only when it
// is whole, so a writer killed part way leaves the state as it was. Each
// process keeps the state it read and reads only the log lines added since;
// the log is folded into the documents (written atomically: temporary file,
// fsync, rename) when it has grown. Every process that points at the same
// directory sees the same SAN.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "simarray/model.h"

namespace simarray {

/** The state directory could not be read or written, or holds a document
 *  this version does not understand. */
class StateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/** Replaces the file at `path` with `text` atomically: writes a temporary
 *  file beside it and renames it into place, so a reader sees the old or the
 *  new whole text. `durable` adds an fsync before the rename (the SAN's
 *  documents); the control document changes on every call and needs only
 *  the rename's atomicity. Throws StateError, leaving no temporary file. */
void writeAtomically(const std::string& path, const std::string& text, bool durable = true);

/** When the parts of the SAN last changed, as numbers from one counter of
 *  this process that only grows: a reader keeps `now` of its last look and
 *  later asks which parts carry a larger number. */
struct SanChanges {
  uint64_t now = 0;       ///< the counter's value at this look
  uint64_t reloaded = 0;  ///< the whole state was read anew (anything may have changed)
  uint64_t host = 0;      ///< the host changed
  /** Per array id: the array was added, replaced or removed. */
  std::map<std::string, uint64_t> arrays;
  /** Per array id and field name (as in the array's JSON form): the field changed. */
  std::map<std::string, std::map<std::string, uint64_t>> fields;
};

class Store {
 public:
  /** Uses `dir`, creating it when needed. Throws StateError for an empty path. */
  explicit Store(std::string dir);

  const std::string& dir() const { return dir_; }
  std::string dbLockPath() const { return dir_ + "/symapi_db.lock"; }

  /** Runs `fn` on the whole state under the exclusive lock and writes back
   *  every document it changed, then appends `journal` lines `fn` queued.
   *  If `fn` throws, nothing is written. */
  void update(const std::function<void(State&, std::vector<nlohmann::json>& journal)>& fn);

  /** As update, for callers that change only the control state (faults,
   *  counters) and the journal: arrays and host are not written back, so
   *  changes `fn` makes to them are dropped. */
  void updateControl(const std::function<void(State&, std::vector<nlohmann::json>& journal)>& fn);

  /** A consistent copy of the state, read under the shared lock. */
  State read() const;

  /** Runs `fn` on the current state under the shared lock, without copying
   *  it; `fn` keeps no reference to it. The number handed with it changes
   *  whenever the arrays or the host change (not for the control state), so
   *  a caller may keep what it derived from the state until it changes. */
  void view(const std::function<void(const State&, uint64_t sanStamp)>& fn) const;

  /** As view, with when each part of the SAN last changed. */
  void viewChanges(const std::function<void(const State&, const SanChanges&)>& fn) const;

  /** Journal lines in order (at most `limit` newest when non-zero). */
  std::vector<nlohmann::json> readJournal(size_t limit = 0) const;
  void clearJournal();

  /** Removes every array, the host, faults and the journal. */
  void reset();

  /** Directory named by SYMSIM_DIR, or empty when it is not set. */
  static std::string dirFromEnvironment();

 private:
  void transact(const std::function<void(State&, std::vector<nlohmann::json>&)>& fn,
                bool sanChanged);

  std::string dir_;
};

}  // namespace simarray
