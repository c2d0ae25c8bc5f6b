/*
 * Checks the tables that translate enum values between the engine's numbering and the SYMAPI
 * library's, and the string tables that name such values. A map table is an array of value pairs
 * closed by a row with -1 in both columns, searched by one function per direction. In exact mode a
 * hit returns 0 and writes the output, while a miss returns 1 and leaves it alone; in flag mode
 * matching rows are ORed into it. Row counts and texts are pinned, so a new row or name means
 * changing the expectations here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "records/OMSYMAPIEnumMap.h"

namespace {

// Counts the rows ahead of the end row. The walk has no other bound, so a table without that row
// would be read past its end, and a real row with engine value -1 would cut the count short.
int rowsOf(const OMSYMAPIEnumMap* t) {
    int n = 0;
    while (t[n].nOMSYMValue != -1) {
        ++n;
    }
    EXPECT_EQ(t[n].nSYMValue, -1);
    return n;
}

TEST(EnumMap, TablesHaveTheirRowCounts) {
    struct {
        const char* name;
        const OMSYMAPIEnumMap* table;
        int rows;
    } const tables[] = {
        {"InitAccessMode", OMSYMAPI_InitAccessModeMap, 5},
        {"FSType", OMSYMAPI_FSTypeMap, 13},
        {"BCVAction", OMSYMAPI_BCVActionMap, 20},
        {"DeviceConfig", OMSYMAPI_DeviceConfigMap, 51},
        {"ConfigChangeAction", OMSYMAPI_ConfigChangeActionMap, 5},
        {"BCVState", OMSYMAPI_BCVStateMap, 12},
        {"BCVStateFlags", OMSYMAPI_BCVStateFlagsMap, 9},
        {"SnapState", OMSYMAPI_SnapStateMap, 15},
        {"SnapStateFlags", OMSYMAPI_SnapStateFlagsMap, 8},
        {"DeviceStatus", OMSYMAPI_DeviceStatusMap, 5},
        {"DeviceStatusControl", OMSYMAPI_DeviceStatusControlMap, 7},
        {"SyncType", OMSYMAPI_SyncTypeMap, 25},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(rowsOf(t.table), t.rows);
    }
}

TEST(EnumMap, ExactLookupsBothDirections) {
    struct Case {
        const char* what;
        const OMSYMAPIEnumMap* table;
        bool toSYM;
        int value;
        int expectResult;
        int expectOut;  // the output, preset to 555
    } const cases[] = {
        {"BCV state engine 0 -> SYMAPI 11", OMSYMAPI_BCVStateMap, true, 0, 0, 11},
        {"BCV state engine 5 -> SYMAPI 4", OMSYMAPI_BCVStateMap, true, 5, 0, 4},
        {"BCV state SYMAPI 11 -> engine 0", OMSYMAPI_BCVStateMap, false, 11, 0, 0},
        {"BCV state SYMAPI 0 -> engine 1", OMSYMAPI_BCVStateMap, false, 0, 0, 1},
        {"BCV state SYMAPI 12 unknown", OMSYMAPI_BCVStateMap, false, 12, 1, 555},
        {"action engine 0 has no row", OMSYMAPI_BCVActionMap, true, 0, 1, 555},
        {"action engine 1 -> ATTACH", OMSYMAPI_BCVActionMap, true, 1, 0, BCV_ACTN_ATTACH},
        {"action engine 15 -> SETMODE_COPY", OMSYMAPI_BCVActionMap, true, 15, 0,
         BCV_ACTN_SNAP_SETMODE_COPY},
        {"action engine 20 -> SNAP_SPLIT", OMSYMAPI_BCVActionMap, true, 20, 0, BCV_ACTN_SNAP_SPLIT},
        {"sync type 26 is engine only", OMSYMAPI_SyncTypeMap, true, 26, 1, 555},
        {"sync type 0 has no row", OMSYMAPI_SyncTypeMap, true, 0, 1, 555},
        {"sync type 25", OMSYMAPI_SyncTypeMap, true, 25, 0, 25},
        {"-1 never matches the end row", OMSYMAPI_SnapStateMap, true, -1, 1, 555},
        {"-1 never matches reversed", OMSYMAPI_SnapStateMap, false, -1, 1, 555},
        {"cfgchg engine 4 -> 6", OMSYMAPI_ConfigChangeActionMap, true, 4, 0, 6},
        {"device control engine 6 -> 7", OMSYMAPI_DeviceStatusControlMap, true, 6, 0, 7},
        {"device control engine 7 unknown", OMSYMAPI_DeviceStatusControlMap, true, 7, 1, 555},
        {"device config 50", OMSYMAPI_DeviceConfigMap, false, 50, 0, 50},
        {"device config 51 unknown", OMSYMAPI_DeviceConfigMap, false, 51, 1, 555},
        {"device status 5 unknown", OMSYMAPI_DeviceStatusMap, false, 5, 1, 555},
        {"FS type engine 12 -> 22", OMSYMAPI_FSTypeMap, true, 12, 0, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Preset again for each case, so that a write on a miss is noticed. Engine state 0 is a
        // hit and turns 555 into 11; SYMAPI state 12 has no row, so the result is 1 and 555 stays.
        int out = 555;
        // The last argument false selects exact matching, and the type of out picks the template
        // instance, int here.
        const OMSYMAPIERROR r = c.toSYM ? MapOMSYMToSYM(c.table, c.value, out, false)
                                        : MapSYMToOMSYM(c.table, c.value, out, false);
        EXPECT_EQ(r, c.expectResult);
        EXPECT_EQ(out, c.expectOut);
    }
}

TEST(EnumMap, TypedInstancesAndUnmappedFallback) {
    symapi_bcv_action_t act = BCV_ACTN_UNKNOWN;
    EXPECT_EQ(MapOMSYMToSYM<symapi_bcv_action_t>(OMSYMAPI_BCVActionMap, 2, act, false), 0);
    EXPECT_EQ(act, BCV_ACTN_CANCEL);
    syminit_accmode_t mode = SYMINIT_ACCMODE_READ;
    EXPECT_EQ(MapOMSYMToSYM(OMSYMAPI_InitAccessModeMap, 5, mode, false), 1);
    EXPECT_EQ(mode, SYMINIT_ACCMODE_READ);

    // What device properties do on a failed lookup: keep the marker preset.
    OMSYMAPIDeviceConfig cfg = OMSYMAPI_DEVCFG_UNKNOWN;
    EXPECT_EQ(MapSYMToOMSYM(OMSYMAPI_DeviceConfigMap, 77, cfg, false), 1);
    // Comparing with the raw number pins the value of the marker itself, besides showing that the
    // miss kept it.
    EXPECT_EQ(cfg, 0xFFFFFF);
    OMSYMAPISnapState st = OMSYMAPI_SNAPSTATE_UNMAPPED;
    EXPECT_EQ(MapSYMToOMSYM(OMSYMAPI_SnapStateMap, 15, st, false), 1);
    EXPECT_EQ(st, -1);
    EXPECT_EQ(MapSYMToOMSYM(OMSYMAPI_SnapStateMap, 13, st, false), 0);
    EXPECT_EQ(st, OMSYMAPI_SNAPSTATE_PRECOPY);

    int out = 1;
    // A null table counts as a miss: the result is 1 and the output stays as it was.
    EXPECT_EQ(MapOMSYMToSYM<int>(nullptr, 1, out, false), 1);
    EXPECT_EQ(out, 1);
}

TEST(EnumMap, FlagModeOrsEveryMatchingRowIntoThePresetOutput) {
    struct Case {
        int value;
        int start;
        int expect;
    } const cases[] = {
        {0x0A, 0x100, 0x10A},
        {0, 0x100, 0x100},
        {0xFF, 0, 0xFF},
        {0x100, 0, 0},  // no row holds that bit
        {-1, 0, 0xFF},  // every non-zero row matches all bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Flag mode adds bits to what the output already holds: 0x0A matches the rows 0x02 and
        // 0x08, and ORing them into 0x100 gives 0x10A. A caller who wants just the mapped bits
        // must start from 0.
        int out = c.start;
        // The result is 0 even when no row matches, as for 0x100, so it gives no hint of unknown
        // bits. With -1 the end row must stay out, since ORing in its -1 would give -1 instead of
        // 0xFF.
        EXPECT_EQ(MapOMSYMToSYM(OMSYMAPI_BCVStateFlagsMap, c.value, out, true), 0);
        EXPECT_EQ(out, c.expect);
    }
    int snap = 0;
    EXPECT_EQ(MapSYMToOMSYM(OMSYMAPI_SnapStateFlagsMap, 0x30, snap, true), 0);
    EXPECT_EQ(snap, 0x30);
}

TEST(EnumNames, TablesHaveExactLengthsAndTexts) {
    // The division gives the element count because these names are arrays of known length; for
    // pointers it would yield 1. The loops below index the tables by the size of the expected
    // lists, so these counts also show that no extra entry goes uncompared.
    EXPECT_EQ(sizeof(OMSYMAPIBCVActionStrings) / sizeof(char*), 21u);
    EXPECT_EQ(sizeof(SYMAPIBCVActionStrings) / sizeof(char*), 24u);
    EXPECT_EQ(sizeof(RemoteReqTypeStrings) / sizeof(char*), 16u);
    EXPECT_EQ(sizeof(SyncTypeStrings) / sizeof(char*), 27u);

    const std::vector<std::string> remote = {
        "OMSYMAPI_REQ_TYPE_NONE", "OMSYMAPI_REQ_TYPE_PREPARE", "OMSYMAPI_REQ_TYPE_SNAP",
        "OMSYMAPI_REQ_TYPE_MAP", "OMSYMAPI_REQ_TYPE_UNMAP", "OMSYMAPI_REQ_TYPE_DELETE",
        "OMSYMAPI_REQ_TYPE_REVERT", "OMSYMAPI_REQ_TYPE_RECON", "OMSYMAPI_REQ_TYPE_SYNCWAIT",
        "OMSYMAPI_REQ_TYPE_REVERT_CLEANUP", "OMSYMAPI_REQ_TYPE_SYNC",
        "OMSYMAPI_REQ_TYPE_RESERVE_TARGET", "OMSYMAPI_REQ_TYPE_VAL_SRDF_CONFIG",
        "OMSYMAPI_REQ_TYPE_FIND_REM_SYMM", "OMSYMAPI_REQ_TYPE_GET_CYCLE_NUM",
        "OMSYMAPI_REQ_TYPE_RDFA_CHECKPOINT"};
    for (size_t i = 0; i < remote.size(); ++i) {
        // The std::string on the left makes this compare characters, not pointers.
        EXPECT_EQ(remote[i], RemoteReqTypeStrings[i]);
    }
    const std::vector<std::string> sync = {
        "SYMAPI_SYNCTYPE_INVALID", "SYMAPI_SYNCTYPE_ALL_DATA", "SYMAPI_SYNCTYPE_BCV_DATA",
        "SYMAPI_SYNCTYPE_RDF_DATA", "SYMAPI_SYNCTYPE_REMOVE_SYM", "SYMAPI_SYNCTYPE_ALL_LOCAL",
        "SYMAPI_SYNCTYPE_DEV_STATUS", "SYMAPI_SYNCTYPE_DIR_STATUS", "SYMAPI_SYNCTYPE_REMOVE_OPT",
        "SYMAPI_SYNCTYPE_SNAP_DATA", "SYMAPI_SYNCTYPE_CNFG_MGR", "SYMAPI_SYNCTYPE_RCOPY_DATA",
        "SYMAPI_SYNCTYPE_DEV_RESERVATIONS", "SYMAPI_SYNCTYPE_ENV_DATA", "SYMAPI_SYNCTYPE_STAR",
        "SYMAPI_SYNCTYPE_DISCOVER_ONE", "SYMAPI_SYNCTYPE_UPDATE_PDEV",
        "SYMAPI_SYNCTYPE_PATCH_LIST", "SYMAPI_SYNCTYPE_DEV_CONFIG", "SYMAPI_SYNCTYPE_TIER_DATA",
        "SYMAPI_SYNCTYPE_FAST_DATA", "SYMAPI_SYNCTYPE_SGDEF", "SYMAPI_SYNCTYPE_FAST_THICK",
        "SYMAPI_SYNCTYPE_FAST_THIN", "SYMAPI_SYNCTYPE_FAST_PARM_WNDS", "SYMAPI_SYNCTYPE_VP_DATA",
        "SYMAPI_SYNCTYPE_DISCOVER"};
    for (size_t i = 0; i < sync.size(); ++i) {
        EXPECT_EQ(sync[i], SyncTypeStrings[i]);
    }
    const std::vector<std::string> sym = {
        "BCV_ACTN_UNKNOWN", "BCV_ACTN_ESTABLISH", "BCV_ACTN_SPLIT",
        "BCV_ACTN_INCREMENTAL_ESTABLISH", "BCV_ACTN_RESTORE", "BCV_ACTN_INCREMENTAL_RESTORE",
        "BCV_ACTN_VERIFY", "BCV_ACTN_ATTACH", "BCV_ACTN_DETACH", "BCV_ACTN_CANCEL",
        "BCV_ACTN_SNAP_CREATE", "BCV_ACTN_SNAP_ACTIVATE", "BCV_ACTN_SNAP_TERMINATE",
        "BCV_ACTN_SNAP_RESTORE", "BCV_ACTN_SNAP_INCREMENTAL_RESTORE", "BCV_ACTN_SNAP_RECREATE",
        "BCV_ACTN_SNAP_SETMODE_COPY", "BCV_ACTN_SNAP_SETMODE_NOCOPY",
        "BCV_ACTN_SNAP_SETMODE_PRECOPY", "BCV_ACTN_SNAP_ESTABLISH",
        "BCV_ACTN_SNAP_INCREMENTAL_ESTABLISH", "BCV_ACTN_SNAP_SPLIT", "BCV_ACTN_SNAP_DUPLICATE",
        "BCV_ACTN_MAXINT"};
    for (size_t i = 0; i < sym.size(); ++i) {
        EXPECT_EQ(sym[i], SYMAPIBCVActionStrings[i]);
    }
    // Entry 0 is checked here because the next test walks engine actions 1 to 20 and so skips it.
    EXPECT_STREQ(OMSYMAPIBCVActionStrings[0], "OMSYMAPI_BCVACTION_UNKNOWN");
}

TEST(EnumNames, EngineAndLibraryActionNamesAgreeThroughTheMap) {
    // Every engine action 1..20 maps to the library action whose name differs
    // only in prefix (the three snap set-mode actions carry SETMODE_).
    for (int engine = 1; engine <= 20; ++engine) {
        SCOPED_TRACE(engine);
        int sym = -1;
        // ASSERT ends the test on a miss; otherwise sym would stay -1 and index before the start
        // of the name table.
        ASSERT_EQ(MapOMSYMToSYM(OMSYMAPI_BCVActionMap, engine, sym, false), 0);
        std::string e = OMSYMAPIBCVActionStrings[engine] + std::strlen("OMSYMAPI_BCVACTION_");
        std::string s = SYMAPIBCVActionStrings[sym] + std::strlen("BCV_ACTN_");
        const std::string setmode = "SNAP_SETMODE_";
        // Engine action 15 maps to BCV_ACTN_SNAP_SETMODE_COPY: without its prefix that is
        // SNAP_SETMODE_COPY, and dropping SETMODE_ gives SNAP_COPY, which the engine's name must
        // equal once its own prefix is gone.
        if (s.compare(0, setmode.size(), setmode) == 0) {
            s = "SNAP_" + s.substr(setmode.size());
        }
        EXPECT_EQ(e, s);
    }
}

TEST(EnumNames, NamesOnlyInsideTheRange) {
    // The table has 16 names, so 15 is the last valid index and 16 the first one outside. Both
    // ends of the range give nullptr, so a caller has to check the result before using it as text.
    EXPECT_EQ(OMSYMAPIEnumName(RemoteReqTypeStrings, 16), nullptr);
    EXPECT_EQ(OMSYMAPIEnumName(RemoteReqTypeStrings, -1), nullptr);
    EXPECT_STREQ(OMSYMAPIEnumName(RemoteReqTypeStrings, 15), "OMSYMAPI_REQ_TYPE_RDFA_CHECKPOINT");
    EXPECT_STREQ(OMSYMAPIEnumName(SyncTypeStrings, 26), "SYMAPI_SYNCTYPE_DISCOVER");
    EXPECT_EQ(OMSYMAPIEnumName(SyncTypeStrings, 27), nullptr);
}

}  // namespace
