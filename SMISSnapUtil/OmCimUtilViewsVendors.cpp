// OmCimUtil: the masking views of the two families off the standard road:
// HP EVA views that list their hosts' WWNs (or iSCSI name) themselves, and
// the LSI family (LSI, Dell, NetApp) with hosts, host groups, cluster host
// groups and a DeviceID fallback; and the LSI hardware-ID lookup.
#include "OmCimUtil.h"

#include "OmSmisConfig.h"
#include "ProviderVendor.h"

#include <algorithm>
#include <vector>

using namespace Pegasus;

namespace {

// The port-only EVA lookup enumerates this class. The volume lookup uses it as the associator
// result class when the vendor is EVA and falls back to the general class below for other vendors;
// both LSI passes ask for the general one.
const char kEvaViewClass[] = "HPEVA_ViewProtocolController";
const char kViewClass[] = "CIM_SCSIProtocolController";
const char kPrivilegeClass[] = "CIM_AuthorizedPrivilege";
// The fallback compares this with the group id cut out of ClusterID. A match leaves the group id
// empty, so views are then matched by HostID alone.
const char kDefaultGroup[] = "0000000000000000000000000000000000000000";

// Limits the view reads to the two properties EvaIdentifiers looks at. A property left out of this
// list comes back as absent, so a new read there needs its name added here too.
CIMPropertyList EvaViewProperties() {
    Array<CIMName> names;
    names.append(CIMName("WWNs"));
    names.append(CIMName("iqn"));
    return CIMPropertyList(names);
}

// The identifiers an HP EVA view lists: its WWNs, else (absent, null or
// empty) its iqn; none when it has neither.
Array<String> EvaIdentifiers(const CIMInstance& view) {
    Array<String> ids;
    Uint32 at = view.findProperty(CIMName("WWNs"));
    if (at != PEG_NOT_FOUND) {
        const CIMValue value = view.getProperty(at).getValue();
        // CIMValue::get throws TypeMismatchException when the stored type is not a string array.
        // Neither caller catches it around a single view, so it would leave the whole lookup body.
        if (!value.isNull()) value.get(ids);
    }
    if (ids.size() > 0) return ids;
    at = view.findProperty(CIMName("iqn"));
    if (at != PEG_NOT_FOUND) {
        const CIMValue value = view.getProperty(at).getValue();
        if (!value.isNull()) {
            String iqn;
            value.get(iqn);
            if (!iqn.empty()) ids.append(iqn);
        }
    }
    return ids;
}

// Decides whether a collection or cluster path is this system's. KeysNameAnother can veto first;
// after that either key, SystemName or InstanceID, is enough. The tag only labels the match, and a
// caller other than the view lookup passes its own.
bool Belongs(OmCimUtil& util, CIMObjectPath& path, const CIMObjectPath& system,
             const char* tag = "SMIS::GetLSICtlrListByHwIDs") {
    CIMObjectPath systemPath = system;
    const std::string systemName = util.GetPropByObjPath(systemPath, "Name");
    // Keys naming the system's Name under another class: the other system's.
    if (util.KeysNameAnother(path, system)) return false;
    const std::vector<OmSystemKey> keys = {{util.GetPropByObjPath(path, "SystemName"), false},
                                           {util.GetPropByObjPath(path, "InstanceID"), true}};
    // Filled by MatchSystemName in the order of keys: entry 0 answers for SystemName, entry 1 for
    // InstanceID. Reordering or adding keys means changing the return line with it.
    std::vector<bool> ofSystem;
    // The name is the system path's own Name: equality only.
    util.MatchSystemName(tag, OmSystemNameRule::OfPath(path), systemName, keys, ofSystem, false);
    return ofSystem[0] || ofSystem[1];
}

// The fallback's HostID test: the view's short id is the whole HostID or
// one of its ':'-separated pieces; an empty short id matches nothing. (A
// containment test would give host "12" the views of hosts "1" and "2".)
bool HostIdMatches(OmCimUtil& util, const std::string& hostId, const std::string& shortId) {
    if (shortId.empty() || hostId.empty()) return false;
    // The whole-string test is not just a shortcut. The caller cuts DeviceID at its first ':', so
    // "A:1:2" gives the short id "1:2", which no single piece of a HostID could equal.
    if (hostId == shortId) return true;
    // With HostID "1:12" the pieces are "1" and "12", so short id "12" matches and "2" does not.
    for (const std::string& piece : util.Tokenize(hostId, ':'))
        if (piece == shortId) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// HP EVA

Array<CIMObjectPath> OmCimUtil::GetHPCtlrListByHwIDs(OmCimConnection& conn, CIMObjectPath& system,
                                                     Array<String>& ports) {
    const char* tag = "SMIS::GetHPCtlrListByHwIDs";
    // Another vendor's system gets an empty list here, before any request to the server. The
    // overload taking volumes has no such gate and only picks its result class by vendor.
    if (OMProviderVendor::GetVendorId(system) != OM_VENDOR_HP_EVA) {
        DEBUG_TRACE_NORMAL(tag, "Got vendor %s object path for HP SMIS operation",
                           OMProviderVendor::GetVendorPrefix(system).c_str());
        return Array<CIMObjectPath>();
    }
    return RunLookup(tag, OmCimLookupForm::Rethrowing, Array<CIMObjectPath>(), [&]() {
        Array<CIMObjectPath> result;
        const std::string systemName = GetPropByObjPath(system, "Name");
        Array<CIMInstance> views = conn.GetInstances(kEvaViewClass, EvaViewProperties());
        DEBUG_TRACE_NORMAL(tag, "Class [%s] got %d instances", kEvaViewClass, static_cast<int>(views.size()));
        for (const CIMInstance& view : views) {
            CIMObjectPath path = view.getPath();
            // Ownership is checked before the identifiers are compared, because the enumeration is
            // not limited to one system and a host port can be listed in views of several.
            if (!KeyNamesSystem(conn, tag, OmSystemNameRule::OfPath(path), GetPropByObjPath(path, "SystemName"),
                                systemName))
                continue;
            // WWNs are compared without regard to letter case, so "50AB" equals "50ab". The break
            // leaves only the port loop: a view that lists two of the ports is appended twice,
            // once for each identifier.
            for (const String& id : EvaIdentifiers(view))
                for (const String& port : ports)
                    if (String::equalNoCase(id, port)) {
                        result.append(path);
                        break;
                    }
        }
        ThrowIfRefused(conn);
        return result;
    });
}

// Starts from the volumes instead of enumerating all views: each volume leads to its views,
// foreign views are dropped, and the rest are read and compared with the ports. Empty volumes give
// an empty list without a request.
Array<CIMObjectPath> OmCimUtil::GetHPCtlrListByHwIDs(OmCimConnection& conn, CIMObjectPath& system,
                                                     Array<CIMObjectPath>& volumes, Array<String>& ports) {
    const char* tag = "SMIS::GetHPCtlrListByHwIDs";
    const CIMNamespaceName nameSpace(conn.m_Cimom.GetNameSpace());
    // For a vendor other than EVA the general class is requested, but the match still goes through
    // EvaIdentifiers, so a view with neither WWNs nor iqn contributes nothing.
    const char* resultClass = OMProviderVendor::GetVendorId(system) == OM_VENDOR_HP_EVA ? kEvaViewClass : kViewClass;
    if (volumes.size() == 0) {
        DEBUG_TRACE(tag, "Instances not found for class [%s]", "CIM_StorageVolume");
        return Array<CIMObjectPath>();
    }
    return RunLookup(tag, OmCimLookupForm::Rethrowing, Array<CIMObjectPath>(), [&]() {
        Array<CIMObjectPath> result;
        // Every view of the system that holds a volume and lists a port:
        // one host's port may reach several of them (a view spelled with the
        // system's Name in another letter case among them), and an unmapping
        // that stopped at the first would leave the volume mapped.
        std::vector<bool> matched(ports.size(), false);
        const std::string systemName = GetPropByObjPath(system, "Name");
        for (Uint32 v = 0; v < volumes.size(); ++v) {
            Array<CIMObjectPath> views =
                conn.GetAssociatorNames(volumes[v], "CIM_ProtocolControllerForUnit", resultClass, "", "");
            for (Uint32 c = 0; c < views.size(); ++c) {
                // Only the system's own views, as the mapping takes them
                // (the system-name rule: its Name in another letter case is
                // the system's unless another system is spelled so).
                if (!KeyNamesSystem(conn, tag, OmSystemNameRule::OfPath(views[c]),
                                    GetPropByObjPath(views[c], "SystemName"), systemName))
                    continue;
                // One read of the view, outside the retry policy.
                const CIMInstance view = conn.GetInstanceWith(views[c], true, false, false, EvaViewProperties());
                for (const String& id : EvaIdentifiers(view)) {
                    // There is no break after a match, so equal entries in ports all get their
                    // flag. The view is appended once per match, and again for another volume it
                    // also holds, so the result can repeat a path.
                    for (Uint32 p = 0; p < ports.size(); ++p) {
                        if (!String::equalNoCase(id, ports[p])) continue;
                        result.append(views[c]);
                        matched[p] = true;
                    }
                }
            }
        }
        // With no ports the flag list is empty, the search returns end and the lookup counts as
        // complete. A port without a view is only traced; the paths found for the others are still
        // returned.
        const bool complete = std::find(matched.begin(), matched.end(), false) == matched.end();
        if (!complete) DEBUG_TRACE_NORMAL(tag, "Ctlr paths not found for some of the initiator ports");
        ThrowIfRefused(conn);
        return result;
    });
}

// ---------------------------------------------------------------------------
// LSI family

Array<CIMObjectPath> OmCimUtil::GetLSICtlrListByHwIDs(OmCimConnection& conn, CIMObjectPath& system,
                                                      Array<String>& ports, bool clusterMapping) {
    // Works in two passes. The first goes from port to hardware ID, to host collection, to
    // privileges and their views, and keeps a view named like the host. The second runs only if
    // that found nothing and compares ids held in DeviceID, HostID and ClusterID.
    const char* tag = "SMIS::GetLSICtlrListByHwIDs";
    return RunLookup(tag, OmCimLookupForm::Rethrowing, Array<CIMObjectPath>(), [&]() {
        Array<CIMObjectPath> result;
        const std::string systemName = GetPropByObjPath(system, "Name");
        DEBUG_TRACE_NORMAL(tag, "System path:[%s]", systemName.c_str());
        if (ports.size() == 0) {
            DEBUG_TRACE(tag, "no initiator ports supplied");
            return result;
        }
        // The cluster groups are read once, ahead of the port loop, and with all their properties,
        // since the default CIMPropertyList does not filter. The loop can then take ElementName
        // from the instances in hand.
        const std::string clusterClass = LsiClassName(tag, system, "_Cluster");
        Array<CIMInstance> clusters = conn.GetInstances(String(clusterClass), CIMPropertyList());
        DEBUG_TRACE_NORMAL(tag, "[%s] objects size [%d]", clusterClass.c_str(), static_cast<int>(clusters.size()));

        auto hardwareIdOf = [&](const String& port) {
            // The port's own hardware ID: its StorageID equals the port (letter
            // case aside); one that merely contains it is another host's port.
            return GetObjPathByPropName(conn, systemName, "CIM_StorageHardwareID", "StorageID", port, true);
        };

        // One candidate list for the whole call.
        Array<CIMObjectPath> candidates;
        for (const String& port : ports) {
            DEBUG_TRACE_NORMAL(tag, "HBA Port:%s", port.c_str());
            CIMObjectPath hwId = hardwareIdOf(port);
            // A path with an empty class name is how the lookup reports that no hardware ID
            // matches. Such a port is skipped and the remaining ports are still tried.
            if (hwId.getClassName().getString().empty()) continue;
            DEBUG_TRACE_NORMAL(tag, "hwId path %s", hwId.toString().c_str());
            Array<CIMObjectPath> collections =
                conn.GetAssociatorNames(hwId, "CIM_MemberOfCollection", "CIM_SystemSpecificCollection", "", "");
            DEBUG_TRACE_NORMAL(tag, "Host paths size [%d]", static_cast<int>(collections.size()));
            // Affects tracing only: the message about an undefined host is written for a foreign
            // collection as long as none of this system's has been seen for the port.
            bool ownSeen = false;
            for (CIMObjectPath& collection : collections) {
                DEBUG_TRACE_NORMAL(tag, "host path %s", collection.toString().c_str());
                // A collection of another system is passed over, also after
                // one of this system.
                if (!Belongs(*this, collection, system)) {
                    if (!ownSeen)
                        DEBUG_TRACE_NORMAL(tag, "No host has been defined with the given HBA port %s", port.c_str());
                    continue;
                }
                ownSeen = true;
                const std::string hostName = GetCIMProp(conn, collection, "ElementName");
                bool clusterGroup = false;
                for (CIMInstance& cluster : clusters) {
                    CIMObjectPath clusterPath = cluster.getPath();
                    // Without this check a cluster of another system that happens to share the
                    // host's name would mark the host as a cluster group, and its collection could
                    // be skipped below.
                    if (!Belongs(*this, clusterPath, system)) continue;
                    const std::string clusterName = GetCIMProp(cluster, "ElementName");
                    // A collection counts as a cluster host group when its ElementName equals that
                    // of one of the system's cluster instances, letter case included.
                    if (clusterName != hostName) continue;
                    DEBUG_TRACE_NORMAL(tag, "The path [%s] represents the cluster host group [%s]",
                                       clusterPath.toString().c_str(), clusterName.c_str());
                    clusterGroup = true;
                    break;
                }
                // A port can be in both a plain host and a cluster group. Without cluster mapping
                // only the plain host goes on to the view search; with it, both do.
                if (clusterGroup && !clusterMapping) {
                    DEBUG_TRACE_NORMAL(tag, "Skipping, the path [%s] represents the cluster host group",
                                       collection.toString().c_str());
                    continue;
                }
                // The privileges hang off the hardware ID, not the collection, so this step does
                // not tell the port's collections apart. The name comparison below ties a view to
                // one of them.
                Array<CIMObjectPath> privileges =
                    conn.GetAssociatorNames(hwId, "CIM_AuthorizedSubject", kPrivilegeClass, "", "");
                DEBUG_TRACE_NORMAL(tag, "CIM_AuthorizedPrivilege objects size [%d]",
                                   static_cast<int>(privileges.size()));
                for (CIMObjectPath& privilege : privileges)
                    candidates.appendArray(
                        conn.GetAssociatorNames(privilege, "CIM_AuthorizedTarget", kViewClass, "", ""));
                DEBUG_TRACE_NORMAL(tag, "CIM_ProtocolController objects size [%d]",
                                   static_cast<int>(candidates.size()));
                // The list still holds the candidates of earlier ports and collections, so the
                // search covers those too. The break takes at most one view per collection, and
                // two ports of one host can each add the same view.
                for (CIMObjectPath& candidate : candidates) {
                    const std::string name = GetCIMProp(conn, collection, "ElementName");
                    const std::string viewName = GetCIMProp(conn, candidate, "ElementName");
                    DEBUG_TRACE_NORMAL(tag, "ctlr path [%s] host name [%s] ctlr host name [%s]",
                                       candidate.toString().c_str(), name.c_str(), viewName.c_str());
                    // A view of another system (its Name under another class) is passed over.
                    if (name != viewName || KeysNameAnother(candidate, system)) continue;
                    DEBUG_TRACE_NORMAL(tag, "ctlr path %s", candidate.toString().c_str());
                    result.append(candidate);
                    break;
                }
            }
        }

        // The test is on the result of all ports together: one view found for one port is enough
        // to keep the fallback from running for the others.
        if (result.size() == 0) {
            DEBUG_TRACE_NORMAL(tag, "Executing the workaround for LSI lun Mapping and Masking");
            // Read once for all ports. The ownership checks are repeated inside the port loop,
            // since this enumeration may include views of other systems.
            Array<CIMInstance> views = conn.GetInstances(kViewClass, CIMPropertyList());
            DEBUG_TRACE_NORMAL(tag, "Class [%s] got %d instances", kViewClass, static_cast<int>(views.size()));
            const CIMNamespaceName nameSpace(conn.m_Cimom.GetNameSpace());
            for (const String& port : ports) {
                DEBUG_TRACE_NORMAL(tag, "HBA Port:%s", port.c_str());
                CIMObjectPath hwId = hardwareIdOf(port);
                if (hwId.getClassName().getString().empty()) continue;
                DEBUG_TRACE_NORMAL(tag, "hwId path %s", hwId.toString().c_str());
                // Stays empty without cluster mapping, for the default group and for an empty
                // ClusterID. Empty means that no view is matched by group.
                std::string groupId;
                if (clusterMapping) {
                    const std::string clusterId = GetCIMProp(conn, hwId, "ClusterID");
                    DEBUG_TRACE_NORMAL(tag, "ClusterID [%s]", clusterId.c_str());
                    // Keeps what follows the second ':'. "a:b:c" gives "c" and "a:b:c:d" gives
                    // "c:d", while a value with fewer than two colons, such as "a:b", is used
                    // whole.
                    std::string id = clusterId;
                    const std::size_t first = clusterId.find(':');
                    if (first != std::string::npos) {
                        const std::size_t second = clusterId.find(':', first + 1);
                        if (second != std::string::npos) id = clusterId.substr(second + 1);
                    }
                    DEBUG_TRACE_NORMAL(tag, "Cluster host group Protocol ControllerID [%s]", id.c_str());
                    if (id == kDefaultGroup)
                        DEBUG_TRACE_NORMAL(tag, "Skipping, ControllerID [%s] as it represents the Default Group",
                                           id.c_str());
                    else
                        groupId = id;
                }
                const std::string hostId = GetCIMProp(conn, hwId, "HostID");
                DEBUG_TRACE_NORMAL(tag, "HostID [%s]", hostId.c_str());
                for (const CIMInstance& view : views) {
                    CIMObjectPath path = view.getPath();
                    // The returned path carries the connection's own namespace, whatever the
                    // enumeration put there.
                    path.setNameSpace(nameSpace);
                    if (!KeyNamesSystem(conn, tag, OmSystemNameRule::OfPath(path), GetPropByObjPath(path, "SystemName"),
                                        systemName) ||
                        KeysNameAnother(path, system))
                        continue;
                    const std::string deviceId = GetPropByObjPath(path, "DeviceID");
                    DEBUG_TRACE_NORMAL(tag, "Controller path DeviceID [%s]", deviceId.c_str());
                    const std::size_t colon = deviceId.find(':');
                    if (colon == std::string::npos) break;
                    // Everything after the first ':' is kept, so "X:85" gives "85" and "X:" gives
                    // an empty short id.
                    const std::string shortId = deviceId.substr(colon + 1);
                    // The emptiness test matters: without it an empty groupId would equal the
                    // empty short id of a DeviceID ending in ':', and that view would be returned
                    // for a port with no group.
                    if (!groupId.empty() && groupId == shortId) result.append(path);
                    if (HostIdMatches(*this, hostId, shortId)) result.append(path);
                }
            }
        }
        DEBUG_TRACE_NORMAL(tag, "Controller list size [%d]", static_cast<int>(result.size()));
        ThrowIfRefused(conn);
        return result;
    });
}

// Combines the port lookup above with the volumes through VolumeViewsOfPorts. The port lookup is
// handed over as a callable that captures this call's arguments and the local flag by reference,
// so it must not be kept beyond this call.
Array<CIMObjectPath> OmCimUtil::GetLSICtlrListByHwIDs(OmCimConnection& conn, CIMObjectPath& system,
                                                      Array<CIMObjectPath>& volumes, Array<String>& ports) {
    bool clusterMapping = false;
    // Cluster host groups take part when the nLSIDisableCtlrAll setting is 0. Without volumes the
    // setting is not read and the flag stays false.
    if (volumes.size() > 0) clusterMapping = OmSmisConfig::GetInt(nLSIDisableCtlrAll) == 0;
    return VolumeViewsOfPorts("SMIS::GetLSICtlrListByHwIDs", conn, volumes,
                              [&]() { return GetLSICtlrListByHwIDs(conn, system, ports, clusterMapping); });
}

// Goes from one port to its host and back out to all the host's hardware IDs, returning their
// StorageIDs. An unknown port, or one without a host on this system, gives an empty list.
Array<String> OmCimUtil::GetLSIHwIDs(OmCimConnection& conn, CIMObjectPath& system, Array<String>& ports) {
    const char* tag = "SMIS::GetLSIHwIDs";
    return RunLookup(tag, OmCimLookupForm::Rethrowing, Array<String>(), [&]() {
        Array<String> result;
        const std::string systemName = GetPropByObjPath(system, "Name");
        DEBUG_TRACE_NORMAL(tag, "SystemName [%s]", systemName.c_str());
        if (ports.size() == 0) {
            DEBUG_TRACE(tag, "No HBA Port supplied");
            return result;
        }
        // Only the first port is used to find the host; further entries are not looked at. The
        // caller should therefore put a port of the wanted host first.
        const String port = ports[0];
        DEBUG_TRACE(tag, "HBA Port:%s", port.c_str());
        CIMObjectPath hwId = GetObjPathByPropName(conn, systemName, "CIM_StorageHardwareID", "StorageID", port, true);
        if (hwId.getClassName().getString().empty()) {
            DEBUG_TRACE_NORMAL(tag, "There is no record of HBA port %s on Storage Array %s", port.c_str(),
                               systemName.c_str());
            // From here on each return is preceded by ThrowIfRefused, because requests have been
            // made by then; the return for missing ports comes before any request. A new early
            // exit below needs the same call.
            ThrowIfRefused(conn);
            return result;
        }
        DEBUG_TRACE_NORMAL(tag, "hwId path %s", hwId.toString().c_str());
        Array<CIMObjectPath> collections =
            conn.GetAssociatorNames(hwId, "CIM_MemberOfCollection", "CIM_SystemSpecificCollection", "", "");
        if (collections.size() == 0) {
            DEBUG_TRACE_NORMAL(tag, "No host has been defined with the given HBA port %s", port.c_str());
            ThrowIfRefused(conn);
            return result;
        }
        // The host is a collection of this system (its SystemName or
        // InstanceID names the system whole), never one of a system whose
        // name merely holds this one's.
        CIMObjectPath host;
        // The flag records that host was assigned, since host starts as an empty path that must
        // not be passed to the associator call below.
        bool found = false;
        for (CIMObjectPath& collection : collections) {
            DEBUG_TRACE_NORMAL(tag, "host path %s", collection.toString().c_str());
            // The first collection that belongs to the system is taken as the host and the search
            // stops, unlike the view lookup, which goes through all of them.
            if (Belongs(*this, collection, system, tag)) {
                host = collection;
                found = true;
                break;
            }
        }
        if (!found) {
            ThrowIfRefused(conn);
            return result;
        }
        // Follows the same association as before in the other direction, from the collection to
        // its hardware IDs, so the starting port's own ID is normally among the members.
        Array<CIMObjectPath> members =
            conn.GetAssociatorNames(host, "CIM_MemberOfCollection", "CIM_StorageHardwareID", "", "");
        DEBUG_TRACE_NORMAL(tag, "Found %d hwId paths", static_cast<int>(members.size()));
        if (members.size() == 0) {
            ThrowIfRefused(conn);
            return result;
        }
        DEBUG_TRACE_NORMAL(tag, "hwId path %s", members[0].toString().c_str());
        // Each member costs one GetInstance request, as the associator call returned only paths.
        // The StorageIDs are appended unfiltered and in member order, so the result has one entry
        // per member.
        for (Uint32 n = 0; n < members.size(); ++n) {
            CIMInstance member = conn.GetInstance(members[n]);
            const std::string storageId = GetCIMProp(member, "StorageID");
            result.append(String(storageId));
            DEBUG_TRACE_NORMAL(tag, "StorageID[%d] %s", static_cast<int>(n + 1), storageId.c_str());
        }
        ThrowIfRefused(conn);
        return result;
    });
}
