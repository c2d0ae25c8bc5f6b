// The C interface between snaphost and its SMI-S adapter library
// (libsnaphost_smis.so, tools/snaphost/adapter): snaphost loads the plug-in
// first, then the adapter with dlopen; the adapter is linked against the
// plug-in's exported SMI-S classes and binds to the loaded copy by its
// soname. Nothing of C++ crosses this interface.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Bumped whenever a declaration below changes.
#define SNAPHOST_SMIS_ABI 1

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
};

// One line of output (without its newline).
typedef void (*snaphost_smis_line)(void* context, const char* line);

// What snaphost_smis_cmd did.
enum snaphost_smis_status {
    SNAPHOST_SMIS_RAN = 0,          // the command ran; *result holds its result
    SNAPHOST_SMIS_USAGE = 1,        // unknown word or wrong typed-argument count (a line said why)
    SNAPHOST_SMIS_UNREACHABLE = 2,  // the provider could not be connected
    SNAPHOST_SMIS_FAILED = 3,       // the command let an exception escape (a line said which)
};

typedef int (*snaphost_smis_abi_fn)(void);
// Connects, runs one command on a fresh command object with the arguments,
// disconnects. Each out value goes to `value`, each message to `error`.
typedef int (*snaphost_smis_cmd_fn)(const struct snaphost_smis_provider* provider, const char* word, int argc,
                                    const char* const* argv, int* result, snaphost_smis_line value,
                                    snaphost_smis_line error, void* context);
// The command words with their arguments, one per line to `line`.
typedef void (*snaphost_smis_words_fn)(snaphost_smis_line line, void* context);

#ifdef __cplusplus
}
#endif
