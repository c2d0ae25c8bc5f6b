// The rules of a run's verdict: which snapshots failed, the exit status,
// which lines are causes and whose they are.
#include <gtest/gtest.h>

#include "Failures.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace failures_test {

namespace {

using namespace snaphost;

TEST(SnapHostFailures, SnapshotFailedOverEveryEntryPoint) {
    struct Case {
        const char* entry;
        int status, errorCode;
        bool errorSetByCall, failed;
    } cases[] = {
        {"symm_prepareDevices", 1, 0, true, false},     {"symm_prepareDevices", 0, 62008, true, true},
        {"symm_prepareDevices", 2, 62008, true, true},  {"symm_prepareRemoteSnaps", 1, 0, false, false},
        {"symm_prepareDevices", 2, 0, false, true},     {"symm_prepareDevices", 1, 62008, true, false},
        {"symm_snapDevices", 5, 0, true, false},        {"symm_snapDevices", 1, 60001, true, true},
        {"symm_postSnapDevices", 6, 60001, true, true}, {"symm_createRemoteSnaps", 5, 0, false, false},
        // Left as it was without an error: nothing to do (post-snap of a
        // source that is not replicated).
        {"symm_postSnapDevices", 0, 0, true, false},    {"symm_unmapSnaps", 5, 0, false, false},
        {"symm_mapSnaps", 12, 0, false, false},         {"symm_mapSnaps", 11, 62101, true, true},
        {"symm_unmapSnaps", 14, 0, false, false},       {"symm_unmapSnaps", 0, 62003, true, true},
        {"symm_deleteSnaps", 20, 0, true, false},       {"symm_deleteRemoteSnaps", 21, 60004, true, true},
        {"symm_revertSnaps", 22, 0, true, false},       {"symm_revertSnaps", 23, 62033, true, true},
        // Reached the success status: an error kept from before is no failure.
        {"symm_revertSnaps", 22, 60005, false, false},
        // Reconcile and pre-snap have no success status: an error the call set.
        {"symm_reconcileSnaps", 5, 62033, true, true},  {"symm_reconcileSnaps", 23, 62033, false, false},
        {"symm_reconcileSnaps", 24, 0, true, false},    {"symm_preSnapDevices", 1, 60001, true, true},
        {"symm_preSnapDevices", 1, 0, true, false},     {"symm_execSnapEngineOp", 27, 0, false, true},
        {"symm_execSnapEngineOp", 0, 62005, true, true}, {"symm_execSnapEngineOp", 26, 0, true, false},
        // They touch nothing: nothing fails.
        {"symm_unprepareDevices", 2, 62008, true, false}, {"symm_isMapped", 11, 1, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.failed, snapshotFailed(c.entry, c.status, c.errorCode, c.errorSetByCall))
            << c.entry << " status " << c.status << " error " << c.errorCode << " set " << c.errorSetByCall;
}

TEST(SnapHostFailures, ExitStatusFromResultAndFailedSnapshots) {
    struct Case {
        int result;
        std::size_t failed, count;
        int rc;
    } cases[] = {
        {0, 0, 2, 0}, {0, 1, 2, 2}, {0, 2, 2, 1}, {1, 1, 2, 2}, {1, 2, 2, 1},
        {2, 1, 2, 2}, {2, 0, 2, 2}, {1, 0, 2, 1}, {1, 0, 0, 1}, {0, 1, 1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rc, runExitStatus(c.result, c.failed, c.count)) << c.result << " " << c.failed << "/" << c.count;
}

TEST(SnapHostFailures, CauseLinesAndWhoseTheyAre) {
    EXPECT_FALSE(isCauseLine("Failed to get array info from cache for array ID [000197900123]. Looking up in DB now."));
    EXPECT_FALSE(isCauseLine("Ignoring failure, SAN transport mode will not be used"));
    EXPECT_FALSE(isCauseLine("Device [0300] is already mapped, mapping it again"));
    EXPECT_FALSE(isCauseLine("Required buffer size HBA [2] iSCSI [0]"));
    EXPECT_FALSE(isCauseLine("Snapshots currently active on Symmetrix array [1] are [a]"));
    EXPECT_FALSE(isCauseLine("No snapshots are currently active for Symmetrix array [000197900123]"));
    EXPECT_TRUE(isCauseLine("Failed to add device [301] to storage group"));
    EXPECT_TRUE(isCauseLine("Failed to initialize SYMAPI"));

    const SnapshotNames data{"db-data", "/dev/sdb", "/dev/sdx", "000197900123-0100-0300"};
    struct Case {
        const char* line;
        bool names;
    } cases[] = {
        {"Failed to add device [300] to storage group", true},  // target, without its zero
        {"Failed to map device [00300] to host", true},
        {"Failed to get device information for device [0100]", true},  // source
        {"Source device [/dev/sdb] not found", true},
        {"Mapped path /dev/sdx: gone", true},
        {"Snapshot db-data: failed", true},
        {"Failed to parse [000197900123-0100-0300]", true},
        {"Failed to add device [301] to storage group", false},
        {"Failed to get array information for array ID [000197900123]", false},  // the array is every snapshot's
        {"Failed to reserve one or more target devices at attempt [1 of 3]", false},
        {"Device [/dev/sdbb] unknown", false},
        {"Failed to initialize SYMAPI", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.names, lineNames(c.line, data)) << c.line;

    // Sorting: a line under each failed snapshot it names, a line naming
    // none under the batch (under the snapshot in a batch of one); lines of
    // a later descriptor its own; a snapshot that did not fail gets none.
    const std::vector<SnapshotNames> snaps = {data, {"db-logs", "/dev/sdc", "", "000197900123-0101-0301"},
                                              {"db-tmp", "/dev/sdd", "", "000197900123-0102-0302"}};
    auto rec = [](int level, const char* text) {
        OMSO::LogRecord r;
        r.level = level;
        r.text = text;
        return r;
    };
    const std::vector<std::vector<OMSO::LogRecord>> logs = {
        {rec(2, "Failed to add device [301] to storage group"), rec(1, "Mapping device [300]"),
         rec(2, "Failed to get array info from cache for array ID [1]. Looking up in DB now."),
         rec(-1, "Failed to map devices [300, 301]"), rec(2, "Failed to add device [302] to storage group"),
         rec(2, "Failed to initialize SYMAPI")},
        {rec(2, "Cannot read the descriptor")},
        {rec(2, "Own line of a snapshot that succeeded")}};
    CauseLines two = sortCauses(snaps, {true, true, false}, logs);
    EXPECT_EQ((std::vector<std::string>{"Failed to map devices [300, 301]"}), two.perSnapshot[0]);
    EXPECT_EQ((std::vector<std::string>{"Failed to add device [301] to storage group",
                                        "Failed to map devices [300, 301]", "Cannot read the descriptor"}),
              two.perSnapshot[1]);
    EXPECT_TRUE(two.perSnapshot[2].empty());
    EXPECT_EQ((std::vector<std::string>{"Failed to initialize SYMAPI"}), two.batch);
    CauseLines one = sortCauses(snaps, {true, false, false}, logs);
    EXPECT_EQ((std::vector<std::string>{"Failed to map devices [300, 301]"}), one.perSnapshot[0]);
    EXPECT_TRUE(one.perSnapshot[1].empty());
    EXPECT_EQ((std::vector<std::string>{"Failed to initialize SYMAPI"}), one.batch);
    CauseLines alone = sortCauses({snaps[1]}, {true}, {logs[0]});
    EXPECT_EQ((std::vector<std::string>{"Failed to add device [301] to storage group",
                                        "Failed to map devices [300, 301]", "Failed to add device [302] to storage group",
                                        "Failed to initialize SYMAPI"}),
              alone.perSnapshot[0]);
    EXPECT_TRUE(alone.batch.empty());
    CauseLines none = sortCauses(snaps, {false, false, false}, logs);
    EXPECT_TRUE(none.batch.empty());
    EXPECT_TRUE(none.perSnapshot[1].empty());
    // No snapshot shows a failure but the call's result says some failed:
    // every cause line of the call, under the batch.
    CauseLines unmarked = sortCauses(snaps, {false, false, false}, logs, true);
    EXPECT_EQ((std::vector<std::string>{"Failed to add device [301] to storage group",
                                        "Failed to map devices [300, 301]", "Failed to add device [302] to storage group",
                                        "Failed to initialize SYMAPI", "Cannot read the descriptor",
                                        "Own line of a snapshot that succeeded"}),
              unmarked.batch);
    for (const auto& lines : unmarked.perSnapshot) EXPECT_TRUE(lines.empty());
    // With a snapshot failed the result adds nothing.
    CauseLines both = sortCauses(snaps, {true, false, false}, logs, true);
    EXPECT_EQ(one.batch, both.batch);
    EXPECT_EQ(one.perSnapshot, both.perSnapshot);
}

}  // namespace

}  // namespace failures_test
