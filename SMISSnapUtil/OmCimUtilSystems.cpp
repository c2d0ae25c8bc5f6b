// OmCimUtil: the lookups that tie objects to one storage system (systems,
// hosted services, hardware-ID collections), pools and vendors by name, and
// the association lookups.
#include "OmCimUtil.h"

#include "OmSmisConfig.h"
#include "ProviderVendor.h"

#include <host/SnapInfo.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

using namespace Pegasus;

namespace {

bool SystemRuleIsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

std::string SystemRuleUpper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool SystemRuleExactPiece(const std::string& key, const std::string& name) {
    if (name.empty()) return false;
    for (std::size_t at = key.find(name); at != std::string::npos; at = key.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if ((at == 0 || !SystemRuleIsWordChar(key[at - 1])) && (end == key.size() || !SystemRuleIsWordChar(key[end])))
            return true;
    }
    return false;
}

// The system of a key that contains the name, read from the key alone.
std::string SystemRuleOwner(const OmSystemNameRule& rule, const OmSystemKey& key, const std::string& name) {
    if (!key.instanceId) {
        const std::string head = rule.SystemPart(key.text);
        return head.find(name) != std::string::npos ? head : key.text;
    }
    std::size_t begin = key.text.find(name);
    std::size_t end = begin + name.size();
    while (begin > 0 && SystemRuleIsWordChar(key.text[begin - 1])) --begin;
    while (end < key.text.size() && SystemRuleIsWordChar(key.text[end])) ++end;
    return key.text.substr(begin, end - begin);
}

// A class the providers use for a system's nodes, I/O groups, controllers or
// controller modules (processor systems).
bool SystemRuleComponentClass(const std::string& cls) {
    const std::string upper = SystemRuleUpper(cls.substr(cls.find('_') == std::string::npos ? 0 : cls.find('_') + 1));
    for (const char* part : {"NODE", "IOGROUP", "CONTROLLER", "PROCESSOR"})
        if (upper.find(part) != std::string::npos) return true;
    return false;
}

// The computer systems a provider shows, read once for one test of a name.
class SystemRuleTable {
public:
    struct Entry {
        CIMObjectPath path;
        std::string name, elementName;
        int component = -1;  // unknown until asked
    };

    SystemRuleTable(const OmSystemNameRule& rule, OmCimUtil& util, OmCimConnection* conn)
        : m_rule(rule), m_util(&util), m_conn(conn) {}
    // The systems given, in the provider's order: nothing is asked.
    SystemRuleTable(const OmSystemNameRule& rule, const std::vector<OmShownSystem>& systems)
        : m_rule(rule), m_util(nullptr), m_conn(nullptr), m_loaded(true), m_given(true) {
        for (const OmShownSystem& shown : systems) {
            Entry entry;
            entry.path = shown.path;
            entry.name = shown.name;
            entry.elementName = shown.elementName;
            m_entries.push_back(std::move(entry));
        }
    }

    // Whether the provider's systems are known (read or given).
    bool Known() const { return m_conn != nullptr || m_given; }

    // Nothing when there is no connection to ask.
    std::vector<Entry>& Systems() {
        if (m_loaded || m_conn == nullptr) return m_entries;
        m_loaded = true;
        for (const OmShownSystem& shown : m_util->ShownSystems(*m_conn)) {
            Entry entry;
            entry.path = shown.path;
            entry.name = shown.name;
            entry.elementName = shown.elementName;
            m_entries.push_back(std::move(entry));
        }
        return m_entries;
    }

    // A component is what the provider shows as one: a node, I/O group or
    // controller class, or (asked only when ask is set) a part of another
    // system through CIM_Component.
    bool Component(Entry& entry, bool ask) {
        if (entry.component < 0 && SystemRuleComponentClass(entry.path.getClassName().getString().str()))
            entry.component = 1;
        if (entry.component < 0 && ask && m_conn != nullptr) {
            CIMObjectPath path = entry.path;
            const Array<CIMObjectPath> wholes =
                m_conn->GetAssociatorNames(path, "CIM_Component", "CIM_ComputerSystem", "PartComponent", "GroupComponent");
            entry.component = wholes.size() > 0 ? 1 : 0;
        }
        return entry.component == 1;
    }

    // The systems of the list that are no components (by class, then, while
    // two or more remain, by association).
    std::vector<Entry*> Systems(const std::vector<Entry*>& list) {
        std::vector<Entry*> out;
        for (bool ask : {false, true}) {
            out.clear();
            for (Entry* entry : list)
                if (!Component(*entry, ask)) out.push_back(entry);
            if (out.size() < 2) break;
        }
        return out;
    }

    // The system whose Name the key names whole: the one spelled so, else
    // the one equal ignoring case; nullptr when none.
    Entry* Named(const std::string& text) {
        if (Entry* exact = Spelled(text)) return exact;
        for (Entry& entry : Systems())
            if (!entry.name.empty() && OmCimUtil::SameText(entry.name, text)) return &entry;
        return nullptr;
    }

    // The system whose Name (or its system part) is the text with its
    // letter case; nullptr when none.
    Entry* Spelled(const std::string& text) {
        for (Entry& entry : Systems())
            if (!entry.name.empty() && m_rule.Exactly(entry.name, text)) return &entry;
        return nullptr;
    }

    // Whether a key names the system whole: with its case; ignoring case
    // only when no other system is spelled as the key.
    bool KeyOfSystem(const std::string& key, const Entry& system) {
        if (m_rule.Exactly(key, system.name)) return true;
        if (!m_rule.Whole(key, system.name)) return false;
        const Entry* spelled = Spelled(key);
        if (spelled == nullptr) spelled = Spelled(m_rule.SystemPart(key));
        return spelled == nullptr || spelled == &system;
    }

    // The systems (not components) whose Name stands in the InstanceID key
    // as its system part and holds the name: the longest such Name.
    Entry* OwnerOfInstanceId(const std::string& key, const std::string& name, bool piece) {
        Entry* best = nullptr;
        for (Entry& entry : Systems()) {
            if (entry.name.empty() || !OmCimUtil::NamesPiece(key, entry.name)) continue;
            const bool holds = piece ? OmCimUtil::NamesPiece(entry.name, name)
                                     : entry.name.find(name) != std::string::npos;
            if (!holds) continue;
            // The longer Name wins; of two differing only in case, the one
            // the key spells.
            if (best != nullptr && (best->name.size() > entry.name.size() ||
                                    (best->name.size() == entry.name.size() &&
                                     (SystemRuleExactPiece(key, best->name) || !SystemRuleExactPiece(key, entry.name)))))
                continue;
            if (!Component(entry, false)) best = &entry;
        }
        return best;
    }

    // Whether a system other than the owner (no component) has a Name that
    // stands in the InstanceID key too: the key's text alone cannot tell
    // whose it is ("X-1" beside "X" and X's aspect "...:PiT-X-1").
    bool Contested(const std::string& key, const Entry* owner) {
        for (Entry& entry : Systems()) {
            if (&entry == owner || entry.name.empty() || !OmCimUtil::NamesPiece(key, entry.name)) continue;
            if (owner != nullptr && m_rule.Exactly(entry.name, owner->name)) continue;
            if (!Component(entry, false)) return true;
        }
        return false;
    }

private:
    OmSystemNameRule m_rule;
    OmCimUtil* m_util;
    OmCimConnection* m_conn;
    bool m_loaded = false;
    bool m_given = false;
    std::vector<Entry> m_entries;
};

// The line of a name that names two or more systems (by path).
void SystemRuleRefuseTwo(OmCimUtil& util, const char* tag, const std::string& systemName,
                         const Array<CIMObjectPath>& systems) {
    std::string listed;
    for (const CIMObjectPath& path : systems)
        listed += (listed.empty() ? "[" : ", [") + util.GetObjectPathString(path) + "]";
    util.DEBUG_TRACE(tag, "System name [%s] is ambiguous, it names %s", systemName.c_str(), listed.c_str());
    util.m_LookupRefusal = "System name [" + systemName + "] is ambiguous, it names " + listed;
}

// Whether the candidates given to a name show one SystemName under two
// SystemCreationClassNames (no component class): two systems of one Name.
bool TwoSystemsOfOneName(const Array<CIMObjectPath>& paths, const std::vector<bool>& matches) {
    std::map<std::string, std::string> classOf;  // the first class per SystemName
    for (Uint32 i = 0; i < paths.size(); ++i) {
        if (!matches[i]) continue;
        std::string name, cls;
        for (const CIMKeyBinding& key : paths[i].getKeyBindings()) {
            if (key.getType() == CIMKeyBinding::REFERENCE) continue;
            const std::string n = key.getName().getString().str();
            if (OmCimUtil::SameText(n, "SystemName")) name = key.getValue().str();
            else if (OmCimUtil::SameText(n, "SystemCreationClassName")) cls = key.getValue().str();
        }
        if (name.empty() || cls.empty() || SystemRuleComponentClass(cls)) continue;
        const auto seen = classOf.emplace(name, cls);
        if (!seen.second && !OmCimUtil::SameText(seen.first->second, cls)) return true;
    }
    return false;
}

// Adds the system to the list once (names compared ignoring case; exact:
// with their case, two systems whose names differ only in case).
void SystemRuleAdd(std::vector<std::string>& systems, const std::string& system, bool exact = false) {
    for (const std::string& known : systems)
        if (exact ? known == system : OmCimUtil::SameText(known, system)) return;
    systems.push_back(system);
}

}  // namespace

// ---------------------------------------------------------------------------
// The system-name rule

OmSystemNameRule::OmSystemNameRule(int vendor) : m_cut(vendor == OM_VENDOR_IBM_SVC) {}

OmSystemNameRule OmSystemNameRule::OfPath(const CIMObjectPath& path) {
    return OmSystemNameRule(OMProviderVendor::GetVendorId(path));
}

OmSystemNameRule OmSystemNameRule::OfPaths(const Array<CIMObjectPath>& paths) {
    return paths.size() > 0 ? OfPath(paths[0]) : OmSystemNameRule(OM_VENDOR_UNKNOWN);
}

std::string OmSystemNameRule::SystemPart(const std::string& key) const {
    return m_cut ? key.substr(0, key.find(':')) : key;
}

bool OmSystemNameRule::Exactly(const std::string& key, const std::string& name) const {
    return key == name || (m_cut && SystemPart(key) == name);
}

bool OmSystemNameRule::Whole(const std::string& key, const std::string& name) const {
    return OmCimUtil::SameText(key, name) || (m_cut && OmCimUtil::SameText(SystemPart(key), name));
}

bool OmCimUtil::IsComponentClass(const CIMObjectPath& path) {
    return SystemRuleComponentClass(path.getClassName().getString().str());
}

bool OmCimUtil::AskToleratingMissingClass(OmCimConnection& conn, const std::function<void()>& ask) {
    auto missingClass = [](int code) { return code == CIM_ERR_INVALID_CLASS || code == CIM_ERR_NOT_FOUND; };
    bool answered = true;
    int failed = 0;
    std::string cause;
    {
        OmCimConnection::Tolerated tolerated(conn);
        try {
            ask();
        } catch (const CIMException& e) {
            if (!missingClass(e.getCode())) throw;
            answered = false;
        }
        if (conn.HasFailedQuestion()) {
            failed = conn.GetErrorCode();
            cause = conn.GetErrorText();
        }
    }
    if (failed != 0 && !missingClass(failed)) throw CIMException(static_cast<CIMStatusCode>(failed), String(cause));
    return answered;
}

bool OmCimUtil::SameText(const std::string& a, const std::string& b) {
    return String::equalNoCase(String(a), String(b));
}

bool OmCimUtil::NamesPiece(const std::string& key, const std::string& name) {
    return SystemRuleExactPiece(SystemRuleUpper(key), SystemRuleUpper(name));
}

namespace {

// The rule on the keys, with the provider's systems from the table.
bool SystemRuleMatch(OmCimUtil& util, const char* tag, const OmSystemNameRule& rule, const std::string& systemName,
                     const std::vector<OmSystemKey>& keys, std::vector<bool>& matches, bool containment,
                     SystemRuleTable& table, std::vector<bool>* contested = nullptr) {
    matches.assign(keys.size(), systemName.empty());
    if (contested != nullptr) contested->assign(keys.size(), false);
    if (systemName.empty()) return true;
    auto refuse = [&](const std::vector<std::string>& systems) {
        std::string listed;
        for (const std::string& system : systems) listed += (listed.empty() ? "[" : ", [") + system + "]";
        util.DEBUG_TRACE(tag, "System name [%s] is ambiguous, it is part of %s", systemName.c_str(), listed.c_str());
        util.m_LookupRefusal = "System name [" + systemName + "] is ambiguous, it is part of " + listed;
        matches.assign(keys.size(), false);
        return false;
    };

    // A key that is the name whole with its letter case wins; beside it,
    // with the provider's systems known, a key that is the name whole in
    // another letter case is the same system's (its objects need not all be
    // spelled alike) unless the provider shows a system spelled as that key.
    // Without them nothing tells that key from another system's.
    bool equal = false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!rule.Exactly(keys[i].text, systemName)) continue;
        matches[i] = true;
        equal = true;
    }
    if (equal) {
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (table.Known() && !matches[i] && !keys[i].instanceId && rule.Whole(keys[i].text, systemName))
                matches[i] = table.Spelled(keys[i].text) == nullptr &&
                             table.Spelled(rule.SystemPart(keys[i].text)) == nullptr;
        return true;
    }

    // Keys equal to it ignoring case count when they spell one system and
    // no system the provider shows is spelled as the name (whose keys these
    // are not); two spellings (systems differing only in case, named in a
    // third): ambiguous.
    if (table.Spelled(systemName) == nullptr) {
        std::vector<std::string> spellings;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!rule.Whole(keys[i].text, systemName)) continue;
            matches[i] = true;
            equal = true;
            SystemRuleAdd(spellings, OmCimUtil::SameText(keys[i].text, systemName) ? keys[i].text
                                                                               : rule.SystemPart(keys[i].text),
                          true);
        }
        if (spellings.size() > 1) return refuse(spellings);
        if (equal) return true;
    }

    // A name equal to a key of a system the provider shows (its Name or
    // ElementName) names that system whole: the keys of that system match.
    // The systems spelled as the name, when there are any, are the ones.
    std::vector<SystemRuleTable::Entry*> named;
    for (bool exact : {true, false}) {
        for (SystemRuleTable::Entry& entry : table.Systems()) {
            const bool same = exact ? (rule.Exactly(entry.name, systemName) ||
                                       (!entry.elementName.empty() && entry.elementName == systemName))
                                    : (rule.Whole(entry.name, systemName) ||
                                       (!entry.elementName.empty() && OmCimUtil::SameText(entry.elementName, systemName)));
            if (same) named.push_back(&entry);
        }
        if (!named.empty()) break;
    }
    // A component named so is its system's, no second system.
    if (named.size() > 1) named = table.Systems(named);
    if (named.size() > 1) {
        std::vector<std::string> systems;
        for (const SystemRuleTable::Entry* entry : named) SystemRuleAdd(systems, entry->name, true);
        if (systems.size() > 1) return refuse(systems);
        // One Name, two systems (two classes): a system is one object, not
        // a name; neither is taken.
        Array<CIMObjectPath> two;
        for (const SystemRuleTable::Entry* entry : named) two.append(entry->path);
        SystemRuleRefuseTwo(util, tag, systemName, two);
        matches.assign(keys.size(), false);
        return false;
    }
    if (!named.empty()) {
        // An InstanceID is the system's when its system part is the system's
        // Name (not a longer Name that holds it).
        SystemRuleTable::Entry* system = named.front();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            matches[i] = table.KeyOfSystem(keys[i].text, *system) ||
                         (keys[i].instanceId && table.OwnerOfInstanceId(keys[i].text, system->name, true) == system);
            if (contested != nullptr && keys[i].instanceId) (*contested)[i] = table.Contested(keys[i].text, system);
        }
        if (std::find(matches.begin(), matches.end(), true) == matches.end())
            util.DEBUG_TRACE_NORMAL(tag, "System [%s] has no such object", systemName.c_str());
        return true;
    }

    // One of an InstanceID's pieces; a piece that two systems share names
    // neither. With the provider's systems, a key counts only where the
    // name is within the system part of the key.
    std::vector<std::string> owners;
    bool piece = false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!keys[i].instanceId || !OmCimUtil::NamesPiece(keys[i].text, systemName)) continue;
        if (!table.Known()) {
            matches[i] = true;
            piece = true;
            continue;
        }
        const SystemRuleTable::Entry* owner = table.OwnerOfInstanceId(keys[i].text, systemName, true);
        if (owner == nullptr) continue;
        matches[i] = true;
        if (contested != nullptr) (*contested)[i] = table.Contested(keys[i].text, owner);
        piece = true;
        SystemRuleAdd(owners, owner->name);
    }
    if (owners.size() > 1) return refuse(owners);
    if (piece || !containment) return true;

    // Keys that contain the name match when they all hold one system; a
    // component the provider shows is its system's, no system of its own.
    owners.clear();
    std::vector<SystemRuleTable::Entry*> shown;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].text.find(systemName) == std::string::npos) continue;
        matches[i] = true;
        const std::string owner = SystemRuleOwner(rule, keys[i], systemName);
        SystemRuleTable::Entry* entry = !table.Known() ? nullptr
                                        : keys[i].instanceId ? table.OwnerOfInstanceId(keys[i].text, systemName, false)
                                                             : table.Named(owner);
        if (entry == nullptr)
            SystemRuleAdd(owners, owner);
        else if (std::find(shown.begin(), shown.end(), entry) == shown.end())
            shown.push_back(entry);
    }
    for (const SystemRuleTable::Entry* entry : owners.size() + shown.size() > 1 ? table.Systems(shown) : shown)
        SystemRuleAdd(owners, entry->name);
    if (owners.size() > 1) return refuse(owners);
    return true;
}

}  // namespace

bool OmCimUtil::MatchSystemName(const char* tag, const OmSystemNameRule& rule, const std::string& systemName,
                                const std::vector<OmSystemKey>& keys, std::vector<bool>& matches, bool containment,
                                OmCimConnection* conn, std::vector<bool>* contested) {
    SystemRuleTable table(rule, *this, conn);
    return SystemRuleMatch(*this, tag, rule, systemName, keys, matches, containment, table, contested);
}

bool OmCimUtil::MatchSystemNameAmong(const char* tag, const OmSystemNameRule& rule, const std::string& systemName,
                                     const std::vector<OmSystemKey>& keys, std::vector<bool>& matches,
                                     bool containment, const std::vector<OmShownSystem>& systems) {
    SystemRuleTable table(rule, systems);
    return SystemRuleMatch(*this, tag, rule, systemName, keys, matches, containment, table);
}

bool OmCimUtil::MatchSystemOfPaths(const char* tag, const std::string& systemName, const Array<CIMObjectPath>& paths,
                                   std::vector<bool>& matches, bool instanceIdFallback, bool containment,
                                   OmCimConnection* conn) {
    const OmSystemNameRule rule = OmSystemNameRule::OfPaths(paths);
    std::vector<OmSystemKey> keys;
    keys.reserve(paths.size());
    for (const CIMObjectPath& constPath : paths) {
        CIMObjectPath path = constPath;
        OmSystemKey key{GetPropByObjPath(path, "SystemName"), false};
        if (key.text.empty() && instanceIdFallback) key = OmSystemKey{GetPropByObjPath(path, "InstanceID"), true};
        keys.push_back(std::move(key));
    }
    if (!MatchSystemName(tag, rule, systemName, keys, matches, containment, conn)) return false;
    return conn == nullptr || KeepTheNamedSystems(*conn, tag, systemName, paths, matches);
}

bool OmCimUtil::KeyNamesSystem(OmCimConnection& conn, const char* tag, const OmSystemNameRule& rule,
                               const std::string& key, const std::string& systemName) {
    if (key.empty() || systemName.empty()) return false;
    // The Name with its case needs no question.
    if (rule.Exactly(key, systemName)) return true;
    return KeyNamesSystemAmong(tag, rule, key, systemName, ShownSystems(conn));
}

bool OmCimUtil::KeyNamesSystemAmong(const char* tag, const OmSystemNameRule& rule, const std::string& key,
                                    const std::string& systemName, const std::vector<OmShownSystem>& systems) {
    if (key.empty() || systemName.empty()) return false;
    std::vector<bool> matches;
    return MatchSystemNameAmong(tag, rule, systemName, {OmSystemKey{key, false}}, matches, false, systems) &&
           matches.front();
}

bool OmCimUtil::KeepTheNamedSystems(OmCimConnection& conn, const char* tag, const std::string& systemName,
                                    const Array<CIMObjectPath>& paths, std::vector<bool>& matches) {
    if (systemName.empty() || !TwoSystemsOfOneName(paths, matches)) return true;
    // The keys' text gives the candidates to the name, but their keys show
    // one Name under two classes: two systems. They are the named system's
    // only where their keys do not name the other, its class included; a
    // name of two systems names neither.
    bool ambiguous = false;
    const CIMObjectPath system = NamedSystem(conn, systemName, ambiguous);
    if (ambiguous) {
        matches.assign(paths.size(), false);
        return false;
    }
    // A provider that shows no system of the name leaves the keys' reading.
    if (system.getClassName().isNull()) return true;
    const OmSystemNameRule systemRule = OmSystemNameRule::OfPath(system);
    OmOwnershipFacts facts;
    facts.system = system;
    for (Uint32 i = 0; i < paths.size(); ++i) {
        if (!matches[i]) continue;
        facts.object = paths[i];
        const OmOwnership verdict = OwnershipOf(systemRule, facts);
        if (verdict != OmOwnership::NotOurs && verdict != OmOwnership::Refused) continue;
        matches[i] = false;
        DEBUG_TRACE_NORMAL(tag, "[%s] is not of system [%s]", GetObjectPathString(paths[i]).c_str(),
                           GetObjectPathString(system).c_str());
    }
    return true;
}

// ---------------------------------------------------------------------------
// System and service lookups

std::string OmCimUtil::LsiConfiguredPrefix(std::string& descriptorValue) {
    // The snap-engine setting, through the attached host descriptor.
    char value[1024];
    std::memset(value, 0, sizeof value);
    if (OMSO::SnapInfo* info = GetSnapInfo()) {
        int length = 1023;
        info->getSnapConfigString(SMCONFIG_NAME_SMIS_CIM_CLASSNAME_PREFIX, value, &length);
        value[sizeof value - 1] = '\0';
    }
    descriptorValue = value;
    std::string prefix = descriptorValue;
    // The host setting, when it exists, replaces it (an empty one clears it).
    OmSmisConfig::GetString(LSI_OEM_CLASSNAME_PREFIX, prefix);
    return prefix;
}

std::string OmCimUtil::LsiClassPrefix(const char* tag, const CIMObjectPath& candidate) {
    std::string descriptorValue;
    std::string prefix = LsiConfiguredPrefix(descriptorValue);
    // The line as a 1024-byte buffer would hold it: at most 1023 characters.
    std::string line = std::string(" Array Config [") + SMCONFIG_NAME_SMIS_CIM_CLASSNAME_PREFIX + ":" + descriptorValue + "]";
    if (line.size() > 1023) line.resize(1023);
    DEBUG_TRACE_NORMAL(tag, "%s", line.c_str());
    if (!prefix.empty()) {
        DEBUG_TRACE_NORMAL(tag, "Classname prefix [%s]  read from regkey / snap config", prefix.c_str());
    } else {
        prefix = OMProviderVendor::GetVendorPrefix(candidate);
        DEBUG_TRACE_NORMAL(tag, "LSI OEM class prefix [%s]", prefix.c_str());
    }
    return prefix;
}

std::string OmCimUtil::LsiClassName(const char* tag, const CIMObjectPath& candidate, const char* suffix) {
    const std::string prefix = LsiClassPrefix(tag, candidate);
    if (prefix.empty()) return std::string("LSISSI") + suffix;
    const std::string cls = prefix + suffix;
    DEBUG_TRACE_NORMAL(tag, "LSI OEM classname [%s]", cls.c_str());
    return cls;
}

std::string OmCimUtil::LsiStorageSystemClass(const char* tag, const CIMObjectPath& candidate) {
    return LsiClassName(tag, candidate, "_StorageSystem");
}

CIMObjectPath OmCimUtil::GetSystemObjPathByNameProp(OmCimConnection& conn, std::string systemName,
                                                    bool* ambiguous) {
    const char* tag = "SMIS::GetSystemObjPathByNameProp";
    const char* computerSystem = "CIM_ComputerSystem";
    if (ambiguous != nullptr) *ambiguous = false;
    return RunLookup(tag, OmCimLookupForm::Rethrowing, CIMObjectPath(), [&]() {
        Array<CIMObjectPath> paths = conn.GetInstanceNames(computerSystem);
        DEBUG_TRACE_NORMAL(tag, "Class <%s> got %d instance names", computerSystem, static_cast<int>(paths.size()));

        // The first name's vendor rules the whole scan.
        const OM_PROVIDER_VENDOR vendor =
            paths.size() > 0 ? OMProviderVendor::GetVendorId(paths[0]) : OM_VENDOR_UNKNOWN;
        // No system is named by an empty name here.
        std::vector<OmSystemKey> names;
        for (CIMObjectPath& path : paths) names.push_back(OmSystemKey{GetPropByObjPath(path, "Name"), false});
        std::vector<bool> named;
        if (systemName.empty()) {
            named.assign(paths.size(), false);
        } else if (!MatchSystemName(tag, OmSystemNameRule(vendor), systemName, names, named, true, &conn)) {
            if (ambiguous != nullptr) *ambiguous = true;
            named.assign(paths.size(), false);
        }
        Array<CIMObjectPath> found;
        for (Uint32 i = 0; i < paths.size(); ++i) {
            CIMObjectPath& path = paths[i];
            if (!named[i]) continue;
            const std::string cls = path.getClassName().getString().str();
            std::string wanted;
            switch (vendor) {
                case OM_VENDOR_EMC:
                    wanted = "Symm_StorageSystem";
                    break;
                case OM_VENDOR_IBM_SVC:
                    wanted = "IBMTSSVC_Cluster";
                    break;
                case OM_VENDOR_FUJITSU:
                    wanted = "FUJITSU_StorageComputerSystem";
                    break;
                case OM_VENDOR_LSI:
                case OM_VENDOR_DCIM:
                case OM_VENDOR_NETAPP:
                    wanted = LsiStorageSystemClass(tag, path);
                    break;
                default:
                    // any class is the storage system (the first named)
                    found.append(path);
                    continue;
            }
            if (cls == wanted) return path;
        }
        // Where any class is the storage system, two named so that are no
        // components of one (one Name under two classes) name neither.
        Array<CIMObjectPath> systems;
        for (const CIMObjectPath& path : found)
            if (!IsComponentClass(path)) systems.append(path);
        if (systems.size() > 1) {
            SystemRuleRefuseTwo(*this, tag, systemName, systems);
            if (ambiguous != nullptr) *ambiguous = true;
            return CIMObjectPath();
        }
        if (found.size() > 0) return found[0];
        DEBUG_TRACE(tag, "%s instance for systemName %s not found", computerSystem, systemName.c_str());
        return CIMObjectPath();
    });
}

CIMObjectPath OmCimUtil::NamedSystem(OmCimConnection& conn, const std::string& systemName, bool& ambiguous) {
    OmCimConnection::CommandCache* cache = conn.GetCommandCache();
    if (cache != nullptr) {
        const auto it = cache->named.find(systemName);
        if (it != cache->named.end()) {
            ambiguous = it->second.second;
            // The refusal said once per command is said again to the
            // lookup that meets it now.
            if (ambiguous && m_LookupRefusal.empty())
                m_LookupRefusal = "System name [" + systemName + "] is ambiguous, it names more than one system";
            return it->second.first;
        }
    }
    CIMObjectPath system;
    // A provider without computer systems (the class unknown to it) has no
    // system the name names.
    if (!AskToleratingMissingClass(conn,
                                   [&]() { system = GetSystemObjPathByNameProp(conn, systemName, &ambiguous); })) {
        system = CIMObjectPath();
        ambiguous = false;
    }
    if (cache != nullptr) cache->named[systemName] = {system, ambiguous};
    return system;
}

std::string OmCimUtil::GetSystemObjPathString(OmCimConnection& conn, std::string systemName) {
    // Failures are traced under the system lookup's tag.
    return RunLookup("SMIS::GetSystemObjPathByNameProp", OmCimLookupForm::Swallowing, std::string(),
                     [&]() { return GetObjectPathString(GetSystemObjPathByNameProp(conn, systemName)); });
}

Array<CIMObjectPath> OmCimUtil::GetSystemObjPathListByPropList(OmCimConnection& conn, String className,
                                                               std::string keyName, std::vector<std::string> values,
                                                               std::string systemName) {
    const char* tag = "SMIS::GetSystemObjPathListByPropList";
    Array<CIMObjectPath> result;
    RunGuarded(
        tag, OmCimLookupForm::Rethrowing,
        [&]() {
            Array<CIMObjectPath> paths = conn.GetInstanceNames(className);
            DEBUG_TRACE_NORMAL(tag, "Class %s: got %d instance names", className.c_str(),
                               static_cast<int>(paths.size()));
            // Equality here, not containment.
            std::vector<bool> ofSystem;
            MatchSystemOfPaths(tag, systemName, paths, ofSystem, false, false);
            KeepTheNamedSystems(conn, tag, systemName, paths, ofSystem);
            for (Uint32 i = 0; i < paths.size(); ++i) {
                CIMObjectPath& path = paths[i];
                if (!ofSystem[i]) continue;
                const std::string key = GetPropByObjPath(path, String(keyName));
                for (const std::string& value : values) {
                    if (key == value) {
                        result.append(path);
                        break;
                    }
                }
            }
        },
        OmCimCatchWording::ListLookup);
    return result;
}

CIMObjectPath OmCimUtil::GetSystemObjPathByProp(OmCimConnection& conn, String className, std::string systemName,
                                                String keyName, std::string keyValue) {
    const char* tag = "SMIS::GetSystemObjPathByProp";
    return RunLookup(tag, OmCimLookupForm::Rethrowing, CIMObjectPath(), [&]() {
        try {
            Array<CIMObjectPath> paths = conn.GetInstanceNames(className);
            DEBUG_TRACE_NORMAL(tag, "Class <%s> got %d instance names", className.c_str(),
                               static_cast<int>(paths.size()));
            std::vector<bool> ofSystem;
            MatchSystemOfPaths(tag, systemName, paths, ofSystem, false, true, &conn);
            for (Uint32 i = 0; i < paths.size(); ++i) {
                if (!ofSystem[i]) continue;
                if (keyValue.empty() || GetPropByObjPath(paths[i], keyName) == keyValue) return paths[i];
            }
            return CIMObjectPath();
        } catch (const CIMException& e) {
            if (e.getCode() != CIM_ERR_NOT_FOUND) throw;
            DEBUG_TRACE(tag, "%s Instance for SystemName %s not found", className.c_str(), systemName.c_str());
            return CIMObjectPath();
        }
    });
}

bool OmCimUtil::ValidateSystemName(OmCimConnection& conn, std::string systemName, String className,
                                   CIMObjectPath& out) {
    const char* tag = "SMIS::ValidateSystemName";
    Array<CIMObjectPath> paths = conn.GetInstanceNames(className);
    DEBUG_TRACE_NORMAL(tag, "Class [%s] got %d instance names", className.c_str(), static_cast<int>(paths.size()));
    if (paths.size() == 0) {
        DEBUG_TRACE(tag, "Class %s not found", className.c_str());
        return false;
    }
    // An empty name names no system: nothing that acts on one takes any.
    std::vector<bool> ofSystem;
    if (systemName.empty() || !MatchSystemOfPaths(tag, systemName, paths, ofSystem, false, true, &conn))
        ofSystem.assign(paths.size(), false);
    for (Uint32 i = 0; i < paths.size(); ++i) {
        CIMObjectPath& path = paths[i];
        if (!ofSystem[i]) continue;
        out = path;
        DEBUG_TRACE_NORMAL(tag, "ObjectPath:  %s", path.toString().c_str());
        return true;
    }
    DEBUG_TRACE(tag, "Class %s for system %s not found", className.c_str(), systemName.c_str());
    return false;
}

CIMObjectPath OmCimUtil::GetSystemServiceObject(OmCimConnection& conn, CIMObjectPath& systemPath,
                                                String serviceClass) {
    return RunLookup("SMIS::GetSystemServiceObject", OmCimLookupForm::Rethrowing, CIMObjectPath(), [&]() {
        Array<CIMObjectPath> services =
            conn.GetAssociatorNames(systemPath, "CIM_HostedService", serviceClass, String(), String());
        return services.size() > 0 ? services[0] : CIMObjectPath();
    });
}

CIMObjectPath OmCimUtil::GetCtlrservicePath(OmCimConnection& conn, CIMObjectPath& systemPath) {
    const char* tag = "SMIS::GetCtlrservicePath";
    const char* serviceClass = "CIM_ControllerConfigurationService";
    return RunLookup(tag, OmCimLookupForm::Rethrowing, CIMObjectPath(), [&]() {
        CIMObjectPath service = GetSystemServiceObject(conn, systemPath, serviceClass);
        const std::string text = GetObjectPathString(service);
        if (text.empty()) {
            DEBUG_TRACE(tag, "Did not find %s object for System %s", serviceClass, systemPath.toString().c_str());
            return CIMObjectPath();
        }
        DEBUG_TRACE(tag, "  CtrlrSvc: %s", text.c_str());
        return service;
    });
}

CIMObjectPath OmCimUtil::GetHardwareIdCollectionPath(OmCimConnection& conn, std::string collectionName) {
    const char* tag = "SMIS::GetHardwareIdCollectionPath";
    return RunLookup(tag, OmCimLookupForm::Rethrowing, CIMObjectPath(), [&]() {
        String cls("CIM_SystemSpecificCollection");
        CIMObjectPath path = GetObjPathByPropName(conn, cls, "ElementName", String(collectionName));
        DEBUG_TRACE_NORMAL(tag, "GetHardwareIdCollectionPath (%s) (%s)", collectionName.c_str(),
                           path.toString().c_str());
        if (path.getClassName().getString().empty())
            DEBUG_TRACE(tag, " GetHardwareIdCollectionPath %s not found", collectionName.c_str());
        return path;
    });
}

// ---------------------------------------------------------------------------
// Storage pool and vendor lookups by name

std::string OmCimUtil::GetDGByName(OmCimConnection& conn, std::string systemName, std::string poolName) {
    const char* tag = "SMIS::GetDGByName";
    if (poolName.empty()) return std::string();
    return RunLookup(tag, OmCimLookupForm::Swallowing, std::string(), [&]() {
        OmSystemScope scope;
        if (!ScopeOfSystem(conn, systemName, scope)) {
            DEBUG_TRACE(tag, "SystemName <%s> not found", systemName.c_str());
            return std::string();
        }
        DEBUG_TRACE(tag, "systemPath <%s>", GetObjectPathString(scope.system).c_str());
        return GetObjectPathString(ScopedPoolByName(conn, scope, poolName));
    });
}

std::string OmCimUtil::GetEternusTPPByName(OmCimConnection& conn, std::string systemName, std::string poolName) {
    if (poolName.empty()) return std::string();
    return RunLookup("SMIS::GetEternusTPPByName", OmCimLookupForm::Swallowing, std::string(), [&]() {
        OmSystemScope scope;
        if (!ScopeOfSystem(conn, systemName, scope, "SMIS::GetEternusTPPByName")) return std::string();
        return GetObjectPathString(ScopedByProp(conn, scope, "FUJITSU_ThinProvisioningPool", "ElementName", poolName));
    });
}

std::string OmCimUtil::GetVendorByName(OmCimConnection& conn, std::string systemName) {
    return RunLookup("SMIS::GetVendorByName", OmCimLookupForm::Swallowing, std::string(), [&]() {
        return OMProviderVendor::GetVendorPrefix(GetSystemObjPathByNameProp(conn, systemName));
    });
}

std::string OmCimUtil::GetVendorNamespaceByName(OmCimConnection& conn, std::string systemName) {
    return RunLookup("SMIS::GetVendorNamespaceByName", OmCimLookupForm::Swallowing, std::string(), [&]() {
        return OMProviderVendor::GetVendorNameSpace(GetSystemObjPathByNameProp(conn, systemName));
    });
}

// ---------------------------------------------------------------------------
// Association lookups

CIMObjectPath OmCimUtil::GetObjPathByAssnProp(OmCimConnection& conn, CIMObjectPath& object, String resultClass,
                                              String assocClass, String keyName, std::string keyValue) {
    const char* tag = "SMIS::GetObjPathByAssnProp";
    return RunLookup(tag, OmCimLookupForm::Rethrowing, CIMObjectPath(), [&]() {
        Array<CIMObjectPath> paths = conn.GetAssociatorNames(object, assocClass, resultClass, String(), String());
        DEBUG_TRACE_NORMAL(tag, "Class [%s] got %d instance names", resultClass.c_str(),
                           static_cast<int>(paths.size()));
        for (CIMObjectPath& path : paths) {
            if (keyValue.empty() || GetPropByObjPath(path, keyName) == keyValue) return path;
        }
        return CIMObjectPath();
    });
}

std::string OmCimUtil::MakeAssnPath(String host, String nameSpace, String assocClass, String firstRefName,
                                    String firstRefValue, String secondRefName, String secondRefValue) {
    const char* tag = "SMIS::MakeAssnPath";
    try {
        CIMObjectPath path(host, CIMNamespaceName(nameSpace), CIMName(assocClass));
        Array<CIMKeyBinding> keys;
        keys.append(CIMKeyBinding(CIMName(firstRefName), firstRefValue, CIMKeyBinding::REFERENCE));
        keys.append(CIMKeyBinding(CIMName(secondRefName), secondRefValue, CIMKeyBinding::REFERENCE));
        path.setKeyBindings(keys);
        return path.toString().str();
    } catch (const CIMException& e) {
        TraceCimException(tag, __LINE__, e);
        throw;
    } catch (const Exception& e) {
        TraceException(tag, __LINE__, e);
        throw;
    } catch (...) {
        // No path is no answer: the failure goes on to the caller.
        DEBUG_TRACE(tag, "%d: Caught unknown Exception", __LINE__);
        throw;
    }
}
