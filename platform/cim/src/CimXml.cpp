/*
 * Turns CIM operations and their answers into CIM-XML text and reads such text back, for the
 * asking side as well as the answering side. Encoding runs through one Out that appends to a
 * string: the write functions nest start, attr, text and end, with startMessage and endMessage
 * around them. Decoding runs through a Decoder that pulls elements from an xml::Reader in document
 * order, so a read function has to use up the element it was called for before it returns. One
 * Decoder serves one message and holds its name cache and time-out. EnumerationWriter uses the
 * same write functions but hands its text to a sink piece by piece.
 */
#include <cim/CimXml.h>

#include "Text.h"
#include "ValueCodec.h"
#include "XmlReader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace Pegasus {
namespace CimXml {

namespace {

// ====================================================================== names

struct OpName {
    Operation op;
    const char* name;
};
// Operation::InvokeMethod has no row: its wire name is the name of the method called.
// operationName therefore gives an empty string for it, and operationFromName cannot yield it.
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

// Folds only A to Z, so the result does not depend on the locale. The sizes are compared first,
// which keeps a[i] in range; a is a view and need not end in a NUL.
bool eqNoCase(std::string_view a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string str(std::string_view v) { return std::string(v); }
// Text taken from a message goes through here before it enters an error text; 64 is the limit
// handed to text::printable.
std::string shown(std::string_view v) { return text::printable(v, 64); }

// parseError refuses a message that cannot be read as CIM-XML, badParam a readable request with an
// unusable parameter, which is reported with the status CIM_ERR_INVALID_PARAMETER. Neither
// returns, so the code after a check may use the checked pointer or value without an else.
[[noreturn]] void parseError(const std::string& what) { throw CIMXmlParseException(String(what)); }
[[noreturn]] void badParam(const std::string& what) {
    throw CIMException(CIM_ERR_INVALID_PARAMETER, String("CIM_ERR_INVALID_PARAMETER: " + what));
}

// ====================================================================== encoding

// XML 1.0 cannot carry C0 control characters other than tab, line feed and
// carriage return, not even as character references, nor U+FFFE and U+FFFF;
// such a value, or one that is not UTF-8, is refused rather than sent in a
// form the peer must reject. A NUL would also cut the text short.
void checkXmlText(std::string_view v) {
    // The result is the offset of the first byte that cannot be sent, or the size when there is
    // none.
    size_t bad = text::firstBadXmlChar(v.data(), v.size());
    if (bad == v.size()) return;
    unsigned char c = static_cast<unsigned char>(v[bad]);
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", c);
    // A control character is named by its code, as 0x01; other bad text is reported with its place
    // too, so a stray 0xFF at offset 5 reads as "byte 5 (0xFF)".
    if (c < 0x20)
        throw Exception(String(std::string("CIM-XML cannot carry the control character ") + buf + " in a value"));
    throw Exception(String(std::string("CIM-XML cannot carry the text at byte ") + std::to_string(bad) + " (" + buf +
                           "): not UTF-8 or not a character XML allows"));
}

}  // namespace

// Writes a message as text, element by element, into one string. Outside the
// file's anonymous namespace: the state of a streamed answer
// (EnumerationWriter::Impl, a class the header names) holds one.
class Out {
public:
    // The string belongs to the caller and must outlive this object. Out remembers only the open
    // names and whether a tag is open, so the owner may append to the string or empty it between
    // elements, as startMessage and EnumerationWriter do.
    explicit Out(std::string& s) : o_(s) {}

    // Leaves off the closing bracket of the start tag so that attr() can still add to it; the next
    // start, text or end supplies it. The name pointer is kept until the matching end() and must
    // stay valid until then, which holds for the string literals passed in.
    void start(const char* name) {
        closeTag();
        o_ += '<';
        o_ += name;
        open_.push_back(name);
        tagOpen_ = true;
    }
    // Must come right after start() or another attr(): once a child or text has closed the tag,
    // the attribute would land in the element's content. The value is checked before anything is
    // appended, so a refused value leaves no half-written attribute.
    void attr(const char* name, std::string_view v) {
        checkXmlText(v);
        o_ += ' ';
        o_ += name;
        o_ += "=\"";
        escape(v, true);
        o_ += '"';
    }
    void text(std::string_view v) {
        checkXmlText(v);
        closeTag();
        escape(v, false);
    }
    // The name comes from the stack, so each start() needs exactly one end(), and calling it with
    // nothing open is not allowed. An element without content gets a start tag and an end tag, not
    // the short form.
    void end() {
        closeTag();
        o_ += "</";
        o_ += open_.back();
        o_ += '>';
        open_.pop_back();
    }
    void leaf(const char* name, std::string_view t) {
        start(name);
        text(t);
        end();
    }
    std::string& buffer() { return o_; }

private:
    void closeTag() {
        if (tagOpen_) {
            o_ += '>';
            tagOpen_ = false;
        }
    }
    // Carriage returns, tabs and line feeds in attributes (and carriage
    // returns in text) go out as references: a reader would fold them.
    void escape(std::string_view v, bool attribute) {
        // run marks the start of the text not yet copied, so plain stretches are appended whole.
        // For a&b the loop stops at i = 1, appends a and the reference and sets run to 2; the
        // append after the loop adds b.
        size_t run = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            const char* rep = nullptr;
            switch (v[i]) {
            case '&': rep = "&amp;"; break;
            case '<': rep = "&lt;"; break;
            case '>': rep = "&gt;"; break;
            case '\r': rep = "&#13;"; break;
            // attr() puts values between double quotes, so a quote needs a reference there and
            // only there; an apostrophe can stay as it is in both places.
            case '"': rep = attribute ? "&quot;" : nullptr; break;
            case '\n': rep = attribute ? "&#10;" : nullptr; break;
            case '\t': rep = attribute ? "&#9;" : nullptr; break;
            default: break;
            }
            if (!rep) continue;
            o_.append(v.data() + run, i - run);
            o_ += rep;
            run = i + 1;
        }
        o_.append(v.data() + run, v.size() - run);
    }

    std::string& o_;
    // Names of the elements still open, innermost last.
    std::vector<const char*> open_;
    // True while the newest start tag still lacks its closing bracket.
    bool tagOpen_ = false;
};

namespace {

const char* typeAttr(CIMType t) {
    // Embedded objects travel as strings marked with EmbeddedObject.
    if (t == CIMTYPE_OBJECT || t == CIMTYPE_INSTANCE) return "string";
    return cimTypeToString(t);
}

// Keeps what typeAttr drops: typeAttrOf reads this attribute back and lets it override the type,
// so an instance sent as string is read as CIMTYPE_INSTANCE. It must be called while the start tag
// is still open; other types add nothing.
void embeddedAttr(Out& w, CIMType t) {
    if (t == CIMTYPE_OBJECT) w.attr("EmbeddedObject", "object");
    if (t == CIMTYPE_INSTANCE) w.attr("EmbeddedObject", "instance");
}

// A LOCALNAMESPACEPATH holds at least one NAMESPACE: a message that would
// need one for an empty namespace is refused rather than sent invalid.
void writeLocalNamespace(Out& w, const CIMNamespaceName& ns) {
    const std::string& s = ns.getString().str();
    // A namespace made of slashes alone counts as empty. The test runs before the first start(),
    // so a refusal leaves no LOCALNAMESPACEPATH begun.
    bool any = false;
    for (size_t b = 0; b < s.size(); ++b)
        if (s[b] != '/') any = true;
    if (!any) throw Exception("CIM-XML message without a namespace: the CIM namespace is empty");
    w.start("LOCALNAMESPACEPATH");
    size_t b = 0;
    // Splits at the slashes and drops empty parts: root/cimv2 gives the parts 0 to 4 and 5 to 10,
    // and a leading, trailing or doubled slash adds no NAMESPACE. When no slash is left the end
    // becomes the size, so the last part is written too and b then passes the size and ends the
    // loop.
    while (b <= s.size()) {
        size_t e = s.find('/', b);
        if (e == std::string::npos) e = s.size();
        if (e > b) {
            w.start("NAMESPACE");
            w.attr("NAME", std::string_view(s).substr(b, e - b));
            w.end();
        }
        b = e + 1;
    }
    w.end();
}

void writeNamespacePath(Out& w, const String& host, const CIMNamespaceName& ns) {
    w.start("NAMESPACEPATH");
    w.leaf("HOST", host.str());
    writeLocalNamespace(w, ns);
    w.end();
}

// Declared ahead because it and writeInstanceName call each other: a key may be a reference whose
// own keys are references again.
void writeReferenceBody(Out& w, const CIMObjectPath& path, unsigned depth);

// The binding says no more than NUMERIC, so the type is derived from its text. A dot or an
// exponent means real64, except in hexadecimal text, where e is a digit: 1e5 gives real64 and 0x1E
// gives uint64. A leading minus gives sint64, and whatever is left, an empty text included, gives
// uint64.
const char* numericKeyType(const std::string& v) {
    if (v.find_first_of(".eE") != std::string::npos && v.find("0x") == std::string::npos &&
        v.find("0X") == std::string::npos)
        return "real64";
    return (!v.empty() && v[0] == '-') ? "sint64" : "uint64";
}

// Writes the class name and the keys only; host and namespace of the path are left to the elements
// that callers put around it. depth counts the references already entered and bounds the recursion
// through reference keys.
void writeInstanceName(Out& w, const CIMObjectPath& path, unsigned depth) {
    w.start("INSTANCENAME");
    w.attr("CLASSNAME", path.getClassName().getString().str());
    const Array<CIMKeyBinding>& keys = path.getKeyBindings();
    for (const CIMKeyBinding& k : keys) {
        w.start("KEYBINDING");
        w.attr("NAME", k.getName().getString().str());
        // A reference key is held as text and is parsed into a path here so that it can go out as
        // nested elements. If the text does not parse, or the nesting limit is reached, the key is
        // written as a string KEYVALUE below instead of failing the whole message.
        if (k.getType() == CIMKeyBinding::REFERENCE && depth < kMaxPathDepth) {
            CIMObjectPath ref;
            bool ok = true;
            try {
                ref = CIMObjectPath(k.getValue());
            } catch (const Exception&) {
                ok = false;
            }
            if (ok) {
                w.start("VALUE.REFERENCE");
                writeReferenceBody(w, ref, depth + 1);
                // One end() for VALUE.REFERENCE and one for KEYBINDING; the continue then passes
                // over the KEYVALUE form.
                w.end();
                w.end();
                continue;
            }
        }
        w.start("KEYVALUE");
        switch (k.getType()) {
        case CIMKeyBinding::BOOLEAN:
            w.attr("VALUETYPE", "boolean");
            w.attr("TYPE", "boolean");
            // A boolean key whose text is not true, in whatever case, goes out as FALSE.
            w.text(String::equalNoCase(k.getValue(), "true") ? "TRUE" : "FALSE");
            break;
        case CIMKeyBinding::NUMERIC:
            w.attr("VALUETYPE", "numeric");
            w.attr("TYPE", numericKeyType(k.getValue().str()));
            w.text(k.getValue().str());
            break;
        default:
            w.attr("VALUETYPE", "string");
            w.attr("TYPE", "string");
            w.text(k.getValue().str());
            break;
        }
        w.end();
        w.end();
    }
    w.end();
}

void writeClassName(Out& w, const CIMName& name) {
    w.start("CLASSNAME");
    w.attr("NAME", name.getString().str());
    w.end();
}

// The most complete path form the path's host and namespace allow.
void writeReferenceBody(Out& w, const CIMObjectPath& path, unsigned depth) {
    // A host counts only together with a namespace, because NAMESPACEPATH has to hold both. A path
    // without keys is a class path provided it has a class name; with neither keys nor class it
    // takes the instance branch.
    bool hasNs = !path.getNameSpace().isNull();
    bool hasHost = hasNs && !path.getHost().empty();
    bool isClass = path.getKeyBindings().size() == 0 && !path.getClassName().isNull();
    if (isClass) {
        if (hasHost) {
            w.start("CLASSPATH");
            writeNamespacePath(w, path.getHost(), path.getNameSpace());
            writeClassName(w, path.getClassName());
            w.end();
        } else if (hasNs) {
            w.start("LOCALCLASSPATH");
            writeLocalNamespace(w, path.getNameSpace());
            writeClassName(w, path.getClassName());
            w.end();
        } else {
            writeClassName(w, path.getClassName());
        }
        return;
    }
    if (hasHost) {
        w.start("INSTANCEPATH");
        writeNamespacePath(w, path.getHost(), path.getNameSpace());
        writeInstanceName(w, path, depth);
        w.end();
    } else if (hasNs) {
        w.start("LOCALINSTANCEPATH");
        writeLocalNamespace(w, path.getNameSpace());
        writeInstanceName(w, path, depth);
        w.end();
    } else {
        writeInstanceName(w, path, depth);
    }
}

// Begins a new path, so the nesting count starts at 0.
void writeValueReference(Out& w, const CIMObjectPath& p) {
    w.start("VALUE.REFERENCE");
    writeReferenceBody(w, p, 0);
    w.end();
}

// The text of element i of a non-reference value, without copies for text.
void writeElementText(Out& w, const CIMValue& v, Uint32 i) {
    // scalarText returns null for a scalar that is not held as text; such a value, like any array
    // element, is rendered by elementText.
    if (!v.isArray()) {
        if (const String* t = cimvalue::scalarText(v)) {
            w.text(t->str());
            return;
        }
    }
    w.text(v.elementText(i).str());
}

// A null value writes no child at all, and the decoder reads a missing child as null. An empty
// array still writes its empty VALUE.ARRAY or VALUE.REFARRAY, which is what keeps the two apart on
// the wire.
void writeValueBody(Out& w, const CIMValue& v) {
    if (v.isNull()) return;
    if (v.getType() == CIMTYPE_REFERENCE) {
        if (v.isArray()) {
            w.start("VALUE.REFARRAY");
            for (Uint32 i = 0; i < v.getArraySize(); ++i) writeValueReference(w, v.getReference(i));
            w.end();
        } else {
            writeValueReference(w, v.getReference(0));
        }
        return;
    }
    if (v.isArray()) {
        w.start("VALUE.ARRAY");
        for (Uint32 i = 0; i < v.getArraySize(); ++i) {
            w.start("VALUE");
            writeElementText(w, v, i);
            w.end();
        }
        w.end();
    } else {
        w.start("VALUE");
        writeElementText(w, v, 0);
        w.end();
    }
}

void writeQualifier(Out& w, const CIMQualifier& q) {
    w.start("QUALIFIER");
    w.attr("NAME", q.getName().getString().str());
    w.attr("TYPE", typeAttr(q.getType()));
    if (q.getPropagated()) w.attr("PROPAGATED", "true");
    const CIMFlavor& f = q.getFlavor();
    // Flavors are written only where they differ from what readQualifier assumes for a missing
    // attribute: OVERRIDABLE and TOSUBCLASS true, TOINSTANCE and TRANSLATABLE false. A default
    // changed on one side has to change on the other as well.
    if (!f.hasFlavor(CIMFlavor::OVERRIDABLE)) w.attr("OVERRIDABLE", "false");
    if (!f.hasFlavor(CIMFlavor::TOSUBCLASS)) w.attr("TOSUBCLASS", "false");
    if (f.hasFlavor(CIMFlavor::TOINSTANCE)) w.attr("TOINSTANCE", "true");
    if (f.hasFlavor(CIMFlavor::TRANSLATABLE)) w.attr("TRANSLATABLE", "true");
    // readQualifier accepts just VALUE and VALUE.ARRAY as content, so a qualifier of type
    // reference goes out with its attributes alone.
    if (q.getType() != CIMTYPE_REFERENCE) writeValueBody(w, q.getValue());
    w.end();
}

// Type and shape of the value choose the element. Everything written with attr() has to come
// before the first qualifier, since a child closes the start tag, and the qualifiers have to come
// before the value, since readProperty accepts them only there.
void writeProperty(Out& w, const CIMProperty& p, bool qualifiers = true, bool classOrigin = true) {
    const CIMValue& v = p.getValue();
    if (v.getType() == CIMTYPE_REFERENCE) {
        w.start("PROPERTY.REFERENCE");
        w.attr("NAME", p.getName().getString().str());
        if (!p.getReferenceClassName().isNull()) w.attr("REFERENCECLASS", p.getReferenceClassName().getString().str());
    } else if (v.isArray()) {
        w.start("PROPERTY.ARRAY");
        w.attr("NAME", p.getName().getString().str());
        w.attr("TYPE", typeAttr(v.getType()));
        // 0 stands for no fixed size: it is left out here, and readProperty arrives at 0 when the
        // attribute is missing.
        if (p.getArraySize()) w.attr("ARRAYSIZE", std::to_string(p.getArraySize()));
    } else {
        w.start("PROPERTY");
        w.attr("NAME", p.getName().getString().str());
        w.attr("TYPE", typeAttr(v.getType()));
    }
    if (classOrigin && !p.getClassOrigin().isNull())
        w.attr("CLASSORIGIN", p.getClassOrigin().getString().str());
    if (p.getPropagated()) w.attr("PROPAGATED", "true");
    if (v.getType() != CIMTYPE_REFERENCE) embeddedAttr(w, v.getType());
    if (qualifiers)
        for (Uint32 i = 0; i < p.getQualifierCount(); ++i) writeQualifier(w, p.getQualifier(i));
    if (v.getType() == CIMTYPE_REFERENCE) {
        // A property holds a single reference; an array of them has no
        // property form and goes out as null.
        if (!v.isNull() && !v.isArray()) writeValueReference(w, v.getReference(0));
    } else {
        writeValueBody(w, v);
    }
    w.end();
}

// Without a view all qualifiers, class origins and properties are written. With one, its flags
// cover the instance and its properties alike, and select, when set, is asked about each property
// and drops those it answers with false.
void writeInstance(Out& w, const CIMInstance& inst, const InstanceView* view = nullptr) {
    const bool iq = !view || view->includeQualifiers;
    const bool ico = !view || view->includeClassOrigin;
    w.start("INSTANCE");
    w.attr("CLASSNAME", inst.getClassName().getString().str());
    if (iq)
        for (Uint32 i = 0; i < inst.getQualifierCount(); ++i) writeQualifier(w, inst.getQualifier(i));
    for (Uint32 i = 0; i < inst.getPropertyCount(); ++i) {
        const CIMProperty& p = inst.getProperty(i);
        if (view && view->select && !view->select(p)) continue;
        writeProperty(w, p, iq, ico);
    }
    w.end();
}

// Two questions, reference or not and array or not, pick one of four element names. A reference
// parameter has no TYPE, as the element name already says it, but may name its class in
// REFERENCECLASS.
void writeParameter(Out& w, const CIMParameter& p) {
    const bool ref = p.getType() == CIMTYPE_REFERENCE;
    if (ref) w.start(p.isArray() ? "PARAMETER.REFARRAY" : "PARAMETER.REFERENCE");
    else w.start(p.isArray() ? "PARAMETER.ARRAY" : "PARAMETER");
    w.attr("NAME", p.getName().getString().str());
    if (ref) {
        if (!p.getReferenceClassName().isNull()) w.attr("REFERENCECLASS", p.getReferenceClassName().getString().str());
    } else {
        w.attr("TYPE", typeAttr(p.getType()));
    }
    if (p.isArray() && p.getArraySize()) w.attr("ARRAYSIZE", std::to_string(p.getArraySize()));
    for (Uint32 i = 0; i < p.getQualifierCount(); ++i) writeQualifier(w, p.getQualifier(i));
    w.end();
}

void writeClass(Out& w, const CIMClass& c) {
    w.start("CLASS");
    w.attr("NAME", c.getClassName().getString().str());
    if (!c.getSuperClassName().isNull()) w.attr("SUPERCLASS", c.getSuperClassName().getString().str());
    for (Uint32 i = 0; i < c.getQualifierCount(); ++i) writeQualifier(w, c.getQualifier(i));
    for (Uint32 i = 0; i < c.getPropertyCount(); ++i) writeProperty(w, c.getProperty(i));
    for (Uint32 i = 0; i < c.getMethodCount(); ++i) {
        const CIMMethod& m = c.getMethod(i);
        w.start("METHOD");
        w.attr("NAME", m.getName().getString().str());
        // The type a METHOD carries is that of its return value; its qualifiers go ahead of its
        // parameters.
        w.attr("TYPE", typeAttr(m.getType()));
        for (Uint32 q = 0; q < m.getQualifierCount(); ++q) writeQualifier(w, m.getQualifier(q));
        for (Uint32 p = 0; p < m.getParameterCount(); ++p) writeParameter(w, m.getParameter(p));
        w.end();
    }
    w.end();
}

// An untyped value goes out without PARAMTYPE, and readParamValue then takes a plain VALUE as a
// string. A null value leaves the element empty.
void writeParamValue(Out& w, const CIMParamValue& pv) {
    w.start("PARAMVALUE");
    w.attr("NAME", pv.getParameterName().str());
    const CIMValue& v = pv.getValue();
    if (pv.isTyped()) {
        w.attr("PARAMTYPE", typeAttr(v.getType()));
        embeddedAttr(w, v.getType());
    }
    writeValueBody(w, v);
    w.end();
}

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";

// Opens CIM, MESSAGE and the element named by kind and leaves all three open. endMessage closes
// exactly these three, so whatever a caller opens in between must be closed before it. The
// declaration goes straight into the string because Out only knows elements.
void startMessage(Out& w, const String& id, const char* kind) {
    w.buffer() += kDeclaration;
    w.start("CIM");
    w.attr("CIMVERSION", "2.0");
    w.attr("DTDVERSION", "2.0");
    w.start("MESSAGE");
    // openMessage insists on an ID, so an empty one is replaced by a fixed text. A caller that
    // matches answers to requests by ID has to set its own.
    w.attr("ID", id.empty() ? std::string("1001") : id.str());
    w.attr("PROTOCOLVERSION", "1.0");
    w.start(kind);
}

void endMessage(Out& w) {
    w.end();  // SIMPLEREQ / SIMPLERSP
    w.end();  // MESSAGE
    w.end();  // CIM
}

// Leaves IPARAMVALUE open: the caller adds the value and then the end().
void iparamStart(Out& w, const char* name) {
    w.start("IPARAMVALUE");
    w.attr("NAME", name);
}

// An unset option writes nothing and so leaves the choice to the server, which is not the same as
// sending FALSE.
void boolParam(Out& w, const char* name, const std::optional<bool>& v) {
    if (!v) return;
    iparamStart(w, name);
    w.leaf("VALUE", *v ? "TRUE" : "FALSE");
    w.end();
}

// A null list is left out and puts no limit on the properties. An empty list is sent as an empty
// VALUE.ARRAY and asks for none of them.
void propertyListParam(Out& w, const CIMPropertyList& pl) {
    if (pl.isNull()) return;
    iparamStart(w, "PropertyList");
    w.start("VALUE.ARRAY");
    for (Uint32 i = 0; i < pl.size(); ++i) w.leaf("VALUE", pl[i].getString().str());
    w.end();
    w.end();
}

// A null name leaves the parameter out even where the operation needs it, such as ClassName for
// EnumerateInstances; decodeRequest refuses such a request because its required parameter is
// lacking.
void classParam(Out& w, const char* name, const CIMName& c) {
    if (c.isNull()) return;
    iparamStart(w, name);
    writeClassName(w, c);
    w.end();
}

// An empty role counts as not given and is never sent as an empty VALUE.
void stringParam(Out& w, const char* name, const String& s) {
    if (s.empty()) return;
    iparamStart(w, name);
    w.leaf("VALUE", s.str());
    w.end();
}

// The keys alone decide: a path without key bindings is taken to name a class.
void objectNameParam(Out& w, const CIMObjectPath& p) {
    iparamStart(w, "ObjectName");
    if (p.getKeyBindings().size() == 0) writeClassName(w, p.getClassName());
    else writeInstanceName(w, p, 0);
    w.end();
}

// ====================================================================== decoding

using xml::Element;

// Each distinct name of a message is checked once and shared by every
// object that carries it. A slot remembers the name last seen at one place
// of the message (the n-th property of an instance, say), so that the
// repeated shapes of an enumeration are matched without hashing.
class NameCache {
public:
    static constexpr unsigned kSlots = 256;
    // Equal to kSlots, so it fails the range tests in get() and leaves the hints alone.
    static constexpr unsigned kNoSlot = kSlots;

    // The name, or nullptr when the text is not a CIM identifier.
    const CIMName* get(std::string_view text, unsigned slot = kNoSlot) {
        // A hint only shortens the way: the text is still compared, so a wrong guess costs one
        // comparison and falls through to the map. Illegal names are cached too and give nullptr
        // again without a second check.
        if (slot < kSlots) {
            const Entry* h = hints_[slot];
            if (h && h->text == text) return h->legal ? &h->name : nullptr;
        }
        const Entry* e;
        auto it = map_.find(text);
        if (it != map_.end()) {
            e = &it->second;
        } else {
            Entry n;
            n.legal = CIMName::legal(text.data(), text.size());
            n.name = CIMName(String(text.data(), text.size()));
            // text and the map key are views into the string held by name, not into the message,
            // so they last as long as the entry does. This relies on the move into the map leaving
            // the characters of that string where they are.
            n.text = n.name.getString().str();
            std::string_view key = n.text;
            // Elements of an unordered_map stay in place through later insertions and rehashing,
            // so the pointers in hints_ and those given to callers remain valid as long as the
            // cache.
            e = &map_.emplace(key, std::move(n)).first->second;
        }
        if (slot < kSlots) hints_[slot] = e;
        return e->legal ? &e->name : nullptr;
    }

private:
    struct Entry {
        CIMName name;
        std::string_view text;
        bool legal = false;
    };
    std::unordered_map<std::string_view, Entry> map_;
    // Null until a slot is first used; the entries belong to map_.
    const Entry* hints_[kSlots] = {};
};

// Slots of the name cache.
constexpr unsigned kSlotProperty = 0;       // + property position (64)
// Properties take slots 0 to 63, class origins 64 to 127, keys 128 to 159, and single slots
// follow; the highest must stay below NameCache::kSlots. Overlapping ranges would not give wrong
// names, since get() compares the text, but would push out each other's hints.
constexpr unsigned kSlotClassOrigin = 64;   // + property position (64)
constexpr unsigned kSlotKey = 128;          // + key position (32)
constexpr unsigned kSlotInstanceClass = 160;
constexpr unsigned kSlotPathClass = 161;
constexpr unsigned kSlotQualifier = 162;

// The first name that repeats another (CIM names compare without case: a
// provider's "syncstate" beside its "SyncState" is one property said twice),
// or nullptr. One pass over a table of case-folded hashes, linear in the
// names, without allocation for the few hundred an instance may hold.
template <class NameAt>
const String* repeatedName(size_t n, NameAt nameAt) {
    if (n < 2) return nullptr;
    // The table size is a power of two and at least twice the number of names, so a mask can
    // replace the modulo and a free slot is left to end each probe. Three names use 16 slots; 256
    // names use 512 and still fit the stack array; 257 names need 1024 and go to the heap.
    size_t slots = 16;
    while (slots < 2 * n) slots *= 2;
    constexpr size_t kOnStack = 512;
    size_t stack[kOnStack];
    std::vector<size_t> heap;
    size_t* table = stack;
    if (slots > kOnStack) {
        heap.resize(slots);
        table = heap.data();
    }
    // Indexes run from 0 to n - 1, so n itself can mark a free slot.
    const size_t empty = n;
    std::fill(table, table + slots, empty);
    for (size_t i = 0; i < n; ++i) {
        // nameAt has to return a reference to a name that lives beyond this call, since the result
        // is a pointer to one of them.
        const String& name = nameAt(i);
        std::uint64_t h = 1469598103934665603ull;
        for (char c : name.str()) {
            // Folding before hashing makes SyncState and syncstate begin their probe at the same
            // slot, where the comparison can find them equal.
            h ^= static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            h *= 1099511628211ull;
        }
        for (size_t at = static_cast<size_t>(h) & (slots - 1);; at = (at + 1) & (slots - 1)) {
            if (table[at] == empty) {
                table[at] = i;
                break;
            }
            const String& other = nameAt(table[at]);
            // Different names can meet in one slot, so only a comparison decides, with the sizes
            // first as a quick test. The later of the two names is the one returned.
            if (other.size() == name.size() && String::equalNoCase(other, name)) return &name;
        }
    }
    return nullptr;
}

// Turns a position into a slot, or into no slot once the range is used up: key 3 gives 128 + 3 =
// 131, while key 32 gives kNoSlot instead of running into kSlotInstanceClass at 160.
unsigned slotAt(unsigned base, size_t index, unsigned width) {
    return index < width ? base + static_cast<unsigned>(index) : NameCache::kNoSlot;
}

// The names listed here are matched exactly and without building a String; others go to
// cimTypeFromString. ok is set on each way out, and when it is false the returned type means
// nothing.
CIMType parseTypeName(std::string_view v, bool& ok) {
    static const struct {
        const char* name;
        CIMType type;
    } common[] = {{"string", CIMTYPE_STRING}, {"uint16", CIMTYPE_UINT16}, {"uint32", CIMTYPE_UINT32},
                  {"uint64", CIMTYPE_UINT64}, {"boolean", CIMTYPE_BOOLEAN}, {"datetime", CIMTYPE_DATETIME},
                  {"uint8", CIMTYPE_UINT8}, {"sint32", CIMTYPE_SINT32}, {"sint64", CIMTYPE_SINT64}};
    for (const auto& c : common) {
        if (v.size() == std::strlen(c.name) && std::memcmp(v.data(), c.name, v.size()) == 0) {
            ok = true;
            return c.type;
        }
    }
    CIMType t = CIMTYPE_STRING;
    ok = cimTypeFromString(String(v.data(), v.size()), t);
    return t;
}

// Text that readArray hands to appendElement in place of a VALUE.NULL, so it has to suit the type.
// In a string array of a, null, b the middle element becomes an empty string and b keeps index 2.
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

// Major number of a version attribute ("2.0" → 2); -1 when not a version.
int majorVersion(std::string_view v) {
    // A bare 2 is accepted like 2.0, while 2. and .0 and 2.x give -1. At most four digits are
    // taken before the dot, which keeps n at 9999 or below and out of reach of overflow.
    size_t dot = v.find('.');
    std::string_view m = v.substr(0, dot);
    if (m.empty() || m.size() > 4) return -1;
    int n = 0;
    for (char c : m) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    if (dot != std::string_view::npos) {
        std::string_view rest = v.substr(dot + 1);
        if (rest.empty()) return -1;
        for (char c : rest)
            if (c < '0' || c > '9') return -1;
    }
    return n;
}

class Decoder {
public:
    // Reads in the caller's writable buffer, which must outlive the decoder, as must the time
    // behind deadline unless it is null. checkSize runs in the initializer list, so an empty or
    // oversized message is refused before the reader is built.
    Decoder(char* data, size_t size, const std::chrono::steady_clock::time_point* deadline, size_t checked = 0)
        : x_(checkSize(data, size), size, checked), deadline_(deadline) {}

    // Reads up to the element under MESSAGE (SIMPLEREQ or SIMPLERSP).
    void openMessage(String& messageId, const char* kind, Element& under) {
        // Goes down from the root through CIM and MESSAGE to the element named by kind and leaves
        // the reader inside it. Versions are checked on the way, so an unsupported one is reported
        // before the content is looked at.
        Element cim;
        x_.root(cim);
        if (!cim.is("CIM")) parseError("root element is not CIM");
        versionAttr(cim, "CIMVERSION", 2, "unsupported-cim-version");
        versionAttr(cim, "DTDVERSION", 2, "unsupported-dtd-version");
        Element msg;
        if (!x_.next(msg)) parseError("element CIM must hold exactly one MESSAGE");
        if (!msg.is("MESSAGE")) parseError("expected MESSAGE in CIM, found " + shown(msg.name));
        messageId = String(str(requiredAttr(msg, "ID")));
        versionAttr(msg, "PROTOCOLVERSION", 1, "unsupported-protocol-version");
        if (!x_.next(under)) parseError(std::string("MESSAGE must hold exactly one ") + kind);
        if (!under.isName(kind)) parseError(std::string("expected ") + kind + ", found " + shown(under.name));
    }

    // After the element under MESSAGE is read: the closing of MESSAGE and
    // CIM, nothing else, and the end of the document.
    void closeMessage(const char* kind) {
        // The first next() has to find the end of MESSAGE and the second the end of CIM. That
        // holds only if the element under MESSAGE has been read to its end before the call.
        Element extra;
        if (x_.next(extra)) parseError(std::string("MESSAGE must hold exactly one ") + kind);
        if (x_.next(extra)) parseError("element CIM must hold exactly one MESSAGE");
        x_.finish();
    }

    // Everyone shares this one reader and its position. next() gives the next child of the element
    // being read, or false at that element's end, after which reading goes on in the parent. A
    // function that returned before the end of its element would make its caller read at the wrong
    // level.
    xml::Reader& reader() { return x_; }

    // Checks the time-out now and then.
    void tick() {
        // Looks at the clock on every 256th call only, so loops can call this once for each
        // element at little cost. Without a deadline it does nothing.
        if (!deadline_ || (++ticks_ & 255) != 0) return;
        if (std::chrono::steady_clock::now() > *deadline_)
            throw ConnectionTimeoutException("decoding the answer timed out");
    }

    [[noreturn]] static void unexpected(const Element& e, const char* where) {
        parseError("unexpected " + shown(e.name) + " in " + where);
    }

    template <size_t N>
    std::string_view requiredAttr(const Element& e, const char (&name)[N]) {
        const std::string_view* v = e.find(name);
        if (!v) parseError("element " + shown(e.name) + " lacks attribute " + name);
        return *v;
    }

    const CIMName& nameAttr(const Element& e, unsigned slot = NameCache::kNoSlot) { return nameAttr(e, "NAME", slot); }

    template <size_t N>
    const CIMName& nameAttr(const Element& e, const char (&attrName)[N], unsigned slot = NameCache::kNoSlot) {
        std::string_view v = requiredAttr(e, attrName);
        // The returned reference points into the name cache and stays valid as long as the
        // decoder, which lets readProperty hold several at once.
        const CIMName* n = names_.get(v, slot);
        if (!n)
            parseError(std::string("attribute ") + attrName + " of " + shown(e.name) + " is not a CIM name: " + shown(v));
        return *n;
    }

    template <size_t N>
    bool boolAttr(const Element& e, const char (&name)[N], bool dflt) {
        const std::string_view* v = e.find(name);
        // The default covers only a missing attribute; one that is present must say true or false,
        // in any case, or the message is refused.
        if (!v) return dflt;
        if (eqNoCase(*v, "true")) return true;
        if (eqNoCase(*v, "false")) return false;
        parseError(std::string("attribute ") + name + " of " + shown(e.name) + " is not true/false");
    }

    template <size_t N>
    CIMType typeAttrOf(const Element& e, const char (&attrName)[N], bool required, CIMType dflt) {
        const std::string_view* a = e.find(attrName);
        CIMType t = dflt;
        if (!a) {
            if (required) parseError("element " + shown(e.name) + " lacks attribute " + attrName);
        } else {
            bool ok;
            t = parseTypeName(*a, ok);
            if (!ok) parseError("unknown CIM type '" + text::printable(*a, 32) + "' in " + shown(e.name));
        }
        // EmbeddedObject wins over the type attribute, even when that one is missing: TYPE string
        // with EmbeddedObject instance gives CIMTYPE_INSTANCE. Two spellings of its name are
        // looked for, and the second is tried only when the first is absent.
        const std::string_view* eo = e.find("EmbeddedObject");
        if (!eo) eo = e.find("EMBEDDEDOBJECT");
        if (eo) {
            if (eqNoCase(*eo, "instance")) t = CIMTYPE_INSTANCE;
            else if (eqNoCase(*eo, "object")) t = CIMTYPE_OBJECT;
            else parseError("bad EmbeddedObject value in " + shown(e.name));
        }
        return t;
    }

    // An element that must hold no elements (its text is ignored).
    void noChildren(const Element& e, const std::string& what) {
        (void)e;
        Element c;
        if (x_.next(c)) parseError(what);
    }

    CIMNamespaceName readLocalNamespace() {
        // Undoes writeLocalNamespace: the parts root and cimv2 are joined to root/cimv2.
        std::string ns;
        Element p;
        bool any = false;
        while (x_.next(p)) {
            if (!p.is("NAMESPACE")) unexpected(p, "LOCALNAMESPACEPATH");
            std::string_view part = requiredAttr(p, "NAME");
            if (part.empty()) parseError("empty NAMESPACE name");
            if (!ns.empty()) ns += '/';
            ns.append(part.data(), part.size());
            any = true;
            // Passes the rest of this NAMESPACE, so that the next() of the loop finds its sibling.
            x_.skip();
            tick();
        }
        if (!any) parseError("LOCALNAMESPACEPATH without NAMESPACE");
        return CIMNamespaceName(String(std::move(ns)));
    }

    void readNamespacePath(String& host, CIMNamespaceName& ns) {
        // HOST has to come first. The last next() must give false: this refuses anything extra and
        // at the same time leaves NAMESPACEPATH, so the caller can go on behind it. The path
        // readers below follow the same pattern.
        const char* why = "NAMESPACEPATH must hold HOST and LOCALNAMESPACEPATH";
        Element k;
        if (!x_.next(k) || !k.is("HOST")) parseError(why);
        host = String(str(x_.text()));
        if (!x_.next(k) || !k.is("LOCALNAMESPACEPATH")) parseError(why);
        ns = readLocalNamespace();
        if (x_.next(k)) parseError(why);
    }

    CIMObjectPath readInstanceName(const Element& e, unsigned depth) {
        if (!e.is("INSTANCENAME")) parseError("expected INSTANCENAME, found " + shown(e.name));
        // An empty CLASSNAME is let through and gives a null class name; any other text must be a
        // legal CIM name.
        std::string_view clsText = requiredAttr(e, "CLASSNAME");
        CIMName cls;
        if (!clsText.empty()) {
            const CIMName* n = names_.get(clsText, kSlotPathClass);
            if (!n) parseError("INSTANCENAME CLASSNAME is not a CIM name");
            cls = *n;
        }
        Array<CIMKeyBinding> keys;
        Element kb;
        while (x_.next(kb)) {
            tick();
            if (!kb.is("KEYBINDING")) parseError("unsupported " + shown(kb.name) + " in INSTANCENAME");
            CIMKeyBinding key;
            // keys.size() is the position of the key being read, so in a list of similar paths the
            // same key name is found through the same slot.
            key.setName(nameAttr(kb, slotAt(kSlotKey, keys.size(), 32)));
            Element v;
            if (!x_.next(v)) parseError("KEYBINDING must hold one KEYVALUE or VALUE.REFERENCE");
            if (v.is("KEYVALUE")) {
                // A missing VALUETYPE means string. The values are compared exactly, so Numeric
                // with a capital is refused.
                const std::string_view* vt = v.find("VALUETYPE");
                std::string valueType = vt ? str(*vt) : std::string("string");
                std::string_view text = x_.text();
                if (valueType == "string") {
                    key.setType(CIMKeyBinding::STRING);
                    cimvalue::setKeyValue(key, String(text.data(), text.size()));
                } else if (valueType == "boolean") {
                    CIMValue b;
                    if (!cimvalue::parseScalar(CIMTYPE_BOOLEAN, text, b)) parseError("bad boolean KEYVALUE");
                    key.setType(CIMKeyBinding::BOOLEAN);
                    // The key gets the text form of the parsed value, not the text as it was sent.
                    key.setValue(b.toString());
                } else if (valueType == "numeric") {
                    // The parses below only test the text, and their result is dropped: signed
                    // first, then unsigned for values such as 18446744073709551615, then real for
                    // 1.5. What is stored is the sent text without the white space around it, so a
                    // real keeps the digits it came with.
                    size_t b = text.find_first_not_of(" \t\r\n");
                    size_t en = text.find_last_not_of(" \t\r\n");
                    std::string_view t = b == std::string_view::npos ? std::string_view() : text.substr(b, en - b + 1);
                    CIMValue xv;
                    if (!cimvalue::parseScalar(CIMTYPE_SINT64, t, xv) && !cimvalue::parseScalar(CIMTYPE_UINT64, t, xv) &&
                        !cimvalue::parseScalar(CIMTYPE_REAL64, t, xv))
                        parseError("bad numeric KEYVALUE");
                    key.setType(CIMKeyBinding::NUMERIC);
                    cimvalue::setKeyValue(key, String(t.data(), t.size()));
                } else {
                    parseError("bad KEYVALUE VALUETYPE");
                }
            } else if (v.is("VALUE.REFERENCE")) {
                // Tested before going down, which bounds the recursion between this function and
                // readReferenceBody.
                if (depth >= kMaxPathDepth) parseError("references nested too deeply");
                // DSP0004: a reference used as a key names an instance.
                CIMObjectPath ref = readReferenceBody(depth + 1, true);
                key.setType(CIMKeyBinding::REFERENCE);
                // The key holds the path as text; writeInstanceName parses it again when it writes
                // the key.
                cimvalue::setKeyValue(key, ref.toString());
            } else {
                unexpected(v, "KEYBINDING");
            }
            Element extra;
            if (x_.next(extra)) parseError("KEYBINDING must hold one KEYVALUE or VALUE.REFERENCE");
            keys.append(std::move(key));
        }
        // Sorted keys put equal names side by side: one linear pass finds a
        // repeated key.
        CIMObjectPath p;
        p.setClassName(cls);
        p.setKeyBindings(std::move(keys));
        // keys was moved into the path, and it is the path that holds them sorted, so the list is
        // read back from there.
        const Array<CIMKeyBinding>& sorted = p.getKeyBindings();
        for (Uint32 i = 1; i < sorted.size(); ++i)
            if (sorted.vec()[i - 1].getName() == sorted.vec()[i].getName())
                parseError("duplicate KEYBINDING " + shown(sorted.vec()[i].getName().getString().str()));
        return p;
    }

    CIMName readClassName(const Element& e) {
        if (!e.is("CLASSNAME")) parseError("expected CLASSNAME, found " + shown(e.name));
        CIMName n = nameAttr(e);
        noChildren(e, "CLASSNAME must be empty");
        return n;
    }

    CIMObjectPath readInstancePath(unsigned depth) {
        const char* why = "INSTANCEPATH must hold NAMESPACEPATH and INSTANCENAME";
        Element k;
        if (!x_.next(k) || !k.is("NAMESPACEPATH")) parseError(why);
        String host;
        CIMNamespaceName ns;
        readNamespacePath(host, ns);
        if (!x_.next(k)) parseError(why);
        CIMObjectPath p = readInstanceName(k, depth);
        if (x_.next(k)) parseError(why);
        p.setHost(host);
        p.setNameSpace(ns);
        return p;
    }

    CIMObjectPath readLocalInstancePath(unsigned depth) {
        const char* why = "LOCALINSTANCEPATH must hold LOCALNAMESPACEPATH and INSTANCENAME";
        Element k;
        if (!x_.next(k) || !k.is("LOCALNAMESPACEPATH")) parseError(why);
        CIMNamespaceName ns = readLocalNamespace();
        if (!x_.next(k)) parseError(why);
        CIMObjectPath p = readInstanceName(k, depth);
        if (x_.next(k)) parseError(why);
        p.setNameSpace(ns);
        return p;
    }

    CIMObjectPath readClassPath() {
        const char* why = "CLASSPATH must hold NAMESPACEPATH and CLASSNAME";
        Element k;
        if (!x_.next(k) || !k.is("NAMESPACEPATH")) parseError(why);
        String host;
        CIMNamespaceName ns;
        readNamespacePath(host, ns);
        if (!x_.next(k)) parseError(why);
        CIMName c = readClassName(k);
        if (x_.next(k)) parseError(why);
        return CIMObjectPath(host, ns, c);
    }

    CIMObjectPath readLocalClassPath() {
        const char* why = "LOCALCLASSPATH must hold LOCALNAMESPACEPATH and CLASSNAME";
        Element k;
        if (!x_.next(k) || !k.is("LOCALNAMESPACEPATH")) parseError(why);
        CIMNamespaceName ns = readLocalNamespace();
        if (!x_.next(k)) parseError(why);
        CIMName c = readClassName(k);
        if (x_.next(k)) parseError(why);
        return CIMObjectPath(String(), ns, c);
    }

    // An INSTANCENAME or CLASSNAME standing alone gives a path without host and namespace; a
    // caller that needs them has to add them.
    CIMObjectPath readAnyPath(const Element& c, unsigned depth) {
        if (c.is("INSTANCENAME")) return readInstanceName(c, depth);
        if (c.is("INSTANCEPATH")) return readInstancePath(depth);
        if (c.is("LOCALINSTANCEPATH")) return readLocalInstancePath(depth);
        if (c.is("CLASSNAME")) return CIMObjectPath(String(), CIMNamespaceName(), readClassName(c));
        if (c.is("CLASSPATH")) return readClassPath();
        if (c.is("LOCALCLASSPATH")) return readLocalClassPath();
        parseError("unexpected " + shown(c.name) + " where a path was expected");
    }

    // The content of a VALUE.REFERENCE: exactly one path; with instanceOnly
    // (a key binding's value) the path of an instance.
    CIMObjectPath readReferenceBody(unsigned depth, bool instanceOnly = false) {
        Element k;
        if (!x_.next(k)) parseError("VALUE.REFERENCE must hold exactly one path");
        if (instanceOnly && (k.is("CLASSNAME") || k.is("CLASSPATH") || k.is("LOCALCLASSPATH")))
            parseError("KEYBINDING reference names a class (" + shown(k.name) + "), not an instance");
        CIMObjectPath p = readAnyPath(k, depth);
        if (x_.next(k)) parseError("VALUE.REFERENCE must hold exactly one path");
        return p;
    }

    void readScalar(CIMType t, CIMValue& out) {
        std::string_view text = x_.text();
        // Texts, datetime among them, are handed to setText as they came; the remaining types have
        // to pass parseScalar, or the message is refused.
        if (t == CIMTYPE_STRING || t == CIMTYPE_CHAR16 || t == CIMTYPE_DATETIME || t == CIMTYPE_OBJECT ||
            t == CIMTYPE_INSTANCE) {
            cimvalue::setText(out, t, String(text.data(), text.size()));
            return;
        }
        if (!cimvalue::parseScalar(t, text, out)) parseError(std::string("VALUE is not a valid ") + cimTypeToString(t));
    }

    // VALUE.NULL elements have no place in our arrays; they read as the
    // type's zero value so that element positions are kept.
    void readArray(CIMType t, CIMValue& out) {
        if (t == CIMTYPE_REFERENCE) parseError("VALUE.ARRAY of type reference");
        // Started before any element is seen, so that an empty VALUE.ARRAY gives an empty array
        // and not a null.
        CIMValue::Rep* rep = cimvalue::startArray(t, out, 0);
        Element e;
        while (x_.next(e)) {
            tick();
            bool ok;
            if (e.is("VALUE")) {
                ok = cimvalue::appendElement(t, x_.text(), out, rep);
            } else if (e.is("VALUE.NULL")) {
                x_.skip();
                ok = cimvalue::appendElement(t, nullElementText(t), out, rep);
            } else {
                unexpected(e, "VALUE.ARRAY");
            }
            if (!ok) parseError(std::string("VALUE.ARRAY holds an invalid ") + cimTypeToString(t));
        }
    }

    void readRefArray(CIMValue& out) {
        CIMValue::Rep* rep = cimvalue::startArray(CIMTYPE_REFERENCE, out, 0);
        Element e;
        while (x_.next(e)) {
            tick();
            if (e.is("VALUE.REFERENCE")) {
                cimvalue::appendReference(rep, readReferenceBody(0));
            } else if (e.is("VALUE.NULL")) {
                x_.skip();
                // An empty path holds the place of a null reference, so that the elements after it
                // keep their index.
                cimvalue::appendReference(rep, CIMObjectPath());
            } else {
                unexpected(e, "VALUE.REFARRAY");
            }
        }
    }

    CIMQualifier readQualifier(const Element& n) {
        const CIMName& name = nameAttr(n, kSlotQualifier);
        CIMType t = typeAttrOf(n, "TYPE", true, CIMTYPE_STRING);
        Uint32 bits = 0;
        if (boolAttr(n, "OVERRIDABLE", true)) bits |= CIMFlavor::OVERRIDABLE;
        if (boolAttr(n, "TOSUBCLASS", true)) bits |= CIMFlavor::TOSUBCLASS;
        if (boolAttr(n, "TOINSTANCE", false)) bits |= CIMFlavor::TOINSTANCE;
        if (boolAttr(n, "TRANSLATABLE", false)) bits |= CIMFlavor::TRANSLATABLE;
        bool propagated = boolAttr(n, "PROPAGATED", false);
        // Begins as a null of the stated type, which is what remains when the QUALIFIER has no
        // child.
        CIMValue v(t, false);
        Element k;
        if (x_.next(k)) {
            if (k.is("VALUE")) readScalar(t, v);
            else if (k.is("VALUE.ARRAY")) readArray(t, v);
            else unexpected(k, "QUALIFIER");
            if (x_.next(k)) parseError("QUALIFIER holds more than one value");
        }
        return CIMQualifier(name, v, CIMFlavor(bits), propagated);
    }

    // position is the property's index in its instance. It only selects the cache slots for the
    // name and the class origin; the result does not depend on it.
    CIMProperty readProperty(const Element& n, size_t position) {
        enum { Scalar, ArrayKind, Reference } kind =
            n.is("PROPERTY") ? Scalar : n.is("PROPERTY.ARRAY") ? ArrayKind : Reference;
        const char* kindName = kind == Scalar ? "PROPERTY" : kind == ArrayKind ? "PROPERTY.ARRAY" : "PROPERTY.REFERENCE";
        // Static because references to it stand in for the names that are absent, and so that no
        // empty name has to be built for each property.
        static const CIMName kNoName;
        const CIMName& name = nameAttr(n, slotAt(kSlotProperty, position, 64));
        const CIMName& classOrigin =
            n.find("CLASSORIGIN") ? nameAttr(n, "CLASSORIGIN", slotAt(kSlotClassOrigin, position, 64)) : kNoName;
        bool propagated = boolAttr(n, "PROPAGATED", false);
        Uint32 arraySize = 0;
        const CIMName* refClass = &kNoName;
        CIMType t = CIMTYPE_REFERENCE;
        // PROPERTY.REFERENCE says its type by its name, so TYPE is read only for the other two
        // kinds, and those may not claim to be references.
        if (kind != Reference) {
            t = typeAttrOf(n, "TYPE", true, CIMTYPE_STRING);
            if (t == CIMTYPE_REFERENCE) parseError(std::string(kindName) + " of type reference");
        }
        if (kind == ArrayKind) {
            if (const std::string_view* as = n.find("ARRAYSIZE")) {
                CIMValue sz;
                if (!cimvalue::parseScalar(CIMTYPE_UINT32, *as, sz)) parseError("bad ARRAYSIZE");
                sz.get(arraySize);
            }
        }
        if (kind == Reference && n.find("REFERENCECLASS")) refClass = &nameAttr(n, "REFERENCECLASS");

        CIMProperty p(name, CIMValue(), arraySize, *refClass, classOrigin, propagated);
        // Begins as a null of the right type and shape, so a property without a value child still
        // knows what it is. It is moved into p at the very end, once the value has been read.
        CIMValue v(t, kind == ArrayKind);
        Element k;
        // Qualifiers have to come first. The loop stops at the first element of another name,
        // which must be the value, and whatever follows the value, a QUALIFIER included, is
        // refused.
        bool more = x_.next(k);
        while (more && k.is("QUALIFIER")) {
            p.addQualifier(readQualifier(k));
            more = x_.next(k);
        }
        if (more) {
            if (kind == Scalar) {
                if (!k.is("VALUE")) unexpected(k, "PROPERTY");
                readScalar(t, v);
            } else if (kind == ArrayKind) {
                if (!k.is("VALUE.ARRAY")) unexpected(k, "PROPERTY.ARRAY");
                readArray(t, v);
            } else {
                if (!k.is("VALUE.REFERENCE")) unexpected(k, "PROPERTY.REFERENCE");
                cimvalue::setReference(v, readReferenceBody(0));
            }
            if (x_.next(k)) parseError(std::string(kindName) + " holds more than one value");
        }
        cimvalue::setValue(p, std::move(v));
        return p;
    }

    CIMInstance readInstance(const Element& n) {
        if (!n.is("INSTANCE")) parseError("expected INSTANCE, found " + shown(n.name));
        CIMInstance inst(nameAttr(n, "CLASSNAME", kSlotInstanceClass));
        // Room is reserved for as many properties as the previous instance had, since instances of
        // one enumeration tend to be alike. A wrong guess costs some memory or a reallocation,
        // nothing else.
        cimvalue::reserveProperties(inst, propertyHint_);
        bool seenProperty = false;
        Element c;
        while (x_.next(c)) {
            tick();
            if (c.is("QUALIFIER")) {
                if (seenProperty) parseError("QUALIFIER after PROPERTY in INSTANCE");
                inst.addQualifier(readQualifier(c));
            } else if (c.is("PROPERTY") || c.is("PROPERTY.ARRAY") || c.is("PROPERTY.REFERENCE")) {
                seenProperty = true;
                // The property count before the append is the index the new property will get,
                // which is the position readProperty wants.
                cimvalue::appendProperty(inst, readProperty(c, inst.getPropertyCount()));
            } else {
                unexpected(c, "INSTANCE");
            }
        }
        // Runs once, when all names are present, and before the instance is returned, so no caller
        // sees one with a repeated property.
        refuseRepeatedProperty(inst);
        propertyHint_ = inst.getPropertyCount();
        return inst;
    }

    CIMInstance readNamedInstance() {
        const char* why = "VALUE.NAMEDINSTANCE must hold INSTANCENAME and INSTANCE";
        Element k;
        if (!x_.next(k)) parseError(why);
        CIMObjectPath path = readInstanceName(k, 0);
        if (!x_.next(k)) parseError(why);
        CIMInstance inst = readInstance(k);
        if (x_.next(k)) parseError(why);
        cimvalue::setPath(inst, std::move(path));
        return inst;
    }

    CIMParamValue readParamValue(const Element& n) {
        std::string_view nameText = requiredAttr(n, "NAME");
        if (!CIMName::legal(nameText.data(), nameText.size())) parseError("PARAMVALUE NAME is not a CIM name");
        String name(nameText.data(), nameText.size());
        // Remembers whether the sender stated a type at all; t alone cannot tell, as it is string
        // by default.
        bool typed = n.find("PARAMTYPE") || n.find("EmbeddedObject") || n.find("EMBEDDEDOBJECT");
        CIMType t = typeAttrOf(n, "PARAMTYPE", false, CIMTYPE_STRING);
        Element c;
        // No child means null: of the stated type if there is one, otherwise without any type.
        if (!x_.next(c)) return CIMParamValue(name, typed ? CIMValue(t, false) : CIMValue(), typed);
        // Type and child have to agree about references. A stated type other than reference
        // refuses a reference child, and type reference refuses any other child; without a stated
        // type a reference child is accepted as it is.
        bool refChild = c.is("VALUE.REFERENCE") || c.is("VALUE.REFARRAY") || c.is("INSTANCENAME") || c.is("CLASSNAME");
        if (refChild && typed && t != CIMTYPE_REFERENCE)
            parseError("PARAMVALUE " + shown(nameText) + " holds a reference but is typed otherwise");
        if (!refChild && t == CIMTYPE_REFERENCE)
            parseError("PARAMVALUE " + shown(nameText) + " is typed reference but holds no reference");
        CIMValue v;
        if (c.is("VALUE")) {
            readScalar(t, v);
        } else if (c.is("VALUE.ARRAY")) {
            readArray(t, v);
        } else if (c.is("VALUE.REFERENCE")) {
            cimvalue::setReference(v, readReferenceBody(0));
        } else if (c.is("VALUE.REFARRAY")) {
            readRefArray(v);
        } else if (c.is("INSTANCENAME") || c.is("CLASSNAME")) {
            cimvalue::setReference(v, readAnyPath(c, 0));
        } else if (c.is("INSTANCE") || c.is("VALUE.NAMEDINSTANCE") || c.is("CLASS")) {
            // Embedded objects are handed over as the CIM-XML text that was sent.
            CIMType et = c.is("CLASS") ? CIMTYPE_OBJECT : CIMTYPE_INSTANCE;
            // The start of the element has to be noted before skip() moves past it, since source()
            // needs it to give back the element's text.
            size_t at = c.offset;
            x_.skip();
            std::string_view src = x_.source(at);
            cimvalue::setText(v, et, String(src.data(), src.size()));
        } else {
            unexpected(c, "PARAMVALUE");
        }
        if (x_.next(c)) parseError("PARAMVALUE holds more than one value");
        return CIMParamValue(name, v, typed);
    }

    // Reads an ERROR answer; the caller throws it once the rest of the
    // message has been read and found well-formed.
    void throwErrorLater(const Element& err) {
        // Despite the name, the ERROR itself is not thrown here: its code and text are stored in
        // errorCode_ and errorText_. An exception from this function means that the ERROR element
        // is malformed.
        std::string_view code = requiredAttr(err, "CODE");
        CIMValue c;
        if (!cimvalue::parseScalar(CIMTYPE_UINT32, code, c)) parseError("ERROR CODE is not a number");
        Uint32 n = 0;
        c.get(n);
        const std::string_view* d = err.find("DESCRIPTION");
        String description = d ? String(d->data(), d->size()) : String();
        Element e;
        while (x_.next(e)) {
            if (!e.is("INSTANCE")) unexpected(e, "ERROR");
            // INSTANCE children of an ERROR are allowed, but their content is dropped.
            x_.skip();
        }
        Element extra;
        if (x_.next(extra)) parseError("ERROR must stand alone");
        // The number is taken over without a look at whether it is a known status code.
        errorCode_ = static_cast<CIMStatusCode>(n);
        errorText_ = description;
    }

    // This and errorText_ mean something only after throwErrorLater has returned.
    CIMStatusCode errorCode_ = CIM_ERR_FAILED;
    String errorText_;

private:
    // Gives data back unchanged so that the check can stand inside the reader's initializer.
    static char* checkSize(char* data, size_t size) {
        if (size > kMaxMessageBytes) parseError("message larger than " + std::to_string(kMaxMessageBytes) + " bytes");
        if (size == 0) parseError("empty message");
        return data;
    }

    template <size_t N>
    void versionAttr(const Element& e, const char (&attr)[N], int major, const char* cimError) {
        std::string_view v = requiredAttr(e, attr);
        // Only the major number has to agree: where 2 is asked for, 2.3 passes, while 1.0 and text
        // that is no version do not.
        if (majorVersion(v) != major)
            throw UnsupportedVersionException(cimError, std::string(attr) + " " + shown(v) + " is not supported");
    }

    xml::Reader x_;
    const std::chrono::steady_clock::time_point* deadline_;
    unsigned ticks_ = 0;
    NameCache names_;
    // Property count of the instance read last; readInstance reserves by it.
    Uint32 propertyHint_ = 0;
    // The property names of the instance checked last, held (so none is
    // freed and its place reused while compared).
    std::vector<CIMName> namesChecked_;

    // One property given twice (in any case) is two answers to one question:
    // the instance is refused, never read by the first. The name cache hands
    // out one name per spelling, so an instance of the names checked last
    // (an enumeration's usual case) needs no new look.
    void refuseRepeatedProperty(const CIMInstance& inst) {
        // Compares the addresses of the name strings, not their characters. After an instance with
        // A and B has been checked, the next one with A and B in that order passes after two
        // pointer comparisons; another order, spelling or number of names goes through
        // repeatedName.
        const Uint32 n = inst.getPropertyCount();
        bool same = namesChecked_.size() == n;
        for (Uint32 i = 0; same && i < n; ++i)
            same = &namesChecked_[i].getString() == &inst.getProperty(i).getName().getString();
        if (same) return;
        if (const String* twice = repeatedName(n, [&](size_t i) -> const String& {
                return inst.getProperty(static_cast<Uint32>(i)).getName().getString();
            }))
            parseError("PROPERTY " + shown(twice->str()) + " given twice in INSTANCE");
        // Replaced only after the check has passed, so a match with this list means that there are
        // no repeats.
        namesChecked_.clear();
        for (Uint32 i = 0; i < n; ++i) namesChecked_.push_back(inst.getProperty(i).getName());
    }
};

// Reads the content of IRETURNVALUE to its end, so that the caller's next() looks behind it. The
// operation decides what items are expected and which list of the response they fill.
void readItems(Decoder& d, Operation op, Response& rs) {
    xml::Reader& x = d.reader();
    Element it;
    switch (op) {
    case Operation::GetInstance:
        if (!x.next(it)) parseError("GetInstance must return exactly one INSTANCE");
        // The answer to GetInstance is a bare INSTANCE without a path, so none is set here; the
        // caller knows which one it asked for.
        rs.instances.append(d.readInstance(it));
        if (x.next(it)) parseError("GetInstance must return exactly one INSTANCE");
        break;
    case Operation::EnumerateInstances:
        while (x.next(it)) {
            if (!it.is("VALUE.NAMEDINSTANCE")) Decoder::unexpected(it, "IRETURNVALUE");
            rs.instances.append(d.readNamedInstance());
        }
        break;
    case Operation::EnumerateInstanceNames:
        while (x.next(it)) {
            d.tick();
            rs.names.append(d.readInstanceName(it, 0));
        }
        break;
    case Operation::AssociatorNames:
    case Operation::ReferenceNames:
        while (x.next(it)) {
            d.tick();
            if (!it.is("OBJECTPATH")) Decoder::unexpected(it, "IRETURNVALUE");
            Element p;
            // The two forms accepted here both carry a host and a namespace; the local and bare
            // forms are refused.
            if (!x.next(p) || !(p.is("INSTANCEPATH") || p.is("CLASSPATH")))
                parseError("OBJECTPATH must hold INSTANCEPATH or CLASSPATH");
            rs.names.append(d.readAnyPath(p, 0));
            if (x.next(p)) parseError("OBJECTPATH must hold INSTANCEPATH or CLASSPATH");
        }
        break;
    case Operation::Associators:
    case Operation::References:
        while (x.next(it)) {
            const char* why = "VALUE.OBJECTWITHPATH must hold INSTANCEPATH and INSTANCE";
            if (!it.is("VALUE.OBJECTWITHPATH")) Decoder::unexpected(it, "IRETURNVALUE");
            Element k;
            // In contrast to AssociatorNames a class path is not accepted, because an INSTANCE has
            // to follow.
            if (!x.next(k) || !k.is("INSTANCEPATH")) parseError(why);
            CIMObjectPath path = d.readInstancePath(0);
            if (!x.next(k)) parseError(why);
            CIMInstance inst = d.readInstance(k);
            if (x.next(k)) parseError(why);
            cimvalue::setPath(inst, std::move(path));
            rs.objects.append(cimvalue::makeObject(std::move(inst)));
        }
        break;
    default:
        // Operations without items: anything inside is skipped.
        while (x.next(it)) x.skip();
        break;
    }
}

}  // namespace

// ====================================================================== public API

const char* operationName(Operation op) {
    for (const OpName& o : kOps)
        if (o.op == op) return o.name;
    return "";
}

// op is left as it was when the name is not known.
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

UnsupportedVersionException::UnsupportedVersionException(const char* cimError, const std::string& what)
    : CIMXmlParseException(String(what)), _cimError(cimError) {}

// Fields that the operation has no use for are ignored, and optional ones that are unset are left
// out of the message. A value that XML cannot carry, or an empty namespace, ends in an exception.
std::string encodeRequest(const Request& rq) {
    std::string body;
    body.reserve(1024);
    Out w(body);
    startMessage(w, rq.messageId, "SIMPLEREQ");
    if (rq.op == Operation::InvokeMethod) {
        w.start("METHODCALL");
        w.attr("NAME", rq.methodName.getString().str());
        // The namespace of the request goes before that of the target path, which serves only when
        // the request has none. With neither, writeLocalNamespace throws.
        CIMNamespaceName ns = rq.nameSpace.isNull() ? rq.objectName.getNameSpace() : rq.nameSpace;
        if (rq.objectName.getKeyBindings().size() == 0) {
            w.start("LOCALCLASSPATH");
            writeLocalNamespace(w, ns);
            writeClassName(w, rq.objectName.getClassName());
            w.end();
        } else {
            w.start("LOCALINSTANCEPATH");
            writeLocalNamespace(w, ns);
            writeInstanceName(w, rq.objectName, 0);
            w.end();
        }
        for (const CIMParamValue& pv : rq.inParameters) writeParamValue(w, pv);
        w.end();
        endMessage(w);
        return body;
    }
    w.start("IMETHODCALL");
    w.attr("NAME", operationName(rq.op));
    // For intrinsic operations only rq.nameSpace counts; a namespace inside objectName or in the
    // path of the modified instance is not looked at.
    writeLocalNamespace(w, rq.nameSpace);
    switch (rq.op) {
    case Operation::GetInstance:
        iparamStart(w, "InstanceName");
        writeInstanceName(w, rq.objectName, 0);
        w.end();
        boolParam(w, "LocalOnly", rq.localOnly);
        boolParam(w, "IncludeQualifiers", rq.includeQualifiers);
        boolParam(w, "IncludeClassOrigin", rq.includeClassOrigin);
        propertyListParam(w, rq.propertyList);
        break;
    case Operation::EnumerateInstances:
        classParam(w, "ClassName", rq.className);
        boolParam(w, "LocalOnly", rq.localOnly);
        boolParam(w, "DeepInheritance", rq.deepInheritance);
        boolParam(w, "IncludeQualifiers", rq.includeQualifiers);
        boolParam(w, "IncludeClassOrigin", rq.includeClassOrigin);
        propertyListParam(w, rq.propertyList);
        break;
    case Operation::EnumerateInstanceNames: classParam(w, "ClassName", rq.className); break;
    case Operation::Associators:
    case Operation::AssociatorNames:
        objectNameParam(w, rq.objectName);
        classParam(w, "AssocClass", rq.assocClass);
        classParam(w, "ResultClass", rq.resultClass);
        stringParam(w, "Role", rq.role);
        stringParam(w, "ResultRole", rq.resultRole);
        // AssociatorNames returns paths only, so parameters about the content of instances belong
        // to Associators alone. decodeRequest draws the same line and refuses them for the
        // names-only operations; References and ReferenceNames differ in the same way.
        if (rq.op == Operation::Associators) {
            boolParam(w, "IncludeQualifiers", rq.includeQualifiers);
            boolParam(w, "IncludeClassOrigin", rq.includeClassOrigin);
            propertyListParam(w, rq.propertyList);
        }
        break;
    case Operation::References:
    case Operation::ReferenceNames:
        objectNameParam(w, rq.objectName);
        classParam(w, "ResultClass", rq.resultClass);
        stringParam(w, "Role", rq.role);
        if (rq.op == Operation::References) {
            boolParam(w, "IncludeQualifiers", rq.includeQualifiers);
            boolParam(w, "IncludeClassOrigin", rq.includeClassOrigin);
            propertyListParam(w, rq.propertyList);
        }
        break;
    case Operation::ModifyInstance:
        iparamStart(w, "ModifiedInstance");
        w.start("VALUE.NAMEDINSTANCE");
        // The target is the path kept in the modified instance itself; rq.objectName plays no part
        // here.
        writeInstanceName(w, rq.modifiedInstance.getPath(), 0);
        writeInstance(w, rq.modifiedInstance);
        w.end();
        w.end();
        boolParam(w, "IncludeQualifiers", rq.includeQualifiers);
        propertyListParam(w, rq.propertyList);
        break;
    case Operation::DeleteInstance:
        iparamStart(w, "InstanceName");
        writeInstanceName(w, rq.objectName, 0);
        w.end();
        break;
    // Dealt with above by the early return.
    case Operation::InvokeMethod: break;
    case Operation::GetClass:
        classParam(w, "ClassName", rq.className);
        boolParam(w, "LocalOnly", rq.localOnly);
        boolParam(w, "IncludeQualifiers", rq.includeQualifiers);
        boolParam(w, "IncludeClassOrigin", rq.includeClassOrigin);
        propertyListParam(w, rq.propertyList);
        break;
    }
    w.end();
    endMessage(w);
    return body;
}

// Names the target of a request outside the message body: the namespace alone for an intrinsic
// operation, the whole object path for a method call, percent-encoded in both cases.
std::string cimObjectHeader(const Request& rq) {
    if (rq.op != Operation::InvokeMethod) return percentEncode(rq.nameSpace.getString().str());
    CIMObjectPath p = rq.objectName;
    // Done on a copy, so the request keeps its path. The host is taken out, and a namespace in the
    // request replaces that of the path, in line with encodeRequest.
    p.setHost(String());
    if (!rq.nameSpace.isNull()) p.setNameSpace(rq.nameSpace);
    return percentEncode(p.toString().str());
}

Response decodeResponse(const std::string& body, Operation op, const String& expectedMethod) {
    // The decoder wants a writable buffer, so a const body has to be copied; a caller that owns a
    // writable one saves the copy with the overload below.
    std::vector<char> copy(body.begin(), body.end());
    return decodeResponse(copy.data(), copy.size(), op, expectedMethod);
}

Response decodeResponse(char* data, size_t size, Operation op, const String& expectedMethod) {
    return decodeResponse(data, size, op, expectedMethod, nullptr);
}

// Reads one answer in document order and throws at whatever is out of place. An answer that holds
// an ERROR ends in a CIMException as well, so a Response that is returned means success. A null
// deadline sets no time limit.
Response decodeResponse(char* data, size_t size, Operation op, const String& expectedMethod,
                        const std::chrono::steady_clock::time_point* deadline, size_t checked) {
    Decoder d(data, size, deadline, checked);
    xml::Reader& x = d.reader();
    Response rs;
    rs.op = op;
    Element simple;
    d.openMessage(rs.messageId, "SIMPLERSP", simple);
    const bool intrinsic = op != Operation::InvokeMethod;
    const char* respKind = intrinsic ? "IMETHODRESPONSE" : "METHODRESPONSE";
    Element resp;
    if (!x.next(resp)) parseError(std::string("element SIMPLERSP must hold exactly one ") + respKind);
    if (!resp.isName(respKind)) parseError(std::string("expected ") + respKind + " in SIMPLERSP, found " + shown(resp.name));
    std::string_view nameText = d.requiredAttr(resp, "NAME");
    String name(nameText.data(), nameText.size());
    // For InvokeMethod the caller has to pass expectedMethod: operationName gives an empty string
    // for it, which no real method name would match.
    String expected = expectedMethod.empty() ? String(operationName(op)) : expectedMethod;
    if (!String::equalNoCase(name, expected))
        parseError("response answers method " + shown(nameText) + ", not " + expected.str());
    rs.methodName = name;

    bool error = false;
    Element k;
    // While more is true, k holds an element that has not been dealt with yet; each branch has to
    // use it up before it asks for the next one.
    bool more = x.next(k);
    if (more && k.is("ERROR")) {
        d.throwErrorLater(k);
        error = true;
    } else if (!intrinsic) {
        if (more && k.is("RETURNVALUE")) {
            CIMType t = d.typeAttrOf(k, "PARAMTYPE", false, CIMTYPE_STRING);
            const bool typedAttr = k.find("PARAMTYPE") != nullptr;
            rs.hasReturnValue = true;
            Element v;
            // An empty RETURNVALUE is a null of the stated type, or of type string when none is
            // stated; hasReturnValue tells it from an answer that has no RETURNVALUE at all.
            if (!x.next(v)) {
                rs.returnValue = CIMValue(t, false);
            } else {
                if (v.is("VALUE")) {
                    if (t == CIMTYPE_REFERENCE) parseError("RETURNVALUE typed reference holds a VALUE");
                    d.readScalar(t, rs.returnValue);
                } else if (v.is("VALUE.REFERENCE")) {
                    if (typedAttr && t != CIMTYPE_REFERENCE) parseError("RETURNVALUE holds a reference but is typed otherwise");
                    cimvalue::setReference(rs.returnValue, d.readReferenceBody(0));
                } else {
                    Decoder::unexpected(v, "RETURNVALUE");
                }
                if (x.next(v)) parseError("RETURNVALUE holds more than one value");
            }
            more = x.next(k);
        }
        while (more) {
            if (!k.is("PARAMVALUE")) Decoder::unexpected(k, "METHODRESPONSE");
            rs.outParameters.append(d.readParamValue(k));
            more = x.next(k);
        }
        // Runs after all parameters are in, over their final places in the list, since the pointer
        // it returns refers to a name inside that list.
        if (const String* twice = repeatedName(rs.outParameters.size(), [&](size_t i) -> const String& {
                return rs.outParameters[static_cast<Uint32>(i)].getParameterName();
            }))
            parseError("PARAMVALUE " + shown(twice->str()) + " given twice in METHODRESPONSE");
    } else {
        const bool noResult = op == Operation::ModifyInstance || op == Operation::DeleteInstance;
        // An answer without IRETURNVALUE counts as an empty result, except for GetInstance, which
        // must deliver an instance. ModifyInstance and DeleteInstance are the reverse case and may
        // not have one.
        if (more) {
            if (!k.is("IRETURNVALUE")) Decoder::unexpected(k, "IMETHODRESPONSE");
            if (noResult) parseError(std::string(operationName(op)) + " answers with a return value");
            readItems(d, op, rs);
            Element extra;
            if (x.next(extra)) Decoder::unexpected(extra, "IMETHODRESPONSE");
        } else if (op == Operation::GetInstance) {
            parseError("GetInstance answered without IRETURNVALUE");
        }
    }
    Element extra;
    if (x.next(extra)) parseError(std::string("element SIMPLERSP must hold exactly one ") + respKind);
    d.closeMessage("SIMPLERSP");
    // Thrown last, so an answer that is broken after its ERROR is reported as a parse error and
    // not with the server's status.
    if (error) throw CIMException(d.errorCode_, d.errorText_);
    return rs;
}

namespace {

struct ParamSeen {
    std::unordered_map<std::string, bool> names;
    void mark(std::string_view n) {
        // The key is folded to lower case, so Role and ROLE count as the same parameter; the error
        // text still shows the name as it was sent.
        std::string key(n);
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!names.emplace(std::move(key), true).second) badParam("parameter " + shown(n) + " given twice");
    }
};

void readBoolParam(Decoder& d, const std::string& name, std::optional<bool>& out) {
    xml::Reader& x = d.reader();
    Element v;
    if (!x.next(v)) return;  // null: the server default applies
    if (!v.is("VALUE")) badParam(name + " must be a boolean VALUE");
    CIMValue b;
    if (!cimvalue::parseScalar(CIMTYPE_BOOLEAN, x.text(), b)) badParam(name + " must be TRUE or FALSE");
    Element extra;
    if (x.next(extra)) badParam(name + " must be a boolean VALUE");
    // Set through a local because out is optional: it receives a value only after the whole
    // parameter has been found in order.
    bool value = false;
    b.get(value);
    out = value;
}

}  // namespace

Request decodeRequest(const std::string& body) {
    // A copy, because the decoder needs a writable buffer; it has to live until the decoder is
    // done.
    std::vector<char> buf(body.begin(), body.end());
    Decoder d(buf.data(), buf.size(), nullptr);
    xml::Reader& x = d.reader();
    Request rq;
    Element simple;
    d.openMessage(rq.messageId, "SIMPLEREQ", simple);
    Element call;
    if (!x.next(call)) parseError("SIMPLEREQ must hold exactly one method call");
    if (call.is("METHODCALL")) {
        rq.op = Operation::InvokeMethod;
        rq.methodName = d.nameAttr(call);
        Element k;
        if (!x.next(k)) parseError("METHODCALL without a target path");
        if (k.is("LOCALINSTANCEPATH")) rq.objectName = d.readLocalInstancePath(0);
        else if (k.is("LOCALCLASSPATH")) rq.objectName = d.readLocalClassPath();
        else parseError("unexpected " + shown(k.name) + " as METHODCALL target");
        // The namespace is taken out of the path and kept in rq.nameSpace alone, so users of the
        // request have one place to look. encodeRequest takes it from there again.
        rq.nameSpace = rq.objectName.getNameSpace();
        rq.objectName.setNameSpace(CIMNamespaceName());
        ParamSeen seen;
        while (x.next(k)) {
            if (!k.is("PARAMVALUE")) Decoder::unexpected(k, "METHODCALL");
            CIMParamValue pv = d.readParamValue(k);
            seen.mark(pv.getParameterName().str());
            rq.inParameters.append(std::move(pv));
        }
    } else {
        if (!call.is("IMETHODCALL")) Decoder::unexpected(call, "SIMPLEREQ");
        std::string_view nameText = d.requiredAttr(call, "NAME");
        String name(nameText.data(), nameText.size());
        // Refused before the parameters are read. InvokeMethod cannot be the result, as kOps has
        // no row for it, so the code below deals with intrinsic operations only.
        if (!operationFromName(name, rq.op))
            throw CIMException(CIM_ERR_NOT_SUPPORTED, String("CIM_ERR_NOT_SUPPORTED: intrinsic method " +
                                                             text::printable(nameText, 64) + " is not supported"));
        Element k;
        if (!x.next(k) || !k.is("LOCALNAMESPACEPATH")) parseError("IMETHODCALL without LOCALNAMESPACEPATH");
        rq.nameSpace = d.readLocalNamespace();

        const Operation op = rq.op;
        // Set by the parameter that names what the operation works on: InstanceName, ObjectName,
        // ClassName or ModifiedInstance. It is tested after the loop because parameters may come
        // in any order.
        bool hasTarget = false;
        ParamSeen seen;
        Element p;
        while (x.next(p)) {
            if (!p.is("IPARAMVALUE")) Decoder::unexpected(p, "IMETHODCALL");
            std::string pn = str(d.requiredAttr(p, "NAME"));
            // Marked before the value is read, so a repeated parameter is refused even when one of
            // the two is null.
            seen.mark(pn);
            std::string pnShown = text::printable(pn, 64);
            auto is = [&](const char* s) { return eqNoCase(pn, s); };
            // These flags say which operation takes which parameter. A name that exists but does
            // not belong to the operation, such as Role with GetInstance, matches no branch and
            // ends in the last else.
            bool instOp = op == Operation::GetInstance || op == Operation::DeleteInstance;
            bool assocOp = op == Operation::Associators || op == Operation::AssociatorNames;
            bool refOp = op == Operation::References || op == Operation::ReferenceNames;
            bool objOp = op == Operation::Associators || op == Operation::References;
            // GetClass is among them because it too takes its target from ClassName.
            bool enumOp = op == Operation::EnumerateInstances || op == Operation::EnumerateInstanceNames ||
                          op == Operation::GetClass;
            bool classOp = op == Operation::GetClass;
            try {
                Element c;
                // Fetches the parameter's child into c; false means a null parameter. Parameters
                // that name the target refuse a null, while optional ones leave their field as it
                // is.
                auto value = [&]() -> bool { return x.next(c); };
                // To be called once the child has been read to its end. Apart from refusing a
                // second value it also uses up the IPARAMVALUE, on which the next() of the outer
                // loop relies.
                auto single = [&]() {
                    Element extra;
                    if (x.next(extra)) badParam(pnShown + " holds more than one value");
                };
                if (is("InstanceName") && instOp) {
                    if (!value() || !c.is("INSTANCENAME")) badParam("InstanceName must be an INSTANCENAME");
                    rq.objectName = d.readInstanceName(c, 0);
                    single();
                    hasTarget = true;
                } else if (is("ObjectName") && (assocOp || refOp)) {
                    if (!value() || !(c.is("INSTANCENAME") || c.is("CLASSNAME")))
                        badParam("ObjectName must be an INSTANCENAME or CLASSNAME");
                    rq.objectName = d.readAnyPath(c, 0);
                    single();
                    hasTarget = true;
                } else if (is("ClassName") && enumOp) {
                    if (!value() || !c.is("CLASSNAME")) badParam("ClassName must be a CLASSNAME");
                    rq.className = d.readClassName(c);
                    single();
                    hasTarget = true;
                } else if (is("LocalOnly") && (op == Operation::GetInstance || op == Operation::EnumerateInstances || classOp)) {
                    readBoolParam(d, pnShown, rq.localOnly);
                } else if (is("DeepInheritance") && op == Operation::EnumerateInstances) {
                    readBoolParam(d, pnShown, rq.deepInheritance);
                } else if (is("IncludeQualifiers") && (op == Operation::GetInstance || op == Operation::EnumerateInstances ||
                                                       objOp || op == Operation::ModifyInstance || classOp)) {
                    readBoolParam(d, pnShown, rq.includeQualifiers);
                } else if (is("IncludeClassOrigin") &&
                           (op == Operation::GetInstance || op == Operation::EnumerateInstances || objOp || classOp)) {
                    readBoolParam(d, pnShown, rq.includeClassOrigin);
                } else if (is("PropertyList") && (op == Operation::GetInstance || op == Operation::EnumerateInstances ||
                                                  objOp || op == Operation::ModifyInstance || classOp)) {
                    // A null parameter leaves the list null, while an empty VALUE.ARRAY gives a
                    // list without names, the same difference that propertyListParam writes.
                    if (value()) {
                        if (!c.is("VALUE.ARRAY")) badParam("PropertyList must be a VALUE.ARRAY");
                        Array<CIMName> names;
                        Element e;
                        while (x.next(e)) {
                            if (!e.is("VALUE")) badParam("PropertyList holds " + shown(e.name));
                            std::string_view t = x.text();
                            names.append(CIMName(String(t.data(), t.size())));
                        }
                        rq.propertyList = CIMPropertyList(names);
                        single();
                    }
                } else if ((is("AssocClass") && assocOp) || (is("ResultClass") && (assocOp || refOp))) {
                    if (value()) {
                        if (!c.is("CLASSNAME")) badParam(pnShown + " must be a CLASSNAME");
                        (is("AssocClass") ? rq.assocClass : rq.resultClass) = d.readClassName(c);
                        single();
                    }
                } else if ((is("Role") && (assocOp || refOp)) || (is("ResultRole") && assocOp)) {
                    if (value()) {
                        if (!c.is("VALUE")) badParam(pnShown + " must be a VALUE");
                        std::string_view t = x.text();
                        (is("Role") ? rq.role : rq.resultRole) = String(t.data(), t.size());
                        single();
                    }
                } else if (is("ModifiedInstance") && op == Operation::ModifyInstance) {
                    if (!value() || !c.is("VALUE.NAMEDINSTANCE"))
                        badParam("ModifiedInstance must be a VALUE.NAMEDINSTANCE");
                    rq.modifiedInstance = d.readNamedInstance();
                    single();
                    hasTarget = true;
                } else {
                    badParam("parameter " + pnShown + " is not known to " + name.str());
                }
            } catch (const xml::NotWellFormedException&) {
                // Text that is not well-formed XML stays a parse error of the whole message,
                // whichever parameter it shows up in.
                throw;
            } catch (const CIMXmlParseException& e) {
                // The message can be read but this parameter does not hold what it should, so the
                // error becomes CIM_ERR_INVALID_PARAMETER with the parameter's name in front.
                badParam(pnShown + ": " + e.getMessage().str());
            }
        }
        if (!hasTarget) badParam(name.str() + " lacks its required parameter");
    }
    Element extra;
    if (x.next(extra)) parseError("SIMPLEREQ must hold exactly one method call");
    d.closeMessage("SIMPLEREQ");
    return rq;
}

// Looks at the syntax only: the root may have any name, and nothing about CIM is checked. An empty
// or oversized body gives false without being parsed, and an exception from the reader gives false
// too.
bool wellFormed(const std::string& body) {
    if (body.empty() || body.size() > kMaxMessageBytes) return false;
    std::vector<char> buf(body.begin(), body.end());
    try {
        xml::Reader x(buf.data(), buf.size());
        Element root;
        x.root(root);
        x.skip();
        x.finish();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// Operation, method name and message ID are taken over from the request so that the client can
// match the answer; decodeResponse, for one, refuses an answer whose method name differs from the
// expected one.
Response errorResponse(const Request& request, CIMStatusCode code, const String& description) {
    Response r;
    r.op = request.op;
    r.methodName = request.wireMethodName();
    r.messageId = request.messageId;
    r.isError = true;
    r.errorCode = code;
    r.errorDescription = description;
    return r;
}

std::string encodeResponse(const Response& rs) {
    std::string body;
    // Only a guess for reserve(), to spare reallocations; a wrong one does no harm. Ten instances
    // of 20 properties give 512 + 10 * (640 + 20 * 176) = 42112 bytes.
    size_t estimate = 512 + rs.names.size() * 320u;
    for (const CIMInstance& i : rs.instances) estimate += 640 + i.getPropertyCount() * 176u;
    for (const CIMObject& o : rs.objects) estimate += 768 + o.getPropertyCount() * 176u;
    body.reserve(estimate);
    Out w(body);
    startMessage(w, rs.messageId, "SIMPLERSP");
    const bool intrinsic = rs.op != Operation::InvokeMethod;
    w.start(intrinsic ? "IMETHODRESPONSE" : "METHODRESPONSE");
    // Falls back to the name of the operation, which is empty for InvokeMethod, so an answer to a
    // method call has to carry its methodName.
    String name = rs.methodName.empty() ? String(operationName(rs.op)) : rs.methodName;
    w.attr("NAME", name.str());
    // Closes the response element and the message and moves body out. w still refers to body, so
    // nothing may be written after this.
    auto finish = [&]() {
        w.end();
        endMessage(w);
        return std::move(body);
    };
    if (rs.isError) {
        w.start("ERROR");
        w.attr("CODE", std::to_string(static_cast<Uint32>(rs.errorCode)));
        if (!rs.errorDescription.empty()) w.attr("DESCRIPTION", rs.errorDescription.str());
        w.end();
        return finish();
    }
    // INSTANCEPATH needs a host and a namespace. Those of the path come first, then those of the
    // response, and localhost serves as host when neither has one. The path is taken by value, so
    // the response itself stays unchanged.
    auto fullPath = [&](CIMObjectPath p) {
        if (p.getHost().empty()) p.setHost(rs.host.empty() ? String("localhost") : rs.host);
        if (p.getNameSpace().isNull()) p.setNameSpace(rs.nameSpace);
        return p;
    };
    auto writeInstancePath = [&](const CIMObjectPath& path) {
        CIMObjectPath p = fullPath(path);
        w.start("INSTANCEPATH");
        writeNamespacePath(w, p.getHost(), p.getNameSpace());
        writeInstanceName(w, p, 0);
        w.end();
    };
    if (!intrinsic) {
        if (rs.hasReturnValue) {
            const CIMValue& v = rs.returnValue;
            w.start("RETURNVALUE");
            w.attr("PARAMTYPE", typeAttr(v.getType()));
            embeddedAttr(w, v.getType());
            // A null leaves RETURNVALUE empty, which decodeResponse reads back as a null of the
            // type given in PARAMTYPE.
            if (!v.isNull()) {
                if (v.getType() == CIMTYPE_REFERENCE) writeValueReference(w, v.getReference(0));
                else w.leaf("VALUE", v.isArray() ? v.toString().str() : v.elementText(0).str());
            }
            w.end();
        }
        for (const CIMParamValue& pv : rs.outParameters) writeParamValue(w, pv);
        return finish();
    }
    switch (rs.op) {
    // Success of these two is an empty IMETHODRESPONSE; decodeResponse refuses one that has a
    // return value.
    case Operation::ModifyInstance:
    case Operation::DeleteInstance: return finish();
    default: break;
    }
    w.start("IRETURNVALUE");
    switch (rs.op) {
    case Operation::GetInstance:
        // Only the first instance is written. With none, IRETURNVALUE stays empty, and
        // decodeResponse does not accept that for GetInstance.
        if (rs.instances.size() > 0) writeInstance(w, rs.instances[0]);
        break;
    case Operation::EnumerateInstances:
        for (const CIMInstance& inst : rs.instances) {
            w.start("VALUE.NAMEDINSTANCE");
            writeInstanceName(w, inst.getPath(), 0);
            writeInstance(w, inst);
            w.end();
        }
        break;
    case Operation::EnumerateInstanceNames:
        for (const CIMObjectPath& p : rs.names) writeInstanceName(w, p, 0);
        break;
    case Operation::AssociatorNames:
    case Operation::ReferenceNames:
        for (const CIMObjectPath& p : rs.names) {
            w.start("OBJECTPATH");
            writeInstancePath(p);
            w.end();
        }
        break;
    case Operation::GetClass: writeClass(w, rs.classDef); break;
    case Operation::Associators:
    case Operation::References:
        for (const CIMObject& o : rs.objects) {
            w.start("VALUE.OBJECTWITHPATH");
            writeInstancePath(o.getPath());
            writeInstance(w, o.instance());
            w.end();
        }
        break;
    default: break;
    }
    w.end();
    return finish();
}

struct EnumerationWriter::Impl {
    // w holds a reference to text, so text has to be declared before it and an Impl has to stay
    // where it was built, which the unique_ptr provides for. The 16384 bytes beyond a piece are
    // room for the item that fills it up.
    Impl(Sink s, size_t piece, Operation o)
        : sink(std::move(s)), pieceBytes(piece), op(o), w(text) {
        text.reserve(pieceBytes + 16384);
    }
    // Hands the text on once a piece is full.
    void pieceDone() {
        // Called when an item is complete, so pieces end between items and can be longer than
        // pieceBytes. With pieces of 4096, a text that has grown to 3000 bytes waits, and at 6000
        // after the next item it goes out whole.
        if (text.size() < pieceBytes) return;
        // Counted before the call, since the sink may take the text away.
        handedOn += text.size();
        sink(text);
        text.clear();  // whatever the sink left
        // A sink that moved the string out took its memory as well, so the room is reserved anew.
        text.reserve(pieceBytes + 16384);
    }
    void check(bool fits) const {
        // After finish() the closing tags are in the text, so another item would land behind the
        // end of the message.
        if (finished) throw Exception("CIM-XML answer already finished");
        if (!fits) throw Exception(std::string("CIM-XML answer to ") + operationName(op) + " cannot hold this item");
    }
    Sink sink;
    size_t pieceBytes;
    Operation op;
    std::string text;
    Out w;
    size_t handedOn = 0;
    bool finished = false;
};

EnumerationWriter::EnumerationWriter(const String& messageId, Sink sink, size_t pieceBytes, Operation op)
    : impl_(std::make_unique<Impl>(std::move(sink), pieceBytes < 4096 ? 4096 : pieceBytes, op)) {
    // Only operations whose answers hold instances can be streamed. check() later relies on this:
    // an operation other than EnumerateInstances takes its items through objectWithPath.
    if (op != Operation::EnumerateInstances && op != Operation::Associators && op != Operation::References)
        throw Exception(std::string("no streamed CIM-XML answer to ") + operationName(op));
    // Opens the message down to IRETURNVALUE and leaves it so; the items become children of
    // IRETURNVALUE until finish() closes all five open elements.
    Out& w = impl_->w;
    startMessage(w, messageId, "SIMPLERSP");
    w.start("IMETHODRESPONSE");
    w.attr("NAME", operationName(op));
    w.start("IRETURNVALUE");
}

// Defined here, where Impl is complete, as the unique_ptr needs that to delete it. It sends
// nothing: text not fetched through finish() is lost.
EnumerationWriter::~EnumerationWriter() = default;

// The path written is the one passed in; the path held by the instance itself is not looked at.
void EnumerationWriter::namedInstance(const CIMInstance& instance, const CIMObjectPath& path,
                                      const InstanceView& view) {
    Impl& d = *impl_;
    d.check(d.op == Operation::EnumerateInstances);
    d.w.start("VALUE.NAMEDINSTANCE");
    writeInstanceName(d.w, path, 0);
    writeInstance(d.w, instance, &view);
    d.w.end();
    d.pieceDone();
}

// Nothing is filled in here, in contrast to encodeResponse: the path has to bring its own host and
// namespace, and an empty namespace throws.
void EnumerationWriter::objectWithPath(const CIMInstance& instance, const CIMObjectPath& path,
                                       const InstanceView& view) {
    Impl& d = *impl_;
    d.check(d.op != Operation::EnumerateInstances);
    d.w.start("VALUE.OBJECTWITHPATH");
    d.w.start("INSTANCEPATH");
    writeNamespacePath(d.w, path.getHost(), path.getNameSpace());
    writeInstanceName(d.w, path, 0);
    d.w.end();
    writeInstance(d.w, instance, &view);
    d.w.end();
    d.pieceDone();
}

// Returns the text that no piece has carried yet. It does not go through the sink, so the caller
// has to send it after the pieces, and handedOn() does not count it.
std::string EnumerationWriter::finish() {
    Impl& d = *impl_;
    if (!d.finished) {
        d.w.end();  // IRETURNVALUE
        d.w.end();  // IMETHODRESPONSE
        endMessage(d.w);
        d.finished = true;
    }
    return std::move(d.text);
}

size_t EnumerationWriter::handedOn() const { return impl_->handedOn; }

// Works byte by byte: a space becomes %20, and a character of two UTF-8 bytes becomes two escapes.
// The percent sign is not among the characters kept, which is why percentDecode can restore the
// text exactly. The unsigned type keeps c >> 4 within 0 to 15 for bytes from 0x80 up.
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
        // A percent sign that is not followed by two hexadecimal digits stays as it is: %2F gives
        // a slash, while 100% and %G1 are unchanged. The result can hold any byte, so %00 gives a
        // NUL.
        if (text[i] == '%' && i + 2 < text.size() && val(text[i + 1]) >= 0 && val(text[i + 2]) >= 0) {
            r += static_cast<char>(val(text[i + 1]) * 16 + val(text[i + 2]));
            i += 2;
        } else {
            r += text[i];
        }
    }
    return r;
}

bool isXmlMediaType(const std::string& contentType) {
    // type "/" subtype, optional white space around them, then nothing or
    // parameters after ";".
    const size_t end = contentType.find(';');
    // Without a semicolon end is npos and the whole text is taken. "Text/XML ; charset=utf-8" is
    // cut to "Text/XML ", then trimmed and folded to text/xml, which matches.
    std::string type = contentType.substr(0, end);
    const size_t b = type.find_first_not_of(" \t");
    const size_t e = type.find_last_not_of(" \t");
    type = b == std::string::npos ? std::string() : type.substr(b, e - b + 1);
    for (char& c : type)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return type == "application/xml" || type == "text/xml";
}

// Carries on an earlier check: the first checked bytes have passed already and are not looked at
// again. The result is the offset of the first bad byte, or size when there is none. With 100 of
// 250 bytes checked and a bad one at 180, the search returns 80 and the result is 180.
size_t checkedLength(const char* data, size_t size, size_t checked) {
    if (checked >= size) return size;
    return checked + text::firstBadXmlChar(data + checked, size - checked);
}

bool validText(const std::string& text) { return text::validXmlText(text); }

std::string printableText(const std::string& text, size_t maxBytes) { return text::printable(text, maxBytes); }

}  // namespace CimXml
}  // namespace Pegasus
