// A test fixture of the SMI-S utility tests: an in-process smis-sim loaded
// with every vendor's shipped fixtures, answering the fixture's Basic
// credentials, connections to its namespaces, and the captured host log
// lines (none of which may hold the password).
#pragma once

#include "OmCimConnection.h"
#include "SimProvider.h"

#include <smissim/Fixtures.h>
#include <smissim/Provider.h>
#include <smissim/Server.h>

#include <host/HostLog.h>
#include <host/OMPlatformInfo.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace smistest {

class ProviderTest : public ::testing::Test {
protected:
    ProviderTest(std::string user, std::string password) : m_user(std::move(user)), m_password(std::move(password)) {}

    void SetUp() override {
        OMPlatformInfo::reset();
        provider = std::make_shared<smissim::Provider>();
        smissim::loadFixtureDir(*provider, SMIS_FIXTURES_DIR);
        server = startServer(provider, m_user, m_password);
    }

    void TearDown() override {
        for (auto& c : conns) c->DisconnectCimom();
        if (server) server->stop();
        for (const auto& r : cap.records()) EXPECT_EQ(std::string::npos, r.text.find(m_password)) << r.text;
        OMPlatformInfo::reset();
    }

    // A connection to namespace ns, with the request log and the captured
    // lines cleared.
    OmCimConnection& connect(const std::string& ns) {
        conns.push_back(std::make_unique<OmCimConnection>());
        conns.back()->m_Cimom.SetCimom(cimomOf(*server, ns, m_user, m_password));
        EXPECT_EQ(0, conns.back()->ConnectCimom());
        server->log().clear();
        cap.clear();
        return *conns.back();
    }

    // The extrinsic calls the provider saw, oldest first, and their methods.
    std::vector<smissim::LoggedRequest> calls() const {
        std::vector<smissim::LoggedRequest> out;
        for (const auto& r : server->log().entries())
            if (r.extrinsic) out.push_back(r);
        return out;
    }
    std::vector<std::string> methods() const {
        std::vector<std::string> out;
        for (const auto& r : calls()) out.push_back(r.operation);
        return out;
    }

    const std::string m_user;
    const std::string m_password;
    OMSO::LogCapture cap;
    std::shared_ptr<smissim::Provider> provider;
    std::unique_ptr<smissim::SimServer> server;
    std::vector<std::unique_ptr<OmCimConnection>> conns;
};

}  // namespace smistest
