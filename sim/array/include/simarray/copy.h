// Copy sessions of the simulated SAN: mirror (BCV) pairs, clone, snap and VP
// snap sessions under pair control, their progress per observation, SRDF/A
// cycles, device groups and the candidate filter. The simulated library and
// the symsim tool both apply these rules to a simarray::State.
//
// Codes are the SYMAPI return codes of platform/symapi (0 success).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "simarray/model.h"

namespace simarray {

/** Session kinds of the snap family (SnapPair::type). */
constexpr uint32_t kCloneSession = 0;
constexpr uint32_t kSnapSession = 0x10;
constexpr uint32_t kVpSnapSession = 0x100;

/** Pair-control actions the array carries out (SYMAPI values). */
enum CopyAction : int {
  kActEstablish = 1,
  kActSplit = 2,
  kActIncrementalEstablish = 3,
  kActRestore = 4,
  kActIncrementalRestore = 5,
  kActAttach = 7,
  kActSnapCreate = 10,
  kActSnapActivate = 11,
  kActSnapTerminate = 12,
  kActSnapRestore = 13,
  kActSnapIncrementalRestore = 14,
  kActSnapRecreate = 15,
  kActSnapSplit = 21,
};
bool isCopyAction(int action);
bool isMirrorAction(int action);

/** Pair-control flags the array reads. */
constexpr uint64_t kFlagRemote = 0x40;                 ///< act on the R2 partner's array
constexpr uint64_t kFlagRemoteRestore = 0x200;         ///< mirror restore: an R1's R2 takes it too
constexpr uint64_t kFlagPrecopy = 0x80;                ///< clone create: precopy (13)
constexpr uint64_t kFlagSnap = 0x01000000;             ///< snap create: a snap session
constexpr uint64_t kFlagTerminateRestore = 0x08000000; ///< terminate only the restore
constexpr uint32_t kFlag2BothSides = 0x4;              ///< null target array: every pair
constexpr uint32_t kFlag2VpSnap = 0x200;               ///< snap create: a VP snap session
constexpr uint32_t kBgSplitFlag = 0x2;                 ///< mirror state flag: background split

/** True for the configurations a BCV has (12, 14, 26, 33, 48). */
bool isBcvConfig(uint32_t config);

// ---- Pair control -----------------------------------------------------------

/** One pair-control call, names as the caller gave them. */
struct PairControlRequest {
  bool groupForm = false;            ///< names in a device group (else device names)
  std::string symmId;                ///< device form: the array
  std::string group;                 ///< group form: the group
  std::vector<std::string> sources;
  std::vector<std::string> targets;  ///< empty with nullTargets
  bool nullTargets = false;          ///< group form with both sides: every pair of each source
  int action = 0;
  uint64_t flags = 0;
  uint32_t flags2 = 0;
  std::string pool;                  ///< SAVE pool of a SNAP_CREATE; empty: DEFAULT_POOL
};

/** What became of one pair of a call. State -1 stands for "no session". */
struct PairOutcome {
  std::string symmId, source, target, kind;
  int32_t before = -1;
  int32_t after = -1;
  std::string remote;  ///< remote mirror restore: "array:device" of the R2 that takes it too
};

struct PairControlResult {
  int rc = 0;
  std::vector<PairOutcome> pairs;  ///< on success, every pair in call order
  nlohmann::json refused;          ///< on a refusal: the refused pair and its code
};

/** Validates and applies every pair of a call, in order, on a copy of the
 *  arrays; the state changes only when every pair was accepted. */
PairControlResult controlPairs(State& s, const PairControlRequest& r);

/** Device names a call names (canonical, unresolvable names as given), for
 *  device-limited faults: sources, targets and their resolved devices. */
std::vector<std::string> devicesNamed(const State& s, const PairControlRequest& r);

// ---- Pair queries and observations ----------------------------------------

/** Query kinds of SymBcvQuery. */
constexpr int kQueryMirror = 1;
constexpr int kQuerySnap = 2;
constexpr int kQueryClone = 3;  ///< clone and VP snap sessions

struct PairView {
  std::string symmId, source, target, pool;
  int32_t state = 0;
  uint32_t stateFlags = 0;
  uint32_t type = 0;  ///< snap family: session kind
  int32_t percent = 0;
  int32_t pollsLeft = 0;
};

/** Observes the pair between `source` and `target` once and reports it.
 *  Codes: 0; 80/87 (mirror) and 3508/3509 (snap family) when there is no
 *  such pair; SYMMETRIX_NOT_FOUND, DEVICE_NOT_FOUND, INVALID_ARGUMENT. */
int queryPair(State& s, int kind, const std::string& symmId, const std::string& source,
              const std::string& target, PairView& out);

/** One observation of every pair of a device (SymDevShow). */
void observeDevicePairs(Array& a, const std::string& device);
/** One observation of every pair of an array (SymSync). */
void observeArray(Array& a);
/** Moves the SRDF/A cycle of a device after it was read (SymDevShow). */
void advanceRdfaCycle(State& s, Array& a, const std::string& device);

// ---- Device groups ----------------------------------------------------------

/** A group and the array it belongs to (null for a group without members yet). */
struct GroupRef {
  Array* array = nullptr;
  DeviceGroup* group = nullptr;
};
/** Groups are unique by name across the SAN (arrays, then the host's SYMAPI database). */
GroupRef findGroup(State& s, const std::string& name);

/** Array a member's device lies on. */
std::string memberArray(const GroupRef& g, const GroupMember& m);

/** Member lists of a group record, in this order. */
const std::vector<std::string>& groupKinds();

int createGroup(State& s, const std::string& name);
/** Adds a device as `kind` (STD, BCV, VDEV, RBCV); `logicalName` empty: generated. */
int addGroupMember(State& s, const std::string& symmId, const std::string& group,
                   const std::string& kind, const std::string& device,
                   const std::string& logicalName, nlohmann::json* result = nullptr);
/** Removes the member named (logical or device name) if its kind is one of `kinds`. */
int removeGroupMember(State& s, const std::string& group, const std::vector<std::string>& kinds,
                      const std::string& name, nlohmann::json* result = nullptr);
int renameGroupMember(State& s, const std::string& group, const std::string& name,
                      const std::string& newName);
/** Checks the groups of a seeded SAN: unique names across arrays, kinds,
 *  logical names (generated when empty), remote members. Throws std::invalid_argument. */
void normalizeGroups(State& s);

// ---- Candidate filter ---------------------------------------------------------

/** Devices of an array in name order; with `cylinders` 0 or more only that
 *  size; `vdevOnly`: configuration 21 only; `nonVdevOnly`: every other configuration. */
std::vector<std::string> filterDevices(const Array& a, int64_t cylinders, bool vdevOnly,
                                       bool nonVdevOnly);

// ---- Control (symsim and the control API) -------------------------------------

/** Pair kinds by name: "mirror", "clone", "snap", "vpsnap". */
bool parsePairKind(const std::string& text, bool& mirror, uint32_t& type);
std::string pairKindName(bool mirror, uint32_t type);

/** Every session of an array (of one device when given): kind, devices,
 *  state, flags, percent, polls left. Throws std::invalid_argument. */
nlohmann::json listPairs(const State& s, const std::string& symmId, const std::string& device);
/** Ends a session of any kind between the two devices. Throws std::invalid_argument. */
void terminatePair(State& s, const std::string& symmId, const std::string& source,
                   const std::string& target);
/** Sets (or creates) a pair in any 32-bit state. `kind` empty: the existing
 *  pair's kind. Throws std::invalid_argument. */
void setPairState(State& s, const std::string& symmId, const std::string& source,
                  const std::string& target, int64_t state, int64_t flags,
                  const std::string& kind);
/** Sets a knob: copyPolls, restorePolls, bgSplitPolls, rdfaR1Step, rdfaR2Step
 *  (0 or more), rdfaR2Stuck (0 or 1). Throws std::invalid_argument. */
void setKnob(State& s, const std::string& symmId, const std::string& name, int64_t value);

}  // namespace simarray
