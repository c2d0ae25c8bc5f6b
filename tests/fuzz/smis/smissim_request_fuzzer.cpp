// One request body per input, through the provider as the transport hands
// it over. Every input must give a CIM answer or an HTTP 400, nothing else.
#include <smissim/Fixtures.h>
#include <smissim/Provider.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

smissim::Provider& provider() {
    static std::unique_ptr<smissim::Provider> p = [] {
        auto q = std::make_unique<smissim::Provider>();
        smissim::loadFixtureDir(*q, SMIS_FIXTURES_DIR);
        return q;
    }();
    return *p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static smissim::FaultPlan faults;
    smissim::CimHttpRequest in;
    in.body.assign(reinterpret_cast<const char*>(data), size);
    in.cimOperation = "MethodCall";
    // Take the header values from the body's method name when there is one, so
    // that the fuzzer reaches the operations and not only the header check.
    auto at = in.body.find("CALL NAME=\"");
    if (at != std::string::npos) {
        auto end = in.body.find('"', at + 11);
        if (end != std::string::npos) in.cimMethod = in.body.substr(at + 11, end - at - 11);
    }
    in.cimObject = "root/emc";
    in.host = "127.0.0.1:5988";
    smissim::CimHttpReply out = provider().handle(in, faults);
    if (out.status != 200 && out.status != 400) std::abort();
    return 0;
}
