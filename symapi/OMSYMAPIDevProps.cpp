// OMSYMAPI: the properties of one array device (SymDevShow translated into
// _OMSYMAPIDevInfo) and the device name behind a Symmetrix device WWN.
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <string>

#include "OMSYMAPI.h"
#include "OMSYMAPIChain.h"
#include "OMSYMAPIFunctions.h"
#include "OMSYMAPIRecordText.h"
#include "OMSYMAPISessionController.h"
#include "OMSYMAPIUtils.h"
#include "records/OMSYMAPIEnumMap.h"

namespace {

const char* const kDevPropsTag = "OMSYMAPI::GetDevPropsFromDevName";
const char* const kWWNTag = "OMSYMAPI::DevWWNToDevName";

// Host paths of Veritas volume manager devices are not device paths.
const char* const kVeritasPathPart = "/dev/vx/";
// Bit of the device record's flag word that marks a meta head.
const std::uint32_t kMetaHeadFlag = 0x10;
// Longest paths text of the summary line.
const std::size_t kMaxPathsText = 1023;

// Declared apart from its definition because the format attribute, which lets the compiler check
// the arguments against the text, is not accepted after the declarator of a definition.
std::string Format(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
// Builds a text of at most 1023 characters. vsnprintf gives the length the whole text would have
// had, so a value of 1500 means a cut text and the buffer size minus one is used instead; a
// negative value, its error answer, gives an empty text.
std::string Format(const char* szFormat, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, szFormat);
    const int n = std::vsnprintf(buffer, sizeof(buffer), szFormat, args);
    va_end(args);
    if (n < 0) {
        return std::string();
    }
    return std::string(buffer, static_cast<std::size_t>(n) < sizeof(buffer) ? static_cast<std::size_t>(n)
                                                                            : sizeof(buffer) - 1);
}

}  // namespace

// Asks SymDevShow for one device and copies its record into devInfo step by step: names and sizes,
// paths, BCV and snap pairs, meta data, SRDF. Paths and pairs are appended to lists that are not
// cleared here, so a caller passes a fresh devInfo, as DevWWNToDevName and the mapping do. After a
// failure devInfo may be partly filled and is not to be used.
OMSYMAPIERROR OMSYMAPI::GetDevPropsFromDevName(const char* szDevName, _OMSYMAPIDevInfo& devInfo, bool bRemote) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kDevPropsTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }

    // Set before the library call, so that a device that cannot be read has unknown configuration
    // and status rather than leftover values.
    devInfo.eDevConfig = OMSYMAPI_DEVCFG_UNKNOWN;
    devInfo.eDevStatus = OMSYMAPI_DEVSTATUS_UNKNOWN;
    devInfo.eLogicalDevType = static_cast<symapi_ldev_list_dev_type_t>(0);

    const std::string& sSymmId = bRemote ? m_context.sRemoteSymmId : m_context.sSymmId;
    // A null name becomes an empty one because szAsked is also joined to a std::string in the
    // summary line, where a null pointer is not allowed.
    const char* const szAsked = szDevName != nullptr ? szDevName : "";
    symapi_dev_t* pDev = nullptr;
    const int nCode = m_pFunctionSet->SymDevShow(GetSessionHandle(), sSymmId.c_str(), szAsked, &pDev);
    m_nSymAPIErrCode = nCode;
    if (nCode != 0 || pDev == nullptr) {
        LogSymapiFailure(kDevPropsTag, "SymDevShow", nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    const symapi_dev_t& dev = *pDev;

    // Initialised even for a device without SRDF: the block further down fills these fields only
    // when the record has an SRDF part.
    devInfo.rdfInfo.initialize();
    devInfo.rdfInfo.rdfaInfo.initialize();

    devInfo.sDevName = OMSYMAPIFixedText(dev.sym_dev_name);
    devInfo.sLogicalDevName = OMSYMAPIFixedText(dev.logical_name);
    devInfo.uiScsiLun = dev.scsi_lun;
    devInfo.uiCylCount = dev.cylinders;
    devInfo.sGroupName = OMSYMAPIFixedText(dev.dg_name);
    devInfo.sSymDevWWN = DeviceWWNToString(dev.wwn);

    // Paths: the primary one when it names a director or port, then the
    // further ones in the library's order. Veritas device paths are left out.
    std::string sPathsText;
    // Adds one path with exactly one director port, and the matching piece of the summary line. An
    // entry with an empty host name is kept: DMXMapDeviceToHost and BoundTo compare only the
    // director and port, so they still find such a binding.
    auto addPath = [&](std::uint32_t uiDir, std::uint32_t uiPort, const std::string& sPhysical) {
        // The part may stand anywhere in the name: "/dev/vx/rdmp/c1t0d0" is left out,
        // "/dev/rdsk/c1t0d0" stays.
        if (!sPhysical.empty() && sPhysical.find(kVeritasPathPart) != std::string::npos) {
            Log(0, kDevPropsTag, "Skipping Veritas device path [%s] on device [%s]", sPhysical.c_str(),
                devInfo.sDevName.c_str());
            return;
        }
        _OMSYMAPIPath path;
        path.sPhysicalName = sPhysical;
        _OMSYMAPIDirPortInfo dirPort;
        dirPort.uiDirNo = uiDir;
        dirPort.uiPortNo = uiPort;
        path.dirPortList.push_back(dirPort);
        devInfo.paths.push_back(path);
        sPathsText += Format("%d:%d(%s) ", static_cast<int>(uiDir), static_cast<int>(uiPort), sPhysical.c_str());
        // Only the text for the log is cut; devInfo.paths keeps the path in full.
        if (sPathsText.size() > kMaxPathsText) {
            sPathsText.resize(kMaxPathsText);
        }
    };
    // Director and port both 0 mean no primary path. One nonzero value is enough, so director 7
    // with port 0 is added.
    if (dev.director != 0 || dev.port != 0) {
        addPath(dev.director, dev.port, OMSYMAPIFixedText(dev.pdev_name));
    }
    bool bEnded = WalkChain(dev.further_fa, [&](const symapi_dev_fa_t& fa) {
        addPath(fa.director, fa.port, OMSYMAPIFixedText(fa.pdev_name));
    });

    // Configuration and status through the engine's maps.
    if (MapSYMToOMSYM(OMSYMAPI_DeviceConfigMap, static_cast<int>(dev.dev_config), devInfo.eDevConfig, false) !=
        OMSYMAPI_SUCCESS) {
        // A value without a mapping is logged and reported as unknown; the rest of the record is
        // still read.
        Log(2, kDevPropsTag, "Unsupported Device configuration type (%d) specified.", static_cast<int>(dev.dev_config));
        devInfo.eDevConfig = OMSYMAPI_DEVCFG_UNKNOWN;
    }
    if (MapSYMToOMSYM(OMSYMAPI_DeviceStatusMap, static_cast<int>(dev.dev_status), devInfo.eDevStatus, false) !=
        OMSYMAPI_SUCCESS) {
        Log(2, kDevPropsTag, "Unsupported Device status (%d) specified.", static_cast<int>(dev.dev_status));
        devInfo.eDevStatus = OMSYMAPI_DEVSTATUS_UNKNOWN;
    }

    // Pairs: the spouse is whichever device of the entry is not this one.
    const std::string sOwnName = devInfo.sDevName;
    std::string sBCVText;
    // The call stands left of && bEnded, so this chain is walked even if the chain of paths did
    // not end, and an earlier false is still kept. The one test after the third chain covers all
    // three.
    bEnded = WalkChain(dev.bcv_pairs, [&](const symapi_dev_pair_t& pair) {
        const symapi_dev_pair_t* const pPair = &pair;
        // For device 00A1 the pair 00A1/00B2 gives spouse 00B2 with the target flag cleared; read
        // for device 00B2, the same pair gives spouse 00A1 with the flag set. Whenever the first
        // name is not this device's own, the first is taken as the spouse.
        const bool bFirstIsSelf = OMSYMAPIFixedText(pPair->dev_name1) == sOwnName;
        const std::string sSpouse = OMSYMAPIFixedText(bFirstIsSelf ? pPair->dev_name2 : pPair->dev_name1);
        const std::string sGroup = OMSYMAPIFixedText(bFirstIsSelf ? pPair->dg_name2 : pPair->dg_name1);
        OMSYMAPIBCVState eState = OMSYMAPI_BCVSTATE_UNMAPPED;
        if (MapSYMToOMSYM(OMSYMAPI_BCVStateMap, pPair->pair_state, eState, false) != OMSYMAPI_SUCCESS) {
            Log(2, kDevPropsTag, "Unsupported BCV state (%d) specified.", pPair->pair_state);
            eState = OMSYMAPI_BCVSTATE_UNMAPPED;
        }
        // Which side the device is on: a pair whose BCV this device is
        // names the pair's standard as the spouse.
        const std::uint32_t uiBCVFlags =
            (pPair->state_flags & ~static_cast<std::uint32_t>(OMSYMAPI_BCVSTATEFLAG_TARGET)) |
            (bFirstIsSelf ? 0u : static_cast<std::uint32_t>(OMSYMAPI_BCVSTATEFLAG_TARGET));
        const OMSYMAPIBCVStateFlags eFlags = static_cast<OMSYMAPIBCVStateFlags>(uiBCVFlags);
        // Four lists filled in step: the entries at one index describe one pair, so an exit added
        // between the pushes would shift them against each other.
        devInfo.spouseDevicesBCV.push_back(sSpouse);
        devInfo.spouseDeviceGroupsBCV.push_back(sGroup);
        devInfo.spouseDeviceStatesBCV.push_back(eState);
        devInfo.spouseDeviceStateFlagsBCV.push_back(eFlags);
        // Prints the flags as the library gave them, so the target bit in this text can differ
        // from the one stored.
        sBCVText += sSpouse + Format(":%d-%d ", static_cast<int>(eState), static_cast<int>(pPair->state_flags));
    }) && bEnded;
    std::string sSnapText;
    // Same walk for the snap pairs, with their own state map, target flag and lists. A change to
    // how the spouse is chosen has to be made in both lambdas.
    bEnded = WalkChain(dev.snap_pairs, [&](const symapi_dev_pair_t& pair) {
        const symapi_dev_pair_t* const pPair = &pair;
        const bool bFirstIsSelf = OMSYMAPIFixedText(pPair->dev_name1) == sOwnName;
        const std::string sSpouse = OMSYMAPIFixedText(bFirstIsSelf ? pPair->dev_name2 : pPair->dev_name1);
        const std::string sGroup = OMSYMAPIFixedText(bFirstIsSelf ? pPair->dg_name2 : pPair->dg_name1);
        OMSYMAPISnapState eState = OMSYMAPI_SNAPSTATE_UNMAPPED;
        if (MapSYMToOMSYM(OMSYMAPI_SnapStateMap, pPair->pair_state, eState, false) != OMSYMAPI_SUCCESS) {
            Log(2, kDevPropsTag, "Unsupported Snap state (%d) specified.", pPair->pair_state);
            eState = OMSYMAPI_SNAPSTATE_UNMAPPED;
        }
        // Which side the device is on: a session whose target this device
        // is names the session's source as the spouse.
        const std::uint32_t uiSnapFlags =
            (pPair->state_flags & ~static_cast<std::uint32_t>(OMSYMAPI_SNAPSTATEFLAG_TARGET)) |
            (bFirstIsSelf ? 0u : static_cast<std::uint32_t>(OMSYMAPI_SNAPSTATEFLAG_TARGET));
        const OMSYMAPISnapStateFlags eFlags = static_cast<OMSYMAPISnapStateFlags>(uiSnapFlags);
        devInfo.spouseDevicesSnap.push_back(sSpouse);
        devInfo.spouseDeviceGroupsSnap.push_back(sGroup);
        devInfo.spouseDeviceStatesSnap.push_back(eState);
        devInfo.spouseDeviceStateFlagsSnap.push_back(eFlags);
        sSnapText += sSpouse + Format(":%d-%d ", static_cast<int>(eState), static_cast<int>(pPair->state_flags));
    }) && bEnded;
    // A chain that did not end fails the whole read, although the lists already hold the entries
    // met so far.
    if (!bEnded) {
        Log(2, kDevPropsTag, kEndlessChainLine, "SymDevShow", kMaxChainEntries);
        return OMSYMAPI_FAILURE;
    }

    // Meta device.
    _OMSYMAPIMetaInfo& meta = devInfo.metaInfo;
    // This value stays for a device without a meta record; the other meta fields are then not
    // assigned here, which is why the summary prints them only for another type.
    meta.eMetaType = OMSYMAPI_META_NONE;
    if (dev.meta != nullptr) {
        // Heads and members can both carry the record, and the flag bit tells them apart.
        meta.eMetaType = (dev.flags & kMetaHeadFlag) != 0 ? OMSYMAPI_META_HEAD : OMSYMAPI_META_MEMBER;
        // Value 1 is concatenated; any other value is taken as striped.
        meta.eMetaConfig = dev.meta->meta_config == 1 ? OMSYMAPI_METACFG_CONCATENATED : OMSYMAPI_METACFG_STRIPED;
        meta.uiMetaHeadCapacityBlocks = dev.meta->head_capacity_blocks;
        meta.uiMetaHeadCapacityCylinders = dev.meta->head_capacity_cyls;
        meta.ulMetaDevCapacity = dev.meta->meta_capacity;
        meta.uiNumMetaMembers = dev.meta->num_members;
        meta.uiStripeSize = dev.meta->stripe_size;
    }

    // SRDF, with SRDF/A when the link carries it. SYMAPI's own values.
    _OMSYMAPIRDFInfo& rdf = devInfo.rdfInfo;
    if (dev.rdf != nullptr) {
        rdf.sRemoteSymmId = OMSYMAPIFixedText(dev.rdf->remote_symid);
        rdf.sRemoteSymDevName = OMSYMAPIFixedText(dev.rdf->remote_dev_name);
        rdf.nRAGrpNO = dev.rdf->ra_group;
        rdf.eRDFType = static_cast<symapi_rdf_type_t>(dev.rdf->rdf_type);
        rdf.eRDFMode = static_cast<symapi_rdf_mode_t>(dev.rdf->rdf_mode);
        rdf.eRDFpairState = static_cast<symapi_rdf_pair_state_t>(dev.rdf->pair_state);
        // The SRDF/A values hang below the SRDF part, so this pointer can be read only inside the
        // test of dev.rdf.
        if (dev.rdf->rdfa != nullptr) {
            const symapi_dev_rdfa_t& src = *dev.rdf->rdfa;
            _OMSYMAPIRDFAInfo& rdfa = rdf.rdfaInfo;
            rdfa.nSessionNumber = src.session_number;
            rdfa.nCycleNumber = src.cycle_number;
            rdfa.nDevUncommittedTracks = src.uncommitted_tracks;
            rdfa.nR1ToR2LagTime = src.r1_to_r2_lag_time;
            rdfa.nAvgCycleTime = src.avg_cycle_time;
            rdfa.nMinCycleTime = src.min_cycle_time;
            rdfa.nDurationOfLastCycle = src.last_cycle_duration;
            rdfa.eConsistencyProtection = static_cast<symapi_rdfa_cons_state_t>(src.consistency_protection);
            rdfa.eRDFAFlags = static_cast<symapi_rdfa_flags_t>(src.rdfa_flags);
        }
    }

    if (m_snapConfig.bVerboseLogging) {
        std::string s;
        s += std::string("Properties of Device [") + szAsked + "] Device [" + devInfo.sDevName + "] Device WWN [" +
             devInfo.sSymDevWWN + "] Group [" + devInfo.sGroupName + "] Logical [" + devInfo.sLogicalDevName +
             "] Configuration [" + std::to_string(static_cast<int>(devInfo.eDevConfig)) + "] Cylinders [" +
             std::to_string(devInfo.uiCylCount) + "] Status [" + std::to_string(static_cast<int>(devInfo.eDevStatus)) +
             "] LUN [" + std::to_string(devInfo.uiScsiLun) + "] Paths [" + sPathsText + "] BCV pairs [" + sBCVText +
             "] Snap pairs [" + sSnapText + "]";
        if (meta.eMetaType != OMSYMAPI_META_NONE) {
            s += std::string("Meta Member [") + (meta.eMetaType == OMSYMAPI_META_HEAD ? "Head" : "Member") +
                 "] Meta Config [" + (meta.eMetaConfig == OMSYMAPI_METACFG_CONCATENATED ? "Concat" : "Striped") +
                 "] Meta Head Blocks [" + std::to_string(meta.uiMetaHeadCapacityBlocks) +
                 "] Meta Head Cylinders [" + std::to_string(meta.uiMetaHeadCapacityCylinders) +
                 "] Meta Device Blocks [" + std::to_string(meta.ulMetaDevCapacity) + "] Meta Members  [" +
                 std::to_string(meta.uiNumMetaMembers) + "] Meta Strip Size [" + std::to_string(meta.uiStripeSize) +
                 "]";
        }
        if (dev.rdf != nullptr) {
            s += "Remote Symmetrix ID [" + rdf.sRemoteSymmId + "] RDF Type [" +
                 std::to_string(static_cast<int>(rdf.eRDFType)) + "] RA Group No [" + std::to_string(rdf.nRAGrpNO) +
                 "] RDF Mode [" + std::to_string(static_cast<int>(rdf.eRDFMode)) + "] RDF Pair State [" +
                 std::to_string(static_cast<int>(rdf.eRDFpairState)) + "]";
            if (dev.rdf->rdfa != nullptr) {
                const _OMSYMAPIRDFAInfo& rdfa = rdf.rdfaInfo;
                s += "RDFA Session Number [" + std::to_string(rdfa.nSessionNumber) + "] RDFA Cycle Number [" +
                     std::to_string(rdfa.nCycleNumber) + "] RDFA Uncommitted Tracks [" +
                     std::to_string(rdfa.nDevUncommittedTracks) + "] RDFA Min Cycle Time [" +
                     std::to_string(rdfa.nMinCycleTime) + "] RDFA Avg Cycle Time [" +
                     std::to_string(rdfa.nAvgCycleTime) + "] RDFA Lag Time [" + std::to_string(rdfa.nR1ToR2LagTime) +
                     "] RDFA Last Cycle Duration [" + std::to_string(rdfa.nDurationOfLastCycle) +
                     "] RDFA Consistency Flag [" + std::to_string(static_cast<int>(rdfa.eConsistencyProtection)) +
                     "] RDFA Flags [" + std::to_string(static_cast<int>(rdfa.eRDFAFlags)) + "]";
            }
        }
        // The text goes through "%s" because names from the array could hold a percent sign, which
        // would otherwise be read as a format.
        Log(0, kDevPropsTag, "%s", s.c_str());
    }
    return OMSYMAPI_SUCCESS;
}

// Takes the array id and a device name out of the WWN, reads that device and accepts the name only
// if the device reports the very WWN asked for. sDevName may already hold the parsed name when the
// check fails, so it counts only with OMSYMAPI_SUCCESS.
OMSYMAPIERROR OMSYMAPI::DevWWNToDevName(const std::string& sWWN, std::string& sDevName) {
    std::string sArrayId;
    if (!parseDeviceWWN(m_pSnapInfo, sWWN, sArrayId, sDevName)) {
        Log(2, kWWNTag, "Failed to parse Device WWN [%s]", sWWN.c_str());
        return OMSYMAPI_FAILURE;
    }
    // The array named inside the WWN is only reported: the device is read on
    // the engine context's own array.
    _OMSYMAPIDevInfo devInfo;
    const OMSYMAPIERROR eResult = GetDevPropsFromDevName(sDevName.c_str(), devInfo, false);
    if (eResult != OMSYMAPI_SUCCESS) {
        Log(2, kWWNTag, "Failed to get device properties for device [%s]", sDevName.c_str());
        return eResult;
    }
    // Compared as texts, character by character: a WWN written in any other form than the one
    // DeviceWWNToString gives, for instance in another letter case, does not match.
    if (devInfo.sSymDevWWN == sWWN) {
        Log(1, kWWNTag, "Requested WWN [%s] matches WWN of device [%s] of array [%s]", sWWN.c_str(),
            devInfo.sDevName.c_str(), sArrayId.c_str());
        sDevName = devInfo.sDevName;
        return OMSYMAPI_SUCCESS;
    }
    Log(2, kWWNTag, "Requested WWN [%s] does not match WWN from device properties [%s]", sWWN.c_str(),
        devInfo.sSymDevWWN.c_str());
    return OMSYMAPI_FAILURE;
}
