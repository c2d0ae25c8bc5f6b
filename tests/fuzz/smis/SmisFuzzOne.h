// One fuzz input for the simulated provider: a request body as the transport
// hands it over, with the headers taken from the body itself so that the
// input reaches the operations and not only the header check. Every input
// must give a CIM answer, an HTTP 400 or, for a batch of requests, 501.
#pragma once

#include <smissim/Fixtures.h>
#include <smissim/Provider.h>
#include <cim/CimXml.h>

#include <cstdint>
#include <memory>
#include <string>

namespace smis_fuzz {

struct Fixture {
    smissim::Provider provider;
    smissim::Repository pristine;
};

inline Fixture& fixture() {
    static std::unique_ptr<Fixture> f = [] {
        auto q = std::make_unique<Fixture>();
        smissim::loadFixtureDir(q->provider, SMIS_FIXTURES_DIR);
        q->pristine = q->provider.withRepository([](smissim::Repository& r) { return r; });
        return q;
    }();
    return *f;
}

// The value of the first NAME="..." after `from`, or "".
inline std::string nameAfter(const std::string& body, std::size_t from) {
    static const std::string kName = "NAME=\"";
    std::size_t at = body.find(kName, from);
    if (at == std::string::npos) return "";
    std::size_t end = body.find('"', at + kName.size());
    if (end == std::string::npos) return "";
    return body.substr(at + kName.size(), end - at - kName.size());
}

// The namespace of the body's LOCALNAMESPACEPATH ("root/emc" when it has
// none), so that the header check passes and the input reaches dispatch.
inline std::string namespaceOf(const std::string& body) {
    std::size_t at = body.find("<LOCALNAMESPACEPATH");
    if (at == std::string::npos) return "root/emc";
    std::size_t end = body.find("</LOCALNAMESPACEPATH", at);
    std::string ns;
    for (std::size_t p = body.find("<NAMESPACE ", at); p != std::string::npos && p < end;
         p = body.find("<NAMESPACE ", p + 1)) {
        if (!ns.empty()) ns += '/';
        ns += nameAfter(body, p);
    }
    return ns.empty() ? "root/emc" : ns;
}

// The provider's answer; the caller checks the status.
inline smissim::CimHttpReply fuzzOne(const std::uint8_t* data, std::size_t size) {
    static smissim::FaultPlan faults;
    Fixture& f = fixture();
    smissim::CimHttpRequest in;
    in.body.assign(reinterpret_cast<const char*>(data), size);
    in.cimOperation = "MethodCall";
    // Take the header values from the body's method name and namespace, so
    // that the fuzzer reaches the operations and not only the header check.
    auto at = in.body.find("CALL NAME=\"");
    if (at != std::string::npos) in.cimMethod = nameAfter(in.body, at);
    in.cimObject = namespaceOf(in.body);
    // An extrinsic call names its target object in CIMObject: take it from
    // the body when the body reads as a request at all.
    if (in.body.find("<METHODCALL") != std::string::npos) {
        try {
            Pegasus::CimXml::Request req = Pegasus::CimXml::decodeRequest(in.body);
            Pegasus::CIMObjectPath target = req.objectName;
            target.setNameSpace(req.nameSpace);
            in.cimObject = target.toString().str();
        } catch (...) {
        }
    }
    in.host = "127.0.0.1:5988";
    smissim::CimHttpReply out = f.provider.handle(in, faults);
    // Inputs that change the repository must not change what the next one sees.
    if (out.dispatched && (out.log.operation == "ModifyInstance" || out.log.operation == "DeleteInstance" ||
                           out.log.extrinsic))
        f.provider.withRepository([&](smissim::Repository& r) { r = f.pristine; });
    return out;
}

}  // namespace smis_fuzz
