// OMSYMAPI: what the host sees, asked through the library: its SCSI inquiry
// of one or every host device, the host's HBAs (extended and masking forms),
// the director ports and HBA endpoints between host and array, the host
// devices behind one director port, and the array's login history.
//
// Every list the library hands out is read along its chain or array and
// never past a null pointer, past a count the library gives, or past
// kMaxEntries entries.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "OMSYMAPI.h"
#include "OMSYMAPIChain.h"
#include "OMSYMAPIFunctions.h"
#include "OMSYMAPIRecordText.h"
#include "OMSYMAPISessionController.h"
#include "OMSYMAPIUtils.h"
#include "records/OMSYMAPIEnumMap.h"

namespace {

// Asks the SYMAPI library, through the loaded function set, what the host sees and turns the
// answers into the program's own records and text keys. A method that calls the library first
// takes a session guard and checks the session, then stores the return code in m_nSymAPIErrCode
// before it reads the answer. GetHostDataPaths makes no library call of its own: it combines the
// inquiry of all devices with the masking HBA list. It and the login history method fill the same
// two sets with keys of the same form. Results are added to the caller's containers, which are not
// cleared here.
const char* const kInquiryTag = "OMSYMAPI::SCSIInquiry";
const char* const kHBAsExtTag = "OMSYMAPI::GetHostHBAsExt";
const char* const kHBAsTag = "OMSYMAPI::GetHostHBAs";
const char* const kDataPathsTag = "OMSYMAPI::GetHostDataPaths";
const char* const kDevicesTag = "OMSYMAPI::GetHostDevices";
const char* const kLoginTag = "OMSYMAPI::GetHostDataPathsFromLoginHistory";

// Ceiling on how many entries of one counted answer are read, whatever count comes with it.
const std::size_t kMaxEntries = 65536;

// Entries of a counted answer that may be read: the count, bounded; 0 for a
// negative count.
std::size_t Bounded(int nCount) {
    // The sign is tested before the cast, since a negative int cast to size_t becomes a huge
    // number. So -1 gives 0, 12 gives 12 and 70000 gives 65536.
    return nCount <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(nCount), kMaxEntries);
}

// Picks the remote array's id when the context works over SRDF, else the local one. The result
// refers into the object's own context, so it is good only while that context stays unchanged;
// GetHostDataPaths takes a copy for that reason.
const std::string& PathArrayId(const OMSYMAPI& api) {
    return api.m_context.bUseSRDF ? api.m_context.sRemoteSymmId : api.m_context.sSymmId;
}

// Serves a log line only, so a failure gives an empty name instead of an error.
std::string LocalHostName() {
    char szName[256];
    std::memset(szName, 0, sizeof(szName));
    // One byte less than the buffer is offered because gethostname may leave a cut-off name
    // without a terminator; the zeroed last byte then ends the string.
    if (gethostname(szName, sizeof(szName) - 1) != 0) {
        return std::string();
    }
    return std::string(szName);
}

// Copies one library record into the caller's info, field by field, for both forms of SCSIInquiry.
// It cannot fail: a status that has no mapping is logged and stored as unknown, so one odd device
// does not spoil the answer for the others.
void FillInquiryInfo(OMSYMAPI& api, const symapi_inquiry_t& rec, _OMSYMAPISCSIInquiryInfo& info) {
    info.sDevName = OMSYMAPIFixedText(rec.pdev_name);
    info.nInquiryStatus = rec.inquiry_status;
    info.sProductId = OMSYMAPIFixedText(rec.product_id);
    info.sSymmId = OMSYMAPIFixedText(rec.symid);
    info.sVendorId = OMSYMAPIFixedText(rec.vendor_id);
    info.uiDirNo = rec.director;
    info.nLUN = rec.lun;
    info.uiPortNo = rec.port;
    if (MapSYMToOMSYM(OMSYMAPI_DeviceStatusMap, rec.dev_status, info.eDevStatus, false) != OMSYMAPI_SUCCESS) {
        api.Log(2, kInquiryTag, "Unsupported Device status (%d) specified.", rec.dev_status);
        info.eDevStatus = OMSYMAPI_DEVSTATUS_UNKNOWN;
    }
}

void LogInquiryInfo(OMSYMAPI& api, const _OMSYMAPISCSIInquiryInfo& info) {
    api.Log(0, kInquiryTag, "\tDevice name            : [%s]", info.sDevName.c_str());
    api.Log(0, kInquiryTag, "\tInquiry status         : [%d]", info.nInquiryStatus);
    api.Log(0, kInquiryTag, "\tProduct id             : [%s]", info.sProductId.c_str());
    api.Log(0, kInquiryTag, "\tSymmetrix id           : [%s]", info.sSymmId.c_str());
    api.Log(0, kInquiryTag, "\tVendor id              : [%s]", info.sVendorId.c_str());
    // The casts make the arguments match %d, which a variadic call does not convert by itself.
    api.Log(0, kInquiryTag, "\tDirector               : [%d]", static_cast<int>(info.uiDirNo));
    api.Log(0, kInquiryTag, "\tPort                   : [%d]", static_cast<int>(info.uiPortNo));
    api.Log(0, kInquiryTag, "\tLUN                    : [%d]", info.nLUN);
    api.Log(0, kInquiryTag, "\tStatus                 : [%d]", static_cast<int>(info.eDevStatus));
}

}  // namespace

// Inquires one device by name. On a failure before the record is read, inqInfo is left as the
// caller passed it.
OMSYMAPIERROR OMSYMAPI::SCSIInquiry(_OMSYMAPISCSIInquiryParams params, _OMSYMAPISCSIInquiryInfo& inqInfo) {
    // The guard is taken before the session check and stays in scope until the return, so the
    // library's record is read and copied while it is still held.
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kInquiryTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    symapi_inquiry_t* pRec = nullptr;
    LogSymapiStart(kInquiryTag, "SymInquiry");
    const int nCode = m_pFunctionSet->SymInquiry(GetSessionHandle(), params.sDevName.c_str(), SYMAPI_INQ_WHAT,
                                                 SYMAPI_INQ_FLAGS, &pRec);
    // Stored before the test below, so the member holds the code of this call on success and
    // failure alike.
    m_nSymAPIErrCode = nCode;
    LogSymapiEnd(kInquiryTag, "SymInquiry");
    // A zero code without a record counts as a failure too, because the record is dereferenced
    // below. In that case the method returns OMSYMAPI_SYMAPI_FAILURE while m_nSymAPIErrCode is 0.
    if (nCode != 0 || pRec == nullptr) {
        LogSymapiFailure(kInquiryTag, "SymInquiry", nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    Log(0, kInquiryTag, "SCSI Enquiry on device [%s] fetched following information", params.sDevName.c_str());
    FillInquiryInfo(*this, *pRec, inqInfo);
    LogInquiryInfo(*this, inqInfo);
    return OMSYMAPI_SUCCESS;
}

// Inquires all devices with one library call and appends one info per record. An empty answer is a
// success that adds nothing, so callers have to look at the list and not just at the result.
OMSYMAPIERROR OMSYMAPI::SCSIInquiry(std::vector<_OMSYMAPISCSIInquiryInfo>& inqList) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kInquiryTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    symapi_inquiry_t* pRecs = nullptr;
    int nCount = 0;
    LogSymapiStart(kInquiryTag, "SymInquiryAll");
    const int nCode =
        m_pFunctionSet->SymInquiryAll(GetSessionHandle(), SYMAPI_INQ_WHAT, SYMAPI_INQ_FLAGS, &pRecs, &nCount);
    m_nSymAPIErrCode = nCode;
    LogSymapiEnd(kInquiryTag, "SymInquiryAll");
    if (nCode != 0) {
        LogSymapiFailure(kInquiryTag, "SymInquiryAll", nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    // A null array counts as empty even if the count is positive, which keeps the indexing below
    // off a null pointer.
    const std::size_t n = pRecs != nullptr ? Bounded(nCount) : 0;
    if (n == 0) {
        Log(1, kInquiryTag, "SCSI Enquiry for all devices returned no information");
        return OMSYMAPI_SUCCESS;
    }
    Log(0, kInquiryTag, "SCSI Enquiry for all devices returned following information");
    // Walks from the last record to the first, so the infos are appended in reverse of the
    // library's order. The test compares before it decrements, which keeps the unsigned index from
    // wrapping: n = 3 visits 2, 1, 0 and stops.
    for (std::size_t i = n; i-- > 0;) {
        _OMSYMAPISCSIInquiryInfo info;
        FillInquiryInfo(*this, pRecs[i], info);
        inqList.push_back(info);
        LogInquiryInfo(*this, info);
    }
    return OMSYMAPI_SUCCESS;
}

// Reads the extended HBA answer, a chain of HBAs that each carry a chain of ports. Everything is
// gathered in a local list first, so hbaList changes only if all chains were read to their end.
OMSYMAPIERROR OMSYMAPI::GetHostHBAsExt(std::vector<_OMSYMAPIHBAInfo>& hbaList) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kHBAsExtTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    symapi_ext_hba_t* pList = nullptr;
    int nCount = 0;
    const int nCode = m_pFunctionSet->SymExtHostHbaGet(GetSessionHandle(), SYMAPI_HBA_EXT_WHAT, &pList, &nCount, 0);
    m_nSymAPIErrCode = nCode;
    if (nCode != 0) {
        Log(2, kHBAsExtTag, "SymExtHostHbaGet failed with error code [%d]", nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    std::vector<_OMSYMAPIHBAInfo> found;
    // Turns false once the port chain of some HBA did not end, and stays false for the rest of the
    // walk.
    bool bPortsEnded = true;
    const bool bEnded = WalkChain(pList, [&](const symapi_ext_hba_t& entry) {
        _OMSYMAPIHBAInfo hba;
        // An entry without HBA data is still added, with an empty WWN and no ports.
        if (entry.hba != nullptr) {
            hba.sHBAWWN = WWNToString(entry.hba->hba_wwn);
            // WalkChain stands left of the && so that it runs for every HBA with data. With the
            // operands swapped, one bad port chain would stop the ports of all later HBAs from
            // being read.
            bPortsEnded = WalkChain(entry.hba->ports, [&](const symapi_ext_hba_port_t& p) {
                              _OMSYMAPIHBAPortInfo port;
                              port.sPortWWN = WWNToString(p.port_wwn);
                              hba.portList.push_back(port);
                          }) && bPortsEnded;
        }
        found.push_back(hba);
    });
    if (!bEnded || !bPortsEnded) {
        Log(2, kHBAsExtTag, kEndlessChainLine, "SymExtHostHbaGet", kMaxChainEntries);
        return OMSYMAPI_FAILURE;
    }
    hbaList.insert(hbaList.end(), found.begin(), found.end());
    return OMSYMAPI_SUCCESS;
}

// Reads the masking form of the HBA list, which has one identifier per entry and no port chain.
// Unlike the inquiry of all devices, an answer with no entries is a failure here; a list whose
// entries are all filtered out below is a success that adds nothing.
OMSYMAPIERROR OMSYMAPI::GetHostHBAs(std::vector<_OMSYMAPIHBAInfo>& hbaList) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kHBAsTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    symapi_hba_t* pList = nullptr;
    int nCount = 0;
    LogSymapiStart(kHBAsTag, "SymDevMaskHbaGet");
    const int nCode = m_pFunctionSet->SymDevMaskHbaGet(GetSessionHandle(), 0, &pList, &nCount, 0);
    m_nSymAPIErrCode = nCode;
    LogSymapiEnd(kHBAsTag, "SymDevMaskHbaGet");
    if (nCode != 0) {
        LogSymapiFailure(kHBAsTag, "SymDevMaskHbaGet", nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    const std::size_t n = Bounded(nCount);
    if (n == 0) {
        Log(2, kHBAsTag, "No HBA cards available on the host");
        return OMSYMAPI_FAILURE;
    }
    Log(0, kHBAsTag, "SYMAPI discovered following HBAs on the host");
    std::size_t i = 0;
    // The walk ends at the null link or after n entries, whichever comes first. Skipped entries
    // count towards n as well, since continue still runs the increment.
    for (const symapi_hba_t* pEntry = pList; pEntry != nullptr && i < n; pEntry = pEntry->next, ++i) {
        std::string sWWN;
        // The type decides which field identifies the entry: the WWN for this type, the name text
        // for any other.
        if (pEntry->type == SYMAPI_HBA_TYPE_WWN) {
            sWWN = WWNToString(pEntry->wwn);
        } else {
            sWWN = OMSYMAPIFixedText(pEntry->name);
        }
        if (!IsAllowedWWPN(sWWN)) {
            Log(0, kHBAsTag, "\tHBA WWN: [%s] Port WWN: [%s] - Skipping HBA not in AllowWWPN list", sWWN.c_str(),
                sWWN.c_str());
            continue;
        }
        _OMSYMAPIHBAInfo hba;
        // The one identifier is used for both the HBA and its single port, so GetHostDataPaths
        // builds the key "W-W" from an identifier W, the form the login history method also
        // stores.
        hba.sHBAWWN = sWWN;
        _OMSYMAPIHBAPortInfo port;
        port.sPortWWN = sWWN;
        hba.portList.push_back(port);
        hbaList.push_back(hba);
        Log(0, kHBAsTag, "\tHBA WWN: [%s] Port WWN: [%s]", sWWN.c_str(), sWWN.c_str());
    }
    return OMSYMAPI_SUCCESS;
}

// Collects the director ports through which this host sees devices of the array, then the host's
// HBA endpoints. The director ports are required, the HBA list is not.
OMSYMAPIERROR OMSYMAPI::GetHostDataPaths(_OMSYMAPIDataPathInfo& dataPaths) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kDataPathsTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    const std::string sArrayId = PathArrayId(*this);
    std::vector<_OMSYMAPISCSIInquiryInfo> inquiries;
    // This call and GetHostHBAs below each take a session guard of their own inside the one held
    // here, so guards nest.
    const OMSYMAPIERROR eInquiry = SCSIInquiry(inquiries);
    if (eInquiry != OMSYMAPI_SUCCESS) {
        Log(2, kDataPathsTag, "SCSI inquiry for all device failed");
        return eInquiry;
    }
    Log(0, kDataPathsTag, "Using following Symmetrix Dir-Ports for mapping/unmapping:");
    for (const _OMSYMAPISCSIInquiryInfo& info : inquiries) {
        // The inquiry covers devices of any origin; only those that report exactly this array id
        // say anything about its ports.
        if (info.sSymmId != sArrayId) {
            continue;
        }
        // The dash keeps pairs apart that would otherwise run together: director 1 port 12 gives
        // "1-12", director 11 port 2 gives "11-2".
        const std::string sKey =
            std::to_string(static_cast<int>(info.uiDirNo)) + "-" + std::to_string(static_cast<int>(info.uiPortNo));
        // Many devices can sit behind one port. The set keeps the key once, and the result of
        // insert limits the log to its first appearance.
        if (dataPaths.dirPortSet.insert(sKey).second) {
            Log(0, kDataPathsTag, "\tAdded Dir-Port (%s)", sKey.c_str());
        }
    }
    // Looks at the caller's whole set, so it has to come in empty for this result to mean that no
    // device of the array was found.
    if (dataPaths.dirPortSet.empty()) {
        Log(2, kDataPathsTag, "This host [%s] has no devices mapped from the Symmetrix [%s]",
            LocalHostName().c_str(), sArrayId.c_str());
        return OMSYMAPI_FAILURE;
    }

    std::vector<_OMSYMAPIHBAInfo> hbas;
    // A failure leaves hbas without entries, the loop below adds no endpoint and the method still
    // succeeds. Callers must cope with an empty hostEndpointSet.
    if (GetHostHBAs(hbas) != OMSYMAPI_SUCCESS) {
        Log(2, kDataPathsTag, "Failed to get HBA list installed on the host, ignoring the failure and continuing");
    }
    Log(0, kDataPathsTag, "Using following host HBAs for mapping/unmapping:");
    for (const _OMSYMAPIHBAInfo& hba : hbas) {
        for (const _OMSYMAPIHBAPortInfo& port : hba.portList) {
            dataPaths.hostEndpointSet.insert(hba.sHBAWWN + "-" + port.sPortWWN);
            Log(0, kDataPathsTag, "\tHBA WWN: [%s] Port WWN: [%s]", hba.sHBAWWN.c_str(), port.sPortWWN.c_str());
        }
    }
    return OMSYMAPI_SUCCESS;
}

// Lists the host device names behind one director port of the array chosen by PathArrayId. The
// names are copied into strings, and a port with no devices is a success with nothing added.
OMSYMAPIERROR OMSYMAPI::GetHostDevices(_OMSYMAPIGetHostDevicesParams params, std::vector<std::string>& devList) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kDevicesTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    char** ppNames = nullptr;
    int nCount = 0;
    LogSymapiStart(kDevicesTag, "SymDirPdevList");
    const int nCode = m_pFunctionSet->SymDirPdevList(GetSessionHandle(), PathArrayId(*this).c_str(),
                                                     SYMAPI_PDEV_LIST_WHAT, params.uiDirNo, params.uiPortNo, &ppNames,
                                                     &nCount);
    m_nSymAPIErrCode = nCode;
    LogSymapiEnd(kDevicesTag, "SymDirPdevList");
    if (nCode != 0) {
        LogSymapiFailure(kDevicesTag, "SymDirPdevList", nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    std::string sText;
    const std::size_t n = ppNames != nullptr ? Bounded(nCount) : 0;
    // A null name ends the list early instead of being skipped, so names after it are not read.
    for (std::size_t i = 0; i < n && ppNames[i] != nullptr; ++i) {
        devList.push_back(ppNames[i]);
        sText += std::string(ppNames[i]) + " ";
    }
    Log(1, kDevicesTag, "Devices mapped to the host from director [%d] and port [%d] : [%s]",
        static_cast<int>(params.uiDirNo), static_cast<int>(params.uiPortNo), sText.c_str());
    return OMSYMAPI_SUCCESS;
}

// Derives data paths from the logins the array has recorded. An entry must pass the allow list,
// then the login state if bLoggedInOnly is set, then the match with sHostWWN. If none passes, the
// result is still success and the sets are unchanged.
OMSYMAPIERROR OMSYMAPI::GetHostDataPathsFromLoginHistory(const std::string& sHostWWN, bool bLoggedInOnly,
                                                         _OMSYMAPIDataPathInfo& dataPaths) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kLoginTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    OMSYMAPIERROR eResult = OMSYMAPI_SUCCESS;
    symapi_login_t* pList = nullptr;
    int nCount = 0;
    LogSymapiStart(kLoginTag, "SymDevMaskLoginHistoryGet");
    const int nCode = m_pFunctionSet->SymDevMaskLoginHistoryGet(GetSessionHandle(), 0, m_context.sSymmId.c_str(), 0,
                                                                0, 0, SYMAPI_ALL, SYMAPI_ALL, 1, &pList, &nCount, 0);
    m_nSymAPIErrCode = nCode;
    LogSymapiEnd(kLoginTag, "SymDevMaskLoginHistoryGet");
    if (nCode != 0) {
        LogSymapiFailure(kLoginTag, "SymDevMaskLoginHistoryGet", nCode);
        eResult = OMSYMAPI_SYMAPI_FAILURE;
        // With the pointer cleared the loop below does not run, so a failed call falls through to
        // the single return with the failure code and leaves dataPaths alone.
        pList = nullptr;
    }
    const std::size_t n = Bounded(nCount);
    std::size_t i = 0;
    for (const symapi_login_t* pEntry = pList; pEntry != nullptr && i < n; pEntry = pEntry->next, ++i) {
        const std::string sCandidate = WWNToString(pEntry->wwn);
        const int nFlags = static_cast<int>(pEntry->flags);
        if (!IsAllowedWWPN(sCandidate)) {
            Log(0, kLoginTag,
                "Skipping path as WWPN not found in AllowWWPN list (WWPN [%s] Dir-Port [%d-%d] Flags [%d])",
                sCandidate.c_str(), pEntry->director, pEntry->port, nFlags);
            continue;
        }
        // Every bit of the mask has to be set, not just one. If the mask were 3, flags 1 would be
        // skipped and flags 7 kept, as bits outside the mask are ignored.
        if (bLoggedInOnly && (pEntry->flags & SYMAPI_LOGIN_FLAGS_ALL) != SYMAPI_LOGIN_FLAGS_ALL) {
            Log(0, kLoginTag, "Skipping logged out path (WWPN [%s] Dir-Port [%d-%d] Flags [%d])", sCandidate.c_str(),
                pEntry->director, pEntry->port, nFlags);
            continue;
        }
        // The login record has one WWN, which stands for both HBA and port, as in GetHostHBAs.
        const std::string sKey = sCandidate + "-" + sCandidate;
        // The caller may pass either the bare WWN or the "W-W" pair as found in hostEndpointSet.
        if (compareWWNs(sHostWWN, sCandidate) || compareWWNs(sHostWWN, sKey)) {
            Log(0, kLoginTag, "Host WWN [%s] Candidate WWN [%s] match found", sHostWWN.c_str(), sCandidate.c_str());
            dataPaths.hostEndpointSet.insert(sKey);
            dataPaths.dirPortSet.insert(std::to_string(pEntry->director) + "-" + std::to_string(pEntry->port));
            Log(0, kLoginTag, "Added logged in path (WWPN [%s] Dir-Port [%d-%d] Flags [%d])", sKey.c_str(),
                pEntry->director, pEntry->port, nFlags);
        } else {
            Log(0, kLoginTag, "Host WWN [%s] Candidate WWN [%s] no match", sHostWWN.c_str(), sCandidate.c_str());
        }
    }
    return eResult;
}
