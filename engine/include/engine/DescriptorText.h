// Reading one text of a descriptor (metadata, a path, a name) through the
// host's fixed-buffer getters. The buffer is zeroed and offered whole; a host
// that fills it leaves no terminator of its own, so the last byte stays one
// whatever the host writes.
#pragma once

#include <climits>
#include <cstddef>
#include <string>

#include "host/SnapInfo.h"

// What a failed read leaves in the text.
enum class FailedRead {
    KeepText,  // whatever the host wrote before it failed
    Empty,     // nothing
};

// Reads into a buffer of N bytes with get(char* buffer, short* length) and
// returns the getter's result; sOut holds the text read (after a failed read,
// as onFailure says).
template <std::size_t N = 1024, class Getter>
int ReadDescriptorText(Getter get, std::string& sOut, FailedRead onFailure) {
    static_assert(N > 0 && N <= SHRT_MAX, "the host takes the buffer length as a short");
    char sz[N] = {};
    short nLength = static_cast<short>(N);
    const int nResult = get(sz, &nLength);
    sz[N - 1] = '\0';
    if (nResult == 0 || onFailure == FailedRead::KeepText) {
        sOut = sz;
    } else {
        sOut.clear();
    }
    return nResult;
}

// Metadata nId of the descriptor, read as above.
template <std::size_t N = 1024>
int ReadMetadataText(OMSO::SnapInfo* snap, int nId, std::string& sOut, FailedRead onFailure) {
    return ReadDescriptorText<N>([snap, nId](char* b, short* n) { return snap->getMetadata(nId, b, n); }, sOut,
                                 onFailure);
}
