// The mapping methods of every vendor's controller configuration service
// (CIM_ControllerConfigurationService), on the masking model (Masking.h),
// with the profile of the service's class prefix (FUJITSU, IBMTSSVC, HPXP
// Standard; TPD ThreePar; HPEVA HpEva; LSISSI, DCIM, NETAPP Lsi; Symm Emc).
//
// ExposePaths (LUNames, InitiatorPortIDs, TargetPortIDs, DeviceNumbers,
//   DeviceAccesses, Force, ProtocolControllers): with ProtocolControllers
//   each LUNames volume (by Name) joins those views; without, the first view
//   the InitiatorPortIDs reach (hardware IDs made for unknown ports), a new
//   view for the ports when none. Neither selector, a DeviceNumbers or
//   DeviceAccesses list not one per volume, an access outside 2..4 or an
//   unknown view: 5. An unknown volume: 4097. Nothing is changed then. A
//   volume already in a view stays as it is.
// HidePaths, HideLUsFromStorageHardwareIDCollection (LUNames,
//   InitiatorPortIDs, TargetPortIDs, ProtocolControllers, Force): the
//   volumes leave the given views (a volume not in one of them: 4, nothing
//   changed); with ports only, the ports' views that hold them (none: 4);
//   with no selector at all, every view that holds them.
// ExposeLUsToStorageHardwareIDCollection (LUNames, HostNames, TargetPortIDs, DeviceNumbers,
//   DeviceAccesses, ProtocolControllers): per hardware-ID collection named in
//   HostNames (ElementName; unknown: 5), the view its members' ports reach,
//   made when none, then the volumes join it.
//
// Scripted results come first (Provider); jobPolls works as for AddMembers:
// N > 0 answers 4096 with a job that makes the change at its N-th poll.
#include <smissim/Masking.h>
#include <smissim/Provider.h>
#include <smissim/Repository.h>

#include "MethodParams.h"

#include <algorithm>
#include <cstdio>

namespace smissim {

using namespace Pegasus;

namespace {

using methodparams::kInvalidParameter;
const Uint32 kNotInView = 4;
const Uint32 kUnknownVolume = 4097;
const std::size_t kMaxEntries = 4096;
const std::size_t kMaxTextLength = 1024;

using methodparams::Invalid;
using methodparams::keyText;
using methodparams::optional;
using methodparams::parameters;
using methodparams::runOrStart;

struct UnknownVolume {};

masking::Profile profileOf(const CIMObjectPath& service) {
    const std::string cls = service.getClassName().getString().str();
    const std::string prefix = cls.substr(0, cls.find('_'));
    if (prefix == "TPD") return masking::Profile::ThreePar;
    if (prefix == "HPEVA") return masking::Profile::HpEva;
    if (prefix == "LSISSI" || prefix == "DCIM" || prefix == "NETAPP") return masking::Profile::Lsi;
    if (prefix == "Symm") return masking::Profile::Emc;
    return masking::Profile::Standard;
}

using methodparams::prefixOf;

// A string[] parameter; null or not sent: empty. Bounded entries.
std::vector<std::string> texts(const CIMValue* v, const char* name) {
    std::vector<std::string> out;
    if (v == nullptr || v->isNull()) return out;
    if (!v->isArray() || v->getType() != CIMTYPE_STRING) throw Invalid{std::string(name) + " is not a string array"};
    Array<String> values;
    v->get(values);
    if (values.size() > kMaxEntries) throw Invalid{std::string("too many ") + name};
    for (Uint32 i = 0; i < values.size(); ++i) {
        std::string t = values[i].str();
        if (t.empty() || t.size() > kMaxTextLength) throw Invalid{std::string("bad entry of ") + name};
        out.push_back(std::move(t));
    }
    return out;
}

std::vector<Uint16> accesses(const CIMValue* v) {
    std::vector<Uint16> out;
    if (v == nullptr || v->isNull()) return out;
    if (!v->isArray() || v->getType() != CIMTYPE_UINT16) throw Invalid{"DeviceAccesses is not a uint16 array"};
    Array<Uint16> values;
    v->get(values);
    if (values.size() > kMaxEntries) throw Invalid{"too many DeviceAccesses"};
    for (Uint32 i = 0; i < values.size(); ++i) {
        if (values[i] < 2 || values[i] > 4) throw Invalid{"DeviceAccess outside 2..4"};
        out.push_back(values[i]);
    }
    return out;
}

// ProtocolControllers: every entry must be a view of the namespace.
std::vector<CIMObjectPath> viewsParam(const MethodContext& ctx, const CIMValue* v) {
    std::vector<CIMObjectPath> out;
    if (v == nullptr || v->isNull()) return out;
    if (!v->isArray() || v->getType() != CIMTYPE_REFERENCE) throw Invalid{"ProtocolControllers is not a reference array"};
    Array<CIMObjectPath> values;
    v->get(values);
    if (values.size() > kMaxEntries) throw Invalid{"too many ProtocolControllers"};
    for (Uint32 i = 0; i < values.size(); ++i) {
        const CIMInstance* view = ctx.repository.findInstance(ctx.nameSpace, values[i]);
        if (view == nullptr ||
            !ctx.repository.isA(ctx.nameSpace, view->getClassName(), CIMName("CIM_ProtocolController")))
            throw Invalid{"unknown view"};
        const std::string owner = keyText(view->getPath(), "SystemName");
        if (!owner.empty() && !methodparams::ofSystem(ctx.repository, ctx.nameSpace, owner, keyText(ctx.object, "SystemName")))
            throw Invalid{"another system's view"};
        out.push_back(view->getPath());
    }
    return out;
}

// The service's system (CIM_ComputerSystem whose Name is its SystemName,
// of its SystemCreationClassName where it has one).
CIMObjectPath systemOf(const MethodContext& ctx) {
    const std::string name = keyText(ctx.object, "SystemName");
    const std::string cls = lower(keyText(ctx.object, "SystemCreationClassName"));
    for (const CIMInstance* s : ctx.repository.instancesOf(ctx.nameSpace, CIMName("CIM_ComputerSystem")))
        if (keyText(s->getPath(), "Name") == name && (cls.empty() || lower(s->getClassName().getString().str()) == cls))
            return s->getPath();
    return CIMObjectPath();
}

std::string valueText(const CIMInstance& inst, const char* name) {
    const Uint32 at = inst.findProperty(CIMName(name));
    if (at == PEG_NOT_FOUND || inst.getProperty(at).getValue().isNull()) return std::string();
    return inst.getProperty(at).getValue().toString().str();
}

// The longest system Name that occurs in the text as a piece between
// characters that are neither letters nor digits (without case), as the
// text writes it; "" when none does. "3PAR-1400123-B" in
// "TPD:3PAR-1400123-B:hosts" is that piece, not "3PAR-1400123".
std::string systemPiece(const Repository& repo, const CIMNamespaceName& ns, const std::string& text) {
    const std::string low = lower(text);
    std::string best;
    for (const CIMInstance* s : repo.instancesOf(ns, CIMName("CIM_ComputerSystem"))) {
        const std::string name = lower(keyText(s->getPath(), "Name"));
        if (name.empty() || name.size() <= best.size()) continue;
        for (std::size_t at = low.find(name); at != std::string::npos; at = low.find(name, at + 1)) {
            const std::size_t end = at + name.size();
            if ((at == 0 || !std::isalnum(static_cast<unsigned char>(low[at - 1]))) &&
                (end == low.size() || !std::isalnum(static_cast<unsigned char>(low[end])))) {
                best = text.substr(at, name.size());
                break;
            }
        }
    }
    return best;
}

// True when the collection is the system's: its SystemName naming it, or
// its InstanceID holding its Name as a piece (the longest system Name the
// InstanceID holds), or hosted by it.
bool collectionOf(const Repository& repo, const CIMNamespaceName& ns, const CIMInstance& collection,
                  const CIMObjectPath& system) {
    const std::string name = keyText(system, "Name");
    const std::string owner = valueText(collection, "SystemName");
    if (!owner.empty()) return methodparams::ofSystem(repo, ns, owner, name);
    const std::string piece = systemPiece(repo, ns, valueText(collection, "InstanceID"));
    if (!piece.empty() && methodparams::ofSystem(repo, ns, piece, name)) return true;
    const std::string key = normalPath(collection.getPath());
    for (const CIMObjectPath& hosted : masking::ends(repo, ns, "CIM_HostedCollection", "Antecedent", system, "Dependent"))
        if (normalPath(hosted) == key) return true;
    return false;
}

// The volumes by Name (exactly), of the service's system where the volume
// names its system (its class too, where both name one: one Name under two
// classes is two systems); throws UnknownVolume.
std::vector<CIMObjectPath> volumesNamed(const MethodContext& ctx, const std::vector<std::string>& names) {
    const std::string system = keyText(ctx.object, "SystemName");
    const std::string systemClass = keyText(ctx.object, "SystemCreationClassName");
    const auto all = ctx.repository.instancesOf(ctx.nameSpace, CIMName("CIM_StorageVolume"));
    std::vector<CIMObjectPath> out;
    for (const std::string& name : names) {
        const CIMInstance* found = nullptr;
        for (const CIMInstance* v : all) {
            if (valueText(*v, "Name") != name) continue;
            const std::string owner = keyText(v->getPath(), "SystemName");
            if (!owner.empty() && !methodparams::ofSystem(ctx.repository, ctx.nameSpace, owner, system)) continue;
            const std::string ownerClass = keyText(v->getPath(), "SystemCreationClassName");
            if (!owner.empty() && owner == system && !ownerClass.empty() && !systemClass.empty() &&
                lower(ownerClass) != lower(systemClass))
                continue;
            found = v;
            break;
        }
        if (found == nullptr) throw UnknownVolume{};
        out.push_back(found->getPath());
    }
    return out;
}

bool holds(const Repository& repo, const CIMNamespaceName& ns, const CIMObjectPath& view, const CIMObjectPath& volume) {
    const std::string key = normalPath(volume);
    for (const CIMObjectPath& held : masking::volumesOfView(repo, ns, view))
        if (normalPath(held) == key) return true;
    return false;
}

void addDistinct(std::vector<CIMObjectPath>& list, const CIMObjectPath& view) {
    const std::string key = normalPath(view);
    for (const CIMObjectPath& p : list)
        if (normalPath(p) == key) return;
    list.push_back(view);
}

// The views of the system (by their SystemName; all of them without a
// system) the ports reach, each once, in order.
std::vector<CIMObjectPath> viewsOfPorts(const Repository& repo, const CIMNamespaceName& ns, masking::Profile profile,
                                        const std::vector<std::string>& ports, const std::string& system) {
    std::vector<CIMObjectPath> out;
    for (const std::string& port : ports)
        for (const CIMObjectPath& view : masking::viewsOfPort(repo, ns, profile, port))
            if (system.empty() || methodparams::ofSystem(repo, ns, keyText(view, "SystemName"), system))
                addDistinct(out, view);
    return out;
}

// Puts the volumes into the view, numbered and with access as asked (the
// next free number when none is given); a volume held already stays.
void addVolumes(Repository& repo, const CIMNamespaceName& ns, const CIMObjectPath& view,
                const std::vector<CIMObjectPath>& volumes, const std::vector<std::string>& numbers,
                const std::vector<Uint16>& access) {
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        if (holds(repo, ns, view, volumes[i])) continue;
        std::string number;
        if (i < numbers.size()) {
            number = numbers[i];
        } else {
            char text[16];
            std::snprintf(text, sizeof text, "%04X",
                          static_cast<unsigned>(masking::volumesOfView(repo, ns, view).size() + 1) & 0xFFFFu);
            number = text;
        }
        CIMInstance unit{CIMName("CIM_ProtocolControllerForUnit")};
        unit.addProperty(CIMProperty(CIMName("Antecedent"), CIMValue(view)));
        unit.addProperty(CIMProperty(CIMName("Dependent"), CIMValue(volumes[i])));
        unit.addProperty(CIMProperty(CIMName("DeviceNumber"), CIMValue(String(number))));
        unit.addProperty(CIMProperty(CIMName("DeviceAccess"), CIMValue(Uint16(i < access.size() ? access[i] : 2))));
        repo.addInstance(ns, unit);
    }
}

// Hardware IDs for ports that have none (the Standard, ThreePar, Lsi and Emc
// profiles reach views through them).
void ensureHardwareIds(Repository& repo, const CIMNamespaceName& ns, const std::string& prefix,
                       const std::string& systemName, const std::vector<std::string>& ports) {
    const CIMName cls = repo.findClass(ns, CIMName(prefix + "_StorageHardwareID")) ? CIMName(prefix + "_StorageHardwareID")
                                                                                  : CIMName("CIM_StorageHardwareID");
    for (const std::string& port : ports) {
        bool known = false;
        for (const CIMInstance* inst : repo.instancesOf(ns, CIMName("CIM_StorageHardwareID")))
            known = known || lower(valueText(*inst, "StorageID")) == lower(port);
        if (known) continue;
        CIMInstance id{cls};
        id.addProperty(CIMProperty(CIMName("InstanceID"),
                                   CIMValue(String(prefix + ":StorageHardwareID-" + systemName + "-" + port))));
        id.addProperty(CIMProperty(CIMName("ElementName"), CIMValue(String(port))));
        id.addProperty(CIMProperty(CIMName("StorageID"), CIMValue(String(port))));
        id.addProperty(CIMProperty(CIMName("IDType"), CIMValue(Uint16(port.size() == 16 ? 2 : 1))));
        if (prefix == "IBMTSSVC") methodparams::listIbmSvcPort(id, port, port.size() == 16);
        repo.addInstance(ns, id);
    }
}

// The view for the ports: the first they reach, else a new one named like
// the first port's host collection (or the first port).
CIMObjectPath viewForPorts(Repository& repo, const CIMNamespaceName& ns, masking::Profile profile,
                           const CIMObjectPath& system, const std::string& prefix, const std::vector<std::string>& ports,
                           const std::string& hostName) {
    const auto reached = viewsOfPorts(repo, ns, profile, ports, keyText(system, "Name"));
    if (!reached.empty()) return reached.front();
    if (profile != masking::Profile::HpEva) ensureHardwareIds(repo, ns, prefix, keyText(system, "Name"), ports);
    std::string viewClass = "CIM_SCSIProtocolController";
    std::size_t count = 0;
    for (const CIMInstance* v : repo.instancesOf(ns, CIMName("CIM_SCSIProtocolController"))) {
        if (count++ == 0) viewClass = v->getClassName().getString().str();
    }
    std::string name = hostName.empty() ? "host-" + ports.front() : hostName;
    std::string deviceId = profile == masking::Profile::Lsi ? keyText(system, "Name") + ":" + std::to_string(100 + count)
                                                           : "view-" + std::to_string(count + 1);
    return masking::createViewForPorts(repo, ns, profile, system, viewClass, deviceId, name, ports);
}

using methodparams::answer;

MethodResult exposePaths(MethodContext& ctx) {
    try {
        const auto params = parameters(ctx, {"LUNames", "InitiatorPortIDs", "TargetPortIDs", "DeviceNumbers",
                                             "DeviceAccesses", "Force", "ProtocolControllers"});
        const auto names = texts(optional(params, "LUNames"), "LUNames");
        const auto ports = texts(optional(params, "InitiatorPortIDs"), "InitiatorPortIDs");
        texts(optional(params, "TargetPortIDs"), "TargetPortIDs");
        const auto numbers = texts(optional(params, "DeviceNumbers"), "DeviceNumbers");
        const auto access = accesses(optional(params, "DeviceAccesses"));
        const auto views = viewsParam(ctx, optional(params, "ProtocolControllers"));
        if (names.empty() || (views.empty() && ports.empty())) throw Invalid{"nothing to expose or no selector"};
        if ((!numbers.empty() && numbers.size() != names.size()) || (!access.empty() && access.size() != names.size()))
            throw Invalid{"lists of unequal length"};
        const auto volumes = volumesNamed(ctx, names);
        const CIMObjectPath system = systemOf(ctx);
        if (views.empty() && system.getClassName().isNull()) throw Invalid{"the service has no system"};
        const CIMNamespaceName ns = ctx.nameSpace;
        const masking::Profile profile = profileOf(ctx.object);
        const std::string prefix = prefixOf(ctx.object);
        return runOrStart(ctx, [=](Repository& repo) {
            std::vector<CIMObjectPath> targets = views;
            if (targets.empty()) targets.push_back(viewForPorts(repo, ns, profile, system, prefix, ports, ""));
            for (const CIMObjectPath& view : targets) addVolumes(repo, ns, view, volumes, numbers, access);
        });
    } catch (const Invalid&) {
        return answer(kInvalidParameter);
    } catch (const UnknownVolume&) {
        return answer(kUnknownVolume);
    }
}

MethodResult hidePaths(MethodContext& ctx) {
    try {
        const auto params = parameters(ctx, {"LUNames", "InitiatorPortIDs", "TargetPortIDs", "Force", "ProtocolControllers"});
        const auto names = texts(optional(params, "LUNames"), "LUNames");
        const auto ports = texts(optional(params, "InitiatorPortIDs"), "InitiatorPortIDs");
        texts(optional(params, "TargetPortIDs"), "TargetPortIDs");
        const auto given = viewsParam(ctx, optional(params, "ProtocolControllers"));
        if (names.empty()) throw Invalid{"no LUNames"};
        const auto volumes = volumesNamed(ctx, names);
        const Repository& repo = ctx.repository;
        const CIMNamespaceName ns = ctx.nameSpace;
        // (view, volume) pairs to remove.
        std::vector<std::pair<CIMObjectPath, CIMObjectPath>> removals;
        if (!given.empty()) {
            for (const CIMObjectPath& view : given)
                for (const CIMObjectPath& volume : volumes) {
                    if (!holds(repo, ns, view, volume)) return answer(kNotInView);
                    removals.emplace_back(view, volume);
                }
        } else {
            std::vector<CIMObjectPath> candidates;
            const std::string system = keyText(ctx.object, "SystemName");
            if (!ports.empty()) {
                candidates = viewsOfPorts(repo, ns, profileOf(ctx.object), ports, system);
            } else {
                for (const CIMInstance* v : repo.instancesOf(ns, CIMName("CIM_ProtocolController")))
                    if (methodparams::ofSystem(repo, ns, keyText(v->getPath(), "SystemName"), system))
                        candidates.push_back(v->getPath());
            }
            for (const CIMObjectPath& volume : volumes) {
                bool any = false;
                for (const CIMObjectPath& view : candidates)
                    if (holds(repo, ns, view, volume)) {
                        removals.emplace_back(view, volume);
                        any = true;
                    }
                if (!any) return answer(kNotInView);
            }
        }
        return runOrStart(ctx, [ns, removals](Repository& r) {
            for (const auto& change : removals) masking::removeVolumeFromView(r, ns, change.first, change.second);
        });
    } catch (const Invalid&) {
        return answer(kInvalidParameter);
    } catch (const UnknownVolume&) {
        return answer(kUnknownVolume);
    }
}

MethodResult exposeToCollections(MethodContext& ctx) {
    try {
        const auto params =
            parameters(ctx, {"LUNames", "HostNames", "TargetPortIDs", "DeviceNumbers", "DeviceAccesses", "ProtocolControllers"});
        const auto names = texts(optional(params, "LUNames"), "LUNames");
        const auto hosts = texts(optional(params, "HostNames"), "HostNames");
        texts(optional(params, "TargetPortIDs"), "TargetPortIDs");
        const auto numbers = texts(optional(params, "DeviceNumbers"), "DeviceNumbers");
        const auto access = accesses(optional(params, "DeviceAccesses"));
        if (names.empty() || hosts.empty()) throw Invalid{"nothing to expose or no host"};
        if ((!numbers.empty() && numbers.size() != names.size()) || (!access.empty() && access.size() != names.size()))
            throw Invalid{"lists of unequal length"};
        const auto volumes = volumesNamed(ctx, names);
        const CIMObjectPath system = systemOf(ctx);
        if (system.getClassName().isNull()) throw Invalid{"the service has no system"};
        const Repository& repo = ctx.repository;
        const CIMNamespaceName ns = ctx.nameSpace;
        // Each host collection's member ports, in member order.
        std::vector<std::pair<std::string, std::vector<std::string>>> members;
        for (const std::string& host : hosts) {
            const CIMInstance* collection = nullptr;
            for (const CIMInstance* c : repo.instancesOf(ns, CIMName("CIM_SystemSpecificCollection")))
                if (valueText(*c, "ElementName") == host && collectionOf(repo, ns, *c, system)) {
                    collection = c;
                    break;
                }
            if (collection == nullptr) throw Invalid{"unknown host collection"};
            std::vector<std::string> ports;
            for (const CIMObjectPath& member :
                 masking::ends(repo, ns, "CIM_MemberOfCollection", "Collection", collection->getPath(), "Member")) {
                if (const CIMInstance* id = repo.findInstance(ns, member)) {
                    const std::string port = valueText(*id, "StorageID");
                    if (!port.empty()) ports.push_back(port);
                }
            }
            if (ports.empty()) throw Invalid{"a host collection without hardware IDs"};
            members.emplace_back(host, ports);
        }
        const masking::Profile profile = profileOf(ctx.object);
        const std::string prefix = prefixOf(ctx.object);
        return runOrStart(ctx, [=](Repository& r) {
            for (const auto& host : members) {
                const CIMObjectPath view = viewForPorts(r, ns, profile, system, prefix, host.second, host.first);
                addVolumes(r, ns, view, volumes, numbers, access);
            }
        });
    } catch (const Invalid&) {
        return answer(kInvalidParameter);
    } catch (const UnknownVolume&) {
        return answer(kUnknownVolume);
    }
}

}  // namespace

void addMaskingMethods(Provider& provider) {
    provider.addMethod("CIM_ControllerConfigurationService", "ExposePaths", exposePaths);
    provider.addMethod("CIM_ControllerConfigurationService", "HidePaths", hidePaths);
    provider.addMethod("CIM_ControllerConfigurationService", "HideLUsFromStorageHardwareIDCollection", hidePaths);
    provider.addMethod("CIM_ControllerConfigurationService", "ExposeLUsToStorageHardwareIDCollection",
                       exposeToCollections);
}

}  // namespace smissim
