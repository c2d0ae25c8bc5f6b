// The three identity rules every lookup of the SMI-S engine goes through,
// each over every spelling the providers use, no provider asked:
// - a system by the system-name rule: the system key of a view or a
//   collection (its SystemName) names the system in any letter case, unless
//   another system the provider shows is spelled so;
// - a provider host by whether it is this provider: the connection's
//   address, what it resolves to, the hosts the provider wrote in its
//   answers, with or without the connection's port;
// - a volume by the UUID recorded when it was made, compared as the vendor
//   writes its Names.
#include "OmCimConnection.h"
#include "OmCimUtil.h"
#include "ProviderVendor.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace Pegasus;

namespace identity_rules_test {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
// Every letter in the other case.
std::string swapped(std::string s) {
    for (char& c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
    }
    return s;
}

OmShownSystem shown(const std::string& cls, const std::string& name) {
    Array<CIMKeyBinding> keys;
    keys.append(CIMKeyBinding(CIMName("CreationClassName"), String(cls), CIMKeyBinding::STRING));
    keys.append(CIMKeyBinding(CIMName("Name"), String(name), CIMKeyBinding::STRING));
    return OmShownSystem{CIMObjectPath(String(), CIMNamespaceName(), CIMName(String(cls)), keys), name, ""};
}

// Each vendor's array as its provider names it (the simulator's fixtures),
// the class of its views.
struct Array_ {
    OM_PROVIDER_VENDOR vendor;
    const char* systemClass;
    const char* name;
};
const Array_ kArrays[] = {
    {OM_VENDOR_EMC, "Symm_StorageSystem", "SYMMETRIX-+-000194900123"},
    {OM_VENDOR_IBM_SVC, "IBMTSSVC_Cluster", "0000020060C14A2C"},
    {OM_VENDOR_3PAR, "TPD_StorageSystem", "3PAR-1400123"},
    {OM_VENDOR_FUJITSU, "FUJITSU_StorageComputerSystem", "ET092DCU#4601234567"},
    {OM_VENDOR_LSI, "LSISSI_StorageSystem", "60080e500023c7340000"},
    {OM_VENDOR_DCIM, "DCIM_StorageSystem", "6782bcb00043a47b0000"},
    {OM_VENDOR_NETAPP, "NETAPP_StorageSystem", "60080e50001f6d300000"},
    {OM_VENDOR_HP_EVA, "HPEVA_StorageSystem", "5000-1FE1-5000-A9F0"},
    {OM_VENDOR_HP_XP, "HPXP_StorageSystem", "HPXP-53036"},
};

}  // namespace

// A view's or a collection's SystemName in every spelling a provider
// writes names the array (on IBM SVC also as an I/O group "<cluster>:<n>"),
// alone or beside another array; where another array the provider shows is
// spelled as the key, the key is that array's; a longer or a shorter name is
// never the array's.
TEST(IdentityRulesTest, AViewsSystemInEverySpellingNamesItsArray) {
    OmCimUtil util;
    for (const Array_& a : kArrays) {
        const OmSystemNameRule rule(a.vendor);
        const std::string name = a.name;
        const OmShownSystem array = shown(a.systemClass, name);
        const OmShownSystem other = shown(a.systemClass, "9999-OTHER-ARRAY");
        struct Case {
            std::string key;
            std::vector<OmShownSystem> systems;
            bool ours;
        };
        std::vector<Case> cases;
        for (const std::string& key : {name, lower(name), upper(name), swapped(name)}) {
            cases.push_back({key, {array}, true});
            cases.push_back({key, {other, array}, true});
            cases.push_back({key, {}, true});  // a provider that lists no systems
        }
        // Another array spelled as the key: that array's view.
        if (lower(name) != name) cases.push_back({lower(name), {array, shown(a.systemClass, lower(name))}, false});
        if (upper(name) != name) cases.push_back({upper(name), {shown(a.systemClass, upper(name)), array}, false});
        cases.push_back({name + "-B", {array}, false});
        cases.push_back({name.substr(0, name.size() - 1), {array}, false});
        cases.push_back({"", {array}, false});
        // An I/O group of the cluster is the cluster's on IBM SVC only.
        cases.push_back({lower(name) + ":0", {array}, a.vendor == OM_VENDOR_IBM_SVC});
        for (const Case& c : cases) {
            SCOPED_TRACE(name + " key [" + c.key + "] among " + std::to_string(c.systems.size()) + " systems");
            EXPECT_EQ(c.ours, util.KeyNamesSystemAmong("test", rule, c.key, name, c.systems));
        }
    }
}

// Objects of one array whose system keys are spelled differently (a
// lookup filtering a provider's objects by the array): each spelling of the
// array's Name is the array's, beside those spelled as its Name, unless the
// provider shows an array spelled as that key.
TEST(IdentityRulesTest, ObjectsOfOneArrayInSeveralSpellingsAreAllItsOwn) {
    OmCimUtil util;
    for (const Array_& a : kArrays) {
        const OmSystemNameRule rule(a.vendor);
        const std::string name = a.name;
        const std::vector<OmSystemKey> keys = {{name, false}, {lower(name), false}, {upper(name), false},
                                               {swapped(name), false}, {name + "-B", false}};
        const std::vector<OmShownSystem> one = {shown(a.systemClass, name)};
        std::vector<bool> matches;
        ASSERT_TRUE(util.MatchSystemNameAmong("test", rule, name, keys, matches, false, one));
        EXPECT_EQ((std::vector<bool>{true, true, true, true, false}), matches) << name;
        // An array spelled in lower case beside it: its objects are not this one's.
        if (lower(name) == name) continue;
        const std::vector<OmShownSystem> two = {shown(a.systemClass, name), shown(a.systemClass, lower(name))};
        ASSERT_TRUE(util.MatchSystemNameAmong("test", rule, name, keys, matches, false, two));
        EXPECT_EQ((std::vector<bool>{true, false, true, swapped(name) != lower(name), false}), matches)
            << name;
    }
}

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
        for (const std::string& other : {lower(name), upper(name), swapped(name)})
            EXPECT_EQ(other == name ? OmRecordedName::Same : OmRecordedName::OtherCase,
                      OmCompareRecordedName(other, name))
                << other;
        EXPECT_EQ(OmRecordedName::Other, OmCompareRecordedName(name.substr(1), name));
        EXPECT_EQ(OmRecordedName::Other, OmCompareRecordedName("", name));
    }
}

}  // namespace identity_rules_test
