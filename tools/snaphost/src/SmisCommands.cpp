/*
 * Defines the "smis" part of the command line and carries out its "cmd" form. Parsing only fills
 * the caller's SmisOptions: each subcommand's callback notes which form was chosen, and
 * runSmisCommand later acts on that note. A "run" is passed on to runSmisRun; a "cmd" takes its
 * provider from the job file, loads the plug-in and then the adapter, and sends one command. The
 * adapter answers through C callbacks that gather lines, which are printed after the call together
 * with the result. Failures end up as exit statuses rather than leaving as exceptions.
 */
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
#include "Shown.h"
#include "SmisAdapterApi.h"
#include "SmisAdapterLoader.h"
#include "SnapHost.h"
#include "StateStore.h"
#include "StepNeeds.h"

namespace snaphost {

namespace {

// What one adapter call hands back, line by line. A single object serves both callbacks, so output
// values and error lines stay apart while sharing one context pointer.
struct Lines {
    std::vector<std::string> values, errors;
};

// The context must be the Lines given to the same adapter call. The text is copied into a
// std::string, so the adapter's buffer need not outlive the callback; the line must not be null.
void toValues(void* context, const char* line) { static_cast<Lines*>(context)->values.emplace_back(line); }
void toErrors(void* context, const char* line) { static_cast<Lines*>(context)->errors.emplace_back(line); }

}  // namespace

// Swaps the file name of the plug-in's default path for the adapter's: "/a/lib/x.so" gives
// "/a/lib/libsnaphost_smis.so", and a bare "x.so" gives "./libsnaphost_smis.so".
std::string defaultAdapterPath() {
    std::string plugin = Plugin::defaultPath();
    const std::size_t slash = plugin.rfind('/');
    return (slash == std::string::npos ? std::string(".") : plugin.substr(0, slash)) + "/libsnaphost_smis.so";
}

// The options and lambdas keep references to o, so it must outlive both the parsing and any
// printing of the help. Both subcommands write to the same job, plugin, adapter and json fields,
// which works because only one of them can be chosen.
void addSmisCommands(CLI::App& app, SmisOptions& o) {
    CLI::App* smis = app.add_subcommand("smis", "drive the plug-in's exported SMI-S engine");
    // Exactly one of cmd and run must follow, so action is set whenever parsing of "smis"
    // succeeds.
    smis->require_subcommand(1);
    smis->footer("Exit status: 64 a bad command line; smis cmd --help and smis run --help list their own.");
    CLI::App* cmd = smis->add_subcommand(
        "cmd", "run one SMI-S command (its command word, else its method name) on a provider of the job");
    cmd->add_option("word", o.word, "the command, e.g. AddPortsToHardwareIDCollection")->required();
    cmd->add_option("args", o.args, "the command's arguments, in order (lists comma-separated)");
    cmd->add_option("--provider", o.provider, "the provider's name in the job's \"smisProviders\"")->required();
    cmd->add_option("--job", o.job, "the job file (JSON)")->required();
    cmd->add_flag("--json", o.json, "print the outcome as JSON");
    cmd->add_option("--plugin", o.plugin, "the plug-in (default: the one next to snaphost)");
    cmd->add_option("--adapter", o.adapter, "the SMI-S adapter (default: the one next to the plug-in)");
    // Only notes the choice; nothing is loaded or sent while the command line is still being
    // parsed.
    cmd->callback([&o] { o.action = "cmd"; });
    cmd->footer(
        "Exit status: 0 result 0, 2 another result (the command's error lines on standard error), 64 usage, 65 "
        "job file (provider, password file), 69 plug-in, adapter, or the provider unreachable, 74 host log file.");
    // The words are the adapter's: it is loaded (after the plug-in) only
    // when the help is shown.
    cmd->footer([&o] {
        std::string text = "Command words (WORD ARGS):\n";
        // A plug-in or adapter that cannot be loaded must not cost the user the help: the reason
        // takes the place of the word list.
        try {
            Plugin plugin(o.plugin.empty() ? Plugin::defaultPath() : o.plugin);
            // Declared after the plug-in, so it is also destroyed before it.
            SmisAdapter adapter(o.adapter.empty() ? defaultAdapterPath() : o.adapter);
            Lines words;
            adapter.words(toValues, &words);
            for (const auto& w : words.values) text += "  " + w + "\n";
        } catch (const std::exception& e) {
            text += "  (not listed: " + std::string(e.what()) + ")\n";
        }
        return text;
    });

    CLI::App* run = smis->add_subcommand(
        "run", "run snapshot operations, in order, on one snapshot object per snapshot of the job (\"smis\")");
    run->add_option("operations", o.operations,
                    "PrepareSnap, SnapCreate, UnprepareSnap, SnapRestore, MapSnap, UnmapSnap, SnapDelete, "
                    "IsSupported, IsSnapMapped, GetSnapStatus, SnapSyncOp, CreateCloneVolume, AttachCloneVolume, "
                    "DetachSnap, CheckArrayExistence, GetSyncPathFromSource, GetSyncPathFromTarget, "
                    "GetSyncPathFromTargetAndSource, GetSnapObjectProperty, SetSnapObjectProperty")
        ->required();
    run->add_option("--job", o.job, "the job file (JSON)")->required();
    run->add_option("--state", o.state, "the state file (default: the job's, or JOB.state)");
    run->add_flag("--json", o.json, "print the outcome as JSON");
    run->add_option("--plugin", o.plugin, "the plug-in (default: the one next to snaphost)");
    run->add_option("--adapter", o.adapter, "the SMI-S adapter (default: the one next to the plug-in)");
    // Stores an argument under its job field name: "--sync-op 3" becomes overrides["syncOp"] =
    // "3", which paramsOf lays over the job's value. Being present in the map is what counts, so
    // an empty argument also replaces the job's. The inner lambda outlives this one; it holds
    // field by value, which is sound for the string literals passed below.
    auto override = [&o, run](const char* option, const char* field, const char* what) {
        run->add_option_function<std::string>(
            option, [&o, field](const std::string& v) { o.overrides[field] = v; }, what);
    };
    // Kept as text here; checkCommandLine checks the range of this one and of --snap-type before
    // the job is loaded.
    override("--sync-op", "syncOp", "SnapSyncOp's operation (0..65535), instead of the job's \"syncOp\"");
    override("--snap-type", "snapType", "IsSupported's type (1 clone, 2 snapshot), instead of \"snapType\"");
    override("--copy-type", "copyType", "AttachCloneVolume's copy type, instead of \"copyType\"");
    override("--label", "label", "GetSyncPathFromSource's label, instead of \"label\"");
    override("--object-path", "objectPath", "the object of Get/SetSnapObjectProperty, instead of \"objectPath\"");
    override("--property", "property", "the property of Get/SetSnapObjectProperty, instead of \"property\"");
    override("--value", "value", "SetSnapObjectProperty's value, instead of \"value\"");
    // Drops just the kept fields whose names begin with "creation"; "targetDev", for one, stays. A
    // name that is no snapshot of the job is a usage error.
    run->add_option("--forget-creation", o.forgetCreation,
                    "drop the snapshot's record of an earlier creation that did not succeed before the run (the "
                    "volume it names is left as it is and no longer stops a new creation)");
    // Clears all the kept fields, but is refused when they belong to another job whose file still
    // exists. With this option or --forget-creation, even a run of pure questions holds the state
    // file and writes to it.
    run->add_option("--forget-object", o.forgetObject,
                    "drop what the state file keeps of the snapshot's object before the run (its target and "
                    "relation are left on the array as they are; the run starts as on a new state file)");
    // Can only turn waiting off; without the flag the job's "noWait" stands.
    run->add_flag_callback("--no-wait", [&o] { o.overrides["noWait"] = "true"; },
                           "SnapSyncOp returns once the provider started the job");
    run->callback([&o] { o.action = "run"; });
    run->footer(
        "Exit status: 0 every operation succeeded, 2 some, 1 none; 64 usage, 65 job file, 69 plug-in or adapter, "
        "74 state file or host log file.");
}

bool isSmisCommand(const std::string& name) { return name == "smis"; }

// Takes its options by value because the cmd path fills in default paths; runSmisRun works out its
// own.
int runSmisCommand(SmisOptions o, std::ostream& out, std::ostream& err) {
    if (o.action == "run") return runSmisRun(o, out, err);
    if (o.plugin.empty()) o.plugin = Plugin::defaultPath();
    if (o.adapter.empty()) o.adapter = defaultAdapterPath();
    try {
        Job job = loadJob(o.job);
        // The spec found here is a reference into job, so job must stay alive and unchanged until
        // the command is done.
        auto it = job.smisProviders.find(o.provider);
        if (it == job.smisProviders.end())
            throw JobError(o.job + ": no SMI-S provider '" + o.provider + "' in \"smisProviders\"");
        const SmisProviderSpec& spec = it->second;
        // Read before anything is loaded, so a password file that cannot be used stops the command
        // early.
        WipedText password{readSmisPassword(o.provider, spec.passwordFile)};
        applyHostConfig(job);
        checkHostFiles(job, "", "");

        // The plug-in first, as a host loads it; the adapter then binds to
        // that copy by its soname.
        Plugin plugin(o.plugin);
        SmisAdapter adapter(o.adapter);

        // Borrows its strings from spec and password, which must both outlive the call to the
        // adapter.
        snaphost_smis_provider p{};
        p.address = spec.address.c_str();
        p.port = spec.port;
        p.nameSpace = spec.nameSpace.c_str();
        p.user = spec.user.c_str();
        p.password = password.text.c_str();
        p.ssl = spec.ssl ? 1 : 0;
        p.timeoutSecs = spec.timeoutSecs;
        p.maxRetries = spec.maxRetries;
        std::vector<const char*> argv;
        for (const auto& a : o.args) argv.push_back(a.c_str());
        Lines lines;
        int result = 0;
        // Two answers come back: status says whether the command ran at all, result is what the
        // command itself returned and is used only when it ran.
        const int status = adapter.cmd(&p, o.word.c_str(), static_cast<int>(argv.size()),
                                       argv.empty() ? nullptr : argv.data(), &result, toValues, toErrors, &lines);
        // Printed before the status is looked at, so the adapter's own explanation appears for
        // every kind of failure, and also beside a command that ran.
        for (const auto& e : lines.errors) err << "snaphost: " << oneLine(e) << "\n";
        switch (status) {
            case SNAPHOST_SMIS_RAN:
                break;
            case SNAPHOST_SMIS_USAGE: {
                // A known word's usage line was said; an unknown word gets the list.
                for (const auto& e : lines.errors)
                    if (e.rfind("usage: ", 0) == 0) return kExitUsage;
                // A fresh collector, so the words do not mix with the error lines already printed.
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
        // A result of 7 is printed as "result 7" but exits with 2; the number itself is only in
        // the output.
        return result == 0 ? 0 : kExitSmisResult;
    } catch (const JobError& e) {
        err << "snaphost: job file error: " << e.what() << "\n";
        return kExitJob;
    } catch (const PluginError& e) {
        err << "snaphost: " << e.what() << "\n";
        return kExitPlugin;
    } catch (const StateError& e) {
        err << "snaphost: " << oneLine(e.what()) << "\n";
        return kExitState;
    } catch (const std::exception& e) {
        // This handler must stay last: handlers are tried in order, and placed earlier it would
        // take over any type above that derives from std::exception, and with it that type's exit
        // status.
        err << "snaphost: " << e.what() << "\n";
        return kExitPlugin;
    }
}

}  // namespace snaphost
