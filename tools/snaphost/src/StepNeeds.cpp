#include "StepNeeds.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "CatalogUpkeep.h"
#include "Report.h"
#include "Shown.h"
#include "StateStore.h"
#include "host/HostFiles.h"
#include "host/HostLog.h"
#include "host/OMPlatformInfo.h"
#include "host/SnapInfo.h"
#include "host/SnapCatalog.h"

namespace snaphost {

bool isPrepare(const std::string& s) { return s == "symm_prepareDevices" || s == "symm_prepareRemoteSnaps"; }

namespace {

// A prepare finds its source elsewhere than at the source path for a test
// clone (snap flag 0x10000: the copy its identifier names) and a VPLEX
// virtual volume (metadata 81: the back-end device).
constexpr int kTestCloneFlag = 0x10000;
constexpr int kVplexBackendMetadata = 81;

bool sourceElsewhere(const SnapshotSpec& s) {
    return (s.flags & kTestCloneFlag) != 0 || s.metadata.count(kVplexBackendMetadata) > 0;
}

}  // namespace

std::string hostFileIdentityProblem(const Job& job, const std::string& stateFile, const std::string& catalogue) {
    const std::vector<OMSO::HostFileRole> written = {
        {"host log file", OMSO::HostLog::currentFile()}, {"state file", stateFile}, {"snapshot catalogue", catalogue}};
    std::vector<OMSO::HostFileRole> read = {{"job file", job.path}, {"host configuration", job.hostConfig}};
    for (const auto& p : job.smisProviders)
        read.push_back({"password file of SMI-S provider '" + p.first + "'", p.second.passwordFile});
    for (const auto& p : job.proxies) read.push_back({"job file of proxy host '" + p.first + "'", p.second});
    return OMSO::sharedHostFileProblem(written, read);
}

void checkHostFiles(const Job& job, const std::string& stateFile, const std::string& catalogue) {
    // One file in two roles first: each file alone may pass its own rule.
    std::string problem = hostFileIdentityProblem(job, stateFile, catalogue);
    const std::string log = OMSO::HostLog::currentFile();
    if (problem.empty() && !log.empty()) problem = OMSO::HostLog::fileProblem(log);
    if (problem.empty() && !stateFile.empty()) problem = StateStore::fileProblem(stateFile);
    if (problem.empty() && !catalogue.empty()) problem = OMSO::SnapCatalog::fileProblem(catalogue);
    if (!problem.empty()) throw StateError(problem);
}

void checkStepFields(const std::string& symbol, const Job& job) {
    if (!isPrepare(symbol) && symbol != "symm_isSupported") return;
    for (const auto& s : job.snapshots)
        if (s.sourcePath.empty() && !(isPrepare(symbol) && sourceElsewhere(s)))
            throw JobError("snapshot '" + s.name + "' has no \"sourcePath\", which " + symbol.substr(5) +
                           " needs: the source device " +
                           (isPrepare(symbol) ? "the snapshot is made of" : "it asks about"));
}

bool actsOnIdentifier(const std::string& symbol) {
    static const std::set<std::string> steps = {
        "symm_preSnapDevices", "symm_snapDevices",  "symm_postSnapDevices", "symm_createRemoteSnaps",
        "symm_mapSnaps",       "symm_unmapSnaps",   "symm_deleteSnaps",     "symm_deleteRemoteSnaps",
        "symm_revertSnaps",    "symm_reconcileSnaps",
    };
    return steps.count(symbol) > 0;
}

// The earlier error quoted in the line: however long it was, the line
// still ends with what to do (a shown line is cut at 4096 characters).
constexpr std::size_t kMaxKeptErrorText = 1024;

std::string prepareStepFor(const std::string& symbol) {
    return symbol.find("RemoteSnaps") != std::string::npos ? "prepareRemoteSnaps" : "prepareDevices";
}

std::string deleteStepFor(const std::string& symbol) {
    return symbol.find("RemoteSnaps") != std::string::npos ? "deleteRemoteSnaps" : "deleteSnaps";
}

std::string notPreparedLine(const std::string& symbol, int status, int errorCode, const std::string& errorText,
                            bool sent) {
    std::string line = "never prepared: it holds no snapshot identifier (metadata 0) for " + symbol.substr(5) +
                       " to act on";
    if (status == 0 && errorCode == 0) line += ", and no prepare gave it one";
    else line += std::string(sent ? " (before this call: " : " (") + "status " + std::to_string(status) + " " +
                 statusName(status) +
                 (errorCode != 0 ? ", error " + std::to_string(errorCode) + ": " + shown(errorText, kMaxKeptErrorText)
                                 : "") +
                 ")";
    return line + (sent ? "" : "; nothing sent") + "; run " + prepareStepFor(symbol) + " on it first";
}

namespace {

constexpr int kDeletedStatus = 20;
constexpr int kPreparedStatus = 1;
// The identifier a test clone's prepare leaves: no copy of its own, never
// catalogued.
const char* const kDummyIdentifier = "DUMMY";

bool isDelete(const std::string& s) { return s == "symm_deleteSnaps" || s == "symm_deleteRemoteSnaps"; }

}  // namespace

StepVerdict stepVerdict(const std::string& symbol, const KeptSnapshot& s, const OMSO::SnapshotClaim& claim,
                        const std::vector<OMSO::CatalogSnapshot>& entries, const std::string& endSentPair) {
    StepVerdict v;
    // A prepare over a snapshot its delete ended while the catalogue still
    // lists that snapshot's own entry (the delete ended before it kept the
    // catalogue): the entry holds its target, and once the new snapshot
    // holds another identifier nothing removes it, so the session the
    // delete left would stay to no job. The delete run again removes it.
    if (isPrepare(symbol) && s.status == kDeletedStatus && s.identifier && !s.identifier->empty()) {
        if (listsOwnEntry(claim, entries)) {
            const std::string del = deleteStepFor(symbol);
            v.send = false;
            v.failed = true;
            v.line = "already deleted (status 20 deleted), but the catalogue still lists " + *s.identifier +
                     " as this snapshot's (its delete ended before it kept the catalogue): a new snapshot would "
                     "leave that entry holding its target with nothing to remove it; nothing sent; run " + del +
                     " again (it removes that entry), then " + symbol.substr(5);
        }
        return v;
    }
    if (!actsOnIdentifier(symbol)) return v;
    const std::string step = symbol.substr(5);
    v.send = false;
    v.failed = true;
    if (!s.identifier) {
        v.line = notPreparedLine(symbol, s.status, s.errorCode, s.errorText);
        return v;
    }
    const std::string& id = *s.identifier;
    // A delete ended it, and the job holds nothing there since: the copy
    // sessions a delete leaves may be another job's, or another host's, by
    // now. Nothing is sent, not even when the catalogue still has this very
    // snapshot's entry (a delete that ended between its state file and its
    // catalogue, or an earlier version's): once an end was sent, a pair at
    // that place is no longer proven this job's. A delete run again removes
    // that entry (its own leftover, updateCatalog); any other step names it.
    if (s.status == kDeletedStatus) {
        const bool ownEntryLeft = !id.empty() && listsOwnEntry(claim, entries);
        if (isDelete(symbol)) {
            v.failed = false;
            v.line = ownEntryLeft
                         ? "already deleted (status 20 deleted): nothing sent (the pairs are not ended again: after "
                           "an end was sent they are no longer proven this job's); only this snapshot's own "
                           "catalogue entry " + id + " is removed; " + prepareStepFor(symbol) +
                               " makes a new snapshot"
                         : "already deleted (status 20 deleted): nothing sent, no other job's entry removed from the "
                           "catalogue; " + prepareStepFor(symbol) + " makes a new snapshot";
        } else {
            v.line = "already deleted (status 20 deleted): the job no longer holds " + id + ", so " +
                     step + " has nothing to act on; nothing sent; " +
                     (ownEntryLeft ? "the catalogue still lists it as this snapshot's (its delete ended before it "
                                     "kept the catalogue): " + deleteStepFor(symbol) +
                                         " run again removes that entry; "
                                   : "") +
                     prepareStepFor(symbol) + " makes a new snapshot";
        }
        return v;
    }
    if (!id.empty() && id != kDummyIdentifier)
        for (const auto& e : entries)
            if (!OMSO::holdsEntry(claim, e)) {
                v.line = "held by " + OMSO::ownerText(e) + ": the catalogue's entry of " + id +
                         " names that job, which took the copy sessions up since; this snapshot no longer holds "
                         "them; nothing sent; " + prepareStepFor(symbol) + " makes a new snapshot";
                return v;
            }
    // An earlier delete of the job sent the end of the snapshot's pair and
    // died before its host recorded the delete (with the end seen through
    // or not): the target may have been freed and taken by another host or
    // job since, so the pair at that place is not acted on as this
    // snapshot's. The delete again judges it (done when the end was seen
    // through or the pair is gone, else it names the claim).
    if (!endSentPair.empty() && !isDelete(symbol)) {
        v.line = "the end of its copy pair [" + endSentPair + "] was sent by an earlier delete of this job that "
                 "ended before the delete was recorded: the pair now at that place may be another host's or job's, "
                 "so " + step + " does not act on it; nothing sent; run " + deleteStepFor(symbol) +
                 " again to finish the delete";
        return v;
    }
    // A prepare alone made no point-in-time copy: a clone or mirror pair
    // then holds the sources' content of some earlier time, or none.
    if (symbol == "symm_revertSnaps" && s.status == kPreparedStatus) {
        v.line = "never snapped: it is prepared (status 1 prepared) and no snap activated it since, so there is "
                 "no point-in-time copy to restore from; nothing sent; run snapDevices on it first";
        return v;
    }
    v.send = true;
    v.failed = false;
    return v;
}

namespace {

// The source device and engine type a kept snapshot was made of, against
// the job's: a step of an edited job would act on the identifier, and a
// revert overwrite a device the job no longer names.
void checkKeptSource(const SnapshotSpec& spec, const SnapshotState& k, const std::string& id,
                     const std::string& statePath) {
    if (!k.sourcePath || !k.engineType) return;
    if (*k.sourcePath == spec.sourcePath && *k.engineType == spec.engineType) return;
    const auto quoted = [](const std::string& v) { return "\"" + shown(v, 256) + "\""; };
    std::string kept, now, asWas;
    if (*k.sourcePath != spec.sourcePath) {
        kept = "source " + quoted(*k.sourcePath);
        now = "source " + quoted(spec.sourcePath);
        asWas = "\"sourcePath\": " + quoted(*k.sourcePath);
    }
    if (*k.engineType != spec.engineType) {
        const std::string sep = kept.empty() ? "" : ", ";
        kept += sep + "engine type " + std::to_string(*k.engineType);
        now += sep + "engine type " + std::to_string(spec.engineType);
        asWas += (asWas.empty() ? "" : " and ") + std::string("\"engineType\": ") + std::to_string(*k.engineType);
    }
    throw StateError("state file " + statePath + ": snapshot '" + k.name + "' (" + id + ", status " +
                     std::to_string(k.status) + " " + statusName(k.status) + ") was made of " + kept +
                     ", but the job now names " + now +
                     ": nothing was sent; a step would act on the snapshot of what the job no longer names. Run the "
                     "job with " + asWas + " as it was (its deleteSnaps ends the snapshot), then the edited job "
                     "prepares a new one");
}

}  // namespace

void checkKeptJob(const Job& job, const std::string& statePath, const std::vector<std::optional<SnapshotState>>& kept,
                  const std::vector<bool>& ownEntryListed) {
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const auto& k = kept[i];
        if (!k) continue;
        const auto id = k->metadata.find(0);
        if (id == k->metadata.end() || id->second.empty()) continue;
        // A snapshot its delete ended holds nothing, unless that delete
        // ended before it kept the catalogue: its own entry still holds the
        // target until its job's delete runs again.
        if (k->status == kDeletedStatus && !(i < ownEntryListed.size() && ownEntryListed[i])) continue;
        if (!k->jobId || *k->jobId == job.jobId) {
            if (i < job.snapshots.size()) checkKeptSource(job.snapshots[i], *k, id->second, statePath);
            continue;
        }
        const std::string was = std::to_string(*k->jobId);
        throw StateError("state file " + statePath + ": snapshot '" + k->name + "' (" + id->second + ", status " +
                         std::to_string(k->status) + " " + statusName(k->status) + ") was saved by job " + was +
                         ", not by job " + std::to_string(job.jobId) +
                         ": nothing was sent; the job's id was edited, or another job shares the snapshot's name and "
                         "this state file. Run the job with \"jobId\": " + was +
                         " as it was (its deleteSnaps ends the snapshot), or give another job a state file of its own "
                         "(--state)");
    }
}

void checkHostConfigGiven(const Job& job, const std::string& command) {
    if (!job.hostConfig.empty() || !job.hostConfigValues.empty() || !OMPlatformInfo::snapshot().empty()) return;
    throw JobError(job.path + " names no host configuration, and OMSO_HOST_CONFIG names none: " + command +
                   " would have no host log and write its state beside the job; add \"hostConfig\": \"host.ini\" "
                   "(an INI file, as scripts/demo/host.ini) or \"hostConfigValues\" to the job file");
}

std::string smisStepRefusal(const std::vector<std::string>& operations, const std::string& snapshot,
                            const std::string& keptStatus) {
    // The engine's status of a prepared object (the host's 1).
    // Only a snapshot no operation left a status on (none kept, or 0): one
    // a failed operation left is the engine's to answer, with its code.
    const std::string none = std::to_string(OMSO::SNAP_STATUS_CLEARED);
    const std::string& status = keptStatus;
    // A kept status that is no number is the adapter's to refuse, naming
    // the field.
    if (status.find_first_not_of("-0123456789") != std::string::npos) return "";
    for (const auto& op : operations) {
        if (op == "PrepareSnap") return "";
        if (op == "SnapCreate" && (status.empty() || status == none))
            return "snapshot '" + snapshot + "' is not prepared (" +
                   (status.empty() ? std::string("no operation has run on it")
                                   : "its status is " + status + " " + statusName(std::atoi(status.c_str()))) +
                   "), which SnapCreate needs: run PrepareSnap first (snaphost smis run PrepareSnap SnapCreate ...); "
                   "nothing was sent";
    }
    return "";
}

}  // namespace snaphost
