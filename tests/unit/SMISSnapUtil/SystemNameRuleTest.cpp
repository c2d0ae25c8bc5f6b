// The system-name rule alone, over its whole input: every vendor, a twin
// system whose Name is the named system's Name, one printable punctuation
// character (or a space) and more, or that character at its end; the twin
// spelled as the system or in lower case, listed before or after it; the
// name asked as written, in lower case, or the twin's. Which objects (by
// their SystemName key) are the asked system's. No provider: the systems
// are given to the rule as a provider would list them.
#include "OmCimUtil.h"
#include "ProviderVendor.h"

#include <host/HostLog.h>

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace Pegasus;

namespace {

struct Vendor {
    OM_PROVIDER_VENDOR id;
    const char* systemClass;
    const char* componentClass;  // "" when the provider shows none here
    const char* name;
};

const Vendor kVendors[] = {
    {OM_VENDOR_EMC, "Symm_StorageSystem", "", "SYMMETRIX-+-000194900123"},
    {OM_VENDOR_3PAR, "TPD_StorageSystem", "TPD_NodeSystem", "3PAR-1400123"},
    {OM_VENDOR_IBM_SVC, "IBMTSSVC_Cluster", "IBMTSSVC_IOGroup", "0000020060C14A2C"},
    {OM_VENDOR_FUJITSU, "FUJITSU_StorageComputerSystem", "", "ET092DCU#4601234567"},
    {OM_VENDOR_HP_EVA, "HPEVA_StorageSystem", "", "EVA8400-5000-1FE1-5000"},
    {OM_VENDOR_HP_XP, "HPXP_StorageSystem", "", "XP24000.10001"},
    {OM_VENDOR_LSI, "LSISSI_StorageSystem", "", "600A0B80002A1B3C"},
    {OM_VENDOR_DCIM, "DCIM_StorageSystem", "", "6D4AE5200037B2C1"},
    {OM_VENDOR_NETAPP, "NETAPP_StorageSystem", "", "NetApp-E2700-SAN1"},
};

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

// Every printable ASCII character that is neither a letter nor a digit.
std::string separators() {
    std::string out;
    for (int c = 0x20; c < 0x7f; ++c)
        if (!std::isalnum(c)) out += static_cast<char>(c);
    return out;
}

}  // namespace

TEST(SystemNameRuleTest, OnlyIbmSvcCutsAKeyAtItsFirstColon) {
    for (const Vendor& v : kVendors) {
        SCOPED_TRACE(v.systemClass);
        const OmSystemNameRule rule(v.id);
        const bool ibm = v.id == OM_VENDOR_IBM_SVC;
        const std::string x = v.name;
        EXPECT_EQ(ibm, rule.CutsAtColon());
        EXPECT_EQ(ibm, OmSystemNameRule::OfPath(shown(v.systemClass, x).path).CutsAtColon());
        EXPECT_EQ(ibm ? x : x + ":1", rule.SystemPart(x + ":1"));
        EXPECT_EQ(ibm, rule.Exactly(x + ":1", x));
        EXPECT_EQ(ibm, rule.Whole(lower(x) + ":1", x));
        EXPECT_TRUE(rule.Exactly(x, x));
        EXPECT_FALSE(rule.Exactly(lower(x), x));
        EXPECT_TRUE(rule.Whole(lower(x), x));
        for (char c : separators()) {
            if (c == ':') continue;
            EXPECT_FALSE(rule.Whole(x + c + "1", x)) << c;
            EXPECT_FALSE(rule.Whole(x + c, x)) << c;
        }
    }
    EXPECT_FALSE(OmSystemNameRule::OfPaths(Array<CIMObjectPath>()).CutsAtColon());
}

// The objects of the system X, of a twin T, and on IBM SVC of the cluster's
// I/O group "X:0". Asked X: X's objects and its components'; on IBM SVC a
// twin "X:..." cannot be told from a component and is X's too. Asked T: T's
// alone. Asked x (X in lower case, a spelling no system has): as X, unless
// a system is spelled so (IBM SVC, a twin "x:..."), which then is the one.
TEST(SystemNameRuleTest, ATwinNamedWithAnySeparatorIsNeverTheSystem) {
    OMSO::LogCapture cap;
    OmCimUtil util;
    const std::string seps = separators();
    int rows = 0;
    for (const Vendor& v : kVendors) {
        const OmSystemNameRule rule(v.id);
        const bool ibm = v.id == OM_VENDOR_IBM_SVC;
        const std::string x = v.name;
        for (char c : seps) {
            for (const char* tail : {"1", "node2", ""}) {
                for (bool twinLower : {false, true}) {
                    const std::string twinName = (twinLower ? lower(x) : x) + c + tail;
                    const bool component = ibm && c == ':';
                    for (bool twinFirst : {true, false}) {
                        std::vector<OmShownSystem> systems;
                        if (twinFirst) systems.push_back(shown(v.systemClass, twinName));
                        systems.push_back(shown(v.systemClass, x));
                        if (ibm) systems.push_back(shown(v.componentClass, x + ":0"));
                        if (!twinFirst) systems.push_back(shown(v.systemClass, twinName));
                        std::vector<OmSystemKey> keys = {{x, false}, {twinName, false}};
                        if (ibm) keys.push_back({x + ":0", false});

                        struct Ask {
                            std::string name;
                            std::vector<bool> expected;  // X's object, T's, X:0's
                        };
                        // On IBM SVC a twin "X:..." (or "X:") is read as
                        // a component of the cluster its part before ':'
                        // names.
                        const bool twinIsX = component && !twinLower;
                        std::vector<Ask> asks = {
                            {x, {true, twinIsX, true}},
                            {twinName, {false, true, false}},
                        };
                        if (lower(x) != x) {
                            if (component && twinLower)
                                asks.push_back({lower(x), {false, true, false}});
                            else
                                asks.push_back({lower(x), {true, component, true}});
                        }
                        for (Ask& ask : asks) {
                            if (!ibm) ask.expected.pop_back();
                            for (bool containment : {true, false}) {
                                std::vector<bool> matches;
                                const bool answered = util.MatchSystemNameAmong("t", rule, ask.name, keys, matches,
                                                                                containment, systems);
                                EXPECT_TRUE(answered && matches == ask.expected)
                                    << v.systemClass << " twin [" << twinName << "] " << (twinFirst ? "first" : "after")
                                    << ", asked [" << ask.name << "]" << (containment ? " with containment" : "");
                                ++rows;
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(rows, 9 * 33 * 3 * 2 * 2 * 2);
}

// A view's or a collection's SystemName in every spelling a provider
// writes names the array (on IBM SVC also as an I/O group "<cluster>:<n>"),
// alone or beside another array; where another array the provider shows is
// spelled as the key, the key is that array's; a longer or a shorter name is
// never the array's.
TEST(IdentityRulesTest, AViewsSystemInEverySpellingNamesItsArray) {
    OmCimUtil util;
    for (const Vendor& a : kVendors) {
        const OmSystemNameRule rule(a.id);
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
        cases.push_back({lower(name) + ":0", {array}, a.id == OM_VENDOR_IBM_SVC});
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
    for (const Vendor& a : kVendors) {
        const OmSystemNameRule rule(a.id);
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
