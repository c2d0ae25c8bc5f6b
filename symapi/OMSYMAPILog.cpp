// Log helpers of the SYMAPI access layer (see OMSYMAPILog.h).
#include "OMSYMAPILog.h"

#include "host/EvDebug.h"
#include "host/HostLog.h"

#include <cstdio>
#include <vector>

std::string OMSYMAPIFormatV(const char* szFormat, va_list args) {
    if (szFormat == nullptr) return std::string();
    va_list probe;
    va_copy(probe, args);
    const int n = std::vsnprintf(nullptr, 0, szFormat, probe);
    va_end(probe);
    if (n <= 0) return std::string();
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), szFormat, args);
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

void OMSYMAPIDebugLog(const char* szTag, int nLevel, const char* szFormat, ...) {
    // Lines the host's log level drops are not formatted.
    if (!OMSO::HostLog::keepsDebugLine(nLevel)) return;
    va_list args;
    va_start(args, szFormat);
    const std::string sText = OMSYMAPIFormatV(szFormat, args);
    va_end(args);
    // The text is passed as an argument, never as a format.
    EvDebug dbg(nullptr);
    dbg.DebugLvl(szTag, nLevel, "%s", sText.c_str());
}
