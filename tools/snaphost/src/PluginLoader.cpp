/*
 * Turns a library name given by a user into a loaded handle and typed function pointers. A bare
 * file name is first made into a path, the file's kind is checked, and only then does dlopen see
 * it; the Plugin constructor keeps the handle that later symbol lookups use. Batch entry names
 * must pass a fixed set before the cast, because dlsym returns an untyped address and cannot
 * reveal a wrong signature. The loading function reports failure as null with a reason, which the
 * class turns into PluginError.
 */
#include "PluginLoader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <set>

#include "Shown.h"

namespace snaphost {

namespace {

// Membership here is all that justifies the cast in batchEntry, so a name belongs in the set only
// if its function has the BatchEntry signature.
const std::set<std::string>& batchEntries() {
    static const std::set<std::string> names = {
        "symm_prepareDevices",  "symm_prepareRemoteSnaps", "symm_unprepareDevices", "symm_preSnapDevices",
        "symm_snapDevices",     "symm_postSnapDevices",    "symm_createRemoteSnaps", "symm_isMapped",
        "symm_mapSnaps",        "symm_unmapSnaps",         "symm_deleteSnaps",       "symm_deleteRemoteSnaps",
        "symm_revertSnaps",     "symm_reconcileSnaps",     "symm_execSnapEngineOp",
    };
    return names;
}

std::string dlerr() {
    const char* e = dlerror();
    return e ? e : "unknown error";
}

}  // namespace

std::string namedLibraryPath(const std::string& named) {
    // An empty name passes through unchanged for the caller to refuse, and dlopen already takes a
    // name with a slash as a path.
    if (named.empty() || named.find('/') != std::string::npos) return named;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(named, ec);
    // Without a current directory to prepend, "libx.so" becomes "./libx.so": the slash alone keeps
    // dlopen off its search path.
    return ec ? "./" + named : absolute.string();
}

void* openNamedLibrary(const std::string& named, int flags, std::string& why) {
    const std::string path = namedLibraryPath(named);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        why = std::string("cannot open it: ") + std::strerror(errno);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        why = "it is a directory";
        return nullptr;
    }
    // dlopen would wait for ever on a FIFO for a writer, and read a device:
    // a library is a regular file.
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file (a FIFO, socket or device)";
        return nullptr;
    }
    // Clears any earlier error, so that the text read after a failure belongs to this dlopen.
    dlerror();
    void* handle = dlopen(path.c_str(), flags);
    if (handle) return handle;
    why = dlerr();
    // dlopen says "invalid ELF header" or "file too short" for a file that
    // is no library, or names a wrong one: say what the file is.
    char magic[4] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape. A file shorter than four bytes fails the length test.
    const bool elf = fd >= 0 && ::read(fd, magic, sizeof magic) == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
    if (fd >= 0) ::close(fd);
    if (!elf) why = "not a shared library (no ELF header)";
    return nullptr;
}

Plugin::Plugin(const std::string& path) : path_(namedLibraryPath(path)) {
    if (path.empty()) throw PluginError("no plug-in path given");
    if (::access(path_.c_str(), F_OK) != 0) throw PluginError("plug-in not found: " + path_);
    // RTLD_NODELETE: the plug-in stays mapped until the process ends, as a
    // host keeps it. It pins the array library for the whole process and
    // keeps process-wide state reachable only through its own globals;
    // unmapping it at exit would orphan that state, not free it.
    std::string why;
    // RTLD_NOW makes an unresolved function fail here instead of in the middle of a later call;
    // RTLD_LOCAL keeps the plug-in's symbols out of the lookups of libraries loaded afterwards.
    handle_ = openNamedLibrary(path_, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE, why);
    if (!handle_) throw PluginError("cannot load plug-in " + path_ + ": " + why);
}

Plugin::~Plugin() {
    if (handle_) dlclose(handle_);
}

void* Plugin::symbol(const std::string& name) {
    dlerror();
    void* p = dlsym(handle_, name.c_str());
    if (!p) throw PluginError("entry point '" + name + "' not found in plug-in " + path_);
    return p;
}

std::string Plugin::version() {
    auto fn = reinterpret_cast<VersionEntry>(symbol("symm_version"));
    // The -1 values show whether the entry point filled in all three numbers; 0.0.0 is accepted as
    // a version.
    short major = -1, minor = -1, revision = -1;
    fn(&major, &minor, &revision);
    if (major < 0 || minor < 0 || revision < 0) throw PluginError("plug-in " + path_ + " reported no version");
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(revision);
}

IsSupportedEntry Plugin::isSupportedEntry() {
    return reinterpret_cast<IsSupportedEntry>(symbol("symm_isSupported"));
}

bool Plugin::isSupportedName(const std::string& name) {
    return name == "isSupported" || name == "symm_isSupported";
}

// Expects the full name: "symm_snapDevices" is found, "snapDevices" is not.
bool Plugin::isBatchEntry(const std::string& symbol) {
    return batchEntries().count(symbol) > 0;
}

std::string Plugin::notAnEntryPoint(const std::string& name, bool isSupportedToo) {
    if (isBatchEntry(name.rfind("symm_", 0) == 0 ? name : "symm_" + name)) return "";
    std::set<std::string> names;
    // Drops the five characters of "symm_". Collecting into a second set keeps the list sorted
    // when isSupported joins it, between isMapped and mapSnaps.
    for (const auto& n : batchEntries()) names.insert(n.substr(5));
    if (isSupportedToo) names.insert("isSupported");
    std::string known;
    for (const auto& n : names) known += (known.empty() ? "" : ", ") + n;
    return "'" + shown(name) + "' is not a batch entry point" + (isSupportedToo ? " or isSupported" : "") +
           " (one of: " + known + ")";
}

BatchEntry Plugin::batchEntry(const std::string& name, std::string* symbolOut, bool isSupportedToo) {
    std::string sym = name.rfind("symm_", 0) == 0 ? name : "symm_" + name;
    // The name is refused before any lookup, so a symbol the plug-in does export still cannot be
    // called through the wrong signature.
    const std::string problem = notAnEntryPoint(name, isSupportedToo);
    if (!problem.empty()) throw PluginError(problem);
    if (symbolOut) *symbolOut = sym;
    return reinterpret_cast<BatchEntry>(symbol(sym));
}

std::string Plugin::defaultPath() {
    char buf[PATH_MAX];
    // readlink adds no terminating NUL, so the string below is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "libomso_symm.so";
    std::string exe(buf, static_cast<std::size_t>(n));
    auto slash = exe.rfind('/');
    std::string dir = slash == std::string::npos ? "." : exe.substr(0, slash);
    // For a program at /opt/x/bin/snaphost this gives /opt/x/bin/../lib/libomso_symm.so.
    return dir + "/../lib/libomso_symm.so";
}

}  // namespace snaphost
