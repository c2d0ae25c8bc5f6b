// The IBM SVC entries of a new volume's "createvol" list (type, IO group,
// preferred node, Standard goal) against an in-process smis-sim namespace of
// their own: two IO groups (and one without a name), two nodes, sources with
// and without their group and node, and per case the goals and versions. A
// second cluster, listed first, has an IO group, a node and a goal named
// like the first cluster's: they are never taken for the first's.
#include "OmSmisConfig.h"
#include "ProviderTest.h"
#include "SmisAction.h"

#include <smissim/Fixtures.h>

#include <host/OMPlatformInfo.h>
#include <host/SnapInfo.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace smis_action_svc_volume_test {

using namespace Pegasus;

namespace {

const char kUser[] = "svcvol-user";
const char kPassword[] = "SvcV0l-Pw-5";
const char kCluster[] = "0000020060C14A2C";
// This is the first cluster's id with one more digit, so a match on leading characters that
// ignores the ":" after the id would take this cluster's objects for the first's.
const char kOtherCluster[] = "0000020060C14A2C9";

using Strings = std::vector<std::string>;

// Each test loads a namespace with load(), connects to it, and calls run(), which gives back the
// step's result and the finished list. Expectations are then read from entries 4 (goal), 5 (type),
// 6 (IO group) and 7 (preferred node), and from the trace lines in the capture. Host settings are
// process-wide and a descriptor belongs to one case, so the table-driven tests set both up afresh
// per case where they use them.
class SvcVolumeTest : public smistest::ProviderTest {
protected:
    SvcVolumeTest() : ProviderTest(kUser, kPassword) {}

    // A namespace of its own with the groups, nodes and sources, plus the
    // given goals (InstanceIDs after "<cluster>:") and software version (""
    // for no identity).
    std::string load(const Strings& goals, const std::string& version) {
        // The counter goes up before use, so a test that loads several times gets test/svcvol1,
        // test/svcvol2 and so on, and the goals or version of one case can't show up in the next.
        const std::string ns = "test/svcvol" + std::to_string(++loaded);
        std::string extra;
        const std::string other = kOtherCluster;
        // The optional instances follow the last fixed one in the JSON array, so each brings its
        // own leading comma. A goal "Standard" becomes InstanceID "0000020060C14A2C:Standard".
        for (const std::string& g : goals)
            extra += R"(, {"class": "IBMTSSVC_StorageVolumeSetting", "properties": {"InstanceID": ")" + std::string(kCluster) +
                     ":" + g + "\"}}";
        // Without a version only the instance is left out. The class is still declared below, so
        // the namespace knows it but holds no identity.
        if (!version.empty())
            extra += R"(, {"class": "CIM_SoftwareIdentity", "properties": {"InstanceID": ")" + std::string(kCluster) +
                     R"(", "VersionString": ")" + version + "\"}}";
        // The order and gaps of the instances carry the cases. The other cluster's come first, so
        // taking the first "io_grp0" or "Standard" found would give the wrong object. Group ":9"
        // has no ElementName at all. Volume v1 names a group and a node that exist, v2 names node
        // 9, which neither cluster has, and v3 is of a class that declares no PreferredNode.
        smissim::loadFixtureText(*provider, R"({"namespace": ")" + ns + R"(", "classes": [
            {"name": "IBMTSSVC_IOGroup", "keys": ["Name"], "properties": {"Name": "string", "ElementName": "string"}},
            {"name": "IBMTSSVC_Node", "keys": ["Name"], "properties": {"Name": "string"}},
            {"name": "IBMTSSVC_StorageVolume", "keys": ["DeviceID"],
             "properties": {"DeviceID": "string", "GroupName": "string", "PreferredNode": "string"}},
            {"name": "IBMTSSVC_BackendVolume", "keys": ["DeviceID"],
             "properties": {"DeviceID": "string", "GroupName": "string"}},
            {"name": "CIM_SoftwareIdentity", "keys": ["InstanceID"],
             "properties": {"InstanceID": "string", "VersionString": "string"}},
            {"name": "IBMTSSVC_StorageVolumeSetting", "keys": ["InstanceID"], "properties": {"InstanceID": "string"}}],
          "instances": [
            {"class": "IBMTSSVC_StorageVolumeSetting", "properties": {"InstanceID": ")" + other + R"(:Standard"}},
            {"class": "IBMTSSVC_IOGroup", "properties": {"Name": ")" + other + R"(:0", "ElementName": "io_grp0"}},
            {"class": "IBMTSSVC_IOGroup", "properties": {"Name": ")" + other + R"(:1", "ElementName": "io_grp1"}},
            {"class": "IBMTSSVC_Node", "properties": {"Name": ")" + other + R"(:2"}},
            {"class": "IBMTSSVC_IOGroup", "properties": {"Name": "0000020060C14A2C:9"}},
            {"class": "IBMTSSVC_IOGroup", "properties": {"Name": "0000020060C14A2C:0", "ElementName": "io_grp0"}},
            {"class": "IBMTSSVC_IOGroup", "properties": {"Name": "0000020060C14A2C:1", "ElementName": "io_grp1"}},
            {"class": "IBMTSSVC_Node", "properties": {"Name": "0000020060C14A2C:1"}},
            {"class": "IBMTSSVC_Node", "properties": {"Name": "0000020060C14A2C:2"}},
            {"class": "IBMTSSVC_StorageVolume", "properties": {"DeviceID": "v1", "GroupName": "io_grp1", "PreferredNode": "2"}},
            {"class": "IBMTSSVC_StorageVolume", "properties": {"DeviceID": "v2", "GroupName": "io_grp0", "PreferredNode": "9"}},
            {"class": "IBMTSSVC_BackendVolume", "properties": {"DeviceID": "v3", "GroupName": "io_grp0"}})" +
                                                extra + "]}",
                                 "test");
        return ns;
    }

    Strings lines() const {
        Strings out;
        for (const auto& r : cap.records()) out.push_back(r.text);
        return out;
    }
    // With a descriptor attached the tracer writes "<tag>: <text>".
    bool logged(const std::string& text) const {
        // The size test comes first because the subtraction is unsigned and would wrap on a
        // shorter line. For text "abc" and line "tag: abc", 8 - 3 - 2 = 3, and the rest from there
        // is ": abc". A line that merely contains the text doesn't count.
        for (const auto& l : lines())
            if (l == text || (l.size() > text.size() + 2 && l.compare(l.size() - text.size() - 2, std::string::npos,
                                                                      ": " + text) == 0))
                return true;
        return false;
    }

    // What one call left behind: its return value, and the list including the five entries it
    // started with.
    struct Run {
        bool ok;
        Strings out;
    };
    // Runs the step for source volume `volume` with the given inputs after
    // the five common entries.
    Run run(OmCimConnection& conn, const std::string& volume, const Strings& in, bool spaceEfficient,
            OMSO::SnapInfo* descriptor = nullptr, const std::string& cls = "IBMTSSVC_StorageVolume") {
        // A new command object per run keeps a descriptor from an earlier case out of this one.
        // The descriptor is passed as a plain pointer, so the caller's object has to outlive the
        // call.
        SmisAction action;
        action.SetSnapInfo(descriptor);
        CIMObjectPath source(cls + ".DeviceID=\"" + volume + "\"");
        source.setNameSpace(CIMNamespaceName(conn.m_Cimom.GetNameSpace()));
        Run r;
        // These fill indexes 0 to 4, with the goal still "null" at 4. The step may replace that
        // entry and appends type, IO group and node after it, which makes 8 entries when it gets
        // through.
        r.out = {kCluster, "t1", "pool", "1073741824", "null"};
        CIMObjectPath goal;
        const OmSystemScope scope = action.ScopeOfSystemPath(
            CIMObjectPath(std::string("IBMTSSVC_Cluster.CreationClassName=\"IBMTSSVC_Cluster\",Name=\"") + kCluster +
                          "\""),
            kCluster);
        r.ok = action.AppendIBMSVCVolumeEntries(conn, scope, in, source, spaceEfficient, r.out, goal);
        return r;
    }
    // Comparing one key of the parsed path keeps the expectations independent of how the rest of
    // the path is written.
    static std::string keyOf(const std::string& pathText, const char* key) {
        CIMObjectPath p(pathText);
        return OmCimUtil().GetPropByObjPath(p, key);
    }

    // Runs even when an ASSERT has left the test early, so host settings don't leak into later
    // tests in the same process.
    void TearDown() override {
        OMPlatformInfo::reset();
        ProviderTest::TearDown();
    }

    int loaded = 0;
};

// A configured type "1" keeps the request and "2" gives "4" even for "9". With no type configured,
// a space-efficient source turns 5 into 6 and 4 into 7, while the thin setting on a thick source
// changes only the 5.
TEST_F(SvcVolumeTest, TheTypeFollowsTheSourceAndTheSettings) {
    struct Case {
        const char* what;
        const char* vdiskType;  // Hostmod IBMSVC_VDISK_TYPE, null = absent
        int thin;               // descriptor's thin-provisioning setting, -1 = no descriptor
        bool spaceEfficient;
        std::string requested;
        std::string entry;
    };
    const std::vector<Case> cases = {
        {"kept: type 1 whatever the source", "1", -1, true, "4", "4"},
        {"kept: thick source, nothing set", nullptr, -1, false, "5", "5"},
        {"kept: thick source, thin setting 0", nullptr, 0, false, "4", "4"},
        {"space-efficient source: 5 becomes 6", nullptr, -1, true, "5", "6"},
        {"space-efficient source: 4 becomes 7", nullptr, -1, true, "4", "7"},
        {"thin setting: 4 stays 4 on a thick source", nullptr, 1, false, "4", "4"},
        {"thin setting: 5 becomes 6", nullptr, 1, false, "5", "6"},
        {"type 2 maps any text to 4", "2", 0, false, "9", "4"},
    };
    // This firmware is past the 7.7 limit, so the case that keeps "5" passes only because a
    // Standard goal is loaded.
    const std::string ns = load({"c:Standard"}, "7.8.0.0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMPlatformInfo::reset();
        if (c.vdiskType) OMPlatformInfo::setValue(OmSmisConfig::HostmodSection(), "IBMSVC_VDISK_TYPE", c.vdiskType);
        // The descriptor is built for every case but handed over only when thin is 0 or 1, so "no
        // descriptor" and "setting is 0" stay separate cases.
        OMSO::HostSnapInfo snap("s");
        if (c.thin >= 0) snap.setSnapConfigInt("SMCONFIG_NAME_ENABLE_THIN_PROVISIONING", c.thin);
        OmCimConnection& conn = connect(ns);
        const Run r = run(conn, "v1", {kCluster, "t1", "null", c.requested}, c.spaceEfficient,
                          c.thin >= 0 ? &snap : nullptr);
        EXPECT_TRUE(r.ok);
        // An ASSERT, because the entries are indexed below. A short list ends the test here
        // instead of reading past its end.
        ASSERT_EQ(8u, r.out.size());
        EXPECT_EQ(c.entry, r.out[5]);
        // Only a "5" left as asked looks for the goal.
        EXPECT_EQ(c.entry == "5" && c.requested == "5", r.out[4] != "null") << r.out[4];
    }
}

// The host setting wins over the descriptor's, and the source's group is used when neither is set.
// The source's node is taken only along with the source's group: in the second case the host names
// io_grp1, which v1 already has, and the node entry is still "null".
TEST_F(SvcVolumeTest, IoGroupAndNodeComeFromTheSourceUnlessConfigured) {
    struct Case {
        const char* what;
        // Optional, since an empty setting differs from none: the empty one still hides the
        // descriptor's group and ends in the default, while nullopt lets the descriptor's apply.
        std::optional<std::string> hostmod;  // IBMSVC_IOGroup
        std::string descriptor;              // SMCONFIG_NAME_IBMSVC_IOGROUP, "" = not set
        std::string volume;
        std::string group;  // Name key of the IO group entry, "" for "null"
        std::string node;   // Name key of the node entry, "" for "null"
        std::string line;   // a line that must be written
    };
    const std::string arraySets = "The storage array will automatically set the preferred node for the target volume.";
    const std::vector<Case> cases = {
        {"the source's group and node", std::nullopt, "", "v1", "0000020060C14A2C:1", "0000020060C14A2C:2",
         "Source IOGroup [io_grp1] going to be used as target"},
        {"the host setting, even the source's own group", std::string("io_grp1"), "io_grp0", "v1", "0000020060C14A2C:1", "",
         arraySets},
        {"an empty host setting matches nothing and hides the descriptor's", std::string(""), "io_grp0", "v1", "", "",
         "Selecting default IOGroup"},
        {"the descriptor's setting", std::nullopt, "io_grp0", "v1", "0000020060C14A2C:0", "",
         "Array Config [SMCONFIG_NAME_IBMSVC_IOGROUP : io_grp0]"},
        {"the source's node is unknown", std::nullopt, "", "v2", "0000020060C14A2C:0", "",
         "Unable to fetch the preferred node path using source volume details. The storage array will "
         "automatically set the preferred node for the target volume."},
        {"the group is case-sensitive", std::string("IO_GRP0"), "", "v1", "", "", "Selecting default IOGroup"},
    };
    // No goal or version is needed, because these runs pass no type and so ask for no thick
    // volume.
    const std::string ns = load({}, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMPlatformInfo::reset();
        if (c.hostmod) OMPlatformInfo::setValue(OmSmisConfig::HostmodSection(), "IBMSVC_IOGroup", *c.hostmod);
        OMSO::HostSnapInfo snap("s");
        if (!c.descriptor.empty()) snap.setSnapConfigString("SMCONFIG_NAME_IBMSVC_IOGROUP", c.descriptor);
        OmCimConnection& conn = connect(ns);
        const Run r = run(conn, c.volume, {kCluster, "t1", "null"}, false, &snap);
        EXPECT_TRUE(r.ok);
        ASSERT_EQ(8u, r.out.size());
        EXPECT_EQ("null", r.out[5]) << "without a fourth input the type entry is null";
        // "null" is turned into "" to match the table. Otherwise the Name key is compared, and its
        // cluster part shows that the group wasn't taken from the other cluster, which has an
        // io_grp0 and io_grp1 too.
        EXPECT_EQ(c.group, r.out[6] == "null" ? "" : keyOf(r.out[6], "Name"));
        EXPECT_EQ(c.node, r.out[7] == "null" ? "" : keyOf(r.out[7], "Name"));
        EXPECT_TRUE(logged(c.line)) << c.line;
    }
}

TEST_F(SvcVolumeTest, AThickTargetNeedsTheStandardGoalFromFirmware77On) {
    struct Case {
        const char* what;
        Strings goals;
        std::string version;
        bool ok;
        std::string line;  // a line that must be written, "" for none
    };
    // "Thin" is loaded before "Standard", so the first case also checks that the goal is picked by
    // name and not by position.
    const std::vector<Case> cases = {
        {"a goal", {"Thin", "Standard"}, "8.1", true, ""},
        {"no goal, 7.6.1.3", {}, "7.6.1.3", true, ""},
        {"no goal, 7.7.0.0", {}, "7.7.0.0", false,
         "Firmware revision [7.7.0] and higher requires standard goal to be set in order to create thick target "
         "volumes."},
        {"no goal, 8.1", {}, "8.1", false, "Unable to get the standard goal setting for array-[0000020060C14A2C] firmware-[8.1]"},
        {"no goal, one piece", {}, "7", false, "Unable to split firmware string-[7]."},
        {"no goal, no version", {}, "", false, "Unable to get the storage array-[0000020060C14A2C] firmware details."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OmCimConnection& conn = connect(load(c.goals, c.version));
        const Run r = run(conn, "v1", {kCluster, "t1", "null", "5"}, false);
        EXPECT_EQ(c.ok, r.ok);
        // A refusal for lack of a goal still leaves all 8 entries, so the length of the list
        // doesn't tell success from failure; only the return value does.
        ASSERT_EQ(8u, r.out.size());
        EXPECT_EQ(c.goals.empty() ? "null" : std::string(kCluster) + ":Standard",
                  r.out[4] == "null" ? "null" : keyOf(r.out[4], "InstanceID"));
        // An empty line means that nothing is checked, not that nothing may be written.
        if (!c.line.empty()) {
            EXPECT_TRUE(logged(c.line)) << c.line;
        }
    }
}

// Unlike a missing goal, a source whose properties can't be read stops the step at once: the type
// "4" is already at index 5, but no group or node entry follows, not even a "null".
TEST_F(SvcVolumeTest, ASourceWithoutItsNodeFailsAfterTheTypeEntry) {
    OmCimConnection& conn = connect(load({}, ""));
    const Run r = run(conn, "v3", {kCluster, "t1", "null", "4"}, false, nullptr, "IBMTSSVC_BackendVolume");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ((Strings{kCluster, "t1", "pool", "1073741824", "null", "4"}), r.out);
    bool traced = false;
    // Matches the start of the line only, since the path follows the bracket. That works without
    // allowing for a tag because this run has no descriptor attached.
    for (const auto& l : lines())
        traced |= l.rfind("Failed to fetch the properties for the source volume using path-[", 0) == 0;
    EXPECT_TRUE(traced);
}

// Leading blanks are skipped and reading stops at the first non-digit, so " 12abc" gives 12. Text
// without a leading number gives 0, which a caller can't tell from a real "0".
TEST(Str2NumTest, ReadsTheLeadingNumber) {
    EXPECT_EQ(7, str2num<unsigned short>("7"));
    EXPECT_EQ(10, str2num<unsigned short>("10"));
    EXPECT_EQ(12, str2num<unsigned short>(" 12abc"));
    EXPECT_EQ(0, str2num<unsigned short>(""));
    EXPECT_EQ(0, str2num<unsigned short>("x7"));
}

}  // namespace

}  // namespace smis_action_svc_volume_test
