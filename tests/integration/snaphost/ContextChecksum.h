// The checksum the services test server answers for the engine context it
// received (FNV-1a, lower-case hex), so that a test can check the context's
// arrival without the context, which carries a password, being shown.
#pragma once

#include <cstdio>
#include <string>

inline std::string contextChecksum(const std::string& text) {
    unsigned long long h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016llx", h);
    return buf;
}
