// The rule binding a snapshot object the state file keeps ("snaphost smis
// run") to what it was made for: the job file, the provider (its host by the
// connection's provider-host rule, and its port), the namespace, the system
// and the source. The code is SmisRunCommand.cpp's; it is declared here so
// that the rule's table can be tried without a provider.
#pragma once

#include <string>

#include "JobFile.h"
#include "StateStore.h"

namespace snaphost {

// What a kept object was made for: the job file (by its resolved path), the
// provider (address, port and namespace) and the system; its source is the
// kept "sourceDev". Kept with the object's fields.
SmisObjectFields ownerFields(const std::string& jobPath, const SmisProviderSpec& provider, const SmisSnapSpec& snap);

// What a run does with a kept object: take it, set it aside (it holds no
// snapshot and was made for something else), or refuse before anything is
// sent (`words` then say why and the ways out).
enum class Ownership { Own, SetAside, Refused };
Ownership ownershipOf(const SmisObjectFields& kept, const SmisObjectFields& owner, const SmisSnapSpec& snap,
                      const std::string& name, std::string& words);

}  // namespace snaphost
