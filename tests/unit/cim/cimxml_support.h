// Helpers shared by the CIM-XML tests: the recorded pywbem cases, their
// translation into our request model, and XML comparison as pywbem does it.
#pragma once

#include <cim/Pegasus.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>

namespace cimtest {

using namespace Pegasus;
using nlohmann::json;

// The directory of case files: OM_CIMXML_CASES when set, else the shared
// test data the build names.
inline std::string casesDir() {
    // A variable that is set but empty counts as unset, so the compiled-in CIMXML_CASES_DIR is
    // used then too. The build has to define that macro as a string literal.
    const char* env = std::getenv("OM_CIMXML_CASES");
    return env && *env ? std::string(env) : std::string(CIMXML_CASES_DIR);
}

// The client's own reference cases, in the same form (tests/unit/cim/cases):
// what the client must refuse beyond the shared recordings.
inline std::string ownCasesDir() {
#ifdef CIMXML_OWN_CASES_DIR
    return CIMXML_OWN_CASES_DIR;
#else
    // Without the macro the result is empty, and loadCases skips an empty directory name.
    return std::string();
#endif
}

// One recorded case: the bare name of its file, without the directory, and one element of that
// file's top-level array.
struct Case {
    std::string file;
    json j;
    // A case without a name reads as "?", so it can still be reported. j has to be a JSON object
    // here, because value() throws on other kinds.
    std::string name() const { return j.value("name", std::string("?")); }
};

// Every case of every file of the shared directory, then of the own one.
inline std::vector<Case> loadCases() {
    // Reads two directories in a fixed order and appends their cases to one list. Malformed JSON
    // throws out of here and ends the load, while a directory that is missing or not configured
    // only contributes nothing. A caller that needs the shared data therefore has to check for it
    // separately.
    std::vector<Case> out;
    for (const std::string& dir : {casesDir(), ownCasesDir()}) {
        if (dir.empty()) continue;
        DIR* d = opendir(dir.c_str());
        if (!d) continue;
        std::vector<std::string> files;
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            // The size test comes first so that substr never starts before the beginning. It also
            // leaves out a file called just ".json".
            if (n.size() > 5 && n.substr(n.size() - 5) == ".json") files.push_back(n);
        }
        closedir(d);
        // readdir returns names in no particular order. Sorting keeps the order of cases the same
        // from run to run and machine to machine.
        std::sort(files.begin(), files.end());
        for (const std::string& f : files) {
            std::ifstream in(dir + "/" + f);
            // A file that cannot be opened gives an empty stream, which the parser rejects, so it
            // fails loudly as well.
            json arr = json::parse(in);
            for (const json& c : arr) out.push_back(Case{f, c});
        }
    }
    return out;
}

// The Content-Type a case's response was recorded with; application/xml when
// the recording has none.
inline std::string recordedContentType(const Case& c) {
    // The const operator[] needs the key to exist, so the case must have an http_response. Cases
    // that unsupportedReason lets through do.
    const json& resp = c.j["http_response"];
    if (resp.contains("headers") && resp["headers"].is_object())
        for (auto it = resp["headers"].begin(); it != resp["headers"].end(); ++it) {
            std::string k = it.key();
            // HTTP header names are case-insensitive and recordings may spell them either way, so
            // the name is lowered before comparing. Taking the character as unsigned keeps tolower
            // defined for bytes above 127.
            std::transform(k.begin(), k.end(), k.begin(), [](unsigned char ch) { return std::tolower(ch); });
            if (k == "content-type" && it.value().is_string()) return it.value().get<std::string>();
        }
    return "application/xml; charset=utf-8";
}

// Canonical text of an XML element: attributes sorted (MESSAGE/@ID left
// out), whitespace-only text dropped, and the siblings that CIM treats as
// unordered sorted by NAME.
inline bool unorderedElement(const std::string& n) {
    // Tag names are compared exactly, as XML is case-sensitive. Elements not listed here, such as
    // VALUE inside an array, keep their document order in canon, because there the order carries
    // meaning.
    return n == "IPARAMVALUE" || n == "PARAMVALUE" || n == "PROPERTY" || n == "PROPERTY.ARRAY" ||
           n == "PROPERTY.REFERENCE" || n == "KEYBINDING";
}

// Builds the text recursively, so two documents are equivalent when their strings are equal. For
// example <A b="2" a="1"> <B/></A> becomes <A a="1" b="2"><B></B></A>: the attributes are sorted,
// the blank text is dropped and the empty element is written out. Values are not escaped again, so
// the result serves as a comparison key and not as XML to parse.
inline std::string canon(pugi::xml_node n) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) return std::string("'") + n.value() + "'";
    std::string name = n.name();
    std::vector<std::pair<std::string, std::string>> attrs;
    for (pugi::xml_attribute a : n.attributes()) {
        // The message ID differs from one sender to the next and says nothing about the content,
        // so it must not make two messages unequal.
        if (name == "MESSAGE" && std::string(a.name()) == "ID") continue;
        attrs.emplace_back(a.name(), a.value());
    }
    std::sort(attrs.begin(), attrs.end());
    std::vector<pugi::xml_node> kids;
    for (pugi::xml_node c : n.children()) {
        // Only elements and text are kept; comments and processing instructions fall out here.
        if (c.type() == pugi::node_element) kids.push_back(c);
        else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
            std::string v = c.value();
            // Dropping blank text removes indentation between elements. It also means that a VALUE
            // holding one space compares equal to an empty VALUE.
            if (v.find_first_not_of(" \t\r\n") != std::string::npos) kids.push_back(c);
        }
    }
    // Only the positions held by unordered elements are refilled; the rest stay where they were.
    // With the children LOCALNAMESPACEPATH, IPARAMVALUE b, IPARAMVALUE a, slots is {1, 2} and
    // sortable is {b, a}. Sorting gives {a, b}, which goes back to positions 1 and 2, so
    // LOCALNAMESPACEPATH remains first.
    std::vector<size_t> slots;
    std::vector<pugi::xml_node> sortable;
    for (size_t i = 0; i < kids.size(); ++i) {
        if (kids[i].type() == pugi::node_element && unorderedElement(kids[i].name())) {
            slots.push_back(i);
            sortable.push_back(kids[i]);
        }
    }
    // CIM names ignore case, so the order does too. The sort is stable, so siblings whose names
    // differ only in case keep their document order and the result stays predictable. PROPERTY,
    // PROPERTY.ARRAY and PROPERTY.REFERENCE are sorted together as one group.
    std::stable_sort(sortable.begin(), sortable.end(), [](pugi::xml_node a, pugi::xml_node b) {
        return String::compareNoCase(String(a.attribute("NAME").value()), String(b.attribute("NAME").value())) < 0;
    });
    for (size_t i = 0; i < slots.size(); ++i) kids[slots[i]] = sortable[i];
    std::string r = "<" + name;
    for (auto& a : attrs) r += " " + a.first + "=\"" + a.second + "\"";
    r += ">";
    for (pugi::xml_node c : kids) r += canon(c);
    r += "</" + name + ">";
    return r;
}

// A parse failure is returned as text instead of thrown, so it appears in the output of a failed
// comparison along with the parser's reason.
inline std::string canonText(const std::string& xml) {
    pugi::xml_document doc;
    pugi::xml_parse_result res = doc.load_buffer(xml.data(), xml.size());
    if (!res) return std::string("PARSE ERROR: ") + res.description();
    return canon(doc.document_element());
}

// ------------------------------------------------------------ pywbem objects

inline CIMObjectPath pathFromJson(const json& o);

// The JSON type decides the key type: a string gives STRING, a boolean BOOLEAN, a number or a
// wrapped number with "x" NUMERIC. What remains has to be a path object, which is stored as its
// text form with type REFERENCE. A plain string therefore never reaches pathFromJson and is never
// taken for a class name.
inline CIMKeyBinding keyFromJson(const std::string& name, const json& v) {
    if (v.is_string()) return CIMKeyBinding(name, v.get<std::string>(), CIMKeyBinding::STRING);
    if (v.is_boolean()) return CIMKeyBinding(name, v.get<bool>() ? "TRUE" : "FALSE", CIMKeyBinding::BOOLEAN);
    if (v.is_number()) return CIMKeyBinding(name, v.dump(), CIMKeyBinding::NUMERIC);
    if (v.is_object() && v.contains("x")) return CIMKeyBinding(name, v["x"].dump(), CIMKeyBinding::NUMERIC);
    return CIMKeyBinding(name, pathFromJson(v).toString(), CIMKeyBinding::REFERENCE);
}

// Absent, null and non-string members all give the empty string, so callers cannot tell them
// apart. It also accepts a value that is not an object, since contains() is false there.
inline std::string optString(const json& o, const char* k) {
    return (o.contains(k) && o[k].is_string()) ? o[k].get<std::string>() : std::string();
}

inline CIMObjectPath pathFromJson(const json& o) {
    // A bare string is a class name and becomes a path with no host, namespace or keys.
    if (o.is_string()) return CIMObjectPath(String(), CIMNamespaceName(), CIMName(o.get<std::string>()));
    // json keeps object members sorted by name, so the keys are appended in name order and not in
    // the order of the file. An object must have a classname; keybindings, host and namespace may
    // be absent.
    Array<CIMKeyBinding> keys;
    if (o.contains("keybindings"))
        for (auto it = o["keybindings"].begin(); it != o["keybindings"].end(); ++it) keys.append(keyFromJson(it.key(), it.value()));
    return CIMObjectPath(optString(o, "host"), CIMNamespaceName(optString(o, "namespace")),
                         CIMName(o["classname"].get<std::string>()), keys);
}

// A CIM datetime as pywbem keeps it: an interval ("ddddddddhhmmss.mmmmmm:000")
// with its fields carried over (90 seconds = 1 minute 30), a timestamp as it is.
inline std::string normalDatetime(const std::string& t) {
    // In a 25-character CIM datetime, position 21 holds ':' for an interval and a sign for a
    // timestamp. Timestamps and text of other shapes leave here unchanged.
    if (t.size() != 25 || t[21] != ':' || t[14] != '.') return t;
    // A field that is not all digits, such as one of asterisks, is returned as written. The check
    // also keeps stoull below from throwing.
    for (size_t i = 0; i < 14; ++i)
        if (t[i] < '0' || t[i] > '9') return t;
    unsigned long long days = std::stoull(t.substr(0, 8)), h = std::stoull(t.substr(8, 2)),
                       m = std::stoull(t.substr(10, 2)), sec = std::stoull(t.substr(12, 2));
    // The fields are folded into seconds and split again, which does the carrying.
    // "00000000000090.000000:000" has a total of 90, which splits into 0 days, 0 hours, 1 minute
    // and 30 seconds and gives "00000000000130.000000:000".
    unsigned long long total = ((days * 24 + h) * 60 + m) * 60 + sec;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08llu%02llu%02llu%02llu", total / 86400, total / 3600 % 24, total / 60 % 60,
                  total % 60);
    // The microseconds and the ":000" suffix start at position 14 and are copied over untouched.
    return std::string(buf) + t.substr(14);
}

inline bool isObject(const json& v, const char* type) {
    return v.is_object() && v.contains("pywbem_object") && v["pywbem_object"] == type;
}

// Reads a wrapped number such as {"pywbem_object": "Uint16", "x": 7}: the type name is lowered to
// uint16 and the value is passed on as the text 7. It returns false and leaves out alone when the
// value has another form or the name is not a CIM type, so the caller can try its other readings.
inline bool typedNumber(const json& v, CIMValue& out) {
    if (!v.is_object() || !v.contains("pywbem_object") || !v.contains("x")) return false;
    std::string t = v["pywbem_object"].get<std::string>();
    for (char& c : t) c = static_cast<char>(tolower(c));
    CIMType ty;
    if (!cimTypeFromString(String(t), ty)) return false;
    out = CIMValue::fromText(ty, String(v["x"].dump()));
    return true;
}

// A value from a pywbem JSON value and an optional declared type.
inline CIMValue valueFromJson(const json& v, const std::string& type = std::string()) {
    // The declared type only counts when it is given and known; declared starts as string for the
    // other cases.
    CIMType declared = CIMTYPE_STRING;
    bool hasType = !type.empty() && cimTypeFromString(String(type), declared);
    // A null keeps the declared type, so it becomes a typed null. The false makes it a scalar
    // null.
    if (v.is_null()) return CIMValue(declared, false);
    CIMValue tv;
    // Tried before the declared type is used, so a wrapped number keeps the type it names itself.
    if (typedNumber(v, tv)) return tv;
    if (v.is_array()) {
        Array<String> texts;
        // Elements are gathered as text and converted together at the end. With type uint16, [1,
        // 2] becomes the texts "1" and "2" and then a uint16 array. Without a type the result is
        // an array of strings, unless a boolean element turns it into a boolean array. An empty
        // array without a type is an empty string array.
        CIMType elem = hasType ? declared : CIMTYPE_STRING;
        for (const json& e : v) {
            if (e.is_boolean()) {
                if (!hasType) elem = CIMTYPE_BOOLEAN;
                texts.append(e.get<bool>() ? "TRUE" : "FALSE");
            } else if (e.is_string()) {
                texts.append(e.get<std::string>());
            } else {
                texts.append(e.dump());
            }
        }
        return CIMValue::fromTextArray(elem, texts);
    }
    if (v.is_boolean()) return CIMValue(v.get<bool>());
    if (v.is_string()) return hasType ? CIMValue::fromText(declared, v.get<std::string>()) : CIMValue(String(v.get<std::string>()));
    // A bare number without a declared type is taken as sint64.
    if (v.is_number()) return CIMValue::fromText(hasType ? declared : CIMTYPE_SINT64, String(v.dump()));
    if (v.is_object() && v.value("pywbem_object", "") == "CIMInstanceName") return CIMValue(pathFromJson(v));
    // pywbem carries interval fields over, so the argument as written in the case has to be
    // normalised before it can match.
    if (isObject(v, "CIMDateTime")) return CIMValue::fromText(CIMTYPE_DATETIME, normalDatetime(v["dtarg"].get<std::string>()));
    // An unhandled kind stops the test with its JSON in the message instead of being turned into
    // some default value.
    throw std::runtime_error("unsupported pywbem value " + v.dump());
}

// Each property entry must have a "value", while "type" may be absent. The path is set only when
// it is present and not null, so otherwise the instance keeps its default path.
inline CIMInstance instanceFromJson(const json& o) {
    CIMInstance inst(CIMName(o["classname"].get<std::string>()));
    if (o.contains("properties") && o["properties"].is_object()) {
        for (auto it = o["properties"].begin(); it != o["properties"].end(); ++it) {
            const json& p = it.value();
            std::string type = optString(p, "type");
            inst.addProperty(CIMProperty(CIMName(it.key()), valueFromJson(p["value"], type)));
        }
    }
    if (o.contains("path") && !o["path"].is_null()) inst.setPath(pathFromJson(o["path"]));
    return inst;
}

// The pywbem object types a case may use and the runners understand.
inline bool knownObjectType(const std::string& t) {
    // unsupportedReason skips a case that uses a type outside this list. Adding a name lets such
    // cases through to the translators above, so they have to be able to build it.
    static const char* known[] = {"CIMInstanceName", "CIMClassName", "CIMInstance", "CIMProperty", "CIMParameter", "CIMDateTime",
                                  "Uint8", "Uint16", "Uint32", "Uint64", "Sint8", "Sint16", "Sint32", "Sint64",
                                  "Real32", "Real64"};
    for (const char* k : known)
        if (t == k) return true;
    return false;
}

// Searches depth first and returns the first unlisted type name, or "" when there is none. A
// listed object is still searched, since it may hold an unlisted one in a property or key.
inline std::string unknownObjectType(const json& v) {
    if (v.is_object()) {
        if (v.contains("pywbem_object") && v["pywbem_object"].is_string() &&
            !knownObjectType(v["pywbem_object"].get<std::string>()))
            return v["pywbem_object"].get<std::string>();
        for (auto it = v.begin(); it != v.end(); ++it) {
            std::string t = unknownObjectType(it.value());
            if (!t.empty()) return t;
        }
    } else if (v.is_array()) {
        for (const json& e : v) {
            std::string t = unknownObjectType(e);
            if (!t.empty()) return t;
        }
    }
    return std::string();
}

// The outcome pywbem saw as one of ours: "" (a result or a CIM status),
// "malformed" (the answer is not a CIM-XML answer), "http" (an HTTP error),
// or "?" when there is no counterpart.
inline std::string expectedFailure(const json& pr) {
    // The result steers the caller: "?" makes unsupportedReason leave the case out, while the
    // other values say which kind of failure to expect.
    if (!pr.contains("exception")) return std::string();
    std::string e = pr["exception"].get<std::string>();
    static const char* malformed[] = {"CIMXMLParseError", "XMLParseError", "ParseError", "HeaderParseError",
                                      "CIMVersionError", "DTDVersionError", "ProtocolVersionError",
                                      "VersionError"};
    for (const char* m : malformed)
        if (e == m) return "malformed";
    if (e == "HTTPError" || e == "AuthError") return "http";
    return "?";
}

inline bool clientOperation(const std::string& m) {
    // opFromName throws for names the codec lacks, so a name added here must be known there too.
    static const char* ops[] = {"GetInstance", "EnumerateInstances", "EnumerateInstanceNames", "Associators",
                                "AssociatorNames", "References", "ReferenceNames", "ModifyInstance",
                                "DeleteInstance", "InvokeMethod"};
    for (const char* o : ops)
        if (m == o) return true;
    return false;
}

// Why a case cannot be judged through our API, or "" when it can.
inline std::string unsupportedReason(const Case& c) {
    // The checks run in an order in which the earlier ones make the later ones valid:
    // http_response is known to be an object before its members are read. The first reason found
    // is returned. The translation functions rely on a case having passed here.
    if (c.j.contains("ignore_test") && c.j["ignore_test"].is_boolean() && c.j["ignore_test"].get<bool>())
        return "marked ignore_test";
    if (!c.j.contains("http_request") || c.j["http_request"].is_null()) return "no HTTP exchange (a client-side argument check)";
    if (!c.j.contains("http_response") || !c.j["http_response"].is_object()) return "no recorded response";
    const json& resp = c.j["http_response"];
    if (resp.contains("exception")) return "a transport fault the recording tool injected (" + resp["exception"].dump() + ")";
    if (!resp.contains("data") || !resp["data"].is_string()) return "no recorded response body";
    const json& op = c.j["pywbem_request"]["operation"];
    std::string m = op.value("pywbem_method", std::string());
    if (!clientOperation(m)) return "operation " + m + " is not in the client API";
    std::string t = unknownObjectType(op);
    if (!t.empty()) return "request argument of type " + t;
    const json& pr = c.j["pywbem_response"];
    if (expectedFailure(pr) == "?") return "pywbem exception " + pr["exception"].dump() + " has no counterpart";
    if (pr.contains("result")) {
        t = unknownObjectType(pr["result"]);
        if (!t.empty()) return "result of type " + t;
        // These two operations can also return classes, which the instance model cannot hold, so
        // one result that is not a CIMInstance rules the case out.
        if (m == "Associators" || m == "References")
            for (const json& r : pr["result"])
                if (!isObject(r, "CIMInstance")) return "associated objects that are classes";
    }
    return "";
}

struct Translated {
    CimXml::Request request;
};

inline CimXml::Operation opFromName(const std::string& m) {
    CimXml::Operation op;
    // InvokeMethod is matched before the lookup of operation names; a name the lookup does not
    // find throws.
    if (m == "InvokeMethod") return CimXml::Operation::InvokeMethod;
    if (!CimXml::operationFromName(String(m), op)) throw std::runtime_error("unknown operation " + m);
    return op;
}

// Keeps "not given" apart from an explicit false, which matter differently in a request. A null
// counts as not given.
inline std::optional<bool> optBool(const json& op, const char* k) {
    if (op.contains(k) && op[k].is_boolean()) return op[k].get<bool>();
    return std::nullopt;
}

// The request of a recorded case in our model, with the namespace chosen
// as the recording client did: the operation's, else the target object's,
// else the connection's, else root/cimv2.
inline CimXml::Request requestFromCase(const Case& c) {
    const json& rq = c.j["pywbem_request"];
    const json& op = rq["operation"];
    CimXml::Request r;
    r.op = opFromName(op["pywbem_method"].get<std::string>());
    std::string ns = optString(op, "namespace");
    // Takes the namespace of a target only while none has been found, so the order of the calls
    // below sets the priority and the operation's own namespace always wins.
    auto targetNs = [&](const json& o) {
        if (ns.empty() && o.is_object()) ns = optString(o, "namespace");
    };
    // Both names fill the same field, since an operation addresses its target by one or the other.
    for (const char* k : {"InstanceName", "ObjectName"}) {
        if (op.contains(k)) {
            r.objectName = pathFromJson(op[k]);
            targetNs(op[k]);
        }
    }
    if (op.contains("ClassName")) {
        const json& cn = op["ClassName"];
        // The class may be recorded as a plain string or as an object with a classname and
        // possibly a namespace.
        r.className = CIMName(cn.is_string() ? cn.get<std::string>() : cn["classname"].get<std::string>());
        targetNs(cn);
    }
    if (op.contains("ModifiedInstance")) {
        r.modifiedInstance = instanceFromJson(op["ModifiedInstance"]);
        if (op["ModifiedInstance"].contains("path")) targetNs(op["ModifiedInstance"]["path"]);
    }
    // Reached only when neither the operation nor its targets named a namespace.
    if (ns.empty()) ns = optString(rq, "namespace");
    if (ns.empty()) ns = "root/cimv2";
    r.nameSpace = CIMNamespaceName(ns);
    // The chosen namespace now lives in nameSpace, so it is taken off the paths, which would
    // otherwise state it a second time.
    r.objectName.setNameSpace(CIMNamespaceName());
    r.objectName.setHost(String());
    // The path is edited as a separate object and then set back on the instance.
    CIMObjectPath mp = r.modifiedInstance.getPath();
    mp.setNameSpace(CIMNamespaceName());
    r.modifiedInstance.setPath(mp);

    r.localOnly = optBool(op, "LocalOnly");
    r.deepInheritance = optBool(op, "DeepInheritance");
    r.includeQualifiers = optBool(op, "IncludeQualifiers");
    r.includeClassOrigin = optBool(op, "IncludeClassOrigin");
    // An absent or null list leaves propertyList as it was constructed, while an empty array gives
    // an empty list that is not null. The two ask for different things: no filter, or no
    // properties. A single string becomes a list of one.
    if (op.contains("PropertyList") && !op["PropertyList"].is_null()) {
        Array<CIMName> names;
        if (op["PropertyList"].is_string()) names.append(CIMName(op["PropertyList"].get<std::string>()));
        else
            for (const json& n : op["PropertyList"]) names.append(CIMName(n.get<std::string>()));
        r.propertyList = CIMPropertyList(names);
    }
    r.assocClass = CIMName(optString(op, "AssocClass"));
    r.resultClass = CIMName(optString(op, "ResultClass"));
    r.role = optString(op, "Role");
    r.resultRole = optString(op, "ResultRole");

    if (r.op == CimXml::Operation::InvokeMethod) {
        r.methodName = CIMName(op["MethodName"].get<std::string>());
        auto addParam = [&](const std::string& name, const json& v) {
            // A null recorded without a type gives a parameter marked as untyped, which is not the
            // same as a typed null.
            if (v.is_null()) r.inParameters.append(CIMParamValue(name, CIMValue(), false));
            else r.inParameters.append(CIMParamValue(name, valueFromJson(v)));
        };
        if (op.contains("Params")) {
            // An entry is either a pair of name and value or an object with name, value and
            // perhaps type. In the object form a null with type uint32 becomes a typed null; in
            // the pair form it stays untyped.
            for (const json& p : op["Params"]) {
                if (p.is_array()) {
                    addParam(p[0].get<std::string>(), p[1]);
                } else {
                    std::string type = optString(p, "type");
                    r.inParameters.append(CIMParamValue(p["name"].get<std::string>(), valueFromJson(p["value"], type)));
                }
            }
        }
        // Whatever is left in the operation is a method parameter given by keyword. The five names
        // skipped belong to the call itself. These parameters follow those of Params and come in
        // name order, as json sorts its members.
        for (auto it = op.begin(); it != op.end(); ++it) {
            const std::string& k = it.key();
            if (k == "pywbem_method" || k == "MethodName" || k == "ObjectName" || k == "Params" || k == "namespace") continue;
            addParam(k, it.value());
        }
    }
    return r;
}

}  // namespace cimtest
