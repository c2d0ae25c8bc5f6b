// ModifyReplicaSynchronization and ModifyListSynchronization of every
// replication service (CIM_ReplicationService), on the replica model: the
// operations of ModifySynchronization (2 detach, 4 resync, 5 restore, 8 and
// 32769 stop), on any relation of the namespace, point-in-time views
// included.
//
// ModifyReplicaSynchronization (Operation uint16, Synchronization REF,
//   Force boolean, WaitForCopyState uint16, ReplicationSettingData REF):
//   one relation; a consistency-group view's relation
//   (<P>_CGPiTViewSynchronized) applies the operation to the relation of
//   every view of the group.
// ModifyListSynchronization (Operation uint16, Synchronization REF[],
//   Force boolean, WaitForCopyState uint16): every relation, each at most
//   once, all checked before any changes; the changes come at the call (a
//   job, when one is started, only reports them).
// Refused with 5, nothing changed: a missing, mistyped, unknown or repeated
// parameter, an unknown relation or operation, an empty list.
#include <smissim/Replication.h>

#include "ReplicationDetail.h"

#include <set>

namespace smissim {

using namespace Pegasus;
using namespace replicadetail;
using methodparams::Invalid;
using methodparams::parameters;

namespace {

const std::size_t kMaxRelations = 4096;

bool knownOperation(Uint16 operation) {
    return operation == 2 || operation == 4 || operation == 5 || operation == 8 || operation == 32769;
}

Uint16 operationOf(const methodparams::Params& params) {
    const CIMValue* v = typed(params, "Operation", CIMTYPE_UINT16, false);
    if (v == nullptr) throw Invalid{"Operation is missing"};
    Uint16 operation = 0;
    v->get(operation);
    if (!knownOperation(operation)) throw Invalid{"Operation not supported"};
    return operation;
}

const CIMInstance& relationNamed(const Repository& repo, const CIMNamespaceName& ns, const CIMObjectPath& path) {
    const CIMInstance* rel = instanceOf(repo, ns, path, "CIM_Synchronized");
    if (rel == nullptr) throw Invalid{"Synchronization names no relation"};
    return *rel;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The relations an operation on the relation changes: itself, or for a
// consistency group's view the relations of its views.
std::vector<CIMObjectPath> targetsOf(const Repository& repo, const CIMNamespaceName& ns, const CIMInstance& rel) {
    const std::string cls = rel.getClassName().getString().str();
    if (!endsWith(cls, "_CGPiTViewSynchronized")) return {inNamespace(rel.getPath(), ns)};
    const CIMObjectPath group = refProperty(rel, "SyncedElement");
    std::vector<CIMObjectPath> out;
    if (!repo.findClass(ns, CIMName("CIM_MemberOfCollection"))) return out;
    for (const CIMInstance* m : repo.instancesOf(ns, CIMName("CIM_MemberOfCollection"))) {
        if (!sameObject(refProperty(*m, "Collection"), group)) continue;
        const CIMObjectPath view = refProperty(*m, "Member");
        for (const CIMInstance* r : relationsOf(repo, ns))
            if (sameObject(refProperty(*r, "SyncedElement"), view)) out.push_back(inNamespace(r->getPath(), ns));
    }
    return out;
}

// Applies the operation to each relation at once; the first refusal is the
// answer (the relations were checked first, so only the model refuses).
MethodResult applyAll(MethodContext& ctx, Uint16 operation, const std::vector<CIMObjectPath>& relations) {
    MethodContext now = ctx;
    now.options.jobPolls = 0;
    now.scriptedJob.reset();
    for (const CIMObjectPath& r : relations) {
        const std::optional<MethodResult> one = modifyReplicaSynchronization(now, operation, r);
        if (!one) throw CIMException(CIM_ERR_FAILED, "no replica model");
        Uint32 value = 0;
        one->returnValue.get(value);
        if (value != 0) return *one;
    }
    return finish(ctx, [](Repository&) {}, [](Repository&) {});
}

MethodResult modifyReplica(MethodContext& ctx) {
    try {
        const auto params =
            parameters(ctx, {"Operation", "Synchronization", "Force", "WaitForCopyState", "ReplicationSettingData"});
        const Uint16 operation = operationOf(params);
        typed(params, "Force", CIMTYPE_BOOLEAN, false);
        typed(params, "WaitForCopyState", CIMTYPE_UINT16, false);
        typed(params, "ReplicationSettingData", CIMTYPE_REFERENCE, false);
        const CIMObjectPath path = refOf(params, "Synchronization");
        if (path.getClassName().isNull()) throw Invalid{"Synchronization is missing"};
        const CIMInstance& rel = relationNamed(ctx.repository, ctx.nameSpace, path);
        const std::vector<CIMObjectPath> relations = targetsOf(ctx.repository, ctx.nameSpace, rel);
        if (relations.size() == 1 && sameObject(relations[0], rel.getPath())) {
            const std::optional<MethodResult> one = modifyReplicaSynchronization(ctx, operation, relations[0]);
            if (!one) throw CIMException(CIM_ERR_FAILED, "no replica model");
            return *one;
        }
        return applyAll(ctx, operation, relations);
    } catch (const Invalid&) {
        return answer(5);
    }
}

MethodResult modifyList(MethodContext& ctx) {
    try {
        const auto params = parameters(ctx, {"Operation", "Synchronization", "Force", "WaitForCopyState"});
        const Uint16 operation = operationOf(params);
        typed(params, "Force", CIMTYPE_BOOLEAN, false);
        typed(params, "WaitForCopyState", CIMTYPE_UINT16, false);
        const CIMValue* list = typed(params, "Synchronization", CIMTYPE_REFERENCE, true);
        if (list == nullptr) throw Invalid{"Synchronization is missing"};
        Array<CIMObjectPath> paths;
        list->get(paths);
        if (paths.size() == 0 || paths.size() > kMaxRelations) throw Invalid{"Synchronization holds 1 to 4096 relations"};
        std::vector<CIMObjectPath> relations;
        std::set<std::string> seen;
        for (Uint32 i = 0; i < paths.size(); ++i) {
            const CIMInstance& rel = relationNamed(ctx.repository, ctx.nameSpace, paths[i]);
            if (!seen.insert(normalPath(rel.getPath())).second) throw Invalid{"a relation is named twice"};
            relations.push_back(inNamespace(rel.getPath(), ctx.nameSpace));
        }
        return applyAll(ctx, operation, relations);
    } catch (const Invalid&) {
        return answer(5);
    }
}

}  // namespace

void addReplicaSyncMethods(Provider& provider) {
    provider.addMethod("CIM_ReplicationService", "ModifyReplicaSynchronization", modifyReplica);
    provider.addMethod("CIM_ReplicationService", "ModifyListSynchronization", modifyList);
}

}  // namespace smissim
