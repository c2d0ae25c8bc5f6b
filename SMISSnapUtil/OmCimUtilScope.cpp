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

// What an object's own keys say of its system.
enum class KeyVerdict {
    Ours,       // every system key names the system, its class included (or a component "<system>:<n>")
    ByName,     // every system key names the system's Name, no key its class: its Name must be its own
    NotOurs,    // a system key names another system (or another class)
    ByRule,     // a key names it only ignoring case, or an InstanceID holds its Name: the rule decides
    Undecided,  // no key names a system
};

// The text of a property of an instance; "" when it is none.
std::string ScopeText(const CIMInstance& instance, const char* property) {
    const Uint32 at = instance.findProperty(CIMName(property));
    if (at == PEG_NOT_FOUND) return std::string();
    const CIMValue value = instance.getProperty(at).getValue();
    if (value.isNull() || value.isArray() || value.getType() != CIMTYPE_STRING) return std::string();
    String text;
    value.get(text);
    return text.str();
}

std::string KeyText(const CIMObjectPath& path, const char* name) {
    for (const CIMKeyBinding& key : path.getKeyBindings())
        if (key.getType() != CIMKeyBinding::REFERENCE && ScopeEqualNoCase(key.getName().getString().str(), name))
            return key.getValue().str();
    return std::string();
}

// A path whose keys are a class and a Name only: a computer system's.
bool SystemShaped(const CIMObjectPath& path) {
    bool cls = false, name = false;
    for (const CIMKeyBinding& key : path.getKeyBindings()) {
        const std::string n = key.getName().getString().str();
        if (key.getType() == CIMKeyBinding::REFERENCE) return false;
        if (ScopeEqualNoCase(n, "CreationClassName"))
            cls = true;
        else if (ScopeEqualNoCase(n, "Name"))
            name = true;
        else
            return false;
    }
    return cls && name;
}

// The object's keys against the system (class and Name). Every key that
// names a system must name this one: a key naming it never outweighs one
// naming another, whatever their order. SystemCreationClassName must be the
// system's class, except for the components the rule cuts
// ("<cluster>:<n>" keeps its own class). An InstanceID holding the Name is a
// first filter only (ByRule, with the key in ruleKey).
KeyVerdict OwnershipByKeys(const OmSystemNameRule& rule, const CIMObjectPath& system, const std::string& name,
                           const CIMObjectPath& object, OmSystemKey& ruleKey) {
    bool systemKey = false, whole = false, byRule = false;
    std::string systemClass, nameKey, instanceId;
    bool hasSystemClass = false, hasName = false, hasInstanceId = false;
    for (const CIMKeyBinding& key : object.getKeyBindings()) {
        if (key.getType() == CIMKeyBinding::REFERENCE) continue;
        const std::string n = key.getName().getString().str();
        const std::string value = key.getValue().str();
        if (ScopeEqualNoCase(n, "SystemName") || ScopeEqualNoCase(n, "Cluster")) {
            systemKey = true;
            if (value == name) {
                whole = true;
            } else if (rule.Exactly(value, name)) {
                // a component of the system, "<system>:<n>"
            } else if (rule.Whole(value, name)) {
                whole = whole || OmCimUtil::SameText(value, name);
                if (!byRule) ruleKey = OmSystemKey{value, false};
                byRule = true;
            } else {
                return KeyVerdict::NotOurs;
            }
        } else if (ScopeEqualNoCase(n, "SystemCreationClassName")) {
            hasSystemClass = true;
            systemClass = value;
        } else if (ScopeEqualNoCase(n, "Name")) {
            hasName = true;
            nameKey = value;
        } else if (ScopeEqualNoCase(n, "InstanceID")) {
            hasInstanceId = true;
            instanceId = value;
        }
    }
    if (systemKey) {
        if (hasSystemClass && whole && !ScopeEqualNoCase(systemClass, system.getClassName().getString().str()))
            return KeyVerdict::NotOurs;
        if (byRule) return KeyVerdict::ByRule;
        return hasSystemClass || !whole ? KeyVerdict::Ours : KeyVerdict::ByName;
    }
    if (hasName) {
        // A system of the same Name under another class is another system.
        if (nameKey == name && SystemShaped(object)) return KeyVerdict::NotOurs;
        if (nameKey == name) return KeyVerdict::ByName;
        if (rule.Exactly(nameKey, name)) return KeyVerdict::Ours;
        if (rule.Whole(nameKey, name)) {
            ruleKey = OmSystemKey{nameKey, false};
            return KeyVerdict::ByRule;
        }
    }
    if (hasInstanceId && OmCimUtil::NamesPiece(instanceId, name)) {
        ruleKey = OmSystemKey{instanceId, true};
        return KeyVerdict::ByRule;
    }
    return KeyVerdict::Undecided;
}

// Whether the key holds the Name of a system the provider shows other than
// the one named (no component, no Name within the named one's).
bool HoldsAnotherName(const std::string& key, const std::string& name, const std::vector<OmShownSystem>& systems) {
    for (const OmShownSystem& shown : systems) {
        if (shown.name.empty() || shown.name == name || OmCimUtil::IsComponentClass(shown.path)) continue;
        if (OmCimUtil::NamesPiece(key, shown.name) && !OmCimUtil::NamesPiece(name, shown.name)) return true;
    }
    return false;
}

}  // namespace

bool OmCimUtil::OnConnection(const CIMObjectPath& path, const OmProviderHost& host, const std::string& nameSpace) {
    if (!OmIsProviderHost(path.getHost().str(), host)) return false;
    const std::string ns = path.getNameSpace().getString().str();
    return ns.empty() || SameText(ns, nameSpace);
}

bool OmCimUtil::RequireOnConnection(OmCimConnection& conn, const CIMObjectPath& path, const char* tag,
                                    const char* what, const std::string& text) {
    // A path of another host or namespace names an object this connection
    // cannot act on.
    const std::string nameSpace = conn.m_Cimom.GetNameSpace();
    if (path.getHost().size() == 0 && OnConnection(path, OmProviderHost(), nameSpace)) return true;
    if (OnConnection(path, conn.ProviderHost(), nameSpace)) return true;
    // A host no answer on this connection wrote yet may still be the one the
    // provider writes for itself (a path it answered in an earlier run):
    // one question about the object, whose answer carries the provider's
    // own host, tells. Its failure only leaves the host unknown.
    CIMObjectPath local = path;
    local.setHost(String());
    if (path.getHost().size() > 0 && OnConnection(local, OmProviderHost(), nameSpace)) {
        {
            OmCimConnection::Tolerated tolerated(conn);
            try {
                conn.GetAssociatorNames(local, String(), String(), String(), String());
            } catch (const Exception&) {
            }
        }
        if (OnConnection(path, conn.ProviderHost(), nameSpace)) return true;
    }
    DEBUG_TRACE(tag, "%s [%s] names another host or namespace than [%s]", what,
                text.empty() ? path.toString().str().c_str() : text.c_str(), nameSpace.c_str());
    return false;
}

bool OmCimUtil::SharesItsName(const CIMObjectPath& system, const std::vector<OmShownSystem>& systems) {
    const std::string name = KeyText(system, "Name");
    if (name.empty()) return false;
    for (const OmShownSystem& shown : systems)
        if (shown.name == name && !SameObjectPath(shown.path, system) && !IsComponentClass(shown.path)) return true;
    return false;
}

OmOwnership OmCimUtil::TiesOwnership(const OmSystemNameRule& rule, const OmOwnershipFacts& facts) {
    const std::string name = facts.name.empty() ? KeyText(facts.system, "Name") : facts.name;
    const std::string systemClass = facts.system.getClassName().getString().str();
    bool ours = false, theirs = false;
    for (const CIMObjectPath& tied : *facts.ties) {
        if (SameObjectPath(tied, facts.system)) {
            ours = true;
            continue;
        }
        if (SystemShaped(tied)) {
            // Another storage system: one of the system's class, or of its
            // Name under another class. Hosts, clusters, nodes and other
            // systems that are no arrays say nothing.
            const std::string tiedName = KeyText(tied, "Name");
            if (tiedName != name && rule.Exactly(tiedName, name)) {
                ours = true;  // a component "<system>:<n>"
            } else if (ScopeEqualNoCase(tied.getClassName().getString().str(), systemClass) || tiedName == name) {
                theirs = true;
            }
            continue;
        }
        OmSystemKey ruleKey;
        switch (OwnershipByKeys(rule, facts.system, name, tied, ruleKey)) {
            case KeyVerdict::Ours:
            case KeyVerdict::ByName:
                ours = true;
                break;
            case KeyVerdict::NotOurs:
                theirs = true;
                break;
            case KeyVerdict::ByRule:
                // Another InstanceID says no more than this one.
                if (!ruleKey.instanceId) {
                    std::vector<bool> matches;
                    MatchSystemNameAmong(kScopeTag, rule, name, {ruleKey}, matches, false,
                                         facts.systems != nullptr ? *facts.systems : std::vector<OmShownSystem>());
                    (matches.front() ? ours : theirs) = true;
                }
                break;
            case KeyVerdict::Undecided:
                break;
        }
    }
    // A tie to another system is never outweighed by one to this system.
    if (theirs) return OmOwnership::NotOurs;
    return ours ? OmOwnership::Ours : OmOwnership::Undecided;
}

OmOwnership OmCimUtil::OwnershipOf(const OmSystemNameRule& rule, const OmOwnershipFacts& facts) {
    const std::string name = facts.name.empty() ? KeyText(facts.system, "Name") : facts.name;
    if (facts.object.getClassName().isNull() || name.empty()) return OmOwnership::NotOurs;
    if (facts.checkConnection && !OnConnection(facts.object, facts.host, facts.nameSpace))
        return OmOwnership::Refused;
    OmSystemKey ruleKey;
    const KeyVerdict keys = OwnershipByKeys(rule, facts.system, name, facts.object, ruleKey);
    // The keys alone decide when they name another system, or this one
    // whole (class and Name).
    if (SameObjectPath(facts.object, facts.system)) return OmOwnership::Ours;
    if (keys == KeyVerdict::NotOurs) return OmOwnership::NotOurs;
    if (keys == KeyVerdict::Ours) return OmOwnership::Ours;
    if (keys == KeyVerdict::Undecided && facts.ties == nullptr) return OmOwnership::Undecided;
    if (facts.systems == nullptr) return OmOwnership::AskSystems;
    // A Name another system has too: the keys' text names neither system,
    // only the provider's ties to the one system decide (else refused).
    if (SharesItsName(facts.system, *facts.systems)) {
        if (facts.ties == nullptr) return OmOwnership::AskTies;
        const OmOwnership tied = TiesOwnership(rule, facts);
        return tied == OmOwnership::Undecided ? OmOwnership::Refused : tied;
    }
    switch (keys) {
        case KeyVerdict::Ours:
        case KeyVerdict::ByName:
            return OmOwnership::Ours;
        case KeyVerdict::NotOurs:
            return OmOwnership::NotOurs;
        case KeyVerdict::ByRule:
        {
            // An InstanceID that holds the Name is a first filter only: the
            // ties decide, its text only where the provider shows no tie
            // that says.
            if (ruleKey.instanceId) {
                if (facts.ties == nullptr) return OmOwnership::AskTies;
                const OmOwnership tied = TiesOwnership(rule, facts);
                if (tied != OmOwnership::Undecided) return tied;
            }
            // Where the text holds another system's Name too (not one
            // within this system's Name), it tells nothing.
            if (ruleKey.instanceId && HoldsAnotherName(ruleKey.text, name, *facts.systems))
                return OmOwnership::NotOurs;
            std::vector<bool> matches;
            MatchSystemNameAmong(kScopeTag, rule, name, {ruleKey}, matches, false, *facts.systems);
            return matches.front() ? OmOwnership::Ours : OmOwnership::NotOurs;
        }
        case KeyVerdict::Undecided:
            break;
    }
    if (facts.ties == nullptr) return OmOwnership::Undecided;
    return TiesOwnership(rule, facts);
}

bool OmCimUtil::KeysNameAnother(const CIMObjectPath& object, const CIMObjectPath& system, const std::string& name) {
    OmOwnershipFacts facts;
    facts.object = object;
    facts.system = system;
    facts.name = name;
    return OwnershipOf(OmSystemNameRule::OfPath(system), facts) == OmOwnership::NotOurs;
}

std::vector<OmShownSystem> OmCimUtil::ShownSystems(OmCimConnection& conn) {
    OmCimConnection::CommandCache* cache = conn.GetCommandCache();
    Array<CIMInstance> found;
    if (cache != nullptr && cache->systemsRead) {
        found = cache->systems;
    } else {
        Array<CIMName> props;
        props.append(CIMName("Name"));
        props.append(CIMName("ElementName"));
        try {
            found = conn.GetInstances("CIM_ComputerSystem", CIMPropertyList(props));
        } catch (const CIMException& e) {
            // A namespace without systems has none to name.
            if (e.getCode() != CIM_ERR_INVALID_CLASS && e.getCode() != CIM_ERR_NOT_FOUND) throw;
        }
        if (cache != nullptr && !conn.HasFailedQuestion()) {
            cache->systemsRead = true;
            cache->systems = found;
        }
    }
    std::vector<OmShownSystem> systems;
    for (const CIMInstance& instance : found) {
        OmShownSystem shown;
        shown.path = instance.getPath();
        shown.name = ScopeText(instance, "Name");
        if (shown.name.empty()) shown.name = KeyText(shown.path, "Name");
        shown.elementName = ScopeText(instance, "ElementName");
        systems.push_back(std::move(shown));
    }
    return systems;
}

Array<CIMObjectPath> OmCimUtil::TiesOf(OmCimConnection& conn, const CIMObjectPath& object) {
    OmCimConnection::CommandCache* cache = conn.GetCommandCache();
    const std::string key = GetObjectPathString(object);
    if (cache != nullptr) {
        const auto it = cache->ties.find(key);
        if (it != cache->ties.end()) return it->second;
    }
    Array<CIMObjectPath> tied;
    try {
        CIMObjectPath path = object;
        tied = conn.GetAssociatorNames(path, String(), String(), String(), String());
    } catch (const CIMException& e) {
        DEBUG_TRACE_NORMAL(kScopeTag, "No association of [%s] read: %s", key.c_str(), e.getMessage().str().c_str());
        return tied;
    }
    if (cache != nullptr && !conn.HasFailedQuestion()) cache->ties[key] = tied;
    return tied;
}

OmOwnership OmCimUtil::OwnershipAsked(OmCimConnection& conn, const OmSystemScope& scope, const CIMObjectPath& object,
                                      OmOwnershipFacts facts, std::pair<bool, std::vector<OmShownSystem>>* known) {
    facts.object = object;
    facts.system = scope.system;
    if (facts.name.empty() && !scope.keys.empty()) facts.name = scope.keys.front();
    const OmSystemNameRule rule = ScopeRule(scope);
    OmOwnership verdict = OwnershipOf(rule, facts);
    if (verdict != OmOwnership::AskSystems) return verdict;
    std::vector<OmShownSystem> read;
    if (known == nullptr || !known->first) {
        read = ShownSystems(conn);
        if (known != nullptr) *known = {true, read};
    }
    const std::vector<OmShownSystem>& systems = known != nullptr ? known->second : read;
    facts.systems = &systems;
    verdict = OwnershipOf(rule, facts);
    if (verdict == OmOwnership::AskTies) {
        const Array<CIMObjectPath> ties = TiesOf(conn, object);
        facts.ties = &ties;
        verdict = OwnershipOf(rule, facts);
        facts.ties = nullptr;
    }
    if (verdict == OmOwnership::Refused && SharesItsName(scope.system, systems))
    {
        DEBUG_TRACE(kScopeTag, "System [%s] is ambiguous: another system has its Name", scope.name.c_str());
        m_LookupRefusal = "System [" + scope.name + "] is ambiguous: another system has its Name";
    }
    return verdict;
}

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
    const CIMObjectPath hosting(String(), CIMNamespaceName(), CIMName(String(cls)), keys);
    // The service's system is the one system the name names (a name of two
    // systems names neither): else no scope, and nothing is the system's.
    if (!systemName.empty()) {
        OmSystemScope named;
        if (!ScopeOfSystem(conn, systemName, named) || !SameObjectPath(named.system, hosting)) {
            DEBUG_TRACE(kScopeTag, "Service [%s] is not of system [%s]", GetObjectPathString(service).c_str(),
                        systemName.c_str());
            return OmSystemScope();
        }
    }
    return ScopeOfSystemPath(hosting, systemName);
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
    std::vector<OmOwnership> verdicts;
    bool undecided = false;
    std::pair<bool, std::vector<OmShownSystem>> systems;  // read once for the list
    for (const CIMObjectPath& path : paths) {
        verdicts.push_back(OwnershipAsked(conn, scope, path, OmOwnershipFacts(), &systems));
        undecided = undecided || verdicts.back() == OmOwnership::Undecided;
    }
    // The objects whose keys and ties do not say: the system's own associations.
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
        bool ours = verdicts[i] == OmOwnership::Ours;
        if (verdicts[i] == OmOwnership::Undecided)
            for (const CIMObjectPath& other : associated) ours = ours || SameObjectPath(paths[i], other);
        if (ours) result.append(paths[i]);
    }
    return result;
}

bool OmCimUtil::InScope(OmCimConnection& conn, const OmSystemScope& scope, const CIMObjectPath& object) {
    if (scope.keys.empty() || object.getClassName().isNull()) return false;
    switch (OwnershipAsked(conn, scope, object)) {
        case OmOwnership::Ours:
            return true;
        case OmOwnership::NotOurs:
        case OmOwnership::Refused:
            return false;
        case OmOwnership::AskSystems:
        case OmOwnership::AskTies:
        case OmOwnership::Undecided:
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
                                      const String& prop, const std::string& value, bool containing,
                                      std::string* spelling) {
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
    auto firstInScope = [&](const std::vector<Uint32>& list, bool oneSpelling, std::string& seen) {
        CIMObjectPath found;
        seen.clear();
        for (Uint32 i : list) {
            CIMObjectPath path = instances[i].getPath();
            if (!InScope(conn, scope, path)) continue;
            const Uint32 at = instances[i].findProperty(CIMName(prop));
            String text;
            instances[i].getProperty(at).getValue().get(text);
            if (found.getClassName().isNull()) {
                path.setNameSpace(CIMNamespaceName(conn.m_Cimom.GetNameSpace()));
                found = path;
                seen = text.str();
                if (!oneSpelling) break;
            } else if (text.str() != seen) {
                DEBUG_TRACE(kScopeTag, "%s [%s] of system [%s] is ambiguous: [%s] and [%s]", prop.c_str(), value.c_str(),
                            scope.name.c_str(), seen.c_str(), text.str().c_str());
                m_LookupRefusal = std::string(prop.c_str()) + " [" + std::string(value.c_str()) + "] of system [" +
                                  scope.name + "] is ambiguous: [" + seen + "] and [" + text.str() + "]";
                return CIMObjectPath();
            }
        }
        return found;
    };
    std::string foundSpelling;
    CIMObjectPath found = firstInScope(exact, false, foundSpelling);
    if (found.getClassName().isNull()) found = firstInScope(equal, true, foundSpelling);
    if (found.getClassName().isNull() && !holding.empty()) found = firstInScope(holding, false, foundSpelling);
    if (spelling != nullptr) *spelling = found.getClassName().isNull() ? std::string() : foundSpelling;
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
        case OmScopeKind::Collection:
            return {"CIM_SystemSpecificCollection", "ElementName"};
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

CIMObjectPath OmCimUtil::ProviderPathOf(OmCimConnection& conn, const CIMObjectPath& given, CIMInstance& instance) {
    CIMObjectPath asked = given;
    asked.setHost(String());
    asked.setNameSpace(CIMNamespaceName(conn.m_Cimom.GetNameSpace()));
    try {
        instance = conn.GetInstance(asked);
    } catch (const CIMException& e) {
        if (e.getCode() != CIM_ERR_NOT_FOUND) throw;
        return CIMObjectPath();
    }
    // Every key the caller wrote is a property of the object with that
    // value (a key it does not have, or of another value, names another
    // object); what is sent carries the provider's own spelling.
    Array<CIMKeyBinding> keys;
    for (const CIMKeyBinding& key : given.getKeyBindings()) {
        // Key names are written in any letter case (CIM names are
        // case-insensitive): "deviceid" is the object's DeviceID.
        const Uint32 at = instance.findProperty(key.getName());
        if (at == PEG_NOT_FOUND) return CIMObjectPath();
        const CIMValue value = instance.getProperty(at).getValue();
        if (value.isNull() || value.isArray()) return CIMObjectPath();
        if (key.getType() == CIMKeyBinding::REFERENCE) {
            if (value.getType() != CIMTYPE_REFERENCE) return CIMObjectPath();
            CIMObjectPath own;
            value.get(own);
            CIMObjectPath end;
            try {
                end = CIMObjectPath(key.getValue());
            } catch (const Exception&) {
                return CIMObjectPath();
            }
            if (!SameObjectPath(own, end)) return CIMObjectPath();
            own.setHost(String());
            keys.append(CIMKeyBinding(instance.getProperty(at).getName(), own.toString(), CIMKeyBinding::REFERENCE));
            continue;
        }
        const std::string text = value.toString().str();
        if (!SameText(text, key.getValue().str())) return CIMObjectPath();
        keys.append(CIMKeyBinding(instance.getProperty(at).getName(), String(text), key.getType()));
    }
    CIMName cls = given.getClassName();
    if (!instance.getClassName().isNull()) cls = instance.getClassName();
    return CIMObjectPath(String(), CIMNamespaceName(conn.m_Cimom.GetNameSpace()), cls, keys);
}

CIMObjectPath OmCimUtil::OwnServicePath(OmCimConnection& conn, const CIMObjectPath& given, const char* tag,
                                        const std::string& text) {
    if (!RequireOnConnection(conn, given, tag, "Service", text)) return CIMObjectPath();
    CIMInstance instance;
    const CIMObjectPath own = ProviderPathOf(conn, given, instance);
    if (own.getClassName().isNull()) DEBUG_TRACE(tag, "Service [%s] not found", text.c_str());
    return own;
}

CIMObjectPath OmCimUtil::ResolveInScope(OmCimConnection& conn, const OmSystemScope& scope, OmScopeKind kind,
                                        const std::string& text, const char* tag, const char* what,
                                        std::string* spelling) {
    CIMObjectPath path;
    const ScopeKindLookup own = LookupOfKind(kind, OMProviderVendor::GetVendorId(scope.system));
    if (ScopePathOfText(text, path)) {
        if (!RequireOnConnection(conn, path, tag, what, text)) return CIMObjectPath();
        if (!RequireInScope(conn, scope, path, tag, what)) return CIMObjectPath();
        // What is sent is the provider's own path of the object.
        CIMInstance instance;
        const CIMObjectPath answered = ProviderPathOf(conn, path, instance);
        if (answered.getClassName().isNull()) {
            DEBUG_TRACE(tag, "%s [%s] not found in system [%s]", what, text.c_str(), scope.name.c_str());
            return CIMObjectPath();
        }
        if (spelling != nullptr) *spelling = own.prop != nullptr ? ScopeText(instance, own.prop) : std::string();
        return answered;
    }
    std::vector<ScopeKindLookup> lookups = {own};
    // A target port is an FC port by its WWN or an iSCSI target by its name.
    if (kind == OmScopeKind::TargetPort) lookups.push_back({"CIM_SCSIProtocolEndpoint", "Name"});
    for (const ScopeKindLookup& lookup : lookups) {
        if (lookup.className == nullptr || text.empty() || scope.keys.empty()) continue;
        if (kind != OmScopeKind::TargetPort) {
            path = ScopedByProp(conn, scope, lookup.className, lookup.prop, text, false, spelling);
        } else {
            // A provider without ports of that form (the class unknown to
            // it) has none of the text's.
            if (!AskToleratingMissingClass(conn, [&]() {
                    path = ScopedByProp(conn, scope, lookup.className, lookup.prop, text, false, spelling);
                }))
                path = CIMObjectPath();
        }
        if (!path.getClassName().isNull()) return path;
    }
    DEBUG_TRACE(tag, "%s [%s] not found in system [%s]", what, text.c_str(), scope.name.c_str());
    return CIMObjectPath();
}

bool OmCimUtil::ResolveAllInScope(OmCimConnection& conn, const OmSystemScope& scope, OmScopeKind kind,
                                  const Array<String>& texts, const char* tag, const char* what,
                                  Array<String>* spellings) {
    Array<String> own;
    for (const String& text : texts) {
        std::string spelling;
        if (ResolveInScope(conn, scope, kind, text.str(), tag, what, &spelling).getClassName().isNull()) return false;
        own.append(String(spelling.empty() ? text.str() : spelling));
    }
    if (spellings != nullptr) *spellings = own;
    return true;
}

CIMObjectPath OmCimUtil::ResolveInSystem(OmCimConnection& conn, const std::string& systemName, OmScopeKind kind,
                                         const std::string& text, const char* tag, const char* what) {
    OmSystemScope scope;
    if (!ScopeOfSystem(conn, systemName, scope, tag)) return CIMObjectPath();
    return ResolveInScope(conn, scope, kind, text, tag, what);
}
