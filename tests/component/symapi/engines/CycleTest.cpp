// Whole cycles per technology as the workflows run them: target selection,
// creation, activation, deletion and a second round on the same source.
#include "EnginesFixture.h"

namespace accesstest {
// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace cycle_test {
namespace {

using nlohmann::json;

// The library's action numbers in the journal.
enum SymAction {
    kEstablish = 1,
    // Sent to activate a mirror; clone, snap and VP snap send kActivate for the same step.
    kSplitAction = 2,
    kIncrementalEstablish = 3,
    kAttach = 7,
    kCreate = 10,
    kActivate = 11,
    kTerminate = 12,
    kRecreate = 15,
};

// Action and flag words of a pair-control call.
struct Expected {
    int action;
    unsigned long long flags;
    unsigned long long flags2;
    // Pairs, pool and result of a call take no part in the comparison, so a test that cares about
    // them has to check them separately.
    bool operator==(const Expected& o) const { return action == o.action && flags == o.flags && flags2 == o.flags2; }
};
// Lets a failed expectation print readable values, for example {10, 0x40000080, 0x0}. The closing
// std::dec matters because std::hex sticks to the stream and would change how later numbers print.
std::ostream& operator<<(std::ostream& os, const Expected& e) {
    return os << "{" << e.action << ", 0x" << std::hex << e.flags << ", 0x" << e.flags2 << std::dec << "}";
}

class CycleTest : public EnginesTest {
protected:
    // Reads the control calls and then empties the journal, so each expectation sees just the
    // calls made since the last clearing. A second call in a row gives an empty list, and journal
    // lines of other functions, such as renames, are dropped too.
    std::vector<Expected> CallsNow() {
        std::vector<Expected> out;
        for (const auto& c : ControlCallsMade()) out.push_back({c.action, c.flags, c.flags2});
        ClearJournal();
        return out;
    }
    // Selection for one source; the chosen target.
    _OMSYMAPICreateCopyParamsList Selected(int tech, const std::string& name) {
        _OMSYMAPICreateCopyParamsList request = Request({"00100"});
        request.paramsList[0].sSnapshotName = name;
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value. A failed selection therefore still returns, and the callers assert on the
        // target or the state before they go on.
        EXPECT_EQ(0, Reserve(tech, request)) << AllLines(*m_pLog);
        // Drops what the selection itself journalled, so that the creation is judged on its own
        // calls.
        ClearJournal();
        return request;
    }
    std::string LogicalNameOf(const std::string& device) {
        _OMSYMAPIDevInfo info;
        EXPECT_EQ(OMSYMAPI_SUCCESS, m_pApi->GetDevPropsFromDevName(device.c_str(), info, false));
        return info.sLogicalDevName;
    }
};

using E = std::vector<Expected>;

// Each step starts from the session state the step before it left, so the order of the blocks is
// part of the test.
TEST_F(CycleTest, CloneIsKeptOnDeleteThenRecreatedAndTerminated) {
    Seed(Scenario());
    Init();
    auto request = Selected(kClone, "snapA");
    const std::string target = request.paramsList[0].sTargetDevName;
    // Pinned because the log lines expected further down spell out 00200.
    ASSERT_EQ("00200", target);

    ASSERT_EQ(OMSYMAPI_SUCCESS, Create(kClone, request)) << AllLines(*m_pLog);
    EXPECT_EQ((E{{kAttach, 0, 0}, {kCreate, 0x40000080, 0}}), CallsNow());
    EXPECT_EQ(13, StateOf("00100", target, "clone"));  // PRECOPY
    EXPECT_EQ("snapA", LogicalNameOf(target));
    EXPECT_EQ(1u, LinesAt(1, "Successfully created precopy clones of source devices [00100 ]"));

    auto split = SplitList(PairsOf(request));
    ASSERT_EQ(OMSYMAPI_SUCCESS, Split(kClone, split)) << AllLines(*m_pLog);
    EXPECT_EQ((E{{kActivate, 0, 0}}), CallsNow());
    EXPECT_EQ(2, StateOf("00100", target, "clone"));  // COPIED

    // Kept: no control call, the session stays.
    auto keep = DeleteList(PairsOf(request), false);
    // With false as the second argument of DeleteList the clone delete succeeds and logs its
    // success line, yet leaves the session COPIED. The second round depends on that session.
    ASSERT_EQ(OMSYMAPI_SUCCESS, Delete(kClone, keep)) << AllLines(*m_pLog);
    EXPECT_TRUE(CallsNow().empty());
    EXPECT_EQ(2, StateOf("00100", target, "clone"));
    EXPECT_EQ(1u, LinesAt(1, "Successfully deleted clone between [00100-00200]"));

    // Second round: the COPIED spouse is recreated.
    auto again = Selected(kClone, "snapB");
    ASSERT_EQ(target, again.paramsList[0].sTargetDevName);
    ASSERT_EQ(OMSYMAPI_SNAPSTATE_COPIED, again.paramsList[0].eCopyDevSnapState);
    ASSERT_EQ(OMSYMAPI_SUCCESS, Create(kClone, again)) << AllLines(*m_pLog);
    // The found state decides the second stage: a fresh pair got kCreate with 0x40000080, the
    // COPIED one gets kRecreate with 0x40000000, without the 0x80 bit. The attach is sent in both
    // rounds.
    EXPECT_EQ((E{{kAttach, 0, 0}, {kRecreate, 0x40000000, 0}}), CallsNow());
    EXPECT_EQ(12, StateOf("00100", target, "clone"));  // RECREATED
    EXPECT_EQ("snapB", LogicalNameOf(target));
    auto split2 = SplitList(PairsOf(again));
    ASSERT_EQ(OMSYMAPI_SUCCESS, Split(kClone, split2));
    EXPECT_EQ(2, StateOf("00100", target, "clone"));
    auto terminate = DeleteList(PairsOf(again), true);
    // The second activation was not read through CallsNow, so its kActivate is still in the
    // journal and would otherwise show up beside the terminate.
    ClearJournal();
    ASSERT_EQ(OMSYMAPI_SUCCESS, Delete(kClone, terminate)) << AllLines(*m_pLog);
    EXPECT_EQ((E{{kTerminate, 0, 0}}), CallsNow());
    EXPECT_EQ(-1, StateOf("00100", target, "clone"));
    EXPECT_EQ(1u, LinesAt(1, "Successfully deleted clone sessions [00100-00200 ]"));
}

// Three creations on one source, each finding the pair in another state: no pair, SPLIT, then
// SYNC. They lead to a full establish, an incremental one and a tolerated refusal.
TEST_F(CycleTest, MirrorIsSplitKeptThenEstablishedIncrementallyAndToleratedWhenSynced) {
    Seed(Scenario());
    Init();
    auto request = Selected(kMirror, "snapA");
    const std::string target = request.paramsList[0].sTargetDevName;
    ASSERT_EQ("00200", target);

    ASSERT_EQ(OMSYMAPI_SUCCESS, Create(kMirror, request)) << AllLines(*m_pLog);
    EXPECT_EQ((E{{kAttach, 0, 0}, {kEstablish, 0, 0}}), CallsNow());
    EXPECT_EQ(2, StateOf("00100", target, "mirror"));  // SYNC
    EXPECT_EQ("snapA", LogicalNameOf(target));
    EXPECT_EQ(1u, LinesAt(1, "Successfully established BCV for source devices [00100 ]"));

    auto split = SplitList(PairsOf(request));
    ASSERT_EQ(OMSYMAPI_SUCCESS, Split(kMirror, split)) << AllLines(*m_pLog);
    EXPECT_EQ((E{{kSplitAction, 0x800, 0}}), CallsNow());
    EXPECT_EQ(5, StateOf("00100", target, "mirror"));  // SPLIT

    auto del = DeleteList(PairsOf(request));
    ASSERT_EQ(OMSYMAPI_SUCCESS, Delete(kMirror, del)) << AllLines(*m_pLog);
    // Deleting a mirror here sends nothing and leaves the pair SPLIT, which is what makes the next
    // round incremental.
    EXPECT_TRUE(CallsNow().empty());
    EXPECT_EQ(5, StateOf("00100", target, "mirror"));
    EXPECT_EQ(1u, LinesAt(1, "Successfully deleted mirror between [00100-00200]"));

    // Second round: the SPLIT spouse is established incrementally.
    auto again = Selected(kMirror, "snapB");
    // Set by the selection, not by the test; the creation then sends action 3 where the first
    // round sent 1.
    ASSERT_TRUE(again.paramsList[0].bDiffMode);
    ASSERT_EQ(OMSYMAPI_SUCCESS, Create(kMirror, again)) << AllLines(*m_pLog);
    EXPECT_EQ((E{{kAttach, 0, 0}, {kIncrementalEstablish, 0, 0}}), CallsNow());
    EXPECT_EQ(2, StateOf("00100", target, "mirror"));
    EXPECT_EQ(1u, LinesAt(1, "Incrementally established BCV for source devices [00100->00200 ]"));

    // A SYNC spouse: no attach; the establish the array answers with 77 is
    // tolerated and the wait follows.
    auto synced = Selected(kMirror, "snapC");
    ASSERT_EQ(OMSYMAPI_BCVSTATE_SYNC, synced.paramsList[0].eCopyDevBCVState);
    // Earlier rounds logged to the same place; clearing keeps the counts below to this creation.
    m_pLog->clear();
    ASSERT_EQ(OMSYMAPI_SUCCESS, Create(kMirror, synced)) << AllLines(*m_pLog);
    // Control calls and status queries are gathered in one list, as function name and return code,
    // because their relative order is the point. A journal line without a code would show as -1
    // and fail the comparison.
    std::vector<std::string> order;
    for (const auto& line : Journal()) {
        const std::string fn = line.value("fn", "");
        if (fn == "SymDevListBcvControl" || fn == "SymBcvQuery") {
            order.push_back(fn + ":" + std::to_string(line.value("rc", -1)));
        }
    }
    // One control call means no attach and no repeat for the single pair; one query means the wait
    // ended at once, as the pair was already SYNC.
    EXPECT_EQ((std::vector<std::string>{"SymDevListBcvControl:77", "SymBcvQuery:0"}), order);
    EXPECT_EQ(1u, LinesAt(1, "Skipping attach for source device [00100], target is in SYNC state"));
    EXPECT_EQ(1u, LinesAt(0, "m_nExtErrCode = 77, m_iLastSYMAPIRet = ")) << AllLines(*m_pLog);
    EXPECT_EQ(1u, LinesAt(2, "Did not establish [00100->00200 ] - Devices already synced or sync in progress [2]"));
    EXPECT_EQ("snapC", LogicalNameOf(target));
}

TEST_F(CycleTest, SnapAndVPSnapAreCreatedActivatedAndTerminated) {
    struct Case {
        int tech;
        const char* kind;
        const char* target;
        // Snap marks its calls with 0x01000000 in the first flag word, while the VP snap create
        // carries 0x200 in the second.
        Expected create;
        const char* pool;
        Expected activate;
        Expected terminate;
        const char* attemptLine;
        const char* successLine;
    };
    const Case cases[] = {
        {kSnap, "snap", "00400", {kCreate, 0x01000000, 0}, "SNAPPOOL", {kActivate, 0x01000000, 0},
         {kTerminate, 0x1000000, 0}, "Attempting batch delete for snap pairs [00100-00400 ]",
         "Successfully deleted snap sessions [00100-00400 ]"},
        {kVPSnap, "vpsnap", "00200", {kCreate, 0, 0x200}, "SNAPPOOL", {kActivate, 0, 0}, {kTerminate, 0, 0},
         "Attempting batch delete for VP snap pairs [00100-00200 ]",
         "Successfully deleted VP snap sessions [00100-00200 ]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(TechName(c.tech));
        // Seeded anew for each technology, so the VP snap rounds do not start from what the snap
        // rounds left.
        json s = Scenario();
        s["arrays"][0]["savePools"] = {"SNAPPOOL"};
        Seed(s);
        Init();
        m_pApi->m_snapConfig.sSaveDevicePool = "SNAPPOOL";
        // The second round expects a plain create on the same target again, which holds only if
        // the first round's delete really ended the session.
        for (const char* name : {"snapA", "snapB"}) {  // two rounds on the same source
            SCOPED_TRACE(name);
            auto request = Selected(c.tech, name);
            ASSERT_EQ(c.target, request.paramsList[0].sTargetDevName);
            ASSERT_EQ(OMSYMAPI_SUCCESS, Create(c.tech, request)) << AllLines(*m_pLog);
            // Read directly instead of through CallsNow, because the pool is needed and Expected
            // does not hold it.
            const auto created = ControlCallsMade();
            ASSERT_EQ(1u, created.size());
            EXPECT_EQ(c.create, (Expected{created[0].action, created[0].flags, created[0].flags2}));
            EXPECT_EQ(c.pool, created[0].pool);
            // Has to be done by hand here, or the activation check below would also find the
            // create call.
            ClearJournal();
            EXPECT_EQ(6, StateOf("00100", c.target, c.kind));  // CREATED
            EXPECT_EQ(name, LogicalNameOf(c.target));

            auto split = SplitList(PairsOf(request));
            ASSERT_EQ(OMSYMAPI_SUCCESS, Split(c.tech, split)) << AllLines(*m_pLog);
            EXPECT_EQ((E{c.activate}), CallsNow());
            EXPECT_EQ(3, StateOf("00100", c.target, c.kind));

            // Both rounds log the same attempt and success lines, so without this the second round
            // would count two of each.
            m_pLog->clear();
            auto del = DeleteList(PairsOf(request));
            ASSERT_EQ(OMSYMAPI_SUCCESS, Delete(c.tech, del)) << AllLines(*m_pLog);
            // Unlike the mirror, these sessions are terminated with the default arguments of
            // DeleteList.
            EXPECT_EQ((E{c.terminate}), CallsNow());
            EXPECT_EQ(-1, StateOf("00100", c.target));
            EXPECT_EQ(1u, LinesAt(1, c.attemptLine));
            EXPECT_EQ(1u, LinesAt(1, c.successLine));
        }
    }
}

}  // namespace
}  // namespace cycle_test
}  // namespace accesstest
