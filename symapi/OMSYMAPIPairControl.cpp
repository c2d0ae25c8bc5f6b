// OMSYMAPI: pair control. One list of pair-control steps becomes SYMAPI
// list-control calls: the action is translated, sources and targets are moved
// into the configured device group when the configuration lets the engine
// manage groups, the pairs are arranged by source into passes, and each pass
// is one SYMAPI call controlling at most one target per source.
//
// This is the only place where the copy engines change copy sessions.
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "OMSYMAPI.h"
#include "OMSYMAPIFunctions.h"
#include "OMSYMAPISessionController.h"
#include "records/OMSYMAPIEnumMap.h"

namespace {

const char* const kTag = "OMSYMAPI::DevBCVControl";

// Version word of the options record.
const std::uint32_t kOptionsVersion = 0x67;
// The list-type argument of the group form.
const int kListType = 3;
// Second flag word: act on both sides, every pair of each source.
const std::uint64_t kFlag2BothSides = 0x4;
// Longest SAVE device pool name the options record holds.
const std::size_t kMaxPoolName = sizeof(symapi_bcv_options_t::pool_name) - 1;
// SYMAPI's SNAP_CREATE action.
const int kSymSnapCreate = 10;

// Device configurations that decide how a target joins a group.
const int kConfigVirtual = 21;
const int kConfigBCV = 12;
const int kConfigBCVThin = 48;

// Device kinds of _OMSYMAPIDeviceGroupControlInfo.
const int kKindStandard = 0;
const int kKindBCV = 1;
const int kKindVirtual = 2;

// Flag words print as signed 32-bit values: their low 32 bits.
int Low32(std::uint64_t ulValue) { return static_cast<int>(static_cast<std::uint32_t>(ulValue)); }

const char* ActionName(std::int32_t eAction) {
    const char* sz = OMSYMAPIEnumName(OMSYMAPIBCVActionStrings, eAction);
    return sz != nullptr ? sz : "OMSYMAPI_BCVACTION_UNKNOWN";
}

const char* SymActionName(int nAction) {
    const char* sz = OMSYMAPIEnumName(SYMAPIBCVActionStrings, nAction);
    return sz != nullptr ? sz : "BCV_ACTN_UNKNOWN";
}

// The pair plan: source key to its targets still to control, keys in
// ascending byte order; an entry opened later for a key already present
// comes after the earlier ones (multimap insertion keeps that order).
using PairPlan = std::multimap<std::string, std::deque<std::string>>;

// One device of a pair as it moves into the managed group.
struct GroupMember {
    const std::string& sDevName;     // the step's name: joins the group and is read again
    const std::string& sLeaveName;   // the name it leaves a foreign group by
    const std::string& sLoggedName;  // the name the group failure lines show
    int nKind;
    const char* szRereadFailed;  // level 2, with sDevName
};

// Takes the device out of a foreign group, puts it into sGroup when it was
// taken out or in no group (one already in sGroup stays) and then reads it
// again into info. The first failure is logged and returned.
OMSYMAPIERROR MoveIntoGroup(OMSYMAPI& api, const std::string& sGroup, const GroupMember& member,
                            _OMSYMAPIDevInfo& info) {
    bool bRemoved = false;
    if (!info.sGroupName.empty() && info.sGroupName != sGroup) {
        _OMSYMAPIDeviceGroupControlInfo leave;
        leave.sDevName = member.sLeaveName;
        leave.sDGName = info.sGroupName;
        leave.nDevKind = member.nKind;
        const OMSYMAPIERROR eResult = api.RemoveDeviceFromDeviceGroup(leave);
        if (eResult != OMSYMAPI_SUCCESS) {
            api.Log(2, kTag, "Failed to remove device [%s] from device group [%s]", member.sLoggedName.c_str(),
                    info.sGroupName.c_str());
            return eResult;
        }
        bRemoved = true;
    }
    if (!bRemoved && !info.sGroupName.empty()) {
        return OMSYMAPI_SUCCESS;
    }
    _OMSYMAPIDeviceGroupControlInfo join;
    join.sDevName = member.sDevName;
    join.sDGName = sGroup;
    join.nDevKind = member.nKind;
    OMSYMAPIERROR eResult = api.AddDeviceToDeviceGroup(join);
    if (eResult != OMSYMAPI_SUCCESS) {
        api.Log(2, kTag, "Failed to add device [%s] to device group [%s]", member.sLoggedName.c_str(),
                sGroup.c_str());
        return eResult;
    }
    // The group works on the local array's names: the member is read there.
    _OMSYMAPIDevInfo reread;
    eResult = api.GetDevPropsFromDevName(member.sDevName.c_str(), reread, false);
    if (eResult != OMSYMAPI_SUCCESS) {
        api.Log(2, kTag, member.szRereadFailed, member.sDevName.c_str());
        return eResult;
    }
    info = reread;
    return OMSYMAPI_SUCCESS;
}

}  // namespace

OMSYMAPIERROR OMSYMAPI::DevBCVControl(_OMSYMAPIDevBCVControlInfo controlInfo) {
    std::vector<_OMSYMAPIDevBCVControlInfo> list;
    list.push_back(controlInfo);
    return DevBCVControl(list);
}

OMSYMAPIERROR OMSYMAPI::DevBCVControl(std::vector<_OMSYMAPIDevBCVControlInfo> controlList) {
    m_nLastError = 0;
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    if (controlList.empty()) {
        Log(2, kTag, "Nothing to do, no input specified");
        return OMSYMAPI_FAILURE;
    }

    // The first step's action and flags apply to every pair of the list.
    const std::int32_t eAction = controlList.front().eAction;
    const std::uint64_t ulFlags = controlList.front().ulFlags;
    const std::uint64_t ulFlags2 = controlList.front().ulFlags2;
    std::string sRequest;
    for (const _OMSYMAPIDevBCVControlInfo& step : controlList) {
        sRequest += step.sSourceDevName + "->" + step.sTargetDevName + " ";
    }
    Log(1, kTag, "Initiating Snapshot control operation [%s] with flags [%d] flags2 [%d] on [%s]",
        ActionName(eAction), Low32(ulFlags), Low32(ulFlags2), sRequest.c_str());

    int nSymAction = 0;
    if (MapOMSYMToSYM(OMSYMAPI_BCVActionMap, eAction, nSymAction, false) != OMSYMAPI_SUCCESS) {
        Log(2, kTag, "Unsupported BCV Action type [%d] specified.", static_cast<int>(eAction));
        return OMSYMAPI_FAILURE;
    }
    const char* const szSymAction = SymActionName(nSymAction);

    const bool bManageGroup = !m_snapConfig.bPickTargetsFromSourceDG && !m_snapConfig.bPickTargetsFromOtherDG;
    const std::string sGroup = m_snapConfig.sDeviceGroupName;
    if (bManageGroup) {
        const OMSYMAPIERROR eCreate = CreateDeviceGroup(sGroup.c_str());
        if (eCreate != OMSYMAPI_SUCCESS) {
            Log(2, kTag, "Failed to create device group [%s]", sGroup.c_str());
            return eCreate;
        }
    }

    const bool bEstablish =
        eAction == OMSYMAPI_BCVACTION_ESTABLISH || eAction == OMSYMAPI_BCVACTION_INCREMENTAL_ESTABLISH;
    PairPlan plan;
    for (const _OMSYMAPIDevBCVControlInfo& step : controlList) {
        _OMSYMAPIDevInfo sourceInfo;
        OMSYMAPIERROR eResult = GetDevPropsFromDevName(step.sSourceDevName.c_str(), sourceInfo, false);
        if (eResult != OMSYMAPI_SUCCESS) {
            Log(2, kTag, "Failed to get device properties for source device [%s]", step.sSourceDevName.c_str());
            return eResult;
        }
        _OMSYMAPIDevInfo targetInfo;
        eResult = GetDevPropsFromDevName(step.sTargetDevName.c_str(), targetInfo, m_context.bUseSRDF);
        if (eResult != OMSYMAPI_SUCCESS) {
            Log(2, kTag, "Failed to get device properties for target device [%s]", step.sTargetDevName.c_str());
            return eResult;
        }

        std::string sKey;
        std::string sTarget;
        if (bManageGroup) {
            // Source: out of a foreign group (by its logical name there), then in.
            const std::string sSourceLeaveName = sourceInfo.sLogicalDevName;
            const std::string sSourceLoggedName = sourceInfo.sDevName;
            eResult = MoveIntoGroup(*this, sGroup,
                                    {step.sSourceDevName, sSourceLeaveName, sSourceLoggedName, kKindStandard,
                                     "Failed to get device properties for device [%s]"},
                                    sourceInfo);
            if (eResult != OMSYMAPI_SUCCESS) {
                return eResult;
            }

            // Target: its kind from its configuration; out of a foreign group
            // (by its device name), then in.
            int nKind = kKindStandard;
            if (targetInfo.eDevConfig == kConfigVirtual) {
                nKind = kKindVirtual;
            } else if (targetInfo.eDevConfig == kConfigBCV || targetInfo.eDevConfig == kConfigBCVThin) {
                nKind = kKindBCV;
            }
            eResult = MoveIntoGroup(*this, sGroup,
                                    {step.sTargetDevName, step.sTargetDevName, step.sTargetDevName, nKind,
                                     "Failed to get device properties for target device [%s]"},
                                    targetInfo);
            if (eResult != OMSYMAPI_SUCCESS) {
                return eResult;
            }
            sKey = sourceInfo.sLogicalDevName;
            sTarget = targetInfo.sLogicalDevName;
        } else {
            if (m_snapConfig.bPickTargetsFromSourceDG && sourceInfo.sGroupName != targetInfo.sGroupName) {
                Log(2, kTag, "Source and target devices are in different device groups, cannot proceed");
                Log(2, kTag, "Source [%s:%s] Target [%s:%s]", sourceInfo.sDevName.c_str(),
                    sourceInfo.sGroupName.c_str(), targetInfo.sDevName.c_str(), targetInfo.sGroupName.c_str());
                return OMSYMAPI_FAILURE;
            }
            sKey = sourceInfo.sDevName;
            sTarget = targetInfo.sDevName;
        }

        const PairPlan::iterator it = plan.lower_bound(sKey);
        if (it == plan.end() || it->first != sKey || bEstablish) {
            plan.emplace(sKey, std::deque<std::string>(1, sTarget));
        } else {
            it->second.push_back(sTarget);
        }
    }

    // The options record, built once for every pass.
    std::int32_t nExtra = 0;
    symapi_bcv_options_t options;
    std::memset(&options, 0, sizeof(options));
    options.version = kOptionsVersion;
    options.extra = &nExtra;
    options.flags2 = static_cast<std::uint32_t>(ulFlags2);
    const std::string& sPool = m_snapConfig.sSaveDevicePool;
    if (nSymAction == kSymSnapCreate && !sPool.empty()) {
        if (sPool.size() <= kMaxPoolName) {
            std::memcpy(options.pool_name, sPool.data(), sPool.size());
            Log(1, kTag, "Using SAVE Device Pool [%s].", sPool.c_str());
        } else {
            Log(2, kTag,
                "Failed to change SAVE Device Pool. Name is longer than %d characters [%s]. Using DEFAULT_POOL.",
                static_cast<int>(kMaxPoolName), sPool.c_str());
        }
    }

    const int nForm = (m_context.bUseSRDF || m_context.bActivateBothSides) ? 1 : (bManageGroup ? 2 : 3);
    while (!plan.empty()) {
        std::vector<const char*> sources;
        std::vector<const char*> targets;
        std::string sPass;
        try {
            sources.reserve(plan.size() + 1);
            targets.reserve(plan.size() + 1);
            for (const PairPlan::value_type& entry : plan) {
                sources.push_back(entry.first.c_str());
                targets.push_back(entry.second.front().c_str());
                sPass += entry.first + "->" + entry.second.front() + " ";
            }
            sources.push_back(nullptr);
            targets.push_back(nullptr);
        } catch (const std::bad_alloc&) {
            Log(2, kTag, "Failed to allocate memory. failing...");
            return OMSYMAPI_FAILURE;
        }
        const int nPairs = static_cast<int>(plan.size());
        Log(1, kTag, "Begin Snap operation [%s] on devices [%s]", szSymAction, sPass.c_str());

        // Flags travel as their low 32 bits.
        const std::uint64_t ulCallFlags = static_cast<std::uint32_t>(ulFlags);
        int nCode = 0;
        if (nForm == 3) {
            Log(0, kTag, "Start SYMAPI - SymDevListBcvControl() - 3");
            Log(0, kTag,
                "num pairs [%d], first source [%s], first target [%s], SYMAPI action [%s], flags [%d], "
                "flags2 [%d]",
                nPairs, sources.front(), targets.front(), szSymAction, Low32(ulFlags), Low32(ulFlags2));
            nCode = m_pFunctionSet->SymDevListBcvControl(GetSessionHandle(), m_context.sSymmId.c_str(), nPairs,
                                                         sources.data(), targets.data(), nSymAction, ulCallFlags,
                                                         &options);
            Log(0, kTag, "End SYMAPI - SymDevListBcvControl() - 3");
        } else {
            const char** ppTargets = targets.data();
            if (nForm == 1 && (ulFlags2 & kFlag2BothSides) != 0) {
                ppTargets = nullptr;
            }
            Log(0, kTag, "Start SYMAPI - SymLdevListBcvControl() - %d", nForm);
            if (nForm == 1) {
                Log(0, kTag,
                    "group[%s], num pairs [%d], first source [%s], first target [%s], SYMAPI action [%s], "
                    "flags [%d] flags2 [%d]",
                    sGroup.c_str(), nPairs, sources.front(), targets.front(), szSymAction, Low32(ulFlags),
                    Low32(ulFlags2));
            } else {
                Log(0, kTag,
                    "group[%s], num pairs [%d], first source [%s], first target [%s], SYMAPI action [%s], "
                    "flags [%d], flags2 [%d]",
                    sGroup.c_str(), nPairs, sources.front(), targets.front(), szSymAction, Low32(ulFlags),
                    Low32(ulFlags2));
            }
            nCode = m_pFunctionSet->SymLdevListBcvControl(GetSessionHandle(), sGroup.c_str(), nPairs, sources.data(),
                                                          nSymAction, ulCallFlags, kListType, ppTargets, &options);
            Log(0, kTag, "End SYMAPI - SymLdevListBcvControl() - %d", nForm);
        }
        m_nSymAPIErrCode = nCode;

        // Every entry drops the target just controlled; spent entries go.
        for (PairPlan::iterator it = plan.begin(); it != plan.end();) {
            it->second.pop_front();
            it = it->second.empty() ? plan.erase(it) : std::next(it);
        }

        if (nCode != SYMAPI_C_SUCCESS) {
            // The line names the function the pass called.
            Log(2, kTag, "SYMAPI - %s() failed with error (%d)",
                nForm == 3 ? "SymDevListBcvControl" : "SymLdevListBcvControl", nCode);
            m_nLastError = nCode;
            return OMSYMAPI_SYMAPI_FAILURE;
        }
        Log(1, kTag, "Snap operation [%s] on devices [%s] completed", szSymAction, sPass.c_str());
    }

    Log(1, kTag, "Snapshot control operation [%s] with flags [%d] on [%s] successful", szSymAction, Low32(ulFlags),
        sRequest.c_str());
    return OMSYMAPI_SUCCESS;
}
