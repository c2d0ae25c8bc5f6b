// Synchronized sets (IBM SVC FlashCopy consistency groups) through the
// storage configuration service: "createsyncset", "modsyncset" and the
// deletion of a set. No job is watched: 4096 is handed back.
#include "SmisAction.h"

using namespace Pegasus;

namespace {

// Creates, changes and deletes synchronized sets by calling methods of the storage configuration
// service. The three commands share one frame: the required texts are tested, the service is
// found, and the method is invoked, after which vendor errors and output parameters are reported
// and the provider's return value is handed back unchanged. Changing and deleting first pass
// through FindSetAndService, which ties both the set and the service to the named system before a
// request is built. Creating needs the service alone and writes the new set's path into the
// caller's parameters, so it can serve a later change or deletion.
const char kSetConfigService[] = "CIM_StorageConfigurationService";
const char kCreateSetMethod[] = "CreateSynchronizedSet";
const char kModifySetMethod[] = "ModifySynchronizedSet";
const char kDeleteSetMethod[] = "DeleteSynchronizedSet";
const char kSetClass[] = "IBMTSSVC_SynchronizedSet";
// Deleting searches by this class and modifying by the one above, so the class limits which sets a
// name can find. A set path that parses bypasses the class, because no search by name takes place.
const char kFlashCopySetClass[] = "IBMTSSVC_FlashCopyStorageSynchronizedSet";
// Handed to InvokeMethod as a format, so its conversions must stay as they are: a string, the
// return value in decimal and in hex, and the number of output parameters. A started job reads
// "4096 (0x1000)".
const char kSetRetValLine[] = "%s : RetVal = %u (0x%x),  OutParams size = %u";

}  // namespace

// A path takes precedence over the name. If the path is empty or does not parse, the set is
// searched by setName, which the commands have already tested to be non-empty. A search without a
// match shows as a path with no class name, which the caller has to test.
CIMObjectPath SmisAction::FindSynchronizedSet(OmCimConnection& conn, const char* tag, const std::string& systemName,
                                              const std::string& setName, const std::string& setPath,
                                              const char* setClass) {
    if (!setPath.empty()) {
        try {
            // Parsing checks the syntax and asks the provider nothing, so the path may still name
            // a set of another system. FindSetAndService makes that check afterwards.
            return CIMObjectPath(String(setPath));
        } catch (const Exception& e) {
            // Pegasus reports unparsable text by an exception, recognised here by the word
            // "malformed" in its message; the comparison is case-sensitive. Any other exception
            // goes on to the caller, so an unrelated failure is not mistaken for a name.
            if (e.getMessage().str().find("malformed") == std::string::npos) throw;
        }
        DEBUG_TRACE_NORMAL(tag, "Supplied Synchronization Set is not an object path, assuming Name");
    }
    // A set of the named system whose whole name matches: a set of another
    // cluster with the same name is never touched.
    return GetObjPathByPropName(conn, systemName, String(setClass), "ElementName", String(setName), true);
}

// Both outputs may be used only when OM_SMIS_RC_OK comes back: on a failure set may already be
// filled while service is not, or both may be filled although the path failed the scope check.
int SmisAction::FindSetAndService(OmCimConnection& conn, const char* tag, const std::string& systemName,
                                  const std::string& setName, const std::string& setPath, const char* setClass,
                                  CIMObjectPath& set, CIMObjectPath& service) {
    set = FindSynchronizedSet(conn, tag, systemName, setName, setPath, setClass);
    if (set.getClassName().getString().empty()) {
        DEBUG_TRACE(tag, "SynchronizedSet [%s] of system %s not found", setName.c_str(), systemName.c_str());
        return OM_SMIS_ERR_OBJECT_NOT_FOUND;
    }
    // This fills service, which ScopeOfService needs for the check of a supplied path, so the two
    // steps cannot change places.
    if (!ValidateSystemName(conn, systemName, kSetConfigService, service)) {
        DEBUG_TRACE(tag, "Class %s for system %s not found", kSetConfigService, systemName.c_str());
        return OM_SMIS_ERR_OBJECT_NOT_FOUND;
    }
    // A set given by its path is one of the system's (one found by name is).
    if (!setPath.empty() &&
        ResolveInScope(conn, ScopeOfService(conn, service, systemName), OmScopeKind::Group, setPath, tag,
                       "SynchronizedSet")
            .getClassName()
            .isNull())
        return OM_SMIS_ERR_OBJECT_NOT_FOUND;
    return OM_SMIS_RC_OK;
}

// Success leaves the new set's path in params.SetPath. On any other outcome SetPath keeps what the
// caller put there, so the return value must be looked at before the path is used.
int SmisAction::CreateSynchronizedSet(OmCimConnection& conn, CreateSynchronizedSet_PARAMS& params) {
    const char* kTag = kCreateSetMethod;
    return Command(conn, kTag, [&]() -> int {
        DEBUG_TRACE_NORMAL(kTag, "%s: SystemName = %s", kCreateSetMethod, params.SystemName.c_str());
        DEBUG_TRACE_NORMAL(kTag, "SynchronizedSet name [%s]", params.SetName.c_str());
        DEBUG_TRACE_NORMAL(kTag, "SynchronizedSet type [%d]", static_cast<int>(params.CopyType));
        // Just the two texts are tested. CopyType is a number and is sent as it stands, whatever
        // its value.
        if (params.SystemName.empty() || params.SetName.empty()) {
            DEBUG_TRACE(kTag, "%s : createsyncset: insufficient args specified, need:", kCreateSetMethod);
            DEBUG_TRACE(kTag, "\tSystemName SetName CopyType");
            return OM_SMIS_ERR_INSUFFICIENT_ARGS;
        }
        // The argument test stays outside this guard, while finding the service, invoking the
        // method and reading the answer run inside it.
        return RunGuardedCommand(kTag, kCreateSetMethod, SmisCatchForm::LabelledSpacedUnknown, OM_SMIS_RC_FAILED,
                                 [&]() -> int {
            CIMObjectPath service;
            if (!ValidateSystemName(conn, params.SystemName, kSetConfigService, service)) {
                DEBUG_TRACE(kTag, "Class %s for system %s not found", kSetConfigService, params.SystemName.c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            const int vendor = OMProviderVendor::GetVendorId(service);
            SmisInParams in;
            in.AddString("ElementName", params.SetName);
            in.AddUint16("CopyType", params.CopyType);
            SmisMethodAnswer answer = InvokeMethod(conn, service, kCreateSetMethod, in, kTag, kCreateSetMethod, kSetRetValLine);
            ReportVendorError(kTag, vendor, answer.retVal);
            PrintParamSet(answer.out, false);
            // A return of 4096 means that a job was started, and the output is then not searched
            // for a set.
            if (answer.retVal == 0) {
                for (Uint32 i = 0; i < answer.out.size(); ++i) {
                    const CIMValue& value = answer.out[i].getValue();
                    // The type, array and null tests must come before value.get, since Pegasus
                    // throws when a value is read as a type it does not hold. The parameter name
                    // is compared ignoring case, and the first usable match ends the loop.
                    if (!String::equalNoCase(answer.out[i].getParameterName(), "Set") || value.getType() != CIMTYPE_REFERENCE ||
                        value.isArray() || value.isNull())
                        continue;
                    CIMObjectPath set;
                    value.get(set);
                    params.SetPath = GetObjectPathString(set);
                    break;
                }
            }
            return static_cast<int>(answer.retVal);
        });
    });
}

// SetName is required even when SetPath is given: it is the fallback for a path that does not
// parse, and the log lines show it.
int SmisAction::ModifySynchronizedSet(OmCimConnection& conn, ModifySynchronizedSet_PARAMS& params) {
    const char* kTag = kModifySetMethod;
    return Command(conn, kTag, [&]() -> int {
        DEBUG_TRACE_NORMAL(kTag, "%s: SystemName = %s", kModifySetMethod, params.SystemName.c_str());
        DEBUG_TRACE_NORMAL(kTag, "SynchronizedSet name [%s]", params.SetName.c_str());
        DEBUG_TRACE_NORMAL(kTag, "Operation [%d]", static_cast<int>(params.Operation));
        DEBUG_TRACE_NORMAL(kTag, "SyncPath [%s]", params.SetPath.c_str());
        if (params.SystemName.empty() || params.SetName.empty()) {
            DEBUG_TRACE(kTag, "%s : modsyncset: insufficient args specified, need:", kModifySetMethod);
            DEBUG_TRACE(kTag, "\tSystemName SetName operation");
            return OM_SMIS_ERR_INSUFFICIENT_ARGS;
        }
        return RunGuardedCommand(kTag, kModifySetMethod, SmisCatchForm::LabelledSpacedUnknown, OM_SMIS_RC_FAILED,
                                 [&]() -> int {
            CIMObjectPath set, service;
            // Finding the set and the service comes first, so an unknown set is reported before
            // the operation or its relation is looked at.
            const int found = FindSetAndService(conn, kTag, params.SystemName, params.SetName, params.SetPath,
                                                kSetClass, set, service);
            if (found != OM_SMIS_RC_OK) return found;
            const int vendor = OMProviderVendor::GetVendorId(service);
            SmisInParams in;
            in.AddReference("SynchronizedSet", set);
            in.AddUint16("Operation", params.Operation);
            // Operations 0 (add) and 1 (remove) act on one FlashCopy mapping and so need a
            // Synchronization reference. Other values are passed on to the provider with the set
            // and the operation number alone, and SyncPath is then ignored.
            if (params.Operation == 0 || params.Operation == 1) {
                // An empty SyncPath ends the command before anything is sent, with the not-found
                // code rather than the one for insufficient arguments.
                if (params.SyncPath.empty()) {
                    DEBUG_TRACE(kTag, "FC Mapping parameter not found to add to Consistency Group");
                    return OM_SMIS_ERR_OBJECT_NOT_FOUND;
                }
                DEBUG_TRACE_NORMAL(kTag, "%s FC mapping [%s] to ConsistencyGroup [%s]",
                                   params.Operation == 0 ? "Adding" : "Removing", params.SyncPath.c_str(),
                                   params.SetName.c_str());
                // Only a relation of the system's volumes joins its set.
                const CIMObjectPath sync = ResolveInScope(conn, ScopeOfService(conn, service, params.SystemName),
                                                          OmScopeKind::Relation, params.SyncPath, kTag, "Relation");
                // The scope check holds for removing as well as adding. A relation that is not
                // found shows as a null class name, and returning here keeps an empty reference
                // out of the request.
                if (sync.getClassName().isNull()) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
                in.AddReference("Synchronization", sync);
            }
            SmisMethodAnswer answer = InvokeMethod(conn, service, kModifySetMethod, in, kTag, kModifySetMethod, kSetRetValLine);
            ReportVendorError(kTag, vendor, answer.retVal);
            PrintParamSet(answer.out, false);
            return static_cast<int>(answer.retVal);
        });
    });
}

// Takes the set by path or by name, as modifying does, but a search by name runs over the
// FlashCopy class. SetName must be filled in either case.
int SmisAction::DeleteSynchronizedSet(OmCimConnection& conn, DeleteSynchronizedSet_PARAMS& params) {
    const char* kTag = kDeleteSetMethod;
    return Command(conn, kTag, [&]() -> int {
        if (params.SystemName.empty() || params.SetName.empty()) {
            DEBUG_TRACE(kTag, "%s : insufficient args specified, need:", kDeleteSetMethod);
            DEBUG_TRACE(kTag, "\tSystemName SetName");
            return OM_SMIS_ERR_INSUFFICIENT_ARGS;
        }
        return RunGuardedCommand(kTag, kDeleteSetMethod, SmisCatchForm::LabelledSpacedUnknown, OM_SMIS_RC_FAILED,
                                 [&]() -> int {
            // Deleting is forced: a set that is not the named system's must
            // never be reached, so nothing is sent without one.
            CIMObjectPath set, service;
            const int found = FindSetAndService(conn, kTag, params.SystemName, params.SetName, params.SetPath,
                                                kFlashCopySetClass, set, service);
            if (found != OM_SMIS_RC_OK) return found;
            const int vendor = OMProviderVendor::GetVendorId(service);
            // These lines come after the lookup, so they show the set actually resolved; a
            // deletion that fails earlier leaves just the messages of the failed step.
            DEBUG_TRACE_NORMAL(kTag, "%s: SystemName = %s", kDeleteSetMethod, params.SystemName.c_str());
            DEBUG_TRACE_NORMAL(kTag, "SynchronizedSet name [%s]", params.SetName.c_str());
            DEBUG_TRACE_NORMAL(kTag, "SynchronizedSet Path [%s]", GetObjectPathString(set).c_str());
            DEBUG_TRACE_NORMAL(kTag, "Force [%d]", 1);
            SmisInParams in;
            // The reference is named "Set" in this method but "SynchronizedSet" in the modify
            // method, so the two parameter lists are not interchangeable.
            in.AddReference("Set", set);
            in.AddBoolean("Force", true);
            SmisMethodAnswer answer = InvokeMethod(conn, service, kDeleteSetMethod, in, kTag, kDeleteSetMethod, kSetRetValLine);
            ReportVendorError(kTag, vendor, answer.retVal);
            PrintParamSet(answer.out, false);
            // The provider's code is returned as it came: 4096 means the deletion was started as a
            // job, so the set may still exist when the caller gets it.
            return static_cast<int>(answer.retVal);
        });
    });
}
