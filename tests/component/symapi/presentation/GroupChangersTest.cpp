// The group and view changers and the composites, through the simulated
// library: what reaches the library, what the array then holds, and failures.
#include "GroupsFixture.h"

namespace accesstest {
namespace {

using nlohmann::json;
using ChangerTest = GroupsTest;

// Builds a view from single changer calls, checks the records handed to the library, reads the
// view back and removes everything. The groups come first because the view refers to them by name;
// new_sg may stay without devices.
TEST_F(ChangerTest, GroupsAndAViewAreBuiltAndFound) {
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.StorageGroupCreate("new_sg"));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.PortGroupCreate("new_pg"));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.PortGroupPortAdd("new_pg", 9, 0));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.InitGroupCreate("new_ig"));
    // Given in upper case with separators, yet the journal below must show kWWN3, so the changer
    // has to normalise the WWN before the library sees it.
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.InitGroupIdAdd("new_ig", "10:00:00:00:C9:FF:FF:FF")) << AllLines(*m_pLog);
    _OMSYMAPIMaskViewCreateInfo info;
    info.sSGName = "new_sg";
    info.sPGName = "new_pg";
    info.sIGName = "new_ig";
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.MaskViewCreate("new_mv", info)) << AllLines(*m_pLog);
    EXPECT_EQ(0u, m_pLog->count("failed")) << AllLines(*m_pLog);
    EXPECT_FALSE(m_pLog->contains("Start SYMAPI"));

    auto add = Calls("SymInitGrpIdAdd");
    ASSERT_EQ(1u, add.size());
    // One call adds one member, so count is 1 and matches the single entry. The port group record
    // below follows the same pattern.
    EXPECT_EQ((json{{"version", 0x65}, {"count", 1}, {"entries", {{{"kind", 1}, {"wwn", kWWN3}}}}}),
              add[0]["args"]["members"]);
    auto port = Calls("SymPortGrpPortAdd");
    ASSERT_EQ(1u, port.size());
    EXPECT_EQ((json{{"version", 0x65}, {"count", 1}, {"entries", {{{"director", 9}, {"port", 0}}}}}),
              port[0]["args"]["members"]);
    auto create = Calls("SymDevMaskViewCreate");
    ASSERT_EQ(1u, create.size());
    EXPECT_EQ("new_mv", create[0]["args"]["viewName"]);
    // The record names just the three groups; the view's own name travels as a separate argument.
    EXPECT_EQ((json{{"version", 0x65}, {"sgName", "new_sg"}, {"pgName", "new_pg"}, {"igName", "new_ig"}}),
              create[0]["args"]["record"]);

    // The initiator was added to new_ig and never passed to the view, so finding kWWN3 here shows
    // that the view resolves its group's members.
    std::vector<_OMSYMAPIMaskViewInfo> views;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.MaskViewInfoByName("new_mv", views));
    ASSERT_EQ(1u, views.size());
    EXPECT_EQ("new_ig", views[0].sIGName);
    ASSERT_EQ(1u, views[0].initiatorList.size());
    EXPECT_EQ(kWWN3, views[0].initiatorList[0].sInitiatorWWN);

    // And taken apart again, in the order the array allows.
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.MaskViewDelete("new_mv"));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.PortGroupPortRemove("new_pg", 9, 0));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.InitGroupIdRemove("new_ig", kWWN3));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.PortGroupDelete("new_pg"));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.InitGroupDelete("new_ig"));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.StorageGroupDelete("new_sg"));
    // Emptied first so that the check below judges the second query alone. Looking up a deleted
    // view is a success with no rows, not an error.
    views.clear();
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.MaskViewInfoByName("new_mv", views));
    EXPECT_TRUE(views.empty());
}

// Runs each changer against an injected library failure. The return value says no more than that
// the library failed; the library's own code has to survive in m_nSymAPIErrCode.
TEST_F(ChangerTest, EveryChangerReportsItsFailureAndKeepsTheCode) {
    struct Case {
        // The library function's name serves three times: to place the fault, to find the log line
        // and to count the journalled calls.
        const char* fn;
        std::function<OMSYMAPIERROR(OMSYMAPI&)> call;
    };
    // The MaskViewCreate case captures this by reference, so it must be declared before the table
    // and outlive it.
    _OMSYMAPIMaskViewCreateInfo info;
    info.sSGName = "sg1";
    info.sPGName = "pg1";
    info.sIGName = "ig1";
    // Group x need not exist: the injected fault answers in place of the array, and the check for
    // 4711 tells it apart from a refusal by the array.
    const std::vector<Case> cases = {
        {"SymStorGrpCreate", [](OMSYMAPI& a) { return a.StorageGroupCreate("x"); }},
        {"SymStorGrpDelete", [](OMSYMAPI& a) { return a.StorageGroupDelete("x"); }},
        {"SymPortGrpCreate", [](OMSYMAPI& a) { return a.PortGroupCreate("x"); }},
        {"SymPortGrpDelete", [](OMSYMAPI& a) { return a.PortGroupDelete("x"); }},
        {"SymPortGrpPortAdd", [](OMSYMAPI& a) { return a.PortGroupPortAdd("pg1", 8, 1); }},
        {"SymPortGrpPortRemove", [](OMSYMAPI& a) { return a.PortGroupPortRemove("pg1", 7, 0); }},
        {"SymInitGrpCreate", [](OMSYMAPI& a) { return a.InitGroupCreate("x"); }},
        {"SymInitGrpDelete", [](OMSYMAPI& a) { return a.InitGroupDelete("x"); }},
        {"SymInitGrpIdAdd", [](OMSYMAPI& a) { return a.InitGroupIdAdd("ig1", kWWN3); }},
        {"SymInitGrpIdRemove", [](OMSYMAPI& a) { return a.InitGroupIdRemove("ig1", kWWN1); }},
        {"SymDevMaskViewCreate", [&](OMSYMAPI& a) { return a.MaskViewCreate("x", info); }},
        {"SymDevMaskViewDelete", [](OMSYMAPI& a) { return a.MaskViewDelete("mv1"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fn);
        m_pLog->clear();
        Fault(c.fn, 4711);
        EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, c.call(m_api));
        EXPECT_EQ(4711, m_api.m_nSymAPIErrCode);
        EXPECT_TRUE(m_pLog->contains(std::string(c.fn) + " failed with error code [4711]")) << AllLines(*m_pLog);
        // Exactly one call means that a failed change is not tried again.
        EXPECT_EQ(1u, Calls(c.fn).size());
        ClearJournal();
    }
    // A refusal of the array itself: a group that exists already.
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.StorageGroupCreate("sg1"));
    // The array picks this code itself, so the test asks just for a value other than zero.
    EXPECT_NE(0, m_api.m_nSymAPIErrCode);
}

// With SRDF switched on, both the single changers and the composites must still address kArray and
// not its partner.
TEST_F(ChangerTest, UnderSRDFEveryChangerStaysOnTheLocalArray) {
    m_api.m_context.bUseSRDF = true;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.StorageGroupCreate("new_sg"));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.CreatePortGrpAndAddPort("new_pg", 9, 0));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.CreateInitGrpAndAddId("new_ig", kWWN3));
    _OMSYMAPIMaskViewCreateInfo info;
    info.sSGName = "new_sg";
    info.sPGName = "new_pg";
    info.sIGName = "new_ig";
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.MaskViewCreate("new_mv", info));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.MaskViewDelete("new_mv"));
    std::size_t n = 0;
    for (const auto& line : Journal()) {
        const std::string fn = line.value("fn", "");
        // Opening and closing the library is left out, so the check and the count cover the
        // remaining calls, which must carry the array's ID.
        if (fn == "SymInitV" || fn == "SymExit") continue;
        SCOPED_TRACE(line.dump());
        EXPECT_EQ(kArray, line["args"]["symid"]);
        ++n;
    }
    // One storage group create, two calls for each of the two composites (create and add), one
    // view create and one view delete: 1 + 2 + 2 + 1 + 1 = 7. The count also keeps the loop from
    // passing on an empty journal.
    EXPECT_EQ(7u, n);
    // Changed last because it spoils the context for later calls. An ID of 64 characters is
    // refused with OMSYMAPI_FAILURE, before SymInitGrpCreate is reached.
    m_api.m_context.sSymmId = std::string(64, '1');
    ClearJournal();
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.InitGroupCreate("y"));
    EXPECT_TRUE(Calls("SymInitGrpCreate").empty());
}

TEST_F(ChangerTest, ViewWithAnEmptyNameIsRefusedBeforeAnyCall) {
    // The three groups are named properly, which leaves the empty view name as the reason for the
    // refusal.
    _OMSYMAPIMaskViewCreateInfo info;
    info.sSGName = "sg1";
    info.sPGName = "pg1";
    info.sIGName = "ig1";
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.MaskViewCreate("", info));
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::MaskViewCreate", "Failed to allocate memory")) << AllLines(*m_pLog);
    EXPECT_TRUE(Calls("SymDevMaskViewCreate").empty());
}

// The composites create a group and then add a member, without undoing the first step if the
// second fails. Repeating such a call with the same name would then fail at the create, as it does
// for sg1, ig1 and pg1 here.
TEST_F(ChangerTest, CompositeFailuresLeaveTheNewGroup) {
    // First step fails: the create's code and the composite's line.
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.CreateStorGrpAndAddDev("sg1", "0AC0"));
    EXPECT_TRUE(m_pLog->contains("Failed to create storage group (sg1)"));
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.CreateInitGrpAndAddId("ig1", kWWN3));
    EXPECT_TRUE(m_pLog->contains("Failed to create initiator group (ig1)"));
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.CreatePortGrpAndAddPort("pg1", 9, 0));

    // Second step fails (no SMI-S provider is configured here): the group stays.
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.CreateStorGrpAndAddDev("sg_new", "0AC0"));
    // Devices are added through SMI-S and not through the SYMAPI library, hence OMSYMAPI_FAILURE
    // here and OMSYMAPI_SYMAPI_FAILURE for the other two composites.
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::StorageGroupDevAdd", "Failed to initialize SMIS"));
    EXPECT_TRUE(m_pLog->contains("Failed to add device (0AC0) to storage group (sg_new)")) << AllLines(*m_pLog);
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.CreateInitGrpAndAddId("ig_new", kWWN1));  // kWWN1 is in ig1
    EXPECT_TRUE(m_pLog->contains("Failed to add initiator(" + std::string(kWWN1) + ") to initiator group (ig_new)"));
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.CreatePortGrpAndAddPort("pg_new", 99, 0));  // no such port

    std::vector<_OMSYMAPIStorGrpInfo> sg;
    std::vector<_OMSYMAPIPortGroupInfo> pg;
    std::vector<_OMSYMAPIInitGroupInfo> ig;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.StorageGroupInfoByName("sg_new", sg));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.PortGroupInfoByName("pg_new", pg));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.InitGroupInfoByName("ig_new", ig));
    ASSERT_EQ(1u, sg.size());
    // The group exists but holds no device: the first step took effect and the second did not.
    EXPECT_TRUE(sg[0].devList.empty());
    ASSERT_EQ(1u, pg.size());
    ASSERT_EQ(1u, ig.size());
}

}  // namespace
}  // namespace accesstest
