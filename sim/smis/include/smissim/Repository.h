// In-memory CIM repository of the simulated SMI-S provider: namespaces,
// classes with their superclass chains, and instances in insertion order.
// Not thread-safe; the Provider serialises access.
#pragma once

#include <cim/Pegasus.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace smissim {

struct PropertyDecl {
    Pegasus::CIMName name;
    Pegasus::CIMType type = Pegasus::CIMTYPE_STRING;
    bool isArray = false;
    Pegasus::CIMName referenceClass;
    bool key = false;
    std::vector<Pegasus::CIMQualifier> qualifiers;
};

struct ParameterDecl {
    Pegasus::CIMName name;
    Pegasus::CIMType type = Pegasus::CIMTYPE_STRING;
    bool isArray = false;
    Pegasus::CIMName referenceClass;
    bool in = true;
    bool out = false;
};

struct MethodDecl {
    Pegasus::CIMName name;
    Pegasus::CIMType returnType = Pegasus::CIMTYPE_UINT32;
    std::vector<ParameterDecl> parameters;
};

struct ClassDecl {
    Pegasus::CIMName name;
    Pegasus::CIMName superClass;
    bool association = false;
    std::vector<PropertyDecl> properties;  // declared (or overridden) in this class
    std::vector<MethodDecl> methods;
    std::vector<Pegasus::CIMQualifier> qualifiers;
};

// A property as a class sees it, with the class that declared it.
struct EffectiveProperty {
    PropertyDecl decl;
    Pegasus::CIMName origin;
    bool propagated = false;  // inherited unchanged from a superclass
};

// Text that identifies an instance path the way the provider compares them:
// host and namespace ignored, class and key names without case, keys in
// canonical order, reference keys normalised the same way.
std::string normalPath(const Pegasus::CIMObjectPath& path);

// An instance as `ctl dump` prints it: its path, then each property as
// NAME=VALUE ("(null)" for a null value), separated by spaces; no newline.
std::string dumpLine(const Pegasus::CIMInstance& instance);

// A copy of a repository (a checkpoint) shares each namespace with the
// original until either side changes it: the first change of a namespace
// copies that namespace alone, so a checkpoint or rollback of a provider
// with many namespaces costs a pointer for each namespace no run touched.
// A pointer to an instance taken before that first change keeps pointing
// into the shared namespace; own() makes the copy at once, before an
// operation takes any pointer (Provider does so for each request's
// namespace).
class Repository {
public:
    void addNamespace(const Pegasus::CIMNamespaceName& ns);
    // This repository's own copy of the namespace, made now if it shares it
    // with another; nothing for a namespace it does not have.
    void own(const Pegasus::CIMNamespaceName& ns);
    bool hasNamespace(const Pegasus::CIMNamespaceName& ns) const;
    std::vector<std::string> namespaces() const;

    // Throws Pegasus::CIMException: 3 unknown namespace, 11 duplicate class,
    // 10 unknown superclass, 4 bad declaration.
    void addClass(const Pegasus::CIMNamespaceName& ns, ClassDecl decl);
    const ClassDecl* findClass(const Pegasus::CIMNamespaceName& ns, const Pegasus::CIMName& name) const;
    // Declares more methods in an existing class (one of the same name is
    // replaced). Throws Pegasus::CIMException: 3, 5 unknown class.
    void addMethods(const Pegasus::CIMNamespaceName& ns, const Pegasus::CIMName& cls,
                    const std::vector<MethodDecl>& methods);
    // True when cls is ancestor or one of its subclasses (both must exist).
    bool isA(const Pegasus::CIMNamespaceName& ns, const Pegasus::CIMName& cls,
             const Pegasus::CIMName& ancestor) const;
    // Superclass properties first; an override keeps its superclass's place.
    std::vector<EffectiveProperty> properties(const Pegasus::CIMNamespaceName& ns,
                                              const Pegasus::CIMName& cls) const;
    std::vector<Pegasus::CIMName> keyNames(const Pegasus::CIMNamespaceName& ns,
                                           const Pegasus::CIMName& cls) const;
    // Declared an association, or holding a reference property.
    bool isAssociation(const Pegasus::CIMNamespaceName& ns, const Pegasus::CIMName& cls) const;
    // Methods of the class and its superclasses (subclass definitions win).
    std::vector<MethodDecl> methods(const Pegasus::CIMNamespaceName& ns, const Pegasus::CIMName& cls) const;
    // Every class of the namespace, in declaration order.
    std::vector<Pegasus::CIMName> classNames(const Pegasus::CIMNamespaceName& ns) const;
    // The class chain from cls up to its root.
    std::vector<Pegasus::CIMName> classChain(const Pegasus::CIMNamespaceName& ns,
                                             const Pegasus::CIMName& cls) const;

    // Stores an instance: every declared property is present (missing ones as
    // typed nulls), values are converted to the declared types, references
    // carry the namespace and no host, and the path is built from the keys.
    // Throws Pegasus::CIMException: 3, 5 unknown class, 4 key without value,
    // 11 duplicate, 13 value that does not fit the declared type.
    Pegasus::CIMObjectPath addInstance(const Pegasus::CIMNamespaceName& ns, const Pegasus::CIMInstance& inst);
    // The instance as addInstance would store it (every declared property,
    // converted values, the path set), without storing it; the same errors
    // but 11.
    Pegasus::CIMInstance stored(const Pegasus::CIMNamespaceName& ns, const Pegasus::CIMInstance& inst) const;
    // Stores the instances as addInstance does, all of them before the
    // namespace's others (after them when first is false; in the given
    // order), or none: the same errors.
    std::vector<Pegasus::CIMObjectPath> addInstancesFirst(const Pegasus::CIMNamespaceName& ns,
                                                          const std::vector<Pegasus::CIMInstance>& instances,
                                                          bool first = true);
    const Pegasus::CIMInstance* findInstance(const Pegasus::CIMNamespaceName& ns,
                                             const Pegasus::CIMObjectPath& path) const;
    Pegasus::CIMInstance* findInstance(const Pegasus::CIMNamespaceName& ns, const Pegasus::CIMObjectPath& path);
    // The instance whose normalised path (normalPath) is `key`, or null: for
    // callers that keep the keys of instances they look up often.
    Pegasus::CIMInstance* findInstanceByKey(const Pegasus::CIMNamespaceName& ns, const std::string& key);
    // Instances of cls and its subclasses, in insertion order.
    std::vector<const Pegasus::CIMInstance*> instancesOf(const Pegasus::CIMNamespaceName& ns,
                                                         const Pegasus::CIMName& cls) const;
    std::vector<const Pegasus::CIMInstance*> allInstances(const Pegasus::CIMNamespaceName& ns) const;
    // The instances of ns that differ from those of the same path in
    // `before` (a copy of this repository taken earlier): each as its
    // earlier form or null (made since) and its form now or null (gone
    // since); first those of this repository in its order, then the gone
    // ones in before's order. An instance counts as unchanged when its
    // path and properties read the same (what dumpLine shows: names as
    // spelt, keys and values as stored; qualifiers are not compared). A
    // namespace either side lacks counts as empty there.
    using InstanceChange = std::pair<const Pegasus::CIMInstance*, const Pegasus::CIMInstance*>;
    std::vector<InstanceChange> changedSince(const Repository& before, const Pegasus::CIMNamespaceName& ns) const;
    // Removes the instance and every association instance that refers to it;
    // false when there is no such instance.
    bool deleteInstance(const Pegasus::CIMNamespaceName& ns, const Pegasus::CIMObjectPath& path);
    // Removes every instance `drop` picks, and the association instances that
    // refer to one of them, in one pass; answers how many went. For models
    // that replace a set of instances at once.
    std::size_t removeInstancesIf(const Pegasus::CIMNamespaceName& ns,
                                  const std::function<bool(const Pegasus::CIMInstance&)>& drop);
    // Removes the instances at these paths and nothing else (for instances
    // nothing refers to, such as the links of a model): one pass that moves
    // the instances after them, without normalising any other path; answers
    // how many went (paths of no instance are skipped).
    std::size_t removeInstances(const Pegasus::CIMNamespaceName& ns, const std::vector<Pegasus::CIMObjectPath>& paths);
    // Converts a value to a declared property type (through its text form
    // when the types differ); throws CIMException 13 when it does not fit.
    // Fixture names of instances ("id" in the fixture files), per namespace.
    void setAlias(const Pegasus::CIMNamespaceName& ns, const std::string& id, const Pegasus::CIMObjectPath& path);
    const Pegasus::CIMObjectPath* alias(const Pegasus::CIMNamespaceName& ns, const std::string& id) const;
    Pegasus::CIMValue coerce(const Pegasus::CIMNamespaceName& ns, const PropertyDecl& decl,
                             const Pegasus::CIMValue& value) const;

private:
    struct Namespace {
        Pegasus::CIMNamespaceName name;
        std::vector<ClassDecl> classes;
        std::unordered_map<std::string, std::size_t> classIndex;  // lower-case name
        std::vector<Pegasus::CIMInstance> instances;
        std::unordered_map<std::string, std::size_t> instanceIndex;  // normalPath
        std::map<std::string, Pegasus::CIMObjectPath> aliases;
        // Effective properties by lower-case class name; emptied when a class is added.
        mutable std::unordered_map<std::string, std::vector<EffectiveProperty>> propertyCache;
        struct CacheMutex {  // a copied namespace gets a mutex of its own
            std::mutex mu;
            CacheMutex() = default;
            CacheMutex(const CacheMutex&) {}
            CacheMutex& operator=(const CacheMutex&) { return *this; }
        };
        mutable CacheMutex propertyCacheMu;
        // The lower-case names of each class and its subclasses, by the
        // class's lower-case name; emptied when a class is added. Under
        // propertyCacheMu too.
        mutable std::unordered_map<std::string, std::unordered_set<std::string>> descendantCache;
    };
    const std::unordered_set<std::string>& descendants(const Namespace& n, const std::string& lowerName) const;
    const std::vector<EffectiveProperty>& effectiveProperties(const Pegasus::CIMNamespaceName& ns,
                                                              const Pegasus::CIMName& cls) const;
    std::vector<EffectiveProperty> computeProperties(const Pegasus::CIMNamespaceName& ns,
                                                     const Pegasus::CIMName& cls) const;
    const Namespace& space(const Pegasus::CIMNamespaceName& ns) const;
    Namespace& space(const Pegasus::CIMNamespaceName& ns);
    const ClassDecl& cls(const Namespace& n, const Pegasus::CIMName& name) const;
    void reindex(Namespace& n);

    std::map<std::string, std::shared_ptr<Namespace>> spaces_;  // lower-case name; shared with copies until changed
    std::vector<std::string> order_;
};

std::string lower(const std::string& s);

}  // namespace smissim
