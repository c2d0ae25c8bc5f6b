// Log helpers of the SYMAPI access layer.
#ifndef OM_SYMAPI_OMSYMAPILOG_H
#define OM_SYMAPI_OMSYMAPILOG_H

#include <cstdarg>
#include <string>

// Writes one line to the host debug log under the function tag szTag at the
// host debug level nLevel (-1 error, 0 normal, 1 debug, 2 to 4 finer detail).
// For code that has no snapshot descriptor at hand.
void OMSYMAPIDebugLog(const char* szTag, int nLevel, const char* szFormat, ...)
    __attribute__((format(printf, 3, 4)));

// printf-style formatting into a string of any length.
std::string OMSYMAPIFormatV(const char* szFormat, va_list args);

#endif  // OM_SYMAPI_OMSYMAPILOG_H
