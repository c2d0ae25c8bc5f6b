// smis-sim's HTTP layer as peers meet it on the wire: pipelined requests,
// heads and bodies outside its bounds or in every framing, M-POST, a client
// address that would take every connection, and a head trickled in to hold
// a connection.
#include "RawHttp.h"
#include "SimHarness.h"

#include <cim/CIMClient.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace connection_test {

using namespace Pegasus;
using simtest::SimHarness;

namespace {

// The operation and namespace set here appear again as the CIMMethod and CIMObject headers in
// rawPost, so the two must be kept in step.
std::string namesRequest(const char* cls) {
    CimXml::Request rq;
    rq.op = CimXml::Operation::EnumerateInstanceNames;
    rq.nameSpace = CIMNamespaceName("root/emc");
    rq.className = cls;
    return CimXml::encodeRequest(rq);
}

std::string auth() { return rawhttp::basic(simtest::user(), simtest::password()); }

// A POST of an EnumerateInstanceNames body with the CIM headers; `extra`
// holds more header lines and `framing` the body's (Content-Length when empty).
std::string rawPost(const std::string& body, const std::string& extra = std::string(),
                 const std::string& framing = std::string()) {
    // Each line in `extra` brings its own line end, while `framing` comes without one and is
    // closed below together with the head.
    std::string h = "POST /cimom HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + auth() +
                    "\r\nContent-Type: application/xml; charset=\"utf-8\"\r\nCIMOperation: MethodCall\r\n"
                    "CIMMethod: EnumerateInstanceNames\r\nCIMObject: root/emc\r\n" + extra;
    if (framing.empty()) return h + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // With a framing given, the body is left out and only the head returned. The caller sends what
    // should follow, or nothing when the head alone has to be refused.
    return h + framing + "\r\n\r\n";
}

size_t namesIn(const std::string& body) {
    return CimXml::decodeResponse(body, CimXml::Operation::EnumerateInstanceNames, "EnumerateInstanceNames")
        .names.size();
}

TEST_F(SimHarness, PipelinedRequestsAreAnsweredInOrder) {
    int fd = rawhttp::connectTo(server->port());
    ASSERT_GE(fd, 0);
    // Three requests in one write: the later ones are already buffered when
    // the first is answered.
    ASSERT_TRUE(rawhttp::sendAll(fd, rawPost(namesRequest("CIM_StorageVolume")) +
                                         rawPost(namesRequest("Symm_VirtualProvisioningPool")) +
                                         "GET /cimom HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // Several answers can arrive in one read, so a single Reader takes them all in turn. The
    // expected results differ (three names, one name, 405), which would show answers in the wrong
    // order.
    rawhttp::Reader in(fd);
    rawhttp::Reply r;
    ASSERT_TRUE(in.next(r));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(namesIn(r.body), 3u);
    ASSERT_TRUE(in.next(r));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(namesIn(r.body), 1u);
    ASSERT_TRUE(in.next(r));
    // The GET carries no credentials and still gets 405 and not 401: the method is judged first.
    EXPECT_EQ(r.status, 405);
    EXPECT_EQ(r.header("allow"), "POST, M-POST");
    ::close(fd);
    // All three answers came over the one connection this test opened, so the server did not close
    // it between requests.
    EXPECT_EQ(server->counters().connections, 1u);
}

TEST_F(SimHarness, HeadsAndBodiesOutsideTheBoundsAreRefused) {
    const std::string body = namesRequest("CIM_StorageVolume");
    std::string manyHeaders, largeHead;
    // 101 short lines come to about 1 kB, so it is their number that is refused and not their
    // size.
    for (int i = 0; i < 101; ++i) manyHeaders += "X-H" + std::to_string(i) + ": v\r\n";
    // Each line of about 7000 characters is shorter than the 9000 refused as a single line. Ten of
    // them make some 70 kB, so here the bound on the whole head is the one met.
    for (int i = 0; i < 10; ++i) largeHead += "X-L" + std::to_string(i) + ": " + std::string(7000, 'b') + "\r\n";
    // The two body limits are met at the same value: 16777217 is 16 MiB plus one, and so is the
    // chunk size 1000001 in hexadecimal. Both cases send no body data, so the server has to refuse
    // on the announced size alone instead of waiting for the bytes.
    struct Case {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"not a request line", "HELLO\r\n\r\n", 400},
        {"HTTP/2.0", "POST /cimom HTTP/2.0\r\nContent-Length: 0\r\n\r\n", 505},
        {"header line too long", rawPost(body, "X-Long: " + std::string(9000, 'a') + "\r\n"), 431},
        {"too many headers", rawPost(body, manyHeaders), 431},
        {"head too large", rawPost(body, largeHead), 431},
        {"folded header", rawPost(body, "X-A: 1\r\n continued\r\n"), 400},
        {"bad Content-Length", rawPost(body, "", "Content-Length: 12a"), 400},
        {"two Content-Lengths", rawPost(body, "Content-Length: 5\r\n", "Content-Length: 6"), 400},
        {"body over the limit", rawPost(body, "", "Content-Length: 16777217"), 413},
        {"chunk over the limit", rawPost(body, "", "Transfer-Encoding: chunked") + "1000001\r\n", 413},
        {"chunked and a length", rawPost(body, "Content-Length: 4\r\n", "Transfer-Encoding: chunked"), 400},
        {"unknown coding", rawPost(body, "", "Transfer-Encoding: gzip"), 501},
        {"unknown expectation", rawPost(body, "Expect: miracles\r\n"), 417},
        {"another path", "POST /other HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 404},
    };
    // Each case gets a connection of its own, since after a malformed request there is no telling
    // where a next one would begin.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int fd = rawhttp::connectTo(server->port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(rawhttp::sendAll(fd, c.request));
        rawhttp::Reader in(fd);
        rawhttp::Reply r;
        ASSERT_TRUE(in.next(r));
        EXPECT_EQ(r.status, c.status);
        ::close(fd);
    }
    // The server is unharmed.
    EXPECT_EQ(post(namesRequest("CIM_StorageVolume"), "EnumerateInstanceNames", "root/emc").status, 200);
}

TEST_F(SimHarness, RequestBodiesAreReadInEveryFraming) {
    const std::string body = namesRequest("CIM_StorageVolume");
    std::string chunked;
    // Chunks of 100 bytes, so the size line reads 64 in hexadecimal, and the last chunk holds what
    // remains. The extension on each size line and the trailer after the zero chunk must be read
    // over without becoming part of the body.
    for (size_t off = 0; off < body.size(); off += 100) {
        std::string part = body.substr(off, 100);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", part.size());
        chunked += std::string(size) + ";ext=1\r\n" + part + "\r\n";
    }
    chunked += "0\r\nX-Trailer: t\r\n\r\n";
    // `head` is sent first and `rest` after it. Content-Length and HTTP/1.0 have their body in
    // `head` already, and the HTTP/1.0 request has neither Host nor Content-Type.
    struct Case {
        const char* what;
        std::string head;
        std::string rest;  // sent after the head (after 100 Continue when expected)
        bool expect100;
    } cases[] = {
        {"Content-Length", rawPost(body), "", false},
        {"chunked", rawPost(body, "", "Transfer-Encoding: chunked"), chunked, false},
        {"100-continue", rawPost(body, "Expect: 100-continue\r\n", "Content-Length: " + std::to_string(body.size())),
         body, true},
        {"HTTP/1.0", "POST /cimom HTTP/1.0\r\nAuthorization: " + auth() +
                         "\r\nCIMOperation: MethodCall\r\nCIMMethod: EnumerateInstanceNames\r\n"
                         "CIMObject: root/emc\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
         "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int fd = rawhttp::connectTo(server->port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(rawhttp::sendAll(fd, c.head));
        rawhttp::Reader in(fd);
        rawhttp::Reply r;
        // The interim 100 is read as a reply of its own before the body goes out. The final 200
        // then comes from the same Reader.
        if (c.expect100) {
            ASSERT_TRUE(in.next(r));
            EXPECT_EQ(r.status, 100);
        }
        if (!c.rest.empty()) {
            ASSERT_TRUE(rawhttp::sendAll(fd, c.rest));
        }
        ASSERT_TRUE(in.next(r));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(namesIn(r.body), 3u);
        ::close(fd);
    }
}

TEST_F(SimHarness, MPostCarriesTheCimHeadersUnderTheDeclaredPrefix) {
    const std::string body = namesRequest("CIM_StorageVolume");
    int fd = rawhttp::connectTo(server->port());
    ASSERT_GE(fd, 0);
    // The Man header declares the prefix 73, and the CIM headers carry it as 73-CIMOperation and
    // so on. The answer must use the same prefix and add an Ext header.
    std::string rq = "M-POST /cimom HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + auth() +
                     "\r\nMan: http://www.dmtf.org/cim/mapping/http/v1.0 ; ns=73\r\n"
                     "73-CIMOperation: MethodCall\r\n73-CIMMethod: EnumerateInstanceNames\r\n"
                     "73-CIMObject: root/emc\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // The second M-POST has neither a Man header nor credentials. It is answered 400, so the
    // missing mapping is noticed before the missing login.
    ASSERT_TRUE(rawhttp::sendAll(fd, rq + "M-POST /cimom HTTP/1.1\r\nContent-Length: 0\r\n\r\n"));
    rawhttp::Reader in(fd);
    rawhttp::Reply r;
    ASSERT_TRUE(in.next(r));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("73-cimoperation"), "MethodResponse");
    EXPECT_EQ(r.headers.count("ext"), 1u);
    EXPECT_EQ(namesIn(r.body), 3u);
    // Without the mapping declared, an M-POST is not a CIM request.
    ASSERT_TRUE(in.next(r));
    EXPECT_EQ(r.status, 400);
    ::close(fd);
}

// Connections from 127.0.0.2 beyond the cap per address are turned away at
// once; clients from 127.0.0.1 are served in the connections left.
TEST(SimConnections, OneClientAddressCannotTakeEveryConnection) {
    auto provider = std::make_shared<smissim::Provider>();
    smissim::loadFixtureDir(*provider, simtest::fixturesDir());
    smissim::ServerOptions o;
    o.user = simtest::user();
    o.password = simtest::password();
    o.maxConnections = 6;
    o.maxConnectionsPerClient = 4;
    o.idleSeconds = 60;  // the silent ones keep what they hold
    smissim::SimServer server(o, provider);
    server.start();

    std::vector<int> silent;
    for (int i = 0; i < 8; ++i) {
        int fd = rawhttp::connectTo(server.port(), "127.0.0.2");
        if (fd < 0) GTEST_SKIP() << "cannot connect from 127.0.0.2";
        silent.push_back(fd);
    }
    // Four are answered 503 and closed; the other four are held.
    std::vector<int> turnedAway, waiting = silent;
    // The bound keeps a server that turns nobody away from holding the test up for ever. The count
    // is then short and the assertion below fails.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (turnedAway.size() < 4 && std::chrono::steady_clock::now() < until) {
        std::vector<pollfd> p;
        for (int fd : waiting) p.push_back(pollfd{fd, POLLIN, 0});
        ::poll(p.data(), p.size(), 100);
        // The sockets are sorted anew each round: one with an event moves to `turnedAway` and is
        // not polled again, so none is counted twice. These clients sent nothing, so an event
        // means that the server answered or closed.
        waiting.clear();
        for (auto& q : p) (q.revents ? turnedAway : waiting).push_back(q.fd);
    }
    ASSERT_EQ(turnedAway.size(), 4u);
    for (int fd : turnedAway) {
        rawhttp::Reader in(fd);
        rawhttp::Reply r;
        ASSERT_TRUE(in.next(r));
        EXPECT_EQ(r.status, 503);
        EXPECT_TRUE(in.closed());
    }

    std::atomic<int> ok{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 5; ++i)
        clients.emplace_back([&] {
            // An exception that left the thread function would end the whole process. It is
            // swallowed here and shows as a count below five.
            try {
                CIMClient c;
                // Five clients share two free connections, so some have to wait for a place. The
                // time-out is set before connecting, and the disconnect gives the place to the
                // next.
                c.setTimeout(20000);
                c.connect("127.0.0.1", server.port(), simtest::user(), simtest::password());
                if (c.enumerateInstanceNames("root/emc", "CIM_StorageVolume").size() == 3) ++ok;
                c.disconnect();
            } catch (const std::exception&) {
            }
        });
    // The threads use `server` and `ok` by reference, so they must end before the count is read
    // and before either goes out of scope.
    for (auto& t : clients) t.join();
    EXPECT_EQ(ok.load(), 5);
    // Closed only now, so that the held connections count against the limits for as long as the
    // clients run.
    for (int fd : silent) ::close(fd);
}

// A head sent a byte at a time, each well within any per-read bound, is
// still cut at the bound on the whole request.
TEST(SimConnections, TrickledHeadIsCutAtTheBoundOnTheWholeRequest) {
    smissim::ServerOptions o;
    o.user = simtest::user();
    o.password = simtest::password();
    // The read bound is far below the idle one, so a cut after about a second can only come from
    // the former. No request is ever completed, so the server needs no provider.
    o.readSeconds = 1;
    o.idleSeconds = 60;
    smissim::SimServer server(o, nullptr);
    server.start();
    int fd = rawhttp::connectTo(server.port());
    ASSERT_GE(fd, 0);
    // 247 bytes without the blank line that would end the head. At 100 ms a byte they would take
    // about 25 seconds, so a bound of one second cuts in after some ten.
    const std::string head = "POST /cimom HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(200, 's');
    size_t sent = 0;
    for (; sent < head.size(); ++sent) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it
        // SIGPIPE could end the test process.
        if (::send(fd, &head[sent], 1, MSG_NOSIGNAL) != 1) break;
        // The next byte follows 100 ms later, or as soon as the server answers.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) break;
    }
    // Leaving the loop early is the proof that the server answered while bytes were still to come.
    EXPECT_LT(sent, head.size());
    rawhttp::Reader in(fd);
    rawhttp::Reply r;
    ASSERT_TRUE(in.next(r));
    EXPECT_EQ(r.status, 408);
    EXPECT_TRUE(in.closed());
    ::close(fd);
}

}  // namespace

}  // namespace connection_test
