// Revert of the four technologies against the simulated SAN: the restore and
// closing calls the array receives, the end states, smart revert and its pair
// file, pairs restored already, and the pre-checks.
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "RevertFixture.h"
#include "host/LuUtils.h"
#include "host/OMPlatformInfo.h"

namespace accesstest {
// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace revert_test {
namespace {

using nlohmann::json;

// A technology as the revert tests drive it. States and actions are the
// array's numbers (a mirror's states are one below the engine's).
struct Tech {
    // The rows below fill this struct by position, so a field added or moved here shifts the
    // meaning of every number after it.
    const char* name;
    const char* kind;
    const char* target1;
    const char* target2;
    long long active;  // state the pairs start from
    bool bDiffMode;
    // Expected in the first pair-control call of a plain revert. The flags are compared as a whole
    // value, so an additional bit fails the test too.
    int restoreAction;
    unsigned long long restoreFlags;
    // The state a pair shows while its restore still runs, which is also where smart revert leaves
    // it.
    long long restoring;
    // The state after the restore and before the closing call. A pair stays here when closing
    // fails.
    long long restored;
    // Closing is a split for clone and mirror, and a terminate for the two snap kinds.
    int closeAction;
    unsigned long long closeFlags;
    // Equal to the active state for mirror, snap and VP snap, so there the end state alone does
    // not prove a restore took place; the journal checks do. Only the clone moves on, from 2 to
    // 14.
    long long closed;
    bool smart;  // honours smart revert
    // Takes the request by value, so each run works on its own copy. Returns the engine's result
    // code unchanged.
    std::function<int(OMSYMAPI&, _OMSYMAPIRestoreCopyParamsList)> run;
};

// Read by position: start in state 2, differential, restore with action 14 and flags 0x1, pass
// through state 10 to 8, close with action 21 and flags 0, end in state 14. The 14 occurs once as
// an action and once as a state.
const Tech kCloneTech = {"clone", "clone", "0B1", "0B2", 2, true, 14, 0x1, 10, 8, 21, 0, 14, true,
                         [](OMSYMAPI& api, _OMSYMAPIRestoreCopyParamsList r) { return api.RestoreCopyClone(r); }};
const Tech kMirrorTech = {"mirror", "mirror", "0D1", "0D3", 5, true, 5, 0x10001, 7, 8, 2, 0x10000, 5, true,
                          [](OMSYMAPI& api, _OMSYMAPIRestoreCopyParamsList r) { return api.RestoreCopyBCV(r); }};
const Tech kSnapTech = {"snap", "snap", "0C1", "0C2", 3, false, 13, 0x1000001, 10, 8, 12, 0x9000000, 3, true,
                        [](OMSYMAPI& api, _OMSYMAPIRestoreCopyParamsList r) { return api.RestoreCopySnap(r); }};
const Tech kVPSnapTech = {"vpsnap", "vpsnap", "0E1", "0E2", 3, false, 14, 0x1, 10, 8, 12, 0x8000000, 3, false,
                          [](OMSYMAPI& api, _OMSYMAPIRestoreCopyParamsList r) { return api.RestoreCopyVPSnap(r); }};

const Tech* const kTechs[] = {&kCloneTech, &kMirrorTech, &kSnapTech, &kVPSnapTech};

// Pads to the five characters the array uses: "0B1" gets two zeros and becomes "000B1". The name
// must have at most five characters, since the subtraction is unsigned.
std::string Canon(const std::string& name) { return std::string(5 - name.size(), '0') + name; }

class RevertEngineTest : public RevertTest {
protected:
    // Sets both pairs first and clears the journal, log and sleep record afterwards, so the counts
    // a test takes later cover only its own run. Tests that loop over technologies rely on this
    // between rounds.
    void Put(const Tech& t, long long state1, long long state2) {
        SetPairState("0A1", t.target1, state1, t.kind);
        SetPairState("0A2", t.target2, state2, t.kind);
        ClearJournal();
        m_pLog->clear();
        OMSO::HostSleep::reset();
    }
    // The pair order is fixed, and tests depend on it: a fault that lets one query through hits
    // the pair of 0A2.
    int Run(const Tech& t) { return t.run(m_api, RevertRequest({{"0A1", t.target1}, {"0A2", t.target2}}, t.bDiffMode)); }
    long long State1(const Tech& t) { return PairState("000A1", Canon(t.target1)); }
    long long State2(const Tech& t) { return PairState("000A2", Canon(t.target2)); }

    // The path named by "Pairs are saved to file [...]", "" when none.
    std::string SavedFile() {
        const std::string prefix = "Pairs are saved to file [";
        for (const auto& r : m_pLog->records()) {
            // A text shorter than the prefix compares unequal, so back() is not reached on an
            // empty one. The prefix has 25 characters; for "Pairs are saved to file [/a]", 28
            // long, the length taken is 28 - 25 - 1 = 2, which gives "/a". The first match wins,
            // so an old log must be cleared beforehand.
            if (r.text.compare(0, prefix.size(), prefix) == 0 && r.text.back() == ']') {
                return r.text.substr(prefix.size(), r.text.size() - prefix.size() - 1);
            }
        }
        return "";
    }
};

TEST_F(RevertEngineTest, RevertsEveryPairInOneRestoreCallAndOneClosingCall) {
    // Keeps the restore unfinished for some polls, so the engine has to wait between the restore
    // and the closing call. Otherwise the check for pauses would have nothing to see.
    SetKnob("restorePolls", 2);
    for (const Tech* pt : kTechs) {
        const Tech& t = *pt;
        SCOPED_TRACE(t.name);
        Put(t, t.active, t.active);
        ASSERT_EQ(OMSYMAPI_SUCCESS, Run(t)) << AllLines(*m_pLog);

        const auto calls = ControlCalls();
        ASSERT_EQ(2u, calls.size()) << AllLines(*m_pLog);
        EXPECT_EQ(t.restoreAction, calls[0]["args"]["action"]);
        EXPECT_EQ(t.restoreFlags, calls[0]["args"]["flags"].get<unsigned long long>());
        EXPECT_EQ(t.closeAction, calls[1]["args"]["action"]);
        EXPECT_EQ(t.closeFlags, calls[1]["args"]["flags"].get<unsigned long long>());
        for (const auto& call : calls) {
            // Both pairs travel in one call, in request order and with padded names, although the
            // request gave the short ones.
            EXPECT_EQ((std::vector<std::string>{"000A1", "000A2"}), Names(call, "sources"));
            EXPECT_EQ(0, call["rc"]);
        }
        EXPECT_FALSE(Pauses().empty()) << "the restore progresses over polls through the host sleep";
        EXPECT_EQ(t.closed, State1(t));
        EXPECT_EQ(t.closed, State2(t));
    }
}

TEST_F(RevertEngineTest, SmartRevertReturnsRightAfterTheRestoreAndSavesThePairs) {
    m_api.m_snapConfig.bSmartRevert = true;
    // The polls still outstanding keep the pairs in their restoring state, which shows that the
    // engine returned without waiting.
    SetKnob("restorePolls", 3);
    for (const Tech* pt : kTechs) {
        const Tech& t = *pt;
        SCOPED_TRACE(t.name);
        Put(t, t.active, t.active);
        ASSERT_EQ(OMSYMAPI_SUCCESS, Run(t)) << AllLines(*m_pLog);
        // VP snap ignores the option: it waits and closes as usual and saves no file, so the
        // checks after this branch do not apply to it.
        if (!t.smart) {
            EXPECT_EQ(2u, ControlCalls().size()) << "this engine always waits and closes";
            EXPECT_EQ(t.closed, State2(t));
            EXPECT_EQ("", SavedFile());
            continue;
        }
        ASSERT_EQ(1u, ControlCalls().size());
        EXPECT_EQ(t.restoring, State1(t));
        EXPECT_EQ(t.restoring, State2(t));
        EXPECT_TRUE(Pauses().empty());

        const std::string path = SavedFile();
        ASSERT_NE("", path) << AllLines(*m_pLog);
        EXPECT_EQ(m_sDir + "/", path.substr(0, m_sDir.size() + 1)) << "in the host log directory";
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        // One line per pair, source then target, with the names as the request spelled them and
        // not padded: "0A1 0B1" and "0A2 0B2" for clones.
        EXPECT_EQ(std::string("0A1 ") + t.target1 + "\n0A2 " + t.target2 + "\n", text.str());
        struct stat st {};
        ASSERT_EQ(0, ::stat(path.c_str(), &st));
        // The mask drops the file type bits from st_mode and leaves the permissions, which must be
        // read and write for the owner only.
        EXPECT_EQ(0600u, st.st_mode & 0777u);
    }

    // Without a log directory the revert still succeeds.
    OMPlatformInfo::removeValue("EventManager", "dEVLOGDIR");
    // Runs after the loop because the log directory is gone from here on, and the loop needs it.
    // Failing to save the pairs is only logged and does not change the result.
    Put(kSnapTech, 3, 3);
    EXPECT_EQ(OMSYMAPI_SUCCESS, Run(kSnapTech));
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::RestoreCopySnap", "Failed to save pairs to file")) << AllLines(*m_pLog);
    EXPECT_EQ(1u, ControlCalls().size());
}

TEST_F(RevertEngineTest, PairsRestoredAlreadyAreWaitedForAndClosed) {
    // The mirror is left out because its path differs: from state 8 it is split before the
    // restore, as the mirror state test below shows, so its first call is not a refused restore.
    for (const Tech* pt : {&kCloneTech, &kSnapTech, &kVPSnapTech}) {
        const Tech& t = *pt;
        SCOPED_TRACE(t.name);
        Put(t, t.restored, t.restored);
        ASSERT_EQ(OMSYMAPI_SUCCESS, Run(t)) << AllLines(*m_pLog);
        const auto calls = ControlCalls();
        ASSERT_EQ(2u, calls.size());
        // The array refuses the restore with 194, and the engine takes that as already done: it
        // goes on to the closing call and reports success. Another code, such as 4711 in the
        // failed restore test, ends the revert.
        EXPECT_EQ(194, calls[0]["rc"]);
        EXPECT_TRUE(m_pLog->contains("Source devices are already reverted"));
        EXPECT_EQ(t.closeAction, calls[1]["args"]["action"]);
        EXPECT_EQ(t.closed, State1(t));
        EXPECT_EQ(t.closed, State2(t));
    }
}

TEST_F(RevertEngineTest, APairThatSettlesElsewhereFailsAndNothingIsClosed) {
    struct Case {
        const Tech* tech;
        long long elsewhere;
        const char* line;
    };
    // Each state here is the technology's own closed state. Even that counts as a failure when the
    // pair reaches it during the wait, before the engine has closed it.
    const Case cases[] = {
        {&kCloneTech, 14, "Clone device [0B2] not in the right state after revert, revert failed"},
        {&kMirrorTech, 5, "Snapshot device [0D3] not in the right state after revert, revert failed"},
        {&kSnapTech, 3, "Snapshot device [0C2] not in the right state [3] after revert, revert failed"},
        {&kVPSnapTech, 3, "VP Snap device [0E2] not in the right state after revert, revert failed"},
    };
    SetKnob("restorePolls", 3);
    for (const Case& c : cases) {
        const Tech& t = *c.tech;
        SCOPED_TRACE(t.name);
        Put(t, t.active, t.active);
        // The hook runs when the engine sleeps between polls, so the second pair changes after the
        // restore call and before its state is read again. It needs restorePolls above zero, or
        // there may be no sleep. It captures t and c by reference and is removed before the round
        // ends.
        OMSO::HostSleep::setHook([&](unsigned int) { SetPairState("0A2", t.target2, c.elsewhere); });
        EXPECT_EQ(OMSYMAPI_FAILURE, Run(t));
        OMSO::HostSleep::setHook(nullptr);
        EXPECT_TRUE(m_pLog->contains(c.line)) << AllLines(*m_pLog);
        EXPECT_EQ(1u, ControlCalls().size()) << "the restore only";
    }
}

TEST_F(RevertEngineTest, ASnapNotYetActivatedOrAFailedPollRestoresNothing) {
    struct Case {
        const char* name;
        long long state2;
        int fault;  // on the second pair's poll
        int result;
        const char* line;
    };
    // A state that does not allow a revert gives 1, while a query that itself fails gives 2.
    const Case cases[] = {
        {"created", 6, 0, 1, "Snapshot device [0C2] not in the right state [6] for revert to work"},
        {"recreated", 12, 0, 1, "Snapshot device [0C2] not in the right state [12] for revert to work"},
        {"poll fails", 3, 4711, 2, "Failed to poll for the status of the snapshot device [0C2]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(kSnapTech, 7, c.state2);
        // The last two arguments are how many calls fail and how many pass first. Here the first
        // pair's query succeeds and the second one's fails.
        if (c.fault != 0) Fault("SymBcvQuery", c.fault, 1, 1);
        EXPECT_EQ(c.result, Run(kSnapTech));
        EXPECT_TRUE(m_pLog->contains(c.line)) << AllLines(*m_pLog);
        // The first pair has passed its check by the time the second is turned down, yet no
        // control call follows: all pairs are checked before any is restored.
        EXPECT_TRUE(m_pLog->contains("Snapshot device [0C1] is in the right state [7] for revert to work"));
        EXPECT_TRUE(ControlCalls().empty());
    }
}

TEST_F(RevertEngineTest, AFailedPreCheckPollOfACloneOrMirrorRestoresNothing) {
    struct Case {
        const Tech* tech;
        const char* line;
    };
    const Case cases[] = {
        {&kCloneTech, "Failed to poll for the status of clone device [0B2]"},
        {&kMirrorTech, "Failed to poll for the status of the snapshot device [0D3]"},
    };
    for (const Case& c : cases) {
        const Tech& t = *c.tech;
        SCOPED_TRACE(t.name);
        Put(t, t.active, t.active);
        Fault("SymBcvQuery", 4711, 1, 1);  // the second pair's poll
        EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, Run(t));
        bool bFailureLine = false;
        for (const auto& r : m_pLog->records()) {
            // Compares the whole text and the level, so the same words logged at another level do
            // not satisfy the check.
            bFailureLine |= r.level == 2 && r.text == c.line;
        }
        EXPECT_TRUE(bFailureLine) << AllLines(*m_pLog);
        EXPECT_TRUE(ControlCalls().empty());
        EXPECT_EQ(t.active, State2(t));
    }
}

TEST_F(RevertEngineTest, AFailedClosingSplitFailsButAFailedTerminateStillReportsTheRestoredData) {
    struct Case {
        const Tech* tech;
        int result;
        const char* line;
    };
    // A failed split becomes the result of the revert. A failed terminate is only logged, because
    // the source already holds the restored data.
    const Case cases[] = {
        {&kCloneTech, OMSYMAPI_SYMAPI_FAILURE, "Failed to split clones"},
        {&kMirrorTech, OMSYMAPI_SYMAPI_FAILURE, "Failed to split BCVs"},
        {&kSnapTech, OMSYMAPI_SUCCESS, "Failed to terminate snap restore sessions"},
        {&kVPSnapTech, OMSYMAPI_SUCCESS, "Failed to terminate VP snap restore sessions"},
    };
    for (const Case& c : cases) {
        const Tech& t = *c.tech;
        SCOPED_TRACE(t.name);
        Put(t, t.active, t.active);
        // The closing call and the one more made after its failure.
        Fault("SymDevListBcvControl", 4711, 2, 1);
        EXPECT_EQ(c.result, Run(t));
        EXPECT_EQ(t.restored, State1(t)) << "restored, not split or terminated";
        bool bFailureLine = false;
        for (const auto& r : m_pLog->records()) {
            bFailureLine |= r.level == 2 && r.text == c.line;
        }
        EXPECT_TRUE(bFailureLine) << AllLines(*m_pLog);
    }
}

TEST_F(RevertEngineTest, AFailedRestoreIsReportedWithItsResult) {
    for (const Tech* pt : kTechs) {
        const Tech& t = *pt;
        SCOPED_TRACE(t.name);
        Put(t, t.active, t.active);
        // Hits the restore itself. One control call in the journal means that it is neither
        // repeated nor followed by a closing call, and the pair keeps its starting state.
        Fault("SymDevListBcvControl", 4711, 1);
        EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, Run(t));
        EXPECT_FALSE(m_pLog->contains("already reverted"));
        EXPECT_EQ(1u, ControlCalls().size());
        EXPECT_EQ(t.active, State1(t));
    }
}

TEST_F(RevertEngineTest, ACloneNeverActivatedIsActivatedAloneFirst) {
    struct Case {
        const char* name;
        long long state2;
        bool activationFails;
    };
    const Case cases[] = {{"precopy", 13, false}, {"created", 6, false}, {"activation fails", 13, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first pair is active in state 2 and needs no activation, so a correct run activates
        // only the pair of 0A2.
        Put(kCloneTech, 2, c.state2);
        // The activation is the first control call, so this fault hits it and not the restore.
        if (c.activationFails) Fault("SymDevListBcvControl", 4711, 1);
        const int rc = Run(kCloneTech);
        const auto calls = ControlCalls();
        ASSERT_FALSE(calls.empty()) << AllLines(*m_pLog);
        EXPECT_EQ(11, calls[0]["args"]["action"]);
        EXPECT_EQ((std::vector<std::string>{"000A2"}), Names(calls[0], "sources"));
        EXPECT_TRUE(m_pLog->contains("[0A2] and [0B2] should be activated before revert, current state is [" +
                                     std::to_string(c.state2) + "]"));
        if (c.activationFails) {
            EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, rc);
            EXPECT_TRUE(m_pLog->contains("Failed to activate clone between source [0A2] and target [0B2]"));
            EXPECT_EQ(1u, calls.size()) << "nothing restored";
        } else {
            EXPECT_EQ(OMSYMAPI_SUCCESS, rc) << AllLines(*m_pLog);
            // Activate with action 11 for 000A2 alone, restore with 14 for both pairs, then the
            // closing split.
            ASSERT_EQ(3u, calls.size());
            EXPECT_EQ(14, calls[1]["args"]["action"]);
            EXPECT_EQ((std::vector<std::string>{"000A1", "000A2"}), Names(calls[1], "sources"));
            EXPECT_EQ(14, State2(kCloneTech));
        }
    }
}

TEST_F(RevertEngineTest, WithSmartCloneACopyingCloneIsQueriedOnceNotWaitedFor) {
    m_api.m_snapConfig.bSmartClone = true;
    SetKnob("copyPolls", 5);
    Put(kCloneTech, 6, 6);
    // The helper sends whatever action it is given; here it activates, which takes the pairs from
    // state 6 to copying. copyPolls keeps them there for the revert to find.
    StartRestore({{"0A1", "0B1"}, {"0A2", "0B2"}}, OMSYMAPI_BCVACTION_SNAP_ACTIVATE);
    ClearJournal();
    ASSERT_EQ(1LL, State1(kCloneTech)) << "copying";

    ASSERT_EQ(OMSYMAPI_SUCCESS, Run(kCloneTech)) << AllLines(*m_pLog);
    EXPECT_EQ(2u, m_pLog->count("Smart Clone config options is detected"));
    // Both functions are read in one list to keep their relative order. An engine that waited for
    // the copy would put further queries ahead of the restore.
    const auto calls = CallsOf({"SymBcvQuery", "SymDevListBcvControl"});
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ("SymBcvQuery", calls[0]["fn"]);
    EXPECT_EQ("SymBcvQuery", calls[1]["fn"]);
    EXPECT_EQ("SymDevListBcvControl", calls[2]["fn"]) << "one query per pair, then the restore";
    EXPECT_EQ(14, calls[2]["args"]["action"]);
    EXPECT_EQ(14, State1(kCloneTech));
}

TEST_F(RevertEngineTest, AMirrorIsSplitFirstOnlyWhenItsStateAsksForIt) {
    struct Case {
        long long state;  // the array's
        bool split;
        int result;  // the array refuses a restore from 4 and 9
    };
    // States 2 and 8 are split first, 5 and 6 are restored directly. From 4 and 9 the restore is
    // sent as well, and the array's refusal becomes result 2.
    const Case cases[] = {{2, true, 0}, {8, true, 0}, {5, false, 0}, {6, false, 0}, {4, false, 2}, {9, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        SetPairState("0A2", "0D3", c.state, "mirror");
        ClearJournal();
        m_pLog->clear();
        EXPECT_EQ(c.result, m_api.RestoreCopyBCV(RevertRequest({{"0A2", "0D3"}}, false))) << AllLines(*m_pLog);
        const auto calls = ControlCalls();
        ASSERT_FALSE(calls.empty());
        // The request is not differential, so the restore is action 4 and not the 5 of the mirror
        // row above. From state 2 the calls are 2 and then 4; from state 5 the first is already 4.
        EXPECT_EQ(c.split ? 2 : 4, calls[0]["args"]["action"]);
        EXPECT_EQ(c.split, m_pLog->contains("[0A2] and [0D3] should be split before revert"));
        if (c.split) {
            ASSERT_GE(calls.size(), 2u);
            EXPECT_EQ(4, calls[1]["args"]["action"]);
        }
    }
}

TEST_F(RevertEngineTest, TheRemoteFlagIsDecidedByTheFirstSource) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> pairs;
        bool unreadable;
        unsigned long long flags;
    };
    // The flag in question is 0x200: 0x10001 + 0x200 = 0x10201. An R1 in second place does not set
    // it, and if the first source's properties cannot be read the restore goes out without it and
    // still succeeds.
    const Case cases[] = {
        {"R1 first", {{kR1Source, "0D1"}, {"0A2", "0D3"}}, false, 0x10201},
        {"R1 second", {{"0A2", "0D3"}, {kR1Source, "0D1"}}, false, 0x10001},
        {"first unreadable", {{kR1Source, "0D1"}, {"0A2", "0D3"}}, true, 0x10001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPairState(kR1Source, "0D1", 5, "mirror");
        SetPairState("0A2", "0D3", 5, "mirror");
        ClearJournal();
        m_pLog->clear();
        // Fails just one property read, the one made for the first source.
        if (c.unreadable) Fault("SymDevShow", 4711, 1);
        ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.RestoreCopyBCV(RevertRequest(c.pairs, true))) << AllLines(*m_pLog);
        const auto calls = ControlCalls();
        ASSERT_EQ(2u, calls.size());
        EXPECT_EQ(c.flags, calls[0]["args"]["flags"].get<unsigned long long>());
        EXPECT_EQ(0x10000u, calls[1]["args"]["flags"].get<unsigned>()) << "the split carries no remote flag";
        EXPECT_EQ(c.flags == 0x10201, m_pLog->contains("Using remote flag for restore operation"));
        EXPECT_EQ(c.unreadable, m_pLog->contains("Failed to get device properties for device [0009F]"));
        bool bRemote = false;
        // Looks at what the array did and not only at the flags sent: a pair in the result carries
        // "remote" only when the flag was set.
        for (const auto& p : calls[0]["result"]["pairs"]) bRemote |= p.contains("remote");
        EXPECT_EQ(c.flags == 0x10201, bRemote) << "the R1's R2 takes the restore";
        EXPECT_EQ(5, PairState(kR1Source, "000D1"));
    }
}

}  // namespace
}  // namespace revert_test
}  // namespace accesstest
