// Creation per technology: the stages each found state leads to, the remote
// flag, failures of each stage, and the rename of the targets.
#include "EnginesFixture.h"
#include "host/LuUtils.h"

namespace accesstest {
// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace creation_test {
namespace {

using nlohmann::json;

const int kRefused = 90013;  // the library's invalid-state code

// One pair-control call: action, flag words and pairs.
struct Call {
    int action;
    unsigned long long flags;
    unsigned long long flags2;
    EnginesTest::Pairs pairs;
};

// An element of a creation list as target selection would hand it over.
struct Element {
    const char* source;
    const char* target;
    int state;  // eCopyDevSnapState, or eCopyDevBCVState for the mirror
    bool diff;
};

// A pair seeded on the array before the creation.
struct Seeded {
    const char* source;
    const char* target;
    long long symState;
};

class CreationTest : public EnginesTest {
protected:
    void SeedFour() {
        json s = Scenario();
        AddDevice(s, "00110", 1);
        AddDevice(s, "00120", 1);
        AddDevice(s, "00310", 12);
        for (const char* d : {"00510", "00520", "00530"}) AddDevice(s, d, 36);
        Seed(s);
        Init();
    }
    static _OMSYMAPICreateCopyParamsList ListOf(int tech, const std::vector<Element>& elements,
                                                const std::string& name = "") {
        _OMSYMAPICreateCopyParamsList list;
        for (const Element& e : elements) {
            _OMSYMAPICreateCopyParams p;
            p.sSourceDevName = e.source;
            p.sRemoteSymDevName = e.source;
            p.sTargetDevName = e.target;
            if (tech == kMirror) {
                p.eCopyDevBCVState = static_cast<OMSYMAPIBCVState>(e.state);
            } else {
                p.eCopyDevSnapState = static_cast<OMSYMAPISnapState>(e.state);
            }
            p.bDiffMode = e.diff;
            p.sSnapshotName = name;
            list.paramsList.push_back(p);
        }
        return list;
    }
    std::vector<Call> CallsSeen() {
        std::vector<Call> out;
        for (const auto& c : ControlCallsMade()) out.push_back({c.action, c.flags, c.flags2, c.pairs});
        return out;
    }
};

void ExpectCalls(const std::vector<Call>& expected, const std::vector<Call>& seen) {
    ASSERT_EQ(expected.size(), seen.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].action, seen[i].action);
        EXPECT_EQ(expected[i].flags, seen[i].flags);
        EXPECT_EQ(expected[i].flags2, seen[i].flags2);
        EXPECT_EQ(expected[i].pairs, seen[i].pairs);
    }
}

TEST_F(CreationTest, EachFoundStateLeadsToItsStages) {
    struct Case {
        int tech;
        const char* kind;
        std::vector<Seeded> seeded;
        std::vector<Element> elements;
        std::vector<Call> calls;
    };
    const std::vector<Case> cases = {
        // Clone: fresh, SPLIT and PRECOPY; all attached, then create, then recreate.
        {kClone, "clone", {{"000F0", "00300", 14}, {"00110", "00310", 13}},
         {{"00100", "00200", 0, false}, {"000F0", "00300", 14, false}, {"00110", "00310", 13, false}},
         {{7, 0, 0, {{"000F0", "00300"}, {"00100", "00200"}, {"00110", "00310"}}},  // in source order
          {10, 0x40000080, 0, {{"00100", "00200"}}},
          {15, 0x40000000, 0, {{"000F0", "00300"}}}}},
        // VP snap: restored, copy on access, fresh, and CREATED (rename only).
        {kVPSnap, "vpsnap", {{"00100", "00500", 8}, {"000F0", "00510", 7}, {"00120", "00530", 6}},
         {{"00100", "00500", 8, false}, {"000F0", "00510", 7, false}, {"00110", "00520", 0, false},
          {"00120", "00530", 6, false}},
         {{12, 0x08000000, 0, {{"00100", "00500"}}},
          {15, 0, 0, {{"000F0", "00510"}}},
          {10, 0, 0x200, {{"00110", "00520"}}}}},
        // Mirror: a SYNC pair is not attached, a SPLIT one is established
        // incrementally after the full establish.
        {kMirror, "mirror", {{"00100", "00200", 2}, {"00110", "00310", 5}},
         {{"00100", "00200", 3, false}, {"00110", "00310", 6, true}},
         {{7, 0, 0, {{"00110", "00310"}}}, {1, 0, 0, {{"00100", "00200"}}}, {3, 0, 0, {{"00110", "00310"}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(TechName(c.tech));
        SeedFour();
        for (const Seeded& s : c.seeded) SetPairState(s.source, s.target, s.symState, c.kind);
        ClearJournal();
        auto list = ListOf(c.tech, c.elements, "snapX");
        ASSERT_EQ(OMSYMAPI_SUCCESS, Create(c.tech, list)) << AllLines(*m_pLog);
        ExpectCalls(c.calls, CallsSeen());
        // Every target renamed, none forgotten.
        EXPECT_EQ(c.elements.size(), Calls("SymLdevRename").size() + m_pLog->count("was not renamed"));
    }
    EXPECT_EQ(1u, LinesAt(1, "Skipping attach for source device [00100], target is in SYNC state"));
}

TEST_F(CreationTest, OverSRDFEveryStepButTheRestoreTerminateActsOnThePartner) {
    struct Case {
        int tech;
        const char* kind;
        const char* target;
        std::vector<Call> create;
        Call activate;
    };
    const Case cases[] = {
        {kClone, "clone", "00200", {{7, 0x40, 0, {}}, {10, 0x400000C0, 0, {}}}, {11, 0x40, 0, {}}},
        {kMirror, "mirror", "00200", {{7, 0x40, 0, {}}, {1, 0x40, 0, {}}}, {2, 0x840, 0, {}}},
        {kSnap, "snap", "00400", {{10, 0x01000040, 0, {}}}, {11, 0x01000040, 0, {}}},
        {kVPSnap, "vpsnap", "00200", {{10, 0x40, 0x200, {}}}, {11, 0x40, 0, {}}},
    };
    auto scenario = [] {
        json s = Scenario();
        AddDevice(s, "00200", 12, 1000, 1);
        AddDevice(s, "00400", 21, 1000, 1);
        AddMember(s, kGroup, "00200", "RBCV", 1);
        AddMember(s, kGroup, "00400", "RVDEV", 1);
        AddMember(s, kGroup, "00100", "STD");
        return s;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(TechName(c.tech));
        Seed(scenario());
        Init(Mode::Remote);
        _OMSYMAPICreateCopyParamsList request = Request({"00100"});
        ASSERT_EQ(0, Reserve(c.tech, request)) << AllLines(*m_pLog);
        ASSERT_EQ(c.target, request.paramsList[0].sTargetDevName);
        ClearJournal();
        ASSERT_EQ(OMSYMAPI_SUCCESS, Create(c.tech, request)) << AllLines(*m_pLog);
        const auto created = CallsSeen();
        ASSERT_EQ(c.create.size(), created.size());
        for (std::size_t i = 0; i < created.size(); ++i) {
            EXPECT_EQ(c.create[i].action, created[i].action);
            EXPECT_EQ(c.create[i].flags, created[i].flags);
            EXPECT_EQ(c.create[i].flags2, created[i].flags2);
        }
        EXPECT_EQ(1u, LinesAt(1, "Attempting to establish remote "));
        ClearJournal();
        auto split = SplitList(PairsOf(request));
        ASSERT_EQ(OMSYMAPI_SUCCESS, Split(c.tech, split)) << AllLines(*m_pLog);
        const auto activated = CallsSeen();
        ASSERT_EQ(1u, activated.size());
        EXPECT_EQ(c.activate.action, activated[0].action);
        EXPECT_EQ(c.activate.flags, activated[0].flags);
        EXPECT_NE(-1, StateOf("00100", c.target, c.kind, kRemoteArray));
        EXPECT_EQ(-1, StateOf("00100", c.target, c.kind, kArray));
    }

    // The terminate of a VP snap restore never carries the remote flag.
    Seed(scenario());
    Init(Mode::Remote);
    auto list = ListOf(kVPSnap, {{"00100", "00200", 8, false}});
    Create(kVPSnap, list);
    const auto calls = CallsSeen();
    ASSERT_LE(1u, calls.size());
    EXPECT_EQ(12, calls[0].action);
    EXPECT_EQ(0x08000000u, calls[0].flags);
}

TEST_F(CreationTest, AStageThatFailsEndsTheCreationExceptTheCloneAttach) {
    // Clone attach refused: logged, and the creation goes on.
    SeedFour();
    Fault("SymDevListBcvControl", kRefused, 1);
    auto clone = ListOf(kClone, {{"00100", "00200", 0, false}});
    ASSERT_EQ(OMSYMAPI_SUCCESS, Create(kClone, clone)) << AllLines(*m_pLog);
    EXPECT_EQ(1u, LinesAt(2, "Failed to attach clone of devices [00100->00200 ], ignoring"));
    EXPECT_EQ(13, StateOf("00100", "00200", "clone"));

    // Mirror attach refused: the creation ends there.
    SeedFour();
    Fault("SymDevListBcvControl", kRefused, 1);
    auto mirror = ListOf(kMirror, {{"00100", "00200", 0, false}});
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, Create(kMirror, mirror));
    EXPECT_EQ(1u, LinesAt(2, "Failed to create BCV for source devices [00100->00200 ]"));
    EXPECT_EQ(1u, CallsSeen().size());

    // An incremental establish refused, even with a code the full
    // establish tolerates, fails the creation.
    SeedFour();
    SetPairState("00100", "00200", 5, "mirror");
    ClearJournal();
    Fault("SymDevListBcvControl", 77, 1, 1);
    auto incremental = ListOf(kMirror, {{"00100", "00200", 6, true}});
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, Create(kMirror, incremental));
    EXPECT_EQ(1u, LinesAt(2, "Failed to incremental establish BCV for source devices [00100->00200 ]"));
    EXPECT_EQ(0u, Calls("SymBcvQuery").size());

    // A full establish refused for another reason fails it too.
    SeedFour();
    Fault("SymDevListBcvControl", kRefused, 1, 1);
    auto full = ListOf(kMirror, {{"00100", "00200", 0, false}});
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, Create(kMirror, full));
    EXPECT_EQ(1u, LinesAt(2, "Failed to establish BCV for source devices [00100->00200 ]"));

    // Snap create refused: the failure line names the sources.
    SeedFour();
    Fault("SymDevListBcvControl", kRefused, 1);
    auto snap = ListOf(kSnap, {{"00100", "00400", 0, false}, {"000F0", "00510", 0, false}});
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, Create(kSnap, snap));
    EXPECT_EQ(1u, LinesAt(2, "Failed to create snap of source devices [00100 000F0 ]"));
}

TEST_F(CreationTest, AMirrorBatchWithASyncedPairEstablishesTheOthersPairByPair) {
    // 00100 reuses 00200, already SYNC; 000F0 gets the fresh 00300. The
    // array refuses the batch establish for 00100 with 77: the others are
    // established one by one and the result is 0 only when every pair ends
    // established.
    SeedFour();
    SetPairState("00100", "00200", 2, "mirror");
    ClearJournal();
    auto list = ListOf(kMirror, {{"00100", "00200", 3, false}, {"000F0", "00300", 0, false}, {"00110", "00310", 0, false}},
                       "snapM");
    ASSERT_EQ(OMSYMAPI_SUCCESS, Create(kMirror, list)) << AllLines(*m_pLog);
    EXPECT_EQ(2, StateOf("000F0", "00300", "mirror"));
    EXPECT_EQ(2, StateOf("00110", "00310", "mirror"));
    EXPECT_EQ(2, StateOf("00100", "00200", "mirror"));
    ExpectCalls({{7, 0, 0, {{"000F0", "00300"}, {"00110", "00310"}}},
                 {1, 0, 0, {{"000F0", "00300"}, {"00100", "00200"}, {"00110", "00310"}}},
                 {1, 0, 0, {{"00100", "00200"}}},
                 {1, 0, 0, {{"000F0", "00300"}}},
                 {1, 0, 0, {{"00110", "00310"}}}},
                CallsSeen());
    EXPECT_EQ(1u, LinesAt(2, "Did not establish [00100->00200 ] - Devices already synced or sync in progress"));
    EXPECT_EQ(1u, LinesAt(1, "Established BCV for source devices [000F0->00300 ]"));

    // A pair refused one by one for another reason fails the creation.
    SeedFour();
    SetPairState("00100", "00200", 2, "mirror");
    ClearJournal();
    Fault("SymDevListBcvControl", kRefused, 1, 3);  // attach, batch and 00100 pass; 000F0 is refused
    auto refused = ListOf(kMirror, {{"00100", "00200", 3, false}, {"000F0", "00300", 0, false}});
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, Create(kMirror, refused));
    EXPECT_EQ(1u, LinesAt(2, "Failed to establish BCV for source devices [000F0->00300 ]"));
}

TEST_F(CreationTest, ATargetIsRenamedOnlyOnceItsPairExists) {
    // The copy 00100 -> 00200 exists. A list that names 00200 -> 00100 as a
    // session found ready (PRECOPY) gets only the attach, which the array
    // refuses: no session 00200 -> 00100 exists, so the creation fails and
    // 00100 keeps its name.
    for (int tech : {kClone, kVPSnap}) {
        SCOPED_TRACE(TechName(tech));
        SeedFour();
        SetPairState("00100", "00200", tech == kClone ? 13 : 6, tech == kClone ? "clone" : "vpsnap");
        ClearJournal();
        auto list = ListOf(tech, {{"00200", "00100", tech == kClone ? 13 : 6, false}}, "snap2");
        EXPECT_NE(OMSYMAPI_SUCCESS, Create(tech, list));
        EXPECT_EQ(0u, Calls("SymLdevRename").size());
        EXPECT_EQ(1u, LinesAt(2, "No copy session exists between source device [00200] and target device [00100]"))
            << AllLines(*m_pLog);
        EXPECT_EQ(-1, StateOf("00200", "00100"));
    }
}

TEST_F(CreationTest, AMirrorThatSettlesOutOfSyncFailsTheCreation) {
    SeedFour();
    SetKnob("copyPolls", 2);
    // The pair is split behind the engine's back while it waits.
    OMSO::HostSleep::setHook([&](unsigned int) { SetPairState("00100", "00200", 5, "mirror"); });
    auto list = ListOf(kMirror, {{"00100", "00200", 0, false}}, "snapX");
    EXPECT_EQ(OMSYMAPI_FAILURE, Create(kMirror, list));
    OMSO::HostSleep::setHook(nullptr);
    EXPECT_EQ(1u, LinesAt(2, "Synchronization failed between source device [00100] and snapshot [00200]"));
    EXPECT_EQ(0u, Calls("SymLdevRename").size());

    // A wait whose query fails gives the query's result.
    SeedFour();
    Fault("SymBcvQuery", kRefused, 1);
    auto again = ListOf(kMirror, {{"00100", "00200", 0, false}});
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, Create(kMirror, again));
    EXPECT_EQ(1u, LinesAt(2, "Failed to poll for the status of the snapshot device [00200]"));
}

TEST_F(CreationTest, AnEmptyListOrAnObjectWithoutSymapiSendsNothing) {
    SeedFour();
    const char* lines[] = {"Nothing to snap, no devices specified", "Nothing to snap, no devices specified",
                           "Nothing to clone, no devices specified", "Nothing to snap, no devices specified"};
    OMSYMAPI fresh;
    for (int tech = 0; tech < 4; ++tech) {
        SCOPED_TRACE(TechName(tech));
        m_pLog->clear();
        _OMSYMAPICreateCopyParamsList empty;
        EXPECT_EQ(OMSYMAPI_FAILURE, Create(tech, empty));
        EXPECT_EQ(1u, LinesAt(2, lines[tech]));
    }
    auto list = ListOf(kClone, {{"00100", "00200", 0, false}});
    EXPECT_EQ(OMSYMAPI_NOT_INITIALIZED, fresh.CreateCopyClone(list));
    EXPECT_EQ(OMSYMAPI_NOT_INITIALIZED, fresh.CreateCopyBCV(list));
    EXPECT_EQ(OMSYMAPI_NOT_INITIALIZED, fresh.CreateCopySnap(list));
    EXPECT_EQ(OMSYMAPI_NOT_INITIALIZED, fresh.CreateCopyVPSnap(list));
    EXPECT_TRUE(CallsSeen().empty());
}

TEST_F(CreationTest, TargetsAreRenamedToTheSnapshotName) {
    // Two pairs: one named, one without a name.
    SeedFour();
    auto clone = ListOf(kClone, {{"00100", "00200", 0, false}, {"000F0", "00300", 0, false}});
    clone.paramsList[0].sSnapshotName = "snapA";
    ASSERT_EQ(OMSYMAPI_SUCCESS, Create(kClone, clone)) << AllLines(*m_pLog);
    const auto renames = Calls("SymLdevRename");
    ASSERT_EQ(1u, renames.size());
    EXPECT_EQ(kGroup, renames[0]["args"]["group"]);
    EXPECT_EQ("snapA", renames[0]["args"]["newName"]);
    EXPECT_EQ(1u, LinesAt(1, "Clone device [00300] was not renamed as snapshot name was not set"));

    // A rename the array refuses is only logged.
    SeedFour();
    Fault("SymLdevRename", kRefused, 1);
    auto refused = ListOf(kClone, {{"00100", "00200", 0, false}}, "snapB");
    EXPECT_EQ(OMSYMAPI_SUCCESS, Create(kClone, refused));
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::CreateCopyClone", "Failed to rename device ["));
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::CreateCopyClone", "] in group [OM_Protection_Group] to [snapB]"));

    // A target that cannot be read ends the creation with the read's result,
    // after the sessions were made. The read is the last device read.
    SeedFour();
    ClearJournal();
    auto probe = ListOf(kClone, {{"00100", "00200", 0, false}}, "snapC");
    ASSERT_EQ(OMSYMAPI_SUCCESS, Create(kClone, probe));
    const int reads = static_cast<int>(Calls("SymDevShow").size());
    SeedFour();
    Fault("SymDevShow", kRefused, 1, reads - 1);
    auto unreadable = ListOf(kClone, {{"00100", "00200", 0, false}}, "snapC");
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, Create(kClone, unreadable));
    EXPECT_EQ(1u, LinesAt(2, "Failed to get device properties for device [00200]"));
    EXPECT_EQ(13, StateOf("00100", "00200", "clone"));
    EXPECT_EQ(0u, Calls("SymLdevRename").size());
    EXPECT_EQ(0u, m_pLog->count("Successfully created precopy clones"));
}

}  // namespace
}  // namespace creation_test
}  // namespace accesstest
