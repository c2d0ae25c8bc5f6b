// Text checks shared by the model and the codec: UTF-8 decoding and the
// characters XML 1.0 can carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace Pegasus {
namespace text {

// Decodes one UTF-8 sequence at p (n bytes available). Returns its length and
// sets cp, or 0 for an invalid sequence (overlong forms, surrogates, code
// points above U+10FFFF, truncated sequences).
inline size_t decodeUtf8(const unsigned char* p, size_t n, uint32_t& cp) {
    unsigned char c = p[0];
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    if (c < 0xC2) return 0;
    if (c < 0xE0) {
        if (n < 2 || (p[1] & 0xC0) != 0x80) return 0;
        cp = ((c & 0x1Fu) << 6) | (p[1] & 0x3Fu);
        return 2;
    }
    if (c < 0xF0) {
        if (n < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
        cp = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
        return 3;
    }
    if (c < 0xF5) {
        if (n < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
        cp = ((c & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
        if (cp < 0x10000 || cp > 0x10FFFF) return 0;
        return 4;
    }
    return 0;
}

// A code point XML 1.0 allows in a document (Char production).
inline bool xmlChar(uint32_t cp) {
    if (cp < 0x20) return cp == 0x9 || cp == 0xA || cp == 0xD;
    if (cp < 0xD800) return true;
    if (cp < 0xE000) return false;
    return cp != 0xFFFE && cp != 0xFFFF && cp <= 0x10FFFF;
}

// Appends cp as UTF-8.
inline void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Position of the first byte that does not start valid UTF-8 text made of
// characters XML 1.0 allows, or n when the whole text is fine. Plain ASCII
// without control characters is skipped eight bytes at a time.
inline size_t firstBadXmlChar(const char* s, size_t n) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    size_t i = 0;
    const uint64_t high = 0x8080808080808080ull;
    const uint64_t ctl = 0x2020202020202020ull;
    for (;;) {
        while (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if ((w & high) != 0 || ((w - ctl) & ~w & high) != 0) break;
            i += 8;
        }
        if (i >= n) return n;
        unsigned char c = p[i];
        if (c >= 0x20 && c < 0x80) {
            ++i;
            continue;
        }
        if (c < 0x80) {
            if (c != '\t' && c != '\n' && c != '\r') return i;
            ++i;
            continue;
        }
        uint32_t cp;
        size_t len = decodeUtf8(p + i, n - i, cp);
        if (len == 0 || !xmlChar(cp)) return i;
        i += len;
    }
}

inline bool validXmlText(std::string_view v) { return firstBadXmlChar(v.data(), v.size()) == v.size(); }

// The text with every byte that is not valid UTF-8 and every character XML
// cannot carry (and DEL) replaced by '?', at most maxBytes long ("..." marks
// a cut): safe to echo into messages, logs and answers.
inline std::string printable(std::string_view v, size_t maxBytes = std::string::npos) {
    std::string out;
    out.reserve(v.size() < maxBytes ? v.size() : maxBytes);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(v.data());
    size_t i = 0;
    while (i < v.size()) {
        if (out.size() >= maxBytes) {
            out += "...";
            break;
        }
        uint32_t cp;
        size_t len = decodeUtf8(p + i, v.size() - i, cp);
        if (len == 0 || !xmlChar(cp) || cp == 0x7F) {
            out += '?';
            i += len == 0 ? 1 : len;
        } else {
            out.append(v.data() + i, len);
            i += len;
        }
    }
    return out;
}

}  // namespace text
}  // namespace Pegasus
