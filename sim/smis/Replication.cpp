// The replica methods of every CIM_StorageConfigurationService and the
// replica model behind them (Replication.h).
//
// CreateReplica (ElementName string, CopyType uint16, SourceElement REF,
//   TargetSettingGoal REF, TargetPool REF): a target of the source's size
//   from the volume factory in TargetPool, else the source's pool; the
//   relation of the vendor's class; out TargetElement (LSI family:
//   TheElement), also with 4096.
// AttachReplica / AttachOrModifyReplica (SourceElement, TargetElement REF,
//   CopyType uint16; IBM SVC also BackgroundCopyRate uint16, CleanRate
//   uint16 or sint32, GrainSize uint16, Incremental boolean, ElementName
//   string): a volume of the source's size in no relation becomes its
//   replica; the same pair again changes the relation's rates.
//
// Refused with 5, nothing changed: a missing, mistyped, unknown or repeated
// parameter; a volume or pool that is not the service's system's; CopyType
// outside 2 to 5; a target that is the source, of another size or in a
// relation. Effects come at the call; a job (jobPolls, or the job script of
// a scripted result that lets the handler act) settles them when it
// completes and undoes them when it ends terminated, killed or failed.
#include <smissim/PitImages.h>
#include <smissim/Replication.h>
#include <smissim/Volumes.h>

#include "MethodParams.h"
#include "ReplicationDetail.h"

#include <algorithm>
#include <unordered_map>
#include <sstream>

namespace smissim {

using namespace Pegasus;

// Shared with the replication service's methods (ReplicationDetail.h).
namespace replicadetail {

using methodparams::Invalid;
using methodparams::keyText;
using methodparams::optional;
using methodparams::parameters;
using methodparams::Params;

// The namespace is lowercased and put first, so the model's content, policy and relation records
// for one namespace share a prefix. ReplicationModel::observe depends on that layout: it walks a
// range of keys beginning with the lowercased namespace and "|", so a change to the form here must
// be made there too.
std::string keyOf(const CIMNamespaceName& ns, const CIMObjectPath& p) {
    return lower(ns.getString().str()) + "|" + normalPath(p);
}

// Vendor choices in these methods compare this prefix as text. A class
// "IBMTSSVC_StorageConfigurationService" gives "IBMTSSVC"; a name without an underscore is
// returned whole, and then simply matches none of the vendor cases unless it is equal to one.
std::string prefixOf(const CIMName& cls) {
    const std::string c = cls.getString().str();
    const std::size_t at = c.find('_');
    return at == std::string::npos ? c : c.substr(0, at);
}

// The three prefixes share the snapshot and volume copy class names, Mode 3 for snapshots, and the
// TheElement output name, so a prefix added here changes relationClass, relate, createReplica and
// detach together.
bool lsiFamily(const std::string& prefix) {
    return prefix == "LSISSI" || prefix == "DCIM" || prefix == "NETAPP";
}

// A missing property, a null and an array all read as the empty string, so a caller can't tell
// these apart from a stored empty text. Callers that match on the result either check for empty
// first or compare with a name known to be non-empty.
std::string text(const CIMInstance& inst, const char* name) {
    const Uint32 at = inst.findProperty(CIMName(name));
    if (at == PEG_NOT_FOUND) return std::string();
    const CIMValue& v = inst.getProperty(at).getValue();
    if (v.isNull() || v.isArray()) return std::string();
    return v.toString().str();
}

// Goes through text, so a missing or null property counts as 0. A sign, a space or more than 20
// characters also gives 0, which sizeOf passes on as "size unknown".
Uint64 number(const CIMInstance& inst, const char* name) {
    const std::string t = text(inst, name);
    if (t.empty() || t.size() > 20 || t.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::stoull(t);
}

// The type is checked before getReference, which is only valid on a reference value. A null path
// comes back for anything else, so loops over associations can compare the result directly without
// a check of their own.
CIMObjectPath refProperty(const CIMInstance& inst, const char* name) {
    const Uint32 at = inst.findProperty(CIMName(name));
    if (at == PEG_NOT_FOUND) return CIMObjectPath();
    const CIMValue& v = inst.getProperty(at).getValue();
    if (v.isNull() || v.isArray() || v.getType() != CIMTYPE_REFERENCE) return CIMObjectPath();
    return v.getReference(0);
}

// Sets a property in place, converted to the type it has, or adds it.
void setProperty(const Repository& repo, const CIMNamespaceName& ns, CIMInstance& inst, const char* name,
                 const CIMValue& value) {
    const Uint32 at = inst.findProperty(CIMName(name));
    if (at == PEG_NOT_FOUND) {
        inst.addProperty(CIMProperty(CIMName(name), value));
        return;
    }
    CIMProperty& p = inst.getProperty(at);
    PropertyDecl d;
    d.name = CIMName(name);
    d.type = p.getType();
    d.isArray = p.isArray();
    // The stored type wins over the type of the value passed in. Callers can hand over a Uint16
    // whatever integer type the vendor's class gives the property, and the stored instance keeps
    // matching its declaration.
    p.setValue(repo.coerce(ns, d, value));
}

// The path's class is looked up first, and the wanted class before isA, so a path from a client
// naming an undeclared class yields null here. The pointer refers to the repository's own
// instance: copy it before adding instances, because adding moves the stored ones.
const CIMInstance* instanceOf(const Repository& repo, const CIMNamespaceName& ns, const CIMObjectPath& path,
                              const char* cls) {
    if (path.getClassName().isNull() || !repo.findClass(ns, path.getClassName())) return nullptr;
    const CIMInstance* inst = repo.findInstance(ns, path);
    if (inst == nullptr || !repo.findClass(ns, CIMName(cls)) || !repo.isA(ns, inst->getClassName(), CIMName(cls)))
        return nullptr;
    return inst;
}

std::vector<const CIMInstance*> relationsOf(const Repository& repo, const CIMNamespaceName& ns) {
    // A namespace without the class simply has no relations. Asking by the common base class finds
    // relations of whichever vendor class relationClass picked for them.
    if (!repo.findClass(ns, CIMName("CIM_Synchronized"))) return {};
    return repo.instancesOf(ns, CIMName("CIM_Synchronized"));
}

// Both sides are normalised first, so a path sent by a client and a stored one can match although
// they are written differently. Comparing paths directly would bypass that.
bool sameObject(const CIMObjectPath& a, const CIMObjectPath& b) { return normalPath(a) == normalPath(b); }

// The pool a volume is allocated from; a null path when none.
CIMObjectPath poolOf(const Repository& repo, const CIMNamespaceName& ns, const CIMObjectPath& volume) {
    if (!repo.findClass(ns, CIMName("CIM_AllocatedFromStoragePool"))) return CIMObjectPath();
    // The first matching link decides when a volume has several. The show method follows the same
    // first-link rule for its pool column, so the two agree.
    for (const CIMInstance* a : repo.instancesOf(ns, CIMName("CIM_AllocatedFromStoragePool")))
        if (sameObject(refProperty(*a, "Dependent"), volume)) return refProperty(*a, "Antecedent");
    return CIMObjectPath();
}

// The result is in bytes: a BlockSize of 512 and 2097152 blocks give 1073741824. If either
// property is missing the product is 0, which createReplica replaces by a default size.
Uint64 sizeOf(const CIMInstance& volume) { return number(volume, "BlockSize") * number(volume, "NumberOfBlocks"); }

// The volume of the path when it is one of the service's system's (IBM SVC:
// of one of its I/O groups, the cluster's components).
const CIMInstance& volumeOnSystem(const Repository& repo, const CIMNamespaceName& ns, const CIMObjectPath& service,
                                  const CIMObjectPath& path, const char* what) {
    const CIMInstance* v = instanceOf(repo, ns, path, "CIM_StorageVolume");
    if (v == nullptr) throw Invalid{std::string(what) + " names no volume"};
    const std::string system = keyText(service, "SystemName");
    // The system name is read from the stored instance's path and not from the path the client
    // sent, so a client's spelling of the key plays no part in the ownership check.
    if (!methodparams::ofSystem(repo, ns, keyText(v->getPath(), "SystemName"), system)) throw Invalid{std::string(what) + " is another system's"};
    return *v;
}

// Typed readers: null when not sent or sent null; another type refuses.
const CIMValue* typed(const Params& params, const char* name, CIMType type, bool array = false) {
    const CIMValue* v = optional(params, name);
    if (v == nullptr || v->isNull()) return nullptr;
    // Null was already treated as "not sent" above, so only a real value of another type, or an
    // array in place of a scalar, is refused. The Invalid thrown here ends as return value 5 in
    // createReplica and attachReplica.
    if (v->getType() != type || v->isArray() != array) throw Invalid{std::string(name) + " has the wrong type"};
    return v;
}

// A parameter that was not sent becomes a null path. For a volume that leads to a refusal, since
// volumeOnSystem finds nothing under a null class name; for TargetPool it means the source's pool,
// and for TargetSettingGoal no goal.
CIMObjectPath refOf(const Params& params, const char* name) {
    CIMObjectPath p;
    if (const CIMValue* v = typed(params, name, CIMTYPE_REFERENCE)) v->get(p);
    return p;
}

// Unlike the optional parameters, CopyType has no default: absent and null are both refused. Later
// code therefore relies on a value of 2 to 5 and tests only for the cases it treats specially.
Uint16 copyTypeOf(const Params& params) {
    const CIMValue* v = typed(params, "CopyType", CIMTYPE_UINT16);
    if (v == nullptr) throw Invalid{"CopyType is missing"};
    Uint16 t = 0;
    v->get(t);
    if (t < 2 || t > 5) throw Invalid{"CopyType must be 2 to 5"};
    return t;
}

// An unsigned rate sent as uint16 or sint32 (0 to 100).
std::optional<Uint16> rateOf(const Params& params, const char* name, bool sint32Too) {
    const CIMValue* v = optional(params, name);
    if (v == nullptr || v->isNull()) return std::nullopt;
    if (v->isArray()) throw Invalid{std::string(name) + " has the wrong type"};
    // The wide signed type keeps a negative sint32 negative until the range check. Narrowed first,
    // -1 would turn into 65535 as a Uint16; here it stays -1 and is refused, and only 0 to 100
    // reaches the final cast.
    long long value = 0;
    if (v->getType() == CIMTYPE_UINT16) {
        Uint16 x = 0;
        v->get(x);
        value = x;
    } else if (sint32Too && v->getType() == CIMTYPE_SINT32) {
        Sint32 x = 0;
        v->get(x);
        value = x;
    } else {
        throw Invalid{std::string(name) + " has the wrong type"};
    }
    if (value < 0 || value > 100) throw Invalid{std::string(name) + " must be 0 to 100"};
    return static_cast<Uint16>(value);
}

// The handlers are registered on the base service class, so a call can arrive for a vendor class
// that doesn't declare the method. This throws a CIM error instead of Invalid, and callers run it
// outside their try block, so the client sees "method not found" and not a return value of 5.
void requireDeclared(const MethodContext& ctx) {
    for (const MethodDecl& m : ctx.repository.methods(ctx.nameSpace, ctx.object.getClassName()))
        if (m.name == ctx.method) return;
    throw CIMException(CIM_ERR_METHOD_NOT_FOUND,
                       "no method " + ctx.method.getString() + " for " + ctx.object.getClassName().getString());
}

// The class of a new relation of the vendor (CIM_StorageSynchronized when
// the namespace declares none).
CIMName relationClass(const Repository& repo, const CIMNamespaceName& ns, const std::string& prefix, bool snapshot) {
    // The candidates are ordered from most to least specific and the first one declared in the
    // namespace wins. For prefix "LSISSI" and a snapshot the order is LSISSI_SnapshotSynchronized,
    // LSISSI_LocalStorageSynchronized, LSISSI_StorageSynchronized, then the common class.
    std::vector<std::string> wanted;
    if (lsiFamily(prefix)) wanted.push_back(prefix + (snapshot ? "_SnapshotSynchronized" : "_VolumeCopySynchronized"));
    wanted.push_back(prefix + "_LocalStorageSynchronized");
    wanted.push_back(prefix + "_StorageSynchronized");
    if (prefix == "3PAR") wanted.push_back("TPD_StorageSynchronized");
    for (const std::string& w : wanted)
        if (repo.findClass(ns, CIMName(w))) return CIMName(w);
    return CIMName("CIM_StorageSynchronized");
}

Uint16 syncTypeOf(const std::string& prefix, Uint16 copyType) {
    // Copy type 4 is tested before the vendor, so it gives 7 for FUJITSU as well. With that prefix
    // 5 then gives 6 and the types 2 and 3 give 32768; for other vendors 2, 3 and 5 all give 8.
    if (copyType == 4) return 7;
    if (prefix == "FUJITSU") return copyType == 5 ? 6 : 32768;
    return 8;
}

// The job that settles (or undoes) a call's change: jobPolls, or the script
// of a scripted result; none at all answers 0 after settle ran at once.
MethodResult finish(MethodContext& ctx, std::function<void(Repository&)> settle, std::function<void(Repository&)> undo) {
    MethodResult result;
    // A script set for this call takes precedence over the general jobPolls option. With no script
    // and jobPolls at 3, a default script of 3 polls is made; with jobPolls at 0 no job exists and
    // the call settles on the spot.
    std::optional<JobScript> script = ctx.scriptedJob;
    if (!script && ctx.options.jobPolls > 0) {
        script = JobScript{};
        script->polls = ctx.options.jobPolls;
    }
    if (!script) {
        settle(ctx.repository);
        result.returnValue = CIMValue(Uint32(0));
        return result;
    }
    // Ending and acts are copied out because the callback runs after this call has returned. For
    // the same reason settle and undo are held by value and must not refer to ctx or to locals of
    // the calling method.
    const JobScript::Ending ending = script->ending;
    const bool acts = script->acts;
    if (!acts && ending == JobScript::Ending::Never) undo(ctx.repository);  // never made, never told
    // The caller has already made its change when this job starts, so the job's end only confirms
    // it or takes it back. A script that doesn't act is undone even when it ends well, as is one
    // whose ending counts as without change.
    const CIMObjectPath job =
        ctx.jobs->start(ctx.repository, ctx.nameSpace, *script, [ending, acts, settle, undo](Repository& repo) {
            if (!acts || endsWithoutChange(ending)) undo(repo);
            else settle(repo);
            return JobOutcome{};
        });
    result.returnValue = CIMValue(Uint32(4096));
    result.out.append(CIMParamValue("Job", CIMValue(job), true));
    return result;
}

// Makes the relation between two stored volumes, shown as pending (2) when
// a job will settle it. The volumes are copies: adding instances moves the
// stored ones.
Made relate(MethodContext& ctx, const CIMObjectPath& service, const CIMInstance& source, const CIMInstance& target,
            Uint16 copyType, std::optional<Uint16> copyRate, const std::vector<std::pair<const char*, CIMValue>>& extra) {
    const std::string prefix = prefixOf(service.getClassName());
    const CIMNamespaceName& ns = ctx.nameSpace;
    const bool snapshot = copyType == 4;
    // The caller is expected to have checked the volumes and the copy type; nothing is refused
    // here. Both createReplica and attachReplica come through this method, so a property added to
    // a relation here appears for either.
    CIMInstance rel{relationClass(ctx.repository, ns, prefix, snapshot)};
    rel.addProperty(CIMProperty(CIMName("SystemElement"), CIMValue(inNamespace(source.getPath(), ns))));
    rel.addProperty(CIMProperty(CIMName("SyncedElement"), CIMValue(inNamespace(target.getPath(), ns))));
    rel.addProperty(CIMProperty(CIMName("CopyType"), CIMValue(Uint16(copyType))));
    rel.addProperty(CIMProperty(CIMName("SyncType"), CIMValue(Uint16(syncTypeOf(prefix, copyType)))));
    rel.addProperty(CIMProperty(CIMName("Mode"), CIMValue(Uint16(lsiFamily(prefix) && snapshot ? 3 : 2))));
    rel.addProperty(CIMProperty(CIMName("SyncState"), CIMValue(Uint16(2))));
    // Without a rate from the client a snapshot gets 0 and any other copy type 50. The same
    // default is used for the clone decision further down; if the two differed, the relation would
    // show a rate that its copying behaviour doesn't follow.
    if (prefix == "IBMTSSVC") rel.addProperty(CIMProperty(CIMName("CopyRate"), CIMValue(Uint16(copyRate.value_or(snapshot ? 0 : 50)))));
    for (const auto& e : extra) rel.addProperty(CIMProperty(CIMName(e.first), e.second));
    Made made;
    // The path the repository returns is completed with the namespace, because it is handed out to
    // the callers, which use it for tracking and for finding the relation again when a job ends.
    made.relation = inNamespace(ctx.repository.addInstance(ns, rel), ns);
    // An IBM SVC mapping copies in the background when it has a rate.
    made.clone = prefix == "IBMTSSVC" ? copyRate.value_or(snapshot ? 0 : 50) > 0 : !snapshot;
    // Tracking marks the relation as pending, so reads of it don't count as copy progress until
    // settle runs.
    ctx.replication->track(ctx.repository, ns, made.relation, made.clone);
    // The target takes the source's content at the call, not when the copy finishes. A source "7"
    // that was never written has content "7@0", and the target then shows "7@0" too, whatever its
    // own DeviceID is.
    ctx.replication->setContent(ns, target.getPath(), ctx.replication->content(ctx.repository, ns, source.getPath()));
    return made;
}

void removeVolume(Repository& repo, const CIMNamespaceName& ns, const CIMObjectPath& volume) {
    // This also runs from undo at the end of a job, when the volume may have been deleted by
    // another call in the meantime. In that case there is nothing left to do.
    if (repo.findInstance(ns, volume) == nullptr) return;
    for (const CIMObjectPath& s : settingsOf(repo, ns, volume))
        if (repo.findClass(ns, s.getClassName())) {
            // A volume's own setting goes with it; a shared one stays.
            const std::string id = keyText(s, "InstanceID");
            if (id.find(":VolumeSetting-") != std::string::npos) repo.deleteInstance(ns, s);
        }
    if (repo.findClass(ns, CIMName("IBMTSSVC_ConciseVolume"))) {
        // The name has to be read while the volume still exists, because it is the only link to
        // the concise instance, whose UniqueID holds it. The path is remembered and deleted after
        // the loop, so the list of instances isn't changed while it is walked. An empty name
        // matches nothing.
        const CIMInstance* v = repo.findInstance(ns, volume);
        const std::string name = v ? text(*v, "Name") : std::string();
        CIMObjectPath concise;
        for (const CIMInstance* c : repo.instancesOf(ns, CIMName("IBMTSSVC_ConciseVolume")))
            if (!name.empty() && keyText(c->getPath(), "UniqueID") == name) concise = c->getPath();
        if (!concise.getClassName().isNull()) repo.deleteInstance(ns, concise);
    }
    repo.deleteInstance(ns, volume);
}

// The HP EVA goal: an HPEVA_StorageSetting's InstanceID followed by the
// policy; the policy, or "" for a goal of another vendor that names a stored
// setting.
std::string goalPolicy(const Repository& repo, const CIMNamespaceName& ns, const std::string& prefix,
                       const CIMObjectPath& goal) {
    if (goal.getClassName().isNull()) return std::string();
    if (prefix == "HPEVA") {
        const std::string id = keyText(goal, "InstanceID");
        // The policy is cut off the end of the InstanceID and the rest must be a stored setting.
        // "S1ON_DEMAND" splits into "S1" and "ON_DEMAND"; if a setting "S1" exists, "ON_DEMAND" is
        // returned. An InstanceID that is only the policy is passed over, since no setting name
        // would remain.
        for (const char* policy : {"FULLY_ALLOCATED", "ON_DEMAND"}) {
            const std::string p(policy);
            if (id.size() <= p.size() || id.compare(id.size() - p.size(), p.size(), p) != 0) continue;
            const std::string base = id.substr(0, id.size() - p.size());
            if (!repo.findClass(ns, CIMName("HPEVA_StorageSetting"))) break;
            for (const CIMInstance* s : repo.instancesOf(ns, CIMName("HPEVA_StorageSetting")))
                if (keyText(s->getPath(), "InstanceID") == base) return p;
        }
        // Reached when no policy matched, when the setting class isn't declared, or when the
        // remaining text names no stored setting. A goal that was sent is thus either understood
        // or refused, and is not silently ignored.
        throw Invalid{"TargetSettingGoal names no setting with a policy"};
    }
    if (instanceOf(repo, ns, goal, "CIM_SettingData") == nullptr) throw Invalid{"TargetSettingGoal names no setting"};
    return std::string();
}

// A volume instance of another class, keys and properties kept.
VolumePlan asClass(const VolumePlan& plan, const CIMName& cls) {
    // CreationClassName appears both as a property and as a key, and both are rewritten. If only
    // one were changed, the volume's path and its properties would name different classes. The
    // rest of the plan is carried over as copied.
    VolumePlan out = plan;
    CIMInstance v{cls};
    for (Uint32 i = 0; i < plan.volume.getPropertyCount(); ++i) {
        CIMProperty p = plan.volume.getProperty(i);
        if (p.getName() == CIMName("CreationClassName")) p.setValue(CIMValue(cls.getString()));
        v.addProperty(p);
    }
    out.volume = v;
    Array<CIMKeyBinding> keys;
    for (const CIMKeyBinding& k : plan.path.getKeyBindings())
        keys.append(k.getName() == CIMName("CreationClassName") ? CIMKeyBinding(k.getName(), cls.getString(), CIMKeyBinding::STRING)
                                                               : k);
    out.path.setClassName(cls);
    out.path.setKeyBindings(keys);
    return out;
}

// The parameter checks in this method come before addPlannedVolume, so a refusal there has nothing
// to roll back. After that the order is target volume, vendor extras, relation, and finally the
// job, whose undo takes away the relation and then the volume.
MethodResult createReplica(MethodContext& ctx) {
    requireDeclared(ctx);
    try {
        Repository& repo = ctx.repository;
        const CIMNamespaceName ns = ctx.nameSpace;
        const auto params = parameters(ctx, {"ElementName", "CopyType", "SourceElement", "TargetSettingGoal", "TargetPool"});
        std::string elementName;
        if (const CIMValue* v = typed(params, "ElementName", CIMTYPE_STRING)) {
            String s;
            v->get(s);
            elementName = s.str();
        }
        const Uint16 copyType = copyTypeOf(params);
        const CIMObjectPath service = ctx.object;
        const std::string prefix = prefixOf(service.getClassName());
        // A copy, not the reference volumeOnSystem returns: several instances are added below, and
        // each addition can move the stored ones.
        const CIMInstance source = volumeOnSystem(repo, ns, service, refOf(params, "SourceElement"), "SourceElement");
        CIMObjectPath pool = refOf(params, "TargetPool");
        if (pool.getClassName().isNull()) pool = poolOf(repo, ns, source.getPath());
        if (pool.getClassName().isNull()) throw Invalid{"the source has no pool"};
        const std::string policy = goalPolicy(repo, ns, prefix, refOf(params, "TargetSettingGoal"));

        VolumeRequest request;
        request.pool = pool;
        // A source whose size can't be worked out gives a target of 1073741824 bytes (1 shifted
        // left by 30), since the request needs a size.
        request.size = sizeOf(source) > 0 ? sizeOf(source) : Uint64(1) << 30;
        request.elementName = elementName;
        VolumePlan plan = planVolume(repo, ns, service, request);
        // The class of the target is switched only if the namespace declares the snapshot class;
        // otherwise the planned class is kept. This must happen before the volume is added, as the
        // class is part of the path. Detach later recognises such a target by "_SnapshotVolume" in
        // its class name.
        const bool lsiSnapshot = lsiFamily(prefix) && copyType == 4 && repo.findClass(ns, CIMName(prefix + "_SnapshotVolume"));
        if (lsiSnapshot) plan = asClass(plan, CIMName(prefix + "_SnapshotVolume"));
        const CIMObjectPath target = addPlannedVolume(repo, ns, plan);
        // With this prefix a volume is also listed by a concise instance. Its UniqueID is the
        // volume's Name, and removeVolume uses exactly that match to delete the two together when
        // the call is undone.
        if (prefix == "IBMTSSVC" && repo.findClass(ns, CIMName("IBMTSSVC_ConciseVolume"))) {
            std::string cluster = keyText(service, "SystemName");
            // The value becomes the cluster's Name, a colon and its ElementName: a SystemName "c1"
            // with ElementName "svc" gives "c1:svc". If no cluster matches, the plain SystemName
            // stays.
            for (const CIMInstance* c : repo.instancesOf(ns, CIMName("IBMTSSVC_Cluster")))
                if (keyText(c->getPath(), "Name") == cluster) cluster += ":" + text(*c, "ElementName");
            CIMInstance concise{CIMName("IBMTSSVC_ConciseVolume")};
            concise.addProperty(CIMProperty(CIMName("UniqueID"), CIMValue(String(text(plan.volume, "Name")))));
            concise.addProperty(CIMProperty(CIMName("Cluster"), CIMValue(String(cluster))));
            concise.addProperty(CIMProperty(CIMName("DeviceID"), CIMValue(String(text(plan.volume, "DeviceID")))));
            concise.addProperty(CIMProperty(CIMName("ElementName"), CIMValue(String(text(plan.volume, "ElementName")))));
            repo.addInstance(ns, concise);
        }
        if (!policy.empty()) {
            // The replica's setting holds its allocation policy, where a
            // later snapshot of the same source finds it.
            const std::string id = keyText(refOf(params, "TargetSettingGoal"), "InstanceID");
            CIMInstance s{CIMName("HPEVA_StorageSetting")};
            s.addProperty(CIMProperty(CIMName("InstanceID"), CIMValue(String(id))));
            s.addProperty(CIMProperty(CIMName("ElementName"), CIMValue(String(policy))));
            // The path is built by hand so that an existing setting can be looked up before one is
            // added. A second replica with the same goal has the same InstanceID; it then shares
            // the stored setting, and only the link to the new volume is added.
            CIMObjectPath setting = inNamespace(s.getPath(), ns);
            setting.setClassName(CIMName("HPEVA_StorageSetting"));
            setting.setKeyBindings(Array<CIMKeyBinding>(1, CIMKeyBinding(CIMName("InstanceID"), String(id), CIMKeyBinding::STRING)));
            if (repo.findInstance(ns, setting) == nullptr) setting = inNamespace(repo.addInstance(ns, s), ns);
            CIMInstance e{CIMName("CIM_ElementSettingData")};
            e.addProperty(CIMProperty(CIMName("ManagedElement"), CIMValue(target)));
            e.addProperty(CIMProperty(CIMName("SettingData"), CIMValue(setting)));
            repo.addInstance(ns, e);
            ctx.replication->setPolicy(ns, target, policy);
        }
        // Read back from the repository because the additions above may have moved it, and copied
        // because relate adds another instance.
        const CIMInstance stored = *repo.findInstance(ns, target);
        const Made made = relate(ctx, service, source, stored, copyType, std::nullopt, {});

        ReplicationModel* model = ctx.replication;
        // Options, paths and flags are captured by value for a job that may end long after this
        // call. The model is captured as a pointer, so it must outlive the jobs that are still
        // running.
        const ProviderOptions options = ctx.options;
        const CIMObjectPath relation = made.relation;
        const bool clone = made.clone;
        MethodResult result = finish(
            ctx,
            [=](Repository& r) { model->settle(r, ns, relation, 6, clone, options); },
            [=](Repository& r) {
                model->forget(ns, relation);
                r.deleteInstance(ns, relation);
                removeVolume(r, ns, target);
            });
        result.out.append(CIMParamValue(lsiFamily(prefix) ? "TheElement" : "TargetElement", CIMValue(target), true));
        return result;
    } catch (const Invalid&) {
        return answer(5);
    } catch (const VolumeRefused&) {
        return answer(5);
    }
}

// Serves both AttachReplica and AttachOrModifyReplica. It either finds the same pair already
// related and changes or revives that relation, or makes a new one; in both cases the volumes
// themselves existed before and are never created or deleted here.
MethodResult attachReplica(MethodContext& ctx) {
    requireDeclared(ctx);
    try {
        Repository& repo = ctx.repository;
        const CIMNamespaceName ns = ctx.nameSpace;
        const auto params = parameters(ctx, {"SourceElement", "TargetElement", "CopyType", "BackgroundCopyRate",
                                             "CleanRate", "GrainSize", "Incremental", "ElementName"});
        const Uint16 copyType = copyTypeOf(params);
        const CIMObjectPath service = ctx.object;
        const std::string prefix = prefixOf(service.getClassName());
        const CIMInstance source = volumeOnSystem(repo, ns, service, refOf(params, "SourceElement"), "SourceElement");
        const CIMInstance target = volumeOnSystem(repo, ns, service, refOf(params, "TargetElement"), "TargetElement");
        const std::optional<Uint16> copyRate = rateOf(params, "BackgroundCopyRate", false);
        const std::optional<Uint16> cleanRate = rateOf(params, "CleanRate", true);
        std::optional<Uint16> grain;
        // The grain size is checked for its type only and is stored as sent; the rates above are
        // also held to 0 to 100.
        if (const CIMValue* v = typed(params, "GrainSize", CIMTYPE_UINT16)) {
            Uint16 g = 0;
            v->get(g);
            grain = g;
        }
        // The results are dropped on purpose: the calls are here for their refusal of a wrong
        // type. The values themselves have no effect on the relation.
        typed(params, "Incremental", CIMTYPE_BOOLEAN);
        typed(params, "ElementName", CIMTYPE_STRING);
        if (sameObject(source.getPath(), target.getPath())) throw Invalid{"the target is the source"};
        // Sizes are compared in bytes, so differing block sizes are accepted when the products
        // agree: 2048 blocks of 512 and 256 blocks of 4096 are both 1048576.
        if (sizeOf(source) != sizeOf(target)) throw Invalid{"the target's size is not the source's"};

        // The same pair again: the relation's rates change (IBM SVC); a pair
        // that is not attached and healthy (idle, broken, fractured, ...) is
        // attached again: the target takes the source's content and the
        // relation is synchronized when the call's job ends.
        for (const CIMInstance* r : relationsOf(repo, ns)) {
            const bool fromSource = sameObject(refProperty(*r, "SystemElement"), source.getPath());
            const bool toTarget = sameObject(refProperty(*r, "SyncedElement"), target.getPath());
            if (fromSource && toTarget) {
                // The list holds const pointers, so the relation is fetched again for writing.
                // Rates that were not sent leave the stored ones as they are.
                CIMInstance* rel = repo.findInstance(ns, r->getPath());
                if (copyRate) setProperty(repo, ns, *rel, "CopyRate", CIMValue(*copyRate));
                if (cleanRate) setProperty(repo, ns, *rel, "CleanRate", CIMValue(*cleanRate));
                if (grain) setProperty(repo, ns, *rel, "GrainSize", CIMValue(*grain));
                const Uint32 at = rel->findProperty(CIMName("SyncState"));
                // A missing, null or differently typed SyncState counts as 6, which means the
                // relation is left attached and the call ends with 0 just below.
                Uint16 state = 6;
                if (at != PEG_NOT_FOUND && !rel->getProperty(at).getValue().isNull() &&
                    rel->getProperty(at).getValue().getType() == CIMTYPE_UINT16)
                    rel->getProperty(at).getValue().get(state);
                // States 2 to 6 and 15 need nothing beyond the new rates, so no job is started for
                // them. A relation in state 13, for instance, goes on to be attached again.
                if ((state >= 2 && state <= 6) || state == 15) return answer(0);
                ReplicationModel* model = ctx.replication;
                const ProviderOptions options = ctx.options;
                const CIMObjectPath relation = inNamespace(rel->getPath(), ns);
                const CIMObjectPath targetPath = target.getPath();
                // The old content must be taken before the next line overwrites it, since undo has
                // no other source for it. The earlier state is kept in the same way: a relation in
                // 13 shows 5 while the job runs, then 6 on success or 13 again after a failure.
                const std::string before = model->content(repo, ns, targetPath);
                model->setContent(ns, targetPath, model->content(repo, ns, source.getPath()));
                // Tracked without background copying, so settle sets the final state directly and
                // later reads don't have to be counted.
                model->track(repo, ns, relation, false);
                setProperty(repo, ns, *rel, "SyncState", CIMValue(Uint16(5)));
                return finish(
                    ctx, [=](Repository& rp) { model->settle(rp, ns, relation, 6, false, options); },
                    [=](Repository& rp) {
                        model->forget(ns, relation);
                        model->setContent(ns, targetPath, before);
                        if (CIMInstance* i = rp.findInstance(ns, relation)) setProperty(rp, ns, *i, "SyncState", CIMValue(state));
                    });
            }
            // Only the target is barred from another relation, in either role. The source may
            // already have other targets, and may itself be the target of another relation, so
            // neither case is tested.
            if (toTarget || sameObject(refProperty(*r, "SystemElement"), target.getPath()))
                throw Invalid{"the target is in a relation"};
        }
        std::vector<std::pair<const char*, CIMValue>> extra;
        // For a new relation the clean rate and grain size are recorded only with this prefix. For
        // other vendors they are still checked above but don't appear on the relation.
        if (prefix == "IBMTSSVC") {
            if (cleanRate) extra.emplace_back("CleanRate", CIMValue(*cleanRate));
            if (grain) extra.emplace_back("GrainSize", CIMValue(*grain));
        }
        // Taken before relate, which gives the target the source's content. Undo writes this text
        // back.
        const std::string before = ctx.replication->content(repo, ns, target.getPath());
        const CIMObjectPath targetPath = target.getPath();
        const Made made = relate(ctx, service, source, target, copyType, copyRate, extra);

        ReplicationModel* model = ctx.replication;
        const ProviderOptions options = ctx.options;
        const CIMObjectPath relation = made.relation;
        const bool clone = made.clone;
        return finish(
            ctx,
            [=](Repository& r) { model->settle(r, ns, relation, 6, clone, options); },
            [=](Repository& r) {
                model->forget(ns, relation);
                r.deleteInstance(ns, relation);
                model->setContent(ns, targetPath, before);
            });
    } catch (const Invalid&) {
        return answer(5);
    }
}

}  // namespace replicadetail

using namespace replicadetail;

// ---------------------------------------------------------------- the model

std::string ReplicationModel::content(const Repository& repo, const CIMNamespaceName& ns,
                                      const CIMObjectPath& volume) const {
    // Only volumes that were written or copied to have an entry. For the others the text is
    // derived from the DeviceID, so volume "12" starts as "12@0" and untouched volumes with
    // different DeviceIDs show different content. A volume that isn't stored falls back to the key
    // in the path.
    auto it = content_.find(keyOf(ns, volume));
    if (it != content_.end()) return it->second;
    const CIMInstance* v = repo.findInstance(ns, volume);
    return (v ? text(*v, "DeviceID") : keyText(volume, "DeviceID")) + "@0";
}

void ReplicationModel::setContent(const CIMNamespaceName& ns, const CIMObjectPath& volume, const std::string& t) {
    // Longer text is cut without an error here. The write method refuses it beforehand, so a
    // user's input isn't shortened unnoticed.
    content_[keyOf(ns, volume)] = t.substr(0, kMaxContent);
}

std::string ReplicationModel::policy(const CIMNamespaceName& ns, const CIMObjectPath& volume) const {
    auto it = policy_.find(keyOf(ns, volume));
    return it == policy_.end() ? std::string() : it->second;
}

void ReplicationModel::setPolicy(const CIMNamespaceName& ns, const CIMObjectPath& volume, const std::string& p) {
    policy_[keyOf(ns, volume)] = p;
}

void ReplicationModel::track(Repository& repo, const CIMNamespaceName& ns, const CIMObjectPath& relation, bool clone) {
    (void)repo;
    // Creates the record or resets an existing one, so a new operation on a relation starts with a
    // count of 0. While pending is set, observe leaves the relation alone and the job alone
    // decides its state.
    Relation& r = relations_[keyOf(ns, relation)];
    r.path = relation;
    r.copying = clone;
    r.seen = 0;
    r.pending = true;
}

void ReplicationModel::settle(Repository& repo, const CIMNamespaceName& ns, const CIMObjectPath& relation,
                              std::uint16_t state, bool copying, const ProviderOptions& options) {
    CIMInstance* inst = repo.findInstance(ns, relation);
    // The relation may have been deleted while the job was running. Returning here matters because
    // the lookup below would otherwise create a fresh record for a relation that no longer exists.
    if (inst == nullptr) {
        forget(ns, relation);
        return;
    }
    Relation& r = relations_[keyOf(ns, relation)];
    r.path = relation;
    r.pending = false;
    r.seen = 0;
    // Background copying needs both a copying relation and a copyPolls above 0. With copyPolls at
    // 2 a clone shows 5 here and becomes 6 after two reads; with 0 it takes the given state at
    // once. A stopped relation is settled with copying false and so shows its 11 directly.
    r.copying = copying && options.copyPolls > 0;
    setProperty(repo, ns, *inst, "SyncState", CIMValue(Uint16(r.copying ? 5 : state)));
}

void ReplicationModel::forget(const CIMNamespaceName& ns, const CIMObjectPath& relation) {
    relations_.erase(keyOf(ns, relation));
}

// Carries the model's records from one path to another for an object of the same kind; records
// that don't exist for the original are skipped. The keys of volumes and relations share one form,
// so the same call works for both.
void ReplicationModel::copyState(const CIMNamespaceName& ns, const CIMObjectPath& original, const CIMObjectPath& copy) {
    const std::string from = keyOf(ns, original), to = keyOf(ns, copy);
    if (auto it = content_.find(from); it != content_.end()) content_[to] = it->second;
    if (auto it = policy_.find(from); it != policy_.end()) policy_[to] = it->second;
    if (auto it = relations_.find(from); it != relations_.end()) {
        Relation r = it->second;
        // The record holds its own path, and observe looks the instance up by that path. Without
        // this line the copy's record would keep changing the original relation.
        r.path = copy;
        relations_[to] = r;
    }
}

// Moves background copies forward by counting the client's reads, so progress depends on polling
// and not on time. Relations that are pending or not copying are passed over, and a relation that
// has been deleted loses its record here.
void ReplicationModel::observe(Repository& repo, const CimXml::Request& req, const ProviderOptions& options) {
    using Operation = CimXml::Operation;
    if (relations_.empty() || !repo.hasNamespace(req.nameSpace)) return;
    const CIMNamespaceName& ns = req.nameSpace;
    const std::string prefix = lower(ns.getString().str()) + "|";
    auto isA = [&](const CIMName& cls, const CIMName& ancestor) {
        return !ancestor.isNull() && repo.findClass(ns, ancestor) && repo.isA(ns, cls, ancestor);
    };
    // The records are sorted by key, so those of one namespace lie next to each other. The walk
    // starts at the prefix and stops at the first key without it; the "|" keeps "root/a" from also
    // matching "root/ab".
    for (auto it = relations_.lower_bound(prefix); it != relations_.end() && it->first.rfind(prefix, 0) == 0;) {
        Relation& r = it->second;
        CIMInstance* rel = repo.findInstance(ns, r.path);
        if (rel == nullptr) {
            // erase returns the next record, so the loop must continue without advancing again.
            it = relations_.erase(it);
            continue;
        }
        if (r.pending || !r.copying) {
            ++it;
            continue;
        }
        bool read = false;
        // A request counts as a read if it could return this relation: fetching it by path,
        // enumerating its class or an ancestor, or following associations from either end. For the
        // last group an association class in the request must also fit the relation. Other
        // operations don't count.
        switch (req.op) {
        case Operation::GetInstance:
            read = sameObject(req.objectName, rel->getPath());
            break;
        case Operation::EnumerateInstances:
        case Operation::EnumerateInstanceNames:
            read = isA(rel->getClassName(), req.className);
            break;
        case Operation::References:
        case Operation::ReferenceNames:
        case Operation::Associators:
        case Operation::AssociatorNames:
            read = (sameObject(req.objectName, refProperty(*rel, "SystemElement")) ||
                    sameObject(req.objectName, refProperty(*rel, "SyncedElement"))) &&
                   (req.assocClass.isNull() || isA(rel->getClassName(), req.assocClass));
            break;
        default:
            break;
        }
        // The counter goes up only when read is true, because the second operand isn't evaluated
        // otherwise. With copyPolls at 3, the first two reads leave the state at 5 and the third
        // sets it to 6.
        if (read && ++r.seen >= options.copyPolls) {
            r.copying = false;
            setProperty(repo, ns, *rel, "SyncState", CIMValue(Uint16(6)));
        }
        ++it;
    }
}

namespace {

const CIMInstance& volumeNamed(const Repository& repo, const CIMNamespaceName& ns, const std::string& name) {
    if (!repo.hasNamespace(ns)) throw std::invalid_argument("no namespace " + ns.getString().str());
    if (name.empty() || name.size() > 4096) throw std::invalid_argument("a volume name of 1 to 4096 characters");
    if (!repo.findClass(ns, CIMName("CIM_StorageVolume"))) throw std::invalid_argument("the namespace has no volumes");
    // A name with an equals sign may be an object path, so that is tried first. If it doesn't
    // parse or names no stored volume, the search goes on, since an ordinary name may contain that
    // sign too.
    if (name.find('=') != std::string::npos) {
        try {
            const CIMObjectPath p{String(name)};
            if (const CIMInstance* v = instanceOf(repo, ns, p, "CIM_StorageVolume")) return *v;
        } catch (const Exception&) {
        }
    }
    // The property is the outer loop, so a DeviceID match on any volume beats a Name match, and a
    // Name beats an ElementName. If one volume has the DeviceID "5" and an earlier one the Name
    // "5", the first of these is returned.
    for (const char* key : {"DeviceID", "Name", "ElementName"})
        for (const CIMInstance* v : repo.instancesOf(ns, CIMName("CIM_StorageVolume")))
            if (text(*v, key) == name) return *v;
    throw std::invalid_argument("no volume " + name);
}

// Gives a short label for output. A path whose object isn't stored still yields the DeviceID from
// its key, and an object with no DeviceID at all is shown by its full normalised path, so the
// label doesn't come out blank for it.
std::string deviceOf(const Repository& repo, const CIMNamespaceName& ns, const CIMObjectPath& p) {
    const CIMInstance* v = repo.findInstance(ns, p);
    const std::string id = v ? text(*v, "DeviceID") : keyText(p, "DeviceID");
    return id.empty() ? normalPath(p) : id;
}

}  // namespace

const CIMInstance& namedVolume(const Repository& repo, const CIMNamespaceName& ns, const std::string& name) {
    return volumeNamed(repo, ns, name);
}

// The reading side of the model: it joins the repository's volumes and links with the content and
// policy kept here, and changes nothing. Its result is the input of showText, so the member names
// used here must stay the same there.
nlohmann::json ReplicationModel::show(const Repository& repo, const CIMNamespaceName& ns) const {
    if (!repo.hasNamespace(ns)) throw std::invalid_argument("no namespace " + ns.getString().str());
    nlohmann::json volumes = nlohmann::json::array(), relations = nlohmann::json::array();
    if (repo.findClass(ns, CIMName("CIM_StorageVolume"))) {
        // Each volume's views (in the order of their links) and pool (the
        // first link's), every link's path normalised once.
        std::unordered_map<std::string, std::vector<CIMObjectPath>> viewsOf;
        // Filled with emplace, which keeps the first entry for a key; assigning by index would let
        // a later link replace it. Collecting the links beforehand avoids going through them again
        // for each volume.
        std::unordered_map<std::string, CIMObjectPath> poolOfVolume;
        if (repo.findClass(ns, CIMName("CIM_ProtocolControllerForUnit")))
            for (const CIMInstance* a : repo.instancesOf(ns, CIMName("CIM_ProtocolControllerForUnit")))
                viewsOf[normalPath(refProperty(*a, "Dependent"))].push_back(refProperty(*a, "Antecedent"));
        if (repo.findClass(ns, CIMName("CIM_AllocatedFromStoragePool")))
            for (const CIMInstance* a : repo.instancesOf(ns, CIMName("CIM_AllocatedFromStoragePool")))
                poolOfVolume.emplace(normalPath(refProperty(*a, "Dependent")), refProperty(*a, "Antecedent"));
        for (const CIMInstance* v : repo.instancesOf(ns, CIMName("CIM_StorageVolume"))) {
            const std::string key = normalPath(v->getPath());
            nlohmann::json views = nlohmann::json::array();
            if (const auto it = viewsOf.find(key); it != viewsOf.end())
                for (const CIMObjectPath& view : it->second) views.push_back(deviceOf(repo, ns, view));
            const auto at = poolOfVolume.find(key);
            const CIMObjectPath pool = at == poolOfVolume.end() ? CIMObjectPath() : at->second;
            // A link to a pool that isn't stored is shown as an empty pool name, the same as a
            // volume without a link.
            const CIMInstance* p = pool.getClassName().isNull() ? nullptr : repo.findInstance(ns, pool);
            nlohmann::json j = {{"deviceId", text(*v, "DeviceID")},
                                {"name", text(*v, "Name")},
                                {"class", v->getClassName().getString().str()},
                                {"pool", p ? text(*p, "ElementName") : std::string()},
                                {"content", content(repo, ns, v->getPath())},
                                {"views", views}};
            const std::string pol = policy(ns, v->getPath());
            // The member is present only when there is a policy, and showText tests for its
            // presence.
            if (!pol.empty()) j["policy"] = pol;
            volumes.push_back(j);
        }
    }
    for (const CIMInstance* r : relationsOf(repo, ns))
        relations.push_back({{"source", deviceOf(repo, ns, refProperty(*r, "SystemElement"))},
                             {"target", deviceOf(repo, ns, refProperty(*r, "SyncedElement"))},
                             {"class", r->getClassName().getString().str()},
                             {"copyType", text(*r, "CopyType")},
                             {"syncType", text(*r, "SyncType")},
                             {"syncState", text(*r, "SyncState")}});
    return {{"namespace", ns.getString().str()},
            {"volumes", volumes},
            {"relations", relations},
            {"aspects", showAspects(repo, ns, *this)}};
}

// Expects the volumes and relations members to be there, since at throws on a missing one, while
// aspects and a volume's policy are optional. An empty list is printed as "-", which keeps the
// number of fields on a line the same.
std::string ReplicationModel::showText(const nlohmann::json& shown) {
    std::ostringstream out;
    for (const auto& v : shown.at("volumes")) {
        std::string views;
        for (const auto& w : v.at("views")) views += (views.empty() ? "" : ",") + w.get<std::string>();
        out << "volume " << v.at("deviceId").get<std::string>() << " name=" << v.at("name").get<std::string>()
            << " pool=" << v.at("pool").get<std::string>() << " content=" << v.at("content").get<std::string>()
            << " views=" << (views.empty() ? "-" : views);
        if (v.contains("policy")) out << " policy=" << v.at("policy").get<std::string>();
        out << "\n";
    }
    for (const auto& r : shown.at("relations"))
        out << "relation " << r.at("source").get<std::string>() << " -> " << r.at("target").get<std::string>()
            << " class=" << r.at("class").get<std::string>() << " copyType=" << r.at("copyType").get<std::string>()
            << " syncType=" << r.at("syncType").get<std::string>()
            << " syncState=" << r.at("syncState").get<std::string>() << "\n";
    if (shown.contains("aspects"))
        for (const auto& a : shown.at("aspects")) {
            std::string operations;
            // The entries are printed with dump because they aren't assumed to be strings; any
            // that are would appear in quotes.
            for (const auto& o : a.at("operations")) operations += (operations.empty() ? "" : ",") + o.dump();
            out << "aspect " << a.at("name").get<std::string>() << " class=" << a.at("class").get<std::string>()
                << " source=" << a.at("source").get<std::string>() << " content=" << a.at("content").get<std::string>()
                << " operations=" << (operations.empty() ? "-" : operations) << "\n";
        }
    return out.str();
}

void ReplicationModel::write(Repository& repo, const CIMNamespaceName& ns, const std::string& volume,
                             const std::string& t) {
    // Checked here because setContent would cut the text silently. Nothing is stored when this or
    // the volume lookup throws.
    if (t.size() > kMaxContent) throw std::invalid_argument("a content text of at most 4096 characters");
    setContent(ns, volumeNamed(repo, ns, volume).getPath(), t);
}

void ReplicationModel::setSyncState(Repository& repo, const CIMNamespaceName& ns, const std::string& source,
                                    const std::string& target, std::uint16_t state,
                                    std::optional<std::uint16_t> copyRate) {
    // Both names are resolved before anything changes, so an unknown volume throws and leaves the
    // relations untouched.
    const CIMObjectPath s = volumeNamed(repo, ns, source).getPath();
    const CIMObjectPath t = volumeNamed(repo, ns, target).getPath();
    for (const CIMInstance* r : relationsOf(repo, ns))
        if (sameObject(refProperty(*r, "SystemElement"), s) && sameObject(refProperty(*r, "SyncedElement"), t)) {
            CIMInstance* rel = repo.findInstance(ns, r->getPath());
            setProperty(repo, ns, *rel, "SyncState", CIMValue(Uint16(state)));
            if (copyRate) setProperty(repo, ns, *rel, "CopyRate", CIMValue(Uint16(*copyRate)));
            // The record is dropped so that observe doesn't overwrite the state just set. A
            // relation that was still copying would otherwise turn to 6 after enough reads.
            forget(ns, r->getPath());
            return;
        }
    throw std::invalid_argument("no relation from " + source + " to " + target);
}

// ---------------------------------------------------------------- hooks

bool isReplicaSource(const Repository& repo, const CIMNamespaceName& ns, const CIMObjectPath& volume) {
    for (const CIMInstance* r : relationsOf(repo, ns))
        if (sameObject(refProperty(*r, "SystemElement"), volume)) return true;
    return false;
}

// Carries out one operation on an existing relation in the same pattern as the replica methods:
// remember the old contents and state, make the change, then let finish settle or undo it. Without
// a replication model it returns no result at all, which leaves the decision to the caller; an
// unknown relation or operation gives 5.
std::optional<MethodResult> modifyReplicaSynchronization(MethodContext& ctx, Uint16 operation,
                                                         const CIMObjectPath& relationPath) {
    if (ctx.replication == nullptr) return std::nullopt;
    Repository& repo = ctx.repository;
    const CIMNamespaceName ns = ctx.nameSpace;
    CIMInstance* rel = repo.findInstance(ns, relationPath);
    if (rel == nullptr) return answer(5);
    ReplicationModel* model = ctx.replication;
    const ProviderOptions options = ctx.options;
    const CIMObjectPath relation = inNamespace(rel->getPath(), ns);
    const CIMObjectPath source = refProperty(*rel, "SystemElement");
    const CIMObjectPath target = refProperty(*rel, "SyncedElement");
    const std::string sourceBefore = model->content(repo, ns, source);
    const std::string targetBefore = model->content(repo, ns, target);
    // Kept as a whole value and not as a number, so a null or a state of another type can be put
    // back exactly. If the property doesn't exist, undo uses 6.
    const CIMValue stateBefore = [&] {
        const Uint32 at = rel->findProperty(CIMName("SyncState"));
        return at == PEG_NOT_FOUND ? CIMValue(Uint16(6)) : rel->getProperty(at).getValue();
    }();

    if (operation == 2) {
        // Detach: the relation ends; an LSI snapshot volume goes with it.
        std::vector<CIMInstance> saved{*rel};
        const CIMInstance* t = repo.findInstance(ns, target);
        const std::string targetClass = t ? t->getClassName().getString().str() : std::string();
        // A point-in-time view lives only with its relation, as a snapshot
        // volume does.
        const bool snapshotVolume = lsiFamily(prefixOf(CIMName(targetClass))) &&
                                    (targetClass.find("_SnapshotVolume") != std::string::npos ||
                                     targetClass.find("_PiTView") != std::string::npos);
        if (snapshotVolume) {
            saved.push_back(*t);
            // Deleting the volume can cost it links to other objects, so associations with a
            // reference to the target are saved first. The relation itself is skipped as it is
            // already in the list, and the break keeps an association that refers to the target
            // twice from being saved twice.
            for (const CIMInstance* a : repo.allInstances(ns)) {
                if (!repo.isAssociation(ns, a->getClassName()) || sameObject(a->getPath(), relation)) continue;
                for (Uint32 i = 0; i < a->getPropertyCount(); ++i)
                    if (a->getProperty(i).getType() == CIMTYPE_REFERENCE && !a->getProperty(i).getValue().isNull() &&
                        !a->getProperty(i).getValue().isArray() && sameObject(a->getProperty(i).getValue().getReference(0), target)) {
                        saved.push_back(*a);
                        break;
                    }
            }
        }
        model->forget(ns, relation);
        repo.deleteInstance(ns, relation);
        if (snapshotVolume) removeVolume(repo, ns, target);
        // The detach is complete at this point, so settling has nothing to do. Undo adds back only
        // what isn't there, so an instance that survived or was made again meanwhile isn't added a
        // second time.
        return finish(
            ctx, [](Repository&) {},
            [=](Repository& r) {
                // Put back what the call took away: volumes first, then the
                // associations that refer to them.
                for (const CIMInstance& i : saved)
                    if (!r.isAssociation(ns, i.getClassName()) && r.findInstance(ns, i.getPath()) == nullptr) r.addInstance(ns, i);
                for (const CIMInstance& i : saved)
                    if (r.isAssociation(ns, i.getClassName()) && r.findInstance(ns, i.getPath()) == nullptr) r.addInstance(ns, i);
            });
    }
    // The first value is shown while the job runs, the second once it has settled. A resync goes 5
    // then 6 and a restore 10 then 6, while a stop shows 11 throughout.
    Uint16 shown = 6, after = 6;
    switch (operation) {
    case 4:  // resync: the target takes the source's content
        model->setContent(ns, target, sourceBefore);
        shown = 5;
        break;
    case 5:  // restore: the source takes the target's content
        model->setContent(ns, source, targetBefore);
        shown = 10;
        break;
    case 8:
    case 32769:  // stop (forced): the mapping idles
        shown = after = 11;
        break;
    default:
        // Left before tracking or the stored state is touched, and this branch has written no
        // content, so an unsupported operation changes nothing.
        return answer(5);
    }
    // None of these operations copies in the background, so the job alone brings the final state.
    // This also clears a background copy that was under way, and reads no longer push it towards
    // 6.
    model->track(repo, ns, relation, false);
    setProperty(repo, ns, *rel, "SyncState", CIMValue(shown));
    // A restore leaves the pair's CopyState Restored (18) until its next
    // change: a resync (Synchronized, 4) or a stop (Inactive, 8).
    const bool copyStateShown = rel->findProperty(CIMName("CopyState")) != PEG_NOT_FOUND;
    const Uint16 copyState = operation == 5 ? 18 : operation == 4 ? 4 : 8;
    return finish(
        ctx,
        [=](Repository& r) {
            model->settle(r, ns, relation, after, false, options);
            // A resync or stop updates CopyState only if the relation already had it, while a
            // restore adds it. A later resync or stop then finds the property and replaces the 18.
            if (CIMInstance* i = r.findInstance(ns, relation); i != nullptr && (copyStateShown || operation == 5))
                setProperty(r, ns, *i, "CopyState", CIMValue(copyState));
        },
        [=](Repository& r) {
            // Both contents are written back, although an operation changes at most one of them,
            // so the undo needs no case for each operation. CopyState needs no restoring, as it is
            // written only when settling.
            model->forget(ns, relation);
            model->setContent(ns, source, sourceBefore);
            model->setContent(ns, target, targetBefore);
            if (CIMInstance* i = r.findInstance(ns, relation)) setProperty(r, ns, *i, "SyncState", stateBefore);
        });
}

// The handlers are attached to the base service class and shared by the vendors; requireDeclared
// then refuses a method the service's own class doesn't declare. The two attach names lead to the
// same handler, which itself tells a new pair from a known one.
void addReplicationMethods(Provider& provider) {
    addElementReplicaMethods(provider);
    addReplicaSyncMethods(provider);
    addSyncSetMethods(provider);
    provider.addMethod("CIM_StorageConfigurationService", "CreateReplica", createReplica);
    provider.addMethod("CIM_StorageConfigurationService", "AttachReplica", attachReplica);
    provider.addMethod("CIM_StorageConfigurationService", "AttachOrModifyReplica", attachReplica);
}

}  // namespace smissim
