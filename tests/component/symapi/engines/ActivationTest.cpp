// Activation (mirror: split) of a batch in one pair-control call: the flag
// words per technology and setting, the single-pair forms, the refusals; and
// the mirror split check.
#include <functional>

#include "EnginesFixture.h"

namespace accesstest {
// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace activation_test {
namespace {

using nlohmann::json;

// The library's action numbers in the journal.
const int kSymSplit = 2;
const int kSymActivate = 11;

// A technology's activation as the tests drive it, with two pairs ready for
// it (seeded in the kind's state the library numbers).
struct Activation {
    const char* name;
    std::function<int(OMSYMAPI&, _OMSYMAPISplitCopyParamsList&)> list;
    std::function<int(OMSYMAPI&, _OMSYMAPISplitCopyParams&)> one;
    const char* kind;
    long long ready;      // state the pairs are seeded in
    long long activated;  // state after activation
    int symAction;
    unsigned long long baseFlags;  // without ECA or both sides
    // Flags with: nothing, ECA, both sides, ECA and both sides.
    unsigned long long flagsBySetting[4];
    const char* targets[2];
    const char* ecaLine;
    const char* successLine;
    const char* failureLine;
};

const Activation kActivations[] = {
    {"clone", [](OMSYMAPI& a, _OMSYMAPISplitCopyParamsList& l) { return a.SplitCopyClone(l); },
     [](OMSYMAPI& a, _OMSYMAPISplitCopyParams& p) { return a.SplitCopyClone(p); }, "clone", 13, 2, kSymActivate, 0,
     {0, 0x800000, 0x800000, 0x800000},
     {"00200", "00300"}, "Using Enginuity Consistency Assist (ECA) to activate clone [00100->00200] consistently",
     "Successfully activated clone of source devices [00100 000F0 ]",
     "Failed to activate clone of source devices [00100 000F0 ]"},
    {"mirror", [](OMSYMAPI& a, _OMSYMAPISplitCopyParamsList& l) { return a.SplitCopyBCV(l); },
     [](OMSYMAPI& a, _OMSYMAPISplitCopyParams& p) { return a.SplitCopyBCV(p); }, "mirror", 2, 5, kSymSplit, 0x800,
     {0x800, 0x800000, 0x800, 0x800000}, {"00200", "00300"}, "Using Enginuity Consistency Assist (ECA) to split BCV [00100->00200] consistently",
     "Successfully split BCV for source devices [00100 000F0 ]",
     "Failed to split BCV for source devices [00100 000F0 ]"},
    {"snap", [](OMSYMAPI& a, _OMSYMAPISplitCopyParamsList& l) { return a.SplitCopySnap(l); },
     [](OMSYMAPI& a, _OMSYMAPISplitCopyParams& p) { return a.SplitCopySnap(p); }, "snap", 6, 3, kSymActivate,
     0x01000000, {0x01000000, 0x01800000, 0x01800000, 0x01800000}, {"00400", "00410"},
     "Using Enginuity Consistency Assist (ECA) to activate snap [00100->00400] consistently",
     "Successfully split snap of source devices [00100 000F0 ]",
     "Failed to split snap of source devices [00100 000F0 ]"},
    {"VP snap", [](OMSYMAPI& a, _OMSYMAPISplitCopyParamsList& l) { return a.SplitCopyVPSnap(l); },
     [](OMSYMAPI& a, _OMSYMAPISplitCopyParams& p) { return a.SplitCopyVPSnap(p); }, "vpsnap", 6, 3, kSymActivate, 0,
     {0, 0x800000, 0x800000, 0x800000}, {"00500", "00510"}, "Using Enginuity Consistency Assist (ECA) to activate VP Snap [00100->00500] consistently",
     "Successfully activated VP Snap of source devices [00100 000F0 ]",
     "Failed to activate VP Snap of source devices [00100 000F0 ]"},
};

class ActivationTest : public EnginesTest {
protected:
    // The selection scenario with a second source and second targets, the
    // sources in the configured group (both-sides activation names the group).
    void SeedBatch() {
        json s = Scenario();
        AddDevice(s, "00410", 21);
        AddDevice(s, "00510", 36);
        AddMember(s, kGroup, "00100", "STD");
        AddMember(s, kGroup, "000F0", "STD");
        Seed(s);
    }
    void Ready(const Activation& a) {
        SetPairState("00100", a.targets[0], a.ready, a.kind);
        SetPairState("000F0", a.targets[1], a.ready, a.kind);
        ClearJournal();
        m_pLog->clear();
    }
    Pairs BatchOf(const Activation& a) { return {{"00100", a.targets[0]}, {"000F0", a.targets[1]}}; }
};

TEST_F(ActivationTest, OneCallActivatesTheBatchWithTheSettingsFlags) {
    struct Setting {
        const char* what;
        bool eca;
        bool bothSides;
    };
    // In the order of flagsBySetting.
    const Setting settings[] = {{"plain", false, false}, {"ECA", true, false}, {"both sides", false, true},
                                {"ECA and both sides", true, true}};
    for (const Activation& a : kActivations) {
        for (int i = 0; i < 4; ++i) {
            const Setting& set = settings[i];
            SCOPED_TRACE(std::string(a.name) + " / " + set.what);
            SeedBatch();
            Init();
            m_pApi->m_snapConfig.bConsistentActivate = set.eca;
            m_pApi->m_context.bActivateBothSides = set.bothSides;
            Ready(a);
            _OMSYMAPISplitCopyParamsList list = SplitList(BatchOf(a));
            ASSERT_EQ(OMSYMAPI_SUCCESS, a.list(*m_pApi, list)) << AllLines(*m_pLog);

            const auto calls = ControlCallsMade();
            ASSERT_EQ(1u, calls.size());
            EXPECT_EQ(a.symAction, calls[0].action);
            EXPECT_EQ(a.flagsBySetting[i], calls[0].flags);
            EXPECT_EQ(set.bothSides ? 4u : 0u, calls[0].flags2);
            EXPECT_EQ(2u, calls[0].pairs.size());
            EXPECT_EQ(a.activated, StateOf("00100", a.targets[0], a.kind));
            EXPECT_EQ(a.activated, StateOf("000F0", a.targets[1], a.kind));

            // ECA and both-sides lines once per pair, at level 1.
            EXPECT_EQ(set.eca ? 1u : 0u, LinesAt(1, a.ecaLine));
            EXPECT_EQ(set.eca ? 2u : 0u, m_pLog->count("Using Enginuity Consistency Assist (ECA) to"));
            EXPECT_EQ(set.bothSides ? 2u : 0u, LinesAt(1, "Using flag SYMAPI_BCVFLAG2_BOTH_SIDES"));
            EXPECT_EQ(1u, LinesAt(1, a.successLine));
        }
    }
}

TEST_F(ActivationTest, ARefusedBatchGivesThePairControlResultAndChangesNothing) {
    for (const Activation& a : kActivations) {
        SCOPED_TRACE(a.name);
        SeedBatch();
        Init();
        Ready(a);
        // The second pair has no session: the library refuses the whole call.
        Symsim(std::string("terminate ") + kArray + " 000F0 " + a.targets[1]);
        _OMSYMAPISplitCopyParamsList list = SplitList(BatchOf(a));
        EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, a.list(*m_pApi, list));
        EXPECT_EQ(1u, LinesAt(2, a.failureLine));
        EXPECT_EQ(0u, m_pLog->count(a.successLine));
        EXPECT_EQ(a.ready, StateOf("00100", a.targets[0], a.kind));
    }
}

TEST_F(ActivationTest, ASinglePairRunsTheListFormOnThatPair) {
    for (const Activation& a : kActivations) {
        SCOPED_TRACE(a.name);
        SeedBatch();
        Init();
        Ready(a);
        _OMSYMAPISplitCopyParams pair = SplitList({{"00100", a.targets[0]}}).paramsList[0];
        ASSERT_EQ(OMSYMAPI_SUCCESS, a.one(*m_pApi, pair)) << AllLines(*m_pLog);
        const auto calls = ControlCallsMade();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(a.symAction, calls[0].action);
        EXPECT_EQ(a.baseFlags, calls[0].flags);
        EXPECT_EQ((Pairs{{"00100", a.targets[0]}}), calls[0].pairs);
        EXPECT_EQ(a.activated, StateOf("00100", a.targets[0], a.kind));
        EXPECT_EQ(a.ready, StateOf("000F0", a.targets[1], a.kind));
        EXPECT_EQ("00100", pair.sSourceDevName);  // the caller's pair is left as it was

        // A target now in another source's session: the same failure as the
        // list form of that one pair.
        _OMSYMAPISplitCopyParamsList taken = SplitList({{"000F0", a.targets[0]}});
        ClearJournal();
        const int rcOne = a.one(*m_pApi, taken.paramsList[0]);
        const int errOne = m_pApi->m_nLastError;
        const auto single = ControlCallsMade();
        ClearJournal();
        EXPECT_EQ(rcOne, a.list(*m_pApi, taken));
        EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, rcOne);
        EXPECT_EQ(errOne, m_pApi->m_nLastError);
        const auto listed = ControlCallsMade();
        ASSERT_EQ(1u, single.size());
        ASSERT_EQ(1u, listed.size());
        EXPECT_EQ(single[0].result, listed[0].result);
        EXPECT_EQ(single[0].pairs, listed[0].pairs);
    }
}

TEST_F(ActivationTest, AnEmptyListOrAnObjectWithoutSymapiSendsNothing) {
    SeedBatch();
    Init();
    const char* emptyLines[] = {"No devices specified", "Nothing to snap, no devices specified",
                                "Nothing to snap, no devices specified", "No devices specified"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(kActivations[i].name);
        m_pLog->clear();
        _OMSYMAPISplitCopyParamsList empty;
        EXPECT_EQ(OMSYMAPI_FAILURE, kActivations[i].list(*m_pApi, empty));
        EXPECT_EQ(1u, LinesAt(2, emptyLines[i]));
    }
    OMSYMAPI fresh;
    for (const Activation& a : kActivations) {
        _OMSYMAPISplitCopyParamsList list = SplitList(BatchOf(a));
        EXPECT_EQ(OMSYMAPI_NOT_INITIALIZED, a.list(fresh, list));
    }
    EXPECT_TRUE(ControlCallsMade().empty());
}

TEST(MirrorSplitCheck, OnlyStatesThatAreSplitAlreadyNeedNoSplit) {
    OMSYMAPI api;
    struct Case {
        int state;
        bool split;
    };
    const Case cases[] = {{-1, true}, {0, true},  {1, true},  {2, true},  {3, true},  {4, true},  {5, false},
                          {6, false}, {7, false}, {8, true},  {9, true},  {10, false}, {11, true}, {12, true},
                          {-7, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.split, api.IsSplitNeededBCV(static_cast<OMSYMAPIBCVState>(c.state))) << c.state;
    }
}

}  // namespace
}  // namespace activation_test
}  // namespace accesstest
