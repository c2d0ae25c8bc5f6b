// The fixture of the replication-service command tests (element replicas,
// list and replica synchronization, synchronized sets): an in-process
// smis-sim on the shipped fixtures, the virtual host sleep, scripted
// results, the parameters of the extrinsic calls the provider saw and the
// replica model's view of a namespace.
#pragma once

#include "ProviderTest.h"
#include "SmisAction.h"

#include <smissim/Jobs.h>
#include <smissim/Replication.h>

#include <host/LuUtils.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace smistest {

class ReplicationServiceTest : public ProviderTest {
protected:
    ReplicationServiceTest(const char* user, const char* password) : ProviderTest(user, password) {}

    void SetUp() override {
        ProviderTest::SetUp();
        OMSO::HostSleep::setVirtual(true);
        OMSO::HostSleep::reset();
    }
    void TearDown() override {
        OMSO::HostSleep::clearOverride();
        ProviderTest::TearDown();
    }

    // Connects and forgets what came before: requests, lines, sleeps, scripts.
    OmCimConnection& use(const std::string& ns) {
        OmCimConnection& c = connect(ns);
        clear();
        return c;
    }
    void clear() {
        server->log().clear();
        cap.clear();
        provider->clearResults();
        OMSO::HostSleep::reset();
    }
    void script(const nlohmann::json& j) { provider->queueResult(smissim::scriptedResultFromJson(j)); }
    void options(const std::function<void(smissim::ProviderOptions&)>& change) {
        smissim::ProviderOptions o = provider->options();
        change(o);
        provider->setOptions(o);
    }

    // The calls of one extrinsic method, oldest first.
    std::vector<smissim::LoggedRequest> callsOf(const std::string& method) const {
        std::vector<smissim::LoggedRequest> out;
        for (const auto& c : calls())
            if (c.operation == method) out.push_back(c);
        return out;
    }
    static std::optional<smissim::LoggedParam> param(const smissim::LoggedRequest& call, const std::string& name) {
        for (const auto& p : call.params)
            if (p.name == name) return p;
        return std::nullopt;
    }
    // "type=value", "type=null" or "absent": one parameter at a glance.
    static std::string shown(const smissim::LoggedRequest& call, const std::string& name) {
        const auto p = param(call, name);
        if (!p) return "absent";
        return p->type + (p->isArray ? "[]" : "") + "=" + (p->isNull ? std::string("null") : p->value);
    }
    std::size_t count(const char* operation) const {
        const std::vector<std::string> ops = server->log().operations();
        return static_cast<std::size_t>(std::count(ops.begin(), ops.end(), std::string(operation)));
    }

    // Path texts (namespace set) of the instances of a class.
    std::vector<std::string> paths(const std::string& ns, const char* cls) {
        return provider->withRepository([&](smissim::Repository& repo) {
            std::vector<std::string> out;
            if (!repo.findClass(Pegasus::CIMNamespaceName(ns), Pegasus::CIMName(cls))) return out;
            for (const auto* i : repo.instancesOf(Pegasus::CIMNamespaceName(ns), Pegasus::CIMName(cls))) {
                Pegasus::CIMObjectPath p = i->getPath();
                p.setNameSpace(Pegasus::CIMNamespaceName(ns));
                out.push_back(p.toString().str());
            }
            return out;
        });
    }
    std::string first(const std::string& ns, const char* cls) { return paths(ns, cls).at(0); }
    // The replica model's relations of a namespace: "source -> target class".
    std::vector<std::string> relations(const std::string& ns) {
        return provider->withRepository([&](smissim::Repository& repo) {
            std::vector<std::string> out;
            const auto shownNs = provider->replication().show(repo, Pegasus::CIMNamespaceName(ns));
            for (const auto& r : shownNs.at("relations"))
                out.push_back(r.at("source").get<std::string>() + " -> " + r.at("target").get<std::string>() + " " +
                              r.at("class").get<std::string>());
            return out;
        });
    }
};

}  // namespace smistest
