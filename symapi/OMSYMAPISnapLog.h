// Logging of the SYMAPI binding and session through the snapshot descriptor
// of the call. A missing descriptor logs nothing.
#pragma once

namespace OMSO { class SnapInfo; }

// Formats and writes one line at the level (0 detail, 1 information,
// 2 error) under the function tag.
void OmSymLog(OMSO::SnapInfo* pLogger, int nLevel, const char* szTag, const char* szFormat, ...)
    __attribute__((format(printf, 4, 5)));
