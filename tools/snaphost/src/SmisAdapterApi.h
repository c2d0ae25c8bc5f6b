// The C interface between snaphost and its SMI-S adapter library
// (libsnaphost_smis.so, tools/snaphost/adapter): snaphost loads the plug-in
// first, then the adapter with dlopen; the adapter is linked against the
// plug-in's exported SMI-S classes and binds to the loaded copy by its
// soname. Nothing of C++ crosses this interface but the host's snapshot
// descriptor, handed over as the entry points take it (OMSO::SnapInfo*).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Bumped whenever a declaration below changes.
#define SNAPHOST_SMIS_ABI 3

// The provider to connect to. The password is the one secret: the adapter
// hands it to the connection only and never prints it.
struct snaphost_smis_provider {
    const char* address;
    int port;
    const char* nameSpace;
    const char* user;
    const char* password;
    int ssl;          // 0 HTTP, 1 HTTPS
    int timeoutSecs;  // 0: the configured default
    int maxRetries;   // tries per question; 0: the default budget
};

// One line of output (without its newline).
typedef void (*snaphost_smis_line)(void* context, const char* line);

// What snaphost_smis_cmd did.
enum snaphost_smis_status {
    SNAPHOST_SMIS_RAN = 0,          // the command ran; *result holds its result
    SNAPHOST_SMIS_USAGE = 1,        // unknown word or wrong typed-argument count (a line said why)
    SNAPHOST_SMIS_UNREACHABLE = 2,  // the provider could not be connected
    SNAPHOST_SMIS_FAILED = 3,       // the command let an exception escape (a line said which)
    SNAPHOST_SMIS_BAD_KEPT = 4,     // smis run: a kept field is no valid value (a line said which)
};

typedef int (*snaphost_smis_abi_fn)(void);
// Connects, runs one command on a fresh command object with the arguments,
// disconnects. Each out value goes to `value`, each message to `error`.
typedef int (*snaphost_smis_cmd_fn)(const struct snaphost_smis_provider* provider, const char* word, int argc,
                                    const char* const* argv, int* result, snaphost_smis_line value,
                                    snaphost_smis_line error, void* context);
// The command words with their arguments, one per line to `line`.
typedef void (*snaphost_smis_words_fn)(snaphost_smis_line line, void* context);

// The operations of a snapshot object "snaphost smis run" drives: the
// fifteen virtual operations in the order of their slots, then the five
// lookups.
#define SNAPHOST_SMIS_OPERATIONS                                                                                  \
    {"PrepareSnap",           "SnapCreate",          "UnprepareSnap",      "SnapRestore",                         \
     "MapSnap",               "UnmapSnap",           "SnapDelete",         "IsSupported",                         \
     "IsSnapMapped",          "GetSnapStatus",       "SnapSyncOp",         "CreateCloneVolume",                   \
     "AttachCloneVolume",     "DetachSnap",          "CheckArrayExistence", "GetSyncPathFromSource",              \
     "GetSyncPathFromTarget", "GetSyncPathFromTargetAndSource",           "GetSnapObjectProperty",               \
     "SetSnapObjectProperty"}

// One named text: a parameter of a snapshot object, an operation's
// argument, or a field the host keeps between runs.
struct snaphost_smis_field {
    const char* name;
    const char* value;
};

// What one operation of a snapshot object answered.
struct snaphost_smis_outcome {
    const char* operation;
    int result;
    int success;          // 1: the operation's success result
    const char* meaning;  // what the result means
    int lastError;        // the object's m_LastError / m_LastErrorMsg after it
    const char* lastErrorMsg;
    const char* targetDev;  // the object's target and synchronization path after it
    const char* targetDevPath;
    const char* syncPath;
    int valueCount;  // a lookup's answers (e.g. "Name=path" per relation found)
    const char* const* values;
};
typedef void (*snaphost_smis_outcome_fn)(void* context, const struct snaphost_smis_outcome* outcome);
typedef void (*snaphost_smis_field_fn)(void* context, const char* name, const char* value);
// Writes every field to keep of the object now, in one step, where the host
// keeps them between runs (its state file); 1 when they are kept, 0 when
// not. Called just before a creation is sent, so that a process that dies
// while the provider acts leaves its record to the next run.
typedef int (*snaphost_smis_fields_fn)(void* context, int count, const struct snaphost_smis_field* fields);

// Makes one snapshot object of the plug-in for the provider with the
// parameters (job fields: systemName, snapName, snapOp, ... and the
// operations' arguments syncOp, noWait, snapType, copyType, label,
// objectPath, property, value) and the fields kept by an earlier run,
// attaches `descriptor` (OMSO::SnapInfo*, may be null) to the object and
// its connection, runs the operations in order (each one's outcome to
// `outcome`) and then hands every field to keep to `kept`, also after a
// failure; before each creation it sends, every field to keep so far goes to
// `keepNow` (a creation not kept is not sent). SNAPHOST_SMIS_USAGE: an unknown operation or a bad parameter,
// SNAPHOST_SMIS_BAD_KEPT: a bad kept field (nothing was run either way). The password is never among the kept fields.
typedef int (*snaphost_smis_run_fn)(const struct snaphost_smis_provider* provider, void* descriptor, int paramCount,
                                    const struct snaphost_smis_field* params, int keptCount,
                                    const struct snaphost_smis_field* keptIn, int operationCount,
                                    const char* const* operations, snaphost_smis_outcome_fn outcome,
                                    snaphost_smis_field_fn kept, snaphost_smis_fields_fn keepNow,
                                    snaphost_smis_line error, void* context);

#ifdef __cplusplus
}
#endif
