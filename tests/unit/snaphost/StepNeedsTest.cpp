// The rules that decide, before anything is sent, what a step or a run may
// act on: a step's verdict on each snapshot by its state and the catalogue's
// entries of its identifier, a kept snapshot's job, and a kept SMI-S
// object's owner (job file, provider, namespace, system, source).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "CatalogUpkeep.h"
#include "JobFile.h"
#include "SmisOwnership.h"
#include "host/OMPlatformInfo.h"
#include "host/SnapCatalog.h"
#include "host/SnapInfo.h"
#include "StepNeeds.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace step_needs_test {

namespace {

using namespace snaphost;

const char* const kId = "000197900555-200-400";

OMSO::CatalogSnapshot entryOf(std::optional<OMSO::SnapshotOwner> owner) {
    OMSO::CatalogSnapshot e;
    e.identifier = kId;
    e.owner = std::move(owner);
    return e;
}

TEST(SnapHostStepVerdict, AStepActsOnlyOnWhatItsJobHoldsNow) {
    // Job 5's snapshot s1, whose state file names the identifier.
    OMSO::SnapshotClaim claim;
    claim.jobId = 5;
    claim.snapshot = "s1";
    claim.namesIdentifier = true;
    const auto own = entryOf(OMSO::SnapshotOwner{5, "s1"});
    const auto sibling = entryOf(OMSO::SnapshotOwner{5, "s2"});
    const auto other = entryOf(OMSO::SnapshotOwner{777, "s1"});
    const auto unknown = entryOf(std::nullopt);
    const std::optional<std::string> none;
    struct Case {
        const char* symbol;
        int status;
        std::optional<std::string> identifier;
        std::vector<OMSO::CatalogSnapshot> entries;
        bool send, failed;
        const char* says;     // in the line ("" no line)
        const char* notSays;  // not in the line
    } cases[] = {
        // Prepare, and the steps that act on no identifier, send every one.
        {"symm_prepareDevices", 20, std::string(kId), {other}, true, false, "", ""},
        {"symm_prepareDevices", 20, std::string(kId), {sibling, unknown}, true, false, "", ""},
        {"symm_prepareDevices", 5, std::string(kId), {own}, true, false, "", ""},
        // But not over its own entry a delete that ended before it kept the
        // catalogue left: the delete again removes it.
        {"symm_prepareDevices", 20, std::string(kId), {other, own}, false, true,
         "run deleteSnaps again (it removes that entry), then prepareDevices", ""},
        {"symm_prepareRemoteSnaps", 20, std::string(kId), {own}, false, true, "run deleteRemoteSnaps again", ""},
        {"symm_unprepareDevices", 20, std::string(kId), {other}, true, false, "", ""},
        // Never prepared: no metadata 0; an empty one is the plug-in's.
        {"symm_snapDevices", 0, none, {}, false, true, "never prepared", ""},
        {"symm_deleteSnaps", 2, none, {}, false, true, "never prepared", ""},
        {"symm_snapDevices", 0, std::string(), {}, true, false, "", ""},
        // Status 20: nothing is sent, whatever the catalogue lists. A delete
        // again is no failure; its own entry left behind is named as going.
        {"symm_deleteSnaps", 20, std::string(kId), {}, false, false, "already deleted", "own catalogue entry"},
        {"symm_deleteSnaps", 20, std::string(kId), {own}, false, false, "only this snapshot's own catalogue entry",
         ""},
        {"symm_deleteRemoteSnaps", 20, std::string(kId), {own}, false, false, "own catalogue entry", ""},
        // An entry of unknown owner, another snapshot's or another job's is
        // no leftover of this snapshot: it stays.
        {"symm_deleteSnaps", 20, std::string(kId), {unknown}, false, false, "no other job's entry removed",
         "own catalogue entry"},
        {"symm_deleteSnaps", 20, std::string(kId), {sibling}, false, false, "no other job's entry removed",
         "own catalogue entry"},
        {"symm_deleteSnaps", 20, std::string(kId), {other}, false, false, "no other job's entry removed",
         "own catalogue entry"},
        {"symm_revertSnaps", 20, std::string(kId), {own}, false, true, "deleteSnaps run again removes that entry",
         ""},
        {"symm_mapSnaps", 20, std::string(kId), {}, false, true, "already deleted", "deleteSnaps run again"},
        {"symm_snapDevices", 20, std::string(kId), {other}, false, true, "already deleted", "deleteSnaps run again"},
        // The entry is another job's, or another snapshot's of this job:
        // they took the sessions up since.
        {"symm_mapSnaps", 5, std::string(kId), {other}, false, true, "held by job 777's snapshot s1", ""},
        {"symm_revertSnaps", 5, std::string(kId), {sibling}, false, true, "held by job 5's snapshot s2", ""},
        {"symm_deleteSnaps", 5, std::string(kId), {own, other}, false, true, "held by job 777", ""},
        // Its own entry, or one of unknown owner its state names: its own.
        {"symm_mapSnaps", 5, std::string(kId), {own}, true, false, "", ""},
        {"symm_deleteSnaps", 5, std::string(kId), {unknown}, true, false, "", ""},
        {"symm_snapDevices", 1, std::string(kId), {}, true, false, "", ""},
        // A test clone's identifier is never catalogued: no entry is its.
        {"symm_snapDevices", 1, std::string("DUMMY"), {other}, true, false, "", ""},
        // The SRDF remote job's steps name its own prepare and delete.
        {"symm_deleteRemoteSnaps", 20, std::string(kId), {}, false, false, "prepareRemoteSnaps makes a new snapshot",
         "prepareDevices"},
        {"symm_createRemoteSnaps", 20, std::string(kId), {own}, false, true,
         "deleteRemoteSnaps run again removes that entry", "prepareDevices"},
        {"symm_createRemoteSnaps", 0, none, {}, false, true, "run prepareRemoteSnaps on it first", ""},
        {"symm_createRemoteSnaps", 5, std::string(kId), {other}, false, true, "prepareRemoteSnaps makes a new",
         "prepareDevices"},
        // Prepared and never snapped: no point-in-time copy to restore.
        {"symm_revertSnaps", 1, std::string(kId), {own}, false, true, "never snapped", ""},
        {"symm_revertSnaps", 5, std::string(kId), {own}, true, false, "", ""},
    };
    for (const auto& c : cases) {
        const KeptSnapshot kept{"s1", c.status, 0, "", c.identifier};
        const StepVerdict v = stepVerdict(c.symbol, kept, claim, c.entries);
        SCOPED_TRACE(std::string(c.symbol) + " status " + std::to_string(c.status) + " entries " +
                     std::to_string(c.entries.size()) + ": " + v.line);
        EXPECT_EQ(c.send, v.send);
        EXPECT_EQ(c.failed, v.failed);
        if (*c.says == '\0') {
            EXPECT_EQ("", v.line);
        } else {
            EXPECT_NE(std::string::npos, v.line.find(c.says));
        }
        if (*c.notSays != '\0') {
            EXPECT_EQ(std::string::npos, v.line.find(c.notSays));
        }
    }
}

TEST(SnapHostStepVerdict, AKeptSnapshotHoldingSomethingIsOnlyItsJobs) {
    auto kept = [](const char* name, std::optional<long long> jobId, int status, std::optional<std::string> id) {
        SnapshotState s;
        s.name = name;
        s.status = status;
        s.jobId = jobId;
        if (id) s.metadata[0] = *id;
        return std::optional<SnapshotState>(s);
    };
    Job job;
    job.jobId = 5;
    struct Case {
        const char* what;
        std::vector<std::optional<SnapshotState>> kept;
        const char* refused;  // in the refusal ("" taken)
        std::vector<bool> ownEntryListed = {};
    } cases[] = {
        {"nothing kept", {std::nullopt}, ""},
        {"its own", {kept("s1", 5, 5, kId)}, ""},
        // Written before the state file recorded the job: taken.
        {"of an older version", {kept("s1", std::nullopt, 5, kId)}, ""},
        {"another job's, ended by its delete", {kept("s1", 7, 20, kId)}, ""},
        // Its delete ended before it kept the catalogue: the entry naming
        // job 7's s1 still holds the target.
        {"another job's, ended, its own entry still listed", {kept("s1", 7, 20, kId)}, "was saved by job 7", {true}},
        {"its own, ended, its own entry still listed", {kept("s1", 5, 20, kId)}, "", {true}},
        {"another job's, never prepared", {kept("s1", 7, 2, std::nullopt)}, ""},
        {"another job's, empty identifier", {kept("s1", 7, 0, std::string())}, ""},
        {"another job's, live", {kept("s1", 7, 5, kId)}, "was saved by job 7, not by job 5"},
        {"another job's, prepared", {kept("s1", 7, 1, kId)}, "was saved by job 7"},
        {"the second of two", {kept("s1", 5, 5, kId), kept("s2", 9, 5, "000197900555-201-401")},
         "snapshot 's2' (000197900555-201-401, status 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (*c.refused == '\0') {
            EXPECT_NO_THROW(checkKeptJob(job, "/x/job.state", c.kept, c.ownEntryListed));
            continue;
        }
        try {
            checkKeptJob(job, "/x/job.state", c.kept, c.ownEntryListed);
            ADD_FAILURE() << "taken";
        } catch (const StateError& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.refused)) << e.what();
            EXPECT_NE(std::string::npos, std::string(e.what()).find("nothing was sent")) << e.what();
        }
    }
}

// A kept SMI-S object against the job that runs on it now: what holds a
// snapshot is refused when made for anything else, what holds none is set
// aside, and a field an earlier version did not keep is not compared. The
// provider is one by the connection's rule: any spelling or address of its
// host, on one port.
TEST(SnapHostSmisOwnership, AKeptObjectIsBoundToWhatItWasMadeFor) {
    SmisProviderSpec provider;
    provider.address = "localhost";
    provider.port = 5988;
    provider.nameSpace = "root/emc";
    SmisSnapSpec snap;
    snap.systemName = "SYMMETRIX+000197900555";
    snap.sourceDev = "40";
    const SmisObjectFields owner = ownerFields("/jobs/a.json", provider, snap);
    ASSERT_EQ("5988", owner.at("ownerProviderPort"));
    SmisObjectFields made = owner;
    made["sourceDev"] = "40";
    auto with = [](SmisObjectFields f, std::vector<std::pair<std::string, std::string>> set) {
        for (auto& kv : set) {
            if (kv.second == "-") f.erase(kv.first);
            else f[kv.first] = kv.second;
        }
        return f;
    };
    const std::vector<std::pair<std::string, std::string>> target = {{"targetDev", "T1"}, {"targetDevPath", "P1"}};
    auto plus = [](std::vector<std::pair<std::string, std::string>> a,
                   std::vector<std::pair<std::string, std::string>> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const SmisObjectFields older = {{"sourceDev", "40"}, {"targetDev", "T1"}, {"targetDevPath", "P1"}};
    struct Case {
        const char* what;
        SmisObjectFields kept;
        Ownership expected;
        const char* says;
    } cases[] = {
        {"nothing kept", {}, Ownership::Own, ""},
        {"its own", with(made, target), Ownership::Own, ""},
        // An earlier version kept no owner: taken, but by its source.
        {"older, same source", older, Ownership::Own, ""},
        {"older, other source", with(older, {{"sourceDev", "30"}}), Ownership::Refused, "the source 30 (the job now names 40)"},
        {"another job file", with(made, {{"ownerJob", "/jobs/b.json"}}), Ownership::Refused, "never read"},
        {"other source, holds a target", with(made, plus(target, {{"sourceDev", "30"}})), Ownership::Refused,
         "the source 30 (the job now names 40)"},
        {"other source, holds nothing", with(made, {{"sourceDev", "30"}}), Ownership::SetAside, ""},
        {"other source, a creation record only", with(made, {{"sourceDev", "30"}, {"creationName", "c1"}}),
         Ownership::Refused, "the source"},
        {"other source, its target deleted",
         with(made, plus(target, {{"sourceDev", "30"}, {"deletedTarget", "T1\nP1"}, {"syncPath", "S1"}})),
         Ownership::SetAside, ""},
        {"other source, a relation only", with(made, {{"sourceDev", "30"}, {"syncPath", "S1"}}), Ownership::Refused,
         "the source"},
        {"other system", with(made, plus(target, {{"ownerSystem", "SYMMETRIX+000197900666"}})), Ownership::Refused,
         "the system"},
        {"namespace in other letters", with(made, plus(target, {{"ownerNamespace", "ROOT/EMC"}})), Ownership::Own,
         ""},
        {"other namespace", with(made, plus(target, {{"ownerNamespace", "root/other"}})), Ownership::Refused,
         "the namespace"},
        // The provider by the connection's rule.
        {"provider in other letters", with(made, plus(target, {{"ownerProvider", "LOCALHOST"}})), Ownership::Own,
         ""},
        {"provider by an address its name resolves to", with(made, plus(target, {{"ownerProvider", "127.0.0.1"}})),
         Ownership::Own, ""},
        {"provider with its port in the text", with(made, plus(target, {{"ownerProvider", "LOCALHOST:5988"},
                                                                        {"ownerProviderPort", "-"}})),
         Ownership::Own, ""},
        {"older, no port kept", with(made, plus(target, {{"ownerProviderPort", "-"}})), Ownership::Own, ""},
        {"another port", with(made, plus(target, {{"ownerProviderPort", "5989"}})), Ownership::Refused,
         "the provider localhost port 5989 (the job now names localhost port 5988)"},
        {"another port in the text", with(made, plus(target, {{"ownerProvider", "localhost:5989"},
                                                              {"ownerProviderPort", "-"}})),
         Ownership::Refused, "the provider"},
        {"another host", with(made, plus(target, {{"ownerProvider", "127.0.0.2"}})), Ownership::Refused,
         "the provider 127.0.0.2 port 5988"},
        {"another host, holds nothing", with(made, {{"ownerProvider", "10.1.2.3"}}), Ownership::SetAside, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string words;
        EXPECT_EQ(static_cast<int>(c.expected), static_cast<int>(ownershipOf(c.kept, owner, snap, "s1", words)));
        if (c.expected == Ownership::Refused) {
            EXPECT_NE(std::string::npos, words.find(c.says)) << words;
            EXPECT_NE(std::string::npos, words.find("nothing sent")) << words;
        }
    }
    // A name with its port against the scheme's default port the job names.
    SmisProviderSpec secure = provider;
    secure.port = 5989;
    secure.ssl = true;
    const SmisObjectFields secureOwner = ownerFields("/jobs/a.json", secure, snap);
    std::string words;
    EXPECT_EQ(Ownership::Own,
              ownershipOf(with(made, plus(target, {{"ownerProvider", "HOST-A:5989"}, {"ownerProviderPort", "-"}})),
                          with(secureOwner, {{"ownerProvider", "host-a"}}), snap, "s1", words))
        << words;
    EXPECT_EQ(Ownership::Refused,
              ownershipOf(with(made, plus(target, {{"ownerProvider", "HOST-A:5988"}, {"ownerProviderPort", "-"}})),
                          with(secureOwner, {{"ownerProvider", "host-a"}}), snap, "s1", words));
    // The job file by the host's one rule for files: a hard link or a
    // symbolic link to the job file it was made for is that job; another
    // file at another path is not.
    std::string t = (std::filesystem::temp_directory_path() / "owner-test-XXXXXX").string();
    ASSERT_NE(nullptr, ::mkdtemp(&t[0]));
    const std::string a = t + "/a.json", hard = t + "/hard.json", soft = t + "/soft.json", other = t + "/b.json";
    for (const std::string& f : {a, other}) std::ofstream(f) << "{}";
    std::filesystem::create_hard_link(a, hard);
    std::filesystem::create_symlink(a, soft);
    const SmisObjectFields linkedOwner = ownerFields(a, provider, snap);
    for (const auto& [keptJob, expected] : std::vector<std::pair<std::string, Ownership>>{
             {hard, Ownership::Own}, {soft, Ownership::Own}, {other, Ownership::Refused}}) {
        SCOPED_TRACE(keptJob);
        EXPECT_EQ(static_cast<int>(expected),
                  static_cast<int>(ownershipOf(with(made, plus(target, {{"ownerJob", keptJob}})), linkedOwner, snap,
                                               "s1", words)));
    }
    std::error_code ec;
    std::filesystem::remove_all(t, ec);
}

// The catalogue after a step: a delete the array saw through removes only
// the entry its own snapshot holds; another job's entry of the same
// identifier (it took the sessions up while the delete ran) stays, and so
// does every entry after a delete not sent. Once the delete is recorded,
// the job's row saying the pair's end was seen through goes with it;
// another job's such row of the same pair, and the job's row of another
// pair, stay.
TEST(SnapHostCatalogUpkeep, ADeleteRemovesOnlyTheEntryItsSnapshotHolds) {
    std::string t = (std::filesystem::temp_directory_path() / "upkeep-test-XXXXXX").string();
    ASSERT_NE(nullptr, ::mkdtemp(&t[0]));
    const std::string path = t + "/snapcatalog.db";
    OMPlatformInfo::setValue("OMSOHost", "SnapCatalog", path);
    Job job;
    job.jobId = 5;
    job.snapshots.resize(1);
    job.snapshots[0].controlHostId = 1;
    struct Case {
        const char* what;
        std::optional<OMSO::SnapshotOwner> holder;
        int status;
        bool sent;
        bool stays;
        bool endedRowStays;  // the job's own ended row of the pair
        // The control host the entry was added under (the job names 1: an
        // entry under another one was added before its controlHostId was
        // edited).
        int controlHost = 1;
    } cases[] = {
        {"its own entry, delete sent", OMSO::SnapshotOwner{5, "s1"}, 20, true, false, false},
        {"its own entry of an earlier control host, delete sent", OMSO::SnapshotOwner{5, "s1"}, 20, true, false, false,
         2},
        {"its own entry of an earlier control host, delete run again", OMSO::SnapshotOwner{5, "s1"}, 20, false, false,
         false, 2},
        {"an entry of unknown owner of another control host, delete sent", std::nullopt, 20, true, true, false, 2},
        {"another job's entry of another control host, delete sent", OMSO::SnapshotOwner{777, "s1"}, 20, true, true,
         false, 2},
        {"another job's entry, delete sent", OMSO::SnapshotOwner{777, "s1"}, 20, true, true, false},
        {"another snapshot's entry of the job, delete sent", OMSO::SnapshotOwner{5, "s2"}, 20, true, true, false},
        {"an entry of unknown owner the state names, delete sent", std::nullopt, 20, true, false, false},
        {"its own entry, delete failed", OMSO::SnapshotOwner{5, "s1"}, 21, true, true, true},
        {"another job's entry, delete run again", OMSO::SnapshotOwner{777, "s1"}, 20, false, true, false},
        {"its own entry, delete run again", OMSO::SnapshotOwner{5, "s1"}, 20, false, false, false},
    };
    const std::string array = "000197900555";
    auto ended = [&](const std::string& target, long long jobId) {
        OMSO::CatalogReservation r;
        r.array = array;
        r.source = "200";
        r.target = target;
        r.jobId = jobId;
        r.flags = OMSO::kPendingEnded;
        return r;
    };
    auto rowsOf = [&](OMSO::SnapCatalog& cat, long long jobId) {
        std::vector<std::string> targets;
        for (const auto& r : cat.pending(jobId, array)) targets.push_back(r.target);
        return targets;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path);
        {
            OMSO::SnapCatalog cat(path);
            if (c.holder) cat.addSnapshot(0, c.controlHost, kId, *c.holder);
            else cat.addSnapshot(0, c.controlHost, kId);
            cat.recordPending(5, array, {ended("400", 5), ended("401", 5)});
            cat.recordPending(777, array, {ended("400", 777)});
        }
        OMSO::HostSnapInfo snap("s1");
        snap.setMetadata(0, kId);
        snap.setSnapStatus(c.status);
        std::vector<std::string> notes;
        updateCatalog("symm_deleteSnaps", job, {&snap}, {c.sent}, &notes);
        OMSO::SnapCatalog cat(path);
        EXPECT_EQ(c.stays ? 1u : 0u, cat.snapshotsOf(kId).size());
        const std::vector<std::string> kept = {"400", "401"}, dropped = {"401"}, othersRow = {"400"};
        EXPECT_EQ(c.endedRowStays ? kept : dropped, rowsOf(cat, 5)) << "the job's ended rows";
        EXPECT_EQ(othersRow, rowsOf(cat, 777)) << "another job's ended row of the pair";
    }
    OMPlatformInfo::setValue("OMSOHost", "SnapCatalog", "");
    std::error_code ec;
    std::filesystem::remove_all(t, ec);
}

}  // namespace

}  // namespace step_needs_test
