// The wait between two attempts of a retry loop, from a configured number of
// seconds.
#pragma once

#include <climits>

// nSecs seconds in milliseconds, as the host's sleep takes them: a value
// that does not fit 32 bits sleeps the longest the sleep allows, never a
// wrapped-around shorter time. nSecs below 1 is 1 second.
inline unsigned int RetryWaitMs(int nSecs) {
    const unsigned long long ullMs = static_cast<unsigned long long>(nSecs < 1 ? 1 : nSecs) * 1000ULL;
    return static_cast<unsigned int>(ullMs > UINT_MAX ? UINT_MAX : ullMs);
}
