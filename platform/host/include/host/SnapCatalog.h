// The host's snapshot catalogue and registry of reservations: one SQLite
// database shared by every process of the host, named by the host
// configuration value
//
//   [OMSOHost]
//   SnapCatalog = /var/lib/omso/snapcatalog.db
//
// It holds
//   - the snapshots the host knows: a unique snapshot identifier under the
//     snap engine id of its array and the id of its control host, with the
//     job and snapshot that hold it (holdsEntry: the one rule of who may
//     act on or remove an entry);
//   - the reservations: one target device of one array held by one job
//     (device names in the normalised form of normaliseDeviceName, so 00a1
//     and A1 are one target);
//   - the copy pairs a job is about to make on an array (recorded before
//     the array is asked to make them, cleared when the outcome is known):
//     what a run that died or could not end its own sessions left there;
//   - fault knobs that act across processes (see setFault).
//
// Every write runs in one write transaction (BEGIN IMMEDIATE), so two
// processes registering the same target at the same moment never both get
// it. The snap service (host/SnapService.h) answers from here; snaphost keeps
// it up to date and shows it ("snaphost catalog ...").
#pragma once

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace OMSO {

struct SnapCatalogError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The job, and its snapshot by the job's name for it, that a snapshot entry
// of the catalogue was made for. The identifier alone does not say it:
// another job on the same sources can take the same copy sessions up once
// a delete left them, and gets the same identifier.
struct SnapshotOwner {
    long long jobId = 0;
    std::string snapshot;
};

struct CatalogSnapshot {
    int engineId = 0;
    int controlHostId = 0;
    std::string identifier;
    std::string added;  // local time "YYYY-MM-DD HH:MM:SS"
    // None for an entry of unknown owner: written before entries named their
    // owner (schema version 3 and earlier), or added by hand.
    std::optional<SnapshotOwner> owner;
};

// Who asks to act on or remove a snapshot entry.
struct SnapshotClaim {
    std::optional<long long> jobId;       // none: no job (a command of the user's)
    std::optional<std::string> snapshot;  // none: any snapshot of the job
    // The claimant's own record names the identifier: a job's state file
    // holds it as its snapshot's, or the user names it in a command.
    bool namesIdentifier = false;
};

// Whether the claimant holds the entry: an entry naming its owner is held
// by that job's snapshot alone (a claim without a snapshot name: by any
// snapshot of the job); an entry of unknown owner is held by a claimant
// whose own record names the identifier, as every entry was before entries
// named their owner. The one rule for every step and every removal.
bool holdsEntry(const SnapshotClaim& claim, const CatalogSnapshot& entry);

// "job 777's snapshot s0", or "an unknown job" for an entry of unknown owner.
std::string ownerText(const CatalogSnapshot& entry);

// What a removal did: the entries removed and those left because another
// job holds them.
struct SnapshotRemoval {
    int removed = 0;
    std::vector<CatalogSnapshot> othersHeld;
};

struct CatalogReservation {
    std::string array;
    std::string target;  // normalised
    std::string source;
    long long jobId = 0;
    int snapId = 0;
    int flags = 0;
};

// Flags of the plug-in's pending rows, read by the host's catalogue commands
// too: an activation record's row, a creation row's mark that the job's
// own creation call made the pair, and the row of a copy session this host
// left on the array for the next prepare of its source to take up (a clone
// session or split mirror pair a delete left, a pair a failed creation of
// the job made and left): target selection takes up an existing session
// only where such a row of this host names it.
constexpr int kPendingActivationRow = 0x10000;
constexpr int kPendingMadeMark = 0x20000;
constexpr int kPendingLeftRow = 0x40000;
// A creation row whose pair's end (a terminate) this job is about to send:
// written in its own transaction before the call, dropped with the row once
// the end is known. Left by a run that died, it says that the pair now at
// that place is no longer proven the job's (another host or job may have
// made it on the freed target since): it is never ended on the row's word.
constexpr int kPendingEndSent = 0x80000;
// A creation row whose pair's end this job's delete saw through: the row
// stays, with this flag alone, until the host has recorded the delete (its
// state and catalogue), so that a delete run again before that (its host
// died in between) counts the snapshot deleted and sends nothing: the pair
// now at that place is no longer this job's. It names no session: nothing
// ends it, takes it up or counts it as made.
constexpr int kPendingEnded = 0x100000;

// A fault knob: the next `remaining` uses of `name` fail with `code` and `text`.
// Names: "getVolumeSnaps", "op<K>" (active-snapshot operation K) and
// "refuse" (registrations answered with status 0 for every entry).
struct CatalogFault {
    std::string name;
    int code = 0;
    std::string text;
    int remaining = 0;
};

class SnapCatalog {
public:
    // 1: without the pending pairs; 2: a pending pair keyed without its
    // flags; 3: snapshot entries without their owner (upgraded in place:
    // their entries keep an unknown owner).
    static constexpr int kSchemaVersion = 4;
    // Bounds on what a caller may store.
    static constexpr std::size_t kMaxTextLength = 1024;
    static constexpr std::size_t kMaxEntries = 100000;

    // Opens (creating when needed) the catalogue; throws SnapCatalogError.
    // The host's file rules apply (host/HostFiles.h): a symbolic link to
    // nothing, a directory, a FIFO or device, a path in no folder and
    // another application's database are refused, and left as they are.
    explicit SnapCatalog(const std::string& path);
    ~SnapCatalog();
    SnapCatalog(const SnapCatalog&) = delete;
    SnapCatalog& operator=(const SnapCatalog&) = delete;

    // Why the catalogue at `path` would be refused ("" when it would be
    // taken), looked at without creating or changing anything.
    static std::string fileProblem(const std::string& path);

    // [OMSOHost] SnapCatalog of the host configuration; "" when not set.
    static std::string configuredPath();

    const std::string& path() const { return path_; }

    // ---- snapshots ----
    // Adds an identifier of unknown owner (adding it again changes nothing).
    void addSnapshot(int engineId, int controlHostId, const std::string& identifier);
    // Adds an identifier held by the owner; an entry of the same engine,
    // control host and identifier is replaced: the prepare that made the
    // snapshot has the copy sessions now, whoever held them before.
    void addSnapshot(int engineId, int controlHostId, const std::string& identifier, const SnapshotOwner& owner);
    // Removes the entries of an identifier that the claimant holds
    // (holdsEntry), of a control host and engine id (< 0: any), in one write
    // transaction; the entries another job holds stay and are returned.
    SnapshotRemoval removeHeldSnapshot(const SnapshotClaim& claim, const std::string& identifier,
                                       int controlHostId = -1, int engineId = -1);
    // The entries of an identifier, under any engine id and control host.
    std::vector<CatalogSnapshot> snapshotsOf(const std::string& identifier);
    // Removes an identifier of a control host, whoever holds it; engineId
    // < 0 = under any engine id. Returns the number removed. (snaphost
    // removes only what a claim holds: removeHeldSnapshot.)
    int removeSnapshot(int controlHostId, const std::string& identifier, int engineId = -1);
    // Removes an identifier wherever it is stored, whoever holds it.
    int removeSnapshotEverywhere(const std::string& identifier);
    // Identifiers of an engine id (< 0: all) and control hosts (empty: all),
    // ordered by engine id, control host and identifier.
    std::vector<CatalogSnapshot> snapshots(int engineId = -1, const std::set<int>& controlHosts = {});

    // ---- reservations ----
    // Registers the entries for the job in one write transaction and returns
    // one status per entry. The registration is granted whole or not at all:
    // every entry 1 (each target is now held by the job, or already was), or
    // every entry 0 when any target is refused (another job holds it, a
    // snapshot identifier of the catalogue names it as the target on that
    // array) or a "refuse" fault was taken; then nothing is held anew.
    // With a "partial" fault taken, each free entry is granted on its own.
    std::vector<int> reserve(long long jobId, const std::vector<CatalogReservation>& entries);
    // Reservations of one array ("" = all), ordered by array and target.
    std::vector<CatalogReservation> reservations(const std::string& array = "");
    // Drops every reservation of the job; returns how many there were.
    int release(long long jobId);

    // ---- copy pairs about to be made ----
    // Replaces, in one write transaction, the pairs the job recorded on the
    // array with these (none: clears them). Each entry's source and target
    // are kept normalised, its flags hold what the caller says of the pair
    // (the engine type, a kind of record): one target is recorded once per
    // flags value, so a target's rows of two kinds are two rows.
    void recordPending(long long jobId, const std::string& array, const std::vector<CatalogReservation>& pairs);
    // The pairs recorded by a job (< 0: every job) on an array ("" = all),
    // ordered by job, array, target and flags.
    std::vector<CatalogReservation> pending(long long jobId = -1, const std::string& array = "");

    // ---- fault knobs ----
    // count <= 0 removes the knob.
    void setFault(const std::string& name, int code, const std::string& text, int count);
    // Uses the knob once when it is armed (in one write transaction).
    std::optional<CatalogFault> takeFault(const std::string& name);
    std::vector<CatalogFault> faults();
    void clearFaults();

private:
    void exec(const char* sql);
    void checkSchema();
    [[noreturn]] void fail(const std::string& what);
    std::optional<CatalogFault> takeFaultLocked(const std::string& name);
    std::string path_;
    sqlite3* db_ = nullptr;
};

// Device names as the registry compares them: read as a hexadecimal number
// the way strtol does (leading blanks, optional sign and 0x, digits up to
// the first other character; none gives 0) and written in upper-case
// hexadecimal without leading zeros: "00a1" and "A1" are both "A1".
std::string normaliseDeviceName(const std::string& name);

// A snapshot identifier's parts as the plug-in writes it,
// "<array>-<source>-<target>": the array up to the first "-", the source up
// to the second, the target everything after it (it may hold "-"). False,
// with nothing set, when there is no second "-". The one reading of an
// identifier: every place that takes one apart goes through it.
struct IdentifierParts {
    std::string array, source, target;
};
bool splitIdentifier(const std::string& identifier, IdentifierParts& parts);

}  // namespace OMSO
