// The CIM side of the simulated SMI-S provider: decodes CIM-XML requests,
// runs them against the in-memory repository and encodes the answers.
#pragma once

#include <smissim/Faults.h>
#include <smissim/RequestLog.h>

#include <cstdint>
#include <string>

namespace smissim {

// One POST /cimom as the transport hands it over (credentials already checked).
struct CimHttpRequest {
    std::string body;
    std::string cimOperation;   // header CIMOperation
    std::string cimMethod;      // header CIMMethod
    std::string cimObject;      // header CIMObject
    std::string contentType;
    std::string host;           // host:port put into full instance paths
    std::uint64_t connection = 0;
};

struct CimHttpReply {
    int status = 200;
    std::string body;
    std::string cimError;       // header CIMError on a 400 (DSP0200 error names)
    bool dispatched = false;    // the request was decoded and run as a CIM operation
    LoggedRequest log;
};

class Provider {
public:
    Provider();
    ~Provider();
    CimHttpReply handle(const CimHttpRequest& request, FaultPlan& faults);
};

}  // namespace smissim
