// The copy operations the snap, post-snap and delete bodies ask of their
// engine object. Each takes the request and returns 0 on success.
#pragma once

#include "OMSYMAPI.h"

int SplitCopies(OMSYMAPI& api, _OMSYMAPISplitCopyParamsList& list);
int ReadCycleNumbers(OMSYMAPI& api, _OMSYMAPISplitCopyParamsList& list);
int WaitForCheckpoint(OMSYMAPI& api, _OMSYMAPISplitCopyParamsList& list);
int DeleteCopies(OMSYMAPI& api, _OMSYMAPIDeleteCopyParamsList& list);
int DeleteOneCopy(OMSYMAPI& api, const _OMSYMAPIDeleteCopyParams& element);
int CleanupRestores(OMSYMAPI& api, const _OMSYMAPIRestoreCleanupParamsList& list);
