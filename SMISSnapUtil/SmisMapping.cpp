// Mapping commands of SmisAction: presenting volumes to a host's initiator
// ports or to hardware-ID collections (ExposePaths, ExposeLUsToCollections),
// withdrawing them (HidePaths, Hide3PARPath) and telling whether a volume
// is mapped to a host (IsLunMapped).
#include "SmisAction.h"

#include "OmSmisConfig.h"

#include <set>

using namespace Pegasus;

namespace {

const char kCtlrPathsTag[] = "SMIS::ExposePaths";
const char kExposeLabel[] = "ExposePaths";
const char kHideLabel[] = "HidePaths";
const char kHideCollectionLabel[] = "HideLUsFromStorageHardwareIDCollection";
const char kExposeCollectionLabel[] = "ExposeLUsToStorageHardwareIDCollection";

// Every entry followed by one blank.
std::string joined(const Array<String>& list) {
    std::string out;
    for (Uint32 i = 0; i < list.size(); ++i) out += list[i].str() + " ";
    return out;
}
std::string joined(const Array<Uint16>& list) {
    std::string out;
    for (Uint32 i = 0; i < list.size(); ++i) out += std::to_string(list[i]) + " ";
    return out;
}

// The views in order, each distinct view (same DeviceID and SystemName
// keys) once.
Array<CIMObjectPath> distinctViews(OmCimUtil& util, const Array<CIMObjectPath>& views) {
    Array<CIMObjectPath> out;
    std::set<std::string> seen;
    for (Uint32 i = 0; i < views.size(); ++i) {
        CIMObjectPath p = views[i];
        const std::string id = util.GetPropByObjPath(p, "DeviceID") + '\n' + util.GetPropByObjPath(p, "SystemName");
        if (seen.insert(id).second) out.append(p);
    }
    return out;
}

// The system's own views of the listed DeviceIDs (its Name, as its views'
// keys write it: view ids read the same on every system). Each entry named
// is one of them: false, with the line, for a view only another system has
// (or none has), which is refused, never dropped.
bool viewsOfList(OmCimUtil& util, OmCimConnection& conn, CIMObjectPath& system, const std::vector<std::string>& ids,
                 const char* tag, const std::string& systemName, Array<CIMObjectPath>& views) {
    views = util.GetSystemObjPathListByPropList(conn, "CIM_SCSIProtocolController", "DeviceID", ids,
                                                util.GetPropByObjPath(system, "Name"));
    for (const std::string& id : ids) {
        if (id.empty()) continue;
        bool found = false;
        for (Uint32 i = 0; i < views.size() && !found; ++i) found = util.GetPropByObjPath(views[i], "DeviceID") == id;
        if (!found) {
            util.DEBUG_TRACE(tag, "View [%s] not found in system [%s]", id.c_str(), systemName.c_str());
            return false;
        }
    }
    return true;
}

Array<CIMObjectPath> oneView(const CIMObjectPath& view) {
    Array<CIMObjectPath> out;
    out.append(view);
    return out;
}

// A mapping method's job: watched 60 times, 10 seconds apart.
constexpr int kMapJobTries = 60;
constexpr int kMapJobSeconds = 10;

// Whether the Hostmod setting turns IBM SVC's Force off (greater than 0).
bool ForceOf(const char* setting) {
    int value = 0;
    OmSmisConfig::GetInt(setting, value);
    return !(value > 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// lunmap

int SmisAction::ExposePaths(OmCimConnection& conn, std::vector<std::string>& args) {
    static const char* const kTag = kCtlrPathsTag;
    return Command(conn, kTag, [&]() -> int {
        if (args.size() < 3)
            return Usage(kTag, {std::string(kExposeLabel) + ": lunmap: Insufficient params specified, need:",
                                "\tSystemName LunNameList InitiatorPortList [DevNumList DevAccList TargetPortList "
                                "ViewCtlrList]",
                                "\t\tDeviceAccess: 2 = rw, 3 = ro, 4 = none", "\t\t\tLists are comma-delimited"});
        const std::string& systemName = args[0];
        Array<String> volumes, ports, devNums, targets;
        Array<Uint16> access;
        std::vector<std::string> viewIds;
        if (!IsNullArg(args[1])) volumes = InputToStringArray(args[1], ',');
        if (!IsNullArg(args[2])) ports = InputToStringArray(args[2], ',');
        if (!IsAbsentArg(args, 3)) devNums = InputToStringArray(args[3], ',');
        if (!IsAbsentArg(args, 4)) access = InputToIntArray(args[4], ',');
        if (!IsAbsentArg(args, 5)) targets = InputToStringArray(args[5], ',');
        const bool viewsGiven = !IsAbsentArg(args, 6);
        if (viewsGiven) viewIds = StringToVector(args[6], ',');

        return RunGuardedCommand(kTag, kExposeLabel, SmisCatchForm::LabelledCimOnly, OM_SMIS_RC_FAILED, [&]() -> int {
            CIMObjectPath system = GetSystemObjPathByNameProp(conn, systemName);
            const int vendor = OMProviderVendor::GetVendorId(system);
            if (GetObjectPathString(system).empty()) return OM_SMIS_ERR_OBJECT_NOT_FOUND;

            Array<CIMObjectPath> views;
            if (!viewsGiven) {
                switch (vendor) {
                case OM_VENDOR_HP_EVA: views = GetHPCtlrListByHwIDs(conn, system, ports); break;
                case OM_VENDOR_LSI:
                case OM_VENDOR_DCIM:
                case OM_VENDOR_NETAPP: views = GetLSICtlrListByHwIDs(conn, system, ports, false); break;
                case OM_VENDOR_IBM_SVC: views = GetIBMSVCCtlrListByHwIDs(conn, system, ports); break;
                case OM_VENDOR_FUJITSU: views = GetEternusCtlrListByHwIDs(conn, system, ports); break;
                default: break;
                }
                DEBUG_TRACE_NORMAL(kTag, "%s: ViewController List size [%d]", kExposeLabel,
                                   static_cast<int>(views.size()));
                if (views.size() == 0)
                    DEBUG_TRACE_NORMAL(kTag,
                                       "No views found for the HBA port(s) [%s], going to create new view. This method "
                                       "may fail",
                                       args[2].c_str());
            }
            DEBUG_TRACE_NORMAL(kTag, "%s: SystemName = %s", kExposeLabel, systemName.c_str());
            DEBUG_TRACE_NORMAL(kTag, "HBA ports: %s", joined(ports).c_str());
            DEBUG_TRACE_NORMAL(kTag, "LUNs: %s", joined(volumes).c_str());
            if (devNums.size() > 0) DEBUG_TRACE_NORMAL(kTag, "DevNums: %s", joined(devNums).c_str());
            if (access.size() > 0) DEBUG_TRACE_NORMAL(kTag, "Device Access: %s", joined(access).c_str());
            if (targets.size() > 0) {
                DEBUG_TRACE_NORMAL(kTag, "Target Ports: ");
                DEBUG_TRACE_NORMAL(kTag, "Target Ports: %s", joined(targets).c_str());
            }
            if (devNums.size() > 0 && devNums.size() != volumes.size()) {
                DEBUG_TRACE(kTag, "%s array size mismatch with %s: %d not == %d", "DevNum", "Volume",
                            static_cast<int>(devNums.size()), static_cast<int>(volumes.size()));
                return OM_SMIS_RC_INVALID_PARAMETER;
            }
            if (access.size() > 0 && access.size() != volumes.size()) {
                DEBUG_TRACE(kTag, "%s array size mismatch with %s: %d not == %d", "DeviceAccess", "Volume",
                            static_cast<int>(access.size()), static_cast<int>(volumes.size()));
                return OM_SMIS_RC_INVALID_PARAMETER;
            }
            // Each volume named is one of the system's (by path or Name),
            // before anything is sent; the Names sent are the provider's
            // own spelling of them (another spelling may be another
            // system's volume).
            const OmSystemScope scope = ScopeOfSystemPath(system, systemName);
            if (!ResolveAllInScope(conn, scope, OmScopeKind::Volume, volumes, kTag, "Storage Volume", &volumes))
                return OM_SMIS_ERR_VOLUME_NOT_FOUND;
            // The target ports are the system's own: another array's port
            // would be sent to this one's service.
            if (!ResolveAllInScope(conn, scope, OmScopeKind::TargetPort, targets, kTag, "Target port", &targets))
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            CIMObjectPath service = GetCtlrservicePath(conn, system);
            if (GetObjectPathString(service).empty()) return OM_SMIS_ERR_OBJECT_NOT_FOUND;

            if (viewsGiven) {
                DEBUG_TRACE_NORMAL(kTag, "Getting view controllers from the arguments passed in");
                // A view not the system's is never dropped for a mapping by
                // the host's ports the caller did not ask for.
                if (!viewsOfList(*this, conn, system, viewIds, kTag, systemName, views))
                    return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            const bool eternus = vendor == OM_VENDOR_FUJITSU;
            const Array<String> hostPorts = ports;
            Array<CIMObjectPath> further;
            if (views.size() > 0) {
                DEBUG_TRACE_NORMAL(kTag, " Clearing initiator port list as requirement by %s", kExposeLabel);
                ports.clear();
                if (eternus) {
                    further = distinctViews(*this, views);
                    targets.clear();
                    devNums.clear();
                }
                if (views.size() > 1) {
                    DEBUG_TRACE_NORMAL(kTag, "Trimming controller list size [%d] to [1]", static_cast<int>(views.size()));
                    views = oneView(views[0]);
                }
            }
            SmisInParams base;
            base.AddStrings("LUNames", volumes);
            if (ports.size() > 0) base.AddStrings("InitiatorPortIDs", ports);
            else base.AddNull("InitiatorPortIDs", CIMTYPE_STRING, true);
            if (targets.size() > 0) base.AddStrings("TargetPortIDs", targets);
            else base.AddNull("TargetPortIDs", CIMTYPE_STRING, true);
            if (devNums.size() > 0) base.AddStrings("DeviceNumbers", devNums);
            else base.AddNull("DeviceNumbers", CIMTYPE_STRING, true);
            if (access.size() > 0) base.Add("DeviceAccesses", CIMValue(access));
            else base.AddNull("DeviceAccesses", CIMTYPE_UINT16, true);
            SmisInParams in = base;
            if (vendor == OM_VENDOR_IBM_SVC) in.AddBoolean("Force", ForceOf("IBMSVC_DISABLE_FORCE_MAP"));
            if (views.size() > 0) in.AddReferences("ProtocolControllers", views);
            else in.AddNull("ProtocolControllers", CIMTYPE_REFERENCE, true);

            // The mapping is done when its job completed. A job that
            // vanished is read back, each volume on its own: every one in
            // the view sent (their membership read before the request), or
            // (a view the provider makes) every one in a view serving the
            // ports.
            JobOutcome mapped;
            if (views.size() > 0) mapped = ViewMembershipOutcome(conn, system, volumes, views[0], true, kExposeLabel);
            SmisMethodAnswer answer = InvokeMethod(conn, service, kExposeLabel, in, kTag, kExposeLabel,
                                                   "%s: RetVal = %u (0x%x),  OutParams size = %u");
            int result = static_cast<int>(answer.retVal);
            if (answer.retVal == static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED)) {
                PrintParamSet(answer.out, false);
                // A view sent is read back as made above. Without one the
                // host has none yet: no volume was mapped to its ports
                // before the request.
                if (views.size() == 0 && (vendor == OM_VENDOR_HP_XP || vendor == OM_VENDOR_UNKNOWN)) {
                    mapped = UnknownOutcome(kExposeLabel, joined(volumes) + "for the ports " + joined(hostPorts));
                } else if (views.size() == 0) {
                    // Each volume on its own reaches the ports through a
                    // view: one already mapped proves nothing of another.
                    mapped = [this, &conn, system, volumes, hostPorts]() {
                        std::vector<Shown> each;
                        for (const String& volume : volumes) {
                            Array<String> one;
                            one.append(volume);
                            each.push_back(GetCtlrPathList(conn, system, one, hostPorts).size() > 0 ? Shown::Made
                                                                                                    : Shown::Absent);
                            if (JudgeEachObject(false, each) == ReadBack::NotDone) return false;
                        }
                        return JudgeEachObject(false, each) == ReadBack::Done;
                    };
                }
                result = WatchMethodJob(conn, kTag, kExposeLabel, service, answer.out, kMapJobTries, kMapJobSeconds,
                                        "the mapping", mapped);
            } else if (answer.retVal != 0 && views.size() == 0) {
                // Another answer than the one the ports' text words stays
                // the cause beside it.
                if (answer.retVal != static_cast<Uint32>(OM_SMIS_RC_MAP_FAILED_NO_VIEW))
                    MethodAnswered(kExposeLabel, service, answer.retVal);
                result = OM_SMIS_RC_MAP_FAILED_NO_VIEW;
                PrintParamSet(answer.out, true);
            } else if (answer.retVal != 0) {
                DEBUG_TRACE(kTag, "%s: Method failed, retVal = %u (0x%x)", kExposeLabel, answer.retVal, answer.retVal);
                PrintParamSet(answer.out, true);
            } else {
                PrintParamSet(answer.out, false);
            }
            // Eternus maps one view per call: the further views of the host
            // get a call each; a further view left unmapped is a failure.
            if (eternus && result == 0 && further.size() > 1) {
                DEBUG_TRACE(kTag, "%s: Making additional mapping for [%d] target ports", kExposeLabel,
                            static_cast<int>(further.size() - 1));
                result = EachFurtherView(conn, kTag, kExposeLabel, service, base, further, system, volumes, true,
                                         "the mapping");
            }
            return result;
        });
    });
}

// ---------------------------------------------------------------------------
// Exposing to hardware-ID collections

int SmisAction::ExposeLUsToCollections(OmCimConnection& conn, std::vector<std::string>& args) {
    static const char kTag[] = "SMIS::ExposeLUsToCollections";
    return Command(conn, kTag, [&]() -> int {
        if (args.size() < 4)
            return Usage(kTag, {"ExposeLUsToCollections: Insufficient params specified",
                                "\tSystemName CollectionNameList LunNameList DevAccList"});
        const std::string& systemName = args[0];
        Array<String> collections = InputToStringArray(args[1], ',');
        if (collections.size() == 0) {
            DEBUG_TRACE(kTag, "collectionNameList count (0)...Nothing todo");
            return OM_SMIS_ERR_INSUFFICIENT_ARGS;
        }
        Array<String> volumes = InputToStringArray(args[2], ',');
        if (volumes.size() == 0) {
            DEBUG_TRACE(kTag, "volNameList count (0)...Nothing todo");
            return OM_SMIS_ERR_INSUFFICIENT_ARGS;
        }
        const Array<Uint16> access = InputToIntArray(args[3], ',');
        if (access.size() == 0) {
            DEBUG_TRACE(kTag, "devAccList count (0)...Nothing todo");
            return OM_SMIS_ERR_INSUFFICIENT_ARGS;
        }
        const char* label = kExposeCollectionLabel;
        return RunGuardedCommand(kTag, label, SmisCatchForm::LabelledCimOnly, OM_SMIS_RC_FAILED, [&]() -> int {
            CIMObjectPath system = GetSystemObjPathByNameProp(conn, systemName);
            if (GetObjectPathString(system).empty()) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            DEBUG_TRACE_NORMAL(kTag, "%s: SystemName = %s", label, systemName.c_str());
            DEBUG_TRACE_NORMAL(kTag, "LUNs: %s", joined(volumes).c_str());
            DEBUG_TRACE_NORMAL(kTag, "collectionNameList: %s", joined(collections).c_str());
            DEBUG_TRACE_NORMAL(kTag, "Device Access: %s", joined(access).c_str());
            if (access.size() != volumes.size()) {
                DEBUG_TRACE(kTag, "%s array size mismatch with %s: %d not == %d", "DeviceAccess", "Volume",
                            static_cast<int>(access.size()), static_cast<int>(volumes.size()));
                return OM_SMIS_RC_INVALID_PARAMETER;
            }
            // Each volume and each collection named is one of the system's,
            // before anything is sent; the Names and collection names sent
            // are the provider's own spelling of them.
            const OmSystemScope scope = ScopeOfSystemPath(system, systemName);
            if (!ResolveAllInScope(conn, scope, OmScopeKind::Volume, volumes, kTag, "Storage Volume", &volumes))
                return OM_SMIS_ERR_VOLUME_NOT_FOUND;
            if (!ResolveAllInScope(conn, scope, OmScopeKind::Collection, collections, kTag, "Hardware ID collection",
                                   &collections))
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            CIMObjectPath service = GetCtlrservicePath(conn, system);
            if (GetObjectPathString(service).empty()) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            const int vendor = OMProviderVendor::GetVendorId(service);
            SmisInParams in;
            in.AddStrings("LUNames", volumes);
            in.AddStrings("HostNames", collections);
            in.AddNull("TargetPortIDs", CIMTYPE_STRING, true);
            in.AddNull("DeviceNumbers", CIMTYPE_STRING, true);
            in.Add("DeviceAccesses", CIMValue(access));
            in.AddNull("ProtocolControllers", CIMTYPE_REFERENCE, true);
            SmisMethodAnswer answer = InvokeMethod(conn, service, label, in, kTag, label,
                                                   "%s: RetVal = %u (0x%x),  OutParams size = %u");
            if (answer.retVal == static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED)) {
                // The view the collections' ports reach is the provider's to
                // choose: a job that vanished leaves the outcome unknown.
                PrintParamSet(answer.out, false);
                return WatchMethodJob(conn, kTag, label, service, answer.out, kMapJobTries, kMapJobSeconds,
                                      "the mapping",
                                      UnknownOutcome(label, joined(volumes) + "for " + joined(collections)));
            }
            if (answer.retVal == 0) {
                PrintParamSet(answer.out, false);
            } else {
                DEBUG_TRACE(kTag, "%s: Method failed", label);
                ReportVendorError(kTag, vendor, answer.retVal);
                PrintParamSet(answer.out, true);
            }
            return static_cast<int>(answer.retVal);
        });
    });
}

// ---------------------------------------------------------------------------
// unmaplun

int SmisAction::HidePaths(OmCimConnection& conn, std::vector<std::string>& args) {
    static const char kTag[] = "SMIS::HidePaths";
    return Command(conn, kTag, [&]() -> int {
        if (args.size() < 2)
            return Usage(kTag, {std::string(kHideLabel) + " : unmaplun: insufficient args specified, need:",
                                "\tSystemName VolNameList [InitiatorPortList TargetPortList ViewCtlrList]",
                                "\t\tLists are comma-delimited"});
        const std::string& systemName = args[0];
        Array<String> names = InputToStringArray(args[1], ',');
        Array<String> ports, targets;
        std::vector<std::string> viewList;
        Array<String> volumePaths;
        if (!IsAbsentArg(args, 2)) ports = InputToStringArray(args[2], ',');
        if (!IsAbsentArg(args, 3)) targets = InputToStringArray(args[3], ',');
        if (!IsAbsentArg(args, 4)) viewList = StringToVector(args[4], ',');
        if (!IsAbsentArg(args, 5)) volumePaths.append(String(args[5]));

        DEBUG_TRACE_NORMAL(kTag, "%s: SystemName = %s", kHideLabel, systemName.c_str());
        DEBUG_TRACE_NORMAL(kTag, "Volumes: size [%d] %s", static_cast<int>(names.size()), joined(names).c_str());
        if (ports.size() > 0)
            DEBUG_TRACE_NORMAL(kTag, "HBA ports(%d): %s", static_cast<int>(ports.size()), joined(ports).c_str());
        if (targets.size() > 0) DEBUG_TRACE_NORMAL(kTag, "Target Ports: %s", joined(targets).c_str());
        DEBUG_TRACE_NORMAL(kTag, "Volume paths: size [%d] %s", static_cast<int>(volumePaths.size()),
                           joined(volumePaths).c_str());
        // Without the host's ports the lookup takes every view of the volume
        // (and a view list sends no selector at all): the volume would be
        // withdrawn from other hosts.
        if (ports.size() == 0) {
            DEBUG_TRACE(kTag, "%s : unmaplun: no initiator ports given, the host to unmap from is unknown", kHideLabel);
            return OM_SMIS_ERR_INSUFFICIENT_ARGS;
        }

        return RunGuardedCommand(kTag, kHideLabel, SmisCatchForm::LabelledSpacedUnknown, OM_SMIS_RC_FAILED,
                                 [&]() -> int {
            CIMObjectPath system = GetSystemObjPathByNameProp(conn, systemName);
            if (GetObjectPathString(system).empty()) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            // Each Name sent is one of the system's volumes (by path or
            // Name) and each target port one of its own, before anything is
            // sent, in the provider's own spelling: a Name or port only
            // another system has would unmap there.
            const OmSystemScope scope = ScopeOfSystemPath(system, systemName);
            if (!ResolveAllInScope(conn, scope, OmScopeKind::Volume, names, kTag, "Storage Volume", &names))
                return OM_SMIS_ERR_VOLUME_NOT_FOUND;
            if (!ResolveAllInScope(conn, scope, OmScopeKind::TargetPort, targets, kTag, "Target port", &targets))
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;

            Array<CIMObjectPath> views;
            if (viewList.empty()) {
                Array<String> lookupVolumes;
                if (names.size() == 1 && volumePaths.size() == 1) {
                    DEBUG_TRACE_NORMAL(kTag, "Controller paths processing with volume path list");
                    lookupVolumes = volumePaths;
                } else {
                    DEBUG_TRACE_NORMAL(kTag, "Controller paths processing with volume name list");
                    lookupVolumes = names;
                }
                Array<String> providerNames;
                views = GetCtlrPathList(conn, system, lookupVolumes, ports, &providerNames);
                // Names given in other letter case are sent as the provider
                // writes them.
                if (providerNames.size() == names.size()) names = providerNames;
                DEBUG_TRACE_NORMAL(kTag, "HidePaths : viewCtlrList size [%d]", static_cast<int>(views.size()));
                if (views.size() == 0 && !NamesAVolume(conn, system, lookupVolumes)) {
                    // A volume that is not there is not found, never "not mapped".
                    DEBUG_TRACE(kTag, "Storage Volume <%s> not found", joined(lookupVolumes).c_str());
                    return OM_SMIS_ERR_VOLUME_NOT_FOUND;
                }
                // A vendor without a port lookup finds no view for any host:
                // a volume that has views may be mapped here. The host's
                // ports are sent and the provider hides it from their views
                // (as "lunmap" maps it there by the ports).
                bool byPorts = false;
                if (views.size() == 0) {
                    const int systemVendor = OMProviderVendor::GetVendorId(system);
                    if (systemVendor == OM_VENDOR_HP_XP || systemVendor == OM_VENDOR_UNKNOWN)
                        byPorts = GetCtlrPathList(conn, system, lookupVolumes, Array<String>()).size() > 0;
                    if (!byPorts) {
                        DEBUG_TRACE(kTag, "Can not unmap the volume, not mapped to the host");
                        return OM_SMIS_ERR_NOT_MAPPED;
                    }
                    // Read first what the provider shows through the standard
                    // associations: a volume that no view the host's ports
                    // reach presents is not mapped to this host (an earlier
                    // run's outcome unknown included), answered as the vendor
                    // lookups answer it, nothing sent. A provider that shows
                    // none of the ports leaves it to the provider.
                    bool portsShown = false;
                    Array<CIMObjectPath> volumes = VolumesOfTexts(conn, system, lookupVolumes);
                    const bool presented = ViewsShowingVolumesToPorts(conn, volumes, ports, portsShown).size() > 0;
                    const Shown shown = !portsShown ? Shown::Unread : presented ? Shown::Made : Shown::Absent;
                    if (ReadFirst(Change::Remove, shown) == BeforeChange::AlreadyDone) {
                        DEBUG_TRACE(kTag,
                                    "Can not unmap the volume, not mapped to the host: no view the host's ports reach "
                                    "presents it; nothing sent");
                        return OM_SMIS_ERR_NOT_MAPPED;
                    }
                    DEBUG_TRACE_NORMAL(kTag,
                                       "The volume has masking views and this provider has no lookup of the host's: "
                                       "unmapping by the host's ports");
                } else {
                    DEBUG_TRACE_NORMAL(kTag, "HidePaths : viewCtlr %s", GetObjectPathString(views[0]).c_str());
                }
            } else {
                // Only the views named, those of this system whose DeviceID
                // is a listed entry, each of them (as lunmap takes them): a
                // request naming no view would hide the volume from every
                // host on a provider that takes no ports.
                if (!viewsOfList(*this, conn, system, viewList, kTag, systemName, views))
                    return OM_SMIS_ERR_OBJECT_NOT_FOUND;
                DEBUG_TRACE_NORMAL(kTag, "HidePaths : viewCtlrList size [%d]", static_cast<int>(views.size()));
                if (views.size() == 0) {
                    DEBUG_TRACE(kTag, "Can not unmap the volume, not mapped to the host");
                    return OM_SMIS_ERR_NOT_MAPPED;
                }
            }
            CIMObjectPath service = GetCtlrservicePath(conn, system);
            if (GetObjectPathString(service).empty()) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            const int vendor = OMProviderVendor::GetVendorId(service);
            const bool eternus = vendor == OM_VENDOR_FUJITSU;

            Array<CIMObjectPath> further;
            if (views.size() > 0) {
                ports.clear();
                further = distinctViews(*this, views);
                if (views.size() > 1) {
                    DEBUG_TRACE_NORMAL(kTag, "Trimming controller list size [%d] to [1]", static_cast<int>(views.size()));
                    views = oneView(views[0]);
                }
            }
            if (eternus) {
                ports.clear();
                targets.clear();
            }
            SmisInParams base;
            base.AddStrings("LUNames", names);
            if (ports.size() > 0) base.AddStrings("InitiatorPortIDs", ports);
            else base.AddNull("InitiatorPortIDs", CIMTYPE_STRING, true);
            if (targets.size() > 0) base.AddStrings("TargetPortIDs", targets);
            else base.AddNull("TargetPortIDs", CIMTYPE_STRING, true);
            if (vendor == OM_VENDOR_IBM_SVC) base.AddBoolean("Force", ForceOf("IBMSVC_DISABLE_FORCE_UNMAP"));
            SmisInParams in = base;
            if (views.size() > 0) in.AddReferences("ProtocolControllers", views);
            else in.AddNull("ProtocolControllers", CIMTYPE_REFERENCE, true);
            // A request whose every selector is null names no host and no
            // view: the provider would hide the volume from all of them.
            if (views.size() == 0 && ports.size() == 0 && targets.size() == 0) {
                DEBUG_TRACE(kTag, "%s : unmaplun: no view, initiator or target port to unmap from, nothing sent",
                            kHideLabel);
                return OM_SMIS_ERR_INSUFFICIENT_ARGS;
            }

            // A job is watched to its end; one that vanished is read back:
            // the volumes no longer in the view they left (their membership
            // read before the request).
            auto watched = [&](SmisMethodAnswer& sent, const JobOutcome& left) {
                return WatchMethodJob(conn, kTag, kHideLabel, service, sent.out, kMapJobTries, kMapJobSeconds,
                                      "the unmapping", left);
            };
            const JobOutcome left =
                views.size() > 0 ? ViewMembershipOutcome(conn, system, names, views[0], false, kHideLabel) : JobOutcome();
            SmisMethodAnswer answer = InvokeMethod(conn, service, kHideLabel, in, kTag, kHideLabel,
                                                   "%s : RetVal = %u (0x%x),  OutParams size = %u");
            int result = static_cast<int>(answer.retVal);
            if (answer.retVal == static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED)) {
                PrintParamSet(answer.out, false);
                result = views.size() > 0 ? watched(answer, left)
                                          : WatchMethodJob(conn, kTag, kHideLabel, service, answer.out, kMapJobTries,
                                                           kMapJobSeconds, "the unmapping",
                                                           UnknownOutcome(kHideLabel, joined(names)));
                if (result != 0) return result;
            } else if (answer.retVal != 0) {
                DEBUG_TRACE(kTag, "%s : Failed...", kHideLabel);
                MethodAnswered(kHideLabel, service, answer.retVal);
                PrintParamSet(answer.out, true);
                return result;
            } else {
                PrintParamSet(answer.out, false);
            }
            // Each further distinct view of the host still presents the
            // volume: hide it there too, one view per call.
            if (further.size() > 1) {
                DEBUG_TRACE(kTag, "%s: Making additional unmapping for [%d] target ports", kHideLabel,
                            static_cast<int>(further.size() - 1));
                result = EachFurtherView(conn, kTag, kHideLabel, service, base, further, system, names, false,
                                         "the unmapping");
            }
            return result;
        });
    });
}

int SmisAction::EachFurtherView(OmCimConnection& conn, const char* tag, const char* label, const CIMObjectPath& service,
                                const SmisInParams& base, const Array<CIMObjectPath>& further,
                                const CIMObjectPath& system, const Array<String>& volumes, bool present,
                                const char* what) {
    // The views the volumes went through already: a later failure names
    // them (they stay as they are: each view's change stands on its own).
    Array<CIMObjectPath> done;
    done.append(further[0]);
    auto earlier = [&]() {
        return std::string("the volumes were ") + (present ? "mapped" : "unmapped") + " already through " +
               PathsText(done) + " and stay so";
    };
    // Told with the failure's cause wherever it is kept: the connection's
    // (a question failed, an outcome unknown), else the command's own lines
    // and JobFailure (a refused request, a job's end).
    auto tellEarlier = [&](bool jobEnded) {
        const std::string told = earlier();
        NameLeft(told);
        const bool question = conn.HasFailedQuestion() && conn.GetErrorCode() != 0;
        if (question && conn.GetErrorText().find(told) == std::string::npos)
            conn.SetErrorCause(conn.GetErrorCode(), conn.GetErrorText() + "; " + told);
        if (jobEnded) DEBUG_TRACE(tag, "%s", JobFailure().c_str());
        else if (!question) DEBUG_TRACE(tag, "%s: %s", label, told.c_str());
    };
    for (Uint32 i = 1; i < further.size(); ++i) {
        int result = 0;
        try {
            SmisInParams more = base;
            more.AddReferences("ProtocolControllers", oneView(further[i]));
            const JobOutcome outcome = ViewMembershipOutcome(conn, system, volumes, further[i], present, label);
            SmisMethodAnswer next =
                InvokeMethod(conn, service, label, more, tag, label, "%s: RetVal = %u (0x%x),  OutParams size = %u");
            PrintParamSet(next.out, true);
            result = static_cast<int>(next.retVal);
            if (next.retVal == static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED))
                result = WatchMethodJob(conn, tag, label, service, next.out, kMapJobTries, kMapJobSeconds, what, outcome);
            else if (next.retVal != 0)
                MethodAnswered(label, service, next.retVal);
        } catch (const Exception&) {
            tellEarlier(false);
            throw;
        }
        // The first failure is the cause: nothing further is sent.
        if (result != 0) {
            tellEarlier(true);
            return result;
        }
        done.append(further[i]);
    }
    return 0;
}

int SmisAction::Hide3PARPath(OmCimConnection& conn, CIMObjectPath& system, Array<String>& names, CIMObjectPath& view) {
    static const char kTag[] = "SMIS::HidePath2";
    const char* label = kHideLabel;
    return Command(conn, kTag, [&]() -> int {
        return RunGuardedCommand(kTag, label, SmisCatchForm::LabelledCimOnly, OM_SMIS_RC_FAILED, [&]() -> int {
            if (names.size() == 0) {
                DEBUG_TRACE(kTag, "%s : no volume name given", label);
                return OM_SMIS_RC_FAILED;
            }
            // Only a view of the system is hidden from, and only the
            // system's volumes (each Name, alone or in a list, found among
            // them first, and sent in the provider's own spelling).
            if (!RequireOnConnection(conn, system, kTag, "System") || !RequireOnConnection(conn, view, kTag, "View"))
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            const OmSystemScope scope = ScopeOfSystemPath(system, GetPropByObjPath(system, "Name"));
            if (!RequireInScope(conn, scope, view, kTag, "View")) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            if (!ResolveAllInScope(conn, scope, OmScopeKind::Volume, names, kTag, "Storage Volume", &names))
                return OM_SMIS_ERR_VOLUME_NOT_FOUND;
            CIMObjectPath service = GetCtlrservicePath(conn, system);
            if (GetObjectPathString(service).empty()) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            DEBUG_TRACE_NORMAL(kTag, "%s : Hiding [Volume - %s] [ClrPath - %s]", label, names[0].str().c_str(),
                               GetObjectPathString(view).c_str());
            SmisInParams in;
            in.AddStrings("LUNames", names);
            in.AddNull("InitiatorPortIDs", CIMTYPE_STRING, true);
            in.AddNull("TargetPortIDs", CIMTYPE_STRING, true);
            in.AddReferences("ProtocolControllers", oneView(view));
            // Read first: volumes the view no longer presents were hidden
            // already (an earlier run whose outcome was unknown).
            const ViewMembership before = VolumesInView(conn, system, names, view);
            const Shown shown = before == ViewMembership::None          ? Shown::Absent
                                : before == ViewMembership::NoVolumes ? Shown::Unread
                                                                      : Shown::Made;
            if (ReadFirst(Change::Remove, shown) == BeforeChange::AlreadyDone) {
                DEBUG_TRACE_NORMAL(kTag, "%s : already hidden: the view %s presents none of the volumes; nothing sent",
                                   label, GetObjectPathString(view).c_str());
                return OM_SMIS_RC_OK;
            }
            const char* kRetVal = "%s : RetVal = %u (0x%x),  OutParams size = %u";
            const JobOutcome left = ViewMembershipOutcome(conn, system, names, view, false, kHideLabel);
            SmisMethodAnswer answer = InvokeMethod(conn, service, kHideLabel, in, kTag, label, kRetVal);
            if (answer.retVal == static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED)) {
                PrintParamSet(answer.out, false);
                return WatchMethodJob(conn, kTag, kHideLabel, service, answer.out, kMapJobTries, kMapJobSeconds,
                                      "the unmapping", left);
            }
            if (answer.retVal == 0) {
                PrintParamSet(answer.out, false);
                return OM_SMIS_RC_OK;
            }
            PrintParamSet(answer.out, true);
            DEBUG_TRACE(kTag, "%s : Failed. So trying with HideLUsFromStorageHardwareIDCollection", label);
            // From here on the lines, the handlers' included, carry the
            // fallback method's label.
            label = kHideCollectionLabel;
            return RunGuardedCommand(kTag, label, SmisCatchForm::LabelledCimOnly, OM_SMIS_RC_FAILED, [&]() -> int {
                const JobOutcome hidden = ViewMembershipOutcome(conn, system, names, view, false, kHideCollectionLabel);
                SmisMethodAnswer fallback = InvokeMethod(conn, service, kHideCollectionLabel, in, kTag, label, kRetVal);
                if (fallback.retVal == static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED)) {
                    PrintParamSet(fallback.out, false);
                    return WatchMethodJob(conn, kTag, kHideCollectionLabel, service, fallback.out, kMapJobTries,
                                          kMapJobSeconds, "the unmapping", hidden);
                }
                if (fallback.retVal == 0) {
                    PrintParamSet(fallback.out, false);
                } else {
                    DEBUG_TRACE(kTag, "%s : Failed.", label);
                    PrintParamSet(fallback.out, true);
                }
                return static_cast<int>(fallback.retVal);
            });
        });
    });
}

// ---------------------------------------------------------------------------
// chklunmap

int SmisAction::IsLunMapped(OmCimConnection& conn, std::vector<std::string>& args) {
    static const char kTag[] = "SMIS::IsLunMapped";
    return Command(conn, kTag, [&]() -> int {
        if (args.size() < 3)
            return Usage(kTag, {"chklunmap: Insufficient params specified", "    need: SystemName volName initiatorPortsList",
                                "\t List is comma delimited"});
        return RunGuardedCommand(kTag, "IsLunMapped", SmisCatchForm::Plain, OM_SMIS_RC_FAILED, [&]() -> int {
            CIMObjectPath system = GetSystemObjPathByNameProp(conn, args[0]);
            if (GetObjectPathString(system).empty()) {
                DEBUG_TRACE(kTag, "SystemName <%s> not found", args[0].c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            Array<String> volumes, ports;
            if (!IsNullArg(args[1])) volumes.append(String(args[1]));
            if (!IsNullArg(args[2])) ports = InputToStringArray(args[2], ',');
            std::string displayName;
            if (volumes.size() > 0) {
                const std::string text = args[1];
                // The named system's volume: a path of it, or its volume of
                // that Name (a namesake on another array is not this one).
                const CIMObjectPath volume = ResolveInScope(conn, ScopeOfSystemPath(system, args[0]),
                                                            OmScopeKind::Volume, text, kTag, "Storage Volume");
                if (GetObjectPathString(volume).empty()) {
                    DEBUG_TRACE(kTag, "Storage Volume <%s> not found", text.c_str());
                    return OM_SMIS_ERR_VOLUME_NOT_FOUND;
                }
                // The lookups get the path as the CIM library writes it, also
                // for a volume found by its Name.
                volumes[0] = volume.toString();
                CIMInstance instance = conn.GetInstance(volume);
                const Uint32 at = instance.findProperty(CIMName("ElementName"));
                if (at != PEG_NOT_FOUND) {
                    const CIMValue value = instance.getProperty(at).getValue();
                    if (!value.isNull() && value.getType() == CIMTYPE_STRING && !value.isArray()) {
                        String name;
                        value.get(name);
                        displayName = name.str();
                    }
                }
                DEBUG_TRACE_NORMAL(kTag, "vols : %s", joined(volumes).c_str());
                DEBUG_TRACE_NORMAL(kTag, "HBA ports : %s", joined(ports).c_str());
            }
            if (ports.size() == 0) {
                if (GetCtlrPathList(conn, system, volumes, Array<String>()).size() == 0) {
                    DEBUG_TRACE_NORMAL(kTag, "No mapping found for StorageVolume <%s>", displayName.c_str());
                    return OM_SMIS_ERR_NOT_MAPPED;
                }
            } else {
                const Uint32 all = GetCtlrPathList(conn, system, volumes, Array<String>()).size();
                const Uint32 mine = GetCtlrPathList(conn, system, volumes, ports).size();
                if (mine == 0 && all == 0) {
                    DEBUG_TRACE_NORMAL(kTag, "Storage Volume <%s> not mapped to any host", displayName.c_str());
                    return OM_SMIS_ERR_NOT_MAPPED;
                }
                if (mine == 0) {
                    DEBUG_TRACE(kTag, "Storage Volume <%s> mapped to another host", displayName.c_str());
                    return OM_SMIS_ERR_VOLUME_IN_VIEW;
                }
            }
            DEBUG_TRACE_NORMAL(kTag, "Storage Volume <%s> found mappings for the Host", displayName.c_str());
            return OM_SMIS_RC_OK;
        });
    });
}
