// Synchronization aspects of the simulated SMI-S provider (smissim/PitImages.h):
// the four methods of SNIA_ReplicationService on the replica model's
// contents and jobs.
#include <smissim/PitImages.h>
#include <smissim/Replication.h>

#include "MethodParams.h"
#include "ReplicationDetail.h"

#include <set>
#include <vector>

namespace smissim {

using namespace Pegasus;

namespace {

using methodparams::Invalid;
using methodparams::keyText;
using methodparams::optional;
using methodparams::parameters;
using methodparams::Params;
using replicadetail::answer;
using replicadetail::finish;
using replicadetail::inNamespace;
using replicadetail::instanceOf;
using replicadetail::prefixOf;
using replicadetail::refOf;
using replicadetail::refProperty;
using replicadetail::sameObject;
using replicadetail::text;
using replicadetail::typed;

// Lists of more elements are refused.
const Uint32 kMaxList = 4096;
// The two operation values that applyChanges acts on; another value is just noted in the aspect's
// RecordedOperations.
const Uint16 kDelete = 4;
const Uint16 kCopyToTarget = 5;

// Both classes are looked up before the inheritance question, so a namespace that lacks either one
// gives false.
bool isA(const Repository& repo, const CIMNamespaceName& ns, const CIMName& cls, const char* ancestor) {
    return repo.findClass(ns, cls) && repo.findClass(ns, CIMName(ancestor)) && repo.isA(ns, cls, CIMName(ancestor));
}

// A parameter that was not sent gives an empty list, and the callers decide whether that is
// allowed. A list of 4096 paths passes and one of 4097 is refused.
Array<CIMObjectPath> refsOf(const Params& params, const char* name) {
    Array<CIMObjectPath> paths;
    if (const CIMValue* v = typed(params, name, CIMTYPE_REFERENCE, true)) v->get(paths);
    if (paths.size() > kMaxList) throw Invalid{std::string(name) + " is too long"};
    return paths;
}

Uint16 requiredUint16(const Params& params, const char* name) {
    const CIMValue* v = typed(params, name, CIMTYPE_UINT16, false);
    if (v == nullptr) throw Invalid{std::string(name) + " is missing"};
    Uint16 n = 0;
    v->get(n);
    return n;
}

// A volume of the service's system (IBM SVC: of one of its I/O groups).
const CIMInstance& sourceVolume(const MethodContext& ctx, const CIMObjectPath& path) {
    return replicadetail::volumeOnSystem(ctx.repository, ctx.nameSpace, ctx.object, path, "SourceElement");
}

// A replication group with at least one member.
const CIMInstance& sourceGroup(const MethodContext& ctx, const CIMObjectPath& path) {
    const CIMInstance* g = instanceOf(ctx.repository, ctx.nameSpace, path, "CIM_ReplicationGroup");
    if (g == nullptr) throw Invalid{"SourceGroup names no replication group"};
    // One membership is enough, so the scan stops at the first association whose Collection is
    // this group.
    for (const CIMInstance* m : ctx.repository.instancesOf(ctx.nameSpace, CIMName("CIM_MemberOfCollection")))
        if (sameObject(refProperty(*m, "Collection"), g->getPath())) return *g;
    throw Invalid{"SourceGroup has no members"};
}

// The aspects of the namespace with their sources (through CIM_SettingsDefineState).
struct AspectOf {
    // Points at the repository's own instance, so it is meant for use at once and not for keeping
    // across additions or deletions.
    const CIMInstance* aspect = nullptr;
    // Stays a null path when no association names the aspect; showAspects tests for that.
    CIMObjectPath source;
};

// Scans the associations anew for each aspect and takes the first whose SettingData is that
// aspect. Without the aspect class the result is empty; without the association class the aspects
// are still listed, with null sources.
std::vector<AspectOf> aspectsOf(const Repository& repo, const CIMNamespaceName& ns) {
    std::vector<AspectOf> out;
    if (!repo.findClass(ns, CIMName("CIM_SynchronizationAspect"))) return out;
    const bool associations = repo.findClass(ns, CIMName("CIM_SettingsDefineState")) != nullptr;
    for (const CIMInstance* a : repo.instancesOf(ns, CIMName("CIM_SynchronizationAspect"))) {
        AspectOf item{a, CIMObjectPath()};
        if (associations)
            for (const CIMInstance* s : repo.instancesOf(ns, CIMName("CIM_SettingsDefineState")))
                if (sameObject(refProperty(*s, "SettingData"), a->getPath())) {
                    item.source = refProperty(*s, "ManagedElement");
                    break;
                }
        out.push_back(item);
    }
    return out;
}

// One aspect to make.
struct NewAspect {
    // Empty asks makeAspects to choose a name.
    std::string name;
    CIMObjectPath source;
    // Selects the consistency group class, and such an aspect gets no content of its own.
    bool group = false;
};

// True when an aspect's InstanceID "<head><system>-<serial>" is the
// system's: "TPD:PiT-3PAR-1400123-B-4" is 3PAR-1400123-B's, not
// 3PAR-1400123's.
bool ofSystemById(const std::string& id, const std::string& head, const std::string& system) {
    // rfind from position 0 is a starts-with test. With head "TPD:PiT-" the rest is
    // "3PAR-1400123-B-4"; cutting at the last dash drops the serial 4 and leaves "3PAR-1400123-B".
    // The first dash would not do, because system names contain dashes themselves.
    if (id.rfind(head, 0) != 0) return false;
    const std::string rest = id.substr(head.size());
    const std::size_t dash = rest.rfind('-');
    return dash != std::string::npos && rest.substr(0, dash) == system;
}

// Makes the aspects (names checked first: unused on the system and
// distinct), each with its CIM_SettingsDefineState; the associations' paths.
Array<CIMObjectPath> makeAspects(MethodContext& ctx, std::vector<NewAspect> wanted, Uint16 syncType,
                                 const CIMValue* mode, std::vector<CIMObjectPath>& made) {
    // Works in two passes: the first settles the names and may refuse, the second adds instances.
    // A refusal over a name therefore leaves the repository as it was. The paths in made are what
    // finishMade needs to take the aspects away again.
    Repository& repo = ctx.repository;
    const CIMNamespaceName& ns = ctx.nameSpace;
    const std::string prefix = prefixOf(ctx.object.getClassName());
    const std::string system = keyText(ctx.object, "SystemName");
    // Both classes must exist even when just one kind is wanted. This is a CIMException and not an
    // Invalid, so it passes the callers' catch and reaches the client as a CIM error instead of
    // return value 5.
    for (const char* suffix : {"_PiT", "_ConsistencyGroupPiT"})
        if (!isA(repo, ns, CIMName(prefix + suffix), "CIM_SynchronizationAspect"))
            throw CIMException(CIM_ERR_METHOD_NOT_AVAILABLE, "no aspect classes for " + ctx.object.getClassName().getString());
    // Names are compared in lower case and within this system, so another system in the namespace
    // may have an aspect of the same name.
    std::set<std::string> used;
    for (const AspectOf& a : aspectsOf(repo, ns))
        if (ofSystemById(keyText(a.aspect->getPath(), "InstanceID"), prefix + ":PiT-", system))
            used.insert(lower(text(*a.aspect, "ElementName")));
    std::size_t serial = repo.instancesOf(ns, CIMName("CIM_SynchronizationAspect")).size();
    for (NewAspect& w : wanted) {
        // The pointer difference is the position of w in the list. With 3 aspects in the
        // namespace, the first unnamed entry becomes PiT4 and an unnamed second one PiT5. The
        // serial itself does not move until the ids are made.
        if (w.name.empty()) w.name = "PiT" + std::to_string(serial + 1 + (&w - wanted.data()));
        // Inserting as it checks makes the set catch two equal names within one call as well as
        // names already taken.
        if (!used.insert(lower(w.name)).second) throw Invalid{"an aspect named " + w.name + " exists"};
    }
    Array<CIMObjectPath> states;
    for (const NewAspect& w : wanted) {
        std::string id;
        // The serial starts from the number of aspects, which can lag behind the highest id after
        // a deletion. With ids 1, 2 and 3 and the first deleted, the count is 2: 3 is tried and
        // found taken, then 4 is used. The aspects are read again on each try, so those made
        // earlier in this loop count too.
        do {
            id = prefix + ":PiT-" + system + "-" + std::to_string(++serial);
        } while ([&] {
            for (const AspectOf& a : aspectsOf(repo, ns))
                if (keyText(a.aspect->getPath(), "InstanceID") == id) return true;
            return false;
        }());
        CIMInstance aspect{CIMName(prefix + (w.group ? "_ConsistencyGroupPiT" : "_PiT"))};
        aspect.addProperty(CIMProperty(CIMName("InstanceID"), CIMValue(String(id))));
        aspect.addProperty(CIMProperty(CIMName("ElementName"), CIMValue(String(w.name))));
        aspect.addProperty(CIMProperty(CIMName("SyncType"), CIMValue(syncType)));
        if (mode != nullptr) aspect.addProperty(CIMProperty(CIMName("Mode"), *mode));
        aspect.addProperty(CIMProperty(CIMName("ConsistencyEnabled"), CIMValue(Boolean(w.group))));
        // The aspect is added before its association, which needs the resulting path as its
        // SettingData.
        const CIMObjectPath path = inNamespace(repo.addInstance(ns, aspect), ns);
        made.push_back(path);
        CIMInstance state{CIMName("CIM_SettingsDefineState")};
        state.addProperty(CIMProperty(CIMName("ManagedElement"), CIMValue(inNamespace(w.source, ns))));
        state.addProperty(CIMProperty(CIMName("SettingData"), CIMValue(path)));
        // The association's path, not the aspect's, is what the client gets and later sends back
        // as SettingsState. The order follows wanted, so entry i belongs to source i.
        states.append(inNamespace(repo.addInstance(ns, state), ns));
        // The image holds what the source holds now.
        if (!w.group) ctx.replication->setContent(ns, path, ctx.replication->content(repo, ns, w.source));
    }
    return states;
}

// The end of a making call: the aspects stay when its job ends well.
MethodResult finishMade(MethodContext& ctx, const std::vector<CIMObjectPath>& made) {
    // A copy, captured by value along with made, because the undo may run when a job ends, after
    // this call's context is gone.
    const CIMNamespaceName ns = ctx.nameSpace;
    // The work is empty because the aspects already exist when the job starts; the second function
    // is the undo that deletes them.
    return finish(ctx, [](Repository&) {},
                             [ns, made](Repository& repo) {
                                 for (const CIMObjectPath& p : made) repo.deleteInstance(ns, p);
                             });
}

Uint16 syncTypeOf(const Params& params) {
    const Uint16 t = requiredUint16(params, "SyncType");
    // Both ends are included, and a missing SyncType has already been refused by requiredUint16.
    if (t < 6 || t > 8) throw Invalid{"SyncType must be 6, 7 or 8"};
    return t;
}

// Checks the parameters and resolves the source first, then makes one aspect and hands it to
// finishMade, which answers at once or with a job. The aspect is in the repository before the
// answer goes out, even when a job is started.
MethodResult createAspect(MethodContext& ctx) {
    try {
        const Params params = parameters(
            ctx, {"Name", "SyncType", "Mode", "SourceElement", "SourceGroup", "Consistency", "ServiceAccessPoint"});
        NewAspect w;
        if (const CIMValue* v = typed(params, "Name", CIMTYPE_STRING, false)) {
            String s;
            v->get(s);
            w.name = s.str();
        }
        const Uint16 syncType = syncTypeOf(params);
        const CIMValue* mode = typed(params, "Mode", CIMTYPE_UINT16, false);
        // Called for the type check alone; the values of these two parameters are not used.
        typed(params, "Consistency", CIMTYPE_UINT16, false);
        typed(params, "ServiceAccessPoint", CIMTYPE_REFERENCE, false);
        const CIMObjectPath element = refOf(params, "SourceElement");
        const CIMObjectPath group = refOf(params, "SourceGroup");
        const bool haveElement = !element.getClassName().isNull();
        const bool haveGroup = !group.getClassName().isNull();
        // Equal flags mean that both sources were sent or neither was, and both cases are refused.
        if (haveElement == haveGroup) throw Invalid{"one of SourceElement and SourceGroup"};
        w.group = haveGroup;
        w.source = haveGroup ? sourceGroup(ctx, group).getPath() : sourceVolume(ctx, element).getPath();
        std::vector<CIMObjectPath> made;
        const Array<CIMObjectPath> states = makeAspects(ctx, {w}, syncType, mode, made);
        MethodResult result = finishMade(ctx, made);
        // One wanted aspect gives one association, so index 0 exists.
        result.out.append(CIMParamValue("SettingsState", CIMValue(states[0]), true));
        return result;
    } catch (const Invalid&) {
        // The text in Invalid is dropped here; the client sees just the number.
        return answer(5);
    }
}

// The list form of createAspect, for volumes only. All aspects of the call share one finishMade,
// so a single job stands for the whole list and its undo removes them together.
MethodResult createListAspects(MethodContext& ctx) {
    try {
        const Params params = parameters(
            ctx, {"Names", "SyncType", "Mode", "SourceElements", "Consistency", "ServiceAccessPoint"});
        Array<String> names;
        if (const CIMValue* v = typed(params, "Names", CIMTYPE_STRING, true)) v->get(names);
        const Uint16 syncType = syncTypeOf(params);
        const CIMValue* mode = typed(params, "Mode", CIMTYPE_UINT16, false);
        typed(params, "Consistency", CIMTYPE_UINT16, false);
        typed(params, "ServiceAccessPoint", CIMTYPE_REFERENCE, false);
        const Array<CIMObjectPath> sources = refsOf(params, "SourceElements");
        if (sources.size() == 0) throw Invalid{"no SourceElements"};
        // Names may be left out altogether, but a partial list is refused because names and
        // sources are paired by position.
        if (names.size() != 0 && names.size() != sources.size()) throw Invalid{"Names and SourceElements differ in length"};
        std::vector<NewAspect> wanted;
        for (Uint32 i = 0; i < sources.size(); ++i) {
            NewAspect w;
            // Each source is resolved before makeAspects runs, so one bad element refuses the call
            // with nothing made.
            w.source = sourceVolume(ctx, sources[i]).getPath();
            if (names.size() != 0) w.name = names[i].str();
            wanted.push_back(w);
        }
        std::vector<CIMObjectPath> made;
        const Array<CIMObjectPath> states = makeAspects(ctx, wanted, syncType, mode, made);
        MethodResult result = finishMade(ctx, made);
        result.out.append(CIMParamValue("SettingsStates", CIMValue(states), true));
        return result;
    } catch (const Invalid&) {
        return answer(5);
    }
}

// What one settings operation changes, decided before anything changes.
struct Change {
    CIMObjectPath aspect;
    bool group = false;
    // Null for other operations.
    CIMObjectPath target;  // the volume that receives the content (Copy To Target)
};

// Reads without changing anything, following the association to its aspect and, for Copy To
// Target, on to the receiving volume. Whatever cannot be resolved throws Invalid, so the callers
// can refuse a call before applyChanges touches the repository.
Change changeOf(const MethodContext& ctx, const CIMObjectPath& statePath, Uint16 operation,
                const CIMObjectPath& targetRef) {
    const Repository& repo = ctx.repository;
    const CIMNamespaceName& ns = ctx.nameSpace;
    const CIMInstance* state = instanceOf(repo, ns, statePath, "CIM_SettingsDefineState");
    if (state == nullptr) throw Invalid{"no such settings association"};
    Change c;
    const CIMInstance* aspect = instanceOf(repo, ns, refProperty(*state, "SettingData"), "CIM_SynchronizationAspect");
    if (aspect == nullptr) throw Invalid{"the settings association names no aspect"};
    c.aspect = inNamespace(aspect->getPath(), ns);
    c.group = isA(repo, ns, aspect->getClassName(), "CIM_SynchronizationAspect") &&
              aspect->getClassName().getString().str().find("_ConsistencyGroupPiT") != std::string::npos;
    // A TargetElement sent with another operation is not looked at.
    if (operation != kCopyToTarget) return c;
    if (c.group) throw Invalid{"a group aspect is copied to a target group"};
    if (targetRef.getClassName().isNull()) throw Invalid{"Copy To Target needs a TargetElement"};
    // The target may be given in two ways: as a CIM_Synchronized association, whose SyncedElement
    // is then the volume, or as the volume itself. The volume behind an association is checked
    // too, since the association may refer to something else.
    if (const CIMInstance* sync = instanceOf(repo, ns, targetRef, "CIM_Synchronized")) {
        c.target = refProperty(*sync, "SyncedElement");
        if (instanceOf(repo, ns, c.target, "CIM_StorageVolume") == nullptr) throw Invalid{"the association's target is no volume"};
    } else if (instanceOf(repo, ns, targetRef, "CIM_StorageVolume") != nullptr) {
        c.target = targetRef;
    } else {
        throw Invalid{"TargetElement names no volume"};
    }
    c.target = inNamespace(c.target, ns);
    return c;
}

// Applies the operation to every change and ends the call; a job that ends
// badly puts everything back.
MethodResult applyChanges(MethodContext& ctx, Uint16 operation, const std::vector<Change>& changes) {
    // Changes the repository and the contents at once, keeping copies of what was there; the job,
    // if there is one, merely decides whether the undo runs. The callers pass changes that
    // changeOf has already checked.
    Repository& repo = ctx.repository;
    const CIMNamespaceName ns = ctx.nameSpace;
    // The undo keeps this pointer, so the model must outlive the job.
    ReplicationModel* model = ctx.replication;
    std::vector<CIMInstance> saved;            // instances the call removes or changes
    std::vector<std::pair<CIMObjectPath, std::string>> contents;  // targets' contents before
    for (const Change& c : changes) {
        const CIMInstance* aspect = repo.findInstance(ns, c.aspect);
        if (aspect == nullptr) continue;  // named twice and already gone
        // A copy by value, taken before the branches below, since they delete or alter the
        // instance it comes from.
        saved.push_back(*aspect);
        if (operation == kDelete) {
            // The associations must be copied while the aspect still exists; the undo adds back
            // those it can no longer find.
            for (const CIMInstance* s : repo.instancesOf(ns, CIMName("CIM_SettingsDefineState")))
                if (sameObject(refProperty(*s, "SettingData"), c.aspect)) saved.push_back(*s);
            repo.deleteInstance(ns, c.aspect);
        } else if (operation == kCopyToTarget) {
            // The old content is read before it is overwritten on the next line; the other way
            // round, the undo would write back the aspect's content.
            contents.emplace_back(c.target, model->content(repo, ns, c.target));
            model->setContent(ns, c.target, model->content(repo, ns, c.aspect));
        } else {
            CIMInstance* a = repo.findInstance(ns, c.aspect);
            Array<Uint16> recorded;
            const Uint32 at = a->findProperty(CIMName("RecordedOperations"));
            // A missing or null property counts as an empty list. If it holds 9 and operation 12
            // arrives, it becomes 9, 12, so the order of calls is kept.
            if (at != PEG_NOT_FOUND && !a->getProperty(at).getValue().isNull()) a->getProperty(at).getValue().get(recorded);
            recorded.append(operation);
            if (at == PEG_NOT_FOUND) a->addProperty(CIMProperty(CIMName("RecordedOperations"), CIMValue(recorded)));
            else a->getProperty(at).setValue(CIMValue(recorded));
        }
    }
    // The work is empty, as the changes are already made. The undo captures copies of the lists
    // because this function's locals are gone when a job ends.
    return finish(ctx, [](Repository&) {}, [ns, model, saved, contents](Repository& r) {
        for (const auto& c : contents) model->setContent(ns, c.first, c.second);
        // Instances first, then the associations that refer to them.
        for (const CIMInstance& i : saved)
            if (!r.isAssociation(ns, i.getClassName())) {
                // An instance that still exists is overwritten in place, which takes back a
                // recorded operation; a deleted one is added again.
                if (CIMInstance* now = r.findInstance(ns, i.getPath())) *now = i;
                else r.addInstance(ns, i);
            }
        // Associations were not altered by the call, so one that is still there is left alone and
        // not added twice.
        for (const CIMInstance& i : saved)
            if (r.isAssociation(ns, i.getClassName()) && r.findInstance(ns, i.getPath()) == nullptr) r.addInstance(ns, i);
    });
}

// The target parameters that are not modelled may only be null.
void requireNull(const Params& params, std::initializer_list<const char*> names) {
    // A client may send these names with a null value, which counts as not sent. They must still
    // be in the handler's list of known names, or parameters refuses them first.
    for (const char* n : names) {
        const CIMValue* v = optional(params, n);
        if (v != nullptr && !v->isNull()) throw Invalid{std::string(n) + " is not supported"};
    }
}

// Takes the association path that createAspect or createListAspects returned and applies one
// operation to its aspect. It shares changeOf and applyChanges with the list form by passing a
// list of one.
MethodResult modifyState(MethodContext& ctx) {
    try {
        const Params params =
            parameters(ctx, {"Operation", "SettingsState", "TargetElement", "TargetGroup", "TargetPool",
                             "TargetAccessPoint", "TargetElementCount", "TargetSettingGoal", "WaitForCopyState"});
        const Uint16 operation = requiredUint16(params, "Operation");
        const CIMObjectPath state = refOf(params, "SettingsState");
        if (state.getClassName().isNull()) throw Invalid{"SettingsState is missing"};
        requireNull(params, {"TargetGroup", "TargetPool", "TargetAccessPoint", "TargetElementCount", "TargetSettingGoal"});
        typed(params, "WaitForCopyState", CIMTYPE_UINT16, false);
        // changeOf runs while the argument is built, so its refusal comes before applyChanges
        // starts.
        return applyChanges(ctx, operation, {changeOf(ctx, state, operation, refOf(params, "TargetElement"))});
    } catch (const Invalid&) {
        return answer(5);
    }
}

MethodResult modifyListState(MethodContext& ctx) {
    try {
        const Params params = parameters(
            ctx, {"Operation", "SettingsStates", "TargetElements", "TargetGroups", "TargetPools", "TargetAccessPoint",
                  "TargetElementCount", "TargetSettingGoals", "WaitForCopyState", "ElementNames",
                  "EMCSynchronousAction"});
        const Uint16 operation = requiredUint16(params, "Operation");
        const Array<CIMObjectPath> states = refsOf(params, "SettingsStates");
        if (states.size() == 0) throw Invalid{"no SettingsStates"};
        const Array<CIMObjectPath> targets = refsOf(params, "TargetElements");
        // The length is checked whatever the operation, as targets are paired with states by
        // position. An empty list is accepted here and leaves it to changeOf to refuse a copy
        // without a target.
        if (targets.size() != 0 && targets.size() != states.size()) throw Invalid{"TargetElements differ in length"};
        requireNull(params, {"TargetGroups", "TargetPools", "TargetAccessPoint", "TargetElementCount",
                             "TargetSettingGoals"});
        typed(params, "WaitForCopyState", CIMTYPE_UINT16, false);
        // The type is checked, but the names are not applied to the aspects.
        typed(params, "ElementNames", CIMTYPE_STRING, true);
        typed(params, "EMCSynchronousAction", CIMTYPE_BOOLEAN, false);
        std::vector<Change> changes;
        // The whole list is worked out before the first change is applied, so a bad last entry
        // refuses the call with the earlier aspects untouched. Without targets each state gets a
        // null path.
        for (Uint32 i = 0; i < states.size(); ++i)
            changes.push_back(changeOf(ctx, states[i], operation, targets.size() != 0 ? targets[i] : CIMObjectPath()));
        return applyChanges(ctx, operation, changes);
    } catch (const Invalid&) {
        return answer(5);
    }
}

}  // namespace

// Builds one JSON object for each aspect in the namespace, whichever system it belongs to. Nothing
// is changed, and no aspects give an empty array.
nlohmann::json showAspects(const Repository& repo, const CIMNamespaceName& ns, const ReplicationModel& model) {
    nlohmann::json out = nlohmann::json::array();
    for (const AspectOf& a : aspectsOf(repo, ns)) {
        std::string source;
        // The source reads "" when no association names it or when the instance has since been
        // deleted. A volume is shown by its DeviceID and other sources, such as groups, by
        // ElementName.
        if (const CIMInstance* s = a.source.getClassName().isNull() ? nullptr : repo.findInstance(ns, a.source))
            source = text(*s, isA(repo, ns, s->getClassName(), "CIM_StorageVolume") ? "DeviceID" : "ElementName");
        nlohmann::json operations = nlohmann::json::array();
        const Uint32 at = a.aspect->findProperty(CIMName("RecordedOperations"));
        if (at != PEG_NOT_FOUND && !a.aspect->getProperty(at).getValue().isNull()) {
            Array<Uint16> recorded;
            a.aspect->getProperty(at).getValue().get(recorded);
            for (Uint16 o : recorded) operations.push_back(o);
        }
        // makeAspects sets no content for a group aspect, so the model is not asked for it.
        const bool group = a.aspect->getClassName().getString().str().find("_ConsistencyGroupPiT") != std::string::npos;
        out.push_back({{"name", text(*a.aspect, "ElementName")},
                       {"class", a.aspect->getClassName().getString().str()},
                       {"source", source},
                       {"content", group ? std::string() : model.content(repo, ns, a.aspect->getPath())},
                       {"operations", operations}});
    }
    return out;
}

// The handlers are registered under the general class name; makeAspects takes the vendor prefix
// from the class of the object that was called.
void addAspectMethods(Provider& provider) {
    provider.addMethod("SNIA_ReplicationService", "CreateSynchronizationAspect", createAspect);
    provider.addMethod("SNIA_ReplicationService", "CreateListSynchronizationAspect", createListAspects);
    provider.addMethod("SNIA_ReplicationService", "ModifySettingsDefineState", modifyState);
    provider.addMethod("SNIA_ReplicationService", "ModifyListSettingsDefineState", modifyListState);
}

}  // namespace smissim
