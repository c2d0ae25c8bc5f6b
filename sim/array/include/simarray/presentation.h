// Presentation on the simulated arrays: DMX masking and configuration-change
// sessions, device control and device locks, VMAX groups and views with the
// bindings they make, and the host visibility derived from all of it.
//
// The operations work on a State inside one store transaction. Each checks
// everything first and changes nothing when it refuses; the answer is a
// library return code (SYMAPI_C_*, 0 on success). Masking and
// configuration-change sessions live with the library session that opened
// them (their ids come from Control::nextId, so they are unique across
// processes); only what they commit reaches the array documents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "simarray/model.h"
#include "simarray/store.h"

namespace simarray {

// ---- DMX masking sessions ----------------------------------------------------

struct MaskChange {
  bool add = true;
  MaskRecord record;  ///< device canonical, WWN normalised, flags of the add
};

struct MaskSession {
  int32_t id = 0;
  std::string symmId;
  std::vector<MaskChange> queue;  ///< changes not yet committed, in call order
};

/** Opens a masking session on an array. */
int maskSessionStart(State& s, const std::string& symmId, MaskSession& out);
/** Queues an add or a removal after checking it: the device and the port
 *  exist, the WWN is 8 bytes, an add's flags are 0 or 0x10, a removal names
 *  a committed record or one queued for adding. */
int maskQueue(const State& s, MaskSession& session, bool add, const std::string& device,
              uint32_t director, uint32_t port, const std::string& wwn, uint32_t flags);
/** Commits the queue to the array's masking records (refresh) and empties it. */
int maskCommit(State& s, MaskSession& session);

// ---- DMX configuration-change sessions ----------------------------------------

struct ConfigChange {
  enum class Kind { Map, Unmap, Create };
  Kind kind = Kind::Map;
  std::string device;  ///< Map and Unmap: canonical device name
  uint32_t director = 0;
  uint32_t port = 0;
  uint32_t lun = 0;        ///< Map
  uint32_t config = 0;     ///< Create
  uint32_t cylinders = 0;  ///< Create
};

/** What a commit did, kept so that an abort in the same session can undo it. */
struct ConfigUndo {
  ConfigChange::Kind kind = ConfigChange::Kind::Map;
  std::string device;
  DevicePath path;       ///< the binding added or removed
  size_t index = 0;      ///< where a removed binding stood in the device's paths
};

struct ConfigSession {
  int32_t id = 0;
  std::string symmId;
  std::vector<ConfigChange> changes;  ///< registered, not yet committed
  int32_t lastAction = 0;             ///< last of VALIDATE(2)..FINISH(5) carried out, 0 none
  std::vector<ConfigUndo> committed;  ///< what the commit applied
};

/** SymConfigChangeControl actions. */
enum ConfigAction : int32_t {
  kCfgQuery = 1,
  kCfgValidate = 2,
  kCfgPrepare = 3,
  kCfgCommit = 4,
  kCfgFinish = 5,
  kCfgAbort = 6
};

int configSessionStart(State& s, const std::string& symmId, ConfigSession& out);
/** Registers a change: the device (Map, Unmap) and the port exist, a Map's
 *  LUN is 0..4095, a Create's configuration 0..50 and cylinders above 0.
 *  Only before VALIDATE. */
int configRegister(const State& s, ConfigSession& session, const ConfigChange& change);
/** Carries out one control action. VALIDATE, PREPARE, COMMIT, FINISH only in
 *  that order (else SYMAPI_C_INVALID_STATE). COMMIT applies every change or
 *  none: a Map onto a LUN already used on that port, or an Unmap of a binding
 *  that does not exist, fails it. ABORT discards the changes, or undoes a
 *  commit. `result` receives what was done (devices created, bindings). */
int configControl(State& s, ConfigSession& session, int32_t action, nlohmann::json& result);

// ---- Device control and locks ---------------------------------------------------

/** SymDevControl actions 1..7: READY, NOT_READY, WRITE_ENABLE and
 *  WRITE_DISABLE change the device status; HOLD, UNHOLD and RESET do not. */
int deviceControl(State& s, const std::string& symmId, const std::string& device,
                  int32_t action);
/** Locks every device under one new lock id, or none when one of them is
 *  locked already (SYMAPI_C_DEVICE_LOCKED). */
int lockAcquire(State& s, const std::string& symmId, const std::vector<uint32_t>& devices,
                uint32_t& lockId);
/** Releases the devices, each of which must be held under `lockId`. */
int lockRelease(State& s, const std::string& symmId, const std::vector<uint32_t>& devices,
                uint32_t lockId);

// ---- VMAX groups and views -----------------------------------------------------

enum class GroupKind { Storage, Port, Initiator, View };

/** Creates an empty group (not a view). */
int groupCreate(State& s, const std::string& symmId, GroupKind kind, const std::string& name);
/** Deletes a group or a view. A group a view uses, or an initiator group
 *  that is the child of another, is refused (SYMAPI_C_INVALID_STATE). */
int groupDelete(State& s, const std::string& symmId, GroupKind kind, const std::string& name);
/** Adds or removes devices of a storage group. A device joining gets the
 *  lowest LUN used neither by another device of the group nor by another
 *  binding on a port the group's views reach. */
int storageGroupDevices(State& s, const std::string& symmId, const std::string& group, bool add,
                        const std::vector<std::string>& devices);
/** Removes the bindings of `devices` on every port of the port groups of
 *  the masking views that use storage group `group` (the unmapping that may
 *  go with a removal from the group). Bindings on other ports stay, and so
 *  does a binding on such a port through which another view still presents
 *  the device (run after the removal from the group).
 *  `removed` receives {device, director, port, lun} per binding dropped. */
int unbindViewPorts(State& s, const std::string& symmId, const std::string& group,
                    const std::vector<std::string>& devices, nlohmann::json* removed = nullptr);
int portGroupPorts(State& s, const std::string& symmId, const std::string& group, bool add,
                   const std::vector<PortGroupPort>& ports);
/** An initiator already in another initiator group is refused as a duplicate. */
int initiatorGroupIds(State& s, const std::string& symmId, const std::string& group, bool add,
                      const std::vector<std::string>& wwns);
int viewCreate(State& s, const std::string& symmId, const std::string& view,
               const std::string& storageGroup, const std::string& portGroup,
               const std::string& initiatorGroup);

/** A seeded array: gives every storage-group member without a LUN one (in
 *  member order) and binds the devices its views connect to their ports. */
void seedPresentation(Array& a);

// ---- Host visibility ------------------------------------------------------------

/** One path on which the given initiators see a device. */
struct VisibleRow {
  std::string symmId;
  std::string device;
  uint32_t director = 0;
  uint32_t port = 0;
  uint32_t lun = 0;
  std::string via;                      ///< "masking", "open port" or "view"
  std::vector<std::string> initiators;  ///< the given initiators that see it
};

/** The local host's initiators: the port WWNs of its HBAs; an HBA without
 *  ports stands for itself. */
std::vector<std::string> localInitiators(const Host& host);

/** Every path on which one of `initiators` (WWN texts in any spelling) sees a
 *  device, ordered by array, device number, director, port and LUN, each once.
 *  Throws std::invalid_argument for a text that is not a WWN. */
std::vector<VisibleRow> visibleRows(const State& s, const std::vector<std::string>& initiators);
nlohmann::json toJson(const std::vector<VisibleRow>& rows);
/** Whether one of `initiators` sees the device on this path: whether
 *  visibleRows would list it, found without going through every device.
 *  Throws std::invalid_argument for a text that is not a WWN. */
bool pathVisible(const State& s, const std::string& symmId, const std::string& device,
                 uint32_t director, uint32_t port, uint32_t lun,
                 const std::vector<std::string>& initiators);


// ---- Control operations on a store ----------------------------------------------

/** Rows for `initiators`, or for the local host's initiators when none are
 *  given: {"initiators": [...], "rows": [...]}. */
nlohmann::json visibleReport(const Store& store, const std::vector<std::string>& initiators);
/** The device locks of an array: [{"device", "lockId"}...]. Throws
 *  std::invalid_argument for an unknown array. */
nlohmann::json locksReport(const Store& store, const std::string& symmId);
/** Drops the lock of one device whatever its id. Throws std::invalid_argument
 *  for an unknown array or device, or a device that is not locked. */
void unlockDevice(Store& store, const std::string& symmId, const std::string& device);

}  // namespace simarray
