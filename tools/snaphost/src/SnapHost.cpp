#include "SnapHost.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "CatalogUpkeep.h"
#include "Failures.h"
#include "HostCommands.h"
#include "Interruption.h"
#include "PluginLoader.h"
#include "Proxy.h"
#include "Repeat.h"
#include "Report.h"
#include "ServiceCommands.h"
#include "SmisCommands.h"
#include "Shown.h"
#include "StepNeeds.h"
#include "host/EvDebug.h"
#include "host/OMPlatformInfo.h"
#include "host/SanHost.h"
#include "host/SnapCatalog.h"
#include "UnknownOption.h"

namespace snaphost {

void applyHostConfig(const Job& job) {
    if (!job.hostConfig.empty()) {
        std::string error;
        if (!OMPlatformInfo::loadFile(job.hostConfig, &error)) throw JobError("host configuration: " + error);
    }
    for (const auto& sec : job.hostConfigValues)
        for (const auto& kv : sec.second) OMPlatformInfo::setValue(sec.first, kv.first, kv.second);
    // In SAN mode the host's devices and initiators come from the simulated
    // SAN; lists in the job would silently not be used.
    const auto& h = job.host;
    if (!OMSO::SanHost::configuredDir().empty() &&
        (!h.devices.empty() || !h.esxDevices.empty() || !h.initiators.empty() || !h.esxInitiators.empty()))
        throw JobError("\"host\" lists are given while [OMSOHost] SanStateDir is set; in SAN mode the "
                       "simulated SAN gives the host's devices and initiators");
}

void buildBatch(const Job& job, StateStore* state, Batch& batch) {
    for (const auto& spec : job.snapshots) {
        auto s = std::make_unique<OMSO::HostSnapInfo>(spec.name);
        s->setSourcePath(spec.sourcePath);
        s->setMappedPath(spec.mappedPath.c_str());
        s->setEsxHostId(spec.esxHostId);
        s->setStatusAndError(spec.status, spec.errorCode, spec.errorText);
        s->setSnapFlags(spec.flags);
        s->setSnapFlags2(spec.flags2);
        s->setSnapEngineType(spec.engineType);
        s->setReplicationType(spec.replicationType);
        s->setAsyncReplication(spec.asyncReplication);
        s->setControlHostId(spec.controlHostId);
        s->setSMSnapId(spec.smSnapId);
        for (const auto& kv : spec.intValues) s->setIntValue(kv.first, kv.second);
        for (const auto& kv : spec.configInts) s->setSnapConfigInt(kv.first, kv.second);
        for (const auto& kv : spec.configStrings) s->setSnapConfigString(kv.first, kv.second);
        for (const auto& kv : spec.arrays) s->setArrayInfo(kv.first, kv.second);
        for (const auto& a : spec.cachedArrays) s->setArrayCached(a, true);
        s->setAllMetadata(spec.metadata);
        // A snapshot the state file knows continues where the last command left it.
        if (auto kept = state ? state->load(spec.name) : std::nullopt) {
            s->setStatusAndError(kept->status, kept->errorCode, kept->errorText);
            s->setMappedPath(kept->mappedPath.c_str());
            s->setSnapFlags(kept->flags);
            s->setAllMetadata(kept->metadata);
        }
        batch.pointers.push_back(s.get());
        batch.snaps.push_back(std::move(s));
    }
    batch.os.setBatch(batch.pointers.data(), static_cast<int>(batch.pointers.size()));
    batch.os.setJobId(job.jobId);
    batch.os.setDeviceList("", job.host.devices);
    for (const auto& kv : job.host.esxDevices) batch.os.setDeviceList(kv.first, kv.second);
    batch.os.setInitiators(job.host.initiators);
    for (const auto& kv : job.host.esxInitiators) batch.os.setEsxInitiator(kv.first, kv.second);
}

SnapshotState stateOf(const OMSO::HostSnapInfo& s) {
    SnapshotState st;
    st.name = s.snapName();
    st.status = s.status();
    st.errorCode = s.errorCode();
    st.errorText = s.errorText();
    st.mappedPath = s.mappedPath();
    st.flags = s.flags();
    st.metadata = s.allMetadata();
    return st;
}

bool isTransientMetadata(int id) { return id == 91 || id == 61 || id == 60; }

void installHostServices(const Job& job, Batch& batch, const std::string& pluginPath, const std::string& stateFile,
                         const std::string& program) {
    configureCatalog(stateFile.empty() ? job.stateFile : stateFile);
    ProxySettings proxy;
    proxy.plugin = pluginPath;
    proxy.program = program;
    batch.os.setRemoteRunner(makeProxyRunner(job, proxy));
}

namespace {

// Releases the job's reservations when the run ends, whichever way it ends:
// prepare itself never releases them, and a failed prepare must not leave
// targets blocked.
class ReservationRelease {
public:
    ReservationRelease(long long jobId, bool keep) : jobId_(jobId), keep_(keep) {}
    ~ReservationRelease() {
        if (keep_) return;
        try {
            std::string path = OMSO::SnapCatalog::configuredPath();
            if (!path.empty()) OMSO::SnapCatalog(path).release(jobId_);
        } catch (const std::exception& e) {
            EvDebug(nullptr).DebugLvl("snaphost", -1, "Cannot release the reservations of job %lld: %s", jobId_,
                                      e.what());
        }
    }

private:
    long long jobId_;
    bool keep_;
};

}  // namespace

namespace {

// Test hook, off unless the environment sets it: SNAPHOST_KILL_AFTER_ENTRY
// names the point of a run at which snaphost kills itself with SIGKILL, as
// a host killed there would end: "entry" right after the entry point
// returned, before the state file, the catalogue and the release of the
// job's reservations; "state" after the state file, before the catalogue.
void killIfAskedAt(const char* point) {
    const char* asked = std::getenv("SNAPHOST_KILL_AFTER_ENTRY");
    if (asked != nullptr && std::strcmp(asked, point) == 0) ::raise(SIGKILL);
}

// Cause lines shown per failed snapshot (and for the batch); the rest stay
// in the host log.
constexpr std::size_t kMaxCauseLines = 8;
// The plug-in's error for a snapshot whose device or array it could not
// identify.
constexpr int kNotIdentified = 62005;

void addLines(const std::string& label, const std::vector<std::string>& lines, std::vector<std::string>& causes) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == kMaxCauseLines) {
            causes.push_back(label + ": ... (" + std::to_string(lines.size() - i) + " more in the host log)");
            break;
        }
        causes.push_back(label + ": " + lines[i]);
    }
}

// Under each failed snapshot, in batch order: its status and error, that it
// was never prepared (a step after prepare on a snapshot without an
// identifier: `unprepared`), the cause lines the call logged that belong to
// it (sortCauses: the failure writes after `since` tell which snapshot a line
// was followed by) and, when the plug-in could not identify it, its source
// device's inquiry summary; then the lines of several snapshots or of none,
// under "the batch" (every cause line of a call whose non-zero result names
// no failed snapshot: callFailed).
void collectCauses(const Batch& batch, const std::string& entry, unsigned long long since,
                   const std::vector<OMSO::LogRecord>& hostLines, const std::vector<bool>& failed,
                   const std::vector<std::string>& unprepared, bool callFailed, std::vector<std::string>& causes) {
    std::vector<CallSnapshot> call;
    for (std::size_t i = 0; i < batch.snaps.size(); ++i) {
        const OMSO::HostSnapInfo& s = *batch.snaps[i];
        call.push_back({{s.snapName(), s.sourcePath(), s.mappedPath(), s.metadata(0).value_or("")},
                        failed[i],
                        s.logLines(),
                        failureWrites(entry, s.stateWrites(), since)});
    }
    const CauseLines lines = sortCauses(call, hostLines, callFailed);
    for (std::size_t i = 0; i < batch.snaps.size(); ++i) {
        if (!failed[i]) continue;
        const OMSO::HostSnapInfo& s = *batch.snaps[i];
        std::string head = s.snapName() + ": status " + std::to_string(s.status()) + " " + statusName(s.status());
        head += s.errorCode() != 0 ? ", error " + std::to_string(s.errorCode()) + ": " + s.errorText() : ", no error";
        causes.push_back(head);
        if (!unprepared[i].empty()) causes.push_back(s.snapName() + ": " + unprepared[i]);
        addLines(s.snapName(), lines.perSnapshot[i], causes);
        if (s.errorCode() == kNotIdentified && !s.sourcePath().empty())
            causes.push_back(s.snapName() + ": " + s.sourcePath() + ": " + deviceSummary(s.sourcePath()));
    }
    addLines("the batch", lines.batch, causes);
}

// The pair "source->target" of an identifier ("ARRAY-SOURCE-TARGET") whose
// end the job's record on that array says an earlier delete sent, seen
// through or not, before its host recorded the delete ("" none).
std::string endSentPair(OMSO::SnapCatalog& catalog, long long jobId, const std::string& identifier) {
    OMSO::IdentifierParts parts;
    if (!OMSO::splitIdentifier(identifier, parts)) return "";
    const std::string source = OMSO::normaliseDeviceName(parts.source);
    const std::string target = OMSO::normaliseDeviceName(parts.target);
    for (const auto& r : catalog.pending(jobId, parts.array))
        if ((r.flags & (OMSO::kPendingEndSent | OMSO::kPendingEnded)) != 0 &&
            OMSO::normaliseDeviceName(r.source) == source &&
            OMSO::normaliseDeviceName(r.target) == target)
            return r.source + "->" + r.target;
    return "";
}

// A snapshot's copy type is the engine id of its array's information: the
// entry its prepare added keeps the one it was made with. A job whose array
// information now names another would act on the pair as another type (a
// restore sent and then polled as another, a delete that reports success
// and leaves the pair): not sent, naming the difference and the way out.
StepVerdict engineEdited(const SnapshotSpec& spec, const OMSO::SnapshotClaim& claim,
                         const std::vector<OMSO::CatalogSnapshot>& entries, const std::string& symbol,
                         const StepVerdict& verdict) {
    for (const auto& e : entries) {
        OMSO::IdentifierParts parts;
        if (!OMSO::holdsEntry(claim, e) || e.engineId == 0 || !OMSO::splitIdentifier(e.identifier, parts)) continue;
        const auto info = spec.arrays.find(parts.array);
        const int now = info == spec.arrays.end() ? 0 : engineIdOf(info->second);
        if (now == 0 || now == e.engineId) continue;
        StepVerdict v;
        v.send = false;
        v.failed = true;
        v.line = "its catalogue entry " + e.identifier + " was made with engine " + std::to_string(e.engineId) +
                 " (the array information's \"engineId\"), but the job now names engine " + std::to_string(now) +
                 " for array " + parts.array + ": " + symbol.substr(5) + " would act on the pair as another copy "
                 "type; nothing sent; run the job with \"engineId\" " + std::to_string(e.engineId) +
                 " as it was (its deleteSnaps ends the snapshot), then prepare again with the new one";
        return v;
    }
    return verdict;
}

// The host's configured catalogue, when there is one (none is made to be
// read); a catalogue that cannot be read throws SnapCatalogError.
std::unique_ptr<OMSO::SnapCatalog> existingCatalog() {
    const std::string path = OMSO::SnapCatalog::configuredPath();
    std::error_code ec;
    if (path.empty() || std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found)
        return nullptr;
    return std::make_unique<OMSO::SnapCatalog>(path);
}

// For each kept snapshot a delete ended: whether its own catalogue entry
// (naming the job and snapshot that saved it) is still listed.
std::vector<bool> ownEntriesListed(const std::vector<std::optional<SnapshotState>>& kept) {
    std::vector<bool> out(kept.size());
    try {
        std::unique_ptr<OMSO::SnapCatalog> catalog;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const auto& k = kept[i];
            if (!k || k->status != OMSO::SNAP_STATUS_DELETED || !k->jobId) continue;
            const auto id = k->metadata.find(0);
            if (id == k->metadata.end() || id->second.empty()) continue;
            if (!catalog && !(catalog = existingCatalog())) return out;
            out[i] = listsOwnEntry(ownerClaim(*k->jobId, k->name), catalog->snapshotsOf(id->second));
        }
    } catch (const OMSO::SnapCatalogError& e) {
        throw StateError(e.what());
    }
    return out;
}

// The verdict of the step on each snapshot of the batch: the catalogue's
// entries of its identifier are read when there is a catalogue (none is
// made for it).
std::vector<StepVerdict> stepVerdicts(const Job& job, const std::string& symbol, const Batch& batch) {
    std::vector<StepVerdict> out(batch.snaps.size());
    const bool prepare = isPrepare(symbol);
    if (!actsOnIdentifier(symbol) && !prepare) return out;
    std::unique_ptr<OMSO::SnapCatalog> catalog;
    try {
        catalog = existingCatalog();
        for (std::size_t i = 0; i < batch.snaps.size(); ++i) {
            const OMSO::HostSnapInfo& s = *batch.snaps[i];
            const KeptSnapshot kept{s.snapName(), s.status(), s.errorCode(), s.errorText(), s.metadata(0)};
            const std::vector<OMSO::CatalogSnapshot> entries =
                catalog && kept.identifier && !kept.identifier->empty() ? catalog->snapshotsOf(*kept.identifier)
                                                                        : std::vector<OMSO::CatalogSnapshot>{};
            out[i] = stepVerdict(symbol, kept, claimOf(job, s.snapName()), entries,
                                 catalog && kept.identifier ? endSentPair(*catalog, job.jobId, *kept.identifier) : "");
            if (out[i].send && !prepare && i < job.snapshots.size())
                out[i] = engineEdited(job.snapshots[i], claimOf(job, s.snapName()), entries, symbol, out[i]);
        }
    } catch (const OMSO::SnapCatalogError& e) {
        throw StateError(e.what());
    }
    // A prepare refused over a snapshot's own entry its delete left holds
    // the whole batch back: the plug-in's prepare of the others settles the
    // job's record as though that entry still held its target, and would
    // drop the session its delete left from it, which nothing then takes up.
    if (prepare) {
        const auto refused = std::find_if(out.begin(), out.end(), [](const StepVerdict& v) { return !v.send; });
        if (refused != out.end()) {
            const std::string name = batch.snaps[static_cast<std::size_t>(refused - out.begin())]->snapName();
            for (auto& v : out) {
                if (!v.send) continue;
                v.send = false;
                v.failed = true;
                v.line = "held back with snapshot " + name + " of the batch, whose own catalogue entry its delete "
                         "left is still listed: preparing the others now would drop from this job's record the "
                         "session that delete left; nothing sent; run " +
                         deleteStepFor(symbol) +
                         " again (it removes that entry), then " + symbol.substr(5);
            }
        }
    }
    return out;
}

}  // namespace

RunOutcome runEntry(const Job& job, const std::string& pluginPath, const std::string& entryName,
                    const std::string& stateFile, bool keepReservations, const std::string& proxyProgram) {
    // What the run needs is looked at before the plug-in is loaded and
    // anything is opened or made: a refused run writes nothing anywhere (no
    // host log line, state file, catalogue, nor anything the plug-in does).
    checkHostConfigGiven(job, "run");
    applyHostConfig(job);
    const std::string statePath = stateFile.empty() ? job.stateFile : stateFile;
    checkHostFiles(job, statePath, catalogPathFor(statePath));
    const std::string symbol = entryName.rfind("symm_", 0) == 0 ? entryName : "symm_" + entryName;
    if (Plugin::isBatchEntry(symbol)) checkStepFields(symbol, job);
    Plugin plugin(pluginPath);
    RunOutcome outcome;
    // run takes isSupported too (it never comes here): a wrong name lists it.
    BatchEntry fn = plugin.batchEntry(entryName, &outcome.entry, true);
    StateStore state(statePath, /*heldByRun=*/true);
    {
        std::vector<std::optional<SnapshotState>> keptStates;
        for (const auto& spec : job.snapshots) keptStates.push_back(state.load(spec.name));
        checkKeptJob(job, statePath, keptStates, ownEntriesListed(keptStates));
    }
    Batch batch;
    buildBatch(job, &state, batch);
    installHostServices(job, batch, pluginPath, statePath, proxyProgram);
    // A step after prepare acts only on what the job holds: the snapshots it
    // may not act on are not sent (stepVerdict), and say why.
    const std::vector<StepVerdict> verdicts = stepVerdicts(job, outcome.entry, batch);
    std::vector<std::string> unprepared(batch.snaps.size());
    std::vector<bool> sent(batch.snaps.size());
    std::vector<OMSO::SnapInfo*> sentPointers;
    for (std::size_t i = 0; i < batch.snaps.size(); ++i) {
        sent[i] = verdicts[i].send;
        const OMSO::HostSnapInfo& s = *batch.snaps[i];
        if (sent[i]) {
            sentPointers.push_back(batch.pointers[i]);
            // An empty identifier is sent; when it fails, it is said so.
            if (actsOnIdentifier(outcome.entry) && s.metadata(0).value_or("x").empty())
                unprepared[i] = notPreparedLine(outcome.entry, s.status(), s.errorCode(), s.errorText(), true);
        } else if (verdicts[i].failed) unprepared[i] = verdicts[i].line;
        else outcome.causes.push_back(batch.snaps[i]->snapName() + ": " + verdicts[i].line);
    }
    batch.os.setBatch(sentPointers.data(), static_cast<int>(sentPointers.size()));
    ReservationRelease release(job.jobId, keepReservations);
    // From here to the catalogue an interrupt lets the call finish; the
    // state file marks the step under way until its outcome is saved.
    const std::string step = outcome.entry.substr(5);
    const std::string again = "snaphost run " + step + " --job " + job.path +
                              (stateFile.empty() ? "" : " --state " + stateFile);
    const InterruptGuard interrupt(step, again);
    state.beginRun(outcome.entry);
    std::vector<int> errorWrites;
    for (const auto& s : batch.snaps) errorWrites.push_back(s->errorWrites());
    // What each snapshot held before the call: a prepare that fails on one
    // its delete ended leaves the deleted snapshot's identifier behind.
    std::vector<int> statusBefore;
    std::vector<std::optional<std::string>> identifierBefore;
    for (const auto& s : batch.snaps) {
        statusBefore.push_back(s->status());
        identifierBefore.push_back(s->metadata(0));
    }
    const unsigned long long callStart = OMSO::HostLog::nextEvent();
    // The host debug log's lines of the call: its error lines can be causes
    // (the provider's address and the refusal of a connection).
    auto hostLog = std::make_unique<OMSO::LogCapture>(OMSO::LogCapture::DebugErrors{});
    try {
        const CpuMeter meter;
        // Nothing is sent when no snapshot may be: the call would still reach
        // the array.
        if (!sentPointers.empty() || batch.pointers.empty())
            outcome.result = fn(sentPointers.empty() ? nullptr : sentPointers.data(),
                                static_cast<short>(sentPointers.size()), &batch.os);
        outcome.cpu = meter.finish();
    } catch (const std::exception& e) {
        throw PluginError("entry point " + outcome.entry + " let an exception escape: " + e.what());
    } catch (...) {
        throw PluginError("entry point " + outcome.entry + " let an exception escape");
    }
    const std::vector<OMSO::LogRecord> hostLines = hostLog->records();
    hostLog.reset();
    killIfAskedAt("entry");
    std::vector<bool> failed;
    for (std::size_t i = 0; i < batch.snaps.size(); ++i) {
        const OMSO::HostSnapInfo& s = *batch.snaps[i];
        failed.push_back(sent[i] ? snapshotFailed(outcome.entry, s.status(), s.errorCode(),
                                                  s.errorWrites() != errorWrites[i])
                                 : verdicts[i].failed);
        if (failed.back()) ++outcome.failed;
    }
    outcome.exitStatus = runExitStatus(outcome.result, outcome.failed, batch.snaps.size());
    collectCauses(batch, outcome.entry, callStart, hostLines, failed, unprepared, outcome.result != 0, outcome.causes);
    std::vector<SnapshotState> kept;
    std::vector<OMSO::HostSnapInfo*> snaps;
    const bool prepare = isPrepare(outcome.entry);
    constexpr int kDeletedStatus = 20, kPreparedStatus = 1;
    for (std::size_t i = 0; i < batch.snaps.size(); ++i) {
        const auto& s = batch.snaps[i];
        SnapshotState st = stateOf(*s);
        st.jobId = job.jobId;
        // What it is made of, as the job names it: a later run of an edited
        // job is refused while the snapshot holds something (checkKeptJob).
        st.sourcePath = job.snapshots[i].sourcePath;
        st.engineType = job.snapshots[i].engineType;
        // The engine context carries the SMI-S password: it is shown nowhere.
        st.metadata.erase(91);
        // A prepare that made no snapshot over one a delete ended keeps no
        // identifier of the deleted one: the job holds nothing there (the
        // session a delete left may be another host's copy by now), so no
        // later step may act on it as this snapshot's.
        const auto id = st.metadata.find(0);
        if (prepare && sent[i] && statusBefore[i] == kDeletedStatus && s->status() != kPreparedStatus &&
            id != st.metadata.end() && identifierBefore[i] && id->second == *identifierBefore[i] &&
            !id->second.empty()) {
            outcome.causes.push_back(s->snapName() + ": the identifier " + id->second + " of the snapshot its delete " +
                                     "ended is dropped: this prepare made no snapshot, so no step acts on it; run " +
                                     prepareStepFor(outcome.entry) + " again");
            st.metadata.erase(id);
        }
        outcome.snaps.push_back(st);
        for (auto it = st.metadata.begin(); it != st.metadata.end();)
            it = isTransientMetadata(it->first) ? st.metadata.erase(it) : std::next(it);
        kept.push_back(st);
        snaps.push_back(s.get());
    }
    state.save(kept, outcome.entry, outcome.result);
    killIfAskedAt("state");
    try {
        updateCatalog(outcome.entry, job, snaps, sent, &outcome.causes);
    } catch (const OMSO::SnapCatalogError& e) {
        throw StateError(e.what());
    }
    if ((outcome.interrupted = interrupt.signal()) != 0)
        outcome.interruptedLine = interrupt.afterLine("snaphost show --job " + job.path +
                                                      (stateFile.empty() ? "" : " --state " + stateFile));
    return outcome;
}

SupportOutcome runIsSupported(const Job& job, const std::string& pluginPath, const std::string& stateFile) {
    applyHostConfig(job);
    checkHostFiles(job, "", "");
    checkStepFields("symm_isSupported", job);
    Plugin plugin(pluginPath);
    IsSupportedEntry fn = plugin.isSupportedEntry();
    // Asking changes nothing: a state file that is there is read, one that
    // is not is not made (show then still says nothing has run).
    const std::string statePath = stateFile.empty() ? job.stateFile : stateFile;
    std::error_code ec;
    std::unique_ptr<StateStore> state;
    if (std::filesystem::symlink_status(statePath, ec).type() != std::filesystem::file_type::not_found)
        state = std::make_unique<StateStore>(statePath);
    Batch batch;
    buildBatch(job, state.get(), batch);
    SupportOutcome outcome;
    int supported = 0;
    for (std::size_t i = 0; i < batch.snaps.size(); ++i) {
        OMSO::HostSnapInfo& snap = *batch.snaps[i];
        SupportAnswer a;
        a.name = snap.snapName();
        a.device = snap.sourcePath();
        a.engineType = job.snapshots[i].engineType;
        char text[1024] = {};
        try {
            a.result = fn(a.device.c_str(), a.engineType, &snap, text, static_cast<short>(sizeof text));
        } catch (...) {
            throw PluginError("entry point symm_isSupported let an exception escape");
        }
        text[sizeof text - 1] = '\0';
        a.text = text;
        if (a.result == 0) ++supported;
        outcome.answers.push_back(a);
    }
    const std::size_t n = outcome.answers.size();
    outcome.result = (n > 0 && static_cast<std::size_t>(supported) == n) ? 0 : (supported == 0 ? 1 : 2);
    return outcome;
}

namespace {

struct Options {
    std::string command, entry, job, plugin, state;
    std::string proxyProgram;  // run --proxy-program
    std::vector<std::string> preload;  // repeat --preload (its help only)
    bool json = false;
    bool keep = false;        // run --keep-reservations
    ServiceOptions service;   // serve-remote, catalog
    HostOptions host;         // host devices|rescan|initiators
    SmisOptions smis;         // smis cmd
};

// The command line: one subcommand, each with its own options and --help.
void defineCommandLine(CLI::App& app, Options& o) {
    app.name("snaphost");
    app.description(
        "Loads the snapshot-engine plug-in as the host backup framework does and runs its entry "
        "points on the snapshots a job file describes.");
    app.require_subcommand(1);
    // Each subcommand says its own exit statuses (a footer is inherited).
    app.footer("Exit status: 64 a bad command line; each command's --help lists its own.");

    CLI::App* version = app.add_subcommand("version", "print the plug-in's version");
    version->add_option("--plugin", o.plugin, "the plug-in (default: the one next to snaphost)");
    version->footer("Exit status: 0 printed, 64 usage, 69 plug-in.");

    CLI::App* run = app.add_subcommand("run", "call one batch entry point on the job's snapshots");
    run->add_option("entry", o.entry,
                    "entry point, e.g. prepareDevices, snapDevices, mapSnaps, deleteSnaps, or isSupported "
                    "(asks about each snapshot's source path)")
        ->required();
    run->add_option("--job", o.job, "the job file (JSON)")->required();
    run->add_option("--plugin", o.plugin,
                    "the plug-in file (default: the one next to snaphost; a name without a slash is the file in "
                    "the current directory)");
    run->add_option("--state", o.state, "the state file (default: the job's, or JOB.state)");
    run->add_flag("--json", o.json, "print the outcome as JSON");
    run->add_flag("--keep-reservations", o.keep,
                  "keep the job's target reservations after the run (default: released at its end)");
    run->add_option("--proxy-program", o.proxyProgram,
                    "the program started for a proxy host's request, with the arguments of snaphost "
                    "serve-remote (default: this snaphost); e.g. a wrapper that reaches the proxy host")
        ->check(CLI::ExistingFile);
    run->footer(
        "Exit status: 0 no snapshot failed (none left in the entry point's failure status or with an error set by "
        "the call, unless it reached the success status) and the entry point returned 0; 1 every snapshot failed, "
        "2 some did, whatever the entry point "
        "returned (revert returns only 0 or 1); with no snapshot failed, the entry point's own non-zero result. "
        "A step after prepare sends no snapshot the job does not hold (never prepared, already deleted, another "
        "job's catalogue entry, a revert never snapped, an \"engineId\" edited since its prepare): it counts as "
        "failed, but for a delete run again on a deleted one (nothing to do), and the reason stands under it. "
        "isSupported: 0 every, 1 none, 2 some device supported. Each failed snapshot's status, error and cause "
        "lines are on standard error (a non-zero result with no snapshot failed: the call's cause lines, under "
        "\"the batch\"). 64 usage (a name that is no entry point too), 65 job file (also a snapshot without a field "
        "the step needs), 69 plug-in or an entry point it lacks, 74 state file, catalogue or host log file.");

    CLI::App* show = app.add_subcommand("show", "print the snapshots' state as the state file keeps it");
    show->add_option("--job", o.job, "the job file (JSON)")->required();
    show->add_option("--state", o.state, "the state file (default: the job's, or JOB.state)");
    show->add_flag("--json", o.json, "print the state as JSON");
    show->footer("Exit status: 0 printed, 64 usage, 65 job file, 74 state file (also when there is none yet).");

    // repeat runs apart (main hands it to repeatMain before this parser):
    // it is here for the command list and its own --help.
    CLI::App* repeat = app.add_subcommand(
        "repeat",
        "run snaphost command lines read from standard input (one a line, a JSON array of at most 256 "
        "arguments), each in a process forked from this one; one JSON line {\"rc\", \"out\", \"err\"} a command");
    repeat->add_option("--preload", o.preload, "a library loaded once before the commands (may be repeated)")
        ->type_name("LIBRARY");
    repeat->footer(
        "Exit status: 0 when standard input ends (each command's own status is its line's \"rc\"), 64 usage, "
        "69 a preloaded library that cannot be loaded.");

    addServiceCommands(app, o.service);
    addHostCommands(app, o.host);
    addSmisCommands(app, o.smis);
}

// What run or show lacks, in snaphost's words; "" when nothing.
std::string missingArgument(const std::string& command, const Options& o) {
    if (command == "run" && o.entry.empty()) return "run needs an entry point name";
    if ((command == "run" || command == "show") && o.job.empty()) return command + " needs --job FILE";
    return "";
}

// The first option of the command line that the chosen command (or the
// subcommand chosen under it) does not have, named with the help that lists
// its options; "" when there is none.
std::string unknownOption(const CLI::App& app, const std::vector<std::string>& args) {
    const omcli::UnknownOption u = omcli::findUnknownOption(app, args);
    if (u.name.empty()) return "";
    return "unknown option '" + shown(u.name) + "' (" + u.path + " --help lists its options)";
}

// Parses the arguments; false with `why` (one line) for a bad command line.
// Help asked for goes to `help`.
bool parseArgs(const std::vector<std::string>& args, Options& o, std::string& why, std::string& help) {
    CLI::App app;
    defineCommandLine(app, o);
    if (args.empty()) {
        why = "no command given (snaphost --help lists the commands)";
        return false;
    }
    if (args[0] == "help") {
        help = app.help();
        return true;
    }
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        help = app.help();
        return true;
    } catch (const CLI::ParseError& e) {
        const auto chosen = app.get_subcommands();
        if (chosen.empty() && args[0].rfind("-", 0) != 0)
            why = "unknown command '" + shown(args[0]) + "' (snaphost --help lists the commands)";
        else if (!chosen.empty() && !(why = unknownOption(app, args)).empty())
            ;
        // An option given without its value ("--state" last, "--state="):
        // the library's words name it. Nothing was stored then, so the
        // entry point and job given before it would be said missing.
        else if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr)
            why = e.what();
        else if (chosen.empty() || (why = missingArgument(chosen.front()->get_name(), o)).empty())
            why = e.what();
        return false;
    }
    o.command = app.get_subcommands().at(0)->get_name();
    return true;
}

}  // namespace

int snaphostMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options o;
    std::string why, help;
    if (!parseArgs(args, o, why, help)) {
        err << "snaphost: " << oneLine(why) << "\n";
        return kExitUsage;
    }
    if (!help.empty()) {
        out << help;
        return 0;
    }
    if (o.command == "repeat") return repeatMain(args, out, err);
    if (isServiceCommand(o.command)) return runServiceCommand(o.command, o.service, out, err);
    if (isHostCommand(o.command)) return runHostCommand(o.host, out, err);
    if (isSmisCommand(o.command)) return runSmisCommand(o.smis, out, err);
    // A mistyped entry point is a mistake of the command line, told before
    // anything is loaded or read.
    if (o.command == "run" && !Plugin::isSupportedName(o.entry)) {
        const std::string problem = Plugin::notAnEntryPoint(o.entry, true);
        if (!problem.empty()) {
            err << "snaphost: " << oneLine(problem) << "\n";
            return kExitUsage;
        }
    }
    // The file named, wherever the run's children (serve-remote) start.
    o.plugin = o.plugin.empty() ? Plugin::defaultPath() : namedLibraryPath(o.plugin);
    try {
        if (o.command == "version") {
            Plugin plugin(o.plugin);
            out << plugin.version() << "\n";
            return 0;
        }
        Job job = loadJob(o.job);
        if (o.command == "show") {
            // Showing reads: a state file that is not there is said so, not made.
            const std::string stateFile = o.state.empty() ? job.stateFile : o.state;
            std::error_code ec;
            if (std::filesystem::symlink_status(stateFile, ec).type() == std::filesystem::file_type::not_found) {
                err << "snaphost: no state file " << oneLine(stateFile) << ": nothing has run on this job yet\n";
                return kExitState;
            }
            StateStore state(stateFile);
            std::vector<SnapshotState> snaps;
            // A state file that holds snapshots, none of them the job's, is
            // another job's: said so, not shown as this job's never run.
            const std::vector<SnapshotState> held = state.loadAll();
            if (!held.empty() && !job.snapshots.empty() &&
                std::none_of(job.snapshots.begin(), job.snapshots.end(),
                             [&state](const SnapshotSpec& spec) { return state.load(spec.name).has_value(); })) {
                std::string mine, theirs;
                for (const auto& spec : job.snapshots) mine += (mine.empty() ? "" : ", ") + spec.name;
                for (std::size_t i = 0; i < held.size() && i < 8; ++i)
                    theirs += (theirs.empty() ? "" : ", ") + held[i].name;
                if (held.size() > 8) theirs += ", ...";
                err << "snaphost: state file " << oneLine(stateFile) << " holds none of the snapshots of job "
                    << oneLine(o.job) << " (" << oneLine(mine) << "), only " << oneLine(theirs)
                    << ": it is another job's state file; give this job's (its \"stateFile\", or "
                    << oneLine(o.job) << ".state)\n";
                return kExitState;
            }
            for (const auto& spec : job.snapshots) {
                if (auto s = state.load(spec.name)) {
                    snaps.push_back(*s);
                } else {
                    SnapshotState fresh;
                    fresh.name = spec.name;
                    fresh.status = spec.status;
                    fresh.errorCode = spec.errorCode;
                    fresh.errorText = spec.errorText;
                    fresh.flags = spec.flags;
                    fresh.mappedPath = spec.mappedPath;
                    fresh.metadata = spec.metadata;
                    snaps.push_back(fresh);
                }
            }
            // A run that ended before its outcome was kept left its step
            // marked under way: the statuses shown are from before it.
            const auto underWay = state.underWay();
            // The SMI-S objects `smis run` kept of the job's snapshots: the
            // table's statuses are the plug-in's, not theirs.
            std::vector<std::pair<std::string, SmisObjectFields>> objects;
            for (const auto& spec : job.snapshots)
                if (auto fields = state.loadSmisObject(spec.name); !fields.empty())
                    objects.emplace_back(spec.name, std::move(fields));
            auto field = [](const SmisObjectFields& f, const char* name) {
                auto it = f.find(name);
                return it == f.end() ? std::string() : it->second;
            };
            if (o.json && (underWay || !objects.empty())) {
                std::ostringstream doc;
                printJson(doc, "", nullptr, snaps);
                auto j = nlohmann::json::parse(doc.str());
                if (underWay) j["underWay"] = {{"entry", underWay->entry}, {"since", underWay->at}};
                for (const auto& obj : objects)
                    j["smisObjects"][obj.first] = {{"status", field(obj.second, "status")},
                                                   {"targetDev", field(obj.second, "targetDev")},
                                                   {"targetDevPath", field(obj.second, "targetDevPath")},
                                                   {"syncPath", field(obj.second, "syncPath")},
                                                   {"deletedTarget", !field(obj.second, "deletedTarget").empty()}};
                out << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
            } else if (o.json) {
                printJson(out, "", nullptr, snaps);
            } else {
                printTable(out, "", nullptr, snaps);
                for (const auto& obj : objects) {
                    const std::string target = field(obj.second, "targetDev");
                    out << "SMI-S object " << oneLine(obj.first) << " (smis run): status "
                        << oneLine(field(obj.second, "status").empty() ? "-" : field(obj.second, "status"))
                        << ", target " << oneLine(target.empty() ? "-" : target)
                        << (field(obj.second, "deletedTarget").empty() ? "" : " (deleted)") << ", sync path "
                        << oneLine(field(obj.second, "syncPath").empty() ? "-" : field(obj.second, "syncPath")) << "\n";
                }
            }
            if (underWay && !o.json) {
                const std::string step =
                    underWay->entry.rfind("symm_", 0) == 0 ? underWay->entry.substr(5) : underWay->entry;
                out << "under way: " << oneLine(step) << " since " << underWay->at
                    << ": its run ended before its outcome was kept (interrupted, killed or failed), so the statuses above "
                       "are from before it; run it again to finish it ("
                    << (step.rfind("smis ", 0) == 0 ? "snaphost " : "snaphost run ") << oneLine(step) << " --job "
                    << oneLine(o.job) << (o.state.empty() ? "" : " --state " + oneLine(o.state)) << ")\n";
            }
            return 0;
        }
        if (Plugin::isSupportedName(o.entry)) {
            SupportOutcome r = runIsSupported(job, o.plugin, o.state);
            if (o.json) printSupportJson(out, r.result, r.answers);
            else printSupportTable(out, r.result, r.answers);
            return r.result;
        }
        RunOutcome r = runEntry(job, o.plugin, o.entry, o.state, o.keep, o.proxyProgram);
        const RunSummary summary{r.result, r.failed, r.snaps.size()};
        if (o.json) printJson(out, r.entry, &summary, r.snaps, &r.cpu);
        else printTable(out, r.entry, &summary, r.snaps, &r.cpu);
        for (const auto& cause : r.causes) err << "snaphost: " << oneLine(cause) << "\n";
        if (r.interrupted != 0) {
            err << "snaphost: " << oneLine(r.interruptedLine) << "\n";
            return 128 + r.interrupted;
        }
        return r.exitStatus;
    } catch (...) {
        return reportRunError(err);
    }
}

int reportRunError(std::ostream& err) {
    try {
        throw;
    } catch (const JobError& e) {
        err << "snaphost: job file error: " << oneLine(e.what()) << "\n";
        return kExitJob;
    } catch (const PluginError& e) {
        err << "snaphost: " << oneLine(e.what()) << "\n";
        return kExitPlugin;
    } catch (const std::exception& e) {
        err << "snaphost: " << oneLine(e.what()) << "\n";
        return kExitState;
    }
}

}  // namespace snaphost
