// Initiator groups, device mapping and the array listings of the SMI-S array
// interface, against an in-process smis-sim over loopback HTTP: attached to a
// seeded simulated SAN of two arrays, or holding fixtures only. Every
// operation here reads: no extrinsic method is sent and the SAN is left as it
// was.
#include "ArrayAPI_SMIS.h"
#include "SanFixture.h"

#include <smissim/EmcSanModel.h>
#include <smissim/Fixtures.h>
#include <smissim/Provider.h>
#include <smissim/Server.h>

#include <simarray/control.h>
#include <simarray/store.h>

#include <host/HostLog.h>
#include <host/LuUtils.h>
#include <host/OMPlatformInfo.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace array_apimapping_test {

using namespace Pegasus;

namespace {

using Strings = std::vector<std::string>;
using Names = std::set<std::string>;

// The server is started with this pair and init() sends the same one. TearDown searches the
// captured log for kPassword, so the password must stay a text that no ordinary log line would
// contain.
const char kUser[] = "map-reader";
const char kPassword[] = "Map-Read-Pw-7";
const char kA[] = "000197800123";
const char kB[] = "000197800456";
// The letter case matters: lookups in these tests succeed with the upper-case spelling, while the
// same digits in lower case end in "not found".
const char kW[] = "10000000C9A1B2C3";
const char kW2[] = "10000000C9A1B2C4";
const char kSgTag[] = "ArrayAPI_SMIS::getStorageGroupsForHBA";
const char kMapTag[] = "ArrayAPI_SMIS::mapDevice";

// The two-array SAN, and on A: IG3 holding W2 in no view and device group dg.
nlohmann::json scenario() {
    // Parsed anew on each call, so the edits below stay out of the shared kTwoArraySan text.
    // Element 0 is the array the tests address as kA.
    nlohmann::json s = nlohmann::json::parse(arrayapitest::kTwoArraySan);
    nlohmann::json& a = s["arrays"][0];
    // Seeded in lower case but asked for as kW2 in upper case. The kW2 lookups get past the
    // hardware ID and stop at "No Storage Group found", which shows that the provider presents the
    // name in upper case.
    a["initiatorGroups"].push_back(nlohmann::json::parse(R"({"name": "IG3", "initiators": ["10000000c9a1b2c4"]})"));
    // Array B gets no such key, and the listing test counts on that. The member 0ABCE is the
    // device text that the symdgshow tests count in the log.
    a["deviceGroups"] =
        nlohmann::json::parse(R"([{"name": "dg", "members": [{"device": "0ABCE", "logicalName": "DEV001"}]}])");
    return s;
}

// Fixture-only provider: hardware ID AAAA is in no group; BBBB's only group
// has an InstanceID in the path form ("SYMMETRIX-+-"), though a view joins
// it to a storage group.
const char* kLooseFixture = R"({"namespace": "root/emc", "instances": [
  {"class": "SE_StorageHardwareID", "id": "hwA",
   "properties": {"InstanceID": "W-+-AAAA", "ElementName": "AAAA", "StorageID": "AAAA"}},
  {"class": "SE_StorageHardwareID", "id": "hwB",
   "properties": {"InstanceID": "W-+-BBBB", "ElementName": "BBBB", "StorageID": "BBBB"}},
  {"class": "SE_InitiatorMaskingGroup", "id": "igx",
   "properties": {"InstanceID": "SYMMETRIX-+-000197800123+IGX", "ElementName": "IGX"}},
  {"class": "CIM_MemberOfCollection", "properties": {"Collection": {"ref": "igx"}, "Member": {"ref": "hwB"}}},
  {"class": "SE_DeviceMaskingGroup", "id": "sgx",
   "properties": {"InstanceID": "SYMMETRIX-+-000197800123-+-SGX", "ElementName": "SGX"}},
  {"class": "Symm_LunMaskingView", "id": "mvx",
   "properties": {"SystemCreationClassName": "Symm_StorageSystem", "SystemName": "SYMMETRIX-+-000197800123",
                  "CreationClassName": "Symm_LunMaskingView", "DeviceID": "MVX"}},
  {"class": "CIM_AssociatedInitiatorMaskingGroup", "properties": {"Antecedent": {"ref": "mvx"}, "Dependent": {"ref": "igx"}}},
  {"class": "CIM_AssociatedDeviceMaskingGroup", "properties": {"Antecedent": {"ref": "mvx"}, "Dependent": {"ref": "sgx"}}}
]})";

// Seeds the SAN in SetUp but starts no server: a test calls connected() first, which also picks
// between the SAN and the loose fixture. The helpers that read server or sanBefore need that call
// to have been made.
class ArrayApiMapping : public arrayapitest::SeededSanTest {
protected:
    ArrayApiMapping() : SeededSanTest("arrayapi-map") {}

    void SetUp() override { seedSan(scenario()); }

    // The interface is released while its server still runs, so that it can disconnect from a live
    // peer. The password search comes after that, so lines written during release are searched
    // too. The server is null if the test failed before connected() made it.
    void TearDown() override {
        api.reset();
        if (server) server->stop();
        for (const auto& r : cap.records()) EXPECT_EQ(std::string::npos, r.text.find(kPassword)) << r.text;
        restoreHost();
    }

    // Connects an interface to a server on the SAN (or, san false, on the
    // fixtures plus kLooseFixture); the request log and capture are cleared.
    ArrayAPI_SMIS& connected(bool withSan = true) {
        // Either road fills the same provider, and it must happen before the server starts
        // answering. With false the store is still seeded by SetUp, but the provider knows just
        // the fixture instances.
        if (withSan)
            san = smissim::EmcSanModel::attach(*provider, store->dir());
        else
            smissim::loadFixtureText(*provider, kLooseFixture, "loose");
        smissim::ServerOptions o;
        o.user = kUser;
        o.password = kPassword;
        server = std::make_unique<smissim::SimServer>(o, provider);
        server->start();
        api = boost::shared_ptr<ArrayAPI>(ArrayAPI::getInstance(logger, ARRAY_API_SMIS));
        ArrayAPIInitParams p;
        p.sHost = "127.0.0.1";
        // Asked for after start(), since the options name no port and the number is known once the
        // server is listening.
        p.uiPort = static_cast<std::uint32_t>(server->port());
        p.sUser = kUser;
        p.sPassword = kPassword;
        // EXPECT and not ASSERT, because the fatal gtest macros need a function returning void.
        // After a failed init the test therefore goes on, with the log dump as the explanation.
        EXPECT_TRUE(api->init(p)) << cap.dump();
        // Drops the requests made while connecting. Without this, the tests that demand an empty
        // operations() would count init's own traffic.
        server->log().clear();
        cap.clear();
        // The arrays as JSON text, the reference value expectReadOnly() compares with. A test that
        // changed the SAN on purpose would have to take it again.
        sanBefore = nlohmann::json(store->read().arrays).dump();
        return static_cast<ArrayAPI_SMIS&>(*api);
    }

    // "<level>|<text>" of one tag, levels below 4.
    Strings lines(const std::string& tag) const {
        // The cut at level 4 keeps the more detailed lines out, so that tests can compare the
        // whole list exactly. An error reads "-1|Initiator [...] not found", a plain message
        // "0|...".
        Strings out;
        for (const auto& r : cap.records())
            if (r.tag == tag && r.level < 4) out.push_back(std::to_string(r.level) + "|" + r.text);
        return out;
    }

    Strings operations() const {
        Strings out;
        for (const auto& e : server->log().entries()) out.push_back(e.operation);
        return out;
    }

    // Read only: no method invoked, no GetInstance at an empty path, SAN unchanged.
    void expectReadOnly() const {
        // Looks at the requests since the last clearing of the server log. A test that clears the
        // log between cases has only the remainder examined here, while the SAN comparison below
        // still spans the time since connected().
        for (const auto& e : server->log().entries()) {
            EXPECT_FALSE(e.extrinsic) << e.operation;
            if (e.operation == "GetInstance") {
                EXPECT_FALSE(e.object.empty());
            }
        }
        EXPECT_EQ(sanBefore, nlohmann::json(store->read().arrays).dump());
    }

    // Members are destroyed in reverse order, so api goes before the logger it was given and
    // before the server. Keep that order when adding members, even though TearDown normally
    // releases api earlier.
    OMSO::LogCapture cap;
    std::shared_ptr<smissim::EmcSanModel> san;
    std::unique_ptr<smissim::SimServer> server;
    OmSnapLogger logger{nullptr};
    boost::shared_ptr<ArrayAPI> api;
    std::string sanBefore;
};

// Compares the whole line, level prefix included; a message logged at another level does not
// match.
bool hasLine(const Strings& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(ArrayApiMapping, StorageGroupsReachedThroughTheArraysViews) {
    ArrayAPI_SMIS& a = connected();
    struct Case {
        const char* array;
        const char* initiator;
        bool ok;
        Names groups;  // after the call, from {"KEEP"}
        std::string line;
    };
    // A named string because the case table keeps its c_str(); it has to outlive the table.
    const std::string lower = "10000000c9a1b2c3";
    // The initiator W exists on both arrays, so the array id must select the group: SG1 for A, SGB
    // for B. An unknown initiator and a known one without a storage group both return false but
    // log different texts, at -1 and 0.
    const Case cases[] = {
        {kA, kW, true, {"KEEP", "SG1"}, ""},
        {kB, kW, true, {"KEEP", "SGB"}, ""},
        {kA, lower.c_str(), false, {"KEEP"}, "-1|Initiator [" + lower + "] not found"},
        {kA, kW2, false, {"KEEP"},
         std::string("0|No Storage Group found for initiator [") + kW2 + "] on array [" + kA + "]"},
        {kB, kW2, false, {"KEEP"},
         std::string("0|No Storage Group found for initiator [") + kW2 + "] on array [" + kB + "]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.array) + " " + c.initiator);
        cap.clear();
        // Starts with a foreign entry to show that the call adds to the caller's set and leaves
        // what is there, on failure as well.
        Names groups{"KEEP"};
        EXPECT_EQ(c.ok, a.getStorageGroupsForHBA(c.array, c.initiator, groups)) << cap.dump();
        EXPECT_EQ(c.groups, groups);
        if (!c.line.empty()) {
            EXPECT_TRUE(hasLine(lines(kSgTag), c.line)) << cap.dump();
        }
    }
    // A group already in the set is not "added": W on A again finds nothing new.
    Names groups{"SG1"};
    // The result tells whether the set grew. With SG1 already present its size stays 1, and the
    // call returns false although the initiator does reach SG1.
    EXPECT_FALSE(a.getStorageGroupsForHBA(kA, kW, groups));
    expectReadOnly();
}

TEST_F(ArrayApiMapping, LooseHardwareIdsAndPathFormGroupsFindNoStorageGroup) {
    ArrayAPI_SMIS& a = connected(false);
    Names groups;
    EXPECT_FALSE(a.getStorageGroupsForHBA(kA, "AAAA", groups));
    // The hardware ID exists here, so the message is about the missing initiator group and not
    // about an unknown initiator.
    EXPECT_EQ(Strings{"-1|No Initiator Group found for initiator [AAAA]"}, lines(kSgTag));

    cap.clear();
    EXPECT_FALSE(a.getStorageGroupsForHBA(kA, "BBBB", groups));
    EXPECT_TRUE(groups.empty());
    // The membership is found and listed at level 1, but the group's InstanceID starts
    // "SYMMETRIX-+-000197800123" where the array match wants "SYMMETRIX+000197800123+". The view
    // behind it is therefore not followed to SGX.
    EXPECT_EQ(Strings({"1|Initiator [BBBB] is member of initiator groups:",
                       std::string("0|No Storage Group found for initiator [BBBB] on array [") + kA + "]"}),
              lines(kSgTag));
}

TEST_F(ArrayApiMapping, MapDeviceSaysWhetherTheDeviceIsPresented) {
    ArrayAPI_SMIS& a = connected();
    const std::string notMapped = std::string("-1|Device [") + kA + ":0ABCE] is not mapped to HBA WWPN [" + kW + "]";
    struct Case {
        const char* array;
        const char* device;
        const char* wwpn;
        bool ok;
        std::string line;
    };
    // In the first row W also belongs to a group of B; that group is logged as a mismatch and
    // passed over, and A's own still gives true. The last two rows guard the number parsing:
    // reading 0ABCDZ up to the Z would give ABCD, and cutting 10000ABCD (2^32 + 0xABCD) to 32 bits
    // would give ABCD as well, both wrongly mapped.
    const Case cases[] = {
        {kA, "0ABCD", kW, true, std::string("0|InstanceID expected [SYMMETRIX+") + kA + "+IG2] found [SYMMETRIX+" + kB +
                                    "+IG2]"},
        {kA, "0ABCE", kW, false, notMapped},
        {kB, "0BCD0", kW, true, ""},
        {kB, "0ABCD", kW, false, std::string("-1|Device [") + kB + ":0ABCD] is not mapped to HBA WWPN [" + kW + "]"},
        {kA, "0ABCD", kW2, false, std::string("-1|Device [") + kA + ":0ABCD] is not mapped to HBA WWPN [" + kW2 + "]"},
        {kA, "0ABCD", "10000000c9a1b2c3", false, "-1|Error: Initiator [10000000c9a1b2c3] not found"},
        // Devices are compared by number, as the provider's membership
        // methods match them: the leading zero and the letter case do not count.
        {kA, "ABCD", kW, true, ""},
        {kA, "00abcd", kW, true, ""},
        {kB, "BCD0", kW, true, ""},
        {kA, "ABCE", kW, false, std::string("-1|Device [") + kA + ":ABCE] is not mapped to HBA WWPN [" + kW + "]"},
        // A name that is no device number matches no device.
        {kA, "0ABCDZ", kW, false, std::string("-1|Device [") + kA + ":0ABCDZ] is not mapped to HBA WWPN [" + kW + "]"},
        {kA, "10000ABCD", kW, false,
         std::string("-1|Device [") + kA + ":10000ABCD] is not mapped to HBA WWPN [" + kW + "]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.array) + " " + c.device + " " + c.wwpn);
        cap.clear();
        EXPECT_EQ(c.ok, a.mapDevice(c.array, c.device, c.wwpn)) << cap.dump();
        const Strings l = lines(kMapTag);
        // Fatal, since front() on an empty list is undefined.
        ASSERT_FALSE(l.empty());
        // The opening line repeats the arguments as passed in: "ABCD" is logged without the
        // leading zero of the seeded device.
        EXPECT_EQ(std::string("0|Mapping device [") + c.array + ":" + c.device + "] to HBA WWPN [" + c.wwpn + "]",
                  l.front());
        if (!c.line.empty()) {
            EXPECT_TRUE(hasLine(l, c.line)) << cap.dump();
        }
    }
    // The device form dispatches to the named form; an empty array id is refused.
    Device device;
    // Only the name is set; the array id is left empty, which is what the refusal below is about.
    device.setName("0ABCD");
    cap.clear();
    server->log().clear();
    // Through a base reference, so that overload lookup happens in ArrayAPI. The named form's tag
    // on the refusal line then proves that the call was passed on to it.
    EXPECT_FALSE(static_cast<ArrayAPI&>(a).mapDevice(device, kW));
    EXPECT_EQ(Strings{"-1|Error: Array ID, Host Initiator or Device Name is empty"}, lines(kMapTag));
    EXPECT_TRUE(operations().empty());
    expectReadOnly();
}

TEST_F(ArrayApiMapping, MissingArgumentsAreRefusedWithoutARequest) {
    ArrayAPI_SMIS& a = connected();
    Names groups;
    struct Case {
        const char* tag;
        // The lambdas hold a, groups and e by reference, so these must live as long as the table.
        std::function<bool()> call;
        const char* line;
    };
    const char* e = "";
    const Case cases[] = {
        {kSgTag, [&] { return a.getStorageGroupsForHBA(nullptr, kW, groups); }, "Error: Array ID or Host Initiator is empty"},
        {kSgTag, [&] { return a.getStorageGroupsForHBA(kA, e, groups); }, "Error: Array ID or Host Initiator is empty"},
        {kMapTag, [&] { return a.mapDevice(kA, nullptr, kW); }, "Error: Array ID, Host Initiator or Device Name is empty"},
        {kMapTag, [&] { return a.mapDevice(kA, "0ABCD", e); }, "Error: Array ID, Host Initiator or Device Name is empty"},
        {kMapTag, [&] { return a.mapDevice(e, "0ABCD", kW); }, "Error: Array ID, Host Initiator or Device Name is empty"},
        {"ArrayAPI_SMIS::symshow", [&] { return a.symshow(nullptr); }, "Error: Array ID is empty"},
        {"ArrayAPI_SMIS::symshow", [&] { return a.symshow(e); }, "Error: Array ID is empty"},
        {"ArrayAPI_SMIS::symdglist", [&] { return a.symdglist(e); }, "Error: Array ID is empty"},
        {"ArrayAPI_SMIS::symdgshow", [&] { return a.symdgshow(kA, e); }, "Error: Array ID or DG name is empty"},
        {"ArrayAPI_SMIS::symdgshow", [&] { return a.symdgshow(nullptr, "dg"); }, "Error: Array ID or DG name is empty"},
        {"ArrayAPI_SMIS::syminitshow", [&] { return a.syminitshow(kA, nullptr); },
         "Error: Array ID or Host Initiator is empty"},
        {"ArrayAPI_SMIS::syminitshow", [&] { return a.syminitshow(e, kW); }, "Error: Array ID or Host Initiator is empty"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        cap.clear();
        EXPECT_FALSE(cases[i].call());
        // The full list is compared: the refusal is the one line below level 4, so the arguments
        // are checked before any start message is logged.
        EXPECT_EQ(Strings{std::string("-1|") + cases[i].line}, lines(cases[i].tag));
    }
    // Nothing clears the server log inside the loop, so this single check covers the whole table.
    EXPECT_TRUE(operations().empty());
}

// Text of every captured line, for the printers' untagged output.
std::string all(const OMSO::LogCapture& cap) {
    return cap.dump();
}

TEST_F(ArrayApiMapping, ListingsPrintWhatTheProviderHolds) {
    ArrayAPI_SMIS& a = connected();
    EXPECT_TRUE(a.symshow(kA)) << cap.dump();
    EXPECT_NE(std::string::npos, all(cap).find(std::string("SYMMETRIX-+-") + kA)) << cap.dump();

    // B has no device groups: the heading and the printer's announcing line.
    cap.clear();
    // An array without device groups is a successful, empty listing and not a failure.
    EXPECT_TRUE(a.symdglist(kB));
    Strings listed;
    // Lines announcing the instance queries are filtered out, leaving the heading and the
    // association printer's line to be counted.
    for (const auto& r : cap.records())
        if (r.text.find("Getting instances") == std::string::npos) listed.push_back(r.text);
    ASSERT_EQ(2u, listed.size()) << cap.dump();
    EXPECT_EQ(std::string("List of device groups of array [") + kB + "]:", listed[0]);
    EXPECT_NE(std::string::npos, listed[1].find("[CIM_HostedCollection -> EMC_SEGroup]")) << listed[1];

    cap.clear();
    EXPECT_TRUE(a.symdglist(kA));
    EXPECT_NE(std::string::npos, all(cap).find("name=;dg;")) << cap.dump();

    cap.clear();
    EXPECT_TRUE(a.symdgshow(kA, "dg")) << cap.dump();
    const Strings dgLines = lines("ArrayAPI_SMIS::symdgshow");
    EXPECT_EQ(Strings({"0|Properties of device group [dg]:", "0|List of devices in device group [dg]:",
                       "1|Properties of devices in device group [dg]:"}),
              dgLines);
    EXPECT_GE(cap.count("0ABCE"), 2u) << cap.dump();  // by name and by instance
    EXPECT_NE(std::string::npos, all(cap).find("EMCWWN")) << cap.dump();

    // W is known to both arrays; the first hardware ID with that name is shown.
    cap.clear();
    // Unlike the storage group lookup, this listing does not narrow W by array, so the test
    // settles for any "+IG" group text below.
    EXPECT_TRUE(a.syminitshow(kA, kW)) << cap.dump();
    EXPECT_TRUE(hasLine(lines("ArrayAPI_SMIS::syminitshow"), std::string("0|Properties of initiator [") + kW + "]:"));
    EXPECT_NE(std::string::npos, all(cap).find("+IG")) << cap.dump();
    cap.clear();
    EXPECT_FALSE(a.syminitshow(kA, "10000000c9a1b2c3"));
    // The same miss that getStorageGroupsForHBA logs at -1 is logged at level 0 here.
    EXPECT_EQ(Strings{"0|Initiator [10000000c9a1b2c3] not found"}, lines("ArrayAPI_SMIS::syminitshow"));
    expectReadOnly();
}

TEST_F(ArrayApiMapping, CimErrorInAListingKeepsEarlierLines) {
    ArrayAPI_SMIS& a = connected();
    smissim::CimErrorRule rule;
    rule.code = 1;
    rule.description = "injected";
    // Restricts the fault to Associators. The requests behind the first two headings use other
    // operations and still succeed, so the failure strikes after the third heading is written.
    rule.operation = "Associators";
    server->faults().addCimError(rule);
    EXPECT_FALSE(a.symdgshow(kA, "dg"));
    const Strings l = lines("ArrayAPI_SMIS::symdgshow");
    // Three headings plus the exception line. The error is caught inside symdgshow, which turns it
    // into false and a level -1 line instead of letting it reach the caller.
    ASSERT_EQ(4u, l.size()) << cap.dump();
    EXPECT_EQ("1|Properties of devices in device group [dg]:", l[2]);
    EXPECT_EQ(0u, l[3].find("-1|[OmSnapVMAX/ArrayAPI_SMIS: ")) << l[3];
    EXPECT_NE(std::string::npos, l[3].find("Caught CIMException [CIM_ERR_FAILED: ")) << l[3];
    EXPECT_NE(std::string::npos, l[3].find("injected]")) << l[3];
}

TEST_F(ArrayApiMapping, DeviceGroupNamesCannotAddressAnotherGroup) {
    ArrayAPI_SMIS& a = connected();
    // The names carry the quote and the ; and , marks that delimit the key text. The third one
    // closes dg's id completely and then opens a second InstanceID.
    for (const char* name : {"dg\"", "x;,name=;dg", "dg;,arrayname=;000197800123;,%$\",InstanceID=\"x"}) {
        SCOPED_TRACE(name);
        cap.clear();
        server->log().clear();
        // The result is ignored on purpose; what counts is which object was asked for and that
        // dg's member 0ABCE does not show up.
        a.symdgshow(kA, name);
        EXPECT_EQ(0u, cap.count("0ABCE")) << cap.dump();
        // Had part of the name escaped from its value, the path parsed from the request would have
        // other keys or another value and would differ from this one.
        const CIMObjectPath expected = ArrayAPI_SMIS::DeviceGroupPath(kA, name);
        for (const auto& e : server->log().entries())
            EXPECT_EQ(expected, CIMObjectPath(String(e.object))) << e.object;
    }
    const std::string id = ArrayAPI_SMIS::DeviceGroupPath(kA, "dg").getKeyBindings()[0].getValue().str();
    EXPECT_EQ(std::string("#Devicegroup,type=;Device;,name=;dg;,arraytype=;SYMMETRIX;,arrayname=;") + kA + ";,%$", id);
}

}  // namespace

}  // namespace array_apimapping_test
