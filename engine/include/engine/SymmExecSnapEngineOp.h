// The body of symm_execSnapEngineOp: serves one request a remote client put
// into the first descriptor's metadata (91 engine context, 61 request type,
// 60 request) and leaves the answer in metadata 60.
#pragma once

#include "engine/SymmWorkers.h"

// Longest request (metadata 60) the server reads; the size comes from the
// host and a larger one is refused before anything is allocated.
constexpr unsigned int OMSO_MAX_REMOTE_REQUEST = 64u * 1024u * 1024u;

SymmBodyResult ExecSnapEngineOpBody(SymmWorkerCall& call);
