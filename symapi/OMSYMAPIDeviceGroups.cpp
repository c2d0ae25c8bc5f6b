// OMSYMAPI: device groups of the SYMAPI database. Creating a group, adding a
// standard device, BCV or virtual device to it, taking one out, renaming a
// member and reading a group's properties.
//
// The four changing calls run under a write-mode guard, the reader under a
// read-mode guard; called inside pair control's write session they use it.
#include <string>
#include <vector>

#include "OMSYMAPI.h"
#include "OMSYMAPIFunctions.h"
#include "OMSYMAPIRecordText.h"
#include "OMSYMAPISessionController.h"
#include "OMSYMAPIUtils.h"

namespace {

// Each call follows one path: take the session guard, check the session, make one SYMAPI library
// call through the function set, keep its code in m_nSymAPIErrCode and turn it into an
// OMSYMAPIERROR. The guard comes first and, being a local object, lives until the method returns,
// so it spans the check, the call and the logging. Adding and removing choose the library function
// by device kind, while renaming and creating have a single one. Reading copies the library's
// group record into the caller's structure. These tags label the log lines of each method.
const char* const kCreateTag = "OMSYMAPI::CreateDeviceGroup";
const char* const kAddTag = "OMSYMAPI::AddDeviceToDeviceGroup";
const char* const kRemoveTag = "OMSYMAPI::RemoveDeviceFromDeviceGroup";
const char* const kRenameTag = "OMSYMAPI::RenameDevice";
const char* const kShowTag = "OMSYMAPI::GetDeviceGroupInfo";

// Device kinds of _OMSYMAPIDeviceGroupControlInfo.
const int kKindStandard = 0;
const int kKindBCV = 1;
const int kKindVirtual = 2;

// The list-type argument of the group calls.
const int kListType = 2;
// The force argument of the removals.
const int kForce = 1;
// A name array of the library's group record is never longer than this.
const int kMaxListEntries = 65536;

// Gives a null argument the form of an empty string, since a null pointer must not reach "%s" in
// the log lines. A non-null pointer comes back as it is, so the text still belongs to the caller.
const char* TextOf(const char* sz) { return sz != nullptr ? sz : ""; }

// The names of one list of the group record, in the library's order (null
// entries skipped, the count bounded).
void AppendNames(const symapi_name_array_t& names, std::vector<std::string>& out) {
    // An empty or missing list adds nothing and is no error; out keeps whatever it held.
    if (names.count <= 0 || names.names == nullptr) {
        return;
    }
    // The cap bounds the loop whatever count the record carries: with a count of 70000 only the
    // first 65536 entries are read.
    const int n = names.count < kMaxListEntries ? names.count : kMaxListEntries;
    for (int i = 0; i < n; ++i) {
        // A std::string must not be built from a null pointer. Skipping closes the gap, so for
        // "A", null, "B" the output gains two names and its positions no longer match those of the
        // record.
        if (names.names[i] != nullptr) {
            out.emplace_back(names.names[i]);
        }
    }
}

}  // namespace

OMSYMAPIERROR OMSYMAPI::CreateDeviceGroup(const char* szDGName) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kCreateTag);
    // Leaves before the group call is made; the same check opens every method here.
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    const char* const szGroup = TextOf(szDGName);
    Log(1, kCreateTag, "Creating device group [%s]", szGroup);
    LogSymapiStart(kCreateTag, "SymDgCreate");
    const int nCode = m_pFunctionSet->SymDgCreate(GetSessionHandle(), szGroup, 0, 0);
    LogSymapiEnd(kCreateTag, "SymDgCreate");
    // Stored before the code is judged, so the library's own answer stays available on success and
    // failure alike. For a group that already exists the method returns OMSYMAPI_SUCCESS while
    // this member holds SYMAPI_C_DG_ALREADY_EXISTS.
    m_nSymAPIErrCode = nCode;
    if (nCode == SYMAPI_C_SUCCESS) {
        Log(1, kCreateTag, "Successfully created device group [%s]", szGroup);
        return OMSYMAPI_SUCCESS;
    }
    // Makes creation repeatable: a second call with the same name succeeds too. Only the name has
    // matched at this point; the type and members of the existing group are not looked at.
    if (nCode == SYMAPI_C_DG_ALREADY_EXISTS) {
        ForgetSymapiCallFailure();  // an answer taken as expected
        Log(2, kCreateTag, "Device group with name [%s] already exists", szGroup);
        return OMSYMAPI_SUCCESS;
    }
    LogSymapiFailure(kCreateTag, "SymDgCreate", nCode);
    return OMSYMAPI_SYMAPI_FAILURE;
}

OMSYMAPIERROR OMSYMAPI::AddDeviceToDeviceGroup(_OMSYMAPIDeviceGroupControlInfo controlInfo) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kAddTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    // These pointers look into the by-value parameter, which lives until the method returns, so
    // they hold for the library call and the log lines after it.
    const char* const szDev = controlInfo.sDevName.c_str();
    const char* const szGroup = controlInfo.sDGName.c_str();
    const char* const szSymmId = m_context.sSymmId.c_str();
    Log(1, kAddTag, "Adding device [%s] to device group [%s]", szDev, szGroup);

    // Each case names its library function here, so the end and failure logging after the switch
    // can be shared. A new case must set it before LogSymapiStart.
    const char* szFunction = nullptr;
    int nCode = 0;
    switch (controlInfo.nDevKind) {
    case kKindStandard:
        szFunction = "SymLdevAdd";
        LogSymapiStart(kAddTag, szFunction);
        nCode = m_pFunctionSet->SymLdevAdd(GetSessionHandle(), szSymmId, szGroup, kListType, szDev, 0);
        break;
    case kKindBCV:
        szFunction = "SymBcvDgAssociate";
        LogSymapiStart(kAddTag, szFunction);
        nCode = m_pFunctionSet->SymBcvDgAssociate(GetSessionHandle(), szSymmId, szGroup, kListType, szDev, 0);
        break;
    case kKindVirtual:
        szFunction = "SymVdevDgAssociate";
        LogSymapiStart(kAddTag, szFunction);
        // The argument list differs from the two cases above: a null stands between the array id
        // and the group, and three zeros follow the device name instead of one.
        nCode = m_pFunctionSet->SymVdevDgAssociate(GetSessionHandle(), szSymmId, nullptr, szGroup, kListType, szDev,
                                                   0, 0, 0);
        break;
    // A kind such as 3 ends here before any library call. No start line was logged, so none is
    // left without its end, and m_nSymAPIErrCode is not set by this path.
    default:
        Log(2, kAddTag, "Unsupported device type [%d]", static_cast<int>(controlInfo.nDevKind));
        return OMSYMAPI_FAILURE;
    }
    LogSymapiEnd(kAddTag, szFunction);
    m_nSymAPIErrCode = nCode;
    // OMSYMAPI_SYMAPI_FAILURE tells the caller that the library refused the request, unlike the
    // OMSYMAPI_FAILURE of an unsupported kind, where it was never asked.
    if (nCode != SYMAPI_C_SUCCESS) {
        LogSymapiFailure(kAddTag, szFunction, nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    Log(1, kAddTag, "Successfully added device [%s] to group [%s]", szDev, szGroup);
    return OMSYMAPI_SUCCESS;
}

OMSYMAPIERROR OMSYMAPI::RemoveDeviceFromDeviceGroup(_OMSYMAPIDeviceGroupControlInfo controlInfo) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kRemoveTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    const char* const szDev = controlInfo.sDevName.c_str();
    const char* const szGroup = controlInfo.sDGName.c_str();
    Log(1, kRemoveTag, "Removing device [%s] from device group [%s]", szDev, szGroup);

    // The removals work on the group alone: no array is named.
    const char* szFunction = nullptr;
    int nCode = 0;
    // Must cover the same kinds as the switch in AddDeviceToDeviceGroup, or a device could be
    // added that cannot be taken out again here.
    switch (controlInfo.nDevKind) {
    case kKindStandard:
        szFunction = "SymLdevRemove";
        LogSymapiStart(kRemoveTag, szFunction);
        // The standard removal takes no list type, whereas the BCV and virtual ones have it
        // between group and device.
        nCode = m_pFunctionSet->SymLdevRemove(GetSessionHandle(), szGroup, szDev, kForce);
        break;
    case kKindBCV:
        szFunction = "SymBcvDgDisassociate";
        LogSymapiStart(kRemoveTag, szFunction);
        nCode = m_pFunctionSet->SymBcvDgDisassociate(GetSessionHandle(), szGroup, kListType, szDev, kForce);
        break;
    case kKindVirtual:
        szFunction = "SymVdevDgDisassociate";
        LogSymapiStart(kRemoveTag, szFunction);
        nCode = m_pFunctionSet->SymVdevDgDisassociate(GetSessionHandle(), szGroup, kListType, szDev, kForce, 0);
        break;
    default:
        Log(2, kRemoveTag, "Unsupported device type [%d]", static_cast<int>(controlInfo.nDevKind));
        return OMSYMAPI_FAILURE;
    }
    LogSymapiEnd(kRemoveTag, szFunction);
    m_nSymAPIErrCode = nCode;
    if (nCode != SYMAPI_C_SUCCESS) {
        LogSymapiFailure(kRemoveTag, szFunction, nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    Log(1, kRemoveTag, "Successfully removed device [%s] from group [%s]", szDev, szGroup);
    return OMSYMAPI_SUCCESS;
}

// Takes no device kind: every rename goes through SymLdevRename. Null names become empty strings,
// and the library's code alone decides whether the names are acceptable.
OMSYMAPIERROR OMSYMAPI::RenameDevice(const char* szDGName, const char* szDevName, const char* szNewName) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kRenameTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    const char* const szGroup = TextOf(szDGName);
    const char* const szDev = TextOf(szDevName);
    const char* const szNew = TextOf(szNewName);
    Log(1, kRenameTag, "Renaming device [%s] in group [%s] to [%s]", szDev, szGroup, szNew);
    LogSymapiStart(kRenameTag, "SymLdevRename");
    const int nCode = m_pFunctionSet->SymLdevRename(GetSessionHandle(), szGroup, szDev, szNew);
    LogSymapiEnd(kRenameTag, "SymLdevRename");
    m_nSymAPIErrCode = nCode;
    if (nCode != SYMAPI_C_SUCCESS) {
        LogSymapiFailure(kRenameTag, "SymLdevRename", nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    Log(1, kRenameTag, "Successfully renamed device [%s] in group [%s] to [%s]", szDev, szGroup, szNew);
    return OMSYMAPI_SUCCESS;
}

// Fills dgInfo only once a record has been obtained, so each failure return leaves the caller's
// structure untouched.
OMSYMAPIERROR OMSYMAPI::GetDeviceGroupInfo(std::string sDGName, _OMSYMAPIDGInfo& dgInfo) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kShowTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    // The record belongs to the SYMAPI session: read here, never freed here.
    symapi_dg_t* pDG = nullptr;
    const int nCode = m_pFunctionSet->SymDgShow(GetSessionHandle(), sDGName.c_str(), &pDG);
    m_nSymAPIErrCode = nCode;
    if (nCode != SYMAPI_C_SUCCESS) {
        LogSymapiFailure(kShowTag, "SymDgShow", nCode);
        // A missing group gets its own return value, so a caller can tell "not there" from a query
        // that failed. The code is still kept in m_nSymAPIErrCode.
        if (nCode == SYMAPI_C_DG_NOT_FOUND) {
            ForgetSymapiCallFailure();  // an answer taken as expected
            Log(2, kShowTag, "Device group [%s] does not exist", sDGName.c_str());
            return OMSYMAPI_DG_NOT_FOUND;
        }
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    // A success code alone is not enough to go on: the record is dereferenced next, so a null one
    // ends the call as OMSYMAPI_FAILURE.
    if (pDG == nullptr) {
        Log(2, kShowTag, "SYMAPI - SymDgShow() returned no group record");
        return OMSYMAPI_FAILURE;
    }
    const symapi_dg_t& dg = *pDG;
    dgInfo.sDGName = OMSYMAPIFixedText(dg.name);
    dgInfo.eDGType = static_cast<symapi_dg_type_t>(dg.type);
    dgInfo.sSymmId = OMSYMAPIFixedText(dg.symid);
    dgInfo.eFlags = static_cast<symapi_dg_flags_t>(dg.flags);
    // The lists are added to, not replaced, so a structure passed in with names already in it
    // keeps them in front of the new ones. The names are copied into strings and do not depend on
    // the library's record afterwards.
    AppendNames(dg.std_devs, dgInfo.stdDevsList);
    AppendNames(dg.bcv_devs, dgInfo.bcvDevsList);
    AppendNames(dg.vdevs, dgInfo.vdevList);
    AppendNames(dg.tgt_devs, dgInfo.tgtDevsList);
    AppendNames(dg.remote_bcv_devs, dgInfo.remoteBcvDevsList);
    AppendNames(dg.remote_vdevs, dgInfo.remoteVdevsList);
    AppendNames(dg.remote_tgt_devs, dgInfo.remoteTgtDevsList);

    // Affects logging only; dgInfo is complete by now, and type and flags are printed as plain
    // numbers.
    if (m_snapConfig.bVerboseLogging) {
        // The group name goes through "%s" as a value, so a '%' in it is printed as it is.
        const std::string sLine = "Properties of Device Group [" + sDGName + "]" + "  Symmetrix ID [" +
                                  dgInfo.sSymmId + "] " + "  Type [" +
                                  std::to_string(static_cast<int>(dgInfo.eDGType)) + "] " + "  Flags [" +
                                  std::to_string(static_cast<int>(dgInfo.eFlags)) + "] ";
        Log(1, kShowTag, "%s", sLine.c_str());
        PrintStringList(m_pSnapInfo, "  STD Devices", dgInfo.stdDevsList);
        PrintStringList(m_pSnapInfo, "  BCV Devices", dgInfo.bcvDevsList);
        PrintStringList(m_pSnapInfo, "  VDEV Devices", dgInfo.vdevList);
        PrintStringList(m_pSnapInfo, "  TGT Devices", dgInfo.tgtDevsList);
        PrintStringList(m_pSnapInfo, "  Remote BCV Devices", dgInfo.remoteBcvDevsList);
        PrintStringList(m_pSnapInfo, "  Remote VDEV Devices", dgInfo.remoteVdevsList);
        PrintStringList(m_pSnapInfo, "  Remote TGT Devices", dgInfo.remoteTgtDevsList);
    }
    return OMSYMAPI_SUCCESS;
}
