// Texts of SYMAPI's records: fixed-size character fields that the library
// zero-terminates. They are read up to the first zero or the field's end,
// whichever comes first, so a field without its terminator is never over-read.
#ifndef OM_SYMAPI_OMSYMAPIRECORDTEXT_H
#define OM_SYMAPI_OMSYMAPIRECORDTEXT_H

#include <cstddef>
#include <cstring>
#include <string>

template <std::size_t N>
std::string OMSYMAPIFixedText(const char (&field)[N]) {
    const void* pEnd = std::memchr(field, '\0', N);
    const std::size_t nLength = pEnd != nullptr ? static_cast<std::size_t>(static_cast<const char*>(pEnd) - field) : N;
    return std::string(field, nLength);
}

#endif  // OM_SYMAPI_OMSYMAPIRECORDTEXT_H
