// Texts from outside (job keys, entry-point names, file contents) shown in
// one-line messages and table cells: control characters escaped, cut short.
#pragma once

#include <cstddef>
#include <string>

namespace snaphost {

// Characters below 0x20 and 0x7f become \n, \r, \t or \xHH; past `max`
// characters of the result the text is cut and ends in "...".
std::string shown(const std::string& text, std::size_t max = 64);

// A whole error message as one line: control characters escaped, at most
// 4096 characters.
inline std::string oneLine(const std::string& text) { return shown(text, 4096); }

}  // namespace snaphost
