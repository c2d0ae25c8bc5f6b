// Deletion per technology: pairs gone or taken outside the system, pairs
// whose state cannot be read, the mirror's split check, smart clone, the
// group flag raised for the terminate call only, and a batch the array
// refuses for a vanished pair.
#include "EnginesFixture.h"
#include "host/LuUtils.h"

namespace accesstest {
// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace deletion_test {
namespace {

using nlohmann::json;

const int kSymSplit = 2;
const int kSymTerminate = 12;
const int kRefused = 90013;  // the library's invalid-state code

// A technology as deletion meets it: three sources with one target each,
// seeded in a settled state, and its texts.
struct Deletion {
    int tech;
    const char* kind;
    long long settled;  // the library's state the pairs are seeded in
    // Entry i is the target of kSources[i], so the order here has to follow that array. The second
    // and third names also stand inside goneLine and takenLine, so a changed device number must be
    // changed there as well.
    const char* targets[3];
    unsigned long long flags;  // of the terminate (snap types)
    const char* goneLine;      // the pair 000F0-<second target>
    const char* takenLine;     // the pair 00110-<third target>
    // Read only by the test that walks kSnapTypes. The mirror leaves it null, and handing null to
    // LinesAt would construct a std::string from a null pointer.
    const char* failureLine;
};

const Deletion kDeleteClone = {kClone, "clone", 2, {"00200", "00300", "00310"}, 0,
                               "No clone exists between [000F0-00300], might be externally terminated",
                               "Clone [00310] is paired with a different source device other than [00110]",
                               "Failed to terminate one or more clone sessions - Error code [90013]"};
const Deletion kDeleteSnap = {kSnap, "snap", 3, {"00400", "00410", "00420"}, 0x1000000,
                              "No snap exists between [000F0-00410], might be externally terminated",
                              "VDEV [00420] is paired with a different device other than [00110]",
                              "Failed to terminate one or more snap sessions - Error code [90013]"};
const Deletion kDeleteVPSnap = {kVPSnap, "vpsnap", 3, {"00500", "00510", "00520"}, 0,
                                "No snap exists between [000F0-00510], might be externally terminated",
                                "VDEV [00520] is paired with a different device other than [00110]",
                                "Failed to terminate one or more VP Snap sessions - Error code [90013]"};
const Deletion kDeleteMirror = {kMirror, "mirror", 5, {"00200", "00300", "00310"}, 0,
                                "No mirror exists between [000F0-00300], might be externally terminated",
                                "BCV [00310] is paired with a different source device other than [00110]", nullptr};

// The technologies whose deletion sends one terminate call for the whole list. The mirror stays
// out, because its deletion splits pair by pair and only where a split is needed.
const Deletion* const kSnapTypes[] = {&kDeleteClone, &kDeleteSnap, &kDeleteVPSnap};
const Deletion* const kAll[] = {&kDeleteClone, &kDeleteSnap, &kDeleteVPSnap, &kDeleteMirror};

const char* const kSources[] = {"00100", "000F0", "00110"};

class DeletionTest : public EnginesTest {
protected:
    // Puts the array back to three settled pairs, so a test may call it once per technology or per
    // case. The devices have to be seeded before Init and before SetPairState can name them. The
    // journal and the log are cleared last, so that later counts see only what the deletion itself
    // does.
    void SeedThree(const Deletion& d, Mode mode = Mode::Default) {
        json s = Scenario();
        AddDevice(s, "00110", 1);
        AddDevice(s, "00310", 12);
        AddDevice(s, "00410", 21);
        AddDevice(s, "00420", 21);
        AddDevice(s, "00510", 36);
        AddDevice(s, "00520", 36);
        Seed(s);
        Init(mode);
        m_pApi->m_snapConfig.bVerboseLogging = false;
        // Each source gets the target with the same index. For the clone that gives 00100-00200,
        // 000F0-00300 and 00110-00310, all in library state 2.
        for (int i = 0; i < 3; ++i) SetPairState(kSources[i], d.targets[i], d.settled, d.kind);
        ClearJournal();
        m_pLog->clear();
    }
    // The order of the three pairs matters: the batch, the pair-by-pair calls and the closing log
    // line are all compared in this order.
    _OMSYMAPIDeleteCopyParamsList Three(const Deletion& d) {
        return DeleteList({{kSources[0], d.targets[0]}, {kSources[1], d.targets[1]}, {kSources[2], d.targets[2]}},
                          true);
    }
    std::size_t CallsOf(const std::string& function) { return Calls(function).size(); }
};

// Of three requested pairs only the first still exists as asked. For the clone, 000F0-00300 has
// been ended and 00310 now belongs to 000F0 instead of 00110, so the terminate call may name
// 00100-00200 alone. Each pair that drops out leaves one line at level 1, and the deletion as a
// whole still succeeds.
TEST_F(DeletionTest, PairsGoneOrTakenOutsideAreLeftOutOfTheBatch) {
    for (const Deletion* d : kAll) {
        SCOPED_TRACE(TechName(d->tech));
        SeedThree(*d);
        // Ended from outside, and re-paired to another source from outside.
        Symsim(std::string("terminate ") + kArray + " 000F0 " + d->targets[1]);
        Symsim(std::string("terminate ") + kArray + " 00110 " + d->targets[2]);
        // The third target was freed by the terminate just above and now gets 000F0 as its source.
        // The pair exists for the array, but not with the source the request names.
        Symsim(std::string("set-pair ") + kArray + " 000F0 " + d->targets[2] + " " + std::to_string(d->settled) +
               " --kind " + d->kind);
        ClearJournal();

        auto list = Three(*d);
        ASSERT_EQ(OMSYMAPI_SUCCESS, Delete(d->tech, list)) << AllLines(*m_pLog);
        EXPECT_EQ(1u, LinesAt(1, d->goneLine)) << AllLines(*m_pLog);
        EXPECT_EQ(1u, LinesAt(1, d->takenLine)) << AllLines(*m_pLog);
        // Matching on the target alone would end a session that belongs to someone else, so the
        // new pair must still be in the state it was given.
        EXPECT_EQ(d->settled, StateOf("000F0", d->targets[2], d->kind)) << "the other source's pair is untouched";
        const auto calls = ControlCallsMade();
        if (d->tech == kMirror) {
            EXPECT_TRUE(calls.empty());  // the remaining pair is split already
            EXPECT_EQ(1u, LinesAt(1, "Successfully deleted mirror between [00100-00200]"));
        } else {
            ASSERT_EQ(1u, calls.size());
            EXPECT_EQ(kSymTerminate, calls[0].action);
            EXPECT_EQ(d->flags, calls[0].flags);
            EXPECT_EQ((Pairs{{"00100", d->targets[0]}}), calls[0].pairs);
            EXPECT_EQ(-1, StateOf("00100", d->targets[0]));
        }
    }
}

// With all three pairs ended beforehand the list that remains is empty. Deletion has to answer
// success without a control call, since what the caller wants is already the case.
TEST_F(DeletionTest, EveryPairGoneNeedsNoControlCall) {
    for (const Deletion* d : kAll) {
        SCOPED_TRACE(TechName(d->tech));
        SeedThree(*d);
        for (int i = 0; i < 3; ++i) Symsim(std::string("terminate ") + kArray + " " + kSources[i] + " " + d->targets[i]);
        ClearJournal();
        auto list = Three(*d);
        EXPECT_EQ(OMSYMAPI_SUCCESS, Delete(d->tech, list)) << AllLines(*m_pLog);
        EXPECT_TRUE(ControlCallsMade().empty());
        // Only the VP snap reports its (empty) batch.
        EXPECT_EQ(d->tech == kVPSnap ? 1u : 0u, LinesAt(1, "Successfully deleted VP snap sessions []"));
        // Holds for the VP snap too: it logs its closing line for an empty list, yet never starts
        // a batch.
        EXPECT_EQ(0u, m_pLog->count("Attempting batch delete"));
    }
}

// A failed state query must not block a deletion. The engine logs that it continues and makes its
// control call as if the pair were there.
TEST_F(DeletionTest, APairWhoseStateCannotBeReadIsStillDeleted) {
    for (const Deletion* d : kAll) {
        SCOPED_TRACE(TechName(d->tech));
        SeedThree(*d);
        // A mirror in SYNC, so that its split is needed whatever the state.
        if (d->tech == kMirror) SetPairState("00100", d->targets[0], 2, d->kind);
        // The arguments are the function, the code it returns and the number of calls that fail,
        // so only the first query is refused.
        Fault("SymBcvQuery", kRefused, 1);
        ClearJournal();
        auto list = DeleteList({{"00100", d->targets[0]}}, true);
        EXPECT_EQ(OMSYMAPI_SUCCESS, Delete(d->tech, list)) << AllLines(*m_pLog);
        EXPECT_EQ(1u, m_pLog->count("continue with delete operation"));
        const auto calls = ControlCallsMade();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(d->tech == kMirror ? kSymSplit : kSymTerminate, calls[0].action);
        // Deleting a mirror splits it and leaves the pair on the array in state 5, whereas the
        // other technologies remove the pair, which StateOf reports as -1.
        EXPECT_EQ(d->tech == kMirror ? 5 : -1, StateOf("00100", d->targets[0], d->kind));
    }
}

// Deleting a mirror comes down to a split, and that is sent only from some states. Of the six
// tried, 2 and 8 need it; in 4, 5, 6 and 9 the deletion reports success without touching the
// array.
TEST_F(DeletionTest, AMirrorIsSplitOnlyWhenItsStateAsksForIt) {
    struct Case {
        long long symState;  // the library's number (the engine's minus one)
        bool split;
    };
    const Case cases[] = {{2, true}, {8, true}, {5, false}, {6, false}, {4, false}, {9, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symState);
        SeedThree(kDeleteMirror);
        SetPairState("00100", "00200", c.symState, "mirror");
        ClearJournal();
        // The terminate flag keeps its default of false here, and the split takes place all the
        // same.
        auto list = DeleteList({{"00100", "00200"}});
        ASSERT_EQ(OMSYMAPI_SUCCESS, m_pApi->DeleteCopyBCV(list)) << AllLines(*m_pLog);
        const auto calls = ControlCallsMade();
        ASSERT_EQ(c.split ? 1u : 0u, calls.size());
        if (c.split) {
            EXPECT_EQ(kSymSplit, calls[0].action);
            EXPECT_EQ(0x800u, calls[0].flags);
            EXPECT_EQ(5, StateOf("00100", "00200", "mirror"));
        }
        EXPECT_EQ(c.split ? 1u : 0u, LinesAt(1, "[00100-00200] should be split before deleting"));
        EXPECT_EQ(1u, LinesAt(1, "Successfully deleted mirror between [00100-00200]"));
    }

    // A split the array refuses ends the deletion at that pair.
    SeedThree(kDeleteMirror);
    SetPairState("00100", "00200", 2, "mirror");
    SetPairState("000F0", "00300", 2, "mirror");
    // Only the first control call is refused. Had the loop gone on, the split of 000F0-00300 would
    // have succeeded and moved that pair from 2 to 5, so its unchanged state and its absence from
    // the log show that the loop stopped.
    Fault("SymDevListBcvControl", kRefused, 1);
    auto list = DeleteList({{"00100", "00200"}, {"000F0", "00300"}});
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_pApi->DeleteCopyBCV(list));
    EXPECT_EQ(1u, LinesAt(2, "Failed to split mirror [00100-00200]"));
    EXPECT_EQ(0u, m_pLog->count("000F0-00300"));
    EXPECT_EQ(2, StateOf("000F0", "00300", "mirror"));
}

TEST_F(DeletionTest, ACloneKeptOrCopyingFollowsTheCloneSettings) {
    // Still copying: without smart clone the deletion waits for the copy.
    for (bool smart : {false, true}) {
        SCOPED_TRACE(smart ? "smart clone" : "waits");
        SeedThree(kDeleteClone);
        // Makes the simulated copy need three state queries before it counts as finished, which
        // gives the exact numbers checked below.
        SetKnob("copyPolls", 3);
        SetPairState("00100", "00200", 6, "clone");
        auto activate = SplitList({{"00100", "00200"}});
        ASSERT_EQ(OMSYMAPI_SUCCESS, m_pApi->SplitCopyClone(activate));
        ASSERT_EQ(1, StateOf("00100", "00200", "clone"));  // copy in progress
        // Activation may have slept and queried as well. Sleeps, journal and log are therefore
        // reset after it, so that the counts belong to the deletion alone.
        OMSO::HostSleep::reset();
        ClearJournal();
        m_pLog->clear();
        // Switched only after the activation, so the two rounds differ in nothing but the
        // deletion.
        m_pApi->m_snapConfig.bSmartClone = smart;
        auto list = DeleteList({{"00100", "00200"}}, true);
        ASSERT_EQ(OMSYMAPI_SUCCESS, m_pApi->DeleteCopyClone(list)) << AllLines(*m_pLog);
        EXPECT_EQ(-1, StateOf("00100", "00200", "clone"));
        EXPECT_EQ(smart ? 0u : 3u, CallsOf("SymBcvQuery"));  // three polls of the copy
        // The wait sleeps between polls and not after the last one: three polls give two sleeps.
        EXPECT_EQ(smart ? 0u : 2u, OMSO::HostSleep::calls().size());
        EXPECT_EQ(smart ? 1u : 0u, LinesAt(1,
                                           "Smart Clone config option is detected, continuing to delete, not waiting "
                                           "for background copy to finish"));
    }
}

// The flag is a member of the access object and outlives the call, so deletion must put back the
// value it found on success and on failure alike. The test cannot see the flag while it is raised;
// it sees the effect, one control call by device name and no group calls, and the value
// afterwards.
TEST_F(DeletionTest, TheGroupFlagIsRaisedForTheControlCallOnly) {
    for (const Deletion* d : kAll) {
        for (bool fail : {false, true}) {
            SCOPED_TRACE(std::string(TechName(d->tech)) + (fail ? " / refused" : ""));
            // Group-managing: the flag is clear, and stays clear after the call.
            SeedThree(*d, Mode::Managing);
            ASSERT_FALSE(m_pApi->m_snapConfig.bPickTargetsFromOtherDG);
            // A mirror in its seeded state 5 would need no split and so no control call, and the
            // count of one below could not hold. State 2 forces the call.
            if (d->tech == kMirror) SetPairState("00100", d->targets[0], 2, d->kind);
            // The refused round covers the error path, where an early return could leave the flag
            // raised for later operations.
            if (fail) Fault("SymDevListBcvControl", kRefused, 1);
            ClearJournal();
            auto list = DeleteList({{"00100", d->targets[0]}}, true);
            const int rc = Delete(d->tech, list);
            EXPECT_EQ(fail, rc != OMSYMAPI_SUCCESS) << AllLines(*m_pLog);
            EXPECT_FALSE(m_pApi->m_snapConfig.bPickTargetsFromOtherDG);
            // Controlled by device name: the group was neither created nor filled.
            EXPECT_EQ(0u, CallsOf("SymDgCreate") + CallsOf("SymLdevAdd") + CallsOf("SymBcvDgAssociate") +
                              CallsOf("SymVdevDgAssociate"));
            EXPECT_EQ(1u, CallsOf("SymDevListBcvControl"));
        }
        // Set before: still set after.
        SeedThree(*d, Mode::Default);
        ASSERT_TRUE(m_pApi->m_snapConfig.bPickTargetsFromOtherDG);
        if (d->tech == kMirror) SetPairState("00100", d->targets[0], 2, d->kind);
        auto list = DeleteList({{"00100", d->targets[0]}}, true);
        EXPECT_EQ(OMSYMAPI_SUCCESS, Delete(d->tech, list));
        EXPECT_TRUE(m_pApi->m_snapConfig.bPickTargetsFromOtherDG);
    }
}

// One vanished pair makes the array refuse a whole batch, so on code 3508 the engine goes through
// the list again with one call per pair. Here the pairs all still exist and only the first call is
// made to fail, so the three single calls each end their pair.
TEST_F(DeletionTest, ABatchRefusedForAVanishedPairIsTerminatedPairByPair) {
    for (const Deletion* d : kSnapTypes) {
        SCOPED_TRACE(TechName(d->tech));
        SeedThree(*d);
        Fault("SymDevListBcvControl", 3508, 1);
        auto list = Three(*d);
        ASSERT_EQ(OMSYMAPI_SUCCESS, Delete(d->tech, list)) << AllLines(*m_pLog);
        const auto calls = ControlCallsMade();
        // One refused call with three pairs plus three calls with one pair each. The single call
        // for list entry i is therefore calls[i + 1].
        ASSERT_EQ(4u, calls.size());
        EXPECT_EQ(3u, calls[0].pairs.size());
        EXPECT_EQ(3508, calls[0].result);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ((Pairs{{kSources[i], d->targets[i]}}), calls[i + 1].pairs);
            EXPECT_EQ(kSymTerminate, calls[i + 1].action);
            EXPECT_EQ(d->flags, calls[i + 1].flags);
            EXPECT_EQ(-1, StateOf(kSources[i], d->targets[i]));
        }
        EXPECT_EQ(1u, m_pLog->count("might be externally terminated"));  // the batch line only
        // The batch's closing line: clone and snap report success, VP snap does not.
        EXPECT_EQ(d->tech == kVPSnap ? 0u : 1u, m_pLog->count("Successfully deleted"));
    }
}

// Follows a vanished pair through both passes: the batch is refused, then the single call for that
// pair is refused with the same code. That second refusal counts as deleted, so the result is
// success and the other two pairs are ended.
TEST_F(DeletionTest, APairThatVanishesBeforeTheBatchCountsAsDeleted) {
    // Smart clone does not check the pairs, so the batch still names the pair
    // ended from outside; the array refuses the whole call for it.
    SeedThree(kDeleteClone);
    m_pApi->m_snapConfig.bSmartClone = true;
    Symsim(std::string("terminate ") + kArray + " 000F0 00300");
    ClearJournal();
    auto list = Three(kDeleteClone);
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_pApi->DeleteCopyClone(list)) << AllLines(*m_pLog);
    const auto calls = ControlCallsMade();
    ASSERT_EQ(4u, calls.size());
    EXPECT_EQ(3508, calls[0].result);
    EXPECT_EQ(3508, calls[2].result);
    // calls[1] and calls[3] are the single calls for 00100-00200 and 00110-00310. They go through
    // although the one between them, calls[2], was refused with 3508.
    EXPECT_EQ(0, calls[1].result);
    EXPECT_EQ(0, calls[3].result);
    EXPECT_EQ(-1, StateOf("00100", "00200"));
    EXPECT_EQ(-1, StateOf("00110", "00310"));
    EXPECT_EQ(1u,
              LinesAt(1, "No clone session exists between one or more clone pairs, might be externally terminated"));
    EXPECT_EQ(1u, LinesAt(1, kDeleteClone.goneLine));
    // The closing line names the full list, including the pair that had already gone.
    EXPECT_EQ(1u, LinesAt(1, "Successfully deleted clone sessions [00100-00200 000F0-00300 00110-00310 ]"));
}

// Only the codes for a vanished or re-paired device lead to the pair-by-pair pass. With 90013 the
// first refusal is final, so there is exactly one control call and the pairs keep their state.
TEST_F(DeletionTest, ABatchRefusedForAnotherReasonFails) {
    for (const Deletion* d : kSnapTypes) {
        SCOPED_TRACE(TechName(d->tech));
        SeedThree(*d);
        Fault("SymDevListBcvControl", kRefused, 1);
        auto list = Three(*d);
        // Clone and snap answer 1, VP snap the pair-control result.
        EXPECT_EQ(d->tech == kVPSnap ? OMSYMAPI_SYMAPI_FAILURE : OMSYMAPI_FAILURE, Delete(d->tech, list));
        EXPECT_EQ(1u, ControlCallsMade().size());
        EXPECT_EQ(1u, LinesAt(2, d->failureLine)) << AllLines(*m_pLog);
        EXPECT_EQ(d->settled, StateOf("00100", d->targets[0], d->kind));
    }
    // A pair that fails for another reason in the pair-by-pair pass fails too.
    SeedThree(kDeleteSnap);
    Fault("SymDevListBcvControl", 3509, 1);
    // The fourth argument is the number of calls let through first. The batch thus meets 3509,
    // which starts the pair-by-pair pass, and the first single call then meets 90013, which fails
    // the deletion.
    Fault("SymDevListBcvControl", kRefused, 1, 1);
    auto list = Three(kDeleteSnap);
    EXPECT_EQ(OMSYMAPI_FAILURE, m_pApi->DeleteCopySnap(list));
    EXPECT_EQ(1u, LinesAt(1, "One or more VDEVs were externally paired with a different source device"));
    EXPECT_EQ(1u, LinesAt(2, kDeleteSnap.failureLine));
    EXPECT_EQ(0u, m_pLog->count("Successfully deleted snap sessions"));
}

// A guarded element (the write-ahead record's settle) is ended only in the
// state its creation leaves; any other state, a pair gone or taken, and a
// state that cannot be read leave it alone, and the element says which.
TEST_F(DeletionTest, AGuardedPairIsEndedOnlyInTheStateItsCreationLeaves) {
    // How the pair stands before the deletion: present in the row's state, ended from outside,
    // ended and re-paired to 000F0, or present with its state query failing.
    enum Setting { kState, kGone, kTaken, kUnread };
    // Only state 6 gives the created outcome, the single one that ends the pair. The state in the
    // kGone and kTaken rows is not used for seeding; it appears in the trace text only.
    const struct {
        Setting setting;
        long long state;
        int outcome;
    } rows[] = {{kState, 6, OMSYMAPI_GUARDED_CREATED},    {kState, 3, OMSYMAPI_GUARDED_ACTIVATED},
                {kState, 2, OMSYMAPI_GUARDED_ACTIVATED},  {kState, 14, OMSYMAPI_GUARDED_ACTIVATED},
                {kState, 8, OMSYMAPI_GUARDED_ACTIVATED},  {kGone, 0, OMSYMAPI_GUARDED_NO_SESSION},
                {kTaken, 0, OMSYMAPI_GUARDED_NO_SESSION}, {kUnread, 6, OMSYMAPI_GUARDED_UNREAD}};
    for (const Deletion* d : kSnapTypes) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(TechName(d->tech)) + " setting " + std::to_string(row.setting) + " state " +
                         std::to_string(row.state));
            SeedThree(*d);
            const std::string target = d->targets[0];
            if (row.setting == kState || row.setting == kUnread) SetPairState("00100", target, row.state, d->kind);
            if (row.setting == kGone || row.setting == kTaken)
                Symsim(std::string("terminate ") + kArray + " 00100 " + target);
            // The new pair gets state 6, the very state in which a guarded pair is ended. Nothing
            // but the different source keeps it alive, so a check of the state alone would fail
            // here.
            if (row.setting == kTaken)
                Symsim(std::string("set-pair ") + kArray + " 000F0 " + target + " 6 --kind " + d->kind);
            if (row.setting == kUnread) Fault("SymBcvQuery", 90011, 1);
            ClearJournal();
            auto list = DeleteList({{"00100", target}}, true);
            // This field of the element asks for the guard. The same element carries the answer
            // back: nReserveField1 holds the outcome and nReserveField2 the library's code when
            // the state could not be read.
            list.paramsList[0].bReserveField1 = true;
            // The return value is success whether or not the pair was ended, so a caller has to
            // read the outcome from the element.
            ASSERT_EQ(OMSYMAPI_SUCCESS, Delete(d->tech, list)) << AllLines(*m_pLog);
            EXPECT_EQ(row.outcome, list.paramsList[0].nReserveField1) << AllLines(*m_pLog);
            EXPECT_EQ(row.setting == kUnread ? 90011 : 0, list.paramsList[0].nReserveField2);
            const bool ended = row.outcome == OMSYMAPI_GUARDED_CREATED;
            EXPECT_EQ(ended ? 1u : 0u, ControlCallsMade().size());
            if (row.setting == kState || row.setting == kUnread) {
                EXPECT_EQ(ended ? -1 : row.state, StateOf("00100", target, d->kind));
            }
            if (row.setting == kTaken) {
                EXPECT_EQ(6, StateOf("000F0", target, d->kind)) << "the other source's pair";
            }
        }
    }
}

TEST_F(DeletionTest, AnObjectWithoutSymapiAnswersFour) {
    // A new object rather than the fixture's, because that one has been through Init. Each of the
    // four deletions has to refuse by itself, before it makes use of the library.
    OMSYMAPI fresh;
    _OMSYMAPIDeleteCopyParamsList list = DeleteList({{"00100", "00200"}});
    EXPECT_EQ(OMSYMAPI_NOT_INITIALIZED, fresh.DeleteCopyClone(list));
    EXPECT_EQ(OMSYMAPI_NOT_INITIALIZED, fresh.DeleteCopyBCV(list));
    EXPECT_EQ(OMSYMAPI_NOT_INITIALIZED, fresh.DeleteCopySnap(list));
    EXPECT_EQ(OMSYMAPI_NOT_INITIALIZED, fresh.DeleteCopyVPSnap(list));
}

}  // namespace
}  // namespace deletion_test
}  // namespace accesstest
