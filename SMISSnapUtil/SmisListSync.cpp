// Synchronization of existing replication relations through the SNIA
// replication service: a list of pairs (ModifyListSynchronization) and one
// replica (ModifyReplicaSynchronization, the "modsync" vector), with the
// pair record of the list form.
#include "SmisAction.h"

#include <cstdlib>

using namespace Pegasus;

// ---------------------------------------------------------------------------
// The pair record

_ReplicationPair::_ReplicationPair() = default;

// Copies field by field, so a field added to the record must be added here too. Otherwise copies
// would silently lose it, while the defaulted assignment below would still carry it.
_ReplicationPair::_ReplicationPair(const _ReplicationPair& other)
    : SourceVolume(other.SourceVolume), TargetVolume(other.TargetVolume), Extra(other.Extra) {}

_ReplicationPair& _ReplicationPair::operator=(const _ReplicationPair& other) = default;

_ReplicationPair::~_ReplicationPair() = default;

namespace {

// This text and the next one are sent as the CIM method name and also serve as the label in the
// log, so they must keep the spelling the service knows.
const char kListMethod[] = "ModifyListSynchronization";
const char kReplicaMethod[] = "ModifyReplicaSynchronization";
const char kSniaService[] = "SNIA_ReplicationService";
const char kSyncVolumeClass[] = "CIM_StorageVolume";
const char kSyncRetValLine[] = "%s: RetVal = %u (0x%x),  outParams size = %u";
// A relation of a point-in-time view, as the LSI family spells it in lower
// case (the test is case-sensitive: other spellings go through the search).
const char kPiTViewRelation[] = "pitviewsynchronized";

// Returns the part of the class name before the first underscore, used to build the names of
// sibling classes: CIM_StorageVolume gives "CIM". A name without an underscore comes back whole.
std::string ClassPrefixOf(const CIMObjectPath& path) {
    const std::string cls = path.getClassName().getString().str();
    const std::size_t at = cls.find('_');
    return at == std::string::npos ? cls : cls.substr(0, at);
}

// EMC takes a WaitForCopyState of 0 as "not given": a null value.
void AddWaitForCopyState(SmisInParams& in, int vendor, Uint16 waitFor) {
    // Only a 0 for EMC is replaced. A nonzero value goes out as given for every vendor, and a 0
    // for another vendor is sent as the number 0.
    if (vendor == OM_VENDOR_EMC && waitFor == 0) in.AddNull("WaitForCopyState", CIMTYPE_UINT16, false);
    else in.AddUint16("WaitForCopyState", waitFor);
}

}  // namespace

// The common end of both methods: it turns the service's answer into the result code. A started
// job is watched unless noWait is set, 0 is success, and any other value is logged, reported and
// returned. The outcome must have been prepared before the method was invoked, because it relies
// on the earlier state of the relations.
int SmisAction::SyncTail(OmCimConnection& conn, const char* tag, const char* label, int vendor,
                         SmisMethodAnswer& answer, bool noWait, const Array<CIMObjectPath>& relations,
                         const JobOutcome& outcome) {
    if (answer.retVal == static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED)) {
        DEBUG_TRACE_NORMAL(tag, "%s: Job started", label);
        PrintParamSet(answer.out, false);
        // With noWait, OK says only that the job was started, not that the change has been made.
        if (noWait) return OM_SMIS_RC_OK;
        // The state read last: a job still running when the watch gives up
        // (4) is no success.
        return WatchMethodJob(conn, tag, label, relations.size() > 0 ? relations[0] : CIMObjectPath(), answer.out, 60,
                              10, "the change", outcome, false);
    }
    if (answer.retVal == 0) {
        PrintParamSet(answer.out, false);
        return OM_SMIS_RC_OK;
    }
    DEBUG_TRACE(tag, "%s: Method failed, retVal = %u (0x%x)", label, answer.retVal, answer.retVal);
    // A list is represented by its first relation here, as in the job watch above. An empty list
    // gives an empty path, since indexing an empty Pegasus array throws.
    MethodAnswered(label, relations.size() > 0 ? relations[0] : CIMObjectPath(), answer.retVal);
    ReportVendorError(tag, vendor, answer.retVal);
    PrintParamSet(answer.out, true);
    // The service's own return value goes to the caller unchanged, so results other than the
    // OM_SMIS constants are possible.
    return static_cast<int>(answer.retVal);
}

// Finds the service, resolves each pair of volumes to its existing relation, and sends all the
// relations in one call. Any lookup that fails ends the command before that call.
int SmisAction::ModifyListSynchronization(OmCimConnection& conn, _ModListSyncParams& params, bool noWait) {
    static const char kTag[] = "SMIS::ModifyListSynchronization";
    return Command(conn, kTag, [&]() -> int {
        // An empty list of pairs is refused as well, so from here on there is at least one
        // relation to send.
        if (params.SystemName.empty() || params.ReplicationPairs.empty())
            return Usage(kTag, {"ModifyListSynchronization: Insufficient params specified",
                                "need: SystemName, OperationType, SourceVolume, TargetVolume"});
        const String nameSpace(conn.m_Cimom.GetNameSpace());
        return RunGuardedCommand(kTag, kListMethod, SmisCatchForm::PlainLabelledUnknown, OM_SMIS_RC_FAILED, [&]() -> int {
            CIMObjectPath service;
            if (params.ServicePath.empty()) {
                if (!ValidateSystemName(conn, params.SystemName, kSniaService, service)) {
                    DEBUG_TRACE(kTag, "Class %s for system %s not found", kSniaService, params.SystemName.c_str());
                    return OM_SMIS_ERR_OBJECT_NOT_FOUND;
                }
            } else {
                // A service given with the system must be the system's.
                service = ResolveInSystem(conn, params.SystemName, OmScopeKind::Service, params.ServicePath, kTag,
                                          "Service");
                // An empty path is the only sign that the given service was not found or does not
                // belong to the system.
                if (service.getClassName().isNull()) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            // Taken from the service's path. The vendor steers the volume lookups, the form of
            // WaitForCopyState and the error report.
            const int vendor = OMProviderVendor::GetVendorId(service);

            // Every pair is resolved before anything is sent: one pair that
            // cannot be found leaves every relation as it is.
            Array<CIMObjectPath> relations;
            for (const _ReplicationPair& pair : params.ReplicationPairs) {
                CIMObjectPath source, target;
                if (!GetVolumeObjectPath(conn, params.SystemName, pair.SourceVolume, source,
                                         static_cast<unsigned>(vendor)))
                    return OM_SMIS_ERR_OBJECT_NOT_FOUND;
                DEBUG_TRACE_NORMAL(kTag, "Source Volume [%s]", GetObjectPathString(source).c_str());
                if (!GetVolumeObjectPath(conn, params.SystemName, pair.TargetVolume, target,
                                         static_cast<unsigned>(vendor)))
                    return OM_SMIS_ERR_OBJECT_NOT_FOUND;
                DEBUG_TRACE_NORMAL(kTag, "Target Volume [%s]", GetObjectPathString(target).c_str());
                // The source must be passed before the target, because the relation is looked up
                // for the pair in that direction.
                const CIMObjectPath sync = GetSyncPath(conn, nameSpace, params.SystemName, source, target);
                if (sync.getClassName().getString().empty()) {
                    DEBUG_TRACE(kTag, "Sync Path not found");
                    return OM_SMIS_ERR_OBJECT_NOT_FOUND;
                }
                DEBUG_TRACE_NORMAL(kTag, "Sync Path [%s]", GetObjectPathString(sync).c_str());
                // The relations keep the order of the pairs, and a pair given twice is sent twice.
                // The first one is the relation SyncTail uses for the whole list.
                relations.append(sync);
            }

            DEBUG_TRACE_NORMAL(kTag, "Going to perform ModSync [%d] operation", static_cast<int>(params.Operation));
            SmisInParams in;
            in.AddUint16("Operation", params.Operation);
            in.AddReferences("Synchronization", relations);
            in.AddBoolean("Force", params.Force);
            AddWaitForCopyState(in, vendor, static_cast<Uint16>(params.WaitForCopyState));
            // The relations' states are read before the change: a vanished
            // job's read-back proves only a move.
            const JobOutcome outcome =
                noWait ? JobOutcome() : SyncChangeOutcome(conn, relations, params.Operation, kListMethod);
            // One call carries all the relations, so there is a single return value and it does
            // not tell which pair caused a failure.
            SmisMethodAnswer answer = InvokeMethod(conn, service, kListMethod, in, kTag, kListMethod, kSyncRetValLine);
            return SyncTail(conn, kTag, kListMethod, vendor, answer, noWait, relations, outcome);
        });
    });
}

// Changes the relation of a single source and replica. Both volumes are resolved within the
// system, their relation is looked up and adapted to the vendor, and the call then ends in
// SyncTail like the list form.
int SmisAction::ModifyReplicaSynchronization(OmCimConnection& conn, std::vector<std::string>& args, bool noWait) {
    static const char kTag[] = "SMIS::ModifyReplicaSynchronization";
    return Command(conn, kTag, [&]() -> int {
        // Five entries are mandatory. The force flag is an optional sixth that the usage line does
        // not name.
        if (args.size() < 5)
            return Usage(kTag, {"modsync: Insufficient params specified",
                                "    need: SystemName OpType SrcVol RepVol waitType"});
        const String nameSpace(conn.m_Cimom.GetNameSpace());
        const std::string& systemName = args[0];
        const Uint16 operation = static_cast<Uint16>(std::atoi(args[1].c_str()));
        // A text without a leading number reads as 0, which AddWaitForCopyState then sends as null
        // to EMC and as 0 to others.
        const Uint16 waitFor = static_cast<Uint16>(std::atoi(args[4].c_str()));
        // Only the exact text "1" forces the change; a missing entry or a word such as "true" does
        // not.
        const bool force = args.size() > 5 && args[5] == "1";
        return RunGuardedCommand(kTag, kReplicaMethod, SmisCatchForm::PlainLabelledUnknown, OM_SMIS_RC_FAILED,
                                 [&]() -> int {
            CIMObjectPath service;
            if (!ValidateSystemName(conn, systemName, kSniaService, service)) {
                DEBUG_TRACE(kTag, "Class %s for system %s not found", kSniaService, systemName.c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            const int vendor = OMProviderVendor::GetVendorId(service);

            // A volume of the system whose service was found: a path of it,
            // or the Name of one of its volumes.
            auto resolve = [&](const std::string& text) {
                return ResolveVolume(conn, service, systemName, text, kTag,
                                     "Supplied source volume is not a object path, assuming UUID(Name: %s)");
            };
            const CIMObjectPath source = resolve(args[2]);
            if (source.getClassName().getString().empty()) {
                DEBUG_TRACE(kTag, "Class %s: Instance not found for Source volume Name %s", kSyncVolumeClass,
                            args[2].c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            DEBUG_TRACE_NORMAL(kTag, "\tSourceVolume: %s", GetObjectPathString(source).c_str());
            const CIMObjectPath replica = resolve(args[3]);
            if (replica.getClassName().getString().empty()) {
                DEBUG_TRACE(kTag, "Class %s: Instance not found for Replicated volume Name %s", kSyncVolumeClass,
                            args[3].c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            DEBUG_TRACE_NORMAL(kTag, "RepVol: %s", GetObjectPathString(replica).c_str());
            // The check gets the resolved paths and not the arguments, because a path and a Name
            // can mean the same volume while their texts differ.
            if (OwnReplicaRefused(kTag, kReplicaMethod, source, replica)) return OM_SMIS_ERR_INSUFFICIENT_ARGS;

            // An empty result is not refused yet, since the branch for the LSI family may still
            // find the relation another way. The path may be replaced up to the Fujitsu step, so
            // nothing should be built from it before that.
            CIMObjectPath sync = GetSyncPath(conn, nameSpace, systemName, source, replica);
            const bool lsiFamily = IsSerialisedVendor(vendor);
            if (lsiFamily && GetObjectPathString(sync).find(kPiTViewRelation) == std::string::npos) {
                // The relation of a point-in-time view: the view's own, or
                // that of the consistency group's view the replica belongs to.
                const std::string prefix = ClassPrefixOf(source);
                // The class names are built from the source's own prefix: a source of class
                // ABC_StorageVolume leads to ABC_ConsistencyGroupPiTView. No group means the
                // view's own relation is used, one group means the group's relation, and more than
                // one is refused.
                const Array<CIMObjectPath> groups =
                    conn.GetAssociatorNames(replica, String("CIM_OrderedMemberOfCollection"),
                                            String(prefix + "_ConsistencyGroupPiTView"), String(), String());
                // Either way the replica is a view whose own relation joins
                // the named source to it: the group route acts on no other
                // pair's view.
                const Array<CIMObjectPath> refs =
                    conn.GetReferenceNames(replica, String(prefix + "_PiTViewSynchronized"));
                // The size is tested first so that refs[0] exists. Only this first reference is
                // examined; if it does not join the named pair, nothing is sent.
                if (refs.size() == 0 || !SyncJoinsPair(conn, refs[0], source, replica, kTag)) {
                    DEBUG_TRACE(kTag, "ModifyReplicaSynchronization operation failed due to empty sync path");
                    return OM_SMIS_ERR_OBJECT_NOT_FOUND;
                }
                sync = refs[0];
                // With several groups it is undecided whose relation should change, so the command
                // stops instead of picking one.
                if (groups.size() > 1) {
                    DEBUG_TRACE(kTag, "View [%s] belongs to %u consistency groups: nothing sent",
                                GetObjectPathString(replica).c_str(), static_cast<unsigned>(groups.size()));
                    return OM_SMIS_ERR_OBJECT_NOT_FOUND;
                }
                if (groups.size() == 1) {
                    // The group's own relation (both ends the group's view).
                    const Array<CIMObjectPath> groupRefs =
                        conn.GetReferenceNames(groups[0], String(prefix + "_CGPiTViewSynchronized"));
                    // There must be exactly one reference, and both of its ends must be the
                    // group's view. The size test comes first and protects the index.
                    if (groupRefs.size() != 1 ||
                        !RelationJoins(conn, groupRefs[0], "SystemElement", groups[0], "SyncedElement", groups[0],
                                       kTag)) {
                        DEBUG_TRACE(kTag, "No SyncPath exists between ConsistencyGroup To CGPiTView.");
                        return OM_SMIS_ERR_OBJECT_NOT_FOUND;
                    }
                    // From here on the change is asked for the group's view as a whole, not just
                    // for the replica named by the caller.
                    sync = groupRefs[0];
                }
            }
            // The check for every vendor, placed after the LSI branch so that it sees the relation
            // finally chosen.
            if (sync.getClassName().getString().empty()) {
                DEBUG_TRACE(kTag, "ModReplicaSync operation failed due to empty sync path");
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            DEBUG_TRACE_NORMAL(kTag, "\tSync Path: %s", GetObjectPathString(sync).c_str());
            if (vendor == OM_VENDOR_FUJITSU) {
                // Eternus names its relations by its own class.
                std::string text = GetObjectPathString(sync);
                // Only the first occurrence is replaced, and 4 is the length of "CIM_". A text
                // CIM_X.Key="CIM_Y" becomes FUJITSU_X.Key="CIM_Y", so class names inside the key
                // values stay as they are. Without an occurrence the path is used unchanged.
                const std::size_t at = text.find("CIM_");
                if (at != std::string::npos) {
                    text.replace(at, 4, "FUJITSU_");
                    DEBUG_TRACE(kTag, "Modified Sync path [%s]", text.c_str());
                    sync = CIMObjectPath(String(text));
                }
            }

            DEBUG_TRACE_NORMAL(kTag, "Going to perform ModReplicaSync [%d] operation", static_cast<int>(operation));
            SmisInParams in;
            in.AddUint16("Operation", operation);
            in.AddReference("Synchronization", sync);
            in.AddBoolean("Force", force);
            AddWaitForCopyState(in, vendor, waitFor);
            // Tests the path again because it may have been replaced since the first test. The
            // null setting is left out only for an LSI relation whose path contains the lower-case
            // spelling; all other requests carry it.
            if (!lsiFamily || GetObjectPathString(sync).find(kPiTViewRelation) == std::string::npos)
                in.AddNull("ReplicationSettingData", CIMTYPE_REFERENCE, false);
            // SyncChangeOutcome and SyncTail take lists, so the single relation is wrapped in one.
            // It has to be the final path, after the group and Fujitsu steps, so that the states
            // read belong to the relation that is sent.
            Array<CIMObjectPath> changed;
            changed.append(sync);
            // Must stay before InvokeMethod, or the state read would no longer be the earlier one.
            // With noWait an empty outcome is enough, because SyncTail returns without using it.
            const JobOutcome outcome = noWait ? JobOutcome() : SyncChangeOutcome(conn, changed, operation, kReplicaMethod);
            SmisMethodAnswer answer = InvokeMethod(conn, service, kReplicaMethod, in, kTag, kReplicaMethod, kSyncRetValLine);
            return SyncTail(conn, kTag, kReplicaMethod, vendor, answer, noWait, changed, outcome);
        });
    });
}
