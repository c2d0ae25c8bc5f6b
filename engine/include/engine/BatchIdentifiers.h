// Reading a batch's unique snapshot identifiers (metadata 0) once the engine
// object exists, and the batch-array rule every batch worker applies.
//
// The engine object of a batch is built for the array of the first usable
// descriptor, and every copy request of the batch runs on that array. A
// descriptor whose identifier names another array would have its request
// sent to a pair on the wrong array, so it is left out of the batch: status
// eFailStatus and error 62005 "Snapshot [<id>] is on array [<its array>], not
// on the batch array [<engine's array>]".
//
// The object also works with one technology (clone, mirror, snap or virtual-
// pool snap), the engine type of the array information it was built from. A
// descriptor whose own array information gives another engine type would
// have its copy handled by the wrong technology, so it is left out too, with
// eFailStatus and 62005 "Snapshot [<id>] is of engine type [<its type>], not
// of the batch engine type [<engine's type>]". A descriptor without readable
// array information of its own is not known to differ and takes part.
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

// The engine type the descriptor's own array information gives for sSymmId
// (its "engineId"); false, logging nothing, when it has none to read.
bool DescriptorEngineType(OMSO::SnapInfo* pSnap, const std::string& sSymmId, int& nEngineType);

// The batch engine type: the host engine type of the engine object's
// technology.
int BatchEngineTypeOf(const OMSYMAPI& api);

// The engine-type rule. True when the descriptor's engine type (its own array
// information for the identifier's array) is nBatchEngineType or cannot be
// read; otherwise logs (2) the error text through pLog, marks the descriptor
// with eFailStatus and OMSO_ERR_ARRAY_INFO (62005) and that text, and returns
// false.
bool IsOfBatchEngine(OMSO::SnapInfo* pLog, const char* szTag, OMSO::SnapInfo* pSnap, const BatchIdentifier& id,
                     int nBatchEngineType, OMSO::SnapStatus eFailStatus);

// Reads the whole batch in order with ReadBatchIdentifier and applies the
// batch-array and engine-type rules against the engine object: the
// identifiers of the descriptors that take part, in batch order. The others
// are marked.
std::vector<BatchIdentifier> ReadBatchIdentifiers(OMSO::SnapInfo** snaps, short count, const char* szTag,
                                                  const OMSYMAPI& api, OMSO::SnapStatus eFailStatus);
