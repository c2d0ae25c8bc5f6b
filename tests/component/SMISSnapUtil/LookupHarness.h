// Test harness of the volume and replica lookups: in-process smis-sim
// providers on loopback ephemeral ports, loaded with the shipped fixtures and
// the lookup fixtures (fixtures/lookups), connections to them, the captured
// trace lines and the request log.
#pragma once

#include "OmCimUtil.h"
#include "OmSmisConfig.h"
#include "SimProvider.h"

#include <smissim/Fixtures.h>
#include <smissim/Provider.h>
#include <smissim/Server.h>

#include <host/HostLog.h>
#include <host/OMPlatformInfo.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lookuptest {

inline const char* user() { return "lookup-user"; }
inline const char* password() { return "L00kup-Pw-9"; }

using Strings = std::vector<std::string>;

// One provider: the shipped fixtures, then the lookup fixtures.
struct Sim {
    std::shared_ptr<smissim::Provider> provider = std::make_shared<smissim::Provider>();
    std::unique_ptr<smissim::SimServer> server;

    // Both fixture sets load before the server starts, so no request can meet a half-filled
    // provider. Passing false leaves out the lookup set and serves the shipped fixtures alone.
    explicit Sim(bool lookupFixtures = true) {
        smissim::loadFixtureDir(*provider, SMIS_FIXTURES_DIR);
        if (lookupFixtures) smissim::loadFixtureDir(*provider, std::string(SMIS_FIXTURES_DIR) + "/lookups");
        server = smistest::startServer(provider, user(), password());
    }
    ~Sim() { server->stop(); }

    // Adds to the provider while its server is already running, so a test can extend the fixtures
    // between two requests.
    void load(const std::string& text) { smissim::loadFixtureText(*provider, text, "test"); }
    Strings operations() const { return server->log().operations(); }
    void failNext(Pegasus::CIMStatusCode code, const char* operation, int count = 1) {
        smistest::failNext(*server, code, operation, count);
    }
};

// The connect check is a non-fatal EXPECT: on failure the test is marked failed, yet the caller
// still gets the unconnected object back.
inline std::unique_ptr<OmCimConnection> connectTo(const Sim& sim, const std::string& ns) {
    auto conn = std::make_unique<OmCimConnection>();
    conn->m_Cimom.SetCimom(smistest::cimomOf(*sim.server, ns, user(), password()));
    EXPECT_EQ(0, conn->ConnectCimom());
    return conn;
}

// The volume-cache setting, in-process.
inline void setCaching(const std::string& value) {
    const std::string section = OmSmisConfig::HostmodSection();
    // An empty value removes the setting instead of storing an empty string, which lets a test
    // return to the unset state.
    if (value.empty())
        OMPlatformInfo::removeValue(section, OM_SMIS_CACHE_VOLUME_INSTANCES);
    else
        OMPlatformInfo::setValue(section, OM_SMIS_CACHE_VOLUME_INSTANCES, value);
}

// Settings and the volume cache belong to the process, not to the fixture, so both are reset
// before and after a test; otherwise one test's cached volumes could answer the next one's lookup.
class LookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        OMPlatformInfo::reset();
        OmCimUtil::ClearVolumeCache();
        sim = std::make_unique<Sim>();
    }

    void TearDown() override {
        // Connections are disconnected while their servers still run; only then are the extra
        // providers and the main one destroyed, which stops them.
        for (auto& c : conns) c->DisconnectCimom();
        conns.clear();
        sims.clear();
        sim.reset();
        // Checked after the disconnects and server stops, so lines written during teardown are
        // searched for the password too.
        for (const auto& r : cap.records()) EXPECT_EQ(std::string::npos, r.text.find(password())) << r.text;
        OmCimUtil::ClearVolumeCache();
        OMPlatformInfo::reset();
    }

    // A connection to the main provider (or another), with the request log
    // and the captured lines cleared.
    OmCimConnection& connect(const std::string& ns, Sim* other = nullptr) {
        // The vector holds pointers, so a reference returned earlier stays valid when a later
        // connect makes the vector grow.
        conns.push_back(connectTo(other ? *other : *sim, ns));
        clear();
        return *conns.back();
    }

    void clear() {
        // Covers the main provider and those kept in sims; a Sim that a test holds elsewhere keeps
        // its log.
        sim->server->log().clear();
        for (auto& s : sims) s->server->log().clear();
        cap.clear();
    }

    Strings lines(const std::string& tag, int level) const {
        Strings out;
        for (const auto& r : cap.records())
            if (r.tag == tag && r.level == level) out.push_back(r.text);
        return out;
    }
    Strings lines(const std::string& tag) const {
        Strings out;
        for (const auto& r : cap.records())
            if (r.tag == tag) out.push_back(r.text);
        return out;
    }
    Strings operations() const { return sim->operations(); }

    static std::string className(const Pegasus::CIMObjectPath& p) { return p.getClassName().getString().str(); }
    static std::string key(Pegasus::CIMObjectPath p, const char* name) { return OmCimUtil().GetPropByObjPath(p, name); }

    OMSO::LogCapture cap;
    std::unique_ptr<Sim> sim;
    // Further providers of a test. Put here, they are covered by clear() and are destroyed in
    // TearDown after the connections.
    std::vector<std::unique_ptr<Sim>> sims;
    std::vector<std::unique_ptr<OmCimConnection>> conns;
    OmCimUtil util;
};

}  // namespace lookuptest
