// Steps the map and unmap workers share: option reads, database syncs,
// restore clean-up of one pair, and the descriptor texts they read into
// fixed buffers. Internal to the engine library.
#pragma once

#include <string>

#include "engine/SymmWorkers.h"
#include "records/OMSYMAPITypes.h"

class OMSYMAPI;

namespace presentation {

// Metadata 0 of the descriptor ("" when it cannot be read).
std::string ReadUniqueId(OMSO::SnapInfo* snap);
// The descriptor's mapped path ("" when it cannot be read).
std::string ReadMappedPath(OMSO::SnapInfo* snap);
// The ESX host identifier of the descriptor; false when the host gives none.
bool ReadEsxHostId(OMSO::SnapInfo* snap, std::string& sHostId);

// A "~Hostmod" integer, def when absent.
int HostOption(const char* szName, int def);
// A "~Hostmod" integer that, when absent or not 1, is taken from the first
// descriptor's snap-engine setting szSnapName instead (-1 when absent
// there too); a value so taken that is not 0 is logged.
int HostOrSnapOption(const SymmWorkerCall& call, const char* szHostName, const char* szSnapName);

// Database sync of the configured type (default eDefault) named szKey;
// the result is of no interest to the workers.
void SyncDatabase(OMSYMAPI& engine, OMSYMAPISyncType eDefault, const char* szKey);

// Logs the clean-up decision and, when smart revert is configured and nSkip
// is 0, ends the leftover restore sessions of the pair without waiting.
void CleanupRestore(const SymmWorkerCall& call, OMSYMAPI& engine, int nSkip, const std::string& sSource,
                    const std::string& sTarget);

}  // namespace presentation

// The bodies of the map and unmap workers.
SymmBodyResult MapSnapsBody(SymmWorkerCall& call);
SymmBodyResult UnmapSnapsBody(SymmWorkerCall& call);
