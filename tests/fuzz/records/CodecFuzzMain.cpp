// libFuzzer entry point for the remote-execution reader.
#include "CodecFuzzOne.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    codec_fuzz::fuzzOne(data, size);
    return 0;
}
