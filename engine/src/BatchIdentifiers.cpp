// The batch reading of unique identifiers and the batch-array rule.
#include "engine/BatchIdentifiers.h"

#include <cstdio>
#include <vector>

#include "OMSYMAPI.h"
#include "OMSYMAPIUtils.h"
#include "engine/EngineConstruction.h"
#include "engine/DescriptorText.h"
#include "engine/SnapEngineTypes.h"
#include "engine/SnapIdentifiers.h"

// Filters a batch of snapshot descriptors down to those one engine object can handle. Each
// descriptor's identifier text is read and parsed into array, source and target device, then its
// array and its engine type are compared with those in the engine's context. A descriptor that
// fails a step gets the caller's failure status and an error text of its own, while the log line
// goes to the batch's first descriptor; the rest of the batch carries on.
bool ReadBatchIdentifier(OMSO::SnapInfo* pLog, const char* szTag, OMSO::SnapInfo* pSnap,
                         OMSO::SnapStatus eFailStatus, BatchIdentifier& id) {
    ReadMetadataText<OMSO_UNIQUE_ID_BUFFER>(pSnap, OMSO_METADATA_UNIQUE_ID, id.sText, FailedRead::Empty);
    const char* szId = id.sText.c_str();
    if (szId[0] != '\0' && parseUniqueIdentifier(szId, id.sSymmId, id.sSrcDev, id.sTgtDev)) return true;
    pLog->log(2, szTag, "Failed to get Symmetrix information from unique identifier [%s]", szId);
    pSnap->setSnapStatus(eFailStatus);
    pSnap->setSnapError(OMSO_ERR_UNIQUE_ID, "Failed to parse device identifier to get snap/mirror info");
    return false;
}

// Returns a reference into the engine's context, so it is valid only as long as that engine
// object.
const std::string& BatchArrayOf(const OMSYMAPI& api) { return api.m_context.sSymmId; }

bool IsOnBatchArray(OMSO::SnapInfo* pLog, const char* szTag, OMSO::SnapInfo* pSnap, const BatchIdentifier& id,
                    const std::string& sBatchSymmId, OMSO::SnapStatus eFailStatus) {
    if (id.sSymmId == sBatchSymmId) return true;
    // The identifier is at most 1023 characters and the arrays shorter still:
    // the text is cut, never overrun, should it not fit.
    char szText[2200];
    std::snprintf(szText, sizeof szText, "Snapshot [%s] is on array [%s], not on the batch array [%s]",
                  id.sText.c_str(), id.sSymmId.c_str(), sBatchSymmId.c_str());
    pLog->log(2, szTag, "%s", szText);
    pSnap->setSnapStatus(eFailStatus);
    pSnap->setSnapError(OMSO_ERR_ARRAY_INFO, szText);
    return false;
}

// False means the type could not be determined, not that it is wrong; no status or error is set
// here. The array has to be selected before its info text is requested.
bool DescriptorEngineType(OMSO::SnapInfo* pSnap, const std::string& sSymmId, int& nEngineType) {
    if (sSymmId.empty() || pSnap->selectArray(sSymmId.c_str()) != 0) return false;
    std::vector<char> info(4096, '\0');
    short nLength = static_cast<short>(info.size());
    if (pSnap->getArrayInfoText(info.data(), &nLength) != 0) return false;
    // Forces a terminator, so parsing stops inside the buffer even if the text filled all 4096
    // bytes.
    info.back() = '\0';
    std::string sHost, sUser, sPassword;  // read along, never used or logged
    return parseArrayInfo(info.data(), nEngineType, sHost, sUser, sPassword);
}

int BatchEngineTypeOf(const OMSYMAPI& api) { return EngineOfSnapshotType(api.m_context.eSnapshotType); }

bool IsOfBatchEngine(OMSO::SnapInfo* pLog, const char* szTag, OMSO::SnapInfo* pSnap, const BatchIdentifier& id,
                     int nBatchEngineType, OMSO::SnapStatus eFailStatus) {
    int nEngineType = 0;
    // Only a type that was read and differs is refused; a descriptor whose type cannot be read
    // passes.
    if (!DescriptorEngineType(pSnap, id.sSymmId, nEngineType) || nEngineType == nBatchEngineType) return true;
    char szText[1200];
    // Fits uncut: 1023 identifier characters, 65 of fixed text and two numbers of at most 11 make
    // 1110, below 1200.
    std::snprintf(szText, sizeof szText, "Snapshot [%s] is of engine type [%d], not of the batch engine type [%d]",
                  id.sText.c_str(), nEngineType, nBatchEngineType);
    pLog->log(2, szTag, "%s", szText);
    pSnap->setSnapStatus(eFailStatus);
    pSnap->setSnapError(OMSO_ERR_ARRAY_INFO, szText);
    return false;
}

std::vector<BatchIdentifier> ReadBatchIdentifiers(OMSO::SnapInfo** snaps, short count, const char* szTag,
                                                  const OMSYMAPI& api, OMSO::SnapStatus eFailStatus) {
    std::vector<BatchIdentifier> ids;
    const std::string& sBatchSymmId = BatchArrayOf(api);
    const int nBatchEngineType = BatchEngineTypeOf(api);
    for (short i = 0; i < count; ++i) {
        BatchIdentifier id;
        // Keeps the position in snaps, since refused entries shift the result: with three
        // descriptors and the second refused, the entries carry 0 and 2.
        id.nIndex = i;
        // Must run first: the two checks below use the array id it parses.
        if (!ReadBatchIdentifier(snaps[0], szTag, snaps[i], eFailStatus, id)) continue;
        if (!IsOnBatchArray(snaps[0], szTag, snaps[i], id, sBatchSymmId, eFailStatus)) continue;
        if (!IsOfBatchEngine(snaps[0], szTag, snaps[i], id, nBatchEngineType, eFailStatus)) continue;
        ids.push_back(std::move(id));
    }
    return ids;
}
