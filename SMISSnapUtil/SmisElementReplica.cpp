// Element replicas through a replication service: "rcreate"
// (ValidateCreateElementReplica, CreateElementReplica).
#include "SmisAction.h"

#include <cstdlib>

using namespace Pegasus;

namespace {

const char kMethod[] = "CreateElementReplica";
const char kFujitsuService[] = "FUJITSU_ReplicationService";
const char kReplicationService[] = "CIM_ReplicationService";

// The text at pos; empty when the vector ends before it.
std::string At(const std::vector<std::string>& args, std::size_t pos) {
    return pos < args.size() ? args[pos] : std::string();
}

// The class-name prefix: the class name up to its first '_' (the whole name
// without one).
std::string ClassPrefix(const CIMObjectPath& path) {
    const std::string cls = path.getClassName().getString().str();
    const std::size_t at = cls.find('_');
    return at == std::string::npos ? cls : cls.substr(0, at);
}

bool IsMalformed(const Exception& e) { return e.getMessage().str().find("malformed") != std::string::npos; }

}  // namespace

bool SmisAction::ValidateCreateElementReplica(OmCimConnection& conn, std::vector<std::string>& args,
                                              CIMObjectPath& service) {
    static const char kTag[] = "SMIS::ValidateCreateElementReplica";
    if (args.size() < 4) {
        DEBUG_TRACE(kTag, "rcreate: insufficient params specified");
        DEBUG_TRACE(kTag, "\tneed: systemName NewElementName CopyType(6/7/32768) SourceVolume [TargetSettingId] "
                          "[TargetPoolId]");
        return false;
    }
    CIMObjectPath found;
    if (!ValidateSystemName(conn, args[0], kFujitsuService, found)) {
        DEBUG_TRACE(kTag, "Class %s for system %s not found", kFujitsuService, args[0].c_str());
        return false;
    }
    service = found;
    return true;
}

int SmisAction::CreateElementReplica(OmCimConnection& conn, std::vector<std::string>& args, std::string& result) {
    static const char kTag[] = "SMIS::CreateElementReplica";
    return Command(conn, kTag, [&]() -> int {
        if (args.empty()) {
            DEBUG_TRACE(kTag, "%s: Validation Failed: Invalid Parameters", kMethod);
            return OM_SMIS_RC_INVALID_PARAMETER;
        }
        const std::string systemName = args.size() > 5 ? args[5] : std::string();
        return RunGuardedCommand(kTag, kMethod, SmisCatchForm::PlainLabelledUnknown, OM_SMIS_RC_FAILED, [&]() -> int {
            CIMObjectPath service;
            bool given = true;
            try {
                service = CIMObjectPath(String(args[0]));
            } catch (const Exception& e) {
                if (!IsMalformed(e)) throw;
                DEBUG_TRACE_NORMAL(kTag, "Supplied ServicePath is not a object path.");
                given = false;
                CIMObjectPath found;
                if (ValidateSystemName(conn, systemName, kReplicationService, found)) service = found;
            }
            // A caller's path is sent as the provider's own (the one found
            // by the system's name already is).
            if (given && !GetObjectPathString(service).empty()) {
                service = OwnServicePath(conn, service, kTag, args[0]);
                if (service.getClassName().isNull()) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            // A service path given with a system name must be that system's.
            if (!GetObjectPathString(service).empty() && !systemName.empty() && !IsNullArg(systemName)) {
                OmSystemScope named;
                if (!ScopeOfSystem(conn, systemName, named, kTag) ||
                    !RequireInScope(conn, named, service, kTag, "Service"))
                    return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            if (GetObjectPathString(service).empty()) {
                DEBUG_TRACE(kTag, "Class %s for system %s not found", kReplicationService, systemName.c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }

            // A source named by its Name is a volume of the service's system
            // whose whole Name matches (ignoring case): a volume whose Name
            // merely contains the text is another volume, and its data must
            // not be copied over the target.
            const std::string sourceText = At(args, 3);
            CIMObjectPath source;
            if (!sourceText.empty())
                source = ResolveVolume(conn, service, systemName, sourceText, kTag,
                                       "Supplied source volume is not a object path, assuming UUID(Name)");
            if (source.getClassName().getString().empty()) {
                DEBUG_TRACE(kTag, " LUN UUID %s not found", sourceText.c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            CIMObjectPath target;
            const std::string targetText = At(args, 4);
            if (!targetText.empty()) {
                // The target is overwritten: it must be a volume of the same system.
                target = ResolveInScope(conn, ScopeOfService(conn, service, systemName), OmScopeKind::Volume,
                                        targetText, kTag, "Target volume");
                if (target.getClassName().isNull()) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
                // The source is never its own replica (as for "modsync"): nothing sent.
                if (OwnReplicaRefused(kTag, kMethod, source, target)) return OM_SMIS_ERR_INSUFFICIENT_ARGS;
            }

            const int vendor = OMProviderVendor::GetVendorId(service);
            Uint16 syncType = static_cast<Uint16>(std::atoi(At(args, 2).c_str()));
            Uint16 mode = 2;
            Uint16 waitFor = 2;
            if (vendor == OM_VENDOR_FUJITSU) {
                switch (syncType) {
                case 4: syncType = 7; break;
                case 5: syncType = 6; break;
                case 8: syncType = 32768; break;
                default:
                    DEBUG_TRACE(kTag, "%s: Validation Failed: Invalid Parameters", kMethod);
                    return OM_SMIS_RC_INVALID_PARAMETER;
                }
            }
            CIMObjectPath pool;
            std::string prefix;
            if (IsSerialisedVendor(vendor) && syncType == 7) {
                mode = 3;
                waitFor = 4;
                const std::string poolText = At(args, 6);
                if (!poolText.empty()) {
                    pool = ResolveInScope(conn, ScopeOfService(conn, service, systemName), OmScopeKind::Pool, poolText,
                                          kTag, "Pool");
                    if (pool.getClassName().isNull()) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
                }
                if (!targetText.empty()) prefix = ClassPrefix(target);
            }

            DEBUG_TRACE_NORMAL(kTag, "CreateElementReplica Parameters");
            DEBUG_TRACE_NORMAL(kTag, "ElementName   - %s:", At(args, 1).c_str());
            DEBUG_TRACE_NORMAL(kTag, "CopyType     - %d:", static_cast<int>(syncType));
            DEBUG_TRACE_NORMAL(kTag, "Source Volume - %s:", GetObjectPathString(source).c_str());
            DEBUG_TRACE_NORMAL(kTag, "Target Volume - %s:", GetObjectPathString(target).c_str());
            DEBUG_TRACE_NORMAL(kTag, "Target Pool - %s:", GetObjectPathString(pool).c_str());
            DEBUG_TRACE_NORMAL(kTag, "WaitForCopyState - %d:", static_cast<int>(waitFor));
            DEBUG_TRACE_NORMAL(kTag, "Mode\t     - %d:", static_cast<int>(mode));

            SmisInParams in;
            if (At(args, 1).empty()) in.AddNull("ElementName", CIMTYPE_STRING, false);
            else in.AddString("ElementName", args[1]);
            in.AddUint16("SyncType", syncType);
            in.AddReference("SourceElement", source);
            if (targetText.empty()) in.AddNull("TargetElement", CIMTYPE_REFERENCE, false);
            else in.AddReference("TargetElement", target);
            in.AddUint16("WaitForCopyState", waitFor);
            in.AddUint16("Mode", mode);
            in.AddNull("TargetSettingGoal", CIMTYPE_REFERENCE, false);
            if (GetObjectPathString(pool).empty()) in.AddNull("TargetPool", CIMTYPE_REFERENCE, false);
            else in.AddReference("TargetPool", pool);
            DEBUG_TRACE_NORMAL(kTag, "host = %s, userName = %s , conn = %u", conn.m_Cimom.GetAddress().c_str(),
                               conn.m_Cimom.GetUserName().c_str(), conn.GetSerial());

            // Onto a given target no volume of the name is made.
            SmisMethodAnswer answer = InvokeCreation(conn, service, kMethod, in, kTag, kMethod, nullptr, false,
                                                     systemName, At(args, 1), targetText.empty());
            if (answer.refused) return OM_SMIS_RC_FAILED;
            Array<CIMParamValue>& out = answer.out;
            const Uint32 retVal = answer.retVal;
            if (retVal != 0 && retVal != static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED)) {
                DEBUG_TRACE(kTag, "%s: Method failed, retVal = %u (0x%x)", kMethod, retVal, retVal);
                ReportVendorError(kTag, vendor, retVal);
                PrintParamSet(out, true);
                return static_cast<int>(retVal);
            }
            if (retVal != 0) DEBUG_TRACE_NORMAL(kTag, "%s: Job started, RETvAL = %u", kMethod, retVal);
            PrintParamSet(out, false);
            result = GetObjectPathString(GetTargetElementHandle(out));
            if (retVal == 0) return OM_SMIS_RC_OK;

            CIMObjectPath job = GetJobHandle(out);
            // A job still running when the watch gives up is no success.
            // A job that vanished counts only when the element it named, or
            // the pair onto the given target, is there.
            const String nameSpaceText(conn.m_Cimom.GetNameSpace());
            const JobOutcome made =
                !result.empty() ? ObjectOutcome(conn, CIMObjectPath(String(result))) : JobOutcome([&]() {
                    return !targetText.empty() &&
                           ObjectOutcome(conn, GetSyncPath(conn, nameSpaceText, std::string(), source, target))();
                });
            if (WatchMethodJob(conn, kTag, kMethod, source, out, 60, 10, "the replica", made, false) != OM_SMIS_RC_OK) {
                // What the provider made and left is named: the element it
                // gave, else the pair's relation onto the given target, else
                // (no job to ask about) the volumes of the name sent.
                std::string left;
                if (!result.empty()) {
                    left = "the new target " + result + " may be left on the array";
                } else if (!targetText.empty()) {
                    try {
                        OmCimConnection::Tolerated look(conn);
                        CIMObjectPath relation = GetSyncPath(conn, nameSpaceText, std::string(), source, target);
                        if (!relation.getClassName().isNull())
                            left = "the relation " + GetObjectPathString(relation) + " (SyncState " +
                                   GetCIMProp(conn, relation, "SyncState") + ") is left on the array";
                    } catch (const Exception&) {
                        DEBUG_TRACE(kTag, "Whether %s left a relation can not be read", kMethod);
                    }
                } else if (conn.GetErrorCode() != 0 && !At(args, 1).empty()) {
                    NameLostCreation(conn, kTag, service, systemName, At(args, 1));
                }
                if (!left.empty()) {
                    DEBUG_TRACE(kTag, "%s: %s", kMethod, left.c_str());
                    NameLeft(left);
                    // A job named by none: its cause carries what is left.
                    if (conn.GetErrorCode() != 0) {
                        const std::string text = conn.GetErrorText() + "; " + left;
                        DEBUG_SET_ERROR(conn.GetErrorCode(), text.c_str());
                        conn.SetErrorCause(conn.GetErrorCode(), text);
                    }
                }
                return OM_SMIS_RC_FAILED;
            }
            if (IsSerialisedVendor(vendor) && result.empty() && prefix.empty()) {
                // Without a target there is no class prefix to ask with.
                DEBUG_TRACE(kTag, "Objects or Assns do not exist: %s_AffectedJobElement, %s_PiTView", prefix.c_str(),
                            prefix.c_str());
            } else if (IsSerialisedVendor(vendor) && result.empty()) {
                // The provider named no element: the point-in-time view the
                // job produced.
                const Array<CIMObjectPath> views =
                    conn.GetAssociatorNames(job, String(prefix + "_AffectedJobElement"), String(prefix + "_PiTView"),
                                            String(), String());
                if (views.size() > 0) result = GetObjectPathString(views[0]);
                DEBUG_TRACE(kTag, "resultPath = %s", result.c_str());
            }
            return OM_SMIS_RC_OK;
        });
    });
}
