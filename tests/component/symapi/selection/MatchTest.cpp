// The matchers on their own: one free candidate (the thin device 00500 of the
// configured group, its properties read from the array and then changed)
// against the source 00100.
#include <functional>

#include "SelectionFixture.h"

namespace accesstest {
namespace {

// Each case reads fresh properties for source and candidate, changes just the fields it is about,
// and passes both to one matcher. The verdict then depends on that change, the mode and the
// allowed-type lists.
TEST_F(SelectionTest, MatchersWeighConfigurationKindSizeLayoutAndGroup) {
    struct Case {
        const char* what;
        int tech;
        Mode mode;
        // Receives all three by reference and may change the source and the configuration as well
        // as the candidate.
        std::function<void(_OMSYMAPIDevInfo& source, _OMSYMAPIDevInfo& candidate, _OMSYMAPISnapConfig& cfg)> edit;
        bool accepted;
        // May be null, in which case only the verdict is checked.
        const char* line;
    };
    const auto tgt = [](_OMSYMAPIDevInfo&, _OMSYMAPIDevInfo& c, _OMSYMAPISnapConfig&) {
        c.eLogicalDevType = SYMAPI_LDEV_TGT;
    };
    // The two STD cases make the same edit and differ only in mode: Managing refuses the device as
    // a possible source, Default accepts it.
    const std::vector<Case> cases = {
        {"clone: thin device found as TGT", kClone, Mode::Managing, tgt, true, "Device [00500] is configured as [TGT]"},
        {"clone: thin device found as STD", kClone, Mode::Managing,
         [](_OMSYMAPIDevInfo&, _OMSYMAPIDevInfo& c, _OMSYMAPISnapConfig&) { c.eLogicalDevType = SYMAPI_LDEV_STD; },
         false, "STD device [00500] may be in use as a source device"},
        {"clone: found as STD where the group holds targets only", kClone, Mode::Default,
         [](_OMSYMAPIDevInfo&, _OMSYMAPIDevInfo& c, _OMSYMAPISnapConfig&) { c.eLogicalDevType = SYMAPI_LDEV_STD; },
         true, nullptr},
        {"clone: unknown configuration", kClone, Mode::Managing,
         [](_OMSYMAPIDevInfo&, _OMSYMAPIDevInfo& c, _OMSYMAPISnapConfig&) {
             // Set to TGT so that the STD refusal does not come first and the unknown
             // configuration decides the result.
             c.eLogicalDevType = SYMAPI_LDEV_TGT;
             c.eDevConfig = OMSYMAPI_DEVCFG_UNKNOWN;
         },
         false, "Device configuration mismatch between [00100] and [00500]"},
        {"clone: unknown configuration in the allowed-type list", kClone, Mode::Managing,
         [](_OMSYMAPIDevInfo&, _OMSYMAPIDevInfo& c, _OMSYMAPISnapConfig& cfg) {
             c.eLogicalDevType = SYMAPI_LDEV_TGT;
             c.eDevConfig = OMSYMAPI_DEVCFG_UNKNOWN;
             // With the same candidate as in the case before, this entry alone turns the refusal
             // into acceptance. An unknown configuration is allowed through the unmapped value,
             // and the log line gives the type as 16777215.
             cfg.m_vAllowCloneTargetDeviceType = {static_cast<symapi_dev_config>(OMSYMAPI_UNMAPPED_VALUE)};
         },
         true, "Checking device [00500] of new device type [16777215]"},
        {"snap: configuration 22 is no VDEV", kSnap, Mode::Managing,
         [](_OMSYMAPIDevInfo&, _OMSYMAPIDevInfo& c, _OMSYMAPISnapConfig&) {
             c.eDevConfig = static_cast<OMSYMAPIDeviceConfig>(22);
         },
         false, "Device configuration [00500] is not of type VDEV"},
        {"snap: configuration 22 allowed", kSnap, Mode::Managing,
         [](_OMSYMAPIDevInfo&, _OMSYMAPIDevInfo& c, _OMSYMAPISnapConfig& cfg) {
             c.eDevConfig = static_cast<OMSYMAPIDeviceConfig>(22);
             // The allowed-type list overrides the demand for a VDEV: configuration 22 is refused
             // without this entry and accepted with it.
             cfg.m_vAllowSnapTargetDeviceType = {static_cast<symapi_dev_config>(22)};
         },
         true, nullptr},
        {"mirror: 2000 cylinders for a source of 2001", kMirror, Mode::Managing,
         [](_OMSYMAPIDevInfo& s, _OMSYMAPIDevInfo& c, _OMSYMAPISnapConfig&) {
             c.eDevConfig = OMSYMAPI_DEVCFG_BCV;
             // One cylinder short is enough to refuse; there is no tolerance for a smaller target.
             c.uiCylCount = 2000;
             s.uiCylCount = 2001;
         },
         false, "Cylinder count mismatch between [00100] and [00500]"},
        {"VP snap: a meta-member source is matched without meta fields", kVPSnap, Mode::Managing,
         [](_OMSYMAPIDevInfo& s, _OMSYMAPIDevInfo& c, _OMSYMAPISnapConfig&) {
             c.eLogicalDevType = SYMAPI_LDEV_TGT;
             // Only the source gets meta fields. The candidate keeps its own, and the difference
             // does not prevent the match.
             s.metaInfo.eMetaType = OMSYMAPI_META_MEMBER;
             s.metaInfo.uiNumMetaMembers = 4;
         },
         true, nullptr},
        {"VP snap: BCV pairing in use", kVPSnap, Mode::Managing,
         [](_OMSYMAPIDevInfo&, _OMSYMAPIDevInfo& c, _OMSYMAPISnapConfig&) {
             c.eLogicalDevType = SYMAPI_LDEV_TGT;
             // One unsuitable state in the list is enough to refuse the device, and the log line
             // names a single state, 3.
             c.spouseDeviceStatesBCV = {OMSYMAPI_BCVSTATE_SPLIT_NO_INC, OMSYMAPI_BCVSTATE_SYNC};
         },
         false, "BCV status of [00500] is [3], this cannot be used for VP Snap"},
        {"ungrouped mode: another group", kClone, Mode::Ungrouped,
         [](_OMSYMAPIDevInfo&, _OMSYMAPIDevInfo& c, _OMSYMAPISnapConfig&) {
             c.eLogicalDevType = SYMAPI_LDEV_TGT;
             // Only the group name separates this case from the next one, where the candidate
             // stays in the configured group and is accepted in the same mode.
             c.sGroupName = "ForeignDG";
         },
         false, "Clone device [00500] is member of device group [ForeignDG], only selecting orphan"},
        {"ungrouped mode: the configured group", kClone, Mode::Ungrouped, tgt, true, nullptr},
    };
    Seed(Scenario());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Init comes first because the mode is chosen there and the edit below changes the
        // configuration of the resulting m_pApi.
        Init(c.mode);
        // Declared inside the loop so that one case's edits do not reach the next.
        _OMSYMAPIDevInfo source;
        _OMSYMAPIDevInfo candidate;
        ASSERT_EQ(0, m_pApi->GetDevPropsFromDevName("00100", source, false));
        ASSERT_EQ(0, m_pApi->GetDevPropsFromDevName("00500", candidate, false));
        // Has to follow both reads, which would otherwise overwrite the edited fields, and precede
        // the matcher.
        c.edit(source, candidate, m_pApi->m_snapConfig);
        bool bAccepted = false;
        switch (c.tech) {
            case kMirror: bAccepted = m_pApi->MatchTargetBCV(source, candidate); break;
            case kSnap: bAccepted = m_pApi->MatchTargetSnap(source, candidate); break;
            case kClone: bAccepted = m_pApi->MatchTargetClone(source, candidate); break;
            // Serves kVPSnap, and a technology added to the table without its own case label would
            // also end up here.
            default: bAccepted = m_pApi->MatchTargetVPSnap(source, candidate); break;
        }
        EXPECT_EQ(c.accepted, bAccepted) << AllLines(*m_pLog);
        if (c.line != nullptr) { EXPECT_TRUE(m_pLog->contains(c.line)) << AllLines(*m_pLog); }
    }
}

}  // namespace
}  // namespace accesstest
