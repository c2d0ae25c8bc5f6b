// The volume and host-path operations of the snapshot object: a new volume
// shaped like the source (a clone target) and its attachment as a replica,
// the target mapped to the host's initiator ports, asked about and unmapped,
// and the target deleted or its pair detached.
//
// Every operation runs in the object's frame (RunConnected). Every one that
// acts on the kept target (map, unmap, delete, detach, and the pair's
// restore and synchronization) first makes sure it is still the volume made
// for it, by the UUID recorded then (TargetPresence): device numbers are
// reused, so a stored path may name a new volume; a target gone or replaced
// is never touched and nothing is sent. A creation forgets the target an
// earlier one left, and a new volume without its UUID is no target.
// A refused login (HTTP 401) makes the provider's answers empty; after one,
// no empty answer is read as "not there".
#include "OmSmisSnapshot.h"
#include "OmSmisSnapshotFrame.h"

#include <cim/Pegasus.h>
#include <host/LuUtils.h>

#include <algorithm>
#include <string>
#include <vector>

namespace OM_SMIS_SNAP {

namespace {

// Buffer sizes of the error texts.
constexpr std::size_t kCloneText = 512;
constexpr std::size_t kResultText = 1024;

constexpr int SNAP_ERR_INVALID_DISK_GROUP = 5;
constexpr int SNAP_ERR_NEW_VOLUME_FAILED = 650011;
constexpr int SNAP_ERR_ATTACH_FAILED = 650012;

const char kRetryLine[] = "Pegasus retry in faulty environment";

// The relation's SyncState while the source is restored from the target.
constexpr int kRestoreInProgress = 10;
// The relation's ProgressStatus while it restores (a provider may show the
// restore by it, with its CopyState, and another SyncState or none).
constexpr int kProgressRestoring = 8;
// The snap setting that lets a delete or detach wait for a restore under
// way (seconds; absent or 0: refuse at once), its bound and the pause
// between two reads of the relation.
const char kRestoreWaitSetting[] = "SMCONFIG_NAME_SMIS_RESTORE_WAIT_SECS";
constexpr int kMaxRestoreWaitSeconds = 24 * 60 * 60;
constexpr int kRestorePollSeconds = 10;

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// An iSCSI initiator name (iqn., eui. or naa. form) among the ports.
bool HoldsIscsiName(const std::string& ports) {
    return Contains(ports, "iqn") || Contains(ports, "eui") || Contains(ports, "naa");
}

}  // namespace

void Snapshot::ReportJobFailure(const char* tag, int result) {
    if (JobFailure().empty() || m_LastError != 0 || m_Connection.GetErrorCode() != 0) return;
    // The provider answered: never the code of no answer.
    const int code = result == 0 || result == OM_SMIS_ERR_NO_ANSWER ? OM_SMIS_RC_FAILED : result;
    setErrorMsg(code, (std::string(tag) + ": " + JobFailure()).c_str());
}

std::string Snapshot::WithJobFailure(const std::string& text) const {
    if (JobFailure().empty() || text.find(JobFailure()) != std::string::npos) return text;
    std::string out = text;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out + ": " + JobFailure();
}

std::string Snapshot::UnknownSystem() {
    if (m_Connection.GetErrorFlag() || m_SystemName.empty()) return "";
    const bool known = !GetSystemObjPathString(m_Connection, m_SystemName).empty();
    if (known || m_Connection.GetErrorFlag()) return "";
    return ": storage system " + m_SystemName + " not found";
}

bool Snapshot::LoginRefused(const char* tag) {
    if (!m_Connection.GetErrorFlag()) return false;
    DEBUG_TRACE(tag, "The provider refused the login (HTTP 401): its empty answers prove nothing; nothing further sent");
    return true;
}

Pegasus::CIMObjectPath Snapshot::VolumeObject(const std::string& text, std::string& name) {
    name.clear();
    if (text.empty()) return Pegasus::CIMObjectPath();
    Pegasus::CIMObjectPath given;
    bool isPath = false;
    try {
        given = Pegasus::CIMObjectPath(Pegasus::String(text));
        isPath = !given.getClassName().isNull() && given.getKeyBindings().size() > 0;
    } catch (const Pegasus::Exception&) {
        isPath = false;
    }
    Pegasus::CIMObjectPath found;
    if (isPath) {
        // Any host, namespace or letter case of its keys: the object the
        // provider shows under it, by the provider's own path.
        Pegasus::CIMInstance instance;
        found = ProviderPathOf(m_Connection, given, instance);
        if (!found.getClassName().isNull()) name = GetCIMProp(instance, "Name");
    } else {
        m_LookupRefusal.clear();
        found = GetObjPathByPropName(m_Connection, m_SystemName, Pegasus::String("CIM_StorageVolume"),
                                     Pegasus::String("Name"), Pegasus::String(text), true);
        // A lookup that refused tells nothing about the volume: a failure.
        if (found.getClassName().isNull() && !m_LookupRefusal.empty())
            throw Pegasus::Exception(Pegasus::String("volume " + text + " can not be looked up: " + m_LookupRefusal));
        if (!found.getClassName().isNull()) name = text;
    }
    // A refused login or a failed question answers "nothing": no answer.
    ThrowIfRefused(m_Connection);
    return found;
}

std::string Snapshot::TargetConflict(const std::string& targetPath, const std::string& targetName, bool readRelations,
                                     bool ownRelation) {
    const Pegasus::CIMObjectPath givenTarget{Pegasus::String(targetPath)};
    const Pegasus::CIMObjectPath givenSource{Pegasus::String(m_SourceDevPath)};
    // The same text names the same volume: no read needed to tell.
    if (!targetName.empty() && !m_SourceDev.empty() &&
        Pegasus::String::equalNoCase(Pegasus::String(targetName), Pegasus::String(m_SourceDev)))
        return "it is the source volume " + m_SourceDev;
    if (!targetPath.empty() && !m_SourceDevPath.empty() && SameObjectPath(givenTarget, givenSource))
        return "it is the source volume " + m_SourceDevPath;
    m_OwnRelationShown = -1;
    m_OwnRelation = Pegasus::CIMObjectPath();
    if (!readRelations || (targetPath.empty() && targetName.empty()) || (m_SourceDevPath.empty() && m_SourceDev.empty()))
        return std::string();
    // Other texts may still name one volume (a Name and a path, a path in
    // another spelling): each is compared as the provider's object.
    std::string targetShown, sourceShown;
    const Pegasus::CIMObjectPath targetObject = VolumeObject(targetPath.empty() ? targetName : targetPath, targetShown);
    const std::string& sourceText = m_SourceDevPath.empty() ? m_SourceDev : m_SourceDevPath;
    const Pegasus::CIMObjectPath sourceObject = VolumeObject(sourceText, sourceShown);
    if (!targetObject.getClassName().isNull() && SameObjectPath(targetObject, sourceObject))
        return "it is the source volume " + sourceText;
    // The source's Name beside its path: the target the provider shows
    // under that Name is the source too.
    if (!m_SourceDev.empty() && !targetShown.empty() &&
        Pegasus::String::equalNoCase(Pegasus::String(targetShown), Pegasus::String(m_SourceDev)))
        return "it is the source volume " + m_SourceDev;
    // The relations the provider shows of the target, however it was named.
    const Pegasus::CIMObjectPath target = targetObject.getClassName().isNull() ? givenTarget : targetObject;
    if (target.getClassName().isNull()) return std::string();
    auto isSource = [&](const std::string& system) {
        if (system.empty()) return false;
        const Pegasus::CIMObjectPath path{Pegasus::String(system)};
        if (!sourceObject.getClassName().isNull()) return SameObjectPath(path, sourceObject);
        if (!m_SourceDevPath.empty()) return SameObjectPath(path, givenSource);
        std::string text = system;
        return Pegasus::String::equalNoCase(Pegasus::String(GetCIMProp(m_Connection, text, "Name")),
                                            Pegasus::String(m_SourceDev));
    };
    bool own = false;
    const Pegasus::Array<Pegasus::CIMObjectPath> relations =
        m_Connection.GetReferenceNames(target, "CIM_StorageSynchronized", "SyncedElement");
    for (const Pegasus::CIMObjectPath& relation : relations) {
        Pegasus::CIMObjectPath named = relation;
        const std::string synced = GetPropByObjPath(named, "SyncedElement");
        const std::string system = GetPropByObjPath(named, "SystemElement");
        if (synced.empty() || !SameObjectPath(Pegasus::CIMObjectPath(Pegasus::String(synced)), target)) continue;
        if (isSource(system)) {
            own = true;
            m_OwnRelation = relation;
            continue;
        }
        return "the provider shows it as the copy of another volume " + system + " (relation " +
               GetObjectPathString(relation) + ")";
    }
    m_OwnRelationShown = own ? 1 : 0;
    if (ownRelation && !own)
        return "the provider shows no relation from the source " + sourceText + " to it";
    return std::string();
}

bool Snapshot::TargetRefused(const char* tag, bool readRelations) {
    const std::string why = TargetConflict(m_TargetDevPath, m_TargetDev, readRelations);
    if (why.empty()) return false;
    const std::string& named = m_TargetDevPath.empty() ? m_TargetDev : m_TargetDevPath;
    DEBUG_TRACE(tag, "Target Device %s is not this snapshot's target: %s; nothing sent", named.c_str(), why.c_str());
    setErrorMsg(OM_SMIS_ERR_INSUFFICIENT_ARGS,
                (std::string(tag) + ": the target " + named + " is not this snapshot's target: " + why +
                 "; nothing sent")
                    .c_str());
    return true;
}

int Snapshot::TargetPresence(const char* tag) {
    const std::string& named = m_TargetDevPath.empty() ? m_TargetDev : m_TargetDevPath;
    // The source is never acted on as a target; no read needed to tell.
    if (TargetRefused(tag, false)) return -1;
    // By the recorded UUID: with the path, the volume under it must carry
    // it; without, a volume of that Name in the system. A path without a
    // recorded UUID only tells a target that is gone.
    std::string volume = named;
    const std::string uuid = m_TargetDevPath.empty() ? std::string() : m_TargetDev;
    m_LookupRefusal.clear();
    const int found = CheckInstanceExistence(m_Connection, m_SystemName, volume, uuid);
    if (LoginRefused(tag)) return -1;
    // A lookup that refused (a name of two systems) is no "gone": said so.
    if (found < 0 && !m_LookupRefusal.empty()) {
        setErrorMsg(OM_SMIS_ERR_INSUFFICIENT_ARGS, (std::string(tag) + ": Target Device " + named +
                                                    " can not be looked up: " + m_LookupRefusal + "; nothing sent")
                                                       .c_str());
        return -1;
    }
    if (found == 0) {
        DEBUG_TRACE_NORMAL(tag,
                           "Target Device %s [%s] is no longer on the array (deleted, or another volume now holds "
                           "its path): nothing to do",
                           named.c_str(), m_TargetDev.c_str());
        return 0;
    }
    if (found < 0) {
        DEBUG_TRACE(tag, "Can not tell whether Target Device %s is still on the array", named.c_str());
        return -1;
    }
    if (m_TargetDev.empty()) {
        setErrorMsg(OM_SMIS_ERR_INSUFFICIENT_ARGS,
                    Format(kResultText,
                           "%s: Target Device %s has no UUID recorded: it can not be told from another volume under "
                           "its path; nothing sent",
                           tag, named.c_str())
                        .c_str());
        return -1;
    }
    // Another relation's copy is not this snapshot's target.
    if (TargetRefused(tag, true)) return -1;
    return 1;
}

bool Snapshot::NoRestoreUnderWay(const char* tag, const char* action) {
    if (m_OwnRelation.getClassName().isNull()) return true;
    int wait = 0;
    if (GetSnapInfo() != nullptr && GetSnapInfo()->getSnapConfigInt(kRestoreWaitSetting, &wait) != 0) wait = 0;
    wait = std::clamp(wait, 0, kMaxRestoreWaitSeconds);
    const std::string relation = GetObjectPathString(m_OwnRelation);
    for (int waited = 0;; ) {
        int state = 0;
        Pegasus::CIMInstance read;
        Shown shown = Shown::Unread;
        std::string failure;  // why the relation could not be read
        try {
            shown = RelationShown(m_Connection, m_OwnRelation, state, &read);
        } catch (const Pegasus::Exception& e) {
            failure = e.getMessage().str().empty() ? std::string("the read failed") : e.getMessage().str();
        }
        // A failed read (a refused login among them) is named below, with
        // its cause.
        if (failure.empty() && LoginRefused(tag)) return false;
        // A relation shown gone has no restore to wait for.
        if (failure.empty() && shown == Shown::Absent) {
            DEBUG_TRACE_NORMAL(tag, "The pair's relation %s is gone: no restore under way on it", relation.c_str());
            return true;
        }
        // What the relation shows: SyncState 10, or a ProgressStatus of 8
        // (Restoring) whatever its SyncState (a provider that shows the
        // restore by its CopyState and ProgressStatus), is a restore under
        // way; a relation that could not be read, or shows no SyncState
        // that reads as a number, may be restoring: never taken for idle.
        const auto number = [](const std::string& text, int& value) {
            if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
                return false;
            value = std::stoi(text);
            return true;
        };
        std::string unread;
        int syncState = -1, progress = -1;
        bool syncRead = false, restoring = false;
        if (!failure.empty()) {
            // A failed question's cause is added to the text by setErrorMsg.
            unread = m_Connection.GetErrorCode() != 0 ? std::string("could not be read")
                                                      : "could not be read (" + failure + ")";
        } else if (shown == Shown::Unread) {
            unread = "could not be read (not found under its path, while the provider still relates its two ends)";
        } else {
            const std::string syncText = GetCIMProp(read, "SyncState");
            syncRead = number(syncText, syncState);
            number(GetCIMProp(read, "ProgressStatus"), progress);
            restoring = (syncRead && syncState == kRestoreInProgress) || progress == kProgressRestoring;
            if (!syncRead && !restoring)
                unread = syncText.empty() ? "shows no SyncState"
                                          : "shows a SyncState that is no number ('" + syncText.substr(0, 64) + "')";
        }
        if (!unread.empty()) {
            setErrorMsg(OM_SMIS_ERR_INSUFFICIENT_ARGS,
                        (std::string(tag) + ": the pair's relation " + relation + " " + unread +
                         ": whether the source is still being restored from the target is not known; not " + action +
                         ", nothing sent")
                            .c_str());
            return false;
        }
        if (!restoring) {
            if (waited > 0)
                DEBUG_TRACE_NORMAL(tag, "The restore on relation %s ended (SyncState %d) after %d seconds", relation.c_str(),
                                   syncState, waited);
            return true;
        }
        const std::string shows =
            syncRead && syncState == kRestoreInProgress
                ? std::string("shows SyncState 10 (restore in progress)")
                : "shows ProgressStatus 8 (restoring)" +
                      (syncRead ? " with SyncState " + std::to_string(syncState) : std::string(" and no SyncState"));
        if (waited >= wait) {
            const std::string waitedText = wait > 0 ? "after waiting " + std::to_string(waited) + " seconds (" +
                                                          kRestoreWaitSetting + " " + std::to_string(wait) + ")"
                                                    : std::string("and no wait is asked (") + kRestoreWaitSetting +
                                                          " seconds to wait for its end)";
            setErrorMsg(OM_SMIS_ERR_INSUFFICIENT_ARGS,
                        (std::string(tag) + ": the pair's relation " + relation + " " + shows +
                         ": the source is still being restored from the target, " + waitedText + "; not " + action +
                         ", nothing sent")
                            .c_str());
            return false;
        }
        const int pause = std::min(kRestorePollSeconds, wait - waited);
        DEBUG_TRACE_NORMAL(tag, "Relation %s %s: waiting %d seconds (%d of %d)", relation.c_str(), shows.c_str(), pause,
                           waited, wait);
        LUSLEEP(static_cast<unsigned>(pause) * 1000u);
        waited += pause;
    }
}

bool Snapshot::TargetStillOurs(const char* tag, const char* action) {
    // Device numbers are reused: a volume that took the target's place is
    // another snapshot's or nobody's, never this one's.
    const int present = TargetPresence(tag);
    if (present == 0)
        setErrorMsg(OM_SMIS_ERR_VOLUME_NOT_FOUND,
                    Format(kResultText, "%s: Target Device %s is gone or replaced: nothing %s, nothing sent", tag,
                           (m_TargetDevPath.empty() ? m_TargetDev : m_TargetDevPath).c_str(), action)
                        .c_str());
    return present > 0;
}

std::pair<std::string, std::string> Snapshot::ForgetEarlierTarget() {
    std::pair<std::string, std::string> earlier{m_TargetDevPath, m_TargetDev};
    m_TargetDevPath.clear();
    m_TargetDev.clear();
    return earlier;
}

void Snapshot::EarlierTargetForgotten(const char* tag, const std::pair<std::string, std::string>& earlier) {
    if (m_TargetDevPath.empty() && (!earlier.first.empty() || !earlier.second.empty()))
        DEBUG_TRACE_NORMAL(tag, "The earlier target %s [%s] is no longer named by this snapshot\n",
                           earlier.first.c_str(), earlier.second.c_str());
}

void Snapshot::TargetWithoutName(const char* tag, int cause) {
    if (m_TargetDevPath.empty())
        DEBUG_TRACE(tag, "The provider reported the replica created without naming it");
    else
        DEBUG_TRACE(tag,
                    "The Name of the new target %s could not be read: it is no snapshot; delete that volume by "
                    "its path",
                    m_TargetDevPath.c_str());
    // A Name a failed question hid was not read: said so, not "none".
    const std::string text =
        m_TargetDevPath.empty()
            ? std::string(tag) + ": the new target has no Name: none named"
            : cause != 0 ? std::string(tag) + ": the Name of the new target " + m_TargetDevPath + " could not be read"
                         : std::string(tag) + ": the new target has no Name: " + m_TargetDevPath;
    // A Name hidden by a failed question has that question's code (a
    // refused login 60555, no answer 3, a CIM error its code); one the
    // provider did not give, 650015.
    setErrorMsg(cause != 0 ? cause : OM_SMIS_ERR_OBJECT_NOT_FOUND, text.c_str());
}

// ---------------------------------------------------------------------------

int Snapshot::CreateCloneVolume() {
    static const char kTag[] = "Snapshot::CreateCloneVolume";
    if (m_SystemName.empty() || m_SnapName.empty() || m_SourceDev.empty()) {
        FieldsRefused(kTag, "Invalid Parameters");
        DEBUG_TRACE(kTag, "Dumping Parameters\n");
        DEBUG_TRACE(kTag, "systemName = %s, NewVolName = %s, sourceDev = %s", m_SystemName.c_str(), m_SnapName.c_str(),
                    m_SourceDev.c_str());
        return 0;
    }
    // The object names only a target this creation makes: an earlier
    // clone's is forgotten here, whatever the outcome.
    const auto earlier = ForgetEarlierTarget();
    const int created = RunConnected(kTag, 0, [&]() -> int {
        const std::string poolPath = m_DGName.empty() ? std::string() : GetDGByName(m_Connection, m_SystemName, m_DGName);
        // A pool the provider would not show is no missing pool.
        if (LoginRefused(kTag)) return 0;
        if (poolPath.empty()) {
            if (m_StrictDG) {
                setErrorMsg(SNAP_ERR_INVALID_DISK_GROUP,
                            Format(kCloneText, "%s: Can not find Disk Group [%s] for Snap/Clone operation", kTag,
                                   m_DGName.c_str())
                                .c_str());
                return 0;
            }
            DEBUG_TRACE_NORMAL(kTag,
                               "Supplied DiskGroup [%s] not found, Going to use Default Disk Group for Snap/Clone "
                               "operation",
                               m_DGName.c_str());
        }
        DEBUG_TRACE_NORMAL(kTag, "Going to create new volume to perform clone operation\n");

        const bool ibm = Contains(GetVendorName(), "IBMTSSVC");
        const std::string hint = ibm ? std::to_string(m_SnapOp)
                                     : std::to_string(static_cast<unsigned int>(static_cast<int>(m_VolTypeHint)));
        std::vector<std::string> in{m_SystemName, m_SnapName, poolPath.empty() ? std::string("null") : m_DGName, hint};
        const std::string source = m_SourceDevPath.empty() ? m_SourceDev : m_SourceDevPath;
        std::vector<std::string> out;
        BeforeCommand(kTag);
        if (CreateStorageVolParams(m_Connection, in, source, out) != OM_SMIS_RC_OK) {
            const std::string unknown = UnknownSystem();
            setErrorMsg(SNAP_ERR_NEW_VOLUME_FAILED,
                        Format(kCloneText, "%s: Failed to create new storage volume parameters%s\n", kTag,
                               unknown.c_str())
                            .c_str());
            return 0;
        }

        if (FaultRetry()) {
            // The warm-up request of a faulty environment reads the service
            // the creation will use: a throw-away creation could leave a
            // volume behind on a provider that rounds a size of 0 up.
            DEBUG_TRACE(kTag, "%s", kRetryLine);
            WarmUpStorageConfigurationService(m_Connection, out[0], kTag);
        }
        const int result = CreateStorageVolume(m_Connection, out, m_TargetDevPath);
        if (result == OM_SMIS_RC_OK) {
            if (!m_TargetDevPath.empty()) m_TargetDev = GetCIMProp(m_Connection, m_TargetDevPath, "Name");
            DEBUG_TRACE_NORMAL(kTag, "Target Device UUID %s\n", m_TargetDev.c_str());
            // A volume without its UUID cannot be told from a later one
            // under the same path: no clone target.
            if (m_TargetDev.empty()) {
                TargetWithoutName(kTag, FailedQuestionCode());
                return 0;
            }
            // A "new" volume that is the source or another relation's copy
            // is not made by this command: never recorded as the target.
            std::string why;
            bool unread = false;
            try {
                why = TargetConflict(m_TargetDevPath, m_TargetDev, true);
            } catch (const Pegasus::Exception&) {
                unread = true;
            }
            if (unread || FailedQuestionCode() != 0) {
                // Made, and not known to be anyone else's: named, left, kept
                // (the failed question's cause is added to the text).
                setErrorMsg(SNAP_ERR_NEW_VOLUME_FAILED,
                            (std::string(kTag) + ": the new volume " + m_TargetDevPath + " [" + m_TargetDev +
                             "] was made, but its relations could not be read: it is left on the array")
                                .c_str());
                return 0;
            }
            if (!why.empty()) {
                const std::string text = std::string(kTag) + ": the provider named " + m_TargetDevPath + " [" +
                                         m_TargetDev + "] as the new volume, but " + why +
                                         ": no clone target, that volume is left as it is";
                DEBUG_TRACE(kTag, "%s", text.c_str());
                m_TargetDevPath.clear();
                m_TargetDev.clear();
                setErrorMsg(SNAP_ERR_NEW_VOLUME_FAILED, text.c_str());
                return 0;
            }
            DEBUG_TRACE_NORMAL(kTag, "Success\n");
            return 1;
        }
        // The provider's words for its return value where the table has
        // them; an engine's own result (a watch that gave up, 650013) has
        // its words in the job's end that follows.
        const std::string words =
            ibm ? GetErrorMessage(static_cast<Pegasus::Uint32>(result), "CreateOrModifyElementFromStoragePool")
                : std::string();
        const std::string text =
            ibm && !words.empty() && words != kErrorCodeNotFound
                ? Format(kCloneText, "%s: Failed to create new storage volume[%u: %s]\n", kTag,
                         static_cast<unsigned int>(result), words.c_str())
            : ibm ? Format(kCloneText, "%s: Failed to create new storage volume[%u]\n", kTag,
                           static_cast<unsigned int>(result))
                  : Format(kCloneText, "%s: Failed to create new storage volume\n", kTag);
        // The job's end or the method's answer, and a volume left, whole.
        setErrorMsg(SNAP_ERR_NEW_VOLUME_FAILED, WithJobFailure(text).c_str());
        return 0;
    });
    if (created != 1) EarlierTargetForgotten(kTag, earlier);
    return created;
}

int Snapshot::AttachCloneVolume(std::string copyType) {
    static const char kTag[] = "Snapshot::AttachCloneVolume";
    if (m_SystemName.empty() || m_SourceDev.empty() || (m_TargetDev.empty() && m_TargetDevPath.empty())) {
        FieldsRefused(kTag, "Invalid Parameters");
        return 0;
    }
    DEBUG_TRACE_NORMAL(kTag, "Going to perform attach replica operation\n");
    // The UUIDs as written: the command takes a volume by its whole Name
    // within the system. With only a target path known the replica entry is
    // empty and the attach fails.
    std::vector<std::string> args{m_SystemName, copyType, m_SourceDev, m_TargetDev};
    return RunConnected(kTag, 0, [&]() -> int {
        // A target deleted or replaced (its recorded UUID no longer under
        // its path, or in the system) is not attached, and is said so.
        if (!m_TargetDev.empty() && !TargetStillOurs(kTag, "attached")) return 0;
        BeforeCommand(kTag);
        if (FaultRetry()) {
            // A copy type no provider offers, the source as its own replica.
            std::vector<std::string> copy = args;
            copy[1] = "55";
            copy[3] = copy[2];
            DEBUG_TRACE(kTag, "%s", kRetryLine);
            std::string ignored;
            OmCimConnection::Tolerated throwAway(m_Connection);
            AttachModRep(m_Connection, copy, ignored);
        }
        std::string syncPath;
        const int result = AttachModRep(m_Connection, args, syncPath);
        if (result == OM_SMIS_RC_OK) {
            DEBUG_TRACE_NORMAL(kTag, "Attach Replica success[%s]", syncPath.c_str());
            m_SyncPath = syncPath;
            return 1;
        }
        const int code = GetVendorSmisErrorCode(result, nullptr);
        // The job's end or the method's answer, and a relation left, whole.
        setErrorMsg(code == -1 ? SNAP_ERR_ATTACH_FAILED : code,
                    WithJobFailure(Format(kCloneText, "%s: Failed to attach replica", kTag)).c_str());
        return 0;
    });
}

// ---------------------------------------------------------------------------

int Snapshot::MapSnap() {
    static const char kTag[] = "Snapshot::MapSnap";
    if (m_SystemName.empty() || m_InitiatorPorts.empty() || m_DeviceAccess == DEVICE_ACCESS_NONE ||
        (m_TargetDev.empty() && m_TargetDevPath.empty())) {
        FieldsRefused(kTag, "Invalid Parameters");
        return 1;
    }
    return RunConnected(kTag, 1, [&]() -> int {
        DEBUG_TRACE_NORMAL(kTag, "Target Device UUID %s\n", m_TargetDev.c_str());
        // Never map a volume that took the target's place.
        if (!TargetStillOurs(kTag, "mapped")) return 1;
        std::vector<std::string> args{m_SystemName, m_TargetDev, m_InitiatorPorts, "null",
                                      std::to_string(m_DeviceAccess)};
        if (!m_TargetPorts.empty()) args.push_back(m_TargetPorts);
        BeforeCommand(kTag);
        if (FaultRetry()) {
            std::vector<std::string> copy = args;
            copy[4] = "23";
            DEBUG_TRACE(kTag, "%s", kRetryLine);
            OmCimConnection::Tolerated throwAway(m_Connection);
            ExposePaths(m_Connection, copy);
        }
        const int result = ExposePaths(m_Connection, args);
        if (result == OM_SMIS_RC_OK) {
            DEBUG_TRACE_NORMAL(kTag, "Device %s Mapping Success\n", m_TargetDev.c_str());
            return 0;
        }
        // A started job is watched by the command: one that did not
        // complete is named (the job and how it ended).
        std::string text = WithJobFailure("Error: mapping failed");
        if (result == OM_SMIS_RC_MAP_FAILED_NO_VIEW) {
            text = HoldsIscsiName(m_InitiatorPorts)
                       ? Format(kResultText,
                                "Invalid Initiator port[s] %s supplied, please check iSCSI is supported with the "
                                "Storage Array",
                                m_InitiatorPorts.c_str())
                       : Format(kResultText,
                                "Invalid Initiator port[s] %s supplied, please check FC is supported with the Storage "
                                "Array",
                                m_InitiatorPorts.c_str());
        } else if (result == OM_SMIS_RC_INVALID_PARAMETER) {
            text = "Invalid parameter supplied for SMIS operation";
        } else if (result == 4097) {
            text = Format(kResultText, "Invalid LUN ID %s supplied", m_TargetDev.c_str());
        }
        // The ports' text stands for the provider's answer 4098: another
        // answer behind it is named.
        if (result == OM_SMIS_RC_MAP_FAILED_NO_VIEW) text = WithJobFailure(text);
        // A question that failed on the way is the reason: it is named.
        const int cause = m_Connection.GetErrorCode();
        if (cause != 0) {
            setErrorMsg(cause, (text + ": " + m_Connection.GetErrorText()).c_str());
            return 1;
        }
        setErrorMsg(result, text.c_str());
        return 1;
    });
}

int Snapshot::UnmapSnap() {
    static const char kTag[] = "Snapshot::UnmapSnap";
    if (m_SystemName.empty() || m_InitiatorPorts.empty() || (m_TargetDev.empty() && m_TargetDevPath.empty())) {
        FieldsRefused(kTag, "Invalid Parameters");
        return 1;
    }
    return RunConnected(kTag, 1, [&]() -> int {
        // Never unmap a volume that took the target's place.
        if (!TargetStillOurs(kTag, "unmapped")) return 1;
        if (!m_TargetDevPath.empty()) {
            DEBUG_TRACE_NORMAL(kTag, "Target Device UUID %s\n", m_TargetDev.c_str());
            m_TargetFriendlyName = GetCIMProp(m_Connection, m_TargetDevPath, "ElementName");
            DEBUG_TRACE_NORMAL(kTag, "Target Device friendly name: %s\n", m_TargetFriendlyName.c_str());
        }
        std::vector<std::string> args{m_SystemName, m_TargetDev, m_InitiatorPorts, "null", "null",
                                      m_TargetDevPath.empty() ? std::string("null") : m_TargetDevPath};
        BeforeCommand(kTag);
        if (FaultRetry()) {
            std::vector<std::string> copy = args;
            DEBUG_TRACE(kTag, "%s", kRetryLine);
            OmCimConnection::Tolerated throwAway(m_Connection);
            HidePaths(m_Connection, copy);
        }
        const int result = HidePaths(m_Connection, args);
        if (result == OM_SMIS_ERR_NOT_MAPPED) {
            DEBUG_TRACE(kTag, "Device %s Unmapping Failed, Not Mapped to any Host\n", m_TargetDev.c_str());
        } else if (result != OM_SMIS_RC_OK) {
            DEBUG_TRACE(kTag, "Device %s Unmapping Failed\n", m_TargetDev.c_str());
            std::string message;
            const int code = GetVendorSmisErrorCode(result, &message);
            if (code != -1 && !message.empty()) DEBUG_SET_ERROR(code, message.c_str());
            else ReportJobFailure(kTag, result);
            return 1;
        }
        DEBUG_TRACE_NORMAL(kTag, "Device %s Unmapping Success\n", m_TargetDev.c_str());
        return 0;
    });
}

int Snapshot::IsSnapMapped() {
    static const char kTag[] = "Snapshot::IsSnapMapped";
    if (m_SystemName.empty() || m_InitiatorPorts.empty() || (m_TargetDev.empty() && m_TargetDevPath.empty())) {
        FieldsRefused(kTag, "Invalid Parameters");
        return SNAP_STATUS_NONE;
    }
    std::vector<std::string> args{m_SystemName, m_TargetDevPath.empty() ? m_TargetDev : m_TargetDevPath,
                                  m_InitiatorPorts};
    return RunConnected(kTag, SNAP_STATUS_NONE, [&]() -> int {
        const std::string apiFailure = Format(kSnapShortText, "%s:SMIS API failure", kTag);
        DEBUG_TRACE_NORMAL(kTag, "Target Device UUID %s\n", m_TargetDev.c_str());
        if (!m_TargetDevPath.empty())
            DEBUG_TRACE_NORMAL(kTag, "Target Device friendly name: %s\n",
                               GetCIMProp(m_Connection, m_TargetDevPath, "ElementName").c_str());
        const int found = m_Connection.GetErrorFlag()
                              ? 0
                              : CheckInstanceExistence(m_Connection, m_SystemName, args[1], m_TargetDev);
        if (LoginRefused(kTag)) {
            setErrorMsg(SNAP_ERR_CONNECTION, apiFailure.c_str());
            return SNAP_STATUS_NONE;
        }
        if (found == 0) {
            setErrorMsg(SNAP_ERR_SOURCE_NOT_FOUND,
                        Format(kSnapShortText, "%s: Device %s not found", kTag, m_TargetDev.c_str()).c_str());
            return SNAP_STATUS_NONE;
        }
        BeforeCommand(kTag);
        switch (IsLunMapped(m_Connection, args)) {
        case OM_SMIS_RC_FAILED:
            setErrorMsg(SNAP_ERR_CONNECTION, Format(kResultText, "%s:SMIS API failure", kTag).c_str());
            return SNAP_STATUS_NONE;
        case OM_SMIS_ERR_OBJECT_NOT_FOUND:
            setErrorMsg(OM_SMIS_ERR_OBJECT_NOT_FOUND, "One or more parameter required by API is not found");
            return SNAP_STATUS_NONE;
        case OM_SMIS_ERR_VOLUME_NOT_FOUND:
            setErrorMsg(SNAP_ERR_SOURCE_NOT_FOUND,
                        Format(kResultText, "%s: Device %s not found", kTag, m_TargetDev.c_str()).c_str());
            return SNAP_STATUS_NONE;
        case OM_SMIS_ERR_NOT_MAPPED:
            DEBUG_TRACE(kTag, "Device %s mapping not found\n", m_TargetDev.c_str());
            return SNAP_STATUS_NOT_MAPPED;
        case OM_SMIS_ERR_VOLUME_IN_VIEW:
            DEBUG_TRACE_NORMAL(kTag, "Device %s mapped to another host", m_TargetDev.c_str());
            return SNAP_STATUS_MAPPED_ELSEWHERE;
        default:
            return SNAP_STATUS_MAPPED_HERE;
        }
    });
}

// ---------------------------------------------------------------------------

int Snapshot::SnapDelete() {
    static const char kTag[] = "Snapshot::SnapDelete";
    if (m_SystemName.empty() || (m_TargetDev.empty() && m_TargetDevPath.empty())) {
        FieldsRefused(kTag, "Invalid Parameters");
        DEBUG_TRACE(kTag, "Dumping Parameters\n");
        DEBUG_TRACE(kTag, "m_SystemName = %s, m_TargetDev = %s, m_TargetDevPath = %s\n", m_SystemName.c_str(),
                    m_TargetDev.c_str(), m_TargetDevPath.c_str());
        return SNAP_STATUS_DELETE_FAILED;
    }
    return RunConnected(kTag, SNAP_STATUS_DELETE_FAILED, [&]() -> int {
        const std::string vendor = GetVendorName();
        if (LoginRefused(kTag)) return SNAP_STATUS_DELETE_FAILED;
        const bool lsiSnapshot =
            (Contains(vendor, "LSI") || Contains(vendor, "DCIM") || Contains(vendor, "NETAPP")) &&
            m_SnapOp == SNAP_OP_SNAPSHOT;

        // Never delete a volume that took the target's place.
        const int present = TargetPresence(kTag);
        if (present == 0) return SNAP_STATUS_DELETED;
        if (present < 0) return SNAP_STATUS_DELETE_FAILED;
        if (!NoRestoreUnderWay(kTag, "deleted")) return SNAP_STATUS_DELETE_FAILED;

        const bool faultRetry = FaultRetry();
        std::vector<std::string> args{m_SystemName};
        if (lsiSnapshot) {
            if (!m_SourceDev.empty()) {
                DEBUG_TRACE_NORMAL(kTag, "Source Device UUID %s\n", m_SourceDev.c_str());
                args.push_back(m_SourceDev);
            } else {
                DEBUG_TRACE_NORMAL(kTag, "Can not perform delete Source Device UUID is empty\n");
            }
        }
        args.push_back(!m_TargetDevPath.empty() && !faultRetry ? m_TargetDevPath : m_TargetDev);
        if (m_TargetDev.empty()) {
            DEBUG_TRACE(kTag, "Invalid Parameter\n");
            return SNAP_STATUS_DELETE_FAILED;
        }
        std::string device = m_TargetDev;
        if (!m_TargetDevPath.empty()) {
            DEBUG_TRACE_NORMAL(kTag, "Target Device UUID %s\n", m_TargetDev.c_str());
            const std::string display = GetCIMProp(m_Connection, m_TargetDevPath, "ElementName");
            DEBUG_TRACE_NORMAL(kTag, "Target Device friendly name: %s\n", display.c_str());
            if (!display.empty()) device = display;
        }

        BeforeCommand(kTag);
        int result = OM_SMIS_RC_FAILED;
        if (lsiSnapshot) {
            // No throw-away detach: a first detach that succeeds would make
            // the real one fail.
            result = DetachVol(m_Connection, args);
        } else {
            if (faultRetry) {
                std::vector<std::string> copy = args;
                DEBUG_TRACE(kTag, "%s", kRetryLine);
                OmCimConnection::Tolerated throwAway(m_Connection);
                DeleteVol(m_Connection, copy);
            }
            result = DeleteVol(m_Connection, args);
        }
        switch (result) {
        case OM_SMIS_ERR_VOLUME_NOT_FOUND:
            // The target was just shown there: gone only when it reads gone
            // now (a throw-away delete before may have removed it); else the
            // delete refused, it did not find it gone.
            if (const int now = TargetPresence(kTag); now == 0) return SNAP_STATUS_DELETED;
            else if (now < 0) return SNAP_STATUS_DELETE_FAILED;
            setErrorMsg(OM_SMIS_ERR_VOLUME_NOT_FOUND,
                        Format(kResultText,
                               "%s: Device %s is on the array but the delete does not find it on system %s (650008): "
                               "not deleted",
                               kTag, device.c_str(), m_SystemName.c_str())
                            .c_str());
            return SNAP_STATUS_DELETE_FAILED;
        case OM_SMIS_ERR_VOLUME_IN_VIEW:
            setErrorMsg(OM_SMIS_ERR_VOLUME_IN_VIEW,
                        Format(kResultText, "%s Device %s delete failed, Host mappings found\n", kTag, device.c_str())
                            .c_str());
            return SNAP_STATUS_DELETE_FAILED;
        case OM_SMIS_RC_OK: DEBUG_TRACE_NORMAL(kTag, "Device %s deleted\n", device.c_str()); return SNAP_STATUS_DELETED;
        default:
            DEBUG_TRACE(kTag, "Device %s delete failed\n", device.c_str());
            ReportJobFailure(kTag, result);
            return SNAP_STATUS_DELETE_FAILED;
        }
    });
}

int Snapshot::DetachSnap() {
    static const char kTag[] = "Snapshot::DetachSnap";
    if (m_SystemName.empty() || (m_SourceDev.empty() && m_SourceDevPath.empty()) ||
        (m_TargetDev.empty() && m_TargetDevPath.empty())) {
        FieldsRefused(kTag, "Invalid Parameters");
        DEBUG_TRACE(kTag, "Dumping Parameters\n");
        DEBUG_TRACE(kTag, "m_SystemName = %s, m_TargetDev = %s, m_TargetDevPath = %s, m_SourceDev = %s",
                    m_SystemName.c_str(), m_TargetDev.c_str(), m_TargetDevPath.c_str(), m_SourceDev.c_str());
        return SNAP_STATUS_DELETE_FAILED;
    }
    return RunConnected(kTag, SNAP_STATUS_DELETE_FAILED, [&]() -> int {
        auto notFound = [&]() {
            setErrorMsg(OM_SMIS_ERR_VOLUME_NOT_FOUND,
                        Format(kResultText, "%s: Device %s not found", kTag,
                               (m_TargetDev.empty() ? m_TargetDevPath : m_TargetDev).c_str())
                            .c_str());
            return SNAP_STATUS_NONE;
        };
        // Never detach a volume that took the target's place.
        const int present = TargetPresence(kTag);
        if (present == 0) return notFound();
        if (present < 0) return SNAP_STATUS_DELETE_FAILED;
        if (!NoRestoreUnderWay(kTag, "detached")) return SNAP_STATUS_DELETE_FAILED;

        // The relation is read before anything is sent: one the provider
        // no longer shows was detached already (an earlier run whose answer
        // was lost), like a target already gone for SnapDelete.
        const Shown own = m_OwnRelationShown == 0 ? Shown::Absent : m_OwnRelationShown == 1 ? Shown::Made : Shown::Unread;
        if (ReadFirst(Change::Remove, own) == BeforeChange::AlreadyDone) {
            DEBUG_TRACE_NORMAL(kTag,
                               "Device %s already detached: the provider shows no relation from the source to it; "
                               "nothing sent\n",
                               (m_TargetDevPath.empty() ? m_TargetDev : m_TargetDevPath).c_str());
            return SNAP_STATUS_DELETED;
        }
        std::vector<std::string> args{m_SystemName};
        if (!m_SourceDevPath.empty()) {
            args.push_back(m_SourceDevPath);
        } else {
            DEBUG_TRACE_NORMAL(kTag, "Source Device UUID %s\n", m_SourceDev.c_str());
            args.push_back(m_SourceDev);
        }
        args.push_back(m_TargetDevPath.empty() ? m_TargetDev : m_TargetDevPath);
        DEBUG_TRACE_NORMAL(kTag, "Target Device UUID %s\n", m_TargetDev.c_str());
        std::string device = m_TargetDev;
        if (!m_TargetDevPath.empty()) {
            const std::string display = GetCIMProp(m_Connection, m_TargetDevPath, "ElementName");
            DEBUG_TRACE_NORMAL(kTag, "Target Device friendly name: %s\n", display.c_str());
            if (!display.empty()) device = display;
        }

        BeforeCommand(kTag);
        const int result = DetachVol(m_Connection, args);
        switch (result) {
        case OM_SMIS_ERR_VOLUME_NOT_FOUND: return notFound();
        case OM_SMIS_ERR_VOLUME_IN_VIEW:
            setErrorMsg(OM_SMIS_ERR_VOLUME_IN_VIEW,
                        Format(kResultText, "%s Device %s delete failed, Host mappings found\n", kTag, device.c_str())
                            .c_str());
            return SNAP_STATUS_DELETE_FAILED;
        case OM_SMIS_RC_OK: DEBUG_TRACE_NORMAL(kTag, "Device %s detached\n", device.c_str()); return SNAP_STATUS_DELETED;
        default:
            DEBUG_TRACE(kTag, "Device %s delete failed\n", device.c_str());
            ReportJobFailure(kTag, result);
            return SNAP_STATUS_DELETE_FAILED;
        }
    });
}

}  // namespace OM_SMIS_SNAP
