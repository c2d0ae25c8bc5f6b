// OMSYMAPI: the SRDF checks of replicated sources and the SRDF/A checkpoint.
//
// ValidateSRDFConfiguration checks at prepare time that every source is an
// R1 device whose link is in the state its mode needs, that all links lead to
// one remote array in one mode, that the configured device group fits and,
// for virtual-pool snaps over SRDF/A on newer microcode, that device write
// pacing is on. GetSRDFACycleNumber records the R1 devices' SRDF/A cycle
// numbers at snap time; RDFACheckpoint waits on the R2 side until every R2
// device has reached its R1 cycle, so that the remote copy holds every write
// made before the snapshot. The three run on the proxy host when one is
// configured (request types 12, 14 and 15).
#include <cstdarg>
#include <cstdio>
#include <string>

#include "OMSYMAPIRemote.h"
#include "OMSYMAPISessionController.h"
#include "OMSYMAPIUtils.h"
#include "host/EvDebug.h"
#include "host/LuUtils.h"

namespace {

const char* const kValidateTag = "OMSYMAPI::ValidateSRDFConfiguration";
const char* const kPacingTag = "ValidateSRDFConfiguration";
const char* const kCycleTag = "OMSYMAPI::GetSRDFACycleNumber";
const char* const kCheckpointTag = "OMSYMAPI::RDFACheckpoint";
const char* const kFindRemoteTag = "OMSYMAPI::FindRemoteSymmIdFromDevRDFInfo";
const char* const kDebugMarker = "/tmp/SymmDebugOMSYMAPI";

// SRDF pair states a link is checked for.
const int kPairSyncInProgress = 0x65;
const int kPairSynchronized = 0x66;
const int kPairConsistent = 0x6F;

// SRDF/A flag: device-level write pacing is enabled.
const unsigned int kDevicePacingEnabled = 0x10000;
// First microcode that needs device write pacing for VP snaps over SRDF/A.
const unsigned long kPacingMicrocode = 5876;

// Device group types a replicated source's group may have.
const int kGroupTypeRDF1 = 1;
const int kGroupTypeAny = 4;

// Checkpoint defaults: attempts, and the pause between them in milliseconds.
const int kDefaultCheckpointAttempts = 600;
const int kDefaultCheckpointPauseMs = 500;

// The microcode number: the text's leading decimal digits, saturating
// rather than wrapping on an absurdly long run of digits.
unsigned long MicrocodeNumber(const std::string& sVersion) {
    unsigned long nValue = 0;
    for (char c : sVersion) {
        if (c < '0' || c > '9') {
            break;
        }
        const unsigned long nDigit = static_cast<unsigned long>(c - '0');
        if (nValue > (static_cast<unsigned long>(-1) - nDigit) / 10) {
            return static_cast<unsigned long>(-1);
        }
        nValue = nValue * 10 + nDigit;
    }
    return nValue;
}

// A device takes part in SRDF as an R1 only when it has a link: a device
// without SRDF data reads as type 0 with no remote array.
bool IsR1(const _OMSYMAPIDevInfo& devInfo) {
    return devInfo.rdfInfo.eRDFType == SYMAPI_RDF_TYPE_R1 && !devInfo.rdfInfo.sRemoteSymmId.empty();
}

// A host value read at every use: replaced only when the key exists, and
// never below 1.
int ReadAtLeastOne(const char* szKey, int nCurrent) {
    int nValue = nCurrent;
    if (GetRegInt(nullptr, szKey, &nValue)) {
        return nValue < 1 ? 1 : nValue;
    }
    return nCurrent;
}

}  // namespace

// Formats the failure into the object's error text (cut to fit), puts it
// into the request header with code -1 and logs it.
static void FailValidation(OMSYMAPI& api, _VMAXMsgHdr& hdr, const char* szFormat, ...)
    __attribute__((format(printf, 3, 4)));
static void FailValidation(OMSYMAPI& api, _VMAXMsgHdr& hdr, const char* szFormat, ...) {
    va_list args;
    va_start(args, szFormat);
    const int n = std::vsnprintf(api.m_szErrorText, sizeof(api.m_szErrorText), szFormat, args);
    va_end(args);
    if (n < 0) {
        api.m_szErrorText[0] = '\0';
    }
    hdr.nErrorCode = -1;
    hdr.sErrorString = api.m_szErrorText;
    api.Log(2, kValidateTag, "Error [%s]", api.m_szErrorText);
}

// Puts the reason of a failed cycle read or checkpoint into the request
// header, so that the workflow can hand it on to the descriptors: the text,
// and for a failed library call (result 2) the library's code and symbol.
// The header's code is -1 (a proxy answers it as the operation's result).
static void FailRequest(OMSYMAPI& api, _VMAXMsgHdr& hdr, OMSYMAPIERROR eResult, const char* szFormat, ...)
    __attribute__((format(printf, 4, 5)));
static void FailRequest(OMSYMAPI& api, _VMAXMsgHdr& hdr, OMSYMAPIERROR eResult, const char* szFormat, ...) {
    char szText[OMSYMAPI::ERROR_TEXT_SIZE];
    va_list args;
    va_start(args, szFormat);
    const int n = std::vsnprintf(szText, sizeof(szText), szFormat, args);
    va_end(args);
    if (n < 0) {
        szText[0] = '\0';
    }
    hdr.nErrorCode = -1;
    hdr.sErrorString = szText;
    if (eResult == OMSYMAPI_SYMAPI_FAILURE) {
        const _OMSYMAPIERRORInfo error = api.GetErrorMessage(eResult);
        hdr.sErrorString += ". Error [" + std::to_string(error.nErrorCode) + ": " + error.sErrorMessage + "]";
    }
}

OMSYMAPIERROR OMSYMAPI::ValidateSRDFConfiguration(_OMSYMAPICreateCopyParamsList& request) {
    if (RunsRemotely()) {
        EvEvent().debugBreak(kDebugMarker, "ValidateSRDFConfigurationRemote", 0, 2, true);
        // A failed validation stops the prepare: its closing line is an error.
        return OMSYMAPIRemoteRequest(*this, "ValidateSRDFConfiguration", kValidateTag, request,
                                     OMSYMAPI_REQ_TYPE_VAL_SRDF_CONFIG, 2);
    }
    EvEvent().debugBreak(kDebugMarker, "ValidateSRDFConfigurationLocal", 0, 2, true);
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);

    // Virtual-pool snaps over SRDF/A need device write pacing from microcode
    // 5876 on, unless the host configuration waives the check.
    bool bCheckPacing = false;
    if (m_context.eSnapshotType == OMSYMAPI_SNAPTYPE_VPSNAP) {
        int nSkip = 0;
        GetRegInt(nullptr, "bSymmSkipCheckDevicePacing", &nSkip);
        if (nSkip >= 1) {
            Log(1, kPacingTag, "Found additional to skip checking SRDF/A device write pacing.");
        } else {
            _OMSYMAPISymmInfo symmInfo;
            const OMSYMAPIERROR eInfo = GetSymmInfo(symmInfo);
            if (eInfo != OMSYMAPI_SUCCESS) {
                Log(2, kValidateTag, "Failed to get microcode version");
                return eInfo;
            }
            if (MicrocodeNumber(symmInfo.sMicrocodeVersion) < kPacingMicrocode) {
                Log(1, kPacingTag, "SRDF/A device write pacing is not required in model [%s] firmware [%s]",
                    symmInfo.sSymmModel.c_str(), symmInfo.sMicrocodeVersion.c_str());
            } else {
                bCheckPacing = true;
            }
        }
    }

    _VMAXMsgHdr& hdr = request.hdr;
    for (_OMSYMAPICreateCopyParams& element : request.paramsList) {
        const char* const szSource = element.sSourceDevName.c_str();
        _OMSYMAPIDevInfo devInfo;
        if (GetDevPropsFromDevName(szSource, devInfo, false) != OMSYMAPI_SUCCESS) {
            const int nCode = m_nSymAPIErrCode;
            std::snprintf(m_szErrorText, sizeof(m_szErrorText), "Failed to get device properties for device [%s]",
                          szSource);
            hdr.nErrorCode = nCode;
            hdr.sErrorString = m_szErrorText;
            if (nCode == 0 || nCode == -1) {
                Log(2, kValidateTag, "Error [%s]", m_szErrorText);
            } else {
                Log(2, kValidateTag, "Error [%d: %s]", nCode, m_szErrorText);
            }
            return OMSYMAPI_FAILURE;
        }
        const _OMSYMAPIRDFInfo& rdf = devInfo.rdfInfo;
        if (!IsR1(devInfo)) {
            FailValidation(*this, hdr, "Source Device [%s] is not R1 capable", szSource);
            return OMSYMAPI_FAILURE;
        }
        if (rdf.eRDFMode == SYMAPI_RDF_MODE_SYNC) {
            element.eSRDFMode = SYMAPI_RDF_MODE_SYNC;
            if (static_cast<int>(rdf.eRDFpairState) != kPairSynchronized) {
                FailValidation(*this, hdr, "SRDF Sync link is not in SYNC State");
                return OMSYMAPI_FAILURE;
            }
            Log(1, kValidateTag, "Source Device [%s] SRDF Mode [SYNC] SRDF State [SYNC]", szSource);
        } else if (rdf.eRDFMode == SYMAPI_RDF_MODE_ASYNC) {
            element.eSRDFMode = SYMAPI_RDF_MODE_ASYNC;
            if (static_cast<int>(rdf.eRDFpairState) != kPairConsistent) {
                FailValidation(*this, hdr, "SRDF Async link is not in CONSISTENT State");
                return OMSYMAPI_FAILURE;
            }
            Log(1, kValidateTag, "Source Device [%s] SRDF Mode [ASYNC] SRDF State [CONSISTENT]", szSource);
            if (bCheckPacing &&
                (static_cast<unsigned int>(rdf.rdfaInfo.eRDFAFlags) & kDevicePacingEnabled) == 0) {
                FailValidation(*this, hdr,
                               "TimeFinder VP Snap with SRDF/A requires device level write pacing enabled for R1 "
                               "device [%s]",
                               szSource);
                return OMSYMAPI_FAILURE;
            }
        } else {
            FailValidation(*this, hdr, "SRDF Mode [%d] is not supported", static_cast<int>(rdf.eRDFMode));
            return OMSYMAPI_FAILURE;
        }

        element.sRemoteSymDevName = rdf.sRemoteSymDevName;
        element.sRemoteSymmId = rdf.sRemoteSymmId;
        const std::string sKnownRemote = GetRemoteSymmId();
        if (sKnownRemote.empty()) {
            SetRemoteSymmId(rdf.sRemoteSymmId);
        } else if (sKnownRemote != rdf.sRemoteSymmId) {
            FailValidation(*this, hdr, "Found SRDF link to multiple Symmetrix arrays [%s and %s] which is not supported",
                           sKnownRemote.c_str(), rdf.sRemoteSymmId.c_str());
            return OMSYMAPI_FAILURE;
        }

        const std::string& sGroup = m_snapConfig.sDeviceGroupName;
        if (!sGroup.empty() && sGroup != devInfo.sGroupName) {
            FailValidation(*this, hdr,
                           "Specified Device Group [%s] does not match current Device Group [%s] of Source Device "
                           "[%s]",
                           sGroup.c_str(), devInfo.sGroupName.c_str(), szSource);
            return OMSYMAPI_FAILURE;
        }
        _OMSYMAPIDGInfo dgInfo;
        if (GetDeviceGroupInfo(sGroup, dgInfo) != OMSYMAPI_SUCCESS) {
            FailValidation(*this, hdr, "Failed to get properties for Device Group [%s]", sGroup.c_str());
            return OMSYMAPI_FAILURE;
        }
        const int nGroupType = static_cast<int>(dgInfo.eDGType);
        if (nGroupType != kGroupTypeRDF1 && nGroupType != kGroupTypeAny) {
            FailValidation(*this, hdr, "Device Group [%s] is not of type RDF1 or ANY", sGroup.c_str());
            return OMSYMAPI_FAILURE;
        }
    }

    // One mode for the whole backup.
    if (!request.paramsList.empty()) {
        const symapi_rdf_mode_t eFirstMode = request.paramsList.front().eSRDFMode;
        for (const _OMSYMAPICreateCopyParams& element : request.paramsList) {
            if (element.eSRDFMode != eFirstMode) {
                FailValidation(*this, hdr, "SRDF mode of device [%s] is different from other devices in this backup",
                               element.sSourceDevName.c_str());
                return OMSYMAPI_FAILURE;
            }
        }
    }
    return OMSYMAPI_SUCCESS;
}

OMSYMAPIERROR OMSYMAPI::GetSRDFACycleNumber(_OMSYMAPISplitCopyParamsList& request) {
    if (RunsRemotely()) {
        EvEvent().debugBreak(kDebugMarker, "GetSRDFACycleNumberRemote", 0, 2, true);
        return OMSYMAPIRemoteRequest(*this, "GetSRDFACycleNumber", kCycleTag, request, OMSYMAPI_REQ_TYPE_GET_CYCLE_NUM);
    }
    EvEvent().debugBreak(kDebugMarker, "GetSRDFACycleNumberLocal", 0, 2, true);

    for (_OMSYMAPISplitCopyParams& element : request.paramsList) {
        _OMSYMAPIDevInfo devInfo;
        const OMSYMAPIERROR eProps = GetDevPropsFromDevName(element.sSourceDevName.c_str(), devInfo, false);
        if (eProps != OMSYMAPI_SUCCESS) {
            Log(2, kCycleTag, "Failed to get properties of R1 device [%s]", element.sSourceDevName.c_str());
            FailRequest(*this, request.hdr, eProps, "Failed to get properties of R1 device [%s]",
                        element.sSourceDevName.c_str());
            return eProps;
        }
        const _OMSYMAPIRDFInfo& rdf = devInfo.rdfInfo;
        if (!IsR1(devInfo)) {
            Log(2, kCycleTag, "Source device [%s] is not an R1 device", devInfo.sDevName.c_str());
            FailRequest(*this, request.hdr, OMSYMAPI_FAILURE, "Source device [%s] is not an R1 device",
                        devInfo.sDevName.c_str());
            return OMSYMAPI_FAILURE;
        }
        if (rdf.eRDFMode != SYMAPI_RDF_MODE_ASYNC) {
            Log(2, kCycleTag, "RDF mode of pair [%s-%s] is not asynchronous [%d]", devInfo.sDevName.c_str(),
                rdf.sRemoteSymDevName.c_str(), static_cast<int>(rdf.eRDFMode));
            FailRequest(*this, request.hdr, OMSYMAPI_FAILURE, "RDF mode of pair [%s-%s] is not asynchronous [%d]",
                        devInfo.sDevName.c_str(), rdf.sRemoteSymDevName.c_str(), static_cast<int>(rdf.eRDFMode));
            return OMSYMAPI_FAILURE;
        }
        const int nState = static_cast<int>(rdf.eRDFpairState);
        if (nState != kPairSyncInProgress && nState != kPairSynchronized && nState != kPairConsistent) {
            Log(2, kCycleTag, "RDF state [%d] of pair [%s-%s] is not synchronized or sync in progress or consistent",
                nState, devInfo.sDevName.c_str(), rdf.sRemoteSymDevName.c_str());
            FailRequest(*this, request.hdr, OMSYMAPI_FAILURE,
                        "RDF state [%d] of pair [%s-%s] is not synchronized or sync in progress or consistent", nState,
                        devInfo.sDevName.c_str(), rdf.sRemoteSymDevName.c_str());
            return OMSYMAPI_FAILURE;
        }
        element.nR1CycleNumber = rdf.rdfaInfo.nCycleNumber;
        Log(1, kCycleTag, "R1 device [%s] is at cycle number [%d]", devInfo.sDevName.c_str(),
            static_cast<int>(element.nR1CycleNumber));
    }
    return OMSYMAPI_SUCCESS;
}

OMSYMAPIERROR OMSYMAPI::RDFACheckpoint(_OMSYMAPISplitCopyParamsList& request) {
    if (RunsRemotely()) {
        EvEvent().debugBreak(kDebugMarker, "RDFACheckpointRemote", 0, 2, true);
        return OMSYMAPIRemoteRequest(*this, "RDFACheckpoint", kCheckpointTag, request,
                                     OMSYMAPI_REQ_TYPE_RDFA_CHECKPOINT);
    }
    EvEvent().debugBreak(kDebugMarker, "RDFACheckpointLocal", 0, 2, true);
    if (request.paramsList.empty()) {
        Log(2, kCheckpointTag, "Nothing to checkpoint, no devices specified");
        FailRequest(*this, request.hdr, OMSYMAPI_FAILURE, "Nothing to checkpoint, no devices specified");
        return OMSYMAPI_FAILURE;
    }

    std::string sDevices;
    for (const _OMSYMAPISplitCopyParams& element : request.paramsList) {
        sDevices += element.sSourceDevName + " ";
    }
    Log(1, kCheckpointTag, "Running checkpoint for source devices [%s]", sDevices.c_str());
    // By default nothing is synchronised; the host value chooses a sync type.
    Sync(OMSYMAPI_SYNCTYPE_NONE, "bSymmSyncBeforeCheckpoint");

    // Both settings are read again at every attempt, so a change made while
    // a checkpoint runs takes effect at once (the bound included).
    int nLimit = kDefaultCheckpointAttempts;
    int nPauseMs = kDefaultCheckpointPauseMs;
    for (int nAttempt = 1; nAttempt <= nLimit; ++nAttempt) {
        nLimit = ReadAtLeastOne("nSymmMountRetryAttempts", nLimit);
        nPauseMs = ReadAtLeastOne("nSymmMountRetryWaitSecs", nPauseMs);
        if (nAttempt > nLimit) {
            break;
        }
        if (nAttempt > 1) {
            // The setting's name says seconds; its value is milliseconds.
            LUSLEEP_InTeRnAl(static_cast<unsigned int>(nPauseMs), __FILE__, __LINE__);
        }
        Log(0, kCheckpointTag, "Checkpoint attempt [%d of %d]", nAttempt, nLimit);
        Sync(OMSYMAPI_SYNCTYPE_NONE, "bSymmSyncDuringCheckpoint");

        std::size_t nDone = 0;
        for (const _OMSYMAPISplitCopyParams& element : request.paramsList) {
            _OMSYMAPIDevInfo devInfo;
            const OMSYMAPIERROR eProps = GetDevPropsFromDevName(element.sSourceDevName.c_str(), devInfo, false);
            if (eProps != OMSYMAPI_SUCCESS) {
                Log(2, kCheckpointTag, "Failed to get properties of R2 device [%s]", element.sSourceDevName.c_str());
                FailRequest(*this, request.hdr, eProps, "Failed to get properties of R2 device [%s]",
                            element.sSourceDevName.c_str());
                return eProps;
            }
            const _OMSYMAPIRDFAInfo& rdfa = devInfo.rdfInfo.rdfaInfo;
            if (nAttempt % 10 == 1) {
                Log(0, kCheckpointTag,
                    "R1 Array [%s] R1 Device [%s] R1 Cycle Number [%d] R2 Device [%s] R2 Cycle Number [%d] Min [%d] "
                    "Avg [%d] Last [%d] Delay [%d]",
                    element.sR1SymmId.c_str(), element.sR1DevName.c_str(), static_cast<int>(element.nR1CycleNumber),
                    element.sSourceDevName.c_str(), static_cast<int>(rdfa.nCycleNumber),
                    static_cast<int>(rdfa.nMinCycleTime), static_cast<int>(rdfa.nAvgCycleTime),
                    static_cast<int>(rdfa.nDurationOfLastCycle), static_cast<int>(rdfa.nR1ToR2LagTime));
            }
            if (rdfa.nCycleNumber >= element.nR1CycleNumber) {
                Log(1, kCheckpointTag, "Checkpoint complete for R1 device [%s], reached R2 Cycle Number [%d]",
                    element.sR1DevName.c_str(), static_cast<int>(rdfa.nCycleNumber));
                ++nDone;
            }
        }
        if (nDone == request.paramsList.size()) {
            Log(1, kCheckpointTag, "Checkpoint completed for source devices [%s]", sDevices.c_str());
            return OMSYMAPI_SUCCESS;
        }
    }
    Log(2, kCheckpointTag, "Failed to complete checkpoint due to timeout for source devices [%s]", sDevices.c_str());
    FailRequest(*this, request.hdr, OMSYMAPI_FAILURE,
                "Failed to complete checkpoint due to timeout for source devices [%s]", sDevices.c_str());
    return OMSYMAPI_FAILURE;
}

OMSYMAPIERROR OMSYMAPI::FindRemoteSymmIdFromDevRDFInfo(std::string sDevName, std::string& sRemoteSymmId) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    _OMSYMAPIDevInfo devInfo;
    if (GetDevPropsFromDevName(sDevName.c_str(), devInfo, false) != OMSYMAPI_SUCCESS) {
        Log(2, kFindRemoteTag, "Failed to get device properties for device [%s]", sDevName.c_str());
        return OMSYMAPI_FAILURE;
    }
    if (!IsR1(devInfo)) {
        Log(2, kFindRemoteTag, "Source device [%s] is not R1 capable.", sDevName.c_str());
        return OMSYMAPI_FAILURE;
    }
    sRemoteSymmId = devInfo.rdfInfo.sRemoteSymmId;
    SetRemoteSymmId(sRemoteSymmId);
    return OMSYMAPI_SUCCESS;
}
