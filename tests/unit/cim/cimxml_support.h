// Helpers shared by the CIM-XML tests: the recorded pywbem cases, their
// translation into our request model, and XML comparison as pywbem does it.
#pragma once

#include <cim/Pegasus.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>

namespace cimtest {

using namespace Pegasus;
using nlohmann::json;

inline std::string casesDir() { return CIMXML_CASES_DIR; }

struct Case {
    std::string file;
    json j;
    std::string name() const { return j.value("name", std::string("?")); }
};

inline std::vector<Case> loadCases() {
    std::vector<Case> out;
    DIR* d = opendir(casesDir().c_str());
    if (!d) return out;
    std::vector<std::string> files;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 5 && n.substr(n.size() - 5) == ".json") files.push_back(n);
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
        std::ifstream in(casesDir() + "/" + f);
        json arr = json::parse(in);
        for (const json& c : arr) out.push_back(Case{f, c});
    }
    return out;
}

// Canonical text of an XML element: attributes sorted (MESSAGE/@ID left
// out), whitespace-only text dropped, and the siblings that CIM treats as
// unordered sorted by NAME.
inline bool unorderedElement(const std::string& n) {
    return n == "IPARAMVALUE" || n == "PARAMVALUE" || n == "PROPERTY" || n == "PROPERTY.ARRAY" ||
           n == "PROPERTY.REFERENCE" || n == "KEYBINDING";
}

inline std::string canon(pugi::xml_node n) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) return std::string("'") + n.value() + "'";
    std::string name = n.name();
    std::vector<std::pair<std::string, std::string>> attrs;
    for (pugi::xml_attribute a : n.attributes()) {
        if (name == "MESSAGE" && std::string(a.name()) == "ID") continue;
        attrs.emplace_back(a.name(), a.value());
    }
    std::sort(attrs.begin(), attrs.end());
    std::vector<pugi::xml_node> kids;
    for (pugi::xml_node c : n.children()) {
        if (c.type() == pugi::node_element) kids.push_back(c);
        else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
            std::string v = c.value();
            if (v.find_first_not_of(" \t\r\n") != std::string::npos) kids.push_back(c);
        }
    }
    std::vector<size_t> slots;
    std::vector<pugi::xml_node> sortable;
    for (size_t i = 0; i < kids.size(); ++i) {
        if (kids[i].type() == pugi::node_element && unorderedElement(kids[i].name())) {
            slots.push_back(i);
            sortable.push_back(kids[i]);
        }
    }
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

inline std::string canonText(const std::string& xml) {
    pugi::xml_document doc;
    pugi::xml_parse_result res = doc.load_buffer(xml.data(), xml.size());
    if (!res) return std::string("PARSE ERROR: ") + res.description();
    return canon(doc.document_element());
}

// ------------------------------------------------------------ pywbem objects

inline CIMObjectPath pathFromJson(const json& o);

inline CIMKeyBinding keyFromJson(const std::string& name, const json& v) {
    if (v.is_string()) return CIMKeyBinding(name, v.get<std::string>(), CIMKeyBinding::STRING);
    if (v.is_boolean()) return CIMKeyBinding(name, v.get<bool>() ? "TRUE" : "FALSE", CIMKeyBinding::BOOLEAN);
    if (v.is_number()) return CIMKeyBinding(name, v.dump(), CIMKeyBinding::NUMERIC);
    if (v.is_object() && v.contains("x")) return CIMKeyBinding(name, v["x"].dump(), CIMKeyBinding::NUMERIC);
    return CIMKeyBinding(name, pathFromJson(v).toString(), CIMKeyBinding::REFERENCE);
}

inline std::string optString(const json& o, const char* k) {
    return (o.contains(k) && o[k].is_string()) ? o[k].get<std::string>() : std::string();
}

inline CIMObjectPath pathFromJson(const json& o) {
    if (o.is_string()) return CIMObjectPath(String(), CIMNamespaceName(), CIMName(o.get<std::string>()));
    Array<CIMKeyBinding> keys;
    if (o.contains("keybindings"))
        for (auto it = o["keybindings"].begin(); it != o["keybindings"].end(); ++it) keys.append(keyFromJson(it.key(), it.value()));
    return CIMObjectPath(optString(o, "host"), CIMNamespaceName(optString(o, "namespace")),
                         CIMName(o["classname"].get<std::string>()), keys);
}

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
    CIMType declared = CIMTYPE_STRING;
    bool hasType = !type.empty() && cimTypeFromString(String(type), declared);
    if (v.is_null()) return CIMValue(declared, false);
    CIMValue tv;
    if (typedNumber(v, tv)) return tv;
    if (v.is_array()) {
        Array<String> texts;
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
    if (v.is_number()) return CIMValue::fromText(hasType ? declared : CIMTYPE_SINT64, String(v.dump()));
    if (v.is_object() && v.value("pywbem_object", "") == "CIMInstanceName") return CIMValue(pathFromJson(v));
    throw std::runtime_error("unsupported pywbem value " + v.dump());
}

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

// Why a case cannot be expressed through our API, or "" when it can.
inline std::string unsupportedReason(const Case& c) {
    if (c.j.contains("ignore_test") && c.j["ignore_test"].get<bool>()) return "marked ignore_test";
    if (!c.j.contains("http_request")) return "no HTTP exchange";
    const json& op = c.j["pywbem_request"]["operation"];
    std::string dump = op.dump();
    if (dump.find("CIMDateTime") != std::string::npos) return "datetime interval normalisation is pywbem's own";
    return "";
}

struct Translated {
    CimXml::Request request;
};

inline CimXml::Operation opFromName(const std::string& m) {
    CimXml::Operation op;
    if (m == "InvokeMethod") return CimXml::Operation::InvokeMethod;
    if (!CimXml::operationFromName(String(m), op)) throw std::runtime_error("unknown operation " + m);
    return op;
}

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
    auto targetNs = [&](const json& o) {
        if (ns.empty() && o.is_object()) ns = optString(o, "namespace");
    };
    for (const char* k : {"InstanceName", "ObjectName"}) {
        if (op.contains(k)) {
            r.objectName = pathFromJson(op[k]);
            targetNs(op[k]);
        }
    }
    if (op.contains("ClassName")) {
        const json& cn = op["ClassName"];
        r.className = CIMName(cn.is_string() ? cn.get<std::string>() : cn["classname"].get<std::string>());
        targetNs(cn);
    }
    if (op.contains("ModifiedInstance")) {
        r.modifiedInstance = instanceFromJson(op["ModifiedInstance"]);
        if (op["ModifiedInstance"].contains("path")) targetNs(op["ModifiedInstance"]["path"]);
    }
    if (ns.empty()) ns = optString(rq, "namespace");
    if (ns.empty()) ns = "root/cimv2";
    r.nameSpace = CIMNamespaceName(ns);
    r.objectName.setNameSpace(CIMNamespaceName());
    r.objectName.setHost(String());
    CIMObjectPath mp = r.modifiedInstance.getPath();
    mp.setNameSpace(CIMNamespaceName());
    r.modifiedInstance.setPath(mp);

    r.localOnly = optBool(op, "LocalOnly");
    r.deepInheritance = optBool(op, "DeepInheritance");
    r.includeQualifiers = optBool(op, "IncludeQualifiers");
    r.includeClassOrigin = optBool(op, "IncludeClassOrigin");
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
            if (v.is_null()) r.inParameters.append(CIMParamValue(name, CIMValue(), false));
            else r.inParameters.append(CIMParamValue(name, valueFromJson(v)));
        };
        if (op.contains("Params")) {
            for (const json& p : op["Params"]) {
                if (p.is_array()) {
                    addParam(p[0].get<std::string>(), p[1]);
                } else {
                    std::string type = optString(p, "type");
                    r.inParameters.append(CIMParamValue(p["name"].get<std::string>(), valueFromJson(p["value"], type)));
                }
            }
        }
        for (auto it = op.begin(); it != op.end(); ++it) {
            const std::string& k = it.key();
            if (k == "pywbem_method" || k == "MethodName" || k == "ObjectName" || k == "Params" || k == "namespace") continue;
            addParam(k, it.value());
        }
    }
    return r;
}

}  // namespace cimtest
