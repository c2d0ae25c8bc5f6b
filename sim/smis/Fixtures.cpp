/*
 * Loads JSON fixtures into a provider's repository: namespaces, then classes, then instances. A
 * directory load sorts its files and hands each to the file loader, which passes the text to
 * loadFixtureText(); there the parsed document is applied inside withRepository(). One Loader per
 * namespace turns JSON members into CIM declarations and values, looking up classes and instance
 * ids stored before, so the order of files and entries matters. Errors thrown in the helpers gain
 * context on the way out and end as a runtime_error that names the source.
 */
#include <smissim/Fixtures.h>

#include <smissim/Provider.h>
#include <smissim/Repository.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace smissim {

using namespace Pegasus;
using Json = nlohmann::ordered_json;

namespace {

const std::uintmax_t kMaxFixtureBytes = 64u << 20;

struct TypeSpec {
    CIMType type = CIMTYPE_STRING;
    bool isArray = false;
};

// "uint16[]" becomes the element type uint16 with isArray set. A bare "[]" is too short to be
// stripped and goes to the type lookup whole.
TypeSpec parseType(const std::string& text) {
    TypeSpec t;
    std::string name = text;
    if (name.size() > 2 && name.compare(name.size() - 2, 2, "[]") == 0) {
        t.isArray = true;
        name.resize(name.size() - 2);
    }
    if (!cimTypeFromString(String(name), t.type)) throw std::invalid_argument("unknown CIM type \"" + text + "\"");
    return t;
}

// The result refers into o, so it is valid only while o lives unchanged.
const Json& member(const Json& o, const char* name) {
    if (!o.is_object() || !o.contains(name)) throw std::invalid_argument(std::string("missing \"") + name + "\"");
    return o.at(name);
}

std::string str(const Json& v, const char* what) {
    if (!v.is_string()) throw std::invalid_argument(std::string(what) + " must be a string");
    return v.get<std::string>();
}

bool flag(const Json& o, const char* name, bool dflt) {
    if (!o.contains(name)) return dflt;
    if (!o.at(name).is_boolean()) throw std::invalid_argument(std::string(name) + " must be true or false");
    return o.at(name).get<bool>();
}

// Builds the declarations and instances of one namespace. It holds a reference to the repository,
// which must outlive it, and keeps no other state between calls, so what one entry knows of
// another comes through repo_.
class Loader {
public:
    Loader(Repository& repo, CIMNamespaceName ns) : repo_(repo), ns_(std::move(ns)) {}

    // One element of the given type from JSON.
    CIMValue element(CIMType type, const Json& v) {
        // References have their own JSON forms and skip the text route. Other types become text
        // first, so one parser decides what fits: 42 and "42" reach it alike. Null, arrays and
        // objects are refused.
        if (type == CIMTYPE_REFERENCE) return CIMValue(reference(v));
        std::string text;
        if (v.is_string()) text = v.get<std::string>();
        else if (v.is_boolean()) text = v.get<bool>() ? "TRUE" : "FALSE";
        else if (v.is_number()) text = v.dump();
        else throw std::invalid_argument("a " + std::string(cimTypeToString(type)) + " value is expected, not " + v.dump());
        CIMValue out;
        if (!CIMValue::parseElement(type, String(text), out))
            throw std::invalid_argument("\"" + text + "\" is not a " + cimTypeToString(type));
        return out;
    }

    CIMObjectPath reference(const Json& v) {
        if (v.is_string()) return CIMObjectPath(String(v.get<std::string>()));
        if (v.is_object() && v.contains("ref")) {
            // An id becomes known only once addInstance() has stored its instance, so a ref
            // reaches an earlier instance, not a later one or the one being built.
            std::string id = str(v.at("ref"), "ref");
            const CIMObjectPath* p = repo_.alias(ns_, id);
            if (!p) throw std::invalid_argument("no instance with id \"" + id + "\" (yet)");
            return *p;
        }
        if (v.is_object() && v.contains("path")) return CIMObjectPath(String(str(v.at("path"), "path")));
        throw std::invalid_argument("a reference is a path text, {\"ref\": id} or {\"path\": text}");
    }

    CIMValue typed(TypeSpec t, const Json& v) {
        // Tested first, so a value of any type, array or not, can be null as a whole. A null
        // inside an array is refused by element() or reference().
        if (v.is_null()) return CIMValue(t.type, t.isArray);
        if (!t.isArray) return element(t.type, v);
        if (!v.is_array()) throw std::invalid_argument("an array is expected, not " + v.dump());
        if (t.type == CIMTYPE_REFERENCE) {
            Array<CIMObjectPath> a;
            for (const Json& e : v) a.append(reference(e));
            return CIMValue(a);
        }
        Array<String> texts;
        for (const Json& e : v) texts.append(element(t.type, e).elementText(0));
        CIMValue out;
        if (!CIMValue::parseArray(t.type, texts, out)) throw std::invalid_argument("bad array " + v.dump());
        return out;
    }

    // Picks a type from the JSON alone: 5 is uint32, 4294967296 is uint64, -5 is sint32 and
    // -3000000000 is sint64.
    static TypeSpec infer(const Json& v) {
        if (v.is_boolean()) return {CIMTYPE_BOOLEAN, false};
        // Must come before is_number_integer(), which is also true for unsigned numbers. The
        // parser stores non-negative integers as unsigned, so the signed branch sees negative ones
        // and checks only the lower limit.
        if (v.is_number_unsigned())
            return {v.get<std::uint64_t>() > std::numeric_limits<Uint32>::max() ? CIMTYPE_UINT64 : CIMTYPE_UINT32, false};
        if (v.is_number_integer()) {
            auto n = v.get<std::int64_t>();
            return {n < std::numeric_limits<Sint32>::min() ? CIMTYPE_SINT64 : CIMTYPE_SINT32, false};
        }
        if (v.is_number_float()) return {CIMTYPE_REAL64, false};
        if (v.is_object() && (v.contains("ref") || v.contains("path"))) return {CIMTYPE_REFERENCE, false};
        if (v.is_array()) {
            // The first non-null element sets the type of the whole array: [null, 7] infers
            // uint32, and later elements do not widen it. An empty array counts as strings.
            for (const Json& e : v)
                if (!e.is_null()) return {infer(e).type, true};
            return {CIMTYPE_STRING, true};
        }
        return {CIMTYPE_STRING, false};
    }

    // A value with an optional explicit {"type": ..., "value": ...} wrapper.
    CIMValue value(const Json& v, const PropertyDecl* decl) {
        // An explicit wrapper wins over the declared type, and the two are not compared here.
        // {"type": "uint16"} without a value gives a typed null.
        if (v.is_object() && v.contains("type")) {
            TypeSpec t = parseType(str(v.at("type"), "type"));
            return typed(t, v.contains("value") ? v.at("value") : Json());
        }
        if (decl) return typed({decl->type, decl->isArray}, v);
        if (v.is_null()) throw std::invalid_argument("a null needs a type: {\"type\": ..., \"value\": null}");
        return typed(infer(v), v);
    }

    void qualifiers(const Json& o, std::vector<CIMQualifier>& out) {
        if (!o.is_object()) throw std::invalid_argument("qualifiers must be an object");
        for (auto it = o.begin(); it != o.end(); ++it) out.emplace_back(CIMName(it.key()), value(it.value(), nullptr));
    }

    PropertyDecl property(const std::string& name, const Json& spec) {
        PropertyDecl p;
        p.name = CIMName(name);
        if (spec.is_string()) {
            TypeSpec t = parseType(spec.get<std::string>());
            p.type = t.type;
            p.isArray = t.isArray;
            return p;
        }
        if (!spec.is_object()) throw std::invalid_argument("property " + name + ": a type name or an object");
        TypeSpec t = parseType(str(member(spec, "type"), "type"));
        p.type = t.type;
        p.isArray = t.isArray;
        p.key = flag(spec, "key", false);
        if (spec.contains("class")) p.referenceClass = CIMName(str(spec.at("class"), "class"));
        if (spec.contains("qualifiers")) qualifiers(spec.at("qualifiers"), p.qualifiers);
        return p;
    }

    void addClass(const Json& c) {
        ClassDecl d;
        d.name = CIMName(str(member(c, "name"), "name"));
        // Here d only carries the name and the new methods. The class must already be stored in
        // this namespace, and other members throw instead of being silently ignored.
        if (flag(c, "extend", false)) {
            // More methods for a class an earlier file declared.
            for (auto it = c.begin(); it != c.end(); ++it)
                if (it.key() != "name" && it.key() != "extend" && it.key() != "methods")
                    throw std::invalid_argument("an extending class takes only methods, not \"" + it.key() + "\"");
            if (!repo_.findClass(ns_, d.name)) throw std::invalid_argument("unknown class " + d.name.getString().str());
            if (c.contains("methods")) methods(c.at("methods"), d);
            repo_.addMethods(ns_, d.name, d.methods);
            return;
        }
        if (c.contains("superclass")) d.superClass = CIMName(str(c.at("superclass"), "superclass"));
        d.association = flag(c, "association", false);
        if (c.contains("properties")) {
            const Json& ps = c.at("properties");
            if (!ps.is_object()) throw std::invalid_argument("properties must be an object");
            for (auto it = ps.begin(); it != ps.end(); ++it) d.properties.push_back(property(it.key(), it.value()));
        }
        // Runs after the properties are in d, since a key is looked for there first. Naming a key
        // twice does no harm: the second pass finds it in d, even if the first copied it from the
        // superclass.
        if (c.contains("keys")) {
            const Json& ks = c.at("keys");
            if (!ks.is_array()) throw std::invalid_argument("keys must be a list of property names");
            for (const Json& k : ks) {
                CIMName kn(str(k, "key"));
                auto own = std::find_if(d.properties.begin(), d.properties.end(),
                                        [&](const PropertyDecl& p) { return p.name == kn; });
                if (own != d.properties.end()) {
                    own->key = true;
                    continue;
                }
                // A key on an inherited property: override it here as a key.
                bool found = false;
                // The superclass must be stored before this class, or its properties cannot be
                // searched and the key is reported as not a property. The override is a copy, so
                // the superclass keeps its own declaration.
                if (!d.superClass.isNull() && repo_.findClass(ns_, d.superClass)) {
                    for (const auto& e : repo_.properties(ns_, d.superClass))
                        if (e.decl.name == kn) {
                            PropertyDecl p = e.decl;
                            p.key = true;
                            d.properties.push_back(p);
                            found = true;
                        }
                }
                if (!found) throw std::invalid_argument("key " + kn.getString().str() + " is not a property");
            }
        }
        if (c.contains("methods")) methods(c.at("methods"), d);
        if (c.contains("qualifiers")) qualifiers(c.at("qualifiers"), d.qualifiers);
        repo_.addClass(ns_, std::move(d));
    }

    void methods(const Json& ms, ClassDecl& d) {
        {
            if (!ms.is_object()) throw std::invalid_argument("methods must be an object");
            for (auto it = ms.begin(); it != ms.end(); ++it) {
                MethodDecl m;
                m.name = CIMName(it.key());
                const Json& spec = it.value();
                if (spec.contains("returns")) m.returnType = parseType(str(spec.at("returns"), "returns")).type;
                if (spec.contains("parameters")) {
                    const Json& ps = spec.at("parameters");
                    if (!ps.is_object()) throw std::invalid_argument("parameters must be an object");
                    for (auto p = ps.begin(); p != ps.end(); ++p) {
                        ParameterDecl pd;
                        pd.name = CIMName(p.key());
                        const Json& s = p.value();
                        TypeSpec t = parseType(s.is_string() ? s.get<std::string>() : str(member(s, "type"), "type"));
                        pd.type = t.type;
                        pd.isArray = t.isArray;
                        // A bare type name keeps the ParameterDecl defaults for in and out; the
                        // object form sets both, to input only unless it says otherwise.
                        if (s.is_object()) {
                            pd.in = flag(s, "in", true);
                            pd.out = flag(s, "out", false);
                            if (s.contains("class")) pd.referenceClass = CIMName(str(s.at("class"), "class"));
                        }
                        m.parameters.push_back(pd);
                    }
                }
                d.methods.push_back(m);
            }
        }
    }

    void addInstance(const Json& i) {
        CIMName cls(str(member(i, "class"), "class"));
        if (!repo_.findClass(ns_, cls)) throw std::invalid_argument("unknown class " + cls.getString().str());
        std::vector<EffectiveProperty> decls = repo_.properties(ns_, cls);
        CIMInstance inst(cls);
        if (i.contains("properties")) {
            const Json& ps = i.at("properties");
            if (!ps.is_object()) throw std::invalid_argument("properties must be an object");
            for (auto it = ps.begin(); it != ps.end(); ++it) {
                CIMName pn(it.key());
                // Stays null for a property the class does not declare, and value() then infers
                // the type. The pointer refers into decls, which must not change during the loop.
                const PropertyDecl* decl = nullptr;
                for (const auto& e : decls)
                    if (e.decl.name == pn) decl = &e.decl;
                try {
                    inst.addProperty(CIMProperty(pn, value(it.value(), decl)));
                } catch (const std::exception& e) {
                    // Outer layers add their own prefix, giving for example "fixture a.json:
                    // root/emc: instance #3: property Name: ...".
                    throw std::invalid_argument("property " + it.key() + ": " + e.what());
                }
            }
        }
        if (i.contains("qualifiers")) {
            std::vector<CIMQualifier> qs;
            qualifiers(i.at("qualifiers"), qs);
            for (const auto& q : qs) inst.addQualifier(q);
        }
        CIMObjectPath path = repo_.addInstance(ns_, inst);
        // Set only after the insert succeeded, so an instance that throws leaves no alias behind.
        if (i.contains("id")) repo_.setAlias(ns_, str(i.at("id"), "id"), path);
    }

private:
    Repository& repo_;
    CIMNamespaceName ns_;
};

void loadDocument(Repository& repo, const Json& doc) {
    if (!doc.is_object()) throw std::invalid_argument("a fixture file holds one JSON object");
    // A misspelt "instance" is reported here instead of loading nothing. "comment" is accepted and
    // ignored.
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.key() != "namespaces" && it.key() != "namespace" && it.key() != "classes" &&
            it.key() != "instances" && it.key() != "comment")
            throw std::invalid_argument("unknown member \"" + it.key() + "\"");
    // Both members add up: "namespace": "a" with "namespaces": ["b"] applies the whole document to
    // a and then to b.
    std::vector<std::string> spaces;
    if (doc.contains("namespace")) spaces.push_back(str(doc.at("namespace"), "namespace"));
    if (doc.contains("namespaces")) {
        if (!doc.at("namespaces").is_array()) throw std::invalid_argument("namespaces must be a list");
        for (const Json& n : doc.at("namespaces")) spaces.push_back(str(n, "namespace"));
    }
    if (spaces.empty()) spaces.push_back("root/emc");
    for (const std::string& ns : spaces) {
        repo.addNamespace(CIMNamespaceName(String(ns)));
        Loader l(repo, CIMNamespaceName(String(ns)));
        // Counts finished entries, so a failure in the third leaves n at 2 and the message says
        // #3.
        std::size_t n = 0;
        try {
            if (doc.contains("classes"))
                for (const Json& c : doc.at("classes")) {
                    l.addClass(c);
                    ++n;
                }
        } catch (const std::exception& e) {
            throw std::invalid_argument(ns + ": class #" + std::to_string(n + 1) + ": " + e.what());
        }
        // Instances wait until the classes are done, because addInstance() refuses a class that is
        // not stored.
        n = 0;
        try {
            if (doc.contains("instances"))
                for (const Json& i : doc.at("instances")) {
                    l.addInstance(i);
                    ++n;
                }
        } catch (const std::exception& e) {
            throw std::invalid_argument(ns + ": instance #" + std::to_string(n + 1) + ": " + e.what());
        }
    }
}

}  // namespace

void loadFixtureText(Provider& provider, const std::string& text, const std::string& source) {
    try {
        // Parsed before the repository is entered, so malformed JSON leaves it untouched.
        Json doc = Json::parse(text);
        provider.withRepository([&](Repository& repo) {
            // Each namespace copied now if a checkpoint shares it, before the
            // document's references are looked up.
            for (const std::string& ns : repo.namespaces()) repo.own(Pegasus::CIMNamespaceName(Pegasus::String(ns)));
            loadDocument(repo, doc);
        });
    } catch (const std::exception& e) {
        throw std::runtime_error("fixture " + source + ": " + e.what());
    }
}

void loadFixtureFile(Provider& provider, const std::string& file) {
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    if (ec) throw std::runtime_error("fixture " + file + ": cannot read: " + ec.message());
    // Checked before the read, so an oversized file is not pulled into memory. The limit is 64
    // MiB, and exactly that size passes.
    if (size > kMaxFixtureBytes) throw std::runtime_error("fixture " + file + ": too large");
    std::ifstream f(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // istreambuf_iterator reads the buffer without setting stream flags, so what shows here is a
    // failed open.
    if (!f.good() && !f.eof()) throw std::runtime_error("fixture " + file + ": cannot read");
    loadFixtureText(provider, text, file);
}

void loadFixtureDir(Provider& provider, const std::string& dir) {
    std::vector<std::string> files;
    std::error_code ec;
    // If the directory cannot be opened, the loop runs zero times and ec is reported below.
    // Subdirectories are not entered, and the extension must be exactly ".json".
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ".json") files.push_back(e.path().string());
    if (ec) throw std::runtime_error("fixtures: cannot read the directory " + dir + ": " + ec.message());
    // Directory order is unspecified. Sorting makes loads repeatable and lets file names put
    // classes ahead of the files that use them. The comparison is textual: "10-x.json" comes
    // before "9-x.json".
    std::sort(files.begin(), files.end());
    for (const auto& f : files) loadFixtureFile(provider, f);
}

}  // namespace smissim
