// Target matching per technology: the entries that hand a request to the
// generic selection, the finders (reuse a spouse, else take the first free
// candidate the matcher accepts) and the matchers. One spouse walk, one
// free-candidate walk and one matcher, driven by a table of technologies.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "OMSYMAPI.h"
#include "OMSYMAPIDevNameIndex.h"
#include "OMSYMAPIUtils.h"

namespace {

// A spouse state a finder reuses, in the technology's order of preference.
struct SpouseState {
    // Holds a mirror state or a snap state as a plain number. Which of the two depends on
    // bBCVSpouses of the technology that owns the row, because FindTarget casts the matching state
    // list before comparing.
    std::int32_t nState;
    const char* szStateLine;  // logged when the spouse is seen in this state; null for none
    // Stops the spouse walk once a spouse in this state has been recorded. It doesn't choose that
    // spouse: the choice comes after the walk and follows the order of the rows.
    bool bEndsWalk;
    const char* szFoundLine;  // level 1; with the spouse, then the source unless bSpouseOnly
    bool bSpouseOnly;
    // With -1 FindTarget skips the whole write, so bDiffMode of such a row is not applied either.
    std::int32_t nWriteState;  // the element's copy state, -1 to leave it
    bool bDiffMode;
};

// How a finder treats spouses of a session kind.
enum SessionTest { kNoSessionTest, kNotSnapSession, kSnapSession, kVPSnapSession };

// The tables in Tech fill this struct by position, so a field added, removed or moved here must be
// changed at the same place in all four of them. Several neighbours share a type, and a swap
// between those would still compile.
struct Technology {
    const char* szFindTag;
    const char* szMatchTag;
    bool bBCVSpouses;  // walk the mirror pairings, else the snap pairings
    // Consulted just when the snap pairings are walked; the mirror walk never reaches the test.
    SessionTest eSessionTest;
    bool bSnapRules;   // the snap finder's own group rules, test order and lines
    std::vector<SpouseState> states;
    // A format string whose argument depends on bSnapRules: the snap rules pass the spouse name
    // (%s), the others pass the state number (%d). The text and the flag have to be changed
    // together.
    const char* szUnknownLine;  // a spouse in another state
    const char* szOperation;    // "... in current %s operation"
    const char* szFreeFoundLine;
    const char* szFreeRefusedLine;
    // Matcher.
    std::vector<std::int32_t> accepted;
    // A configuration found here passes the first test of the matcher but marks the candidate as
    // standard, which brings in the later test on its logical device type. Configurations in the
    // accepted list skip that test.
    std::vector<std::int32_t> standard;
    bool bAllowedIsStandard;  // a configuration of the allowed-type list counts as standard
    // Takes two names or one, as the flag below says, so the number of %s in the text must agree
    // with that flag.
    const char* szConfigLine;  // with the source and the candidate, or (snap) the candidate only
    bool bConfigLineCandidateOnly;
    bool bBCVStateTest;
    const char* szWord;        // "this cannot be used for %s"
    const char* szSnapWord;    // for the snap-pairing line
    const char* szUngroupedWord;
    const char* szGroupPrefix;  // "Clone device", "BCV device", "Snap device"
    const char* szOrphanLine;
};

const char* const kUnknownStateLine = "Spouse device state: UNKNOWN (%d)";

// Shared by the mirror, clone and VP snap tables, so a change here alters what three matchers
// accept. The tables copy it when Tech first runs, so it must be constructed by then.
const std::vector<std::int32_t> kTargetConfigs = {12, 14, 26, 33, 48};

// The tables are function-local statics, built once on the first call and alive until the program
// ends, so callers may keep the reference. A type without its own case gets the clone table.
const Technology& Tech(OMSYMAPISnapType eType) {
    // The rows run from most to least preferred. With spouses in the order SPLIT, SYNC, both are
    // recorded, the walk ends at SYNC, and SYNC is taken because its row comes first. Only the
    // SPLIT row asks for differential mode.
    static const Technology kMirror = {
        "OMSYMAPI::FindTargetBCV", "OMSYMAPI::MatchTargetBCV", true, kNoSessionTest, false,
        {{OMSYMAPI_BCVSTATE_SYNC, "Spouse device state: SYNC", true,
          "Found an already synchronized and 'available' snapshot in device [%s], so no need to create a fresh "
          "snapshot",
          true, OMSYMAPI_BCVSTATE_SYNC, false},
         {OMSYMAPI_BCVSTATE_SPLIT, "Spouse device state: SPLIT", false,
          "Found suitable split device [%s] to create a snapshot for [%s]", false, OMSYMAPI_BCVSTATE_SPLIT, true},
         {OMSYMAPI_BCVSTATE_SPLIT_NO_INC, "Spouse device state: SPLIT_NO_INC", false,
          "Found suitable inactive device [%s] to create a snapshot for [%s]", false, OMSYMAPI_BCVSTATE_SPLIT_NO_INC,
          false}},
        kUnknownStateLine, "snap", "Found suitable device [%s] to create a snapshot for [%s]",
        "Skipping Device [%s] as it is not suitable to snap with [%s]",
        kTargetConfigs, {}, false, "Device configuration mismatch between [%s] and [%s]", false, true, "mirror",
        "mirror", "mirror", "BCV device", "BCV device [%s] is member of device group [%s], only selecting orphans"};
    // Both rows carry -1, so reusing a snap spouse changes the target name and leaves the
    // element's copy state and differential flag as they were. The BCV state test is off for this
    // technology, so the matcher does not look at the candidate's mirror states.
    static const Technology kSnap = {
        "OMSYMAPI::FindTargetSnap", "OMSYMAPI::MatchTargetSnap", false, kSnapSession, true,
        {{OMSYMAPI_SNAPSTATE_COPIED, nullptr, true, "Found suitable device [%s] to create a snapshot for [%s]", false,
          -1, false},
         {OMSYMAPI_SNAPSTATE_SPLIT, nullptr, false, "Found suitable device [%s] to create a snapshot for [%s]", false,
          -1, false}},
        "Skipping device [%s] as it is not in COPIED or SPLIT state", "snap",
        "Found suitable device [%s] to create a snapshot of [%s]",
        "Skipping Device [%s] as it is not suitable to snap with [%s]",
        {OMSYMAPI_DEVCFG_VDEV}, {}, false, "Device configuration [%s] is not of type VDEV", true, false, "snapshot",
        "snapshot", "snap", "Snap device", "Snap device [%s] is member of device group [%s], only selecting orphans"};
    // PRECOPY ends the walk and is also the first choice. The other four states let the walk go
    // on, so a later spouse in a better state can still win: with COPIED then RECREATED, the
    // RECREATED one is taken, and in differential mode.
    static const Technology kClone = {
        "OMSYMAPI::FindTargetClone", "OMSYMAPI::MatchTargetClone", false, kNotSnapSession, false,
        {{OMSYMAPI_SNAPSTATE_PRECOPY, "Spouse device state: PRECOPY", true,
          "Found a precopy device [%s] to create clone of [%s]", false, OMSYMAPI_SNAPSTATE_PRECOPY, false},
         {OMSYMAPI_SNAPSTATE_RECREATED, "Spouse device state: RECREATED", false,
          "Found a recreated device [%s] to create clone of [%s]", false, OMSYMAPI_SNAPSTATE_RECREATED, true},
         {OMSYMAPI_SNAPSTATE_COPIED, "Spouse device state: COPIED", false,
          "Found a copied device [%s] to create clone of [%s]", false, OMSYMAPI_SNAPSTATE_COPIED, false},
         {OMSYMAPI_SNAPSTATE_SPLIT, "Spouse device state: SPLIT", false,
          "Found a split device [%s] to create clone of [%s]", false, OMSYMAPI_SNAPSTATE_SPLIT, false},
         {OMSYMAPI_SNAPSTATE_CREATED, "Spouse device state: CREATED", false,
          "Found a created device [%s] to create clone of [%s]", false, OMSYMAPI_SNAPSTATE_CREATED, false}},
        kUnknownStateLine, "clone", "Found suitable device [%s] to create a clone of [%s]",
        "Skipping Device [%s] as it is not suitable to clone [%s]",
        kTargetConfigs, {1, 2, 3, 4, 5, 22, 30, 36}, true, "Device configuration mismatch between [%s] and [%s]",
        false, true, "clone", "clone", "clone", "Clone device",
        "Clone device [%s] is member of device group [%s], only selecting orphan"};
    // The state that ends the walk is the second row here, so the order of the spouses counts.
    // With RECREATED then CREATED both are recorded and RECREATED is taken; with CREATED first the
    // walk stops there and CREATED is taken.
    static const Technology kVPSnap = {
        "OMSYMAPI::FindTargetVPSnap", "OMSYMAPI::MatchTargetVPSnap", false, kVPSnapSession, false,
        {{OMSYMAPI_SNAPSTATE_RECREATED, "Spouse device state: RECREATED", false,
          "Found a recreated device [%s] to create VP Snap of [%s]", false, OMSYMAPI_SNAPSTATE_RECREATED, true},
         {OMSYMAPI_SNAPSTATE_CREATED, "Spouse device state: CREATED", true,
          "Found a created device [%s] to create VP Snap of [%s]", false, OMSYMAPI_SNAPSTATE_CREATED, false}},
        kUnknownStateLine, "VP Snap", "Found suitable device [%s] to create a VP Snap of [%s]",
        "Skipping Device [%s] as it is not suitable for VP Snap [%s]",
        kTargetConfigs, {36}, true, "Device configuration mismatch between [%s] and [%s]", false, true, "VP Snap",
        "VP Snap", "VP Snap", "Snap device",
        "Snap device [%s] is member of device group [%s], only selecting orphans"};
    switch (eType) {
        case OMSYMAPI_SNAPTYPE_MIRROR: return kMirror;
        case OMSYMAPI_SNAPTYPE_SNAP: return kSnap;
        case OMSYMAPI_SNAPTYPE_VPSNAP: return kVPSnap;
        default: return kClone;
    }
}

bool Contains(const std::vector<std::int32_t>& values, std::int32_t nValue) {
    return std::find(values.begin(), values.end(), nValue) != values.end();
}

// Compares as numbers, because the configured list holds enumerators while the caller has already
// cast the candidate's configuration. An empty list allows nothing.
bool AllowedType(const std::vector<symapi_dev_config>& allowed, std::int32_t nValue) {
    for (symapi_dev_config e : allowed) {
        if (static_cast<std::int32_t>(e) == nValue) return true;
    }
    return false;
}

// Every listed property must be equal; there is no tolerance for a larger target. MatchTarget asks
// this just for a source that is a meta head, so other sources are not held to the candidate's
// meta layout.
bool SameMeta(const _OMSYMAPIMetaInfo& a, const _OMSYMAPIMetaInfo& b) {
    return a.eMetaType == b.eMetaType && a.eMetaConfig == b.eMetaConfig &&
           a.uiMetaHeadCapacityBlocks == b.uiMetaHeadCapacityBlocks &&
           a.uiMetaHeadCapacityCylinders == b.uiMetaHeadCapacityCylinders &&
           a.ulMetaDevCapacity == b.ulMetaDevCapacity && a.uiNumMetaMembers == b.uiNumMetaMembers &&
           a.uiStripeSize == b.uiStripeSize;
}

// Extra device types the configuration admits on top of the built-in lists. The default falls to
// clone just as in Tech, and the two switches must stay in step or a type would be judged by one
// technology's table and another's list.
const std::vector<symapi_dev_config>& AllowedList(const _OMSYMAPISnapConfig& cfg, OMSYMAPISnapType eType) {
    switch (eType) {
        case OMSYMAPI_SNAPTYPE_MIRROR: return cfg.m_vAllowBCVTargetDeviceType;
        case OMSYMAPI_SNAPTYPE_SNAP: return cfg.m_vAllowSnapTargetDeviceType;
        case OMSYMAPI_SNAPTYPE_VPSNAP: return cfg.m_vAllowVPSnapTargetDeviceType;
        default: return cfg.m_vAllowCloneTargetDeviceType;
    }
}

// True when the device is the source of any copy session (mirror, clone,
// snap or VP snap): such a device is never a target, whatever the state.
bool IsSourceOfASession(const _OMSYMAPIDevInfo& dev) {
    // The flags are parallel to the spouses, and TARGET means this device is the target of that
    // pairing. A missing flag counts as being the source: with two spouses and one flag, the
    // second spouse makes the result true. A device without any spouses gives false.
    for (std::size_t i = 0; i < dev.spouseDevicesBCV.size(); ++i) {
        if (i >= dev.spouseDeviceStateFlagsBCV.size() ||
            (dev.spouseDeviceStateFlagsBCV[i] & OMSYMAPI_BCVSTATEFLAG_TARGET) == 0) {
            return true;
        }
    }
    for (std::size_t i = 0; i < dev.spouseDevicesSnap.size(); ++i) {
        if (i >= dev.spouseDeviceStateFlagsSnap.size() ||
            (dev.spouseDeviceStateFlagsSnap[i] & OMSYMAPI_SNAPSTATEFLAG_TARGET) == 0) {
            return true;
        }
    }
    return false;
}

// The technology's copy state of the element.
void WriteCopyState(OMSYMAPISnapType eType, _OMSYMAPICreateCopyParams& element, std::int32_t nState) {
    // The element has separate fields for mirror and snap states. Just the one that belongs to the
    // technology is written, and the other keeps its value.
    if (eType == OMSYMAPI_SNAPTYPE_MIRROR) {
        element.eCopyDevBCVState = static_cast<OMSYMAPIBCVState>(nState);
    } else {
        element.eCopyDevSnapState = static_cast<OMSYMAPISnapState>(nState);
    }
}

}  // namespace

// The four entries differ in nothing but the type they pass on; that type later picks the table
// and the allowed list.
OMSYMAPIERROR OMSYMAPI::ReserveTargetBCV(_OMSYMAPICreateCopyParamsList& request) {
    return ReserveTargetGeneric(request, OMSYMAPI_SNAPTYPE_MIRROR);
}
OMSYMAPIERROR OMSYMAPI::ReserveTargetSnap(_OMSYMAPICreateCopyParamsList& request) {
    return ReserveTargetGeneric(request, OMSYMAPI_SNAPTYPE_SNAP);
}
OMSYMAPIERROR OMSYMAPI::ReserveTargetClone(_OMSYMAPICreateCopyParamsList& request) {
    return ReserveTargetGeneric(request, OMSYMAPI_SNAPTYPE_CLONE);
}
OMSYMAPIERROR OMSYMAPI::ReserveTargetVPSnap(_OMSYMAPICreateCopyParamsList& request) {
    return ReserveTargetGeneric(request, OMSYMAPI_SNAPTYPE_VPSNAP);
}

// The four finders fix the type and pass their arguments through unchanged, so a change in
// selection belongs in FindTarget or in the tables.
bool OMSYMAPI::FindTargetBCV(CopyElementIt it, _OMSYMAPIDevInfo& source, std::vector<_OMSYMAPIDevInfo>& candidates,
                             const OMSYMAPIDevNameIndex& restricted, const OMSYMAPIDevNameIndex& chosen) {
    return FindTarget(OMSYMAPI_SNAPTYPE_MIRROR, it, source, candidates, restricted, chosen);
}
bool OMSYMAPI::FindTargetSnap(CopyElementIt it, _OMSYMAPIDevInfo& source, std::vector<_OMSYMAPIDevInfo>& candidates,
                              const OMSYMAPIDevNameIndex& restricted, const OMSYMAPIDevNameIndex& chosen) {
    return FindTarget(OMSYMAPI_SNAPTYPE_SNAP, it, source, candidates, restricted, chosen);
}
bool OMSYMAPI::FindTargetClone(CopyElementIt it, _OMSYMAPIDevInfo& source, std::vector<_OMSYMAPIDevInfo>& candidates,
                               const OMSYMAPIDevNameIndex& restricted, const OMSYMAPIDevNameIndex& chosen) {
    return FindTarget(OMSYMAPI_SNAPTYPE_CLONE, it, source, candidates, restricted, chosen);
}
bool OMSYMAPI::FindTargetVPSnap(CopyElementIt it, _OMSYMAPIDevInfo& source, std::vector<_OMSYMAPIDevInfo>& candidates,
                                const OMSYMAPIDevNameIndex& restricted, const OMSYMAPIDevNameIndex& chosen) {
    return FindTarget(OMSYMAPI_SNAPTYPE_VPSNAP, it, source, candidates, restricted, chosen);
}

// These matchers take both devices by value, spouse lists included, so each call copies them.
// FindTarget avoids that by calling MatchTarget directly, which takes references.
bool OMSYMAPI::MatchTargetBCV(_OMSYMAPIDevInfo source, _OMSYMAPIDevInfo candidate) {
    return MatchTarget(OMSYMAPI_SNAPTYPE_MIRROR, source, candidate);
}
bool OMSYMAPI::MatchTargetSnap(_OMSYMAPIDevInfo source, _OMSYMAPIDevInfo candidate) {
    return MatchTarget(OMSYMAPI_SNAPTYPE_SNAP, source, candidate);
}
bool OMSYMAPI::MatchTargetClone(_OMSYMAPIDevInfo source, _OMSYMAPIDevInfo candidate) {
    return MatchTarget(OMSYMAPI_SNAPTYPE_CLONE, source, candidate);
}
bool OMSYMAPI::MatchTargetVPSnap(_OMSYMAPIDevInfo source, _OMSYMAPIDevInfo candidate) {
    return MatchTarget(OMSYMAPI_SNAPTYPE_VPSNAP, source, candidate);
}

// Works in two phases: first it looks for a spouse of the source to reuse, then for a free
// candidate. The element behind the iterator is written just before returning true; on false it is
// left untouched.
bool OMSYMAPI::FindTarget(OMSYMAPISnapType eType, CopyElementIt it, _OMSYMAPIDevInfo& source,
                          std::vector<_OMSYMAPIDevInfo>& candidates, const OMSYMAPIDevNameIndex& restricted,
                          const OMSYMAPIDevNameIndex& chosen) {
    const Technology& tech = Tech(eType);
    const char* szTag = tech.szFindTag;
    const _OMSYMAPISnapConfig& cfg = m_snapConfig;
    const char* szSource = source.sDevName.c_str();
    // True when the non-snap rules need no group test at all: ungrouped targets are allowed and
    // the source's own group is not demanded. The snap rules further down don't use it.
    const bool bAnyGroup = cfg.bPickTargetsUngrouped && !cfg.bPickTargetsFromSourceDG;

    // Spouse walk: the lists are parallel; a pairing with a missing entry is
    // not looked at.
    const std::vector<std::string>& spouses = tech.bBCVSpouses ? source.spouseDevicesBCV : source.spouseDevicesSnap;
    const std::vector<std::string>& groups =
        tech.bBCVSpouses ? source.spouseDeviceGroupsBCV : source.spouseDeviceGroupsSnap;
    std::size_t nSpouses = std::min(spouses.size(), groups.size());
    // The state list bounds the walk too. Three spouses with three groups but two states give two
    // rounds. The mirror flags are not counted here because a missing one is handled inside the
    // loop, while the snap flags are indexed unchecked and so must be part of the bound.
    if (tech.bBCVSpouses) {
        nSpouses = std::min(nSpouses, source.spouseDeviceStatesBCV.size());
    } else {
        nSpouses = std::min(nSpouses, std::min(source.spouseDeviceStatesSnap.size(),
                                               source.spouseDeviceStateFlagsSnap.size()));
    }
    // One slot for each preferred state, in table order. The pointers refer to strings in the
    // source's spouse list, so that list must not change before the choice below is made.
    std::vector<const std::string*> remembered(tech.states.size(), nullptr);
    for (std::size_t i = 0; i < nSpouses; ++i) {
        const std::string& sSpouse = spouses[i];
        const std::string& sGroup = groups[i];
        const char* szSpouse = sSpouse.c_str();
        Log(0, szTag, "Checking spouse device [%s] for source [%s]", szSpouse, it->sSourceDevName.c_str());
        if (!tech.bBCVSpouses) {
            const std::int32_t nFlags = static_cast<std::int32_t>(source.spouseDeviceStateFlagsSnap[i]);
            // Clone sessions and both kinds of snap session share the snap pairing lists, so the
            // flag bits decide whether a pairing belongs to this technology. A pairing of another
            // kind must not be reused, even if its state number appears in the table.
            if (tech.eSessionTest == kNotSnapSession && (nFlags & OMSYMAPI_SNAPSTATEFLAG_SNAP) != 0) {
                Log(0, szTag, "Skipping spouse device [%s] as it has a snap (not clone) session with source device",
                    szSpouse);
                continue;
            }
            if (tech.eSessionTest == kSnapSession && (nFlags & OMSYMAPI_SNAPSTATEFLAG_SNAP) == 0) {
                Log(0, szTag, "Skipping device [%s] as it has a clone (not snap) session with source device",
                    szSpouse);
                continue;
            }
            if (tech.eSessionTest == kVPSnapSession && (nFlags & OMSYMAPI_SNAPSTATEFLAG_VPSNAP) == 0) {
                Log(0, szTag,
                    "Skipping spouse device [%s] as it does not have a VP Snap session with source device", szSpouse);
                continue;
            }
        }
        // Only a pairing of which the request's source is the source can be
        // reused: the other side of a session that has this device as its
        // target is that session's source.
        const bool bSourceIsTarget =
            tech.bBCVSpouses
                ? (i >= source.spouseDeviceStateFlagsBCV.size() ||
                   (source.spouseDeviceStateFlagsBCV[i] & OMSYMAPI_BCVSTATEFLAG_TARGET) != 0)
                : (source.spouseDeviceStateFlagsSnap[i] & OMSYMAPI_SNAPSTATEFLAG_TARGET) != 0;
        // A mirror pairing without a flag entry is skipped here as well, so one whose direction is
        // unknown is never reused.
        if (bSourceIsTarget) {
            Log(0, szTag, "Skipping spouse device [%s] as it is the source of the session with [%s]", szSpouse,
                szSource);
            continue;
        }
        if (tech.bSnapRules) {
            // The three group rules exclude one another: the source's group goes before the named
            // group, and that before the ungrouped setting. If ungrouped targets are allowed and
            // neither other flag is set, a spouse of any group passes.
            if (cfg.bPickTargetsFromSourceDG) {
                if (sGroup != source.sGroupName) {
                    Log(0, szTag, "Skipping device because device is not in the same Host Device Group as source");
                    continue;
                }
            } else if (cfg.bPickTargetsFromOtherDG) {
                // The test for an empty group matters when no group name is configured: the two
                // empty strings would compare equal and let an ungrouped spouse through.
                if (sGroup.empty() || sGroup != cfg.sDeviceGroupName) {
                    Log(0, szTag,
                        "Skipping device because nDisableUseOfDG is set and device is not in specified device group");
                    continue;
                }
            } else if (!cfg.bPickTargetsUngrouped && sGroup != cfg.sDeviceGroupName) {
                Log(0, szTag,
                    "Skipping device because Device Group checkbox is checked and device is not in specified device "
                    "group");
                continue;
            }
            if (restricted.FindDevice(sSpouse) != nullptr) {
                Log(0, szTag, "Skipping device [%s] as it is already used", szSpouse);
                continue;
            }
            // Skipped without a log line: the device has already been picked for another element.
            if (chosen.Contains(sSpouse)) continue;
        } else {
            // Unlike the snap rules, these tests add up. If the source's group is demanded and
            // ungrouped targets are not allowed, a spouse has to be in the configured group and in
            // the source's group at once.
            if (!bAnyGroup) {
                // Inside this block the first half of the condition always holds, since it is the
                // exact opposite of bAnyGroup; an empty group name alone decides.
                if ((!cfg.bPickTargetsUngrouped || cfg.bPickTargetsFromSourceDG) && sGroup.empty()) {
                    Log(0, szTag, "Skipping ungrouped spouse device [%s]", szSpouse);
                    continue;
                }
                if (!cfg.bPickTargetsUngrouped && sGroup != cfg.sDeviceGroupName) {
                    Log(0, szTag, "Skipping spouse device [%s] not in specified device group [%s]", szSpouse,
                        cfg.sDeviceGroupName.c_str());
                    continue;
                }
                if (cfg.bPickTargetsFromSourceDG && sGroup != source.sGroupName) {
                    Log(0, szTag, "Skipping spouse device [%s] not in device group of source [%s]", szSpouse,
                        source.sGroupName.c_str());
                    continue;
                }
            }
            if (const std::string* pEntry = restricted.FindDevice(sSpouse)) {
                Log(0, szTag, "Device is already used - entry in ActiveSnapDevs [%s]", pEntry->c_str());
                continue;
            }
            if (chosen.Contains(sSpouse)) continue;
        }
        // A spouse that is itself the source of another session is no
        // target: its own properties tell (from the candidates when it was
        // gathered there).
        if (!SpouseIsFree(szTag, sSpouse, candidates)) continue;
        // A spouse a host sees is in use there: reusing it would overwrite
        // what that host reads (snap spouses included). Only where no pairs
        // may be made at all is the source's own spouse taken as it is.
        if (!cfg.bDisableConfigChange) {
            // Starts as true and is tested together with the return code, so a failed query counts
            // as masked and the spouse is skipped.
            bool bMasked = true;
            if (IsDeviceMasked(szSpouse, bMasked) != OMSYMAPI_SUCCESS || bMasked) {
                Log(1, szTag, "Skipping masked device [%s]", szSpouse);
                continue;
            }
        }
        const std::int32_t nState = tech.bBCVSpouses ? static_cast<std::int32_t>(source.spouseDeviceStatesBCV[i])
                                                     : static_cast<std::int32_t>(source.spouseDeviceStatesSnap[i]);
        bool bKnown = false;
        bool bEnd = false;
        for (std::size_t s = 0; s < tech.states.size(); ++s) {
            if (tech.states[s].nState != nState) continue;
            bKnown = true;
            if (tech.states[s].szStateLine != nullptr) Log(0, szTag, "%s", tech.states[s].szStateLine);
            // A later spouse in the same state replaces the earlier one. Two mirror spouses A and
            // B, both SPLIT, leave B in the slot. For a state that ends the walk the first one
            // stays, as no further spouse is looked at.
            remembered[s] = &sSpouse;
            bEnd = tech.states[s].bEndsWalk;
        }
        if (!bKnown) {
            // The two formats take different arguments, a name or a number. A spouse in an
            // unlisted state is just logged; it gets no slot and the walk goes on.
            if (tech.bSnapRules) {
                Log(0, szTag, tech.szUnknownLine, szSpouse);
            } else {
                Log(0, szTag, tech.szUnknownLine, static_cast<int>(nState));
            }
        }
        if (bEnd) break;
    }
    // The first filled slot wins, so table order decides and not the order of the spouses. For
    // mirror spouses A SPLIT, B SYNC, C SPLIT: A goes to slot 1, B to slot 0 and ends the walk, C
    // is not seen, and B is chosen.
    for (std::size_t s = 0; s < tech.states.size(); ++s) {
        if (remembered[s] == nullptr) continue;
        const SpouseState& st = tech.states[s];
        const std::string sSpouse = *remembered[s];
        if (st.bSpouseOnly) {
            Log(1, szTag, st.szFoundLine, sSpouse.c_str());
        } else {
            Log(1, szTag, st.szFoundLine, sSpouse.c_str(), szSource);
        }
        // A reused spouse does not pass through MatchTarget, so its size, configuration and meta
        // layout are not compared here. The tests of the walk above are the ones it has met.
        it->sTargetDevName = sSpouse;
        // The state written is the one the spouse was found in, together with the differential
        // flag of the row. Rows with -1 skip both.
        if (st.nWriteState >= 0) {
            WriteCopyState(eType, *it, st.nWriteState);
            it->bDiffMode = st.bDiffMode;
        }
        return true;
    }
    // Without configuration changes no new pair can be made, so a missing spouse ends the search.
    // Snap is exempt and goes on to the free candidates.
    if (cfg.bDisableConfigChange && eType != OMSYMAPI_SNAPTYPE_SNAP) {
        Log(1, szTag, "nDisableConfigChange is present - No suitable spouse device found to create snapshot for [%s]",
            szSource);
        return false;
    }

    // Free candidates.
    for (const _OMSYMAPIDevInfo& candidate : candidates) {
        const char* szCandidate = candidate.sDevName.c_str();
        // Both lookups are made up front because the two rule sets test them in a different order.
        // The order affects just which line is logged for a device that is in both indexes; it is
        // skipped either way.
        const bool bRestricted = restricted.FindDevice(candidate.sDevName) != nullptr;
        const bool bChosen = chosen.Contains(candidate.sDevName);
        const char* szChosenLine = "Skipping Device [%s] as it is already selected by the other device in current %s "
                                   "operation";
        const char* szUsedLine = "Skipping Device [%s] as it is already in use by other active snapshots";
        if (tech.bSnapRules) {
            if (bChosen) {
                Log(0, szTag, szChosenLine, szCandidate, tech.szOperation);
                continue;
            }
            if (bRestricted) {
                Log(0, szTag, szUsedLine, szCandidate);
                continue;
            }
        } else {
            if (bRestricted) {
                Log(0, szTag, szUsedLine, szCandidate);
                continue;
            }
            if (bChosen) {
                Log(0, szTag, szChosenLine, szCandidate, tech.szOperation);
                continue;
            }
        }
        // Candidates are tried in list order and the first accepted one is taken, with no search
        // for a better fit, so whoever orders the list sets the preference. The matcher logs the
        // exact reason for a refusal, and the line here adds the pair.
        if (!MatchTarget(eType, source, candidate)) {
            Log(0, szTag, tech.szFreeRefusedLine, szCandidate, szSource);
            continue;
        }
        Log(1, szTag, tech.szFreeFoundLine, szCandidate, szSource);
        it->sTargetDevName = candidate.sDevName;
        // A fresh pair: nothing of an earlier round's spouse may carry over.
        WriteCopyState(eType, *it, 0);
        it->bDiffMode = false;
        return true;
    }
    return false;
}

// Prefers the properties already gathered for the candidates and reads them from the device just
// when the spouse is not among them. If that read fails the spouse counts as not free, since its
// other sessions are unknown.
bool OMSYMAPI::SpouseIsFree(const char* szTag, const std::string& sSpouse,
                            const std::vector<_OMSYMAPIDevInfo>& candidates) {
    const char* szSpouse = sSpouse.c_str();
    const _OMSYMAPIDevInfo* pInfo = nullptr;
    for (const _OMSYMAPIDevInfo& candidate : candidates) {
        if (compareDevs(candidate.sDevName, sSpouse)) {
            pInfo = &candidate;
            break;
        }
    }
    // Declared outside the block because pInfo may point to it until the end of the method.
    _OMSYMAPIDevInfo read;
    if (pInfo == nullptr) {
        if (GetDevPropsFromDevName(szSpouse, read, m_context.bUseSRDF) != OMSYMAPI_SUCCESS) {
            Log(2, szTag, "Failed to get device properties for device [%s]", szSpouse);
            return false;
        }
        pInfo = &read;
    }
    if (IsSourceOfASession(*pInfo)) {
        Log(0, szTag, "Skipping spouse device [%s] as it is the source of a copy session", szSpouse);
        return false;
    }
    return true;
}

// Each test can refuse with a log line, and true means that every one was passed. Neither device
// is changed. The masking query comes last, so it is made just for candidates that have met all
// other conditions.
bool OMSYMAPI::MatchTarget(OMSYMAPISnapType eType, const _OMSYMAPIDevInfo& source,
                           const _OMSYMAPIDevInfo& candidate) {
    const Technology& tech = Tech(eType);
    const char* szTag = tech.szMatchTag;
    const _OMSYMAPISnapConfig& cfg = m_snapConfig;
    const char* szSource = source.sDevName.c_str();
    const char* szCandidate = candidate.sDevName.c_str();

    const std::int32_t nConfig = static_cast<std::int32_t>(candidate.eDevConfig);
    bool bStandard = false;
    // The order of the lists matters, because the first hit decides whether the candidate is
    // standard. For clone, 12 is accepted outright while 30 counts as standard. For VP snap, 36 is
    // standard and 30 passes only through the allowed list, where it counts as standard too. For
    // mirror, an allowed type is never standard.
    if (Contains(tech.accepted, nConfig)) {
        bStandard = false;
    } else if (Contains(tech.standard, nConfig)) {
        bStandard = true;
    } else if (AllowedType(AllowedList(cfg, eType), nConfig)) {
        bStandard = tech.bAllowedIsStandard;
        Log(1, szTag, "Checking device [%s] of new device type [%d]", szCandidate, static_cast<int>(nConfig));
    } else {
        if (tech.bConfigLineCandidateOnly) {
            Log(0, szTag, tech.szConfigLine, szCandidate);
        } else {
            Log(0, szTag, tech.szConfigLine, szSource, szCandidate);
        }
        return false;
    }
    // The sizes must be equal: a source of 1000 cylinders refuses a candidate of 1001 as well as
    // one of 999.
    if (source.uiCylCount != candidate.uiCylCount) {
        Log(0, szTag, "Cylinder count mismatch between [%s] and [%s]", szSource, szCandidate);
        return false;
    }
    if (source.metaInfo.eMetaType == OMSYMAPI_META_HEAD && !SameMeta(source.metaInfo, candidate.metaInfo)) {
        Log(0, szTag, "Meta config mismatch between [%s] and [%s]", szSource, szCandidate);
        return false;
    }
    if (tech.bBCVStateTest) {
        // Three states leave a candidate usable: INVALID, NEVER_ESTABLISHED and SPLIT_NO_INC. One
        // pairing in any other state is enough to refuse it, and an empty list passes.
        for (OMSYMAPIBCVState eState : candidate.spouseDeviceStatesBCV) {
            if (eState != OMSYMAPI_BCVSTATE_INVALID && eState != OMSYMAPI_BCVSTATE_NEVER_ESTABLISHED &&
                eState != OMSYMAPI_BCVSTATE_SPLIT_NO_INC) {
                Log(0, szTag, "BCV status of [%s] is [%d], this cannot be used for %s", szCandidate,
                    static_cast<int>(eState), tech.szWord);
                return false;
            }
        }
    }
    // Stricter than the mirror test and applied to every technology: any state but NA refuses the
    // candidate.
    for (OMSYMAPISnapState eState : candidate.spouseDeviceStatesSnap) {
        if (eState != OMSYMAPI_SNAPSTATE_NA) {
            Log(0, szTag, "Snap status of [%s] is [%d], this cannot be used for %s", szCandidate,
                static_cast<int>(eState), tech.szSnapWord);
            return false;
        }
    }
    // Still needed after the state loops, since they don't look at direction. A candidate whose
    // mirror pairing is SPLIT_NO_INC passes them, yet is refused here if it is the source of that
    // pairing.
    if (IsSourceOfASession(candidate)) {
        Log(0, szTag, "Device [%s] is the source of a copy session, this cannot be used for %s", szCandidate,
            tech.szWord);
        return false;
    }
    const std::string& sGroup = candidate.sGroupName;
    // An ungrouped device gets past this point in one case: ungrouped targets are allowed and
    // neither the source's group nor another group is demanded.
    if ((cfg.bPickTargetsFromSourceDG || cfg.bPickTargetsFromOtherDG || !cfg.bPickTargetsUngrouped) &&
        sGroup.empty()) {
        Log(0, szTag, "Cannot use ungrouped device [%s] as %s target", szCandidate, tech.szUngroupedWord);
        return false;
    }
    if (cfg.bPickTargetsFromSourceDG) {
        if (sGroup.empty() || sGroup != source.sGroupName) {
            Log(0, szTag, "%s [%s] does not belong to device group of source device [%s]", tech.szGroupPrefix,
                szCandidate, source.sGroupName.c_str());
            return false;
        }
    } else if (cfg.bPickTargetsUngrouped && !cfg.bPickTargetsFromOtherDG) {
        // The configured group is allowed beside the ungrouped devices. With G1 configured, a
        // candidate without a group or in G1 passes, and one in G2 is refused.
        if (!sGroup.empty() && sGroup != cfg.sDeviceGroupName) {
            Log(0, szTag, tech.szOrphanLine, szCandidate, sGroup.c_str());
            return false;
        }
    } else if (sGroup != cfg.sDeviceGroupName) {
        Log(0, szTag, "%s [%s] does not belong to device group [%s]", tech.szGroupPrefix, szCandidate,
            cfg.sDeviceGroupName.c_str());
        return false;
    }
    // A standard device could be holding production data, so it needs a sign that it is meant as a
    // target: the logical type TGT or RTGT, or else the setting that takes targets from another
    // group. By now that setting has normally tied the candidate to a group.
    if (bStandard) {
        const std::int32_t nKind = static_cast<std::int32_t>(candidate.eLogicalDevType);
        if (nKind == SYMAPI_LDEV_TGT || nKind == SYMAPI_LDEV_RTGT) {
            Log(0, szTag, "Device [%s] is configured as [%s]", szCandidate, nKind == SYMAPI_LDEV_TGT ? "TGT" : "RTGT");
        } else if (!cfg.bPickTargetsFromOtherDG) {
            Log(0, szTag, "STD device [%s] may be in use as a source device", szCandidate);
            return false;
        }
    }
    // As in the spouse walk, a failed query counts as masked. Here the test does not depend on
    // bDisableConfigChange, so a free candidate has to be unmasked in every case.
    bool bMasked = true;
    if (IsDeviceMasked(szCandidate, bMasked) != OMSYMAPI_SUCCESS || bMasked) {
        Log(1, szTag, "Cannot use masked device [%s]", szCandidate);
        return false;
    }
    return true;
}
