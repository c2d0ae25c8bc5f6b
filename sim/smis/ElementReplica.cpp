// CreateElementReplica of every replication service (CIM_ReplicationService)
// and the LSI family's point-in-time views (PiTViews.h).
//
// CreateElementReplica (ElementName string, SyncType uint16, SourceElement
//   REF, TargetElement REF, WaitForCopyState uint16, Mode uint16,
//   TargetSettingGoal REF, TargetPool REF):
//   - SyncType 6 (mirror), 7 (snapshot), 8 (clone); Fujitsu 6, 7 and 32768
//     instead: a relation of the vendor's class from the source onto
//     TargetElement (a volume of the system of the source's size in no
//     relation), else onto a new volume of the source's size in TargetPool
//     (else the source's pool); out TargetElement;
//   - the LSI family with SyncType 7: a <P>_PiTView of the source and its
//     <P>_PiTViewSynchronized (TargetElement, when given, must be a volume of
//     the system); out TargetElement the view. When a job settles the call,
//     <P>_AffectedJobElement ties the job to the view.
//   Option omitTheElement leaves TargetElement out of the answer.
//   Refused with 5, nothing changed: a missing, mistyped, unknown or
//   repeated parameter, another SyncType, a volume or pool not the service's
//   system's, a target that is the source, of another size or in a relation.
#include <smissim/PiTViews.h>

#include "ReplicationDetail.h"

#include <stdexcept>

namespace smissim {

using namespace Pegasus;
using namespace replicadetail;
using methodparams::Invalid;
using methodparams::parameters;

namespace {

// The vendor classes used here are optional in a namespace, so their presence is tested before
// instances of them are made.
bool declared(const Repository& repo, const CIMNamespaceName& ns, const std::string& cls) {
    return repo.findClass(ns, CIMName(cls)) != nullptr;
}

}  // namespace

// Makes a view of the source volume and the relation tying the two together. The classes, source,
// pool and volume plan are checked before the first instance is added, so those failures leave the
// repository unchanged. They are all reported as std::invalid_argument, whatever the helper threw,
// so a caller needs to know only one type; createElementReplica turns it back into Invalid. The
// state is not settled here, which is left to the caller.
PiTView makePiTView(MethodContext& ctx, const CIMObjectPath& service, const CIMObjectPath& sourcePath,
                    const CIMObjectPath& poolPath, const std::string& elementName) {
    Repository& repo = ctx.repository;
    const CIMNamespaceName ns = ctx.nameSpace;
    const std::string prefix = prefixOf(service.getClassName());
    const std::string viewClass = prefix + "_PiTView";
    const std::string relationClassName = prefix + "_PiTViewSynchronized";
    if (!lsiFamily(prefix) || !declared(repo, ns, viewClass) || !declared(repo, ns, relationClassName))
        throw std::invalid_argument("no point-in-time views in " + ns.getString().str());
    CIMInstance source;
    try {
        source = volumeOnSystem(repo, ns, service, sourcePath, "SourceElement");
    } catch (const Invalid& e) {
        throw std::invalid_argument(e.why);
    }
    // A path with a null class name stands for "not given". The pool is then the source's own, and
    // if that is not found either, the view is refused.
    CIMObjectPath pool = poolPath;
    if (pool.getClassName().isNull()) pool = poolOf(repo, ns, source.getPath());
    if (pool.getClassName().isNull()) throw std::invalid_argument("the source has no pool");

    VolumeRequest request;
    request.pool = pool;
    // A source whose size is 0 still needs a usable request, so 1 << 30, that is 1073741824, is
    // asked for instead. The cast to Uint64 makes the shift happen in 64 bits.
    request.size = sizeOf(source) > 0 ? sizeOf(source) : Uint64(1) << 30;
    request.elementName = elementName;
    VolumePlan plan;
    try {
        // The view is planned like an ordinary volume and the plan then moved to the view class,
        // so it follows the same rules for pool and size.
        plan = asClass(planVolume(repo, ns, service, request), CIMName(viewClass));
    } catch (const VolumeRefused& e) {
        throw std::invalid_argument(e.why);
    }
    PiTView made;
    made.view = inNamespace(addPlannedVolume(repo, ns, plan), ns);

    // The source is the SystemElement and the view the SyncedElement. The view has to be added
    // first, because the relation stores its path.
    CIMInstance rel{CIMName(relationClassName)};
    rel.addProperty(CIMProperty(CIMName("SystemElement"), CIMValue(inNamespace(source.getPath(), ns))));
    rel.addProperty(CIMProperty(CIMName("SyncedElement"), CIMValue(made.view)));
    rel.addProperty(CIMProperty(CIMName("CopyType"), CIMValue(Uint16(4))));
    rel.addProperty(CIMProperty(CIMName("SyncType"), CIMValue(Uint16(7))));
    rel.addProperty(CIMProperty(CIMName("Mode"), CIMValue(Uint16(3))));
    rel.addProperty(CIMProperty(CIMName("SyncState"), CIMValue(Uint16(2))));
    made.relation = inNamespace(repo.addInstance(ns, rel), ns);
    // The model is optional here. When there is one, the view is given the source's content as it
    // is at this moment, which is what makes it a point-in-time copy.
    if (ctx.replication != nullptr) {
        ctx.replication->track(repo, ns, made.relation, false);
        ctx.replication->setContent(ns, made.view, ctx.replication->content(repo, ns, source.getPath()));
    }
    return made;
}

// Undoes the repository part of makePiTView, the relation before the view it refers to. It does
// not touch the replication model, so a caller that tracks the relation must also have the model
// forget it, as createElementReplica does.
void removePiTView(Repository& repo, const CIMNamespaceName& ns, const PiTView& made) {
    repo.deleteInstance(ns, made.relation);
    removeVolume(repo, ns, made.view);
}

// Makes a group over existing views, its ordered memberships and its relation, and returns the
// group's path. Classes and members are all checked before the group is added, so an unknown view
// in the list leaves no half-built group behind.
CIMObjectPath makeConsistencyGroupPiTView(Repository& repo, const CIMNamespaceName& ns, const std::string& prefix,
                                          const std::string& elementName, const std::vector<CIMObjectPath>& members) {
    const std::string groupClass = prefix + "_ConsistencyGroupPiTView";
    const std::string relationClassName = prefix + "_CGPiTViewSynchronized";
    if (!declared(repo, ns, groupClass) || !declared(repo, ns, relationClassName) ||
        !declared(repo, ns, "CIM_OrderedMemberOfCollection"))
        throw std::invalid_argument("no consistency-group views in " + ns.getString().str());
    // Being some volume is not enough: each member must be an instance of the vendor's own view
    // class in this namespace.
    for (const CIMObjectPath& m : members)
        if (instanceOf(repo, ns, m, (prefix + "_PiTView").c_str()) == nullptr)
            throw std::invalid_argument("no point-in-time view " + m.toString().str());
    // Numbers the group one above the count of those present: with two groups in the namespace,
    // the new InstanceID ends in CGPiTView-3.
    std::size_t n = 1;
    if (declared(repo, ns, groupClass)) n += repo.instancesOf(ns, CIMName(groupClass)).size();
    CIMInstance group{CIMName(groupClass)};
    group.addProperty(CIMProperty(CIMName("InstanceID"), CIMValue(String(prefix + ":CGPiTView-" + std::to_string(n)))));
    group.addProperty(CIMProperty(CIMName("ElementName"), CIMValue(String(elementName))));
    const CIMObjectPath path = inNamespace(repo.addInstance(ns, group), ns);
    // Incremented before use, so the members are numbered from 1 in the order of the list.
    Uint64 sequence = 0;
    for (const CIMObjectPath& m : members) {
        CIMInstance member{CIMName("CIM_OrderedMemberOfCollection")};
        member.addProperty(CIMProperty(CIMName("Collection"), CIMValue(path)));
        member.addProperty(CIMProperty(CIMName("Member"), CIMValue(inNamespace(m, ns))));
        member.addProperty(CIMProperty(CIMName("AssignedSequence"), CIMValue(++sequence)));
        repo.addInstance(ns, member);
    }
    CIMInstance rel{CIMName(relationClassName)};
    rel.addProperty(CIMProperty(CIMName("SystemElement"), CIMValue(path)));
    rel.addProperty(CIMProperty(CIMName("SyncedElement"), CIMValue(path)));
    rel.addProperty(CIMProperty(CIMName("SyncType"), CIMValue(Uint16(7))));
    // The relation gets state 6 at once, the same value that createElementReplica passes to
    // settle, because no job is involved in making a group.
    rel.addProperty(CIMProperty(CIMName("SyncState"), CIMValue(Uint16(6))));
    repo.addInstance(ns, rel);
    return path;
}

namespace {

// Ties the job to the element it made (<P>_AffectedJobElement, when declared).
void affect(Repository& repo, const CIMNamespaceName& ns, const std::string& prefix, const MethodResult& result,
            const CIMObjectPath& element) {
    const std::string cls = prefix + "_AffectedJobElement";
    // The class is optional, and without it the call still succeeds, only without the tie.
    if (!declared(repo, ns, cls)) return;
    for (const CIMParamValue& p : result.out) {
        // The job is found through the method's own answer. When the call was settled without a
        // job there is no Job reference among the out parameters, and nothing is added.
        if (p.getParameterName() != "Job" || p.getValue().getType() != CIMTYPE_REFERENCE) continue;
        CIMObjectPath job;
        p.getValue().get(job);
        CIMInstance a{CIMName(cls)};
        a.addProperty(CIMProperty(CIMName("AffectedElement"), CIMValue(element)));
        a.addProperty(CIMProperty(CIMName("AffectingElement"), CIMValue(inNamespace(job, ns))));
        repo.addInstance(ns, a);
    }
}

// For a parameter that must be present: typed() gives a null pointer for an absent one, which
// becomes Invalid here and so the answer 5.
Uint16 uint16Param(const methodparams::Params& params, const char* name) {
    const CIMValue* v = typed(params, name, CIMTYPE_UINT16, false);
    if (v == nullptr) throw Invalid{std::string(name) + " is missing"};
    Uint16 x = 0;
    v->get(x);
    return x;
}

// Runs in three stages: read and check the parameters, build the view or the relation, then hand
// finish() two callbacks, one that settles the relation and one that takes back what was built.
// Refusals are thrown as Invalid or VolumeRefused and become return value 5 at the end. Checks
// have to stay ahead of the first addition to the repository, because the catch clauses undo
// nothing.
MethodResult createElementReplica(MethodContext& ctx) {
    try {
        Repository& repo = ctx.repository;
        const CIMNamespaceName ns = ctx.nameSpace;
        const auto params = parameters(ctx, {"ElementName", "SyncType", "SourceElement", "TargetElement",
                                             "WaitForCopyState", "Mode", "TargetSettingGoal", "TargetPool"});
        std::string elementName;
        if (const CIMValue* v = typed(params, "ElementName", CIMTYPE_STRING, false)) {
            String s;
            v->get(s);
            elementName = s.str();
        }
        const Uint16 syncType = uint16Param(params, "SyncType");
        // These three calls are made only for their type check. The values are not used, but a
        // mistyped parameter must still refuse the call.
        typed(params, "WaitForCopyState", CIMTYPE_UINT16, false);
        typed(params, "Mode", CIMTYPE_UINT16, false);
        typed(params, "TargetSettingGoal", CIMTYPE_REFERENCE, false);
        const CIMObjectPath service = ctx.object;
        const std::string prefix = prefixOf(service.getClassName());
        const bool fujitsu = prefix == "FUJITSU";
        // 6 and 7 are accepted for every service. The third value depends on the vendor: 32768 is
        // refused outside Fujitsu, and 8 is refused for Fujitsu.
        const bool known = syncType == 6 || syncType == 7 || (fujitsu ? syncType == 32768 : syncType == 8);
        if (!known) throw Invalid{"SyncType not supported"};
        const CIMInstance source = volumeOnSystem(repo, ns, service, refOf(params, "SourceElement"), "SourceElement");
        const CIMObjectPath targetPath = refOf(params, "TargetElement");
        const CIMObjectPath poolPath = refOf(params, "TargetPool");
        if (!poolPath.getClassName().isNull() && instanceOf(repo, ns, poolPath, "CIM_StoragePool") == nullptr)
            throw Invalid{"TargetPool names no pool"};
        const bool omit = ctx.options.omitTheElement;
        ReplicationModel* model = ctx.replication;
        // Copied into a local so that the callbacks below, which capture by value, hold their own
        // options and do not reach into ctx, since they may run after this method has returned.
        const ProviderOptions options = ctx.options;

        if (lsiFamily(prefix) && syncType == 7) {
            // A given target is only checked to be a volume of the system. It does not become the
            // view, which is always a new instance.
            if (!targetPath.getClassName().isNull()) volumeOnSystem(repo, ns, service, targetPath, "TargetElement");
            PiTView made;
            try {
                made = makePiTView(ctx, service, source.getPath(), poolPath, elementName);
            } catch (const std::invalid_argument& e) {
                throw Invalid{e.what()};
            }
            // The second callback reverses the construction: the model forgets the relation first,
            // then the relation and the view are deleted. Both callbacks keep their own copy of
            // the two paths.
            MethodResult result = finish(
                ctx, [=](Repository& r) { model->settle(r, ns, made.relation, 6, false, options); },
                [=](Repository& r) {
                    model->forget(ns, made.relation);
                    removePiTView(r, ns, made);
                });
            // Must come after finish(), because the job is looked up in the out parameters of its
            // result.
            affect(repo, ns, prefix, result, made.view);
            if (!omit) result.out.append(CIMParamValue("TargetElement", CIMValue(made.view), true));
            return result;
        }

        // Copy types of the relation: 4 snapshot, 5 clone or mirror, 8 the
        // Fujitsu vendor copy.
        const Uint16 copyType = syncType == 7 ? 4 : (syncType == 32768 ? 8 : 5);
        CIMObjectPath target;
        // Records whether the target was created by this call, so that the undo deletes only such
        // a volume and never one the client brought along.
        bool made = false;
        if (!targetPath.getClassName().isNull()) {
            const CIMInstance t = volumeOnSystem(repo, ns, service, targetPath, "TargetElement");
            if (sameObject(t.getPath(), source.getPath())) throw Invalid{"the target is the source"};
            if (sizeOf(t) != sizeOf(source)) throw Invalid{"the target's size is not the source's"};
            // A volume is refused whichever end of a relation it is on, so neither an existing
            // target nor an existing source can be reused as a target.
            for (const CIMInstance* r : relationsOf(repo, ns))
                if (sameObject(refProperty(*r, "SyncedElement"), t.getPath()) ||
                    sameObject(refProperty(*r, "SystemElement"), t.getPath()))
                    throw Invalid{"the target is in a relation"};
            target = inNamespace(t.getPath(), ns);
        } else {
            CIMObjectPath pool = poolPath;
            if (pool.getClassName().isNull()) pool = poolOf(repo, ns, source.getPath());
            if (pool.getClassName().isNull()) throw Invalid{"the source has no pool"};
            VolumeRequest request;
            request.pool = pool;
            request.size = sizeOf(source) > 0 ? sizeOf(source) : Uint64(1) << 30;
            request.elementName = elementName;
            // Planning can still refuse the request by throwing VolumeRefused, for which the last
            // catch clause answers 5.
            target = inNamespace(addPlannedVolume(repo, ns, planVolume(repo, ns, service, request)), ns);
            made = true;
        }
        // Has to be read before relate(), so that the undo can put back the content a target
        // supplied by the client had beforehand.
        const std::string before = model ? model->content(repo, ns, target) : std::string();
        // A copy rather than a pointer, so it stays valid while relate() changes the repository.
        // The target was found or added just above, which is why the lookup is dereferenced
        // directly.
        const CIMInstance stored = *repo.findInstance(ns, target);
        const Made relation = relate(ctx, service, source, stored, copyType, std::nullopt, {});
        // Needed because the copy type alone loses the distinction: a mirror (6) and a clone (8)
        // both reach relate() as copy type 5.
        if (CIMInstance* rel = repo.findInstance(ns, relation.relation)) {
            // The relation shows the SyncType asked for (a mirror too).
            setProperty(repo, ns, *rel, "SyncType", CIMValue(syncType));
        }
        const CIMObjectPath relationPath = relation.relation;
        const bool clone = relation.clone;
        // On undo the relation goes first. Then a volume made here is removed, while a volume
        // supplied by the client stays and gets its earlier content back.
        MethodResult result = finish(
            ctx, [=](Repository& r) { model->settle(r, ns, relationPath, 6, clone, options); },
            [=](Repository& r) {
                model->forget(ns, relationPath);
                r.deleteInstance(ns, relationPath);
                if (made) removeVolume(r, ns, target);
                else model->setContent(ns, target, before);
            });
        if (!omit) result.out.append(CIMParamValue("TargetElement", CIMValue(target), true));
        return result;
    } catch (const Invalid&) {
        return answer(5);
    } catch (const VolumeRefused&) {
        return answer(5);
    }
}

}  // namespace

// One registration on the common CIM_ReplicationService serves the vendors' services. The vendor
// is found at call time from the prefix of the addressed service's class name.
void addElementReplicaMethods(Provider& provider) {
    provider.addMethod("CIM_ReplicationService", "CreateElementReplica", createElementReplica);
}

}  // namespace smissim
