// Records that never leave the process: arguments and results of host
// presentation, the SYMAPI session, SCSI inquiry, device groups, pair control
// and pair queries, device locks and configuration changes, plus the SMI-S
// connection parameters of the array interface. No header, no wire form, no
// dump.
//
// Initialize() empties every text and list and resets every number, the
// enumeration-typed ones included; the default constructor calls it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "records/OMSYMAPIRecords.h"
#include "records/OMSYMAPITypes.h"

class SYMAPI_FunctionSet_SYMAPI;
namespace OMSO {
class SnapInfo;
}

// An error code with its text; c_str() gives "<code> : <message>".
struct _OMSYMAPIERRORInfo {
    std::int32_t nErrorCode;
    std::string sErrorMessage;
    std::string sFormattedMessage;

    _OMSYMAPIERRORInfo(std::int32_t code, const char* message)
        : nErrorCode(code), sErrorMessage(message ? message : "") {}

    // Rebuilt on every call, so calling twice gives the same text.
    const char* c_str() {
        char num[32];
        std::snprintf(num, sizeof(num), "%d : ", nErrorCode);
        sFormattedMessage = num;
        sFormattedMessage += sErrorMessage;
        return sFormattedMessage.c_str();
    }
};

// Host HBAs as the array sees them.
struct _OMSYMAPIHBAPortInfo {
    std::string sPortWWN;
    _OMSYMAPIHBAPortInfo() { Initialize(); }
    void Initialize() { sPortWWN.clear(); }
};

struct _OMSYMAPIHBAInfo {
    std::string sHBAWWN;
    std::vector<_OMSYMAPIHBAPortInfo> portList;
    _OMSYMAPIHBAInfo() { Initialize(); }
    void Initialize() {
        sHBAWWN.clear();
        portList.clear();
    }
};

// Data paths between host and array from the array's login history.
struct _OMSYMAPIDataPathInfo {
    std::set<std::string> dirPortSet;       // "%d-%d" director-port, each once
    std::set<std::string> hostEndpointSet;  // "<HBA WWN>-<port WWN>", each once

    _OMSYMAPIDataPathInfo() { Initialize(); }
    _OMSYMAPIDataPathInfo(const _OMSYMAPIDataPathInfo&) = delete;
    _OMSYMAPIDataPathInfo& operator=(const _OMSYMAPIDataPathInfo&) = delete;
    void Initialize() {
        dirPortSet.clear();
        hostEndpointSet.clear();
    }
};

// One masking change.
struct _OMSYMAPIModifyMaskInfo {
    std::string sHBAWWN;
    std::uint32_t uiDirNo;
    std::uint32_t uiPortNo;
    std::string sDevName;
    _OMSYMAPIModifyMaskInfo() { Initialize(); }
    void Initialize() {
        sHBAWWN.clear();
        uiDirNo = 0;
        uiPortNo = 0;
        sDevName.clear();
    }
};

// Query for a device's masking records on one director port.
struct _OMSYMAPIGetACLInfo {
    std::string sDevName;
    std::uint32_t uiDirNo;
    std::uint32_t uiPortNo;
    _OMSYMAPIGetACLInfo() { Initialize(); }
    void Initialize() {
        sDevName.clear();
        uiDirNo = 0;
        uiPortNo = 0;
    }
};

// One masking record found.
struct _OMSYMAPIACLRecord {
    std::string sDevName;
    std::string sHBAWWN;
    std::uint32_t uiDirNo;
    std::uint32_t uiPortNo;
    _OMSYMAPIACLRecord() { Initialize(); }
    void Initialize() {
        sDevName.clear();
        sHBAWWN.clear();
        uiDirNo = 0;
        uiPortNo = 0;
    }
};

// A device to bind to or unbind from a director port.
struct _OMSYMAPIBindingInfo {
    std::string sDevName;
    std::uint32_t uiDirNo;
    std::uint32_t uiPortNo;
    _OMSYMAPIBindingInfo() { Initialize(); }
    void Initialize() {
        sDevName.clear();
        uiDirNo = 0;
        uiPortNo = 0;
    }
};

// One step of a configuration-change session (engine action 0..4).
struct _OMSYMAPISnapConfigChangeControlParams {
    std::int32_t nSessionId;
    std::int32_t eAction;
    _OMSYMAPISnapConfigChangeControlParams() { Initialize(); }
    void Initialize() {
        nSessionId = 0;
        eAction = 0;
    }
};

// A device to add to or remove from a device group.
struct _OMSYMAPIDeviceGroupControlInfo {
    std::string sDevName;
    std::string sDGName;
    std::int32_t nDevKind;  // 0 standard, 1 BCV, 2 virtual device
    _OMSYMAPIDeviceGroupControlInfo() { Initialize(); }
    void Initialize() {
        sDevName.clear();
        sDGName.clear();
        nDevKind = 0;
    }
};

// One pair-control step: apply eAction with the two flag words to the pair
// (sSourceDevName, sTargetDevName). In a list only the first step's action
// and flags count; the others give their two device names.
struct _OMSYMAPIDevBCVControlInfo {
    std::string sSourceDevName;
    std::string sTargetDevName;
    std::int32_t eAction;     // OMSYMAPIBCVAction
    std::uint64_t ulFlags;    // SYMAPI pair-control flags, passed through
    std::uint64_t ulFlags2;   // second flag word; 4 = both sides
    _OMSYMAPIDevBCVControlInfo() { Initialize(); }
    void Initialize() {
        sSourceDevName.clear();
        sTargetDevName.clear();
        eAction = OMSYMAPI_BCVACTION_UNKNOWN;
        ulFlags = 0;
        ulFlags2 = 0;
    }
};

// State and progress of one clone, snap or VP snap pair.
struct _OMSYMAPISnapQueryInfo {
    std::int32_t eState;          // OMSYMAPISnapState, -1 when the array's state has none
    std::int32_t nPercentCopied;
    _OMSYMAPISnapQueryInfo() { Initialize(); }
    void Initialize() {
        eState = 0;
        nPercentCopied = 0;
    }
};

// State and progress of one mirror pair.
struct _OMSYMAPIBCVQueryInfo {
    std::int32_t eState;          // OMSYMAPIBCVState, -1 when the array's state has none
    std::int32_t nExtra;          // the word after the state in the array's pair record, as it is
    std::int32_t nPercentCopied;
    _OMSYMAPIBCVQueryInfo() { Initialize(); }
    void Initialize() {
        eState = 0;
        nExtra = 0;
        nPercentCopied = 0;
    }
};

// One device as the library's inquiry reports it.
struct _OMSYMAPISCSIInquiryInfo {
    std::int32_t nInquiryStatus;
    std::int32_t nLUN;
    std::string sDevName;
    std::string sVendorId;
    std::string sProductId;
    std::uint32_t uiDirNo;
    std::uint32_t uiPortNo;
    std::string sSymmId;
    OMSYMAPIDeviceStatus eDevStatus;
    _OMSYMAPISCSIInquiryInfo() { Initialize(); }
    void Initialize() {
        nInquiryStatus = 0;
        nLUN = 0;
        sDevName.clear();
        sVendorId.clear();
        sProductId.clear();
        uiDirNo = 0;
        uiPortNo = 0;
        sSymmId.clear();
        eDevStatus = OMSYMAPI_DEVSTATUS_WRITE_DISABLED;  // 3 until the inquiry sets it
    }
};

// Input of the inquiry of one host device.
struct _OMSYMAPISCSIInquiryParams {
    std::string sDevName;  // host device name
    _OMSYMAPISCSIInquiryParams() { Initialize(); }
    void Initialize() { sDevName.clear(); }
};

// Director port whose host devices are listed.
struct _OMSYMAPIGetHostDevicesParams {
    std::uint32_t uiDirNo;
    std::uint32_t uiPortNo;
    _OMSYMAPIGetHostDevicesParams() { Initialize(); }
    void Initialize() {
        uiDirNo = 0;
        uiPortNo = 0;
    }
};

// Devices to lock or unlock, and the lock id.
struct _OMSYMAPIDeviceLockInfo {
    std::vector<std::uint32_t> devNumList;  // in the caller's order
    std::int32_t nLockId = 0;
};

// One device control step (engine control action 0..6).
struct _OMSYMAPIDevControlInfo {
    std::string sDevName;
    std::int32_t eControlAction = 0;
};

// ---------------------------------------------------------------------------
// VMAX group and view records
// ---------------------------------------------------------------------------
struct _OMSYMAPIStorGrpInfo {
    std::string sSGName;
    std::vector<std::string> devList;
    std::vector<std::string> maskViewList;
    std::int32_t nNumDevs;          // kept from the group description, unused
    std::int32_t nNumMaskViews;     // kept from the group description, unused
    std::string sLastUpdateTime;    // kept from the group description, unused
    _OMSYMAPIStorGrpInfo() { Initialize(); }
    void Initialize() {
        sSGName.clear();
        devList.clear();
        maskViewList.clear();
        nNumDevs = 0;
        nNumMaskViews = 0;
        sLastUpdateTime.clear();
    }
};

struct _OMSYMAPIPortGroupInfo {
    std::string sPGName;
    std::int32_t nNumPorts;          // kept from the group description, unused
    std::vector<_OMSYMAPIDirPortInfo> dirPortList;
    std::vector<std::string> maskViewList;
    std::string sLastUpdateTime;     // kept from the group description, unused
    _OMSYMAPIPortGroupInfo() { Initialize(); }
    void Initialize() {
        sPGName.clear();
        nNumPorts = 0;
        dirPortList.clear();
        maskViewList.clear();
        sLastUpdateTime.clear();
    }
};

struct _OMSYMAPIInitiators {
    std::int32_t nInitiatorKind;     // kept from the initiator entry, unused
    std::string sInitiatorWWN;
    std::string sAliasNodeName;      // kept from the initiator entry, unused
    std::string sAliasPortName;      // kept from the initiator entry, unused
    std::int32_t nFlags;             // kept from the initiator entry, unused
    std::string sHostName;           // kept from the initiator entry, unused
    std::string sIscsiName;          // kept from the initiator entry, unused
    std::string sIpAddress;          // kept from the initiator entry, unused
    _OMSYMAPIInitiators() { Initialize(); }
    void Initialize() {
        nInitiatorKind = 0;
        sInitiatorWWN.clear();
        sAliasNodeName.clear();
        sAliasPortName.clear();
        nFlags = 0;
        sHostName.clear();
        sIscsiName.clear();
        sIpAddress.clear();
    }
};

struct _OMSYMAPIInitGroupInfo {
    std::string sIGName;
    std::int32_t nFlags;             // kept from the group description, unused
    std::vector<_OMSYMAPIInitiators> initiatorList;
    std::vector<std::string> maskViewList;
    std::string sLastUpdateTime;     // kept from the group description, unused
    _OMSYMAPIInitGroupInfo() { Initialize(); }
    void Initialize() {
        sIGName.clear();
        nFlags = 0;
        initiatorList.clear();
        maskViewList.clear();
        sLastUpdateTime.clear();
    }
};

struct _OMSYMAPIMaskViewInfo {
    std::string sMVName;
    std::string sIGName;
    std::vector<_OMSYMAPIInitiators> initiatorList;
    std::string sPGName;
    std::string sSGName;
    std::string sLastUpdateTime;          // kept from the view description, unused
    std::vector<std::string> nameList;    // kept from the view description, unused
    _OMSYMAPIMaskViewInfo() { Initialize(); }
    void Initialize() {
        sMVName.clear();
        sIGName.clear();
        initiatorList.clear();
        sPGName.clear();
        sSGName.clear();
        sLastUpdateTime.clear();
        nameList.clear();
    }
};

// The three groups a new masking view joins, in the order the create record
// takes them: storage group, port group, initiator group.
struct _OMSYMAPIMaskViewCreateInfo {
    std::string sSGName;
    std::string sPGName;
    std::string sIGName;
    _OMSYMAPIMaskViewCreateInfo() { Initialize(); }
    void Initialize() {
        sSGName.clear();
        sPGName.clear();
        sIGName.clear();
    }
};

// ---------------------------------------------------------------------------
// SYMAPI session parameters
// ---------------------------------------------------------------------------
struct _OMSYMAPISessionInfo {
    SYMAPI_FunctionSet_SYMAPI* pFunctions = nullptr;  // not owned
    std::string sInitRecText1;   // initialisation record texts, left empty
    std::string sInitRecText2;
    std::string sInitRecText3;
    OMSYMAPIAccessMode eAccessMode;
    std::string sSymInitText;    // first argument of SymInitV, left empty
    std::string sAppVendor;
    std::int32_t nJobId;
    std::string sSymapiServer;
    OMSO::SnapInfo* pLogger = nullptr;  // not owned
    std::int32_t nSpare;

    _OMSYMAPISessionInfo() { Initialize(); }
    // Leaves pFunctions and pLogger.
    void Initialize() {
        sInitRecText1.clear();
        sInitRecText2.clear();
        sInitRecText3.clear();
        eAccessMode = OMSYMAPI_ACCMODE_NONE;
        sSymInitText.clear();
        sAppVendor.clear();
        nJobId = 0;
        sSymapiServer.clear();
        nSpare = 0;
    }
};

// ---------------------------------------------------------------------------
// SMI-S connection parameters of the array interface.
// ---------------------------------------------------------------------------
struct ArrayAPIInitParams {
    std::int32_t nType = 2;        // SMI-S; not read by the SMI-S implementation
    std::string sHost;
    std::uint32_t uiPort = 0;      // 0 means the default port 5988
    bool bUseSSL = false;
    std::string sUser;
    std::string sPassword;         // never logged
};
