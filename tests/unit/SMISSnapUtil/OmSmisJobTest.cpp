// The job watcher's parts that need no provider: the job handle among a
// method's output parameters, state names, the finished test and the pause.
#include "OmSmisJob.h"

#include <host/HostLog.h>
#include <host/LuUtils.h>

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Pegasus;

namespace {

const char kJob[] = "root/emc:SE_ConcreteJob.InstanceID=\"SYMMETRIX+000194900123+J1\"";
const char kElement[] = "root/emc:Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"0001A\","
                        "SystemCreationClassName=\"Symm_StorageSystem\",SystemName=\"SYMMETRIX-+-000194900123\"";

TEST(OmSmisJobHandle, OnlyAReferenceNamedJobInAnyCase) {
    struct Case {
        std::string what;
        Array<CIMParamValue> out;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"none", {}, ""},
        {"Job as a string", {CIMParamValue("Job", CIMValue(String(kJob)))}, ""},
        {"job as a reference", {CIMParamValue("job", CIMValue(CIMObjectPath(kJob)))}, kJob},
        {"Job after TheElement",
         {CIMParamValue("TheElement", CIMValue(CIMObjectPath(kElement))),
          CIMParamValue("Job", CIMValue(CIMObjectPath(kJob)))},
         kJob},
        {"the first of two",
         {CIMParamValue("Job", CIMValue(String("junk"))), CIMParamValue("Job", CIMValue(CIMObjectPath(kJob))),
          CIMParamValue("Job", CIMValue(CIMObjectPath(kElement)))},
         kJob},
    };
    OmSmisJob job;
    for (Case c : cases) {
        const CIMObjectPath found = job.GetJobHandle(c.out);
        EXPECT_EQ(c.expected, found.toString().str()) << c.what;
        EXPECT_EQ(c.expected.empty(), found.getClassName().getString().empty()) << c.what;
    }
}

TEST(OmSmisJobState, NamesAndFinishedStates) {
    struct Case {
        int state;
        std::string name;
        bool done;
    };
    const std::vector<Case> cases = {
        {2, "New", false},          {3, "Starting", false},      {4, "Running", false},
        {5, "Suspended", false},    {6, "Shutting Down", false}, {7, "Completed", true},
        {8, "Terminated", true},    {9, "Killed", true},         {10, "Exception", true},
        {11, "Service", false},     {12, "12: Unknown state", false}, {0, "0: Unknown state", false},
        {-3, "-3: Unknown state", false}, {INT_MIN, std::to_string(INT_MIN) + ": Unknown state", false},
    };
    OmSmisJob job;
    for (const Case& c : cases) {
        EXPECT_EQ(c.name, job.GetjobStateString(c.state)) << c.state;
        EXPECT_EQ(c.done, job.IsJobDone(c.state)) << c.state;
    }
}

TEST(OmSmisJobState, InstanceIsJudgedByTheLeadingNumberOfJobState) {
    struct Case {
        std::string what;
        CIMValue state;  // null: no JobState property
        bool done;
    };
    const std::vector<Case> cases = {
        {"completed", CIMValue(Uint16(7)), true},
        {"running", CIMValue(Uint16(4)), false},
        {"exception as text", CIMValue(String("10 (Exception)")), true},
        {"no JobState", CIMValue(), false},
        {"not a number", CIMValue(String("Completed")), false},
        {"past 32 bits", CIMValue(String("99999999999999999999")), false},
    };
    OmSmisJob job;
    for (const Case& c : cases) {
        CIMInstance inst("SE_ConcreteJob");
        inst.addProperty(CIMProperty("InstanceID", CIMValue(String("J1"))));
        if (!c.state.isNull()) inst.addProperty(CIMProperty("JobState", c.state));
        EXPECT_EQ(c.done, job.IsJobDone(inst)) << c.what;
    }
}

TEST(OmSmisJobSleep, PausesWholeSecondsThroughTheHostSleep) {
    struct Case {
        int ms;
        std::vector<unsigned int> slept;
    };
    const std::vector<Case> cases = {
        {1000, {1000}}, {1001, {2000}}, {1, {1000}}, {0, {}}, {-5, {}}, {INT_MIN, {}},
        {INT_MAX, {2147484000u}},  // the largest pause stays within the host sleep's range
    };
    OMSO::HostSleep::setVirtual(true);
    OmSmisJob job;
    for (const Case& c : cases) {
        OMSO::HostSleep::reset();
        job.GotoSleep(c.ms);
        std::vector<unsigned int> slept;
        for (const auto& call : OMSO::HostSleep::calls()) slept.push_back(call.milliseconds);
        EXPECT_EQ(c.slept, slept) << c.ms;
    }
    OMSO::HostSleep::clearOverride();
}

}  // namespace

namespace {

// What a synchronization change's job end proves, with the relation's
// SyncState read before the change and after the job: a completed job is
// proof, a failed one never; a vanished one only when the relation moved to
// a state the operation leads to. A state already there before, the
// operation's in-progress state, no state, and an operation the relation
// cannot show leave the outcome unknown; any other state, or the relation
// gone (other than for a detach), is no proof.
TEST(OmSmisJobReadBack, OnlyAMoveToTheOperationsStateProvesAVanishedChange) {
    using RB = OmSmisJob::ReadBack;
    using End = OmSmisJob::JobEnd;
    struct Case {
        Uint16 operation;
        int before, after;
        bool gone;
        RB readBack;
    };
    const std::vector<Case> cases = {
        // resync (4): leads to 6, in progress 5
        {4, 13, 6, false, RB::Done},
        {4, 6, 6, false, RB::Unknown},  // a synchronized pair stays synchronized: no proof
        {4, 0, 6, false, RB::Unknown},  // no state before: no move can be shown
        {4, 13, 5, false, RB::Unknown},
        {4, 5, 5, false, RB::Unknown},
        {4, 13, 13, false, RB::NotDone},
        {4, 13, 0, false, RB::Unknown},
        {4, 13, 0, true, RB::NotDone},
        // restore (5): leads to 6, in progress 10
        {5, 13, 6, false, RB::Done},
        {5, 6, 6, false, RB::Unknown},
        {5, 6, 10, false, RB::Unknown},
        {5, 6, 13, false, RB::NotDone},
        // fracture (3): leads to 13, in progress 7
        {3, 6, 13, false, RB::Done},
        {3, 13, 13, false, RB::Unknown},
        {3, 6, 7, false, RB::Unknown},
        {3, 6, 6, false, RB::NotDone},
        // prepare (6), unprepare (7)
        {6, 2, 4, false, RB::Done},
        {6, 4, 4, false, RB::Unknown},
        {7, 4, 2, false, RB::Done},
        {7, 2, 2, false, RB::Unknown},
        // stop (8): leads to 11 or 9, in progress 8
        {8, 6, 11, false, RB::Done},
        {8, 6, 9, false, RB::Done},
        {8, 9, 11, false, RB::Done},
        {8, 11, 11, false, RB::Unknown},
        {8, 6, 8, false, RB::Unknown},
        {8, 6, 6, false, RB::NotDone},
        // forced stop (32769): leads to 11
        {32769, 6, 11, false, RB::Done},
        {32769, 11, 11, false, RB::Unknown},
        // detach (2): the relation gone
        {2, 6, 0, true, RB::Done},
        {2, 6, 6, false, RB::NotDone},
        // an operation the relation cannot show
        {9, 6, 11, false, RB::Unknown},
        {55, 6, 6, false, RB::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("operation " + std::to_string(c.operation) + " from " + std::to_string(c.before) + " to " +
                     (c.gone ? std::string("gone") : std::to_string(c.after)));
        const RB judged = OmSmisJob::JudgeSyncChange(c.operation, c.before, c.after, c.gone);
        EXPECT_EQ(static_cast<int>(c.readBack), static_cast<int>(judged));
        // The job's end: completed is proof whatever the relation shows, a
        // failed job never, a vanished one only by its read-back.
        EXPECT_TRUE(OmSmisJob::ProvesDone(End::Completed, judged));
        EXPECT_FALSE(OmSmisJob::ProvesDone(End::Failed, judged));
        EXPECT_EQ(c.readBack == RB::Done, OmSmisJob::ProvesDone(End::Vanished, judged));
    }
}

// The same rule over its whole input: every operation a synchronization
// change can send (and numbers it cannot), every SyncState before and after
// (0: none shown) and the relation gone. A vanished change is proved only by
// a move into a state the operation leads to, from a state shown before and
// other than it; every such move is proof. A detach is proved only by the
// relation being gone.
TEST(OmSmisJobReadBack, OverEveryOperationAndStateOnlyAMoveIsProof) {
    using RB = OmSmisJob::ReadBack;
    // What each operation leads to (ModifySynchronization's operations).
    const std::map<Uint16, std::set<int>> leadsTo = {
        {3, {13}}, {4, {6}}, {5, {6}}, {6, {4}}, {7, {2}}, {8, {9, 11}}, {32769, {11}}};
    std::vector<Uint16> operations;
    for (Uint16 op = 0; op <= 20; ++op) operations.push_back(op);
    for (Uint16 op : {Uint16(55), Uint16(32768), Uint16(32769), Uint16(65535)}) operations.push_back(op);
    for (Uint16 op : operations) {
        const auto known = leadsTo.find(op);
        for (int before = 0; before <= 20; ++before) {
            for (int after = 0; after <= 21; ++after) {
                const bool gone = after == 21;
                const RB judged = OmSmisJob::JudgeSyncChange(op, before, gone ? 0 : after, gone);
                SCOPED_TRACE("operation " + std::to_string(op) + " from " + std::to_string(before) + " to " +
                             (gone ? std::string("gone") : std::to_string(after)));
                if (op == 2) {
                    EXPECT_EQ(static_cast<int>(gone ? RB::Done : RB::NotDone), static_cast<int>(judged));
                    continue;
                }
                const bool moved = !gone && known != leadsTo.end() && known->second.count(after) != 0 &&
                                   before != 0 && before != after;
                EXPECT_EQ(moved, judged == RB::Done);
                // A state already there, or none shown before, never proves.
                if (!gone && (before == after || before == 0)) {
                    EXPECT_NE(static_cast<int>(RB::Done), static_cast<int>(judged));
                }
                // A relation gone after any change but a detach is no proof
                // of it; an operation the relation cannot show proves nothing.
                if (gone) {
                    EXPECT_EQ(static_cast<int>(known == leadsTo.end() ? RB::Unknown : RB::NotDone),
                              static_cast<int>(judged));
                }
                if (known == leadsTo.end()) {
                    EXPECT_EQ(static_cast<int>(RB::Unknown), static_cast<int>(judged));
                }
            }
        }
    }
}

// Only the ends CIM_ConcreteJob defines end a watch: Completed (7), and
// Terminated, Killed, Exception (8 to 10) as failures. Every other JobState
// (2 to 6, Service 11, 0, 1, a reserved or a vendor's number) is a job
// still under way: when the tries are spent the watch gave up, and that is
// a failure of its own (650013), whatever number the job showed last. A
// vanished job is its read-back's to judge.
TEST(OmSmisJobWatchEnd, OnlyTheDefinedEndsEndAWatchEveryOtherStateGivesUp) {
    using W = OmSmisJob::WatchEnd;
    for (int state = 0; state <= 65535; ++state) {
        const W expected = state == 7 ? W::Completed : state >= 8 && state <= 10 ? W::Failed : W::GaveUp;
        if (OmSmisJob::JudgeWatchEnd(state, false) != expected) {
            ADD_FAILURE() << "JobState " << state << ": " << static_cast<int>(OmSmisJob::JudgeWatchEnd(state, false));
        }
        if (OmSmisJob::JudgeWatchEnd(state, true) != W::Vanished) ADD_FAILURE() << "vanished at JobState " << state;
    }
    // The give-up code is none of the results a caller reads as done, as
    // nothing there, as a job started or as a job's state.
    static_assert(OmSmisJob::kJobNotEnded == 650013, "the give-up code");
    EXPECT_GT(OmSmisJob::kJobNotEnded, 65535);
}

// The words of a watch that gave up: the state and its name, how many
// tries, how far apart and how long in all.
TEST(OmSmisJobWatchEnd, GivingUpSaysTheLastStateAndHowLongTheJobWasWatched) {
    struct Case {
        int state, tries, pause;
        std::string words;
    };
    const std::vector<Case> cases = {
        {4, 60, 10, "did not end within its watch (state 4, Running): watched 60 times, 10 s apart (600 s), given up"},
        {0, 720, 10,
         "did not end within its watch (state 0, 0: Unknown state): watched 720 times, 10 s apart (7200 s), given up"},
        {11, 1, 45, "did not end within its watch (state 11, Service): watched 1 time, 45 s apart (45 s), given up"},
        {32768, 0, 10,
         "did not end within its watch (state 32768, 32768: Unknown state): watched 0 times, 10 s apart (0 s), "
         "given up"},
        {1, 3, -5, "did not end within its watch (state 1, 1: Unknown state): watched 3 times, 0 s apart (0 s), given up"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.words, OmSmisJob::GaveUpText(c.state, c.tries, c.pause));
}

// A vanished job's read-back over several objects (volumes in a view,
// relations, made or removed objects): each object is proven on its own.
// The table: every list of up to three objects, each shown gone, there,
// there in another state, still being made, not read or its read failed,
// for a removal and for a making. Neither another state nor a failed read
// proves anything done.
TEST(OmSmisJobReadBack, AVanishedJobIsProvenOnEveryObjectItNamedNotOnAnyOfThem) {
    using S = OmSmisJob::Shown;
    using RB = OmSmisJob::ReadBack;
    const std::vector<S> states = {S::Absent, S::Made, S::Other, S::UnderWay, S::Unread, S::ReadFailed};
    // One object's own verdict.
    auto alone = [](bool removes, S s) {
        if (s == S::Unread || s == S::ReadFailed) return RB::Unknown;
        if (removes) return s == S::Absent ? RB::Done : RB::NotDone;
        return s == S::Made ? RB::Done : s == S::Absent ? RB::NotDone : RB::Unknown;
    };
    for (bool removes : {true, false}) {
        EXPECT_EQ(RB::Unknown, OmSmisJob::JudgeEachObject(removes, {}));  // nothing named proves nothing
        std::vector<std::vector<S>> lists;
        for (S a : states) {
            lists.push_back({a});
            for (S b : states) {
                lists.push_back({a, b});
                for (S c : states) lists.push_back({a, b, c});
            }
        }
        for (const std::vector<S>& each : lists) {
            bool notDone = false, unknown = false;
            for (S s : each) {
                notDone = notDone || alone(removes, s) == RB::NotDone;
                unknown = unknown || alone(removes, s) == RB::Unknown;
            }
            const RB expected = notDone ? RB::NotDone : unknown ? RB::Unknown : RB::Done;
            std::string shown;
            for (S s : each) shown += std::to_string(static_cast<int>(s));
            EXPECT_EQ(static_cast<int>(expected), static_cast<int>(OmSmisJob::JudgeEachObject(removes, each)))
                << (removes ? "removal " : "making ") << shown;
        }
    }
    // The case found: a mapping of V1 (mapped to the host already) and V3
    // (in no view) is not done by V1.
    EXPECT_EQ(RB::NotDone, OmSmisJob::JudgeEachObject(false, {S::Made, S::Absent}));
    EXPECT_EQ(RB::NotDone, OmSmisJob::JudgeEachObject(true, {S::Absent, S::Made}));
}

}  // namespace
