// A storage system's twin (include/smissim/Twin.h): which instances are the
// system's, and their copies under a second system.
#include <smissim/Twin.h>

#include <smissim/Provider.h>
#include <smissim/Replication.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace smissim {

using namespace Pegasus;

namespace {

// Bounds both the system's and the twin's name; 256 characters still pass, 257 do not.
const std::size_t kMaxNameLength = 256;

// The cast is needed because isalnum is undefined for negative char values, which bytes above 127
// can be.
bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// One name a system goes by in values, and what it becomes in the twin.
struct Identity {
    std::string text;   // lower case
    // It is also empty for the named system when scopeOf is given no twin name. replaced() leaves
    // occurrences with an empty twin untouched.
    std::string twin;   // as given; empty for another system's
    bool mine = false;  // the named system's (else another system's)
    std::string written = "";  // as the system writes it
    bool exact = false;        // told by its case: another system's name differs from it only in case
};

// A system's names: its Name and, for "<word>-+-<id>", the id.
void addIdentities(std::vector<Identity>& out, const std::string& name, const std::string& twin, bool mine) {
    out.push_back({lower(name), twin, mine, name});
    const std::string sep = "-+-";
    const auto at = name.find(sep);
    // Only a name with exactly one separator, and something before it, has an id part.
    if (at == std::string::npos || at == 0 || name.find(sep, at + 1) != std::string::npos) return;
    std::string twinId;
    // The named system's id is added only if the twin has the same word before the separator.
    // "Array-+-0012" with twin "Array-+-0099" also maps "0012" to "0099"; with twin "Other" only
    // the full name is replaced.
    if (mine) {
        const auto twinAt = twin.find(sep);
        if (twinAt == std::string::npos || lower(twin.substr(0, twinAt)) != lower(name.substr(0, at))) return;
        twinId = twin.substr(twinAt + sep.size());
    }
    if (at + sep.size() < name.size())
        out.push_back({lower(name.substr(at + sep.size())), twinId, mine, name.substr(at + sep.size())});
}

// A bounded occurrence of an identity in a value.
struct Occurrence {
    std::size_t at, length;
    // Points into the vector given to occurrences(), so that vector must outlive the result and
    // must not grow meanwhile.
    const Identity* who;
};

// The occurrences of the identities in the text, each bounded by characters
// that are neither letters nor digits, without case; one inside a longer
// occurrence of another system's name is that system's and left out.
std::vector<Occurrence> occurrences(const std::string& text, const std::vector<Identity>& ids) {
    const std::string low = lower(text);
    std::vector<Occurrence> all;
    for (const Identity& id : ids) {
        if (id.text.empty()) continue;
        // Names differing only in case are told apart by their case.
        const std::string& in = id.exact ? text : low;
        const std::string& what = id.exact ? id.written : id.text;
        // Stepping by one finds overlapping occurrences too. Positions found in the lower-case
        // text are used in the original, so lower() has to keep the length.
        for (std::size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) {
            const std::size_t end = at + id.text.size();
            // "0012" counts in "Array-+-0012+SP" but not in "00123", where a digit follows. The
            // ends of the text count as boundaries.
            if ((at > 0 && wordChar(low[at - 1])) || (end < low.size() && wordChar(low[end]))) continue;
            all.push_back({at, id.text.size(), &id});
        }
    }
    std::vector<Occurrence> out;
    for (const Occurrence& o : all) {
        bool inside = false;
        // This works in both directions between the named system and others. With "array1" and
        // "array1-b", the text "array1-b" holds both, and only the longer one is kept. Occurrences
        // of the same owner do not remove each other; replaced() settles those.
        for (const Occurrence& l : all)
            inside = inside || (l.who->mine != o.who->mine && l.length > o.length && l.at <= o.at &&
                                o.at + o.length <= l.at + l.length);
        if (!inside) out.push_back(o);
    }
    return out;
}

// The text with the named system's occurrences replaced by the twin's
// names, in the occurrence's letter case where it is all lower or upper.
std::string replaced(const std::string& text, const std::vector<Identity>& ids) {
    std::vector<Occurrence> found;
    for (const Occurrence& o : occurrences(text, ids))
        if (o.who->mine && !o.who->twin.empty()) found.push_back(o);
    if (found.empty()) return text;
    std::sort(found.begin(), found.end(), [](const Occurrence& a, const Occurrence& b) { return a.at < b.at; });
    std::string out;
    std::size_t from = 0;
    for (const Occurrence& o : found) {
        // In "Array-+-0012" the full name is found at 0 with length 12 and the id at 8. After the
        // full name is replaced, from is 12, so the id is skipped and not replaced again.
        if (o.at < from) continue;  // overlapping names: the first one wins
        out += text.substr(from, o.at - from);
        const std::string seen = text.substr(o.at, o.length);
        const std::string& twin = o.who->twin;
        // With twin "Array2", "array1" becomes "array2", "ARRAY1" becomes "ARRAY2" and "Array1"
        // becomes "Array2". A twin such as "ARRAY1" for "array1" has to be taken as given, since
        // folding its case would give the original name back. Text without letters, such as
        // "0012", says nothing about case, so the twin is used as given there too.
        if (lower(twin) == lower(seen)) out += twin;  // a twin differing in case only
        else if (seen == lower(seen) && seen != upper(seen) && lower(twin) != twin) out += lower(twin);
        else if (seen == upper(seen) && seen != lower(seen) && upper(twin) != twin) out += upper(twin);
        else out += twin;
        from = o.at + o.length;
    }
    return out + text.substr(from);
}

// Whose the text is: 1 the named system's, -1 another system's, 0 neither.
int ownerOf(const std::string& text, const std::vector<Identity>& ids) {
    int owner = 0;
    for (const Occurrence& o : occurrences(text, ids)) {
        // A text that names both systems belongs to the named one, whatever the order; -1 is the
        // answer only when no occurrence is the named system's.
        if (o.who->mine) return 1;
        owner = -1;
    }
    return owner;
}

// The strings in a value: one for a scalar, one per element for an array, none for null or another
// type. A size of 1 therefore does not prove a scalar; markedKey() checks that separately.
std::vector<std::string> texts(const CIMValue& v) {
    std::vector<std::string> out;
    if (v.isNull() || v.getType() != CIMTYPE_STRING) return out;
    if (!v.isArray()) {
        String s;
        v.get(s);
        out.push_back(s.str());
    } else {
        Array<String> a;
        v.get(a);
        for (const String& s : a) out.push_back(s.str());
    }
    return out;
}

std::vector<CIMObjectPath> references(const CIMInstance& inst) {
    std::vector<CIMObjectPath> out;
    for (Uint32 i = 0; i < inst.getPropertyCount(); ++i) {
        const CIMValue& v = inst.getProperty(i).getValue();
        if (v.getType() != CIMTYPE_REFERENCE || v.isNull()) continue;
        for (Uint32 k = 0; k < v.getArraySize(); ++k) out.push_back(v.getReference(k));
    }
    return out;
}

// ElementName is left out both when deciding ownership and when copying, so a system's name in it
// neither claims an instance nor changes in the copy.
bool isElementName(const CIMProperty& p) { return p.getName() == CIMName("ElementName"); }

// Whose the instance is by its values: its keys first, then the others.
int ownerOf(const Repository& repo, const CIMNamespaceName& ns, const CIMInstance& inst,
            const std::vector<Identity>& ids) {
    const std::vector<CIMName> keys = repo.keyNames(ns, inst.getClassName());
    int byKeys = 0, byOthers = 0;
    for (Uint32 i = 0; i < inst.getPropertyCount(); ++i) {
        const CIMProperty& p = inst.getProperty(i);
        if (isElementName(p)) continue;
        const bool key = std::find(keys.begin(), keys.end(), p.getName()) != keys.end();
        int& owner = key ? byKeys : byOthers;
        for (const std::string& t : texts(p.getValue())) {
            const int o = ownerOf(t, ids);
            // Within each group the named system wins over another system, and another system wins
            // over none.
            if (o == 1 || (o == -1 && owner == 0)) owner = o;
        }
    }
    // Keys outweigh the rest: an instance whose key names another system stays that system's even
    // if some other property mentions the named one.
    return byKeys != 0 ? byKeys : byOthers;
}

struct Scope {
    CIMObjectPath system;
    std::vector<Identity> ids;
    // Borrowed from the repository, not copied.
    std::vector<const CIMInstance*> members;  // repository order
};

// Finds the named system and the names of its sibling systems, sorts the instances by whose names
// their values carry, then spreads membership along associations. An unknown namespace or system
// throws std::invalid_argument.
Scope scopeOf(const Repository& repo, const CIMNamespaceName& ns, const std::string& system, const std::string& twin) {
    if (!repo.hasNamespace(ns)) throw std::invalid_argument("no namespace " + ns.getString().str());
    if (system.empty() || system.size() > kMaxNameLength) throw std::invalid_argument("no system \"" + system + "\"");
    const CIMName computerSystem("CIM_ComputerSystem");
    if (!repo.findClass(ns, computerSystem)) throw std::invalid_argument("no system \"" + system + "\" in " + ns.getString().str());
    const std::vector<const CIMInstance*> systems = repo.instancesOf(ns, computerSystem);
    // Gives an empty string when Name is missing, null or not exactly one string; such a system is
    // not used as another system's identity below.
    auto nameOf = [](const CIMInstance& i) {
        const Uint32 at = i.findProperty(CIMName("Name"));
        const std::vector<std::string> t = at == PEG_NOT_FOUND ? std::vector<std::string>() : texts(i.getProperty(at).getValue());
        return t.size() == 1 ? t[0] : std::string();
    };
    // The system of that Name as written, else the one of that Name in another case.
    const CIMInstance* self = nullptr;
    for (const bool exact : {true, false}) {
        // The first match is replaced only while it is a plain CIM_ComputerSystem, so the first
        // match of a more specific class wins and the plain one is the fallback.
        for (const CIMInstance* s : systems)
            if ((exact ? nameOf(*s) == system : lower(nameOf(*s)) == lower(system)) &&
                (self == nullptr || self->getClassName() == computerSystem))
                self = s;
        if (self != nullptr) break;
    }
    if (self == nullptr) throw std::invalid_argument("no system \"" + system + "\" in " + ns.getString().str());

    Scope scope;
    scope.system = self->getPath();
    addIdentities(scope.ids, nameOf(*self), twin, true);
    // The other systems: the instances of the system's own class.
    for (const CIMInstance* s : systems)
        if (s != self && s->getClassName() == self->getClassName() && !nameOf(*s).empty())
            addIdentities(scope.ids, nameOf(*s), std::string(), false);
    // If "array1" and "ARRAY1" are both systems, a search without case would credit each text to
    // both. Marking both sides exact makes occurrences() compare them as written.
    for (Identity& a : scope.ids)
        for (Identity& b : scope.ids)
            if (&a != &b && a.mine != b.mine && a.text == b.text) {
                a.exact = b.exact = true;
            }
    const bool jobs = repo.findClass(ns, CIMName("CIM_ConcreteJob")) != nullptr;
    const std::vector<const CIMInstance*> all = repo.allInstances(ns);
    // Member names the system and is copied. Other is the starting value and is never changed by
    // the spreading below. Neutral names no system and may still become a Member. Association is
    // decided last, from what it refers to.
    enum Kind { Member, Other, Neutral, Association };
    std::vector<Kind> kind(all.size(), Other);
    std::unordered_map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const CIMInstance& inst = *all[i];
        at.emplace(normalPath(inst.getPath()), i);
        if (repo.isAssociation(ns, inst.getClassName())) {
            kind[i] = Association;
            continue;
        }
        // Jobs stay Other whatever they name, so neither they nor associations that refer to them
        // are copied.
        if (jobs && repo.isA(ns, inst.getClassName(), CIMName("CIM_ConcreteJob"))) continue;
        // An instance naming no system becomes Neutral, except a computer system, which stays
        // Other so that an association cannot pull it in as part of the named system.
        const int owner = ownerOf(repo, ns, inst, scope.ids);
        if (owner == 1) kind[i] = Member;
        else if (owner == 0 && !repo.isA(ns, inst.getClassName(), computerSystem)) kind[i] = Neutral;
    }
    // The positions an association refers to (none for a reference to no instance).
    std::vector<std::vector<std::size_t>> ends(all.size());
    // A dangling association is not copied itself, but the ends it does have still take part in
    // spreading membership below.
    std::vector<bool> dangling(all.size(), false);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (kind[i] != Association) continue;
        for (const CIMObjectPath& r : references(*all[i])) {
            auto it = at.find(normalPath(r));
            if (it == at.end()) dangling[i] = true;
            else ends[i].push_back(it->second);
        }
    }
    // What the members are tied to only through associations, transitively.
    for (bool grown = true; grown;) {
        // Repeats until a pass changes nothing. If a member is tied to X and X to Y, Y may need a
        // second pass, depending on the order of the associations. It ends because kinds only go
        // from Neutral to Member.
        grown = false;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (kind[i] != Association) continue;
            bool tied = false;
            for (std::size_t e : ends[i]) tied = tied || kind[e] == Member;
            if (!tied) continue;
            for (std::size_t e : ends[i])
                if (kind[e] == Neutral) {
                    kind[e] = Member;
                    grown = true;
                }
        }
    }
    // The associations among them (an association may refer to another).
    std::vector<bool> in(all.size(), false);
    for (std::size_t i = 0; i < all.size(); ++i) in[i] = kind[i] == Member;
    for (bool grown = true; grown;) {
        grown = false;
        for (std::size_t i = 0; i < all.size(); ++i) {
            // An association goes in only when everything it refers to is in, so one between two
            // systems stays out, as does one without references. One that refers to another
            // association may have to wait for a later pass.
            if (kind[i] != Association || in[i] || dangling[i] || ends[i].empty()) continue;
            bool every = true;
            for (std::size_t e : ends[i]) every = every && in[e];
            if (every) in[i] = grown = true;
        }
    }
    for (std::size_t i = 0; i < all.size(); ++i)
        if (in[i]) scope.members.push_back(all[i]);
    return scope;
}

// The key that carries the marker of a copy whose keys name no system.
Uint32 markedKey(const Repository& repo, const CIMNamespaceName& ns, const CIMInstance& inst) {
    const std::vector<CIMName> keys = repo.keyNames(ns, inst.getClassName());
    // Gives the property's index if the key holds a single string that can take the marker, else
    // PEG_NOT_FOUND.
    auto stringKey = [&](const CIMName& k) {
        const Uint32 p = inst.findProperty(k);
        return p != PEG_NOT_FOUND && texts(inst.getProperty(p).getValue()).size() == 1 &&
                       !inst.getProperty(p).getValue().isArray()
                   ? p
                   : PEG_NOT_FOUND;
    };
    for (const char* preferred : {"InstanceID", "DeviceID", "Name"})
        for (const CIMName& k : keys)
            if (k == CIMName(preferred) && stringKey(k) != PEG_NOT_FOUND) return stringKey(k);
    for (const CIMName& k : keys) {
        const std::string n = lower(k.getString().str());
        // Skips CreationClassName and keys ending in it, such as SystemCreationClassName (17 is
        // the length of that ending), because a marker there would alter a class name.
        if (n.size() >= 17 && n.compare(n.size() - 17, 17, "creationclassname") == 0) continue;
        if (stringKey(k) != PEG_NOT_FOUND) return stringKey(k);
    }
    return PEG_NOT_FOUND;
}

}  // namespace

// "array1" gives "array19". The added digit also keeps the old name from being found in the new
// one, as occurrences() wants a boundary after it.
std::string defaultTwinName(const std::string& system) { return system + "9"; }

std::vector<CIMObjectPath> instancesOfSystem(const Repository& repo, const CIMNamespaceName& ns,
                                             const std::string& system) {
    std::vector<CIMObjectPath> out;
    // No twin name is needed, since the identities serve only to tell ownership here. The result
    // includes the system's associations.
    for (const CIMInstance* i : scopeOf(repo, ns, system, std::string()).members) out.push_back(i->getPath());
    return out;
}

// Builds all the copies in memory first, fixing names, references and clashing keys, and only then
// hands them to the repository together. Returns pairs of original path and copy path.
std::vector<std::pair<CIMObjectPath, CIMObjectPath>> twinSystem(Repository& repo, const CIMNamespaceName& ns,
                                                                 const std::string& system, const std::string& twin,
                                                                 bool first, const std::string& twinClass) {
    const bool classTwin = !twinClass.empty();
    // The twin may keep the system's name only if it gets another class, since something has to
    // tell the two apart.
    if (twin.empty() || twin.size() > kMaxNameLength || (twin == system && !classTwin))
        throw std::invalid_argument("the twin needs a name of its own, not \"" + twin + "\"");
    // A twin of the same Name under another class keeps every text as it is.
    const bool sameName = twin == system;
    const Scope scope = scopeOf(repo, ns, system, sameName ? std::string() : twin);
    const CIMName systemClass = scope.system.getClassName();
    if (classTwin) {
        CIMName cls;
        try {
            cls = CIMName(String(twinClass));
        } catch (const Exception&) {
            throw std::invalid_argument("bad class name \"" + twinClass + "\"");
        }
        // CIMName compares without case, so the system's class in another spelling is refused as
        // well.
        if (cls == systemClass) throw std::invalid_argument("the twin's class must differ from " + twinClass);
        if (const ClassDecl* known = repo.findClass(ns, cls)) {
            if (!repo.isA(ns, known->name, CIMName("CIM_ComputerSystem")))
                throw std::invalid_argument(twinClass + " is no computer system class");
        } else {
            // Declared beside the system's class, alike but for its name.
            ClassDecl decl = *repo.findClass(ns, systemClass);
            decl.name = cls;
            repo.addClass(ns, decl);
        }
    }
    // Names are compared with their case, so "ARRAY1" may be made beside "array1". For a twin of
    // another class only systems of that class count, because the original may have the same name.
    for (const CIMInstance* s : repo.instancesOf(ns, CIMName("CIM_ComputerSystem"))) {
        const Uint32 at = s->findProperty(CIMName("Name"));
        if (at != PEG_NOT_FOUND && texts(s->getProperty(at).getValue()) == std::vector<std::string>{twin} &&
            (!classTwin || s->getClassName() == CIMName(String(twinClass))))
            throw std::invalid_argument("a system named \"" + twin + "\" exists already");
    }
    // A string value of the copy: the system's name occurrences and, for a
    // twin of another class, the system's class name (a whole value).
    auto copied = [&](const std::string& t) {
        // This covers values such as a CreationClassName key. A text that merely contains the
        // class name goes on to the name replacement.
        if (classTwin && t == systemClass.getString().str()) return twinClass;
        return sameName ? t : replaced(t, scope.ids);
    };
    const std::string marker = sameName ? twinClass : twin;

    // Copies in the originals' order; a copy is made once the copies of
    // what it refers to are known.
    std::unordered_map<std::string, CIMObjectPath> twinOf;
    std::unordered_set<std::string> members;
    for (const CIMInstance* i : scope.members) members.insert(normalPath(i->getPath()));
    std::vector<CIMInstance> copies(scope.members.size());
    std::vector<bool> done(scope.members.size(), false);
    for (std::size_t left = scope.members.size(); left > 0;) {
        const std::size_t before = left;
        for (std::size_t m = 0; m < scope.members.size(); ++m) {
            if (done[m]) continue;
            const CIMInstance& original = *scope.members[m];
            bool ready = true;
            for (const CIMObjectPath& r : references(original)) {
                const std::string n = normalPath(r);
                // Only references to members that have no copy yet hold a copy back. A reference
                // to something outside the system never does, and the copy keeps pointing at the
                // same instance.
                ready = ready && (!members.count(n) || twinOf.count(n));
            }
            if (!ready) continue;
            CIMInstance copy = original;
            if (classTwin && original.getClassName() == systemClass) {
                // The system itself (and any instance of its class): of the twin's class.
                copy = CIMInstance(CIMName(String(twinClass)));
                for (Uint32 p = 0; p < original.getPropertyCount(); ++p) copy.addProperty(original.getProperty(p));
            }
            for (Uint32 p = 0; p < copy.getPropertyCount(); ++p) {
                CIMProperty& prop = copy.getProperty(p);
                const CIMValue& v = prop.getValue();
                // Null values stay null. Past this check a scalar string has exactly one text, so
                // taking element 0 below is valid.
                if (v.isNull() || isElementName(prop)) continue;
                if (v.getType() == CIMTYPE_STRING) {
                    if (!v.isArray()) {
                        prop.setValue(CIMValue(String(copied(texts(v)[0]))));
                    } else {
                        Array<String> a;
                        for (const std::string& t : texts(v)) a.append(String(copied(t)));
                        prop.setValue(CIMValue(a));
                    }
                } else if (v.getType() == CIMTYPE_REFERENCE) {
                    Array<CIMObjectPath> a;
                    for (Uint32 k = 0; k < v.getArraySize(); ++k) {
                        auto it = twinOf.find(normalPath(v.getReference(k)));
                        a.append(it == twinOf.end() ? v.getReference(k) : it->second);
                    }
                    prop.setValue(v.isArray() ? CIMValue(a) : CIMValue(a[0]));
                }
            }
            // Asked for after the properties are changed, as the path depends on the keys.
            CIMObjectPath path = repo.stored(ns, copy).getPath();
            if (normalPath(path) == normalPath(original.getPath())) {
                // The keys name no system, so the copy would land on the original. A marker on one
                // key tells them apart: "Pool1" becomes "Pool1:array2" for twin "array2". With the
                // name kept, the marker is the twin's class.
                const Uint32 k = markedKey(repo, ns, copy);
                if (k == PEG_NOT_FOUND)
                    throw std::invalid_argument("no key of " + original.getPath().toString().str() + " can tell its twin");
                copy.getProperty(k).setValue(CIMValue(String(texts(copy.getProperty(k).getValue())[0] + ":" + marker)));
                path = repo.stored(ns, copy).getPath();
            }
            twinOf.emplace(normalPath(original.getPath()), path);
            // Stored at the original's position, not in the order of making, so that copies and
            // originals stay parallel over several passes.
            copies[m] = std::move(copy);
            done[m] = true;
            --left;
        }
        // A pass that made no copy means the remaining ones wait for each other, and the loop
        // would never end.
        if (left == before) throw std::invalid_argument("the system's associations refer to each other in a circle");
    }
    std::vector<CIMObjectPath> originals;
    // The paths are copied out before the repository is changed, because scope.members only points
    // to instances it gave out.
    for (const CIMInstance* i : scope.members) originals.push_back(i->getPath());
    std::vector<CIMObjectPath> paths;
    try {
        paths = repo.addInstancesFirst(ns, copies, first);
    } catch (const CIMException& e) {
        throw std::invalid_argument("the twin clashes: " + e.getMessage().str());
    }
    std::vector<std::pair<CIMObjectPath, CIMObjectPath>> out;
    // Paired by position, so addInstancesFirst has to return the paths in the order of the copies.
    for (std::size_t m = 0; m < paths.size(); ++m) out.emplace_back(originals[m], paths[m]);
    return out;
}

std::vector<std::pair<CIMObjectPath, CIMObjectPath>> twinSystem(Provider& provider, const CIMNamespaceName& ns,
                                                                 const std::string& system, const std::string& twin,
                                                                 bool first, const std::string& twinClass) {
    // A non-empty answer means the namespace's content comes from elsewhere, so a twin is refused
    // before the repository is touched.
    const std::string shown = provider.shownBy(ns);
    if (!shown.empty())
        throw std::invalid_argument(ns.getString().str() + " shows " + shown +
                                    ": its second array comes from the SAN (a symsim scenario with two arrays), "
                                    "not from a twin");
    return provider.withRepository([&](Repository& repo) {
        repo.own(ns);  // copied before any pointer into it is taken
        auto pairs = twinSystem(repo, ns, system, twin, first, twinClass);
        // Replication state is kept apart from the instances, so it is carried over pair by pair
        // once the copies exist, within the same withRepository call.
        for (const auto& p : pairs) provider.replication().copyState(ns, p.first, p.second);
        return pairs;
    });
}

std::string twinLine(const std::pair<CIMObjectPath, CIMObjectPath>& pair) {
    // Takes the path by value, so dropping host and namespace for display leaves the caller's pair
    // as it was.
    auto bare = [](CIMObjectPath p) {
        p.setHost(String());
        p.setNameSpace(CIMNamespaceName());
        return p.toString().str();
    };
    return bare(pair.first) + " -> " + bare(pair.second);
}

}  // namespace smissim
