// SYMAPI enumerations used by the plug-in's enumeration maps and records.
//
// Every enumeration has a fixed 32-bit underlying type, so any 32-bit value
// the library reports can be held and compared even when it has no name here.
// Only the values the plug-in names, maps or compares are listed; the others
// in a declared range are valid values without a name of their own.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Session access modes (SymInitV).
// ---------------------------------------------------------------------------
enum syminit_accmode_t : std::int32_t {
    SYMINIT_ACCMODE_READ = 0,
    SYMINIT_ACCMODE_WRITE = 1,
    SYMINIT_ACCMODE_NONE = 2,
    SYMINIT_ACCMODE_NOWRITE = 3,
    SYMINIT_ACCMODE_WRITE_WAIT = 4
};

// Return code of SymInitV when another user holds the database lock.
constexpr int SYMAPI_C_DB_LOCKED = 38;

// ---------------------------------------------------------------------------
// Database synchronisation types (SymSync and friends).
// ---------------------------------------------------------------------------
enum symapi_synctype_t : std::int32_t {
    SYMAPI_SYNCTYPE_INVALID = 0,
    SYMAPI_SYNCTYPE_ALL_DATA = 1,
    SYMAPI_SYNCTYPE_BCV_DATA = 2,
    SYMAPI_SYNCTYPE_RDF_DATA = 3,
    SYMAPI_SYNCTYPE_REMOVE_SYM = 4,
    SYMAPI_SYNCTYPE_ALL_LOCAL = 5,
    SYMAPI_SYNCTYPE_DEV_STATUS = 6,
    SYMAPI_SYNCTYPE_DIR_STATUS = 7,
    SYMAPI_SYNCTYPE_REMOVE_OPT = 8,
    SYMAPI_SYNCTYPE_SNAP_DATA = 9,
    SYMAPI_SYNCTYPE_CNFG_MGR = 10,
    SYMAPI_SYNCTYPE_RCOPY_DATA = 11,
    SYMAPI_SYNCTYPE_DEV_RESERVATIONS = 12,
    SYMAPI_SYNCTYPE_ENV_DATA = 13,
    SYMAPI_SYNCTYPE_STAR = 14,
    SYMAPI_SYNCTYPE_DISCOVER_ONE = 15,
    SYMAPI_SYNCTYPE_UPDATE_PDEV = 16,
    SYMAPI_SYNCTYPE_PATCH_LIST = 17,
    SYMAPI_SYNCTYPE_DEV_CONFIG = 18,
    SYMAPI_SYNCTYPE_TIER_DATA = 19,
    SYMAPI_SYNCTYPE_FAST_DATA = 20,
    SYMAPI_SYNCTYPE_SGDEF = 21,
    SYMAPI_SYNCTYPE_FAST_THICK = 22,
    SYMAPI_SYNCTYPE_FAST_THIN = 23,
    SYMAPI_SYNCTYPE_FAST_PARM_WNDS = 24,
    SYMAPI_SYNCTYPE_VP_DATA = 25,
    SYMAPI_SYNCTYPE_DISCOVER = 26
};

// ---------------------------------------------------------------------------
// Pair-control actions (SymBcvControl, SymLdevListBcvControl, ...).
// ---------------------------------------------------------------------------
enum symapi_bcv_action_t : std::int32_t {
    BCV_ACTN_UNKNOWN = 0,
    BCV_ACTN_ESTABLISH = 1,
    BCV_ACTN_SPLIT = 2,
    BCV_ACTN_INCREMENTAL_ESTABLISH = 3,
    BCV_ACTN_RESTORE = 4,
    BCV_ACTN_INCREMENTAL_RESTORE = 5,
    BCV_ACTN_VERIFY = 6,
    BCV_ACTN_ATTACH = 7,
    BCV_ACTN_DETACH = 8,
    BCV_ACTN_CANCEL = 9,
    BCV_ACTN_SNAP_CREATE = 10,
    BCV_ACTN_SNAP_ACTIVATE = 11,
    BCV_ACTN_SNAP_TERMINATE = 12,
    BCV_ACTN_SNAP_RESTORE = 13,
    BCV_ACTN_SNAP_INCREMENTAL_RESTORE = 14,
    BCV_ACTN_SNAP_RECREATE = 15,
    BCV_ACTN_SNAP_SETMODE_COPY = 16,
    BCV_ACTN_SNAP_SETMODE_NOCOPY = 17,
    BCV_ACTN_SNAP_SETMODE_PRECOPY = 18,
    BCV_ACTN_SNAP_ESTABLISH = 19,
    BCV_ACTN_SNAP_INCREMENTAL_ESTABLISH = 20,
    BCV_ACTN_SNAP_SPLIT = 21,
    BCV_ACTN_SNAP_DUPLICATE = 22,
    BCV_ACTN_MAXINT = 23
};

// Pair-control flag words (first word, passed through unchanged).
constexpr std::uint64_t SYMAPI_BCVFLAG_REMOTE = 0x40;
constexpr std::uint64_t SYMAPI_BCVFLAG_CLONE_COPY = 0x80;
constexpr std::uint64_t SYMAPI_BCVFLAG_NOT_CONSISTENT_SPLIT = 0x800;
constexpr std::uint64_t SYMAPI_BCVFLAG_CONSISTENT = 0x800000;
constexpr std::uint64_t SYMAPI_BCVFLAG_SNAP = 0x01000000;
constexpr std::uint64_t SYMAPI_BCVFLAG_VP_SNAP_TERMINATE = 0x08000000;
constexpr std::uint64_t SYMAPI_BCVFLAG_CLONE_DIFFERENTIAL = 0x40000000;
// Second flag word.
constexpr std::uint64_t SYMAPI_BCVFLAG2_BOTH_SIDES = 0x4;
constexpr std::uint64_t SYMAPI_BCVFLAG2_VP_SNAP = 0x200;

// ---------------------------------------------------------------------------
// Device configurations. The array reports values 0..50; the plug-in names
// the ones it compares, the others are valid without a name.
// ---------------------------------------------------------------------------
enum symapi_dev_config : std::int32_t {
    SYMAPI_DEVCFG_UNPROTECTED = 0,
    SYMAPI_DEVCFG_MIRR_2 = 1,
    SYMAPI_DEVCFG_MIRR_3 = 2,
    SYMAPI_DEVCFG_MIRR_4 = 3,
    SYMAPI_DEVCFG_RAID_S = 4,
    SYMAPI_DEVCFG_RAID_S_MIRR = 5,
    SYMAPI_DEVCFG_BCV = 12,
    SYMAPI_DEVCFG_BCV_MIRR_2 = 14,
    SYMAPI_DEVCFG_VDEV = 21,
    SYMAPI_DEVCFG_RAID5 = 22,
    SYMAPI_DEVCFG_BCV_RAID5 = 26,
    SYMAPI_DEVCFG_RAID6 = 30,
    SYMAPI_DEVCFG_BCV_RAID6 = 33,
    SYMAPI_DEVCFG_TDEV = 36,
    SYMAPI_DEVCFG_BCV_TDEV = 48,
    SYMAPI_DEVCFG_MAX = 50
};

// ---------------------------------------------------------------------------
// Device status (device records, SCSI inquiry).
// ---------------------------------------------------------------------------
enum symapi_dev_status_t : std::int32_t {
    SYMAPI_DEV_STATUS_UNKNOWN = 0,
    SYMAPI_DEV_STATUS_READY = 1,
    SYMAPI_DEV_STATUS_NOT_READY = 2,
    SYMAPI_DEV_STATUS_WRITE_DISABLED = 3,
    SYMAPI_DEV_STATUS_MIXED = 4
};

// ---------------------------------------------------------------------------
// Configuration-change session control actions (SymConfigChangeControl).
// ---------------------------------------------------------------------------
enum symapi_cfgchg_action_t : std::int32_t {
    SYMAPI_CFGCHG_ACTN_UNKNOWN = 0,
    SYMAPI_CFGCHG_ACTN_QUERY = 1,
    SYMAPI_CFGCHG_ACTN_VALIDATE = 2,
    SYMAPI_CFGCHG_ACTN_PREPARE = 3,
    SYMAPI_CFGCHG_ACTN_COMMIT = 4,
    SYMAPI_CFGCHG_ACTN_FINISH = 5,
    SYMAPI_CFGCHG_ACTN_ABORT = 6
};

// ---------------------------------------------------------------------------
// Device control actions (SymDevControl).
// ---------------------------------------------------------------------------
enum symapi_control_action_t : std::int32_t {
    SYMAPI_DEVCTRL_UNKNOWN = 0,
    SYMAPI_DEVCTRL_READY = 1,
    SYMAPI_DEVCTRL_NOT_READY = 2,
    SYMAPI_DEVCTRL_WRITE_ENABLE = 3,
    SYMAPI_DEVCTRL_WRITE_DISABLE = 4,
    SYMAPI_DEVCTRL_HOLD = 5,
    SYMAPI_DEVCTRL_UNHOLD = 6,
    SYMAPI_DEVCTRL_RESET = 7
};

// ---------------------------------------------------------------------------
// Mirror (BCV) pair states as the library reports them, 0..11.
// ---------------------------------------------------------------------------
enum symapi_bcv_pair_state_t : std::int32_t {
    SYMAPI_BCV_STATE_NEVER_ESTAB = 0,
    SYMAPI_BCV_STATE_SYNC_IN_PROG = 1,
    SYMAPI_BCV_STATE_SYNCHRONIZED = 2,
    SYMAPI_BCV_STATE_SPLIT_IN_PROG = 3,
    SYMAPI_BCV_STATE_SYNC_PENDING_SPLIT = 4,
    SYMAPI_BCV_STATE_SPLIT = 5,
    SYMAPI_BCV_STATE_SPLIT_NO_INC = 6,
    SYMAPI_BCV_STATE_RESTORE_IN_PROG = 7,
    SYMAPI_BCV_STATE_RESTORED = 8,
    SYMAPI_BCV_STATE_SPLIT_BEFORE_SYNC = 9,
    SYMAPI_BCV_STATE_SPLIT_BEFORE_RESTORE = 10,
    SYMAPI_BCV_STATE_INVALID = 11
};

// Mirror pair state flags (bits).
enum symapi_bcv_state_flags_t : std::int32_t {
    SYMAPI_BCV_FLAG_NONE = 0,
    SYMAPI_BCV_FLAG_SPLIT_PENDING = 0x1,
    SYMAPI_BCV_FLAG_BG_SPLIT_IN_PROG = 0x2,
    SYMAPI_BCV_FLAG_PROTECTED_RESTORE = 0x4,
    SYMAPI_BCV_FLAG_EMULATION = 0x8,
    SYMAPI_BCV_FLAG_MULTI_VIRTUAL = 0x10,
    SYMAPI_BCV_FLAG_INSTANT_SPLIT = 0x20,
    SYMAPI_BCV_FLAG_REVERSE_SPLIT = 0x40,
    SYMAPI_BCV_FLAG_DIFFERENTIAL = 0x80
};

// ---------------------------------------------------------------------------
// Snap / clone pair states as the library reports them, 0..14.
// ---------------------------------------------------------------------------
enum symapi_snap_pair_state_t : std::int32_t {
    SYMAPI_SNAP_STATE_NA = 0,
    SYMAPI_SNAP_STATE_COPY_IN_PROG = 1,
    SYMAPI_SNAP_STATE_COPIED = 2,
    SYMAPI_SNAP_STATE_COPY_ON_WRITE = 3,
    SYMAPI_SNAP_STATE_FAILED = 4,
    SYMAPI_SNAP_STATE_CREATE_IN_PROG = 5,
    SYMAPI_SNAP_STATE_CREATED = 6,
    SYMAPI_SNAP_STATE_COPY_ON_ACCESS = 7,
    SYMAPI_SNAP_STATE_RESTORED = 8,
    SYMAPI_SNAP_STATE_TERMINATE_IN_PROG = 9,
    SYMAPI_SNAP_STATE_RESTORE_IN_PROG = 10,
    SYMAPI_SNAP_STATE_INVALID = 11,
    SYMAPI_SNAP_STATE_RECREATED = 12,
    SYMAPI_SNAP_STATE_PRECOPY = 13,
    SYMAPI_SNAP_STATE_SPLIT = 14
};

// Snap / clone pair state flags (bits). The plug-in reads 0x10 (a snap
// session) and 0x100 (a virtual-pool snap session); neither marks a clone.
enum symapi_snap_state_flags_t : std::int32_t {
    SYMAPI_SNAP_FLAG_NONE = 0,
    SYMAPI_SNAP_FLAG_DIFFERENTIAL = 0x1,
    SYMAPI_SNAP_FLAG_PRECOPY = 0x2,
    SYMAPI_SNAP_FLAG_NOCOPY = 0x4,
    SYMAPI_SNAP_FLAG_MULTI_VIRTUAL = 0x8,
    SYMAPI_SNAP_FLAG_SNAP_SESSION = 0x10,
    SYMAPI_SNAP_FLAG_RESTORED = 0x20,
    SYMAPI_SNAP_FLAG_TARGET_SESSION = 0x40,
    SYMAPI_SNAP_FLAG_VP_SNAP_SESSION = 0x100
};

// ---------------------------------------------------------------------------
// File-system types (kept for the file-system map; no caller).
// ---------------------------------------------------------------------------
enum symapi_fs_type_t : std::int32_t {
    SYMAPI_FS_UNKNOWN = 0
};

// ---------------------------------------------------------------------------
// SRDF values the plug-in compares (stored unmapped in device records).
// ---------------------------------------------------------------------------
enum symapi_rdf_type_t : std::int32_t {
    SYMAPI_RDF_TYPE_R1 = 0,
    SYMAPI_RDF_TYPE_R2 = 1,
    SYMAPI_RDF_TYPE_R21 = 2
};

enum symapi_rdf_mode_t : std::int32_t {
    SYMAPI_RDF_MODE_SYNC = 0,
    SYMAPI_RDF_MODE_SEMI_SYNC = 1,
    SYMAPI_RDF_MODE_ACP_WP = 2,
    SYMAPI_RDF_MODE_ACP_DISK = 3,
    SYMAPI_RDF_MODE_MIXED = 4,
    SYMAPI_RDF_MODE_ASYNC = 5
};

enum symapi_rdf_pair_state_t : std::int32_t {
    SYMAPI_RDF_STATE_INVALID = 0x64,
    SYMAPI_RDF_STATE_SYNCINPROG = 0x65,
    SYMAPI_RDF_STATE_SYNCHRONIZED = 0x66,
    SYMAPI_RDF_STATE_SPLIT = 0x67,
    SYMAPI_RDF_STATE_SUSPENDED = 0x68,
    SYMAPI_RDF_STATE_FAILED_OVER = 0x69,
    SYMAPI_RDF_STATE_PARTITIONED = 0x6A,
    SYMAPI_RDF_STATE_R1_UPDATED = 0x6B,
    SYMAPI_RDF_STATE_R1_UPDINPROG = 0x6C,
    SYMAPI_RDF_STATE_MIXED = 0x6D,
    SYMAPI_RDF_STATE_CONSISTENT = 0x6F
};

// SRDF/A consistency protection state.
enum symapi_rdfa_cons_state_t : std::int32_t {
    SYMAPI_RDFA_CONS_NA = 0,
    SYMAPI_RDFA_CONS_DISABLED = 1,
    SYMAPI_RDFA_CONS_ENABLED = 2
};

// SRDF/A flags (bits).
enum symapi_rdfa_flags_t : std::int32_t {
    SYMAPI_RDFA_FLAG_NONE = 0,
    SYMAPI_RDFA_FLAG_ACTIVE = 0x1,
    SYMAPI_RDFA_FLAG_DEV_PACING_ENABLED = 0x10000
};

// ---------------------------------------------------------------------------
// Device groups and their logical-device list types.
// ---------------------------------------------------------------------------
enum symapi_dg_type_t : std::int32_t {
    SYMAPI_DGTYPE_REGULAR = 0,
    SYMAPI_DGTYPE_RDF1 = 1,
    SYMAPI_DGTYPE_RDF2 = 2,
    SYMAPI_DGTYPE_RDF21 = 3,
    SYMAPI_DGTYPE_ANY = 4
};

// Device group flags (bits), stored unmapped.
enum symapi_dg_flags_t : std::int32_t {
    SYMAPI_DGFLAG_NONE = 0,
    SYMAPI_DGFLAG_VALID = 0x1,
    SYMAPI_DGFLAG_CONSISTENT = 0x2
};

enum symapi_ldev_list_dev_type_t : std::int32_t {
    SYMAPI_LDEV_STD = 0x1,
    SYMAPI_LDEV_BCV = 0x2,
    SYMAPI_LDEV_RBCV = 0x4,
    SYMAPI_LDEV_VDEV = 0x20,
    SYMAPI_LDEV_RVDEV = 0x40,
    SYMAPI_LDEV_TGT = 0x80,
    SYMAPI_LDEV_RTGT = 0x100
};

// ---------------------------------------------------------------------------
// Front-end director types.
// ---------------------------------------------------------------------------
enum symapi_dir_type_t : std::int32_t {
    SYMAPI_DIRTYPE_UNKNOWN = 0,
    SYMAPI_DIRTYPE_FA = 1,
    SYMAPI_DIRTYPE_SE = 2,
    SYMAPI_DIRTYPE_RF = 3,
    SYMAPI_DIRTYPE_FE = 4
};

// ---------------------------------------------------------------------------
// Meta devices.
// ---------------------------------------------------------------------------
enum symapi_meta_config_t : std::int32_t {
    SYMAPI_META_CONFIG_NONE = 0,
    SYMAPI_META_CONFIG_CONCATENATED = 1,
    SYMAPI_META_CONFIG_STRIPED = 2
};
