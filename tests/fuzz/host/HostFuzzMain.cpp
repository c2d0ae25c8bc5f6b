// libFuzzer entry point for the host layer's and host program's readers.
#include "HostFuzzOne.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    host_fuzz::fuzzOne(data, size);
    return 0;
}
