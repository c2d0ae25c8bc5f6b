// OMSYMAPI configuration: the snap configuration and engine context filled
// from the descriptor's snap-engine settings and then from the host-agent
// values of "~Hostmod", which override where they exist; and the allow-list
// checks of host presentation.
#include "OMSYMAPI.h"

#include "OMSYMAPIUtils.h"

#include "host/LuUtils.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <vector>

namespace {

// Fills the snap configuration and the engine context, then answers whether a WWPN or masking view
// may be used. UpdateConfig runs ReadSnapConfigs first and ReadRegistryKeys second; the order
// matters because both write m_snapConfig and the later value wins. If the first step fails, the
// host values are not read. IsAllowedWWPN and IsAllowedMaskingView work from the lists these steps
// leave in m_snapConfig, where an empty list allows everything.
const char kDefaultDeviceGroup[] = "OM_Protection_Group";

// A device-type token as a decimal integer: optional blanks, optional sign,
// digits, optional blanks, and nothing else, within the range of int.
bool parseDeviceType(const std::string& sToken, int& nValue) {
    const char* p = sToken.c_str();
    while (std::isblank(static_cast<unsigned char>(*p))) ++p;
    const char* pDigits = (*p == '+' || *p == '-') ? p + 1 : p;
    // Without this test a token with no digits could pass as 0: for an empty token strtol converts
    // nothing and stops at the terminating zero, which also satisfies the end check. A sign
    // followed by a blank, as in "+ 5", is refused here too.
    if (!std::isdigit(static_cast<unsigned char>(*pDigits))) return false;
    char* pEnd = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a leftover ERANGE would
    // refuse a good number.
    errno = 0;
    const long lValue = std::strtol(p, &pEnd, 10);
    // Where long has 64 bits, 3000000000 converts without ERANGE and the INT_MAX comparison
    // catches it; where long has 32 bits, ERANGE does.
    if (errno == ERANGE || lValue < INT_MIN || lValue > INT_MAX) return false;
    while (std::isblank(static_cast<unsigned char>(*pEnd))) ++pEnd;
    if (*pEnd != '\0') return false;
    // Written on success alone, so a refused token leaves the caller's value untouched. " 12 "
    // gives 12, while "12x" stops at the x and is refused.
    nValue = static_cast<int>(lValue);
    return true;
}

}  // namespace

int OMSYMAPI::UpdateConfig(OMSO::SnapInfo* pSnapInfo, std::string& sSMISHost,
                           std::string& sSMISUser, std::string& sSMISPwd) {
    static const char kTag[] = "OMSYMAPI::UpdateConfig";
    if (ReadSnapConfigs(pSnapInfo, sSMISHost, sSMISUser, sSMISPwd) != 0) {
        Log(2, kTag, "Failed to read one or more snap config values");
        return 1;
    }
    if (ReadRegistryKeys() != 0) {
        Log(2, kTag, "Failed to read one or more registry key values");
        return 1;
    }
    return 0;
}

int OMSYMAPI::ReadSnapConfigs(OMSO::SnapInfo* pSnapInfo, std::string& sSMISHost,
                              std::string& sSMISUser, std::string& sSMISPwd) {
    static const char kTag[] = "OMSYMAPI::ReadSnapConfigs";
    m_snapConfig.initialize();
    // A restriction list that yields no item fails the read once the rest of
    // the configuration is complete, as the same text as a host value does.
    const bool bRead = readSnapConfigs(pSnapInfo, m_snapConfig);

    if (m_snapConfig.sDeviceGroupName.empty()) {
        m_snapConfig.sDeviceGroupName = kDefaultDeviceGroup;
        Log(1, kTag, "Using default Device Group [%s] for snap operations",
            m_snapConfig.sDeviceGroupName.c_str());
    } else {
        Log(1, kTag, "Using specified Device Group [%s] for snap operations",
            m_snapConfig.sDeviceGroupName.c_str());
    }
    if (!m_snapConfig.bPickTargetsUngrouped) {
        Log(1, kTag, "Target device selection will be limited to Device Group [%s]",
            m_snapConfig.sDeviceGroupName.c_str());
    } else {
        Log(1, kTag, "Ungrouped devices may be picked as snap/clone targets");
    }
    // Applied after the descriptor's settings so that they cannot undo it. ReadRegistryKeys runs
    // later and can still replace the flag through nDisableUseOfDG.
    if (m_context.bPreventDGChanges) {
        m_snapConfig.bPickTargetsFromOtherDG = true;
        Log(1, kTag, "Device group changes are prevented");
    }
    m_context.sSMISHost = sSMISHost;
    m_context.sSMISUser = sSMISUser;
    m_context.sSMISPwd = sSMISPwd;
    // Port and SSL flag come from m_snapConfig, so these copies must follow the read.
    // ReadRegistryKeys changes neither field, which keeps context and configuration in step.
    m_context.uiSMISPort = m_snapConfig.uiSMISPort;
    m_context.bUseSSL = m_snapConfig.bUseSSL;
    return bRead ? 0 : 1;
}

int OMSYMAPI::ReadRegistryKeys() {
    static const char kTag[] = "OMSYMAPI::ReadRegistryKeys";

    // Integer switches: an existing value sets its target to (value is 1).
    bool bDisableAutoProvisioning = false;
    // Pairs a host value's name with the flag it sets. The two are not spelled alike throughout:
    // nDisableDGChange, for example, drives bPickTargetsFromSourceDG. A new switch needs just a
    // row here.
    const struct {
        const char* szName;
        bool* pbTarget;
    } kSwitches[] = {
        {"nDisableConfigChange", &m_snapConfig.bDisableConfigChange},
        {"nDisableDGChange", &m_snapConfig.bPickTargetsFromSourceDG},
        {"nDisableUseOfDG", &m_snapConfig.bPickTargetsFromOtherDG},
        {"bSkipUnmapDevice", &m_snapConfig.bSkipUnmapDuringUnmount},
        {"bConsistentActivate", &m_snapConfig.bConsistentActivate},
        {"bSymmSmartClone", &m_snapConfig.bSmartClone},
        {"bSymmSmartRevert", &m_snapConfig.bSmartRevert},
        {"bSymmVerboseLogging", &m_snapConfig.bVerboseLogging},
        {"bSymmDBParallelAccess", &m_snapConfig.bParallelAccessToDB},
        {"bSymmForceCheckpointInSnapPhase", &m_context.bForceCheckpointInSnapPhase},
        {"bSymmDisableAutoProvisioning", &bDisableAutoProvisioning},
    };
    for (const auto& sw : kSwitches) {
        int nValue = -1;
        // A missing value leaves the flag as it stood. An existing 0 or 2 sets it to false, so a
        // host value can also turn off what the descriptor turned on.
        if (GetRegInt(nullptr, sw.szName, &nValue)) *sw.pbTarget = (nValue == 1);
    }
    // This works in one direction: a value of 1 turns auto-provisioning off, while 0 or a missing
    // value leaves m_bAutoProvisioning alone.
    if (bDisableAutoProvisioning) {
        m_bAutoProvisioning = false;
        Log(0, kTag, "AutoProvisioning disabled");
    }

    std::string sValue;
    if (GetRegStr(nullptr, "sSaveDevicePool", sValue)) m_snapConfig.sSaveDevicePool = sValue;

    const struct {
        const char* szName;
        std::vector<std::string>* pList;
    } kLists[] = {
        {"sSymmAllowWWPNs", &m_snapConfig.vAllowWWPNs},
        {"sSymmAllowMaskingViews", &m_snapConfig.vAllowMaskingViews},
    };
    for (const auto& list : kLists) {
        sValue.clear();
        if (!GetRegStr(nullptr, list.szName, sValue)) continue;
        // A list that cannot be parsed ends the whole read, so the device-type lists below are
        // then not taken from the host.
        if (!TokenizeCSVString(sValue, list.pList)) {
            Log(2, kTag, "Failed to parse registry key value [%s]", sValue.c_str());
            return 1;
        }
    }

    using DevTypeList = decltype(m_snapConfig.m_vAllowBCVTargetDeviceType);
    const struct {
        const char* szName;
        DevTypeList* pList;
    } kDevTypes[] = {
        {"sAllowBCVTargetDeviceType", &m_snapConfig.m_vAllowBCVTargetDeviceType},
        {"sAllowSnapTargetDeviceType", &m_snapConfig.m_vAllowSnapTargetDeviceType},
        {"sAllowCloneTargetDeviceType", &m_snapConfig.m_vAllowCloneTargetDeviceType},
        {"sAllowVPSnapTargetDeviceType", &m_snapConfig.m_vAllowVPSnapTargetDeviceType},
    };
    for (const auto& devTypes : kDevTypes) {
        sValue.clear();
        if (!GetRegStr(nullptr, devTypes.szName, sValue)) continue;
        std::vector<std::string> vTokens;
        CLuString(sValue).Tokenize(vTokens, '"', '"', '\\', ',', false);
        // An existing host value replaces the earlier list instead of adding to it. If all its
        // tokens are refused, the list stays empty. With "12,x,5" the list becomes 12 and 5, the x
        // is logged, and the closing line shows "12, 5, ".
        devTypes.pList->clear();
        std::string sFound;
        for (const std::string& sToken : vTokens) {
            // A token that is not a number is refused: taking it as
            // configuration 0 would widen the devices accepted as targets.
            int nType = 0;
            if (!parseDeviceType(sToken, nType)) {
                Log(2, kTag, "Error parsing value of registry key [Hostmod/%s]", devTypes.szName);
                continue;
            }
            try {
                devTypes.pList->push_back(static_cast<DevTypeList::value_type>(nType));
                sFound += std::to_string(nType) + ", ";
            } catch (const std::exception&) {
                Log(2, kTag, "Error parsing value of registry key [Hostmod/%s]", devTypes.szName);
            }
        }
        Log(1, kTag, "New device types found [%s]", sFound.c_str());
    }
    return 0;
}

bool OMSYMAPI::IsAllowedWWPN(const std::string& sWWPN) {
    static const char kTag[] = "OMSYMAPI::IsAllowedWWPN";
    // No list means no restriction, and this case returns without a log line.
    if (m_snapConfig.vAllowWWPNs.empty()) return true;
    for (const std::string& sAllowed : m_snapConfig.vAllowWWPNs) {
        // compareWWNs decides the match here, whereas masking view names below must be equal
        // character for character, including case.
        if (compareWWNs(sAllowed, sWWPN)) {
            Log(0, kTag, "WWPN [%s] found in AllowWWPN list", sWWPN.c_str());
            return true;
        }
    }
    Log(0, kTag, "WWPN [%s] not found in AllowWWPN list", sWWPN.c_str());
    return false;
}

bool OMSYMAPI::IsAllowedMaskingView(const std::string& sMaskingView) {
    static const char kTag[] = "OMSYMAPI::IsAllowedMaskingView";
    if (m_snapConfig.vAllowMaskingViews.empty()) return true;
    for (const std::string& sAllowed : m_snapConfig.vAllowMaskingViews) {
        if (sAllowed == sMaskingView) {
            Log(0, kTag, "Masking View [%s] found in AllowMaskingViews list", sMaskingView.c_str());
            return true;
        }
    }
    Log(0, kTag, "Masking View [%s] not found in AllowMaskingViews list", sMaskingView.c_str());
    return false;
}
