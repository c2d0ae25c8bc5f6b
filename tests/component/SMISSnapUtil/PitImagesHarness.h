// What the tests of the map-driven commands (synchronization aspects,
// settings define state) share: an in-process smis-sim with every vendor's
// shipped fixtures, the virtual host sleep, the calls the provider saw with
// their parameters, the aspects and contents the provider holds, and a run
// that checks the caller's argument map is left as it was.
#pragma once

#include "ProviderTest.h"
#include "SmisAction.h"

#include <smissim/PitImages.h>
#include <smissim/Jobs.h>
#include <smissim/Replication.h>

#include <host/LuUtils.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace smistest {

using ArgMap = std::map<std::string, std::string>;
using MapCommand = int (SmisAction::*)(OmCimConnection&, SmisArgMap&, Pegasus::Array<Pegasus::CIMParamValue>&);

// The arrays of the shipped fixtures the tests use.
constexpr const char kAspectEmcNs[] = "root/emc";
constexpr const char kAspectEmc[] = "SYMMETRIX-+-000194900123";
constexpr const char kAspectEmcVol[] = "60000970000194900123533030303141";  // 0001A's Name
constexpr const char kAspectLsiNs[] = "root/LsiArray13";
constexpr const char kAspectLsi[] = "60080e500023c7340000";
constexpr const char kAspectLsiData1[] = "60080e500023c73400000e9a4e5c1a01";  // ElementName data1
constexpr const char kAspectLsiCopy[] = "60080e500023c73400000e9a4e5c1a02";   // ElementName data1-copy

class AspectsTest : public SleepingProviderTest {
protected:
    AspectsTest(std::string user, std::string password) : SleepingProviderTest(std::move(user), std::move(password)) {}

    // Runs the command on the map; the map must come back unchanged.
    int run(OmCimConnection& conn, MapCommand command, ArgMap args, Pegasus::Array<Pegasus::CIMParamValue>* out = nullptr) {
        const ArgMap before = args;
        Pegasus::Array<Pegasus::CIMParamValue> own;
        SmisAction action;
        const int r = (action.*command)(conn, args, out != nullptr ? *out : own);
        EXPECT_EQ(before, args) << "the command changed the caller's map";
        return r;
    }

    void jobPolls(unsigned polls) {
        smissim::ProviderOptions o = provider->options();
        o.jobPolls = polls;
        provider->setOptions(o);
    }

    // The last call of the method the provider saw; fails the test when none.
    smissim::LoggedRequest call(const std::string& method) const {
        const auto all = calls();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->operation == method) return *it;
        ADD_FAILURE() << "no call of " << method;
        return smissim::LoggedRequest();
    }
    static std::vector<std::string> names(const smissim::LoggedRequest& r) {
        std::vector<std::string> out;
        for (const auto& p : r.params) out.push_back(p.name);
        return out;
    }
    // "type[]=value" or "type=null" of a parameter, "-" when not sent.
    static std::string shown(const smissim::LoggedRequest& r, const std::string& name) { return shownParam(r, name, "-"); }

    // The namespace's aspects as the provider shows them.
    nlohmann::json aspects(const std::string& ns) {
        return provider->withRepository([&](smissim::Repository& repo) {
            return smissim::showAspects(repo, Pegasus::CIMNamespaceName(ns), provider->replication());
        });
    }
    std::optional<nlohmann::json> aspect(const std::string& ns, const std::string& name) {
        for (const auto& a : aspects(ns))
            if (a.at("name") == name) return a;
        return std::nullopt;
    }
    // CIM_SettingsDefineState instances whose SettingData is the named aspect.
    std::size_t settingsStates(const std::string& ns, const std::string& aspectName) {
        return provider->withRepository([&](smissim::Repository& repo) {
            const Pegasus::CIMNamespaceName n(ns);
            std::size_t count = 0;
            for (const Pegasus::CIMInstance* s : repo.instancesOf(n, "CIM_SettingsDefineState")) {
                const Pegasus::CIMValue& v = s->getProperty(s->findProperty("SettingData")).getValue();
                const Pegasus::CIMInstance* a = repo.findInstance(n, v.getReference(0));
                if (a != nullptr && a->getProperty(a->findProperty("ElementName")).getValue().toString() == aspectName)
                    ++count;
            }
            return count;
        });
    }

    std::string content(const std::string& ns, const std::string& volume) {
        const nlohmann::json shown = provider->withRepository(
            [&](smissim::Repository& repo) { return provider->replication().show(repo, Pegasus::CIMNamespaceName(ns)); });
        for (const auto& v : shown.at("volumes"))
            if (v.at("name") == volume || v.at("deviceId") == volume) return v.at("content");
        ADD_FAILURE() << "no volume " << volume;
        return std::string();
    }

    // The path text (namespace set) of the first instance of the class whose
    // property has the value.
    std::string pathOf(const std::string& ns, const char* cls, const char* property, const std::string& value) {
        return provider->withRepository([&](smissim::Repository& repo) {
            const Pegasus::CIMNamespaceName n(ns);
            for (const Pegasus::CIMInstance* i : repo.instancesOf(n, cls)) {
                const Pegasus::Uint32 at = i->findProperty(property);
                if (at == Pegasus::PEG_NOT_FOUND || i->getProperty(at).getValue().toString() != value) continue;
                Pegasus::CIMObjectPath p = i->getPath();
                p.setNameSpace(n);
                return p.toString().str();
            }
            ADD_FAILURE() << "no " << cls << " with " << property << " " << value;
            return std::string();
        });
    }
};

}  // namespace smistest
