// libFuzzer entry point for the simulated provider's request path.
#include "SmisFuzzOne.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    smissim::CimHttpReply out = smis_fuzz::fuzzOne(data, size);
    if (out.status != 200 && out.status != 400 && out.status != 501) std::abort();
    return 0;
}
