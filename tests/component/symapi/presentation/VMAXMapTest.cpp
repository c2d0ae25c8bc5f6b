// VMAX map and unmap against the simulated library and smis-sim (a process
// of its own on the same SAN): which storage groups the host's HBAs reach,
// the already-mapped check and the order of attempts, the removal from every
// viewed group, refusals scripted in the provider, and SRDF, where the groups
// read on the partner are changed on the partner.
#include <algorithm>
#include <map>
#include <set>

#include "ClosedPort.h"
#include "VMAXFixture.h"

namespace accesstest {
namespace {

using Strings = std::vector<std::string>;
using SGMap = std::map<std::string, std::set<std::string>>;

// Texts of the lines of one tag, in order.
Strings Lines(const OMSO::LogCapture& log, const std::string& tag) {
    // Filters by exact tag and keeps the log's order, which the order checks below depend on.
    Strings out;
    for (const auto& r : log.records())
        if (r.tag == tag) out.push_back(r.text);
    return out;
}

bool Has(const Strings& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class VMAXMapTest : public VMAXTest {};

TEST_F(VMAXMapTest, StorageGroupsOfTheHBAs) {
    const std::string tag = "OMSYMAPI::VMAXFindSGForHBA";
    const std::string h1(kHBA1), h2(kHBA2), h3(kHBA3), h4(kHBA4);
    // The search walks the HBAs in request order, but its result is sorted. With {h1, h2} the
    // lines for h1 come first, while the closing list starts with h2, since kHBA2 is lower in byte
    // order. Likewise mv_b is found before mv_a, yet sg_a is listed before sg_b.
    const struct {
        const char* what;
        Strings allowWWPNs, allowViews, hbas;
        int result;
        SGMap groups;
        Strings lines;  // in this order among the tag's lines
    } cases[] = {
        {"HBAs and groups in byte order; only an HBA's first initiator group",
         {},
         {},
         {h1, h2},
         0,
         {{h2, {"sg_c"}}, {h1, {"sg_a", "sg_b"}}},
         {"HBA [" + h1 + "] - Found MV [mv_b] SG [sg_b] IG [ig_h1] PG [pg_7]",
          "HBA [" + h1 + "] - Found MV [mv_a] SG [sg_a] IG [ig_h1] PG [pg_7]",
          "HBA [" + h2 + "] is part of Initiator Group [ig_h2]",
          "Found following Storage Groups connected to specified HBAs:",
          "HBA [" + h2 + "]", "    SG [sg_c]", "HBA [" + h1 + "]", "    SG [sg_a]", "    SG [sg_b]"}},
        {"allowed WWPNs",
         {h2},
         {},
         {h1, h2},
         0,
         {{h2, {"sg_c"}}},
         {"Skipping HBA [" + h1 + "], not found in AllowWWPN list", "HBA [" + h2 + "]", "    SG [sg_c]"}},
        {"allowed views",
         {},
         {"mv_a", "mv_c"},
         {h1},
         0,
         {{h1, {"sg_a"}}},
         {"Skipping Masking View [mv_b], not found in AllowMaskingViews list", "HBA [" + h1 + "]", "    SG [sg_a]"}},
        {"empty list", {}, {}, {}, 1, {}, {"Received empty HBA list, mapping cannot proceed"}},
        {"no view",
         {},
         {},
         {h3, h4},
         1,
         {},
         {"HBA [" + h3 + "] is part of Initiator Group [ig_noview]",
          "Initiator Group [ig_noview] is not part of any Masking View",
          "No Initiator Group found for HBA [" + h4 + "]",
          "Failed to find Masking View for mapping",
          "Please add one or more of these HBAs to a Masking View [" + h3 + " " + h4 + " ]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_pLog->clear();
        // Both lists are written in each row, so a limit set by one row cannot reach the next. An
        // empty list sets no limit: the first row leaves both empty and gets all three groups.
        m_api.m_snapConfig.vAllowWWPNs = c.allowWWPNs;
        m_api.m_snapConfig.vAllowMaskingViews = c.allowViews;
        // A leftover entry shows that the call empties the map before filling it. The two failing
        // rows expect an empty map, so this holds on failure as well.
        SGMap groups = {{"stale", {"entry"}}};
        EXPECT_EQ(c.result, m_api.VMAXFindSGForHBA(c.hbas, groups));
        EXPECT_EQ(c.groups, groups);
        const Strings lines = Lines(*m_pLog, tag);
        auto at = lines.begin();
        for (const std::string& expected : c.lines) {
            // Each search starts at the previous match, so other lines may lie between two
            // expected ones but the order must hold. In the row of allowed views, the skip of mv_b
            // has to come before the HBA line, and that before sg_a. After a miss the position is
            // the end, so the remaining lines of the row are reported as well.
            at = std::find(at, lines.end(), expected);
            EXPECT_NE(lines.end(), at) << "missing or out of order: " << expected << "\n" << AllLines(*m_pLog);
        }
        // Checked in each row: kHBA2 is also the second member of ig_h2b, and that later group
        // must not be used, or the groups behind mv_d would be offered too.
        EXPECT_FALSE(Has(lines, "HBA [" + h2 + "] is part of Initiator Group [ig_h2b]"));
    }
}

TEST_F(VMAXMapTest, MapOutcomes) {
    const std::string h1(kHBA1), h2(kHBA2);
    const struct {
        const char* what;
        const char* device;
        Strings hbas;
        int refusals;  // AddMembers answers 4 this many times
        int result;
        Strings hbasAfter;
        int code;
        std::string text;
        Strings changes;  // what reached the provider
        const char* line;
    } cases[] = {
        {"already in a connected group", "00ABD", {h2, h1}, 0, 0, {h1}, 0, "", {},
         "\tStorage Group [sg_b] is connected to HBA [" "10000000c9a1b2c3" "]"},
        {"first group refuses, the next takes it", "00ABC", {h1, h2}, 1, 0, {h1}, 0, "",
         {std::string("AddMembers ") + kArray + "/sg_c", std::string("AddMembers ") + kArray + "/sg_a"},
         "Successfully mapped device [00ABC] to HBA [10000000c9a1b2c3] and Storage Group [sg_a]"},
        // The last refusal, with the provider's answer.
        {"every group refuses", "00ABC", {h1, h2}, 3, 1, {h1, h2}, 1,
         "Failed to add device [00ABC] to Storage Group [sg_b]. SMI-S error [AddMembers returned 4; AddMembers "
         "failed]",
         {std::string("AddMembers ") + kArray + "/sg_c", std::string("AddMembers ") + kArray + "/sg_a",
          std::string("AddMembers ") + kArray + "/sg_b"},
         "Failed to add device [00ABC] to Storage Group [sg_c]"},
        {"no HBA", "00ABC", {}, 0, 1, {}, 1, "Failed to find Masking View for HBAs []", {},
         "Please add one of the above HBAs to a Masking View"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs the seeded memberships back and an empty request log, or Changes() would
        // also list what earlier rows sent.
        Reseed(VMAXScenario());
        // Each queued answer is used up by one AddMembers call, after which the provider acts
        // normally. With one refusal sg_c is turned down and sg_a accepts; with three, the groups
        // sg_c, sg_a and sg_b are all turned down.
        for (int i = 0; i < c.refusals; ++i) Script("AddMembers", {"return=4"});
        _OMSYMAPIMapParams params;
        params.sTargetDevName = c.device;
        params.HBAList = c.hbas;
        // Values that no row expects afterwards, so success has to write 0 and an empty text, and
        // failure has to write its own.
        params.hdr.nErrorCode = -1;
        params.hdr.sErrorString = "Default error";
        EXPECT_EQ(c.result, m_api.VMAXMapDeviceToHost(params)) << AllLines(*m_pLog);
        // Success cuts the list down to the HBA whose group holds the device, even when it was
        // mapped already; failure leaves the list whole.
        EXPECT_EQ(c.hbasAfter, params.HBAList);
        EXPECT_EQ(c.code, params.hdr.nErrorCode);
        // When every group refuses, the header names the last one tried, sg_b, whereas the log
        // line checked below is that of the first, sg_c.
        EXPECT_EQ(c.text, params.hdr.sErrorString);
        // The exact list also proves what was not sent: a device already in a connected group and
        // a request without HBAs cause no provider call.
        EXPECT_EQ(c.changes, Changes());
        EXPECT_TRUE(m_pLog->contains("OMSYMAPI::VMAXMapDeviceToHost", c.line)) << AllLines(*m_pLog);
    }
    // The last accepted change of the table is on the SAN: 00ABC joined sg_a.
    Reseed(VMAXScenario());
    // A single refusal, meant for sg_c, the first group in the order of attempts.
    Script("AddMembers", {"return=4"});
    _OMSYMAPIMapParams params;
    params.sTargetDevName = "00ABC";
    params.HBAList = {h1, h2};
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.VMAXMapDeviceToHost(params));
    EXPECT_EQ((Strings{"00AC0", "00ABC"}), Members("sg_a"));
    // The refused group is unchanged, so the device ends up in one group and not in both.
    EXPECT_EQ((Strings{"00AC0"}), Members("sg_c"));
    EXPECT_TRUE(
        m_pLog->contains("OMSYMAPI::StorageGroupDevAdd", "Failed to add device [00ABC] to storage group [sg_c]"));
    EXPECT_TRUE(m_pLog->contains("CIMUtils::init", "Array params: Namespace [root/emc] Address [127.0.0.1] Port [" +
                                                       std::to_string(m_smis.Port()) + "] Username [smis-admin]"));
}

TEST_F(VMAXMapTest, ProviderDownFailsTheMapAndLeavesTheRequest) {
    // Read while the provider still runs, because the same port is to be held after it stops.
    const int port = m_smis.Port();
    m_smis.Stop();
    // The provider's port, once freed, could become another test's
    // provider's: the test holds it, never listening, so that every
    // connection to it is refused.
    const omtest::ClosedPort closed(port);
    // Unless the port is held, a refused connection is not certain and the texts expected below
    // would prove nothing.
    ASSERT_TRUE(closed.held()) << "port " << port;
    _OMSYMAPIMapParams params;
    params.sTargetDevName = "00ABC";
    params.HBAList = {kHBA1};
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.VMAXMapDeviceToHost(params));
    // The list stays whole, so the caller can send the same request again.
    EXPECT_EQ(Strings{kHBA1}, params.HBAList);
    // kHBA1 reaches sg_a and sg_b. The text names sg_b, so the failed connection on the first
    // group did not end the attempts.
    EXPECT_EQ("Failed to add device [00ABC] to Storage Group [sg_b]. SMI-S error [Connection to CIMOM failed, please "
              "enter correct SMIS server details; Failed to initialize SMIS]",
              params.hdr.sErrorString);
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::StorageGroupDevAdd", "Failed to initialize SMIS"));
    EXPECT_TRUE(m_pLog->contains("Connection to CIMOM failed, please enter correct SMIS server details"));
    // The membership is read through the library and not through the provider, which is why it can
    // be checked with the provider down.
    EXPECT_EQ((Strings{"00AC0"}), Members("sg_a"));
}

TEST_F(VMAXMapTest, UnmapRemovesFromViewedGroupsOnly) {
    const std::string a(kArray);
    // The settings that keep the device mapped: the snap-engine setting and
    // the host value naming the same switch.
    const struct {
        const char* what;
        const char* snapSetting;
        const char* hostValue;
        bool bSkipUnmap;
    } cases[] = {
        {"default", nullptr, nullptr, false},
        {"snap-engine setting", "SMCONFIG_NAME_DO_NOT_UNMAP_DURING_UNMOUNT", nullptr, true},
        {"host value", nullptr, "bSkipUnmapDevice", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reseed(VMAXScenario());
        auto snap = NewSnap("unmap");
        // The setting goes in before Init(), and each row has its own snap info and object, so the
        // switch of one row is not carried over by them.
        if (c.snapSetting != nullptr) snap->setSnapConfigInt(c.snapSetting, 1);
        if (c.hostValue != nullptr) SetHostmod(c.hostValue, "1");  // last row: it stays set
        OMSO::HostOSUtil util;
        OMSYMAPI api;
        ASSERT_EQ(0, Init(api, *snap, util));
        _OMSYMAPIUnmapParams params;
        params.sTargetDevName = "00AC0";
        EXPECT_EQ(OMSYMAPI_SUCCESS, api.VMAXUnMapDeviceFromAllHosts(params)) << AllLines(*m_pLog);
        // The device leaves every viewed group that holds it, in group name order, with one call
        // for each. Neither switch changes this list: they affect the unmapping and not the
        // unmasking.
        EXPECT_EQ((Strings{"RemoveMembers " + a + "/sg_a", "RemoveMembers " + a + "/sg_c",
                           "RemoveMembers " + a + "/sg_d"}),
                  Changes());
        const Strings unmapParams = {"Members", "EMCSynchronousAction", "EMCUnMapElements", "MaskingGroup"};
        const Strings keepParams = {"Members", "EMCSynchronousAction", "MaskingGroup"};
        // The switch shows only in the parameters: EMCUnMapElements is left out altogether instead
        // of being sent as false. The order of the names is compared as well.
        EXPECT_EQ(c.bSkipUnmap ? keepParams : unmapParams, ParamNames(0));
        const std::string insert = c.bSkipUnmap ? "" : " and unmapping";
        EXPECT_TRUE(m_pLog->contains("OMSYMAPI::VMAXUnMapDeviceFromAllHosts",
                                     "Unmasking" + insert + " device [00AC0] from all hosts"));
        EXPECT_TRUE(m_pLog->contains("Successfully unmasked" + std::string(c.bSkipUnmap ? "" : " and unmapped") +
                                     " device [00AC0] from all hosts"));
        EXPECT_TRUE(
            m_pLog->contains("Removing device [00AC0] from Storage Group [sg_a] that is part of [1] Masking Views"));
        EXPECT_EQ(Strings{}, Members("sg_a"));
        EXPECT_EQ(Strings{}, Members("sg_d"));
        // sg_free holds the same device but is in no view, so it shows nothing to a host and is
        // passed over.
        EXPECT_EQ((Strings{"00AC0"}), Members("sg_free")) << "a group without a view keeps the device";
    }
}

TEST_F(VMAXMapTest, UnmapStopsAtTheFirstRefusal) {
    const std::string a(kArray);
    // Answers are used in call order, so this one is needed to move the refusal to the second
    // call: sg_a gets 0 and sg_c gets 4.
    Script("RemoveMembers", {"return=0"});
    Script("RemoveMembers", {"return=4"});
    _OMSYMAPIUnmapParams params;
    params.sTargetDevName = "00AC0";
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.VMAXUnMapDeviceFromAllHosts(params));
    // The exact list shows both that sg_d was never asked and that nothing is put back: no
    // AddMembers follows for the group already dealt with, so a failed unmap can leave the work
    // half done.
    EXPECT_EQ((Strings{"RemoveMembers " + a + "/sg_a", "RemoveMembers " + a + "/sg_c"}), Changes());
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::VMAXUnMapDeviceFromAllHosts",
                                 "Failed to remove device [00AC0] from Storage Group [sg_c]"));
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::StorageGroupDevRemove",
                                 "Failed to remove device [00AC0] from storage group [sg_c]"));
    EXPECT_FALSE(m_pLog->contains("Successfully unmasked"));
    EXPECT_EQ((Strings{"00AC0"}), Members("sg_d")) << "the third group is untouched";
}

TEST_F(VMAXMapTest, BadDeviceNamesAreRefusedBeforeAnyChange) {
    // An empty name and one of ten characters, more than the five that the devices here have.
    for (const char* name : {"", "0123456789"}) {
        SCOPED_TRACE(name);
        _OMSYMAPIMapParams map;
        map.sTargetDevName = name;
        map.HBAList = {kHBA1};
        EXPECT_EQ(OMSYMAPI_FAILURE, m_api.VMAXMapDeviceToHost(map));
        EXPECT_EQ(Strings{kHBA1}, map.HBAList);
        // Only a code other than 0 is required here; its value is left open.
        EXPECT_NE(0, map.hdr.nErrorCode);
        _OMSYMAPIUnmapParams unmap;
        unmap.sTargetDevName = name;
        EXPECT_EQ(OMSYMAPI_FAILURE, m_api.VMAXUnMapDeviceFromAllHosts(unmap));
    }
    // Checked once after the loop, since the request log keeps growing: neither name may have led
    // to a map or an unmap call.
    EXPECT_EQ(Strings{}, Changes());
    EXPECT_EQ((Strings{"00AC0"}), Members("sg_a"));
}

TEST_F(VMAXMapTest, SrdfChangesTheArrayTheGroupsWereReadOn) {
    const std::string local(kArray), remote(kRemoteArray);
    // Set on the object already initialised, so the two calls that follow read it from the context
    // as they run.
    m_api.m_context.bUseSRDF = true;
    _OMSYMAPIMapParams map;
    map.sTargetDevName = "00ABC";
    map.HBAList = {kHBA1};
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.VMAXMapDeviceToHost(map)) << AllLines(*m_pLog);
    _OMSYMAPIUnmapParams unmap;
    unmap.sTargetDevName = "00AC0";
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.VMAXUnMapDeviceFromAllHosts(unmap)) << AllLines(*m_pLog);
    EXPECT_EQ((Strings{"AddMembers " + remote + "/sg_a", "RemoveMembers " + remote + "/sg_a"}), Changes());
    for (const auto& call : m_smis.MethodCalls())
        EXPECT_NE(std::string::npos, call.value("object", "").find("SystemName=\"SYMMETRIX-+-" + remote + "\""));
    // On the partner the map first added 00ABC beside 00AC0, then the unmap took 00AC0 out, which
    // leaves the new device alone.
    EXPECT_EQ((Strings{"00ABC"}), Members("sg_a", true));
    EXPECT_EQ((Strings{"00AC0"}), Members("sg_a", false)) << "the local group of the same name is untouched";

    // The group composite creates through SYMAPI on the local array and adds
    // on the same array.
    m_smis.ClearLog();
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.CreateStorGrpAndAddDev("sg_new", "00ABD")) << AllLines(*m_pLog);
    // bUseSRDF is still set here, so this shows that the composite keeps to the local array
    // whatever that switch says.
    EXPECT_EQ((Strings{"AddMembers " + local + "/sg_new"}), Changes());
    EXPECT_EQ((Strings{"00ABD"}), Members("sg_new", false));
}

}  // namespace
}  // namespace accesstest
