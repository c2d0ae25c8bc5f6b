// snaphost's upkeep of the host's snapshot catalogue (host/SnapCatalog.h):
//
//   - the catalogue is [OMSOHost] SnapCatalog of the job's host
//     configuration, by default snapcatalog.db beside the state file;
//   - after a prepare entry point, each descriptor with status 1 and a real
//     identifier in metadata 0 (not "DUMMY") is added under the "engineId"
//     of its array (the array information text of the identifier's array;
//     0 when there is none) and its control host id;
//   - after a delete entry point, each descriptor with status 20 has its
//     identifier removed where the entry is the snapshot's own
//     (OMSO::holdsEntry: the entry names the job and snapshot, or names no
//     owner);
//   - each entry added names its owner: the job id and the snapshot's name;
//   - at the end of every run the job's reservations are released, unless
//     the run keeps them (--keep-reservations).
#pragma once

#include <string>
#include <vector>

#include "JobFile.h"
#include "host/SnapCatalog.h"
#include "host/SnapInfo.h"

namespace snaphost {

// The catalogue a job uses once its host configuration is applied.
std::string catalogPathFor(const std::string& stateFile);
// Sets [OMSOHost] SnapCatalog to the default when the configuration has none.
void configureCatalog(const std::string& stateFile);

// The "engineId" of an array information text ({arrayId:...,engineId:28} or
// JSON); 0 when absent or not a number.
int engineIdOf(const std::string& arrayInfoText);

// What the job's snapshot (by its name) claims of the catalogue: the
// entries it holds (OMSO::holdsEntry), its own state naming the identifier.
OMSO::SnapshotClaim claimOf(const Job& job, const std::string& snapshot);

// The claim of a job's snapshot by its owner's names alone (an entry of
// unknown owner is not its, whatever a state names): an entry naming this
// very job and snapshot is what a delete that ended between its state file
// and its catalogue left, which only that job's delete run again removes.
OMSO::SnapshotClaim ownerClaim(long long jobId, const std::string& snapshot);

// Whether `entries` list one naming the claim's job and snapshot as owner.
bool listsOwnEntry(const OMSO::SnapshotClaim& claim, const std::vector<OMSO::CatalogSnapshot>& entries);

// Catalogue changes after an entry point, of the snapshots the run sent
// (sent[i], all when empty), and, for a delete, the entry a snapshot not
// sent because its state says deleted still holds under its own job and
// name (left by a delete that ended before its catalogue), each removal
// said in `notes`; throws OMSO::SnapCatalogError.
void updateCatalog(const std::string& entrySymbol, const Job& job,
                   const std::vector<OMSO::HostSnapInfo*>& snaps, const std::vector<bool>& sent = {},
                   std::vector<std::string>* notes = nullptr);

}  // namespace snaphost
