// A volume deleted and a new one made under the same path, as an array does
// when it reuses a device number: the new volume has another Name, no
// replica relations and no views; it lies in the old one's pool and system.
#include <smissim/Replication.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

namespace smissim {

using namespace Pegasus;

namespace {

std::atomic<unsigned long long> g_recreated{1};

std::string textOf(const CIMInstance& inst, const char* name) {
    const Uint32 at = inst.findProperty(CIMName(name));
    if (at == PEG_NOT_FOUND) return std::string();
    const CIMValue& v = inst.getProperty(at).getValue();
    if (v.isNull() || v.isArray()) return std::string();
    return v.toString().str();
}

// Whether the association instance refers to the path in one of its references.
bool refersTo(const CIMInstance& a, const CIMObjectPath& path) {
    for (Uint32 i = 0; i < a.getPropertyCount(); ++i) {
        const CIMValue& v = a.getProperty(i).getValue();
        if (v.getType() != CIMTYPE_REFERENCE || v.isNull() || v.isArray()) continue;
        if (normalPath(v.getReference(0)) == normalPath(path)) return true;
    }
    return false;
}

bool isOneOf(const Repository& repo, const CIMNamespaceName& ns, const CIMName& cls, std::initializer_list<const char*> kinds) {
    for (const char* k : kinds)
        if (repo.findClass(ns, CIMName(k)) && repo.isA(ns, cls, CIMName(k))) return true;
    return false;
}

// The instance with one property's value replaced.
CIMInstance withProperty(const CIMInstance& inst, const char* name, const std::string& value) {
    CIMInstance out{inst.getClassName()};
    for (Uint32 i = 0; i < inst.getPropertyCount(); ++i) {
        CIMProperty p = inst.getProperty(i);
        if (p.getName() == CIMName(name)) p = CIMProperty(CIMName(name), CIMValue(String(value)));
        out.addProperty(p);
    }
    return out;
}

// A UUID-like Name (starting with a digit) no volume of the namespace has.
std::string freshName(const Repository& repo, const CIMNamespaceName& ns, const std::string& old) {
    for (;;) {
        char name[40];
        std::snprintf(name, sizeof name, "6005%012llX%016llX",
                      static_cast<unsigned long long>(std::hash<std::string>()(ns.getString().str() + old) & 0xFFFFFFFFFFFFull),
                      0xEC00000000000000ull + g_recreated++);
        bool used = false;
        for (const CIMInstance* v : repo.instancesOf(ns, CIMName("CIM_StorageVolume")))
            used = used || textOf(*v, "Name") == name;
        if (!used) return name;
    }
}

}  // namespace

std::string ReplicationModel::recreate(Repository& repo, const CIMNamespaceName& ns, const std::string& volume) {
    const CIMInstance old = namedVolume(repo, ns, volume);
    const CIMObjectPath path = old.getPath();
    const std::string oldName = textOf(old, "Name");
    const std::string newName = freshName(repo, ns, oldName);

    // What ties a volume to its array stays; relations and views go with it.
    std::vector<CIMInstance> kept;
    for (const CIMInstance* a : repo.allInstances(ns))
        if (repo.isAssociation(ns, a->getClassName()) && refersTo(*a, path) &&
            isOneOf(repo, ns, a->getClassName(),
                    {"CIM_AllocatedFromStoragePool", "CIM_SystemDevice", "CIM_ElementSettingData"}))
            kept.push_back(*a);
    std::vector<CIMInstance> concise;
    if (repo.findClass(ns, CIMName("IBMTSSVC_ConciseVolume")))
        for (const CIMInstance* c : repo.instancesOf(ns, CIMName("IBMTSSVC_ConciseVolume")))
            if (!oldName.empty() && textOf(*c, "UniqueID") == oldName) concise.push_back(*c);

    for (const CIMInstance& c : concise) repo.deleteInstance(ns, c.getPath());
    repo.deleteInstance(ns, path);
    repo.addInstance(ns, withProperty(old, "Name", newName));
    for (const CIMInstance& a : kept)
        if (repo.findInstance(ns, a.getPath()) == nullptr) repo.addInstance(ns, a);
    for (const CIMInstance& c : concise) repo.addInstance(ns, withProperty(c, "UniqueID", newName));
    // A new volume holds what a new volume holds.
    setContent(ns, path, textOf(old, "DeviceID") + "@0");
    return newName;
}

}  // namespace smissim
