// The plug-in's exported entry points: plain C names beginning with symm_.
#pragma once

#define OMSO_SYMM_EXPORT __attribute__((visibility("default")))

extern "C" {

// Writes the plug-in's version (1, 0, 0) when all three pointers are
// non-null; writes nothing otherwise.
OMSO_SYMM_EXPORT void symm_version(short* major, short* minor, short* revision);

}  // extern "C"
