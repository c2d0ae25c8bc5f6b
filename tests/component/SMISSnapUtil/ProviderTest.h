// A test fixture of the SMI-S utility tests: an in-process smis-sim loaded
// with every vendor's shipped fixtures, answering the fixture's Basic
// credentials, connections to its namespaces, and the captured host log
// lines (none of which may hold the password).
#pragma once

#include "OmCimConnection.h"
#include "SimProvider.h"

#include <smissim/Fixtures.h>
#include <smissim/Jobs.h>
#include <smissim/Provider.h>
#include <smissim/Replication.h>
#include <smissim/Server.h>

#include <host/HostLog.h>
#include <host/LuUtils.h>
#include <host/OMPlatformInfo.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <optional>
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

    // Forgets what came before: requests, lines and scripted results.
    virtual void clear() {
        server->log().clear();
        cap.clear();
        provider->clearResults();
    }
    // Connects and forgets what came before (clear()).
    OmCimConnection& use(const std::string& ns) {
        OmCimConnection& c = connect(ns);
        clear();
        return c;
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

// The provider test for commands that watch jobs: the host sleep is
// virtual (its calls recorded), and a connection made with use() starts
// from nothing: no requests, lines, sleeps or scripted results.
class SleepingProviderTest : public ProviderTest {
protected:
    using ProviderTest::ProviderTest;

    void SetUp() override {
        ProviderTest::SetUp();
        OMSO::HostSleep::setVirtual(true);
        OMSO::HostSleep::reset();
    }
    void TearDown() override {
        OMSO::HostSleep::clearOverride();
        ProviderTest::TearDown();
    }

    // What use() and clear() forget includes the sleeps.
    void clear() override {
        ProviderTest::clear();
        OMSO::HostSleep::reset();
    }

    // A scripted result of the provider's next call of a method.
    void script(const nlohmann::json& j) { provider->queueResult(smissim::scriptedResultFromJson(j)); }

    // Every request the provider saw, and those of one operation (e.g.
    // "EnumerateInstances").
    std::size_t requests() const { return server->log().entries().size(); }
    std::size_t requestsOf(const char* operation) const {
        const std::vector<std::string> ops = server->log().operations();
        return static_cast<std::size_t>(std::count(ops.begin(), ops.end(), std::string(operation)));
    }
    // The association questions (AssociatorNames) through the association
    // class named (a parameter holding its name).
    std::size_t associatorsThrough(const std::string& assocClass) const {
        std::size_t count = 0;
        for (const auto& e : server->log().entries()) {
            if (e.operation != "AssociatorNames") continue;
            for (const auto& p : e.params)
                if (p.value.find(assocClass) != std::string::npos) {
                    ++count;
                    break;
                }
        }
        return count;
    }
    // The host sleeps, in milliseconds, oldest first.
    std::vector<unsigned int> sleeps() const {
        std::vector<unsigned int> out;
        for (const auto& c : OMSO::HostSleep::calls()) out.push_back(c.milliseconds);
        return out;
    }

    // A parameter of a logged call; nullopt when the call did not carry it.
    static std::optional<smissim::LoggedParam> param(const smissim::LoggedRequest& call, const std::string& name) {
        for (const auto& p : call.params)
            if (p.name == name) return p;
        return std::nullopt;
    }
    // "type=value", "type[]=value" or "type=null" of a parameter; absent
    // when the call did not carry it.
    static std::string shownParam(const smissim::LoggedRequest& call, const std::string& name, const char* absent) {
        const auto p = param(call, name);
        if (!p) return absent;
        return p->type + (p->isArray ? "[]" : "") + "=" + (p->isNull ? std::string("null") : p->value);
    }

    // Writes text into a volume's content in the replica model.
    void write(const std::string& ns, const std::string& volume, const std::string& text) {
        provider->withRepository([&](smissim::Repository& repo) {
            provider->replication().write(repo, Pegasus::CIMNamespaceName(ns), volume, text);
        });
    }
};

}  // namespace smistest
