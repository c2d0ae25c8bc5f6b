/*
 * Hands each libFuzzer input to cimxmlFuzzOne and returns its result.
 */
#include "cimxml_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return cimxmlFuzzOne(data, size); }
