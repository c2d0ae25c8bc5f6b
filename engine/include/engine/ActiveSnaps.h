// Target reservation through the host snap service: the target devices of an
// array that are in use (snapshot database and registry of active snapshots),
// and the registration of the targets a prepare has chosen.
//
// The prepare workflow runs them once per reservation attempt: GetActiveSnaps,
// target selection with the in-use list as restriction, SetActiveSnaps. What
// an attempt has reserved stays marked (bReserved) in the copy elements, so a
// later attempt registers only what is still open.
//
// With the environment variable SNAPTEST_LOCAL_MODE set, no service request
// is made: GetActiveSnaps lists nothing, and SetActiveSnaps reserves nothing
// (it succeeds only when every element was already reserved, for the snapshot
// test tool's operation source 4, or for a test clone).
#pragma once

#include <list>
#include <set>
#include <string>
#include <vector>

#include "host/SnapInfo.h"
#include "records/OMSYMAPIRecords.h"

// Retrieve flags of the snapshot-database query.
constexpr unsigned int OMSO_SNAPDB_RETRIEVE_FLAGS = 0x1800;
// Key of the descriptor's integer value that holds the operation source, and
// the source of the snapshot test tool (which reserves nothing).
constexpr int OMSO_INT_KEY_OPERATION_SOURCE = 33;
constexpr int OMSO_OPERATION_SOURCE_SNAPTEST = 4;

// Appends the identifiers the snapshot database holds for the engine and the
// first descriptor's control host (with bEveryControlHost, of every control
// host the host can read). False when the service did not answer.
bool CataloguedIdentifiers(OMSO::SnapInfo* first, short nEngineId, std::vector<std::string>& identifiers,
                           bool bEveryControlHost = false);

// Appends to inUse, in ascending text order and each once, the normalised
// names of the targets in use on array sSymmId: targets of the identifiers
// the snapshot database holds for the engine under every control host, and
// targets the registry lists for the array. False when the
// service did not answer (nothing appended). bRemote says whether the array
// is the replica array; it changes nothing here. Logs through the first
// descriptor. A registry entry of the current job for a snapshot id and
// source of pBatch (the source on the replica array with bRemote) is the
// job's own, left by an earlier run of it that ended without releasing it:
// its target is not in use, the job takes it back.
bool GetActiveSnaps(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, short nEngineId, std::string sSymmId,
                    std::list<std::string>& inUse, bool bRemote,
                    const _OMSYMAPICreateCopyParamsList* pBatch = nullptr);

// The normalised names of the targets on array sSymmId that something
// besides the current job holds: the targets of the identifiers the snapshot
// database holds for the engine under every control host
// (this job's snapshots among them) and the targets the registry lists for
// other jobs. Every registry entry of the current job is its own (a run of
// it that ended without releasing left it). False when the service did not
// answer.
bool HeldTargets(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, short nEngineId, const std::string& sSymmId,
                 std::set<std::string>& held);

// Registers the targets of the elements not yet reserved, for the current
// job, on array sSymmId (the replica source with bRemote, else the local
// source). Every element's device names are rewritten in normalised form;
// elements the registry granted get bReserved. True when every element is
// reserved and has a target. With bTestClone, or when the first descriptor's
// operation source is 4, every element is marked reserved without a request.
bool SetActiveSnaps(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, std::string sSymmId,
                    _OMSYMAPICreateCopyParamsList& list, bool bRemote, bool bTestClone);
