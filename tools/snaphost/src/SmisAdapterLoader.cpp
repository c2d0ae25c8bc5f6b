#include "SmisAdapterLoader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "JobFile.h"
#include "PluginLoader.h"

namespace snaphost {

namespace {
constexpr std::size_t kMaxPasswordFile = 4096;
}

std::string readSmisPassword(const std::string& provider, const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw JobError("SMI-S provider '" + provider + "': cannot read password file " + file + ": " +
                            std::strerror(errno));
    std::string content(kMaxPasswordFile + 1, '\0');
    in.read(&content[0], static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(in.gcount()));
    if (content.size() > kMaxPasswordFile) {
        std::fill(content.begin(), content.end(), '\0');
        throw JobError("SMI-S provider '" + provider + "': password file " + file + " is longer than " +
                       std::to_string(kMaxPasswordFile) + " bytes");
    }
    const std::size_t end = content.find_first_of("\r\n");
    std::string password = content.substr(0, end);
    std::fill(content.begin(), content.end(), '\0');
    if (password.find('\0') != std::string::npos) {
        std::fill(password.begin(), password.end(), '\0');
        throw JobError("SMI-S provider '" + provider + "': password file " + file + " holds a NUL character");
    }
    return password;
}

WipedText::~WipedText() { std::fill(text.begin(), text.end(), '\0'); }

SmisAdapter::SmisAdapter(const std::string& path) {
    dlerror();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* e = dlerror();
        throw PluginError("cannot load the SMI-S adapter " + path + ": " + (e ? e : "unknown error"));
    }
    try {
        auto abi = reinterpret_cast<snaphost_smis_abi_fn>(symbol("snaphost_smis_abi", path));
        if (abi() != SNAPHOST_SMIS_ABI)
            throw PluginError("the SMI-S adapter " + path + " does not fit this snaphost (interface " +
                              std::to_string(abi()) + ", expected " + std::to_string(SNAPHOST_SMIS_ABI) + ")");
        cmd = reinterpret_cast<snaphost_smis_cmd_fn>(symbol("snaphost_smis_cmd", path));
        words = reinterpret_cast<snaphost_smis_words_fn>(symbol("snaphost_smis_words", path));
        run = reinterpret_cast<snaphost_smis_run_fn>(symbol("snaphost_smis_run", path));
    } catch (...) {
        dlclose(handle_);
        handle_ = nullptr;
        throw;
    }
}

SmisAdapter::~SmisAdapter() {
    if (handle_) dlclose(handle_);
}

void* SmisAdapter::symbol(const char* name, const std::string& path) {
    void* p = dlsym(handle_, name);
    if (!p) throw PluginError(std::string("'") + name + "' not found in the SMI-S adapter " + path);
    return p;
}

}  // namespace snaphost
