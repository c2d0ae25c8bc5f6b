// Text dumps of request records for the detail log. Each overload appends to
// the text and never clears it. Secrets (the SMI-S user and password) and the
// SMI-S connection settings are never part of a dump.
#pragma once

#include <string>

#include "records/OMSYMAPIRecords.h"

void dumpContents(const _VMAXMsgHdr& rec, std::string& out);
void dumpContents(const _OMSYMAPICreateCopyParamsList& rec, std::string& out);
void dumpContents(const _OMSYMAPISplitCopyParamsList& rec, std::string& out);
void dumpContents(const _OMSYMAPIMapParams& rec, std::string& out);
void dumpContents(const _OMSYMAPIUnmapParams& rec, std::string& out);
void dumpContents(const _OMSYMAPIDeleteCopyParamsList& rec, std::string& out);
void dumpContents(const _OMSYMAPIRestoreCopyParamsList& rec, std::string& out);
void dumpContents(const _OMSYMAPIRestoreCleanupParamsList& rec, std::string& out);
void dumpContents(const _OMSYMAPIReconParams& rec, std::string& out);
void dumpContents(const _OMSYMAPISyncWaitParams& rec, std::string& out);
void dumpContents(const _OMSYMAPISyncParams& rec, std::string& out);
void dumpContents(const _OMSYMAPIContext& rec, std::string& out);
