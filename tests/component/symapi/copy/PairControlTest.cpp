// Pair control: action mapping, passes, the options record, the three call
// forms and the two group modes, against the simulated library's journal and
// the pair states it keeps.
#include "CopyFixture.h"

namespace accesstest {
namespace {

using nlohmann::json;

// Prints as 16777216 in the decimal log lines that the tests below expect.
const std::uint64_t kSnapFlag = 0x01000000;  // SNAP_CREATE: a snap session
// Both control functions are listed so that CallsOf finds a pass whichever call form was used. Its
// size is then the number of passes, and tests that care about the form also check "fn".
const std::vector<std::string> kControlCalls = {"SymDevListBcvControl", "SymLdevListBcvControl"};
// Calls that create a group or move a device in or out of one. An empty CallsOf over this list
// shows that the engine left the groups alone.
const std::vector<std::string> kPairGroupCalls = {"SymDgCreate",          "SymLdevAdd",         "SymBcvDgAssociate",
                                              "SymVdevDgAssociate",   "SymLdevRemove",      "SymBcvDgDisassociate",
                                              "SymVdevDgDisassociate"};

class PairControlTest : public CopyTest {};

// Sources and targets of each control call, in call order.
std::vector<std::pair<json, json>> PassesOf(const std::vector<json>& calls) {
    std::vector<std::pair<json, json>> out;
    // The const lookup in nlohmann::json does not insert a missing key, so each call handed in
    // must carry "args" with "sources" and "targets".
    for (const auto& c : calls) out.emplace_back(c["args"]["sources"], c["args"]["targets"]);
    return out;
}

TEST_F(PairControlTest, PassesFollowTheSourcesAndTheAction) {
    Init();
    // One source, three clone targets: three passes of one pair, in list order.
    ASSERT_EQ(OMSYMAPI_SUCCESS,
              m_api.DevBCVControl({Step("0A1", "0B3", OMSYMAPI_BCVACTION_SNAP_CREATE),
                                   Step("0A1", "0B1", OMSYMAPI_BCVACTION_SNAP_CREATE),
                                   Step("0A1", "0B2", OMSYMAPI_BCVACTION_SNAP_CREATE)}))
        << AllLines(*m_pLog);
    using P = std::vector<std::pair<json, json>>;
    // Devices are given with three digits and reach the library with five, so 0A1 becomes 000A1.
    // Targets keep the caller's order (B3, B1, B2) and are not sorted.
    EXPECT_EQ((P{{{"000A1"}, {"000B3"}}, {{"000A1"}, {"000B1"}}, {{"000A1"}, {"000B2"}}}),
              PassesOf(CallsOf(kControlCalls)));
    // 6 is the state of a pair that has been created but not activated. B2 belongs to the last
    // pass, so this shows that the passes ran through to the end.
    EXPECT_EQ(6, PairState("000A1", "000B2"));
    // One begin line is logged per pass, hence three for one request.
    EXPECT_EQ(3u, m_pLog->count("Begin Snap operation [BCV_ACTN_SNAP_CREATE] on devices ["));

    // ESTABLISH: one call, the source once per target.
    ClearJournal();
    // The same shape of request as above, one source with three targets, but this action is not
    // split. The source is repeated so that entry i of the sources still pairs with entry i of the
    // targets.
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.DevBCVControl({Step("0A2", "0D1", OMSYMAPI_BCVACTION_ESTABLISH),
                                                     Step("0A2", "0D2", OMSYMAPI_BCVACTION_ESTABLISH),
                                                     Step("0A2", "0D3", OMSYMAPI_BCVACTION_ESTABLISH)}))
        << AllLines(*m_pLog);
    EXPECT_EQ((P{{{"000A2", "000A2", "000A2"}, {"000D1", "000D2", "000D3"}}}), PassesOf(CallsOf(kControlCalls)));
    // The journal holds the library's own action number: 1 for ESTABLISH here, 10 for SNAP_CREATE
    // and 11 for SNAP_ACTIVATE in the tests below.
    EXPECT_EQ(1, CallsOf(kControlCalls)[0]["args"]["action"]);

    // Two sources: each pass takes one target per source, keys in order.
    ClearJournal();
    // Grouped by source this is 0009F with C2, and 000A1 with C1 and C3. The first pass takes the
    // first target of each source in key order, so 0009F comes first although the caller named it
    // second. The second pass has only 000A1 with C3 left.
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.DevBCVControl({Step("0A1", "0C1", OMSYMAPI_BCVACTION_SNAP_CREATE, kSnapFlag),
                                                     Step("09F", "0C2", OMSYMAPI_BCVACTION_SNAP_CREATE, kSnapFlag),
                                                     Step("0A1", "0C3", OMSYMAPI_BCVACTION_SNAP_CREATE, kSnapFlag)}))
        << AllLines(*m_pLog);
    EXPECT_EQ((P{{{"0009F", "000A1"}, {"000C2", "000C1"}}, {{"000A1"}, {"000C3"}}}),
              PassesOf(CallsOf(kControlCalls)));
    // The line of a pass shows five-digit names in key order, whereas the closing line of the
    // whole request shows the names as given, in the caller's order. Both lists keep a blank
    // before the closing bracket.
    EXPECT_TRUE(
        m_pLog->contains("Snap operation [BCV_ACTN_SNAP_CREATE] on devices [0009F->000C2 000A1->000C1 ] completed"));
    EXPECT_TRUE(m_pLog->contains("Snapshot control operation [BCV_ACTN_SNAP_CREATE] with flags [16777216] on "
                                 "[0A1->0C1 09F->0C2 0A1->0C3 ] successful"));
}

TEST_F(PairControlTest, FailedPassStopsTheRestAndKeepsTheEarlierPairs) {
    Init();
    // The last argument is the number of calls let through first, so the first pass succeeds and
    // the second one fails.
    Fault("SymDevListBcvControl", 4711, 1, 1);
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE,
              m_api.DevBCVControl({Step("0A1", "0B1", OMSYMAPI_BCVACTION_SNAP_CREATE),
                                   Step("0A1", "0B2", OMSYMAPI_BCVACTION_SNAP_CREATE),
                                   Step("0A1", "0B3", OMSYMAPI_BCVACTION_SNAP_CREATE)}));
    // The failed call is journalled too: one good pass plus one failed pass makes two, and the
    // third is never sent.
    EXPECT_EQ(2u, CallsOf(kControlCalls).size());
    // The return value only tells that the library failed. Its own code is kept in both of these
    // members.
    EXPECT_EQ(4711, m_api.m_nLastError);
    EXPECT_EQ(4711, m_api.m_nSymAPIErrCode);
    // The pair of the first pass is not rolled back when a later pass fails. For the other two
    // PairState gives -1, as no such pair came into being.
    EXPECT_EQ(6, PairState("000A1", "000B1"));
    EXPECT_EQ(-1, PairState("000A1", "000B2"));
    EXPECT_EQ(-1, PairState("000A1", "000B3"));
    // The line names the function that failed.
    EXPECT_TRUE(m_pLog->contains("SYMAPI - SymDevListBcvControl() failed with error (4711)"));
    EXPECT_FALSE(m_pLog->contains("SymLdevListBcvControl() failed"));
}

// Runs a pool name at the length limit, one above it, and an action that takes no pool. A name
// that is too long does not fail the operation: it goes on with an empty pool field and a log
// line.
TEST_F(PairControlTest, OptionsRecordCarriesThePoolOnlyWhereItMayAndFitsIt) {
    struct Case {
        const char* pool;
        int action;
        std::uint64_t flags;
        const char* target;
        const char* expectedPool;
        const char* line;  // expected line, or null for none about the pool
    };
    // Both strings must live as long as the table below, which keeps only their c_str() pointers.
    const std::string sLong = std::string("Failed to change SAVE Device Pool. Name is longer than 31 characters [") +
                              kPool32 + "]. Using DEFAULT_POOL.";
    const std::string sUsing = std::string("Using SAVE Device Pool [") + kPool31 + "].";
    // The order of the rows matters. The third one activates the pair 0A1 to 0C1 that the first
    // one created, and with the same valid pool name it must still send an empty pool.
    const Case cases[] = {
        {kPool31, OMSYMAPI_BCVACTION_SNAP_CREATE, kSnapFlag, "0C1", kPool31, sUsing.c_str()},
        {kPool32, OMSYMAPI_BCVACTION_SNAP_CREATE, kSnapFlag, "0C2", "", sLong.c_str()},
        {kPool31, OMSYMAPI_BCVACTION_SNAP_ACTIVATE, 0, "0C1", "", nullptr},
    };
    Init();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pool) + " action " + std::to_string(c.action));
        m_api.m_snapConfig.sSaveDevicePool = c.pool;
        // Journal and log are emptied for each row, so that the single call and the pool line can
        // only come from that row.
        ClearJournal();
        m_pLog->clear();
        ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.DevBCVControl(Step("0A1", c.target, c.action, c.flags, 0x30)))
            << AllLines(*m_pLog);
        const auto calls = CallsOf(kControlCalls);
        ASSERT_EQ(1u, calls.size());
        // The whole record is compared, so an additional or missing field fails as well as a wrong
        // value. The 0x30 handed to Step must come back as flags2.
        EXPECT_EQ((json{{"version", 0x67}, {"flags2", 0x30}, {"pool", c.expectedPool}}), calls[0]["args"]["options"]);
        if (c.line != nullptr) {
            EXPECT_TRUE(m_pLog->contains(c.line)) << AllLines(*m_pLog);
        } else {
            // Both pool messages contain this text, so its absence rules out the one about using
            // the pool as well as the one about a name that is too long.
            EXPECT_FALSE(m_pLog->contains("SAVE Device Pool")) << AllLines(*m_pLog);
        }
    }
}

TEST_F(PairControlTest, BothSidesWithFlagTwoFourGoesWithoutTargets) {
    Init();
    // The expected call form addresses a group, so the source has to be a member of one before the
    // activation.
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.CreateDeviceGroup("OM_Protection_Group"));
    _OMSYMAPIDeviceGroupControlInfo member;
    member.sDevName = "000A1";
    member.sDGName = "OM_Protection_Group";
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.AddDeviceToDeviceGroup(member));
    // The pair must exist before it can be activated. The journal is cleared afterwards so that
    // the create call is not counted.
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.DevBCVControl(Step("0A1", "0B1", OMSYMAPI_BCVACTION_SNAP_CREATE)));
    ClearJournal();

    m_api.m_context.bActivateBothSides = true;
    // The last two arguments are flags 0 and flags2 4. Together with bActivateBothSides this leads
    // to the form that passes a group and sources but no targets.
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.DevBCVControl(Step("0A1", "0B1", OMSYMAPI_BCVACTION_SNAP_ACTIVATE, 0, 4)))
        << AllLines(*m_pLog);
    const auto calls = CallsOf(kControlCalls);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("SymLdevListBcvControl", calls[0]["fn"]);
    const json& a = calls[0]["args"];
    EXPECT_EQ("OM_Protection_Group", a["group"]);
    EXPECT_EQ(json({"000A1"}), a["sources"]);
    // The call carries no targets, yet the log line checked below still names 000B1, the target
    // the caller asked for.
    EXPECT_TRUE(a["targets"].is_null());
    EXPECT_EQ(3, a["listType"]);
    EXPECT_EQ(11, a["action"]);
    EXPECT_EQ(4, a["options"]["flags2"]);
    // The number after the dash tells the group forms apart: 1 is the form without targets, and 2,
    // expected in the group managing test, is the one with logical names for both sides.
    EXPECT_TRUE(m_pLog->contains("Start SYMAPI - SymLdevListBcvControl() - 1"));
    EXPECT_TRUE(m_pLog->contains("group[OM_Protection_Group], num pairs [1], first source [000A1], first target "
                                 "[000B1], SYMAPI action [BCV_ACTN_SNAP_ACTIVATE], flags [0] flags2 [4]"));
    EXPECT_EQ(2, PairState("000A1", "000B1")) << "activated (and copied at once without a copy knob)";
}

// Init() without an argument leaves the groups as they are. 0A0 is a member of OtherDG, as the
// next test shows, but here it is controlled where it stands.
TEST_F(PairControlTest, GroupKeepingModeControlsByDeviceNameWithoutGroupCalls) {
    Init();
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.DevBCVControl(Step("0A0", "0C3", OMSYMAPI_BCVACTION_SNAP_CREATE, kSnapFlag)))
        << AllLines(*m_pLog);
    EXPECT_TRUE(CallsOf(kPairGroupCalls).empty());
    const auto calls = CallsOf(kControlCalls);
    ASSERT_EQ(1u, calls.size());
    const json& a = calls[0]["args"];
    EXPECT_EQ("SymDevListBcvControl", calls[0]["fn"]);
    // This form finds the devices by array and device name, so it carries a symid and needs no
    // group.
    EXPECT_EQ(kArray, a["symid"]);
    EXPECT_EQ(1, a["n"]);
    EXPECT_EQ(json({"000A0"}), a["sources"]);
    EXPECT_EQ(json({"000C3"}), a["targets"]);
    EXPECT_EQ(10, a["action"]);
    // The caller's flags reach the library unchanged.
    EXPECT_EQ(kSnapFlag, a["flags"]);
    EXPECT_TRUE(m_pLog->contains("num pairs [1], first source [000A0], first target [000C3], SYMAPI action "
                                 "[BCV_ACTN_SNAP_CREATE], flags [16777216], flags2 [0]"));
}

TEST_F(PairControlTest, GroupManagingModeMovesDevicesAndControlsByLogicalName) {
    // The argument true selects the mode in which the engine moves both devices into HostDG before
    // it controls them.
    Init(true);
    // A source and a VDEV target of a foreign group, then a thin BCV in no group.
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.DevBCVControl(Step("0A0", "0C3", OMSYMAPI_BCVACTION_SNAP_CREATE, kSnapFlag)))
        << AllLines(*m_pLog);
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.DevBCVControl(Step("0A0", "0D2", OMSYMAPI_BCVACTION_ESTABLISH)))
        << AllLines(*m_pLog);

    std::vector<std::pair<std::string, json>> seen;
    for (const auto& c : CallsOf(kPairGroupCalls)) seen.emplace_back(c["fn"], c["args"]);
    // The first request creates the group, then takes the source out of OtherDG and adds it to
    // HostDG, and then does the same for the target. The second finds 0A0 already in place and 0D2
    // in no group, so only the create and one associate remain. The function follows the kind of
    // device: Ldev for the source, Vdev for 0C3, Bcv for 0D2. Only the removal of the source uses
    // its logical name, DEV001.
    const std::vector<std::pair<std::string, json>> expected = {
        {"SymDgCreate", {{"group", "HostDG"}, {"type", 0}, {"flags", 0}}},
        {"SymLdevRemove", {{"group", "OtherDG"}, {"device", "DEV001"}, {"force", 1}}},
        {"SymLdevAdd", {{"symid", kArray}, {"group", "HostDG"}, {"listType", 2}, {"device", "0A0"}, {"flags", 0}}},
        {"SymVdevDgDisassociate",
         {{"group", "OtherDG"}, {"listType", 2}, {"device", "0C3"}, {"force", 1}, {"flags", 0}}},
        {"SymVdevDgAssociate",
         {{"symid", kArray}, {"ldevName", nullptr}, {"group", "HostDG"}, {"listType", 2}, {"device", "0C3"},
          {"flags", 0}, {"arg7", 0}, {"arg8", 0}}},
        {"SymDgCreate", {{"group", "HostDG"}, {"type", 0}, {"flags", 0}}},
        {"SymBcvDgAssociate",
         {{"symid", kArray}, {"group", "HostDG"}, {"listType", 2}, {"device", "0D2"}, {"flags", 0}}},
    };
    // Fatal on purpose, because the loop below indexes both lists up to the expected size.
    ASSERT_EQ(expected.size(), seen.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].first, seen[i].first) << i;
        EXPECT_EQ(expected[i].second, seen[i].second) << seen[i].second.dump();
    }
    // The second SymDgCreate meets the group made by the first. The engine logs this and goes on,
    // so an existing group is not an error.
    EXPECT_TRUE(m_pLog->contains("Device group with name [HostDG] already exists"));

    // Both controls went by logical names in the group.
    _OMSYMAPIDevInfo source, vdev, bcv;
    // The logical names are read after the moves and not written into the test, since the expected
    // names are those the devices have within HostDG.
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetDevPropsFromDevName("0A0", source, false));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetDevPropsFromDevName("0C3", vdev, false));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetDevPropsFromDevName("0D2", bcv, false));
    EXPECT_EQ("HostDG", vdev.sGroupName);
    const auto calls = CallsOf(kControlCalls);
    ASSERT_EQ(2u, calls.size());
    for (const auto& c : calls) {
        EXPECT_EQ("SymLdevListBcvControl", c["fn"]);
        EXPECT_EQ("HostDG", c["args"]["group"]);
        EXPECT_EQ(json({source.sLogicalDevName}), c["args"]["sources"]);
    }
    // The calls are in request order: the first controlled the VDEV pair and the second the BCV
    // pair.
    EXPECT_EQ(json({vdev.sLogicalDevName}), calls[0]["args"]["targets"]);
    EXPECT_EQ(json({bcv.sLogicalDevName}), calls[1]["args"]["targets"]);
    EXPECT_TRUE(m_pLog->contains("Start SYMAPI - SymLdevListBcvControl() - 2"));
    EXPECT_EQ(6, PairState("000A0", "000C3"));
}

TEST_F(PairControlTest, AFailedGroupMoveStopsBeforeAnyControl) {
    Init(true);
    // In order: each case leaves the devices where the failed call stopped them.
    struct Case {
        const char* fn;
        const char* source;
        const char* line;
    };
    // The first case fails before anything has moved. In the second 0A0 gets into HostDG, but 0C3
    // stays in OtherDG. In the third 0C3 has left OtherDG but cannot join HostDG. The fourth takes
    // another source, 0A1, which is in no group, so its first move is the add that fails.
    // Reordering the rows would break these starting points.
    const Case cases[] = {
        {"SymLdevRemove", "0A0", "Failed to remove device [000A0] from device group [OtherDG]"},
        {"SymVdevDgDisassociate", "0A0", "Failed to remove device [0C3] from device group [OtherDG]"},
        {"SymVdevDgAssociate", "0A0", "Failed to add device [0C3] to device group [HostDG]"},
        {"SymLdevAdd", "0A1", "Failed to add device [000A1] to device group [HostDG]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fn);
        ClearJournal();
        m_pLog->clear();
        // The fault must be spent when the next case starts: the second case, for instance, only
        // reaches the target if SymLdevRemove works again.
        Fault(c.fn, 4711);
        EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE,
                  m_api.DevBCVControl(Step(c.source, "0C3", OMSYMAPI_BCVACTION_SNAP_CREATE, kSnapFlag)));
        bool bFailureLine = false;
        for (const auto& r : m_pLog->records()) {
            // The text must match in full and at level 2, which is stricter than contains().
            bFailureLine |= r.level == 2 && r.text == c.line;
        }
        EXPECT_TRUE(bFailureLine) << AllLines(*m_pLog);
        EXPECT_TRUE(CallsOf(kControlCalls).empty());
    }
}

TEST_F(PairControlTest, PairAcrossGroupsIsRefusedWhenTargetsComeFromTheSourceGroup) {
    Init();
    // With this switch the target has to be in the source's group. 0A0 is in OtherDG and 0C1 in
    // none, which is why nothing follows the colon in the message below.
    m_api.m_snapConfig.bPickTargetsFromSourceDG = true;
    // The engine itself refuses the pair, so the result is the general failure and not the one for
    // a failed library call.
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.DevBCVControl(Step("0A0", "0C1", OMSYMAPI_BCVACTION_SNAP_CREATE, kSnapFlag)));
    EXPECT_TRUE(m_pLog->contains("Source and target devices are in different device groups, cannot proceed"));
    EXPECT_TRUE(m_pLog->contains("Source [000A0:OtherDG] Target [000C1:]"));
    EXPECT_TRUE(CallsOf(kPairGroupCalls).empty());
    EXPECT_TRUE(CallsOf(kControlCalls).empty());
}

TEST_F(PairControlTest, BadInputStopsBeforeAnyChange) {
    // The group managing mode is used here because it would change groups before a control, so a
    // check made too late would show up in the journal.
    Init(true);
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.DevBCVControl(std::vector<_OMSYMAPIDevBCVControlInfo>()));
    EXPECT_TRUE(m_pLog->contains("Nothing to do, no input specified"));
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.DevBCVControl(Step("0A1", "0B1", OMSYMAPI_BCVACTION_UNKNOWN)));
    EXPECT_TRUE(m_pLog->contains("Unsupported BCV Action type [0] specified."));
    // 21 is outside the known actions. The opening log line then prints the name of the unknown
    // action instead of a number.
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.DevBCVControl(Step("0A1", "0B1", 21)));
    EXPECT_TRUE(m_pLog->contains("Initiating Snapshot control operation [OMSYMAPI_BCVACTION_UNKNOWN] with flags [0] "
                                 "flags2 [0] on [0A1->0B1 ]"));
    // The journal has not been cleared since Init, so these two checks cover all three refused
    // requests at once.
    EXPECT_TRUE(CallsOf(kPairGroupCalls).empty());
    EXPECT_TRUE(CallsOf(kControlCalls).empty());

    // An unknown device fails its property read, before any group change.
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.DevBCVControl(Step("0A1", "FFF", OMSYMAPI_BCVACTION_SNAP_CREATE)));
    // Here a library call did fail while the device was being read, hence the different return
    // code from the three requests above.
    EXPECT_TRUE(m_pLog->contains("Failed to get device properties for target device [FFF]"));
    EXPECT_TRUE(CallsOf(kControlCalls).empty());
}

TEST_F(PairControlTest, HighFlagBitsPrintAsTheirLowWord) {
    Init();
    // The low 32 bits of 0x100000000 are 0 and those of 0x500000004 are 4, which gives the "flags
    // [0] flags2 [4]" expected below.
    ASSERT_EQ(OMSYMAPI_SUCCESS,
              m_api.DevBCVControl(Step("0A1", "0B1", OMSYMAPI_BCVACTION_SNAP_CREATE, 0x100000000ull, 0x500000004ull)));
    EXPECT_TRUE(m_pLog->contains("with flags [0] flags2 [4] on [0A1->0B1 ]")) << AllLines(*m_pLog);
    // The flags value in the journal is 0 as well, so the high bit is gone from the call and not
    // just from the log line.
    EXPECT_EQ(0, CallsOf(kControlCalls)[0]["args"]["flags"]);
}

}  // namespace
}  // namespace accesstest
