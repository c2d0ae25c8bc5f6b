// Records that carry array operations' parameters and results: the message
// header, the engine context, the snap configuration, the device property
// records and the copy, presentation and synchronisation requests.
//
// Field order is the wire order and the dump order; field names are the wire
// keys and dump labels. Every record builds its members and calls
// initialize(). initialize() restores the defaults of the record's own plain
// fields only: it never touches the record's header, its nested records or
// its enumeration-typed fields. Enumeration fields start at 0 and are set by
// whoever fills the record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/OMSYMAPITypes.h"
#include "symapi/symapi_enums.h"

// Version stamp of every message header.
constexpr std::uint32_t OMSYMAPI_MSG_VERSION = 0x5FBD256D;

// ---------------------------------------------------------------------------
// Message header
// ---------------------------------------------------------------------------
struct _VMAXMsgHdr {
    std::uint32_t uiMsgVersion;
    std::int32_t nErrorCode;
    std::string sErrorString;
    bool bReserveField1;
    bool bReserveField2;
    std::int32_t nReserveField1;
    std::int32_t nReserveField2;
    std::string sReserveField1;
    std::string sReserveField2;

    _VMAXMsgHdr() { initialize(); }
    // Unlike every other record, the header resets all of itself, the
    // version stamp included.
    void initialize() {
        uiMsgVersion = OMSYMAPI_MSG_VERSION;
        nErrorCode = 0;
        sErrorString.clear();
        bReserveField1 = false;
        bReserveField2 = false;
        nReserveField1 = 0;
        nReserveField2 = 0;
        sReserveField1.clear();
        sReserveField2.clear();
    }
};

// ---------------------------------------------------------------------------
// Engine context
// ---------------------------------------------------------------------------
struct _OMSYMAPIContext {
    _VMAXMsgHdr hdr;
    OMSYMAPISnapType eSnapshotType = OMSYMAPI_SNAPTYPE_MIRROR;
    std::string sSymmId;
    std::string sSMISHost;
    std::string sSMISUser;
    std::string sSMISPwd;  // never logged or dumped
    std::string sRemoteSymmId;
    bool bUseSRDF;
    bool bActivateBothSides;
    bool bForceCheckpointInSnapPhase;
    bool bPreventDGChanges;
    std::uint32_t uiSMISPort;
    bool bUseSSL;

    _OMSYMAPIContext() { initialize(); }
    // Leaves the header and eSnapshotType.
    void initialize() {
        sSymmId.clear();
        sSMISHost.clear();
        sSMISUser.clear();
        sSMISPwd.clear();
        sRemoteSymmId.clear();
        bUseSRDF = false;
        bActivateBothSides = false;
        bForceCheckpointInSnapPhase = false;
        bPreventDGChanges = false;
        uiSMISPort = 0;
        bUseSSL = false;
    }
};

// ---------------------------------------------------------------------------
// Snap configuration
// ---------------------------------------------------------------------------
struct _OMSYMAPISnapConfig {
    _VMAXMsgHdr hdr;
    std::string sSYMAPIHomeDirPath;
    std::string sSymmRemoteMA;
    std::string sDeviceGroupName;
    bool bPickTargetsUngrouped;
    bool bPickTargetsFromSourceDG;
    bool bPickTargetsFromOtherDG;
    bool bDisableConfigChange;
    bool bSkipUnmapDuringUnmount;
    bool bConsistentActivate;
    std::string sSaveDevicePool;
    bool bSmartClone;
    bool bSmartRevert;
    bool bDynamicLUNAddressing;
    bool bVerboseLogging;
    bool bParallelAccessToDB;
    std::vector<std::string> vAllowWWPNs;
    std::vector<std::string> vAllowMaskingViews;
    std::vector<symapi_dev_config> m_vAllowBCVTargetDeviceType;
    std::vector<symapi_dev_config> m_vAllowSnapTargetDeviceType;
    std::vector<symapi_dev_config> m_vAllowCloneTargetDeviceType;
    std::vector<symapi_dev_config> m_vAllowVPSnapTargetDeviceType;
    std::uint32_t uiSMISPort;
    bool bUseSSL;

    _OMSYMAPISnapConfig() { initialize(); }
    // Leaves the header.
    void initialize() {
        sSYMAPIHomeDirPath.clear();
        sSymmRemoteMA.clear();
        sDeviceGroupName.clear();
        bPickTargetsUngrouped = false;
        bPickTargetsFromSourceDG = false;
        bPickTargetsFromOtherDG = false;
        bDisableConfigChange = false;
        bSkipUnmapDuringUnmount = false;
        bConsistentActivate = false;
        sSaveDevicePool.clear();
        bSmartClone = false;
        bSmartRevert = false;
        bDynamicLUNAddressing = false;
        bVerboseLogging = false;
        bParallelAccessToDB = false;
        vAllowWWPNs.clear();
        vAllowMaskingViews.clear();
        m_vAllowBCVTargetDeviceType.clear();
        m_vAllowSnapTargetDeviceType.clear();
        m_vAllowCloneTargetDeviceType.clear();
        m_vAllowVPSnapTargetDeviceType.clear();
        uiSMISPort = 0;
        bUseSSL = false;
    }
};

// ---------------------------------------------------------------------------
// Device property records
// ---------------------------------------------------------------------------
struct _OMSYMAPIDirPortInfo {
    std::uint32_t uiDirNo;
    std::uint32_t uiPortNo;
    symapi_dir_type_t dirType = SYMAPI_DIRTYPE_UNKNOWN;

    _OMSYMAPIDirPortInfo() { initialize(); }
    void initialize() {
        uiDirNo = 0;
        uiPortNo = 0;
    }
};

struct _OMSYMAPIPath {
    std::string sPhysicalName;
    std::vector<_OMSYMAPIDirPortInfo> dirPortList;
    std::vector<std::string> HBAList;
    bool bReserveField1;
    bool bReserveField2;
    std::int32_t nReserveField1;
    std::int32_t nReserveField2;
    std::string sReserveField1;
    std::string sReserveField2;

    _OMSYMAPIPath() { initialize(); }
    void initialize() {
        sPhysicalName.clear();
        dirPortList.clear();
        HBAList.clear();
        bReserveField1 = false;
        bReserveField2 = false;
        nReserveField1 = 0;
        nReserveField2 = 0;
        sReserveField1.clear();
        sReserveField2.clear();
    }
};

struct _OMSYMAPIRDFAInfo {
    std::uint32_t nSessionNumber;
    std::uint32_t nCycleNumber;
    std::uint32_t nDevUncommittedTracks;
    std::uint32_t nR1ToR2LagTime;
    std::uint32_t nAvgCycleTime;
    std::uint32_t nMinCycleTime;
    std::uint32_t nDurationOfLastCycle;
    symapi_rdfa_cons_state_t eConsistencyProtection = SYMAPI_RDFA_CONS_NA;
    symapi_rdfa_flags_t eRDFAFlags = SYMAPI_RDFA_FLAG_NONE;

    _OMSYMAPIRDFAInfo() { initialize(); }
    // Leaves the two enumerations.
    void initialize() {
        nSessionNumber = 0;
        nCycleNumber = 0;
        nDevUncommittedTracks = 0;
        nR1ToR2LagTime = 0;
        nAvgCycleTime = 0;
        nMinCycleTime = 0;
        nDurationOfLastCycle = 0;
    }
};

struct _OMSYMAPIRDFInfo {
    std::string sRemoteSymmId;
    std::string sRemoteSymDevName;
    std::int32_t nRAGrpNO;
    symapi_rdf_type_t eRDFType = SYMAPI_RDF_TYPE_R1;
    symapi_rdf_mode_t eRDFMode = SYMAPI_RDF_MODE_SYNC;
    symapi_rdf_pair_state_t eRDFpairState = static_cast<symapi_rdf_pair_state_t>(0);
    _OMSYMAPIRDFAInfo rdfaInfo;
    bool bReserveField1;
    bool bReserveField2;
    std::int32_t nReserveField1;
    std::int32_t nReserveField2;
    std::string sReserveField1;
    std::string sReserveField2;

    _OMSYMAPIRDFInfo() { initialize(); }
    // Leaves the three enumerations and the nested SRDF/A record.
    void initialize() {
        sRemoteSymmId.clear();
        sRemoteSymDevName.clear();
        nRAGrpNO = 0;
        bReserveField1 = false;
        bReserveField2 = false;
        nReserveField1 = 0;
        nReserveField2 = 0;
        sReserveField1.clear();
        sReserveField2.clear();
    }
};

struct _OMSYMAPIMetaInfo {
    OMSYMAPIMetaType eMetaType = OMSYMAPI_META_NONE;
    OMSYMAPIMetaConfig eMetaConfig = OMSYMAPI_METACFG_NONE;
    std::uint32_t uiMetaHeadCapacityBlocks;
    std::uint32_t uiMetaHeadCapacityCylinders;
    std::uint64_t ulMetaDevCapacity;
    std::uint32_t uiNumMetaMembers;
    std::uint32_t uiStripeSize;
    bool bReserveField1;
    bool bReserveField2;
    std::int32_t nReserveField1;
    std::int32_t nReserveField2;
    std::string sReserveField1;
    std::string sReserveField2;

    _OMSYMAPIMetaInfo() { initialize(); }
    // Leaves the two enumerations.
    void initialize() {
        uiMetaHeadCapacityBlocks = 0;
        uiMetaHeadCapacityCylinders = 0;
        ulMetaDevCapacity = 0;
        uiNumMetaMembers = 0;
        uiStripeSize = 0;
        bReserveField1 = false;
        bReserveField2 = false;
        nReserveField1 = 0;
        nReserveField2 = 0;
        sReserveField1.clear();
        sReserveField2.clear();
    }
};

struct _OMSYMAPIDevInfo {
    std::string sDevName;
    std::string sSymDevWWN;
    std::string sGroupName;
    std::string sLogicalDevName;
    OMSYMAPIDeviceConfig eDevConfig = OMSYMAPI_DEVCFG_UNPROTECTED;
    std::uint32_t uiCylCount;
    OMSYMAPIDeviceStatus eDevStatus = OMSYMAPI_DEVSTATUS_UNKNOWN_STATE;
    std::uint32_t uiScsiLun;
    symapi_ldev_list_dev_type_t eLogicalDevType = static_cast<symapi_ldev_list_dev_type_t>(0);
    std::vector<_OMSYMAPIPath> paths;
    // The four BCV lists are parallel: entry i of each describes pair i.
    std::vector<std::string> spouseDevicesBCV;
    std::vector<std::string> spouseDeviceGroupsBCV;
    std::vector<OMSYMAPIBCVState> spouseDeviceStatesBCV;
    std::vector<OMSYMAPIBCVStateFlags> spouseDeviceStateFlagsBCV;
    // The four snap lists are parallel in the same way.
    std::vector<std::string> spouseDevicesSnap;
    std::vector<std::string> spouseDeviceGroupsSnap;
    std::vector<OMSYMAPISnapState> spouseDeviceStatesSnap;
    std::vector<OMSYMAPISnapStateFlags> spouseDeviceStateFlagsSnap;
    _OMSYMAPIRDFInfo rdfInfo;
    _OMSYMAPIMetaInfo metaInfo;
    bool bReserveField1;
    bool bReserveField2;
    std::int32_t nReserveField1;
    std::int32_t nReserveField2;
    std::string sReserveField1;
    std::string sReserveField2;

    _OMSYMAPIDevInfo() { initialize(); }
    // Leaves eDevConfig, eDevStatus, eLogicalDevType and both nested records:
    // a reader that refills a reused record resets those itself.
    void initialize() {
        sDevName.clear();
        sSymDevWWN.clear();
        sGroupName.clear();
        sLogicalDevName.clear();
        uiCylCount = 0;
        uiScsiLun = 0;
        paths.clear();
        spouseDevicesBCV.clear();
        spouseDeviceGroupsBCV.clear();
        spouseDeviceStatesBCV.clear();
        spouseDeviceStateFlagsBCV.clear();
        spouseDevicesSnap.clear();
        spouseDeviceGroupsSnap.clear();
        spouseDeviceStatesSnap.clear();
        spouseDeviceStateFlagsSnap.clear();
        bReserveField1 = false;
        bReserveField2 = false;
        nReserveField1 = 0;
        nReserveField2 = 0;
        sReserveField1.clear();
        sReserveField2.clear();
    }
};

// Array summary (local only).
struct _OMSYMAPISymmInfo {
    bool bVCMEnabled;
    std::string sMicrocodeVersion;
    std::string sSymmModel;

    _OMSYMAPISymmInfo() { Initialize(); }
    void Initialize() {
        bVCMEnabled = true;
        sMicrocodeVersion.clear();
        sSymmModel.clear();
    }
};

// ---------------------------------------------------------------------------
// Copy request records
// ---------------------------------------------------------------------------
struct _OMSYMAPICreateCopyParams {
    std::int32_t nSnapInfoIndex;
    std::string sSymmId;
    std::string sSourceDevName;
    std::string sTargetDevName;
    OMSYMAPIBCVState eCopyDevBCVState = OMSYMAPI_BCVSTATE_INVALID;
    OMSYMAPISnapState eCopyDevSnapState = OMSYMAPI_SNAPSTATE_NA;
    bool bDiffMode;
    bool bCreateDev;
    std::vector<std::string> restrictActiveSnapDevs;
    std::string sSnapshotName;
    std::string sRemoteSymDevName;
    std::string sRemoteSymmId;
    std::int32_t SMSnapId;
    bool bReserved;
    symapi_rdf_mode_t eSRDFMode = SYMAPI_RDF_MODE_SYNC;
    bool bReserveField1;
    bool bReserveField2;
    std::int32_t nReserveField1;
    std::int32_t nReserveField2;
    std::string sReserveField1;
    std::string sReserveField2;

    _OMSYMAPICreateCopyParams() { initialize(); }
    // Leaves eCopyDevBCVState, eCopyDevSnapState and eSRDFMode.
    void initialize() {
        nSnapInfoIndex = 0;
        sSymmId.clear();
        sSourceDevName.clear();
        sTargetDevName.clear();
        bDiffMode = false;
        bCreateDev = false;
        restrictActiveSnapDevs.clear();
        sSnapshotName.clear();
        sRemoteSymDevName.clear();
        sRemoteSymmId.clear();
        SMSnapId = 0;
        bReserved = false;
        bReserveField1 = false;
        bReserveField2 = false;
        nReserveField1 = 0;
        nReserveField2 = 0;
        sReserveField1.clear();
        sReserveField2.clear();
    }
};

struct _OMSYMAPISplitCopyParams {
    std::int32_t nSnapInfoIndex;
    std::string sSymmId;
    std::string sSourceDevName;
    std::string sTargetDevName;
    std::string sR1SymmId;
    std::string sR1DevName;
    std::uint32_t nR1CycleNumber;
    bool bReserveField1;
    bool bReserveField2;
    std::int32_t nReserveField1;
    std::int32_t nReserveField2;
    std::string sReserveField1;
    std::string sReserveField2;

    _OMSYMAPISplitCopyParams() { initialize(); }
    void initialize() {
        nSnapInfoIndex = 0;
        sSymmId.clear();
        sSourceDevName.clear();
        sTargetDevName.clear();
        sR1SymmId.clear();
        sR1DevName.clear();
        nR1CycleNumber = 0;
        bReserveField1 = false;
        bReserveField2 = false;
        nReserveField1 = 0;
        nReserveField2 = 0;
        sReserveField1.clear();
        sReserveField2.clear();
    }
};

// A deletion element with bReserveField1 set ends its pair only in the state
// its creation leaves (created, or being created), read right before: what
// the clone, snap and VP snap deletions found comes back in nReserveField1
// (with the library's code of a failed read in nReserveField2). A mirror's
// deletion, which never ends a pairing, and a peer of an older version
// leave 0 there (that peer ends the pair whatever its state).
// A failed creation (clone, snap, VP snap, mirror) gives back in each
// element's nReserveField1 OMSYMAPI_GUARDED_NO_SESSION when it left no
// session of the element's pair (none made, or made and ended again),
// OMSYMAPI_GUARDED_CREATED when it made the session and left it, else 0; a
// peer of an older version leaves 0 (not known).
enum OMSYMAPIGuardedEnd : std::int32_t {
    OMSYMAPI_GUARDED_NOT_JUDGED = 0,
    OMSYMAPI_GUARDED_CREATED = 1,     // in the state its creation leaves: its end is asked for with the batch
    OMSYMAPI_GUARDED_ACTIVATED = 2,   // in another state (activated since): left alone
    OMSYMAPI_GUARDED_NO_SESSION = 3,  // no session between the two, or the target in another source's
    OMSYMAPI_GUARDED_UNREAD = 4,      // its state could not be read: left alone
};

struct _OMSYMAPIDeleteCopyParams {
    _VMAXMsgHdr hdr;
    std::int32_t nSnapInfoIndex;
    std::string sSymmId;
    std::string sSourceDevName;
    std::string sTargetDevName;
    bool bTerminateSession;
    bool bReserveField1;
    bool bReserveField2;
    std::int32_t nReserveField1;
    std::int32_t nReserveField2;
    std::string sReserveField1;
    std::string sReserveField2;

    _OMSYMAPIDeleteCopyParams() { initialize(); }
    void initialize() {
        nSnapInfoIndex = 0;
        sSymmId.clear();
        sSourceDevName.clear();
        sTargetDevName.clear();
        bTerminateSession = false;
        bReserveField1 = false;
        bReserveField2 = false;
        nReserveField1 = 0;
        nReserveField2 = 0;
        sReserveField1.clear();
        sReserveField2.clear();
    }
};

struct _OMSYMAPIRestoreCopyParams {
    _VMAXMsgHdr hdr;
    std::int32_t nSnapInfoIndex;
    std::string sSymmId;
    std::string sSourceDevName;
    std::string sTargetDevName;
    bool bDiffMode;
    bool bReserveField1;
    bool bReserveField2;
    std::int32_t nReserveField1;
    std::int32_t nReserveField2;
    std::string sReserveField1;
    std::string sReserveField2;

    _OMSYMAPIRestoreCopyParams() { initialize(); }
    void initialize() {
        nSnapInfoIndex = 0;
        sSymmId.clear();
        sSourceDevName.clear();
        sTargetDevName.clear();
        bDiffMode = false;
        bReserveField1 = false;
        bReserveField2 = false;
        nReserveField1 = 0;
        nReserveField2 = 0;
        sReserveField1.clear();
        sReserveField2.clear();
    }
};

struct _OMSYMAPIRestoreCleanupParams {
    _VMAXMsgHdr hdr;
    std::int32_t nSnapInfoIndex;
    std::string sSymmId;
    std::string sSourceDevName;
    std::string sTargetDevName;
    bool bWaitForRestoreCopy;
    bool bReserveField1;
    bool bReserveField2;
    std::int32_t nReserveField1;
    std::int32_t nReserveField2;
    std::string sReserveField1;
    std::string sReserveField2;

    _OMSYMAPIRestoreCleanupParams() { initialize(); }
    void initialize() {
        nSnapInfoIndex = 0;
        sSymmId.clear();
        sSourceDevName.clear();
        sTargetDevName.clear();
        bWaitForRestoreCopy = false;
        bReserveField1 = false;
        bReserveField2 = false;
        nReserveField1 = 0;
        nReserveField2 = 0;
        sReserveField1.clear();
        sReserveField2.clear();
    }
};

// List records: a header that carries the operation's result, then the list.
// initialize() empties the list and leaves the header.
template <typename Element>
struct _OMSYMAPIParamsListT {
    _VMAXMsgHdr hdr;
    std::vector<Element> paramsList;

    _OMSYMAPIParamsListT() { initialize(); }
    void initialize() { paramsList.clear(); }
};

struct _OMSYMAPICreateCopyParamsList : _OMSYMAPIParamsListT<_OMSYMAPICreateCopyParams> {};
struct _OMSYMAPISplitCopyParamsList : _OMSYMAPIParamsListT<_OMSYMAPISplitCopyParams> {};
struct _OMSYMAPIDeleteCopyParamsList : _OMSYMAPIParamsListT<_OMSYMAPIDeleteCopyParams> {};
struct _OMSYMAPIRestoreCopyParamsList : _OMSYMAPIParamsListT<_OMSYMAPIRestoreCopyParams> {};
struct _OMSYMAPIRestoreCleanupParamsList : _OMSYMAPIParamsListT<_OMSYMAPIRestoreCleanupParams> {};

// The fields shared by the reconcile and the sync-wait requests (one copy
// pair each), in wire order.
struct _OMSYMAPIPairRequestFields {
    _VMAXMsgHdr hdr;
    std::int32_t nSnapInfoIndex;
    std::string sSymmId;
    std::string sSourceDevName;
    std::string sTargetDevName;
    bool bReserveField1;
    bool bReserveField2;
    std::int32_t nReserveField1;
    std::int32_t nReserveField2;
    std::string sReserveField1;
    std::string sReserveField2;

    void initialize() {
        nSnapInfoIndex = 0;
        sSymmId.clear();
        sSourceDevName.clear();
        sTargetDevName.clear();
        bReserveField1 = false;
        bReserveField2 = false;
        nReserveField1 = 0;
        nReserveField2 = 0;
        sReserveField1.clear();
        sReserveField2.clear();
    }
};

// One pair to reconcile against the array.
struct _OMSYMAPIReconParams : _OMSYMAPIPairRequestFields {
    _OMSYMAPIReconParams() { initialize(); }
};

// One pair to wait for until it is synchronised.
struct _OMSYMAPISyncWaitParams : _OMSYMAPIPairRequestFields {
    _OMSYMAPISyncWaitParams() { initialize(); }
};

// A target device to present to the host. The nested path is a result: DMX
// presentation appends the director port and HBA it used.
struct _OMSYMAPIMapParams {
    _VMAXMsgHdr hdr;
    std::string sTargetDevName;
    std::vector<std::string> HBAList;
    _OMSYMAPIPath path;
    bool bReserveField1;
    bool bReserveField2;
    std::int32_t nReserveField1;
    std::int32_t nReserveField2;
    std::string sReserveField1;
    std::string sReserveField2;

    _OMSYMAPIMapParams() { initialize(); }
    // Leaves the header and the nested path.
    void initialize() {
        sTargetDevName.clear();
        HBAList.clear();
        bReserveField1 = false;
        bReserveField2 = false;
        nReserveField1 = 0;
        nReserveField2 = 0;
        sReserveField1.clear();
        sReserveField2.clear();
    }
};

struct _OMSYMAPIUnmapParams {
    _VMAXMsgHdr hdr;
    std::string sTargetDevName;
    bool bReserveField1;
    bool bReserveField2;
    std::int32_t nReserveField1;
    std::int32_t nReserveField2;
    std::string sReserveField1;
    std::string sReserveField2;

    _OMSYMAPIUnmapParams() { initialize(); }
    void initialize() {
        sTargetDevName.clear();
        bReserveField1 = false;
        bReserveField2 = false;
        nReserveField1 = 0;
        nReserveField2 = 0;
        sReserveField1.clear();
        sReserveField2.clear();
    }
};

struct _OMSYMAPISyncParams {
    _VMAXMsgHdr hdr;
    OMSYMAPISyncType eOMSyncType = OMSYMAPI_SYNCTYPE_NONE;
    std::string sSyncRegKey;  // host value that may replace or skip the type
    bool bReserveField1;
    bool bReserveField2;
    std::int32_t nReserveField1;
    std::int32_t nReserveField2;
    std::string sReserveField1;
    std::string sReserveField2;

    _OMSYMAPISyncParams() { initialize(); }
    // Leaves the header and eOMSyncType.
    void initialize() {
        sSyncRegKey.clear();
        bReserveField1 = false;
        bReserveField2 = false;
        nReserveField1 = 0;
        nReserveField2 = 0;
        sReserveField1.clear();
        sReserveField2.clear();
    }
};

// One device group as the array reports it (filled locally, never sent).
struct _OMSYMAPIDGInfo {
    std::string sDGName;
    symapi_dg_type_t eDGType = SYMAPI_DGTYPE_REGULAR;
    std::string sSymmId;
    symapi_dg_flags_t eFlags = SYMAPI_DGFLAG_NONE;
    std::vector<std::string> bcvDevsList;
    std::vector<std::string> vdevList;
    std::vector<std::string> tgtDevsList;
    std::vector<std::string> remoteBcvDevsList;
    std::vector<std::string> remoteVdevsList;
    std::vector<std::string> remoteTgtDevsList;
    std::vector<std::string> stdDevsList;
    bool bReserveField1;
    bool bReserveField2;
    std::int32_t nReserveField1;
    std::int32_t nReserveField2;
    std::string sReserveField1;
    std::string sReserveField2;

    _OMSYMAPIDGInfo() { initialize(); }
    // Leaves eDGType and eFlags.
    void initialize() {
        sDGName.clear();
        sSymmId.clear();
        bcvDevsList.clear();
        vdevList.clear();
        tgtDevsList.clear();
        remoteBcvDevsList.clear();
        remoteVdevsList.clear();
        remoteTgtDevsList.clear();
        stdDevsList.clear();
        bReserveField1 = false;
        bReserveField2 = false;
        nReserveField1 = 0;
        nReserveField2 = 0;
        sReserveField1.clear();
        sReserveField2.clear();
    }
};

// One entry of the map worker's table of devices to present (local only).
struct _SymMappedDevices {
    std::int32_t nSnapInfoIndex;
    std::string sSourceDevName;
    std::string sTargetDevName;
    std::string sSymmId;

    _SymMappedDevices() { Initialize(); }
    _SymMappedDevices(const _SymMappedDevices&) = default;
    _SymMappedDevices(_SymMappedDevices&&) noexcept = default;
    _SymMappedDevices& operator=(const _SymMappedDevices&) = default;
    _SymMappedDevices& operator=(_SymMappedDevices&&) noexcept = default;
    void Initialize() {
        nSnapInfoIndex = 0;
        sSourceDevName.clear();
        sTargetDevName.clear();
        sSymmId.clear();
    }
};
