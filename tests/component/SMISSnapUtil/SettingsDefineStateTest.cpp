// The settings-define-state commands of SmisAction (ModifySettingDefineState,
// ModifyListSettingsDefineState) against an in-process smis-sim on the
// shipped fixtures: aspects made by the aspect commands, an LSI
// point-in-time view made by an element replica, what the provider saw and
// what it holds afterwards.
#include "PitImagesHarness.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace settings_define_state_test {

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

const char kEmcVolB[] = "60000970000194900123533030303142";  // 0001B's Name

class SettingsDefineStateTest : public smistest::AspectsTest {
protected:
    SettingsDefineStateTest() : AspectsTest("settings-user", "S3ttings-Pw-2") {}

    void makeAspect(OmCimConnection& c, const char* system, const std::string& name, const std::string& source) {
        ASSERT_EQ(0, run(c, &SmisAction::CreateSynchronizationAspect,
                         {{"SystemName", system}, {"Name", name}, {"SyncType", "7"}, {"SourceElement", source}}));
    }
    int modify(OmCimConnection& c, ArgMap args) { return run(c, &SmisAction::ModifySettingDefineState, std::move(args)); }
    int modifyList(OmCimConnection& c, ArgMap args) {
        return run(c, &SmisAction::ModifyListSettingsDefineState, std::move(args));
    }

    // The content of the namespace's one volume of the class.
    std::string contentOfClass(const std::string& ns, const std::string& cls) {
        const nlohmann::json shown = provider->withRepository(
            [&](smissim::Repository& repo) { return provider->replication().show(repo, CIMNamespaceName(ns)); });
        for (const auto& v : shown.at("volumes"))
            if (v.at("class") == cls) return v.at("content");
        ADD_FAILURE() << "no " << cls;
        return std::string();
    }
    // One more settings association of the aspect, from another element.
    void addSettingsState(const std::string& ns, const std::string& aspectName, const std::string& from) {
        const std::string aspectPath = pathOf(ns, "CIM_SynchronizationAspect", "ElementName", aspectName);
        const std::string fromPath = pathOf(ns, "CIM_StorageVolume", "Name", from);
        provider->withRepository([&](smissim::Repository& repo) {
            CIMInstance s{CIMName("CIM_SettingsDefineState")};
            s.addProperty(CIMProperty(CIMName("ManagedElement"), CIMValue(CIMObjectPath(String(fromPath)))));
            s.addProperty(CIMProperty(CIMName("SettingData"), CIMValue(CIMObjectPath(String(aspectPath)))));
            repo.addInstance(CIMNamespaceName(ns), s);
        });
    }
};

// Copy To Target on LSI: the aspect's settings association and the target's
// point-in-time view association are sent; the view then holds what the
// source held when the aspect was made.
TEST_F(SettingsDefineStateTest, CopiesAnLsiAspectToAPointInTimeView) {
    OmCimConnection& c = use(kAspectLsiNs);
    write(kAspectLsiNs, kAspectLsiData1, "before");
    makeAspect(c, kAspectLsi, "a1", kAspectLsiData1);
    write(kAspectLsiNs, kAspectLsiData1, "after");
    // The view of the source as a host makes one: an element replica of
    // SyncType 7 through the replication service.
    std::vector<std::string> rcreate = {"-", "v1", "7", kAspectLsiData1, "", kAspectLsi, ""};
    std::string made;
    ASSERT_EQ(0, SmisAction().CreateElementReplica(c, rcreate, made));
    const std::string view = pathOf(kAspectLsiNs, "LSISSI_PiTView", "ElementName", "v1");
    ASSERT_EQ("after", contentOfClass(kAspectLsiNs, "LSISSI_PiTView"));

    clear();
    EXPECT_EQ(0, modify(c, {{"SystemName", kAspectLsi}, {"Operation", "5"}, {"sourceElement", "data1"},
                            {"targetSyncData", "A1"}, {"targetElement", view}}));
    const auto r = call("ModifySettingsDefineState");
    EXPECT_EQ((std::vector<std::string>{"Operation", "SettingsState", "TargetElement", "TargetGroup", "TargetPool",
                                        "TargetAccessPoint", "TargetElementCount", "TargetSettingGoal",
                                        "WaitForCopyState"}),
              names(r));
    EXPECT_EQ("uint16=5", shown(r, "Operation"));
    EXPECT_NE(std::string::npos, shown(r, "SettingsState").find("CIM_SettingsDefineState")) << shown(r, "SettingsState");
    EXPECT_NE(std::string::npos, shown(r, "TargetElement").find("LSISSI_PiTViewSynchronized")) << shown(r, "TargetElement");
    EXPECT_EQ("uint64=null", shown(r, "TargetElementCount"));
    EXPECT_EQ("reference=null", shown(r, "TargetSettingGoal"));
    EXPECT_EQ("uint16=null", shown(r, "WaitForCopyState"));
    EXPECT_TRUE(cap.contains("TargetElement\t- ") && cap.contains("LSISSI_PiTViewSynchronized"));
    EXPECT_EQ("before", contentOfClass(kAspectLsiNs, "LSISSI_PiTView"));
    EXPECT_EQ("after", content(kAspectLsiNs, kAspectLsiData1));
}

// Only the named source's aspect, and only a view whose relation joins the
// named source to it: another source's aspect is not deleted, another
// pair's view is not written; 650015, a line, nothing sent.
TEST_F(SettingsDefineStateTest, ActsOnlyOnTheNamedSourcesAspectAndPair) {
    OmCimConnection& c = use(kAspectLsiNs);
    makeAspect(c, kAspectLsi, "a1", kAspectLsiData1);
    std::vector<std::string> rcreate = {"-", "v2", "7", kAspectLsiCopy, "", kAspectLsi, ""};
    std::string made;
    ASSERT_EQ(0, SmisAction().CreateElementReplica(c, rcreate, made));
    const std::string otherView = pathOf(kAspectLsiNs, "LSISSI_PiTView", "ElementName", "v2");
    write(kAspectLsiNs, kAspectLsiCopy, "copy's");
    const std::string viewBefore = contentOfClass(kAspectLsiNs, "LSISSI_PiTView");
    const struct {
        const char* what;
        ArgMap args;
        const char* line;
    } cases[] = {
        {"another source's aspect", {{"Operation", "4"}, {"sourceElement", "data1-copy"}, {"targetSyncData", "a1"}},
         "not the one of source element [data1-copy]"},
        {"another pair's view",
         {{"Operation", "5"}, {"sourceElement", "data1"}, {"targetSyncData", "a1"}, {"targetElement", otherView}},
         "not the named source"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        clear();
        ArgMap args = k.args;
        args["SystemName"] = kAspectLsi;
        EXPECT_EQ(650015, modify(c, args));
        EXPECT_TRUE(calls().empty());
        EXPECT_TRUE(cap.contains(k.line)) << cap.dump();
        EXPECT_TRUE(aspect(kAspectLsiNs, "a1").has_value());
        EXPECT_EQ(viewBefore, contentOfClass(kAspectLsiNs, "LSISSI_PiTView"));
    }
}

// What cannot be resolved ends the command with nothing sent.
TEST_F(SettingsDefineStateTest, RefusesWhatItCannotResolveWithNothingSent) {
    OmCimConnection& c = use(kAspectLsiNs);
    makeAspect(c, kAspectLsi, "a1", kAspectLsiData1);
    makeAspect(c, kAspectLsi, "a2", kAspectLsiData1);
    addSettingsState(kAspectLsiNs, "a2", kAspectLsiCopy);
    struct Case {
        const char* what;
        ArgMap args;
        int result;
        const char* line;
    } cases[] = {
        {"no service of the system, no Operation", {{"SystemName", "nosuch"}, {"sourceElement", "data1"}, {"targetSyncData", "a1"}, {"targetElement", ""}},
         650015, "Class SNIA_ReplicationService for system nosuch not found"},
        {"no Operation", {{"sourceElement", "data1"}, {"targetSyncData", "a1"}, {"targetElement", ""}}, 5,
         "Operation value is not given. Cannot continue without it."},
        {"unknown source", {{"Operation", "4"}, {"sourceElement", "nosuch"}, {"targetSyncData", "a1"}}, 650015, "Source element [nosuch]not found."},
        {"no aspect named", {{"Operation", "4"}, {"sourceElement", "data1"}, {"targetElement", ""}}, 650009, "Target SyncAspect instance not specified."},
        {"unknown aspect", {{"Operation", "4"}, {"sourceElement", "data1"}, {"targetSyncData", "nosuch"}}, 650015,
         "Unable to fetch the target SynchronizedAspect element."},
        {"a group source looks among group aspects", {{"Operation", "4"}, {"sourceElement", "rg1"}, {"targetSyncData", "a1"}}, 650015,
         "Unable to fetch the target SynchronizedAspect element."},
        {"two associations", {{"Operation", "4"}, {"sourceElement", "data1"}, {"targetSyncData", "a2"}}, 5,
         "Target PiT/CGPiT has more than one relation to Source Element."},
        {"a partial target Name", {{"Operation", "5"}, {"sourceElement", "data1"}, {"targetSyncData", "a1"}, {"targetElement", "60080e500023c73400000e9a4e5c1a0"}},
         650015, " LUN UUID 60080e500023c73400000e9a4e5c1a0 not found"},
        {"a target without a view", {{"Operation", "5"}, {"sourceElement", "data1"}, {"targetSyncData", "a1"}, {"targetElement", kAspectLsiCopy}},
         650015, "Sync Path for Target Element[60080e500023c73400000e9a4e5c1a02] to Source element[data1] not found"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        clear();
        ArgMap args = k.args;
        if (!args.count("SystemName")) args["SystemName"] = kAspectLsi;
        EXPECT_EQ(k.result, modify(c, args));
        EXPECT_TRUE(calls().empty());
        EXPECT_TRUE(cap.contains(k.line));
    }
    EXPECT_TRUE(aspect(kAspectLsiNs, "a1").has_value());
}

// The source's kind chooses the class: a volume first, so a group of the
// same name does not count; a group's aspect is found among group aspects.
// Delete removes an aspect; other operations are recorded; a wait state of
// 0 is sent; a job that does not complete is a failure.
TEST_F(SettingsDefineStateTest, ChangesTheAspectTheSourceKindChooses) {
    OmCimConnection& c = use(kAspectLsiNs);
    provider->withRepository([&](smissim::Repository& repo) {
        CIMInstance g{CIMName("LSISSI_ReplicationGroup")};
        g.addProperty(CIMProperty(CIMName("InstanceID"), CIMValue(String("LSISSI:ReplicationGroup-data1"))));
        g.addProperty(CIMProperty(CIMName("ElementName"), CIMValue(String("data1"))));
        repo.addInstance(CIMNamespaceName(kAspectLsiNs), g);
    });
    makeAspect(c, kAspectLsi, "a1", kAspectLsiData1);
    ASSERT_EQ(0, run(c, &SmisAction::CreateSynchronizationAspect,
                     {{"SystemName", kAspectLsi}, {"Name", "g1"}, {"SyncType", "7"}, {"SourceGroup", "rg1"}}));

    clear();
    EXPECT_EQ(0, modify(c, {{"SystemName", kAspectLsi}, {"Operation", "7"}, {"sourceElement", "DATA1"}, {"targetSyncData", "a1"},
                            {"WaitForCopyState", "0"}}));
    EXPECT_EQ("uint16=0", shown(call("ModifySettingsDefineState"), "WaitForCopyState"));
    EXPECT_EQ("reference=null", shown(call("ModifySettingsDefineState"), "TargetElement"));
    EXPECT_EQ(nlohmann::json::array({7}), (*aspect(kAspectLsiNs, "a1"))["operations"]);

    EXPECT_EQ(0, modify(c, {{"SystemName", kAspectLsi}, {"Operation", "4"}, {"sourceElement", "rg1"}, {"targetSyncData", "g1"}}));
    EXPECT_FALSE(aspect(kAspectLsiNs, "g1").has_value());

    clear();
    script({{"method", "ModifySettingsDefineState"}, {"handler", true}, {"job", {{"ending", "never"}}}});
    EXPECT_EQ(1, modify(c, {{"SystemName", kAspectLsi}, {"Operation", "8"}, {"sourceElement", "data1"}, {"targetSyncData", "a1"}}));
    EXPECT_EQ(std::vector<unsigned int>(60, 10000u), sleeps());
    script({{"method", "ModifySettingsDefineState"}, {"handler", true}, {"job", {{"ending", "done"}, {"polls", 1}}}});
    EXPECT_EQ(0, modify(c, {{"SystemName", kAspectLsi}, {"Operation", "4"}, {"sourceElement", "data1"}, {"targetSyncData", "a1"}}));
    EXPECT_FALSE(aspect(kAspectLsiNs, "a1").has_value());
}

// The list form on EMC: EMCSynchronousAction closes the list, the typed
// nulls and empty arrays, aspects before targets, the watch, the effects.
TEST_F(SettingsDefineStateTest, ChangesAListOfEmcAspects) {
    OmCimConnection& c = use(kAspectEmcNs);
    makeAspect(c, kAspectEmc, "e1", kAspectEmcVol);
    makeAspect(c, kAspectEmc, "e2", kEmcVolB);

    clear();
    EXPECT_EQ(0, modifyList(c, {{"SystemName", kAspectEmc}, {"Operation", "7"}, {"targetSyncData", "e1|e2"}, {"WaitForCopyState", "0"}}));
    auto r = call("ModifyListSettingsDefineState");
    EXPECT_EQ((std::vector<std::string>{"Operation", "SettingsStates", "TargetElements", "TargetGroups", "TargetPools",
                                        "TargetAccessPoint", "TargetElementCount", "TargetSettingGoals",
                                        "WaitForCopyState", "ElementNames", "EMCSynchronousAction"}),
              names(r));
    const auto states = param(r, "SettingsStates");
    ASSERT_TRUE(states.has_value());
    EXPECT_TRUE(states->isArray);
    std::size_t shownStates = 0;
    for (std::size_t at = states->value.find("CIM_SettingsDefineState"); at != std::string::npos;
         at = states->value.find("CIM_SettingsDefineState", at + 1))
        ++shownStates;
    EXPECT_EQ(2u, shownStates) << states->value;
    EXPECT_EQ("reference=null", shown(r, "TargetElements"));
    EXPECT_EQ("uint16=null", shown(r, "WaitForCopyState"));
    EXPECT_EQ("reference=null", shown(r, "ElementNames"));
    EXPECT_EQ("uint64=null", shown(r, "TargetElementCount"));
    EXPECT_EQ("boolean=TRUE", shown(r, "EMCSynchronousAction"));

    clear();
    modifyList(c, {{"SystemName", kAspectEmc}, {"Operation", "7"}, {"targetSyncData", "e1"}, {"targetElement", ""},
                   {"WaitForCopyState", "2"}, {"ElementNames", "n1|n2"}});
    r = call("ModifyListSettingsDefineState");
    EXPECT_EQ("reference[]=", shown(r, "TargetElements"));
    EXPECT_EQ("uint16=2", shown(r, "WaitForCopyState"));
    EXPECT_EQ("string[]=n1,n2", shown(r, "ElementNames"));

    // An unknown aspect ends it before any target is looked up.
    clear();
    EXPECT_EQ(650015, modifyList(c, {{"SystemName", kAspectEmc}, {"Operation", "5"}, {"targetSyncData", "e1|nosuch"}, {"targetElement", "0001C"}}));
    EXPECT_TRUE(calls().empty());
    for (const auto& e : server->log().entries()) EXPECT_NE("CIM_StorageVolume", e.object);
    EXPECT_TRUE(cap.contains("Unable to fetch instance of Snap [nosuch]"));
    // An unknown target ends it with nothing sent.
    clear();
    EXPECT_EQ(650015, modifyList(c, {{"SystemName", kAspectEmc}, {"Operation", "5"}, {"targetSyncData", "e1"}, {"targetElement", "0001C|nosuch"}}));
    EXPECT_TRUE(calls().empty());

    // Copy To Target by the target's DeviceID; then a job that never ends.
    write(kAspectEmcNs, "0001C", "other");
    clear();
    EXPECT_EQ(0, modifyList(c, {{"SystemName", kAspectEmc}, {"Operation", "5"}, {"targetSyncData", "e1"}, {"targetElement", "0001C"}}));
    EXPECT_EQ((*aspect(kAspectEmcNs, "e1"))["content"], content(kAspectEmcNs, "0001C"));
    clear();
    script({{"method", "ModifyListSettingsDefineState"}, {"handler", true}, {"job", {{"ending", "never"}}}});
    EXPECT_EQ(1, modifyList(c, {{"SystemName", kAspectEmc}, {"Operation", "8"}, {"targetSyncData", "e1"}}));
    EXPECT_EQ(std::vector<unsigned int>(60, 10000u), sleeps());

    EXPECT_EQ(0, modifyList(c, {{"SystemName", kAspectEmc}, {"Operation", "4"}, {"targetSyncData", "e1|e2"}}));
    EXPECT_TRUE(aspects(kAspectEmcNs).empty());

    // No aspects at all: an empty list is still sent (the provider refuses it).
    clear();
    EXPECT_EQ(5, modifyList(c, {{"SystemName", kAspectEmc}, {"Operation", "4"}, {"targetSyncData", "|"}}));
    EXPECT_EQ("reference[]=", shown(call("ModifyListSettingsDefineState"), "SettingsStates"));
}

// Other vendors get no EMCSynchronousAction.
TEST_F(SettingsDefineStateTest, OnlyEmcGetsTheSynchronousAction) {
    OmCimConnection& c = use(kAspectLsiNs);
    makeAspect(c, kAspectLsi, "a1", kAspectLsiData1);
    clear();
    EXPECT_EQ(0, modifyList(c, {{"SystemName", kAspectLsi}, {"Operation", "7"}, {"targetSyncData", "a1"}}));
    const auto n = names(call("ModifyListSettingsDefineState"));
    ASSERT_FALSE(n.empty());
    EXPECT_EQ("ElementNames", n.back());
}

}  // namespace

}  // namespace settings_define_state_test
