// The command object of the generic SMI-S engine.
//
// Every public command of SmisAction takes an open OmCimConnection and a
// positional argument vector (position 0 the storage system's name) or typed
// arguments, resolves the system's service on the provider, invokes one
// extrinsic method (or a short fixed sequence) straight on the connection's
// client and answers an int: 0 success, 1 an exception ended it, 4096 a job
// the command does not watch (a command that watches its jobs answers the
// final state of one that did not complete), 650009 too few arguments, 650015 a needed CIM
// object is missing, any other value the method's own answer.
//
// The shared conventions live here, so that each command is its own steps
// only:
//   Command()        the frame of every command: the connection's error flag
//                    is saved and cleared first and ORed back last; when a
//                    question of the command failed (HTTP 401, no answer, a
//                    CIM error on any question but the read of an object
//                    that is gone: the connection's queries then answer
//                    nothing and raise the flag), nothing more is sent
//                    (OmCimConnection::SendMethod) and a success or "nothing
//                    there" result (0, 650006, 650007, 650008, 650015)
//                    becomes 1 with an error line and the cause's text.
//   IsNullArg()      the case-sensitive "null"-contains test of optional
//                    arguments; IsAbsentArg() adds "the vector ends before it".
//   Usage()          usage lines at error level, 650009.
//   SmisInParams     typed in-parameters (typed nulls, empty required lists).
//   InvokeMethod()   invoke, GetRetVal and the RetVal line; the process-wide
//                    m_Lock() around calls to LSI, Dell and NetApp providers
//                    when asked, left before any handler runs.
//   RunGuardedCommand() the three handlers (CIM exception, other CIM-library
//                    exception, anything else) in the wording of a
//                    SmisCatchForm, each giving the failure result.
//   ReportVendorError() the IBM SVC "Error: %s" line and descriptor error.
//
// A command object keeps nothing from one command to the next.
#pragma once

#include "OmCimConnection.h"
#include "OmCriticalSection.h"
#include "OmSmisJob.h"
#include "ProviderVendor.h"
#include "SmisEternusLun.h"

#include <cim/Pegasus.h>

#include <cstdint>
#include <initializer_list>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Results of the SMI-S commands.
constexpr int OM_SMIS_RC_OK = 0;
constexpr int OM_SMIS_RC_FAILED = 1;
constexpr int OM_SMIS_RC_INVALID_PARAMETER = 5;
constexpr int OM_SMIS_RC_JOB_STARTED = 4096;
// Mapping refused while no masking view was known.
constexpr int OM_SMIS_RC_MAP_FAILED_NO_VIEW = 4098;
// CIM_ConcreteJob JobState of a completed job.
constexpr int OM_SMIS_JOB_COMPLETED = 7;
constexpr int OM_SMIS_ERR_VOLUME_IN_VIEW = 650006;
constexpr int OM_SMIS_ERR_NOT_MAPPED = 650007;
constexpr int OM_SMIS_ERR_VOLUME_NOT_FOUND = 650008;
constexpr int OM_SMIS_ERR_INSUFFICIENT_ARGS = 650009;
// A watched job that did not end within its watch (OmSmisJob::kJobNotEnded).
constexpr int OM_SMIS_ERR_JOB_NOT_ENDED = OmSmisJob::kJobNotEnded;
constexpr int OM_SMIS_ERR_OBJECT_NOT_FOUND = 650015;

// The wordings of the three handler lines of a command (label = the
// command's label, src = "../SMISSnapUtil/SmisImpl", line = the handler's).
enum class SmisCatchForm {
    // "%s: %s: %d: Caught CIMException: %s: %s", "%s: %s: %d: Caught Exception: %s",
    // "%s : Caught unknown exception" (hiding)
    LabelledSpacedUnknown,
    // as LabelledSpacedUnknown, but "%s: Caught unknown Exception" (volume creation, deletion)
    Labelled,
    // "%s %s: %d: Caught CIMException: %s: %s", "%s: %d: Caught Exception: %s",
    // "%s: Caught unknown Exception" (exposing)
    LabelledCimOnly,
    // "%s: %d: Caught CIMException: %s: %s", "%s: %d: Caught Exception: %s",
    // "Caught unknown Exception" (detach, mapped-state check, versions)
    Plain,
    // as Plain, but "%s: Caught unknown Exception" with the label (collections)
    PlainLabelledUnknown,
    // "%s:%s:%d: Caught CIMException: %s: %s", "%s:%s:%d: Caught Exception: %s",
    // "%s: Caught unknown Exception" (replica attach)
    LabelledTight,
};

// In-parameters of one extrinsic method, each marked typed, in the order added.
class SmisInParams {
public:
    void Add(const char* name, const Pegasus::CIMValue& value);
    void AddString(const char* name, const std::string& value);
    void AddUint16(const char* name, Pegasus::Uint16 value);
    void AddBoolean(const char* name, bool value);
    void AddReference(const char* name, const Pegasus::CIMObjectPath& path);
    // A list that must be sent even when empty: an empty array, never a null.
    void AddStrings(const char* name, const Pegasus::Array<Pegasus::String>& values);
    void AddReferences(const char* name, const Pegasus::Array<Pegasus::CIMObjectPath>& paths);
    // A typed null (OmCimUtil::MakeCimNullVal) for a parameter with nothing to send.
    void AddNull(const char* name, Pegasus::CIMType type, bool array);

    const Pegasus::Array<Pegasus::CIMParamValue>& Get() const { return m_Params; }

private:
    Pegasus::Array<Pegasus::CIMParamValue> m_Params;
};

// What one extrinsic method answered.
struct SmisMethodAnswer {
    Pegasus::Uint32 retVal = 0;
    Pegasus::Array<Pegasus::CIMParamValue> out;
    // A creation refused before it was sent (SmisAction::InvokeCreation):
    // nothing was sent, retVal and out mean nothing, JobFailure() says why.
    bool refused = false;
};

// What a creation does about the objects of the name it sends that the
// named system already shows, read before anything is sent. A run again
// after an unknown outcome finds there the object the first run made, and
// a name taken for another reason is no object of this command either:
// neither is made twice nor taken as new. Send: no name is sent (nothing can
// be looked up) or the system shows none; Refuse: it shows one or more (they
// are named, nothing is sent); Unread: they could not be read (nothing is
// sent).
enum class SmisNamesakeVerdict { Send, Refuse, Unread };
SmisNamesakeVerdict JudgeNamesakes(bool nameSent, bool read, std::size_t shown);

// What the host keeps of a creation it sent under a name that earlier
// generations may share (a snapshot's clone volume): the named system, the
// name sent and the system's volumes of that name read before the request.
// Kept while it is not known to have succeeded; the next run of the same
// creation counts only the volumes of that name not shown before, and one
// it counts keeps the record and sends nothing (it may be that run's, never
// provably) until that volume is gone or the host drops the record.
struct SmisCreationRecord {
    std::string system, name;
    std::vector<std::string> before;  // the paths shown before the request
    bool Held() const { return !name.empty(); }
};
// What the host keeps of the last restore it sent on a pair (a snapshot's
// SnapRestore): the relation and when the restore was asked (UTC text;
// empty when not recorded). It never makes a restore "done": every restore
// asked is sent. It names the earlier restore when the provider refuses a
// later one on a pair that shows restored. A restore the provider refused
// leaves the earlier record; any other change the object sends on the pair
// (a resync, a restore of another road) ends it.
struct SmisRestoreRecord {
    std::string relation;
    std::string asked;
    bool Held() const { return !relation.empty(); }
};
// The words of a restore refused on a pair whose relation shows
// copyStateNow: for CopyState Restored (18), that the pair already shows
// restored, from which earlier restore (the record's time when it is of
// this pair), and that writes since are not undone and nothing else was
// sent; else empty.
std::string RestoreRefusedWords(const SmisRestoreRecord& earlier, bool recordedOfThisPair, int copyStateNow);
// The time now as a record's "asked" text ("2026-12-17 16:10:00 UTC").
std::string RestoreAskedNow();

// The namesakes that count against a creation (JudgeNamesakes' shown): with
// the record of an earlier run of the same creation (system and name), those
// it did not show before its request; without one, none (earlier generations
// share the name).
std::vector<std::string> UnrecordedNamesakes(const SmisCreationRecord& earlier, const std::string& system,
                                             const std::string& name, const std::vector<std::string>& shown);

// The argument map of the map-driven commands: argument name to text.
using SmisArgMap = std::map<std::string, std::string>;

// Read-only access to the caller's argument map: reading a key never adds
// it, so a map reused for a later command still fails a size check it
// should fail. Keys are matched exactly (case matters).
class SmisMapArgs {
public:
    explicit SmisMapArgs(const SmisArgMap& map) : m_Map(map) {}
    std::size_t Size() const { return m_Map.size(); }
    // The key is in the map, whatever its value.
    bool Present(const char* key) const;
    // Present and its value is not exactly "null" ("NULL" and "" are given).
    bool Given(const char* key) const;
    // The value; "" when the key is absent.
    std::string Text(const char* key) const;
    // The value read as a "%d" number (leading blanks and sign, digits up to
    // the first other character, 0 without digits), its low 16 bits.
    Pegasus::Uint16 Number(const char* key) const;

private:
    const SmisArgMap& m_Map;
};

// One row of the map-driven convention: what differs between the commands.
struct SmisMapCommand {
    const char* method;           // the extrinsic method, also the label of the lines
    const char* tag;              // "SMIS::" and the method
    std::size_t minEntries;       // fewer map entries are refused before any request
    const char* tooFewLine;       // error level; "%s" (when present) is the method
    int tooFewResult;             // also the result when no system or service is named
    bool servicePath;             // "ServicePath" may name the service
    const char* serviceNotFound;  // error level; class name, system name
    const char* zeroLine;         // error level; method, 0, 0
};

// One source and target pair of a list synchronization: each volume as the
// text of its object path or (when the text is not one) its identifier.
// Extra is carried and copied with the pair; nothing reads it.
struct _ReplicationPair {
    std::string SourceVolume;
    std::string TargetVolume;
    std::string Extra;

    _ReplicationPair();
    _ReplicationPair(const _ReplicationPair& other);
    _ReplicationPair& operator=(const _ReplicationPair& other);
    ~_ReplicationPair();
};

// The arguments of ModifyListSynchronization.
struct _ModListSyncParams {
    std::string SystemName;                          // required
    std::string ServicePath;                         // empty: the system's SNIA_ReplicationService
    Pegasus::Uint16 Operation = 0;
    std::int16_t WaitForCopyState = 0;               // EMC: 0 is sent as a null value
    std::vector<_ReplicationPair> ReplicationPairs;  // at least one, sent in this order
    bool Force = false;
};

// The arguments of the synchronized-set commands (an IBM SVC set is a
// FlashCopy consistency group; a member is one FC mapping, a
// synchronization relation).
struct CreateSynchronizedSet_PARAMS {
    std::string SystemName;  // required
    std::string SetName;     // required, sent as ElementName
    std::string SetPath;     // out: the new set's path text (result 0 only)
    Pegasus::Uint16 CopyType = 0;
};

struct ModifySynchronizedSet_PARAMS {
    std::string SystemName;  // required
    std::string SetName;     // required; finds the set when SetPath does not give it
    std::string SetPath;     // the set's path text, or empty
    std::string SyncPath;    // the FC mapping (relation) path text to add or remove
    Pegasus::Uint16 Operation = 0;  // 0 add, 1 remove, others sent as they are
};

struct DeleteSynchronizedSet_PARAMS {
    std::string SystemName;  // required
    std::string SetName;     // required; finds the set when SetPath does not give it
    std::string SetPath;     // the set's path text, or empty
};

class SmisAction : public OmSmisJob {
public:
    SmisAction();

    // Source label of the handler lines.
    static constexpr const char* kSourceLabel = "../SMISSnapUtil/SmisImpl";

    std::int16_t GetOpType() const { return m_OpType; }
    void SetOpType(std::int16_t opType) { m_OpType = opType; }

    // Serialises extrinsic calls to LSI, Dell and NetApp providers in the
    // whole process; built on first use.
    static OmCriticalSection& m_Lock();

    // ---- hardware-ID collections -------------------------------------------

    // [0 SystemName, 1 collection ElementName, 2 ports "p1,p2"]; creates the
    // collection first when none of that name exists.
    int AddPortsToHardwareIDCollection(OmCimConnection& conn, std::vector<std::string>& args);
    // Creates an empty collection of the name on the system's management service.
    int CreateStorageHardwareIDCollection(OmCimConnection& conn, const char* systemName, const char* collectionName);
    // Deleting a collection is not supported: 1 with an error line, no request.
    int DeleteHardwareIDCollection(OmCimConnection& conn, const char* systemName, const char* collectionName);

    // ---- provider version and IBM SVC storage goal ---------------------------

    // The VersionString and BuildNumber of the last CIM_SoftwareIdentity
    // whose InstanceID equals instanceId (case matters); versionString ""
    // and buildNumber untouched when none does. Always 0.
    int GetVersionStrings(OmCimConnection& conn, const char* instanceId, std::string& versionString,
                          Pegasus::Uint16& buildNumber);
    // The first IBM SVC storage volume setting of the system whose InstanceID
    // ends in ":Standard" (any case): true with its path in goal; false
    // otherwise.
    bool CheckAndGetTargetGoal(OmCimConnection& conn, const OmSystemScope& scope, Pegasus::CIMObjectPath& goal);

    // ---- new-volume planning -------------------------------------------------

    // [0 SystemName, 1 NewVolName, 2 DGName or "null" (the source's pool),
    // 3 type (optional)] and a source volume (path text or Name): appends
    // the "createvol" list of a volume like the source (system, name, pool
    // path, size in bytes, setting or "null", then per vendor: 3PAR and
    // Eternus the thin flag, LSI family the preferred controller, IBM SVC
    // type, IO group and node). 0 complete; 650009 fewer than three inputs;
    // 650015 the source, a pool or a size property is missing (list
    // untouched); 1 otherwise (the list must not be used). Changes nothing.
    int CreateStorageVolParams(OmCimConnection& conn, std::vector<std::string>& in, std::string sourceText,
                               std::vector<std::string>& out);
    // The 3PAR thin or fully provisioned setting of the pool (CPG) into
    // setting, when it is the named system's (InScope) or tied to the pool
    // (CIM_ElementSettingData): false when found, true when not.
    bool Get3PARStorageSettings(OmCimConnection& conn, const OmSystemScope& scope, const Pegasus::CIMObjectPath& pool,
                                Pegasus::CIMObjectPath& setting, const char* poolName, bool thin);

    // The IBM SVC step of a new volume's "createvol" list (out holds its five
    // common entries, entry 4 "null"): appends the volume type (the asked
    // type, or its space-efficient counterpart by the source and the
    // settings; "null" when in has no fourth entry), the IO group path and the preferred node
    // path ("null" each when none is chosen; only the system's IO groups and
    // nodes are taken); for a type "5" left as asked,
    // puts the "Standard" goal's path into entry 4 (and goal). False when the
    // source's GroupName/PreferredNode cannot be read, or firmware 7.7 and
    // later (or an unreadable version) has no Standard goal.
    bool AppendIBMSVCVolumeEntries(OmCimConnection& conn, const OmSystemScope& scope,
                                   const std::vector<std::string>& in, Pegasus::CIMObjectPath& source,
                                   bool sourceSpaceEfficient,
                                   std::vector<std::string>& out, Pegasus::CIMObjectPath& goal);
    // The LSI-family step: appends the path of the system's controller that
    // owns the source (the PreferredManager of the source's own volume
    // setting: its StorageVolume_DeviceID equal to the source's DeviceID), or
    // "null".
    void AppendLsiPreferredController(OmCimConnection& conn, const OmSystemScope& scope, int vendor,
                                      const Pegasus::CIMObjectPath& source, std::vector<std::string>& out);

    // ---- volumes and replica pairs ---------------------------------------------
    //
    // A volume argument is the text of its object path, or (when the text is
    // not one) the Name of a CIM_StorageVolume of the named system, equal
    // ignoring case: a volume of another array is never taken.

    // "createvol" [0 SystemName, 1 NewVolName, 2 PoolID, 3 Size(Bytes),
    // 4 SettingID or "null", 5 vendor value, 6 IBM SVC IOGroup, 7 IBM SVC
    // PreferredNode]: CreateOrModifyElementFromStoragePool, its job watched
    // (500 x 15 s). newVolumePath gets the new volume's path text once the
    // provider accepted the call (0 or 4096), before the watch; a creation
    // that fails after that names the volume left behind in an error line
    // and keeps its path there (nothing is deleted). Size must begin (after
    // blanks) with an unsigned decimal number that fits 64 bits, else 5;
    // a pool or setting text that is no object path gives 1.
    int CreateStorageVolume(OmCimConnection& conn, std::vector<std::string>& args, std::string& newVolumePath);
    // "delvol" [0 SystemName, 1 VolumeID]: ReturnToStoragePool, its job
    // watched (60 x 10 s); 650008 for a Name not found, 650006 (nothing
    // sent) for a volume with a masking view.
    int DeleteVol(OmCimConnection& conn, std::vector<std::string>& args);
    // "detachvol" [0 SystemName, 1 SrcVolumeID, 2 RepVolumeID]: ModifySync
    // with [system, "2", source, replica], waiting for its job.
    int DetachVol(OmCimConnection& conn, std::vector<std::string>& args);
    // "modsync" [0 SystemName, 1 OpType, 2 SrcVol, 3 RepVol, 4 "Restore"]:
    // ModifySynchronization on the pair's synchronization path (650015 when
    // the system's service, a volume or the path is missing); IBM SVC Force
    // and Restore; on 3PAR a detach (2) resynchronizes first. A job is
    // watched (60 x 10 s, 3PAR n3PARJobRetryCount x n3PARJobWaitSeconds)
    // unless noWait; a job that does not complete gives its state.
    int ModifySync(OmCimConnection& conn, std::vector<std::string>& args, bool noWait);
    // "atmodrep" [0 SystemName, 1 CopyType, 2 SrcVol, 3 RepVol]: makes the
    // existing replica volume the source's replica (AttachReplica on HP EVA
    // and IBM SVC, else AttachOrModifyReplica; IBM SVC rates, grain size and
    // copy type by the requested type), its job watched (1500 x 45 s).
    // 0 with syncPath = the pair's synchronization path; a job that does not
    // complete gives its state (650013 when the watch gives up) and leaves
    // syncPath as it was, as every other result does. A volume given by
    // Name must be the named system's and its Name equal to the text
    // (ignoring case): else 650015.
    int AttachModRep(OmCimConnection& conn, std::vector<std::string>& args, std::string& syncPath);
    // ModifySynchronization with the caller's parameters (InvokeMethod),
    // its job watched (60 x 1 s). Catches nothing.
    int ReSync(OmCimConnection& conn, const Pegasus::CIMObjectPath& service, const SmisInParams& in);

    // The volume a command argument names (ResolveInScope, kind Volume, in
    // the scope of the system of the service the command found for it); the
    // empty path when no volume of that system has that Name, or when a path
    // names a volume of another system (a line naming the argument and the
    // system). notPathLine (normal level, one %s: the text) is written when
    // the text is taken as a Name. Lookup failures reach the caller.
    Pegasus::CIMObjectPath ResolveVolume(OmCimConnection& conn, const Pegasus::CIMObjectPath& service,
                                         const std::string& systemName, const std::string& text, const char* tag,
                                         const char* notPathLine);

    // ---- replica creation --------------------------------------------------
    //
    // "create" vector: [0 SystemName, 1 NewElementName, 2 CopyType(2-5),
    // 3 SourceVolume (path text or Name), 4 TargetSettingId, 5 TargetPoolId
    // (pool ElementName)]; an entry holding "null" (or missing) is absent.
    // CreateReplica vector: [0 service path, 1 element name, 2 copy type,
    // 3 source path, 4 setting path or "null", 5 pool path or "null"].

    // The system's CIM_StorageConfigurationService into service; false
    // (usage or "not found" line) when the vector is short or there is none.
    // Lookup failures reach the caller.
    bool ValidateCreateReplica(OmCimConnection& conn, const std::vector<std::string>& args,
                               Pegasus::CIMObjectPath& service);
    // Appends the six entries of the CreateReplica vector to out; false with
    // out untouched on every failure. Outside IBM SVC and 3PAR a named pool
    // is one of the named system: a pool whose ElementName equals the name
    // wins, one whose name contains it only when none does.
    bool PrepareCreateReplica(OmCimConnection& conn, const std::vector<std::string>& args,
                              std::vector<std::string>& out);
    // CreateReplica on the service: 0 created (a started job seen
    // completed), 1 the job ended otherwise or did not end within its
    // watch (60 x 10 s) or an exception, 5 a vector shorter than four,
    // 650015 a source, setting or pool that is not the service's system's
    // (ResolveInScope; nothing sent), else the method's value. target gets the new element's path text once the
    // method answered 0 or 4096. HP EVA chooses the new replica's
    // allocation policy when no setting is given.
    int CreateReplica(OmCimConnection& conn, const std::vector<std::string>& args, std::string& target);
    // "chkcopysup" [0 SystemName, 1 CopyType]: 0 when a replication
    // capability of the named system's replication services
    // (CIM_HostedService, CIM_ElementCapabilities) offers the copy type, 1
    // not offered or failed, 650009 too few arguments, 650015 no such system.
    int IsCopyTypeSupported(OmCimConnection& conn, const std::vector<std::string>& args);

    // ---- mapping: exposing, hiding, mapped state (SmisMapping.cpp) ----------

    // "lunmap" [0 SystemName, 1 LunNameList, 2 InitiatorPortList,
    // 3 DevNumList, 4 DevAccList, 5 TargetPortList, 6 ViewCtlrList (view
    // DeviceIDs)]: ExposePaths with one view (a given one, else the host's
    // from the vendor's port lookup, else none and the provider makes one).
    // Eternus gets one further call per further distinct view; the first
    // failing further answer is the result. 4098: a refusal with no view.
    // A call answered with a job is watched (WatchMethodJob): 0 when it
    // completed, else the job's final state.
    int ExposePaths(OmCimConnection& conn, std::vector<std::string>& args);
    // [0 SystemName, 1 collection names, 2 volume Names, 3 DevAccList]:
    // ExposeLUsToStorageHardwareIDCollection; 650009 for fewer than four.
    int ExposeLUsToCollections(OmCimConnection& conn, std::vector<std::string>& args);
    // "unmaplun" [0 SystemName, 1 VolNameList, 2 InitiatorPortList,
    // 3 TargetPortList, 4 ViewCtlrList, 5 volume path]: HidePaths for each
    // distinct view of the volumes that serves the host's ports, one call
    // each. Without initiator ports 650009 (an unmap must name its host);
    // 650007 when no view serves them; when the vendor has no port lookup
    // but the volume has views, one call with the host's ports and no view
    // (the provider finds the ports' views). Jobs as ExposePaths.
    int HidePaths(OmCimConnection& conn, std::vector<std::string>& args);
    // HidePaths for one known view, then HideLUsFromStorageHardwareIDCollection
    // when the provider refuses; 1 without a volume name.
    int Hide3PARPath(OmCimConnection& conn, Pegasus::CIMObjectPath& system, Pegasus::Array<Pegasus::String>& names,
                     Pegasus::CIMObjectPath& view);
    // "chklunmap" [0 SystemName, 1 volume path or Name, 2 InitiatorPortList]:
    // 0 mapped to the ports (any host without ports), 650006 mapped to
    // another host, 650007 not mapped, 650008 no such volume.
    int IsLunMapped(OmCimConnection& conn, std::vector<std::string>& args);

    // ---- ETERNUS target candidates (SmisEternusCandidates.cpp) ----------------
    //
    // The volume label marks volumes set aside for the engine: a prefix of
    // their ElementName, at most 10 characters.
    //
    // The candidate lists: [0 SystemName, 1 source volume (path text or Name),
    // 2 CopyType (4 or 8 snapshot, 5 clone, other: every kind), 3 exclusion
    // text (UIDs already recorded as targets; any separator)]. Walks the
    // volumes of the named system (SystemName key contains entry 0) once and
    // appends each free volume of the source's size and a kind that fits the
    // copy type, in enumeration order, to one of six lists: SDV (Purpose
    // "+0x03"), standard ("+0x00"), TPV ("+0x06"), each labelled (ElementName
    // begins with the label, default "KvorbD_") or not. Never clears a list;
    // sets sourceIsTpv (never clears it) for a "+0x06" source without
    // "+0x00". 0 walked; 5 bad arguments or no such source; 650015 the source
    // lacks a property or a volume lacks Purpose; 1 the provider refused the
    // login during the search. Provider failures reach the caller.
    int getEligibleTargetLuns(OmCimConnection& conn, std::vector<std::string>& args,
                              std::vector<_EternusLun>& sdvLabelled, std::vector<_EternusLun>& sdv,
                              std::vector<_EternusLun>& standardLabelled, std::vector<_EternusLun>& standard,
                              std::vector<_EternusLun>& tpvLabelled, std::vector<_EternusLun>& tpv,
                              bool& sourceIsTpv);
    // [0 SystemName, 1 volume UID]: true when the volume of that system has
    // no synchronization relation (either end) and no masking view; false
    // otherwise, for fewer than two entries, for a system or volume not
    // found and on every failure.
    bool IsLunAvailable(OmCimConnection& conn, std::vector<std::string>& args);
    // The paired-target search, same vector as getEligibleTargetLuns (entry
    // 0 not read): the first target, in the source's relations' order, whose
    // relation fits the copy type and state, not excluded and labelled
    // (default "KvorbR_"), else the first such unlabelled one. targetName
    // and targetPath are written only with result 0; 1 none or a caught
    // failure (or a refused login); 5 bad arguments or no such source.
    int getEligibleTargetLunsMode2(OmCimConnection& conn, std::vector<std::string>& args, std::string& targetName,
                                   std::string& targetPath);
    // The volume label: the attached descriptor's
    // SMCONFIG_NAME_VOLUME_LABEL_PREFIX, replaced by the host setting
    // ETERNUS_USE_VOLUME_LABEL when present; defaultLabel (null: none) when
    // still empty; cut to its first 10 characters with a line. Lines go
    // under the tag.
    std::string ResolveEternusVolumeLabel(const char* tag, const char* defaultLabel);
    // ---- map-driven commands: synchronization aspects and the state their
    // settings define (SmisMapArgs.cpp the convention, SmisSyncPitImages.cpp,
    // SmisSettingsDefineState.cpp) -------------------------------------------
    //
    // Each takes the caller's connection, the argument map (never changed)
    // and the caller's output list, which the method invocation fills (the
    // "Job" reference among them). Without a "SystemName" (absent or empty)
    // and without a "ServicePath" where one is taken, nothing is sent: the
    // too-few result. Results: 0 done; the method's own value; 650015 the
    // service, a source, a group, an aspect, its settings association or a
    // target missing; 1 an exception.

    // An aspect of one volume ("SourceElement", a path or the volume's whole
    // Name on the system) or of one replication group ("SourceGroup",
    // "consistency"). 650009 fewer than 3 entries; 5 no "SyncType". A job an
    // EMC provider starts is watched (10 x 1 s; a job not completed gives its
    // state); another provider's job gives 4096 with "Job" in out.
    int CreateSynchronizationAspect(OmCimConnection& conn, SmisArgMap& args, Pegasus::Array<Pegasus::CIMParamValue>& out);
    // Aspects of a '|' list of volumes ("SourceElements", each resolved
    // first: an unknown one gives 650015 with nothing sent). A job is
    // watched 1 s apart, the larger of 10 and "WatchJobRetryAttempts" tries.
    int CreateListSynchronizationAspect(OmCimConnection& conn, SmisArgMap& args,
                                        Pegasus::Array<Pegasus::CIMParamValue>& out);
    // ModifySettingsDefineState on the aspect named "targetSyncData" of the
    // class the source's kind chooses (<prefix>_PiT, <prefix>_ConsistencyGroupPiT);
    // "targetElement" a path or a volume's whole Name on the system; for
    // operation 5 its <prefix>_PiTViewSynchronized association is sent. 5
    // fewer than 4 entries, no "Operation" or an aspect with two settings
    // associations; 650009 no "targetSyncData". A job is watched (60 x 10 s):
    // anything but completion gives 1.
    int ModifySettingDefineState(OmCimConnection& conn, SmisArgMap& args, Pegasus::Array<Pegasus::CIMParamValue>& out);
    // ModifyListSettingsDefineState on the aspects of the '|' list
    // "targetSyncData", the target volumes of "targetElement" (resolved
    // after every aspect was found), "ElementNames"; EMC providers get
    // EMCSynchronousAction true. Results as ModifySettingDefineState (5
    // fewer than 3 entries).
    int ModifyListSettingsDefineState(OmCimConnection& conn, SmisArgMap& args,
                                      Pegasus::Array<Pegasus::CIMParamValue>& out);

    // The convention's frame: the size check, the system-or-service check,
    // then body() under the three handlers, inside Command().
    template <class Body>
    int RunMapCommand(OmCimConnection& conn, const SmisMapCommand& row, const SmisMapArgs& args, Body&& body);
    // The replication service: "ServicePath" when the row takes it and it is
    // given (parsed, unchecked), else the first SNIA_ReplicationService whose
    // SystemName key contains "SystemName"; false after the row's line.
    bool FindMapService(OmCimConnection& conn, const SmisMapCommand& row, const SmisMapArgs& args,
                        Pegasus::CIMObjectPath& service);
    // The system that scopes volume lookups: "SystemName", or the service's
    // SystemName key when that is empty.
    std::string MapScopeSystem(const SmisMapArgs& args, const Pegasus::CIMObjectPath& service);
    // Invokes the row's method on the service straight on the client, the
    // caller's list receiving the output; the return value (GetRetVal).
    Pegasus::Uint32 InvokeMapMethod(OmCimConnection& conn, const SmisMapCommand& row,
                                    const Pegasus::CIMObjectPath& service, const SmisInParams& in,
                                    Pegasus::Array<Pegasus::CIMParamValue>& out);
    // How a started job is met: not watched (4096 is the result), or watched
    // tries x seconds with the final state or failResult for anything but 7.
    struct MapJobWatch {
        bool watch;
        int tries;
        int seconds;
        int failResult;  // 0: the final state itself
    };
    // The result of the invocation: 4096 as the watch says, 0 with the
    // row's zero line, anything else a failure line and the value.
    // A watched job that vanished counts as completed only when the
    // outcome is there: the given read-back, else every object the answer
    // names by reference (the job aside; none named: nothing to read, no
    // success).
    int FinishMapMethod(OmCimConnection& conn, const SmisMapCommand& row, Pegasus::Uint32 retVal,
                        Pegasus::Array<Pegasus::CIMParamValue>& out, const MapJobWatch& watch,
                        const JobOutcome& outcome = JobOutcome());
    // The CIM_SettingsDefineState associations of an aspect (the
    // connection's reference question).
    Pegasus::Array<Pegasus::CIMObjectPath> SettingsStatesOf(OmCimConnection& conn, const Pegasus::CIMObjectPath& aspect);

    // ---- element replicas (SmisElementReplica.cpp) -----------------------------

    // "rcreate" [0 SystemName, 1 NewElementName, 2 CopyType, 3 SourceVolume,
    // ...]: the system's FUJITSU_ReplicationService into service; false with
    // the usage (fewer than four) or "not found" line. Lookup failures reach
    // the caller.
    bool ValidateCreateElementReplica(OmCimConnection& conn, std::vector<std::string>& args,
                                      Pegasus::CIMObjectPath& service);
    // CreateElementReplica on the replication service: [0 service path
    // (text that is no path: the system's CIM_ReplicationService), 1 element
    // name ("" null), 2 copy type (Eternus: 4, 5, 8 become SyncType 7, 6,
    // 32768, others 5), 3 source (path or Name of a volume of the service's
    // system, whole and ignoring case), 4 target path ("" none), 5 system
    // name, 6 target pool path (LSI family SyncType 7 only)]. 0 created (a
    // started job seen completed, 60 x 10 s), 1 the job ended otherwise or
    // did not end within the watch, or an exception; 5 empty vector or
    // untranslatable copy type; 650015 no service or source; else the
    // method's value. result gets the new element's path text once the
    // method answered 0 or 4096; on the LSI family a job that left it empty
    // is asked for its <prefix>_PiTView through <prefix>_AffectedJobElement.
    int CreateElementReplica(OmCimConnection& conn, std::vector<std::string>& args, std::string& result);

    // ---- list and replica synchronization (SmisListSync.cpp) -------------------

    // ModifyListSynchronization on the system's SNIA_ReplicationService (or
    // ServicePath) for the relations of every pair, in order; nothing is
    // sent unless every pair's volumes (path, or DeviceID on EMC / Name
    // elsewhere within the system, ignoring case) and relation are found
    // (650015). 650009 without SystemName or pairs. A job is watched (60 x
    // 10 s) unless noWait: state 7 gives 0, any other state (4 when the
    // watch gave up) is the result.
    int ModifyListSynchronization(OmCimConnection& conn, _ModListSyncParams& params, bool noWait);
    // "modsync" [0 SystemName, 1 Operation, 2 SrcVol, 3 RepVol, 4 WaitType,
    // 5 Force ("1" only)]: ModifyReplicaSynchronization on the pair's
    // relation; the LSI family's point-in-time views (and those of a
    // consistency group) are looked for when the relation is not one of
    // them; Eternus gets its own relation class. Results as the list form.
    int ModifyReplicaSynchronization(OmCimConnection& conn, std::vector<std::string>& args, bool noWait);

    // ---- synchronized sets (SmisSyncSets.cpp) -----------------------------------
    //
    // On the system's CIM_StorageConfigurationService; no job is watched
    // (4096 is the result). A set named by SetName is looked for among the
    // named system's sets only, by its whole ElementName ignoring case; none
    // there: 650015 and nothing is sent.

    int CreateSynchronizedSet(OmCimConnection& conn, CreateSynchronizedSet_PARAMS& params);
    int ModifySynchronizedSet(OmCimConnection& conn, ModifySynchronizedSet_PARAMS& params);
    int DeleteSynchronizedSet(OmCimConnection& conn, DeleteSynchronizedSet_PARAMS& params);

    // ---- ETERNUS target choice (SmisEternusTarget.cpp) ------------------------

    // [0 SystemName, 1 ElementName (also a new volume's name), 2 CopyType
    // (4 snapshot, 5 clone, 8 vendor copy), 3 SourceVolume (path text or a
    // Name of this system's volumes), 4 device group (pool ElementName),
    // 5 exclusion text (UIDs already recorded as targets), 6 "1" = the
    // group is forced]; positions 4 to 6 may be missing. Chooses the target
    // of an element replica: a volume paired with the source ("4"), else a
    // candidate under the volume label or, when the administrator enabled
    // volume selection, any free volume of the source's size and kind on
    // the array, preferring the group's ("0"), else for a clone a new
    // volume like the source in the group ("3"). On success appends seven
    // entries: service path, ElementName, CopyType, source path, target
    // UID, target path, selection code; false with out untouched otherwise.
    bool PrepareCreateElementReplica(OmCimConnection& conn, const std::vector<std::string>& args,
                                     std::vector<std::string>& out);
    // [0 SystemName (unused), 1 device group path text]: appends to uids the
    // UID of each candidate whose path text the Dependent of an allocation
    // holds, for each allocation (in array order) whose Antecedent holds
    // the group's text; duplicates are kept. 650009 for fewer than two.
    int filterLunsByDG(OmCimConnection& conn, const std::vector<std::string>& filterArgs,
                       Pegasus::Array<Pegasus::CIMInstance>& allocations, const std::vector<_EternusLun>& luns,
                       std::vector<std::string>& uids);
    // One normal-level line "title (a, b, )"; nothing for an empty list.
    void printListofLuns(std::string title, const std::vector<std::string>& luns);
    void printListofLuns(std::string title, const std::vector<_EternusLun>& luns);

    // ---- conventions shared by the commands ---------------------------------

    // True when the text holds "null" anywhere (case-sensitive).
    static bool IsNullArg(const std::string& text);
    // True when the vector ends before pos or its text holds "null".
    static bool IsAbsentArg(const std::vector<std::string>& args, std::size_t pos);

    // Writes the lines at error level under the tag; 650009.
    int Usage(const char* tag, std::initializer_list<std::string> lines);

    // The frame of a command (see above): body() gives the command's result.
    template <class Body>
    int Command(OmCimConnection& conn, const char* tag, Body&& body);
    // Whether a result means "the provider has nothing there".
    static bool IsNothingThereResult(int result);
    // For the commands answering true for success (a plan, a check): true,
    // with an error line naming the cause, when a question failed since the
    // outermost frame began (their answer is then none).
    bool FailedQuestion(OmCimConnection& conn, const char* tag);
    // The end of Command: when a question of the command failed (no
    // answer, a refused login, a CIM error on a question; the flag raised
    // during the command), a success or a "nothing there" result read from
    // it becomes 1, with an error line and the cause's code and text handed
    // to the descriptor; any other result stays.
    int FailedQuestionResult(OmCimConnection& conn, const char* tag, int result);

    // Invokes the method on the service in the connection's namespace
    // (OmCimConnection::SendMethod, no retry: a failure is kept there), reads
    // its return value and writes retValFormat, when given, at error level
    // with (label, value, value, out count).
    // serialise: hold m_Lock() around the call when the vendor is 8, 9 or 13.
    SmisMethodAnswer InvokeMethod(OmCimConnection& conn, const Pegasus::CIMObjectPath& service, const char* method,
                                  const SmisInParams& in, const char* tag, const char* label,
                                  const char* retValFormat, bool serialise = false);
    static bool IsSerialisedVendor(int vendor);
    // The one way a method's answer 4096 (a job started) is met: the job the
    // answer names ("Job") is watched (tries x seconds; a job that vanished
    // is read back with outcome, WatchJob). OM_SMIS_RC_OK when the job
    // completed. Otherwise the failure is named (an error line and
    // JobFailure(): the method, its object, the job and how it ended) and
    // the result is the job's final state (8, 9, 10; 650013 when the watch gave
    // up), or 1 when the answer names no job (its outcome is unknown, the
    // connection's cause with code 3: nothing is asked about it).
    // startedLine: write "<method>: Job started" first (a caller that wrote
    // it already passes false).
    int WatchMethodJob(OmCimConnection& conn, const char* tag, const char* method, const Pegasus::CIMObjectPath& object,
                       const Pegasus::Array<Pegasus::CIMParamValue>& out, int tries, int seconds, const char* what,
                       const JobOutcome& outcome, bool startedLine = true);
    // Why the last method a command sent did not do its work, in one text
    // that the snapshot operations carry: the job WatchMethodJob watched
    // and how it ended (its state and the provider's words), a method's
    // plain answer (MethodAnswered), and what the provider made and left
    // (NameLeft); "" when it did (cleared by each watch and by each
    // command's frame).
    const std::string& JobFailure() const { return m_JobFailure; }
    // Whether a creation of a named volume (InvokeCreation) or hardware-ID
    // collection first reads what the system shows of that name and makes
    // none when it shows one (JudgeNamesakes). Off by default: the snapshot
    // operations make each generation's target under the snapshot's name,
    // the earlier generations still there; the command words, each one
    // creation an operator names, turn it on.
    void ReadNamesakesBeforeCreation(bool on) { m_ReadNamesakes = on; }
    // Whether a creation of a named volume is recorded (the host keeping it
    // while its outcome is unknown, see SmisCreationRecord): its namesakes
    // are read before it is sent, and with the record of an earlier run of
    // the same creation, a volume of that name not shown before is that
    // run's: named, nothing sent (the record resolved and dropped). A read
    // that fails sends nothing and keeps the record. earlier: the record
    // the host kept.
    void RecordCreations(bool on, SmisCreationRecord earlier = {}) {
        m_RecordCreations = on;
        m_CreationRecord = std::move(earlier);
        m_CreationRecordSent = false;
    }
    // What keeps a creation's record where the host keeps it, called with
    // the record set (CreationRecord()) just before the creation is sent; a
    // creation whose record it could not keep (false) is not sent: a process
    // that dies meanwhile leaves the record to the next run, which finds what
    // the provider made under it. None: the record is kept after the run.
    void KeepCreationRecordsWith(std::function<bool()> keeper) { m_CreationKeeper = std::move(keeper); }
    // The record after the run: a creation sent leaves its own (sent true;
    // the host keeps it unless the creation succeeded); one resolved is
    // dropped (empty); an unread one is kept as it was.
    const SmisCreationRecord& CreationRecord() const { return m_CreationRecord; }
    bool CreationRecordSent() const { return m_CreationRecordSent; }
    // Whether a restore ("modsync" operation 5) is recorded (see
    // SmisRestoreRecord): each one sent replaces the record with its own,
    // one the provider refused puts the earlier back. earlier: the record
    // the host kept.
    void RecordRestores(bool on, SmisRestoreRecord earlier = {}) {
        m_RecordRestores = on;
        m_RestoreRecord = std::move(earlier);
    }
    // The record after the run (the host keeps it).
    const SmisRestoreRecord& RestoreRecord() const { return m_RestoreRecord; }
    // A method answered retVal (neither 0 nor 4096) with no job: its answer
    // named in JobFailure() ("<method> on <object> answered <n>").
    void MethodAnswered(const char* method, const Pegasus::CIMObjectPath& object, Pegasus::Uint32 retVal);
    // What the provider made and left on the array, named in JobFailure().
    void NameLeft(const std::string& left);
    // A creation's answer naming, as the volume it made, one the provider
    // showed before the request (read with the namesakes, InvokeCreation):
    // no new volume; traced at error level and named in JobFailure() (that
    // volume is left as it is). True when refused. A creation whose
    // volumes were not read before is not judged here.
    bool EarlierVolumeRefused(const char* tag, const char* method, const std::string& answered);
    // A method's answer neither 0 nor 4096: the error line "<label>: Method
    // failed, retVal = ...", its answer named (MethodAnswered, on object),
    // the vendor's words (ReportVendorError) and its out-parameters at
    // error level; the answer is the result.
    int MethodRefused(const char* tag, const char* label, const char* method, const Pegasus::CIMObjectPath& object,
                      int vendor, SmisMethodAnswer& answer);
    // The read-back of a mapping change: every volume the texts name (paths,
    // or the system's volumes of those Names) is presented through the view
    // (present), or no longer is (present false). A text naming no volume
    // cannot show the outcome (OutcomeUnknown naming the method). Only the
    // view itself counts (a view of another system with the same DeviceID
    // is another view). The membership is read when the read-back is made,
    // before the change is sent: volumes already as the change leaves them
    // prove nothing (OutcomeUnknown naming the method, the view and them).
    // Each volume is proven on its own (JudgeEachObject): one named and not
    // found leaves the outcome unknown.
    // Whether every volume the texts name (paths, or the system's volumes of
    // those Names) is presented through the view (All), none is (None),
    // some are (Mixed), or the texts name no volume (NoVolumes). Only the
    // view itself counts. A failed read is thrown on.
    enum class ViewMembership { All, None, Mixed, NoVolumes };
    // Each volume the texts name, in the view (Made) or not (Absent); a
    // text naming no volume is one not read (Unread).
    std::vector<Shown> VolumesShownInView(OmCimConnection& conn, const Pegasus::CIMObjectPath& system,
                                          const Pegasus::Array<Pegasus::String>& volumes,
                                          const Pegasus::CIMObjectPath& view);
    // All only when every volume named is in the view, None only when every
    // one is out of it; NoVolumes when none was found.
    static ViewMembership MembershipOf(const std::vector<Shown>& each);
    ViewMembership VolumesInView(OmCimConnection& conn, const Pegasus::CIMObjectPath& system,
                                 const Pegasus::Array<Pegasus::String>& volumes, const Pegasus::CIMObjectPath& view);
    JobOutcome ViewMembershipOutcome(OmCimConnection& conn, const Pegasus::CIMObjectPath& system,
                                     const Pegasus::Array<Pegasus::String>& volumes, const Pegasus::CIMObjectPath& view,
                                     bool present, const char* method);
    // InvokeMethod of a method that makes a volume named elementName. First
    // the volumes of the service's system (or of systemName) of that
    // ElementName are read (JudgeNamesakes): one shown, or none readable,
    // and nothing is sent (refused, JobFailure() naming them or the failed
    // read, an error line). makesVolume false: the method makes no volume of
    // that name (a replica onto a given target), nothing is read first. When
    // its answer is lost (the provider may have made it), the volumes of
    // that ElementName are looked up and named in the connection's cause
    // (NameLostCreation); nothing is deleted.
    SmisMethodAnswer InvokeCreation(OmCimConnection& conn, const Pegasus::CIMObjectPath& service, const char* method,
                                    const SmisInParams& in, const char* tag, const char* label,
                                    const char* retValFormat, bool serialise, const std::string& systemName,
                                    const std::string& elementName, bool makesVolume = true);
    // The verdict of JudgeNamesakes on what the system shows of the name
    // (shown: those objects, read: whether they could be read) for the
    // creation of `what` by method; a refusal is traced at error level and
    // named in JobFailure(). True: send.
    bool NamesakesAllowCreation(const char* tag, const char* method, const std::string& what,
                                const std::string& elementName, bool read,
                                const Pegasus::Array<Pegasus::CIMObjectPath>& shown);
    // A relation word's source named as its own replica (both resolved to
    // the provider's objects): traced at error level and named in
    // JobFailure(), nothing is sent. True when refused.
    bool OwnReplicaRefused(const char* tag, const char* method, const Pegasus::CIMObjectPath& source,
                           const Pegasus::CIMObjectPath& replica);
    void NameLostCreation(OmCimConnection& conn, const char* tag, const Pegasus::CIMObjectPath& service,
                          const std::string& systemName, const std::string& elementName);
    // As VolumesNamed, but a failed read stays the connection's cause
    // (read false; a refused login answers no volumes). all (when given)
    // gets every volume the provider showed in that read.
    Pegasus::Array<Pegasus::CIMObjectPath> VolumesNamedStrict(OmCimConnection& conn,
                                                              const Pegasus::CIMObjectPath& service,
                                                              const std::string& systemName,
                                                              const std::string& elementName, bool& read,
                                                              Pegasus::Array<Pegasus::CIMObjectPath>* all = nullptr);
    // The volumes of the service's system (or of systemName) whose
    // ElementName is elementName; read false when they could not be read
    // (that failure is not kept as the connection's cause). None for an
    // empty name.
    Pegasus::Array<Pegasus::CIMObjectPath> VolumesNamed(OmCimConnection& conn, const char* tag,
                                                        const Pegasus::CIMObjectPath& service,
                                                        const std::string& systemName, const std::string& elementName,
                                                        bool& read);
    // "path, path, ..."
    std::string PathsText(const Pegasus::Array<Pegasus::CIMObjectPath>& paths);
    // After CreateListSynchronizationAspect was refused: an error line naming
    // the aspects of the names given that the sources already show (an
    // earlier request's, holding the content of their making); nothing when
    // none is shown or the read fails.
    void NameAspectsShown(OmCimConnection& conn, const char* tag, const Pegasus::Array<Pegasus::CIMObjectPath>& sources,
                          const Pegasus::Array<Pegasus::String>& names);
    // The calls of a mapping change (label: ExposePaths or HidePaths) for
    // the host's further views (further[1...], one view per call; further[0]
    // took the first call), each job watched and read back (the volumes in
    // the view, or out of it: present). 0 when each was done; else the
    // first failure's result, and the failure (JobFailure, or the
    // connection's cause when a question failed) names the views the
    // volumes went through already.
    int EachFurtherView(OmCimConnection& conn, const char* tag, const char* label, const Pegasus::CIMObjectPath& service,
                        const SmisInParams& base, const Pegasus::Array<Pegasus::CIMObjectPath>& further,
                        const Pegasus::CIMObjectPath& system, const Pegasus::Array<Pegasus::String>& volumes,
                        bool present, const char* what);
    // After a creation job that did not complete: whether the volume the
    // provider named (made) is on the array, read (a failed read is not
    // kept as the cause): the line, and the text NameLeft takes ("is left
    // on the array", "the provider does not show ...: nothing is left", or
    // "may be left" when it could not be read).
    // jobEnded false: the job's end was not read, so a volume not shown may
    // still be made ("... now, but its job may still make it").
    std::string LeftAfterFailedJob(OmCimConnection& conn, const char* tag, const Pegasus::CIMObjectPath& made,
                                   const std::string& why, bool jobEnded = true);
    // A creation answered 4096 with a job and no TheElement: the job is
    // watched (a vanished one read back by the volumes of the name sent);
    // completed, the volume it made (tied to the job by
    // CIM_AffectedJobElement, else the one volume of the name sent) goes to
    // newVolumePath; otherwise the failure names the job's end and what the
    // provider shows left. OM_SMIS_RC_OK, or the watch's result (1 when the
    // job completed but no one volume is found).
    int WatchNamelessCreation(OmCimConnection& conn, const char* tag, const Pegasus::CIMObjectPath& service,
                              const Pegasus::CIMObjectPath& pool, const Pegasus::Array<Pegasus::CIMParamValue>& out,
                              const std::string& systemName, const std::string& elementName,
                              std::string& newVolumePath);

    // Runs body() under the three handlers; a caught failure is traced in
    // the form's wording and gives failResult.
    template <class Body>
    int RunGuardedCommand(const char* tag, const char* label, SmisCatchForm form, int failResult, Body&& body);

    // IBM SVC (vendor 10) and a value other than 0 and 4096: "Error: %s"
    // with GetErrorMessage(value, "default") at error level and the value
    // and text as the attached descriptor's error.
    void ReportVendorError(const char* tag, int vendor, Pegasus::Uint32 value);

    // The three handler lines.
    void TraceCommandCimException(const char* tag, const char* label, SmisCatchForm form, int line,
                                  const Pegasus::CIMException& e);
    void TraceCommandException(const char* tag, const char* label, SmisCatchForm form, int line,
                               const Pegasus::Exception& e);
    void TraceCommandUnknown(const char* tag, const char* label, SmisCatchForm form);

protected:
    // The warm-up request of a faulty environment (OM_PEGASUS_FAULT_RETRY)
    // before a volume is created: a read of the system's storage
    // configuration service, its answer ignored and its failure only a line.
    // A throw-away creation instead could leave a volume behind. The
    // failure's line goes under tag.
    void WarmUpStorageConfigurationService(OmCimConnection& conn, const std::string& systemName, const char* tag);

private:
    // The common tail of the two synchronization commands: the answer's
    // RetVal line, the job (watched unless noWait), the failure lines.
    // A job that vanished is read back: the relations changed by the
    // operation (SyncChangeOutcome).
    int SyncTail(OmCimConnection& conn, const char* tag, const char* label, int vendor, SmisMethodAnswer& answer,
                 bool noWait, const Pegasus::Array<Pegasus::CIMObjectPath>& relations, const JobOutcome& outcome);
    // The set named by the record (SetPath, else SetName among the system's
    // sets of the class); the empty path when none.
    Pegasus::CIMObjectPath FindSynchronizedSet(OmCimConnection& conn, const char* tag, const std::string& systemName,
                                               const std::string& setName, const std::string& setPath,
                                               const char* setClass);
    // The set (as FindSynchronizedSet) and the system's storage
    // configuration service: 0 with both, else 650015 after its line.
    int FindSetAndService(OmCimConnection& conn, const char* tag, const std::string& systemName,
                          const std::string& setName, const std::string& setPath, const char* setClass,
                          Pegasus::CIMObjectPath& set, Pegasus::CIMObjectPath& service);
    // The UID PrepareCreateElementReplica takes from the candidate lists
    // when volume selection is on, "" for none.
    std::string ChooseEternusCandidate(OmCimConnection& conn, const std::string& systemName,
                                       const std::string& groupName, bool groupForced, int copyType,
                                       const std::string& sourceText, bool sourceTpv,
                                       const std::vector<_EternusLun>& sdvL, const std::vector<_EternusLun>& sdvU,
                                       const std::vector<_EternusLun>& stdL, const std::vector<_EternusLun>& stdU,
                                       const std::vector<_EternusLun>& tpvL, const std::vector<_EternusLun>& tpvU);

    int PlanNewVolume(OmCimConnection& conn, const std::vector<std::string>& in, const std::string& sourceText,
                      std::vector<std::string>& out);

    // The HP EVA TargetSettingGoal of a replica of the source (none: null).
    Pegasus::CIMObjectPath HpEvaAllocationGoal(OmCimConnection& conn, const char* tag, int copyType,
                                               const std::string& sourceText, Pegasus::CIMObjectPath& source,
                                               bool& haveGoal);

    std::int16_t m_OpType;
    std::string m_JobFailure;  // see JobFailure()
    bool m_ReadNamesakes = false;  // see ReadNamesakesBeforeCreation
    bool m_RecordCreations = false;  // see RecordCreations
    SmisCreationRecord m_CreationRecord;
    bool m_CreationRecordSent = false;
    std::function<bool()> m_CreationKeeper;  // see KeepCreationRecordsWith
    // Every volume the provider showed before the last creation was sent
    // (InvokeCreation's read of the namesakes); unread: empty.
    Pegasus::Array<Pegasus::CIMObjectPath> m_VolumesBefore;
    bool m_RecordRestores = false;  // see RecordRestores
    SmisRestoreRecord m_RestoreRecord;
};

// A number read from the start of the text by formatted extraction (leading
// blanks skipped, reading stops where the number does); 0 when the text does
// not begin with one.
template <class T>
T str2num(const std::string& text) {
    std::istringstream in(text);
    T value = 0;
    if (!(in >> value)) return 0;
    return value;
}

// ---------------------------------------------------------------------------

template <class Body>
int SmisAction::Command(OmCimConnection& conn, const char* tag, Body&& body) {
    // Restores the caller's flag, ORed with what this command raised, on
    // every way out.
    OmCimConnection::Frame frame(conn);
    m_JobFailure.clear();
    const int result = body();
    return FailedQuestionResult(conn, tag, result);
}


template <class Body>
int SmisAction::RunGuardedCommand(const char* tag, const char* label, SmisCatchForm form, int failResult,
                                  Body&& body) {
    try {
        return body();
    } catch (const Pegasus::CIMException& e) {
        TraceCommandCimException(tag, label, form, __LINE__, e);
    } catch (const Pegasus::Exception& e) {
        TraceCommandException(tag, label, form, __LINE__, e);
    } catch (...) {
        TraceCommandUnknown(tag, label, form);
    }
    return failResult;
}

template <class Body>
int SmisAction::RunMapCommand(OmCimConnection& conn, const SmisMapCommand& row, const SmisMapArgs& args,
                              Body&& body) {
    return Command(conn, row.tag, [&]() -> int {
        if (args.Size() < row.minEntries) {
            DEBUG_TRACE(row.tag, row.tooFewLine, row.method);
            return row.tooFewResult;
        }
        // Without a system (or a service path) the lookup would take the
        // provider's first service, that is, any array.
        const bool servicePath = row.servicePath && args.Given("ServicePath") && !args.Text("ServicePath").empty();
        if (args.Text("SystemName").empty() && !servicePath) {
            DEBUG_TRACE(row.tag, "%s: Validation Failed: no SystemName%s given", row.method,
                        row.servicePath ? " and no ServicePath" : "");
            return row.tooFewResult;
        }
        return RunGuardedCommand(row.tag, row.method, SmisCatchForm::PlainLabelledUnknown, OM_SMIS_RC_FAILED,
                                 [&]() -> int { return body(); });
    });
}
