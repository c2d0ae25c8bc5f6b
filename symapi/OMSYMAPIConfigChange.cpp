// OMSYMAPI: configuration changes of a DMX array, device control and device
// locks. A binding, unbinding or device creation is one transaction: a
// configuration-change session in which the change is registered and carried
// through by the control actions validate, prepare, commit and finish (engine
// actions 0..3), with abort (4) after a failed action, and which is ended
// exactly once. Everything here addresses the context's sSymmId.
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "OMSYMAPI.h"
#include "OMSYMAPIChain.h"
#include "OMSYMAPIFunctions.h"
#include "OMSYMAPISessionController.h"
#include "OMSYMAPIUtils.h"
#include "records/OMSYMAPIEnumMap.h"

namespace {

// Maps, unmaps and creates devices, controls a device's status, and takes and releases device
// locks. The mapping and creation methods fill a zeroed record and pass RunTransaction a callback
// that registers it; RunTransaction then drives StartConfigChangeSession, ConfigChangeControl and
// EndConfigChangeSession. The public methods, directly or through a helper, hold a session guard
// and check the session before calling the library. These guards nest, as BindDevice holds one
// while the methods it calls take their own. They share m_nSymAPIErrCode, which later library
// calls overwrite.
const char* const kStartTag = "OMSYMAPI::StartConfigChangeSession";
const char* const kEndTag = "OMSYMAPI::EndConfigChangeSession";
const char* const kControlTag = "OMSYMAPI::ConfigChangeControl";
const char* const kLunsTag = "OMSYMAPI::GetUsedLuns";
const char* const kBindTag = "OMSYMAPI::BindDevice";
const char* const kUnBindTag = "OMSYMAPI::UnBindDevice";
const char* const kCreateTag = "OMSYMAPI::CreateDevice";
const char* const kDevControlTag = "OMSYMAPI::DevControl";
const char* const kAcquireTag = "OMSYMAPI::AcquireDeviceLock";
const char* const kReleaseTag = "OMSYMAPI::ReleaseDeviceLock";

// Engine actions of the transaction: the series, and abort.
const std::int32_t kFirstAction = 0;
// RunTransaction counts from kFirstAction up to this value, so the series must stay consecutive
// and in the order of execution. ConfigChangeControl translates these numbers into the library's
// own through OMSYMAPI_ConfigChangeActionMap.
const std::int32_t kLastAction = 3;
// Lies outside the counted series, so the loop does not reach it and it is sent just after a
// failed action.
const std::int32_t kAbortAction = 4;
// The library's device-name array holds at most this many names here (the
// largest device number is 0xFFFFF). A bound keeps a damaged answer from
// looping.
const std::size_t kMaxDeviceNames = 0x100000;
// Device names travel in 8-byte fields with their terminating zero.
const std::size_t kMaxDevNameLength = SYMAPI_DEVNAME_LEN - 1;

// Refuses a device name that does not fit the records' name fields (or is
// empty), with a line; true when it fits.
bool DevNameFits(OMSYMAPI& api, const char* szTag, const std::string& sDevName) {
    // With 8-byte fields, a name of 7 characters passes and one of 8 is refused, because it would
    // leave no room for the terminating zero.
    if (!sDevName.empty() && sDevName.size() <= kMaxDevNameLength) {
        return true;
    }
    // The precision in the format cuts the logged name at 64 characters, so an overlong name
    // cannot flood the log.
    api.Log(2, szTag, "Device name [%.64s] must have 1 to %zu characters", sDevName.c_str(), kMaxDevNameLength);
    return false;
}

// Clearing the whole field first and copying at most kMaxDevNameLength characters leaves the last
// byte zero whatever the input. A longer name would be cut and could then denote another device,
// which is why ChangeBinding calls DevNameFits beforehand. Taking the field as an array reference
// makes the compiler check its size.
void CopyDevName(char (&field)[SYMAPI_DEVNAME_LEN], const std::string& sDevName) {
    std::memset(field, 0, sizeof(field));
    std::memcpy(field, sDevName.data(), std::min(sDevName.size(), kMaxDevNameLength));
}

// The change call of a transaction: registers the change in the session and
// returns the library's code.
using ChangeCall = std::function<int(int nSessionId)>;

// Makes one library call between its start and end lines and keeps its code
// in m_nSymAPIErrCode; a code other than 0 is logged and answered with 2.
template <class Call>
OMSYMAPIERROR CallSymapi(OMSYMAPI& api, const char* szTag, const char* szFunction, Call call) {
    api.LogSymapiStart(szTag, szFunction);
    const int nCode = call();
    // Stored on success as well, so a later good call replaces an earlier failure code with 0.
    // RunTransaction saves and restores the code for this reason.
    api.m_nSymAPIErrCode = nCode;
    api.LogSymapiEnd(szTag, szFunction);
    if (nCode != 0) {
        api.LogSymapiFailure(szTag, szFunction, nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    return OMSYMAPI_SUCCESS;
}

// Runs one transaction. szChange names the library call for its lines.
// 0 after a clean end (the caller logs its success line), 2 after a failed
// change or action (m_nSymAPIErrCode keeps the first failure's code), or the
// start's or end's result.
OMSYMAPIERROR RunTransaction(OMSYMAPI& api, const char* szTag, const char* szChange, const ChangeCall& change) {
    int nSessionId = 0;
    const OMSYMAPIERROR eStart = api.StartConfigChangeSession(nSessionId);
    // No session was opened, so there is nothing to abort or end.
    if (eStart != OMSYMAPI_SUCCESS) {
        api.Log(2, szTag, "Failed to start a Device configuration change session");
        return eStart;
    }

    bool bFailed = false;
    // When registering the change itself fails, no control action is run and no abort is sent; the
    // session is just ended below.
    if (CallSymapi(api, szTag, szChange, [&] { return change(nSessionId); }) != OMSYMAPI_SUCCESS) {
        bFailed = true;
    } else {
        for (std::int32_t eAction = kFirstAction; eAction <= kLastAction; ++eAction) {
            _OMSYMAPISnapConfigChangeControlParams control;
            control.nSessionId = nSessionId;
            control.eAction = eAction;
            // ConfigChangeControl takes its parameters by value, so the same record can be reused
            // for the abort with another action number.
            if (api.ConfigChangeControl(control) == OMSYMAPI_SUCCESS) {
                continue;
            }
            api.Log(2, szTag, "Failed to perform action [%d] on Device configuration change session task", eAction);
            // The abort makes its own library call and overwrites m_nSymAPIErrCode. Suppose
            // prepare (1) fails with code 50: 50 is saved, abort (4) runs, 50 is put back, and the
            // break keeps commit (2) and finish (3) from running.
            const int nFirstFailure = api.m_nSymAPIErrCode;
            control.eAction = kAbortAction;
            if (api.ConfigChangeControl(control) != OMSYMAPI_SUCCESS) {
                api.Log(2, szTag, "Failed to perform action [%d] on Device configuration change session task",
                        kAbortAction);
            }
            api.m_nSymAPIErrCode = nFirstFailure;
            bFailed = true;
            break;
        }
    }

    // Ending the session overwrites the code once more, so it is saved here and put back below if
    // the change or an action failed.
    const int nBeforeEnd = api.m_nSymAPIErrCode;
    const OMSYMAPIERROR eEnd = api.EndConfigChangeSession(nSessionId);
    // A failed end outranks an earlier failure: its result is returned, and the code it left in
    // m_nSymAPIErrCode is not replaced by the saved one.
    if (eEnd != OMSYMAPI_SUCCESS) {
        api.Log(2, szTag, "Failed to terminate a Device configuration change session");
        return eEnd;
    }
    if (bFailed) {
        api.m_nSymAPIErrCode = nBeforeEnd;
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    return OMSYMAPI_SUCCESS;
}

// A binding change of bindInfo's device: refuses a name that does not fit,
// holds the write guard, logs szStartLine (device, director, port), runs the
// change and logs szDoneLine the same way when it succeeded.
OMSYMAPIERROR ChangeBinding(OMSYMAPI& api, const char* szTag, const _OMSYMAPIBindingInfo& bindInfo,
                            const char* szStartLine, const char* szDoneLine,
                            const std::function<OMSYMAPIERROR()>& change) {
    // Checked before the guard is taken, so a name that does not fit is refused without touching
    // the session.
    if (!DevNameFits(api, szTag, bindInfo.sDevName)) {
        return OMSYMAPI_FAILURE;
    }
    // Held until the function returns, so for a binding the choice of the LUN and the transaction
    // that uses it fall under one write guard.
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, &api);
    const OMSYMAPIERROR eReady = api.CheckSymapiSession(szTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    const int nDir = static_cast<int>(bindInfo.uiDirNo);
    const int nPort = static_cast<int>(bindInfo.uiPortNo);
    // The start and done lines are used as format strings, so both must contain %s, %d and %d in
    // this order: device, director, port.
    api.Log(1, szTag, szStartLine, bindInfo.sDevName.c_str(), nDir, nPort);
    const OMSYMAPIERROR eResult = change();
    if (eResult == OMSYMAPI_SUCCESS) {
        api.Log(1, szTag, szDoneLine, bindInfo.sDevName.c_str(), nDir, nPort);
    }
    return eResult;
}

// One device range per device number, each linked to the next.
std::vector<symapi_dev_range_t> BuildRanges(const std::vector<std::uint32_t>& devNums) {
    // The vector gets its full size before any address is taken and does not grow afterwards,
    // because the next pointers refer to its own elements. Returning it hands over the same
    // buffer, so the links stay valid; a copy would still point into the source.
    std::vector<symapi_dev_range_t> ranges(devNums.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // Clearing the record also sets next to null, which ends the chain at the last element.
        std::memset(&ranges[i], 0, sizeof(ranges[i]));
        ranges[i].dev_num = devNums[i];
        ranges[i].count = 1;
    }
    // Device numbers 5 and 9 give two ranges of count 1, the first linked to the second.
    // Neighbours such as 5 and 6 are not merged. Writing the test as i + 1 < size keeps an empty
    // vector from wrapping below zero.
    for (std::size_t i = 0; i + 1 < ranges.size(); ++i) {
        ranges[i].next = &ranges[i + 1];
    }
    return ranges;
}

// One device-lock call (acquire or release) over devNums: refuses an empty
// list with szEmptyLine, holds the write guard and hands the library the
// linked device ranges, the options record and uiLockId. The call is read
// from the function set only once the session is known to be ready.
template <class LockFn>
OMSYMAPIERROR CallDeviceLock(OMSYMAPI& api, const char* szTag, const char* szEmptyLine, const char* szFunction,
                             LockFn SYMAPI_FunctionSet_SYMAPI::*lockFn, const std::vector<std::uint32_t>& devNums,
                             std::uint32_t& uiLockId) {
    if (devNums.empty()) {
        api.Log(2, szTag, "%s", szEmptyLine);
        return OMSYMAPI_FAILURE;
    }
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, &api);
    const OMSYMAPIERROR eReady = api.CheckSymapiSession(szTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    // Ranges and options are locals that the library receives by address. They outlive the call
    // because CallSymapi runs the lambda before it returns.
    std::vector<symapi_dev_range_t> ranges = BuildRanges(devNums);
    symapi_lock_options_t options;
    std::memset(&options, 0, sizeof(options));
    options.version = SYMAPI_REC_VERSION_65;
    return CallSymapi(api, szTag, szFunction, [&] {
        // lockFn is a pointer to a member of the function set, which lets acquire and release
        // share this code as long as both take the same arguments. uiLockId goes by address, so
        // the number the library writes on acquire reaches the caller.
        return ((*api.m_pFunctionSet).*lockFn)(api.GetSessionHandle(), api.m_context.sSymmId.c_str(),
                                               SYMAPI_DEVLOCK_TYPE, static_cast<int>(ranges.size()), ranges.data(),
                                               &uiLockId, &options);
    });
}

}  // namespace

// nSessionId is filled by the library through its address. It is meaningful after
// OMSYMAPI_SUCCESS, and that number is what ConfigChangeControl and EndConfigChangeSession expect.
OMSYMAPIERROR OMSYMAPI::StartConfigChangeSession(int& nSessionId) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kStartTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    const OMSYMAPIERROR eCall = CallSymapi(*this, kStartTag, "SymConfigChangeSessionStart", [&] {
        return m_pFunctionSet->SymConfigChangeSessionStart(GetSessionHandle(), m_context.sSymmId.c_str(), 0, 2, 1,
                                                           &nSessionId, 0);
    });
    if (eCall != OMSYMAPI_SUCCESS) {
        return eCall;
    }
    Log(1, kStartTag, "Started Configuration change session [%d]", nSessionId);
    return OMSYMAPI_SUCCESS;
}

// RunTransaction calls this once for a session that was started, whether the change went through
// or failed.
OMSYMAPIERROR OMSYMAPI::EndConfigChangeSession(int nSessionId) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kEndTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    const OMSYMAPIERROR eCall = CallSymapi(*this, kEndTag, "SymConfigChangeSessionEnd", [&] {
        return m_pFunctionSet->SymConfigChangeSessionEnd(GetSessionHandle(), nSessionId, 0);
    });
    if (eCall != OMSYMAPI_SUCCESS) {
        return eCall;
    }
    Log(1, kEndTag, "Terminated Configuration change session [%d]", nSessionId);
    return OMSYMAPI_SUCCESS;
}

OMSYMAPIERROR OMSYMAPI::ConfigChangeControl(_OMSYMAPISnapConfigChangeControlParams params) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kControlTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    Log(1, kControlTag, "Starting config change operation on [%d] action [%d]", params.nSessionId, params.eAction);
    int nSymAction = 0;
    // An action missing from the map is refused before the library is called, so m_nSymAPIErrCode
    // still holds the code of an earlier call.
    if (MapOMSYMToSYM(OMSYMAPI_ConfigChangeActionMap, params.eAction, nSymAction, false) != OMSYMAPI_SUCCESS) {
        Log(2, kControlTag, "Unsupported action (%d) specified.", params.eAction);
        return OMSYMAPI_FAILURE;
    }
    symapi_cfgchg_control_t control;
    std::memset(&control, 0, sizeof(control));
    control.version = SYMAPI_REC_VERSION_66;
    const OMSYMAPIERROR eCall = CallSymapi(*this, kControlTag, "SymConfigChangeControl", [&] {
        return m_pFunctionSet->SymConfigChangeControl(GetSessionHandle(), params.nSessionId, nSymAction, 1, &control);
    });
    if (eCall != OMSYMAPI_SUCCESS) {
        return eCall;
    }
    Log(1, kControlTag, "Config change operation on [%d] action [%d] successful", params.nSessionId, params.eAction);
    return OMSYMAPI_SUCCESS;
}

// Collects the LUNs in use at one director port by reading the full record of each listed device.
// Results are appended: lunList is not cleared first, may contain duplicates, and may be partly
// filled when an error is returned.
OMSYMAPIERROR OMSYMAPI::GetUsedLuns(std::uint32_t uiDirNo, std::uint32_t uiPortNo,
                                    std::vector<std::uint32_t>& lunList) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kLunsTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    Log(1, kLunsTag, "Fetch used LUNS for director [%d] port [%d]", static_cast<int>(uiDirNo),
        static_cast<int>(uiPortNo));

    char** ppNames = nullptr;
    int nCount = 0;
    const OMSYMAPIERROR eCall = CallSymapi(*this, kLunsTag, "SymDevList", [&] {
        return m_pFunctionSet->SymDevList(GetSessionHandle(), m_context.sSymmId.c_str(), &ppNames, &nCount);
    });
    if (eCall != OMSYMAPI_SUCCESS) {
        return eCall;
    }
    // An array that lists no devices is a success with nothing added. Past this point nCount is
    // positive, so the cast to an unsigned size cannot wrap.
    if (ppNames == nullptr || nCount <= 0) {
        return OMSYMAPI_SUCCESS;
    }
    const std::size_t nNames = std::min<std::size_t>(static_cast<std::size_t>(nCount), kMaxDeviceNames);
    // Walks from the last name to the first. The comparison happens before the decrement, so with
    // three names i takes 2, 1 and 0 and the unsigned index is not used after wrapping.
    for (std::size_t i = nNames; i-- > 0;) {
        if (ppNames[i] == nullptr) {
            continue;
        }
        symapi_dev_t* pDev = nullptr;
        // Called directly and not through CallSymapi, so there are no start and end lines for each
        // device; the code is still kept by hand below.
        const int nShow = m_pFunctionSet->SymDevShow(GetSessionHandle(), m_context.sSymmId.c_str(), ppNames[i], &pDev);
        m_nSymAPIErrCode = nShow;
        // One unreadable device fails the whole query, since leaving it out could make a LUN in
        // use look free to BindDevice. A null record counts as a failure even when the code is 0.
        if (nShow != 0 || pDev == nullptr) {
            LogSymapiFailure(kLunsTag, "SymDevShow", nShow);
            return OMSYMAPI_SYMAPI_FAILURE;
        }
        // The primary address at director 0 port 0 is the record's empty
        // value, not an address.
        if ((pDev->director != 0 || pDev->port != 0) && pDev->director == uiDirNo && pDev->port == uiPortNo) {
            lunList.push_back(pDev->lun);
        }
        // Further addresses are matched without the zero test applied to the primary one. A device
        // without any has a null chain, for which WalkChain returns true with no visit.
        const bool bEnded = WalkChain(pDev->further_fa, [&](const symapi_dev_fa_t& fa) {
            if (fa.director == uiDirNo && fa.port == uiPortNo) {
                lunList.push_back(fa.lun);
            }
        });
        if (!bEnded) {
            Log(2, kLunsTag, kEndlessChainLine, "SymDevShow", kMaxChainEntries);
            return OMSYMAPI_FAILURE;
        }
    }
    return OMSYMAPI_SUCCESS;
}

OMSYMAPIERROR OMSYMAPI::BindDevice(_OMSYMAPIBindingInfo bindInfo) {
    return ChangeBinding(
        *this, kBindTag, bindInfo, "Binding device [%s] to Director [%d] port [%d]",
        "Successfully binded device [%s] to Director [%d] port [%d]", [&]() -> OMSYMAPIERROR {
            std::vector<std::uint32_t> used;
            const OMSYMAPIERROR eLuns = GetUsedLuns(bindInfo.uiDirNo, bindInfo.uiPortNo, used);
            // Without a complete list of used LUNs no free one can be chosen, so the binding stops
            // before a transaction is started.
            if (eLuns != OMSYMAPI_SUCCESS) {
                return eLuns;
            }
            // The set drops duplicates and makes the repeated lookups below cheap.
            const std::set<std::uint32_t> usedSet(used.begin(), used.end());
            std::uint32_t uiLun = 0;
            // Picks the lowest free number: used LUNs 0, 1 and 3 give 2, and an empty set gives 0.
            // The loop ends because the set is finite.
            while (usedSet.count(uiLun) != 0) {
                ++uiLun;
            }
            Log(1, kBindTag, "Selected LUN [%d] for the binding operation", static_cast<int>(uiLun));

            symapi_dev_map_t record;
            std::memset(&record, 0, sizeof(record));
            record.version = SYMAPI_REC_VERSION_69;
            CopyDevName(record.dev_name, bindInfo.sDevName);
            record.director = bindInfo.uiDirNo;
            record.port = bindInfo.uiPortNo;
            record.word20 = SYMAPI_ALL;
            record.lun = uiLun;
            record.word28 = SYMAPI_ALL;
            record.word32 = SYMAPI_ALL;
            CopyDevName(record.dev_name2, bindInfo.sDevName);
            record.word112 = SYMAPI_ALL;
            // The record is captured by reference. That holds because RunTransaction calls the
            // lambda before returning, while the record is still alive.
            return RunTransaction(*this, kBindTag, "SymConfigChangeDeviceMap", [&](int nSessionId) {
                return m_pFunctionSet->SymConfigChangeDeviceMap(GetSessionHandle(), nSessionId, &record, 0, 0);
            });
        });
}

OMSYMAPIERROR OMSYMAPI::UnBindDevice(_OMSYMAPIBindingInfo bindInfo) {
    return ChangeBinding(
        *this, kUnBindTag, bindInfo, "Un-binding device [%s] to Director [%d] port [%d]",
        "Successfully un-binded device [%s] to Director [%d] port [%d]", [&]() -> OMSYMAPIERROR {
            // Unlike a binding, this needs no LUN lookup: device name, director and port are what
            // the record carries.
            symapi_dev_unmap_t record;
            std::memset(&record, 0, sizeof(record));
            record.version = SYMAPI_REC_VERSION_66;
            CopyDevName(record.dev_name, bindInfo.sDevName);
            record.director = bindInfo.uiDirNo;
            record.port = bindInfo.uiPortNo;
            return RunTransaction(*this, kUnBindTag, "SymConfigChangeDeviceUnmap", [&](int nSessionId) {
                return m_pFunctionSet->SymConfigChangeDeviceUnmap(GetSessionHandle(), nSessionId, &record, 0, 0);
            });
        });
}

OMSYMAPIERROR OMSYMAPI::CreateDevice(_OMSYMAPIDevInfo devInfo) {
    // There is no device name to check here, so this method does not go through ChangeBinding and
    // takes the write guard itself.
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kCreateTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    std::uint32_t uiConfig = 0;
    // The configuration is translated before the transaction starts, so an unsupported one is
    // refused without opening a session on the array.
    if (MapOMSYMToSYM(OMSYMAPI_DeviceConfigMap, static_cast<int>(devInfo.eDevConfig), uiConfig, false) !=
        OMSYMAPI_SUCCESS) {
        Log(2, kCreateTag, "Unsupported device configuration (%d) specified.", static_cast<int>(devInfo.eDevConfig));
        return OMSYMAPI_FAILURE;
    }
    symapi_dev_create_t record;
    std::memset(&record, 0, sizeof(record));
    record.version = SYMAPI_REC_VERSION_68;
    record.count = 1;
    // The same translated configuration also goes into dev_config2 below; change the two together.
    record.dev_config = uiConfig;
    record.cylinders = devInfo.uiCylCount;
    record.word16 = 1;
    record.dev_config2 = uiConfig;
    record.word32 = 0x40;
    return RunTransaction(*this, kCreateTag, "SymConfigChangeDeviceCreate", [&](int nSessionId) {
        return m_pFunctionSet->SymConfigChangeDeviceCreate(GetSessionHandle(), nSessionId, &record, 0, 0);
    });
}

// A single direct library call, with no configuration-change session around it. The name is passed
// as a string and not copied into a fixed field, so the length limit of the bindings is not
// applied.
OMSYMAPIERROR OMSYMAPI::DevControl(_OMSYMAPIDevControlInfo controlInfo) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kDevControlTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    Log(1, kDevControlTag, "Performing control action [%d] on device [%s]", controlInfo.eControlAction,
        controlInfo.sDevName.c_str());
    int nSymAction = 0;
    // The engine's action number is translated first; one without an entry in the map is refused
    // before the library is called.
    if (MapOMSYMToSYM(OMSYMAPI_DeviceStatusControlMap, controlInfo.eControlAction, nSymAction, false) !=
        OMSYMAPI_SUCCESS) {
        Log(2, kDevControlTag, "Unsupported Device status (%d) specified.", controlInfo.eControlAction);
        return OMSYMAPI_FAILURE;
    }
    const OMSYMAPIERROR eCall = CallSymapi(*this, kDevControlTag, "SymDevControl", [&] {
        return m_pFunctionSet->SymDevControl(GetSessionHandle(), m_context.sSymmId.c_str(),
                                             controlInfo.sDevName.c_str(), nSymAction, 1, SYMAPI_ALL, SYMAPI_ALL, 0);
    });
    if (eCall != OMSYMAPI_SUCCESS) {
        return eCall;
    }
    Log(1, kDevControlTag, "Control action [%d] on device [%s] successful", controlInfo.eControlAction,
        controlInfo.sDevName.c_str());
    return OMSYMAPI_SUCCESS;
}

OMSYMAPIERROR OMSYMAPI::AcquireDeviceLock(_OMSYMAPIDeviceLockInfo& lockInfo) {
    std::uint32_t uiLockId = 0;
    const OMSYMAPIERROR eCall =
        CallDeviceLock(*this, kAcquireTag, "No devices given to lock", "SymDevLockAcquire",
                       &SYMAPI_FunctionSet_SYMAPI::SymDevLockAcquire, lockInfo.devNumList, uiLockId);
    if (eCall != OMSYMAPI_SUCCESS) {
        return eCall;
    }
    // Set after success alone, so a failed acquire leaves the caller's earlier nLockId in place.
    // The library's number is unsigned and the field signed: 0xFFFFFFFF is kept as -1, and
    // ReleaseDeviceLock's cast turns it back into the same bits.
    lockInfo.nLockId = static_cast<std::int32_t>(uiLockId);
    std::string sDevices;
    for (std::uint32_t uiDev : lockInfo.devNumList) {
        // Device numbers are logged in decimal, so device 0xA1 appears as 161.
        sDevices += std::to_string(static_cast<int>(uiDev)) + " ";
    }
    Log(1, kAcquireTag, "Acuired device lock [%d] on devices [%s]", lockInfo.nLockId, sDevices.c_str());
    return OMSYMAPI_SUCCESS;
}

OMSYMAPIERROR OMSYMAPI::ReleaseDeviceLock(const _OMSYMAPIDeviceLockInfo& lockInfo) {
    // A local copy is needed because the library takes the lock number by address while lockInfo
    // is const. The caller's record therefore still shows the old number after the release.
    std::uint32_t uiLockId = static_cast<std::uint32_t>(lockInfo.nLockId);
    // Both the lock number and the device list are handed over, so the record must still carry its
    // devices: an empty list is refused even when the number is valid.
    const OMSYMAPIERROR eCall =
        CallDeviceLock(*this, kReleaseTag, "No devices given to unlock", "SymDevLockRelease",
                       &SYMAPI_FunctionSet_SYMAPI::SymDevLockRelease, lockInfo.devNumList, uiLockId);
    if (eCall != OMSYMAPI_SUCCESS) {
        return eCall;
    }
    Log(1, kReleaseTag, "Released device lock [%d]", lockInfo.nLockId);
    return OMSYMAPI_SUCCESS;
}
