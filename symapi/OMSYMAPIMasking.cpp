// OMSYMAPI: DMX device masking. A grant or removal of one initiator's access
// to one device on one director port runs in a masking session of its own and
// is made effective by a refresh of the array; and the HBAs of this host that
// can see a device.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "OMSYMAPI.h"
#include "OMSYMAPIFunctions.h"
#include "OMSYMAPISessionController.h"
#include "OMSYMAPIUtils.h"

namespace {

const char* const kStartTag = "OMSYMAPI::StartMaskSession";
const char* const kEndTag = "OMSYMAPI::EndMaskSession";
const char* const kModifyTag = "OMSYMAPI::ModifyMask";
const char* const kMaskedHBAsTag = "OMSYMAPI::GetHostHBAsMaskedToDevice";

// The leading decimal digits of a microcode version text ("5876.229.145"
// gives 5876); 0 without any. Saturates instead of overflowing.
long MicrocodeNumber(const std::string& sVersion) {
    long value = 0;
    for (char c : sVersion) {
        // The cast is needed because isdigit is undefined for negative values, which a plain char
        // above 127 can have. For "5876.229.145" the value grows 5, 58, 587, 5876 and the loop
        // ends at the dot.
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        // The test runs before the multiplication, so the largest possible result is 100000000 *
        // 10 + 9 = 1000000009, which fits even a 32-bit long. Further digits are ignored.
        if (value > 100000000L) break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Keeps the order of first appearance and also compares with entries the caller put in the list.
// The comparison is exact, so two spellings of one WWN that differ in case count as two entries.
void AppendUnique(std::vector<std::string>& list, const std::string& s) {
    if (std::find(list.begin(), list.end(), s) == list.end()) {
        list.push_back(s);
    }
}

}  // namespace

// Shared gate for the methods that take a device name as text and pass its number to the library.
// szWhat completes the log sentence, as in "device cannot be masked", so it must be a past
// participle. The number may be used only when true is returned.
bool OMSYMAPI::ReadDevNumber(const char* szTag, const std::string& sDevName, const char* szWhat,
                             std::uint32_t& uiNumber) const {
    if (DevNameToNumber(sDevName, uiNumber)) return true;
    Log(2, szTag, "Device name [%.64s] is not 1 to %zu hexadecimal digits, device cannot be %s", sDevName.c_str(),
        kMaxDevNameDigits, szWhat);
    return false;
}

// Opens a masking session on the array and hands its id back through nSessionId, which is
// meaningful only on success. Each successful start needs a matching EndMaskSession, as ModifyMask
// does.
OMSYMAPIERROR OMSYMAPI::StartMaskSession(int& nSessionId) {
    // ModifyMask already holds a write guard on this object when it calls here, so the session
    // controller has to allow nesting.
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kStartTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    // With SRDF in use the masking session belongs to the remote array. The later calls carry only
    // the session id and no array ID, so the choice of array is made here.
    const std::string& sArrayId = m_context.bUseSRDF ? m_context.sRemoteSymmId : m_context.sSymmId;
    LogSymapiStart(kStartTag, "SymDevMaskSessionStart");
    const int nCode =
        m_pFunctionSet->SymDevMaskSessionStart(GetSessionHandle(), sArrayId.c_str(), 0, 0, &nSessionId, nullptr);
    // Stored on success too, which overwrites the code of any earlier call. ModifyMask relies on
    // knowing this when it ends its session.
    m_nSymAPIErrCode = nCode;
    LogSymapiEnd(kStartTag, "SymDevMaskSessionStart");
    if (nCode != 0) {
        LogSymapiFailure(kStartTag, "SymDevMaskSessionStart", nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    Log(1, kStartTag, "Started Masking session [%d]", nSessionId);
    return OMSYMAPI_SUCCESS;
}

// Closes the session opened by StartMaskSession. A successful end stores 0 in m_nSymAPIErrCode, so
// a caller that wants to report an earlier failure has to save that code first.
OMSYMAPIERROR OMSYMAPI::EndMaskSession(int nSessionId) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kEndTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    LogSymapiStart(kEndTag, "SymDevMaskSessionEnd");
    const int nCode = m_pFunctionSet->SymDevMaskSessionEnd(GetSessionHandle(), nSessionId, 0, 0, nullptr);
    m_nSymAPIErrCode = nCode;
    LogSymapiEnd(kEndTag, "SymDevMaskSessionEnd");
    if (nCode != 0) {
        LogSymapiFailure(kEndTag, "SymDevMaskSessionEnd", nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    Log(1, kEndTag, "Terminated Masking session [%d]", nSessionId);
    return OMSYMAPI_SUCCESS;
}

// Adds or removes one initiator's access in a fixed order: validate the names, start a masking
// session, change the access, refresh the array if the change was accepted, end the session. Once
// the session is started, failures are collected in eResult instead of being returned at once, so
// that the end call is reached.
OMSYMAPIERROR OMSYMAPI::ModifyMask(_OMSYMAPIModifyMaskInfo maskInfo, bool bRemove) {
    // Both names are read before anything reaches the array: a text that is
    // not a device or a WWN would otherwise change another device's or
    // another initiator's access.
    std::uint32_t uiDevNum = 0;
    if (!ReadDevNumber(kModifyTag, maskInfo.sDevName, bRemove ? "unmasked" : "masked", uiDevNum)) {
        return OMSYMAPI_FAILURE;
    }
    if (!IsWWNText(maskInfo.sHBAWWN)) {
        Log(2, kModifyTag, "HBA WWN [%.64s] is not 16 hexadecimal digits, device [%s] cannot be %s",
            maskInfo.sHBAWWN.c_str(), maskInfo.sDevName.c_str(), bRemove ? "unmasked" : "masked");
        return OMSYMAPI_FAILURE;
    }
    // Held for the whole sequence, so the SYMAPI session stays open between starting the masking
    // session and ending it.
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kModifyTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    Log(1, kModifyTag, "%s HBA [%s] with device [%s]", bRemove ? "Unmasking" : "Masking", maskInfo.sHBAWWN.c_str(),
        maskInfo.sDevName.c_str());

    int nSessionId = 0;
    const OMSYMAPIERROR eStart = StartMaskSession(nSessionId);
    if (eStart != OMSYMAPI_SUCCESS) {
        Log(2, kModifyTag, "Failed to start masking session");
        // No masking session exists at this point, so there is nothing to end and returning
        // directly is right.
        return eStart;
    }

    symapi_initiator_t initiator;
    // Zeroed first, so the fields that are not filled in have a defined value when the library
    // reads them.
    std::memset(&initiator, 0, sizeof(initiator));
    initiator.version = SYMAPI_REC_VERSION_66;
    const std::string sWWNBytes = StringToWWN(maskInfo.sHBAWWN);
    // The smaller of the two sizes bounds the copy: a longer text result cannot run past
    // initiator.wwn, and a shorter one leaves the remaining bytes zero.
    std::memcpy(initiator.wwn, sWWNBytes.data(), std::min(sWWNBytes.size(), sizeof(initiator.wwn)));
    symapi_dev_entry_t device;
    std::memset(&device, 0, sizeof(device));
    device.dev_num = uiDevNum;
    device.count = 1;

    OMSYMAPIERROR eResult = OMSYMAPI_SUCCESS;
    // Becomes true only when the add or remove call returns 0, and it decides whether the refresh
    // runs. A rejected change leaves nothing to make effective.
    bool bChanged = false;
    if (bRemove) {
        LogSymapiStart(kModifyTag, "SymDevMaskAccessRemove");
        // Removal needs neither the microcode version nor a flag, so it skips the GetSymmInfo
        // lookup and cannot fail because of it.
        const int nCode = m_pFunctionSet->SymDevMaskAccessRemove(GetSessionHandle(), nSessionId, 1, &initiator,
                                                                 maskInfo.uiDirNo, maskInfo.uiPortNo, 0, 1, &device,
                                                                 nullptr);
        m_nSymAPIErrCode = nCode;
        LogSymapiEnd(kModifyTag, "SymDevMaskAccessRemove");
        if (nCode != 0) {
            LogSymapiFailure(kModifyTag, "SymDevMaskAccessRemove", nCode);
            eResult = OMSYMAPI_SYMAPI_FAILURE;
        } else {
            bChanged = true;
        }
    } else {
        _OMSYMAPISymmInfo symmInfo;
        // Read before the add, because the microcode level decides the flag passed with it. If it
        // cannot be read, no access is added, but the session is still ended below.
        const OMSYMAPIERROR eInfo = GetSymmInfo(symmInfo);
        if (eInfo != OMSYMAPI_SUCCESS) {
            Log(2, kModifyTag, "Failed to get Symmetrix microcode version information");
            eResult = eInfo;
        } else {
            std::uint32_t uiFlags = 0;
            // Only the digits before the first dot are compared, so "5876.229.145" counts as 5876.
            // A version text that does not start with a digit counts as 0.
            if (MicrocodeNumber(symmInfo.sMicrocodeVersion) > SYMAPI_DYNAMIC_LUN_MIN_MICROCODE) {
                Log(1, kModifyTag, "This Symmetrix sypports dynamic lun addressing, so assigning lun during masking");
                uiFlags = SYMAPI_DEVMASK_FLAG_DYNAMIC_LUN;
            }
            LogSymapiStart(kModifyTag, "SymDevMaskAccessAdd");
            const int nCode = m_pFunctionSet->SymDevMaskAccessAdd(GetSessionHandle(), nSessionId, 1, &initiator,
                                                                  maskInfo.uiDirNo, maskInfo.uiPortNo, uiFlags, 1,
                                                                  &device, nullptr);
            m_nSymAPIErrCode = nCode;
            LogSymapiEnd(kModifyTag, "SymDevMaskAccessAdd");
            if (nCode != 0) {
                LogSymapiFailure(kModifyTag, "SymDevMaskAccessAdd", nCode);
                eResult = OMSYMAPI_SYMAPI_FAILURE;
            } else {
                bChanged = true;
            }
        }
    }

    if (bChanged) {
        Log(1, kModifyTag, "Refresh Symmetrix with masking changes");
        LogSymapiStart(kModifyTag, "SymDevMaskControl");
        // The refresh must come after the change and before the session ends, since it takes the
        // session id. If it fails, the method reports failure although the add or remove call
        // itself was accepted.
        const int nCode = m_pFunctionSet->SymDevMaskControl(GetSessionHandle(), nSessionId, 0, 1, 0, 0);
        m_nSymAPIErrCode = nCode;
        LogSymapiEnd(kModifyTag, "SymDevMaskControl");
        if (nCode != 0) {
            LogSymapiFailure(kModifyTag, "SymDevMaskControl", nCode);
            eResult = OMSYMAPI_SYMAPI_FAILURE;
        } else {
            Log(1, kModifyTag, "Successfully refreshed Symmetrix with masking changes");
        }
    }

    // Ending the session must not hide the code of a call that failed before.
    const int nBeforeEnd = m_nSymAPIErrCode;
    // A failure to end turns even a completed change into OMSYMAPI_SYMAPI_FAILURE. It also
    // replaces an earlier result, and the earlier library code is then not put back.
    if (EndMaskSession(nSessionId) != OMSYMAPI_SUCCESS) {
        Log(2, kModifyTag, "Failed to stop masking session");
        eResult = OMSYMAPI_SYMAPI_FAILURE;
    } else if (eResult != OMSYMAPI_SUCCESS) {
        // If the add returned 17, for example, the successful end has just set m_nSymAPIErrCode to
        // 0, and this puts 17 back to match the failure being returned.
        m_nSymAPIErrCode = nBeforeEnd;
    }
    if (eResult == OMSYMAPI_SUCCESS) {
        Log(1, kModifyTag, "Successfully %s HBA [%s] with device [%s]", bRemove ? "unmasked" : "masked",
            maskInfo.sHBAWWN.c_str(), maskInfo.sDevName.c_str());
    }
    return eResult;
}

// Matches the ports of this host's HBAs against masking data. Without auto-provisioning the
// device's records are fetched once and compared with each port; with it, each port's initiator
// groups are looked up. Results are added to hbaList without duplicates and without clearing it.
// An empty addition with OMSYMAPI_SUCCESS means no match was found.
OMSYMAPIERROR OMSYMAPI::GetHostHBAsMaskedToDevice(const char* szDevName, std::vector<std::string>& hbaList) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kMaskedHBAsTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    const std::string sDevName = szDevName != nullptr ? szDevName : "";
    Log(0, kMaskedHBAsTag, "Fetch Host masking records for device [%s]", sDevName.c_str());

    std::vector<_OMSYMAPIACLRecord> records;
    // With auto-provisioning the records are neither fetched nor read later, so the vector just
    // stays empty.
    if (!m_bAutoProvisioning) {
        _OMSYMAPIGetACLInfo query;
        query.sDevName = sDevName;
        query.uiDirNo = SYMAPI_ALL;
        query.uiPortNo = SYMAPI_ALL;
        // This call checks the device name and opens a read guard of its own inside the one held
        // here. Finding no records is a success, and the loop below then matches nothing.
        const OMSYMAPIERROR eACL = GetAccessControlList(query, records);
        if (eACL != OMSYMAPI_SUCCESS) {
            Log(2, kMaskedHBAsTag, "Could not fetch ACL records for device [%s]", sDevName.c_str());
            return eACL;
        }
    }

    std::vector<_OMSYMAPIHBAInfo> hbas;
    const OMSYMAPIERROR eHBAs = GetHostHBAs(hbas);
    if (eHBAs != OMSYMAPI_SUCCESS) {
        Log(2, kMaskedHBAsTag, "Failed to get HBA list installed on the host");
        return eHBAs;
    }

    std::string sText;
    for (const _OMSYMAPIHBAInfo& hba : hbas) {
        for (const _OMSYMAPIHBAPortInfo& port : hba.portList) {
            if (!m_bAutoProvisioning) {
                for (const _OMSYMAPIACLRecord& rec : records) {
                    // The port's WWN is compared, but the WWN of its HBA is what gets listed. If
                    // two ports of one HBA match, or one port matches two records, hbaList gets
                    // the HBA once while the log text repeats it for each match.
                    if (compareWWNs(port.sPortWWN, rec.sHBAWWN)) {
                        AppendUnique(hbaList, hba.sHBAWWN);
                        sText += hba.sHBAWWN + " ";
                    }
                }
                // Keeps the initiator group lookup below to auto-provisioning.
                continue;
            }
            // A port whose initiator groups cannot be read is not known to be
            // masked: the lookup's failure is the answer.
            std::vector<_OMSYMAPIInitGroupInfo> groups;
            const OMSYMAPIERROR eGroups = InitGroupInfoByWWN(port.sPortWWN, groups);
            if (eGroups != OMSYMAPI_SUCCESS) {
                Log(2, kMaskedHBAsTag, "Failed to get Initiator Group info from initiator (%s)",
                    port.sPortWWN.c_str());
                // Entries found for earlier ports remain in hbaList, so after a failure the list
                // may be partly filled and should not be taken as complete.
                return eGroups;
            }
            if (!groups.empty() && !groups.front().maskViewList.empty()) {
                // Here the entry is the WWN of the port itself, so two matching ports of one HBA
                // give two entries when their WWNs differ.
                AppendUnique(hbaList, port.sPortWWN);
                sText += port.sPortWWN + " ";
            }
        }
    }
    Log(1, kMaskedHBAsTag, "Host Masking records for device [%s] are [%s]", sDevName.c_str(), sText.c_str());
    return OMSYMAPI_SUCCESS;
}
