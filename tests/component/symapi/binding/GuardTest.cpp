// The session guard of OMSYMAPI methods: nesting, giving a read session
// back, and the results and error texts of the call conventions.
#include "BindingTestSupport.h"
#include "OMSYMAPI.h"
#include "OMSYMAPISession.h"
#include "OMSYMAPISessionController.h"

namespace bindingtest {
namespace {

// Checks that a guard object opens the session a method needs, closes it at the end of its scope,
// and copes with guards nested inside it. The fixture builds an OMSYMAPI by hand from a loaded
// function table and a session that calls through it. Tests then open guards in nested scopes and
// compare the access mode, the last error code and the simulator's journal of library calls. The
// code in m_nSymAPIErrCode is shared by the calls, the guards and GetErrorMessage, so several
// tests pin down who may change it.
const char* const kTag = "OMSYMAPI::Test";

// The tests work on m_api's members directly, so they can swap the session, clear the initialised
// flag or plant an error code.
class GuardTest : public SimEnvironment {
protected:
    void SetUp() override {
        SimEnvironment::SetUp();
        // The object as its initialisation leaves it on the host that does
        // the array work: a bound table and a session that is not started.
        m_api.m_pSnapInfo = &m_snap;
        m_api.m_pFunctionSet = OMSYMAPIMakeOwned<SYMAPI_FunctionSet_SYMAPI>(&m_snap);
        // The table has to be loaded before the session is built, since the session is handed a
        // pointer to it. A failed ASSERT in SetUp keeps the test body from running.
        ASSERT_EQ(0, m_api.m_pFunctionSet->Load(""));
        _OMSYMAPISessionInfo info = SessionInfo();
        // This is a plain pointer to a table that m_api owns, so the table must stay in place as
        // long as the session uses it.
        info.pFunctions = m_api.m_pFunctionSet.get();
        m_api.m_pSession = OMSYMAPIMakeOwned<OMSYMAPISession>(info);
        m_api.m_bInitialized = true;
        // Empties the journal so that the call lists in the tests start with their own first
        // guard.
        m_sim.ClearJournal();
    }

    // A SYMAPI call as a method makes it: the code is kept as the last one.
    int CallShow(const char* szSymmId) {
        symapi_symm_info_t* pInfo = nullptr;
        m_api.m_nSymAPIErrCode = m_api.m_pFunctionSet->SymShow(m_api.GetSessionHandle(), szSymmId, &pInfo);
        return m_api.m_nSymAPIErrCode;
    }

    OMSYMAPI m_api;
};

TEST_F(GuardTest, ReadMethodInsideWriteMethodOpensNoSession) {
    {
        OMSYMAPISessionController outer(OMSYMAPI_SESSION_WRITE, &m_api);
        EXPECT_TRUE(outer.Started());
        EXPECT_EQ(OMSYMAPI_ACCMODE_WRITE, m_api.GetSessionAccessMode());
        {
            OMSYMAPISessionController inner(OMSYMAPI_SESSION_READ, &m_api);
            // A guard that did not start the session must not end it either. The outer session is
            // still in write mode after both inner guards are gone.
            EXPECT_FALSE(inner.Started());
            EXPECT_EQ(OMSYMAPI_SUCCESS, m_api.CheckSymapiSession(kTag));
        }
        {
            OMSYMAPISessionController inner(OMSYMAPI_SESSION_WRITE, &m_api);
            EXPECT_FALSE(inner.Started());
        }
        EXPECT_EQ(OMSYMAPI_ACCMODE_WRITE, m_api.GetSessionAccessMode());
        EXPECT_EQ((std::vector<std::string>{"SymInitV"}), m_sim.Calls());
    }
    EXPECT_EQ(OMSYMAPI_ACCMODE_NONE, m_api.GetSessionAccessMode());
    // The one SymExit comes from the outer guard's destructor.
    EXPECT_EQ((std::vector<std::string>{"SymInitV", "SymExit"}), m_sim.Calls());
    EXPECT_EQ((std::vector<int>{1}), m_sim.InitModes());
}

TEST_F(GuardTest, WriteMethodInsideReadMethodGivesTheReadSessionBack) {
    // Taken before the first guard, so that the final comparison shows a session left open by the
    // exchange.
    const int nOpen = m_sim.OpenSessions();
    {
        OMSYMAPISessionController outer(OMSYMAPI_SESSION_READ, &m_api);
        EXPECT_EQ(OMSYMAPI_ACCMODE_READ, m_api.GetSessionAccessMode());
        {
            OMSYMAPISessionController inner(OMSYMAPI_SESSION_WRITE, &m_api);
            EXPECT_TRUE(inner.Started());
            // GivesBack tells that this guard replaced a read session and has to open a new one
            // when it ends.
            EXPECT_TRUE(inner.GivesBack());
            EXPECT_EQ(OMSYMAPI_ACCMODE_WRITE, m_api.GetSessionAccessMode());
            // Puts SymShow into the journal to mark the stretch in which the write session is
            // open.
            CallShow("000000000001");
        }
        EXPECT_EQ(OMSYMAPI_ACCMODE_READ, m_api.GetSessionAccessMode());
        EXPECT_EQ(OMSYMAPI_SUCCESS, m_api.CheckSymapiSession(kTag));
    }
    EXPECT_EQ(OMSYMAPI_ACCMODE_NONE, m_api.GetSessionAccessMode());
    // The read session opens, closes to make room, the write session opens, SymShow runs, the
    // write session closes, a new read session opens, and the outer guard closes that. A change of
    // mode is thus a close and a new open, with init modes 0, 1, 0.
    EXPECT_EQ((std::vector<std::string>{"SymInitV", "SymExit", "SymInitV", "SymShow", "SymExit", "SymInitV",
                                        "SymExit"}),
              m_sim.Calls());
    EXPECT_EQ((std::vector<int>{0, 1, 0}), m_sim.InitModes());
    EXPECT_EQ(nOpen, m_sim.OpenSessions());
}

TEST_F(GuardTest, BlockingWriteSessionServesNestedGuards) {
    SetConfig("~Hostmod", "bSymmDBLockBlocking", "1");
    _OMSYMAPISessionInfo info = SessionInfo();
    info.pFunctions = m_api.m_pFunctionSet.get();
    // The session from SetUp was built before the setting was changed, so a new one is made to
    // pick it up.
    m_api.m_pSession = OMSYMAPIMakeOwned<OMSYMAPISession>(info);
    {
        OMSYMAPISessionController outer(OMSYMAPI_SESSION_WRITE, &m_api);
        // The blocking mode is a value of its own, not OMSYMAPI_ACCMODE_WRITE. Nested guards must
        // accept it as enough for reading and for writing, or they would open the session again.
        EXPECT_EQ(OMSYMAPI_ACCMODE_WRITE_WAIT, m_api.GetSessionAccessMode());
        OMSYMAPISessionController read(OMSYMAPI_SESSION_READ, &m_api);
        OMSYMAPISessionController write(OMSYMAPI_SESSION_WRITE, &m_api);
        EXPECT_FALSE(read.Started());
        EXPECT_FALSE(write.Started());
    }
    // The single open uses mode 4, where a plain write session uses 1.
    EXPECT_EQ((std::vector<int>{4}), m_sim.InitModes());
    EXPECT_EQ((std::vector<std::string>{"SymInitV", "SymExit"}), m_sim.Calls());
}

TEST_F(GuardTest, SessionThatDoesNotStartIsReportedAsStale) {
    SetConfig("~Hostmod", "nSymmDBLockRetryAttempts", "2");
    _OMSYMAPISessionInfo info = SessionInfo();
    info.pFunctions = m_api.m_pFunctionSet.get();
    m_api.m_pSession = OMSYMAPIMakeOwned<OMSYMAPISession>(info);
    m_sim.HoldDbLock(10);
    {
        OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, &m_api);
        EXPECT_EQ(OMSYMAPI_ACCMODE_NONE, m_api.GetSessionAccessMode());
        // The code of the last failed SymInitV is passed on to the object, where an error report
        // can find it.
        EXPECT_EQ(38, m_api.m_nSymAPIErrCode);
        // The guard's constructor returns nothing, so a method has to ask CheckSymapiSession
        // before it goes on.
        EXPECT_EQ(OMSYMAPI_SESSION_STALE, m_api.CheckSymapiSession(kTag));
        EXPECT_TRUE(Logged(m_snap, "SYMAPI session handle is stale", 2, kTag));
    }
    // Two configured attempts give two calls, both refused with 38. As no session was opened, none
    // may be closed.
    EXPECT_EQ((std::vector<int>{38, 38}), m_sim.Codes("SymInitV"));
    EXPECT_TRUE(m_sim.Calls({"SymExit"}).empty());
}

TEST_F(GuardTest, ErrorMessageOfAFailedCallInsideTheGuard) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, &m_api);
    m_sim.Fault("SymShow", 2, 0, 1);
    ASSERT_EQ(2, CallShow("000000000001"));
    const std::string sSymbol = m_api.m_pFunctionSet->SymErrorSymbol(2);
    // The explanation is fetched with the session handle, so it has to be read while the guard is
    // alive.
    const std::string sExplanation = m_api.m_pFunctionSet->SymPerror(m_api.GetSessionHandle(), 2);
    ASSERT_FALSE(sSymbol.empty());
    ASSERT_FALSE(sExplanation.empty());

    _OMSYMAPIERRORInfo info = m_api.GetErrorMessage(OMSYMAPI_SYMAPI_FAILURE);
    EXPECT_EQ(2, info.nErrorCode);
    // The text is the symbol followed by the explanation in square brackets. c_str() puts the code
    // and " : " in front, here "2 : ".
    EXPECT_EQ(sSymbol + "[" + sExplanation + "]", info.sErrorMessage);
    EXPECT_EQ("2 : " + sSymbol + "[" + sExplanation + "]", std::string(info.c_str()));
}

TEST_F(GuardTest, ErrorMessageWithoutASessionGivesTheSymbolOnly) {
    SetConfig("~Hostmod", "nSymmDBLockRetryAttempts", "1");
    _OMSYMAPISessionInfo info = SessionInfo();
    info.pFunctions = m_api.m_pFunctionSet.get();
    m_api.m_pSession = OMSYMAPIMakeOwned<OMSYMAPISession>(info);
    m_sim.HoldDbLock(10);
    // The error text's own guard fails to start (the lock's 38): the text is
    // still of the code the failed call left, without the explanation a
    // session would give.
    m_api.m_nSymAPIErrCode = 4711;
    _OMSYMAPIERRORInfo text = m_api.GetErrorMessage(OMSYMAPI_SYMAPI_FAILURE);
    EXPECT_EQ(4711, text.nErrorCode);
    EXPECT_EQ(std::string(m_api.m_pFunctionSet->SymErrorSymbol(4711)), text.sErrorMessage);
    // The failed start inside GetErrorMessage must not replace 4711 with its own 38, or a second
    // request would describe the wrong failure.
    EXPECT_EQ(4711, m_api.m_nSymAPIErrCode);
}

// The library's text is used for OMSYMAPI_SYMAPI_FAILURE on an initialised object. The cases here
// fall outside that and give a fixed text, with the result itself as the code.
TEST_F(GuardTest, ErrorMessagesOfOtherResults) {
    const struct {
        int nResult;
        bool bInitialized;
    } cases[] = {
        {OMSYMAPI_FAILURE, true},          {OMSYMAPI_SESSION_STALE, true}, {OMSYMAPI_NOT_INITIALIZED, true},
        {OMSYMAPI_DG_NOT_FOUND, true},     {OMSYMAPI_SYMAPI_FAILURE, false}, {OMSYMAPI_SESSION_STALE, false},
    };
    for (const auto& c : cases) {
        m_api.m_bInitialized = c.bInitialized;
        _OMSYMAPIERRORInfo info = m_api.GetErrorMessage(c.nResult);
        EXPECT_EQ(c.nResult, info.nErrorCode);
        EXPECT_EQ("Internal error", info.sErrorMessage);
    }
    // Two of the six cases clear the initialised flag, and those two write this line.
    EXPECT_EQ(2u, Lines(m_snap, "SYMAPI is not initialized").size());
}

TEST_F(GuardTest, UninitialisedObjectRefusesBeforeTheStaleCheck) {
    m_api.m_bInitialized = false;
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, &m_api);
    // The missing initialisation is reported in preference to a stale session, so the caller
    // learns the actual cause.
    EXPECT_EQ(OMSYMAPI_NOT_INITIALIZED, m_api.CheckSymapiSession(kTag));
    EXPECT_TRUE(Logged(m_snap, "SYMAPI is not initialized", 2, kTag));
}

// A client whose array work runs on the remote proxy host has neither a
// bound table nor a session.
TEST_F(GuardTest, RemoteClientErrorTextNeedsNoLibrary) {
    // The session goes first because it was given a pointer to the table.
    m_api.m_pSession.reset();
    m_api.m_pFunctionSet.reset();
    // Starting without a session object fails, while ending one that does not exist counts as
    // success.
    EXPECT_EQ(1, m_api.StartSession(OMSYMAPI_SESSION_READ));
    EXPECT_EQ(0, m_api.TerminateSession());
    EXPECT_EQ(OMSYMAPI_ACCMODE_NONE, m_api.GetSessionAccessMode());
    {
        OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, &m_api);
        // The object still counts as initialised, so the answer is stale and not
        // OMSYMAPI_NOT_INITIALIZED.
        EXPECT_EQ(OMSYMAPI_SESSION_STALE, m_api.CheckSymapiSession(kTag));
    }
    m_api.m_nSymAPIErrCode = 77;
    _OMSYMAPIERRORInfo info = m_api.GetErrorMessage(OMSYMAPI_SYMAPI_FAILURE);
    // Without a table there is no symbol or explanation to fetch, so a fixed text stands in for
    // them.
    EXPECT_EQ("SYMAPI call failed", info.sErrorMessage);
    EXPECT_TRUE(m_sim.Calls().empty());
}

// A call that failed under a write guard nested in a read guard keeps its
// code when the guard gives the read session back: the caller reports it.
TEST_F(GuardTest, GivingTheReadSessionBackKeepsTheFailedCallsCode) {
    OMSYMAPISessionController outer(OMSYMAPI_SESSION_READ, &m_api);
    {
        OMSYMAPISessionController inner(OMSYMAPI_SESSION_WRITE, &m_api);
        m_sim.Fault("SymShow", 2, 0, 1);
        ASSERT_EQ(2, CallShow("000000000001"));
    }
    EXPECT_EQ(OMSYMAPI_ACCMODE_READ, m_api.GetSessionAccessMode());
    // Reopening the read session involves further library calls after the failed SymShow. Their
    // outcome must not overwrite the 2.
    EXPECT_EQ(2, m_api.m_nSymAPIErrCode);
    EXPECT_EQ(2, m_api.GetErrorMessage(OMSYMAPI_SYMAPI_FAILURE).nErrorCode);
    // Nothing failed under the write guard: no code is left behind.
    m_api.m_nSymAPIErrCode = 0;
    { OMSYMAPISessionController inner(OMSYMAPI_SESSION_WRITE, &m_api); }
    // The counterpart: closing and reopening without a failure must leave the code at 0, or a
    // later report would show an error that never happened.
    EXPECT_EQ(0, m_api.m_nSymAPIErrCode);
}

}  // namespace
}  // namespace bindingtest
