// OMSYMAPI: discovery and synchronisation of the SYMAPI database, and the
// host device rescan through SYMAPI.
#include "OMSYMAPI.h"
#include "OMSYMAPIFunctions.h"
#include "OMSYMAPISessionController.h"
#include "OMSYMAPIUtils.h"
#include "records/OMSYMAPIEnumMap.h"
#include "records/OMSYMAPILocalRecords.h"

namespace {

const char* const kSyncTag = "OMSYMAPI::Sync";
const char* const kDiscoverTag = "OMSYMAPI::Discover";
const char* const kRefreshTag = "OMSYMAPI::RefreshHostDevices";

// SymHostDeviceScan's answer on a host where the scan is not supported.
const int kHostScanNotSupported = 4533;

}  // namespace

// Runs a discovery first when the type asks for it, then one SymSync for the context's array. A
// failed discovery ends the call before SymSync, and its result is returned as it is.
OMSYMAPIERROR OMSYMAPI::Sync(OMSYMAPISyncType eType, const char* szKey) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kSyncTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }

    int nType = static_cast<int>(eType);
    // The integer setting named by szKey replaces the caller's type only when it is present and in
    // range; otherwise eType stays. A setting of OMSYMAPI_SYNCTYPE_NONE thus turns this sync off,
    // and the call still returns success.
    if (szKey != nullptr) {
        int nValue = -1;
        if (GetRegInt(nullptr, szKey, &nValue) && nValue >= OMSYMAPI_SYNCTYPE_NONE &&
            nValue <= OMSYMAPI_SYNCTYPE_DISCOVER) {
            nType = nValue;
        }
    }

    if (nType == OMSYMAPI_SYNCTYPE_NONE) {
        Log(0, kSyncTag, "Skipping Sync as sync type is [%d]", nType);
        return OMSYMAPI_SUCCESS;
    }
    // An override is already in range here, so this refuses a bad eType passed by the caller.
    if (nType < OMSYMAPI_SYNCTYPE_ALL_DATA || nType > OMSYMAPI_SYNCTYPE_DISCOVER) {
        Log(2, kSyncTag, "Invalid sync type [%d]", nType);
        return OMSYMAPI_FAILURE;
    }
    const char* szName = OMSYMAPIEnumName(SyncTypeStrings, nType);
    Log(0, kSyncTag, "Sync type [%s]", szName != nullptr ? szName : "");

    symapi_synctype_t eSymType = static_cast<symapi_synctype_t>(0);
    if (nType == OMSYMAPI_SYNCTYPE_DISCOVER) {
        // Discover opens its own write guard, which finds this session already open for writing
        // and leaves it open, so SymSync below runs in the same session.
        const OMSYMAPIERROR eDiscover = Discover();
        if (eDiscover != OMSYMAPI_SUCCESS) {
            // Discover left its library code in m_nSymAPIErrCode, from which GetErrorMessage takes
            // the text, so the text is fetched before another SYMAPI call overwrites the code.
            _OMSYMAPIERRORInfo error = GetErrorMessage(eDiscover);
            Log(2, kSyncTag, "Discover failed with error [%s]", error.c_str());
            return eDiscover;
        }
        // After a discovery all data is synchronised. This value is cast directly, while the other
        // types go through OMSYMAPI_SyncTypeMap.
        eSymType = static_cast<symapi_synctype_t>(OMSYMAPI_SYNCTYPE_ALL_DATA);
    } else {
        const OMSYMAPIERROR eMap = MapOMSYMToSYM(OMSYMAPI_SyncTypeMap, nType, eSymType, false);
        if (eMap != OMSYMAPI_SUCCESS) {
            Log(2, kSyncTag, "Unspported sync type [%d]", nType);
            return eMap;
        }
    }

    LogSymapiStart(kSyncTag, "SymSync");
    const int nCode = m_pFunctionSet->SymSync(GetSessionHandle(), m_context.sSymmId.c_str(), eSymType);
    // Stored before the return so that a caller can still ask GetErrorMessage after the guard has
    // closed: a guard that starts the read session again puts a code other than 0 back.
    m_nSymAPIErrCode = nCode;
    LogSymapiEnd(kSyncTag, "SymSync");
    if (nCode != 0) {
        LogSymapiFailure(kSyncTag, "SymSync", nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    Log(1, kSyncTag, "Synced SYMAPI database");
    return OMSYMAPI_SUCCESS;
}

OMSYMAPIERROR OMSYMAPI::Discover() {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kDiscoverTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    Log(1, kDiscoverTag, "About to refresh SYMAPI database, this could take some time...");
    LogSymapiStart(kDiscoverTag, "SymDiscover");
    const int nCode = m_pFunctionSet->SymDiscover(GetSessionHandle(), 0);
    m_nSymAPIErrCode = nCode;
    LogSymapiEnd(kDiscoverTag, "SymDiscover");
    if (nCode != 0) {
        LogSymapiFailure(kDiscoverTag, "SymDiscover", nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    Log(1, kDiscoverTag, "Re-discovered SYMAPI database");
    return OMSYMAPI_SUCCESS;
}

OMSYMAPIERROR OMSYMAPI::RefreshHostDevices() {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kRefreshTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    LogSymapiStart(kRefreshTag, "SymHostDeviceScan");
    const int nCode = m_pFunctionSet->SymHostDeviceScan(GetSessionHandle(), 0, 0);
    m_nSymAPIErrCode = nCode;
    LogSymapiEnd(kRefreshTag, "SymHostDeviceScan");
    if (nCode == 0) {
        Log(1, kRefreshTag, "Refreshed host devices");
        return OMSYMAPI_SUCCESS;
    }
    // An unsupported scan counts as success, so callers go on without a rescan. m_nSymAPIErrCode
    // still holds 4533 then: the result, not that code, tells the outcome.
    if (nCode == kHostScanNotSupported) {
        Log(2, kRefreshTag, "SYMAPI - SymHostDeviceScan() is not supported on this host");
        return OMSYMAPI_SUCCESS;
    }
    LogSymapiFailure(kRefreshTag, "SymHostDeviceScan", nCode);
    return OMSYMAPI_SYMAPI_FAILURE;
}
