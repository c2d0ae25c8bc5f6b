// The settings-define-state commands of SmisAction: change the state a
// synchronization aspect defines (delete it, copy it to a target, ...)
// through the replication service's ModifySettingsDefineState and
// ModifyListSettingsDefineState, each aspect named by its ElementName and
// handed over as its CIM_SettingsDefineState association. They follow the
// map-driven convention of SmisMapArgs.cpp.
#include "SmisAction.h"

using namespace Pegasus;

namespace {

// The fields are positional, so the order of the values matters. The same row goes to the service
// lookup, the invocation and the closing step, which keeps the method name, trace tag and messages
// of one command together. The last two texts are printf formats whose placeholders must keep
// their number and order.
const SmisMapCommand kModifyState = {"ModifySettingsDefineState",
                                     "SMIS::ModifySettingsDefineState",
                                     4,
                                     "Validation Failed: Invalid Parameters",
                                     OM_SMIS_RC_INVALID_PARAMETER,
                                     false,
                                     "Class %s for system %s not found",
                                     "%s method Return Value = %u (0x%x)"};

const SmisMapCommand kModifyListState = {"ModifyListSettingsDefineState",
                                         "SMIS::ModifyListSettingsDefineState",
                                         3,
                                         "Validation Failed: Invalid Parameters",
                                         OM_SMIS_RC_INVALID_PARAMETER,
                                         true,
                                         "Class %s] for system [%s] not found",
                                         "%s method Return Value = %u (0x%x)"};

// Shared by both commands, as are the two texts below. Each is passed as the argument of a "%s"
// format, never as the format itself.
const char kNoOperation[] = "Operation value is not given. Cannot continue without it.";
const char kNoAspect[] = "Target SyncAspect instance not specified.";
const char kNoSettingsState[] = "Unable to get the SettingsDefineState relation.";
// ModifySettingsDefineState's operation that copies an aspect to a target.
const Uint16 kCopyToTarget = 5;
// A watched job that does not complete is a failure, whatever its state.
const SmisAction::MapJobWatch kSettingsWatch{true, 60, 10, OM_SMIS_RC_FAILED};

// ModifySettingsDefineState's operation that deletes the aspects.
const Uint16 kDeleteAspect = 4;

// The class-name prefix of a path: its class name up to the first '_'.
std::string ClassPrefix(const CIMObjectPath& path) {
    const std::string cls = path.getClassName().getString().str();
    // A service class "ABC_ReplicationService" gives "ABC". A name without '_' makes find return
    // npos, and substr then gives back the whole name; an empty name gives an empty prefix.
    return cls.substr(0, cls.find('_'));
}

}  // namespace

// Resolves everything the request needs first (service, source, aspect, its settings association,
// target) and leaves with a code at the first item that fails, so the modify request goes out only
// when every check has passed. The invocation fills out, and the closing step reads it for the
// final result.
int SmisAction::ModifySettingDefineState(OmCimConnection& conn, SmisArgMap& map, Array<CIMParamValue>& out) {
    const SmisMapCommand& row = kModifyState;
    const char* tag = row.tag;
    const SmisMapArgs args(map);
    // The lambda holds the locals by reference, so it must run before this method returns. Each
    // return inside it ends only the body and hands its code to RunMapCommand.
    return RunMapCommand(conn, row, args, [&]() -> int {
        CIMObjectPath service;
        // The service is needed first: the scope, the class prefix of the aspect and the object
        // the method is invoked on all come from it.
        if (!FindMapService(conn, row, args, service)) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
        const std::string system = MapScopeSystem(args, service);
        if (!args.Present("Operation")) {
            DEBUG_TRACE(tag, "%s", kNoOperation);
            return OM_SMIS_RC_INVALID_PARAMETER;
        }
        // The text is kept for the trace only; the number read on the next line is what is
        // compared and sent.
        const std::string operationText = args.Text("Operation");
        const Uint16 operation = args.Number("Operation");

        // The source's kind chooses the aspect's class: a volume first. The
        // source and the aspect are the named system's only (the resolver's
        // lookups in the scope of the service's system).
        const OmSystemScope scope = ScopeOfService(conn, service, system);
        const std::string sourceText = args.Text("sourceElement");
        // Remembers which lookup was used, because the aspect's class name below depends on it.
        bool groupSource = false;
        CIMObjectPath source = ScopedByProp(conn, scope, "CIM_StorageVolume", "ElementName", sourceText);
        // An empty class name is how a lookup shows that nothing was found; the same test follows
        // the other lookups here. The group is tried only in that case, so a volume wins over a
        // group of the same name.
        if (source.getClassName().getString().empty()) {
            source = ResolveInScope(conn, scope, OmScopeKind::Group, sourceText, tag, "Source element");
            groupSource = true;
        }
        if (source.getClassName().getString().empty()) {
            DEBUG_TRACE(tag, "Source element [%s]not found.", sourceText.c_str());
            return OM_SMIS_ERR_OBJECT_NOT_FOUND;
        }
        // A missing aspect name gives the insufficient-arguments code, while a missing operation
        // gives the invalid-parameter code, so the caller can tell the two apart.
        if (!args.Present("targetSyncData")) {
            DEBUG_TRACE(tag, "%s", kNoAspect);
            return OM_SMIS_ERR_INSUFFICIENT_ARGS;
        }
        const std::string prefix = ClassPrefix(service);
        // With the service prefix "ABC", a volume source looks for the aspect in "ABC_PiT" and a
        // group source in "ABC_ConsistencyGroupPiT". This relies on the aspect classes sharing the
        // prefix of the service's class.
        String aspectClass(prefix + (groupSource ? "_ConsistencyGroupPiT" : "_PiT"));
        const CIMObjectPath aspect = ScopedByProp(conn, scope, aspectClass, "ElementName", args.Text("targetSyncData"));
        if (aspect.getClassName().getString().empty()) {
            DEBUG_TRACE(tag, "Unable to fetch the target SynchronizedAspect element.");
            return OM_SMIS_ERR_OBJECT_NOT_FOUND;
        }
        // Exactly one association must remain after the two tests below, since states[0] then
        // stands for the aspect in the ownership check, the request and the outcome.
        const Array<CIMObjectPath> states = SettingsStatesOf(conn, aspect);
        if (states.size() == 0) {
            DEBUG_TRACE(tag, "%s", kNoSettingsState);
            return OM_SMIS_ERR_OBJECT_NOT_FOUND;
        }
        // With several associations nothing tells which one is meant, so the command stops rather
        // than pick one.
        if (states.size() > 1) {
            DEBUG_TRACE(tag, "Target PiT/CGPiT has more than one relation to Source Element.");
            return OM_SMIS_RC_INVALID_PARAMETER;
        }
        // Only the named source's aspect: its settings association joins
        // the source to the aspect.
        if (!RelationJoins(conn, states[0], "ManagedElement", source, "SettingData", aspect, tag)) {
            DEBUG_TRACE(tag, "Aspect [%s] is not the one of source element [%s]: nothing sent",
                        args.Text("targetSyncData").c_str(), sourceText.c_str());
            // The code is the same as for an aspect that was not found; only the trace tells the
            // two cases apart.
            return OM_SMIS_ERR_OBJECT_NOT_FOUND;
        }

        // The target: a path, else the volume of the system whose whole
        // Name (ignoring case) is the text; for a copy to the target, the
        // target's point-in-time view association.
        CIMObjectPath target;
        bool haveTarget = false;
        const std::string targetText = args.Text("targetElement");
        // An empty text skips the whole block: haveTarget stays false and TargetElement goes out
        // as a typed null, whatever the operation.
        if (!targetText.empty()) {
            target = ResolveInScope(conn, scope, OmScopeKind::Volume, targetText, tag, "Target volume");
            if (target.getClassName().getString().empty()) {
                DEBUG_TRACE(tag, " LUN UUID %s not found", targetText.c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            DEBUG_TRACE_NORMAL(tag, "TargetVol: %s", GetObjectPathString(target).c_str());
            if (operation == kCopyToTarget) {
                // The target's point-in-time view relation that joins the
                // named source to it: no other pair's view is written.
                const Array<CIMObjectPath> views =
                    conn.GetReferenceNames(target, String(prefix + "_PiTViewSynchronized"));
                // The index is declared outside the loop because its final value is the result: a
                // value equal to the size means no view matched. With no views at all, 0 equals 0
                // and the command ends as not found.
                Uint32 at = 0;
                while (at < views.size() && !SyncJoinsPair(conn, views[at], source, target, tag)) ++at;
                if (at == views.size()) {
                    DEBUG_TRACE(tag, "Sync Path for Target Element[%s] to Source element[%s] not found",
                                targetText.c_str(), sourceText.c_str());
                    return OM_SMIS_ERR_OBJECT_NOT_FOUND;
                }
                // From here target is the view association and no longer the volume, and that is
                // what both the request and the trace carry. The assignment has to follow the
                // search, which compares each view with the volume.
                target = views[at];
            }
            haveTarget = true;
        }
        // There is no special case for zero here: a value that counts as present is sent as it is,
        // whereas the list command turns 0 into a null.
        const bool haveWait = args.Present("WaitForCopyState");
        const std::string waitText = haveWait ? args.Text("WaitForCopyState") : std::string();

        SmisInParams in;
        in.AddUint16("Operation", operation);
        in.AddReference("SettingsState", states[0]);
        if (haveTarget) in.AddReference("TargetElement", target);
        else in.AddNull("TargetElement", CIMTYPE_REFERENCE, false);
        // Parameters this command does not use are still named in the request, each as a null with
        // its CIM type.
        in.AddNull("TargetGroup", CIMTYPE_REFERENCE, false);
        in.AddNull("TargetPool", CIMTYPE_REFERENCE, false);
        in.AddNull("TargetAccessPoint", CIMTYPE_REFERENCE, false);
        in.AddNull("TargetElementCount", CIMTYPE_UINT64, false);
        in.AddNull("TargetSettingGoal", CIMTYPE_REFERENCE, false);
        if (haveWait) in.AddUint16("WaitForCopyState", args.Number("WaitForCopyState"));
        else in.AddNull("WaitForCopyState", CIMTYPE_UINT16, false);

        // The parameters are traced before the invocation, so the log shows what was asked even
        // when the call throws.
        DEBUG_TRACE_NORMAL(tag, "ModifySettingsDefineState method Parameters");
        DEBUG_TRACE_NORMAL(tag, "Operation\t- %s", operationText.c_str());
        DEBUG_TRACE_NORMAL(tag, "SettingState\t- %s", GetObjectPathString(states[0]).c_str());
        DEBUG_TRACE_NORMAL(tag, "TargetElement\t- %s", haveTarget ? GetObjectPathString(target).c_str() : "");
        // Each text serves as the format itself and is given one empty string, so each must hold
        // exactly one "%s".
        for (const char* line : {"TargetGroup\t- %s", "TargetPool\t- %s", "TargetAccessPoint\t- %s",
                                 "TargetElementCount\t- %s", "TargetSettingGoal\t- %s"})
            DEBUG_TRACE_NORMAL(tag, line, "");
        DEBUG_TRACE_NORMAL(tag, "WaitForCopyState\t- %s", waitText.c_str());

        // This is the step that sends the change; the calls before it only look things up. It must
        // come before the closing step, which takes both retVal and the filled out.
        const Uint32 retVal = InvokeMapMethod(conn, row, service, in, out);
        // A vanished job: a deletion leaves the settings associations gone;
        // what any other operation did the provider does not show.
        return FinishMapMethod(conn, row, retVal, out, kSettingsWatch,
                               operation == kDeleteAspect
                                   ? ObjectsOutcome(conn, states, false)
                                   : UnknownOutcome(row.method, states.size() > 0 ? GetObjectPathString(states[0]) : std::string()));
    });
}

// Handles several aspects in one request: "a|b" in targetSyncData becomes two settings
// associations and a single invocation. All names are resolved before anything is sent, so one bad
// name stops the whole list. Unlike the single form, it reads no source element and makes no check
// that a source and an aspect belong together.
int SmisAction::ModifyListSettingsDefineState(OmCimConnection& conn, SmisArgMap& map, Array<CIMParamValue>& out) {
    const SmisMapCommand& row = kModifyListState;
    const char* tag = row.tag;
    const SmisMapArgs args(map);
    return RunMapCommand(conn, row, args, [&]() -> int {
        CIMObjectPath service;
        if (!FindMapService(conn, row, args, service)) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
        const std::string system = MapScopeSystem(args, service);
        if (!args.Present("Operation")) {
            DEBUG_TRACE(tag, "%s", kNoOperation);
            return OM_SMIS_RC_INVALID_PARAMETER;
        }
        const std::string operationText = args.Text("Operation");
        const Uint16 operation = args.Number("Operation");
        if (!args.Present("targetSyncData")) {
            DEBUG_TRACE(tag, "%s", kNoAspect);
            return OM_SMIS_ERR_INSUFFICIENT_ARGS;
        }
        const Array<String> aspectNames = InputToStringArray(args.Text("targetSyncData"), '|');
        // Used twice below: to resolve the target volumes and to decide on the EMC parameter.
        const int vendor = OMProviderVendor::GetVendorId(service);

        // Every aspect and its one settings association, before any target.
        // The aspects are the named system's (the resolver, in the scope of
        // the service's system).
        const OmSystemScope scope = ScopeOfService(conn, service, system);
        Array<CIMObjectPath> states;
        for (const String& name : aspectNames) {
            // The resolver is asked for the aspect kind directly, so no class name is built from
            // the service's prefix and no volume or group case is needed.
            const CIMObjectPath aspect = ResolveInScope(conn, scope, OmScopeKind::Aspect, name.str(), tag, "Aspect");
            if (aspect.getClassName().getString().empty()) {
                DEBUG_TRACE(tag, "Unable to fetch instance of Snap [%s]", name.str().c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            const Array<CIMObjectPath> found = SettingsStatesOf(conn, aspect);
            if (found.size() == 0) {
                DEBUG_TRACE(tag, "%s", kNoSettingsState);
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            if (found.size() > 1) {
                DEBUG_TRACE(tag, "Target Snap has more than one relation to Source Element, something wrong here.");
                return OM_SMIS_RC_INVALID_PARAMETER;
            }
            // One entry is added per name, so states keeps the order of aspectNames. A name given
            // twice is added twice.
            states.append(found[0]);
        }

        // This flag decides the lookup, the parameter and the trace alike, so the three agree on
        // whether targets were given.
        const bool haveTargets = args.Given("targetElement");
        Array<CIMObjectPath> targets;
        if (haveTargets) {
            unsigned int index = 0;
            // Volumes are collected in the order of the text, without removing duplicates. The
            // first one that cannot be resolved ends the command before anything is sent.
            for (const std::string& item : StringToVector(args.Text("targetElement"), '|')) {
                CIMObjectPath volume;
                if (!GetVolumeObjectPath(conn, system, item, volume, static_cast<unsigned int>(vendor)))
                    return OM_SMIS_ERR_OBJECT_NOT_FOUND;
                // The index serves the trace alone and starts at 0, so advancing it inside the
                // call has no effect on the list.
                DEBUG_TRACE_NORMAL(tag, " Target Volume [%u]:[%s]", index++, GetObjectPathString(volume).c_str());
                targets.append(volume);
            }
        }
        // A wait state of 0 counts as none.
        const Uint16 wait = args.Present("WaitForCopyState") ? args.Number("WaitForCopyState") : 0;
        const bool haveElementNames = args.Given("ElementNames");

        SmisInParams in;
        in.AddUint16("Operation", operation);
        // The parameter names are mostly the plural forms of the single command's and the values
        // are arrays, so the two parameter lists are not interchangeable.
        in.AddReferences("SettingsStates", states);
        if (haveTargets) in.AddReferences("TargetElements", targets);
        else in.AddNull("TargetElements", CIMTYPE_REFERENCE, false);
        in.AddNull("TargetGroups", CIMTYPE_REFERENCE, false);
        in.AddNull("TargetPools", CIMTYPE_REFERENCE, false);
        in.AddNull("TargetAccessPoint", CIMTYPE_REFERENCE, false);
        in.AddNull("TargetElementCount", CIMTYPE_UINT64, false);
        in.AddNull("TargetSettingGoals", CIMTYPE_REFERENCE, false);
        // Absent and 0 both arrive here as 0 and go out as a null; a value of 4, for instance, is
        // sent as 4.
        if (wait != 0) in.AddUint16("WaitForCopyState", wait);
        else in.AddNull("WaitForCopyState", CIMTYPE_UINT16, false);
        if (haveElementNames) in.AddStrings("ElementNames", InputToStringArray(args.Text("ElementNames"), '|'));
        else in.AddNull("ElementNames", CIMTYPE_REFERENCE, false);
        // For other vendors the parameter is left out altogether, not sent as a null.
        if (vendor == OM_VENDOR_EMC) in.AddBoolean("EMCSynchronousAction", true);

        DEBUG_TRACE_NORMAL(tag, "ModifyListSettingsDefineState method Parameters");
        DEBUG_TRACE_NORMAL(tag, "Operation\t[%s]", operationText.c_str());
        DEBUG_TRACE_NORMAL(tag, "TargetElements [%s]", haveTargets ? args.Text("targetElement").c_str() : "");
        for (const char* line : {"TargetGroups [%s]", "TargetPools [%s]", "TargetAccessPoint [%s]",
                                 "TargetElementCount [%s]", "TargetSettingGoals [%s]"})
            DEBUG_TRACE_NORMAL(tag, line, "");
        // Tests the number rather than the presence of the text, so a given 0 is traced as empty,
        // matching the null that was sent.
        DEBUG_TRACE_NORMAL(tag, "WaitForCopyState [%s]", wait != 0 ? args.Text("WaitForCopyState").c_str() : "");
        DEBUG_TRACE_NORMAL(tag, "ElementNames [%s]", haveElementNames ? args.Text("ElementNames").c_str() : "");

        // One call covers the whole list. For a deletion the outcome passed on afterwards looks at
        // every association in states; for another operation only the first one is named, and the
        // size test there keeps an empty list from being indexed.
        const Uint32 retVal = InvokeMapMethod(conn, row, service, in, out);
        // A vanished job: a deletion leaves the settings associations gone;
        // what any other operation did the provider does not show.
        return FinishMapMethod(conn, row, retVal, out, kSettingsWatch,
                               operation == kDeleteAspect
                                   ? ObjectsOutcome(conn, states, false)
                                   : UnknownOutcome(row.method, states.size() > 0 ? GetObjectPathString(states[0]) : std::string()));
    });
}
