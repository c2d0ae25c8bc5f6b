/*
 * Escapes control characters byte by byte and cuts long results; bytes from 0x80 up pass
 * unchanged.
 */
#include "Shown.h"

#include <cstdio>

namespace snaphost {

std::string shown(const std::string& text, std::size_t max) {
    std::string out;
    out.reserve(text.size() < 256 ? text.size() : 256);
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (u < 0x20 || u == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        } else {
            out += c;
        }
        // Stop early: a megabyte of key is never copied whole.
        if (max != std::string::npos && out.size() > max) break;
    }
    // With max 64, a longer result keeps 61 characters plus "...", 64 in all. The cut counts
    // escaped characters, so it can fall inside an escape.
    if (max != std::string::npos && out.size() > max) out = out.substr(0, max > 3 ? max - 3 : 0) + "...";
    return out;
}

}  // namespace snaphost
