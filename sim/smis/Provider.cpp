#include <smissim/Provider.h>

namespace smissim {

Provider::Provider() = default;
Provider::~Provider() = default;

CimHttpReply Provider::handle(const CimHttpRequest& request, FaultPlan&) {
    CimHttpReply r;
    r.log.operation = request.cimMethod;
    r.log.object = request.cimObject;
    if (request.cimOperation != "MethodCall") {
        r.status = 400;
        r.cimError = "unsupported-operation";
        return r;
    }
    r.status = 501;
    return r;
}

}  // namespace smissim
