// SYMAPI sessions against the simulated library: the database lock, its
// retries on the virtual clock, blocking mode and the session's life.
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <unistd.h>

#include "BindingTestSupport.h"
#include "OMSYMAPISession.h"

namespace bindingtest {
namespace {

// Source tags the log checks compare: lines from starting a session must carry the first, lines
// from ending one the second.
const char* const kStartTag = "OMSYMAPISession::StartSession";
const char* const kTerminateTag = "OMSYMAPISession::TerminateSession";

// The helpers turn log lines and recorded sleeps into plain vectors, so a test can compare a whole
// retry series at once instead of probing single entries.
class SessionTest : public SimEnvironment {
protected:
    // Builds a session from the default SessionInfo(). Tests that need another server name or
    // logger fill their own info record and construct the session directly.
    std::unique_ptr<OMSYMAPISession> NewSession() {
        _OMSYMAPISessionInfo info = SessionInfo();
        return std::make_unique<OMSYMAPISession>(info);
    }
    std::vector<std::string> WaitLines() { return Lines(m_snap, "waiting for ["); }
    // Keeps only the durations. HostSleep records calls for the whole process, so a test that runs
    // several cases has to reset it between them.
    std::vector<unsigned int> Sleeps() {
        std::vector<unsigned int> out;
        for (const auto& c : OMSO::HostSleep::calls()) {
            out.push_back(c.milliseconds);
        }
        return out;
    }
};

TEST_F(SessionTest, ReadSessionOpensAndClosesWithoutLockLines) {
    // Open sessions are counted relative to this number, because the environment may already hold
    // some of its own.
    const int nOpen = m_sim.OpenSessions();
    auto session = NewSession();
    EXPECT_FALSE(session->IsHandleValid());
    session->SetAccessMode(OMSYMAPI_ACCMODE_READ);
    ASSERT_EQ(0, session->StartSession());
    EXPECT_TRUE(session->IsHandleValid());
    EXPECT_NE(0u, session->GetSessionHandle());
    EXPECT_EQ(nOpen + 1, m_sim.OpenSessions());

    // One entry is expected here, so journal[0] is the SymInitV of this start and its arguments
    // can be read without searching.
    const auto journal = m_sim.Journal();
    ASSERT_EQ(1u, journal.size());
    const auto& args = journal[0].at("args");
    EXPECT_EQ(0, args.at("accessMode").get<int>());
    EXPECT_EQ("Ombrel", args.at("vendor").get<std::string>());
    EXPECT_EQ(0x07060710u, args.at("version").get<unsigned>());
    const auto& init = args.at("init");
    EXPECT_EQ(106, init.at("version").get<int>());
    // No server name was given, so the connection mode is 0 and the service name stays empty. The
    // remote test below expects 2 and SYMAPI_SERVER for the same fields.
    EXPECT_EQ(0, init.at("connMode").get<int>());
    EXPECT_EQ("", init.at("serverService").get<std::string>());
    EXPECT_EQ("Nimbra_Ent_2000", init.at("appId").get<std::string>());

    EXPECT_EQ(0, session->TerminateSession(false));
    EXPECT_FALSE(session->IsHandleValid());
    // Ending a session drops its access mode back to NONE, so a caller has to choose a mode again
    // before the next start.
    EXPECT_EQ(OMSYMAPI_ACCMODE_NONE, session->GetAccessMode());
    EXPECT_EQ(nOpen, m_sim.OpenSessions());
    EXPECT_EQ((std::vector<std::string>{"SymInitV", "SymExit"}), m_sim.Calls());
    // Unlike a write session, a read session that gets in at once writes neither an acquired nor a
    // released line.
    EXPECT_TRUE(Lines(m_snap, "lock to SYMAPI DB").empty());
    EXPECT_TRUE(Sleeps().empty());
}

TEST_F(SessionTest, RemoteServerSessionAsksForTheServerService) {
    // The file starts with a comment line only, so no server entry exists before the session is
    // initialised.
    const std::string sNetCnfg = m_dir.path() + "/netcnfg";
    { std::ofstream(sNetCnfg) << "# services\n"; }
    // The path has to be configured before the session is constructed, since the server name is
    // already handled during initialisation.
    SetConfig("EventManager", "SYMAPI_NETCNFG_PATH", sNetCnfg);
    _OMSYMAPISessionInfo info = SessionInfo();
    info.sSymapiServer = "symserver";
    OMSYMAPISession session(info);
    session.SetAccessMode(OMSYMAPI_ACCMODE_READ);
    ASSERT_EQ(0, session.StartSession());
    const auto journal = m_sim.Journal();
    ASSERT_EQ(1u, journal.size());
    const auto& init = journal[0].at("args").at("init");
    EXPECT_EQ(2, init.at("connMode").get<int>());
    EXPECT_EQ("SYMAPI_SERVER", init.at("serverService").get<std::string>());
    EXPECT_EQ("Nimbra_Ent_2000", init.at("appId").get<std::string>());
}

// A refused server name leaves whatever entry the file already holds: the
// session must not connect remotely through it.
TEST_F(SessionTest, RefusedServerNameFailsTheStartWithoutConnecting) {
    const std::string sNetCnfg = m_dir.path() + "/netcnfg";
    const std::string sOld = "SYMAPI_SERVER  -  TCPIP  -  somebody-else  2707  NONSECURE\n";
    { std::ofstream(sNetCnfg) << sOld; }
    SetConfig("EventManager", "SYMAPI_NETCNFG_PATH", sNetCnfg);
    _OMSYMAPISessionInfo info = SessionInfo();
    info.sSymapiServer = "bad name";
    OMSYMAPISession session(info);
    session.SetAccessMode(OMSYMAPI_ACCMODE_READ);
    // Result 1 means the session refused by itself before reaching the library. A failed library
    // call gives 2 instead, and a deinitialised session gives 4.
    EXPECT_EQ(1, session.StartSession());
    EXPECT_FALSE(session.IsHandleValid());
    EXPECT_TRUE(m_sim.Journal().empty()) << "SymInitV was not called";
    // The refusal's line is logged at initialisation and again by the start.
    EXPECT_EQ(2u, Lines(m_snap, "Invalid SYMAPI Remote Server name").size());
    EXPECT_TRUE(Logged(m_snap, "Invalid SYMAPI Remote Server name: it must be 1 to 34 characters without blanks or "
                               "line breaks", 2, kStartTag));
    // Reads the file back byte for byte: a refused name must neither rewrite nor remove the entry
    // that was there.
    std::ifstream in(sNetCnfg);
    std::string sNow((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(sOld, sNow);

    // Initialised again with an acceptable name, the session starts.
    info.sSymapiServer = "symserver";
    // The refusal is not permanent. Initialize on the same object takes the corrected record, and
    // the mode is then chosen again before the start.
    ASSERT_EQ(0, session.Initialize(info));
    session.SetAccessMode(OMSYMAPI_ACCMODE_READ);
    EXPECT_EQ(0, session.StartSession());
    EXPECT_EQ(0, session.TerminateSession(false));
}

TEST_F(SessionTest, WriteSessionLogsAcquiredAndReleasedLines) {
    auto session = NewSession();
    session->SetAccessMode(OMSYMAPI_ACCMODE_WRITE);
    ASSERT_EQ(0, session->StartSession());
    EXPECT_TRUE(Logged(m_snap, "SymInit acquired [WRITE] lock to SYMAPI DB", 0, kStartTag));
    ASSERT_EQ(0, session->TerminateSession(false));
    EXPECT_TRUE(Logged(m_snap, "SymExit released [WRITE] lock to SYMAPI DB", 0, kTerminateTag));
    // InitModes lists the access mode passed with each SymInitV: 0 for a read, 1 for a plain write
    // and 4 for a blocking write.
    EXPECT_EQ((std::vector<int>{1}), m_sim.InitModes());
}

TEST_F(SessionTest, DefaultRetriesLogEveryTenthAttemptOnTheVirtualClock) {
    // The argument is the number of starts that find the lock taken. 1000 is well above the 300
    // default attempts, so the lock never comes free in this test.
    m_sim.HoldDbLock(1000);
    auto session = NewSession();
    session->SetAccessMode(OMSYMAPI_ACCMODE_WRITE);
    EXPECT_EQ(2, session->StartSession());
    EXPECT_EQ(38, session->GetSymAPIErrCode());
    EXPECT_FALSE(session->IsHandleValid());
    EXPECT_EQ(OMSYMAPISession::STATE_FAILED, session->GetState());

    std::vector<std::string> expected;
    // With this many attempts only each tenth is logged: 10, 20 and so on up to 300, which makes
    // 30 lines for 300 refusals.
    for (int n = 10; n <= 300; n += 10) {
        expected.push_back("Attempt [" + std::to_string(n) + " of 300] waiting for [WRITE] lock on SYMAPI DB, retrying...");
    }
    EXPECT_EQ(expected, WaitLines());
    // There is a sleep after the last attempt too, so 300 attempts give 300 sleeps and not 299. At
    // 1000 ms each the virtual clock ends at 300000.
    EXPECT_EQ(std::vector<unsigned int>(300, 1000u), Sleeps());
    EXPECT_EQ(300000u, OMSO::HostSleep::virtualNowMs());
    EXPECT_EQ(std::vector<int>(300, 38), m_sim.Codes("SymInitV"));
}

TEST_F(SessionTest, ConfiguredRetryCountAndWait) {
    // Up to 10 attempts each one is logged. Above that, the tenths and the last are, so 12
    // attempts log 10 and 12. An attempt count of zero or less still makes one attempt, and a wait
    // of zero or less falls back to one second.
    const struct {
        const char* szAttempts;  // null: not configured
        const char* szWait;
        int nAttempts;
        std::vector<int> loggedAttempts;
        // The wait is configured in seconds and slept in milliseconds. 4294967 s becomes
        // 4294967000 ms, which still fits 32 unsigned bits, while 5000000 s would be 5000000000 ms
        // and is held at 4294967295.
        unsigned int nSleepMs;
    } cases[] = {
        {"5", nullptr, 5, {1, 2, 3, 4, 5}, 1000},
        {"5", "3", 5, {1, 2, 3, 4, 5}, 3000},
        {"10", "0", 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1000},
        {"12", "-4", 12, {10, 12}, 1000},
        {"0", nullptr, 1, {1}, 1000},
        {"-7", nullptr, 1, {1}, 1000},
        // A wait too long for the host sleep is cut to the longest it takes,
        // never wrapped round to a short one.
        {"1", "5000000", 1, {1}, 4294967295u},
        {"1", "4294967", 1, {1}, 4294967000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("attempts ") + (c.szAttempts ? c.szAttempts : "-") + " wait " +
                     (c.szWait ? c.szWait : "-"));
        // Settings of the previous case must not leak into this one, because a null column stands
        // for a key that is not set. The library's home directory is therefore configured again as
        // well.
        OMPlatformInfo::reset();
        SetConfig("EventManager", "SYMAPI_HOME_DIR", m_dir.path());
        if (c.szAttempts != nullptr) SetConfig("~Hostmod", "nSymmDBLockRetryAttempts", c.szAttempts);
        if (c.szWait != nullptr) SetConfig("~Hostmod", "nSymmDBLockRetryWaitSecs", c.szWait);
        // Clears the recorded sleeps, so that Sleeps() below returns this case's waits only.
        OMSO::HostSleep::reset();
        m_sim.HoldDbLock(1000);
        // Each case logs to its own snapshot. With the shared m_snap, the waiting lines of earlier
        // cases would show up in the comparison.
        OMSO::HostSnapInfo snap("retries");
        _OMSYMAPISessionInfo info = SessionInfo();
        info.pLogger = &snap;
        OMSYMAPISession session(info);
        // Read sessions go through the same retries when the lock is taken; only the mode named in
        // the line differs.
        session.SetAccessMode(OMSYMAPI_ACCMODE_READ);
        EXPECT_EQ(2, session.StartSession());

        std::vector<std::string> expected;
        for (int n : c.loggedAttempts) {
            expected.push_back("Attempt [" + std::to_string(n) + " of " + std::to_string(c.nAttempts) +
                               "] waiting for [READ] lock on SYMAPI DB, retrying...");
        }
        EXPECT_EQ(expected, Lines(snap, "waiting for ["));
        EXPECT_EQ(std::vector<unsigned int>(c.nAttempts, c.nSleepMs), Sleeps());
    }
}

TEST_F(SessionTest, LockFreedDuringRetriesLetsTheSessionStart) {
    SetConfig("~Hostmod", "nSymmDBLockRetryAttempts", "5");
    // Two starts are refused and the third succeeds, hence the codes 38, 38, 0, two waiting lines
    // and 2 x 1000 ms on the clock.
    m_sim.HoldDbLock(2);
    auto session = NewSession();
    session->SetAccessMode(OMSYMAPI_ACCMODE_WRITE);
    ASSERT_EQ(0, session->StartSession());
    // The 38 left by the refused attempts is replaced once an attempt succeeds.
    EXPECT_EQ(0, session->GetSymAPIErrCode());
    EXPECT_EQ(OMSYMAPISession::STATE_ACTIVE, session->GetState());
    EXPECT_EQ(2u, WaitLines().size());
    EXPECT_EQ((std::vector<int>{38, 38, 0}), m_sim.Codes("SymInitV"));
    EXPECT_EQ(2000u, OMSO::HostSleep::virtualNowMs());
}

// Another process holds the database lock; it lets go after the third wait,
// and the write session starts on the fourth attempt.
TEST_F(SessionTest, WriteSessionWaitsForAnotherProcessHoldingTheLock) {
    SetConfig("~Hostmod", "nSymmDBLockRetryAttempts", "5");
    // Two pipes keep the processes in step: fromChild reports that the lock is taken, and toChild
    // tells the child to let it go.
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(0, pipe(toChild));
    ASSERT_EQ(0, pipe(fromChild));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Each process closes the pipe ends it does not use. Otherwise the child would hold a
        // write end of its own pipe, and its read could not end if the parent went away.
        close(toChild[1]);
        close(fromChild[0]);
        int nToken = m_sim.LockDb(false);
        // Reports L when the lock was taken and E when it was not, so the parent can stop at once
        // instead of testing against a free lock.
        char c = nToken > 0 ? 'L' : 'E';
        (void)!write(fromChild[1], &c, 1);
        (void)!read(toChild[0], &c, 1);
        m_sim.UnlockDb(nToken);
        // Leaves without returning into the test framework or running exit handlers, which belong
        // to the parent process.
        _exit(0);
    }
    close(toChild[0]);
    close(fromChild[1]);
    char c = 0;
    // Blocks until the child has reported. Without this the session could start before the lock is
    // held and succeed on its first attempt.
    ASSERT_EQ(1, read(fromChild[0], &c, 1));
    ASSERT_EQ('L', c);

    int nSleeps = 0;
    // The hook runs inside each host sleep. On the third it tells the child to unlock and waits
    // for it to exit, so the lock is certainly free before attempt four, however the two processes
    // are scheduled.
    OMSO::HostSleep::setHook([&](unsigned int) {
        if (++nSleeps == 3) {
            char go = 'G';
            (void)!write(toChild[1], &go, 1);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    });
    auto session = NewSession();
    session->SetAccessMode(OMSYMAPI_ACCMODE_WRITE);
    EXPECT_EQ(0, session->StartSession());
    // The hook refers to local variables of this test, so it has to be removed before they go out
    // of scope.
    OMSO::HostSleep::setHook(nullptr);
    close(toChild[1]);
    close(fromChild[0]);

    EXPECT_EQ((std::vector<std::string>{
                  "Attempt [1 of 5] waiting for [WRITE] lock on SYMAPI DB, retrying...",
                  "Attempt [2 of 5] waiting for [WRITE] lock on SYMAPI DB, retrying...",
                  "Attempt [3 of 5] waiting for [WRITE] lock on SYMAPI DB, retrying...",
              }),
              WaitLines());
    // Three refusals and then success: the attempt that gets the lock writes no waiting line,
    // which is why the list above stops at 3 of 5.
    EXPECT_EQ((std::vector<int>{38, 38, 38, 0}), m_sim.Codes("SymInitV"));
    EXPECT_TRUE(Logged(m_snap, "SymInit acquired [WRITE] lock to SYMAPI DB", 0, kStartTag));
    EXPECT_EQ(0, session->TerminateSession(false));
}

TEST_F(SessionTest, BlockingWriteSessionsUseWriteWait) {
    // Set before the session is built, as the blocking switch is already settled when the
    // constructor returns.
    SetConfig("~Hostmod", "bSymmDBLockBlocking", "1");
    auto session = NewSession();
    session->SetAccessMode(OMSYMAPI_ACCMODE_WRITE);
    ASSERT_EQ(0, session->StartSession());
    // The caller asked for WRITE; with the switch on, the start itself changes the mode, and
    // GetAccessMode shows the changed one until the session ends.
    EXPECT_EQ(OMSYMAPI_ACCMODE_WRITE_WAIT, session->GetAccessMode());
    ASSERT_EQ(0, session->TerminateSession(false));
    EXPECT_EQ(OMSYMAPI_ACCMODE_NONE, session->GetAccessMode());
    // The filter would also match a retry line, which contains "lock on". An exact list of three
    // therefore shows that no attempt was repeated.
    EXPECT_EQ((std::vector<std::string>{
                  "SymInit acquiring [WRITE_WAIT] lock on SYMAPI DB",
                  "SymInit acquired [WRITE_WAIT] lock to SYMAPI DB",
                  "SymExit released [WRITE_WAIT] lock to SYMAPI DB",
              }),
              Lines(m_snap, "lock "));
    EXPECT_EQ((std::vector<int>{4}), m_sim.InitModes());

    // Read sessions are not affected.
    session->SetAccessMode(OMSYMAPI_ACCMODE_READ);
    ASSERT_EQ(0, session->StartSession());
    ASSERT_EQ(0, session->TerminateSession(false));
    EXPECT_EQ((std::vector<int>{4, 0}), m_sim.InitModes());
    // Still the three lines of the write session: the read session added none, even with the
    // blocking switch on.
    EXPECT_EQ(3u, Lines(m_snap, "lock ").size());
}

TEST_F(SessionTest, BlockingSwitchOnlyForTheValueOne) {
    // The switch is compared with 1 and not treated as a truth value, so 2 leaves the session
    // non-blocking and the write goes out as mode 1.
    SetConfig("~Hostmod", "bSymmDBLockBlocking", "2");
    auto session = NewSession();
    EXPECT_FALSE(session->IsBlocking());
    session->SetAccessMode(OMSYMAPI_ACCMODE_WRITE);
    ASSERT_EQ(0, session->StartSession());
    EXPECT_EQ((std::vector<int>{1}), m_sim.InitModes());
}

TEST_F(SessionTest, StartRefusalsCallNothing) {
    auto session = NewSession();
    // No access mode chosen.
    EXPECT_EQ(1, session->StartSession());
    // A new session has the mode NONE, so a start without SetAccessMode is refused rather than
    // falling back to reading.
    EXPECT_TRUE(Logged(m_snap, "Session access mode is invalid [NONE]", 2, kStartTag));
    // A mode the library does not know.
    session->SetAccessMode(static_cast<OMSYMAPIAccessMode>(7));
    // The cast forces in a number outside the enumeration. It is reported as a number, where the
    // unset mode above is reported by name.
    EXPECT_EQ(1, session->StartSession());
    EXPECT_TRUE(Logged(m_snap, "Invalid SYMAPI session access mode [7] specified.", 2, kStartTag));
    EXPECT_TRUE(m_sim.Calls().empty());

    // Already active: no second SymInitV.
    session->SetAccessMode(OMSYMAPI_ACCMODE_READ);
    ASSERT_EQ(0, session->StartSession());
    // Starting an active session counts as success and is logged at level 0, where the two
    // refusals above are logged at level 2.
    EXPECT_EQ(0, session->StartSession());
    EXPECT_TRUE(Logged(m_snap, "SymInit not called as session is active", 0, kStartTag));
    EXPECT_EQ(1u, m_sim.Calls({"SymInitV"}).size());
}

TEST_F(SessionTest, OtherSymInitFailuresAreNotRetried) {
    // The last argument limits the fault to one call, so the second start at the end of this test
    // gets through.
    m_sim.Fault("SymInitV", 1234, 0, 1);
    auto session = NewSession();
    session->SetAccessMode(OMSYMAPI_ACCMODE_READ);
    EXPECT_EQ(2, session->StartSession());
    EXPECT_EQ(1234, session->GetSymAPIErrCode());
    EXPECT_EQ(OMSYMAPISession::STATE_FAILED, session->GetState());
    EXPECT_TRUE(Logged(m_snap, "SymInit failed with error [1234]", 2, kStartTag));
    // Only the lock code 38 leads to waiting in these tests. With 1234 the start gives up on the
    // first call, without a sleep.
    EXPECT_TRUE(OMSO::HostSleep::calls().empty());
    // A later start tries afresh.
    EXPECT_EQ(0, session->StartSession());
}

// A session whose SymExit failed is still the library's, with its lock: the
// process ends it before anything else, and never waits for that lock as if
// another user held it.
TEST_F(SessionTest, ASessionWhoseEndFailedIsEndedBeforeTheNextStart) {
    // Calls are listed from the first, failed end onwards. In the second case SymExit fails once,
    // the next start repeats it with success and only then calls SymInitV. In the third the repeat
    // fails too, so no SymInitV follows and the start returns 2.
    struct Case {
        const char* name;
        bool bStartNext;      // next: a start (else a second end)
        int nExitFailures;    // SymExit calls refused
        int nResult;          // of the next call
        std::vector<std::string> calls;  // after the first session's start
        int nStateAfter;
    } cases[] = {
        {"a second end", false, 1, 0, {"SymExit", "SymExit"}, OMSYMAPISession::STATE_NOT_STARTED},
        {"the next start", true, 1, 0, {"SymExit", "SymExit", "SymInitV"}, OMSYMAPISession::STATE_ACTIVE},
        {"the next start, the end refused again", true, 2, 2, {"SymExit", "SymExit"},
         OMSYMAPISession::STATE_END_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int nOpen = m_sim.OpenSessions();
        auto session = NewSession();
        session->SetAccessMode(OMSYMAPI_ACCMODE_WRITE);
        ASSERT_EQ(0, session->StartSession());
        // Drops the SymInitV of the first start, so that the calls compared below begin with the
        // failing SymExit.
        m_sim.ClearJournal();
        m_sim.Fault("SymExit", 555, 0, c.nExitFailures);
        EXPECT_EQ(2, session->TerminateSession(false));
        EXPECT_EQ(555, session->GetSymAPIErrCode());
        EXPECT_EQ(OMSYMAPISession::STATE_END_FAILED, session->GetState());
        // The session object shows no valid handle and no mode, yet the library still counts the
        // session as open, as the check against nOpen + 1 shows. STATE_END_FAILED is what tells
        // this apart from a session that ended.
        EXPECT_FALSE(session->IsHandleValid());
        EXPECT_EQ(OMSYMAPI_ACCMODE_NONE, session->GetAccessMode());
        EXPECT_TRUE(Logged(m_snap, "SYMAPI - SymExit() failed with error (555)", 2, kTerminateTag));
        EXPECT_EQ(nOpen + 1, m_sim.OpenSessions());

        if (c.bStartNext) {
            // The failed end has already reset the mode to NONE. Without choosing one again the
            // start would be refused for its mode and not reach the pending end.
            session->SetAccessMode(OMSYMAPI_ACCMODE_WRITE);
            EXPECT_EQ(c.nResult, session->StartSession());
        } else {
            EXPECT_EQ(c.nResult, session->TerminateSession(false));
        }
        EXPECT_EQ(c.calls, m_sim.Calls());
        EXPECT_EQ(c.nStateAfter, session->GetState());
        // The lock in the way is this process's own. Waiting for it could not help, so neither
        // path may sleep.
        EXPECT_TRUE(OMSO::HostSleep::calls().empty()) << "no wait for the process's own lock";
        if (c.nResult == 2) {
            EXPECT_TRUE(Logged(m_snap,
                               "SYMAPI - SymExit() failed with error (555) again: the session this process holds "
                               "keeps the SYMAPI DB lock, no new session is started",
                               2, kStartTag));
            // Both faults are used up by now, so a direct call through the function table
            // succeeds. The session still returns the library's handle here although IsHandleValid
            // is false, which lets the test close it before the next case.
            EXPECT_EQ(0, m_pTable->SymExit(session->GetSessionHandle(), 0));
        }
        session.reset();
        EXPECT_EQ(nOpen, m_sim.OpenSessions());
    }
}

TEST_F(SessionTest, DestroyingTheSessionEndsIt) {
    const int nOpen = m_sim.OpenSessions();
    {
        // The inner block ends without TerminateSession, so the SymExit seen below can only come
        // from destroying the session.
        auto session = NewSession();
        session->SetAccessMode(OMSYMAPI_ACCMODE_READ);
        ASSERT_EQ(0, session->StartSession());
        EXPECT_EQ(nOpen + 1, m_sim.OpenSessions());
    }
    EXPECT_EQ(nOpen, m_sim.OpenSessions());
    EXPECT_EQ((std::vector<std::string>{"SymInitV", "SymExit"}), m_sim.Calls());
}

TEST_F(SessionTest, DeinitialisedSessionRefusesEverything) {
    auto session = NewSession();
    // Ending a session that was never started returns 1 and logs at level 0, with the state number
    // 0 in the text; no SymExit is made.
    EXPECT_EQ(1, session->TerminateSession(false));
    EXPECT_TRUE(Logged(m_snap, "SYMAPI - SymExit() not called as session state is (0)", 0, kTerminateTag));
    EXPECT_EQ(0, session->DeInitialize());
    session->SetAccessMode(OMSYMAPI_ACCMODE_READ);
    // After DeInitialize, start and end both return 4, even though a valid access mode has been
    // set.
    EXPECT_EQ(4, session->StartSession());
    EXPECT_EQ(4, session->TerminateSession(false));
    EXPECT_FALSE(session->IsHandleValid());
    // One line from the start and one from the end; asking IsHandleValid logs nothing.
    EXPECT_EQ(2u, Lines(m_snap, "SYMAPI is not initialized").size());
    _OMSYMAPIERRORInfo info = session->GetErrorMessage(2);
    // No library code is on record here, so the result passed in comes back unchanged with the
    // general text.
    EXPECT_EQ(2, info.nErrorCode);
    EXPECT_EQ("Internal error", info.sErrorMessage);
    EXPECT_TRUE(m_sim.Calls().empty());
}

TEST_F(SessionTest, SessionErrorTextNamesTheLastCode) {
    m_sim.Fault("SymInitV", 1234, 0, 1);
    auto session = NewSession();
    session->SetAccessMode(OMSYMAPI_ACCMODE_READ);
    EXPECT_EQ(2, session->StartSession());
    // Result 2 stands for a failed library call, so the answer carries the library's last code,
    // 1234, and its symbol instead of the 2 passed in.
    _OMSYMAPIERRORInfo info = session->GetErrorMessage(2);
    EXPECT_EQ(1234, info.nErrorCode);
    EXPECT_EQ(m_pTable->SymErrorSymbol(1234), info.sErrorMessage);
    // Result 1 is the session's own refusal. It is returned as it is, although 1234 is still the
    // last library code.
    _OMSYMAPIERRORInfo other = session->GetErrorMessage(1);
    EXPECT_EQ(1, other.nErrorCode);
    EXPECT_EQ("Internal error", other.sErrorMessage);
}

}  // namespace
}  // namespace bindingtest
