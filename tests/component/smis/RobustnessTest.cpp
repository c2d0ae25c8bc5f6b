// smis-sim under hostile or careless peers: silent connections next to
// many real clients (plain and TLS), headers that disagree with the body,
// bytes that are not UTF-8, versions it does not speak, the wrong HTTP
// method, and a request log that must stay bounded.
#include "RawHttp.h"
#include "SimHarness.h"

#include <smissim/Admin.h>
#include <smissim/TestCerts.h>

#include <cim/CIMClient.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace robustness_test {

using namespace Pegasus;
using simtest::SimHarness;

namespace {

// Twenty clients at once next to eight connections that never say a word:
// every client is served, and quickly.
void manyClientsNextToSilentSockets(smissim::SimServer& server, const std::string& caCert) {
    std::vector<int> silent;
    for (int i = 0; i < 8; ++i) {
        int fd = rawhttp::connectTo(server.port());
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
    }
    std::atomic<int> ok{0};
    std::vector<std::string> failures(20);
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int i = 0; i < 20; ++i) {
        clients.emplace_back([&, i] {
            try {
                CIMClient c;
                c.setTimeout(20000);
                if (caCert.empty())
                    c.connect("127.0.0.1", server.port(), simtest::user(), simtest::password());
                else
                    c.connect("localhost", server.port(), SSLContext(caCert), simtest::user(), simtest::password());
                Array<CIMObjectPath> names = c.enumerateInstanceNames("root/emc", "CIM_StorageVolume");
                if (names.size() == 3) ++ok;
                c.disconnect();
            } catch (const std::exception& e) {
                failures[i] = e.what();
            }
        });
    }
    for (auto& t : clients) t.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (int fd : silent) ::close(fd);
    for (const std::string& f : failures) EXPECT_TRUE(f.empty()) << f;
    EXPECT_EQ(ok.load(), 20);
    // Before, eight silent sockets held every worker for 30 s.
    EXPECT_LT(seconds, 15.0);
}

TEST_F(SimHarness, TwentyClientsAreServedNextToEightSilentSockets) {
    manyClientsNextToSilentSockets(*server, std::string());
}

TEST(SimRobustnessTls, TwentyClientsAreServedNextToEightSilentSockets) {
    simtest::TempDir dir;
    smissim::TestCertificates certs;
    try {
        certs = smissim::makeTestCertificates(dir.path());
    } catch (const std::exception& e) {
        GTEST_SKIP() << e.what();
    }
    auto provider = std::make_shared<smissim::Provider>();
    smissim::loadFixtureDir(*provider, simtest::fixturesDir());
    smissim::ServerOptions o;
    o.user = simtest::user();
    o.password = simtest::password();
    o.tlsCert = certs.serverCert;
    o.tlsKey = certs.serverKey;
    o.admin = true;
    smissim::SimServer server(o, provider);
    server.start();
    manyClientsNextToSilentSockets(server, certs.caCert);

    // The admin interface speaks TLS with the same certificate.
    httplib::SSLClient admin("localhost", server.adminPort());
    admin.set_ca_cert_path(certs.caCert.c_str());
    admin.enable_server_certificate_verification(true);
    admin.set_basic_auth(simtest::user(), simtest::password());
    auto res = admin.Get("/admin/counters");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST(SimRobustness, HalfSentRequestIsClosedAfterTheReadTimeOut) {
    smissim::ServerOptions o;
    o.user = simtest::user();
    o.password = simtest::password();
    o.readSeconds = 1;
    o.idleSeconds = 1;
    smissim::SimServer server(o, nullptr);
    server.start();
    // The server gives up on the half-sent head by itself; recv() returns
    // when it closes the connection.
    int fd = rawhttp::connectTo(server.port(), nullptr, 30);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, "POST /cimom HTTP/1.1\r\n", 22, MSG_NOSIGNAL), 22);
    auto t0 = std::chrono::steady_clock::now();
    char buf[256];
    ssize_t k;
    while ((k = ::recv(fd, buf, sizeof buf, 0)) > 0) {
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ::close(fd);
    EXPECT_LT(seconds, 10.0);
}

TEST_F(SimHarness, GetOnTheCimEndpointIsMethodNotAllowed) {
    auto res = http->Get("/cimom");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 405);
    EXPECT_EQ(res->get_header_value("Allow"), "POST, M-POST");
}

TEST_F(SimHarness, ExtrinsicCallWhoseObjectHeaderNamesAnotherTargetIsRefused) {
    CimXml::Request rq = request(CimXml::Operation::InvokeMethod);
    rq.objectName = CIMObjectPath(
        "Symm_ControllerConfigurationService.CreationClassName=\"Symm_ControllerConfigurationService\","
        "Name=\"EMCControllerConfigurationService\",SystemCreationClassName=\"Symm_StorageSystem\","
        "SystemName=\"SYMMETRIX-+-000194900123\"");
    rq.methodName = "AddMembers";
    std::string body = CimXml::encodeRequest(rq);
    struct H {
        std::string object;
        int status;
    } cases[] = {
        {CimXml::percentDecode(CimXml::cimObjectHeader(rq)), 0},  // agrees: passes the header check
        {"root/emc", 400},
        {"root/emc:Symm_StorageSystem.CreationClassName=\"Symm_StorageSystem\",Name=\"SYMMETRIX-+-000194900123\"", 400},
        {"root/ibm:" + rq.objectName.toString().str(), 400},
        {"not a path", 400},
    };
    for (const H& h : cases) {
        SCOPED_TRACE(h.object);
        simtest::Reply r = post(body, "AddMembers", CimXml::percentEncode(h.object));
        if (h.status == 0) {
            EXPECT_NE(r.cimError, "header-mismatch");
        } else {
            EXPECT_EQ(r.status, h.status);
            EXPECT_EQ(r.cimError, "header-mismatch");
        }
    }
}

TEST_F(SimHarness, BytesThatAreNotUtf8NeitherBreakTheLogNorTheAnswer) {
    CimXml::Request rq = request(CimXml::Operation::EnumerateInstanceNames);
    rq.className = "CIM_StorageVolume";
    std::string body = CimXml::encodeRequest(rq);
    // A CIMMethod header that is not UTF-8.
    simtest::Reply r = post(body, "EnumerateInstanceNames\xff\xfe", "root/emc");
    EXPECT_EQ(r.status, 400);
    // A body that is not UTF-8.
    std::string bad = body;
    bad.replace(bad.find("CIM_StorageVolume"), 3, "C\xffM");
    r = post(bad, "EnumerateInstanceNames", "root/emc");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.cimError, "request-not-well-formed");
    // The log still answers, as valid JSON.
    smissim::AdminReply log = smissim::runAdmin(*server, "GET", "/admin/log", "");
    ASSERT_EQ(log.status, 200);
    nlohmann::json j = nlohmann::json::parse(log.body);
    ASSERT_GE(j["requests"].size(), 1u);
    EXPECT_TRUE(CimXml::validText(j["requests"][0]["operation"].get<std::string>()));
    // An unknown intrinsic method is echoed only as valid text.
    std::string unknown = body;
    unknown.replace(unknown.find("NAME=\"EnumerateInstanceNames\""), 29, "NAME=\"Enum\xc3\xa9rate\"");
    r = post(unknown, "Enum\xc3\xa9rate", "root/emc");
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(CimXml::wellFormed(r.body)) << r.body;
}

TEST_F(SimHarness, VersionsTheProviderDoesNotSpeakAreRefused) {
    CimXml::Request rq = request(CimXml::Operation::EnumerateInstanceNames);
    rq.className = "CIM_StorageVolume";
    std::string body = CimXml::encodeRequest(rq);
    struct V {
        std::string from, to, cimError;
    } cases[] = {{"CIMVERSION=\"2.0\"", "CIMVERSION=\"3.0\"", "unsupported-cim-version"},
                 {"DTDVERSION=\"2.0\"", "DTDVERSION=\"9.1\"", "unsupported-dtd-version"},
                 {"PROTOCOLVERSION=\"1.0\"", "PROTOCOLVERSION=\"2.0\"", "unsupported-protocol-version"}};
    for (const V& v : cases) {
        std::string b = body;
        b.replace(b.find(v.from), v.from.size(), v.to);
        simtest::Reply r = post(b, "EnumerateInstanceNames", "root/emc");
        EXPECT_EQ(r.status, 400) << v.to;
        EXPECT_EQ(r.cimError, v.cimError) << v.to;
    }
}

TEST(SimRequestLog, StaysWithinItsByteBoundAndKeepsValidText) {
    smissim::RequestLog log;
    for (int i = 0; i < 48; ++i) {
        smissim::LoggedRequest e;
        e.operation = "EnumerateInstances";
        smissim::LoggedParam p;
        p.name = "PropertyList";
        p.value = std::string(1u << 20, 'n');  // a list of a million name bytes
        e.params.push_back(p);
        log.append(std::move(e));
    }
    EXPECT_LE(log.bytes(), smissim::RequestLog::kMaxBytes);
    std::vector<smissim::LoggedRequest> entries = log.entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().sequence, 48u);
    EXPECT_LE(entries.back().params[0].value.size(), smissim::RequestLog::kMaxTextBytes + 3);

    smissim::LoggedRequest e;
    e.operation = "Get\xffInstance";
    log.append(e);
    EXPECT_EQ(log.entries().back().operation, "Get?Instance");
}

}  // namespace

}  // namespace robustness_test
