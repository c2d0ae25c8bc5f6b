// Construction of the per-call OMSYMAPI object: from an explicit parameter
// record (initOMSYMAPI), or from a batch of descriptors that carry unique
// snapshot identifiers (initializeOMSYMAPI). The object belongs to the worker
// that asked for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/SnapEngineTypes.h"
#include "host/SnapInfo.h"

class OMSYMAPI;
class OMJobClient;

// What a worker knows about the array to work on.
struct _OMSOSymAPIInitParams {
    std::int32_t nJobId = 0;
    OMJobClient* pJobClient = nullptr;   // no worker sets it
    std::string sSymmId;
    std::string sHostName;               // SMI-S host ("hostName" of the array information)
    std::string sHostUserName;           // SMI-S user
    std::string sHostPassword;           // SMI-S password; never logged
    std::string sRemoteSymmId;
    std::int32_t nEngineId = 0;          // host snap engine type of the array
    bool bServingRemoteRequest = false;
    _OMSYMAPIReplicationType eReplicationType = OMSYMAPI_REPL_NONE;
    _OMSYMAPIReplicationMode eReplicationMode = OMSYMAPI_REPL_MODE_SYNC;
    std::int32_t nFailureKind = 0;       // out: failure kind reported by the initialisation
    std::string sErrorString;            // out: text of the construction failure
};

// The failure kind of an initialisation that could not create its session.
constexpr std::int32_t OMSO_FAILURE_KIND_SESSION = 2;

// The snapshot type of a host snap engine type (4 mirror, 5 snap, 28 clone,
// 47 virtual-pool snap); false for any other.
bool SnapshotTypeOfEngine(int nEngineId, int& nSnapshotType);
// The host snap engine type of a snapshot type (the inverse of
// SnapshotTypeOfEngine); 0 for a type no engine type gives.
int EngineOfSnapshotType(int nSnapshotType);

// Fills params for a session on array sSymmId with the array information
// pSnapInfo has for it, the job of pOSUtil and the replication given. False
// when pSnapInfo has no array information for it (nothing logged).
bool ArraySessionParams(OMSO::SnapInfo* pSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                        _OMSYMAPIReplicationType eReplicationType, _OMSYMAPIReplicationMode eReplicationMode,
                        _OMSOSymAPIInitParams& params);

// Builds and initialises an object. szContext is the serialised engine
// context received with a remote request (null otherwise). Null with
// nFailureKind and sErrorString of the record set on failure.
std::unique_ptr<OMSYMAPI> initOMSYMAPI(_OMSOSymAPIInitParams& params, OMSO::OMOSUtil* pOSUtil,
                                       OMSO::SnapInfo* pSnapInfo, const char* szContext);

// The object for the array of the first descriptor whose unique identifier
// and array information yield one. Descriptors that fail are marked with
// eFailStatus and an error; null when none yields an object. bIsVMWare tells
// whether the batch's source is an ESX device. count must be at least 1 and
// every descriptor non-null (the worker frame sees to that).
std::unique_ptr<OMSYMAPI> initializeOMSYMAPI(OMSO::SnapInfo** ppSnapInfo, short nCount, OMSO::OMOSUtil* pOSUtil,
                                             OMSO::SnapStatus eFailStatus, bool& bIsVMWare,
                                             _OMSYMAPIReplicationType eReplicationType,
                                             _OMSYMAPIReplicationMode eReplicationMode);

// Whether the first descriptor's source path is a VMware source ("hmdtype"
// exactly "vmware"). False (every descriptor marked with eFailStatus and
// 62001) when the source path cannot be read.
bool IsHMDTypeVMWare(OMSO::SnapInfo** ppSnapInfo, short nCount, OMSO::SnapStatus eFailStatus, bool& bIsVMWare);
