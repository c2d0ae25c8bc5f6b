// Pair queries and state waits of the four technologies against the
// simulated library: the request each query sends, the state classes each
// wait applies, the pauses it takes (virtual host sleep) and its failures.
#include <functional>

#include "CopyFixture.h"
#include "OMSYMAPIFunctions.h"
#include "host/LuUtils.h"
#include "host/OMJobClient.h"

namespace accesstest {
namespace {

using nlohmann::json;

// One technology as the tests drive it: its pair on the array, the session
// kind the simulator gives it, and its query and wait behind one signature.
struct Tech {
    const char* name;
    const char* source;
    const char* target;
    // The session kind given to SetPairState, which keeps the pair under it.
    const char* kind;
    // The kind number expected in the SymBcvQuery call: 1 for mirror, 2 for snap, and 3 for both
    // clone and VP snap.
    int queryKind;
    // State and percentage are plain ints because the mirror has another state enum than the other
    // three. Both are copied out even if the query fails, so look at the return code first.
    std::function<int(OMSYMAPI&, const char*, const char*, int&, int&)> query;  // state, percent
    // The state goes in as well as out. A caller can put in a marker value and see afterwards
    // whether the wait wrote to it.
    std::function<int(OMSYMAPI&, const std::string&, const std::string&, int&)> wait;
};

const Tech kClone = {
    "clone", "0A1", "0B1", "clone", 3,
    [](OMSYMAPI& api, const char* s, const char* t, int& state, int& pct) {
        _OMSYMAPISnapQueryInfo info;
        const int rc = api.QueryStatusClone(s, t, info);
        state = info.eState;
        pct = info.nPercentCopied;
        return rc;
    },
    [](OMSYMAPI& api, const std::string& s, const std::string& t, int& state) {
        // The caller's value is carried into the enum and back, so an untouched state comes back
        // as it went in.
        OMSYMAPISnapState e = static_cast<OMSYMAPISnapState>(state);
        const int rc = api.SyncWaitClone(s, t, e);
        state = e;
        return rc;
    }};
// Shares source 0A1 and query kind 3 with the clone, but has its own target and its own engine
// methods.
const Tech kVPSnap = {
    "vpsnap", "0A1", "0E1", "vpsnap", 3,
    [](OMSYMAPI& api, const char* s, const char* t, int& state, int& pct) {
        _OMSYMAPISnapQueryInfo info;
        const int rc = api.QueryStatusVPSnap(s, t, info);
        state = info.eState;
        pct = info.nPercentCopied;
        return rc;
    },
    [](OMSYMAPI& api, const std::string& s, const std::string& t, int& state) {
        OMSYMAPISnapState e = static_cast<OMSYMAPISnapState>(state);
        const int rc = api.SyncWaitVPSnap(s, t, e);
        state = e;
        return rc;
    }};
const Tech kSnap = {
    "snap", "0A1", "0C1", "snap", 2,
    [](OMSYMAPI& api, const char* s, const char* t, int& state, int& pct) {
        _OMSYMAPISnapQueryInfo info;
        const int rc = api.QueryStatusSnap(s, t, info);
        state = info.eState;
        pct = info.nPercentCopied;
        return rc;
    },
    [](OMSYMAPI& api, const std::string& s, const std::string& t, int& state) {
        OMSYMAPISnapState e = static_cast<OMSYMAPISnapState>(state);
        const int rc = api.SyncWaitSnap(s, t, e);
        state = e;
        return rc;
    }};
// The mirror goes through its own info type and enum. Its engine numbers differ from the
// library's, so a state number here does not mean the same as for the other three.
const Tech kMirror = {
    "mirror", "0A2", "0D1", "mirror", 1,
    [](OMSYMAPI& api, const char* s, const char* t, int& state, int& pct) {
        _OMSYMAPIBCVQueryInfo info;
        const int rc = api.QueryStatusBCV(s, t, info);
        state = info.eState;
        pct = info.nPercentCopied;
        return rc;
    },
    [](OMSYMAPI& api, const std::string& s, const std::string& t, int& state) {
        OMSYMAPIBCVState e = static_cast<OMSYMAPIBCVState>(state);
        const int rc = api.SyncWaitBCV(s, t, e);
        state = e;
        return rc;
    }};

// Not a state in any case below. Finding it after a call shows that the call did not write the
// variable.
const int kUntouched = 777;

class PairStatesTest : public CopyTest {
protected:
    // The base fixture has to be set up before Init() can connect the engine to the simulated
    // library.
    void SetUp() override {
        CopyTest::SetUp();
        Init();
    }
    void TearDown() override {
        // The hook belongs to the process and not to the test, and one test installs a lambda that
        // refers to its own locals. It must be gone before the next test sleeps.
        OMSO::HostSleep::setHook(nullptr);
        CopyTest::TearDown();
    }
    // Takes the library's state number. For the mirror that is not the number the engine reports.
    void Put(const Tech& t, long long rawState) { SetPairState(t.source, t.target, rawState, t.kind); }
};

TEST_F(PairStatesTest, QueriesSendOnePairOfTheirKindAndMapTheState) {
    struct Case {
        const Tech* tech;
        long long raw;
        int engine;
    };
    // Mirror states are SYMAPI's plus one (SYNC is 2 there, 3 here).
    const Case cases[] = {{&kClone, 6, 6}, {&kVPSnap, 3, 3}, {&kSnap, 7, 7}, {&kMirror, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tech->name);
        // The raw state is set first and the journal emptied after it, so the only SymBcvQuery
        // found below is the one made by this case.
        Put(*c.tech, c.raw);
        ClearJournal();
        int state = kUntouched, pct = kUntouched;
        ASSERT_EQ(OMSYMAPI_SUCCESS, c.tech->query(m_api, c.tech->source, c.tech->target, state, pct))
            << AllLines(*m_pLog);
        EXPECT_EQ(c.engine, state);
        const auto calls = Calls("SymBcvQuery");
        ASSERT_EQ(1u, calls.size());
        // The percentage is compared with what the simulator answered according to its journal, so
        // no number has to be fixed in the test.
        EXPECT_EQ(calls[0]["result"]["percent"].get<int>(), pct);
        // The arguments are compared as a whole. The pair count 1 appears twice, in the call and
        // in the request record, and the two must agree.
        EXPECT_EQ((json{{"kind", c.tech->queryKind},
                        {"n", 1},
                        {"request",
                         {{"version", 0x65}, {"n", 1}, {"symid", kArray}, {"source", c.tech->source},
                          {"target", c.tech->target}}},
                        {"flags", 0}}),
                  calls[0]["args"]);
    }
    // The log is not cleared between the cases, so each of the four technologies adds one start
    // line and one end line.
    EXPECT_EQ(4u, m_pLog->count("Start SYMAPI - SymBcvQuery()"));
    EXPECT_TRUE(m_pLog->contains(std::string("Start SYMAPI - SymBcvQuery() - SymmId [") + kArray +
                                 "] Devices [0A2-0D1]"));
    EXPECT_EQ(4u, m_pLog->count("End SYMAPI - SymBcvQuery()"));
}

TEST_F(PairStatesTest, MirrorQueryOverSRDFAsksThePartnerArray) {
    // The query names only the two devices. With this switch on, the request must carry the remote
    // array instead of the local one.
    m_api.m_context.bUseSRDF = true;
    _OMSYMAPIBCVQueryInfo info;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.QueryStatusBCV("0F1", "0F2", info)) << AllLines(*m_pLog);
    // No state is set in this test, so SYNC comes from the pair that the simulated library already
    // holds.
    EXPECT_EQ(OMSYMAPI_BCVSTATE_SYNC, info.eState);
    EXPECT_EQ(kRemoteArray, Calls("SymBcvQuery")[0]["args"]["request"]["symid"]);
    EXPECT_TRUE(m_pLog->contains(std::string("Start SYMAPI - SymBcvQuery() - SymmId [") + kRemoteArray +
                                 "] Devices [0F1-0F2]"));
}

TEST_F(PairStatesTest, ReadyPairEndsTheWaitAtOnce) {
    struct Case {
        const Tech* tech;
        long long raw;
        int engine;
        const char* line;
    };
    // The raw number is the library's, the next one the engine's. They agree except for the
    // mirror, where 5 becomes 6 and the log shows the 6.
    const Case cases[] = {
        {&kClone, 2, 2, "Clone status for device [0B1] is [2]. Clone is now ready, stop the polling"},
        {&kVPSnap, 12, 12, "VP Snap status for device [0E1] is [12]. VP Snap is now ready, stop the polling"},
        {&kSnap, 14, 14, "Snapshot status for device [0C1] is [14]. Snapshot is now ready, stop the polling"},
        {&kMirror, 5, 6, "Snapshot status for device [0D1] is [6]. Snapshot is now ready, stop the polling"},
        // PRECOPY is ready for clone and VP snap.
        {&kClone, 13, 13, "Clone status for device [0B1] is [13]. Clone is now ready"},
        {&kVPSnap, 13, 13, "VP Snap status for device [0E1] is [13]. VP Snap is now ready"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tech->name) + " " + std::to_string(c.raw));
        Put(*c.tech, c.raw);
        m_pLog->clear();
        int state = kUntouched;
        EXPECT_EQ(OMSYMAPI_SUCCESS, c.tech->wait(m_api, c.tech->source, c.tech->target, state));
        EXPECT_EQ(c.engine, state);
        EXPECT_EQ(1u, m_pLog->count(c.line)) << AllLines(*m_pLog);
        // "still not ready" would count here too, so a single hit proves that there was no polling
        // line before the final one.
        EXPECT_EQ(1u, m_pLog->count("ready")) << AllLines(*m_pLog);
    }
    // None of the six waits slept, which means the first query comes before the first pause.
    EXPECT_TRUE(Pauses().empty());
}

TEST_F(PairStatesTest, CopyingCloneIsPolledWithGrowingPauses) {
    // 33 polls need 32 pauses. The growing part takes 29 of them, so three more are left to show
    // that the pause stays at its upper limit.
    const int kPolls = 33;
    // State 6 is a created pair, which the activation below turns into a copying one. The
    // copyPolls knob must be set before that, and then the pair reports copying until the 33rd
    // query.
    SetPairState("0A1", "0B1", 6, "clone");
    SetKnob("copyPolls", kPolls);
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.DevBCVControl(Step("0A1", "0B1", OMSYMAPI_BCVACTION_SNAP_ACTIVATE)));
    // Drops the calls and lines of the activation, so that the queries and lines counted below
    // belong to the wait alone.
    ClearJournal();
    m_pLog->clear();

    OMSYMAPISnapState state = OMSYMAPI_SNAPSTATE_NA;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.SyncWaitClone("0A1", "0B1", state)) << AllLines(*m_pLog);
    EXPECT_EQ(OMSYMAPI_SNAPSTATE_COPIED, state);

    std::vector<unsigned int> expected;
    // 2000 to 30000 in steps of 1000 gives 29 values, and the next line fills up with 30000 to 32.
    // There is one pause fewer than polls because the wait returns right after the query that
    // finds the copy done.
    for (unsigned int ms = 2000; ms <= 30000; ms += 1000) expected.push_back(ms);
    while (expected.size() < kPolls - 1) expected.push_back(30000);
    EXPECT_EQ(expected, Pauses());

    // One still-not-ready line per copying poll, with the percentage that poll reported.
    const auto queries = Calls("SymBcvQuery");
    // One query per poll. The check is fatal because the loop below indexes this list.
    ASSERT_EQ(static_cast<std::size_t>(kPolls), queries.size());
    std::vector<std::string> lines;
    for (const auto& r : m_pLog->records()) {
        // The tag keeps out lines that other methods logged.
        if (r.tag == "OMSYMAPI::SyncWaitClone" && r.text.find("still not ready") != std::string::npos) {
            lines.push_back(r.text);
        }
    }
    ASSERT_EQ(static_cast<std::size_t>(kPolls - 1), lines.size());
    // Line i belongs to query i, and the last query has no such line because it found the pair
    // copied. State 1 in the text is the copying state.
    for (int i = 0; i < kPolls - 1; ++i) {
        EXPECT_EQ("Clone status for device [0B1] is [1]. Clone is still not ready[" +
                      std::to_string(queries[i]["result"]["percent"].get<int>()) + "% complete]",
                  lines[i]);
    }
    // Guards the loop above: if the simulator answered 0 each time, the comparison of percentages
    // would prove little.
    EXPECT_GT(queries[kPolls / 2]["result"]["percent"].get<int>(), 0);
}

TEST_F(PairStatesTest, SnapInPrecopyKeepsPolling) {
    // 13 is PRECOPY, which ends the wait for a clone or a VP snap but not for a snap.
    Put(kSnap, 13);
    int nSleeps = 0;
    // The hook runs at each pause and lets the test change the pair in the middle of the wait. The
    // queries see 13, then 13 again after 2000 ms, and then 3 after the 3000 ms pause in which the
    // state was switched. That makes two pauses and two "still not ready" lines.
    OMSO::HostSleep::setHook([&](unsigned int) {
        if (++nSleeps == 2) SetPairState("0A1", "0C1", 3, "snap");
    });
    OMSYMAPISnapState state = OMSYMAPI_SNAPSTATE_NA;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.SyncWaitSnap("0A1", "0C1", state)) << AllLines(*m_pLog);
    EXPECT_EQ(OMSYMAPI_SNAPSTATE_COPY_ON_WRITE, state);
    EXPECT_EQ((std::vector<unsigned int>{2000, 3000}), Pauses());
    EXPECT_EQ(2u, m_pLog->count("Snapshot status for device [0C1] is [13]. Snapshot is still not ready ["));
}

TEST_F(PairStatesTest, UnusableStatesEndTheWaitWithoutWritingTheState) {
    struct Case {
        const Tech* tech;
        long long raw;
        const char* line;
    };
    // The mirror rows show where its numbers go: 0 becomes 1 and 10 becomes 11, but 11 becomes 0
    // instead of 12. Raw 12 and the clone's 99 have no engine state and come back as -1, which has
    // a message of its own.
    const Case cases[] = {
        {&kMirror, 0,
         "Snapshot status for device [0D1] is [1]. There was never a snapshot established with snapshot device"},
        {&kMirror, 11, "Snapshot status for device [0D1] is [0]. Snapshot entered into an invalid state"},
        {&kMirror, 10, "Snapshot status for device [0D1] is [11]. Snapshot entered into an invalid state"},
        {&kClone, 0, "Clone status for device [0B1] is [0]. Clone entered into an invalid state"},
        {&kSnap, 4, "Snapshot status for device [0C1] is [4]. Snapshot entered into an invalid state"},
        {&kVPSnap, 11, "VP Snap status for device [0E1] is [11]. VP Snap entered into an invalid state"},
        {&kClone, 99, "Clone status for device [0B1] is [-1]. Unknown clone status"},
        {&kMirror, 12, "Snapshot status for device [0D1] is [-1]. Unknown snapshot status"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tech->name) + " " + std::to_string(c.raw));
        Put(*c.tech, c.raw);
        m_pLog->clear();
        int state = kUntouched;
        // The queries themselves succeed and it is the state that ends the wait, so the general
        // failure is expected and not the library one.
        EXPECT_EQ(OMSYMAPI_FAILURE, c.tech->wait(m_api, c.tech->source, c.tech->target, state));
        EXPECT_EQ(kUntouched, state);
        EXPECT_TRUE(m_pLog->contains(c.line)) << AllLines(*m_pLog);
    }
    // A pair that cannot become ready is given up after the first query, without any pause.
    EXPECT_TRUE(Pauses().empty());
}

TEST_F(PairStatesTest, UnmappedStateIsReportedAsMinusOne) {
    Put(kClone, 99);
    _OMSYMAPISnapQueryInfo info;
    // The query still succeeds for a number it cannot map. It reports -1 and logs the raw value,
    // and it is left to the wait to turn that into a failure.
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.QueryStatusClone("0A1", "0B1", info));
    EXPECT_EQ(-1, info.eState);
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::QueryStatusClone", "Unsupported Clone state (99) specified"));
}

TEST_F(PairStatesTest, QueryFailingOnTheThirdPollEndsTheWait) {
    SetPairState("0A1", "0B1", 6, "clone");
    // Ten polls keep the pair copying well past the third, so the wait can only end through the
    // fault.
    SetKnob("copyPolls", 10);
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.DevBCVControl(Step("0A1", "0B1", OMSYMAPI_BCVACTION_SNAP_ACTIVATE)));
    // Lets two queries through and fails the third. The two pauses expected below are those
    // between the three polls.
    Fault("SymBcvQuery", 4711, 1, 2);
    OMSYMAPISnapState state = static_cast<OMSYMAPISnapState>(kUntouched);
    // The wait passes on the library failure from the query, unlike the general failure it gives
    // for a bad state.
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.SyncWaitClone("0A1", "0B1", state));
    EXPECT_EQ(kUntouched, state);
    EXPECT_EQ((std::vector<unsigned int>{2000, 3000}), Pauses());
    EXPECT_EQ(4711, m_api.m_nLastError);
    EXPECT_EQ(4711, m_api.m_nSymAPIErrCode);
    EXPECT_TRUE(m_pLog->contains("SYMAPI - SymBcvQuery() failed with error (4711)"));
    EXPECT_TRUE(m_pLog->contains("Failed to query clone status of source [0A1] and target [0B1]"));
}

TEST_F(PairStatesTest, AttachedJobClientHearsOfEveryPollAndTheEnd) {
    OMJobClient client;
    // The engine gets a plain pointer to a local object, so it is taken back below before the
    // client goes out of scope.
    m_api.m_pJobClient = &client;
    SetPairState("0A1", "0B1", 6, "clone");
    SetKnob("copyPolls", 2);
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.DevBCVControl(Step("0A1", "0B1", OMSYMAPI_BCVACTION_SNAP_ACTIVATE)));
    OMSYMAPISnapState state = OMSYMAPI_SNAPSTATE_NA;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.SyncWaitClone("0A1", "0B1", state));

    Put(kMirror, 0);  // never established: the wait ends before posting
    int mirrorState = kUntouched;
    EXPECT_EQ(OMSYMAPI_FAILURE, kMirror.wait(m_api, kMirror.source, kMirror.target, mirrorState));
    m_api.m_pJobClient = nullptr;

    const auto calls = client.calls();
    // The clone wait makes two polls and posts for each, then signals its end. The mirror wait
    // only signals its end, which adds up to four.
    ASSERT_EQ(4u, calls.size());
    for (int i : {0, 1}) {
        EXPECT_TRUE(calls[i].set);
        EXPECT_EQ(0x0600003Fu, calls[i].cause);
        EXPECT_FALSE(calls[i].hasJobList);
        EXPECT_TRUE(calls[i].notify);
        EXPECT_EQ(300, calls[i].msgType);
        EXPECT_EQ((std::vector<long long>{0, 0, 0, 0}), calls[i].args);
        EXPECT_EQ((std::vector<bool>{false, false, false, false}), calls[i].flags);
    }
    // Entry 2 is the end of the clone wait and entry 3 that of the mirror wait. Both look alike,
    // although the first succeeded and the second failed.
    for (int i : {2, 3}) {
        EXPECT_FALSE(calls[i].set);
        EXPECT_FALSE(calls[i].hasJobList);
        EXPECT_EQ((std::vector<long long>{0, 0}), calls[i].args);
    }
}

// Answers the library might give without the record asked for.
int QueryWithoutAnswer(symapi_session_t, int, int, symapi_bcv_query_req_t*, void*, symapi_bcv_query_result_t** r,
                       uint32_t) {
    *r = nullptr;
    // Returns 0, the same as a good call, so the caller can only find the problem by looking at
    // the result pointer.
    return 0;
}
int QueryWithoutLists(symapi_session_t, int, int, symapi_bcv_query_req_t*, void*, symapi_bcv_query_result_t** r,
                      uint32_t) {
    // Static because the caller reads the block after this function has returned. It starts out
    // zeroed, so its lists pointer is null.
    static symapi_bcv_query_result_t block{};
    *r = &block;
    return 0;
}
int QueryWithoutPair(symapi_session_t, int, int, symapi_bcv_query_req_t*, void*, symapi_bcv_query_result_t** r,
                     uint32_t) {
    // The snap list is there, the clone and mirror lists are not.
    static symapi_bcv_query_snap_t pair{};
    // Zeroed as well, so after the assignment below only the snap pointer is set. The clone and
    // mirror queries must each check their own list.
    static symapi_bcv_query_lists_t lists{};
    static symapi_bcv_query_result_t block{};
    lists.snap = &pair;
    block.lists = &lists;
    *r = &block;
    return 0;
}

TEST_F(PairStatesTest, AnswerWithoutPairRecordIsAFailureNotACrash) {
    // Each function goes one level deeper before the data ends: no result, a result without lists,
    // and lists without the wanted pair.
    for (auto* fn : {&QueryWithoutAnswer, &QueryWithoutLists, &QueryWithoutPair}) {
        // Replaces the address the engine calls through. The cast drops the type, so the compiler
        // will not notice if a signature above no longer matches the library's.
        m_api.m_pFunctionSet->SymBcvQuery.SetAddress(reinterpret_cast<void*>(fn));
        m_pLog->clear();
        _OMSYMAPISnapQueryInfo info;
        info.eState = kUntouched;
        EXPECT_EQ(OMSYMAPI_FAILURE, m_api.QueryStatusClone("0A1", "0B1", info));
        EXPECT_EQ(kUntouched, info.eState);
        _OMSYMAPIBCVQueryInfo bcv;
        bcv.eState = kUntouched;
        EXPECT_EQ(OMSYMAPI_FAILURE, m_api.QueryStatusBCV("0A2", "0D1", bcv));
        EXPECT_EQ(kUntouched, bcv.eState);
        // One line from the clone query and one from the mirror query. The log is cleared in each
        // round, so the count does not add up.
        EXPECT_EQ(2u, m_pLog->count("SYMAPI - SymBcvQuery() returned no pair record"));

        int state = kUntouched;
        // The wait has to pass the failed query on at once and must not take the missing record
        // for a pair that is still copying.
        EXPECT_EQ(OMSYMAPI_FAILURE, kVPSnap.wait(m_api, "0A1", "0E1", state));
        EXPECT_EQ(kUntouched, state);
        EXPECT_TRUE(m_pLog->contains("Failed to query VP Snap status of source [0A1] and target [0E1]"));
    }
}

}  // namespace
}  // namespace accesstest
