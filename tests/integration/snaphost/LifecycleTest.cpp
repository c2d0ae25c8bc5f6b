// A snapshot's whole road through snaphost for each technology, as a host
// runs it on a seeded simulated SAN: prepare, snap, delete, and prepare again
// of the same two sources, the descriptors kept in one state file between calls.
#include <csignal>
#include <filesystem>

#include "HostRunner.h"
#include "PrepareFixture.h"

namespace preparetest {
// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace lifecycle_test {
namespace {

class LifecycleTest : public SanJobTest {
protected:
    // The pair-control calls of the journal: action, flags, flags2.
    std::vector<json> ControlCalls() {
        std::vector<json> calls;
        for (const auto& l : Journal())
            if (l.is_object() && l.value("fn", "").find("BcvControl") != std::string::npos) calls.push_back(l["args"]);
        return calls;
    }
    static unsigned long long Flags2(const json& args) {
        return args["options"].is_object() ? args["options"].value("flags2", 0ULL) : 0ULL;
    }
};

TEST_F(LifecycleTest, PrepareSnapDeleteAndPrepareAgain) {
    struct Step {
        int status;
        std::vector<int> actions;  // pair-control actions the call made
        const char* pair;          // the copy session afterwards ("" none)
    };
    struct Case {
        const char* name;
        int engineId;
        Step snap, del, again;  // prepare again pairs (attach 7) before its copy
        unsigned long long splitFlags;       // flags of the activation that must be set
        unsigned long long terminateFlags;   // 0x1000000 part of the delete's terminate
    } cases[] = {
        {"clone", 28, {5, {11}, "clone 00100 -> 00300 state 2"}, {20, {}, "clone 00100 -> 00300 state 2"},
         {1, {7, 15}, "clone 00100 -> 00300 state 12"}, 0, 0},
        {"mirror", 4, {5, {2}, "mirror 00100 -> 00300 state 5"}, {20, {}, "mirror 00100 -> 00300 state 5"},
         {1, {7, 3}, "mirror 00100 -> 00300 state 2"}, 0x800, 0},
        {"snap", 5, {5, {11}, "snap 00100 -> 00400 state 3"}, {20, {12}, ""}, {1, {10}, "snap 00100 -> 00400 state 6"},
         0, 0x1000000},
        {"VP snap", 47, {5, {11}, "vpsnap 00100 -> 00300 state 3"}, {20, {12}, ""},
         {1, {10}, "vpsnap 00100 -> 00300 state 6"}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Seed(json::array({Array()}));
        std::filesystem::remove(CatalogPath());
        const std::string job =
            Job(json::array({Snapshot("s0", "/dev/sdb", c.engineId), Snapshot("s1", "/dev/sdc", c.engineId, 12)}));
        const std::string state = " --state " + dir_ + "/" + std::to_string(c.engineId) + ".state";

        int rc = -1;
        json snaps = RunEntry("prepareDevices", job, rc, state);
        ASSERT_EQ(0, rc) << Log();
        ASSERT_EQ(2u, snaps.size());
        ASSERT_EQ(1, snaps[0]["status"]);
        ASSERT_EQ(1, snaps[1]["status"]);
        const std::string id = snaps[0]["metadata"]["0"];

        auto step = [&](const char* entry, const Step& expected) {
            SCOPED_TRACE(entry);
            Symsim("journal --clear");
            int result = -1;
            json out = RunEntry(entry, job, result, state);
            EXPECT_EQ(0, result) << Log();
            for (const auto& s : out) {
                EXPECT_EQ(expected.status, s["status"]);
                EXPECT_EQ(0, s["errorCode"]);
            }
            std::vector<int> actions;
            std::vector<json> calls = ControlCalls();
            // One call for the whole batch.
            for (const auto& call : calls) {
                actions.push_back(call.value("action", -1));
                EXPECT_EQ(2u, call["sources"].size());
            }
            EXPECT_EQ(expected.actions, actions);
            if (*expected.pair != '\0') {
                EXPECT_NE(std::string::npos, Pairs().find(expected.pair)) << Pairs();
            } else {
                EXPECT_NE(std::string::npos, Pairs().find("no copy sessions")) << Pairs();
            }
            return calls;
        };
        std::vector<json> calls = step("snapDevices", c.snap);
        if (!calls.empty()) {
            EXPECT_EQ(c.splitFlags, calls[0].value("flags", 0ULL) & c.splitFlags);
            EXPECT_EQ(0u, Flags2(calls[0]) & 4);
        }
        {
            // A second snap of what this job snapped activates nothing and
            // leaves the snapshots activated, saying so.
            SCOPED_TRACE("snapDevices again");
            Symsim("journal --clear");
            int again = -1;
            const json out = RunEntry("snapDevices", job, again, state);
            EXPECT_EQ(0, again) << Log();
            for (const auto& s : out) {
                EXPECT_EQ(5, s["status"]) << s;
                EXPECT_EQ(0, s["errorCode"]) << s;
                EXPECT_EQ(0u, s["errorText"].get<std::string>().find("Already snapped by this job")) << s;
            }
            EXPECT_TRUE(ControlCalls().empty());
            EXPECT_NE(std::string::npos, Pairs().find(c.snap.pair)) << Pairs();
        }
        {
            // The job's controlHostId edited since: its snapshots are still
            // catalogued (under the control host it named then), so a
            // prepare is refused as without the edit, naming them, and
            // makes or changes no copy session and no catalogue entry.
            SCOPED_TRACE("prepareDevices under another control host");
            json edited = json::parse(std::ifstream(job))["snapshots"];
            for (auto& s : edited) s["controlHostId"] = 2;
            const std::string pairs = Pairs();
            const auto entries = Catalog().snapshots();
            int again = -1;
            const json out = RunEntry("prepareDevices", Job(edited), again, state);
            EXPECT_EQ(1, again) << Log();
            ASSERT_EQ(2u, out.size());
            for (const auto& s : out)
                EXPECT_NE(std::string::npos,
                          s["errorText"].get<std::string>().find(
                              "Snapshot [" + s["metadata"].value("0", std::string("?")) +
                              "] prepared earlier is still in the snapshot catalogue: delete it"))
                    << s;
            EXPECT_EQ(pairs, Pairs());
            const auto after = Catalog().snapshots();
            ASSERT_EQ(entries.size(), after.size());
            for (std::size_t i = 0; i < entries.size(); ++i) {
                EXPECT_EQ(entries[i].identifier, after[i].identifier);
                EXPECT_EQ(1, after[i].controlHostId);
            }
        }
        calls = step("deleteSnaps", c.del);
        if (!calls.empty()) {
            EXPECT_EQ(c.terminateFlags, calls[0].value("flags", 0ULL) & 0x1000000ULL);
        }
        // The deleted snapshot has left the host's catalogue.
        for (const auto& s : Catalog().snapshots(c.engineId)) EXPECT_NE(id, s.identifier);
        step("prepareDevices", c.again);
    }
}

TEST_F(LifecycleTest, RevertAfterTheSnapPerTechnology) {
    // (The clone's revert runs through snaphost in the proxy-road test.)
    struct Case {
        const char* name;
        int engineId;
        std::vector<int> actions;  // pair-control actions of the revert: restore, closing step
        const char* pair;          // the copy session afterwards
    } cases[] = {
        {"mirror", 4, {5, 2}, "mirror 00100 -> 00300 state 5"},
        {"snap", 5, {14, 12}, "snap 00100 -> 00400 state 3"},
        {"VP snap", 47, {14, 12}, "vpsnap 00100 -> 00300 state 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Seed(json::array({Array()}));
        std::filesystem::remove(CatalogPath());
        const std::string job = Job(json::array({Snapshot("s0", "/dev/sdb", c.engineId)}));
        const std::string state = " --state " + dir_ + "/revert" + std::to_string(c.engineId) + ".state";
        int rc = -1;
        for (const char* entry : {"prepareDevices", "snapDevices"}) {
            RunEntry(entry, job, rc, state);
            ASSERT_EQ(0, rc) << entry << Log();
        }
        // The job's record on another array, of a pair of the same device
        // names whose end was sent there, says nothing of this array's pair.
        const auto held = Catalog().snapshots();
        ASSERT_EQ(1u, held.size());
        OMSO::IdentifierParts parts;
        ASSERT_TRUE(OMSO::splitIdentifier(held[0].identifier, parts));
        OMSO::CatalogReservation elsewhere;
        elsewhere.array = "000190109999";
        elsewhere.source = parts.source;
        elsewhere.target = parts.target;
        elsewhere.flags = c.engineId | OMSO::kPendingEndSent;
        Catalog().recordPending(5, elsewhere.array, {elsewhere});
        Symsim("journal --clear");
        const json snaps = RunEntry("revertSnaps", job, rc, state);
        EXPECT_EQ(0, rc) << Log();
        ASSERT_EQ(1u, snaps.size());
        EXPECT_EQ(22, snaps[0]["status"]);
        EXPECT_EQ(0, snaps[0]["errorCode"]);
        // A discovery with a status sync, then the restore and its end.
        EXPECT_EQ(1u, Calls("SymDiscover"));
        int firstSync = -1;
        for (const auto& l : Journal())
            if (firstSync < 0 && l.value("fn", "") == "SymSync") firstSync = l["args"].value("syncType", -1);
        EXPECT_EQ(1, firstSync);
        std::vector<int> actions;
        for (const auto& call : ControlCalls()) actions.push_back(call.value("action", -1));
        EXPECT_EQ(c.actions, actions);
        EXPECT_NE(std::string::npos, Pairs().find(c.pair)) << Pairs();
    }
}

// A snap whose job's array information was edited to another engine id (the
// copy type the plug-in acts by) since its prepare: its revert and delete
// send nothing (a revert was sent and polled as a VP snap, a delete said
// "deleted" and left the pair), naming the engine it was made with; the job
// as it was then deletes it.
TEST_F(LifecycleTest, AStepOfAJobWhoseEngineIdWasEditedSendsNothing) {
    Seed(json::array({Array()}));
    std::filesystem::remove(CatalogPath());
    json doc = json::array({Snapshot("s0", "/dev/sdb", 5)});
    const std::string job = Job(doc);
    std::string info = doc[0]["arrays"][kArray];
    info.replace(info.find("engineId:5"), 10, "engineId:47");
    doc[0]["arrays"][kArray] = info;
    const std::string edited = Job(doc);
    const std::string state = " --state " + dir_ + "/engine.state";
    int rc = -1;
    for (const char* entry : {"prepareDevices", "snapDevices"}) {
        RunEntry(entry, job, rc, state);
        ASSERT_EQ(0, rc) << entry << Log();
    }
    const std::string pairs = Pairs();
    for (const char* entry : {"revertSnaps", "deleteSnaps"}) {
        Symsim("journal --clear");
        RunEntry(entry, edited, rc, state);
        EXPECT_NE(0, rc) << entry;
        EXPECT_TRUE(Journal().empty()) << entry << ": the library was called";
        EXPECT_EQ(pairs, Pairs()) << entry;
    }
    RunEntry("deleteSnaps", job, rc, state);
    EXPECT_EQ(0, rc) << Log();
    EXPECT_EQ(std::string::npos, Pairs().find("00400")) << Pairs();
}

// A job's steps act only on what it holds. Per technology, one scene on one
// source: job 501's revert of its snapshot prepared and never snapped; then,
// after its own delete, each of its steps (revert, map, unmap, snap, delete)
// sends nothing: no call reaches the simulated library, the array's copy
// sessions and the catalogue stay as they are; a delete run again is
// "already deleted" and succeeds, the others fail saying so. The same once
// job 777 (the same source) has prepared and snapped on the freed target or
// the left session: its catalogue entry and copy are untouched. With 501's
// state from before its delete (the snapshot still "activated" there), a
// revert and a delete refuse, naming job 777's snapshot, whose entry the
// catalogue holds.
TEST_F(LifecycleTest, StepsActOnlyOnWhatTheJobHolds) {
    struct Case {
        const char* name;
        int engineId;
    } cases[] = {{"clone", 28}, {"mirror", 4}, {"snap", 5}, {"VP snap", 47}};
    const char* const kSteps[] = {"revertSnaps", "deleteSnaps", "mapSnaps", "unmapSnaps", "snapDevices"};
    // Each command in a process forked from one with the plug-in loaded.
    omtest::HostRunner host(SNAPHOST_BIN, {OMSO_PLUGIN});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Seed(json::array({Array()}));
        std::filesystem::remove(CatalogPath());
        const std::string tag = std::to_string(c.engineId);
        const std::string jobA = Job(json::array({Snapshot("s0", "/dev/sdb", c.engineId)}), json::object(), 501);
        const std::string jobB = Job(json::array({Snapshot("s0", "/dev/sdb", c.engineId)}), json::object(), 777);
        const std::string stateA = dir_ + "/a" + tag + ".state", stateB = dir_ + "/b" + tag + ".state";
        auto run = [&](const std::string& entry, const std::string& job, const std::string& state, int expectRc,
                       const std::string& said) {
            SCOPED_TRACE(entry);
            const Result r = host.Run({"run", entry, "--job", job, "--state", state, "--plugin", OMSO_PLUGIN});
            EXPECT_EQ(expectRc, r.rc) << r.out << r.err << Log();
            EXPECT_NE(std::string::npos, r.err.find(said)) << r.err;
        };
        // What a step that sends nothing leaves: the library's calls, the
        // array's sessions, the catalogue's entries with their owners.
        auto scene = [&]() {
            std::string entries;
            for (const auto& e : Catalog().snapshots())
                entries += e.identifier + " " + OMSO::ownerText(e) + "\n";
            return Pairs() + entries;
        };
        auto stepsSendNothing = [&](const char* when, const std::string& said, std::size_t steps) {
            SCOPED_TRACE(when);
            const std::string before = scene();
            Symsim("journal --clear");
            for (const char* step : kSteps) {
                if (steps-- == 0) break;
                const bool againDelete = std::string(step) == "deleteSnaps" && said == "already deleted";
                run(step, jobA, stateA, againDelete ? 0 : 1, "s0: " + said);
            }
            EXPECT_TRUE(Journal().empty()) << when;
            EXPECT_EQ(before, scene());
        };

        run("prepareDevices", jobA, stateA, 0, "");
        Symsim("journal --clear");
        run("revertSnaps", jobA, stateA, 1, "s0: never snapped");
        EXPECT_TRUE(Journal().empty());
        run("snapDevices", jobA, stateA, 0, "");
        std::filesystem::copy_file(stateA, stateA + ".before");
        run("deleteSnaps", jobA, stateA, 0, "");
        stepsSendNothing("after its delete", "already deleted", std::size(kSteps));

        run("prepareDevices", jobB, stateB, 0, "");
        run("snapDevices", jobB, stateB, 0, "");
        const auto held = Catalog().snapshots();
        ASSERT_EQ(1u, held.size());
        ASSERT_TRUE(held[0].owner.has_value());
        EXPECT_EQ(777, held[0].owner->jobId);
        EXPECT_EQ("s0", held[0].owner->snapshot);
        stepsSendNothing("after another job took it up", "already deleted", std::size(kSteps));
        // An entry of unknown owner (a catalogue of before owners were kept)
        // is held by whoever's state names it, as before: a delete run again
        // sends nothing, so it removes nothing either.
        Catalog().removeSnapshotEverywhere(held[0].identifier);
        Catalog().addSnapshot(held[0].engineId, held[0].controlHostId, held[0].identifier);
        run("deleteSnaps", jobA, stateA, 0, "s0: already deleted");
        EXPECT_EQ(1u, Catalog().snapshotsOf(held[0].identifier).size());
        Catalog().addSnapshot(held[0].engineId, held[0].controlHostId, held[0].identifier, *held[0].owner);

        std::filesystem::copy_file(stateA + ".before", stateA, std::filesystem::copy_options::overwrite_existing);
        // (Every step takes the one check: the restore and the delete show it.)
        stepsSendNothing("with its state from before the delete", "held by job 777's snapshot s0", 2);
    }
}

// A delete killed after it kept its state file and before its catalogue:
// the state says deleted, the catalogue still lists the snapshot's entry,
// which passes its target over and makes the hand-over's forget refuse,
// naming this job's delete. That delete run again sends nothing and removes
// the entry the snapshot itself holds (naming its job and snapshot); the
// forget the refusals name then works. Per type whose delete leaves the
// session (clone) and ends it (snap), and for a batch of two whose other
// snapshot's entry was removed by hand since: the prepare holds it back too
// (preparing it would drop the session s0's delete left from the job's
// record), and the way out prepares both.
TEST_F(LifecycleTest, ADeleteKilledBeforeItsCatalogueIsFinishedByItsRunAgain) {
    const struct {
        int engine;
        bool batch;
    } cases[] = {{28, false}, {5, false}, {28, true}};
    for (const auto& c : cases) {
        const int engine = c.engine;
        SCOPED_TRACE(std::to_string(engine) + (c.batch ? " batch" : ""));
        Seed(json::array({Array()}));
        std::filesystem::remove(CatalogPath());
        json snaps = json::array({Snapshot("s0", "/dev/sdb", engine)});
        if (c.batch) snaps.push_back(Snapshot("s1", "/dev/sdc", engine, 12));
        const std::string job = Job(snaps, json::object(), 501);
        const std::string state =
            dir_ + "/killed" + std::to_string(engine) + (c.batch ? "-batch" : "") + ".state";
        int rc = -1;
        RunEntry("prepareDevices", job, rc, "--state " + state);
        ASSERT_EQ(0, rc);
        RunEntry("snapDevices", job, rc, "--state " + state);
        ASSERT_EQ(0, rc);
        const auto entries = Catalog().snapshots();
        ASSERT_EQ(c.batch ? 2u : 1u, entries.size());
        const bool s0First = entries[0].owner && entries[0].owner->snapshot == "s0";
        const std::string id = entries[s0First ? 0 : 1].identifier;
        ::setenv("SNAPHOST_KILL_AFTER_ENTRY", "state", 1);
        const Result killed = Snaphost("run deleteSnaps --job " + job + " --state " + state);
        ::unsetenv("SNAPHOST_KILL_AFTER_ENTRY");
        ASSERT_EQ(128 + SIGKILL, killed.rc) << killed.out << killed.err;
        ASSERT_EQ(1u, Catalog().snapshotsOf(id).size());
        if (c.batch) {
            // Only s0 is left in that state: s1's entry is removed by hand.
            const Result removed = omtest::run(SNAPHOST_BIN, "catalog remove " + entries[s0First ? 1 : 0].identifier +
                                                                 " --owner 501 --catalog " + CatalogPath());
            ASSERT_EQ(0, removed.rc) << removed.out << removed.err;
        }

        Symsim("journal --clear");
        const std::string pairs = Pairs();
        {
            // A prepare first would leave that entry holding its target
            // with nothing to remove it: refused, sending nothing, naming
            // the delete again.
            SCOPED_TRACE("prepareDevices before the delete again");
            const auto pending = Catalog().pending();
            const Result prepare = Snaphost("run prepareDevices --job " + job + " --state " + state);
            EXPECT_EQ(1, prepare.rc) << prepare.out << prepare.err;
            EXPECT_NE(std::string::npos, prepare.err.find("run deleteSnaps again (it removes that entry)"))
                << prepare.err;
            EXPECT_TRUE(Journal().empty());
            EXPECT_EQ(1u, Catalog().snapshotsOf(id).size());
            EXPECT_EQ(pending.size(), Catalog().pending().size());
            // The job's id edited meanwhile: the snapshot still holds its
            // entry, so the edited job is refused as over a live one and
            // the job as it was stays the one to finish the delete.
            const std::string edited = Job(snaps, json::object(), 777);
            const Result other = Snaphost("run prepareDevices --job " + edited + " --state " + state);
            EXPECT_NE(0, other.rc) << other.out << other.err;
            EXPECT_NE(std::string::npos, other.err.find("was saved by job 501, not by job 777")) << other.err;
            EXPECT_TRUE(Journal().empty());
            EXPECT_EQ(1u, Catalog().snapshotsOf(id).size());
            EXPECT_EQ(pending.size(), Catalog().pending().size());
        }
        const Result again = Snaphost("run deleteSnaps --job " + job + " --state " + state);
        EXPECT_EQ(0, again.rc) << again.out << again.err;
        EXPECT_NE(std::string::npos, again.err.find("s0: already deleted")) << again.err;
        EXPECT_TRUE(Journal().empty());
        EXPECT_EQ(pairs, Pairs());
        EXPECT_TRUE(Catalog().snapshotsOf(id).empty()) << again.err;
        const std::string target = id.substr(id.rfind('-') + 1);
        const Result forget = omtest::run(SNAPHOST_BIN, "catalog forget 501 --array " + kArray + " --target " +
                                                            target + " --catalog " + CatalogPath());
        EXPECT_EQ(0, forget.rc) << forget.out << forget.err;
        // The refused prepare's way out, followed: it prepares now.
        RunEntry("prepareDevices", job, rc, "--state " + state);
        EXPECT_EQ(0, rc) << Log();
    }
}

// A prepare that fails on a snapshot its delete ended leaves the status
// cleared (0) and, on the descriptor, the deleted snapshot's identifier:
// the job holds nothing there (the session a clone's delete left may be
// another host's snapped copy by now), so no step acts on it: the revert,
// snap and delete send nothing, the delete leaves no session recorded as
// this host's, and the prepare again works.
TEST_F(LifecycleTest, APrepareFailedAfterADeleteLeavesNothingToActOn) {
    Seed(json::array({Array()}));
    std::filesystem::remove(CatalogPath());
    const std::string job = Job(json::array({Snapshot("s0", "/dev/sdb", 28)}), json::object(), 501);
    const std::string state = "--state " + dir_ + "/failed.state";
    int rc = -1;
    for (const char* step : {"prepareDevices", "snapDevices", "deleteSnaps"}) {
        RunEntry(step, job, rc, state);
        ASSERT_EQ(0, rc) << step;
    }
    ASSERT_EQ(0, Symsim("fault SymDevListBcvControl 90013 --count 5").rc);
    RunEntry("prepareDevices", job, rc, state);
    ASSERT_EQ(1, rc);
    ASSERT_EQ(0, Symsim("fault clear").rc);
    const auto pending = Catalog().pending();
    const std::string pairs = Pairs();
    Symsim("journal --clear");
    for (const char* step : {"revertSnaps", "snapDevices", "deleteSnaps"}) {
        SCOPED_TRACE(step);
        std::string err;
        const json out = RunEntry(step, job, rc, state, &err);
        EXPECT_EQ(1, rc) << out.dump() << err;
        EXPECT_NE(std::string::npos, err.find("s0: never prepared")) << err;
    }
    EXPECT_TRUE(Journal().empty());
    EXPECT_EQ(pairs, Pairs());
    EXPECT_EQ(pending.size(), Catalog().pending().size());
    RunEntry("prepareDevices", job, rc, state);
    EXPECT_EQ(0, rc) << Pairs();
}

}  // namespace
}  // namespace lifecycle_test
}  // namespace preparetest
