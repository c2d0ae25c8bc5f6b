// The CIM query class under every SMI-S road.
//
// OmCimUtil keeps no state between calls: each lookup takes the
// OmCimConnection to query through, runs a short fixed sequence of CIM
// operations and returns a text, an object path, a list or a status
// number. Not finding anything is a normal result (the empty path, "", an
// empty list), never an exception.
//
// Failure convention of the lookups (RunGuarded): the body runs under three
// handlers, tried in order, each tracing at error level under the lookup's
// tag:
//   CIMException        "%s: %d: Caught CIMException: %s: %s"
//                       (label SMISSnapUtil/CimUtil, line, status text, message)
//   Pegasus::Exception  "%s: %d: Caught Exception: %s"
//   anything else       "Caught unknown Exception"
// and then, by the lookup's form, either returns its nothing-result
// (swallowing), throws the same exception object on (rethrowing), or
// rethrows the first two kinds and swallows the third (mixed). GetMethods
// and UpdateInstanceProp use their own wordings of the three lines.
//
// Names and values compare exactly unless a lookup says it ignores case
// (String::equalNoCase) or tests containment (case-sensitive substring).
// Property values named like secrets (OmIsSecretName) never reach a log line.
#pragma once

#include "OmCimConnection.h"
#include "OmCriticalSection.h"
#include "OmSmisTracer.h"

#include <cim/Pegasus.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

// One return-code text of an extrinsic method. An entry with code 0 ends a
// table. A text beginning with '*' holds one text per method: after the '*',
// items "<method><separator><text>" separated by ','.
struct ErrorMsg_t {
    std::int32_t code;
    const char* text;
};

// One parameter of a CIM method as its class declares it.
struct MethodParam_t {
    std::string name;
    std::string type;      // cimTypeToString of the parameter's type
    bool array = false;
    std::string refClass;  // "(<class>)" for a reference parameter, else empty
};

// The signature of one CIM method.
struct Method_t {
    std::string name;
    std::vector<MethodParam_t> parameters;
};

// What a lookup does after tracing a failure.
enum class OmCimLookupForm {
    // A failure that is no CIM client's (no CIMException, no Exception of the
    // CIM library) is thrown on in every form: it is never "nothing found".
    Swallowing,  // every CIM or CIM-library failure: return the nothing-result
    Rethrowing,  // every failure: throw it on unchanged
    Mixed,       // CIM and CIM-library failures rethrown, as any other
};

// The wording of the three catch lines.
enum class OmCimCatchWording {
    Lookup,      // "%s: %d: Caught CIMException: %s: %s", "%s: %d: Caught Exception: %s", "Caught unknown Exception"
    MethodWalk,  // as Lookup, but "Caught Exception: %s" for the second
    Update,      // "%d: Caught CIMException: %s: %s", "%d: Caught Exception: %s", "Caught unknown exception"
    ListLookup,  // as Lookup, but "Caught unknown exception" for the third
};

// True when a property or parameter name, ignoring case, contains "secret",
// "password", "passwd" or "pwd": its value is never written to a log line.
// The same rule as the SYMAPI side's (omtext::isSecretName).
bool OmIsSecretName(const std::string& name);

// Reads the leading decimal number of a text as a "%d" scan does (leading
// white space skipped, an optional sign, digits up to the first other
// character), clamped to the signed 32-bit range. False, with value 0, when
// the text has no leading digits.
bool OmParseLeadingInt32(const std::string& text, std::int32_t& value);

// A recorded volume UUID (the Name the provider wrote for the volume when it
// was made) against the Name a volume shows now. Every simulated vendor
// writes a volume's Name as a hexadecimal WWN or UID in one letter case of
// its own (upper case: EMC, IBM SVC, 3PAR, ETERNUS, HP EVA, HP XP; lower case:
// the LSI family), so a recorded Name is compared as written: Same only with
// its case; OtherCase when the two differ only in letter case (no spelling
// the provider writes for that volume: not the recorded volume, and not
// proof that it is gone either); Other otherwise. Names a caller types keep
// being looked up ignoring case; only what the provider recorded is compared
// so.
enum class OmRecordedName { Same, OtherCase, Other };
OmRecordedName OmCompareRecordedName(const std::string& shown, const std::string& recorded);

// How one provider's keys name their system: the one place that says which
// part of a system key is compared with a system's Name. On IBM SVC the part
// before the first ':' is (its I/O groups, nodes and their volumes are named
// "<cluster>:<n>", the cluster's components); on every other provider the
// whole key is, ':' included ("3PAR-1400123:1" is a system of its own, not
// a part of "3PAR-1400123"). Letter case: Exactly compares as written,
// Whole ignores it.
class OmSystemNameRule {
public:
    explicit OmSystemNameRule(int vendor);
    // The rule of the provider whose class the path names.
    static OmSystemNameRule OfPath(const Pegasus::CIMObjectPath& path);
    // The rule of the provider of the first path (none: the whole key).
    static OmSystemNameRule OfPaths(const Pegasus::Array<Pegasus::CIMObjectPath>& paths);

    bool CutsAtColon() const { return m_cut; }
    // The part of a key that names a system: the whole key, or on IBM SVC
    // its part before the first ':'.
    std::string SystemPart(const std::string& key) const;
    // The key names the system with the Name: the whole key or its system
    // part equals the Name, with the letter case as written.
    bool Exactly(const std::string& key, const std::string& name) const;
    // The same ignoring letter case.
    bool Whole(const std::string& key, const std::string& name) const;

private:
    bool m_cut;
};

// A computer system a provider shows, as the system-name rule reads it.
struct OmShownSystem {
    Pegasus::CIMObjectPath path;
    std::string name, elementName;
};

// One system key of a candidate object: its SystemName, the Name of a
// system, or an InstanceID (whose system is one of its pieces).
struct OmSystemKey {
    std::string text;
    bool instanceId = false;
};

// The named system's scope: the storage system a command plans with and
// acts on, and the key values its objects carry to name it.
struct OmSystemScope {
    Pegasus::CIMObjectPath system;  // the storage system (empty when not resolved)
    std::string name;               // the name the caller gave
    std::vector<std::string> keys;  // the system's own key values (its Name)
};

// Whose an object is (OmCimUtil::OwnershipOf).
enum class OmOwnership {
    Ours,       // the named system's
    NotOurs,    // another system's
    Refused,    // a path of another host or namespace, or untied where another system has the Name
    AskSystems, // the keys leave it to the provider's systems: read them and decide again
    AskTies,    // the keys leave it to the object's ties: ask them and decide again
    Undecided,  // neither its keys nor the ties given say
};

// What an object's ownership is decided from; nothing here asks the
// provider.
struct OmOwnershipFacts {
    Pegasus::CIMObjectPath object;  // as the caller gave it or the provider answered it
    Pegasus::CIMObjectPath system;  // the named system: one computer system (class and keys)
    std::string name;               // its Name as its objects' keys write it ("": its Name key)
    // A path a caller gave must name no other host than the provider's
    // (OmIsProviderHost) and no other namespace.
    bool checkConnection = false;
    OmProviderHost host;
    std::string nameSpace;
    // The provider's computer systems; nullptr when not read yet.
    const std::vector<OmShownSystem>* systems = nullptr;
    // What the provider associates with the object; nullptr when not asked.
    const Pegasus::Array<Pegasus::CIMObjectPath>* ties = nullptr;
};

// The kinds of provider object a caller names in a command's argument or a
// job field (OmCimUtil::ResolveInScope).
enum class OmScopeKind {
    Volume,      // by path, or its Name
    VolumeId,    // by path, or its Name (EMC: its DeviceID)
    Pool,        // by path, or its ElementName
    Setting,     // a setting or goal: by path, or its InstanceID
    IOGroup,     // by path, or its ElementName
    Node,        // by path, or its Name
    Controller,  // a controller or processor: by path
    Service,     // by path
    View,        // a masking view: by path
    Collection,  // a hardware-ID collection: by path, or its ElementName
    Relation,    // a synchronization relation: by path
    Aspect,      // a synchronization aspect: by path, or its ElementName
    Group,       // a replication group: by path, or its ElementName
    Object,      // an object of any class: by path
    TargetPort,  // a target (front-end) port: by path, its WWN (a CIM_FCPort's
                 // PermanentAddress) or iSCSI name (a CIM_SCSIProtocolEndpoint's Name)
};

class OmCimUtil : public OmSmisTracer {
public:
    OmCimUtil();

    // Source label of the messages about caught exceptions.
    static constexpr const char* kSourceLabel = "SMISSnapUtil/CimUtil";

    // The lock of the process-wide lookup caches, built on first use.
    static OmCriticalSection& m_CimUtilLock();

    // Return-code texts searched by GetErrorMessage (not owned; null: none).
    const ErrorMsg_t* m_ErrorMsgTable;

    // The words of the last refusal inside a lookup (a name of two systems,
    // a value two objects hold in two spellings): a lookup that found
    // nothing because it refused is no "not there". A caller clears it
    // before the lookup it judges and reads it after.
    std::string m_LookupRefusal;

    // ---- the failure convention --------------------------------------

    // Runs body under the three handlers. True when the body finished;
    // false when a failure was traced and swallowed; rethrows as the form says.
    template <class Body>
    bool RunGuarded(const char* tag, OmCimLookupForm form, Body&& body,
                    OmCimCatchWording wording = OmCimCatchWording::Lookup);

    // Runs a body that returns the lookup's result; a swallowed failure
    // gives the nothing-result.
    template <class Result, class Body>
    Result RunLookup(const char* tag, OmCimLookupForm form, Result nothing, Body&& body);

    // The three catch lines (line: the source line of the handler).
    void TraceCimException(const char* tag, int line, const Pegasus::CIMException& e,
                           OmCimCatchWording wording = OmCimCatchWording::Lookup);
    void TraceException(const char* tag, int line, const Pegasus::Exception& e,
                        OmCimCatchWording wording = OmCimCatchWording::Lookup);
    void TraceUnknownException(const char* tag, OmCimCatchWording wording = OmCimCatchWording::Lookup);

    // ---- return-code texts -----------------------------------------------

    std::string GetErrorMessage(Pegasus::Uint32 code, std::string method);

    // ---- method reflection and argument conversion -----------------------

    // The first output parameter of reference type named exactly
    // "TargetElement" or "TheElement", as a path; the empty path when none.
    Pegasus::CIMObjectPath GetTargetElementHandle(Pegasus::Array<Pegasus::CIMParamValue>& outParams);

    // Appends the signature of every method of the class to methods.
    void GetMethods(Pegasus::CIMClass& cimClass, std::vector<Method_t>& methods);
    // The same walk over any class description with CIMClass's method
    // accessors (getMethodCount, getMethod, and on the method and its
    // parameters those of CIMMethod and CIMParameter).
    template <class ClassT>
    void GetMethodsOf(const ClassT& cimClass, std::vector<Method_t>& methods);

    Method_t FindMethodInList(std::string methodName, std::vector<Method_t>& methods);
    MethodParam_t FindParamInMethod(std::string paramName, Method_t& method);

    std::vector<std::string> Tokenize(std::string text, char delimiter);
    std::vector<std::string> StringToVector(std::string text, char delimiter);
    Pegasus::Array<Pegasus::String> InputToStringArray(std::string text, char delimiter);
    // Each piece's leading number, clamped to the signed 32-bit range, low 16 bits.
    Pegasus::Array<unsigned short> InputToIntArray(std::string text, char delimiter);
    Pegasus::Array<Pegasus::String> StrVectorToStrArray(std::vector<std::string>& texts);
    Pegasus::Array<Pegasus::String> StrListToStrArray(std::list<std::string>& texts);

    // ---- instance existence and property lookups --------------------------

    // GetErrorMessage's text for a code the table has no row of.
    static constexpr const char* kErrorCodeNotFound = "Error code not found!";
    // 1 exists, 0 not found or UUID mismatch, -1 undecided (a failure, or a
    // lookup that refused: its words in m_LookupRefusal). A volume the
    // provider shows on another system than systemName (by its path's
    // SystemName key or its Name's) is a refusal (-1, "the volume ... is on
    // the system ..., not on ..."), never "not found". The volume under a
    // path is the UUID's by OmCompareRecordedName: a Name in another letter
    // case is refused (-1, with its words), never taken, never "gone"; so
    // is a path of another host or namespace (RequireOnConnection).
    int CheckInstanceExistence(OmCimConnection& conn, std::string& systemName, std::string& volume,
                               std::string uuidToVerify);
    // Whether the path's SystemName key names systemName by the system-name
    // rule (a path without one: true); false with the words in
    // m_LookupRefusal.
    bool OfNamedSystem(const char* tag, const Pegasus::CIMObjectPath& path, const std::string& systemName,
                       const std::string& volume);
    static std::string OtherSystemWords(const std::string& volume, const std::string& owner,
                                        const std::string& systemName);

    // The instance whose property equals the value with its case, else the
    // first that equals it ignoring case when all those have one spelling
    // (two differing only in case, named in a third spelling: none, with a
    // line).
    Pegasus::CIMObjectPath GetObjPathByPropName(OmCimConnection& conn, Pegasus::String& className,
                                                Pegasus::String propName, Pegasus::String value);
    // The same among the instances of one system (SystemName key, or the
    // InstanceID key when SystemName is empty, by MatchSystemName);
    // exactMatch false also accepts, where none equals it, the first value
    // containing the wanted text.
    Pegasus::CIMObjectPath GetObjPathByPropName(OmCimConnection& conn, std::string systemName,
                                                Pegasus::String className, Pegasus::String propName,
                                                Pegasus::String value, bool exactMatch);
    Pegasus::CIMObjectPath GetObjPathByPropNamev2(OmCimConnection& conn, std::string systemName,
                                                  Pegasus::String className, Pegasus::String propName,
                                                  Pegasus::String value);
    // Every instance of the system whose property equals one of the values
    // (once per equal value; ignoreCase: letter case aside, as for volume
    // Names), in enumeration order.
    Pegasus::Array<Pegasus::CIMObjectPath> GetObjPathListByPropNameList(OmCimConnection& conn,
                                                                        Pegasus::String className,
                                                                        Pegasus::String propName,
                                                                        Pegasus::Array<Pegasus::String>& values,
                                                                        std::string systemName,
                                                                        bool ignoreCase = false,
                                                                        Pegasus::Array<Pegasus::String>* found = nullptr);
    Pegasus::Array<Pegasus::CIMObjectPath> GetObjPathListByPropNameList(OmCimConnection& conn,
                                                                        Pegasus::String className,
                                                                        Pegasus::String propName,
                                                                        std::vector<std::string>& values,
                                                                        std::string systemName);
    // First instance name whose key equals the value exactly (an empty value:
    // the first instance name); no namespace set. CIM status 6: empty path.
    Pegasus::CIMObjectPath GetObjPathByProp(OmCimConnection& conn, Pegasus::String className,
                                            Pegasus::String keyName, std::string value, std::string systemName);

    std::string GetPropByObjPath(Pegasus::CIMObjectPath& path, Pegasus::String keyName);

    std::string GetCIMProp(Pegasus::CIMInstance& instance, Pegasus::String propName);
    // The property of the object read from the provider; "" when it is
    // missing or the read fails. An empty path names no object: "" without
    // a question (a path read empty after a failed question is not asked
    // about, so that failure stays the cause).
    std::string GetCIMProp(OmCimConnection& conn, std::string& objPathText, Pegasus::String propName);
    std::string GetCIMProp(OmCimConnection& conn, Pegasus::CIMObjectPath& path, Pegasus::String propName);

    // Fills the values of the named properties; true when every one was found.
    bool GetCIMPropList(OmCimConnection& conn, const std::string& objPathText,
                        std::map<std::string, std::string>& props);
    bool GetCIMPropList(OmCimConnection& conn, Pegasus::CIMObjectPath& path,
                        std::map<std::string, std::string>& props);

    // ---- value helpers -----------------------------------------------------

    std::string GetObjectPathString(Pegasus::CIMObjectPath path);
    // Whether two paths name one object: the same class and keys. Host and
    // namespace are how a path was written down, not which object it names;
    // an empty path names none.
    static bool SameObjectPath(const Pegasus::CIMObjectPath& a, const Pegasus::CIMObjectPath& b);
    // uint32 as is, sint32 as its 32-bit pattern, a string's leading number
    // (clamped to 32 bits) as its pattern; 99999 for everything else.
    Pegasus::Uint32 GetRetVal(Pegasus::CIMValue value);
    Pegasus::CIMValue MakeCimNullVal(Pegasus::CIMType type, bool array);
    void PrintParamSet(Pegasus::Array<Pegasus::CIMParamValue>& params, bool errorLevel);

    // ---- instance property update and read ---------------------------------

    std::string GetInstanceProp(OmCimConnection& conn, Pegasus::CIMInstance& instance, Pegasus::String propName,
                                bool& found);
    // 1 updated, 0 not updated.
    int UpdateInstanceProp(OmCimConnection& conn, std::string objPathText, std::string propName,
                           std::string value);

    // ---- system and service lookups ------------------------------------------
    //
    // Every test of a system name against the keys of the candidates a lookup
    // enumerated goes through MatchSystemName. Class names compare exactly.

    // The texts the system-name rule compares. SameText: equal ignoring
    // case. NamesPiece: the name stands in the key, ignoring case, between
    // characters other than letters and digits (or the key's ends). Whole
    // keys: OmSystemNameRule.
    static bool SameText(const std::string& a, const std::string& b);
    static bool NamesPiece(const std::string& key, const std::string& name);

    // The system-name rule. A key equals the name when the whole key, its
    // system part (OmSystemNameRule: on IBM SVC the part before the first
    // ':', an I/O group or node "<cluster>:<n>"; elsewhere the whole key),
    // or for an InstanceID one of its pieces bounded by
    // characters other than letters and digits, equals it: the keys equal
    // with their letter case win; keys equal only ignoring case match when
    // no system of the provider is spelled as the name and they spell one
    // system (two spellings: refused as ambiguous); a key equal to a named
    // system's Name only ignoring case is another system's when one is
    // spelled as the key. Where no key equals it and containment is allowed, the keys
    // that contain it (case-sensitive; callers pass short forms of long
    // names) match when they all hold one system (a key's system: its system
    // part, or the InstanceID piece around the name; a component named
    // "<system><separator>..." counts as its system); two or more systems:
    // refused with the error line "System name [%s] is ambiguous, it is part
    // of %s" (name, the systems) and nothing matches. An empty name matches
    // every key (no system given). With a connection, the one system whose
    // keys hold the name is taken only when no system of the provider
    // (CIM_ComputerSystem, one enumeration) has the name as its Name: a
    // system named whole that has no such object is never taken for one
    // whose name holds it. matches
    // gets one flag per key; false when refused.
    // The rule's provider is the caller's to say (the vendor of the objects
    // whose keys these are). contested (when given) gets one flag per key:
    // an InstanceID in which another system's Name stands too, so that its
    // text alone cannot tell whose it is.
    bool MatchSystemName(const char* tag, const OmSystemNameRule& rule, const std::string& systemName,
                         const std::vector<OmSystemKey>& keys, std::vector<bool>& matches, bool containment = true,
                         OmCimConnection* conn = nullptr, std::vector<bool>* contested = nullptr);
    // The same with the provider's computer systems given, in the provider's
    // order, instead of read from it: the rule alone, no question asked (a
    // system is a component by its class only).
    bool MatchSystemNameAmong(const char* tag, const OmSystemNameRule& rule, const std::string& systemName,
                              const std::vector<OmSystemKey>& keys, std::vector<bool>& matches, bool containment,
                              const std::vector<OmShownSystem>& systems);
    // The same for each candidate's "SystemName" key, else (empty) its
    // "InstanceID" key when instanceIdFallback; the rule of the candidates'
    // provider. With a connection, the candidates the keys' text gives to the
    // name are kept only where they are the one system's the name names
    // (NamedSystem, OwnershipOf: a candidate whose keys name another
    // system, its class included, is not); a name of two systems keeps none
    // (false).
    bool MatchSystemOfPaths(const char* tag, const std::string& systemName,
                            const Pegasus::Array<Pegasus::CIMObjectPath>& paths, std::vector<bool>& matches,
                            bool instanceIdFallback, bool containment = true, OmCimConnection* conn = nullptr);
    // Whether an object's system key (its "SystemName" as the provider wrote
    // it) names the system of that Name: the system-name rule without
    // containment, with the provider's systems read (once per command) only
    // where the key is not the Name with its case: the Name in another letter
    // case is the system's unless another system the provider shows is spelled
    // so. An empty key or name names none. Every lookup that holds a system
    // and tests an object's system key (views, collections) asks this.
    bool KeyNamesSystem(OmCimConnection& conn, const char* tag, const OmSystemNameRule& rule, const std::string& key,
                        const std::string& systemName);
    // The same with the provider's computer systems given: no question asked.
    bool KeyNamesSystemAmong(const char* tag, const OmSystemNameRule& rule, const std::string& key,
                             const std::string& systemName, const std::vector<OmShownSystem>& systems);
    // The candidates given to the name (matches) kept only where they are
    // the one system's the name names, when their keys show the name under
    // two classes (NamedSystem, OwnershipOf); a name of two systems keeps
    // none (false).
    bool KeepTheNamedSystems(OmCimConnection& conn, const char* tag, const std::string& systemName,
                             const Pegasus::Array<Pegasus::CIMObjectPath>& paths, std::vector<bool>& matches);

    // The storage system whose CIM_ComputerSystem "Name" key names it
    // (MatchSystemName; an empty name names none). The vendor of the first CIM_ComputerSystem name decides which
    // class counts as the storage system (EMC Symm_StorageSystem, IBM SVC
    // IBMTSSVC_Cluster, Fujitsu FUJITSU_StorageComputerSystem, the LSI family
    // <prefix>_StorageSystem; any class for the others); the empty path when
    // none is found.
    // ambiguous (when given) is set when the name names two systems.
    Pegasus::CIMObjectPath GetSystemObjPathByNameProp(OmCimConnection& conn, std::string systemName,
                                                      bool* ambiguous = nullptr);
    // The same, asked once per command (the connection's command cache);
    // ambiguous is set when the name names two systems (one Name under two
    // classes, or two systems the rule cannot tell apart).
    Pegasus::CIMObjectPath NamedSystem(OmCimConnection& conn, const std::string& systemName, bool& ambiguous);
    // Its text form; "" when not found or on any failure.
    std::string GetSystemObjPathString(OmCimConnection& conn, std::string systemName);
    // The instance names of the class whose "SystemName" key equals the
    // system name, ignoring case (MatchSystemName without containment; ""
    // keeps all) and whose key equals one of the values;
    // each once, in enumeration order.
    Pegasus::Array<Pegasus::CIMObjectPath> GetSystemObjPathListByPropList(OmCimConnection& conn,
                                                                          Pegasus::String className,
                                                                          std::string keyName,
                                                                          std::vector<std::string> values,
                                                                          std::string systemName);
    // The first instance name of the system whose key equals the value (""
    // accepts any); the empty path also when the provider answers 6.
    Pegasus::CIMObjectPath GetSystemObjPathByProp(OmCimConnection& conn, Pegasus::String className,
                                                  std::string systemName, Pegasus::String keyName,
                                                  std::string keyValue);
    // True, with the path in out, when the class has an instance of the
    // system (MatchSystemName; an empty name names none); out is left alone
    // otherwise. Failures reach the caller untraced.
    bool ValidateSystemName(OmCimConnection& conn, std::string systemName, Pegasus::String className,
                            Pegasus::CIMObjectPath& out);
    // The first service of the class that the system hosts (CIM_HostedService).
    Pegasus::CIMObjectPath GetSystemServiceObject(OmCimConnection& conn, Pegasus::CIMObjectPath& systemPath,
                                                  Pegasus::String serviceClass);
    // The system's CIM_ControllerConfigurationService.
    Pegasus::CIMObjectPath GetCtlrservicePath(OmCimConnection& conn, Pegasus::CIMObjectPath& systemPath);
    // The CIM_SystemSpecificCollection whose ElementName equals the name
    // ignoring case.
    Pegasus::CIMObjectPath GetHardwareIdCollectionPath(OmCimConnection& conn, std::string collectionName);

    // ---- the named system's scope (OmCimUtilScope.cpp) ----------------------
    //
    // Every object a command plans with or acts on is reached from the named
    // system: by a system key inside the object's own keys, else by the
    // system's own associations; never by a name looked up across the
    // provider, never by containment of the system's name.

    // Resolves the named system (GetSystemObjPathByNameProp, the system-name
    // rule); false when none is named, with the line "System [%s] not found"
    // under the tag when one is given. Failures of the lookup reach the caller.
    bool ScopeOfSystem(OmCimConnection& conn, const std::string& systemName, OmSystemScope& scope,
                       const char* tag = nullptr);
    // The scope of a system path the caller already holds (no request).
    OmSystemScope ScopeOfSystemPath(const Pegasus::CIMObjectPath& system, const std::string& systemName);
    // The scope of the system hosting a service the caller found for it: the
    // system its SystemCreationClassName and SystemName keys name (no
    // request); a service without them: ScopeOfSystem.
    OmSystemScope ScopeOfService(OmCimConnection& conn, const Pegasus::CIMObjectPath& service,
                                 const std::string& systemName);
    // True when the object belongs to the system: the system itself; a
    // "SystemName" or "Cluster" key whose whole value, or its part before the
    // first ':', equals one of the system's keys (with its case; ignoring case
    // only where the system-name rule gives it to this system; another value
    // of these keys: false, without a request); a "Name" key naming it so (a
    // component "<system>:<n>"); an "InstanceID" key holding one of the
    // system's keys as a piece bounded by characters other than letters and
    // digits, where the system-name rule gives it to this system (not to a
    // system whose Name holds this one's); an association whose every
    // reference key is in scope (a relation joining the system's volumes);
    // a setting whose keys name no system when an element it is the setting
    // of (CIM_ElementSettingData) is in scope;
    // else the system's own associations reach it
    // (hosted pools, services and collections, system devices, components:
    // one associator request from the system for the object's class).
    bool InScope(OmCimConnection& conn, const OmSystemScope& scope, const Pegasus::CIMObjectPath& object);
    // InScope, else the error line "%s [%s] does not belong to system [%s]"
    // (what, the path, the system's name) under the tag.
    bool RequireInScope(OmCimConnection& conn, const OmSystemScope& scope, const Pegasus::CIMObjectPath& object,
                        const char* tag, const char* what);
    // The one way a caller-given argument or job field that names an object
    // becomes a path: a path text must be in the scope (InScope); a Name or
    // identifier (the kinds that have one) is looked up among the system's
    // objects of that kind (ScopedByProp: the value with its case first).
    // The empty path when it is neither, with the error line "%s [%s] does
    // not belong to system [%s]" or "%s [%s] not found in system [%s]"
    // (what, the text, the system's name) under the tag; the command then
    // gives its not-found result and sends nothing.
    // A path text must name this connection's host (or none) and namespace
    // (or none), else it is refused with the line "%s [%s] names another
    // host or namespace than [%s]"; what is answered for it is the
    // provider's own path (ProviderPathOf): no host, the connection's
    // namespace, the provider's spelling. spelling (when given) gets the
    // provider's own value of the kind's property (a volume's Name, a
    // collection's ElementName, a port's address) for the object found.
    Pegasus::CIMObjectPath ResolveInScope(OmCimConnection& conn, const OmSystemScope& scope, OmScopeKind kind,
                                          const std::string& text, const char* tag, const char* what,
                                          std::string* spelling = nullptr);
    // Every text resolved (ResolveInScope); false at the first that is not
    // the system's, with its line. spellings (when given) gets, per text,
    // the provider's own spelling of what was found (the text itself where
    // the kind has no such property).
    bool ResolveAllInScope(OmCimConnection& conn, const OmSystemScope& scope, OmScopeKind kind,
                           const Pegasus::Array<Pegasus::String>& texts, const char* tag, const char* what,
                           Pegasus::Array<Pegasus::String>* spellings = nullptr);
    // The provider's own path of the object a caller's path names: the
    // object read (GetInstance, with the instance in instance), every key
    // of the path one of its properties with that value (ignoring case),
    // and the path rebuilt from the provider's values and class, without
    // host, in the connection's namespace. The empty path when the provider
    // has no such object or a key is none of its own.
    Pegasus::CIMObjectPath ProviderPathOf(OmCimConnection& conn, const Pegasus::CIMObjectPath& given,
                                          Pegasus::CIMInstance& instance);
    // The same for a text that names a path only (any kind), reached from
    // the system's name (ScopeOfSystem).
    Pegasus::CIMObjectPath ResolveInSystem(OmCimConnection& conn, const std::string& systemName, OmScopeKind kind,
                                           const std::string& text, const char* tag, const char* what);
    // The ownership rule. The object is the system's when every key that
    // names a system names this one, its class included
    // (SystemCreationClassName; a component "<system>:<n>" the rule cuts
    // keeps its own class): a key naming another system is never outweighed,
    // whatever the key order. A key naming it only ignoring case, a Name
    // key: the system-name rule among the systems given. An InstanceID that
    // holds the system's Name is a first filter: the ties decide (AskTies
    // until given; the text stands only where no tie says). Keys naming no
    // system: the ties, when given (else Undecided). A tie to the system (or
    // a component "<system>:<n>") or to one of its objects counts for it; a
    // tie to another storage system (of the system's class, or of its Name
    // under another class) or to another system's object makes the object
    // another's, whatever else it is tied to; hosts and other systems say
    // nothing. Refused: a caller's path of another host or namespace, or,
    // for a system whose Name another (no component) has too, an object
    // its ties do not give to it (the keys' text names neither system). A key naming
    // another system needs nothing more; anything else needs the
    // provider's systems (AskSystems until given).
    OmOwnership OwnershipOf(const OmSystemNameRule& rule, const OmOwnershipFacts& facts);
    // Whether the object's keys alone name another system than the system
    // path (OwnershipOf without the provider's systems or ties: a key
    // naming another Name, or the system's Name under another class); name
    // (when given) is the system's Name as its objects' keys write it.
    bool KeysNameAnother(const Pegasus::CIMObjectPath& object, const Pegasus::CIMObjectPath& system,
                         const std::string& name = std::string());
    // The ties' part of it (facts.ties given): Ours, NotOurs or Undecided.
    OmOwnership TiesOwnership(const OmSystemNameRule& rule, const OmOwnershipFacts& facts);
    // Whether a path names no other host than the provider's
    // (OmIsProviderHost: its address, the addresses that resolves to, the
    // hosts its answers wrote) and no other namespace; an empty host or
    // namespace names none.
    static bool OnConnection(const Pegasus::CIMObjectPath& path, const OmProviderHost& host,
                             const std::string& nameSpace);
    // OnConnection for the connection's provider host and namespace, else
    // the error line "%s [%s] names another host or namespace than [%s]"
    // (what, the text, else the path, and the connection's namespace) under
    // the tag: a caller's path of another host or namespace is refused.
    bool RequireOnConnection(OmCimConnection& conn, const Pegasus::CIMObjectPath& path, const char* tag,
                             const char* what, const std::string& text = std::string());
    // A caller's service path as sent: on the connection (RequireOnConnection)
    // and replaced by the provider's own path of it (ProviderPathOf); the
    // empty path, with the line "Service [%s] not found", when the provider
    // has no such service.
    Pegasus::CIMObjectPath OwnServicePath(OmCimConnection& conn, const Pegasus::CIMObjectPath& given, const char* tag,
                                          const std::string& text);
    // Whether another system the provider shows (no component) has the
    // system's Name.
    static bool SharesItsName(const Pegasus::CIMObjectPath& system, const std::vector<OmShownSystem>& systems);
    // A class the providers use for a system's nodes, I/O groups,
    // controllers or controller modules (processor systems).
    static bool IsComponentClass(const Pegasus::CIMObjectPath& path);
    // Runs ask's questions where a class the provider does not know (CIM
    // error 5 or 6) fails no command: false when ask was thrown out so (its
    // answer is none), else true. Any other failed question is still the
    // command's failure: thrown on with its code and cause.
    static bool AskToleratingMissingClass(OmCimConnection& conn, const std::function<void()>& ask);
    // The provider's computer systems, read once per command (one
    // enumeration; the connection's command cache).
    std::vector<OmShownSystem> ShownSystems(OmCimConnection& conn);
    // What the provider associates with the object, asked once per command.
    Pegasus::Array<Pegasus::CIMObjectPath> TiesOf(OmCimConnection& conn, const Pegasus::CIMObjectPath& object);
    // OwnershipOf for the scope's system, the provider's systems read (once
    // into known, when given: a list's objects) and the object's ties asked
    // only when the keys leave it to them.
    OmOwnership OwnershipAsked(OmCimConnection& conn, const OmSystemScope& scope, const Pegasus::CIMObjectPath& object,
                               OmOwnershipFacts facts = OmOwnershipFacts(),
                               std::pair<bool, std::vector<OmShownSystem>>* known = nullptr);
    // The instance names of the class that belong to the system, in
    // enumeration order (one enumeration, at most one associator request).
    Pegasus::Array<Pegasus::CIMObjectPath> ScopedInstanceNames(OmCimConnection& conn, const OmSystemScope& scope,
                                                               const Pegasus::String& className);
    // The first of the system's objects of the class whose property equals
    // the value whole: with its case first, else ignoring case when the
    // system's objects so equal have one spelling (else none, with a line);
    // one enumeration of the class; with
    // containing, when none does, the first of the system's whose value
    // contains it (case-sensitive). With the connection's namespace; the
    // empty path when none (also for an empty value).
    // spelling (when given) gets the property's value of the object found.
    Pegasus::CIMObjectPath ScopedByProp(OmCimConnection& conn, const OmSystemScope& scope,
                                        const Pegasus::String& className, const Pegasus::String& prop,
                                        const std::string& value, bool containing = false,
                                        std::string* spelling = nullptr);
    // The system's pool (CIM_StoragePool) of that ElementName (ignoring case);
    // except on 3PAR, Fujitsu and IBM SVC, else the first of the system's
    // whose name contains it.
    Pegasus::CIMObjectPath ScopedPoolByName(OmCimConnection& conn, const OmSystemScope& scope,
                                            const std::string& poolName);

    // ---- storage pool and vendor lookups by name (all swallowing) ------------

    // The pool's path text: ScopedPoolByName within the named system.
    std::string GetDGByName(OmCimConnection& conn, std::string systemName, std::string poolName);
    // The named system's ETERNUS thin provisioning pool of that ElementName
    // (ignoring case).
    std::string GetEternusTPPByName(OmCimConnection& conn, std::string systemName, std::string poolName);
    // The class-name prefix / default namespace of the system's vendor.
    std::string GetVendorByName(OmCimConnection& conn, std::string systemName);
    std::string GetVendorNamespaceByName(OmCimConnection& conn, std::string systemName);

    // ---- association lookups ----------------------------------------------

    // The first object associated through assocClass, of resultClass, whose
    // key equals the value exactly ("": the first one).
    Pegasus::CIMObjectPath GetObjPathByAssnProp(OmCimConnection& conn, Pegasus::CIMObjectPath& object,
                                                Pegasus::String resultClass, Pegasus::String assocClass,
                                                Pegasus::String keyName, std::string keyValue);
    // The text of an association instance's path from its two references,
    // built without asking the provider.
    std::string MakeAssnPath(Pegasus::String host, Pegasus::String nameSpace, Pegasus::String assocClass,
                             Pegasus::String firstRefName, Pegasus::String firstRefValue,
                             Pegasus::String secondRefName, Pegasus::String secondRefValue);

    // ---- volume lookup by UUID and its cache ---------------------------------
    //
    // GetVolObjPathByUUID: the CIM_StorageVolume whose "Name" is the UUID
    // (exactly), checked against the system name when one is given (its
    // "SystemName" key, by MatchSystemName), as an
    // object-path text with the connection's namespace; "" when not found.
    // The host setting OM_SMIS_CACHE_VOLUME_INSTANCES, read on every call,
    // chooses the volume list: 0 or absent, a list of the call's own; greater
    // than 0, a cached list refreshed at most once per call on a miss; less
    // than 0, a cached list never refreshed. The cache holds one list per
    // provider (address, port, namespace, user) under m_CimUtilLock(), which
    // is held to read, fill and refresh it and never during the walk: the walk
    // runs on a shared, immutable snapshot of the list.
    std::string GetVolObjPathByUUID(OmCimConnection& conn, Pegasus::String uuid, Pegasus::String systemName);
    // The IBM SVC road: the concise volume of the named cluster (its
    // "Cluster" key, by MatchSystemName) whose "UniqueID" is the UUID, and
    // the volume path built from its keys (Cluster cut at ':', ":0"), read
    // once; when the provider has no such instance, the first volume of the
    // system whose DeviceID key is the concise volume's. "" when not found.
    std::string GetIBMSVCVolObjPathByUUID(OmCimConnection& conn, std::string uuid, std::string systemName);
    // Drops every provider's cached volume list; the next cached call fetches
    // its provider's list again.
    static void ClearVolumeCache();

    // ---- masking views of one volume (OmCimUtilVolCtlr.cpp) ------------------

    // The protocol controllers (masking views) that present the volume:
    // its associators through CIM_ProtocolControllerForUnit of class
    // CIM_SCSIProtocolController, in the provider's order; empty when none
    // (also when the provider reports the volume absent). Other failures are
    // traced (label ../SMISSnapUtil/CimUtil) and thrown on unchanged.
    Pegasus::Array<Pegasus::CIMObjectPath> GetVolCtlrPaths(OmCimConnection& conn, Pegasus::CIMObjectPath& volumePath);

    // ---- volume object path and IBM SVC preferred node ------------------------

    // 1 with out set: the named system's volume the text names: a path of
    // the system (ResolveInScope), or its CIM_StorageVolume whose DeviceID
    // (EMC) or Name (other vendors) equals it (with its case first, by the
    // system-name rule). 0 when the text is empty, the system is not found
    // or no volume of it is. Failures of the search and parse failures
    // other than "malformed" reach the caller.
    int GetVolumeObjectPath(OmCimConnection& conn, const std::string& systemName, const std::string& volume,
                            Pegasus::CIMObjectPath& out, unsigned int vendorId);
    // 1 with nodePath set to the system's IBMTSSVC_Node whose Name ends in
    // ':' and the node id (exactly); 0 otherwise.
    int GetPreferredNodeForIBMSVC(OmCimConnection& conn, const OmSystemScope& scope, const std::string& nodeId,
                                  std::string& nodePath);

    // ---- replica-pair lookups (all swallowing) --------------------------------
    //
    // A synchronization path is the path of a CIM_StorageSynchronized
    // association (or a vendor's subclass): "SystemElement" the source,
    // "SyncedElement" the replica. The association queries go straight to the
    // connection's client (no retry). Integer results: 0 found, -1 not found,
    // several where one is required, or failure, 1 no association at all (the
    // two that start from a target). Out-parameters are assigned only where
    // the description says.

    // Composed without a request for 3PAR, IBM SVC and the LSI family (when
    // the replica text does not hold "Snapshot"); otherwise the only
    // association that refers to the replica, when it joins the source to
    // the replica (SyncJoinsPair). The empty path when none.
    Pegasus::CIMObjectPath GetSyncPath(OmCimConnection& conn, Pegasus::String nameSpace, std::string systemName,
                                       Pegasus::CIMObjectPath source, Pegasus::CIMObjectPath replica);
    // Whether the association's "SystemElement" is the source and its
    // "SyncedElement" the replica (its path's keys, else its properties;
    // class and keys compared, host and namespace aside). False is traced
    // under the tag with both ends.
    bool SyncJoinsPair(OmCimConnection& conn, const Pegasus::CIMObjectPath& sync, const Pegasus::CIMObjectPath& source,
                       const Pegasus::CIMObjectPath& replica, const char* tag);
    // The same test for any association: its end fromRole is the object
    // from and its end toRole the object to (an empty to: any). False is
    // traced under the tag with both ends.
    bool RelationJoins(OmCimConnection& conn, const Pegasus::CIMObjectPath& relation, const char* fromRole,
                       const Pegasus::CIMObjectPath& from, const char* toRole, const Pegasus::CIMObjectPath& to,
                       const char* tag);
    // The first association of the source, its target and the target's Name.
    int GetSyncPathFromSource(OmCimConnection& conn, std::string sourcePath, std::string& syncPath,
                              std::string& targetPath, std::string& targetName);
    // The first association whose target's ElementName contains the match
    // text; on a miss the outs hold the last candidate.
    int GetDelSyncPathFromSource(OmCimConnection& conn, std::string sourcePath, std::string& syncPath,
                                 std::string& targetPath, std::string& targetName, std::string match);
    // The first association whose CopyType text is not empty and whose
    // leading number (0 without one) is the copy type.
    int GetSyncPathFromSourceBySyncType(OmCimConnection& conn, int copyType, std::string sourcePath,
                                        std::string& syncPath, std::string& targetPath);
    // Sets targets[target Name] = target path for every target whose
    // ElementName contains the label.
    int GetAllSyncPathFromSource(OmCimConnection& conn, std::string sourcePath, std::string label,
                                 std::map<std::string, std::string>& targets);
    // The only association of the target, its source and the source's Name
    // (-1 when the target is that association's source end, by path).
    int GetSyncPathFromTarget(OmCimConnection& conn, std::string targetPath, std::string& syncPath,
                              std::string& sourcePath, std::string& sourceName);
    // The only association of the target when its source is the given one.
    int GetSyncPathFromTargetAndSource(OmCimConnection& conn, const std::string& targetPath,
                                       const std::string& sourcePath, std::string& syncPath);

    // ---- masking views of initiator ports (OmCimUtilViews.cpp) ---------------
    //
    // A view is a CIM_SCSIProtocolController path; lists keep the order found
    // and every repeat. Port forms (connection, storage system, initiator
    // ports as the provider's hardware IDs hold them) answer every view the
    // ports may use; volume forms (connection, storage system, volume paths,
    // ports) answer the volumes' views that are also views of the ports, each
    // volume view once for every port view with the same DeviceID (and the
    // same SystemName where both paths carry one). All of them trace and
    // rethrow every failure unchanged (no partial list), and throw when the
    // provider refused the login or a question failed (ThrowIfRefused).
    //
    // Eternus and EMC: for each port, every hardware ID whose StorageID equals
    // it ignoring case, then its privileges' views (EMC: one
    // CIM_AssociatedPrivilege hop); views of another system are dropped.
    Pegasus::Array<Pegasus::CIMObjectPath> GetEternusCtlrListByHwIDs(OmCimConnection& conn,
                                                                     Pegasus::CIMObjectPath& system,
                                                                     Pegasus::Array<Pegasus::String>& ports);
    Pegasus::Array<Pegasus::CIMObjectPath> GetEMCVMAXCtlrListByHwIDs(OmCimConnection& conn,
                                                                     Pegasus::CIMObjectPath& system,
                                                                     Pegasus::Array<Pegasus::String>& ports);
    // 3PAR: hardware ID, its one host collection, the host's (else the
    // hardware ID's) privileges, the views named exactly like the host.
    Pegasus::Array<Pegasus::CIMObjectPath> Get3PARCtlrListByHwIDs(OmCimConnection& conn,
                                                                  Pegasus::CIMObjectPath& system,
                                                                  Pegasus::Array<Pegasus::String>& ports);
    // IBM SVC: the first hardware ID of the system (InstanceID) listing a
    // port in portWWN (iSCSIName when the first port is an iSCSI name), the
    // views of its first privilege. Runs under m_CimUtilLock(); with
    // OM_IBMSVC_CACHE_HBA_INSTANCES the hardware IDs are cached per provider
    // between calls and refreshed at most once per call.
    Pegasus::Array<Pegasus::CIMObjectPath> GetIBMSVCCtlrListByHwIDs(OmCimConnection& conn,
                                                                    Pegasus::CIMObjectPath& system,
                                                                    Pegasus::Array<Pegasus::String>& ports);

    Pegasus::Array<Pegasus::CIMObjectPath> GetEternusCtlrListByHwIDs(OmCimConnection& conn,
                                                                     Pegasus::CIMObjectPath& system,
                                                                     Pegasus::Array<Pegasus::CIMObjectPath>& volumes,
                                                                     Pegasus::Array<Pegasus::String>& ports);
    Pegasus::Array<Pegasus::CIMObjectPath> GetEMCVMAXCtlrListByHwIDs(OmCimConnection& conn,
                                                                     Pegasus::CIMObjectPath& system,
                                                                     Pegasus::Array<Pegasus::CIMObjectPath>& volumes,
                                                                     Pegasus::Array<Pegasus::String>& ports);
    Pegasus::Array<Pegasus::CIMObjectPath> Get3PARCtlrListByHwIDs(OmCimConnection& conn,
                                                                  Pegasus::CIMObjectPath& system,
                                                                  Pegasus::Array<Pegasus::CIMObjectPath>& volumes,
                                                                  Pegasus::Array<Pegasus::String>& ports);
    Pegasus::Array<Pegasus::CIMObjectPath> GetIBMSVCCtlrListByHwIDs(OmCimConnection& conn,
                                                                    Pegasus::CIMObjectPath& system,
                                                                    Pegasus::Array<Pegasus::CIMObjectPath>& volumes,
                                                                    Pegasus::Array<Pegasus::String>& ports);

    // ---- masking views of HP EVA and the LSI family, controller paths ----------
    // (OmCimUtilViewsVendors.cpp, OmCimUtilCtlrPaths.cpp)

    // HP EVA: views (HPEVA_ViewProtocolController) of the system that list a
    // port in WWNs (else iqn); one per matching identifier. Another vendor's
    // system: nothing, without a request.
    Pegasus::Array<Pegasus::CIMObjectPath> GetHPCtlrListByHwIDs(OmCimConnection& conn, Pegasus::CIMObjectPath& system,
                                                                Pegasus::Array<Pegasus::String>& ports);
    // The volumes' views that list the ports, each view read once straight
    // from the client (no retry); stops when every port was matched.
    Pegasus::Array<Pegasus::CIMObjectPath> GetHPCtlrListByHwIDs(OmCimConnection& conn, Pegasus::CIMObjectPath& system,
                                                                Pegasus::Array<Pegasus::CIMObjectPath>& volumes,
                                                                Pegasus::Array<Pegasus::String>& ports);
    // The LSI family (LSI, Dell, NetApp): per port, its hardware ID's host
    // collections of this system, each choosing the first candidate view
    // named like it (cluster host groups only with clusterMapping); when no
    // port found one, the fallback matches the views' DeviceIDs with the
    // hardware IDs' HostID (a whole ':'-piece of it) and, with clusterMapping,
    // ClusterID.
    Pegasus::Array<Pegasus::CIMObjectPath> GetLSICtlrListByHwIDs(OmCimConnection& conn, Pegasus::CIMObjectPath& system,
                                                                 Pegasus::Array<Pegasus::String>& ports,
                                                                 bool clusterMapping);
    // The volume form; cluster mapping on unless nLSIDisableCtlrAll is set.
    Pegasus::Array<Pegasus::CIMObjectPath> GetLSICtlrListByHwIDs(OmCimConnection& conn, Pegasus::CIMObjectPath& system,
                                                                 Pegasus::Array<Pegasus::CIMObjectPath>& volumes,
                                                                 Pegasus::Array<Pegasus::String>& ports);
    // The StorageIDs of the host (first collection of the system) that
    // holds the first port's hardware ID, in member order.
    Pegasus::Array<Pegasus::String> GetLSIHwIDs(OmCimConnection& conn, Pegasus::CIMObjectPath& system,
                                                Pegasus::Array<Pegasus::String>& ports);

    // The volumes given as texts: one path text as it is (unverified), else
    // the system's volumes whose Name equals one of the texts ignoring case,
    // in one enumeration (their Names as the provider writes them added to
    // names when given).
    Pegasus::Array<Pegasus::CIMObjectPath> VolumesOfTexts(OmCimConnection& conn, Pegasus::CIMObjectPath& system,
                                                          Pegasus::Array<Pegasus::String>& volumes,
                                                          Pegasus::Array<Pegasus::String>* names = nullptr);
    // The volumes' views that the ports reach, read through the standard
    // associations only (each port's hardware IDs, their privileges, the
    // privileges' views; each volume's views; one view is the same from
    // both ends as the volume forms match it, another system's namesake is
    // not), for a provider the vendor forms have no lookup of. A failed
    // question, CIM errors 5 and 6 included, is thrown (ThrowIfRefused): an
    // empty answer means none there. portsShown tells whether any port has a hardware ID on the
    // provider (none: the provider shows no host to read).
    Pegasus::Array<Pegasus::CIMObjectPath> ViewsShowingVolumesToPorts(OmCimConnection& conn,
                                                                      Pegasus::Array<Pegasus::CIMObjectPath>& volumes,
                                                                      const Pegasus::Array<Pegasus::String>& ports,
                                                                      bool& portsShown);
    // Whether the texts name a volume (VolumesOfTexts finds one).
    bool NamesAVolume(OmCimConnection& conn, Pegasus::CIMObjectPath& system, Pegasus::Array<Pegasus::String>& volumes);
    // Views of volumes given as texts (VolumesOfTexts, names as there), then
    // GetctlrPathListByAssn.
    Pegasus::Array<Pegasus::CIMObjectPath> GetCtlrPathList(OmCimConnection& conn, Pegasus::CIMObjectPath system,
                                                           Pegasus::Array<Pegasus::String>& volumes,
                                                           Pegasus::Array<Pegasus::String> ports,
                                                           Pegasus::Array<Pegasus::String>* names = nullptr);
    // Without ports every view of every volume; with ports the vendor's
    // volume form (HP XP and unrecognised vendors: none).
    Pegasus::Array<Pegasus::CIMObjectPath> GetctlrPathListByAssn(OmCimConnection& conn, Pegasus::CIMObjectPath system,
                                                                 Pegasus::Array<Pegasus::CIMObjectPath>& volumes,
                                                                 Pegasus::Array<Pegasus::String>& ports);

    // Drops every provider's cached IBM SVC hardware IDs.
    static void ClearIBMSVCHwIdCache();

    // A provider that refuses the login (HTTP 401) has its queries answered
    // as empty lists and the connection's error flag raised; so has a
    // question that failed otherwise (no answer, a CIM error on an
    // association or enumeration question). A lookup whose empty answer
    // means "nothing there" calls this at its end: when the flag is raised
    // it throws a Pegasus::Exception naming the refusal or the failed
    // question, so neither is read as "no views". The flag stays set.
    void ThrowIfRefused(OmCimConnection& conn);

    // The value GetRetVal gives when no number can be read.
    static constexpr Pegasus::Uint32 kNoRetVal = 99999;

protected:
    // The configured part of that prefix, without lines: the descriptor's
    // setting (also given back in descriptorValue), replaced by the host
    // setting when present; "" when neither sets one.
    std::string LsiConfiguredPrefix(std::string& descriptorValue);

private:
    // The volume forms' one implementation: the port views from portViews,
    // then each volume's views kept when they match one of them.
    Pegasus::Array<Pegasus::CIMObjectPath> VolumeViewsOfPorts(
        const char* tag, OmCimConnection& conn, Pegasus::Array<Pegasus::CIMObjectPath>& volumes,
        const std::function<Pegasus::Array<Pegasus::CIMObjectPath>()>& portViews);
    // Every hardware ID of the namespace whose StorageID equals the port
    // ignoring case, in enumeration order (one enumeration).
    Pegasus::Array<Pegasus::CIMObjectPath> HardwareIdsOfPort(const char* tag, OmCimConnection& conn,
                                                             const Pegasus::String& port);
    // The standard and EMC port walk (emc: the one-hop association).
    Pegasus::Array<Pegasus::CIMObjectPath> ViewsByHwIDs(const char* tag, OmCimConnection& conn,
                                                        Pegasus::CIMObjectPath& system,
                                                        Pegasus::Array<Pegasus::String>& ports, bool emc);

    // The LSI family's class-name prefix for a path: the snap-engine setting
    // of the attached descriptor (its " Array Config [%s:%s]" line), replaced
    // by the host setting LSI_OEM_CLASSNAME_PREFIX when present, else the
    // path's vendor prefix; may be empty.
    std::string LsiClassPrefix(const char* tag, const Pegasus::CIMObjectPath& candidate);
    // The prefix and the suffix ("_StorageSystem", "_Cluster"); "LSISSI" and
    // the suffix when the prefix is empty.
    std::string LsiClassName(const char* tag, const Pegasus::CIMObjectPath& candidate, const char* suffix);
    // The LSI family's storage-system class for one candidate.
    std::string LsiStorageSystemClass(const char* tag, const Pegasus::CIMObjectPath& candidate);

    Pegasus::CIMObjectPath SearchByPropName(OmCimConnection& conn, const std::string* systemName,
                                            const Pegasus::String& className, const Pegasus::String& propName,
                                            const Pegasus::String& value, bool exactMatch);
};

// ---------------------------------------------------------------------------

template <class Body>
bool OmCimUtil::RunGuarded(const char* tag, OmCimLookupForm form, Body&& body, OmCimCatchWording wording) {
    try {
        body();
        return true;
    } catch (const Pegasus::CIMException& e) {
        TraceCimException(tag, __LINE__, e, wording);
        if (form != OmCimLookupForm::Swallowing) throw;
    } catch (const Pegasus::Exception& e) {
        TraceException(tag, __LINE__, e, wording);
        if (form != OmCimLookupForm::Swallowing) throw;
    } catch (...) {
        // A failure that is no CIM client's is never taken for "nothing
        // found": it goes on in every form.
        TraceUnknownException(tag, wording);
        throw;
    }
    return false;
}

template <class Result, class Body>
Result OmCimUtil::RunLookup(const char* tag, OmCimLookupForm form, Result nothing, Body&& body) {
    Result result = nothing;
    if (RunGuarded(tag, form, [&]() { result = body(); })) return result;
    return nothing;
}

template <class ClassT>
void OmCimUtil::GetMethodsOf(const ClassT& cimClass, std::vector<Method_t>& methods) {
    RunGuarded(
        "SMIS::GetMethods", OmCimLookupForm::Mixed,
        [&]() {
            for (Pegasus::Uint32 i = 0; i < cimClass.getMethodCount(); ++i) {
                const auto& method = cimClass.getMethod(i);
                Method_t record;
                record.name = method.getName().getString().str();
                for (Pegasus::Uint32 j = 0; j < method.getParameterCount(); ++j) {
                    const auto& param = method.getParameter(j);
                    MethodParam_t p;
                    p.name = param.getName().getString().str();
                    p.type = Pegasus::cimTypeToString(param.getType());
                    p.array = param.isArray();
                    if (param.getType() == Pegasus::CIMTYPE_REFERENCE)
                        p.refClass = "(" + param.getReferenceClassName().getString().str() + ")";
                    record.parameters.push_back(std::move(p));
                }
                methods.push_back(std::move(record));
            }
        },
        OmCimCatchWording::MethodWalk);
}
