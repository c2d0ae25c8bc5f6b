// OmCimUtil: volumes by UUID (with the process-wide volume cache), the IBM
// SVC concise-volume road, a volume given as a path or an identifier, and
// the IBM SVC node by node id.
#include "OmCimUtil.h"

#include "OmCimProviderKey.h"

#include "OmSmisConfig.h"
#include "ProviderVendor.h"

#include <map>
#include <memory>
#include <optional>

using namespace Pegasus;

namespace {

using ProviderKey = OmCimProviderKey;

ProviderKey KeyOf(const OmCimConnection& conn) { return OmCimProviderKey::Of(conn); }

// A volume list once made is never changed: a refresh replaces the list, so
// a walk can go on with the snapshot it holds without the lock.
using VolumeList = std::shared_ptr<const Array<CIMInstance>>;

// The cached lists, one per provider; only touched under m_CimUtilLock().
std::map<ProviderKey, VolumeList>& VolumeCache() {
    // Built on first use. A reference into this map may be used only while the lock is held,
    // because ClearVolumeCache destroys the slots.
    static std::map<ProviderKey, VolumeList> cache;
    return cache;
}

// A null pointer is a slot that operator[] has just made, or one whose refetch threw. A list of
// size 0 counts the same, so a provider that showed no volumes is asked again on the next call.
bool IsEmpty(const VolumeList& list) { return !list || list->size() == 0; }



}  // namespace

// Drops the lists of all providers at once. A lookup that is walking a list keeps it alive through
// its own shared_ptr and goes on undisturbed; the next cached lookup enumerates again.
void OmCimUtil::ClearVolumeCache() {
    OmCriticalSectionLock guard(&m_CimUtilLock());
    VolumeCache().clear();
}

// ---------------------------------------------------------------------------
// Volume by UUID

std::string OmCimUtil::GetVolObjPathByUUID(OmCimConnection& conn, String uuid, String systemName) {
    // Walks one volume list, cached or fresh, to the first instance whose Name equals the UUID and
    // which, if a system is named, belongs to that system. The result is its object path as text,
    // or an empty string when none is found.
    const char* tag = "SMIS::GetVolObjPathByUUID";
    const char* volumeClass = "CIM_StorageVolume";
    // Declared outside the guarded body, so that an exception thrown while the lock is held, for
    // example by fetch, cannot leave it locked: the check at the end or the optional's destructor
    // releases it.
    std::optional<OmCriticalSectionLock> held;
    auto lockCache = [&]() {
        held.emplace(&m_CimUtilLock());
        DEBUG_TRACE_NORMAL(tag, "Acquired CimUtil lock");
    };
    auto unlockCache = [&]() {
        held.reset();
        DEBUG_TRACE_NORMAL(tag, "Released CimUtil lock");
    };

    std::string result;
    RunGuarded(tag, OmCimLookupForm::Swallowing, [&]() {
        const int setting = OmSmisConfig::GetInt(OM_SMIS_CACHE_VOLUME_INSTANCES);
        const CIMNamespaceName nameSpace(conn.m_Cimom.GetNameSpace());
        const ProviderKey key = KeyOf(conn);

        // One enumeration of the volumes, with their "Name" alone.
        auto fetch = [&]() -> VolumeList {
            // The walk below reads Name and the instance's path, nothing else. A further property
            // read there must be added here too, or findProperty will not find it.
            Array<CIMName> names;
            names.append(CIMName("Name"));
            auto list = std::make_shared<const Array<CIMInstance>>(
                conn.GetInstances(volumeClass, CIMPropertyList(names)));
            DEBUG_TRACE_NORMAL(tag, "Class [%s] got %d instances", volumeClass, static_cast<int>(list->size()));
            return list;
        };

        if (setting > 0)
            DEBUG_TRACE_NORMAL(tag, "Found volume caching enabled, not going to fetch volumes if already cached");

        VolumeList list;
        bool fromCache = false;
        // A negative setting uses the cache as well: with -1 the first call stores the list and
        // later misses leave it alone, with 1 a miss can refresh it. With 0 the list is fetched
        // without the lock and nothing is stored.
        if (setting != 0) {
            lockCache();
            VolumeList& slot = VolumeCache()[key];
            if (!IsEmpty(slot)) {
                fromCache = true;
                if (setting > 0) DEBUG_TRACE_NORMAL(tag, "Not fetching volumes as already cached");
                DEBUG_TRACE_NORMAL(tag, "Found Class [%s] %d instances in cache", volumeClass,
                                   static_cast<int>(slot->size()));
            } else {
                // The enumeration runs with the lock held, so other threads that need the cache
                // wait and can then use this list instead of fetching their own. If it throws, the
                // slot stays empty and a later call tries again.
                slot = fetch();
            }
            // Copying the pointer under the lock gives this call its own snapshot; the slot must
            // not be touched after the unlock.
            list = slot;
            unlockCache();
        } else {
            list = fetch();
        }

        // Which volumes of the list belong to the named system: worked out
        // once per list, when a volume of the UUID is first met.
        std::vector<bool> ofSystem;
        // The answers in ofSystem go by position in the list, so this flag must fall back to false
        // whenever the list is replaced; otherwise index 3 of the new list would get the answer
        // for index 3 of the old one.
        bool ofSystemKnown = false;
        auto inSystem = [&](std::size_t index) {
            if (!ofSystemKnown) {
                Array<CIMObjectPath> paths;
                for (const CIMInstance& each : *list) paths.append(each.getPath());
                MatchSystemOfPaths(tag, systemName.str(), paths, ofSystem, false, true, &conn);
                ofSystemKnown = true;
            }
            return ofSystem[index];
        };

        // Allows one refresh per call; without it a UUID that does not exist would refetch the
        // list for ever.
        bool refreshed = false;
        std::size_t i = 0;
        while (i < list->size()) {
            // A reference into the current list. The refresh below replaces that list and may free
            // it, so the instance must not be used after that point.
            const CIMInstance& instance = (*list)[static_cast<Uint32>(i)];
            const Uint32 at = instance.findProperty(CIMName("Name"));
            if (at == PEG_NOT_FOUND) {
                ++i;
                continue;
            }
            const String name = instance.getProperty(at).getValue().toString();
            if (name == uuid) {
                CIMObjectPath path = instance.getPath();
                // The returned text carries the connection's namespace, whatever the enumerated
                // path held.
                path.setNameSpace(nameSpace);
                if (systemName.empty()) {
                    result = path.toString().str();
                    break;
                }
                // The owner serves the trace below; whether the volume belongs to the system is
                // decided by inSystem, not by comparing this text.
                const std::string owner = GetPropByObjPath(path, "SystemName");
                if (inSystem(i)) {
                    result = path.toString().str();
                    break;
                }
                DEBUG_TRACE_NORMAL(tag, "For the given UUID [%s], System name given [%s] but actual system name [%s]",
                                   uuid.c_str(), systemName.c_str(), owner.c_str());
                // The right UUID on another system does not end the walk, since a later instance
                // may have the same Name on the named system.
                ++i;
                continue;
            }
            const bool last = i + 1 == list->size();
            // Example with setting 1 and a cached list of 3: no match at i = 2 fetches the list
            // again, now with 4 volumes, and the walk restarts at 0 and can match at i = 3. If
            // that misses too, refreshed is true and the walk runs out. A list fetched by this
            // very call is not fetched twice, hence fromCache.
            if (last && setting > 0 && fromCache && !refreshed) {
                // The list may be older than the volume: fetch it once more
                // and search it from its first instance.
                lockCache();
                VolumeList& slot = VolumeCache()[key];
                // Emptied before the fetch, so that a fetch that throws leaves an empty slot for
                // the next call to fill, not the list that has just missed.
                slot.reset();
                slot = fetch();
                list = slot;
                unlockCache();
                refreshed = true;
                ofSystemKnown = false;
                DEBUG_TRACE_NORMAL(tag,
                                   "Volume UUID not found in the list, refreshed cached volume instances and going to "
                                   "check in refreshed list");
                i = 0;
                continue;
            }
            ++i;
        }
        if (!result.empty() && refreshed)
            DEBUG_TRACE_NORMAL(tag, "Found volume UUID [%s] in the refreshed cache list", uuid.c_str());
    });
    // The lock is still held here only if an exception left the guarded body between lockCache and
    // unlockCache.
    if (held) unlockCache();
    return result;
}

// Finds the concise volume with this UUID, builds the path of the full volume from its keys and
// asks the provider for that instance. If the provider does not have it, the volume is searched by
// DeviceID instead. An unknown UUID gives an empty string.
std::string OmCimUtil::GetIBMSVCVolObjPathByUUID(OmCimConnection& conn, std::string uuid, std::string systemName) {
    const char* tag = "SMIS::GetIBMSVCVolObjPathByUUID";
    const char* conciseClass = "IBMTSSVC_ConciseVolume";
    const char* volumeClass = "IBMTSSVC_StorageVolume";
    return RunLookup(tag, OmCimLookupForm::Swallowing, std::string(), [&]() {
        // An empty UUID would take the first concise volume of all.
        // Only a concise volume of the named cluster (its Cluster key).
        CIMObjectPath concise;
        if (!uuid.empty()) {
            Array<CIMObjectPath> all;
            try {
                all = conn.GetInstanceNames(conciseClass);
            } catch (const CIMException& e) {
                // "Not found" leaves the list empty and ends below as an unknown UUID; other
                // errors are no answer about the volume and are thrown on.
                if (e.getCode() != CIM_ERR_NOT_FOUND) throw;
            }
            std::vector<OmSystemKey> clusters;
            // One entry per path in the same order, so that ofSystem[i] below answers for all[i].
            for (CIMObjectPath& each : all) clusters.push_back(OmSystemKey{GetPropByObjPath(each, "Cluster"), false});
            std::vector<bool> ofSystem;
            MatchSystemName(tag, OmSystemNameRule(OM_VENDOR_IBM_SVC), systemName, clusters, ofSystem, true, &conn);
            for (Uint32 i = 0; i < all.size(); ++i) {
                if (!ofSystem[i] || GetPropByObjPath(all[i], "UniqueID") != uuid) continue;
                concise = all[i];
                break;
            }
        }
        // A path without a class name means that nothing was chosen, which covers the empty UUID
        // too.
        if (concise.getClassName().getString().empty()) {
            DEBUG_TRACE_NORMAL(tag, "Class %s: UUID %s not found", conciseClass, uuid.c_str());
            return std::string();
        }
        DEBUG_TRACE_NORMAL(tag, "IBMTSSVC_ConciseVolume object path [%s]", concise.toString().c_str());

        const std::string cluster = OmSystemNameRule::OfPath(concise).SystemPart(GetPropByObjPath(concise, "Cluster"));
        const std::string deviceId = GetPropByObjPath(concise, "DeviceID");
        const CIMNamespaceName nameSpace = concise.getNameSpace().isNull()
                                               ? CIMNamespaceName(conn.m_Cimom.GetNameSpace())
                                               : concise.getNameSpace();
        Array<CIMKeyBinding> keys;
        keys.append(CIMKeyBinding(CIMName("CreationClassName"), String(volumeClass), CIMKeyBinding::STRING));
        keys.append(CIMKeyBinding(CIMName("DeviceID"), String(deviceId), CIMKeyBinding::STRING));
        keys.append(CIMKeyBinding(CIMName("SystemCreationClassName"), String("IBMTSSVC_IOGroup"), CIMKeyBinding::STRING));
        // For the cluster part "C1" this gives "C1:0". The ":0" is fixed and not read from the
        // concise volume, so the built path is an assumption until GetInstance confirms it; a
        // volume with another SystemName is left to the DeviceID search.
        keys.append(CIMKeyBinding(CIMName("SystemName"), String(cluster + ":0"), CIMKeyBinding::STRING));
        const CIMObjectPath built(concise.getHost(), nameSpace, CIMName(volumeClass), keys);
        const std::string builtText = built.toString().str();
        DEBUG_TRACE_NORMAL(tag, "IBMTSSVC_StorageVolume object path constructed using IBMTSSVC_ConciseVolume [%s]",
                           builtText.c_str());

        // The provider's "no such instance" sends the search on to the
        // volumes' DeviceID keys, as an instance without a class does.
        CIMInstance instance;
        try {
            instance = conn.GetInstance(built);
        } catch (const CIMException& e) {
            if (e.getCode() != CIM_ERR_NOT_FOUND) throw;
        }
        if (!instance.getClassName().getString().empty()) {
            DEBUG_TRACE_NORMAL(tag, "Instance [%s] found", builtText.c_str());
            return builtText;
        }
        DEBUG_TRACE_NORMAL(tag, "Instance [%s] not found, fetch all object paths and compare", builtText.c_str());
        // Without a DeviceID the search would take the first volume of all.
        if (deviceId.empty()) return std::string();
        // Matches on DeviceID, so a wrong SystemName in the built path does no harm here. The
        // system name goes along because a DeviceID alone does not tell systems apart.
        return GetObjPathByProp(conn, "CIM_StorageVolume", "DeviceID", deviceId, systemName).toString().str();
    });
}

// ---------------------------------------------------------------------------
// A volume given as a path or an identifier; the IBM SVC preferred node

int OmCimUtil::GetVolumeObjectPath(OmCimConnection& conn, const std::string& systemName, const std::string& volume,
                                   CIMObjectPath& out, unsigned int vendorId) {
    // Returns 1 with the path in out, or 0 when there is no such volume; the early returns leave
    // out as the caller passed it. Nothing guards this body, so exceptions from the calls below
    // reach the caller.
    const char* tag = "OmCimUtil::GetVolumeObjectPath";
    if (volume.empty()) return 0;
    const bool emc = vendorId == static_cast<unsigned int>(OM_VENDOR_EMC);
    const char* property = emc ? "DeviceID" : "Name";
    CIMObjectPath given;
    bool isPath = true;
    try {
        // Only a test whether the text parses as a path: the parsed value is not used again, and
        // ResolveInScope gets the text itself.
        given = CIMObjectPath(String(volume));
    } catch (const Exception& e) {
        // The message text tells an identifier from a real failure: "malformed" means that the
        // text is no path, anything else is thrown on.
        if (e.getMessage().str().find("malformed") == std::string::npos) throw;
        isPath = false;
    }
    if (isPath) {
        // A path is the named system's volume, or none.
        OmSystemScope scope;
        if (!ScopeOfSystem(conn, systemName, scope, tag)) return 0;
        out = ResolveInScope(conn, scope, OmScopeKind::VolumeId, volume, tag, "Volume");
    } else {
        DEBUG_TRACE_NORMAL(tag, "Supplied volume is not a object path, assuming [%s]",
                           emc ? "DeviceNumber(DeviceID)" : "UUID(Name)");
        out = GetObjPathByPropNamev2(conn, systemName, "CIM_StorageVolume", property, String(volume));
    }
    // Both branches report "not found" as a path without a class name.
    if (out.getClassName().getString().empty()) {
        if (!isPath) DEBUG_TRACE(tag, " Volume %s [%s] not found", property, volume.c_str());
        return 0;
    }
    DEBUG_TRACE_NORMAL(tag, " Volume CIMObjectPath [%s]", GetObjectPathString(out).c_str());
    return 1;
}

// Returns 1 with the path of the first node whose id matches, else 0 with nodePath unchanged.
int OmCimUtil::GetPreferredNodeForIBMSVC(OmCimConnection& conn, const OmSystemScope& scope, const std::string& nodeId,
                                         std::string& nodePath) {
    const char* tag = "GetPreferredNodeForIBMSVC";
    return RunLookup(tag, OmCimLookupForm::Swallowing, 0, [&]() {
        const std::string nodeClass = OMProviderVendor::GetVendorPrefix(OM_VENDOR_IBM_SVC) + "_Node";
        Array<CIMObjectPath> nodes = ScopedInstanceNames(conn, scope, String(nodeClass));
        if (nodes.size() == 0) {
            DEBUG_TRACE(tag, "Empty list was returned for [%s] class.", nodeClass.c_str());
            return 0;
        }
        for (CIMObjectPath& node : nodes) {
            const std::string name = GetPropByObjPath(node, "Name");
            const std::size_t at = name.find(':');
            if (at == std::string::npos) {
                DEBUG_TRACE(tag, "Invalid path-[%s]. Expected the path to contain '<SystemId>:<NodeId>'",
                            node.toString().c_str());
                // A Name without a colon rules out this node alone; the search goes on.
                continue;
            }
            // Compares all that follows the first colon: node id "2" matches "C1:2" but not
            // "C1:12".
            if (name.compare(at + 1, std::string::npos, nodeId) == 0) {
                nodePath = node.toString().str();
                return 1;
            }
        }
        return 0;
    });
}
