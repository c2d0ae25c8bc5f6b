// The hardware-ID management service of every vendor namespace
// (<prefix>_StorageHardwareIDManagementService, hosted by its system):
//
// CreateHardwareIDCollection (ElementName string, HardwareIDs string[]):
//   a <prefix>_StorageHardwareIDCollection (CIM_SystemSpecificCollection
//   when the namespace declares none) with InstanceID
//   "<prefix>:HostCollection-<system Name>-<ElementName>", hosted by the
//   system (CIM_HostedCollection); empty for a null HardwareIDs, else holding
//   those IDs as AddHardwareIDsToCollection adds them. Out: Collection.
//   ProviderOptions::hardwareIdCollectionName, when set, is the ElementName
//   used instead of the one asked for.
// AddHardwareIDsToCollection (Collection REF, HardwareIDs string[]): per ID
//   the <prefix>_StorageHardwareID (CIM_StorageHardwareID when the namespace
//   declares none) with InstanceID "<prefix>:StorageHardwareID-<system
//   Name>-<ID>", made when missing (StorageID the ID, IDType 2 for a
//   16-digit WWN, 5 for an iSCSI name, 1 otherwise), and its
//   CIM_MemberOfCollection in the collection. On IBM SVC the collection's
//   portWWN and iSCSIName lists name its IDs too, and a hardware ID made
//   lists its own ID there.
//
// An unknown collection, a missing, mistyped, unknown or repeated parameter
// answers 5 with nothing changed. jobPolls works as for AddMembers: N > 0
// answers 4096 with a job that makes the change at its N-th poll.
#include <smissim/Provider.h>

#include "MethodParams.h"

#include <algorithm>
#include <cctype>

namespace smissim {

using namespace Pegasus;

namespace {

using methodparams::kInvalidParameter;
const std::size_t kMaxIds = 4096;
const std::size_t kMaxIdLength = 1024;
const char kServiceSuffix[] = "_StorageHardwareIDManagementService";

using methodparams::Invalid;
using methodparams::keyText;
using methodparams::optional;
using methodparams::parameters;
using methodparams::runOrStart;

// A string[] parameter; a null one is empty. Entries are non-empty and bounded.
std::vector<std::string> idsOf(const CIMValue* v) {
    std::vector<std::string> ids;
    if (v == nullptr || v->isNull()) return ids;
    if (!v->isArray() || v->getType() != CIMTYPE_STRING) throw Invalid{"HardwareIDs is not a string array"};
    Array<String> values;
    v->get(values);
    if (values.size() > kMaxIds) throw Invalid{"too many HardwareIDs"};
    for (Uint32 i = 0; i < values.size(); ++i) {
        const std::string id = values[i].str();
        if (id.empty() || id.size() > kMaxIdLength) throw Invalid{"bad hardware ID"};
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    return ids;
}

// What the service's namespace calls things.
struct Vendor {
    std::string prefix;
    std::string systemName;
    CIMName collectionClass;
    CIMName idClass;
    CIMObjectPath system;  // the hosting system; null when not found
};

Vendor vendorOf(const MethodContext& ctx) {
    Vendor v;
    const std::string cls = ctx.object.getClassName().getString().str();
    const std::size_t at = cls.rfind(kServiceSuffix);
    v.prefix = at != std::string::npos && at > 0 ? cls.substr(0, at) : "CIM";
    v.systemName = keyText(ctx.object, "SystemName");
    const Repository& repo = ctx.repository;
    v.collectionClass = repo.findClass(ctx.nameSpace, CIMName(v.prefix + "_StorageHardwareIDCollection"))
                            ? CIMName(v.prefix + "_StorageHardwareIDCollection")
                            : CIMName("CIM_SystemSpecificCollection");
    v.idClass = repo.findClass(ctx.nameSpace, CIMName(v.prefix + "_StorageHardwareID"))
                    ? CIMName(v.prefix + "_StorageHardwareID")
                    : CIMName("CIM_StorageHardwareID");
    // The service's own system: of its SystemCreationClassName too, where it
    // has one (one Name under two classes is two systems).
    const std::string systemClass = keyText(ctx.object, "SystemCreationClassName");
    for (const CIMInstance* s : repo.instancesOf(ctx.nameSpace, CIMName("CIM_ComputerSystem")))
        if (keyText(s->getPath(), "Name") == v.systemName &&
            (systemClass.empty() || String::equalNoCase(s->getClassName().getString(), String(systemClass)))) {
            v.system = s->getPath();
            break;
        }
    return v;
}

Uint16 idTypeOf(const std::string& id) {
    if (id.size() == 16 && std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return 2;  // PortWWN
    if (id.rfind("iqn.", 0) == 0 || id.rfind("eui.", 0) == 0) return 5;  // iSCSI Name
    return 1;                                                           // Other
}

CIMObjectPath withNamespace(CIMObjectPath p, const CIMNamespaceName& ns) {
    p.setHost(String());
    p.setNameSpace(ns);
    return p;
}

void addAssociation(Repository& repo, const CIMNamespaceName& ns, const char* cls, const char* first,
                    const CIMObjectPath& a, const char* second, const CIMObjectPath& b) {
    CIMInstance assoc{CIMName(cls)};
    assoc.addProperty(CIMProperty(CIMName(first), CIMValue(withNamespace(a, ns))));
    assoc.addProperty(CIMProperty(CIMName(second), CIMValue(withNamespace(b, ns))));
    CIMObjectPath path = repo.addInstance(ns, assoc);
    (void)path;
}

bool isMember(const Repository& repo, const CIMNamespaceName& ns, const CIMObjectPath& collection,
              const CIMObjectPath& member) {
    const std::string c = normalPath(collection), m = normalPath(member);
    for (const CIMInstance* a : repo.instancesOf(ns, CIMName("CIM_MemberOfCollection"))) {
        CIMObjectPath x, y;
        const Uint32 ci = a->findProperty(CIMName("Collection")), mi = a->findProperty(CIMName("Member"));
        if (ci == PEG_NOT_FOUND || mi == PEG_NOT_FOUND) continue;
        a->getProperty(ci).getValue().get(x);
        a->getProperty(mi).getValue().get(y);
        if (normalPath(x) == c && normalPath(y) == m) return true;
    }
    return false;
}

// Appends the text to the collection's string[] property when missing.
void appendToList(CIMInstance& collection, const char* property, const std::string& text) {
    const Uint32 at = collection.findProperty(CIMName(property));
    if (at == PEG_NOT_FOUND) return;
    Array<String> list;
    const CIMValue& v = collection.getProperty(at).getValue();
    if (!v.isNull() && v.isArray() && v.getType() == CIMTYPE_STRING) v.get(list);
    for (Uint32 i = 0; i < list.size(); ++i)
        if (list[i].str() == text) return;
    list.append(String(text));
    collection.getProperty(at).setValue(CIMValue(list));
}

// Makes the IDs members of the collection (the IDs made when missing).
void addIds(Repository& repo, const CIMNamespaceName& ns, const Vendor& v, const CIMObjectPath& collection,
            const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
        CIMInstance hwid{v.idClass};
        hwid.addProperty(CIMProperty(CIMName("InstanceID"),
                                     CIMValue(String(v.prefix + ":StorageHardwareID-" + v.systemName + "-" + id))));
        hwid.addProperty(CIMProperty(CIMName("ElementName"), CIMValue(String(id))));
        hwid.addProperty(CIMProperty(CIMName("StorageID"), CIMValue(String(id))));
        hwid.addProperty(CIMProperty(CIMName("IDType"), CIMValue(idTypeOf(id))));
        // As the collection does, the hardware ID lists its port.
        if (v.prefix == "IBMTSSVC") methodparams::listIbmSvcPort(hwid, id, idTypeOf(id) == 2);
        CIMObjectPath path;
        {
            // The path the repository would give it, to find an existing one.
            CIMObjectPath probe;
            probe.setClassName(v.idClass);
            Array<CIMKeyBinding> keys;
            keys.append(CIMKeyBinding(CIMName("InstanceID"), String(v.prefix + ":StorageHardwareID-" + v.systemName + "-" + id),
                                      CIMKeyBinding::STRING));
            probe.setKeyBindings(keys);
            path = repo.findInstance(ns, probe) != nullptr ? probe : repo.addInstance(ns, hwid);
        }
        if (!isMember(repo, ns, collection, path))
            addAssociation(repo, ns, "CIM_MemberOfCollection", "Collection", collection, "Member", path);
        if (v.prefix == "IBMTSSVC") {
            if (CIMInstance* c = repo.findInstance(ns, collection))
                appendToList(*c, idTypeOf(id) == 2 ? "portWWN" : "iSCSIName", id);
        }
    }
}

MethodResult invalid() {
    MethodResult r;
    r.returnValue = CIMValue(kInvalidParameter);
    return r;
}

MethodResult createCollection(MethodContext& ctx) {
    try {
        const auto params = parameters(ctx, {"ElementName", "HardwareIDs"});
        const CIMValue* nameValue = optional(params, "ElementName");
        if (nameValue == nullptr || nameValue->isNull() || nameValue->isArray() ||
            nameValue->getType() != CIMTYPE_STRING)
            throw Invalid{"ElementName is missing"};
        String asked;
        nameValue->get(asked);
        const std::vector<std::string> ids = idsOf(optional(params, "HardwareIDs"));
        std::string name = ctx.options.hardwareIdCollectionName.empty() ? asked.str()
                                                                        : ctx.options.hardwareIdCollectionName;
        if (name.empty() || name.size() > kMaxIdLength) throw Invalid{"bad ElementName"};
        const Vendor v = vendorOf(ctx);
        const std::string instanceId = v.prefix + ":HostCollection-" + v.systemName + "-" + name;
        CIMObjectPath path;
        path.setClassName(v.collectionClass);
        Array<CIMKeyBinding> keys;
        keys.append(CIMKeyBinding(CIMName("InstanceID"), String(instanceId), CIMKeyBinding::STRING));
        path.setKeyBindings(keys);
        if (ctx.repository.findInstance(ctx.nameSpace, path) != nullptr) throw Invalid{"the collection exists"};
        const CIMNamespaceName ns = ctx.nameSpace;
        MethodResult result = runOrStart(ctx, [ns, v, instanceId, name, ids, path](Repository& repo) {
            if (repo.findInstance(ns, path) != nullptr) return;
            CIMInstance c{v.collectionClass};
            c.addProperty(CIMProperty(CIMName("InstanceID"), CIMValue(String(instanceId))));
            c.addProperty(CIMProperty(CIMName("ElementName"), CIMValue(String(name))));
            const CIMObjectPath made = repo.addInstance(ns, c);
            if (!v.system.getClassName().isNull())
                addAssociation(repo, ns, "CIM_HostedCollection", "Antecedent", v.system, "Dependent", made);
            addIds(repo, ns, v, made, ids);
        });
        result.out.append(CIMParamValue("Collection", CIMValue(withNamespace(path, ctx.nameSpace)), true));
        return result;
    } catch (const Invalid&) {
        return invalid();
    }
}

MethodResult addToCollection(MethodContext& ctx) {
    try {
        const auto params = parameters(ctx, {"Collection", "HardwareIDs"});
        const CIMValue* ref = optional(params, "Collection");
        if (ref == nullptr || ref->isNull() || ref->isArray() || ref->getType() != CIMTYPE_REFERENCE)
            throw Invalid{"Collection is missing"};
        CIMObjectPath collection;
        ref->get(collection);
        const CIMInstance* found = ctx.repository.findInstance(ctx.nameSpace, collection);
        if (found == nullptr ||
            !ctx.repository.isA(ctx.nameSpace, found->getClassName(), CIMName("CIM_SystemSpecificCollection")))
            throw Invalid{"unknown collection"};
        const std::vector<std::string> ids = idsOf(optional(params, "HardwareIDs"));
        if (ids.empty()) throw Invalid{"no HardwareIDs"};
        const Vendor v = vendorOf(ctx);
        const CIMNamespaceName ns = ctx.nameSpace;
        const CIMObjectPath path = found->getPath();
        return runOrStart(ctx, [ns, v, path, ids](Repository& repo) {
            if (repo.findInstance(ns, path) == nullptr) return;
            addIds(repo, ns, v, path, ids);
        });
    } catch (const Invalid&) {
        return invalid();
    }
}

}  // namespace

void addHardwareIdMethods(Provider& provider) {
    provider.addMethod("CIM_StorageHardwareIDManagementService", "CreateHardwareIDCollection", createCollection);
    provider.addMethod("CIM_StorageHardwareIDManagementService", "AddHardwareIDsToCollection", addToCollection);
}

}  // namespace smissim
