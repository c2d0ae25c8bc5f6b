// The snapshot object's operations on an existing pair and its questions:
// SnapRestore and SnapSyncOp (ModifySynchronization through "modsync"),
// IsSupported ("chkcopysup"), GetSnapStatus and CheckArrayExistence (the
// existence of the target, and of the system and the source).
#include "OmSmisConfig.h"
#include "OmSmisSnapshot.h"
#include "OmSmisSnapshotFrame.h"

namespace OM_SMIS_SNAP {

namespace {

// Two users depend on this text: SnapRestore sends it, and SnapSyncOp compares its own operation,
// written as decimal text, with it to tell a repeated restore from every other change.
const char kRestoreOp[] = "5";
// Replaces only element 1 of a copy of the arguments, so the throw-away call names the same system
// and devices as the real command.
const char kThrowAwayOp[] = "55";
const char kRefusedLine[] = "The provider refused the login (HTTP 401): the answer is unknown";

}  // namespace

// Needs m_SourceDev even when the source's path is known, while either form of the target will do.
// Each device goes out by its path when there is one: with a source path and only a target UUID
// the arguments are system, "5", source path, m_TargetDev.
int Snapshot::SnapRestore(std::int16_t) {
    static const char kTag[] = "Snapshot::SnapRestore";
    if (m_SnapOp != SNAP_OP_RESTORE || m_SystemName.empty() || m_SourceDev.empty() ||
        (m_TargetDev.empty() && m_TargetDevPath.empty())) {
        FieldsRefused(kTag, "Invalid Parameters");
        return m_Status = SNAP_STATUS_RESTORE_FAILED;
    }
    std::vector<std::string> args{m_SystemName, kRestoreOp, m_SourceDevPath.empty() ? m_SourceDev : m_SourceDevPath,
                                  m_TargetDevPath.empty() ? m_TargetDev : m_TargetDevPath};
    // m_Status takes the frame's result, not the body's: a body that answered 22 still ends as 23
    // when a question of the operation failed.
    m_Status = RunConnected(kTag, SNAP_STATUS_RESTORE_FAILED, [&]() -> int {
        if (!TargetStillOurs(kTag, "restored from")) return SNAP_STATUS_RESTORE_FAILED;
        if (!m_SourceDevPath.empty())
            DEBUG_TRACE_NORMAL(kTag, "source Device friendly name: %s\n",
                               GetCIMProp(m_Connection, m_SourceDevPath, "ElementName").c_str());
        if (!m_TargetDevPath.empty())
            DEBUG_TRACE_NORMAL(kTag, "Target Device friendly name: %s\n",
                               GetCIMProp(m_Connection, m_TargetDevPath, "ElementName").c_str());
        BeforeCommand(kTag);
        if (FaultRetry()) {
            std::vector<std::string> copy = args;
            copy[1] = kThrowAwayOp;
            DEBUG_TRACE(kTag, "Pegasus retry in faulty environment");
            // Lives to the end of this block, so it covers the throw-away call alone, whose result
            // is dropped; the real command runs after it is gone.
            OmCimConnection::Tolerated ignored(m_Connection);
            ModifySync(m_Connection, copy, false);
        }
        // The job's failure is reported before the frame looks at m_LastError. A code stored here
        // keeps the frame from writing its general text, except after a refused login.
        if (const int result = ModifySync(m_Connection, args, false); result != OM_SMIS_RC_OK) {
            ReportJobFailure(kTag, result);
            return SNAP_STATUS_RESTORE_FAILED;
        }
        DEBUG_TRACE_NORMAL(kTag, "Success\n");
        return SNAP_STATUS_RESTORED;
    });
    return m_Status;
}

// Works on a pair made as a snapshot or a clone, so m_SnapOp must be 4 or 5; a restore job (6) is
// turned away here and goes through SnapRestore.
int Snapshot::SnapSyncOp(std::uint16_t operation, bool noWait) {
    static const char kTag[] = "Snapshot::SnapSyncOp";
    if ((m_SnapOp != SNAP_OP_SNAPSHOT && m_SnapOp != SNAP_OP_CLONE) || m_SystemName.empty() || m_SourceDev.empty() ||
        (m_TargetDev.empty() && m_TargetDevPath.empty())) {
        FieldsRefused(kTag, "Invalid Parameters");
        return m_Status = SNAP_STATUS_RESTORE_FAILED;
    }
    std::vector<std::string> args{m_SystemName, std::to_string(static_cast<unsigned>(operation)),
                                  m_SourceDevPath.empty() ? m_SourceDev : m_SourceDevPath,
                                  m_TargetDevPath.empty() ? m_TargetDev : m_TargetDevPath};
    // A failed connection is only logged here: the host is not told.
    m_Status = RunConnected(
        kTag, SNAP_STATUS_CREATE_FAILED,
        [&]() -> int {
            // This check comes first because NoRestoreUnderWay reads the relation found by
            // TargetPresence and may only be called once the target is known to be there.
            if (!TargetStillOurs(kTag, "synchronized")) return SNAP_STATUS_CREATE_FAILED;
            // Any change but a restore again (a detach, a resync, a stop)
            // would take the copy away from, or overwrite, a restore still
            // under way: waited for as the job asks, else refused.
            if (std::to_string(static_cast<unsigned>(operation)) != std::string(kRestoreOp) &&
                !NoRestoreUnderWay(kTag, ("changed (operation " + std::to_string(operation) + ")").c_str()))
                return SNAP_STATUS_CREATE_FAILED;
            // The vendor is told from the source's path. The relation's path becomes a fifth
            // argument, args[4], and is added before the throw-away copy is taken, so both calls
            // carry it.
            if (OMProviderVendor::GetVendorId(m_SourceDevPath) == OM_VENDOR_3PAR) {
                args.push_back(m_SyncPath);
                DEBUG_TRACE(kTag, "[3PAR Sync path] %s", m_SyncPath.c_str());
            }
            BeforeCommand(kTag);
            if (FaultRetry()) {
                std::vector<std::string> copy = args;
                copy[1] = kThrowAwayOp;
                DEBUG_TRACE(kTag, "Pegasus retry in faulty environment");
                OmCimConnection::Tolerated ignored(m_Connection);
                ModifySync(m_Connection, copy, noWait);
            }
            if (const int result = ModifySync(m_Connection, args, noWait); result != OM_SMIS_RC_OK) {
                ReportJobFailure(kTag, result);
                return SNAP_STATUS_CREATE_FAILED;
            }
            DEBUG_TRACE_NORMAL(kTag, "Success\n");
            return SNAP_STATUS_CREATED;
        },
        false);
    return m_Status;
}

// Answers 1 for supported and 0 for everything else. A plain "no" leaves m_LastError at 0; a
// failed connection or question also gives 0, but with a code.
int Snapshot::IsSupported(OMSO::SNAP_TYPE type) {
    static const char kTag[] = "Snapshot::IsSupported";
    if (m_SystemName.empty()) {
        FieldsRefused(kTag, "Invalid Parameters");
        return 0;
    }
    const int kind = static_cast<int>(type);
    // Other types are answered without connecting.
    if (kind != 1 && kind != 2) return 0;
    const bool clone = kind == 1;
    // Type 1 asks for "5" and type 2 for "4", the numbers of SNAP_OP_CLONE and SNAP_OP_SNAPSHOT;
    // this "5" is a copy type, not kRestoreOp.
    const std::vector<std::string> args{m_SystemName, clone ? "5" : "4"};
    return RunConnected(kTag, 0, [&]() -> int {
        BeforeCommand(kTag);
        if (IsCopyTypeSupported(m_Connection, args) == OM_SMIS_RC_OK) {
            DEBUG_TRACE_NORMAL(kTag, clone ? "Copy type CLONE supported\n" : "Copy type SNAPSHOT supported\n");
            return 1;
        }
        DEBUG_TRACE_NORMAL(kTag, clone ? "Copy type Clone NOT supported\n" : "Copy type Snapshot NOT supported\n");
        return 0;
    }, true, true);
}

// Only tells whether the target is gone (24). A 0 means either present or unknown, and m_LastError
// separates the two. m_Status is left alone.
int Snapshot::GetSnapStatus() {
    static const char kTag[] = "Snapshot::GetSnapStatus";
    if (m_SystemName.empty() || (m_TargetDev.empty() && m_TargetDevPath.empty())) {
        FieldsRefused(kTag, "Invalid Parameters");
        return SNAP_STATUS_NONE;
    }
    return RunConnected(kTag, SNAP_STATUS_NONE, [&]() -> int {
        std::string volume = m_TargetDevPath.empty() ? m_TargetDev : m_TargetDevPath;
        BeforeCommand(kTag);
        // Emptied first, or words left by an earlier lookup would be taken for a refusal of this
        // one.
        m_LookupRefusal.clear();
        const int exists = CheckInstanceExistence(m_Connection, m_SystemName, volume, m_TargetDev);
        // A refused login answers "nothing there": that is no vanished target.
        if (m_Connection.GetErrorFlag()) {
            DEBUG_TRACE(kTag, "%s", kRefusedLine);
            return SNAP_STATUS_NONE;
        }
        // Nor is a lookup that refused (a target on another system than the
        // job's): its words, no answer.
        if (exists < 0 && !m_LookupRefusal.empty()) {
            // Without this code the frame would let the 0 pass as an ordinary answer, and the
            // target would seem to be present.
            setErrorMsg(OM_SMIS_ERR_INSUFFICIENT_ARGS,
                        (std::string(kTag) + ": Target Device " + volume + " can not be looked up: " + m_LookupRefusal)
                            .c_str());
            return SNAP_STATUS_NONE;
        }
        // Only an exact 0 counts as gone; a negative result without a refusal stays 0.
        return exists == 0 ? SNAP_STATUS_TARGET_GONE : SNAP_STATUS_NONE;
    }, true, true);
}

// Answers 0 when system and source are both there, 2 when the system is known but the source is
// not, and 1 when the system is not found or nothing can be told.
int Snapshot::CheckArrayExistence() {
    static const char kTag[] = "Snapshot::CheckArrayExistence";
    if (m_SystemName.empty() || m_SourceDev.empty()) {
        FieldsRefused(kTag, "Invalid Parameters");
        return 1;
    }
    return RunConnected(kTag, 1, [&]() -> int {
        // Has to precede the system lookup too, since that one may also leave a refusal, which is
        // tested below.
        m_LookupRefusal.clear();
        const std::string system = GetSystemObjPathString(m_Connection, m_SystemName);
        // Stays -1 when the system has no path: the source is then not looked up and the answer is
        // 1, never 2.
        int exists = -1;
        if (!system.empty()) {
            std::string source = m_SourceDev;
            BeforeCommand(kTag);
            // The source is looked up by m_SourceDev alone; m_SourceDevPath plays no part.
            exists = CheckInstanceExistence(m_Connection, m_SystemName, source, m_SourceDev);
        }
        // A refused login is no missing source.
        if (m_Connection.GetErrorFlag()) {
            DEBUG_TRACE(kTag, "%s", kRefusedLine);
            return 1;
        }
        // Nor is a lookup that refused (a name of two systems): its words.
        if (exists < 0 && !m_LookupRefusal.empty()) {
            setErrorMsg(OM_SMIS_ERR_INSUFFICIENT_ARGS,
                        (std::string(kTag) + ": the system or the source can not be looked up: " + m_LookupRefusal)
                            .c_str());
            return 1;
        }
        if (exists == 0) return 2;
        return exists == 1 ? 0 : 1;
    }, true, true);
}

}  // namespace OM_SMIS_SNAP
