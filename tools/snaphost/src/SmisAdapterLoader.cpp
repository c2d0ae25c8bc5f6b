/*
 * Reads the SMI-S provider's password from its file and loads the adapter library, resolving its
 * entry points into typed function pointers. Failures surface as exceptions, JobError for the
 * password file and PluginError for the library, so a constructed SmisAdapter has all its pointers
 * set.
 */
#include "SmisAdapterLoader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "JobFile.h"
#include "PluginLoader.h"
#include "Shown.h"

namespace snaphost {

namespace {
// Limits the whole file, not just the line that is used.
constexpr std::size_t kMaxPasswordFile = 4096;
}

std::string readSmisPassword(const std::string& provider, const std::string& file) {
    const std::string what = "SMI-S provider '" + provider + "': ";
    const std::string named = what + "password file " + oneLine(file);
    // Only a regular file that no one else may read, read without blocking
    // as the job file is: a FIFO, a device or a directory is refused.
    std::string content;
    try {
        content = readRegularFile(file, kMaxPasswordFile, [&](const struct stat& st) {
            // Mode 0600 passes, 0640 and 0604 do not.
            if ((st.st_mode & (S_IRGRP | S_IROTH)) == 0) return;
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            throw JobError(named + " can be read by group or others (mode " + mode + ")");
        });
    } catch (const RegularFileFault& f) {
        if (f.kind == RegularFileFault::NotRegular) throw JobError(named + " is not a regular file");
        if (f.kind == RegularFileFault::TooLarge)
            throw JobError(named + " is longer than " + std::to_string(kMaxPasswordFile) + " bytes");
        throw JobError(what + "cannot read password file " + oneLine(file) + ": " + std::strerror(f.error));
    }
    if (content.empty()) throw JobError(named + " is empty");
    // Stops at either character, so a CRLF ending leaves no stray carriage return; without a line
    // end the whole content is the password.
    const std::size_t end = content.find_first_of("\r\n");
    std::string password = content.substr(0, end);
    std::fill(content.begin(), content.end(), '\0');
    if (password.empty()) throw JobError(named + " holds no password (its first line is empty)");
    // The adapter takes the password as a C string, which would end at the NUL and silently drop
    // the rest.
    if (password.find('\0') != std::string::npos) {
        std::fill(password.begin(), password.end(), '\0');
        throw JobError(named + " holds a NUL character");
    }
    return password;
}

WipedText::~WipedText() { std::fill(text.begin(), text.end(), '\0'); }

SmisAdapter::SmisAdapter(const std::string& path) {
    std::string why;
    // RTLD_NOW makes a missing symbol fail here and not in the middle of a command.
    handle_ = openNamedLibrary(path, RTLD_NOW | RTLD_LOCAL, why);
    if (!handle_) throw PluginError("cannot load the SMI-S adapter " + namedLibraryPath(path) + ": " + why);
    try {
        // The interface number is compared before the other functions are looked up, since their
        // casts hold only for matching declarations.
        auto abi = reinterpret_cast<snaphost_smis_abi_fn>(symbol("snaphost_smis_abi", path));
        if (abi() != SNAPHOST_SMIS_ABI)
            throw PluginError("the SMI-S adapter " + path + " does not fit this snaphost (interface " +
                              std::to_string(abi()) + ", expected " + std::to_string(SNAPHOST_SMIS_ABI) + ")");
        cmd = reinterpret_cast<snaphost_smis_cmd_fn>(symbol("snaphost_smis_cmd", path));
        words = reinterpret_cast<snaphost_smis_words_fn>(symbol("snaphost_smis_words", path));
        run = reinterpret_cast<snaphost_smis_run_fn>(symbol("snaphost_smis_run", path));
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the library is
        // closed here.
        dlclose(handle_);
        handle_ = nullptr;
        throw;
    }
}

SmisAdapter::~SmisAdapter() {
    // Unloading leaves cmd, words and run dangling, so the adapter must outlive every call through
    // them.
    if (handle_) dlclose(handle_);
}

void* SmisAdapter::symbol(const char* name, const std::string& path) {
    void* p = dlsym(handle_, name);
    if (!p) throw PluginError(std::string("'") + name + "' not found in the SMI-S adapter " + path);
    return p;
}

}  // namespace snaphost
