// "snaphost smis run": the host's side. It checks the command line and the
// job, reads each provider's password from its file, builds each
// snapshot's descriptor (its snap settings, log and set-error), hands the
// adapter the job's parameters and the fields the state file kept of the
// snapshot's object, keeps the fields it gets back, and prints the outcome.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "HostCommands.h"
#include "Interruption.h"
#include "JobFile.h"
#include "PluginLoader.h"
#include "Shown.h"
#include "SmisAdapterApi.h"
#include "SmisAdapterLoader.h"
#include "SmisCommands.h"
#include "SmisOwnership.h"
#include "SnapHost.h"
#include "host/HostFiles.h"
#include "StateStore.h"
#include "StepNeeds.h"
#include "host/SnapInfo.h"
#include "OmProviderHost.h"

namespace snaphost {

namespace {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct OpOutcome {
    std::string operation;
    int result = 0;
    bool success = false;
    std::string meaning;
    int lastError = 0;
    std::string lastErrorMsg;
    std::string targetDev, targetDevPath, syncPath;
    std::vector<std::string> values;
};

struct SnapOutcome {
    std::string name, provider, systemName;
    std::vector<OpOutcome> operations;
    SmisObjectFields kept;
    int descriptorError = 0;
    std::string descriptorText;
};

struct Collected {
    std::vector<OpOutcome> operations;
    SmisObjectFields kept;
    std::vector<std::string> errors;
    // Where a creation's record is kept before it is sent: the state file,
    // the snapshot's name and what the run keeps of the snapshots before it.
    StateStore* state = nullptr;
    std::string name;
    const std::vector<std::pair<std::string, SmisObjectFields>>* keptBefore = nullptr;
    // What the object is made for (ownerFields), written with it.
    const SmisObjectFields* owner = nullptr;
};

void onOutcome(void* context, const snaphost_smis_outcome* o) {
    OpOutcome out;
    out.operation = o->operation != nullptr ? o->operation : "";
    out.result = o->result;
    out.success = o->success != 0;
    out.meaning = o->meaning != nullptr ? o->meaning : "";
    out.lastError = o->lastError;
    out.lastErrorMsg = o->lastErrorMsg != nullptr ? o->lastErrorMsg : "";
    out.targetDev = o->targetDev != nullptr ? o->targetDev : "";
    out.targetDevPath = o->targetDevPath != nullptr ? o->targetDevPath : "";
    out.syncPath = o->syncPath != nullptr ? o->syncPath : "";
    for (int i = 0; o->values != nullptr && i < o->valueCount; ++i)
        out.values.emplace_back(o->values[i] != nullptr ? o->values[i] : "");
    static_cast<Collected*>(context)->operations.push_back(std::move(out));
}

// A field named like a secret is never kept, whatever hands it over.
bool secretName(const std::string& name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("password") != std::string::npos || lower.find("secret") != std::string::npos;
}

void onKept(void* context, const char* name, const char* value) {
    if (name == nullptr || secretName(name)) return;
    static_cast<Collected*>(context)->kept[name] = value != nullptr ? value : "";
}

void onError(void* context, const char* line) { static_cast<Collected*>(context)->errors.emplace_back(line); }

// The object's fields now, with what the run keeps of the snapshots before
// it, written to the state file in one transaction (no run recorded): a
// creation's record before it is sent.
int onKeepNow(void* context, int count, const snaphost_smis_field* fields) {
    auto* c = static_cast<Collected*>(context);
    if (c->state == nullptr || count < 0 || (count > 0 && fields == nullptr)) return 0;
    SmisObjectFields now;
    for (int i = 0; i < count; ++i)
        if (fields[i].name != nullptr && !secretName(fields[i].name))
            now[fields[i].name] = fields[i].value != nullptr ? fields[i].value : "";
    if (c->owner != nullptr)
        for (const auto& kv : *c->owner) now[kv.first] = kv.second;
    std::vector<std::pair<std::string, SmisObjectFields>> objects = *c->keptBefore;
    objects.emplace_back(c->name, std::move(now));
    try {
        c->state->saveSmisObjects(objects, std::string(), 0);
    } catch (const std::exception& e) {
        c->errors.emplace_back(std::string("the record of a creation could not be kept: ") + e.what());
        return 0;
    }
    return 1;
}

// The operations that only ask (the provider and the object): a run of
// these alone takes no hold of the state file and writes no object back, so
// it never puts back what another run changed meanwhile. The lookups of a
// relation by its target fill the object's sync path: not among them.
bool readOnlyOperation(const std::string& name) {
    static const char* const kAsking[] = {"IsSupported",  "CheckArrayExistence",   "GetSnapStatus",
                                          "IsSnapMapped", "GetSyncPathFromSource", "GetSnapObjectProperty"};
    return std::find_if(std::begin(kAsking), std::end(kAsking), [&](const char* op) { return name == op; }) !=
           std::end(kAsking);
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// A target as the object names it (its UUID and path); "" for none.
std::string targetKey(const std::string& uuid, const std::string& path) {
    return uuid.empty() && path.empty() ? std::string() : uuid + "\n" + path;
}

// The target a SnapDelete of this run deleted (or found gone) and the
// object still names, or the one an earlier run's did: "deletedTarget".
// The object keeps naming it (the engine's questions answer "gone" by it),
// but holds no snapshot of it any more.
void keepDeletedTarget(const std::vector<OpOutcome>& ops, const SmisObjectFields& before, SmisObjectFields& kept) {
    auto get = [](const SmisObjectFields& f, const char* field) {
        auto it = f.find(field);
        return it == f.end() ? std::string() : it->second;
    };
    std::string deleted = get(before, "deletedTarget");
    for (const auto& op : ops) {
        const std::string target = targetKey(op.targetDev, op.targetDevPath);
        if (op.operation == "SnapDelete" && op.success) deleted = target;
        else if (target != deleted) deleted.clear();
    }
    const std::string now = targetKey(get(kept, "targetDev"), get(kept, "targetDevPath"));
    if (!deleted.empty() && deleted == now) kept["deletedTarget"] = deleted;
    else kept.erase("deletedTarget");
}

// The target a kept object holds a snapshot on: one its SnapDelete did not
// delete; "" for none.
std::string heldTarget(const SmisObjectFields& kept) {
    auto get = [&kept](const char* field) {
        auto it = kept.find(field);
        return it == kept.end() ? std::string() : it->second;
    };
    const std::string target = targetKey(get("targetDev"), get("targetDevPath"));
    if (target.empty() || target == get("deletedTarget")) return "";
    return get("targetDevPath").empty() ? get("targetDev") : get("targetDevPath");
}

// The creation of a run (CreateCloneVolume, SnapCreate) that would make a
// volume while the object holds one, as the run's operations go in order:
// from the start while the kept object holds a target and no creation
// whose outcome is unknown (its record resolves that run's volume, and the
// engine refuses while it shows), and after a creation of this run; a
// SnapDelete before it frees the object. A target the job names itself
// ("targetDev") is the job's, not one the object made. "" for none.
std::string creationOverHeld(const std::vector<std::string>& operations, const SmisObjectFields& kept,
                             const std::string& jobTarget) {
    const auto record = kept.find("creationName");
    const auto uuid = kept.find("targetDev");
    const bool jobs = !jobTarget.empty() && uuid != kept.end() && uuid->second == jobTarget;
    bool holds = !heldTarget(kept).empty() && !jobs && (record == kept.end() || record->second.empty());
    for (const auto& op : operations) {
        if (op == "SnapDelete") holds = false;
        if (op != "CreateCloneVolume" && op != "SnapCreate") continue;
        if (holds) return op;
        holds = true;
    }
    return "";
}

bool knownOperation(const std::string& name) {
    static const char* const kOperations[] = SNAPHOST_SMIS_OPERATIONS;
    for (const char* op : kOperations)
        if (name == op) return true;
    return false;
}

std::string operationList() {
    static const char* const kOperations[] = SNAPHOST_SMIS_OPERATIONS;
    std::string list;
    for (const char* op : kOperations) list += (list.empty() ? "" : " ") + std::string(op);
    return list;
}

bool integerText(const std::string& text, long low, long high) {
    if (text.empty() || text.size() > 12) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && end != nullptr && *end == '\0' && v >= low && v <= high;
}

// The command line's own checks: known operations and sound values.
void checkCommandLine(const SmisOptions& o) {
    for (const auto& op : o.operations)
        if (!knownOperation(op))
            throw UsageError("unknown snapshot operation '" + shown(op) + "' (operations: " + operationList() + ")");
    for (const auto& kv : o.overrides) {
        if (kv.second.size() > kMaxTextLength) throw UsageError("the value of " + kv.first + " is too long");
        if (kv.first == "syncOp" && !integerText(kv.second, 0, 65535))
            throw UsageError("--sync-op must be a decimal number within 0..65535, not '" + shown(kv.second) + "'");
        if (kv.first == "snapType" && !integerText(kv.second, INT_MIN, INT_MAX))
            throw UsageError("--snap-type must be a decimal number, not '" + shown(kv.second) + "'");
    }
}

// The parameters of one snapshot's object: the job's, then the command
// line's arguments over them; initiator ports default to the host's.
std::vector<std::pair<std::string, std::string>> paramsOf(const SmisSnapSpec& s, const SmisOptions& o,
                                                          const std::string& hostPorts) {
    std::map<std::string, std::string> p = {
        {"systemName", s.systemName},
        {"snapName", s.snapName},
        {"snapOp", std::to_string(s.snapOp)},
        {"sourceDev", s.sourceDev},
        {"targetDev", s.targetDev},
        {"diskGroup", s.diskGroup},
        {"strictDiskGroup", s.strictDiskGroup ? "true" : "false"},
        {"targetSettingId", s.targetSettingId},
        {"initiatorPorts", s.hasInitiatorPorts ? s.initiatorPorts : hostPorts},
        {"targetPorts", s.targetPorts},
        {"deviceAccess", std::to_string(s.deviceAccess)},
        {"syncOp", s.syncOp < 0 ? std::string() : std::to_string(s.syncOp)},
        {"noWait", s.noWait ? "true" : "false"},
        {"snapType", s.snapType < 0 ? std::string() : std::to_string(s.snapType)},
        {"label", s.label},
        {"objectPath", s.objectPath},
        {"property", s.property},
        {"value", s.value},
    };
    if (s.hasCopyType) p["copyType"] = s.copyType;
    for (const auto& kv : o.overrides) p[kv.first] = kv.second;
    return {p.begin(), p.end()};
}

std::string orDash(const std::string& s) { return s.empty() ? "-" : s; }

void printTable(std::ostream& out, const std::vector<SnapOutcome>& snaps, int result) {
    char line[512];
    std::snprintf(line, sizeof line, "%-12s %-30s %7s %-4s %7s  %s\n", "SNAPSHOT", "OPERATION", "RESULT", "OK",
                  "ERROR", "MEANING");
    out << line;
    for (const auto& s : snaps) {
        // The target and sync path under the operation that changed them.
        std::string target, sync;
        for (const auto& op : s.operations) {
            std::snprintf(line, sizeof line, "%-12s %-30s %7d %-4s %7d  ", s.name.c_str(), op.operation.c_str(),
                          op.result, op.success ? "yes" : "no", op.lastError);
            out << line << op.meaning;
            if (!op.lastErrorMsg.empty()) out << ": " << oneLine(op.lastErrorMsg);
            out << "\n";
            for (const auto& v : op.values) out << "    " << oneLine(v) << "\n";
            if (op.targetDev != target) out << "    target: " << orDash(oneLine(op.targetDev)) << "\n";
            if (op.syncPath != sync) out << "    sync path: " << orDash(oneLine(op.syncPath)) << "\n";
            target = op.targetDev;
            sync = op.syncPath;
        }
    }
    for (const auto& s : snaps) {
        auto field = [&](const char* name) {
            auto it = s.kept.find(name);
            return it == s.kept.end() ? std::string() : it->second;
        };
        out << "snapshot " << s.name << " (provider " << s.provider << ", system " << orDash(s.systemName)
            << "): status " << orDash(field("status")) << ", target " << orDash(field("targetDev")) << "\n"
            << "  target path: " << orDash(field("targetDevPath")) << "\n"
            << "  sync path:   " << orDash(field("syncPath")) << "\n";
        if (s.descriptorError != 0)
            out << "  descriptor error " << s.descriptorError << ": " << oneLine(s.descriptorText) << "\n";
    }
    out << "result " << result << "\n";
}

void printJson(std::ostream& out, const std::vector<std::string>& operations, const std::vector<SnapOutcome>& snaps,
               int result) {
    nlohmann::json j = {{"command", "smis run"}, {"operations", operations}, {"result", result}};
    nlohmann::json list = nlohmann::json::array();
    for (const auto& s : snaps) {
        nlohmann::json ops = nlohmann::json::array();
        for (const auto& op : s.operations)
            ops.push_back({{"operation", op.operation},
                           {"result", op.result},
                           {"success", op.success},
                           {"meaning", op.meaning},
                           {"lastError", op.lastError},
                           {"lastErrorMsg", op.lastErrorMsg},
                           {"targetDev", op.targetDev},
                           {"targetDevPath", op.targetDevPath},
                           {"syncPath", op.syncPath},
                           {"values", op.values}});
        list.push_back({{"name", s.name},
                        {"provider", s.provider},
                        {"systemName", s.systemName},
                        {"outcomes", ops},
                        {"fields", s.kept},
                        {"descriptor", {{"errorCode", s.descriptorError}, {"errorText", s.descriptorText}}}});
    }
    j["snapshots"] = list;
    // Texts from a provider may hold anything: bytes that are not UTF-8
    // are replaced rather than refused.
    out << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

}  // namespace

// What a kept object was made for: the job file (by its resolved path), the
// provider (address, port and namespace) and the system; its source is the kept
// "sourceDev". Kept with the object's fields.
SmisObjectFields ownerFields(const std::string& jobPath, const SmisProviderSpec& provider, const SmisSnapSpec& snap) {
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(jobPath, ec), ec);
    if (ec) resolved = jobPath;
    return {{"ownerJob", resolved.string()},
            {"ownerProvider", provider.address},
            {"ownerProviderPort", std::to_string(provider.port)},
            {"ownerNamespace", provider.nameSpace},
            {"ownerSystem", snap.systemName}};
}

namespace {

// Whether the job file a kept object names is still where it was: its
// object is that job's, not one a moved job file left behind.
bool otherJobFileThere(const std::string& keptJob) {
    std::error_code ec;
    return std::filesystem::is_regular_file(keptJob, ec);
}

}  // namespace

// The one rule binding a kept object to what it was made for. An object
// holds a snapshot while it names a target its SnapDelete did not delete (or
// a relation), or a creation not known to have succeeded. Another job's object (same snapshot name, one
// state file) is never read; one of another source, system or provider is
// refused while it holds a snapshot, and set aside when it holds none (a
// prepare of another source is no prepare of this one). A field an earlier
// version did not keep is not compared: such an object is taken by the
// job that runs on it, and keeps its owner from then on.
Ownership ownershipOf(const SmisObjectFields& kept, const SmisObjectFields& owner, const SmisSnapSpec& snap,
                      const std::string& name, std::string& words) {
    if (kept.empty()) return Ownership::Own;
    auto get = [](const SmisObjectFields& f, const char* field) {
        auto it = f.find(field);
        return it == f.end() ? std::string() : it->second;
    };
    const std::string keptJob = get(kept, "ownerJob");
    if (!keptJob.empty() && !OMSO::sameHostFile(keptJob, get(owner, "ownerJob"))) {
        words = "snapshot '" + shown(name) + "': this state file keeps the SMI-S object of the snapshot of that name of the job " +
                shown(keptJob) + ", not of this one (" + shown(get(owner, "ownerJob")) +
                "): another job's object is never read; nothing sent. Give this job a state file of its own "
                "(--state or \"stateFile\")" +
                (otherJobFileThere(keptJob)
                     ? std::string("; that job file is still there, and the object stays its own")
                     : ", or, if that job file was moved here, drop the kept object with --forget-object " +
                           shown(name) + " (what it names on the array stays as it is)");
        return Ownership::Refused;
    }
    std::string differs;
    auto compare = [&](const char* what, const std::string& was, const std::string& now, bool anyCase) {
        if (was.empty() || now.empty() || was == now || (anyCase && sameIgnoringCase(was, now))) return;
        differs += (differs.empty() ? "" : ", ") + std::string(what) + " " + shown(was) + " (the job now names " +
                   shown(now) + ")";
    };
    compare("the source", get(kept, "sourceDev"), snap.sourceDev, false);
    compare("the system", get(kept, "ownerSystem"), snap.systemName, false);
    // One provider by the connection's rule: its host by any of its names
    // or addresses, and one port (one an earlier version did not keep is
    // not compared).
    const std::string keptProvider = get(kept, "ownerProvider"), nowProvider = get(owner, "ownerProvider");
    if (!keptProvider.empty() && !nowProvider.empty() &&
        !OmSameProvider(keptProvider, get(kept, "ownerProviderPort"), nowProvider, get(owner, "ownerProviderPort"))) {
        const std::string keptPort = get(kept, "ownerProviderPort"), nowPort = get(owner, "ownerProviderPort");
        compare("the provider", keptProvider + (keptPort.empty() ? "" : " port " + keptPort),
                nowProvider + (nowPort.empty() ? "" : " port " + nowPort), false);
    }
    compare("the namespace", get(kept, "ownerNamespace"), get(owner, "ownerNamespace"), true);
    if (differs.empty()) return Ownership::Own;
    const std::string target = targetKey(get(kept, "targetDev"), get(kept, "targetDevPath"));
    // A sync path kept beside a deleted target is that pair's: gone with it.
    const bool deleted = !target.empty() && target == get(kept, "deletedTarget");
    const bool holds = (!deleted && (!target.empty() || !get(kept, "syncPath").empty())) ||
                       !get(kept, "creationName").empty();
    if (!holds) return Ownership::SetAside;
    // Only the record of a creation whose outcome is unknown: no target to
    // delete yet; that creation's own run again is what settles it.
    if (target.empty() && get(kept, "syncPath").empty()) {
        words = "snapshot '" + shown(name) + "': the SMI-S object this state file keeps was made for " + differs +
                ", and holds the record of an earlier creation of a volume named '" +
                shown(get(kept, "creationName")) +
                "' whose outcome is not known (it may have made that volume); nothing sent. Run SnapCreate with "
                "the job as it was (it takes that creation's outcome up or names what to do with the volume), or "
                "drop the kept object with --forget-object " + shown(name) +
                " (a volume that creation made stays on the array as it is)";
        return Ownership::Refused;
    }
    words = "snapshot '" + shown(name) + "': the SMI-S object this state file keeps was made for " + differs +
            ", and holds its snapshot (target " + shown(get(kept, "targetDevPath").empty() ? get(kept, "targetDev")
                                                                                           : get(kept, "targetDevPath")) +
            "); nothing sent. Delete that snapshot with the job as it was (SnapDelete), or drop the kept object with "
            "--forget-object " + shown(name) + " (its target stays on the array as it is)";
    return Ownership::Refused;
}

int runSmisRun(const SmisOptions& o, std::ostream& out, std::ostream& err) {
    const std::string pluginPath = o.plugin.empty() ? Plugin::defaultPath() : o.plugin;
    const std::string adapterPath = o.adapter.empty() ? defaultAdapterPath() : o.adapter;
    try {
        checkCommandLine(o);
        Job job = loadJob(o.job);
        if (job.snapshots.empty()) throw JobError(o.job + ": no snapshots to run the operations on");
        const bool syncOp = std::find(o.operations.begin(), o.operations.end(), "SnapSyncOp") != o.operations.end();
        for (const auto& s : job.snapshots) {
            if (!s.hasSmis) throw JobError(o.job + ": snapshot '" + shown(s.name) + "' has no \"smis\"");
            if (syncOp && s.smis.syncOp < 0 && !o.overrides.count("syncOp"))
                throw UsageError("SnapSyncOp needs the synchronization operation of snapshot '" + shown(s.name) +
                                 "' (\"syncOp\" in the job or --sync-op)");
        }
        for (const auto& name : o.forgetCreation)
            if (std::none_of(job.snapshots.begin(), job.snapshots.end(),
                             [&name](const SnapshotSpec& s) { return s.name == name; }))
                throw UsageError("--forget-creation names no snapshot of the job: '" + shown(name) + "'");
        for (const auto& name : o.forgetObject)
            if (std::none_of(job.snapshots.begin(), job.snapshots.end(),
                             [&name](const SnapshotSpec& s) { return s.name == name; }))
                throw UsageError("--forget-object names no snapshot of the job: '" + shown(name) + "'");
        // Each provider's password from its file, read once.
        std::map<std::string, std::unique_ptr<WipedText>> passwords;
        for (const auto& s : job.snapshots) {
            const std::string& name = s.smis.provider;
            if (!passwords.count(name))
                passwords[name] = std::make_unique<WipedText>(
                    WipedText{readSmisPassword(name, job.smisProviders.at(name).passwordFile)});
        }
        checkHostConfigGiven(job, "smis run");
        applyHostConfig(job);
        const std::string statePath = o.state.empty() ? job.stateFile : o.state;
        // The host log and the state file are looked at before anything is
        // loaded or written (the SMI-S engine keeps no catalogue).
        checkHostFiles(job, statePath, "");
        // The plug-in first, as a host loads it; the adapter then binds to
        // that copy by its soname. The state file is opened only then.
        Plugin plugin(pluginPath);
        SmisAdapter adapter(adapterPath);
        // A run that may change an object holds the state file from its
        // load to its write-back; one that only asks writes none back.
        const bool asking = !o.operations.empty() && o.forgetObject.empty() && o.forgetCreation.empty() &&
                            std::all_of(o.operations.begin(), o.operations.end(), readOnlyOperation);
        StateStore state(statePath, !asking);

        // Every snapshot's kept object, bound to what it was made for: a
        // refusal comes before anything is sent for any snapshot.
        std::vector<SmisObjectFields> keptObjects, owners;
        for (const auto& spec : job.snapshots) {
            SmisObjectFields kept = state.loadSmisObject(spec.name);
            owners.push_back(ownerFields(o.job, job.smisProviders.at(spec.smis.provider), spec.smis));
            // The user's word that the kept object is not to be gone on
            // from: what it names on the array stays as it is. Never the
            // object of another job file that is still there: its snapshot
            // would be named by nothing, and that job's runs refused.
            if (std::find(o.forgetObject.begin(), o.forgetObject.end(), spec.name) != o.forgetObject.end()) {
                const auto keptJob = kept.find("ownerJob");
                if (keptJob != kept.end() && !keptJob->second.empty() &&
                    !OMSO::sameHostFile(keptJob->second, owners.back().at("ownerJob")) &&
                    otherJobFileThere(keptJob->second))
                    throw StateError("state file " + statePath + ": snapshot '" + shown(spec.name) +
                                     "': --forget-object would drop the SMI-S object this state file keeps for the "
                                     "job " + shown(keptJob->second) + ", which is still there (it was not moved "
                                     "here): that job's snapshot would be named by nothing; nothing changed, "
                                     "nothing sent. Give this job a state file of its own (--state or "
                                     "\"stateFile\")");
                kept.clear();
            }
            std::string words;
            switch (ownershipOf(kept, owners.back(), spec.smis, spec.name, words)) {
            case Ownership::Own:
                break;
            case Ownership::SetAside:
                kept.clear();
                break;
            case Ownership::Refused:
                throw StateError("state file " + statePath + ": " + words);
            }
            keptObjects.push_back(std::move(kept));
        }
        // An operation on a snapshot no operation prepared is refused before
        // anything is sent or recorded.
        for (std::size_t i = 0; i < job.snapshots.size(); ++i) {
            const SmisObjectFields& kept = keptObjects[i];
            const auto status = kept.find("status");
            const std::string refused = smisStepRefusal(o.operations, job.snapshots[i].name,
                                                        status == kept.end() ? "" : status->second);
            if (!refused.empty()) throw StateError(refused);
            // A prepare starts another snapshot: the creation after it
            // forgets the target this one holds, which nothing would name
            // then.
            const std::string target = heldTarget(kept);
            const std::string deleteFirst = "Delete it first (snaphost smis run SnapDelete --job " + o.job +
                                            (o.state.empty() ? "" : " --state " + o.state) +
                                            "), or drop the kept object with --forget-object " +
                                            shown(job.snapshots[i].name) + " (its target stays on the array as it is)";
            if (!target.empty() &&
                std::find(o.operations.begin(), o.operations.end(), "PrepareSnap") != o.operations.end())
                throw StateError("snapshot '" + shown(job.snapshots[i].name) + "' holds its snapshot (target " +
                                 shown(target, 1024) +
                                 "): PrepareSnap would start another, and the target would be named by nothing; "
                                 "nothing sent. " + deleteFirst);
            // A creation makes a volume the object then names in place of
            // the one it holds: refused while it holds one (its own made
            // thing, not a creation whose outcome is unknown: that one's run
            // again resolves its record), as after a creation earlier in
            // this run; a SnapDelete before it frees the object.
            const auto given = o.overrides.find("targetDev");
            const std::string made = creationOverHeld(
                o.operations, kept, given != o.overrides.end() ? given->second : job.snapshots[i].smis.targetDev);
            if (made.empty()) continue;
            if (!target.empty())
                throw StateError("snapshot '" + shown(job.snapshots[i].name) + "' holds its snapshot (target " +
                                 shown(target, 1024) + "): " + made +
                                 " would make another, and the target would be named by nothing; nothing sent. " +
                                 deleteFirst);
            throw StateError("snapshot '" + shown(job.snapshots[i].name) + "': " + made +
                             " would make another after the creation before it in this run, and the first would "
                             "be named by nothing; nothing sent. Run a SnapDelete between them, or one creation");
        }
        std::string entry = "smis run";
        for (const auto& op : o.operations) entry += " " + op;
        // An interrupt lets the operations finish; the state file marks
        // them under way until their outcome is saved (a run that only asks
        // holds no lock and marks nothing).
        const InterruptGuard interrupt(entry, "snaphost " + entry + " --job " + o.job +
                                                  (o.state.empty() ? "" : " --state " + o.state));
        if (!asking) state.beginRun(entry);

        // The host's initiators, for snapshots that name no ports.
        std::string hostPorts;
        bool needPorts = false;
        for (const auto& s : job.snapshots) needPorts = needPorts || !s.smis.hasInitiatorPorts;
        if (needPorts) {
            OMSO::HostOSUtil os;
            describeHost(job, os);
            std::vector<std::pair<std::string, int>> initiators;
            if (detectHostInitiators(os, initiators))
                for (const auto& i : initiators) hostPorts += (hostPorts.empty() ? "" : ",") + i.first;
        }

        std::vector<SnapOutcome> outcomes;
        std::vector<std::pair<std::string, SmisObjectFields>> keep;
        int succeeded = 0, total = 0;
        bool adapterFailed = false;
        std::string adapterError, refusal;
        int refusalExit = 0;
        for (std::size_t at = 0; at < job.snapshots.size(); ++at) {
            const SnapshotSpec& spec = job.snapshots[at];
            const SmisProviderSpec& provider = job.smisProviders.at(spec.smis.provider);
            OMSO::HostSnapInfo descriptor(spec.name);
            for (const auto& kv : spec.configInts) descriptor.setSnapConfigInt(kv.first, kv.second);
            for (const auto& kv : spec.configStrings) descriptor.setSnapConfigString(kv.first, kv.second);

            snaphost_smis_provider p{};
            p.address = provider.address.c_str();
            p.port = provider.port;
            p.nameSpace = provider.nameSpace.c_str();
            p.user = provider.user.c_str();
            p.password = passwords.at(spec.smis.provider)->text.c_str();
            p.ssl = provider.ssl ? 1 : 0;
            p.timeoutSecs = provider.timeoutSecs;
            p.maxRetries = provider.maxRetries;

            const auto params = paramsOf(spec.smis, o, hostPorts);
            std::vector<snaphost_smis_field> paramFields;
            for (const auto& kv : params) paramFields.push_back({kv.first.c_str(), kv.second.c_str()});
            SmisObjectFields kept = keptObjects[at];
            // The user's word that the volume an earlier creation's record
            // names is not to be waited for: the record goes, the volume
            // stays as it is.
            if (std::find(o.forgetCreation.begin(), o.forgetCreation.end(), spec.name) != o.forgetCreation.end())
                for (auto it = kept.begin(); it != kept.end();)
                    it = it->first.rfind("creation", 0) == 0 ? kept.erase(it) : std::next(it);
            std::vector<snaphost_smis_field> keptFields;
            for (const auto& kv : kept)
                if (!secretName(kv.first)) keptFields.push_back({kv.first.c_str(), kv.second.c_str()});
            std::vector<const char*> ops;
            for (const auto& op : o.operations) ops.push_back(op.c_str());

            Collected c;
            c.state = &state;
            c.name = spec.name;
            c.keptBefore = &keep;
            c.owner = &owners[at];
            const int status = adapter.run(&p, static_cast<OMSO::SnapInfo*>(&descriptor),
                                           static_cast<int>(paramFields.size()), paramFields.data(),
                                           static_cast<int>(keptFields.size()), keptFields.data(),
                                           static_cast<int>(ops.size()), ops.data(), onOutcome, onKept, onKeepNow,
                                           onError, &c);
            if (status == SNAPHOST_SMIS_USAGE || status == SNAPHOST_SMIS_BAD_KEPT) {
                // Nothing ran for this one; what ran before is kept.
                refusal = "snapshot '" + shown(spec.name) + "': " + (c.errors.empty() ? "refused" : c.errors.front());
                refusalExit = status == SNAPHOST_SMIS_USAGE ? kExitUsage : kExitState;
                break;
            }
            if (status != SNAPHOST_SMIS_RAN) {
                adapterFailed = true;
                adapterError = "snapshot '" + spec.name + "': " + (c.errors.empty() ? "failed" : c.errors.front());
            }
            SnapOutcome s;
            s.name = spec.name;
            s.provider = spec.smis.provider;
            s.systemName = spec.smis.systemName;
            s.operations = std::move(c.operations);
            s.kept = c.kept;
            s.descriptorError = descriptor.errorCode();
            s.descriptorText = descriptor.errorText();
            for (const auto& op : s.operations) {
                ++total;
                if (op.success) ++succeeded;
            }
            if (!c.kept.empty()) {
                for (const auto& kv : owners[at]) c.kept[kv.first] = kv.second;
                keepDeletedTarget(s.operations, kept, c.kept);
                keep.emplace_back(spec.name, std::move(c.kept));
            }
            outcomes.push_back(std::move(s));
            if (adapterFailed) break;
        }
        const int result = adapterFailed ? kExitPlugin : (succeeded == total ? 0 : succeeded == 0 ? 1 : 2);
        // A run that only asked writes no object back (it may be stale).
        if (asking) keep.clear();
        if (!refusal.empty()) {
            state.saveSmisObjects(keep, entry, refusalExit);
            if (refusalExit == kExitUsage) throw UsageError(refusal);
            throw StateError("state file " + (o.state.empty() ? job.stateFile : o.state) + ": " + refusal);
        }
        state.saveSmisObjects(keep, entry, result);
        if (adapterFailed) {
            err << "snaphost: " << oneLine(adapterError) << "\n";
            return kExitPlugin;
        }
        if (o.json) printJson(out, o.operations, outcomes, result);
        else printTable(out, outcomes, result);
        // The engine leaves dropping the record of an earlier creation to
        // the host: the option that does it.
        for (const auto& s : outcomes)
            for (const auto& op : s.operations)
                if (op.lastErrorMsg.find("the host drops the record") != std::string::npos) {
                    err << "snaphost: snapshot '" << oneLine(s.name) << "': " << op.operation
                        << " was refused while the record of an earlier creation is kept; if the volume it names "
                           "is not this creation's, drop the record (the volume stays as it is) with: "
                        << "snaphost " << entry << " --job " << oneLine(o.job) << " --forget-creation "
                        << oneLine(s.name) << "\n";
                    break;
                }
        if (interrupt.signal() != 0) {
            err << "snaphost: "
                << oneLine(interrupt.afterLine("snaphost show --job " + o.job +
                                               (o.state.empty() ? "" : " --state " + o.state)))
                << "\n";
            return interrupt.exitStatus();
        }
        return result;
    } catch (const UsageError& e) {
        err << "snaphost: " << oneLine(e.what()) << "\n";
        return kExitUsage;
    } catch (...) {
        return reportRunError(err);
    }
}

}  // namespace snaphost
