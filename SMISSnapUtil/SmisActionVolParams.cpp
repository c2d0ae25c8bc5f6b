// Planning a new volume like a source volume: the "createvol" argument list
// (system, name, pool, size in bytes, setting, and the vendor entries) read
// from the provider. Nothing on the array changes here.
#include "SmisAction.h"

#include "OmSmisConfig.h"

#include <host/SnapInfo.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

using namespace Pegasus;

namespace {

// Turns a create request into an ordered list of strings. CreateStorageVolParams checks the
// argument count and turns exceptions into a result code; PlanNewVolume resolves the system's
// scope, the source volume and the target pool, in that order, then reads size and provisioning,
// and only then appends to the list. The vendor, taken from the source's path, picks the pool
// search, the extra reads and the entries after the first five. The text "null" has two uses: as
// the pool argument it selects the source's own pool, and in the list it stands for a setting or
// controller that was not found.
const char* const kTag = "SMIS::CreateStorageVolParams";
const char* const k3parTag = "SMIS::Get3PARStorageSettings";
const char* const kPoolClass = "CIM_StoragePool";
const char* const kThinPoolClass = "FUJITSU_ThinProvisioningPool";
const char* const kNull = "null";

// The whole text "null" (case-sensitive), not the contains test of the
// optional arguments.
bool IsNullName(const std::string& text) { return text == kNull; }

// The readers below answer false for a property that is missing or has no
// value; a value of another type than the one read makes the library throw.
bool ReadUint64(const CIMInstance& instance, const char* name, Uint64& out) {
    const Uint32 at = instance.findProperty(CIMName(name));
    if (at == PEG_NOT_FOUND || instance.getProperty(at).getValue().isNull()) return false;
    instance.getProperty(at).getValue().get(out);
    return true;
}

bool ReadBoolean(const CIMInstance& instance, const char* name, bool& out) {
    const Uint32 at = instance.findProperty(CIMName(name));
    if (at == PEG_NOT_FOUND || instance.getProperty(at).getValue().isNull()) return false;
    Boolean value = false;
    instance.getProperty(at).getValue().get(value);
    out = value;
    return true;
}

bool ReadString(const CIMInstance& instance, const char* name, std::string& out) {
    const Uint32 at = instance.findProperty(CIMName(name));
    if (at == PEG_NOT_FOUND || instance.getProperty(at).getValue().isNull()) return false;
    String value;
    instance.getProperty(at).getValue().get(value);
    out = value.str();
    return true;
}

}  // namespace

// The result is inverted: false means setting holds a usable path, true means none was found or it
// is not the system's. The lookup is by a composed InstanceID, so for pool name "cpg1" with thin
// set it asks for "3PAR:ThinProvisionedVolumeSetting from DynamicStoragePool cpg1".
bool SmisAction::Get3PARStorageSettings(OmCimConnection& conn, const OmSystemScope& scope, const CIMObjectPath& pool,
                                        CIMObjectPath& setting, const char* poolName, bool thin) {
    const std::string id = std::string(thin ? "3PAR:ThinProvisionedVolumeSetting from DynamicStoragePool "
                                            : "3PAR:FullyProvisionedVolumeSetting from DynamicStoragePool ") +
                           (poolName != nullptr ? poolName : "");
    setting = GetObjPathByProp(conn, "CIM_StorageSetting", "InstanceID", id, "");
    if (setting.getClassName().getString().str().empty()) {
        DEBUG_TRACE(k3parTag, "Class %s: InstanceID %s not found", "CIM_StorageSetting", id.c_str());
        return true;
    }
    // The setting's InstanceID names a CPG, not its array: it is taken when
    // the named array's pool, or the array itself, shows it.
    bool ours = false;
    // A pool path that was never filled in has a null class name; the association query is skipped
    // then and the scope check alone decides.
    if (!pool.getClassName().isNull()) {
        CIMObjectPath owner = pool;
        for (const CIMObjectPath& shown :
             conn.GetAssociatorNames(owner, "CIM_ElementSettingData", "CIM_StorageSetting", String(), String()))
            ours = ours || SameObjectPath(shown, setting);
    }
    // RequireInScope is reached only when the pool did not show the setting, so a setting tied to
    // the pool is accepted without a further check.
    if (ours || RequireInScope(conn, scope, setting, k3parTag, "Storage setting")) return false;
    // Emptied so that a caller testing the class name, as the 3PAR trace in PlanNewVolume does,
    // sees no setting rather than one that was turned down.
    setting = CIMObjectPath();
    return true;
}

int SmisAction::CreateStorageVolParams(OmCimConnection& conn, std::vector<std::string>& in, std::string sourceText,
                                       std::vector<std::string>& out) {
    // PlanNewVolume indexes in[0] to in[2] without a check of its own, so this test must come
    // before it. A fourth argument is optional.
    if (in.size() < 3) {
        DEBUG_TRACE(kTag, "createvol: insufficient args specified\n");
        DEBUG_TRACE(kTag, "need: SystemName NewVolName DGName\n");
        return OM_SMIS_ERR_INSUFFICIENT_ARGS;
    }
    // In the command frame: a refused login is no missing volume or pool.
    return Command(conn, kTag, [&]() -> int {
        // CIMException derives from Exception, so its handler has to stand first or the general
        // one would take it. Whatever is caught here ends as OM_SMIS_RC_FAILED, while the codes
        // PlanNewVolume returns pass through unchanged.
        try {
            return PlanNewVolume(conn, in, sourceText, out);
        } catch (const CIMException& e) {
            TraceCommandCimException(kTag, "", SmisCatchForm::Plain, __LINE__, e);
        } catch (const Exception& e) {
            TraceCommandException(kTag, "", SmisCatchForm::Plain, __LINE__, e);
        } catch (...) {
            DEBUG_TRACE(kTag, "%s: %d: Caught unknown Exception", kSourceLabel, __LINE__);
        }
        return OM_SMIS_RC_FAILED;
    });
}

// Entries are appended by position and out is not cleared, so the caller should pass an empty
// list. Entries 0 to 4 are the same for every vendor; what follows depends on the vendor.
int SmisAction::PlanNewVolume(OmCimConnection& conn, const std::vector<std::string>& in,
                              const std::string& sourceText, std::vector<std::string>& out) {
    const std::string& system = in[0];
    const std::string& poolName = in[2];

    // Everything planned here is the named system's.
    OmSystemScope scope;
    if (!ScopeOfSystem(conn, system, scope, kTag)) return OM_SMIS_ERR_OBJECT_NOT_FOUND;

    // The source: a path of the system as given, else a volume of the system by Name.
    CIMObjectPath source;
    try {
        source = CIMObjectPath(String(sourceText));
        if (!RequireInScope(conn, scope, source, kTag, "Source volume")) return OM_SMIS_ERR_OBJECT_NOT_FOUND;
    } catch (const Exception& e) {
        // The message text decides: only an exception that mentions "malformed" leads to the
        // lookup by Name. Anything else thrown in the block, including by the scope check, goes on
        // to the caller, so a failed read is not mistaken for a Name.
        if (e.getMessage().str().find("malformed") == std::string::npos) throw;
        DEBUG_TRACE_NORMAL(kTag, "Supplied source volume is not a object path, assuming UUID(Name)");
        source = GetObjPathByPropName(conn, system, "CIM_StorageVolume", "Name", String(sourceText), true);
    }
    // A lookup that finds nothing leaves a path with an empty class name. This has to be tested
    // before the vendor is taken from the path.
    if (source.getClassName().getString().str().empty()) {
        DEBUG_TRACE(kTag, " LUN UUID %s not found", sourceText.c_str());
        return OM_SMIS_ERR_OBJECT_NOT_FOUND;
    }
    // The source's vendor steers every branch below, the search for the target pool included.
    const int vendor = OMProviderVendor::GetVendorId(source);
    DEBUG_TRACE_NORMAL(kTag, "SrcVol: %s", GetObjectPathString(source).c_str());

    // The target pool: the source's own, or the named one.
    CIMObjectPath pool;
    bool thinPool = false;
    if (IsNullName(poolName)) {
        pool = GetObjPathByAssnProp(conn, source, kPoolClass, "CIM_AllocatedFromStoragePool", "InstanceID", "");
        if (pool.getClassName().getString().str().empty()) {
            DEBUG_TRACE(kTag, "Pool %s: not found for Storage Volume %s", kPoolClass,
                        GetObjectPathString(source).c_str());
            return OM_SMIS_ERR_OBJECT_NOT_FOUND;
        }
        const std::string friendly = GetCIMProp(conn, pool, "ElementName");
        DEBUG_TRACE_NORMAL(kTag, "Source Volume Pool: [%s] FriendlyName [%s]\n", GetObjectPathString(pool).c_str(),
                           friendly.c_str());
        DEBUG_TRACE_NORMAL(kTag, " No Device Group specified, Going to use Source Volume's DG [%s] as Target Pool \n",
                           friendly.c_str());
    } else {
        // A pool of the system; on ETERNUS a thin provisioning pool first.
        if (vendor == OM_VENDOR_FUJITSU) {
            pool = ScopedByProp(conn, scope, kThinPoolClass, "ElementName", poolName);
            // Which class answered is remembered here, because for a named ETERNUS pool it decides
            // the thin entry at the end of the list.
            thinPool = !pool.getClassName().isNull();
        }
        // Reached for the other vendors, and on ETERNUS when no thin provisioning pool has that
        // name.
        if (!thinPool) pool = ScopedPoolByName(conn, scope, poolName);
        if (pool.getClassName().getString().str().empty()) {
            DEBUG_TRACE(kTag, "Class %s: name %s not found", kPoolClass, poolName.c_str());
            return OM_SMIS_ERR_OBJECT_NOT_FOUND;
        }
        const std::string friendly = GetCIMProp(conn, pool, "ElementName");
        DEBUG_TRACE_NORMAL(kTag, "Target Pool: %s FriendlyName %s\n", GetObjectPathString(pool).c_str(),
                           friendly.c_str());
    }

    // A pool that is not online cannot take a new IBM SVC volume.
    unsigned long skipPoolCheck = 0;
    // Any value but 0 turns the check off. With 0, pools of vendors other than IBM SVC still go
    // unchecked.
    OmSmisConfig::GetNumber("nIBMSVCDisablePoolCheck", skipPoolCheck);
    if (skipPoolCheck != 0) {
        DEBUG_TRACE(kTag, "Pool online check skipped due to registry override");
    } else if (vendor == OM_VENDOR_IBM_SVC) {
        const std::string status = GetCIMProp(conn, pool, "NativeStatus");
        // Just these two texts refuse the pool; any other status, an empty one included, lets the
        // planning go on.
        if (status == "0" || status == "3") {
            DEBUG_TRACE(kTag, "Source Volume Pool: [%s] is not online. Native Status is [%s].",
                        GetObjectPathString(pool).c_str(), status.c_str());
            return OM_SMIS_RC_FAILED;
        }
    }

    // Size and provisioning of the source.
    const CIMInstance volume = conn.GetInstance(source);
    Uint64 blockSize = 0;
    Uint64 blocks = 0;
    if (!ReadUint64(volume, "BlockSize", blockSize)) {
        DEBUG_TRACE(kTag, " Can not get BlockSize of source volume %s", sourceText.c_str());
        return OM_SMIS_ERR_OBJECT_NOT_FOUND;
    }
    if (!ReadUint64(volume, "NumberOfBlocks", blocks)) {
        DEBUG_TRACE(kTag, " Can not get NumberOfBlocks source volume %s", sourceText.c_str());
        return OM_SMIS_ERR_OBJECT_NOT_FOUND;
    }
    bool spaceEfficient = false;
    // The vendor test comes first, so other vendors are not asked for the property. On IBM SVC a
    // missing value is not an error: spaceEfficient stays false and the volume is planned as a
    // generic one.
    if (vendor == OM_VENDOR_IBM_SVC && !ReadBoolean(volume, "IsSpaceEfficient", spaceEfficient)) {
        DEBUG_TRACE(kTag, " Can not find IsSpaceEfficient property of source volume %s, going ahead with generic volume",
                    sourceText.c_str());
    }
    bool thin = false;
    if (vendor == OM_VENDOR_FUJITSU) {
        std::string purpose;
        if (!ReadString(volume, "Purpose", purpose)) {
            DEBUG_TRACE(kTag, " Can not get property [Purpose] of source volume %s", GetObjectPathString(source).c_str());
            return OM_SMIS_ERR_OBJECT_NOT_FOUND;
        }
        // Both conditions must hold: a Purpose with "+0x06" alone makes the volume thin, one that
        // also has "+0x00" does not. The result counts only when the source's own pool is used.
        if (purpose.find("+0x00") == std::string::npos && purpose.find("+0x06") != std::string::npos) thin = true;
    }

    // 3PAR: thin or full, and the storage setting of the pool's CPG.
    CIMObjectPath setting;
    bool settingFound = false;
    if (vendor == OM_VENDOR_3PAR) {
        std::string userDsp = kNull;
        // Without a fourth argument nothing more is read for 3PAR: thin stays false and the
        // setting entry becomes "null".
        if (in.size() > 3) {
            // "1" forces thin and "2" forces full, both without reading the source. Any other text
            // follows the source's ThinlyProvisioned, and a missing value there means full.
            if (in[3] == "1") {
                thin = true;
            } else if (in[3] != "2" && !ReadBoolean(volume, "ThinlyProvisioned", thin)) {
                DEBUG_TRACE(kTag, " Can not get ThinlyProvisioned source volume %s", sourceText.c_str());
                thin = false;
            }
            std::string dsp;
            if (!ReadString(volume, "UserDSPName", dsp)) {
                DEBUG_TRACE(kTag, " Can not get UserDSPName for source volume %s", sourceText.c_str());
            } else {
                userDsp = dsp;
                // A named pool takes precedence over the source's UserDSPName. With source value
                // "cpgA", pool "null" looks up cpgA and pool "cpgB" looks up cpgB.
                const std::string cpg = IsNullName(poolName) ? userDsp : poolName;
                // Negated because the helper answers true on failure. A miss does not stop the
                // planning; it leaves "null" in the setting's place.
                settingFound = !Get3PARStorageSettings(conn, scope, pool, setting, cpg.c_str(), thin);
            }
        }
        DEBUG_TRACE(kTag, "Going create ThinProvision [%s] UserDSP - [%s] Goal - [%s]", thin ? "Yes" : "No",
                    userDsp.c_str(),
                    setting.getClassName().getString().str().empty() ? "" : GetObjectPathString(setting).c_str());
    }

    char size[32];
    // The size is in bytes: 2097152 blocks of 512 give "1073741824". A 64-bit number has at most
    // 20 digits, so the buffer has room to spare.
    std::snprintf(size, sizeof size, "%llu", static_cast<unsigned long long>(blockSize * blocks));
    DEBUG_TRACE_NORMAL(kTag, " Going to create LUN [%s] of size [%s] Bytes in Disk Group [%s]", in[1].c_str(), size,
                       poolName.c_str());

    // Nothing is appended before this point, so each earlier return leaves out as it came in. The
    // order of these five entries is what a reader of the list relies on.
    out.push_back(system);
    out.push_back(in[1]);
    out.push_back(pool.toString().str());
    out.push_back(size);
    out.push_back(settingFound ? GetObjectPathString(setting) : kNull);

    if (vendor == OM_VENDOR_3PAR) {
        out.push_back(thin ? "1" : "0");
    } else if (vendor == OM_VENDOR_FUJITSU) {
        // With the source's own pool the source's Purpose decides; with a named pool the kind of
        // pool does. A thin source planned into a named ordinary pool therefore gets "0".
        out.push_back((IsNullName(poolName) ? thin : thinPool) ? "1" : "0");
    } else if (IsSerialisedVendor(vendor)) {
        AppendLsiPreferredController(conn, scope, vendor, source, out);
    } else if (vendor == OM_VENDOR_IBM_SVC) {
        CIMObjectPath goal;
        // A failure here comes after the five common entries were appended, so out is not empty
        // then; the caller has to go by the result code.
        if (!AppendIBMSVCVolumeEntries(conn, scope, in, source, spaceEfficient, out, goal)) return OM_SMIS_RC_FAILED;
    }
    return OM_SMIS_RC_OK;
}

// Appends exactly one entry when it returns, a controller path or "null", so the list keeps its
// length either way. The path is found in three steps: the source's DeviceID selects settings,
// their PreferredManager gives names, and a processor with such a name supplies its path.
void SmisAction::AppendLsiPreferredController(OmCimConnection& conn, const OmSystemScope& scope, int vendor,
                                              const CIMObjectPath& source, std::vector<std::string>& out) {
    const std::string sourceText = GetObjectPathString(source);
    // The class-name prefix: the descriptor's, replaced by the host
    // setting when present, else the vendor's.
    std::string descriptorValue;
    std::string prefix = LsiConfiguredPrefix(descriptorValue);
    if (!prefix.empty()) {
        DEBUG_TRACE_NORMAL(kTag, "Classname prefix [%s]  read from regkey/ snap config", prefix.c_str());
    } else {
        prefix = OMProviderVendor::GetVendorPrefix(static_cast<OM_PROVIDER_VENDOR>(vendor));
    }
    // The last resort when neither the configuration nor the vendor yields a prefix. Both class
    // names below are built from the same prefix, since the names in one class are matched against
    // the other.
    if (prefix.empty()) prefix = "LSISSI";
    const std::string settingClass = prefix + "_StorageVolumeSetting";
    const std::string processorClass = prefix + "_StorageProcessorSystem";

    Array<CIMName> settingProps;
    settingProps.append(CIMName("PreferredManager"));
    settingProps.append(CIMName("StorageVolume_DeviceID"));
    const Array<CIMInstance> settings = conn.GetInstances(String(settingClass), CIMPropertyList(settingProps));
    DEBUG_TRACE_NORMAL(kTag, "Class [%s] got %d instances", settingClass.c_str(), static_cast<int>(settings.size()));

    // The source's own settings: their device id equal to the source's
    // DeviceID (ignoring case). A setting without a device id, or with an
    // empty one, names no volume and is never the source's; nor is the
    // setting of a volume whose id merely contains or is contained in it.
    CIMObjectPath sourcePath = source;
    const String sourceDeviceId(GetPropByObjPath(sourcePath, "DeviceID").c_str());
    // May hold several names: the settings are enumerated without regard to the system, so a
    // volume of another array with the same device id matches as well. The scope test on the
    // processors sorts them out.
    std::vector<std::string> managers;
    for (const CIMInstance& setting : settings) {
        std::string deviceId;
        if (!ReadString(setting, "StorageVolume_DeviceID", deviceId)) {
            DEBUG_TRACE(kTag, " Can not get LSI StorageVolumeSetting of source volume %s", sourceText.c_str());
            break;
        }
        if (deviceId.empty() || sourceDeviceId.size() == 0) continue;
        if (!String::equalNoCase(String(deviceId.c_str()), sourceDeviceId)) continue;
        std::string preferred;
        if (ReadString(setting, "PreferredManager", preferred)) {
            managers.push_back(preferred);
        } else {
            DEBUG_TRACE(kTag, " Can not get PreferredManager of source volume %s", sourceText.c_str());
        }
    }

    // The controller a setting names, among the system's own: another
    // array's volume of the same id names a controller of its own array.
    std::string controller;
    // Without a manager name there is nothing to match, so the processors are not enumerated and
    // the entry becomes "null".
    if (!managers.empty()) {
        Array<CIMName> processorProps;
        processorProps.append(CIMName("Name"));
        processorProps.append(CIMName("ElementName"));
        const Array<CIMInstance> processors =
            conn.GetInstances(String(processorClass), CIMPropertyList(processorProps));
        DEBUG_TRACE_NORMAL(kTag, "Class [%s] got %d instances", processorClass.c_str(),
                           static_cast<int>(processors.size()));
        for (const std::string& manager : managers) {
            for (const CIMInstance& processor : processors) {
                std::string name;
                if (!ReadString(processor, "Name", name)) {
                    DEBUG_TRACE(kTag, " Can not get Name propery of %s", processorClass.c_str());
                    break;
                }
                // The name is compared first, so the scope test runs only for a processor that a
                // setting names. A processor of the same name on another array is passed over and
                // the search goes on.
                if (name != manager || !InScope(conn, scope, processor.getPath())) continue;
                controller = processor.getPath().toString().str();
                break;
            }
            // The first manager, in the order of the settings, that leads to a processor of this
            // system wins; later ones are not tried.
            if (!controller.empty()) break;
        }
    }
    if (controller.empty()) {
        out.push_back(kNull);
        DEBUG_TRACE(kTag,
                    "Unable to derive prefered controller for the storage volume, storage volume may not visible on "
                    "the host after mapping");
    } else {
        out.push_back(controller);
        DEBUG_TRACE(kTag, "The prefered controller path is [%s]", controller.c_str());
    }
}
