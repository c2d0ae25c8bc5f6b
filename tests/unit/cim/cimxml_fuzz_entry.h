// One fuzz input through the CIM-XML decoders: the first byte picks the
// operation the body is taken to answer, the rest is the body. The response
// decoder (client side) and the request decoder (provider side) must either
// succeed or throw one of the library's exceptions.
#pragma once

#include <cim/Pegasus.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline int cimxmlFuzzOne(const uint8_t* data, size_t size) {
    using namespace Pegasus;
    if (size == 0) return 0;
    static const CimXml::Operation ops[] = {
        CimXml::Operation::GetInstance,    CimXml::Operation::EnumerateInstances, CimXml::Operation::EnumerateInstanceNames,
        CimXml::Operation::Associators,    CimXml::Operation::AssociatorNames,    CimXml::Operation::References,
        CimXml::Operation::ReferenceNames, CimXml::Operation::ModifyInstance,     CimXml::Operation::DeleteInstance,
        CimXml::Operation::InvokeMethod};
    CimXml::Operation op = ops[data[0] % (sizeof ops / sizeof ops[0])];
    std::vector<char> body(data + 1, data + size);
    String name = op == CimXml::Operation::InvokeMethod ? String("SendTestIndicationsCount")
                                                        : String(CimXml::operationName(op));
    try {
        CimXml::Response rs = CimXml::decodeResponse(body.data(), body.size(), op, name);
        // Whatever was decoded must be usable: text forms and re-encoding.
        for (const CIMInstance& i : rs.instances)
            for (Uint32 k = 0; k < i.getPropertyCount(); ++k) (void)i.getProperty(k).getValue().toString();
        for (const CIMObjectPath& p : rs.names) (void)CIMObjectPath(p.toString());
        (void)rs.returnValue.toString();
        try {
            (void)CimXml::encodeResponse(rs);
        } catch (const Exception&) {
        }
    } catch (const Exception&) {
    }
    try {
        CimXml::Request rq = CimXml::decodeRequest(std::string(data + 1, data + size));
        (void)CimXml::encodeRequest(rq);
        (void)rq.objectName.toString();
    } catch (const Exception&) {
    }
    return 0;
}
