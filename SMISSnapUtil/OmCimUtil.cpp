/*
 * Turns a provider's answers into plain values: return-code texts, object paths found by a
 * property, property values as text, and a verdict on whether a volume is there. The lookups ask
 * through the OmCimConnection they are given, narrow the answer to one system where a system name
 * applies, and then compare values by letter case rules. A lookup that finds several candidates
 * and cannot choose leaves its words in m_LookupRefusal, which is shared state: clear it before a
 * lookup if you mean to read it afterwards. CheckInstanceExistence is built on these lookups and
 * relies on that order. One function, UpdateInstanceProp, also changes the provider, by reading an
 * instance, replacing one property and sending it back.
 */
#include "OmCimUtil.h"

#include "OmHostText.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

using namespace Pegasus;

namespace {

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

const char* const kNotFoundText = OmCimUtil::kErrorCodeNotFound;

}  // namespace

// One rule for secrets on both sides of the plug-in.
bool OmIsSecretName(const std::string& name) { return omtext::isSecretName(name); }

bool OmParseLeadingInt32(const std::string& text, std::int32_t& value) {
    return omtext::parseLeadingInt32(text, value);
}

// Without a table GetErrorMessage answers the not-found text for any code, so the table has to be
// set before its texts can be used.
OmCimUtil::OmCimUtil() : OmSmisTracer(), m_ErrorMsgTable(nullptr) {}

// The lock is a function-local static, so the process has one, made at the first call, whatever
// the order in which other static objects are initialised.
OmCriticalSection& OmCimUtil::m_CimUtilLock() {
    static OmCriticalSection lock;
    return lock;
}

// ---------------------------------------------------------------------------
// The three catch lines

void OmCimUtil::TraceCimException(const char* tag, int line, const CIMException& e, OmCimCatchWording wording) {
    const String status = cimStatusCodeToString(e.getCode());
    // The Update wording leaves out the source label and ends with a line break; the other
    // wordings share the labelled form.
    if (wording == OmCimCatchWording::Update)
        DEBUG_TRACE(tag, "%d: Caught CIMException: %s: %s\n", line, status.c_str(), e.getMessage().c_str());
    else
        DEBUG_TRACE(tag, "%s: %d: Caught CIMException: %s: %s", kSourceLabel, line, status.c_str(),
                    e.getMessage().c_str());
}

void OmCimUtil::TraceException(const char* tag, int line, const Exception& e, OmCimCatchWording wording) {
    // Lookup and ListLookup read the same here. They part in TraceUnknownException, where
    // ListLookup takes the wording of Update.
    switch (wording) {
        case OmCimCatchWording::Update:
            DEBUG_TRACE(tag, "%d: Caught Exception: %s\n", line, e.getMessage().c_str());
            break;
        case OmCimCatchWording::MethodWalk:
            DEBUG_TRACE(tag, "Caught Exception: %s", e.getMessage().c_str());
            break;
        case OmCimCatchWording::Lookup:
        case OmCimCatchWording::ListLookup:
            DEBUG_TRACE(tag, "%s: %d: Caught Exception: %s", kSourceLabel, line, e.getMessage().c_str());
            break;
    }
}

void OmCimUtil::TraceUnknownException(const char* tag, OmCimCatchWording wording) {
    if (wording == OmCimCatchWording::Update || wording == OmCimCatchWording::ListLookup)
        DEBUG_TRACE(tag, "Caught unknown exception\n");
    else
        DEBUG_TRACE(tag, "Caught unknown Exception");
}

// ---------------------------------------------------------------------------
// Return-code texts

std::string OmCimUtil::GetErrorMessage(Uint32 code, std::string method) {
    // The text is found in two steps: the code picks a table entry, and if the entry's text starts
    // with '*' the method name picks one piece of it. Either step that finds nothing ends in the
    // same not-found text.
    if (m_ErrorMsgTable == nullptr) return kNotFoundText;
    const ErrorMsg_t* entry = nullptr;
    // An entry with code 0 ends the table, so a table without one would be read past its end. It
    // also means that code 0 itself is not found here and gets the not-found text.
    for (const ErrorMsg_t* e = m_ErrorMsgTable; e->code != 0; ++e) {
        if (static_cast<Uint32>(e->code) == code) {
            entry = e;
            break;
        }
    }
    if (entry == nullptr) return kNotFoundText;
    const std::string text = entry->text != nullptr ? entry->text : "";
    // A text without the leading '*' holds for whatever method returned the code and is answered
    // as it stands, an empty one included.
    if (text.empty() || text[0] != '*') return text;

    // With the text "*Create=Busy,Delete=Gone" and the method "Delete", the name is found at 13,
    // the piece begins at 13 + 6 + 1 = 20 and, with no further ',', ends at 24: "Gone".
    const std::size_t at = text.find(method);
    if (at == std::string::npos) return kNotFoundText;
    // The method's text follows the name and one separator character and
    // runs to the next ',' (or the end).
    const std::size_t begin = std::min(at + method.size() + 1, text.size());
    // The search for ',' starts at the name and not at begin, so a name with nothing behind it
    // yields an empty piece: in "*Delete,Create=x" begin is 8 but end is 7, and the text of the
    // next method is not taken by mistake.
    std::size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string methodText = end > begin ? text.substr(begin, end - begin) : std::string();
    // The method is listed but has no words of its own, which is told apart from a method that is
    // not listed at all.
    if (methodText.empty()) return "SMI-S Method specific error code..";
    return methodText;
}

// ---------------------------------------------------------------------------
// Method reflection and argument conversion

CIMObjectPath OmCimUtil::GetTargetElementHandle(Array<CIMParamValue>& outParams) {
    // The first reference parameter under either name wins. The type is checked before the name,
    // so a parameter of that name holding something else is passed over and the search goes on.
    for (const CIMParamValue& p : outParams) {
        if (p.getValue().getType() != CIMTYPE_REFERENCE) continue;
        const String& name = p.getParameterName();
        if (String::equalNoCase(name, "TargetElement") || String::equalNoCase(name, "TheElement"))
            return CIMObjectPath(p.getValue().toString());
    }
    // A path with an empty class name is how this and the lookups below say "none"; callers test
    // the class name for it.
    return CIMObjectPath();
}

void OmCimUtil::GetMethods(CIMClass& cimClass, std::vector<Method_t>& methods) {
    GetMethodsOf(cimClass, methods);
}

// Names are compared with their case, unlike property and key names elsewhere in this code. A miss
// answers a default-made Method_t, so the caller has to look at its name to tell.
Method_t OmCimUtil::FindMethodInList(std::string methodName, std::vector<Method_t>& methods) {
    for (const Method_t& m : methods)
        if (m.name == methodName) return m;
    return Method_t();
}

// The same contract as FindMethodInList: exact case, a copy of the match, and a default-made
// MethodParam_t when there is none.
MethodParam_t OmCimUtil::FindParamInMethod(std::string paramName, Method_t& method) {
    for (const MethodParam_t& p : method.parameters)
        if (p.name == paramName) return p;
    return MethodParam_t();
}

// Empty pieces are dropped, so the position of a piece does not tell its position in the text:
// "a,,b," gives "a" and "b", and an empty text gives no pieces.
std::vector<std::string> OmCimUtil::Tokenize(std::string text, char delimiter) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(delimiter, start);
        const std::size_t end = at == std::string::npos ? text.size() : at;
        if (end > start) pieces.push_back(text.substr(start, end - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return pieces;
}

std::vector<std::string> OmCimUtil::StringToVector(std::string text, char delimiter) {
    return Tokenize(std::move(text), delimiter);
}

Array<String> OmCimUtil::InputToStringArray(std::string text, char delimiter) {
    Array<String> result;
    for (const std::string& piece : Tokenize(std::move(text), delimiter)) result.append(String(piece));
    return result;
}

Array<unsigned short> OmCimUtil::InputToIntArray(std::string text, char delimiter) {
    Array<unsigned short> result;
    for (const std::string& piece : Tokenize(std::move(text), delimiter)) {
        std::int32_t n = 0;
        OmParseLeadingInt32(piece, n);
        // Keeps the low 16 bits of the number instead of clamping it: 65537 becomes 1 and -1
        // becomes 65535.
        result.append(static_cast<unsigned short>(static_cast<std::uint32_t>(n) & 0xFFFFu));
    }
    return result;
}

Array<String> OmCimUtil::StrVectorToStrArray(std::vector<std::string>& texts) {
    Array<String> result;
    for (const std::string& t : texts) result.append(String(t));
    return result;
}

Array<String> OmCimUtil::StrListToStrArray(std::list<std::string>& texts) {
    Array<String> result;
    for (const std::string& t : texts) result.append(String(t));
    return result;
}

// ---------------------------------------------------------------------------
// Instance existence and property lookups

std::string OmCimUtil::GetPropByObjPath(CIMObjectPath& path, String keyName) {
    // Key names compare without case: a provider's "systemname" is SystemName.
    const Uint32 at = path.findKeyBinding(CIMName(keyName));
    // A key that is absent and a key with an empty value both answer an empty text.
    return at == PEG_NOT_FOUND ? std::string() : path.getKeyBindings()[at].getValue().str();
}

// Reads the whole class once with one property, drops the instances of other systems when
// systemName is given, and then picks by the rule below. A null systemName means that the system
// does not matter, which is not the same as an empty name.
CIMObjectPath OmCimUtil::SearchByPropName(OmCimConnection& conn, const std::string* systemName,
                                          const String& className, const String& propName, const String& value,
                                          bool exactMatch) {
    const char* tag = "SMIS::GetObjPathByPropName";
    Array<CIMName> names;
    names.append(CIMName(propName));
    Array<CIMInstance> instances = conn.GetInstances(className, CIMPropertyList(names));
    DEBUG_TRACE_NORMAL(tag, "Class [%s] got %d instances", className.c_str(), static_cast<int>(instances.size()));

    // Starts with each instance allowed, so that a search without a system name needs no special
    // case in the loop.
    std::vector<bool> ofSystem(instances.size(), true);
    if (systemName != nullptr) {
        // The paths are gathered in the order of the instances, so that ofSystem[i] speaks about
        // instances[i]. Skipping one here would shift the marks.
        Array<CIMObjectPath> paths;
        for (const CIMInstance& inst : instances) paths.append(inst.getPath());
        MatchSystemOfPaths(tag, *systemName, paths, ofSystem, true, true, &conn);
    }
    // A value equal with its case wins; one equal ignoring case counts when
    // every such value has one spelling (two objects differing only in
    // case, named in a third spelling, name neither); else (not exactMatch)
    // the first that contains it.
    int equalAt = -1;
    int containingAt = -1;
    std::string spelling;
    bool ambiguous = false;
    for (Uint32 i = 0; i < instances.size(); ++i) {
        const CIMInstance& inst = instances[i];
        if (!ofSystem[i]) continue;
        const Uint32 at = inst.findProperty(CIMName(propName));
        if (at == PEG_NOT_FOUND) continue;
        String text;
        // This is the typed read: a property that is not a string makes it throw, and a null value
        // leaves the text empty.
        inst.getProperty(at).getValue().get(text);
        // An exact match ends the search at once, even when two other spellings have already been
        // seen, since an exact name is not ambiguous.
        if (text == value) {
            CIMObjectPath path = inst.getPath();
            // The path is given the connection's configured namespace, replacing whatever the
            // provider's answer carried, so that it can be used for the next request as it is.
            path.setNameSpace(CIMNamespaceName(conn.m_Cimom.GetNameSpace()));
            return path;
        }
        if (String::equalNoCase(text, value)) {
            if (equalAt < 0) {
                // Looking for "lun1", the objects "LUN1" and "Lun1" are ambiguous, as nothing says
                // which was meant. Two objects both spelled "LUN1" are not, and the first of them
                // is taken.
                equalAt = static_cast<int>(i);
                spelling = text.str();
            } else if (spelling != text.str()) {
                ambiguous = true;
            }
        } else if (!exactMatch && containingAt < 0 && text.find(value) != PEG_NOT_FOUND) {
            // Kept as a last resort and not returned yet, because a later instance may still match
            // in full.
            containingAt = static_cast<int>(i);
        }
    }
    // Tested before the choice below, so that an ambiguous name does not fall back to an object
    // that merely contains the value.
    if (ambiguous) {
        DEBUG_TRACE(tag, "%s [%s] is ambiguous: more than one object has it in another letter case", propName.c_str(),
                    value.str().c_str());
        // The empty path returned here looks like "none found"; these words are what lets a caller
        // tell a refusal from an absence, as CheckInstanceExistence does.
        m_LookupRefusal = propName.str() + " [" + value.str() + "] is ambiguous: more than one object has it in "
                          "another letter case";
        return CIMObjectPath();
    }
    const int chosen = equalAt >= 0 ? equalAt : containingAt;
    if (chosen < 0) return CIMObjectPath();
    CIMObjectPath path = instances[static_cast<Uint32>(chosen)].getPath();
    path.setNameSpace(CIMNamespaceName(conn.m_Cimom.GetNameSpace()));
    return path;
}

CIMObjectPath OmCimUtil::GetObjPathByPropName(OmCimConnection& conn, String& className, String propName,
                                              String value) {
    // This form passes no system name, so instances of each system the provider shows are
    // candidates, and it accepts no partial match.
    return RunLookup("SMIS::GetObjPathByPropName", OmCimLookupForm::Rethrowing, CIMObjectPath(),
                     [&]() { return SearchByPropName(conn, nullptr, className, propName, value, true); });
}

CIMObjectPath OmCimUtil::GetObjPathByPropName(OmCimConnection& conn, std::string systemName, String className,
                                              String propName, String value, bool exactMatch) {
    return RunLookup("SMIS::GetObjPathByPropName", OmCimLookupForm::Rethrowing, CIMObjectPath(),
                     [&]() { return SearchByPropName(conn, &systemName, className, propName, value, exactMatch); });
}

CIMObjectPath OmCimUtil::GetObjPathByPropNamev2(OmCimConnection& conn, std::string systemName, String className,
                                                String propName, String value) {
    return GetObjPathByPropName(conn, std::move(systemName), std::move(className), std::move(propName),
                                std::move(value), true);
}

Array<CIMObjectPath> OmCimUtil::GetObjPathListByPropNameList(OmCimConnection& conn, String className,
                                                             String propName, Array<String>& values,
                                                             std::string systemName, bool ignoreCase,
                                                             Array<String>* foundValues) {
    const char* tag = "SMIS::GetObjPathListByPropNameList";
    return RunLookup(tag, OmCimLookupForm::Rethrowing, Array<CIMObjectPath>(), [&]() {
        // The result follows the order of the instances, not that of the wanted values, and values
        // without a match leave no gap. A caller that must know which value a path belongs to
        // needs foundValues.
        Array<CIMObjectPath> found;
        Array<CIMName> names;
        names.append(CIMName(propName));
        Array<CIMInstance> instances = conn.GetInstances(className, CIMPropertyList(names));
        DEBUG_TRACE_NORMAL(tag, "Class [%s] got %d instances", className.c_str(), static_cast<int>(instances.size()));
        const CIMNamespaceName nameSpace(conn.m_Cimom.GetNameSpace());
        Array<CIMObjectPath> paths;
        for (const CIMInstance& inst : instances) paths.append(inst.getPath());
        std::vector<bool> ofSystem;
        MatchSystemOfPaths(tag, systemName, paths, ofSystem, false, true, &conn);
        for (Uint32 i = 0; i < instances.size(); ++i) {
            const CIMInstance& inst = instances[i];
            CIMObjectPath path = inst.getPath();
            if (!ofSystem[i]) continue;
            const Uint32 at = inst.findProperty(CIMName(propName));
            if (at == PEG_NOT_FOUND) continue;
            String text;
            inst.getProperty(at).getValue().get(text);
            path.setNameSpace(nameSpace);
            for (const String& wanted : values) {
                // The loop does not stop at a match: a value listed twice in values, or two
                // spellings of it under ignoreCase, adds the same path once for each.
                if (!(ignoreCase ? String::equalNoCase(text, wanted) : text == wanted)) continue;
                found.append(path);
                // Appended together with the path, so both lists stay in step if foundValues was
                // empty on entry. It holds the provider's spelling, not the wanted one.
                if (foundValues != nullptr) foundValues->append(text);
            }
        }
        return found;
    });
}

Array<CIMObjectPath> OmCimUtil::GetObjPathListByPropNameList(OmCimConnection& conn, String className,
                                                             String propName, std::vector<std::string>& values,
                                                             std::string systemName) {
    return RunLookup("SMIS::GetObjPathListByPropNameList", OmCimLookupForm::Rethrowing, Array<CIMObjectPath>(),
                     [&]() {
                         // The conversion to Array<String> is what selects the other overload;
                         // passing the vector on would call this one again without end.
                         Array<String> wanted = StrVectorToStrArray(values);
                         return GetObjPathListByPropNameList(conn, className, propName, wanted, systemName);
                     });
}

CIMObjectPath OmCimUtil::GetObjPathByProp(OmCimConnection& conn, String className, String keyName, std::string value,
                                          std::string systemName) {
    const char* tag = "SMIS::GetObjPathByProp";
    return RunLookup(tag, OmCimLookupForm::Rethrowing, CIMObjectPath(), [&]() {
        Array<CIMObjectPath> paths;
        try {
            // Asks for instance names alone, which is cheaper than whole instances but means that
            // keyName must be a key of the class: other properties are not part of a path.
            paths = conn.GetInstanceNames(className);
        } catch (const CIMException& e) {
            // Only "not found" is taken as the answer that there is none. Another CIM error says
            // nothing about the instance and goes on to the caller.
            if (e.getCode() != CIM_ERR_NOT_FOUND) throw;
            DEBUG_TRACE(tag, "%s instance for property %s = %s not found", className.c_str(), keyName.c_str(),
                        value.c_str());
            return CIMObjectPath();
        }
        DEBUG_TRACE_NORMAL(tag, "Class <%s> got %d instance names", className.c_str(),
                           static_cast<int>(paths.size()));
        // An empty value asks for the first instance the provider lists, and this is decided
        // before the system filter runs.
        if (value.empty()) return paths.size() > 0 ? paths[0] : CIMObjectPath();
        std::vector<bool> ofSystem;
        MatchSystemOfPaths(tag, systemName, paths, ofSystem, false, true, &conn);
        for (Uint32 i = 0; i < paths.size(); ++i) {
            if (!ofSystem[i]) continue;
            // The key's name is matched without case but its value with it. The path goes back as
            // the provider wrote it, without the namespace being set as SearchByPropName does.
            if (GetPropByObjPath(paths[i], keyName) == value) return paths[i];
        }
        return CIMObjectPath();
    });
}

std::string OmCimUtil::GetCIMProp(CIMInstance& instance, String propName) {
    return RunLookup("SMIS::GetCIMProp", OmCimLookupForm::Swallowing, std::string(), [&]() {
        const Uint32 at = instance.findProperty(CIMName(propName));
        // Uses toString, so properties of other types than string can be read too. An absent
        // property and an empty one look the same to the caller.
        return at == PEG_NOT_FOUND ? std::string() : instance.getProperty(at).getValue().toString().str();
    });
}

std::string OmCimUtil::GetCIMProp(OmCimConnection& conn, std::string& objPathText, String propName) {
    // An empty path is answered without asking the provider, so no failed question is left on the
    // connection.
    if (objPathText.empty()) return std::string();
    return RunLookup("SMIS::GetCIMProp", OmCimLookupForm::Swallowing, std::string(), [&]() {
        CIMInstance instance = conn.GetInstance(CIMObjectPath(String(objPathText)));
        return GetCIMProp(instance, propName);
    });
}

std::string OmCimUtil::GetCIMProp(OmCimConnection& conn, CIMObjectPath& path, String propName) {
    // A named copy is needed because the overload called next takes its path text by non-const
    // reference.
    std::string text = path.toString().str();
    return GetCIMProp(conn, text, std::move(propName));
}

bool OmCimUtil::GetCIMPropList(OmCimConnection& conn, const std::string& objPathText,
                               std::map<std::string, std::string>& props) {
    const char* tag = "GetCIMPropList";
    // The keys of the map say what to read and its values receive the answers, so an empty map is
    // a question about nothing and counts as failure.
    if (props.empty()) {
        DEBUG_TRACE(tag, "Empty property list passed in. Nothing to process.");
        return false;
    }
    return RunLookup(tag, OmCimLookupForm::Swallowing, false, [&]() {
        CIMInstance instance = conn.GetInstance(CIMObjectPath(String(objPathText)));
        std::size_t filled = 0;
        for (auto& entry : props) {
            const Uint32 at = instance.findProperty(CIMName(entry.first));
            // The entry keeps the value the caller put there, which can therefore serve as a
            // default.
            if (at == PEG_NOT_FOUND) continue;
            entry.second = instance.getProperty(at).getValue().toString().str();
            ++filled;
        }
        // True means that each wanted property was there. With three keys and two found the answer
        // is false, yet those two entries have been filled.
        return filled == props.size();
    });
}

bool OmCimUtil::GetCIMPropList(OmCimConnection& conn, CIMObjectPath& path,
                               std::map<std::string, std::string>& props) {
    return GetCIMPropList(conn, path.toString().str(), props);
}

std::string OmCimUtil::OtherSystemWords(const std::string& volume, const std::string& owner,
                                        const std::string& systemName) {
    if (owner.empty()) return "the volume " + volume + " names no system: not shown on " + systemName;
    return "the volume " + volume + " is on the system " + owner + ", not on " + systemName;
}

bool OmCimUtil::OfNamedSystem(const char* tag, const CIMObjectPath& path, const std::string& systemName,
                              const std::string& volume) {
    // GetPropByObjPath takes its path by non-const reference, hence the copy.
    CIMObjectPath keys = path;
    const std::string owner = GetPropByObjPath(keys, "SystemName");
    // A path that names no system (no SystemName key) is told by nothing here.
    if (owner.empty() || systemName.empty()) return true;
    // One owner goes in, so the single mark at index 0 is the answer. It is read only after the
    // rule has not refused.
    std::vector<bool> ofSystem;
    if (!MatchSystemName(tag, OmSystemNameRule::OfPath(path), systemName, {OmSystemKey{owner, false}}, ofSystem))
        return false;  // the rule refused: its words in m_LookupRefusal
    if (ofSystem[0]) return true;
    // From here on both ways to false, a refusal and another system, have left words in
    // m_LookupRefusal, so the caller can report either in the same manner.
    m_LookupRefusal = OtherSystemWords(volume, owner, systemName);
    DEBUG_TRACE(tag, "%s", m_LookupRefusal.c_str());
    return false;
}

OmRecordedName OmCompareRecordedName(const std::string& shown, const std::string& recorded) {
    // The exact comparison comes first, so OtherCase means a real difference in case: "6005AB"
    // against "6005ab" is OtherCase, against "6005AC" it is Other.
    if (shown == recorded) return OmRecordedName::Same;
    return String::equalNoCase(String(shown), String(recorded)) ? OmRecordedName::OtherCase : OmRecordedName::Other;
}

int OmCimUtil::CheckInstanceExistence(OmCimConnection& conn, std::string& systemName, std::string& volume,
                                      std::string uuidToVerify) {
    // Answers 1 when the volume is there, 0 when it is gone and -1 when that can not be decided.
    // Callers may act on 0 as proof of absence, so whatever is in doubt has to be -1. The inner
    // try deals with a volume given by UUID instead of by path; the outer one turns the remaining
    // exceptions into one of these answers.
    const char* tag = "SMIS::CheckInstanceExistence";
    try {
        try {
            const CIMObjectPath named = CIMObjectPath(String(volume));
            // A path of another host or namespace names no volume of this
            // provider, whatever one of the same keys here shows: undecided
            // with its words, never "not found" nor this provider's volume.
            if (!RequireOnConnection(conn, named, tag, "Volume", volume)) {
                m_LookupRefusal = "the path " + volume + " names another host or namespace than this provider's";
                return -1;
            }
            CIMInstance instance = conn.GetInstance(named);
            if (instance.getClassName().getString().empty()) {
                DEBUG_TRACE(tag, " Lun %s not found", volume.c_str());
                return 0;
            }
            DEBUG_TRACE_NORMAL(tag, "Instance %s found", volume.c_str());
            // A volume under a path of another system than the one named is
            // there, but not this system's: undecided with its words, never
            // "not found" (a delete would read that as gone).
            if (!OfNamedSystem(tag, CIMObjectPath(String(volume)), systemName, volume)) return -1;
            // Without a recorded UUID the path alone decides. With one, the path is not enough,
            // because a provider may give it to a new volume after the old one is deleted.
            if (uuidToVerify.empty()) return 1;

            DEBUG_TRACE_NORMAL(tag, "supplied uuid to verify is [%s]", uuidToVerify.c_str());
            const Uint32 at = instance.findProperty(CIMName("Name"));
            if (at == PEG_NOT_FOUND) {
                DEBUG_TRACE(tag, "Name property not found for object path [%s]", volume.c_str());
                // The object exists but shows nothing to compare with the recorded UUID, so
                // neither 1 nor 0 would be true.
                return -1;
            }
            const String name = instance.getProperty(at).getValue().toString();
            switch (OmCompareRecordedName(name.str(), uuidToVerify)) {
                case OmRecordedName::Same:
                    return 1;
                case OmRecordedName::OtherCase:
                    m_LookupRefusal = "the volume under " + volume + " shows the Name [" + name.str() +
                                      "], the recorded UUID [" + uuidToVerify +
                                      "] in another letter case: it can not be told to be the recorded volume";
                    DEBUG_TRACE(tag, "%s", m_LookupRefusal.c_str());
                    return -1;
                case OmRecordedName::Other:
                    break;
            }
            DEBUG_TRACE(tag,
                        "Object path [%s] exists but its uuid [%s] did not match the supplied uuid [%s], it must be "
                        "recreated object with the same object path",
                        volume.c_str(), name.c_str(), uuidToVerify.c_str());
            return 0;
        } catch (const Exception& e) {
            // A text that is not an object path names the volume by its UUID.
            if (!Contains(e.getMessage().str(), "malformed")) throw;
            DEBUG_TRACE_NORMAL(tag, "Supplied source volume is not an object path, assuming UUID(Name)");
            // A lookup that refused (a name of two systems, a Name two
            // volumes hold in two spellings) found nothing it can tell:
            // undecided, its words kept (m_LookupRefusal), never "not found".
            m_LookupRefusal.clear();
            // Here the volume text is itself the Name looked for, with no partial match allowed,
            // so uuidToVerify is not consulted in this branch.
            CIMObjectPath path =
                GetObjPathByPropName(conn, systemName, String("CIM_StorageVolume"), String("Name"), String(volume), true);
            if (path.getClassName().getString().empty()) {
                if (!m_LookupRefusal.empty()) {
                    DEBUG_TRACE(tag, "Lun %s can not be looked up: %s", volume.c_str(), m_LookupRefusal.c_str());
                    return -1;
                }
                DEBUG_TRACE(tag, " Lun %s not found", volume.c_str());
                return 0;
            }
            DEBUG_TRACE_NORMAL(tag, "Instance %s found", volume.c_str());
            const std::string owner = GetPropByObjPath(path, "SystemName");
            std::vector<bool> ofSystem;
            if (!MatchSystemName(tag, OmSystemNameRule::OfPath(path), systemName, {OmSystemKey{owner, false}},
                                 ofSystem)) {
                DEBUG_TRACE(tag, "Lun %s can not be looked up: %s", volume.c_str(), m_LookupRefusal.c_str());
                return -1;
            }
            if (!ofSystem[0]) {
                DEBUG_TRACE_NORMAL(tag, "Source volume's [%s] system name [%s] does not match with provided system name [%s ]",
                                   volume.c_str(), owner.c_str(), systemName.c_str());
                // The volume exists under another system, so the answer is undecided rather than
                // 0, just as for a volume given by path.
                m_LookupRefusal = OtherSystemWords(volume, owner, systemName);
                return -1;
            }
            return 1;
        }
    } catch (const CIMException& e) {
        // Also reached from the inner handler: its bare throw keeps the exception's own type, so a
        // CIM error that passed through there still arrives here with its code.
        TraceCimException(tag, __LINE__, e);
        return e.getCode() == CIM_ERR_NOT_FOUND ? 0 : -1;
    } catch (const Exception& e) {
        TraceException(tag, __LINE__, e);
        // An exception that is not a CIMException has no status code, so "not found" can be
        // recognised by its text alone.
        return Contains(e.getMessage().str(), "CIM_ERR_NOT_FOUND") ? 0 : -1;
    } catch (...) {
        TraceUnknownException(tag);
        return -1;
    }
}

// ---------------------------------------------------------------------------
// Value helpers

std::string OmCimUtil::GetObjectPathString(CIMObjectPath path) {
    return path.toString().str();
}

bool OmCimUtil::SameObjectPath(const CIMObjectPath& a, const CIMObjectPath& b) {
    // An empty path stands for "none", so two of them are not the same object.
    if (a.getClassName().getString().empty()) return false;
    // Works on copies stripped of host and namespace, so that class and keys decide:
    // "//h/root/x:C.K=1" and "C.K=1" count as the same object. Paths of two different providers
    // can therefore compare equal here.
    CIMObjectPath x = a, y = b;
    x.setHost(String());
    y.setHost(String());
    x.setNameSpace(CIMNamespaceName());
    y.setNameSpace(CIMNamespaceName());
    return x.identical(y);
}

Uint32 OmCimUtil::GetRetVal(CIMValue value) {
    DEBUG_TRACE_NORMAL("SMIS::GetRetVal", "RetCimVal type = %s", cimTypeToString(value.getType()));
    // A null value has nothing to read; array values meet the typed reads
    // below, which refuse them.
    switch (value.getType()) {
        case CIMTYPE_UINT32: {
            Uint32 n = 0;
            value.get(n);
            // The read leaves n at 0 for a null value; without the null test a missing return
            // value would pass for the return code 0.
            return value.isNull() ? kNoRetVal : n;
        }
        case CIMTYPE_SINT32: {
            Sint32 n = 0;
            value.get(n);
            // A negative code keeps its bit pattern: -1 becomes 4294967295.
            return value.isNull() ? kNoRetVal : static_cast<Uint32>(n);
        }
        case CIMTYPE_STRING: {
            String text;
            value.get(text);
            std::int32_t n = 0;
            // A text that does not begin with a number is treated like a null value, not as 0.
            if (value.isNull() || !OmParseLeadingInt32(text.str(), n)) return kNoRetVal;
            return static_cast<Uint32>(n);
        }
        default:
            // Other types, such as uint16 or boolean, are not converted, so a caller sees
            // kNoRetVal for them even when they hold a value.
            return kNoRetVal;
    }
}

CIMValue OmCimUtil::MakeCimNullVal(CIMType type, bool array) {
    CIMValue value;
    // The value is null but still carries its type and whether it is an array, which a
    // default-made CIMValue would not.
    value.setNullValue(type, array, 0);
    return value;
}

void OmCimUtil::PrintParamSet(Array<CIMParamValue>& params, bool errorLevel) {
    const char* tag = "SMIS::PrintParamSet";
    for (Uint32 i = 0; i < params.size(); ++i) {
        const CIMParamValue& p = params[i];
        const CIMValue& v = p.getValue();
        const int index = static_cast<int>(i);
        const char* type = cimTypeToString(v.getType());
        if (OmIsSecretName(p.getParameterName().str())) {
            // The value of a secret is never logged.
            if (errorLevel)
                DEBUG_TRACE(tag, "Returned params[%d] <%s> <%s>", index, p.getParameterName().c_str(), type);
            else
                DEBUG_TRACE_NORMAL(tag, "Returned params[%d] <%s> <%s>", index, p.getParameterName().c_str(), type);
            continue;
        }
        // The value is turned into text only after the secret names have been passed over, so keep
        // this below that test. Their name and type are still logged.
        const String text = v.toString();
        if (errorLevel)
            DEBUG_TRACE(tag, "Returned params[%d] <%s> <%s> = %s", index, p.getParameterName().c_str(), type,
                        text.c_str());
        else
            DEBUG_TRACE_NORMAL(tag, "Returned params[%d] <%s> <%s> = %s", index, p.getParameterName().c_str(), type,
                               text.c_str());
    }
}

// ---------------------------------------------------------------------------
// Instance property update and read

std::string OmCimUtil::GetInstanceProp(OmCimConnection&, CIMInstance& instance, String propName, bool& found) {
    std::string result;
    RunGuarded("SMIS::GetInstanceProp", OmCimLookupForm::Swallowing, [&]() {
        const Uint32 at = instance.findProperty(CIMName(propName));
        if (at == PEG_NOT_FOUND) return;
        result = instance.getProperty(at).getValue().toString().str();
        // Set on success and not cleared otherwise, so the caller has to pass found as false to be
        // able to trust it.
        found = true;
    });
    return result;
}

int OmCimUtil::UpdateInstanceProp(OmCimConnection& conn, std::string objPathText, std::string propName,
                                  std::string value) {
    const char* tag = "SMIS::UpdateInstanceProp";
    // Stays 0 on each early return and when something throws; 1 is set as the last step.
    int result = 0;
    RunGuarded(
        tag, OmCimLookupForm::Swallowing,
        [&]() {
            const CIMNamespaceName nameSpace(conn.m_Cimom.GetNameSpace());
            const CIMObjectPath path{String(objPathText)};
            // Reads the whole instance with qualifiers and class origins, because it is sent back
            // below and the replaced property takes over its class origin from what was read.
            CIMInstance instance = conn.GetInstanceWith(path, false, true, true, CIMPropertyList());

            const Uint32 at = instance.findProperty(CIMName(propName));
            if (at == PEG_NOT_FOUND) {
                DEBUG_TRACE(tag, "Did not find prop %s\n", propName.c_str());
                return;
            }
            // Taken before the property is removed, since its name, reference class and origin are
            // needed to build the new one.
            const CIMProperty old = instance.getProperty(at);
            const CIMType type = old.getType();

            // A number property takes only a whole number (decimal digits
            // alone) within its type: anything else is refused, not cut.
            auto wholeNumber = [&](unsigned long max, unsigned long& n) {
                n = 0;
                // Five digits are enough for 65535 and keep n at 99999 or less, so the sum can not
                // overflow. The length counts leading zeros too: "000001" is refused.
                if (value.empty() || value.size() > 5) return false;
                for (char c : value) {
                    if (c < '0' || c > '9') return false;
                    n = n * 10 + static_cast<unsigned long>(c - '0');
                }
                // For a uint16, "65535" passes and "70000" is refused here although it has five
                // digits; for a uint8, "256" is refused.
                return n <= max;
            };
            auto refuse = [&](const char* typeName) {
                if (OmIsSecretName(propName))
                    DEBUG_TRACE(tag, "The value for the property [%s] is no whole number within %s: not updated",
                                propName.c_str(), typeName);
                else
                    DEBUG_TRACE(tag, "The value [%s] for the property [%s] is no whole number within %s: not updated",
                                value.c_str(), propName.c_str(), typeName);
            };
            CIMValue newValue;
            unsigned long n = 0;
            switch (type) {
                case CIMTYPE_STRING:
                    newValue = CIMValue(String(value));
                    break;
                case CIMTYPE_UINT16:
                    // Returning the call of refuse leaves the lambda before anything is sent, with
                    // result still 0.
                    if (!wholeNumber(0xFFFFu, n)) return refuse("uint16 (0..65535)");
                    newValue = CIMValue(static_cast<Uint16>(n));
                    break;
                case CIMTYPE_UINT8:
                    if (!wholeNumber(0xFFu, n)) return refuse("uint8 (0..255)");
                    newValue = CIMValue(static_cast<Uint8>(n));
                    break;
                default:
                    // The other types, wider integers and booleans among them, end here unchanged.
                    DEBUG_TRACE(tag, "UpdateInstanceProp: Unimplemented datatype %d\n", static_cast<int>(type));
                    return;
            }

            // The old property has to go first, as an instance does not accept a second property
            // of the same name.
            instance.removeProperty(at);
            // The property goes back under the provider's own spelling of
            // its name, in the instance and in the list of what changes.
            instance.addProperty(CIMProperty(old.getName(), newValue, 0, old.getReferenceClassName(),
                                             old.getClassOrigin(), old.getPropagated()));
            // The modify request takes its target from the instance's own path, so it is set to
            // the one the caller named.
            instance.setPath(path);
            // The list holds this one name, so the request covers no other property although the
            // whole instance is sent along.
            Array<CIMName> names;
            names.append(old.getName());
            conn.SendModifyInstance(nameSpace, instance, true, CIMPropertyList(names));

            if (OmIsSecretName(propName))
                DEBUG_TRACE_NORMAL(tag, "Updated the Property [%s]", propName.c_str());
            else
                DEBUG_TRACE_NORMAL(tag, "Updated the Property [%s] to [%s]", propName.c_str(), value.c_str());
            // Reached only if the send did not throw. A 0 is no proof that nothing changed: if the
            // answer was lost after sending, the provider may have carried the change out, which
            // the connection's ChangeLost tells.
            result = 1;
        },
        OmCimCatchWording::Update);
    return result;
}
