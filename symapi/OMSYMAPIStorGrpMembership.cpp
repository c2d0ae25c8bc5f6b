// OMSYMAPI: storage-group membership. Devices join and leave storage groups
// over SMI-S; until that road is in place the call answers 1.
#include "OMSYMAPI.h"

OMSYMAPIERROR OMSYMAPI::StorageGroupDevAdd(const std::string& /*sSGName*/, const std::string& /*sDevName*/) {
    Log(2, "OMSYMAPI::StorageGroupDevAdd", "Storage-group membership over SMI-S is not available");
    return OMSYMAPI_FAILURE;
}
