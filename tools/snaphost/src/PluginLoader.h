// Loads the plug-in with dlopen, as a host does, and resolves its entry
// points by name.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace OMSO {
class SnapInfo;
class OMOSUtil;
}  // namespace OMSO

namespace snaphost {

struct PluginError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The signature of every batch entry point.
using BatchEntry = int (*)(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os);
using VersionEntry = void (*)(short* major, short* minor, short* revision);
// symm_isSupported: device path, snap type, context, error-text buffer, its length.
using IsSupportedEntry = int (*)(const char* device, int snapType, void* context, char* errorText, short length);

// The file a user named as a library: a name without a slash is the file of
// the current directory, made absolute (dlopen would look such a name up on
// the library search path and load another file of that name).
std::string namedLibraryPath(const std::string& named);

// dlopen of the file named (namedLibraryPath) with flags; null with `why`:
// "no such file", "is a directory", "not a regular file" (a FIFO, which
// dlopen would wait on for ever, or a device), "not a shared library (no
// ELF header)" or dlopen's own reason.
void* openNamedLibrary(const std::string& named, int flags, std::string& why);

class Plugin {
public:
    // Loads the file named (namedLibraryPath). Throws
    // PluginError("cannot load plug-in <path>: <reason>").
    explicit Plugin(const std::string& path);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const std::string& path() const { return path_; }
    // The version as "major.minor.revision"; throws when symm_version is missing.
    std::string version();
    // A batch entry point by its name ("snapDevices" or "symm_snapDevices").
    // Only the known batch entry points are accepted: calling an entry point
    // of another signature through this one would be undefined. A name
    // refused is told the known ones, with isSupported when isSupportedToo
    // (the caller takes that name itself).
    BatchEntry batchEntry(const std::string& name, std::string* symbol = nullptr, bool isSupportedToo = false);

    // symm_isSupported; throws when missing.
    IsSupportedEntry isSupportedEntry();
    // Whether a name is symm_isSupported (with or without the symm_ prefix).
    static bool isSupportedName(const std::string& name);

    // Whether a name is one of the batch entry points.
    static bool isBatchEntry(const std::string& symbol);
    // "" for a batch entry point's name (with or without symm_), else why it
    // is none, listing the names (isSupported too when isSupportedToo).
    static std::string notAnEntryPoint(const std::string& name, bool isSupportedToo);
    // The plug-in next to the running program: <exe dir>/../lib/libomso_symm.so.
    static std::string defaultPath();

private:
    void* symbol(const std::string& name);
    std::string path_;
    void* handle_ = nullptr;
};

}  // namespace snaphost
