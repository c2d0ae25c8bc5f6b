// SYMAPI calls, records and constants used by the plug-in.
//
// These are our own declarations of the array library's interface, as far as
// the plug-in uses it. The plug-in never links the library: it binds every
// name below at run time (dlopen/dlsym) and calls through pointers of the
// declared types; the typedef `<Name>_fn` of each function gives that type.
//
// Conventions of the library:
// - Every call returns an int code; 0 is success (SYMAPI_C_SUCCESS). Calls
//   on a session take the session handle (a 32-bit value) first.
// - Records and lists the library hands out through out pointers belong to
//   the library. They stay valid until the session that produced them ends
//   (SymExit); the caller only reads them and never frees them.
// - Records the caller hands in are zero-filled by the caller before the
//   named fields are set. Numbers are in native byte order, pointers 8 bytes.
// - Byte offsets that the plug-in reads or writes are fixed below with
//   static_asserts; every other field's place is ours.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "symapi/symapi_enums.h"

#ifdef __cplusplus
#define SYMAPI_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define SYMAPI_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

/** Interface version passed as the last argument of SymInitV. */
#define SYMAPI_INTERFACE_VERSION 0x07060710u
/** Record version of the SymInitV initialisation record. */
#define SYMAPI_INIT_RECORD_VERSION 106
/** Application id written into the initialisation record. */
#define SYMAPI_INIT_APP_ID "Nimbra_Ent_2000"
/** Service name written into the initialisation record with a remote server. */
#define SYMAPI_INIT_SERVER_SERVICE "SYMAPI_SERVER"
/** Connection modes of the initialisation record. */
#define SYMAPI_INIT_CONN_LOCAL 0
#define SYMAPI_INIT_CONN_REMOTE 2

/** Version words of the records handed to the library. */
#define SYMAPI_REC_VERSION_65 0x65
#define SYMAPI_REC_VERSION_66 0x66
#define SYMAPI_REC_VERSION_67 0x67
#define SYMAPI_REC_VERSION_68 0x68
#define SYMAPI_REC_VERSION_69 0x69

/** "All directors" / "all ports" / "no value" word. */
#define SYMAPI_ALL 0xFFFFFFFFu

/** Masking add flag: the array assigns the LUN during masking (dynamic LUN addressing). */
#define SYMAPI_DEVMASK_FLAG_DYNAMIC_LUN 0x10u
/** Microcode versions above this number support dynamic LUN addressing. */
#define SYMAPI_DYNAMIC_LUN_MIN_MICROCODE 5771
/** Front-end port flag: access control is enforced at device level. */
#define SYMAPI_PORT_FLAG_ACL_DEVICE_LEVEL 0x100u
/** Login-history flags that together mean "logged in". */
#define SYMAPI_LOGIN_FLAG_LOGGED_IN 0x1u
#define SYMAPI_LOGIN_FLAG_ON_FABRIC 0x2u
#define SYMAPI_LOGIN_FLAG_ACTIVE 0x4u
#define SYMAPI_LOGIN_FLAGS_ALL 0x7u
/** Device record flag word: the device is the head of a meta device. */
#define SYMAPI_DEV_FLAG_META_HEAD 0x10u
/** Device-lock call: lock type argument. */
#define SYMAPI_DEVLOCK_TYPE 9
/** SymInquiry / SymInquiryAll argument values used by the plug-in. */
#define SYMAPI_INQ_WHAT 3
#define SYMAPI_INQ_FLAGS 2
/** SymExtHostHbaGet / SymDirPdevList argument values used by the plug-in. */
#define SYMAPI_HBA_EXT_WHAT 2
#define SYMAPI_PDEV_LIST_WHAT 2
/** Initiator kind of a WWN initiator (VMAX initiator entries and filters). */
#define SYMAPI_INITIATOR_KIND_WWN 1
/** SymDevMaskHbaGet entry type: an 8-byte WWN is present. */
#define SYMAPI_HBA_TYPE_WWN 0
#define SYMAPI_HBA_TYPE_ISCSI 1
/** SymBcvQuery query kinds. */
#define SYMAPI_QUERY_MIRROR 1
#define SYMAPI_QUERY_SNAP 2
#define SYMAPI_QUERY_CLONE 3
/* SRDF types, modes and pair states, the pair-control flags and the
 * database-locked code 38 (SYMAPI_C_DB_LOCKED) are in symapi_enums.h. */
/** Name of the default SAVE device pool. */
#define SYMAPI_DEFAULT_POOL_NAME "DEFAULT_POOL"

/** Sizes of the name fields of the library's records (with the terminating zero). */
#define SYMAPI_SYMID_LEN 16     /* 12-character array id */
#define SYMAPI_DEVNAME_LEN 8    /* device names of at most 7 characters */
#define SYMAPI_NAME_LEN 64      /* group, view and logical names */
#define SYMAPI_PDEV_LEN 64      /* host physical device names */
#define SYMAPI_TEXT_LEN 32      /* model, microcode and other short texts */
#define SYMAPI_WWN_LEN 8        /* WWNs are 8 raw bytes */
#define SYMAPI_DEV_WWN_LEN 16   /* device WWNs are 16 raw bytes */

// ---------------------------------------------------------------------------
// Return codes
// ---------------------------------------------------------------------------
// Codes the callers take as answers rather than failures.
#define SYMAPI_C_SUCCESS 0
#define SYMAPI_C_DG_NOT_FOUND 5            /* SymDgShow: no such device group */
#define SYMAPI_C_DG_ALREADY_EXISTS 6       /* SymDgCreate: the group exists */
/* 38 SYMAPI_C_DB_LOCKED (symapi_enums.h): SymInitV, another user holds the database lock */
#define SYMAPI_C_ALREADY_IN_STATE 194      /* pair control: already in the requested state */
/* Pair control and pair queries: codes the copy engines take as answers. */
#define SYMAPI_C_ALREADY_SYNCED 77         /* establish: the pair is synchronised or synchronising */
#define SYMAPI_C_NO_MIRROR_PAIR 80         /* no mirror pair between the two devices */
#define SYMAPI_C_BCV_PAIRED_ELSEWHERE 87   /* the BCV is paired with another standard device */
#define SYMAPI_C_NO_SNAP_SESSION 3508      /* no snap, clone or VP snap session between the two */
#define SYMAPI_C_TARGET_IN_OTHER_SESSION 3509 /* the target is in a session with another source */
/* Further codes a full establish may answer for a pair already synchronised. */
#define SYMAPI_C_CODE_76 76
#define SYMAPI_C_CODE_184 184
#define SYMAPI_C_CODE_311 311
#define SYMAPI_C_CODE_312 312
#define SYMAPI_C_NO_MASK_RECORDS 3579      /* SymDevMaskAccessGet: no masking records */
#define SYMAPI_C_NOT_SUPPORTED_ON_HOST 4533 /* SymHostDeviceScan: not supported here */
#define SYMAPI_C_PORTGRP_NOT_FOUND 10331   /* SymPortGrpGet: none */
#define SYMAPI_C_INITGRP_NOT_FOUND 10332   /* SymInitGrpGet: none */
#define SYMAPI_C_MASKVIEW_NOT_FOUND 10333  /* SymDevMaskViewGet: none */
#define SYMAPI_C_PORTGRP_PORT_NOT_FOUND 10335 /* SymPortGrpGet with a port filter: none */
#define SYMAPI_C_INITGRP_ID_NOT_FOUND 10336   /* SymInitGrpGet with an initiator filter: none */
#define SYMAPI_C_STORGRP_NOT_FOUND 28031   /* SymStorGrpGet: none */
#define SYMAPI_C_STORGRP_DEV_NOT_FOUND 28032 /* SymStorGrpGet with a device filter: none */
// Codes the host error translation names.
#define SYMAPI_C_CODE_195 195
#define SYMAPI_C_CODE_214 214
#define SYMAPI_C_CODE_282 282
#define SYMAPI_C_CODE_328 328
#define SYMAPI_C_CODE_329 329
#define SYMAPI_C_CODE_3065 3065
// Failure codes of our library. They lie outside every code the callers
// give a meaning to.
#define SYMAPI_C_INVALID_ARGUMENT 90001    /* a null or malformed argument */
#define SYMAPI_C_INVALID_HANDLE 90002      /* no open session with this handle */
#define SYMAPI_C_SYMMETRIX_NOT_FOUND 90003 /* unknown array id */
#define SYMAPI_C_DEVICE_NOT_FOUND 90004    /* unknown device name */
#define SYMAPI_C_PORT_NOT_FOUND 90005      /* unknown director port */
#define SYMAPI_C_PDEV_NOT_FOUND 90006      /* unknown host device */
#define SYMAPI_C_OBJECT_NOT_FOUND 90007    /* unknown group, view or session */
#define SYMAPI_C_OBJECT_EXISTS 90008       /* the object exists already */
#define SYMAPI_C_INVALID_ACCESS_MODE 90009 /* SymInitV access mode outside 0..4 */
#define SYMAPI_C_VERSION_MISMATCH 90010    /* SymInitV interface or record version */
#define SYMAPI_C_STATE_ERROR 90011         /* the simulated state could not be read or written */
#define SYMAPI_C_DEVICE_LOCKED 90012       /* a device lock is held */
#define SYMAPI_C_INVALID_STATE 90013       /* the pair or object is not in a state that allows it */
/** Answer of every call the simulated library does not implement (yet). */
#define SYMAPI_C_NOT_SUPPORTED_BY_SIMULATOR 90099

// ---------------------------------------------------------------------------
// Session
// ---------------------------------------------------------------------------

/** Session handle: a 32-bit value filled by SymInitV. */
typedef uint32_t symapi_session_t;

/** SymInitV initialisation record, version 106, 976 bytes. */
typedef struct symapi_init_record {
  uint32_t version;                          /* @0   106 */
  uint32_t conn_mode;                        /* @4   0 local, 2 remote server */
  uint8_t reserved1[32];                     /* @8 */
  char server_service[32];                   /* @40  "SYMAPI_SERVER" with a remote server */
  char local_text2[32];                      /* @72  local mode: second text */
  char local_text3[32];                      /* @104 local mode: third text */
  char local_text1[32];                      /* @136 local mode: first text */
  uint8_t reserved2[616];                    /* @168 */
  char app_id[64];                           /* @784 "Nimbra_Ent_2000" */
  uint8_t reserved3[128];                    /* @848 */
} symapi_init_record_t;
SYMAPI_STATIC_ASSERT(sizeof(symapi_init_record_t) == 976, "init record size");
SYMAPI_STATIC_ASSERT(offsetof(symapi_init_record_t, conn_mode) == 4, "init conn_mode");
SYMAPI_STATIC_ASSERT(offsetof(symapi_init_record_t, server_service) == 40, "init server");
SYMAPI_STATIC_ASSERT(offsetof(symapi_init_record_t, local_text2) == 72, "init text 72");
SYMAPI_STATIC_ASSERT(offsetof(symapi_init_record_t, local_text3) == 104, "init text 104");
SYMAPI_STATIC_ASSERT(offsetof(symapi_init_record_t, local_text1) == 136, "init text 136");
SYMAPI_STATIC_ASSERT(offsetof(symapi_init_record_t, app_id) == 784, "init app id");

// ---------------------------------------------------------------------------
// Array and device records handed out by the library
// ---------------------------------------------------------------------------

/** Array information record (SymShow). */
typedef struct symapi_symm_info {
  char symid[SYMAPI_SYMID_LEN];              /* array id */
  char model[SYMAPI_TEXT_LEN];               /* model text, "VMAX..." or "DMX..." */
  char microcode_version[SYMAPI_TEXT_LEN];   /* microcode text, e.g. "5876.229.145" */
  uint32_t vcm_state;                        /* 0 = VCM enabled */
  uint32_t num_devices;                      /* devices of the array */
  uint32_t num_ports;                        /* front-end ports of the array */
  uint32_t reserved;
} symapi_symm_info_t;

/** Host path of a device beyond its primary one (list of the device record). */
typedef struct symapi_dev_fa {
  struct symapi_dev_fa* next;                /* @0  next entry, null ends the chain */
  uint32_t director;                         /* @8  front-end director number */
  uint32_t dir_type;                         /* @12 director type */
  uint32_t reserved1[2];                     /* @16 */
  uint32_t port;                             /* @24 port number */
  uint32_t reserved2;                        /* @28 */
  uint32_t lun;                              /* @32 LUN on that port */
  uint32_t reserved3;                        /* @36 */
  char pdev_name[SYMAPI_PDEV_LEN];           /* @40 host physical device name, empty when none */
} symapi_dev_fa_t;
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_fa_t, next) == 0, "fa next");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_fa_t, director) == 8, "fa director");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_fa_t, port) == 24, "fa port");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_fa_t, lun) == 32, "fa lun");

/** One BCV or snap-family pair of a device (lists of the device record). */
typedef struct symapi_dev_pair {
  struct symapi_dev_pair* next;              /* next entry, null ends the chain */
  char dev_name1[SYMAPI_DEVNAME_LEN];        /* first device of the pair (source) */
  char dg_name1[SYMAPI_NAME_LEN];            /* its device group, empty when none */
  char dev_name2[SYMAPI_DEVNAME_LEN];        /* second device of the pair (target) */
  char dg_name2[SYMAPI_NAME_LEN];            /* its device group, empty when none */
  int32_t pair_state;                        /* BCV pair state 0..11 or snap state 0..14 */
  uint32_t state_flags;                      /* BCV or snap state flags */
  uint32_t pair_flags;                       /* snap family: 0 clone, 0x10 snap, 0x100 VP snap */
  int32_t percent_copied;                    /* progress of the copy */
} symapi_dev_pair_t;

/** Meta-device data of a device record. */
typedef struct symapi_dev_meta {
  uint32_t meta_config;                      /* 1 concatenated, 2 striped */
  uint32_t head_capacity_blocks;             /* capacity of the head in blocks */
  uint32_t head_capacity_cyls;               /* capacity of the head in cylinders */
  uint32_t num_members;                      /* members of the meta device */
  uint64_t meta_capacity;                    /* capacity of the whole meta device */
  uint32_t stripe_size;                      /* stripe size */
  char head_dev_name[SYMAPI_DEVNAME_LEN];    /* name of the meta head */
  uint32_t reserved;
} symapi_dev_meta_t;

/** SRDF/A data of a device's SRDF data. */
typedef struct symapi_dev_rdfa {
  uint32_t session_number;
  uint32_t cycle_number;
  uint32_t uncommitted_tracks;
  uint32_t r1_to_r2_lag_time;
  uint32_t avg_cycle_time;
  uint32_t min_cycle_time;
  uint32_t last_cycle_duration;
  uint32_t consistency_protection;
  uint32_t rdfa_flags;                       /* 0x10000 = pacing */
  uint32_t reserved;
} symapi_dev_rdfa_t;

/** SRDF data of a device record. */
typedef struct symapi_dev_rdf {
  char remote_symid[SYMAPI_SYMID_LEN];       /* partner array */
  char remote_dev_name[SYMAPI_DEVNAME_LEN];  /* partner device */
  int32_t ra_group;                          /* RA group number */
  uint32_t rdf_type;                         /* 0 R1, 1 R2 */
  uint32_t rdf_mode;                         /* 0 synchronous, 5 asynchronous */
  uint32_t pair_state;                       /* 0x65, 0x66, 0x6F, ... */
  uint32_t reserved;
  symapi_dev_rdfa_t* rdfa;                   /* SRDF/A data, null when none */
} symapi_dev_rdf_t;

/** Device record (SymDevShow). */
typedef struct symapi_dev {
  char sym_dev_name[SYMAPI_DEVNAME_LEN];     /* @0   canonical name, 5 upper-case hex digits */
  char symid[SYMAPI_SYMID_LEN];              /* @8   array id */
  char logical_name[SYMAPI_NAME_LEN];        /* @24  logical name in its device group */
  char dg_name[SYMAPI_NAME_LEN];             /* @88  device group, empty when none */
  uint8_t wwn[SYMAPI_DEV_WWN_LEN];           /* @152 device WWN, 16 raw bytes */
  uint32_t dev_config;                       /* @168 symapi_dev_config value */
  uint32_t dev_status;                       /* @172 device status */
  uint32_t cylinders;                        /* @176 size in cylinders */
  uint32_t scsi_lun;                         /* @180 SCSI LUN */
  uint32_t flags;                            /* @184 0x10 = meta head */
  uint32_t num_bcv_pairs;                    /* @188 entries of bcv_pairs */
  uint32_t num_snap_pairs;                   /* @192 entries of snap_pairs */
  uint32_t num_fa;                           /* @196 primary path (when set) plus further paths */
  uint32_t lun;                              /* @200 LUN of the primary front-end address */
  uint32_t director;                         /* @204 director of the primary front-end address */
  uint32_t dir_type;                         /* @208 its director type */
  uint32_t reserved1[2];                     /* @212 */
  uint32_t port;                             /* @220 port of the primary front-end address */
  char pdev_name[SYMAPI_PDEV_LEN];           /* @224 host physical name of the primary path */
  symapi_dev_pair_t* bcv_pairs;              /* @288 BCV (mirror) pairs, null when none */
  symapi_dev_pair_t* snap_pairs;             /* @296 snap, clone and VP snap pairs */
  symapi_dev_meta_t* meta;                   /* @304 meta data, null when not a meta device */
  symapi_dev_rdf_t* rdf;                     /* @312 SRDF data, null when none */
  uint8_t reserved2[16];                     /* @320 */
  symapi_dev_fa_t* further_fa;               /* @336 further front-end addresses */
  uint8_t reserved3[8];                      /* @344 */
} symapi_dev_t;
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_t, lun) == 200, "dev lun");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_t, director) == 204, "dev director");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_t, port) == 220, "dev port");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_t, further_fa) == 336, "dev further fa");
SYMAPI_STATIC_ASSERT(sizeof(symapi_dev_t) == 352, "dev size");

/** Front-end director port record (SymDirPortShow). */
typedef struct symapi_dir_port {
  uint32_t director;                         /* @0 */
  uint32_t port;                             /* @4 */
  char ident[SYMAPI_TEXT_LEN];               /* @8  director identity text, e.g. "FA-7E" */
  uint32_t flags;                            /* @40 0x100 = ACL enforced at device level */
  uint32_t dir_type;                         /* @44 */
  uint8_t port_wwn[SYMAPI_WWN_LEN];          /* @48 */
  uint32_t num_devices;                      /* @56 devices mapped to the port */
  uint32_t reserved;                         /* @60 */
} symapi_dir_port_t;
SYMAPI_STATIC_ASSERT(offsetof(symapi_dir_port_t, flags) == 40, "port flags");

/** SCSI inquiry record (SymInquiry, element of SymInquiryAll's array). */
typedef struct symapi_inquiry {
  char pdev_name[SYMAPI_PDEV_LEN];           /* host physical device name */
  int32_t inquiry_status;                    /* 0 = answered */
  char vendor_id[16];
  char product_id[24];
  char symid[SYMAPI_SYMID_LEN];              /* empty for other storage */
  char sym_dev_name[SYMAPI_DEVNAME_LEN];     /* device behind it, empty for other storage */
  uint32_t director;
  uint32_t port;
  int32_t lun;
  int32_t dev_status;                        /* device status */
} symapi_inquiry_t;

/** Host HBA port (port list of an extended HBA entry). */
typedef struct symapi_ext_hba_port {
  struct symapi_ext_hba_port* next;
  uint8_t port_wwn[SYMAPI_WWN_LEN];
} symapi_ext_hba_port_t;

/** Data of one host HBA (extended HBA entry). */
typedef struct symapi_ext_hba_data {
  uint8_t hba_wwn[SYMAPI_WWN_LEN];
  symapi_ext_hba_port_t* ports;              /* linked port list, null when none */
  char model[SYMAPI_TEXT_LEN];
} symapi_ext_hba_data_t;

/** Entry of SymExtHostHbaGet's list. */
typedef struct symapi_ext_hba {
  struct symapi_ext_hba* next;
  symapi_ext_hba_data_t* hba;                /* null when the entry carries no HBA data */
} symapi_ext_hba_t;

/** Entry of SymDevMaskHbaGet's list. */
typedef struct symapi_hba {
  struct symapi_hba* next;
  int32_t type;                              /* 0: wwn holds an 8-byte WWN */
  uint8_t wwn[SYMAPI_WWN_LEN];
  char name[SYMAPI_NAME_LEN];                /* initiator name (e.g. iSCSI), may be empty */
} symapi_hba_t;

/** Entry of SymDevMaskLoginHistoryGet's list. */
typedef struct symapi_login {
  struct symapi_login* next;
  int32_t director;
  int32_t port;
  uint32_t flags;                            /* 0x1|0x2|0x4 = logged in */
  uint8_t wwn[SYMAPI_WWN_LEN];
} symapi_login_t;

// ---------------------------------------------------------------------------
// Device masking (DMX)
// ---------------------------------------------------------------------------

/** Initiator record, 56 bytes. */
typedef struct symapi_initiator {
  uint32_t version;                          /* @0  0x66 */
  uint8_t reserved1[34];                     /* @4 */
  uint8_t wwn[SYMAPI_WWN_LEN];               /* @38 WWN bytes */
  uint8_t reserved2[10];                     /* @46 */
} symapi_initiator_t;
SYMAPI_STATIC_ASSERT(sizeof(symapi_initiator_t) == 56, "initiator size");
SYMAPI_STATIC_ASSERT(offsetof(symapi_initiator_t, wwn) == 38, "initiator wwn");

/** Device entry, 16 bytes: one device by number. */
typedef struct symapi_dev_entry {
  struct symapi_dev_entry* next;             /* @0  0: no next entry */
  uint32_t dev_num;                          /* @8  device name as a base-16 number */
  uint32_t count;                            /* @12 1 */
} symapi_dev_entry_t;
SYMAPI_STATIC_ASSERT(sizeof(symapi_dev_entry_t) == 16, "dev entry size");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_entry_t, dev_num) == 8, "dev entry num");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_entry_t, count) == 12, "dev entry count");

/** One masking record (SymDevMaskAccessGet). */
typedef struct symapi_mask_rec {
  struct symapi_mask_rec* next;              /* @0  null ends the chain */
  uint32_t dev_num;                          /* @8  device number */
  uint32_t reserved;                         /* @12 */
  int32_t director;                          /* @16 */
  int32_t port;                              /* @20 */
  uint8_t wwn[SYMAPI_WWN_LEN];               /* @24 initiator WWN */
  char dev_name[SYMAPI_DEVNAME_LEN];         /* @32 device name */
} symapi_mask_rec_t;
SYMAPI_STATIC_ASSERT(offsetof(symapi_mask_rec_t, director) == 16, "mask dir");
SYMAPI_STATIC_ASSERT(offsetof(symapi_mask_rec_t, port) == 20, "mask port");
SYMAPI_STATIC_ASSERT(offsetof(symapi_mask_rec_t, wwn) == 24, "mask wwn");

/** Masking-record list header (SymDevMaskAccessGet). */
typedef struct symapi_mask_list {
  int32_t version;                           /* @0 */
  int32_t count;                             /* @4 number of records */
  symapi_mask_rec_t* first;                  /* @8 first record */
} symapi_mask_list_t;
SYMAPI_STATIC_ASSERT(offsetof(symapi_mask_list_t, count) == 4, "mask list count");
SYMAPI_STATIC_ASSERT(offsetof(symapi_mask_list_t, first) == 8, "mask list first");

// ---------------------------------------------------------------------------
// Configuration changes, device control and device locks (DMX)
// ---------------------------------------------------------------------------

/** Control record of SymConfigChangeControl, 56 bytes. */
typedef struct symapi_cfgchg_control {
  uint32_t version;                          /* @0 0x66 */
  uint8_t reserved[52];
} symapi_cfgchg_control_t;
SYMAPI_STATIC_ASSERT(sizeof(symapi_cfgchg_control_t) == 56, "control size");

/** Device map record of SymConfigChangeDeviceMap, 120 bytes. */
typedef struct symapi_dev_map {
  uint32_t version;                          /* @0   0x69 */
  char dev_name[SYMAPI_DEVNAME_LEN];         /* @4   device name with its zero */
  uint32_t director;                         /* @12 */
  uint32_t port;                             /* @16 */
  uint32_t word20;                           /* @20  0xFFFFFFFF */
  uint32_t lun;                              /* @24  selected LUN */
  uint32_t word28;                           /* @28  0xFFFFFFFF */
  uint32_t word32;                           /* @32  0xFFFFFFFF */
  uint8_t reserved1[64];                     /* @36 */
  char dev_name2[SYMAPI_DEVNAME_LEN];        /* @100 device name again */
  uint32_t reserved2;                        /* @108 */
  uint32_t word112;                          /* @112 0xFFFFFFFF */
  uint32_t reserved3;                        /* @116 */
} symapi_dev_map_t;
SYMAPI_STATIC_ASSERT(sizeof(symapi_dev_map_t) == 120, "map size");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_map_t, dev_name) == 4, "map name");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_map_t, director) == 12, "map dir");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_map_t, port) == 16, "map port");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_map_t, word20) == 20, "map 20");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_map_t, lun) == 24, "map lun");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_map_t, word28) == 28, "map 28");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_map_t, word32) == 32, "map 32");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_map_t, dev_name2) == 100, "map name2");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_map_t, word112) == 112, "map 112");

/** Device unmap record of SymConfigChangeDeviceUnmap, 32 bytes. */
typedef struct symapi_dev_unmap {
  uint32_t version;                          /* @0  0x66 */
  char dev_name[SYMAPI_DEVNAME_LEN];         /* @4 */
  uint32_t director;                         /* @12 */
  uint32_t port;                             /* @16 */
  uint8_t reserved[12];                      /* @20 */
} symapi_dev_unmap_t;
SYMAPI_STATIC_ASSERT(sizeof(symapi_dev_unmap_t) == 32, "unmap size");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_unmap_t, dev_name) == 4, "unmap name");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_unmap_t, director) == 12, "unmap dir");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_unmap_t, port) == 16, "unmap port");

/** Device create record of SymConfigChangeDeviceCreate, 296 bytes. */
typedef struct symapi_dev_create {
  uint32_t version;                          /* @0  0x68 */
  uint32_t count;                            /* @4  1 */
  uint32_t dev_config;                       /* @8  symapi_dev_config */
  uint32_t cylinders;                        /* @12 */
  uint32_t word16;                           /* @16 1 */
  uint32_t reserved1;                        /* @20 */
  uint32_t dev_config2;                      /* @24 configuration again */
  uint32_t reserved2;                        /* @28 */
  uint32_t word32;                           /* @32 0x40 */
  uint8_t reserved3[260];                    /* @36 */
} symapi_dev_create_t;
SYMAPI_STATIC_ASSERT(sizeof(symapi_dev_create_t) == 296, "create size");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_create_t, dev_config) == 8, "create config");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_create_t, cylinders) == 12, "create cylinders");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_create_t, word16) == 16, "create 16");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_create_t, dev_config2) == 24, "create config2");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_create_t, word32) == 32, "create 32");

/** Device range of the device-lock calls, 16 bytes. */
typedef struct symapi_dev_range {
  struct symapi_dev_range* next;             /* @0  next range, null in the last */
  uint32_t dev_num;                          /* @8 */
  uint32_t count;                            /* @12 1 */
} symapi_dev_range_t;
SYMAPI_STATIC_ASSERT(sizeof(symapi_dev_range_t) == 16, "range size");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_range_t, dev_num) == 8, "range number");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_range_t, count) == 12, "range count");

/** Lock options record of the device-lock calls, 8 bytes. */
typedef struct symapi_lock_options {
  uint32_t version;                          /* @0 0x65 */
  uint32_t reserved;                         /* @4 */
} symapi_lock_options_t;
SYMAPI_STATIC_ASSERT(sizeof(symapi_lock_options_t) == 8, "lock options size");

// ---------------------------------------------------------------------------
// VMAX storage, port and initiator groups and masking views
// ---------------------------------------------------------------------------

/** Member-list header of the group changers: {0x65, count, first entry}. */
typedef struct symapi_member_list {
  int32_t version;                           /* 0x65 */
  int32_t count;                             /* 1 */
  void* first;                               /* symapi_port_entry_t*, symapi_initiator_entry_t*
                                                or symapi_sg_dev_entry_t*; the chain holds
                                                exactly `count` entries */
} symapi_member_list_t;
SYMAPI_STATIC_ASSERT(sizeof(symapi_member_list_t) == 16, "member list size");
SYMAPI_STATIC_ASSERT(offsetof(symapi_member_list_t, count) == 4, "member list count");
SYMAPI_STATIC_ASSERT(offsetof(symapi_member_list_t, first) == 8, "member list first");

/** Port entry of a member list. */
typedef struct symapi_port_entry {
  struct symapi_port_entry* next;            /* @0  null in the last entry */
  int32_t director;                          /* @8 */
  int32_t port;                              /* @12 */
} symapi_port_entry_t;
SYMAPI_STATIC_ASSERT(sizeof(symapi_port_entry_t) == 16, "port entry size");
SYMAPI_STATIC_ASSERT(offsetof(symapi_port_entry_t, director) == 8, "port entry director");
SYMAPI_STATIC_ASSERT(offsetof(symapi_port_entry_t, port) == 12, "port entry port");

/** Initiator entry of a member list. */
typedef struct symapi_initiator_entry {
  struct symapi_initiator_entry* next;       /* @0  null in the last entry */
  int32_t kind;                              /* @8  1 = WWN */
  uint8_t wwn[SYMAPI_WWN_LEN];               /* @12 */
  uint8_t reserved[SYMAPI_WWN_LEN];          /* @20 zero */
} symapi_initiator_entry_t;
SYMAPI_STATIC_ASSERT(sizeof(symapi_initiator_entry_t) == 32, "initiator entry size");
SYMAPI_STATIC_ASSERT(offsetof(symapi_initiator_entry_t, kind) == 8, "initiator entry kind");
SYMAPI_STATIC_ASSERT(offsetof(symapi_initiator_entry_t, wwn) == 12, "initiator entry wwn");

/** Device entry of SymStorGrpDevAdd's and SymStorGrpDevRemove's member list:
 *  one device by name (the plug-in changes storage groups over SMI-S and
 *  builds none of these; the layout is the library's). */
typedef struct symapi_sg_dev_entry {
  struct symapi_sg_dev_entry* next;          /* @0  null in the last entry */
  char dev_name[SYMAPI_DEVNAME_LEN];         /* @8  device name with its zero */
} symapi_sg_dev_entry_t;
SYMAPI_STATIC_ASSERT(sizeof(symapi_sg_dev_entry_t) == 16, "storage-group device entry size");
SYMAPI_STATIC_ASSERT(offsetof(symapi_sg_dev_entry_t, dev_name) == 8, "sg device entry name");

/** Port filter of SymPortGrpGet. */
typedef struct symapi_portgrp_get {
  int32_t version;                           /* 0x65 */
  int32_t director;
  int32_t port;
} symapi_portgrp_get_t;
SYMAPI_STATIC_ASSERT(sizeof(symapi_portgrp_get_t) == 12, "port filter size");

/** Initiator filter of SymInitGrpGet. */
typedef struct symapi_initgrp_get {
  int32_t version;                           /* 0x65 */
  int32_t kind;                              /* 1 = WWN */
  uint8_t wwn[SYMAPI_WWN_LEN];
  uint8_t reserved[SYMAPI_WWN_LEN];          /* zero */
} symapi_initgrp_get_t;
SYMAPI_STATIC_ASSERT(sizeof(symapi_initgrp_get_t) == 24, "initiator filter size");

/** Counted array of names. */
typedef struct symapi_name_array {
  int32_t count;
  char** names;                              /* count entries; null when count is 0 */
} symapi_name_array_t;

/** Storage-group record (SymStorGrpGet). */
typedef struct symapi_stor_grp {
  struct symapi_stor_grp* next;
  char* name;                                /* null when absent */
  int32_t num_devices;                       /* first of the two numbers */
  int32_t num_views;                         /* second of the two numbers */
  char text[SYMAPI_NAME_LEN];                /* trailing text: the array id */
  symapi_name_array_t devices;               /* device names of the group */
  symapi_name_array_t views;                 /* masking views that use the group */
} symapi_stor_grp_t;

/** Port entry of a port-group record. */
typedef struct symapi_pg_port {
  struct symapi_pg_port* next;
  int32_t director;
  int32_t port;
  int32_t dir_type;
} symapi_pg_port_t;

/** Port-group record (SymPortGrpGet). */
typedef struct symapi_port_grp {
  struct symapi_port_grp* next;
  char* name;                                /* null when absent */
  int32_t num_ports;
  char text[SYMAPI_NAME_LEN];                /* trailing text: the array id */
  symapi_pg_port_t* ports;
  symapi_name_array_t views;
} symapi_port_grp_t;

/** Initiator of an initiator-group or masking-view record. */
typedef struct symapi_ig_initiator {
  struct symapi_ig_initiator* next;
  int32_t kind;                              /* 1 = WWN */
  uint8_t wwn[SYMAPI_WWN_LEN];
  char* alias_node;                          /* optional text, null when absent */
  char* alias_port;                          /* optional text, null when absent */
  int32_t flags;
  char text1[SYMAPI_NAME_LEN];
  char text2[SYMAPI_NAME_LEN];
  char text3[SYMAPI_NAME_LEN];
} symapi_ig_initiator_t;

/** Initiator-group record (SymInitGrpGet). */
typedef struct symapi_init_grp {
  struct symapi_init_grp* next;
  char* name;                                /* null when absent */
  int32_t num_initiators;
  char text[SYMAPI_NAME_LEN];                /* trailing text: the array id */
  symapi_ig_initiator_t* initiators;
  symapi_name_array_t views;                 /* views that name the group directly */
  symapi_name_array_t views2;                /* views that reach it through a parent group */
} symapi_init_grp_t;

/** Name entry of a masking-view record's name chain. */
typedef struct symapi_name_entry {
  struct symapi_name_entry* next;
  char name[SYMAPI_NAME_LEN];
} symapi_name_entry_t;

/** Masking-view record (SymDevMaskViewGet). */
typedef struct symapi_mask_view {
  struct symapi_mask_view* next;
  char* view_name;                           /* each name null when absent */
  char* ig_name;
  char* pg_name;
  char* sg_name;
  char text[SYMAPI_NAME_LEN];                /* trailing text: the array id */
  symapi_ig_initiator_t* initiators;         /* initiators of the view's initiator group */
  symapi_name_entry_t* names;                /* devices of the view's storage group */
} symapi_mask_view_t;

/** Device list of an initiator group (SymInitGrpDevGet). */
typedef struct symapi_initgrp_devlist {
  int32_t count;
  char** dev_names;
  char** symids;                             /* array of each device */
} symapi_initgrp_devlist_t;

/** Masking-view create record: 0x65, then the three group names in the
 *  order the plug-in's view-create information holds them (storage group,
 *  port group, initiator group), then zeros. */
typedef struct symapi_mask_view_create {
  int32_t version;                           /* @0  0x65 */
  int32_t reserved1;                         /* @4 */
  char* sg_name;                             /* @8  storage group */
  char* pg_name;                             /* @16 port group */
  char* ig_name;                             /* @24 initiator group */
  uint8_t reserved2[32];                     /* @32 */
} symapi_mask_view_create_t;
SYMAPI_STATIC_ASSERT(sizeof(symapi_mask_view_create_t) == 64, "view create size");
SYMAPI_STATIC_ASSERT(offsetof(symapi_mask_view_create_t, sg_name) == 8, "view create sg");
SYMAPI_STATIC_ASSERT(offsetof(symapi_mask_view_create_t, pg_name) == 16, "view create pg");
SYMAPI_STATIC_ASSERT(offsetof(symapi_mask_view_create_t, ig_name) == 24, "view create ig");

// ---------------------------------------------------------------------------
// Copy sessions: pair control, queries, device groups and candidate filters
// ---------------------------------------------------------------------------

/** Pair-control options record, 96 bytes. */
typedef struct symapi_bcv_options {
  uint32_t version;                          /* @0  0x67 */
  uint32_t reserved1;                        /* @4 */
  int32_t* extra;                            /* @8  address of an int32 holding 0 */
  uint8_t reserved2[24];                     /* @16 */
  char pool_name[32];                        /* @40 SAVE device pool, empty when none */
  uint8_t reserved3[8];                      /* @72 */
  uint32_t flags2;                           /* @80 low 32 bits of the flags2 word */
  uint8_t reserved4[12];                     /* @84 */
} symapi_bcv_options_t;
SYMAPI_STATIC_ASSERT(sizeof(symapi_bcv_options_t) == 96, "options size");
SYMAPI_STATIC_ASSERT(offsetof(symapi_bcv_options_t, extra) == 8, "options extra");
SYMAPI_STATIC_ASSERT(offsetof(symapi_bcv_options_t, pool_name) == 40, "options pool");
SYMAPI_STATIC_ASSERT(offsetof(symapi_bcv_options_t, flags2) == 80, "options flags2");
SYMAPI_STATIC_ASSERT(offsetof(symapi_bcv_options_t, reserved3) == 72, "options 72");
SYMAPI_STATIC_ASSERT(offsetof(symapi_bcv_options_t, reserved4) == 84, "options 84");

/** SymBcvQuery request, 72 bytes. */
typedef struct symapi_bcv_query_req {
  uint8_t reserved1[8];                      /* @0 */
  uint32_t version;                          /* @8  0x65 */
  uint32_t reserved2;                        /* @12 */
  const char* symid;                         /* @16 array id */
  uint8_t reserved3[8];                      /* @24 */
  uint32_t num_pairs;                        /* @32 1 */
  uint32_t reserved4;                        /* @36 */
  const char** src_names;                    /* @40 {source, NULL} */
  const char** tgt_names;                    /* @48 {target, NULL} */
  uint32_t word56;                           /* @56 0 */
  uint8_t reserved5[12];                     /* @60 */
} symapi_bcv_query_req_t;
SYMAPI_STATIC_ASSERT(sizeof(symapi_bcv_query_req_t) == 72, "query size");
SYMAPI_STATIC_ASSERT(offsetof(symapi_bcv_query_req_t, version) == 8, "query version");
SYMAPI_STATIC_ASSERT(offsetof(symapi_bcv_query_req_t, symid) == 16, "query symid");
SYMAPI_STATIC_ASSERT(offsetof(symapi_bcv_query_req_t, num_pairs) == 32, "query count");
SYMAPI_STATIC_ASSERT(offsetof(symapi_bcv_query_req_t, src_names) == 40, "query src");
SYMAPI_STATIC_ASSERT(offsetof(symapi_bcv_query_req_t, tgt_names) == 48, "query tgt");
SYMAPI_STATIC_ASSERT(offsetof(symapi_bcv_query_req_t, word56) == 56, "query 56");

/** Mirror pair record of a SymBcvQuery answer. */
typedef struct symapi_bcv_query_mirror {
  struct symapi_bcv_query_mirror* next;      /* @0 */
  char std_name[SYMAPI_DEVNAME_LEN];         /* @8 */
  char bcv_name[SYMAPI_DEVNAME_LEN];         /* @16 */
  char symid[SYMAPI_SYMID_LEN];              /* @24 */
  uint8_t reserved1[8];                      /* @40 */
  int32_t state;                             /* @48 BCV pair state */
  int32_t extra;                             /* @52 word after the state */
  uint32_t state_flags;                      /* @56 */
  uint32_t reserved2[2];                     /* @60 */
  int32_t percent_copied;                    /* @68 */
  uint32_t reserved3[2];                     /* @72 */
} symapi_bcv_query_mirror_t;
SYMAPI_STATIC_ASSERT(offsetof(symapi_bcv_query_mirror_t, state) == 48, "mirror state");
SYMAPI_STATIC_ASSERT(offsetof(symapi_bcv_query_mirror_t, extra) == 52, "mirror extra");
SYMAPI_STATIC_ASSERT(offsetof(symapi_bcv_query_mirror_t, percent_copied) == 68, "mirror pct");
SYMAPI_STATIC_ASSERT(offsetof(symapi_bcv_query_mirror_t, std_name) == 8, "mirror std");

/** Snap and clone pair record of a SymBcvQuery answer. */
typedef struct symapi_bcv_query_snap {
  struct symapi_bcv_query_snap* next;        /* @0 */
  char src_name[SYMAPI_DEVNAME_LEN];         /* @8 */
  char tgt_name[SYMAPI_DEVNAME_LEN];         /* @16 */
  char symid[SYMAPI_SYMID_LEN];              /* @24 */
  char pool_name[32];                        /* @40 */
  uint8_t reserved1[16];                     /* @72 */
  int32_t state;                             /* @88 snap / clone state */
  uint32_t state_flags;                      /* @92 */
  uint32_t pair_flags;                       /* @96 0 clone, 0x10 snap, 0x100 VP snap */
  uint32_t reserved2[3];                     /* @100 */
  int32_t clone_percent_copied;              /* @112 clone and VP snap progress */
  int32_t snap_percent_copied;               /* @116 snap progress */
} symapi_bcv_query_snap_t;
SYMAPI_STATIC_ASSERT(offsetof(symapi_bcv_query_snap_t, state) == 88, "snap state");
SYMAPI_STATIC_ASSERT(offsetof(symapi_bcv_query_snap_t, clone_percent_copied) == 112, "clone pct");
SYMAPI_STATIC_ASSERT(offsetof(symapi_bcv_query_snap_t, snap_percent_copied) == 116, "snap pct");

/** Per-kind pair lists of a SymBcvQuery answer. */
typedef struct symapi_bcv_query_lists {
  uint8_t reserved[96];                      /* @0 */
  symapi_bcv_query_mirror_t* mirror;         /* @96 */
  symapi_bcv_query_snap_t* snap;             /* @104 */
  symapi_bcv_query_snap_t* clone;            /* @112 */
} symapi_bcv_query_lists_t;
SYMAPI_STATIC_ASSERT(offsetof(symapi_bcv_query_lists_t, mirror) == 96, "lists mirror");
SYMAPI_STATIC_ASSERT(offsetof(symapi_bcv_query_lists_t, snap) == 104, "lists snap");
SYMAPI_STATIC_ASSERT(offsetof(symapi_bcv_query_lists_t, clone) == 112, "lists clone");

/** SymBcvQuery answer block. */
typedef struct symapi_bcv_query_result {
  uint32_t version;                          /* @0 */
  uint32_t num_pairs;                        /* @4 */
  char symid[SYMAPI_SYMID_LEN];              /* @8 */
  symapi_bcv_query_lists_t* lists;           /* @24 */
} symapi_bcv_query_result_t;
SYMAPI_STATIC_ASSERT(offsetof(symapi_bcv_query_result_t, lists) == 24, "result lists");

/** Device-group record (SymDgShow): name, type, array, flags and seven
 *  device-name lists. */
typedef struct symapi_dg {
  char name[SYMAPI_NAME_LEN];
  int32_t type;                              /* 1 RDF1, 2 RDF2, 3 RDF21, 4 ANY, 0 REGULAR */
  char symid[SYMAPI_SYMID_LEN];
  uint32_t flags;
  symapi_name_array_t std_devs;
  symapi_name_array_t bcv_devs;
  symapi_name_array_t vdevs;
  symapi_name_array_t tgt_devs;
  symapi_name_array_t remote_bcv_devs;
  symapi_name_array_t remote_vdevs;
  symapi_name_array_t remote_tgt_devs;
} symapi_dg_t;

/** Size condition of the candidate filter: {0x65, 1, 4, cylinders}, 16 bytes. */
typedef struct symapi_filter_size {
  uint32_t version;                          /* @0  0x65 */
  uint32_t word1;                            /* @4  1 */
  uint32_t word2;                            /* @8  4 */
  uint32_t cylinders;                        /* @12 cylinder count of the sources */
} symapi_filter_size_t;
SYMAPI_STATIC_ASSERT(sizeof(symapi_filter_size_t) == 16, "size condition size");
SYMAPI_STATIC_ASSERT(offsetof(symapi_filter_size_t, word1) == 4, "size condition 4");
SYMAPI_STATIC_ASSERT(offsetof(symapi_filter_size_t, word2) == 8, "size condition 8");
SYMAPI_STATIC_ASSERT(offsetof(symapi_filter_size_t, cylinders) == 12, "size condition cyls");
/** Filter words: 0x400 at @24 selects VDEVs (snap targets), at @32 every other device. */
#define SYMAPI_FILTER_WORD_SELECT 0x400u

/** Candidate filter of SymDevFilterList, 96 bytes. */
typedef struct symapi_dev_filter {
  uint32_t version;                          /* @0  0x65 */
  uint32_t reserved1;                        /* @4 */
  uint32_t num_size_conds;                   /* @8  0 or 1 */
  uint32_t reserved2;                        /* @12 */
  symapi_filter_size_t* size_cond;           /* @16 */
  uint32_t snap_word;                        /* @24 0x400 for snap targets */
  uint32_t reserved3;                        /* @28 */
  uint32_t other_word;                       /* @32 0x400 for clone, mirror, VP snap targets */
  uint8_t reserved4[60];                     /* @36 */
} symapi_dev_filter_t;
SYMAPI_STATIC_ASSERT(sizeof(symapi_dev_filter_t) == 96, "filter size");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_filter_t, size_cond) == 16, "filter cond");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_filter_t, snap_word) == 24, "filter snap");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_filter_t, other_word) == 32, "filter other");
SYMAPI_STATIC_ASSERT(offsetof(symapi_dev_filter_t, num_size_conds) == 8, "filter conds");

// ---------------------------------------------------------------------------
// Functions, in the order the plug-in binds them
// ---------------------------------------------------------------------------
// A typedef <Name>_fn names the pointer type of each.

#define SYMAPI_DECL(ret, name, params) \
  ret name params;                     \
  typedef ret(*name##_fn) params;

SYMAPI_DECL(int, SymInitV, (const char* text, int access_mode, symapi_session_t* handle,
                            symapi_init_record_t* init, const char* vendor, uint32_t version))
SYMAPI_DECL(int, SymExit, (symapi_session_t h, uint32_t flags))
SYMAPI_DECL(int, SymHostEnvGet, (symapi_session_t h, const char* name, char* value, int value_size))
SYMAPI_DECL(int, SymHostEnvSet, (symapi_session_t h, const char* name, const char* value, void* options))
SYMAPI_DECL(int, SymDiscover, (symapi_session_t h, uint32_t flags))
SYMAPI_DECL(int, SymSync, (symapi_session_t h, const char* symid, int sync_type))
SYMAPI_DECL(int, SymHostDeviceScan, (symapi_session_t h, uint32_t flags, uint32_t options))
SYMAPI_DECL(int, SymDirPortShow, (symapi_session_t h, const char* symid, uint32_t director,
                                  uint32_t port, symapi_dir_port_t** port_rec, uint32_t flags))
SYMAPI_DECL(int, SymSanPortsShow, (symapi_session_t h, const char* symid, void** list, int* count,
                                   uint32_t flags))
SYMAPI_DECL(int, SymExtHostHbaGet, (symapi_session_t h, int what, symapi_ext_hba_t** list,
                                    int* count, uint32_t flags))
SYMAPI_DECL(int, SymDevMaskHbaGet, (symapi_session_t h, uint32_t flags, symapi_hba_t** list,
                                    int* count, uint32_t options))
SYMAPI_DECL(int, SymDirPdevList, (symapi_session_t h, const char* symid, int what, uint32_t director,
                                  uint32_t port, char*** pdev_names, int* count))
SYMAPI_DECL(int, SymDevShow, (symapi_session_t h, const char* symid, const char* dev_name,
                              symapi_dev_t** dev))
SYMAPI_DECL(int, SymDevMaskSessionStart, (symapi_session_t h, const char* symid, uint32_t flags,
                                          uint32_t options, int* mask_session, void* reserved))
SYMAPI_DECL(int, SymDevMaskSessionEnd, (symapi_session_t h, int mask_session, uint32_t flags,
                                        uint32_t options, void* reserved))
SYMAPI_DECL(int, SymDevMaskAccessAdd, (symapi_session_t h, int mask_session, int num_initiators,
                                       symapi_initiator_t* initiator, uint32_t director,
                                       uint32_t port, uint32_t flags, int num_devs,
                                       symapi_dev_entry_t* devs, void* reserved))
SYMAPI_DECL(int, SymDevMaskAccessRemove, (symapi_session_t h, int mask_session, int num_initiators,
                                          symapi_initiator_t* initiator, uint32_t director,
                                          uint32_t port, uint32_t flags, int num_devs,
                                          symapi_dev_entry_t* devs, void* reserved))
SYMAPI_DECL(int, SymDevMaskLoginHistoryGet, (symapi_session_t h, uint32_t flags, const char* symid,
                                             uint32_t arg3, uint32_t arg4, uint32_t arg5,
                                             uint32_t director, uint32_t port, int logged_in_info,
                                             symapi_login_t** list, int* count, uint32_t options))
SYMAPI_DECL(const char*, SymStringDevmaskLoghistRecFlags, (uint32_t flags))
SYMAPI_DECL(int, SymLdevListBcvControl, (symapi_session_t h, const char* dg_name, int num_pairs,
                                         const char** src_names, int action, uint64_t flags,
                                         int list_type, const char** tgt_names,
                                         symapi_bcv_options_t* options))
SYMAPI_DECL(int, SymDevListBcvControl, (symapi_session_t h, const char* symid, int num_pairs,
                                        const char** src_names, const char** tgt_names, int action,
                                        uint64_t flags, symapi_bcv_options_t* options))
SYMAPI_DECL(int, SymDevLockAcquire, (symapi_session_t h, const char* symid, int lock_type,
                                     int num_ranges, symapi_dev_range_t* ranges, uint32_t* lock_id,
                                     symapi_lock_options_t* options))
SYMAPI_DECL(int, SymDevLockRelease, (symapi_session_t h, const char* symid, int lock_type,
                                     int num_ranges, symapi_dev_range_t* ranges, uint32_t* lock_id,
                                     symapi_lock_options_t* options))
SYMAPI_DECL(int, SymConfigChangeSessionStart, (symapi_session_t h, const char* symid, uint32_t flags,
                                               uint32_t kind, uint32_t count, int* cfg_session,
                                               uint32_t options))
SYMAPI_DECL(int, SymConfigChangeSessionEnd, (symapi_session_t h, int cfg_session, uint32_t flags))
SYMAPI_DECL(int, SymConfigChangeDeviceCreate, (symapi_session_t h, int cfg_session,
                                               symapi_dev_create_t* rec, uint32_t flags,
                                               uint32_t options))
SYMAPI_DECL(int, SymDevList, (symapi_session_t h, const char* symid, char*** dev_names, int* count))
SYMAPI_DECL(int, SymDevFilterList, (symapi_session_t h, uint32_t flags, symapi_dev_filter_t* filter,
                                    const char* symid, char*** dev_names, int* count))
SYMAPI_DECL(int, SymBcvQuery, (symapi_session_t h, int kind, int num_requests,
                               symapi_bcv_query_req_t* request, void* reserved,
                               symapi_bcv_query_result_t** result, uint32_t flags))
SYMAPI_DECL(int, SymInquiry, (symapi_session_t h, const char* pdev_name, int what, int flags,
                              symapi_inquiry_t** rec))
SYMAPI_DECL(int, SymInquiryAll, (symapi_session_t h, int what, int flags, symapi_inquiry_t** recs,
                                 int* count))
SYMAPI_DECL(int, SymConfigChangeControl, (symapi_session_t h, int cfg_session, int action, int count,
                                          symapi_cfgchg_control_t* control))
SYMAPI_DECL(int, SymConfigChangeDeviceMap, (symapi_session_t h, int cfg_session,
                                            symapi_dev_map_t* rec, uint32_t flags, uint32_t options))
SYMAPI_DECL(int, SymConfigChangeDeviceUnmap, (symapi_session_t h, int cfg_session,
                                              symapi_dev_unmap_t* rec, uint32_t flags,
                                              uint32_t options))
SYMAPI_DECL(int, SymShow, (symapi_session_t h, const char* symid, symapi_symm_info_t** info))
SYMAPI_DECL(int, SymDevControl, (symapi_session_t h, const char* symid, const char* dev_name,
                                 int action, int count, uint32_t arg5, uint32_t arg6, uint32_t flags))
SYMAPI_DECL(int, SymDgCreate, (symapi_session_t h, const char* dg_name, int dg_type, uint32_t flags))
SYMAPI_DECL(int, SymLdevAdd, (symapi_session_t h, const char* symid, const char* dg_name,
                              int list_type, const char* dev_name, uint32_t flags))
SYMAPI_DECL(int, SymBcvDgAssociate, (symapi_session_t h, const char* symid, const char* dg_name,
                                     int list_type, const char* dev_name, uint32_t flags))
SYMAPI_DECL(int, SymVdevDgAssociate, (symapi_session_t h, const char* symid, const char* ldev_name,
                                      const char* dg_name, int list_type, const char* dev_name,
                                      uint32_t flags, uint32_t arg7, uint32_t arg8))
SYMAPI_DECL(int, SymLdevRemove, (symapi_session_t h, const char* dg_name, const char* dev_name,
                                 int force))
SYMAPI_DECL(int, SymBcvDgDisassociate, (symapi_session_t h, const char* dg_name, int list_type,
                                        const char* dev_name, int force))
SYMAPI_DECL(int, SymVdevDgDisassociate, (symapi_session_t h, const char* dg_name, int list_type,
                                         const char* dev_name, int force, uint32_t flags))
SYMAPI_DECL(int, SymDevMaskAccessGet, (symapi_session_t h, uint32_t flags, const char* symid,
                                       void* initiator, uint32_t arg4, void* arg5,
                                       uint32_t director, uint32_t port, int use_devs,
                                       symapi_dev_entry_t* devs, uint32_t arg10, int arg11,
                                       void* arg12, symapi_mask_list_t** list, void* reserved))
SYMAPI_DECL(const char*, SymErrorSymbol, (int code))
SYMAPI_DECL(const char*, SymPerror, (symapi_session_t h, int code))
SYMAPI_DECL(int, SymLdevRename, (symapi_session_t h, const char* dg_name, const char* ldev_name,
                                 const char* new_name))
SYMAPI_DECL(int, SymDevMaskControl, (symapi_session_t h, int mask_session, uint32_t flags, int action,
                                     uint32_t arg4, uint32_t arg5))
SYMAPI_DECL(int, SymRemoteBcvDgAssociate, (symapi_session_t h, const char* symid, const char* dg_name,
                                           int list_type, const char* dev_name, uint32_t flags))
SYMAPI_DECL(int, SymRemoteBcvDgDisassociate, (symapi_session_t h, const char* dg_name, int list_type,
                                              const char* dev_name, int force))
SYMAPI_DECL(int, SymLdevListRdfControl, (symapi_session_t h, const char* dg_name, int num_devs,
                                         const char** dev_names, int action, uint64_t flags,
                                         void* options))
SYMAPI_DECL(int, SymDgShow, (symapi_session_t h, const char* dg_name, symapi_dg_t** dg))
SYMAPI_DECL(const char*, SymStringBcvAction, (int action))
SYMAPI_DECL(int, SymStorGrpCreate, (symapi_session_t h, const char* symid, const char* sg_name))
SYMAPI_DECL(int, SymStorGrpDelete, (symapi_session_t h, const char* symid, const char* sg_name))
SYMAPI_DECL(int, SymStorGrpDevAdd, (symapi_session_t h, const char* symid, const char* sg_name,
                                    void* reserved, symapi_member_list_t* devs, void* options))
SYMAPI_DECL(int, SymStorGrpDevRemove, (symapi_session_t h, const char* symid, const char* sg_name,
                                       void* reserved, symapi_member_list_t* devs, void* options))
SYMAPI_DECL(int, SymStorGrpGet, (symapi_session_t h, int version, const char* symid,
                                 const char* sg_name, const char* dev_name, void* reserved,
                                 symapi_stor_grp_t** list, void* options))
SYMAPI_DECL(int, SymPortGrpCreate, (symapi_session_t h, const char* symid, const char* pg_name))
SYMAPI_DECL(int, SymPortGrpDelete, (symapi_session_t h, const char* symid, const char* pg_name))
SYMAPI_DECL(int, SymPortGrpPortAdd, (symapi_session_t h, const char* symid, const char* pg_name,
                                     void* reserved, symapi_member_list_t* ports, void* options))
SYMAPI_DECL(int, SymPortGrpPortRemove, (symapi_session_t h, const char* symid, const char* pg_name,
                                        void* reserved, symapi_member_list_t* ports, void* options))
SYMAPI_DECL(int, SymPortGrpGet, (symapi_session_t h, int version, const char* symid,
                                 const char* pg_name, symapi_portgrp_get_t* filter, void* reserved,
                                 symapi_port_grp_t** list, void* options))
SYMAPI_DECL(int, SymInitGrpCreate, (symapi_session_t h, const char* symid, const char* ig_name))
SYMAPI_DECL(int, SymInitGrpDelete, (symapi_session_t h, const char* symid, const char* ig_name))
SYMAPI_DECL(int, SymInitGrpIdAdd, (symapi_session_t h, const char* symid, const char* ig_name,
                                   void* reserved, symapi_member_list_t* initiators, void* options))
SYMAPI_DECL(int, SymInitGrpIdRemove, (symapi_session_t h, const char* symid, const char* ig_name,
                                      void* reserved, symapi_member_list_t* initiators,
                                      void* options))
SYMAPI_DECL(int, SymInitGrpGet, (symapi_session_t h, int version, const char* symid,
                                 const char* ig_name, symapi_initgrp_get_t* filter, void* reserved,
                                 symapi_init_grp_t** list, void* options))
SYMAPI_DECL(int, SymInitGrpDevGet, (symapi_session_t h, int version, const char* symid,
                                    const char* ig_name, void* reserved,
                                    symapi_initgrp_devlist_t** devs, void* options))
SYMAPI_DECL(int, SymDevMaskViewCreate, (symapi_session_t h, const char* symid, const char* view_name,
                                        void* reserved, symapi_mask_view_create_t* rec,
                                        void* options))
SYMAPI_DECL(int, SymDevMaskViewDelete, (symapi_session_t h, const char* symid, const char* view_name))
SYMAPI_DECL(int, SymDevMaskViewGet, (symapi_session_t h, int version, const char* symid,
                                     const char* view_name, const char* ig_name, void* reserved,
                                     symapi_mask_view_t** list, void* options))
SYMAPI_DECL(int, SymApiVersion, (char* version, int version_size))

#undef SYMAPI_DECL

/** Number of names the plug-in binds. */
#define SYMAPI_NUM_BOUND_FUNCTIONS 73

#ifdef __cplusplus
}  // extern "C"
#endif
