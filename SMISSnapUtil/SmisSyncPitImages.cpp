// The synchronization-aspect commands of SmisAction: a provider's
// point-in-time image of a volume, of a replication group or of a list of
// volumes, made without a target through the replication service
// (CreateSynchronizationAspect, CreateListSynchronizationAspect). They
// follow the map-driven convention of SmisMapArgs.cpp.
#include "SmisAction.h"

#include <algorithm>

using namespace Pegasus;

namespace {

// Makes point-in-time images without a target by turning a map of text arguments into one CIM
// method call on the replication service. Both commands take the same path: a constant row
// describes the command, FindMapService picks the service, names are resolved to object paths,
// SmisInParams collects the input, InvokeMapMethod sends it, and FinishMapMethod turns the return
// value, the output and a job watch into the result. Resolving comes before sending, so an unknown
// volume or group ends a command with nothing made. NameAspectsShown serves the list command after
// a refusal and affects the log, not the result.
const SmisMapCommand kCreateAspect = {"CreateSynchronizationAspect",
                                      "SMIS::CreateSynchronizationAspect",
                                      3,
                                      "%s: Validation Failed: Insufficient Parameters",
                                      OM_SMIS_ERR_INSUFFICIENT_ARGS,
                                      false,
                                      "Class %s for system %s not found",
                                      "%s: Method returned, retVal = %u (0x%x)"};

// The texts in a row are printf formats, so a changed wording must keep its conversions in number,
// type and order: two strings in the not-found line, and a string followed by the return value
// twice in the last one, where 4096 reads "4096 (0x1000)".
const SmisMapCommand kCreateListAspect = {"CreateListSynchronizationAspect",
                                          "SMIS::CreateListSynchronizationAspect",
                                          3,
                                          "%s: Validation Failed: Insufficient Parameters",
                                          OM_SMIS_ERR_INSUFFICIENT_ARGS,
                                          true,
                                          "Class [%s] for system [%s] not found",
                                          "%s: Method returned, retVal = %u (0x%x)"};

const char kNoSyncType[] = "SyncType is not provided. Cannot continue as it is required.";
// Polls of a list job at most: a day of 1 s pauses.
const int kMaxListTries = 86400;


}  // namespace

// Within the body the first failure decides the code returned: no service, then no SyncType, then
// an unknown source, then an unknown group. The list command tests SyncType after its sources, so
// a request with both an unknown volume and no SyncType gives OM_SMIS_RC_INVALID_PARAMETER here
// and OM_SMIS_ERR_OBJECT_NOT_FOUND there.
int SmisAction::CreateSynchronizationAspect(OmCimConnection& conn, SmisArgMap& map, Array<CIMParamValue>& out) {
    const SmisMapCommand& row = kCreateAspect;
    const char* tag = row.tag;
    const SmisMapArgs args(map);
    return RunMapCommand(conn, row, args, [&]() -> int {
        CIMObjectPath service;
        if (!FindMapService(conn, row, args, service)) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
        const int vendor = OMProviderVendor::GetVendorId(service);
        // Derived from the arguments and the service found, so it has to follow FindMapService.
        // Both lookups below are confined to this system.
        const std::string system = MapScopeSystem(args, service);

        const bool haveName = args.Given("Name");
        const std::string name = haveName ? args.Text("Name") : std::string();
        if (!args.Present("SyncType")) {
            DEBUG_TRACE(tag, "%s", kNoSyncType);
            return OM_SMIS_RC_INVALID_PARAMETER;
        }
        const Uint16 syncType = args.Number("SyncType");
        // The argument keys are spelled "mode" and "consistency" in this command but "Mode" and
        // "Consistency" in the list command; the CIM parameters sent are capitalised in both.
        const bool haveMode = args.Given("mode");

        // The source volume: a path, else the volume of the system whose
        // whole Name (ignoring case) is the text.
        CIMObjectPath source;
        bool haveSource = false;
        if (args.Present("SourceElement")) {
            const std::string text = args.Text("SourceElement");
            source = ResolveInScope(conn, ScopeOfService(conn, service, system), OmScopeKind::Volume, text, tag,
                                    "Source volume");
            // A miss comes back as a path without a class name, not as an error code, so this test
            // must stand before the path is traced or sent.
            if (source.getClassName().getString().empty()) {
                DEBUG_TRACE(tag, " LUN UUID %s not found", text.c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            DEBUG_TRACE_NORMAL(tag, "SrcVol: %s", GetObjectPathString(source).c_str());
            haveSource = true;
        }

        // From here on groupForm decides the shape of the request. A group wins over a volume:
        // with both given, the volume has still been looked up, and an unknown one has ended the
        // command, but SourceElement then goes out as null.
        bool groupForm = false;
        CIMObjectPath group;
        if (args.Given("SourceGroup")) {
            const std::string text = args.Text("SourceGroup");
            group = ResolveInScope(conn, ScopeOfService(conn, service, system), OmScopeKind::Group, text, tag,
                                   "Replication Group");
            if (group.getClassName().getString().empty()) {
                DEBUG_TRACE(tag, " Replication Group %s not found", text.c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            groupForm = true;
        }
        // Presence alone counts: the argument's text is not read, and the parameter is sent as
        // null or not at all.
        const bool serviceAccessPoint = args.Present("ServiceAccessPoint");
        const std::string settingData = args.Given("replicationSettingData") ? args.Text("replicationSettingData") : "";
        const bool haveConsistency = args.Given("consistency");
        if (haveConsistency) groupForm = true;

        // An optional value that was not given goes out as a null of a stated CIM type, so the
        // provider still receives the parameter by name.
        SmisInParams in;
        if (haveName) in.AddString("Name", name);
        else in.AddNull("Name", CIMTYPE_STRING, false);
        in.AddUint16("SyncType", syncType);
        if (haveMode) in.AddUint16("Mode", args.Number("mode"));
        else in.AddNull("Mode", CIMTYPE_UINT16, false);
        // The two branches exclude each other, and the source parameter of the form not chosen is
        // sent as null. Consistency can carry a value in the group form alone. When neither branch
        // applies, none of the three parameters is added.
        if (groupForm) {
            in.AddNull("SourceElement", CIMTYPE_REFERENCE, false);
            in.AddReference("SourceGroup", group);
            if (haveConsistency) in.AddUint16("Consistency", args.Number("consistency"));
            else in.AddNull("Consistency", CIMTYPE_UINT16, false);
        } else if (haveSource) {
            in.AddReference("SourceElement", source);
            in.AddNull("SourceGroup", CIMTYPE_REFERENCE, false);
            in.AddNull("Consistency", CIMTYPE_UINT16, false);
        }
        if (serviceAccessPoint) in.AddNull("ServiceAccessPoint", CIMTYPE_REFERENCE, false);

        DEBUG_TRACE_NORMAL(tag, "CreateSynchronizationAspect Parameters");
        DEBUG_TRACE_NORMAL(tag, "ElementName   - %s", name.c_str());
        DEBUG_TRACE_NORMAL(tag, "SyncType     - %d", static_cast<int>(syncType));
        DEBUG_TRACE_NORMAL(tag, "Mode     - %s", haveMode ? args.Text("mode").c_str() : "");
        DEBUG_TRACE_NORMAL(tag, "SourceElement - %s", haveSource ? GetObjectPathString(source).c_str() : "");
        DEBUG_TRACE_NORMAL(tag, "SourceGroup   - %s:",
                           groupForm ? (args.Given("SourceGroup") ? args.Text("SourceGroup").c_str() : "") : "None");
        DEBUG_TRACE_NORMAL(tag, "ServiceAccessPoint   - %s:", "NULL (always)");
        DEBUG_TRACE_NORMAL(tag, "Consistency   - %s:",
                           groupForm ? (haveConsistency ? args.Text("consistency").c_str() : "") : "None");
        DEBUG_TRACE_NORMAL(tag, "Replication Setting data - %s", settingData.c_str());

        const Uint32 retVal = InvokeMapMethod(conn, row, service, in, out);
        // Only an EMC provider's job is watched; another provider's goes on
        // and is no success yet.
        const MapJobWatch watch{vendor == OM_VENDOR_EMC, 10, 1, 0};
        // For an EMC provider the watch allows 10 polls with pauses of 1 s, so a job that needs
        // much longer than about ten seconds outlasts it. Unlike the list command, this one offers
        // no argument to raise that number.
        return FinishMapMethod(conn, row, retVal, out, watch);
    });
}

// Explains a refused list request in the log by searching for aspects that already bear the
// requested names. Names and sources are paired by position: with sources A, B and names n1, n2,
// an aspect of A called n2 is not reported. Since names is indexed by the position in sources, the
// caller must pass arrays of equal length.
void SmisAction::NameAspectsShown(OmCimConnection& conn, const char* tag, const Array<CIMObjectPath>& sources,
                                  const Array<String>& names) {
    // A read that fails names nothing: the refusal stands as answered.
    OmCimConnection::Tolerated look(conn);
    // The tolerance object is declared outside the try block, so it stays in force until the
    // function returns, through the catch block as well.
    try {
        Array<CIMObjectPath> shown;
        for (Uint32 i = 0; i < sources.size(); ++i) {
            CIMObjectPath source = sources[i];
            for (CIMObjectPath aspect : conn.GetAssociatorNamesOrThrow(source, "CIM_SettingsDefineState",
                                                                       "CIM_SynchronizationAspect", "", ""))
                if (GetCIMProp(conn, aspect, "ElementName") == names[i].str()) shown.append(aspect);
        }
        // One failed read silences the whole message, even when other sources gave matches,
        // because the list of paths would then be incomplete.
        if (shown.size() == 0 || conn.HasFailedQuestion()) return;
        DEBUG_TRACE(tag,
                    "CreateListSynchronizationAspect: the provider shows aspects of the names given already: %s "
                    "(made by an earlier request: they hold the content of their making, not the sources' now); "
                    "nothing made: remove them or send other names",
                    PathsText(shown).c_str());
    } catch (const Exception&) {
        // The Pegasus exception ends here, so the caller goes on to FinishMapMethod with the
        // provider's own return value instead of an error from this extra look.
        DEBUG_TRACE(tag, "CreateListSynchronizationAspect: whether the provider shows aspects of the names given can "
                         "not be read");
    }
}

// Names and sources arrive as texts separated by '|', for example Names "n1|n2" with
// SourceElements "v1|v2", and n1 then belongs to v1. The vendor is used for resolving the volumes;
// it plays no part in whether the job is watched.
int SmisAction::CreateListSynchronizationAspect(OmCimConnection& conn, SmisArgMap& map, Array<CIMParamValue>& out) {
    const SmisMapCommand& row = kCreateListAspect;
    const char* tag = row.tag;
    const SmisMapArgs args(map);
    return RunMapCommand(conn, row, args, [&]() -> int {
        CIMObjectPath service;
        if (!FindMapService(conn, row, args, service)) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
        const unsigned int vendor = static_cast<unsigned int>(OMProviderVendor::GetVendorId(service));
        const std::string system = MapScopeSystem(args, service);

        const bool haveNames = args.Given("Names");
        const Array<String> names = haveNames ? InputToStringArray(args.Text("Names"), '|') : Array<String>();

        // Every source is resolved before anything else is tested; the first
        // that is not found ends the command.
        const bool haveSources = args.Present("SourceElements");
        // Filled in the order of the input. Keep that order, since the names are matched to the
        // sources by position.
        Array<CIMObjectPath> sources;
        if (haveSources) {
            for (const std::string& item : StringToVector(args.Text("SourceElements"), '|')) {
                CIMObjectPath volume;
                if (!GetVolumeObjectPath(conn, system, item, volume, vendor)) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
                sources.append(volume);
            }
        }
        if (!args.Present("SyncType")) {
            DEBUG_TRACE(tag, "%s", kNoSyncType);
            return OM_SMIS_RC_INVALID_PARAMETER;
        }
        const Uint16 syncType = args.Number("SyncType");
        const bool haveMode = args.Given("Mode");
        const bool serviceAccessPoint = args.Present("ServiceAccessPoint");
        const std::string settingData = args.Given("replicationSettingData") ? args.Text("replicationSettingData") : "";
        const bool haveConsistency = args.Given("Consistency");

        SmisInParams in;
        if (haveNames) in.AddStrings("Names", names);
        else in.AddNull("Names", CIMTYPE_REFERENCE, false);
        in.AddUint16("SyncType", syncType);
        if (haveMode) in.AddUint16("Mode", args.Number("Mode"));
        else in.AddNull("Mode", CIMTYPE_UINT16, false);
        // Without SourceElements the parameter is left out, not sent as null as the optional
        // values above are.
        if (haveSources) in.AddReferences("SourceElements", sources);
        if (haveConsistency) in.AddUint16("Consistency", args.Number("Consistency"));
        else if (haveSources) in.AddNull("Consistency", CIMTYPE_UINT16, false);
        if (serviceAccessPoint) in.AddNull("ServiceAccessPoint", CIMTYPE_REFERENCE, false);

        // Sent whatever the provider shows: aspects of the names given may be
        // an earlier request's, holding the content of their making, not
        // today's.
        DEBUG_TRACE_NORMAL(tag, "CreateListSynchronizationAspect Parameters");
        DEBUG_TRACE_NORMAL(tag, "SyncType [%d]", static_cast<int>(syncType));
        DEBUG_TRACE_NORMAL(tag, "Mode [%s]", haveMode ? args.Text("Mode").c_str() : "");
        DEBUG_TRACE_NORMAL(tag, "ServiceAccessPoint [%s]", "NULL (always)");
        DEBUG_TRACE_NORMAL(tag, "Consistency [%s]", haveConsistency ? args.Text("Consistency").c_str() : "None");
        DEBUG_TRACE_NORMAL(tag, "ReplicationSettingData [%s]", settingData.c_str());

        const Uint32 retVal = InvokeMapMethod(conn, row, service, in, out);
        // Only a refusal is looked into: 0 means done and OM_SMIS_RC_JOB_STARTED means the work is
        // under way. The equal sizes are what NameAspectsShown needs for its indexing, so 2 names
        // with 3 sources skip the look.
        if (retVal != 0 && retVal != static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED) && haveNames && names.size() > 0 &&
            names.size() == sources.size())
            NameAspectsShown(conn, tag, sources, names);
        // Ten polls are the floor as well as the default, and the argument is read just when a job
        // has started. A request for 5 still gives 10, 600 gives 600, and 100000 is cut to 86400.
        int tries = 10;
        if (retVal == static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED) && args.Present("WatchJobRetryAttempts")) {
            std::int32_t asked = 0;
            OmParseLeadingInt32(args.Text("WatchJobRetryAttempts"), asked);
            tries = std::min(std::max(tries, static_cast<int>(asked)), kMaxListTries);
        }
        // The job is watched whichever vendor the provider has, with 1 s pauses, so 600 tries can
        // hold the caller for about ten minutes.
        return FinishMapMethod(conn, row, retVal, out, MapJobWatch{true, tries, 1, 0});
    });
}
