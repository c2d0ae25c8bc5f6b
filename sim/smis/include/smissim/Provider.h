// The CIM side of the simulated SMI-S provider: decodes CIM-XML requests,
// runs them against the in-memory repository and encodes the answers.
#pragma once

#include <smissim/Faults.h>
#include <smissim/Jobs.h>
#include <smissim/MethodProbe.h>
#include <smissim/Repository.h>
#include <smissim/RequestLog.h>

#include <cim/CimXml.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace smissim {

// Takes a large answer piece by piece while the provider writes it, so that
// it goes out as it is made, without a copy of the whole. The provider's lock
// is held meanwhile: a piece must be taken without waiting for the client.
class AnswerSink {
public:
    virtual ~AnswerSink() = default;
    // The first piece starts a successful (200) answer; takes the text.
    virtual void piece(std::string& text) = 0;
    // The answer cannot be completed after pieces went out: the client must
    // not take it for a whole one.
    virtual void fail() = 0;
};

// One POST /cimom as the transport hands it over (credentials already checked).
struct CimHttpRequest {
    std::string body;
    std::string cimOperation;   // header CIMOperation
    std::string cimMethod;      // header CIMMethod
    std::string cimObject;      // header CIMObject
    std::string contentType;
    std::string host;           // host:port put into full instance paths
    std::uint64_t connection = 0;
    // When set, a large enumeration goes here as it is written (the reply
    // then says `streamed`) instead of into the reply's body.
    AnswerSink* sink = nullptr;
};

struct CimHttpReply {
    int status = 200;
    std::string body;
    std::string cimError;       // header CIMError on a 400 (DSP0200 error names)
    bool dispatched = false;    // the request was decoded and run as a CIM operation
    bool streamed = false;      // the answer went to the request's sink, not into body
    bool drop = false;          // a fault: close the connection without an answer
    bool kill = false;          // a fault: and first kill the client's process (SIGKILL)
    LoggedRequest log;
};

struct ProviderOptions {
    // Associators/AssociatorNames/References/ReferenceNames naming an
    // association or result class the namespace does not have: this CIM
    // status (5 by default), or 0 for an empty answer.
    std::uint32_t assocUnknownClassError = Pegasus::CIM_ERR_INVALID_CLASS;
    // The same operations on an object that does not exist: 0 (an empty
    // answer, the default) or a CIM status such as 6.
    std::uint32_t assocMissingObjectError = 0;
    // Polls (GetInstance reads) of the job a method that changes the
    // simulated SAN starts; 0: the method changes it at once and answers 0.
    std::uint32_t jobPolls = 0;
    // CreateHardwareIDCollection makes its collection under this ElementName
    // instead of the one asked for, when not empty (a provider that lists a
    // new collection under another name).
    std::string hardwareIdCollectionName;
    // CreateOrModifyElementFromStoragePool answers without its out-parameter
    // TheElement, CreateElementReplica without TargetElement (a provider that
    // does not name the element it makes).
    bool omitTheElement = false;
    // Observations (reads, enumerations, reference walks) of a new clone
    // relation after its making job ended before it shows Synchronized (6);
    // it shows 5 until then.
    std::uint32_t copyPolls = 2;
    // Fujitsu: reference walks name the vendor's synchronization relations
    // by the generic class CIM_StorageSynchronized (a path a read of which
    // then finds nothing).
    bool fujitsuGenericRelations = false;
    // Answers spell names in lower case (CIM names are case-insensitive, and
    // a provider may answer "deviceid" for DeviceID): 1, the properties of
    // the instances answered; 2, those, the key names of every path
    // answered (references included) and the names of a method's
    // out-parameters. 0: the repository's own spelling.
    std::uint32_t lowerCaseNames = 0;
};

class ReplicationModel;  // Replication.h

// What an extrinsic method handler gets. The provider's lock is held while it
// runs, so it may read and change the repository.
struct MethodContext {
    Repository& repository;
    Pegasus::CIMNamespaceName nameSpace;
    Pegasus::CIMObjectPath object;  // as the client sent it
    Pegasus::CIMName method;
    const Pegasus::Array<Pegasus::CIMParamValue>& in;
    std::string host;               // host:port for full paths in answers
    JobTable* jobs = nullptr;       // the provider's jobs: start one with jobs->start(...)
    ProviderOptions options;        // the provider's options when the call came
    // The replica relations and volume contents (Replication.h).
    ReplicationModel* replication = nullptr;
    // Set when a scripted result lets the handler act: the job the handler
    // starts takes this script (its ending and polls) instead of jobPolls.
    std::optional<JobScript> scriptedJob;
};

struct MethodResult {
    Pegasus::CIMValue returnValue = Pegasus::CIMValue(Pegasus::Uint32(0));
    Pegasus::Array<Pegasus::CIMParamValue> out;
};

// Throws Pegasus::CIMException to answer a CIM error.
using MethodHandler = std::function<MethodResult(MethodContext&)>;

class Provider {
public:
    Provider();
    ~Provider();
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    CimHttpReply handle(const CimHttpRequest& request, FaultPlan& faults);

    // Runs one decoded request; CIM errors come back as an error response.
    Pegasus::CimXml::Response run(const Pegasus::CimXml::Request& request, const std::string& host);

    // Registers the handler of a method for a class and its subclasses (a
    // subclass registration wins). Replaces an earlier one.
    void addMethod(const Pegasus::CIMName& className, const Pegasus::CIMName& method, MethodHandler handler);

    // Runs before every operation, under the provider's lock, with the decoded
    // request: the place to bring instances up to date from another model
    // (the simulated SAN) before the repository answers.
    using BeforeOperation = std::function<void(Repository&, const Pegasus::CimXml::Request&)>;
    void setBeforeOperation(BeforeOperation hook);

    // A namespace another model shows (root/emc on the simulated SAN) and
    // what shows it, so that a change of its instances behind the model's
    // back (a twin) is refused; empty for the namespaces the fixtures show.
    void setShownBy(const Pegasus::CIMNamespaceName& ns, const std::string& what);
    std::string shownBy(const Pegasus::CIMNamespaceName& ns) const;

    // Scripted results: queued per method, used up in order by the calls
    // they match, ahead of the method's handler (see Jobs.h).
    void queueResult(ScriptedResult result);
    std::vector<ScriptedResult> queuedResults() const;
    void clearResults();

    // Starts a job in a namespace (as a handler would) and returns its path.
    Pegasus::CIMObjectPath startJob(const Pegasus::CIMNamespaceName& ns, const JobScript& script,
                                    JobWork work = {});

    ProviderOptions options() const;
    void setOptions(const ProviderOptions& options);

    // The concurrency probe of extrinsic methods (hold times, most calls in
    // flight); its own lock, usable while calls run.
    MethodProbe& probe() { return probe_; }

    // The replica relations and volume contents of every namespace; use it
    // under withRepository.
    ReplicationModel& replication() { return *replication_; }

    // Checkpoint and rollback of the provider's whole state, copied in
    // memory: the repository (instances in their order), jobs, scripted
    // results, options, the replica model's contents and states, and the
    // parts state keepers add. rollback puts the last checkpoint of the name
    // back (it stays for further rollbacks); false when none was taken. A
    // few names are kept (kMaxCheckpoints), "" being the default one.
    static constexpr std::size_t kMaxCheckpoints = 64;
    void checkpoint(const std::string& name = std::string());
    bool rollback(const std::string& name = std::string());
    // A part of the state kept outside the provider (the simulated SAN):
    // the keeper runs under the provider's lock at a checkpoint and answers
    // what puts that part back, which a rollback runs under the lock.
    using StateKeeper = std::function<std::function<void(Repository&)>()>;
    void addStateKeeper(StateKeeper keeper);
    // What changed in a namespace since the named checkpoint, as lines:
    // "- " before each instance the checkpoint held that is gone or
    // changed, "+ " before each instance made or changed since (the line
    // `ctl dump` prints of it), and "- show " / "+ show " before each line
    // of `ctl show` (volumes, relations, aspects) the checkpoint had and
    // now lacks, or now has and it lacked. Instances keep their order, the
    // gone ones last; a line both sides hold is left out. Nothing when no
    // checkpoint of the name was taken; throws std::invalid_argument for a
    // namespace neither side has. Only the instances that differ are
    // written out, so it costs far less than two dumps.
    std::optional<std::string> changesSince(const std::string& name, const Pegasus::CIMNamespaceName& ns);

    // Runs f with the repository under the provider's lock.
    template <class F>
    auto withRepository(F&& f) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return f(repo_);
    }

private:
    // EnumerateInstances, Associators and References written straight from
    // the repository: true when the reply holds the answer (or it was
    // streamed), false with an error answer in resp.
    bool enumerateStreamed(const Pegasus::CimXml::Request& request, const CimHttpRequest& in, CimHttpReply& reply,
                           Pegasus::CimXml::Response& resp);
    Pegasus::CimXml::Response execute(const Pegasus::CimXml::Request& request, const std::string& host);
    // The results of an Associators, AssociatorNames, References or
    // ReferenceNames request in answer order, each with its full path and
    // its stored instance (for names, nullptr when it is not stored; the
    // object operations skip those). False when the provider's options make
    // the request an empty answer; CIM errors are thrown.
    using AssociatedVisitor = std::function<void(const Pegasus::CIMInstance*, const Pegasus::CIMObjectPath&)>;
    bool associated(const Pegasus::CimXml::Request& request, const Pegasus::String& host,
                    const AssociatedVisitor& visit);
    // The first queued result matching the call, taken off its queue.
    std::optional<ScriptedResult> takeResult(const Pegasus::CIMNamespaceName& ns, const Pegasus::CIMName& cls,
                                             const Pegasus::CIMName& method);
    MethodResult scripted(const ScriptedResult& r, const Pegasus::CIMNamespaceName& ns);

    struct Method {
        Pegasus::CIMName className;
        Pegasus::CIMName method;
        MethodHandler handler;
    };
    mutable std::recursive_mutex mutex_;
    Repository repo_;
    std::vector<Method> methods_;
    ProviderOptions options_;
    BeforeOperation before_;
    std::map<std::string, std::string> shownBy_;  // lower-case namespace
    JobTable jobs_;
    std::vector<ScriptedResult> results_;
    MethodProbe probe_;
    std::unique_ptr<ReplicationModel> replication_;
    struct Checkpoint;
    std::map<std::string, std::unique_ptr<Checkpoint>> checkpoints_;
    std::vector<StateKeeper> keepers_;
};

// Registers CreateHardwareIDCollection and AddHardwareIDsToCollection of
// CIM_StorageHardwareIDManagementService (HardwareIds.cpp); every Provider
// has them from its construction.
void addHardwareIdMethods(Provider& provider);

// Registers the volume methods of CIM_StorageConfigurationService
// (Volumes.cpp): CreateOrModifyElementFromStoragePool,
// AssignStorageResourceAffinity, ReturnToStoragePool and
// ModifySynchronization; every Provider has them from its construction.
void addVolumeMethods(Provider& provider);

// Registers the replica methods of CIM_StorageConfigurationService
// (Replication.cpp): CreateReplica, AttachReplica, AttachOrModifyReplica.
void addReplicationMethods(Provider& provider);
// Registers the synchronization-aspect methods of SNIA_ReplicationService
// (PitImages.cpp, smissim/PitImages.h).
void addAspectMethods(Provider& provider);
// Registers the mapping methods of CIM_ControllerConfigurationService on the
// masking model (MaskingMethods.cpp): ExposePaths, HidePaths,
// HideLUsFromStorageHardwareIDCollection and
// ExposeLUsToStorageHardwareIDCollection; every Provider has them.
void addMaskingMethods(Provider& provider);

}  // namespace smissim
