// The parameters of OMSYMAPI::Initialize: the host objects of the call, the
// engine context the creator prepared and whether the object serves a request
// received on the proxy host.
#ifndef OM_SYMAPI_OMSYMAPIINITPARAMS_H
#define OM_SYMAPI_OMSYMAPIINITPARAMS_H

#include <cstdint>

#include "records/OMSYMAPIRecords.h"

namespace OMSO {
class SnapInfo;
class OMOSUtil;
}  // namespace OMSO
class OMJobClient;

struct _OMSYMAPIInitParams {
    std::int32_t nJobId;                   // host job id
    OMJobClient* pJobClient;               // host job client, not owned
    OMSO::SnapInfo* pSnapInfo = nullptr;   // first descriptor of the batch, not owned
    OMSO::OMOSUtil* pOSUtil = nullptr;     // host OS utility object, not owned
    bool bServingRemote;                   // the object serves a request received on the proxy host
    _OMSYMAPIContext context;              // engine context; replaced by the received one on the proxy host
    std::int32_t nErrorCode;               // left 0 by Initialize

    _OMSYMAPIInitParams() { initialize(); }
    // Resets everything but the two host pointers; the context is reset with
    // its own initialize() (which keeps its header and snapshot type).
    void initialize() {
        nJobId = 0;
        pJobClient = nullptr;
        bServingRemote = false;
        nErrorCode = 0;
        context.initialize();
    }
};

#endif  // OM_SYMAPI_OMSYMAPIINITPARAMS_H
