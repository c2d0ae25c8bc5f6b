// The replica model's building blocks (Replication.cpp), shared by the
// replication service's methods (ElementReplica.cpp, ReplicaSync.cpp) and
// the synchronized sets (SyncSets.cpp); internal to om_smissim.
#pragma once

#include <smissim/Provider.h>
#include <smissim/Replication.h>
#include <smissim/Repository.h>
#include <smissim/Volumes.h>

#include "MethodParams.h"

#include <cim/Pegasus.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace smissim {
namespace replicadetail {

using methodparams::inNamespace;
// The class-name prefix (up to the first '_').
std::string prefixOf(const Pegasus::CIMName& cls);
bool lsiFamily(const std::string& prefix);
// A property's text ("" when absent, null or an array).
std::string text(const Pegasus::CIMInstance& inst, const char* name);
Pegasus::CIMObjectPath refProperty(const Pegasus::CIMInstance& inst, const char* name);
// Sets a property in place, converted to the type it has, or adds it.
void setProperty(const Repository& repo, const Pegasus::CIMNamespaceName& ns, Pegasus::CIMInstance& inst,
                 const char* name, const Pegasus::CIMValue& value);
// The stored instance of the path when it is one of the class; else null.
const Pegasus::CIMInstance* instanceOf(const Repository& repo, const Pegasus::CIMNamespaceName& ns,
                                       const Pegasus::CIMObjectPath& path, const char* cls);
// Every CIM_Synchronized of the namespace.
std::vector<const Pegasus::CIMInstance*> relationsOf(const Repository& repo, const Pegasus::CIMNamespaceName& ns);
bool sameObject(const Pegasus::CIMObjectPath& a, const Pegasus::CIMObjectPath& b);
Pegasus::CIMObjectPath poolOf(const Repository& repo, const Pegasus::CIMNamespaceName& ns,
                              const Pegasus::CIMObjectPath& volume);
Pegasus::Uint64 sizeOf(const Pegasus::CIMInstance& volume);
// The volume of the path when it is one of the service's system's; else
// methodparams::Invalid.
const Pegasus::CIMInstance& volumeOnSystem(const Repository& repo, const Pegasus::CIMNamespaceName& ns,
                                           const Pegasus::CIMObjectPath& service, const Pegasus::CIMObjectPath& path,
                                           const char* what);
// Typed readers: null when not sent or sent null; another type refuses.
const Pegasus::CIMValue* typed(const methodparams::Params& params, const char* name, Pegasus::CIMType type,
                               bool array);
Pegasus::CIMObjectPath refOf(const methodparams::Params& params, const char* name);
// The class of a new relation of the vendor.
Pegasus::CIMName relationClass(const Repository& repo, const Pegasus::CIMNamespaceName& ns, const std::string& prefix,
                               bool snapshot);
// The change settled at once (answer 0) or by a job (4096, "Job"); a job
// that ends terminated, killed or failed undoes it.
MethodResult finish(MethodContext& ctx, std::function<void(Repository&)> settle,
                    std::function<void(Repository&)> undo);
// Removes a volume with its own settings and (IBM SVC) concise volume.
void removeVolume(Repository& repo, const Pegasus::CIMNamespaceName& ns, const Pegasus::CIMObjectPath& volume);
// A planned volume of another class, keys and properties kept.
VolumePlan asClass(const VolumePlan& plan, const Pegasus::CIMName& cls);
using methodparams::answer;

struct Made {
    Pegasus::CIMObjectPath relation;
    bool clone = false;
};
// The relation of the vendor's class between two stored volumes, tracked
// by the model (pending until settled); the target takes the source's
// content.
Made relate(MethodContext& ctx, const Pegasus::CIMObjectPath& service, const Pegasus::CIMInstance& source,
            const Pegasus::CIMInstance& target, Pegasus::Uint16 copyType, std::optional<Pegasus::Uint16> copyRate,
            const std::vector<std::pair<const char*, Pegasus::CIMValue>>& extra);

}  // namespace replicadetail

// The replication service's methods, registered on CIM_ReplicationService
// (the SAN-backed root/emc answers ModifyListSynchronization itself).
void addElementReplicaMethods(Provider& provider);
void addReplicaSyncMethods(Provider& provider);
// The synchronized-set methods of the IBM SVC storage configuration service.
void addSyncSetMethods(Provider& provider);

}  // namespace smissim
