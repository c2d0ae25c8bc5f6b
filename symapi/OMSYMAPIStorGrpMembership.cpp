// OMSYMAPI: storage-group membership. A device joins or leaves a VMAX storage
// group through the array's SMI-S provider (the array interface of
// OmSnapVMAX), not through SYMAPI: each change opens its own provider
// connection with the engine context's SMI-S host, port, SSL flag, user and
// password, makes the one change and closes the connection again. Lines go to
// the host debug log through an OmSnapLogger on the object's descriptor; the
// password is handed to the interface only and never formatted into a line.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "ArrayAPI.h"
#include "OMSYMAPI.h"
#include "OmSnapLogger.h"

namespace {

const char* const kAddTag = "OMSYMAPI::StorageGroupDevAdd";
const char* const kRemoveTag = "OMSYMAPI::StorageGroupDevRemove";

// The change's failure trail (the provider's or the connection's failure)
// becomes the object's error text, for the caller to hand on.
OMSYMAPIERROR KeepFailureTrail(OMSYMAPI& api, const OmSnapLogger& logger) {
    std::snprintf(api.m_szErrorText, sizeof(api.m_szErrorText), "%s",
                  logger.failureTrail().empty() ? "SMI-S change failed" : logger.failureTrail().c_str());
    return OMSYMAPI_FAILURE;
}

// One membership change on the array sSymmId. Declared so that they are
// released in the order parameters, interface (which disconnects), logger on
// every path, exceptions included. A failure leaves its trail in the
// object's error text.

OMSYMAPIERROR ChangeMembership(OMSYMAPI& api, bool bAdd, const std::string& sSGName, const std::string& sDevName,
                               const std::string& sSymmId) {
    const char* const szTag = bAdd ? kAddTag : kRemoveTag;
    OmSnapLogger logger(api.m_pSnapInfo);
    api.m_szErrorText[0] = '\0';
    try {
        boost::shared_ptr<ArrayAPI> pArray = ArrayAPI::getInstance(logger, ARRAY_API_SMIS);
        ArrayAPIInitParams params;
        params.nType = ARRAY_API_SMIS;
        params.sHost = api.m_context.sSMISHost;
        params.uiPort = api.m_context.uiSMISPort;
        params.bUseSSL = api.m_context.bUseSSL;
        params.sUser = api.m_context.sSMISUser;
        params.sPassword = api.m_context.sSMISPwd;

        if (!pArray->init(params)) {
            logger.printError(szTag, "Failed to initialize SMIS");
            return KeepFailureTrail(api, logger);
        }
        const std::vector<std::string> devices{sDevName};
        if (bAdd) {
            if (!pArray->addDevicesToStorageGroup(sSymmId.c_str(), devices, sSGName.c_str())) {
                const OMSYMAPIERROR eFailed = KeepFailureTrail(api, logger);
                logger.printError(szTag, "Failed to add device [%s] to storage group [%s]", sDevName.c_str(),
                                  sSGName.c_str());
                return eFailed;
            }
        } else {
            const bool bUnmap = !api.m_snapConfig.bSkipUnmapDuringUnmount;
            if (!pArray->removeDevicesFromStorageGroup(sSymmId.c_str(), devices, sSGName.c_str(), bUnmap)) {
                const OMSYMAPIERROR eFailed = KeepFailureTrail(api, logger);
                logger.printError(szTag, "Failed to remove device [%s] from storage group [%s]", sDevName.c_str(),
                                  sSGName.c_str());
                return eFailed;
            }
        }
        return OMSYMAPI_SUCCESS;
    } catch (const std::exception& e) {
        // The interface catches the provider's exceptions itself; what is left
        // (an allocation failure) ends this one change, never the host call.
        logger.printError(szTag, "Storage-group change failed: %s", e.what());
        return KeepFailureTrail(api, logger);
    }
}

}  // namespace

OMSYMAPIERROR OMSYMAPI::StorageGroupDevAdd(const std::string& sSGName, const std::string& sDevName) {
    return StorageGroupDevAdd(sSGName, sDevName, m_context.sSymmId);
}

OMSYMAPIERROR OMSYMAPI::StorageGroupDevAdd(const std::string& sSGName, const std::string& sDevName,
                                           const std::string& sSymmId) {
    return ChangeMembership(*this, true, sSGName, sDevName, sSymmId);
}

OMSYMAPIERROR OMSYMAPI::StorageGroupDevRemove(const std::string& sSGName, const std::string& sDevName) {
    return StorageGroupDevRemove(sSGName, sDevName, m_context.sSymmId);
}

OMSYMAPIERROR OMSYMAPI::StorageGroupDevRemove(const std::string& sSGName, const std::string& sDevName,
                                              const std::string& sSymmId) {
    return ChangeMembership(*this, false, sSGName, sDevName, sSymmId);
}
