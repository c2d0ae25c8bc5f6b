// What the provider's method handlers share (internal to om_smissim): a key
// of an instance path by name, the in-parameters of a call by name with
// the refusal (CIM return value 5, invalid parameter) of unknown, repeated
// or missing ones, the change made at once or by a job (jobPolls), the
// return values and the answer made of one, and small path and value
// helpers.
#pragma once

#include <cctype>

#include <smissim/Provider.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace smissim {
namespace methodparams {

// A refusal with 5 (invalid parameter); the text says why.
struct Invalid {
    std::string why;
};

// The value text of the path's key of that name (ignoring case); "" when none.
inline std::string keyText(const Pegasus::CIMObjectPath& p, const char* key) {
    for (const auto& k : p.getKeyBindings())
        if (Pegasus::String::equalNoCase(k.getName().getString(), Pegasus::String(key))) return k.getValue().str();
    return std::string();
}

using Params = std::map<std::string, const Pegasus::CIMValue*>;

// Method return values (the SMI-S codes these methods share).
constexpr Pegasus::Uint32 kOk = 0, kNotSupported = 1, kFailed = 4, kInvalidParameter = 5, kJobStarted = 4096;

// A method's answer: its return value, no out-parameters.
inline MethodResult answer(Pegasus::Uint32 value) {
    MethodResult r;
    r.returnValue = Pegasus::CIMValue(value);
    return r;
}

// The path without host, in the namespace.
inline Pegasus::CIMObjectPath inNamespace(Pegasus::CIMObjectPath p, const Pegasus::CIMNamespaceName& ns) {
    p.setHost(Pegasus::String());
    p.setNameSpace(ns);
    return p;
}

// The vendor prefix of a path's class (up to the first '_'; "CIM" when none).
inline std::string prefixOf(const Pegasus::CIMObjectPath& path) {
    const std::string cls = path.getClassName().getString().str();
    const std::size_t at = cls.find('_');
    return at == std::string::npos ? std::string("CIM") : cls.substr(0, at);
}

// Array values.
inline Pegasus::CIMValue u16s(std::initializer_list<Pegasus::Uint16> v) {
    return Pegasus::CIMValue(Pegasus::Array<Pegasus::Uint16>(v));
}
inline Pegasus::CIMValue strs(std::initializer_list<const char*> v) {
    Pegasus::Array<Pegasus::String> a;
    for (const char* s : v) a.append(Pegasus::String(s));
    return Pegasus::CIMValue(a);
}

// An IBM SVC hardware ID made for a port lists that port, as the provider's
// own do (portWWN for a WWN, iSCSIName otherwise): a host finds its views
// through them.
inline void listIbmSvcPort(Pegasus::CIMInstance& hwid, const std::string& port, bool wwn) {
    Pegasus::Array<Pegasus::String> wwns, iscsi;
    (wwn ? wwns : iscsi).append(Pegasus::String(port));
    hwid.addProperty(Pegasus::CIMProperty(Pegasus::CIMName("portWWN"), Pegasus::CIMValue(wwns)));
    hwid.addProperty(Pegasus::CIMProperty(Pegasus::CIMName("iSCSIName"), Pegasus::CIMValue(iscsi)));
}

// The SystemName of a simulated Symmetrix array: this prefix and its id.
inline const std::string kSymmetrixPrefix = "SYMMETRIX-+-";

// The reference value of an instance's property; a null path when none.
inline Pegasus::CIMObjectPath referenceOf(const Pegasus::CIMInstance& inst, const char* name) {
    Pegasus::CIMObjectPath p;
    const Pegasus::Uint32 at = inst.findProperty(Pegasus::CIMName(name));
    if (at == Pegasus::PEG_NOT_FOUND) return p;
    const Pegasus::CIMValue& v = inst.getProperty(at).getValue();
    if (!v.isNull() && !v.isArray() && v.getType() == Pegasus::CIMTYPE_REFERENCE) v.get(p);
    return p;
}

// True when an owner name (an object's SystemName) is the system's: the
// system's Name itself; the Name of a system that its associations
// (CIM_SystemComponent, CIM_ComponentCS) make one of its components, as an
// IBM SVC I/O group "<cluster>:0" or node "<cluster>:1" is its cluster's; or the Name in another letter case when no
// other system goes by that name in any case. A name that merely begins
// with the system's ("3PAR-14001239", "3PAR-1400123-B",
// "5000-1FE1-5000-A9F0-B1") is another system's.
inline bool ofSystem(const Repository& repo, const Pegasus::CIMNamespaceName& ns, const std::string& owner,
                     const std::string& system) {
    if (system.empty() || owner.empty()) return false;
    if (owner == system) return true;
    if (!repo.findClass(ns, Pegasus::CIMName("CIM_ComputerSystem"))) return false;
    if (repo.findClass(ns, Pegasus::CIMName("CIM_SystemComponent")))
        for (const Pegasus::CIMInstance* a : repo.instancesOf(ns, Pegasus::CIMName("CIM_SystemComponent")))
            if (keyText(referenceOf(*a, "GroupComponent"), "Name") == system &&
                keyText(referenceOf(*a, "PartComponent"), "Name") == owner)
                return true;
    if (lower(owner) != lower(system)) return false;
    for (const Pegasus::CIMInstance* s : repo.instancesOf(ns, Pegasus::CIMName("CIM_ComputerSystem"))) {
        const std::string name = keyText(s->getPath(), "Name");
        if (name != system && lower(name) == lower(owner)) return false;
    }
    return true;
}

// The in-parameters by lower-case name; unknown or repeated names refuse.
inline Params parameters(const MethodContext& ctx, std::initializer_list<const char*> known) {
    std::set<std::string> allowed;
    for (const char* k : known) allowed.insert(lower(k));
    Params out;
    for (const Pegasus::CIMParamValue& p : ctx.in) {
        const std::string name = lower(p.getParameterName().str());
        if (!allowed.count(name)) throw Invalid{"unknown parameter " + p.getParameterName().str()};
        if (!out.emplace(name, &p.getValue()).second)
            throw Invalid{"parameter " + p.getParameterName().str() + " given twice"};
    }
    return out;
}

// The parameter's value, null when it was not sent.
inline const Pegasus::CIMValue* optional(const Params& params, const char* name) {
    auto it = params.find(lower(name));
    return it == params.end() ? nullptr : it->second;
}

// The parameter's value; refuses a missing or null one.
inline const Pegasus::CIMValue& required(const Params& params, const char* name) {
    const Pegasus::CIMValue* v = optional(params, name);
    if (!v || v->isNull()) throw Invalid{std::string(name) + " is missing"};
    return *v;
}

// The job a call answers with: a scripted result's (`handler` true: its
// ending and polls), else jobPolls' (done at the N-th poll), else none.
inline std::optional<JobScript> callJob(const MethodContext& ctx) {
    if (ctx.scriptedJob) return ctx.scriptedJob;
    if (ctx.options.jobPolls == 0) return std::nullopt;
    JobScript script;
    script.polls = ctx.options.jobPolls;
    return script;
}

// Starts a call's job whose work changes the provider: failed, terminated,
// killed and completed-with-error jobs (and any whose script does not act) end without the change; a job that never ends has made it
// at the call (the provider acted, its job never tells); a vanishing job
// makes it and is gone; done and noJobState make it at their ending.
inline Pegasus::CIMObjectPath startCallJob(MethodContext& ctx, const JobScript& script, JobWork work) {
    using E = JobScript::Ending;
    const E ending = script.ending;
    const bool acts = script.acts;
    if (ending == E::Never && acts) work(ctx.repository);
    return ctx.jobs->start(ctx.repository, ctx.nameSpace, script, [ending, acts, work](Repository& repo) {
        if (!acts || endsWithoutChange(ending)) return JobOutcome{};
        return work(repo);
    });
}

// Runs work now and answers 0 (no job), or answers 4096 with the call's job
// (out-parameter "Job", see startCallJob).
inline MethodResult runOrStart(MethodContext& ctx, std::function<void(Repository&)> work) {
    MethodResult result;
    const std::optional<JobScript> script = callJob(ctx);
    if (!script) {
        work(ctx.repository);
        result.returnValue = Pegasus::CIMValue(Pegasus::Uint32(0));
        return result;
    }
    Pegasus::CIMObjectPath job = startCallJob(ctx, *script, [work](Repository& repo) {
        work(repo);
        return JobOutcome{};
    });
    result.returnValue = Pegasus::CIMValue(Pegasus::Uint32(4096));
    result.out.append(Pegasus::CIMParamValue("Job", Pegasus::CIMValue(job), true));
    return result;
}

}  // namespace methodparams
}  // namespace smissim
