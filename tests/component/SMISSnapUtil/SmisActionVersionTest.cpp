// The provider's software version and the IBM SVC "Standard" storage goal,
// read from an in-process smis-sim namespace loaded with the identities and
// settings of each case.
#include "ProviderTest.h"
#include "SimProvider.h"
#include "SmisAction.h"

#include <smissim/Fixtures.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace smis_action_version_test {

using namespace Pegasus;

namespace {

// Checks two lookups of SmisAction, the version and build of a system and the "Standard" goal of a
// cluster, by their return values, their output arguments and the lines they trace. A case first
// gets a namespace from load(), then passes its name to connect(), runs the lookup on that
// connection and reads the trace back through lines(). The trace is compared as a whole list, so
// the capture must hold nothing of an earlier case under the same tag.
const char kUser[] = "version-user";
const char kPassword[] = "Vers10n-Pw-3";
// lines() compares a record's whole tag with these, so the "SMIS::" in front of the second one is
// part of the match.
const char kGoalTag[] = "CheckAndGetTargetGoal";
const char kVersionTag[] = "SMIS::GetVersionStrings";

using Strings = std::vector<std::string>;

class VersionTest : public smistest::ProviderTest {
protected:
    VersionTest() : ProviderTest(kUser, kPassword) {}

    // A namespace of its own holding software identities (class, InstanceID,
    // version, build; an empty version or a build of -1 leaves the property
    // out) and IBM SVC storage volume settings (InstanceIDs).
    struct Identity {
        // The class may be CIM_SoftwareIdentity or its subclass. Two identities with the same
        // InstanceID can stand side by side when their classes differ, which the "two matches"
        // case uses.
        std::string cls;
        std::string id;
        std::string version;
        int build;
    };
    // Returns the namespace name for connect(). Identities are written before settings, both in
    // the order given, and the tests for the first goal and the last identity build on that order.
    // The texts go into the JSON unescaped, so they must not hold quotes or backslashes.
    std::string load(const std::vector<Identity>& identities, const Strings& settings) {
        const std::string ns = "test/svcversion" + std::to_string(++loaded);
        std::string instances;
        // The separator goes in front of an instance, and not before the first, so two empty
        // vectors still give a valid empty "instances" list.
        auto add = [&](const std::string& one) { instances += (instances.empty() ? "" : ", ") + one; };
        for (const Identity& i : identities) {
            std::string props = R"("InstanceID": ")" + i.id + "\"";
            if (!i.version.empty()) props += R"(, "VersionString": ")" + i.version + "\"";
            // Build 0 is written like other numbers; just a negative one leaves the property out.
            if (i.build >= 0) props += R"(, "BuildNumber": )" + std::to_string(i.build);
            add(R"({"class": ")" + i.cls + R"(", "properties": {)" + props + "}}");
        }
        for (const std::string& s : settings)
            add(R"({"class": "IBMTSSVC_StorageVolumeSetting", "properties": {"InstanceID": ")" + s + "\"}}");
        smissim::loadFixtureText(*provider,
                                 R"({"namespace": ")" + ns + R"(", "classes": [
                {"name": "CIM_SoftwareIdentity", "keys": ["InstanceID"],
                 "properties": {"InstanceID": "string", "VersionString": "string", "BuildNumber": "uint16"}},
                {"name": "IBMTSSVC_ClusterSoftwareIdentity", "superclass": "CIM_SoftwareIdentity"},
                {"name": "IBMTSSVC_StorageVolumeSetting", "keys": ["InstanceID"],
                 "properties": {"InstanceID": "string"}}],
                "instances": [)" + instances + "]}",
                                 "test");
        return ns;
    }

    // The scope of cluster 0000020060C14A2C.
    static OmSystemScope cluster(SmisAction& action) {
        return action.ScopeOfSystemPath(
            CIMObjectPath("IBMTSSVC_Cluster.CreationClassName=\"IBMTSSVC_Cluster\",Name=\"0000020060C14A2C\""),
            "0000020060C14A2C");
    }

    // Keeps the order of recording, so comparing the result with an expected list also catches a
    // line that is extra, missing or out of place.
    Strings lines(const char* tag) const {
        Strings out;
        for (const auto& r : cap.records())
            if (r.tag == tag) out.push_back(r.text);
        return out;
    }

    int loaded = 0;
};

TEST_F(VersionTest, TheStandardGoalIsTheFirstSettingNamedSoAfterItsLastColon) {
    struct Case {
        const char* what;
        Strings settings;
        std::string goal;  // the InstanceID found, "" for none
        Strings lines;
    };
    // Expected just when the cluster has settings but none that fits. With a count of 0, the count
    // line is the last one traced.
    const std::string notFound = "Unable to find storage setting goal-[Standard].";
    // A setting is counted by the part before its first colon, then judged by the part after its
    // last. "Standard" alone has no cluster part and is not counted;
    // "0000020060C14A2C:Standard:Thin" is counted but ends in "Thin", hence [1] and notFound.
    // 0000020060C14A2C9 merely begins with the cluster's name, so three of the four settings
    // count, and STANDARD wins over the later Standard because list order decides, not matching
    // case.
    const std::vector<Case> cases = {
        {"no goal", {}, "", {"Found [0] storage goal defined for the array."}},
        {"one goal, any case", {"0000020060C14A2C:standard"}, "0000020060C14A2C:standard",
         {"Found [1] storage goal defined for the array."}},
        {"a bare name and an earlier part do not count", {"Standard", "0000020060C14A2C:Standard:Thin"}, "",
         {"Found [1] storage goal defined for the array.", notFound}},
        {"another cluster's goal listed first is not the array's",
         {"0000020060C14A2C9:Standard", "0000020060C14A2C:Thin", "0000020060C14A2C:STANDARD",
          "0000020060C14A2C:Standard"},
         "0000020060C14A2C:STANDARD", {"Found [3] storage goals defined for the array."}},
        {"only another cluster's goal", {"0000020060C14A2C9:Standard"}, "",
         {"Found [0] storage goal defined for the array."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OmCimConnection& conn = connect(load({}, c.settings));
        SmisAction action;
        CIMObjectPath goal;
        EXPECT_EQ(!c.goal.empty(), action.CheckAndGetTargetGoal(conn, cluster(action), goal));
        // A failed lookup must leave the path without an InstanceID, which reads back as "".
        EXPECT_EQ(c.goal, OmCimUtil().GetPropByObjPath(goal, "InstanceID"));
        EXPECT_EQ(c.lines, lines(kGoalTag));
    }
}

TEST_F(VersionTest, TheLastIdentityOfTheSystemGivesTheVersion) {
    struct Case {
        const char* what;
        std::vector<Identity> identities;
        std::string version;
        Uint16 build;  // 77: left untouched
    };
    const std::string system = "0000020060C14A2C";
    const std::string base = "CIM_SoftwareIdentity", cluster = "IBMTSSVC_ClusterSoftwareIdentity";
    const std::vector<Case> cases = {
        {"no identity of the system", {{base, "0000020060C14A2D", "7.8.0.0", 4}}, "", 77},
        {"the case of the id matters", {{cluster, "0000020060c14a2c", "7.8.0.0", 4}}, "", 77},
        {"two matches: the last", {{base, system, "7.6.1.0", 3}, {cluster, system, "7.8.0.0", 5}}, "7.8.0.0", 5},
        {"a match without properties keeps the one before",
         {{base, system, "7.6.1.0", 3}, {cluster, system, "", -1}}, "7.6.1.0", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OmCimConnection& conn = connect(load(c.identities, {}));
        SmisAction action;
        // The two outputs behave differently when nothing matches: the version is cleared, while
        // the build keeps the caller's value. A caller therefore has to set the build beforehand.
        std::string version = "stale";
        Uint16 build = 77;
        // The result is 0 even without a match, so an empty version is the sign that nothing was
        // found.
        EXPECT_EQ(0, action.GetVersionStrings(conn, system.c_str(), version, build));
        EXPECT_EQ(c.version, version);
        EXPECT_EQ(c.build, build);
        // The count covers the enumerated identities before they are matched with the system,
        // subclass instances included; the cases without a match still trace 1.
        EXPECT_EQ(Strings({"Class [CIM_SoftwareIdentity] got " + std::to_string(c.identities.size()) + " instances"}),
                  lines(kVersionTag));
    }
}

// A CIM error ends either lookup in its handler: the version stays "", the
// goal is not found, and nothing escapes.
TEST_F(VersionTest, ACimErrorIsTracedAndEndsTheLookup) {
    OmCimConnection& conn = connect(load({{"CIM_SoftwareIdentity", "c1", "7.8.0.0", 1}}, {"c1:Standard"}));
    // Both operations are made to fail, so a lookup ends in its handler whether it reads whole
    // instances or just their names. The identity c1 would otherwise match and give 7.8.0.0.
    smistest::failNext(*server, CIM_ERR_FAILED, "EnumerateInstances", 10);
    smistest::failNext(*server, CIM_ERR_FAILED, "EnumerateInstanceNames", 10);
    SmisAction action;
    std::string version = "stale";
    Uint16 build = 77;
    EXPECT_EQ(0, action.GetVersionStrings(conn, "c1", version, build));
    EXPECT_EQ("", version);
    EXPECT_EQ(77, build);
    CIMObjectPath goal;
    EXPECT_FALSE(action.CheckAndGetTargetGoal(conn, cluster(action), goal));
    for (const char* tag : {kVersionTag, kGoalTag}) {
        const Strings traced = lines(tag);
        // back() on an empty vector is undefined, so the test has to stop here if nothing was
        // traced.
        ASSERT_FALSE(traced.empty()) << tag;
        EXPECT_NE(std::string::npos, traced.back().find(": Caught CIMException: ")) << traced.back();
    }
}

}  // namespace

}  // namespace smis_action_version_test
