// symm_revertSnaps and symm_reconcileSnaps on the simulated SAN, called as the
// host calls them: descriptors carrying unique identifiers and the host's
// array information, the copy sessions seeded on the array.
#include <memory>
#include <string>
#include <vector>

#include "DoorsFixture.h"
#include "engine/SymmEntryPoints.h"
#include "host/EvDebug.h"

namespace accesstest {
namespace {

// Add() writes this into the array information of its descriptors, and tests search the log for
// it, so it has to be text that would not turn up there by chance.
const char* const kWorkflowPassword = "Wf-Pa55_w0rd";
// Indexed by TechPair::type, so a pair's type must lie in 0 to 3; type 2, for example, gives
// engine type 28.
const int kEngineOfType[4] = {4, 5, 28, 47};  // host engine type per snapshot type

// Builds a batch of snapshot descriptors with Add(), then hands it to the entry points through
// Revert() or Reconcile(). Tests check the result code, the statuses left on the descriptors, the
// log and the journal of simulated library calls.
class WorkflowTest : public DoorsTest {
protected:
    void SetUp() override {
        DoorsTest::SetUp();
        SeedPairs();
        m_os.setJobId(12);
        // The recorded debug breaks are static, so steps left by an earlier test would otherwise
        // make CleanupRan() true.
        EvDebug::resetDebugBreakCalls();
    }

    // A descriptor with the identifier (null: none) and the array
    // information of the arrays named (engine type per array).
    OMSO::HostSnapInfo* Add(const char* id, int engineId, const std::vector<std::string>& arrays = {kArray}) {
        // The name takes the size before the push, so the first descriptor is snap0.
        m_snaps.push_back(NewSnap("snap" + std::to_string(m_snaps.size())));
        OMSO::HostSnapInfo* s = m_snaps.back().get();
        s->setSourcePath("/dev/sdb");
        if (id != nullptr) s->setMetadata(0, id);
        for (const auto& a : arrays)
            s->setArrayInfo(a, "{arrayId:" + a + ",engineId:" + std::to_string(engineId) +
                                   ",hostName:smis1,hostUserName:admin,hostPassword:" + kWorkflowPassword + "}");
        // m_ptrs borrows what m_snaps owns. Growing m_snaps does not move the descriptors, but a
        // test that clears one list must clear the other, or dangling pointers reach the entry
        // point.
        m_ptrs.push_back(s);
        return s;
    }
    static std::string Id(const char* source, const char* target, const std::string& array = kArray) {
        return array + "-" + source + "-" + target;
    }
    int Revert() {
        // Clearing first means Log() and the contains() checks see the latest call and nothing
        // before it.
        m_pLog->clear();
        return symm_revertSnaps(m_ptrs.data(), static_cast<short>(m_ptrs.size()), &m_os);
    }
    int Reconcile() {
        m_pLog->clear();
        return symm_reconcileSnaps(m_ptrs.data(), static_cast<short>(m_ptrs.size()), &m_os);
    }
    // Looks through the steps recorded since the last reset, so a test with several reverts must
    // reset between them.
    bool CleanupRan() {
        for (const auto& c : EvDebug::debugBreakCalls())
            if (c.step == "RestoreCleanupLocal") return true;
        return false;
    }
    std::string Log() { return AllLines(*m_pLog); }

    std::vector<std::unique_ptr<OMSO::HostSnapInfo>> m_snaps;
    std::vector<OMSO::SnapInfo*> m_ptrs;
    OMSO::HostOSUtil m_os;
};

TEST_F(WorkflowTest, RevertRestoresEveryTechnologyAndLeavesTheUnreadableOneMarked) {
    for (const TechPair& p : kTechPairs) {
        SCOPED_TRACE(p.name);
        m_snaps.clear();
        m_ptrs.clear();
        SetPairState(p.source, p.target, p.type == 0 ? 5 : (p.type == 1 ? 3 : 8), p.name);
        const std::string id = Id(p.source, p.target);
        Add(id.c_str(), kEngineOfType[p.type]);
        // One unreadable identifier does not fail the batch: Revert() still returns 0, and just
        // this descriptor gets status 23 with the parse error.
        Add("garbage", kEngineOfType[p.type]);
        // Drops the calls of seeding and of earlier pairs, so that the count of one SymDiscover
        // below belongs to this revert.
        ClearJournal();
        EXPECT_EQ(0, Revert()) << Log();
        EXPECT_EQ(22, m_snaps[0]->status());
        EXPECT_EQ(0, m_snaps[0]->errorCode());
        EXPECT_EQ(23, m_snaps[1]->status());
        EXPECT_EQ(62033, m_snaps[1]->errorCode());
        EXPECT_EQ("Failed to parse device identifier to get snap/mirror info", m_snaps[1]->errorText());
        EXPECT_TRUE(m_pLog->contains("omso_revertSnaps_symm", "Successfully reverted device(s)"));
        // A discovery with a status sync, then the restore.
        EXPECT_EQ(1u, Calls("SymDiscover").size());
        auto syncs = Calls("SymSync");
        // An assertion that stops the test, because syncs[0] is read next.
        ASSERT_FALSE(syncs.empty());
        EXPECT_EQ(1, syncs[0]["args"].value("syncType", -1));
        EXPECT_FALSE(CallsOf({"SymDevListBcvControl", "SymLdevListBcvControl", "SymDgBcvControl"}).empty());
    }
    EXPECT_EQ(std::string::npos, Log().find(kWorkflowPassword));
}

TEST_F(WorkflowTest, FailedRestoreMarksTheWholeBatchWithItsReason) {
    const std::string id = Id("0A1", "0B1");
    Add(id.c_str(), 28);
    // Without an identifier this descriptor could not be restored anyway, yet it ends with 60005
    // like its neighbour: the failure of the restore is written to the whole batch.
    Add(nullptr, 28);
    Fault("SymDevListBcvControl", 4711, 10);
    EXPECT_EQ(1, Revert()) << Log();
    for (const auto& s : m_snaps) {
        EXPECT_EQ(23, s->status());
        EXPECT_EQ(60005, s->errorCode());
        // Position 0 means the text begins with this phrase; the rest may vary.
        EXPECT_EQ(0u, s->errorText().find("RestoreCopy failed with error [")) << s->errorText();
    }
    EXPECT_TRUE(m_pLog->contains("Failed to revert snap/clone. Error [RestoreCopy failed with error ["));
}

TEST_F(WorkflowTest, RestoreCleanupRunsOnlyUnderSmartRevertWithTheSkipValueZero) {
    const struct {
        const char* skip;  // null: not set
        bool smart;
        bool cleanup;
    } cases[] = {
        {nullptr, true, true}, {"0", true, true},  {"1", true, false},
        {"2", true, false},    {"-1", true, false}, {"0", false, false},
    };
    const std::string id = Id("0A1", "0B1");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.skip != nullptr ? c.skip : "unset") + (c.smart ? " smart" : ""));
        // Settings last from one case to the next, so the unset case must stay first in the table;
        // a null skip does not remove an earlier value.
        if (c.skip != nullptr) SetHostmod("bSkipRestoreCleanupBeforeRestore", c.skip);
        SetHostmod("bSymmSmartRevert", c.smart ? "1" : "0");
        m_snaps.clear();
        m_ptrs.clear();
        Add(id.c_str(), 28);
        // Without this reset the cleanup of the "0" case would still be found in the "1" case,
        // which expects none.
        EvDebug::resetDebugBreakCalls();
        Revert();
        EXPECT_EQ(c.cleanup, CleanupRan()) << Log();
        EXPECT_EQ(22, m_snaps[0]->status()) << Log();
    }
}

TEST_F(WorkflowTest, FailedCleanupStillReverts) {
    SetHostmod("bSymmSmartRevert", "1");
    const std::string id = Id("0A1", "0B1");
    Add(id.c_str(), 28);
    // Makes the cleanup's query fail while the restore's own calls still work; the revert then
    // logs the failure and goes on.
    Fault("SymBcvQuery", 4711, 1);
    EXPECT_EQ(0, Revert()) << Log();
    EXPECT_TRUE(CleanupRan());
    EXPECT_TRUE(m_pLog->contains("Failed to cleanup restore sessions")) << Log();
    EXPECT_EQ(22, m_snaps[0]->status());
}

TEST_F(WorkflowTest, ReconcileMarksOnlyTheVanishedSession) {
    const std::string exists = Id("0A1", "0B1");
    const std::string gone = Id("0A0", "0B3");
    // The first and third share an existing session but start with statuses 0 and 12; both keep
    // them, which shows that a session that is found leaves the status alone.
    for (const std::string* id : {&exists, &gone, &exists}) Add(id->c_str(), 28);
    // An old error is set so that the test can see it cleared to 0 when the status becomes 24.
    m_snaps[1]->setStatusAndError(20, 1, "old");
    m_snaps[2]->setStatusAndError(12, 0, "");
    EXPECT_EQ(0, Reconcile()) << Log();
    EXPECT_EQ(0, m_snaps[0]->status());
    EXPECT_EQ(24, m_snaps[1]->status());
    EXPECT_EQ(0, m_snaps[1]->errorCode());
    EXPECT_EQ(12, m_snaps[2]->status());
    EXPECT_TRUE(m_pLog->contains("Successfully reconciled all snaps"));
    EXPECT_EQ(1u, Calls("SymDiscover").size());
    EXPECT_EQ(std::string::npos, Log().find(kWorkflowPassword));
}

TEST_F(WorkflowTest, ReconcileResultCountsTheSnapshotsItCouldCheck) {
    const std::string exists = Id("0A1", "0B1");
    const std::string elsewhere = Id("0F1", "0F2", "000197900999");  // no array information for it
    Add(exists.c_str(), 28);
    Add(elsewhere.c_str(), 28);
    // Starting values that differ from the defaults prove that a snapshot which could not be
    // checked is left untouched.
    m_snaps[1]->setStatusAndError(20, 7, "kept");
    // The result is 0 when all snapshots could be checked, 2 when some could, and 1 when none
    // could, as with the second batch below.
    EXPECT_EQ(2, Reconcile()) << Log();
    EXPECT_EQ(20, m_snaps[1]->status());
    EXPECT_EQ(7, m_snaps[1]->errorCode());
    EXPECT_TRUE(m_pLog->contains("Failed to get array information for array ID [000197900999]"));
    EXPECT_TRUE(m_pLog->contains("Failed to reconcile some snaps"));

    m_snaps.clear();
    m_ptrs.clear();
    Add("garbage", 28);
    Add(nullptr, 28);
    EXPECT_EQ(1, Reconcile()) << Log();
    for (const auto& s : m_snaps) {
        // Unlike a revert, which sets 23 for an unreadable identifier, reconcile records the error
        // code and leaves the status at 0.
        EXPECT_EQ(0, s->status());
        EXPECT_EQ(62033, s->errorCode());
    }
    EXPECT_TRUE(m_pLog->contains("Failed to reconcile all snaps"));
}

TEST_F(WorkflowTest, ReconcileAcrossTwoArraysDiscoversOnce) {
    const std::string local = Id("0A2", "0D1");
    const std::string remote = Id("0F1", "0F2", kRemoteArray);
    // Both descriptors carry the information of both arrays, so either one is enough to reach the
    // two.
    Add(local.c_str(), 4, {kArray, kRemoteArray});
    Add(remote.c_str(), 4, {kArray, kRemoteArray});
    ClearJournal();
    EXPECT_EQ(0, Reconcile()) << Log();
    // One discovery serves the whole batch, not one per array or per snapshot.
    EXPECT_EQ(1u, Calls("SymDiscover").size());
    EXPECT_EQ(0, m_snaps[0]->status());
    EXPECT_EQ(0, m_snaps[1]->status());
}

}  // namespace
}  // namespace accesstest
