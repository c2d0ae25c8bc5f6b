// The copy operations the prepare workflow asks of its engine object: the
// SRDF check of the sources, target selection and copy creation. Each takes
// the copy list and returns 0 on success; on failure the reason is in the
// list header (nErrorCode, sErrorString).
#pragma once

#include <string>

#include "OMSYMAPI.h"

int PrepareValidateSRDF(OMSYMAPI& api, _OMSYMAPICreateCopyParamsList& list);
int PrepareReserveTargets(OMSYMAPI& api, _OMSYMAPICreateCopyParamsList& list);
int PrepareCreateCopies(OMSYMAPI& api, _OMSYMAPICreateCopyParamsList& list);

// After a refused creation: every element whose target is the target of a
// session with another source (taken meanwhile by another job) loses its
// target and reservation, so that selection runs for it again. Returns the
// targets given up, each followed by one blank ("" when none).
std::string PrepareReturnTargetsInUse(OMSYMAPI& api, _OMSYMAPICreateCopyParamsList& list);

// Clears the element's choice (target, reservation, the spouse's copy state
// and mode), so that selection runs for it again.
void ReturnToSelection(_OMSYMAPICreateCopyParams& element);
