// OMSYMAPI: initialisation (local, remote client, proxy serving a request),
// the array summary read through SYMAPI and the SYMAPI host environment
// setting.
#include <new>
#include <string>

#include "OMSYMAPI.h"
#include "OMSYMAPIFunctions.h"
#include "OMSYMAPIInitParams.h"
#include "OMSYMAPIRecordText.h"
#include "OMSYMAPISession.h"
#include "OMSYMAPISessionController.h"
#include "host/OMSOFx.h"
#include "records/OMSOFxOMSYMAPIMsgs.h"
#include "records/OMSYMAPILocalRecords.h"

namespace {

// Brings an OMSYMAPI object into working order and offers the first calls that need its session.
// Initialize takes the context from its parameters or from received text, reads the configuration,
// and from that decides whether to set up messaging, the SYMAPI library with a session, or both.
// GetSymmInfo and SetHostEnvVariable then go through that session by way of a guard and a session
// check. GetSymmetrixModel builds on GetSymmInfo to set the auto-provisioning flag.
const char* const kInitTag = "OMSYMAPI::Initialize";
const char* const kSymmInfoTag = "OMSYMAPI::GetSymmInfo";
const char* const kModelTag = "OMSYMAPI::GetSymmetrixModel";
const char* const kEnvTag = "OMSYMAPI::SetHostEnvVariable";

// The engine context as the proxy logs it on receipt. The SMI-S password is
// deliberately not part of it.
std::string DescribeContext(const _OMSYMAPIContext& ctx) {
    std::string s;
    s += "Array serial [" + ctx.sSymmId + "]";
    s += " SMI-S host [" + ctx.sSMISHost + "]";
    s += " SMI-S user [" + ctx.sSMISUser + "]";
    s += " SMI-S port [" + std::to_string(ctx.uiSMISPort) + "]";
    // The parentheses are needed: + binds tighter than ?:, so without them the joined text would
    // become the condition.
    s += std::string(" SSL [") + (ctx.bUseSSL ? "1" : "0") + "]";
    s += " Remote array serial [" + ctx.sRemoteSymmId + "]";
    s += std::string(" SRDF [") + (ctx.bUseSRDF ? "1" : "0") + "]";
    s += std::string(" activate_both_sides [") + (ctx.bActivateBothSides ? "1" : "0") + "]";
    s += std::string(" force_checkpoint_in_snap [") + (ctx.bForceCheckpointInSnapPhase ? "1" : "0") + "]";
    s += std::string(" disable_device_group_change [") + (ctx.bPreventDGChanges ? "1" : "0") + "]";
    return s;
}

}  // namespace

// Returns 0 on success and 1 on failure, after logging the reason. It can be called again on the
// same object. When szContext is given, params.context is overwritten with the received context,
// so the caller sees it too.
int OMSYMAPI::Initialize(_OMSYMAPIInitParams& params, const char* szContext) {
    // Cleared first and set again only after the last step that can fail, so an early return
    // leaves the object marked as not initialised.
    m_bInitialized = false;
    // The host pointers are stored, not copied from, so the objects behind them must outlive their
    // use here. The descriptor has to be in place before the steps below log or read settings.
    m_pSnapInfo = params.pSnapInfo;
    m_pOSUtil = params.pOSUtil;
    m_nJobId = params.nJobId;
    m_pJobClient = params.pJobClient;
    m_bServingRemote = params.bServingRemote;

    // Every log line, setting and remote request of the object goes through
    // the descriptor: without one the configuration would silently fall back
    // to defaults, so the object refuses to start.
    if (m_pSnapInfo == nullptr) {
        Log(2, kInitTag, "Initialize failed, no snapshot descriptor given");
        return 1;
    }

    // Proxy side: the engine context arrives as text from the remote client.
    if (szContext != nullptr) {
        // Has to come before the deserialising below, which works through m_pMsgs.
        if (!InitializeOMSOFx()) {
            Log(2, kInitTag, "Failed to initialize OMSOFx");
            return 1;
        }
        OMSO::OMSOBuffer contextBuffer;
        contextBuffer = szContext;
        const int nResult = m_pMsgs->deserialize(contextBuffer, params.context);
        if (nResult != 0) {
            Log(2, kInitTag, "Failed to deserialize params. Error [%d]", nResult);
            return 1;
        }
        Log(0, kInitTag, "Engine Context: [%s]", DescribeContext(params.context).c_str());
    }

    // Taken only now, so that on the proxy side the member holds the received context and not the
    // one the creator passed in.
    m_context = params.context;

    // Must run before the two branches below, since both test sSymmRemoteMA, a value of the
    // configuration.
    if (UpdateConfig(m_pSnapInfo, params.context.sSMISHost, params.context.sSMISUser, params.context.sSMISPwd) !=
        0) {
        Log(2, kInitTag, "Failed to read one or more config values");
        return 1;
    }

    // Messaging is needed at both ends of a remote request: by the object serving it and by the
    // client that has a remote host configured. If a context text was received while serving, this
    // is the second call of InitializeOMSOFx in one run.
    if (m_bServingRemote || !m_snapConfig.sSymmRemoteMA.empty()) {
        if (!InitializeOMSOFx()) {
            Log(2, kInitTag, "Failed to initialize OMSOFx");
            return 1;
        }
    }

    // The library is loaded where the work is done. A serving object gets messaging and library, a
    // local one without a remote setting only the library, and a client with a remote setting only
    // messaging. The first test keeps a serving object from passing the work on when its own
    // configuration names a remote host.
    if (m_bServingRemote || m_snapConfig.sSymmRemoteMA.empty()) {
        Log(0, kInitTag, "Loading SYMAPI libraries");
        // An object initialised before gives its session back before the
        // table the session ends through.
        m_pSession.reset();
        m_pFunctionSet.reset();
        // An allocation failure is turned into the return code, so this exception does not reach
        // the caller.
        try {
            m_pFunctionSet = OMSYMAPIMakeOwned<SYMAPI_FunctionSet_SYMAPI>(m_pSnapInfo);
        } catch (const std::bad_alloc&) {
            Log(2, kInitTag, "Initialize failed, cannot allocate new memory");
            return 1;
        }
        // The table must be loaded before a session is built on it. On failure m_pSession is still
        // null from the reset above.
        if (m_pFunctionSet->Load(m_snapConfig.sSYMAPIHomeDirPath) != 0) {
            Log(2, kInitTag, "Initialize failed, failed to load SYMAPI library");
            return 1;
        }
        _OMSYMAPISessionInfo sessionInfo;
        // A plain pointer: the session borrows the table that m_pFunctionSet owns, hence the order
        // of the two resets above.
        sessionInfo.pFunctions = m_pFunctionSet.get();
        sessionInfo.sAppVendor = "Ombrel";
        sessionInfo.nJobId = m_nJobId;
        sessionInfo.eAccessMode = OMSYMAPI_ACCMODE_NONE;
        sessionInfo.pLogger = m_pSnapInfo;
        try {
            m_pSession = OMSYMAPIMakeOwned<OMSYMAPISession>(sessionInfo);
        } catch (const std::bad_alloc&) {
            Log(2, kInitTag, "Initialize failed, cannot allocate new memory");
            return 1;
        }
    } else {
        Log(0, kInitTag, "Not loading SYMAPI libraries");
    }

    // Set before the call below, which is an ordinary request with its own guard and session
    // check.
    m_bInitialized = true;

    // Parallel database access is optional. If the setting is refused, the log reports serial mode
    // and Initialize still returns 0.
    if (m_pSession != nullptr && m_snapConfig.bParallelAccessToDB) {
        if (SetHostEnvVariable("SYMCLI_CTL_ACCESS", "PARALLEL") == OMSYMAPI_SUCCESS) {
            Log(0, kInitTag, "SYMAPI DB acess mode [PARALLEL]");
        } else {
            Log(0, kInitTag, "SYMAPI DB acess mode [SERIAL]");
        }
    }
    return 0;
}

// Reads the array's record and fills three fields from it. symmInfo is written only after the call
// has succeeded and returned a record.
OMSYMAPIERROR OMSYMAPI::GetSymmInfo(_OMSYMAPISymmInfo& symmInfo) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kSymmInfoTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    Log(0, kSymmInfoTag, "Getting properties of array [%s]", m_context.sSymmId.c_str());

    LogSymapiStart(kSymmInfoTag, "SymShow");
    symapi_symm_info_t* pRecord = nullptr;
    const int nCode = m_pFunctionSet->SymShow(GetSessionHandle(), m_context.sSymmId.c_str(), &pRecord);
    m_nSymAPIErrCode = nCode;
    LogSymapiEnd(kSymmInfoTag, "SymShow");
    if (nCode != 0 || pRecord == nullptr) {
        LogSymapiFailure(kSymmInfoTag, "SymShow", nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }

    // The state reads the other way round from the flag: 0 gives true, any other value gives
    // false.
    symmInfo.bVCMEnabled = (pRecord->vcm_state == 0);
    symmInfo.sMicrocodeVersion = OMSYMAPIFixedText(pRecord->microcode_version);
    symmInfo.sSymmModel = OMSYMAPIFixedText(pRecord->model);
    Log(0, kSymmInfoTag, "Symmetrix Model [%s] Microcode Version [%s] VCM Enabled [%s]",
        symmInfo.sSymmModel.c_str(), symmInfo.sMicrocodeVersion.c_str(), symmInfo.bVCMEnabled ? "true" : "false");
    return OMSYMAPI_SUCCESS;
}

// Returns 0 or 1 as a status, not the model. The outcome is m_bAutoProvisioning, which keeps its
// earlier value when the array cannot be read.
int OMSYMAPI::GetSymmetrixModel() {
    _OMSYMAPISymmInfo symmInfo;
    if (GetSymmInfo(symmInfo) != OMSYMAPI_SUCCESS) {
        Log(2, kModelTag, "Failed to get Symmetrix model information");
        return 1;
    }
    // Looks for the letters anywhere in the model text, case-sensitively: "VMAX-1" turns the flag
    // on, "vmax-1" turns it off.
    if (symmInfo.sSymmModel.find("VMAX") != std::string::npos) {
        m_bAutoProvisioning = true;
        Log(0, kModelTag, "AutoProvisioning enabled");
    } else {
        m_bAutoProvisioning = false;
        Log(0, kModelTag, "AutoProvisioning disabled");
    }
    return 0;
}

// Sets one variable in the SYMAPI host environment. It takes the guard for writing, where the
// query methods take it for reading.
OMSYMAPIERROR OMSYMAPI::SetHostEnvVariable(const std::string& sName, const std::string& sValue) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kEnvTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    LogSymapiStart(kEnvTag, "SymHostEnvSet");
    const int nCode = m_pFunctionSet->SymHostEnvSet(GetSessionHandle(), sName.c_str(), sValue.c_str(), nullptr);
    m_nSymAPIErrCode = nCode;
    LogSymapiEnd(kEnvTag, "SymHostEnvSet");
    if (nCode != 0) {
        LogSymapiFailure(kEnvTag, "SymHostEnvSet", nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    return OMSYMAPI_SUCCESS;
}
