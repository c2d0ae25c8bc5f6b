// Restore clean-up of the four technologies and the clean-up of leftover
// restore sessions before a revert, against the simulated SAN: which pairs
// are ended, in how many calls, what is left, and what a failure ends.
#include <functional>

#include "RevertFixture.h"
#include "host/LuUtils.h"

namespace accesstest {
// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace restore_cleanup_test {
namespace {

using nlohmann::json;
using Pairs2 = std::vector<std::pair<std::string, std::string>>;

// A technology as the clean-up tests drive it. States are the array's
// numbers (a mirror's are one below the engine's).
struct Tech {
    const char* name;
    const char* kind;
    // Names are given in the short form that a request carries; the state look-ups need them
    // padded by Canon().
    const char* target1;
    const char* target2;
    long long active;          // state the pairs start from
    int restoreAction;         // engine action that starts a restore
    long long restoring;       // array state while restoring
    long long restored;        // array state once restored
    int closeAction;           // array action of the closing call
    // Needed besides the action: snap and VP snap both close with action 12 and differ only here,
    // 0x9000000 against 0x8000000.
    unsigned long long closeFlags;
    // Not always the state the pair began in. A mirror returns to 5 and both kinds of snap to 3,
    // but a clone that started at 2 ends split at 14.
    long long closed;          // array state after the closing call
    const char* word;          // technology word of the texts
    // Takes the request by value, so a test can pass a temporary, and hides which of the four
    // methods is called, so one loop can drive them all.
    std::function<int(OMSYMAPI&, _OMSYMAPIRestoreCleanupParamsList)> run;
};

// The order matters to one test, which takes the clone as the first row.
const Tech kTechs[] = {
    {"clone", "clone", "0B1", "0B2", 2, OMSYMAPI_BCVACTION_SNAP_RESTORE, 10, 8, 21, 0, 14, "clone",
     [](OMSYMAPI& api, _OMSYMAPIRestoreCleanupParamsList r) { return api.RestoreCleanupClone(r); }},
    {"mirror", "mirror", "0D1", "0D3", 5, OMSYMAPI_BCVACTION_RESTORE, 7, 8, 2, 0x10000, 5, "mirror",
     [](OMSYMAPI& api, _OMSYMAPIRestoreCleanupParamsList r) { return api.RestoreCleanupBCV(r); }},
    {"snap", "snap", "0C1", "0C2", 3, OMSYMAPI_BCVACTION_SNAP_RESTORE, 10, 8, 12, 0x9000000, 3, "snap",
     [](OMSYMAPI& api, _OMSYMAPIRestoreCleanupParamsList r) { return api.RestoreCleanupSnap(r); }},
    {"vpsnap", "vpsnap", "0E1", "0E2", 3, OMSYMAPI_BCVACTION_SNAP_INCREMENTAL_RESTORE, 10, 8, 12, 0x8000000, 3,
     "VP Snap", [](OMSYMAPI& api, _OMSYMAPIRestoreCleanupParamsList r) { return api.RestoreCleanupVPSnap(r); }},
};

class RestoreCleanupTest : public RevertTest {
protected:
    // Pair 1 (0A1) restored, pair 2 (0A2) restoring for `polls` more observations.
    void OneRestoredOneRestoring(const Tech& t, int polls = 3) {
        SetPairState("0A1", t.target1, t.active, t.kind);
        SetPairState("0A2", t.target2, t.active, t.kind);
        // The knob acts on restores started after it is set. With 0 the first pair is restored at
        // once, and raising it afterwards holds only the second pair in the restoring state.
        SetKnob("restorePolls", 0);
        StartRestore({{"0A1", t.target1}}, t.restoreAction);
        SetKnob("restorePolls", polls);
        StartRestore({{"0A2", t.target2}}, t.restoreAction);
        // Both states are confirmed before the clean-up runs, so that a wrong starting point is
        // not taken for a fault of the clean-up.
        ASSERT_EQ(t.restored, PairState("000A1", Canon(t.target1)));
        ASSERT_EQ(t.restoring, PairState("000A2", Canon(t.target2)));
        // Starting the two restores left calls in the journal. They are dropped, along with the
        // log and the recorded sleeps, so that the tests count only what the clean-up does.
        ClearJournal();
        m_pLog->clear();
        OMSO::HostSleep::reset();
    }
    // Pads a short name with zeros to the five digits of the array: "0B1" has three characters, so
    // two zeros give "000B1". The name must not be longer than five, because the unsigned
    // subtraction would wrap round.
    static std::string Canon(const std::string& name) { return std::string(5 - name.size(), '0') + name; }
};

TEST_F(RestoreCleanupTest, RestoredPairsEndInOneCallAndRestoringOnesAreLeftOrWaitedFor) {
    for (const Tech& t : kTechs) {
        // Both modes use the same two pairs, so the waiting flag alone decides whether 0A2 is left
        // or ended.
        for (const bool bWait : {false, true}) {
            SCOPED_TRACE(std::string(t.name) + (bWait ? " waiting" : " not waiting"));
            OneRestoredOneRestoring(t);
            const Pairs2 pairs = {{"0A1", t.target1}, {"0A2", t.target2}};
            // A pair still copying is not an error: the call succeeds without waiting too,
            // although it leaves that pair alone.
            ASSERT_EQ(OMSYMAPI_SUCCESS, t.run(m_api, CleanupRequest(pairs, {false, bWait}))) << AllLines(*m_pLog);

            const auto calls = ControlCalls();
            // One call in both modes. When waiting, the restored pair is held back until the other
            // has finished, and the two are then closed together.
            ASSERT_EQ(1u, calls.size()) << AllLines(*m_pLog);
            EXPECT_EQ(t.closeAction, calls[0]["args"]["action"]);
            EXPECT_EQ(t.closeFlags, calls[0]["args"]["flags"].get<unsigned long long>());
            EXPECT_EQ(t.closed, PairState("000A1", Canon(t.target1)));
            // The texts keep the short names of the request, while the journal and the state
            // look-ups use the padded ones.
            const std::string sRestoring = std::string("[0A2->") + t.target2 + "]";
            if (bWait) {
                EXPECT_EQ((std::vector<std::string>{"000A1", "000A2"}), Names(calls[0], "sources"));
                EXPECT_EQ(t.closed, PairState("000A2", Canon(t.target2)));
                EXPECT_TRUE(m_pLog->contains("Waiting for restore copy to complete for " + sRestoring));
                EXPECT_FALSE(Pauses().empty()) << "the wait polls through the host sleep";
                const std::string sPairs = std::string("[0A1->") + t.target1 + " 0A2->" + t.target2 + " ]";
                EXPECT_TRUE(m_pLog->contains(std::string("Successfully terminated ") + t.word +
                                             " restore sessions " + sPairs))
                    << AllLines(*m_pLog);
            } else {
                EXPECT_EQ((std::vector<std::string>{"000A1"}), Names(calls[0], "sources"));
                EXPECT_EQ(t.restoring, PairState("000A2", Canon(t.target2)));
                EXPECT_TRUE(m_pLog->contains("Restore copy in progress for " + sRestoring +
                                             ", cannot terminate restore session"));
                EXPECT_TRUE(Pauses().empty());
            }
            // The next row starts from fresh pairs.
            SetPairState("0A1", t.target1, t.active, t.kind);
            SetPairState("0A2", t.target2, t.active, t.kind);
        }
    }
}

TEST_F(RestoreCleanupTest, NothingToEndEndsNothing) {
    for (const Tech& t : kTechs) {
        SCOPED_TRACE(t.name);
        SetPairState("0A1", t.target1, t.active, t.kind);
        SetPairState("0A2", t.target2, t.active, t.kind);
        ClearJournal();
        m_pLog->clear();
        const std::string word = t.word;

        // An empty request is a success with nothing to do. Its pair list prints as [], whereas in
        // a filled list each pair is followed by a blank, also the last.
        ASSERT_EQ(OMSYMAPI_SUCCESS, t.run(m_api, CleanupRequest({})));
        EXPECT_TRUE(m_pLog->contains("Checking " + word + " restore sessions []")) << AllLines(*m_pLog);
        EXPECT_EQ(1u, m_pLog->count("No " + word + " restore sessions to terminate"));

        // Both flags are set, yet pairs in their active state are neither ended nor waited for.
        ASSERT_EQ(OMSYMAPI_SUCCESS, t.run(m_api, CleanupRequest({{"0A1", t.target1}, {"0A2", t.target2}}, {true, true})));
        EXPECT_TRUE(m_pLog->contains("Checking " + word + " restore sessions [0A1->" + t.target1 + " 0A2->" +
                                     t.target2 + " ]"));
        // The log was not cleared between the two requests, so the count is the sum of both.
        EXPECT_EQ(2u, m_pLog->count("No " + word + " restore sessions to terminate"));
        EXPECT_TRUE(ControlCalls().empty());
    }
}

TEST_F(RestoreCleanupTest, AFailedQueryOrWaitEndsNothing) {
    const Tech& clone = kTechs[0];
    struct Case {
        const char* name;
        // Run after the pairs are prepared, so that an injected fault strikes the clean-up and not
        // the set-up's own calls.
        std::function<void()> arrange;
        int result;
        const char* line;
    };
    // The last argument of Fault() is how many calls pass before the failure. With 1, the query of
    // 0A1 passes and that of 0A2 fails. With 2, both pass and the third, made by the wait, fails.
    // The hook in the last row moves the pair to 14 during a pause, between two polls.
    const Case cases[] = {
        {"the second query fails", [this] { Fault("SymBcvQuery", 4711, 1, 1); }, 2,
         "Failed to query clone status of source [0A2] and target [0B2]"},
        {"the wait's query fails", [this] { Fault("SymBcvQuery", 4711, 1, 2); }, 2,
         "Failed to poll for the status of the clone device [0B2]"},
        {"the waited-for pair settles split",
         [this] { OMSO::HostSleep::setHook([this](unsigned int) { SetPairState("0A2", "0B2", 14); }); },
         1, "Clone device [0B2] not in the right state after revert, found state [14]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneRestoredOneRestoring(clone);
        c.arrange();
        const int rc = m_api.RestoreCleanupClone(CleanupRequest({{"0A1", "0B1"}, {"0A2", "0B2"}}, {false, true}));
        // Removed before the checks, or it would go on forcing 0A2 to state 14 at later sleeps, in
        // other tests as well.
        OMSO::HostSleep::setHook(nullptr);
        // A query that fails gives 2, while a pair that settles in the wrong state gives 1.
        EXPECT_EQ(c.result, rc);
        EXPECT_TRUE(m_pLog->contains(c.line)) << AllLines(*m_pLog);
        EXPECT_TRUE(ControlCalls().empty());
        // This pair was ready from the start and is still at 8, so the closing call is made only
        // after all the queries and waits have succeeded.
        EXPECT_EQ(8, PairState("000A1", "000B1")) << "the restored pair is not ended either";
        SetPairState("0A1", "0B1", 2);
        SetPairState("0A2", "0B2", 2);
    }
}

// ---------------------------------------------------------------------------
// Leftover restore sessions of a revert's sources
// ---------------------------------------------------------------------------

TEST_F(RestoreCleanupTest, EverySpouseInARestoreGoesToItsTechnologyMirrorSnapCloneVPSnap) {
    // 0A1: a clone and a snap restored at once. 0A2: a mirror still restoring
    // and a VP snap restored. Neither is the revert's own target.
    SetPairState("0A1", "0B1", 2, "clone");
    SetPairState("0A1", "0C1", 3, "snap");
    SetPairState("0A2", "0D3", 5, "mirror");
    SetPairState("0A2", "0E1", 3, "vpsnap");
    // The clone, the snap and the VP snap are to be restored at once, so they start with the knob
    // at 0. It is raised only for the mirror, which therefore starts last.
    SetKnob("restorePolls", 0);
    StartRestore({{"0A1", "0B1"}}, OMSYMAPI_BCVACTION_SNAP_RESTORE);
    StartRestore({{"0A1", "0C1"}}, OMSYMAPI_BCVACTION_SNAP_RESTORE);
    StartRestore({{"0A2", "0E1"}}, OMSYMAPI_BCVACTION_SNAP_INCREMENTAL_RESTORE);
    SetKnob("restorePolls", 5);
    StartRestore({{"0A2", "0D3"}}, OMSYMAPI_BCVACTION_RESTORE);
    ClearJournal();
    m_pLog->clear();

    // The targets named here, 0B3 and 0C2, are in none of the sessions. The sessions are looked up
    // from the sources alone.
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.RestoreCleanupAll(RevertRequest({{"0A1", "0B3"}, {"0A2", "0C2"}}, false)));

    std::vector<std::string> found;
    for (const auto& r : m_pLog->records()) {
        // Every line of this tag is kept, so the comparison fixes the order of the technologies
        // and also rules out further lines. Sources appear as requested and targets padded, as in
        // 0A1->000C1.
        if (r.tag == "OMSYMAPI::RestoreCleanupAll") found.push_back(r.text);
    }
    EXPECT_EQ((std::vector<std::string>{"Found TF BCV restore sessions [0A2->000D3 ]",
                                        "Found TF Snap restore sessions [0A1->000C1 ]",
                                        "Found TF Clone restore sessions [0A1->000B1 ]",
                                        "Found TF VP Snap restore sessions [0A2->000E1 ]"}),
              found)
        << AllLines(*m_pLog);
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::RestoreCleanupBCV",
                                 "Restore copy in progress for [0A2->000D3], cannot terminate restore session"));

    // Snap terminate, then clone split, then VP snap terminate; the mirror is left.
    const auto calls = ControlCalls();
    // Four sessions but three calls, because the mirror is still copying and this clean-up does
    // not wait for it.
    ASSERT_EQ(3u, calls.size()) << AllLines(*m_pLog);
    EXPECT_EQ(12, calls[0]["args"]["action"]);
    EXPECT_EQ(0x9000000u, calls[0]["args"]["flags"].get<unsigned>());
    EXPECT_EQ(21, calls[1]["args"]["action"]);
    EXPECT_EQ(12, calls[2]["args"]["action"]);
    // The flags tell this call from the snap's, which has the same action number.
    EXPECT_EQ(0x8000000u, calls[2]["args"]["flags"].get<unsigned>());
    EXPECT_EQ(3, PairState("000A1", "000C1"));
    EXPECT_EQ(14, PairState("000A1", "000B1"));
    EXPECT_EQ(3, PairState("000A2", "000E1"));
    // Still restoring, although the clean-up as a whole reported success. Success therefore does
    // not mean that every session is gone.
    EXPECT_EQ(7, PairState("000A2", "000D3"));
}

TEST_F(RestoreCleanupTest, AnUnreadableSourceIsSkippedAndASourceWithoutRestoresCallsNoEngine) {
    // Put straight into the restored state, without running a restore.
    SetPairState("0A1", "0B1", 8, "clone");
    SetPairState("0A2", "0B2", 2, "clone");
    // A single failure, which strikes the first source read, 0A1; 0A2 is then read normally and
    // has nothing to end.
    Fault("SymDevShow", 4711, 1);
    ClearJournal();

    EXPECT_EQ(OMSYMAPI_SUCCESS, m_api.RestoreCleanupAll(RevertRequest({{"0A1", "0B1"}, {"0A2", "0B2"}}, false)));
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::RestoreCleanupAll", "Failed to get device properties for device [0A1]"))
        << AllLines(*m_pLog);
    EXPECT_FALSE(m_pLog->contains("Found TF"));
    // No pair was collected, so no technology's clean-up was started, not even to query a state.
    EXPECT_TRUE(CallsOf({"SymBcvQuery"}).empty());
    EXPECT_TRUE(ControlCalls().empty());
    // The session of the source that could not be read stays in place, with only the log line to
    // tell of it.
    EXPECT_EQ(8, PairState("000A1", "000B1"));

    // Read this time: the restored clone is ended.
    EXPECT_EQ(OMSYMAPI_SUCCESS, m_api.RestoreCleanupAll(RevertRequest({{"0A1", "0B1"}}, false)));
    // The fault was used up by the first run. The session is also the revert's own target this
    // time, and it is ended all the same.
    EXPECT_EQ(14, PairState("000A1", "000B1"));
}

TEST_F(RestoreCleanupTest, AFailingEngineDoesNotKeepTheNextFromRunning) {
    SetPairState("0A1", "0C1", 8, "snap");
    SetPairState("0A1", "0B1", 8, "clone");
    // The fault strikes one closing call. Snap comes before clone in the order of technologies, so
    // the snap's call fails and the clone's goes through.
    Fault("SymDevListBcvControl", 4711, 1);
    ClearJournal();

    // The failure is logged but not returned, so a caller cannot learn from the result that the
    // snap session is still there.
    EXPECT_EQ(OMSYMAPI_SUCCESS, m_api.RestoreCleanupAll(RevertRequest({{"0A1", "0B1"}}, false)));
    EXPECT_TRUE(m_pLog->contains("Failed to terminate snap restore sessions"));
    EXPECT_EQ(8, PairState("000A1", "000C1"));
    EXPECT_EQ(14, PairState("000A1", "000B1"));
}

}  // namespace
}  // namespace restore_cleanup_test
}  // namespace accesstest
