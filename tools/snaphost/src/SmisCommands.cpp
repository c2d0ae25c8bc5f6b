#include "SmisCommands.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "JobFile.h"
#include "PluginLoader.h"
#include "SmisAdapterApi.h"
#include "SnapHost.h"

namespace snaphost {

namespace {

constexpr std::size_t kMaxPasswordFile = 4096;

// The password: the first line of its file. Throws JobError when it cannot
// be read; the message never holds any of its content.
std::string readPassword(const std::string& provider, const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw JobError("SMI-S provider '" + provider + "': cannot read password file " + file + ": " +
                            std::strerror(errno));
    std::string content(kMaxPasswordFile + 1, '\0');
    in.read(&content[0], static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(in.gcount()));
    if (content.size() > kMaxPasswordFile)
        throw JobError("SMI-S provider '" + provider + "': password file " + file + " is longer than " +
                       std::to_string(kMaxPasswordFile) + " bytes");
    const std::size_t end = content.find_first_of("\r\n");
    std::string password = content.substr(0, end);
    std::fill(content.begin(), content.end(), '\0');
    if (password.find('\0') != std::string::npos)
        throw JobError("SMI-S provider '" + provider + "': password file " + file + " holds a NUL character");
    return password;
}

// Overwrites the text before it is released.
struct Wiped {
    std::string text;
    ~Wiped() { std::fill(text.begin(), text.end(), '\0'); }
};

// The adapter, loaded after the plug-in; closed when done.
class Adapter {
public:
    explicit Adapter(const std::string& path) {
        dlerror();
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char* e = dlerror();
            throw PluginError("cannot load the SMI-S adapter " + path + ": " + (e ? e : "unknown error"));
        }
        auto abi = reinterpret_cast<snaphost_smis_abi_fn>(symbol("snaphost_smis_abi", path));
        if (abi() != SNAPHOST_SMIS_ABI)
            throw PluginError("the SMI-S adapter " + path + " does not fit this snaphost (interface " +
                              std::to_string(abi()) + ", expected " + std::to_string(SNAPHOST_SMIS_ABI) + ")");
        cmd = reinterpret_cast<snaphost_smis_cmd_fn>(symbol("snaphost_smis_cmd", path));
        words = reinterpret_cast<snaphost_smis_words_fn>(symbol("snaphost_smis_words", path));
    }
    ~Adapter() {
        if (handle_) dlclose(handle_);
    }
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    snaphost_smis_cmd_fn cmd = nullptr;
    snaphost_smis_words_fn words = nullptr;

private:
    void* symbol(const char* name, const std::string& path) {
        void* p = dlsym(handle_, name);
        if (!p) throw PluginError(std::string("'") + name + "' not found in the SMI-S adapter " + path);
        return p;
    }
    void* handle_ = nullptr;
};

struct Lines {
    std::vector<std::string> values, errors;
};

void toValues(void* context, const char* line) { static_cast<Lines*>(context)->values.emplace_back(line); }
void toErrors(void* context, const char* line) { static_cast<Lines*>(context)->errors.emplace_back(line); }

}  // namespace

std::string defaultAdapterPath() {
    std::string plugin = Plugin::defaultPath();
    const std::size_t slash = plugin.rfind('/');
    return (slash == std::string::npos ? std::string(".") : plugin.substr(0, slash)) + "/libsnaphost_smis.so";
}

void addSmisCommands(CLI::App& app, SmisOptions& o) {
    CLI::App* smis = app.add_subcommand("smis", "drive the plug-in's exported SMI-S engine");
    smis->require_subcommand(1);
    CLI::App* cmd = smis->add_subcommand(
        "cmd", "run one SMI-S command (its command word, else its method name) on a provider of the job");
    cmd->add_option("word", o.word, "the command, e.g. AddPortsToHardwareIDCollection")->required();
    cmd->add_option("args", o.args, "the command's arguments, in order (lists comma-separated)");
    cmd->add_option("--provider", o.provider, "the provider's name in the job's \"smisProviders\"")->required();
    cmd->add_option("--job", o.job, "the job file (JSON)")->required();
    cmd->add_flag("--json", o.json, "print the outcome as JSON");
    cmd->add_option("--plugin", o.plugin, "the plug-in (default: the one next to snaphost)");
    cmd->add_option("--adapter", o.adapter, "the SMI-S adapter (default: the one next to the plug-in)");
    o.action = "cmd";
}

bool isSmisCommand(const std::string& name) { return name == "smis"; }

int runSmisCommand(SmisOptions o, std::ostream& out, std::ostream& err) {
    if (o.plugin.empty()) o.plugin = Plugin::defaultPath();
    if (o.adapter.empty()) o.adapter = defaultAdapterPath();
    try {
        Job job = loadJob(o.job);
        auto it = job.smisProviders.find(o.provider);
        if (it == job.smisProviders.end())
            throw JobError(o.job + ": no SMI-S provider '" + o.provider + "' in \"smisProviders\"");
        const SmisProviderSpec& spec = it->second;
        Wiped password{readPassword(o.provider, spec.passwordFile)};
        applyHostConfig(job);

        // The plug-in first, as a host loads it; the adapter then binds to
        // that copy by its soname.
        Plugin plugin(o.plugin);
        Adapter adapter(o.adapter);

        snaphost_smis_provider p{};
        p.address = spec.address.c_str();
        p.port = spec.port;
        p.nameSpace = spec.nameSpace.c_str();
        p.user = spec.user.c_str();
        p.password = password.text.c_str();
        p.ssl = spec.ssl ? 1 : 0;
        p.timeoutSecs = spec.timeoutSecs;
        std::vector<const char*> argv;
        for (const auto& a : o.args) argv.push_back(a.c_str());
        Lines lines;
        int result = 0;
        const int status = adapter.cmd(&p, o.word.c_str(), static_cast<int>(argv.size()),
                                       argv.empty() ? nullptr : argv.data(), &result, toValues, toErrors, &lines);
        for (const auto& e : lines.errors) err << "snaphost: " << e << "\n";
        switch (status) {
            case SNAPHOST_SMIS_RAN:
                break;
            case SNAPHOST_SMIS_USAGE: {
                Lines words;
                adapter.words(toValues, &words);
                err << "snaphost: the SMI-S commands:\n";
                for (const auto& w : words.values) err << "  " << w << "\n";
                return kExitUsage;
            }
            case SNAPHOST_SMIS_UNREACHABLE:
                err << "snaphost: SMI-S provider '" << o.provider << "' (" << spec.address << ":" << spec.port
                    << ", " << spec.nameSpace << ") is unreachable\n";
                return kExitPlugin;
            default:
                return kExitPlugin;
        }
        if (o.json) {
            nlohmann::json j = {{"command", o.word}, {"provider", o.provider}, {"result", result},
                                {"values", lines.values}};
            out << j.dump(2) << "\n";
        } else {
            out << "result " << result << "\n";
            for (const auto& v : lines.values) out << v << "\n";
        }
        return result == 0 ? 0 : kExitSmisResult;
    } catch (const JobError& e) {
        err << "snaphost: job file error: " << e.what() << "\n";
        return kExitJob;
    } catch (const PluginError& e) {
        err << "snaphost: " << e.what() << "\n";
        return kExitPlugin;
    } catch (const std::exception& e) {
        err << "snaphost: " << e.what() << "\n";
        return kExitPlugin;
    }
}

}  // namespace snaphost
