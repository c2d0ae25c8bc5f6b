// Test support: records filled with non-default values, and field-for-field
// equality of every record with a wire form.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "records/OMSYMAPIRecords.h"

// Texts that a line-oriented writer must carry unchanged.
inline std::string awkward(const std::string& tag) {
    // For the tag w this yields "w a=b\c", a newline, "next line", a carriage return,
    // "<VMAXMsgHdr>", a newline and "=w". A reader that splits on line ends or at the equals sign
    // without undoing an escape would take parts of it for structure. The tag at both ends shows
    // up a cut on either side.
    return tag + " a=b\\c\nnext line\r<VMAXMsgHdr>\n=" + tag;
}

// ---- equality, field by field, in wire order -------------------------------
#define OM_RESERVE(r) r.bReserveField1, r.bReserveField2, r.nReserveField1, r.nReserveField2, \
                      r.sReserveField1, r.sReserveField2
// std::tie builds a tuple of const references, so a comparison copies no strings or lists, but the
// tuple must not outlive the record. A field added to a record has to be added to its fieldsOf
// too, otherwise a difference in it goes unnoticed. Comparing tuples calls == on the nested
// records, so those need operators of their own.
inline auto fieldsOf(const _VMAXMsgHdr& r) {
    return std::tie(r.uiMsgVersion, r.nErrorCode, r.sErrorString, OM_RESERVE(r));
}
inline auto fieldsOf(const _OMSYMAPIContext& r) {
    return std::tie(r.hdr, r.eSnapshotType, r.sSymmId, r.sSMISHost, r.sSMISUser, r.sSMISPwd,
                    r.sRemoteSymmId, r.bUseSRDF, r.bActivateBothSides, r.bForceCheckpointInSnapPhase,
                    r.bPreventDGChanges, r.uiSMISPort, r.bUseSSL);
}
inline auto fieldsOf(const _OMSYMAPISnapConfig& r) {
    return std::tie(r.hdr, r.sSYMAPIHomeDirPath, r.sSymmRemoteMA, r.sDeviceGroupName,
                    r.bPickTargetsUngrouped, r.bPickTargetsFromSourceDG, r.bPickTargetsFromOtherDG,
                    r.bDisableConfigChange, r.bSkipUnmapDuringUnmount, r.bConsistentActivate,
                    r.sSaveDevicePool, r.bSmartClone, r.bSmartRevert, r.bDynamicLUNAddressing,
                    r.bVerboseLogging, r.bParallelAccessToDB, r.vAllowWWPNs, r.vAllowMaskingViews,
                    r.m_vAllowBCVTargetDeviceType, r.m_vAllowSnapTargetDeviceType,
                    r.m_vAllowCloneTargetDeviceType, r.m_vAllowVPSnapTargetDeviceType, r.uiSMISPort,
                    r.bUseSSL);
}
inline auto fieldsOf(const _OMSYMAPIDirPortInfo& r) { return std::tie(r.uiDirNo, r.uiPortNo, r.dirType); }
inline auto fieldsOf(const _OMSYMAPIPath& r) {
    return std::tie(r.sPhysicalName, r.dirPortList, r.HBAList, OM_RESERVE(r));
}
inline auto fieldsOf(const _OMSYMAPIRDFAInfo& r) {
    return std::tie(r.nSessionNumber, r.nCycleNumber, r.nDevUncommittedTracks, r.nR1ToR2LagTime,
                    r.nAvgCycleTime, r.nMinCycleTime, r.nDurationOfLastCycle,
                    r.eConsistencyProtection, r.eRDFAFlags);
}
inline auto fieldsOf(const _OMSYMAPIRDFInfo& r) {
    // rdfaInfo is compared through the operator== that OM_RECORD_EQ generates for its type further
    // down.
    return std::tie(r.sRemoteSymmId, r.sRemoteSymDevName, r.nRAGrpNO, r.eRDFType, r.eRDFMode,
                    r.eRDFpairState, r.rdfaInfo, OM_RESERVE(r));
}
inline auto fieldsOf(const _OMSYMAPIMetaInfo& r) {
    return std::tie(r.eMetaType, r.eMetaConfig, r.uiMetaHeadCapacityBlocks,
                    r.uiMetaHeadCapacityCylinders, r.ulMetaDevCapacity, r.uiNumMetaMembers,
                    r.uiStripeSize, OM_RESERVE(r));
}
inline auto fieldsOf(const _OMSYMAPIDevInfo& r) {
    return std::tie(r.sDevName, r.sSymDevWWN, r.sGroupName, r.sLogicalDevName, r.eDevConfig,
                    r.uiCylCount, r.eDevStatus, r.uiScsiLun, r.eLogicalDevType, r.paths,
                    r.spouseDevicesBCV, r.spouseDeviceGroupsBCV, r.spouseDeviceStatesBCV,
                    r.spouseDeviceStateFlagsBCV, r.spouseDevicesSnap, r.spouseDeviceGroupsSnap,
                    r.spouseDeviceStatesSnap, r.spouseDeviceStateFlagsSnap, r.rdfInfo, r.metaInfo,
                    OM_RESERVE(r));
}
inline auto fieldsOf(const _OMSYMAPICreateCopyParams& r) {
    // This tie and the one for split parameters contain no header, unlike those of the delete and
    // restore elements below, where hdr comes first.
    return std::tie(r.nSnapInfoIndex, r.sSymmId, r.sSourceDevName, r.sTargetDevName,
                    r.eCopyDevBCVState, r.eCopyDevSnapState, r.bDiffMode, r.bCreateDev,
                    r.restrictActiveSnapDevs, r.sSnapshotName, r.sRemoteSymDevName, r.sRemoteSymmId,
                    r.SMSnapId, r.bReserved, r.eSRDFMode, OM_RESERVE(r));
}
inline auto fieldsOf(const _OMSYMAPISplitCopyParams& r) {
    return std::tie(r.nSnapInfoIndex, r.sSymmId, r.sSourceDevName, r.sTargetDevName, r.sR1SymmId,
                    r.sR1DevName, r.nR1CycleNumber, OM_RESERVE(r));
}
inline auto fieldsOf(const _OMSYMAPIDeleteCopyParams& r) {
    return std::tie(r.hdr, r.nSnapInfoIndex, r.sSymmId, r.sSourceDevName, r.sTargetDevName,
                    r.bTerminateSession, OM_RESERVE(r));
}
inline auto fieldsOf(const _OMSYMAPIRestoreCopyParams& r) {
    return std::tie(r.hdr, r.nSnapInfoIndex, r.sSymmId, r.sSourceDevName, r.sTargetDevName,
                    r.bDiffMode, OM_RESERVE(r));
}
inline auto fieldsOf(const _OMSYMAPIRestoreCleanupParams& r) {
    return std::tie(r.hdr, r.nSnapInfoIndex, r.sSymmId, r.sSourceDevName, r.sTargetDevName,
                    r.bWaitForRestoreCopy, OM_RESERVE(r));
}
// One template serves the five list records. E is deduced from the argument, and the vector
// comparison checks the length and then the elements in order with their own operator==.
template <class E>
inline auto fieldsOf(const _OMSYMAPIParamsListT<E>& r) { return std::tie(r.hdr, r.paramsList); }
inline auto fieldsOf(const _OMSYMAPIReconParams& r) {
    return std::tie(r.hdr, r.nSnapInfoIndex, r.sSymmId, r.sSourceDevName, r.sTargetDevName,
                    OM_RESERVE(r));
}
inline auto fieldsOf(const _OMSYMAPISyncWaitParams& r) {
    return std::tie(r.hdr, r.nSnapInfoIndex, r.sSymmId, r.sSourceDevName, r.sTargetDevName,
                    OM_RESERVE(r));
}
inline auto fieldsOf(const _OMSYMAPIMapParams& r) {
    return std::tie(r.hdr, r.sTargetDevName, r.HBAList, r.path, OM_RESERVE(r));
}
inline auto fieldsOf(const _OMSYMAPIUnmapParams& r) {
    return std::tie(r.hdr, r.sTargetDevName, OM_RESERVE(r));
}
inline auto fieldsOf(const _OMSYMAPIDGInfo& r) {
    return std::tie(r.sDGName, r.eDGType, r.sSymmId, r.eFlags, r.bcvDevsList, r.vdevList,
                    r.tgtDevsList, r.remoteBcvDevsList, r.remoteVdevsList, r.remoteTgtDevsList,
                    r.stdDevsList, OM_RESERVE(r));
}
inline auto fieldsOf(const _OMSYMAPISyncParams& r) {
    return std::tie(r.hdr, r.eOMSyncType, r.sSyncRegKey, OM_RESERVE(r));
}
#undef OM_RESERVE

// Both operands go through the same fieldsOf, so what counts as equal is decided in one place per
// record. The macro is undefined after the list, so a new record needs its line inside it.
#define OM_RECORD_EQ(T) \
    inline bool operator==(const T& a, const T& b) { return fieldsOf(a) == fieldsOf(b); }
// Nested records stand ahead of those that hold them, as with the port, path and device records,
// so their operators are already declared when an outer one is compiled.
OM_RECORD_EQ(_VMAXMsgHdr)
OM_RECORD_EQ(_OMSYMAPIContext)
OM_RECORD_EQ(_OMSYMAPISnapConfig)
OM_RECORD_EQ(_OMSYMAPIDirPortInfo)
OM_RECORD_EQ(_OMSYMAPIPath)
OM_RECORD_EQ(_OMSYMAPIRDFAInfo)
OM_RECORD_EQ(_OMSYMAPIRDFInfo)
OM_RECORD_EQ(_OMSYMAPIMetaInfo)
OM_RECORD_EQ(_OMSYMAPIDevInfo)
OM_RECORD_EQ(_OMSYMAPICreateCopyParams)
OM_RECORD_EQ(_OMSYMAPICreateCopyParamsList)
OM_RECORD_EQ(_OMSYMAPISplitCopyParams)
OM_RECORD_EQ(_OMSYMAPISplitCopyParamsList)
OM_RECORD_EQ(_OMSYMAPIMapParams)
OM_RECORD_EQ(_OMSYMAPIUnmapParams)
OM_RECORD_EQ(_OMSYMAPIDeleteCopyParams)
OM_RECORD_EQ(_OMSYMAPIDeleteCopyParamsList)
OM_RECORD_EQ(_OMSYMAPIRestoreCopyParams)
OM_RECORD_EQ(_OMSYMAPIRestoreCopyParamsList)
OM_RECORD_EQ(_OMSYMAPIRestoreCleanupParams)
OM_RECORD_EQ(_OMSYMAPIRestoreCleanupParamsList)
OM_RECORD_EQ(_OMSYMAPIReconParams)
OM_RECORD_EQ(_OMSYMAPISyncWaitParams)
OM_RECORD_EQ(_OMSYMAPIDGInfo)
OM_RECORD_EQ(_OMSYMAPISyncParams)
#undef OM_RECORD_EQ

// ---- samples with every field away from its default ------------------------
template <class R>
void fillReserve(R& r, int seed) {
    // The seed varies the values from record to record: 3 gives -3, 2147483644, a text with r1-3
    // and a false second flag, while an even seed sets that flag to true. Seeds must not be
    // negative, as the subtraction from 2147483647 would overflow int. Seed 0 leaves
    // nReserveField1 at plain zero.
    r.bReserveField1 = true;
    r.bReserveField2 = (seed % 2) == 0;
    r.nReserveField1 = -seed;
    r.nReserveField2 = 2147483647 - seed;
    r.sReserveField1 = awkward("r1-" + std::to_string(seed));
    r.sReserveField2 = "r2";
}

inline void fill(_VMAXMsgHdr& h, int seed) {
    // Seed 0 gives -1 and seed 3 gives -4, so the error code is nonzero for the non-negative seeds
    // used. uiMsgVersion is not touched and keeps what the header was constructed with.
    h.nErrorCode = -1 - seed;
    h.sErrorString = awkward("err" + std::to_string(seed));
    fillReserve(h, seed);
}

inline void fill(_OMSYMAPIContext& c, int s) {
    fill(c.hdr, s);
    // A negative number in an enum field, whose sign must not get lost.
    c.eSnapshotType = static_cast<OMSYMAPISnapType>(-1);
    c.sSymmId = "000190101234";
    c.sSMISHost = awkward("host");
    c.sSMISUser = "user=admin";
    c.sSMISPwd = "p\\w\nd";
    c.sRemoteSymmId = "000190105678";
    c.bUseSRDF = c.bActivateBothSides = c.bForceCheckpointInSnapPhase = c.bPreventDGChanges = true;
    // The largest 32-bit unsigned value, which a signed int of that width cannot hold.
    c.uiSMISPort = 4294967295u;
    c.bUseSSL = true;
}

inline void fill(_OMSYMAPISnapConfig& c, int s) {
    fill(c.hdr, s);
    c.sSYMAPIHomeDirPath = "/opt/emc/SYMCLI";
    c.sSymmRemoteMA = "proxy";
    c.sDeviceGroupName = awkward("dg");
    c.bPickTargetsUngrouped = c.bPickTargetsFromSourceDG = c.bPickTargetsFromOtherDG = true;
    c.bDisableConfigChange = c.bSkipUnmapDuringUnmount = c.bConsistentActivate = true;
    c.sSaveDevicePool = "pool";
    c.bSmartClone = c.bSmartRevert = c.bDynamicLUNAddressing = c.bVerboseLogging = true;
    c.bParallelAccessToDB = true;
    // The empty string in the middle is an element of its own: a reader that drops it returns two
    // entries in place of three and fails the comparison.
    c.vAllowWWPNs = {"10000000c9aabbcc", "", awkward("w")};
    c.vAllowMaskingViews = {"mv1"};
    c.m_vAllowBCVTargetDeviceType = {SYMAPI_DEVCFG_BCV, static_cast<symapi_dev_config>(-1)};
    c.m_vAllowSnapTargetDeviceType = {SYMAPI_DEVCFG_VDEV};
    c.m_vAllowCloneTargetDeviceType = {SYMAPI_DEVCFG_RAID5, SYMAPI_DEVCFG_TDEV};
    c.m_vAllowVPSnapTargetDeviceType = {SYMAPI_DEVCFG_BCV_TDEV};
    c.uiSMISPort = 5989;
    c.bUseSSL = true;
}

inline void fill(_OMSYMAPIDirPortInfo& p, int s) {
    p.uiDirNo = 70u + static_cast<unsigned>(s);
    p.uiPortNo = 1;
    p.dirType = SYMAPI_DIRTYPE_FA;
}

inline void fill(_OMSYMAPIPath& p, int s) {
    p.sPhysicalName = "/dev/sd" + std::to_string(s);
    p.dirPortList.resize(2);
    // Consecutive seeds make the two ports differ: for s = 1 their uiDirNo values are 71 and 72,
    // so a swapped or repeated entry is noticed.
    fill(p.dirPortList[0], s);
    fill(p.dirPortList[1], s + 1);
    p.HBAList = {"10000000c9000001", awkward("hba")};
    fillReserve(p, s);
}

// The seed is unused but stays in the signature, so this overload is called like the others. The
// first six numbers differ from one another, which exposes fields stored in the wrong order.
inline void fill(_OMSYMAPIRDFAInfo& r, int) {
    r.nSessionNumber = 1;
    r.nCycleNumber = 2;
    r.nDevUncommittedTracks = 3;
    r.nR1ToR2LagTime = 4;
    r.nAvgCycleTime = 5;
    r.nMinCycleTime = 6;
    r.nDurationOfLastCycle = 4294967295u;
    r.eConsistencyProtection = SYMAPI_RDFA_CONS_ENABLED;
    r.eRDFAFlags = SYMAPI_RDFA_FLAG_DEV_PACING_ENABLED;
}

inline void fill(_OMSYMAPIRDFInfo& r, int s) {
    r.sRemoteSymmId = "000190105678";
    r.sRemoteSymDevName = "0B1C";
    r.nRAGrpNO = -3;
    r.eRDFType = SYMAPI_RDF_TYPE_R2;
    r.eRDFMode = SYMAPI_RDF_MODE_ASYNC;
    r.eRDFpairState = SYMAPI_RDF_STATE_CONSISTENT;
    fill(r.rdfaInfo, s);
    fillReserve(r, s);
}

inline void fill(_OMSYMAPIMetaInfo& m, int s) {
    m.eMetaType = OMSYMAPI_META_MEMBER;
    m.eMetaConfig = OMSYMAPI_METACFG_STRIPED;
    m.uiMetaHeadCapacityBlocks = 100;
    m.uiMetaHeadCapacityCylinders = 200;
    // This is 2 to the power of 64 minus 1. It needs a full unsigned 64-bit conversion, since a
    // signed one cannot hold it and a double would round it.
    m.ulMetaDevCapacity = 18446744073709551615ull;
    m.uiNumMetaMembers = 4;
    m.uiStripeSize = 1920;
    fillReserve(m, s);
}

inline void fill(_OMSYMAPIDevInfo& d, int s) {
    d.sDevName = "0A1B";
    d.sSymDevWWN = "60000970000190101234533030413142";
    d.sGroupName = awkward("group");
    d.sLogicalDevName = "DEV001";
    d.eDevConfig = OMSYMAPI_DEVCFG_UNKNOWN;
    d.uiCylCount = 1092;
    d.eDevStatus = OMSYMAPI_DEVSTATUS_NOT_READY;
    d.uiScsiLun = 12;
    d.eLogicalDevType = SYMAPI_LDEV_RTGT;
    d.paths.resize(2);
    // A path uses its seed and the next one for its ports, so s and s + 5 do not overlap: for s =
    // 1 the uiDirNo values are 71 and 72, then 76 and 77.
    fill(d.paths[0], s);
    fill(d.paths[1], s + 5);
    // The four BCV lists run in parallel with two entries each, the four Snap lists with one. The
    // group list ends in an empty string, which must still count as an entry if the lists are to
    // keep equal lengths.
    d.spouseDevicesBCV = {"0C00", "0C01"};
    d.spouseDeviceGroupsBCV = {"dgA", ""};
    d.spouseDeviceStatesBCV = {OMSYMAPI_BCVSTATE_UNMAPPED, OMSYMAPI_BCVSTATE_SPLIT};
    d.spouseDeviceStateFlagsBCV = {OMSYMAPI_BCVSTATEFLAG_BG_SPLIT_IN_PROGRESS,
                                   OMSYMAPI_BCVSTATEFLAG_NONE};
    d.spouseDevicesSnap = {"0D00"};
    d.spouseDeviceGroupsSnap = {"dgB"};
    d.spouseDeviceStatesSnap = {OMSYMAPI_SNAPSTATE_PRECOPY};
    d.spouseDeviceStateFlagsSnap = {OMSYMAPI_SNAPSTATEFLAG_VPSNAP};
    fill(d.rdfInfo, s);
    fill(d.metaInfo, s);
    fillReserve(d, s);
}

inline void fill(_OMSYMAPICreateCopyParams& p, int s) {
    // The index and both device names follow the seed, so list elements filled with different
    // seeds can be told apart.
    p.nSnapInfoIndex = s;
    p.sSymmId = "000190101234";
    p.sSourceDevName = "0A" + std::to_string(s);
    p.sTargetDevName = "0B" + std::to_string(s);
    p.eCopyDevBCVState = OMSYMAPI_BCVSTATE_SYNC;
    p.eCopyDevSnapState = OMSYMAPI_SNAPSTATE_UNMAPPED;
    p.bDiffMode = p.bCreateDev = p.bReserved = true;
    p.restrictActiveSnapDevs = {"0E00", awkward("restrict")};
    p.sSnapshotName = awkward("snap");
    p.sRemoteSymDevName = "0F00";
    p.sRemoteSymmId = "000190105678";
    p.SMSnapId = -77;
    p.eSRDFMode = SYMAPI_RDF_MODE_ASYNC;
    fillReserve(p, s);
}

inline void fill(_OMSYMAPISplitCopyParams& p, int s) {
    p.nSnapInfoIndex = s;
    p.sSymmId = "000190101234";
    p.sSourceDevName = "0A" + std::to_string(s);
    p.sTargetDevName = "0B" + std::to_string(s);
    p.sR1SymmId = "000190109999";
    p.sR1DevName = awkward("r1");
    // This is above 2147483647, so passing it through a signed 32-bit int would turn it into
    // -294967296.
    p.nR1CycleNumber = 4000000000u;
    fillReserve(p, s);
}

// Fills the part that five records have in common. The members are looked up by name when the
// template is instantiated, so a record type lacking one of them does not compile. Flags found in
// just some of the records are left to the fill overloads below, which set them after this call.
template <class R>
void fillPair(R& r, int s) {
    fill(r.hdr, s);
    r.nSnapInfoIndex = s;
    r.sSymmId = "000190101234";
    r.sSourceDevName = "0A" + std::to_string(s);
    r.sTargetDevName = awkward("tgt" + std::to_string(s));
    fillReserve(r, s);
}
inline void fill(_OMSYMAPIDeleteCopyParams& r, int s) { fillPair(r, s); r.bTerminateSession = true; }
inline void fill(_OMSYMAPIRestoreCopyParams& r, int s) { fillPair(r, s); r.bDiffMode = true; }
inline void fill(_OMSYMAPIRestoreCleanupParams& r, int s) { fillPair(r, s); r.bWaitForRestoreCopy = true; }
inline void fill(_OMSYMAPIReconParams& r, int s) { fillPair(r, s); }
inline void fill(_OMSYMAPISyncWaitParams& r, int s) { fillPair(r, s); }

// Fills the header with s and the three elements with s + 1 to s + 3, so for s = 1 the source
// names are 0A2, 0A3 and 0A4. Distinct elements expose a change in their order, and their second
// reserve flag alternates with the seed. A new list type needs a fill overload for its element as
// well.
template <class E>
void fill(_OMSYMAPIParamsListT<E>& l, int s) {
    fill(l.hdr, s);
    l.paramsList.resize(3);
    for (int i = 0; i < 3; ++i) {
        fill(l.paramsList[static_cast<size_t>(i)], s + i + 1);
    }
}

inline void fill(_OMSYMAPIMapParams& m, int s) {
    fill(m.hdr, s);
    m.sTargetDevName = "0A1B";
    m.HBAList = {"10000000c9aabbcc", awkward("hba")};
    fill(m.path, s);
    fillReserve(m, s);
}

inline void fill(_OMSYMAPIUnmapParams& u, int s) {
    fill(u.hdr, s);
    u.sTargetDevName = awkward("0A1B");
    fillReserve(u, s);
}

inline void fill(_OMSYMAPIDGInfo& g, int s) {
    g.sDGName = "OM_Protection_Group";
    g.eDGType = SYMAPI_DGTYPE_ANY;
    g.sSymmId = "000190101234";
    g.eFlags = SYMAPI_DGFLAG_CONSISTENT;
    // The lists share no entries, so a writer that mixed up two of them, say vdevList and
    // tgtDevsList, would produce a record that compares unequal.
    g.bcvDevsList = {"01"};
    g.vdevList = {"02", "03"};
    g.tgtDevsList = {"04"};
    g.remoteBcvDevsList = {"05"};
    g.remoteVdevsList = {"06"};
    g.remoteTgtDevsList = {"07"};
    g.stdDevsList = {awkward("std")};
    fillReserve(g, s);
}

inline void fill(_OMSYMAPISyncParams& p, int s) {
    fill(p.hdr, s);
    // Engine value 26 has no row in the sync type table, so this sample can pass unchanged just
    // where the engine's own number is carried, without translation to SYMAPI.
    p.eOMSyncType = OMSYMAPI_SYNCTYPE_DISCOVER;
    p.sSyncRegKey = "bSymmSyncBeforeMap";
    fillReserve(p, s);
}
