// readSnapConfigs: the per-snapshot snap-engine settings of a descriptor
// ("SMCONFIG_NAME_..."), turned into the snap configuration.
#include "OMSYMAPIUtils.h"

#include "OMSYMAPILog.h"

#include "host/SnapInfo.h"
#include "records/OMSYMAPIRecords.h"

#include <cstring>

namespace {

const char kTag[] = "OMSYMAPIUtils::readSnapConfigs";
const int kSMISPort = 5988;
const int kSMISSecurePort = 5989;

// An integer setting; -1 when the host has none. Every value but 0 is logged.
int readInt(OMSO::SnapInfo* pSnapInfo, const char* szName) {
    int nValue = -1;
    pSnapInfo->getSnapConfigInt(szName, &nValue);
    if (nValue != 0) {
        pSnapInfo->log(0, kTag, "OMSYMAPIUtils::readSnapConfigOptions Read snap config [%s = %d]",
                       szName, nValue);
    }
    return nValue;
}

// A text setting of at most 1023 characters; empty when the host has none.
std::string readText(OMSO::SnapInfo* pSnapInfo, const char* szName) {
    char szBuf[1024];
    std::memset(szBuf, 0, sizeof(szBuf));
    int nLength = static_cast<int>(sizeof(szBuf)) - 1;
    pSnapInfo->getSnapConfigString(szName, szBuf, &nLength);
    szBuf[sizeof(szBuf) - 1] = '\0';
    if (szBuf[0] != '\0') {
        pSnapInfo->log(0, kTag, "OMSYMAPIUtils::readSnapConfigOptions Read snap config [%s = '%s']",
                       szName, szBuf);
    }
    return szBuf;
}

// A restriction list. False when the text is not empty but yields no item.
bool readList(OMSO::SnapInfo* pSnapInfo, const char* szName, const char* szLabel,
              std::vector<std::string>& vList) {
    const std::string sText = readText(pSnapInfo, szName);
    if (TokenizeCSVString(sText, &vList)) {
        return true;
    }
    OMSYMAPIDebugLog(kTag, -1, "Failed to parse snap config %s [%s]", szLabel, sText.c_str());
    pSnapInfo->log(2, kTag, "Failed to parse snap config %s [%s]", szLabel, sText.c_str());
    vList.clear();
    return false;
}

}  // namespace

bool readSnapConfigs(OMSO::SnapInfo* pSnapInfo, _OMSYMAPISnapConfig& config) {
    // The defaults of settings the descriptor does not have, applied first so
    // that they hold even without a descriptor: targets stay in the groups
    // they are in, and the SMI-S provider listens on its standard port.
    config.bPickTargetsFromOtherDG = true;
    config.uiSMISPort = kSMISPort;
    if (pSnapInfo == nullptr) {
        OMSYMAPIDebugLog(kTag, -1, "No snapshot descriptor: snap config defaults used");
        return true;
    }

    config.sDeviceGroupName = readText(pSnapInfo, "SMCONFIG_NAME_HOST_DEVICE_GROUP");
    config.bPickTargetsUngrouped = readInt(pSnapInfo, "SMCONFIG_NAME_USE_UNGROUPED_DEVICES") == 1;
    config.bPickTargetsFromSourceDG =
        readInt(pSnapInfo, "SMCONFIG_NAME_USE_SOURCE_HOST_DEVICE_GROUP") == 1;
    // Targets stay where they are unless devices are to be moved into the group.
    config.bPickTargetsFromOtherDG =
        readInt(pSnapInfo, "SMCONFIG_NAME_MOVE_DEVICES_TO_HOST_DEVICE_GROUP") != 1;
    config.bSmartClone = readInt(pSnapInfo, "SMCONFIG_NAME_USE_SMART_CLONE_SYMM") == 1;
    config.bSmartRevert = readInt(pSnapInfo, "SMCONFIG_NAME_USE_SMART_REVERT") == 1;
    config.bConsistentActivate =
        readInt(pSnapInfo, "SMCONFIG_NAME_USE_ENGINUITY_CONSISTENCY_ASSIST") == 1;
    config.sSaveDevicePool = readText(pSnapInfo, "SMCONFIG_NAME_SAVE_DEVICE_POOL");
    config.bDisableConfigChange =
        readInt(pSnapInfo, "SMCONFIG_NAME_DISABLE_CONFIG_CHANGE_MAP_UNMAP") == 1;
    config.bSkipUnmapDuringUnmount =
        readInt(pSnapInfo, "SMCONFIG_NAME_DO_NOT_UNMAP_DURING_UNMOUNT") == 1;
    // A restriction that yields no item is an error, as the host value is: an
    // empty list would allow every WWPN or view.
    bool bListsRead = readList(pSnapInfo, "SMCONFIG_NAME_WWPNS_TO_USE", "AllowWWPNs", config.vAllowWWPNs);
    bListsRead = readList(pSnapInfo, "SMCONFIG_NAME_MASKING_VIEWS_TO_USE", "AllowMaskingViews",
                          config.vAllowMaskingViews) &&
                 bListsRead;
    config.sSymmRemoteMA = readText(pSnapInfo, "SMCONFIG_NAME_REMOTE_SNAP_MA");
    config.bUseSSL = readInt(pSnapInfo, "SMCONFIG_NAME_USE_SECURE_CONNECTION_TO_SMIS_SERVER") == 1;
    const int nPort = readInt(pSnapInfo, "SMCONFIG_NAME_SMIS_SERVER_PORT");
    if (nPort > 0) {
        config.uiSMISPort = static_cast<unsigned int>(nPort);
    } else {
        config.uiSMISPort = config.bUseSSL ? kSMISSecurePort : kSMISPort;
    }
    return bListsRead;
}
