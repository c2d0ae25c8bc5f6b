// IBM SVC synchronized sets (FlashCopy consistency groups) on the storage
// configuration service (IBMTSSVC_StorageConfigurationService). A set is an
// IBMTSSVC_FlashCopyStorageSynchronizedSet (a subclass of
// IBMTSSVC_SynchronizedSet) keyed by InstanceID "<cluster>:FCConsistGrp-<n>",
// so that its key holds the cluster id; a member is a relation (an FC
// mapping) tied by CIM_MemberOfCollection (Collection the set, Member the
// relation). The changes come at the call, answered 0.
//
// CreateSynchronizedSet (ElementName string, CopyType uint16): an empty set;
//   out Set. A name a set of the cluster has (ignoring case): 5.
// ModifySynchronizedSet (SynchronizedSet REF, Operation uint16,
//   Synchronization REF): 0 adds the relation (one in no set), 1 removes it
//   (one of this set); other operations 5.
// DeleteSynchronizedSet (Set REF, Force boolean): the set and its
//   memberships; a set with members without Force true: 4.
// Refused with 5, nothing changed: a missing, mistyped, unknown or repeated
// parameter, a set of another cluster or none, a relation that is not the
// cluster's or none.
#include "ReplicationDetail.h"

namespace smissim {

using namespace Pegasus;
using namespace replicadetail;
using methodparams::Invalid;
using methodparams::keyText;
using methodparams::parameters;

namespace {

const char kSetClass[] = "IBMTSSVC_SynchronizedSet";
const char kFlashCopySetClass[] = "IBMTSSVC_FlashCopyStorageSynchronizedSet";
const char kMembership[] = "CIM_MemberOfCollection";
const std::size_t kMaxName = 1024;

std::string clusterOf(const CIMObjectPath& service) { return keyText(service, "SystemName"); }

// The set of the path when it is one of the service's cluster's.
const CIMInstance& setOfCluster(const Repository& repo, const CIMNamespaceName& ns, const CIMObjectPath& service,
                                const CIMObjectPath& path) {
    const CIMInstance* set = instanceOf(repo, ns, path, kSetClass);
    if (set == nullptr) throw Invalid{"no such set"};
    if (keyText(set->getPath(), "InstanceID").rfind(clusterOf(service) + ":", 0) != 0)
        throw Invalid{"the set is another cluster's"};
    return *set;
}

std::vector<const CIMInstance*> memberships(const Repository& repo, const CIMNamespaceName& ns) {
    if (!repo.findClass(ns, CIMName(kMembership))) return {};
    return repo.instancesOf(ns, CIMName(kMembership));
}

Uint16 setUint16(const methodparams::Params& params, const char* name, bool required) {
    const CIMValue* v = typed(params, name, CIMTYPE_UINT16, false);
    if (v == nullptr) {
        if (required) throw Invalid{std::string(name) + " is missing"};
        return 0;
    }
    Uint16 x = 0;
    v->get(x);
    return x;
}

MethodResult createSet(MethodContext& ctx) {
    try {
        Repository& repo = ctx.repository;
        const CIMNamespaceName ns = ctx.nameSpace;
        const auto params = parameters(ctx, {"ElementName", "CopyType"});
        const CIMValue* nameValue = typed(params, "ElementName", CIMTYPE_STRING, false);
        if (nameValue == nullptr) throw Invalid{"ElementName is missing"};
        String name;
        nameValue->get(name);
        if (name.size() == 0 || name.size() > kMaxName) throw Invalid{"a name of 1 to 1024 characters"};
        const Uint16 copyType = setUint16(params, "CopyType", false);
        if (!repo.findClass(ns, CIMName(kFlashCopySetClass))) throw Invalid{"no sets here"};
        const std::string cluster = clusterOf(ctx.object);
        std::size_t n = 0;
        for (const CIMInstance* s : repo.instancesOf(ns, CIMName(kSetClass))) {
            if (keyText(s->getPath(), "InstanceID").rfind(cluster + ":", 0) != 0) continue;
            ++n;
            if (String::equalNoCase(String(text(*s, "ElementName")), name)) throw Invalid{"the cluster has that set"};
        }
        std::string id;
        do {
            id = cluster + ":FCConsistGrp-" + std::to_string(++n);
        } while ([&] {
            for (const CIMInstance* s : repo.instancesOf(ns, CIMName(kSetClass)))
                if (keyText(s->getPath(), "InstanceID") == id) return true;
            return false;
        }());
        CIMInstance set{CIMName(kFlashCopySetClass)};
        set.addProperty(CIMProperty(CIMName("InstanceID"), CIMValue(String(id))));
        set.addProperty(CIMProperty(CIMName("ElementName"), CIMValue(name)));
        set.addProperty(CIMProperty(CIMName("CopyType"), CIMValue(copyType)));
        const CIMObjectPath path = inNamespace(repo.addInstance(ns, set), ns);
        MethodResult result = answer(0);
        result.out.append(CIMParamValue("Set", CIMValue(path), true));
        return result;
    } catch (const Invalid&) {
        return answer(5);
    }
}

MethodResult modifySet(MethodContext& ctx) {
    try {
        Repository& repo = ctx.repository;
        const CIMNamespaceName ns = ctx.nameSpace;
        const auto params = parameters(ctx, {"SynchronizedSet", "Operation", "Synchronization"});
        const CIMInstance& set = setOfCluster(repo, ns, ctx.object, refOf(params, "SynchronizedSet"));
        const Uint16 operation = setUint16(params, "Operation", true);
        if (operation != 0 && operation != 1) throw Invalid{"Operation not supported"};
        const CIMObjectPath relationPath = refOf(params, "Synchronization");
        const CIMInstance* rel = instanceOf(repo, ns, relationPath, "CIM_Synchronized");
        if (rel == nullptr) throw Invalid{"Synchronization names no relation"};
        volumeOnSystem(repo, ns, ctx.object, refProperty(*rel, "SystemElement"), "the relation's source");
        const CIMObjectPath setPath = inNamespace(set.getPath(), ns);
        const CIMInstance* mine = nullptr;
        const CIMInstance* other = nullptr;
        for (const CIMInstance* m : memberships(repo, ns)) {
            if (!sameObject(refProperty(*m, "Member"), rel->getPath())) continue;
            if (sameObject(refProperty(*m, "Collection"), setPath)) mine = m;
            else if (instanceOf(repo, ns, refProperty(*m, "Collection"), kSetClass) != nullptr) other = m;
        }
        if (operation == 0) {
            if (mine != nullptr || other != nullptr) throw Invalid{"the relation is in a set"};
            CIMInstance m{CIMName(kMembership)};
            m.addProperty(CIMProperty(CIMName("Collection"), CIMValue(setPath)));
            m.addProperty(CIMProperty(CIMName("Member"), CIMValue(inNamespace(rel->getPath(), ns))));
            repo.addInstance(ns, m);
        } else {
            if (mine == nullptr) throw Invalid{"the relation is not in the set"};
            repo.deleteInstance(ns, mine->getPath());
        }
        return answer(0);
    } catch (const Invalid&) {
        return answer(5);
    }
}

MethodResult deleteSet(MethodContext& ctx) {
    try {
        Repository& repo = ctx.repository;
        const CIMNamespaceName ns = ctx.nameSpace;
        const auto params = parameters(ctx, {"Set", "Force"});
        const CIMInstance& set = setOfCluster(repo, ns, ctx.object, refOf(params, "Set"));
        bool force = false;
        if (const CIMValue* v = typed(params, "Force", CIMTYPE_BOOLEAN, false)) {
            Boolean b = false;
            v->get(b);
            force = b;
        }
        const CIMObjectPath setPath = inNamespace(set.getPath(), ns);
        std::vector<CIMObjectPath> members;
        for (const CIMInstance* m : memberships(repo, ns))
            if (sameObject(refProperty(*m, "Collection"), setPath)) members.push_back(m->getPath());
        if (!members.empty() && !force) return answer(4);
        for (const CIMObjectPath& m : members) repo.deleteInstance(ns, m);
        repo.deleteInstance(ns, setPath);
        return answer(0);
    } catch (const Invalid&) {
        return answer(5);
    }
}

}  // namespace

void addSyncSetMethods(Provider& provider) {
    provider.addMethod("IBMTSSVC_StorageConfigurationService", "CreateSynchronizedSet", createSet);
    provider.addMethod("IBMTSSVC_StorageConfigurationService", "ModifySynchronizedSet", modifySet);
    provider.addMethod("IBMTSSVC_StorageConfigurationService", "DeleteSynchronizedSet", deleteSet);
}

}  // namespace smissim
