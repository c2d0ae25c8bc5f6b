#include "CatalogCommands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <vector>

#include <nlohmann/json.hpp>

#include "CatalogUpkeep.h"
#include "JobFile.h"
#include "Shown.h"
#include "SnapHost.h"
#include "StepNeeds.h"
#include "host/HostFiles.h"
#include "host/SnapCatalog.h"

namespace snaphost {

namespace {

bool validFaultName(const std::string& n) {
    if (n == "getVolumeSnaps" || n == "refuse" || n == "partial") return true;
    if (n.size() < 3 || n.size() > 6 || n.compare(0, 2, "op") != 0) return false;
    return n.find_first_not_of("0123456789", 2) == std::string::npos;
}

// A snapshot identifier as the plug-in writes it: "<array>-<source>-<target>",
// array and source letters and digits, the target letters, digits and "-"
// (everything after the second "-" is the target), none of them empty.
bool validIdentifier(const std::string& id) {
    if (id.size() > OMSO::SnapCatalog::kMaxTextLength) return false;
    OMSO::IdentifierParts parts;
    if (!OMSO::splitIdentifier(id, parts) || parts.array.empty() || parts.source.empty() || parts.target.empty())
        return false;
    auto alnum = [](const std::string& t, bool dash) {
        return std::all_of(t.begin(), t.end(),
                           [dash](unsigned char c) { return std::isalnum(c) != 0 || (dash && c == '-'); });
    };
    return alnum(parts.array, false) && alnum(parts.source, false) && alnum(parts.target, true);
}

// Flags of the plug-in's pending rows (the catalogue's).
constexpr int kActivationRow = OMSO::kPendingActivationRow;
constexpr int kMadeMark = OMSO::kPendingMadeMark;
constexpr int kLeftRow = OMSO::kPendingLeftRow;
constexpr int kEndSent = OMSO::kPendingEndSent;
constexpr int kEnded = OMSO::kPendingEnded;

// The snapshot of the catalogue (of any control host) whose identifier
// "<array>-<source>-<target>" names the target on the array, with its owner
// (OMSO::ownerText); "" when none.
std::string holdingSnapshot(OMSO::SnapCatalog& cat, const std::string& array, const std::string& target) {
    for (const auto& c : cat.snapshots()) {
        OMSO::IdentifierParts id;
        if (!OMSO::splitIdentifier(c.identifier, id) || id.array != array) continue;
        if (OMSO::normaliseDeviceName(id.target) == target) return c.identifier + " (" + OMSO::ownerText(c) + ")";
    }
    return "";
}

// What a pending row is, in words: the words of each flag it carries (one
// line of the table a flag), "prepared" for a creation row recorded before
// the array was asked and not yet marked made. A flag the table does not
// know is shown by its value rather than left out.
std::string pendingKind(int flags) {
    static const std::pair<int, const char*> kKinds[] = {
        {kActivationRow, "activation record"},
        {kMadeMark, "made"},
        {kLeftRow, "left by this host"},
        {OMSO::kPendingEndSent, "end sent"},
        {OMSO::kPendingEnded, "ended"},
    };
    constexpr int kEngineTypeBits = 0xFFFF;
    std::string kind;
    int rest = flags & ~kEngineTypeBits;
    for (const auto& k : kKinds)
        if ((flags & k.first) != 0) {
            kind += (kind.empty() ? "" : ",") + std::string(k.second);
            rest &= ~k.first;
        }
    if (rest != 0) {
        char unknown[32];
        std::snprintf(unknown, sizeof unknown, "flags 0x%x", static_cast<unsigned>(rest));
        kind += (kind.empty() ? "" : ",") + std::string(unknown);
    }
    return kind.empty() ? "prepared" : kind;
}

bool parseJobId(const std::string& text, long long& out) {
    if (text.empty() || text.size() > 18) return false;
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size() || text.find_first_not_of("0123456789", i) != std::string::npos) return false;
    out = std::stoll(text);
    return true;
}

// The job whose pending record claim, forget and adopt rewrite: a negative
// id is every job to the catalogue's reads, so the record written under it
// would hold every job's rows again.
bool parseRecordJobId(const std::string& text, long long& out) { return parseJobId(text, out) && out >= 0; }

}  // namespace

int catalogCommand(const CatalogOptions& o, std::ostream& out, std::ostream& err) {
    std::string path = o.catalog;
    try {
        if (path.empty()) {
            if (o.job.empty()) {
                err << "snaphost: catalog needs --catalog PATH or --job FILE\n";
                return kExitUsage;
            }
            Job job = loadJob(o.job);
            applyHostConfig(job);
            const std::string state = o.state.empty() ? job.stateFile : o.state;
            path = catalogPathFor(state);
            // The catalogue the job's runs keep is no other file of theirs.
            const std::string problem = hostFileIdentityProblem(job, state, path);
            if (!problem.empty()) {
                err << "snaphost: " << oneLine(problem) << "\n";
                return kExitState;
            }
        }
    } catch (const JobError& e) {
        err << "snaphost: job file error: " << oneLine(e.what()) << "\n";
        return kExitJob;
    }
    using json = nlohmann::json;
    try {
        // Reading changes nothing: a catalogue that is not there is read as
        // an empty one, not made; one in a folder that is not there either
        // is a mistyped path and said so, as a write would.
        const bool reads = o.action == "list" || o.action == "reservations" || o.action == "pending" ||
                           (o.action == "fault" && o.argument == "list");
        std::error_code ec;
        const bool absent =
            std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found;
        if (reads && absent) {
            const std::string problem = OMSO::hostFilePathProblem("snapshot catalogue", path);
            if (!problem.empty()) throw OMSO::SnapCatalogError(problem);
        }
        OMSO::SnapCatalog cat(reads && absent ? ":memory:" : path);
        if (o.action == "list") {
            auto rows = cat.snapshots();
            if (o.json) {
                json a = json::array();
                for (const auto& r : rows)
                    a.push_back({{"engineId", r.engineId}, {"controlHostId", r.controlHostId},
                                 {"identifier", r.identifier}, {"added", r.added},
                                 {"ownerJobId", r.owner ? json(r.owner->jobId) : json(nullptr)},
                                 {"ownerSnapshot", r.owner ? json(r.owner->snapshot) : json(nullptr)}});
                out << json{{"catalog", path}, {"snapshots", a}}.dump(2) << "\n";
            } else {
                out << std::left << std::setw(8) << "ENGINE" << std::setw(14) << "CONTROL-HOST" << std::setw(40)
                    << "IDENTIFIER" << std::setw(21) << "ADDED" << "OWNER\n";
                for (const auto& r : rows)
                    out << std::left << std::setw(8) << r.engineId << std::setw(14) << r.controlHostId
                        << std::setw(40) << r.identifier << std::setw(21) << r.added
                        << (r.owner ? "job " + std::to_string(r.owner->jobId) + " " + shown(r.owner->snapshot)
                                    : std::string("unknown"))
                        << "\n";
                out << rows.size() << " snapshot(s) in " << path << "\n";
            }
        } else if (o.action == "add") {
            if (o.argument.empty() || o.engine < 0) {
                err << "snaphost: catalog add needs an identifier and --engine N\n";
                return kExitUsage;
            }
            if (!validIdentifier(o.argument)) {
                err << "snaphost: catalog add: '" << shown(o.argument)
                    << "' is not a snapshot identifier <array>-<source>-<target>\n";
                return kExitUsage;
            }
            cat.addSnapshot(o.engine, o.controlHost < 0 ? 0 : o.controlHost, o.argument);
            out << "added " << o.argument << "\n";
        } else if (o.action == "remove") {
            if (o.argument.empty()) {
                err << "snaphost: catalog remove needs an identifier\n";
                return kExitUsage;
            }
            if (o.controlHost < 0 && o.engine >= 0) {
                err << "snaphost: catalog remove with --engine needs --control-host too\n";
                return kExitUsage;
            }
            // The user names the identifier, and speaks for the job --owner
            // names: an entry naming another job as its owner stays.
            OMSO::SnapshotClaim claim;
            claim.namesIdentifier = true;
            if (!o.owner.empty()) {
                long long owner = 0;
                if (!parseJobId(o.owner, owner)) {
                    err << "snaphost: catalog remove --owner needs a job id, not '" << shown(o.owner) << "'\n";
                    return kExitUsage;
                }
                claim.jobId = owner;
            }
            const OMSO::SnapshotRemoval removal =
                cat.removeHeldSnapshot(claim, o.argument, o.controlHost, o.controlHost < 0 ? -1 : o.engine);
            const int n = removal.removed;
            out << "removed " << n << " entr" << (n == 1 ? "y" : "ies") << "\n";
            for (const auto& e : removal.othersHeld)
                err << "snaphost: catalog remove: '" << shown(o.argument) << "' (engine " << e.engineId
                    << ", control host " << e.controlHostId << ") is held by " << shown(OMSO::ownerText(e))
                    << ": left as it is; that job's delete removes it (--owner "
                    << (e.owner ? e.owner->jobId : 0) << " when you act for that job)\n";
            if (!removal.othersHeld.empty()) return 1;
            // Still success (what is already gone stays gone), but a mistyped
            // identifier must not look like a removal.
            if (n == 0)
                err << "snaphost: catalog remove: no entry matches '" << shown(o.argument) << "'"
                    << (o.controlHost < 0 ? "" : " with that engine and control host") << "; nothing removed\n";
        } else if (o.action == "reservations" || o.action == "pending") {
            // The pending pairs (copy pairs a job recorded as about to be
            // made, flags = engine type) are shown as the reservations are.
            const bool pending = o.action == "pending";
            auto rows = pending ? cat.pending(-1, o.array) : cat.reservations(o.array);
            if (o.json) {
                json a = json::array();
                for (const auto& r : rows) {
                    json row = {{"array", r.array}, {"target", r.target}, {"source", r.source}, {"jobId", r.jobId},
                                {"snapId", r.snapId}, {"flags", r.flags}};
                    if (pending) row["kind"] = pendingKind(r.flags);
                    a.push_back(row);
                }
                out << json{{"catalog", path}, {pending ? "pending" : "reservations", a}}.dump(2) << "\n";
            } else {
                out << std::left << std::setw(16) << "ARRAY" << std::setw(10) << "TARGET" << std::setw(10) << "SOURCE"
                    << std::setw(10) << "JOB" << (pending ? std::setw(9) : std::setw(0)) << "SNAP-ID"
                    << (pending ? "KIND" : "") << "\n";
                for (const auto& r : rows) {
                    out << std::left << std::setw(16) << r.array << std::setw(10) << r.target << std::setw(10)
                        << r.source << std::setw(10) << r.jobId;
                    if (pending) out << std::setw(9) << r.snapId << pendingKind(r.flags) << "\n";
                    else out << r.snapId << "\n";
                }
                out << rows.size() << (pending ? " pending pair(s) in " : " reservation(s) in ") << path << "\n";
            }
        } else if (o.action == "claim" || o.action == "forget") {
            // A pending pair whose maker the plug-in cannot show is left
            // alone and named with these commands: claim marks it made by
            // the job (its next prepare or delete ends it while it is still
            // as its creation left it), forget drops it from the job's
            // record (another host's or job's pair, or gone; with --target
            // also a session this host left).
            long long jobId = 0;
            if (!parseRecordJobId(o.argument, jobId) || o.array.empty()) {
                err << "snaphost: catalog " << o.action << " needs a job id and --array ID\n";
                return kExitUsage;
            }
            const bool claim = o.action == "claim";
            const std::string target = o.target.empty() ? "" : OMSO::normaliseDeviceName(o.target);
            // A pair a snapshot of this host's catalogue holds is that
            // snapshot's until its delete: forgetting it would hand one
            // session to two owners (the host whose prepare took it up
            // again, and the host that adopts it).
            // A row whose end the job's delete sent hands nothing over: forget
            // keeps it as ended (below), so it is not weighed here.
            const auto endRow = [](int flags) { return (flags & (kEndSent | kEnded)) != 0; };
            std::string held;
            if (!claim && !target.empty()) {
                int endRows = 0, otherRows = 0;
                for (const auto& r : cat.pending(jobId, o.array))
                    if (OMSO::normaliseDeviceName(r.target) == target && (r.flags & kActivationRow) == 0)
                        ++(endRow(r.flags) ? endRows : otherRows);
                if (endRows == 0 || otherRows > 0) held = holdingSnapshot(cat, o.array, target);
            } else if (!claim) {
                for (const auto& r : cat.pending(jobId, o.array))
                    if (held.empty() && (r.flags & (kActivationRow | kLeftRow)) == 0 && !endRow(r.flags))
                        held = holdingSnapshot(cat, o.array, r.target);
            }
            if (!held.empty()) {
                err << "snaphost: catalog forget: snapshot " << held << " of this host's catalogue holds its target on "
                    << "array " << shown(o.array) << ": the pair is that snapshot's until its delete (run deleteSnaps "
                    << "for the job that holds it; a delete of it that ended before it kept the catalogue left the "
                    << "entry, which that job's deleteSnaps run again removes), and is not dropped or handed over; "
                    << "nothing changed\n";
                return 1;
            }
            std::vector<OMSO::CatalogReservation> record;
            int n = 0;
            std::string keptEnded;
            for (auto r : cat.pending(jobId, o.array)) {
                // A session this host left is dropped only where --target
                // names it (another host takes it over, or it is gone): the
                // host no longer takes it up. Claim never marks one, nor a
                // pair whose end a delete saw through (no session: a claim
                // would let the job end what another host made there since).
                const bool bLeft = (r.flags & kLeftRow) != 0;
                const bool named = (r.flags & kActivationRow) == 0 && !(claim && (r.flags & kEnded) != 0) &&
                                   (target.empty() ? !bLeft
                                                   : OMSO::normaliseDeviceName(r.target) == target && !(claim && bLeft));
                // The user says the pair now at that place is not this job's:
                // its end went through. The row stays, as ended: the job's
                // steps send nothing to that place, and its delete run again
                // counts the snapshot deleted, sends nothing and drops the
                // row. Dropping it would let a step of a snapshot the job's
                // state still holds act on the other's pair.
                if (named && !claim && endRow(r.flags)) {
                    if ((r.flags & kEnded) == 0) ++n;
                    r.flags = (r.flags | kEnded) & ~kEndSent;
                    keptEnded += (keptEnded.empty() ? "" : " ") + r.source + "->" + r.target;
                    record.push_back(r);
                    continue;
                }
                if (named && !claim) {
                    ++n;
                    continue;
                }
                // A pair whose end was sent and not seen through is claimed
                // as one the job made: its next prepare or delete ends it.
                if (named && ((r.flags & kMadeMark) == 0 || (r.flags & kEndSent) != 0)) {
                    r.flags = (r.flags | kMadeMark) & ~kEndSent;
                    ++n;
                }
                record.push_back(r);
            }
            if (n > 0) cat.recordPending(jobId, o.array, record);
            out << (claim ? "claimed " : "forgot ") << n << " pending pair(s) of job " << jobId << " on array "
                << o.array << "\n";
            if (!keptEnded.empty())
                err << "snaphost: catalog forget: the end of [" << keptEnded << "] was sent by a delete of job "
                    << jobId << ": kept as ended (the pair now there is its maker's), so that job's steps send "
                    << "nothing to it; deleteSnaps run again for job " << jobId
                    << " counts its snapshot deleted, sends nothing and drops the row\n";
            else if (n == 0)
                err << "snaphost: catalog " << o.action << ": no pending pair of job " << jobId << " on array '"
                    << shown(o.array) << "'" << (target.empty() ? "" : " with target '" + shown(o.target) + "'")
                    << (claim ? " is unclaimed" : " matches") << "; nothing changed\n";
        } else if (o.action == "adopt") {
            // A copy session the user has checked is this host's (left by a
            // delete of an earlier version, or paired for it) is recorded as
            // one this host left: target selection takes up only those.
            long long jobId = 0;
            if (!parseRecordJobId(o.argument, jobId) || o.array.empty() || o.source.empty() || o.target.empty()) {
                err << "snaphost: catalog adopt needs a job id, --array ID, --source DEV and --target DEV\n";
                return kExitUsage;
            }
            const std::string source = OMSO::normaliseDeviceName(o.source);
            const std::string target = OMSO::normaliseDeviceName(o.target);
            std::vector<OMSO::CatalogReservation> record;
            bool known = false;
            for (const auto& r : cat.pending(jobId, o.array)) {
                known = known || ((r.flags & kLeftRow) != 0 && r.source == source && r.target == target);
                record.push_back(r);
            }
            if (!known) {
                OMSO::CatalogReservation row;
                row.array = o.array;
                row.source = source;
                row.target = target;
                row.jobId = jobId;
                row.flags = kLeftRow;
                record.push_back(row);
                cat.recordPending(jobId, o.array, record);
            }
            out << (known ? "already adopted " : "adopted ") << source << "->" << target << " for job " << jobId
                << " on array " << o.array << "\n";
        } else if (o.action == "release") {
            long long jobId = 0;
            if (!parseJobId(o.argument, jobId)) {
                err << "snaphost: catalog release needs a job id, not '" << shown(o.argument) << "'\n";
                return kExitUsage;
            }
            int n = cat.release(jobId);
            out << "released " << n << " reservation(s) of job " << jobId << "\n";
        } else if (o.action == "fault") {
            if (o.argument == "clear") {
                cat.clearFaults();
                out << "faults cleared\n";
            } else if (o.argument == "list") {
                for (const auto& f : cat.faults())
                    out << f.name << " code " << f.code << " next " << f.remaining << " call(s)"
                        << (f.text.empty() ? "" : " text [" + f.text + "]") << "\n";
            } else if (validFaultName(o.argument)) {
                cat.setFault(o.argument, o.code, o.text, o.count);
                out << "fault " << o.argument << (o.count > 0 ? " set" : " removed") << "\n";
            } else {
                err << "snaphost: unknown fault '" << shown(o.argument)
                    << "' (getVolumeSnaps, op<K>, refuse, partial, list or clear)\n";
                return kExitUsage;
            }
        } else {
            err << "snaphost: unknown catalog action '" << shown(o.action) << "'\n";
            return kExitUsage;
        }
    } catch (const OMSO::SnapCatalogError& e) {
        err << "snaphost: " << oneLine(e.what()) << "\n";
        return kExitState;
    }
    return 0;
}

}  // namespace snaphost
