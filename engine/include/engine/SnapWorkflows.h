// The bodies of the snap, pre-snap/post-snap and delete workers. Each runs
// inside the worker frame (SymmWorkers.h) and writes the descriptors'
// statuses; the frame counts them.
#pragma once

#include "engine/SymmWorkers.h"

// Activates (splits) the prepared copies of the batch. For asynchronous
// replication records each snapshot's R1 cycle number as metadata 90.
SymmBodyResult SnapDevicesBody(SymmWorkerCall& call, _OMSYMAPIReplicationType eReplicationType);

// Pre-snap has nothing to do; post-snap (and the remote-snapshot entry point)
// splits again, after the SRDF/A checkpoint for asynchronous replication.
SymmBodyResult PrePostSnapDevicesBody(SymmWorkerCall& call, bool bPre);

// Ends the copy sessions of the batch, array by array.
SymmBodyResult DeleteSnapsBody(SymmWorkerCall& call);
