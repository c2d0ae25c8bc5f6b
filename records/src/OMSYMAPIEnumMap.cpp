/*
 * Holds constant tables that pair two numberings of the same codes, and string tables that give
 * names by position. A map is a run of number pairs closed by {-1, -1}, so a reader scans until
 * that row and needs no length; -1 therefore cannot be a real code in either column. Some maps are
 * identities and others shift or reorder the codes, so a number has to be converted even where
 * both columns happen to agree.
 */
#include "records/OMSYMAPIEnumMap.h"

const OMSYMAPIEnumMap OMSYMAPI_InitAccessModeMap[] = {
    {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {-1, -1}};

// The second column is not in order (3 gives 4, 4 gives 3), so going from right to left takes a
// scan, not an index.
const OMSYMAPIEnumMap OMSYMAPI_FSTypeMap[] = {
    {0, 2},  {1, 20}, {2, 21}, {3, 4},   {4, 3},   {5, 6},  {6, 5},
    {7, 7},  {8, 24}, {9, 26}, {10, 27}, {11, 19}, {12, 22}, {-1, -1}};

// The first column is a position in OMSYMAPIBCVActionStrings and the second one in
// SYMAPIBCVActionStrings. Row {4, 1} joins the two ESTABLISH names, and {20, 21} the two
// SNAP_SPLIT names. Position 0, UNKNOWN in both, has no row, nor has 6 on the right, the VERIFY
// name.
const OMSYMAPIEnumMap OMSYMAPI_BCVActionMap[] = {
    {1, 7},   {2, 9},   {3, 8},   {4, 1},   {5, 2},   {6, 3},   {7, 4},
    {8, 5},   {9, 10},  {10, 11}, {11, 12}, {12, 13}, {13, 14}, {14, 15},
    {15, 16}, {16, 17}, {17, 18}, {18, 19}, {19, 20}, {20, 21}, {-1, -1}};

const OMSYMAPIEnumMap OMSYMAPI_DeviceConfigMap[] = {
    {0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 6},
    {7, 7},   {8, 8},   {9, 9},   {10, 10}, {11, 11}, {12, 12}, {13, 13},
    {14, 14}, {15, 15}, {16, 16}, {17, 17}, {18, 18}, {19, 19}, {20, 20},
    {21, 21}, {22, 22}, {23, 23}, {24, 24}, {25, 25}, {26, 26}, {27, 27},
    {28, 28}, {29, 29}, {30, 30}, {31, 31}, {32, 32}, {33, 33}, {34, 34},
    {35, 35}, {36, 36}, {37, 37}, {38, 38}, {39, 39}, {40, 40}, {41, 41},
    {42, 42}, {43, 43}, {44, 44}, {45, 45}, {46, 46}, {47, 47}, {48, 48},
    {49, 49}, {50, 50}, {-1, -1}};

// The right side is the left plus 2: 0 gives 2 and 4 gives 6.
const OMSYMAPIEnumMap OMSYMAPI_ConfigChangeActionMap[] = {
    {0, 2}, {1, 3}, {2, 4}, {3, 5}, {4, 6}, {-1, -1}};

// From 1 on, the right side is one less than the left, while 0 goes to 11. A 0 thus means
// different states in the two columns: on the right it belongs to 1 on the left.
const OMSYMAPIEnumMap OMSYMAPI_BCVStateMap[] = {
    {0, 11}, {1, 0}, {2, 1}, {3, 2},  {4, 3},   {5, 4},   {6, 5},
    {7, 6},  {8, 7}, {9, 8}, {10, 9}, {11, 10}, {-1, -1}};

// The values are single bits, so the row number is not the code: 4 is in the fourth row. A
// combination such as 3 (1 and 2) has no row and must be looked up bit by bit.
const OMSYMAPIEnumMap OMSYMAPI_BCVStateFlagsMap[] = {
    {0, 0},   {1, 1},   {2, 2},   {4, 4},     {8, 8},
    {16, 16}, {32, 32}, {64, 64}, {128, 128}, {-1, -1}};

const OMSYMAPIEnumMap OMSYMAPI_SnapStateMap[] = {
    {0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 6},  {7, 7},
    {8, 8},   {9, 9},   {10, 10}, {11, 11}, {12, 12}, {13, 13}, {14, 14}, {-1, -1}};

// Single bits as in OMSYMAPI_BCVStateFlagsMap, but ending at 64.
const OMSYMAPIEnumMap OMSYMAPI_SnapStateFlagsMap[] = {
    {0, 0}, {1, 1}, {2, 2}, {4, 4}, {8, 8}, {16, 16}, {32, 32}, {64, 64}, {-1, -1}};

const OMSYMAPIEnumMap OMSYMAPI_DeviceStatusMap[] = {
    {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {-1, -1}};

// The right side is the left plus 1: 0 gives 1 and 6 gives 7.
const OMSYMAPIEnumMap OMSYMAPI_DeviceStatusControlMap[] = {
    {0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {-1, -1}};

// Starts at 1, so a scan for 0, the INVALID position in SyncTypeStrings, meets the end row.
const OMSYMAPIEnumMap OMSYMAPI_SyncTypeMap[] = {
    {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 6},   {7, 7},
    {8, 8},   {9, 9},   {10, 10}, {11, 11}, {12, 12}, {13, 13}, {14, 14},
    {15, 15}, {16, 16}, {17, 17}, {18, 18}, {19, 19}, {20, 20}, {21, 21},
    {22, 22}, {23, 23}, {24, 24}, {25, 25}, {-1, -1}};

// The declared count bounds the list: one string too many does not compile, but one too few leaves
// a null pointer at the end. A name inserted in the middle shifts those after it away from the
// rows of OMSYMAPI_BCVActionMap.
const char* const OMSYMAPIBCVActionStrings[OMSYMAPIBCVActionStringsCount] = {
    "OMSYMAPI_BCVACTION_UNKNOWN",
    "OMSYMAPI_BCVACTION_ATTACH",
    "OMSYMAPI_BCVACTION_CANCEL",
    "OMSYMAPI_BCVACTION_DETACH",
    "OMSYMAPI_BCVACTION_ESTABLISH",
    "OMSYMAPI_BCVACTION_SPLIT",
    "OMSYMAPI_BCVACTION_INCREMENTAL_ESTABLISH",
    "OMSYMAPI_BCVACTION_RESTORE",
    "OMSYMAPI_BCVACTION_INCREMENTAL_RESTORE",
    "OMSYMAPI_BCVACTION_SNAP_CREATE",
    "OMSYMAPI_BCVACTION_SNAP_ACTIVATE",
    "OMSYMAPI_BCVACTION_SNAP_TERMINATE",
    "OMSYMAPI_BCVACTION_SNAP_RESTORE",
    "OMSYMAPI_BCVACTION_SNAP_INCREMENTAL_RESTORE",
    "OMSYMAPI_BCVACTION_SNAP_RECREATE",
    "OMSYMAPI_BCVACTION_SNAP_COPY",
    "OMSYMAPI_BCVACTION_SNAP_NOCOPY",
    "OMSYMAPI_BCVACTION_SNAP_PRECOPY",
    "OMSYMAPI_BCVACTION_SNAP_ESTABLISH",
    "OMSYMAPI_BCVACTION_SNAP_INCREMENTAL_ESTABLISH",
    "OMSYMAPI_BCVACTION_SNAP_SPLIT",
};

const char* const SYMAPIBCVActionStrings[SYMAPIBCVActionStringsCount] = {
    "BCV_ACTN_UNKNOWN",
    "BCV_ACTN_ESTABLISH",
    "BCV_ACTN_SPLIT",
    "BCV_ACTN_INCREMENTAL_ESTABLISH",
    "BCV_ACTN_RESTORE",
    "BCV_ACTN_INCREMENTAL_RESTORE",
    "BCV_ACTN_VERIFY",
    "BCV_ACTN_ATTACH",
    "BCV_ACTN_DETACH",
    "BCV_ACTN_CANCEL",
    "BCV_ACTN_SNAP_CREATE",
    "BCV_ACTN_SNAP_ACTIVATE",
    "BCV_ACTN_SNAP_TERMINATE",
    "BCV_ACTN_SNAP_RESTORE",
    "BCV_ACTN_SNAP_INCREMENTAL_RESTORE",
    "BCV_ACTN_SNAP_RECREATE",
    "BCV_ACTN_SNAP_SETMODE_COPY",
    "BCV_ACTN_SNAP_SETMODE_NOCOPY",
    "BCV_ACTN_SNAP_SETMODE_PRECOPY",
    "BCV_ACTN_SNAP_ESTABLISH",
    "BCV_ACTN_SNAP_INCREMENTAL_ESTABLISH",
    "BCV_ACTN_SNAP_SPLIT",
    "BCV_ACTN_SNAP_DUPLICATE",
    "BCV_ACTN_MAXINT",
};

// Only the position ties a name to its number, counted from 0: SNAP is 2 and SYNC is 10.
const char* const RemoteReqTypeStrings[RemoteReqTypeStringsCount] = {
    "OMSYMAPI_REQ_TYPE_NONE",
    "OMSYMAPI_REQ_TYPE_PREPARE",
    "OMSYMAPI_REQ_TYPE_SNAP",
    "OMSYMAPI_REQ_TYPE_MAP",
    "OMSYMAPI_REQ_TYPE_UNMAP",
    "OMSYMAPI_REQ_TYPE_DELETE",
    "OMSYMAPI_REQ_TYPE_REVERT",
    "OMSYMAPI_REQ_TYPE_RECON",
    "OMSYMAPI_REQ_TYPE_SYNCWAIT",
    "OMSYMAPI_REQ_TYPE_REVERT_CLEANUP",
    "OMSYMAPI_REQ_TYPE_SYNC",
    "OMSYMAPI_REQ_TYPE_RESERVE_TARGET",
    "OMSYMAPI_REQ_TYPE_VAL_SRDF_CONFIG",
    "OMSYMAPI_REQ_TYPE_FIND_REM_SYMM",
    "OMSYMAPI_REQ_TYPE_GET_CYCLE_NUM",
    "OMSYMAPI_REQ_TYPE_RDFA_CHECKPOINT",
};

const char* const SyncTypeStrings[SyncTypeStringsCount] = {
    "SYMAPI_SYNCTYPE_INVALID",
    "SYMAPI_SYNCTYPE_ALL_DATA",
    "SYMAPI_SYNCTYPE_BCV_DATA",
    "SYMAPI_SYNCTYPE_RDF_DATA",
    "SYMAPI_SYNCTYPE_REMOVE_SYM",
    "SYMAPI_SYNCTYPE_ALL_LOCAL",
    "SYMAPI_SYNCTYPE_DEV_STATUS",
    "SYMAPI_SYNCTYPE_DIR_STATUS",
    "SYMAPI_SYNCTYPE_REMOVE_OPT",
    "SYMAPI_SYNCTYPE_SNAP_DATA",
    "SYMAPI_SYNCTYPE_CNFG_MGR",
    "SYMAPI_SYNCTYPE_RCOPY_DATA",
    "SYMAPI_SYNCTYPE_DEV_RESERVATIONS",
    "SYMAPI_SYNCTYPE_ENV_DATA",
    "SYMAPI_SYNCTYPE_STAR",
    "SYMAPI_SYNCTYPE_DISCOVER_ONE",
    "SYMAPI_SYNCTYPE_UPDATE_PDEV",
    "SYMAPI_SYNCTYPE_PATCH_LIST",
    "SYMAPI_SYNCTYPE_DEV_CONFIG",
    "SYMAPI_SYNCTYPE_TIER_DATA",
    "SYMAPI_SYNCTYPE_FAST_DATA",
    "SYMAPI_SYNCTYPE_SGDEF",
    "SYMAPI_SYNCTYPE_FAST_THICK",
    "SYMAPI_SYNCTYPE_FAST_THIN",
    "SYMAPI_SYNCTYPE_FAST_PARM_WNDS",
    "SYMAPI_SYNCTYPE_VP_DATA",
    "SYMAPI_SYNCTYPE_DISCOVER",
};
