// Model of the simulated SAN: arrays with their devices, copy pairs, device
// groups, front-end ports, masking and VMAX auto-provisioning objects, and
// the host that sees them. Every type maps to and from JSON; a field missing
// from a JSON document keeps its default.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "simarray/tracked.h"

namespace simarray {

/** Version of the persisted documents. A document of another version is refused. */
constexpr int kSchemaVersion = 1;

/** One front-end address of a device: director port, LUN and the host's name for it. */
struct DevicePath {
  uint32_t director = 0;
  uint32_t port = 0;
  uint32_t lun = 0;
  uint32_t dirType = 0;
  std::string pdev;  ///< host physical device name; empty when the host does not see it
};

struct MetaInfo {
  bool present = false;
  bool head = false;               ///< head of the meta device (else a member)
  uint32_t config = 1;             ///< 1 concatenated, 2 striped
  uint32_t headBlocks = 0;
  uint32_t headCylinders = 0;
  uint64_t capacity = 0;
  uint32_t members = 0;
  uint32_t stripeSize = 0;
  std::string headDevice;
};

struct RdfaInfo {
  bool present = false;
  uint32_t session = 0;
  uint32_t cycle = 0;
  uint32_t uncommittedTracks = 0;
  uint32_t lagTime = 0;
  uint32_t avgCycleTime = 0;
  uint32_t minCycleTime = 0;
  uint32_t lastCycleDuration = 0;
  uint32_t consistency = 0;
  uint32_t flags = 0;
};

struct SrdfInfo {
  bool present = false;
  std::string remoteSymmId;
  std::string remoteDevice;
  int32_t raGroup = 0;
  uint32_t type = 0;       ///< 0 R1, 1 R2
  uint32_t mode = 0;       ///< 0 sync, 5 async
  uint32_t pairState = 0x65;
  RdfaInfo rdfa;
};

/** The longest label a device keeps. */
constexpr size_t kMaxDeviceLabel = 255;

struct Device {
  std::string name;        ///< canonical: 5 upper-case hex digits
  uint32_t config = 1;     ///< symapi_dev_config value
  uint32_t status = 0;     ///< device status (0 ready)
  uint32_t cylinders = 1092;
  uint32_t scsiLun = 0;
  std::string wwn;         ///< 32 lower-case hex digits; derived when seeded empty
  std::string label;       ///< the name a management client gave it (SMI-S ElementName); empty: none
  std::vector<DevicePath> paths;
  MetaInfo meta;
  SrdfInfo srdf;
};

struct BcvPair {
  std::string standard;
  std::string bcv;
  int32_t state = 0;       ///< SYMAPI BCV pair state 0..11
  uint32_t flags = 0;      ///< state flags (0x2 background split)
  int32_t pollsLeft = 0;
  int32_t percent = 100;
  int32_t prevState = 0;
  // Copy sessions: progress of the running transition and the background split.
  int32_t pollsTotal = 0;  ///< observations the running transition takes in all
  int32_t bgSplitLeft = 0; ///< observations until the background-split flag clears
};

struct SnapPair {
  std::string source;
  std::string target;
  uint32_t type = 0;       ///< 0 clone, 0x10 snap, 0x100 VP snap
  int32_t state = 0;       ///< SYMAPI snap state 0..14
  uint32_t stateFlags = 0;
  int32_t pollsLeft = 0;
  int32_t percent = 100;
  int32_t activeState = 0;
  std::string pool;
  // Copy sessions: progress of the running transition.
  int32_t pollsTotal = 0;  ///< observations the running transition takes in all
};

struct GroupMember {
  std::string device;
  std::string logicalName;
  std::string kind = "STD";  ///< STD, BCV, VDEV, TGT, RBCV, RVDEV, RTGT
  // Copy sessions: a remote member lies on another array than its group.
  std::string symmId;        ///< array of the device when not the group's (remote kinds)
};

struct DeviceGroup {
  std::string name;
  int32_t type = 4;          ///< 4 ANY; 1 RDF1
  uint32_t flags = 0;
  std::vector<GroupMember> members;
};

struct FrontEndPort {
  uint32_t director = 0;
  uint32_t port = 0;
  uint32_t flags = 0;        ///< 0x100 access control at device level
  uint32_t dirType = 0;
  std::string ident;         ///< e.g. "FA-7E"
  std::string wwn;           ///< 16 hex digits, may be empty
};

struct MaskRecord {
  std::string device;
  uint32_t director = 0;
  uint32_t port = 0;
  std::string wwn;           ///< initiator WWN, 16 hex digits
  // -- presentation --
  uint32_t flags = 0;        ///< flag word of the add that made the record (0 or 0x10)
};

struct LoginEntry {
  uint32_t director = 0;
  uint32_t port = 0;
  uint32_t flags = 7;
  std::string wwn;
};

// -- presentation --
/** The LUN a storage-group member was given when it joined. */
struct MemberLun {
  std::string device;
  uint32_t lun = 0;
};

struct StorageGroup {
  std::string name;
  std::vector<std::string> devices;
  // -- presentation --
  std::vector<MemberLun> luns;  ///< one per member, kept with the membership
};

struct PortGroupPort {
  uint32_t director = 0;
  uint32_t port = 0;
  uint32_t dirType = 0;
};

struct PortGroup {
  std::string name;
  std::vector<PortGroupPort> ports;
};

struct InitiatorGroup {
  std::string name;
  std::vector<std::string> initiators;   ///< WWNs, 16 hex digits
  std::vector<std::string> childGroups;  ///< cascaded initiator groups
};

struct MaskingView {
  std::string name;
  std::string storageGroup;
  std::string portGroup;
  std::string initiatorGroup;
};

struct Knobs {
  int32_t copyPolls = 0;
  int32_t restorePolls = 0;
  int32_t bgSplitPolls = 0;
  // Copy sessions: SRDF/A cycle movement per device read.
  int32_t rdfaR1Step = 1;     ///< an R1's cycle rises by this after each read
  int32_t rdfaR2Step = 1;     ///< an R2's cycle rises by this (up to its R1's) after each read
  bool rdfaR2Stuck = false;   ///< an R2's cycle does not move at all
};

struct DeviceLock {
  std::string device;
  uint32_t lockId = 0;
};

struct Array {
  std::string symmId;        ///< 12 characters
  std::string model = "VMAX-1SE";
  std::string microcode = "5876.229.145";
  uint32_t vcmState = 0;     ///< 0 = VCM enabled
  Knobs knobs;
  TrackedVector<std::string> savePools;
  TrackedVector<Device> devices;
  TrackedVector<BcvPair> bcvPairs;
  TrackedVector<SnapPair> snapPairs;
  TrackedVector<DeviceGroup> deviceGroups;
  TrackedVector<FrontEndPort> ports;
  TrackedVector<MaskRecord> masking;
  TrackedVector<LoginEntry> loginHistory;
  TrackedVector<StorageGroup> storageGroups;
  TrackedVector<PortGroup> portGroups;
  TrackedVector<InitiatorGroup> initiatorGroups;
  TrackedVector<MaskingView> maskingViews;
  TrackedVector<DeviceLock> deviceLocks;
};

struct HostHba {
  std::string wwn;                   ///< 16 hex digits
  std::vector<std::string> ports;    ///< port WWNs
  std::string model;
  bool noData = false;               ///< listed without HBA data
};

/** A host device that is not a device of a simulated array (other storage). */
struct HostDevice {
  std::string pdev;
  std::string vendor = "OTHER";
  std::string product = "DISK";
  int32_t inquiryStatus = 0;
  uint32_t director = 0;
  uint32_t port = 0;
  int32_t lun = 0;
  int32_t status = 0;
};

/** An ESX server the host manages: its id and its initiator (a WWN). */
struct EsxServer {
  std::string id;
  std::string initiator;
};

struct Host {
  std::vector<HostHba> hbas;
  std::vector<std::string> iscsiNames;
  std::vector<HostDevice> otherDevices;
  // Copy sessions: device groups created in the SYMAPI database that have no
  // member yet and so belong to no array.
  std::vector<DeviceGroup> deviceGroups;
  // Host device identification: ESX servers whose device lists, initiators
  // and rescans the host layer answers in SAN mode.
  std::vector<EsxServer> esxServers;
};

/** "Return code C on calls of F": the first `skip` matching calls pass, the next `count` fail. */
struct Fault {
  std::string function;
  int32_t code = 0;
  int32_t skip = 0;
  int32_t count = 1;
  std::string device;        ///< only calls naming this device (empty: any call)
  /// The call is made as without the fault (code unused), then its process
  /// kills itself with SIGKILL, as a kill -9 arriving right after the call.
  bool kill = false;
  /// The call is made as without the fault, then its process kills its
  /// parent with SIGKILL and goes on: a program that serves its parent's
  /// request (a proxy host's serve-remote) outlives the caller killed while
  /// it waits.
  bool killParent = false;
};

/** Simulator control state shared by every process using the directory. */
struct Control {
  std::vector<Fault> faults;
  int32_t dbLockHeldAttempts = 0;   ///< SymInitV answers "locked" this many more times
  std::map<std::string, std::string> hostEnv;
  uint64_t journalSeq = 0;
  uint32_t nextId = 1;              ///< ids handed out for masking, config and lock sessions
};

// Every model type maps to and from JSON (a missing field keeps its
// default) and compares field by field. An array's lists remember which of
// their elements a call reached for writing (TrackedVector): the state store
// compares only those with what was committed and writes back what differs.
#define SIMARRAY_EQUAL_FIELD(field) &&a.field == b.field
#define SIMARRAY_DEFINE_TYPE(Type, ...)                                                  \
  NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Type, __VA_ARGS__)                     \
  inline bool operator==(const Type& a, const Type& b) {                                 \
    return true NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(SIMARRAY_EQUAL_FIELD, __VA_ARGS__)); \
  }                                                                                      \
  inline bool operator!=(const Type& a, const Type& b) { return !(a == b); }

SIMARRAY_DEFINE_TYPE(DevicePath, director, port, lun, dirType, pdev)
SIMARRAY_DEFINE_TYPE(MetaInfo, present, head, config, headBlocks,
                                                headCylinders, capacity, members, stripeSize,
                                                headDevice)
SIMARRAY_DEFINE_TYPE(RdfaInfo, present, session, cycle,
                                                uncommittedTracks, lagTime, avgCycleTime,
                                                minCycleTime, lastCycleDuration, consistency,
                                                flags)
SIMARRAY_DEFINE_TYPE(SrdfInfo, present, remoteSymmId, remoteDevice,
                                                raGroup, type, mode, pairState, rdfa)
SIMARRAY_DEFINE_TYPE(Device, name, config, status, cylinders, scsiLun,
                                                wwn, label, paths, meta, srdf)
SIMARRAY_DEFINE_TYPE(BcvPair, standard, bcv, state, flags, pollsLeft,
                                                percent, prevState, pollsTotal, bgSplitLeft)
SIMARRAY_DEFINE_TYPE(SnapPair, source, target, type, state,
                                                stateFlags, pollsLeft, percent, activeState, pool,
                                                pollsTotal)
SIMARRAY_DEFINE_TYPE(GroupMember, device, logicalName, kind, symmId)
SIMARRAY_DEFINE_TYPE(DeviceGroup, name, type, flags, members)
SIMARRAY_DEFINE_TYPE(FrontEndPort, director, port, flags, dirType,
                                                ident, wwn)
SIMARRAY_DEFINE_TYPE(MaskRecord, device, director, port, wwn, flags)
SIMARRAY_DEFINE_TYPE(LoginEntry, director, port, flags, wwn)
SIMARRAY_DEFINE_TYPE(MemberLun, device, lun)
SIMARRAY_DEFINE_TYPE(StorageGroup, name, devices, luns)
SIMARRAY_DEFINE_TYPE(PortGroupPort, director, port, dirType)
SIMARRAY_DEFINE_TYPE(PortGroup, name, ports)
SIMARRAY_DEFINE_TYPE(InitiatorGroup, name, initiators, childGroups)
SIMARRAY_DEFINE_TYPE(MaskingView, name, storageGroup, portGroup,
                                                initiatorGroup)
SIMARRAY_DEFINE_TYPE(Knobs, copyPolls, restorePolls, bgSplitPolls,
                                                rdfaR1Step, rdfaR2Step, rdfaR2Stuck)
SIMARRAY_DEFINE_TYPE(DeviceLock, device, lockId)
SIMARRAY_DEFINE_TYPE(Array, symmId, model, microcode, vcmState, knobs,
                                                savePools, devices, bcvPairs, snapPairs,
                                                deviceGroups, ports, masking, loginHistory,
                                                storageGroups, portGroups, initiatorGroups,
                                                maskingViews, deviceLocks)
SIMARRAY_DEFINE_TYPE(HostHba, wwn, ports, model, noData)
SIMARRAY_DEFINE_TYPE(HostDevice, pdev, vendor, product, inquiryStatus,
                                                director, port, lun, status)
SIMARRAY_DEFINE_TYPE(EsxServer, id, initiator)
SIMARRAY_DEFINE_TYPE(Host, hbas, iscsiNames, otherDevices,
                                                deviceGroups, esxServers)
SIMARRAY_DEFINE_TYPE(Fault, function, code, skip, count, device, kill, killParent)
SIMARRAY_DEFINE_TYPE(Control, faults, dbLockHeldAttempts, hostEnv,
                                                journalSeq, nextId)

/** The whole simulated SAN as one process sees it inside one transaction. */
struct State {
  std::map<std::string, Array> arrays;  ///< by symmId
  Host host;
  Control control;

  Array* findArray(const std::string& symmId);
  const Array* findArray(const std::string& symmId) const;
};

// ---- Names, numbers and WWNs ------------------------------------------------

/** Parses a device name as a hexadecimal number ("0abc", "ABC", "00ABC" are one
 *  device). False for empty text, non-hex characters or a value above 0xFFFFF. */
bool parseDeviceNumber(const std::string& text, uint32_t& number);
/** Canonical device name: 5 upper-case hex digits. */
std::string canonicalDeviceName(uint32_t number);
/** Canonical form of a device name text; empty when it is not a device name. */
std::string canonicalDeviceName(const std::string& text);

/** The device WWN the simulator gives a device: 8 characters of prefix, the
 *  12-character array id, 2 characters, and the 5-character device name as
 *  hexadecimal ASCII pairs; 32 lower-case hexadecimal characters in all. */
std::string deviceWwn(const std::string& symmId, const std::string& canonicalName);

/** Parses a WWN text (hex digits, ':' and '-' ignored, either case) into
 *  `size` bytes. False when the digit count is not 2*size or a character is bad. */
bool parseWwn(const std::string& text, uint8_t* out, size_t size);
/** Normalised WWN text: lower-case hex digits only; empty when not parseable. */
std::string normalizeWwn(const std::string& text, size_t bytes = 8);
/** Lower-case hex text of raw bytes. */
std::string hexText(const uint8_t* bytes, size_t size);

// ---- Lookups ----------------------------------------------------------------

Device* findDevice(Array& array, const std::string& name);
const Device* findDevice(const Array& array, const std::string& name);
const FrontEndPort* findPort(const Array& array, uint32_t director, uint32_t port);
/** Device group and member entry holding a device of this array, or nulls
 *  (remote members of a group, which lie on another array, do not count). */
const DeviceGroup* findDeviceGroupOf(const Array& array, const std::string& canonicalName,
                                     const GroupMember** member);
const StorageGroup* findStorageGroup(const Array& array, const std::string& name);
const PortGroup* findPortGroup(const Array& array, const std::string& name);
const InitiatorGroup* findInitiatorGroup(const Array& array, const std::string& name);
const MaskingView* findMaskingView(const Array& array, const std::string& name);
/** WWNs of an initiator group and its cascaded child groups, each once. */
std::vector<std::string> initiatorsOf(const Array& array, const InitiatorGroup& group);

// ---- Validation -------------------------------------------------------------

/** Checks and normalises an array as seeded: canonical device names, derived
 *  WWNs, WWN texts, unique names. Throws std::invalid_argument with a clear
 *  message on bad input. */
void normalizeArray(Array& array);
/** Checks and normalises the host part of a seed. Throws std::invalid_argument. */
void normalizeHost(Host& host);

}  // namespace simarray
