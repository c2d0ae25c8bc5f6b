// OMSYMAPI: presenting a target device to this host on a DMX array, and
// withdrawing it from every host. Mapping binds the device to a director port
// that the chosen HBA reaches (unless it is bound there already) and grants
// the HBA access on that port when the port checks access at device level;
// unmapping removes every masking record and leaves the bindings. Nothing is
// undone after a partial success.
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "OMSYMAPI.h"
#include "OMSYMAPIChain.h"
#include "OMSYMAPIFunctions.h"
#include "OMSYMAPISessionController.h"
#include "OMSYMAPIUtils.h"

namespace {

const char* const kMapTag = "OMSYMAPI::DMXMapDeviceToHost";
const char* const kUnMapTag = "OMSYMAPI::DMXUnMapDeviceFromAllHosts";
const char* const kFindTag = "OMSYMAPI::DMXFindDirPortsForHBA";


// A host endpoint: the HBA and its port. On a DMX array both are the HBA's
// WWN; they are kept whole as texts, whatever their length or separators.
using HostEndpoint = std::pair<std::string, std::string>;

// Puts ", " after each key, the last one included: {"10-0", "7-1"} reads "10-0, 7-1, " and an
// empty set gives an empty text. The result goes only into log lines.
std::string JoinKeys(const std::set<std::string>& keys) {
    std::string s;
    for (const std::string& k : keys) {
        s += k + ", ";
    }
    return s;
}

// Reads a "<director>-<port>" key.
bool ParseDirPortKey(const std::string& sKey, int& nDir, int& nPort) {
    // The trailing %c is there to catch leftover characters: "7-1" converts two fields and is
    // accepted, "7-1x" converts three and "7" only one, so both are refused. A refused key may
    // still have written nDir or nPort, so callers use them only after a true answer.
    char cEnd = 0;
    return std::sscanf(sKey.c_str(), "%d-%d%c", &nDir, &nPort, &cEnd) == 2;
}

}  // namespace

// Adds one "<director>-<port>" key for each port where a masking record names this HBA. Keys are
// inserted and nothing is cleared, so the caller passes an empty set. The call does not name the
// HBA; its records are picked out afterwards by comparing WWNs.
OMSYMAPIERROR OMSYMAPI::DMXFindDirPortsForHBA(const std::string& sHBAWWN, std::set<std::string>& dirPortSet) {
    Log(0, kFindTag, "Fetching masking records for HBA WWN [%s] Dir-Ports [%s]", sHBAWWN.c_str(),
        JoinKeys(dirPortSet).c_str());
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kFindTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    symapi_mask_list_t* pList = nullptr;
    LogSymapiStart(kFindTag, "SymDevMaskAccessGet");
    const int nCode = m_pFunctionSet->SymDevMaskAccessGet(GetSessionHandle(), 0, m_context.sSymmId.c_str(), nullptr,
                                                          0, nullptr, SYMAPI_ALL, SYMAPI_ALL, 0, nullptr, 0, 1,
                                                          nullptr, &pList, nullptr);
    m_nSymAPIErrCode = nCode;
    LogSymapiEnd(kFindTag, "SymDevMaskAccessGet");
    if (nCode == SYMAPI_C_NO_MASK_RECORDS) {
        ForgetSymapiCallFailure();  // an answer taken as expected
        // An array without a single masking record knows the HBA nowhere.
        m_nSymAPIErrCode = 0;
        pList = nullptr;
    } else if (nCode != 0) {
        Log(2, kFindTag, "SymDevMaskAccessGet() failed with error (%d)", nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    if (pList == nullptr || pList->first == nullptr) {
        Log(0, kFindTag, "SymDevMaskAccessGet() returned no records for HBA [%s]", sHBAWWN.c_str());
    } else {
        // WalkChain answers false when the chain did not end within its limit. Keys inserted up to
        // then remain in dirPortSet, so the set counts only together with OMSYMAPI_SUCCESS.
        const bool bEnded = WalkChain(pList->first, [&](const symapi_mask_rec_t& rec) {
            const std::string sCandidate = WWNToString(rec.wwn);
            Log(0, kFindTag, "Host WWN [%s] Candidate WWN [%s (%d-%d)]", sHBAWWN.c_str(), sCandidate.c_str(),
                rec.director, rec.port);
            if (compareWWNs(sHBAWWN, sCandidate)) {
                // Several records for one port collapse into one key. The keys sort as text, not
                // as numbers, so "10-0" comes before "7-1"; the mapping takes them in that order.
                dirPortSet.insert(std::to_string(rec.director) + "-" + std::to_string(rec.port));
            }
        });
        if (!bEnded) {
            Log(2, kFindTag, kEndlessChainLine, "SymDevMaskAccessGet", kMaxChainEntries);
            return OMSYMAPI_FAILURE;
        }
    }
    Log(0, kFindTag, "Found masking records for HBA WWN [%s] Dir-Ports [%s]", sHBAWWN.c_str(),
        JoinKeys(dirPortSet).c_str());
    return OMSYMAPI_SUCCESS;
}

OMSYMAPIERROR OMSYMAPI::DMXMapDeviceToHost(_OMSYMAPIMapParams& params) {
    const std::string sDevName = params.sTargetDevName;
    std::uint32_t uiDevNum = 0;
    if (!ReadDevNumber(kMapTag, sDevName, "mapped", uiDevNum)) {
        return OMSYMAPI_FAILURE;
    }
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kMapTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    Sync(OMSYMAPI_SYNCTYPE_NONE, "bSymmSyncBeforeMap");

    const std::string* pChosen = nullptr;
    // Only the first allowed HBA of the list counts. If the array knows no port for it, the
    // mapping fails below without trying the next one.
    for (const std::string& sWWN : params.HBAList) {
        if (IsAllowedWWPN(sWWN)) {
            pChosen = &sWWN;
            break;
        }
        Log(0, kMapTag, "Skipping HBA [%s] not in AllowWWPN list", sWWN.c_str());
    }
    if (pChosen == nullptr) {
        Log(2, kMapTag, "No datapaths available from the host, device [%s] cannot be mapped", sDevName.c_str());
        return OMSYMAPI_FAILURE;
    }
    const std::string sHBA = *pChosen;
    Log(1, kMapTag, "Begin mapping device [%s] to HBA [%s]", sDevName.c_str(), sHBA.c_str());

    std::set<std::string> dirPortSet;
    OMSYMAPIERROR eResult = DMXFindDirPortsForHBA(sHBA, dirPortSet);
    if (eResult != OMSYMAPI_SUCCESS) {
        Log(2, kMapTag, "Failed to get front end directors and ports for the host");
        return eResult;
    }
    const std::vector<HostEndpoint> endpoints = {HostEndpoint(sHBA, sHBA)};

    _OMSYMAPIDevInfo devInfo;
    eResult = GetDevPropsFromDevName(sDevName.c_str(), devInfo, false);
    if (eResult != OMSYMAPI_SUCCESS) {
        Log(2, kMapTag, "Failed to get device properties for device [%s]", sDevName.c_str());
        return eResult;
    }

    bool bFound = false;
    int nDir = 0;
    int nPort = 0;
    // A failure after this call bound the device says that the binding (a
    // committed configuration change) stays.
    bool bBoundHere = false;
    // Captures by reference, so it sees bBoundHere, nDir and nPort as they are when a step fails,
    // not as they are here. Without a binding made by this call it hands the code back silently.
    const auto failAfterBind = [&](OMSYMAPIERROR eFailed) {
        if (bBoundHere) {
            Log(2, kMapTag,
                "Device [%s] remains bound to director [%d] port [%d]: the binding was committed before the failure",
                sDevName.c_str(), nDir, nPort);
        }
        return eFailed;
    };
    // Looks for a port that both the HBA and the device already use, which saves a configuration
    // change. With keys "10-0" and "7-1" and a device bound to 7-1 alone, the first key finds no
    // path, the second sets bFound, and nDir and nPort become 7 and 1.
    for (const std::string& sKey : dirPortSet) {
        int nKeyDir = 0;
        int nKeyPort = 0;
        if (!ParseDirPortKey(sKey, nKeyDir, nKeyPort)) {
            continue;
        }
        for (const _OMSYMAPIPath& path : devInfo.paths) {
            for (const _OMSYMAPIDirPortInfo& dirPort : path.dirPortList) {
                if (static_cast<int>(dirPort.uiDirNo) == nKeyDir && static_cast<int>(dirPort.uiPortNo) == nKeyPort) {
                    bFound = true;
                }
            }
        }
        if (bFound) {
            nDir = nKeyDir;
            nPort = nKeyPort;
            Log(1, kMapTag, "Device [%s] is already bound to Director [%d] and Port [%d], skipping binding operation",
                sDevName.c_str(), nDir, nPort);
            break;
        }
    }
    if (!bFound) {
        // The empty test must come first, as begin() of an empty set cannot be dereferenced.
        // Otherwise the first key in text order is taken: {"10-0", "7-1"} gives director 10, port
        // 0.
        if (dirPortSet.empty() || !ParseDirPortKey(*dirPortSet.begin(), nDir, nPort)) {
            Log(2, kMapTag, "No datapaths available from the hardware, device [%s] cannot be mapped",
                sDevName.c_str());
            return OMSYMAPI_FAILURE;
        }
        Log(0, kMapTag, "Selected Symmetrix endpoint [Dir: '%d' DirPort: '%d'] to map device [%s]", nDir, nPort,
            sDevName.c_str());
        _OMSYMAPIBindingInfo binding;
        binding.sDevName = sDevName;
        binding.uiDirNo = static_cast<std::uint32_t>(nDir);
        binding.uiPortNo = static_cast<std::uint32_t>(nPort);
        eResult = BindDevice(binding);
        if (eResult != OMSYMAPI_SUCCESS) {
            // Judged by the device read back: a binding committed before a
            // later call of its change session failed is there to say so.
            if (BoundTo(sDevName, nDir, nPort)) {
                Log(2, kMapTag,
                    "Device [%s] remains bound to director [%d] port [%d]: the binding was committed although a "
                    "call after it failed",
                    sDevName.c_str(), nDir, nPort);
            } else {
                Log(2, kMapTag, "Failed to bind the device [%s] to director [%d] port [%d]", sDevName.c_str(), nDir,
                    nPort);
            }
            return eResult;
        }
        // Set only after a successful bind. The failure branch above reports a binding that stayed
        // by itself, so it returns without failAfterBind.
        bBoundHere = true;
    }
    // The binding's own session guard hands the read session back: when
    // that start failed no call is made on the handle it left.
    eResult = CheckSymapiSession(kMapTag);
    if (eResult != OMSYMAPI_SUCCESS) {
        return failAfterBind(eResult);
    }

    // The port is read for its flags alone, which decide whether masking is needed. The pointer is
    // tested along with the code because the flags are read through it.
    symapi_dir_port_t* pPort = nullptr;
    LogSymapiStart(kMapTag, "SymDirPortShow");
    const int nCode = m_pFunctionSet->SymDirPortShow(GetSessionHandle(), m_context.sSymmId.c_str(),
                                                     static_cast<std::uint32_t>(nDir),
                                                     static_cast<std::uint32_t>(nPort), &pPort, 0);
    m_nSymAPIErrCode = nCode;
    LogSymapiEnd(kMapTag, "SymDirPortShow");
    if (nCode != 0 || pPort == nullptr) {
        LogSymapiFailure(kMapTag, "SymDirPortShow", nCode);
        return failAfterBind(OMSYMAPI_SYMAPI_FAILURE);
    }

    std::string sMaskedHBA;
    if ((pPort->flags & SYMAPI_PORT_FLAG_ACL_DEVICE_LEVEL) == 0) {
        Log(1, kMapTag, "Access control at device level is not enabled on the hardware, skipping masking operation");
    } else {
        Log(1, kMapTag,
            "Access control at device level is enabled on the hardware, select appropriate HBA to mask device [%s]",
            sDevName.c_str());
        // Asks about the chosen port only, so that a mask of the same HBA on another port does not
        // pass for this one.
        _OMSYMAPIGetACLInfo query;
        query.sDevName = sDevName;
        query.uiDirNo = static_cast<std::uint32_t>(nDir);
        query.uiPortNo = static_cast<std::uint32_t>(nPort);
        std::vector<_OMSYMAPIACLRecord> records;
        // An unreadable list does not stop the mapping. The records are cleared so that none left
        // from a failed read can make the masking look done.
        if (GetAccessControlList(query, records) != OMSYMAPI_SUCCESS) {
            Log(2, kMapTag, "Could not fetch ACL records for device [%s], going for blind masking", sDevName.c_str());
            records.clear();
        }
        bool bMasked = false;
        for (const _OMSYMAPIACLRecord& rec : records) {
            for (const HostEndpoint& endpoint : endpoints) {
                if (compareWWNs(rec.sHBAWWN, endpoint.second)) {
                    Log(1, kMapTag, "Device [%s] is already masked to HBA [%s], skipping masking operation",
                        sDevName.c_str(), endpoint.second.c_str());
                    sMaskedHBA = endpoint.second;
                    bMasked = true;
                    break;
                }
            }
        }
        if (!bMasked) {
            const HostEndpoint& endpoint = endpoints.front();
            sMaskedHBA = endpoint.second;
            Log(1, kMapTag, "Selected Host endpoint [HBA: '%s' HBAPort: '%s'] to mask device [%s]",
                endpoint.first.c_str(), endpoint.second.c_str(), sDevName.c_str());
            _OMSYMAPIModifyMaskInfo mask;
            mask.sHBAWWN = endpoint.second;
            mask.uiDirNo = static_cast<std::uint32_t>(nDir);
            mask.uiPortNo = static_cast<std::uint32_t>(nPort);
            mask.sDevName = sDevName;
            // false adds the access; true, which the unmapping passes, takes it away.
            eResult = ModifyMask(mask, false);
            if (eResult != OMSYMAPI_SUCCESS) {
                Log(2, kMapTag, "Failed to mask device [%s] to HBA [%s]", sDevName.c_str(), sHBA.c_str());
                return failAfterBind(eResult);
            }
        }
    }

    Log(1, kMapTag, "Successfully mapped Device [%s] to HBA [%s]", sDevName.c_str(), sHBA.c_str());
    _OMSYMAPIDirPortInfo dirPort;
    dirPort.uiDirNo = static_cast<std::uint32_t>(nDir);
    dirPort.uiPortNo = static_cast<std::uint32_t>(nPort);
    params.path.dirPortList.push_back(dirPort);
    // One HBA entry goes in with each director port, so the two lists grow together; it is an
    // empty text when masking was skipped because the port does not check access at device level.
    params.path.HBAList.push_back(sMaskedHBA);
    return OMSYMAPI_SUCCESS;
}

// Reads the device again after a failed bind to learn whether the binding took effect. false also
// covers a device that cannot be read, in which case the caller logs the plain bind failure.
bool OMSYMAPI::BoundTo(const std::string& sDevName, int nDir, int nPort) {
    if (CheckSymapiSession(kMapTag) != OMSYMAPI_SUCCESS) return false;
    // The failure reported stays the binding's.
    const KeptSymapiFailure kept(m_nSymAPIErrCode, m_nLastError);
    _OMSYMAPIDevInfo devInfo;
    const bool bRead = GetDevPropsFromDevName(sDevName.c_str(), devInfo, false) == OMSYMAPI_SUCCESS;
    // Put back before either outcome is acted on, so that the error values saved above survive the
    // read whether it worked or not.
    kept.PutBack();
    if (!bRead) return false;
    for (const _OMSYMAPIPath& path : devInfo.paths) {
        for (const _OMSYMAPIDirPortInfo& dirPort : path.dirPortList) {
            if (static_cast<int>(dirPort.uiDirNo) == nDir && static_cast<int>(dirPort.uiPortNo) == nPort) return true;
        }
    }
    return false;
}

// Tells whether a removal took effect although ModifyMask failed. A list that cannot be read
// counts as not gone, so the caller keeps the failure.
bool OMSYMAPI::MaskRecordGone(const _OMSYMAPIGetACLInfo& query, const _OMSYMAPIACLRecord& removed) {
    std::vector<_OMSYMAPIACLRecord> records;
    if (GetAccessControlList(query, records) != OMSYMAPI_SUCCESS) return false;
    for (const _OMSYMAPIACLRecord& rec : records) {
        // All three must agree: the same HBA may hold a record on another port, which says nothing
        // about the removed one.
        if (compareWWNs(rec.sHBAWWN, removed.sHBAWWN) && rec.uiDirNo == removed.uiDirNo &&
            rec.uiPortNo == removed.uiPortNo) {
            return false;
        }
    }
    return true;
}

// Reads the masking records of the device on all directors and ports, then removes them one by one
// and stops at the first removal that did not take effect; records after it keep their access. A
// device without records ends in success.
OMSYMAPIERROR OMSYMAPI::DMXUnMapDeviceFromAllHosts(_OMSYMAPIUnmapParams& params) {
    // A name that is not a device must never reach the masking records: read
    // as a number it would name another device, whose access for every host
    // would be withdrawn.
    const std::string& sDevName = params.sTargetDevName;
    std::uint32_t uiDevNum = 0;
    if (!ReadDevNumber(kUnMapTag, sDevName, "unmapped", uiDevNum)) {
        return OMSYMAPI_FAILURE;
    }
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kUnMapTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    Log(1, kUnMapTag, "Unmapping device [%s] from all hosts", sDevName.c_str());
    Sync(OMSYMAPI_SYNCTYPE_NONE, "bSymmSyncBeforeUnmap");

    _OMSYMAPIGetACLInfo query;
    query.sDevName = sDevName;
    query.uiDirNo = SYMAPI_ALL;
    query.uiPortNo = SYMAPI_ALL;
    std::vector<_OMSYMAPIACLRecord> records;
    OMSYMAPIERROR eResult = GetAccessControlList(query, records);
    if (eResult != OMSYMAPI_SUCCESS) {
        Log(2, kUnMapTag, "Could not fetch ACL records for device [%s]", sDevName.c_str());
        return eResult;
    }
    // The list is the one read before the first removal. MaskRecordGone reads into a vector of its
    // own, so the loop never walks a list that is changing.
    for (const _OMSYMAPIACLRecord& rec : records) {
        _OMSYMAPIModifyMaskInfo mask;
        mask.sHBAWWN = rec.sHBAWWN;
        mask.uiDirNo = rec.uiDirNo;
        mask.uiPortNo = rec.uiPortNo;
        mask.sDevName = sDevName;
        eResult = ModifyMask(mask, true);
        if (eResult != OMSYMAPI_SUCCESS && MaskRecordGone(query, rec)) {
            // The removal was committed before a later call of its masking
            // session failed: judged by the masking record, it is done.
            Log(1, kUnMapTag,
                "HBA port [%s] is unmasked from device [%s]: its masking record is gone although a call after the "
                "removal failed",
                rec.sHBAWWN.c_str(), sDevName.c_str());
            // The recorded failure goes along with the result; otherwise a successful unmapping
            // would leave the error code of the failed call behind.
            ForgetSymapiCallFailure();
            m_nSymAPIErrCode = 0;
            eResult = OMSYMAPI_SUCCESS;
        }
        if (eResult != OMSYMAPI_SUCCESS) {
            Log(2, kUnMapTag, "Failed to unmask HBA port [%s] from device [%s]", rec.sHBAWWN.c_str(),
                sDevName.c_str());
            return eResult;
        }
    }
    Log(1, kUnMapTag, "Successfully unmasked device [%s] from all hosts", sDevName.c_str());
    return OMSYMAPI_SUCCESS;
}
