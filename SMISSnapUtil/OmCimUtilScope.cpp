// OmCimUtil: the named system's scope. The one place where the commands test
// whether an object they plan with or act on belongs to the named system.
#include "OmCimUtil.h"

#include "ProviderVendor.h"


using namespace Pegasus;

namespace {

const char* const kScopeTag = "SMIS::InScope";

bool ScopeEqualNoCase(const std::string& a, const std::string& b) { return OmCimUtil::SameText(a, b); }

// The value names one of the keys whole (OmCimUtil::NamesWhole).
bool ScopeNamesWhole(const std::string& value, const std::vector<std::string>& keys) {
    for (const std::string& key : keys)
        if (!key.empty() && OmCimUtil::NamesWhole(value, key)) return true;
    return false;
}

// One of the keys is a piece of the value (OmCimUtil::NamesPiece).
bool ScopeNamesPiece(const std::string& value, const std::vector<std::string>& keys) {
    for (const std::string& key : keys)
        if (OmCimUtil::NamesPiece(value, key)) return true;
    return false;
}

// The object's InstanceID key ("" when it has none).
std::string GetInstanceIdKey(const CIMObjectPath& object) {
    for (const CIMKeyBinding& key : object.getKeyBindings())
        if (ScopeEqualNoCase(key.getName().getString().str(), "InstanceID")) return key.getValue().str();
    return std::string();
}

// What the object's own keys say. OursByPiece: an InstanceID holds the
// system's Name as a piece, which a longer Name of another system holding
// it ("3PAR-5500-B" for "3PAR-5500") would too: the system-name rule decides.
enum class ScopeVerdict { Ours, OursByPiece, NotOurs, Undecided };

ScopeVerdict ScopeByKeys(const OmSystemScope& scope, const CIMObjectPath& object) {
    bool owned = false;  // a key that names its system outright
    for (const CIMKeyBinding& key : object.getKeyBindings()) {
        const std::string name = key.getName().getString().str();
        if (key.getType() == CIMKeyBinding::REFERENCE) continue;
        const std::string value = key.getValue().str();
        if (ScopeEqualNoCase(name, "SystemName") || ScopeEqualNoCase(name, "Cluster")) {
            if (ScopeNamesWhole(value, scope.keys)) return ScopeVerdict::Ours;
            owned = true;
        } else if (ScopeEqualNoCase(name, "InstanceID")) {
            if (ScopeNamesPiece(value, scope.keys)) return ScopeVerdict::OursByPiece;
        } else if (ScopeEqualNoCase(name, "Name")) {
            // A component of the system named "<system>:<n>" (IBM SVC IO groups, nodes).
            if (ScopeNamesWhole(value, scope.keys)) return ScopeVerdict::Ours;
        }
    }
    return owned ? ScopeVerdict::NotOurs : ScopeVerdict::Undecided;
}

}  // namespace

OmSystemScope OmCimUtil::ScopeOfSystemPath(const CIMObjectPath& system, const std::string& systemName) {
    OmSystemScope scope;
    scope.system = system;
    scope.name = systemName;
    CIMObjectPath path = system;
    const std::string name = GetPropByObjPath(path, "Name");
    if (!name.empty()) scope.keys.push_back(name);
    return scope;
}

OmSystemScope OmCimUtil::ScopeOfService(OmCimConnection& conn, const CIMObjectPath& service,
                                        const std::string& systemName) {
    CIMObjectPath hosted = service;
    const std::string cls = GetPropByObjPath(hosted, "SystemCreationClassName");
    const std::string name = GetPropByObjPath(hosted, "SystemName");
    if (cls.empty() || name.empty()) {
        OmSystemScope scope;
        ScopeOfSystem(conn, systemName, scope);
        return scope;
    }
    Array<CIMKeyBinding> keys;
    keys.append(CIMKeyBinding(CIMName("CreationClassName"), String(cls), CIMKeyBinding::STRING));
    keys.append(CIMKeyBinding(CIMName("Name"), String(name), CIMKeyBinding::STRING));
    return ScopeOfSystemPath(CIMObjectPath(String(), CIMNamespaceName(), CIMName(String(cls)), keys), systemName);
}

bool OmCimUtil::ScopeOfSystem(OmCimConnection& conn, const std::string& systemName, OmSystemScope& scope,
                              const char* tag) {
    scope = ScopeOfSystemPath(GetSystemObjPathByNameProp(conn, systemName), systemName);
    if (!scope.keys.empty()) return true;
    if (tag != nullptr) DEBUG_TRACE(tag, "System [%s] not found", systemName.c_str());
    return false;
}

Array<CIMObjectPath> OmCimUtil::ScopedInstanceNames(OmCimConnection& conn, const OmSystemScope& scope,
                                                    const String& className) {
    Array<CIMObjectPath> result;
    if (scope.keys.empty()) return result;
    const Array<CIMObjectPath> paths = conn.GetInstanceNames(className);
    std::vector<ScopeVerdict> verdicts;
    bool undecided = false;
    std::vector<Uint32> byPiece;
    for (const CIMObjectPath& path : paths) {
        verdicts.push_back(ScopeByKeys(scope, path));
        undecided = undecided || verdicts.back() == ScopeVerdict::Undecided;
        if (verdicts.back() == ScopeVerdict::OursByPiece) byPiece.push_back(static_cast<Uint32>(verdicts.size() - 1));
    }
    // InstanceIDs holding the system's Name as a piece: the system-name rule
    // tells the system's own from those of a system whose Name holds it.
    if (!byPiece.empty()) {
        std::vector<OmSystemKey> keys;
        for (Uint32 i : byPiece) keys.push_back(OmSystemKey{GetInstanceIdKey(paths[i]), true});
        std::vector<bool> owned;
        if (!MatchSystemName(kScopeTag, scope.keys.front(), keys, owned, false, &conn)) owned.assign(keys.size(), false);
        for (std::size_t k = 0; k < byPiece.size(); ++k)
            verdicts[byPiece[k]] = owned[k] ? ScopeVerdict::Ours : ScopeVerdict::NotOurs;
    }
    // The objects whose keys do not say: the system's own associations.
    Array<CIMObjectPath> associated;
    if (undecided) {
        try {
            CIMObjectPath system = scope.system;
            associated = conn.GetAssociatorNames(system, String(), className, String(), String());
        } catch (const CIMException& e) {
            DEBUG_TRACE_NORMAL(kScopeTag, "No association of [%s] to class [%s]: %s",
                               GetObjectPathString(scope.system).c_str(), className.c_str(),
                               e.getMessage().str().c_str());
        }
    }
    for (Uint32 i = 0; i < paths.size(); ++i) {
        bool ours = verdicts[i] == ScopeVerdict::Ours;
        if (verdicts[i] == ScopeVerdict::Undecided)
            for (const CIMObjectPath& other : associated) ours = ours || SameObjectPath(paths[i], other);
        if (ours) result.append(paths[i]);
    }
    return result;
}

bool OmCimUtil::InScope(OmCimConnection& conn, const OmSystemScope& scope, const CIMObjectPath& object) {
    if (scope.keys.empty() || object.getClassName().isNull()) return false;
    if (SameObjectPath(object, scope.system)) return true;
    switch (ScopeByKeys(scope, object)) {
        case ScopeVerdict::Ours:
            return true;
        case ScopeVerdict::OursByPiece: {
            std::vector<bool> owned;
            return MatchSystemName(kScopeTag, scope.keys.front(), {OmSystemKey{GetInstanceIdKey(object), true}}, owned,
                                   false, &conn) &&
                   owned.front();
        }
        case ScopeVerdict::NotOurs:
            return false;
        case ScopeVerdict::Undecided:
            break;
    }
    // An association (a relation, a setting's tie) is the system's when the
    // objects it joins are.
    bool joins = false;
    for (const CIMKeyBinding& key : object.getKeyBindings()) {
        if (key.getType() != CIMKeyBinding::REFERENCE) continue;
        joins = true;
        CIMObjectPath end;
        try {
            end = CIMObjectPath(key.getValue());
        } catch (const Exception&) {
            return false;
        }
        if (end.getKeyBindings().size() == 0 || !InScope(conn, scope, end)) return false;
    }
    if (joins) return true;
    CIMObjectPath system = scope.system;
    try {
        const Array<CIMObjectPath> associated =
            conn.GetAssociatorNames(system, String(), object.getClassName().getString(), String(), String());
        for (const CIMObjectPath& other : associated)
            if (SameObjectPath(object, other)) return true;
    } catch (const CIMException& e) {
        DEBUG_TRACE_NORMAL(kScopeTag, "No association of [%s] to [%s]: %s", GetObjectPathString(system).c_str(),
                           GetObjectPathString(object).c_str(), e.getMessage().str().c_str());
    }
    return false;
}

bool OmCimUtil::RequireInScope(OmCimConnection& conn, const OmSystemScope& scope, const CIMObjectPath& object,
                               const char* tag, const char* what) {
    if (InScope(conn, scope, object)) return true;
    DEBUG_TRACE(tag, "%s [%s] does not belong to system [%s]", what, GetObjectPathString(object).c_str(),
                scope.name.c_str());
    return false;
}

bool OmCimUtil::RequireInScope(OmCimConnection& conn, const OmSystemScope& scope, const std::string& objectText,
                               const char* tag, const char* what) {
    CIMObjectPath object;
    try {
        object = CIMObjectPath(String(objectText));
    } catch (const Exception&) {
        return true;  // not a path: the caller looks it up within the system
    }
    if (object.getClassName().isNull()) return true;
    return RequireInScope(conn, scope, object, tag, what);
}

CIMObjectPath OmCimUtil::ScopedByProp(OmCimConnection& conn, const OmSystemScope& scope, const String& className,
                                      const String& prop, const std::string& value, bool containing) {
    if (value.empty() || scope.keys.empty()) return CIMObjectPath();
    Array<CIMName> names;
    names.append(CIMName(prop));
    const Array<CIMInstance> instances = conn.GetInstances(className, CIMPropertyList(names));
    DEBUG_TRACE_NORMAL("SMIS::ScopedByProp", "Class [%s] got %d instances", className.c_str(),
                       static_cast<int>(instances.size()));
    // The equal values first, then (when asked) those that contain it.
    std::vector<Uint32> equal;
    std::vector<Uint32> holding;
    const String wanted(value);
    for (Uint32 i = 0; i < instances.size(); ++i) {
        const Uint32 at = instances[i].findProperty(CIMName(prop));
        if (at == PEG_NOT_FOUND) continue;
        const CIMValue v = instances[i].getProperty(at).getValue();
        if (v.isNull() || v.isArray() || v.getType() != CIMTYPE_STRING) continue;
        String text;
        v.get(text);
        if (String::equalNoCase(text, wanted)) {
            equal.push_back(i);
        } else if (containing && text.find(wanted) != PEG_NOT_FOUND) {
            holding.push_back(i);
        }
    }
    equal.insert(equal.end(), holding.begin(), holding.end());
    for (Uint32 i : equal) {
        CIMObjectPath path = instances[i].getPath();
        if (!InScope(conn, scope, path)) continue;
        path.setNameSpace(CIMNamespaceName(conn.m_Cimom.GetNameSpace()));
        return path;
    }
    return CIMObjectPath();
}

CIMObjectPath OmCimUtil::ScopedPoolByName(OmCimConnection& conn, const OmSystemScope& scope,
                                          const std::string& poolName) {
    // A pool named so wins over one whose name merely contains the wanted
    // name (Pool1 is not Pool10); 3PAR, Fujitsu and IBM SVC pools are taken
    // by the whole name only.
    bool containing = true;
    switch (OMProviderVendor::GetVendorId(scope.system)) {
        case OM_VENDOR_3PAR:
        case OM_VENDOR_FUJITSU:
        case OM_VENDOR_IBM_SVC:
            containing = false;
            break;
        default:
            break;
    }
    return ScopedByProp(conn, scope, "CIM_StoragePool", "ElementName", poolName, containing);
}
