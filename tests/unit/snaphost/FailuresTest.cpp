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

    EXPECT_FALSE(isCauseLine("Failed to reserve one or more target devices at attempt [1 of 3]"));
    EXPECT_FALSE(isCauseLine("Failed to attach clone of devices [0A0->0B0 ], ignoring"));
}

// Sorting, over one call's log in the order it was written: a line under
// each failed snapshot it names, a later descriptor's line its own, a line
// naming none under the snapshot the call fails next (under the batch when
// that is several or none follows); a line the plug-in went on from and the
// failure it says it ignores are none.
TEST(SnapHostFailures, CausesStandUnderTheSnapshotTheyLedTo) {
    const std::vector<SnapshotNames> names = {{"db-data", "/dev/sdb", "/dev/sdx", "000197900123-0100-0300"},
                                              {"db-logs", "/dev/sdc", "", "000197900123-0101-0301"},
                                              {"db-tmp", "/dev/sdd", "", "000197900123-0102-0302"}};
    // A line: descriptor, level, text; a failure write: descriptor, level 9.
    struct Event {
        std::size_t snap;
        int level;
        const char* text;
    };
    const Event events[] = {
        {0, 2, "Failed to add device [301] to storage group"},  // 1 names db-logs
        {0, 1, "Mapping device [300]"},
        {0, 2, "Failed to get array info from cache for array ID [1]. Looking up in DB now."},
        {0, -1, "Failed to map devices [300, 301]"},  // 4 names both
        {0, 1, "Attaching clones"},
        {0, 2, "SYMAPI - SymDevListBcvControl() failed with error (90013)"},  // ignored by the next
        {0, 2, "Failed to attach clone of devices [0A0->0B0 ], ignoring"},
        {0, 2, "Failed to get Symmetrix information from unique identifier []"},  // 7 led to db-tmp's failure
        {2, 9, ""},
        {0, 2, "Failed to get HBA list installed on the host, ignoring the failure and continuing"},
        {1, 2, "Cannot read the descriptor"},  // 9 db-logs' own
        {0, 2, "Failed to initialize SYMAPI"},  // 10 led to two failures
        {0, 9, ""},
        {1, 9, ""},
        {0, 2, "Failed to clear the activation record"},  // 13 after every failure
        {2, 2, "Own line of db-tmp"},                      // 14
    };
    auto call = [&](std::vector<bool> failed, std::vector<std::size_t> only = {}) {
        std::vector<CallSnapshot> snaps;
        for (std::size_t i = 0; i < names.size(); ++i) snaps.push_back({names[i], failed[i], {}, {}});
        unsigned long long seq = 0;
        for (const auto& e : events) {
            ++seq;
            if (e.level == 9) {
                snaps[e.snap].failures.push_back(seq);
                continue;
            }
            OMSO::LogRecord r;
            r.level = e.level;
            r.text = e.text;
            r.seq = seq;
            snaps[e.snap].lines.push_back(r);
        }
        if (only.empty()) return snaps;
        std::vector<CallSnapshot> some;
        for (auto i : only) some.push_back(snaps[i]);
        return some;
    };
    using Lines = std::vector<std::string>;
    const std::string add = events[0].text, map = events[3].text, noId = events[7].text, read = events[10].text,
                      init = events[11].text, clear = events[14].text, own = events[15].text;
    struct Case {
        const char* what;
        std::vector<bool> failed;
        bool callFailed;
        std::vector<Lines> perSnapshot;
        Lines batch;
    } cases[] = {
        {"all failed", {true, true, true}, false, {{map}, {add, map, read}, {noId, own}}, {init, clear}},
        // Lines that named or led to only db-logs and db-tmp are theirs.
        {"db-data failed", {true, false, false}, false, {{map}, {}, {}}, {init, clear}},
        {"db-data failed, the call too", {true, false, false}, true, {{map}, {}, {}}, {init, clear}},
        {"none failed", {false, false, false}, false, {{}, {}, {}}, {}},
        // The call says it failed where no snapshot shows it: every cause.
        {"none failed, the call did", {false, false, false}, true, {{}, {}, {}}, {add, map, noId, read, init, clear, own}},
    };
    for (const auto& c : cases) {
        const CauseLines got = sortCauses(call(c.failed), {}, c.callFailed);
        EXPECT_EQ(c.perSnapshot, got.perSnapshot) << c.what;
        EXPECT_EQ(c.batch, got.batch) << c.what;
    }
    // A batch of one: every cause line of the call is its snapshot's (the
    // first descriptor's lines and failures alone: no failure parts the
    // line before "ignoring the failure" from it, and it is none).
    std::vector<CallSnapshot> alone = call({true, true, true}, {0});
    alone[0].names = names[1];
    const CauseLines one = sortCauses(alone);
    EXPECT_EQ((Lines{add, map, init, clear}), one.perSnapshot[0]);
    EXPECT_TRUE(one.batch.empty());

    // The writes that fail a snapshot: the entry point's failure status or
    // an error, after the call began.
    const std::vector<OMSO::HostSnapInfo::StateWrite> writes = {
        {3, false, 62033}, {5, true, 6}, {6, false, 0}, {7, true, 5}, {8, false, 62033}, {9, true, 2}};
    EXPECT_EQ((std::vector<unsigned long long>{5, 8}), failureWrites("symm_snapDevices", writes, 4));
    EXPECT_EQ((std::vector<unsigned long long>{8}), failureWrites("symm_reconcileSnaps", writes, 4));
    EXPECT_EQ((std::vector<unsigned long long>{3, 8}), failureWrites("symm_revertSnaps", writes, 0));
}

}  // namespace

}  // namespace failures_test
