// OmCimUtil: the named system's scope. The one place where the commands test
// whether an object they plan with or act on belongs to the named system.
#include "OmCimUtil.h"

#include "ProviderVendor.h"


using namespace Pegasus;

namespace {

const char* const kScopeTag = "SMIS::InScope";

bool ScopeEqualNoCase(const std::string& a, const std::string& b) { return OmCimUtil::SameText(a, b); }

// The system's provider's reading of system keys.
OmSystemNameRule ScopeRule(const OmSystemScope& scope) { return OmSystemNameRule::OfPath(scope.system); }

// The value names one of the keys whole, ignoring case (the rule's Whole).
bool ScopeNamesWhole(const OmSystemNameRule& rule, const std::string& value, const std::vector<std::string>& keys) {
    for (const std::string& key : keys)
        if (!key.empty() && rule.Whole(value, key)) return true;
    return false;
}

// One of the keys is a piece of the value (OmCimUtil::NamesPiece).
bool ScopeNamesPiece(const std::string& value, const std::vector<std::string>& keys) {
    for (const std::string& key : keys)
        if (OmCimUtil::NamesPiece(value, key)) return true;
    return false;
}

// What the object's own keys say. ByRule: a key names the system only
// ignoring case, or an InstanceID holds the system's Name as a piece, which
// another system's could too (one whose Name differs only in case, a longer
// Name holding it: "3PAR-5500-B" for "3PAR-5500"): the system-name rule
// decides, with the key in ruleKey.
enum class ScopeVerdict { Ours, ByRule, NotOurs, Undecided };

bool ScopeNamesExactly(const OmSystemNameRule& rule, const std::string& value, const std::vector<std::string>& keys) {
    for (const std::string& key : keys)
        if (!key.empty() && rule.Exactly(value, key)) return true;
    return false;
}

ScopeVerdict ScopeByKeys(const OmSystemScope& scope, const CIMObjectPath& object, OmSystemKey& ruleKey) {
    bool owned = false;  // a key that names its system outright
    const OmSystemNameRule rule = ScopeRule(scope);
    for (const CIMKeyBinding& key : object.getKeyBindings()) {
        const std::string name = key.getName().getString().str();
        if (key.getType() == CIMKeyBinding::REFERENCE) continue;
        const std::string value = key.getValue().str();
        const bool systemKey = ScopeEqualNoCase(name, "SystemName") || ScopeEqualNoCase(name, "Cluster");
        // "Name": a component of the system named "<system>:<n>" (IBM SVC IO groups, nodes).
        if (systemKey || ScopeEqualNoCase(name, "Name")) {
            if (ScopeNamesExactly(rule, value, scope.keys)) return ScopeVerdict::Ours;
            if (ScopeNamesWhole(rule, value, scope.keys)) {
                ruleKey = OmSystemKey{value, false};
                return ScopeVerdict::ByRule;
            }
            owned = owned || systemKey;
        } else if (ScopeEqualNoCase(name, "InstanceID")) {
            if (ScopeNamesPiece(value, scope.keys)) {
                ruleKey = OmSystemKey{value, true};
                return ScopeVerdict::ByRule;
            }
        }
    }
    return owned ? ScopeVerdict::NotOurs : ScopeVerdict::Undecided;
}

// The system-name rule on the keys the object's own keys left to it: one
// flag per key (false for all when the rule refuses).
// contested (when given): per key, an InstanceID whose text holds another
// system's Name too.
std::vector<bool> ScopeByRule(OmCimUtil& util, OmCimConnection& conn, const OmSystemScope& scope,
                              const std::vector<OmSystemKey>& keys, std::vector<bool>* contested = nullptr) {
    std::vector<bool> owned;
    if (contested != nullptr) contested->assign(keys.size(), false);
    if (keys.empty()) return owned;
    if (!util.MatchSystemName(kScopeTag, ScopeRule(scope), scope.keys.front(), keys, owned, false, &conn, contested))
        owned.assign(keys.size(), false);
    return owned;
}

// An object known by an InstanceID whose text holds the system's Name and
// another system's too ("X#"'s pool "X###TPP0" beside X's "X##TPP0", X's
// aspect "...:PiT-X-1" beside a system "X-1"): what the object is tied to
// decides, the objects associated with it whose own keys name their system
// (a pool's hosting system, an aspect's source volume, a pool's volumes).
// Undecided when none says, or they disagree.
ScopeVerdict ScopeByTies(OmCimUtil& util, OmCimConnection& conn, const OmSystemScope& scope,
                         const CIMObjectPath& object) {
    Array<CIMObjectPath> tied;
    try {
        CIMObjectPath path = object;
        tied = conn.GetAssociatorNames(path, String(), String(), String(), String());
    } catch (const CIMException& e) {
        util.DEBUG_TRACE_NORMAL(kScopeTag, "No association of [%s] read: %s", util.GetObjectPathString(object).c_str(),
                                e.getMessage().str().c_str());
        return ScopeVerdict::Undecided;
    }
    bool ours = false, theirs = false;
    std::vector<OmSystemKey> ruleKeys;
    for (const CIMObjectPath& other : tied) {
        OmSystemKey ruleKey;
        switch (ScopeByKeys(scope, other, ruleKey)) {
            case ScopeVerdict::Ours:
                ours = true;
                break;
            case ScopeVerdict::NotOurs:
                theirs = true;
                break;
            case ScopeVerdict::ByRule:
                // Another InstanceID says no more than this one.
                if (!ruleKey.instanceId) ruleKeys.push_back(ruleKey);
                break;
            case ScopeVerdict::Undecided:
                break;
        }
    }
    for (const bool owned : ScopeByRule(util, conn, scope, ruleKeys)) (owned ? ours : theirs) = true;
    if (ours == theirs) return ScopeVerdict::Undecided;
    return ours ? ScopeVerdict::Ours : ScopeVerdict::NotOurs;
}

// The rule's verdict on an object, unless its InstanceID holds another
// system's Name too (contested) and the object's ties decide where the
// provider shows them.
ScopeVerdict ScopeRuleOrTies(OmCimUtil& util, OmCimConnection& conn, const OmSystemScope& scope,
                             const CIMObjectPath& object, bool owned, bool contested) {
    const ScopeVerdict tied = contested ? ScopeByTies(util, conn, scope, object) : ScopeVerdict::Undecided;
    if (tied != ScopeVerdict::Undecided) return tied;
    return owned ? ScopeVerdict::Ours : ScopeVerdict::NotOurs;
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
    std::vector<Uint32> byRule;
    std::vector<OmSystemKey> ruleKeys;
    for (const CIMObjectPath& path : paths) {
        OmSystemKey ruleKey;
        verdicts.push_back(ScopeByKeys(scope, path, ruleKey));
        undecided = undecided || verdicts.back() == ScopeVerdict::Undecided;
        if (verdicts.back() != ScopeVerdict::ByRule) continue;
        byRule.push_back(static_cast<Uint32>(verdicts.size() - 1));
        ruleKeys.push_back(ruleKey);
    }
    // Keys that name the system only ignoring case, InstanceIDs holding its
    // Name as a piece: the system-name rule tells the system's own from
    // those of a system spelled so, or whose Name holds this one's.
    // An InstanceID that holds another system's Name too: its ties decide.
    std::vector<bool> contested;
    const std::vector<bool> owned = ScopeByRule(*this, conn, scope, ruleKeys, &contested);
    for (std::size_t k = 0; k < byRule.size(); ++k)
        verdicts[byRule[k]] = ScopeRuleOrTies(*this, conn, scope, paths[byRule[k]], owned[k], contested[k]);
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
    OmSystemKey ruleKey;
    switch (ScopeByKeys(scope, object, ruleKey)) {
        case ScopeVerdict::Ours:
            return true;
        case ScopeVerdict::ByRule:
        {
            std::vector<bool> contested;
            const bool owned = ScopeByRule(*this, conn, scope, {ruleKey}, &contested).front();
            return ScopeRuleOrTies(*this, conn, scope, object, owned, contested.front()) == ScopeVerdict::Ours;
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
    // A setting whose keys name no system (a 3PAR CPG's): the system's when
    // an element it is the setting of (CIM_ElementSettingData) is.
    if (object.getClassName().getString().str().find("Setting") != std::string::npos) {
        CIMObjectPath setting = object;
        const Array<CIMObjectPath> elements =
            conn.GetAssociatorNames(setting, "CIM_ElementSettingData", String(), String(), String());
        for (const CIMObjectPath& element : elements)
            if (element.getClassName().getString().str().find("Setting") == std::string::npos &&
                InScope(conn, scope, element))
                return true;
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

CIMObjectPath OmCimUtil::ScopedByProp(OmCimConnection& conn, const OmSystemScope& scope, const String& className,
                                      const String& prop, const std::string& value, bool containing) {
    if (value.empty() || scope.keys.empty()) return CIMObjectPath();
    Array<CIMName> names;
    names.append(CIMName(prop));
    const Array<CIMInstance> instances = conn.GetInstances(className, CIMPropertyList(names));
    DEBUG_TRACE_NORMAL("SMIS::ScopedByProp", "Class [%s] got %d instances", className.c_str(),
                       static_cast<int>(instances.size()));
    // The values equal with their case first, then those equal ignoring
    // case (of one spelling only: two of the system's objects differing
    // only in case, named in a third spelling, name neither), then (when
    // asked) those that contain it.
    std::vector<Uint32> exact, equal, holding;
    std::vector<std::string> spellings;
    const String wanted(value);
    for (Uint32 i = 0; i < instances.size(); ++i) {
        const Uint32 at = instances[i].findProperty(CIMName(prop));
        if (at == PEG_NOT_FOUND) continue;
        const CIMValue v = instances[i].getProperty(at).getValue();
        if (v.isNull() || v.isArray() || v.getType() != CIMTYPE_STRING) continue;
        String text;
        v.get(text);
        if (text == wanted) {
            exact.push_back(i);
        } else if (String::equalNoCase(text, wanted)) {
            equal.push_back(i);
        } else if (containing && text.find(wanted) != PEG_NOT_FOUND) {
            holding.push_back(i);
        }
    }
    auto firstInScope = [&](const std::vector<Uint32>& list, bool oneSpelling) {
        CIMObjectPath found;
        std::string spelling;
        for (Uint32 i : list) {
            CIMObjectPath path = instances[i].getPath();
            if (!InScope(conn, scope, path)) continue;
            const Uint32 at = instances[i].findProperty(CIMName(prop));
            String text;
            instances[i].getProperty(at).getValue().get(text);
            if (found.getClassName().isNull()) {
                path.setNameSpace(CIMNamespaceName(conn.m_Cimom.GetNameSpace()));
                found = path;
                spelling = text.str();
                if (!oneSpelling) break;
            } else if (text.str() != spelling) {
                DEBUG_TRACE(kScopeTag, "%s [%s] of system [%s] is ambiguous: [%s] and [%s]", prop.c_str(), value.c_str(),
                            scope.name.c_str(), spelling.c_str(), text.str().c_str());
                return CIMObjectPath();
            }
        }
        return found;
    };
    CIMObjectPath found = firstInScope(exact, false);
    if (found.getClassName().isNull()) found = firstInScope(equal, true);
    if (found.getClassName().isNull() && !holding.empty()) found = firstInScope(holding, false);
    return found;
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

namespace {

// The class and property by which a kind is found when the caller names it
// by a Name or identifier instead of a path; nullptr: by path only.
struct ScopeKindLookup {
    const char* className;
    const char* prop;
};

ScopeKindLookup LookupOfKind(OmScopeKind kind, int vendor) {
    switch (kind) {
        case OmScopeKind::Volume:
            return {"CIM_StorageVolume", "Name"};
        case OmScopeKind::VolumeId:
            return {"CIM_StorageVolume", vendor == OM_VENDOR_EMC ? "DeviceID" : "Name"};
        case OmScopeKind::Aspect:
            return {"CIM_SynchronizationAspect", "ElementName"};
        case OmScopeKind::Group:
            return {"CIM_ReplicationGroup", "ElementName"};
        case OmScopeKind::Pool:
            return {"CIM_StoragePool", "ElementName"};
        case OmScopeKind::Setting:
            return {"CIM_StorageSetting", "InstanceID"};
        case OmScopeKind::IOGroup:
            return {"IBMTSSVC_IOGroup", "ElementName"};
        case OmScopeKind::Node:
            return {"IBMTSSVC_Node", "Name"};
        case OmScopeKind::TargetPort:
            return {"CIM_FCPort", "PermanentAddress"};
        default:
            return {nullptr, nullptr};
    }
}

// The text as an object path with keys; false when it is none.
bool ScopePathOfText(const std::string& text, CIMObjectPath& path) {
    try {
        path = CIMObjectPath(String(text));
    } catch (const Exception&) {
        return false;
    }
    return !path.getClassName().isNull() && path.getKeyBindings().size() > 0;
}

}  // namespace

CIMObjectPath OmCimUtil::ResolveInScope(OmCimConnection& conn, const OmSystemScope& scope, OmScopeKind kind,
                                        const std::string& text, const char* tag, const char* what) {
    CIMObjectPath path;
    if (ScopePathOfText(text, path)) {
        if (RequireInScope(conn, scope, path, tag, what)) return path;
        return CIMObjectPath();
    }
    std::vector<ScopeKindLookup> lookups = {LookupOfKind(kind, OMProviderVendor::GetVendorId(scope.system))};
    // A target port is an FC port by its WWN or an iSCSI target by its name.
    if (kind == OmScopeKind::TargetPort) lookups.push_back({"CIM_SCSIProtocolEndpoint", "Name"});
    for (const ScopeKindLookup& lookup : lookups) {
        if (lookup.className == nullptr || text.empty() || scope.keys.empty()) continue;
        if (kind != OmScopeKind::TargetPort) {
            path = ScopedByProp(conn, scope, lookup.className, lookup.prop, text);
        } else {
            // A provider without ports of that form (the class unknown to
            // it) has none of the text's: that answer fails no command. Any
            // other failed question is still the command's failure.
            int failed = 0;
            std::string cause;
            {
                OmCimConnection::Tolerated missingClass(conn);
                try {
                    path = ScopedByProp(conn, scope, lookup.className, lookup.prop, text);
                } catch (const CIMException& e) {
                    if (e.getCode() != CIM_ERR_INVALID_CLASS && e.getCode() != CIM_ERR_NOT_FOUND) throw;
                    path = CIMObjectPath();
                }
                if (conn.HasFailedQuestion()) {
                    failed = conn.GetErrorCode();
                    cause = conn.GetErrorText();
                }
            }
            if (failed != 0 && failed != CIM_ERR_INVALID_CLASS && failed != CIM_ERR_NOT_FOUND)
                throw CIMException(static_cast<CIMStatusCode>(failed), String(cause));
        }
        if (!path.getClassName().isNull()) return path;
    }
    DEBUG_TRACE(tag, "%s [%s] not found in system [%s]", what, text.c_str(), scope.name.c_str());
    return CIMObjectPath();
}

bool OmCimUtil::ResolveAllInScope(OmCimConnection& conn, const OmSystemScope& scope, OmScopeKind kind,
                                  const Array<String>& texts, const char* tag, const char* what) {
    for (const String& text : texts)
        if (ResolveInScope(conn, scope, kind, text.str(), tag, what).getClassName().isNull()) return false;
    return true;
}

CIMObjectPath OmCimUtil::ResolveInSystem(OmCimConnection& conn, const std::string& systemName, OmScopeKind kind,
                                         const std::string& text, const char* tag, const char* what) {
    OmSystemScope scope;
    if (!ScopeOfSystem(conn, systemName, scope, tag)) return CIMObjectPath();
    return ResolveInScope(conn, scope, kind, text, tag, what);
}
