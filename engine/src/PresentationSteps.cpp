// Steps shared by the map and unmap workers.
#include "PresentationSteps.h"

#include "OMSYMAPI.h"
#include "OMSYMAPIUtils.h"
#include "engine/DescriptorText.h"
#include "engine/SnapIdentifiers.h"
#include "records/OMSYMAPIRecords.h"

namespace presentation {

namespace {

// Reads one descriptor text; a failed read leaves it empty.
template <class Getter>
int ReadText(Getter get, std::string& sOut) {
    // The read's code is passed on because the empty text alone cannot tell a failed read from an
    // empty value.
    return ReadDescriptorText(get, sOut, FailedRead::Empty);
}

}  // namespace

std::string ReadUniqueId(OMSO::SnapInfo* snap) {
    std::string s;
    ReadText([snap](char* b, short* n) { return snap->getMetadata(OMSO_METADATA_UNIQUE_ID, b, n); }, s);
    return s;
}

std::string ReadMappedPath(OMSO::SnapInfo* snap) {
    std::string s;
    ReadText([snap](char* b, short* n) { return snap->getMappedPath(b, n); }, s);
    return s;
}

bool ReadEsxHostId(OMSO::SnapInfo* snap, std::string& sHostId) {
    // Any failure of the host, also a buffer too small, leaves no usable id;
    // an empty id would name the local host.
    std::string sRead;
    if (ReadText([snap](char* b, short* n) { return snap->getEsxHostId(b, n); }, sRead) != 0 || sRead.empty())
        return false;
    // Assigned only after a usable read, so on false the caller's string keeps its earlier
    // content.
    sHostId = sRead;
    return true;
}

int HostOption(const char* szName, int def) {
    int nValue = def;
    // The result is ignored: nValue starts as def and keeps it unless the lookup writes a value.
    GetRegInt(nullptr, szName, &nValue);
    return nValue;
}

// Only a host value of exactly 1 wins. With host 0 and snap setting 2 the result is 2; with host 1
// the descriptor is not asked.
int HostOrSnapOption(const SymmWorkerCall& call, const char* szHostName, const char* szSnapName) {
    int nValue = HostOption(szHostName, -1);
    if (nValue == 1) return nValue;
    // Reset so that a rejected host value, such as 0, is not returned as if the descriptor had
    // given it.
    nValue = -1;
    call.first()->getSnapConfigInt(szSnapName, &nValue);
    // An absent setting is logged too, as -1, since only 0 is left out.
    if (nValue != 0)
        call.first()->log(0, call.spec.tag, "OMSYMAPIUtils::readSnapConfigOptions Read snap config [%s = %d]",
                          szSnapName, nValue);
    return nValue;
}

void SyncDatabase(OMSYMAPI& engine, OMSYMAPISyncType eDefault, const char* szKey) {
    _OMSYMAPISyncParams params;
    params.eOMSyncType = eDefault;
    params.sSyncRegKey = szKey;
    engine.Sync(params);
}

void CleanupRestore(const SymmWorkerCall& call, OMSYMAPI& engine, int nSkip, const std::string& sSource,
                    const std::string& sTarget) {
    // Asked even when nSkip already rules the clean-up out, so the log line shows both inputs of
    // the decision.
    const bool bSmartRevert = engine.IsSmartRevertEnabled();
    call.first()->log(0, call.spec.tag, "nSkipRestoreCleanup [%d], IsSmartRevertEnabled [%d]", nSkip,
                      bSmartRevert ? 1 : 0);
    if (nSkip != 0 || !bSmartRevert) return;
    _OMSYMAPIRestoreCleanupParams pair;
    pair.sSourceDevName = sSource;
    pair.sTargetDevName = sTarget;
    // The request does not wait for the restore copy, so the sessions may still be ending when the
    // worker goes on.
    pair.bWaitForRestoreCopy = false;
    _OMSYMAPIRestoreCleanupParamsList request;
    request.paramsList.push_back(pair);
    // A failure is only logged: nothing is returned, so the calling worker cannot react to it.
    if (engine.RestoreCleanup(request) != OMSYMAPI_SUCCESS)
        call.first()->log(2, call.spec.tag, "Failed to cleanup restore sessions");
}

}  // namespace presentation
