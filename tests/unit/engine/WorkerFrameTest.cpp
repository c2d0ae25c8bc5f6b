/*
 * Checks the frame around the batch operations: RunWorker validates the batch, logs the start and
 * end, runs the body and turns its outcome into a result; GuardedWorker keeps exceptions from
 * leaving. Batch supplies the descriptors, and lambdas stand in for the real bodies. The exported
 * entry points are called only with an empty batch. The last test covers IsPassThroughTest, which
 * is controlled by a setting in OMPlatformInfo. Settings and recorded debug breaks are static, so
 * the fixture resets them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/SymmEntryPoints.h"
#include "engine/SymmWorkers.h"
#include "host/EvDebug.h"
#include "host/HostLog.h"
#include "host/OMPlatformInfo.h"
#include "host/SnapInfo.h"

namespace {

// The second field is the marker path handed to the debug break, the last one the status that
// counts as success, 5 in the cases below.
const SymmWorkerSpec kSpec{"omso_testDevices_symm", "/tmp/SymmDebugTest", OMSYMAPI_OP_SNAP,
                           OMSO::SNAP_STATUS_ACTIVATED};

// snaps owns the descriptors, and ptrs holds plain pointers to them in the form the workers take,
// so the Batch must outlive each call that uses it.
struct Batch {
    std::vector<std::unique_ptr<OMSO::HostSnapInfo>> snaps;
    std::vector<OMSO::SnapInfo*> ptrs;
    OMSO::HostOSUtil os;
    explicit Batch(int n) {
        for (int i = 0; i < n; ++i) {
            snaps.push_back(std::make_unique<OMSO::HostSnapInfo>("snap" + std::to_string(i)));
            snaps.back()->setSourcePath("/dev/sd" + std::string(1, static_cast<char>('b' + i)));
            // Starts with an old error, so a test can tell whether a call cleared or left it.
            snaps.back()->setStatusAndError(0, 62033, "old error");
            ptrs.push_back(snaps.back().get());
        }
    }
    short count() const { return static_cast<short>(ptrs.size()); }
};

class WorkerFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        OMPlatformInfo::reset();
        EvDebug::resetDebugBreakCalls();
    }
    void TearDown() override { OMPlatformInfo::reset(); }
    OMSO::LogCapture log;
};

// The result is 0 if all descriptors reach the success status, 2 if only some do and 1 if none
// does. Statuses 5, 5, 6 therefore give 2, and 0, 21, 0 give 1 just like three failures.
TEST_F(WorkerFrameTest, ResultCountsTheDescriptorsInTheSuccessStatus) {
    struct Case {
        std::vector<int> statuses;
        int result;
    } cases[] = {{{5, 5, 6}, 2}, {{5, 5, 5}, 0}, {{6, 6, 6}, 1}, {{0, 21, 0}, 1}};
    for (const auto& c : cases) {
        Batch b(3);
        int calls = 0;
        int rc = RunWorker(kSpec, b.ptrs.data(), b.count(), &b.os, [&](SymmWorkerCall& call) {
            ++calls;
            for (short i = 0; i < call.count; ++i) call.snaps[i]->setSnapStatus(c.statuses[i]);
            return SymmBodyResult::Count();
        });
        EXPECT_EQ(c.result, rc);
        EXPECT_EQ(1, calls);
    }
    EXPECT_TRUE(log.contains("omso_testDevices_symm", "Beginning omso_testDevices_symm"));
    EXPECT_EQ(4u, log.count("Ending omso_testDevices_symm"));
    auto breaks = EvDebug::debugBreakCalls();
    // One break for each of the four runs, with an empty step name.
    ASSERT_EQ(4u, breaks.size());
    EXPECT_EQ("/tmp/SymmDebugTest", breaks[0].marker);
    EXPECT_EQ("", breaks[0].step);
}

TEST_F(WorkerFrameTest, BodyResultIsReturnedUncounted) {
    Batch b(2);
    int rc = RunWorker(kSpec, b.ptrs.data(), b.count(), &b.os, [](SymmWorkerCall& call) {
        // One of two descriptors in the success status would count as 2, so the 1 below can only
        // be the body's own result.
        call.snaps[0]->setSnapStatus(5);
        return SymmBodyResult::Return(1);
    });
    EXPECT_EQ(1, rc);
    EXPECT_TRUE(log.contains("Ending omso_testDevices_symm"));
}

TEST_F(WorkerFrameTest, UnusableBatchesAreRefusedBeforeAnythingIsDone) {
    Batch b(3);
    bool called = false;
    auto body = [&](SymmWorkerCall&) {
        called = true;
        return SymmBodyResult::Count();
    };
    EXPECT_EQ(1, RunWorker(kSpec, nullptr, 3, &b.os, body));
    EXPECT_EQ(1, RunWorker(kSpec, b.ptrs.data(), 0, &b.os, body));
    EXPECT_EQ(1, RunWorker(kSpec, b.ptrs.data(), -2, &b.os, body));
    OMSO::SnapInfo* nullFirst[] = {nullptr, b.ptrs[1]};
    EXPECT_EQ(1, RunWorker(kSpec, nullFirst, 2, &b.os, body));
    // Lines are logged through the first descriptor, so these batches without a usable one are
    // refused silently. The null at index 2 below can be reported, as descriptor 0 exists.
    EXPECT_TRUE(log.records().empty()) << log.dump();

    // A null descriptor further on would crash any body: the batch is refused.
    b.ptrs[2] = nullptr;
    EXPECT_EQ(1, RunWorker(kSpec, b.ptrs.data(), b.count(), &b.os, body));
    EXPECT_FALSE(called);
    EXPECT_TRUE(log.contains("Invalid snapshot descriptor at index [2]"));
    EXPECT_FALSE(log.contains("Beginning"));
    // The old error is still there, so the refusal came before any descriptor was touched.
    EXPECT_EQ(62033, b.snaps[0]->errorCode());
    EXPECT_EQ(0, b.snaps[0]->status());
}

TEST_F(WorkerFrameTest, ThrowingBodyGivesOneAndNothingEscapes) {
    Batch b(2);
    int rc = GuardedWorker(kSpec.tag, b.ptrs.data(), b.count(), [&] {
        return RunWorker(kSpec, b.ptrs.data(), b.count(), &b.os, [](SymmWorkerCall&) -> SymmBodyResult {
            throw std::runtime_error("disk on fire");
        });
    });
    EXPECT_EQ(1, rc);
    EXPECT_TRUE(log.contains("omso_testDevices_symm", "Unexpected exception: disk on fire"));
    // Without a descriptor there is nowhere to log, and still nothing escapes.
    EXPECT_EQ(1, GuardedWorker(kSpec.tag, nullptr, 0, []() -> int { throw 42; }));
}

// With no snapshots, unprepare and the mapped query report 0 and the others 1. A count of -1 with
// a null utility object gives the same, so neither pointer may be used before the count is
// checked.
TEST_F(WorkerFrameTest, BatchEntryPointsWithoutSnapshots) {
    using Entry = int (*)(OMSO::SnapInfo**, short, OMSO::OMOSUtil*);
    struct Case {
        Entry fn;
        int result;
    } cases[] = {
        {symm_prepareDevices, 1}, {symm_prepareRemoteSnaps, 1}, {symm_unprepareDevices, 0},
        {symm_preSnapDevices, 1}, {symm_snapDevices, 1},        {symm_postSnapDevices, 1},
        {symm_createRemoteSnaps, 1}, {symm_isMapped, 0},        {symm_mapSnaps, 1},
        {symm_unmapSnaps, 1},     {symm_deleteSnaps, 1},        {symm_deleteRemoteSnaps, 1},
        {symm_revertSnaps, 1},    {symm_reconcileSnaps, 1},     {symm_execSnapEngineOp, 1},
    };
    OMSO::HostOSUtil os;
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, c.fn(nullptr, 0, &os));
        EXPECT_EQ(c.result, c.fn(nullptr, -1, nullptr));
    }
    EXPECT_TRUE(log.records().empty()) << log.dump();
}

// Operation types 4 and 12 have no test action: the call returns 0, logs the type as unknown and
// leaves the old error in place. For the exec operation it returns 1, sets status 26 and clears
// the error.
TEST_F(WorkerFrameTest, PassThroughSkipsOperationsWithoutATestAction) {
    OMPlatformInfo::setValue("~Hostmod", "bSymmDebugPassThrough", "1");
    Batch b(2);
    EXPECT_EQ(0, IsPassThroughTest("tag", b.ptrs.data(), b.count(), static_cast<_OMSYMAPIOpType>(4)));
    EXPECT_EQ(0, IsPassThroughTest("tag", b.ptrs.data(), b.count(), static_cast<_OMSYMAPIOpType>(12)));
    EXPECT_EQ(2u, log.count("Unknown operation type ["));
    EXPECT_EQ(62033, b.snaps[0]->errorCode());
    EXPECT_EQ(1, IsPassThroughTest("tag", b.ptrs.data(), b.count(), OMSYMAPI_OP_EXEC));
    EXPECT_EQ(26, b.snaps[1]->status());
    EXPECT_EQ(0, b.snaps[1]->errorCode());
}

}  // namespace
