/*
 * Reports version 1.0.0; writes nothing if any pointer is null.
 */
#include "engine/SymmEntryPoints.h"

extern "C" OMSO_SYMM_EXPORT void symm_version(short* major, short* minor, short* revision) {
    if (!major || !minor || !revision) return;
    *major = 1;
    *minor = 0;
    *revision = 0;
}
