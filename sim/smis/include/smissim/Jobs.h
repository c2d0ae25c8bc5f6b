// Jobs and scripted method results of the simulated SMI-S provider.
//
// A job is an instance of the namespace's concrete job class (the first
// declared subclass of CIM_ConcreteJob, else CIM_ConcreteJob itself), keyed
// by InstanceID. It moves only when a client reads it: every GetInstance of
// the job is one poll, never the clock. It starts running (JobState 4,
// OperationalStatus {2}, PercentComplete 0) and takes its ending at the
// poll that reaches `polls` (at once when `polls` is 0):
//
//   ending       JobState  OperationalStatus  PercentComplete  notes
//   done         7         {17, 2}            100
//   failed       10        {17, 6}            as it was        ErrorCode, ErrorDescription
//   terminated   8         {17, 10}           as it was
//   killed       9         {17, 12}           as it was
//   never        4         {2}                0                stays running
//   vanish       -         -                  -                the instance is gone (GetInstance: 6)
//   noJobState   (none)    {17, 2}            100              the instance has no JobState at all
//
// A job may carry work (a function run at its ending, before the ending is
// shown); work that reports a failure turns the ending into "failed".
//
// A scripted result answers the next call of a method in place of its
// handler: a typed return value, out-parameters, optionally a job (sent as
// the typed reference "Job", as its path text, or not at all) or a CIM
// error. Results queue per method and are used up in order; with none
// queued the registered handler answers.
#pragma once

#include <smissim/Repository.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace smissim {

struct JobScript {
    // CompletedError: JobState 7 (Completed) with OperationalStatus {17, 6}
    // and the ErrorCode and ErrorDescription of a failure: a job that says it
    // completed in one field and failed in the others.
    enum class Ending { Done, Failed, Terminated, Killed, Never, Vanish, NoJobState, CompletedError };
    Ending ending = Ending::Done;
    std::uint32_t polls = 0;           // GetInstance reads until the ending
    std::uint16_t errorCode = 0;       // failed, completedError: ErrorCode
    std::string errorDescription;      // failed, completedError: ErrorDescription
    // A handler's job: false ends it without the change whatever its ending
    // (a job that vanishes or never ends without the provider acting).
    bool acts = true;
    // The JobState the job shows until its ending (a never-ending job
    // keeps it): 4 (Running) by default; any number a provider may show
    // (0, 1, 11 Service, a vendor's 32768, ...).
    std::uint16_t state = 4;
};

// What a job's work reports; failed turns the job's ending into "failed".
struct JobOutcome {
    bool failed = false;
    std::uint16_t errorCode = 0;
    std::string errorDescription;
};
using JobWork = std::function<JobOutcome(Repository&)>;

const char* endingName(JobScript::Ending e);
// Whether a job with this ending ends without its method's change (failed,
// terminated, killed, completed with an error status).
bool endsWithoutChange(JobScript::Ending e);
// {"ending": "failed", "polls": 2, "errorCode": 4, "errorDescription": "...", "acts": false};
// throws std::invalid_argument on an unknown ending or a bad field.
JobScript jobScriptFromJson(const nlohmann::json& j);
nlohmann::json toJson(const JobScript& s);

// The jobs of one provider. Not thread-safe; the Provider serialises access.
// At most kMaxJobs are kept: starting one more drops the oldest ended job
// (instance and all), as a provider expires finished jobs.
class JobTable {
public:
    static const std::size_t kMaxJobs = 10000;

    // Creates the job's instance in `ns` and returns its path (namespace set,
    // no host). Throws Pegasus::CIMException (CIM_ERR_FAILED) when the
    // namespace has no concrete job class.
    Pegasus::CIMObjectPath start(Repository& repo, const Pegasus::CIMNamespaceName& ns, const JobScript& script,
                                 JobWork work = {});
    // One GetInstance of `path`: when it names a job of ours, the job takes
    // one poll (and its ending when the poll reaches it).
    void observe(Repository& repo, const Pegasus::CIMNamespaceName& ns, const Pegasus::CIMObjectPath& path);
    std::size_t size() const { return jobs_.size(); }
    // The concrete job class of a namespace, or a null name when it has none.
    static Pegasus::CIMName jobClass(const Repository& repo, const Pegasus::CIMNamespaceName& ns);

private:
    struct Job {
        Pegasus::CIMNamespaceName ns;
        Pegasus::CIMObjectPath path;
        JobScript script;
        std::uint32_t polls = 0;
        bool ended = false;
        JobWork work;
    };
    void end(Repository& repo, Job& job);
    static std::string keyOf(const Pegasus::CIMNamespaceName& ns, const Pegasus::CIMObjectPath& path);

    std::map<std::string, Job> jobs_;  // by namespace and normalised path
    std::vector<std::string> order_;   // keys, oldest first
    std::uint64_t next_ = 1;
};

struct ScriptedResult {
    std::string method;      // required; compared without case
    std::string className;   // optional: the target's class or one of its superclasses
    std::string nameSpace;   // optional; compared without case
    Pegasus::CIMValue returnValue = Pegasus::CIMValue(Pegasus::Uint32(0));
    std::vector<Pegasus::CIMParamValue> out;
    std::optional<JobScript> job;
    enum class JobParam { Reference, Text, None };
    JobParam jobParam = JobParam::Reference;  // how the job goes back in "Job"
    std::optional<std::pair<std::uint32_t, std::string>> cimError;  // code, description
    // The method's handler acts as without a script, and the job it starts
    // takes this result's job script (its ending and polls); without a job
    // script, a job that completes at once.
    bool handler = false;
    // Matching calls the handler answers first: the result answers the
    // (after+1)-th matching call from now (a later position of a method a
    // run calls more than once).
    std::uint32_t after = 0;
};

// The result as the request log marks the call it answered: "result
// return=5", "result job=failed", "result handler job=vanish", ...
std::string resultMark(const ScriptedResult& r);

// {"method": "AddMembers", "class": "...", "namespace": "...",
//  "returnValue": 4096 | {"type": "string", "value": "4096"},
//  "out": [{"name": "X", "type": "uint16", "value": 3}],
//  "job": {job script}, "jobParameter": "reference" | "string" | "none",
//  "cimError": {"code": 6, "description": "..."}, "handler": true, "after": 1}
// A job without a returnValue returns uint32 4096. Return types: uint32,
// sint32, uint16, string (and the other scalar CIM types). Throws
// std::invalid_argument naming the fault.
ScriptedResult scriptedResultFromJson(const nlohmann::json& j);
nlohmann::json toJson(const ScriptedResult& r);

}  // namespace smissim
