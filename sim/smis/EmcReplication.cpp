// Replication methods of the SAN-backed root/emc: the array's clone
// relationships, AttachReplica of the storage configuration service and
// CreateListReplica / ModifyListSynchronization of the replication service.
// They change the SAN through the copy model the simulated library's pair
// control uses (simarray::controlPairs), under the store's exclusive lock,
// and journal one line per change; every parameter is checked before
// anything changes.
#include <smissim/EmcSanModel.h>

#include "MethodParams.h"

#include <simarray/copy.h>
#include <simarray/devices.h>
#include <simarray/model.h>
#include <symapi/symapi.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

namespace smissim {

using namespace Pegasus;
using nlohmann::json;

namespace {

// Upper bound of one reference list, applied by referencesOf before any path is resolved: 4096
// elements pass, 4097 are refused as an invalid parameter.
const std::size_t kMaxElements = 4096;

// Method return values (the SMI-S codes of these methods).
using methodparams::kFailed;
using methodparams::kInvalidParameter;
using methodparams::kJobStarted;
using methodparams::kNotSupported;
using methodparams::kOk;

// SyncType values as stored on the relation instances and passed by clients. cloneRelation tells
// clone from snap sessions by them, and CreateListReplica accepts only the clone value.
const Uint16 kSyncTypeClone = 8;
const Uint16 kSyncTypeSnap = 7;
// The one CopyType that AttachReplica carries out; every other uint16 is answered with
// kNotSupported.
const Uint16 kCopyTypeUnSyncAssoc = 4;

// Operation values of ModifyListSynchronization this provider carries out,
// and the pair-control action each one is.
struct OperationRow {
    Uint16 operation;
    int action;
};
// Only ModifyListSynchronization reads this table, and an operation without a row is answered with
// kNotSupported. ModifySynchronization numbers its operations differently: 4 is an activate here,
// but a recreate followed by an activate there. The two mappings must not be merged.
const OperationRow kOperations[] = {
    {4, simarray::kActSnapActivate},   // Activate
    {8, simarray::kActSnapTerminate},  // Detach: the session ends
    {14, simarray::kActSnapRecreate},  // Resync Replica
    {15, simarray::kActSnapRestore},   // Restore from Replica
};

using methodparams::Invalid;
using methodparams::keyText;

// Returns null when the instance has no such property. A non-null result points into the
// instance's own property, so it must not be used after the instance is gone, and the value behind
// it may still be a CIM null of any type. Callers check both.
const CIMValue* propertyValue(const CIMInstance& i, const char* name) {
    const Uint32 at = i.findProperty(CIMName(name));
    return at == PEG_NOT_FOUND ? nullptr : &i.getProperty(at).getValue();
}

using methodparams::optional;
using methodparams::parameters;
using methodparams::required;

// A uint16 parameter: typed, or the decimal text of an untyped one.
Uint16 uint16Of(const CIMValue& v, const char* name) {
    // Null and array values skip both branches and end in the throw. So does any other numeric
    // type: a uint32 holding 8 is refused, while the string "8" is parsed and gives 8.
    if (!v.isNull() && !v.isArray()) {
        if (v.getType() == CIMTYPE_UINT16) {
            Uint16 x = 0;
            v.get(x);
            return x;
        }
        if (v.getType() == CIMTYPE_STRING) {
            CIMValue parsed;
            String text;
            v.get(text);
            if (CIMValue::parseElement(CIMTYPE_UINT16, text, parsed)) {
                Uint16 x = 0;
                parsed.get(x);
                return x;
            }
        }
    }
    throw Invalid{std::string(name) + " is not a uint16"};
}

// A boolean parameter: typed, or the text TRUE/FALSE of an untyped one.
void checkBoolean(const CIMValue* v, const char* name) {
    // An absent or null boolean passes, because no caller uses the value. Only the form is
    // checked, so a wrong type is refused as an invalid parameter.
    if (!v || v->isNull()) return;
    if (!v->isArray() && v->getType() == CIMTYPE_BOOLEAN) return;
    if (!v->isArray() && v->getType() == CIMTYPE_STRING) {
        String s;
        v->get(s);
        if (String::equalNoCase(s, "true") || String::equalNoCase(s, "false")) return;
    }
    throw Invalid{std::string(name) + " is not a boolean"};
}

std::vector<CIMObjectPath> referencesOf(const CIMValue& v, const char* name) {
    // The null and type tests come before the size test, so a single reference that is not in an
    // array is refused rather than treated as a list of one.
    if (v.isNull() || !v.isArray() || v.getType() != CIMTYPE_REFERENCE)
        throw Invalid{std::string(name) + " must be an array of references"};
    // An empty array is an error and not the same as a missing parameter. For TargetElements this
    // matters: leaving it out asks for new devices, while passing an empty list is refused.
    if (v.getArraySize() == 0 || v.getArraySize() > kMaxElements)
        throw Invalid{std::string(name) + " must name 1 to 4096 elements"};
    std::vector<CIMObjectPath> out;
    for (Uint32 i = 0; i < v.getArraySize(); ++i) out.push_back(v.getReference(i));
    return out;
}

CIMObjectPath referenceOf(const CIMValue& v, const char* name) {
    if (v.isNull() || v.isArray() || v.getType() != CIMTYPE_REFERENCE)
        throw Invalid{std::string(name) + " must be a reference"};
    // v is known here to be a single non-null reference, so index 0 is its only value.
    return v.getReference(0);
}

// The array of the service the method was invoked on.
std::string serviceArray(const MethodContext& ctx) {
    // The array id is whatever follows the prefix in the service's SystemName key: the prefix plus
    // "0001" gives "0001". A name without the prefix, or the prefix alone, is refused, so the id
    // returned is never empty.
    const std::string system = keyText(ctx.object, "SystemName");
    if (system.compare(0, methodparams::kSymmetrixPrefix.size(), methodparams::kSymmetrixPrefix) != 0 || system.size() == methodparams::kSymmetrixPrefix.size())
        throw Invalid{"the service names no array"};
    return system.substr(methodparams::kSymmetrixPrefix.size());
}

// The device of a volume of the service's array.
std::string volumeDevice(MethodContext& ctx, const std::string& symmId, const CIMObjectPath& path) {
    // The path is looked up in the repository first, and the keys are then read from the path of
    // the instance found, not from the caller's path. The class test admits subclasses of
    // CIM_StorageVolume and refuses other instances that happen to exist.
    const CIMInstance* v = ctx.repository.findInstance(ctx.nameSpace, path);
    if (!v || !ctx.repository.isA(ctx.nameSpace, v->getClassName(), CIMName("CIM_StorageVolume")))
        throw Invalid{"no volume " + path.toString().str()};
    // A request works on one array only. A volume whose SystemName differs from the prefix plus
    // symmId is refused even if it exists, since a plan carries a single symmId for all its
    // devices.
    if (keyText(v->getPath(), "SystemName") != methodparams::kSymmetrixPrefix + symmId)
        throw Invalid{"volume " + path.toString().str() + " is not on the service's array"};
    return keyText(v->getPath(), "DeviceID");
}

// A clone relation of the service's array (with snapToo also a snap
// relation, SyncType 7): its source and target devices.
std::pair<std::string, std::string> cloneRelation(MethodContext& ctx, const std::string& symmId,
                                                  const CIMObjectPath& path, bool snapToo = false,
                                                  bool* snap = nullptr) {
    // Resolves the relation to the pair of devices that a plan needs. Both ends pass through
    // volumeDevice, so a relation with an end that is missing or on another array is refused as
    // well.
    const CIMInstance* r = ctx.repository.findInstance(ctx.nameSpace, path);
    if (!r || !ctx.repository.isA(ctx.nameSpace, r->getClassName(), CIMName("CIM_StorageSynchronized")))
        throw Invalid{"no relation " + path.toString().str()};
    const CIMValue* syncType = propertyValue(*r, "SyncType");
    // Stays 0 when SyncType is missing, null, an array or not a uint16. Since 0 is neither 7 nor
    // 8, such a relation fails the next test without a branch of its own.
    Uint16 type = 0;
    if (syncType && !syncType->isNull() && syncType->getType() == CIMTYPE_UINT16 && !syncType->isArray())
        syncType->get(type);
    // Snap relations pass only if the caller set snapToo. ModifySynchronization does so and learns
    // the kind through snap; ModifyListSynchronization does not, so a relation of SyncType 7 in
    // its list refuses the whole call.
    if (type != kSyncTypeClone && !(snapToo && type == kSyncTypeSnap))
        throw Invalid{"relation " + path.toString().str() + " is no clone"};
    // Written only once the type is accepted; when the function throws before this, the caller's
    // variable keeps its old value.
    if (snap) *snap = type == kSyncTypeSnap;
    const CIMValue* source = propertyValue(*r, "SystemElement");
    const CIMValue* target = propertyValue(*r, "SyncedElement");
    if (!source || !target) throw Invalid{"relation " + path.toString().str() + " has no ends"};
    return {volumeDevice(ctx, symmId, referenceOf(*source, "SystemElement")),
            volumeDevice(ctx, symmId, referenceOf(*target, "SyncedElement"))};
}

using methodparams::answer;

}  // namespace

// One checked change of the copy sessions: new target devices first, then
// each action on every pair, all on a copy of the arrays that replaces them
// only when every step was accepted.
struct EmcSanModel::CopyPlan {
    // Name of the CIM method, used only as the "fn" entry of the journal line.
    std::string method;
    std::string symmId;
    // Parallel lists: targets[i] is the partner of sources[i]. Whoever fills a plan must keep the
    // two equal in length and order.
    std::vector<std::string> sources, targets;
    // Empty when the targets already exist. Otherwise each name here is also in targets, because
    // the device has to be created before a pair can use it.
    std::vector<std::pair<std::string, std::uint32_t>> newDevices;  // name, cylinders
    std::string newDeviceLabel;          // the ElementName a new target was given
    // Run in this order over the full lists. Creating and then activating a session takes two
    // entries, and the second works on the state the first has left.
    std::vector<int> actions;
    std::uint64_t flags = 0;            // pair-control flags (kFlagSnap: snap sessions)
    std::uint32_t newDeviceConfig = 1;  // 1 standard, 21 virtual devices
};

// Carries out a plan in one store update and reports the result twice: rc is the method's return
// value for a direct call, while the JobOutcome serves the job path. A refusal by the copy model
// always becomes kFailed, with the detailed code only in the message and the journal.
JobOutcome EmcSanModel::applyCopyPlan(const CopyPlan& plan, Uint32& rc) {
    int code = 0;
    store_.update([&](simarray::State& s, std::vector<json>& journal) {
        // Set again inside the lambda so that each run of it starts without a code left by an
        // earlier one.
        code = 0;
        json refused, outcomes = json::array();
        // All steps work on this copy. If the second action is refused after the first succeeded,
        // the copy is dropped and s.arrays still holds neither the new devices nor the new
        // sessions.
        simarray::State work = s;
        simarray::Array* a = work.findArray(plan.symmId);
        // a is null in this case. The code set here stops both loops below before a is
        // dereferenced, so the check of code must stay at the head of each loop.
        if (!a) code = SYMAPI_C_SYMMETRIX_NOT_FOUND;
        for (const auto& d : plan.newDevices) {
            if (code) break;
            // The new device takes the cylinder count recorded in the plan, while configuration
            // and label are shared by all new devices of the plan.
            if (!simarray::createDevice(*a, d.first, d.second, plan.newDeviceConfig, plan.newDeviceLabel)) {
                code = SYMAPI_C_INVALID_STATE;
                refused = {{"device", d.first}, {"code", code}};
            }
        }
        for (int action : plan.actions) {
            if (code) break;
            simarray::PairControlRequest req;
            req.symmId = plan.symmId;
            req.sources = plan.sources;
            req.targets = plan.targets;
            req.action = action;
            req.flags = plan.flags;
            // One request covers all pairs, so an action is accepted or refused for the whole
            // list. On a refusal the remaining actions are skipped and r.refused goes into the
            // journal.
            simarray::PairControlResult r = simarray::controlPairs(work, req);
            code = r.rc;
            if (code) {
                refused = r.refused;
                break;
            }
            for (const auto& p : r.pairs)
                outcomes.push_back({{"action", action}, {"source", p.source}, {"target", p.target},
                                    {"kind", p.kind}, {"before", p.before}, {"after", p.after}});
        }
        // Only the arrays are taken over from the copy. The journal sequence is therefore advanced
        // on s itself below; advancing it on work would lose the step.
        if (!code) s.arrays = std::move(work.arrays);
        json created = json::array();
        for (const auto& d : plan.newDevices) created.push_back(d.first);
        // Written for refused plans too, so the sequence number grows by one per plan run,
        // whatever the result. On success "result" lists the pairs with their state before and
        // after; on failure it holds only the refusal, and outcomes of earlier actions are left
        // out because they were not kept.
        json line = {{"seq", ++s.control.journalSeq},
                     {"pid", static_cast<int>(::getpid())},
                     {"fn", plan.method},
                     {"handle", 0},
                     {"via", "smis-sim"},
                     {"args", {{"symid", plan.symmId}, {"sources", plan.sources}, {"targets", plan.targets},
                               {"actions", plan.actions}, {"newDevices", created}}},
                     {"rc", code}};
        if (code) line["result"] = {{"refused", refused}};
        else line["result"] = {{"pairs", outcomes}};
        journal.push_back(std::move(line));
    });
    if (!code) {
        rc = kOk;
        return JobOutcome{};
    }
    rc = kFailed;
    return JobOutcome{true, static_cast<std::uint16_t>(kFailed),
                      "The copy operation was refused (code " + std::to_string(code) + ")"};
}

// Runs a fully checked plan, either at once or as a job, depending on whether callJob yields a
// script for this call. plan and out are taken by value because the job needs its own copy.
MethodResult EmcSanModel::runCopyPlan(MethodContext& ctx, CopyPlan plan, Array<CIMParamValue> out) {
    const std::optional<JobScript> script = methodparams::callJob(ctx);
    MethodResult result;
    result.out = std::move(out);
    if (!script) {
        Uint32 rc = kOk;
        applyCopyPlan(plan, rc);
        result.returnValue = CIMValue(rc);
        // The output parameters were prepared before the plan ran and may name devices that were
        // then not created, so a refused call returns none of them.
        if (rc != kOk) result.out = Array<CIMParamValue>();
        return result;
    }
    // The job holds only a weak reference, so a pending job does not keep the model alive. If the
    // model is gone when the job runs, the job fails instead of touching the store.
    std::weak_ptr<EmcSanModel> weak = weak_from_this();
    CIMObjectPath job = methodparams::startCallJob(ctx, *script, [weak, plan](Repository&) {
        auto self = weak.lock();
        if (!self) return JobOutcome{true, static_cast<std::uint16_t>(kFailed), "the simulated SAN is detached"};
        // applyCopyPlan requires this argument, but the method has already returned kJobStarted by
        // then; the job's result travels in the JobOutcome alone.
        Uint32 rc = kOk;
        return self->applyCopyPlan(plan, rc);
    });
    result.returnValue = CIMValue(kJobStarted);
    // Job is added to the outputs already prepared. For a call that makes new targets, the caller
    // thus receives their paths before the job has created the devices.
    result.out.append(CIMParamValue("Job", CIMValue(job), true));
    return result;
}

// Common entry of all the registered methods. Each case checks its parameters by helpers that
// throw Invalid, builds a CopyPlan and hands it to runCopyPlan; only the relationship query builds
// no plan. Keep every check ahead of runCopyPlan, since changes begin there.
MethodResult EmcSanModel::replication(MethodContext& ctx, ReplicaMethod method) {
    if (!String::equalNoCase(ctx.nameSpace.getString(), String(kNamespace))) return answer(kInvalidParameter);
    try {
        const std::string symmId = serviceArray(ctx);
        switch (method) {
        case ReplicaMethod::RelationshipInstances: {
            const auto params = parameters(ctx, {"Type", "SyncType"});
            // Type must be a uint16, but its value does not filter the result; only SyncType and
            // the array do.
            uint16Of(required(params, "Type"), "Type");
            const Uint16 syncType = uint16Of(required(params, "SyncType"), "SyncType");
            Array<CIMObjectPath> relations;
            for (const CIMInstance* r : ctx.repository.instancesOf(ctx.nameSpace, CIMName("CIM_StorageSynchronized"))) {
                const CIMValue* type = propertyValue(*r, "SyncType");
                const CIMValue* source = propertyValue(*r, "SystemElement");
                // Relations with an unusable SyncType or source are passed over, not reported as
                // errors, so one odd instance does not fail the whole query.
                if (!type || type->isNull() || type->isArray() || type->getType() != CIMTYPE_UINT16) continue;
                if (!source || source->isNull() || source->isArray() || source->getType() != CIMTYPE_REFERENCE)
                    continue;
                Uint16 t = 0;
                type->get(t);
                // A relation belongs to the array of its source volume. With no match the output
                // is an empty array of references.
                if (t == syncType && keyText(source->getReference(0), "SystemName") == methodparams::kSymmetrixPrefix + symmId)
                    relations.append(r->getPath());
            }
            MethodResult result;
            result.out.append(CIMParamValue("Synchronizations", CIMValue(relations), true));
            return result;
        }
        case ReplicaMethod::AttachReplica: {
            const auto params = parameters(ctx, {"SourceElement", "TargetElement", "CopyType"});
            CopyPlan plan;
            plan.method = "AttachReplica";
            plan.symmId = symmId;
            plan.sources = {volumeDevice(ctx, symmId, referenceOf(required(params, "SourceElement"), "SourceElement"))};
            plan.targets = {volumeDevice(ctx, symmId, referenceOf(required(params, "TargetElement"), "TargetElement"))};
            const Uint16 copyType = uint16Of(required(params, "CopyType"), "CopyType");
            // Tested after both volumes were resolved, so a bad volume gives kInvalidParameter
            // even when the CopyType is not supported either.
            if (copyType != kCopyTypeUnSyncAssoc) return answer(kNotSupported);
            // The session is only created. Activating it takes a separate call, such as
            // ModifyListSynchronization with operation 4.
            plan.actions = {simarray::kActSnapCreate};
            return runCopyPlan(ctx, plan, {});
        }
        case ReplicaMethod::CreateListReplica: {
            const auto params = parameters(ctx, {"SourceElements", "TargetElements", "EMCSynchronousAction", "SyncType"});
            CopyPlan plan;
            plan.method = "CreateListReplica";
            plan.symmId = symmId;
            for (const CIMObjectPath& p : referencesOf(required(params, "SourceElements"), "SourceElements"))
                plan.sources.push_back(volumeDevice(ctx, symmId, p));
            const CIMValue* targets = optional(params, "TargetElements");
            if (targets && !targets->isNull()) {
                for (const CIMObjectPath& p : referencesOf(*targets, "TargetElements"))
                    plan.targets.push_back(volumeDevice(ctx, symmId, p));
                // Targets are matched to sources by position, so three sources need exactly three
                // targets.
                if (plan.targets.size() != plan.sources.size())
                    throw Invalid{"TargetElements and SourceElements differ in length"};
            }
            checkBoolean(optional(params, "EMCSynchronousAction"), "EMCSynchronousAction");
            if (uint16Of(required(params, "SyncType"), "SyncType") != kSyncTypeClone) return answer(kNotSupported);

            Array<CIMParamValue> out;
            // Still empty only if TargetElements was absent or null, since referencesOf refuses an
            // empty list.
            if (plan.targets.empty()) {
                // A new target of the source's size for every source.
                Array<CIMObjectPath> created;
                // A read-only look at the store that picks names and sizes; the devices themselves
                // are created later by applyCopyPlan. An Invalid thrown inside the lambda reaches
                // the catch at the end of this method.
                store_.view([&](const simarray::State& state, std::uint64_t) {
                    const simarray::Array* a = state.findArray(symmId);
                    if (!a) throw Invalid{"the service's array is gone"};
                    plan.targets = simarray::nextDeviceNames(*a, plan.sources.size());
                    // The test for empty targets keeps the loop from indexing a list without
                    // names. In that case nothing is planned and the call is answered with kFailed
                    // below.
                    for (std::size_t i = 0; i < plan.sources.size() && !plan.targets.empty(); ++i) {
                        const simarray::Device* src = simarray::findDevice(*a, plan.sources[i]);
                        if (!src) throw Invalid{"volume " + plan.sources[i] + " is gone"};
                        // Name, size and path are recorded in the same pass, so that targets,
                        // newDevices and the returned references all keep the order of the
                        // sources.
                        plan.newDevices.emplace_back(plan.targets[i], src->cylinders);
                        created.append(volumePath(symmId, plan.targets[i]));
                    }
                });
                if (plan.targets.empty()) return answer(kFailed);
                out.append(CIMParamValue("TargetElements", CIMValue(created), true));
            }
            plan.actions = {simarray::kActSnapCreate, simarray::kActSnapActivate};
            return runCopyPlan(ctx, plan, out);
        }
        case ReplicaMethod::CreateReplica: {
            // 5: a clone session onto a new standard device (as
            // CreateListReplica); 4: a snap session onto a new virtual device.
            const auto params =
                parameters(ctx, {"ElementName", "CopyType", "SourceElement", "TargetSettingGoal", "TargetPool"});
            const CIMValue* name = optional(params, "ElementName");
            if (name && !name->isNull() && (name->isArray() || name->getType() != CIMTYPE_STRING))
                throw Invalid{"ElementName is not a string"};
            std::string label;
            if (name && !name->isNull()) {
                String text;
                name->get(text);
                label = text.str();
                // A label of exactly kMaxDeviceLabel bytes still passes. An absent, null or empty
                // name leaves the label empty.
                if (label.size() > simarray::kMaxDeviceLabel) throw Invalid{"ElementName is too long"};
            }
            // These two are checked for being references when given, but do not influence the
            // plan.
            for (const char* ref : {"TargetSettingGoal", "TargetPool"}) {
                const CIMValue* v = optional(params, ref);
                if (v && !v->isNull()) referenceOf(*v, ref);
            }
            CopyPlan plan;
            plan.method = "CreateReplica";
            plan.symmId = symmId;
            plan.sources = {volumeDevice(ctx, symmId, referenceOf(required(params, "SourceElement"), "SourceElement"))};
            plan.newDeviceLabel = label;
            const Uint16 copyType = uint16Of(required(params, "CopyType"), "CopyType");
            // Two stages: 1 or 6 lies outside the range and is invalid, 2 and 3 are within it but
            // not supported, and 4 and 5 go on.
            if (copyType < 2 || copyType > 5) return answer(kInvalidParameter);
            if (copyType != 4 && copyType != 5) return answer(kNotSupported);
            if (copyType == 4) {
                // Flag and device configuration belong together: the flag makes both actions work
                // on snap sessions, and 21 makes the new target a virtual device. CopyType 5 keeps
                // the defaults, 0 and 1.
                plan.flags = simarray::kFlagSnap;
                plan.newDeviceConfig = 21;
            }
            CIMObjectPath created;
            store_.view([&](const simarray::State& state, std::uint64_t) {
                const simarray::Array* a = state.findArray(symmId);
                if (!a) throw Invalid{"the service's array is gone"};
                plan.targets = simarray::nextDeviceNames(*a, 1);
                const simarray::Device* src = simarray::findDevice(*a, plan.sources[0]);
                if (!src) throw Invalid{"volume " + plan.sources[0] + " is gone"};
                // Leaves targets empty for the check after the view. The source is looked up
                // first, so a vanished source gives kInvalidParameter even when there are no names
                // left.
                if (plan.targets.empty()) return;
                plan.newDevices.emplace_back(plan.targets[0], src->cylinders);
                created = volumePath(symmId, plan.targets[0]);
            });
            if (plan.targets.empty()) return answer(kFailed);
            plan.actions = {simarray::kActSnapCreate, simarray::kActSnapActivate};
            Array<CIMParamValue> out;
            out.append(CIMParamValue("TargetElement", CIMValue(created), true));
            return runCopyPlan(ctx, plan, out);
        }
        case ReplicaMethod::AttachOrModifyReplica: {
            // 4 and 5: a clone session, as AttachReplica.
            const auto params = parameters(ctx, {"SourceElement", "TargetElement", "CopyType"});
            CopyPlan plan;
            plan.method = "AttachOrModifyReplica";
            plan.symmId = symmId;
            plan.sources = {volumeDevice(ctx, symmId, referenceOf(required(params, "SourceElement"), "SourceElement"))};
            plan.targets = {volumeDevice(ctx, symmId, referenceOf(required(params, "TargetElement"), "TargetElement"))};
            const Uint16 copyType = uint16Of(required(params, "CopyType"), "CopyType");
            // The lists hold one resolved device each, so this also catches two differently
            // written paths that lead to the same volume.
            if (copyType < 2 || copyType > 5 || plan.sources == plan.targets) return answer(kInvalidParameter);
            if (copyType != 4 && copyType != 5) return answer(kNotSupported);
            plan.actions = {simarray::kActSnapCreate};
            return runCopyPlan(ctx, plan, {});
        }
        case ReplicaMethod::ModifySynchronization: {
            // 2 terminates the session, 4 recreates it, 5 restores from it.
            const auto params = parameters(ctx, {"Operation", "Synchronization", "Force", "Restore"});
            // Force and Restore are checked for form only; the action follows from Operation
            // alone.
            checkBoolean(optional(params, "Force"), "Force");
            checkBoolean(optional(params, "Restore"), "Restore");
            bool snap = false;
            const auto ends =
                cloneRelation(ctx, symmId, referenceOf(required(params, "Synchronization"), "Synchronization"), true, &snap);
            const Uint16 operation = uint16Of(required(params, "Operation"), "Operation");
            CopyPlan plan;
            plan.method = "ModifySynchronization";
            plan.symmId = symmId;
            plan.sources = {ends.first};
            plan.targets = {ends.second};
            // The kind comes from the relation, not from the caller, so the same three operations
            // serve both clone and snap sessions.
            if (snap) plan.flags = simarray::kFlagSnap;
            if (operation == 2) plan.actions = {simarray::kActSnapTerminate};
            else if (operation == 4) plan.actions = {simarray::kActSnapRecreate, simarray::kActSnapActivate};
            else if (operation == 5) plan.actions = {simarray::kActSnapRestore};
            else return answer(kInvalidParameter);
            return runCopyPlan(ctx, plan, {});
        }
        case ReplicaMethod::ModifyListSynchronization: {
            // Force and WaitForCopyState are taken (a null WaitForCopyState
            // too) and change nothing.
            const auto params = parameters(ctx, {"Synchronization", "EMCSynchronousAction", "Operation", "Force",
                                                 "WaitForCopyState"});
            checkBoolean(optional(params, "Force"), "Force");
            // A value that is neither absent nor null must still be a uint16, or the call is
            // refused.
            if (const CIMValue* wait = optional(params, "WaitForCopyState"))
                if (!wait->isNull()) uint16Of(*wait, "WaitForCopyState");
            CopyPlan plan;
            plan.method = "ModifyListSynchronization";
            plan.symmId = symmId;
            std::set<std::string> seen;
            for (const CIMObjectPath& p : referencesOf(required(params, "Synchronization"), "Synchronization")) {
                const auto ends = cloneRelation(ctx, symmId, p);
                // The key is built from the devices, for example "00A1/00B2", so two different
                // paths for the same pair count as a repeat. A repeat would put the pair into the
                // request twice.
                if (!seen.insert(ends.first + "/" + ends.second).second)
                    throw Invalid{"relation " + p.toString().str() + " is named twice"};
                plan.sources.push_back(ends.first);
                plan.targets.push_back(ends.second);
            }
            checkBoolean(optional(params, "EMCSynchronousAction"), "EMCSynchronousAction");
            const Uint16 operation = uint16Of(required(params, "Operation"), "Operation");
            const auto row = std::find_if(std::begin(kOperations), std::end(kOperations),
                                          [&](const OperationRow& r) { return r.operation == operation; });
            if (row == std::end(kOperations)) return answer(kNotSupported);
            // One action for the whole list: applyCopyPlan applies it to all pairs or to none.
            plan.actions = {row->action};
            return runCopyPlan(ctx, plan, {});
        }
        }
    } catch (const Invalid&) {
        // Every failed check ends here, before any change to the store. The text in Invalid is not
        // passed on; the client sees only the return code.
        return answer(kInvalidParameter);
    }
    // Reached only if method matches none of the cases above.
    return answer(kInvalidParameter);
}

void EmcSanModel::addReplicationMethods(Provider& provider, const std::shared_ptr<EmcSanModel>& model) {
    // Ties a CIM class and method name to the case of replication that serves it. A new
    // ReplicaMethod needs both a case there and a row here.
    struct Registration {
        const char* cls;
        const char* method;
        ReplicaMethod which;
    };
    const Registration registrations[] = {
        {"Symm_ReplicationService", "GetReplicationRelationshipInstances", ReplicaMethod::RelationshipInstances},
        {"Symm_ReplicationService", "CreateListReplica", ReplicaMethod::CreateListReplica},
        {"Symm_ReplicationService", "ModifyListSynchronization", ReplicaMethod::ModifyListSynchronization},
        {"Symm_StorageConfigurationService", "AttachReplica", ReplicaMethod::AttachReplica},
        {"Symm_StorageConfigurationService", "CreateReplica", ReplicaMethod::CreateReplica},
        {"Symm_StorageConfigurationService", "AttachOrModifyReplica", ReplicaMethod::AttachOrModifyReplica},
        {"Symm_StorageConfigurationService", "ModifySynchronization", ReplicaMethod::ModifySynchronization},
    };
    // The provider's handlers hold the model weakly, so registering them does not extend its life.
    std::weak_ptr<EmcSanModel> weak = model;
    for (const Registration& r : registrations) {
        // Copied out of the row because the handler runs after this function has returned, when
        // the local table no longer exists.
        const ReplicaMethod which = r.which;
        provider.addMethod(r.cls, r.method, [weak, which](MethodContext& ctx) {
            auto m = weak.lock();
            // Without a model no method can run, so the client gets a CIM error here instead of a
            // method return value.
            if (!m) throw CIMException(CIM_ERR_FAILED, "the simulated SAN is detached");
            return m->replication(ctx, which);
        });
    }
}

}  // namespace smissim
