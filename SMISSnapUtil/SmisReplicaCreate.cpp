// The replica creation commands of SmisAction: "create" (checked,
// resolved into object paths, then CreateReplica on the storage
// configuration service with its job watched) and "chkcopysup" (whether a
// replication capability offers a copy type).
#include "OmSmisConfig.h"
#include "SmisAction.h"

#include <host/SnapInfo.h>

using namespace Pegasus;

namespace {

const char kStorageConfigService[] = "CIM_StorageConfigurationService";
const char kCreateReplicaMethod[] = "CreateReplica";
const char kStoragePool[] = "CIM_StoragePool";
const char kStorageSetting[] = "CIM_StorageSetting";
const char kElementSettingData[] = "CIM_ElementSettingData";
const char kReplicationCapabilities[] = "CIM_StorageReplicationCapabilities";

// Copy type of each SupportedSynchronizationType value; 10 and above: none.
constexpr int kCopyTypeOfSyncType[10] = {0, 0, 2, 2, 3, 3, 4, 4, 5, 6};


}  // namespace

// Checks only the number of arguments and the system name. On success `service` holds the storage
// configuration service that PrepareCreateReplica starts from; the source volume, setting and pool
// arguments are resolved there. Arguments five and six are optional, so four are enough to pass.
bool SmisAction::ValidateCreateReplica(OmCimConnection& conn, const std::vector<std::string>& args,
                                       CIMObjectPath& service) {
    static const char kTag[] = "SMIS::ValidateCreateReplica";
    if (args.size() < 4) {
        DEBUG_TRACE(kTag, "create: insufficient params specified");
        DEBUG_TRACE(kTag, "\tneed: systemName NewElementName CopyType(2-5) SourceVolume [TargetSettingId] [TargetPoolId]");
        return false;
    }
    if (!ValidateSystemName(conn, args[0], kStorageConfigService, service)) {
        DEBUG_TRACE(kTag, "Class %s for system %s not found", kStorageConfigService, args[0].c_str());
        return false;
    }
    return true;
}

// Turns what the user typed into the argument list that CreateReplica reads by position. Entries
// are appended only after every lookup has succeeded, so a failed lookup leaves `out` untouched.
// The check for a failed question comes after that, so `out` may be filled although the result is
// false: callers must go by the return value.
bool SmisAction::PrepareCreateReplica(OmCimConnection& conn, const std::vector<std::string>& args,
                                      std::vector<std::string>& out) {
    static const char kTag[] = "SMIS::PrepareCreateReplica";
    OmCimConnection::Frame questions(conn);
    // The lambda answers 1 for a complete plan and 0 for none, and the method's last line accepts
    // only 1. These are not the OM_SMIS_RC codes that the other commands hand to the same guard.
    const int ok = RunGuardedCommand(kTag, "PrepareCreateReplica", SmisCatchForm::Plain, 0, [&]() -> int {
        CIMObjectPath service;
        if (!ValidateCreateReplica(conn, args, service)) return 0;
        const int vendor = OMProviderVendor::GetVendorId(service);
        const OmSystemScope scope = ScopeOfService(conn, service, args[0]);

        // Source volume: a path of the system, or the system's volume of that Name.
        CIMObjectPath source = ResolveVolume(conn, service, args[0], args[3], kTag,
                                             "Supplied source volume is not a object path, assuming UUID(Name)");
        // An empty class name is how the lookups here report that nothing was found, so each
        // resolved path is tested this way before its text is used.
        if (source.getClassName().getString().empty()) {
            DEBUG_TRACE(kTag, " LUN UUID %s not found", args[3].c_str());
            return 0;
        }
        const std::string sourceText = GetObjectPathString(source);
        DEBUG_TRACE_NORMAL(kTag, "SrcVol: %s", sourceText.c_str());

        // The word "null" holds the place of an optional entry that was not given. Leaving the
        // entry out instead would move the pool into the setting's position, and CreateReplica
        // would resolve it as a setting.
        std::string settingText = "null";
        // A setting counts as not given when the argument is missing, empty or a null word. One
        // that is given but can't be found ends the preparation, rather than falling back to no
        // setting.
        if (args.size() > 4 && !args[4].empty() && !IsNullArg(args[4])) {
            // The system's setting of that InstanceID (or path).
            const CIMObjectPath setting = ResolveInScope(conn, scope, OmScopeKind::Setting, args[4], kTag, "Target setting");
            if (setting.getClassName().getString().empty()) {
                DEBUG_TRACE(kTag, "Class %s: InstanceID %s not found", kStorageSetting, args[4].c_str());
                return 0;
            }
            settingText = GetObjectPathString(setting);
            DEBUG_TRACE_NORMAL(kTag, "Target Setting: %s", settingText.c_str());
        }

        std::string poolText = "null";
        // A pool that the user names must exist in the system's scope, or the plan fails. Without
        // a name, the pool the source volume was allocated from is taken.
        if (args.size() > 5 && !args[5].empty() && !IsNullArg(args[5])) {
            const CIMObjectPath pool = ScopedPoolByName(conn, scope, args[5]);
            if (pool.getClassName().getString().empty()) {
                DEBUG_TRACE(kTag, "Class %s: name %s not found", kStoragePool, args[5].c_str());
                return 0;
            }
            poolText = GetObjectPathString(pool);
            DEBUG_TRACE_NORMAL(kTag, "Storage Pool: %s", poolText.c_str());
        } else {
            // This pool is a default, not a demand: when the association yields none, that is only
            // traced, poolText stays "null" and the plan goes on.
            CIMObjectPath pool =
                GetObjPathByAssnProp(conn, source, kStoragePool, "CIM_AllocatedFromStoragePool", "InstanceID", "");
            if (pool.getClassName().getString().empty())
                DEBUG_TRACE(kTag, "Pool %s: not found for Storage Volume %s", kStoragePool, sourceText.c_str());
            else
                poolText = GetObjectPathString(pool);
        }

        // Done after the lookups, which therefore used the service path as it was found. For these
        // vendors only the text handed on carries the connection's namespace.
        if (IsSerialisedVendor(vendor)) service.setNameSpace(CIMNamespaceName(String(conn.m_Cimom.GetNameSpace())));

        // The order is a contract with CreateReplica: service, element name, copy type, source,
        // setting, pool. For example, the arguments sys1, snap1, 5, vol1 become the service's
        // path, snap1, 5, the volume's path, "null" for the setting, and the source's pool or
        // "null". The entries are appended, so `out` has to be empty on entry for these positions
        // to hold.
        out.push_back(GetObjectPathString(service));
        out.push_back(args[1]);
        out.push_back(args[2]);
        out.push_back(sourceText);
        out.push_back(settingText);
        out.push_back(poolText);
        return 1;
    });
    // A plan or check read from a failed question is none.
    return ok == 1 && !FailedQuestion(conn, kTag);
}

// Builds the setting path that asks an HP EVA for a fully allocated or an on-demand snapshot.
// CreateReplica calls it only when no setting was given. The caller must look at haveGoal: while
// that is false the returned path is empty and the request is sent with a null goal.
CIMObjectPath SmisAction::HpEvaAllocationGoal(OmCimConnection& conn, const char* tag, int copyType,
                                              const std::string& sourceText, CIMObjectPath& source, bool& haveGoal) {
    haveGoal = false;
    std::string syncPath, earlier;
    GetSyncPathFromSourceBySyncType(conn, copyType, sourceText, syncPath, earlier);
    // Once the source has an earlier snapshot of this copy type, no goal is returned, whatever the
    // configuration says. The setting is looked up only to show it in the trace, so both outcomes
    // of that lookup end in the same return.
    if (!earlier.empty()) {
        CIMObjectPath earlierPath{String(earlier)};
        Array<CIMObjectPath> settings = conn.GetAssociatorNames(earlierPath, kElementSettingData, String(), String(), String());
        if (settings.size() > 0)
            DEBUG_TRACE_NORMAL(tag, "Already allocation policy fixed by previous snap setting: [%s]",
                               GetObjectPathString(settings[0]).c_str());
        else
            DEBUG_TRACE(tag, "Not able to obtain snap volume storage setting instance, proceeding default allocation scheme");
        return CIMObjectPath();
    }

    bool fullyAllocated = true;
    unsigned long policy = 0;
    // The configured number comes first and any value but 0 means fully allocated. The array
    // configuration is asked only when this number is not there.
    if (OmSmisConfig::GetNumber("HPEVA_SNAPSHOT_ALLOCATION_POLICY", policy)) {
        fullyAllocated = policy != 0;
    } else {
        static const char kOnDemand[] = "SMCONFIG_NAME_ENABLE_ONDEMAND_SNAPSHOT_ALLOCATION_POLICY";
        // Starts at 0, so that without snap info the choice falls to fully allocated.
        int onDemand = 0;
        if (GetSnapInfo() != nullptr) {
            GetSnapInfo()->getSnapConfigInt(kOnDemand, &onDemand);
            DEBUG_TRACE_NORMAL(tag, " Array Config [%s:%d]", kOnDemand, onDemand);
        }
        // This flag has the opposite sense to the policy number above: 0 gives fully allocated
        // here, while 0 gives on-demand there.
        fullyAllocated = onDemand == 0;
    }

    // The goal is derived from the source volume's own setting, so a source without one gets no
    // goal, and the replica is requested without it. When there are several settings, the first is
    // used.
    Array<CIMObjectPath> settings = conn.GetAssociatorNames(source, kElementSettingData, String(), String(), String());
    if (settings.size() == 0) {
        DEBUG_TRACE(tag, "Not able to obtain source volume storage setting instance");
        return CIMObjectPath();
    }
    CIMObjectPath setting = settings[0];
    DEBUG_TRACE_NORMAL(tag, "Source volume Setting: %s", GetObjectPathString(setting).c_str());
    if (fullyAllocated) DEBUG_TRACE_NORMAL(tag, "RegKey set for FULLY_ALLOCATED snapshot creation");
    // The policy word is joined directly to the source setting's InstanceID, with no separator: an
    // ID of "ABC" becomes "ABCFULLY_ALLOCATED" or "ABCON_DEMAND".
    const std::string instanceId = GetPropByObjPath(setting, "InstanceID") + (fullyAllocated ? "FULLY_ALLOCATED" : "ON_DEMAND");
    Array<CIMKeyBinding> keys;
    keys.append(CIMKeyBinding(CIMName("InstanceID"), String(instanceId), CIMKeyBinding::STRING));
    // The path is put together here and not looked up. It keeps the host and class of the source's
    // setting, takes the connection's namespace, and has the changed InstanceID as its only key.
    CIMObjectPath goal(setting.getHost(), CIMNamespaceName(String(conn.m_Cimom.GetNameSpace())), setting.getClassName(),
                       keys);
    DEBUG_TRACE_NORMAL(tag, "Changed setting: %s", GetObjectPathString(goal).c_str());
    haveGoal = true;
    return goal;
}

// Sends the list that PrepareCreateReplica made: args[0] is the path of the service, not a system
// name. Paths are resolved again within the service's system, so an entry that does not resolve
// there stops the command before the provider is asked to create anything. `target` receives the
// new volume's path, and may hold one even when the result is a failure, if a job had been
// started.
int SmisAction::CreateReplica(OmCimConnection& conn, const std::vector<std::string>& args, std::string& target) {
    static const char kTag[] = "SMIS::CreateReplica";
    return Command(conn, kTag, [&]() -> int {
        if (args.size() < 4) {
            DEBUG_TRACE(kTag, "%s: Validation Failed: Invalid Parameters", kCreateReplicaMethod);
            return OM_SMIS_RC_INVALID_PARAMETER;
        }
        return RunGuardedCommand(kTag, kCreateReplicaMethod, SmisCatchForm::PlainLabelledUnknown, OM_SMIS_RC_FAILED,
                                 [&]() -> int {
            const CIMObjectPath service = OwnServicePath(conn, CIMObjectPath{String(args[0])}, kTag, args[0]);
            if (service.getClassName().isNull()) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            const std::string& elementName = args[1];
            const int copyType = str2num<int>(args[2]);
            const int vendor = OMProviderVendor::GetVendorId(service);
            // Every entry is the service's system's: its source, goal and
            // pool, all resolved before anything is sent.
            const OmSystemScope scope = ScopeOfService(conn, service, std::string());
            CIMObjectPath source = ResolveInScope(conn, scope, OmScopeKind::Volume, args[3], kTag, "Source volume");
            if (source.getClassName().isNull()) return OM_SMIS_ERR_OBJECT_NOT_FOUND;

            CIMObjectPath goal;
            bool haveGoal = false;
            // A setting given by the caller is used for any vendor. The HP EVA rule applies only
            // without one, and only while HPEVA_NO_STORAGE_SETTING reads 0. In the remaining cases
            // haveGoal stays false.
            if (!IsAbsentArg(args, 4)) {
                goal = ResolveInScope(conn, scope, OmScopeKind::Setting, args[4], kTag, "Target setting goal");
                if (goal.getClassName().isNull()) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
                haveGoal = true;
            } else if (vendor == OM_VENDOR_HP_EVA && OmSmisConfig::GetNumber("HPEVA_NO_STORAGE_SETTING") == 0) {
                goal = HpEvaAllocationGoal(conn, kTag, copyType, args[3], source, haveGoal);
            }
            CIMObjectPath pool;
            // The pool is resolved even if the operation type later keeps it out of the request,
            // so a pool that can't be found fails the command either way.
            const bool havePool = !IsAbsentArg(args, 5);
            if (havePool) {
                pool = ResolveInScope(conn, scope, OmScopeKind::Pool, args[5], kTag, "Target pool");
                if (pool.getClassName().isNull()) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }

            DEBUG_TRACE_NORMAL(kTag, "CreateReplica Parameters");
            DEBUG_TRACE_NORMAL(kTag, "ElementName   - %s:", elementName.c_str());
            DEBUG_TRACE_NORMAL(kTag, "Copy Type     - %d:", copyType);
            DEBUG_TRACE_NORMAL(kTag, "Source Volume - %s:", GetObjectPathString(source).c_str());
            DEBUG_TRACE_NORMAL(kTag, "Target Goal   - %s:", haveGoal ? GetObjectPathString(goal).c_str() : "None");
            DEBUG_TRACE_NORMAL(kTag, "Target Pool   - %s:", havePool ? GetObjectPathString(pool).c_str() : "None");

            SmisInParams in;
            // An empty name is sent as a null string, not as a string of length zero. The goal and
            // pool below follow the same pattern: all five parameters are added in every case,
            // absent ones as typed nulls.
            if (elementName.empty()) in.AddNull("ElementName", CIMTYPE_STRING, false);
            else in.AddString("ElementName", elementName);
            in.AddUint16("CopyType", static_cast<Uint16>(copyType));
            in.AddReference("SourceElement", source);
            if (haveGoal) in.AddReference("TargetSettingGoal", goal);
            else in.AddNull("TargetSettingGoal", CIMTYPE_REFERENCE, false);
            // With operation type 25 the pool goes out as null, although it was resolved and the
            // trace above shows it.
            if (havePool && GetOpType() != 25) in.AddReference("TargetPool", pool);
            else in.AddNull("TargetPool", CIMTYPE_REFERENCE, false);

            DEBUG_TRACE_NORMAL(kTag, "host = %s, userName = %s , conn = %u", conn.m_Cimom.GetAddress().c_str(),
                               conn.m_Cimom.GetUserName().c_str(), conn.GetSerial());

            SmisMethodAnswer answer =
                InvokeCreation(conn, service, kCreateReplicaMethod, in, kTag, kCreateReplicaMethod,
                               "%s: Method, retVal = %u (0x%x)", true, std::string(), elementName);
            // A refusal is flagged apart from the method's return value, so it is tested before
            // retVal is interpreted.
            if (answer.refused) return OM_SMIS_RC_FAILED;
            if (answer.retVal == 0) {
                // Zero means the replica was made without a job, so its path can be read from the
                // output parameters at once.
                PrintParamSet(answer.out, false);
                target = GetObjectPathString(GetTargetElementHandle(answer.out));
                // A volume that was there before is not this request's.
                if (EarlierVolumeRefused(kTag, kCreateReplicaMethod, target)) {
                    // Cleared so that the caller can't take the earlier volume for the one it
                    // asked for, and perhaps work on it or delete it.
                    target.clear();
                    return OM_SMIS_RC_FAILED;
                }
                return OM_SMIS_RC_OK;
            }
            if (answer.retVal == static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED)) {
                DEBUG_TRACE_NORMAL(kTag, "%s: Job started", kCreateReplicaMethod);
                PrintParamSet(answer.out, false);
                // The path is stored before the job has ended and is not cleared on the failure
                // paths below, since the volume may exist already. It may also be empty, which is
                // why the code below has a second way to name the target.
                target = GetObjectPathString(GetTargetElementHandle(answer.out));
                // A job that can not be read leaves the provider's work
                // unknown: the new target is named in the failure (by the
                // path the provider gave, else looked up by its name).
                const std::string what =
                    target.empty() ? "the new target named '" + elementName + "'" : "the new target " + target;
                Array<CIMParamValue> named = answer.out;
                // Settled before the watch starts, because it decides later what a bad state
                // means: without a job handle the outcome is unknown, with one the job is known
                // not to have completed.
                const bool jobNamed = !GetJobHandle(named).getClassName().isNull();
                int state = 0;
                try {
                    state = WatchMethodJob(conn, kTag, kCreateReplicaMethod, source, answer.out, 60, 10, what.c_str(),
                                           ObjectOutcome(conn, GetTargetElementHandle(answer.out)), false);
                } catch (const Exception&) {
                    // With a path, the text in `what` already names the target for the watch.
                    // Without one, the volumes have to be looked up by element name here, before
                    // the exception goes on to the surrounding guard.
                    if (target.empty()) NameLostCreation(conn, kTag, service, std::string(), elementName);
                    throw;
                }
                if (state == OM_SMIS_RC_OK) return OM_SMIS_RC_OK;
                if (!jobNamed) {
                    // A job named by none: its outcome stays unknown, and
                    // what the provider may have made is named (the path it
                    // gave, else the volumes of the name sent).
                    if (target.empty()) {
                        NameLostCreation(conn, kTag, service, std::string(), elementName);
                    } else {
                        // The earlier error text is kept and extended, so the reason stays
                        // readable next to the leftover volume. The error code is unchanged, and
                        // both the debug error and the connection's cause get the same text.
                        const std::string text =
                            conn.GetErrorText() + "; the new target " + target + " may be left on the array";
                        DEBUG_TRACE(kTag, "%s", text.c_str());
                        DEBUG_SET_ERROR(conn.GetErrorCode(), text.c_str());
                        conn.SetErrorCause(conn.GetErrorCode(), text);
                    }
                    return OM_SMIS_RC_FAILED;
                }
                // A job that did not complete is no success, and what it
                // made may stay: named with its path.
                if (!target.empty()) {
                    DEBUG_TRACE(kTag, "%s: its job ended in state %d; the new target %s may be left on the array",
                                kCreateReplicaMethod, state, target.c_str());
                    NameLeft("the new target " + target + " may be left on the array");
                }
                // A watch that gave up has its own code (650013), as an attach's.
                return state == OM_SMIS_ERR_JOB_NOT_ENDED ? state : OM_SMIS_RC_FAILED;
            }
            // Reached for every return value other than 0 and job started; MethodRefused supplies
            // the result code.
            return MethodRefused(kTag, kCreateReplicaMethod, kCreateReplicaMethod, source, vendor, answer);
        });
    });
}

// Walks from the system to its replication services, from these to their capabilities, and answers
// OK at the first capability that offers the copy type. An unknown system gives
// OM_SMIS_ERR_OBJECT_NOT_FOUND. A system with no services or no capabilities leaves the list empty
// and so counts as not supporting the type.
int SmisAction::IsCopyTypeSupported(OmCimConnection& conn, const std::vector<std::string>& args) {
    static const char kTag[] = "SMIS::IsCopyTypeSupported";
    return Command(conn, kTag, [&]() -> int {
        if (args.size() < 2)
            return Usage(kTag, {"chkcopysup: Insufficient params specified", "    need: SystemName CopyType"});
        const int copyType = str2num<int>(args[1]);
        return RunGuardedCommand(kTag, "IsCopyTypeSupported", SmisCatchForm::Plain, OM_SMIS_RC_FAILED, [&]() -> int {
            CIMObjectPath system = GetSystemObjPathByNameProp(conn, args[0]);
            if (system.getClassName().getString().empty()) {
                DEBUG_TRACE(kTag, "SystemName <%s> not found", args[0].c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            // The capabilities of the system's own replication services
            // (CIM_ElementCapabilities), never another system's.
            Array<CIMInstance> caps;
            const Array<CIMObjectPath> services =
                conn.GetAssociatorNames(system, "CIM_HostedService", "CIM_ReplicationService", String(), String());
            for (const CIMObjectPath& constService : services) {
                CIMObjectPath service = constService;
                const Array<CIMObjectPath> found = conn.GetAssociatorNames(
                    service, "CIM_ElementCapabilities", kReplicationCapabilities, String(), String());
                // The association query returns only paths, so each instance is fetched to get at
                // its properties.
                for (const CIMObjectPath& cap : found) caps.append(conn.GetInstance(cap));
            }
            DEBUG_TRACE_NORMAL(kTag, "Class [%s] got %d instances of system <%s>", kReplicationCapabilities,
                               static_cast<int>(caps.size()), args[0].c_str());
            for (Uint32 i = 0; i < caps.size(); ++i) {
                const Uint32 at = caps[i].findProperty(CIMName("SupportedSynchronizationType"));
                // A capability without the property is an error for the guard to handle, not a
                // "not supported" answer. Since the loop stops at the first match, it matters only
                // if no earlier instance matched.
                if (at == PEG_NOT_FOUND) throw Exception("SupportedSynchronizationType missing");
                const CIMValue value = caps[i].getProperty(at).getValue();
                // Checked before the value is read, because a CIMValue can only be read into a
                // variable of its own type.
                if (value.isArray() || value.getType() != CIMTYPE_UINT16)
                    throw Exception("SupportedSynchronizationType is not a uint16");
                Uint16 syncType = 0;
                value.get(syncType);
                // The range test must come first, as it keeps the index inside the ten entries of
                // the table. Asked for copy type 4, a capability with value 6 or 7 matches, value
                // 5 maps to 3 and does not, and value 12 is passed over without reading the table.
                if (syncType < 10 && kCopyTypeOfSyncType[syncType] == copyType) {
                    DEBUG_TRACE(kTag, "Copy type <%d> is supported by the system <%s>", copyType, args[0].c_str());
                    return OM_SMIS_RC_OK;
                }
            }
            DEBUG_TRACE(kTag, "Copy type <%d> is not supported by the system <%s>", copyType, args[0].c_str());
            return OM_SMIS_RC_FAILED;
        });
    });
}
