// The generic SMI-S snapshot object.
//
// A caller fills one OM_SMIS_SNAP::Snapshot with one array (SetArrayInfo:
// system name and CIMOM parameters) and one snapshot (SetSnapInfo,
// SetSnapViewInfo) and calls its virtual operations. Each operation is one
// exchange with the provider, in one frame (RunConnected): check the fields
// it needs (else "Invalid Parameters\n" and its failure result, nothing
// sent), connect the object's own m_Connection (else error 3), build the
// argument vector of one SmisAction command, make the throw-away call when
// OM_PEGASUS_FAULT_RETRY is not 0, call the command on the object itself,
// keep what it returned, disconnect on every path and map its result to a
// host snapshot status. Nothing a callee lets out crosses into the host: the
// frame catches it, disconnects, logs it and answers the failure result.
// The frame clears the connection's error flag (set by an HTTP 401 or a
// question without an answer) at its start and ORs the old one back at its
// end. A question without an answer (transport failure, time-out) ends the
// operation with its failure result: nothing read then is an answer. Every
// failure result the frame returns carries a code and a text (m_LastError,
// m_LastErrorMsg): after a failed question the cause's code (3 no answer,
// 60555 refused login, a CIM error's own) with the operation's text, else
// the operation's own, else 3 with "<tag>:SMIS API failure".
//
// The array interface layer owns one object as the carrier of the array's
// connection and only uses SetArrayInfo and m_Connection.
#pragma once

#include "OmCimConnection.h"
#include "OmCimom.h"
#include "SmisAction.h"

#include <host/SnapInfo.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace OM_SMIS_SNAP {

// Host snapshot statuses the operations answer; the host's own numbers
// where the meaning is the same.
constexpr int SNAP_STATUS_NONE = OMSO::SNAP_STATUS_CLEARED;                // 0
constexpr int SNAP_STATUS_PREPARED = OMSO::SNAP_STATUS_PREPARED;           // 1
constexpr int SNAP_STATUS_PREPARE_FAILED = OMSO::SNAP_STATUS_PREPARE_FAILED;  // 2
constexpr int SNAP_STATUS_CREATED = OMSO::SNAP_STATUS_ACTIVATED;           // 5
constexpr int SNAP_STATUS_CREATE_FAILED = OMSO::SNAP_STATUS_SNAP_FAILED;   // 6
constexpr int SNAP_STATUS_MAPPED_HERE = 9;
constexpr int SNAP_STATUS_MAPPED_ELSEWHERE = 10;
constexpr int SNAP_STATUS_NOT_MAPPED = OMSO::SNAP_STATUS_UNMAPPED;         // 14
constexpr int SNAP_STATUS_DELETED = OMSO::SNAP_STATUS_DELETED;             // 20
constexpr int SNAP_STATUS_DELETE_FAILED = OMSO::SNAP_STATUS_DELETE_FAILED; // 21
constexpr int SNAP_STATUS_RESTORED = OMSO::SNAP_STATUS_REVERTED;           // 22
constexpr int SNAP_STATUS_RESTORE_FAILED = OMSO::SNAP_STATUS_REVERT_FAILED;  // 23
// The target volume no longer exists (the host's 24 is "reconciled").
constexpr int SNAP_STATUS_TARGET_GONE = 24;

// m_SnapOp values.
constexpr int SNAP_OP_SNAPSHOT = 4;
constexpr int SNAP_OP_CLONE = 5;
constexpr int SNAP_OP_RESTORE = 6;
constexpr int SNAP_OP_NONE = 99;
constexpr std::int16_t DEVICE_ACCESS_NONE = 99;

// Error codes the object stores.
constexpr int SNAP_ERR_CONNECTION = 3;
constexpr int SNAP_ERR_SOURCE_NOT_FOUND = 60542;
constexpr int SNAP_ERR_DISK_GROUP_NOT_FOUND = 60552;

// One row of an error-code translation table; a row with vendorCode 0 ends
// the table.
struct OmSmisErrorRow {
    int vendorCode;
    int smisCode;
    int hostCode;
    const char* message;  // may be null
};

struct OmSnapParams {
    std::string systemName;
    std::string snapName;
    int snapOp = SNAP_OP_NONE;
    std::string sourceDev;
    std::string targetDev;
    std::string diskGroup;
    bool strictDiskGroup = false;
    std::string targetSettingId;
    int snapFlags = SNAP_OP_NONE;  // kept, read by no operation
    std::string servicePath;
    std::string sourceDevPath;
    std::string targetDevPath;
    std::string targetDGPath;
    std::string targetSettingPath;
};

struct OmSnapViewParams {
    std::string targetDev;
    std::string targetDevPath;
    std::string initiatorPorts;
    std::string targetPorts;
    std::int16_t viewFlags = 0;  // kept, read by no operation
    std::int16_t deviceAccess = DEVICE_ACCESS_NONE;
};

class Snapshot : public SmisAction {
public:
    Snapshot();
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    // Copies the system name (an empty one too) and the CIMOM parameters
    // (a port of 0 or less keeps the port text); no request is made.
    void SetArrayInfo(OmArrayParams& params);
    // An empty systemName keeps the system name; every other field is copied.
    void SetSnapInfo(OmSnapParams& params);
    void SetSnapViewInfo(OmSnapViewParams& params);
    // The host descriptor to log and report errors to (not owned).
    using OmSmisTracer::SetSnapInfo;

    // The property lookups act only on an object of the named system
    // (RequireInScope); otherwise 650015 with a text, and false.
    // own (when given) gets the provider's own path of it.
    bool ObjectOfTheSystem(const char* tag, const std::string& objectPath, std::string* own = nullptr);
    // Logs the error (through the error table and the host descriptor when
    // both are attached and the connection saw no HTTP 401) and stores it;
    // after a failed question of the operation (no answer, a lost answer, a
    // refused login) the text ends with that question's failure,
    // "(<cause>)", and the code is the failure's, not the one given.
    void setErrorMsg(int code, const char* text);
    // Host code of the first row with that SMI-S code; -1 none / no table.
    int GetOmSmisErrorCode(int smisCode);
    // SMI-S code (and message) of the first row with that vendor code; -1
    // none / no table (message then empty).
    int GetVendorSmisErrorCode(int vendorCode, std::string* message);
    // The class-name prefix of the system's provider; call while connected.
    std::string GetVendorName();
    // Connects and disconnects; fills nothing.
    void GetHostHbaPorts(std::string hostName, std::list<std::string>& ports);

    // ---- sync-path and property lookups (OmSmisSnapshotLookups.cpp) ----
    // Each checks its fields ("Invalid Parameters\n" and its failure result,
    // nothing sent), connects m_Connection (else error 3), runs one lookup
    // and disconnects. They hide OmCimUtil's lookups of the same names.

    // targets[target Name] = target path for every replica of
    // m_SourceDevPath whose ElementName contains the label (the map is not
    // cleared): 0; -1 when the source has no replica or on failure.
    int GetSyncPathFromSource(std::map<std::string, std::string>& targets, bool unused, std::string label);
    // The only association of m_TargetDevPath into m_SyncPath, its source
    // into m_SourceDevPath and m_SourceDev: 0; 1 none; -1 several, the
    // target is its association's source, or failure (fields unchanged).
    int GetSyncPathFromTarget();
    // The only association of m_TargetDevPath into m_SyncPath when its
    // source is m_SourceDevPath: 0; 1 none; -1 otherwise.
    int GetSyncPathFromTargetAndSource();
    // The text of the instance's property; "" when absent or on failure.
    std::string GetSnapObjectProperty(std::string objectPath, std::string property);
    // Writes the property (uint8, uint16 or string): 0; -1 on failure, with
    // an error line naming the object and the property.
    int SetSnapObjectProperty(std::string objectPath, std::string property, std::string value);

    // Production attaches no table; tests do.
    void SetErrorTable(const OmSmisErrorRow* table) { m_ErrorTable = table; }
    // Called by the frame just before an operation's command (tests make
    // a callee fail through it).
    void SetCommandHook(std::function<void(const char* tag)> hook) { m_CommandHook = std::move(hook); }

    // ---- operations, in the order of their slots ----
    virtual int PrepareSnap();
    virtual int SnapCreate();
    virtual int UnprepareSnap();
    virtual int SnapRestore(std::int16_t unused);
    virtual int MapSnap();
    virtual int UnmapSnap();
    virtual int SnapDelete();
    virtual int IsSupported(OMSO::SNAP_TYPE type);
    virtual int IsSnapMapped();
    virtual int GetSnapStatus();
    virtual int SnapSyncOp(std::uint16_t operation, bool noWait);
    virtual int CreateCloneVolume();
    virtual int AttachCloneVolume(std::string copyType);
    virtual int DetachSnap();
    virtual int CheckArrayExistence();
    // After the operations, so that their slots keep their order.
    virtual ~Snapshot();

    // ---- fields (public: the array interface layer and hosts read them) ----
    OmCimConnection m_Connection;
    std::string m_SnapName;
    std::string m_SystemName;
    int m_SnapOp = SNAP_OP_NONE;
    std::string m_SourceDev;
    std::string m_TargetDev;
    std::string m_SourceFriendlyName;
    std::string m_TargetFriendlyName;
    std::string m_DGName;
    bool m_StrictDG = false;
    std::string m_TargetSettingId;
    int m_Status = SNAP_STATUS_NONE;
    std::vector<std::string> m_PreparedArgs;
    int m_SnapFlags = SNAP_OP_NONE;
    std::string m_InitiatorPorts;
    std::string m_TargetPorts;
    std::vector<std::string> m_Unused;
    std::int16_t m_ViewFlags = 0;
    std::int16_t m_DeviceAccess = DEVICE_ACCESS_NONE;
    std::int16_t m_VolTypeHint = 0;
    int m_LastError = 0;
    std::string m_LastErrorMsg;
    const OmSmisErrorRow* m_ErrorTable = nullptr;
    std::uint64_t m_Reserved = 0;
    std::string m_TargetDevPath;
    std::string m_SourceDevPath;
    std::string m_TargetDGPath;
    std::string m_TargetSettingPath;
    std::string m_ServicePath;
    std::string m_SyncPath;

private:
    // The frame after the field check: connect (else error 3 with the
    // tag, or only an error line when reportConnectFailure is false, and
    // failResult), body() under a catch-all, disconnect. failureIsAnAnswer:
    // failResult is also one of the operation's answers (GetSnapStatus 0,
    // IsSupported 0, ...), so only a connection or question that failed
    // gets a code there. Defined in OmSmisSnapshotFrame.h.
    template <class Body>
    int RunConnected(const char* tag, int failResult, Body&& body, bool reportConnectFailure = true,
                     bool failureIsAnAnswer = false);
    // The object's fields do not allow the operation: logs the line (error
    // level, as before) and reports it (650009, "<tag>: <text>") so that the
    // failure carries a code and a text like every other.
    void FieldsRefused(const char* tag, const char* text);
    // The throw-away call when OM_PEGASUS_FAULT_RETRY is not 0.
    static bool FaultRetry();
    void BeforeCommand(const char* tag);
    // A command that failed because a job it watched did not complete:
    // reports "<tag>: <the job's failure>" (SmisAction::JobFailure) with the
    // command's result as its code, unless an error is reported already or
    // the connection holds a cause (the frame reports that one).
    void ReportJobFailure(const char* tag, int result);
    // The operation's text followed by JobFailure() (the job's end, the
    // method's answer, what the provider left), when there is one.
    std::string WithJobFailure(const std::string& text) const;
    // printf into a buffer of size bytes (the text is cut to fit).
    static std::string Format(std::size_t size, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    std::function<void(const char*)> m_CommandHook;

    // ---- volume and host-path operations (OmSmisSnapshotVolumes.cpp) ----
    // Whether the target volume the object names is still the one made for
    // it, told by the UUID recorded when it was made (m_TargetDev), never by
    // a Name read from the kept path now: 1 yes, 0 gone (deleted, or another
    // volume now under its path), -1 cannot tell (the provider refused the
    // login, the check failed, or a path still holds a volume and no UUID was
    // recorded: that case is reported, 650009). Call while connected.
    int TargetPresence(const char* tag);
    // Why a volume named as a target (its path and UUID, either may be
    // empty) can not be this snapshot's: it is the source, or the provider
    // shows it as the copy of another volume (a CIM_StorageSynchronized
    // whose SyncedElement it is and whose SystemElement is not the source).
    // Without readRelations only equal texts are told (no request); with
    // it the target and the source, in whatever form each is given (Name,
    // path), are compared as the provider's objects (VolumeObject) and the
    // target's relations are read however it was named. ownRelation: a relation from the
    // source to it must be shown too (a replica just made). "" when it can
    // be the target. A failed read is thrown on.
    std::string TargetConflict(const std::string& targetPath, const std::string& targetName, bool readRelations,
                               bool ownRelation = false);
    // What the last TargetConflict that read the relations found: 1 a
    // relation from the source to the target, 0 none, -1 not read; the
    // relation's path when 1.
    int m_OwnRelationShown = -1;
    Pegasus::CIMObjectPath m_OwnRelation;
    // A delete or detach never takes the copy away while the provider shows
    // the pair restoring the source from it (SyncState 10, restore in
    // progress, on the relation TargetPresence found). When the snap
    // setting SMCONFIG_NAME_SMIS_RESTORE_WAIT_SECS asks for it, it waits up
    // to that many seconds (at most a day) for the restore to end, reading
    // the relation again every 10 seconds of host sleep; a restore still
    // under way then, or with no wait asked, is reported (650009, naming the
    // relation, its state, what was waited and the setting) and nothing is
    // sent. A failed read is thrown on. Call after TargetPresence answered 1;
    // true when the change may be sent.
    bool NoRestoreUnderWay(const char* tag, const char* action);
    // The provider's own path of a volume named by a text: a path (any
    // host, namespace, letter case of its keys) read back from the provider,
    // or a Name looked up among the system's volumes; name gets the Name the
    // provider shows (a Name given: the text). The empty path when the
    // provider shows none; a lookup that refused, a refused login or a failed
    // question is thrown (never "not there").
    Pegasus::CIMObjectPath VolumeObject(const std::string& text, std::string& name);
    // TargetConflict of the object's target reported (650009, "<tag>: the
    // target ... is not this snapshot's target: <why>; nothing sent"): true
    // when refused.
    bool TargetRefused(const char* tag, bool readRelations);
    // TargetPresence before an operation whose only results are success and
    // failure (MapSnap, UnmapSnap, SnapRestore, SnapSyncOp; defined in
    // OmSmisSnapshotVolumes.cpp): true only when the target is still ours; a
    // target gone or replaced is reported (650008, naming what is not done).
    bool TargetStillOurs(const char* tag, const char* action);
    // The target fields an earlier creation left, forgotten by a new one
    // (SnapCreate, CreateCloneVolume): cleared here, handed back for the line
    // a failure writes (EarlierTargetForgotten).
    std::pair<std::string, std::string> ForgetEarlierTarget();
    void EarlierTargetForgotten(const char* tag, const std::pair<std::string, std::string>& earlier);
    // A created target without its UUID is no target: the lines, and the
    // code of the failed question that hid its Name (cause: 60555 a refused
    // login, 3 no answer, a CIM error its code), else 650015, with "<tag>: the new
    // target has no Name: <path or none named>"; the path stays for cleanup.
    void TargetWithoutName(const char* tag, int cause);
    // The code of the question that failed in this operation; 0 when none.
    int FailedQuestionCode() const {
        return m_Connection.HasFailedQuestion() ? m_Connection.GetErrorCode() : 0;
    }
    // Whether the provider refused the login during this operation.
    bool LoginRefused(const char* tag);
    // After a failure: ": storage system <name> not found" when the provider
    // knows no system of m_SystemName, else "" (also when it did not answer).
    std::string UnknownSystem();
};

}  // namespace OM_SMIS_SNAP
