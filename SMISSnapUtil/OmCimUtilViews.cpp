// OmCimUtil: the masking views that serve a host's initiator ports on
// Fujitsu Eternus, EMC Symmetrix/VMAX, 3PAR and IBM SVC providers (port
// forms), and the views of given volumes that those ports also reach
// (volume forms, one implementation for every vendor).
#include "OmCimUtil.h"

#include "OmCimProviderKey.h"
#include "OmSmisConfig.h"

#include <map>

using namespace Pegasus;

namespace {

const char kHardwareIdClass[] = "CIM_StorageHardwareID";
const char kPrivilegeClass[] = "CIM_AuthorizedPrivilege";
const char kViewClass[] = "CIM_SCSIProtocolController";

// The cached IBM SVC hardware IDs, one list per provider; only touched
// under m_CimUtilLock().
std::map<OmCimProviderKey, Array<CIMInstance>>& IbmSvcHwIdCache() {
    static std::map<OmCimProviderKey, Array<CIMInstance>> cache;
    return cache;
}

}  // namespace

void OmCimUtil::ThrowIfRefused(OmCimConnection& conn) {
    if (!conn.GetErrorFlag()) return;
    if (conn.GetErrorCode() == OM_SMIS_ERR_UNAUTHORIZED || conn.GetErrorCode() == 0)
        throw Exception(String("The SMI-S provider refused the login (HTTP 401): its empty answers do not mean "
                               "that nothing is there"));
    throw Exception(String("A question to the SMI-S provider failed (" + conn.GetErrorText() +
                           "): its empty answer does not mean that nothing is there"));
}

namespace {

// The ports an IBM SVC hardware ID lists in the property (a string or a
// string array); none when it lacks the property or holds null.
Array<String> PortsListed(const CIMInstance& inst, const CIMName& property) {
    Array<String> names;
    const Uint32 at = inst.findProperty(property);
    if (at == PEG_NOT_FOUND) return names;
    const CIMValue value = inst.getProperty(at).getValue();
    if (value.isNull()) return names;
    if (value.isArray()) {
        value.get(names);
    } else {
        String one;
        value.get(one);
        names.append(one);
    }
    return names;
}

// Whether the provider's hardware ID still lists one of the ports in the
// property (letter case aside); a hardware ID that is gone lists none.
bool StillListsPort(OmCimConnection& conn, const CIMObjectPath& hwId, const CIMName& property,
                    const Array<String>& ports) {
    Array<CIMName> names;
    names.append(property);
    CIMInstance inst;
    try {
        inst = conn.GetInstanceWith(hwId, false, false, false, CIMPropertyList(names));
    } catch (const CIMException& e) {
        if (e.getCode() == CIM_ERR_NOT_FOUND) return false;
        throw;
    }
    for (const String& name : PortsListed(inst, property))
        for (const String& port : ports)
            if (String::equalNoCase(name, port)) return true;
    return false;
}

}  // namespace

void OmCimUtil::ClearIBMSVCHwIdCache() {
    OmCriticalSectionLock guard(&m_CimUtilLock());
    IbmSvcHwIdCache().clear();
}

Array<CIMObjectPath> OmCimUtil::HardwareIdsOfPort(const char* tag, OmCimConnection& conn, const String& port) {
    Array<CIMName> names;
    names.append(CIMName("StorageID"));
    Array<CIMInstance> instances = conn.GetInstances(kHardwareIdClass, CIMPropertyList(names));
    DEBUG_TRACE_NORMAL(tag, "Class [%s] got %d instances", kHardwareIdClass, static_cast<int>(instances.size()));
    const CIMNamespaceName nameSpace(conn.m_Cimom.GetNameSpace());
    Array<CIMObjectPath> found;
    for (const CIMInstance& inst : instances) {
        const Uint32 at = inst.findProperty(CIMName("StorageID"));
        if (at == PEG_NOT_FOUND) continue;
        String text;
        inst.getProperty(at).getValue().get(text);
        if (!String::equalNoCase(text, port)) continue;
        CIMObjectPath path = inst.getPath();
        path.setNameSpace(nameSpace);
        found.append(path);
    }
    return found;
}

namespace {

// A view of another storage system: its SystemName key is there and does
// not name the system (the system-name rule: KeyNamesSystem). One host zoned
// to two arrays behind one provider has a hardware ID on each; only this
// system's views answer for this system. Such a view is passed over with a
// line.
bool OfOtherSystem(OmCimUtil& util, OmCimConnection& conn, const char* tag, CIMObjectPath& view,
                   const CIMObjectPath& system, const std::string& systemName) {
    const std::string owner = util.GetPropByObjPath(view, "SystemName");
    if (owner.empty()) return false;
    // A view whose keys name the system's Name under another class is the
    // other system's of that Name.
    if (util.KeyNamesSystem(conn, tag, OmSystemNameRule::OfPath(view), owner, systemName) &&
        !util.KeysNameAnother(view, system, systemName))
        return false;
    util.DEBUG_TRACE_NORMAL(tag, "ctlr path %s is not a view of system [%s], passed over", view.toString().c_str(),
                            systemName.c_str());
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Eternus and EMC port forms

Array<CIMObjectPath> OmCimUtil::ViewsByHwIDs(const char* tag, OmCimConnection& conn, CIMObjectPath& system,
                                             Array<String>& ports, bool emc) {
    return RunLookup(tag, OmCimLookupForm::Rethrowing, Array<CIMObjectPath>(), [&]() {
        Array<CIMObjectPath> result;
        const std::string systemName = GetPropByObjPath(system, "Name");
        DEBUG_TRACE_NORMAL(tag, "System path:[%s]", systemName.c_str());
        if (ports.size() == 0) {
            DEBUG_TRACE(tag, "no initiator ports supplied");
            return result;
        }
        auto keep = [&](Array<CIMObjectPath>& views) {
            for (CIMObjectPath& view : views) {
                if (OfOtherSystem(*this, conn, tag, view, system, systemName)) continue;
                result.append(view);
            }
        };
        for (const String& port : ports) {
            DEBUG_TRACE(tag, "HBA Port:%s", port.c_str());
            Array<CIMObjectPath> hardwareIds = HardwareIdsOfPort(tag, conn, port);
            for (CIMObjectPath& hwId : hardwareIds) {
                DEBUG_TRACE(tag, "hwId path %s", hwId.toString().c_str());
                if (emc) {
                    Array<CIMObjectPath> views =
                        conn.GetAssociatorNames(hwId, "CIM_AssociatedPrivilege", "CIM_ProtocolController", "", "");
                    keep(views);
                    continue;
                }
                Array<CIMObjectPath> privileges =
                    conn.GetAssociatorNames(hwId, "CIM_AuthorizedSubject", kPrivilegeClass, "", "");
                DEBUG_TRACE_NORMAL(tag, "CIM_AuthorizedPrivilege objects size [%d]",
                                   static_cast<int>(privileges.size()));
                for (CIMObjectPath& privilege : privileges) {
                    Array<CIMObjectPath> views =
                        conn.GetAssociatorNames(privilege, "CIM_AuthorizedTarget", kViewClass, "", "");
                    keep(views);
                }
            }
        }
        DEBUG_TRACE_NORMAL(tag, "ctlrPath objects size [%d]", static_cast<int>(result.size()));
        DEBUG_TRACE_NORMAL(tag, "Controller list size [%d]", static_cast<int>(result.size()));
        ThrowIfRefused(conn);
        return result;
    });
}

Array<CIMObjectPath> OmCimUtil::GetEternusCtlrListByHwIDs(OmCimConnection& conn, CIMObjectPath& system,
                                                          Array<String>& ports) {
    return ViewsByHwIDs("SMIS::GetEternusCtlrListByHwIDs", conn, system, ports, false);
}

Array<CIMObjectPath> OmCimUtil::GetEMCVMAXCtlrListByHwIDs(OmCimConnection& conn, CIMObjectPath& system,
                                                          Array<String>& ports) {
    return ViewsByHwIDs("SMIS::GetEMCVMAXCtlrListByHwIDs", conn, system, ports, true);
}

// ---------------------------------------------------------------------------
// 3PAR port form

Array<CIMObjectPath> OmCimUtil::Get3PARCtlrListByHwIDs(OmCimConnection& conn, CIMObjectPath& system,
                                                       Array<String>& ports) {
    const char* tag = "SMIS::Get3PARCtlrListByHwIDs2";
    return RunLookup(tag, OmCimLookupForm::Rethrowing, Array<CIMObjectPath>(), [&]() {
        Array<CIMObjectPath> result;
        const std::string systemName = GetPropByObjPath(system, "Name");
        DEBUG_TRACE_NORMAL(tag, "System path:[%s]", systemName.c_str());
        if (ports.size() == 0) {
            DEBUG_TRACE(tag, "no initiator ports supplied");
            return result;
        }
        for (const String& port : ports) {
            DEBUG_TRACE(tag, "HBA Port:%s", port.c_str());
            Array<CIMObjectPath> hardwareIds = HardwareIdsOfPort(tag, conn, port);
            for (CIMObjectPath& hwId : hardwareIds) {
                const std::string hwIdText = hwId.toString().str();
                DEBUG_TRACE(tag, "hwId path %s", hwIdText.c_str());
                Array<CIMObjectPath> hosts =
                    conn.GetAssociatorNames(hwId, "CIM_MemberOfCollection", "CIM_SystemSpecificCollection", "", "");
                if (hosts.size() > 1) {
                    DEBUG_TRACE(tag, "[***] 3PAR device has %u Host-paths, which is not expected [%s][%s]",
                                static_cast<unsigned>(hosts.size()), port.c_str(), hwIdText.c_str());
                    continue;
                }
                if (hosts.size() == 0) {
                    DEBUG_TRACE_NORMAL(tag, "No host has been defined with the given HBA port %s", port.c_str());
                    continue;
                }
                CIMObjectPath host = hosts[0];
                DEBUG_TRACE_NORMAL(tag, "Found Host Path - %s", host.toString().c_str());
                Array<CIMObjectPath> privileges =
                    conn.GetAssociatorNames(host, "CIM_AuthorizedSubject", kPrivilegeClass, "", "");
                if (privileges.size() == 0) {
                    DEBUG_TRACE_NORMAL(tag, "Host Path Association not found, so trying to find HWID-Association [%s]",
                                       hwIdText.c_str());
                    privileges = conn.GetAssociatorNames(hwId, "CIM_AuthorizedSubject", kPrivilegeClass, "", "");
                }
                DEBUG_TRACE_NORMAL(tag, "CIM_AuthorizedPrivilege objects size [%d]",
                                   static_cast<int>(privileges.size()));
                for (CIMObjectPath& privilege : privileges) {
                    Array<CIMObjectPath> views =
                        conn.GetAssociatorNames(privilege, "CIM_AuthorizedTarget", kViewClass, "", "");
                    for (CIMObjectPath& view : views) {
                        const std::string hostName = GetCIMProp(conn, host, "ElementName");
                        const std::string viewName = GetCIMProp(conn, view, "ElementName");
                        if (hostName != viewName) continue;
                        if (OfOtherSystem(*this, conn, tag, view, system, systemName)) continue;
                        DEBUG_TRACE(tag, "ctlr path %s", view.toString().c_str());
                        result.append(view);
                    }
                }
            }
        }
        DEBUG_TRACE_NORMAL(tag, "ctlrPath objects size [%d]", static_cast<int>(result.size()));
        DEBUG_TRACE_NORMAL(tag, "Controller list size [%d]", static_cast<int>(result.size()));
        ThrowIfRefused(conn);
        return result;
    });
}

// ---------------------------------------------------------------------------
// IBM SVC port form and its hardware-ID cache

Array<CIMObjectPath> OmCimUtil::GetIBMSVCCtlrListByHwIDs(OmCimConnection& conn, CIMObjectPath& system,
                                                         Array<String>& ports) {
    const char* tag = "GetIBMSVCCtlrListByHwIDs";
    OmCriticalSectionLock guard(&m_CimUtilLock());
    if (ports.size() == 0) {
        DEBUG_TRACE_NORMAL(tag,
                           "The initiator port list provided is empty. The view controllers cannot be fetched without "
                           "it.");
        return Array<CIMObjectPath>();
    }
    const OmCimProviderKey key = OmCimProviderKey::Of(conn);
    return RunLookup(tag, OmCimLookupForm::Rethrowing, Array<CIMObjectPath>(), [&]() {
        try {
            const OmSystemNameRule rule = OmSystemNameRule::OfPath(system);
            const std::string systemName = rule.SystemPart(GetPropByObjPath(system, "Name"));
            DEBUG_TRACE_NORMAL(tag, "Got system name-[%s] from system path-[%s]", systemName.c_str(),
                               system.toString().c_str());
            for (Uint32 i = 0; i < ports.size(); ++i)
                DEBUG_TRACE_NORMAL(tag, "HBA port %u - [%s]", static_cast<unsigned>(i + 1), ports[i].c_str());

            unsigned long setting = 0;
            if (OmSmisConfig::GetNumber(OM_IBMSVC_CACHE_HBA_INSTANCES, setting))
                DEBUG_TRACE_NORMAL(tag, "The setting-[%s] to cache storage hardware instances is enabled. Value-[%u]",
                                   OM_IBMSVC_CACHE_HBA_INSTANCES, static_cast<unsigned>(setting));
            const bool caching = setting != 0;

            Array<CIMInstance>& cache = IbmSvcHwIdCache()[key];
            bool mayRefresh = false;
            if (caching && cache.size() > 0) {
                DEBUG_TRACE(tag, "Found [%s] cache with [%u] instances. Trying to search the initiators within the cache",
                            kHardwareIdClass, static_cast<unsigned>(cache.size()));
                mayRefresh = true;
            }
            auto fill = [&]() {
                Array<CIMName> names;
                names.append(CIMName("portWWN"));
                names.append(CIMName("iSCSIName"));
                cache = conn.GetInstances(kHardwareIdClass, CIMPropertyList(names));
                DEBUG_TRACE_NORMAL(tag, "Fetched [%u] instances for storage hardware id class [%s]",
                                   static_cast<unsigned>(cache.size()), kHardwareIdClass);
            };
            if (cache.size() == 0) fill();

            const std::string first = ports[0].str();
            const bool iscsi = first.find("iqn") != std::string::npos || first.find("eui") != std::string::npos ||
                               first.find("naa") != std::string::npos;
            const CIMName portProperty(iscsi ? "iSCSIName" : "portWWN");
            const CIMNamespaceName nameSpace(conn.m_Cimom.GetNameSpace());

            Array<CIMObjectPath> found;
            auto scan = [&](bool refreshed) {
                std::vector<OmSystemKey> ids;
                for (const CIMInstance& inst : cache) {
                    CIMObjectPath path = inst.getPath();
                    ids.push_back(OmSystemKey{GetPropByObjPath(path, "InstanceID"), true});
                }
                std::vector<bool> ofSystem;
                // The cluster id of the system path: equality only.
                MatchSystemName(tag, rule, systemName, ids, ofSystem, false);
                for (Uint32 i = 0; i < cache.size(); ++i) {
                    const CIMInstance& inst = cache[i];
                    CIMObjectPath path = inst.getPath();
                    if (!ofSystem[i]) continue;
                    path.setNameSpace(nameSpace);
                    for (const String& name : PortsListed(inst, portProperty)) {
                        for (const String& port : ports) {
                            if (!String::equalNoCase(name, port)) continue;
                            found.append(path);
                            if (refreshed)
                                DEBUG_TRACE(tag, "Found storage hardware id path-[%s] in refreshed list",
                                            path.toString().c_str());
                            break;
                        }
                    }
                }
            };
            scan(false);
            if (found.size() == 0 && mayRefresh) {
                cache.clear();
                fill();
                DEBUG_TRACE_NORMAL(tag,
                                   "HBA not found in the old list. Refreshed the cached storage hardware id list and "
                                   "going to check in the new list.");
                scan(true);
            } else if (found.size() > 0 && mayRefresh && !StillListsPort(conn, found[0], portProperty, ports)) {
                // A port that moved to another host since the list was cached
                // would answer its old host's views: one read of the hardware
                // ID used tells, and a mismatch refreshes the list.
                cache.clear();
                fill();
                DEBUG_TRACE_NORMAL(tag,
                                   "Cached storage hardware id path-[%s] no longer lists the HBA port. Refreshed the "
                                   "cached storage hardware id list and going to check in the new list.",
                                   found[0].toString().c_str());
                found.clear();
                scan(true);
            }
            if (!caching) IbmSvcHwIdCache().erase(key);
            ThrowIfRefused(conn);
            if (found.size() == 0) return Array<CIMObjectPath>();

            // The port's hardware IDs in turn, until one reaches views of
            // this cluster: a cluster whose id differs only in case, or is
            // this id followed by "-" and more, lists the same port under an
            // InstanceID that holds this id too, and its views name it in
            // their SystemName key.
            Array<CIMObjectPath> result;
            for (Uint32 h = 0; h < found.size() && result.size() == 0; ++h) {
                CIMObjectPath hwId = found[h];
                DEBUG_TRACE_NORMAL(tag, "Using storage hardware path-[%s] to find the view controller.",
                                   hwId.toString().c_str());
                Array<CIMObjectPath> privileges =
                    conn.GetAssociatorNames(hwId, "CIM_AuthorizedSubject", kPrivilegeClass, "", "");
                DEBUG_TRACE_NORMAL(tag, "Found [%u] authorization privilege (%s) for the storage hardware path.",
                                   static_cast<unsigned>(privileges.size()), kPrivilegeClass);
                Array<CIMObjectPath> views;
                if (privileges.size() > 0)
                    views = conn.GetAssociatorNames(privileges[0], "CIM_AuthorizedTarget", kViewClass, "", "");
                DEBUG_TRACE_NORMAL(tag, "Found [%u] view controllers (%s) available for the storage hardware path.",
                                   static_cast<unsigned>(views.size()), kViewClass);
                for (CIMObjectPath& view : views) {
                    if (OfOtherSystem(*this, conn, tag, view, system, systemName)) continue;
                    result.append(view);
                }
            }
            ThrowIfRefused(conn);
            return result;
        } catch (...) {
            // A failed lookup leaves no cached list behind.
            IbmSvcHwIdCache().erase(key);
            throw;
        }
    });
}

// ---------------------------------------------------------------------------
// Volume forms

namespace {

// The same view seen from the volume and from the ports: equal DeviceID
// keys, and equal SystemName keys where both paths carry one (arrays behind
// one provider share small view ids).
bool SameView(OmCimUtil& util, CIMObjectPath& volumeView, CIMObjectPath& portView) {
    if (util.GetPropByObjPath(volumeView, "DeviceID") != util.GetPropByObjPath(portView, "DeviceID")) return false;
    const std::string a = util.GetPropByObjPath(volumeView, "SystemName");
    const std::string b = util.GetPropByObjPath(portView, "SystemName");
    return a.empty() || b.empty() || a == b;
}

}  // namespace

Array<CIMObjectPath> OmCimUtil::VolumeViewsOfPorts(const char* tag, OmCimConnection& conn,
                                                   Array<CIMObjectPath>& volumes,
                                                   const std::function<Array<CIMObjectPath>()>& portViews) {
    return RunLookup(tag, OmCimLookupForm::Rethrowing, Array<CIMObjectPath>(), [&]() {
        Array<CIMObjectPath> result;
        Array<CIMObjectPath> ofPorts = portViews();
        if (ofPorts.size() == 0) {
            DEBUG_TRACE(tag, "Not able to derive protocol controllers from the initiator ports");
            return result;
        }
        for (CIMObjectPath& volume : volumes) {
            Array<CIMObjectPath> ofVolume =
                conn.GetAssociatorNames(volume, "CIM_ProtocolControllerForUnit", kViewClass, "", "");
            DEBUG_TRACE_NORMAL(tag, "Storage volume [%s] associated with [%d] protocol controller(s)",
                               volume.toString().c_str(), static_cast<int>(ofVolume.size()));
            for (CIMObjectPath& view : ofVolume) {
                DEBUG_TRACE_NORMAL(tag, "Volume associated Protocol Controller [%s]", view.toString().c_str());
                for (CIMObjectPath& portView : ofPorts) {
                    DEBUG_TRACE_NORMAL(tag, "Port associated Protocol Controller [%s]", portView.toString().c_str());
                    if (SameView(*this, view, portView)) result.append(view);
                }
            }
        }
        ThrowIfRefused(conn);
        return result;
    });
}

Array<CIMObjectPath> OmCimUtil::ViewsShowingVolumesToPorts(OmCimConnection& conn, Array<CIMObjectPath>& volumes,
                                                           const Array<String>& ports, bool& portsShown) {
    const char* tag = "SMIS::ViewsShowingVolumesToPorts";
    portsShown = false;
    Array<CIMObjectPath> result;
    Array<CIMObjectPath> ofPorts;
    for (const String& port : ports) {
        for (CIMObjectPath& hwId : HardwareIdsOfPort(tag, conn, port)) {
            portsShown = true;
            for (CIMObjectPath& privilege :
                 conn.GetAssociatorNames(hwId, "CIM_AuthorizedSubject", kPrivilegeClass, "", ""))
                for (CIMObjectPath& view :
                     conn.GetAssociatorNames(privilege, "CIM_AuthorizedTarget", kViewClass, "", ""))
                    ofPorts.append(view);
        }
    }
    ThrowIfRefused(conn);
    if (ofPorts.size() == 0) return result;
    for (CIMObjectPath& volume : volumes) {
        for (CIMObjectPath& view :
             conn.GetAssociatorNames(volume, "CIM_ProtocolControllerForUnit", kViewClass, "", "")) {
            // The same view seen from both ends (another system's namesake
            // is not): the volume forms' rule.
            for (CIMObjectPath& portView : ofPorts)
                if (SameView(*this, view, portView)) {
                    result.append(view);
                    break;
                }
        }
    }
    ThrowIfRefused(conn);
    DEBUG_TRACE_NORMAL(tag, "Views presenting the volumes to the ports: [%d]", static_cast<int>(result.size()));
    return result;
}

Array<CIMObjectPath> OmCimUtil::GetEternusCtlrListByHwIDs(OmCimConnection& conn, CIMObjectPath& system,
                                                          Array<CIMObjectPath>& volumes, Array<String>& ports) {
    return VolumeViewsOfPorts("SMIS::GetEternusCtlrListByHwIDs", conn, volumes,
                              [&]() { return GetEternusCtlrListByHwIDs(conn, system, ports); });
}

Array<CIMObjectPath> OmCimUtil::GetEMCVMAXCtlrListByHwIDs(OmCimConnection& conn, CIMObjectPath& system,
                                                          Array<CIMObjectPath>& volumes, Array<String>& ports) {
    return VolumeViewsOfPorts("SMIS::GetEMCVMAXCtlrListByHwIDs", conn, volumes,
                              [&]() { return GetEMCVMAXCtlrListByHwIDs(conn, system, ports); });
}

Array<CIMObjectPath> OmCimUtil::Get3PARCtlrListByHwIDs(OmCimConnection& conn, CIMObjectPath& system,
                                                       Array<CIMObjectPath>& volumes, Array<String>& ports) {
    return VolumeViewsOfPorts("SMIS::Get3PARCtlrListByHwIDs", conn, volumes,
                              [&]() { return Get3PARCtlrListByHwIDs(conn, system, ports); });
}

Array<CIMObjectPath> OmCimUtil::GetIBMSVCCtlrListByHwIDs(OmCimConnection& conn, CIMObjectPath& system,
                                                         Array<CIMObjectPath>& volumes, Array<String>& ports) {
    return VolumeViewsOfPorts("SMIS::GetIBMSVCCtlrListByHwIDs", conn, volumes,
                              [&]() { return GetIBMSVCCtlrListByHwIDs(conn, system, ports); });
}
