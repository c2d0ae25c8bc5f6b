// The command object of the generic SMI-S engine.
//
// Every public command of SmisAction takes an open OmCimConnection and a
// positional argument vector (position 0 the storage system's name) or typed
// arguments, resolves the system's service on the provider, invokes one
// extrinsic method (or a short fixed sequence) straight on the connection's
// client and answers an int: 0 success, 1 an exception ended it, 4096 a job
// the command does not watch, 650009 too few arguments, 650015 a needed CIM
// object is missing, any other value the method's own answer.
//
// The shared conventions live here, so that each command is its own steps
// only:
//   Command()        the frame of every command: the connection's error flag
//                    is saved and cleared first and ORed back last; when the
//                    provider refused the login during the command (HTTP 401,
//                    which makes the connection's queries answer nothing and
//                    raise the flag), a "nothing there" result (650006,
//                    650007, 650008, 650015) becomes 1 with an error line.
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

#include <cim/Pegasus.h>

#include <cstdint>
#include <initializer_list>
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
    // The first IBM SVC storage volume setting whose InstanceID ends in
    // ":Standard" (any case): true with its path in goal; false otherwise.
    bool CheckAndGetTargetGoal(OmCimConnection& conn, Pegasus::CIMObjectPath& goal);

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
    // setting: false when found, true when not.
    bool Get3PARStorageSettings(OmCimConnection& conn, Pegasus::CIMObjectPath& setting, const char* poolName,
                                bool thin);

    // The IBM SVC step of a new volume's "createvol" list (out holds its five
    // common entries, entry 4 "null"): appends the volume type (the asked
    // type, or its space-efficient counterpart by the source and the
    // settings; "null" when in has no fourth entry), the IO group path and the preferred node
    // path ("null" each when none is chosen); for a type "5" left as asked,
    // puts the "Standard" goal's path into entry 4 (and goal). False when the
    // source's GroupName/PreferredNode cannot be read, or firmware 7.7 and
    // later (or an unreadable version) has no Standard goal.
    bool AppendIBMSVCVolumeEntries(OmCimConnection& conn, const std::vector<std::string>& in,
                                   Pegasus::CIMObjectPath& source, bool sourceSpaceEfficient,
                                   std::vector<std::string>& out, Pegasus::CIMObjectPath& goal);
    // The LSI-family step: appends the path of the controller that owns the
    // source (its volume setting's PreferredManager), or "null".
    void AppendLsiPreferredController(OmCimConnection& conn, int vendor, const std::string& sourceText,
                                      std::vector<std::string>& out);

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
    // complete gives its state (4 when the watch gives up) and leaves
    // syncPath as it was, as every other result does. A volume given by
    // Name must be the named system's and its Name equal to the text
    // (ignoring case): else 650015.
    int AttachModRep(OmCimConnection& conn, std::vector<std::string>& args, std::string& syncPath);
    // ModifySynchronization with the caller's parameters, its job watched
    // (60 x 1 s). Catches nothing.
    int ReSync(OmCimConnection& conn, const Pegasus::CIMNamespaceName& nameSpace, const Pegasus::CIMObjectPath& service,
               const Pegasus::Array<Pegasus::CIMParamValue>& in);

    // The volume a command argument names (see above); the empty path when
    // no volume of the service's system has that Name. The system is the
    // SystemName key of the service the command found for it (the argument
    // when the key is empty), so that a short or empty system argument never
    // reaches another array's volumes. notPathLine (normal level, one %s: the
    // text) is written when the text is taken as a Name. Parse failures
    // other than "malformed" and lookup failures reach the caller.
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
    // watch (60 x 10 s) or an exception, 5 a vector shorter than four, else
    // the method's value. target gets the new element's path text once the
    // method answered 0 or 4096. HP EVA chooses the new replica's
    // allocation policy when no setting is given.
    int CreateReplica(OmCimConnection& conn, const std::vector<std::string>& args, std::string& target);
    // "chkcopysup" [0 SystemName, 1 CopyType]: 0 when a replication
    // capability of the namespace offers the copy type, 1 not offered or
    // failed, 650009 too few arguments, 650015 no such system.
    int IsCopyTypeSupported(OmCimConnection& conn, const std::vector<std::string>& args);

    // ---- mapping: exposing, hiding, mapped state (SmisMapping.cpp) ----------

    // "lunmap" [0 SystemName, 1 LunNameList, 2 InitiatorPortList,
    // 3 DevNumList, 4 DevAccList, 5 TargetPortList, 6 ViewCtlrList (view
    // DeviceIDs)]: ExposePaths with one view (a given one, else the host's
    // from the vendor's port lookup, else none and the provider makes one).
    // Eternus gets one further call per further distinct view; the first
    // failing further answer is the result. 4098: a refusal with no view.
    int ExposePaths(OmCimConnection& conn, std::vector<std::string>& args);
    // [0 SystemName, 1 collection names, 2 volume Names, 3 DevAccList]:
    // ExposeLUsToStorageHardwareIDCollection; 650009 for fewer than four.
    int ExposeLUsToCollections(OmCimConnection& conn, std::vector<std::string>& args);
    // "unmaplun" [0 SystemName, 1 VolNameList, 2 InitiatorPortList,
    // 3 TargetPortList, 4 ViewCtlrList, 5 volume path]: HidePaths for each
    // distinct view of the volumes that serves the host's ports, one call
    // each. Without initiator ports 650009 (an unmap must name its host);
    // 650007 when no view serves them; 1 when the vendor has no port lookup
    // but the volume has views (its mapping to this host cannot be told).
    int HidePaths(OmCimConnection& conn, std::vector<std::string>& args);
    // HidePaths for one known view, then HideLUsFromStorageHardwareIDCollection
    // when the provider refuses; 1 without a volume name.
    int Hide3PARPath(OmCimConnection& conn, Pegasus::CIMObjectPath& system, Pegasus::Array<Pegasus::String>& names,
                     Pegasus::CIMObjectPath& view);
    // "chklunmap" [0 SystemName, 1 volume path or Name, 2 InitiatorPortList]:
    // 0 mapped to the ports (any host without ports), 650006 mapped to
    // another host, 650007 not mapped, 650008 no such volume.
    int IsLunMapped(OmCimConnection& conn, std::vector<std::string>& args);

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

    // Invokes the method on the service in the connection's namespace
    // (straight on the client, no retry), reads its return value and writes
    // retValFormat at error level with (label, value, value, out count).
    // serialise: hold m_Lock() around the call when the vendor is 8, 9 or 13.
    SmisMethodAnswer InvokeMethod(OmCimConnection& conn, const Pegasus::CIMObjectPath& service, const char* method,
                                  const SmisInParams& in, const char* tag, const char* label,
                                  const char* retValFormat, bool serialise = false);
    static bool IsSerialisedVendor(int vendor);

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

private:
    int PlanNewVolume(OmCimConnection& conn, const std::vector<std::string>& in, const std::string& sourceText,
                      std::vector<std::string>& out);

    // The HP EVA TargetSettingGoal of a replica of the source (none: null).
    Pegasus::CIMObjectPath HpEvaAllocationGoal(OmCimConnection& conn, const char* tag, int copyType,
                                               const std::string& sourceText, Pegasus::CIMObjectPath& source,
                                               bool& haveGoal);

    std::int16_t m_OpType;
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
    struct FlagFrame {
        OmCimConnection& conn;
        bool saved;
        ~FlagFrame() { conn.SetErrorFlag(saved || conn.GetErrorFlag()); }
    } frame{conn, conn.GetErrorFlag()};
    conn.SetErrorFlag(false);
    int result = body();
    if (conn.GetErrorFlag() && IsNothingThereResult(result)) {
        DEBUG_TRACE(tag, "The provider refused the login (HTTP 401): result %d is a failure", result);
        result = OM_SMIS_RC_FAILED;
    }
    return result;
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
