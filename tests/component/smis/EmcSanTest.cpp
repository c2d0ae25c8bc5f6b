// root/emc as a view of the simulated SAN, through the project's CIM client:
// the model's classes, keys and associations, its refresh after a change of
// the SAN from elsewhere, and AddMembers/RemoveMembers changing the SAN
// (at once or when their job ends), with the refusals that change nothing.
#include "SimHarness.h"

#include <smissim/Admin.h>
#include <smissim/EmcSanModel.h>
#include <smissim/Jobs.h>

#include <simarray/control.h>
#include <simarray/devices.h>
#include <simarray/presentation.h>
#include <simarray/store.h>

#include <cim/CIMClient.h>

#include <algorithm>
#include <functional>
#include <set>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace emc_san_test {

using namespace Pegasus;
using nlohmann::json;
using simtest::SimHarness;

namespace {

const CIMNamespaceName kEmc("root/emc");
const char* kVmax = "000197900123";
const char* kOther = "000197900124";

// A VMAX array with SG1 (0ABCD) in view MV1 over port 7E:0, an initiator
// group, a device group and a clone pair; a second array with a group of
// the same name.
const char* kScenario = R"({
  "arrays": [
    {"symmId": "000197900123", "model": "VMAX-1SE",
     "ports": [{"director": 7, "port": 0, "ident": "FA-7E"}, {"director": 8, "port": 0, "ident": "FA-8E"}],
     "devices": [{"name": "0ABCD"}, {"name": "0ABCE", "paths": [{"director": 8, "port": 0, "lun": 5}]},
                 {"name": "0ABCF", "cylinders": 2184}, {"name": "0ABD0"}],
     "storageGroups": [{"name": "SG1", "devices": ["0ABCD"]}, {"name": "SG2", "devices": []}],
     "portGroups": [{"name": "PG1", "ports": [{"director": 7, "port": 0}]}],
     "initiatorGroups": [{"name": "IG1", "initiators": ["10000000c9a1b2c3"]}],
     "maskingViews": [{"name": "MV1", "storageGroup": "SG1", "portGroup": "PG1", "initiatorGroup": "IG1"}],
     "deviceGroups": [{"name": "dg1", "members": [{"device": "0ABCF", "logicalName": "DEV001"}]}],
     "snapPairs": [{"source": "0ABCF", "target": "0ABD0", "type": 0, "state": 2, "percent": 100}]},
    {"symmId": "000197900124", "model": "VMAX-1SE",
     "devices": [{"name": "0ABCD"}],
     "storageGroups": [{"name": "SG1", "devices": []}]}
  ]
})";

// This prefix opens the system names and the storage groups' InstanceIDs, while the store and its
// functions use the bare id.
std::string sys(const std::string& id) { return "SYMMETRIX-+-" + id; }

// `dev` goes into the key as given, so tests can also ask for names that do not exist or are not
// in the canonical form.
CIMObjectPath volume(const std::string& id, const std::string& dev) {
    return CIMObjectPath(String("Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"" + dev +
                                "\",SystemCreationClassName=\"Symm_StorageSystem\",SystemName=\"" + sys(id) + "\""));
}
// For SG1 on the first array the key reads SYMMETRIX-+-000197900123-+-SG1. The array id in it
// tells this group from the one of the same name on the second array.
CIMObjectPath group(const std::string& id, const std::string& name) {
    return CIMObjectPath(String("SE_DeviceMaskingGroup.InstanceID=\"" + sys(id) + "-+-" + name + "\""));
}
CIMObjectPath service(const std::string& id) {
    return CIMObjectPath(String(
        "Symm_ControllerConfigurationService.CreationClassName=\"Symm_ControllerConfigurationService\","
        "Name=\"EMCControllerConfigurationService\",SystemCreationClassName=\"Symm_StorageSystem\",SystemName=\"" +
        sys(id) + "\""));
}

// The marker keeps an absent property apart from one with an empty value. An array value comes out
// as one text with commas, such as 17,6 for a job's OperationalStatus.
std::string prop(const CIMInstance& i, const char* name) {
    Uint32 at = i.findProperty(name);
    return at == PEG_NOT_FOUND ? "<missing>" : i.getProperty(at).getValue().toString().str();
}

// A path without the key adds nothing, so the result can be shorter than `paths`. The order of the
// paths is kept, and comparisons with a list rely on it.
std::vector<std::string> keyValues(const Array<CIMObjectPath>& paths, const char* key) {
    std::vector<std::string> out;
    for (const auto& p : paths)
        for (const auto& k : p.getKeyBindings())
            if (k.getName() == CIMName(key)) out.push_back(k.getValue().str());
    return out;
}

// Each test works on two sides. `client` talks to the provider as any CIM client would, while
// `store` reads and changes the simulated SAN directly, without the provider. Comparing the two
// shows whether the instances follow the SAN and whether the methods change it.
class EmcSanTest : public SimHarness {
protected:
    void SetUp() override {
        // The base class goes first because `provider` and `server`, used below, come from it. The
        // store is seeded before the model is attached and the client connects, so the first
        // request already meets the scenario.
        SimHarness::SetUp();
        store = std::make_unique<simarray::Store>(dir.file("state"));
        simarray::Controller(*store).seed(json::parse(kScenario));
        san = smissim::EmcSanModel::attach(*provider, store->dir());
        client.connect("127.0.0.1", server->port(), simtest::user(), simtest::password());
        client.setTimeout(10000);
    }
    // The reference points into the member `state`, which every call reads afresh, so it is good
    // only until the next call. Tests also call this to bring `state` up to date before they look
    // for devices in it. The result is not checked for null: array and group must exist.
    const simarray::StorageGroup& sg(const std::string& id, const std::string& name) {
        state = store->read();
        return *simarray::findStorageGroup(*state.findArray(id), name);
    }
    // All arrays as one text, for checking that a call changed nothing. The host and the journal
    // are not in it, so a refused call may still leave a journal line.
    std::string arrays() { return json(store->read().arrays).dump(); }
    // Gives back the method's own return value. Failures of the CIM request itself come as
    // exceptions from the client.
    Uint32 invoke(const char* method, const std::string& id, Array<CIMParamValue> in, Array<CIMParamValue>& out) {
        CIMValue rv = client.invokeMethod(kEmc, service(id), method, in, out);
        Uint32 rc = 0;
        rv.get(rc);
        return rc;
    }
    // The order is relied on elsewhere: Members is entry 0, EMCSynchronousAction 1 and
    // MaskingGroup 2. The refusal test replaces entries 1 and 2 by index, and the removal test
    // inserts at 2. Volumes and group are both taken from the array `id`.
    static Array<CIMParamValue> members(const std::string& id, const std::string& groupName,
                                        const std::vector<std::string>& devs) {
        Array<CIMObjectPath> vols;
        for (const auto& d : devs) vols.append(volume(id, d));
        Array<CIMParamValue> in;
        in.append(CIMParamValue("Members", CIMValue(vols)));
        in.append(CIMParamValue("EMCSynchronousAction", CIMValue(Boolean(true))));
        in.append(CIMParamValue("MaskingGroup", CIMValue(group(id, groupName))));
        return in;
    }
    // Every call fetches the job from the provider again and so counts as one poll. Tests with
    // jobPolls set therefore depend on how often they call this. ADD_FAILURE is used because FAIL
    // and ASSERT cannot return from a function that has a result.
    CIMInstance job(const Array<CIMParamValue>& out) {
        for (const auto& p : out)
            if (p.getParameterName() == "Job") return client.getInstance(kEmc, p.getValue().getReference(0));
        ADD_FAILURE() << "no Job";
        return CIMInstance();
    }

    // Declared before the store so that it is destroyed after it: the state directory is still
    // there while the store exists.
    simtest::TempDir dir;
    std::unique_ptr<simarray::Store> store;
    std::shared_ptr<smissim::EmcSanModel> san;
    simarray::State state;
    CIMClient client;
};

TEST_F(EmcSanTest, ClassesKeysAndAssociationsShowTheSan) {
    // Two systems, whatever the fixtures held.
    Array<CIMObjectPath> systems = client.enumerateInstanceNames(kEmc, "CIM_ComputerSystem");
    // The names are counted, not merely looked for, so an array that appeared twice would fail
    // too.
    std::vector<std::string> names = keyValues(systems, "Name");
    EXPECT_EQ(1, std::count(names.begin(), names.end(), sys(kVmax)));
    EXPECT_EQ(1, std::count(names.begin(), names.end(), sys(kOther)));
    // The system from the fixtures is gone: attaching the model replaced what they had put into
    // root/emc.
    EXPECT_EQ(0, std::count(names.begin(), names.end(), "SYMMETRIX-+-000194900123"));

    CIMInstance v = client.getInstance(kEmc, volume(kVmax, "0ABCF"));
    EXPECT_EQ(prop(v, "EMCWWN"), prop(v, "Name"));
    EXPECT_EQ(32u, prop(v, "Name").size());
    EXPECT_EQ(sys(kVmax), prop(v, "SystemName"));
    EXPECT_EQ("512", prop(v, "BlockSize"));
    // 2184 cylinders of 1920 blocks make 4193280 blocks, which at 512 bytes each is just under 2
    // GiB.
    EXPECT_EQ(std::to_string(2184 * 1920), prop(v, "NumberOfBlocks"));
    // prop() gives only text, in which a number of any width looks the same, so the CIM type is
    // checked apart.
    EXPECT_EQ(CIMTYPE_UINT64, v.getProperty(v.findProperty("NumberOfBlocks")).getType());
    EXPECT_EQ("FALSE", prop(v, "EMCIsComposite"));
    EXPECT_EQ(CIMTYPE_UINT16, v.getProperty(v.findProperty("OperationalStatus")).getType());
    // DeviceID is matched exactly: the canonical five digits only.
    EXPECT_THROW(client.getInstance(kEmc, volume(kVmax, "ABCF")), CIMException);

    // The membership is followed from the group to the volume and then back. The second array also
    // has a device 0ABCD and a group SG1, so a mix-up of the arrays would show in either
    // direction.
    Array<CIMObjectPath> inGroup =
        client.associatorNames(kEmc, group(kVmax, "SG1"), "CIM_OrderedMemberOfCollection", "EMC_StorageVolume");
    EXPECT_EQ(std::vector<std::string>{"0ABCD"}, keyValues(inGroup, "DeviceID"));
    Array<CIMObjectPath> groupsOf =
        client.associatorNames(kEmc, volume(kVmax, "0ABCD"), "CIM_OrderedMemberOfCollection", "EMC_DeviceMaskingGroup");
    EXPECT_EQ(std::vector<std::string>{sys(kVmax) + "-+-SG1"}, keyValues(groupsOf, "InstanceID"));

    // The volume is a unit of a controller through the view MV1. As the only member of SG1 it has
    // the first LUN, shown as four digits.
    Array<CIMObject> units = client.references(kEmc, volume(kVmax, "0ABCD"), "CIM_ProtocolControllerForUnit");
    ASSERT_EQ(1u, units.size());
    EXPECT_EQ("0000", prop(CIMInstance(units[0]), "DeviceNumber"));

    Array<CIMObjectPath> hw = client.enumerateInstanceNames(kEmc, "SE_StorageHardwareID");
    ASSERT_EQ(1u, hw.size());
    // The scenario writes the initiator's name in lower case, and the instance shows it in upper
    // case.
    EXPECT_EQ(std::vector<std::string>{"10000000C9A1B2C3"}, keyValues(hw, "ElementName"));
    Array<CIMObject> igs = client.associators(kEmc, hw[0], "CIM_MemberOfCollection", "EMC_InitiatorMaskingGroup");
    ASSERT_EQ(1u, igs.size());
    // An initiator group's id is joined with plain plus signs, unlike the -+- of the storage
    // groups, so group() cannot build this path.
    EXPECT_EQ("SYMMETRIX+" + std::string(kVmax) + "+IG1", prop(CIMInstance(igs[0]), "InstanceID"));
    // The view joins the initiator group to its storage group.
    Array<CIMObjectPath> views =
        client.associatorNames(kEmc, igs[0].getPath(), "CIM_AssociatedInitiatorMaskingGroup", "Symm_LunMaskingView");
    EXPECT_EQ(std::vector<std::string>{"MV1"}, keyValues(views, "DeviceID"));
    // The size is asserted before views[0] is used below; the comparison above would let the test
    // go on with an empty list.
    ASSERT_EQ(1u, views.size());
    EXPECT_EQ(std::vector<std::string>{sys(kVmax) + "-+-SG1"},
              keyValues(client.associatorNames(kEmc, views[0], "CIM_AssociatedDeviceMaskingGroup", "SE_DeviceMaskingGroup"),
                        "InstanceID"));

    // This key holds the group's name and the bare array id, without the prefix that sys() adds.
    CIMObjectPath dg(String("Symm_SEDeviceGroup.InstanceID=\"#Devicegroup,type=;Device;,name=;dg1;,arraytype=;"
                            "SYMMETRIX;,arrayname=;" + std::string(kVmax) + ";,%$\""));
    EXPECT_EQ(std::vector<std::string>{"0ABCF"},
              keyValues(client.associatorNames(kEmc, dg, "CIM_MemberOfCollection", "EMC_StorageVolume"), "DeviceID"));
    CIMObjectPath array(String("Symm_StorageSystem.CreationClassName=\"Symm_StorageSystem\",Name=\"" + sys(kVmax) + "\""));
    EXPECT_EQ(1u, client.associatorNames(kEmc, array, "CIM_HostedCollection", "EMC_SEGroup").size());
    EXPECT_EQ(3u, client.associatorNames(kEmc, array, "CIM_HostedService").size());

    // The pair is asked for from its target's side. In the scenario it has type 0 and state 2,
    // which show as SyncType 8, SyncState 6 and EMCCopyState 2.
    Array<CIMObject> sync = client.references(kEmc, volume(kVmax, "0ABD0"), "CIM_StorageSynchronized");
    ASSERT_EQ(1u, sync.size());
    CIMInstance s(sync[0]);
    EXPECT_EQ("8", prop(s, "SyncType"));
    EXPECT_EQ("6", prop(s, "SyncState"));
    EXPECT_EQ("2", prop(s, "EMCCopyState"));
    EXPECT_EQ("Copied", prop(s, "EMCCopyStateDesc"));
    EXPECT_EQ(CIMTYPE_UINT32, s.getProperty(s.findProperty("EMCCopyState")).getType());
}

// A BCV attached to the source of a clone session on the same device (what
// a clone prepare onto a BCV leaves) is one synchronization, not two
// instances with one key that would fail every request.
TEST_F(EmcSanTest, AnAttachedBcvUnderACloneSessionIsThatSession) {
    // The scenario already has a clone session from 0ABCF to 0ABD0. The pair added here joins the
    // same two devices, so both would lead to the same synchronization.
    store->update([](simarray::State& s, std::vector<json>&) {
        simarray::BcvPair attached;
        attached.standard = "0ABCF";
        attached.bcv = "0ABD0";
        s.findArray(kVmax)->bcvPairs.push_back(attached);
    });
    Array<CIMObject> sync = client.references(kEmc, volume(kVmax, "0ABD0"), "CIM_StorageSynchronized");
    ASSERT_EQ(1u, sync.size());
    // The same value as for the clone session alone in the test above: the session is what is
    // shown, and the attached pair adds nothing.
    EXPECT_EQ("8", prop(CIMInstance(sync[0]), "SyncType"));
    EXPECT_EQ(1u, client.associatorNames(kEmc, volume(kVmax, "0ABCE"), "CIM_SystemDevice").size());
}

TEST_F(EmcSanTest, AChangeOfTheSanShowsInTheNextOperation) {
    // Besides showing that 0ABCE starts outside every group, this makes the provider build its
    // view of the SAN. The change below then has to be noticed and is not simply part of the first
    // build.
    EXPECT_EQ(0u, client.associatorNames(kEmc, volume(kVmax, "0ABCE"), "CIM_OrderedMemberOfCollection").size());
    // As the simulated library's SymStorGrpDevAdd changes it.
    store->update([](simarray::State& s, std::vector<json>&) {
        // An ASSERT in a lambda returns from the lambda only. The failure is recorded, but the
        // test goes on.
        ASSERT_EQ(0, simarray::storageGroupDevices(s, kVmax, "SG1", true, {"0ABCE"}));
    });
    // The test asks for no refresh: the operation itself has to find that the store has changed.
    EXPECT_EQ(1u, client.associatorNames(kEmc, volume(kVmax, "0ABCE"), "CIM_OrderedMemberOfCollection").size());
}

// root/emc is brought up to date by rebuilding only what shows the parts of
// the SAN that changed: after each kind of change it must hold exactly what
// a rebuild of everything gives.
TEST_F(EmcSanTest, RebuildingOnlyWhatChangedGivesWhatARebuildOfEverythingGives) {
    // Brings the model up to date and writes every instance as one text of path and properties. A
    // multiset ignores the order of the instances but still counts duplicates. The order of the
    // properties within an instance does matter.
    auto contents = [&] {
        std::multiset<std::string> out;
        // Refresh and listing share one withRepository call, so the pointers from allInstances are
        // used only within it.
        provider->withRepository([&](smissim::Repository& repo) {
            san->refresh(repo);
            for (const CIMInstance* i : repo.allInstances(kEmc)) {
                std::string text = smissim::normalPath(i->getPath());
                for (Uint32 k = 0; k < i->getPropertyCount(); ++k)
                    text += "|" + i->getProperty(k).getName().getString().str() + "=" +
                            i->getProperty(k).getValue().toString().str();
                out.insert(text);
            }
        });
        return out;
    };
    using Change = std::function<void(simarray::State&)>;
    // The changes are not undone, so each row starts from what the rows before it left, and some
    // depend on that. Moving or dropping a row can take away the members that a later one removes
    // or whose LUN it sets.
    const std::pair<const char*, Change> changes[] = {
        {"a storage group member added",
         [](simarray::State& s) { ASSERT_EQ(0, simarray::storageGroupDevices(s, kVmax, "SG1", true, {"0ABCE"})); }},
        {"a storage group member removed",
         [](simarray::State& s) { ASSERT_EQ(0, simarray::storageGroupDevices(s, kVmax, "SG1", false, {"0ABCD"})); }},
        {"an initiator added", [](simarray::State& s) {
             s.findArray(kVmax)->initiatorGroups[0].initiators.push_back("10000000c9a1b2c4");
         }},
        {"a pair's state", [](simarray::State& s) { s.findArray(kVmax)->snapPairs[0].state = 1; }},
        {"a pair added", [](simarray::State& s) {
             simarray::BcvPair p;
             p.standard = "0ABCD";
             p.bcv = "0ABCE";
             s.findArray(kVmax)->bcvPairs.push_back(p);
         }},
        {"a device group member", [](simarray::State& s) {
             s.findArray(kVmax)->deviceGroups[0].members.push_back({"0ABD0", "DEV002", "TGT", ""});
         }},
        {"a device path only", [](simarray::State& s) {
             simarray::DevicePath path;
             path.director = 8;
             path.lun = 9;
             simarray::findDevice(*s.findArray(kVmax), "0ABCF")->paths.push_back(path);
         }},
        {"a device's status", [](simarray::State& s) { simarray::findDevice(*s.findArray(kVmax), "0ABCF")->status = 2; }},
        {"the other array's group", [](simarray::State& s) {
             // Only the second array changes here. What shows the first one must come out the same
             // as after a full rebuild.
             ASSERT_EQ(0, simarray::storageGroupDevices(s, kOther, "SG1", true, {"0ABCD"}));
         }},
        {"members added and the first removed: the others' places move", [](simarray::State& s) {
             // By now the first two rows have left SG1 with 0ABCE alone. Adding 0ABCF and 0ABD0
             // and then removing 0ABCE leaves those two, each one place further forward. The next
             // row changes luns[1] and so needs two entries here.
             ASSERT_EQ(0, simarray::storageGroupDevices(s, kVmax, "SG1", true, {"0ABCF", "0ABD0"}));
             ASSERT_EQ(0, simarray::storageGroupDevices(s, kVmax, "SG1", false, {"0ABCE"}));
         }},
        {"a member's LUN", [](simarray::State& s) { s.findArray(kVmax)->storageGroups[0].luns[1].lun = 9; }},
        {"a member of a group in no view",
         [](simarray::State& s) { ASSERT_EQ(0, simarray::storageGroupDevices(s, kVmax, "SG2", true, {"0ABCD"})); }},
        {"a storage group created", [](simarray::State& s) {
             ASSERT_EQ(0, simarray::groupCreate(s, kVmax, simarray::GroupKind::Storage, "SG3"));
         }},
        {"a member added and a view created", [](simarray::State& s) {
             // SG2 already holds 0ABCD from an earlier row and belongs to no view. Its members and
             // its first view therefore change within one update.
             ASSERT_EQ(0, simarray::storageGroupDevices(s, kVmax, "SG2", true, {"0ABCE"}));
             ASSERT_EQ(0, simarray::viewCreate(s, kVmax, "MV2", "SG2", "PG1", "IG1"));
         }},
    };
    // Builds the model before the first change. Otherwise the first row would be checked against
    // an initial build and not a partial one.
    contents();
    for (const auto& c : changes) {
        SCOPED_TRACE(c.first);
        const auto& change = c.second;
        store->update([&](simarray::State& s, std::vector<json>&) { change(s); });
        // What the partial rebuild gave. It must be taken before the host is touched, since the
        // next refresh after that rebuilds everything.
        const auto updated = contents();
        // A change of the host rebuilds everything.
        store->update([](simarray::State& s, std::vector<json>&) { s.host.iscsiNames.push_back("iqn.x"); });
        // The host change must not show in any instance itself, or the two listings would differ
        // for that reason alone.
        EXPECT_EQ(contents(), updated);
        store->update([](simarray::State& s, std::vector<json>&) { s.host.iscsiNames.pop_back(); });
        // Takes in the removal of the host name. Without this call that change would still be
        // pending in the next round, everything would be rebuilt there, and the partial rebuild
        // would go untested.
        contents();
    }
}

TEST_F(EmcSanTest, AddMembersChangesTheSanAndReportsMembersAlreadyThere) {
    struct Case {
        const char* name;
        std::vector<std::string> devices;
        Uint32 rc;
        std::vector<std::string> after;  // SG1's members afterwards
    };
    // The cases build on each other, starting from SG1 with 0ABCD. The last one names an old
    // member and a new one: the call ends with 4096 and an error in its job, yet 0ABCF has joined.
    // A known member thus does not stop the others from being added.
    const Case cases[] = {
        {"a new member", {"0ABCE"}, 0, {"0ABCD", "0ABCE"}},
        {"a member again", {"0ABCE"}, 4096, {"0ABCD", "0ABCE"}},
        {"an old and a new member", {"0ABCD", "0ABCF"}, 4096, {"0ABCD", "0ABCE", "0ABCF"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Array<CIMParamValue> out;
        EXPECT_EQ(c.rc, invoke("AddMembers", kVmax, members(kVmax, "SG1", c.devices), out));
        EXPECT_EQ(c.after, sg(kVmax, "SG1").devices);
        // With 0 the call has succeeded and there is no failed job to read.
        if (c.rc != 4096) continue;
        CIMInstance j = job(out);
        // The job has already ended at the first read, as members() asks for synchronous action
        // and no job polls are set.
        EXPECT_EQ("17,6", prop(j, "OperationalStatus"));
        EXPECT_NE(std::string::npos, prop(j, "ErrorDescription").find("194 : \"The device is already in the requested state\""));
    }
    // The new member got a LUN and is bound on the view's port; a journal line tells.
    const simarray::Device* d = simarray::findDevice(*state.findArray(kVmax), "0ABCF");
    // `state` is as the last sg() call left it. The scenario gives 0ABCF no path, so the single
    // one on director 7 comes from joining the group behind MV1.
    ASSERT_EQ(1u, d->paths.size());
    EXPECT_EQ(7u, d->paths[0].director);
    auto journal = store->readJournal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ("AddMembers", journal.back()["fn"]);
    // The journal names what changed and not what was asked for: 0ABCD was in the same call but is
    // left out, being a member before.
    EXPECT_EQ(json({"0ABCF"}), journal.back()["result"]["changed"]);
}

TEST_F(EmcSanTest, RefusedCallsAnswerFiveAndChangeNothing) {
    // Taken once for all cases, so a change that slipped through in one case also fails those
    // after it.
    const std::string before = arrays();
    auto withParam = [](Array<CIMParamValue> in, const CIMParamValue& p) {
        in.append(p);
        return in;
    };
    auto replaced = [](Array<CIMParamValue> in, Uint32 at, const CIMParamValue& p) {
        in[at] = p;
        return in;
    };
    struct Case {
        const char* name;
        std::string array;  // the service's
        Array<CIMParamValue> in;
    };
    Array<CIMParamValue> noMembers;
    noMembers.append(CIMParamValue("MaskingGroup", CIMValue(group(kVmax, "SG1"))));
    Array<CIMParamValue> stringMembers;
    stringMembers.append(CIMParamValue("Members", CIMValue(String("0ABCE"))));
    stringMembers.append(CIMParamValue("MaskingGroup", CIMValue(group(kVmax, "SG1"))));
    // Each row is built to have a single fault. With members(kOther, ...) volume and group agree
    // with each other but not with the service called, whereas the next row exchanges only the
    // group. 0FFFF is a proper device name that no device has, and ABCG is not one.
    const Case cases[] = {
        {"unknown group", kVmax, members(kVmax, "NOPE", {"0ABCE"})},
        {"unknown volume", kVmax, members(kVmax, "SG1", {"0FFFF"})},
        {"device name no device number", kVmax, members(kVmax, "SG1", {"ABCG"})},
        {"another array's volume", kVmax, members(kOther, "SG1", {"0ABCD"})},
        {"another array's group", kVmax,
         replaced(members(kVmax, "SG1", {"0ABCE"}), 2, CIMParamValue("MaskingGroup", CIMValue(group(kOther, "SG1"))))},
        {"a volume twice", kVmax, members(kVmax, "SG1", {"0ABCE", "0ABCE"})},
        {"no members", kVmax, noMembers},
        {"members not references", kVmax, stringMembers},
        {"unknown parameter", kVmax, withParam(members(kVmax, "SG1", {"0ABCE"}), CIMParamValue("Force", CIMValue(Boolean(true))))},
        {"synchronous flag not boolean", kVmax,
         replaced(members(kVmax, "SG1", {"0ABCE"}), 1, CIMParamValue("EMCSynchronousAction", CIMValue(Uint32(1))))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Array<CIMParamValue> out;
        EXPECT_EQ(5u, invoke("AddMembers", c.array, c.in, out));
        // A refusal brings no Job. That differs from naming a device that is already a member,
        // which AddMembers answers with 4096 and a job.
        EXPECT_EQ(0u, out.size());
        EXPECT_EQ(before, arrays());
    }
}

// A new view the SAN refuses part way (its port group would hold no port:
// the target ports are none of the array's) is made whole or not at all:
// no storage, port or initiator group is left behind, at once or by a job.
TEST_F(EmcSanTest, ARefusedExposeLeavesNoGroupBehind) {
    const std::string before = arrays();
    // With 0 polls the failure is the method's own return value. With 1 the call answers 4096, and
    // the failure appears in the job when it is first read.
    for (Uint32 polls : {0u, 1u}) {
        SCOPED_TRACE(polls);
        // The options are copied, changed and set as a whole, so the others keep their values.
        smissim::ProviderOptions o = provider->options();
        o.jobPolls = polls;
        provider->setOptions(o);
        Array<String> luns, initiators, targets;
        // The volume is named by its WWN here, not by its device name. It is in no storage group,
        // and the initiator below is in no initiator group, so the view would need new groups for
        // both before its ports are found missing.
        luns.append(String(simarray::deviceWwn(kVmax, "0ABCE")));
        initiators.append(String("10000000c9d4e5f6"));
        targets.append(String("50000973f0000000"));  // no port of this array
        Array<CIMParamValue> in, out;
        in.append(CIMParamValue("LUNames", CIMValue(luns)));
        in.append(CIMParamValue("InitiatorPortIDs", CIMValue(initiators)));
        in.append(CIMParamValue("TargetPortIDs", CIMValue(targets)));
        const Uint32 rc = invoke("ExposePaths", kVmax, in, out);
        if (polls == 0) {
            EXPECT_EQ(4u, rc);
        } else {
            ASSERT_EQ(4096u, rc);
            EXPECT_NE(std::string::npos, prop(job(out), "OperationalStatus").find("6"));
        }
        EXPECT_EQ(before, arrays());
        auto journal = store->readJournal();
        ASSERT_FALSE(journal.empty());
        EXPECT_EQ("ExposePaths", journal.back()["fn"]);
        // The failed attempt is journaled with its error although the arrays are as before. The
        // comparison above does not see this, since arrays() leaves the journal out.
        EXPECT_NE(0, journal.back()["rc"].get<int>());
    }
}

TEST_F(EmcSanTest, RemoveMembersUnmapsOnTheViewsPortsOnlyWhenAsked) {
    // 0ABCE joins SG1: bound on the view's port 7E:0, and on 8E:0 from before.
    Array<CIMParamValue> out;
    ASSERT_EQ(0u, invoke("AddMembers", kVmax, members(kVmax, "SG1", {"0ABCE"}), out));
    // The first round removes 0ABCD without the flag, and its path on director 7 stays. The second
    // removes 0ABCE with it: the path on the view's director 7 goes, while the one on director 8,
    // which the view does not use, stays.
    for (bool unmap : {false, true}) {
        SCOPED_TRACE(unmap ? "with EMCUnMapElements" : "without");
        const std::string dev = unmap ? "0ABCE" : "0ABCD";
        Array<CIMParamValue> in = members(kVmax, "SG1", {dev});
        // Inserted before MaskingGroup, which members() puts at entry 2.
        if (unmap) in.insert(2, CIMParamValue("EMCUnMapElements", CIMValue(Boolean(true))));
        ASSERT_EQ(0u, invoke("RemoveMembers", kVmax, in, out));
        // Gone in both rounds: the volume has left the view, whether or not its path stays.
        EXPECT_EQ(0u, client.referenceNames(kEmc, volume(kVmax, dev), "CIM_ProtocolControllerForUnit").size());
        // Called only to read `state` again; the result is not needed.
        sg(kVmax, "SG1");
        std::vector<std::uint32_t> directors;
        for (const auto& p : simarray::findDevice(*state.findArray(kVmax), dev)->paths) directors.push_back(p.director);
        EXPECT_EQ(unmap ? std::vector<std::uint32_t>{8} : std::vector<std::uint32_t>{7}, directors);
    }
    EXPECT_TRUE(sg(kVmax, "SG1").devices.empty());
}

TEST_F(EmcSanTest, WithJobPollsTheSanChangesWhenTheJobEnds) {
    smissim::ProviderOptions o = provider->options();
    // The job ends at its second read. Until then the SAN must not show the new member.
    o.jobPolls = 2;
    provider->setOptions(o);
    Array<CIMParamValue> out;
    // 4096 comes back even though members() sets EMCSynchronousAction: the polls asked for in the
    // options prevail.
    ASSERT_EQ(4096u, invoke("AddMembers", kVmax, members(kVmax, "SG1", {"0ABCE"}), out));
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ("Job", out[0].getParameterName().str());
    EXPECT_EQ(CIMTYPE_REFERENCE, out[0].getValue().getType());
    EXPECT_EQ("SE_ConcreteJob", out[0].getValue().getReference(0).getClassName().getString().str());

    CIMInstance first = job(out);
    EXPECT_EQ("2", prop(first, "OperationalStatus"));
    EXPECT_EQ("4", prop(first, "JobState"));
    // sg() reads the store and not the job, so looking here does not count as a poll.
    EXPECT_EQ(std::vector<std::string>{"0ABCD"}, sg(kVmax, "SG1").devices);
    CIMInstance second = job(out);
    // The second read finds the job ended well, and from then on the SAN has the new member.
    EXPECT_EQ("17,2", prop(second, "OperationalStatus"));
    EXPECT_EQ("7", prop(second, "JobState"));
    EXPECT_EQ((std::vector<std::string>{"0ABCD", "0ABCE"}), sg(kVmax, "SG1").devices);
}

// A scripted job end on the SAN's AddMembers (the handler acts, its job
// ends as scripted): the SAN changes only where the provider acted.
TEST_F(EmcSanTest, ScriptedJobEndsChangeTheSanOnlyWhereTheProviderActs) {
    struct End {
        const char* script;
        bool acted;
        const char* state;  // JobState after two reads; "" when the job is gone
    };
    // The endings failed, killed and completedError leave the SAN alone. With never and vanish the
    // members are added although the client sees no success, unless the script says "acts": false.
    const End ends[] = {
        {R"({"ending": "failed", "polls": 1, "errorCode": 33, "errorDescription": "pool_exhausted"})", false, "10"},
        {R"({"ending": "killed", "polls": 1})", false, "9"},
        {R"({"ending": "completedError", "polls": 1, "errorCode": 5})", false, "7"},
        {R"({"ending": "never"})", true, "4"},
        {R"({"ending": "vanish", "polls": 1})", true, ""},
        {R"({"ending": "vanish", "polls": 1, "acts": false})", false, ""},
    };
    for (const End& e : ends) {
        SCOPED_TRACE(e.script);
        // The script is for AddMembers alone, so the RemoveMembers that tidies up below runs as
        // usual. With "handler" set, the SAN's own handler does the work and only the end of its
        // job is scripted.
        provider->queueResult(smissim::scriptedResultFromJson(
            {{"method", "AddMembers"}, {"handler", true}, {"job", json::parse(e.script)}}));
        Array<CIMParamValue> out;
        ASSERT_EQ(4096u, invoke("AddMembers", kVmax, members(kVmax, "SG1", {"0ABCE"}), out));
        std::string state;
        // One poll is enough for every ending that comes, and the second read shows that the state
        // then stays. A job that has vanished answers NOT_FOUND, and the state is cleared so that
        // no value from an earlier read is left.
        for (int read = 0; read < 2; ++read) {
            try {
                state = prop(job(out), "JobState");
            } catch (const CIMException& x) {
                EXPECT_EQ(CIM_ERR_NOT_FOUND, x.getCode());
                state.clear();
            }
        }
        EXPECT_EQ(e.state, state);
        const std::vector<std::string> want =
            e.acted ? std::vector<std::string>{"0ABCD", "0ABCE"} : std::vector<std::string>{"0ABCD"};
        EXPECT_EQ(want, sg(kVmax, "SG1").devices);
        // Puts SG1 back to 0ABCD alone, from which the next script starts. Where nothing was added
        // there is nothing to undo.
        if (e.acted) {
            ASSERT_EQ(0u, invoke("RemoveMembers", kVmax, members(kVmax, "SG1", {"0ABCE"}), out));
        }
    }
}

TEST_F(EmcSanTest, CreateReplicaMakesCloneAndSnapSessionsThatDetachEnds) {
    const CIMObjectPath scs(String(
        "Symm_StorageConfigurationService.CreationClassName=\"Symm_StorageConfigurationService\","
        "Name=\"EMCStorageConfigurationService\",SystemCreationClassName=\"Symm_StorageSystem\",SystemName=\"" +
        sys(kVmax) + "\""));
    // Does what invoke() does, but for the storage configuration service; invoke() is tied to the
    // controller configuration service.
    auto call = [&](const char* method, Array<CIMParamValue> in, Array<CIMParamValue>& out) {
        Uint32 rc = 0;
        client.invokeMethod(kEmc, scs, method, in, out).get(rc);
        return rc;
    };
    // Writes each session as one line with its source, target, type and the target's
    // configuration, in the order of the store. A target that is not found shows as configuration
    // 0.
    auto sessions = [&] {
        std::vector<std::string> out;
        state = store->read();
        const simarray::Array* a = state.findArray(kVmax);
        for (const auto& p : a->snapPairs) {
            const simarray::Device* t = simarray::findDevice(*a, p.target);
            out.push_back(p.source + ">" + p.target + " type " + std::to_string(p.type) + " config " +
                          std::to_string(t ? t->config : 0));
        }
        return out;
    };
    const std::vector<std::string> before = sessions();
    std::vector<std::string> made;
    // The clone is given a name, which its volume shows as its ElementName;
    // the snap target is not, and shows its device.
    const struct {
        // Kept as Uint16 so that CIMValue gives the parameter the CIM type uint16.
        Uint16 copyType;
        const char* name;
    } creations[] = {{5, "nightly clone"}, {4, nullptr}};
    for (const auto& c : creations) {
        Array<CIMParamValue> in, out;
        in.append(CIMParamValue("CopyType", CIMValue(c.copyType), true));
        in.append(CIMParamValue("SourceElement", CIMValue(volume(kVmax, "0ABCD")), true));
        if (c.name) in.append(CIMParamValue("ElementName", CIMValue(String(c.name)), true));
        ASSERT_EQ(0u, call("CreateReplica", in, out));
        // The new volume is the only output: the call is complete, and no Job comes with it.
        ASSERT_EQ(1u, out.size());
        const CIMObjectPath target = out[0].getValue().getReference(0);
        // The provider picks the target device, so its name has to be taken from the reference.
        // The single path is wrapped in an array for keyValues, and at(0) throws if there is no
        // DeviceID.
        made.push_back(keyValues(Array<CIMObjectPath>(1, target), "DeviceID").at(0));
        EXPECT_EQ(c.name ? c.name : made.back(), prop(client.getInstance(kEmc, target), "ElementName"));
    }
    std::vector<std::string> want = before;
    // Copy type 5 gives a session of type 0, and copy type 4 one of type 16 whose target has
    // configuration 21. New sessions are expected after those already there.
    want.push_back("0ABCD>" + made[0] + " type 0 config 1");
    want.push_back("0ABCD>" + made[1] + " type 16 config 21");
    EXPECT_EQ(want, sessions());

    // Refused: a copy type outside 2 to 5, a name longer than a device
    // keeps; nothing changes.
    const struct {
        // The name is one character longer than the limit, with a copy type that worked above, so
        // only its length can be the cause. An empty name means that the parameter is not sent.
        Uint16 copyType;
        std::string name;
    } refused[] = {{15, ""}, {5, std::string(simarray::kMaxDeviceLabel + 1, 'n')}};
    for (const auto& r : refused) {
        Array<CIMParamValue> in, out;
        in.append(CIMParamValue("CopyType", CIMValue(r.copyType), true));
        in.append(CIMParamValue("SourceElement", CIMValue(volume(kVmax, "0ABCD")), true));
        if (!r.name.empty()) in.append(CIMParamValue("ElementName", CIMValue(String(r.name)), true));
        EXPECT_EQ(5u, call("CreateReplica", in, out));
        EXPECT_EQ(want, sessions());
    }
    // Detach ends each session.
    for (const std::string& target : made) {
        // The empty role sets no condition on the end that the volume holds. The new target is in
        // one session only, so the single reference found is the one to detach.
        const Array<CIMObjectPath> relations =
            client.referenceNames(kEmc, volume(kVmax, target), "CIM_StorageSynchronized", "");
        ASSERT_EQ(1u, relations.size());
        Array<CIMParamValue> in, out;
        in.append(CIMParamValue("Operation", CIMValue(Uint16(2)), true));
        in.append(CIMParamValue("Synchronization", CIMValue(relations[0]), true));
        EXPECT_EQ(0u, call("ModifySynchronization", in, out));
    }
    // Equal to the list from the start, so the scenario's own session was left alone by both
    // detaches.
    EXPECT_EQ(before, sessions());
}

// A rollback puts the SAN's arrays back as they were at the checkpoint and
// the instances show them again at once.
TEST_F(EmcSanTest, RollbackPutsTheSanAndItsInstancesBack) {
    // Asks through the client, so it sees the instances and not the store. It hides the fixture's
    // members(), which is why the calls below write this->members.
    auto members = [&] {
        return keyValues(client.associatorNames(kEmc, group(kVmax, "SG1"), "CIM_OrderedMemberOfCollection",
                                                "EMC_StorageVolume"),
                         "DeviceID");
    };
    const std::string before = arrays();
    ASSERT_EQ(std::vector<std::string>{"0ABCD"}, members());
    server->checkpoint();
    Array<CIMParamValue> out;
    ASSERT_EQ(0u, invoke("AddMembers", kVmax, this->members(kVmax, "SG1", {"0ABCE"}), out));
    ASSERT_EQ((std::vector<std::string>{"0ABCD", "0ABCE"}), members());
    // Both sides are checked after this: the store's text and, with no other change in between,
    // the instances that show it.
    ASSERT_TRUE(server->rollback());
    EXPECT_EQ(before, arrays());
    EXPECT_EQ(std::vector<std::string>{"0ABCD"}, members());
    // A change of the SAN after the rollback shows as before.
    ASSERT_EQ(0u, invoke("AddMembers", kVmax, this->members(kVmax, "SG1", {"0ABCF"}), out));
    // 0ABCF follows 0ABCD directly. Had the addition of 0ABCE survived anywhere, it would show
    // here again.
    EXPECT_EQ((std::vector<std::string>{"0ABCD", "0ABCF"}), members());
}

// root/emc shows the SAN: a twin of one of its arrays would be gone at the
// next rebuild, so it is refused with where a second array comes from, and
// nothing changes.
TEST_F(EmcSanTest, ATwinOfAnArrayOfTheSanIsRefused) {
    // Counts what the repository holds without refreshing it first, so a twin left behind by the
    // refused call would still be seen.
    const auto count = [&] {
        return provider->withRepository([](smissim::Repository& r) { return r.allInstances(kEmc).size(); });
    };
    const std::size_t before = count();
    // The admin command is run by a direct call and not over HTTP, so the reply's status and text
    // come back as a value.
    const smissim::AdminReply r = smissim::runAdmin(
        *server, "POST", "/admin/twin", nlohmann::json{{"namespace", "root/emc"}, {"system", sys(kVmax)}}.dump());
    EXPECT_EQ(400, r.status);
    EXPECT_NE(std::string::npos, r.body.find("simulated SAN")) << r.body;
    EXPECT_NE(std::string::npos, r.body.find("symsim scenario")) << r.body;
    EXPECT_EQ(before, count());
}

}  // namespace

}  // namespace emc_san_test
