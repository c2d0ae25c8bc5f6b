#include "OmSmisSnapshot.h"
#include "OmSmisSnapshotFrame.h"

#include "OmSmisConfig.h"

#include <cim/Pegasus.h>

#include <cstdarg>
#include <cstdio>
#include <exception>

namespace OM_SMIS_SNAP {

namespace {

// Buffer sizes of the error texts.
constexpr std::size_t kPrepareText = 512;

bool IsReplicaOp(int op) { return op == SNAP_OP_SNAPSHOT || op == SNAP_OP_CLONE; }

// The number of rows before the end row.
std::size_t RowCount(const OmSmisErrorRow* table) {
    std::size_t n = 0;
    while (table[n].vendorCode != 0) ++n;
    return n;
}

}  // namespace

Snapshot::Snapshot() = default;

Snapshot::~Snapshot() = default;

std::string Snapshot::Format(std::size_t size, const char* fmt, ...) {
    std::vector<char> buffer(size, '\0');
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer.data(), size, fmt, args);
    va_end(args);
    return std::string(buffer.data());
}

void Snapshot::SetArrayInfo(OmArrayParams& params) {
    m_SystemName = params.m_SystemName;
    m_Connection.m_Cimom.SetCimom(params);
}

void Snapshot::SetSnapInfo(OmSnapParams& params) {
    if (!params.systemName.empty()) m_SystemName = params.systemName;
    m_SnapName = params.snapName;
    m_SnapOp = params.snapOp;
    m_SourceDev = params.sourceDev;
    m_TargetDev = params.targetDev;
    m_DGName = params.diskGroup;
    m_StrictDG = params.strictDiskGroup;
    m_TargetSettingId = params.targetSettingId;
    m_ServicePath = params.servicePath;
    m_SourceDevPath = params.sourceDevPath;
    m_TargetDevPath = params.targetDevPath;
    m_TargetDGPath = params.targetDGPath;
    m_TargetSettingPath = params.targetSettingPath;
    m_SnapFlags = params.snapFlags;
}

void Snapshot::SetSnapViewInfo(OmSnapViewParams& params) {
    m_TargetDev = params.targetDev;
    m_TargetDevPath = params.targetDevPath;
    m_InitiatorPorts = params.initiatorPorts;
    m_TargetPorts = params.targetPorts;
    m_ViewFlags = params.viewFlags;
    m_DeviceAccess = params.deviceAccess;
}

int Snapshot::GetOmSmisErrorCode(int smisCode) {
    if (m_ErrorTable == nullptr) return -1;
    const std::size_t n = RowCount(m_ErrorTable);
    for (std::size_t i = 0; i < n; ++i)
        if (m_ErrorTable[i].smisCode == smisCode) return m_ErrorTable[i].hostCode;
    return -1;
}

int Snapshot::GetVendorSmisErrorCode(int vendorCode, std::string* message) {
    if (message != nullptr) message->clear();
    if (m_ErrorTable == nullptr) return -1;
    const std::size_t n = RowCount(m_ErrorTable);
    for (std::size_t i = 0; i < n; ++i) {
        if (m_ErrorTable[i].vendorCode != vendorCode) continue;
        if (message != nullptr && m_ErrorTable[i].message != nullptr) *message = m_ErrorTable[i].message;
        return m_ErrorTable[i].smisCode;
    }
    return -1;
}

void Snapshot::setErrorMsg(int code, const char* given) {
    static const char kTag[] = "Snapshot::setErrorMsg";
    OMSO::SnapInfo* host = GetSnapInfo();
    // The text is one line: a newline the format ended in is dropped (a
    // host shows the text as it is). A failure after a failed question says
    // which question failed and why; one after the provider refused a change
    // says what it answered.
    std::string withCause = given != nullptr ? given : "";
    while (!withCause.empty() && (withCause.back() == '\n' || withCause.back() == '\r')) withCause.pop_back();
    std::string cause;
    if (m_Connection.HasFailedQuestion() && m_Connection.GetErrorCode() != 0) {
        cause = m_Connection.GetErrorText();
        // A failure after a failed question (or a change refused at the
        // door or lost) is that failure: its code (a CIM error's own, 60555
        // a refused login, 3 no answer), the operation's text with its cause.
        code = m_Connection.GetErrorCode();
    } else {
        cause = m_Connection.SendFailure();
        // Likewise after the provider refused a change with its CIM error:
        // that error's code.
        if (m_Connection.SendFailureCode() != 0) code = m_Connection.SendFailureCode();
    }
    if (given != nullptr && !cause.empty()) {
        if (withCause.find(cause) == std::string::npos) withCause += " (" + cause + ")";
    }
    const char* text = given != nullptr ? withCause.c_str() : nullptr;
    if (!m_Connection.GetErrorFlag() && m_ErrorTable != nullptr && host != nullptr && text != nullptr) {
        const int hostCode = GetOmSmisErrorCode(code);
        host->log(2, kTag, "%s", text);
        if (hostCode != 4 && hostCode != -1) host->setSnapError(hostCode, text);
    } else if (text != nullptr) {
        if (host != nullptr) host->log(2, kTag, "ErrorCode %d: ErrorMsg = %s", code, text);
        else DEBUG_TRACE(kTag, "ErrorCode %d: ErrorMsg = %s", code, text);
    }
    m_LastError = code;
    m_LastErrorMsg = text != nullptr ? text : "";
}

std::string Snapshot::GetVendorName() { return GetVendorByName(m_Connection, m_SystemName); }

void Snapshot::GetHostHbaPorts(std::string /*hostName*/, std::list<std::string>& /*ports*/) {
    static const char kTag[] = "Snapshot::GetHostHbaPorts";
    if (m_Connection.ConnectCimom() != 0) {
        DEBUG_TRACE(kTag, "Connection to CIMOM failed\n");
        return;
    }
    m_Connection.DisconnectCimom();
}

void Snapshot::FieldsRefused(const char* tag, const char* text) {
    DEBUG_TRACE(tag, "%s\n", text);
    setErrorMsg(OM_SMIS_ERR_INSUFFICIENT_ARGS, Format(kSnapShortText, "%s: %s", tag, text).c_str());
}

bool Snapshot::FaultRetry() { return OmSmisConfig::GetNumber(OM_PEGASUS_FAULT_RETRY) != 0; }

void Snapshot::BeforeCommand(const char* tag) {
    if (m_CommandHook) m_CommandHook(tag);
}

// ---------------------------------------------------------------------------

int Snapshot::PrepareSnap() {
    static const char kTag[] = "Snapshot::PrepareSnap";
    if (m_SystemName.empty() || m_SnapName.empty() || m_SourceDev.empty() || !IsReplicaOp(m_SnapOp)) {
        FieldsRefused(kTag, "Invalid Parameters");
        DEBUG_TRACE(kTag, "Dumping Parameters\n");
        DEBUG_TRACE(kTag, "systemName = %s, snapName = %s, sourceDev = %s,\t\t\tsnapOp = %d\n", m_SystemName.c_str(),
                    m_SnapName.c_str(), m_SourceDev.c_str(), m_SnapOp);
        return m_Status = SNAP_STATUS_PREPARE_FAILED;
    }
    const std::string copyType = std::to_string(m_SnapOp);
    const bool clone = m_SnapOp == SNAP_OP_CLONE;
    m_Status = RunConnected(kTag, SNAP_STATUS_PREPARE_FAILED, [&]() -> int {
        const std::string poolPath = m_DGName.empty() ? std::string() : GetDGByName(m_Connection, m_SystemName, m_DGName);
        const std::string vendor = GetVendorName();
        // A pool or vendor the provider would not show is no missing pool.
        if (LoginRefused(kTag)) return SNAP_STATUS_PREPARE_FAILED;
        const bool ibm = vendor.find("IBMTSSVC") != std::string::npos;
        if (m_StrictDG && poolPath.empty() &&
            (clone || ibm || vendor.find("LSI") != std::string::npos || vendor.find("DCIM") != std::string::npos)) {
            const std::string text =
                Format(kPrepareText, "%s: Can not find Disk Group [%s] for Snap/Clone operation", kTag, m_DGName.c_str());
            setErrorMsg(SNAP_ERR_DISK_GROUP_NOT_FOUND, text.c_str());
            return SNAP_STATUS_PREPARE_FAILED;
        }

        if (vendor.find("HPEVA") != std::string::npos) {
            m_SourceDevPath = GetVolObjPathByUUID(m_Connection, m_SourceDev, m_SystemName);
        } else if (ibm) {
            m_SourceDevPath = GetIBMSVCVolObjPathByUUID(m_Connection, m_SourceDev, m_SystemName);
            if (m_SourceDevPath.empty()) {
                DEBUG_TRACE(kTag, "Can not find source volume [%s] using optmized IBMTSSVC_ConciseVolume, falling back to regular",
                            m_SourceDev.c_str());
                m_SourceDevPath = GetVolObjPathByUUID(m_Connection, m_SourceDev, m_SystemName);
            } else {
                DEBUG_TRACE(kTag, "Found source volume [%s] using optmized IBMTSSVC_ConciseVolume", m_SourceDev.c_str());
            }
        } else {
            m_SourceDevPath = GetVolObjPathByUUID(m_Connection, m_SourceDev, m_SystemName);
        }
        if (m_SourceDevPath.empty()) {
            const std::string unknown = UnknownSystem();
            const std::string text =
                Format(kPrepareText, "%s: Can not find source volume %s%s\n", kTag, m_SourceDev.c_str(), unknown.c_str());
            if (!m_Connection.GetErrorFlag()) setErrorMsg(SNAP_ERR_SOURCE_NOT_FOUND, text.c_str());
            return SNAP_STATUS_PREPARE_FAILED;
        }
        m_SourceFriendlyName = GetCIMProp(m_Connection, m_SourceDevPath, "ElementName");
        DEBUG_TRACE_NORMAL(kTag, "Source Device friendly name: %s\n", m_SourceFriendlyName.c_str());

        std::vector<std::string> args{m_SystemName, m_SnapName, copyType, m_SourceDevPath,
                                      m_TargetSettingId.empty() ? std::string("null") : m_TargetSettingId};
        if (!m_DGName.empty() && !poolPath.empty()) {
            args.push_back(m_DGName);
            if (clone) DEBUG_TRACE_NORMAL(kTag, "Going to use Disk Group [%s] for clone operation", m_DGName.c_str());
            else DEBUG_TRACE_NORMAL(kTag, "Uses Disk Group [%s] for snap operation, if applicable", m_DGName.c_str());
        } else if (!m_DGName.empty()) {
            args.push_back("null");
            if (clone)
                DEBUG_TRACE_NORMAL(kTag, "Supplied DiskGroup [%s] not found, Going to use Default Disk Group for clone operation",
                                   m_DGName.c_str());
            else
                DEBUG_TRACE_NORMAL(kTag, "Supplied DiskGroup [%s] not found, Going to use Default Disk Group for Snap operation",
                                   m_DGName.c_str());
        } else {
            args.push_back("null");
            if (clone || ibm) DEBUG_TRACE_NORMAL(kTag, "Going to use Default Disk Group for snap/clone operation");
        }

        m_PreparedArgs.clear();
        BeforeCommand(kTag);
        if (!PrepareCreateReplica(m_Connection, args, m_PreparedArgs)) {
            DEBUG_TRACE(kTag, "Failed\n");
            return SNAP_STATUS_PREPARE_FAILED;
        }
        DEBUG_TRACE_NORMAL(kTag, "Success\n");
        m_ServicePath = m_PreparedArgs[0];
        if (m_PreparedArgs.size() >= 5 && !IsNullArg(m_PreparedArgs[4])) m_TargetSettingPath = m_PreparedArgs[4];
        if (m_PreparedArgs.size() >= 6 && !IsNullArg(m_PreparedArgs[5])) m_TargetDGPath = m_PreparedArgs[5];
        return SNAP_STATUS_PREPARED;
    });
    return m_Status;
}

int Snapshot::SnapCreate() {
    static const char kTag[] = "Snapshot::SnapCreate";
    if (m_Status != SNAP_STATUS_PREPARED) {
        FieldsRefused(kTag, "Device not ready for snapshot");
        return m_Status = SNAP_STATUS_CREATE_FAILED;
    }
    DEBUG_TRACE_NORMAL(kTag, "Creating snapshot\n");
    const bool valid = !m_ServicePath.empty() && !m_SnapName.empty() && !m_SourceDevPath.empty() && IsReplicaOp(m_SnapOp);
    if (!valid) FieldsRefused(kTag, "Invalid Parameters");
    // The parameters are dumped in either case, as errors when invalid.
    auto dump = [&](const char* fmt, auto... a) {
        if (valid) DEBUG_TRACE_NORMAL(kTag, fmt, a...);
        else DEBUG_TRACE(kTag, fmt, a...);
    };
    dump("%s", "Dumping Parameters\n");
    dump("servicePath = %s, snapName = %s, sourceDevPath = %s,\t\t\tTargetDG = %s, snapOp = %d\n", m_ServicePath.c_str(),
         m_SnapName.c_str(), m_SourceDevPath.c_str(), m_TargetDGPath.c_str(), m_SnapOp);
    if (!valid) return m_Status = SNAP_STATUS_CREATE_FAILED;

    const bool clone = m_SnapOp == SNAP_OP_CLONE;
    int result = OM_SMIS_RC_FAILED;
    // The object names only a target this creation makes: an earlier
    // snapshot's target is forgotten here, whatever the outcome.
    const auto earlier = ForgetEarlierTarget();
    bool noIdentity = false;
    int hidden = 0;  // the code of the question that hid the new target's Name
    bool absent = false;   // the provider does not show the target it named
    std::string conflict;  // why the named target can not be this snapshot's
    bool unread = false;   // the named target's relations could not be read
    const int connected = RunConnected(kTag, -1, [&]() -> int {
        if (!m_SourceFriendlyName.empty())
            DEBUG_TRACE_NORMAL(kTag, "Source Device friendly name: %s\n", m_SourceFriendlyName.c_str());
        // A service given beside the system is the system's (its source,
        // goal and pool are then checked against the service's system).
        if (!m_SystemName.empty() && !ObjectOfTheSystem(kTag, m_ServicePath)) return -1;
        std::vector<std::string> args{m_ServicePath, m_SnapName, std::to_string(m_SnapOp), m_SourceDevPath};
        if (!m_TargetSettingPath.empty()) {
            DEBUG_TRACE_NORMAL(kTag, "pushing m_TargetSettingPath=  %s\n", m_TargetSettingPath.c_str());
            args.push_back(m_TargetSettingPath);
        } else {
            args.push_back("null");
        }
        if (!m_TargetDGPath.empty()) {
            DEBUG_TRACE_NORMAL(kTag, "pushing m_TargetDGPath=  %s\n", m_TargetDGPath.c_str());
            args.push_back(m_TargetDGPath);
        }
        BeforeCommand(kTag);
        if (FaultRetry()) {
            std::vector<std::string> copy = args;
            copy[2] = "15";
            DEBUG_TRACE(kTag, "Pegasus retry in faulty environment");
            OmCimConnection::Tolerated throwAway(m_Connection);
            CreateReplica(m_Connection, copy, m_TargetDevPath);
        }
        result = CreateReplica(m_Connection, args, m_TargetDevPath);
        m_TargetFriendlyName.clear();
        if (!m_TargetDevPath.empty()) {
            if (OMProviderVendor::GetVendorId(m_TargetDevPath) == OM_VENDOR_3PAR) {
                Pegasus::CIMObjectPath target{Pegasus::String(m_TargetDevPath)};
                m_TargetDev = GetPropByObjPath(target, "DeviceID");
            } else {
                m_TargetDev = GetCIMProp(m_Connection, m_TargetDevPath, "Name");
            }
            DEBUG_TRACE_NORMAL(kTag, "Target Device UUID %s\n", m_TargetDev.c_str());
        }
        // A target without its UUID cannot be told from a later volume
        // under the same path: no snapshot.
        if (result == OM_SMIS_RC_OK && m_TargetDev.empty()) {
            noIdentity = true;
            hidden = FailedQuestionCode();
            // A path the provider does not show is no target at all.
            if (hidden == 0 && !m_TargetDevPath.empty() &&
                !ObjectOutcome(m_Connection, Pegasus::CIMObjectPath(Pegasus::String(m_TargetDevPath)))())
                absent = true;
        }
        // The provider's answer naming the source, or another relation's
        // copy, as the new target: no snapshot, and that volume is never
        // recorded as the target (nothing would delete or map it later).
        if (result == OM_SMIS_RC_OK && !noIdentity) {
            try {
                conflict = TargetConflict(m_TargetDevPath, m_TargetDev, true, true);
            } catch (const Pegasus::Exception&) {
                unread = true;
            }
            // A refused login answers an empty list: nothing was read either.
            if (FailedQuestionCode() != 0) unread = true;
        }
        return 0;
    });
    if (unread) {
        // Made, and not known to be anyone else's: named, left, kept (the
        // failed question's cause is added to the text).
        const std::string text = std::string(kTag) + ": the new target " + m_TargetDevPath + " [" + m_TargetDev +
                                 "] was made, but its relations could not be read: it is left on the array";
        DEBUG_TRACE(kTag, "%s", text.c_str());
        setErrorMsg(OM_SMIS_ERR_OBJECT_NOT_FOUND, text.c_str());
        return m_Status = SNAP_STATUS_CREATE_FAILED;
    }
    if (!conflict.empty()) {
        const std::string text = std::string(kTag) + ": the provider named " + m_TargetDevPath + " [" + m_TargetDev +
                                 "] as the new target, but " + conflict + ": no snapshot, that volume is left as it is";
        DEBUG_TRACE(kTag, "%s", text.c_str());
        m_TargetDevPath.clear();
        m_TargetDev.clear();
        setErrorMsg(OM_SMIS_ERR_INSUFFICIENT_ARGS, text.c_str());
        EarlierTargetForgotten(kTag, earlier);
        return m_Status = SNAP_STATUS_CREATE_FAILED;
    }
    if (absent) {
        const std::string text = std::string(kTag) + ": the provider named the new target " + m_TargetDevPath +
                                 " but does not show it (not found): no snapshot";
        DEBUG_TRACE(kTag, "%s", text.c_str());
        m_TargetDevPath.clear();
        setErrorMsg(OM_SMIS_ERR_OBJECT_NOT_FOUND, text.c_str());
        EarlierTargetForgotten(kTag, earlier);
        return m_Status = SNAP_STATUS_CREATE_FAILED;
    }
    auto failed = [&]() {
        EarlierTargetForgotten(kTag, earlier);
        return m_Status = SNAP_STATUS_CREATE_FAILED;
    };
    // A target made but not named is said so first, whatever ended the frame.
    if (noIdentity) {
        TargetWithoutName(kTag, hidden);
        DEBUG_TRACE(kTag, "Failed\n");
        return failed();
    }
    if (connected != 0) return failed();

    // A result without a row of the table (the engine's own, such as a watch
    // that gave up, 650013) is its own code, never -1.
    const int tabled = result == OM_SMIS_RC_OK ? OM_SMIS_RC_OK : GetVendorSmisErrorCode(result, nullptr);
    const int code = tabled == -1 ? result : tabled;
    m_LastError = code;
    if (code == OM_SMIS_RC_OK) {
        DEBUG_TRACE_NORMAL(kTag, "Success\n");
        return m_Status = SNAP_STATUS_CREATED;
    }
    // Every failure says why, also one without a row of its own; the job's
    // end or the method's answer, and a target left, are carried whole.
    const std::string tag(kTag);
    if (clone && (code == 650003 || code == 650005))
        setErrorMsg(650005, WithJobFailure(tag + ": Clone Failed, previous clone still in progress or Snapshot may exist for the source lun").c_str());
    else if (code == 650002)
        setErrorMsg(650002, WithJobFailure(tag + ": Snap Failed, snapshot/clone name already exists").c_str());
    else if ((m_SnapOp == SNAP_OP_SNAPSHOT && code == 650010) || code == 650003)
        setErrorMsg(650010, WithJobFailure(tag + ": Snap Failed, maximum number of snaps reached").c_str());
    else if (code == 650004)
        setErrorMsg(650004, WithJobFailure(tag + ": Snap Failed, snapshot disk used as source disk").c_str());
    if (m_LastErrorMsg.empty())
        setErrorMsg(code, WithJobFailure(tag + ": Snap Failed, the replica was not created").c_str());
    DEBUG_TRACE(kTag, "Failed\n");
    return failed();
}

int Snapshot::UnprepareSnap() { return 0; }

}  // namespace OM_SMIS_SNAP
