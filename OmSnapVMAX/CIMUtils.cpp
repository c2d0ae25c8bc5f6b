/*
 * Wraps one CIMOM connection, held in m_Snapshot, with typed property reads, instance queries,
 * method calls and job polling. init has to come first, because it supplies the address,
 * credentials and namespace that the other calls work with. When the reply to invokeMethod says
 * that a job was started, the job's ID goes to waitForJob, which calls jobshow until the job ends
 * or the poll limit is reached. Queries and method calls run inside RunCaught lambdas, and
 * failures come back as false or as an empty instance or array.
 */
#include "CIMUtils.h"

#include "OmSmisConfig.h"

#include <host/LuUtils.h>

using namespace Pegasus;

namespace {

const char kNamespace[] = "root/emc";
const std::uint32_t kDefaultPort = 5988;
const std::uint32_t kMaxPort = 65535;
const Uint32 kRetCompleted = 0;
// The reply that makes invokeMethod wait for a job; it shows up as 0x1000 in the hexadecimal log
// output.
const Uint32 kRetJobStarted = 4096;
const unsigned int kPollMs = 1000;
const char kJobClass[] = "SE_ConcreteJob";
const Uint16 kOpCompleted = 17;
const Uint16 kOpOk = 2;
// Passed to JudgeJobEnd by jobshow, so that a job which ended with this error can still count as
// done. It is matched against provider text, so its spacing and quotes matter.
const char kAlreadyInState[] = "194 : \"The device is already in the requested state\"";
const char kMasked[] = "********";

// Turns null into "", because neither std::string nor a %s format may be given a null pointer.
const char* orEmpty(const char* text) {
    return text ? text : "";
}

// The value as T; T's default (false, 0, empty) when it holds no T.
template <typename T>
T ValueAs(const CIMValue& v) {
    // T() gives numbers and booleans a defined start value; with a plain declaration they would be
    // indeterminate whenever get() stores nothing.
    T value = T();
    v.get(value);
    return value;
}

// Connects `conn` to its CIMOM; false, logged under `tag`, when that fails.
bool ConnectOrLog(OmCimConnection& conn, OmSnapLogger& logger, const char* tag) {
    if (conn.ConnectCimom() == 0) return true;
    logger.printDebug(tag, "%s: Connection to CIMOM failed, please enter correct SMIS server details", tag);
    return false;
}

}  // namespace

CIMUtils::CIMUtils(OmSnapLogger& logger) : m_pLogger(&logger) {}

CIMUtils::~CIMUtils() = default;

// Returns a reference to the single connection in m_Snapshot, so a change made through init or
// disconnectCimom is seen by the other methods too.
OmCimConnection& CIMUtils::getConnection() {
    return m_Snapshot.m_Connection;
}

// Taken from the connection and not from kNamespace, so requests follow whatever namespace the
// connection holds.
CIMNamespaceName CIMUtils::getNamespace() {
    return CIMNamespaceName(getConnection().m_Cimom.GetNameSpace());
}

int CIMUtils::disconnectCimom() {
    return getConnection().DisconnectCimom();
}

// Can be called again to switch servers: a live connection is closed first if its target differs.
// Port 0 selects the default 5988, 65535 is the highest accepted value, and 65536 is refused
// before the current connection is touched.
bool CIMUtils::init(std::string host, std::uint32_t port, std::string user, std::string password, bool useSSL) {
    static const char kTag[] = "CIMUtils::init";
    ScopeLogger scope(*m_pLogger, kTag);

    // The parameters keep a TCP port; a larger number would otherwise be
    // dropped silently and the previous port used.
    if (port > kMaxPort) {
        m_pLogger->printError(kTag, "Error: Port [%u] is out of range (1-%u)", port, kMaxPort);
        return false;
    }

    OM_SMIS_SNAP::OmArrayParams params;
    params.m_NameSpace = kNamespace;
    params.m_Address = host;
    params.m_Port = static_cast<int>(port == 0 ? kDefaultPort : port);
    params.m_UseSSL = useSSL;
    params.m_UserName = user;
    params.m_Password = password;
    // The password is left out of this line so that it does not reach the log.
    m_pLogger->print(kTag, "Array params: Namespace [%s] Address [%s] Port [%d] Username [%s]",
                     params.m_NameSpace.c_str(), params.m_Address.c_str(), params.m_Port, params.m_UserName.c_str());

    OmCimConnection& conn = getConnection();
    if (conn.HasClient()) {
        // A connection that is up is kept only for the same target: a second
        // init with another server or other credentials must not go on
        // talking to the first one.
        const OmCimom& current = conn.m_Cimom;
        // Compared before SetArrayInfo receives the new parameters. The default port is already
        // filled in, so port 0 and port 5988 count as the same target. Addresses are compared as
        // text, so a host name and its IP address count as different and cause a reconnect.
        const bool sameTarget = current.GetAddress() == params.m_Address &&
                                current.GetPort() == std::to_string(params.m_Port) &&
                                current.GetUserName() == params.m_UserName &&
                                current.GetPassword() == params.m_Password && current.GetUseSSL() == useSSL;
        if (!sameTarget) {
            m_pLogger->printDebug(kTag, "Connection parameters changed, closing the previous connection");
            conn.DisconnectCimom();
        }
    }
    m_Snapshot.SetArrayInfo(params);

    return RunCaught(kSourceLabel, kTag, [&]() {
        if (conn.ConnectCimom() != 0) {
            m_pLogger->printError(kTag, "Connection to CIMOM failed, please enter correct SMIS server details");
            return false;
        }
        return true;
    });
}

CIMValue CIMUtils::GetCIMPropGeneric(const CIMInstance& instance, const char* propName) {
    const std::string name = orEmpty(propName);
    // An empty name skips findProperty, because CIMName rejects an empty string with an exception.
    // It then takes the same "not found" path as an absent property and yields a null CIMValue.
    const Uint32 at = name.empty() ? PEG_NOT_FOUND : instance.findProperty(CIMName(name));
    if (at != PEG_NOT_FOUND) return instance.getProperty(at).getValue();
    m_pLogger->printError("GetCIMPropGeneric", "Error: Property [%s] not found", name.c_str());
    return CIMValue();
}

bool CIMUtils::GetCIMPropBool(const CIMInstance& instance, const char* propName) {
    return ValueAs<Boolean>(GetCIMPropGeneric(instance, propName));
}

Uint16 CIMUtils::GetCIMPropUInt16(const CIMInstance& instance, const char* propName) {
    return ValueAs<Uint16>(GetCIMPropGeneric(instance, propName));
}

Uint32 CIMUtils::GetCIMPropUInt32(const CIMInstance& instance, const char* propName) {
    return ValueAs<Uint32>(GetCIMPropGeneric(instance, propName));
}

Uint64 CIMUtils::GetCIMPropUInt64(const CIMInstance& instance, const char* propName) {
    return ValueAs<Uint64>(GetCIMPropGeneric(instance, propName));
}

std::string CIMUtils::GetCIMPropString(const CIMInstance& instance, const char* propName) {
    return ValueAs<String>(GetCIMPropGeneric(instance, propName)).str();
}

Array<Uint16> CIMUtils::GetCIMPropArrayOfUInt16(const CIMInstance& instance, const char* propName) {
    return ValueAs<Array<Uint16>>(GetCIMPropGeneric(instance, propName));
}

Array<String> CIMUtils::GetCIMPropArrayOfString(const CIMInstance& instance, const char* propName) {
    return ValueAs<Array<String>>(GetCIMPropGeneric(instance, propName));
}

// Failure and "no instances" both give an empty array, so a caller that must tell them apart has
// to look at the log.
Array<CIMInstance> CIMUtils::GetInstancesByClassName(const char* className) {
    static const char kTag[] = "SMISTool::GetInstanceByClassName";
    const char* name = orEmpty(className);
    m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTag, "Getting instances of class [%s]", name);
    Array<CIMInstance> instances;
    RunCaught(kSourceLabel, kTag, [&]() {
        OmCimConnection& conn = getConnection();
        if (!ConnectOrLog(conn, *m_pLogger, kTag)) return false;
        instances = conn.GetInstances(String(name), CIMPropertyList());
        if (instances.size() == 0) m_pLogger->printDebug(kTag, "No instance of class %s found", name);
        m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTag, "Found [%d] instances:", static_cast<int>(instances.size()));
        for (Uint32 i = 0; i < instances.size(); ++i) {
            m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTag, "Instance [%d] ", static_cast<int>(i));
            printInstance(instances[i], "    ");
        }
        return true;
    });
    return instances;
}

// The result has no success flag: if connecting or fetching fails, the caller gets a
// default-constructed CIMInstance.
CIMInstance CIMUtils::GetInstanceByPath(const CIMObjectPath& path, bool print) {
    static const char kTag[] = "SMISTool::GetInstanceByPath";
    m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTag, "Getting instance of path [%s]", path.toString().c_str());
    CIMInstance instance;
    RunCaught(kSourceLabel, kTag, [&]() {
        OmCimConnection& conn = getConnection();
        if (!ConnectOrLog(conn, *m_pLogger, kTag)) return false;
        instance = conn.GetInstance(path);
        if (print) printInstance(instance, "");
        return true;
    });
    return instance;
}

CIMInstance CIMUtils::GetInstanceByPath(const char* pathText, bool print) {
    return GetInstanceByPath(CIMObjectPath(String(orEmpty(pathText))), print);
}

// Takes one look at the job without waiting. True with 0/0 means still running, and true with 17/2
// means done. False covers a failed or unknown job and an empty ID, and the two statuses are then
// not set here.
bool CIMUtils::jobshow(std::string jobId, JobOpStatus& status1, JobOpStatus& status2) {
    static const char kTag[] = "CIMUtils::jobshow";
    ScopeLogger scope(*m_pLogger, kTag);
    // An empty id would select the provider's first job of any kind.
    if (jobId.empty()) {
        m_pLogger->printError(kTag, "Error: Job ID is empty");
        return false;
    }
    return RunCaught(kSourceLabel, kTag, [&]() {
        OmCimConnection& conn = getConnection();
        const CIMObjectPath path = GetObjPathByProp(conn, kJobClass, "InstanceID", jobId, std::string());
        // A path without a class name is how the lookup reports that no job carries this ID.
        if (path.getClassName().isNull()) {
            m_pLogger->printError(kTag, "Error: Job [%s] not found", jobId.c_str());
            return false;
        }
        CIMInstance job = conn.GetInstance(path);

        bool found = false;
        const std::string progress = GetInstanceProp(conn, job, "PercentComplete", found);
        const std::string opStatusText = GetInstanceProp(conn, job, "OperationalStatus", found);
        m_pLogger->printDebug(kTag, "Job [%s] Progress [%s] Operational Status [%s]", jobId.c_str(), progress.c_str(),
                              opStatusText.c_str());

        // The job's end is judged from every status field it carries, as
        // the generic engine judges its jobs.
        const OmSmisJob::JobStatus status = OmSmisJob::ReadJobStatus(job);
        const OmSmisJob::JobVerdict verdict = OmSmisJob::JudgeJobEnd(status, kAlreadyInState);
        // Without a usable status the job can be called neither running nor ended, so the lambda
        // is left by an exception. The message tells an empty status list from one that lacks its
        // second value.
        if (verdict == OmSmisJob::JobVerdict::Unknown)
            throw Exception(status.operationalStatus.empty()
                                ? "Job OperationalStatus has no value"
                                : "Job OperationalStatus has no second value (" +
                                      OmSmisJob::OperationalStatusText(status) + ")");
        if (verdict == OmSmisJob::JobVerdict::Running) {
            status1 = 0;
            status2 = 0;
            m_pLogger->printDebug(kTag, "Job is still running - progress [%s]", progress.c_str());
            return true;
        }
        // The job is judged a second time without the tolerated text. If the first verdict is Done
        // and this one is not, the job ended with the "already in the requested state" error: it
        // is logged as an error but still reported as success.
        const bool clean = OmSmisJob::JudgeJobEnd(status) == OmSmisJob::JobVerdict::Done;
        if (!clean)
            m_pLogger->printError(kTag, "Job [%s] failed with error [%d - %s]", jobId.c_str(), status.errorCode,
                                  status.errorDescription.c_str());
        if (verdict == OmSmisJob::JobVerdict::Done) {
            status1 = kOpCompleted;
            status2 = kOpOk;
            if (!clean) m_pLogger->printDebug(kTag, "Device is already in requested state");
            m_pLogger->printDebug(kTag, "Job [%s] completed successfully", jobId.c_str());
            return true;
        }
        m_pLogger->noteFailure("job [" + jobId + "] ended with OperationalStatus [" +
                               OmSmisJob::OperationalStatusText(status) + "]: " + OmSmisJob::JobFailureWords(status));
        return false;
    });
}

// Blocks until the job ends, a look at it fails, or the poll limit is reached. Giving up does not
// cancel the job, which may still be running on the array when false is returned.
bool CIMUtils::waitForJob(std::string jobId) {
    static const char kTag[] = "CIMUtils::waitForJob";
    ScopeLogger scope(*m_pLogger, kTag);
    if (jobId.empty()) {
        m_pLogger->printError(kTag, "Error: Job ID is empty");
        return false;
    }
    // A configured value of 0 falls back to the default limit and does not mean "no polls" or
    // "wait forever".
    unsigned long maxPolls = OmSmisConfig::GetNumber(OM_SMIS_JOB_MAX_POLLS);
    if (maxPolls == 0) maxPolls = OM_SMIS_JOB_DEFAULT_MAX_POLLS;

    for (unsigned long poll = 1;; ++poll) {
        // The pause comes before the first look, so even a job that ends at once costs one
        // interval. With a limit of 3 there are three pauses and three looks before giving up.
        LUSLEEP(kPollMs);
        JobOpStatus status1 = 0;
        JobOpStatus status2 = 0;
        // One failed look ends the wait; it is not retried, even if the cause was a passing
        // connection error.
        if (!jobshow(jobId, status1, status2)) return false;
        if (status1 == kOpCompleted) {
            if (status2 != kOpOk)
                m_pLogger->noteFailure("job [" + jobId + "] ended with status [" + std::to_string(status2) + "]");
            return status2 == kOpOk;
        }
        if (poll >= maxPolls) {
            m_pLogger->printError(kTag, "Error: Job [%s] did not end within [%lu] polls, giving up", jobId.c_str(),
                                  maxPolls);
            return false;
        }
    }
}

// Turns the method's return code into one bool: 0 is success, 4096 depends on how the started job
// ends, and other codes are failures. outParams is filled by the call and stays available to the
// caller in each of these cases.
bool CIMUtils::invokeMethod(const char* servicePath, const char* methodName, const Array<CIMParamValue>& inParams,
                            Array<CIMParamValue>& outParams) {
    static const char kTag[] = "CIMUtils::invokeMethod";
    ScopeLogger scope(*m_pLogger, kTag);
    return RunCaught(kSourceLabel, kTag, [&]() {
        const char* method = orEmpty(methodName);
        const CIMObjectPath service{String(orEmpty(servicePath))};
        m_pLogger->printDebug(kTag, "Service path [%s]", orEmpty(servicePath));
        m_pLogger->printDebug(kTag, "Method Name [%s]", method);

        OmCimConnection& conn = getConnection();
        const CIMValue returned =
            conn.GetClient().invokeMethod(getNamespace(), service, CIMName(method), inParams, outParams);
        const Uint32 ret = GetRetVal(returned);
        m_pLogger->print(kTag, "%s: RetVal = %u (0x%x), outParams size = %u", method, ret, ret, outParams.size());

        std::string jobPath;
        for (Uint32 i = 0; i < outParams.size(); ++i) {
            const std::string name = outParams[i].getParameterName().str();
            const std::string value = outParams[i].getValue().toString().str();
            // Values of parameters with a secret name are masked in the log only; the caller still
            // finds the real value in outParams.
            m_pLogger->print(kTag, "outParam[%d]  [%s = %s]", static_cast<int>(i), name.c_str(),
                             OmIsSecretName(name) ? kMasked : value.c_str());
            if (String::equalNoCase(String(name), "Job")) jobPath = value;
        }

        if (ret == kRetCompleted) {
            m_pLogger->print(kTag, "Method [%s] completed successfully", method);
            return true;
        }
        if (ret == kRetJobStarted) {
            // Without the Job parameter there is nothing to poll, so the outcome cannot be known
            // and the call counts as failed.
            if (jobPath.empty()) {
                m_pLogger->printError(kTag, "Error: Method [%s] started a job but returned no Job parameter", method);
                return false;
            }
            // The Job parameter is an object path, while waitForJob wants an ID, so the job
            // instance is fetched once to read its InstanceID. Should that come back empty,
            // waitForJob refuses it and the call fails.
            CIMInstance job = conn.GetInstance(CIMObjectPath(String(jobPath)));
            bool found = false;
            const std::string jobId = GetInstanceProp(conn, job, "InstanceID", found);
            m_pLogger->print(kTag, "Method [%s] started as job [%s]", method, jobId.c_str());
            return waitForJob(jobId);
        }
        m_pLogger->print(kTag, "%s - RetVal = %u (0x%x), outParams size = %u", method, ret, ret, outParams.size());
        m_pLogger->noteFailure(std::string(method) + " returned " + std::to_string(ret));
        return false;
    });
}
