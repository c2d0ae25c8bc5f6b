// Target selection per technology and placement mode, spouse preference,
// failures and the background-split wait, against the simulated SAN.
#include <functional>

#include "SelectionFixture.h"
#include "host/LuUtils.h"

namespace accesstest {
namespace {

using nlohmann::json;

// Runs each mode for all four technologies on a newly built scenario and compares the chosen
// device. The cases keep other free devices around where possible, so the result depends on the
// placement rule and not on a lack of choice.
TEST_F(SelectionTest, ChoosesTheTargetThePlacementModeAllows) {
    struct Case {
        const char* what;
        Mode mode;
        std::function<void(json&)> edit;
        std::vector<std::string> restricted;
        const char* expected[4];  // mirror, snap, clone, VP snap; "" = no target
    };
    const auto none = [](json&) {};
    // In the second case "200" and "300" stand for 00200 and 00300 without the leading zeros. With
    // both barred, clone and VP snap move on to 00500, mirror finds nothing because it does not
    // take the thin target, and snap is unaffected.
    const std::vector<Case> cases = {
        {"configured group as it is", Mode::Default, none, {}, {"00200", "00400", "00200", "00200"}},
        {"thin target found as TGT once the BCVs are in use", Mode::Default, none, {"200", "300"},
         {"", "00400", "00500", "00500"}},
        {"group-managing", Mode::Managing, none, {}, {"00200", "00400", "00200", "00200"}},
        {"ungrouped devices after the group's",
         Mode::Ungrouped,
         [](json& s) {
             // All four group members are restricted in this case, so a target can come only from
             // the ungrouped devices: 00600 with configuration 12, or 00700 with 21 for snap.
             AddDevice(s, "00600", 12);
             AddDevice(s, "00700", 21);
             AddDevice(s, "00680", 12, 2000);  // another size: filtered by the array
         },
         {"00200", "00300", "00400", "00500"},
         {"00600", "00700", "00600", "00600"}},
        {"the source's own group",
         Mode::SourceGroup,
         [](json& s) {
             // The group is found through the membership of 00100 itself. The devices of the
             // configured group are still free, so getting 00900 or 00A00 shows that the mode
             // leaves them alone.
             AddDevice(s, "00900", 12);
             AddDevice(s, "00A00", 21);
             AddMember(s, "SrcDG", "00100", "STD");
             AddMember(s, "SrcDG", "00900", "BCV");
             AddMember(s, "SrcDG", "00A00", "VDEV");
         },
         {},
         {"00900", "00A00", "00900", "00900"}},
        {"remote kinds of the configured group, never ungrouped devices",
         Mode::Remote,
         [](json& s) {
             // The devices are created on the partner, while AddMember records them in the local
             // group with the partner's symmId. The kinds RBCV and RVDEV mark them as remote, next
             // to local members that have the same names.
             AddDevice(s, "00200", 12, 1000, 1);
             AddDevice(s, "00400", 21, 1000, 1);
             AddDevice(s, "00600", 12, 1000, 1);  // on the partner, in no group
             AddMember(s, kGroup, "00200", "RBCV", 1);
             AddMember(s, kGroup, "00400", "RVDEV", 1);
         },
         {},
         {"00200", "00400", "00200", "00200"}},
    };
    for (const auto& c : cases) {
        for (int tech = 0; tech < 4; ++tech) {
            SCOPED_TRACE(std::string(c.what) + " / " + TechName(tech));
            json s = Scenario();
            c.edit(s);
            Seed(s);
            Init(c.mode);
            _OMSYMAPICreateCopyParamsList request = Request({"00100"});
            request.paramsList[0].restrictActiveSnapDevs = c.restricted;
            const int rc = Reserve(tech, request);
            // Tests the first character, because comparing the pointers would not compare the
            // text.
            if (*c.expected[tech] == '\0') {
                EXPECT_EQ(1, rc);
                EXPECT_EQ(1, request.hdr.nErrorCode);
                EXPECT_EQ("", request.paramsList[0].sTargetDevName);
            } else {
                EXPECT_EQ(0, rc) << AllLines(*m_pLog);
                EXPECT_EQ(c.expected[tech], request.paramsList[0].sTargetDevName) << AllLines(*m_pLog);
            }
            // Reserving only picks devices; creating or changing a pair is not part of it, whether
            // it succeeds or fails.
            EXPECT_EQ(0u, ControlCalls());
        }
    }
}

// Checks which existing copy of the source is preferred when there are several, and that its state
// and the incremental flag reach the request. The order of the pairs matters, since some states
// end the walk at once and others are only remembered while it goes on.
TEST_F(SelectionTest, PrefersSpousesInTheTechnologysOrder) {
    struct Case {
        const char* what;
        int tech;
        json pairs;  // snapPairs, or bcvPairs for the mirror (always an array: a
                     // one-element brace list would be copied as an object by some compilers)
        const char* target;
        int state;  // eCopyDevSnapState, or eCopyDevBCVState for the mirror
        bool diff;
    };
    // The type decides whose session it is: the cases use 0 for clone, 16 for snap and 256 for VP
    // snap.
    auto snap = [](const char* target, int type, int state) {
        return json{{"source", "00100"}, {"target", target}, {"type", type}, {"state", state}, {"pool", ""}};
    };
    // Mirror pairs are numbered differently on the array and in the request: in the cases below
    // array state 2 is reported as 3, and 5 as 6.
    auto bcv = [](const char* target, int symapiState) {
        return json{{"standard", "00100"}, {"bcv", target}, {"state", symapiState}, {"flags", 0}};
    };
    // In the first case 00200 is RECREATED (12) and would do, but the walk goes on to 00300 in
    // PRECOPY (13) and stops there, so 00500 (2) is not considered. With two RECREATED clones the
    // second replaces the first. VP snap differs: CREATED (6) on 00200 stops the walk before the
    // RECREATED 00300, and in the reverse order the RECREATED 00200 is kept.
    const std::vector<Case> cases = {
        {"clone: PRECOPY ends the walk", kClone,
         {snap("00200", 0, 12), snap("00300", 0, 13), snap("00500", 0, 2)}, "00300", 13, false},
        {"clone: the later RECREATED wins", kClone, {snap("00200", 0, 12), snap("00300", 0, 12)}, "00300", 12, true},
        {"clone: RECREATED over COPIED over SPLIT over CREATED", kClone,
         {snap("00200", 0, 6), snap("00300", 0, 14), snap("00500", 0, 2)}, "00500", 2, false},
        {"clone: only CREATED", kClone, json::array({snap("00200", 0, 6)}), "00200", 6, false},
        {"clone: a snap session is no clone spouse; a free device is taken", kClone,
         json::array({snap("00200", 16, 2)}), "00300",
         0, false},
        {"VP snap: CREATED ends the walk", kVPSnap, {snap("00200", 256, 6), snap("00300", 256, 12)}, "00200", 6,
         false},
        {"VP snap: RECREATED then CREATED", kVPSnap, {snap("00200", 256, 12), snap("00300", 256, 6)}, "00200", 12,
         true},
        // Mirror states as the array numbers them: 2 synchronised, 5 split.
        {"mirror: SYNC over SPLIT", kMirror, {bcv("00200", 5), bcv("00300", 2)}, "00300", 3, false},
        {"mirror: SPLIT is reused incrementally", kMirror, json::array({bcv("00300", 5)}), "00300", 6, true},
        {"snap: COPIED ends the walk", kSnap, {snap("00400", 16, 14), snap("00410", 16, 2)}, "00410", -1, false},
        {"snap: SPLIT", kSnap, json::array({snap("00410", 16, 14)}), "00410", -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json s = Scenario();
        // A second virtual device gives snap a choice. In the last case 00400 is free and stands
        // earlier in the group, yet 00410 must win because it already holds a session with the
        // source.
        AddDevice(s, "00410", 21);
        AddMember(s, kGroup, "00410", "VDEV");
        // Mirror pairs and the sessions of the other technologies sit in separate lists of the
        // scenario.
        s["arrays"][0][c.tech == kMirror ? "bcvPairs" : "snapPairs"] = c.pairs;
        Seed(s);
        Init();
        _OMSYMAPICreateCopyParamsList request = Request({"00100"});
        request.paramsList[0].eCopyDevSnapState = OMSYMAPI_SNAPSTATE_COPY_ON_WRITE;  // marks "not written"
        request.paramsList[0].eCopyDevBCVState = OMSYMAPI_BCVSTATE_RESTORED;
        // Fatal, because the checks below mean nothing without a chosen target.
        ASSERT_EQ(0, Reserve(c.tech, request)) << AllLines(*m_pLog);
        const auto& e = request.paramsList[0];
        EXPECT_EQ(c.target, e.sTargetDevName) << AllLines(*m_pLog);
        // Each technology reports its state in its own field. For snap no state is compared, which
        // is why its cases carry -1.
        if (c.tech == kMirror) {
            EXPECT_EQ(c.state, e.eCopyDevBCVState);
        } else if (c.tech != kSnap) {
            EXPECT_EQ(c.state, e.eCopyDevSnapState);
        }
        // Expected true just for the RECREATED sessions and the SPLIT mirror, the copies that can
        // be brought up to date incrementally.
        EXPECT_EQ(c.diff, e.bDiffMode);
    }
}

// Turns off the making of new pairs and checks that each technology falls back on an existing
// copy. The scenario holds one clone session, so clone succeeds, mirror and VP snap fail, and snap
// still takes a free virtual device.
TEST_F(SelectionTest, WithoutNewPairsOnlyASpouseServes) {
    json s = Scenario();
    // A masked clone spouse: reused only because no pairs may be made.
    s["arrays"][0]["snapPairs"] = {{{"source", "00100"}, {"target", "00300"}, {"type", 0}, {"state", 2}, {"pool", ""}}};
    // A path with a host device name makes 00300 masked, which would rule it out as a new target.
    Device(s, "00300")["paths"] = {{{"director", 7}, {"port", 0}, {"lun", 3}, {"pdev", "/dev/sdq"}}};
    Seed(s);
    for (int tech = 0; tech < 4; ++tech) {
        SCOPED_TRACE(TechName(tech));
        Init();
        // Set after Init, which creates a new API object and would drop the setting.
        m_pApi->m_snapConfig.bDisableConfigChange = true;
        _OMSYMAPICreateCopyParamsList request = Request({"00100"});
        const int rc = Reserve(tech, request);
        // The session has type 0, so it counts for clone alone; 00200 is free but may not be
        // paired.
        if (tech == kClone) {
            EXPECT_EQ(0, rc) << AllLines(*m_pLog);
            EXPECT_EQ("00300", request.paramsList[0].sTargetDevName);
        } else if (tech == kSnap) {
            EXPECT_EQ(0, rc) << AllLines(*m_pLog);
            EXPECT_EQ("00400", request.paramsList[0].sTargetDevName);  // free devices are still tried
        } else {
            EXPECT_EQ(1, rc);
            EXPECT_TRUE(m_pLog->contains(
                "nDisableConfigChange is present - No suitable spouse device found to create snapshot for [00100]"));
        }
    }
    // The same masked spouse is passed over when pairs may be made.
    Init();
    // Init has just made a new API object, so the setting from the loop no longer applies.
    _OMSYMAPICreateCopyParamsList request = Request({"00100"});
    ASSERT_EQ(0, Reserve(kClone, request));
    EXPECT_EQ("00200", request.paramsList[0].sTargetDevName);
    // The log line shows that 00300 was examined and refused for its mask, not simply missed
    // because 00200 came first.
    EXPECT_TRUE(m_pLog->contains("Skipping masked device [00300]"));
}

TEST_F(SelectionTest, TheSourceOfASessionIsNeverATarget) {
    // 00100 -> 00200 exists; both devices are in the configured group. When
    // 00200 is protected as a source, the other side of its session is that
    // session's source, not a copy of 00200: never reused, whether the
    // session's state is one the finder would reuse or not.
    struct Case {
        const char* what;
        int tech;
        json pairs;
        bool disableConfigChange;
        const char* expected;  // "" = no target
    };
    auto clone = [](const char* source, const char* target, int state) {
        return json{{"source", source}, {"target", target}, {"type", 0}, {"state", state}, {"pool", ""}};
    };
    auto vpsnap = [](const char* source, const char* target, int state) {
        return json{{"source", source}, {"target", target}, {"type", 256}, {"state", state}, {"pool", ""}};
    };
    // The request is for 00200. In the first two cases its only session has it as the target, so
    // with new pairs barred nothing is left and the result is empty. In the next two a free device
    // may serve, and 00300 is taken. In the last one 00300 is a copy of 00200 but also the source
    // for 00500, so it is refused, and 00500 is already in a session with another source.
    const std::vector<Case> cases = {
        {"clone PRECOPY, no new pairs", kClone, json::array({clone("00100", "00200", 13)}), true, ""},
        {"clone CREATED, no new pairs", kClone, json::array({clone("00100", "00200", 6)}), true, ""},
        {"clone RECREATED, a free device", kClone, json::array({clone("00100", "00200", 12)}), false, "00300"},
        {"VP snap CREATED, a free device", kVPSnap, json::array({vpsnap("00100", "00200", 6)}), false, "00300"},
        {"00200's own copy is reused", kClone, json::array({clone("00200", "00300", 13)}), true, "00300"},
        // 00200's copy 00300 is the source of a session of its own.
        {"a spouse that is itself a source", kClone,
         json::array({clone("00200", "00300", 13), clone("00300", "00500", 13)}), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json s = Scenario();
        // With 00100 in the configured group, its membership cannot be the reason it is refused;
        // its role as the session's source has to be.
        AddMember(s, kGroup, "00100", "STD");
        s["arrays"][0]["snapPairs"] = c.pairs;
        Seed(s);
        Init(Mode::Managing);
        // Must follow Init, as the setting lives in the object that Init replaces.
        m_pApi->m_snapConfig.bDisableConfigChange = c.disableConfigChange;
        _OMSYMAPICreateCopyParamsList request = Request({"00200"});
        const int rc = Reserve(c.tech, request);
        EXPECT_EQ(c.expected, request.paramsList[0].sTargetDevName) << AllLines(*m_pLog);
        // The return code has to agree with the target: 1 exactly where the expected name is
        // empty.
        EXPECT_EQ(*c.expected == '\0' ? 1 : 0, rc);
        // Checking the target alone could hide a finder that took the wrong side of the session
        // and had it thrown out by a later check; the log would still show it.
        EXPECT_FALSE(m_pLog->contains("Found a precopy device [00100]")) << AllLines(*m_pLog);
    }
    // A free candidate that is the source of a session is refused by the
    // matcher, in every state.
    json s = Scenario();
    // A mirror pair this time, while the request below is for a clone of 000F0. 00200 is the
    // standard of the pair and is refused, whereas 00300 is its BCV and is still chosen.
    s["arrays"][0]["bcvPairs"] = {{{"standard", "00200"}, {"bcv", "00300"}, {"state", 0}, {"flags", 0}}};
    Seed(s);
    Init();
    _OMSYMAPICreateCopyParamsList request = Request({"000F0"});
    ASSERT_EQ(0, Reserve(kClone, request)) << AllLines(*m_pLog);
    EXPECT_EQ("00300", request.paramsList[0].sTargetDevName);
    // The message proves that 00200 was turned down for being a source and not for its size or
    // kind.
    EXPECT_TRUE(m_pLog->contains("Device [00200] is the source of a copy session, this cannot be used for clone"))
        << AllLines(*m_pLog);
}

// Fills an element with leftovers of an earlier round and checks that choosing a free device
// clears them. A leftover bDiffMode would announce an incremental copy to a device that has no
// session with the source.
TEST_F(SelectionTest, AFreeDeviceCarriesNoStateOfAnEarlierSpouse) {
    Seed(Scenario());
    for (int tech : {kMirror, kClone, kVPSnap, kSnap}) {
        SCOPED_TRACE(TechName(tech));
        Init();
        // An earlier round gave the element a recreated spouse that is gone now.
        _OMSYMAPICreateCopyParamsList request = Request({"00100"});
        auto& e = request.paramsList[0];
        // Both state fields are set for each technology, so the one that it reports in is sure to
        // hold a stale value.
        e.eCopyDevSnapState = OMSYMAPI_SNAPSTATE_RECREATED;
        e.eCopyDevBCVState = OMSYMAPI_BCVSTATE_SPLIT;
        e.bDiffMode = true;
        ASSERT_EQ(0, Reserve(tech, request));
        EXPECT_FALSE(e.sTargetDevName.empty());
        EXPECT_FALSE(e.bDiffMode);
        // Only the field of the technology at hand is checked; the other may keep its old value.
        if (tech == kMirror) { EXPECT_EQ(0, e.eCopyDevBCVState); }
        if (tech != kMirror) { EXPECT_EQ(0, e.eCopyDevSnapState); }
    }
}

// Goes through the failure points in turn: a request or type that is refused at once, a missing
// group name, and a source in the middle of a list for which nothing fits. Each checks where the
// message ends up, in the log or in the request's header.
TEST_F(SelectionTest, FailuresReportWhereTheyHappen) {
    json s = Scenario();
    // Twice the size of the other devices, so no target in the scenario matches it.
    AddDevice(s, "00110", 1, 2000);
    Seed(s);
    // Preset values tell a header that was left alone from one that was written.
    const auto sentinel = [](_OMSYMAPICreateCopyParamsList& r) {
        r.hdr.nErrorCode = 42;
        r.hdr.sErrorString = "untouched";
    };
    {
        Init();
        _OMSYMAPICreateCopyParamsList request;
        sentinel(request);
        EXPECT_EQ(1, Reserve(kClone, request));
        EXPECT_TRUE(m_pLog->contains("No source devices specified"));
        EXPECT_EQ(42, request.hdr.nErrorCode);
        request = Request({"00100"});
        sentinel(request);
        // Calls the generic entry directly, because Reserve would send the type 4 to VP snap. The
        // valid types are 0 to 3, so 4 is the first one past the end.
        EXPECT_EQ(1, m_pApi->ReserveTargetGeneric(request, static_cast<OMSYMAPISnapType>(4)));
        EXPECT_TRUE(m_pLog->contains("Invalid engine type found [4]"));
        EXPECT_EQ("untouched", request.hdr.sErrorString);
    }
    {
        // Targets from the configured group without a group name.
        Init();
        // Cleared after Init, which sets the name from the descriptor. It stays empty for the
        // remaining checks of this block.
        m_pApi->m_snapConfig.sDeviceGroupName.clear();
        _OMSYMAPICreateCopyParamsList request = Request({"00100"});
        EXPECT_EQ(1, Reserve(kClone, request));
        EXPECT_TRUE(m_pLog->contains("with only target devices added asSTD / BCV / TGT to create clone of [00100 ]"));
        EXPECT_EQ("Target device group is empty, please specify device group with only target devices added as STD / "
                  "BCV / TGT to create clone of [00100 ]",
                  request.hdr.sErrorString);
        // Remote mode without a group name.
        m_pApi->m_context.bUseSRDF = true;
        // A new request drops the header text of the previous failure, so the next comparison sees
        // only what this call wrote.
        request = Request({"00100"});
        EXPECT_EQ(1, Reserve(kMirror, request));
        EXPECT_EQ("Device group is empty, please specify device group to select target devicesto create mirror of "
                  "[00100 ]",
                  request.hdr.sErrorString);
        // Hundreds of sources: the header text is cut to 1023 characters.
        m_pApi->m_context.bUseSRDF = false;
        std::vector<std::string> many;
        // Gives the names 01000 to 01399. Each takes six characters in the list with its trailing
        // space, so 400 of them make about 2400 characters, well over the limit. The group name is
        // still empty, so the request fails on that before the devices matter.
        for (int i = 0; i < 400; ++i) many.push_back("0" + std::to_string(1000 + i));
        request = Request(many);
        EXPECT_EQ(1, Reserve(kSnap, request));
        EXPECT_EQ(1023u, request.hdr.sErrorString.size());
    }
    {
        // The second of three sources (another size) finds nothing.
        Init(Mode::Managing);
        _OMSYMAPICreateCopyParamsList request = Request({"00100", "00110", "000F0"});
        EXPECT_EQ(1, Reserve(kMirror, request));
        // The first source keeps 00200 although the request as a whole fails.
        EXPECT_EQ("00200", request.paramsList[0].sTargetDevName);
        EXPECT_EQ("", request.paramsList[1].sTargetDevName);
        // 00300 is free and has the size of 000F0, so an empty target here shows that the
        // selection stops at the first source that fails.
        EXPECT_EQ("", request.paramsList[2].sTargetDevName);
        EXPECT_EQ("Please create or free up devices to create mirror of [00110]", request.hdr.sErrorString);
        // The same request in the default mode: the advice now names the configured group, which
        // the group-managing text does not.
        Init();
        request = Request({"00100", "00110", "000F0"});
        EXPECT_EQ(1, Reserve(kMirror, request));
        EXPECT_EQ("Please add or free up devices in device group [OM_Protection_Group] to create mirror of Symmetrix "
                  "device [00110]",
                  request.hdr.sErrorString);
    }
}

// Checks how long a running background split on the source holds up the selection, by counting log
// lines, sleeps and syncs. The three counts must agree, since each attempt logs, sleeps and syncs
// once.
TEST_F(SelectionTest, WaitsForABackgroundSplitExceptForSnap) {
    struct Case {
        const char* what;
        int tech;
        int observations;  // until the flag clears; 0 = never
        std::size_t attempts;
        int rc;
    };
    // Each attempt observes the pair twice: the source's read and the sync.
    const std::vector<Case> cases = {
        {"flag kept: time-out", kClone, 0, 20, 1},
        {"flag gone at the fourth check", kMirror, 7, 3, 0},
        {"snap never waits", kSnap, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json s = Scenario();
        // 00600 is in no group, so the group's devices remain free and a target can be found once
        // the wait is over.
        AddDevice(s, "00600", 12);
        // The split belongs to a mirror pair, yet the clone case waits for it too: what counts is
        // the source, not the technology that made the pair.
        s["arrays"][0]["bcvPairs"] = {
            {{"standard", "00100"}, {"bcv", "00600"}, {"state", 5}, {"flags", 2}, {"bgSplitLeft", c.observations}}};
        Seed(s);
        Init();
        // Reset after Init, so that the count covers just the sleeps of the selection.
        OMSO::HostSleep::reset();
        _OMSYMAPICreateCopyParamsList request = Request({"00100"});
        request.hdr.nErrorCode = 42;
        EXPECT_EQ(c.rc, Reserve(c.tech, request)) << AllLines(*m_pLog);
        EXPECT_EQ(c.attempts, m_pLog->count("had a background split operation in progress, attempt ("));
        EXPECT_EQ(c.attempts, OMSO::HostSleep::calls().size());
        // Each wait is 30 seconds, so the time-out with 20 attempts stands for ten minutes.
        for (const auto& call : OMSO::HostSleep::calls()) EXPECT_EQ(30000u, call.milliseconds);
        EXPECT_EQ(c.attempts, Calls("SymSync").size());
        if (c.rc != 0) {
            EXPECT_TRUE(m_pLog->contains("Device [00100] had a background split operation in progress, attempt (20 "
                                         "out of 20) in waiting until it is completed"));
            EXPECT_TRUE(m_pLog->contains(
                "Timed out waiting for background split operation of device [00100] to complete"));
            EXPECT_TRUE(m_pLog->contains("Failed to check status of background split operation"));
            // The preset 42 is still there: a time-out is reported through the log and the return
            // code, and the header stays as the caller left it.
            EXPECT_EQ(42, request.hdr.nErrorCode);
        } else {
            EXPECT_FALSE(request.paramsList[0].sTargetDevName.empty());
        }
    }
}

// Looks at the filter with which ungrouped devices are listed, then at the devices dropped from
// the answer. The size goes into the filter only if all sources that still need a target share it.
TEST_F(SelectionTest, UngroupedListingFiltersBySizeSourcesAndGroups) {
    struct Case {
        const char* what;
        int tech;
        std::vector<std::string> sources;
        bool firstComplete;
        int sizeConds;
        long long cylinders;
    };
    // 00100 and 000F0 both have 1000 cylinders, so one size condition is sent. 00100 and 00110
    // have 1000 and 2000, so none is sent and the journal shows -1. In the third case 00110 is
    // complete, which leaves only the 1000 of 00100. The last one spells 000A1 with fewer zeros,
    // and its size must still be found.
    const std::vector<Case> cases = {
        {"sources of one size", kClone, {"00100", "000F0"}, false, 1, 1000},
        {"sources of two sizes", kClone, {"00100", "00110"}, false, 0, -1},
        {"a complete first element does not count", kMirror, {"00110", "00100"}, true, 1, 1000},
        {"snap lists virtual devices", kSnap, {"00A1"}, false, 1, 1000},
    };
    json s = Scenario();
    AddDevice(s, "00110", 1, 2000);
    AddDevice(s, "000A1", 1);
    AddDevice(s, "00600", 12);
    AddDevice(s, "00700", 21);
    Seed(s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Init(Mode::Ungrouped);
        _OMSYMAPICreateCopyParamsList request = Request(c.sources);
        // A reserved element with a target is what the selection regards as complete.
        if (c.firstComplete) {
            request.paramsList[0].bReserved = true;
            request.paramsList[0].sTargetDevName = "00F00";
        }
        // The result is left unchecked on purpose: with 00110 in the request no device of 2000
        // cylinders is there to be chosen, but the listing has been made all the same.
        Reserve(c.tech, request);
        const auto calls = Calls("SymDevFilterList");
        // One listing serves the whole request, however many sources it has. Fatal, because the
        // next line reads the first entry.
        ASSERT_EQ(1u, calls.size());
        const json& f = calls[0]["args"]["filter"];
        EXPECT_EQ(c.sizeConds, f["numSizeConds"]);
        EXPECT_EQ(c.cylinders, f["cylinders"]);
        // The same value goes into one word or the other: snap puts it in snapWord, the rest in
        // otherWord, and the unused word has to be 0.
        EXPECT_EQ(c.tech == kSnap ? 0x400 : 0, f["snapWord"]);
        EXPECT_EQ(c.tech == kSnap ? 0 : 0x400, f["otherWord"]);
    }
    // The listed 000A1 is the source spelt 00A1; grouped devices are passed over.
    Init(Mode::Ungrouped);
    _OMSYMAPICreateCopyParamsList request = Request({"00A1"});
    // With these three barred the group has nothing left for clone, so the choice falls to the
    // ungrouped list.
    request.paramsList[0].restrictActiveSnapDevs = {"00200", "00300", "00500"};
    ASSERT_EQ(0, Reserve(kClone, request)) << AllLines(*m_pLog);
    EXPECT_EQ("00600", request.paramsList[0].sTargetDevName);
    // 000A1 is ungrouped and of the right size, so it comes back in the listing and could be
    // offered as its own target if the spellings were compared as plain text.
    EXPECT_TRUE(m_pLog->contains("Filter source device [000A1]"));
    EXPECT_TRUE(m_pLog->contains("Filter device [00200] as it belongs to a device group [OM_Protection_Group]"));
}

// Hands in a request in which each element is already complete and checks that it passes through
// unchanged.
TEST_F(SelectionTest, AnAllCompleteRequestSucceedsWithoutAnUngroupedListing) {
    // Nothing needs a target: no listing with a size of 0 cylinders, which
    // the array refuses, and every technology answers 0.
    json s = Scenario();
    AddDevice(s, "00600", 12);
    Seed(s);
    for (int tech = 0; tech < 4; ++tech) {
        SCOPED_TRACE(TechName(tech));
        // The ungrouped mode is the one that would make a listing, so the absence of the call
        // means something here.
        Init(Mode::Ungrouped);
        _OMSYMAPICreateCopyParamsList request = Request({"00100", "000F0"});
        for (auto& e : request.paramsList) {
            e.bReserved = true;
            // The same targets are used for each technology. Snap accepts them although 00200 and
            // 00300 are BCVs, so complete elements are not matched again.
            e.sTargetDevName = e.sSourceDevName == "00100" ? "00200" : "00300";
        }
        EXPECT_EQ(0, Reserve(tech, request)) << AllLines(*m_pLog);
        EXPECT_EQ(0u, Calls("SymDevFilterList").size());
        EXPECT_EQ("00200", request.paramsList[0].sTargetDevName);
        EXPECT_EQ("00300", request.paramsList[1].sTargetDevName);
        // The normal success message is expected even though nothing had to be selected.
        EXPECT_TRUE(m_pLog->contains("Successfully selected")) << AllLines(*m_pLog);
    }
}

}  // namespace
}  // namespace accesstest
