// Reading a batch's unique snapshot identifiers (metadata 0) once the engine
// object exists, and the batch-array rule every batch worker applies.
//
// The engine object of a batch is built for the array of the first usable
// descriptor, and every copy request of the batch runs on that array. A
// descriptor whose identifier names another array would have its request
// sent to a pair on the wrong array, so it is left out of the batch: status
// eFailStatus and error 62005 "Snapshot [<id>] is on array [<its array>], not
// on the batch array [<engine's array>]".
#pragma once

#include <string>
#include <vector>

#include "host/SnapInfo.h"

class OMSYMAPI;

// One descriptor's identifier, read and parsed.
struct BatchIdentifier {
    short nIndex = 0;      // the descriptor's position in the batch
    std::string sText;     // metadata 0 as read ("" when missing)
    std::string sSymmId;
    std::string sSrcDev;
    std::string sTgtDev;
};

// Reads metadata 0 of the descriptor (1024-byte buffer offered whole, always
// terminated) into id.sText. True when it parses; otherwise logs (2) "Failed
// to get Symmetrix information from unique identifier [%s]" through pLog,
// marks the descriptor with eFailStatus and 62033 "Failed to parse device
// identifier to get snap/mirror info", and returns false. A missing
// identifier reads as empty text.
bool ReadBatchIdentifier(OMSO::SnapInfo* pLog, const char* szTag, OMSO::SnapInfo* pSnap,
                         OMSO::SnapStatus eFailStatus, BatchIdentifier& id);

// The array every copy request of the batch runs on: the engine object's.
const std::string& BatchArrayOf(const OMSYMAPI& api);

// The batch-array rule. True when the identifier names sBatchSymmId;
// otherwise logs (2) the error text through pLog, marks the descriptor with
// eFailStatus and OMSO_ERR_ARRAY_INFO (62005) and that text, and returns
// false.
bool IsOnBatchArray(OMSO::SnapInfo* pLog, const char* szTag, OMSO::SnapInfo* pSnap, const BatchIdentifier& id,
                    const std::string& sBatchSymmId, OMSO::SnapStatus eFailStatus);

// Reads the whole batch in order with ReadBatchIdentifier and applies the
// batch-array rule against the engine object's array: the identifiers of the
// descriptors that take part, in batch order. The others are marked.
std::vector<BatchIdentifier> ReadBatchIdentifiers(OMSO::SnapInfo** snaps, short count, const char* szTag,
                                                  const OMSYMAPI& api, OMSO::SnapStatus eFailStatus);
