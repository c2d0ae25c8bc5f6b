// The replica model of the simulated SMI-S provider, one set of rules for
// every fixture-backed namespace: replica relations of the vendor's
// synchronization class, the state a relation shows as a client polls it,
// and the content each volume holds.
//
// Content: every volume carries a text that stands for what it holds (not a
// CIM property; by default its DeviceID and "@0"). A replica takes its
// source's content when it is made; resynchronizing copies the source's to
// the target, restoring the target's to the source; detaching leaves both.
//
// States (SyncState) as a client sees them: while the call that made a
// relation has its job running, 2 (Initialized); then a snapshot shows 6
// (Synchronized) and a clone 5 (ResyncInProgress) until the copyPolls-th
// observation of the relation (GetInstance of it, an enumeration of its
// class, a reference or associator walk from either volume), then 6. A
// resynchronization shows 5 and a restore 10 while their job runs, then 6;
// IBM SVC's stop (8) and its forced variant (32769) show 11 (Idle).
//
// The methods (Replication.cpp) are registered on every
// CIM_StorageConfigurationService and answer only where the service's class
// (or a superclass) declares the method; elsewhere CIM error 17.
#pragma once

#include <smissim/Provider.h>
#include <smissim/Repository.h>

#include <cim/CimXml.h>
#include <cim/Pegasus.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace smissim {

class ReplicationModel {
public:
    static const std::size_t kMaxContent = 4096;

    // The volume's content text.
    std::string content(const Repository& repo, const Pegasus::CIMNamespaceName& ns,
                        const Pegasus::CIMObjectPath& volume) const;
    void setContent(const Pegasus::CIMNamespaceName& ns, const Pegasus::CIMObjectPath& volume, const std::string& text);

    // The allocation policy a replica was made with (HP EVA), "" when none.
    std::string policy(const Pegasus::CIMNamespaceName& ns, const Pegasus::CIMObjectPath& volume) const;
    void setPolicy(const Pegasus::CIMNamespaceName& ns, const Pegasus::CIMObjectPath& volume, const std::string& policy);

    // A relation whose state the model moves. While pending (its job runs)
    // it shows what it was given; settle() ends the pending time.
    void track(Repository& repo, const Pegasus::CIMNamespaceName& ns, const Pegasus::CIMObjectPath& relation,
               bool clone);
    // The job of the relation's last change ended well: the state after it
    // (clone copying, or `state`) and its observations start from 0.
    void settle(Repository& repo, const Pegasus::CIMNamespaceName& ns, const Pegasus::CIMObjectPath& relation,
                std::uint16_t state, bool copying, const ProviderOptions& options);
    void forget(const Pegasus::CIMNamespaceName& ns, const Pegasus::CIMObjectPath& relation);
    // A copy (a system's twin) takes over what the model keeps of the
    // original: its content, policy and relation state.
    void copyState(const Pegasus::CIMNamespaceName& ns, const Pegasus::CIMObjectPath& original,
                   const Pegasus::CIMObjectPath& copy);

    // One request as the provider is about to answer it: the relations it
    // reads take one observation each.
    void observe(Repository& repo, const Pegasus::CimXml::Request& request, const ProviderOptions& options);

    // Admin. Volumes are named by their path text, DeviceID, Name or
    // ElementName; unknown ones throw std::invalid_argument.
    nlohmann::json show(const Repository& repo, const Pegasus::CIMNamespaceName& ns) const;
    static std::string showText(const nlohmann::json& shown);
    void write(Repository& repo, const Pegasus::CIMNamespaceName& ns, const std::string& volume,
               const std::string& text);
    void setSyncState(Repository& repo, const Pegasus::CIMNamespaceName& ns, const std::string& source,
                      const std::string& target, std::uint16_t state, std::optional<std::uint16_t> copyRate);
    // Replaces the volume by a new one under the same path (a reused device
    // number) with another Name: its relations and views go, its pool, system
    // and setting ties stay (IBM SVC: the concise volume follows the Name);
    // its content is a new volume's. Answers the new Name (RecreateVolume.cpp).
    std::string recreate(Repository& repo, const Pegasus::CIMNamespaceName& ns, const std::string& volume);

    // The same contents and policies as other's: `show` of the same
    // repository reads the same on both.
    bool showsAs(const ReplicationModel& other) const { return content_ == other.content_ && policy_ == other.policy_; }

private:
    struct Relation {
        Pegasus::CIMObjectPath path;
        bool copying = false;      // a clone on its way to 6
        std::uint32_t seen = 0;    // observations since it settled
        bool pending = false;
    };

    std::map<std::string, std::string> content_;  // namespace | normal path
    std::map<std::string, std::string> policy_;
    std::map<std::string, Relation> relations_;
};

// The volume methods' hooks. ModifySynchronization on a known relation:
// the operations of the replica model (2 detach, 4 resync, 5 restore, 8 and
// 32769 stop), any other 5; nullopt when the context has no model.
std::optional<MethodResult> modifyReplicaSynchronization(MethodContext& ctx, Pegasus::Uint16 operation,
                                                         const Pegasus::CIMObjectPath& relation);
// The volume an admin request names: its path text, DeviceID, Name or
// ElementName; std::invalid_argument when none.
const Pegasus::CIMInstance& namedVolume(const Repository& repo, const Pegasus::CIMNamespaceName& ns,
                                        const std::string& name);
// True when the volume is still the source of a relation (it may not be
// returned to its pool then).
bool isReplicaSource(const Repository& repo, const Pegasus::CIMNamespaceName& ns, const Pegasus::CIMObjectPath& volume);

}  // namespace smissim
