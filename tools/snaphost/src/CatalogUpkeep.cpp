#include "CatalogUpkeep.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <vector>

#include "host/OMPlatformInfo.h"
#include "host/SnapCatalog.h"

namespace snaphost {

namespace {

std::string dirOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool isPrepare(const std::string& s) { return s == "symm_prepareDevices" || s == "symm_prepareRemoteSnaps"; }
bool isDelete(const std::string& s) { return s == "symm_deleteSnaps" || s == "symm_deleteRemoteSnaps"; }

// Drops the job's rows of the pair the identifier "<array>-<source>-<target>"
// names that say its end was seen through (the plug-in's delete keeps them
// until now): the delete is recorded (state file and catalogue), and a
// delete run again is "already deleted" on the state's word.
void dropEndedRows(OMSO::SnapCatalog& catalog, long long jobId, const std::string& id) {
    const std::size_t first = id.find('-');
    const std::size_t second = first == std::string::npos ? first : id.find('-', first + 1);
    if (second == std::string::npos || jobId < 0) return;
    const std::string array = id.substr(0, first);
    const std::string source = OMSO::normaliseDeviceName(id.substr(first + 1, second - first - 1));
    const std::string target = OMSO::normaliseDeviceName(id.substr(second + 1));
    std::vector<OMSO::CatalogReservation> rows = catalog.pending(jobId, array);
    const std::size_t before = rows.size();
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const OMSO::CatalogReservation& r) {
                                  return (r.flags & OMSO::kPendingEnded) != 0 &&
                                         OMSO::normaliseDeviceName(r.source) == source &&
                                         OMSO::normaliseDeviceName(r.target) == target;
                              }),
               rows.end());
    if (rows.size() != before) catalog.recordPending(jobId, array, rows);
}

}  // namespace

std::string catalogPathFor(const std::string& stateFile) {
    std::string configured = OMSO::SnapCatalog::configuredPath();
    return configured.empty() ? dirOf(stateFile) + "/snapcatalog.db" : configured;
}

void configureCatalog(const std::string& stateFile) {
    if (OMSO::SnapCatalog::configuredPath().empty())
        OMPlatformInfo::setValue("OMSOHost", "SnapCatalog", catalogPathFor(stateFile));
}

int engineIdOf(const std::string& text) {
    // The key, optionally quoted, then ':' and an optionally quoted number.
    const std::string key = "engineId";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
        std::size_t i = at + key.size();
        if (i < text.size() && text[i] == '"') ++i;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i >= text.size() || text[i] != ':') continue;
        ++i;
        while (i < text.size() && (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == '"')) ++i;
        long long v = 0;
        std::size_t digits = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 10) {
            v = v * 10 + (text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || v > INT_MAX) return 0;
        return static_cast<int>(v);
    }
    return 0;
}

OMSO::SnapshotClaim claimOf(const Job& job, const std::string& snapshot) {
    OMSO::SnapshotClaim claim;
    claim.jobId = job.jobId;
    claim.snapshot = snapshot;
    claim.namesIdentifier = true;
    return claim;
}

OMSO::SnapshotClaim ownerClaim(long long jobId, const std::string& snapshot) {
    OMSO::SnapshotClaim claim;
    claim.jobId = jobId;
    claim.snapshot = snapshot;
    return claim;
}

bool listsOwnEntry(const OMSO::SnapshotClaim& claim, const std::vector<OMSO::CatalogSnapshot>& entries) {
    OMSO::SnapshotClaim owner = claim;
    owner.namesIdentifier = false;
    return std::any_of(entries.begin(), entries.end(),
                       [&owner](const OMSO::CatalogSnapshot& e) { return OMSO::holdsEntry(owner, e); });
}

// removeHeldSnapshot's control host of "every one".
constexpr int kAnyControlHost = -1;

void updateCatalog(const std::string& entrySymbol, const Job& job, const std::vector<OMSO::HostSnapInfo*>& snaps,
                   const std::vector<bool>& sent, std::vector<std::string>* notes) {
    bool prepare = isPrepare(entrySymbol), del = isDelete(entrySymbol);
    if (!prepare && !del) return;
    OMSO::SnapCatalog catalog(OMSO::SnapCatalog::configuredPath());
    for (std::size_t i = 0; i < snaps.size(); ++i) {
        const OMSO::HostSnapInfo& s = *snaps[i];
        std::string id = s.metadata(0).value_or("");
        if (id.empty() || id == "DUMMY") continue;
        int controlHost = i < job.snapshots.size() ? job.snapshots[i].controlHostId : 0;
        // A snapshot the run did not send keeps its entry as it is, but for
        // a delete run again on one its state says deleted: an entry naming
        // this very job and snapshot is what a delete that ended between its
        // state file and its catalogue left, and goes now. An entry of
        // another job, or of unknown owner, stays.
        if (i < sent.size() && !sent[i]) {
            if (!del || s.status() != 20) continue;
            const int removed =
                catalog.removeHeldSnapshot(ownerClaim(job.jobId, s.snapName()), id, kAnyControlHost).removed;
            dropEndedRows(catalog, job.jobId, id);
            if (removed > 0 && notes != nullptr)
                notes->push_back(s.snapName() + ": its own catalogue entry " + id +
                                 ", which the delete that ended it left (that run ended before it kept the catalogue), "
                                 "is removed");
            continue;
        }
        if (prepare && s.status() == 1) {
            OMSO::IdentifierParts parts;
            OMSO::splitIdentifier(id, parts);
            const std::string& array = parts.array;
            int engine = 0;
            if (i < job.snapshots.size()) {
                auto it = job.snapshots[i].arrays.find(array);
                if (it != job.snapshots[i].arrays.end()) engine = engineIdOf(it->second);
            }
            catalog.addSnapshot(engine, controlHost, id, OMSO::SnapshotOwner{job.jobId, s.snapName()});
        } else if (del && s.status() == 20) {
            // Only the entry this snapshot holds: one another job took up
            // since stays that job's.
            catalog.removeHeldSnapshot(claimOf(job, s.snapName()), id, controlHost);
            // The entry its prepare added under the control host the job
            // named then (the job's controlHostId edited since): it names
            // this job and snapshot, so it goes too; an entry of unknown
            // owner under another control host stays.
            catalog.removeHeldSnapshot(ownerClaim(job.jobId, s.snapName()), id, kAnyControlHost);
            dropEndedRows(catalog, job.jobId, id);
        }
    }
}

}  // namespace snaphost
