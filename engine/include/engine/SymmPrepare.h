// The prepare workflow: finds each source on its array, reserves targets no
// other job can take (host snap service and target selection, in attempts),
// creates the copies and writes each unique snapshot identifier.
#pragma once

#include "engine/SnapEngineTypes.h"
#include "engine/SymmWorkers.h"

// Host configuration ("~Hostmod") of the reservation attempts.
constexpr int OMSO_PREPARE_DEFAULT_ATTEMPTS = 10;
constexpr int OMSO_PREPARE_DEFAULT_WAIT_SECS = 10;

// Flag words of the descriptors read and written by prepare.
constexpr int OMSO_SNAPFLAG_PREPARED = 0x1;
constexpr int OMSO_SNAPFLAG_TEST_CLONE = 0x10000;
constexpr int OMSO_SNAPFLAG_ASYNC = 0x2000000;
constexpr int OMSO_SNAPFLAG_PRESNAP = 0x4000000;
constexpr int OMSO_SNAPFLAG_POSTSNAP = 0x8000000;
constexpr int OMSO_SNAPFLAG_SOURCE_IS_WWN = 0x20000000;
constexpr int OMSO_SNAPFLAG2_SOURCE_IS_REPLICA = 0x1000000;

// Metadata id of the host's VPLEX back-end identifier.
constexpr int OMSO_METADATA_VPLEX_BACKEND = 81;

// The body of symm_prepareDevicesWorker: replication type 0 prepares on the
// source's array, 2 on the remote array of its SRDF pair. Statuses: 2 for a
// descriptor whose source or array cannot be identified (or is on another
// array than the batch's, the array of the first descriptor identified), 1
// with metadata 0 (and 89 for type 2) once its copy exists; batch-wide
// failures after identification write only errors.
SymmBodyResult PrepareDevicesBody(SymmWorkerCall& call, _OMSYMAPIReplicationType eReplicationType);
