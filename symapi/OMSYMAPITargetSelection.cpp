// Target selection, the technology-independent half: wait for background
// splits on the sources, gather candidate devices from device groups and (when
// configured) from the devices that belong to no group, then ask the
// technology's finder (engines/OMSYMAPITargetMatch.cpp) for one target per
// source that still needs one.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "OMSYMAPI.h"
#include "OMSYMAPIDevNameIndex.h"
#include "OMSYMAPIFunctions.h"
#include "OMSYMAPISessionController.h"
#include "OMSYMAPIUtils.h"
#include "host/LuUtils.h"

namespace {

const char* const kGenericTag = "OMSYMAPI::ReserveTargetGeneric";
const char* const kSplitTag = "OMSYMAPI::WaitForBackgroundSplit";
const char* const kGroupedTag = "OMSYMAPI::GetGroupedDevices";
const char* const kUngroupedTag = "OMSYMAPI::GetUngroupedDevices";
const char* const kEqualTag = "OMSYMAPI::EqualSizedDevices";

// The longest failure text the request header takes.
const std::size_t kHeaderTextMax = 1023;
// Background-split wait: checks per source and the pause after each.
const int kSplitAttempts = 20;
// With 20 checks and a pause of 30000 ms after each, one source can hold the request for 600 s, or
// 10 minutes, plus the time of the reads and syncs between.
const unsigned int kSplitPauseMs = 30000;
// The most names of one SymDevFilterList answer that are looked at, and the
// longest device name read from it.
const int kFilterNamesMax = 65536;
const std::size_t kDevNameMax = 64;

// Both parts are needed: an element marked reserved but without a target name still goes through
// the split wait and the selection. Complete elements keep their target and are passed over.
bool IsComplete(const _OMSYMAPICreateCopyParams& element) {
    return element.bReserved && !element.sTargetDevName.empty();
}

// The null result doubles as the check of the snapshot type: ReserveTargetGeneric refuses the
// request on it, so the switch over the finders meets the four known types only.
const char* TechnologyName(OMSYMAPISnapType eType) {
    switch (eType) {
        case OMSYMAPI_SNAPTYPE_MIRROR: return "mirror";
        case OMSYMAPI_SNAPTYPE_SNAP: return "snap";
        case OMSYMAPI_SNAPTYPE_CLONE: return "clone";
        case OMSYMAPI_SNAPTYPE_VPSNAP: return "VP Snap";
    }
    return nullptr;
}

// Clone and VP Snap share the default branch and accept two kinds. GetGroupedDevices walks the
// kinds in this order, so the BCV devices of a group come before its TGT devices in the
// candidates.
std::vector<symapi_ldev_list_dev_type_t> DeviceKinds(OMSYMAPISnapType eType, bool bRemote) {
    switch (eType) {
        case OMSYMAPI_SNAPTYPE_MIRROR: return {bRemote ? SYMAPI_LDEV_RBCV : SYMAPI_LDEV_BCV};
        case OMSYMAPI_SNAPTYPE_SNAP: return {bRemote ? SYMAPI_LDEV_RVDEV : SYMAPI_LDEV_VDEV};
        default:
            if (bRemote) return {SYMAPI_LDEV_RBCV, SYMAPI_LDEV_RTGT};
            return {SYMAPI_LDEV_BCV, SYMAPI_LDEV_TGT};
    }
}

// The pointer leads into dg and is valid only as long as dg lives. A kind without a list gives
// null, which GetGroupedDevices skips.
const std::vector<std::string>* KindList(const _OMSYMAPIDGInfo& dg, symapi_ldev_list_dev_type_t eKind) {
    switch (eKind) {
        case SYMAPI_LDEV_STD: return &dg.stdDevsList;
        case SYMAPI_LDEV_BCV: return &dg.bcvDevsList;
        case SYMAPI_LDEV_RBCV: return &dg.remoteBcvDevsList;
        case SYMAPI_LDEV_VDEV: return &dg.vdevList;
        case SYMAPI_LDEV_RVDEV: return &dg.remoteVdevsList;
        case SYMAPI_LDEV_TGT: return &dg.tgtDevsList;
        case SYMAPI_LDEV_RTGT: return &dg.remoteTgtDevsList;
    }
    return nullptr;
}

// Formats a failure text (cut at the header's limit), logs it, puts it into
// the request header and gives 1.
OMSYMAPIERROR FailWith(OMSYMAPI& api, _OMSYMAPICreateCopyParamsList& request, const char* szFormat, ...)
    __attribute__((format(printf, 3, 4)));
OMSYMAPIERROR FailWith(OMSYMAPI& api, _OMSYMAPICreateCopyParamsList& request, const char* szFormat, ...) {
    char buf[kHeaderTextMax + 1];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(buf, sizeof(buf), szFormat, args);
    va_end(args);
    // The text goes through "%s" because it is already formatted: a percent sign in a device or
    // group name would otherwise be taken as a new format.
    api.Log(2, kGenericTag, "%s", buf);
    request.hdr.nErrorCode = 1;
    request.hdr.sErrorString = buf;
    return OMSYMAPI_FAILURE;
}

}  // namespace

// Gathers one pool of candidates for the whole request, then lets the finder of the technology
// choose from it for each incomplete element in turn. Failures before the gathering (no elements,
// unknown type, split wait) leave the request header untouched; later ones fill it. The first
// source without a target ends the request, and nothing here takes back the targets chosen for the
// elements before it.
OMSYMAPIERROR OMSYMAPI::ReserveTargetGeneric(_OMSYMAPICreateCopyParamsList& request, OMSYMAPISnapType eType) {
    std::vector<_OMSYMAPICreateCopyParams>& elements = request.paramsList;
    if (elements.empty()) {
        Log(2, kGenericTag, "No source devices specified");
        return OMSYMAPI_FAILURE;
    }
    const char* szTech = TechnologyName(eType);
    if (szTech == nullptr) {
        Log(2, kGenericTag, "Invalid engine type found [%d]", static_cast<int>(eType));
        return OMSYMAPI_FAILURE;
    }
    const bool bRemote = m_context.bUseSRDF;
    const _OMSYMAPISnapConfig& cfg = m_snapConfig;
    // Used in log and failure texts only; which elements get a target is decided by IsComplete.
    // Each name is followed by a space, so sources 0A1 and 0A2 give "0A1 0A2 ".
    std::string sSources;
    for (const auto& element : elements) {
        if (!element.bReserved) sSources += element.sSourceDevName + " ";
    }
    Log(1, kGenericTag, "Attempting to select %s %ss for source devices [%s]", bRemote ? "remote" : "local", szTech,
        sSources.c_str());

    // Snap requests skip the wait through the short circuit. For the others it comes before the
    // gathering, so that the candidates' properties are read after the splits have ended.
    if (eType != OMSYMAPI_SNAPTYPE_SNAP && WaitForBackgroundSplit(elements) != OMSYMAPI_SUCCESS) {
        Log(2, kGenericTag, "Failed to check status of background split operation");
        return OMSYMAPI_FAILURE;
    }

    // A SYMAPI call that fails from here on (a group or a candidate that
    // cannot be read) is the cause of a failed selection, not the
    // configuration: the texts then say what could not be read.
    const unsigned long long nFailuresBefore = LastSymapiCallFailure().nCount;
    // Compares against the count taken above, so it answers for all reads since then and not just
    // the latest one. A group member passed over during gathering can therefore still explain a
    // failed selection later.
    const auto readFailed = [nFailuresBefore] { return SymapiCallFailedSince(nFailuresBefore) != nullptr; };
    std::vector<_OMSYMAPIDevInfo> candidates;
    std::vector<symapi_ldev_list_dev_type_t> kinds = DeviceKinds(eType, bRemote);
    if (!bRemote) {
        // A set, so that sources sharing a group have it read once and its members do not enter
        // the candidates twice: three sources in groups G1, G1 and G2 lead to two reads. Groups
        // are read in name order, not in the order of the sources.
        std::set<std::string> groups;
        std::string sGroupText;
        if (cfg.bPickTargetsFromSourceDG) {
            for (const auto& element : elements) {
                _OMSYMAPIDevInfo source;
                if (GetDevPropsFromDevName(element.sSourceDevName.c_str(), source, false) != OMSYMAPI_SUCCESS) {
                    Log(2, kGenericTag, "Failed to get device properties for device [%s]",
                        element.sSourceDevName.c_str());
                    // An unreadable source only adds no group here. If it still needs a target,
                    // the selection loop reads it again and fails the request with the error of
                    // that read.
                    continue;
                }
                groups.insert(source.sGroupName);
                sGroupText += source.sGroupName + " ";
            }
        } else if (cfg.bPickTargetsFromOtherDG) {
            // Reached only when the source's own groups are not to be used, as that setting takes
            // precedence. A named group is then required, and an empty name fails the request.
            if (cfg.sDeviceGroupName.empty()) {
                Log(2, kGenericTag,
                    "Target device group is empty, please specify device group with only target devices added asSTD "
                    "/ BCV / TGT to create %s of [%s]",
                    szTech, sSources.c_str());
                return FailWith(*this, request,
                                "Target device group is empty, please specify device group with only target devices "
                                "added as STD / BCV / TGT to create %s of [%s]",
                                szTech, sSources.c_str());
            }
            groups.insert(cfg.sDeviceGroupName);
            sGroupText += cfg.sDeviceGroupName + " ";
            // STD members count as targets only in this branch, where the group is meant to hold
            // target devices only. For a clone the kinds become BCV, TGT, STD; in the sources' own
            // groups STD members are not gathered.
            if (eType == OMSYMAPI_SNAPTYPE_CLONE || eType == OMSYMAPI_SNAPTYPE_VPSNAP) kinds.push_back(SYMAPI_LDEV_STD);
        } else if (!cfg.sDeviceGroupName.empty()) {
            // Here the group name is optional: without one no group is read, and candidates can
            // come only from the ungrouped devices below, if those are enabled.
            groups.insert(cfg.sDeviceGroupName);
            sGroupText += cfg.sDeviceGroupName + " ";
        }
        Log(1, kGenericTag, "Looking for eligible devices from device groups [%s]", sGroupText.c_str());
        for (const std::string& sGroup : groups) {
            // False means that the group could not be read. A group that does not exist or has no
            // matching member gives true and adds nothing, and the lack of devices then shows in
            // the selection loop.
            if (!GetGroupedDevices(sGroup, kinds, candidates)) {
                if (readFailed()) {
                    return FailWith(*this, request, "Failed to read device group [%s] to create %s of [%s]",
                                    sGroup.c_str(), szTech, sSources.c_str());
                }
                Log(2, kGenericTag, "There are no suitable devices to create %s of [%s] in DG [%s]", szTech,
                    sSources.c_str(), sGroup.c_str());
                return FailWith(*this, request, "Please add free devices to create %s of [%s] to DG [%s]", szTech,
                                sSources.c_str(), sGroup.c_str());
            }
        }
        // Ungrouped devices need their own setting and both group settings off. They are appended
        // after the members of a named group, so the two sources of candidates can be combined.
        if (cfg.bPickTargetsFromSourceDG || cfg.bPickTargetsFromOtherDG || !cfg.bPickTargetsUngrouped) {
            Log(1, kGenericTag, "Not considering ungrouped devices");
        } else {
            Log(1, kGenericTag, "Looking for ungrouped devices");
            if (!GetUngroupedDevices(request, candidates, eType == OMSYMAPI_SNAPTYPE_SNAP)) {
                Log(2, kGenericTag, "There are no suitable devices to create %s of [%s]", szTech, sSources.c_str());
                return FailWith(*this, request, "Please create or free up devices to create %s of [%s]", szTech,
                                sSources.c_str());
            }
        }
    } else {
        // A remote selection always needs the named group and reads no other: the settings for the
        // source's group, another group and ungrouped devices do not widen the candidates here.
        if (cfg.sDeviceGroupName.empty()) {
            Log(2, kGenericTag,
                "Device group is empty, please specify device group to select target devicesto create %s of [%s]",
                szTech, sSources.c_str());
            return FailWith(*this, request,
                            "Device group is empty, please specify device group to select target devicesto create %s "
                            "of [%s]",
                            szTech, sSources.c_str());
        }
        Log(1, kGenericTag, "Considering devices from device group [%s]", cfg.sDeviceGroupName.c_str());
        if (!GetGroupedDevices(cfg.sDeviceGroupName, kinds, candidates)) {
            if (readFailed()) {
                return FailWith(*this, request, "Failed to read device group [%s] to create %s of [%s]",
                                cfg.sDeviceGroupName.c_str(), szTech, sSources.c_str());
            }
            Log(2, kGenericTag, "There are no suitable devices to create %s of [%s] in DG [%s]", szTech,
                sSources.c_str(), cfg.sDeviceGroupName.c_str());
            return FailWith(*this, request, "Please add free devices to create %s of [%s] to DG [%s]", szTech,
                            sSources.c_str(), cfg.sDeviceGroupName.c_str());
        }
        Log(1, kGenericTag, "Not considering ungrouped devices");
    }

    // Devices no source may get: those other snapshots use, and every source
    // of this request on the array the targets come from (a source can stand
    // in a group the candidates are read from, or be paired with another
    // source; overwriting it would destroy the data being protected).
    // Both are indexed: every candidate of every source is looked up in them.
    OMSYMAPIDevNameIndex restricted;
    // The list is taken from the first element only and applied to the whole request. front() is
    // valid because an empty request was refused at the start.
    for (const std::string& sDev : elements.front().restrictActiveSnapDevs) restricted.Add(sDev);
    for (const auto& element : elements) {
        // The name has to be the one on the array that holds the candidates: a remote selection
        // compares against the R2 device, not the local source. An element without such a name
        // adds nothing.
        const std::string& sSource = bRemote ? element.sRemoteSymDevName : element.sSourceDevName;
        if (!sSource.empty()) restricted.Add(sSource);
    }
    // Targets already handed out: those of complete elements (a later round
    // must not give their device to another source), then those chosen below.
    OMSYMAPIDevNameIndex chosen;
    for (const auto& element : elements) {
        if (IsComplete(element)) chosen.Add(element.sTargetDevName);
    }

    // The order of the elements matters, since each choice narrows what is left for the next. The
    // finder gets the iterator and is expected to leave the chosen name in sTargetDevName.
    for (auto it = elements.begin(); it != elements.end(); ++it) {
        if (IsComplete(*it)) continue;
        const std::string& sDev = bRemote ? it->sRemoteSymDevName : it->sSourceDevName;
        Log(1, kGenericTag, "Selecting %s target for %s device [%s] ", bRemote ? "remote" : "local",
            bRemote ? "R2" : "R1", sDev.c_str());
        _OMSYMAPIDevInfo source;
        const OMSYMAPIERROR eProps = GetDevPropsFromDevName(sDev.c_str(), source, bRemote);
        if (eProps != OMSYMAPI_SUCCESS) {
            Log(2, kGenericTag, "Failed to get device properties for device [%s]", sDev.c_str());
            // The header takes the code of the failed read itself, unlike FailWith, which always
            // sets 1, and the same code is returned.
            request.hdr.nErrorCode = eProps;
            request.hdr.sErrorString = "Failed to get device properties for device [" + sDev + "]";
            return eProps;
        }
        bool bFound = false;
        switch (eType) {
            case OMSYMAPI_SNAPTYPE_MIRROR: bFound = FindTargetBCV(it, source, candidates, restricted, chosen); break;
            case OMSYMAPI_SNAPTYPE_SNAP: bFound = FindTargetSnap(it, source, candidates, restricted, chosen); break;
            case OMSYMAPI_SNAPTYPE_CLONE: bFound = FindTargetClone(it, source, candidates, restricted, chosen); break;
            case OMSYMAPI_SNAPTYPE_VPSNAP:
                bFound = FindTargetVPSnap(it, source, candidates, restricted, chosen);
                break;
        }
        // Has to be tested before the general case below, whose advice to add devices would
        // mislead when a device could not be read. Unreadable devices do no harm while a target is
        // found.
        if (!bFound && readFailed()) {
            return FailWith(*this, request,
                            "No readable device was suitable to create %s of [%s]: devices that could not be read "
                            "were passed over",
                            szTech, source.sDevName.c_str());
        }
        if (!bFound) {
            Log(2, kGenericTag, "There are no suitable devices to create %s of [%s]", szTech, source.sDevName.c_str());
            // The advice names the group to which devices should be added: the group of this
            // source when targets come from source groups, or the configured one. With no name the
            // text speaks of devices in general.
            std::string sAdviceGroup;
            if (cfg.bPickTargetsFromSourceDG) {
                sAdviceGroup = source.sGroupName;
            } else if (cfg.bPickTargetsFromOtherDG || cfg.bPickTargetsUngrouped) {
                sAdviceGroup = cfg.sDeviceGroupName;
            }
            if (!sAdviceGroup.empty()) {
                return FailWith(*this, request,
                                "Please add or free up devices in device group [%s] to create %s of Symmetrix device "
                                "[%s]",
                                sAdviceGroup.c_str(), szTech, source.sDevName.c_str());
            }
            return FailWith(*this, request, "Please create or free up devices to create %s of [%s]", szTech,
                            source.sDevName.c_str());
        }
        // Without this the next source could be given the same device. If the first source gets
        // 0B1, the finder sees 0B1 in chosen when it looks for the second.
        chosen.Add(it->sTargetDevName);
    }
    Log(1, kGenericTag, "Successfully selected %ss for source devices [%s]", szTech, sSources.c_str());
    return OMSYMAPI_SUCCESS;
}

// Polls the local sources one after the other, each with its own 20 attempts, so the waits of
// several sources add up. The first read failure or timeout ends the whole wait. No guard is
// opened here, so this method itself keeps no SYMAPI session, and no database lock, during the
// pauses.
OMSYMAPIERROR OMSYMAPI::WaitForBackgroundSplit(std::vector<_OMSYMAPICreateCopyParams>& elements) {
    for (const auto& element : elements) {
        if (IsComplete(element)) continue;
        const char* szSource = element.sSourceDevName.c_str();
        bool bDone = false;
        for (int nAttempt = 1; nAttempt <= kSplitAttempts; ++nAttempt) {
            // A fresh record for each attempt, so that state flags of the previous read cannot
            // linger and keep the loop waiting.
            _OMSYMAPIDevInfo source;
            const OMSYMAPIERROR eProps = GetDevPropsFromDevName(szSource, source, false);
            if (eProps != OMSYMAPI_SUCCESS) {
                Log(2, kSplitTag, "Failed to get device properties for device [%s]", szSource);
                return eProps;
            }
            bool bSplitting = false;
            // A source can have several BCV partners, and one that is still splitting is enough to
            // wait. The mask finds the bit also when other state flags are set with it.
            for (OMSYMAPIBCVStateFlags eFlags : source.spouseDeviceStateFlagsBCV) {
                if ((static_cast<std::int32_t>(eFlags) & OMSYMAPI_BCVSTATEFLAG_BG_SPLIT_IN_PROGRESS) != 0) {
                    bSplitting = true;
                }
            }
            if (!bSplitting) {
                bDone = true;
                break;
            }
            Log(2, kSplitTag,
                "Device [%s] had a background split operation in progress, attempt (%d out of %d) in waiting until "
                "it is completed",
                szSource, nAttempt, kSplitAttempts);
            LUSLEEP_InTeRnAl(kSplitPauseMs, __FILE__, __LINE__);
            // Refreshes the device states after the pause, so that the next read can see a
            // finished split. The result is not examined: the next property read decides. The
            // named setting can choose another sync type or none.
            Sync(OMSYMAPI_SYNCTYPE_DEV_STATUS, "bSymmSyncBkgrndSplit");
        }
        if (!bDone) {
            Log(2, kSplitTag, "Timed out waiting for background split operation of device [%s] to complete",
                szSource);
            return OMSYMAPI_FAILURE;
        }
    }
    return OMSYMAPI_SUCCESS;
}

// Appends to the candidates and never clears them, so that several groups and the ungrouped
// devices build up one list. An empty result is not a failure here.
bool OMSYMAPI::GetGroupedDevices(const std::string& sGroup, std::vector<symapi_ldev_list_dev_type_t>& kinds,
                                 std::vector<_OMSYMAPIDevInfo>& candidates) {
    _OMSYMAPIDGInfo dg;
    const OMSYMAPIERROR eResult = GetDeviceGroupInfo(sGroup, dg);
    if (eResult == OMSYMAPI_DG_NOT_FOUND) {
        Log(2, kGroupedTag, "No grouped devices found as device group [%s] does not exist", sGroup.c_str());
        return true;
    }
    if (eResult != OMSYMAPI_SUCCESS) {
        Log(2, kGroupedTag, "Failed to get properties for Group [%s]", sGroup.c_str());
        return false;
    }
    int nFound = 0;
    for (symapi_ldev_list_dev_type_t eKind : kinds) {
        const std::vector<std::string>* pNames = KindList(dg, eKind);
        if (pNames == nullptr) continue;
        for (const std::string& sDev : *pNames) {
            _OMSYMAPIDevInfo dev;
            // The members are read on the remote array when SRDF is used. One that cannot be read
            // is passed over, so that a single bad device does not block the group.
            if (GetDevPropsFromDevName(sDev.c_str(), dev, m_context.bUseSRDF) != OMSYMAPI_SUCCESS) {
                Log(2, kGroupedTag, "Failed to get device properties for device [%s]", sDev.c_str());
                continue;
            }
            // The kind comes from the group list in which the name stands, replacing what the
            // property read left there, so later steps see the role the device has in this group.
            dev.eLogicalDevType = eKind;
            // A remote member shows no group when read on its own array; it
            // is a member of this group all the same.
            if (dev.sGroupName.empty()) dev.sGroupName = sGroup;
            candidates.push_back(dev);
            ++nFound;
            Log(0, kGroupedTag, "Device [%s] of device group [%s] is eligible", sDev.c_str(), sGroup.c_str());
        }
    }
    Log(1, kGroupedTag, "Found %d eligible devices in device group [%s]", nFound, sGroup.c_str());
    return true;
}

// Lists the devices of the context's array through a SYMAPI filter, then drops the sources and the
// devices that belong to a group. False means that the listing or a property read failed; a
// listing without a usable device gives true.
bool OMSYMAPI::GetUngroupedDevices(_OMSYMAPICreateCopyParamsList& request, std::vector<_OMSYMAPIDevInfo>& candidates,
                                   bool bSnap) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    if (CheckSymapiSession(kUngroupedTag) != OMSYMAPI_SUCCESS) {
        return false;
    }
    // With every element complete there is nothing to choose: a listing
    // would carry a size of 0 cylinders, which the array refuses.
    if (std::all_of(request.paramsList.begin(), request.paramsList.end(),
                    [](const _OMSYMAPICreateCopyParams& e) { return IsComplete(e); })) {
        Log(0, kUngroupedTag, "Every source device has a target, ungrouped devices are not listed");
        return true;
    }
    std::uint32_t uiCylinders = 0;
    // False also when a source could not be read. The filter then carries no size condition, and
    // devices of every size are listed. Sources of 1000 and 1000 cylinders ask for 1000; sources
    // of 1000 and 2000 ask for no size.
    const bool bEqual = EqualSizedDevices(request.paramsList, uiCylinders);
    symapi_filter_size_t size;
    std::memset(&size, 0, sizeof(size));
    size.version = SYMAPI_REC_VERSION_65;
    size.word1 = 1;
    size.word2 = 4;
    size.cylinders = uiCylinders;
    symapi_dev_filter_t filter;
    std::memset(&filter, 0, sizeof(filter));
    filter.version = SYMAPI_REC_VERSION_65;
    if (bEqual) {
        filter.num_size_conds = 1;
        // The filter only points to the local size record, which therefore has to live until
        // SymDevFilterList returns.
        filter.size_cond = &size;
    }
    // Just one of the two words is set; the other stays 0 from the memset. This choice separates
    // the listing for snap targets from the one for all other technologies.
    if (bSnap) {
        filter.snap_word = SYMAPI_FILTER_WORD_SELECT;
    } else {
        filter.other_word = SYMAPI_FILTER_WORD_SELECT;
    }

    // The name array belongs to the SYMAPI session, which the guard keeps open.
    char** ppNames = nullptr;
    int nCount = 0;
    LogSymapiStart(kUngroupedTag, "SymDevFilterList");
    const int nCode = m_pFunctionSet->SymDevFilterList(GetSessionHandle(), 0, &filter, m_context.sSymmId.c_str(),
                                                       &ppNames, &nCount);
    m_nSymAPIErrCode = nCode;
    LogSymapiEnd(kUngroupedTag, "SymDevFilterList");
    if (nCode != SYMAPI_C_SUCCESS) {
        Log(2, kUngroupedTag, "SYMAPI - SymDevFilterList() failed with error [%d]", nCode);
        return false;
    }
    Log(0, kUngroupedTag, "SymDevFilterList returned [%d] devices", nCount);
    // Checked before the loop trusts the count as an array bound. A count of 0 with a null array
    // is a valid empty answer and passes.
    if (nCount < 0 || nCount > kFilterNamesMax || (nCount > 0 && ppNames == nullptr)) {
        Log(2, kUngroupedTag, "SYMAPI - SymDevFilterList() returned an invalid device list of [%d] entries", nCount);
        return false;
    }
    OMSYMAPIDevNameIndex sources;
    for (const auto& element : request.paramsList) sources.Add(element.sSourceDevName);
    int nFound = 0;
    for (int i = 0; i < nCount; ++i) {
        if (ppNames[i] == nullptr) continue;
        // The bounded length keeps the read within 64 characters even if a name has no terminator
        // there; a longer name is cut.
        const std::string sDev(ppNames[i], strnlen(ppNames[i], kDevNameMax));
        if (m_snapConfig.bVerboseLogging) Log(0, kUngroupedTag, "Checking device [%s]", sDev.c_str());
        // Sources are dropped by name before their properties are read, which spares a read for
        // each of them.
        if (sources.FindDevice(sDev) != nullptr) {
            Log(0, kUngroupedTag, "Filter source device [%s]", sDev.c_str());
            continue;
        }
        _OMSYMAPIDevInfo dev;
        if (GetDevPropsFromDevName(sDev.c_str(), dev, false) != OMSYMAPI_SUCCESS) {
            Log(2, kUngroupedTag, "Failed to get device properties for device [%s]", sDev.c_str());
            // Unlike an unreadable group member, an unreadable device ends the listing here.
            // Candidates appended so far stay in the list, but the caller fails the request on
            // false.
            return false;
        }
        if (!dev.sGroupName.empty()) {
            Log(0, kUngroupedTag, "Filter device [%s] as it belongs to a device group [%s]", sDev.c_str(),
                dev.sGroupName.c_str());
            continue;
        }
        // No logical device type is set on this path, as it is for group members; the record goes
        // in as the property read filled it.
        candidates.push_back(dev);
        ++nFound;
    }
    Log(1, kUngroupedTag, "Found %d eligible ungrouped devices", nFound);
    return true;
}

// Compares the cylinder counts of the incomplete elements only. True with a count of 0 means that
// none was incomplete, a case the caller rules out beforehand. After false the count is either 0
// or the size of the first source read, and must not be used as a common size.
bool OMSYMAPI::EqualSizedDevices(std::vector<_OMSYMAPICreateCopyParams>& elements, std::uint32_t& uiCylCount) {
    uiCylCount = 0;
    bool bFirst = true;
    for (const auto& element : elements) {
        if (IsComplete(element)) continue;
        _OMSYMAPIDevInfo source;
        if (GetDevPropsFromDevName(element.sSourceDevName.c_str(), source, false) != OMSYMAPI_SUCCESS) {
            Log(2, kEqualTag, "Failed to get device properties for device [%s]", element.sSourceDevName.c_str());
            return false;
        }
        // A flag marks the first source, not a count of 0, so that a device reported with 0
        // cylinders is still compared with the others.
        if (bFirst) {
            uiCylCount = source.uiCylCount;
            bFirst = false;
        } else if (source.uiCylCount != uiCylCount) {
            return false;
        }
    }
    return true;
}
