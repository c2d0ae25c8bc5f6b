// The synchronization-aspect commands of SmisAction
// (CreateSynchronizationAspect, CreateListSynchronizationAspect) and the
// convention all four map-driven commands share, against an in-process
// smis-sim on the shipped fixtures: the parameters the provider saw, the
// aspects it holds, the job watches on the virtual sleep.
#include "PitImagesHarness.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace sync_pit_images_test {

using namespace Pegasus;
using smistest::ArgMap;
using smistest::kAspectEmc;
using smistest::kAspectEmcNs;
using smistest::kAspectEmcVol;
using smistest::kAspectLsi;
using smistest::kAspectLsiCopy;
using smistest::kAspectLsiData1;
using smistest::kAspectLsiNs;

namespace {

class SyncAspectsTest : public smistest::AspectsTest {
protected:
    SyncAspectsTest() : AspectsTest("aspect-user", "Asp3ct-Pw-1") {}

    int create(OmCimConnection& c, ArgMap args, Array<CIMParamValue>* out = nullptr) {
        return run(c, &SmisAction::CreateSynchronizationAspect, std::move(args), out);
    }
    int createList(OmCimConnection& c, ArgMap args) {
        return run(c, &SmisAction::CreateListSynchronizationAspect, std::move(args));
    }
};

// Too few entries (whatever the keys) or no system and no service path:
// refused with the command's line before any request.
TEST_F(SyncAspectsTest, RefusesTooFewEntriesOrNoSystemBeforeAnyRequest) {
    struct Case {
        smistest::MapCommand command;
        ArgMap args;
        int result;
        const char* line;
    } cases[] = {
        {&SmisAction::CreateSynchronizationAspect, {}, 650009, "CreateSynchronizationAspect: Validation Failed: Insufficient Parameters"},
        {&SmisAction::CreateSynchronizationAspect, {{"SystemName", kAspectLsi}, {"SyncType", "7"}}, 650009, "Insufficient Parameters"},
        {&SmisAction::CreateSynchronizationAspect, {{"Name", "a"}, {"SyncType", "7"}, {"SourceElement", kAspectLsiData1}}, 650009, "no SystemName"},
        {&SmisAction::CreateSynchronizationAspect, {{"SystemName", ""}, {"Name", "a"}, {"SyncType", "7"}}, 650009, "no SystemName"},
        {&SmisAction::CreateListSynchronizationAspect, {{"SystemName", kAspectLsi}, {"SyncType", "7"}}, 650009, "CreateListSynchronizationAspect: Validation Failed: Insufficient Parameters"},
        {&SmisAction::CreateListSynchronizationAspect, {{"ServicePath", "null"}, {"Names", "a"}, {"SyncType", "7"}}, 650009, "no SystemName and no ServicePath"},
        {&SmisAction::ModifySettingDefineState, {{"SystemName", kAspectLsi}, {"Operation", "4"}, {"targetSyncData", "a"}}, 5, "Validation Failed: Invalid Parameters"},
        {&SmisAction::ModifySettingDefineState, {{"Operation", "4"}, {"sourceElement", "data1"}, {"targetSyncData", "a"}, {"targetElement", ""}}, 5, "no SystemName"},
        {&SmisAction::ModifyListSettingsDefineState, {{"SystemName", kAspectLsi}, {"Operation", "4"}}, 5, "Validation Failed: Invalid Parameters"},
        {&SmisAction::ModifyListSettingsDefineState, {{"SystemName", ""}, {"Operation", "4"}, {"targetSyncData", "a"}}, 5, "no SystemName and no ServicePath"},
    };
    OmCimConnection& c = use(kAspectLsiNs);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        clear();
        EXPECT_EQ(k.result, run(c, k.command, k.args));
        EXPECT_TRUE(server->log().entries().empty());
        EXPECT_TRUE(cap.contains(k.line));
    }
}

// Fixture-only EMC: the aspect of a volume named by its Name, its job
// watched; the provider holds the aspect with one association to its source.
TEST_F(SyncAspectsTest, MakesAnEmcVolumeAspectAndWatchesItsJob) {
    OmCimConnection& c = use(kAspectEmcNs);
    jobPolls(2);
    Array<CIMParamValue> out;
    EXPECT_EQ(0, create(c, {{"SystemName", kAspectEmc}, {"Name", "e1"}, {"SyncType", "7"}, {"SourceElement", kAspectEmcVol}}, &out));
    const auto r = call("CreateSynchronizationAspect");
    EXPECT_EQ((std::vector<std::string>{"Name", "SyncType", "Mode", "SourceElement", "SourceGroup", "Consistency"}), names(r));
    EXPECT_EQ("string=e1", shown(r, "Name"));
    EXPECT_EQ("uint16=7", shown(r, "SyncType"));
    EXPECT_EQ("uint16=null", shown(r, "Mode"));
    EXPECT_NE(std::string::npos, shown(r, "SourceElement").find("DeviceID=\"0001A\"")) << shown(r, "SourceElement");
    EXPECT_EQ("reference=null", shown(r, "SourceGroup"));
    EXPECT_EQ("uint16=null", shown(r, "Consistency"));
    EXPECT_EQ((std::vector<unsigned int>{1000}), sleeps());
    const auto a = aspect(kAspectEmcNs, "e1");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ("Symm_PiT", (*a)["class"]);
    EXPECT_EQ("0001A", (*a)["source"]);
    EXPECT_EQ(1u, settingsStates(kAspectEmcNs, "e1"));
    // The output list is the caller's: the job and the association.
    bool job = false, state = false;
    for (const CIMParamValue& p : out) {
        job = job || p.getParameterName() == "Job";
        state = state || p.getParameterName() == "SettingsState";
    }
    EXPECT_TRUE(job && state);
}

// An EMC job that does not complete gives its state after 10 polls 1 s
// apart (a running job is no success); another provider's job is not
// watched and is no success either.
TEST_F(SyncAspectsTest, AJobThatDoesNotCompleteIsNoSuccess) {
    struct Case {
        const char* ending;
        int result;
        std::size_t sleeps;
    } cases[] = {{"never", 650013, 10}, {"killed", 9, 0}, {"terminated", 8, 0}, {"done", 0, 0}};
    OmCimConnection& emc = use(kAspectEmcNs);
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ending);
        clear();
        script({{"method", "CreateSynchronizationAspect"}, {"handler", true}, {"job", {{"ending", k.ending}}}});
        EXPECT_EQ(k.result, create(emc, {{"SystemName", kAspectEmc}, {"Name", "j" + std::to_string(n++)},
                                         {"SyncType", "7"}, {"SourceElement", kAspectEmcVol}}));
        EXPECT_EQ(std::vector<unsigned int>(k.sleeps, 1000u), sleeps());
    }
    // The aspects of the jobs that ended badly are gone again.
    EXPECT_FALSE(aspect(kAspectEmcNs, "j1").has_value());
    EXPECT_TRUE(aspect(kAspectEmcNs, "j3").has_value());

    OmCimConnection& lsi = use(kAspectLsiNs);
    jobPolls(2);
    Array<CIMParamValue> out;
    EXPECT_EQ(4096, create(lsi, {{"SystemName", kAspectLsi}, {"Name", "l1"}, {"SyncType", "7"}, {"SourceElement", kAspectLsiData1}}, &out));
    bool job = false;
    for (const CIMParamValue& p : out) job = job || p.getParameterName() == "Job";
    EXPECT_TRUE(job);
    EXPECT_EQ(0u, requestsOf("GetInstance"));
    EXPECT_TRUE(sleeps().empty());
}

// The forms: element, group (by name, or only "consistency"), and the
// parameters that depend on keys being present or given.
TEST_F(SyncAspectsTest, SendsTheFormTheKeysChoose) {
    struct Case {
        const char* what;
        ArgMap extra;
        // parameter -> shown(); "ref:TEXT" a non-null reference whose path text holds TEXT ("ref:" an empty path)
        std::map<std::string, std::string> sent;
    } cases[] = {
        {"consistency alone: the group form with an empty group", {{"consistency", "1"}},
         {{"SourceElement", "reference=null"}, {"SourceGroup", "ref:"}, {"Consistency", "uint16=1"}}},
        {"group and volume: the group form", {{"SourceElement", kAspectLsiData1}, {"SourceGroup", "rg1"}},
         {{"SourceElement", "reference=null"}, {"SourceGroup", "ref:LSISSI_ReplicationGroup"}, {"Consistency", "uint16=null"}}},
        {"a service access point of any value: one null", {{"SourceElement", kAspectLsiData1}, {"ServiceAccessPoint", "null"}},
         {{"ServiceAccessPoint", "reference=null"}, {"SourceGroup", "reference=null"}}},
        {"no service access point: none", {{"SourceElement", kAspectLsiData1}}, {{"ServiceAccessPoint", "-"}}},
        {"neither volume nor group: none of the three", {{"mode", "2"}},
         {{"SourceElement", "-"}, {"SourceGroup", "-"}, {"Consistency", "-"}, {"Mode", "uint16=2"}}},
        {"SyncType null is 0", {{"SourceElement", kAspectLsiData1}, {"SyncType", "null"}}, {{"SyncType", "uint16=0"}}},
        {"setting data never sent", {{"SourceElement", kAspectLsiData1}, {"replicationSettingData", "x"}},
         {{"replicationSettingData", "-"}, {"ReplicationSettingData", "-"}}},
    };
    OmCimConnection& c = use(kAspectLsiNs);
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        clear();
        ArgMap args = {{"SystemName", kAspectLsi}, {"Name", "f" + std::to_string(n++)}, {"SyncType", "7"}};
        for (const auto& e : k.extra) args[e.first] = e.second;
        create(c, args);
        const auto r = call("CreateSynchronizationAspect");
        for (const auto& s : k.sent) {
            if (s.second.rfind("ref:", 0) == 0) {
                const auto p = param(r, s.first);
                ASSERT_TRUE(p.has_value()) << s.first;
                EXPECT_EQ("reference", p->type);
                EXPECT_FALSE(p->isNull) << s.first;
                const std::string part = s.second.substr(4);
                if (part.empty()) { EXPECT_EQ("", p->value); }
                else EXPECT_NE(std::string::npos, p->value.find(part)) << p->value;
            } else {
                EXPECT_EQ(s.second, shown(r, s.first)) << s.first;
            }
        }
    }
    // The group form made a group aspect over rg1.
    const auto g = aspect(kAspectLsiNs, "f1");
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ("LSISSI_ConsistencyGroupPiT", (*g)["class"]);
    EXPECT_EQ("rg1", (*g)["source"]);
}

// Sources that cannot be used end the command before anything is sent: no
// SyncType (no source looked up), a volume whose Name only contains the
// text, an unknown group, a volume that must be found beside a group.
TEST_F(SyncAspectsTest, RefusesWhatItCannotResolveWithNothingSent) {
    struct Case {
        const char* what;
        ArgMap args;
        int result;
        std::size_t enumerations;  // CIM_StorageVolume / CIM_ReplicationGroup (/ CIM_ComputerSystem) lookups
    } cases[] = {
        {"no SyncType", {{"Name", "x"}, {"SourceElement", kAspectLsiData1}}, 5, 0},
        {"a partial Name", {{"SyncType", "7"}, {"SourceElement", "60080e500023c73400000e9a4e5c1a0"}}, 650015, 1},
        {"a Name of another system", {{"SyncType", "7"}, {"SourceElement", "6782bcb00043a47b000003ee5329ab01"}}, 650015, 1},
        // No group of that ElementName: nothing of a system to tell.
        {"an unknown group", {{"SyncType", "7"}, {"SourceGroup", "nosuch"}}, 650015, 1},
        {"an unknown volume beside a group", {{"SyncType", "7"}, {"SourceElement", "nosuch"}, {"SourceGroup", "rg1"}}, 650015, 1},
        {"null is no path", {{"SyncType", "7"}, {"SourceElement", "null"}}, 650015, 1},
    };
    OmCimConnection& c = use(kAspectLsiNs);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        clear();
        ArgMap args = k.args;
        args["SystemName"] = kAspectLsi;
        EXPECT_EQ(k.result, create(c, args));
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(k.enumerations, requestsOf("EnumerateInstances"));
    }
    EXPECT_TRUE(aspects(kAspectLsiNs).empty());
}

// The list form: sources resolved first and in order; empty lists; the
// watch's tries; the capitalised keys.
TEST_F(SyncAspectsTest, MakesAspectsOfAListOfVolumes) {
    OmCimConnection& c = use(kAspectLsiNs);
    const std::string sources = std::string(kAspectLsiData1) + "|" + kAspectLsiCopy;
    EXPECT_EQ(0, createList(c, {{"SystemName", kAspectLsi}, {"Names", "la|lb"}, {"SyncType", "7"}, {"SourceElements", sources}}));
    auto r = call("CreateListSynchronizationAspect");
    EXPECT_EQ((std::vector<std::string>{"Names", "SyncType", "Mode", "SourceElements", "Consistency"}), names(r));
    EXPECT_EQ("string[]=la,lb", shown(r, "Names"));
    EXPECT_EQ("uint16=null", shown(r, "Consistency"));
    ASSERT_TRUE(aspect(kAspectLsiNs, "lb").has_value());
    EXPECT_EQ("60080e500023c73400000e9a4e5c1a02", (*aspect(kAspectLsiNs, "lb"))["source"]);

    // An unknown source ends it before the missing SyncType is noticed; the
    // third is not tried.
    clear();
    EXPECT_EQ(650015, createList(c, {{"SystemName", kAspectLsi}, {"Names", "x"}, {"SourceElements", "nosuch"}}));
    clear();
    EXPECT_EQ(650015, createList(c, {{"SystemName", kAspectLsi}, {"SyncType", "7"},
                                     {"SourceElements", std::string(kAspectLsiData1) + "|nosuch|" + kAspectLsiCopy}}));
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(2u, requestsOf("EnumerateInstances"));

    for (const char* empty : {"", "|"}) {
        clear();
        createList(c, {{"SystemName", kAspectLsi}, {"SyncType", "7"}, {"SourceElements", empty}});
        r = call("CreateListSynchronizationAspect");
        EXPECT_EQ("reference[]=", shown(r, "SourceElements")) << empty;
        EXPECT_EQ("uint16=null", shown(r, "Consistency"));
        EXPECT_EQ("reference=null", shown(r, "Names"));
    }

    // "Mode" counts, "mode" does not; "Consistency" once, with its number.
    clear();
    createList(c, {{"SystemName", kAspectLsi}, {"SyncType", "7"}, {"Mode", "null"}, {"mode", "3"}, {"Consistency", "2"},
                   {"SourceElements", kAspectLsiData1}});
    r = call("CreateListSynchronizationAspect");
    EXPECT_EQ("uint16=null", shown(r, "Mode"));
    EXPECT_EQ("uint16=2", shown(r, "Consistency"));
    EXPECT_EQ(1, std::count_if(r.params.begin(), r.params.end(),
                               [](const smissim::LoggedParam& p) { return p.name == "Consistency"; }));

    // A job is watched the larger of 10 and WatchJobRetryAttempts times.
    struct Tries {
        const char* asked;
        std::size_t polls;
    } tries[] = {{"5", 10}, {"abc", 10}, {"null", 10}, {"25", 25}};
    int n = 0;
    for (const Tries& t : tries) {
        SCOPED_TRACE(t.asked);
        clear();
        script({{"method", "CreateListSynchronizationAspect"}, {"handler", true}, {"job", {{"ending", "never"}}}});
        EXPECT_EQ(650013, createList(c, {{"SystemName", kAspectLsi}, {"SyncType", "7"}, {"Names", "w" + std::to_string(n++)},
                                    {"SourceElements", kAspectLsiData1}, {"WatchJobRetryAttempts", t.asked}}));
        EXPECT_EQ(std::vector<unsigned int>(t.polls, 1000u), sleeps());
    }
}

// "ServicePath" names the service without a lookup; the system then comes
// from the service for the volume lookups.
TEST_F(SyncAspectsTest, TakesTheServiceFromItsPath) {
    OmCimConnection& c = use(kAspectLsiNs);
    const std::string service = pathOf(kAspectLsiNs, "LSISSI_ReplicationService", "Name", "ReplicationService");
    EXPECT_EQ(0, createList(c, {{"ServicePath", service}, {"SyncType", "7"}, {"SourceElements", kAspectLsiData1}}));
    EXPECT_EQ(0u, requestsOf("EnumerateInstanceNames"));
    clear();
    EXPECT_EQ(1, createList(c, {{"ServicePath", "not a path"}, {"SyncType", "7"}, {"SourceElements", kAspectLsiData1}}));
    EXPECT_TRUE(calls().empty());
}

}  // namespace

}  // namespace sync_pit_images_test
