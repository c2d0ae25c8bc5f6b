// The system, service, pool, vendor and association lookups of OmCimUtil
// against an in-process smis-sim: first on every vendor's shipped fixture,
// then on small fixtures of their own for the cases the shipped ones do not
// show (the order of the computer systems, nested names, LSI prefixes).
#include "OmCimUtil.h"
#include "ProviderTest.h"
#include "ProviderVendor.h"

#include <smissim/Fixtures.h>
#include <smissim/Masking.h>
#include <smissim/Provider.h>
#include <smissim/Server.h>
#include <smissim/Twin.h>

#include <host/HostLog.h>
#include <host/OMPlatformInfo.h>
#include <host/SnapInfo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace om_cim_util_systems_test {

using namespace Pegasus;

namespace {

// Both go to ProviderTest through the fixture's constructor. The test that swaps the provider
// starts its new server with the base's m_user and m_password, so a server started in the middle
// of a test accepts the same login as the first.
const char kUser[] = "systems-user";
const char kPassword[] = "Sy5-lookup-Pw";

using Strings = std::vector<std::string>;

// A namespace holding only the given computer systems, in this order
// ({class, Name}); every class is declared under CIM_ComputerSystem.
std::string systemsFixture(const std::string& ns, const std::vector<std::pair<std::string, std::string>>& systems) {
    // The base class carries the two keys, so the subclasses added below need only a name and a
    // superclass. It stands first in the list and is declared even when the list of systems is
    // empty, which leaves a namespace that knows the class but has no instance of it.
    std::string classes =
        R"({"name": "CIM_ComputerSystem", "keys": ["CreationClassName", "Name"],
            "properties": {"CreationClassName": "string", "Name": "string"}})";
    std::vector<std::string> declared;
    std::string instances;
    for (const auto& [cls, name] : systems) {
        // A class shared by several systems is declared once: two Symm_StorageSystem entries give
        // one declaration and two instances. CIM_ComputerSystem itself is left out here because it
        // already opens the class list.
        if (cls != "CIM_ComputerSystem" && std::find(declared.begin(), declared.end(), cls) == declared.end()) {
            declared.push_back(cls);
            classes += R"(, {"name": ")" + cls + R"(", "superclass": "CIM_ComputerSystem"})";
        }
        // Instances are written in the order of the argument, which the tests of the order rely
        // on. Class and name go into the JSON text unescaped, so neither may hold a quote or a
        // backslash.
        if (!instances.empty()) instances += ", ";
        instances += R"({"class": ")" + cls + R"(", "properties": {"CreationClassName": ")" + cls +
                     R"(", "Name": ")" + name + R"("}})";
    }
    // With no systems this yields "instances": [], still a valid fixture, as the case without any
    // computer system needs.
    return R"({"namespace": ")" + ns + R"(", "classes": [)" + classes + R"(], "instances": [)" + instances + "]}";
}

// Joins the simulated provider and its server, both held by the base, with a lookup object and
// short readers for the captured trace and the request log. Google Test builds a new object for
// each test, so fixtures loaded or failures armed through these members belong to one test.
class SystemsTest : public smistest::ProviderTest {
protected:
    SystemsTest() : ProviderTest(kUser, kPassword) {}

    // Adds to what the provider already holds instead of replacing it. Several tests depend on
    // that: they load instances into root/tpd, root/eternus or root/LsiArray13 without declaring
    // classes, as the shipped fixtures have declared them.
    void load(const std::string& text) { smissim::loadFixtureText(*provider, text, "test"); }

    // Tag and level must both match exactly, and the order of the trace is kept. In these tests 1
    // is the normal level and -1 the error level. Comparing the result with a full list therefore
    // also proves that the lookup wrote no further line of that level under that tag.
    Strings lines(const std::string& tag, int level) const {
        Strings out;
        for (const auto& r : cap.records())
            if (r.tag == tag && r.level == level) out.push_back(r.text);
        return out;
    }

    // The operation named here must be one the tested lookup really sends, such as AssociatorNames
    // for a service. Each call that is to fail arms its own failure just before it; lookups needed
    // as preparation have to run earlier, or they would meet the failure instead.
    void failNext(CIMStatusCode code, const char* operation) { smistest::failNext(*server, code, operation); }

    // The loops over vendors compare this with a complete list and do not clear the log
    // themselves, so they count on connect() leaving it empty. A test that keeps one connection
    // for several cases has to call server->log().clear() for each.
    Strings operations() const { return server->log().operations(); }

    static std::string className(const CIMObjectPath& p) { return p.getClassName().getString().str(); }
    // Takes the path by value, so constant paths and temporaries can be passed and the caller's
    // path is not touched. A path without the key, the empty path included, reads as an empty
    // text, which lets a miss be compared like any other result.
    static std::string key(CIMObjectPath p, const char* name) { return OmCimUtil().GetPropByObjPath(p, name); }

    // Has no snap descriptor attached, so its lines land in the captured host log. Tests that need
    // a descriptor create an OmCimUtil of their own, which keeps the descriptor from staying
    // attached for later lookups.
    OmCimUtil util;
};

// ---------------------------------------------------------------------------
// Storage systems by name

TEST_F(SystemsTest, EachVendorsArrayIsFoundByPartOfItsName) {
    struct Case {
        std::string ns;
        std::string part;   // a part of the array's Name
        std::string cls;    // the storage system's class
        std::string name;   // its whole Name
        std::string prefix; // GetVendorByName
    };
    // Each part lies inside the whole Name and never equals it: "20060C14A2" is "0000020060C14A2C"
    // without its first five characters and its last one. A case with a whole Name would break the
    // check on requests below, which expects the second read that only a part causes.
    const std::vector<Case> cases = {
        {"root/emc", "000194900123", "Symm_StorageSystem", "SYMMETRIX-+-000194900123", "EMC"},
        {"root/ibm", "20060C14A2", "IBMTSSVC_Cluster", "0000020060C14A2C", "IBMTSSVC"},
        {"root/tpd", "1400123", "TPD_StorageSystem", "3PAR-1400123", "3PAR"},
        {"root/eternus", "4601234567", "FUJITSU_StorageComputerSystem", "ET092DCU#4601234567", "FUJITSU"},
        {"root/LsiArray13", "23c734", "LSISSI_StorageSystem", "60080e500023c7340000", "LSISSI"},
        {"root/DCIM/MDStorageArray13", "43a47b", "DCIM_StorageSystem", "6782bcb00043a47b0000", "DCIM"},
        {"root/netapp/santricity", "1f6d3", "NETAPP_StorageSystem", "60080e50001f6d300000", "NETAPP"},
        {"root/eva", "A9F0", "HPEVA_StorageSystem", "5000-1FE1-5000-A9F0", "HPEVA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ns);
        OmCimConnection& conn = connect(c.ns);
        const CIMObjectPath found = util.GetSystemObjPathByNameProp(conn, c.part);
        EXPECT_EQ(c.cls, className(found));
        EXPECT_EQ(c.name, key(found, "Name"));
        // A part of the Name: the provider's systems are read once more (Name,
        // ElementName), as no system is named so whole.
        EXPECT_EQ(Strings({"EnumerateInstanceNames", "EnumerateInstances"}), operations());
        // The text stops before the number, because the count of systems depends on the vendor's
        // fixture.
        EXPECT_TRUE(cap.contains("SMIS::GetSystemObjPathByNameProp", "Class <CIM_ComputerSystem> got "));
        // This and the following calls look the name up again and add requests of their own, so
        // they have to stay behind the comparison with operations().
        EXPECT_EQ(found.toString().str(), util.GetSystemObjPathString(conn, c.part));
        // For six of the eight vendors the result is the class name up to the underscore, as in
        // IBMTSSVC for IBMTSSVC_Cluster. The other two differ: Symm_StorageSystem gives EMC and
        // TPD_StorageSystem gives 3PAR, so the result cannot be used to build a class name.
        EXPECT_EQ(c.prefix, util.GetVendorByName(conn, c.part));
        EXPECT_EQ(c.ns, util.GetVendorNamespaceByName(conn, c.part));

        // The error lines are compared as a complete list, so the trace starts afresh here. The
        // three text forms follow that comparison because they repeat the failing lookup.
        cap.clear();
        EXPECT_EQ("", className(util.GetSystemObjPathByNameProp(conn, "no-such-array")));
        EXPECT_EQ(Strings({"CIM_ComputerSystem instance for systemName no-such-array not found"}),
                  lines("SMIS::GetSystemObjPathByNameProp", -1));
        EXPECT_EQ("", util.GetSystemObjPathString(conn, "no-such-array"));
        EXPECT_EQ("", util.GetVendorByName(conn, "no-such-array"));
        EXPECT_EQ("", util.GetVendorNamespaceByName(conn, "no-such-array"));
    }
}

TEST_F(SystemsTest, TheFirstNamesVendorDecidesWhichClassIsTheArray) {
    using Systems = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::string what;
        Systems systems;
        std::string query;
        std::string expected;  // "<class> <Name>", "" = not found
    };
    // The class of the first listed system sets the rule for the whole list. With a Symm class
    // first only Symm_StorageSystem counts, so even a 3PAR array named in full is refused. With a
    // plain CIM_ComputerSystem first there is no such rule, and the director
    // "SYMMETRIX-+-000194900123-+-FA-7E" is taken for "000194900123" because it is the first Name
    // that holds it. An equal Name, compared without regard to case, goes before a Name that only
    // holds the query.
    const std::vector<Case> cases = {
        {"EMC passes over a director named like the array",
         {{"Symm_StorageProcessorSystem", "SYMMETRIX-+-000194900123-+-FA-7E"},
          {"Symm_StorageSystem", "SYMMETRIX-+-000194900123"}},
         "000194900123", "Symm_StorageSystem SYMMETRIX-+-000194900123"},
        {"IBM SVC passes over an I/O group",
         {{"IBMTSSVC_IOGroup", "0000020060C14A2C:0"}, {"IBMTSSVC_Cluster", "0000020060C14A2C"}},
         "0000020060C14A2C", "IBMTSSVC_Cluster 0000020060C14A2C"},
        {"Fujitsu passes over a controller",
         {{"FUJITSU_StorageProcessorSystem", "ET092DCU#4601234567-CM0"},
          {"FUJITSU_StorageComputerSystem", "ET092DCU#4601234567"}},
         "4601234567", "FUJITSU_StorageComputerSystem ET092DCU#4601234567"},
        {"LSI passes over a controller",
         {{"LSISSI_StorageProcessorSystem", "60080e500023c7340000-A"}, {"LSISSI_StorageSystem", "60080e500023c7340000"}},
         "60080e500023c7340000", "LSISSI_StorageSystem 60080e500023c7340000"},
        {"DCIM takes its own prefix",
         {{"DCIM_StorageProcessorSystem", "6782bcb00043a47b0000-A"}, {"DCIM_StorageSystem", "6782bcb00043a47b0000"}},
         "6782bcb00043a47b0000", "DCIM_StorageSystem 6782bcb00043a47b0000"},
        {"NetApp takes its own prefix",
         {{"NETAPP_StorageProcessorSystem", "60080e50001f6d300000-A"}, {"NETAPP_StorageSystem", "60080e50001f6d300000"}},
         "60080e50001f6d300000", "NETAPP_StorageSystem 60080e50001f6d300000"},
        {"3PAR takes the array whose Name equals the name, not a node named like it",
         {{"TPD_NodeSystem", "3PAR-1400123-node0"}, {"TPD_StorageSystem", "3PAR-1400123"}},
         "3PAR-1400123", "TPD_StorageSystem 3PAR-1400123"},
        {"3PAR takes a node named like the array for a part of its name",
         {{"TPD_NodeSystem", "3PAR-1400123-node0"}, {"TPD_StorageSystem", "3PAR-1400123"}},
         "1400123", "TPD_NodeSystem 3PAR-1400123-node0"},
        {"HP EVA takes the array whose Name equals the name, not a controller named like it",
         {{"HPEVA_StorageProcessorSystem", "5000-1FE1-5000-A9F0-A"}, {"HPEVA_StorageSystem", "5000-1FE1-5000-A9F0"}},
         "5000-1fe1-5000-a9f0", "HPEVA_StorageSystem 5000-1FE1-5000-A9F0"},
        {"the array whose Name equals the name wins over one that holds it",
         {{"Symm_StorageSystem", "SYMMETRIX-+-0001949001234"}, {"Symm_StorageSystem", "SYMMETRIX-+-000194900123"}},
         "SYMMETRIX-+-000194900123", "Symm_StorageSystem SYMMETRIX-+-000194900123"},
        {"a class differing only in case is refused",
         {{"Symm_StorageProcessorSystem", "FA-7E"}, {"Symm_Storagesystem", "SYMMETRIX-+-000194900123"}},
         "000194900123", ""},
        {"a host first: no vendor, so any class is the array",
         {{"CIM_ComputerSystem", "backuphost01"}, {"Symm_StorageProcessorSystem", "SYMMETRIX-+-000194900123-+-FA-7E"},
          {"Symm_StorageSystem", "SYMMETRIX-+-000194900123"}},
         "000194900123", "Symm_StorageProcessorSystem SYMMETRIX-+-000194900123-+-FA-7E"},
        {"an EMC name first: another vendor's array is refused",
         {{"Symm_StorageSystem", "SYMMETRIX-+-000194900999"}, {"TPD_StorageSystem", "3PAR-1400123"}},
         "3PAR-1400123", ""},
        {"an empty name names no array",
         {{"IBMTSSVC_IOGroup", "0000020060C14A2C:0"}, {"IBMTSSVC_Cluster", "0000020060C14A2C"}}, "", ""},
        {"no computer systems at all", {}, "x", ""},
    };
    // Numbers the namespaces test/order0, test/order1 and so on. Loading adds to the one provider
    // of the test, so cases sharing a namespace would see each other's systems and the first one
    // would no longer be the case's own.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ns = "test/order" + std::to_string(n++);
        load(systemsFixture(ns, c.systems));
        OmCimConnection& conn = connect(ns);
        const CIMObjectPath found = util.GetSystemObjPathByNameProp(conn, c.query);
        // An empty path has to be caught before the text is put together; otherwise a miss would
        // give a single blank instead of the empty text that the cases use for "not found".
        EXPECT_EQ(c.expected, found.toString().str().empty() ? "" : className(found) + " " + key(found, "Name"));
        // A hit must leave no error line and a miss exactly one. Cases with a miss come before
        // cases with a hit, so this holds only because each case begins with an empty trace from
        // connect().
        const Strings misses = lines("SMIS::GetSystemObjPathByNameProp", -1);
        if (c.expected.empty()) {
            EXPECT_EQ(Strings({"CIM_ComputerSystem instance for systemName " + c.query + " not found"}), misses);
        } else {
            EXPECT_TRUE(misses.empty());
        }
    }
}

// Shows the precedence: a host setting goes before the descriptor's value, and LSISSI is used when
// neither gives a prefix. An empty host setting still counts as set, so it hides the descriptor's
// ACME and the result is LSISSI again.
TEST_F(SystemsTest, LsiPrefixComesFromTheHostSettingTheDescriptorOrTheVendorTable) {
    const std::string ns = "test/lsi";
    // One Name for the three: only the class tells which is the array.
    load(systemsFixture(ns, {{"LSISSI_StorageSystem", "6008"}, {"ACME_StorageSystem", "6008"},
                             {"OEM_StorageSystem", "6008"}}));
    const char* hostmod = "~Hostmod";
    struct Case {
        std::string what;
        const char* descriptor;  // null: no descriptor attached
        const char* setting;     // null: no host setting
        std::string cls;         // the class of the array found
        Strings normal;          // normal-level lines, in order
    };
    const std::string config = " Array Config [SMCONFIG_NAME_SMIS_CIM_CLASSNAME_PREFIX:";
    // The lines on the prefix come once for each system examined. Without a prefix the LSISSI
    // array, first of three, matches at once and they appear once. With ACME the first system is
    // refused and the second matches, so the same three lines appear twice. An empty list in the
    // last field means that the lines of that case are not compared.
    const std::vector<Case> cases = {
        {"neither", nullptr, nullptr, "LSISSI_StorageSystem",
         {"Class <CIM_ComputerSystem> got 3 instance names", config + "]", "LSI OEM class prefix [LSISSI]",
          "LSI OEM classname [LSISSI_StorageSystem]"}},
        {"descriptor without the setting", "", nullptr, "LSISSI_StorageSystem",
         {"Class <CIM_ComputerSystem> got 3 instance names", config + "]", "LSI OEM class prefix [LSISSI]",
          "LSI OEM classname [LSISSI_StorageSystem]"}},
        {"descriptor", "ACME", nullptr, "ACME_StorageSystem",
         {"Class <CIM_ComputerSystem> got 3 instance names", config + "ACME]",
          "Classname prefix [ACME]  read from regkey / snap config", "LSI OEM classname [ACME_StorageSystem]",
          config + "ACME]", "Classname prefix [ACME]  read from regkey / snap config",
          "LSI OEM classname [ACME_StorageSystem]"}},
        {"host setting wins", "ACME", "OEM", "OEM_StorageSystem", {}},
        {"host setting without descriptor", nullptr, "OEM", "OEM_StorageSystem", {}},
        {"an empty host setting clears the descriptor's", "ACME", "", "LSISSI_StorageSystem", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Host settings are reached through static functions and outlive the loop's locals.
        // Without the reset the OEM value of one case would still be in force in the next.
        OMPlatformInfo::reset();
        if (c.setting != nullptr) OMPlatformInfo::setValue(hostmod, "LSI_OEM_CLASSNAME_PREFIX", c.setting);
        // The lookup is given the address of this object. Being declared before the lookup it is
        // destroyed after it, so the pointer stays valid for the lookup's whole life.
        OMSO::HostSnapInfo info;
        // Tells two cases apart that look alike: a null descriptor means that none is attached,
        // while an empty text attaches one in which the setting was never made. Both must end with
        // the prefix LSISSI.
        if (c.descriptor != nullptr && *c.descriptor != '\0')
            info.setSnapConfigString("SMCONFIG_NAME_SMIS_CIM_CLASSNAME_PREFIX", c.descriptor);
        // A new object for each case, because an attached descriptor would otherwise carry over
        // into the cases that have to run without one.
        OmCimUtil lookup;
        if (c.descriptor != nullptr) lookup.SetSnapInfo(&info);
        OmCimConnection& conn = connect(ns);
        EXPECT_EQ(c.cls, className(lookup.GetSystemObjPathByNameProp(conn, "6008")));
        if (!c.normal.empty()) {
            Strings normal;
            // With a descriptor attached the lines are found in its own log, at level 0, and not
            // in the captured host log. There each text begins with the tag and ": ", which is cut
            // off. The "::" inside the tag does not match, as no blank follows it, and the blank
            // that opens " Array Config" stays.
            if (c.descriptor != nullptr) {
                for (const auto& r : info.logLines())
                    if (r.level == 0) normal.push_back(r.text.substr(r.text.find(": ") + 2));
            } else {
                normal = lines("SMIS::GetSystemObjPathByNameProp", 1);
            }
            EXPECT_EQ(c.normal, normal);
        }
    }
}

TEST_F(SystemsTest, AnLsiPrefixOfTheWholeBufferIsCutInItsLineAndUsedWhole) {
    // One character less than 1024, the most that a buffer of that size holds besides its
    // terminating zero. The setting made below is 18 characters longer, so the lookup can find the
    // class only if it uses exactly the first 1023.
    const std::string prefix(1023, 'P');
    const std::string ns = "test/lsi-long";
    // The LSISSI system has to come first, since the first class selects the LSI rule under which
    // a prefix is looked up at all. The same Name for both leaves the class as the only thing that
    // can decide.
    load(systemsFixture(ns, {{"LSISSI_StorageSystem", "6008"}, {prefix + "_StorageSystem", "6008"}}));
    OMSO::HostSnapInfo info;
    info.setSnapConfigString("SMCONFIG_NAME_SMIS_CIM_CLASSNAME_PREFIX", prefix + "-beyond-the-buffer");
    OmCimUtil lookup;
    lookup.SetSnapInfo(&info);
    OmCimConnection& conn = connect(ns);
    EXPECT_EQ(prefix + "_StorageSystem", className(lookup.GetSystemObjPathByNameProp(conn, "6008")));
    // The uncut line would have 1079 characters: 55 up to the colon, 1023 of the prefix and the
    // closing bracket. Only its first 1023 may appear, which is 968 characters of the prefix, and
    // a search for one character more must fail.
    const std::string full = " Array Config [SMCONFIG_NAME_SMIS_CIM_CLASSNAME_PREFIX:" + prefix + "]";
    EXPECT_TRUE(info.logContains("SMIS::GetSystemObjPathByNameProp: " + full.substr(0, 1023)));
    EXPECT_FALSE(info.logContains(full.substr(0, 1024)));
    // This line is not subject to the limit: the whole prefix, the class suffix and the bracket
    // are present. That shows the value itself was kept whole and only the configuration line was
    // shortened.
    EXPECT_TRUE(info.logContains("LSI OEM classname [" + prefix + "_StorageSystem]"));
}

TEST_F(SystemsTest, FailuresOfTheSystemLookupPassOnOrEndInAnEmptyText) {
    OmCimConnection& conn = connect("root/emc");
    // The path form passes the exception on after writing one error line, whereas the text forms
    // further down turn the same failure into an empty text. A caller of a text form cannot tell a
    // failed provider from an unknown array except by the trace.
    failNext(CIM_ERR_FAILED, "EnumerateInstanceNames");
    EXPECT_THROW(util.GetSystemObjPathByNameProp(conn, "000194900123"), CIMException);
    EXPECT_EQ(1u, lines("SMIS::GetSystemObjPathByNameProp", -1).size());

    // The next check counts exactly two lines, so the one written by the failure above has to go
    // first.
    cap.clear();
    failNext(CIM_ERR_FAILED, "EnumerateInstanceNames");
    EXPECT_EQ("", util.GetSystemObjPathString(conn, "000194900123"));
    // Traced by the lookup and again by the text form, both under the lookup's tag.
    const Strings traced = lines("SMIS::GetSystemObjPathByNameProp", -1);
    ASSERT_EQ(2u, traced.size());
    for (const std::string& line : traced)
        EXPECT_EQ(0u, line.find("SMISSnapUtil/CimUtil: ")) << line;

    failNext(CIM_ERR_FAILED, "EnumerateInstanceNames");
    EXPECT_EQ("", util.GetVendorByName(conn, "000194900123"));
    EXPECT_TRUE(cap.contains("SMIS::GetVendorByName", ": Caught CIMException: CIM_ERR_FAILED"));
}

// The one rule of every system test: a key equal to the name, ignoring case,
// wins; else the keys containing it when they hold one system; else refused.
TEST_F(SystemsTest, TheSystemRuleTakesAnEqualKeyAndRefusesAPartOfTwoSystems) {
    using Keys = std::vector<OmSystemKey>;
    // The expected flags run parallel to the keys, one for each in the same order. The flag inside
    // a key marks an InstanceID, in which the system's name is only one piece of the text; without
    // it the key is a system name as such.
    struct Case {
        std::string name;
        Keys keys;
        std::vector<bool> expected;
        bool refused;
        int vendor = OM_VENDOR_3PAR;
    };
    // The names overlap on purpose: "3PAR-14001" is part of all three, "1400123" of the first two,
    // and "3PAR-140012" is a whole key as well as part of both others.
    const Keys arrays = {{"3PAR-1400123", false}, {"3PAR-1400123-node0", false}, {"3PAR-140012", false}};
    const Keys ids = {{"IBMTSSVC:StorageHardwareID-0000020060C14A2C7-P1", true},
                      {"IBMTSSVC:StorageHardwareID-0000020060C14A2C-P1", true}};
    // In the hardware IDs the pieces that name systems are "0000020060C14A2C7" and
    // "0000020060C14A2C". The query "0000020060C14A2C" equals the second, so the first is dropped
    // although it holds the query too. "20060C14A2C" equals neither and is part of both, hence
    // refused. An empty name sets no condition and matches every key.
    const std::vector<Case> cases = {
        {"3par-140012", arrays, {false, false, true}, false},
        // Without the provider a name beginning with another is no component:
        // only what the provider shows as one is (see the two-array test).
        {"1400123", arrays, {false, false, false}, true},
        {"3PAR-14001", arrays, {false, false, false}, true},
        {"", arrays, {true, true, true}, false},
        {"0000020060C14A2C", ids, {false, true}, false, OM_VENDOR_IBM_SVC},  // an InstanceID's system is one of its pieces
        {"20060C14A2C", ids, {false, false}, true, OM_VENDOR_IBM_SVC},
        {"0000020060C14A2C",
         {{"0000020060C14A2C:0", false}, {"0000020060C14A2C7:0", false}},
         {true, false},
         false,
         OM_VENDOR_IBM_SVC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        std::vector<bool> matches;
        // The first argument is the tag under which a refusal is traced, read back below. No
        // connection is passed, so the decision rests on the keys alone.
        EXPECT_EQ(!c.refused, util.MatchSystemName("t", OmSystemNameRule(c.vendor), c.name, c.keys, matches));
        // A refusal leaves all flags false, so a caller that overlooked the return value would
        // still select nothing.
        EXPECT_EQ(c.expected, matches);
        const Strings refusals = lines("t", -1);
        EXPECT_EQ(c.refused ? 1u : 0u, refusals.size());
        // The refusal names the pieces taken from the InstanceIDs, not the whole InstanceIDs, and
        // lists them in the order of the keys.
        if (c.name == "20060C14A2C" && !refusals.empty()) {
            EXPECT_EQ("System name [20060C14A2C] is ambiguous, it is part of [0000020060C14A2C7], [0000020060C14A2C]",
                      refusals[0]);
        }
    }
}

// The lookups with two 3PAR arrays behind one provider, the second's Name a
// part of the first's: each name finds one array's objects or, a part of
// both names, none (with its line, and without a further request).
TEST_F(SystemsTest, TwoArraysOfOneProviderAreToldApartByEveryLookup) {
    // Read on top of what the provider already holds in root/tpd, so both arrays answer on one
    // connection and enumerations return the objects of both.
    smissim::loadFixtureFile(*provider, std::string(SMIS_FIXTURES_DIR) + "/systems/30-3par.json");
    OmCimConnection& conn = connect("root/tpd");
    struct Case {
        std::string name;
        std::string system;  // the array whose objects are found; "" none
        // A part of a name: each lookup reads the provider's systems once more;
        // a part of two names also asks each of the two whether it is a
        // component of another system. The node (TPD_NodeSystem) is its
        // array's by its class. A name in another letter case: the systems
        // are read too, to see that none is spelled so.
        std::size_t requests;
    };
    // Five lookups run per case, so the totals divide by five: an exact Name costs one request
    // each, a part of one Name or another letter case two, and a part of both Names four. Adding a
    // lookup to the body changes every total.
    const std::vector<Case> cases = {
        {"3PAR-140012", "3PAR-140012", 5}, {"3par-1400123", "3PAR-1400123", 10},
        {"1400123", "3PAR-1400123", 10},   {"3PAR-14001", "", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        // One connection serves all cases, so the log is emptied here; the totals below would
        // otherwise include the requests of the earlier cases.
        server->log().clear();
        CIMObjectPath service;
        // A braced list is evaluated from left to right, so the lookups run in the order written.
        // Each contributes the system its result belongs to, and an empty text stands for a lookup
        // that found nothing.
        Strings found = {key(util.GetSystemObjPathByNameProp(conn, c.name), "Name"),
                         util.ValidateSystemName(conn, c.name, "CIM_StorageConfigurationService", service)
                             ? key(service, "SystemName")
                             : "",
                         key(util.GetSystemObjPathByProp(conn, "CIM_StorageVolume", c.name, "DeviceID", ""), "SystemName"),
                         key(util.GetObjPathByPropName(conn, c.name, "CIM_StorageVolume", "ElementName", "VV101", true),
                             "SystemName")};
        // Written in lower case while the single lookup above asks for "VV101": the list form
        // matches these names without regard to case. The element name alone does not decide the
        // array; that is left to the system name.
        Array<String> names = {"vv101"};
        const Array<CIMObjectPath> listed =
            util.GetObjPathListByPropNameList(conn, "CIM_StorageVolume", "ElementName", names, c.name);
        // A list of any other length is recorded as its number, so a result from both arrays shows
        // up as "2" in a failed comparison and a refusal as "0".
        found.push_back(listed.size() == 1 ? key(listed[0], "SystemName") : std::to_string(listed.size()));
        const Strings expected =
            c.system.empty() ? Strings{"", "", "", "", "0"} : Strings(5, c.system);
        EXPECT_EQ(expected, found);
        EXPECT_EQ(c.requests, operations().size());
        // The refusal is traced once by each of the five lookups, and in no other case.
        EXPECT_EQ(c.system.empty() ? 5u : 0u,
                  cap.count("System name [3PAR-14001] is ambiguous, it is part of [3PAR-1400123], [3PAR-140012]"));
    }
}

// One Name under two classes: a twin of the array under another class that
// keeps its Name, listed first or after it. Every lookup by the name takes
// the objects of the one system the name names: the vendor's storage system
// class where it has one (ETERNUS), none where any class is the storage
// system (3PAR: the name names two, with its line), whichever is listed
// first.
TEST_F(SystemsTest, OneNameUnderTwoClassesNamesOneSystemOrNeither) {
    struct Case {
        std::string ns, name, twinClass, volume;
        bool twinFirst;
        std::string cls;  // the class of the system whose objects are found; "" none
    };
    // The volume's own Name is fixed per vendor, so the volume lookups depend only on which system
    // is accepted.
    const std::string tpd = "3PAR-1400123", tpdVolume = "60002AC0000000000000006500001234";
    const std::string eternus = "ET092DCU#4601234567", eternusVolume = "600000E00D2A0000002A123400100000";
    const std::vector<Case> cases = {
        {"root/tpd", tpd, "TPD_ArraySystem", tpdVolume, true, ""},
        {"root/tpd", tpd, "TPD_ArraySystem", tpdVolume, false, ""},
        {"root/eternus", eternus, "FUJITSU_ArraySystem", eternusVolume, true, "FUJITSU_StorageComputerSystem"},
        {"root/eternus", eternus, "FUJITSU_ArraySystem", eternusVolume, false, "FUJITSU_StorageComputerSystem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ns + (c.twinFirst ? ", the twin first" : ", the twin after"));
        // A provider of its own per case: one twin of a class and Name.
        for (auto& open : conns) open->DisconnectCimom();
        // The order matters: clients are disconnected before their server stops, and the old
        // server is stopped before a new provider takes the old one's place and a new server is
        // started on it.
        server->stop();
        provider = std::make_shared<smissim::Provider>();
        smissim::loadFixtureDir(*provider, SMIS_FIXTURES_DIR);
        // The source name and the new name are the same, so the twin differs from the array in its
        // class alone. The order flag decides which of the two is listed first.
        provider->withRepository([&](smissim::Repository& repo) {
            smissim::twinSystem(repo, CIMNamespaceName(c.ns.c_str()), c.name, c.name, c.twinFirst, c.twinClass);
        });
        server = smistest::startServer(provider, m_user, m_password);
        OmCimConnection& conn = connect(c.ns);
        CIMObjectPath service;
        Array<String> names = {String(c.volume)};
        const Array<CIMObjectPath> listed =
            util.GetObjPathListByPropNameList(conn, "CIM_StorageVolume", "Name", names, c.name);
        // SystemName is the same for array and twin and could not show which one was chosen, so
        // the creation class is compared. For the system lookup that is the class of the path
        // itself, for the others the key SystemCreationClassName.
        const Strings found = {
            className(util.GetSystemObjPathByNameProp(conn, c.name)),
            util.ValidateSystemName(conn, c.name, "CIM_StorageConfigurationService", service)
                ? key(service, "SystemCreationClassName")
                : "",
            key(util.GetSystemObjPathByProp(conn, "CIM_StorageVolume", c.name, "DeviceID", ""),
                "SystemCreationClassName"),
            key(util.GetObjPathByPropName(conn, c.name, "CIM_StorageVolume", "Name", String(c.volume), true),
                "SystemCreationClassName"),
            listed.size() == 1 ? key(listed[0], "SystemCreationClassName") : std::to_string(listed.size())};
        const Strings expected = c.cls.empty() ? Strings{"", "", "", "", "0"} : Strings(5, c.cls);
        EXPECT_EQ(expected, found);
        EXPECT_EQ(c.cls.empty(), cap.contains("System name [" + c.name + "] is ambiguous, it names"));
    }
}

// Two ETERNUS arrays whose Names share the piece "ET092DCU", hardware IDs
// for one port on each that carry their system in their InstanceID only: a
// shared piece names neither (its line, nothing found); a piece of one
// array's Name, or its whole Name in any case, finds that array's.
TEST_F(SystemsTest, AnInstanceIdPieceTwoSystemsShareNamesNeither) {
    // Puts the second array ahead of the first, which the refusal text below reflects:
    // ET092DCU#4609999999 is named before ET092DCU#4601234567.
    smissim::masking::SceneOptions second;
    second.secondSystemFirst = true;
    load(smissim::masking::scene("fujitsu", second).dump());
    OmCimConnection& conn = connect("root/eternus");
    struct Case {
        std::string name;
        std::string system;  // of the hardware ID found; "" none
    };
    // The "#" divides the Name into pieces. "ET092DCU" is a piece of both Names and so names
    // neither, while "4609999999" and "4601234567" each occur in one only.
    const std::vector<Case> cases = {
        {"ET092DCU", ""},
        {"4609999999", "ET092DCU#4609999999"},
        {"et092dcu#4601234567", "ET092DCU#4601234567"},
        {"4601234567", "ET092DCU#4601234567"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        const CIMObjectPath found = util.GetObjPathByPropName(conn, c.name, "CIM_StorageHardwareID", "StorageID",
                                                              smissim::masking::kPA1, true);
        // Both arrays have an entry for the same port, so the StorageID cannot separate them. The
        // array is read from the InstanceID, where its Name stands between two dashes; searching
        // with the dashes keeps a longer Name from passing as this one.
        const std::string id = key(found, "InstanceID");
        if (c.system.empty()) {
            EXPECT_EQ("", id);
            EXPECT_EQ(1u, cap.count("System name [ET092DCU] is ambiguous, it is part of [ET092DCU#4609999999], "
                                    "[ET092DCU#4601234567]"));
        } else {
            EXPECT_NE(std::string::npos, id.find("-" + c.system + "-")) << id;
        }
    }
}

// ---------------------------------------------------------------------------
// Instance names of a system

TEST_F(SystemsTest, ListFormAsksForEqualityAndListsEachOnce) {
    OmCimConnection& conn = connect("root/emc");
    // Reduces the paths to their DeviceIDs in the order returned, so one comparison covers
    // content, order and duplicates.
    auto texts = [](const Array<CIMObjectPath>& a) {
        Strings out;
        for (const CIMObjectPath& p : a) out.push_back(key(p, "DeviceID"));
        return out;
    };
    struct Case {
        std::string system;
        Strings values;
        Strings expected;
    };
    const std::string array = "SYMMETRIX-+-000194900123";
    // Results follow the provider's order and not the order asked for: {"0001C", "0001A"} comes
    // back as 0001A, 0001C. A value given twice yields one path. An empty system name lifts the
    // condition on the system, but an empty list of values finds nothing, and values are compared
    // with regard to case.
    const std::vector<Case> cases = {
        {array, {"0001C", "0001A"}, {"0001A", "0001C"}},
        {array, {"0001A", "0001A"}, {"0001A"}},
        {"", {"0001B"}, {"0001B"}},
        {"000194900123", {"0001A"}, {}},  // a part of the system name is not enough here
        {array, {}, {}},
        {array, {"0001a"}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, texts(util.GetSystemObjPathListByPropList(conn, "CIM_StorageVolume", "DeviceID",
                                                                        c.values, c.system)))
            << c.system;
    }
    // One line for each of the six cases: the class is enumerated even when the list of values is
    // empty. The check has to stand before the failing call below and has to follow the table when
    // cases are added.
    EXPECT_EQ(6u, cap.count("Class CIM_StorageVolume: got 3 instance names"));

    failNext(CIM_ERR_FAILED, "EnumerateInstanceNames");
    EXPECT_THROW(util.GetSystemObjPathListByPropList(conn, "CIM_StorageVolume", "DeviceID", {"0001A"}, array),
                 CIMException);
    EXPECT_EQ(1u, lines("SMIS::GetSystemObjPathListByPropList", -1).size());
}

TEST_F(SystemsTest, ByPropTakesTheFirstOfTheSystemAndCountsNotFoundAsNothing) {
    OmCimConnection& conn = connect("root/emc");
    struct Case {
        std::string system;
        std::string keyValue;
        std::string expected;  // DeviceID
    };
    // Unlike the list form, this lookup accepts a part of the system name. An empty key value sets
    // no condition, so the system's first volume, 0001A, is returned. A value that is given must
    // match in letter case too, hence nothing for "0001b".
    const std::vector<Case> cases = {
        {"000194900123", "0001B", "0001B"}, {"000194900123", "", "0001A"}, {"", "0001C", "0001C"},
        {"000194900999", "", ""},           {"000194900123", "0001b", ""},
    };
    for (const Case& c : cases) {
        const CIMObjectPath found = util.GetSystemObjPathByProp(conn, "CIM_StorageVolume", c.system, "DeviceID", c.keyValue);
        EXPECT_EQ(c.expected, key(found, "DeviceID")) << c.system << " " << c.keyValue;
    }
    // Two of the cases found nothing, and yet no error line was written: an enumeration that works
    // but holds no match is an ordinary result here.
    EXPECT_TRUE(lines("SMIS::GetSystemObjPathByProp", -1).empty());

    // This status alone is taken as an answer: it gives the empty path and one line of its own.
    // The access failure further down is traced and thrown on, so callers have to be ready for
    // exceptions in spite of this case.
    failNext(CIM_ERR_NOT_FOUND, "EnumerateInstanceNames");
    EXPECT_EQ("", util.GetSystemObjPathByProp(conn, "CIM_StorageVolume", "000194900123", "DeviceID", "0001A")
                      .toString()
                      .str());
    EXPECT_EQ(Strings({"CIM_StorageVolume Instance for SystemName 000194900123 not found"}),
              lines("SMIS::GetSystemObjPathByProp", -1));

    cap.clear();
    failNext(CIM_ERR_ACCESS_DENIED, "EnumerateInstanceNames");
    EXPECT_THROW(util.GetSystemObjPathByProp(conn, "CIM_StorageVolume", "000194900123", "DeviceID", "0001A"),
                 CIMException);
    EXPECT_TRUE(cap.contains("SMIS::GetSystemObjPathByProp", ": Caught CIMException: CIM_ERR_ACCESS_DENIED"));
}

TEST_F(SystemsTest, ValidateSystemNameSaysWhichWayItMissed) {
    OmCimConnection& conn = connect("root/emc");
    // Filled with a path that no lookup here returns, so that an unchanged text after each miss
    // proves that the output parameter is written on success only.
    CIMObjectPath out("Untouched.InstanceID=\"x\"");
    const std::string before = out.toString().str();

    // The enumeration of this class yields nothing, so the line names only the class. In the next
    // case volumes exist but none belongs to the system, and the line names the system as well.
    EXPECT_FALSE(util.ValidateSystemName(conn, "000194900123", "CIM_SoftwareIdentity", out));
    EXPECT_EQ(Strings({"Class CIM_SoftwareIdentity not found"}), lines("SMIS::ValidateSystemName", -1));
    EXPECT_EQ(before, out.toString().str());

    cap.clear();
    EXPECT_FALSE(util.ValidateSystemName(conn, "000194900999", "CIM_StorageVolume", out));
    EXPECT_EQ(Strings({"Class CIM_StorageVolume for system 000194900999 not found"}),
              lines("SMIS::ValidateSystemName", -1));
    EXPECT_EQ(before, out.toString().str());

    cap.clear();
    // The path holds the first of the system's volumes, so success tells that the system has an
    // object of the class, not that it has just one.
    EXPECT_TRUE(util.ValidateSystemName(conn, "000194900123", "CIM_StorageVolume", out));
    EXPECT_EQ("0001A", key(out, "DeviceID"));
    EXPECT_EQ(Strings({"Class [CIM_StorageVolume] got 3 instance names", "ObjectPath:  " + out.toString().str()}),
              lines("SMIS::ValidateSystemName", 1));

    // No handlers of its own: a failure reaches the caller, traced only by the connection.
    cap.clear();
    failNext(CIM_ERR_FAILED, "EnumerateInstanceNames");
    EXPECT_THROW(util.ValidateSystemName(conn, "000194900123", "CIM_StorageVolume", out), CIMException);
    EXPECT_TRUE(lines("SMIS::ValidateSystemName", -1).empty());
}

// ---------------------------------------------------------------------------
// Services and hardware-ID collections

TEST_F(SystemsTest, EachVendorsArrayHostsItsServices) {
    struct Case {
        std::string ns;
        std::string part;
        std::string controller;  // class of the controller configuration service
        std::string storage;     // class of the storage configuration service
    };
    const std::vector<Case> cases = {
        {"root/emc", "000194900123", "Symm_ControllerConfigurationService", "Symm_StorageConfigurationService"},
        {"root/ibm", "0000020060C14A2C", "IBMTSSVC_ControllerConfigurationService",
         "IBMTSSVC_StorageConfigurationService"},
        {"root/tpd", "3PAR-1400123", "TPD_ControllerConfigurationService", "TPD_StorageConfigurationService"},
        {"root/eternus", "4601234567", "FUJITSU_ControllerConfigurationService",
         "FUJITSU_StorageConfigurationService"},
        {"root/LsiArray13", "60080e500023c7340000", "LSISSI_ControllerConfigurationService",
         "LSISSI_StorageConfigurationService"},
        {"root/DCIM/MDStorageArray13", "6782bcb00043a47b0000", "DCIM_ControllerConfigurationService",
         "DCIM_StorageConfigurationService"},
        {"root/netapp/santricity", "60080e50001f6d300000", "NETAPP_ControllerConfigurationService",
         "NETAPP_StorageConfigurationService"},
        {"root/eva", "5000-1FE1-5000-A9F0", "HPEVA_ControllerConfigurationService",
         "HPEVA_StorageConfigurationService"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ns);
        OmCimConnection& conn = connect(c.ns);
        CIMObjectPath system = util.GetSystemObjPathByNameProp(conn, c.part);
        cap.clear();
        const CIMObjectPath ccs = util.GetCtlrservicePath(conn, system);
        EXPECT_EQ(c.controller, className(ccs));
        // The array was found by a part of its name in some cases; the service carries the whole
        // Name, so both sides are read from paths and not from the case.
        EXPECT_EQ(key(system, "Name"), key(ccs, "SystemName"));
        // The found service is reported at error level.
        EXPECT_EQ(Strings({"  CtrlrSvc: " + ccs.toString().str()}), lines("SMIS::GetCtlrservicePath", -1));
        EXPECT_EQ(c.storage, className(util.GetSystemServiceObject(conn, system, "CIM_StorageConfigurationService")));
        // The replication service: the vendor's, under SNIA_ReplicationService.
        std::string replication = c.storage;
        // The 27 is the length of "StorageConfigurationService". Replacing just that piece keeps
        // the vendor's prefix, so Symm_StorageConfigurationService becomes
        // Symm_ReplicationService.
        replication.replace(replication.find("StorageConfigurationService"), 27, "ReplicationService");
        const CIMObjectPath rs = util.GetSystemServiceObject(conn, system, "CIM_ReplicationService");
        EXPECT_EQ(replication, className(rs));
        EXPECT_EQ(key(system, "Name"), key(rs, "SystemName"));
        // Only the owner is compared here, so the vendor's class for this service is left open.
        CIMObjectPath hwIds = util.GetSystemServiceObject(conn, system, "CIM_StorageHardwareIDManagementService");
        EXPECT_EQ(key(system, "Name"), key(hwIds, "SystemName"));
    }
}

TEST_F(SystemsTest, ControllerServiceMissesAndFailures) {
    OmCimConnection& conn = connect("root/emc");
    // The director hosts no service.
    CIMObjectPath director = util.GetSystemObjPathByProp(conn, "Symm_StorageProcessorSystem", "", "Name", "");
    // Stops the test if the director was not found. An empty path would also lead to no service,
    // and the checks below could then pass for the wrong reason.
    ASSERT_EQ("Symm_StorageProcessorSystem", className(director));
    cap.clear();
    EXPECT_EQ("", className(util.GetCtlrservicePath(conn, director)));
    EXPECT_EQ(Strings({"Did not find CIM_ControllerConfigurationService object for System " + director.toString().str()}),
              lines("SMIS::GetCtlrservicePath", -1));

    // A provider failure is traced by both lookups and passed on.
    cap.clear();
    // Looked up before the failure is armed, so that the first association query to meet it is the
    // one for the service.
    CIMObjectPath system = util.GetSystemObjPathByNameProp(conn, "000194900123");
    failNext(CIM_ERR_ACCESS_DENIED, "AssociatorNames");
    EXPECT_THROW(util.GetCtlrservicePath(conn, system), CIMException);
    EXPECT_EQ(1u, lines("SMIS::GetSystemServiceObject", -1).size());
    EXPECT_EQ(1u, lines("SMIS::GetCtlrservicePath", -1).size());
}

TEST_F(SystemsTest, HardwareIdCollectionsByElementName) {
    struct Case {
        std::string ns;
        std::string name;
        std::string cls;  // "" = not found
    };
    // The whole element name is needed, in any letter case: "BACKUPHOST01" finds its collection,
    // but "backuphost0" does not. In root/emc the group is called "backuphost01_sg", and the bare
    // host name finds nothing because the suffix is not added for the caller.
    const std::vector<Case> cases = {
        {"root/ibm", "BACKUPHOST01", "IBMTSSVC_StorageHardwareIDCollection"},
        {"root/tpd", "backuphost01", "TPD_StorageHardwareIDCollection"},
        {"root/eternus", "backuphost01", "FUJITSU_StorageHardwareIDCollection"},
        {"root/LsiArray13", "backuphost01", "LSISSI_StorageHardwareIDCollection"},
        {"root/eva", "backuphost01", "HPEVA_StorageHardwareIDCollection"},
        {"root/emc", "backuphost01_sg", "SE_DeviceMaskingGroup"},
        {"root/emc", "backuphost01", ""},
        {"root/ibm", "backuphost0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ns + " " + c.name);
        OmCimConnection& conn = connect(c.ns);
        const CIMObjectPath found = util.GetHardwareIdCollectionPath(conn, c.name);
        EXPECT_EQ(c.cls, className(found));
        // The normal line is written for a miss as well, with nothing between the last
        // parentheses, so its presence says nothing about success. The error line checked below
        // does.
        EXPECT_EQ(Strings({"GetHardwareIdCollectionPath (" + c.name + ") (" + found.toString().str() + ")"}),
                  lines("SMIS::GetHardwareIdCollectionPath", 1));
        if (c.cls.empty()) {
            EXPECT_EQ(Strings({" GetHardwareIdCollectionPath " + c.name + " not found"}),
                      lines("SMIS::GetHardwareIdCollectionPath", -1));
        } else {
            // The returned path carries its namespace, so it can be used apart from the connection
            // that found it.
            EXPECT_EQ(c.ns, found.getNameSpace().getString().str());
            EXPECT_TRUE(lines("SMIS::GetHardwareIdCollectionPath", -1).empty());
        }
    }
}

// ---------------------------------------------------------------------------
// Pools and vendors by name

TEST_F(SystemsTest, PoolsOfTheNamedSystemPreferTheWholeName) {
    // Two arrays whose pools are named like one another, in both orders.
    auto fixture = [](const std::string& ns, bool longFirst) {
        // "Pool1" is contained in "Pool10", so a search for a part alone would pick whichever
        // comes first. The flag swaps the two to show when the order counts.
        const std::string p10 =
            R"({"class": "Symm_VirtualProvisioningPool", "properties": {"InstanceID": "SYMMETRIX-+-000194900123-+-TP-+-Pool10", "ElementName": "Pool10"}})";
        const std::string p1 =
            R"({"class": "Symm_VirtualProvisioningPool", "properties": {"InstanceID": "SYMMETRIX-+-000194900123-+-TP-+-Pool1", "ElementName": "Pool1"}})";
        // The other array's Pool1 precedes both pools of the array asked for. A lookup that
        // disregarded the system would return it in every case that matches "Pool1".
        return R"({"namespace": ")" + ns + R"(", "classes": [
              {"name": "CIM_ComputerSystem", "keys": ["CreationClassName", "Name"],
               "properties": {"CreationClassName": "string", "Name": "string"}},
              {"name": "Symm_StorageSystem", "superclass": "CIM_ComputerSystem"},
              {"name": "CIM_StoragePool", "keys": ["InstanceID"],
               "properties": {"InstanceID": "string", "ElementName": "string"}},
              {"name": "Symm_VirtualProvisioningPool", "superclass": "CIM_StoragePool"}],
            "instances": [
              {"class": "Symm_StorageSystem", "properties": {"CreationClassName": "Symm_StorageSystem", "Name": "SYMMETRIX-+-000194900123"}},
              {"class": "Symm_StorageSystem", "properties": {"CreationClassName": "Symm_StorageSystem", "Name": "SYMMETRIX-+-000194900999"}},
              {"class": "Symm_VirtualProvisioningPool", "properties": {"InstanceID": "SYMMETRIX-+-000194900999-+-TP-+-Pool1", "ElementName": "Pool1"}},
              )" + (longFirst ? p10 + ", " + p1 : p1 + ", " + p10) + "]}";
    };
    load(fixture("test/pools-a", true));
    load(fixture("test/pools-b", false));
    struct Case {
        std::string name;
        std::string longFirst;   // ElementName of the pool found when Pool10 comes first ("" = none)
        std::string shortFirst;  // ... when Pool1 comes first
    };
    // An equal name ignores letter case and beats the order: "pool1" gives Pool1 even with Pool10
    // listed first. Failing that, the first pool holding the text is taken, so "Pool" gives Pool10
    // in one namespace and Pool1 in the other. That second step respects letter case, which is why
    // "POOL" finds nothing.
    const std::vector<Case> cases = {
        {"Pool1", "Pool1", "Pool1"},  {"pool1", "Pool1", "Pool1"},   {"Pool10", "Pool10", "Pool10"},
        {"Pool", "Pool10", "Pool1"},  {"ool1", "Pool10", "Pool1"},   {"POOL", "", ""},
        {"Pool2", "", ""},
    };
    for (const bool longFirst : {true, false}) {
        const std::string ns = longFirst ? "test/pools-a" : "test/pools-b";
        OmCimConnection& conn = connect(ns);
        for (const Case& c : cases) {
            const std::string& element = longFirst ? c.longFirst : c.shortFirst;
            const std::string expected =
                element.empty() ? ""
                                : ns + ":Symm_VirtualProvisioningPool.InstanceID=\"SYMMETRIX-+-000194900123-+-TP-+-" +
                                      element + "\"";
            EXPECT_EQ(expected, util.GetDGByName(conn, "000194900123", c.name)) << ns << " " << c.name;
        }
    }
    EXPECT_TRUE(cap.contains("SMIS::GetDGByName", "systemPath <Symm_StorageSystem.CreationClassName=\"Symm_StorageSystem\",Name=\"SYMMETRIX-+-000194900123\">"));
}

TEST_F(SystemsTest, PoolLookupsWithoutANameOrSystem) {
    OmCimConnection& conn = connect("root/emc");
    EXPECT_EQ("", util.GetDGByName(conn, "000194900123", ""));
    EXPECT_EQ("", util.GetEternusTPPByName(conn, "000194900123", ""));
    // An empty pool name ends both lookups before anything is sent. The check stands here because
    // the next call does send requests.
    EXPECT_TRUE(operations().empty());

    EXPECT_EQ("", util.GetDGByName(conn, "000194900999", "Pool1"));
    EXPECT_TRUE(cap.contains("SMIS::GetDGByName", "SystemName <000194900999> not found"));
    // Both requests are those of the search for the system. With no system found, the pools are
    // not asked for.
    EXPECT_EQ(Strings({"EnumerateInstanceNames", "EnumerateInstances"}), operations());

    EXPECT_EQ("root/emc:Symm_VirtualProvisioningPool.InstanceID=\"SYMMETRIX-+-000194900123-+-TP-+-Pool1\"",
              util.GetDGByName(conn, "000194900123", "Pool1"));

    // A failure ends in an empty text after the lookup's own line.
    cap.clear();
    failNext(CIM_ERR_FAILED, "EnumerateInstances");
    EXPECT_EQ("", util.GetDGByName(conn, "000194900123", "Pool1"));
    EXPECT_TRUE(cap.contains("SMIS::GetDGByName", ": Caught CIMException: CIM_ERR_FAILED"));
}

// A pool is found among the named system's own pools only: by a system key
// in the pool's keys, else (3PAR, whose CPG keys name no array) by the
// array's hosted-pool association.
TEST_F(SystemsTest, PoolsByNameAreTheNamedSystemsOwn) {
    // A second 3PAR array with a pool of its own and one named like the
    // first array's, listed before it.
    load(R"({"namespace": "root/tpd", "instances": [
      {"class": "TPD_StorageSystem", "id": "sys9", "properties": {"CreationClassName": "TPD_StorageSystem", "Name": "3PAR-1400999"}},
      {"class": "TPD_StoragePool", "id": "ssd", "properties": {"InstanceID": "TPD:CPG:SSD_r1", "ElementName": "SSD_r1"}},
      {"class": "TPD_StoragePool", "id": "fc9", "properties": {"InstanceID": "TPD:CPG:FC_r5#9", "ElementName": "FC_r5"}},
      {"class": "TPD_HostedStoragePool", "properties": {"GroupComponent": {"ref": "sys9"}, "PartComponent": {"ref": "ssd"}}},
      {"class": "TPD_HostedStoragePool", "properties": {"GroupComponent": {"ref": "sys9"}, "PartComponent": {"ref": "fc9"}}}]})");
    struct Case {
        std::string ns;
        std::string system;
        std::string pool;
        std::string expected;
    };
    // "ssd_R1" exists only on the second 3PAR array and is not found through the first. "FC_r5"
    // exists on both, and each system gets its own: "TPD:CPG:FC_r5" or "TPD:CPG:FC_r5#9". The part
    // "FC_r" finds no 3PAR pool, whereas the part "Disk_Pool" does find the LSI one, so whether a
    // part suffices differs between vendors.
    const std::vector<Case> cases = {
        {"root/tpd", "3PAR-1400123", "ssd_R1", ""},
        {"root/tpd", "3PAR-1400999", "ssd_R1", "root/tpd:TPD_StoragePool.InstanceID=\"TPD:CPG:SSD_r1\""},
        {"root/tpd", "3PAR-1400123", "fc_R5", "root/tpd:TPD_StoragePool.InstanceID=\"TPD:CPG:FC_r5\""},
        {"root/tpd", "3PAR-1400999", "FC_r5", "root/tpd:TPD_StoragePool.InstanceID=\"TPD:CPG:FC_r5#9\""},
        {"root/tpd", "3PAR-1400123", "FC_r", ""},
        {"root/ibm", "0000020060C14B3D", "mdiskgrp0", ""},
        {"root/ibm", "0000020060C14A2C", "MDISKGRP0",
         "root/ibm:IBMTSSVC_StoragePool.InstanceID=\"IBMTSSVC:StoragePool-0000020060C14A2C-0\""},
        {"root/eternus", "4601234567", "raid1",
         "root/eternus:FUJITSU_RAIDStoragePool.InstanceID=\"ET092DCU#4601234567##RSP0001\""},
        {"root/LsiArray13", "60080e500023c7340000", "Disk_Pool",
         "root/LsiArray13:LSISSI_StoragePool.InstanceID=\"60080e500023c7340000:pool0\""},
    };
    for (const Case& c : cases) {
        OmCimConnection& conn = connect(c.ns);
        EXPECT_EQ(c.expected, util.GetDGByName(conn, c.system, c.pool)) << c.ns << " " << c.pool;
    }
    OmCimConnection& eternus = connect("root/eternus");
    // This lookup is confined to the thin provisioning pools: "RAID1", which the general lookup
    // found on the same array, is not found here. Letter case does not matter, as "tpp0" shows.
    EXPECT_EQ("root/eternus:FUJITSU_ThinProvisioningPool.InstanceID=\"ET092DCU#4601234567##TPP0000\"",
              util.GetEternusTPPByName(eternus, "4601234567", "tpp0"));
    EXPECT_EQ("", util.GetEternusTPPByName(eternus, "4601234567", "RAID1"));
    EXPECT_EQ("", util.GetEternusTPPByName(eternus, "4601234599", "tpp0"));
}

// A pool whose InstanceID holds its array's Name: an array whose Name holds
// another's ("60080e500023c7340000-B" for "60080e500023c7340000"), with a
// pool of the same name, is another array; its pool is found by name for
// that array only and never taken as a path of the first.
TEST_F(SystemsTest, APoolOfAnArrayWhoseNameHoldsThisOnesIsNotThisArrays) {
    // Both arrays now have a pool named "Disk_Pool_1". The new InstanceID begins with the full
    // Name of the first array, so a test for a mere prefix would assign it to both.
    load(R"({"namespace": "root/LsiArray13", "instances": [
      {"class": "LSISSI_StorageSystem", "id": "sysB", "properties": {"CreationClassName": "LSISSI_StorageSystem", "Name": "60080e500023c7340000-B"}},
      {"class": "LSISSI_StoragePool", "id": "poolB", "properties": {"InstanceID": "60080e500023c7340000-B:pool0", "ElementName": "Disk_Pool_1"}}]})");
    OmCimConnection& conn = connect("root/LsiArray13");
    const std::string own = "root/LsiArray13:LSISSI_StoragePool.InstanceID=\"60080e500023c7340000:pool0\"";
    EXPECT_EQ(own, util.GetDGByName(conn, "60080e500023c7340000", "Disk_Pool_1"));
    EXPECT_EQ("root/LsiArray13:LSISSI_StoragePool.InstanceID=\"60080e500023c7340000-B:pool0\"",
              util.GetDGByName(conn, "60080e500023c7340000-B", "Disk_Pool_1"));
    OmSystemScope scope;
    // The scope is an output parameter that InScope works from, so the test ends here if it could
    // not be filled.
    ASSERT_TRUE(util.ScopeOfSystem(conn, "60080e500023c7340000", scope));
    EXPECT_FALSE(util.InScope(conn, scope, CIMObjectPath(String("LSISSI_StoragePool.InstanceID=\"60080e500023c7340000-B:pool0\""))));
    EXPECT_TRUE(util.InScope(conn, scope, CIMObjectPath(String("LSISSI_StoragePool.InstanceID=\"60080e500023c7340000:pool0\""))));
}

// An InstanceID that holds the named system's Name and another system's
// too is told by what the object is tied to, not by its text: ETERNUS X's
// pool "X##TPP0000" beside a system "X#" and its pool "X###TPP0000" (both
// "TPP0"); LSI X's aspect "LSISSI:PiT-X-1" (the provider's "<system>-<n>")
// of X's volume beside a system "X-1" and its aspect "LSISSI:PiT-X-1-1" of
// its own volume (both "snapA"). Each is its own system's: by path, by
// name through the resolver, and in the system's enumeration.
TEST_F(SystemsTest, AnInstanceIdHoldingTwoSystemsNamesIsToldByItsTies) {
    // The added "#" is also the separator in the pool IDs. "ET092DCU#4601234567###TPP0000" can
    // thus be read as a pool of either array: the first Name with "###" behind it, or the longer
    // Name with "##".
    const std::string et = "ET092DCU#4601234567", etTwin = et + "#";
    load(R"({"namespace": "root/eternus", "instances": [
      {"class": "FUJITSU_StorageComputerSystem", "id": "twin", "properties": {"CreationClassName": "FUJITSU_StorageComputerSystem", "Name": ")" +
         etTwin + R"("}},
      {"class": "FUJITSU_ThinProvisioningPool", "id": "tpp", "properties": {"InstanceID": ")" + etTwin +
         R"(##TPP0000", "ElementName": "TPP0"}},
      {"class": "FUJITSU_HostedStoragePool", "properties": {"GroupComponent": {"ref": "twin"}, "PartComponent": {"ref": "tpp"}}}]})");
    const std::string lsi = "60080e500023c7340000", lsiTwin = lsi + "-1";
    // The whole key of the first array's volume, needed because the volume comes from another
    // fixture and cannot be referred to by an id of this text.
    const std::string lsiVolume = "LSISSI_StorageVolume.CreationClassName=\"LSISSI_StorageVolume\",DeviceID=\"" + lsi +
                                  "0e9a4e5c1a01\",SystemCreationClassName=\"LSISSI_StorageSystem\",SystemName=\"" + lsi + "\"";
    // The path holds quotes and is placed inside a JSON string, so each quote gets a backslash.
    // Backslashes themselves are not treated; the path passed in has none.
    auto escaped = [](const std::string& text) {
        std::string out;
        for (const char ch : text) out += ch == '"' ? std::string("\\\"") : std::string(1, ch);
        return out;
    };
    load(R"({"namespace": "root/LsiArray13", "instances": [
      {"class": "LSISSI_StorageSystem", "id": "twin", "properties": {"CreationClassName": "LSISSI_StorageSystem", "Name": ")" +
         lsiTwin + R"("}},
      {"class": "LSISSI_StorageVolume", "id": "twinvol", "properties": {"CreationClassName": "LSISSI_StorageVolume", "DeviceID": "twinvol",
         "SystemCreationClassName": "LSISSI_StorageSystem", "SystemName": ")" + lsiTwin + R"(", "Name": "twinvol"}},
      {"class": "LSISSI_PiT", "id": "own", "properties": {"InstanceID": "LSISSI:PiT-)" + lsi + R"(-1", "ElementName": "snapA"}},
      {"class": "LSISSI_PiT", "id": "theirs", "properties": {"InstanceID": "LSISSI:PiT-)" + lsiTwin + R"(-1", "ElementName": "snapA"}},
      {"class": "CIM_SettingsDefineState", "properties": {"ManagedElement": {"path": ")" + escaped(lsiVolume) +
         R"("}, "SettingData": {"ref": "own"}}},
      {"class": "CIM_SettingsDefineState", "properties": {"ManagedElement": {"ref": "twinvol"}, "SettingData": {"ref": "theirs"}}}]})");
    struct Case {
        const char* ns;
        std::string owner, other, poolClass, ownId, otherId;
        OmScopeKind kind;
        const char* name;
    };
    const std::string pool = "FUJITSU_ThinProvisioningPool", pit = "LSISSI_PiT";
    // Each pair is tested from both sides. A rule that preferred the shorter or the longer Name
    // would pass one direction and fail the other, since "LSISSI:PiT-X-1" contains the Names X and
    // X-1 alike.
    const Case cases[] = {
        {"root/eternus", et, etTwin, pool, et + "##TPP0000", etTwin + "##TPP0000", OmScopeKind::Pool, "TPP0"},
        {"root/eternus", etTwin, et, pool, etTwin + "##TPP0000", et + "##TPP0000", OmScopeKind::Pool, "TPP0"},
        {"root/LsiArray13", lsi, lsiTwin, pit, "LSISSI:PiT-" + lsi + "-1", "LSISSI:PiT-" + lsiTwin + "-1",
         OmScopeKind::Aspect, "snapA"},
        {"root/LsiArray13", lsiTwin, lsi, pit, "LSISSI:PiT-" + lsiTwin + "-1", "LSISSI:PiT-" + lsi + "-1",
         OmScopeKind::Aspect, "snapA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner + " " + c.ownId);
        OmCimConnection& conn = connect(c.ns);
        OmSystemScope scope;
        ASSERT_TRUE(util.ScopeOfSystem(conn, c.owner, scope));
        const CIMObjectPath own(String(c.poolClass + ".InstanceID=\"" + c.ownId + "\""));
        const CIMObjectPath other(String(c.poolClass + ".InstanceID=\"" + c.otherId + "\""));
        EXPECT_TRUE(util.InScope(conn, scope, own));
        EXPECT_FALSE(util.InScope(conn, scope, other));
        // Both systems have an object of this name, so the correct InstanceID can come only from
        // the scope.
        EXPECT_EQ(c.ownId, key(util.ResolveInScope(conn, scope, c.kind, c.name, "test", "Object"), "InstanceID"));
        Strings listed;
        for (CIMObjectPath p : util.ScopedInstanceNames(conn, scope, String(c.poolClass)))
            listed.push_back(key(p, "InstanceID"));
        // Tests membership and not the exact list, so other objects of the class belonging to the
        // system do no harm.
        EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), c.ownId));
        EXPECT_EQ(listed.end(), std::find(listed.begin(), listed.end(), c.otherId));
    }
}

// ---------------------------------------------------------------------------
// Associations

TEST_F(SystemsTest, AssociatedObjectByKey) {
    OmCimConnection& conn = connect("root/ibm");
    // Naming the class and a DeviceID is enough here; the empty system name puts no condition on
    // the owner.
    CIMObjectPath volume = util.GetSystemObjPathByProp(conn, "IBMTSSVC_StorageVolume", "", "DeviceID", "16");
    ASSERT_EQ("IBMTSSVC_StorageVolume", className(volume));
    const std::string pool = "IBMTSSVC:StoragePool-0000020060C14A2C-0";
    struct Case {
        std::string keyName;
        std::string value;
        bool found;
    };
    // For an empty value the first associated object is returned without looking at the key, so
    // even "NoSuchKey" succeeds. Otherwise the key's name is matched in any letter case, but its
    // value has to be equal, letter case included; "StoragePool" as a part is not enough.
    const std::vector<Case> cases = {
        {"InstanceID", "", true},           {"NoSuchKey", "", true},  // no key is read for an empty value
        {"InstanceID", pool, true},         {"InstanceID", "ibmtssvc:storagepool-0000020060c14a2c-0", false},
        {"InstanceID", "StoragePool", false}, {"instanceid", pool, true},
    };
    for (const Case& c : cases) {
        cap.clear();
        server->log().clear();
        const CIMObjectPath found = util.GetObjPathByAssnProp(conn, volume, "CIM_StoragePool",
                                                              "CIM_AllocatedFromStoragePool", c.keyName, c.value);
        EXPECT_EQ(c.found ? pool : "", key(found, "InstanceID")) << c.keyName << "=" << c.value;
        EXPECT_EQ(Strings({"Class [CIM_StoragePool] got 1 instance names"}), lines("SMIS::GetObjPathByAssnProp", 1));
        EXPECT_TRUE(lines("SMIS::GetObjPathByAssnProp", -1).empty());
        // One association query with the classes in the query's own order.
        const auto entries = server->log().entries();
        // Guards the access to entries[0] and at the same time proves that the key was compared on
        // the client's side, without a further query.
        ASSERT_EQ(1u, entries.size());
        std::map<std::string, std::string> params;
        for (const auto& p : entries[0].params) params[p.name] = p.value;
        EXPECT_EQ("CIM_AllocatedFromStoragePool", params["AssocClass"]);
        EXPECT_EQ("CIM_StoragePool", params["ResultClass"]);
    }

    // Nothing associated: the empty path and the count line alone.
    cap.clear();
    // The cluster has to be looked up first, and the trace is cleared once more after that, so
    // that only the lines of the association lookup remain.
    CIMObjectPath cluster = util.GetSystemObjPathByNameProp(conn, "0000020060C14A2C");
    cap.clear();
    EXPECT_EQ("", util.GetObjPathByAssnProp(conn, cluster, "CIM_StoragePool", "CIM_AllocatedFromStoragePool",
                                            "InstanceID", "")
                      .toString()
                      .str());
    Strings all;
    for (const auto& r : cap.records())
        if (r.tag == "SMIS::GetObjPathByAssnProp") all.push_back(r.text);
    // All levels are collected here, so this also rules out an error line: finding nothing
    // associated is not treated as a failure.
    EXPECT_EQ(Strings({"Class [CIM_StoragePool] got 0 instance names"}), all);

    failNext(CIM_ERR_ACCESS_DENIED, "AssociatorNames");
    EXPECT_THROW(util.GetObjPathByAssnProp(conn, volume, "CIM_StoragePool", "CIM_AllocatedFromStoragePool",
                                           "InstanceID", ""),
                 CIMException);
    EXPECT_EQ(1u, lines("SMIS::GetObjPathByAssnProp", -1).size());
}

TEST_F(SystemsTest, AssociationPathIsWrittenWithoutARequest) {
    const std::string source = "root/tpd:TPD_StorageVolume.CreationClassName=\"TPD_StorageVolume\",DeviceID=\"60002AC0000000000000006500001234\","
                               "SystemCreationClassName=\"TPD_StorageSystem\",SystemName=\"3PAR-1400123\"";
    const std::string target = "root/tpd:TPD_StorageVolume.CreationClassName=\"TPD_StorageVolume\",DeviceID=\"60002AC0000000000000006600001234\","
                               "SystemCreationClassName=\"TPD_StorageSystem\",SystemName=\"3PAR-1400123\"";
    struct Case {
        std::string host;
        std::string ns;
        std::string prefix;  // of the text
    };
    const std::vector<Case> cases = {
        {"array-host:5989", "root/tpd", "//array-host:5989/root/tpd:TPD_StorageSynchronized."},
        {"", "root/tpd", "root/tpd:TPD_StorageSynchronized."},
        {"", "", "TPD_StorageSynchronized."},
    };
    for (const Case& c : cases) {
        const std::string text = util.MakeAssnPath(c.host, c.ns, "TPD_StorageSynchronized", "SystemElement", source,
                                                   "SyncedElement", target);
        EXPECT_EQ(0u, text.find(c.prefix)) << text;
        // Braces are needed: with parentheses the line would declare a function named back.
        // Reading the text back proves that it is a valid path, whatever quoting the nested
        // references received.
        CIMObjectPath back{String(text)};
        std::map<std::string, std::pair<CIMKeyBinding::Type, std::string>> keys;
        // Each reference value is parsed and printed again before the comparison, which brings it
        // into the same form as the source and target texts above.
        for (const CIMKeyBinding& k : back.getKeyBindings())
            keys[k.getName().getString().str()] = {k.getType(), CIMObjectPath(k.getValue()).toString().str()};
        ASSERT_EQ(2u, keys.size()) << text;
        EXPECT_EQ(CIMKeyBinding::REFERENCE, keys["SystemElement"].first);
        EXPECT_EQ(source, keys["SystemElement"].second);
        EXPECT_EQ(CIMKeyBinding::REFERENCE, keys["SyncedElement"].first);
        EXPECT_EQ(target, keys["SyncedElement"].second);
    }
    // The same text whichever order the references come in, as the client
    // library writes keys in one canonical order.
    EXPECT_EQ(util.MakeAssnPath("", "root/tpd", "TPD_StorageSynchronized", "SystemElement", source, "SyncedElement",
                                target),
              util.MakeAssnPath("", "root/tpd", "TPD_StorageSynchronized", "SyncedElement", target, "SystemElement",
                                source));
    // Covers the whole test: all paths were put together from their parts, and no connection was
    // opened for them.
    EXPECT_EQ(0u, server->counters().cimRequests);
}

}  // namespace

}  // namespace om_cim_util_systems_test
