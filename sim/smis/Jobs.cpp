/*
 * Turns JSON into job scripts and scripted method results, rejecting unknown fields and bad values
 * with std::invalid_argument, and turns both back into JSON. It also runs the simulated jobs:
 * start() stores a job instance in the repository and records the job under keyOf(), and observe()
 * counts one poll per call and moves the progress on. When the scripted number of polls is
 * reached, end() runs the job's deferred work and writes the final state into the instance. jobs_
 * holds the jobs by key, while order_ keeps their keys in starting order, so that the oldest ended
 * ones can be dropped first.
 */
#include <smissim/Jobs.h>

#include "MethodParams.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace smissim {

using namespace Pegasus;
using nlohmann::json;

namespace {

// One row per ending, read in both directions: endingName() goes from value to name,
// jobScriptFromJson() from name to value. An ending without a row would print as "?" and be
// refused as input.
struct EndingName {
    JobScript::Ending ending;
    const char* name;
};
const EndingName kEndings[] = {
    {JobScript::Ending::Done, "done"},           {JobScript::Ending::Failed, "failed"},
    {JobScript::Ending::Terminated, "terminated"}, {JobScript::Ending::Killed, "killed"},
    {JobScript::Ending::Never, "never"},         {JobScript::Ending::Vanish, "vanish"},
    {JobScript::Ending::NoJobState, "noJobState"}, {JobScript::Ending::CompletedError, "completedError"},
};

// In bytes; scalar() applies it to the text made from a value as well.
const std::size_t kMaxText = 4096;
const std::size_t kMaxOut = 64;

// An absent field and an empty string both give "", which callers treat as not given. A JSON null
// is not a string and throws.
std::string textField(const json& o, const char* name) {
    if (!o.contains(name)) return {};
    if (!o.at(name).is_string()) throw std::invalid_argument(std::string(name) + " must be a string");
    std::string s = o.at(name).get<std::string>();
    if (s.size() > kMaxText) throw std::invalid_argument(std::string(name) + " is too long");
    return s;
}

// The default is returned without a range check. A number such as 3.0 is refused, because the JSON
// library stores it as floating point. An unsigned number too big for long long turns negative in
// the conversion, and the lower bounds of 0 or 1 used here then refuse it.
long long scriptInteger(const json& o, const char* name, long long dflt, long long lo, long long hi) {
    if (!o.contains(name)) return dflt;
    const json& v = o.at(name);
    if (!v.is_number_integer()) throw std::invalid_argument(std::string(name) + " must be an integer");
    long long n = v.get<long long>();
    if (n < lo || n > hi) throw std::invalid_argument(std::string(name) + " is out of range");
    return n;
}

// A scalar value of a named CIM type from a JSON number, string or boolean.
CIMValue scalar(const std::string& typeName, const json& v, const char* what) {
    // References, objects and instances have no plain text form that is handled here;
    // scriptedResultFromJson() builds reference values itself.
    CIMType t;
    if (!cimTypeFromString(String(typeName), t) || t == CIMTYPE_REFERENCE || t == CIMTYPE_OBJECT ||
        t == CIMTYPE_INSTANCE)
        throw std::invalid_argument(std::string(what) + ": unsupported type \"" + typeName + "\"");
    // Everything goes through text, so that CIMValue::parseElement does the checking for the named
    // type: 7 and "7" both work for a uint32. A null returns early as a null value that still
    // carries the type.
    std::string text;
    if (v.is_string()) text = v.get<std::string>();
    else if (v.is_boolean()) text = v.get<bool>() ? "TRUE" : "FALSE";
    else if (v.is_number()) text = v.dump();
    else if (v.is_null()) return CIMValue(t, false);
    else throw std::invalid_argument(std::string(what) + ": a value is expected");
    if (text.size() > kMaxText) throw std::invalid_argument(std::string(what) + " is too long");
    CIMValue out;
    if (!CIMValue::parseElement(t, String(text), out))
        throw std::invalid_argument(std::string(what) + ": \"" + text + "\" is not a " + typeName);
    return out;
}

// The value is written as text whatever its type, so a uint32 4096 gives type "uint32" and value
// "4096"; scalar() accepts that form again.
json valueJson(const CIMValue& v) {
    json j = {{"type", std::string(cimTypeToString(v.getType()))}};
    if (v.isNull()) j["value"] = nullptr;
    else j["value"] = v.toString().str();
    return j;
}

// Adds the property when the instance lacks it. A caller that wants a property to stay absent must
// therefore not call this, as end() does with JobState.
void setProperty(CIMInstance& inst, const char* name, const CIMValue& value) {
    Uint32 at = inst.findProperty(CIMName(name));
    if (at == PEG_NOT_FOUND) inst.addProperty(CIMProperty(CIMName(name), value));
    else inst.getProperty(at).setValue(value);
}

// Fixes the CIM type to uint16; a bare integer literal passed to CIMValue would not select it.
CIMValue u16(Uint16 v) { return CIMValue(v); }
using methodparams::strs;
using methodparams::u16s;

}  // namespace

const char* endingName(JobScript::Ending e) {
    for (const auto& n : kEndings)
        if (n.ending == e) return n.name;
    return "?";
}

JobScript jobScriptFromJson(const json& j) {
    if (!j.is_object()) throw std::invalid_argument("a job script must be a JSON object");
    // A misspelt field is an error instead of being silently ignored, so a new field has to be
    // added to this list too.
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "ending" && it.key() != "polls" && it.key() != "errorCode" &&
            it.key() != "errorDescription" && it.key() != "acts" && it.key() != "state")
            throw std::invalid_argument("unknown job field: " + it.key());
    JobScript s;
    std::string ending = textField(j, "ending");
    // Without an ending the script keeps the default of JobScript.
    if (!ending.empty()) {
        bool found = false;
        // Case is ignored: "nojobstate" finds noJobState.
        for (const auto& n : kEndings)
            if (lower(ending) == lower(n.name)) {
                s.ending = n.ending;
                found = true;
            }
        if (!found) throw std::invalid_argument("unknown job ending: " + ending);
    }
    // 0 ends the job inside start(). The upper bound also keeps the percentage product in
    // observe() below 100,000,000, well within 32 bits.
    s.polls = static_cast<std::uint32_t>(scriptInteger(j, "polls", 0, 0, 1000000));
    // The default error code depends on the ending, so the ending has to be parsed first: 4 for
    // the two failing endings, 0 for the others.
    const bool failing = s.ending == JobScript::Ending::Failed || s.ending == JobScript::Ending::CompletedError;
    s.errorCode = static_cast<std::uint16_t>(scriptInteger(j, "errorCode", failing ? 4 : 0,
                                                      0, std::numeric_limits<Uint16>::max()));
    s.errorDescription = textField(j, "errorDescription");
    // The JobState shown while the job runs. The default of 4 is repeated in toJson() and
    // resultMark(), which leave the state out when it has that value; change all three together.
    s.state = static_cast<std::uint16_t>(scriptInteger(j, "state", 4, 0, std::numeric_limits<Uint16>::max()));
    if (j.contains("acts")) {
        if (!j.at("acts").is_boolean()) throw std::invalid_argument("acts must be true or false");
        s.acts = j.at("acts").get<bool>();
    }
    return s;
}

// end() does not ask this: it runs whatever work the job carries, even for a failing ending.
// Whether such a job gets work is decided by whoever calls start().
bool endsWithoutChange(JobScript::Ending e) {
    using E = JobScript::Ending;
    return e == E::Failed || e == E::Terminated || e == E::Killed || e == E::CompletedError;
}

// Leaves out acts and state at their defaults, and the error fields unless the ending is a failing
// one. jobScriptFromJson() fills the defaults in again.
json toJson(const JobScript& s) {
    json j = {{"ending", endingName(s.ending)}, {"polls", s.polls}};
    if (!s.acts) j["acts"] = false;
    if (s.state != 4) j["state"] = s.state;
    if (s.ending == JobScript::Ending::Failed || s.ending == JobScript::Ending::CompletedError) {
        j["errorCode"] = s.errorCode;
        j["errorDescription"] = s.errorDescription;
    }
    return j;
}

// Prefers the first subclass in the repository's class order and falls back to the base class. A
// null name means that the namespace has no job class, which start() turns into an error.
CIMName JobTable::jobClass(const Repository& repo, const CIMNamespaceName& ns) {
    const CIMName base("CIM_ConcreteJob");
    if (!repo.hasNamespace(ns) || !repo.findClass(ns, base)) return CIMName();
    for (const CIMName& c : repo.classNames(ns))
        if (!(c == base) && repo.isA(ns, c, base)) return c;
    return base;
}

// The namespace is lowercased and the path normalised, so that a client's spelling of a path finds
// the job. Storing and looking up must both use this key.
std::string JobTable::keyOf(const CIMNamespaceName& ns, const CIMObjectPath& path) {
    return lower(ns.getString().str()) + ":" + normalPath(path);
}

// Makes room first, then stores the instance, and records the job last, so a refusal for lack of a
// class or of room leaves no new instance behind.
CIMObjectPath JobTable::start(Repository& repo, const CIMNamespaceName& ns, const JobScript& script, JobWork work) {
    CIMName cls = jobClass(repo, ns);
    if (cls.isNull())
        throw CIMException(CIM_ERR_FAILED, "namespace " + ns.getString() + " has no concrete job class");
    // observe() erases from jobs_ but not from order_, so stale keys pile up there. They are swept
    // out once the list exceeds twice the job limit, not at every start.
    if (order_.size() > 2 * kMaxJobs)  // forget jobs that are gone already
        order_.erase(std::remove_if(order_.begin(), order_.end(),
                                    [&](const std::string& k) { return jobs_.count(k) == 0; }),
                     order_.end());
    // Full: drop the oldest jobs that have ended (running ones stay).
    for (auto it = order_.begin(); jobs_.size() >= kMaxJobs && it != order_.end();) {
        // The key may be stale. A running job is skipped, an ended one loses its instance and its
        // entry, and a stale key is just removed from the list.
        auto job = jobs_.find(*it);
        if (job != jobs_.end() && !job->second.ended) {
            ++it;
            continue;
        }
        if (job != jobs_.end()) {
            // Must precede the erase, which destroys the namespace and path used here.
            repo.deleteInstance(job->second.ns, job->second.path);
            jobs_.erase(job);
        }
        it = order_.erase(it);
    }
    // Reached when the jobs left are all still marked as running. A job whose instance a client
    // deleted counts among them until it is next observed.
    if (jobs_.size() >= kMaxJobs) throw CIMException(CIM_ERR_FAILED, "too many running jobs");
    CIMInstance inst(cls);
    std::string id = "SMISSIM-JOB-" + std::to_string(next_++);
    inst.addProperty(CIMProperty(CIMName("InstanceID"), CIMValue(String(id))));
    inst.addProperty(CIMProperty(CIMName("ElementName"), CIMValue(String(id))));
    if (script.ending != JobScript::Ending::NoJobState)
        inst.addProperty(CIMProperty(CIMName("JobState"), u16(script.state)));
    inst.addProperty(CIMProperty(CIMName("OperationalStatus"), u16s({2})));
    inst.addProperty(CIMProperty(CIMName("PercentComplete"), u16(0)));
    inst.addProperty(CIMProperty(CIMName("ErrorCode"), u16(0)));
    inst.addProperty(CIMProperty(CIMName("JobStatus"), CIMValue(String("Running"))));
    inst.addProperty(CIMProperty(CIMName("Status"), CIMValue(String("OK"))));
    inst.addProperty(CIMProperty(CIMName("ErrorDescription"), CIMValue(String(""))));
    inst.addProperty(CIMProperty(CIMName("StatusDescriptions"), strs({"Running"})));
    CIMObjectPath path = repo.addInstance(ns, inst);
    if (script.ending == JobScript::Ending::NoJobState) {
        // The class declares JobState: the stored instance drops it.
        CIMInstance* stored = repo.findInstance(ns, path);
        Uint32 at = stored->findProperty(CIMName("JobState"));
        if (at != PEG_NOT_FOUND) stored->removeProperty(at);
    }
    // The returned reference and the stored path both name the namespace.
    path.setNameSpace(ns);
    Job job{ns, path, script, 0, false, std::move(work)};
    const std::string key = keyOf(ns, path);
    auto it = jobs_.emplace(key, std::move(job)).first;
    order_.push_back(key);
    // With no polls to wait for, the work runs before the caller gets the path. For Vanish that
    // path then names an instance that is already gone, and for Never end() returns at once and
    // the job stays running.
    if (script.polls == 0) end(repo, it->second);
    return path;
}

// Each call counts as one poll. Paths that belong to no job here are ignored, as are jobs that
// have ended.
void JobTable::observe(Repository& repo, const CIMNamespaceName& ns, const CIMObjectPath& path) {
    auto it = jobs_.find(keyOf(ns, path));
    if (it == jobs_.end()) return;
    Job& job = it->second;
    if (job.ended) return;
    CIMInstance* inst = repo.findInstance(ns, job.path);
    if (!inst) {  // deleted by a client
        // The job's work is discarded without having run.
        jobs_.erase(it);
        return;
    }
    // Counted before the comparison, so the N-th poll itself ends the job: with polls = 3, the
    // first two report progress and the third finishes.
    ++job.polls;
    // Such a job stays at 0 percent however often it is polled.
    if (job.script.ending == JobScript::Ending::Never) return;
    if (job.polls >= job.script.polls) {
        end(repo, job);
        // Has to come after end(), because job refers to this entry.
        if (job.script.ending == JobScript::Ending::Vanish) jobs_.erase(it);
        return;
    }
    // Here job.polls is below script.polls, so the divisor is not zero and the result stays under
    // 100: polls 1 and 2 of 3 give 33 and 66.
    setProperty(*inst, "PercentComplete", u16(static_cast<Uint16>(job.polls * 100 / job.script.polls)));
}

// Ends the job now, whatever its poll count, and combines the scripted ending with the outcome of
// the work.
void JobTable::end(Repository& repo, Job& job) {
    using E = JobScript::Ending;
    if (job.script.ending == E::Never) return;
    // Set before the work runs, so that work that throws is not run again at the next poll.
    job.ended = true;
    JobOutcome outcome;
    if (job.work) outcome = job.work(repo);
    E ending = job.script.ending;
    std::uint16_t code = job.script.errorCode;
    std::string text = job.script.errorDescription;
    // A real failure of the work overrides the script, even for Vanish: the instance then stays
    // and shows the error.
    if (outcome.failed) {
        ending = E::Failed;
        code = outcome.errorCode;
        text = outcome.errorDescription;
    }
    if (ending == E::Vanish) {
        repo.deleteInstance(job.ns, job.path);
        return;
    }
    // Looked up after the work, which may itself have changed the repository or removed the
    // instance.
    CIMInstance* inst = repo.findInstance(job.ns, job.path);
    if (!inst) return;
    // Tests the scripted ending, not the effective one: a NoJobState job whose work failed is
    // handled as Failed below, and setProperty() would otherwise add the JobState it must lack.
    auto state = [&](Uint16 s) {
        if (job.script.ending != E::NoJobState) setProperty(*inst, "JobState", u16(s));
    };
    switch (ending) {
    case E::Done:
    case E::NoJobState:
        state(7);
        setProperty(*inst, "OperationalStatus", u16s({17, 2}));
        setProperty(*inst, "PercentComplete", u16(100));
        setProperty(*inst, "JobStatus", CIMValue(String("Completed")));
        setProperty(*inst, "StatusDescriptions", strs({"Completed", "OK"}));
        break;
    // PercentComplete keeps its last progress value, such as 66 after two of three polls.
    case E::Failed:
        state(10);
        setProperty(*inst, "OperationalStatus", u16s({17, 6}));
        setProperty(*inst, "JobStatus", CIMValue(String("Exception")));
        setProperty(*inst, "Status", CIMValue(String("Error")));
        setProperty(*inst, "StatusDescriptions", strs({"Completed", "Error"}));
        setProperty(*inst, "ErrorCode", u16(code));
        setProperty(*inst, "ErrorDescription", CIMValue(String(text)));
        break;
    // JobState and JobStatus read as for a success; the failure shows in OperationalStatus,
    // Status, ErrorCode and ErrorDescription.
    case E::CompletedError:
        state(7);
        setProperty(*inst, "OperationalStatus", u16s({17, 6}));
        setProperty(*inst, "PercentComplete", u16(100));
        setProperty(*inst, "JobStatus", CIMValue(String("Completed")));
        setProperty(*inst, "Status", CIMValue(String("Error")));
        setProperty(*inst, "StatusDescriptions", strs({"Completed", "Error"}));
        setProperty(*inst, "ErrorCode", u16(code));
        setProperty(*inst, "ErrorDescription", CIMValue(String(text)));
        break;
    // For this ending and Killed, the error code and description stay at 0 and "" as start() set
    // them, even when the script names others.
    case E::Terminated:
        state(8);
        setProperty(*inst, "OperationalStatus", u16s({17, 10}));
        setProperty(*inst, "JobStatus", CIMValue(String("Terminated")));
        setProperty(*inst, "Status", CIMValue(String("Stopped")));
        setProperty(*inst, "StatusDescriptions", strs({"Completed", "Stopped"}));
        break;
    case E::Killed:
        state(9);
        setProperty(*inst, "OperationalStatus", u16s({17, 12}));
        setProperty(*inst, "JobStatus", CIMValue(String("Killed")));
        setProperty(*inst, "Status", CIMValue(String("Aborted")));
        setProperty(*inst, "StatusDescriptions", strs({"Completed", "Aborted"}));
        break;
    case E::Never:
    case E::Vanish: break;
    }
}

// The order matters in places: the job is read before returnValue, and handler after cimError.
ScriptedResult scriptedResultFromJson(const json& j) {
    if (!j.is_object()) throw std::invalid_argument("a scripted result must be a JSON object");
    static const char* known[] = {"method", "class", "namespace", "returnValue", "out",
                                  "job",    "jobParameter", "cimError", "handler", "after"};
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool ok = false;
        for (const char* k : known) ok = ok || it.key() == k;
        if (!ok) throw std::invalid_argument("unknown scripted-result field: " + it.key());
    }
    ScriptedResult r;
    r.method = textField(j, "method");
    if (r.method.empty() || !CIMName::legal(String(r.method)))
        throw std::invalid_argument("a scripted result needs a method name");
    r.className = textField(j, "class");
    r.nameSpace = textField(j, "namespace");
    if (j.contains("job")) {
        r.job = jobScriptFromJson(j.at("job"));
        // The default for a result with a job; an explicit returnValue below replaces it.
        r.returnValue = CIMValue(Uint32(4096));
    }
    if (j.contains("returnValue")) {
        const json& v = j.at("returnValue");
        // Two forms are accepted: a bare 5 is a uint32, while an object names its own type, as in
        // type "uint16" with value 5. An object without a value gives a typed null.
        if (v.is_object()) {
            r.returnValue = scalar(textField(v, "type").empty() ? "uint32" : textField(v, "type"),
                                   v.contains("value") ? v.at("value") : json(), "returnValue");
        } else {
            r.returnValue = scalar("uint32", v, "returnValue");
        }
    }
    if (j.contains("out")) {
        const json& out = j.at("out");
        if (!out.is_array() || out.size() > kMaxOut) throw std::invalid_argument("out must be a list of parameters");
        for (const json& p : out) {
            if (!p.is_object()) throw std::invalid_argument("an out parameter must be an object");
            std::string name = textField(p, "name");
            if (name.empty() || !CIMName::legal(String(name)))
                throw std::invalid_argument("an out parameter needs a name");
            std::string type = textField(p, "type");
            CIMValue v;
            // Handled apart because scalar() refuses references. The Pegasus exception for a bad
            // path is turned into std::invalid_argument like the other input errors, with the
            // parameter named.
            if (type == "reference") {
                try {
                    v = CIMValue(CIMObjectPath(String(textField(p, "value"))));
                } catch (const Exception& e) {
                    throw std::invalid_argument("out " + name + ": " + e.getMessage().str());
                }
            } else {
                v = scalar(type.empty() ? "string" : type, p.contains("value") ? p.at("value") : json(),
                           ("out " + name).c_str());
            }
            r.out.emplace_back(String(name), v, true);
        }
    }
    std::string jp = textField(j, "jobParameter");
    if (jp.empty() || jp == "reference") r.jobParam = ScriptedResult::JobParam::Reference;
    else if (jp == "string") r.jobParam = ScriptedResult::JobParam::Text;
    else if (jp == "none") r.jobParam = ScriptedResult::JobParam::None;
    else throw std::invalid_argument("jobParameter is reference, string or none");
    if (j.contains("cimError")) {
        const json& e = j.at("cimError");
        if (!e.is_object()) throw std::invalid_argument("cimError must be an object");
        // Without a code, 1 is used; 0 is refused, since it means success in CIM.
        r.cimError = std::make_pair(static_cast<std::uint32_t>(scriptInteger(e, "code", 1, 1, 1000)),
                                    textField(e, "description"));
    }
    if (j.contains("handler")) {
        if (!j.at("handler").is_boolean()) throw std::invalid_argument("handler must be true or false");
        r.handler = j.at("handler").get<bool>();
        // The two exclude each other: the handler cannot act when the call is answered with an
        // error.
        if (r.handler && r.cimError) throw std::invalid_argument("a result that lets the handler act has no cimError");
    }
    r.after = static_cast<std::uint32_t>(scriptInteger(j, "after", 0, 0, 1000000));
    return r;
}

// A short text of what the result does, where the first match decides: a CIM error hides the job,
// and a job hides the return value. A failed job with acts off and state 3 gives "result
// job=failed acts=no state=3"; a plain 5 gives "result return=5".
std::string resultMark(const ScriptedResult& r) {
    std::string m = "result";
    if (r.handler) m += " handler";
    if (r.cimError) return m + " cim-error=" + std::to_string(r.cimError->first);
    if (r.job) {
        m += std::string(" job=") + endingName(r.job->ending) + (r.job->acts ? "" : " acts=no") +
             (r.job->state != 4 ? " state=" + std::to_string(r.job->state) : std::string());
        if (r.jobParam == ScriptedResult::JobParam::None) m += " job-param=none";
        return m;
    }
    // The return value is left out when the handler acts.
    if (r.handler) return m;
    return m + " return=" + r.returnValue.toString().str();
}

// The return value is written with its type even when it was a default, so the 4096 of a job
// result appears explicitly and reads back unchanged.
json toJson(const ScriptedResult& r) {
    json j = {{"method", r.method}, {"returnValue", valueJson(r.returnValue)}};
    if (!r.className.empty()) j["class"] = r.className;
    if (!r.nameSpace.empty()) j["namespace"] = r.nameSpace;
    if (!r.out.empty()) {
        json out = json::array();
        for (const auto& p : r.out) {
            json o = valueJson(p.getValue());
            o["name"] = p.getParameterName().str();
            out.push_back(o);
        }
        j["out"] = out;
    }
    if (r.job) {
        j["job"] = toJson(*r.job);
        j["jobParameter"] = r.jobParam == ScriptedResult::JobParam::Reference ? "reference"
                            : r.jobParam == ScriptedResult::JobParam::Text    ? "string"
                                                                              : "none";
    }
    if (r.cimError) j["cimError"] = {{"code", r.cimError->first}, {"description", r.cimError->second}};
    if (r.handler) j["handler"] = true;
    if (r.after > 0) j["after"] = r.after;
    return j;
}

}  // namespace smissim
