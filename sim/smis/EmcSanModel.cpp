/*
 * Shows the simulated arrays as CIM instances of root/emc and carries AddMembers and RemoveMembers
 * back into their state. attach clears the fixture instances of the modelled classes, builds the
 * first set and registers the hooks. From then on a request to the namespace first runs refresh,
 * which compares change stamps with builtAt_ and picks a full rebuild, a rebuild of some classes
 * or an update of group members in place. groupsBuilt_, volumeShapes_ and memberLinkKeys_ record
 * what the repository shows, so they must change together with it. A membership change writes to
 * the store alone; the instances follow at the next refresh.
 */
#include <smissim/EmcSanModel.h>

#include "MethodParams.h"

#include <simarray/model.h>
#include <simarray/presentation.h>
#include <symapi/symapi.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace smissim {

using namespace Pegasus;
using nlohmann::json;

const char* const EmcSanModel::kNamespace = "root/emc";

namespace {

// Tail of the job's error text when some members needed no change. Its number repeats the error
// code 194 that membership sets beside it, so the two change together.
const char* const kAlready = "194 : \"The device is already in the requested state\"";
// parseChange spells this limit out in its message text, so a new value has to go there too.
const std::size_t kMaxMembers = 4096;

using methodparams::kFailed;
using methodparams::kInvalidParameter;
using methodparams::kJobStarted;
using methodparams::kOk;

// The concrete classes the model builds; fixture instances of them are set
// aside, and so are the associations that refer to those.
const char* const kModelClasses[] = {
    "Symm_StorageSystem",     "Symm_StorageVolume",          "SE_DeviceMaskingGroup",
    "SE_InitiatorMaskingGroup", "SE_StorageHardwareID",      "Symm_LunMaskingView",
    "Symm_SEDeviceGroup",     "Symm_ControllerConfigurationService", "Symm_StorageConfigurationService",
    "Symm_ReplicationService", "Symm_StorageSynchronized",   "CIM_HostedService",
    "CIM_SystemDevice",       "CIM_OrderedMemberOfCollection", "CIM_MemberOfCollection",
    "CIM_HostedCollection",   "CIM_ProtocolControllerForUnit",
    // Each replication service's capabilities.
    "Symm_StorageReplicationCapabilities", "CIM_ElementCapabilities",
    // Masking views to their initiator and storage groups.
    "CIM_AssociatedInitiatorMaskingGroup", "CIM_AssociatedDeviceMaskingGroup",
    // Hardware IDs to the views of their initiator groups.
    "CIM_AssociatedPrivilege",
    // The arrays' front-end (target) ports.
    "Symm_FrontEndFCPort",
};

// Classes of the EMC fixture that belong to the fixture array alone (its
// hardware-ID management service and collections, whose memberships the
// model's association classes would not keep): set aside with the model's.
const char* const kFixtureOnlyClasses[] = {
    "EMC_StorageHardwareIDManagementService", "EMC_StorageHardwareIDCollection",
};

// The cast to unsigned char is needed because toupper is undefined for a negative char, which a
// byte above 0x7F is where char is signed.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

CIMValue str(const std::string& s) { return CIMValue(String(s)); }
using methodparams::strs;
using methodparams::u16s;

using Props = std::vector<std::pair<const char*, CIMValue>>;

// Adds the model's instances to the repository. With a set of classes
// (lower-case names), it adds only the instances of those classes and the
// instances that refer to one it added (their associations); of the others
// it only works out the path, as the instance stored already has it.
class Builder {
public:
    // Keeps a reference to the set, not a copy, so the caller's set must outlive the builder. An
    // empty set means no filter: every instance is added.
    Builder(Repository& repo, const std::set<std::string>& only = {})
        : repo_(repo), ns_(EmcSanModel::kNamespace), only_(only) {}
    // In a partial build an association is added only if an end it names was added before it, so
    // callers add both ends first and link them afterwards. Example: with only =
    // {symm_lunmaskingview}, the call for the storage system merely returns its path, the view is
    // added, and the CIM_SystemDevice link between them is added too, because its PartComponent is
    // by then in added_.
    CIMObjectPath add(const char* cls, const Props& props) {
        const bool all = only_.empty();
        if (!all && !only_.count(lower(cls)) && !refersToAdded(props)) return pathOf(cls, props);
        CIMInstance i{CIMName(cls)};
        for (const auto& p : props) i.addProperty(CIMProperty(CIMName(p.first), p.second));
        CIMObjectPath p = repo_.addInstance(ns_, i);
        // Only refersToAdded reads these two sets, and a full build never calls it, so a full
        // build spares itself the normal paths.
        if (!all) {
            added_.insert(normalPath(p));
            addedClasses_.insert(lower(cls));
        }
        return p;
    }
    void link(const char* cls, const char* role1, const CIMObjectPath& a, const char* role2, const CIMObjectPath& b,
              Props more = {}) {
        // The two references become ordinary properties, which is how refersToAdded finds them
        // when add decides whether the link belongs to a partial build.
        more.insert(more.begin(), {{role1, CIMValue(a)}, {role2, CIMValue(b)}});
        add(cls, more);
    }
    // The path of the instance add would add, without adding it.
    CIMObjectPath path(const char* cls, const Props& props) { return pathOf(cls, props); }

private:
    bool refersToAdded(const Props& props) const {
        for (const auto& p : props) {
            const CIMValue& v = p.second;
            if (v.isNull() || v.getType() != CIMTYPE_REFERENCE) continue;
            for (Uint32 k = 0; k < v.getArraySize(); ++k) {
                // Only a reference to a class added from can name an added instance.
                const CIMObjectPath ref = v.getReference(k);
                // The class test is the cheap one and runs first, so a normal path is worked out
                // only for a reference whose class has had an instance added.
                if (addedClasses_.count(lower(ref.getClassName().getString().str())) &&
                    added_.count(normalPath(ref)))
                    return true;
            }
        }
        return false;
    }
    // The path addInstance gives an instance of `cls` with these properties:
    // the class's keys, converted to their declared types.
    CIMObjectPath pathOf(const char* cls, const Props& props) {
        // The key declarations of a class are looked up once per builder, since a partial build
        // asks for the paths of all the volumes it does not add. The class name is kept as the
        // repository declares it, and that spelling, not the one in cls, goes into the path.
        auto it = keys_.find(cls);
        if (it == keys_.end()) {
            std::vector<PropertyDecl> keys;
            for (const EffectiveProperty& e : repo_.properties(ns_, CIMName(cls)))
                if (e.decl.key) keys.push_back(e.decl);
            it = keys_.emplace(cls, std::make_pair(repo_.findClass(ns_, CIMName(cls))->name, std::move(keys))).first;
        }
        Array<CIMKeyBinding> bindings;
        for (const PropertyDecl& k : it->second.second) {
            const CIMValue* value = nullptr;
            for (const auto& p : props)
                if (CIMName(p.first) == k.name) value = &p.second;
            // A path short of a key would match no stored instance, so a missing or null key
            // throws instead of giving a path that silently finds nothing.
            if (!value || value->isNull())
                throw CIMException(CIM_ERR_INVALID_PARAMETER,
                                   String(cls) + ": key " + k.name.getString() + " has no value");
            bindings.append(CIMKeyBinding(k.name, repo_.coerce(ns_, k, *value)));
        }
        return CIMObjectPath(String(), ns_, it->second.first, bindings);
    }

    Repository& repo_;
    CIMNamespaceName ns_;
    const std::set<std::string>& only_;
    // Filled in partial builds only; normal form makes two spellings of one path compare equal.
    std::set<std::string> added_;         // normal paths of the instances added
    std::set<std::string> addedClasses_;  // their classes, lower-case
    std::map<std::string, std::pair<CIMName, std::vector<PropertyDecl>>> keys_;  // by class
};

// How a pair state reads in the CIM properties: SyncState, CopyState,
// ProgressStatus and the state's name (EMCCopyStateDesc); EMCCopyState is
// the state number itself.
struct SyncStateRow {
    int state;
    Uint16 syncState, copyState, progress;
    const char* name;
};
// Mirror (BCV) pair states.
const SyncStateRow kMirrorStates[] = {
    {0, 11, 8, 3, "NeverEstablished"},  {1, 5, 3, 6, "SyncInProg"},      {2, 6, 4, 2, "Synchronized"},
    {3, 7, 6, 9, "SplitInProg"},        {4, 7, 4, 10, "SyncPendingSplit"}, {5, 13, 7, 2, "Split"},
    {6, 13, 7, 2, "SplitNoIncremental"}, {7, 10, 3, 8, "RestoreInProg"},  {8, 6, 18, 2, "Restored"},
    {9, 13, 7, 2, "SplitBeforeSync"},   {10, 13, 7, 2, "SplitBeforeRestore"}, {11, 12, 17, 15, "Invalid"},
};
// Clone, snap and VP snap session states.
const SyncStateRow kSnapStates[] = {
    {0, 11, 15, 15, "NA"},           {1, 15, 3, 6, "CopyInProg"},   {2, 6, 4, 2, "Copied"},
    {3, 6, 4, 2, "CopyOnWrite"},     {4, 12, 5, 15, "Failed"},      {5, 3, 2, 5, "CreateInProg"},
    {6, 4, 11, 3, "Created"},        {7, 6, 4, 2, "CopyOnAccess"},  {8, 6, 18, 2, "Restored"},
    {9, 7, 6, 13, "TerminateInProg"}, {10, 10, 3, 8, "RestoreInProg"}, {11, 12, 17, 15, "Invalid"},
    {12, 4, 11, 3, "Recreated"},     {13, 15, 3, 6, "Precopy"},     {14, 13, 6, 2, "Split"},
};

// Searches by state number, so the tables need no order. A number in no row keeps its value but
// reads as unknown: state 42 gives EMCCopyState 42, zero for SyncState, CopyState and
// ProgressStatus, and the name "Unknown".
SyncStateRow rowOf(const SyncStateRow* rows, std::size_t n, int state) {
    for (std::size_t i = 0; i < n; ++i)
        if (rows[i].state == state) return rows[i];
    return SyncStateRow{state, 0, 0, 0, "Unknown"};
}

// SyncType 6 mirror, 7 snapshot, 8 clone; CopyType 3 sync (mirror), 4
// unsynchronised-associated (the snap family); EMCReplicationType 1 mirror,
// 2 clone, 3 snap, 4 VP snap.
struct PairKind {
    // rebuild fills these by position, as in PairKind{6, 3, 1} for a mirror pair, so their order
    // must not change on its own.
    Uint16 syncType, copyType, replicationType;
};

// The percentage is clamped before it is narrowed to 16 bits: -1 shows as 0, not 65535, and 130
// shows as 100. SyncMaintained is true for mirror pairs alone, told by SyncType 6.
Props syncProps(const SyncStateRow& row, PairKind kind, int percent) {
    return {{"SyncType", CIMValue(kind.syncType)},
            {"CopyType", CIMValue(kind.copyType)},
            {"SyncState", CIMValue(row.syncState)},
            {"CopyState", CIMValue(row.copyState)},
            {"ProgressStatus", CIMValue(row.progress)},
            {"PercentSynced", CIMValue(static_cast<Uint16>(std::clamp(percent, 0, 100)))},
            {"EMCReplicationType", CIMValue(kind.replicationType)},
            {"EMCCopyState", CIMValue(static_cast<Uint32>(row.state))},
            {"EMCCopyStateDesc", str(row.name)},
            {"SyncMaintained", CIMValue(kind.syncType == 6)}};
}

// Pads to four digits but does not cut: 10 gives "000A" and 65536 gives "10000". The buffer holds
// the eight digits of the largest 32-bit value with room to spare.
std::string hex4(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%04X", v);
    return b;
}

using methodparams::keyText;

// A parameter value read as a boolean: typed boolean, or the text TRUE/FALSE
// of an untyped parameter.
bool booleanOf(const CIMValue& v, bool& out) {
    // out is written only when the value can be read, so after a false return the caller's
    // variable still holds what it held before.
    if (v.isNull() || v.isArray()) return false;
    if (v.getType() == CIMTYPE_BOOLEAN) {
        Boolean b = false;
        v.get(b);
        out = b;
        return true;
    }
    if (v.getType() != CIMTYPE_STRING) return false;
    String s;
    v.get(s);
    if (String::equalNoCase(s, "true")) out = true;
    else if (String::equalNoCase(s, "false")) out = false;
    else return false;
    return true;
}

// One membership change as the call asked it, checked against root/emc.
struct Change {
    // True for AddMembers, false for RemoveMembers; it also decides which members count as already
    // in the requested state.
    bool add = true;
    // Set from EMCUnMapElements, which only a removal accepts; stays false when the parameter is
    // not given.
    bool unmap = false;
    // Both are bare names: the prefix and separators of the CIM keys have been cut off, as the
    // array functions look them up.
    std::string symmId, group;
    std::vector<std::string> devices;  // canonical, in call order
};

// Why a call is refused with 5, or empty when it is well-formed.
std::string parseChange(MethodContext& ctx, bool add, Change& c) {
    // The change is filled in while the checks run, so after a refusal it is partly set and must
    // not be used. membership tests only whether the returned text is empty.
    c.add = add;
    // The array is the one the called service belongs to; the group and each member are checked
    // against it further down.
    const std::string system = keyText(ctx.object, "SystemName");
    if (system.compare(0, methodparams::kSymmetrixPrefix.size(), methodparams::kSymmetrixPrefix) != 0 || system.size() == methodparams::kSymmetrixPrefix.size())
        return "the service names no array";
    c.symmId = system.substr(methodparams::kSymmetrixPrefix.size());
    const CIMValue* members = nullptr;
    const CIMValue* group = nullptr;
    std::set<std::string> seen;
    // Names are compared in lower case, so "Members" and "MEMBERS" in one call count as the same
    // parameter given twice.
    for (const CIMParamValue& p : ctx.in) {
        const std::string name = lower(p.getParameterName().str());
        if (!seen.insert(name).second) return "parameter " + p.getParameterName().str() + " given twice";
        const CIMValue& v = p.getValue();
        if (name == "members") {
            members = &v;
        } else if (name == "maskinggroup") {
            group = &v;
        } else if (name == "emcsynchronousaction") {
            // Only the type is checked here; the value read is dropped.
            bool ignored;
            if (!booleanOf(v, ignored)) return "EMCSynchronousAction is not a boolean";
        } else if (name == "emcunmapelements" && !add) {
            // For AddMembers this name falls through to the last branch and is refused as unknown,
            // so unmap cannot be set on an addition.
            if (!booleanOf(v, c.unmap)) return "EMCUnMapElements is not a boolean";
        } else {
            // An unknown name refuses the call, so a misspelt option is reported rather than
            // silently having no effect.
            return "unknown parameter " + p.getParameterName().str();
        }
    }
    if (!members || members->isNull() || !members->isArray() || members->getType() != CIMTYPE_REFERENCE)
        return "Members must be an array of references";
    // An empty list is refused too, so a parsed change names at least one device.
    if (members->getArraySize() == 0 || members->getArraySize() > kMaxMembers)
        return "Members must name 1 to 4096 volumes";
    if (!group || group->isNull() || group->isArray() || group->getType() != CIMTYPE_REFERENCE)
        return "MaskingGroup must be a reference";

    const CIMNamespaceName& ns = ctx.nameSpace;
    Repository& repo = ctx.repository;
    const CIMObjectPath g = group->getReference(0);
    const CIMInstance* gi = repo.findInstance(ns, g);
    // isA also accepts subclasses of the named class, so the test does not tie the call to one
    // concrete group class.
    if (!gi || !repo.isA(ns, gi->getClassName(), CIMName("EMC_DeviceMaskingGroup")))
        return "no masking group " + g.toString().str();
    // Takes apart the InstanceID that storageGroupProps puts together. With array 0001 and group
    // web_sg the text after the prefix is "web_sg". The separator at the end of the prefix keeps
    // array 0001 from matching a group of array 00012. A change to that format has to be made in
    // both places.
    const std::string groupPrefix = methodparams::kSymmetrixPrefix + c.symmId + "-+-";
    // The key is read from the stored instance, not from the caller's reference, so the group name
    // has the stored spelling.
    const std::string id = keyText(gi->getPath(), "InstanceID");
    if (id.compare(0, groupPrefix.size(), groupPrefix) != 0 || id.size() == groupPrefix.size())
        return "the masking group is not one of the service's array";
    c.group = id.substr(groupPrefix.size());
    for (Uint32 i = 0; i < members->getArraySize(); ++i) {
        const CIMObjectPath m = members->getReference(i);
        const CIMInstance* mi = repo.findInstance(ns, m);
        // Tried only when the reference finds nothing as written and names this service's own
        // array; a reference to another array is left unfound or is refused by the array check
        // below.
        if (!mi && keyText(m, "SystemName") == methodparams::kSymmetrixPrefix + c.symmId) {
            // The array library's callers name devices by number ("300",
            // "0300" and "00300" are one device); so does the membership
            // change, as the simulated array does for every other call.
            const std::string canonical = simarray::canonicalDeviceName(keyText(m, "DeviceID"));
            // With no canonical name mi stays null, and the member is refused as no volume.
            if (!canonical.empty()) {
                // Works on a copy of the keys and replaces DeviceID alone; the others stay as the
                // caller gave them, and m itself is kept for the error texts.
                Array<CIMKeyBinding> keys = m.getKeyBindings();
                for (Uint32 k = 0; k < keys.size(); ++k)
                    if (lower(keys[k].getName().getString().str()) == "deviceid")
                        keys[k] = CIMKeyBinding("DeviceID", CIMValue(String(canonical)));
                CIMObjectPath byNumber = m;
                byNumber.setKeyBindings(keys);
                mi = repo.findInstance(ns, byNumber);
            }
        }
        if (!mi || !repo.isA(ns, mi->getClassName(), CIMName("CIM_StorageVolume")))
            return "no volume " + m.toString().str();
        // A path that was found directly may belong to another array in the same namespace, which
        // this service must not change.
        if (keyText(mi->getPath(), "SystemName") != methodparams::kSymmetrixPrefix + c.symmId)
            return "volume " + m.toString().str() + " is not on the service's array";
        std::string dev = keyText(mi->getPath(), "DeviceID");
        // Compared by the stored DeviceID, after the lookup by number, so "300" and "00300" in one
        // call are caught as the same volume. Without this a device could reach the array function
        // twice in one list.
        if (std::find(c.devices.begin(), c.devices.end(), dev) != c.devices.end())
            return "volume " + dev + " is named twice";
        c.devices.push_back(dev);
    }
    return std::string();
}

// The volume's keys in the form Builder::path takes. rebuild writes the same four values when it
// adds a volume; if they differed, updateMembers would look for member links under paths that no
// rebuild had made.
Props volumeKeys(const std::string& sysName, const std::string& device) {
    return {{"CreationClassName", str("Symm_StorageVolume")},
            {"DeviceID", str(device)},
            {"SystemCreationClassName", str("Symm_StorageSystem")},
            {"SystemName", str(sysName)}};
}

// Shared by rebuild and updateMembers so that both arrive at the same group path, and taken apart
// again by parseChange.
Props storageGroupProps(const std::string& sysName, const std::string& group) {
    return {{"InstanceID", str(sysName + "-+-" + group)}, {"ElementName", str(group)}};
}

// Shared by rebuild and updateMembers, so that the links of a view can be found again by the path
// it was built with.
Props viewProps(const std::string& sysName, const std::string& view) {
    return {{"SystemCreationClassName", str("Symm_StorageSystem")},
            {"SystemName", str(sysName)},
            {"CreationClassName", str("Symm_LunMaskingView")},
            {"DeviceID", str(view)},
            {"ElementName", str(view)}};
}

// The LUN each member of a storage group shows in its views: the LUN it was
// given, else its place in the group.
std::map<std::string, std::uint32_t> memberLuns(const simarray::StorageGroup& g) {
    // Example: devices A, B, C with LUN 7 given to B show A as 0, B as 7 and C as 2; a given LUN
    // does not shift the places of the others. A LUN listed for a device outside the group is
    // ignored. The result has an entry for each device of the group, which callers rely on when
    // they use at().
    std::map<std::string, std::uint32_t> out;
    for (std::size_t i = 0; i < g.devices.size(); ++i) out.emplace(g.devices[i], static_cast<std::uint32_t>(i));
    for (const auto& l : g.luns) {  // the last LUN listed for a member counts
        auto it = out.find(l.device);
        if (it != out.end()) it->second = l.lun;
    }
    return out;
}

std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
    return out;
}

}  // namespace

// Puts the path together without asking the repository, so it also serves a device that has no
// volume instance. The keys are plain strings in a fixed order, not converted to the declared
// types as Builder::path does.
CIMObjectPath EmcSanModel::volumePath(const std::string& symmId, const std::string& device) {
    Array<CIMKeyBinding> keys;
    keys.append(CIMKeyBinding("CreationClassName", CIMValue(String("Symm_StorageVolume"))));
    keys.append(CIMKeyBinding("DeviceID", CIMValue(String(device))));
    keys.append(CIMKeyBinding("SystemCreationClassName", CIMValue(String("Symm_StorageSystem"))));
    keys.append(CIMKeyBinding("SystemName", CIMValue(String(methodparams::kSymmetrixPrefix + symmId))));
    return CIMObjectPath(String(), CIMNamespaceName(kNamespace), CIMName("Symm_StorageVolume"), keys);
}

EmcSanModel::EmcSanModel(std::string stateDir) : store_(std::move(stateDir)) {}

std::shared_ptr<EmcSanModel> EmcSanModel::attach(Provider& provider, const std::string& stateDir) {
    auto model = std::make_shared<EmcSanModel>(stateDir);
    provider.withRepository([&](Repository& repo) {
        const CIMNamespaceName ns(kNamespace);
        // This check and the one for each class come before the first removal, so fixtures that do
        // not fit are reported with their instances still in place.
        if (!repo.hasNamespace(ns)) throw std::runtime_error("the fixtures define no namespace root/emc");
        for (const char* cls : kModelClasses)
            if (!repo.findClass(ns, CIMName(cls)))
                throw std::runtime_error(std::string("the fixtures of root/emc lack the class ") + cls);
        // Compared in lower case, because CIM class names are case-insensitive.
        std::set<std::string> owned;
        for (const char* cls : kModelClasses) owned.insert(lower(cls));
        for (const char* cls : kFixtureOnlyClasses) owned.insert(lower(cls));
        repo.removeInstancesIf(ns, [&](const CIMInstance& i) {
            return owned.count(lower(i.getClassName().getString().str())) > 0;
        });
        // Builds the first set of instances before the hooks below are registered, so handlers
        // never meet the namespace emptied by the removal above.
        model->refresh(repo);
    });
    provider.setShownBy(CIMNamespaceName(kNamespace), "the simulated SAN in " + stateDir);
    // The method handlers and the state keeper hold this weak reference and fail, or do nothing,
    // once the model is gone. The hook run before operations holds the shared pointer instead, so
    // the model lives as long as the provider keeps that hook.
    std::weak_ptr<EmcSanModel> weak = model;
    // Requests to other namespaces skip the refresh. For root/emc it runs first, so a change made
    // to the store since the last request is visible to this one.
    provider.setBeforeOperation([model](Repository& repo, const CimXml::Request& rq) {
        if (String::equalNoCase(rq.nameSpace.getString(), String(kNamespace))) model->refresh(repo);
    });
    for (bool add : {true, false})
        provider.addMethod("Symm_ControllerConfigurationService", add ? "AddMembers" : "RemoveMembers",
                           [weak, add](MethodContext& ctx) {
                               auto m = weak.lock();
                               if (!m) throw CIMException(CIM_ERR_FAILED, "the simulated SAN is detached");
                               return m->membership(ctx, add);
                           });
    // Both hiding names end in paths with expose false, so they behave alike; only the exact name
    // ExposePaths exposes.
    for (const char* method : {"ExposePaths", "HidePaths", "HideLUsFromStorageHardwareIDCollection"}) {
        const bool expose = std::string(method) == "ExposePaths";
        provider.addMethod("Symm_ControllerConfigurationService", method, [weak, expose](MethodContext& ctx) {
            auto m = weak.lock();
            if (!m) throw CIMException(CIM_ERR_FAILED, "the simulated SAN is detached");
            return m->paths(ctx, expose);
        });
    }
    // A checkpoint keeps the SAN's arrays and host (and the ids it hands out);
    // a rollback writes them back and rebuilds the instances from them.
    provider.addStateKeeper([weak]() -> std::function<void(Repository&)> {
        auto m = weak.lock();
        if (!m) return {};
        // A full copy of the state at the checkpoint. It is shared and constant, so copying the
        // returned function does not copy the SAN again and a rollback can be repeated from the
        // same data.
        auto saved = std::make_shared<const simarray::State>(m->store_.read());
        return [weak, saved](Repository& repo) {
            auto now = weak.lock();
            if (!now) return;
            // Only the arrays, the host and nextId go back. journalSeq keeps counting, so journal
            // lines written after a rollback do not reuse the numbers of earlier ones.
            now->store_.update([&](simarray::State& s, std::vector<nlohmann::json>&) {
                s.arrays = saved->arrays;
                s.host = saved->host;
                s.control.nextId = saved->control.nextId;
            });
            // Makes the refresh that follows take the full rebuild whatever the change stamps say,
            // since the whole state was replaced.
            now->built_ = false;
            now->refresh(repo);
        };
    });
    addReplicationMethods(provider, model);
    return model;
}

namespace {

// The classes whose instances show a field of an array, for the fields a
// part of the model shows; a field not listed here (devices aside) makes the
// whole model be rebuilt. The associations of these instances go and come
// back with them.
const std::map<std::string, std::vector<const char*>> kFieldClasses = {
    {"storageGroups", {"SE_DeviceMaskingGroup", "SE_InitiatorMaskingGroup", "SE_StorageHardwareID", "Symm_LunMaskingView"}},
    {"initiatorGroups", {"SE_DeviceMaskingGroup", "SE_InitiatorMaskingGroup", "SE_StorageHardwareID", "Symm_LunMaskingView"}},
    {"maskingViews", {"SE_DeviceMaskingGroup", "SE_InitiatorMaskingGroup", "SE_StorageHardwareID", "Symm_LunMaskingView"}},
    {"portGroups", {"SE_DeviceMaskingGroup", "SE_InitiatorMaskingGroup", "SE_StorageHardwareID", "Symm_LunMaskingView"}},
    {"deviceGroups", {"Symm_SEDeviceGroup"}},
    {"snapPairs", {"Symm_StorageSynchronized"}},
    {"bcvPairs", {"Symm_StorageSynchronized"}},
    // Not shown in root/emc.
    {"knobs", {}},
    {"loginHistory", {}},
    {"deviceLocks", {}},
};

}  // namespace

// These are the device fields from which rebuild fills a volume. A field newly shown there must be
// added here as well, or a change to it would not be noticed and the volume would go stale.
EmcSanModel::VolumeShape EmcSanModel::shapeOf(const simarray::Device& d) {
    return {d.name, d.wwn, d.label, d.status, d.cylinders, d.meta.present};
}

// What the volumes of an array are built from, device by device.
std::vector<EmcSanModel::VolumeShape> EmcSanModel::volumeShapes(const simarray::Array& a) {
    // Kept in the array's device order, because sameShapes compares by position.
    std::vector<VolumeShape> out;
    out.reserve(a.devices.size());
    for (const simarray::Device& d : a.devices) out.push_back(shapeOf(d));
    return out;
}

// Reads the change stamps once and ends in one of four ways: nothing to do, member links updated
// in place, some classes rebuilt, or everything rebuilt. A stamp is new when it is greater than
// builtAt_. builtAt_ moves on only at the very end, so if a step throws, the same changes still
// count as new at the next request.
void EmcSanModel::refresh(Repository& repo) {
    repo.own(CIMNamespaceName(kNamespace));  // before any pointer into it is taken
    // The instances are rebuilt only when the SAN changed since they were
    // built, and then only those that show what changed: a request neither
    // copies the SAN nor rebuilds instances of parts no call changed. A
    // change of storage-group members alone changes only the links of those
    // members (their group's members and its views' volumes) in place.
    store_.viewChanges([&](const simarray::State& state, const simarray::SanChanges& changes) {
        // A reload, a change of the host or a stamp on an array as a whole cannot be traced to
        // particular fields here, so each of them forces the full rebuild.
        bool whole = !built_ || changes.reloaded > builtAt_ || changes.host > builtAt_;
        for (const auto& [id, stamp] : changes.arrays) whole = whole || stamp > builtAt_;
        std::set<std::string> classes;
        std::vector<std::string> groupsChanged;  // arrays whose storage groups alone changed of the masking
        for (const auto& [id, fields] : changes.fields) {
            // groups marks a change of the storage groups, masking a change of any other masking
            // field of the same array. The pair decides after the loop whether the cheap update in
            // place is possible.
            bool groups = false, masking = false;
            for (const auto& [field, stamp] : fields) {
                if (whole) break;
                if (stamp <= builtAt_) continue;
                if (field == "devices") {
                    // Paths and other device data the volumes do not show
                    // change often (a mapping binds paths).
                    const simarray::Array* a = state.findArray(id);
                    // An array with no recorded shapes has not been built yet, which counts as a
                    // change like a differing shape.
                    auto shapes = volumeShapes_.find(id);
                    // Plain assignment is enough: whole is false at this point, since the loop has
                    // otherwise been left at its head.
                    whole = !a || shapes == volumeShapes_.end() || !sameShapes(shapes->second, *a);
                    continue;
                }
                if (field == "storageGroups") {
                    // Not decided yet: a field of the same array that comes later in the loop may
                    // still require the masking classes to be rebuilt.
                    groups = true;
                    continue;
                }
                auto it = kFieldClasses.find(field);
                if (it == kFieldClasses.end()) {
                    whole = true;
                    break;
                }
                if (field == "initiatorGroups" || field == "maskingViews" || field == "portGroups") masking = true;
                for (const char* cls : it->second) classes.insert(lower(cls));
            }
            // Storage groups changed alone can be updated in place. Together with initiator
            // groups, views or port groups they need the masking classes rebuilt, because
            // updateMembers moves only member and volume links.
            if (groups && !masking) groupsChanged.push_back(id);
            else if (groups) masking = true;
            if (masking)
                for (const char* cls : kFieldClasses.at("storageGroups")) classes.insert(lower(cls));
        }
        // kFieldClasses lists the masking classes together, so the presence of this one tells that
        // all of them will be rebuilt.
        const bool maskingRebuilt = classes.count(lower("SE_DeviceMaskingGroup")) > 0;
        if (!whole && !maskingRebuilt) {
            // A group added, removed or renamed is shown by the masking classes.
            for (const std::string& id : groupsChanged)
                if (!sameGroupNames(id, state)) {
                    for (const char* cls : kFieldClasses.at("storageGroups")) classes.insert(lower(cls));
                    // One such array is enough, since a rebuild of a class covers every array.
                    break;
                }
        }
        if (whole) {
            // An empty filter makes rebuild take all the model's classes.
            only_.clear();
            rebuild(repo, state);
            // The records are renewed after the rebuild, from the same state it was made from, so
            // the next comparison is against what the repository shows.
            volumeShapes_.clear();
            for (const auto& [id, a] : state.arrays) volumeShapes_[id] = volumeShapes(a);
            keepGroups(state);
        } else {
            try {
                if (!classes.empty()) {
                    // rebuild takes its filter from this member. It is emptied again straight
                    // after, so that a later call without a filter is a full one.
                    only_ = classes;
                    rebuild(repo, state);
                    only_.clear();
                }
                // After a rebuild of the masking classes the links are already new and only the
                // record needs renewing. Otherwise the links are changed in place, and a false
                // answer means the repository was not as recorded.
                if (classes.count(lower("SE_DeviceMaskingGroup"))) keepGroups(state);
                else if (!groupsChanged.empty() && !updateMembers(repo, state, groupsChanged)) {
                    // The links may be half changed by now, so everything is rebuilt.
                    // volumeShapes_ needs no renewal: had any recorded shape differed from the
                    // state, the full branch would have been taken.
                    only_.clear();
                    rebuild(repo, state);
                    keepGroups(state);
                }
            } catch (...) {
                // Instances may have been removed and not yet put back. Clearing built_ makes the
                // next refresh rebuild everything instead of trusting what is left.
                only_.clear();
                built_ = false;
                throw;
            }
        }
        builtAt_ = changes.now;
        built_ = true;
    });
}

// Compares place by place, so a device that was inserted or moved counts as a change even if each
// single shape is still there.
bool EmcSanModel::sameShapes(const std::vector<VolumeShape>& built, const simarray::Array& a) {
    if (built.size() != a.devices.size()) return false;
    for (std::size_t i = 0; i < built.size(); ++i)
        if (built[i] != shapeOf(a.devices[i])) return false;
    return true;
}

// Called after the masking classes have been built anew. The kept link keys belong to the links
// that were just replaced, so they are dropped along with the old groups.
void EmcSanModel::keepGroups(const simarray::State& state) {
    groupsBuilt_.clear();
    memberLinkKeys_.clear();
    for (const auto& [id, a] : state.arrays) groupsBuilt_[id] = a.storageGroups.vec();
}

// Position counts, not just the set of names, because updateMembers pairs the old and new groups
// by index. An array that is gone or was never recorded gives false, which leads to a rebuild.
bool EmcSanModel::sameGroupNames(const std::string& symmId, const simarray::State& state) const {
    const simarray::Array* a = state.findArray(symmId);
    auto built = groupsBuilt_.find(symmId);
    if (!a || built == groupsBuilt_.end() || built->second.size() != a->storageGroups.size()) return false;
    for (std::size_t i = 0; i < built->second.size(); ++i)
        if (built->second[i].name != a->storageGroups[i].name) return false;
    return true;
}

// Requires that sameGroupNames held for each array given: the array is used without a null test
// and groups are paired by index. Removals and additions are collected first and carried out at
// the end, while sequence numbers and groupsBuilt_ change along the way. After a false return the
// two no longer match, so the caller must rebuild.
bool EmcSanModel::updateMembers(Repository& repo, const simarray::State& state,
                                const std::vector<std::string>& symmIds) {
    const CIMNamespaceName ns(kNamespace);
    // The empty set lets the builder add every link. It needs a name of its own because the
    // builder keeps only a reference to it.
    const std::set<std::string> all;
    Builder b(repo, all);
    std::vector<CIMObjectPath> gone;
    // A link to be made later, once the old ones are gone. The class and role pointers refer to
    // string literals, so keeping them is enough.
    struct Link {
        const char* cls;
        const char* role1;
        CIMObjectPath from;
        const char* role2;
        CIMObjectPath to;
        Props more;
    };
    std::vector<Link> added;
    const CIMName kAssignedSequence("AssignedSequence");
    for (const std::string& id : symmIds) {
        const simarray::Array& a = *state.findArray(id);
        std::vector<simarray::StorageGroup>& built = groupsBuilt_[id];
        const std::string sysName = methodparams::kSymmetrixPrefix + id;
        // A member's volume as the links of a rebuild name it: the volume
        // built for the device, else the path a volume of it would have.
        auto volume = [&](const std::string& dev) {
            // rebuild names a member in one of two ways: by the path of the volume it added, or by
            // volumePath when the array has no such device. The same choice is made here, so that
            // the links it stored can be found again.
            const CIMObjectPath p = volumePath(id, dev);
            return repo.findInstance(ns, p) ? b.path("Symm_StorageVolume", volumeKeys(sysName, dev)) : p;
        };
        for (std::size_t k = 0; k < a.storageGroups.size(); ++k) {
            const simarray::StorageGroup& now = a.storageGroups[k];
            // A reference into the record, which is overwritten with the new group once its links
            // are dealt with.
            simarray::StorageGroup& before = built[k];
            if (now.devices == before.devices && now.luns == before.luns) continue;
            const CIMObjectPath gp = b.path("SE_DeviceMaskingGroup", storageGroupProps(sysName, now.name));
            // Members: the links of members gone go, new members get one, and
            // a member whose place changed (a member before it left) has its
            // link's AssignedSequence set in place, its link found by the key
            // kept for it.
            std::unordered_map<std::string, Uint64> was, is;
            // Places count from 1, as the AssignedSequence that rebuild writes.
            for (std::size_t i = 0; i < before.devices.size(); ++i) was.emplace(before.devices[i], i + 1);
            for (std::size_t i = 0; i < now.devices.size(); ++i) is.emplace(now.devices[i], i + 1);
            // The line break between array and group keeps different pairs apart: without it array
            // 1 with group 2x and array 12 with group x would share one entry.
            auto& keys = memberLinkKeys_[id + "\n" + now.name];
            auto linkPath = [&](const std::string& dev) {
                return b.path("CIM_OrderedMemberOfCollection",
                              {{"Collection", CIMValue(gp)}, {"Member", CIMValue(volume(dev))}});
            };
            for (const auto& [dev, seq] : was) {
                if (is.count(dev)) continue;
                gone.push_back(linkPath(dev));
                // The kept key goes with its link; a device that joins again later has its key
                // worked out when it first moves.
                keys.erase(dev);
            }
            // Example: a group that goes from A, B, C to A, C, D leaves A at 1 untouched, has lost
            // B's link in the loop above, sets C from 3 to 2 in place and gives D a new link with
            // 3.
            for (std::size_t i = 0; i < now.devices.size(); ++i) {
                const std::string& dev = now.devices[i];
                const Uint64 seq = i + 1;
                auto it = was.find(dev);
                if (it == was.end()) {
                    added.push_back({"CIM_OrderedMemberOfCollection", "Collection", gp, "Member", volume(dev),
                                     {{"AssignedSequence", CIMValue(seq)}}});
                    continue;
                }
                if (it->second == seq) continue;
                // The key is worked out when a member first moves and then kept, so removing
                // devices near the head of a large group again and again does not rebuild the
                // paths of all that follow.
                auto key = keys.find(dev);
                if (key == keys.end()) key = keys.emplace(dev, normalPath(linkPath(dev))).first;
                CIMInstance* link = repo.findInstanceByKey(ns, key->second);
                const Uint32 at = link ? link->findProperty(kAssignedSequence) : PEG_NOT_FOUND;
                if (at == PEG_NOT_FOUND) return false;  // not as built: the caller rebuilds everything
                link->getProperty(at).setValue(CIMValue(seq));
            }
            // The volumes of the group's views: a member whose LUN changed gets a new link.
            const auto lunsWas = memberLuns(before), lunsIs = memberLuns(now);
            // Without given LUNs a member's LUN is its place, so a removal moves the ones behind
            // it. From A, B, C with A taken out, B goes from 1 to 0 and C from 2 to 1: their links
            // are replaced and A's is dropped. This is repeated for each view that uses the group.
            for (const simarray::MaskingView& mv : a.maskingViews) {
                if (mv.storageGroup != now.name) continue;
                const CIMObjectPath vp = b.path("Symm_LunMaskingView", viewProps(sysName, mv.name));
                // Covers members that left and members whose LUN changed; the loop below covers
                // those that joined and, again, those whose LUN changed.
                for (const auto& [dev, lun] : lunsWas) {
                    auto it = lunsIs.find(dev);
                    if (it != lunsIs.end() && it->second == lun) continue;
                    gone.push_back(b.path("CIM_ProtocolControllerForUnit",
                                          {{"Antecedent", CIMValue(vp)}, {"Dependent", CIMValue(volume(dev))}}));
                }
                for (const std::string& dev : now.devices) {
                    auto it = lunsWas.find(dev);
                    // at() finds an entry for each device, since memberLuns puts every device of
                    // the group in its result.
                    const std::uint32_t lun = lunsIs.at(dev);
                    if (it != lunsWas.end() && it->second == lun) continue;
                    added.push_back({"CIM_ProtocolControllerForUnit", "Antecedent", vp, "Dependent", volume(dev),
                                     {{"DeviceNumber", str(hex4(lun))}}});
                }
            }
            // Brings the record level with the links, so that the next refresh compares against
            // this state.
            before = now;
        }
    }
    // Removal must come first. A member whose LUN changed gets its new link under the same
    // Antecedent and Dependent as the old one, so in the other order the new link would clash with
    // the old or be removed with it.
    repo.removeInstances(ns, gone);
    for (Link& l : added) b.link(l.cls, l.role1, l.from, l.role2, l.to, std::move(l.more));
    return true;
}

// Removes the instances of the chosen classes, then walks all the arrays and offers every instance
// to the builder, which decides what a partial build adds. Systems, ports, volumes, groups and
// views come before the links that name them, as Builder::add requires. Even instances that are
// not added must be offered, because their paths are needed for links.
void EmcSanModel::rebuild(Repository& repo, const simarray::State& state) {
    const CIMNamespaceName ns(kNamespace);
    // With an empty filter all model classes are cleared; the classes of the fixture array alone
    // were removed once, in attach, and do not come back.
    std::set<std::string> owned = only_;
    if (owned.empty())
        for (const char* cls : kModelClasses) owned.insert(lower(cls));
    repo.removeInstancesIf(ns, [&](const CIMInstance& i) {
        return owned.count(lower(i.getClassName().getString().str())) > 0;
    });
    // The builder refers to only_ itself, so the filter must stay unchanged until this function
    // returns.
    Builder b(repo, only_);
    // One hardware ID per initiator WWN and array that groups it: the first
    // array to group a WWN gets "W-+-<WWN>", each further one
    // "W-+-<WWN>-+-<array>", all with the WWN as ElementName.
    std::map<std::string, CIMObjectPath> hardwareIds;  // by normalised WWN and array
    // Holds each WWN once it has been given its short InstanceID, across all arrays.
    std::set<std::string> wwnsSeen;
    // Remembers its answers, so a WWN in two groups of one array gives one instance. Example: 10ab
    // grouped by arrays 1 and then 2 becomes "W-+-10AB" and "W-+-10AB-+-2". The result depends on
    // the order in which the arrays are walked, so a partial build makes these calls too and
    // arrives at the same paths.
    auto hardwareId = [&](const std::string& wwn, const std::string& symmId) {
        const std::string text = upper(wwn);
        auto it = hardwareIds.find(text + "\n" + symmId);
        if (it != hardwareIds.end()) return it->second;
        const bool first = wwnsSeen.insert(text).second;
        CIMObjectPath p = b.add("SE_StorageHardwareID",
                                {{"InstanceID", str("W-+-" + text + (first ? std::string() : "-+-" + symmId))},
                                 {"ElementName", str(text)},
                                 {"StorageID", str(text)},
                                 {"IDType", CIMValue(Uint16(2))}});
        hardwareIds.emplace(text + "\n" + symmId, p);
        return p;
    };

    for (const auto& entry : state.arrays) {
        const simarray::Array& a = entry.second;
        const std::string id = a.symmId;
        const std::string sysName = methodparams::kSymmetrixPrefix + id;
        // Its path is the system end of the hosting and device links below, so it comes first for
        // each array.
        CIMObjectPath system = b.add("Symm_StorageSystem", {{"CreationClassName", str("Symm_StorageSystem")},
                                                            {"Name", str(sysName)},
                                                            {"ElementName", str(id)},
                                                            {"Caption", str(id)},
                                                            {"OperationalStatus", u16s({2})},
                                                            {"Dedicated", u16s({3, 15})}});
        struct Service {
            const char* cls;
            const char* name;
        };
        for (const Service& s : {Service{"Symm_ControllerConfigurationService", "EMCControllerConfigurationService"},
                                 Service{"Symm_StorageConfigurationService", "EMCStorageConfigurationService"},
                                 Service{"Symm_ReplicationService", "EMCReplicationService"}}) {
            CIMObjectPath svc = b.add(s.cls, {{"CreationClassName", str(s.cls)},
                                              {"Name", str(s.name)},
                                              {"SystemCreationClassName", str("Symm_StorageSystem")},
                                              {"SystemName", str(sysName)},
                                              {"ElementName", str(s.name)}});
            b.link("CIM_HostedService", "Antecedent", system, "Dependent", svc);
            // Only the replication service has capabilities to add; the other two services are
            // finished here.
            if (std::string(s.cls) != "Symm_ReplicationService") continue;
            // The array's own replication capabilities: one per copy type it
            // makes (SupportedSynchronizationType 6 snapshot, 8 clone).
            for (const auto& [kind, syncType] : {std::pair<const char*, Uint16>{"Snapshot", 6}, {"Clone", 8}}) {
                CIMObjectPath cap = b.add("Symm_StorageReplicationCapabilities",
                                          {{"InstanceID", str("EMC:ReplicationCapabilities-" + sysName + "-" + kind)},
                                           {"ElementName", str(kind)},
                                           {"SupportedSynchronizationType", CIMValue(syncType)}});
                b.link("CIM_ElementCapabilities", "ManagedElement", svc, "Capabilities", cap);
            }
        }

        // The front-end ports, by their WWN (PermanentAddress) when they
        // have one: the target ports a mapping may name.
        for (const simarray::FrontEndPort& p : a.ports) {
            // Without an identifier the name is made from the director number: director 7, port 1
            // gives "FA-7:1".
            const std::string deviceId =
                (p.ident.empty() ? "FA-" + std::to_string(p.director) : p.ident) + ":" + std::to_string(p.port);
            Props props = {{"CreationClassName", str("Symm_FrontEndFCPort")},
                           {"DeviceID", str(deviceId)},
                           {"SystemCreationClassName", str("Symm_StorageSystem")},
                           {"SystemName", str(sysName)},
                           {"ElementName", str(deviceId)}};
            if (!p.wwn.empty()) props.push_back({"PermanentAddress", str(upper(p.wwn))});
            CIMObjectPath port = b.add("Symm_FrontEndFCPort", props);
            b.link("CIM_SystemDevice", "GroupComponent", system, "PartComponent", port);
        }

        // Paths by device name, so that groups, views and pairs further down can name their
        // volumes without another lookup in the repository.
        std::map<std::string, CIMObjectPath> volumes;
        for (const simarray::Device& d : a.devices) {
            // A device without a WWN of its own shows one derived from array and device name.
            // ExposePaths and HidePaths derive it the same way when they match LUNames, so the
            // value shown here finds the device there.
            const std::string wwn = upper(d.wwn.empty() ? simarray::deviceWwn(id, d.name) : d.wwn);
            // Status 2 changes both OperationalStatus and its description. Status 3, write
            // disabled, keeps the OK status and only adds a second description.
            const bool notReady = d.status == 2;
            // A cylinder counts as 1920 blocks of 512 bytes, so 1000 cylinders show 1,920,000
            // blocks, or 983,040,000 bytes. The count is widened to 64 bits before it is
            // multiplied; in 32 bits the product would wrap from 2,236,963 cylinders on. A device
            // without a label shows its name as ElementName.
            CIMObjectPath v = b.add(
                "Symm_StorageVolume",
                {{"CreationClassName", str("Symm_StorageVolume")},
                 {"DeviceID", str(d.name)},
                 {"SystemCreationClassName", str("Symm_StorageSystem")},
                 {"SystemName", str(sysName)},
                 {"Name", str(wwn)},
                 {"ElementName", str(d.label.empty() ? d.name : d.label)},
                 {"Caption", str(d.name)},
                 {"DeviceName", str(d.name)},
                 {"EMCWWN", str(wwn)},
                 {"BlockSize", CIMValue(Uint64(512))},
                 {"NumberOfBlocks", CIMValue(Uint64(d.cylinders) * 1920)},
                 {"EMCIsComposite", CIMValue(Boolean(d.meta.present))},
                 {"OperationalStatus", notReady ? u16s({10}) : u16s({2})},
                 {"StatusDescriptions", notReady ? strs({"Not Ready"}) : d.status == 3 ? strs({"OK", "Write Disabled"})
                                                                                       : strs({"OK"})}});
            volumes.emplace(d.name, v);
            b.link("CIM_SystemDevice", "GroupComponent", system, "PartComponent", v);
        }
        // A group or pair may name a device the array does not have. The link is then made to the
        // path such a volume would have, with no instance behind it.
        auto volume = [&](const std::string& dev) {
            auto it = volumes.find(dev);
            return it == volumes.end() ? volumePath(id, dev) : it->second;
        };

        std::map<std::string, CIMObjectPath> storageGroupPaths, initiatorGroupPaths;  // by group name
        for (const simarray::StorageGroup& g : a.storageGroups) {
            CIMObjectPath gp = b.add("SE_DeviceMaskingGroup", storageGroupProps(sysName, g.name));
            storageGroupPaths.emplace(g.name, gp);
            b.link("CIM_HostedCollection", "Antecedent", system, "Dependent", gp);
            // The first member gets 1. updateMembers counts the same way and would give wrong
            // numbers if this start changed.
            Uint64 seq = 0;
            for (const std::string& dev : g.devices)
                b.link("CIM_OrderedMemberOfCollection", "Collection", gp, "Member", volume(dev),
                       {{"AssignedSequence", CIMValue(++seq)}});
        }
        for (const simarray::InitiatorGroup& g : a.initiatorGroups) {
            CIMObjectPath gp = b.add("SE_InitiatorMaskingGroup", {{"InstanceID", str("SYMMETRIX+" + id + "+" + g.name)},
                                                                  {"ElementName", str(g.name)}});
            initiatorGroupPaths.emplace(g.name, gp);
            b.link("CIM_HostedCollection", "Antecedent", system, "Dependent", gp);
            for (const std::string& w : g.initiators)
                b.link("CIM_MemberOfCollection", "Collection", gp, "Member", hardwareId(w, id));
        }
        for (const simarray::MaskingView& mv : a.maskingViews) {
            CIMObjectPath vp = b.add("Symm_LunMaskingView", viewProps(sysName, mv.name));
            b.link("CIM_SystemDevice", "GroupComponent", system, "PartComponent", vp);
            // The view's initiator and storage groups (a group the array lacks
            // is not linked; cascaded initiator groups are not modelled).
            auto ig = initiatorGroupPaths.find(mv.initiatorGroup);
            if (ig != initiatorGroupPaths.end())
                b.link("CIM_AssociatedInitiatorMaskingGroup", "Antecedent", vp, "Dependent", ig->second);
            // Each initiator of the view's group may use the view.
            if (const simarray::InitiatorGroup* g = simarray::findInitiatorGroup(a, mv.initiatorGroup))
                for (const std::string& w : g->initiators)
                    b.link("CIM_AssociatedPrivilege", "Subject", hardwareId(w, id), "Target", vp);
            auto sg = storageGroupPaths.find(mv.storageGroup);
            if (sg != storageGroupPaths.end())
                b.link("CIM_AssociatedDeviceMaskingGroup", "Antecedent", vp, "Dependent", sg->second);
            const simarray::StorageGroup* g = simarray::findStorageGroup(a, mv.storageGroup);
            // A view whose storage group is not on the array keeps its instance and its initiator
            // links but shows no volumes.
            if (!g) continue;
            // Taken from the same function updateMembers compares with, so a LUN shown here is the
            // one it expects to find.
            const auto luns = memberLuns(*g);
            for (const std::string& dev : g->devices)
                b.link("CIM_ProtocolControllerForUnit", "Antecedent", vp, "Dependent", volume(dev),
                       {{"DeviceNumber", str(hex4(luns.at(dev)))}});
        }
        for (const simarray::DeviceGroup& dg : a.deviceGroups) {
            CIMObjectPath gp = b.add(
                "Symm_SEDeviceGroup",
                {{"InstanceID", str("#Devicegroup,type=;Device;,name=;" + dg.name + ";,arraytype=;SYMMETRIX;,arrayname=;" +
                                    id + ";,%$")},
                 {"ElementName", str(dg.name)}});
            b.link("CIM_HostedCollection", "Antecedent", system, "Dependent", gp);
            // A member that names no array belongs to this one. For a member on another array the
            // path is put together from its names, since that array's volumes may not have been
            // built yet and are not in this map.
            for (const simarray::GroupMember& m : dg.members)
                b.link("CIM_MemberOfCollection", "Collection", gp, "Member",
                       m.symmId.empty() || m.symmId == id ? volume(m.device) : volumePath(m.symmId, m.device));
        }
        // One synchronization per source and target (their two paths are its
        // key): a BCV that is only attached to the source of a clone session
        // on the same device shows as that session.
        std::set<std::pair<std::string, std::string>> sessions;
        for (const simarray::SnapPair& p : a.snapPairs) sessions.emplace(p.source, p.target);
        for (const simarray::BcvPair& p : a.bcvPairs) {
            if (sessions.count({p.standard, p.bcv}) != 0) continue;
            Props props = syncProps(rowOf(kMirrorStates, std::size(kMirrorStates), p.state), PairKind{6, 3, 1}, p.percent);
            b.link("Symm_StorageSynchronized", "SystemElement", volume(p.standard), "SyncedElement", volume(p.bcv), props);
        }
        for (const simarray::SnapPair& p : a.snapPairs) {
            // Type 0x10 shows as a snap and 0x100 as a VP snap; any other type is shown as a
            // clone.
            PairKind kind = p.type == 0x10 ? PairKind{7, 4, 3} : p.type == 0x100 ? PairKind{7, 4, 4} : PairKind{8, 4, 2};
            Props props = syncProps(rowOf(kSnapStates, std::size(kSnapStates), p.state), kind, p.percent);
            b.link("Symm_StorageSynchronized", "SystemElement", volume(p.source), "SyncedElement", volume(p.target),
                   props);
        }
    }
}

// Checks the call first, then either applies the change at once or hands the same step to a job.
// Malformed calls are answered before any job is made, so a job only stands for a change that was
// well-formed when asked.
MethodResult EmcSanModel::membership(MethodContext& ctx, bool add) {
    MethodResult result;
    // The handlers are registered by class and method name without a namespace, so the namespace
    // has to be tested here.
    if (!String::equalNoCase(ctx.nameSpace.getString(), String(kNamespace))) {
        result.returnValue = CIMValue(kInvalidParameter);
        return result;
    }
    Change change;
    if (!parseChange(ctx, add, change).empty()) {
        result.returnValue = CIMValue(kInvalidParameter);
        return result;
    }
    // Applies the change to the SAN under the store's exclusive lock: the
    // members already in the requested state are left, the others changed.
    auto apply = [this, change](Uint32& rc) {
        // The lambda holds its own copy of the change, because a job may run it after this method
        // has returned. rc is written only when the change was not plainly done, so callers must
        // start it at kOk.
        JobOutcome outcome;
        std::vector<std::string> already, changed;
        int code = 0;
        json unbound = json::array();
        store_.update([&](simarray::State& s, std::vector<json>& journal) {
            already.clear();
            changed.clear();
            code = 0;
            // Array, group and devices are looked up again although parseChange has checked them:
            // that check was against the instances and without this lock, and a job may run much
            // later.
            const simarray::Array* a = s.findArray(change.symmId);
            const simarray::StorageGroup* g = a ? simarray::findStorageGroup(*a, change.group) : nullptr;
            if (!a) code = SYMAPI_C_SYMMETRIX_NOT_FOUND;
            else if (!g) code = SYMAPI_C_STORGRP_NOT_FOUND;
            for (const std::string& dev : change.devices) {
                // Must stay ahead of the lookups in this loop: when code is set, a or g may be
                // null.
                if (code) break;
                if (!simarray::findDevice(*a, dev)) {
                    code = SYMAPI_C_DEVICE_NOT_FOUND;
                    break;
                }
                // Example for a group that holds A: adding A and B gives already = A and changed =
                // B; removing A and B gives already = B and changed = A.
                bool member = std::find(g->devices.begin(), g->devices.end(), dev) != g->devices.end();
                (member == change.add ? already : changed).push_back(dev);
            }
            // When every member is already in the requested state the array is not touched, and
            // code stays 0.
            if (!code && !changed.empty()) {
                code = simarray::storageGroupDevices(s, change.symmId, change.group, change.add, changed);
                // Unbinding follows a removal that succeeded and covers only the devices really
                // removed, not those that were no members.
                if (!code && !change.add && change.unmap)
                    code = simarray::unbindViewPorts(s, change.symmId, change.group, changed, &unbound);
            }
            // A refused change is journalled as well, with its code in rc; the result part is
            // added only on success.
            json line = {{"seq", ++s.control.journalSeq},
                         {"pid", static_cast<int>(::getpid())},
                         {"fn", change.add ? "AddMembers" : "RemoveMembers"},
                         {"handle", 0},
                         {"via", "smis-sim"},
                         {"args", {{"symid", change.symmId},
                                   {"sgName", change.group},
                                   {"devices", change.devices},
                                   {"unmap", change.unmap}}},
                         {"rc", code}};
            if (!code) line["result"] = {{"changed", changed}, {"already", already}, {"unbound", unbound}};
            journal.push_back(std::move(line));
        });
        // These three codes mean that what parseChange found has since disappeared, so the answer
        // is a bad parameter; any other refusal by the array is a failure.
        if (code == SYMAPI_C_SYMMETRIX_NOT_FOUND || code == SYMAPI_C_STORGRP_NOT_FOUND ||
            code == SYMAPI_C_DEVICE_NOT_FOUND) {
            rc = kInvalidParameter;
            outcome = {true, static_cast<std::uint16_t>(kInvalidParameter),
                       "The group or a member is gone (code " + std::to_string(code) + ")"};
        } else if (code) {
            rc = kFailed;
            outcome = {true, static_cast<std::uint16_t>(kFailed),
                       "The change was refused (code " + std::to_string(code) + ")"};
        } else if (!already.empty()) {
            // Reached only when the array accepted the change: the other members, if any, have
            // been changed, although the job will end with an error.
            rc = kJobStarted;
            outcome = {true, 194, "Device(s) " + joined(already) + ": " + kAlready};
        }
        return outcome;
    };

    const std::optional<JobScript> scripted = methodparams::callJob(ctx);
    if (!scripted) {
        Uint32 rc = kOk;
        JobOutcome outcome = apply(rc);
        // Here kJobStarted serves as the mark that some members were already in the requested
        // state; any other value is the final answer and needs no job.
        if (rc != kJobStarted) {
            result.returnValue = CIMValue(rc);
            return result;
        }
        // Some members were in the requested state already: a job that
        // has ended with the provider's "already" error.
        JobScript script;
        script.ending = JobScript::Ending::Failed;
        script.errorCode = outcome.errorCode;
        script.errorDescription = outcome.errorDescription;
        // The job gets no work to do, only its ending: the lambda has already changed the SAN.
        CIMObjectPath job = ctx.jobs->start(ctx.repository, ctx.nameSpace, script);
        result.returnValue = CIMValue(kJobStarted);
        result.out.append(CIMParamValue("Job", CIMValue(job), true));
        return result;
    }
    // rc is dropped here, because the caller has been answered with kJobStarted by then; the
    // outcome alone carries the result into the job.
    CIMObjectPath job = methodparams::startCallJob(ctx, *scripted, [apply](Repository&) {
        Uint32 rc = kOk;
        return apply(rc);
    });
    result.returnValue = CIMValue(kJobStarted);
    result.out.append(CIMParamValue("Job", CIMValue(job), true));
    return result;
}

}  // namespace smissim
