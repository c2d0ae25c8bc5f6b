// The volume commands of SmisAction: "createvol" (a new volume in a pool,
// with the vendors' thin-volume, I/O group, preferred node and preferred
// controller extensions), "delvol" (a volume back to its pool, never one a
// host still sees) and "detachvol" (the end of a replica pair, through
// "modsync").
#include "OmSmisConfig.h"
#include "SmisAction.h"

#include <cctype>
#include <limits>

using namespace Pegasus;

namespace {

const char kStorageConfigService[] = "CIM_StorageConfigurationService";
const char kCreateMethod[] = "CreateOrModifyElementFromStoragePool";
const char kAffinityMethod[] = "AssignStorageResourceAffinity";
const char kReturnMethod[] = "ReturnToStoragePool";
const char kVolumeRetValLine[] = "%s: RetVal = %u (0x%x),  outParams size = %u";

// The byte count of a size text as "%llu" reads it: blanks, then decimal
// digits up to the first other character. No digits, a sign, or a number
// beyond 64 bits: false.
bool ParseVolumeSize(const std::string& text, Uint64& size) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at == text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
    Uint64 value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        const Uint64 digit = static_cast<Uint64>(text[at] - '0');
        if (value > (std::numeric_limits<Uint64>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    size = value;
    return true;
}

bool IsGrain(int value, std::initializer_list<int> allowed) {
    for (int a : allowed)
        if (value == a) return true;
    return false;
}

}  // namespace

CIMObjectPath SmisAction::ResolveVolume(OmCimConnection& conn, const CIMObjectPath& service,
                                        const std::string& systemName, const std::string& text, const char* tag,
                                        const char* notPathLine) {
    // The line says when the text is taken as a Name.
    try {
        static_cast<void>(CIMObjectPath(String(text)));
    } catch (const Exception&) {
        DEBUG_TRACE_NORMAL(tag, notPathLine, text.c_str());
    }
    return ResolveInScope(conn, ScopeOfService(conn, service, systemName), OmScopeKind::Volume, text, tag, "Volume");
}

// ---------------------------------------------------------------------------
// createvol

namespace {

// The IBM SVC allocation and grain parameters of a space-efficient volume
// (position 5 "4", "6" or "7").
void AddSpaceEfficientSizing(SmisAction& a, OmCimConnection& conn, const OmSystemScope& scope, const char* tag,
                             const std::string& volumeType, SmisInParams& in) {
    Uint64 percent = 0;
    unsigned long setting = 0;
    if (volumeType == "6") {
        OmSmisConfig::GetNumber("nIBMSVCFCRealAllocPerc", setting);
        if (setting >= 1 && setting <= 100) {
            percent = setting;
            a.DEBUG_TRACE_NORMAL(tag, "Clone RealSizePercent [%d] read from registry nIBMSVCFCRealAllocPerc",
                                 static_cast<int>(percent));
        } else {
            percent = 20;
        }
    } else {
        OmSmisConfig::GetNumber("nIBMSVCSEFCRealAllocPerc", setting);
        if (setting >= 1 && setting <= 100) {
            percent = setting;
            a.DEBUG_TRACE_NORMAL(tag, "snapshot RealSizePercent [%d] read from registry nIBMSVCSEFCRealAllocPerc",
                                 static_cast<int>(percent));
        }
    }
    a.DEBUG_TRACE_NORMAL(tag, "RealSizePercent [%d]", static_cast<int>(percent));

    int skip = -1;
    OmSmisConfig::GetInt("nIBMSVCSkipRealAllocPerc", skip);
    std::string version = "0.0";
    Array<CIMName> wanted;
    wanted.append(CIMName("VersionString"));
    Array<CIMInstance> identities = conn.GetInstances("IBMTSSVC_ClusterSoftwareIdentity", CIMPropertyList(wanted));
    a.DEBUG_TRACE_NORMAL(tag, "IBMTSSVC_ClusterSoftwareIdentity got  [%d] instances", static_cast<int>(identities.size()));
    // The named cluster's own software, not the first cluster listed.
    const CIMInstance* identity = nullptr;
    for (const CIMInstance& candidate : identities) {
        if (!a.InScope(conn, scope, candidate.getPath())) continue;
        identity = &candidate;
        break;
    }
    if (identity != nullptr) {
        const Uint32 at = identity->findProperty(CIMName("VersionString"));
        if (at != PEG_NOT_FOUND) {
            const CIMValue& v = identity->getProperty(at).getValue();
            if (!v.isNull() && !v.isArray() && v.getType() == CIMTYPE_STRING) {
                String text;
                v.get(text);
                version = text.str();
                a.DEBUG_TRACE_NORMAL(tag, "Detected version string [%s] from IBMTSSVC_ClusterSoftwareIdentity",
                                     version.c_str());
                if (version.size() > 3) version = version.substr(0, 4);
            }
        }
    }
    if ((skip == -1 && version.find("7.6.") == std::string::npos) || skip == 0)
        in.Add("RealSizePercent", CIMValue(percent));
    else
        a.DEBUG_TRACE_NORMAL(tag, "Skipping RealSizePercent as registry key nIBMSVCSkipRealAllocPerc has been set or "
                                  "firmware vesrion 7.6.x");

    int mapGrain = 256, volumeGrain = 256;
    int mapSetting = 0, volumeSetting = 0;
    OmSmisConfig::GetInt("IBMSVC_MAP_GRAIN_SIZE", mapSetting);
    OmSmisConfig::GetInt("IBMSVC_THIN_VOLUME_GRAIN_SIZE", volumeSetting);
    if (mapSetting > 0) {
        a.DEBUG_TRACE(tag, "Registry Key [IBMSVC_MAP_GRAIN_SIZE], value = [%d].", mapSetting);
        if (IsGrain(mapSetting, {64, 256})) mapGrain = volumeGrain = mapSetting;
        else a.DEBUG_TRACE(tag, "Invalid Map Grain Size [%d] provided. Setting the default value 256", mapSetting);
    }
    if (volumeSetting > 0) {
        a.DEBUG_TRACE(tag, "Registry Key [IBMSVC_THIN_VOLUME_GRAIN_SIZE], value = [%d].", volumeSetting);
        if (IsGrain(volumeSetting, {32, 64, 128, 256})) volumeGrain = volumeSetting;
        else a.DEBUG_TRACE(tag, "Invalid Volume Grain Size [%d] provided. Setting the default value 256", volumeSetting);
    }
    if (mapSetting > 0 || volumeSetting > 0) {
        if (mapSetting > 0 && volumeSetting > 0 && volumeGrain > mapGrain)
            a.DEBUG_TRACE_NORMAL(tag, "IBM Recommends to use same volume grain size as the map grain size for best "
                                      "performance.");
        a.DEBUG_TRACE_NORMAL(tag, "Setting the Thin-Volume Grainsize = [%d]", volumeGrain);
        in.Add("Grainsize", CIMValue(Uint32(volumeGrain)));
    }
}

}  // namespace

std::string SmisAction::LeftAfterFailedJob(OmCimConnection& conn, const char* tag, const CIMObjectPath& made,
                                           const std::string& why, bool jobEnded) {
    const std::string path = GetObjectPathString(made);
    int there = -1;  // 1 the provider shows it, 0 it does not, -1 unread
    {
        // The read's own failure leaves the job's end the cause.
        OmCimConnection::Tolerated read(conn);
        try {
            there = ObjectOutcome(conn, made, false)() ? 0 : 1;
        } catch (const Exception& e) {
            DEBUG_TRACE(tag, "Volume %s can not be read: %s", path.c_str(), e.getMessage().c_str());
        }
    }
    if (there > 0) {
        DEBUG_TRACE(tag, "Volume %s was created but %s; the volume is left on the array", path.c_str(), why.c_str());
        return "the new volume " + path + " is left on the array";
    }
    if (there == 0 && jobEnded) {
        DEBUG_TRACE(tag, "Volume %s was not made: %s; the provider does not show it", path.c_str(), why.c_str());
        return "the provider does not show the new volume " + path + ": nothing is left";
    }
    if (there == 0) {
        // A job whose end was not read may still make it.
        DEBUG_TRACE(tag, "Volume %s: %s; the provider does not show it now, its job may still make it (look it up by "
                         "that path)",
                    path.c_str(), why.c_str());
        return "the provider does not show the new volume " + path +
               " now, but its job may still make it (look it up by that path)";
    }
    DEBUG_TRACE(tag, "Volume %s: %s; whether it is on the array can not be read", path.c_str(), why.c_str());
    return "the new volume " + path + " may be left on the array (it could not be read: look it up by that path)";
}

int SmisAction::WatchNamelessCreation(OmCimConnection& conn, const char* tag, const CIMObjectPath& service,
                                      const CIMObjectPath& pool, const Array<CIMParamValue>& out,
                                      const std::string& systemName, const std::string& elementName,
                                      std::string& newVolumePath) {
    const std::string what =
        elementName.empty() ? std::string("the new volume (sent without a name)") : "the new volume named '" + elementName + "'";
    // A job that vanished is read back by the volumes of the name sent.
    const JobOutcome outcome = [&, this]() -> bool {
        bool read = false;
        const Array<CIMObjectPath> found = VolumesNamed(conn, tag, service, systemName, elementName, read);
        if (!read) throw OutcomeUnknown(what + ": its job vanished and the volumes can not be read: outcome unknown");
        return found.size() == 1;
    };
    Array<CIMParamValue> params = out;
    CIMObjectPath job = GetJobHandle(params);
    const int state = WatchMethodJob(conn, tag, kCreateMethod, pool, out, 500, 15, what.c_str(), outcome, false);
    bool read = false;
    Array<CIMObjectPath> found;
    if (state == OM_SMIS_RC_OK) {
        // What the job made: the volumes the provider ties to the job, else
        // those of the name sent.
        {
            OmCimConnection::Tolerated tied(conn);
            try {
                found = conn.GetAssociatorNames(job, "CIM_AffectedJobElement", "CIM_StorageVolume",
                                                "AffectingElement", "AffectedElement");
            } catch (const Exception&) {
                found.clear();
            }
        }
        read = found.size() > 0;
        if (found.size() == 0) found = VolumesNamed(conn, tag, service, systemName, elementName, read);
        if (found.size() == 1) {
            newVolumePath = GetObjectPathString(found[0]);
            DEBUG_TRACE_NORMAL(tag, "%s: its job completed; the provider shows the volume it made: %s", kCreateMethod,
                               newVolumePath.c_str());
            return OM_SMIS_RC_OK;
        }
        m_JobFailure = std::string(kCreateMethod) + " on " + GetObjectPathString(pool) +
                       ": its job completed but named no new volume (no TheElement)";
        if (found.size() > 1)
            NameLeft("the provider shows several volumes named '" + elementName + "', none taken, all left on the array: " +
                     PathsText(found));
        else if (read || elementName.empty())
            NameLeft(elementName.empty() ? std::string("the volume was sent without a name: none can be looked up")
                                         : "the provider shows no volume named '" + elementName + "'");
        else
            NameLeft("whether a volume named '" + elementName + "' was made can not be read: one may be left on the array");
        DEBUG_TRACE(tag, "%s", m_JobFailure.c_str());
        return OM_SMIS_RC_FAILED;
    }
    // A job that did not complete: what is left is read, never assumed.
    found = VolumesNamed(conn, tag, service, systemName, elementName, read);
    if (found.size() > 0)
        NameLeft("a volume named '" + elementName + "' is on the array, left there: " + PathsText(found));
    else if (read)
        NameLeft("no volume named '" + elementName + "' is on the array: nothing is left");
    else if (!elementName.empty())
        NameLeft("whether a volume named '" + elementName + "' was made can not be read: one may be left on the array");
    DEBUG_TRACE(tag, "%s", m_JobFailure.c_str());
    return state;
}

int SmisAction::CreateStorageVolume(OmCimConnection& conn, std::vector<std::string>& args, std::string& newVolumePath) {
    static const char kTag[] = "SMIS::CreateStorageVolume";
    return Command(conn, kTag, [&]() -> int {
        if (args.size() < 4)
            return Usage(kTag, {"createvol: insufficient args specified\n",
                                "need: SystemName NewVolName PoolID Size(Bytes) [SettingID or \"null\"]\n"});
        const std::string& systemName = args[0];
        const std::string& elementName = args[1];
        Uint64 size = 0;
        if (!ParseVolumeSize(args[3], size)) {
            DEBUG_TRACE(kTag, "createvol: Size(Bytes) [%s] is not an unsigned decimal number of 64 bits; nothing sent",
                        args[3].c_str());
            return OM_SMIS_RC_INVALID_PARAMETER;
        }
        DEBUG_TRACE_NORMAL(kTag, "%s: SystemName = %s", kCreateMethod, systemName.c_str());

        // The method the handler lines name, and whether the provider has
        // already made the volume (its path is then in newVolumePath).
        const char* label = kCreateMethod;
        bool created = false;
        try {
            // A pool or goal text that is no path ends in the handlers,
            // before any request.
            static_cast<void>(CIMObjectPath(String(args[2])));
            const bool hasGoal = args.size() >= 5 && !IsNullArg(args[4]);
            if (hasGoal) static_cast<void>(CIMObjectPath(String(args[4])));

            CIMObjectPath service;
            if (!ValidateSystemName(conn, systemName, kStorageConfigService, service)) {
                DEBUG_TRACE(kTag, "Class %s for system %s not found", kStorageConfigService, systemName.c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            DEBUG_TRACE_NORMAL(kTag, "Service: %s", GetObjectPathString(service).c_str());
            // The pool, goal, IO group and node are used only when they are
            // the system's; all are resolved before anything is sent.
            const OmSystemScope scope = ScopeOfService(conn, service, systemName);
            const CIMObjectPath pool = ResolveInScope(conn, scope, OmScopeKind::Pool, args[2], kTag, "Pool");
            if (pool.getClassName().isNull()) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            CIMObjectPath goal;
            if (hasGoal) {
                goal = ResolveInScope(conn, scope, OmScopeKind::Setting, args[4], kTag, "Goal");
                if (goal.getClassName().isNull()) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            const int vendor = OMProviderVendor::GetVendorId(service);
            CIMObjectPath ioGroup, node;
            if (vendor == OM_VENDOR_IBM_SVC && args.size() >= 7 && args[6] != "null") {
                ioGroup = ResolveInScope(conn, scope, OmScopeKind::IOGroup, args[6], kTag, "IO group");
                if (ioGroup.getClassName().isNull()) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            if (vendor == OM_VENDOR_IBM_SVC && args.size() >= 8 && args[7] != "null") {
                node = ResolveInScope(conn, scope, OmScopeKind::Node, args[7], kTag, "Node");
                if (node.getClassName().isNull()) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            const bool hasVendorValue = args.size() > 5;
            const std::string vendorValue = hasVendorValue ? args[5] : std::string();
            // The preferred controller of an LSI-family volume is the
            // system's own or nothing is made: another array's controller
            // answers not found before the volume is asked for.
            CIMObjectPath controller;
            if (IsSerialisedVendor(vendor) && hasVendorValue && !IsNullArg(vendorValue)) {
                controller = ResolveInScope(conn, scope, OmScopeKind::Controller, vendorValue, kTag, "Controller");
                if (controller.getClassName().isNull()) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            const bool spaceEfficient = vendor == OM_VENDOR_IBM_SVC && hasVendorValue &&
                                        (vendorValue == "4" || vendorValue == "6" || vendorValue == "7");
            const Uint16 elementType =
                (vendor == OM_VENDOR_3PAR || vendor == OM_VENDOR_FUJITSU) && hasVendorValue && vendorValue == "1" ? 5 : 2;

            SmisInParams in;
            if (elementName.empty()) in.AddNull("ElementName", CIMTYPE_STRING, false);
            else in.AddString("ElementName", elementName);
            in.AddUint16("ElementType", elementType);
            if (hasGoal) in.AddReference("Goal", goal);
            else in.AddNull("Goal", CIMTYPE_REFERENCE, false);
            in.Add("Size", CIMValue(size));
            in.AddReference("InPool", pool);
            in.AddNull("TheElement", CIMTYPE_REFERENCE, false);
            if (spaceEfficient) {
                DEBUG_TRACE_NORMAL(kTag, "Going to create Space-efficient vdisk");
                in.AddBoolean("isSpaceEfficient", true);
                in.AddBoolean("Autoexpand", true);
                AddSpaceEfficientSizing(*this, conn, scope, kTag, vendorValue, in);
            }
            if (!ioGroup.getClassName().isNull()) in.AddReference("IOGroup", ioGroup);
            if (!node.getClassName().isNull()) {
                DEBUG_TRACE_NORMAL("CreateStorageVolume", "Setting the preferred node parameter as [%s]", args[7].c_str());
                in.AddReference("PreferredNode", node);
            }

            SmisMethodAnswer answer = InvokeCreation(conn, service, kCreateMethod, in, kTag, kCreateMethod,
                                                     kVolumeRetValLine, true, systemName, elementName);
            if (answer.refused) return OM_SMIS_RC_FAILED;
            if (answer.retVal != 0 && answer.retVal != static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED)) {
                return MethodRefused(kTag, kCreateMethod, kCreateMethod, pool, vendor, answer);
            }
            if (answer.retVal == static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED))
                DEBUG_TRACE_NORMAL(kTag, "%s: Job started", kCreateMethod);
            newVolumePath = GetObjectPathString(GetTargetElementHandle(answer.out));
            Array<CIMParamValue> named = answer.out;
            const bool jobNamed = !GetJobHandle(named).getClassName().isNull();
            const bool started = answer.retVal == static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED);
            if (newVolumePath.empty() && started && jobNamed) {
                // Providers often name the volume only after its job: the
                // job is watched, then what it made is read.
                PrintParamSet(answer.out, false);
                const int state = WatchNamelessCreation(conn, kTag, service, pool, answer.out, systemName, elementName,
                                                        newVolumePath);
                if (state != OM_SMIS_RC_OK) return state;
                created = true;
            } else if (newVolumePath.empty()) {
                // Nothing to watch, map or delete: a volume may be left on
                // the array under a name nobody was told.
                DEBUG_TRACE(kTag, "%s: the provider reported a volume created without naming it (no TheElement); it "
                                  "may be left on the array",
                            kCreateMethod);
                PrintParamSet(answer.out, true);
                m_JobFailure = std::string(kCreateMethod) + " on " + GetObjectPathString(pool) +
                               ": the provider named no new volume (no TheElement); one named '" + elementName +
                               "' may be left on the array";
                return OM_SMIS_RC_FAILED;
            } else {
                created = true;
                PrintParamSet(answer.out, false);
            }
            // A volume that was there before is not this request's.
            if (EarlierVolumeRefused(kTag, kCreateMethod, newVolumePath)) {
                newVolumePath.clear();
                return OM_SMIS_RC_FAILED;
            }
            if (started && !newVolumePath.empty() && !GetTargetElementHandle(answer.out).getClassName().isNull()) {
                const std::string what = "the new volume " + newVolumePath;
                const CIMObjectPath made = GetTargetElementHandle(answer.out);
                const int state = WatchMethodJob(conn, kTag, kCreateMethod, pool, answer.out, 500, 15, what.c_str(),
                                                 ObjectOutcome(conn, made), false);
                if (state != OM_SMIS_RC_OK) {
                    // The job's end names its state: said once.
                    const std::string why =
                        "its creation job did not complete" +
                        (JobEndText().empty()
                             ? " (state " + std::to_string(state) + ", " + GetjobStateString(state) + ")"
                             : ": " + JobEndText());
                    // Whether it is left is read, never assumed.
                    NameLeft(LeftAfterFailedJob(conn, kTag, made, why));
                    return state;
                }
            }

            // The preferred owning controller of an LSI-family volume; its
            // outcome does not change the result.
            int preferredController = 0;
            OmSmisConfig::GetInt("LSI_ENABLE_PREFERED_CONTROLLER_PATH", preferredController);
            if (preferredController > 0 && !controller.getClassName().isNull()) {
                label = kAffinityMethod;
                DEBUG_TRACE_NORMAL(kTag, "Going to change the preferred owner of volume [%s]to controller [%s]",
                                   newVolumePath.c_str(), vendorValue.c_str());
                SmisInParams affinity;
                affinity.AddUint16("ResourceType", elementType);
                affinity.AddReference("StorageProcessor", controller);
                Array<CIMObjectPath> resources;
                resources.append(CIMObjectPath(String(newVolumePath)));
                affinity.AddReferences("StorageResources", resources);
                SmisMethodAnswer set = InvokeMethod(conn, service, kAffinityMethod, affinity, kTag, kAffinityMethod,
                                                    kVolumeRetValLine, false);
                if (set.retVal != 0 && set.retVal != 6 && set.retVal != static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED)) {
                    DEBUG_TRACE(kTag,
                                "Unable to set prefered controller path for the storage volume [%s], "
                                "\t\t\t\t\t\t\t\t\t  the storage volume may not visible on the host after mapping",
                                newVolumePath.c_str());
                    PrintParamSet(answer.out, true);
                }
            }
            return OM_SMIS_RC_OK;
        } catch (const CIMException& e) {
            TraceCommandCimException(kTag, label, SmisCatchForm::Labelled, __LINE__, e);
        } catch (const Exception& e) {
            TraceCommandException(kTag, label, SmisCatchForm::Labelled, __LINE__, e);
        } catch (...) {
            TraceCommandUnknown(kTag, label, SmisCatchForm::Labelled);
        }
        // The volume the provider named is read before anything is said
        // of it: its job's end is unknown here.
        if (created)
            static_cast<void>(LeftAfterFailedJob(conn, kTag, CIMObjectPath(String(newVolumePath)),
                                                 "the command failed after the provider named it", false));
        return OM_SMIS_RC_FAILED;
    });
}

// ---------------------------------------------------------------------------
// delvol, detachvol

int SmisAction::DeleteVol(OmCimConnection& conn, std::vector<std::string>& args) {
    static const char kTag[] = "SMIS::DeleteVol";
    return Command(conn, kTag, [&]() -> int {
        if (args.size() < 2) return Usage(kTag, {"delvol: Insufficient params specified", "    need: SystemName VolumeID"});
        const std::string& systemName = args[0];
        const std::string& volumeText = args[1];
        return RunGuardedCommand(kTag, kReturnMethod, SmisCatchForm::Labelled, OM_SMIS_RC_FAILED, [&]() -> int {
            CIMObjectPath service;
            if (!ValidateSystemName(conn, systemName, kStorageConfigService, service)) {
                DEBUG_TRACE(kTag, "Class %s for system %s not found", kStorageConfigService, systemName.c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            DEBUG_TRACE_NORMAL(kTag, "Service: %s", GetObjectPathString(service).c_str());
            const int vendor = OMProviderVendor::GetVendorId(service);

            CIMObjectPath volume = ResolveVolume(conn, service, systemName, volumeText, kTag,
                                                 "Supplied source volume is not a object path, assuming UUID(Name)");
            if (volume.getClassName().getString().empty()) {
                DEBUG_TRACE(kTag, "Class %s: Lun UUID %s not found", "CIM_StorageVolume", volumeText.c_str());
                return OM_SMIS_ERR_VOLUME_NOT_FOUND;
            }
            // A refused login while the views are read throws (GetVolCtlrPaths):
            // "no views" from a refusal is no check at all.
            const Array<CIMObjectPath> views = GetVolCtlrPaths(conn, volume);
            if (views.size() > 0) {
                DEBUG_TRACE(kTag, "Can not delete, Volume found %d Host mappings", static_cast<int>(views.size()));
                return OM_SMIS_ERR_VOLUME_IN_VIEW;
            }
            DEBUG_TRACE_NORMAL(kTag, "Volume %s, Deleting ....", GetObjectPathString(volume).c_str());
            SmisInParams in;
            in.AddReference("TheElement", volume);
            SmisMethodAnswer answer = InvokeMethod(conn, service, kReturnMethod, in, kTag, kReturnMethod, kVolumeRetValLine);
            if (answer.retVal == static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED)) {
                DEBUG_TRACE_NORMAL(kTag, "%s: Job started", kReturnMethod);
                PrintParamSet(answer.out, false);
                const std::string what = std::string(kReturnMethod) + " of volume " + GetObjectPathString(volume);
                return WatchMethodJob(conn, kTag, kReturnMethod, volume, answer.out, 60, 10, what.c_str(),
                                      ObjectOutcome(conn, volume, false), false);
            }
            if (answer.retVal == 0) {
                PrintParamSet(answer.out, false);
                return OM_SMIS_RC_OK;
            }
            return MethodRefused(kTag, kReturnMethod, kReturnMethod, volume, vendor, answer);
        });
    });
}

int SmisAction::DetachVol(OmCimConnection& conn, std::vector<std::string>& args) {
    static const char kTag[] = "SMIS::DetachVol";
    return Command(conn, kTag, [&]() -> int {
        if (args.size() < 3)
            return Usage(kTag, {"detachvol: Insufficient params specified", "    need: SystemName SrcVolumeID RepVolumeID"});
        return RunGuardedCommand(kTag, "DetachVol", SmisCatchForm::Plain, OM_SMIS_RC_FAILED, [&]() -> int {
            std::vector<std::string> detach = {args[0], "2", args[1], args[2]};
            return ModifySync(conn, detach, false);
        });
    });
}

void SmisAction::WarmUpStorageConfigurationService(OmCimConnection& conn, const std::string& systemName,
                                                   const char* tag) {
    // Its answer does not matter, nor does its failure.
    OmCimConnection::Tolerated ignored(conn);
    try {
        CIMObjectPath service;
        if (ValidateSystemName(conn, systemName, kStorageConfigService, service)) conn.GetInstance(service);
    } catch (...) {
        DEBUG_TRACE(tag, "The warm-up read of %s failed; going on", kStorageConfigService);
    }
}
