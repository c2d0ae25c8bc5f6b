// The ETERNUS target choice of SmisAction (PrepareCreateElementReplica with
// its device-group filter and list lines) against an in-process smis-sim on
// the shipped fixtures and the ETERNUS population (EternusScene.h): its
// target-choice family holds volumes of each kind in the pools RAID1, RAID0
// (empty), RAID2, TPP_Backup and TPP0, labelled and not, two sources
// (standard and thin) a host uses, and volumes of the shipped array that
// carry the Names of a source and a candidate. What was chosen, created and
// asked is read from the answer, the provider's request log, the provider's
// replica model and the trace lines.
#include "EternusScene.h"
#include "OmSmisConfig.h"
#include "ProviderTest.h"
#include "SmisAction.h"

#include <smissim/Fixtures.h>
#include <smissim/Provider.h>
#include <smissim/Replication.h>
#include <smissim/Repository.h>
#include <smissim/Server.h>

#include <host/HostLog.h>
#include <host/LuUtils.h>
#include <host/OMPlatformInfo.h>
#include <host/SnapInfo.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace eternus_target_test {

using namespace Pegasus;

namespace {

namespace scene = eternusscene;

const char kUser[] = "eternus-target-user";
const char kPassword[] = "Et3rnus-Tgt-Pw";
const char* const kSystem = scene::kSystem;
const char* const kNs = scene::kNamespace;
const char kCreate[] = "CreateOrModifyElementFromStoragePool";
const std::string kSceneFile = std::string(SMIS_FIXTURES_DIR) + "/eternus/40-candidates.json";

using Strings = std::vector<std::string>;
using nlohmann::json;

// The InstanceID of a pool of the scene.
std::string PoolId(const std::string& pool) {
    const std::string path = scene::poolPath(pool);
    const std::size_t open = path.find('"');
    return path.substr(open + 1, path.rfind('"') - open - 1);
}

std::string UidOf(const std::string& id) { return scene::uid(id); }

class EternusTargetTest : public smistest::ProviderTest {
protected:
    EternusTargetTest() : ProviderTest(kUser, kPassword) {}

    void SetUp() override {
        ProviderTest::SetUp();
        OMSO::HostSleep::setVirtual(true);
        OMSO::HostSleep::reset();
        smissim::loadFixtureFile(*provider, kSceneFile);
    }
    void TearDown() override {
        OMSO::HostSleep::clearOverride();
        ProviderTest::TearDown();
    }

    void set(const char* name, const std::string& value) {
        OMPlatformInfo::setValue(OmSmisConfig::HostmodSection(), name, value);
    }
    std::size_t count(const char* operation) const {
        const Strings ops = server->log().operations();
        return static_cast<std::size_t>(std::count(ops.begin(), ops.end(), std::string(operation)));
    }
    // Texts of the normal-level (level 0) and error-level lines of the tag.
    Strings lines(const char* tag) const {
        Strings out;
        for (const auto& r : cap.records())
            if (r.tag == tag) out.push_back(r.text);
        return out;
    }
    bool logged(const std::string& part) const { return cap.contains(part); }
    std::size_t Volumes() {
        return provider->withRepository([](smissim::Repository& repo) {
            return repo.instancesOf(CIMNamespaceName(kNs), CIMName("CIM_StorageVolume")).size();
        });
    }
    // Removes the volumes the choice created ("r1"), so that a case of a
    // table starts from the population.
    void DropNewVolumes() {
        provider->withRepository([](smissim::Repository& repo) {
            repo.removeInstancesIf(CIMNamespaceName(kNs), [](const CIMInstance& i) {
                const Uint32 at = i.findProperty(CIMName("ElementName"));
                return i.getClassName().getString() == "FUJITSU_StorageVolume" && at != PEG_NOT_FOUND &&
                       i.getProperty(at).getValue().toString() == "r1";
            });
        });
    }

    // The ElementName of the volume a path text names ("" when none).
    std::string NameAt(OmCimConnection& conn, std::string pathText) {
        SmisAction a;
        return a.GetCIMProp(conn, pathText, "ElementName");
    }
};

// ---------------------------------------------------------------------------
// The device-group filter and the list lines

CIMInstance Allocation(const std::string& antecedent, const std::string& dependent) {
    CIMInstance i(CIMName("FUJITSU_AllocatedFromStoragePool"));
    i.addProperty(CIMProperty(CIMName("Antecedent"), CIMValue(CIMObjectPath(String(antecedent)))));
    i.addProperty(CIMProperty(CIMName("Dependent"), CIMValue(CIMObjectPath(String(dependent)))));
    return i;
}

TEST_F(EternusTargetTest, FilterKeepsTheGroupsCandidatesByAllocationOrderWithRepeats) {
    OmCimConnection& conn = connect(kNs);
    const std::string group = std::string(kNs) + ":" + scene::poolPath("RAID1");
    const std::string other = std::string(kNs) + ":" + scene::poolPath("RAID2");
    const std::string vol1 = std::string(kNs) + ":FUJITSU_StorageVolume.DeviceID=\"V1\"";
    const std::string vol2 = std::string(kNs) + ":FUJITSU_StorageVolume.DeviceID=\"V2\"";
    // A holds volume 2, B volume 1 (its Antecedent holds the group's text
    // inside a longer path), C another pool's volume 1, D volume 1 again.
    Array<CIMInstance> allocations;
    allocations.append(Allocation(group, vol2));
    allocations.append(Allocation("//host/" + group, vol1));
    allocations.append(Allocation(other, vol1));
    allocations.append(Allocation(group, vol1));
    std::vector<_EternusLun> candidates(2);
    candidates[0].sObjectPath = vol1;
    candidates[0].sUID = "U1";
    candidates[1].sObjectPath = vol2;
    candidates[1].sUID = "U2";

    SmisAction a;
    Strings uids{"kept"};
    EXPECT_EQ(0, a.filterLunsByDG(conn, Strings{kSystem, group}, allocations, candidates, uids));
    EXPECT_EQ((Strings{"kept", "U2", "U1", "U1"}), uids);

    uids.clear();
    EXPECT_EQ(650009, a.filterLunsByDG(conn, Strings{kSystem}, allocations, candidates, uids));
    EXPECT_TRUE(uids.empty());
    EXPECT_EQ((Strings{"filterLunsByDG: Insufficient params specified", "    need: SystemName DiskGroupName"}),
              lines("SMIS::filterLunsByDG"));
    EXPECT_EQ(0u, server->log().entries().size()) << "the filter asks the provider nothing";
}

TEST_F(EternusTargetTest, ListLineIsOneLineOfDataOrNone) {
    SmisAction a;
    a.printListofLuns("T", Strings{});
    a.printListofLuns("T", std::vector<_EternusLun>{});
    EXPECT_TRUE(lines("SMIS::printListofLuns").empty());

    a.printListofLuns("T", Strings{"a%d", "b"});
    std::vector<_EternusLun> luns(2);
    luns[0].sObjectPath = "path-a";
    luns[0].sUID = "x%s";
    luns[1].sUID = "y";
    a.printListofLuns("100% U", luns);
    EXPECT_EQ((Strings{"T (a%d, b, )", "100% U (x%s, y, )"}), lines("SMIS::printListofLuns"));
}

// ---------------------------------------------------------------------------
// The choice

// What one choice answered: false, or the seven entries.
struct Answer {
    bool ok = false;
    Strings out;
};

class EternusChoiceTest : public EternusTargetTest {
protected:
    Answer Prepare(OmCimConnection& conn, const Strings& args, OMSO::SnapInfo* descriptor = nullptr) {
        SmisAction a;
        a.SetSnapInfo(descriptor);
        Answer answer;
        answer.out = {"kept"};
        answer.ok = a.PrepareCreateElementReplica(conn, args, answer.out);
        if (!answer.ok) {
            EXPECT_EQ(Strings{"kept"}, answer.out) << "a failure appends nothing";
        } else {
            EXPECT_EQ(8u, answer.out.size());
            answer.out.erase(answer.out.begin());
        }
        return answer;
    }
    // [system, "r1", copy type, source UID, group, exclusion, forced].
    static Strings Args(const char* copyType, const char* source, const char* group = nullptr,
                        const Strings& excluded = {}, const char* forced = nullptr) {
        Strings args{kSystem, "r1", copyType, UidOf(source)};
        if (group != nullptr || !excluded.empty() || forced != nullptr) args.push_back(group ? group : "");
        if (!excluded.empty() || forced != nullptr) {
            std::string text;
            for (const std::string& e : excluded) text += UidOf(e) + ";";
            args.push_back(text);
        }
        if (forced != nullptr) args.push_back(forced);
        return args;
    }
};

TEST_F(EternusChoiceTest, ArgumentsSourceAndValidation) {
    OmCimConnection& conn = connect(kNs);
    // Four entries pass (no group, nothing excluded, not forced): a clone
    // of the standard source without selection gets a new volume.
    Answer four = Prepare(conn, Args("5", "src_std"));
    ASSERT_TRUE(four.ok) << cap.dump();
    EXPECT_TRUE(logged("Supplied source volume is not a object path, assuming UUID(Name)"));
    EXPECT_NE(std::string::npos, four.out[0].find("FUJITSU_ReplicationService")) << four.out[0];
    EXPECT_EQ("r1", four.out[1]);
    EXPECT_EQ("5", four.out[2]);
    EXPECT_EQ("src_std", NameAt(conn, four.out[3]));
    EXPECT_EQ("3", four.out[6]);

    Answer three = Prepare(conn, Strings{kSystem, "r1", "5"});
    EXPECT_FALSE(three.ok);

    cap.clear();
    server->log().clear();
    Answer unknown = Prepare(conn, Strings{kSystem, "r1", "5", "600000E00D2A0000FFFFFFFFFFFFFFFF"});
    EXPECT_FALSE(unknown.ok);
    EXPECT_TRUE(logged(" LUN UUID 600000E00D2A0000FFFFFFFFFFFFFFFF not found")) << cap.dump();
    EXPECT_EQ(0u, count(kCreate));

    // Of the two arrays an empty system name names neither: nothing is made.
    const std::size_t before = Volumes();
    EXPECT_FALSE(Prepare(conn, Strings{"", "r1", "5", UidOf("src_std")}).ok) << cap.dump();
    EXPECT_EQ(before, Volumes());
    EXPECT_EQ(Strings{}, methods());
}

// One table over label mode, volume selection, TPV for snapshots, copy
// type, source kind, device group, forced and the excluded volumes.
TEST_F(EternusChoiceTest, ChoosesByModeCopyTypeGroupAndSource) {
    struct Case {
        const char* what;
        const char* label;  // "Hostmod" ETERNUS_USE_VOLUME_LABEL, null: absent
        bool selection;     // ETERNUS_ENABLE_VOLUME_SELECTION 1
        int tpvForSnap;     // descriptor SMCONFIG_NAME_USE_TPV_FOR_SNAP (0: no descriptor)
        const char* copyType;
        const char* source;
        const char* group;
        const char* forced;
        Strings excluded;
        const char* target;  // ElementName chosen; "" fails; "+POOL" a new volume in POOL
        const char* line = nullptr;  // a line the choice writes
    };
    const std::vector<Case> cases = {
        // label mode: labelled volumes only, never a new one
        {"label, snapshot: the labelled SDV", "Lbl_", false, 0, "4", "src_std", nullptr, nullptr, {}, "Lbl_sdv"},
        {"label, vendor copy as a snapshot", "Lbl_", false, 0, "8", "src_std", nullptr, nullptr, {}, "Lbl_sdv"},
        {"label, snapshot on TPV: the labelled TPV", "Lbl_", false, 1, "4", "src_std", nullptr, nullptr, {}, "Lbl_tpv"},
        {"label, snapshot on TPV without one: no SDV instead", "Lbl_", false, 1, "4", "src_std", nullptr, nullptr,
         {"Lbl_tpv"}, "", " Could not find a suitable target with label [Lbl_] for source volume ["},
        {"label, clone of a thin source: the labelled TPV", "Lbl_", false, 0, "5", "src_tpv", nullptr, nullptr, {},
         "Lbl_tpv"},
        {"label, clone of a thin source without one: the labelled standard", "Lbl_", false, 0, "5", "src_tpv",
         nullptr, nullptr, {"Lbl_tpv"}, "Lbl_std"},
        {"label, clone of a standard source: the labelled standard", "Lbl_", false, 0, "5", "src_std", nullptr,
         nullptr, {}, "Lbl_std"},
        {"label, clone without labelled volumes: fails", "Lbl_", false, 0, "5", "src_std", nullptr, nullptr,
         {"Lbl_std", "Lbl_tpv"}, "", " Could not find a suitable CLONE target having label [Lbl_] for source volume ["},
        {"label mode passes over group and selection", "Lbl_", true, 0, "5", "src_std", "RAID0", "1", {}, "Lbl_std"},
        // neither label nor selection
        {"clone: a new volume in the group", nullptr, false, 0, "5", "src_std", "RAID1", nullptr, {}, "+RAID1",
         "Going to create new target volume for SrcVol ["},
        {"clone without group: a new volume in the source's pool", nullptr, false, 0, "5", "src_tpv", nullptr,
         nullptr, {}, "+TPP0"},
        // the group is the array's own pool: RAID1 and TPP0 are also the shipped array's names
        {"clone: a new volume in the array's own TPP group", nullptr, false, 0, "5", "src_std", "TPP0", nullptr, {},
         "+TPP0"},
        {"snapshot: fails", nullptr, false, 0, "4", "src_std", nullptr, nullptr, {}, "",
         " Failed to find target SDV for Source Volume ["},
        // selection, snapshots: SDVs, labelled first, a group's first
        {"forced TPP group is ignored for snapshots", nullptr, true, 0, "4", "src_std", "TPP_Backup", "1", {},
         "KvorbD_sdv", "Device Group [TPP_Backup] is a TPP, it will be ignored as it is Snap operation"},
        {"TPP group is ignored for snapshots", nullptr, true, 0, "4", "src_tpv", "TPP_Backup", nullptr, {},
         "KvorbD_sdv"},
        {"forced pool without SDV: fails", nullptr, true, 0, "4", "src_std", "RAID0", "1", {}, "",
         "Device Group [RAID0] does not have any suitable SDV target for source volume ["},
        {"pool without SDV: the array's, labelled first", nullptr, true, 0, "4", "src_std", "RAID0", nullptr, {},
         "KvorbD_sdv"},
        {"no group: the array's labelled SDV", nullptr, true, 0, "4", "src_std", nullptr, nullptr, {}, "KvorbD_sdv",
         " Selected target Lun : Friendly Name [KvorbD_sdv] UID ["},
        {"unknown group: the array's", nullptr, true, 0, "8", "src_std", "NoSuchPool", nullptr, {}, "KvorbD_sdv",
         "Either DG is not specified or not forced, will select any eligible target available on the array"},
        {"the group's SDV before the array's first", nullptr, true, 0, "4", "src_std", "RAID1", nullptr,
         {"KvorbD_sdv"}, "sdv_u"},
        {"no SDV anywhere: fails", nullptr, true, 0, "4", "src_std", nullptr, nullptr,
         {"KvorbD_sdv", "sdv_u", "sdv_r2", "Lbl_sdv"}, ""},
        // selection, clones
        {"forced pool without standard volumes: a new volume there", nullptr, true, 0, "5", "src_std", "RAID0", "1",
         {}, "+RAID0"},
        {"empty group, standard source: unlabelled standard before labelled TPV", nullptr, true, 0, "5", "src_std",
         "RAID0", nullptr, {"KvorbD_std"}, "std_u"},
        {"thin source, forced pool: its unlabelled standard, no TPV", nullptr, true, 0, "5", "src_tpv", "RAID1", "1",
         {"KvorbD_std"}, "std_u"},
        {"thin source, forced pool with nothing eligible: a new volume there", nullptr, true, 0, "5", "src_tpv",
         "RAID0", "1", {}, "+RAID0"},
        {"thin source, no group: the labelled TPV", nullptr, true, 0, "5", "src_tpv", nullptr, nullptr, {},
         "KvorbD_tpv"},
        {"standard source, no group: the labelled standard", nullptr, true, 0, "5", "src_std", nullptr, nullptr, {},
         "KvorbD_std"},
        {"standard source, TPP group: the group's TPV", nullptr, true, 0, "5", "src_std", "TPP_Backup", nullptr, {},
         "KvorbD_tpv"},
        {"thin source, forced TPP group: its unlabelled TPV", nullptr, true, 0, "5", "src_tpv", "TPP_Backup", "1",
         {"KvorbD_tpv"}, "tpv_u"},
        {"pool group: its standard before the array's labelled", nullptr, true, 0, "5", "src_std", "RAID2", nullptr,
         {}, "std_r2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DropNewVolumes();
        OMPlatformInfo::reset();
        if (c.label != nullptr) set("ETERNUS_USE_VOLUME_LABEL", c.label);
        if (c.selection) set("ETERNUS_ENABLE_VOLUME_SELECTION", "1");
        OMSO::HostSnapInfo descriptor;
        descriptor.setSnapConfigInt("SMCONFIG_NAME_USE_TPV_FOR_SNAP", c.tpvForSnap);
        OmCimConnection& conn = connect(kNs);
        const Answer answer =
            Prepare(conn, Args(c.copyType, c.source, c.group, c.excluded, c.forced), c.tpvForSnap ? &descriptor : nullptr);
        const std::string target = c.target;
        const std::size_t created = count(kCreate);
        if (c.line != nullptr) {
            bool seen = logged(c.line);
            for (const auto& r : descriptor.logLines()) seen = seen || r.text.find(c.line) != std::string::npos;
            EXPECT_TRUE(seen) << c.line << "\n" << cap.dump();
        }
        if (target.empty()) {
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(0u, created);
            continue;
        }
        ASSERT_TRUE(answer.ok) << cap.dump();
        EXPECT_NE(std::string::npos, answer.out[0].find("FUJITSU_ReplicationService")) << answer.out[0];
        EXPECT_EQ("r1", answer.out[1]);
        EXPECT_EQ(c.copyType, answer.out[2]);
        EXPECT_EQ(c.source, NameAt(conn, answer.out[3]));
        if (target[0] == '+') {
            ASSERT_EQ(1u, created);
            EXPECT_EQ("3", answer.out[6]);
            EXPECT_EQ("r1", NameAt(conn, answer.out[5]));
            const auto made = calls();
            std::size_t pools = 0;
            for (const auto& p : made[0].params) {
                if (p.name != "InPool") continue;
                ++pools;
                EXPECT_NE(std::string::npos, p.value.find(PoolId(target.substr(1)))) << p.value;
            }
            EXPECT_EQ(1u, pools);
        } else {
            EXPECT_EQ(0u, created);
            EXPECT_EQ("0", answer.out[6]);
            EXPECT_EQ(target, NameAt(conn, answer.out[5]));
            EXPECT_EQ(UidOf(target), answer.out[4]);
            EXPECT_NE(std::string::npos, answer.out[5].find(kSystem)) << answer.out[5];
        }
    }
}

// The copy type is read once, by one reader: a value outside 0-65535 is an
// invalid parameter of the choice and of both searches (never 65541 read
// as 5 by one and as "any" by another), and nothing is asked.
TEST_F(EternusChoiceTest, ACopyTypeOutsideItsRangeIsRefused) {
    set("ETERNUS_ENABLE_VOLUME_SELECTION", "1");
    OmCimConnection& conn = connect(kNs);
    for (const char* copyType : {"65541", "-1", "4294967301"}) {
        SCOPED_TRACE(copyType);
        server->log().clear();
        EXPECT_FALSE(Prepare(conn, Args(copyType, "src_std")).ok);
        SmisAction a;
        Strings args{kSystem, UidOf("src_std"), copyType, ""};
        std::vector<_EternusLun> sdvL, sdv, stdL, standard, tpvL, tpv;
        bool sourceTpv = false;
        EXPECT_EQ(5, a.getEligibleTargetLuns(conn, args, sdvL, sdv, stdL, standard, tpvL, tpv, sourceTpv));
        std::string name, path;
        EXPECT_EQ(5, a.getEligibleTargetLunsMode2(conn, args, name, path));
        EXPECT_EQ(0u, server->log().entries().size());
    }
}

// With volume selection a lone free standard volume ("big", allocated from
// RAID1 here) is never the clone target of itself: a new volume is made.
TEST_F(EternusChoiceTest, TheSourceIsNeverItsOwnTarget) {
    smissim::loadFixtureText(*provider,
                             json{{"namespace", kNs},
                                  {"instances",
                                   {{{"class", "FUJITSU_AllocatedFromStoragePool"},
                                     {"properties",
                                      {{"Antecedent", {{"path", scene::poolPath("RAID1")}}},
                                       {"Dependent", {{"ref", "cand-big"}}}}}}}}}
                                 .dump(),
                             "test");
    set("ETERNUS_ENABLE_VOLUME_SELECTION", "1");
    OmCimConnection& conn = connect(kNs);
    const Answer answer = Prepare(conn, Args("5", "big"));
    ASSERT_TRUE(answer.ok) << cap.dump();
    EXPECT_EQ("3", answer.out[6]);
    EXPECT_NE(UidOf("big"), answer.out[4]);
    EXPECT_EQ("r1", NameAt(conn, answer.out[5]));
    EXPECT_EQ(1u, count(kCreate));
}

// Label mode on the shipped array, whose shipped volumes vol0010 and
// vol0021 have no Purpose: they are passed over, the free labelled standard
// volume is the clone target and no volume is made.
TEST_F(EternusChoiceTest, LabelModePassesOverVolumesWithoutPurpose) {
    set("ETERNUS_USE_VOLUME_LABEL", "KvorbD_");
    OmCimConnection& conn = connect(kNs);
    const Answer answer = Prepare(conn, Strings{scene::kOtherSystem, "r1", "5", UidOf("o-twin")});
    ASSERT_TRUE(answer.ok) << cap.dump();
    EXPECT_EQ("0", answer.out[6]);
    EXPECT_EQ("KvorbD_o1", NameAt(conn, answer.out[5]));
    EXPECT_EQ(0u, count(kCreate));
    EXPECT_TRUE(logged(" Can not get property [Purpose] of volume [600000E00D2A0000002A123400100000]")) << cap.dump();
}

// The host setting wins over the descriptor's label; the descriptor's alone
// is used.
TEST_F(EternusChoiceTest, LabelFromTheHostSettingOverTheDescriptor) {
    OMSO::HostSnapInfo descriptor;
    descriptor.setSnapConfigString("SMCONFIG_NAME_VOLUME_LABEL_PREFIX", "AAA");
    set("ETERNUS_USE_VOLUME_LABEL", "BBB");
    OmCimConnection& conn = connect(kNs);
    EXPECT_FALSE(Prepare(conn, Args("4", "src_std"), &descriptor).ok);
    bool seen = false;
    for (const auto& r : descriptor.logLines())
        seen = seen || r.text.find(" Could not find a suitable target with label [BBB] for source volume [") !=
                           std::string::npos;
    EXPECT_TRUE(seen);
    EXPECT_EQ(0u, count(kCreate));

    OMPlatformInfo::reset();
    descriptor.setSnapConfigString("SMCONFIG_NAME_VOLUME_LABEL_PREFIX", "Lbl_");
    const Answer answer = Prepare(conn, Args("4", "src_std"), &descriptor);
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ("Lbl_sdv", NameAt(conn, answer.out[5]));
}

// The answer feeds CreateElementReplica (positions 0 to 3, the target path,
// the system): the chosen volume becomes the replica with the source's
// content. Then the pair is the target of the next choice of that copy
// type, without a candidate search; copy type 8 never asks for a pair.
TEST_F(EternusChoiceTest, ChainsIntoTheReplicaAndThenFindsThePair) {
    set("ETERNUS_ENABLE_VOLUME_SELECTION", "1");
    OmCimConnection& conn = connect(kNs);
    SmisAction a;
    std::string sourcePath;
    struct Case {
        const char* copyType;
        const char* chosen;
    };
    for (const Case& c : {Case{"5", "KvorbD_std"}, Case{"4", "KvorbD_sdv"}}) {
        SCOPED_TRACE(c.copyType);
        const Answer answer = Prepare(conn, Args(c.copyType, "src_std"));
        ASSERT_TRUE(answer.ok) << cap.dump();
        ASSERT_EQ(c.chosen, NameAt(conn, answer.out[5]));
        sourcePath = answer.out[3];
        provider->withRepository([&](smissim::Repository& repo) {
            provider->replication().write(repo, CIMNamespaceName(kNs), "src_std", "source-data");
        });
        Strings replica{answer.out[0], answer.out[1], answer.out[2], answer.out[3], answer.out[5], kSystem};
        std::string made;
        ASSERT_EQ(0, a.CreateElementReplica(conn, replica, made)) << cap.dump();
        const json shown = provider->withRepository(
            [&](smissim::Repository& repo) { return provider->replication().show(repo, CIMNamespaceName(kNs)); });
        const std::string text = smissim::ReplicationModel::showText(shown);
        CIMObjectPath sourceAt{String(answer.out[3])}, targetAt{String(answer.out[5])};
        const std::string relation = "relation " + a.GetPropByObjPath(sourceAt, "DeviceID") + " -> " +
                                     a.GetPropByObjPath(targetAt, "DeviceID") + " class=FUJITSU_StorageSynchronized";
        EXPECT_NE(std::string::npos, text.find(relation)) << text;
        // The second array's volume of a candidate's Name keeps its content.
        const std::string namesake = scene::deviceId("o-tstd");
        EXPECT_NE(std::string::npos, text.find(namesake + " name=" + UidOf("std_u") + " pool=RAID1 content=" +
                                               namesake + "@0"))
            << text;
        const std::string content = provider->withRepository([&](smissim::Repository& repo) {
            return provider->replication().content(repo, CIMNamespaceName(kNs), CIMObjectPath(String(answer.out[5])));
        });
        EXPECT_EQ("source-data", content);
    }

    // The pairs: each copy type finds its own, with positions 4 and 5 from
    // the paired search and no candidate walk.
    for (const Case& c : {Case{"5", "KvorbD_std"}, Case{"4", "KvorbD_sdv"}}) {
        SCOPED_TRACE(c.copyType);
        cap.clear();
        const Answer answer = Prepare(conn, Args(c.copyType, "src_std"));
        ASSERT_TRUE(answer.ok) << cap.dump();
        EXPECT_EQ("4", answer.out[6]);
        EXPECT_EQ(UidOf(c.chosen), answer.out[4]);
        EXPECT_EQ(c.chosen, NameAt(conn, answer.out[5]));
        EXPECT_EQ(sourcePath, answer.out[3]);
        EXPECT_TRUE(lines("SMIS::getEligibleTargetLuns").empty()) << cap.dump();
        EXPECT_FALSE(logged("Going to find target Lun for Source Volume"));
    }

    // Copy type 8: no paired search, although pairs exist; the candidates
    // are the free SDVs (the paired one is taken).
    cap.clear();
    const Answer vendor = Prepare(conn, Args("8", "src_std"));
    ASSERT_TRUE(vendor.ok) << cap.dump();
    EXPECT_EQ("0", vendor.out[6]);
    EXPECT_EQ("sdv_r2", NameAt(conn, vendor.out[5]));
    EXPECT_FALSE(logged("Going to find paired target Lun"));
    EXPECT_TRUE(lines("SMIS::getEligibleLunsMode2").empty());
}

// With the fault-retry setting a clone without target first reads the
// storage configuration service (no throw-away volume), then creates one.
TEST_F(EternusChoiceTest, FaultRetryReadsTheServiceInsteadOfCreatingAThrowAwayVolume) {
    set("OM_PEGASUS_FAULT_RETRY", "1");
    OmCimConnection& conn = connect(kNs);
    const std::size_t before = Volumes();
    const Answer answer = Prepare(conn, Args("5", "src_std", "RAID1"));
    ASSERT_TRUE(answer.ok) << cap.dump();
    EXPECT_EQ("3", answer.out[6]);
    EXPECT_TRUE(logged("Pegasus retry in faulty environment"));
    ASSERT_EQ(Strings{kCreate}, methods());
    const auto creations = calls();
    for (const auto& p : creations[0].params)
        if (p.name == "ElementName") {
            EXPECT_EQ("r1", p.value);
        }
    // The read of the service comes between the planning and the creation.
    const auto entries = server->log().entries();
    std::size_t read = entries.size(), create = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].operation == "GetInstance" &&
            entries[i].object.find("FUJITSU_StorageConfigurationService") != std::string::npos)
            read = i;
        if (entries[i].operation == kCreate) create = i;
    }
    EXPECT_LT(read, create);
    EXPECT_EQ(before + 1, Volumes());
}

// A provider error inside the choice (here the candidate search's read of
// the source) ends it: false, nothing appended, nothing created.
TEST_F(EternusChoiceTest, AProviderErrorEndsTheChoiceWithNothingAppended) {
    set("ETERNUS_ENABLE_VOLUME_SELECTION", "1");
    OmCimConnection& conn = connect(kNs);
    // The first read is the source's ElementName (a swallowing lookup), the
    // second the candidate search's.
    smistest::failNext(*server, CIM_ERR_FAILED, "GetInstance", 2);
    EXPECT_FALSE(Prepare(conn, Args("8", "src_std")).ok);
    EXPECT_TRUE(cap.contains("SMIS::PrepareCreateElementReplica", ": Caught CIMException: ")) << cap.dump();
    EXPECT_EQ(0u, count(kCreate));
}

}  // namespace

}  // namespace eternus_target_test
