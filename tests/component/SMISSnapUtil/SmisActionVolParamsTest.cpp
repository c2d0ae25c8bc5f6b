// Planning a new volume like a source ("createvol" list) against in-process
// smis-sim namespaces of their own, one per vendor: a system, two pools (the
// source's and another), a source volume V1 of 512 x 2097152 blocks with the
// vendor's properties, and per case the settings the vendor reads.
#include "OmSmisConfig.h"
#include "ProviderTest.h"
#include "SimProvider.h"
#include "SmisAction.h"

#include <smissim/Fixtures.h>

#include <host/OMPlatformInfo.h>
#include <host/SnapInfo.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace smis_action_vol_params_test {

using namespace Pegasus;

namespace {

// Plans a new volume after a source with SmisAction::CreateStorageVolParams and checks the text
// list that CreateStorageVolume later takes as its input. The list starts with system, new name,
// pool path and size in bytes, followed by a setting path or "null" and by entries that depend on
// the vendor. Tests on small namespaces call load(), connect() and plan() in that order; others
// connect to the shipped namespaces, some after adding fixtures. Later tests also create the
// volume from the plan and read its size or pool back, or look into the request log.
const char kUser[] = "plan-user";
const char kPassword[] = "Pl4n-Pw-9";
// load() spells this value out again inside its JSON, in the pool ids and in V1's SystemName, so
// both places have to change together.
const char kSystem[] = "SYS-0001";
const char kV1Name[] = "60050768018100000000000000000001";

using Strings = std::vector<std::string>;

class VolParamsTest : public smistest::ProviderTest {
protected:
    VolParamsTest() : ProviderTest(kUser, kPassword) {}

    // A namespace of its own for the vendor prefix, with the shipped CIM
    // schema, the vendor's classes, system S, pools P0 (V1's) and P1, V1
    // with the given extra properties (a JSON fragment), and extra instances.
    std::string load(const std::string& prefix, const std::string& v1Props, const std::string& extra = "") {
        const std::string ns = "test/plan" + std::to_string(++loaded);
        std::ifstream in(std::string(SMIS_FIXTURES_DIR) + "/00-cim-schema.json");
        std::stringstream schema;
        schema << in.rdbuf();
        // The schema file carries its own namespace list, which is swapped for the new name. The
        // pattern runs to the first closing bracket, across line breaks too. The replacement is a
        // format text in which a dollar sign would be special; names such as test/plan1 have none.
        const std::string text =
            std::regex_replace(schema.str(), std::regex(R"("namespaces": \[[^\]]*\])"), "\"namespaces\": [\"" + ns + "\"]");
        smissim::loadFixtureText(*provider, text, "schema");
        const std::string P = prefix;
        // The class the system lookups take for the vendor's array.
        const std::string sys = P == "FUJITSU" ? "FUJITSU_StorageComputerSystem"
                                : P == "IBMTSSVC" ? "IBMTSSVC_Cluster"
                                                  : P + "_StorageSystem";
        // One template serves the vendors, so V1's class declares properties that just some of
        // them read, such as UserDSPName for 3PAR and Purpose for Eternus. The association at the
        // end ties V1 to P0, which is how "null" as the pool name leads to P0; P1 has no such tie
        // and must be asked for by name. V1's 512 x 2097152 bytes give the 1073741824 expected at
        // position 3.
        smissim::loadFixtureText(*provider, R"({"namespace": ")" + ns + R"(", "classes": [
            {"name": ")" + sys + R"(", "superclass": "CIM_ComputerSystem"},
            {"name": ")" + P + R"(_StoragePool", "superclass": "CIM_StoragePool", "properties": {"NativeStatus": "uint16"}},
            {"name": ")" + P + R"(_StorageVolume", "superclass": "CIM_StorageVolume",
             "properties": {"IsSpaceEfficient": "boolean", "GroupName": "string", "PreferredNode": "string",
                            "ThinlyProvisioned": "boolean", "UserDSPName": "string", "Purpose": "string"}},
            {"name": ")" + P + R"(_AllocatedFromStoragePool", "superclass": "CIM_AllocatedFromStoragePool"},
            {"name": ")" + P + R"(_StorageSetting", "superclass": "CIM_ManagedElement", "keys": ["InstanceID"]},
            {"name": "CIM_StorageSetting", "superclass": "CIM_ManagedElement", "keys": ["InstanceID"]},
            {"name": "CIM_ElementSettingData", "association": true,
             "properties": {"ManagedElement": {"type": "reference", "class": "CIM_ManagedElement", "key": true},
                            "SettingData": {"type": "reference", "class": "CIM_ManagedElement", "key": true}}},
            {"name": "FUJITSU_ThinProvisioningPool", "superclass": "CIM_StoragePool"},
            {"name": ")" + P + R"(_IOGroup", "superclass": "CIM_ComputerSystem"},
            {"name": ")" + P + R"(_Node", "superclass": "CIM_ComputerSystem"},
            {"name": ")" + P + R"(_StorageVolumeSetting", "superclass": "CIM_ManagedElement", "keys": ["InstanceID"],
             "properties": {"StorageVolume_DeviceID": "string", "PreferredManager": "string"}},
            {"name": ")" + P + R"(_StorageProcessorSystem", "superclass": "CIM_ComputerSystem"}],
          "instances": [
            {"class": ")" + sys + R"(", "id": "sys",
             "properties": {"CreationClassName": ")" + sys + R"(", "Name": ")" + kSystem + R"("}},
            {"class": ")" + P + R"(_StoragePool", "id": "p0",
             "properties": {"InstanceID": ")" + P + R"(:SYS-0001:P0", "ElementName": "P0"}},
            {"class": ")" + P + R"(_StoragePool", "id": "p1",
             "properties": {"InstanceID": ")" + P + R"(:SYS-0001:P1", "ElementName": "P1"}},
            {"class": ")" + P + R"(_StorageVolume", "id": "v1",
             "properties": {"SystemCreationClassName": ")" + P + R"(_StorageSystem", "SystemName": "SYS-0001",
                            "CreationClassName": ")" + P + R"(_StorageVolume", "DeviceID": "V1",
                            "Name": ")" + kV1Name + R"(", "BlockSize": 512, "NumberOfBlocks": 2097152)" +
                                                         v1Props + R"(}},
            {"class": ")" + P + R"(_AllocatedFromStoragePool",
             "properties": {"Antecedent": {"ref": "p0"}, "Dependent": {"ref": "v1"}}})" +
                                                     extra + "]}",
                                 "test");
        return ns;
    }

    // rc is 0 for a finished plan. The failing plans in these tests leave out empty.
    struct Plan {
        int rc;
        Strings out;
    };
    // A new SmisAction and a new output list are used for each call, so no state of one plan
    // reaches the next and an empty list afterwards means that nothing was written.
    Plan plan(OmCimConnection& conn, Strings in, const std::string& source = kV1Name,
              OMSO::SnapInfo* descriptor = nullptr) {
        SmisAction action;
        action.SetSnapInfo(descriptor);
        Plan p;
        p.rc = action.CreateStorageVolParams(conn, in, source, p.out);
        return p;
    }
    // Reduces a path entry to one of its key values, so that the checks do not depend on how the
    // path is spelled. The list writes "null" where there is no object, and that text is passed
    // through to be compared like a key.
    static std::string key(const std::string& pathText, const char* name) {
        if (pathText == "null") return "null";
        CIMObjectPath p(pathText);
        return OmCimUtil().GetPropByObjPath(p, name);
    }
    bool logged(const std::string& part) const { return cap.contains(part); }

    void TearDown() override {
        // The pool check override is set through a static call and would outlive this fixture.
        // Without the reset, later tests in the process would plan with the check switched off.
        OMPlatformInfo::reset();
        ProviderTest::TearDown();
    }

    int loaded = 0;
};

TEST_F(VolParamsTest, EachVendorsListHasItsEntries) {
    struct Case {
        const char* what;
        std::string prefix;
        std::string v1Props;
        std::string extra;
        Strings in;
        Strings tail;  // entries from position 4 on; "<key>" entries compared by a key below
    };
    // Both names end in the CPG that V1 gives as its UserDSPName. The first part tells thin from
    // full, so a case can see which of the two was picked.
    const std::string thinSetting = "3PAR:ThinProvisionedVolumeSetting from DynamicStoragePool cpg1";
    const std::string fullSetting = "3PAR:FullyProvisionedVolumeSetting from DynamicStoragePool cpg1";
    // The CPG's settings name no array: the source's pool shows them.
    const std::string settings =
        R"(, {"class": "CIM_StorageSetting", "id": "thin", "properties": {"InstanceID": ")" + thinSetting +
        R"("}}, {"class": "CIM_StorageSetting", "id": "full", "properties": {"InstanceID": ")" + fullSetting +
        R"("}}, {"class": "CIM_ElementSettingData", "properties": {"ManagedElement": {"ref": "p0"}, "SettingData": {"ref": "thin"}}},
        {"class": "CIM_ElementSettingData", "properties": {"ManagedElement": {"ref": "p0"}, "SettingData": {"ref": "full"}}})";
    // For 3PAR the fourth input decides: "1" gives the thin setting and flag 1, "2" the full
    // setting and flag 0 although the source is thin, and "0" follows the source. A missing
    // setting leaves "null" but keeps the flag. For Eternus, "+0x06" in Purpose gives 1 unless
    // "+0x00" is there as well. A pool asked for by name overrules the source: T1 gives 1 despite
    // "+0x00", and P1 gives 0 despite "+0x06".
    const std::vector<Case> cases = {
        {"HP EVA: five entries", "HPEVA", "", "", {kSystem, "t1", "null"}, {"null"}},
        {"3PAR, three inputs: nothing read, not thin", "TPD", R"(, "ThinlyProvisioned": true, "UserDSPName": "cpg1")",
         settings, {kSystem, "t1", "null"}, {"null", "0"}},
        {"3PAR, thin asked, the source's CPG", "TPD", R"(, "UserDSPName": "cpg1")", settings,
         {kSystem, "t1", "null", "1"}, {thinSetting, "1"}},
        {"3PAR, thick asked of a thin source", "TPD", R"(, "ThinlyProvisioned": true, "UserDSPName": "cpg1")",
         settings, {kSystem, "t1", "null", "2"}, {fullSetting, "0"}},
        {"3PAR, the source tells, no setting", "TPD", R"(, "ThinlyProvisioned": true, "UserDSPName": "cpg1")", "",
         {kSystem, "t1", "null", "0"}, {"null", "1"}},
        {"Eternus, thin source", "FUJITSU", R"(, "Purpose": "a+0x06")", "", {kSystem, "t1", "null"}, {"null", "1"}},
        {"Eternus, both markers", "FUJITSU", R"(, "Purpose": "+0x06+0x00")", "", {kSystem, "t1", "null"},
         {"null", "0"}},
        {"Eternus, a thin pool by name", "FUJITSU", R"(, "Purpose": "+0x00")",
         R"(, {"class": "FUJITSU_ThinProvisioningPool", "properties": {"InstanceID": "SYS-0001##TPP1", "ElementName": "T1"}})",
         {kSystem, "t1", "T1"}, {"null", "1"}},
        {"Eternus, an ordinary pool by name", "FUJITSU", R"(, "Purpose": "+0x06")", "", {kSystem, "t1", "P1"},
         {"null", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OmCimConnection& conn = connect(load(c.prefix, c.v1Props, c.extra));
        const Plan p = plan(conn, c.in);
        ASSERT_EQ(0, p.rc) << cap.dump();
        // Has to stop the test on a wrong length, since the lines below index the list up to
        // position 4.
        ASSERT_EQ(4 + c.tail.size(), p.out.size());
        EXPECT_EQ(kSystem, p.out[0]);
        EXPECT_EQ("t1", p.out[1]);
        std::string poolText = p.out[2];
        // The entry is a path, so the pool is read back from the provider and compared by
        // ElementName. "null" stands for the source's own pool, P0.
        EXPECT_EQ(c.in[2] == "null" ? "P0" : c.in[2], OmCimUtil().GetCIMProp(conn, poolText, "ElementName"));
        EXPECT_EQ("1073741824", p.out[3]);
        Strings tail(p.out.begin() + 4, p.out.end());
        // For these vendors position 4 is the one tail entry that can be a path; the flag after it
        // is compared as plain text.
        if (tail[0] != "null") tail[0] = key(tail[0], "InstanceID");
        EXPECT_EQ(c.tail, tail);
    }
}

TEST_F(VolParamsTest, IbmSvcPoolStatusAndTheStep) {
    // GroupName is matched with the ElementName of the IO group instance below, which puts the
    // path of SYS-0001:0 at position 6.
    const std::string v1 = R"(, "GroupName": "io_grp0", "PreferredNode": "1", "IsSpaceEfficient": false)";
    const std::string group =
        R"(, {"class": "IBMTSSVC_IOGroup", "properties": {"CreationClassName": "IBMTSSVC_IOGroup", "Name": "SYS-0001:0", "ElementName": "io_grp0"}})";
    {
        SCOPED_TRACE("eight entries with a type, a null type without");
        OmCimConnection& conn = connect(load("IBMTSSVC", v1, group));
        Plan p = plan(conn, {kSystem, "t1", "P1", "4"});
        ASSERT_EQ(0, p.rc) << cap.dump();
        ASSERT_EQ(8u, p.out.size());
        EXPECT_EQ("IBMTSSVC:SYS-0001:P1", key(p.out[2], "InstanceID"));
        EXPECT_EQ("4", p.out[5]);
        EXPECT_EQ("SYS-0001:0", key(p.out[6], "Name"));
        // Without a fourth input the list keeps its length and holds "null" at position 5, so the
        // entries behind it do not move up.
        p = plan(conn, {kSystem, "t1", "null"});
        ASSERT_EQ(0, p.rc);
        ASSERT_EQ(8u, p.out.size());
        EXPECT_EQ("null", p.out[5]);
    }
    {
        SCOPED_TRACE("a pool that is not online");
        // The status has to be given for a pool to be refused: P1 carries no NativeStatus and is
        // accepted in the block above, while 3 is refused.
        const std::string offline =
            R"(, {"class": "IBMTSSVC_StoragePool", "properties": {"InstanceID": "IBMTSSVC:SYS-0001:OFF", "ElementName": "OFF", "NativeStatus": 3}})";
        OmCimConnection& conn = connect(load("IBMTSSVC", v1, group + offline));
        Plan p = plan(conn, {kSystem, "t1", "OFF", "4"});
        // An offline pool gives 1 and not the 650015 of a name that is not found, so the two can
        // be told apart.
        EXPECT_EQ(1, p.rc);
        EXPECT_TRUE(p.out.empty());
        EXPECT_TRUE(logged("is not online. Native Status is [3]."));
        // Connection, namespace and input stay the same as in the refused plan, so the override
        // alone turns the result from 1 into 0. TearDown() takes it back.
        OMPlatformInfo::setValue(OmSmisConfig::HostmodSection(), "nIBMSVCDisablePoolCheck", "1");
        p = plan(conn, {kSystem, "t1", "OFF", "4"});
        EXPECT_EQ(0, p.rc);
        EXPECT_TRUE(logged("Pool online check skipped due to registry override"));
    }
}

// The LSI-family controller is the one the source's own setting names, among
// the named array's controllers: an empty id, a short id that is part of the
// source's, the setting of a volume whose Name the source's holds, and a
// second array's setting for a volume of the same DeviceID (listed first)
// are never taken.
TEST_F(VolParamsTest, LsiControllerIsTheOwnerOfTheSourcesOwnSetting) {
    // An unfinished instance: it ends in a comma, and each use adds SystemName, DeviceID and Name
    // and closes both braces.
    const std::string volume = R"(, {"class": "LSISSI_StorageVolume", "properties": {
        "SystemCreationClassName": "LSISSI_StorageSystem", "CreationClassName": "LSISSI_StorageVolume",
        "BlockSize": 512, "NumberOfBlocks": 2097152, )";
    // The processors are their arrays' by their CIM_ComponentCS ties (a Name
    // "<array>:<controller>" names no array on this provider).
    const std::string extra = R"(,
        {"class": "LSISSI_StorageSystem", "properties": {"CreationClassName": "LSISSI_StorageSystem", "Name": "SYS-00019"}})" +
        volume + R"("SystemName": "SYS-00019", "DeviceID": "V1", "Name": "6005TWIN"}})" +
        volume + R"("SystemName": "SYS-0001", "DeviceID": "60080e50aaaa1a0", "Name": "60080e50aaaa1a0"}})" +
        volume + R"("SystemName": "SYS-0001", "DeviceID": "60080e50aaaa1a09", "Name": "60080e50aaaa1a09"}},
        {"class": "LSISSI_StorageVolumeSetting", "properties": {"InstanceID": "t1", "StorageVolume_DeviceID": "V1", "PreferredManager": "SYS-00019:ctrlA"}},
        {"class": "LSISSI_StorageVolumeSetting", "properties": {"InstanceID": "s0", "StorageVolume_DeviceID": "", "PreferredManager": "SYS-0001:ctrlA"}},
        {"class": "LSISSI_StorageVolumeSetting", "properties": {"InstanceID": "s1", "StorageVolume_DeviceID": "V", "PreferredManager": "SYS-0001:ctrlA"}},
        {"class": "LSISSI_StorageVolumeSetting", "properties": {"InstanceID": "s2", "StorageVolume_DeviceID": "V1", "PreferredManager": "SYS-0001:ctrlB"}},
        {"class": "LSISSI_StorageVolumeSetting", "properties": {"InstanceID": "s3", "StorageVolume_DeviceID": "60080e50aaaa1a0", "PreferredManager": "SYS-0001:ctrlB"}},
        {"class": "LSISSI_StorageProcessorSystem", "properties": {"CreationClassName": "LSISSI_StorageProcessorSystem", "Name": "SYS-00019:ctrlA"}},
        {"class": "LSISSI_StorageProcessorSystem", "properties": {"CreationClassName": "LSISSI_StorageProcessorSystem", "Name": "SYS-0001:ctrlA"}},
        {"class": "LSISSI_StorageProcessorSystem", "properties": {"CreationClassName": "LSISSI_StorageProcessorSystem", "Name": "SYS-0001:ctrlB"}},
        {"class": "CIM_ComponentCS", "properties": {"GroupComponent": {"ref": "sys"}, "PartComponent": {"path": "LSISSI_StorageProcessorSystem.CreationClassName=\"LSISSI_StorageProcessorSystem\",Name=\"SYS-0001:ctrlA\""}}},
        {"class": "CIM_ComponentCS", "properties": {"GroupComponent": {"ref": "sys"}, "PartComponent": {"path": "LSISSI_StorageProcessorSystem.CreationClassName=\"LSISSI_StorageProcessorSystem\",Name=\"SYS-0001:ctrlB\""}}},
        {"class": "CIM_ComponentCS", "properties": {"GroupComponent": {"path": "LSISSI_StorageSystem.CreationClassName=\"LSISSI_StorageSystem\",Name=\"SYS-00019\""}, "PartComponent": {"path": "LSISSI_StorageProcessorSystem.CreationClassName=\"LSISSI_StorageProcessorSystem\",Name=\"SYS-00019:ctrlA\""}}})";
    const std::string ns = load("LSISSI", "", extra);
    OmCimConnection& conn = connect(ns);
    // A source may be given as a full object path instead of a Name. The SystemName in it
    // separates this V1 from the volume with the same DeviceID on SYS-00019.
    auto pathOf = [&](const std::string& deviceId) {
        return "//h/" + ns + ":LSISSI_StorageVolume.CreationClassName=\"LSISSI_StorageVolume\",DeviceID=\"" + deviceId +
               "\",SystemCreationClassName=\"LSISSI_StorageSystem\",SystemName=\"SYS-0001\"";
    };
    struct Case {
        const char* what;
        std::string source;
        std::string controller;  // Name key, "null" for none
    };
    const std::vector<Case> cases = {
        {"V1 by path", pathOf("V1"), "SYS-0001:ctrlB"},
        {"V1 by Name", kV1Name, "SYS-0001:ctrlB"},
        {"no setting of its own, by Name", "60080e50aaaa1a09", "null"},
        {"no setting of its own, by path", pathOf("60080e50aaaa1a09"), "null"},
        {"the other volume's own", "60080e50aaaa1a0", "SYS-0001:ctrlB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one connection and logged() searches the whole capture. Without
        // clearing, the "Unable to derive" line of the two "null" cases would still be found in
        // the last case, which expects none.
        cap.clear();
        const Plan p = plan(conn, {kSystem, "t1", "P0"}, c.source);
        // A controller that cannot be found is no failure: the plan succeeds and position 5 holds
        // "null".
        ASSERT_EQ(0, p.rc) << cap.dump();
        ASSERT_EQ(6u, p.out.size());
        EXPECT_EQ(c.controller, key(p.out[5], "Name"));
        // The search is for the longer name because SYS-0001 is itself the beginning of SYS-00019
        // and is expected in the entries.
        for (const std::string& entry : p.out) EXPECT_EQ(std::string::npos, entry.find("SYS-00019")) << entry;
        // Checked in both directions: the line has to appear when there is no controller and must
        // be absent when one was found.
        EXPECT_EQ(c.controller == "null", logged("Unable to derive prefered controller for the storage volume"));
    }
}

TEST_F(VolParamsTest, FailuresLeaveTheListUntouched) {
    struct Case {
        const char* what;
        Strings in;
        std::string source;
        int rc;
        std::string line;
    };
    // Too few inputs give 650009, while a volume, pool or property that is not found gives 650015.
    // The partial Name is V1's without its first digit, so a search by containment would wrongly
    // find V1. "null" is a keyword in lower case only; "NULL" is looked up as a pool name and
    // fails.
    const std::vector<Case> cases = {
        {"two inputs", {kSystem, "t1"}, kV1Name, 650009, "need: SystemName NewVolName DGName"},
        {"unknown Name", {kSystem, "t1", "null"}, "60050768UNKNOWN", 650015, " LUN UUID 60050768UNKNOWN not found"},
        {"a part of a Name", {kSystem, "t1", "null"}, std::string(kV1Name).substr(1), 650015,
         " LUN UUID " + std::string(kV1Name).substr(1) + " not found"},
        {"unknown pool", {kSystem, "t1", "P9"}, kV1Name, 650015, "Class CIM_StoragePool: name P9 not found"},
        {"NULL is a name", {kSystem, "t1", "NULL"}, kV1Name, 650015, "Class CIM_StoragePool: name NULL not found"},
        {"Eternus source without Purpose", {kSystem, "t1", "null"}, kV1Name, 650015,
         " Can not get property [Purpose] of source volume"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The vendor follows from the case text: one that begins with "Eternus" gets the FUJITSU
        // prefix, others get HPEVA. An Eternus case added later has to begin with that word.
        OmCimConnection& conn = connect(load(std::string(c.what).find("Eternus") == 0 ? "FUJITSU" : "HPEVA", ""));
        const Plan p = plan(conn, c.in, c.source);
        EXPECT_EQ(c.rc, p.rc);
        EXPECT_TRUE(p.out.empty());
        EXPECT_TRUE(logged(c.line)) << c.line;
    }
    SCOPED_TRACE("a CIM error on the source read");
    OmCimConnection& conn = connect(load("HPEVA", ""));
    // Set after the connection is made and before the plan. A CIM error has to come out as 1, not
    // as the 650015 that would tell the caller the object does not exist.
    smistest::failNext(*server, CIM_ERR_FAILED, "GetInstance", 10);
    const Plan p = plan(conn, {kSystem, "t1", "P1"});
    EXPECT_EQ(1, p.rc);
    EXPECT_TRUE(logged(": Caught CIMException: "));

    // The earlier SCOPED_TRACE is still in scope, so a failure from here on prints both texts,
    // with this one describing the step that failed.
    SCOPED_TRACE("a refused login is no missing volume");
    OmCimConnection& refused = connect(load("HPEVA", ""));
    // With the login refused, the source lookup finds nothing and would end in 650015 like a
    // missing volume. The result must be 1 instead, so that a caller does not take the volume for
    // deleted.
    server->faults().unauthorized(1000);
    const Plan r = plan(refused, {kSystem, "t1", "null"});
    // Faults are lifted before the checks, so the refusal covers this one plan.
    server->faults().clear();
    EXPECT_EQ(1, r.rc);
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(logged("The provider refused the login (HTTP 401): result 650015 is a failure")) << cap.dump();
}

// On the shipped fixtures: each vendor's planned list, fed to "createvol",
// makes a volume of the source's size in the source's pool.
TEST_F(VolParamsTest, EachPlannedListCreatesAVolumeLikeItsSource) {
    struct Case {
        const char* ns;
        std::string system;
        std::string source;  // Name
        Strings extra;       // input after SystemName NewVolName DGName
        std::size_t entries;
        std::string entry5;  // "" = not checked
    };
    // The two IBM cases both ask for "5", yet the second must plan "6": the entry depends on the
    // source volume as well and is not simply a copy of the input. Eternus and LSI take no fourth
    // input. The LSI entry at position 5 is a path, so it is left unchecked here and compared by
    // its Name further down.
    const std::vector<Case> cases = {
        {"root/ibm", "0000020060C14A2C", "60050768018106A4A800000000000030", {"5"}, 8, "5"},
        {"root/ibm", "0000020060C14A2C", "60050768018106A4A800000000000031", {"5"}, 8, "6"},
        {"root/tpd", "3PAR-1400123", "60002AC0000000000000006700001234", {"1"}, 6, "1"},
        {"root/eternus", "ET092DCU#4601234567", "600000E00D2A0000002A123400200000", {}, 6, "1"},
        {"root/LsiArray13", "60080e500023c7340000", "60080e500023c73400000e9a4e5c1a09", {}, 6, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ns) + " " + c.source);
        OmCimConnection& conn = connect(c.ns);
        // The new name ends in the last four characters of the source's Name, for example
        // like-0030, which tells the two IBM volumes apart in one namespace. A Name shorter than
        // four characters would make substr throw.
        Strings in = {c.system, "like-" + c.source.substr(c.source.size() - 4), "null"};
        in.insert(in.end(), c.extra.begin(), c.extra.end());
        Plan p = plan(conn, in, c.source);
        ASSERT_EQ(0, p.rc) << cap.dump();
        ASSERT_EQ(c.entries, p.out.size());
        EXPECT_EQ("1073741824", p.out[3]);
        if (!c.entry5.empty()) {
            EXPECT_EQ(c.entry5, p.out[5]);
        }
        if (std::string(c.ns) == "root/LsiArray13") {
            EXPECT_EQ("60080e500023c7340000:ctrlB", key(p.out[5], "Name"));
        }
        if (std::string(c.ns) == "root/ibm" && c.entry5 == "5") {
            EXPECT_EQ("0000020060C14A2C:Standard", key(p.out[4], "InstanceID"));
        }
        if (std::string(c.ns) == "root/tpd") {
            EXPECT_EQ("3PAR:ThinProvisionedVolumeSetting from DynamicStoragePool cpg1", key(p.out[4], "InstanceID"));
        }

        // A second SmisAction creates the volume, so whatever it needs has to come from the
        // planned list and not from state left by the planning.
        SmisAction create;
        std::string made;
        ASSERT_EQ(0, create.CreateStorageVolume(conn, p.out, made)) << cap.dump();
        ASSERT_FALSE(made.empty());
        OmCimUtil util;
        const std::string blocks = util.GetCIMProp(conn, made, "NumberOfBlocks");
        const std::string blockSize = util.GetCIMProp(conn, made, "BlockSize");
        // Compares the product and not the two factors, so a provider may use another block size
        // as long as the volume has the source's 1073741824 bytes. stoull throws if either
        // property is empty.
        EXPECT_EQ(1073741824ull, std::stoull(blocks) * std::stoull(blockSize));
        CIMObjectPath madePath{String(made)};
        // The pool is found by following the new volume's association, not by looking at the
        // request, so this checks where the volume really ended up.
        const CIMObjectPath pool = util.GetObjPathByAssnProp(conn, madePath, "CIM_StoragePool",
                                                             "CIM_AllocatedFromStoragePool", "InstanceID", "");
        EXPECT_EQ(key(p.out[2], "InstanceID"), OmCimUtil().GetPropByObjPath(const_cast<CIMObjectPath&>(pool), "InstanceID"));
    }
}

// Two arrays of one provider whose objects share ElementNames: planning on
// either takes the named array's pool, IO group, node and goal, and the
// volume "createvol" makes from the plan is made by its service with nothing
// of the other array in the request; a pool only the other array has is not
// found (nothing planned, nothing sent). The replica planning takes its pool
// the same way.
TEST_F(VolParamsTest, PlansOnlyWithTheNamedArraysObjects) {
    const std::string fixtures = SMIS_FIXTURES_DIR;
    // Both files are loaded before the connections that plan on them.
    smissim::loadFixtureFile(*provider, fixtures + "/lookups/20-ibm-svc.json");
    smissim::loadFixtureFile(*provider, fixtures + "/systems/30-3par.json");
    // Planning is done on second, and first is the id that must not turn up. Neither id contains
    // the other, so a plain text search can tell them apart.
    const std::string first = "0000020060C14A2C", second = "0000020060C14B3D";
    const std::string shared = "60050768018106A4A800000000000010";  // a volume Name of both clusters
    OmCimConnection& ibm = connect("root/ibm");
    // Because both clusters have a volume of this Name, the Name alone cannot settle the source;
    // the system given as the first input has to.
    Plan p = plan(ibm, {second, "newB", "MDISKGRP0", "5"}, shared);
    ASSERT_EQ(0, p.rc) << cap.dump();
    ASSERT_EQ(8u, p.out.size());
    EXPECT_EQ("IBMTSSVC:StoragePool-" + second + "-0", key(p.out[2], "InstanceID"));
    EXPECT_EQ(second + ":Standard", key(p.out[4], "InstanceID"));
    EXPECT_EQ(second + ":0", key(p.out[6], "Name"));
    EXPECT_EQ(second + ":3", key(p.out[7], "Name"));
    // Covers the entries that are not compared one by one above, and catches the other cluster's
    // id in a part of a path that key() does not look at.
    for (const std::string& entry : p.out) EXPECT_EQ(std::string::npos, entry.find(first)) << entry;

    // Drops the requests made by the planning, so the count below covers the creation alone.
    server->log().clear();
    SmisAction create;
    std::string made;
    ASSERT_EQ(0, create.CreateStorageVolume(ibm, p.out, made)) << cap.dump();
    std::size_t sent = 0;
    for (const auto& r : server->log().entries()) {
        // Extrinsic requests are the method calls on a service. Intrinsic reads are skipped, since
        // an enumeration may well touch objects of both clusters.
        if (!r.extrinsic) continue;
        ++sent;
        EXPECT_NE(std::string::npos, r.object.find("SystemName=\"" + second + "\"")) << r.object;
        for (const auto& param : r.params) EXPECT_EQ(std::string::npos, param.value.find(first)) << param.value;
    }
    // Without this count the loop above would also pass on a log that holds no method call.
    EXPECT_EQ(1u, sent);
    OmCimUtil util;
    CIMObjectPath madePath{String(made)};
    CIMObjectPath pool = util.GetObjPathByAssnProp(ibm, madePath, "CIM_StoragePool", "CIM_AllocatedFromStoragePool",
                                                   "InstanceID", "");
    EXPECT_EQ("IBMTSSVC:StoragePool-" + second + "-0", util.GetPropByObjPath(pool, "InstanceID"));

    // The replica planning's pool.
    SmisAction replica;
    Strings prepared;
    // The pool is written in lower case here while the plan above used MDISKGRP0, and both must
    // lead to the same pool of second, since names are compared without regard to case.
    ASSERT_TRUE(replica.PrepareCreateReplica(ibm, {second, "r1", "5", shared, "null", "mdiskgrp0"}, prepared));
    ASSERT_EQ(6u, prepared.size());
    for (const std::string& entry : prepared) EXPECT_EQ(std::string::npos, entry.find(first)) << entry;
    EXPECT_EQ("IBMTSSVC:StoragePool-" + second + "-0", key(prepared[5], "InstanceID"));

    // 3PAR: FC_r6 is only the other array's CPG.
    OmCimConnection& tpd = connect("root/tpd");
    const std::string vv103 = "60002AC0000000000000006700001234";
    p = plan(tpd, {"3PAR-1400123", "newA", "FC_r6", "1"}, vv103);
    EXPECT_EQ(650015, p.rc);
    EXPECT_TRUE(p.out.empty());
    EXPECT_TRUE(logged("Class CIM_StoragePool: name FC_r6 not found"));
    // The list still holds the six IBM entries. It has to be empty before the next call, or the
    // check that a failed preparation writes nothing could not hold.
    prepared.clear();
    EXPECT_FALSE(replica.PrepareCreateReplica(tpd, {"3PAR-1400123", "r1", "5", vv103, "null", "FC_r6"}, prepared));
    EXPECT_TRUE(prepared.empty());
    // The counterpart of the refused FC_r6: a CPG of the named array is found, again with the case
    // of its name ignored.
    ASSERT_TRUE(replica.PrepareCreateReplica(tpd, {"3PAR-1400123", "r1", "5", vv103, "null", "fc_r5"}, prepared));
    EXPECT_EQ("TPD:CPG:FC_r5", key(prepared[5], "InstanceID"));
    EXPECT_TRUE(calls().empty());
}

// A 3PAR setting named after a CPG is the named array's only when its pool
// (or the array) shows it: another array's CPG of the same name is not this
// one's.
TEST_F(VolParamsTest, A3parSettingOfAnotherArraysCpgIsNotTaken) {
    const std::string thin = "3PAR:ThinProvisionedVolumeSetting from DynamicStoragePool cpg1";
    // The setting's name fits V1's UserDSPName, but its one tie leads to the cpg1 of SYS-0002.
    // Matching by name alone would take it.
    const std::string extra = R"(,
        {"class": "TPD_StorageSystem", "id": "sys2", "properties": {"CreationClassName": "TPD_StorageSystem", "Name": "SYS-0002"}},
        {"class": "TPD_StoragePool", "id": "cpg1b", "properties": {"InstanceID": "TPD:SYS-0002:cpg1", "ElementName": "cpg1"}},
        {"class": "CIM_StorageSetting", "id": "thin", "properties": {"InstanceID": ")" + thin + R"("}},
        {"class": "CIM_ElementSettingData", "properties": {"ManagedElement": {"ref": "cpg1b"}, "SettingData": {"ref": "thin"}}})";
    OmCimConnection& conn = connect(load("TPD", R"(, "UserDSPName": "cpg1")", extra));
    Plan p = plan(conn, {kSystem, "t1", "null", "1"});
    // Refusing the setting does not fail the plan. The list keeps its six entries, with "null" in
    // the setting's place.
    ASSERT_EQ(0, p.rc) << cap.dump();
    ASSERT_EQ(6u, p.out.size());
    EXPECT_EQ("null", p.out[4]);
    EXPECT_TRUE(logged("does not belong to system [SYS-0001]"));
}

// A pool whose ElementName equals the name wins over one listed before it
// whose name merely contains it: the volume is made in Disk_Pool, not in
// Disk_Pool_1.
TEST_F(VolParamsTest, AnEqualPoolNameWinsOverAContainingOne) {
    // Adds the pool to a shipped namespace, behind the instances already there, so the pool whose
    // name merely contains "Disk_Pool" comes up first in a listing. Taking the first name that
    // contains the text would therefore give the wrong pool.
    smissim::loadFixtureText(*provider, R"({"namespace": "root/LsiArray13", "instances": [
        {"class": "LSISSI_StoragePool", "properties": {"InstanceID": "60080e500023c7340000:pool9",
         "ElementName": "Disk_Pool"}}]})", "test");
    OmCimConnection& conn = connect("root/LsiArray13");
    Plan p = plan(conn, {"60080e500023c7340000", "like-1a09", "Disk_Pool"}, "60080e500023c73400000e9a4e5c1a09");
    ASSERT_EQ(0, p.rc) << cap.dump();
    EXPECT_EQ("60080e500023c7340000:pool9", key(p.out[2], "InstanceID"));

    SmisAction create;
    std::string made;
    ASSERT_EQ(0, create.CreateStorageVolume(conn, p.out, made)) << cap.dump();
    OmCimUtil util;
    CIMObjectPath madePath{String(made)};
    CIMObjectPath pool = util.GetObjPathByAssnProp(conn, madePath, "CIM_StoragePool", "CIM_AllocatedFromStoragePool",
                                                   "InstanceID", "");
    // Reads the pool's name through the new volume's association, which shows the result on the
    // provider. The loop below looks at the request that led to it.
    EXPECT_EQ("Disk_Pool", util.GetCIMProp(conn, pool, "ElementName"));
    std::size_t sent = 0;
    for (const auto& r : server->log().entries()) {
        if (!r.extrinsic) continue;
        ++sent;
        EXPECT_EQ("CreateOrModifyElementFromStoragePool", r.operation);
        for (const auto& param : r.params) {
            if (param.name == "InPool") {
                EXPECT_NE(std::string::npos, param.value.find("pool9")) << param.value;
            }
        }
    }
    // The log is not cleared between planning and creation here, so a method call sent by the
    // planning would raise the count as well.
    EXPECT_EQ(1u, sent);
}

}  // namespace

}  // namespace smis_action_vol_params_test
