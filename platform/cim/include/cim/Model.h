// The CIM object model of the client library: names, object paths, values,
// properties, qualifiers, instances and method parameters.
#pragma once

#include <cim/Base.h>

#include <atomic>
#include <memory>

namespace Pegasus {

// A CIM element name (class, property, method, parameter). Compares without
// regard to letter case, as CIM names do; an empty name is the null name.
// Copies share one immutable text (a reference count), so that the many
// copies of the same name in a large answer cost a pointer each.
class CIMName {
public:
    CIMName() = default;
    CIMName(const String& s);
    CIMName(const char* s);
    CIMName(const std::string& s);
    CIMName(const CIMName& o) noexcept : _rep(o._rep) { retain(); }
    CIMName(CIMName&& o) noexcept : _rep(o._rep) { o._rep = nullptr; }
    CIMName& operator=(const CIMName& o) noexcept {
        if (_rep != o._rep) {
            o.retain();
            release();
            _rep = o._rep;
        }
        return *this;
    }
    CIMName& operator=(CIMName&& o) noexcept {
        if (this != &o) {
            release();
            _rep = o._rep;
            o._rep = nullptr;
        }
        return *this;
    }
    ~CIMName() { release(); }

    const String& getString() const { return _rep ? _rep->text : String::EMPTY; }
    bool isNull() const { return _rep == nullptr; }
    bool equal(const CIMName& o) const {
        return _rep == o._rep || String::equalNoCase(getString(), o.getString());
    }
    friend bool operator==(const CIMName& a, const CIMName& b) { return a.equal(b); }
    friend bool operator!=(const CIMName& a, const CIMName& b) { return !a.equal(b); }

    // True when s is a CIM identifier (DSP0004): a letter, '_' or a character
    // U+0080..U+FFEF first, then those or digits; the text must be UTF-8.
    static bool legal(const String& s);
    static bool legal(const char* s, size_t n);

private:
    struct Rep {
        std::atomic<uint32_t> refs;
        String text;
    };
    void retain() const noexcept {
        if (_rep) _rep->refs.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept {
        if (_rep && _rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete _rep;
        _rep = nullptr;
    }
    void assign(std::string&& s);

    Rep* _rep = nullptr;
};

// A namespace name such as "root/emc"; leading and trailing '/' are dropped.
class CIMNamespaceName {
public:
    CIMNamespaceName() = default;
    CIMNamespaceName(const String& s);
    CIMNamespaceName(const char* s) : CIMNamespaceName(String(s)) {}
    CIMNamespaceName(const std::string& s) : CIMNamespaceName(String(s)) {}

    const String& getString() const { return _s; }
    bool isNull() const { return _s.empty(); }
    friend bool operator==(const CIMNamespaceName& a, const CIMNamespaceName& b) {
        return String::equalNoCase(a._s, b._s);
    }
    friend bool operator!=(const CIMNamespaceName& a, const CIMNamespaceName& b) { return !(a == b); }

private:
    String _s;
};

// CIM data types; the numbering is fixed.
enum CIMType {
    CIMTYPE_BOOLEAN = 0,
    CIMTYPE_UINT8 = 1,
    CIMTYPE_SINT8 = 2,
    CIMTYPE_UINT16 = 3,
    CIMTYPE_SINT16 = 4,
    CIMTYPE_UINT32 = 5,
    CIMTYPE_SINT32 = 6,
    CIMTYPE_UINT64 = 7,
    CIMTYPE_SINT64 = 8,
    CIMTYPE_REAL32 = 9,
    CIMTYPE_REAL64 = 10,
    CIMTYPE_CHAR16 = 11,
    CIMTYPE_STRING = 12,
    CIMTYPE_DATETIME = 13,
    CIMTYPE_REFERENCE = 14,
    CIMTYPE_OBJECT = 15,
    CIMTYPE_INSTANCE = 16
};

// "boolean", "uint8", … "reference", "object", "instance".
const char* cimTypeToString(CIMType type);
// Inverse of cimTypeToString (case-insensitive); false for an unknown name.
bool cimTypeFromString(const String& name, CIMType& type);

struct CIMValueAccess;

// One key of an instance path. The value is text; for a REFERENCE key it is
// the referenced path's text form.
class CIMKeyBinding {
public:
    enum Type { BOOLEAN = 0, STRING = 1, NUMERIC = 2, REFERENCE = 3 };

    CIMKeyBinding() = default;
    CIMKeyBinding(const CIMName& name, const String& value, Type type);
    // Key from a value: strings, booleans, integers and references.
    CIMKeyBinding(const CIMName& name, const class CIMValue& value);

    const CIMName& getName() const { return _name; }
    void setName(const CIMName& n) { _name = n; }
    const String& getValue() const { return _value; }
    void setValue(const String& v) { _value = v; }
    Type getType() const { return _type; }
    void setType(Type t) { _type = t; }

    // Names without case; REFERENCE values as the objects they name (their
    // class and key names without case, nested references too).
    friend bool operator==(const CIMKeyBinding& a, const CIMKeyBinding& b);
    friend bool operator!=(const CIMKeyBinding& a, const CIMKeyBinding& b) { return !(a == b); }

private:
    friend struct CIMValueAccess;
    CIMName _name;
    String _value;
    Type _type = STRING;
};

// Path of a CIM instance (or of a class, when it has no keys). The text form is
//   //host/namespace:Class.key1="text",key2=5,key3=TRUE
// with the host and namespace parts only when set, keys in canonical order
// (sorted by name without regard to case), and '"' and '\' escaped with '\'
// inside quoted values. A reference key holds the whole referenced path text.
class CIMObjectPath {
public:
    // The empty path: no class name; toString() gives "".
    CIMObjectPath() = default;
    // Parses the text form; MalformedObjectNameException ("malformed") when the
    // text is not a path. "" gives the empty path. A text without keys is
    // accepted only when it names a namespace ("root/emc:CIM_Foo").
    CIMObjectPath(const String& text);
    CIMObjectPath(const char* text) : CIMObjectPath(String(text)) {}
    CIMObjectPath(const String& host, const CIMNamespaceName& ns, const CIMName& className,
                  const Array<CIMKeyBinding>& keys = Array<CIMKeyBinding>());

    void set(const String& text);
    void clear();

    const String& getHost() const { return _host; }
    void setHost(const String& h) { _host = h; }
    const CIMNamespaceName& getNameSpace() const { return _ns; }
    void setNameSpace(const CIMNamespaceName& ns) { _ns = ns; }
    const CIMName& getClassName() const { return _class; }
    void setClassName(const CIMName& c) { _class = c; }
    // Keys are kept in canonical order.
    const Array<CIMKeyBinding>& getKeyBindings() const { return _keys; }
    void setKeyBindings(const Array<CIMKeyBinding>& keys);
    void setKeyBindings(Array<CIMKeyBinding>&& keys);
    // Index of the key named name (without regard to case, as CIM names
    // compare), or PEG_NOT_FOUND. A path read from text or CIM-XML never
    // holds one name twice; one built with two spellings answers the first.
    Uint32 findKeyBinding(const CIMName& name) const;

    String toString() const;

    // Same host, namespace, class (names without regard to case) and keys.
    bool identical(const CIMObjectPath& o) const;
    friend bool operator==(const CIMObjectPath& a, const CIMObjectPath& b) { return a.identical(b); }
    friend bool operator!=(const CIMObjectPath& a, const CIMObjectPath& b) { return !a.identical(b); }

private:
    String _host;
    CIMNamespaceName _ns;
    CIMName _class;
    Array<CIMKeyBinding> _keys;
};

// A typed CIM value: scalar or array, possibly null. The default value is a
// null boolean scalar.
class CIMValue {
public:
    CIMValue();
    CIMValue(Boolean x);
    CIMValue(Uint8 x);
    CIMValue(Sint8 x);
    CIMValue(Uint16 x);
    CIMValue(Sint16 x);
    CIMValue(Uint32 x);
    CIMValue(Sint32 x);
    CIMValue(Uint64 x);
    CIMValue(Sint64 x);
    CIMValue(Real32 x);
    CIMValue(Real64 x);
    CIMValue(const String& x);
    CIMValue(const char* x);
    CIMValue(const CIMObjectPath& x);
    CIMValue(const Array<Boolean>& x);
    CIMValue(const Array<Uint8>& x);
    CIMValue(const Array<Sint8>& x);
    CIMValue(const Array<Uint16>& x);
    CIMValue(const Array<Sint16>& x);
    CIMValue(const Array<Uint32>& x);
    CIMValue(const Array<Sint32>& x);
    CIMValue(const Array<Uint64>& x);
    CIMValue(const Array<Sint64>& x);
    CIMValue(const Array<Real32>& x);
    CIMValue(const Array<Real64>& x);
    CIMValue(const Array<String>& x);
    CIMValue(const Array<CIMObjectPath>& x);
    // A null value of the given type.
    CIMValue(CIMType type, Boolean isArray, Uint32 arraySize = 0);

    CIMValue(const CIMValue&);
    CIMValue(CIMValue&&) noexcept;
    CIMValue& operator=(const CIMValue&);
    CIMValue& operator=(CIMValue&&) noexcept;
    ~CIMValue();

    CIMType getType() const;
    Boolean isArray() const;
    Boolean isNull() const;
    // Number of elements of an array value (0 when null); 1 for a scalar.
    Uint32 getArraySize() const;

    void setNullValue(CIMType type, Boolean isArray, Uint32 arraySize = 0);
    void clear() { setNullValue(CIMTYPE_BOOLEAN, false); }

    // Typed reads. A value of another type (or array-ness) throws
    // TypeMismatchException; a null value of the right type leaves x alone.
    void get(Boolean& x) const;
    void get(Uint8& x) const;
    void get(Sint8& x) const;
    void get(Uint16& x) const;
    void get(Sint16& x) const;
    void get(Uint32& x) const;
    void get(Sint32& x) const;
    void get(Uint64& x) const;
    void get(Sint64& x) const;
    void get(Real32& x) const;
    void get(Real64& x) const;
    void get(String& x) const;  // string, char16, datetime, object, instance
    void get(CIMObjectPath& x) const;
    void get(Array<Boolean>& x) const;
    void get(Array<Uint8>& x) const;
    void get(Array<Sint8>& x) const;
    void get(Array<Uint16>& x) const;
    void get(Array<Sint16>& x) const;
    void get(Array<Uint32>& x) const;
    void get(Array<Sint32>& x) const;
    void get(Array<Uint64>& x) const;
    void get(Array<Sint64>& x) const;
    void get(Array<Real32>& x) const;
    void get(Array<Real64>& x) const;
    void get(Array<String>& x) const;
    void get(Array<CIMObjectPath>& x) const;

    // Text form: strings raw, integers in decimal, booleans TRUE/FALSE, a
    // reference as its path text, array elements joined by ",", null as "".
    String toString() const;

    // --- Wire helpers (used by the CIM-XML codec) ---
    // A value of a type whose wire form is text: char16, datetime, embedded
    // object or instance, or string.
    static CIMValue fromText(CIMType type, const String& text);
    static CIMValue fromTextArray(CIMType type, const Array<String>& texts);
    // Parses the CIM-XML text of one element of the given type; returns false
    // when the text is not a valid literal of that type (range included).
    static bool parseElement(CIMType type, const String& text, CIMValue& out);
    static bool parseArray(CIMType type, const Array<String>& texts, CIMValue& out);
    // CIM-XML text of element i (0 for a scalar); references have no text form
    // here (use getReference).
    String elementText(Uint32 i) const;
    CIMObjectPath getReference(Uint32 i) const;

    bool equal(const CIMValue& o) const;
    friend bool operator==(const CIMValue& a, const CIMValue& b) { return a.equal(b); }
    friend bool operator!=(const CIMValue& a, const CIMValue& b) { return !a.equal(b); }

    // Arrays and references; shared between copies, never changed once built.
    struct Rep;

private:
    friend struct CIMValueAccess;

    // Scalars of the number and text types live in the value itself (no
    // allocation beyond the text's own); arrays and references in _rep.
    Uint8 _type = CIMTYPE_BOOLEAN;
    bool _isArray = false;
    bool _isNull = true;
    union {
        Uint64 u;
        Sint64 s;
        Real64 r;
    } _num{0};
    String _text;
    std::shared_ptr<const Rep> _rep;
};

// Qualifier flavors (bit set).
class CIMFlavor {
public:
    enum : Uint32 {
        NONE = 0,
        OVERRIDABLE = 1,
        TOSUBCLASS = 2,
        TOINSTANCE = 4,
        TRANSLATABLE = 8,
        DISABLEOVERRIDE = 16,
        RESTRICTED = 32,
        DEFAULTS = OVERRIDABLE | TOSUBCLASS
    };
    CIMFlavor() : _bits(DEFAULTS) {}
    CIMFlavor(Uint32 bits) : _bits(bits) {}
    Uint32 bits() const { return _bits; }
    bool hasFlavor(Uint32 f) const { return (_bits & f) == f; }
    void addFlavor(Uint32 f) { _bits |= f; }
    void removeFlavor(Uint32 f) { _bits &= ~f; }
    // Names of the set flavors separated by blanks, e.g. "OVERRIDABLE TOSUBCLASS".
    String toString() const;
    friend bool operator==(const CIMFlavor& a, const CIMFlavor& b) { return a._bits == b._bits; }

private:
    Uint32 _bits;
};

class CIMQualifier {
public:
    CIMQualifier() = default;
    CIMQualifier(const CIMName& name, const CIMValue& value, const CIMFlavor& flavor = CIMFlavor(),
                 Boolean propagated = false)
        : _name(name), _value(value), _flavor(flavor), _propagated(propagated) {}
    const CIMName& getName() const { return _name; }
    const CIMValue& getValue() const { return _value; }
    void setValue(const CIMValue& v) { _value = v; }
    CIMType getType() const { return _value.getType(); }
    Boolean isArray() const { return _value.isArray(); }
    const CIMFlavor& getFlavor() const { return _flavor; }
    Boolean getPropagated() const { return _propagated; }
    friend bool operator==(const CIMQualifier& a, const CIMQualifier& b);

private:
    CIMName _name;
    CIMValue _value;
    CIMFlavor _flavor;
    Boolean _propagated = false;
};
typedef CIMQualifier CIMConstQualifier;

class CIMProperty {
public:
    CIMProperty() = default;
    CIMProperty(const CIMName& name, const CIMValue& value, Uint32 arraySize = 0,
                const CIMName& referenceClassName = CIMName(), const CIMName& classOrigin = CIMName(),
                Boolean propagated = false);

    const CIMName& getName() const { return _name; }
    void setName(const CIMName& n) { _name = n; }
    const CIMValue& getValue() const { return _value; }
    void setValue(const CIMValue& v) { _value = v; }
    void setValue(CIMValue&& v) { _value = std::move(v); }
    CIMType getType() const { return _value.getType(); }
    Boolean isArray() const { return _value.isArray(); }
    Uint32 getArraySize() const { return _arraySize; }
    const CIMName& getReferenceClassName() const { return _refClass; }
    const CIMName& getClassOrigin() const { return _classOrigin; }
    void setClassOrigin(const CIMName& c) { _classOrigin = c; }
    Boolean getPropagated() const { return _propagated; }
    void setPropagated(Boolean p) { _propagated = p; }

    Uint32 getQualifierCount() const { return _qualifiers.size(); }
    const CIMQualifier& getQualifier(Uint32 i) const { return _qualifiers[i]; }
    // Index of the first qualifier named name (without regard to case), or
    // PEG_NOT_FOUND.
    Uint32 findQualifier(const CIMName& name) const;
    CIMProperty& addQualifier(const CIMQualifier& q) { _qualifiers.append(q); return *this; }

    friend bool operator==(const CIMProperty& a, const CIMProperty& b);

private:
    friend struct CIMValueAccess;
    CIMName _name;
    CIMValue _value;
    Uint32 _arraySize = 0;
    CIMName _refClass;
    CIMName _classOrigin;
    Boolean _propagated = false;
    Array<CIMQualifier> _qualifiers;
};
typedef CIMProperty CIMConstProperty;

class CIMObject;

// An instance: class name, path, qualifiers and properties. The default
// instance is "uninitialized": no class name, no properties, the empty path;
// its getters do not throw.
class CIMInstance {
public:
    CIMInstance() = default;
    explicit CIMInstance(const CIMName& className) : _class(className) {}
    explicit CIMInstance(const CIMObject& object);

    Boolean isUninitialized() const { return _class.isNull(); }
    const CIMName& getClassName() const { return _class; }
    const CIMObjectPath& getPath() const { return _path; }
    void setPath(const CIMObjectPath& p) { _path = p; }

    Uint32 getPropertyCount() const { return _properties.size(); }
    // IndexOutOfBoundsException when i is out of range.
    const CIMProperty& getProperty(Uint32 i) const { return _properties[i]; }
    CIMProperty& getProperty(Uint32 i) { return _properties[i]; }
    // Index of the property named name, without regard to case (CIM names
    // are case-insensitive: "deviceid" finds DeviceID), or PEG_NOT_FOUND.
    // Of two properties whose names differ only in case the first is
    // found, as findQualifier finds the first qualifier of a name.
    Uint32 findProperty(const CIMName& name) const;
    CIMInstance& addProperty(const CIMProperty& p) { _properties.append(p); return *this; }
    CIMInstance& addProperty(CIMProperty&& p) { _properties.append(std::move(p)); return *this; }
    void removeProperty(Uint32 i) { _properties.remove(i); }

    Uint32 getQualifierCount() const { return _qualifiers.size(); }
    const CIMQualifier& getQualifier(Uint32 i) const { return _qualifiers[i]; }
    Uint32 findQualifier(const CIMName& name) const;
    CIMInstance& addQualifier(const CIMQualifier& q) { _qualifiers.append(q); return *this; }
    void removeQualifier(Uint32 i) { _qualifiers.remove(i); }

    friend bool operator==(const CIMInstance& a, const CIMInstance& b);

private:
    friend struct CIMValueAccess;
    CIMName _class;
    CIMObjectPath _path;
    Array<CIMProperty> _properties;
    Array<CIMQualifier> _qualifiers;
};
typedef CIMInstance CIMConstInstance;

// A result of associators/references: an instance with its full path.
class CIMObject {
public:
    CIMObject() = default;
    CIMObject(const CIMInstance& i) : _inst(i) {}

    Boolean isUninitialized() const { return _inst.isUninitialized(); }
    Boolean isInstance() const { return !_inst.isUninitialized(); }
    Boolean isClass() const { return false; }
    const CIMName& getClassName() const { return _inst.getClassName(); }
    const CIMObjectPath& getPath() const { return _inst.getPath(); }
    void setPath(const CIMObjectPath& p) { _inst.setPath(p); }
    Uint32 getPropertyCount() const { return _inst.getPropertyCount(); }
    const CIMProperty& getProperty(Uint32 i) const { return _inst.getProperty(i); }
    Uint32 findProperty(const CIMName& n) const { return _inst.findProperty(n); }
    Uint32 getQualifierCount() const { return _inst.getQualifierCount(); }
    const CIMQualifier& getQualifier(Uint32 i) const { return _inst.getQualifier(i); }
    const CIMInstance& instance() const { return _inst; }
    friend bool operator==(const CIMObject& a, const CIMObject& b) { return a._inst == b._inst; }

private:
    friend struct CIMValueAccess;
    CIMInstance _inst;
};

inline CIMInstance::CIMInstance(const CIMObject& object) : CIMInstance(object.instance()) {}

// A method parameter: name and value; isTyped says whether the type goes on
// the wire (PARAMTYPE).
class CIMParamValue {
public:
    CIMParamValue() = default;
    CIMParamValue(const String& name, const CIMValue& value, Boolean isTyped = true)
        : _name(name), _value(value), _isTyped(isTyped) {}
    const String& getParameterName() const { return _name; }
    void setParameterName(const String& n) { _name = n; }
    const CIMValue& getValue() const { return _value; }
    void setValue(const CIMValue& v) { _value = v; }
    Boolean isTyped() const { return _isTyped; }
    void setIsTyped(Boolean t) { _isTyped = t; }
    friend bool operator==(const CIMParamValue& a, const CIMParamValue& b) {
        return a._name == b._name && a._value == b._value && a._isTyped == b._isTyped;
    }

private:
    String _name;
    CIMValue _value;
    Boolean _isTyped = true;
};

// Property filter of the instance operations: null (all properties, the
// default) differs from an empty list (no properties).
class CIMPropertyList {
public:
    CIMPropertyList() = default;
    CIMPropertyList(const Array<CIMName>& names) : _null(false), _names(names) {}
    Boolean isNull() const { return _null; }
    void clear() { _null = true; _names.clear(); }
    void set(const Array<CIMName>& names) { _null = false; _names = names; }
    Uint32 size() const { return _names.size(); }
    const CIMName& operator[](Uint32 i) const { return _names[i]; }
    const Array<CIMName>& getPropertyNameArray() const { return _names; }

private:
    Boolean _null = true;
    Array<CIMName> _names;
};

// In-memory class description: method reflection, and the simulated
// provider's GetClass answers.
class CIMParameter {
public:
    CIMParameter() = default;
    CIMParameter(const CIMName& name, CIMType type, Boolean isArray = false, Uint32 arraySize = 0,
                 const CIMName& referenceClassName = CIMName())
        : _name(name), _type(type), _isArray(isArray), _arraySize(arraySize), _refClass(referenceClassName) {}
    const CIMName& getName() const { return _name; }
    CIMType getType() const { return _type; }
    Boolean isArray() const { return _isArray; }
    Uint32 getArraySize() const { return _arraySize; }
    const CIMName& getReferenceClassName() const { return _refClass; }
    Uint32 getQualifierCount() const { return _qualifiers.size(); }
    const CIMQualifier& getQualifier(Uint32 i) const { return _qualifiers[i]; }
    CIMParameter& addQualifier(const CIMQualifier& q) { _qualifiers.append(q); return *this; }

private:
    CIMName _name;
    CIMType _type = CIMTYPE_BOOLEAN;
    Boolean _isArray = false;
    Uint32 _arraySize = 0;
    CIMName _refClass;
    Array<CIMQualifier> _qualifiers;
};

class CIMMethod {
public:
    CIMMethod() = default;
    CIMMethod(const CIMName& name, CIMType returnType) : _name(name), _type(returnType) {}
    const CIMName& getName() const { return _name; }
    CIMType getType() const { return _type; }
    Uint32 getParameterCount() const { return _params.size(); }
    const CIMParameter& getParameter(Uint32 i) const { return _params[i]; }
    CIMMethod& addParameter(const CIMParameter& p) { _params.append(p); return *this; }
    Uint32 getQualifierCount() const { return _qualifiers.size(); }
    const CIMQualifier& getQualifier(Uint32 i) const { return _qualifiers[i]; }
    CIMMethod& addQualifier(const CIMQualifier& q) { _qualifiers.append(q); return *this; }

private:
    CIMName _name;
    CIMType _type = CIMTYPE_UINT32;
    Array<CIMParameter> _params;
    Array<CIMQualifier> _qualifiers;
};

class CIMClass {
public:
    CIMClass() = default;
    explicit CIMClass(const CIMName& className, const CIMName& superClassName = CIMName())
        : _name(className), _super(superClassName) {}
    const CIMName& getClassName() const { return _name; }
    const CIMName& getSuperClassName() const { return _super; }
    Uint32 getMethodCount() const { return _methods.size(); }
    const CIMMethod& getMethod(Uint32 i) const { return _methods[i]; }
    CIMClass& addMethod(const CIMMethod& m) { _methods.append(m); return *this; }
    // Properties and qualifiers, as a provider answers GetClass with them.
    Uint32 getPropertyCount() const { return _properties.size(); }
    const CIMProperty& getProperty(Uint32 i) const { return _properties[i]; }
    CIMClass& addProperty(const CIMProperty& p) { _properties.append(p); return *this; }
    Uint32 getQualifierCount() const { return _qualifiers.size(); }
    const CIMQualifier& getQualifier(Uint32 i) const { return _qualifiers[i]; }
    CIMClass& addQualifier(const CIMQualifier& q) { _qualifiers.append(q); return *this; }

private:
    CIMName _name;
    CIMName _super;
    Array<CIMMethod> _methods;
    Array<CIMProperty> _properties;
    Array<CIMQualifier> _qualifiers;
};
typedef CIMMethod CIMConstMethod;
typedef CIMParameter CIMConstParameter;
typedef CIMClass CIMConstClass;

}  // namespace Pegasus
