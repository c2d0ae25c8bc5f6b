// OmCimConnection against smis-sim: connecting over HTTP and HTTPS, the
// connection lock, the queries and their retry policy driven by the
// provider's fault knobs.
#include "TempDir.h"
#include "OmCimConnection.h"
#include "OmSmisConfig.h"
#include "SimProvider.h"

#include <smissim/Fixtures.h>
#include <smissim/Provider.h>
#include <smissim/Server.h>
#include <smissim/TestCerts.h>

#include <host/HostLog.h>
#include <host/LuUtils.h>
#include <host/OMPlatformInfo.h>
#include <host/SnapInfo.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace om_cim_connection_test {

using namespace Pegasus;

namespace {

const char kUser[] = "smis-admin";
const char kPassword[] = "Zq9-Secret-Pw";
// Path of a volume in the shipped fixtures. Tests derive the path of a missing volume from it by
// replacing the DeviceID 0001A with 0FFFF, so that text must occur in it.
const char kVol1[] =
    "Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"0001A\","
    "SystemCreationClassName=\"Symm_StorageSystem\",SystemName=\"SYMMETRIX-+-000194900123\"";

using omtest::TempDir;

// Tries the lock from a second thread, because a lock that lets its own holder in again would look
// free to the calling thread. The join comes before the return, so taken is final when it is read.
bool freeForOthers(OmCriticalSection& cs) {
    bool taken = false;
    std::thread([&] {
        taken = cs.enter(false);
        if (taken) cs.leave();
    }).join();
    return taken;
}

// Tests start the server themselves, after any settings they need, and then build connections from
// params(). The provider object is shared with the server, so a test can change its options while
// requests are being served.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        OMPlatformInfo::reset();
        // Sleeps are made virtual and the record of them emptied, so TearDown can tell whether the
        // code under test asked for a pause.
        OMSO::HostSleep::setVirtual(true);
        OMSO::HostSleep::reset();
        provider = std::make_shared<smissim::Provider>();
        smissim::loadFixtureDir(*provider, SMIS_FIXTURES_DIR);
    }

    void TearDown() override {
        // The server is null when a test ends before calling startServer().
        if (server) server->stop();
        // The retry policy never pauses.
        EXPECT_TRUE(OMSO::HostSleep::calls().empty());
        // Applies to each test of this fixture: neither the text nor the tag of a captured line
        // may contain the password, whichever path the test took.
        for (const auto& r : cap.records()) {
            EXPECT_EQ(std::string::npos, r.text.find(kPassword)) << r.text;
            EXPECT_EQ(std::string::npos, r.tag.find(kPassword)) << r.tag;
        }
        OMSO::HostSleep::clearOverride();
        OMPlatformInfo::reset();
    }

    // Has to run before params() or where(), since both read the running server. With tls the
    // certificates are created first, because the server options need their file paths.
    void startServer(bool tls = false) {
        smissim::ServerOptions o;
        o.user = kUser;
        o.password = kPassword;
        if (tls) {
            certs = smissim::makeTestCertificates(certDir.path());
            o.tlsCert = certs.serverCert;
            o.tlsKey = certs.serverKey;
        }
        server = std::make_unique<smissim::SimServer>(o, provider);
        server->start();
    }

    // The timeout is in seconds here while the client reports milliseconds: the default of 300
    // shows up as 300000 in GetClient().getTimeout().
    OmCimomParams params(short timeoutSecs = 300, bool ssl = false) const {
        OmCimomParams p = smistest::cimomOf(*server, "root/emc", kUser, kPassword);
        p.m_TimeoutSecs = timeoutSecs;
        p.m_UseSSL = ssl;
        return p;
    }

    static void setHostmod(const char* name, const std::string& value) {
        OMPlatformInfo::setValue("~Hostmod", name, value);
    }

    std::string where() const { return "127.0.0.1:" + std::to_string(server->port()); }

    size_t count(const std::string& part) const { return cap.count(part); }

    // Counts only lines whose tag, level and whole text match, so a line that merely mentions
    // verification does not change the number of handshakes found.
    size_t verificationLines() const {
        size_t n = 0;
        for (const auto& r : cap.records())
            if (r.tag == "VerifySslCert" && r.level == 2 && r.text == "SSL certificate verified, plain encryption") ++n;
        return n;
    }

    // Collects ids from logged requests. A connection that was opened but carried no request does
    // not appear, so the result can be smaller than the server's own connection counter.
    std::set<std::uint64_t> connectionIds() const {
        std::set<std::uint64_t> ids;
        for (const auto& e : server->log().entries()) ids.insert(e.connection);
        return ids;
    }

    OMSO::LogCapture cap;
    std::shared_ptr<smissim::Provider> provider;
    std::unique_ptr<smissim::SimServer> server;
    // The certificate files stay on disk as long as the fixture, which covers the reads made when
    // a client connects later in the test.
    TempDir certDir;
    smissim::TestCertificates certs;
};

// ---------------------------------------------------------------------------
// Connecting

TEST_F(ConnectionTest, MissingParametersCreateNoClient) {
    startServer();
    // Each entry empties one of the four required parameters, so a round shows that this one alone
    // is enough to stop the connect.
    const std::vector<void (*)(OmCimomParams&)> blank = {
        [](OmCimomParams& p) { p.m_Password.clear(); },
        [](OmCimomParams& p) { p.m_UserName.clear(); },
        [](OmCimomParams& p) { p.m_Address.clear(); },
        [](OmCimomParams& p) { p.m_NameSpace.clear(); },
    };
    for (auto f : blank) {
        // Without clearing, the line logged in an earlier round would be counted again and the
        // expected count of one would fail.
        cap.clear();
        OmCimConnection conn;
        OmCimomParams p = params();
        f(p);
        conn.m_Cimom.SetCimom(p);
        EXPECT_EQ(1, conn.ConnectCimom());
        EXPECT_EQ(1u, count("Insufficient parameters for CIMOM connection"));
        EXPECT_FALSE(conn.HasClient());
        EXPECT_EQ(OM_CIM_DISCONNECTED, conn.m_Cimom.GetConnState());
    }
    // Not even a socket was opened: the parameters are checked before the network is touched, in
    // all four rounds.
    EXPECT_EQ(0u, server->counters().connections);
}

TEST_F(ConnectionTest, RefusedConnectionIsTriedUpToTheBudgetPlusOne) {
    startServer();
    OmCimConnection conn;
    conn.m_Cimom.SetCimom(params());
    server->setRefuseConnections(true);
    EXPECT_EQ(1, conn.ConnectCimom());
    // The budget from params() is 5 and the first attempt comes on top of it: 5 + 1 = 6 attempts,
    // each leaving one "Trying" line and one "Cannot connect" line.
    EXPECT_EQ(6u, count(" Trying connection over http port [" + std::to_string(server->port()) + "]"));
    EXPECT_EQ(6u, count("Cannot connect to CIMOM 127.0.0.1:" + std::to_string(server->port())));
    EXPECT_FALSE(conn.HasClient());
    // A failed connect leaves no client behind, and GetClient() reports that by throwing rather
    // than by returning something unusable.
    EXPECT_THROW(conn.GetClient(), NotConnectedException);
}

TEST_F(ConnectionTest, ConnectOnAConnectedClientOpensNoConnection) {
    startServer();
    OmCimConnection conn;
    conn.m_Cimom.SetCimom(params());
    ASSERT_EQ(0, conn.ConnectCimom());
    EXPECT_TRUE(cap.contains("OmCimConnection::ConnectCimom", "Connected " + where() + ", timeout = 300"));
    EXPECT_EQ(OM_CIM_CONNECTED, conn.m_Cimom.GetConnState());
    EXPECT_EQ(300000u, conn.GetClient().getTimeout());
    // The server counts a connection when it accepts it, which can be after
    // connect() returned; once a request has been answered on a later
    // connection every earlier one has been accepted and counted.
    EXPECT_EQ(3u, conn.GetInstanceNames("Symm_StorageVolume").size());
    const auto before = server->counters().connections;

    // The odd timeout and the state set by hand are markers. The second connect must put the state
    // back to connected but keep the 1234 ms, which shows that the existing client was neither
    // replaced nor set up again.
    conn.GetClient().setTimeout(1234);
    conn.m_Cimom.SetConnState(OM_CIM_RECONNECTING);
    EXPECT_EQ(0, conn.ConnectCimom());
    EXPECT_EQ(1u, count("AlreadyConnectedException: Continuing ..."));
    EXPECT_EQ(OM_CIM_CONNECTED, conn.m_Cimom.GetConnState());
    EXPECT_EQ(1234u, conn.GetClient().getTimeout());
    EXPECT_EQ(before, server->counters().connections);

    // Requests share one connection.
    EXPECT_EQ(3u, conn.GetInstanceNames("Symm_StorageVolume").size());
    EXPECT_EQ(1u, conn.GetInstances("Symm_StorageSystem", CIMPropertyList()).size());
    // Three queries have been logged by now, one before the second connect and two after it, and
    // all carry the same connection id.
    EXPECT_EQ(1u, connectionIds().size());

    EXPECT_EQ(0, conn.DisconnectCimom());
    EXPECT_TRUE(cap.contains("Disconnected from " + where()));
    EXPECT_EQ(OM_CIM_DISCONNECTED, conn.m_Cimom.GetConnState());
    EXPECT_FALSE(conn.HasClient());
    // Without a client disconnecting only sets the state.
    conn.m_Cimom.SetConnState(OM_CIM_CONNECTED);
    EXPECT_EQ(0, conn.DisconnectCimom());
    EXPECT_EQ(OM_CIM_DISCONNECTED, conn.m_Cimom.GetConnState());
    // Two disconnects ran but only the first had a client, so the line appears once.
    EXPECT_EQ(1u, count("going to disconnect connection"));
}

TEST_F(ConnectionTest, DestroyingAConnectedConnectionReleasesItsClient) {
    startServer();
    auto conn = std::make_unique<OmCimConnection>();
    conn->m_Cimom.SetCimom(params());
    ASSERT_EQ(0, conn->ConnectCimom());
    // A request is made first so that the client holds an open, used connection when it is
    // destroyed without a disconnect.
    ASSERT_EQ(3u, conn->GetInstanceNames("Symm_StorageVolume").size());
    conn.reset();  // the leak checker of the sanitizer build would see a lost client
    SUCCEED();
}

// ---------------------------------------------------------------------------
// HTTPS

TEST_F(ConnectionTest, UntrustedCertificateFailsOnceAndReleasesTheLock) {
    startServer(true);
    OmCimConnection conn;
    // SSL is requested but no trust store is configured, so the server's certificate has nothing
    // to be verified against.
    conn.m_Cimom.SetCimom(params(300, true));
    EXPECT_EQ(1, conn.ConnectCimom());
    // A certificate failure is final: one attempt here, against the six made when a plain
    // connection is refused.
    EXPECT_EQ(1u, count(" Trying connection over https port [" + std::to_string(server->port()) + "]"));
    EXPECT_EQ(1u, count("Acquiring connection lock"));
    EXPECT_EQ(1u, count("Connection lock acquired"));
    EXPECT_EQ(1u, count("Connection lock released"));
    EXPECT_EQ(0u, verificationLines());
    EXPECT_FALSE(conn.HasClient());
    // The lock is shared by all connections of the process. If the failure path kept it, another
    // thread's connect would be blocked, so this is checked from a second thread.
    EXPECT_TRUE(freeForOthers(OmCimConnection::m_ConnLock()));
}

TEST_F(ConnectionTest, TrustedCertificateIsVerifiedOncePerHandshake) {
    startServer(true);
    // The trust store has to be set before the connect, because the handshake during
    // ConnectCimom() already depends on it.
    setHostmod(OM_SMIS_TRUST_STORE, certs.caCert);
    OmCimConnection conn;
    conn.m_Cimom.SetCimom(params(300, true));
    ASSERT_EQ(0, conn.ConnectCimom()) << cap.dump();
    EXPECT_TRUE(cap.contains("Connected " + where() + ", timeout = 300"));
    EXPECT_EQ(1u, count("Connection lock released"));
    EXPECT_EQ(1u, verificationLines());
    EXPECT_TRUE(freeForOthers(OmCimConnection::m_ConnLock()));
    // The first request opens the persistent connection: one more handshake.
    EXPECT_EQ(3u, conn.GetInstanceNames("Symm_StorageVolume").size());
    EXPECT_EQ(3u, conn.GetInstanceNames("Symm_StorageVolume").size());
    // One verification for the connect and one for the first request make 2. The second
    // enumeration reuses the open connection and adds none.
    EXPECT_EQ(2u, verificationLines());
    EXPECT_EQ(0, conn.DisconnectCimom());
}

TEST_F(ConnectionTest, TrustStoreOfAnotherAuthorityIsRefused) {
    startServer(true);
    TempDir other;
    // A second, unrelated authority is made in its own directory. The store is therefore valid in
    // itself but did not sign the server's certificate.
    auto foreign = smissim::makeTestCertificates(other.path());
    setHostmod(OM_SMIS_TRUST_STORE, foreign.caCert);
    OmCimConnection conn;
    conn.m_Cimom.SetCimom(params(300, true));
    EXPECT_EQ(1, conn.ConnectCimom());
    EXPECT_EQ(0u, verificationLines());
    // The failure comes before any CIM request is sent, so the request log stays empty.
    EXPECT_EQ(0u, server->log().entries().size());
}

TEST_F(ConnectionTest, DisabledConnectionLockIsNeitherTakenNorLogged) {
    startServer(true);
    setHostmod(OM_SMIS_TRUST_STORE, certs.caCert);
    setHostmod(OM_PEGASUS_DISABLE_CONNLOCK, "1");
    OmCimConnection conn;
    conn.m_Cimom.SetCimom(params(300, true));
    // Another thread holds the lock all along: the connect does not wait for it.
    std::mutex m;
    // Both flags are guarded by m and waited for with a predicate, so neither an early notify nor
    // a spurious wake-up can upset the order: lock held, connect, done, lock released.
    std::condition_variable cv;
    bool held = false, done = false;
    std::thread holder([&] {
        OmCriticalSectionLock lock(&OmCimConnection::m_ConnLock());
        std::unique_lock<std::mutex> l(m);
        held = true;
        cv.notify_all();
        // Waiting gives up only m. The connection lock taken above stays with this thread until
        // done is set and the lambda ends.
        cv.wait(l, [&] { return done; });
    });
    {
        std::unique_lock<std::mutex> l(m);
        // The connect may start only once the lock is really held elsewhere; otherwise it could
        // succeed without proving anything.
        cv.wait(l, [&] { return held; });
    }
    // This is an EXPECT on purpose: an ASSERT would return from the test with the holder thread
    // still unjoined, and destroying a joinable std::thread ends the process.
    EXPECT_EQ(0, conn.ConnectCimom());
    {
        std::lock_guard<std::mutex> l(m);
        done = true;
    }
    cv.notify_all();
    holder.join();
    // Two spellings are searched because the lock messages differ in case: "Acquiring connection
    // lock" and "Connection lock acquired".
    EXPECT_EQ(0u, count("connection lock"));
    EXPECT_EQ(0u, count("Connection lock"));
    EXPECT_EQ(0, conn.DisconnectCimom());
}

// ---------------------------------------------------------------------------
// Queries and their retry policy

TEST_F(ConnectionTest, QueriesRunInTheConnectionsNamespace) {
    startServer();
    OmCimConnection conn;
    conn.m_Cimom.SetCimom(params());
    ASSERT_EQ(0, conn.ConnectCimom());
    CIMInstance vol = conn.GetInstance(CIMObjectPath(kVol1));
    EXPECT_NE(PEG_NOT_FOUND, vol.findProperty("EMCWWN"));
    Array<CIMInstance> named =
        conn.GetInstances("CIM_StorageVolume", CIMPropertyList(Array<CIMName>{CIMName("Name")}));
    ASSERT_EQ(3u, named.size());
    // The property list names only Name, so an instance comes back with a single property although
    // the class has more.
    EXPECT_EQ(1u, named[0].getPropertyCount());
    Array<CIMObjectPath> sys =
        conn.GetAssociatorNames(CIMObjectPath(kVol1), "CIM_SystemDevice", "CIM_ComputerSystem", "", "");
    ASSERT_EQ(1u, sys.size());
    EXPECT_EQ("Symm_StorageSystem", sys[0].getClassName().getString().str());
    // None of the calls above names a namespace; the one in the log comes from the connection
    // parameters.
    for (const auto& e : server->log().entries()) EXPECT_EQ("root/emc", e.nameSpace) << e.operation;
    EXPECT_EQ((std::vector<std::string>{"GetInstance", "EnumerateInstances", "AssociatorNames"}),
              server->log().operations());
}

TEST_F(ConnectionTest, HttpErrorsLengthenTheTimeoutAndReconnectUntilTheBudgetEnds) {
    startServer();
    OmCimConnection conn;
    conn.m_Cimom.SetCimom(params(100));
    ASSERT_EQ(0, conn.ConnectCimom());
    // A thousand failures are far more than the budget can use up, so it is the retry policy that
    // ends the query and not the fault running out.
    server->faults().failHttp(500, 1000);
    EXPECT_THROW(conn.GetInstanceNames("Symm_StorageVolume"), CIMClientHTTPErrorException);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(1u, count("Http Retry " + std::to_string(i) + ": timeout = " + std::to_string(100 + 5 * i)));
    // Four of the five failures lead to a retry, and each retry reconnects with the longer
    // timeout: 105, 110, 115 and then 120 seconds. The fifth failure finds the budget of 5 spent,
    // so 120 is also the value in the closing message.
    EXPECT_EQ(4u, count("Reconnected " + where() + ", timeout = "));
    EXPECT_TRUE(cap.contains("Reconnected " + where() + ", timeout = 120"));
    EXPECT_EQ(1u, count("Max Retries Exceeded (120 secs)"));
    EXPECT_EQ(1u, count("Client Timed out Exception HTTP Error (500"));
    EXPECT_EQ(1u, count("Caught unknown Exception"));
    // The lengthened timeout stays with the connection after the query has failed; it does not
    // fall back to the 100 it started with.
    EXPECT_EQ(120, conn.m_Cimom.GetTimeoutSecs());
    EXPECT_EQ(2, conn.m_State);
    EXPECT_TRUE(conn.m_Reconnect);
    EXPECT_EQ(OM_CIM_RECONNECTING, conn.m_Cimom.GetConnState());
    // The first request and its four retries make 5. As each retry follows a reconnect, the five
    // entries carry five different connection ids.
    ASSERT_EQ(5u, server->log().entries().size());
    EXPECT_EQ(5u, connectionIds().size());
    // The connection still works once the provider does.
    server->faults().clear();
    EXPECT_EQ(3u, conn.GetInstanceNames("Symm_StorageVolume").size());
}

TEST_F(ConnectionTest, FaultRetryReconnectsOnlyAtTheFourthFailure) {
    setHostmod(OM_PEGASUS_FAULT_RETRY, "1");
    startServer();
    OmCimConnection conn;
    // Before SetCimom() the budget is 15 in this setup. The parameters then replace it with their
    // own 5, and that is the number the retries below are bound by.
    EXPECT_EQ(15, conn.m_Cimom.GetMaxRetries());
    conn.m_Cimom.SetCimom(params(100));
    EXPECT_EQ(5, conn.m_Cimom.GetMaxRetries());
    ASSERT_EQ(0, conn.ConnectCimom());
    server->faults().failHttp(503, 1000);
    EXPECT_THROW(conn.GetInstances("Symm_StorageVolume", CIMPropertyList()), Exception);
    auto entries = server->log().entries();
    ASSERT_EQ(5u, entries.size());
    // Requests 1 to 4 go over the same connection. The fourth failure triggers the only reconnect,
    // so the fifth request is the first one with another id.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(entries[0].connection, entries[i].connection);
    EXPECT_NE(entries[3].connection, entries[4].connection);
    EXPECT_EQ(1u, count("Reconnected "));
    // Five requests failed, yet the count is back at 0 when the query ends: it does not go on
    // growing past the reconnect.
    EXPECT_EQ(0, conn.m_FaultCount);
    EXPECT_EQ(1u, count("Max Retries Exceeded (120 secs)"));

    // The fault count belongs to the connection and carries over.
    server->faults().clear();
    // Two failures stay below the fourth that would reconnect. The third request is answered, over
    // the same connection, and the count is left at 2 for the next query.
    server->faults().failHttp(503, 2);
    // Emptied so that connectionIds() below sees only this query's three requests and not the two
    // connections used before.
    server->log().clear();
    EXPECT_EQ(3u, conn.GetInstanceNames("Symm_StorageVolume").size());
    EXPECT_EQ(2, conn.m_FaultCount);
    EXPECT_EQ(1u, connectionIds().size());
}

TEST_F(ConnectionTest, TimeoutDoublesAndTheRequestIsAnswered) {
    startServer();
    OmCimConnection conn;
    conn.m_Cimom.SetCimom(params(1));
    ASSERT_EQ(0, conn.ConnectCimom());
    // The answer is held for 1.5 s against a timeout of 1 s, once only. The first request times
    // out, the timeout doubles to 2 s and the retry is answered without delay.
    server->faults().delay(std::chrono::milliseconds(1500), 1);
    EXPECT_EQ(3u, conn.GetInstanceNames("Symm_StorageVolume").size());
    EXPECT_EQ(1u, count("Timeout Retry 1: timeout = 2"));
    EXPECT_EQ(2, conn.m_Cimom.GetTimeoutSecs());
    // The new timeout has to reach the client too, where it is kept in milliseconds: 2 s is 2000.
    EXPECT_EQ(2000u, conn.GetClient().getTimeout());
    EXPECT_TRUE(cap.contains("Reconnected " + where() + ", timeout = 2"));
    // Lets go of an answer the server may still be holding for the request that was given up,
    // before TearDown stops the server.
    server->releaseDelays();
}

TEST_F(ConnectionTest, UnauthorizedEndsTheQueryWithError60555) {
    startServer();
    // Declared before the connection so that it is destroyed after it: the connection is handed
    // its address and reports errors through it.
    OMSO::HostSnapInfo snap("snap1");
    OmCimConnection conn;
    conn.SetSnapInfo(&snap);
    conn.m_Cimom.SetCimom(params());
    ASSERT_EQ(0, conn.ConnectCimom());
    server->faults().unauthorized(1);
    // A refused login does not throw here. The caller gets an empty list and has to look at the
    // error flag or the descriptor to tell it from a provider without volumes.
    EXPECT_EQ(0u, conn.GetInstanceNames("Symm_StorageVolume").size());
    EXPECT_EQ(60555, snap.errorCode());
    EXPECT_NE(std::string::npos, snap.errorText().find("401"));
    EXPECT_TRUE(conn.GetErrorFlag());
    // One logged request and no reconnect: the same login is not tried a second time.
    EXPECT_EQ(1u, server->log().entries().size());
    EXPECT_EQ(0u, count("Reconnected"));
}

TEST_F(ConnectionTest, UnauthorizedIsRetriedUnderFaultRetry) {
    setHostmod(OM_PEGASUS_FAULT_RETRY, "1");
    startServer();
    OMSO::HostSnapInfo snap("snap1");
    OmCimConnection conn;
    conn.SetSnapInfo(&snap);
    conn.m_Cimom.SetCimom(params(100));
    ASSERT_EQ(0, conn.ConnectCimom());
    // Only the first answer is a 401, so the retry allowed by the setting can succeed.
    server->faults().unauthorized(1);
    EXPECT_EQ(3u, conn.GetInstanceNames("Symm_StorageVolume").size());
    EXPECT_EQ(1u, count("Unauthorized Exception [HTTP Error (401"));
    EXPECT_EQ(1u, count("continue with retry  as PEGASUS retry regkey present"));
    // A retried 401 goes through the HTTP retry path and lengthens the timeout in the same way:
    // 100 + 5 = 105.
    EXPECT_EQ(1u, count("Http Retry 1: timeout = 105"));
    // The question was answered in the end, so the refusal on the way leaves neither a code in the
    // descriptor nor the error flag.
    EXPECT_EQ(0, snap.errorCode());
    EXPECT_FALSE(conn.GetErrorFlag());
    EXPECT_EQ(2u, server->log().entries().size());
}

// A CIM error is the provider's answer, whatever its text: never retried,
// never taken for a refused login or a time-out; on an enumeration it is a
// failed question all the same.
TEST_F(ConnectionTest, CimErrorIsTheProvidersAnswerWhateverItsText) {
    startServer();
    OMSO::HostSnapInfo snap("snap1");
    OmCimConnection conn;
    conn.SetSnapInfo(&snap);
    conn.m_Cimom.SetCimom(params());
    ASSERT_EQ(0, conn.ConnectCimom());
    smissim::CimErrorRule rule;
    rule.code = CIM_ERR_FAILED;
    // The text holds the words of a refused login, an HTTP error and a time-out at once. Code that
    // judged the failure by its message instead of its type would take the wrong path here.
    rule.description = "401 HTTP timed out";
    rule.operation = "EnumerateInstanceNames";
    rule.remaining = -1;
    server->faults().addCimError(rule);
    try {
        conn.GetInstanceNames("Symm_StorageVolume");
        // Reached only when the call returns normally. An exception of another type is not caught
        // below and fails the test as well.
        FAIL() << "no exception";
    } catch (const CIMException& e) {
        EXPECT_EQ(CIM_ERR_FAILED, e.getCode());
        EXPECT_EQ("401 HTTP timed out", e.getMessage().str());
    }
    EXPECT_EQ(1u, server->log().entries().size());
    // A failed question all the same: kept as such with the provider's
    // code, never as a refused login or a time-out.
    EXPECT_EQ(CIM_ERR_FAILED, snap.errorCode());
    EXPECT_TRUE(conn.GetErrorFlag());
    EXPECT_TRUE(conn.HasFailedQuestion());
    EXPECT_EQ(CIM_ERR_FAILED, conn.GetErrorCode());
    EXPECT_NE(std::string::npos, conn.GetErrorText().find("CIM error 1 (CIM_ERR_FAILED")) << conn.GetErrorText();
    // The log line does speak of a time-out, but nothing acts on it: the timeout is still 300 and
    // only one request was sent.
    EXPECT_EQ(1u, count("Client Timed out Exception 401 HTTP timed out"));
    EXPECT_EQ(300, conn.m_Cimom.GetTimeoutSecs());
    EXPECT_EQ(1, conn.m_State);
}

// The first failure of a frame is its cause: a question failing after it
// (asked with what the failed one left empty) keeps neither its code nor its
// text; a tolerated question is judged on its own and leaves the cause as
// it was.
TEST_F(ConnectionTest, TheFirstFailureStaysTheCause) {
    startServer();
    OmCimConnection conn;
    conn.m_Cimom.SetCimom(params());
    ASSERT_EQ(0, conn.ConnectCimom());
    OmCimConnection::Frame frame(conn);
    // Both faults are armed up front and bound to their operation, so the first query meets only
    // the first and the second query only the second.
    smistest::failNext(*server, CIM_ERR_FAILED, "EnumerateInstanceNames");
    smistest::failNext(*server, CIM_ERR_INVALID_CLASS, "EnumerateInstances");
    EXPECT_THROW(conn.GetInstanceNames("Symm_StorageVolume"), CIMException);
    EXPECT_THROW(conn.GetInstances("Symm_StorageVolume", CIMPropertyList()), CIMException);
    EXPECT_EQ(CIM_ERR_FAILED, conn.GetErrorCode());
    EXPECT_NE(std::string::npos, conn.GetErrorText().find("GetInstanceNames failed: CIM error 1")) << conn.GetErrorText();
    {
        // Within this scope the outer failure is set aside: HasFailedQuestion() starts out false
        // and a failure inside is recorded with its own code. When the scope ends, the outer cause
        // is back, as the checks after the block show.
        OmCimConnection::Tolerated lookup(conn);
        EXPECT_FALSE(conn.HasFailedQuestion());
        smistest::failNext(*server, CIM_ERR_INVALID_CLASS, "EnumerateInstances");
        EXPECT_THROW(conn.GetInstances("Symm_StorageVolume", CIMPropertyList()), CIMException);
        EXPECT_TRUE(conn.HasFailedQuestion());
        EXPECT_EQ(CIM_ERR_INVALID_CLASS, conn.GetErrorCode());
    }
    EXPECT_TRUE(conn.HasFailedQuestion());
    EXPECT_EQ(CIM_ERR_FAILED, conn.GetErrorCode());
    EXPECT_NE(std::string::npos, conn.GetErrorText().find("GetInstanceNames failed: CIM error 1")) << conn.GetErrorText();
}

// An association question answering a CIM error 5 or 6 answers its form's
// empty list at once, and is a failed question all the same.
TEST_F(ConnectionTest, MissingAssociationObjectsGiveAnEmptyListAtOnce) {
    startServer();
    struct Case {
        const char* object;
        const char* assocClass;
        std::uint32_t missingObjectError;
    };
    // Both texts are five characters long, so the key keeps its form and only its value changes.
    const std::string missing = std::string(kVol1).replace(std::string(kVol1).find("0001A"), 5, "0FFFF");
    const std::vector<Case> cases = {
        {kVol1, "CIM_NoSuchAssociation", 0},       // invalid class: 5
        {missing.c_str(), "CIM_SystemDevice", 6},  // not found: 6
    };
    for (const Case& c : cases) {
        smissim::ProviderOptions o;
        o.assocMissingObjectError = c.missingObjectError;
        // Options are changed on the provider that the running server already uses. Each round
        // sets them afresh, so the 6 of the second case cannot affect the first.
        provider->setOptions(o);
        cap.clear();
        server->log().clear();
        OmCimConnection conn;
        conn.m_Cimom.SetCimom(params());
        ASSERT_EQ(0, conn.ConnectCimom());
        EXPECT_EQ(0u, conn.GetAssociatorNames(CIMObjectPath(c.object), c.assocClass, "CIM_ComputerSystem", "", "")
                          .size());
        EXPECT_EQ(1u, count(std::string("Objects or Assns do not exist: ") + c.assocClass + ", CIM_ComputerSystem"));
        EXPECT_EQ(1u, server->log().entries().size());
        EXPECT_NE(0, server->log().entries()[0].cimStatus);
        // The empty list is the form's; the question still failed: the
        // cause is kept and nothing more is sent.
        EXPECT_TRUE(conn.HasFailedQuestion());
        // The first case leaves the option at 0 and fails on the unknown association class, code
        // 5. The second asks about a missing volume with the option at 6 and gets code 6.
        const int cimCode = c.missingObjectError == 6 ? 6 : 5;
        EXPECT_EQ(cimCode, conn.GetErrorCode());
        EXPECT_NE(std::string::npos, conn.GetErrorText().find("CIM error " + std::to_string(cimCode)))
            << conn.GetErrorText();
        Array<CIMParamValue> in, out;
        // The failed question blocks this request on the client side: it throws, and the
        // provider's log still has its single entry.
        EXPECT_THROW(conn.SendMethod("root/emc", CIMObjectPath(kVol1), "RequestSize", in, out), Exception);
        EXPECT_EQ(1u, server->log().entries().size());
    }
}

TEST_F(ConnectionTest, ABudgetBelowOneStillMakesOneTry) {
    startServer();
    for (short budget : {0, -3}) {
        SCOPED_TRACE(budget);
        server->log().clear();
        cap.clear();
        OmCimConnection conn;
        OmCimomParams p = params();
        // Set in the parameters, so SetCimom() is what raises 0 and -3 to 1 and logs the
        // correction.
        p.m_MaxRetries = budget;
        conn.m_Cimom.SetCimom(p);
        EXPECT_EQ(1, conn.m_Cimom.GetMaxRetries());
        EXPECT_EQ(1u, count("Retry count " + std::to_string(budget) + " is less than one try: 1 is used"));
        ASSERT_EQ(0, conn.ConnectCimom());
        EXPECT_FALSE(conn.GetInstance(CIMObjectPath(kVol1)).isUninitialized());
        EXPECT_NE(0u, conn.GetInstanceNames("Symm_StorageVolume").size());
        // One request for each of the two successful queries: a budget of one does not cause an
        // extra try.
        EXPECT_EQ(2u, server->log().entries().size());
        // One try: a failure is not tried again.
        server->faults().failHttp(503, 2);
        // Two failures are armed but one request is made, 2 + 1 = 3 entries. A wrongly made retry
        // would meet the second failure and show up as a fourth entry.
        EXPECT_THROW(conn.GetInstance(CIMObjectPath(kVol1)), Exception);
        EXPECT_EQ(3u, server->log().entries().size());
        // Removes the unused second failure, which would otherwise hit the first query of the next
        // round.
        server->faults().clear();
        conn.DisconnectCimom();
    }
}

TEST_F(ConnectionTest, WithoutAClientQueriesThrowAndDeleteFails) {
    startServer();
    OmCimConnection conn;
    conn.m_Cimom.SetCimom(params());
    EXPECT_THROW(conn.GetInstanceNames("Symm_StorageVolume"), NotConnectedException);
    EXPECT_THROW(conn.GetInstance(CIMObjectPath(kVol1)), NotConnectedException);
    EXPECT_THROW(conn.GetClient(), NotConnectedException);
    // Deleting reports a missing client through its return value, unlike the queries above, which
    // throw. Callers have to check for 1.
    EXPECT_EQ(1, conn.DeleteInstance("root/emc", CIMObjectPath(kVol1)));
    EXPECT_EQ(0u, server->counters().connections);
}

TEST_F(ConnectionTest, DeleteInstanceIsNotRetried) {
    startServer();
    OMSO::HostSnapInfo snap("snap1");
    OmCimConnection conn;
    conn.SetSnapInfo(&snap);
    conn.m_Cimom.SetCimom(params());
    ASSERT_EQ(0, conn.ConnectCimom());
    EXPECT_EQ(0, conn.DeleteInstance("root/emc", CIMObjectPath(kVol1)));
    // The first delete really removed the volume, so the same request now gets the provider's "not
    // found" and returns 1.
    EXPECT_EQ(1, conn.DeleteInstance("root/emc", CIMObjectPath(kVol1)));
    EXPECT_EQ(1u, count("Caught CIMException: CIM_ERR_NOT_FOUND"));
    // Each failure in a frame of its own: a lost answer leaves nothing more
    // to send in its frame.
    {
        OmCimConnection::Frame frame(conn);
        server->faults().failHttp(500, 1);
        EXPECT_EQ(1, conn.DeleteInstance("root/emc", CIMObjectPath(kVol1)));
        // After an HTTP error it is not known whether the provider acted, which is reported as
        // code 3. The refused login below gets 60555 instead.
        EXPECT_EQ(3, snap.errorCode());
    }
    {
        OmCimConnection::Frame frame(conn);
        server->faults().unauthorized(1);
        EXPECT_EQ(1, conn.DeleteInstance("root/emc", CIMObjectPath(kVol1)));
        EXPECT_EQ(60555, snap.errorCode());
    }
    // Four deletes were issued, two without a fault and two with one, and four requests were
    // logged: not one was repeated.
    EXPECT_EQ(4u, server->log().entries().size());
    EXPECT_EQ(0u, count("Reconnected"));
}

// A request that changes the provider and gets no answer back (the
// connection dropped before or after the provider acted, an HTTP error) may
// have been carried out: code 3 and a text naming the request and its object
// that says so, handed to the descriptor; nothing more is sent in its frame.
// A refused login is 60555; a CIM error is the provider's answer (kept with
// its code, nothing marked).
TEST_F(ConnectionTest, AChangeWithoutAnAnswerMayHaveBeenCarriedOut) {
    startServer();
    OMSO::HostSnapInfo snap("snap1");
    OmCimConnection conn;
    conn.SetSnapInfo(&snap);
    conn.m_Cimom.SetCimom(params());
    ASSERT_EQ(0, conn.ConnectCimom());
    const CIMObjectPath vol(kVol1);
    const CIMInstance instance = conn.GetInstance(vol);
    const std::string missing = std::string(kVol1).replace(std::string(kVol1).find("0001A"), 5, "0FFFF");
    // Wraps requests of different signatures in one call without arguments that throws on failure,
    // so that the loops below can treat them alike.
    struct Request {
        const char* name;
        const char* object;  // part of the object's path
        std::function<void()> send;
    };
    // The delete is aimed at a volume that does not exist. With the fault that strikes after the
    // provider's work, deleting the real one would take away the object the later rounds need.
    const std::vector<Request> requests = {
        {"RequestSize", "0001A",
         [&] {
             Array<CIMParamValue> in, out;
             conn.SendMethod("root/emc", vol, "RequestSize", in, out);
         }},
        {"ModifyInstance", "0001A", [&] { conn.SendModifyInstance("root/emc", instance, false, CIMPropertyList()); }},
        {"DeleteInstance", "0FFFF",
         [&] {
             // DeleteInstance() reports failure by its return value, so it is turned into an
             // exception to match the other two requests.
             if (conn.DeleteInstance("root/emc", CIMObjectPath(missing)) != 0) throw Exception("not deleted");
         }},
    };
    struct Kind {
        const char* what;
        std::function<void(const char* operation)> arm;
        int code;         // the descriptor's and the connection's; 0: none kept
        const char* says;  // part of the cause
    };
    // Returns a function that arms the fault later, for the operation it is given. The kind and
    // code are captured by value because the returned function outlives this call.
    auto faultAt = [&](smissim::FaultKind kind, std::uint32_t code) {
        return [this, kind, code](const char* operation) { server->faults().faultAt(1, kind, code, operation); };
    };
    const std::vector<Kind> kinds = {
        {"lost after the work", faultAt(smissim::FaultKind::Lost, 0), 3, "the provider may have carried it out"},
        {"dropped", faultAt(smissim::FaultKind::Drop, 0), 3, "the provider may have carried it out"},
        {"HTTP 503", faultAt(smissim::FaultKind::HttpError, 503), 3, "the provider may have carried it out"},
        {"refused login", [this](const char*) { server->faults().unauthorized(1); }, 60555, " refused: "},
        {"CIM error 1", faultAt(smissim::FaultKind::CimError, 1), 0, ""},
    };
    for (const Kind& k : kinds) {
        for (const Request& r : requests) {
            SCOPED_TRACE(std::string(k.what) + ", " + r.name);
            // A frame for each of the 5 x 3 = 15 combinations. Once an answer is lost its frame
            // sends nothing more, so a shared frame would stop all requests after the first round.
            OmCimConnection::Frame frame(conn);
            // The connection's cause and the descriptor are emptied so that a code left by an
            // earlier round cannot satisfy the checks of this one.
            conn.ClearErrorCause();
            snap.setSnapError(0, "");
            k.arm(r.name);
            EXPECT_ANY_THROW(r.send());
            EXPECT_EQ(k.code, conn.GetErrorCode());
            EXPECT_EQ(k.code != 0, conn.HasFailedQuestion());
            // With a CIM error the outcome is known, so no failed question is marked and the frame
            // is not blocked. Only the reason for the failed send is kept, and the remaining
            // checks do not apply.
            if (k.code == 0) {
                EXPECT_EQ(1, conn.SendFailureCode());
                // Searching backwards from position 0 can only match at the start, so a result of
                // 0 means that the text begins with the request's name.
                EXPECT_EQ(0u, conn.SendFailure().rfind(std::string(r.name) + " failed: CIM error 1", 0))
                    << conn.SendFailure();
                continue;
            }
            EXPECT_EQ(k.code, snap.errorCode());
            const std::string cause = conn.GetErrorText();
            EXPECT_EQ(0u, cause.rfind(std::string(r.name) + " on ", 0)) << cause;
            EXPECT_NE(std::string::npos, cause.find(r.object)) << cause;
            EXPECT_NE(std::string::npos, cause.find(k.says)) << cause;
            // True for the three kinds that may have changed the provider, and false for the
            // refused login with code 60555.
            EXPECT_EQ(k.code == 3, conn.ChangeLost());
            // Nothing further leaves in this frame.
            const std::size_t before = server->log().entries().size();
            Array<CIMParamValue> in, out;
            EXPECT_THROW(conn.SendMethod("root/emc", vol, "RequestSize", in, out), Exception);
            EXPECT_EQ(1, conn.DeleteInstance("root/emc", CIMObjectPath(missing)));
            EXPECT_EQ(before, server->log().entries().size());
        }
    }
    // The frames are gone and requests pass again. The volume is also still there, so none of the
    // rounds removed it.
    EXPECT_FALSE(conn.GetInstance(vol).isUninitialized());
}

// A request that changes the provider and fails keeps why (its name and
// the CIM error, or the lost answer) for the command's failure to tell,
// without raising the error flag or marking a failed question (a command
// may still go another way); the next outermost frame begins without it.
TEST_F(ConnectionTest, AFailedRequestThatChangesTheProviderKeepsWhy) {
    startServer();
    OmCimConnection conn;
    conn.m_Cimom.SetCimom(params());
    ASSERT_EQ(0, conn.ConnectCimom());
    {
        OmCimConnection::Frame frame(conn);
        // Nothing has failed in this frame yet, and the text is empty rather than a general
        // message.
        EXPECT_EQ("", conn.SendFailure());
        smissim::CimErrorRule rule;
        rule.code = CIM_ERR_FAILED;
        rule.description = "pool exhausted";
        rule.operation = "ReturnToStoragePool";
        rule.remaining = 1;
        server->faults().addCimError(rule);
        Array<CIMParamValue> in, out;
        EXPECT_THROW(conn.SendMethod("root/emc", CIMObjectPath(kVol1), "ReturnToStoragePool", in, out), CIMException);
        EXPECT_EQ(0u, conn.SendFailure().rfind("ReturnToStoragePool failed: CIM error 1 (CIM_ERR_FAILED", 0)) << conn.SendFailure();
        EXPECT_NE(std::string::npos, conn.SendFailure().find("): pool exhausted")) << conn.SendFailure();
        // The failed method call leaves the reason for the command to use, but it does not count
        // as a failed question, so the delete below can still be sent.
        EXPECT_FALSE(conn.GetErrorFlag());
        EXPECT_FALSE(conn.HasFailedQuestion());

        server->faults().drop(1);
        EXPECT_EQ(1, conn.DeleteInstance("root/emc", CIMObjectPath(kVol1)));
        // The later failure replaces the text of the earlier one. This differs from the cause of a
        // failed question, where the first one is kept.
        EXPECT_EQ(0u, conn.SendFailure().rfind("DeleteInstance failed: ", 0)) << conn.SendFailure();
        // The wording after the prefix depends on how the drop was noticed, so the test only asks
        // that there is some.
        EXPECT_GT(conn.SendFailure().size(), std::string("DeleteInstance failed: ").size());
    }
    // Opened after the first frame has closed, so it is an outermost frame of its own and not a
    // nested one.
    OmCimConnection::Frame next(conn);
    EXPECT_EQ("", conn.SendFailure());
}

}  // namespace

}  // namespace om_cim_connection_test
