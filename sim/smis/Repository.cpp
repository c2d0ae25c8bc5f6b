/*
 * Keeps a CIM model in memory: namespaces that hold class declarations, instances and aliases,
 * with lookups that ignore the case of names. Namespaces sit behind shared pointers, so a copy of
 * a repository shares them until one side asks for a namespace to change and gets its own. A class
 * goes in after its superclass and before its instances. A new instance is shaped by stored() to
 * fit its class, then indexed by its normalPath() text to its position in the instance list.
 * Finding, removing and comparing instances all rest on that index, so code that moves instances
 * must renumber it too.
 */
#include <smissim/Repository.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace smissim {

using namespace Pegasus;

// The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
// char can hold, such as the bytes of UTF-8 text.
std::string lower(const std::string& s) {
    std::string r = s;
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

namespace {

// Limits the recursion of normal(): a reference key nested deeper than this goes in as quoted text
// instead of being parsed again.
const unsigned kMaxNesting = 16;

// Class and key names are lower-cased while key values keep their case, so Disk.Name="A" and
// DISK.name="A" both give disk.name="A", but "a" is another object. Host and namespace do not
// enter the text; two paths that differ only there are the same here.
std::string normal(const CIMObjectPath& path, unsigned depth) {
    std::string out = lower(path.getClassName().getString().str());
    // Keys come in canonical order already (by name, without case).
    const auto& keys = path.getKeyBindings();
    for (Uint32 i = 0; i < keys.size(); ++i) {
        const CIMKeyBinding& k = keys[i];
        out += i == 0 ? "." : ",";
        out += lower(k.getName().getString().str());
        out += "=";
        switch (k.getType()) {
        case CIMKeyBinding::REFERENCE:
            if (depth < kMaxNesting) {
                try {
                    // The nested path is normalised whole before anything is appended. If the text
                    // does not parse as a path, the exception leaves the output untouched and
                    // control drops to the quoted form below.
                    out += "{" + normal(CIMObjectPath(k.getValue()), depth + 1) + "}";
                    break;
                } catch (const Exception&) {
                }
            }
            out += "\"" + k.getValue().str() + "\"";
            break;
        // Booleans are lower-cased so that TRUE and true name the same object.
        case CIMKeyBinding::BOOLEAN: out += lower(k.getValue().str()); break;
        default: out += "\"" + k.getValue().str() + "\""; break;
        }
    }
    return out;
}

// Drops the host and sets the namespace of a reference held in a property.
CIMObjectPath localise(CIMObjectPath p, const CIMNamespaceName& ns) {
    // A path without a class is an empty reference and is handed back unchanged.
    if (p.getClassName().isNull()) return p;
    p.setHost(String());
    // Only a missing namespace is filled in; a reference that names another namespace keeps it.
    if (p.getNameSpace().isNull()) p.setNameSpace(ns);
    return p;
}

// Applies localise() to a single reference or to each element of an array of them. Nulls and
// values of other types pass through unchanged.
CIMValue localiseValue(const CIMValue& v, const CIMNamespaceName& ns) {
    if (v.getType() != CIMTYPE_REFERENCE || v.isNull()) return v;
    if (!v.isArray()) {
        CIMObjectPath p;
        v.get(p);
        return CIMValue(localise(p, ns));
    }
    Array<CIMObjectPath> a;
    v.get(a);
    for (auto& p : a) p = localise(p, ns);
    return CIMValue(a);
}

}  // namespace

// The identity used for instances throughout the repository: index keys, duplicate checks and
// reference matching all compare this text, so a change to its form must reach all of them at
// once.
std::string normalPath(const CIMObjectPath& path) { return normal(path, 0); }

// Adding a name that is already there, in whatever case, does nothing: the first spelling and the
// stored content stay. An empty name is refused.
void Repository::addNamespace(const CIMNamespaceName& ns) {
    std::string key = lower(ns.getString().str());
    if (key.empty()) throw CIMException(CIM_ERR_INVALID_NAMESPACE, "empty namespace name");
    if (spaces_.count(key)) return;
    auto n = std::make_shared<Namespace>();
    n->name = ns;
    spaces_.emplace(key, std::move(n));
    // The list keeps the names as first spelled and in the order they were added, which the
    // lower-cased map keys cannot give back.
    order_.push_back(ns.getString().str());
}

bool Repository::hasNamespace(const CIMNamespaceName& ns) const {
    return spaces_.count(lower(ns.getString().str())) != 0;
}

std::vector<std::string> Repository::namespaces() const { return order_; }

// The read-only form never copies a shared namespace, so what it returns may also belong to a copy
// of this repository.
const Repository::Namespace& Repository::space(const CIMNamespaceName& ns) const {
    auto it = spaces_.find(lower(ns.getString().str()));
    if (it == spaces_.end())
        throw CIMException(CIM_ERR_INVALID_NAMESPACE, "no namespace " + ns.getString());
    return *it->second;
}

// The namespace to change: this repository's own, copied first when a copy
// of the repository shares it.
Repository::Namespace& Repository::space(const CIMNamespaceName& ns) {
    auto it = spaces_.find(lower(ns.getString().str()));
    if (it == spaces_.end())
        throw CIMException(CIM_ERR_INVALID_NAMESPACE, "no namespace " + ns.getString());
    // More than one owner means a copy of the repository still uses this namespace, and writing in
    // place would change that copy too. After the switch, pointers taken earlier through the const
    // methods still point into the old namespace, not into the one being changed, so look
    // instances up again.
    if (it->second.use_count() > 1) it->second = std::make_shared<Namespace>(*it->second);
    return *it->second;
}

// Calls space() only for its side effect, the private copy made when the namespace is shared. An
// unknown namespace is ignored rather than refused.
void Repository::own(const CIMNamespaceName& ns) {
    if (hasNamespace(ns)) space(ns);
}

// The index maps the lower-cased class name to a position in the class list; a name that is not
// there throws instead of giving null as findClass() does.
const ClassDecl& Repository::cls(const Namespace& n, const CIMName& name) const {
    auto it = n.classIndex.find(lower(name.getString().str()));
    if (it == n.classIndex.end()) throw CIMException(CIM_ERR_INVALID_CLASS, "no class " + name.getString());
    return n.classes[it->second];
}

// Every check runs before the first change to the lists, so a refused class leaves none of its
// parts behind. Requiring the superclass to exist already is what rules out cycles and lets the
// walks up the chain end.
void Repository::addClass(const CIMNamespaceName& ns, ClassDecl decl) {
    Namespace& n = space(ns);
    if (!CIMName::legal(decl.name.getString()))
        throw CIMException(CIM_ERR_INVALID_PARAMETER, "bad class name " + decl.name.getString());
    std::string key = lower(decl.name.getString().str());
    if (n.classIndex.count(key)) throw CIMException(CIM_ERR_ALREADY_EXISTS, "class " + decl.name.getString() + " exists");
    if (!decl.superClass.isNull() && !n.classIndex.count(lower(decl.superClass.getString().str())))
        throw CIMException(CIM_ERR_INVALID_SUPERCLASS, "class " + decl.name.getString() +
                                                           ": unknown superclass " + decl.superClass.getString());
    for (std::size_t i = 0; i < decl.properties.size(); ++i) {
        const PropertyDecl& p = decl.properties[i];
        if (!CIMName::legal(p.name.getString()))
            throw CIMException(CIM_ERR_INVALID_PARAMETER, "bad property name " + p.name.getString());
        for (std::size_t j = 0; j < i; ++j)
            if (decl.properties[j].name == p.name)
                throw CIMException(CIM_ERR_INVALID_PARAMETER, "property " + p.name.getString() + " declared twice");
        // A key becomes one key binding in the instance path, which has room for a single value.
        if (p.key && p.isArray)
            throw CIMException(CIM_ERR_INVALID_PARAMETER, "key " + p.name.getString() + " cannot be an array");
    }
    // The size before the push is the position the new class is about to take, so this line must
    // stay ahead of push_back.
    n.classIndex.emplace(key, n.classes.size());
    n.classes.push_back(std::move(decl));
    std::lock_guard<std::mutex> lock(n.propertyCacheMu.mu);
    // A new class may belong in descendant sets already worked out, including empty ones cached
    // for names that did not exist yet. Clearing also ends the life of references handed out by
    // effectiveProperties() and descendants().
    n.propertyCache.clear();
    n.descendantCache.clear();
}

// Worked out once per class (until a class is added): instancesOf asks it
// of every instance's class at every enumeration and association question.
const std::unordered_set<std::string>& Repository::descendants(const Namespace& n, const std::string& lowerName) const {
    {
        std::lock_guard<std::mutex> lock(n.propertyCacheMu.mu);
        auto it = n.descendantCache.find(lowerName);
        if (it != n.descendantCache.end()) return it->second;
    }
    // The set is built without holding the lock. Two threads may both do the work, but they reach
    // the same result and the first one stored is kept.
    std::unordered_set<std::string> below;
    for (const ClassDecl& c : n.classes) {
        // Superclasses are declared before their subclasses, so each chain ends.
        for (const ClassDecl* at = &c;;) {
            const std::string key = lower(at->name.getString().str());
            if (key == lowerName) {
                below.insert(lower(c.name.getString().str()));
                break;
            }
            if (at->superClass.isNull()) break;
            const auto up = n.classIndex.find(lower(at->superClass.getString().str()));
            if (up == n.classIndex.end()) break;
            at = &n.classes[up->second];
        }
    }
    std::lock_guard<std::mutex> lock(n.propertyCacheMu.mu);
    return n.descendantCache.emplace(lowerName, std::move(below)).first->second;
}

// A method whose name the class already has is replaced in place and keeps its position; others
// are appended. The caches need no clearing because they hold properties and class names, not
// methods.
void Repository::addMethods(const CIMNamespaceName& ns, const CIMName& name, const std::vector<MethodDecl>& methods) {
    Namespace& n = space(ns);
    auto it = n.classIndex.find(lower(name.getString().str()));
    if (it == n.classIndex.end()) throw CIMException(CIM_ERR_INVALID_CLASS, "no class " + name.getString());
    ClassDecl& d = n.classes[it->second];
    for (const MethodDecl& m : methods) {
        auto same = std::find_if(d.methods.begin(), d.methods.end(), [&](const MethodDecl& x) { return x.name == m.name; });
        if (same != d.methods.end()) *same = m;
        else d.methods.push_back(m);
    }
}

// Gives null for an unknown namespace as well as an unknown class, so it suits a test for
// existence where cls() would throw.
const ClassDecl* Repository::findClass(const CIMNamespaceName& ns, const CIMName& name) const {
    auto sit = spaces_.find(lower(ns.getString().str()));
    if (sit == spaces_.end()) return nullptr;
    auto it = sit->second->classIndex.find(lower(name.getString().str()));
    return it == sit->second->classIndex.end() ? nullptr : &sit->second->classes[it->second];
}

// The chain runs from the class itself up to its root, in the spelling of the declarations.
// methods() relies on this order and computeProperties() on its reverse.
std::vector<CIMName> Repository::classChain(const CIMNamespaceName& ns, const CIMName& name) const {
    const Namespace& n = space(ns);
    std::vector<CIMName> chain;
    const ClassDecl* c = &cls(n, name);
    // Superclasses are declared before their subclasses, so the chain ends.
    while (true) {
        chain.push_back(c->name);
        if (c->superClass.isNull()) break;
        c = &cls(n, c->superClass);
    }
    return chain;
}

// Names come in the order the classes were added, so a superclass is listed before its subclasses
// and the list can be replayed through addClass().
std::vector<CIMName> Repository::classNames(const CIMNamespaceName& ns) const {
    std::vector<CIMName> out;
    for (const ClassDecl& c : space(ns).classes) out.push_back(c.name);
    return out;
}

// A class counts as its own ancestor. An unknown namespace or class gives false instead of an
// exception.
bool Repository::isA(const CIMNamespaceName& ns, const CIMName& name, const CIMName& ancestor) const {
    const auto sit = spaces_.find(lower(ns.getString().str()));
    if (sit == spaces_.end()) return false;
    const std::string key = lower(name.getString().str());
    if (!sit->second->classIndex.count(key)) return false;
    return descendants(*sit->second, lower(ancestor.getString().str())).count(key) != 0;
}

// Hands out a copy, which outlives a later addClass(); the reference from effectiveProperties()
// does not.
std::vector<EffectiveProperty> Repository::properties(const CIMNamespaceName& ns, const CIMName& name) const {
    return effectiveProperties(ns, name);
}

// Worked out once per class (until a class is added): a model adds many
// instances of few classes.
const std::vector<EffectiveProperty>& Repository::effectiveProperties(const CIMNamespaceName& ns,
                                                                      const CIMName& name) const {
    const Namespace& n = space(ns);
    const std::string key = lower(name.getString().str());
    {
        std::lock_guard<std::mutex> lock(n.propertyCacheMu.mu);
        auto it = n.propertyCache.find(key);
        if (it != n.propertyCache.end()) return it->second;
    }
    // Computed outside the lock, as in descendants(); if another thread stored the list meanwhile,
    // emplace keeps that one and this result is dropped.
    std::vector<EffectiveProperty> out = computeProperties(ns, name);
    std::lock_guard<std::mutex> lock(n.propertyCacheMu.mu);
    return n.propertyCache.emplace(key, std::move(out)).first->second;
}

// Goes from the root class down, so inherited properties come first and an override takes the
// place of what it overrides. If Base declares key Id and Size, and Sub redeclares Id and adds
// Name, Sub gets Id, Size, Name: Id is still a key but its origin is now Sub.
std::vector<EffectiveProperty> Repository::computeProperties(const CIMNamespaceName& ns, const CIMName& name) const {
    std::vector<CIMName> chain = classChain(ns, name);
    const Namespace& n = space(ns);
    std::vector<EffectiveProperty> out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const ClassDecl& c = cls(n, *it);
        for (const PropertyDecl& p : c.properties) {
            auto same = std::find_if(out.begin(), out.end(),
                                     [&](const EffectiveProperty& e) { return e.decl.name == p.name; });
            EffectiveProperty e{p, c.name, false};
            if (same != out.end()) {
                // An override keeps the key flag of the property it overrides.
                e.decl.key = e.decl.key || same->decl.key;
                *same = e;
            } else {
                out.push_back(e);
            }
        }
    }
    // Propagated means the last declaration came from a class above the one asked for. It is set
    // at the end because an override further down may still change the origin.
    for (auto& e : out) e.propagated = !(e.origin == name);
    return out;
}

// Keys come in the order of the effective properties, root class first, not in the sorted order of
// a path.
std::vector<CIMName> Repository::keyNames(const CIMNamespaceName& ns, const CIMName& name) const {
    std::vector<CIMName> keys;
    for (const auto& e : properties(ns, name))
        if (e.decl.key) keys.push_back(e.decl.name);
    return keys;
}

// A class is an association if it or a superclass is flagged so, or if it has a reference
// property, its own or inherited. The removals use this to decide which instances to search for
// references.
bool Repository::isAssociation(const CIMNamespaceName& ns, const CIMName& name) const {
    const Namespace& n = space(ns);
    for (const CIMName& c : classChain(ns, name))
        if (cls(n, c).association) return true;
    for (const auto& e : properties(ns, name))
        if (e.decl.type == CIMTYPE_REFERENCE) return true;
    return false;
}

std::vector<MethodDecl> Repository::methods(const CIMNamespaceName& ns, const CIMName& name) const {
    const Namespace& n = space(ns);
    std::vector<MethodDecl> out;
    for (const CIMName& c : classChain(ns, name))
        for (const MethodDecl& m : cls(n, c).methods)
            if (std::none_of(out.begin(), out.end(), [&](const MethodDecl& o) { return o.name == m.name; }))
                out.push_back(m);
    return out;
}

// Fits a value to its declaration. Null becomes a null of the declared type, and a single value
// never turns into an array or the reverse. A value of the right type is kept, with references
// localised, and the rest is converted through its text.
CIMValue Repository::coerce(const CIMNamespaceName& ns, const PropertyDecl& decl, const CIMValue& v) const {
    const String what = "property " + decl.name.getString() + ": ";
    if (v.isNull()) return CIMValue(decl.type, decl.isArray);
    if (v.isArray() != decl.isArray)
        throw CIMException(CIM_ERR_TYPE_MISMATCH, what + (decl.isArray ? "an array is expected" : "a single value is expected"));
    if (v.getType() == decl.type) return localiseValue(v, ns);
    if (decl.type == CIMTYPE_REFERENCE) {
        // A reference given as the path text.
        try {
            if (!decl.isArray) return localiseValue(CIMValue(CIMObjectPath(v.toString())), ns);
            Array<CIMObjectPath> a;
            for (Uint32 i = 0; i < v.getArraySize(); ++i) a.append(CIMObjectPath(v.elementText(i)));
            return localiseValue(CIMValue(a), ns);
        } catch (const Exception& e) {
            throw CIMException(CIM_ERR_TYPE_MISMATCH, what + e.getMessage());
        }
    }
    // The declared type is not a reference at this point, and a path or embedded object is not
    // turned into text to fit a plain property.
    if (v.getType() == CIMTYPE_REFERENCE || v.getType() == CIMTYPE_OBJECT || v.getType() == CIMTYPE_INSTANCE)
        throw CIMException(CIM_ERR_TYPE_MISMATCH, what + "expected " + cimTypeToString(decl.type));
    CIMValue out;
    bool ok;
    if (!decl.isArray) {
        // The conversion goes by text: a string "7" for a numeric property is handed to the parser
        // of that type, and text the parser rejects ends in the type mismatch below.
        ok = CIMValue::parseElement(decl.type, v.elementText(0), out);
    } else {
        Array<String> texts;
        for (Uint32 i = 0; i < v.getArraySize(); ++i) texts.append(v.elementText(i));
        ok = CIMValue::parseArray(decl.type, texts, out);
    }
    if (!ok)
        throw CIMException(CIM_ERR_TYPE_MISMATCH, what + "\"" + v.toString() + "\" is not a " +
                                                      cimTypeToString(decl.type) + (decl.isArray ? " array" : ""));
    return out;
}

// The returned path is the one built from the stored key values, not the path the caller's
// instance carried. Appending can move the whole list, so instance pointers taken before this call
// must not be used after it.
CIMObjectPath Repository::addInstance(const CIMNamespaceName& ns, const CIMInstance& inst) {
    Namespace& n = space(ns);
    CIMInstance out = stored(ns, inst);
    const CIMObjectPath path = out.getPath();
    std::string id = normalPath(path);
    // Checked before either container changes, so a duplicate leaves the list and its index in
    // step.
    if (n.instanceIndex.count(id))
        throw CIMException(CIM_ERR_ALREADY_EXISTS, "instance " + path.toString() + " exists");
    n.instanceIndex.emplace(id, n.instances.size());
    n.instances.push_back(std::move(out));
    return path;
}

// Adds the whole batch or nothing: each instance is built and checked before the list is touched.
// The batch keeps its own order, ahead of or behind the instances already there.
std::vector<CIMObjectPath> Repository::addInstancesFirst(const CIMNamespaceName& ns,
                                                         const std::vector<CIMInstance>& instances, bool first) {
    Namespace& n = space(ns);
    std::vector<CIMInstance> made;
    std::vector<CIMObjectPath> paths;
    std::unordered_set<std::string> ids;
    for (const CIMInstance& inst : instances) {
        made.push_back(stored(ns, inst));
        paths.push_back(made.back().getPath());
        const std::string id = normalPath(paths.back());
        // The set of ids catches two equal paths inside the batch, which the index cannot know
        // about yet.
        if (n.instanceIndex.count(id) || !ids.insert(id).second)
            throw CIMException(CIM_ERR_ALREADY_EXISTS, "instance " + paths.back().toString() + " exists");
    }
    n.instances.insert(first ? n.instances.begin() : n.instances.end(), std::make_move_iterator(made.begin()),
                       std::make_move_iterator(made.end()));
    // Inserting at the front shifts every older position, so the index is rebuilt as a whole.
    reindex(n);
    return paths;
}

// Builds the instance as the repository keeps it: declared properties in class order with
// converted values, then undeclared ones, then the path made from the keys. It changes nothing in
// the repository, so callers can refuse the result without undoing anything.
CIMInstance Repository::stored(const CIMNamespaceName& ns, const CIMInstance& inst) const {
    const Namespace& n = space(ns);
    const ClassDecl& c = cls(n, inst.getClassName());
    const std::vector<EffectiveProperty>& props = effectiveProperties(ns, c.name);

    CIMInstance out(c.name);
    std::vector<bool> used(inst.getPropertyCount(), false);
    for (const EffectiveProperty& e : props) {
        // A declared property the caller left out is still stored, as a null of its declared type.
        CIMValue value(e.decl.type, e.decl.isArray);
        for (Uint32 i = 0; i < inst.getPropertyCount(); ++i) {
            if (inst.getProperty(i).getName() == e.decl.name) {
                value = coerce(ns, e.decl, inst.getProperty(i).getValue());
                // Only the first property of a name is marked. A second one stays unmarked,
                // reaches the loop below and is refused there as given twice.
                used[i] = true;
                break;
            }
        }
        CIMProperty p(e.decl.name, value, 0, e.decl.referenceClass, e.origin, e.propagated);
        for (const auto& q : e.decl.qualifiers) p.addQualifier(q);
        if (e.decl.key && p.findQualifier("Key") == PEG_NOT_FOUND)
            p.addQualifier(CIMQualifier("Key", CIMValue(true),
                                        CIMFlavor(CIMFlavor::DISABLEOVERRIDE | CIMFlavor::TOSUBCLASS)));
        out.addProperty(p);
    }
    // Properties the class does not declare are kept as given.
    for (Uint32 i = 0; i < inst.getPropertyCount(); ++i) {
        if (used[i]) continue;
        const CIMProperty& src = inst.getProperty(i);
        if (out.findProperty(src.getName()) != PEG_NOT_FOUND)
            throw CIMException(CIM_ERR_INVALID_PARAMETER, "property " + src.getName().getString() + " given twice");
        // No declaration exists to convert to, so the value keeps its type and only its references
        // are localised. The class of the instance is recorded as the origin.
        CIMProperty p(src.getName(), localiseValue(src.getValue(), ns), 0, src.getReferenceClassName(), c.name, false);
        for (Uint32 q = 0; q < src.getQualifierCount(); ++q) p.addQualifier(src.getQualifier(q));
        out.addProperty(p);
    }
    for (Uint32 q = 0; q < inst.getQualifierCount(); ++q) out.addQualifier(inst.getQualifier(q));

    Array<CIMKeyBinding> keys;
    for (const EffectiveProperty& e : props) {
        if (!e.decl.key) continue;
        // Keys are read from the finished instance, so the path holds converted values, and a key
        // that was left out shows up here as null.
        const CIMValue& v = out.getProperty(out.findProperty(e.decl.name)).getValue();
        if (v.isNull())
            throw CIMException(CIM_ERR_INVALID_PARAMETER,
                               c.name.getString() + ": key " + e.decl.name.getString() + " has no value");
        keys.append(CIMKeyBinding(e.decl.name, v));
    }
    // The path has no host and takes the namespace in the spelling it was added with, whatever the
    // caller's instance said.
    out.setPath(CIMObjectPath(String(), n.name, c.name, keys));
    return out;
}

// The pointer leads into the instance list and lasts only until instances are added or removed.
const CIMInstance* Repository::findInstance(const CIMNamespaceName& ns, const CIMObjectPath& path) const {
    const Namespace& n = space(ns);
    auto it = n.instanceIndex.find(normalPath(path));
    return it == n.instanceIndex.end() ? nullptr : &n.instances[it->second];
}

// Makes the namespace this repository's own even if the caller only reads, or finds nothing.
// Changes through the pointer do not reach the index, so the path of the instance must stay as it
// is.
CIMInstance* Repository::findInstance(const CIMNamespaceName& ns, const CIMObjectPath& path) {
    Namespace& n = space(ns);
    auto it = n.instanceIndex.find(normalPath(path));
    return it == n.instanceIndex.end() ? nullptr : &n.instances[it->second];
}

// The key must be text from normalPath(); an ordinary path text with its own upper and lower case
// will not match.
CIMInstance* Repository::findInstanceByKey(const CIMNamespaceName& ns, const std::string& key) {
    Namespace& n = space(ns);
    auto it = n.instanceIndex.find(key);
    return it == n.instanceIndex.end() ? nullptr : &n.instances[it->second];
}

// Includes instances of subclasses, in stored order. The pointers last until the instance list
// changes.
std::vector<const CIMInstance*> Repository::instancesOf(const CIMNamespaceName& ns, const CIMName& name) const {
    const Namespace& n = space(ns);
    cls(n, name);  // unknown class: CIMException 5
    const std::unordered_set<std::string>& below = descendants(n, lower(name.getString().str()));
    std::vector<const CIMInstance*> out;
    // Instances of few classes: the class test once per class.
    std::unordered_map<std::string, bool> memo;
    for (const CIMInstance& i : n.instances) {
        const std::string& c = i.getClassName().getString().str();
        auto it = memo.find(c);
        if (it == memo.end()) it = memo.emplace(c, below.count(lower(c)) != 0).first;
        if (it->second) out.push_back(&i);
    }
    return out;
}

std::vector<const CIMInstance*> Repository::allInstances(const CIMNamespaceName& ns) const {
    std::vector<const CIMInstance*> out;
    for (const CIMInstance& i : space(ns).instances) out.push_back(&i);
    return out;
}

namespace {

// Paths, values and instances compared as their text forms read (what a
// dump line shows), without normalising anything: the same spelling of
// every name, the same key texts.
bool samePathExactly(const CIMObjectPath& a, const CIMObjectPath& b) {
    if (!(a.getHost() == b.getHost()) || !(a.getNameSpace().getString() == b.getNameSpace().getString()) ||
        !(a.getClassName().getString() == b.getClassName().getString()))
        return false;
    // Key bindings are compared position by position, so equal paths need equal key order.
    const Array<CIMKeyBinding>& x = a.getKeyBindings();
    const Array<CIMKeyBinding>& y = b.getKeyBindings();
    if (x.size() != y.size()) return false;
    for (Uint32 i = 0; i < x.size(); ++i)
        if (x[i].getType() != y[i].getType() || !(x[i].getValue() == y[i].getValue()) ||
            !(x[i].getName().getString() == y[i].getName().getString()))
            return false;
    return true;
}

// Two nulls are equal only if type and array flag agree. References go through samePathExactly(),
// so that a mere change of spelling inside one still counts as a difference.
bool sameValueExactly(const CIMValue& a, const CIMValue& b) {
    if (a.getType() != b.getType() || a.isArray() != b.isArray() || a.isNull() != b.isNull()) return false;
    if (a.isNull()) return true;
    if (a.getType() != CIMTYPE_REFERENCE) return a == b;
    if (!a.isArray()) return samePathExactly(a.getReference(0), b.getReference(0));
    if (a.getArraySize() != b.getArraySize()) return false;
    for (Uint32 i = 0; i < a.getArraySize(); ++i)
        if (!samePathExactly(a.getReference(i), b.getReference(i))) return false;
    return true;
}

// What the dump line of each shows: the path and each property's name and value.
bool sameDumpLine(const CIMInstance& a, const CIMInstance& b) {
    if (!samePathExactly(a.getPath(), b.getPath()) || a.getPropertyCount() != b.getPropertyCount()) return false;
    // Properties are compared by position: the same properties in another order count as a change,
    // as the two dump lines would differ.
    for (Uint32 k = 0; k < a.getPropertyCount(); ++k) {
        const CIMProperty& p = a.getProperty(k);
        const CIMProperty& q = b.getProperty(k);
        if (!(p.getName().getString() == q.getName().getString()) || !sameValueExactly(p.getValue(), q.getValue()))
            return false;
    }
    return true;
}

}  // namespace

// Each pair is the instance before and after: null first for an added one, null second for a
// removed one. From A, B, C to a changed B and a new D the result is (B, B), (null, D), (A, null),
// (C, null). An instance that only moved is not reported. The pointers lead into both
// repositories, which must stay unchanged while they are used.
std::vector<Repository::InstanceChange> Repository::changedSince(const Repository& before,
                                                                 const CIMNamespaceName& ns) const {
    // A namespace that exists on one side only is compared with this empty one, so all its
    // instances show up as added or as removed.
    static const Namespace kEmpty{};
    const Namespace& now = hasNamespace(ns) ? space(ns) : kEmpty;
    const Namespace& then = before.hasNamespace(ns) ? before.space(ns) : kEmpty;
    std::vector<InstanceChange> out;
    if (&now == &then) return out;  // still shared: unchanged
    // Both sides keep their instances indexed by normalised path: one
    // look-up each, no path built again.
    std::vector<std::pair<std::size_t, std::size_t>> byPosition;  // (now, then) of the same path
    for (const auto& [key, at] : now.instanceIndex) {
        const auto it = then.instanceIndex.find(key);
        if (it == then.instanceIndex.end()) byPosition.emplace_back(at, SIZE_MAX);
        else byPosition.emplace_back(at, it->second);
    }
    // Walking the index does not follow the instance list; sorting by position makes the result
    // come in list order.
    std::sort(byPosition.begin(), byPosition.end());
    for (const auto& [at, was] : byPosition) {
        const CIMInstance& i = now.instances[at];
        if (was == SIZE_MAX) {
            out.emplace_back(nullptr, &i);
            continue;
        }
        const CIMInstance& b = then.instances[was];
        if (!sameDumpLine(b, i)) out.emplace_back(&b, &i);
    }
    std::vector<std::size_t> gone;
    for (const auto& [key, at] : then.instanceIndex)
        if (!now.instanceIndex.count(key)) gone.push_back(at);
    std::sort(gone.begin(), gone.end());
    for (std::size_t at : gone) out.emplace_back(&then.instances[at], nullptr);
    return out;
}

// One line of text: the path, then " name=value" for each property in stored order, for example "
// Size=(null)" when Size has no value.
std::string dumpLine(const CIMInstance& i) {
    std::string line = i.getPath().toString().str();
    for (Uint32 k = 0; k < i.getPropertyCount(); ++k) {
        const CIMProperty& p = i.getProperty(k);
        line += " " + p.getName().getString().str() + "=" +
                (p.getValue().isNull() ? std::string("(null)") : p.getValue().toString().str());
    }
    return line;
}

// Ids are matched exactly, case included. An alias holds a path, not a position, so renumbering
// does not affect it; whether the path names a stored instance is not checked here.
void Repository::setAlias(const CIMNamespaceName& ns, const std::string& id, const CIMObjectPath& path) {
    Namespace& n = space(ns);
    if (!n.aliases.emplace(id, path).second)
        throw CIMException(CIM_ERR_ALREADY_EXISTS, "instance id \"" + String(id) + "\" is used twice");
}

const CIMObjectPath* Repository::alias(const CIMNamespaceName& ns, const std::string& id) const {
    const Namespace& n = space(ns);
    auto it = n.aliases.find(id);
    return it == n.aliases.end() ? nullptr : &it->second;
}

// Normalises every path again, which is costly on a large model; removeInstancesIf() and
// removeInstances() renumber the existing entries instead.
void Repository::reindex(Namespace& n) {
    n.instanceIndex.clear();
    for (std::size_t i = 0; i < n.instances.size(); ++i) n.instanceIndex.emplace(normalPath(n.instances[i].getPath()), i);
}

// Takes out the instance together with the associations that refer to it, and gives false if the
// path is not stored. Only references to this one path count; instances that refer to a removed
// association stay.
bool Repository::deleteInstance(const CIMNamespaceName& ns, const CIMObjectPath& path) {
    Namespace& n = space(ns);
    std::string id = normalPath(path);
    if (!n.instanceIndex.count(id)) return false;
    auto refersTo = [&](const CIMInstance& inst) {
        for (Uint32 i = 0; i < inst.getPropertyCount(); ++i) {
            const CIMValue& v = inst.getProperty(i).getValue();
            if (v.getType() != CIMTYPE_REFERENCE || v.isNull()) continue;
            for (Uint32 k = 0; k < v.getArraySize(); ++k)
                if (normalPath(v.getReference(k)) == id) return true;
        }
        return false;
    };
    std::vector<CIMInstance> kept;
    kept.reserve(n.instances.size());
    for (CIMInstance& inst : n.instances) {
        if (normalPath(inst.getPath()) == id) continue;
        // Both tests need the instance intact, so they come before it is moved into the kept list.
        if (isAssociation(ns, inst.getClassName()) && refersTo(inst)) continue;
        kept.push_back(std::move(inst));
    }
    n.instances = std::move(kept);
    reindex(n);
    return true;
}

// Works in two passes: the first asks the predicate about each instance while the list is still
// whole, the second drops the chosen ones and the associations that refer to them. The returned
// count includes those associations.
std::size_t Repository::removeInstancesIf(const CIMNamespaceName& ns,
                                          const std::function<bool(const CIMInstance&)>& drop) {
    Namespace& n = space(ns);
    std::vector<bool> dropped(n.instances.size(), false);
    std::unordered_set<std::string> gone;
    std::unordered_set<std::string> goneClasses;  // lower-case
    for (std::size_t i = 0; i < n.instances.size(); ++i) {
        const CIMInstance& inst = n.instances[i];
        if (!drop(inst)) continue;
        dropped[i] = true;
        gone.insert(normalPath(inst.getPath()));
        goneClasses.insert(lower(inst.getClassName().getString().str()));
    }
    if (gone.empty()) return 0;
    // A reference can name a gone instance only when it names a gone
    // instance's class: the others are not normalised.
    auto refersToGone = [&](const CIMInstance& inst) {
        for (Uint32 i = 0; i < inst.getPropertyCount(); ++i) {
            const CIMValue& v = inst.getProperty(i).getValue();
            if (v.getType() != CIMTYPE_REFERENCE || v.isNull()) continue;
            for (Uint32 k = 0; k < v.getArraySize(); ++k) {
                const CIMObjectPath ref = v.getReference(k);
                if (!goneClasses.count(lower(ref.getClassName().getString().str()))) continue;
                if (gone.count(normalPath(ref))) return true;
            }
        }
        return false;
    };
    // Remembers the answer per class, since isAssociation() walks the class chain and the property
    // list each time.
    std::unordered_map<std::string, bool> assoc;
    std::vector<CIMInstance> kept;
    kept.reserve(n.instances.size());
    // Where each kept instance moves to, so that the index is renumbered
    // without normalising every path again.
    const std::size_t kGone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> moved(n.instances.size(), kGone);
    for (std::size_t i = 0; i < n.instances.size(); ++i) {
        CIMInstance& inst = n.instances[i];
        if (dropped[i]) continue;
        const std::string cls = inst.getClassName().getString().str();
        auto it = assoc.find(cls);
        if (it == assoc.end()) it = assoc.emplace(cls, isAssociation(ns, inst.getClassName())).first;
        if (it->second && refersToGone(inst)) continue;
        moved[i] = kept.size();
        kept.push_back(std::move(inst));
    }
    std::size_t removed = n.instances.size() - kept.size();
    n.instances = std::move(kept);
    // With A, B, C, D and B dropped, moved holds 0, none, 1, 2: the entries of A, C and D are
    // renumbered to 0, 1 and 2, and that of B is erased.
    for (auto it = n.instanceIndex.begin(); it != n.instanceIndex.end();) {
        if (it->second < moved.size() && moved[it->second] != kGone) {
            it->second = moved[it->second];
            ++it;
        } else {
            it = n.instanceIndex.erase(it);
        }
    }
    // There must be exactly one entry per instance; if the counts disagree, the index is rebuilt
    // from the list.
    if (n.instanceIndex.size() != n.instances.size()) reindex(n);
    return removed;
}

// Removes just the instances named, and leaves associations that refer to them in place, unlike
// the two methods above. Paths that are not stored are skipped, and the result counts what was
// really removed.
std::size_t Repository::removeInstances(const CIMNamespaceName& ns, const std::vector<CIMObjectPath>& paths) {
    Namespace& n = space(ns);
    std::vector<std::size_t> gone;
    for (const CIMObjectPath& p : paths) {
        auto it = n.instanceIndex.find(normalPath(p));
        if (it == n.instanceIndex.end()) continue;
        gone.push_back(it->second);
        // Erasing the entry at once means a path listed twice is not found the second time.
        n.instanceIndex.erase(it);
    }
    if (gone.empty()) return 0;
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    // Only the instances after the first removed one move: each goes down by
    // the number of removed ones before it.
    std::vector<std::size_t> shift(n.instances.size() - gone.front(), 0);
    // Closes the gaps in one sweep. With six instances and 1 and 3 removed, 2 moves to 1, 4 to 2
    // and 5 to 3; the shifts recorded for them are 1, 2 and 2, and the list is then cut at
    // position 4.
    std::size_t out = gone.front(), g = 0;
    for (std::size_t i = gone.front(); i < n.instances.size(); ++i) {
        if (g < gone.size() && gone[g] == i) {
            ++g;
            continue;
        }
        shift[i - gone.front()] = g;
        if (out != i) n.instances[out] = std::move(n.instances[i]);
        ++out;
    }
    n.instances.erase(n.instances.begin() + static_cast<std::ptrdiff_t>(out), n.instances.end());
    // Entries of removed instances are already gone, so each position left is either before the
    // first gap and unchanged, or has its shift recorded above.
    for (auto& [id, pos] : n.instanceIndex)
        if (pos > gone.front()) pos -= shift[pos - gone.front()];
    return gone.size();
}

}  // namespace smissim
