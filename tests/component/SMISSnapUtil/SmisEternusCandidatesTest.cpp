// The ETERNUS target searches of SmisAction (candidate lists, volume
// availability, the paired-target search, the volume label) against an
// in-process smis-sim with the shipped fixtures and the ETERNUS population
// (fixtures/eternus, built by EternusScene.h), seen from their results, the
// request log and the trace lines.
#include "EternusScene.h"
#include "OmSmisConfig.h"
#include "ProviderTest.h"
#include "SmisAction.h"

#include <smissim/Fixtures.h>
#include <smissim/Provider.h>
#include <smissim/Repository.h>

#include <host/SnapInfo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace smis_eternus_candidates_test {

using namespace Pegasus;
namespace scene = eternusscene;

namespace {

const char kUser[] = "eternus-user";
const char kPassword[] = "Et3rnus-Pw-5";
// Both the fixture's set-up and the comparison with the builder's text read this path, so the
// population the tests search is the very file that is checked against EternusScene.h.
const std::string kSceneFile = std::string(SMIS_FIXTURES_DIR) + "/eternus/40-candidates.json";

using Strings = std::vector<std::string>;
using Luns = std::vector<_EternusLun>;

// The six lists in the command's order, as volume ids of the scene.
struct Lists {
    // The member order is part of the contract: the expected values are written as positional
    // braces, and lists() fills the members in the argument order of getEligibleTargetLuns.
    // Swapping two members would silently change what the tables mean.
    Strings sdvLabelled, sdv, standardLabelled, standard, tpvLabelled, tpv;
    bool operator==(const Lists& o) const {
        // Vectors compare element by element, so the same volumes in another order count as a
        // mismatch. That is how the tests pin the enumeration order.
        return sdvLabelled == o.sdvLabelled && sdv == o.sdv && standardLabelled == o.standardLabelled &&
               standard == o.standard && tpvLabelled == o.tpvLabelled && tpv == o.tpv;
    }
};

// GoogleTest finds this operator through the namespace of Lists and prints a failed comparison as
// volume ids per list instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Lists& l) {
    auto one = [&](const char* n, const Strings& s) {
        out << n << "[";
        for (const auto& x : s) out << x << " ";
        out << "] ";
    };
    one("sdvL", l.sdvLabelled);
    one("sdv", l.sdv);
    one("stdL", l.standardLabelled);
    one("std", l.standard);
    one("tpvL", l.tpvLabelled);
    one("tpv", l.tpv);
    return out;
}

std::string keyOf(const std::string& pathText, const char* key) {
    // The braces matter: with round brackets the line would declare a function taking a String
    // named pathText, not an object path. Text that does not parse as an object path makes Pegasus
    // throw, which fails the calling test.
    CIMObjectPath p{String(pathText)};
    return OmCimUtil().GetPropByObjPath(p, key);
}

// The scene volume (of the population's array) of a UID.
std::string idOfUid(const std::string& uid) {
    // Only volumes of kSystem can match. A UID from elsewhere comes back with a leading question
    // mark, so it equals no expected id and a failed comparison shows the stray UID itself.
    for (const scene::Volume& v : scene::volumes())
        if (std::string(v.system) == scene::kSystem && scene::uid(v.id) == uid) return v.id;
    return "?" + uid;
}

// The object-path text of a scene volume, as a caller would pass it.
std::string pathOf(const std::string& id) {
    const scene::Volume& v = scene::volume(id);
    // The class name appears twice, as the class of the path and as its CreationClassName key, and
    // both come from classOf() so that they agree for each kind of volume. Passing this text
    // instead of a UID exercises the searches with a source given by path.
    return std::string(scene::kNamespace) + ":" + scene::classOf(v) + ".CreationClassName=\"" + scene::classOf(v) +
           "\",DeviceID=\"" + scene::deviceId(v) +
           "\",SystemCreationClassName=\"FUJITSU_StorageComputerSystem\",SystemName=\"" + v.system + "\"";
}

class EternusCandidatesTest : public smistest::ProviderTest {
protected:
    EternusCandidatesTest() : ProviderTest(kUser, kPassword) {}

    void SetUp() override {
        // The base set-up runs first, and the ETERNUS population is then loaded on top of what it
        // prepared.
        ProviderTest::SetUp();
        smissim::loadFixtureFile(*provider, kSceneFile);
    }

    // Tests call this at the start of each table case and afterwards compare whole-log results
    // such as referenceWalks() and count(). The log must therefore hold nothing but that case's
    // traffic when the action is called.
    OmCimConnection& eternus() { return use(scene::kNamespace); }
    // Forgets requests and lines; scripted results stay.
    void clear() override {
        // Both records go together, because the tests read requests and trace lines of the same
        // call side by side. Faults are not touched here, so a test that may leave one pending has
        // to clear it itself.
        server->log().clear();
        cap.clear();
    }
    void set(const char* name, const std::string& value) {
        // The value is not held by the fixture object. A test that runs several settings in one
        // body has to reset OMPlatformInfo between them, as the volume label test does.
        OMPlatformInfo::setValue(OmSmisConfig::HostmodSection(), name, value);
    }

    // The candidate lists of one search with the lists empty and the flag as given.
    int lists(OmCimConnection& conn, Strings args, Lists& out, bool& flag) {
        Luns l[6];
        // The six arrays are passed in the order of the Lists members, and dst below repeats that
        // order to route each result. The three places have to change together.
        const int r = action.getEligibleTargetLuns(conn, args, l[0], l[1], l[2], l[3], l[4], l[5], flag);
        Strings* dst[6] = {&out.sdvLabelled, &out.sdv, &out.standardLabelled, &out.standard, &out.tpvLabelled, &out.tpv};
        for (int i = 0; i < 6; ++i)
            for (const _EternusLun& lun : l[i]) {
                // Results are appended, so the caller must hand in an empty Lists for each search.
                // The return code is passed on unchanged; a wrong path is reported as a separate
                // test failure.
                const std::string id = idOfUid(lun.sUID);
                dst[i]->push_back(id);
                // Every path is the population array's volume of that UID.
                EXPECT_EQ(scene::deviceId(id), keyOf(lun.sObjectPath, "DeviceID")) << lun.sObjectPath;
            }
        return r;
    }

    Strings lines(const std::string& tag, int level) const {
        Strings out;
        // Tag and level must both match exactly, and the lines keep the order in which they were
        // captured. A message logged at another level counts as absent.
        for (const auto& r : cap.records())
            if (r.tag == tag && r.level == level) out.push_back(r.text);
        return out;
    }
    bool hasLine(const std::string& tag, int level, const std::string& text) const {
        const Strings l = lines(tag, level);
        // The whole text has to match, including leading and trailing blanks, which several of the
        // expected messages have.
        return std::find(l.begin(), l.end(), text) != l.end();
    }
    bool hasLineStarting(const std::string& tag, int level, const std::string& start) const {
        for (const std::string& l : lines(tag, level))
            if (l.rfind(start, 0) == 0) return true;
        return false;
    }

    // Volumes (scene ids) whose relations the provider was asked for.
    Strings referenceWalks() const {
        Strings out;
        for (const auto& r : server->log().entries())
            if (r.operation == "ReferenceNames") {
                const std::string device = keyOf(r.object, "DeviceID");
                // The question mark stays if no scene volume has the device id, so an unexpected
                // request shows up in the comparison. Only the DeviceID is compared, across the
                // volumes of the whole population, and a later match replaces an earlier one.
                // Repeated requests for one volume give repeated entries.
                std::string id = "?" + device;
                for (const scene::Volume& v : scene::volumes())
                    if (scene::deviceId(v) == device) id = v.id;
                out.push_back(id);
            }
        return out;
    }
    std::size_t count(const char* operation) const {
        const Strings ops = server->log().operations();
        return static_cast<std::size_t>(std::count(ops.begin(), ops.end(), operation));
    }

    static constexpr int kError = -1;
    static constexpr int kNormal = 1;
    // Trace lines are looked up by exact tag. The tag of the paired search lacks the word Target
    // that the method getEligibleTargetLunsMode2 has in its name, so it cannot be derived from the
    // method.
    const std::string kListTag = "SMIS::getEligibleTargetLuns";
    const std::string kAvailTag = "SMIS::IsLunAvailable";
    const std::string kPairTag = "SMIS::getEligibleLunsMode2";
    // GoogleTest builds a new fixture for each test, so tests do not share this object, but the
    // cases of a table within one test do.
    SmisAction action;
};

// ---------------------------------------------------------------------------

TEST_F(EternusCandidatesTest, ShippedSceneIsTheBuildersOutput) {
    const std::string built = scene::documentText();
    if (const char* out = std::getenv("OM_ETERNUS_SCENE_OUT")) {
        // The stream is a temporary that is closed at the end of this statement. If the variable
        // names the shipped file itself, the comparison below already reads the complete new text.
        std::ofstream(out) << built;
    }
    std::ifstream in(kSceneFile);
    std::stringstream shipped;
    // The comparison covers the entire text, so a change in formatting alone fails it. A missing
    // file leaves an empty string and fails as well.
    shipped << in.rdbuf();
    EXPECT_EQ(built, shipped.str()) << "regenerate with OM_ETERNUS_SCENE_OUT (see EternusScene.h)";
}

// The population under each copy type: the two sizes match; a kind that
// does not fit, an unclassified, "SP_", excluded (inside a longer word),
// related (either end), mapped, unnamed, other-size, wrapping-size and other
// array's volumes are in no list; lists keep the enumeration order. Only the
// volumes that pass kind, size and exclusion are checked for availability.
TEST_F(EternusCandidatesTest, ListsFollowTheCopyTypeOverTheWholePopulation) {
    const Strings unavailable = {"lsrc", "relt", "rels", "map1"};
    struct Case {
        const char* copyType;
        Lists expected;
        // This list is longer than the expected ones because the availability question comes
        // before the sorting into lists. Under copy type 6, odd1 and pool1 are asked about and are
        // free, yet they end up in no list.
        Strings checked;  // availability asked, in order
    } cases[] = {
        {"6",
         {{"sdv1"}, {"sdv2", "sdv3"}, {"std1"}, {"std2", "std3", "cfg1"}, {"tpv1"}, {"tpv2"}},
         {"sdv1", "sdv2", "sdv3", "std1", "std2", "std3", "tpv1", "tpv2", "cfg1", "odd1", "pool1", "relt", "rels",
          "map1"}},
        {"4",
         {{"sdv1"}, {"sdv2", "sdv3"}, {}, {}, {"tpv1"}, {"tpv2"}},
         {"sdv1", "sdv2", "sdv3", "tpv1", "tpv2", "pool1", "relt", "rels", "map1"}},
        {"8",
         {{"sdv1"}, {"sdv2", "sdv3"}, {}, {}, {"tpv1"}, {"tpv2"}},
         {"sdv1", "sdv2", "sdv3", "tpv1", "tpv2", "pool1", "relt", "rels", "map1"}},
        {"5",
         {{}, {}, {"std1"}, {"std2", "std3", "cfg1"}, {"tpv1"}, {"tpv2"}},
         {"std1", "std2", "std3", "tpv1", "tpv2", "cfg1", "rels", "map1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("copy type ") + c.copyType);
        OmCimConnection& conn = eternus();
        Lists got;
        bool flag = false;
        // The excluded UID is wrapped in extra characters, so ex1 disappears only if the search
        // looks for the UID inside the text rather than comparing whole entries. ASSERT stops the
        // test here because the checks below mean nothing after a failed search.
        ASSERT_EQ(0, lists(conn, {scene::kSystem, scene::uid("lsrc"), c.copyType, "X" + scene::uid("ex1") + "Y"}, got,
                           flag));
        EXPECT_EQ(c.expected, got);
        EXPECT_FALSE(flag);
        EXPECT_EQ(c.checked, referenceWalks());
        // For copy type 6, 14 volumes are checked and relt, rels and map1 are not available, which
        // leaves 11. The expected number of EnumerateInstances requests is then 2 + 14 + 11 = 27.
        // For copy type 5 it is 2 + 8 + 6 = 16.
        std::size_t available = 0;
        for (const std::string& id : c.checked)
            if (std::find(unavailable.begin(), unavailable.end(), id) == unavailable.end()) ++available;
        // The source by Name, the walk, then per checked volume its lookup
        // and per available one its path.
        EXPECT_EQ(2 + c.checked.size() + available, count("EnumerateInstances"));
        // A volume without a name costs an error line but not the search: the result is still 0
        // and the other volumes are listed.
        EXPECT_TRUE(hasLine(kListTag, kError,
                            " Can not get property [ElementName] of volume [" + scene::uid("noname") + "]"));
        EXPECT_TRUE(hasLine(kListTag, kNormal, "Source Volume Properties Name[lsrc] Purpose[+0x00] Size[1048576ll] "));
        // "wrap" is a standard volume: its size is read where standard volumes qualify.
        const bool standardQualifies = !c.expected.standard.empty();
        EXPECT_EQ(standardQualifies,
                  hasLine(kListTag, kError, " Size of volume [wrap] UID [" + scene::uid("wrap") + "] exceeds 64 bits"));
    }
}

TEST_F(EternusCandidatesTest, AConfiguredLabelChoosesTheLabelledVolumes) {
    set("ETERNUS_USE_VOLUME_LABEL", "CfgLabel_");
    OmCimConnection& conn = eternus();
    Lists got;
    bool flag = false;
    ASSERT_EQ(0, lists(conn, {scene::kSystem, pathOf("lsrc"), "5", ""}, got, flag));
    // With the configured label, cfg1 becomes the labelled volume and std1 and tpv1, labelled
    // under the default, move to the unlabelled lists. ex1 appears because this search excludes
    // nothing.
    const Lists expected{{}, {}, {"cfg1"}, {"std1", "std2", "std3", "ex1"}, {}, {"tpv1", "tpv2"}};
    EXPECT_EQ(expected, got);
    EXPECT_TRUE(hasLine(kListTag, kNormal, "Volume label [CfgLabel_] read from registry key ETERNUS_USE_VOLUME_LABEL"));
}

// Arguments and sources that end either search before any volume is listed:
// no list and no output touched, the caller's flag kept.
TEST_F(EternusCandidatesTest, BadArgumentsAndSourcesEndTheSearchesWithNothingTouched) {
    struct Case {
        const char* what;
        Strings args;
        // The two searches have separate columns because they differ in one case: a source without
        // Purpose gives 650015 from the candidate search but 1 from the paired one.
        int lists;   // getEligibleTargetLuns
        int paired;  // getEligibleTargetLunsMode2
        std::string listLine;  // error line start
        std::size_t enumerations;  // of the candidate search: the source by Name, no walk
    } cases[] = {
        {"empty vector", {}, 5, 5, "Invalid Parameters", 0},
        {"three entries", {scene::kSystem, scene::uid("lsrc"), "5"}, 5, 5, "Invalid Parameters", 0},
        {"unknown UID", {scene::kSystem, "NO-SUCH-UID", "5", ""}, 5, 5, " LUN UUID NO-SUCH-UID not found", 1},
        {"source without Purpose", {scene::kOtherSystem, scene::uid("o-np"), "5", ""}, 650015, 1,
         " Can not get property [Purpose] of source volume ", 1},
    };
    for (const Case& c : cases) {
        // Each case runs with both starting values, since a single one could not tell a flag that
        // was left alone from one that was set to that same value.
        for (bool preset : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (preset ? ", flag set" : ", flag clear"));
            OmCimConnection& conn = eternus();
            _EternusLun sentinel;
            // Each list starts with one marked entry. A search that clears the lists fails the
            // size check just as one that appends to them does.
            sentinel.sUID = "kept";
            Luns l[6];
            for (Luns& one : l) one.push_back(sentinel);
            bool flag = preset;
            // The table entry is const, so the action gets a copy. It is taken afresh before the
            // paired search so that both calls start from the same arguments.
            Strings args = c.args;
            EXPECT_EQ(c.lists, action.getEligibleTargetLuns(conn, args, l[0], l[1], l[2], l[3], l[4], l[5], flag));
            for (const Luns& one : l) {
                ASSERT_EQ(1u, one.size());
                EXPECT_EQ("kept", one[0].sUID);
            }
            EXPECT_EQ(preset, flag);
            EXPECT_TRUE(hasLineStarting(kListTag, kError, c.listLine));
            // This has to be read before the paired search runs, because that search's own
            // requests go into the same log.
            EXPECT_EQ(c.enumerations, count("EnumerateInstances"));

            std::string name = "keep", path = "keep";
            args = c.args;
            EXPECT_EQ(c.paired, action.getEligibleTargetLunsMode2(conn, args, name, path));
            EXPECT_EQ("keep", name);
            EXPECT_EQ("keep", path);
        }
    }
}

TEST_F(EternusCandidatesTest, OnlyAThinSourceSetsTheFlagAndNothingClearsIt) {
    struct Case {
        const char* source;
        bool preset;
        bool expected;
    } cases[] = {
        {"tpv1", false, true},   // "+0x06"
        {"std3", false, false},  // "+0x06" with "+0x00"
        {"lsrc", true, true},    // standard: the caller's value stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        OmCimConnection& conn = eternus();
        Lists got;
        bool flag = c.preset;
        EXPECT_EQ(0, lists(conn, {scene::kSystem, scene::uid(c.source), "6", ""}, got, flag));
        EXPECT_EQ(c.expected, flag);
    }
}

TEST_F(EternusCandidatesTest, AVolumeWithoutPurposeIsPassedOver) {
    // This object only serves to derive the device id. It is not added to scene::volumes(), so if
    // the search did list the volume, idOfUid() would return a question mark entry and the
    // comparison would fail.
    scene::Volume extra{"np-late", scene::kSystem, 0x0400, "np-late", nullptr, 512, 2048};
    // The instance has everything but Purpose. Its size is 512 * 2048 = 1048576 bytes, the same as
    // that of the source, so size cannot be the reason it is passed over.
    const nlohmann::json doc = {
        {"namespace", scene::kNamespace},
        {"instances",
         {{{"class", "FUJITSU_StorageVolume"},
           {"properties",
            {{"CreationClassName", "FUJITSU_StorageVolume"},
             {"DeviceID", scene::deviceId(extra)},
             {"SystemCreationClassName", "FUJITSU_StorageComputerSystem"},
             {"SystemName", scene::kSystem},
             {"Name", scene::uidOf(0x0400)},
             {"ElementName", "np-late"},
             {"BlockSize", 512},
             {"NumberOfBlocks", 2048}}}}}}};
    smissim::loadFixtureText(*provider, doc.dump(), "no-purpose");
    OmCimConnection& conn = eternus();
    Lists got;
    bool flag = false;
    EXPECT_EQ(0, lists(conn, {scene::kSystem, scene::uid("lsrc"), "6", ""}, got, flag));
    const Lists expected{{"sdv1"}, {"sdv2", "sdv3"}, {"std1"}, {"std2", "std3", "cfg1", "ex1"}, {"tpv1"}, {"tpv2"}};
    EXPECT_EQ(expected, got);
    EXPECT_TRUE(hasLine(kListTag, kError, " Can not get property [Purpose] of volume [" + scene::uidOf(0x0400) + "]"));
}

// A refused login answers queries with nothing: either search then fails
// (1), it never reports "no such source" (5) or "no free volume" (0).
TEST_F(EternusCandidatesTest, ARefusedLoginFailsTheSearches) {
    struct Case {
        const char* what;
        std::string source;
        // A source given by path is used for this case, one given by UID for the others, where the
        // lookup by Name is itself the request that is refused.
        bool onSecondRequest;  // the refusal comes after the source was read
        bool paired;
    } cases[] = {
        {"source by Name", scene::uid("lsrc"), false, false},
        {"enumeration", pathOf("lsrc"), true, false},
        {"paired search, source by Name", scene::uid("m1src"), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OmCimConnection& conn = eternus();
        bool armed = c.onSecondRequest;
        // The hook runs while the first request is being handled and puts the refusal in place for
        // the one after it. Clearing armed first keeps it to a single refusal. It captures a
        // variable of this loop pass by reference, so it has to be removed before the pass ends.
        provider->setBeforeOperation([&](smissim::Repository&, const CimXml::Request&) {
            if (armed) {
                armed = false;
                server->faults().unauthorized(1);
            }
        });
        if (!c.onSecondRequest) server->faults().unauthorized(1);
        Strings args{scene::kSystem, c.source, "6", ""};
        if (c.paired) {
            std::string name = "keep", path = "keep";
            EXPECT_EQ(1, action.getEligibleTargetLunsMode2(conn, args, name, path));
            EXPECT_EQ("keep", name);
            EXPECT_TRUE(hasLineStarting(kPairTag, kError, "The provider refused the login (HTTP 401)"));
        } else {
            Lists got;
            bool flag = false;
            EXPECT_EQ(1, lists(conn, args, got, flag));
            EXPECT_EQ(Lists{}, got);
            EXPECT_TRUE(hasLineStarting(kListTag, kError, "The provider refused the login (HTTP 401)"));
        }
        // The caller sees the refusal on its connection.
        EXPECT_TRUE(conn.GetErrorFlag());
        // The hook, the faults and the error flag are all put back. A flag left set could satisfy
        // the next case's check without a new refusal.
        provider->setBeforeOperation(nullptr);
        server->faults().clear();
        conn.SetErrorFlag(false);
    }
}

// ---------------------------------------------------------------------------

TEST_F(EternusCandidatesTest, TheVolumeLabelComesFromTheHostSettingTheDescriptorOrTheDefault) {
    // The cases fix the precedence: a host setting replaces the descriptor's label, and the
    // default applies only when the result is empty. An empty host setting therefore still
    // overrides AAA and leads to the default. Labels are cut to 10 characters, so ABCDEFGHIJKL
    // becomes ABCDEFGHIJ, while one of exactly 10 is kept without a trimming line.
    struct Case {
        const char* what;
        const char* descriptor;  // null: no descriptor attached
        const char* setting;     // null: absent
        const char* defaultLabel;
        std::string expected;
        bool trimmed;
    } cases[] = {
        {"host setting wins", "AAA", "BBB", "KvorbD_", "BBB", false},
        {"descriptor", "AAA", nullptr, "KvorbD_", "AAA", false},
        {"default", nullptr, nullptr, "KvorbR_", "KvorbR_", false},
        {"no default", "", nullptr, nullptr, "", false},
        {"empty host setting clears, default applies", "AAA", "", "KvorbD_", "KvorbD_", false},
        {"twelve characters", "ABCDEFGHIJKL", nullptr, nullptr, "ABCDEFGHIJ", true},
        {"exactly ten", nullptr, "ABCDEFGHIJ", nullptr, "ABCDEFGHIJ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this reset, the host setting of an earlier case would still win in the
        // descriptor and default cases.
        OMPlatformInfo::reset();
        if (c.setting != nullptr) set("ETERNUS_USE_VOLUME_LABEL", c.setting);
        // The descriptor is declared before the action that gets a pointer to it, so it is
        // destroyed after it. An empty descriptor string in the table means that one is attached
        // but carries no label.
        OMSO::HostSnapInfo info;
        if (c.descriptor != nullptr && *c.descriptor != '\0')
            info.setSnapConfigString("SMCONFIG_NAME_VOLUME_LABEL_PREFIX", c.descriptor);
        SmisAction a;
        if (c.descriptor != nullptr) a.SetSnapInfo(&info);
        // This loop does not go through eternus(), so the captured lines of the previous case are
        // dropped here.
        cap.clear();
        EXPECT_EQ(c.expected, a.ResolveEternusVolumeLabel("T", c.defaultLabel));
        // The lines go to the descriptor when one is attached, else to the host log.
        auto traced = [&](const std::string& start) {
            for (const auto& r : info.logLines())
                if (r.text.rfind("T: " + start, 0) == 0) return true;
            return hasLineStarting("T", kNormal, start);
        };
        EXPECT_EQ(c.trimmed, traced("Volume label size ["));
        if (c.trimmed) {
            EXPECT_TRUE(traced("Volume label size [12] exceeded the max limit size 10 chars, trimming the volume label"));
        }
        // The descriptor line is expected even where the host setting wins, so the label is read
        // from the descriptor and traced before it is replaced. An empty host setting is traced
        // too, as an empty pair of brackets.
        EXPECT_EQ(c.descriptor != nullptr && *c.descriptor != '\0',
                  traced(std::string("Array Config [SMCONFIG_NAME_VOLUME_LABEL_PREFIX:") +
                         (c.descriptor != nullptr ? c.descriptor : "") + "]"));
        EXPECT_EQ(c.setting != nullptr,
                  traced(std::string("Volume label [") + (c.setting != nullptr ? c.setting : "") +
                         "] read from registry key ETERNUS_USE_VOLUME_LABEL"));
    }
}

// ---------------------------------------------------------------------------

TEST_F(EternusCandidatesTest, AVolumeIsAvailableOnlyWithoutRelationAndView) {
    struct Case {
        const char* what;
        Strings args;
        bool failReferences;
        bool expected;
        // Only a relation or a view is explained at normal level. The other refusals must leave
        // that level empty, which is why an empty reason is checked as strictly as a text.
        std::string reason;  // normal-level line, "" none
    } cases[] = {
        {"free", {scene::kSystem, scene::uid("sdv1")}, false, true, ""},
        {"target of a relation", {scene::kSystem, scene::uid("relt")}, false, false,
         "Storage Volume [" + scene::uid("relt") + "] is a target of another copy operation "},
        {"source of a relation", {scene::kSystem, scene::uid("rels")}, false, false,
         "Storage Volume [" + scene::uid("rels") + "] is a target of another copy operation "},
        {"in a view", {scene::kSystem, scene::uid("map1")}, false, false,
         "Storage Volume [" + scene::uid("map1") + "] mapped to another host"},
        {"array not reported", {scene::kOrphanSystem, scene::uid("orph")}, false, false, ""},
        {"another array's volume", {scene::kSystem, scene::uid("o-std")}, false, false, ""},
        {"provider error", {scene::kSystem, scene::uid("sdv1")}, true, false, ""},
        {"one entry", {scene::kSystem}, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OmCimConnection& conn = eternus();
        // This case uses sdv1, which the first case shows to be free, so the false result comes
        // from the failed request alone.
        if (c.failReferences) smistest::failNext(*server, CIM_ERR_FAILED, "ReferenceNames");
        Strings args = c.args;
        EXPECT_EQ(c.expected, action.IsLunAvailable(conn, args));
        const Strings normal = lines(kAvailTag, kNormal);
        if (c.reason.empty()) {
            EXPECT_TRUE(normal.empty()) << normal.front();
        }
        else
            EXPECT_EQ(Strings{c.reason}, normal);
        if (c.failReferences) { EXPECT_TRUE(hasLineStarting(kAvailTag, kError, "../SMISSnapUtil/SmisImpl: ")); }
        if (c.args.size() < 2) { EXPECT_TRUE(hasLine(kAvailTag, kError, "Invalid Parameters")); }
    }
}

// A question about the views that failed (invalid class, not found) does
// not make a volume free.
TEST_F(EternusCandidatesTest, AFailedViewQuestionLeavesAVolumeUnavailable) {
    for (CIMStatusCode code : {CIM_ERR_INVALID_CLASS, CIM_ERR_NOT_FOUND}) {
        SCOPED_TRACE(code);
        OmCimConnection& conn = eternus();
        // The fault hits the question about views, not the one about relations. Once it is
        // cleared, the same volume must be available again, which shows that the failed answer was
        // the only obstacle.
        smistest::failNext(*server, code, "AssociatorNames", 1000);
        Strings args{scene::kSystem, scene::uid("sdv1")};
        EXPECT_FALSE(action.IsLunAvailable(conn, args));
        server->faults().clear();
        EXPECT_TRUE(action.IsLunAvailable(conn, args));
    }
}

// ---------------------------------------------------------------------------

TEST_F(EternusCandidatesTest, ThePairedSearchTakesTheFirstLabelledQualifyingTargetElseTheFirstUnlabelled) {
    struct Case {
        const char* what;
        const char* source;
        const char* copyType;
        // In this table 4 stands for the snapshot cases and 5 for the clone cases. The same source
        // can give different results: m3src has no usable target for 4 because m3x is broken and
        // m3y is a clone pair, while for 5 m3y is taken.
        std::string excluded;
        bool genericRelations;
        int result;
        const char* target;  // null: none
        Strings normal;      // normal-level lines that must be there
    } cases[] = {
        {"unlabelled then labelled", "m1src", "4", "", false, 0, "m1b", {}},
        {"labelled one excluded", "m1src", "4", "db:" + scene::uid("m1b") + ";", false, 0, "m1a", {}},
        {"unlabelled only", "m2src", "4", "", false, 0, "m2a", {}},
        {"snapshot: broken pair and clone pair skipped", "m3src", "4", "", false, 1, nullptr,
         {"Skipping Target [m3x] as pair sync state in SYNC_STATE_BROKEN ", "Skipping Target [m3y] not paired for SnapOPC",
          " No paired target device found for source dev [m3src]"}},
        {"clone: snapshot pair skipped, synchronized taken", "m3src", "5", "", false, 0, "m3y",
         {"Skipping Target [m3x] not paired for EC"}},
        {"clone: split pair skipped, copying taken", "m4src", "5", "", false, 0, "m4y",
         {"Skipping Target [m4x] as pair sync state not RESYNC_IN_PROGRESS or SYNCHRONIZED"}},
        {"snapshot: clone pairs only", "m4src", "4", "", false, 1, nullptr, {}},
        {"the source as its own target", "m5src", "4", "", false, 1, nullptr,
         {"Source Device [m5src] is target, possible reason(s) could be Remote Replication Target/Revert "
          "failure/cascading.. Skipping"}},
        {"generic relation names", "m2src", "4", "", true, 0, "m2a", {}},
        {"generic relation names, CIM_ twice", "m6src", "4", "", true, 0, "m6t", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The options are copied, changed in one field and set again in each pass, so a case with
        // generic names does not leak into one without them.
        smissim::ProviderOptions o = provider->options();
        o.fujitsuGenericRelations = c.genericRelations;
        provider->setOptions(o);
        OmCimConnection& conn = eternus();
        // The array name is left empty here. The source is found by its UID alone, and the checks
        // below expect the target's path to name the right array.
        Strings args{"", scene::uid(c.source), c.copyType, c.excluded};
        std::string name = "keep", path = "keep";
        EXPECT_EQ(c.result, action.getEligibleTargetLunsMode2(conn, args, name, path));
        for (const std::string& line : c.normal) EXPECT_TRUE(hasLine(kPairTag, kNormal, line)) << line;
        if (c.target == nullptr) {
            EXPECT_EQ("keep", name);
            EXPECT_EQ("keep", path);
            // The remaining checks need a target. Without one, the untouched name and path are the
            // whole result.
            continue;
        }
        EXPECT_EQ(scene::uid(c.target), name);
        EXPECT_EQ(scene::deviceId(c.target), keyOf(path, "DeviceID")) << path;
        EXPECT_EQ(scene::kSystem, keyOf(path, "SystemName")) << path;
        EXPECT_TRUE(hasLineStarting(kPairTag, kNormal, "Sync Path [")) << c.what;
        if (!c.excluded.empty()) {
            // The expected name is fixed to m1b, the only volume excluded in this table. A new
            // case that excludes something else needs its own text here.
            EXPECT_TRUE(hasLineStarting(kPairTag, kNormal, "Target name [KvorbR_m1b] path ["));
        }
        if (c.genericRelations) {
            // The rewriting is traced at error level although the search succeeds. At least one
            // such line must appear and must name the FUJITSU relation class. For m6t the CIM_
            // inside CIM_StorageVolume must still be there, so only the relation's name may be
            // replaced, not each occurrence of the prefix.
            bool rewritten = false;
            for (const std::string& l : lines(kPairTag, kError))
                if (l.rfind("Modified Sync path [", 0) == 0) {
                    rewritten = true;
                    EXPECT_NE(std::string::npos, l.find("FUJITSU_StorageSynchronized")) << l;
                    if (std::string(c.target) == "m6t") { EXPECT_NE(std::string::npos, l.find("CIM_StorageVolume")) << l; }
                }
            EXPECT_TRUE(rewritten);
        }
    }
}

TEST_F(EternusCandidatesTest, ThePairedSearchFailsWithoutRelationsOrOnAProviderError) {
    struct Case {
        const char* what;
        const char* source;
        bool failReferences;
        // Both cases return 1, so the start of the error line is what tells a source without
        // relations from a request that failed.
        std::string errorLine;
    } cases[] = {
        {"no relation", "std1", false, "No sync paths reported for source [KvorbD_std1]"},
        {"provider error", "m1src", true, "../SMISSnapUtil/SmisImpl: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OmCimConnection& conn = eternus();
        if (c.failReferences) smistest::failNext(*server, CIM_ERR_FAILED, "ReferenceNames");
        // The source is given as an object path here, unlike in the table above, so this form is
        // covered for the paired search too.
        Strings args{scene::kSystem, pathOf(c.source), "4", ""};
        std::string name = "keep", path = "keep";
        EXPECT_EQ(1, action.getEligibleTargetLunsMode2(conn, args, name, path));
        EXPECT_EQ("keep", name);
        EXPECT_EQ("keep", path);
        EXPECT_TRUE(hasLineStarting(kPairTag, kError, c.errorLine));
    }
}

}  // namespace

}  // namespace smis_eternus_candidates_test
