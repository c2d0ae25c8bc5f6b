// Number options of the project's programs are decimal, as host values are:
// leading zeros are allowed ("010" is ten, never octal), a sign only where
// the value may be negative; "0x10" and other forms are not decimal.
#pragma once

#include <cstddef>
#include <string>

namespace omcli {

// Whether `v` is such a number of at most 32 characters; when it is, `v` is
// rewritten without its leading zeros ("-0" as "0"), so that no reader
// takes it as octal.
inline bool normalizeDecimal(std::string& v, bool signedValue) {
    const std::size_t i = signedValue && !v.empty() && v[0] == '-' ? 1 : 0;
    if (i == v.size() || v.size() > 32 || v.find_first_not_of("0123456789", i) != std::string::npos) return false;
    const std::size_t first = v.find_first_not_of('0', i);
    v = v.substr(0, i) + (first == std::string::npos ? "0" : v.substr(first));
    if (v == "-0") v = "0";
    return true;
}

}  // namespace omcli
