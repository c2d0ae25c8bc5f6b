// OMSYMAPI: copy deletion of the four copy technologies (clone, mirror,
// snap, VP snap) and the mirror split check.
#include "OMSYMAPI.h"

bool OMSYMAPI::IsSplitNeededBCV(OMSYMAPIBCVState eState) {
    switch (eState) {
    case OMSYMAPI_BCVSTATE_SYNC_PENDING_SPLIT:
    case OMSYMAPI_BCVSTATE_SPLIT:
    case OMSYMAPI_BCVSTATE_SPLIT_NO_INC:
    case OMSYMAPI_BCVSTATE_SPLIT_BEFORE_SYNC:
        return false;
    default:
        // Also a state that could not be read (-1) or lies outside the
        // enumeration: splitting is the safe answer.
        return true;
    }
}
