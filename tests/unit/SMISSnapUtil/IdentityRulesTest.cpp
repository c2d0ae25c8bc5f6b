// Two of the identity rules every lookup of the SMI-S engine goes through
// (the third, a system by the system-name rule, is SystemNameRuleTest's),
// each over every spelling the providers use, no provider asked:
// - a provider host by whether it is this provider: the connection's
//   address, what it resolves to, the hosts the provider wrote in its
//   answers, with or without the connection's port;
// - a volume by the UUID recorded when it was made, compared as the vendor
//   writes its Names.
#include "OmCimConnection.h"
#include "OmCimUtil.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace Pegasus;

namespace identity_rules_test {

// A path's host names this provider by the connection's address, what that
// address resolves to, or a host the provider wrote in its answers, with or
// without the connection's port, in any letter case; any other host, or
// another port, is another provider's.
TEST(IdentityRulesTest, AHostIsThisProvidersByEveryAliasItAnswersOn) {
    struct Case {
        std::string address;
        std::vector<std::string> resolved, answered;
        std::string host;
        bool own;
    };
    const std::vector<std::string> loopback = {"127.0.0.1", "::1"};
    const std::vector<std::string> asked = {"127.0.0.1:5988"};
    const std::vector<Case> cases = {
        // What the provider wrote, whatever the job's address says.
        {"localhost", loopback, asked, "127.0.0.1:5988", true},
        {"localhost", loopback, {}, "127.0.0.1:5988", true},   // the address resolves to it
        {"localhost", {}, asked, "127.0.0.1:5988", true},      // the provider wrote it
        {"localhost", {}, {}, "127.0.0.1:5988", false},        // nothing says so
        {"localhost", loopback, {}, "LOCALHOST:5988", true},
        {"localhost", loopback, {}, "localhost", true},
        {"localhost", loopback, {}, "[::1]:5988", true},
        {"localhost", loopback, {}, "::1", true},
        {"127.0.0.1", {"127.0.0.1"}, {}, "127.0.0.1", true},
        {"127.0.0.1", {"127.0.0.1"}, {}, "localhost:5988", false},  // never resolved from a path
        {"127.0.0.1", {"127.0.0.1"}, {"array-ctl.example:5989"}, "array-ctl.example:5989", true},
        {"127.0.0.1", {"127.0.0.1"}, {"array-ctl.example:5989"}, "ARRAY-CTL.example:5989", true},
        {"127.0.0.1", {"127.0.0.1"}, {"array-ctl.example:5989"}, "array-ctl.example", true},
        {"127.0.0.1", {"127.0.0.1"}, {"array-ctl.example:5989"}, "array-ctl.example:5988", false},
        {"myhost", {"127.0.1.1"}, {"127.0.0.1:5988"}, "127.0.0.1:5988", true},
        {"myhost", {"127.0.1.1"}, {}, "MyHost:5988", true},
        {"myhost", {"127.0.1.1"}, {}, "127.0.1.1", true},
        {"[::1]", {"::1"}, {}, "[::1]:5988", true},
        // Another host, or another port of this one: never this provider.
        {"localhost", loopback, asked, "otherhost:5988", false},
        {"localhost", loopback, asked, "otherhost", false},
        {"localhost", loopback, asked, "127.0.0.1:5989", false},
        {"localhost", loopback, asked, "127.0.0.2:5988", false},
        {"localhost", loopback, asked, "localhost.evil:5988", false},
        {"localhost", loopback, asked, ":5988", false},
        {"localhost", loopback, asked, "", true},  // no host: the connection's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address + " / " + c.host);
        const OmProviderHost own{c.address, "5988", c.resolved, c.answered};
        EXPECT_EQ(c.own, OmIsProviderHost(c.host, own));
    }
}

// The UUID recorded for a volume (its Name as the provider wrote it then)
// against the Name a volume under the recorded path shows: each vendor's
// Name as its provider writes it (the simulator's fixtures), in every other
// spelling, and another Name.
TEST(IdentityRulesTest, ARecordedUuidIsTheVolumeOnlyAsTheProviderWroteIt) {
    const char* names[] = {
        "60000970000194900123533030303141",   // EMC
        "60050768018106A4A800000000000010",   // IBM SVC
        "60002AC0000000000000006500001234",   // 3PAR
        "600000E00D2A0000002A123400100000",   // ETERNUS
        "60080e500023c73400000e9a4e5c1a01",   // LSI (DCIM, NetApp alike)
        "600508B40010123400009000012300000",  // HP EVA
        "60060E8005303600000030360000100",    // HP XP
    };
    for (const std::string name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(OmRecordedName::Same, OmCompareRecordedName(name, name));
        // In lower case, in upper case, and its first half in lower case.
        std::string low = name, up = name, half = name;
        for (std::size_t i = 0; i < name.size(); ++i) {
            low[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
            up[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
            half[i] = i < name.size() / 2 ? low[i] : name[i];
        }
        for (const std::string& other : {low, up, half})
            EXPECT_EQ(other == name ? OmRecordedName::Same : OmRecordedName::OtherCase,
                      OmCompareRecordedName(other, name))
                << other;
        EXPECT_EQ(OmRecordedName::Other, OmCompareRecordedName(name.substr(1), name));
        EXPECT_EQ(OmRecordedName::Other, OmCompareRecordedName("", name));
    }
}

}  // namespace identity_rules_test
