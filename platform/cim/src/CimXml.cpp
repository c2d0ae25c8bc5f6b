#include <cim/CimXml.h>

#include <pugixml.hpp>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

namespace Pegasus {
namespace CimXml {

namespace {

// ====================================================================== names

struct OpName {
    Operation op;
    const char* name;
};
const OpName kOps[] = {
    {Operation::GetInstance, "GetInstance"},
    {Operation::EnumerateInstances, "EnumerateInstances"},
    {Operation::EnumerateInstanceNames, "EnumerateInstanceNames"},
    {Operation::Associators, "Associators"},
    {Operation::AssociatorNames, "AssociatorNames"},
    {Operation::References, "References"},
    {Operation::ReferenceNames, "ReferenceNames"},
    {Operation::ModifyInstance, "ModifyInstance"},
    {Operation::DeleteInstance, "DeleteInstance"},
    {Operation::GetClass, "GetClass"},
};

bool eq(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
bool eqNoCase(const char* a, const char* b) { return String::equalNoCase(String(a), String(b)); }

[[noreturn]] void parseError(const std::string& what) { throw CIMXmlParseException(String(what)); }
[[noreturn]] void badParam(const std::string& what) {
    throw CIMException(CIM_ERR_INVALID_PARAMETER, String("CIM_ERR_INVALID_PARAMETER: " + what));
}

// ====================================================================== encoding

// XML 1.0 cannot carry C0 control characters other than tab, line feed and
// carriage return, not even as character references; such a value is
// refused rather than sent in a form the peer must reject. A NUL would also
// cut the text short.
void checkXmlText(const std::string& v) {
    for (unsigned char c : v) {
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "0x%02X", c);
            throw Exception(String(std::string("CIM-XML cannot carry the control character ") + buf + " in a value"));
        }
    }
}

class Writer {
public:
    static void attr(pugi::xml_node n, const char* name, const std::string& v) {
        checkXmlText(v);
        n.append_attribute(name).set_value(v.c_str());
    }
    static void text(pugi::xml_node n, const std::string& v) {
        checkXmlText(v);
        if (!v.empty()) n.append_child(pugi::node_pcdata).set_value(v.c_str());
    }
};

const char* typeAttr(CIMType t) {
    // Embedded objects travel as strings marked with EmbeddedObject.
    if (t == CIMTYPE_OBJECT || t == CIMTYPE_INSTANCE) return "string";
    return cimTypeToString(t);
}

void embeddedAttr(pugi::xml_node n, CIMType t) {
    if (t == CIMTYPE_OBJECT) Writer::attr(n, "EmbeddedObject", "object");
    if (t == CIMTYPE_INSTANCE) Writer::attr(n, "EmbeddedObject", "instance");
}

// A LOCALNAMESPACEPATH holds at least one NAMESPACE: a message that would
// need one for an empty namespace is refused rather than sent invalid.
void writeLocalNamespace(pugi::xml_node parent, const CIMNamespaceName& ns) {
    pugi::xml_node l = parent.append_child("LOCALNAMESPACEPATH");
    const std::string& s = ns.getString().str();
    size_t b = 0;
    bool any = false;
    while (b <= s.size()) {
        size_t e = s.find('/', b);
        if (e == std::string::npos) e = s.size();
        if (e > b) {
            Writer::attr(l.append_child("NAMESPACE"), "NAME", s.substr(b, e - b));
            any = true;
        }
        b = e + 1;
    }
    if (!any) throw Exception("CIM-XML message without a namespace: the CIM namespace is empty");
}

void writeNamespacePath(pugi::xml_node parent, const String& host, const CIMNamespaceName& ns) {
    pugi::xml_node n = parent.append_child("NAMESPACEPATH");
    Writer::text(n.append_child("HOST"), host.str());
    writeLocalNamespace(n, ns);
}

void writeReferenceBody(pugi::xml_node parent, const CIMObjectPath& path, unsigned depth);

std::string numericKeyType(const std::string& v) {
    if (v.find_first_of(".eE") != std::string::npos && v.find("0x") == std::string::npos &&
        v.find("0X") == std::string::npos)
        return "real64";
    return (!v.empty() && v[0] == '-') ? "sint64" : "uint64";
}

void writeInstanceName(pugi::xml_node parent, const CIMObjectPath& path, unsigned depth) {
    pugi::xml_node in = parent.append_child("INSTANCENAME");
    Writer::attr(in, "CLASSNAME", path.getClassName().getString().str());
    const Array<CIMKeyBinding>& keys = path.getKeyBindings();
    for (Uint32 i = 0; i < keys.size(); ++i) {
        const CIMKeyBinding& k = keys[i];
        pugi::xml_node kb = in.append_child("KEYBINDING");
        Writer::attr(kb, "NAME", k.getName().getString().str());
        if (k.getType() == CIMKeyBinding::REFERENCE && depth < kMaxPathDepth) {
            CIMObjectPath ref;
            bool ok = true;
            try {
                ref = CIMObjectPath(k.getValue());
            } catch (const Exception&) {
                ok = false;
            }
            if (ok) {
                writeReferenceBody(kb.append_child("VALUE.REFERENCE"), ref, depth + 1);
                continue;
            }
        }
        pugi::xml_node kv = kb.append_child("KEYVALUE");
        switch (k.getType()) {
        case CIMKeyBinding::BOOLEAN:
            Writer::attr(kv, "VALUETYPE", "boolean");
            Writer::attr(kv, "TYPE", "boolean");
            Writer::text(kv, String::equalNoCase(k.getValue(), "true") ? "TRUE" : "FALSE");
            break;
        case CIMKeyBinding::NUMERIC:
            Writer::attr(kv, "VALUETYPE", "numeric");
            Writer::attr(kv, "TYPE", numericKeyType(k.getValue().str()));
            Writer::text(kv, k.getValue().str());
            break;
        default:
            Writer::attr(kv, "VALUETYPE", "string");
            Writer::attr(kv, "TYPE", "string");
            Writer::text(kv, k.getValue().str());
            break;
        }
    }
}

void writeClassName(pugi::xml_node parent, const CIMName& name) {
    Writer::attr(parent.append_child("CLASSNAME"), "NAME", name.getString().str());
}

// The most complete path form the path's host and namespace allow.
void writeReferenceBody(pugi::xml_node parent, const CIMObjectPath& path, unsigned depth) {
    bool hasNs = !path.getNameSpace().isNull();
    bool hasHost = hasNs && !path.getHost().empty();
    bool isClass = path.getKeyBindings().size() == 0 && !path.getClassName().isNull();
    if (isClass) {
        if (hasHost) {
            pugi::xml_node cp = parent.append_child("CLASSPATH");
            writeNamespacePath(cp, path.getHost(), path.getNameSpace());
            writeClassName(cp, path.getClassName());
        } else if (hasNs) {
            pugi::xml_node cp = parent.append_child("LOCALCLASSPATH");
            writeLocalNamespace(cp, path.getNameSpace());
            writeClassName(cp, path.getClassName());
        } else {
            writeClassName(parent, path.getClassName());
        }
        return;
    }
    if (hasHost) {
        pugi::xml_node ip = parent.append_child("INSTANCEPATH");
        writeNamespacePath(ip, path.getHost(), path.getNameSpace());
        writeInstanceName(ip, path, depth);
    } else if (hasNs) {
        pugi::xml_node ip = parent.append_child("LOCALINSTANCEPATH");
        writeLocalNamespace(ip, path.getNameSpace());
        writeInstanceName(ip, path, depth);
    } else {
        writeInstanceName(parent, path, depth);
    }
}

void writeValueBody(pugi::xml_node parent, const CIMValue& v) {
    if (v.isNull()) return;
    if (v.getType() == CIMTYPE_REFERENCE) {
        if (v.isArray()) {
            pugi::xml_node ra = parent.append_child("VALUE.REFARRAY");
            for (Uint32 i = 0; i < v.getArraySize(); ++i)
                writeReferenceBody(ra.append_child("VALUE.REFERENCE"), v.getReference(i), 0);
        } else {
            writeReferenceBody(parent.append_child("VALUE.REFERENCE"), v.getReference(0), 0);
        }
        return;
    }
    if (v.isArray()) {
        pugi::xml_node va = parent.append_child("VALUE.ARRAY");
        for (Uint32 i = 0; i < v.getArraySize(); ++i) Writer::text(va.append_child("VALUE"), v.elementText(i).str());
    } else {
        Writer::text(parent.append_child("VALUE"), v.elementText(0).str());
    }
}

void writeQualifier(pugi::xml_node parent, const CIMQualifier& q) {
    pugi::xml_node n = parent.append_child("QUALIFIER");
    Writer::attr(n, "NAME", q.getName().getString().str());
    Writer::attr(n, "TYPE", typeAttr(q.getType()));
    if (q.getPropagated()) Writer::attr(n, "PROPAGATED", "true");
    const CIMFlavor& f = q.getFlavor();
    if (!f.hasFlavor(CIMFlavor::OVERRIDABLE)) Writer::attr(n, "OVERRIDABLE", "false");
    if (!f.hasFlavor(CIMFlavor::TOSUBCLASS)) Writer::attr(n, "TOSUBCLASS", "false");
    if (f.hasFlavor(CIMFlavor::TOINSTANCE)) Writer::attr(n, "TOINSTANCE", "true");
    if (f.hasFlavor(CIMFlavor::TRANSLATABLE)) Writer::attr(n, "TRANSLATABLE", "true");
    if (q.getType() != CIMTYPE_REFERENCE) writeValueBody(n, q.getValue());
}

void writeProperty(pugi::xml_node parent, const CIMProperty& p) {
    const CIMValue& v = p.getValue();
    pugi::xml_node n;
    if (v.getType() == CIMTYPE_REFERENCE) {
        n = parent.append_child("PROPERTY.REFERENCE");
        Writer::attr(n, "NAME", p.getName().getString().str());
        if (!p.getReferenceClassName().isNull())
            Writer::attr(n, "REFERENCECLASS", p.getReferenceClassName().getString().str());
    } else if (v.isArray()) {
        n = parent.append_child("PROPERTY.ARRAY");
        Writer::attr(n, "NAME", p.getName().getString().str());
        Writer::attr(n, "TYPE", typeAttr(v.getType()));
        if (p.getArraySize()) Writer::attr(n, "ARRAYSIZE", std::to_string(p.getArraySize()));
    } else {
        n = parent.append_child("PROPERTY");
        Writer::attr(n, "NAME", p.getName().getString().str());
        Writer::attr(n, "TYPE", typeAttr(v.getType()));
    }
    if (!p.getClassOrigin().isNull()) Writer::attr(n, "CLASSORIGIN", p.getClassOrigin().getString().str());
    if (p.getPropagated()) Writer::attr(n, "PROPAGATED", "true");
    if (v.getType() != CIMTYPE_REFERENCE) embeddedAttr(n, v.getType());
    for (Uint32 i = 0; i < p.getQualifierCount(); ++i) writeQualifier(n, p.getQualifier(i));
    if (v.getType() == CIMTYPE_REFERENCE) {
        // A property holds a single reference; an array of them has no
        // property form and goes out as null.
        if (!v.isNull() && !v.isArray()) writeReferenceBody(n.append_child("VALUE.REFERENCE"), v.getReference(0), 0);
    } else {
        writeValueBody(n, v);
    }
}

void writeInstance(pugi::xml_node parent, const CIMInstance& inst) {
    pugi::xml_node n = parent.append_child("INSTANCE");
    Writer::attr(n, "CLASSNAME", inst.getClassName().getString().str());
    for (Uint32 i = 0; i < inst.getQualifierCount(); ++i) writeQualifier(n, inst.getQualifier(i));
    for (Uint32 i = 0; i < inst.getPropertyCount(); ++i) writeProperty(n, inst.getProperty(i));
}

void writeParameter(pugi::xml_node parent, const CIMParameter& p) {
    pugi::xml_node n;
    const bool ref = p.getType() == CIMTYPE_REFERENCE;
    if (ref) n = parent.append_child(p.isArray() ? "PARAMETER.REFARRAY" : "PARAMETER.REFERENCE");
    else n = parent.append_child(p.isArray() ? "PARAMETER.ARRAY" : "PARAMETER");
    Writer::attr(n, "NAME", p.getName().getString().str());
    if (ref) {
        if (!p.getReferenceClassName().isNull())
            Writer::attr(n, "REFERENCECLASS", p.getReferenceClassName().getString().str());
    } else {
        Writer::attr(n, "TYPE", typeAttr(p.getType()));
    }
    if (p.isArray() && p.getArraySize()) Writer::attr(n, "ARRAYSIZE", std::to_string(p.getArraySize()));
    for (Uint32 i = 0; i < p.getQualifierCount(); ++i) writeQualifier(n, p.getQualifier(i));
}

void writeClass(pugi::xml_node parent, const CIMClass& c) {
    pugi::xml_node n = parent.append_child("CLASS");
    Writer::attr(n, "NAME", c.getClassName().getString().str());
    if (!c.getSuperClassName().isNull()) Writer::attr(n, "SUPERCLASS", c.getSuperClassName().getString().str());
    for (Uint32 i = 0; i < c.getQualifierCount(); ++i) writeQualifier(n, c.getQualifier(i));
    for (Uint32 i = 0; i < c.getPropertyCount(); ++i) writeProperty(n, c.getProperty(i));
    for (Uint32 i = 0; i < c.getMethodCount(); ++i) {
        const CIMMethod& m = c.getMethod(i);
        pugi::xml_node mn = n.append_child("METHOD");
        Writer::attr(mn, "NAME", m.getName().getString().str());
        Writer::attr(mn, "TYPE", typeAttr(m.getType()));
        for (Uint32 q = 0; q < m.getQualifierCount(); ++q) writeQualifier(mn, m.getQualifier(q));
        for (Uint32 p = 0; p < m.getParameterCount(); ++p) writeParameter(mn, m.getParameter(p));
    }
}

void writeParamValue(pugi::xml_node parent, const CIMParamValue& pv, const char* element = "PARAMVALUE") {
    pugi::xml_node n = parent.append_child(element);
    Writer::attr(n, "NAME", pv.getParameterName().str());
    const CIMValue& v = pv.getValue();
    if (pv.isTyped()) {
        Writer::attr(n, "PARAMTYPE", typeAttr(v.getType()));
        embeddedAttr(n, v.getType());
    }
    writeValueBody(n, v);
}

// The writer escapes carriage returns in attributes but not in text, where a
// reader would fold them into line feeds; markup itself never holds one, so
// every raw CR left in the output is text and becomes a character reference.
std::string saveDocument(const pugi::xml_document& doc) {
    std::ostringstream os;
    doc.save(os, "", pugi::format_raw | pugi::format_no_empty_element_tags, pugi::encoding_utf8);
    std::string raw = os.str();
    if (raw.find('\r') == std::string::npos) return raw;
    std::string out;
    out.reserve(raw.size() + 16);
    for (char c : raw) {
        if (c == '\r') out += "&#13;";
        else out += c;
    }
    return out;
}

pugi::xml_node startMessage(pugi::xml_document& doc, const String& id, const char* kind) {
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    pugi::xml_node cim = doc.append_child("CIM");
    cim.append_attribute("CIMVERSION") = "2.0";
    cim.append_attribute("DTDVERSION") = "2.0";
    pugi::xml_node msg = cim.append_child("MESSAGE");
    Writer::attr(msg, "ID", id.empty() ? std::string("1001") : id.str());
    msg.append_attribute("PROTOCOLVERSION") = "1.0";
    return msg.append_child(kind);
}

pugi::xml_node iparam(pugi::xml_node call, const char* name) {
    pugi::xml_node p = call.append_child("IPARAMVALUE");
    p.append_attribute("NAME") = name;
    return p;
}

void boolParam(pugi::xml_node call, const char* name, const std::optional<bool>& v) {
    if (v) Writer::text(iparam(call, name).append_child("VALUE"), *v ? "TRUE" : "FALSE");
}

void propertyListParam(pugi::xml_node call, const CIMPropertyList& pl) {
    if (pl.isNull()) return;
    pugi::xml_node va = iparam(call, "PropertyList").append_child("VALUE.ARRAY");
    for (Uint32 i = 0; i < pl.size(); ++i) Writer::text(va.append_child("VALUE"), pl[i].getString().str());
}

void classParam(pugi::xml_node call, const char* name, const CIMName& c) {
    if (!c.isNull()) writeClassName(iparam(call, name), c);
}

void stringParam(pugi::xml_node call, const char* name, const String& s) {
    if (!s.empty()) Writer::text(iparam(call, name).append_child("VALUE"), s.str());
}

void objectNameParam(pugi::xml_node call, const CIMObjectPath& p) {
    pugi::xml_node n = iparam(call, "ObjectName");
    if (p.getKeyBindings().size() == 0) writeClassName(n, p.getClassName());
    else writeInstanceName(n, p, 0);
}

// ====================================================================== decoding helpers

std::vector<pugi::xml_node> elements(pugi::xml_node n) {
    std::vector<pugi::xml_node> r;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) r.push_back(c);
    return r;
}

pugi::xml_node onlyChild(pugi::xml_node n, const char* expected) {
    std::vector<pugi::xml_node> k = elements(n);
    if (k.size() != 1) parseError(std::string("element ") + n.name() + " must hold exactly one " + expected);
    if (!eq(k[0].name(), expected))
        parseError(std::string("expected ") + expected + " in " + n.name() + ", found " + k[0].name());
    return k[0];
}

std::string textOf(pugi::xml_node n) {
    std::string r;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) r += c.value();
        else if (c.type() == pugi::node_element) parseError(std::string("element ") + n.name() + " must hold text only");
    }
    return r;
}

std::string requiredAttr(pugi::xml_node n, const char* name) {
    pugi::xml_attribute a = n.attribute(name);
    if (!a) parseError(std::string("element ") + n.name() + " lacks attribute " + name);
    return a.value();
}

CIMName nameAttr(pugi::xml_node n, const char* attrName = "NAME") {
    std::string v = requiredAttr(n, attrName);
    if (!CIMName::legal(String(v)))
        parseError(std::string("attribute ") + attrName + " of " + n.name() + " is not a CIM name: " + v.substr(0, 64));
    return CIMName(String(v));
}

bool boolAttr(pugi::xml_node n, const char* name, bool dflt) {
    pugi::xml_attribute a = n.attribute(name);
    if (!a) return dflt;
    if (eqNoCase(a.value(), "true")) return true;
    if (eqNoCase(a.value(), "false")) return false;
    parseError(std::string("attribute ") + name + " of " + n.name() + " is not true/false");
}

CIMType typeAttrOf(pugi::xml_node n, const char* attrName, bool required, CIMType dflt) {
    pugi::xml_attribute a = n.attribute(attrName);
    CIMType t = dflt;
    if (!a) {
        if (required) parseError(std::string("element ") + n.name() + " lacks attribute " + attrName);
    } else if (!cimTypeFromString(String(a.value()), t)) {
        parseError(std::string("unknown CIM type '") + std::string(a.value()).substr(0, 32) + "' in " + n.name());
    }
    pugi::xml_attribute eo = n.attribute("EmbeddedObject");
    if (!eo) eo = n.attribute("EMBEDDEDOBJECT");
    if (eo) {
        if (eqNoCase(eo.value(), "instance")) t = CIMTYPE_INSTANCE;
        else if (eqNoCase(eo.value(), "object")) t = CIMTYPE_OBJECT;
        else parseError(std::string("bad EmbeddedObject value in ") + n.name());
    }
    return t;
}

CIMNamespaceName readLocalNamespace(pugi::xml_node n) {
    std::string ns;
    std::vector<pugi::xml_node> parts = elements(n);
    if (parts.empty()) parseError("LOCALNAMESPACEPATH without NAMESPACE");
    for (pugi::xml_node p : parts) {
        if (!eq(p.name(), "NAMESPACE")) parseError(std::string("unexpected ") + p.name() + " in LOCALNAMESPACEPATH");
        std::string part = requiredAttr(p, "NAME");
        if (part.empty()) parseError("empty NAMESPACE name");
        if (!ns.empty()) ns += '/';
        ns += part;
    }
    return CIMNamespaceName(String(ns));
}

void readNamespacePath(pugi::xml_node n, String& host, CIMNamespaceName& ns) {
    std::vector<pugi::xml_node> k = elements(n);
    if (k.size() != 2 || !eq(k[0].name(), "HOST") || !eq(k[1].name(), "LOCALNAMESPACEPATH"))
        parseError("NAMESPACEPATH must hold HOST and LOCALNAMESPACEPATH");
    host = String(textOf(k[0]));
    ns = readLocalNamespace(k[1]);
}

CIMObjectPath readReferenceBody(pugi::xml_node n, unsigned depth);

CIMObjectPath readInstanceName(pugi::xml_node n, unsigned depth) {
    if (!eq(n.name(), "INSTANCENAME")) parseError(std::string("expected INSTANCENAME, found ") + n.name());
    std::string cls = requiredAttr(n, "CLASSNAME");
    if (!cls.empty() && !CIMName::legal(String(cls))) parseError("INSTANCENAME CLASSNAME is not a CIM name");
    Array<CIMKeyBinding> keys;
    for (pugi::xml_node kb : elements(n)) {
        if (!eq(kb.name(), "KEYBINDING")) parseError(std::string("unsupported ") + kb.name() + " in INSTANCENAME");
        CIMName name = nameAttr(kb);
        for (const CIMKeyBinding& k : keys)
            if (k.getName() == name) parseError("duplicate KEYBINDING " + name.getString().str());
        std::vector<pugi::xml_node> v = elements(kb);
        if (v.size() != 1) parseError("KEYBINDING must hold one KEYVALUE or VALUE.REFERENCE");
        if (eq(v[0].name(), "KEYVALUE")) {
            std::string text = textOf(v[0]);
            pugi::xml_attribute vt = v[0].attribute("VALUETYPE");
            std::string valueType = vt ? vt.value() : "string";
            if (valueType == "string") {
                keys.append(CIMKeyBinding(name, String(text), CIMKeyBinding::STRING));
            } else if (valueType == "boolean") {
                CIMValue b;
                if (!CIMValue::parseElement(CIMTYPE_BOOLEAN, String(text), b)) parseError("bad boolean KEYVALUE");
                keys.append(CIMKeyBinding(name, b.toString(), CIMKeyBinding::BOOLEAN));
            } else if (valueType == "numeric") {
                CIMValue x;
                std::string t = text;
                size_t bpos = t.find_first_not_of(" \t\r\n");
                size_t epos = t.find_last_not_of(" \t\r\n");
                t = bpos == std::string::npos ? std::string() : t.substr(bpos, epos - bpos + 1);
                if (!CIMValue::parseElement(CIMTYPE_SINT64, String(t), x) &&
                    !CIMValue::parseElement(CIMTYPE_UINT64, String(t), x) &&
                    !CIMValue::parseElement(CIMTYPE_REAL64, String(t), x))
                    parseError("bad numeric KEYVALUE");
                keys.append(CIMKeyBinding(name, String(t), CIMKeyBinding::NUMERIC));
            } else {
                parseError("bad KEYVALUE VALUETYPE");
            }
        } else if (eq(v[0].name(), "VALUE.REFERENCE")) {
            if (depth >= kMaxPathDepth) parseError("references nested too deeply");
            CIMObjectPath ref = readReferenceBody(v[0], depth + 1);
            CIMKeyBinding k;
            k.setName(name);
            k.setType(CIMKeyBinding::REFERENCE);
            k.setValue(ref.toString());
            keys.append(k);
        } else {
            parseError(std::string("unexpected ") + v[0].name() + " in KEYBINDING");
        }
    }
    CIMObjectPath p;
    p.setClassName(CIMName(String(cls)));
    p.setKeyBindings(keys);
    return p;
}

CIMName readClassName(pugi::xml_node n) {
    if (!eq(n.name(), "CLASSNAME")) parseError(std::string("expected CLASSNAME, found ") + n.name());
    if (!elements(n).empty()) parseError("CLASSNAME must be empty");
    return nameAttr(n);
}

CIMObjectPath readInstancePath(pugi::xml_node n, unsigned depth) {
    std::vector<pugi::xml_node> k = elements(n);
    if (k.size() != 2 || !eq(k[0].name(), "NAMESPACEPATH"))
        parseError("INSTANCEPATH must hold NAMESPACEPATH and INSTANCENAME");
    String host;
    CIMNamespaceName ns;
    readNamespacePath(k[0], host, ns);
    CIMObjectPath p = readInstanceName(k[1], depth);
    p.setHost(host);
    p.setNameSpace(ns);
    return p;
}

CIMObjectPath readLocalInstancePath(pugi::xml_node n, unsigned depth) {
    std::vector<pugi::xml_node> k = elements(n);
    if (k.size() != 2 || !eq(k[0].name(), "LOCALNAMESPACEPATH"))
        parseError("LOCALINSTANCEPATH must hold LOCALNAMESPACEPATH and INSTANCENAME");
    CIMObjectPath p = readInstanceName(k[1], depth);
    p.setNameSpace(readLocalNamespace(k[0]));
    return p;
}

CIMObjectPath readClassPath(pugi::xml_node n) {
    std::vector<pugi::xml_node> k = elements(n);
    if (k.size() != 2 || !eq(k[0].name(), "NAMESPACEPATH")) parseError("CLASSPATH must hold NAMESPACEPATH and CLASSNAME");
    String host;
    CIMNamespaceName ns;
    readNamespacePath(k[0], host, ns);
    return CIMObjectPath(host, ns, readClassName(k[1]));
}

CIMObjectPath readLocalClassPath(pugi::xml_node n) {
    std::vector<pugi::xml_node> k = elements(n);
    if (k.size() != 2 || !eq(k[0].name(), "LOCALNAMESPACEPATH"))
        parseError("LOCALCLASSPATH must hold LOCALNAMESPACEPATH and CLASSNAME");
    return CIMObjectPath(String(), readLocalNamespace(k[0]), readClassName(k[1]));
}

CIMObjectPath readAnyPath(pugi::xml_node c, unsigned depth) {
    const char* nm = c.name();
    if (eq(nm, "INSTANCENAME")) return readInstanceName(c, depth);
    if (eq(nm, "INSTANCEPATH")) return readInstancePath(c, depth);
    if (eq(nm, "LOCALINSTANCEPATH")) return readLocalInstancePath(c, depth);
    if (eq(nm, "CLASSNAME")) return CIMObjectPath(String(), CIMNamespaceName(), readClassName(c));
    if (eq(nm, "CLASSPATH")) return readClassPath(c);
    if (eq(nm, "LOCALCLASSPATH")) return readLocalClassPath(c);
    parseError(std::string("unexpected ") + nm + " where a path was expected");
}

CIMObjectPath readReferenceBody(pugi::xml_node n, unsigned depth) {
    std::vector<pugi::xml_node> k = elements(n);
    if (k.size() != 1) parseError("VALUE.REFERENCE must hold exactly one path");
    return readAnyPath(k[0], depth);
}

std::string nullElementText(CIMType t) {
    switch (t) {
    case CIMTYPE_BOOLEAN: return "FALSE";
    case CIMTYPE_STRING:
    case CIMTYPE_CHAR16:
    case CIMTYPE_DATETIME:
    case CIMTYPE_OBJECT:
    case CIMTYPE_INSTANCE: return std::string();
    default: return "0";
    }
}

CIMValue readScalar(pugi::xml_node valueNode, CIMType t) {
    CIMValue v;
    if (!CIMValue::parseElement(t, String(textOf(valueNode)), v))
        parseError(std::string("VALUE is not a valid ") + cimTypeToString(t));
    return v;
}

// VALUE.NULL elements have no place in our arrays; they read as the type's
// zero value so that element positions are kept.
CIMValue readArray(pugi::xml_node arrayNode, CIMType t) {
    Array<String> texts;
    for (pugi::xml_node e : elements(arrayNode)) {
        if (eq(e.name(), "VALUE")) texts.append(String(textOf(e)));
        else if (eq(e.name(), "VALUE.NULL")) texts.append(String(nullElementText(t)));
        else parseError(std::string("unexpected ") + e.name() + " in VALUE.ARRAY");
    }
    CIMValue v;
    if (!CIMValue::parseArray(t, texts, v)) parseError(std::string("VALUE.ARRAY holds an invalid ") + cimTypeToString(t));
    return v;
}

CIMValue readRefArray(pugi::xml_node arrayNode) {
    Array<CIMObjectPath> refs;
    for (pugi::xml_node e : elements(arrayNode)) {
        if (eq(e.name(), "VALUE.REFERENCE")) refs.append(readReferenceBody(e, 0));
        else if (eq(e.name(), "VALUE.NULL")) refs.append(CIMObjectPath());
        else parseError(std::string("unexpected ") + e.name() + " in VALUE.REFARRAY");
    }
    return CIMValue(refs);
}

CIMQualifier readQualifier(pugi::xml_node n) {
    CIMName name = nameAttr(n);
    CIMType t = typeAttrOf(n, "TYPE", true, CIMTYPE_STRING);
    Uint32 bits = 0;
    if (boolAttr(n, "OVERRIDABLE", true)) bits |= CIMFlavor::OVERRIDABLE;
    else bits |= CIMFlavor::DISABLEOVERRIDE;
    if (boolAttr(n, "TOSUBCLASS", true)) bits |= CIMFlavor::TOSUBCLASS;
    else bits |= CIMFlavor::RESTRICTED;
    if (boolAttr(n, "TOINSTANCE", false)) bits |= CIMFlavor::TOINSTANCE;
    if (boolAttr(n, "TRANSLATABLE", false)) bits |= CIMFlavor::TRANSLATABLE;
    bool propagated = boolAttr(n, "PROPAGATED", false);
    std::vector<pugi::xml_node> k = elements(n);
    CIMValue v(t, false);
    if (k.size() > 1) parseError("QUALIFIER holds more than one value");
    if (k.size() == 1) {
        if (eq(k[0].name(), "VALUE")) v = readScalar(k[0], t);
        else if (eq(k[0].name(), "VALUE.ARRAY")) v = readArray(k[0], t);
        else parseError(std::string("unexpected ") + k[0].name() + " in QUALIFIER");
    }
    // DISABLEOVERRIDE/RESTRICTED only mark the absence of the default flavors.
    CIMFlavor f(bits & ~(CIMFlavor::DISABLEOVERRIDE | CIMFlavor::RESTRICTED));
    return CIMQualifier(name, v, f, propagated);
}

CIMProperty readProperty(pugi::xml_node n) {
    const char* kind = n.name();
    CIMName name = nameAttr(n);
    CIMName classOrigin;
    if (n.attribute("CLASSORIGIN")) classOrigin = nameAttr(n, "CLASSORIGIN");
    bool propagated = boolAttr(n, "PROPAGATED", false);
    std::vector<pugi::xml_node> k = elements(n);
    Array<CIMQualifier> quals;
    size_t i = 0;
    for (; i < k.size() && eq(k[i].name(), "QUALIFIER"); ++i) quals.append(readQualifier(k[i]));
    if (k.size() - i > 1) parseError(std::string(kind) + " holds more than one value");
    pugi::xml_node valueNode = i < k.size() ? k[i] : pugi::xml_node();
    CIMValue v;
    Uint32 arraySize = 0;
    CIMName refClass;
    if (eq(kind, "PROPERTY")) {
        CIMType t = typeAttrOf(n, "TYPE", true, CIMTYPE_STRING);
        if (t == CIMTYPE_REFERENCE) parseError("PROPERTY of type reference");
        v = CIMValue(t, false);
        if (valueNode) {
            if (!eq(valueNode.name(), "VALUE")) parseError(std::string("unexpected ") + valueNode.name() + " in PROPERTY");
            v = readScalar(valueNode, t);
        }
    } else if (eq(kind, "PROPERTY.ARRAY")) {
        CIMType t = typeAttrOf(n, "TYPE", true, CIMTYPE_STRING);
        if (t == CIMTYPE_REFERENCE) parseError("PROPERTY.ARRAY of type reference");
        pugi::xml_attribute as = n.attribute("ARRAYSIZE");
        if (as) {
            CIMValue sz;
            if (!CIMValue::parseElement(CIMTYPE_UINT32, String(as.value()), sz)) parseError("bad ARRAYSIZE");
            sz.get(arraySize);
        }
        v = CIMValue(t, true);
        if (valueNode) {
            if (!eq(valueNode.name(), "VALUE.ARRAY"))
                parseError(std::string("unexpected ") + valueNode.name() + " in PROPERTY.ARRAY");
            v = readArray(valueNode, t);
        }
    } else {
        if (n.attribute("REFERENCECLASS")) refClass = nameAttr(n, "REFERENCECLASS");
        v = CIMValue(CIMTYPE_REFERENCE, false);
        if (valueNode) {
            if (!eq(valueNode.name(), "VALUE.REFERENCE"))
                parseError(std::string("unexpected ") + valueNode.name() + " in PROPERTY.REFERENCE");
            v = CIMValue(readReferenceBody(valueNode, 0));
        }
    }
    CIMProperty p(name, v, arraySize, refClass, classOrigin, propagated);
    for (const CIMQualifier& q : quals) p.addQualifier(q);
    return p;
}

CIMInstance readInstance(pugi::xml_node n) {
    if (!eq(n.name(), "INSTANCE")) parseError(std::string("expected INSTANCE, found ") + n.name());
    CIMInstance inst(nameAttr(n, "CLASSNAME"));
    bool seenProperty = false;
    for (pugi::xml_node c : elements(n)) {
        const char* nm = c.name();
        if (eq(nm, "QUALIFIER")) {
            if (seenProperty) parseError("QUALIFIER after PROPERTY in INSTANCE");
            inst.addQualifier(readQualifier(c));
        } else if (eq(nm, "PROPERTY") || eq(nm, "PROPERTY.ARRAY") || eq(nm, "PROPERTY.REFERENCE")) {
            seenProperty = true;
            inst.addProperty(readProperty(c));
        } else {
            parseError(std::string("unexpected ") + nm + " in INSTANCE");
        }
    }
    return inst;
}

CIMInstance readNamedInstance(pugi::xml_node n) {
    std::vector<pugi::xml_node> k = elements(n);
    if (k.size() != 2) parseError("VALUE.NAMEDINSTANCE must hold INSTANCENAME and INSTANCE");
    CIMObjectPath path = readInstanceName(k[0], 0);
    CIMInstance inst = readInstance(k[1]);
    inst.setPath(path);
    return inst;
}

std::string subtreeText(pugi::xml_node n) {
    std::ostringstream os;
    n.print(os, "", pugi::format_raw, pugi::encoding_utf8);
    return os.str();
}

CIMParamValue readParamValue(pugi::xml_node n) {
    std::string name = requiredAttr(n, "NAME");
    if (!CIMName::legal(String(name))) parseError("PARAMVALUE NAME is not a CIM name");
    bool typed = n.attribute("PARAMTYPE") || n.attribute("EmbeddedObject") || n.attribute("EMBEDDEDOBJECT");
    CIMType t = typeAttrOf(n, "PARAMTYPE", false, CIMTYPE_STRING);
    std::vector<pugi::xml_node> k = elements(n);
    if (k.size() > 1) parseError("PARAMVALUE holds more than one value");
    if (k.empty()) return CIMParamValue(String(name), typed ? CIMValue(t, false) : CIMValue(), typed);
    pugi::xml_node c = k[0];
    const char* nm = c.name();
    bool refChild = eq(nm, "VALUE.REFERENCE") || eq(nm, "VALUE.REFARRAY") || eq(nm, "INSTANCENAME") || eq(nm, "CLASSNAME");
    if (refChild && typed && t != CIMTYPE_REFERENCE) parseError("PARAMVALUE " + name + " holds a reference but is typed otherwise");
    if (!refChild && t == CIMTYPE_REFERENCE) parseError("PARAMVALUE " + name + " is typed reference but holds no reference");
    CIMValue v;
    if (eq(nm, "VALUE")) v = readScalar(c, t);
    else if (eq(nm, "VALUE.ARRAY")) v = readArray(c, t);
    else if (eq(nm, "VALUE.REFERENCE")) v = CIMValue(readReferenceBody(c, 0));
    else if (eq(nm, "VALUE.REFARRAY")) v = readRefArray(c);
    else if (eq(nm, "INSTANCENAME") || eq(nm, "CLASSNAME")) v = CIMValue(readAnyPath(c, 0));
    else if (eq(nm, "INSTANCE") || eq(nm, "VALUE.NAMEDINSTANCE")) v = CIMValue::fromText(CIMTYPE_INSTANCE, String(subtreeText(c)));
    else if (eq(nm, "CLASS")) v = CIMValue::fromText(CIMTYPE_OBJECT, String(subtreeText(c)));
    else parseError(std::string("unexpected ") + nm + " in PARAMVALUE");
    return CIMParamValue(String(name), v, typed);
}

// Parses a whole message and returns the element under MESSAGE.
pugi::xml_node openMessage(pugi::xml_document& doc, char* data, size_t size, String& messageId, const char* kind) {
    if (size > kMaxMessageBytes) parseError("message larger than " + std::to_string(kMaxMessageBytes) + " bytes");
    if (size == 0) parseError("empty message");
    pugi::xml_parse_result r =
        doc.load_buffer_inplace(data, size, pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
    if (!r) parseError(std::string("not well-formed XML (") + r.description() + " at offset " + std::to_string(r.offset) + ")");
    std::vector<pugi::xml_node> top = elements(doc);
    if (top.size() != 1 || !eq(top[0].name(), "CIM")) parseError("root element is not CIM");
    pugi::xml_node msg = onlyChild(top[0], "MESSAGE");
    messageId = String(requiredAttr(msg, "ID"));
    requiredAttr(msg, "PROTOCOLVERSION");
    std::vector<pugi::xml_node> k = elements(msg);
    if (k.size() != 1) parseError(std::string("MESSAGE must hold exactly one ") + kind);
    if (!eq(k[0].name(), kind)) parseError(std::string("expected ") + kind + ", found " + k[0].name());
    return k[0];
}

[[noreturn]] void throwError(pugi::xml_node err) {
    std::string code = requiredAttr(err, "CODE");
    CIMValue c;
    if (!CIMValue::parseElement(CIMTYPE_UINT32, String(code), c)) parseError("ERROR CODE is not a number");
    for (pugi::xml_node e : elements(err))
        if (!eq(e.name(), "INSTANCE")) parseError(std::string("unexpected ") + e.name() + " in ERROR");
    Uint32 n = 0;
    c.get(n);
    pugi::xml_attribute d = err.attribute("DESCRIPTION");
    throw CIMException(static_cast<CIMStatusCode>(n), String(d ? d.value() : ""));
}

}  // namespace

// ====================================================================== public API

const char* operationName(Operation op) {
    for (const OpName& o : kOps)
        if (o.op == op) return o.name;
    return "";
}

bool operationFromName(const String& name, Operation& op) {
    for (const OpName& o : kOps) {
        if (String::equalNoCase(name, o.name)) {
            op = o.op;
            return true;
        }
    }
    return false;
}

String Request::wireMethodName() const {
    return op == Operation::InvokeMethod ? methodName.getString() : String(operationName(op));
}

std::string encodeRequest(const Request& rq) {
    pugi::xml_document doc;
    pugi::xml_node simple = startMessage(doc, rq.messageId, "SIMPLEREQ");
    if (rq.op == Operation::InvokeMethod) {
        pugi::xml_node call = simple.append_child("METHODCALL");
        Writer::attr(call, "NAME", rq.methodName.getString().str());
        CIMNamespaceName ns = rq.nameSpace.isNull() ? rq.objectName.getNameSpace() : rq.nameSpace;
        if (rq.objectName.getKeyBindings().size() == 0) {
            pugi::xml_node lcp = call.append_child("LOCALCLASSPATH");
            writeLocalNamespace(lcp, ns);
            writeClassName(lcp, rq.objectName.getClassName());
        } else {
            pugi::xml_node lip = call.append_child("LOCALINSTANCEPATH");
            writeLocalNamespace(lip, ns);
            writeInstanceName(lip, rq.objectName, 0);
        }
        for (const CIMParamValue& pv : rq.inParameters) writeParamValue(call, pv);
        return saveDocument(doc);
    }
    pugi::xml_node call = simple.append_child("IMETHODCALL");
    call.append_attribute("NAME") = operationName(rq.op);
    writeLocalNamespace(call, rq.nameSpace);
    switch (rq.op) {
    case Operation::GetInstance:
        writeInstanceName(iparam(call, "InstanceName"), rq.objectName, 0);
        boolParam(call, "LocalOnly", rq.localOnly);
        boolParam(call, "IncludeQualifiers", rq.includeQualifiers);
        boolParam(call, "IncludeClassOrigin", rq.includeClassOrigin);
        propertyListParam(call, rq.propertyList);
        break;
    case Operation::EnumerateInstances:
        classParam(call, "ClassName", rq.className);
        boolParam(call, "LocalOnly", rq.localOnly);
        boolParam(call, "DeepInheritance", rq.deepInheritance);
        boolParam(call, "IncludeQualifiers", rq.includeQualifiers);
        boolParam(call, "IncludeClassOrigin", rq.includeClassOrigin);
        propertyListParam(call, rq.propertyList);
        break;
    case Operation::EnumerateInstanceNames: classParam(call, "ClassName", rq.className); break;
    case Operation::Associators:
    case Operation::AssociatorNames:
        objectNameParam(call, rq.objectName);
        classParam(call, "AssocClass", rq.assocClass);
        classParam(call, "ResultClass", rq.resultClass);
        stringParam(call, "Role", rq.role);
        stringParam(call, "ResultRole", rq.resultRole);
        if (rq.op == Operation::Associators) {
            boolParam(call, "IncludeQualifiers", rq.includeQualifiers);
            boolParam(call, "IncludeClassOrigin", rq.includeClassOrigin);
            propertyListParam(call, rq.propertyList);
        }
        break;
    case Operation::References:
    case Operation::ReferenceNames:
        objectNameParam(call, rq.objectName);
        classParam(call, "ResultClass", rq.resultClass);
        stringParam(call, "Role", rq.role);
        if (rq.op == Operation::References) {
            boolParam(call, "IncludeQualifiers", rq.includeQualifiers);
            boolParam(call, "IncludeClassOrigin", rq.includeClassOrigin);
            propertyListParam(call, rq.propertyList);
        }
        break;
    case Operation::ModifyInstance: {
        pugi::xml_node ni = iparam(call, "ModifiedInstance").append_child("VALUE.NAMEDINSTANCE");
        writeInstanceName(ni, rq.modifiedInstance.getPath(), 0);
        writeInstance(ni, rq.modifiedInstance);
        boolParam(call, "IncludeQualifiers", rq.includeQualifiers);
        propertyListParam(call, rq.propertyList);
        break;
    }
    case Operation::DeleteInstance: writeInstanceName(iparam(call, "InstanceName"), rq.objectName, 0); break;
    case Operation::InvokeMethod: break;
    case Operation::GetClass:
        classParam(call, "ClassName", rq.className);
        boolParam(call, "LocalOnly", rq.localOnly);
        boolParam(call, "IncludeQualifiers", rq.includeQualifiers);
        boolParam(call, "IncludeClassOrigin", rq.includeClassOrigin);
        propertyListParam(call, rq.propertyList);
        break;
    }
    return saveDocument(doc);
}

std::string cimObjectHeader(const Request& rq) {
    if (rq.op != Operation::InvokeMethod) return percentEncode(rq.nameSpace.getString().str());
    CIMObjectPath p = rq.objectName;
    p.setHost(String());
    if (!rq.nameSpace.isNull()) p.setNameSpace(rq.nameSpace);
    return percentEncode(p.toString().str());
}

Response decodeResponse(const std::string& body, Operation op, const String& expectedMethod) {
    std::vector<char> copy(body.begin(), body.end());
    return decodeResponse(copy.data(), copy.size(), op, expectedMethod);
}

Response decodeResponse(char* data, size_t size, Operation op, const String& expectedMethod) {
    pugi::xml_document doc;
    Response rs;
    rs.op = op;
    pugi::xml_node simple = openMessage(doc, data, size, rs.messageId, "SIMPLERSP");
    bool intrinsic = op != Operation::InvokeMethod;
    pugi::xml_node resp = onlyChild(simple, intrinsic ? "IMETHODRESPONSE" : "METHODRESPONSE");
    String name(requiredAttr(resp, "NAME"));
    String expected = expectedMethod.empty() ? String(operationName(op)) : expectedMethod;
    if (!String::equalNoCase(name, expected))
        parseError("response answers method " + name.str().substr(0, 64) + ", not " + expected.str());
    rs.methodName = name;
    std::vector<pugi::xml_node> k = elements(resp);
    if (!k.empty() && eq(k[0].name(), "ERROR")) {
        if (k.size() != 1) parseError("ERROR must stand alone");
        throwError(k[0]);
    }
    if (!intrinsic) {
        size_t i = 0;
        if (i < k.size() && eq(k[i].name(), "RETURNVALUE")) {
            pugi::xml_node rv = k[i++];
            CIMType t = typeAttrOf(rv, "PARAMTYPE", false, CIMTYPE_STRING);
            std::vector<pugi::xml_node> v = elements(rv);
            if (v.size() > 1) parseError("RETURNVALUE holds more than one value");
            rs.hasReturnValue = true;
            if (v.empty()) {
                rs.returnValue = CIMValue(t, false);
            } else if (eq(v[0].name(), "VALUE")) {
                if (t == CIMTYPE_REFERENCE) parseError("RETURNVALUE typed reference holds a VALUE");
                rs.returnValue = readScalar(v[0], t);
            } else if (eq(v[0].name(), "VALUE.REFERENCE")) {
                if (rv.attribute("PARAMTYPE") && t != CIMTYPE_REFERENCE) parseError("RETURNVALUE holds a reference but is typed otherwise");
                rs.returnValue = CIMValue(readReferenceBody(v[0], 0));
            } else {
                parseError(std::string("unexpected ") + v[0].name() + " in RETURNVALUE");
            }
        }
        for (; i < k.size(); ++i) {
            if (!eq(k[i].name(), "PARAMVALUE")) parseError(std::string("unexpected ") + k[i].name() + " in METHODRESPONSE");
            rs.outParameters.append(readParamValue(k[i]));
        }
        return rs;
    }
    bool noResult = op == Operation::ModifyInstance || op == Operation::DeleteInstance;
    if (k.size() > 1) parseError(std::string("unexpected ") + k[1].name() + " in IMETHODRESPONSE");
    if (k.size() == 1 && !eq(k[0].name(), "IRETURNVALUE"))
        parseError(std::string("unexpected ") + k[0].name() + " in IMETHODRESPONSE");
    if (noResult) {
        if (!k.empty()) parseError(std::string(operationName(op)) + " answers with a return value");
        return rs;
    }
    if (k.empty()) {
        if (op == Operation::GetInstance) parseError("GetInstance answered without IRETURNVALUE");
        return rs;
    }
    std::vector<pugi::xml_node> items = elements(k[0]);
    switch (op) {
    case Operation::GetInstance:
        if (items.size() != 1) parseError("GetInstance must return exactly one INSTANCE");
        rs.instances.append(readInstance(items[0]));
        break;
    case Operation::EnumerateInstances:
        for (pugi::xml_node it : items) {
            if (!eq(it.name(), "VALUE.NAMEDINSTANCE")) parseError(std::string("unexpected ") + it.name() + " in IRETURNVALUE");
            rs.instances.append(readNamedInstance(it));
        }
        break;
    case Operation::EnumerateInstanceNames:
        for (pugi::xml_node it : items) rs.names.append(readInstanceName(it, 0));
        break;
    case Operation::AssociatorNames:
    case Operation::ReferenceNames:
        for (pugi::xml_node it : items) {
            if (!eq(it.name(), "OBJECTPATH")) parseError(std::string("unexpected ") + it.name() + " in IRETURNVALUE");
            pugi::xml_node p = elements(it).size() == 1 ? elements(it)[0] : pugi::xml_node();
            if (!p || !(eq(p.name(), "INSTANCEPATH") || eq(p.name(), "CLASSPATH")))
                parseError("OBJECTPATH must hold INSTANCEPATH or CLASSPATH");
            rs.names.append(readAnyPath(p, 0));
        }
        break;
    case Operation::Associators:
    case Operation::References:
        for (pugi::xml_node it : items) {
            if (!eq(it.name(), "VALUE.OBJECTWITHPATH")) parseError(std::string("unexpected ") + it.name() + " in IRETURNVALUE");
            std::vector<pugi::xml_node> pair = elements(it);
            if (pair.size() != 2 || !eq(pair[0].name(), "INSTANCEPATH"))
                parseError("VALUE.OBJECTWITHPATH must hold INSTANCEPATH and INSTANCE");
            CIMObjectPath path = readInstancePath(pair[0], 0);
            CIMInstance inst = readInstance(pair[1]);
            inst.setPath(path);
            rs.objects.append(CIMObject(inst));
        }
        break;
    default: break;
    }
    return rs;
}

namespace {

struct ParamSeen {
    std::vector<std::string> names;
    void mark(const std::string& n) {
        for (const std::string& s : names)
            if (String::equalNoCase(String(s), String(n))) badParam("parameter " + n + " given twice");
        names.push_back(n);
    }
};

bool readBoolParam(pugi::xml_node p, const std::string& name, std::optional<bool>& out) {
    std::vector<pugi::xml_node> k = elements(p);
    if (k.empty()) return true;  // null: the server default applies
    if (k.size() != 1 || !eq(k[0].name(), "VALUE")) badParam(name + " must be a boolean VALUE");
    CIMValue v;
    if (!CIMValue::parseElement(CIMTYPE_BOOLEAN, String(textOf(k[0])), v)) badParam(name + " must be TRUE or FALSE");
    bool b = false;
    v.get(b);
    out = b;
    return true;
}

}  // namespace

Request decodeRequest(const std::string& body) {
    std::vector<char> buf(body.begin(), body.end());
    pugi::xml_document doc;
    Request rq;
    pugi::xml_node simple = openMessage(doc, buf.data(), buf.size(), rq.messageId, "SIMPLEREQ");
    std::vector<pugi::xml_node> calls = elements(simple);
    if (calls.size() != 1) parseError("SIMPLEREQ must hold exactly one method call");
    pugi::xml_node call = calls[0];
    if (eq(call.name(), "METHODCALL")) {
        rq.op = Operation::InvokeMethod;
        rq.methodName = nameAttr(call);
        std::vector<pugi::xml_node> k = elements(call);
        if (k.empty()) parseError("METHODCALL without a target path");
        if (eq(k[0].name(), "LOCALINSTANCEPATH")) rq.objectName = readLocalInstancePath(k[0], 0);
        else if (eq(k[0].name(), "LOCALCLASSPATH")) rq.objectName = readLocalClassPath(k[0]);
        else parseError(std::string("unexpected ") + k[0].name() + " as METHODCALL target");
        rq.nameSpace = rq.objectName.getNameSpace();
        rq.objectName.setNameSpace(CIMNamespaceName());
        ParamSeen seen;
        for (size_t i = 1; i < k.size(); ++i) {
            if (!eq(k[i].name(), "PARAMVALUE")) parseError(std::string("unexpected ") + k[i].name() + " in METHODCALL");
            CIMParamValue pv = readParamValue(k[i]);
            seen.mark(pv.getParameterName().str());
            rq.inParameters.append(pv);
        }
        return rq;
    }
    if (!eq(call.name(), "IMETHODCALL")) parseError(std::string("unexpected ") + call.name() + " in SIMPLEREQ");
    String name(requiredAttr(call, "NAME"));
    if (!operationFromName(name, rq.op))
        throw CIMException(CIM_ERR_NOT_SUPPORTED, "CIM_ERR_NOT_SUPPORTED: intrinsic method " + name.str().substr(0, 64) + " is not supported");
    std::vector<pugi::xml_node> k = elements(call);
    if (k.empty() || !eq(k[0].name(), "LOCALNAMESPACEPATH")) parseError("IMETHODCALL without LOCALNAMESPACEPATH");
    rq.nameSpace = readLocalNamespace(k[0]);

    const Operation op = rq.op;
    bool hasTarget = false;
    ParamSeen seen;
    for (size_t i = 1; i < k.size(); ++i) {
        pugi::xml_node p = k[i];
        if (!eq(p.name(), "IPARAMVALUE")) parseError(std::string("unexpected ") + p.name() + " in IMETHODCALL");
        std::string pn = requiredAttr(p, "NAME");
        seen.mark(pn);
        String n(pn);
        std::vector<pugi::xml_node> v = elements(p);
        if (v.size() > 1) badParam(pn + " holds more than one value");
        pugi::xml_node c = v.empty() ? pugi::xml_node() : v[0];
        auto is = [&](const char* s) { return String::equalNoCase(n, s); };
        bool instOp = op == Operation::GetInstance || op == Operation::DeleteInstance;
        bool assocOp = op == Operation::Associators || op == Operation::AssociatorNames;
        bool refOp = op == Operation::References || op == Operation::ReferenceNames;
        bool objOp = op == Operation::Associators || op == Operation::References;
        bool enumOp = op == Operation::EnumerateInstances || op == Operation::EnumerateInstanceNames ||
                      op == Operation::GetClass;
        bool classOp = op == Operation::GetClass;
        try {
            if (is("InstanceName") && instOp) {
                if (!c || !eq(c.name(), "INSTANCENAME")) badParam("InstanceName must be an INSTANCENAME");
                rq.objectName = readInstanceName(c, 0);
                hasTarget = true;
            } else if (is("ObjectName") && (assocOp || refOp)) {
                if (!c || !(eq(c.name(), "INSTANCENAME") || eq(c.name(), "CLASSNAME")))
                    badParam("ObjectName must be an INSTANCENAME or CLASSNAME");
                rq.objectName = readAnyPath(c, 0);
                hasTarget = true;
            } else if (is("ClassName") && enumOp) {
                if (!c || !eq(c.name(), "CLASSNAME")) badParam("ClassName must be a CLASSNAME");
                rq.className = readClassName(c);
                hasTarget = true;
            } else if (is("LocalOnly") && (op == Operation::GetInstance || op == Operation::EnumerateInstances || classOp)) {
                readBoolParam(p, pn, rq.localOnly);
            } else if (is("DeepInheritance") && op == Operation::EnumerateInstances) {
                readBoolParam(p, pn, rq.deepInheritance);
            } else if (is("IncludeQualifiers") && (op == Operation::GetInstance || op == Operation::EnumerateInstances ||
                                                   objOp || op == Operation::ModifyInstance || classOp)) {
                readBoolParam(p, pn, rq.includeQualifiers);
            } else if (is("IncludeClassOrigin") &&
                       (op == Operation::GetInstance || op == Operation::EnumerateInstances || objOp || classOp)) {
                readBoolParam(p, pn, rq.includeClassOrigin);
            } else if (is("PropertyList") && (op == Operation::GetInstance || op == Operation::EnumerateInstances ||
                                              objOp || op == Operation::ModifyInstance || classOp)) {
                if (c) {
                    if (!eq(c.name(), "VALUE.ARRAY")) badParam("PropertyList must be a VALUE.ARRAY");
                    Array<CIMName> names;
                    for (pugi::xml_node e : elements(c)) {
                        if (!eq(e.name(), "VALUE")) badParam("PropertyList holds " + std::string(e.name()));
                        names.append(CIMName(String(textOf(e))));
                    }
                    rq.propertyList = CIMPropertyList(names);
                }
            } else if ((is("AssocClass") && assocOp) || (is("ResultClass") && (assocOp || refOp))) {
                if (c) {
                    if (!eq(c.name(), "CLASSNAME")) badParam(pn + " must be a CLASSNAME");
                    (is("AssocClass") ? rq.assocClass : rq.resultClass) = readClassName(c);
                }
            } else if ((is("Role") && (assocOp || refOp)) || (is("ResultRole") && assocOp)) {
                if (c) {
                    if (!eq(c.name(), "VALUE")) badParam(pn + " must be a VALUE");
                    (is("Role") ? rq.role : rq.resultRole) = String(textOf(c));
                }
            } else if (is("ModifiedInstance") && op == Operation::ModifyInstance) {
                if (!c || !eq(c.name(), "VALUE.NAMEDINSTANCE")) badParam("ModifiedInstance must be a VALUE.NAMEDINSTANCE");
                rq.modifiedInstance = readNamedInstance(c);
                hasTarget = true;
            } else {
                badParam("parameter " + pn.substr(0, 64) + " is not known to " + name.str());
            }
        } catch (const CIMXmlParseException& e) {
            badParam(pn + ": " + e.getMessage().str());
        }
    }
    if (!hasTarget) badParam(name.str() + " lacks its required parameter");
    return rq;
}

std::string encodeResponse(const Response& rs) {
    pugi::xml_document doc;
    pugi::xml_node simple = startMessage(doc, rs.messageId, "SIMPLERSP");
    bool intrinsic = rs.op != Operation::InvokeMethod;
    pugi::xml_node resp = simple.append_child(intrinsic ? "IMETHODRESPONSE" : "METHODRESPONSE");
    String name = rs.methodName.empty() ? String(operationName(rs.op)) : rs.methodName;
    Writer::attr(resp, "NAME", name.str());
    if (rs.isError) {
        pugi::xml_node e = resp.append_child("ERROR");
        Writer::attr(e, "CODE", std::to_string(static_cast<int>(rs.errorCode)));
        if (!rs.errorDescription.empty()) Writer::attr(e, "DESCRIPTION", rs.errorDescription.str());
        return saveDocument(doc);
    }
    auto fullPath = [&](CIMObjectPath p) {
        if (p.getHost().empty()) p.setHost(rs.host.empty() ? String("localhost") : rs.host);
        if (p.getNameSpace().isNull()) p.setNameSpace(rs.nameSpace);
        return p;
    };
    auto writeInstancePath = [&](pugi::xml_node parent, const CIMObjectPath& path) {
        CIMObjectPath p = fullPath(path);
        pugi::xml_node ip = parent.append_child("INSTANCEPATH");
        writeNamespacePath(ip, p.getHost(), p.getNameSpace());
        writeInstanceName(ip, p, 0);
    };
    if (!intrinsic) {
        if (rs.hasReturnValue) {
            pugi::xml_node rv = resp.append_child("RETURNVALUE");
            const CIMValue& v = rs.returnValue;
            Writer::attr(rv, "PARAMTYPE", typeAttr(v.getType()));
            embeddedAttr(rv, v.getType());
            if (!v.isNull()) {
                if (v.getType() == CIMTYPE_REFERENCE) writeReferenceBody(rv.append_child("VALUE.REFERENCE"), v.getReference(0), 0);
                else Writer::text(rv.append_child("VALUE"), v.isArray() ? v.toString().str() : v.elementText(0).str());
            }
        }
        for (const CIMParamValue& pv : rs.outParameters) writeParamValue(resp, pv);
        return saveDocument(doc);
    }
    switch (rs.op) {
    case Operation::ModifyInstance:
    case Operation::DeleteInstance: return saveDocument(doc);
    default: break;
    }
    pugi::xml_node ir = resp.append_child("IRETURNVALUE");
    switch (rs.op) {
    case Operation::GetInstance:
        if (rs.instances.size() > 0) writeInstance(ir, rs.instances[0]);
        break;
    case Operation::EnumerateInstances:
        for (const CIMInstance& inst : rs.instances) {
            pugi::xml_node ni = ir.append_child("VALUE.NAMEDINSTANCE");
            writeInstanceName(ni, inst.getPath(), 0);
            writeInstance(ni, inst);
        }
        break;
    case Operation::EnumerateInstanceNames:
        for (const CIMObjectPath& p : rs.names) writeInstanceName(ir, p, 0);
        break;
    case Operation::AssociatorNames:
    case Operation::ReferenceNames:
        for (const CIMObjectPath& p : rs.names) writeInstancePath(ir.append_child("OBJECTPATH"), p);
        break;
    case Operation::GetClass: writeClass(ir, rs.classDef); break;
    case Operation::Associators:
    case Operation::References:
        for (const CIMObject& o : rs.objects) {
            pugi::xml_node ow = ir.append_child("VALUE.OBJECTWITHPATH");
            writeInstancePath(ow, o.getPath());
            writeInstance(ow, o.instance());
        }
        break;
    default: break;
    }
    return saveDocument(doc);
}

std::string percentEncode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string r;
    r.reserve(text.size());
    for (unsigned char c : text) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || c == '/' || c == ':' || c == ',' || c == '=';
        if (keep) {
            r += static_cast<char>(c);
        } else {
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 15];
        }
    }
    return r;
}

std::string percentDecode(const std::string& text) {
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string r;
    r.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && val(text[i + 1]) >= 0 && val(text[i + 2]) >= 0) {
            r += static_cast<char>(val(text[i + 1]) * 16 + val(text[i + 2]));
            i += 2;
        } else {
            r += text[i];
        }
    }
    return r;
}

}  // namespace CimXml
}  // namespace Pegasus
