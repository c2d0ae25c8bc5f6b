// The copy operations the prepare workflow asks of its engine object: the
// SRDF check of the sources, target selection and copy creation. Each takes
// the copy list and returns 0 on success; on failure the reason is in the
// list header (nErrorCode, sErrorString).
#pragma once

#include "OMSYMAPI.h"

int PrepareValidateSRDF(OMSYMAPI& api, _OMSYMAPICreateCopyParamsList& list);
int PrepareReserveTargets(OMSYMAPI& api, _OMSYMAPICreateCopyParamsList& list);
int PrepareCreateCopies(OMSYMAPI& api, _OMSYMAPICreateCopyParamsList& list);
