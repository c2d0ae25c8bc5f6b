// Test harness: an in-process smis-sim on a loopback ephemeral port, loaded
// with the project's fixtures, and a raw CIM-XML caller built on the codec.
#pragma once

#include "TempDir.h"
#include <smissim/Fixtures.h>
#include <smissim/Provider.h>
#include <smissim/Server.h>

#include <cim/CimXml.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace simtest {

// Runs a server inside the test process, loaded with the fixture folder, and sends it CIM requests
// over real HTTP. call() encodes a request, derives the headers from it, sends both through post()
// and decodes the answer, while a test that wants headers and body to disagree uses post()
// directly. The HTTP client is made after the server has started, because the port is not known
// before.
inline const char* user() { return "tester"; }
inline const char* password() { return "Pa55-word"; }

// The project's fixture files and the DMTF DTDs, from the build.
inline std::string fixturesDir() { return SMIS_FIXTURES_DIR; }
inline std::string dtdDir() { return SMIS_DTD_DIR; }

using omtest::TempDir;

// A status of 0 means that no HTTP answer came at all, as post() returns the defaults then.
struct Reply {
    int status = 0;
    std::string body;
    std::string cimError;
};

class SimHarness : public ::testing::Test {
protected:
    void SetUp() override {
        provider = std::make_shared<smissim::Provider>();
        smissim::loadFixtureDir(*provider, fixturesDir());
        smissim::ServerOptions o;
        o.user = user();
        o.password = password();
        server = std::make_unique<smissim::SimServer>(o, provider);
        server->start();
        http = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        http->set_basic_auth(user(), password());
        http->set_read_timeout(10, 0);
    }

    Reply post(const std::string& body, const std::string& method, const std::string& object) {
        httplib::Headers h = {{"CIMOperation", "MethodCall"}, {"CIMMethod", method}, {"CIMObject", object}};
        auto res = http->Post("/cimom", h, body, "application/xml; charset=\"utf-8\"");
        Reply r;
        if (!res) return r;
        r.status = res->status;
        r.body = res->body;
        r.cimError = res->get_header_value("CIMError");
        return r;
    }

    // Sends one request; throws Pegasus::CIMException for a CIM error answer.
    Pegasus::CimXml::Response call(const Pegasus::CimXml::Request& rq) {
        // Stored before sending, as the answer is before decoding, so both texts remain for
        // inspection when decodeResponse throws.
        lastBody = Pegasus::CimXml::encodeRequest(rq);
        Reply r = post(lastBody, rq.wireMethodName().str(), Pegasus::CimXml::cimObjectHeader(rq));
        EXPECT_EQ(200, r.status) << r.cimError;
        lastResponse = r.body;
        return Pegasus::CimXml::decodeResponse(r.body, rq.op, rq.wireMethodName());
    }

    static Pegasus::CimXml::Request request(Pegasus::CimXml::Operation op, const char* ns = "root/emc") {
        Pegasus::CimXml::Request rq;
        rq.op = op;
        rq.nameSpace = Pegasus::CIMNamespaceName(ns);
        return rq;
    }

    // Members are destroyed in reverse order: the client goes first, then the server, and the
    // fixture's hold on the provider last.
    std::shared_ptr<smissim::Provider> provider;
    std::unique_ptr<smissim::SimServer> server;
    std::unique_ptr<httplib::Client> http;
    std::string lastBody;
    std::string lastResponse;
};

}  // namespace simtest
