// OMSYMAPI: presenting a target device to this host on a VMAX array, and
// withdrawing it from every host. A device is visible to a host when it lies
// in a storage group that a masking view joins to an initiator group holding
// one of the host's HBAs: mapping adds it to such a group, unmapping removes
// it from every group some view uses. Groups and views are read through
// SYMAPI (on the SRDF partner under bUseSRDF); membership changes go over
// SMI-S to the same array the groups were read on. The read guard stays open
// across the SMI-S changes.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "OMSYMAPI.h"
#include "OMSYMAPISession.h"
#include "OMSYMAPISessionController.h"
#include "symapi/symapi.h"

namespace {

const char* const kFindTag = "OMSYMAPI::VMAXFindSGForHBA";
const char* const kMapTag = "OMSYMAPI::VMAXMapDeviceToHost";
const char* const kUnMapTag = "OMSYMAPI::VMAXUnMapDeviceFromAllHosts";

// Device names travel in 8-byte fields with their terminating zero.
const std::size_t kMaxDevNameLength = SYMAPI_DEVNAME_LEN - 1;

using SGByHBA = std::map<std::string, std::set<std::string>>;

// The array the groups and views are read on, and so the one whose groups
// are changed.
const std::string& GroupArrayId(const OMSYMAPI& api) {
    return api.m_context.bUseSRDF ? api.m_context.sRemoteSymmId : api.m_context.sSymmId;
}

// A device name from the request must fit the library's field; an empty one
// would make the device filter of the group reader list every group.
bool CheckDevName(OMSYMAPI& api, const char* szTag, const std::string& sDevName, const char* szWhat) {
    if (!sDevName.empty() && sDevName.size() <= kMaxDevNameLength) {
        return true;
    }
    api.Log(2, szTag, "Device name [%.64s] must have 1 to %zu characters, device cannot be %s", sDevName.c_str(),
            kMaxDevNameLength, szWhat);
    return false;
}

// The text of a session check that refused the call (CheckSymapiSession),
// with the library's code when a session call (a failed SymExit, say) left
// the session unusable.
std::string SessionCheckText(const OMSYMAPI& api, OMSYMAPIERROR eReady) {
    if (eReady == OMSYMAPI_NOT_INITIALIZED) return "SYMAPI is not initialized";
    std::string sText = "SYMAPI session handle is stale";
    const int nCode = api.m_pSession != nullptr ? api.m_pSession->GetSymAPIErrCode() : 0;
    if (nCode != 0) sText += " after a failed session call. Error [" + std::to_string(nCode) + "]";
    return sText;
}

// A failed step's reason in the request header with the code nCode: the
// step's line, then what it knows of the cause (the library's code and
// symbol for result 2, the SMI-S change's failure trail in the object's
// error text for the group changes).
void FailRequest(OMSYMAPI& api, _VMAXMsgHdr& hdr, int nCode, OMSYMAPIERROR eResult, const std::string& sLine,
                 bool bSmisCause = false) {
    hdr.nErrorCode = nCode;
    hdr.sErrorString = sLine;
    if (eResult == OMSYMAPI_SYMAPI_FAILURE) {
        const _OMSYMAPIERRORInfo error = api.GetErrorMessage(eResult);
        hdr.sErrorString += ". Error [" + std::to_string(error.nErrorCode) + ": " + error.sErrorMessage + "]";
    } else if (bSmisCause && api.m_szErrorText[0] != '\0') {
        hdr.sErrorString += ". SMI-S error [" + std::string(api.m_szErrorText) + "]";
    }
}

}  // namespace

OMSYMAPIERROR OMSYMAPI::VMAXFindSGForHBA(const std::vector<std::string>& hbaList, SGByHBA& sgByHBA) {
    sgByHBA.clear();
    if (hbaList.empty()) {
        Log(2, kFindTag, "Received empty HBA list, mapping cannot proceed");
        return OMSYMAPI_FAILURE;
    }
    std::string sAllowed;
    bool bReadFailed = false;  // a group or view could not be read: the configuration is not known wanting
    for (const std::string& sHBA : hbaList) {
        if (!IsAllowedWWPN(sHBA)) {
            Log(0, kFindTag, "Skipping HBA [%s], not found in AllowWWPN list", sHBA.c_str());
            continue;
        }
        sAllowed += sHBA + " ";
        std::vector<_OMSYMAPIInitGroupInfo> igList;
        const OMSYMAPIERROR eGroups = InitGroupInfoByWWN(sHBA, igList);
        if (eGroups != OMSYMAPI_SUCCESS) {
            Log(2, kFindTag, "Failed to read the Initiator Group of HBA [%s]", sHBA.c_str());
            bReadFailed = true;
            continue;
        }
        if (igList.empty()) {
            Log(0, kFindTag, "No Initiator Group found for HBA [%s]", sHBA.c_str());
            continue;
        }
        // An HBA lies in one initiator group; only the first one the array
        // names is used.
        const _OMSYMAPIInitGroupInfo& ig = igList.front();
        Log(0, kFindTag, "HBA [%s] is part of Initiator Group [%s]", sHBA.c_str(), ig.sIGName.c_str());
        if (ig.maskViewList.empty()) {
            Log(0, kFindTag, "Initiator Group [%s] is not part of any Masking View", ig.sIGName.c_str());
            continue;
        }
        for (const std::string& sView : ig.maskViewList) {
            if (!IsAllowedMaskingView(sView)) {
                Log(0, kFindTag, "Skipping Masking View [%s], not found in AllowMaskingViews list", sView.c_str());
                continue;
            }
            std::vector<_OMSYMAPIMaskViewInfo> mvList;
            const OMSYMAPIERROR eView = MaskViewInfoByName(sView, mvList);
            if (eView != OMSYMAPI_SUCCESS) {
                Log(2, kFindTag, "Failed to read Masking View [%s]", sView.c_str());
                bReadFailed = true;
                continue;
            }
            if (mvList.empty()) {
                Log(0, kFindTag, "Masking View [%s] not found, trying next view", sView.c_str());
                continue;
            }
            const _OMSYMAPIMaskViewInfo& mv = mvList.front();
            Log(0, kFindTag, "HBA [%s] - Found MV [%s] SG [%s] IG [%s] PG [%s]", sHBA.c_str(), mv.sMVName.c_str(),
                mv.sSGName.c_str(), mv.sIGName.c_str(), mv.sPGName.c_str());
            sgByHBA[sHBA].insert(mv.sSGName);
        }
    }
    if (sgByHBA.empty() && bReadFailed) {
        Log(2, kFindTag, "Failed to read the Masking Views of HBAs [%s]", sAllowed.c_str());
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    if (sgByHBA.empty()) {
        Log(2, kFindTag, "Failed to find Masking View for mapping");
        Log(2, kFindTag, "Please add one or more of these HBAs to a Masking View [%s]", sAllowed.c_str());
        return OMSYMAPI_FAILURE;
    }
    Log(0, kFindTag, "Found following Storage Groups connected to specified HBAs:");
    for (const auto& entry : sgByHBA) {
        Log(0, kFindTag, "HBA [%s]", entry.first.c_str());
        for (const std::string& sSG : entry.second) {
            Log(0, kFindTag, "    SG [%s]", sSG.c_str());
        }
    }
    return OMSYMAPI_SUCCESS;
}

OMSYMAPIERROR OMSYMAPI::VMAXMapDeviceToHost(_OMSYMAPIMapParams& params) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kMapTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        // Only the text: the header's code is the one an ESX presentation
        // hands on, and a refused session check never set one.
        params.hdr.sErrorString = SessionCheckText(*this, eReady);
        return eReady;
    }
    const std::string sDevName = params.sTargetDevName;
    if (!CheckDevName(*this, kMapTag, sDevName, "mapped")) {
        params.hdr.nErrorCode = OMSYMAPI_FAILURE;
        params.hdr.sErrorString = "Invalid device name";
        return OMSYMAPI_FAILURE;
    }
    Sync(OMSYMAPI_SYNCTYPE_NONE, "bSymmSyncBeforeMap");

    std::string sHBAs;
    for (const std::string& sHBA : params.HBAList) {
        sHBAs += sHBA + " ";
    }
    SGByHBA sgByHBA;
    const OMSYMAPIERROR eFind = VMAXFindSGForHBA(params.HBAList, sgByHBA);
    if (eFind == OMSYMAPI_SYMAPI_FAILURE) {
        // A read failed: no advice to change the views, which may be right.
        FailRequest(*this, params.hdr, eFind, eFind, "Failed to read the Masking Views of HBAs [" + sHBAs + "]");
        Log(2, kMapTag, "%s", params.hdr.sErrorString.c_str());
        return eFind;
    }
    if (eFind != OMSYMAPI_SUCCESS || sgByHBA.empty()) {
        params.hdr.nErrorCode = eFind;
        params.hdr.sErrorString = "Failed to find Masking View for HBAs [" + sHBAs + "]";
        Log(2, kMapTag, "%s", params.hdr.sErrorString.c_str());
        Log(2, kMapTag, "Please add one of the above HBAs to a Masking View");
        return eFind != OMSYMAPI_SUCCESS ? eFind : OMSYMAPI_FAILURE;
    }

    const std::string* pHBA = nullptr;
    const std::string* pSG = nullptr;

    Log(0, kMapTag, "Checking if device [%s] is already mapped", sDevName.c_str());
    std::vector<_OMSYMAPIStorGrpInfo> deviceGroups;
    if (StorageGroupInfoByDevice(sDevName, deviceGroups) == OMSYMAPI_SUCCESS) {
        Log(0, kMapTag, "Device [%s] is present in following Storage Groups:", sDevName.c_str());
        for (const _OMSYMAPIStorGrpInfo& sg : deviceGroups) {
            Log(0, kMapTag, "\tSG [%s]", sg.sSGName.c_str());
            for (const auto& entry : sgByHBA) {
                const auto found = entry.second.find(sg.sSGName);
                if (found != entry.second.end()) {
                    Log(1, kMapTag, "\tStorage Group [%s] is connected to HBA [%s]", found->c_str(),
                        entry.first.c_str());
                    pHBA = &entry.first;
                    pSG = &*found;
                    break;
                }
            }
            if (pHBA != nullptr) {
                break;
            }
        }
    }

    if (pHBA == nullptr) {
        // The group is changed on the array it was read on.
        const std::string sArrayId = GroupArrayId(*this);
        for (const auto& entry : sgByHBA) {
            for (const std::string& sSG : entry.second) {
                Log(0, kMapTag, "Adding device [%s] to Storage Group [%s]", sDevName.c_str(), sSG.c_str());
                const OMSYMAPIERROR eAdd = StorageGroupDevAdd(sSG, sDevName, sArrayId);
                if (eAdd == OMSYMAPI_SUCCESS) {
                    Log(1, kMapTag, "Added device [%s] to Storage Group [%s]", sDevName.c_str(), sSG.c_str());
                    pHBA = &entry.first;
                    pSG = &sSG;
                    break;
                }
                const std::string sLine = "Failed to add device [" + sDevName + "] to Storage Group [" + sSG + "]";
                Log(2, kMapTag, "%s", sLine.c_str());
                FailRequest(*this, params.hdr, eAdd, eAdd, sLine, true);
            }
            if (pHBA != nullptr) {
                break;
            }
        }
    }

    if (pHBA == nullptr) {
        return OMSYMAPI_FAILURE;
    }
    Log(1, kMapTag, "Successfully mapped device [%s] to HBA [%s] and Storage Group [%s]", sDevName.c_str(),
        pHBA->c_str(), pSG->c_str());
    const std::string sChosen = *pHBA;
    params.hdr.nErrorCode = 0;
    params.hdr.sErrorString.clear();
    params.HBAList.clear();
    params.HBAList.push_back(sChosen);
    return OMSYMAPI_SUCCESS;
}

OMSYMAPIERROR OMSYMAPI::VMAXUnMapDeviceFromAllHosts(_OMSYMAPIUnmapParams& params) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kUnMapTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        FailRequest(*this, params.hdr, -1, eReady, SessionCheckText(*this, eReady));
        return eReady;
    }
    const std::string sDevName = params.sTargetDevName;
    if (!CheckDevName(*this, kUnMapTag, sDevName, "unmapped")) {
        FailRequest(*this, params.hdr, -1, OMSYMAPI_FAILURE, "Invalid device name");
        return OMSYMAPI_FAILURE;
    }
    const bool bUnmap = !m_snapConfig.bSkipUnmapDuringUnmount;
    Log(1, kUnMapTag, "Unmasking%s device [%s] from all hosts", bUnmap ? " and unmapping" : "", sDevName.c_str());
    Sync(OMSYMAPI_SYNCTYPE_NONE, "bSymmSyncBeforeUnmap");

    std::vector<_OMSYMAPIStorGrpInfo> deviceGroups;
    const OMSYMAPIERROR eGet = StorageGroupInfoByDevice(sDevName, deviceGroups);
    if (eGet != OMSYMAPI_SUCCESS) {
        Log(2, kUnMapTag, "Failed to find Storage Groups for device [%s]", sDevName.c_str());
        FailRequest(*this, params.hdr, -1, eGet, "Failed to find Storage Groups for device [" + sDevName + "]");
        return eGet;
    }
    // The groups are changed on the array they were read on.
    const std::string sArrayId = GroupArrayId(*this);
    for (const _OMSYMAPIStorGrpInfo& sg : deviceGroups) {
        if (sg.maskViewList.empty()) {
            continue;
        }
        Log(0, kUnMapTag, "Removing device [%s] from Storage Group [%s] that is part of [%d] Masking Views",
            sDevName.c_str(), sg.sSGName.c_str(), static_cast<int>(sg.maskViewList.size()));
        const OMSYMAPIERROR eRemove = StorageGroupDevRemove(sg.sSGName, sDevName, sArrayId);
        if (eRemove != OMSYMAPI_SUCCESS) {
            Log(2, kUnMapTag, "Failed to remove device [%s] from Storage Group [%s]", sDevName.c_str(),
                sg.sSGName.c_str());
            FailRequest(*this, params.hdr, -1, eRemove,
                        "Failed to remove device [" + sDevName + "] from Storage Group [" + sg.sSGName + "]", true);
            return eRemove;
        }
        Log(0, kUnMapTag, "Successfully removed device [%s] from Storage Group [%s]", sDevName.c_str(),
            sg.sSGName.c_str());
    }
    Log(1, kUnMapTag, "Successfully unmasked%s device [%s] from all hosts", bUnmap ? " and unmapped" : "",
        sDevName.c_str());
    return OMSYMAPI_SUCCESS;
}
