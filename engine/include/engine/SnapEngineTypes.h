// Values the snap engine's workers share: the operation given to the
// pass-through test, the replication choices of a batch and the error codes
// written into the host descriptors.
#pragma once

// The operation whose test action the pass-through test applies. 4 and every
// value above 11 have no test action.
enum _OMSYMAPIOpType : int {
    OMSYMAPI_OP_PREPARE = 0,
    OMSYMAPI_OP_PREPARE_ALT = 1,  // same test action as prepare; no entry point passes it
    OMSYMAPI_OP_PRESNAP = 2,
    OMSYMAPI_OP_SNAP = 3,
    OMSYMAPI_OP_POSTSNAP = 5,
    OMSYMAPI_OP_MAP = 6,
    OMSYMAPI_OP_UNMAP = 7,
    OMSYMAPI_OP_DELETE = 8,
    OMSYMAPI_OP_REVERT = 9,
    OMSYMAPI_OP_RECONCILE = 10,
    OMSYMAPI_OP_EXEC = 11,
};

// How the batch's source is replicated.
enum _OMSYMAPIReplicationType : int {
    OMSYMAPI_REPL_NONE = 0,
    OMSYMAPI_REPL_SNAP_PHASES = 1,       // pre-snap, post-snap and remote-snapshot entry points
    OMSYMAPI_REPL_REMOTE_PREPARE = 2,    // prepare the copy on the remote array of an SRDF pair
    OMSYMAPI_REPL_ACTIVATE_BOTH = 3,     // activate both sides of a synchronous SRDF pair
};

enum _OMSYMAPIReplicationMode : int {
    OMSYMAPI_REPL_MODE_SYNC = 0,
    OMSYMAPI_REPL_MODE_ASYNC = 1,
};

// Error codes written with setSnapError.
enum OMSOSymmErrorCode : int {
    OMSO_ERR_ACTIVATE_FAILED = 60001,       // snap, post-snap (text from the copy engine)
    OMSO_ERR_DELETE_FAILED = 60004,         // copy deletion failed
    OMSO_ERR_REVERT_FAILED = 60005,
    OMSO_ERR_RECONCILE_FAILED = 60006,      // reconcile: the snapshot could not be checked (proxy unreachable)
    OMSO_ERR_SOURCE_UNKNOWN = 62001,        // source device of the snapshot unknown
    OMSO_ERR_ESX_HOST_UNKNOWN = 62002,      // host identifier of the ESX server unknown
    OMSO_ERR_INITIATORS_NOT_FOUND = 62003,  // host or ESX initiators not found
    OMSO_ERR_ARRAY_INFO = 62005,            // array or device information not found
    OMSO_ERR_PREPARE_FAILED = 62008,        // preparation refused or failed
    OMSO_ERR_CONFIG_CHANGE_DISABLED = 62009,
    OMSO_ERR_UNMAP_FAILED = 62010,
    OMSO_ERR_ENGINE_INIT = 62031,           // engine object could not be built
    OMSO_ERR_UNIQUE_ID = 62033,             // unique snapshot identifier missing or not parseable
    OMSO_ERR_ENGINE_INIT_KIND2 = 62037,     // engine object not built, failure kind 2
    OMSO_ERR_MAP_FAILED = 62101,
    OMSO_ERR_PREPARE_REPLY_FAILED = 62102,  // error code 1 in the reply of the reservation or copy step
};
