/*
 * Formats a printf-style line and hands the finished text to the descriptor's log as an argument
 * of "%s", so that percent signs in it are not read as formats again.
 */
#include "OMSYMAPISnapLog.h"

#include <cstdarg>
#include <string>

#include "host/HostLog.h"
#include "host/SnapInfo.h"

void OmSymLog(OMSO::SnapInfo* pLogger, int nLevel, const char* szTag, const char* szFormat, ...) {
    // Lines the host's log level drops are not formatted.
    if (pLogger == nullptr || !OMSO::HostLog::keepsSnapLine(nLevel)) {
        return;
    }
    va_list args;
    va_start(args, szFormat);
    std::string sText = OMSO::HostLog::vformat(szFormat, args);
    va_end(args);
    pLogger->log(nLevel, szTag, "%s", sText.c_str());
}
