// The bodies of symm_revertSnaps and symm_reconcileSnaps.
//
// Revert restores the sources of the batch from their copies on the batch's
// array (one engine object; descriptors on another array are left out with
// 23 / 62005). Result 0 when the restore step succeeded, 1 when it failed or
// no engine object could be built; never 2, the host reads each descriptor.
//
// Reconcile asks, snapshot by snapshot (one engine object each, so a batch
// may span arrays), whether the copy session still exists, and marks those
// whose session is gone with 24. Result 0, 1 or 2 by how many snapshots could
// be checked; whether a session exists does not change it.
#pragma once

#include "engine/SymmWorkers.h"

SymmBodyResult RevertSnapsBody(SymmWorkerCall& call);
SymmBodyResult ReconcileSnapsBody(SymmWorkerCall& call);
