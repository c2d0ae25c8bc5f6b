// The volume methods of every CIM_StorageConfigurationService (vendor
// subclasses included) and the volume factory behind them.
//
// CreateOrModifyElementFromStoragePool (ElementName string, ElementType
//   uint16, Goal REF, Size uint64, InPool REF, TheElement REF, and the IBM
//   SVC isSpaceEfficient, Autoexpand booleans, RealSizePercent uint64,
//   Grainsize uint32, IOGroup, PreferredNode REF): a new volume (Volumes.h)
//   in InPool; ElementType 5 or isSpaceEfficient true make it thin. Out
//   TheElement, also with 4096 (the volume is made when the job completes),
//   unless the option omitTheElement is set.
// AssignStorageResourceAffinity (ResourceType uint16, StorageProcessor REF,
//   StorageResources REF[]): the processor's Name becomes the
//   PreferredManager of each volume's setting.
// ReturnToStoragePool (TheElement REF): removes the volume with its
//   associations and settings; a missing volume answers CIM error 6.
// ModifySynchronization (Operation uint16, Synchronization REF, Force,
//   Restore boolean): Synchronization must name a relation (a
//   CIM_Synchronized); operation 2 (detach) removes it, the others change
//   nothing and answer 0.
//
// A missing, mistyped, unknown or repeated parameter, an unknown pool, I/O
// group, node, processor or relation, Size 0: 5, nothing changed. jobPolls
// works as for the hardware-ID methods.
#include <smissim/Provider.h>
#include <smissim/Replication.h>
#include <smissim/Volumes.h>

#include "MethodParams.h"

#include <atomic>
#include <cstdio>

namespace smissim {

using namespace Pegasus;

namespace {

using methodparams::Invalid;
using methodparams::keyText;
using methodparams::optional;
using methodparams::parameters;
using methodparams::Params;
using methodparams::runOrStart;

// Longest ElementName accepted: a name of exactly 1024 passes, one of 1025 is refused before a
// volume number is taken.
const std::size_t kMaxNameLength = 1024;
// Upper bound on one StorageResources list: 4096 references pass, 4097 are refused as a whole
// before the first of them is looked up.
const std::size_t kMaxResources = 4096;

// Number for the next volume, shared by all namespaces and services of the process. planVolume
// takes the old value and steps it, so the first volume gets 1000. It feeds both Name and DeviceID
// and must not repeat while volumes made with it exist. It is atomic, so two planners never draw
// the same number.
std::atomic<std::uint64_t> g_nextVolume{1000};

using methodparams::inNamespace;
using methodparams::prefixOf;

// Picks the vendor's class when the namespace declares it, else the CIM base class: prefix TPD
// gives TPD_StorageVolume if that exists, otherwise CIM_StorageVolume. The fallback itself is not
// looked up here.
CIMName declaredOr(const Repository& repo, const CIMNamespaceName& ns, const std::string& name, const char* fallback) {
    return repo.findClass(ns, CIMName(name)) ? CIMName(name) : CIMName(fallback);
}

// Reads a string property as text. Absent, null, array and non-string properties all give the
// empty string, so a caller cannot tell them from a property that is really empty.
std::string propertyText(const CIMInstance& inst, const char* name) {
    const Uint32 at = inst.findProperty(CIMName(name));
    if (at == PEG_NOT_FOUND) return std::string();
    const CIMValue& v = inst.getProperty(at).getValue();
    if (v.isNull() || v.isArray() || v.getType() != CIMTYPE_STRING) return std::string();
    String s;
    v.get(s);
    return s.str();
}

// Resolves a client's reference to a stored instance, or null when the path has no class, the
// class is unknown in the namespace, nothing is stored there, or the instance is not a cls. The
// kind is tested on the instance found, not on the class the client wrote.
const CIMInstance* instanceOf(const Repository& repo, const CIMNamespaceName& ns, const CIMObjectPath& path,
                              const char* cls) {
    // The class is checked before the lookup, so an unknown class name ends as null here, and
    // findInstance is asked only about classes the namespace declares.
    if (path.getClassName().isNull() || !repo.findClass(ns, path.getClassName())) return nullptr;
    const CIMInstance* inst = repo.findInstance(ns, path);
    if (inst == nullptr || !repo.isA(ns, inst->getClassName(), CIMName(cls))) return nullptr;
    return inst;
}

// The cluster's I/O group: the one named, else the one whose ElementName is
// io_grp0; only one of the cluster's own (a component of it by its
// associations).
const CIMInstance* ioGroupOf(const Repository& repo, const CIMNamespaceName& ns, const std::string& cluster,
                             const CIMObjectPath& named) {
    // A path without a class name means that the client sent no IOGroup. Once a group is named, a
    // bad one refuses the request; there is no falling back to io_grp0.
    if (!named.getClassName().isNull()) {
        const CIMInstance* g = instanceOf(repo, ns, named, "CIM_ComputerSystem");
        if (g == nullptr) throw VolumeRefused{"unknown IOGroup " + named.toString().str()};
        if (!methodparams::ofSystem(repo, ns, keyText(g->getPath(), "Name"), cluster))
            throw VolumeRefused{"IOGroup " + named.toString().str() + " is another cluster's"};
        return g;
    }
    // Null is no refusal: planVolume then leaves the volume on the service's own system and keeps
    // the group name io_grp0.
    if (!repo.findClass(ns, CIMName("IBMTSSVC_IOGroup"))) return nullptr;
    for (const CIMInstance* g : repo.instancesOf(ns, CIMName("IBMTSSVC_IOGroup")))
        if (keyText(g->getPath(), "Name") != cluster && methodparams::ofSystem(repo, ns, keyText(g->getPath(), "Name"), cluster) &&
            propertyText(*g, "ElementName") == "io_grp0")
            return g;
    return nullptr;
}

// True when the associations (CIM_HostedStoragePool) host the pool on a
// system that is not the named one: another system's pool.
bool poolOfAnother(const Repository& repo, const CIMNamespaceName& ns, const CIMObjectPath& pool,
                   const std::string& system) {
    // Without the association class nothing can show that the pool is foreign, so it is accepted.
    // The same holds below for a pool that no association hosts.
    if (!repo.findClass(ns, CIMName("CIM_HostedStoragePool"))) return false;
    // Paths are compared in their normal form, so that two spellings of the same reference match.
    const std::string key = normalPath(pool);
    bool elsewhere = false;
    for (const CIMInstance* a : repo.instancesOf(ns, CIMName("CIM_HostedStoragePool"))) {
        if (normalPath(methodparams::referenceOf(*a, "PartComponent")) != key) continue;
        const std::string owner = keyText(methodparams::referenceOf(*a, "GroupComponent"), "Name");
        // One host belonging to the named system settles the matter, whatever came before. With
        // hosts A then B and system B, A sets elsewhere and B still returns false; this is why
        // elsewhere is returned only after the whole scan.
        if (methodparams::ofSystem(repo, ns, owner, system)) return false;
        elsewhere = true;
    }
    return elsewhere;
}

// Builds the path an instance will have before it is stored, from the key names of its class and
// the instance's own properties. The key properties must therefore already be set: a missing one
// becomes an empty key value. Keys are written as strings, which suits the string keys of a
// volume.
void setKeys(CIMObjectPath& path, const Repository& repo, const CIMNamespaceName& ns, const CIMInstance& inst) {
    Array<CIMKeyBinding> keys;
    for (const CIMName& k : repo.keyNames(ns, inst.getClassName()))
        keys.append(CIMKeyBinding(k, String(propertyText(inst, k.getString().c_str())), CIMKeyBinding::STRING));
    path.setClassName(inst.getClassName());
    path.setKeyBindings(keys);
    path.setNameSpace(ns);
}

}  // namespace

// Works out all that a new volume needs while the repository stays untouched, so a refusal leaves
// no half-made volume and the path can be answered before the volume exists. addPlannedVolume
// carries the plan out later. The one lasting effect here is the step of g_nextVolume.
VolumePlan planVolume(const Repository& repo, const CIMNamespaceName& ns, const CIMObjectPath& service,
                      const VolumeRequest& request) {
    // The size, pool and name checks come before a number is drawn. A refusal further down, for an
    // I/O group or a node, has already used one up and leaves a gap in the numbering.
    if (request.size == 0) throw VolumeRefused{"Size is 0"};
    const CIMInstance* pool = instanceOf(repo, ns, request.pool, "CIM_StoragePool");
    if (pool == nullptr) throw VolumeRefused{"unknown InPool " + request.pool.toString().str()};
    if (poolOfAnother(repo, ns, pool->getPath(), keyText(service, "SystemName")))
        throw VolumeRefused{"InPool " + request.pool.toString().str() + " is another system's"};
    if (request.elementName.size() > kMaxNameLength) throw VolumeRefused{"ElementName too long"};

    const std::string prefix = prefixOf(service);
    const CIMName volumeClass = declaredOr(repo, ns, prefix + "_StorageVolume", "CIM_StorageVolume");
    const std::uint64_t number = g_nextVolume++;
    char name[40];
    // The name is 32 hex digits: 4 fixed, 12 from the namespace's hash and 16 from the number. The
    // mask cuts the hash to 48 bits, since %012 sets a least width and not a greatest one. Number
    // 1000 ends the name in 00000000000003E8. The buffer of 40 holds the digits and the
    // terminator.
    std::snprintf(name, sizeof name, "6005%012llX%016llX",
                  static_cast<unsigned long long>(std::hash<std::string>()(ns.getString().str()) & 0xFFFFFFFFFFFFull),
                  static_cast<unsigned long long>(number));
    const bool tpd = prefix == "TPD" || prefix == "3PAR";
    // For the TPD and 3PAR prefixes the DeviceID is the 32-digit name itself; the others get the
    // plain decimal number, such as 1000.
    const std::string deviceId = tpd ? std::string(name) : std::to_string(number);

    // These two become key properties of the volume. They start as the service's own system, and
    // only the IBMTSSVC branch replaces them, with the I/O group found.
    std::string systemClass = keyText(service, "SystemCreationClassName");
    std::string systemName = keyText(service, "SystemName");
    CIMInstance v{volumeClass};
    if (prefix == "IBMTSSVC") {
        const CIMInstance* group = ioGroupOf(repo, ns, systemName, request.ioGroup);
        std::string groupName = "io_grp0";
        if (group != nullptr) {
            systemClass = group->getClassName().getString().str();
            systemName = keyText(group->getPath(), "Name");
            const std::string e = propertyText(*group, "ElementName");
            // A group without an ElementName leaves the default io_grp0 in place instead of an
            // empty GroupName.
            if (!e.empty()) groupName = e;
        }
        v.addProperty(CIMProperty(CIMName("IsSpaceEfficient"), CIMValue(Boolean(request.thin))));
        v.addProperty(CIMProperty(CIMName("GroupName"), CIMValue(String(groupName))));
        if (!request.preferredNode.getClassName().isNull()) {
            // The class is looked up first because a namespace may have no node class at all; a
            // node named there is refused like an unknown one.
            const CIMInstance* node = repo.findClass(ns, CIMName("IBMTSSVC_Node"))
                                          ? instanceOf(repo, ns, request.preferredNode, "IBMTSSVC_Node")
                                          : nullptr;
            if (node == nullptr) throw VolumeRefused{"unknown PreferredNode " + request.preferredNode.toString().str()};
            const std::string nodeName = keyText(node->getPath(), "Name");
            // The node is checked against the service's system, not against systemName, which by
            // now may hold the I/O group's name.
            if (!methodparams::ofSystem(repo, ns, nodeName, keyText(service, "SystemName")))
                throw VolumeRefused{"PreferredNode " + request.preferredNode.toString().str() + " is another cluster's"};
            // Keeps the part after the last colon: "c:2" gives "2". Without a colon rfind returns
            // npos, and npos + 1 wraps to 0, so the whole name is kept.
            v.addProperty(CIMProperty(CIMName("PreferredNode"), CIMValue(String(nodeName.substr(nodeName.rfind(':') + 1)))));
        }
    } else if (tpd) {
        v.addProperty(CIMProperty(CIMName("ThinlyProvisioned"), CIMValue(Boolean(request.thin))));
        v.addProperty(CIMProperty(CIMName("UserDSPName"), CIMValue(String(propertyText(*pool, "ElementName")))));
    } else if (prefix == "FUJITSU") {
        v.addProperty(CIMProperty(CIMName("Purpose"), CIMValue(String(request.thin ? "+0x06" : "+0x00"))));
    }
    v.addProperty(CIMProperty(CIMName("SystemCreationClassName"), CIMValue(String(systemClass))));
    v.addProperty(CIMProperty(CIMName("SystemName"), CIMValue(String(systemName))));
    v.addProperty(CIMProperty(CIMName("CreationClassName"), CIMValue(volumeClass.getString())));
    v.addProperty(CIMProperty(CIMName("DeviceID"), CIMValue(String(deviceId))));
    v.addProperty(CIMProperty(CIMName("Name"), CIMValue(String(name))));
    // An ElementName that is absent, null or empty is replaced by one made from the number, such
    // as volume1000.
    v.addProperty(CIMProperty(CIMName("ElementName"),
                              CIMValue(String(request.elementName.empty() ? "volume" + std::to_string(number)
                                                                          : request.elementName))));
    v.addProperty(CIMProperty(CIMName("BlockSize"), CIMValue(Uint64(512))));
    // Rounds up to whole blocks: 512 bytes give 1 block, 513 give 2, and 1000 give 1 + 1 = 2.
    // Adding the remainder's block after the division, and not 511 before it, keeps sizes near the
    // top of the 64-bit range from wrapping to 0.
    v.addProperty(CIMProperty(CIMName("NumberOfBlocks"), CIMValue(Uint64(request.size / 512 + (request.size % 512 ? 1 : 0)))));

    VolumePlan plan;
    plan.volume = v;
    // Must follow the last addProperty of a key, as the path is read from the instance's
    // properties.
    setKeys(plan.path, repo, ns, v);
    plan.pool = inNamespace(pool->getPath(), ns);
    // The size in bytes as asked for, not rounded to blocks.
    plan.size = request.size;
    plan.allocatedClass = declaredOr(repo, ns, prefix + "_AllocatedFromStoragePool", "CIM_AllocatedFromStoragePool");
    // The storage system the service is hosted by (an IBM SVC volume's own
    // system is its I/O group): the cluster.
    const String serviceSystem = String(keyText(service, "SystemCreationClassName"));
    // Constructing a CIMName from text that is no legal name throws, and the service path may lack
    // this key, so legality is tested first. If a test fails, plan.system stays without a class
    // name and addPlannedVolume adds no device link.
    if (CIMName::legal(serviceSystem) && repo.findClass(ns, CIMName(serviceSystem))) {
        CIMObjectPath system;
        Array<CIMKeyBinding> systemKeys;
        systemKeys.append(CIMKeyBinding(CIMName("CreationClassName"), serviceSystem, CIMKeyBinding::STRING));
        systemKeys.append(CIMKeyBinding(CIMName("Name"), String(keyText(service, "SystemName")), CIMKeyBinding::STRING));
        system.setClassName(CIMName(serviceSystem));
        system.setKeyBindings(systemKeys);
        system.setNameSpace(ns);
        if (repo.findInstance(ns, system) != nullptr) {
            plan.system = system;
            plan.systemDeviceClass = declaredOr(repo, ns, prefix + "_SystemDevice", "CIM_SystemDevice");
        }
    }
    // Unlike the other classes this one has no CIM fallback: where the vendor class is not
    // declared the name stays null and the volume gets no setting, which leaves assignAffinity
    // nothing to write to.
    if (repo.findClass(ns, CIMName(prefix + "_StorageVolumeSetting"))) plan.settingClass = CIMName(prefix + "_StorageVolumeSetting");
    return plan;
}

// Stores the planned volume, then its links, and returns its path. It may run long after
// planVolume, when a job completes, so it looks up the pool and the system again and leaves out
// the link to one that has gone meanwhile.
CIMObjectPath addPlannedVolume(Repository& repo, const CIMNamespaceName& ns, const VolumePlan& plan) {
    // A volume already stored under this path is left as it is, and no second set of links or
    // settings is added, so carrying out the same plan twice has the effect of once.
    if (repo.findInstance(ns, plan.path) != nullptr) return plan.path;
    // The volume goes in first because the associations below refer to the path that the
    // repository returns for it.
    const CIMObjectPath volume = inNamespace(repo.addInstance(ns, plan.volume), ns);
    if (repo.findInstance(ns, plan.pool) != nullptr) {
        CIMInstance a{plan.allocatedClass};
        a.addProperty(CIMProperty(CIMName("Antecedent"), CIMValue(plan.pool)));
        a.addProperty(CIMProperty(CIMName("Dependent"), CIMValue(volume)));
        // Counts the bytes requested: a size of 1000 is recorded as 1000, although the volume
        // shows 2 blocks, that is 1024 bytes.
        a.addProperty(CIMProperty(CIMName("SpaceConsumed"), CIMValue(plan.size)));
        repo.addInstance(ns, a);
    }
    if (!plan.system.getClassName().isNull() && repo.findInstance(ns, plan.system) != nullptr &&
        repo.findClass(ns, plan.systemDeviceClass) != nullptr) {
        CIMInstance d{plan.systemDeviceClass};
        d.addProperty(CIMProperty(CIMName("GroupComponent"), CIMValue(plan.system)));
        d.addProperty(CIMProperty(CIMName("PartComponent"), CIMValue(volume)));
        repo.addInstance(ns, d);
    }
    if (!plan.settingClass.isNull()) {
        CIMInstance s{plan.settingClass};
        // Recovers the vendor prefix as the text before the first underscore:
        // IBMTSSVC_StorageVolumeSetting gives IBMTSSVC, and volume 1000 then gets the InstanceID
        // IBMTSSVC:VolumeSetting-1000.
        const std::string prefix = plan.settingClass.getString().str().substr(0, plan.settingClass.getString().str().find('_'));
        s.addProperty(CIMProperty(CIMName("InstanceID"),
                                  CIMValue(String(prefix + ":VolumeSetting-" + keyText(volume, "DeviceID")))));
        s.addProperty(CIMProperty(CIMName("ElementName"), CIMValue(String("VolumeSetting"))));
        s.addProperty(CIMProperty(CIMName("StorageVolume_DeviceID"), CIMValue(String(keyText(volume, "DeviceID")))));
        const CIMObjectPath setting = inNamespace(repo.addInstance(ns, s), ns);
        // This link is what settingsOf follows. Without it neither the affinity method nor the
        // removal of the volume would find the setting.
        CIMInstance e{CIMName("CIM_ElementSettingData")};
        e.addProperty(CIMProperty(CIMName("ManagedElement"), CIMValue(volume)));
        e.addProperty(CIMProperty(CIMName("SettingData"), CIMValue(setting)));
        repo.addInstance(ns, e);
    }
    return volume;
}

// Finds an element's settings by scanning the CIM_ElementSettingData associations for its path.
// The result holds copies of the paths, so callers may delete the settings, and the links with
// them, while walking through it. An element without settings gives an empty list.
std::vector<CIMObjectPath> settingsOf(const Repository& repo, const CIMNamespaceName& ns, const CIMObjectPath& element) {
    std::vector<CIMObjectPath> out;
    if (!repo.findClass(ns, CIMName("CIM_ElementSettingData"))) return out;
    const std::string wanted = normalPath(element);
    for (const CIMInstance* a : repo.instancesOf(ns, CIMName("CIM_ElementSettingData"))) {
        const Uint32 m = a->findProperty(CIMName("ManagedElement")), s = a->findProperty(CIMName("SettingData"));
        // An association lacking either end is passed over, because getProperty may not be called
        // with PEG_NOT_FOUND.
        if (m == PEG_NOT_FOUND || s == PEG_NOT_FOUND) continue;
        CIMObjectPath me, sd;
        a->getProperty(m).getValue().get(me);
        a->getProperty(s).getValue().get(sd);
        if (normalPath(me) == wanted) out.push_back(sd);
    }
    return out;
}

namespace {

// Typed readers of optional parameters: null when not sent or sent null;
// a value of another type refuses.
const CIMValue* typed(const Params& params, const char* name, CIMType type, bool array = false) {
    const CIMValue* v = optional(params, name);
    if (v == nullptr || v->isNull()) return nullptr;
    if (v->getType() != type || v->isArray() != array) throw Invalid{std::string(name) + " has the wrong type"};
    return v;
}

// Gives a path without a class name when the parameter is absent or null; callers test for that,
// or let instanceOf turn it into null.
CIMObjectPath refOf(const Params& params, const char* name) {
    CIMObjectPath p;
    if (const CIMValue* v = typed(params, name, CIMTYPE_REFERENCE)) v->get(p);
    return p;
}

using methodparams::answer;

// Reads and checks the parameters, plans the volume, and hands the storing to runOrStart, which
// does it now or through a job. The reasons carried by Invalid and VolumeRefused stop here: both
// end as return code 5.
MethodResult createVolume(MethodContext& ctx) {
    try {
        const auto params = parameters(ctx, {"ElementName", "ElementType", "Goal", "Size", "InPool", "TheElement",
                                             "isSpaceEfficient", "Autoexpand", "RealSizePercent", "Grainsize",
                                             "IOGroup", "PreferredNode"});
        VolumeRequest request;
        if (const CIMValue* v = typed(params, "ElementName", CIMTYPE_STRING)) {
            String s;
            v->get(s);
            request.elementName = s.str();
        }
        // The default applies when ElementType is absent or null. Only the value 5 is acted on;
        // other numbers are accepted and change nothing.
        Uint16 elementType = 2;
        if (const CIMValue* v = typed(params, "ElementType", CIMTYPE_UINT16)) v->get(elementType);
        const CIMValue* size = typed(params, "Size", CIMTYPE_UINT64);
        if (size == nullptr) throw Invalid{"Size is missing"};
        size->get(request.size);
        request.pool = refOf(params, "InPool");
        if (request.pool.getClassName().isNull()) throw Invalid{"InPool is missing"};
        // The result is dropped on purpose: the call is made for its type check, so that a Goal
        // that is no reference answers 5. TheElement, Autoexpand, RealSizePercent and Grainsize
        // are treated alike.
        refOf(params, "Goal");
        refOf(params, "TheElement");
        Boolean spaceEfficient = false;
        if (const CIMValue* v = typed(params, "isSpaceEfficient", CIMTYPE_BOOLEAN)) v->get(spaceEfficient);
        typed(params, "Autoexpand", CIMTYPE_BOOLEAN);
        typed(params, "RealSizePercent", CIMTYPE_UINT64);
        typed(params, "Grainsize", CIMTYPE_UINT32);
        request.ioGroup = refOf(params, "IOGroup");
        request.preferredNode = refOf(params, "PreferredNode");
        request.thin = elementType == 5 || spaceEfficient;

        // Planning comes before runOrStart, so a bad request is answered with 5 at once and no job
        // is started for it.
        const VolumePlan plan = planVolume(ctx.repository, ctx.nameSpace, ctx.object, request);
        const CIMNamespaceName ns = ctx.nameSpace;
        // Namespace and plan are captured by value because the work may run after this method has
        // returned and its locals are gone.
        MethodResult result = runOrStart(ctx, [ns, plan](Repository& repo) { addPlannedVolume(repo, ns, plan); });
        // The path comes from the plan, so it can be given out even when the volume is still
        // waiting for its job.
        if (!ctx.options.omitTheElement) result.out.append(CIMParamValue("TheElement", CIMValue(plan.path), true));
        return result;
    } catch (const Invalid&) {
        return answer(5);
    } catch (const VolumeRefused&) {
        return answer(5);
    }
}

// Checks the processor and the whole volume list first, then writes the processor's Name into the
// settings that settingsOf finds for each volume.
MethodResult assignAffinity(MethodContext& ctx) {
    try {
        const auto params = parameters(ctx, {"ResourceType", "StorageProcessor", "StorageResources"});
        typed(params, "ResourceType", CIMTYPE_UINT16);
        const CIMInstance* processor = instanceOf(ctx.repository, ctx.nameSpace, refOf(params, "StorageProcessor"),
                                                  "CIM_ComputerSystem");
        if (processor == nullptr) throw Invalid{"unknown StorageProcessor"};
        const std::string processorName = keyText(processor->getPath(), "Name");
        const CIMValue* list = typed(params, "StorageResources", CIMTYPE_REFERENCE, true);
        if (list == nullptr) throw Invalid{"StorageResources is missing"};
        Array<CIMObjectPath> resources;
        list->get(resources);
        if (resources.size() == 0 || resources.size() > kMaxResources) throw Invalid{"bad StorageResources"};
        // Collected in full before anything is written: one unknown volume among many refuses the
        // request and leaves all settings alone. Paths are kept, not instance pointers, because a
        // job may use them after the repository has changed.
        std::vector<CIMObjectPath> volumes;
        for (const CIMObjectPath& r : resources) {
            const CIMInstance* v = instanceOf(ctx.repository, ctx.nameSpace, r, "CIM_StorageVolume");
            if (v == nullptr) throw Invalid{"unknown volume " + r.toString().str()};
            volumes.push_back(v->getPath());
        }
        const CIMNamespaceName ns = ctx.nameSpace;
        return runOrStart(ctx, [ns, volumes, processorName](Repository& repo) {
            // Settings are looked up when the work runs, not when the request arrives. A volume
            // with no setting by then is skipped without changing the answer.
            for (const CIMObjectPath& v : volumes)
                for (const CIMObjectPath& s : settingsOf(repo, ns, v))
                    if (CIMInstance* setting = repo.findInstance(ns, s)) {
                        // Overwrites the property if it is present and adds it if not, so a
                        // repeated call or a volume listed twice leaves one PreferredManager.
                        const Uint32 at = setting->findProperty(CIMName("PreferredManager"));
                        if (at != PEG_NOT_FOUND) setting->getProperty(at).setValue(CIMValue(String(processorName)));
                        else setting->addProperty(CIMProperty(CIMName("PreferredManager"), CIMValue(String(processorName))));
                    }
        });
    } catch (const Invalid&) {
        return answer(5);
    }
}

// Tells three failures apart: a missing parameter or an instance that is no volume answers 5, a
// volume in use as a replica's source answers 4, and an instance that does not exist is a CIM
// error, not a return code.
MethodResult returnToPool(MethodContext& ctx) {
    try {
        const auto params = parameters(ctx, {"TheElement"});
        const CIMObjectPath element = refOf(params, "TheElement");
        if (element.getClassName().isNull()) throw Invalid{"TheElement is missing"};
        // Existence is tested before the kind of instance, since instanceOf gives null for both.
        // The CIMException is not caught below, so it leaves the method as CIM_ERR_NOT_FOUND,
        // which is error 6.
        if (!ctx.repository.findClass(ctx.nameSpace, element.getClassName()) ||
            ctx.repository.findInstance(ctx.nameSpace, element) == nullptr)
            throw CIMException(CIM_ERR_NOT_FOUND, "no instance " + element.toString());
        if (instanceOf(ctx.repository, ctx.nameSpace, element, "CIM_StorageVolume") == nullptr)
            throw Invalid{"TheElement is no volume"};
        // A volume that is still a replica's source stays (a replica goes
        // with its relation).
        if (ctx.replication != nullptr && isReplicaSource(ctx.repository, ctx.nameSpace, element)) return answer(4);
        const CIMNamespaceName ns = ctx.nameSpace;
        return runOrStart(ctx, [ns, element](Repository& repo) {
            // With a job the volume may have been removed between request and completion; the work
            // then has nothing left to do.
            if (repo.findInstance(ns, element) == nullptr) return;
            // Settings are found through their links to the volume, so they are looked up and
            // deleted while it is still stored. After the volume's removal they could be left
            // behind with nothing leading to them.
            for (const CIMObjectPath& s : settingsOf(repo, ns, element)) repo.deleteInstance(ns, s);
            repo.deleteInstance(ns, element);
        });
    } catch (const Invalid&) {
        return answer(5);
    }
}

// Validates the request, offers it to the replica model, and falls back to plain removal of the
// relation only when that model returns no answer of its own.
MethodResult modifySynchronization(MethodContext& ctx) {
    try {
        const auto params = parameters(ctx, {"Operation", "Synchronization", "Force", "Restore"});
        const CIMValue* op = typed(params, "Operation", CIMTYPE_UINT16);
        if (op == nullptr) throw Invalid{"Operation is missing"};
        Uint16 operation = 0;
        op->get(operation);
        // Force and Restore are checked for their type here and not used further in this method.
        typed(params, "Force", CIMTYPE_BOOLEAN);
        typed(params, "Restore", CIMTYPE_BOOLEAN);
        const CIMInstance* relation =
            instanceOf(ctx.repository, ctx.nameSpace, refOf(params, "Synchronization"), "CIM_Synchronized");
        if (relation == nullptr) throw Invalid{"Synchronization names no relation"};
        const CIMNamespaceName ns = ctx.nameSpace;
        // A copy of the stored path, which stays valid for the job even after the relation's
        // instance is gone.
        const CIMObjectPath path = relation->getPath();
        // The replica model's operations (Replication.cpp).
        if (auto replica = modifyReplicaSynchronization(ctx, operation, path)) return *replica;
        return runOrStart(ctx, [ns, path, operation](Repository& repo) {
            // Other operations still pass through runOrStart, so they are answered in the same way
            // as a detach, with a job if one is configured, while the relation stays.
            if (operation == 2) repo.deleteInstance(ns, path);
        });
    } catch (const Invalid&) {
        return answer(5);
    }
}

}  // namespace

// Registers the handlers on the CIM base class. The number's keeper is added with them because the
// counter lives outside the repository, where restoring instances alone would not reach it.
void addVolumeMethods(Provider& provider) {
    // The next volume's number is part of the provider's state: a rollback
    // puts it back, so a run after it makes the same volume as before.
    provider.addStateKeeper([]() -> std::function<void(Repository&)> {
        // Read when the state is saved and held by value in the returned function, so volumes made
        // afterwards do not alter what is put back: saved at 1005 and now at 1009, it returns to
        // 1005.
        const std::uint64_t next = g_nextVolume.load();
        return [next](Repository&) { g_nextVolume = next; };
    });
    provider.addMethod("CIM_StorageConfigurationService", "CreateOrModifyElementFromStoragePool", createVolume);
    provider.addMethod("CIM_StorageConfigurationService", "AssignStorageResourceAffinity", assignAffinity);
    provider.addMethod("CIM_StorageConfigurationService", "ReturnToStoragePool", returnToPool);
    provider.addMethod("CIM_StorageConfigurationService", "ModifySynchronization", modifySynchronization);
}

}  // namespace smissim
